// Connection and write: every terminal failure cancels and reports, the
// watchdog, and overlapping punches keeping their own frames.
#include "BleTestFixture.h"
#include "Facility/Storage/SignInSession.h"

namespace {

using corebluetooth::CBRemoteScript;

// Follows single punches from the tap to the final report by scripting how the simulated reader
// answers. A test adds a reader, bends its script, makes a record so that the engine can find it,
// punches and then moves the clock. What it checks is the agreement between several results: the
// reported code, the number of writes and cancels, the vibration and the record's wasPunched flag.
// The record must exist before the punch, and the events are cleared after the set-up because
// starting a scan reports too.
class ConnectionTest : public BleTest {
 protected:
  // The base set-up comes first because it creates the engine. Just the key is stored, not the
  // permission to punch, so adverts alone add no records and start no punches.
  void SetUp() override {
    BleTest::SetUp();
    defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
    startScanning();
  }
  // Heard just now, so in range; the engine admits none of its adverts here
  // (punching is not allowed), the record is made by hand.
  BLEDevicePtr record(const std::string& id, std::uint8_t type = 0x07) {
    // The advert comes first because the radio connects to a reader only while it was heard
    // recently; a record by itself would leave the punch pending.
    bringIntoRange(id, type);
    auto device = std::make_shared<BLEDevice>(
        radio().peripheral(id),
        std::make_shared<const corebluetooth::AdvertisementData>(corebluetooth::AdvertisementData{
            {corebluetooth::CBAdvertisementDataManufacturerDataKey, Manufacturer(type, 0x1F)}}),
        -50, type, std::vector<std::int64_t>{-50, 0, 0, 0, 0}, clock_->now());
    // The add must succeed, so a test calls this once per identifier unless the list was emptied
    // in between.
    EXPECT_TRUE(engine_->scannedDevices.add(device, clock_->now()));
    return device;
  }
  void bringIntoRange(const std::string& id, std::uint8_t type = 0x07) {
    // Refreshes the radio's idea of when the reader was last heard, without making a record.
    radio().advertise(id, Advert(Manufacturer(type, 0x1F)), -50);
    pump();
  }
};

// Walks one punch through the ways it can end badly at each stage: connect, service discovery,
// characteristic discovery and write. An error given by the radio is reported as 22; an end
// without such an error, like a missing characteristic, is 24.
TEST_F(ConnectionTest, TerminalFailuresCancelAndReport) {
  struct Case {
    const char* name;
    std::function<void(CBRemoteScript&)> script;
    std::string report;
    // True where a link was already up and has to be closed. A connection that failed has nothing
    // to cancel, so those two cases expect zero.
    bool cancelled;
  };
  const std::vector<Case> cases{
      {"service discovery error", [](CBRemoteScript& s) { s.serviceDiscovery = CBRemoteScript::Answer::fail; },
       "bleFailure:22", true},
      {"no write characteristic",
       [](CBRemoteScript& s) { s.services = {{TarneloBLE::kDorvaService, {TarneloBLE::kDorvaSecond}}}; },
       "bleFailure:24", true},
      {"no matching service", [](CBRemoteScript& s) { s.services.clear(); }, "bleFailure:24", true},
      {"characteristic discovery error",
       [](CBRemoteScript& s) { s.characteristicDiscovery = CBRemoteScript::Answer::fail; }, "bleFailure:22", true},
      {"write error", [](CBRemoteScript& s) { s.write = CBRemoteScript::Answer::fail; }, "bleFailure:22", true},
      {"connect failure with error", [](CBRemoteScript& s) { s.connect = CBRemoteScript::Connect::failWithError; },
       "bleFailure:22", false},
      {"connect failure without error",
       [](CBRemoteScript& s) { s.connect = CBRemoteScript::Connect::failWithoutError; }, "bleFailure:24", false},
  };
  for (const Case& c : cases) {
    // One engine serves the whole table, so the radio, the list and the events are cleared per
    // case; a leftover record for "R" would make the add in record() fail.
    radio().reset();
    engine_->scannedDevices.clear();
    delegate_->events.clear();
    addReader("R", true);
    // Changes the script now held by the radio, before the punch begins to use it.
    c.script(*radio().script("R"));
    auto device = record("R");
    engine_->makePunchWithTagId("1", 1, 1, 1, "R");
    pump();
    auto summary = delegate_->summary();
    ASSERT_FALSE(summary.empty()) << c.name;
    // Looks at the first event alone, because a failed connection is followed by a scanSuccess
    // from the restarted scan.
    EXPECT_EQ(summary[0], c.report) << c.name;
    EXPECT_EQ(delegate_->count("commandSuccess"), 0) << c.name;
    // Exactly one report: closing the link after a failure must not add a second one through the
    // disconnect.
    EXPECT_EQ(delegate_->count("bleFailure"), 1) << c.name;
    EXPECT_EQ(radio().cancelCount("R"), c.cancelled ? 1 : 0) << c.name;
    // The flag is set while an attempt runs and has to fall back, whichever stage failed.
    EXPECT_FALSE(device->wasPunched) << c.name;
    EXPECT_EQ(radio().peripheral("R")->state(), corebluetooth::CBPeripheralState::disconnected) << c.name;
    EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 0) << c.name;
  }
}

