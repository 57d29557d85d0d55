// Bluetooth goes off and on again while a tap on a door out of range waits
// for its reader: the attempt ends with the radio, so once the reader is
// heard again a tap, or tap-and-go, opens the door at once rather than after
// the old attempt's timeout. The same when the tap came while the radio's
// state was unknown, which refuses nothing and connects nothing.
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

// MAIN heard from 0.5 s to 2.5 s and from 8.0 s on; tapped at 6.0 s, out of
// range; Bluetooth off at 6.5 s and on at 7.0 s; a second tap at 9.2 s.
json Scenario(bool tapAndGo, bool tapAgain) {
  json adverts = json::array();
  for (double at = 0.5; at <= 2.5 + 1e-9; at += 0.5) adverts.push_back(json{{"at", at}, {"rssi", -50}});
  for (double at = 8.0; at <= 20.0 + 1e-9; at += 0.5) adverts.push_back(json{{"at", at}, {"rssi", -50}});
  json actions = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", tapAndGo}},
                              json{{"action", "wait"}, {"seconds", 6.0}},
                              json{{"action", "punch"}, {"reader", "MAIN"}},
                              json{{"action", "wait"}, {"seconds", 0.5}}});
  actions.push_back(json{{"action", "bluetoothState"}, {"state", 4}});
  actions.push_back(json{{"action", "wait"}, {"seconds", 0.5}});
  actions.push_back(json{{"action", "bluetoothState"}, {"state", 5}});
  actions.push_back(json{{"action", "wait"}, {"seconds", 2.2}});
  if (tapAgain) {
    actions.push_back(json{{"action", "deviceList"}});
    actions.push_back(json{{"action", "punch"}, {"reader", "MAIN"}});
  }
  actions.push_back(json{{"action", "wait"}, {"seconds", 10}});
  return json{
      {"defaults",
       {{"tagId", "4321"}, {"destinationFloor", 0}, {"boardingFloor", 1}, {"selectedFloor", 0}, {"sensitivity", 2},
        {"shouldAllowPunch", 1}, {"encryptionKey", "00112233445566778899aabbccddeeff"}}},
      {"readers", json::array({json{{"id", "MAIN"}, {"localName", "Main Entrance"},
                                    {"manufacturerData", "4c00 5a3c 0007 10"}, {"adverts", adverts}}})},
      {"actions", actions}};
}

TEST(BluetoothOff, ATapAfterTheRadioIsBackIsServedAtOnce) {
  const std::string output = Play(Scenario(false, true));
  // Listed at 9.2 s and tapped: the frame goes at once; the tap at 6.0 s
  // went with the radio and connects nothing when the reader is back.
  EXPECT_NE(output.find("onGetDeviceListSuccessWithSuccessMsg: Device list fetched successfully [MAIN \"Main Entrance\"]"),
            std::string::npos)
      << output;
  EXPECT_EQ(TimesOf(output, "reader MAIN accepted tag=4321"), std::vector<double>{9.2}) << output;
  EXPECT_TRUE(TimesOf(output, "code=24").empty()) << output;
  // The radio going off is told once, as the state it is in.
  EXPECT_EQ(TimesOf(output, "onScanFailureWithError: code=1"), std::vector<double>{6.5}) << output;
}

// Tap-and-go opened MAIN when first heard, at 0.5 s, and opens it again
// between the times given, once the radio is back; nothing of the time
// without it is left to time out.
void ExpectOpenedAtFirstAndAgainBetween(const std::string& output, double from, double to) {
  const std::vector<double> opened = TimesOf(output, "reader MAIN accepted tag=4321");
  ASSERT_GE(opened.size(), 2u) << output;
  EXPECT_NEAR(opened[0], 0.5, 1e-9) << output;
  EXPECT_GE(opened[1], from - 1e-9) << output;
  EXPECT_LE(opened[1], to + 1e-9) << output;
  EXPECT_TRUE(TimesOf(output, "code=24").empty()) << output;
}

TEST(BluetoothOff, TapAndGoOpensAsSoonAsTheReaderIsHeardAgain) {
  // Heard again from 8 s on.
  ExpectOpenedAtFirstAndAgainBetween(Play(Scenario(true, false)), 8.0, 8.5);
}

// MAIN heard every 0.5 s; the radio's state unknown from 2.0 s and on from
// 3.5 s; a tap at 2.5 s, while it was unknown, and another at 6.0 s.
json UnknownStateScenario(bool tapAndGo) {
  json scenario = Scenario(tapAndGo, false);
  json adverts = json::array();
  for (double at = 0.5; at <= 14.0 + 1e-9; at += 0.5) adverts.push_back(json{{"at", at}, {"rssi", -50}});
  scenario["readers"][0]["adverts"] = adverts;
  scenario["actions"] = json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", tapAndGo}},
                                     json{{"action", "wait"}, {"seconds", 2.0}},
                                     json{{"action", "bluetoothState"}, {"state", 0}},
                                     json{{"action", "wait"}, {"seconds", 0.5}},
                                     json{{"action", "punch"}, {"reader", "MAIN"}},
                                     json{{"action", "wait"}, {"seconds", 1.0}},
                                     json{{"action", "bluetoothState"}, {"state", 5}},
                                     json{{"action", "wait"}, {"seconds", 2.5}}});
  if (!tapAndGo) scenario["actions"].push_back(json{{"action", "punch"}, {"reader", "MAIN"}});
  scenario["actions"].push_back(json{{"action", "wait"}, {"seconds", 10}});
  return scenario;
}

TEST(BluetoothUnknown, ATapAfterTheRadioTurnsOnIsServedAtOnce) {
  const std::string output = Play(UnknownStateScenario(false));
  EXPECT_EQ(TimesOf(output, "reader MAIN accepted tag=4321"), std::vector<double>{6.0}) << output;
  EXPECT_TRUE(TimesOf(output, "code=24").empty()) << output;
}

TEST(BluetoothUnknown, TapAndGoOpensOnceTheRadioIsOn) {
  // Nothing while the radio is not on; again as soon as it is, at 3.5 s.
  ExpectOpenedAtFirstAndAgainBetween(Play(UnknownStateScenario(true)), 3.5, 4.0);
}

}  // namespace
