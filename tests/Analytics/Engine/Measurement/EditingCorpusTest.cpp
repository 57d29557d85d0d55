// A standing corpus of ordinary event-editing programs, of the kinds a
// measurement service sends, each run through the engine on a purchase at
// the event limits and compared with its expected edits. Every one must end
// normally (no 23223), on a quiet machine and with busy threads on the same
// cores: what a plain program does must never be cut short by the bounds
// that stop hostile ones.
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Platform/Foundation/Clock.h"
#include "tests/Analytics/Engine/Measurement/MeasurementFixture.h"
#include "tests/Analytics/Interpreter/PurchaseValidation.h"
#include "tests/support/InstrumentedBuild.h"

namespace measurement_test {
namespace {

using Array = Value::Array;
using Dictionary = Value::Dictionary;

constexpr int kItems = 200;
constexpr int kItemParameters = 41;

// A purchase at the limits: 200 items of 41 parameters, names in Spanish.
APMParameterObjects Purchase() {
  Array items;
  for (int i = 0; i < kItems; ++i) {
    Dictionary item{{"item_id", Value("sku-" + std::to_string(i))},
                    {"item_name", Value("Zapato de piel n\u00famero " + std::to_string(i))},
                    {"price", Value(int64_t(5))},
                    {"quantity", Value(int64_t(1))}};
    for (int p = static_cast<int>(item.size()); p < kItemParameters; ++p) {
      item["zz_extra_" + std::to_string(p)] = Value("value " + std::to_string(p));
    }
    items.push_back(Value(item));
  }
  return APMParameterObjects{{"items", Value(items)},
                             {"src", Value("campaign")},
                             {"coupon", Value("  SUMMER10 ")},
                             {"contact", Value("jos\u00e9.n\u00fa\u00f1ez@correo.es")},
                             {"user", Value("Mar\u00eda_2024")},
                             {"page", Value("https://tienda.example.es/ofertas?id=3")},
                             {"currency", Value("EUR")},
                             {"value", Value(1000.0)}};
}

std::string Rendered(const APMValue* value) {
  if (value == nullptr) return "(none)";
  if (value->isString()) return value->stringValue().value_or("(none)");
  if (value->isInt64()) return std::to_string(value->int64Value());
  if (value->isDouble()) {
    const double d = value->doubleValue();
    return d == std::floor(d) ? std::to_string(static_cast<int64_t>(d)) : std::to_string(d);
  }
  return "(other)";
}

// An edit callback of these statements (ev the event), returning 0.
std::string EditProgram(const std::string& body) {
  return R"({"instructions": [
      ["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["reg", 0, ["51", "cb", ["7", "ev"], )" +
         body + R"(, ["36", 0]], ["8", "type", "edit"]]]})";
}

std::string Get(const std::string& name) { return R"(["2", {"var": "ev"}, "getParamValue", ["7", ")" + name + R"("]])"; }
std::string Set(const std::string& name, const std::string& value) {
  return R"(["2", {"var": "ev"}, "setParamValue", ["7", ")" + name + R"(", )" + value + "]]";
}
std::string Search(const std::string& text, const std::string& pattern) {
  return R"(["2", )" + text + R"(, "search", ["7", ")" + pattern + R"("]])";
}
// The items whose `field` the pattern finds something in, counted into `name`.
std::string CountItems(const std::string& name, const std::string& field, const std::string& pattern) {
  return R"(["41", "n", "item"], ["3", "n", 0],
      ["64", "item", )" + Get("items") + R"(, ["46", ["22", ["20", )" +
         Search(R"(["16", {"var": "item"}, ")" + field + R"("])", pattern) + R"(, 0],
        ["46", ["3", "n", ["0", {"var": "n"}, 1]]]]]], )" +
         Set(name, R"({"var": "n"})");
}

struct CorpusCase {
  const char* name;
  std::string program;
  std::vector<std::pair<std::string, std::string>> expected;  // parameter, rendered value
};

// The sign-up's three patterns, each ignoring case (JSON texts).
const char* const kSignUpPatterns[3] = {
    R"((?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$)",
    R"((?i)^[\\p{L}\\p{N}][\\p{L}\\p{N} ._-]{1,38}[\\p{L}\\p{N}]$)",
    R"((?i)^(?:[\\p{L}\\p{N}]+[._-]?)*[\\p{L}\\p{N}]+@(?:[\\p{L}\\p{N}-]+\\.)+\\p{L}{2,}$)"};
const char* const kSignUpFields[3] = {"contact", "user", "contact"};
const char* const kSignUpOutputs[3] = {"contact_at", "user_at", "strict_at"};

// A sign-up's edit callback: an address, a user name and the address again
// checked strictly, each with a pattern ignoring case, written in the
// program as the search's argument, held in constants at the top of the
// callback, or handed to a helper function with the value.
enum class SignUpRoute { kLiteral, kConstants, kHelper };
std::string SignUp(SignUpRoute route = SignUpRoute::kLiteral) {
  std::string body;
  if (route == SignUpRoute::kConstants) {
    body += R"(["41", "P0", "P1", "P2"], )";
    for (int i = 0; i < 3; ++i) body += R"(["3", "P)" + std::to_string(i) + R"(", ")" + kSignUpPatterns[i] + R"("], )";
  } else if (route == SignUpRoute::kHelper) {
    body += R"(["41", "at"], ["3", "at", ["51", "at", ["7", "v", "p"],
        ["36", ["2", {"var": "v"}, "search", ["7", {"var": "p"}]]]]], )";
  }
  for (int i = 0; i < 3; ++i) {
    if (i > 0) body += ", ";
    const std::string constant = R"({"var": "P)" + std::to_string(i) + R"("})";
    const std::string found =
        route == SignUpRoute::kLiteral     ? Search(Get(kSignUpFields[i]), kSignUpPatterns[i])
        : route == SignUpRoute::kConstants ? R"(["2", )" + Get(kSignUpFields[i]) + R"(, "search", ["7", )" + constant + "]]"
                                     : R"(["at", )" + Get(kSignUpFields[i]) + R"(, ")" + kSignUpPatterns[i] + R"("])";
    body += Set(kSignUpOutputs[i], found);
  }
  return EditProgram(body);
}
const std::vector<std::pair<std::string, std::string>> kSignUpEdits = {
    {"contact_at", "0"}, {"user_at", "0"}, {"strict_at", "0"}};

