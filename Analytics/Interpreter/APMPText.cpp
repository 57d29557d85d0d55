/*
 * Converts numbers and encodings and compares texts, working on views and returning new strings,
 * except for trimming, which returns a view. Parsing trims first, then copies the checked
 * characters into an ASCII buffer for from_chars. UTF-8 output runs in two passes, measuring and
 * writing, over one shared decoder. Comparison goes through ICU decomposition only when a text has
 * a unit at or above U+00C0. Malformed encodings become U+FFFD, malformed numbers NaN, and a
 * failed decomposition leaves the text as it was.
 */
#include "Analytics/Interpreter/APMPText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

std::u16string APMPNumberToText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  // Negative zero also compares equal to 0, so its sign is dropped here.
  if (value == 0) return u"0";
  // Whole numbers below 2^53 are their own shortest digits.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr;
    return std::u16string(digits, end);
  }
  // The shortest digits that read back as the same double (never more than
  // 17), laid out in a buffer of the longest form.
  char sci[32];
  const char* sciEnd = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  // For 1234.5 the text is "1.2345e+03", which yields the digits "12345" and the exponent 3.
  const char* e = std::find(static_cast<const char*>(sci), sciEnd, 'e');
  char digits[20];
  size_t count = 0;
  for (const char* c = sci; c < e; ++c)
    if (*c != '.') digits[count++] = *c;
  while (count > 1 && digits[count - 1] == '0') --count;
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+'), sciEnd, exponent);
  char out[64];
  size_t n = 0;
  if (value < 0) out[n++] = '-';
  double magnitude = std::fabs(value);
  if (magnitude >= 0.000001 && magnitude < 1e21) {
    if (exponent >= 0) {
      // 1234.5 has exponent 3, so four digits precede the point. When digits run out, zeros pad:
      // 1e20 is "1" and twenty zeros.
      size_t intDigits = static_cast<size_t>(exponent) + 1;
      for (size_t i = 0; i < intDigits; ++i) out[n++] = i < count ? digits[i] : '0';
      if (count > intDigits) {
        out[n++] = '.';
        for (size_t i = intDigits; i < count; ++i) out[n++] = digits[i];
      }
    } else {
      out[n++] = '0';
      out[n++] = '.';
      // 0.00015 has digits "15" and exponent -4, so three zeros follow the point.
      for (int i = 0; i < -exponent - 1; ++i) out[n++] = '0';
      for (size_t i = 0; i < count; ++i) out[n++] = digits[i];
    }
  } else {
    out[n++] = digits[0];
    if (count > 1) {
      out[n++] = '.';
      for (size_t i = 1; i < count; ++i) out[n++] = digits[i];
    }
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    // Written as a plain integer, the exponent loses its padding: 1e-7 gives "1e-7", not "1e-07".
    n = static_cast<size_t>(std::to_chars(out + n, out + sizeof out, exponent < 0 ? -exponent : exponent).ptr - out);
  }
  return std::u16string(out, out + n);
}

bool APMPIsWhitespaceOrNewline(char16_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u16string_view APMPTrim(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && APMPIsWhitespaceOrNewline(text[b])) ++b;
  while (e > b && APMPIsWhitespaceOrNewline(text[e - 1])) --e;
  // The result points into the caller's text and must not outlive it; all-blank text gives an
  // empty view.
  return text.substr(b, e - b);
}

double APMPTextToNumber(std::u16string_view text) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::u16string_view t = APMPTrim(text);
  if (t.empty()) return 0;
  if (t == u"NaN") return nan;
  if (t == u"Infinity") return std::numeric_limits<double>::infinity();
  if (t == u"-Infinity") return -std::numeric_limits<double>::infinity();
  size_t i = 0;
  bool negative = false;
  // The sign stays out of the buffer, since from_chars rejects a leading plus, and is applied at
  // the end, so "-0" gives negative zero.
  if (t[i] == u'+' || t[i] == u'-') {
    negative = t[i] == u'-';
    ++i;
  }
  size_t intDigits = 0, fracDigits = 0;
  std::string body;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') body += static_cast<char>(t[i++]), ++intDigits;
  if (i < t.size() && t[i] == u'.') {
    body += '.';
    ++i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') body += static_cast<char>(t[i++]), ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (intDigits + fracDigits == 0) return nan;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    body += 'e';
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) body += static_cast<char>(t[i++]);
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') body += static_cast<char>(t[i++]), ++expDigits;
    if (expDigits == 0) return nan;
  }
  // Leftover characters void the whole number, so "12px" and "0x10" are NaN rather than 12 and 0.
  if (i != t.size()) return nan;
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity, underflow zero, as a scanner would.
    size_t e = body.find('e');
    bool negExp = e != std::string::npos && e + 1 < body.size() && body[e + 1] == '-';
    v = negExp ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return nan;
  }
  return negative ? -v : v;
}

