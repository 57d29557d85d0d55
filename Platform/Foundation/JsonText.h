// JSON text of a nlohmann value that never throws. Texts and keys may hold
// raw bytes (stored records, logs, program data); the library's strict writer
// throws on bytes that are not UTF-8, and its lenient one folds a truncated
// sequence into one U+FFFD. Here, as everywhere else, each ill-formed byte
// becomes U+FFFD (Utf8::sanitize); well-formed text is written unchanged.
//
// Reading: the library's reader takes a NUL byte for the end of the text, so
// a value followed by a NUL and anything at all would read as the value
// alone. JSON has no place for a raw NUL, so here one ends nothing: the text
// is not JSON, at the NUL's byte. Reading is bounded: a text nesting deeper
// than its limit (by default kMaxDepth, where wire records stop too), or
// holding more values than its limit, is refused as it is read, before it
// takes the memory or the stack that its value and every walk over it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Status.h"

namespace platform {

class JsonText {
 public:
  static constexpr int kMaxDepth = 64;
  // What a text may hold to be read: containers nested at most maxDepth
  // deep, and at most maxValues values in all (containers counted, keys
  // not).
  struct Limits {
    int maxDepth = kMaxDepth;
    std::size_t maxValues = SIZE_MAX;
  };

  // Compact when indent < 0, else pretty with that many spaces per level.
  static std::string dump(const nlohmann::json& value, int indent = -1);
  static std::string dump(const nlohmann::ordered_json& value, int indent = -1);

  // The byte of the first NUL, counted from 1 as the reader counts the
  // bytes it read; none when the text holds no NUL.
  static std::optional<std::size_t> nulPosition(std::string_view text);
  // The value of a whole JSON text within the limits; InvalidArgument, with
  // the byte and the reason, for any other text ("not valid JSON at byte
  // 7: ...", a NUL anywhere included), or for one past the limits. The
  // reason never quotes the text. Never throws.
  static Result<nlohmann::json> read(std::string_view text, Limits limits);
  static Result<nlohmann::json> read(std::string_view text);
  // The same value; discarded when read refuses the text.
  static nlohmann::json parse(std::string_view text, Limits limits);
  static nlohmann::json parse(std::string_view text);

  // What the library's parse error says is wrong, in its own fixed words and
  // never the bytes it read (its message quotes them, and they may be a
  // token or a password): the lexer's complaint or the unexpected token;
  // empty for errors of other kinds.
  static std::string syntaxReason(int id, std::string_view what);
};

}  // namespace platform
