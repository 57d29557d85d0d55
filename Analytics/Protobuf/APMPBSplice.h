// The wire form of a message with the elements of one repeated message field
// given later, one at a time: the message's own encoding cut where they go.
// Written out as prefix, then key, length and bytes of each element, then
// suffix, it is byte for byte the encoding of the message holding them all,
// without the whole ever being held (fields are encoded in wire-number order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Analytics/Protobuf/NANOMessageBase.h"

struct APMPBSplice {
  std::vector<uint8_t> encoding;  // the message as it is
  size_t cut = 0;                 // where the elements go: after the field's own
  uint32_t number = 0;            // the field's wire number

  std::span<const uint8_t> prefix() const { return {encoding.data(), cut}; }
  std::span<const uint8_t> suffix() const { return {encoding.data() + cut, encoding.size() - cut}; }
  // The key and length that go before an element of that many bytes.
  std::vector<uint8_t> elementHeader(size_t size) const;
};

// None when the message does not encode, or index names no repeated message
// field of it.
std::optional<APMPBSplice> APMPBSpliceAtField(const NANOMessageBase& message, int32_t index);
