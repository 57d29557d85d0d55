// Bluetooth state mapping, the delayed beacon set-up and advertising.
#include "BleTestFixture.h"

namespace {

using corebluetooth::CBManagerState;

class StateTest : public BleTest {};

TEST_F(StateTest, EachStateMapsToItsError) {
  engine_->startScan();  // a new central still reports unknown: success
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"scanSuccess"});
  clock_->runFor(2.0);  // the radio is on: the delayed set-up scans again
  EXPECT_EQ(delegate_->summary(), (std::vector<std::string>{"scanSuccess", "scanSuccess"}));
  struct Case {
    int state;
    std::string report;
  };
  for (const Case& c : std::vector<Case>{{0, ""},
                                         {1, "scanFailure:4"},
                                         {2, "scanFailure:5"},
                                         {3, "scanFailure:2"},
                                         {4, "scanFailure:1"},
                                         {9, "scanFailure:5"},
                                         {-1, "scanFailure:5"}}) {
    delegate_->events.clear();
    radio().setState(static_cast<CBManagerState>(c.state));
    clock_->runFor(2.0);
    std::vector<std::string> expected;
    if (!c.report.empty()) expected.push_back(c.report);
    EXPECT_EQ(delegate_->summary(), expected) << c.state;
  }
  // startScan in a bad state reports the same error.
  delegate_->events.clear();
  engine_->startScan();
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"scanFailure:5"});
  // No central manager at all is error 3.
  engine_->stopScan();
  EXPECT_EQ(engine_->bluetoothStateError(), BleSdkError::fixed(3));
  EXPECT_EQ(engine_->bluetoothState(), std::nullopt);
}

TEST_F(StateTest, PowerOnSetsUpRangingAndAdvertisingOneSecondLater) {
  radio().setState(CBManagerState::poweredOff);
  engine_->startScan();
  clock_->runFor(0.1);
  delegate_->events.clear();
  radio().setState(CBManagerState::poweredOn);
  clock_->runFor(0.9);
  EXPECT_TRUE(delegate_->events.empty());
  EXPECT_EQ(engine_->locationManager->authorizationRequests(), 0);
  clock_->runFor(0.2);
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"scanSuccess"});
  EXPECT_EQ(engine_->locationManager->authorizationRequests(), 1);
  ASSERT_EQ(engine_->locationManager->rangedConstraints().size(), 1u);
  EXPECT_EQ(engine_->locationManager->rangedConstraints()[0].uuid, TarneloBLE::kServiceUUID);
  EXPECT_EQ(engine_->beaconRegion->identifier(), "com.example.MyBeacon1");
  EXPECT_TRUE(engine_->centralManager->isScanning());
  // The fresh peripheral manager advertises once it is powered on.
  EXPECT_TRUE(engine_->peripheralManager->isAdvertising());
  auto data = engine_->peripheralManager->advertisedData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->count(corelocation::CLBeaconRegion::kBeaconKey), 1u);

  // Leaving the foreground restarts advertising even with scanning stopped.
  engine_->stopScan();
  engine_->peripheralManager->stopAdvertising();
  engine_->startBeaconAdvertising();
  EXPECT_TRUE(engine_->peripheralManager->isAdvertising());
  // Region exit stops advertising, entry starts it again.
  engine_->locationManager->simulateExitRegion(*engine_->beaconRegion);
  pump();
  EXPECT_FALSE(engine_->peripheralManager->isAdvertising());
  engine_->locationManager->simulateEnterRegion(*engine_->beaconRegion);
  pump();
  EXPECT_TRUE(engine_->peripheralManager->isAdvertising());
}

TEST_F(StateTest, PlainRegionAdvertisesNothing) {
  engine_->startBeaconAdvertising();
  EXPECT_FALSE(engine_->peripheralManager->isAdvertising());
}

