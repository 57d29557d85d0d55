/*
 * Runs scenarios through ScenarioRunner and checks the status that comes back: malformed or
 * oversized ones are refused as kInvalidArgument, the oversized ones with a telling reason, and
 * those exactly at the limits are accepted. Scenarios written as text go through RunScenario,
 * while the table of limits hands its json values straight to a runner, since infinity and NaN
 * have no form in JSON text. Each run gets its own data root, output stream and runner, so the
 * cases share nothing through these and may stand in any order.
 */
#include "tools/ble-sim/ScenarioRunner.h"

#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/TemporaryDataRoot.h"

namespace {

// The text must be valid JSON: parse throws on a syntax error before the runner sees anything. The
// output is copied whatever the status, so a caller can also read what a refused run printed.
platform::Status RunScenario(const char* text, std::string* output = nullptr) {
  platform::TemporaryDataRoot root;
  std::ostringstream out;
  ScenarioRunner runner(out);
  platform::Status status = runner.run(nlohmann::json::parse(text));
  if (output) *output = out.str();
  return status;
}

// These texts all parse, and one field in each has the wrong JSON type, so the refusal has to come
// from the runner and not from the parser.
TEST(ScenarioRunner, FieldsOfTheWrongTypeAreRefusedNotThrown) {
  const char* cases[] = {
      R"({"actions":[{"action":"punch","tag":123}]})",
      R"({"actions":[{"action":"wait","seconds":"soon"}]})",
      R"({"actions":[{"action":"startScanWithTapAndGo","enabled":"yes"}]})",
      R"({"readers":[{"id":"r1","localName":7}]})",
      R"({"readers":[{"id":"r1","rssi":-50,"every":"often"}]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Declared outside ASSERT_NO_THROW, whose statement has a scope of its own, and starting as
    // OK, so that the expectations below fail unless the run assigns a refusal.
    platform::Status status = platform::Status::OK();
    ASSERT_NO_THROW(status = RunScenario(text));
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), platform::Status::Code::kInvalidArgument);
  }
}

TEST(ScenarioRunner, AWellFormedScenarioRunsAfterARefusedOne) {
  EXPECT_FALSE(RunScenario(R"({"actions":[{"action":"punch","tag":123}]})").ok());
  std::string output;
  ASSERT_TRUE(RunScenario(R"({"actions":[{"action":"wait","seconds":1}]})", &output).ok());
  // The run did print its output, and a lone wait makes nothing vibrate.
  EXPECT_NE(output.find("vibrations=0"), std::string::npos);
}