std::vector<CorpusCase> Corpus() {
  return {
      {"a sign-up's three patterns", SignUp(), kSignUpEdits},
      {"a sign-up's three patterns held in constants", SignUp(SignUpRoute::kConstants), kSignUpEdits},
      {"a sign-up's three patterns handed to a helper", SignUp(SignUpRoute::kHelper), kSignUpEdits},
      {"four rules kept in a map",
       EditProgram(R"(["41", "rules", "k"],
           ["3", "rules", ["8", "contact", "(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$",
                                "user", "(?i)^[\\p{L}\\p{N} _-]{3,32}$",
                                "coupon", "(?i)^\\s*[a-z]+[0-9]{1,3}\\s*$",
                                "currency", "^[A-Z]{3}$"]],
           ["55", "k", {"var": "rules"}, ["46", ["2", {"var": "ev"}, "setParamValue", ["7", ["0", {"var": "k"}, "_at"],
             ["2", ["2", {"var": "ev"}, "getParamValue", ["7", {"var": "k"}]], "search",
               ["7", ["16", {"var": "rules"}, {"var": "k"}]]]]]]])"),
       {{"contact_at", "0"}, {"user_at", "0"}, {"coupon_at", "0"}, {"currency_at", "0"}}},
      {"16 keywords ignoring case over every item's name",
       EditProgram(R"(["41", "n", "w", "item", "items"], ["3", "n", 0], ["3", "items", )" + Get("items") + R"(],
           ["64", "w", ["7", "(?i)zapato", "(?i)rojo", "(?i)azul", "(?i)piel", "(?i)oferta", "(?i)nuevo", "(?i)talla",
                            "(?i)niño", "(?i)straße", "(?i)Αθήνα", "(?i)москва",
                            "(?i)İstanbul", "(?i)東京", "(?i)grün", "(?i)sale", "(?i)NÚMERO"],
             ["46", ["64", "item", {"var": "items"}, ["46", ["22", ["21",
                   ["2", ["16", {"var": "item"}, "item_name"], "search", ["7", {"var": "w"}]], -1],
                     ["46", ["3", "n", ["0", {"var": "n"}, 1]]]]]]]], )" +
                   Set("keyword_matches", R"({"var": "n"})")),
       {{"keyword_matches", "600"}}},
      {"a rename", EditProgram(Set("source", Get("src"))), {{"source", "campaign"}}},
      {"trimming and lower-casing",
       EditProgram(Set("coupon", R"(["2", ["2", )" + Get("coupon") + R"(, "trim", ["7"]], "toLowerCase", ["7"]])")),
       {{"coupon", "summer10"}}},
      {"a purchase's sum over its items",
       EditProgram(R"(["41", "t", "item"], ["3", "t", 0], ["64", "item", )" + Get("items") +
                   R"(, ["46", ["3", "t", ["0", {"var": "t"}, ["16", {"var": "item"}, "price"]]]]], )" +
                   Set("items_total", R"({"var": "t"})")),
       {{"items_total", "1000"}}},
      {"every item's name checked with a Unicode pattern",
       EditProgram(CountItems("named_items", "item_name", R"(^[\\p{L}\\p{N} ]+$)")), {{"named_items", "200"}}},
      {"every item's name checked as a capitalised name",
       EditProgram(CountItems("capitalised_items", "item_name", R"(^[\\p{Lu}\\p{Lt}][\\p{L}\\p{M}\\p{N} '-]*$)")),
       {{"capitalised_items", "200"}}},
      {"every item's name searched for a symbol, ignoring case",
       EditProgram(CountItems("symbol_items", "item_name", R"((?i)[^\\p{L}\\p{N} ])")), {{"symbol_items", "0"}}},
      {"a user name and an address searched for what is no letter, ignoring case",
       EditProgram(Set("user_odd", Search(Get("user"), R"((?i)[^\\p{L}\\p{N}_-])")) + ", " +
                   Set("user_unlettered", Search(Get("user"), R"((?i)[[:^alpha:]])")) + ", " +
                   Set("contact_unlettered", Search(Get("contact"), R"((?i)\\P{L})")) + ", " +
                   Set("contact_foreign", Search(Get("contact"), R"((?i)[^\\p{Latin}\\p{N}@._-])"))),
       {{"user_odd", "-1"}, {"user_unlettered", "5"}, {"contact_unlettered", "4"}, {"contact_foreign", "-1"}}},
      {"every item's ID checked",
       EditProgram(CountItems("sku_items", "item_id", R"((?i)^SKU-[0-9]{1,6}$)")), {{"sku_items", "200"}}},
      {"an address, a user name and a page validated ignoring case",
       EditProgram(Set("contact_at", Search(Get("contact"),
                                             R"((?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$)")) +
                   ", " + Set("user_at", Search(Get("user"), R"((?i)^[\\p{L}\\p{N} _-]{3,32}$)")) + ", " +
                   Set("page_at", Search(Get("page"), R"((?i)^https?://[\\p{L}\\p{N}.-]+(/\\S*)?$)"))),
       {{"contact_at", "0"}, {"user_at", "0"}, {"page_at", "0"}}},
      {"a few log lines, a setting and the application's details",
       EditProgram(R"(["41", "l", "r", "m", "d"], ["3", "l", ["require", "internal.logger"]],
           ["3", "r", ["require", "internal.remoteConfig"]], ["3", "m", ["require", "internal.appMetadata"]],
           ["2", {"var": "l"}, "log", ["7", 6, "checked"]], ["2", {"var": "l"}, "log", ["7", 6, "again"]], )" +
                   Set("threshold", R"(["2", {"var": "r"}, "getValue", ["7", "no_such_setting", 7]])") +
                   R"(, ["3", "d", ["m"]])"),
       {{"threshold", "7"}}},
  };
}

