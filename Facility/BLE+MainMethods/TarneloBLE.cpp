/*
 * Scans for readers, keeps the list of those heard, and turns a tap or a tap-and-go try into a
 * connection attempt. startScan must come first: it creates the central manager and the timer that
 * drops stale readers, and startPunch refuses to work without that manager or with an empty list.
 * startPunch builds the encrypted frame, stores it in punches_ under the reader's identifier and
 * connects; the connection callbacks find it there, write it and report the outcome to the
 * delegate. stopScan and endSessionAttempts both end attempts silently and forget readers, but
 * only stopScan gives up the manager.
 */
#include "Facility/BLE+MainMethods/TarneloBLE.h"

#include <algorithm>
#include <cctype>

#include "Facility/BLE+MainMethods/BLEEncryption.h"
#include "Facility/BLE+MainMethods/BLETapAndGodDefaultValue.h"
#include "Facility/BLE+MainMethods/DeviceConstant.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/BLE+MainMethods/isNumeric.h"
#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/Utf8.h"

using corebluetooth::CBManagerState;

// The holder is allocated and not deleted, so the engine is not destroyed during static
// destruction at exit, when things it uses may be gone.
TarneloBLE& TarneloBLE::shared() {
  static std::shared_ptr<TarneloBLE>* engine = new std::shared_ptr<TarneloBLE>(create());
  return **engine;
}

// The listener is registered here and not in the constructor, where no shared_ptr owns the object
// yet and no weak reference could be taken. Capturing it weakly keeps the listener from holding
// the engine alive.
std::shared_ptr<TarneloBLE> TarneloBLE::create() {
  auto engine = std::make_shared<TarneloBLE>(PrivateTag{});
  std::weak_ptr<TarneloBLE> weak = engine;
  engine->sessionListener_ = SignInSession::listen([weak](SignInSession::End) {
    if (auto self = weak.lock()) self->endSessionAttempts();
  });
  return engine;
}

TarneloBLE::~TarneloBLE() { SignInSession::stopListening(sessionListener_); }

// The peripheral manager gets no delegate here, because weak_from_this() is still empty during
// construction; beginBeaconSetup replaces it with one that has the engine as delegate.
TarneloBLE::TarneloBLE(PrivateTag)
    : locationManager(std::make_shared<corelocation::CLLocationManager>()),
      beaconRegion(std::make_shared<corelocation::CLBeaconRegion>()),
      peripheralManager(corebluetooth::CBPeripheralManager::create({})),
      lastTapTime(platform::Clock::nowSeconds()) {}

void TarneloBLE::reportBleFailure(BleErrorCode code) {
  if (auto d = bleManagerDelegate()) d->onBleManagerFailureWithError(BleSdkError::fixed(code));
}

// A missing key comes back as an empty string, which startPunch takes as the sign to try the
// keychain.
std::string TarneloBLE::storedEncryptionKey() {
  return platform::UserDefaults::standard().stringObjectForKey(TarneloBLEKeys::encryptionKey).value_or("");
}

void TarneloBLE::reloadTapAndGoValues() {
  auto& defaults = platform::UserDefaults::standard();
  // The tag and floors still stored belong to a sign-out not stored yet.
  if (PendingSignOut::isPending()) {
    // A blank tag stops the discovery callback before its tap-and-go try, so nobody is punched in
    // while signing out. Sensitivity is still read, since it does not identify the person.
    tagId.clear();
    tapAndGoBoardingFloor = tapAndGoSelectedFloor = tapAndGoDestinationFloor = 0;
    sensitityLevel = defaults.integerForKey(TarneloBLEKeys::sensitivity);
    return;
  }
  tagId = defaults.stringForKey(TarneloBLEKeys::tagId).value_or("");
  tapAndGoBoardingFloor = defaults.integerForKey(TarneloBLEKeys::boardingFloor);
  tapAndGoSelectedFloor = defaults.integerForKey(TarneloBLEKeys::selectedFloor);
  tapAndGoDestinationFloor = defaults.integerForKey(TarneloBLEKeys::destinationFloor);
  sensitityLevel = defaults.integerForKey(TarneloBLEKeys::sensitivity);
}

