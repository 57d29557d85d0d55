// apm-interp answers as the engine does: the ordinary validation over a full
// purchase answers ICU's counts on the first event of each of two loads and
// over the events of one load, and an event is made, handed to the program
// and written as the engine makes, hands and writes it.
#include <gtest/gtest.h>

#include <string>

#include "tests/Analytics/Interpreter/PurchaseValidation.h"
#include "tests/tools/apm-interp/ApmInterpRun.h"

namespace {

using apm_interp_test::Repeated;
using apm_interp_test::RunTool;
using apm_interp_test::ToolRun;
using nlohmann::json;

// Registers the statements as an edit callback of ev, returning 0.
std::string EditProgram(const std::string& body) {
  return R"([["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["reg", 0, ["51", "cb", ["7", "ev"], )" +
         body + R"(, ["36", 0]], ["8", "type", "edit"]]])";
}

json Event(const std::string& name, json params) {
  return {{"name", name}, {"timestamp", 1700000000}, {"params", std::move(params)}};
}

}  // namespace

TEST(ApmInterp, AValidationOverAFullPurchaseAnswersAsICUDoes) {
  using purchase_validation::Form;
  // Unoptimised, the engine's making and writing of a full purchase takes
  // about a second (several under the sanitizers).
#ifdef __OPTIMIZE__
  constexpr int kEventsOfOneLoad = 300;
#else
  constexpr int kEventsOfOneLoad = 20;
#endif
  const json purchase = Event("purchase", purchase_validation::Parameters());
  const std::map<std::string, int64_t> expected = purchase_validation::IcuCounts();
  auto expectCounts = [&](ToolRun run, size_t events) {
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), events);
    for (json& line : run.lines) {
      ASSERT_FALSE(line.contains("error")) << line["error"].dump();
      ASSERT_EQ(line["edited"], true);
      for (const auto& [parameter, n] : expected) ASSERT_EQ(line["event"]["params"][parameter], n) << parameter;
    }
  };
  for (Form form : {Form::kHelper, Form::kInPlace, Form::kReadOnce, Form::kMarked}) {
    SCOPED_TRACE(static_cast<int>(form));
    for (int load = 0; load < 2; ++load) expectCounts(RunTool(purchase_validation::Program(form), Repeated(purchase, 1)), 1);
  }
  expectCounts(RunTool(purchase_validation::Program(Form::kHelper), Repeated(purchase, kEventsOfOneLoad)),
               kEventsOfOneLoad);
}

// The event the program sees is the engine's (held to its limits, with its
// origin), and what is written is what the engine would write.
TEST(ApmInterp, EventsAreMadeAndWrittenAsTheEngineDoes) {
  json item = {{"item_id", "SKU-1"}};
  for (int c = 0; c < 30; ++c) item[(c < 10 ? "custom_0" : "custom_") + std::to_string(c)] = "v";
  const std::string program = EditProgram(R"(["41", "k", "n"], ["3", "n", 0],
      ["55", "k", ["16", ["2", {"var": "ev"}, "getParamValue", ["7", "items"]], 0], ["46", ["3", "n", ["0", {"var": "n"}, 1]]]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "item_keys", {"var": "n"}]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "origin", ["2", {"var": "ev"}, "getParamValue", ["7", "_o"]]]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "long", ")" + std::string(150, 'x') + R"("]])");
  const ToolRun run = RunTool(program, json::array({Event("purchase", {{"items", json::array({item})}}),
                                                    Event("1 not a name", json::object())}));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  // A copy: a name it lacks reads as null.
  json params = run.lines[0]["event"]["params"];
  // An item keeps its own parameters up to the engine's 27, and the error
  // of those left out.
  EXPECT_EQ(params["item_keys"], 29);
  EXPECT_EQ(params["items"][0].size(), 29u);
  EXPECT_EQ(params["items"][0]["_err"], 28);
  EXPECT_EQ(params["origin"], "app");
  // A text longer than an app event's is left out, with the event's error.
  EXPECT_FALSE(params.contains("long"));
  EXPECT_EQ(params["_err"], 4);
  // An event the engine would not log is not handed to the program.
  EXPECT_EQ(run.lines[1], json({{"refused", true}}));
}
