/*
 * Keeps one message record for the life of its object and gives it out as wire bytes or as a size.
 * The two static helpers make records, by deep copy or by decoding, and answer nullptr when they
 * cannot; a constructor then takes such a record, or starts an empty one from a descriptor.
 * Encoding and sizing refuse a null or uninitialized record before they reach the codec.
 */
#include "Analytics/Protobuf/NANOMessageBase.h"

#include <cstring>

#include "Analytics/Protobuf/APMPBCodec.h"

NANOMessageBase::NANOMessageBase(const APMPBMessageDescriptor& descriptor)
    : info_(std::make_unique<APMPBMessageInfo>()) {
  APMPBInitMessageInfo(info_.get(), descriptor);
}

NANOMessageBase::NANOMessageBase(std::unique_ptr<APMPBMessageInfo> info) : info_(std::move(info)) {}

NANOMessageBase::~NANOMessageBase() {
  // Gets the record while it still exists; after the reset info_ is null.
  APMPBDeallocMessageInfo(info_.get());
  info_.reset();
}

const char* NANOMessageBase::messageID() const { return messageClass().descriptor->name; }

std::optional<std::vector<uint8_t>> NANOMessageBase::protoBuffer() const {
  if (info_ == nullptr || !info_->initialized()) return std::nullopt;
  std::vector<uint8_t> bytes;
  // Only a negative result is a failure, and it drops whatever was written. Zero is a success and
  // gives an empty vector, not nullopt.
  if (APMPBEncode(info_.get(), &bytes) < 0) return std::nullopt;
  return bytes;
}

std::optional<size_t> NANOMessageBase::protoBufferSize() const {
  if (info_ == nullptr || !info_->initialized()) return std::nullopt;
  const int32_t size = APMPBEncodedSize(info_.get());
  if (size < 0) return std::nullopt;
  return static_cast<size_t>(size);
}

std::unique_ptr<APMPBMessageInfo> NANOMessageBase::CopyRecord(const APMPBMessageInfo* info,
                                                              const APMPBMessageDescriptor& descriptor) {
  if (info == nullptr || !info->initialized()) return nullptr;
  // Types are matched by the text of their names, not by descriptor address.
  if (std::strcmp(info->descriptor->name, descriptor.name) != 0) return nullptr;
  std::unique_ptr<APMPBMessageInfo> copy;
  if (!APMPBCopyMessageInfo(&copy, info)) return nullptr;
  return copy;
}

std::unique_ptr<APMPBMessageInfo> NANOMessageBase::DecodeRecord(const uint8_t* bytes, size_t length,
                                                                const APMPBMessageDescriptor& descriptor,
                                                                int32_t keptIndex, std::shared_ptr<const void> owner,
                                                                bool checkKept) {
  auto info = std::make_unique<APMPBMessageInfo>();
  APMPBInitMessageInfo(info.get(), descriptor);
  // A negative keptIndex decodes everything; owner and checkKept count only on the other branch.
  const bool decoded =
      keptIndex < 0 ? APMPBDecode(bytes, length, info.get())
                    : APMPBDecodeKeepingEncoded(bytes, length, info.get(), keptIndex, std::move(owner), checkKept);
  if (!decoded) return nullptr;
  return info;
}
