// End to end on the simulated radio: the engine decides, connects and writes;
// the reader emulator decrypts and checks every frame.
#include <algorithm>

#include "BleTestFixture.h"
#include "Facility/Storage/SignInSession.h"
#include "Platform/Foundation/Log.h"

namespace {

using corebluetooth::CBRadio;
using corebluetooth::CBRemoteScript;

class TapAndGoTest : public BleTest {
 protected:
  // A case of a table starts on a quiet radio with a new engine.
  void freshEngine() {
    radio().reset();
    engine_ = TarneloBLE::create();
    engine_->setBleManagerDelegate(delegate_);
  }
  void advertise(const std::string& id, int rssi, std::uint8_t type = 0x07, std::uint8_t flag = 0x1F) {
    radio().advertise(id, Advert(Manufacturer(type, flag)), rssi);
    pump();
  }
};

TEST_F(TapAndGoTest, QualifyingReaderIsPunchedOnceAndTheEmulatorAcceptsTheFrame) {
  storeTapAndGo();
  auto& reader = addReader("R1", true);
  reader.expect({123456, 5, 1, 5});
  startScanning();
  delegate_->events.clear();

  advertise("R1", -50);
  EXPECT_EQ(reader.acceptedCount(), 1);
  ASSERT_EQ(reader.received().size(), 1u);
  EXPECT_TRUE(reader.received()[0].framed);
  EXPECT_EQ(delegate_->count("commandSuccess"), 1);
  EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 1);
  EXPECT_EQ(radio().cancelCount("R1"), 1);
  EXPECT_EQ(radio().writes()[0].characteristic, TarneloBLE::kDorvaWrite);

  // The reader keeps advertising for under 3 s: the guards hold.
  for (int i = 0; i < 5; ++i) {
    clock_->advance(0.5);
    advertise("R1", -50);
  }
  EXPECT_EQ(radio().connectCount("R1"), 1);
  EXPECT_EQ(delegate_->count("commandSuccess"), 1);
  EXPECT_EQ(delegate_->count("bleFailure"), 0);

  // Past the guard the reader can be punched again.
  clock_->advance(1.0);
  advertise("R1", -50);
  EXPECT_EQ(radio().connectCount("R1"), 2);
}

