// What an audience's stored result gives the batch's timestamps cache, read
// once when the batch first touches the audience: its dynamic times and the
// latest time of each sequence entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Platform/Foundation/Value.h"

struct APMAudienceStoredTimes {
  // (filter ID, time), ascending by filter ID; the last entry of an ID wins.
  std::vector<std::pair<int32_t, double>> dynamic;
  // (filter ID, latest time) of each sequence entry that has times, in the
  // entries' order.
  std::vector<std::pair<int32_t, int64_t>> latestSequenceTimes;

  // From results that decoded (data) and the bytes they came from. The
  // sequence entries are read from the bytes, not as messages: a batch's
  // result can hold a thousand times for each filter.
  static APMAudienceStoredTimes fromResults(const APMPBResultData& data, const platform::Bytes& bytes);
  // None when the bytes are empty or do not decode.
  static std::optional<APMAudienceStoredTimes> fromResults(const platform::Bytes& bytes);
  // Calls visit(filter ID, latest time) for each sequence entry with times
  // of results that decoded, in order, read from their wire form.
  static void forEachLatestSequenceTime(const platform::Bytes& bytes,
                                        const std::function<void(int32_t, int64_t)>& visit);
};
