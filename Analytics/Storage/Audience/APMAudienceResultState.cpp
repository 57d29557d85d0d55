#include "Analytics/Storage/Audience/APMAudienceResultState.h"

#include <algorithm>
#include <atomic>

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

std::atomic<bool> gKeepSequenceEntries{true};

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

// A dynamic or sequence entry of one time, as it is written.
uint8_t* PutEntry(uint8_t* out, uint8_t tag, int32_t filterID, int64_t time) {
  const uint64_t id = WireInt(filterID);
  const uint64_t whole = WireInt(time);
  *out++ = tag;
  out = APMPBWriteVarint(out, 2 + APMPBVarintSize(id) + APMPBVarintSize(whole));
  *out++ = kEntryFilterIDTag;
  out = APMPBWriteVarint(out, id);
  *out++ = kEntryTimeTag;
  return APMPBWriteVarint(out, whole);
}
constexpr size_t kLongestEntry = 1 + 1 + 1 + 10 + 1 + 10;

void PutEntry(platform::Bytes& out, uint8_t tag, int32_t filterID, int64_t time) {
  uint8_t entry[kLongestEntry];
  out.insert(out.end(), entry, PutEntry(entry, tag, filterID, time));
}

// Results as currentResults writes them when read back, for a state that
// keeps their sequence entries as they are: every field exactly the bytes
// the writer makes of what is read from it, so that the decoder reads the
// same and writing it out again gives the same bytes; dynamic and sequence
// entries ascending by filter ID, each sequence entry with one time a
// double holds. Both word arrays are there.
struct WrittenForm {
  std::vector<uint64_t> status;
  std::vector<uint64_t> results;
  std::vector<std::pair<int32_t, double>> dynamic;
  platform::Bytes sequence;  // the entries' bytes, in order
};

// Reads a varint in the form the writer gives it, the shortest: none for
// any longer one, or one past 64 bits (which a decoder reads otherwise).
bool ReadWrittenVarint(const uint8_t*& p, const uint8_t* end, uint64_t* value) {
  const uint8_t* begin = p;
  if (!APMPBReadVarint(p, end, value)) return false;
  // The shortest form ends in a byte other than 0; ten bytes hold bit 63 alone in the last.
  const size_t size = static_cast<size_t>(p - begin);
  return size == 1 || (size < 10 ? p[-1] != 0 : p[-1] == 1);
}

// The filter ID and time of an entry as PutEntry writes one: its length the
// shortest, the filter ID an int32 sign-extended, and nothing else in it.
std::optional<std::pair<int32_t, int64_t>> WrittenEntry(const APMPBWireField& field) {
  const uint8_t* p = field.body;
  const uint8_t* end = p + field.size;
  uint64_t id = 0;
  uint64_t time = 0;
  // The key is one byte (the caller's tag): the length's shortest form ends the same way.
  if ((field.body - field.start != 2 && field.body[-1] == 0) || p == end ||
      *p++ != kEntryFilterIDTag || !ReadWrittenVarint(p, end, &id) || p == end || *p++ != kEntryTimeTag ||
      !ReadWrittenVarint(p, end, &time) || p != end || WireInt(static_cast<int32_t>(id)) != id) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<int32_t>(id), static_cast<int64_t>(time));
}

std::optional<WrittenForm> ReadWrittenForm(const uint8_t* bytes, size_t size) {
  WrittenForm form;
  std::optional<int32_t> lastSequenceID;
  const uint8_t* sequenceStart = nullptr;  // of the run of sequence entries not yet taken
  const uint8_t* sequenceEnd = nullptr;
  auto takeSequence = [&] {
    form.sequence.insert(form.sequence.end(), sequenceStart, sequenceEnd);
    sequenceStart = sequenceEnd = nullptr;
  };
  const bool written = APMPBWalkFields(bytes, size, [&](const APMPBWireField& field) {
    // Each key is one byte as written; any other field is left to the decoder.
    const uint8_t key = field.start[0];
    if (key == kStatusTag || key == kResultsTag) {
      const uint8_t* p = field.start + 1;
      uint64_t word = 0;
      if (!ReadWrittenVarint(p, field.end, &word) || p != field.end) return false;
      (key == kStatusTag ? form.status : form.results).push_back(word);
      return true;
    }
    if (key != kDynamicTag && key != kSequenceTag) return false;
    const auto entry = WrittenEntry(field);
    if (!entry) return false;
    const auto [filterID, time] = *entry;
    if (key == kDynamicTag) {
      if (!form.dynamic.empty() && form.dynamic.back().first >= filterID) return false;
      form.dynamic.emplace_back(filterID, static_cast<double>(time));
      return true;
    }
    // The cache holds times as doubles: kept only when the time comes back.
    if (APMAudienceTime(static_cast<double>(time)) != time || (lastSequenceID && *lastSequenceID >= filterID)) {
      return false;
    }
    lastSequenceID = filterID;
    // Entries that follow one another are taken as one run of bytes.
    if (sequenceEnd != field.start) {
      if (sequenceStart != nullptr) takeSequence();
      sequenceStart = field.start;
    }
    sequenceEnd = field.end;
    return true;
  });
  if (!written || form.status.empty() || form.results.empty()) return std::nullopt;
  if (sequenceStart != nullptr) takeSequence();
  return form;
}

}  // namespace

