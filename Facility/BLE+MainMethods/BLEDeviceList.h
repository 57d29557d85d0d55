// The readers the engine lists, each under its peripheral's identifier text,
// in the order they were first listed. A reader is found, replaced and added
// without walking the list, so an advertisement costs the same whether a few
// readers are around or thousands; and the list is bounded: whoever floods
// the air with identifiers cannot grow it. A full list gives up first the
// readers it no longer hears, which no connection could reach, then the
// quietest, so the door the person stands at is not pushed out by readers
// heard farther away. A reader given up keeps its punch marks while its
// punch guard holds: heard again, it is not punched again any sooner.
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

  // A phone connects only to a reader heard this recently: one not heard
  // for longer is given up first.
  static constexpr double kUnheardSeconds = 2.0;

  // guardSeconds: how long after a punch the reader's punch marks hold
  // (BLEDevice::punchGuardHolds).
  explicit BLEDeviceList(double guardSeconds) : guardSeconds_(guardSeconds) {}

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  // The reader listed under the identifier text, none when it is not.
  BLEDevicePtr find(const std::string& identifier) const;
  // The reader listed under the identifier, else the one given up under it
  // whose punch marks are kept; none otherwise. What ends or records a
  // punch marks either.
  BLEDevicePtr findMarked(const std::string& identifier) const;
  // Whether a reader not listed yet, heard now at that signal strength,
  // would be listed: there is room, a listed one was not heard within
  // kUnheardSeconds, or it is louder than the quietest one listed (by its
  // latest signal).
  bool hasRoomFor(std::int64_t rssi, double now) const;
  // Lists a reader not listed yet (one with a peripheral), in the place of
  // the one given up (above) when the list is full and it has room. It
  // takes the punch marks kept for its identifier. Returns whether it is
  // listed.
  bool add(const BLEDevicePtr& device, double now);
  // Puts the reader in the place of the one listed under its identifier;
  // nothing when none is.
  void replace(const BLEDevicePtr& device);
  // Drops every reader the test holds for (their punch marks kept while
  // their guard holds).
  void removeIf(const std::function<bool(const BLEDevice&)>& test, double now);
  // Forgets every reader, punch marks included.
  void clear();

  // In the order first listed.
  std::vector<BLEDevicePtr> all() const;
  // Nearest first (sortNearestFirst), ties in the order first listed.
  std::vector<BLEDevicePtr> nearestFirst() const;

 private:
  using Order = std::list<BLEDevicePtr>;
  // The reader a full list gives up for a new one: the one heard longest
  // ago when that was more than kUnheardSeconds ago, else the quietest.
  // Walks the bounded list.
  Order::const_iterator toGiveUp(double now) const;
  // Keeps the punch marks of a reader leaving the list while its guard
  // holds: of at most kMaxReaders readers, those whose guard ended going
  // first, then the one punched longest ago.
  void keepMarks(const BLEDevicePtr& device, double now);

  double guardSeconds_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byIdentifier_;
  // Readers given up with their punch marks, by identifier.
  std::unordered_map<std::string, BLEDevicePtr> marked_;
};
