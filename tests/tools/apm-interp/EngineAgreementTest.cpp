// The engine and apm-interp, given the same program and events, answer
// alike, to the unit of work: a program that reads an event over and over
// until its budget ends counts the same reads in both, on an event the
// engine holds to its limits (item parameters past its 27, a text past its
// 100 characters) and types as it does.
#include <gtest/gtest.h>

#include <string>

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

class EngineAgreementTest : public MeasurementFixture {
 protected:
  void SetUp() override {
    MeasurementFixture::SetUp();
    start();
    forgetFirstLaunch();
  }
};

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