// Advert timings that never end, or end only after memory is gone, adverts
// or readers past what a file may hold, a signal strength no radio reports,
// an advertisement larger than a radio carries, two readers of one id, and
// waits that would run for hours or never end, are refused at once with the
// reason.
TEST(ScenarioRunner, EndlessOrHugeAdvertTimingsAreRefused) {
  using nlohmann::json;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  json reader = {{"id", "r1"}, {"manufacturerData", "4c00000500071f"}, {"rssi", -50}};
  // Works on a copy of the base reader: update adds new fields and replaces those of the same
  // name, so a case giving rssi overrides the -50 and leaves the next case's reader as it was.
  auto with = [&](json fields) {
    json r = reader;
    r.update(fields);
    return json{{"readers", json::array({r})}};
  };
  json list = json::array();
  // The bound is inclusive, which makes 100001 entries, one more than the cap.
  for (int i = 0; i <= 100000; ++i) list.push_back({{"at", 0}, {"rssi", -50}});
  // Readers each well under the cap, over it together: the cap is the file's.
  json manyReaders = json::array();
  // An advert every 0.001 s up to 10 s is about 10000 for a reader, and about 200000 for the
  // twenty.
  for (int i = 0; i < 20; ++i) {
    json r = reader;
    r.update({{"id", "r" + std::to_string(i)}, {"every", 0.001}, {"until", 10}});
    manyReaders.push_back(r);
  }
  json half = json::array();
  // 50001 adverts for each of the two readers: either alone fits, together they make 100002. The
  // count passes the cap at the second, so the expected reason names b.
  for (int i = 0; i <= 50000; ++i) half.push_back({{"at", 0}, {"rssi", -50}});
  json twoListing = json::array({json{{"id", "a"}, {"adverts", half}}, json{{"id", "b"}, {"adverts", half}}});
  json crowd = json::array();
  // 20001 readers, one too many; the last is erased at the end of the test to try exactly 20000.
  for (int i = 0; i <= 20000; ++i) crowd.push_back({{"id", "r" + std::to_string(i)}});
  // Takes json, not int, so that an oversized number reaches the runner whole. 4294967246 is 2^32
  // - 50: cut to 32 bits it would become -50 and pass for an ordinary strength.
  auto listed = [&](json rssi) { return with({{"adverts", json::array({json{{"at", 0}, {"rssi", rssi}}})}}); };
  auto waiting = [&](std::vector<double> waits) {
    json actions = json::array();
    for (double seconds : waits) actions.push_back(json{{"action", "wait"}, {"seconds", seconds}});
    return json{{"readers", json::array({reader})}, {"actions", actions}};
  };
  auto action = [&](json fields) { return json{{"actions", json::array({fields})}}; };
  // 58 hex digits, two to a byte, make 29 bytes; the case that appends "00" has 30.
  const std::string payload(29 * 2, 'a');
  struct Case {
    const char* name;
    json scenario;
    const char* reason;
  };
  // Each reason is a part of the expected message. At 1e17 neighbouring doubles are 16 apart, so
  // adding 1 gives the same time again and the adverts would never reach their end. From 86000 in
  // steps of 100, the first time past the day is 86500, the one the message names.
  const std::vector<Case> cases{
      {"every too small to end", with({{"every", 1e-20}, {"until", 1}}), "more than 100000 adverts"},
      {"every lost against a large from", with({{"from", 1e17}, {"every", 1}, {"until", 2e17}}),
       "too small to advance"},
      {"huge until", with({{"every", 0.5}, {"until", 1e300}}), "more than 100000 adverts"},
      {"one advert over the cap", with({{"every", 1}, {"until", 100000}}), "more than 100000 adverts"},
      {"listed adverts over the cap", with({{"adverts", list}}), "more than 100000 adverts"},
      {"infinite until", with({{"until", inf}}), "finite"},
      {"NaN every", with({{"every", nan}, {"until", 1}}), "finite"},
      {"infinite from", with({{"from", -inf}, {"until", 1}}), "finite"},
      {"NaN at", with({{"adverts", json::array({json{{"at", nan}, {"rssi", -50}}})}}), "finite"},
      {"infinite at", with({{"adverts", json::array({json{{"at", inf}, {"rssi", -50}}})}}), "finite"},
      {"an advert at 1e300 s", with({{"adverts", json::array({json{{"at", 1e300}, {"rssi", -50}}})}}),
       "r1: advert at must be from 0 to 86400 s"},
      {"an advert past a day", with({{"adverts", json::array({json{{"at", 86400.5}, {"rssi", -50}}})}}),
       "from 0 to 86400 s"},
      {"an advert before the start", with({{"adverts", json::array({json{{"at", -1}, {"rssi", -50}}})}}),
       "from 0 to 86400 s"},
      {"adverts running past a day", with({{"from", 86000}, {"every", 100}, {"until", 1e6}}),
       "r1: adverts must come from 0 to 86400 s, not at 86500"},
      {"adverts far off", with({{"from", 1e17}, {"every", 1e16}, {"until", 2e17}}), "not at 1"},
      {"many readers over the file's cap", json{{"readers", manyReaders}}, "more than 100000 adverts in the file"},
      {"listed adverts of two readers over the file's cap", json{{"readers", twoListing}},
       "b: more than 100000 adverts in the file"},
      {"more readers than a file may hold", json{{"readers", crowd}}, "more than 20000 readers"},
      {"rssi past a 32-bit int", with({{"rssi", 4294967246}}), "rssi must be an integer from -128 to 127"},
      {"rssi past a 64-bit int", with({{"rssi", 18446744073709551615ull}}), "from -128 to 127 dBm, not 18446744"},
      {"rssi below a byte", with({{"rssi", -129}}), "from -128 to 127"},
      {"rssi above a byte", with({{"rssi", 128}}), "from -128 to 127"},
      {"listed rssi past a 32-bit int", listed(4294967246), "r1: advert rssi must be an integer from -128 to 127"},
      {"listed rssi far below", listed(-9223372036854775807ll), "from -128 to 127"},
      {"walk-up rssi past a 32-bit int", with({{"walkUp", {{"rssi", 4294967246}}}}), "walkUp rssi must be"},
      {"manufacturer data past an advertising payload", with({{"manufacturerData", payload + "00"}}),
       "r1: manufacturerData of 30 bytes; an advertisement carries at most 29"},
      {"a local name past an advertising payload", with({{"localName", std::string(30, 'n')}}),
       "r1: localName of 30 bytes; an advertisement carries at most 29"},
      {"a 15 MiB local name", with({{"localName", std::string(15 << 20, 'n')}}), "r1: localName of 15728640 bytes"},
      {"two readers of one id", json{{"readers", json::array({reader, reader})}}, "r1: another reader has this id"},
      {"waits past a day", waiting({86400, 0.5}), "the waits add up to more than 86400 s"},
      {"a wait of 1e300 s", waiting({1e300}), "the waits add up to more than 86400 s"},
      {"an infinite wait", waiting({inf}), "wait needs a finite number of seconds"},
      {"a NaN wait", waiting({nan}), "wait needs a finite number of seconds"},
      {"a state past an int", action({{"action", "bluetoothState"}, {"state", 1e300}}), "state must be a whole number"},
      {"a floor past a 64-bit int", action({{"action", "punch"}, {"destinationFloor", -1e300}}),
       "destinationFloor must be a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TemporaryDataRoot root;
    std::ostringstream out;
    ScenarioRunner runner(out);
    platform::Status status = runner.run(c.scenario);
    EXPECT_EQ(status.code(), platform::Status::Code::kInvalidArgument);
    // Every refusal here carries the same code, so only the message shows that the intended check
    // refused the case and not another one.
    EXPECT_NE(status.message().find(c.reason), std::string::npos) << status.message();
  }
  // At the caps exactly, the scenario plays: as many adverts as a file may
  // hold, within the day, and one at the day's end.
  EXPECT_TRUE(RunScenario(with({{"every", 0.5}, {"until", 49999.5}}).dump().c_str()).ok());
  // The day's end is inclusive: 86400 plays, where 86400.5 is refused above. The dumped string is
  // a temporary that lives to the end of the full expression, so its c_str stays valid during the
  // call.
  EXPECT_TRUE(RunScenario(with({{"adverts", json::array({json{{"at", 86400}, {"rssi", -50}}})}}).dump().c_str()).ok());
  EXPECT_TRUE(RunScenario(listed(-128).dump().c_str()).ok());
  EXPECT_TRUE(RunScenario(listed(127).dump().c_str()).ok());
  const json fullPayload = with({{"manufacturerData", payload}, {"localName", std::string(29, 'n')}});
  EXPECT_TRUE(RunScenario(fullPayload.dump().c_str()).ok());
  // The two waits add up to exactly 86400 s.
  EXPECT_TRUE(RunScenario(waiting({86000, 400}).dump().c_str()).ok());
  crowd.erase(crowd.size() - 1);
  EXPECT_TRUE(RunScenario(json{{"readers", crowd}}.dump().c_str()).ok());
}

}  // namespace
