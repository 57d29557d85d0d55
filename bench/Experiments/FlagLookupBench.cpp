// Experiment flag lookups through a client: 50 flags of one SDK, a third
// answered by the activated snapshot, a third by the launched one and the
// rest by the registered defaults, each looked up in turn. Every lookup
// waits on the manager's serial queue, so its floor is one empty sync round
// trip of an idle queue. Target: the median lookup costs at most that
// round trip's median plus 2 µs, both measured in the same run with verbose
// logging off ("target_met" 1 or 0; a miss never fails the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Protobuf/APMPBFlagValue.h"
#include "Analytics/Storage/Experiments/APMEClient.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Experiments/APMESDKProperty.h"
#include "Analytics/Storage/Experiments/APMETaskManager.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr int kFlags = 50;
constexpr int kRounds = 2000;
constexpr double kAllowanceMicros = 2.0;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double Micros(F&& block) {
  auto start = std::chrono::steady_clock::now();
  block();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

std::string Name(int i) { return "flag_" + std::to_string(i); }

void BM_ValueForFlagOverFiftyFlags(benchmark::State& state) {
  platform::TemporaryDataRoot root;
  auto queue = platform::DispatchQueue::create(APMETaskManager::kQueueLabel);
  auto taskManager = APMETaskManager::initWithQueue(
      queue, std::make_shared<APMAlarm>(queue, APMETaskManager::kAlarmName), nullptr,
      std::make_shared<APMUserDefaults>(std::string(APMETaskManager::kSuiteName)), root.path() + "/unused.sql", 0);
  auto manager = APMEManager::initWithTaskManager(taskManager);
  std::map<std::string, APMPBObject> defaults;
  std::vector<APMEExperiment> activated;
  std::vector<std::shared_ptr<APMPBFlag>> launched;
  for (int i = 0; i < kFlags; ++i) {
    defaults[Name(i)] = APMPBNumber::numberWithInt(0);
    auto flag = APMPBFlagCreate(APMPBObject(Name(i)), APMPBNumber::numberWithLongLong(i));
    if (i % 3 == 0) activated.push_back(APMEExperiment::initWithExperimentID(100 + i, {flag}));
    if (i % 3 == 1) launched.push_back(flag);
  }
  auto client = manager->registerSDKProperty(APMESDKProperty::initWithName(std::string("bench_sdk")), defaults);
  manager->taskManagerDidStartWithActivatedSnapshots(
      *taskManager, {*APMESnapshot::initWithSDKName("bench_sdk", activated)}, {},
      {*APMESnapshot::initWithSDKName("bench_sdk", {APMEExperiment::initWithExperimentID(0, launched)})});
  manager->dispatchSyncOnSerialQueue([] {});
  std::vector<std::string> names;
  for (int i = 0; i < kFlags; ++i) names.push_back(Name(i));

  auto idle = platform::DispatchQueue::create("bench-idle");
  std::vector<double> lookups;
  std::vector<double> roundTrips;
  int64_t checksum = 0;
  for (auto _ : state) {
    lookups.clear();
    roundTrips.clear();
    for (int round = 0; round < kRounds; ++round) {
      const std::string& name = names[round % kFlags];
      lookups.push_back(Micros([&] {
        APMPBObject value = client->valueForFlag(name);
        checksum += value.number() ? value.number()->longLongValue() : 0;
      }));
      roundTrips.push_back(Micros([&] { idle->sync([] {}); }));
    }
  }
  benchmark::DoNotOptimize(checksum);
  const double lookup = Median(lookups);
  const double roundTrip = Median(roundTrips);
  state.counters["median_us_per_lookup"] = lookup;
  state.counters["median_us_sync_round_trip"] = roundTrip;
  state.counters["target_met"] = lookup <= roundTrip + kAllowanceMicros ? 1 : 0;
}

BENCHMARK(BM_ValueForFlagOverFiftyFlags)->Unit(benchmark::kMicrosecond)->Iterations(facility_bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
