// Audience evaluation on a stored configuration of 100 audiences of 10 event
// filters each, every audience with a stored result. The evaluated event is
// named by 10 filters, one in each of 10 audiences, each with a "contains"
// and a number parameter filter (dynamic, so each event evaluates all ten).
// Targets: one event evaluated, one transaction per 100 events, median at
// most 250 µs; resultsForBundling over the 100 audiences in one transaction
// at most 1.5 ms. Both are reported beside the times ("target_met" 1 or 0);
// a miss never fails the run.
//
// Then one row per hostile shape of configuration, at the largest counts the
// settings allow for it, each over two bundles' worth of events (1,000 each,
// a second apart, in one transaction through a holding batch cache, as
// bundling runs them, the bundle then taking the results and storing its
// row, its audience results made, stored and compressed into it one
// audience at a time): the first bundle starts with no stored results, the
// next from the first's, as every later bundle does. Each bundle is timed
// from its first event to its stored row ("s_whole_first_bundle",
// "s_whole_next_bundle"), and the most memory it held is printed
// ("bundle_peak_MB": the process's peak resident memory over what it held
// when the bundle began). Targets: the slowest event after each bundle's
// first at most 5 ms of the evaluating thread's CPU time (its work, which
// other load on the machine does not stretch; the wall-clock figure is
// printed beside it); each bundle under a second without its first event,
// or, whole, within twice what the store alone takes for the results it
// must read and write ("s_store_alone"); and at most 256 MB held
// ("target_met" 1 when all hold). A bundle's first event reads the stored
// result of each audience it touches ("first_event_ms_next_bundle"); the
// first of all also makes the configuration ready ("first_event_ms").
//  - sequence: 100 audiences of 10 sequence filters, all on the event (the
//    default limits), and 500 of 100 (the largest the settings allow). At
//    the largest each filter keeps every second it was met, 50,000 lists of
//    up to 1,000 times, about 300 MB of results per bundle
//    ("stored_result_MB"), which the bundle carries (with the last bundle's
//    as previous results: about 570 MB to encode and compress) and the store
//    keeps ("s_bundling_the_results" says how long the bundle took from its
//    last event to its stored row, "s_encoding_entries" and
//    "s_compressing_entries" how much of that went to encoding and
//    compressing the audiences' entries, "s_store_alone" how long the store
//    alone takes to read and write what a bundle of them must);
//  - dynamic: the same two with dynamic filters of one repeated "contains"
//    parameter filter, asked once per event and time-stamped 50,000 times
//    per event at the largest;
//  - distinct dynamic: 500 of 100 dynamic filters whose conditions all
//    differ, nothing shared between them: "in list" filters of two entries
//    (the value and one of their own) and "contains" filters of a text of
//    their own, answered all at once from the value (a lookup, a pass over
//    the texts), not by 50,000 tests of a few hundred nanoseconds each;
//  - shared tests: 500 of 100 dynamic filters, each "contains shoe" (or 25
//    "contains" tests shared by all) and a "contains" test of its own: each
//    shared test is asked once per event, each filter's own one answered
//    with the others in one pass;
//  - near-limit patterns: 100 audiences of 10 dynamic filters of 25 distinct
//    patterns each just under the step limit (the default limits), value "a"x100;
//  - distinct patterns: 250 audiences of 100 dynamic filters, each a cheap
//    pattern of its own (25,000), printed beside a plain loop of the same
//    patterns precompiled ("x_plain_loop", target at most 2 where 5 ms is
//    out of reach);
//  - in list: one dynamic filter of 1,000,000 entries, a value in none;
//  - dear patterns: 100 audiences of 10 dynamic filters (the default limits),
//    each a pattern of its own whose every match is dear on a value of 500
//    "a"s, too long for its answers to be kept: a capture repeated by
//    back-reference ("^(a+)\1*b<n>"), 60 word-boundary assertions in a loop
//    ("^(?:a\B...\B)*b<n>"), a back-reference on every repeat
//    ("^(?:(a)\1)+b<n>");
//  - start sets: 100 audiences of 10 dynamic filters whose patterns begin
//    with a Unicode class ("[\p{Lu}\p{Nd}]q<n>", one a filter, or 25
//    complemented ones so that all run), over 256 replacement characters:
//    the search passes over every position, looking it up in the class.
// Beside every hostile row's times, the most work units its patterns
// counted on one event after a bundle's first and in one bundle
// ("max_units_per_later_event", "max_units_per_bundle"): the bounds of an
// evaluation and of a bundle's account, which hold whatever the machine.
#include <benchmark/benchmark.h>

#include <unicode/regex.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Audience/APMAudiencePatterns.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/NearLimitPattern.h"

namespace {

constexpr int kAudiences = 100;
constexpr int kFiltersPerAudience = 10;
constexpr int kMatchingAudiences = 10;
constexpr int kEventsPerTransaction = 100;
constexpr double kEventTargetMicros = 250;
constexpr double kBundlingTargetMicros = 1500;
const char* const kEventName = "bench_event";

// The process's resident memory and its peak since the last reset, in MB
// (/proc/self/status); the peak is reset through clear_refs.
double StatusMB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
  }
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ThreadCpuMillis() { return platform::Clock::threadCpuSeconds() * 1e3; }

