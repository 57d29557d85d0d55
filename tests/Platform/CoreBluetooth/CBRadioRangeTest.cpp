// A connection completes only to a device in range, as on real hardware:
// one asked of a device out of range waits until it is heard again.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/CoreBluetooth/CBCentralManager.h"
#include "Platform/CoreBluetooth/CBCharacteristic.h"
#include "Platform/CoreBluetooth/CBPeripheral.h"
#include "Platform/CoreBluetooth/CBService.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"

namespace corebluetooth {
namespace {

// What the central was told, in order.
class ConnectionLog : public CBCentralManagerDelegate {
 public:
  // State changes are not logged, so the list holds connection results only and can be compared
  // whole.
  void centralManagerDidUpdateState(CBCentralManager&) override {}
  void centralManagerDidConnectPeripheral(CBCentralManager&, const CBPeripheralPtr&) override {
    told.push_back("connected");
  }
  void centralManagerDidFailToConnectPeripheralError(CBCentralManager&, const CBPeripheralPtr&,
                                                     const CBErrorOpt& error) override {
    // The two words keep a failure that carries an error apart from one that does not.
    told.push_back(error ? "failed with error" : "failed");
  }
  void centralManagerDidDisconnectPeripheralError(CBCentralManager&, const CBPeripheralPtr&,
                                                  const CBErrorOpt&) override {
    told.push_back("disconnected");
  }
  std::vector<std::string> told;
};

// Runs the shared radio and main run loop on a manual clock, so time passes only when a test runs
// the clock and the age of an advert is exact. Radio, run loop and current clock are global, so
// they are cleaned before and after each test.
class RadioRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::Clock::currentShared();
    // The manual clock goes in before the radio is reset and the central is made, so that neither
    // works against the previous clock.
    platform::Clock::setCurrent(clock_);
    platform::RunLoop::main().removeAllPending();
    CBRadio::shared().reset();
    central_ = CBCentralManager::create(log_);
    // Lets the work queued by creating the central finish before the test starts.
    clock_->runUntilIdle();
  }
  void TearDown() override {
    // The central goes first, then the radio and the pending work; the previous clock returns
    // last, so the whole clean-up still runs under the manual one.
    central_.reset();
    CBRadio::shared().reset();
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(previous_);
  }
  // Adds the one device these tests use, with its answer to a connection fixed in advance. It
  // counts as unheard until advertise() is called, and must be added again after each radio reset.
  CBPeripheralPtr device(CBRemoteScript::Connect connect) {
    CBRemoteScript script;
    script.identifier = "DOOR";
    script.connect = connect;
    return CBRadio::shared().addRemote(std::move(script));
  }
  // The advertisement is empty because only the moment it is heard matters here.
  static void advertise() { CBRadio::shared().advertise("DOOR", AdvertisementData{}, -50); }

  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<platform::Clock> previous_;
  std::shared_ptr<ConnectionLog> log_ = std::make_shared<ConnectionLog>();
  std::shared_ptr<CBCentralManager> central_;
};

