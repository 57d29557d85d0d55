/*
 * Encodes a message once and finds the byte offset where further elements of one repeated field
 * belong.
 */
#include "Analytics/Protobuf/APMPBSplice.h"

#include "Analytics/Protobuf/APMPBDescriptor.h"
#include "Analytics/Protobuf/APMPBWire.h"

std::vector<uint8_t> APMPBSplice::elementHeader(size_t size) const {
  // Two varints of at most ten bytes each fit. For field 3 and 300 bytes the header is 1A AC 02:
  // key 3 * 8 + 2 = 26, then the length.
  uint8_t bytes[20];
  uint8_t* end = APMPBWriteVarint(bytes, (uint64_t{number} << 3) | 2);
  end = APMPBWriteVarint(end, size);
  return {bytes, end};
}

std::optional<APMPBSplice> APMPBSpliceAtField(const NANOMessageBase& message, int32_t index) {
  const APMPBMessageInfo* info = message.messageInfo();
  if (info == nullptr || info->descriptor == nullptr || index < 0 ||
      static_cast<uint32_t>(index) >= info->descriptor->fieldCount) {
    return std::nullopt;
  }
  const APMPBFieldDescriptor& field = info->descriptor->fields[index];
  if (!APMPBIsRepeated(field.flags) || (field.flags & kAPMPBTypeMessage) == 0) return std::nullopt;
  auto encoding = message.protoBuffer();
  if (!encoding) return std::nullopt;
  APMPBSplice splice;
  splice.number = field.number;
  // Stays at the end when no field with a higher number follows.
  splice.cut = encoding->size();
  const bool whole = APMPBWalkFields(encoding->data(), encoding->size(), [&](const APMPBWireField& wire) {
    // The field's own elements are passed over as well, so new ones come after them.
    if (wire.number <= field.number) return true;
    splice.cut = static_cast<size_t>(wire.start - encoding->data());
    return false;
  });
  // Stopping at a higher field moves the cut before the end, so a failed walk with the cut still
  // there means unreadable bytes.
  if (!whole && splice.cut == encoding->size()) return std::nullopt;  // malformed, not stopped
  splice.encoding = std::move(*encoding);
  return splice;
}
