// Text helpers of the interpreter: number <-> text, UTF-8 <-> UTF-16, the
// white-space set, plain comparison and canonical-equivalent search.
#pragma once

#include <string>
#include <string_view>

// Number text: "NaN", "Infinity", "0" for zeros, decimal for
// 1e-6 <= |x| < 1e21 with at most 17 significant digits, else "1.5e+21".
std::u16string APMPNumberToText(double value);
// String number: trimmed; "" -> 0, "NaN", "Infinity", "-Infinity", else a
// decimal floating-point literal covering the whole text, else NaN.
double APMPTextToNumber(std::u16string_view text);

bool APMPIsWhitespaceOrNewline(char16_t c);
std::u16string_view APMPTrim(std::u16string_view text);

std::u16string APMPUtf16(std::string_view utf8);
std::string APMPUtf8(std::u16string_view utf16);
// The bytes APMPUtf8 makes of the text.
size_t APMPUtf8Length(std::u16string_view utf16);

// Plain, case-sensitive, non-localised order (canonically equivalent texts
// are equal): -1, 0 or 1.
int APMPCompareText(std::u16string_view a, std::u16string_view b);

// True when every unit is below U+00C0: such text neither decomposes nor
// combines, so it is its own canonical decomposition.
bool APMPIsPlainText(std::u16string_view text);
// Whether a character begins a new letter: nothing before it combines with it.
bool APMPStartsLetter(char32_t c);
// Appends the canonical decomposition (NFD) of `text` to `out`.
void APMPAppendDecomposed(std::u16string_view text, std::u16string* out);
