// JSON text of a nlohmann value that never throws. Texts and keys may hold
// raw bytes (stored records, logs, program data); the library's strict writer
// throws on bytes that are not UTF-8, and its lenient one folds a truncated
// sequence into one U+FFFD. Here, as everywhere else, each ill-formed byte
// becomes U+FFFD (Utf8::sanitize); well-formed text is written unchanged.
//
// Reading: the library's reader takes a NUL byte for the end of the text, so
// a value followed by a NUL and anything at all would read as the value
// alone. JSON has no place for a raw NUL, so here one ends nothing: the text
// is not JSON, at the NUL's byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class JsonText {
 public:
  // Compact when indent < 0, else pretty with that many spaces per level.
  static std::string dump(const nlohmann::json& value, int indent = -1);
  static std::string dump(const nlohmann::ordered_json& value, int indent = -1);

  // The byte of the first NUL, counted from 1 as the reader counts the
  // bytes it read; none when the text holds no NUL.
  static std::optional<std::size_t> nulPosition(std::string_view text);
  // The value of a whole JSON text; discarded when the text is not one
  // (a NUL anywhere included). Never throws.
  static nlohmann::json parse(std::string_view text);
};

}  // namespace platform