void TarneloBLE::startScan() {
  BLETapAndGodDefaultValue::shared();
  reloadTapAndGoValues();
  // An existing manager is kept, so a repeated call, such as the one after a failed connection,
  // does not disturb other attempts in flight.
  if (!centralManager) {
    centralManager = corebluetooth::CBCentralManager::create(
        weak_from_this(), {{corebluetooth::CBCentralManagerScanOptionAllowDuplicatesKey, true},
                           {corebluetooth::CBCentralManagerOptionShowPowerAlertKey, false}});
  }
  // One repeating timer is enough: a new one is made only if there is none or the old one was
  // invalidated.
  if (!deviceRemoveTimer || !deviceRemoveTimer->isValid()) {
    std::weak_ptr<TarneloBLE> weak = weak_from_this();
    deviceRemoveTimer = platform::Timer::scheduledTimer(kDeviceRemoveInterval, true, [weak](platform::Timer& fired) {
      if (auto self = weak.lock()) {
        self->timerFunction();
      } else {
        // The timer repeats, so it has to stop itself once the engine is gone.
        fired.invalidate();
      }
    });
  }
  // No error covers the unknown state as well as powered on. When the radio then turns on, the
  // state callback leads back here after the beacon delay.
  if (!bluetoothStateError()) {
    if (centralManager) centralManager->scanForPeripherals(std::vector<std::string>{kServiceUUID}, true);
    if (auto d = bleManagerDelegate()) d->onScanSuccessWithSuccessMsg(BLESuccessMessage::scanStarted);
  } else if (auto d = bleManagerDelegate()) {
    d->onScanFailureWithError(bluetoothStateError());
  }
}

void TarneloBLE::startScanWithTapAndGoWithTapAndGoEnabled(bool tapAndGoEnabled) {
  isTapAndGoEnabled = tapAndGoEnabled;
  startScan();
}

void TarneloBLE::stopScan() {
  if (centralManager) centralManager->stopScan();
  if (deviceRemoveTimer) deviceRemoveTimer->invalidate();
  deviceRemoveTimer.reset();
  // The attempts in flight go with the central manager: none of them can
  // complete now, and a tap after a new scan must not join one.
  endAllPunches();
  // Must follow endAllPunches: endPunch cancels pending connections through this manager and would
  // skip that step if it were already reset.
  centralManager.reset();
  scannedDevices.clear();
  tagId.clear();
  tapAndGoSelectedFloor = tapAndGoBoardingFloor = tapAndGoDestinationFloor = 0;
}

// Run when a sign-in session ends. Unlike stopScan it leaves the manager, the scan and the timer
// running, so readers are collected afresh for whoever comes next.
void TarneloBLE::endSessionAttempts() {
  endAllPunches();
  // The readers with their punch marks, and so the tap-and-go tries queued
  // for them, which find their record gone.
  scannedDevices.clear();
  // Otherwise a recent report from the ended session could silence the first tap-and-go failure of
  // the next one.
  lastReaderReport_.clear();
  connectedDevice.reset();
  tagId.clear();
  tapAndGoSelectedFloor = tapAndGoBoardingFloor = tapAndGoDestinationFloor = 0;
  // The screen that asked for reports is gone (something may still hold
  // it): a new dashboard sets itself when it loads.
  bleManagerDelegate_.reset();
}

// The arguments are not read: the tag is checked and loaded from UserDefaults, so the values have
// to be stored there before the call.
void TarneloBLE::insertTapAndGoDataWithTag(const std::string&, std::int64_t, std::int64_t, std::int64_t,
                                           std::int64_t) {
  BLETapAndGodDefaultValue::shared();
  auto& defaults = platform::UserDefaults::standard();
  std::string stored = defaults.stringForKey(TarneloBLEKeys::tagId).value_or("");
  if (!isNumeric(stored)) {
    reportBleFailure(BleErrorCode::tagNotNumeric);
    return;
  }
  reloadTapAndGoValues();
  if (auto d = bleManagerDelegate()) d->onBleManagerSuccessWithSuccessMsg(BLESuccessMessage::tapAndGoSaved);
}