// A reader may offer the punch service more than once; only the discovery of
// every service together tells whether the write characteristic is missing.
TEST_F(ConnectionTest, WriteCharacteristicIsLookedForOnEveryService) {
  struct Case {
    const char* name;
    bool dorva;
    bool writeOnFirst;
    bool writeOnSecond;
    std::vector<std::string> report;
  };
  const std::vector<Case> cases{
      {"write on the second service", true, false, true, {"commandSuccess"}},
      {"write on the second service, other family", false, false, true, {"commandSuccess"}},
      {"write on the first service", true, true, false, {"commandSuccess"}},
      {"write on both services", true, true, true, {"commandSuccess"}},
      {"write on neither service", true, false, false, {"bleFailure:24"}},
  };
  for (const Case& c : cases) {
    radio().reset();
    engine_->scannedDevices.clear();
    delegate_->events.clear();
    corebluetooth::Haptics::shared().reset();
    auto& reader = addReader("R", c.dorva);
    const std::string service = c.dorva ? TarneloBLE::kDorvaService : TarneloBLE::kOtherService;
    const std::string write = c.dorva ? TarneloBLE::kDorvaWrite : TarneloBLE::kOtherWrite;
    const std::string second = c.dorva ? TarneloBLE::kDorvaSecond : TarneloBLE::kOtherSecond;
    // The second characteristic is present on both copies, so a copy without the write one still
    // answers its discovery with something.
    auto characteristics = [&](bool withWrite) {
      return withWrite ? std::vector<std::string>{second, write} : std::vector<std::string>{second};
    };
    // Replaces the single service that addReader scripted with two entries under one UUID.
    radio().script("R")->services = {{service, characteristics(c.writeOnFirst)},
                                     {service, characteristics(c.writeOnSecond)}};
    // The type byte has to fit the reader's family: 0x07 goes with the Dorva services and 0x03
    // with the other ones.
    auto device = record("R", c.dorva ? 0x07 : 0x03);
    engine_->makePunchWithTagId("1", 1, 1, 1, "R");
    pump();
    const bool written = c.writeOnFirst || c.writeOnSecond;
    EXPECT_EQ(delegate_->summary(), c.report) << c.name;
    // With the characteristic on both copies, written is true and the count is still one: a single
    // tap gives a single frame.
    EXPECT_EQ(radio().writes().size(), written ? 1u : 0u) << c.name;
    EXPECT_EQ(reader.acceptedCount(), written ? 1 : 0) << c.name;
    // The link is closed once in either outcome, after the confirmed write or after the failed
    // search.
    EXPECT_EQ(radio().cancelCount("R"), 1) << c.name;
    EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), written ? 1 : 0) << c.name;
    // A completed punch clears the flag as well, not just a failed one.
    EXPECT_FALSE(device->wasPunched) << c.name;
    if (written) {
      EXPECT_EQ(radio().writes()[0].characteristic, write) << c.name;
    }
  }
}

