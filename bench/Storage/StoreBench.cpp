// Upserts through the store against raw prepared-statement inserts of the
// same rows, both in one exclusive transaction. The store should keep at
// least half the raw rate.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Analytics/Storage/APMSqliteStore.h"
#include "bench/Support/BenchIterations.h"

namespace {

constexpr int kRows = 100000;

// The process id keeps simultaneous runs apart, and the name keeps the two benchmarks of one run
// off each other's file.
std::string TempPath(const char* name) {
  return "/tmp/bench_storage_" + std::to_string(getpid()) + "_" + name + ".sql";
}

void RemoveAll(const std::string& path) {
  // SQLite's side files go too: a journal or log left by an earlier run could otherwise be applied
  // to the new database of the same name. Files that don't exist are passed over, as the result of
  // remove is ignored.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

void BM_StoreUpserts(benchmark::State& state) {
  std::string path = TempPath("store");
  for (auto _ : state) {
    // Deleting the old file, opening the store and creating the table are not timed; every pass
    // starts from an empty table.
    state.PauseTiming();
    RemoveAll(path);
    auto store = APMSqliteStore::initWithDatabasePath(path, nullptr);
    store->ensureTableWithName("raw_events",
                               {{"name", "TEXT NOT NULL"},
                                {"timestamp", "REAL NOT NULL"},
                                {"metadata_fingerprint", "INTEGER NOT NULL"},
                                {"data", "BLOB NOT NULL"}},
                               {}, nullptr);
    platform::Bytes data(64, 0x5a);
    state.ResumeTiming();
    // The timed part covers the whole transaction, including building each record's values. The
    // first failed upsert ends it by returning false.
    bool ok = store->performTransactionWithError(nullptr, [&] {
      for (int i = 0; i < kRows; ++i) {
        if (!store->upsertRecord({{"name", platform::Value("event")},
                                  {"timestamp", platform::Value(1700000000.0 + i)},
                                  {"metadata_fingerprint", platform::Value(i)},
                                  {"data", platform::Value(data)}},
                                 "raw_events", nullptr)) {
          return false;
        }
      }
      return true;
    });
    if (!ok) state.SkipWithError("upsert failed");
    state.PauseTiming();
    // Released while the clock is stopped, and before the next pass or the final clean-up deletes
    // the file.
    store.reset();
    state.ResumeTiming();
  }
  RemoveAll(path);
  // Gives a rows-per-second figure here and in the raw benchmark; the half-rate goal is judged by
  // comparing the two, as neither computes the ratio.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawInserts(benchmark::State& state) {
  std::string path = TempPath("raw");
  for (auto _ : state) {
    state.PauseTiming();
    RemoveAll(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE raw_events (name TEXT NOT NULL, timestamp REAL NOT NULL, metadata_fingerprint "
                 "INTEGER NOT NULL, data BLOB NOT NULL)",
                 nullptr, nullptr, nullptr);
    platform::Bytes data(64, 0x5a);
    state.ResumeTiming();
    // Begin, prepare, finalize and commit all fall inside the timed part, to match the transaction
    // timed for the store.
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    // The parameters follow this column list, not the table's order, so the blob is 1 and the
    // timestamp 4. The table has no unique key, so OR REPLACE finds nothing to replace and each
    // step adds a row.
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO raw_events (data, metadata_fingerprint, name, timestamp) VALUES (?, "
                       "?, ?, ?);",
                       -1, &statement, nullptr);
    for (int i = 0; i < kRows; ++i) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes at each bind, a cost that counts towards the
      // raw rate.
      sqlite3_bind_blob(statement, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(statement, 2, i);
      sqlite3_bind_text(statement, 3, "event", -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(statement, 4, 1700000000.0 + i);
      if (sqlite3_step(statement) != SQLITE_DONE) state.SkipWithError("insert failed");
      // Needed before the next row's binds, which SQLite rejects on a statement that has not been
      // reset.
      sqlite3_reset(statement);
    }
    // The statement must be gone before sqlite3_close below, which otherwise refuses to close.
    sqlite3_finalize(statement);
    sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  RemoveAll(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_StoreUpserts)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_RawInserts)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));

}  // namespace

// Defines main for the program, so other benchmark files linked with this one may only register
// their benchmarks.
BENCHMARK_MAIN();
