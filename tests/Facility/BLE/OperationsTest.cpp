// The public operations of the engine, each outcome through the delegate.
#include "BleTestFixture.h"
#include "Facility/BLE+MainMethods/BLETapAndGodDefaultValue.h"
#include "Facility/BLE+MainMethods/DeviceConstant.h"
#include "Facility/Storage/KeychainHelper.h"

namespace {

// Checks what a caller of the engine gets back from punching, listing readers, stopping the scan,
// saving tap-and-go data and asking for the version. Most tests take away one missing condition at
// a time and watch the reported code change, reading the last event because the set-up steps
// report as well. handMade puts a reader into the list without the discovery rules, and punch
// makes a tap with fixed floors and runs it to its result. Tests about listing use real adverts
// instead, as they depend on when a reader was heard.
class OperationsTest : public BleTest {
 protected:
  // A record added by hand, as the discovery callback never admits type 2;
  // a reader on the radio is heard just now, so in range.
  BLEDevicePtr handMade(const std::string& id, std::optional<platform::Bytes> data) {
    // Null when no reader of that identifier was added to the radio.
    auto peripheral = radio().peripheral(id);
    if (peripheral) {
      // An empty advert is enough to count as heard; the manufacturer bytes the engine works with
      // come from the record below.
      radio().advertise(id, corebluetooth::AdvertisementData{}, -50);
      pump();
    } else {
      // Lets a test record an identifier with no reader behind it, for punches that must stop
      // before they connect.
      peripheral = std::make_shared<corebluetooth::CBPeripheral>(id);
    }
    // Stays null when the caller passes no bytes, as for a reader that sent no manufacturer data.
    corebluetooth::AdvertisementDataPtr adv;
    if (data)
      adv = std::make_shared<const corebluetooth::AdvertisementData>(
          corebluetooth::AdvertisementData{{corebluetooth::CBAdvertisementDataManufacturerDataKey, *data}});
    // The type argument is 2 for each record made here, whatever type byte the manufacturer data
    // holds.
    auto device = std::make_shared<BLEDevice>(peripheral, adv, -50, 2, std::vector<std::int64_t>{-50, 0, 0, 0, 0},
                                              clock_->now());
    EXPECT_TRUE(engine_->scannedDevices.add(device, clock_->now()));
    return device;
  }
  void punch(const std::string& tag = "1", const std::string& id = "") {
    // The floors are fixed at 5, 1, 5, so a test that sets expectations on an emulator has to use
    // the same three.
    engine_->makePunchWithTagId(tag, 5, 1, 5, id);
    pump();
  }
};

// Each step supplies what the last one lacked, so the codes come in the order of the checks: 16
// for the tag, 14 for the key, 12 for a central manager, 9 for an empty list, 10 for an unknown
// reader.
TEST_F(OperationsTest, PunchRequestErrorOrder) {
  // 16 comes before everything, even with no key and no scan.
  punch("12a");
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:16");
  punch("");  // the empty tag is numeric
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:14");
  defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
  punch();
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:12");
  startScanning();
  punch();
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:9");
  addReader("R1", true);
  radio().advertise("R1", Advert(Manufacturer(0x07, 0x1F)), -50);
  // Stored before the pump delivers the advert, so the engine already finds punching allowed when
  // it decides whether to list the reader.
  defaults().setInteger(1, TarneloBLEKeys::shouldAllowPunch);
  pump();
  ASSERT_EQ(engine_->scannedDevices.size(), 1u);
  punch("1", "UNKNOWN");
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:10");
  // An unknown identifier must not fall back to the reader that is listed.
  EXPECT_EQ(radio().connectCount("R1"), 0);
  // After a stop the central manager is gone again.
  engine_->stopScan();
  punch();
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:12");
}

TEST_F(OperationsTest, KeyIsCopiedBackFromTheKeychain) {
  // The key is in the keychain alone; the defaults hold none until the punch needs it.
  KeychainHelper::shared().save(kServerKey, DeviceConstant::encryptionKey);
  startScanning();
  delegate_->events.clear();
  punch();
  // 9 is checked after the key, so getting 9 instead of 14 shows that the key was found.
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:9"});
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::encryptionKey), kServerKey);
  engine_->removeKeychain();
  EXPECT_EQ(KeychainHelper::shared().load(DeviceConstant::encryptionKey), std::nullopt);
  // Removing the keychain entry leaves the copy in the defaults, so punching still has its key.
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::encryptionKey), kServerKey);
  EXPECT_EQ(delegate_->events.size(), 1u);  // removeKeychain reports nothing
}