// The failure is reported before scanning resumes, and the scan's own success report follows it.
TEST_F(ConnectionTest, FailedConnectionRestartsScanning) {
  addReader("R", true);
  radio().script("R")->connect = CBRemoteScript::Connect::failWithError;
  // The text has to arrive in errorMessage() unchanged.
  radio().script("R")->connectErrorText = "Peer removed pairing information";
  record("R");
  delegate_->events.clear();
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  pump();
  EXPECT_EQ(delegate_->summary(), (std::vector<std::string>{"bleFailure:22", "scanSuccess"}));
  EXPECT_EQ(delegate_->events[0].error->errorMessage(), "Peer removed pairing information");
}

TEST_F(ConnectionTest, DisconnectBeforeTheWriteReports) {
  addReader("R", true);
  // Without an answer to service discovery the punch stays between connect and write, the state
  // this test needs.
  radio().script("R")->serviceDiscovery = CBRemoteScript::Answer::silence;
  auto device = record("R");
  delegate_->events.clear();
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  pump();
  EXPECT_TRUE(delegate_->events.empty());
  // The link drops with no error attached, so the report is 24 and not 22.
  radio().disconnect("R", std::nullopt);
  pump();
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:24"});
  EXPECT_FALSE(device->wasPunched);
}

TEST_F(ConnectionTest, WatchdogAbandonsASilentConnection) {
  addReader("R", true);
  radio().script("R")->connect = CBRemoteScript::Connect::silence;
  auto device = record("R");
  delegate_->events.clear();
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  pump();
  // Set as soon as the attempt starts, long before its result is known.
  EXPECT_TRUE(device->wasPunched);
  clock_->runFor(9.9);
  EXPECT_TRUE(delegate_->events.empty());
  clock_->runFor(0.2);
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:24"});
  // The connection never came up, yet the pending request is cancelled, so it cannot complete
  // later.
  EXPECT_EQ(radio().cancelCount("R"), 1);
  EXPECT_FALSE(device->wasPunched);
  // A completed punch leaves no watchdog behind.
  radio().script("R")->connect = CBRemoteScript::Connect::succeed;
  // Just the range is refreshed; the punch below finds the record made earlier, and a second
  // record() would try to add the same reader again.
  bringIntoRange("R");
  delegate_->events.clear();
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  pump();
  // 11 s is longer than the timeout, so a watchdog still running would add a bleFailure:24 here.
  clock_->runFor(11);
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"commandSuccess"});
}

// A reader still listed but no longer heard is out of range: the connection
// stays pending, nothing is written, and the punch's own timeout tells the
// tap as for a silent reader.
TEST_F(ConnectionTest, ATapOnAReaderOutOfRangeOpensNothingAndTimesOut) {
  struct Case {
    double silentFor;
    std::vector<std::string> told;
  };
  // One second is in range and half a second past the limit is just outside it. At 9 s the reader
  // is still under the 10 s after which it leaves the list, so the punch finds the record and
  // fails by timeout rather than as an unknown reader.
  for (const Case& c : std::vector<Case>{{1.0, {"commandSuccess"}},
                                         {corebluetooth::CBRadio::kInRangeSeconds + 0.5, {"bleFailure:24"}},
                                         {9.0, {"bleFailure:24"}}}) {
    SCOPED_TRACE(c.silentFor);
    radio().reset();
    engine_->scannedDevices.clear();
    auto& reader = addReader("R", true);
    record("R");
    clock_->runFor(c.silentFor);
    delegate_->events.clear();
    engine_->makePunchWithTagId("1", 1, 1, 1, "R");
    // Runs past the timeout instead of pumping, so a connection that stays pending gets as far as
    // its report.
    clock_->runFor(TarneloBLE::kPunchWatchdogSeconds + 0.1);
    EXPECT_EQ(delegate_->summary(), c.told);
    const bool opened = c.told.front() == "commandSuccess";
    EXPECT_EQ(reader.acceptedCount(), opened ? 1 : 0);
    EXPECT_EQ(radio().writes().size(), opened ? 1u : 0u);
    // Holds in both outcomes: a served link is closed and a pending one is given up.
    EXPECT_EQ(radio().peripheral("R")->state(), corebluetooth::CBPeripheralState::disconnected);
  }
}

