// The readers the engine lists, each under its peripheral's identifier text,
// in the order they were first listed. A reader is found, replaced and added
// without walking the list, so an advertisement costs the same whether a few
// readers are around or thousands; and the list is bounded, keeping the
// nearest readers: whoever floods the air with identifiers cannot grow it,
// nor push out a door the person stands at with readers heard farther away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Facility/BLE+MainMethods/BLEDevice.h"

class BLEDeviceList {
 public:
  // A reader is admitted only at -65 dBm or louder, a few metres away: no
  // site has more doors and lifts than this within reach of one phone, and
  // a person picks from a carousel of this many at most.
  static constexpr std::size_t kMaxReaders = 64;

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  // The reader listed under the identifier text, none when it is not.
  BLEDevicePtr find(const std::string& identifier) const;
  // Whether a reader not listed yet, heard at that signal strength, would be
  // listed: there is room, or it is louder than the quietest one listed
  // (by its latest signal).
  bool hasRoomFor(std::int64_t rssi) const;
  // Lists a reader not listed yet (one with a peripheral), in the place of
  // the quietest one when the list is full and it has room (above).
  // Returns whether it is listed.
  bool add(const BLEDevicePtr& device);
  // Puts the reader in the place of the one listed under its identifier;
  // nothing when none is.
  void replace(const BLEDevicePtr& device);
  // Drops every reader the test holds for.
  void removeIf(const std::function<bool(const BLEDevice&)>& test);
  void clear();

  // In the order first listed.
  std::vector<BLEDevicePtr> all() const;
  // Nearest first (sortNearestFirst), ties in the order first listed.
  std::vector<BLEDevicePtr> nearestFirst() const;

 private:
  using Order = std::list<BLEDevicePtr>;
  // The quietest listed reader; walks the bounded list.
  Order::const_iterator quietest() const;

  Order order_;
  std::unordered_map<std::string, Order::iterator> byIdentifier_;
};
