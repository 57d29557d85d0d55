/*
 * Plays the Bluetooth radio in memory: scripts say how a remote device answers, and advertise()
 * makes it heard. Requests check the radio or link state, and their answers reach the delegates
 * through Later(). A connection needs a recent advertisement; without one it waits in
 * pendingConnects_ until advertise() finds it, or until a cancel or a radio going off drops it.
 * Discovery, reads and writes need a connected peripheral and are otherwise ignored without an
 * answer. The maps of scripts, peripherals and counts share the identifier as key.
 */
#include "Platform/CoreBluetooth/CBRadio.h"

#include <algorithm>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace corebluetooth {
namespace {

// Delivers on the main loop in a later turn; the peripheral's delegate is
// read when the callback runs, as the platform does.
template <typename F>
void Later(F&& fn) {
  platform::RunLoop::main().async(std::forward<F>(fn));
}

// A reply queued while the link was up is dropped if the link or the radio
// went down before its turn: no answer outlives its connection.
bool Linked(const CBRadio& radio, const CBPeripheral& peripheral) {
  return radio.state() == CBManagerState::poweredOn && peripheral.state() == CBPeripheralState::connected;
}

bool Matches(const UUIDList& filter, const std::string& uuid) {
  // No filter and an empty one both let everything through; the null test comes first because the
  // second test dereferences.
  if (!filter || filter->empty()) return true;
  return std::any_of(filter->begin(), filter->end(), [&](const std::string& f) { return UUIDEquals(f, uuid); });
}

}  // namespace

CBRadio& CBRadio::shared() {
  // Never deleted, so the this held by queued callbacks stays valid until the process ends.
  static CBRadio* radio = new CBRadio();
  return *radio;
}

void CBRadio::reset() {
  // Set directly and not through setState(): managers stay attached, keep the state they had and
  // get no callback.
  state_ = CBManagerState::poweredOn;
  scripts_.clear();
  peripherals_.clear();
  writes_.clear();
  connects_.clear();
  cancels_.clear();
  heardAt_.clear();
  pendingConnects_.clear();
}

void CBRadio::setState(CBManagerState state) {
  state_ = state;
  if (state != CBManagerState::poweredOn) {
    // What it heard, asked or held counts for nothing once it is off: no
    // link, pending or open, outlives it (the managers learn of it from
    // the state change, as on a phone).
    heardAt_.clear();
    pendingConnects_.clear();
    for (auto& [identifier, peripheral] : peripherals_) {
      if (peripheral->state() == CBPeripheralState::disconnected) continue;
      peripheral->setState(CBPeripheralState::disconnected);
      peripheral->mutableServices().reset();
    }
  }
  for (auto& weak : centrals_) {
    // A manager's own state changes in this later turn, right before its delegate hears of it, so
    // for a while it can lag behind state_.
    Later([weak, state] {
      auto central = weak.lock();
      if (!central) return;
      central->setState(state);
      if (auto d = central->delegate()) d->centralManagerDidUpdateState(*central);
    });
  }
  for (auto& weak : peripheralManagers_) {
    Later([weak, state] {
      auto manager = weak.lock();
      if (!manager) return;
      manager->setState(state);
      if (auto d = manager->delegate()) d->peripheralManagerDidUpdateState(*manager);
    });
  }
}

CBPeripheralPtr CBRadio::addRemote(CBRemoteScript script) {
  auto peripheral = std::make_shared<CBPeripheral>(script.identifier, script.name);
  peripherals_[script.identifier] = peripheral;
  // std::move is just a cast, so script.identifier is still readable as the key; the contents move
  // in the assignment itself. A second script for an identifier replaces the first, and its
  // peripheral too.
  scripts_[script.identifier] = std::move(script);
  return peripheral;
}

CBRemoteScript* CBRadio::script(const std::string& identifier) {
  auto it = scripts_.find(identifier);
  return it == scripts_.end() ? nullptr : &it->second;
}

CBPeripheralPtr CBRadio::peripheral(const std::string& identifier) const {
  auto it = peripherals_.find(identifier);
  return it == peripherals_.end() ? nullptr : it->second;
}

void CBRadio::advertise(const std::string& identifier, const AdvertisementData& data, int rssi) {
  advertise(identifier, std::make_shared<const AdvertisementData>(data), rssi);
}

