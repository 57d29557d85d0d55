// Evaluation times of dynamic, session-scoped and sequence filters for one
// evaluation batch, by audience. Filled from the stored results on the first
// touch of an audience and written back with the audience's new result.
// A batch that holds its results (holdResults) also keeps here the result
// state of each audience its evaluations read, changed in place, and saves
// the changed ones once when the batch ends (APMAudience::saveHeldResults)
// rather than after every event: a result carries the batch's times, and
// writing it again for every event would cost the batch the square of its
// length, as reading and copying each state again would cost every event.
// Not thread-safe: the worker queue's alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/Audience/APMAudienceMatchAccount.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceStoredTimes.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Analytics/Storage/Audience/APMSequenceTimestampsCache.h"

class APMAudienceTimestampsCache {
 public:
  // An audience's dynamic times: (filter ID, time), ascending by filter ID.
  // Flat, not a tree: a batch reads and writes one for every filter of every event.
  using DynamicTimes = std::vector<std::pair<int32_t, double>>;

  APMAudienceTimestampsCache() = default;
  // Its evaluations draw on account (outliving it), which other evaluations
  // of the same bundle share; nullptr: on one of its own.
  explicit APMAudienceTimestampsCache(APMAudienceMatchAccount* account) : sharedAccount_(account) {}
  // Not copied: it keeps pointers into its own times.
  APMAudienceTimestampsCache(const APMAudienceTimestampsCache&) = delete;
  APMAudienceTimestampsCache& operator=(const APMAudienceTimestampsCache&) = delete;
  APMAudienceTimestampsCache(APMAudienceTimestampsCache&&) = default;
  APMAudienceTimestampsCache& operator=(APMAudienceTimestampsCache&&) = default;
  using SequenceTimestamps = std::vector<std::shared_ptr<APMPBSequenceFilterResultTimestamp>>;

  // Takes the audience's stored times (result may be null: none stored);
  // an audience already in the cache is left as it is.
  void populateCachedTimestamps(const APMFilterResult* result, int32_t audienceID);
  // As above from the times already read (null: none stored).
  void populateStoredTimes(const APMAudienceStoredTimes* stored, int32_t audienceID);
  // Records a true evaluation of the filter at time.
  void addEvaluationTimestamp(double time, const APMEventFilter& filter);
  void addEvaluationTimestamp(double time, const APMPropertyFilter& filter);
  // The same from a filter's parts, for callers that keep rows compact.
  struct Kinds {
    bool sessionScoped;
    bool dynamic;
    bool sequence;
  };
  void addEvaluationTimestamp(double time, int32_t audienceID, int32_t filterID, Kinds kinds, bool eventFilter) {
    // The usual case inline: a later time for the next dynamic filter of the
    // audience last written, whose entry is where it is expected.
    if (!kinds.sequence && (kinds.dynamic || kinds.sessionScoped) && lastDynamic_ != nullptr &&
        lastDynamicAudienceID_ == audienceID && nextDynamic_ < lastDynamic_->size()) {
      auto& [id, latest] = (*lastDynamic_)[nextDynamic_];
      if (id == filterID && time > latest) {
        latest = time;
        ++nextDynamic_;
        return;
      }
    }
    addTimestamp(time, audienceID, filterID, kinds.dynamic, kinds.sessionScoped, kinds.sequence, eventFilter);
  }

  // Ascending by filter ID; empty when there are none.
  std::vector<std::shared_ptr<APMPBDynamicFilterResultTimestamp>> dynamicTimestampsForAudienceID(
      int32_t audienceID) const;
  // None when the audience has no sequence cache.
  std::optional<SequenceTimestamps> sequenceTimestampsForAudienceID(int32_t audienceID) const;
  // The same two as plain numbers (whole seconds), for writing them out
  // without messages; nullptr where the ones above are empty or none.
  const DynamicTimes* dynamicTimesForAudienceID(int32_t audienceID) const;
  const APMSequenceTimestampsCache* sequenceCacheForAudienceID(int32_t audienceID) const;

 // Results of the batch are kept here until saveHeldResults.
  void holdResults() { holdsResults_ = true; }
  bool holdsResults() const { return holdsResults_; }
  std::map<int32_t, APMAudienceResultState>& heldResults() { return heldResults_; }
  // What the batch's evaluations may still spend on regular expressions.
  APMAudienceMatchAccount* matchAccount() { return sharedAccount_ != nullptr ? sharedAccount_ : &matchAccount_; }

 private:
  void addTimestamp(double time, int32_t audienceID, int32_t filterID, bool dynamic, bool sessionScoped,
                    bool sequence, bool eventFilter);

  std::map<int32_t, DynamicTimes> dynamicTimestamps_;
  // The audience of the last dynamic time added: filters come audience by
  // audience, so most additions skip the search by audience.
  int32_t lastDynamicAudienceID_ = 0;
  DynamicTimes* lastDynamic_ = nullptr;
  size_t nextDynamic_ = 0;  // in lastDynamic_: where the next filter's entry usually is
  std::map<int32_t, APMSequenceTimestampsCache> sequenceCaches_;
  // The same for the last sequence time added.
  APMSequenceTimestampsCache* lastSequence_ = nullptr;
  bool holdsResults_ = false;
  std::map<int32_t, APMAudienceResultState> heldResults_;
  APMAudienceMatchAccount matchAccount_;
  APMAudienceMatchAccount* sharedAccount_ = nullptr;
};