std::shared_ptr<APMPBFilter> Contains(const std::string& parameter, const std::string& text) {
  auto string = std::make_shared<APMPBStringFilter>();
  APMPBSetInt32(string.get(), 0, 4);
  APMPBSetString(string.get(), 1, text);
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 0, string.get());
  APMPBSetString(filter.get(), 3, parameter);
  return filter;
}

std::shared_ptr<APMPBFilter> GreaterThan(const std::string& parameter, const std::string& value) {
  auto number = std::make_shared<APMPBNumberFilter>();
  APMPBSetInt32(number.get(), 0, 2);
  APMPBSetString(number.get(), 2, value);
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 1, number.get());
  APMPBSetString(filter.get(), 3, parameter);
  return filter;
}

std::shared_ptr<APMPBEventFilter> EventFilter(int32_t id, const std::string& eventName, bool dynamic) {
  auto filter = std::make_shared<APMPBEventFilter>();
  APMPBSetInt32(filter.get(), 0, id);
  APMPBSetString(filter.get(), 1, eventName);
  APMPBSetMessageArray<APMPBFilter>(filter.get(), 2,
                                    {Contains("item_name", "shoe"), GreaterThan("quantity", std::to_string(id))});
  if (dynamic) APMPBSetBool(filter.get(), 5, true);
  return filter;
}

APMEvent::Parameters EventParameters(int64_t i) {
  return {{"item_name", APMValue("running shoe " + std::to_string(i % 17))},
          {"quantity", APMValue(int64_t{20} + i % 5)},
          {"price", APMValue(19.99)}};
}

struct Fixture {
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMDatabase> database;
  std::unique_ptr<APMAudience> audience;
  double time = 1700000000.0;

  Fixture() {
    database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    audience = std::make_unique<APMAudience>(database);
    std::vector<std::shared_ptr<APMPBAudience>> audiences;
    for (int32_t id = 0; id < kAudiences; ++id) {
      auto definition = std::make_shared<APMPBAudience>();
      APMPBSetInt32(definition.get(), 0, id);
      std::vector<std::shared_ptr<APMPBEventFilter>> filters;
      for (int32_t filter = 0; filter < kFiltersPerAudience; ++filter) {
        const bool matching = id < kMatchingAudiences && filter == 0;
        filters.push_back(EventFilter(filter, matching ? kEventName : "other_" + std::to_string(id * 10 + filter),
                                      matching));
      }
      APMPBSetMessageArray(definition.get(), 2, filters);
      audiences.push_back(std::move(definition));
    }
    audience->updateAudiences(audiences);
    // A stored result for every audience: one other event of each evaluated.
    database->performTransaction([&] {
      for (int32_t id = 0; id < kAudiences; ++id) {
        audience->evaluateFiltersForEventName("other_" + std::to_string(id * 10 + 1), EventParameters(id), nullptr,
                                              time, nullptr);
      }
      return true;
    });
  }
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_AudienceEvaluateEvent(benchmark::State& state) {
  Fixture fixture;
  std::vector<double> perEvent;
  int64_t events = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    fixture.database->performTransaction([&] {
      for (int i = 0; i < kEventsPerTransaction; ++i, ++events) {
        fixture.time += 1;
        if (!fixture.audience->evaluateFiltersForEventName(kEventName, EventParameters(events), nullptr,
                                                           fixture.time, nullptr)) {
          state.SkipWithError("evaluation failed");
          return false;
        }
      }
      return true;
    });
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    perEvent.push_back(elapsed.count() / kEventsPerTransaction);
  }
  const double median = Median(perEvent);
  state.SetItemsProcessed(events);
  state.counters["median_us_per_event"] = median;
  state.counters["target_met"] = median <= kEventTargetMicros ? 1 : 0;
}

void BM_AudienceResultsForBundling(benchmark::State& state) {
  Fixture fixture;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<APMAudience::LeafResults> results;
    fixture.database->performTransaction([&] { return fixture.audience->resultsForBundling(&results); });
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    if (!results || results->size() != static_cast<size_t>(kAudiences)) state.SkipWithError("bundling failed");
    times.push_back(elapsed.count());
    benchmark::DoNotOptimize(results);
  }
  const double median = Median(times);
  state.counters["median_us"] = median;
  state.counters["target_met"] = median <= kBundlingTargetMicros ? 1 : 0;
}

constexpr double kHostileEventTargetMillis = 5;  // of the evaluating thread's CPU time
constexpr double kHostileBundleTargetSeconds = 1;
constexpr double kHostileBundlePeakMB = 256;
constexpr int kBundleEvents = 1000;

std::shared_ptr<APMPBAudience> AudienceOf(int32_t id, std::vector<std::shared_ptr<APMPBEventFilter>> filters) {
  auto definition = std::make_shared<APMPBAudience>();
  APMPBSetInt32(definition.get(), 0, id);
  APMPBSetMessageArray(definition.get(), 2, filters);
  return definition;
}

std::shared_ptr<APMPBEventFilter> FilterOn(int32_t id, std::vector<std::shared_ptr<APMPBFilter>> parameters,
                                           int32_t flagField) {
  auto filter = std::make_shared<APMPBEventFilter>();
  APMPBSetInt32(filter.get(), 0, id);
  APMPBSetString(filter.get(), 1, kEventName);
  APMPBSetMessageArray<APMPBFilter>(filter.get(), 2, parameters);
  APMPBSetBool(filter.get(), flagField, true);
  return filter;
}

