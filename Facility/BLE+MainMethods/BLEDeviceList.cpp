#include "Facility/BLE+MainMethods/BLEDeviceList.h"

#include <algorithm>
#include <cstdint>

namespace {

// The reader's latest signal strength; one heard louder is nearer.
std::int64_t LatestSignal(const BLEDevice& device) {
  if (!device.rssiHistory.empty()) return device.rssiHistory.front();
  return device.rssi.value_or(INT64_MIN);
}

}  // namespace

BLEDevicePtr BLEDeviceList::find(const std::string& identifier) const {
  auto it = byIdentifier_.find(identifier);
  return it == byIdentifier_.end() ? nullptr : *it->second;
}

BLEDeviceList::Order::const_iterator BLEDeviceList::quietest() const {
  return std::min_element(order_.begin(), order_.end(), [](const BLEDevicePtr& a, const BLEDevicePtr& b) {
    return LatestSignal(*a) < LatestSignal(*b);
  });
}

bool BLEDeviceList::hasRoomFor(std::int64_t rssi) const {
  return order_.size() < kMaxReaders || rssi > LatestSignal(**quietest());
}

bool BLEDeviceList::add(const BLEDevicePtr& device) {
  if (!device || !device->peripheral) return false;
  const std::string& identifier = device->peripheral->identifier();
  if (byIdentifier_.contains(identifier) || !hasRoomFor(LatestSignal(*device))) return false;
  if (order_.size() >= kMaxReaders) {
    const auto out = quietest();
    byIdentifier_.erase((*out)->peripheral->identifier());
    order_.erase(out);
  }
  order_.push_back(device);
  byIdentifier_.emplace(identifier, std::prev(order_.end()));
  return true;
}

void BLEDeviceList::replace(const BLEDevicePtr& device) {
  if (!device || !device->peripheral) return;
  auto it = byIdentifier_.find(device->peripheral->identifier());
  if (it != byIdentifier_.end()) *it->second = device;
}

void BLEDeviceList::removeIf(const std::function<bool(const BLEDevice&)>& test) {
  for (auto it = order_.begin(); it != order_.end();) {
    if (test(**it)) {
      byIdentifier_.erase((*it)->peripheral->identifier());
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

void BLEDeviceList::clear() {
  byIdentifier_.clear();
  order_.clear();
}

std::vector<BLEDevicePtr> BLEDeviceList::all() const { return {order_.begin(), order_.end()}; }

std::vector<BLEDevicePtr> BLEDeviceList::nearestFirst() const {
  std::vector<BLEDevicePtr> ordered = all();
  sortNearestFirst(ordered);
  return ordered;
}
