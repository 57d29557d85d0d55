// The engine and apm-interp, given the same program and events, answer
// alike: to the unit of work, a program that reads an event over and over
// until its budget ends counts the same reads in both, on an event the
// engine holds to its limits (item parameters past its 27, a text past its
// 100 characters) and types as it does; and an app's log calls, through the
// engine's public entry, are refused, turned into screen views and given
// the current screen's parameters alike.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"
#include "tests/Analytics/Engine/Measurement/MeasurementFixture.h"
#include "tests/tools/apm-interp/ApmInterpRun.h"

namespace measurement_test {
namespace {

// Reads the whole event until the run's budget ends, counting the reads; a
// "report" event gets the count of the run before it.
const char* const kReadsUntilTheBudgetEnds = R"({"instructions": [["41", "reg", "n"], ["3", "n", 0],
    ["3", "reg", ["require", "internal.registerCallback"]],
    ["reg", 0, ["51", "cb", ["7", "ev"],
      ["22", ["20", ["2", {"var": "ev"}, "getEventName", ["7"]], "report"],
        ["46", ["2", {"var": "ev"}, "setParamValue", ["7", "reads", {"var": "n"}]], ["36", 0]]],
      ["3", "n", 0],
      ["42", true, ["13", ["2", {"var": "ev"}, "getParams", ["7"]], ["3", "n", ["0", {"var": "n"}, 1]]], false, ["46"]]],
      ["8", "type", "edit"]]]})";

nlohmann::json Purchase() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 60; ++i) {
    nlohmann::json item = {{"item_id", "SKU-" + std::to_string(i)}, {"item_name", "Bota n\u00famero " + std::to_string(i)},
                           {"price", 19.5 + i}, {"quantity", 1 + i % 2}};
    for (int c = 0; c < 32; ++c) item["custom_" + std::to_string(c)] = "valor " + std::to_string(c);
    items.push_back(std::move(item));
  }
  return {{"items", std::move(items)}, {"note", std::string(150, 'n')}, {"currency", "EUR"}, {"value", 120.5},
          {"coupon", "VERANO"}};
}

// Names each event as the program sees it.
const char* const kNamesWhatItSees = R"({"instructions": [["41", "reg"],
    ["3", "reg", ["require", "internal.registerCallback"]],
    ["reg", 0, ["51", "cb", ["7", "ev"],
      ["2", {"var": "ev"}, "setParamValue", ["7", "seen", ["2", {"var": "ev"}, "getEventName", ["7"]]]],
      ["36", 0]],
      ["8", "type", "edit"]]]})";

// Screen IDs start at a random number in each process: each is replaced by
// its place among the screens of the run, in order of appearance.
void NumberScreens(nlohmann::json& event, std::map<int64_t, int64_t>& places) {
  for (const char* key : {"_si", "_pi"}) {
    nlohmann::json& params = event["params"];
    if (!params.contains(key)) continue;
    const auto id = params[key].get<int64_t>();
    params[key] = places.emplace(id, static_cast<int64_t>(places.size())).first->second;
  }
}

class EngineAgreementTest : public MeasurementFixture {
 protected:
  void SetUp() override {
    MeasurementFixture::SetUp();
    // A screen reporter of this test's own, made on first use as the tool makes its.
    APMScreenViewReporter::setSharedInstanceForTesting(nullptr);
    start();
    forgetFirstLaunch();
  }
  void TearDown() override {
    settle();
    APMScreenViewReporter::setSharedInstanceForTesting(nullptr);
    MeasurementFixture::TearDown();
  }
};

