// What a log line shows of a value: the value itself when short, else its
// first bytes (cut between characters) and its length, so one stored value
// or reply never floods the log nor costs its whole length to print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace platform {

class LogExcerpt {
 public:
  static constexpr std::size_t kLongValueBytes = 512;
  static constexpr std::size_t kShownBytes = 64;
  static constexpr std::size_t kLongTextBytes = 64 * 1024;

  // The first `shown` bytes of a text longer than them, cut between
  // characters, then "…(N bytes)".
  static std::string headAndLength(std::string_view text, std::size_t shown);
  // Over kLongValueBytes: the first kShownBytes and the length.
  static std::string shorten(std::string_view text);
  // Over kLongTextBytes: the first kLongTextBytes and the length.
  static std::string clip(std::string_view text);
  // The value's description (Value::description) with each text and data
  // over kLongValueBytes shortened so, built without the rest of it.
  static std::string describe(const Value& value);
};

}  // namespace platform
