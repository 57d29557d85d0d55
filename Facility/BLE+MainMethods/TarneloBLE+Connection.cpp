// Connection and punch write: connect -> services -> characteristics ->
// write -> success, vibration, disconnect. Each callback acts on the
// peripheral that sent it and on that peripheral's punch context.
#include <cstdlib>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Platform/CoreBluetooth/CBTypes.h"
#include "Platform/CoreBluetooth/Haptics.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"

using corebluetooth::CBCharacteristicPtr;
using corebluetooth::CBErrorOpt;
using corebluetooth::CBPeripheralPtr;
using corebluetooth::CBPeripheralState;
using corebluetooth::UUIDEquals;

namespace {

std::string Describe(const CBErrorOpt& error) { return error ? error->localizedDescription : std::string(); }

// With no system error to quote, the failure is told as the reader not responding.
BleSdkErrorPtr PunchFailure(const CBErrorOpt& error) {
  return error ? BleSdkError::systemError(error->localizedDescription)
               : BleSdkError::fixed(BleErrorCode::deviceNoResponse);
}

}  // namespace

// Null means no attempt is in flight. The pointer aims into punches_ and dangles once endPunch
// erases the entry, so callers copy what they still need first.
TarneloBLE::PunchContext* TarneloBLE::punchContext(const std::string& identifier) {
  auto it = punches_.find(identifier);
  return it == punches_.end() ? nullptr : &it->second;
}

// Ends an attempt without reporting anything. An unknown identifier is ignored, so calling it
// twice does no harm.
void TarneloBLE::endPunch(const std::string& identifier, bool cancelConnection) {
  auto it = punches_.find(identifier);
  if (it == punches_.end()) return;
  if (it->second.watchdog) it->second.watchdog->cancel();
  // A connection left pending would complete, with no attempt behind it,
  // whenever the reader is heard again.
  const auto peripheral = std::move(it->second.peripheral);
  // Erased before the cancel, so the disconnect callback that follows finds no attempt and reports
  // no failure. The peripheral was moved out first because the erase destroys its context.
  punches_.erase(it);
  if (cancelConnection && centralManager && peripheral && peripheral->state() != CBPeripheralState::disconnected)
    centralManager->cancelPeripheralConnection(peripheral);
}

// Nothing is reported from here. With the flag true, only attempts begun while the radio was not
// on are ended; the others go on.
void TarneloBLE::endAllPunches(bool onlyAskedWhileNotOn) {
  // Identifiers are copied first, because endPunch erases from punches_ and would invalidate the
  // iterator of a loop running over it.
  std::vector<std::string> identifiers;
  for (const auto& [identifier, context] : punches_) {
    if (!onlyAskedWhileNotOn || context.radioNotOn) identifiers.push_back(identifier);
  }
  for (const auto& identifier : identifiers) {
    endPunch(identifier);
    clearReader(identifier);
  }
}

// Lets tap-and-go consider the reader again. lastPunchTime is left alone, so the guard interval
// measured from it still holds off a new try.
void TarneloBLE::clearReader(const std::string& identifier) {
  // A reader given up meanwhile keeps its marks for when it is heard again.
  if (auto device = scannedDevices.findMarked(identifier)) {
    device->wasPunched = false;
    replaceScannedDevice(device);
  }
}

void TarneloBLE::failPunch(const CBPeripheralPtr& peripheral, const CBErrorOpt& error) {
  const std::string identifier = peripheral->identifier();
  // The context is read before endPunch destroys it; the report at the end needs both flags.
  const auto* context = punchContext(identifier);
  const bool inFlight = context != nullptr;
  const bool tapAndGo = context && context->tapAndGo;
  endPunch(identifier);
  clearReader(identifier);
  // endPunch cancels only for an attempt it knows; this also drops a link that no attempt owns.
  if (centralManager && peripheral->state() != CBPeripheralState::disconnected)
    centralManager->cancelPeripheralConnection(peripheral);
  // Since the attempt is erased above, a second failure for the same one stops here and is not
  // reported again.
  if (!inFlight) return;
  reportReaderFailure(identifier, PunchFailure(error), tapAndGo);
}

// Bounds the whole attempt, from connect to the answer to the write. If the attempt ended first,
// there is no context and nothing is told.
void TarneloBLE::punchWatchdogFired(const std::string& identifier) {
  const auto* context = punchContext(identifier);
  if (!context) return;
  const bool tapAndGo = context->tapAndGo;
  platform::LogWarning("Punch timed out for " + identifier);
  endPunch(identifier);
  clearReader(identifier);
  reportReaderFailure(identifier, BleSdkError::fixed(BleErrorCode::deviceNoResponse), tapAndGo);
}

