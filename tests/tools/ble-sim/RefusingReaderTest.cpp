// A reader that refuses every connection, heard five times a second with
// tap-and-go on: the engine tries it once per guard interval and says so at
// most that often, while a tap on its door still tries and answers at once.
// And a reader that cannot answer a tap, being out of range: the attempt
// that timed out leaves nothing behind for when it is heard again.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/tools/ble-sim/PlayedScenario.h"
#include "tools/ble-sim/ScenarioRunner.h"

namespace {

using nlohmann::json;
using played::Play;
using played::TimesOf;

// Heard every 0.2 s from 0.5 s to 9 s, unless its adverts are given.
json RefusingReaderScenario(const std::string& connect, const json& actions, const json& adverts = nullptr) {
  json reader{{"id", "DOOR-1"}, {"localName", "Lobby door"}, {"manufacturerData", "4c00 0005 0007 1f"},
              {"connect", connect}};
  if (adverts.is_null()) {
    reader.update(json{{"rssi", -50}, {"from", 0.5}, {"every", 0.2}, {"until", 9}});
  } else {
    reader["adverts"] = adverts;
  }
  return json{
      {"defaults",
       {{"tagId", "123456"}, {"destinationFloor", 5}, {"boardingFloor", 1}, {"selectedFloor", 5},
        {"sensitivity", 2}, {"shouldAllowPunch", 1}, {"encryptionKey", "00112233445566778899aabbccddeeff"}}},
      {"readers", json::array({reader})},
      {"actions", actions}};
}

// Adverts at the given times, at -50 dBm unless given.
json AdvertsAt(const std::vector<double>& times, int rssi = -50) {
  json adverts = json::array();
  for (double at : times) adverts.push_back(json{{"at", at}, {"rssi", rssi}});
  return adverts;
}

TEST(RefusingReader, TapAndGoTriesAndReportsOncePerGuardInterval) {
  const json tapAndGo = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                     json{{"action", "wait"}, {"seconds", 10}}});
  for (const auto& [connect, code] : {std::pair{"failWithError", "code=22"}, std::pair{"failWithoutError", "code=24"}}) {
    SCOPED_TRACE(connect);
    const std::string output = Play(RefusingReaderScenario(connect, tapAndGo));
    const std::vector<double> reports = TimesOf(output, "onBleManagerFailureWithError");
    // 8.5 s of advertisements: tries at 0.5, 3.5 and 6.5 s, no more.
    ASSERT_EQ(reports.size(), 3u) << output;
    EXPECT_EQ(TimesOf(output, code).size(), 3u) << output;
    EXPECT_NEAR(reports[0], 0.5, 1e-9);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 3.0 - 1e-9) << output;
  }
}

// Adverts that arrive together, as from a reader heard at 5-10 Hz by a
// phone whose main thread was busy: one try and one report per 3 s still.
TEST(RefusingReader, AdvertsThatArriveTogetherAreTriedAndReportedOncePerGuardInterval) {
  const json tapAndGo = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                     json{{"action", "wait"}, {"seconds", 10}}});
  const json bunched = AdvertsAt({0.5, 0.5, 0.5, 4.0, 4.0});
  for (const auto& [connect, code] : {std::pair{"failWithError", "code=22"}, std::pair{"failWithoutError", "code=24"}}) {
    SCOPED_TRACE(connect);
    const std::string output = Play(RefusingReaderScenario(connect, tapAndGo, bunched));
    EXPECT_EQ(TimesOf(output, "onBleManagerFailureWithError"), (std::vector<double>{0.5, 4.0})) << output;
    EXPECT_EQ(TimesOf(output, code).size(), 2u) << output;
  }
}