void TarneloBLE::reportReaderFailure(const std::string& identifier, const BleSdkErrorPtr& error, bool tapAndGo) {
  const double now = platform::Clock::nowSeconds();
  // Expired entries go first, so an entry still present means this reader was reported within the
  // guard interval. It also keeps the map from growing with readers long gone.
  std::erase_if(lastReaderReport_, [&](const auto& entry) { return now - entry.second >= kPunchGuardSeconds; });
  // A suppressed report does not renew the time. A reader failing on every try is thus told about
  // once per interval, not silenced for good. Failures of a tap pass regardless.
  if (tapAndGo && lastReaderReport_.contains(identifier)) return;
  lastReaderReport_[identifier] = now;
  if (auto d = bleManagerDelegate()) d->onBleManagerFailureWithError(error);
}

void TarneloBLE::makePunchWithTagId(const std::string& tag, std::int64_t destinationFloor,
                                    std::int64_t boardingFloor, std::int64_t selectedFloor,
                                    const std::string& deviceUniqueId) {
  auto error = startPunch(tag, destinationFloor, boardingFloor, selectedFloor, deviceUniqueId, false);
  // Errors found before connecting go straight to the delegate, past the limit in
  // reportReaderFailure: someone who tapped expects an answer each time.
  if (auto d = bleManagerDelegate(); d && error) d->onBleManagerFailureWithError(error);
}

// Returns an error only for what stops the attempt before it connects. Null means it is under way
// or joined to one in flight, not that the punch succeeded; that outcome comes through the
// callbacks or the watchdog. The caller does the reporting.
BleSdkErrorPtr TarneloBLE::startPunch(const std::string& tag, std::int64_t destinationFloor,
                                      std::int64_t boardingFloor, std::int64_t selectedFloor,
                                      const std::string& deviceUniqueId, bool tapAndGo) {
  auto fail = [](BleErrorCode code) { return BleSdkError::fixed(code); };
  if (!isNumeric(tag)) return fail(BleErrorCode::tagNotNumeric);
  std::string key = storedEncryptionKey();
  if (key.empty()) {
    auto fromKeychain = KeychainHelper::shared().load(DeviceConstant::encryptionKey);
    if (!fromKeychain) return fail(BleErrorCode::notInitialised);
    key = *fromKeychain;
    // Copied back so that later punches find the key without going to the keychain.
    platform::UserDefaults::standard().setString(key, TarneloBLEKeys::encryptionKey);
  }
  if (!centralManager) return fail(BleErrorCode::scanningOff);
  // A radio that is not on connects nothing: say so rather than wait.
  if (auto stateError = bluetoothStateError()) return stateError;
  if (scannedDevices.empty()) return fail(BleErrorCode::noDevice);

  bool identifierGiven = !platform::Utf8::isBlank(deviceUniqueId);
  BLEDevicePtr chosen;
  if (identifierGiven) {
    chosen = scannedDevices.find(deviceUniqueId);
    if (!chosen) return fail(BleErrorCode::deviceNotFound);
  } else {
    // front() needs a non-empty list, which the noDevice check above guarantees.
    chosen = scannedDevices.nearestFirst().front();
  }
  connectedDevice = chosen;
  if (!chosen->peripheral) return fail(identifierGiven ? BleErrorCode::deviceNotFound : BleErrorCode::noDevice);

  // The key this reader will decrypt with must be usable before we connect.
  const platform::Bytes* data = chosen->manufacturerData();
  bool builtIn = data && BLEEncryption::usesBuiltInKey(*data);
  // A reader using the built-in key can be punched even if the stored key is unusable. Without
  // manufacturer data the reader counts as not built-in, so the stored key must be good.
  if (!builtIn && !BLEEncryption::isUsableKey(key)) return fail(BleErrorCode::notInitialised);

  // The frame is fixed now, so an overlapping punch cannot change it.
  BLEEncryption::setEncryptionKey(key);
  // These values are shared by the whole class, so all must be set for this reader before
  // punchCommand() builds the frame; one left out would not be this punch's.
  BLEEncryption::setPeriphearalId(chosen->peripheral->identifier());
  BLEEncryption::setTagId(tag);
  BLEEncryption::setDestinationFloor(std::to_string(destinationFloor));
  BLEEncryption::setBoardingFloor(std::to_string(boardingFloor));
  BLEEncryption::setSelectedFloor(std::to_string(selectedFloor));
  BLEEncryption::setDeviceType(chosen->typeCode().value_or(""));
  BLEEncryption::setDeviceData(data ? std::optional<platform::Bytes>(*data) : std::nullopt);
  auto frame = BLEEncryption::punchCommand();
  // The frame holds them now: the person's values do not linger class-wide.
  BLEEncryption::forgetPunchValues();
  // Checked only after the values are forgotten, so a frame that could not be built leaves none
  // behind either.
  if (!frame) return fail(BleErrorCode::commandNotPrepared);

  const std::string identifier = chosen->peripheral->identifier();
  PunchContext* inFlight = punchContext(identifier);
  // Comes before the marks are touched: an automatic try leaves a running attempt exactly as it
  // is, and null keeps it from being reported as a failure.
  if (inFlight && tapAndGo) return nullptr;
  chosen->isOutofRange = false;
  chosen->wasPunched = true;
  // The discovery callback clears wasPunched once this stamp is older than the guard interval, so
  // the mark cannot stick if no callback comes.
  chosen->punchTimeStamp = platform::Clock::nowSeconds();
  replaceScannedDevice(chosen);
  if (inFlight) {
    // A second connection to the reader would answer twice. The tap takes
    // the attempt over: its outcome is told as the tap's, within the
    // attempt's timeout (which began before the tap), and the tap's frame
    // goes if none was written yet.
    inFlight->tapAndGo = false;
    if (!inFlight->frameWritten) inFlight->frameText = *frame;
    return nullptr;
  }

  std::weak_ptr<TarneloBLE> weak = weak_from_this();
  PunchContext context;
  context.frameText = *frame;
  context.dorvaFamily = chosen->isDorvaFamily();
  context.identifier = identifier;
  context.peripheral = chosen->peripheral;
  // The lambda holds its own copy of the identifier and only a weak engine, so it stays valid
  // after this call returns and does not prolong the engine's life.
  context.watchdog = platform::RunLoop::main().asyncAfter(kPunchWatchdogSeconds, [weak, identifier] {
    if (auto self = weak.lock()) self->punchWatchdogFired(identifier);
  });
  context.tapAndGo = tapAndGo;
  // True here means the state is still unknown, as the check above refused the other states. Such
  // an attempt is ended when the radio turns on.
  context.radioNotOn = centralManager->state() != CBManagerState::poweredOn;
  // Stored before connect(), because the connection callback looks here for the reader family and
  // the frame.
  punches_[identifier] = std::move(context);
  punchRequested = true;
  centralManager->connect(chosen->peripheral);
  return nullptr;
}

