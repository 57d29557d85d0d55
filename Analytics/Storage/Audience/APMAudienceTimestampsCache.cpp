/*
 * Holds the batch's latest evaluation times in two maps by audience, one for dynamic and
 * session-scoped filters and one for sequences. Populating an audience loads its stored times,
 * additions then move them forward, and the getters hand them out for the new result. An audience
 * must be populated before its dynamic times are added, or they are dropped; a sequence cache is
 * made on demand. The remembered pointers to the last audience's times rely on map entries staying
 * at their address, so code that erases entries must reset them.
 */
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"

#include <algorithm>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceTime.h"

void APMAudienceTimestampsCache::populateCachedTimestamps(const APMFilterResult* result, int32_t audienceID) {
  // Decoded only on the first touch: later calls of the batch change nothing.
  if (dynamicTimestamps_.contains(audienceID) && sequenceCaches_.contains(audienceID)) return;
  std::optional<APMAudienceStoredTimes> stored;
  if (result != nullptr) stored = APMAudienceStoredTimes::fromResults(result->currentResults());
  // Results that are missing or do not decode still go on as null: the audience then gets empty
  // entries, which mark it as touched and spare a second decode.
  populateStoredTimes(stored ? &*stored : nullptr, audienceID);
}

void APMAudienceTimestampsCache::populateStoredTimes(const APMAudienceStoredTimes* stored, int32_t audienceID) {
  // The maps are tested one by one because addTimestamp can make a sequence cache for an audience
  // that has no dynamic entry yet. Whichever exists keeps its contents.
  if (!dynamicTimestamps_.contains(audienceID)) {
    // The entry is made even with nothing stored, as addTimestamp inserts only into an audience it
    // finds here.
    auto& entries = dynamicTimestamps_[audienceID];
    if (stored != nullptr) entries = stored->dynamic;
  }
  if (!sequenceCaches_.contains(audienceID)) {
    auto& cache = sequenceCaches_.emplace(audienceID, APMSequenceTimestampsCache(audienceID)).first->second;
    if (stored != nullptr) {
      // Only the latest step matters for the sequences still to come.
      for (const auto& [filterID, time] : stored->latestSequenceTimes) {
        cache.addEventFilterTimestamp(static_cast<double>(time), filterID);
      }
    }
  }
}

void APMAudienceTimestampsCache::addEvaluationTimestamp(double time, const APMEventFilter& filter) {
  addTimestamp(time, filter.audienceID(), filter.filterID(), filter.isDynamic(), filter.isSessionScoped(),
               filter.isSequence(), true);
}

void APMAudienceTimestampsCache::addEvaluationTimestamp(double time, const APMPropertyFilter& filter) {
  addTimestamp(time, filter.audienceID(), filter.filterID(), filter.isDynamic(), filter.isSessionScoped(),
               filter.isSequence(), false);
}

