// 10,000 events of 10 parameters through the write path of the measurement
// database (metadata and raw-event inserts, aggregates and daily counts read
// and updated, one transaction per 100 events) beside hand-written sqlite3
// code that runs the same statements in the same order, prepared once, and
// encodes, decodes and hashes the same bytes with nanopb and libcrypto. Both
// files run in WAL mode with synchronous=NORMAL. Target: the database keeps
// at least 40% of the hand-written rate.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <pb_decode.h>
#include <pb_encode.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/apm_upload.nanopb.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"

namespace {

// The batch loops on both sides run from start to start + kPerTransaction without testing the end
// of the events, so kEvents must stay a multiple of kPerTransaction. Here 10000 / 100 gives 100
// full transactions; with 10050 the last batch would index past the vector.
constexpr int kEvents = 10000;
constexpr int kPerTransaction = 100;
constexpr double kStart = 1700000000.0;

// kind decides which one of text, integer and number carries the value; the other two keep their
// defaults and are not read.
struct Param {
  std::string name;
  int kind;  // 0 string, 1 int64, 2 double
  std::string text;
  int64_t integer = 0;
  double number = 0;
};

struct PlainEvent {
  std::string name;
  double timestamp;
  std::vector<Param> params;  // in name order, "_o" included, as the event stores them
};

// Appends instead of prefixing a literal: GCC 12 misreads the prefix insert.
std::string Numbered(const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); }

// The result depends only on the constants, so both benchmarks work on identical input. Names
// repeat every 20 events, which gives 20 distinct names with 500 events each: most aggregate
// lookups therefore find an existing row.
std::vector<PlainEvent> MakeEvents() {
  std::vector<PlainEvent> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    PlainEvent event{Numbered("event", i % 20), kStart + i, {}};
    // "_o" must come first to keep the params in name order, since an underscore sorts before the
    // lower-case letters of the d, n and s names. It is an eleventh entry beside the ten real
    // parameters.
    event.params.push_back({"_o", 0, "app"});
    for (int k = 0; k < 2; ++k) event.params.push_back({Numbered("d", k), 2, "", 0, i * 0.25 + k});
    // Widened to int64_t before the multiplication. Event 2 gets 62, 63 and 64.
    for (int k = 0; k < 3; ++k) event.params.push_back({Numbered("n", k), 1, "", int64_t{i} * 31 + k});
    for (int k = 0; k < 5; ++k) {
      // Lengths cycle from 10 to 20 characters so that the encoded events vary in size: event 0
      // has s0 with 10 letters, event 10 has s0 with 20 and s1 back at 10.
      event.params.push_back({Numbered("s", k), 0, std::string(10 + (i + k) % 11, static_cast<char>('a' + k))});
    }
    events.push_back(std::move(event));
  }
  return events;
}

APMEvent ToEvent(const PlainEvent& plain) {
  APMParameterObjects parameters;
  for (const Param& param : plain.params) {
    // The origin goes in as the first argument of initWithOrigin below, so passing "_o" as a
    // parameter too would supply it twice.
    if (param.name == "_o") continue;
    if (param.kind == 0) parameters.emplace(param.name, platform::Value(param.text));
    if (param.kind == 1) parameters.emplace(param.name, platform::Value(param.integer));
    if (param.kind == 2) parameters.emplace(param.name, platform::Value(param.number));
  }
  return *APMEvent::initWithOrigin("app", false, plain.name, plain.timestamp, 0, parameters);
}

std::shared_ptr<APMPBMeasurementBundle> Metadata() {
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  // Must hold the same text as appID on the hand-written side, or the two sides would encode and
  // hash different metadata.
  APMPBSetString(bundle.get(), 14, "1:1234567890:ios:abcdef");
  return bundle;
}

