#include "Analytics/Storage/Audience/APMAudienceResultState.h"

#include <algorithm>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceTime.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"
#include "Analytics/Storage/Audience/APMFilterLogContext.h"

std::vector<uint64_t> APMAudienceResultState::words(const NANOMessageBase* data, int32_t field) {
  std::vector<uint64_t> words;
  if (data == nullptr) return words;
  auto elements = APMPBGetArray(data, field, nullptr);
  if (!elements) return words;
  words.reserve(elements->size());
  for (const APMPBObject& element : *elements) {
    if (const APMPBNumber* number = element.number()) words.push_back(number->unsignedLongLongValue());
  }
  return words;
}

void APMAudienceResultState::setWords(NANOMessageBase* data, int32_t field, const std::vector<uint64_t>& words) {
  std::vector<APMPBObject> array;
  array.reserve(words.size());
  for (uint64_t word : words) array.emplace_back(APMPBNumber::numberWithUnsignedLongLong(word));
  APMPBSetArray(data, field, &array);
}

APMAudienceResultState::APMAudienceResultState(int32_t audienceID, std::optional<APMFilterResult> stored)
    : audienceID_(audienceID) {
  if (!stored) return;
  if (auto previous = stored->releasePreviousResults()) {
    previous_ = std::make_shared<const platform::Value>(std::move(*previous));
  }
  auto current = std::make_shared<const platform::Bytes>(stored->releaseCurrentResults());
  if (current->empty()) return;
  // Decoded once, the sequence entries checked but left in wire form.
  auto data = APMPBResultData::initWithBufferKeepingEncoded(current, kSequenceTimestampsField);
  if (!data) return;
  decoded_ = true;
  status_ = words(data.get(), kStatusWordsField);
  results_ = words(data.get(), kResultWordsField);
  storedTimes_ = std::make_shared<const APMAudienceStoredTimes>(APMAudienceStoredTimes::fromResults(*data, *current));
  if (status_.empty() || results_.empty()) lacking_ = std::move(data);
}

void APMAudienceResultState::populateInto(APMAudienceTimestampsCache& cache) {
  cache.populateStoredTimes(storedTimes(), audienceID_);
  populatedCache_ = &cache;
}

bool APMAudienceResultState::logLacking() const {
  Monitor().logWithLevel(2, 6023,
                         "Audience filter result is non-nil and is missing status or results array. Audience result "
                         "will not be bundled. Audience ID, result data",
                         audienceID_, APMFilterLogContext("APMPBResultData", *lacking_));
  return false;
}

namespace {

// The wire form of ResultData (proto2, repeated fields unpacked), written
// straight from the numbers: a batch's result holds up to a thousand times
// per filter, too many to build as messages first.
void PutVarint(platform::Bytes& out, uint64_t value) {
  uint8_t bytes[10];
  out.insert(out.end(), bytes, APMPBWriteVarint(bytes, value));
}

// Field numbers of ResultData and its timestamp entries (1-based on the wire).
constexpr uint8_t kStatusTag = (1 << 3) | 0;
constexpr uint8_t kResultsTag = (2 << 3) | 0;
constexpr uint8_t kDynamicTag = (3 << 3) | 2;
constexpr uint8_t kSequenceTag = (4 << 3) | 2;
constexpr uint8_t kEntryFilterIDTag = (1 << 3) | 0;
constexpr uint8_t kEntryTimeTag = (2 << 3) | 0;

void PutWords(platform::Bytes& out, const std::vector<uint64_t>& status, const std::vector<uint64_t>& results) {
  for (uint64_t word : status) {
    out.push_back(kStatusTag);
    PutVarint(out, word);
  }
  for (uint64_t word : results) {
    out.push_back(kResultsTag);
    PutVarint(out, word);
  }
}

// An int32 goes on the wire sign-extended to 64 bits.
uint64_t WireInt(int64_t value) { return static_cast<uint64_t>(value); }

// A timestamp entry of one time: its field key, then filter ID and time.
void PutEntry(platform::Bytes& out, uint8_t key, int32_t filterID, int64_t time) {
  const uint64_t id = WireInt(filterID);
  const uint64_t whole = WireInt(time);
  out.push_back(key);
  PutVarint(out, 2 + APMPBVarintSize(id) + APMPBVarintSize(whole));
  out.push_back(kEntryFilterIDTag);
  PutVarint(out, id);
  out.push_back(kEntryTimeTag);
  PutVarint(out, whole);
}

}  // namespace

