/*
 * Shortens texts, byte strings and nested values for log lines. headAndLength does the cutting for
 * shorten, clip and the string case of describe, which calls itself for the elements of arrays and
 * dictionaries. Containers keep all their elements; only long texts, keys and data inside them are
 * cut.
 */
#include "Platform/Foundation/LogExcerpt.h"

#include <algorithm>

namespace platform {

std::string LogExcerpt::headAndLength(std::string_view text, std::size_t shown) {
  std::size_t cut = std::min(shown, text.size());
  // Never split a UTF-8 sequence.
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6(" + std::to_string(text.size()) + " bytes)";
}

std::string LogExcerpt::shorten(std::string_view text) {
  if (text.size() <= kLongValueBytes) return std::string(text);
  return headAndLength(text, kShownBytes);
}

std::string LogExcerpt::clip(std::string_view text) {
  if (text.size() <= kLongTextBytes) return std::string(text);
  return headAndLength(text, kLongTextBytes);
}

std::string LogExcerpt::describe(const Value& value) {
  switch (value.type()) {
    case Value::Type::kString: {
      const std::string& text = *value.getString();
      if (text.size() <= kLongValueBytes) return value.description();
      return Value(headAndLength(text, kShownBytes)).description();
    }
    case Value::Type::kBytes: {
      const Bytes& bytes = *value.getBytes();
      if (bytes.size() <= kLongValueBytes) return value.description();
      // Data here is longer than kLongValueBytes (512), so the first kShownBytes (64) exist.
      std::string head = Value(Bytes(bytes.begin(), bytes.begin() + kShownBytes)).description();
      return head + "\xE2\x80\xA6(" + std::to_string(bytes.size()) + " bytes)";
    }
    case Value::Type::kArray: {
      std::string out = "[";
      // A size of 1 means only the bracket is there, so no comma is due yet.
      for (const Value& element : *value.getArray()) out += (out.size() > 1 ? ", " : "") + describe(element);
      return out + "]";
    }
    case Value::Type::kDictionary: {
      std::string out = "{";
      for (const auto& [key, element] : *value.getDictionary()) {
        out += (out.size() > 1 ? ", " : "") + Value(shorten(key)).description() + ": " + describe(element);
      }
      return out + "}";
    }
    default: return value.description();
  }
}

}  // namespace platform