std::u16string APMPUtf16(std::string_view s) {
  // Smallest code point that needs n continuation bytes. Anything lower is an overlong form: C0 80
  // decodes to 0, below 0x80, and is refused.
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Never more units than bytes; written in place, then cut to length.
  std::u16string out(s.size(), u'\0');
  char16_t* o = out.data();
  size_t k = 0;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      o[k++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Continuation bytes promised by the lead byte; 0 marks a byte that cannot lead, such as a
    // stray 80 to BF.
    size_t n = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = n > 0 && i + n < s.size();
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07. E2 82 AC starts as 2, becomes
    // 0x82, then 0x20AC.
    uint32_t cp = ok ? (c & (0x3F >> n)) : 0;
    for (size_t j = 1; ok && j <= n; ++j) {
      unsigned char cc = static_cast<unsigned char>(s[i + j]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      o[k++] = u'\uFFFD';
      // Only one byte is skipped, so valid bytes after a broken sequence survive: E2 82 41 gives
      // U+FFFD twice, then "A".
      ++i;
      continue;
    }
    i += n + 1;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      o[k++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      o[k++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      o[k++] = static_cast<char16_t>(cp);
    }
  }
  out.resize(k);
  // The buffer was sized by bytes, so multi-byte text can leave most of it unused; a string
  // value's footprint counts that capacity.
  if (k < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

namespace {

// The code point at s[i] (an unpaired surrogate reads as U+FFFD) and its units.
uint32_t codePointAt(std::u16string_view s, size_t i, size_t* units) {
  uint32_t cp = s[i];
  *units = 1;
  if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  // The replacement still counts as one unit, so callers always advance.
  return cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp;
}

}  // namespace

size_t APMPUtf8Length(std::u16string_view s) {
  size_t bytes = 0;
  for (size_t i = 0; i < s.size();) {
    size_t units;
    uint32_t cp = codePointAt(s, i, &units);
    // These thresholds must match the branches in APMPUtf8, which writes into a buffer of exactly
    // this size without checking bounds.
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    i += units;
  }
  return bytes;
}

std::string APMPUtf8(std::u16string_view s) {
  // Measured first, then written in place.
  std::string out(APMPUtf8Length(s), '\0');
  char* o = out.data();
  for (size_t i = 0; i < s.size();) {
    size_t units;
    uint32_t cp = codePointAt(s, i, &units);
    i += units;
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

// ICU owns the shared instance, so it is never deleted. Callers must handle null, returned when
// ICU cannot supply it.
const icu::Normalizer2* nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

std::u16string normalized(std::u16string_view s) {
  std::u16string out;
  APMPAppendDecomposed(s, &out);
  return out;
}

}  // namespace

bool APMPIsPlainText(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0xC0) return false;
  return true;
}

bool APMPStartsLetter(char32_t c) {
  if (c < 0xC0) return true;
  const icu::Normalizer2* n = nfd();
  // Without the normalizer each character counts as its own letter, in line with
  // APMPAppendDecomposed, which then copies text unchanged.
  return !n || n->hasBoundaryBefore(static_cast<UChar32>(c));
}

void APMPAppendDecomposed(std::u16string_view s, std::u16string* out) {
  const icu::Normalizer2* n = nfd();
  if (!n) {
    out->append(s);
    return;
  }
  // One buffer per thread: decomposing letter by letter allocates nothing.
  thread_local icu::UnicodeString decomposed;
  UErrorCode status = U_ZERO_ERROR;
  // A read-only alias of the caller's units, not a copy; false says that no terminator follows
  // them.
  const icu::UnicodeString src(false, s.data(), static_cast<int32_t>(s.size()));
  n->normalize(src, decomposed, status);
  if (U_FAILURE(status)) {
    out->append(s);
    return;
  }
  out->append(decomposed.getBuffer(), static_cast<size_t>(decomposed.length()));
  // Keeps one long text from pinning a large buffer for the thread's lifetime; past 4096 units it
  // is released, after the result was copied out.
  if (decomposed.getCapacity() > (1 << 12)) decomposed = icu::UnicodeString();
}

int APMPCompareText(std::u16string_view a, std::u16string_view b) {
  if (!APMPIsPlainText(a) || !APMPIsPlainText(b)) {
    // Both sides are decomposed even if one is plain, so U+00E9 equals "e" followed by U+0301.
    std::u16string na = normalized(a), nb = normalized(b);
    int c = na.compare(nb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Order is by UTF-16 unit, not by code point: a surrogate pair sorts before U+FFFD.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
