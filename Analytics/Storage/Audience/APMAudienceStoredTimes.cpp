#include "Analytics/Storage/Audience/APMAudienceStoredTimes.h"

#include <map>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"

APMAudienceStoredTimes APMAudienceStoredTimes::fromResults(const APMPBResultData& data, const platform::Bytes& bytes) {
  APMAudienceStoredTimes stored;
  std::map<int32_t, double> dynamic;
  for (const auto& entry : APMPBGetMessageArray<APMPBDynamicFilterResultTimestamp>(&data, kDynamicTimestampsField)) {
    dynamic[APMPBGetInt32(entry.get(), kFilterIDField)] =
        static_cast<double>(APMPBGetInt64(entry.get(), kTimestampTimeField));
  }
  stored.dynamic.assign(dynamic.begin(), dynamic.end());
  forEachLatestSequenceTime(bytes, [&](int32_t filterID, int64_t latest) {
    stored.latestSequenceTimes.emplace_back(filterID, latest);
  });
  return stored;
}

void APMAudienceStoredTimes::forEachLatestSequenceTime(const platform::Bytes& bytes,
                                                       const std::function<void(int32_t, int64_t)>& visit) {
  // The bytes decoded, so the walk meets exactly the fields the decoder did:
  // within an entry the last filter ID wins, and times come unpacked or packed.
  // An entry or a time of another wire type is read, as the decoder reads it,
  // from its value's raw bytes (damaged results only).
  constexpr uint32_t kSequenceNumber = kSequenceTimestampsField + 1;
  constexpr uint32_t kFilterIDNumber = kFilterIDField + 1;
  constexpr uint32_t kTimeNumber = kTimestampTimeField + 1;
  APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    if (field.number != kSequenceNumber) return true;
    const APMPBValueBytes entry = APMPBRawValue(field);
    int32_t filterID = 0;
    std::optional<int64_t> latest;
    APMPBWalkFields(entry.data, entry.size, [&](const APMPBWireField& inner) {
      if (inner.number == kFilterIDNumber && inner.wireType == 0) {
        filterID = static_cast<int32_t>(inner.size);
      } else if (inner.number == kTimeNumber && inner.wireType == 0) {
        latest = static_cast<int64_t>(inner.size);
      } else if (inner.number == kTimeNumber) {
        // Packed times are each read; a fixed-size value yields its first.
        const uint8_t* p = inner.body;
        const uint8_t* end = p + inner.size;
        uint64_t value = 0;
        while (p < end && APMPBReadVarint(p, end, &value)) {
          latest = static_cast<int64_t>(value);
          if (inner.wireType != 2) break;
        }
      }
      return true;
    });
    if (latest) visit(filterID, *latest);
    return true;
  });
}

std::optional<APMAudienceStoredTimes> APMAudienceStoredTimes::fromResults(const platform::Bytes& bytes) {
  if (bytes.empty()) return std::nullopt;
  // Viewed, not copied: data goes first.
  auto data = APMPBResultData::initWithBufferKeepingEncoded(
      std::shared_ptr<const platform::Bytes>(std::shared_ptr<const void>(), &bytes), kSequenceTimestampsField);
  if (!data) return std::nullopt;
  return fromResults(*data, bytes);
}
