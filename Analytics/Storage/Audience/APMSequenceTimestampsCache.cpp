/*
 * Records when one audience's filters came true and hands the times back as doubles, whole
 * numbers, protobuf entries or encoded bytes. The add and set calls look up the filter's entry,
 * put the time into the shared list times_ unless it is already the last element, and store only
 * index ranges over that list. Readers walk those ranges filter by filter in ascending ID order.
 * Because the ranges are plain indexes, times_ may only grow at its end: removing or moving an
 * element would change the lists of other filters.
 */
#include "Analytics/Storage/Audience/APMSequenceTimestampsCache.h"

#include <algorithm>
#include <cstring>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceTime.h"

namespace {

// A zero-based field index: the field number on the wire is one more, which appendWireEntries adds
// itself.
constexpr int32_t kTimestampsField = 1;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// With IDs 3, 7 and 9 asked for in turn, next_ hits each known entry directly. Going back to 3
// misses, takes the binary search and sets next_ to 1, ready for 7. The returned reference lasts
// only until the next insertion, which may move the elements.
APMSequenceTimestampsCache::Filter& APMSequenceTimestampsCache::filter(int32_t filterID) {
  if (next_ < filters_.size() && filters_[next_].id == filterID) return filters_[next_++];
  auto it = std::lower_bound(filters_.begin(), filters_.end(), filterID,
                             [](const Filter& item, int32_t id) { return item.id < id; });
  // Inserting at the lower bound keeps filters_ ascending and its IDs unique, which both binary
  // searches and the order of the output rely on.
  if (it == filters_.end() || it->id != filterID) it = filters_.insert(it, Filter{filterID, false, Run{0, 0}, {}});
  next_ = static_cast<size_t>(it - filters_.begin()) + 1;
  return *it;
}

const APMSequenceTimestampsCache::Filter* APMSequenceTimestampsCache::find(int32_t filterID) const {
  auto it = std::lower_bound(filters_.begin(), filters_.end(), filterID,
                             [](const Filter& item, int32_t id) { return item.id < id; });
  return it == filters_.end() || it->id != filterID ? nullptr : &*it;
}

uint32_t APMSequenceTimestampsCache::entryFor(double timestamp) {
  // Compared bit for bit: a NaN is still one moment, and -0.0 is not 0.0.
  if (times_.empty() || !SameBits(times_.back(), timestamp)) times_.push_back(timestamp);
  return static_cast<uint32_t>(times_.size() - 1);
}

std::optional<std::vector<double>> APMSequenceTimestampsCache::sequenceTimestampsForFilterID(int32_t filterID) const {
  const Filter* found = find(filterID);
  if (found == nullptr) return std::nullopt;
  std::vector<double> times;
  found->forEachRun([&](const Run& run) {
    times.insert(times.end(), times_.begin() + run.first, times_.begin() + run.first + run.count);
  });
  return times;
}

void APMSequenceTimestampsCache::addEventFilterTimestamp(double timestamp, int32_t filterID) {
  Filter& entry = filter(filterID);
  if (!entry.empty()) {
    const double last = times_[entry.last()];
    // This return also guarantees that the index found below lies past the filter's last one,
    // since the same entry of times_ would mean the same time.
    if (APMAudienceTime(last) == APMAudienceTime(timestamp)) return;
    if (timestamp < last) {
      APMMeasurementMonitor().logWithLevel(5, 42000, "Adding a sequence timestamp less than the last added timestamp");
    }
    // Once set, the mark stays even if later times ascend again; only setUserPropertyTimestamp
    // clears it.
    if (APMAudienceTime(timestamp) < APMAudienceTime(last)) entry.unsorted = true;
  }
  const uint32_t index = entryFor(timestamp);
  // A run {4, 2} ends at entry 5. Index 6 lengthens it to {4, 3}; index 8 means other filters took
  // the times between, so {4, 2} moves to the earlier runs and {8, 1} starts.
  if (!entry.empty() && entry.last() + 1 == index) {
    ++entry.latest.count;
    return;
  }
  if (!entry.empty()) entry.earlier.push_back(entry.latest);
  entry.latest = Run{index, 1};
}

void APMSequenceTimestampsCache::setUserPropertyTimestamp(double timestamp, int32_t filterID) {
  Filter& entry = filter(filterID);
  if (!entry.empty() && timestamp < times_[entry.last()]) {
    APMMeasurementMonitor().logWithLevel(5, 42001, "Setting a sequence timestamp less than the last set timestamp");
  }
  // The dropped runs leave their times in times_, where other filters may still refer to them. An
  // earlier time is logged but replaces the later one all the same.
  entry.earlier.clear();
  entry.latest = Run{entryFor(timestamp), 1};
  entry.unsorted = false;
}

std::vector<std::pair<int32_t, std::vector<int64_t>>> APMSequenceTimestampsCache::wholeTimestamps() const {
  std::vector<std::pair<int32_t, std::vector<int64_t>>> result;
  result.reserve(filters_.size());
  for (const Filter& entry : filters_) {
    size_t count = 0;
    entry.forEachRun([&](const Run& run) { count += run.count; });
    std::vector<int64_t> whole;
    whole.reserve(count);
    entry.forEachRun([&](const Run& run) {
      for (uint32_t i = run.first; i < run.first + run.count; ++i) whole.push_back(APMAudienceTime(times_[i]));
    });
    if (entry.unsorted) std::sort(whole.begin(), whole.end());
    result.emplace_back(entry.id, std::move(whole));
  }
  return result;
}

// Works in three passes: encode each time once, compute the length of each entry, then write.
// Lengths must come first because a length-delimited field states its size before its contents.
void APMSequenceTimestampsCache::appendWireEntries(uint8_t fieldKey, platform::Bytes* out) const {
  constexpr uint8_t kFilterIDKey = (kFilterIDField + 1) << 3;
  constexpr uint8_t kTimeKey = (kTimestampsField + 1) << 3;
  auto wire = [](int64_t value) { return static_cast<uint64_t>(value); };  // int32 and int64 sign-extended
  // Each moment's time field written once: an ordered list is runs of
  // moments, so its bytes are runs of these.
  platform::Bytes timeline(times_.size() * 11);
  // Holds the offset of each encoded time, plus one final end offset. Times 5, 300 and 7 take 2, 3
  // and 2 bytes, giving offsets 0, 2, 5, 7, so the run {1, 2} covers 7 - 2 = 5 bytes.
  std::vector<size_t> at(times_.size() + 1, 0);
  uint8_t* write = timeline.data();
  for (size_t i = 0; i < times_.size(); ++i) {
    at[i] = static_cast<size_t>(write - timeline.data());
    *write++ = kTimeKey;
    write = APMPBWriteVarint(write, wire(APMAudienceTime(times_[i])));
  }
  at[times_.size()] = static_cast<size_t>(write - timeline.data());
  // Lists appended out of order are sorted as numbers and written apart.
  std::vector<std::vector<int64_t>> sorted;
  std::vector<size_t> lengths;
  lengths.reserve(filters_.size());
  size_t total = 0;
  for (const Filter& entry : filters_) {
    // One key byte plus the ID as a varint; a negative ID is sign-extended and takes ten bytes.
    size_t length = 1 + APMPBVarintSize(wire(entry.id));
    if (entry.unsorted) {
      std::vector<int64_t> whole;
      entry.forEachRun([&](const Run& run) {
        for (uint32_t i = run.first; i < run.first + run.count; ++i) whole.push_back(APMAudienceTime(times_[i]));
      });
      std::sort(whole.begin(), whole.end());
      for (int64_t time : whole) length += 1 + APMPBVarintSize(wire(time));
      sorted.push_back(std::move(whole));
    } else {
      entry.forEachRun([&](const Run& run) { length += at[run.first + run.count] - at[run.first]; });
    }
    lengths.push_back(length);
    total += 1 + APMPBVarintSize(length) + length;
  }
  // Reserved, not sized: bytes appended to reserved room are written once,
  // not zeroed first.
  out->reserve(out->size() + total);
  auto append = [out](const uint8_t* from, const uint8_t* to) { out->insert(out->end(), from, to); };
  // Steps through the sorted lists in the same filter order that filled them, moving on only at an
  // unsorted entry.
  auto nextSorted = sorted.begin();
  for (size_t f = 0; f < filters_.size(); ++f) {
    const Filter& entry = filters_[f];
    // Room for two key bytes and two varints of at most ten bytes each.
    uint8_t head[1 + 10 + 1 + 10];
    uint8_t* end = head;
    *end++ = fieldKey;
    end = APMPBWriteVarint(end, lengths[f]);
    *end++ = kFilterIDKey;
    end = APMPBWriteVarint(end, wire(entry.id));
    append(head, end);
    if (entry.unsorted) {
      for (int64_t time : *nextSorted++) {
        uint8_t field[1 + 10];
        field[0] = kTimeKey;
        append(field, APMPBWriteVarint(field + 1, wire(time)));
      }
    } else {
      entry.forEachRun([&](const Run& run) {
        append(timeline.data() + at[run.first], timeline.data() + at[run.first + run.count]);
      });
    }
  }
}

void APMSequenceTimestampsCache::forEachLatestTime(const std::function<void(int32_t, int64_t)>& visit) const {
  for (const Filter& entry : filters_) {
    std::optional<int64_t> latest;
    if (entry.unsorted) {
      // Written sorted as numbers: the largest ends it.
      entry.forEachRun([&](const Run& run) {
        for (uint32_t i = run.first; i < run.first + run.count; ++i) {
          const int64_t time = APMAudienceTime(times_[i]);
          latest = latest ? std::max(*latest, time) : time;
        }
      });
    } else {
      // Each run overwrites the value of the run before it, so the last time added is what
      // remains.
      entry.forEachRun([&](const Run& run) {
        if (run.count != 0) latest = APMAudienceTime(times_[run.first + run.count - 1]);
      });
    }
    if (latest) visit(entry.id, *latest);
  }
}

std::vector<std::shared_ptr<APMPBSequenceFilterResultTimestamp>>
APMSequenceTimestampsCache::sequenceFilterResultTimestamps() const {
  std::vector<std::shared_ptr<APMPBSequenceFilterResultTimestamp>> result;
  for (const auto& [filterID, whole] : wholeTimestamps()) {
    auto entry = std::make_shared<APMPBSequenceFilterResultTimestamp>();
    APMPBSetInt32(entry.get(), kFilterIDField, filterID);
    std::vector<APMPBObject> numbers;
    numbers.reserve(whole.size());
    for (int64_t time : whole) numbers.emplace_back(APMPBNumber::numberWithLongLong(time));
    APMPBSetArray(entry.get(), kTimestampsField, &numbers);
    result.push_back(std::move(entry));
  }
  return result;
}