// With Bluetooth off a door heard just before is still listed, but a tap on
// it opens nothing: refused as an off radio once the engine knows the state,
// and ended with the state change when it comes in the moment the radio
// went off (the state is the one report).
TEST_F(StateTest, ATapWithTheRadioOffOpensNothing) {
  struct Case {
    const char* name;
    bool engineKnows;
    std::vector<std::string> told;
  };
  for (const Case& c : {Case{"the engine knows", true, {"bleFailure:1"}},
                        Case{"in the same moment", false, {"scanFailure:1"}}}) {
    SCOPED_TRACE(c.name);
    radio().reset();
    engine_ = TarneloBLE::create();
    engine_->setBleManagerDelegate(delegate_);
    storeTapAndGo();
    auto& reader = addReader("R", true);
    startScanning();
    radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -64);  // listed, too far for tap-and-go
    pump();
    ASSERT_EQ(engine_->scannedDevices.size(), 1u);
    radio().setState(CBManagerState::poweredOff);
    if (c.engineKnows) pump();
    delegate_->events.clear();
    engine_->makePunchWithTagId("123456", 0, 0, 0, "R");
    for (int second = 0; second <= 10; ++second) {
      radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -50);
      clock_->runFor(1.0);
    }
    EXPECT_EQ(delegate_->summary(), c.told);
    EXPECT_TRUE(radio().writes().empty());
    EXPECT_TRUE(reader.received().empty());
    EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 0);
  }
}

// A tap waiting for a reader out of range when the radio leaves the powered
// on state, whichever state it goes to: the attempt ends with it (watchdog
// and connection cancelled, the state its one report), so once the radio is
// back and the reader heard, a new tap opens the door at once.
TEST_F(StateTest, AnyStateButOnEndsTheAttemptsInFlight) {
  struct Case {
    int state;
    std::vector<std::string> told;
  };
  for (const Case& c : std::vector<Case>{{0, {}},
                                         {1, {"scanFailure:4"}},
                                         {2, {"scanFailure:5"}},
                                         {3, {"scanFailure:2"}},
                                         {4, {"scanFailure:1"}},
                                         {9, {"scanFailure:5"}}}) {
    SCOPED_TRACE(c.state);
    radio().reset();
    engine_ = TarneloBLE::create();
    engine_->setBleManagerDelegate(delegate_);
    storeTapAndGo();
    engine_->isTapAndGoEnabled = false;
    auto& reader = addReader("R", true);
    reader.expect({123456, 5, 1, 5});
    startScanning();
    radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -50);
    pump();
    clock_->runFor(3.0);  // out of range: the tap waits for the reader
    delegate_->events.clear();
    engine_->makePunchWithTagId("123456", 5, 1, 5, "R");
    pump();
    radio().setState(static_cast<CBManagerState>(c.state));
    pump();
    EXPECT_EQ(delegate_->summary(), c.told);
    radio().setState(CBManagerState::poweredOn);
    clock_->runFor(TarneloBLE::kBeaconSetupDelay + 0.1);
    radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -50);
    pump();
    EXPECT_TRUE(reader.received().empty()) << "the first tap connects nothing";
    delegate_->events.clear();
    engine_->makePunchWithTagId("123456", 5, 1, 5, "R");
    pump();
    EXPECT_EQ(reader.acceptedCount(), 1);
    EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"commandSuccess"});
    clock_->runFor(TarneloBLE::kPunchWatchdogSeconds + 1);
    EXPECT_EQ(delegate_->count("bleFailure"), 0) << "no watchdog of the first tap";
  }
}

TEST_F(StateTest, CallbacksNeverRunInsideTheCallThatCausedThem) {
  engine_->startScan();
  auto before = delegate_->events.size();
  radio().setState(CBManagerState::poweredOff);
  EXPECT_EQ(delegate_->events.size(), before);
  pump();
  EXPECT_EQ(delegate_->events.size(), before + 1);
}

}  // namespace
