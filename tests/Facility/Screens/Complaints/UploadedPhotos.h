// Reads what a complaint screen sent as "StrImgupload": the JSON text of
// Base64 PNG texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/CommonCrypto/Base64.h"
#include "Platform/ImageIO/ImageCodec.h"

namespace screens_test {

// The strings of a text in the upload's own shape, read without the JSON
// library (whose lexer takes seconds a megabyte in the unoptimised sanitizer
// builds, and a photo's text is tens of megabytes): "[", strings of Base64
// characters with "/" as it is or written "\/", split by commas, "]", JSON
// whitespace around each. Such a text is JSON, and these are its strings;
// any other text gives none and is left to the library.
inline std::optional<std::vector<std::string>> base64Strings(const std::string& text) {
  // The characters a string holds as they are; strspn stops at any other,
  // and at the terminating NUL at the latest.
  static constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto skipSpace = [&] {
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  };
  std::vector<std::string> strings;
  skipSpace();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  skipSpace();
  if (p != end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      if (p == end || *p != '"') return std::nullopt;
      ++p;
      std::string value;
      // Copied a run at a time, between the escapes, into room for all.
      const auto quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) return std::nullopt;
      value.reserve(static_cast<std::size_t>(quote - p));
      for (;;) {
        const std::size_t run = std::strspn(p, kPlain);
        value.append(p, run);
        p += run;
        if (p == end) return std::nullopt;
        if (*p == '"') {
          ++p;
          break;
        }
        if (*p != '\\' || end - p < 2 || p[1] != '/') return std::nullopt;
        value.push_back('/');
        p += 2;
      }
      strings.push_back(std::move(value));
      skipSpace();
      if (p != end && *p == ',') {
        ++p;
        skipSpace();
        continue;
      }
      if (p != end && *p == ']') {
        ++p;
        break;
      }
      return std::nullopt;
    }
  }
  skipSpace();
  if (p != end) return std::nullopt;
  return strings;
}

// Base64 decoded as platform::Base64::decode decodes it (fours of the
// alphabet's characters, "=" only as the last one or two), through raw
// pointers: its calls a character are most of an upload check's time in the
// unoptimised sanitizer builds. None where it refuses.
inline std::optional<std::vector<std::uint8_t>> base64Bytes(std::string_view text) {
  static const std::array<int, 256> kValue = [] {
    std::array<int, 256> value{};
    value.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
      value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return value;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t pads = text.empty() || text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - pads);
  const int* const value = kValue.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const whole = p + text.size() - (pads != 0 ? 4 : 0);
  std::uint8_t* out = bytes.data();
  for (; p != whole; p += 4, out += 3) {
    const int a = value[p[0]], b = value[p[1]], c = value[p[2]], d = value[p[3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  if (pads != 0) {
    const int a = value[p[0]], b = value[p[1]], c = pads == 1 ? value[p[2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
    out[0] = static_cast<std::uint8_t>(v >> 16);
    if (pads == 1) out[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return bytes;
}

// The strings of a JSON array by the JSON library; none for a non-string
// element. Not an array: none.
inline std::optional<std::vector<std::optional<std::string>>> jsonArrayStrings(const std::string& text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) return std::nullopt;
  std::vector<std::optional<std::string>> strings;
  for (const auto& element : json) {
    strings.push_back(element.is_string() ? std::optional<std::string>(element.get<std::string>()) : std::nullopt);
  }
  return strings;
}

// "WxH" of each PNG in the text, in order; "bad" for an element that is no
// Base64 PNG, "not an array" for a text that is no JSON array.
inline std::vector<std::string> uploadedSizes(const std::string& text) {
  std::vector<std::optional<std::string>> elements;
  if (auto plain = base64Strings(text)) {
    for (auto& s : *plain) elements.emplace_back(std::move(s));
  } else if (auto parsed = jsonArrayStrings(text)) {
    elements = std::move(*parsed);
  } else {
    return {"not an array"};
  }
  std::vector<std::string> sizes;
  for (const auto& element : elements) {
    if (!element) {
      sizes.push_back("bad");
      continue;
    }
    auto bytes = base64Bytes(*element);
    if (!bytes || !platform::ImageCodec::isPng(*bytes)) {
      sizes.push_back("bad");
      continue;
    }
    auto info = platform::ImageCodec::readInfo(*bytes);
    sizes.push_back(info.ok() ? std::to_string(info->width) + "x" + std::to_string(info->height) : "bad");
  }
  return sizes;
}

// Every "/" of the text is written "\/".
inline bool slashesEscaped(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && (i == 0 || text[i - 1] != '\\')) return false;
  }
  return true;
}

}  // namespace screens_test