APMAudienceResultState APMAudienceResultState::keepingSequenceEntries(int32_t audienceID,
                                                                      std::optional<std::span<const uint8_t>> stored,
                                                                      const SequenceEntriesReader& apart,
                                                                      bool apartStays) {
  if (!stored) return APMAudienceResultState(audienceID, std::nullopt);
  std::optional<std::span<const uint8_t>> read;  // the entries kept apart, once asked for
  auto entries = [&] {
    if (!read) read = apart ? apart() : std::span<const uint8_t>();
    return *read;
  };
  if (!stored->empty() && gKeepSequenceEntries.load(std::memory_order_relaxed)) {
    auto form = ReadWrittenForm(stored->data(), stored->size());
    // Results that hold no sequence entries, written without any, leave
    // those kept apart as their end: their bytes are not read at all.
    const bool keepsApart = form && form->sequence.empty() && apartStays;
    // Entries kept apart follow results that hold none (as they are split),
    // and are then in the written form already: they are not walked again.
    if (form && (keepsApart || entries().empty() || form->sequence.empty())) {
      APMAudienceResultState state(audienceID, std::nullopt);
      state.decoded_ = true;
      state.status_ = std::move(form->status);
      state.results_ = std::move(form->results);
      auto times = std::make_shared<APMAudienceStoredTimes>();
      times->dynamic = std::move(form->dynamic);
      state.storedTimes_ = std::move(times);
      state.keepsStoredSequence_ = keepsApart;
      if (!keepsApart) {
        state.keptSequence_ = std::make_shared<const platform::Bytes>(
            entries().empty() ? std::move(form->sequence) : platform::Bytes(entries().begin(), entries().end()));
      }
      return state;
    }
  }
  platform::Bytes whole(stored->begin(), stored->end());
  whole.insert(whole.end(), entries().begin(), entries().end());
  return APMAudienceResultState(audienceID, APMFilterResult(audienceID, std::move(whole), std::nullopt));
}

size_t APMAudienceResultState::sequenceEntriesStart(std::span<const uint8_t> bytes) {
  constexpr uint32_t kSequenceNumber = kSequenceTimestampsField + 1;
  const uint8_t* start = nullptr;
  std::optional<int32_t> last;
  const bool walked = APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    if (field.start[0] != kSequenceTag) return start == nullptr && field.number != kSequenceNumber;
    const auto entry = WrittenEntry(field);
    if (!entry || APMAudienceTime(static_cast<double>(entry->second)) != entry->second ||
        (last && *last >= entry->first)) {
      return false;
    }
    if (start == nullptr) start = field.start;
    last = entry->first;
    return true;
  });
  return walked && start != nullptr ? static_cast<size_t>(start - bytes.data()) : bytes.size();
}

platform::Bytes APMAudienceResultState::currentResultsWithoutSequenceEntries(
    const APMAudienceTimestampsCache& cache) const {
  platform::Bytes out;
  PutWords(out, status_, results_);
  putDynamicEntries(cache, out);
  return out;
}

void APMAudienceResultState::setKeepingSequenceEntriesEnabled(bool enabled) { gKeepSequenceEntries.store(enabled); }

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
  if (keptSequence_ != nullptr) {
    // Entries kept as they are hold one time each: their summary is themselves.
    out.insert(out.end(), keptSequence_->begin(), keptSequence_->end());
  } else if (const auto* sequence = cache.sequenceCacheForAudienceID(audienceID_)) {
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
  const auto* dynamic = cache.dynamicTimesForAudienceID(audienceID_);
  // At most: the words, the dynamic entries and the entries kept.
  out.reserve((status_.size() + results_.size()) * 11 + (dynamic != nullptr ? dynamic->size() * kLongestEntry : 0) +
              (keptSequence_ != nullptr ? keptSequence_->size() : 0));
  PutWords(out, status_, results_);
  putDynamicEntries(cache, out);
  if (keptSequence_ != nullptr) {
    out.insert(out.end(), keptSequence_->begin(), keptSequence_->end());
  } else if (const auto* sequence = cache.sequenceCacheForAudienceID(audienceID_)) {
    sequence->appendWireEntries(kSequenceTag, &out);
  }
  return out;
}