TEST_F(OperationsTest, UnusableKeyForThisReaderIs14AndBuiltInReadersDoNotNeedOne) {
  // Four hex digits are too short to encrypt with, though a value is present.
  defaults().setString("0011", TarneloBLEKeys::encryptionKey);
  startScanning();
  addReader("SRV", false, 0x00, 0x05);
  auto& builtIn = addReader("BI", false, 0x00, 0x00);
  handMade("SRV", Manufacturer(0x03, 0x1F, 0x00, 0x05));
  handMade("BI", Manufacturer(0x03, 0x1F, 0x00, 0x00));
  delegate_->events.clear();
  punch("1", "SRV");
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:14"});
  // The key is checked before the radio is used, so the reader is not even contacted.
  EXPECT_EQ(radio().connectCount("SRV"), 0);
  // With both key bytes zero the built-in key applies, and the short stored key does not matter.
  punch("1", "BI");
  EXPECT_EQ(builtIn.acceptedCount(), 1);
  EXPECT_EQ(delegate_->summary().back(), "commandSuccess");
}

TEST_F(OperationsTest, FrameThatCannotBeBuiltIs23AndNothingConnects) {
  defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
  startScanning();
  auto& first = addReader("A", false);
  handMade("A", Manufacturer(0x03, 0x1F));
  // A good punch first, so that the engine has handled another reader's manufacturer data before
  // the record without any.
  punch("1", "A");
  EXPECT_EQ(first.acceptedCount(), 1);
  // A reader without manufacturer data must not reuse the previous reader's.
  handMade("NODATA", std::nullopt);
  delegate_->events.clear();
  punch("1", "NODATA");
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:23"});
  // The frame is built before connecting; a frame that cannot be built costs no connection and
  // leaves the record unpunched.
  EXPECT_EQ(radio().connectCount("NODATA"), 0);
  EXPECT_FALSE(engine_->findScannedDevice("NODATA")->wasPunched);
}

// Both records are made in the same way and differ in their identifier and type byte. Type 0x02
// must give a bare frame on the other family's characteristic, and 0x01 a framed one on the Dorva
// characteristic.
TEST_F(OperationsTest, BothFamiliesGetTheirCharacteristics) {
  defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
  startScanning();
  auto& lumet = addReader("L", false);
  lumet.expect({77, 5, 1, 5});
  handMade("L", Manufacturer(0x02, 0x1F));  // type 2, only reachable by hand
  auto& dorva = addReader("D", true);
  handMade("D", Manufacturer(0x01, 0x1F));
  punch("77", "L");
  punch("77", "D");
  // Fatal, since the two entries are read by index below, in the order of the punches.
  ASSERT_EQ(radio().writes().size(), 2u);
  EXPECT_EQ(radio().writes()[0].characteristic, TarneloBLE::kOtherWrite);
  EXPECT_EQ(radio().writes()[1].characteristic, TarneloBLE::kDorvaWrite);
  EXPECT_EQ(lumet.acceptedCount(), 1);
  EXPECT_EQ(dorva.acceptedCount(), 1);
  EXPECT_FALSE(lumet.received()[0].framed);
  EXPECT_TRUE(dorva.received()[0].framed);
}

TEST_F(OperationsTest, EmptyIdentifierPunchesTheNearest) {
  defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
  startScanning();
  addReader("FAR", false);
  addReader("NEAR", false);
  // The farther reader is added first, so taking the first record of the list would pick the wrong
  // one.
  handMade("FAR", Manufacturer(0x03, 0x1F))->estimateDistance = 2.0;
  handMade("NEAR", Manufacturer(0x03, 0x1F))->estimateDistance = 0.3;
  // Spaces and a line break count as no identifier, just like an empty string.
  punch("1", "  \n");
  EXPECT_EQ(radio().connectCount("NEAR"), 1);
  EXPECT_EQ(radio().connectCount("FAR"), 0);
  EXPECT_EQ(engine_->scannedDevices.all()[0]->identifierText(), "FAR");  // the list keeps its order
}

