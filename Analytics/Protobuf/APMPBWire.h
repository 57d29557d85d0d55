// Reading and sizing the protocol-buffer wire form directly, for code that
// looks at a few fields of a large message without decoding the rest, or
// sizes a wire form before writing it.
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

// Reads one varint at p and moves p past it; false when the bytes end first
// or it runs past ten bytes.
inline bool APMPBReadVarint(const uint8_t*& p, const uint8_t* end, uint64_t* value) {
  *value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const uint8_t byte = *p++;
    *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// Calls visit(number, wireType, body, size) for each top-level field of the
// message's bytes, in order: for a varint, body is null and size its value;
// otherwise body and size are the field's bytes (a length-delimited field's
// contents). Stops when visit answers false or at anything malformed, which
// it leaves to a real decode to report.
template <class Visit>
void APMPBForEachField(const uint8_t* p, size_t length, Visit&& visit) {
  const uint8_t* end = p + length;
  uint64_t key = 0;
  while (p < end && APMPBReadVarint(p, end, &key)) {
    const auto number = static_cast<uint32_t>(key >> 3);
    const auto wireType = static_cast<uint32_t>(key & 7);
    uint64_t size = 0;
    switch (wireType) {
      case 0:
        if (!APMPBReadVarint(p, end, &size)) return;
        if (!visit(number, wireType, static_cast<const uint8_t*>(nullptr), size)) return;
        continue;
      case 1: size = 8; break;
      case 2:
        if (!APMPBReadVarint(p, end, &size)) return;
        break;
      case 5: size = 4; break;
      default: return;
    }
    if (size > static_cast<uint64_t>(end - p)) return;
    if (!visit(number, wireType, p, size)) return;
    p += size;
  }
}