void BM_EventWritesThroughDatabase(benchmark::State& state) {
  // Declared before the database so that it is destroyed after it.
  platform::TemporaryDataRoot root;
  auto plain = MakeEvents();
  std::vector<APMEvent> events;
  events.reserve(plain.size());
  // Conversion happens before the timed loop, so building the event objects is not charged to the
  // database.
  for (const auto& event : plain) events.push_back(ToEvent(event));
  auto metadata = Metadata();
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    // Runs with the timer stopped, as does the file removal and table creation on the hand-written
    // side.
    database->reset(nullptr);
    state.ResumeTiming();
    for (int start = 0; start < kEvents; start += kPerTransaction) {
      // The lambda gives up at the first failed call by returning false; the outcome of the whole
      // batch arrives through performTransaction's own result.
      bool ok = database->performTransaction([&] {
        for (int i = start; i < start + kPerTransaction; ++i) {
          const APMEvent& event = events[static_cast<size_t>(i)];
          if (!database->insertIfNotExistsRawEventMetadata(metadata.get(), nullptr)) return false;
          if (!database->insertRawEvent(&event, 1, false, nullptr)) return false;
          auto aggregates = database->eventAggregatesWithName(event.name(), nullptr);
          // No stored aggregates is a normal case, met when a name is first seen, and counting
          // starts from zero. Missing daily counts, further down, are treated as a failure
          // instead.
          if (!aggregates) aggregates = APMEventAggregates::initWithName(event.name(), 0, 0, 0, 0);
          aggregates->incrementLifetimeCount();
          aggregates->incrementCurrentBundleCount();
          aggregates->setLastFireTimestamp(event.timestamp());
          if (!database->updateEventAggregates(&*aggregates, nullptr)) return false;
          auto counts = database->dailyCounts(nullptr);
          if (!counts) return false;
          // The day just read is passed back as the current one, so the event's timestamp plays no
          // part in the daily counts.
          counts->incrementCountsForCurrentDay(counts->day(), true, false);
          if (!database->updateDailyCounts(&*counts, nullptr)) return false;
        }
        return true;
      });
      if (!ok) state.SkipWithError("write failed");
    }
  }
  // Both benchmarks report items as events, so their items-per-second figures can be divided
  // directly to check the target ratio.
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// ---- The hand-written side ----

bool EncodeText(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  // nanopb hands callbacks the address of arg, hence the double pointer. The callback can run
  // several times for one message, in sizing and in writing passes, so it must write the same
  // bytes each time and leave the string unchanged.
  const auto* text = static_cast<const std::string*>(*arg);
  // A callback field has to write its own tag; pb_encode_string then adds the length and the
  // bytes.
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

// Writes the repeated field by emitting a tag and a length-prefixed submessage for each parameter.
// The local param only borrows pointers into the vector, which must stay alive and unmodified
// until encoding ends.
bool EncodeParams(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* params = static_cast<const std::vector<Param>*>(*arg);
  for (const Param& p : *params) {
    apm_EventParam param = apm_EventParam_init_zero;
    param.name.funcs.encode = EncodeText;
    // The cast is needed only because arg is a plain void pointer; EncodeText reads through it and
    // does not write.
    param.name.arg = const_cast<std::string*>(&p.name);
    if (p.kind == 0) {
      param.string_value.funcs.encode = EncodeText;
      param.string_value.arg = const_cast<std::string*>(&p.text);
    } else if (p.kind == 1) {
      // The has_ flag, not the value, decides whether the field is written, so the zero in n0 of
      // event 0 is still encoded.
      param.has_int_value = true;
      param.int_value = p.integer;
    } else {
      param.has_double_value = true;
      param.double_value = p.number;
    }
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, apm_EventParam_fields, &param)) {
      return false;
    }
  }
  return true;
}

// Encodes in two passes: the first only counts bytes, the second fills a buffer of exactly that
// size. This works because the callbacks produce the same output on both passes.
template <typename Message>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const Message& message) {
  size_t size = 0;
  pb_get_encoded_size(&size, fields, &message);
  std::vector<uint8_t> bytes(size);
  auto stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, fields, &message);
  return bytes;
}

// Takes the last eight bytes of the 16-byte MD5 digest, digest[8] to digest[15], as a big-endian
// number. If they were six zeros followed by 1 and 2, the result would be 1 * 256 + 2 = 258. The
// loop start relies on a digest of at least eight bytes, because length is unsigned.
int64_t Fingerprint(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  // Built up unsigned so that the shifts are well defined. The final cast can give a negative
  // number, which an SQLite INTEGER column holds as well as a positive one.
  uint64_t value = 0;
  for (unsigned int i = length - 8; i < length; ++i) value = (value << 8) | digest[i];
  return static_cast<int64_t>(value);
}

