/*
 * Turns a web exchange into log text by masking first and formatting and clipping afterwards.
 * Request parameters are masked as a Value tree, with maskedParameters and maskValue calling each
 * other down the nesting. A reply is masked while nlohmann's parser reads it: the parser's events
 * drive ReplyMasker, which writes the masked copy. exchangeBlock masks the parameters and the
 * Authorization header itself but takes the reply text as given, so that text has to go through
 * maskedReply beforehand. No state outlives a call.
 */
#include "Facility/Network/ExchangeLog.h"

#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "Facility/Models/StopPoll.h"
#include "Facility/Network/ReplyLimits.h"
#include "Facility/Support/JSONString.h"
#include "Platform/Foundation/JsonText.h"
#include "Platform/Foundation/LogExcerpt.h"
#include "Platform/Foundation/Utf8.h"

using platform::Value;

// Matched exactly, including case, which is why both spellings of the password key are listed. It
// applies at every depth of the parameters.
bool ExchangeLog::isSecretRequestKey(std::string_view key) {
  return key == "Password" || key == "password" || key == "OTP" || key == "refresh_token" || key == "SecurityCode";
}

bool ExchangeLog::isSecretReplyKey(std::string_view key) {
  return key == "AccessToken" || key == "RefreshToken" || key == "ApiKey" || key == "encryptedUserName" ||
         key == "encryptedPassword" || key == "access_token" || key == "refresh_token";
}


// The log's rule for a long value is the platform's, for every log line.
static_assert(ExchangeLog::kLongValueBytes == platform::LogExcerpt::kLongValueBytes &&
              ExchangeLog::kShownBytes == platform::LogExcerpt::kShownBytes &&
              ExchangeLog::kLongTextBytes == platform::LogExcerpt::kLongTextBytes);

std::string ExchangeLog::shorten(std::string_view text) { return platform::LogExcerpt::shorten(text); }

std::string ExchangeLog::clip(std::string_view text) { return platform::LogExcerpt::clip(text); }

namespace {

// A dictionary goes back through maskedParameters, so a secret key inside a list of records is
// masked as well. Numbers, booleans and nulls come back unchanged.
Value maskValue(const Value& v) {
  if (v.isString()) return Value(ExchangeLog::shorten(*v.getString()));
  if (v.isArray()) {
    Value::Array out;
    out.reserve(v.getArray()->size());
    for (const auto& e : *v.getArray()) out.push_back(maskValue(e));
    return Value(std::move(out));
  }
  if (v.isDictionary()) return ExchangeLog::maskedParameters(*v.getDictionary());
  return v;
}

// Writes a JSON reply back as compact text while the parser reads it,
// masking secret values and shortening long texts on the way. The parse
// stops at the first level past the depth limit.
class ReplyMasker {
 public:
  // Room for the whole reply at once: growing a large text step by step
  // costs more than the copy it saves.
  ReplyMasker(std::size_t replyBytes, std::stop_token stop) : stop_(std::move(stop)) { out_.reserve(replyBytes); }

  bool stopped() const { return stopped_; }

  // Call it once, after a successful parse, since it moves the text out. A reply of 4 MB that
  // shrinks to 1 KB would otherwise keep its 4 MB reservation for as long as the log text lives.
  std::string take() {
    // Shortened photos leave most of the room unused.
    if (out_.size() < out_.capacity() / 2) out_.shrink_to_fit();
    return std::move(out_);
  }