// One app's log calls in turn, each through the engine's public entry and
// through the tool: after each, the engine writes what the tool prints, or,
// where the tool prints the call refused, nothing (bar the report of a
// name it refuses).
TEST_F(EngineAgreementTest, PublicLogCallsAnswerAlike) {
  using nlohmann::json;
  struct Call {
    std::string name;
    json params;
    bool written;
  };
  const std::vector<Call> calls = {
      {"_reserved", {{"level", 1}}, false},
      {"_vs", {{"_sn", "Forged"}, {"_si", 1}}, false},
      {"1st_try", json::object(), false},
      {"level_up", {{"level", 3}}, true},
      {"screen_view", {{"screen_name", "Inbox"}, {"screen_class", "InboxScreen"}, {"tab", "all"}}, true},
      {"message_open", {{"unread", 2}}, true},
      {"message_open", {{"_si", 7}, {"unread", 1}}, true},
      {"screen_view", {{"screen_name", "Message"}}, true},
      {"screen_view", json::object(), true},
      {"screen_view", {{"screen_name", 42}}, false},
      {"screen_view", {{"screen_name", "Settings"}, {"screen_class", "SettingsScreen"}, {"_sn", "Forged"}}, true},
      {"settings_saved", {{"dark", true}, {"note", std::string(120, 'n')}}, true},
  };
  applyConfig(ConfigBuilder().programs({kNamesWhatItSees}));

  std::vector<json> engineWrote;
  json input = json::array();
  std::map<int64_t, int64_t> enginePlaces;
  for (const Call& call : calls) {
    APMParameterObjects parameters;
    for (const auto& [key, value] : call.params.items()) parameters.emplace(key, Value::fromJson(value));
    const size_t before = rawEvents().size();
    APMAnalytics::logEventWithName(call.name, parameters);
    settle();
    const std::vector<APMEvent> events = rawEvents();
    json wrote = json::array();
    for (size_t i = before; i < events.size(); ++i) {
      json event = APMPTestNotation::jsonFromEvent(events[i].editEvent());
      NumberScreens(event, enginePlaces);
      // The report of a refused name is the engine's own error event.
      if (events[i].name() == "_err" && event["params"].value("_ev", "") == call.name) continue;
      wrote.push_back(std::move(event));
    }
    engineWrote.push_back(std::move(wrote));
    input.push_back({{"name", call.name}, {"timestamp", kStartNow}, {"params", call.params}});
  }

  apm_interp_test::ToolRun run = apm_interp_test::RunTool(kNamesWhatItSees, input);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), calls.size());
  std::map<int64_t, int64_t> toolPlaces;
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].name + " " + calls[i].params.dump());
    json& line = run.lines[i];
    EXPECT_EQ(line.contains("refused"), !calls[i].written) << line.dump();
    EXPECT_EQ(engineWrote[i].size(), calls[i].written ? 1u : 0u) << engineWrote[i].dump();
    if (!calls[i].written || line.contains("refused") || engineWrote[i].empty()) continue;
    NumberScreens(line["event"], toolPlaces);
    EXPECT_EQ(line["event"], engineWrote[i][0]);
    EXPECT_EQ(line["created"], json::array());
  }
}

TEST_F(EngineAgreementTest, ReadsUntilTheBudgetEndsCountAlike) {
  const nlohmann::json purchase = Purchase();
  applyConfig(ConfigBuilder().programs({kReadsUntilTheBudgetEnds}));
  APMParameterObjects parameters;
  for (const auto& [key, value] : purchase.items()) parameters.emplace(key, Value::fromJson(value));
  logEvent("purchase", parameters);
  EXPECT_TRUE(logged(23223));
  logEvent("report");
  const std::vector<APMEvent> events = rawEvents();
  ASSERT_EQ(events.size(), 2u);
  const APMValue* reads = events[1].parameter("reads");
  ASSERT_TRUE(reads != nullptr);
  const double engineReads = reads->isDouble() ? reads->doubleValue() : static_cast<double>(reads->int64Value());
  EXPECT_GT(engineReads, 10);

  apm_interp_test::ToolRun run = apm_interp_test::RunTool(
      kReadsUntilTheBudgetEnds,
      nlohmann::json::array({{{"name", "purchase"}, {"timestamp", kStartNow}, {"params", purchase}},
                             {{"name", "report"}, {"timestamp", kStartNow}, {"params", nlohmann::json::object()}}}));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0]["error"]["code"], 18);
  EXPECT_EQ(run.lines[1]["event"]["params"]["reads"], engineReads);
}

}  // namespace
}  // namespace measurement_test