TEST_F(OperationsTest, DeviceListAndVersion) {
  // Listing has the same two hurdles as punching: 12 without a scan, then 9 while no reader is
  // listed.
  engine_->getDeviceList();
  EXPECT_EQ(delegate_->summary().back(), "listFailure:12");
  startScanning();
  engine_->getDeviceList();
  EXPECT_EQ(delegate_->summary().back(), "listFailure:9");
  storeTapAndGo();
  defaults().setString("", TarneloBLEKeys::tagId);
  radio().advertise("A", Advert(Manufacturer(0x07, 0x1F), "Door A"), -50);
  radio().advertise("B", Advert(Manufacturer(0x07, 0x1F)), -50);
  pump();
  // A second advert from a reader already listed updates it rather than adding another entry. A
  // was heard first, yet the list below has it after B, so the order is not that of first hearing.
  radio().advertise("A", Advert(Manufacturer(0x07, 0x1F), "Door A"), -60);
  pump();
  engine_->getDeviceList();
  ASSERT_EQ(delegate_->events.back().kind, "listSuccess");
  EXPECT_EQ(delegate_->events.back().message, "Device list fetched successfully");
  std::vector<BLEDeviceEntry> expected{{{"device_name", ""}, {"unique_id", "B"}},
                                       {{"device_name", "Door A"}, {"unique_id", "A"}}};
  EXPECT_EQ(delegate_->events.back().devices, expected);
  // The version comes through the general success callback, with the number as its message.
  engine_->getSdkVersion();
  EXPECT_EQ(delegate_->events.back().kind, "bleSuccess");
  EXPECT_EQ(delegate_->events.back().message, "1.0");
}

// While the engine scans, a reader is listed from its first advert until
// 10 s after its last: its timer drops it by itself, and the list never
// shows it longer, whatever the timer's phase.
TEST_F(OperationsTest, AReaderIsListedUntilTenSecondsAfterItsLastAdvert) {
  storeTapAndGo();
  defaults().setString("", TarneloBLEKeys::tagId);  // no punches here
  startScanning();
  auto hear = [&](const std::string& id) {
    radio().advertise(id, Advert(Manufacturer(0x07, 0x1F), "Door " + id), -50);
    pump();
  };
  // A listing failure carries no devices, so it gives an empty vector here; the code is checked
  // separately.
  auto listed = [&] {
    engine_->getDeviceList();
    std::vector<std::string> names;
    for (const auto& entry : delegate_->events.back().devices) names.push_back(entry.at("device_name"));
    return names;
  };
  // Heard once a second for 6 s, as at the door.
  for (int second = 0; second <= 6; ++second) {
    // No wait in the first round: seven adverts at seconds 0 to 6, so the last comes 6 s after the
    // first.
    if (second > 0) clock_->runFor(1.0);
    hear("A");
  }
  clock_->runFor(9.9);
  // Reads the list directly, because asking for the device list could itself sort out stale
  // readers and hide what the timer does.
  EXPECT_EQ(engine_->scannedDevices.size(), 1u) << "first heard 15.9 s ago, last 9.9 s ago";
  // Now 11.1 s since the last advert: past the 10 s limit and late enough for the timer to have
  // come round.
  clock_->runFor(1.2);
  EXPECT_TRUE(engine_->scannedDevices.empty()) << "dropped by the timer, nobody asking";

  hear("B");
  clock_->runFor(TarneloBLE::kStaleReaderSeconds);
  // Exactly at the limit the reader is still shown; the bound is inclusive.
  EXPECT_EQ(listed(), std::vector<std::string>{"Door B"});
  // A twentieth of a second later it is no longer shown, whether or not the timer has fired since.
  clock_->runFor(0.05);
  EXPECT_EQ(listed(), std::vector<std::string>{});
  EXPECT_EQ(delegate_->summary().back(), "listFailure:9");
  // Stopped, nothing is dropped or listed; a new scan starts the timer again.
  engine_->stopScan();
  EXPECT_EQ(engine_->deviceRemoveTimer, nullptr);
  startScanning();
  hear("C");
  // The limit plus one whole timer interval covers the worst phase, where the timer fires just
  // before the reader becomes stale.
  clock_->runFor(TarneloBLE::kStaleReaderSeconds + TarneloBLE::kDeviceRemoveInterval + 0.1);
  EXPECT_TRUE(engine_->scannedDevices.empty());
}

