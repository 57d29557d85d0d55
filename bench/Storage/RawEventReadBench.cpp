// Reading 1,000 stored raw events of 10 parameters back into events, through
// the database and the event initialiser, beside the bare sqlite3 read plus
// nanopb decode of the same rows. Target: the database read within 10 ms.
#include <benchmark/benchmark.h>
#include <pb_decode.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMRawEventData.h"
#include "Analytics/Protobuf/apm_upload.nanopb.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"

namespace {

// Both the number of rows the fixture stores and the number each benchmark must read back, so a
// fill that stopped early shows up as "read failed".
constexpr int kEvents = 1000;
constexpr double kTargetMillis = 10;

// Appends instead of prefixing a literal: GCC 12 misreads the prefix insert.
std::string Numbered(const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); }

// 5 strings of 10 to 20 characters, 3 integers and 2 doubles.
APMParameterObjects Parameters(int i) {
  // The keys s0 to s4, n0 to n2, d0 and d1 are all distinct, so emplace drops none and each event
  // gets ten parameters. Lengths vary with the event: for i = 9 and k = 3, (9 + 3) % 11 is 1,
  // which gives 11 characters of 'd'.
  APMParameterObjects parameters;
  for (int k = 0; k < 5; ++k) {
    parameters.emplace(Numbered("s", k), platform::Value(std::string(10 + (i + k) % 11, 'a' + k)));
  }
  for (int k = 0; k < 3; ++k) parameters.emplace(Numbered("n", k), platform::Value(int64_t{i} * 31 + k));
  for (int k = 0; k < 2; ++k) parameters.emplace(Numbered("d", k), platform::Value(i * 0.25 + k));
  return parameters;
}

struct Fixture {
  // Declared before the database, so it is constructed first and destroyed only after the fixture
  // has let go of its database pointer.
  platform::TemporaryDataRoot root;
  std::shared_ptr<APMDatabase> database;

  Fixture() {
    database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    // The callback returns false at the first event that can't be built or inserted. Nothing is
    // reported here; the row counts checked by the benchmarks reveal it.
    database->performTransaction([&] {
      for (int i = 0; i < kEvents; ++i) {
        auto event = APMEvent::initWithOrigin("app", false, Numbered("event", i % 7), 1700000000.0 + i, 0,
                                              Parameters(i));
        // Each event goes in under fingerprint 1, the value both benchmarks select by. Changing it
        // here alone would leave them with no rows.
        if (!event || !database->insertRawEvent(&*event, 1, false, nullptr)) return false;
      }
      return true;
    });
  }
};

void BM_ReadRawEventsThroughDatabase(benchmark::State& state) {
  // Filled outside the loop, so the inserts are not part of the measured time.
  Fixture fixture;
  auto all = [](size_t, const APMSqliteStore::Record&) { return true; };
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto events = fixture.database->rawEventsWithMetadataFingerprint(1, nullptr, all);
    // The clock stops before the result is checked and before the events are destroyed at the end
    // of the pass. The framework's own time includes both, so it can exceed median_ms.
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
    if (!events || events->size() != kEvents) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  // Reported beside the time; a miss never fails the run.
  std::sort(times.begin(), times.end());
  // With an even number of passes this is the upper of the two middle values: for 4 passes, index
  // 2, the third fastest.
  const double median = times.empty() ? 0 : times[times.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["target_met"] = median <= kTargetMillis ? 1 : 0;
}

// nanopb callbacks that read every field of a parameter into plain values.
bool ReadString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* out = static_cast<std::string*>(*arg);
  // nanopb hands a string callback a stream limited to that one field, so bytes_left is its
  // length. The resize has to come first, because pb_read writes straight into the string's
  // buffer.
  out->resize(stream->bytes_left);
  return pb_read(stream, reinterpret_cast<pb_byte_t*>(out->data()), stream->bytes_left);
}

// Shared by all rows of one pass: the count and the sums accumulate, while each string field read
// overwrites the one before it.
struct DecodedParams {
  int count = 0;
  std::string name;
  std::string text;
  int64_t integers = 0;
  double doubles = 0;
};

bool ReadParam(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* decoded = static_cast<DecodedParams*>(*arg);
  // A new message for each parameter, so no number carries over into the sums from the previous
  // one. The string callbacks must be set before pb_decode, which skips a callback field that has
  // no decoder.
  apm_EventParam param = apm_EventParam_init_zero;
  param.name.funcs.decode = ReadString;
  param.name.arg = &decoded->name;
  param.string_value.funcs.decode = ReadString;
  param.string_value.arg = &decoded->text;
  if (!pb_decode(stream, apm_EventParam_fields, &param)) return false;
  ++decoded->count;
  decoded->integers += param.int_value;
  decoded->doubles += param.double_value;
  return true;
}

void BM_ReadRawEventsBare(benchmark::State& state) {
  Fixture fixture;
  sqlite3* db = fixture.database->sqliteStore().sqliteHandle();
  sqlite3_stmt* statement = nullptr;
  // Prepared once, outside the timed loop, so a pass pays for stepping and decoding but not for
  // compiling the SQL. Since rowid is selected first, the table's own columns start at index 1.
  sqlite3_prepare_v2(db, "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?",
                     -1, &statement, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(statement, 1, 1);
    sqlite3_bind_int64(statement, 2, kEvents);
    int rows = 0;
    DecodedParams decoded;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
      // SQLite keeps this pointer valid only until the statement is stepped, reset or finalized,
      // so the blob is decoded in place before the next step; the name above is copied instead.
      const void* blob = sqlite3_column_blob(statement, 4);
      auto stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(blob),
                                           static_cast<size_t>(sqlite3_column_bytes(statement, 4)));
      apm_Event event = apm_Event_init_zero;
      // Called once for each parameter in the event, with a stream limited to that parameter.
      event.params.funcs.decode = ReadParam;
      event.params.arg = &decoded;
      if (!pb_decode(&stream, apm_Event_fields, &event)) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(name);
      ++rows;
    }
    // Without the reset, the binds at the top of the next pass would fail, as SQLite refuses to
    // bind to a statement that is still running.
    sqlite3_reset(statement);
    if (rows != kEvents) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(decoded);
  }
  // Must come before the fixture leaves scope: sqlite3_close won't close a connection that still
  // has open statements.
  sqlite3_finalize(statement);
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// Each benchmark builds its own fixture, so either can be run alone or in any order.
BENCHMARK(BM_ReadRawEventsThroughDatabase)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);
BENCHMARK(BM_ReadRawEventsBare)->Unit(benchmark::kMillisecond)->Apply(facility_bench::onceInSmokeRun);

}  // namespace
