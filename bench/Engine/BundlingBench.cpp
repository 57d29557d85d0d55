// Bundling 1,000 raw events of one metadata record and one clock hour (no
// audiences, sampling off, the default size limit) into the upload queue,
// on a started engine. Target: at most 20 ms. Printed beside it: the bare
// sqlite3 statements of the same work and the gzip of the same bundles.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "bench/Engine/EngineBenchPlatform.h"
#include "bench/Support/BenchIterations.h"

namespace {

// Measures turning stored raw events into queued bundles three ways: through the engine, as plain
// SQL on the engine's own connection, and as gzip alone over the bundles the engine made. Each
// benchmark builds its own fixture, which posts database work to the engine's worker queue and
// runs the manual clock until that work is done. Rows must be preloaded before bundling, and the
// queue can be read back only after it. Elapsed times come from the steady clock, since the manual
// clock only drives the engine, and each benchmark reports a median.
constexpr int kEvents = 1000;
constexpr double kTargetMillis = 20;
// 2023-11-14 22:00:00 UTC, the hour the clock stands in.
constexpr double kHourStart = 1699999200.0;


double Millis(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: of 20 times, the eleventh smallest.
double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A started engine on the manual clock in a temporary data root.
struct Engine {
  // Declared first so that it exists before the engine opens its files and is destroyed after
  // every other member.
  platform::TemporaryDataRoot root;
  // The clock stands at 22:30, later than every preloaded event.
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kHourStart + 1800);
  std::shared_ptr<APMMeasurement> engine;
  std::shared_ptr<APMPBMeasurementBundle> metadata;
  int64_t fingerprint = 0;

  Engine() {
    // Made current before the scheduler, alarm and engine are built, so that they start under
    // manual time.
    platform::Clock::setCurrent(clock);
    engine_bench::InstallPlatformStandIns("com.facility.bundling-bench");
    auto scheduler = std::make_shared<APMScheduler>(APMMeasurement::kWorkerQueueLabel);
    auto alarm = std::make_shared<APMAlarm>(scheduler->workerQueue(), APMMeasurement::kAlarmName);
    engine = APMMeasurement::initWithDatabaseName(APMDatabase::kDatabaseName, APMPersistedConfig::sharedInstance(),
                                                  nullptr, scheduler, alarm, "1:1234567890:ios:00aa11bb22cc", true,
                                                  false, {}, nullptr);
    // Lets the work queued by initialisation finish before the metadata is asked for.
    clock->runUntilIdle();
    onWorker([&] {
      metadata = engine->createRawEventMetadataWithUserAttributes({});
      // The key is derived from the metadata's serialized bytes. Every raw event is stored under
      // it, and the plain SQL selects by it.
      fingerprint = apm_64LSBMD5(*metadata->protoBuffer());
    });
  }
  ~Engine() {
    engine.reset();
    clock->runUntilIdle();
    engine_bench::RemovePlatformStandIns();
    platform::Clock::setCurrent(nullptr);
  }

  // The metadata is set only inside the constructor's worker block, so it also shows that the
  // block ran.
  bool ready() const { return engine && engine->isEnabled() && engine->database() && metadata; }

  // Acts as a synchronous call: the block has run by the time this returns. Callers rely on that,
  // as their blocks capture locals by reference and fill in results.
  void onWorker(const std::function<void()>& block) {
    engine->scheduler()->scheduleOnWorkerQueueBlockID("BundlingBench:1", block);
    clock->runUntilIdle();
  }

  // 1,000 raw events within the hour, as intake stores them; the queue emptied.
  bool preload() {
    // Stays false if the block does not run, so that counts as a failed preload too.
    bool ok = false;
    onWorker([&] {
      APMDatabase& database = *engine->database();
      // One transaction around all the inserts saves a commit for each row.
      ok = database.performTransaction([&] {
        if (!database.insertIfNotExistsRawEventMetadata(metadata.get(), nullptr)) return false;
        for (int i = 0; i < kEvents; ++i) {
          // Events are half a second apart: the last, i = 999, falls 499.5 s into the hour, at
          // 22:08:19.5, so none crosses into the next hour.
          auto event = APMEvent::initWithOrigin("app", true, "bench_event", kHourStart + i * 0.5, 0, engine_bench::EventParameters(i));
          if (!event || !database.insertRawEvent(&*event, fingerprint, false, nullptr)) return false;
        }
        // Without this, bundles from an earlier pass would pile up and each pass would start from
        // a different queue.
        return database.sqliteStore().deleteAllRecordsFromTableWithName("queue", nullptr);
      });
    });
    return ok;
  }

  // Runs bundling until it consumes nothing more; the time of those runs and
  // the number of bundles queued.
  double bundleAll(int* bundles, bool* drained) {
    double elapsed = 0;
    onWorker([&] {
      // Started inside the block, so handing it to the queue is not counted.
      const auto start = std::chrono::steady_clock::now();
      // Counts the calls that returned true, which stands for the number of bundles. The cap ends
      // the loop even if bundling kept reporting progress: 1,000 events need no more than 1,000
      // runs when each consumes at least one.
      int runs = 0;
      while (runs < kEvents && engine->bundleRawEvents()) ++runs;
      // Taken before the emptiness query below, which is a check and not part of bundling. A query
      // without an answer counts as not drained.
      elapsed = Millis(std::chrono::steady_clock::now() - start);
      *bundles = runs;
      auto empty = engine->database()->isRawEventsTableEmpty(nullptr);
      *drained = empty && empty->numberAsInt64() == 1;
    });
    return elapsed;
  }

  // The queued bundles, inflated: what the gzip step compressed.
  std::vector<platform::Bytes> queuedBundles() {
    std::vector<platform::Bytes> result;
    onWorker([&] {
      auto rows = engine->database()->sqliteStore().recordsForQuery("SELECT data FROM queue ORDER BY rowid", {},
                                                                    nullptr);
      if (!rows) return;
      for (const auto& row : *rows) {
        const platform::Bytes* data = row.at("data").getBytes();
        // Rows with no blob, and below those that do not inflate, are left out, so the result can
        // be shorter than the queue.
        if (data == nullptr) continue;
        auto inflated = platform::TVUGzip::tvu_dataByInflatingGzippedData(*data);
        if (inflated.ok()) result.push_back(std::move(inflated.value()));
      }
    });
    return result;
  }
};

void BM_BundleThousandRawEvents(benchmark::State& state) {
  Engine fixture;
  if (!fixture.ready()) {
    state.SkipWithError("engine did not start");
    return;
  }
  std::vector<double> times;
  int bundles = 0;
  for (auto _ : state) {
    // Bundling consumes the rows, so each iteration refills the table. The reported time is set by
    // hand below; the pause also keeps the refill out of the CPU time.
    state.PauseTiming();
    if (!fixture.preload()) {
      state.SkipWithError("preload failed");
      break;
    }
    state.ResumeTiming();
    bool drained = false;
    double elapsed = fixture.bundleAll(&bundles, &drained);
    // The library wants seconds: 15 ms is passed as 0.015.
    state.SetIterationTime(elapsed / 1000.0);
    times.push_back(elapsed);
    if (!drained) {
      // Rows left over would mean the time covers only part of the work. The library allows
      // leaving the loop early only after an error has been set.
      state.SkipWithError("raw events left after bundling");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  const double median = Median(times);
  state.counters["median_ms"] = median;
  state.counters["bundles"] = bundles;
  // Reported beside the time; a miss never fails the run.
  state.counters["target_met"] = median <= kTargetMillis ? 1 : 0;
}

// The same work as bare statements on the engine's own file, one
// transaction per 64 KiB of rows as bundling commits them: read the rows and
// the metadata, write the aggregates, app metadata and the queued bundle,
// delete the rows. The rows are put back between passes, untimed.
void BM_BundleThousandRawEventsBareSql(benchmark::State& state) {
  Engine fixture;
  if (!fixture.ready() || !fixture.preload()) {
    state.SkipWithError("engine did not start");
    return;
  }
  // The handle belongs to the engine's store; it is borrowed here and must not be closed.
  sqlite3* db = fixture.engine->database()->sqliteStore().sqliteHandle();
  std::vector<sqlite3_stmt*> statements;
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // Kept even when null, so that one loop can check all of them after the last prepare.
    statements.push_back(statement);
    return statement;
  };
  // The rowid comes first, which moves the table's own columns up by one; the loop below reads the
  // event data at index 4. The rowid condition lets each transaction resume after the last row
  // taken.
  sqlite3_stmt* selectRows = prepare(
      "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? AND rowid > ? ORDER BY rowid ASC LIMIT 1000");
  sqlite3_stmt* selectMetadata = prepare("SELECT metadata FROM raw_events_metadata WHERE metadata_fingerprint = ?");
  sqlite3_stmt* selectAggregates = prepare("SELECT rowid, * FROM events WHERE name = ?");
  sqlite3_stmt* upsertAggregates = prepare(
      "INSERT OR REPLACE INTO events (name, lifetime_count, current_bundle_count, last_fire_timestamp) "
      "VALUES (?, 1, 1, ?)");
  sqlite3_stmt* updateAppMetadata =
      prepare("UPDATE app_metadata SET last_bundle_index = last_bundle_index + 1 WHERE rowid = 1");
  sqlite3_stmt* insertQueue = prepare("INSERT INTO queue (data, bundle_end_timestamp) VALUES (?, ?)");
  sqlite3_stmt* deleteRows = prepare("DELETE FROM raw_events WHERE rowid <= ?");
  for (sqlite3_stmt* statement : statements) {
    if (statement == nullptr) {
      state.SkipWithError(sqlite3_errmsg(db));
      return;
    }
  }
  // Steps through all result rows, so that a SELECT pays for its reading though the rows are
  // dropped, then resets the statement for its next use. A reset keeps the bound values.
  auto run = [](sqlite3_stmt* statement) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
  };
  std::vector<double> times;
  fixture.onWorker([&] {
    // Each pass deletes the rows, so a copy is kept with their rowids. A temporary table is
    // visible to this connection only.
    sqlite3_exec(db, "CREATE TEMP TABLE saved_raw_events AS SELECT rowid AS saved_rowid, * FROM raw_events", nullptr,
                 nullptr, nullptr);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      int64_t lastRowID = 0;
      int rows = 0;
      // Each turn is one transaction. Another follows only when the size limit, not the end of the
      // rows, stopped the read.
      for (bool more = true; more;) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(selectRows, 1, fixture.fingerprint);
        sqlite3_bind_int64(selectRows, 2, lastRowID);
        std::string blob;
        more = false;
        while (sqlite3_step(selectRows) == SQLITE_ROW) {
          const int size = sqlite3_column_bytes(selectRows, 4);
          // A row that would bring the blob to 65,536 bytes or more waits for the next turn: with
          // 65,000 gathered, a row of 600 stops the read. Since the last rowid has not moved, that
          // row is selected again. The first row is taken whatever its size, so every turn makes
          // progress.
          if (!blob.empty() && blob.size() + static_cast<size_t>(size) >= 65536) {
            more = true;
            break;
          }
          lastRowID = sqlite3_column_int64(selectRows, 0);
          blob.append(static_cast<const char*>(sqlite3_column_blob(selectRows, 4)), static_cast<size_t>(size));
          ++rows;
        }
        // The read may have stopped halfway, and SQLite refuses new bindings on a statement that
        // has not been reset.
        sqlite3_reset(selectRows);
        if (!blob.empty()) {
          sqlite3_bind_int64(selectMetadata, 1, fixture.fingerprint);
          run(selectMetadata);
          sqlite3_bind_text(selectAggregates, 1, "bench_event", -1, SQLITE_STATIC);
          run(selectAggregates);
          sqlite3_bind_text(upsertAggregates, 1, "bench_event", -1, SQLITE_STATIC);
          sqlite3_bind_double(upsertAggregates, 2, kHourStart);
          run(upsertAggregates);
          run(updateAppMetadata);
          // SQLite copies the bytes, because the binding outlives the blob, which is gone at the
          // end of this turn. The rows are queued as joined, without gzip, whose cost is measured
          // separately.
          sqlite3_bind_blob(insertQueue, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
          sqlite3_bind_double(insertQueue, 2, kHourStart);
          run(insertQueue);
          // Deletes by rowid alone, which fits a table holding the rows of one metadata record.
          sqlite3_bind_int64(deleteRows, 1, lastRowID);
          run(deleteRows);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
      const double elapsed = Millis(std::chrono::steady_clock::now() - start);
      state.SetIterationTime(elapsed / 1000.0);
      times.push_back(elapsed);
      if (rows != kEvents) state.SkipWithError("bare read found other rows");
      // Puts the rows back under their old rowids, after the time was taken, and empties the
      // queue, so that the next pass meets the same tables.
      sqlite3_exec(db,
                   "INSERT INTO raw_events (rowid, name, timestamp, metadata_fingerprint, data, is_realtime) "
                   "SELECT saved_rowid, name, timestamp, metadata_fingerprint, data, is_realtime "
                   "FROM saved_raw_events; DELETE FROM queue",
                   nullptr, nullptr, nullptr);
    }
    // Finalized while the fixture still holds the connection open; SQLite will not fully close one
    // that has statements left.
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    sqlite3_exec(db, "DROP TABLE saved_raw_events", nullptr, nullptr, nullptr);
  });
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["median_ms"] = Median(times);
}

// gzip of the bundles that bundling queued for 1,000 raw events.
void BM_BundleThousandRawEventsGzip(benchmark::State& state) {
  Engine fixture;
  int bundles = 0;
  if (!fixture.ready() || !fixture.preload()) {
    state.SkipWithError("engine did not start");
    return;
  }
  bool drained = false;
  // Bundles once, untimed, only to obtain the real input for the gzip loop.
  fixture.bundleAll(&bundles, &drained);
  std::vector<platform::Bytes> encoded = fixture.queuedBundles();
  if (encoded.empty()) {
    state.SkipWithError("nothing queued");
    return;
  }
  // The size before compression, so the throughput reported is that of the input.
  size_t bytes = 0;
  for (const auto& bundle : encoded) bytes += bundle.size();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& bundle : encoded) {
      auto compressed = platform::TVUGzip::tvu_dataByGzippingData(bundle);
      benchmark::DoNotOptimize(compressed);
    }
    times.push_back(Millis(std::chrono::steady_clock::now() - start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["median_ms"] = Median(times);
  state.counters["bundles"] = static_cast<double>(encoded.size());
}

// A fixed count, because each iteration also carries an untimed refill that the library would not
// see when choosing one from the manual times.
BENCHMARK(BM_BundleThousandRawEvents)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(facility_bench::iterations(20));
// With no count given, the library chooses it and may call the function several times, each with a
// fresh engine.
BENCHMARK(BM_BundleThousandRawEventsBareSql)->Unit(benchmark::kMillisecond)->UseManualTime();
// Its loop holds no untimed setup, so the library's own timing serves.
BENCHMARK(BM_BundleThousandRawEventsGzip)->Unit(benchmark::kMillisecond);

}  // namespace
