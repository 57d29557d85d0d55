// A door among more readers than the engine lists. A full list gives up
// first the readers it no longer hears, and a door it gave up keeps its
// tap-and-go guard: heard again, it opens no sooner than the guard allows.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/ble-sim/PlayedScenario.h"

namespace {

using nlohmann::json;
using played::Play;
using played::TimesOf;

json Defaults() {
  return json{{"tagId", "4321"},  {"destinationFloor", 0}, {"boardingFloor", 1},
              {"selectedFloor", 0}, {"sensitivity", 2},     {"shouldAllowPunch", 1},
              {"encryptionKey", "00112233445566778899aabbccddeeff"}};
}

// Readers "<prefix>0" … heard every 0.5 s at the given strength, a little
// apart from each other, from 0 s to `until`.
void AddCrowd(json& readers, const std::string& prefix, int count, int rssi, double until) {
  for (int i = 0; i < count; ++i) {
    readers.push_back(json{{"id", prefix + std::to_string(i)}, {"manufacturerData", "4c00 0005 0007 1f"},
                           {"rssi", rssi}, {"from", 0.004 * i}, {"every", 0.5}, {"until", until}});
  }
}

// Among 100 readers heard at -62 dBm, the door swings between -50 and -65
// dBm: each quiet reading may cost it its place, and each loud one bring it
// back. Tap-and-go opens it at most once per 3 s all the same.
TEST(CrowdedAir, AFlickeringDoorAmongAHundredReadersOpensAtMostOncePerGuardInterval) {
  json readers = json::array();
  AddCrowd(readers, "CROWD-", 100, -62, 11.0);
  json door{{"id", "DOOR"}, {"localName", "Door"}, {"manufacturerData", "4c00 0005 0007 1f"}};
  json adverts = json::array();
  for (int i = 0; i * 0.15 <= 11.0; ++i) adverts.push_back(json{{"at", 0.1 + 0.15 * i}, {"rssi", i % 2 ? -65 : -50}});
  door["adverts"] = adverts;
  readers.push_back(door);
  const json scenario{{"defaults", Defaults()},
                      {"readers", readers},
                      {"actions", json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", true}},
                                               json{{"action", "wait"}, {"seconds", 11.5}}})}};
  const std::string output = Play(scenario);
  const std::vector<double> opened = TimesOf(output, "reader DOOR accepted");
  // 0.1, 3.1 or so, 6.1, 9.1: the door is opened, and no more often.
  ASSERT_GE(opened.size(), 3u) << output;
  EXPECT_LE(opened.size(), 4u) << output;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < opened.size(); ++i) gaps.push_back(opened[i] - opened[i - 1]);
  EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 3.0 - 1e-9) << output;
}

// 64 readers heard loud until 5 s fill the list; the door, quieter than
// they were, is heard from 6 s. Once they have not been heard for 2 s, no
// connection could reach them: they give the door their place, and a tap
// on it at 8 s opens it.
TEST(CrowdedAir, ADoorHeardAfterSixtyFourReadersFellSilentIsListedAndOpens) {
  json readers = json::array();
  AddCrowd(readers, "SILENT-", 64, -55, 5.0);
  readers.push_back(json{{"id", "DOOR"}, {"localName", "Door"}, {"manufacturerData", "4c00 0005 0007 1f"},
                         {"rssi", -58}, {"from", 6.0}, {"every", 0.5}, {"until", 12.0}});
  const json scenario{{"defaults", Defaults()},
                      {"readers", readers},
                      {"actions", json::array({json{{"action", "startScanWithTapAndGo"}, {"enabled", false}},
                                               json{{"action", "wait"}, {"seconds", 8.0}},
                                               json{{"action", "punch"}, {"reader", "DOOR"}},
                                               json{{"action", "wait"}, {"seconds", 1.0}}})}};
  const std::string output = Play(scenario);
  EXPECT_EQ(TimesOf(output, "reader DOOR accepted tag=4321"), std::vector<double>{8.0}) << output;
  EXPECT_TRUE(TimesOf(output, "onBleManagerFailureWithError").empty()) << output;
}

}  // namespace