std::shared_ptr<APMPBFilter> StringOn(const std::string& parameter, int32_t type, const std::string& expression) {
  auto string = std::make_shared<APMPBStringFilter>();
  APMPBSetInt32(string.get(), 0, type);
  APMPBSetString(string.get(), 1, expression);
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 0, string.get());
  APMPBSetString(filter.get(), 3, parameter);
  return filter;
}

constexpr int32_t kDynamicField = 5;
constexpr int32_t kSequenceField = 6;
constexpr int32_t kSessionScopedField = 7;

std::vector<std::shared_ptr<APMPBAudience>> SequenceShape(int32_t count, int32_t filtersEach) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < filtersEach; ++filter) filters.push_back(FilterOn(filter, {}, kSequenceField));
    APMPBSetBool(filters.front().get(), kSessionScopedField, true);  // cleared when a session starts
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

std::vector<std::shared_ptr<APMPBAudience>> DynamicShape(int32_t count, int32_t filtersEach) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < filtersEach; ++filter) {
      filters.push_back(FilterOn(filter, {StringOn("item_name", 4, "shoe")}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

// Every filter its own condition: nothing is shared. "in list": lists of two
// entries, the value and one of their own, all met by the event; "contains":
// a text of its own, met by none.
enum class Distinct { kInList, kContains };
std::vector<std::shared_ptr<APMPBAudience>> DistinctDynamicShape(int32_t count, int32_t filtersEach,
                                                                 const std::string& value, Distinct kind) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < filtersEach; ++filter) {
      std::string own = std::to_string(id) + "-" + std::to_string(filter);
      if (kind == Distinct::kContains) {
        own.insert(own.begin(), '#');
        filters.push_back(FilterOn(filter, {StringOn("item_name", 4, own)}, kDynamicField));
        continue;
      }
      auto string = std::make_shared<APMPBStringFilter>();
      APMPBSetInt32(string.get(), 0, 6);
      std::vector<APMPBObject> entries{APMPBObject(value), APMPBObject(own)};
      APMPBSetArray(string.get(), 3, &entries);
      auto parameter = std::make_shared<APMPBFilter>();
      APMPBSetMessage(parameter.get(), 0, string.get());
      APMPBSetString(parameter.get(), 3, "item_name");
      filters.push_back(FilterOn(filter, {parameter}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

// Every filter a number test of its own ("equal to" a number of its own) on
// a number the event carries: each is tested on every event.
std::vector<std::shared_ptr<APMPBAudience>> DistinctNumberShape(int32_t count, int32_t filtersEach) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < filtersEach; ++filter) {
      auto number = std::make_shared<APMPBNumberFilter>();
      APMPBSetInt32(number.get(), 0, 3);
      APMPBSetString(number.get(), 2, std::to_string(id * filtersEach + filter));
      auto parameter = std::make_shared<APMPBFilter>();
      APMPBSetMessage(parameter.get(), 1, number.get());
      APMPBSetString(parameter.get(), 3, "item_name");
      filters.push_back(FilterOn(filter, {parameter}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

// Every filter the same tests (one, or 25 texts of the value) and one of its own.
std::vector<std::shared_ptr<APMPBAudience>> SharedTestsShape(int32_t count, int32_t filtersEach, int shared) {
  const std::string value = "running shoe";
  std::vector<std::shared_ptr<APMPBFilter>> common;
  if (shared == 1) common.push_back(StringOn("item_name", 4, "shoe"));
  for (size_t start = 0; start < value.size() && static_cast<int>(common.size()) < shared; ++start) {
    for (size_t length = 1; start + length <= value.size() && static_cast<int>(common.size()) < shared; length += 3) {
      common.push_back(StringOn("item_name", 4, value.substr(start, length)));
    }
  }
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < count; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < filtersEach; ++filter) {
      auto parameters = common;
      std::string own = std::to_string(id) + "-" + std::to_string(filter);
      own.insert(own.begin(), '#');
      parameters.push_back(StringOn("item_name", 4, own));
      filters.push_back(FilterOn(filter, parameters, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

std::vector<std::shared_ptr<APMPBAudience>> NearLimitShape() {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  int pattern = 0;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      std::vector<std::shared_ptr<APMPBFilter>> parameters;
      for (int parameter = 0; parameter < 25; ++parameter, ++pattern) {
        parameters.push_back(StringOn("item_name", 1, audience_shapes::NearLimitPattern(pattern)));
      }
      filters.push_back(FilterOn(filter, parameters, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

std::vector<std::shared_ptr<APMPBAudience>> InListShape() {
  auto string = std::make_shared<APMPBStringFilter>();
  APMPBSetInt32(string.get(), 0, 6);
  std::vector<APMPBObject> entries;
  entries.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) entries.emplace_back("Product-" + std::to_string(i));
  APMPBSetArray(string.get(), 3, &entries);
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 0, string.get());
  APMPBSetString(filter.get(), 3, "item_name");
  return {AudienceOf(0, {FilterOn(0, {filter}, kDynamicField)})};
}

// Bundles of events through a holding batch, one per iteration. The first
// event of a new configuration also makes it ready (decodes, folds and
// compiles its filters), and a bundle's first event reads the stored
// results: both are reported on their own; the targets hold for the events
// after them and for each bundle without them.
// A bundle's own fields around its audience results; it ends now, so that
// no sweep of stale bundles takes it.
std::shared_ptr<APMPBMeasurementBundle> BundleWithoutResults() {
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetInt32(bundle.get(), 0, 1);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  APMPBSetInt64(bundle.get(), 5, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  APMPBSetString(bundle.get(), 14, "app");
  return bundle;
}

// As bundling does: the bundle takes the batch's results, made, stored and
// compressed into its row one audience at a time.
// encoding, compressing: the time spent encoding the audiences' entries and
// compressing them, added to them.
bool StoreBundle(APMDatabase& database, APMAudience& audience, APMAudienceTimestampsCache& batch,
                 double* encoding = nullptr, double* compressing = nullptr) {
  auto results = audience.resultsForBundle(&batch);
  if (!results) return false;
  using Streamed = APMDatabase::StreamedResults;
  APMError error;
  return database.insertBundle(
      BundleWithoutResults().get(), false,
      [&](const std::function<bool(const platform::Bytes&)>& put) {
        return results->forEachLeaf([&](std::shared_ptr<APMPBAudienceLeafFilterResult> leaf) {
          const auto start = std::chrono::steady_clock::now();
          auto bytes = leaf->protoBuffer();
          const auto encoded = std::chrono::steady_clock::now();
          const bool taken = bytes && put(*bytes);  // the bench lifts the row's cap: every one fits
          if (encoding != nullptr) *encoding += std::chrono::duration<double>(encoded - start).count();
          if (compressing != nullptr) {
            *compressing += std::chrono::duration<double>(std::chrono::steady_clock::now() - encoded).count();
          }
          return taken ? APMAudienceBundleResults::Taken::kTaken : APMAudienceBundleResults::Taken::kFailed;
        })
                   ? Streamed::kWritten
                   : Streamed::kFailed;
      },
      &error);
}

std::shared_ptr<APMDatabase> DatabaseAtLargestSettings(std::shared_ptr<APMRemoteConfig>& settings) {
  settings = std::make_shared<APMRemoteConfig>();
  settings->setConfiguredSettings({{"measurement.audience.max_count", "500"},
                                   {"measurement.audience.filter_max_count_per_audience", "100"},
                                   {"measurement.audience.parameter_max_count_filter", "250"}});
  APMEngineHooks::setRemoteConfigProvider([settings] { return settings; });
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
  // The rows are timed whole: past the size the upload reads back, bundling
  // leaves the results out (logged), which these rows would not measure.
  database->setMaxBundleSizeForTesting(SIZE_MAX);
  return database;
}

// Bundles of events through a holding batch, one per iteration, each timed
// from its first event to its stored row, with the most memory it held
// (the process's peak resident memory over what it held when the bundle
// began). The first event of a new configuration also makes it ready
// (decodes, folds and compiles its filters), and a bundle's first event
// reads the stored results: both are also reported on their own, and the
// per-event target holds for the events after them.
void RunHostileBundle(benchmark::State& state, const std::vector<std::shared_ptr<APMPBAudience>>& audiences,
                      const APMValue& value) {
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMRemoteConfig> settings;
  auto database = DatabaseAtLargestSettings(settings);
  APMAudience audience(database);
  audience.updateAudiences(audiences);
  const APMEvent::Parameters parameters{{"item_name", value}};
  double first = 0;
  double slowest = 0;      // the event's own work: the thread's CPU time
  double slowestWall = 0;  // the same on the wall clock, which a busy machine stretches
  double rest = 0;
  double bundled = 0;
  double encoding = 0;
  double compressing = 0;
  double peak = 0;
  // The work units the patterns counted: an event's after each bundle's first, a bundle's.
  uint64_t dearestEventUnits = 0;
  uint64_t dearestBundleUnits = 0;
  double time = 1700000000.0;
  std::vector<double> bundles;       // per bundle, after its first event
  std::vector<double> wholeBundles;  // per bundle, from its first event to its stored row
  std::vector<double> firstEvents;   // per bundle
  for (auto _ : state) {
    rest = 0;
    ResetPeakMemory();
    const double heldBefore = StatusMB("VmRSS");
    const auto bundleStart = std::chrono::steady_clock::now();
    APMAudienceTimestampsCache batch;
    batch.holdResults();
    database->performTransaction([&] {
      for (int i = 0; i < kBundleEvents; ++i) {
        const auto eventStart = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMillis();
        const uint64_t unitsBefore = batch.matchAccount()->unitsLeft;
        if (!audience.evaluateFiltersForEventName(kEventName, parameters, nullptr, time += 1, &batch)) {
          state.SkipWithError("evaluation failed");
          return false;
        }
        const double cpu = ThreadCpuMillis() - cpuStart;
        const uint64_t units = unitsBefore - batch.matchAccount()->unitsLeft;
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - eventStart;
        if (i == 0) {
          first = spent.count();
        } else {
          slowest = std::max(slowest, cpu);
          dearestEventUnits = std::max(dearestEventUnits, units);
          slowestWall = std::max(slowestWall, spent.count());
          rest += spent.count() / 1000;
        }
      }
      const auto storeStart = std::chrono::steady_clock::now();
      encoding = 0;
      compressing = 0;
      const bool stored = StoreBundle(*database, audience, batch, &encoding, &compressing);
      bundled = std::chrono::duration<double>(std::chrono::steady_clock::now() - storeStart).count();
      if (!stored) state.SkipWithError("the bundle could not be stored");
      return stored;
    });
    wholeBundles.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - bundleStart).count());
    dearestBundleUnits = std::max(dearestBundleUnits, APMAudienceMatchAccount::kUnits - batch.matchAccount()->unitsLeft);
    peak = std::max(peak, StatusMB("VmHWM") - heldBefore);
    bundles.push_back(rest + bundled);
    firstEvents.push_back(first);
  }
  APMEngineHooks::setRemoteConfigProvider(nullptr);
  // What the bundle left stored: a sequence filter keeps every second it was
  // met, so its results grow with filters x events whatever the evaluation
  // costs. Then what the store alone takes to do a bundle's part with them:
  // read the previous results and write current and previous, through the
  // same statements, in one transaction committed as a bundle's is, with
  // nothing evaluated, encoded or checked. A bundle cannot take less than that.
  double stored = 0;
  double storeAlone = 0;
  if (auto results = database->audienceResults().allFilterResults(nullptr)) {
    std::set<int32_t> ids;
    std::vector<APMAudienceResultsStore::SentFilterResult> rows;
    for (auto& [audienceID, result] : *results) {
      stored += static_cast<double>(result.currentResults().size());
      ids.insert(audienceID);
      rows.push_back({audienceID, std::make_shared<const platform::Value>(result.releaseCurrentResults()), nullptr});
    }
    results.reset();
    const auto storeStart = std::chrono::steady_clock::now();
    const bool done = database->performTransaction([&] {
      return database->audienceResults().previousFilterResults(ids, nullptr).has_value() &&
             database->audienceResults().updateFilterResultsSentInBundle(std::move(rows), nullptr);
    });
    storeAlone = std::chrono::duration<double>(std::chrono::steady_clock::now() - storeStart).count();
    if (!done) state.SkipWithError("the store's part of a bundle failed");
  }
  // A session starts: the session-scoped filters' results are cleared.
  const auto sessionStart = std::chrono::steady_clock::now();
  if (!database->performTransaction([&] { return audience.clearEvaluationResultsForSessionScopedFilters(); })) {
    state.SkipWithError("clearing session-scoped results failed");
  }
  const std::chrono::duration<double> cleared = std::chrono::steady_clock::now() - sessionStart;
  // A bundle meets its time when, without its first event, it takes under
  // the second, or when, whole, it takes at most twice what the store alone
  // must (a shape whose store alone takes longer than the second).
  bool bundlesMet = true;
  for (size_t i = 0; i < bundles.size(); ++i) {
    bundlesMet = bundlesMet && (bundles[i] < kHostileBundleTargetSeconds || wholeBundles[i] <= 2 * storeAlone);
  }
  state.counters["stored_result_MB"] = stored / 1e6;
  state.counters["first_event_ms"] = firstEvents.empty() ? 0 : firstEvents.front();
  state.counters["max_cpu_ms_per_later_event"] = slowest;
  state.counters["max_wall_ms_per_later_event"] = slowestWall;
  state.counters["max_units_per_later_event"] = static_cast<double>(dearestEventUnits);
  state.counters["max_units_per_bundle"] = static_cast<double>(dearestBundleUnits);
  state.counters["s_first_bundle_after_first"] = bundles.empty() ? 0 : bundles.front();
  state.counters["s_whole_first_bundle"] = wholeBundles.empty() ? 0 : wholeBundles.front();
  state.counters["bundle_peak_MB"] = peak;
  state.counters["s_session_start"] = cleared.count();
  state.counters["s_bundling_the_results"] = bundled;
  state.counters["s_encoding_entries"] = encoding;
  state.counters["s_compressing_entries"] = compressing;
  state.counters["s_store_alone"] = storeAlone;
  // The target is for the next bundle too, which starts from the first's
  // results: a single bundle (a smoke run) has no next one to report or judge.
  if (bundles.size() < 2) {
    state.SetLabel("one bundle (smoke run): no next bundle, no target");
    return;
  }
  state.counters["first_event_ms_next_bundle"] = firstEvents.back();
  state.counters["s_next_bundle_after_first"] = bundles.back();
  state.counters["s_whole_next_bundle"] = wholeBundles.back();
  state.counters["target_met"] =
      slowest <= kHostileEventTargetMillis && bundlesMet && peak <= kHostileBundlePeakMB ? 1 : 0;
}

// User properties evaluated one at a time, each in its own transaction (as
// a session start evaluates each user attribute), after a bundle at the
// largest sequence configuration: 500 audiences of 99 sequence filters on
// the event and one property filter. Each call writes every audience's
// current results, never its previous ones (what the bundle sent, about
// 600 KB an audience), nor their sequence entries (about 1 KB an audience),
// which the store keeps apart. Target: 5 ms of CPU per call; the first call
// after the bundle is printed apart, as it reads the bundle's summaries.
void BM_AudienceUserPropertyAfterBundle(benchmark::State& state) {
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMRemoteConfig> settings;
  auto database = DatabaseAtLargestSettings(settings);
  APMAudience audience(database);
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 500; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 99; ++filter) filters.push_back(FilterOn(filter, {}, kSequenceField));
    auto property = std::make_shared<APMPBPropertyFilter>();
    APMPBSetInt32(property.get(), 0, 99);
    APMPBSetString(property.get(), 1, "level");
    auto test = StringOn("level", 4, "a");
    APMPBClearField(test.get(), 3);
    APMPBSetMessage(property.get(), 2, test.get());
    APMPBSetBool(property.get(), 3, true);
    auto definition = AudienceOf(id, filters);
    APMPBSetMessageArray<APMPBPropertyFilter>(definition.get(), 1, {property});
    audiences.push_back(std::move(definition));
  }
  audience.updateAudiences(audiences);
  double time = 1700000000.0;
  APMAudienceTimestampsCache batch;
  batch.holdResults();
  const bool bundled = database->performTransaction([&] {
    for (int i = 0; i < kBundleEvents; ++i) {
      if (!audience.evaluateFiltersForEventName(kEventName, {{"item_name", APMValue("x")}}, nullptr, time += 1,
                                                &batch)) {
        return false;
      }
    }
    // As bundling does, the bundle's user property is evaluated in its batch.
    auto property = APMUserAttribute::initWithOrigin("app", "level", APMValue("b"), time);
    return audience.evaluateFiltersForUserProperty(*property, &batch, time) && StoreBundle(*database, audience, batch);
  });
  if (!bundled) state.SkipWithError("the bundle could not be stored");
  std::vector<double> cpu;
  std::vector<double> wall;
  for (auto _ : state) {
    auto property =
        APMUserAttribute::initWithOrigin("app", "level", APMValue(cpu.size() % 2 == 0 ? "a" : "b"), time += 1);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMillis();
    if (!database->performTransaction(
            [&] { return audience.evaluateFiltersForUserProperty(*property, nullptr, time); })) {
      state.SkipWithError("evaluation failed");
    }
    cpu.push_back(ThreadCpuMillis() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  APMEngineHooks::setRemoteConfigProvider(nullptr);
  state.counters["first_call_cpu_ms"] = cpu.empty() ? 0 : cpu.front();
  state.counters["first_call_wall_ms"] = wall.empty() ? 0 : wall.front();
  if (cpu.size() < 2) {
    // One call (a smoke run): no later call was made, so none is reported.
    state.SetLabel("one call (smoke run): no later call");
  } else {
    state.counters["max_cpu_ms_per_later_call"] = *std::max_element(cpu.begin() + 1, cpu.end());
    state.counters["max_wall_ms_per_later_call"] = *std::max_element(wall.begin() + 1, wall.end());
  }
  state.counters["target_met"] =
      !cpu.empty() && std::all_of(cpu.begin(), cpu.end(), [](double ms) { return ms <= kHostileEventTargetMillis; })
          ? 1
          : 0;
}

void BM_AudienceSequenceFiltersBundle(benchmark::State& state) {
  RunHostileBundle(state, SequenceShape(500, 100), APMValue("x"));
}
void BM_AudienceSequenceFiltersBundleDefaultLimits(benchmark::State& state) {
  RunHostileBundle(state, SequenceShape(100, 10), APMValue("x"));
}
void BM_AudienceDynamicFiltersBundle(benchmark::State& state) {
  RunHostileBundle(state, DynamicShape(500, 100), APMValue("running shoe"));
}
void BM_AudienceDistinctListFiltersBundle(benchmark::State& state) {
  RunHostileBundle(state, DistinctDynamicShape(500, 100, "running shoe", Distinct::kInList), APMValue("running shoe"));
}
void BM_AudienceDistinctContainsFiltersBundle(benchmark::State& state) {
  RunHostileBundle(state, DistinctDynamicShape(500, 100, "running shoe", Distinct::kContains),
                   APMValue("running shoe"));
}
void BM_AudienceDistinctNumberFiltersBundle(benchmark::State& state) {
  RunHostileBundle(state, DistinctNumberShape(500, 100), APMValue(int64_t{4242}));
}
void BM_AudienceDynamicFiltersBundleDefaultLimits(benchmark::State& state) {
  RunHostileBundle(state, DynamicShape(100, 10), APMValue("running shoe"));
}
void BM_AudienceOneSharedTestBundle(benchmark::State& state) {
  RunHostileBundle(state, SharedTestsShape(500, 100, 1), APMValue("running shoe"));
}
void BM_AudienceTwentyFiveSharedTestsBundle(benchmark::State& state) {
  RunHostileBundle(state, SharedTestsShape(500, 100, 25), APMValue("running shoe"));
}
void BM_AudienceNearLimitPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, NearLimitShape(), APMValue(std::string(100, 'a')));
}
// Patterns whose match begins with a Unicode class (a capital, a digit),
// each its own, over a value none of whose code points can begin a match
// (256 replacement characters, as bad UTF-8 in a parameter decodes): the
// search passes over every position, testing the class's set past Latin-1
// by a search of its ranges. parameters: pattern filters in each filter
// (several: each complemented, met when not found); prefix: what each
// pattern begins with.
std::vector<std::shared_ptr<APMPBAudience>> StartSetShape(int parameters,
                                                         const std::string& prefix = "[\\p{Lu}\\p{Nd}]q") {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  int pattern = 0;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      std::vector<std::shared_ptr<APMPBFilter>> tests;
      for (int parameter = 0; parameter < parameters; ++parameter, ++pattern) {
        tests.push_back(StringOn("item_name", 1, prefix + std::to_string(pattern)));
        // Each met when not found, so that every one of a filter's runs.
        if (parameters > 1) APMPBSetBool(tests.back().get(), 2, true);
      }
      filters.push_back(FilterOn(filter, tests, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}
std::string ReplacementCharacters() {
  std::string value;
  for (int i = 0; i < 256; ++i) value += "\xEF\xBF\xBD";
  return value;
}
void BM_AudienceStartSetPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(1), APMValue(ReplacementCharacters()));
}
void BM_AudienceStartSetManyPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(25), APMValue(ReplacementCharacters()));
}
// The same with patterns that begin with a literal (an item's code): the
// search compares each position's code point with the literal's first,
// reading one from 0xD800 up through a call of the text's, not inline.
void BM_AudienceStartCharPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(1, "sku-"), APMValue(ReplacementCharacters()));
}
void BM_AudienceStartCharManyPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(25, "sku-"), APMValue(ReplacementCharacters()));
}
// The same over Latin text none of them starts on: each position is
// priced as a passed-over Latin one, the cheapest kind, which the search
// and the matcher's runs take about a nanosecond a unit to pass.
void BM_AudienceStartCharOverLatinPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(1, "sku-"), APMValue(std::string(256, 'a')));
}
void BM_AudienceStartCharOverLatinManyPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, StartSetShape(25, "sku-"), APMValue(std::string(256, 'a')));
}

