// Protocol-buffer wire form made by hand, field by field: for shapes no
// encoder of ours writes (odd, long or damaged forms a decoder still meets).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

struct HandWire {
  std::vector<uint8_t> bytes;

  HandWire& varint(uint64_t value) {
    while (value >= 0x80) {
      bytes.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  HandWire& raw(std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more);
    return *this;
  }
  HandWire& number(uint32_t field, uint64_t value) { return varint(field << 3).varint(value); }
  HandWire& length(uint32_t field, const HandWire& body) {
    varint((field << 3) | 2).varint(body.bytes.size());
    bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
    return *this;
  }
  // A field of a fixed-size wire type (1: eight bytes, 5: four).
  HandWire& fixed(uint32_t field, uint32_t wireType, std::initializer_list<uint8_t> value) {
    varint((field << 3) | wireType);
    return raw(value);
  }
  HandWire& packed(uint32_t field, std::initializer_list<uint64_t> values) {
    HandWire body;
    for (uint64_t value : values) body.varint(value);
    return length(field, body);
  }
};

}  // namespace testsupport