class EditingCorpusTest : public MeasurementFixture {
 protected:
  void SetUp() override {
    MeasurementFixture::SetUp();
    // A program is held to a device's run budget: in a sanitizer build the
    // same work takes several times longer, and a plain program's
    // case-ignored compile alone half a run.
    if (test_support::kInstrumentedBuild) GTEST_SKIP() << "runs at a device's speed only";
    start();
    forgetFirstLaunch();
  }

  void RunCorpus() {
    for (const CorpusCase& c : Corpus()) {
      SCOPED_TRACE(c.name);
      sql("DELETE FROM raw_events");
      applyConfig(ConfigBuilder().programs({c.program}));
      forgetLog();
      for (int event = 0; event < 2; ++event) logEvent("purchase", Purchase());
      EXPECT_FALSE(logged(23223));
      const std::vector<APMEvent> events = rawEvents();
      ASSERT_EQ(events.size(), 2u);
      for (const APMEvent& event : events) {
        for (const auto& [parameter, value] : c.expected) {
          EXPECT_EQ(Rendered(event.parameter(parameter)), value) << parameter;
        }
      }
    }
  }
};

TEST_F(EditingCorpusTest, OrdinaryProgramsEndNormallyAtTheEventLimits) { RunCorpus(); }

// A sign-up is often sent once per person: its first event after a load,
// load after load, is edited as every later one is.
// Its patterns are paid for by the load however the program reaches them:
// literals, constants or a helper's parameters alike.
TEST_F(EditingCorpusTest, TheFirstEventAfterEachLoadEndsNormally) {
  for (SignUpRoute route : {SignUpRoute::kLiteral, SignUpRoute::kConstants, SignUpRoute::kHelper}) {
    SCOPED_TRACE(static_cast<int>(route));
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      sql("DELETE FROM raw_events");
      applyConfig(ConfigBuilder().programs({SignUp(route)}));
      forgetLog();
      logEvent("purchase", Purchase());
      EXPECT_FALSE(logged(23223));
      const std::vector<APMEvent> events = rawEvents();
      ASSERT_EQ(events.size(), 1u);
      for (const auto& [parameter, value] : kSignUpEdits) {
        EXPECT_EQ(Rendered(events[0].parameter(parameter)), value) << parameter;
      }
    }
  }
}