void CBRadio::advertise(const std::string& identifier, const AdvertisementDataPtr& data, int rssi) {
  // A radio that is not on hears nothing.
  if (!data || state_ != CBManagerState::poweredOn) return;
  auto peripheral = this->peripheral(identifier);
  if (!peripheral) {
    // A device nobody scripted gets a default script, so there is a peripheral to report.
    CBRemoteScript fresh;
    fresh.identifier = identifier;
    peripheral = addRemote(std::move(fresh));
  }
  scripts_[identifier].rssi = rssi;
  heardAt_[identifier] = platform::Clock::currentShared()->uptime();
  if (auto pending = pendingConnects_.find(identifier); pending != pendingConnects_.end()) {
    auto central = pending->second;
    pendingConnects_.erase(pending);
    // disconnect() leaves the pending entry behind, so the attempt may be over by now; without
    // this test the advertisement would answer a connection already given up.
    if (peripheral->state() == CBPeripheralState::connecting) answerConnect(central, peripheral);
  }
  // Centrals that are gone are dropped here, since attaching a central does not prune the list.
  centrals_.erase(std::remove_if(centrals_.begin(), centrals_.end(), [](auto& w) { return w.expired(); }),
                  centrals_.end());
  for (auto& weak : centrals_) {
    auto central = weak.lock();
    if (!central || central->state() != CBManagerState::poweredOn) continue;
    // hears() may record the identifier as reported, so it comes after the power test: a central
    // not yet told the radio is on would otherwise lose its one report.
    if (!central->hears(*data, identifier)) continue;
    Later([weak, peripheral, data, rssi] {
      auto c = weak.lock();
      if (!c || !c->isScanning()) return;
      if (auto d = c->delegate()) d->centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(*c, peripheral, data, rssi);
    });
  }
}

bool CBRadio::inRange(const std::string& identifier) const {
  auto it = heardAt_.find(identifier);
  // Inclusive: a device heard exactly kInRangeSeconds ago is still in range, one never heard is
  // not.
  return it != heardAt_.end() && platform::Clock::currentShared()->uptime() - it->second <= kInRangeSeconds;
}

void CBRadio::disconnect(const std::string& identifier, const CBErrorOpt& error) {
  auto peripheral = this->peripheral(identifier);
  if (!peripheral || peripheral->state() == CBPeripheralState::disconnected) return;
  peripheral->setState(CBPeripheralState::disconnected);
  peripheral->mutableServices().reset();
  // Taken now, so a connect by another central before the callback runs does not redirect it.
  std::weak_ptr<CBCentralManager> owner = peripheral->owner();
  Later([owner, peripheral, error] {
    auto c = owner.lock();
    if (!c) return;
    if (auto d = c->delegate()) d->centralManagerDidDisconnectPeripheralError(*c, peripheral, error);
  });
}

void CBRadio::deliverDescriptorWrite(const std::string& identifier, const std::string& descriptor,
                                     const CBErrorOpt& error) {
  auto peripheral = this->peripheral(identifier);
  if (!peripheral) return;
  Later([peripheral, descriptor, error] {
    if (auto d = peripheral->delegate()) d->peripheralDidWriteValueForDescriptorError(peripheral, descriptor, error);
  });
}

// Counts requests, not links: a connect refused because the radio is off is included.
int CBRadio::connectCount(const std::string& identifier) const {
  auto it = connects_.find(identifier);
  return it == connects_.end() ? 0 : it->second;
}

int CBRadio::cancelCount(const std::string& identifier) const {
  auto it = cancels_.find(identifier);
  return it == cancels_.end() ? 0 : it->second;
}

int CBRadio::totalCancels() const {
  int total = 0;
  for (auto& [id, n] : cancels_) total += n;
  return total;
}

void CBRadio::attach(const std::shared_ptr<CBCentralManager>& central) {
  centrals_.push_back(central);
  std::weak_ptr<CBCentralManager> weak = central;
  // The state as it is now; a later change arrives as its own callback.
  CBManagerState state = state_;
  Later([weak, state] {
    auto c = weak.lock();
    if (!c) return;
    c->setState(state);
    // A manager starts as unknown, so that state is no change and the delegate is not called.
    if (state == CBManagerState::unknown) return;
    if (auto d = c->delegate()) d->centralManagerDidUpdateState(*c);
  });
}

void CBRadio::attach(const std::shared_ptr<CBPeripheralManager>& manager) {
  // Pruned here because advertise(), which clears out dead centrals, does not touch this list.
  peripheralManagers_.erase(std::remove_if(peripheralManagers_.begin(), peripheralManagers_.end(),
                                           [](auto& w) { return w.expired(); }),
                            peripheralManagers_.end());
  peripheralManagers_.push_back(manager);
  std::weak_ptr<CBPeripheralManager> weak = manager;
  CBManagerState state = state_;
  Later([weak, state] {
    auto m = weak.lock();
    if (!m) return;
    m->setState(state);
    if (state == CBManagerState::unknown) return;
    if (auto d = m->delegate()) d->peripheralManagerDidUpdateState(*m);
  });
}

