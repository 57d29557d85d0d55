// The length of a protocol-buffer varint, for code that sizes a wire form
// before writing it.
#pragma once

#include <cstddef>
#include <cstdint>

inline size_t APMPBVarintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}
