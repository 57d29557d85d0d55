// Opening the measurement database at the largest the engine lets it grow
// (1,000,000 raw events of some 100 bytes, the remote configuration's
// ceiling), beside the parts of that open that read the whole file: SQLite's
// integrity check and the scan for values past the length bound. Reported:
// each part's share of the open (the shares decide which checks a start can
// afford), and the scan with the columns' own limits against the one with
// the ceiling alone.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr int kRawEvents = 1'000'000;

struct Fixture {
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMDatabase> database;
  bool filled = false;

  Fixture() {
    database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    if (!database) return;
    sqlite3* db = database->sqliteStore().sqliteHandle();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                           "VALUES (?, ?, ?, randomblob(100), ?)",
                           -1, &insert, nullptr) != SQLITE_OK) {
      return;
    }
    bool ok = true;
    for (int i = 0; ok && i < kRawEvents; ++i) {
      const std::string name = std::string("event_").append(std::to_string(i % 40));
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, 1700000000.0 + i / 1000.0);
      sqlite3_bind_int64(insert, 3, 1000 + i % 8);
      sqlite3_bind_int(insert, 4, i % 100 == 0 ? 1 : 0);
      ok = sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    filled = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

// Destroyed at exit, so that its 160 MB store does not outlive the run.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

double g_openMillis = 0;

void BM_OpenLargestMeasurementStore(benchmark::State& state) {
  Fixture& fixture = Shared();
  if (!fixture.filled) state.SkipWithError("fill failed");
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.database.reset();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    fixture.database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!fixture.database) state.SkipWithError("open failed");
  }
  g_openMillis = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}

// Runs a check on the open store; its time as a share of the open.
template <class Check>
double CheckOfLargestStore(benchmark::State& state, Check&& check) {
  Fixture& fixture = Shared();
  if (!fixture.filled || !fixture.database) state.SkipWithError("no store");
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!check(fixture.database->sqliteStore().sqliteHandle())) state.SkipWithError("check failed");
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double each = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  state.counters["share_of_open"] = g_openMillis > 0 ? each / g_openMillis : 0;
  return each;
}

void BM_IntegrityCheckOfLargestStore(benchmark::State& state) {
  CheckOfLargestStore(state, [](sqlite3* db) {
    return sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr) == SQLITE_OK;
  });
}

// The scan with the store's one ceiling alone, as every start ran it before
// columns had limits of their own; then with the engine's limits, as a
// start runs it now: no slower, with room for noise.
double g_ceilingScanMillis = 0;

void BM_ValueScanOfLargestStoreCeilingOnly(benchmark::State& state) {
  g_ceilingScanMillis = CheckOfLargestStore(state, [](sqlite3* db) {
    std::string problem;
    return platform::SqliteOpener::valueProblem(db, &problem) == SQLITE_OK && problem.empty();
  });
}

void BM_ValueScanOfLargestStore(benchmark::State& state) {
  const double each = CheckOfLargestStore(state, [](sqlite3* db) {
    std::string problem;
    return platform::SqliteOpener::valueProblem(db, &problem, APMDatabase::columnLimits()) == SQLITE_OK &&
           problem.empty();
  });
  const double ratio = g_ceilingScanMillis > 0 ? each / g_ceilingScanMillis : 0;
  state.counters["vs_ceiling_only"] = ratio;
  state.counters["target_met"] = ratio > 0 && ratio <= 1.25 ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_OpenLargestMeasurementStore)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_IntegrityCheckOfLargestStore)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_ValueScanOfLargestStoreCeilingOnly)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_ValueScanOfLargestStore)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