void APMAudienceTimestampsCache::addTimestamp(double time, int32_t audienceID, int32_t filterID, bool dynamic,
                                              bool sessionScoped, bool sequence, bool eventFilter) {
  // Sequence comes first: a filter that is both sequence and dynamic is recorded in the sequence
  // cache alone.
  if (sequence) {
    if (lastSequence_ == nullptr || lastSequence_->audienceID() != audienceID) {
      auto found = sequenceCaches_.find(audienceID);
      if (found == sequenceCaches_.end()) {
        found = sequenceCaches_.emplace(audienceID, APMSequenceTimestampsCache(audienceID)).first;
      }
      lastSequence_ = &found->second;
    }
    APMSequenceTimestampsCache& cache = *lastSequence_;
    if (eventFilter) {
      cache.addEventFilterTimestamp(time, filterID);
    } else {
      cache.setUserPropertyTimestamp(time, filterID);
    }
    return;
  }
  // A filter of none of the three kinds leaves no time behind.
  if (!dynamic && !sessionScoped) return;
  DynamicTimes* times = nullptr;
  if (lastDynamic_ != nullptr && lastDynamicAudienceID_ == audienceID) {
    times = lastDynamic_;
  } else if (auto audience = dynamicTimestamps_.find(audienceID); audience != dynamicTimestamps_.end()) {
    times = &audience->second;
    lastDynamicAudienceID_ = audienceID;
    lastDynamic_ = times;
  }
  // One search of the audience's times, used to read and to write.
  DynamicTimes::iterator entry;
  bool known = false;
  // nextDynamic_ is only a guess and may be left from another audience, so the ID found there is
  // checked before use. With IDs 3, 5 and 9, writing 3 sets it to 1 and 5 is found at once; if 3
  // comes again instead, the place holds 5, and the search returns index 0.
  if (times != nullptr) {
    // Filters come in ascending order: the entry after the last one is the
    // usual place.
    if (nextDynamic_ < times->size() && (*times)[nextDynamic_].first == filterID) {
      entry = times->begin() + static_cast<std::ptrdiff_t>(nextDynamic_);
    } else {
      // For an unknown ID this gives the place where it must be inserted to keep the ascending
      // order, on which later searches depend.
      entry = std::lower_bound(times->begin(), times->end(), filterID,
                               [](const auto& item, int32_t id) { return item.first < id; });
    }
    known = entry != times->end() && entry->first == filterID;
    // Inserting at this index leaves the new entry there, so the next place is right for a new
    // filter as well as a known one.
    nextDynamic_ = static_cast<size_t>(entry - times->begin()) + 1;
  }
  // Written as a negation so that NaN is refused too. An equal time changes nothing: with 100
  // cached, 100 is refused and 101 replaces it. A filter without an entry is compared with 0, so
  // its first time must be positive.
  if (!(time > (known ? entry->second : 0))) {
    APMMeasurementMonitor().logWithLevel(5, 6037,
                                         "Candidate evaluation timestamp is earlier than cached evaluation timestamp");
    return;
  }
  // An audience that was never populated has nowhere to keep the time.
  if (known) {
    entry->second = time;
  } else if (times != nullptr) {
    // This may move the elements and leave entry invalid, so it comes last. lastDynamic_ points to
    // the vector itself and stays good.
    times->emplace(entry, filterID, time);
  }
}

std::vector<std::shared_ptr<APMPBDynamicFilterResultTimestamp>>
APMAudienceTimestampsCache::dynamicTimestampsForAudienceID(int32_t audienceID) const {
  std::vector<std::shared_ptr<APMPBDynamicFilterResultTimestamp>> result;
  auto audience = dynamicTimestamps_.find(audienceID);
  if (audience == dynamicTimestamps_.end()) return result;
  for (const auto& [filterID, time] : audience->second) {  // ordered by filter ID
    auto entry = std::make_shared<APMPBDynamicFilterResultTimestamp>();
    APMPBSetInt32(entry.get(), kFilterIDField, filterID);
    // The cache keeps fractions and only the message drops them: 12.9 is written as 12.
    APMPBSetInt64(entry.get(), kTimestampTimeField, APMAudienceTime(time));
    result.push_back(std::move(entry));
  }
  return result;
}

std::optional<APMAudienceTimestampsCache::SequenceTimestamps>
APMAudienceTimestampsCache::sequenceTimestampsForAudienceID(int32_t audienceID) const {
  auto cache = sequenceCaches_.find(audienceID);
  if (cache == sequenceCaches_.end()) return std::nullopt;
  return cache->second.sequenceFilterResultTimestamps();
}

const APMAudienceTimestampsCache::DynamicTimes* APMAudienceTimestampsCache::dynamicTimesForAudienceID(int32_t audienceID) const {
  auto audience = dynamicTimestamps_.find(audienceID);
  // An audience populated without times has an empty vector, which is reported like an absent one.
  // The times returned still have their fractions, unlike those in the messages above.
  return audience == dynamicTimestamps_.end() || audience->second.empty() ? nullptr : &audience->second;
}

const APMSequenceTimestampsCache* APMAudienceTimestampsCache::sequenceCacheForAudienceID(int32_t audienceID) const {
  auto cache = sequenceCaches_.find(audienceID);
  // Unlike the dynamic times, a cache that holds no times yet is still returned, so a non-null
  // answer does not promise any. The pointer refers to the live cache and sees later additions.
  return cache == sequenceCaches_.end() ? nullptr : &cache->second;
}
