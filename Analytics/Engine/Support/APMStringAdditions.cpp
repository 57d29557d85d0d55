/*
 * Independent text helpers that keep no state and work on the bytes of their arguments. Those that
 * need well-formed UTF-8 report malformed input through their result, while percent-encoding and
 * message filling take the bytes as they come.
 */
#include "Analytics/Engine/Support/APMStringAdditions.h"

#include <cstdio>
#include <cstring>

#include "Platform/CommonCrypto/Digest.h"
#include "Platform/CommonCrypto/Hex.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/CharacterSet.h"

std::optional<std::string> apm_MD5String(std::string_view text) {
  if (!platform::CharacterSet::isValidUtf8(text)) return std::nullopt;
  return platform::Hex::encode(platform::Digest::md5(text));
}

std::optional<std::string> apm_stringByUnescapingFromURLArgument(std::string_view text) {
  // '+' is a space in form arguments; an escaped "%2B" stays a plus.
  std::string spaced(text);
  // This has to come before decoding: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". In the other
  // order both would end as blanks.
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return platform::URL::removingPercentEncoding(spaced);
}

size_t apm_UTF32Length(std::string_view text) { return platform::CharacterSet::codePointCount(text); }

bool apm_getUTF32Bytes(std::string_view text, uint8_t* buffer, size_t maxBytes) {
  if (!platform::CharacterSet::isValidUtf8(text) || buffer == nullptr) return false;
  size_t offset = 0;
  for (char32_t cp : platform::CharacterSet::codePoints(text)) {
    // Only whole code points are written. With maxBytes 10, two fit (8 bytes), the rest are
    // dropped and the answer is still true.
    if (offset + 4 > maxBytes) break;
    uint32_t value = static_cast<uint32_t>(cp);
    // Shifting fixes the byte order on any host: U+20AC is stored as AC 20 00 00.
    for (int k = 0; k < 4; ++k) buffer[offset + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
    offset += 4;
  }
  return true;
}

std::string APMPercentEncodeQueryComponent(std::string_view text) {
  static const char* kAllowed = "-._~!$'()*,;:@/?";
  std::string out;
  for (unsigned char c : text) {
    // strchr also finds the terminating zero of its string, so a NUL byte is excluded first and
    // comes out as "%00".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != 0 && std::strchr(kAllowed, c) != nullptr);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      // Each byte is escaped by itself, so "é" gives "%C3%A9". The buffer holds three characters
      // and the terminator.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string APMStringWithFormat(std::string_view format, std::string_view argument) {
  std::string text(format);
  // The inserted argument is not searched again, so a "%@" inside it stays as text.
  if (auto pos = text.find("%@"); pos != std::string::npos) text.replace(pos, 2, argument);
  return text;
}
