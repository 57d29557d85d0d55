// Words a person typed that must not be shown again (what may be a secret):
// each place one stands in a text is written as one "*" per character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MaskedWords {
 public:
  // One "*" per character of the text (UTF-8).
  static std::string stars(std::string_view text);
  // The words of a typed text: the runs of characters between blanks,
  // double quotes and backslashes, as a command line parts and quotes them.
  static std::vector<std::string> of(std::string_view typed);
  // The text with every place each of the words stands as a word of its own
  // (no letter, digit or other character of a word right before or after
  // it) masked; the longest words first, so a phrase goes before its words.
  static std::string masked(std::string_view text, const std::vector<std::string>& words);
};

}  // namespace platform
