/*
 * Classifies code points with ICU and walks UTF-8 text one code point at a time. The walking
 * functions share Decode, which moves on by at least one byte, so their loops end on any input and
 * they agree on where each code point starts. Nothing is kept between calls.
 */
#include "Platform/Runtime/CharacterSet.h"

#include <unicode/uchar.h>

#include "Platform/Foundation/Utf8.h"

namespace platform {
namespace {

// Decodes one code point at i and moves past it; an ill-formed byte yields
// U+FFFD and false, and is skipped alone.
bool Decode(std::string_view s, size_t& i, char32_t& out) {
  const size_t length = Utf8::decode(s, i, &out);
  i += length == 0 ? 1 : length;
  return length != 0;
}

}  // namespace

bool CharacterSet::isLetter(char32_t codePoint) {
  return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & U_GC_L_MASK) != 0;
}

bool CharacterSet::isDecimalDigit(char32_t codePoint) {
  return u_charType(static_cast<UChar32>(codePoint)) == U_DECIMAL_DIGIT_NUMBER;
}

std::vector<char32_t> CharacterSet::codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  // The byte count is an upper bound, as a code point takes at least one byte.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    out.push_back(Decode(utf8, i, cp) ? cp : U'\uFFFD');
  }
  return out;
}

char32_t CharacterSet::firstCodePoint(std::string_view utf8) {
  size_t i = 0;
  char32_t cp = 0;
  return !utf8.empty() && Decode(utf8, i, cp) ? cp : U'\uFFFD';
}

size_t CharacterSet::codePointCount(std::string_view utf8) {
  size_t count = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    Decode(utf8, i, cp);
    ++count;
  }
  return count;
}

size_t CharacterSet::codePointCountUpTo(std::string_view utf8, size_t atMost) {
  size_t count = 0;
  size_t i = 0;
  // With atMost 3, a text of ten letters and one of three both return 3. To learn whether a text
  // is longer than a limit, pass the limit plus one.
  while (i < utf8.size() && count < atMost) {
    char32_t cp = 0;
    Decode(utf8, i, cp);
    ++count;
  }
  return count;
}

size_t CharacterSet::utf16Length(std::string_view utf8) {
  size_t count = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    Decode(utf8, i, cp);  // an ill-formed byte is one U+FFFD
    // Code points above U+FFFF take a surrogate pair: "a" followed by U+1F600 counts 1 + 2 = 3.
    count += cp > 0xFFFF ? 2 : 1;
  }
  return count;
}

std::string CharacterSet::toUtf8(const std::vector<char32_t>& codePoints) {
  std::string out;
  for (char32_t cp : codePoints) Utf8::appendCodePoint(out, cp);
  return out;
}

std::string CharacterSet::prefix(std::string_view utf8, size_t count) {
  size_t i = 0;
  size_t seen = 0;
  while (i < utf8.size() && seen < count) {
    char32_t cp = 0;
    Decode(utf8, i, cp);
    ++seen;
  }
  // The cut falls between code points, so no sequence is split. Ill-formed bytes are copied as
  // they are, not replaced by U+FFFD.
  return std::string(utf8.substr(0, i));
}

bool CharacterSet::isValidUtf8(std::string_view utf8) { return Utf8::isValid(utf8); }

}  // namespace platform