CBErrorOpt CBRadio::errorFor(const CBRemoteScript& script) {
  return CBError{.code = 0, .domain = "CBErrorDomain", .localizedDescription = script.errorText};
}

void CBRadio::requestConnect(CBCentralManager& central, const CBPeripheralPtr& peripheral) {
  if (!peripheral) return;
  connects_[peripheral->identifier()]++;
  // Nor does it connect anything, now or later; nor does a manager not yet
  // told that it is on, as on a phone.
  if (state_ != CBManagerState::poweredOn || central.state() != CBManagerState::poweredOn) return;
  peripheral->setOwner(central.weak_from_this());
  if (!inRange(peripheral->identifier())) {
    // Nothing answers yet; the request waits for the device to be heard.
    peripheral->setState(CBPeripheralState::connecting);
    // One entry per identifier: a later request from another central takes the place of this one.
    pendingConnects_[peripheral->identifier()] = central.weak_from_this();
    return;
  }
  answerConnect(central.weak_from_this(), peripheral);
}

// Reached from requestConnect() when the device is in range, and from advertise() when a waiting
// request meets its device. The script picks the outcome: silence leaves the peripheral connecting
// with no callback, the other modes queue one.
void CBRadio::answerConnect(std::weak_ptr<CBCentralManager> weak, const CBPeripheralPtr& peripheral) {
  auto* s = script(peripheral->identifier());
  auto mode = s ? s->connect : CBRemoteScript::Connect::silence;
  if (mode == CBRemoteScript::Connect::silence) {
    peripheral->setState(CBPeripheralState::connecting);
    return;
  }
  if (mode == CBRemoteScript::Connect::succeed) {
    peripheral->setState(CBPeripheralState::connecting);
    Later([weak, peripheral] {
      auto c = weak.lock();
      // A cancel in the meantime has made it disconnected, so the queued success lapses. Two
      // connects in one turn queue two answers: the first moves it to connected and the second
      // stops here.
      if (!c || peripheral->state() != CBPeripheralState::connecting) return;
      peripheral->setState(CBPeripheralState::connected);
      if (auto d = c->delegate()) d->centralManagerDidConnectPeripheral(*c, peripheral);
    });
    return;
  }
  // Stays empty for a failure mode other than failWithError. s is not null from here on, as a
  // missing script counts as silence.
  CBErrorOpt error;
  if (mode == CBRemoteScript::Connect::failWithError)
    error = CBError{.code = 14, .domain = "CBErrorDomain", .localizedDescription = s->connectErrorText};
  peripheral->setState(CBPeripheralState::disconnected);
  Later([weak, peripheral, error] {
    auto c = weak.lock();
    if (!c) return;
    if (auto d = c->delegate()) d->centralManagerDidFailToConnectPeripheralError(*c, peripheral, error);
  });
}

void CBRadio::requestCancel(CBCentralManager& central, const CBPeripheralPtr& peripheral) {
  if (!peripheral) return;
  cancels_[peripheral->identifier()]++;
  // Done before the state test, so a waiting request is forgotten even if disconnect() has already
  // made the peripheral disconnected.
  pendingConnects_.erase(peripheral->identifier());
  if (peripheral->state() == CBPeripheralState::disconnected) return;
  peripheral->setState(CBPeripheralState::disconnected);
  peripheral->mutableServices().reset();
  std::weak_ptr<CBCentralManager> weak = central.weak_from_this();
  // An attempt that never connected is answered the same way; no error is passed, since the
  // central asked for it.
  Later([weak, peripheral] {
    auto c = weak.lock();
    if (!c) return;
    if (auto d = c->delegate()) d->centralManagerDidDisconnectPeripheralError(*c, peripheral, std::nullopt);
  });
}

void CBRadio::requestServices(const CBPeripheralPtr& peripheral, const UUIDList& filter) {
  auto* s = script(peripheral->identifier());
  if (!s || peripheral->state() != CBPeripheralState::connected) return;
  if (s->serviceDiscovery == CBRemoteScript::Answer::silence) return;
  CBErrorOpt error;
  if (s->serviceDiscovery == CBRemoteScript::Answer::fail) {
    error = errorFor(*s);
  } else {
    // A discovery makes new CBService objects, so pointers from an earlier one are no longer in
    // services().
    std::vector<CBServicePtr> found;
    for (auto& [uuid, chars] : s->services) {
      if (Matches(filter, uuid)) found.push_back(std::make_shared<CBService>(uuid, peripheral));
    }
    peripheral->mutableServices() = std::move(found);
  }
  Later([this, peripheral, error] {
    if (!Linked(*this, *peripheral)) return;
    if (auto d = peripheral->delegate()) d->peripheralDidDiscoverServices(peripheral, error);
  });
}

