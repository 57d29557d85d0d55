// The access engine: scans for readers, keeps the ones in range, decides
// tap-and-go punches, and connects to a reader to write the encrypted punch
// frame. Every outcome reaches the caller only through its delegate. All of
// it runs on the main thread: the managers deliver on the main loop and the
// key set-up reply is moved there.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/BLEDevice.h"
#include "Facility/BLE+MainMethods/BLEDeviceList.h"
#include "Facility/BLE+MainMethods/BleManagerDelegate.h"
#include "Facility/BLE+MainMethods/BleSdkError.h"
#include "Facility/Storage/SignInSession.h"
#include "Platform/CoreBluetooth/CBCentralManager.h"
#include "Platform/CoreBluetooth/CBPeripheralManager.h"
#include "Platform/CoreLocation/CLLocationManager.h"
#include "Platform/Foundation/DispatchWorkItem.h"
#include "Platform/Foundation/Timer.h"

class TarneloBLE : public std::enable_shared_from_this<TarneloBLE>,
                   public corebluetooth::CBCentralManagerDelegate,
                   public corebluetooth::CBPeripheralDelegate,
                   public corebluetooth::CBPeripheralManagerDelegate,
                   public corelocation::CLLocationManagerDelegate {
 public:
  static constexpr const char* kServiceUUID = "3a4e2bed-0000-1000-8000-00805f9b34fb";
  static constexpr const char* kBeaconIdentifier = "com.example.MyBeacon1";
  static constexpr const char* kDorvaService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
  static constexpr const char* kDorvaWrite = "49535343-8841-43F4-A8D4-ECBE34729BB3";
  static constexpr const char* kDorvaSecond = "49535343-1E4D-4BD9-BA61-23C647249616";
  static constexpr const char* kOtherService = "ED2B4E3A-2820-492F-9507-DF165285E831";
  static constexpr const char* kOtherWrite = "ED2B4E3B-2820-492F-9507-DF165285E831";
  static constexpr const char* kOtherSecond = "ED2B4E3C-2820-492F-9507-DF165285E831";
  // Tap-and-go tries a reader again, and tells of its failures again, only
  // after this.
  static constexpr double kPunchGuardSeconds = 3.0;
  // A punch that has not written its frame by then is abandoned.
  static constexpr double kPunchWatchdogSeconds = 10.0;
  static constexpr double kBeaconSetupDelay = 1.0;
  // A reader not heard for this long has left: it is no longer listed.
  static constexpr double kStaleReaderSeconds = 10.0;
  // How often deviceRemoveTimer drops such readers while scanning.
  static constexpr double kDeviceRemoveInterval = 1.0;

  // The process-wide engine, created on first use.
  static TarneloBLE& shared();
  // A separate engine (tests, tools).
  static std::shared_ptr<TarneloBLE> create();

  struct PrivateTag {};
  explicit TarneloBLE(PrivateTag);
  ~TarneloBLE() override;

  std::shared_ptr<BleManagerDelegate> bleManagerDelegate() const { return bleManagerDelegate_.lock(); }
  void setBleManagerDelegate(std::weak_ptr<BleManagerDelegate> delegate) { bleManagerDelegate_ = std::move(delegate); }

  // Public operations; outcomes go to the delegate.
  void initSdkWithApiURL(const std::string& apiUrl, const std::string& apiKey);
  void startScan();
  void startScanWithTapAndGoWithTapAndGoEnabled(bool tapAndGoEnabled);
  void stopScan();
  void insertTapAndGoDataWithTag(const std::string& tag, std::int64_t destinationFloor, std::int64_t boardingFloor,
                                 std::int64_t selectedFloor, std::int64_t sensitivity);
  void makePunchWithTagId(const std::string& tagId, std::int64_t destinationFloor, std::int64_t boardingFloor,
                          std::int64_t selectedFloor, const std::string& deviceUniqueId);
  void getDeviceList();
  void getSdkVersion();
  void removeKeychain();
  void startBeaconAdvertising();

  // A sign-in, a sign-out or a role switch ended the screens the engine
  // worked for (every engine hears of it from SignInSession): each attempt
  // of theirs ends unheard (watchdog and connection, pending or open,
  // cancelled, no frame written, nothing told to any delegate), and the
  // engine forgets the person's tag, floors and tap-and-go state (the
  // readers heard, with their punch marks, and the tries queued for them).
  // Scanning goes on.
  void endSessionAttempts();

  // Bluetooth state.
  std::optional<corebluetooth::CBManagerState> bluetoothState() const;
  BleSdkErrorPtr bluetoothStateError() const;
  void beginBeaconSetup();

  // Drops readers not heard for kStaleReaderSeconds; deviceRemoveTimer runs
  // it from startScan to stopScan.
  void timerFunction();

  // The reader listed under the peripheral identifier text, found and put
  // back without walking the list.
  void replaceScannedDevice(const BLEDevicePtr& device);
  BLEDevicePtr findScannedDevice(const std::string& identifier) const;
  static std::string storedEncryptionKey();
  std::int64_t tapRSSI(const BLEDevice& device) const;
  std::int64_t punchThreshold(const BLEDevice& device) const;

  // Fields.
  platform::TimerPtr deviceRemoveTimer;
  // Set by the first punch request: no frame is written before one.
  bool punchRequested = false;
  BLEDevicePtr connectedDevice;
  std::shared_ptr<corelocation::CLLocationManager> locationManager;
  std::shared_ptr<corelocation::CLBeaconRegion> beaconRegion;
  std::shared_ptr<corebluetooth::CBPeripheralManager> peripheralManager;
  bool isTapAndGoEnabled = true;
  std::string tagId;
  std::int64_t tapAndGoSelectedFloor = 0;
  std::int64_t tapAndGoBoardingFloor = 0;
  std::int64_t tapAndGoDestinationFloor = 0;
  std::int64_t sensitityLevel = 2;
  double lastTapTime;
  // The readers heard, by identifier; bounded, the ones heard and nearest
  // kept, the punch marks of those given up kept for the guard's time.
  BLEDeviceList scannedDevices{kPunchGuardSeconds};
  std::shared_ptr<corebluetooth::CBCentralManager> centralManager;

  // Central manager.
  void centralManagerDidUpdateState(corebluetooth::CBCentralManager& central) override;
  void centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(corebluetooth::CBCentralManager& central,
                                                                const corebluetooth::CBPeripheralPtr& peripheral,
                                                                const corebluetooth::AdvertisementDataPtr& data,
                                                                int rssi) override;
  void centralManagerDidConnectPeripheral(corebluetooth::CBCentralManager& central,
                                          const corebluetooth::CBPeripheralPtr& peripheral) override;
  void centralManagerDidFailToConnectPeripheralError(corebluetooth::CBCentralManager& central,
                                                     const corebluetooth::CBPeripheralPtr& peripheral,
                                                     const corebluetooth::CBErrorOpt& error) override;
  void centralManagerDidDisconnectPeripheralError(corebluetooth::CBCentralManager& central,
                                                  const corebluetooth::CBPeripheralPtr& peripheral,
                                                  const corebluetooth::CBErrorOpt& error) override;
  // Peripheral.
  void peripheralDidDiscoverServices(const corebluetooth::CBPeripheralPtr& peripheral,
                                     const corebluetooth::CBErrorOpt& error) override;
  void peripheralDidDiscoverCharacteristicsForServiceError(const corebluetooth::CBPeripheralPtr& peripheral,
                                                           const corebluetooth::CBServicePtr& service,
                                                           const corebluetooth::CBErrorOpt& error) override;
  void peripheralDidWriteValueForCharacteristicError(const corebluetooth::CBPeripheralPtr& peripheral,
                                                     const corebluetooth::CBCharacteristicPtr& characteristic,
                                                     const corebluetooth::CBErrorOpt& error) override;
  void peripheralDidWriteValueForDescriptorError(const corebluetooth::CBPeripheralPtr& peripheral,
                                                 const std::string& descriptor,
                                                 const corebluetooth::CBErrorOpt& error) override;
  void peripheralDidUpdateValueForCharacteristicError(const corebluetooth::CBPeripheralPtr& peripheral,
                                                      const corebluetooth::CBCharacteristicPtr& characteristic,
                                                      const corebluetooth::CBErrorOpt& error) override;
  void peripheralDidReadRSSIError(const corebluetooth::CBPeripheralPtr& peripheral, int rssi,
                                  const corebluetooth::CBErrorOpt& error) override;
  // Peripheral manager and location.
  void peripheralManagerDidUpdateState(corebluetooth::CBPeripheralManager& manager) override;
  void locationManagerDidEnterRegion(corelocation::CLLocationManager& manager,
                                     const corelocation::CLBeaconRegion& region) override;
  void locationManagerDidExitRegion(corelocation::CLLocationManager& manager,
                                    const corelocation::CLBeaconRegion& region) override;
  void locationManagerDidRangeBeaconsSatisfyingConstraint(
      corelocation::CLLocationManager& manager, const std::vector<corelocation::CLBeacon>& beacons,
      const corelocation::CLBeaconIdentityConstraint& constraint) override;

 private:
  // The one connection attempt in flight per reader: its frame was built at
  // request time. A tap on the reader joins it; tap-and-go leaves it alone.
  struct PunchContext {
    std::string frameText;
    bool dorvaFamily = false;
    std::string identifier;
    // What it connects to, whether or not the reader is still listed:
    // whatever ends the attempt cancels this connection.
    corebluetooth::CBPeripheralPtr peripheral;
    platform::DispatchWorkItemPtr watchdog;
    // Services whose characteristics have not answered yet; the write
    // characteristic may sit on any of them.
    std::size_t servicesPending = 0;
    bool writeCharacteristicFound = false;
    bool frameWritten = false;
    corebluetooth::CBErrorOpt discoveryError;
    // Started by tap-and-go rather than by a tap on the door.
    bool tapAndGo = false;
    // Asked while the radio was not on (its state unknown, which refuses
    // nothing): the radio took no connection, so none will complete.
    bool radioNotOn = false;
  };

  void reportBleFailure(BleErrorCode code);
  // A failure of a punch at one reader. One of tap-and-go is told only when
  // nothing was told of that reader within kPunchGuardSeconds; a tap's is
  // always told.
  void reportReaderFailure(const std::string& identifier, const BleSdkErrorPtr& error, bool tapAndGo);
  // The punch request; the error it stops with, none once it connects or
  // joins the attempt already in flight to that reader.
  BleSdkErrorPtr startPunch(const std::string& tagId, std::int64_t destinationFloor, std::int64_t boardingFloor,
                            std::int64_t selectedFloor, const std::string& deviceUniqueId, bool tapAndGo);
  // The stored tag, floors and sensitivity, read again before each use.
  void reloadTapAndGoValues();
  void clearReader(const std::string& identifier);
  PunchContext* punchContext(const std::string& identifier);
  // Ends the attempt at that reader: its watchdog is cancelled and, unless
  // the frame went and the caller ends the link itself, its connection too.
  void endPunch(const std::string& identifier, bool cancelConnection = true);
  // Ends every attempt so, each told to nobody; or only those asked while
  // the radio was not on.
  void endAllPunches(bool onlyAskedWhileNotOn = false);
  void failPunch(const corebluetooth::CBPeripheralPtr& peripheral, const corebluetooth::CBErrorOpt& error);
  void writePunch(const corebluetooth::CBPeripheralPtr& peripheral,
                  const corebluetooth::CBCharacteristicPtr& characteristic);
  void disconnectAfterWrite(const corebluetooth::CBPeripheralPtr& peripheral);
  void punchWatchdogFired(const std::string& identifier);
  void runTapAndGoTask(const BLEDevicePtr& device, std::int64_t absRssi, std::int64_t tap);
  void logEmptyValues() const;

  std::weak_ptr<BleManagerDelegate> bleManagerDelegate_;
  SignInSession::ListenerId sessionListener_ = 0;
  std::map<std::string, PunchContext> punches_;
  // When a failure was last told, per reader.
  std::map<std::string, double> lastReaderReport_;
};