void TarneloBLE::centralManagerDidConnectPeripheral(corebluetooth::CBCentralManager&,
                                                    const CBPeripheralPtr& peripheral) {
  peripheral->setDelegate(weak_from_this());
  // The answer arrives in peripheralDidReadRSSIError, which restarts the punch guard from the time
  // of the connection.
  if (peripheral->state() == CBPeripheralState::connected) peripheral->readRSSI();
  auto* context = punchContext(peripheral->identifier());
  bool dorva = context && context->dorvaFamily;
  // Services already known to the peripheral are handled as if just discovered, which saves a
  // discovery round. Otherwise only the service of the reader's family is asked for.
  if (peripheral->services() && !peripheral->services()->empty()) {
    peripheralDidDiscoverServices(peripheral, std::nullopt);
  } else {
    peripheral->discoverServices(std::vector<std::string>{dorva ? kDorvaService : kOtherService});
  }
}

void TarneloBLE::peripheralDidDiscoverServices(const CBPeripheralPtr& peripheral, const CBErrorOpt& error) {
  if (error) {
    platform::LogWarning("\ndidDiscoverServices: " + Describe(error) + "\n");
    failPunch(peripheral, error);
    return;
  }
  if (!peripheral->services()) return;
  // A reader without a single service can never take the frame, so the attempt fails now instead
  // of waiting for the watchdog.
  if (peripheral->services()->empty()) {
    failPunch(peripheral, std::nullopt);
    return;
  }
  auto* context = punchContext(peripheral->identifier());
  bool dorva = context && context->dorvaFamily;
  if (context) {
    // Set before the requests below go out, since each answer counts it down. The found flag and
    // the first error are reset with it, so an earlier discovery cannot decide this one.
    context->servicesPending = peripheral->services()->size();
    context->writeCharacteristicFound = false;
    context->discoveryError.reset();
  }
  for (auto& service : *peripheral->services()) {
    if (dorva) {
      peripheral->discoverCharacteristics(std::vector<std::string>{kDorvaWrite, kDorvaSecond}, service);
    } else {
      peripheral->discoverCharacteristics(std::vector<std::string>{kOtherSecond, kOtherWrite}, service);
    }
  }
}

// Called once per service. Writes the frame as soon as the write characteristic turns up, and
// fails the attempt only when the last service has answered without one.
void TarneloBLE::peripheralDidDiscoverCharacteristicsForServiceError(const CBPeripheralPtr& peripheral,
                                                                     const corebluetooth::CBServicePtr& service,
                                                                     const CBErrorOpt& error) {
  const std::string identifier = peripheral->identifier();
  if (error) {
    platform::LogWarning("\ndidDiscoverCharacteristicsFor: " + Describe(error) + "\n");
    clearReader(identifier);
  }
  auto* context = punchContext(identifier);
  bool foundWrite = false;
  if (service && service->characteristics()) {
    bool dorva = context && context->dorvaFamily;
    const char* writeUuid = dorva ? kDorvaWrite : kOtherWrite;
    const char* secondUuid = dorva ? kDorvaSecond : kOtherSecond;
    // The loop runs over a copy, so a change to the service's own list during the calls below
    // cannot disturb it.
    auto characteristics = *service->characteristics();
    for (auto& characteristic : characteristics) {
      if (UUIDEquals(characteristic->uuid(), writeUuid)) {
        foundWrite = true;
        // Notifications are requested before the write, so that a value the reader sends in reply
        // can be delivered.
        peripheral->setNotifyValue(true, characteristic);
        writePunch(peripheral, characteristic);
      } else if (UUIDEquals(characteristic->uuid(), secondUuid)) {
        peripheral->setNotifyValue(true, characteristic);
        peripheral->readValue(characteristic);
      }
    }
  } else {
    clearReader(identifier);
  }
  // Without an attempt there are no services to count. failPunch then only drops the link and
  // reports nothing.
  if (!context) {
    if (!foundWrite) failPunch(peripheral, error);
    return;
  }
  // One service without the write characteristic proves nothing while
  // another may still carry it: decide once every service has answered.
  context->writeCharacteristicFound = context->writeCharacteristicFound || foundWrite;
  // The first error is the one reported at the end; later ones are only logged.
  if (error && !context->discoveryError) context->discoveryError = error;
  // The check keeps the count from passing below zero if more answers come than were counted.
  if (context->servicesPending > 0) --context->servicesPending;
  // With two services, the first lacking the characteristic, the count goes from 2 to 1 and this
  // returns. If the second lacks it too, the count is 0 and the attempt fails; if it has it, the
  // write's answer decides.
  if (context->servicesPending > 0 || context->writeCharacteristicFound) return;
  const CBErrorOpt firstError = context->discoveryError;  // failPunch drops the context
  failPunch(peripheral, firstError);
}