// The record of a reader holds the advertisement it was handed, advert
// after advert, as the radio hands it to every listener: never a copy.
TEST_F(TapAndGoTest, AReadersRecordHoldsTheAdvertisementItIsHanded) {
  storeTapAndGo();
  defaults().setString("", TarneloBLEKeys::tagId);  // listing only
  startScanning();
  const auto advert =
      std::make_shared<const corebluetooth::AdvertisementData>(Advert(Manufacturer(0x07, 0x1F), "Door"));
  for (int i = 0; i < 3; ++i) {
    radio().advertise("R1", advert, -50);
    pump();
    const auto record = engine_->findScannedDevice("R1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->advertisementData.get(), advert.get());
    EXPECT_EQ(record->localName(), "Door");
  }
}

TEST_F(TapAndGoTest, OutsideTheThresholdNothingIsPunched) {
  storeTapAndGo();
  auto& reader = addReader("R1", true);
  startScanning();
  advertise("R1", -62);  // sensitivity 2, Dorva family: -60
  advertise("R1", -62);
  EXPECT_EQ(radio().connectCount("R1"), 0);
  EXPECT_EQ(reader.received().size(), 0u);
  EXPECT_EQ(engine_->scannedDevices.size(), 1u);
}

TEST_F(TapAndGoTest, AdmissionRules) {
  struct Case {
    const char* name;
    int allow;
    int rssi;
    platform::Bytes data;
    bool recorded;
  };
  const platform::Bytes ok = Manufacturer(0x07, 0x1F);
  for (const Case& c : std::vector<Case>{
           {"allowed", 1, -65, ok, true},
           {"too weak", 1, -66, ok, false},
           {"positive", 1, 1, ok, false},
           {"zero", 1, 0, ok, true},
           {"not allowed", 0, -50, ok, false},
           {"type 2", 1, -50, Manufacturer(0x02, 0x1F), false},
           {"type 6", 1, -50, Manufacturer(0x06, 0x1F), false},
           {"five bytes", 1, -50, {0x4C, 0, 0, 5, 0}, false},
       }) {
    engine_->stopScan();
    storeTapAndGo("123456", 5, 1, 5, 2, c.allow);
    defaults().setString("", TarneloBLEKeys::tagId);  // no punches here
    startScanning();
    radio().advertise("X", Advert(c.data), c.rssi);
    pump();
    EXPECT_EQ(engine_->scannedDevices.size(), c.recorded ? 1u : 0u) << c.name;
  }
}

TEST_F(TapAndGoTest, MissingFlagReports17AtMostOncePerGuardInterval) {
  storeTapAndGo();
  addReader("R1", true);
  startScanning();
  delegate_->events.clear();
  for (int i = 0; i < 10; ++i) {
    advertise("R1", -50, 0x07, 0x0F);  // flag digit "0"
    clock_->advance(0.2);
  }
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:17"});
  clock_->advance(1.5);
  advertise("R1", -50, 0x07, 0x0F);
  EXPECT_EQ(delegate_->count("bleFailure"), 2);
  EXPECT_EQ(radio().connectCount("R1"), 0);
}

// A connection that takes its time to fail, then a new try as soon as the
// guard allows that fails at once: the second failure is not told again.
TEST_F(TapAndGoTest, FailedTriesOfOneReaderAreReportedAtMostOncePerGuardInterval) {
  storeTapAndGo();
  addReader("R1", true);
  radio().script("R1")->connect = CBRemoteScript::Connect::silence;
  startScanning();
  delegate_->events.clear();
  corebluetooth::CBError refused;
  refused.localizedDescription = "Peer refused the connection";
  auto refuse = [&] {
    engine_->centralManagerDidFailToConnectPeripheralError(*engine_->centralManager, radio().peripheral("R1"),
                                                           refused);
    pump();
  };
  advertise("R1", -50);  // first try
  EXPECT_EQ(radio().connectCount("R1"), 1);
  clock_->advance(2.9);
  refuse();
  EXPECT_EQ(delegate_->count("bleFailure"), 1);
  clock_->advance(0.05);
  advertise("R1", -50);  // 2.95 s after the try: too soon
  EXPECT_EQ(radio().connectCount("R1"), 1);
  clock_->advance(0.05);
  advertise("R1", -50);  // 3.0 s after it: tried again
  EXPECT_EQ(radio().connectCount("R1"), 2);
  clock_->advance(0.1);
  refuse();
  EXPECT_EQ(delegate_->count("bleFailure"), 1) << "0.2 s after the last report";
  // Another reader's failures are its own.
  addReader("R2", true);
  radio().script("R2")->connect = CBRemoteScript::Connect::failWithError;
  advertise("R2", -50);
  EXPECT_EQ(delegate_->count("bleFailure"), 2);
  // A tap on the refusing door is always answered.
  radio().script("R1")->connect = CBRemoteScript::Connect::failWithError;
  engine_->makePunchWithTagId("123456", 5, 1, 5, "R1");
  pump();
  EXPECT_EQ(delegate_->count("bleFailure"), 3);
}

// Adverts handled in one turn of the main loop each queue a task; the
// tasks take the guards again, so one connection goes out and its outcome
// is told once.
TEST_F(TapAndGoTest, AdvertsHandledInOneTurnMakeOneAttempt) {
  struct Case {
    const char* name;
    CBRemoteScript::Connect connect;
    std::vector<std::string> told;
    int frames;
  };
  for (const Case& c : std::vector<Case>{{"accepting", CBRemoteScript::Connect::succeed, {"commandSuccess"}, 1},
                                         {"refusing", CBRemoteScript::Connect::failWithError,
                                          {"bleFailure:22", "scanSuccess"}, 0}}) {
    SCOPED_TRACE(c.name);
    freshEngine();
    storeTapAndGo();
    auto& reader = addReader("R1", true);
    radio().script("R1")->connect = c.connect;
    startScanning();
    delegate_->events.clear();
    for (int i = 0; i < 3; ++i) radio().advertise("R1", Advert(Manufacturer(0x07, 0x1F)), -50);
    pump();
    EXPECT_EQ(radio().connectCount("R1"), 1);
    EXPECT_EQ(delegate_->summary(), c.told);
    EXPECT_EQ(static_cast<int>(reader.received().size()), c.frames);
  }
}

// A tap on a door that tap-and-go is still connecting to joins that
// attempt: no second connection, one answer, and the tap's own frame when
// none was written yet.
TEST_F(TapAndGoTest, ATapDuringATapAndGoAttemptJoinsItAndIsAnsweredOnce) {
  struct Case {
    const char* name;
    bool refused;
    std::vector<std::string> told;
  };
  for (const Case& c : std::vector<Case>{{"refused", true, {"bleFailure:22", "scanSuccess"}},
                                         {"connected", false, {"commandSuccess"}}}) {
    SCOPED_TRACE(c.name);
    freshEngine();
    storeTapAndGo();
    auto& reader = addReader("R1", true);
    reader.expect({123456, 0, 0, 0});  // the tap's floors, not tap-and-go's
    radio().script("R1")->connect = CBRemoteScript::Connect::silence;
    startScanning();
    delegate_->events.clear();
    advertise("R1", -50);  // tap-and-go connects; the reader takes its time
    ASSERT_EQ(radio().connectCount("R1"), 1);
    clock_->advance(1.0);
    advertise("R1", -50);
    engine_->makePunchWithTagId("123456", 0, 0, 0, "R1");
    pump();
    EXPECT_EQ(radio().connectCount("R1"), 1);
    // The platform answers every connection asked of it.
    auto peripheral = radio().peripheral("R1");
    for (int i = 0; i < radio().connectCount("R1"); ++i) {
      if (c.refused) {
        corebluetooth::CBError refused;
        refused.localizedDescription = "Peer refused the connection";
        engine_->centralManagerDidFailToConnectPeripheralError(*engine_->centralManager, peripheral, refused);
      } else {
        peripheral->setState(corebluetooth::CBPeripheralState::connected);
        engine_->centralManagerDidConnectPeripheral(*engine_->centralManager, peripheral);
      }
      pump();
    }
    EXPECT_EQ(delegate_->summary(), c.told);
    EXPECT_EQ(reader.acceptedCount(), c.refused ? 0 : 1);
    EXPECT_EQ(reader.received().size(), c.refused ? 0u : 1u);
  }
}

// A reader heard just before the sign-in ends qualifies, and its try is
// queued for the next turn; by then the person's screens have gone, and the
// try is not made with their tag.
TEST_F(TapAndGoTest, ATryQueuedBeforeTheSessionEndsIsNotMade) {
  storeTapAndGo();
  auto& reader = addReader("R1", true);
  startScanning();
  delegate_->events.clear();
  const auto advert = std::make_shared<const corebluetooth::AdvertisementData>(Advert(Manufacturer(0x07, 0x1F)));
  engine_->centralManagerDidDiscoverPeripheralAdvertisementDataRSSI(*engine_->centralManager, radio().peripheral("R1"),
                                                                    advert, -50);
  SignInSession::advance();
  pump();
  EXPECT_EQ(radio().connectCount("R1"), 0);
  EXPECT_TRUE(reader.received().empty());
  EXPECT_TRUE(delegate_->events.empty());
}

TEST_F(TapAndGoTest, SixByteReaderIsRecordedButReports17) {
  storeTapAndGo();
  startScanning();
  delegate_->events.clear();
  radio().advertise("S", Advert({0x4C, 0, 0, 5, 0, 0x07}), -50);
  pump();
  EXPECT_EQ(engine_->scannedDevices.size(), 1u);
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"bleFailure:17"});
}

