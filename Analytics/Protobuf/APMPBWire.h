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

// Writes value as a varint at out, which has room for it; returns the byte
// after it.
inline uint8_t* APMPBWriteVarint(uint8_t* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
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

// One top-level field as the walk meets it: start..end spans the whole field,
// key included. For a varint, body is null and size its value; otherwise body
// and size are the field's bytes (a length-delimited field's contents).
struct APMPBWireField {
  uint32_t number;
  uint32_t wireType;
  const uint8_t* start;
  const uint8_t* body;
  uint64_t size;
  const uint8_t* end;
};

// Calls visit(field) for each top-level field of the message's bytes, in
// order. True when the walk reached the end of the bytes; false when visit
// answered false or at anything malformed, which it leaves to a real decode
// to report. A varint value longer than ten bytes is walked past (its size
// then holds its first ten bytes' worth).
template <class Visit>
bool APMPBWalkFields(const uint8_t* p, size_t length, Visit&& visit) {
  const uint8_t* end = p + length;
  while (p < end) {
    APMPBWireField field{0, 0, p, nullptr, 0, nullptr};
    uint64_t key = 0;
    if (!APMPBReadVarint(p, end, &key)) return false;
    field.number = static_cast<uint32_t>(key >> 3);
    field.wireType = static_cast<uint32_t>(key & 7);
    switch (field.wireType) {
      case 0:
        if (!APMPBReadVarint(p, end, &field.size)) {
          // Past ten bytes: a decoder skips such a value of a field it does
          // not know (and refuses one of a field it knows), so the walk goes
          // on after it.
          while (p < end && (*p & 0x80) != 0) ++p;
          if (p == end) return false;
          ++p;
        }
        field.end = p;
        if (!visit(static_cast<const APMPBWireField&>(field))) return false;
        continue;
      case 1: field.size = 8; break;
      case 2:
        if (!APMPBReadVarint(p, end, &field.size)) return false;
        break;
      case 5: field.size = 4; break;
      default: return false;
    }
    if (field.size > static_cast<uint64_t>(end - p)) return false;
    field.body = p;
    p += field.size;
    field.end = p;
    if (!visit(static_cast<const APMPBWireField&>(field))) return false;
  }
  return true;
}

// The bytes a callback-decoded field (a repeated message or number) is read
// from: a length-delimited field's contents, or, for any other wire type, the
// raw bytes of its value (a varint's own bytes), as nanopb hands them over.
struct APMPBValueBytes {
  const uint8_t* data;
  size_t size;
};
inline APMPBValueBytes APMPBRawValue(const APMPBWireField& field) {
  if (field.wireType != 0) return {field.body, static_cast<size_t>(field.size)};
  // The key's last byte has no continuation bit: the value starts after it.
  const uint8_t* begin = field.end - 1;
  while (begin > field.start && (begin[-1] & 0x80) != 0) --begin;
  return {begin, static_cast<size_t>(field.end - begin)};
}

// As APMPBWalkFields, with visit(number, wireType, body, size).
template <class Visit>
void APMPBForEachField(const uint8_t* p, size_t length, Visit&& visit) {
  APMPBWalkFields(p, length,
                  [&visit](const APMPBWireField& f) { return visit(f.number, f.wireType, f.body, f.size); });
}
