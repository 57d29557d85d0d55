#include "Facility/Support/JSONString.h"

#include <cstdio>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Utf8.h"

using platform::Value;

// Characters that need no escape go in as runs, one append each: a photo's
// Base64 text is megabytes, and an append per character was most of its
// writing in the sanitizer builds.
void appendJsonString(std::string_view text, std::string& out) {
  out.push_back('"');
  std::size_t plain = 0;  // where the run not yet appended starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '/': escape = "\\/"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      default: break;
    }
    // The other controls (below U+0020, DEL, U+0080 to U+009F) and the
    // bidirectional ones as escapes: the text reads the same, and a log of
    // it neither moves the terminal (U+009B starts a command on many) nor
    // turns its line around.
    char32_t control = 0;
    std::size_t length = 1;
    if (!escape) {
      if (!platform::Utf8::mayStartControl(c)) continue;
      length = platform::Utf8::controlAt(text, i, &control);
      if (length == 0) continue;
    }
    out.append(text.data() + plain, i - plain);
    if (escape) {
      out += escape;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(control));
      out += buf;
    }
    i += length - 1;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

namespace {

bool write(const Value& v, bool pretty, int depth, std::string& out, std::string& error) {
  auto indent = [&](int d) {
    if (pretty) out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case Value::Type::kNull: out += "null"; return true;
    case Value::Type::kBool: out += *v.getBool() ? "true" : "false"; return true;
    case Value::Type::kInteger: out += std::to_string(*v.getInt()); return true;
    case Value::Type::kDouble: out += platform::FormatDouble(*v.getDouble()); return true;
    case Value::Type::kString:
      if (!platform::Utf8::isValid(*v.getString())) {
        error = "Invalid UTF-8 in text";
        return false;
      }
      appendJsonString(*v.getString(), out);
      return true;
    case Value::Type::kArray: {
      const auto& a = *v.getArray();
      out.push_back('[');
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) out.push_back('\n');
        indent(depth + 1);
        if (!write(a[i], pretty, depth + 1, out, error)) return false;
      }
      if (pretty && !a.empty()) {
        out.push_back('\n');
        indent(depth);
      }
      out.push_back(']');
      return true;
    }
    case Value::Type::kDictionary: {
      const auto& d = *v.getDictionary();
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : d) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) out.push_back('\n');
        indent(depth + 1);
        if (!platform::Utf8::isValid(key)) {
          error = "Invalid UTF-8 in text";
          return false;
        }
        appendJsonString(key, out);
        out += pretty ? " : " : ":";
        if (!write(value, pretty, depth + 1, out, error)) return false;
      }
      if (pretty && !d.empty()) {
        out.push_back('\n');
        indent(depth);
      }
      out.push_back('}');
      return true;
    }
    default:
      error = std::string("Invalid type in JSON write (") + Value::typeName(v.type()) + ")";
      return false;
  }
}

}  // namespace

std::string jsonString(bool pretty, const Value& value) {
  if (!value.isArray() && !value.isDictionary()) {
    platform::LogError("json serialization error: Invalid top-level type in JSON write");
    return "{}";
  }
  std::string out, error;
  if (!write(value, pretty, 0, out, error)) {
    if (error.rfind("Invalid UTF-8", 0) == 0) {
      platform::LogError("Can't create string with data.");
    } else {
      platform::LogError("json serialization error: " + error);
    }
    return "{}";
  }
  return out;
}