// Does nothing unless a punch was requested and its context is still there, so a connection whose
// attempt has ended writes no frame.
void TarneloBLE::writePunch(const CBPeripheralPtr& peripheral, const CBCharacteristicPtr& characteristic) {
  if (!punchRequested) return;
  auto* context = punchContext(peripheral->identifier());
  // Several services may carry the write characteristic; one frame per punch.
  if (!context || context->frameWritten) return;
  // Marked before the write goes out. From here on startPunch no longer swaps the frame text when
  // a tap takes the attempt over.
  context->frameWritten = true;
  platform::Bytes bytes(context->frameText.begin(), context->frameText.end());
  platform::LogDebug("before writeValue");
  // Writing with response makes the peripheral report the outcome to
  // peripheralDidWriteValueForCharacteristicError, where the attempt ends; without it the attempt
  // would have no success to tell.
  peripheral->writeValue(bytes, characteristic, corebluetooth::CBCharacteristicWriteType::withResponse);
  peripheral->setDelegate(weak_from_this());
}

void TarneloBLE::peripheralDidWriteValueForCharacteristicError(const CBPeripheralPtr& peripheral,
                                                               const CBCharacteristicPtr&, const CBErrorOpt& error) {
  const std::string identifier = peripheral->identifier();
  if (error) {
    failPunch(peripheral, error);
    return;
  }
  // Read before endPunch, which erases the context.
  bool inFlight = punchContext(identifier) != nullptr;
  // The link is ended below, after the vibration, and only while it is up.
  endPunch(identifier, false);
  clearReader(identifier);
  // An answer that comes after the watchdog fired finds no attempt, so a punch already told as
  // failed is not told as sent as well.
  if (!inFlight) return;
  if (auto d = bleManagerDelegate()) d->onCommandSendSuccessWithSuccessMsg(BLESuccessMessage::commandSent);
  if (peripheral->state() == CBPeripheralState::connected) {
    corebluetooth::Haptics::shared().playSystemSound(corebluetooth::kSystemSoundID_Vibrate);
    disconnectAfterWrite(peripheral);
  }
}

void TarneloBLE::disconnectAfterWrite(const CBPeripheralPtr& peripheral) {
  clearReader(peripheral->identifier());
  if (centralManager) centralManager->cancelPeripheralConnection(peripheral);
}

void TarneloBLE::peripheralDidWriteValueForDescriptorError(const CBPeripheralPtr& peripheral, const std::string&,
                                                           const CBErrorOpt& error) {
  if (error) platform::LogWarning("didWriteValueFor descriptor : " + Describe(error));
  clearReader(peripheral->identifier());
  if (peripheral->state() == CBPeripheralState::connected) disconnectAfterWrite(peripheral);
}

// Neither the value nor the error is used: the arrival alone frees the reader's mark.
void TarneloBLE::peripheralDidUpdateValueForCharacteristicError(const CBPeripheralPtr& peripheral,
                                                                const CBCharacteristicPtr&, const CBErrorOpt&) {
  clearReader(peripheral->identifier());
}

void TarneloBLE::peripheralDidReadRSSIError(const CBPeripheralPtr& peripheral, int rssi, const CBErrorOpt&) {
  auto device = scannedDevices.findMarked(peripheral->identifier());
  if (!device) return;
  // Kept as a magnitude: a reading of -58 is stored as 58.
  device->lastPunchRSSI = std::llabs(static_cast<long long>(rssi));
  device->lastPunchTime = platform::Clock::nowSeconds();
}

void TarneloBLE::centralManagerDidFailToConnectPeripheralError(corebluetooth::CBCentralManager&,
                                                               const CBPeripheralPtr& peripheral,
                                                               const CBErrorOpt& error) {
  if (error) platform::LogWarning("didFailToConnect: " + Describe(error));
  const std::string identifier = peripheral->identifier();
  const auto* context = punchContext(identifier);
  const bool inFlight = context != nullptr;
  // A failure of no attempt in flight belongs to one already ended and
  // told: it is told again only as tap-and-go's are, under the limit.
  const bool limited = !context || context->tapAndGo;
  endPunch(identifier);
  // An attempt that fails without an error is still told, as no response; with neither attempt nor
  // error there is nothing to tell.
  if (inFlight || error) reportReaderFailure(identifier, PunchFailure(error), limited);
  clearReader(identifier);
  startScan();
}

void TarneloBLE::centralManagerDidDisconnectPeripheralError(corebluetooth::CBCentralManager&,
                                                            const CBPeripheralPtr& peripheral,
                                                            const CBErrorOpt& error) {
  if (error) platform::LogWarning("didDisconnectPeripheral: " + Describe(error));
  // Still in flight means the link dropped before the frame was written.
  if (punchContext(peripheral->identifier())) {
    failPunch(peripheral, error);
    return;
  }
  // The usual close after a written frame ends here: the write callback has already ended the
  // attempt, so only the mark is left to clear.
  clearReader(peripheral->identifier());
}