  // The flag must be cleared here although nothing is masked: in [{"AccessToken":null},5] no
  // further key would reset it, and the 5 would print as the mask.
  bool null() {
    if (halted()) return false;
    if (skipping_ > 0) return true;
    // A secret key with no value has nothing to hide.
    maskNext_ = false;
    beginValue();
    out_ += "null";
    return true;
  }
  bool boolean(bool value) { return scalar(value ? "true" : "false"); }
  bool number_integer(std::int64_t value) { return scalar(std::to_string(value)); }
  bool number_unsigned(std::uint64_t value) { return scalar(std::to_string(value)); }
  // Writes the number as it was spelled in the reply, so 1.10 does not turn into 1.1 or gain
  // rounding digits.
  bool number_float(double, const std::string& text) { return scalar(text); }
  bool string(std::string& value) {
    if (halted()) return false;
    if (skipping_ > 0 || maskInstead()) return true;
    beginValue();
    if (value.size() > ExchangeLog::kLongValueBytes) {
      appendJsonString(ExchangeLog::shorten(value), out_);
    } else {
      appendJsonString(value, out_);
    }
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // not produced by the JSON parser

  bool start_object(std::size_t) { return open('{', false); }
  bool end_object() { return close('}'); }
  bool start_array(std::size_t) { return open('[', true); }
  bool end_array() { return close(']'); }

  // Keys inside a masked value are passed over before the flag is touched, so they can neither be
  // printed nor set up a mask of their own. Outside one, the flag is set anew for each key and
  // holds for the one value that follows.
  bool key(std::string& name) {
    if (halted()) return false;
    if (skipping_ > 0) return true;
    Level& level = levels_.back();
    if (!level.first) out_.push_back(',');
    level.first = false;
    appendJsonString(name, out_);
    out_.push_back(':');
    maskNext_ = ExchangeLog::isSecretReplyKey(name);
    return true;
  }

  // Returning false makes sax_parse fail, and maskedReply then drops the partial text and
  // describes the reply by size and type.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // One entry for each bracket written to the output. Levels inside a masked value get none, so
  // levels_ can be shorter than depth_.
  struct Level {
    bool isArray = false;
    bool first = true;
  };

  bool scalar(std::string_view text) {
    if (halted()) return false;
    if (skipping_ > 0 || maskInstead()) return true;
    beginValue();
    out_ += text;
    return true;
  }

  // Writes the mask in place of the value that follows a secret key.
  bool maskInstead() {
    if (!maskNext_) return false;
    maskNext_ = false;
    beginValue();
    out_ += "\"";
    out_ += ExchangeLog::kMask;
    out_ += "\"";
    return true;
  }

  // The comma before an array element (an object's comes with its key).
  void beginValue() {
    // Nothing is written for the outermost value or for an object's member, whose comma key() has
    // already placed.
    if (levels_.empty() || !levels_.back().isArray) return;
    if (!levels_.back().first) out_.push_back(',');
    levels_.back().first = false;
  }

  // Depth is counted before the skip test, so the limit also holds inside masked values. The
  // bracket that takes depth_ past kMaxDepth ends the parse.
  bool open(char bracket, bool isArray) {
    if (halted() || ++depth_ > ReplyLimits::kMaxDepth) return false;
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (maskInstead()) {
      // Counts the bracket just opened. For "RefreshToken":{"a":[1]} skipping_ runs 1, 2, 1, 0,
      // and only the one mask is written; the last close returns before it can pop a level that
      // was never pushed.
      skipping_ = 1;  // the secret's whole value goes unwritten
      return true;
    }
    beginValue();
    out_.push_back(bracket);
    levels_.push_back({isArray, true});
    return true;
  }

  bool close(char bracket) {
    if (halted()) return false;
    --depth_;
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    out_.push_back(bracket);
    levels_.pop_back();
    return true;
  }

  // Assigns on purpose: the result is kept so that maskedReply can tell a requested stop from
  // malformed text after the parser has returned false.
  bool halted() { return stopped_ = stop_.stopped(); }

  std::string out_;
  wire::StopPoll stop_;
  bool stopped_ = false;
  std::vector<Level> levels_;
  int depth_ = 0;
  int skipping_ = 0;  // levels inside a masked value
  bool maskNext_ = false;
};

void describeInto(const Value& v, std::string& out) {
  switch (v.type()) {
    case Value::Type::kString: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const std::string& text = *v.getString();
      out.push_back('"');
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          case '\0': out += "\\0"; break;
          default: {
            // Control characters can be several bytes long, so they are looked up as whole
            // characters. A length of 0 means an ordinary byte, which is copied as it stands.
            char32_t control = 0;
            const std::size_t length = platform::Utf8::mayStartControl(static_cast<unsigned char>(c))
                                           ? platform::Utf8::controlAt(text, i, &control)
                                           : 0;
            if (length == 0) {
              out.push_back(c);
              break;
            }
            out += "\\u{";
            bool digits = false;
            // Prints up to six hex digits without leading zeros. For 0x202E the two top digits are
            // dropped, then 2, 0, 2, E are written, the inner zero because digits is already true.
            // The test for shift 0 guarantees at least one digit.
            for (int shift = 20; shift >= 0; shift -= 4) {
              const auto digit = static_cast<unsigned>(control >> shift) & 0xF;
              digits |= digit != 0 || shift == 0;
              if (digits) out.push_back(kHex[digit]);
            }
            out.push_back('}');
            // The loop's own increment covers the last byte of the character.
            i += length - 1;
          }
        }
      }
      out.push_back('"');
      return;
    }
    case Value::Type::kArray: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : *v.getArray()) {
        if (!first) out += ", ";
        first = false;
        describeInto(e, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Type::kDictionary: {
      const auto& d = *v.getDictionary();
      // An empty dictionary prints as [:] to set it apart from an empty list, which prints as [].
      if (d.empty()) {
        out += "[:]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& [k, e] : d) {
        if (!first) out += ", ";
        first = false;
        // Wrapping the key as a Value gives it the same quoting and escaping as a text value.
        describeInto(Value(k), out);
        out += ": ";
        describeInto(e, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Type::kNull: out += "<null>"; return;
    case Value::Type::kBool: out += *v.getBool() ? "true" : "false"; return;
    default: out += v.description(); return;
  }
}

// What the log shows of a reply that is not JSON: its size and type only.
std::string notJson(std::size_t bytes, std::string_view contentType) {
  // The content type goes through describe because it may hold quotes or line breaks. Twelve bytes
  // of HTML read <not JSON: 12 bytes of "text/html">.
  std::string out = "<not JSON: " + std::to_string(bytes) + " bytes";
  if (!contentType.empty()) out += " of " + ExchangeLog::describe(Value(std::string(contentType)));
  return out + ">";
}

}  // namespace

// A secret key's value is replaced whole, whatever its type, so a list or dictionary under it is
// not walked.
Value ExchangeLog::maskedParameters(const Value::Dictionary& params) {
  Value::Dictionary out;
  for (const auto& [key, value] : params) {
    out.emplace(key, isSecretRequestKey(key) ? Value(kMask) : maskValue(value));
  }
  return Value(std::move(out));
}

std::string ExchangeLog::maskedReply(std::string_view body, std::string_view contentType,
                                     const std::stop_token& stop) {
  if (body.empty()) return std::string();
  // The parser would stop at a NUL as at the end and log only what came before.
  if (platform::JsonText::nulPosition(body)) return notJson(body.size(), contentType);
  try {
    ReplyMasker masker(body.size(), stop);
    // Strict parsing makes text after the first value a failure, so it cannot be silently left out
    // of the log.
    if (nlohmann::json::sax_parse(body.data(), body.data() + body.size(), &masker, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false)) {
      return masker.take();
    }
    // Has to come before the fallback, since a stopped read and a malformed reply both end with
    // sax_parse returning false.
    if (masker.stopped()) return "<not read: " + std::to_string(body.size()) + " bytes>";
  } catch (const std::exception&) {
    // Only allocation failure gets here: the reply is described, not shown.
  }
  return notJson(body.size(), contentType);
}

std::string ExchangeLog::describe(const Value& value) {
  std::string out;
  describeInto(value, out);
  return out;
}

std::string ExchangeLog::exchangeBlock(const std::string& method, const std::string& url, int status,
                                       const std::optional<Value::Dictionary>& params,
                                       const std::vector<std::pair<std::string, std::string>>& headers,
                                       const std::string& responseDescription) {
  // Both the params and the BODY line are built from this masked copy. Absent parameters show as
  // [:] and nil, while an empty dictionary shows as [:] and an Optional text.
  Value masked = maskedParameters(params.value_or(Value::Dictionary{}));
  std::string body = params ? "Optional(" + describe(Value(jsonString(true, masked))) + ")" : "nil";
  std::string headerText = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& [name, value] = headers[i];
    // An empty Authorization shows as sent: no token went out.
    const bool secret = name == "Authorization" && !value.empty();
    headerText += (i ? ", " : "") + describe(Value(name)) + ": " + describe(Value(secret ? kMask : value));
  }
  headerText += "]";
  std::string out = "\n\n\n\n";
  out += std::string(kSeparator) + "\n";
  out += "METHOD..: " + method + "\n";
  out += "URL.....: " + url + "\n";
  out += "STATUS..: " + std::to_string(status) + "\n";
  out += "params:  " + clip(describe(masked)) + "\n";
  out += "BODY....: " + clip(body) + "\n";
  out += "HEADERS....: " + headerText + "\n";
  out += "Response: " + clip(responseDescription) + "\n";
  out += std::string(kSeparator) + "\n\n\n\n";
  return out;
}

// Only clips the reply text, so the caller must pass it already masked.
std::string ExchangeLog::rawBlock(const std::string& url, const std::string& rawDescription) {
  return "- - - - -- api url: " + url + "\nJson String: " + clip(rawDescription) + "\n- - - - -- ";
}