platform::Bytes APMAudienceResultState::encode(const std::vector<uint64_t>& status,
                                               const std::vector<uint64_t>& results,
                                               const std::vector<std::string_view>& entries) {
  platform::Bytes out;
  PutWords(out, status, results);
  for (std::string_view entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

std::optional<platform::Bytes> APMAudienceResultState::fromEarlierWordOrder(const platform::Bytes& bytes) {
  std::vector<uint64_t> first;
  std::vector<uint64_t> second;
  std::vector<std::string_view> entries;
  const bool whole = APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    if (field.number != 1 && field.number != 2) {
      entries.emplace_back(reinterpret_cast<const char*>(field.start), static_cast<size_t>(field.end - field.start));
      return true;
    }
    auto& words = field.number == 1 ? first : second;
    if (field.wireType == 0) {
      words.push_back(field.size);
    } else if (field.wireType == 2) {  // packed
      const uint8_t* p = field.body;
      const uint8_t* end = p + field.size;
      uint64_t word = 0;
      while (p < end) {
        if (!APMPBReadVarint(p, end, &word)) return false;
        words.push_back(word);
      }
    } else {
      return false;
    }
    return true;
  });
  if (!whole) return std::nullopt;
  bool inside = true;
  bool equal = true;
  for (size_t word = 0; word < std::max(first.size(), second.size()); ++word) {
    const uint64_t a = word < first.size() ? first[word] : 0;
    const uint64_t b = word < second.size() ? second[word] : 0;
    inside = inside && (a & ~b) == 0;
    equal = equal && a == b;
  }
  if (!inside || equal) return std::nullopt;
  // Only results that decode: a damaged one is left as it is, read as such.
  if (!APMPBResultData::initWithBufferKeepingEncoded(
          std::shared_ptr<const platform::Bytes>(std::shared_ptr<const void>(), &bytes), kSequenceTimestampsField)) {
    return std::nullopt;
  }
  return encode(second, first, entries);
}

std::optional<platform::Bytes> APMAudienceResultState::summary(const APMPBResultData& data,
                                                               const platform::Bytes& bytes) {
  const auto results = words(&data, kResultWordsField);
  const auto status = words(&data, kStatusWordsField);
  if (results.empty() || status.empty()) return std::nullopt;
  platform::Bytes out;
  PutWords(out, status, results);
  constexpr uint32_t kDynamicNumber = kDynamicTimestampsField + 1;
  APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    // Copied whole, so read back as the decoder read them, whatever the wire type.
    if (field.number == kDynamicNumber) out.insert(out.end(), field.start, field.end);
    return true;
  });
  APMAudienceStoredTimes::forEachLatestSequenceTime(
      bytes, [&](int32_t filterID, int64_t latest) { PutEntry(out, kSequenceTag, filterID, latest); });
  return out;
}

std::optional<platform::Bytes> APMAudienceResultState::currentSummary(const APMAudienceTimestampsCache& cache) const {
  if (results_.empty() || status_.empty()) return std::nullopt;
  platform::Bytes out;
  PutWords(out, status_, results_);
  putDynamicEntries(cache, out);
  if (const auto* sequence = cache.sequenceCacheForAudienceID(audienceID_)) {
    sequence->forEachLatestTime(
        [&](int32_t filterID, int64_t latest) { PutEntry(out, kSequenceTag, filterID, latest); });
  }
  return out;
}

APMFilterResult APMAudienceResultState::result(const APMAudienceTimestampsCache& cache) const {
  std::optional<platform::Bytes> previous;
  if (previous_ != nullptr) previous = *previous_->getBytes();
  return APMFilterResult(audienceID_, currentResults(cache), std::move(previous));
}

void APMAudienceResultState::putDynamicEntries(const APMAudienceTimestampsCache& cache, platform::Bytes& out) const {
  if (const auto* dynamic = cache.dynamicTimesForAudienceID(audienceID_)) {
    for (const auto& [filterID, time] : *dynamic) {  // ordered by filter ID
      PutEntry(out, kDynamicTag, filterID, APMAudienceTime(time));
    }
  }
}

platform::Bytes APMAudienceResultState::currentResults(const APMAudienceTimestampsCache& cache) const {
  platform::Bytes out;
  PutWords(out, status_, results_);
  putDynamicEntries(cache, out);
  if (const auto* sequence = cache.sequenceCacheForAudienceID(audienceID_)) {
    sequence->appendWireEntries(kSequenceTag, &out);
  }
  return out;
}