// Stopping the scan drops the central manager and the attempts it had in
// flight: after a new scan a tap connects afresh, and nothing of the old
// attempt is told.
TEST_F(ConnectionTest, AnAttemptInFlightEndsWithTheScan) {
  auto& reader = addReader("R", true);
  radio().script("R")->connect = CBRemoteScript::Connect::silence;
  record("R");
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  pump();
  // Leaves the first connection unanswered at the moment the central manager goes away.
  engine_->stopScan();
  startScanning();
  radio().script("R")->connect = CBRemoteScript::Connect::succeed;
  // The stopped scan emptied the list, so the reader needs a new record before it can be punched.
  record("R");
  delegate_->events.clear();
  engine_->makePunchWithTagId("1", 1, 1, 1, "R");
  // Covers the timeout of the first attempt too, which began earlier; had its watchdog survived, a
  // bleFailure:24 would show up in this stretch.
  clock_->runFor(TarneloBLE::kPunchWatchdogSeconds + 0.1);
  EXPECT_EQ(radio().connectCount("R"), 2);
  EXPECT_EQ(radio().cancelCount("R"), 2) << "the first attempt's connection, then the write's link";
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"commandSuccess"});
  EXPECT_EQ(reader.acceptedCount(), 1);
}

// A door attempt belongs to the screens that made it. When a sign-out, a
// sign-in or a role switch ends them, a tap on a door out of range ends with
// them: the reader heard again gets no frame, nobody is told of it, and the
// engine keeps nothing of the person; the next tap connects afresh.
TEST_F(ConnectionTest, AnAttemptEndsUnheardWithTheScreensThatMadeIt) {
  struct Case {
    const char* name;
    // Both ways of ending take no argument and know nothing of this engine, so the engine has to
    // learn of the end by itself.
    void (*end)();
  };
  for (const Case& c : {Case{"sign-out or sign-in", &SignInSession::advance},
                        Case{"role switch", &SignInSession::leaveScreens}}) {
    SCOPED_TRACE(c.name);
    radio().reset();
    engine_->scannedDevices.clear();
    auto& reader = addReader("R", true);
    record("R");
    clock_->runFor(corebluetooth::CBRadio::kInRangeSeconds + 0.5);  // walked on
    // Personal values are put into the engine so that the checks after the end have something to
    // find cleared.
    engine_->tagId = "4321";
    engine_->tapAndGoBoardingFloor = engine_->tapAndGoDestinationFloor = engine_->tapAndGoSelectedFloor = 3;
    delegate_->events.clear();
    engine_->makePunchWithTagId("4321", 0, 0, 0, "R");
    pump();
    // Guards the rest of the test: had the attempt not been pending here, the silence checked
    // below would prove nothing.
    ASSERT_EQ(radio().peripheral("R")->state(), corebluetooth::CBPeripheralState::connecting);

    c.end();
    // The pending connection is cancelled at the end itself, not when the timeout comes round.
    EXPECT_EQ(radio().cancelCount("R"), 1);
    EXPECT_TRUE(engine_->scannedDevices.empty());
    EXPECT_EQ(engine_->tagId, "");
    // Three floors of 3 add up to 9 before the end, so zero shows that they were cleared.
    EXPECT_EQ(engine_->tapAndGoBoardingFloor + engine_->tapAndGoDestinationFloor + engine_->tapAndGoSelectedFloor, 0);
    // Walked back: the reader is heard through the attempt's timeout.
    for (int second = 0; second < 12; ++second) {
      // Twelve rounds of one second outlast the 10 s timeout, and the fresh advert in each round
      // would let a connection still pending go through.
      bringIntoRange("R");
      clock_->runFor(1.0);
    }
    EXPECT_TRUE(delegate_->events.empty()) << delegate_->summary().size();
    // Checked at the radio and at the reader: no write was made, and no frame arrived, not even a
    // rejected one.
    EXPECT_TRUE(radio().writes().empty());
    EXPECT_TRUE(reader.received().empty());
    EXPECT_EQ(radio().peripheral("R")->state(), corebluetooth::CBPeripheralState::disconnected);
    EXPECT_FALSE(engine_->bleManagerDelegate()) << "the screens that asked are gone";

    // The next screens' dashboard sets itself as it loads.
    engine_->setBleManagerDelegate(delegate_);
    // The list was emptied with the old screens, so the reader is recorded afresh. The scan itself
    // is not restarted, which shows that the engine can still punch.
    record("R");
    engine_->makePunchWithTagId("1", 1, 1, 1, "R");
    pump();
    EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"commandSuccess"});
    EXPECT_EQ(reader.acceptedCount(), 1);
  }
}