TEST_F(RadioRangeTest, AConnectionIsAnsweredOnlyWithinTwoSecondsOfAnAdvert) {
  struct Case {
    const char* name;
    bool heard;
    double sinceAdvert;
    CBRemoteScript::Connect connect;
    std::vector<std::string> told;
  };
  using C = CBRemoteScript::Connect;
  // The limit itself is still in range: an advert exactly kInRangeSeconds old gets an answer, one
  // 2.5 s old gets none. A refusing device follows the same rule, so out of range not even its
  // refusal arrives.
  const std::vector<Case> cases{
      {"never heard", false, 0, C::succeed, {}},
      {"advertising now", true, 0, C::succeed, {"connected"}},
      {"heard 2 s ago", true, CBRadio::kInRangeSeconds, C::succeed, {"connected"}},
      {"heard 2.5 s ago", true, 2.5, C::succeed, {}},
      {"refusing, heard 1 s ago", true, 1, C::failWithError, {"failed with error"}},
      {"refusing, heard 30 s ago", true, 30, C::failWithError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, an advert from the case before could still count as recent for the same
    // identifier.
    CBRadio::shared().reset();
    log_->told.clear();
    auto peripheral = device(c.connect);
    if (c.heard) advertise();
    // Time moves between advert and request by sinceAdvert, which sets the age of the advert at
    // the moment of connecting.
    clock_->runFor(c.sinceAdvert);
    central_->connect(peripheral);
    clock_->runUntilIdle();
    EXPECT_EQ(log_->told, c.told);
    if (c.told.empty()) {
      // Silence is not failure: the unanswered request stays open and the peripheral stays in
      // connecting.
      EXPECT_EQ(peripheral->state(), CBPeripheralState::connecting);
    }
  }
}

// The request waits: the device's next advert answers it; a cancelled one
// is answered by nothing.
TEST_F(RadioRangeTest, APendingConnectionCompletesWhenTheDeviceIsHeardAgain) {
  auto peripheral = device(CBRemoteScript::Connect::succeed);
  central_->connect(peripheral);
  // A minute without an advert brings neither a connection nor an error, so the request does not
  // time out in that span.
  clock_->runFor(60);
  EXPECT_TRUE(log_->told.empty());
  // This one advert completes the earlier request; connect is not called a second time.
  advertise();
  clock_->runUntilIdle();
  EXPECT_EQ(log_->told, std::vector<std::string>{"connected"});
  EXPECT_EQ(peripheral->state(), CBPeripheralState::connected);

  CBRadio::shared().reset();
  log_->told.clear();
  peripheral = device(CBRemoteScript::Connect::succeed);
  central_->connect(peripheral);
  central_->cancelPeripheralConnection(peripheral);
  clock_->runUntilIdle();
  // Whatever the cancel itself reports is dropped, so the log then shows only what the advert
  // brings.
  log_->told.clear();
  advertise();
  clock_->runFor(5);
  EXPECT_TRUE(log_->told.empty());
  EXPECT_EQ(peripheral->state(), CBPeripheralState::disconnected);
}

// Off, the radio hears nothing and connects nothing: a device advertising
// then is not in range, a connection asked then or pending from before is
// never answered, and a link up before is gone. Back on, a connection asked
// anew is answered as usual.
TEST_F(RadioRangeTest, ARadioThatIsOffHearsAndConnectsNothing) {
  auto& radio = CBRadio::shared();
  struct Case {
    const char* name;
    bool connectBefore;  // asked while on, the device not yet heard
    bool connectedBefore;
  };
  // The flags pick the start: with neither set, connect is called after the radio goes off; with
  // connectBefore the request is already waiting; with connectedBefore the device is heard first,
  // so the request can complete.
  for (const Case& c : {Case{"asked while off", false, false}, Case{"pending from before", true, false},
                        Case{"connected before", false, true}}) {
    SCOPED_TRACE(c.name);
    radio.reset();
    log_->told.clear();
    auto peripheral = device(CBRemoteScript::Connect::succeed);
    if (c.connectedBefore) advertise();
    if (c.connectBefore || c.connectedBefore) central_->connect(peripheral);
    clock_->runUntilIdle();
    // Drops the "connected" of the third case, so that everything logged from here on comes from
    // the radio being off.
    log_->told.clear();
    radio.setState(CBManagerState::poweredOff);
    if (!c.connectBefore && !c.connectedBefore) central_->connect(peripheral);
    for (int i = 0; i < 3; ++i) {
      advertise();
      // Each check comes half a second after an advert, well within the two seconds, so only the
      // radio being off can explain that the device is not in range.
      clock_->runFor(0.5);
      EXPECT_FALSE(radio.inRange("DOOR"));
    }
    // Holds for the third case too: its link is lost without a disconnect callback, and only the
    // state of the peripheral shows it.
    EXPECT_TRUE(log_->told.empty());
    EXPECT_EQ(peripheral->state(), CBPeripheralState::disconnected);
    radio.setState(CBManagerState::poweredOn);
    // The device is now truly in range. Had a request survived the time off, this advert would
    // complete it and show up in the log.
    advertise();
    clock_->runFor(1.0);
    EXPECT_TRUE(log_->told.empty()) << "nothing asked while off is answered once on";
    // The same peripheral object can be connected again without being added anew.
    central_->connect(peripheral);
    clock_->runUntilIdle();
    EXPECT_EQ(log_->told, std::vector<std::string>{"connected"});
  }
}

// What the peripheral was told, in order.
class ReplyLog : public CBPeripheralDelegate {
 public:
  // Errors are not looked at here or in the other callbacks: a failed reply logs the same word as
  // a good one. An empty log therefore means that no callback came, not even one carrying an
  // error.
  void peripheralDidDiscoverServices(const CBPeripheralPtr&, const CBErrorOpt&) override { told.push_back("services"); }
  void peripheralDidDiscoverCharacteristicsForServiceError(const CBPeripheralPtr&, const CBServicePtr&,
                                                           const CBErrorOpt&) override {
    told.push_back("characteristics");
  }
  void peripheralDidWriteValueForCharacteristicError(const CBPeripheralPtr&, const CBCharacteristicPtr&,
                                                     const CBErrorOpt&) override {
    told.push_back("write");
  }
  void peripheralDidUpdateValueForCharacteristicError(const CBPeripheralPtr&, const CBCharacteristicPtr&,
                                                      const CBErrorOpt&) override {
    told.push_back("read");
  }
  void peripheralDidReadRSSIError(const CBPeripheralPtr&, int, const CBErrorOpt&) override { told.push_back("rssi"); }
  std::vector<std::string> told;
};

// A reply asked for while the link was up is never delivered once the link
// or the radio is down, even if it was queued before.
TEST_F(RadioRangeTest, NoReplyIsDeliveredAfterItsLinkEnds) {
  enum class Ask { services, characteristics, write, read, rssi };
  // Ending::none is the control. It shows that each request does produce its reply when the link
  // stays up; without it, the empty logs of the other endings would prove nothing.
  enum class Ending { none, radioOff, deviceDisconnects, centralCancels };
  // The text serves twice, in the trace and as the word ReplyLog must record, so it has to match
  // what the callbacks push.
  const std::vector<std::pair<Ask, std::string>> asks{{Ask::services, "services"},
                                                      {Ask::characteristics, "characteristics"},
                                                      {Ask::write, "write"},
                                                      {Ask::read, "read"},
                                                      {Ask::rssi, "rssi"}};
  auto& radio = CBRadio::shared();
  const std::vector<std::pair<Ending, std::string>> endings{{Ending::none, "the link stays up"},
                                                            {Ending::radioOff, "the radio goes off"},
                                                            {Ending::deviceDisconnects, "the device disconnects"},
                                                            {Ending::centralCancels, "the central cancels"}};
  for (const auto& [ending, how] : endings) {
    for (const auto& [ask, name] : asks) {
      SCOPED_TRACE(name + ", then " + how);
      radio.reset();
      CBRemoteScript script;
      script.identifier = "DOOR";
      // The identifiers S1 and C1 must match the service and characteristic objects built below,
      // which the requests refer to.
      script.services = {{"S1", {"C1"}}};
      auto peripheral = radio.addRemote(std::move(script));
      auto replies = std::make_shared<ReplyLog>();
      peripheral->setDelegate(replies);
      advertise();
      central_->connect(peripheral);
      clock_->runUntilIdle();
      ASSERT_EQ(peripheral->state(), CBPeripheralState::connected);
      // Built directly instead of discovered, because a discovery would put its own replies in the
      // log before the request under test.
      auto service = std::make_shared<CBService>("S1", peripheral);
      auto characteristic = std::make_shared<CBCharacteristic>("C1", service);

      switch (ask) {
        case Ask::services: peripheral->discoverServices(std::nullopt); break;
        case Ask::characteristics: peripheral->discoverCharacteristics(std::nullopt, service); break;
        case Ask::write:
          // Only a write with response is acknowledged; one without would leave the log empty even
          // while the link is up.
          peripheral->writeValue(platform::Bytes{1, 2}, characteristic, CBCharacteristicWriteType::withResponse);
          break;
        case Ask::read: peripheral->readValue(characteristic); break;
        case Ask::rssi: peripheral->readRSSI(); break;
      }
      // The clock is not run between request and ending, so the reply is still outstanding when
      // the link goes. Running it earlier would deliver the reply and miss the case.
      switch (ending) {
        case Ending::none: break;
        case Ending::radioOff: radio.setState(CBManagerState::poweredOff); break;
        case Ending::deviceDisconnects: radio.disconnect("DOOR", std::nullopt); break;
        case Ending::centralCancels: central_->cancelPeripheralConnection(peripheral); break;
      }
      clock_->runUntilIdle();
      const std::vector<std::string> expected =
          ending == Ending::none ? std::vector<std::string>{name} : std::vector<std::string>{};
      // Comparing the whole list also catches a reply delivered twice or one of the wrong kind.
      EXPECT_EQ(replies->told, expected);
      // The radio is switched on again and the clock run until idle, so that the next round starts
      // with nothing left over from this one.
      if (ending == Ending::radioOff) radio.setState(CBManagerState::poweredOn);
      clock_->runUntilIdle();
    }
  }
}

}  // namespace
}  // namespace corebluetooth