TEST_F(TapAndGoTest, EmptyValuesNeverPunch) {
  for (auto [tag, floors] : std::vector<std::pair<std::string, int>>{{"   ", 3}, {"123", 0}}) {
    engine_->stopScan();
    storeTapAndGo(tag, floors, floors, floors);
    addReader("R1", true);
    startScanning();
    advertise("R1", -50);
    EXPECT_EQ(radio().connectCount("R1"), 0) << tag;
  }
}

TEST_F(TapAndGoTest, TheReaderThatQualifiedIsTheOnePunched) {
  storeTapAndGo();
  auto& near = addReader("NEAR", true);
  auto& far = addReader("FAR", true);
  far.expect({123456, 5, 1, 5});
  startScanning();
  // NEAR is seen once (no distance yet, so it sorts first) but is too weak to
  // qualify; FAR then qualifies.
  advertise("NEAR", -64);
  advertise("FAR", -50);
  EXPECT_EQ(radio().connectCount("NEAR"), 0);
  EXPECT_EQ(radio().connectCount("FAR"), 1);
  EXPECT_EQ(far.acceptedCount(), 1);
  EXPECT_EQ(near.received().size(), 0u);
}

TEST_F(TapAndGoTest, SensitivityPicksTheThreshold) {
  struct Case {
    int sensitivity;
    int rssi;
    bool dorva;
    bool punched;
  };
  for (const Case& c : std::vector<Case>{{2, -58, true, true},
                                         {2, -62, true, false},
                                         {1, -56, true, false},
                                         {3, -64, true, true},
                                         {5, -60, true, true},
                                         {2, -51, false, true},
                                         {2, -52, false, false}}) {
    freshEngine();
    storeTapAndGo("123456", 5, 3, 5, c.sensitivity);
    addReader("R", c.dorva);
    startScanning();
    radio().advertise("R", Advert(Manufacturer(c.dorva ? 0x07 : 0x03, 0x1F)), c.rssi);
    pump();
    EXPECT_EQ(radio().connectCount("R"), c.punched ? 1 : 0)
        << "sensitivity " << c.sensitivity << " rssi " << c.rssi << " dorva " << c.dorva;
  }
}

