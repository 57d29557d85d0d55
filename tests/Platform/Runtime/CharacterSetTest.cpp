/*
 * Checks how UTF-8 text is decoded, counted, validated and cut, including ill-formed input. A
 * table gives the expected code points per text, and the other queries are checked against that
 * same sequence.
 */
#include "Platform/Runtime/CharacterSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CharacterSet;

TEST(CharacterSetTest, IllFormedBytesDecodeAsOneReplacementEach) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<char32_t> codePoints;
    bool valid;
  };
  // Literals are split after an escape such as \xE2 because a following "c" would be taken as
  // another hex digit. The encoded surrogate gives three replacements, one for each of its bytes.
  const Case cases[] = {
      {"mixed", "a\xC3\xA9\xF0\x9F\x98\x80", {U'a', U'\u00E9', U'\U0001F600'}, true},
      {"cut off before ascii", "ab\xE2" "c", {U'a', U'b', U'\uFFFD', U'c'}, false},
      {"overlong NUL", std::string("\xC0\x80", 2), {U'\uFFFD', U'\uFFFD'}, false},
      {"surrogate", "\xED\xA0\x80", {U'\uFFFD', U'\uFFFD', U'\uFFFD'}, false},
      {"empty", "", {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharacterSet::codePoints(c.text), c.codePoints) << c.name;
    EXPECT_EQ(CharacterSet::codePointCount(c.text), c.codePoints.size()) << c.name;
    EXPECT_EQ(CharacterSet::isValidUtf8(c.text), c.valid) << c.name;
    // The counts and the first code point read the text in place: they must
    // agree with the decoded sequence.
    EXPECT_EQ(CharacterSet::firstCodePoint(c.text), c.codePoints.empty() ? U'\uFFFD' : c.codePoints[0]) << c.name;
    size_t utf16 = 0;
    // Code points above 0xFFFF need a surrogate pair in UTF-16, so "mixed" comes to 1 + 1 + 2 = 4.
    for (char32_t cp : c.codePoints) utf16 += cp > 0xFFFF ? 2 : 1;
    EXPECT_EQ(CharacterSet::utf16Length(c.text), utf16) << c.name;
  }
}

TEST(CharacterSetTest, PrefixCutsOnlyBetweenCodePoints) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";
  EXPECT_EQ(CharacterSet::prefix(text, 2), "a\xF0\x9F\x98\x80");
  // A limit beyond the three code points returns the whole text.
  EXPECT_EQ(CharacterSet::prefix(text, 9), text);
  EXPECT_EQ(CharacterSet::utf16Length(text), 4u);
  EXPECT_EQ(CharacterSet::prefix("\xE2" "c", 1), "\xE2") << "a bad byte counts as one";
}

}  // namespace
