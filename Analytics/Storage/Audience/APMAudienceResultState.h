// One audience's result while it is being evaluated: the status and result
// words decoded once from the stored result, changed filter by filter, and
// encoded once when the evaluation (or the batch holding it) ends, with the
// batch cache's timestamps for the audience.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMFilterResult.h"

class APMAudienceTimestampsCache;

class APMAudienceResultState {
 public:
  // stored: the audience's stored result, or none.
  APMAudienceResultState(int32_t audienceID, std::optional<APMFilterResult> stored);

  int32_t audienceID() const { return audienceID_; }
  // The stored result this state started from (none when there was none).
  const APMFilterResult* stored() const { return stored_.get(); }
  // Whether the filter's status and result bits are both set; logs a stored
  // result that lacks either word array.
  bool isTrue(int32_t filterID) const;
  // Sets the filter's status bit (cleared for no answer) and its result bit.
  void set(int32_t filterID, std::optional<bool> answer);
  bool changed() const { return changed_; }
  // The new stored form: previous results as they were.
  APMFilterResult result(const APMAudienceTimestampsCache& cache) const;

  // A word array of a result message (status or result words).
  static std::vector<uint64_t> words(const NANOMessageBase* data, int32_t field);
  static void setWords(NANOMessageBase* data, int32_t field, const std::vector<uint64_t>& words);

 private:
  int32_t audienceID_;
  // Shared: a batch copies the state for every event, and a stored result
  // can hold a whole earlier batch's times.
  std::shared_ptr<const APMFilterResult> stored_;
  std::shared_ptr<APMPBResultData> lacking_;  // a stored result without both word arrays
  bool decoded_ = false;
  std::vector<uint64_t> status_;
  std::vector<uint64_t> results_;
  bool changed_ = false;
};
