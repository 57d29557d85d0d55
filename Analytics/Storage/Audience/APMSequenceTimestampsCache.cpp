#include "Analytics/Storage/Audience/APMSequenceTimestampsCache.h"

#include <algorithm>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceTime.h"

namespace {

constexpr int32_t kTimestampsField = 1;

}  // namespace

std::optional<std::vector<double>> APMSequenceTimestampsCache::sequenceTimestampsForFilterID(int32_t filterID) const {
  auto it = timestamps_.find(filterID);
  if (it == timestamps_.end()) return std::nullopt;
  return it->second;
}

void APMSequenceTimestampsCache::addEventFilterTimestamp(double timestamp, int32_t filterID) {
  auto& list = timestamps_[filterID];
  if (!list.empty()) {
    if (APMAudienceTime(list.back()) == APMAudienceTime(timestamp)) return;
    if (timestamp < list.back()) {
      APMMeasurementMonitor().logWithLevel(5, 42000, "Adding a sequence timestamp less than the last added timestamp");
    }
  }
  if (!list.empty() && APMAudienceTime(timestamp) < APMAudienceTime(list.back())) unsorted_.insert(filterID);
  // A batch appends to every filter's list in step: grown alike, all of them
  // would be copied on the same event. A first capacity that differs by
  // filter spreads the copies over the events.
  if (list.size() == list.capacity()) {
    list.reserve(list.empty() ? 4 + static_cast<uint32_t>(filterID) % 61 : list.capacity() * 2);
  }
  list.push_back(timestamp);
}

void APMSequenceTimestampsCache::setUserPropertyTimestamp(double timestamp, int32_t filterID) {
  auto& list = timestamps_[filterID];
  if (!list.empty() && timestamp < list.back()) {
    APMMeasurementMonitor().logWithLevel(5, 42001, "Setting a sequence timestamp less than the last set timestamp");
  }
  list.assign(1, timestamp);
  unsorted_.erase(filterID);
}

std::vector<std::pair<int32_t, std::vector<int64_t>>> APMSequenceTimestampsCache::wholeTimestamps() const {
  std::vector<std::pair<int32_t, std::vector<int64_t>>> result;
  result.reserve(timestamps_.size());
  for (const auto& [filterID, times] : timestamps_) {  // the map is ordered by filter ID
    std::vector<int64_t> whole;
    whole.reserve(times.size());
    for (double time : times) whole.push_back(APMAudienceTime(time));
    if (unsorted_.contains(filterID)) std::sort(whole.begin(), whole.end());
    result.emplace_back(filterID, std::move(whole));
  }
  return result;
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