void TarneloBLE::getDeviceList() {
  if (!centralManager) {
    if (auto d = bleManagerDelegate()) d->onGetDeviceListFailureWithError(BleSdkError::fixed(BleErrorCode::scanningOff));
    return;
  }
  // Whatever the timer's phase, no reader is listed longer than it may be.
  timerFunction();
  std::vector<BLEDeviceEntry> entries;
  for (auto& device : scannedDevices.nearestFirst()) {
    entries.push_back({{"device_name", device->localName().value_or("")},
                       {"unique_id", device->identifierText().value_or("")}});
  }
  auto d = bleManagerDelegate();
  if (!d) return;
  // An empty list is told as a failure, so a success always carries at least one reader, nearest
  // first.
  if (entries.empty()) {
    d->onGetDeviceListFailureWithError(BleSdkError::fixed(BleErrorCode::noDevice));
  } else {
    d->onGetDeviceListSuccessWithSuccessMsg(BLESuccessMessage::deviceList, entries);
  }
}

void TarneloBLE::getSdkVersion() {
  if (auto d = bleManagerDelegate()) d->onBleManagerSuccessWithSuccessMsg(BLESuccessMessage::sdkVersion);
}

void TarneloBLE::removeKeychain() {
  auto& keychain = KeychainHelper::shared();
  if (keychain.load(DeviceConstant::encryptionKey)) keychain.deleteItem(DeviceConstant::encryptionKey);
}

void TarneloBLE::timerFunction() {
  double now = platform::Clock::nowSeconds();
  // lastSeen is renewed by every admitted advertisement. The comparison is strict, so a reader
  // exactly at the limit stays until the next pass.
  scannedDevices.removeIf([&](const BLEDevice& d) { return now - d.lastSeen > kStaleReaderSeconds; }, now);
}

void TarneloBLE::replaceScannedDevice(const BLEDevicePtr& device) { scannedDevices.replace(device); }

BLEDevicePtr TarneloBLE::findScannedDevice(const std::string& identifier) const {
  return scannedDevices.find(identifier);
}