// The most distinct pattern tests the settings allow on one event: 250
// audiences of 100 dynamic filters, each a pattern of its own. Beside it,
// the same patterns compiled and matched over the value in a plain loop
// (one matcher each, reset for the value): an event is held to 5 ms of CPU,
// or, where the engine's own matching makes that impossible, to twice that
// loop ("x_plain_loop").
std::vector<std::string> DistinctPatterns() {
  std::vector<std::string> patterns;
  for (int i = 0; i < 25000; ++i) patterns.push_back("^sku-" + std::to_string(i) + "(-[a-z]+)?$");
  return patterns;
}

std::vector<std::shared_ptr<APMPBAudience>> DistinctPatternsShape() {
  const auto patterns = DistinctPatterns();
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  size_t next = 0;
  for (int32_t id = 0; id < 250; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 100; ++filter) {
      filters.push_back(FilterOn(filter, {StringOn("item_name", 1, patterns[next++])}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

void BM_AudienceDistinctPatternsBundle(benchmark::State& state) {
  const std::string value = "running shoe";
  RunHostileBundle(state, DistinctPatternsShape(), APMValue(value));
  std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
  std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
  for (const auto& text : DistinctPatterns()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), UREGEX_CASE_INSENSITIVE,
                                                     parseError, status));
    matchers.emplace_back(compiled.back()->matcher(status));
  }
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(value);
  double plain = 1e300;
  for (int pass = 0; pass < 5; ++pass) {
    const double start = ThreadCpuMillis();
    int found = 0;
    for (auto& matcher : matchers) {
      UErrorCode status = U_ZERO_ERROR;
      matcher->reset(subject);
      found += matcher->find(status) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
    plain = std::min(plain, ThreadCpuMillis() - start);
  }
  const double slowest = state.counters["max_cpu_ms_per_later_event"];
  state.counters["plain_loop_ms_per_event"] = plain;
  state.counters["x_plain_loop"] = slowest / plain;
  // Only where the bundles were judged at all (not with one, a smoke run).
  if (slowest <= 2 * plain && state.counters.count("target_met") != 0) state.counters["target_met"] = 1;
}
void BM_AudienceInListBundle(benchmark::State& state) { RunHostileBundle(state, InListShape(), APMValue("Nothing-1")); }

std::vector<std::shared_ptr<APMPBAudience>> DearPatternsShape(const std::function<std::string(int)>& pattern) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  int next = 0;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      filters.push_back(FilterOn(filter, {StringOn("item_name", 1, pattern(next++))}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  return audiences;
}

void RunDearPatterns(benchmark::State& state, const std::function<std::string(int)>& pattern) {
  RunHostileBundle(state, DearPatternsShape(pattern), APMValue(std::string(500, 'a')));
}
void BM_AudienceBackReferenceRunPatternsBundle(benchmark::State& state) {
  RunDearPatterns(state, [](int n) { return "^(a+)\\1*b" + std::to_string(n); });
}
void BM_AudienceAssertionLoopPatternsBundle(benchmark::State& state) {
  std::string loop = "^(?:a";
  for (int i = 0; i < 60; ++i) loop += "\\B";
  loop += ")*b";
  RunDearPatterns(state, [loop](int n) { return loop + std::to_string(n); });
}
void BM_AudienceBackReferenceEveryRepeatPatternsBundle(benchmark::State& state) {
  RunDearPatterns(state, [](int n) { return "^(?:(a)\\1)+b" + std::to_string(n); });
}

// Patterns each just within the grace a match gets past the evaluation's
// pool (what a scan of its value may cost), none taking a step: four
// assertions a repeat over the 256 a's of the longest value an app's event
// holds. Each is free of the allowance, so the event is bound only by its
// units and the bundle by its account.
void BM_AudienceGraceFillPatternsBundle(benchmark::State& state) {
  RunHostileBundle(state, DearPatternsShape([](int n) { return "^(?:a\\B\\B\\B\\B)*b" + std::to_string(n); }),
                   APMValue(std::string(256, 'a')));
}

// Applying a configuration (validated, stored) and making it ready (its
// first event), each iteration by a new APMAudience on the same database, as
// a new launch of the same configuration: the thread's CPU time of each, the
// wall clock beside it, and the compiles one apply and its first event made.
// Each distinct pattern compiles once, and what the configuration's patterns
// are estimated to cost together is held to APMAudiencePatterns::kTotal
// (about 4.3 s; estimates read high): target, apply and first event within
// maxSeconds of CPU and no more compiles than maxCompiles.
void RunApply(benchmark::State& state, const std::vector<std::shared_ptr<APMPBAudience>>& audiences,
              const APMValue& value, double maxSeconds, uint64_t maxCompiles) {
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMRemoteConfig> settings;
  auto database = DatabaseAtLargestSettings(settings);
  double slowest = 0;
  double slowestWall = 0;
  double slowestFirstEvent = 0;
  uint64_t compiles = 0;
  double time = 1700000000.0;
  APMPRegexSearch::warmUp();
  for (auto _ : state) {
    APMAudience audience(database);
    const uint64_t compilesBefore = APMPRegexSearch::compileCount();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMillis();
    if (!audience.updateAudiences(audiences)) state.SkipWithError("the configuration was not stored");
    const double applied = ThreadCpuMillis();
    if (!database->performTransaction([&] {
          return audience.evaluateFiltersForEventName(kEventName, {{"item_name", value}}, nullptr, time += 1,
                                                      nullptr);
        })) {
      state.SkipWithError("evaluation failed");
    }
    const double done = ThreadCpuMillis();
    slowest = std::max(slowest, (done - cpuStart) / 1e3);
    slowestFirstEvent = std::max(slowestFirstEvent, done - applied);
    slowestWall =
        std::max(slowestWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    compiles = std::max(compiles, APMPRegexSearch::compileCount() - compilesBefore);
  }
  APMEngineHooks::setRemoteConfigProvider(nullptr);
  auto stored = database->allAudienceIDs(nullptr);
  state.counters["audiences_stored"] = stored ? static_cast<double>(stored->size()) : 0;
  state.counters["max_cpu_s_apply_and_first_event"] = slowest;
  state.counters["max_wall_s_apply_and_first_event"] = slowestWall;
  state.counters["max_cpu_ms_first_event"] = slowestFirstEvent;
  state.counters["compiles"] = static_cast<double>(compiles);
  state.counters["target_met"] = slowest <= maxSeconds && compiles <= maxCompiles ? 1 : 0;
}

// 400 distinct costly case-ignored patterns (each closes two complements over
// case, about 54 ms estimated and 15 ms compiled): past the total, the
// audiences of the costliest are refused with one line. Held to the total's
// worth of CPU.
void BM_AudienceApplyDistinctCostlyPatterns(benchmark::State& state) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 100; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 4; ++filter) {
      const std::string pattern = "[[^a]][[^b]]" + std::to_string(id * 4 + filter);
      filters.push_back(FilterOn(filter, {StringOn("item_name", 1, pattern)}, kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  RunApply(state, audiences, APMValue("running shoe"), static_cast<double>(APMAudiencePatterns::kTotal) / 1e9,
           400);
}

// 2,000 filters of one case-ignored e-mail pattern (200 audiences of 10):
// compiled once, for validation and the first event alike.
void BM_AudienceApplyOnePatternOfManyFilters(benchmark::State& state) {
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  for (int32_t id = 0; id < 200; ++id) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t filter = 0; filter < 10; ++filter) {
      filters.push_back(FilterOn(filter, {StringOn("item_name", 1, "^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$")},
                                 kDynamicField));
    }
    audiences.push_back(AudienceOf(id, filters));
  }
  RunApply(state, audiences, APMValue("ann@example.org"), 0.25, 1);
}

BENCHMARK(BM_AudienceEvaluateEvent)->Unit(benchmark::kMicrosecond)->Apply(facility_bench::onceInSmokeRun);
BENCHMARK(BM_AudienceResultsForBundling)->Unit(benchmark::kMicrosecond)->Apply(facility_bench::onceInSmokeRun);
BENCHMARK(BM_AudienceSequenceFiltersBundleDefaultLimits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceSequenceFiltersBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceUserPropertyAfterBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(6));
BENCHMARK(BM_AudienceDynamicFiltersBundleDefaultLimits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceDynamicFiltersBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceDistinctListFiltersBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceDistinctContainsFiltersBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceDistinctNumberFiltersBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceOneSharedTestBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceTwentyFiveSharedTestsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceNearLimitPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceDistinctPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartSetPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartSetManyPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartCharManyPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartCharPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartCharOverLatinPatternsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceStartCharOverLatinManyPatternsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceInListBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceBackReferenceRunPatternsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceAssertionLoopPatternsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceBackReferenceEveryRepeatPatternsBundle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceGraceFillPatternsBundle)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));
BENCHMARK(BM_AudienceApplyDistinctCostlyPatterns)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_AudienceApplyOnePatternOfManyFilters)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3));

}  // namespace
