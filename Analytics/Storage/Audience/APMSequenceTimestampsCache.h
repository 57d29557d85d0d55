// The true-evaluation times of an audience's sequence filters during one
// evaluation batch, by filter ID.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Platform/Foundation/Value.h"

class APMSequenceTimestampsCache {
 public:
  explicit APMSequenceTimestampsCache(int32_t audienceID) : audienceID_(audienceID) {}

  int32_t audienceID() const { return audienceID_; }
  // A copy of the filter's times in the order added; none for an unknown filter.
  std::optional<std::vector<double>> sequenceTimestampsForFilterID(int32_t filterID) const;
  // Appends unless the last time is the same whole number; an earlier time is
  // logged and still appended.
  void addEventFilterTimestamp(double timestamp, int32_t filterID);
  // A property's sequence step keeps only its latest time.
  void setUserPropertyTimestamp(double timestamp, int32_t filterID);
  // Ascending by filter ID, each with its times ascending as whole numbers.
  std::vector<std::shared_ptr<APMPBSequenceFilterResultTimestamp>> sequenceFilterResultTimestamps() const;
  // The same as plain numbers.
  std::vector<std::pair<int32_t, std::vector<int64_t>>> wholeTimestamps() const;
  // The same in wire form, appended to out: each entry a length-delimited
  // field with the key given, byte for byte what its message encodes to.
  // Written without messages or number lists: a batch's entries can come to
  // hundreds of megabytes.
  void appendWireEntries(uint8_t fieldKey, platform::Bytes* out) const;
  // Each filter's latest time as its wire entry ends (its last time in
  // order), ascending by filter ID; filters without a time are skipped.
  void forEachLatestTime(const std::function<void(int32_t, int64_t)>& visit) const;

 private:
  // A stretch of consecutive entries of times_ that all belong to one filter.
  struct Run {
    uint32_t first;
    uint32_t count;
  };
  struct Filter {
    int32_t id;
    // Appended out of order: only such lists need sorting.
    bool unsorted = false;
    // The latest run, kept in place: most events only lengthen it, and a
    // batch touches every filter of every audience for each event.
    Run latest{0, 0};
    std::vector<Run> earlier;  // the runs before it, in order

    bool empty() const { return latest.count == 0; }
    uint32_t last() const { return latest.first + latest.count - 1; }
    template <class Visit>
    void forEachRun(Visit&& visit) const {
      for (const Run& run : earlier) visit(run);
      if (!empty()) visit(latest);
    }
  };

  Filter& filter(int32_t filterID);
  const Filter* find(int32_t filterID) const;
  // The entry of times_ holding timestamp: the last one when it is the same,
  // else a new one.
  uint32_t entryFor(double timestamp);

  int32_t audienceID_;
  // Every time the audience's filters were given, once per moment: an event
  // gives its time to all the filters it makes true, so each filter's list is
  // runs over these rather than a copy of every time. A batch of N events
  // over F filters then costs F small updates per event instead of growing
  // F lists of up to N times each.
  std::vector<double> times_;
  std::vector<Filter> filters_;  // ascending by ID
  size_t next_ = 0;              // filters come in ascending order: where to look first
};
