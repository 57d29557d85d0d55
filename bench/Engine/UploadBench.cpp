// The upload on a started engine (manual clock, temporary data root):
//  - queue to request body: 10 queued bundles of 100 events with 10
//    parameters each (max_batch_size 1 MiB, consent "G1--", no data
//    controls, checksum off) read, consented and encoded into the batch that
//    is handed to the network; the shipped service host is refused at once,
//    so no transfer runs. Target: at most 5 ms.
//  - draining 20,000 raw events to the loopback collector by uploadData
//    started once (fetched, unexpired configuration; default max_bundles and
//    max_batch_size): every success uploads again while data remains. The
//    collector answers at once and reads the batches only when asked, so
//    the figure is the engine's, not the test double's decoding.
//    Target: at least 20,000 events/s.
// A missed target is reported beside the time; it never fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"
#include "bench/Engine/EngineBenchPlatform.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/MeasurementCollector.h"
#include "tests/support/MeasurementConfigBuilder.h"

namespace {

using platform::Value;

constexpr const char* kAppID = "1:1234567890:ios:00aa11bb22cc";
constexpr double kStart = 1700000000.0;
constexpr double kBodyTargetMillis = 5;
// At kDrainEvents per drain, this target allows one second for each: 20,000 events in 0.8 s would
// give 25,000 events/s and meet it.
constexpr double kDrainTargetEventsPerSecond = 20000;
constexpr int kDrainEvents = 20000;

double Millis(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. For an even count it returns the
// upper of the two middle values: 50 values give index 25, the 26th smallest. An empty vector
// gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Cycles through string, int64 and double by k % 3, and puts k in the name so that no two
// parameters collide in the map. A count of 10 gives 4 strings, 3 integers and 3 doubles; a count
// of 5 gives 2, 2 and 1. Values depend only on i and k, so runs are repeatable.
APMParameterObjects Parameters(int i, int count) {
  APMParameterObjects parameters;
  for (int k = 0; k < count; ++k) {
    if (k % 3 == 0) {
      // The length stays within 10 to 20: i = 7, k = 3 gives 10 + 10 = 20 characters of 'd', while
      // i = 8, k = 3 wraps to 10.
      parameters.emplace("text" + std::to_string(k), Value(std::string(10 + (i + k) % 11, 'a' + k % 26)));
    } else if (k % 3 == 1) {
      // Widened to 64 bits before the multiplication, so the product is not computed in int.
      parameters.emplace("count" + std::to_string(k), Value(int64_t{i} * 7 + k));
    } else {
      parameters.emplace("amount" + std::to_string(k), Value(i * 0.5 + k));
    }
  }
  return parameters;
}

// A started engine whose network reaches the given host (none: the shipped
// host, refused without a lookup).
struct UploadEngine {
  // Declared first and so destroyed last: the data root outlives the clock and the engine.
  platform::TemporaryDataRoot root;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kStart);
  std::shared_ptr<APMMeasurement> engine;

  UploadEngine(const std::optional<std::string>& host, const std::string& certificateFile) {
    // Must come before InstallPlatformStandIns, which stamps the load time from the current clock.
    platform::Clock::setCurrent(clock);
    // Stays empty without a host; the environment variable is then cleared instead of pointing at
    // a file, and certificateFile is not used.
    std::string deployment;
    if (host) {
      deployment = root.path() + "/deployment.plist";
      platform::PropertyList::writeFile(
          deployment,
          Value(Value::Dictionary{{platform::Deployment::kMeasurementServiceHostKey, Value(*host)},
                                  {platform::Deployment::kTrustedCertificatesFileKey, Value(certificateFile)}}));
    }
    // The variable is set and Deployment reset before measurementServiceHost() is read below, so
    // the network is built for this fixture's host.
    platform::ProcessInfo::processInfo().setEnvironmentValueForTesting(
        platform::Deployment::kEnvironmentVariable, deployment.empty() ? std::nullopt : std::optional(deployment));
    platform::Deployment::resetForTesting();
    engine_bench::InstallPlatformStandIns("com.facility.upload-bench");
    // Reported as reachable even for the refused host, so that the refusal comes from the host and
    // not from a missing connection.
    auto reachability = std::make_shared<platform::NetworkReachabilityManager>(
        [] { return platform::ReachabilityStatus::kReachableEthernetOrWiFi; });
    auto network = std::make_shared<platform::TVUNetwork>(platform::Deployment::measurementServiceHost(), reachability);
    auto scheduler = std::make_shared<APMScheduler>(APMMeasurement::kWorkerQueueLabel);
    auto alarm = std::make_shared<APMAlarm>(scheduler->workerQueue(), APMMeasurement::kAlarmName);
    engine = APMMeasurement::initWithDatabaseName(APMDatabase::kDatabaseName, APMPersistedConfig::sharedInstance(),
                                                  network, scheduler, alarm, kAppID, true, false, {}, nullptr);
    // Startup finishes on the worker queue, so the clock is turned until the engine is enabled and
    // has its database, or the limit passes. The result is not checked here; callers must ask
    // ready() before they use the engine.
    clock->runUntil([&] { return engine && engine->isEnabled() && engine->database(); }, 30);
    clock->runUntilIdle();
  }
  ~UploadEngine() {
    engine.reset();
    clock->runUntilIdle();
    engine_bench::RemovePlatformStandIns();
    // The variable may name a plist inside this fixture's root, which must not carry over to the
    // next fixture.
    platform::ProcessInfo::processInfo().setEnvironmentValueForTesting(platform::Deployment::kEnvironmentVariable,
                                                                       std::nullopt);
    platform::Deployment::resetForTesting();
    platform::Clock::setCurrent(nullptr);
  }

  bool ready() const { return engine && engine->isEnabled() && engine->database(); }

  // Runs the block on the worker queue while the main loop turns.
  void onWorker(const std::function<void()>& block) {
    // Written on the worker queue and read by the thread that turns the clock, hence atomic. The
    // store comes after block(), so once it is seen, the results the block wrote into the caller's
    // locals are visible too.
    auto done = std::make_shared<std::atomic<bool>>(false);
    engine->scheduler()->scheduleOnWorkerQueueBlockID("UploadBench:1", [block, done] {
      block();
      done->store(true);
    });
    clock->runUntil([&] { return done->load(); }, 60);
    // Lets work that the block itself started, such as an upload's completion, run before the
    // caller goes on.
    clock->runUntilIdle();
  }

  // A stored, fresh configuration with these settings on top.
  bool configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    // Needs a ready engine, since onWorker uses it unchecked; callers test ready() first in the
    // same condition. ok stays false unless the update on the worker reports success.
    auto config = measurement_config::ConfigBuilder(kAppID).version(1).settings(settings).Encoded();
    bool ok = false;
    onWorker([&] { ok = engine->remoteConfigInstance()->updateMeasurementConfig(config); });
    return ok;
  }
};

