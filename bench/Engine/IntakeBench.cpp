// Event intake through a started engine on the manual clock: the network
// unreachable, the app active in a live session, default consent, the daily
// and stored-event limits at 1,000,000. Ten bursts of 10,000 logEvent calls
// of one name with 5 parameters (3 strings of 10 to 20 characters, an int64,
// a double), each burst timed until the worker queue is idle, over 50,000
// raw events preloaded under one metadata record and over an empty database.
// Targets: at least 12,000 events/s, and the preloaded rate at least 90% of
// the empty one ("target_met" 1 or 0; a miss never fails the run). Printed
// beside it: the same statements per event written by hand with sqlite3.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"
#include "bench/Engine/EngineBenchPlatform.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr int kBurst = 10000;
constexpr int kBursts = 10;
constexpr int kPreloaded = 50000;
constexpr double kTargetEventsPerSecond = 12000;
constexpr double kTargetPreloadedShare = 0.9;
constexpr double kNow = 1700000000.0;
// Wall seconds a burst may take to settle before the run gives up.
constexpr double kSettleLimit = 600;
const char* const kEventName = "bench_event";


double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// A started engine that cannot reach the network.
struct Engine {
  platform::TemporaryDataRoot root;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  std::shared_ptr<APMMeasurement> engine;

  Engine() {
    platform::Clock::setCurrent(clock);
    engine_bench::InstallPlatformStandIns("com.facility.intake-bench");
    APMEngineHooks::setAppActiveProvider([] { return true; });
    auto persisted = APMPersistedConfig::sharedInstance();
    persisted->setLastSessionActivityClockTime(kNow);
    auto reachability = std::make_shared<platform::NetworkReachabilityManager>(
        [] { return platform::ReachabilityStatus::kNotReachable; });
    auto network = std::make_shared<platform::TVUNetwork>("measurement.facility.invalid", reachability);
    auto scheduler = std::make_shared<APMScheduler>(APMMeasurement::kWorkerQueueLabel);
    auto alarm = std::make_shared<APMAlarm>(scheduler->workerQueue(), APMMeasurement::kAlarmName);
    engine = APMMeasurement::initWithDatabaseName(APMDatabase::kDatabaseName, persisted, network, scheduler, alarm,
                                                  "1:1234567890:ios:00aa11bb22cc", true, false, {}, nullptr);
    APMMeasurement::installSharedInstanceForTesting(engine);
    clock->runUntilIdle();
    if (ready()) {
      engine->remoteConfigInstance()->setConfiguredSettings(
          {{"measurement.upload.max_events_per_day", "1000000"},
           {"measurement.upload.max_public_events_per_day", "1000000"},
           {"measurement.store.max_stored_events_per_app", "1000000"}});
    }
  }
  ~Engine() {
    APMMeasurement::resetSharedInstanceForTesting();
    engine.reset();
    clock->runUntilIdle();
    engine_bench::RemovePlatformStandIns();
    platform::Clock::setCurrent(nullptr);
  }
  bool ready() const { return engine && engine->isEnabled() && engine->database(); }

  void onWorker(const std::function<void()>& block) {
    engine->scheduler()->scheduleOnWorkerQueueBlockID("IntakeBench:1", block);
    clock->runUntilIdle();
  }

  // Raw events under the metadata intake itself would write now.
  bool preload(int events) {
    bool ok = false;
    onWorker([&] {
      APMDatabase& database = *engine->database();
      auto attributes = database.userAttributesIncludingInternal(true, nullptr);
      if (!attributes) return;
      auto metadata = engine->createRawEventMetadataWithUserAttributes(*attributes);
      auto bytes = metadata ? metadata->protoBuffer() : std::nullopt;
      if (!bytes) return;
      int64_t fingerprint = apm_64LSBMD5(platform::Bytes(bytes->begin(), bytes->end()));
      ok = database.performTransaction([&] {
        if (!database.insertIfNotExistsRawEventMetadata(metadata.get(), nullptr)) return false;
        for (int i = 0; i < events; ++i) {
          auto event = APMEvent::initWithOrigin("app", true, kEventName, kNow - 60, 0, engine_bench::EventParameters(i));
          if (!event || !database.insertRawEvent(&*event, fingerprint, false, nullptr)) return false;
        }
        return true;
      });
    });
    return ok;
  }

  // One burst: the calls, then until the worker queue is idle.
  double burst(int first) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i) {
      engine->logEvent(APMEvent::initWithOrigin("app", true, kEventName, kNow, 0, engine_bench::EventParameters(first + i)));
    }
    waitForWorker(start);
    clock->runUntilIdle(kSettleLimit);
    return Seconds(std::chrono::steady_clock::now() - start);
  }

  // Sleeps until a marker queued behind the burst runs on the worker queue.
  // The clock's settling wakes on every finished block, and each of those
  // wake-ups is paid by the worker too; it then only settles what is left.
  void waitForWorker(std::chrono::steady_clock::time_point start) {
    struct Marker {
      std::mutex mu;
      std::condition_variable cv;
      bool reached = false;
    };
    auto marker = std::make_shared<Marker>();
    engine->scheduler()->scheduleOnWorkerQueueBlockID("IntakeBench:2", [marker] {
      {
        std::lock_guard<std::mutex> lock(marker->mu);
        marker->reached = true;
      }
      marker->cv.notify_all();
    });
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(kSettleLimit));
    std::unique_lock<std::mutex> lock(marker->mu);
    // Main-loop blocks the burst may wait on still run meanwhile.
    while (!marker->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return marker->reached; })) {
      if (std::chrono::steady_clock::now() > deadline) return;
      lock.unlock();
      platform::RunLoop::main().runUntilIdle();
      lock.lock();
    }
  }

  int64_t rawEvents() {
    int64_t rows = -1;
    onWorker([&] {
      rows = engine->database()->sqliteStore().rowCountForTableWithName("raw_events", nullptr).value_or(-1);
    });
    return rows;
  }
};