// The decision log prints the reader's own values (name, range, punched,
// median, thresholds, distance) as label and value apart, so a space follows
// the label's own; the stored values follow their label directly.
TEST_F(TapAndGoTest, DecisionLogLinesAreExact) {
  struct Case {
    const char* name;
    std::string localName;
    std::uint8_t type;
    std::uint8_t flag;
    int sensitivity;
    std::vector<int> rssis;
    std::vector<std::string> block;
  };
  const std::vector<Case> cases{
      {"first advert, named",
       "Lobby door",
       0x07,
       0x1F,
       2,
       {-50},
       {"deviceName:  Lobby door", "isOutOfRange:  false", "wasPunched:  false", "midValue :  0", "iTapRSSI :  -60",
        "punchThreshold :  -70", "tagId: 123456", "boarding Floor: 1", "destination Floor: 5", "selected Floor: 5",
        "isAllowedPunch: 1", "estimateDistance:  0"}},
      {"out of range, unnamed",
       "",
       0x03,
       0x1F,
       1,
       {-60, -60, -60, 0},
       {"deviceName:  ", "isOutOfRange:  true", "wasPunched:  false", "midValue :  -60", "iTapRSSI :  -45",
        "punchThreshold :  -55", "tagId: 123456", "boarding Floor: 1", "destination Floor: 5", "selected Floor: 5",
        "isAllowedPunch: 1", "estimateDistance:  -1"}},
      {"no flag, fractional distance",
       "Gate",
       0x07,
       0x00,
       2,
       {-50, -30},
       {"deviceName:  Gate", "isOutOfRange:  false", "wasPunched:  false", "midValue :  0", "iTapRSSI :  -60",
        "punchThreshold :  -70", "tagId: 123456", "boarding Floor: 1", "destination Floor: 5", "selected Floor: 5",
        "isAllowedPunch: 1", "estimateDistance:  0.0009765625"}},
  };
  const auto previous = platform::MinimumLogLevel();
  platform::SetMinimumLogLevel(platform::LogLevel::kDebug);
  for (const Case& c : cases) {
    freshEngine();
    storeTapAndGo("123456", 5, 1, 5, c.sensitivity);
    addReader("R", c.type == 0x07);
    startScanning();
    platform::LogCapture capture;
    for (int rssi : c.rssis) {
      capture.clear();
      radio().advertise("R", Advert(Manufacturer(c.type, c.flag), c.localName), rssi);
      pump();
    }
    auto lines = capture.lines();
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("deviceName:", 0) == 0; });
    ASSERT_NE(first, lines.end()) << c.name;
    ASSERT_GE(lines.end() - first, static_cast<std::ptrdiff_t>(c.block.size())) << c.name;
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(c.block.size())), c.block)
        << c.name;
  }
  platform::SetMinimumLogLevel(previous);
}