// Owns the prepared statements and finalizes them together; the connection is only borrowed. The
// raw pointers returned by prepare are valid as long as this object lives, and it must be
// destroyed before the connection is closed.
struct Statements {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> all;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    all.push_back(statement);
    return statement;
  }
  ~Statements() {
    for (auto* statement : all) sqlite3_finalize(statement);
  }
};

// For statements that return no rows. The reset is what allows new values to be bound for the next
// event; bindings themselves survive it, so callers must set every parameter that changes.
bool StepDone(sqlite3_stmt* statement) {
  bool ok = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  return ok;
}

int64_t StepCount(sqlite3_stmt* statement) {
  // The column is read before the reset, which ends access to the current row. Without a row the
  // result is -1.
  int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_reset(statement);
  return count;
}

void BM_EventWritesHandWritten(benchmark::State& state) {
  auto events = MakeEvents();
  std::string appID = "1:1234567890:ios:abcdef";
  std::string path = "/tmp/bench_event_writes_" + std::to_string(getpid()) + ".sql";
  for (auto _ : state) {
    state.PauseTiming();
    // The side files go too, so that nothing from an earlier iteration is picked up with the new
    // database. Errors for files that do not exist are ignored.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The app_metadata row with rowid 1 has to exist from the start: the daily counts are written
    // with UPDATE, which reports success even when it matches no row. Its day and daily counters
    // begin as NULL.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE app_metadata (last_bundle_index INTEGER NOT NULL, last_bundle_end_timestamp REAL NOT "
                 "NULL, last_bundle_start_timestamp REAL, day INTEGER, daily_conversions_count INTEGER, "
                 "daily_events_count INTEGER, daily_public_events_count INTEGER, daily_error_events_count INTEGER, "
                 "remote_config_data BLOB, remote_config_timestamp REAL, daily_real_time_conversion_events_count "
                 "INTEGER);"
                 "INSERT INTO app_metadata (rowid, last_bundle_index, last_bundle_end_timestamp) VALUES (1, 0, 0);"
                 "CREATE TABLE raw_events_metadata (metadata_fingerprint INTEGER NOT NULL PRIMARY KEY, metadata BLOB "
                 "NOT NULL);"
                 "CREATE TABLE raw_events (name TEXT NOT NULL, timestamp REAL NOT NULL, metadata_fingerprint INTEGER "
                 "NOT NULL, data BLOB NOT NULL, is_realtime INTEGER);"
                 "CREATE INDEX raw_events_timestamp ON raw_events (timestamp);"
                 "CREATE INDEX raw_events_fingerprint ON raw_events (metadata_fingerprint);"
                 "CREATE INDEX raw_events_realtime ON raw_events (is_realtime) WHERE is_realtime = 1;"
                 "CREATE TABLE events (name TEXT NOT NULL PRIMARY KEY, lifetime_count INTEGER NOT NULL, "
                 "current_bundle_count INTEGER NOT NULL, last_fire_timestamp REAL NOT NULL, last_bundled_timestamp "
                 "REAL, last_sampled_complex_event_id INTEGER, last_sampling_rate INTEGER, last_exempt_from_sampling "
                 "INTEGER, last_bundled_day INTEGER, current_session_count INTEGER);",
                 nullptr, nullptr, nullptr);
    // Held by pointer so that the statements can be finalized at a chosen moment, ahead of
    // sqlite3_close.
    auto statements = std::make_unique<Statements>();
    Statements& s = *statements;
    s.db = db;
    // Selecting rowid before * shifts the table's columns by one: fingerprint is column 1 and
    // metadata column 2. The other two reads use the same layout, so the column numbers below
    // depend on the order in CREATE TABLE.
    auto* selectMetadata = s.prepare("SELECT rowid, * FROM raw_events_metadata WHERE metadata_fingerprint = ?");
    auto* countMetadataKey = s.prepare("SELECT count(1) FROM raw_events_metadata WHERE metadata_fingerprint=?");
    auto* countMetadata = s.prepare("SELECT count(1) FROM raw_events_metadata");
    auto* insertMetadata =
        s.prepare("INSERT OR REPLACE INTO raw_events_metadata (metadata, metadata_fingerprint) VALUES (?, ?);");
    auto* insertRaw = s.prepare(
        "INSERT OR REPLACE INTO raw_events (data, is_realtime, metadata_fingerprint, name, timestamp) VALUES (?, ?, "
        "?, ?, ?);");
    auto* selectEvents = s.prepare("SELECT rowid, * FROM events WHERE name = ?");
    auto* countEventsKey = s.prepare("SELECT count(1) FROM events WHERE name=?");
    auto* countEvents = s.prepare("SELECT count(1) FROM events");
    // REPLACE deletes the row with the same name and inserts a new one, so a column left out here
    // would lose its old value. All ten are listed, and the bind numbers below follow this order.
    auto* upsertEvents = s.prepare(
        "INSERT OR REPLACE INTO events (current_bundle_count, current_session_count, last_bundled_day, "
        "last_bundled_timestamp, last_exempt_from_sampling, last_fire_timestamp, last_sampled_complex_event_id, "
        "last_sampling_rate, lifetime_count, name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    auto* selectApp = s.prepare("SELECT rowid, * FROM app_metadata WHERE rowid = ?");
    auto* countApp = s.prepare("SELECT count(1) FROM app_metadata WHERE rowid=?");
    auto* updateDaily = s.prepare(
        "UPDATE app_metadata SET daily_conversions_count=?,daily_error_events_count=?,daily_events_count=?,"
        "daily_public_events_count=?,daily_real_time_conversion_events_count=?,day=? WHERE rowid=?");
    state.ResumeTiming();

    bool ok = true;
    // Both loops test ok, so a failed write ends the run after the current batch is closed.
    for (int start = 0; start < kEvents && ok; start += kPerTransaction) {
      sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
      for (int i = start; i < start + kPerTransaction && ok; ++i) {
        const PlainEvent& event = events[static_cast<size_t>(i)];
        // Metadata: encode, hash, look up (decoding what is found), insert when new.
        apm_MeasurementBundle bundle = apm_MeasurementBundle_init_zero;
        bundle.app_id.funcs.encode = EncodeText;
        bundle.app_id.arg = &appID;
        auto metadata = Encode(apm_MeasurementBundle_fields, bundle);
        // The app id is the same for every event, so the fingerprint is too. The first event of an
        // iteration inserts the metadata row and later ones find and decode it.
        int64_t fingerprint = Fingerprint(metadata);
        sqlite3_bind_int64(selectMetadata, 1, fingerprint);
        bool found = false;
        if (sqlite3_step(selectMetadata) == SQLITE_ROW) {
          auto stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(sqlite3_column_blob(selectMetadata, 2)),
                                               static_cast<size_t>(sqlite3_column_bytes(selectMetadata, 2)));
          apm_MeasurementBundle decoded = apm_MeasurementBundle_init_zero;
          // Must happen before the reset below, since the blob pointer belongs to the current row.
          // A row that does not decode counts as not found and is replaced.
          found = pb_decode(&stream, apm_MeasurementBundle_fields, &decoded);
        }
        sqlite3_reset(selectMetadata);
        if (!found) {
          sqlite3_bind_int64(countMetadataKey, 1, fingerprint);
          // The counts are discarded; these queries run only to match the statements on the
          // database side.
          StepCount(countMetadataKey);
          StepCount(countMetadata);
          sqlite3_bind_blob(insertMetadata, 1, metadata.data(), static_cast<int>(metadata.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(insertMetadata, 2, fingerprint);
          ok = StepDone(insertMetadata);
        }
        // Raw event: the wire event without its name.
        apm_Event wire = apm_Event_init_zero;
        wire.params.funcs.encode = EncodeParams;
        wire.params.arg = const_cast<std::vector<Param>*>(&event.params);
        wire.has_timestamp_millis = true;
        // Seconds to milliseconds: 1700000000.0 becomes 1700000000000.
        wire.timestamp_millis = static_cast<int64_t>(event.timestamp * 1000);
        auto data = Encode(apm_Event_fields, wire);
        sqlite3_bind_blob(insertRaw, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        // With is_realtime at 0 the row stays out of the partial index, which covers only rows
        // where it is 1.
        sqlite3_bind_int64(insertRaw, 2, 0);
        // The same literal 1 that the other benchmark passes to insertRawEvent, not the
        // fingerprint computed above.
        sqlite3_bind_int64(insertRaw, 3, 1);
        sqlite3_bind_text(insertRaw, 4, event.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insertRaw, 5, event.timestamp);
        ok = ok && StepDone(insertRaw);
        // Aggregates: read, count up, write back.
        sqlite3_bind_text(selectEvents, 1, event.name.c_str(), -1, SQLITE_TRANSIENT);
        // Zeros stand for a name not stored yet. event0 is inserted with a lifetime count of 1 at
        // i = 0, read back as 1 at i = 20 and written as 2, reaching 500 at the end.
        int64_t lifetime = 0, bundleCount = 0, session = 0;
        if (sqlite3_step(selectEvents) == SQLITE_ROW) {
          lifetime = sqlite3_column_int64(selectEvents, 2);
          bundleCount = sqlite3_column_int64(selectEvents, 3);
          session = sqlite3_column_int64(selectEvents, 10);
        }
        sqlite3_reset(selectEvents);
        sqlite3_bind_text(countEventsKey, 1, event.name.c_str(), -1, SQLITE_TRANSIENT);
        StepCount(countEventsKey);
        StepCount(countEvents);
        sqlite3_bind_int64(upsertEvents, 1, bundleCount + 1);
        sqlite3_bind_int64(upsertEvents, 2, session);
        sqlite3_bind_int64(upsertEvents, 3, 0);
        sqlite3_bind_double(upsertEvents, 4, 0);
        sqlite3_bind_int64(upsertEvents, 5, 0);
        sqlite3_bind_double(upsertEvents, 6, event.timestamp);
        sqlite3_bind_null(upsertEvents, 7);
        sqlite3_bind_int64(upsertEvents, 8, 1);
        sqlite3_bind_int64(upsertEvents, 9, lifetime + 1);
        sqlite3_bind_text(upsertEvents, 10, event.name.c_str(), -1, SQLITE_TRANSIENT);
        ok = ok && StepDone(upsertEvents);
        // Daily counts: read, count up, write back.
        sqlite3_bind_text(selectApp, 1, "1", -1, SQLITE_STATIC);
        // The computed day is used only while the stored one is NULL: 1700000000 / 86400 rounds
        // down to 19675. Later events keep that value, even from i = 6400 on, where the timestamps
        // enter day 19676.
        int64_t day = static_cast<int64_t>(std::floor(event.timestamp / 86400)), all = 0, publics = 0;
        if (sqlite3_step(selectApp) == SQLITE_ROW) {
          if (sqlite3_column_type(selectApp, 4) != SQLITE_NULL) day = sqlite3_column_int64(selectApp, 4);
          // A NULL counter reads as 0, so the first event writes 1.
          all = sqlite3_column_int64(selectApp, 6);
          publics = sqlite3_column_int64(selectApp, 7);
        }
        sqlite3_reset(selectApp);
        sqlite3_bind_text(countApp, 1, "1", -1, SQLITE_STATIC);
        StepCount(countApp);
        sqlite3_bind_int64(updateDaily, 1, 0);
        sqlite3_bind_int64(updateDaily, 2, 0);
        sqlite3_bind_int64(updateDaily, 3, all + 1);
        sqlite3_bind_int64(updateDaily, 4, publics + 1);
        sqlite3_bind_int64(updateDaily, 5, 0);
        sqlite3_bind_int64(updateDaily, 6, day);
        sqlite3_bind_text(updateDaily, 7, "1", -1, SQLITE_STATIC);
        ok = ok && StepDone(updateDaily);
      }
      sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
    }
    if (!ok) state.SkipWithError("write failed");
    state.PauseTiming();
    // Order matters: sqlite3_close refuses to close a connection that still has unfinalized
    // statements. Both steps run with the timer stopped.
    statements.reset();
    sqlite3_close(db);
    // The timer must be running again here, because the next iteration opens with PauseTiming.
    state.ResumeTiming();
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// Both benchmarks ask for the same fixed iteration count, and one iteration is a full pass over
// all 10,000 events.
BENCHMARK(BM_EventWritesThroughDatabase)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));
BENCHMARK(BM_EventWritesHandWritten)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));

}  // namespace
