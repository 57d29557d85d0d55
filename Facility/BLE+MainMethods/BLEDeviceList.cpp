/*
 * Keeps the bounded list of readers as a linked list for order plus a map from identifier to list
 * position, and both must change together. A reader enters through add(), which may first push out
 * the one chosen by toGiveUp(), and leaves there or through removeIf(). Both exits pass the reader
 * to keepMarks(), which holds it in marked_ while its guard lasts, and add() takes those marks
 * back if it is heard again. An identifier is therefore listed or in marked_, not both.
 */
#include "Facility/BLE+MainMethods/BLEDeviceList.h"

#include <algorithm>
#include <cstdint>

namespace {

// The reader's latest signal strength; one heard louder is nearer.
std::int64_t LatestSignal(const BLEDevice& device) {
  // The front of the history is taken as the newest reading. With no reading at all the result is
  // INT64_MIN, so such a reader counts as the quietest.
  if (!device.rssiHistory.empty()) return device.rssiHistory.front();
  return device.rssi.value_or(INT64_MIN);
}

// When the reader was last punched or asked to be, for choosing which
// marks go first.
double LastMarked(const BLEDevice& device) {
  return std::max(device.punchTimeStamp.value_or(0.0), device.lastPunchTime.value_or(0.0));
}

}  // namespace

BLEDevicePtr BLEDeviceList::find(const std::string& identifier) const {
  auto it = byIdentifier_.find(identifier);
  return it == byIdentifier_.end() ? nullptr : *it->second;
}

BLEDevicePtr BLEDeviceList::findMarked(const std::string& identifier) const {
  if (auto listed = find(identifier)) return listed;
  auto it = marked_.find(identifier);
  return it == marked_.end() ? nullptr : it->second;
}

// One pass finds both candidates, and the strict comparisons leave ties with the reader listed
// first. At now = 10, one last heard at 7.5 is 2.5 s old and goes, however loud it is; if all were
// heard within 2 s, the quietest goes. An empty list yields end(), so callers dereference the
// result only when the list is full.
BLEDeviceList::Order::const_iterator BLEDeviceList::toGiveUp(double now) const {
  auto quietest = order_.begin(), longestUnheard = order_.begin();
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if (LatestSignal(**it) < LatestSignal(**quietest)) quietest = it;
    if ((*it)->lastSeen < (*longestUnheard)->lastSeen) longestUnheard = it;
  }
  if (longestUnheard != order_.end() && now - (*longestUnheard)->lastSeen > kUnheardSeconds) return longestUnheard;
  return quietest;
}

bool BLEDeviceList::hasRoomFor(std::int64_t rssi, double now) const {
  if (order_.size() < kMaxReaders) return true;
  const BLEDevice& out = **toGiveUp(now);
  // Strictly louder: against a quietest reader at -60, a newcomer at -60 is refused and one at -59
  // is admitted, so equal signals do not keep displacing each other.
  return now - out.lastSeen > kUnheardSeconds || rssi > LatestSignal(out);
}

void BLEDeviceList::keepMarks(const BLEDevicePtr& device, double now) {
  if (!device->punchGuardHolds(now, guardSeconds_)) return;
  // Inserted before trimming, so the map can briefly hold 65 entries. It held at most 64 before,
  // so erasing one is enough when no guard has ended, and that one may be the reader just added.
  marked_[device->peripheral->identifier()] = device;
  if (marked_.size() <= kMaxReaders) return;
  std::erase_if(marked_, [&](const auto& entry) { return !entry.second->punchGuardHolds(now, guardSeconds_); });
  if (marked_.size() <= kMaxReaders) return;
  marked_.erase(std::min_element(marked_.begin(), marked_.end(), [](const auto& a, const auto& b) {
    return LastMarked(*a.second) < LastMarked(*b.second);
  }));
}

bool BLEDeviceList::add(const BLEDevicePtr& device, double now) {
  if (!device || !device->peripheral) return false;
  const std::string& identifier = device->peripheral->identifier();
  if (byIdentifier_.contains(identifier) || !hasRoomFor(LatestSignal(*device), now)) return false;
  if (order_.size() >= kMaxReaders) {
    const auto out = toGiveUp(now);
    // This copy keeps the reader alive after its list node is erased, since keepMarks() still
    // needs it.
    const BLEDevicePtr leaving = *out;
    byIdentifier_.erase(leaving->peripheral->identifier());
    order_.erase(out);
    keepMarks(leaving, now);
  }
  // The entry goes even when its guard has ended; only the marks of a guard still holding are
  // copied.
  if (auto kept = marked_.find(identifier); kept != marked_.end()) {
    if (kept->second->punchGuardHolds(now, guardSeconds_)) device->takePunchMarks(*kept->second);
    marked_.erase(kept);
  }
  order_.push_back(device);
  byIdentifier_.emplace(identifier, std::prev(order_.end()));
  return true;
}

// Only the pointer in the list node changes, so the position and the map's iterator stay valid.
// Punch marks are not carried over here.
void BLEDeviceList::replace(const BLEDevicePtr& device) {
  if (!device || !device->peripheral) return;
  auto it = byIdentifier_.find(device->peripheral->identifier());
  if (it != byIdentifier_.end()) *it->second = device;
}

void BLEDeviceList::removeIf(const std::function<bool(const BLEDevice&)>& test, double now) {
  for (auto it = order_.begin(); it != order_.end();) {
    if (test(**it)) {
      const BLEDevicePtr leaving = *it;
      byIdentifier_.erase(leaving->peripheral->identifier());
      // Erasing from a std::list leaves iterators to other nodes valid, which is why byIdentifier_
      // can store them.
      it = order_.erase(it);
      keepMarks(leaving, now);
    } else {
      ++it;
    }
  }
}

void BLEDeviceList::clear() {
  byIdentifier_.clear();
  order_.clear();
  marked_.clear();
}

std::vector<BLEDevicePtr> BLEDeviceList::all() const { return {order_.begin(), order_.end()}; }

std::vector<BLEDevicePtr> BLEDeviceList::nearestFirst() const {
  std::vector<BLEDevicePtr> ordered = all();
  sortNearestFirst(ordered);
  return ordered;
}