TEST_F(TapAndGoTest, StaleReadersArePrunedOnLastSeen) {
  storeTapAndGo();
  defaults().setString("", TarneloBLEKeys::tagId);
  startScanning();
  radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -50);
  pump();
  clock_->advance(9.0);
  radio().advertise("R", Advert(Manufacturer(0x07, 0x1F)), -50);
  pump();
  clock_->advance(3.0);
  engine_->timerFunction();
  EXPECT_EQ(engine_->scannedDevices.size(), 1u);  // first seen 12 s ago, last seen 3 s ago
  clock_->advance(8.0);
  engine_->timerFunction();
  EXPECT_EQ(engine_->scannedDevices.size(), 0u);
}

// Thousands of readers heard at once: the list keeps the nearest
// kMaxReaders, a door heard louder than them still comes in (and is opened
// by tap-and-go), and one no louder than the quietest listed stays out.
TEST_F(TapAndGoTest, AFloodOfReadersKeepsTheListBoundedAndTheNearestListed) {
  storeTapAndGo();
  defaults().setString("", TarneloBLEKeys::tagId);  // listing only, no punches
  startScanning();
  constexpr std::size_t kFlood = 3000;
  for (std::size_t i = 0; i < kFlood; ++i) {
    // Louder and quieter ones mixed: -64 to -55 dBm.
    radio().advertise("FLOOD-" + std::to_string(i), Advert(Manufacturer(0x07, 0x1F), "Flood"),
                      -64 + static_cast<int>(i % 10));
  }
  pump();
  ASSERT_EQ(engine_->scannedDevices.size(), BLEDeviceList::kMaxReaders);
  for (const auto& device : engine_->scannedDevices.all()) EXPECT_EQ(device->rssiHistory.front(), -55);
  // Heard no louder than the quietest listed: not listed.
  advertise("TIE", -55);
  EXPECT_FALSE(engine_->findScannedDevice("TIE"));
  // A listed reader keeps its record: its adverts update it in place.
  const auto listed = engine_->scannedDevices.all().front();
  const std::string id = *listed->identifierText();
  radio().advertise(id, Advert(Manufacturer(0x07, 0x1F), "Flood"), -56);
  pump();
  EXPECT_EQ(engine_->findScannedDevice(id), listed);
  EXPECT_EQ(listed->rssiHistory.front(), -56);
  // The door the person stands at is louder: listed in the place of one
  // heard farther away (the one just heard at -56), and opened.
  storeTapAndGo();
  auto& door = addReader("DOOR", true);
  door.expect({123456, 5, 1, 5});
  advertise("DOOR", -50);
  EXPECT_EQ(engine_->scannedDevices.size(), BLEDeviceList::kMaxReaders);
  ASSERT_TRUE(engine_->findScannedDevice("DOOR"));
  EXPECT_FALSE(engine_->findScannedDevice(id));
  EXPECT_EQ(door.acceptedCount(), 1);
}

}  // namespace