// ---- Queue to request body ----

void BM_QueueToRequestBody(benchmark::State& state) {
  constexpr int kBundles = 10;
  constexpr int kEventsPerBundle = 100;
  constexpr int kParameters = 10;
  UploadEngine fixture(std::nullopt, "");
  // 1048576 bytes over 10 x 100 events leaves about 1,048 bytes for each event in the batch.
  if (!fixture.ready() || !fixture.configure({{"measurement.upload.max_batch_size", "1048576"}})) {
    state.SkipWithError("engine did not start");
    return;
  }
  bool queued = false;
  fixture.onWorker([&] {
    auto& database = *fixture.engine->database();
    // One transaction for the ten bundles; an event that cannot be made or an insert that fails
    // returns false from the block.
    queued = database.performTransaction([&] {
      for (int b = 0; b < kBundles; ++b) {
        auto bundle = APMPBMeasurementBundle::initWithMessageInfo(nullptr);
        APMPBSetInt32(bundle.get(), apm_bundle_fields::kBundleProtocolVersion, 1);
        APMPBSetString(bundle.get(), apm_bundle_fields::kBundleAppID, "com.facility.upload-bench");
        APMPBSetString(bundle.get(), apm_bundle_fields::kBundlePlatform, "ios");
        APMPBSetInt32(bundle.get(), apm_bundle_fields::kBundleIndex, b + 1);
        std::vector<std::shared_ptr<APMPBEvent>> events;
        for (int e = 0; e < kEventsPerBundle; ++e) {
          // Events are 0.1 s apart, from 60 s to 50.1 s before kStart, so they lie within the
          // bundle's start and end set below. Those are in milliseconds, hence the factor 1000.
          // The running number b * 100 + e varies the parameters across bundles: bundle 3, event 7
          // uses 307.
          auto event = APMEvent::initWithOrigin("app", true, "bench_event", kStart - 60 + e * 0.1, 0,
                                                Parameters(b * kEventsPerBundle + e, kParameters));
          if (!event) return false;
          events.push_back(event->protoEvent());
        }
        APMPBSetMessageArray(bundle.get(), apm_bundle_fields::kBundleEvents, events);
        APMPBSetInt64(bundle.get(), apm_bundle_fields::kBundleStartTimestamp,
                      static_cast<int64_t>((kStart - 60) * 1000));
        APMPBSetInt64(bundle.get(), apm_bundle_fields::kBundleEndTimestamp, static_cast<int64_t>((kStart - 50) * 1000));
        if (!database.insertBundle(bundle.get(), false, nullptr)) return false;
      }
      return true;
    });
  });
  if (!queued) {
    state.SkipWithError("bundles were not queued");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    double elapsed = 0;
    fixture.onWorker([&] {
      // Timed inside the block, so neither the wait for the worker queue nor the settling in
      // onWorker counts.
      const auto start = std::chrono::steady_clock::now();
      fixture.engine->uploadData();
      elapsed = Millis(std::chrono::steady_clock::now() - start);
    });
    // The refused transfer's one completion has run: the bundles stay queued.
    state.SetIterationTime(elapsed / 1000.0);
    // The library takes seconds, while the median and its target stay in milliseconds.
    times.push_back(elapsed);
  }
  const double median = Median(times);
  state.counters["median_ms"] = median;
  state.counters["target_met"] = median <= kBodyTargetMillis ? 1 : 0;
}