// A tap on a reader that never answers is told by the tap's own timeout,
// 10 s after it, with tap-and-go on and the reader heard near enough for it
// meanwhile; whether tap-and-go had begun an attempt first or not.
TEST(RefusingReader, ATapOnASilentReaderIsToldByItsOwnTimeoutWhileTapAndGoIsOn) {
  const json tapAt1 = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                   json{{"action", "wait"}, {"seconds", 1.0}},
                                   json{{"action", "punch"}, {"reader", "DOOR-1"}},
                                   json{{"action", "wait"}, {"seconds", 20}}});
  // Heard too weak for tap-and-go before the tap, near enough after it.
  json approaching = AdvertsAt({0.5}, -64);
  for (double at = 1.5; at <= 9.0; at += 0.5) approaching.push_back(json{{"at", at}, {"rssi", -50}});
  struct Case {
    const char* name;
    json adverts;
    double toldAt;
  };
  const std::vector<Case> cases{{"tap-and-go tried first: the tap joins its attempt", nullptr, 10.5},
                                {"the tap tried first", approaching, 11.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = Play(RefusingReaderScenario("silence", tapAt1, c.adverts));
    EXPECT_EQ(TimesOf(output, "onBleManagerFailureWithError: code=24"), std::vector<double>{c.toldAt}) << output;
    EXPECT_EQ(TimesOf(output, "onBleManagerFailureWithError").size(), 1u) << output;
  }
}

TEST(RefusingReader, ATapOnTheDoorTriesAtOnceAndAlwaysAnswers) {
  // Right after tap-and-go's failed try, two taps half a second apart.
  const json taps = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                 json{{"action", "wait"}, {"seconds", 1.0}},
                                 json{{"action", "punch"}, {"reader", "DOOR-1"}},
                                 json{{"action", "wait"}, {"seconds", 0.5}},
                                 json{{"action", "punch"}, {"reader", "DOOR-1"}},
                                 json{{"action", "wait"}, {"seconds", 0.5}}});
  const std::string output = Play(RefusingReaderScenario("failWithError", taps));
  EXPECT_EQ(TimesOf(output, "code=22"), (std::vector<double>{0.5, 1.0, 1.5})) << output;
}

// Tap-and-go on, the person passes Main Entrance, then the lift lobby, and
// taps the entrance from there at 10 s: out of range, the tap times out at
// 20 s. Heard again from 30.5 s, the entrance opens on its first advert, as
// it does when the lift lobby is left out; nothing of the timed-out attempt
// connects meanwhile or holds tap-and-go back.
TEST(ReaderOutOfRange, ATimedOutTapLeavesNoConnectionForWhenTheReaderIsHeardAgain) {
  auto heardEverySecond = [](double from, double until) {
    json adverts = json::array();
    for (double at = from; at <= until + 1e-9; at += 1.0) adverts.push_back(json{{"at", at}, {"rssi", -52}});
    return adverts;
  };
  for (const bool liftLobby : {true, false}) {
    SCOPED_TRACE(liftLobby ? "with the lift lobby" : "without the lift lobby");
    json entrance{{"id", "MAIN-ENTRANCE"}, {"localName", "Main Entrance"}, {"manufacturerData", "4c00 5a3c 0007 10"}};
    json entranceAdverts = heardEverySecond(0.5, 6.5);
    for (const json& advert : heardEverySecond(30.5, 36.5)) entranceAdverts.push_back(advert);
    entrance["adverts"] = entranceAdverts;
    json readers = json::array({entrance});
    if (liftLobby) {
      readers.push_back(json{{"id", "LIFT-LOBBY"}, {"localName", "Lift Lobby"},
                             {"manufacturerData", "4c00 6b4d 0001 10"}, {"adverts", heardEverySecond(8.5, 14.5)}});
    }
    const json scenario{
        {"defaults",
         {{"tagId", "1"}, {"destinationFloor", 0}, {"boardingFloor", 1}, {"selectedFloor", 0}, {"sensitivity", 2},
          {"shouldAllowPunch", 1}, {"encryptionKey", "00112233445566778899aabbccddeeff"}}},
        {"readers", readers},
        {"actions", json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                 json{{"action", "wait"}, {"seconds", 10}},
                                 json{{"action", "punch"}, {"reader", "MAIN-ENTRANCE"}},
                                 json{{"action", "wait"}, {"seconds", 27}}})}};
    const std::string output = Play(scenario);
    EXPECT_EQ(TimesOf(output, "onBleManagerFailureWithError: code=24"), std::vector<double>{20.0}) << output;
    const std::vector<double> opened = TimesOf(output, "reader MAIN-ENTRANCE accepted");
    ASSERT_EQ(opened.size(), 6u) << output;  // 0.5, 3.5, 6.5; 30.5, 33.5, 36.5
    EXPECT_NEAR(opened[3], 30.5, 1e-9) << output;
  }
}

}  // namespace
