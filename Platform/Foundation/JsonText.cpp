/*
 * Turns JSON trees into text and text into JSON trees, repairing bad UTF-8 on the way out and
 * enforcing limits on the way in. Both dump overloads end in dumpRepaired, which scans the tree
 * and copies it only if a text or key is ill-formed. Reading runs from parse to read, which looks
 * for a NUL and then lets the library's SAX parser drive BoundedBuilder. The builder counts a
 * value before handing it to the library's DOM builder, and a false return stops the parse. The
 * builder's error text becomes the Status message, which parse drops.
 */
#include "Platform/Foundation/JsonText.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Utf8.h"

namespace platform {

namespace {

// Walks the tree depth first and stops at the first ill-formed string or key. Values that are
// neither strings nor containers fall through to true.
template <class Json>
bool isWellFormed(const Json& j) {
  if (j.is_string()) return Utf8::isValid(j.template get_ref<const std::string&>());
  if (j.is_array()) {
    for (const auto& e : j) {
      if (!isWellFormed(e)) return false;
    }
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!Utf8::isValid(it.key()) || !isWellFormed(it.value())) return false;
    }
  }
  return true;
}

template <class Json>
Json repaired(const Json& j) {
  if (j.is_string()) return Json(Utf8::sanitize(j.template get_ref<const std::string&>()));
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& e : j) out.push_back(repaired(e));
    return out;
  }
  if (j.is_object()) {
    Json out = Json::object();
    // Assignment through out[...] merges keys that become equal once sanitized: one entry remains,
    // with the value visited last.
    for (auto it = j.begin(); it != j.end(); ++it) out[Utf8::sanitize(it.key())] = repaired(it.value());
    return out;
  }
  return j;
}

template <class Json>
std::string dumpRepaired(const Json& value, int indent) {
  // The common case is well-formed: check first, copy only when needed.
  if (isWellFormed(value)) return value.dump(indent);
  return repaired(value).dump(indent);
}

}  // namespace

std::string JsonText::dump(const nlohmann::json& value, int indent) { return dumpRepaired(value, indent); }

std::string JsonText::dump(const nlohmann::ordered_json& value, int indent) { return dumpRepaired(value, indent); }

std::optional<std::size_t> JsonText::nulPosition(std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  // For "{}" followed by a NUL, find gives index 2 and the result is 3.
  return at + 1;
}

namespace {

// The library's own value builder, refusing values past the limits as they
// are read: the parse stops there.
class BoundedBuilder {
 public:
  using json = nlohmann::json;
  BoundedBuilder(json& root, JsonText::Limits limits) : dom_(root, /*allow_exceptions=*/false), limits_(limits) {}

  bool null() { return counted() && dom_.null(); }
  bool boolean(bool value) { return counted() && dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return counted() && dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return counted() && dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    return counted() && dom_.number_float(value, text);
  }
  bool string(json::string_t& value) { return counted() && dom_.string(value); }
  bool binary(json::binary_t& value) { return counted() && dom_.binary(value); }
  bool start_object(std::size_t size) { return entered() && dom_.start_object(size); }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return entered() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // Returning false ends the parse. The library's message is kept only as far as syntaxReason lets
  // it through, because the full message quotes input.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = "not valid JSON at byte " + std::to_string(position);
    if (std::string why = JsonText::syntaxReason(ex.id, ex.what()); !why.empty()) error_ += ": " + why;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Runs before the DOM builder sees the value, so a refused value is never stored. With maxValues
  // 3, [1,2] passes (the array plus two numbers), while the third number of [1,2,3] is the fourth
  // value and is refused.
  bool counted() {
    if (++values_ <= limits_.maxValues) return true;
    error_ = "JSON of more than " + std::to_string(limits_.maxValues) + " values";
    return false;
  }
  // A container counts as a value first and then as a level. With maxDepth 64 the 64th nested
  // container is accepted and the 65th refused; end_object and end_array give the level back, so
  // siblings do not add up.
  bool entered() {
    if (!counted()) return false;
    if (++depth_ <= limits_.maxDepth) return true;
    error_ = "JSON nested deeper than " + std::to_string(limits_.maxDepth) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  JsonText::Limits limits_;
  std::size_t values_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

std::string JsonText::syntaxReason(int id, std::string_view what) {
  constexpr int kNumberOverflow = 406;
  constexpr int kSyntaxError = 101;
  // The library's message for this error quotes the number, so fixed words stand in for it.
  if (id == kNumberOverflow) return "number out of range";
  if (id != kSyntaxError) return {};
  const std::size_t dash = what.find(" - ");
  if (dash == std::string_view::npos) return {};
  // A message ending in " - invalid literal; last read: 'tru'" loses everything through the dash
  // here and the quoted token below, leaving "invalid literal".
  what.remove_prefix(dash + 3);
  // Either the lexer's error text before the quoted token, or "unexpected
  // <token kind>; expected <token kind>".
  const std::size_t quoted = what.find("; last read: ");
  if (quoted != std::string_view::npos) what = what.substr(0, quoted);
  return std::string(what);
}

Result<nlohmann::json> JsonText::read(std::string_view text, Limits limits) {
  if (auto nul = nulPosition(text))
    return Status::InvalidArgument("not valid JSON at byte " + std::to_string(*nul) + ": unexpected NUL byte");
  nlohmann::json value;
  // The builder fills value by reference, so value must outlive it. After a refusal value may be
  // half built and is not returned.
  BoundedBuilder builder(value, limits);
  if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder)) {
    return Status::InvalidArgument(builder.error().empty() ? std::string("not valid JSON") : builder.error());
  }
  return value;
}

nlohmann::json JsonText::parse(std::string_view text, Limits limits) {
  auto value = read(text, limits);
  // Discarded differs from JSON null: the text "null" gives a null value, so callers tell a
  // refusal by is_discarded().
  if (!value.ok()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(value).value();
}

Result<nlohmann::json> JsonText::read(std::string_view text) { return read(text, Limits{}); }

nlohmann::json JsonText::parse(std::string_view text) { return parse(text, Limits{}); }

}  // namespace platform