// ---- Draining raw events to the collector ----

void BM_DrainRawEventsToCollector(benchmark::State& state) {
  // Declared before the fixture so that it outlives the engine that sends to it, and started first
  // because the fixture needs its address and certificate.
  testsupport::MeasurementCollector collector;
  if (!collector.start()) {
    state.SkipWithError("the collector did not start");
    return;
  }
  UploadEngine fixture(collector.hostAndPort(), collector.certificateFile());
  if (!fixture.ready() || !fixture.configure({})) {
    state.SkipWithError("engine did not start");
    return;
  }
  std::vector<double> rates;
  for (auto _ : state) {
    state.PauseTiming();
    bool preloaded = false;
    // Each drain empties the tables, so every iteration loads its own 20,000 events, outside the
    // measured span.
    fixture.onWorker([&] {
      auto& engine = *fixture.engine;
      auto metadata = engine.createRawEventMetadataWithUserAttributes({});
      // The raw events refer to their metadata by this hash of its encoded bytes; the metadata is
      // inserted ahead of them in the same transaction.
      const int64_t fingerprint = apm_64LSBMD5(*metadata->protoBuffer());
      auto& database = *engine.database();
      preloaded = database.performTransaction([&] {
        if (!database.insertIfNotExistsRawEventMetadata(metadata.get(), nullptr)) return false;
        for (int i = 0; i < kDrainEvents; ++i) {
          auto event =
              APMEvent::initWithOrigin("app", true, "bench_event", kStart - 3600 + i * 0.1, 0, Parameters(i, 5));
          if (!event || !database.insertRawEvent(&*event, fingerprint, false, nullptr)) return false;
        }
        return true;
      });
    });
    if (!preloaded) {
      state.SkipWithError("preload failed");
      // Leaves the loop but still reaches the counters below, which then use the rates gathered so
      // far.
      break;
    }
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    // The only call that starts an upload in this iteration; the loop below just waits and looks.
    fixture.onWorker([&] { fixture.engine->uploadData(); });
    bool drained = false;
    // An idle network alone does not prove the end, since it can fall between two batches. Each
    // round therefore also asks on the worker that no request is pending and that both tables are
    // empty. The round limit turns a stalled upload into an error instead of an endless loop.
    for (int round = 0; round < 10000 && !drained; ++round) {
      fixture.clock->runUntil([&] { return !fixture.engine->network()->hasUploadInProgress(); }, 60);
      fixture.onWorker([&] {
        auto& database = *fixture.engine->database();
        auto queueEmpty = database.isQueuedBundleTableEmpty(nullptr);
        auto rawEmpty = database.isRawEventsTableEmpty(nullptr);
        // A query without a result counts as not drained, so the next round asks again.
        drained = !fixture.engine->isNetworkRequestPending() && queueEmpty && queueEmpty->numberAsInt64() == 1 &&
                  rawEmpty && rawEmpty->numberAsInt64() == 1;
      });
    }
    // Wall time, not the manual clock's, and it includes the polling rounds above.
    const double seconds = Millis(std::chrono::steady_clock::now() - start) / 1000.0;
    state.SetIterationTime(seconds);
    if (!drained) {
      state.SkipWithError("events were left");
      break;
    }
    rates.push_back(kDrainEvents / seconds);
  }
  state.SetItemsProcessed(state.iterations() * kDrainEvents);
  const double median = Median(rates);
  state.counters["median_events_per_s"] = median;
  // One collector serves all iterations, so this is no per-drain figure; it is read only after the
  // timed loop.
  state.counters["batches"] = static_cast<double>(collector.requests().size());
  state.counters["target_met"] = median >= kDrainTargetEventsPerSecond ? 1 : 0;
}

}  // namespace

// Manual time makes the library report the values given to SetIterationTime, and the fixed
// iteration count keeps it from choosing its own.
BENCHMARK(BM_QueueToRequestBody)
    ->UseManualTime()
    ->Iterations(facility_bench::iterations(50))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainRawEventsToCollector)
    ->UseManualTime()
    ->Iterations(facility_bench::iterations(3))
    ->Unit(benchmark::kMillisecond);