// The statements intake runs per event, by hand: daily counts read and
// written, the aggregates row read, the user properties read, the metadata
// inserted unless present, the raw event inserted; one transaction each.
double BareStatementsPerSecond(const std::string& path, int events) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 0;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  const char* texts[] = {
      "SELECT day, daily_conversions_count, daily_events_count, daily_public_events_count, daily_error_events_count, "
      "daily_real_time_conversion_events_count FROM app_metadata WHERE rowid = 1",
      "UPDATE app_metadata SET day = ?, daily_events_count = daily_events_count + 1, daily_public_events_count = "
      "daily_public_events_count + 1 WHERE rowid = 1",
      "SELECT rowid, * FROM events WHERE name = ?",
      "SELECT rowid, * FROM user_attributes",
      "INSERT OR IGNORE INTO raw_events_metadata (metadata_fingerprint, metadata) VALUES (?, ?)",
      "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) VALUES (?, ?, ?, ?, 0)",
  };
  std::vector<sqlite3_stmt*> statements;
  for (const char* text : texts) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) {
      for (auto* s : statements) sqlite3_finalize(s);
      sqlite3_close(db);
      return 0;
    }
    statements.push_back(statement);
  }
  auto event = APMEvent::initWithOrigin("app", true, kEventName, kNow, 0, engine_bench::EventParameters(1));
  auto blob = event->protoEvent()->protoBuffer().value_or(std::vector<uint8_t>{});
  const std::string metadata(64, 'm');

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < events; ++i) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(statements[1], 1, 19675);
    sqlite3_bind_text(statements[2], 1, kEventName, -1, SQLITE_STATIC);
    sqlite3_bind_int64(statements[4], 1, 42);
    sqlite3_bind_blob(statements[4], 2, metadata.data(), static_cast<int>(metadata.size()), SQLITE_STATIC);
    sqlite3_bind_text(statements[5], 1, kEventName, -1, SQLITE_STATIC);
    sqlite3_bind_double(statements[5], 2, kNow);
    sqlite3_bind_int64(statements[5], 3, 42);
    sqlite3_bind_blob(statements[5], 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    for (auto* statement : statements) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
      }
      sqlite3_reset(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  for (auto* statement : statements) sqlite3_finalize(statement);
  sqlite3_close(db);
  return seconds > 0 ? events / seconds : 0;
}

double gEmptyRate = 0;

void BM_IntakeBursts(benchmark::State& state) {
  const bool preloaded = state.range(0) != 0;
  Engine fixture;
  if (!fixture.ready()) {
    state.SkipWithError("engine did not start");
    return;
  }
  if (preloaded && !fixture.preload(kPreloaded)) {
    state.SkipWithError("preload failed");
    return;
  }
  int64_t before = fixture.rawEvents();
  double total = 0;
  int bursts = 0;
  for (auto _ : state) {
    double seconds = fixture.burst(bursts * kBurst);
    state.SetIterationTime(seconds);
    total += seconds;
    ++bursts;
  }
  int64_t stored = fixture.rawEvents() - before;
  if (stored != int64_t{bursts} * kBurst) {
    state.SkipWithError("not every event was stored");
    return;
  }
  double rate = total > 0 ? bursts * kBurst / total : 0;
  double bare = BareStatementsPerSecond(APMMeasurementPath(APMDatabase::kDatabaseName), kBurst);
  state.counters["events_per_s"] = rate;
  state.counters["bare_statements_events_per_s"] = bare;
  bool met = rate >= kTargetEventsPerSecond;
  if (preloaded) {
    double share = gEmptyRate > 0 ? rate / gEmptyRate : 0;
    state.counters["share_of_empty"] = share;
    met = met && share >= kTargetPreloadedShare;
  } else {
    gEmptyRate = rate;
  }
  state.counters["target_met"] = met ? 1 : 0;
  std::printf("intake %s: %.0f events/s (target %.0f), bare statements %.0f events/s%s\n",
              preloaded ? "over 50,000 raw events" : "on an empty database", rate, kTargetEventsPerSecond, bare,
              preloaded && gEmptyRate > 0
                  ? (", " + std::to_string(static_cast<int>(100 * rate / gEmptyRate)) + "% of the empty rate").c_str()
                  : "");
}

// The empty database first: the preloaded run compares with it.
BENCHMARK(BM_IntakeBursts)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(facility_bench::iterations(kBursts))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
