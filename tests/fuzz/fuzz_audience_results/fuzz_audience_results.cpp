// A stored audience result (the measurement database's bytes, which may be
// damaged) through each reader that walks it on the wire rather than
// decoding it: the latest sequence times, the rewrite of the earlier word
// order, the evaluation state (also one that keeps the sequence entries as
// their bytes) and the summary a bundle stores. Where the
// bytes decode as results, each walk must agree with the message decoder;
// whatever a reader writes must decode and read back as it was meant.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceStoredTimes.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"
#include "Platform/Foundation/Log.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

using Words = std::vector<uint64_t>;

// The decoder's view: both word lists, and each sequence entry's filter ID
// and last time (entries without times left out), in order.
struct Decoded {
  Words status, results;
  std::vector<std::pair<int32_t, int64_t>> latest;
};

std::optional<Decoded> Decode(const platform::Bytes& bytes) {
  auto data = APMPBResultData::initWithBuffer(bytes);
  if (!data) return std::nullopt;
  Decoded decoded{APMAudienceResultState::words(data.get(), kStatusWordsField),
                  APMAudienceResultState::words(data.get(), kResultWordsField),
                  {}};
  for (const auto& entry : APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(data.get(),
                                                                                   kSequenceTimestampsField)) {
    auto times = APMPBGetArray(entry.get(), kTimestampTimeField, nullptr);
    if (!times || times->empty()) continue;
    const APMPBNumber* last = times->back().number();
    Check(last != nullptr);
    decoded.latest.emplace_back(APMPBGetInt32(entry.get(), kFilterIDField), last->longLongValue());
  }
  return decoded;
}

bool Bit(const Words& words, int32_t id) { return id / 64 < static_cast<int32_t>(words.size()) && (words[id / 64] >> (id % 64) & 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::LogCapture quiet;  // damaged results are logged; keep them off the console
  const platform::Bytes bytes(data, data + size);
  const auto decoded = Decode(bytes);

  // The latest sequence times, walked on the wire, are the decoder's.
  // (Empty bytes are no stored result, though they decode as one.)
  const auto stored = APMAudienceStoredTimes::fromResults(bytes);
  Check(stored.has_value() == (decoded.has_value() && !bytes.empty()));
  if (stored) Check(stored->latestSequenceTimes == decoded->latest);

  // The earlier order is told from the words alone and rewritten with the
  // two lists swapped, the rest as it was.
  if (auto rewritten = APMAudienceResultState::fromEarlierWordOrder(bytes)) {
    Check(decoded.has_value());
    const auto again = Decode(*rewritten);
    Check(again.has_value());
    Check(again->status == decoded->results && again->results == decoded->status);
    Check(again->latest == decoded->latest);
    Check(!APMAudienceResultState::fromEarlierWordOrder(*rewritten));
  }

  // The evaluation state reads what the decoder reads; what it writes back
  // (a filter set true and one without a result) decodes with those bits
  // and keeps each sequence entry's latest time.
  APMAudienceResultState state(7, APMFilterResult(7, bytes, std::nullopt));
  const bool whole = decoded && !decoded->status.empty() && !decoded->results.empty();
  // Results lacking a word list log each time they are asked: asked once.
  for (int32_t id = 0; id < (whole ? 100 : 1); ++id) {
    Check(state.isTrue(id) == (whole && Bit(decoded->status, id) && Bit(decoded->results, id)));
  }
  APMAudienceTimestampsCache cache;
  state.populate(cache);
  state.set(3, true);
  state.set(70, std::nullopt);
  const platform::Bytes written = state.currentResults(cache);
  // A state that keeps the sequence entries as their bytes (those of the
  // form evaluation writes) reads the decoder's bits and writes the same
  // bytes after the same changes, into the cache given.
  // One that keeps the entries the store holds apart writes the rest, which
  // they end.
  auto writesTheSame = [&](APMAudienceResultState& other, APMAudienceTimestampsCache& otherCache,
                           std::span<const uint8_t> apart = {}) {
    for (int32_t id = 0; id < (whole ? 100 : 0); ++id) {
      Check(other.isTrue(id) == (Bit(decoded->status, id) && Bit(decoded->results, id)));
    }
    other.populate(otherCache);
    other.set(3, true);
    other.set(70, std::nullopt);
    if (!other.keepsStoredSequenceEntries()) {
      Check(other.currentResults(otherCache) == written);
      return;
    }
    platform::Bytes rest = other.currentResultsWithoutSequenceEntries(otherCache);
    rest.insert(rest.end(), apart.begin(), apart.end());
    Check(rest == written);
  };
  auto kept = APMAudienceResultState::keepingSequenceEntries(7, std::span<const uint8_t>(data, size));
  APMAudienceTimestampsCache keptCache;
  writesTheSame(kept, keptCache);
  // So does one read split where the store keeps the sequence entries that
  // end the results apart; written without them, they end what it writes.
  const size_t start = APMAudienceResultState::sequenceEntriesStart(std::span<const uint8_t>(data, size));
  Check(start <= size);
  const std::span<const uint8_t> apart(data + start, size - start);
  bool apartRead = false;
  auto split = APMAudienceResultState::keepingSequenceEntries(
      7, std::span<const uint8_t>(data, start),
      [&] {
        apartRead = true;
        return apart;
      },
      true);
  APMAudienceTimestampsCache splitCache;
  writesTheSame(split, splitCache, apart);
  // Entries that stay in the store are not read.
  Check(!(split.keepsStoredSequenceEntries() && apartRead));
  const auto back = Decode(written);
  Check(back.has_value());
  Check(Bit(back->status, 3) && Bit(back->results, 3) && !Bit(back->status, 70) && !Bit(back->results, 70));
  for (int32_t id = 0; id < 100; ++id) {
    if (id == 3 || id == 70 || !decoded) continue;
    Check(Bit(back->status, id) == Bit(decoded->status, id) && Bit(back->results, id) == Bit(decoded->results, id));
  }
  if (decoded) {
    std::map<int32_t, int64_t> latestOf;  // the cache keeps one list per filter
    for (const auto& [id, time] : decoded->latest) latestOf[id] = std::max(latestOf.contains(id) ? latestOf[id] : time, time);
    std::map<int32_t, int64_t> latestBack;
    for (const auto& [id, time] : back->latest) latestBack[id] = time;
    for (const auto& [id, time] : latestOf) Check(latestBack.contains(id));
  }

  // A summary holds the words and each entry's latest time, and decodes.
  if (decoded) {
    auto message = APMPBResultData::initWithBufferKeepingEncoded(bytes, kSequenceTimestampsField);
    Check(message != nullptr);
    if (auto summary = APMAudienceResultState::summary(*message, bytes)) {
      const auto read = Decode(*summary);
      Check(read.has_value());
      Check(read->status == decoded->status && read->results == decoded->results && read->latest == decoded->latest);
    } else {
      Check(decoded->status.empty() || decoded->results.empty());
    }
  }
  return 0;
}
