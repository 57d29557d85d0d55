#include "Platform/Foundation/MaskedWords.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::string_view kParting = " \t\n\v\f\r\"\\";

// A byte of a word: an ASCII letter or digit, or any byte of a character
// beyond ASCII.
bool wordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

}  // namespace

std::string MaskedWords::stars(std::string_view text) {
  std::size_t characters = 0;
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(characters, '*');
}

std::vector<std::string> MaskedWords::of(std::string_view typed) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = typed.find_first_not_of(kParting, at)) != std::string_view::npos) {
    const std::size_t end = std::min(typed.find_first_of(kParting, at), typed.size());
    words.emplace_back(typed.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string MaskedWords::masked(std::string_view text, const std::vector<std::string>& words) {
  std::string out(text);
  std::vector<std::string> longestFirst(words);
  std::sort(longestFirst.begin(), longestFirst.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& word : longestFirst) {
    if (word.empty()) continue;
    const std::string hidden = stars(word);
    for (std::size_t at = out.find(word); at != std::string::npos; at = out.find(word, at)) {
      const std::size_t end = at + word.size();
      // A word stands alone where no byte of a word touches it; a word
      // that begins or ends with punctuation is bounded by that already.
      const bool before = at == 0 || !wordByte(out[at - 1]) || !wordByte(word.front());
      const bool after = end == out.size() || !wordByte(out[end]) || !wordByte(word.back());
      if (before && after) {
        out.replace(at, word.size(), hidden);
        at += hidden.size();
      } else {
        at += 1;
      }
    }
  }
  return out;
}

}  // namespace platform