// The four rules of an ordinary validation over a full purchase, each
// rule's block reading the items again (through a helper or in place) or
// the items read once, answer ICU's counts on the first event after each of
// two loads and on every event of one load: each read of the items after
// the first is a copy of the run's conversion, not a new one (four
// conversions of its 8,200 item entries had taken the whole run). The day's
// limit of public events counts each item, so it is raised for the run of
// one load; unoptimised, the engine takes about a second to make and write
// each purchase, and that run is of 30 events rather than 300.
TEST_F(EditingCorpusTest, AValidationOverAFullPurchaseAnswersAsICUDoes) {
  using purchase_validation::Form;
#ifdef __OPTIMIZE__
  constexpr int kEventsOfOneLoad = 300;
#else
  constexpr int kEventsOfOneLoad = 30;
#endif
  APMParameterObjects purchase;
  const nlohmann::json parameters = purchase_validation::Parameters();
  for (const auto& [key, value] : parameters.items()) purchase.emplace(key, Value::fromJson(value));
  const std::map<std::string, int64_t> expected = purchase_validation::IcuCounts();
  auto expectCounts = [&](const std::vector<APMEvent>& events, size_t count) {
    ASSERT_EQ(events.size(), count);
    for (const APMEvent& event : events) {
      for (const auto& [parameter, n] : expected) {
        ASSERT_EQ(Rendered(event.parameter(parameter)), std::to_string(n)) << parameter;
      }
    }
  };
  for (Form form : {Form::kHelper, Form::kInPlace, Form::kReadOnce, Form::kMarked}) {
    SCOPED_TRACE(static_cast<int>(form));
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      sql("DELETE FROM raw_events");
      applyConfig(ConfigBuilder().programs({purchase_validation::Program(form)}));
      forgetLog();
      logEvent("purchase", purchase);
      EXPECT_FALSE(logged(23223));
      expectCounts(rawEvents(), 1);
    }
  }
  sql("DELETE FROM raw_events");
  applyConfig(ConfigBuilder()
                  .settings({{"measurement.upload.max_public_events_per_day", "1000000"}})
                  .programs({purchase_validation::Program(Form::kHelper)}));
  forgetLog();
  for (int event = 0; event < kEventsOfOneLoad; ++event) logEvent("purchase", purchase);
  EXPECT_FALSE(logged(23223));
  expectCounts(rawEvents(), kEventsOfOneLoad);
}

// No answer depends on the machine's speed: the corpus edits alike under
// a thread CPU clock read three times slower or faster.
TEST_F(EditingCorpusTest, OrdinaryProgramsEndNormallyUnderAnyCpuClock) {
  for (double scale : {1.0 / 3, 3.0}) {
    SCOPED_TRACE(scale);
    platform::Clock::scaleThreadCpuForTesting(scale);
    RunCorpus();
  }
  platform::Clock::scaleThreadCpuForTesting(1);
}

// The cores this process may run on, not the machine's: held to two of
// eight, a spinner for each of the eight took eight times the corpus's own
// CPU from the tests running beside it, where two keep both cores as busy.
unsigned CoresThisProcessMayUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

TEST_F(EditingCorpusTest, OrdinaryProgramsEndNormallyBesideBusyThreads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  const unsigned cores = std::max(2u, CoresThisProcessMayUse());
  for (unsigned i = 0; i < cores; ++i) {
    busy.emplace_back([&stop] {
      volatile uint64_t spin = 0;
      while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  RunCorpus();
  stop = true;
  for (auto& t : busy) t.join();
}

}  // namespace
}  // namespace measurement_test