TEST_F(OperationsTest, StopScanKeepsTheSensitivityAndReportsNothing) {
  storeTapAndGo("55", 4, 3, 2, 3);
  startScanning();
  radio().advertise("A", Advert(Manufacturer(0x07, 0x0F)), -50);
  pump();
  // Makes sure that there is a reader to clear; on an empty list the check after the stop would
  // pass for nothing.
  ASSERT_FALSE(engine_->scannedDevices.empty());
  auto before = delegate_->events.size();
  engine_->stopScan();
  EXPECT_EQ(delegate_->events.size(), before);
  EXPECT_TRUE(engine_->scannedDevices.empty());
  EXPECT_EQ(engine_->tagId, "");
  EXPECT_EQ(engine_->tapAndGoBoardingFloor, 0);
  // The tag and the boarding floor go back to their empty values while the sensitivity of 3 stays.
  EXPECT_EQ(engine_->sensitityLevel, 3);
  // Without a central manager, a later punch or listing answers 12 until a new scan starts.
  EXPECT_EQ(engine_->centralManager, nullptr);
}

TEST_F(OperationsTest, TapAndGoDataTakesTheStoredValues) {
  storeTapAndGo("77", 4, 3, 2, 1);
  // The arguments differ from the stored values in each place, so the checks show which side wins:
  // 77 over 999, floor 4 over 9, sensitivity 1 over 3.
  engine_->insertTapAndGoDataWithTag("999", 9, 9, 9, 3);
  EXPECT_EQ(delegate_->events.back().message, "Tap and Go data saved successfully");
  EXPECT_EQ(engine_->sensitityLevel, 1);
  EXPECT_EQ(engine_->tagId, "77");
  EXPECT_EQ(engine_->tapAndGoDestinationFloor, 4);
  // The stored tag is the one checked: "7a" fails with 16 although the argument "1" is numeric,
  // and the engine keeps the tag it had.
  defaults().setString("7a", TarneloBLEKeys::tagId);
  engine_->insertTapAndGoDataWithTag("1", 1, 1, 1, 1);
  EXPECT_EQ(delegate_->summary().back(), "bleFailure:16");
  EXPECT_EQ(engine_->tagId, "77");

  // Clears the floors, the sensitivity and the permission, but leaves the tag and the encryption
  // key in place.
  BLETapAndGodDefaultValue::shared().removeTapAndGoValues();
  for (const char* key : {TarneloBLEKeys::destinationFloor, TarneloBLEKeys::boardingFloor,
                          TarneloBLEKeys::selectedFloor, TarneloBLEKeys::sensitivity, TarneloBLEKeys::shouldAllowPunch})
    EXPECT_FALSE(defaults().objectForKey(key).has_value()) << key;
  EXPECT_TRUE(defaults().objectForKey(TarneloBLEKeys::tagId).has_value());
  EXPECT_TRUE(defaults().objectForKey(TarneloBLEKeys::encryptionKey).has_value());
}

TEST_F(OperationsTest, NoDelegateMeansNoReportAndNoCrash) {
  // Takes away the delegate given in SetUp. The calls below cover a failed punch, a failed
  // listing, the version and a scan start, which would otherwise report.
  engine_->setBleManagerDelegate({});
  engine_->makePunchWithTagId("x", 1, 1, 1, "");
  engine_->getDeviceList();
  engine_->getSdkVersion();
  engine_->startScan();
  pump();
  // The recorder is still alive but no longer attached, so an event here would mean that the
  // engine kept using it.
  EXPECT_TRUE(delegate_->events.empty());
}

}  // namespace
