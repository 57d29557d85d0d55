// Key set-up, Bluetooth state, location and iBeacon.
#include "Facility/BLE+MainMethods/BLEEncryption.h"
#include "Facility/BLE+MainMethods/DeviceConstant.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/HttpUtility.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Models/MDLInitApiRequest.h"
#include "Facility/Models/MDLInitApiResponse.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"

using corebluetooth::CBManagerState;

void TarneloBLE::initSdkWithApiURL(const std::string& apiUrl, const std::string& apiKey) {
  isTapAndGoEnabled = true;
  // A stored key that cannot encrypt is as good as none: fetch again.
  if (BLEEncryption::isUsableKey(storedEncryptionKey())) return;
  auto url = platform::URL::fromString(apiUrl + "/api/Facility/Init");
  if (!url) {
    if (auto d = bleManagerDelegate()) d->onInitFailureWithError(BleSdkError::fixed(BleErrorCode::invalidUrl));
    return;
  }
  HURequest request{*url, HUHttpMethods::POST, wire::encode(MDLInitApiRequest{apiKey})};
  std::weak_ptr<TarneloBLE> weak = weak_from_this();
  // Asked by a dashboard with the signed-in user's API key: a reply after
  // its screens have gone (a sign-out, a sign-in, a role switch) stores
  // nothing and reports to nobody, as any reply of screens that have gone;
  // the next dashboard asks again.
  const SignInSession::Number screens = SignInSession::screens();
  HttpUtility::shared().request<MDLInitApiResponse>(request, [weak, screens](HUResult<MDLInitApiResponse> result) {
    platform::RunLoop::main().async([weak, screens, result = std::move(result)] {
      auto self = weak.lock();
      if (!self) return;
      if (screens != SignInSession::screens()) {
        platform::LogWarning("Engine key reply of an ended sign-in session dropped");
        return;
      }
      if (!result.isSuccess()) {
        if (auto d = self->bleManagerDelegate()) d->onInitFailureWithError(BleSdkError::initFailure(result.failure->reason));
        return;
      }
      std::optional<std::string> key;
      if (result.record && result.record->key && !result.record->key->empty()) key = result.record->key;
      // The key itself never goes to the log.
      platform::LogInfo(key ? "Response is: key received, " + std::to_string(key->size()) + " characters"
                            : std::string("Response is: No key saved"));
      if (!key) return;
      // A key the frame cannot be encrypted with would be stored as set up
      // and then fail every punch.
      if (!BLEEncryption::isUsableKey(*key)) {
        if (auto d = self->bleManagerDelegate())
          d->onInitFailureWithError(BleSdkError::initFailure(std::string(BLEFailureMessage::unusableKey)));
        return;
      }
      platform::UserDefaults::standard().setString(*key, TarneloBLEKeys::encryptionKey);
      KeychainHelper::shared().save(*key, DeviceConstant::encryptionKey);
      if (auto d = self->bleManagerDelegate()) d->onInitSuccessWithSuccessMsg(BLESuccessMessage::initialised);
    });
  });
}

std::optional<CBManagerState> TarneloBLE::bluetoothState() const {
  if (!centralManager) return std::nullopt;
  return centralManager->state();
}

BleSdkErrorPtr TarneloBLE::bluetoothStateError() const {
  if (!centralManager) return BleSdkError::fixed(BleErrorCode::unknownState);
  switch (static_cast<int>(centralManager->state())) {
    case 0: return nullptr;
    case 1: return BleSdkError::fixed(BleErrorCode::resetting);
    case 2: return BleSdkError::fixed(BleErrorCode::unsupported);
    case 3: return BleSdkError::fixed(BleErrorCode::unauthorised);
    case 4: return BleSdkError::fixed(BleErrorCode::bluetoothOff);
    case 5: return nullptr;
    default: return BleSdkError::fixed(BleErrorCode::unsupported);
  }
}

void TarneloBLE::centralManagerDidUpdateState(corebluetooth::CBCentralManager& central) {
  // A radio that is not on has dropped every link, pending or open, and says
  // so only by its state: each attempt ends here, as stopScan ends them, so
  // that a tap or an advert once it is back is served, not joined to an
  // attempt that can only time out. The state itself is the one report.
  // One asked while it was not on (in the state unknown, which refuses no
  // tap) was never taken: it ends as the radio turns on.
  if (&central == centralManager.get()) endAllPunches(central.state() == CBManagerState::poweredOn);
  if (auto error = bluetoothStateError()) {
    if (auto d = bleManagerDelegate()) d->onScanFailureWithError(error);
    return;
  }
  if (central.state() != CBManagerState::poweredOn) return;
  std::weak_ptr<TarneloBLE> weak = weak_from_this();
  platform::RunLoop::main().asyncAfter(kBeaconSetupDelay, [weak] {
    if (auto self = weak.lock()) self->beginBeaconSetup();
  });
}

void TarneloBLE::beginBeaconSetup() {
  locationManager->requestAlwaysAuthorization();
  locationManager->setDelegate(weak_from_this());
  beaconRegion = std::make_shared<corelocation::CLBeaconRegion>(kServiceUUID, kBeaconIdentifier);
  locationManager->startRangingBeaconsSatisfyingConstraint(corelocation::CLBeaconIdentityConstraint{kServiceUUID});
  peripheralManager = corebluetooth::CBPeripheralManager::create(weak_from_this());
  startScan();
}

void TarneloBLE::startBeaconAdvertising() {
  if (!beaconRegion || !peripheralManager) return;
  if (auto data = beaconRegion->peripheralDataWithMeasuredPower(std::nullopt)) peripheralManager->startAdvertising(*data);
}

void TarneloBLE::peripheralManagerDidUpdateState(corebluetooth::CBPeripheralManager& manager) {
  if (manager.state() == CBManagerState::poweredOn) startBeaconAdvertising();
}

void TarneloBLE::locationManagerDidEnterRegion(corelocation::CLLocationManager&, const corelocation::CLBeaconRegion&) {
  startBeaconAdvertising();
}

void TarneloBLE::locationManagerDidExitRegion(corelocation::CLLocationManager&, const corelocation::CLBeaconRegion&) {
  if (peripheralManager) peripheralManager->stopAdvertising();
}

void TarneloBLE::locationManagerDidRangeBeaconsSatisfyingConstraint(corelocation::CLLocationManager&,
                                                                    const std::vector<corelocation::CLBeacon>& beacons,
                                                                    const corelocation::CLBeaconIdentityConstraint&) {
  if (!platform::IsLoggable(platform::LogLevel::kDebug)) return;
  for (auto& b : beacons) {
    platform::LogDebug("beacon proximity " + std::to_string(b.proximity) + " major " + std::to_string(b.major) +
                       " minor " + std::to_string(b.minor) + " accuracy " + platform::FormatDouble(b.accuracy) +
                       " rssi " + std::to_string(b.rssi));
  }
}