// Two punches are under way at once on readers of different families, with different tags and
// floors, so a frame, key or link mixed up between them would show.
TEST_F(ConnectionTest, OverlappingPunchesKeepTheirOwnFrameAndPeripheral) {
  auto& a = addReader("A", true);
  auto& b = addReader("B", false);
  // The values stand in the order of the punch arguments. A frame meant for B would carry 222 and
  // not be accepted here.
  a.expect({111, 1, 2, 3});
  b.expect({222, 4, 5, 6});
  record("A");
  record("B", 0x03);
  delegate_->events.clear();
  // Both taps are made before anything is pumped, so the second starts while the first is still
  // unfinished.
  engine_->makePunchWithTagId("111", 1, 2, 3, "A");
  engine_->makePunchWithTagId("222", 4, 5, 6, "B");
  pump();
  EXPECT_EQ(a.acceptedCount(), 1);
  EXPECT_EQ(b.acceptedCount(), 1);
  EXPECT_EQ(delegate_->count("commandSuccess"), 2);
  EXPECT_EQ(radio().cancelCount("A"), 1);
  EXPECT_EQ(radio().cancelCount("B"), 1);
  EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 2);
}

// A peripheral that already has services goes straight on to its characteristics. The signal
// strength read during the punch is kept with the record.
TEST_F(ConnectionTest, KnownServicesSkipDiscoveryAndRssiIsRecorded) {
  auto& a = addReader("A", true);
  auto device = record("A");
  auto peripheral = radio().peripheral("A");
  // Connected once already with services known: served directly.
  radio().script("A")->connect = CBRemoteScript::Connect::succeed;
  // A service discovery would never be answered, so the accepted frame proves that none was
  // needed.
  radio().script("A")->serviceDiscovery = CBRemoteScript::Answer::silence;
  // The service is given without characteristics; those are still found through the radio's
  // script.
  peripheral->mutableServices() =
      std::vector<corebluetooth::CBServicePtr>{std::make_shared<corebluetooth::CBService>(TarneloBLE::kDorvaService,
                                                                                          peripheral)};
  radio().script("A")->rssi = -47;
  engine_->makePunchWithTagId("1", 1, 1, 1, "A");
  pump();
  EXPECT_EQ(a.acceptedCount(), 1);
  // Stored as a magnitude: the scripted -47 becomes 47.
  EXPECT_EQ(device->lastPunchRSSI, 47);
  // An exact comparison works because the time comes from the manual clock.
  EXPECT_EQ(device->lastPunchTime, clock_->now());
}

TEST_F(ConnectionTest, SuccessOnADroppedLinkDoesNotVibrateOrCancel) {
  addReader("A", true);
  // Keeps the write unconfirmed, so the test can deliver the confirmation itself at the moment it
  // chooses.
  radio().script("A")->write = CBRemoteScript::Answer::silence;
  record("A");
  engine_->makePunchWithTagId("1", 1, 1, 1, "A");
  pump();
  // The write confirmation arrives after the link went down.
  auto peripheral = radio().peripheral("A");
  // Sets the state directly. Going through radio().disconnect would tell the engine of the drop
  // and end the punch as a failure.
  peripheral->setState(corebluetooth::CBPeripheralState::disconnected);
  delegate_->events.clear();
  auto characteristic = std::make_shared<corebluetooth::CBCharacteristic>(TarneloBLE::kDorvaWrite, std::weak_ptr<corebluetooth::CBService>());
  // Calls the engine's callback by hand in place of the radio, with no error, as for a confirmed
  // write.
  engine_->peripheralDidWriteValueForCharacteristicError(peripheral, characteristic, std::nullopt);
  // The write did reach the reader, so success is still reported; just the vibration and the
  // cancel depend on a live link.
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"commandSuccess"});
  EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 0);
  EXPECT_EQ(radio().cancelCount("A"), 0);
}

}  // namespace
