/*
 * Both functions decode UTF-8 into ICU's UTF-16 string, map the case and encode the result again,
 * so the output may be longer or shorter than the input. capitalized collects characters into a
 * word until white space ends it, and appendWord maps that word as one unit; folded maps the whole
 * text in one step.
 */
#include "Platform/Foundation/TextCase.h"

#include <unicode/stringoptions.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform {

namespace {

// Title case of the first character, lower case of the rest (full mappings,
// so "ß" opens as "Ss" and a word-final sigma stays final).
void appendWord(icu::UnicodeString& out, const icu::UnicodeString& word) {
  if (word.isEmpty()) return;
  icu::UnicodeString cased(word);
  // The whole-string option makes the word one segment, so no break iterator is needed and "x-ray"
  // gets one capital. Without break adjustment the first character is the one mapped, even if it
  // is no letter: "(hello" stays "(hello".
  cased.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  out.append(cased);
}

}  // namespace

std::string TextCase::capitalized(std::string_view text) {
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString out;
  icu::UnicodeString word;
  for (int32_t i = 0; i < source.length();) {
    // Reads a surrogate pair as one character; next then lies two units on instead of one, so a
    // pair is never split.
    const UChar32 cp = source.char32At(i);
    const int32_t next = source.moveIndex32(i, 1);
    if (u_isUWhiteSpace(cp)) {
      appendWord(out, word);
      word.remove();
      // With two separators in a row the word is empty and adds nothing, but both separators are
      // kept.
      out.append(source, i, next - i);
    } else {
      word.append(source, i, next - i);
    }
    i = next;
  }
  // The last word has no separator after it to flush it.
  appendWord(out, word);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string TextCase::folded(std::string_view text) {
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  source.foldCase(U_FOLD_CASE_DEFAULT);
  std::string utf8;
  source.toUTF8String(utf8);
  return utf8;
}

}  // namespace platform