void CBRadio::requestCharacteristics(const CBPeripheralPtr& peripheral, const UUIDList& filter,
                                     const CBServicePtr& service) {
  auto* s = script(peripheral->identifier());
  if (!s || !service || peripheral->state() != CBPeripheralState::connected) return;
  if (s->characteristicDiscovery == CBRemoteScript::Answer::silence) return;
  CBErrorOpt error;
  if (s->characteristicDiscovery == CBRemoteScript::Answer::fail) {
    error = errorFor(*s);
  } else {
    // A device may offer the same service UUID more than once: the n-th
    // discovered service of a UUID answers with the n-th scripted one.
    std::size_t nth = 0;
    // Counts the services of the same UUID ahead of this one. One from an earlier discovery is not
    // in the list, so nth ends as the full count, the loop below skips each match and the answer
    // is an empty list.
    if (auto& known = peripheral->services()) {
      for (auto& other : *known) {
        if (other == service) break;
        if (UUIDEquals(other->uuid(), service->uuid())) ++nth;
      }
    }
    std::vector<CBCharacteristicPtr> found;
    for (auto& [uuid, chars] : s->services) {
      if (!UUIDEquals(uuid, service->uuid())) continue;
      // For the second of two equal UUIDs nth is 1: the first entry is skipped and nth falls to 0,
      // then the second is taken. There nth wraps below zero, but the break ends the loop in the
      // same pass.
      if (nth-- > 0) continue;
      for (auto& c : chars) {
        if (Matches(filter, c)) found.push_back(std::make_shared<CBCharacteristic>(c, service));
      }
      break;
    }
    service->mutableCharacteristics() = std::move(found);
  }
  Later([this, peripheral, service, error] {
    if (!Linked(*this, *peripheral)) return;
    if (auto d = peripheral->delegate()) d->peripheralDidDiscoverCharacteristicsForServiceError(peripheral, service, error);
  });
}

void CBRadio::requestWrite(const CBPeripheralPtr& peripheral, const CBCharacteristicPtr& characteristic,
                           const platform::Bytes& value, bool withResponse) {
  auto* s = script(peripheral->identifier());
  if (!s || !characteristic || peripheral->state() != CBPeripheralState::connected) return;
  writes_.push_back({peripheral->identifier(), characteristic->uuid(), value, withResponse});
  CBErrorOpt error;
  // Runs inside the call, not in a later turn. Its error wins over the script's own, which fills
  // in when the hook gave none.
  if (s->onWrite) error = s->onWrite(characteristic->uuid(), value);
  if (s->write == CBRemoteScript::Answer::fail && !error) error = errorFor(*s);
  // The record and the hook come first: a write without response still has its effect and just
  // gets no callback.
  if (!withResponse || s->write == CBRemoteScript::Answer::silence) return;
  Later([this, peripheral, characteristic, error] {
    if (!Linked(*this, *peripheral)) return;
    if (auto d = peripheral->delegate()) d->peripheralDidWriteValueForCharacteristicError(peripheral, characteristic, error);
  });
}

void CBRadio::requestRead(const CBPeripheralPtr& peripheral, const CBCharacteristicPtr& characteristic) {
  auto* s = script(peripheral->identifier());
  if (!s || !characteristic || peripheral->state() != CBPeripheralState::connected) return;
  // Set now, and the callback carries no copy: a second read before that turn shows its value in
  // both callbacks.
  characteristic->setValue(s->readValue);
  Later([this, peripheral, characteristic] {
    if (!Linked(*this, *peripheral)) return;
    if (auto d = peripheral->delegate())
      d->peripheralDidUpdateValueForCharacteristicError(peripheral, characteristic, std::nullopt);
  });
}

void CBRadio::requestRSSI(const CBPeripheralPtr& peripheral) {
  auto* s = script(peripheral->identifier());
  if (!s || peripheral->state() != CBPeripheralState::connected) return;
  // Copied now: an advertisement that arrives before the callback does not change the answer.
  int rssi = s->rssi;
  Later([this, peripheral, rssi] {
    if (!Linked(*this, *peripheral)) return;
    if (auto d = peripheral->delegate()) d->peripheralDidReadRSSIError(peripheral, rssi, std::nullopt);
  });
}

}  // namespace corebluetooth
