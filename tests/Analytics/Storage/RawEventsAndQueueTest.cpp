/*
 * Checks how the measurement database stores raw events, their metadata rows and queued upload
 * bundles, and reads them back, using a real SQLite database. Most of the tests write a row,
 * sometimes with hand-made bytes or raw SQL, then read it through the database's own methods and
 * compare values, row counts and error texts. A second group compares answers kept in memory with
 * the same questions asked over a separate SQLite connection, and traces the SQL to see when no
 * query ran. The last test sets a plain recursive reader of nested parameters beside the real one.
 * Inside a test the steps build on one another, since row IDs, the remembered counts and the clock
 * carry over.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBEventFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMRawEventData.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/CommonCrypto/Gzip.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"
#include "tests/Analytics/Storage/SqlTrace.h"

namespace {

using platform::Value;

// Builds the smallest bundle these tests need: field 14 carries the app ID and field 5 the end
// time in milliseconds. Field 35, the retry count, is left unset for 0 and not written as 0, so
// the retry test can cover a bundle that has never been counted.
std::shared_ptr<APMPBMeasurementBundle> Bundle(const std::string& appID, int64_t endMillis, int32_t retries = 0) {
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetString(bundle.get(), 14, appID);
  APMPBSetInt64(bundle.get(), 5, endMillis);
  if (retries != 0) APMPBSetInt32(bundle.get(), 35, retries);
  return bundle;
}

// Adds shortcuts for making and inserting events to the fixture that supplies the database,
// settings and clock. Google Test makes a new fixture object for each test, so members do not
// carry over from one test to the next.
class RawEventsAndQueueTest : public MeasurementDatabaseFixture {
 protected:
  // The expectation records a refused event, but the dereference below still runs, so callers must
  // pass a name and parameters the initialiser accepts. The previous timestamp is fixed at 0.
  static APMEvent Event(const std::string& name, double timestamp, const APMParameterObjects& parameters = {}) {
    auto event = APMEvent::initWithOrigin("app", false, name, timestamp, 0, parameters);
    EXPECT_TRUE(event);
    return *event;
  }
  // All the inserts share one transaction, and the first failure returns false, which rolls back
  // the whole batch. Names cycle through e0 to e9, so 1500 events use ten names. The ASSERT leaves
  // just this helper on failure; the calling test goes on.
  void InsertEvents(int count, int64_t fingerprint = 1, double timestamp = kFixtureNow) {
    ASSERT_TRUE(database_->performTransaction([&] {
      for (int i = 0; i < count; ++i) {
        APMEvent event = Event("e" + std::to_string(i % 10), timestamp);
        if (!database_->insertRawEvent(&event, fingerprint, false, nullptr)) return false;
      }
      return true;
    }));
  }
  // Runs SQL straight on the SQLite handle and not through the store's record methods, so a test
  // can change a table by a route the database class did not start itself.
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(database_->sqliteStore().sqliteHandle(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sql;
  }
};

TEST_F(RawEventsAndQueueTest, EventWithArrayParameterReadsBackEqual) {
  Value::Array items{Value(Value::Dictionary{{"item_id", Value("sku")}, {"price", Value(2.5)}, {"quantity", Value(3)}}),
                     Value(Value::Dictionary{{"item_id", Value("other")}})};
  // The previous timestamp is 5 below the event's own, so a mix-up of the two columns would show.
  // The parameters cover an array of dictionaries, a whole number, a text and a fraction, which
  // take different value fields when stored.
  auto made = APMEvent::initWithOrigin("app", false, "purchase", kFixtureNow, kFixtureNow - 5,
                                       APMParameterObjects{{"items", Value(items)}, {"n", Value(7)}, {"s", Value("x")},
                                                           {"d", Value(0.25)}});
  ASSERT_TRUE(made);
  APMError error;
  ASSERT_TRUE(database_->insertRawEvent(&*made, 42, true, &error)) << error.localizedDescription();
  // The callback answers true whatever row it is given, so it turns none away and the size check
  // below counts everything stored under fingerprint 42.
  auto events = database_->rawEventsWithMetadataFingerprint(42, &error, [](size_t, const auto&) { return true; });
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  const APMEvent& back = (*events)[0].rawEvent();
  EXPECT_EQ(back.name(), "purchase");
  EXPECT_EQ(back.origin(), "app");
  EXPECT_EQ(back.timestamp(), kFixtureNow);
  EXPECT_EQ(back.previousTimestamp(), kFixtureNow - 5);
  EXPECT_EQ(back.parameters(), made->parameters());
  EXPECT_EQ((*events)[0].metadataFingerprint(), 42);
  // The existence questions answer with the numbers 1 and 0 and not with a bool. This one is 1
  // because the insert above passed true for real-time.
  EXPECT_EQ(database_->containsRealtimeRawEventsWithError(nullptr), Value(1));
  EXPECT_EQ(database_->containsRawEventWithMetadataFingerprint(42, nullptr), Value(1));
  EXPECT_EQ(database_->containsRawEventWithMetadataFingerprint(43, nullptr), Value(0));
}

TEST_F(RawEventsAndQueueTest, EmptyArrayParameterReadsBack) {
  // The sanitiser keeps an empty array; the stored event must stay readable.
  auto made = APMEvent::initWithOrigin("app", false, "purchase", kFixtureNow, 0,
                                       APMParameterObjects{{"items", Value(Value::Array{})}, {"n", Value(1)}});
  ASSERT_TRUE(made);
  ASSERT_NE(made->parameter("items"), nullptr);
  APMError error;
  ASSERT_TRUE(database_->insertRawEvent(&*made, 1, false, &error));
  auto events = database_->rawEventsWithMetadataFingerprint(1, &error, [](size_t, const auto&) { return true; });
  ASSERT_TRUE(events) << error.localizedDescription();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].rawEvent().parameters(), made->parameters());
}

TEST_F(RawEventsAndQueueTest, UnreadableRowsAreSkippedAndAllBadGivesNone) {
  APMEvent good = Event("e", kFixtureNow);
  ASSERT_TRUE(database_->insertRawEvent(&good, 1, false, nullptr));
  // A stored event without "_o", and garbage bytes, ahead of the good one.
  auto noOrigin = good.protoEvent();
  // Replacing the parameter list with an empty one takes away "_o" along with the rest, so the
  // bytes still parse as an event but no origin can be found in them.
  APMPBSetMessageArray(noOrigin.get(), 0, std::vector<std::shared_ptr<APMPBEventParam>>{});
  auto bytes = *noOrigin->protoBuffer();
  auto& store = database_->sqliteStore();
  // The good event already has rowid 1, so the explicit rowids -2 and -1 put the bad rows in front
  // of it in rowid order. The reading has to get past both before it reaches a usable event.
  ASSERT_TRUE(store.upsertRecord({{"rowid", Value(-2)}, {"name", Value("e")}, {"timestamp", Value(kFixtureNow)},
                                  {"metadata_fingerprint", Value(1)}, {"data", Value(bytes)}},
                                 "raw_events", nullptr));
  ASSERT_TRUE(store.upsertRecord({{"rowid", Value(-1)}, {"name", Value("e")}, {"timestamp", Value(kFixtureNow)},
                                  {"metadata_fingerprint", Value(1)}, {"data", Value::bytes("\xff\xff\xff")}},
                                 "raw_events", nullptr));
  auto all = [](size_t, const APMSqliteStore::Record&) { return true; };
  APMError error;
  auto events = database_->rawEventsWithMetadataFingerprint(1, &error, all);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].rowID(), 1);

  // With none readable, the reading fails with the row's reason.
  auto unnamed = good.protoEvent();
  // A parameter with a text but no name. At the top level of an event a name is required, so this
  // fails while the parameters are parsed, a step before the origin is looked for.
  APMPBEventParam parameter;
  APMPBSetString(&parameter, apm_event_fields::kParamString, "x");
  APMPBAppendMessage(unnamed.get(), apm_event_fields::kEventParams, &parameter);
  const struct {
    platform::Bytes data;
    const char* reason;
  } alone[] = {
      {bytes, "Cannot create an event from database. Missing origin parameter"},
      {*unnamed->protoBuffer(), "Failed to parse event params from data"},
  };
  for (const auto& row : alone) {
    SCOPED_TRACE(row.reason);
    // Each bad row has to be alone in the table: with one readable event beside it the reading
    // would succeed and the reason would not be reported.
    ASSERT_TRUE(store.executeSQL("DELETE FROM raw_events", nullptr));
    ASSERT_TRUE(store.upsertRecord({{"name", Value("e")}, {"timestamp", Value(kFixtureNow)},
                                    {"metadata_fingerprint", Value(1)}, {"data", Value(row.data)}},
                                   "raw_events", nullptr));
    EXPECT_FALSE(database_->rawEventsWithMetadataFingerprint(1, &error, all));
    EXPECT_EQ(error.localizedDescription(), row.reason);
  }
  // No rows under a fingerprint is a success with an empty list. It differs from the case above,
  // where rows exist but none can be read and the result is missing altogether.
  auto none = database_->rawEventsWithMetadataFingerprint(9, &error, all);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RawEventsAndQueueTest, NaNTimeFailsWithTheConstraintError) {
  // SQLite stores a bound NaN as NULL, so the NOT NULL constraint on the column rejects the row.
  // The insert must pass that constraint message on to the caller.
  APMEvent event = Event("e", std::nan(""));
  APMError error;
  EXPECT_FALSE(database_->insertRawEvent(&event, 1, false, &error));
  EXPECT_NE(error.localizedDescription().find("NOT NULL"), std::string::npos) << error.localizedDescription();
  EXPECT_FALSE(database_->insertRawEvent(nullptr, 1, false, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty event for inserting in the database");
}

TEST_F(RawEventsAndQueueTest, MetadataAndNextFingerprint) {
  APMError error;
  // An empty table gives no fingerprint and leaves the error code at 0. That is how a caller tells
  // "nothing to process" from a failed query.
  EXPECT_FALSE(database_->nextMetadataFingerprintToProcess(&error));
  EXPECT_EQ(error.code(), 0);
  auto metadata = Bundle("app", 1000);
  ASSERT_TRUE(database_->insertIfNotExistsRawEventMetadata(metadata.get(), &error));
  // The second insert of the same metadata must succeed as well, yet leave a single row: a row
  // that is already there is not an error.
  ASSERT_TRUE(database_->insertIfNotExistsRawEventMetadata(metadata.get(), &error));
  EXPECT_EQ(Count("raw_events_metadata"), 1);
  auto rows = database_->sqliteStore().recordsForQuery("SELECT metadata_fingerprint FROM raw_events_metadata", {},
                                                      nullptr);
  int64_t fingerprint = *(*rows)[0].at("metadata_fingerprint").getInt();
  auto back = database_->queryRawEventsMetadataWithFingerprint(fingerprint, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(APMPBGetString(back.get(), 14), "app");
  // The events under 7 go in before the one under the stored fingerprint, and 7 is what comes
  // back, although this test stored no metadata row for it.
  InsertEvents(2, 7);
  InsertEvents(1, fingerprint);
  EXPECT_EQ(database_->nextMetadataFingerprintToProcess(&error), Value(7));
}

TEST_F(RawEventsAndQueueTest, GarbageMetadataGivesNoBundle) {
  auto& store = database_->sqliteStore();
  // Covers damage both in the content and in the column type: SQLite will hold a text or a number
  // where bytes are expected, so the reader cannot take the type for granted.
  for (const Value& garbage : {Value::bytes("\xff\xff\xff"), Value::bytes(""), Value("text"), Value(3)}) {
    ASSERT_TRUE(store.upsertRecord({{"metadata_fingerprint", Value(5)}, {"metadata", garbage}}, "raw_events_metadata",
                                   nullptr));
    APMError error;
    EXPECT_FALSE(database_->queryRawEventsMetadataWithFingerprint(5, &error));
  }
}

TEST_F(RawEventsAndQueueTest, OverLimitKeepsTheNewestAndCountsOnlyOnce) {
  config_->setConfiguredSettings({{"measurement.store.max_stored_events_per_app", "1000"}});
  InsertEvents(1500);
  SqlTrace trace;
  trace.attach(database_->sqliteStore().sqliteHandle());
  APMError error;
  // With a limit of 1000 the table is cut to 999, one below the limit. Of 1500 rows, 1500 - 999 =
  // 501 go, and since the lowest rowids are removed first, rowid 502 becomes the oldest.
  EXPECT_EQ(database_->deleteRawEventsOverAbsoluteLimit(&error), 501);
  EXPECT_EQ(Count("raw_events"), 999);
  auto oldest = database_->sqliteStore().numberForQuery("SELECT MIN(rowid) FROM raw_events", {}, nullptr);
  EXPECT_EQ(oldest, Value(502));
  // Under the limit: no count and no walk over every row.
  trace.clear();
  EXPECT_EQ(database_->deleteRawEventsOverAbsoluteLimit(&error), 0);
  // One more event brings 999 back to 1000. Reaching the limit already counts as being over it, so
  // the next call deletes one row.
  InsertEvents(1);
  trace.clear();
  EXPECT_EQ(database_->deleteRawEventsOverAbsoluteLimit(&error), 1);
  // The trace holds the DELETE alone, so the number of rows came from memory. In the statement
  // LIMIT -1 means no limit and OFFSET skips the newest rows, which leaves the older ones to be
  // deleted.
  EXPECT_EQ(trace.texts(), (std::vector<std::string>{
                               "DELETE FROM raw_events WHERE rowid IN (SELECT rowid FROM raw_events ORDER BY rowid "
                               "DESC LIMIT -1 OFFSET ?)"}));
  // A rolled back transaction makes the count unknown again.
  EXPECT_FALSE(database_->performTransaction([&] {
    APMEvent event = Event("e", kFixtureNow);
    database_->insertRawEvent(&event, 1, false, nullptr);
    return false;
  }));
  trace.clear();
  EXPECT_EQ(database_->deleteRawEventsOverAbsoluteLimit(&error), 0);
  // The table still holds 999 rows, so nothing is deleted, but the figure had to be queried: the
  // insert that was undone had made the remembered one unreliable.
  EXPECT_EQ(trace.texts(), (std::vector<std::string>{"SELECT COUNT(*) FROM raw_events"}));
  ASSERT_TRUE(database_->reset(&error));
  // The handle is asked for and traced again because reset may have opened a new connection.
  // Nothing counted before the reset may be reused, so a count query is expected even on the empty
  // table.
  trace.attach(database_->sqliteStore().sqliteHandle());
  EXPECT_EQ(database_->deleteRawEventsOverAbsoluteLimit(&error), 0);
  EXPECT_EQ(trace.texts(), (std::vector<std::string>{"SELECT COUNT(*) FROM raw_events"}));
}

TEST_F(RawEventsAndQueueTest, StaleSweepBothWaysOncePerInterval) {
  double maxAge = config_->maxQueueTime();
  // The first two events lie 10 seconds beyond the allowed age on either side of now, and the
  // third is current. A device clock that was once wrong can leave events dated in the future,
  // which would otherwise not grow old for a long time.
  InsertEvents(1, 1, kFixtureNow - maxAge - 10);  // too old
  InsertEvents(1, 2, kFixtureNow + maxAge + 10);  // dated in the future
  InsertEvents(1, 3, kFixtureNow);
  for (int64_t fingerprint : {1, 2, 3}) {
    ASSERT_TRUE(database_->sqliteStore().upsertRecord(
        {{"metadata_fingerprint", Value(fingerprint)}, {"metadata", Value::bytes("m")}}, "raw_events_metadata",
        nullptr));
  }
  // A last sweep at time 0 makes the next one due at once. Without this the first call might find
  // the interval still running and do nothing.
  persisted_->setLastDeleteStaleBundlesTimestamp(0);
  APMError error;
  EXPECT_EQ(database_->maybeDeleteStaleData(&error), true);
  EXPECT_EQ(Count("raw_events"), 1);
  EXPECT_EQ(Count("raw_events_metadata"), 1);  // the unused metadata went too
  EXPECT_EQ(persisted_->lastDeleteStaleBundlesTimestamp(), kFixtureNow);
  // This event is already too old, so it would go if a sweep ran. That it is still counted after
  // the clock moves by 10 shows that the interval held the sweep back; false means "not due", not
  // "failed".
  InsertEvents(1, 3, kFixtureNow - maxAge - 10);
  clock_->advance(10);
  EXPECT_EQ(database_->maybeDeleteStaleData(&error), false);
  EXPECT_EQ(Count("raw_events"), 2);
  // Together with the earlier 10 seconds the clock is now past the interval since the last sweep,
  // so the waiting event is removed while the current one stays.
  clock_->advance(config_->databaseDeleteStaleBundlesInterval());
  EXPECT_EQ(database_->maybeDeleteStaleData(&error), true);
  EXPECT_EQ(Count("raw_events"), 1);
  // A negative age is refused with no result. Taken literally it would put the cutoff on the wrong
  // side of now.
  EXPECT_FALSE(database_->deleteStaleRawEventsDataOlderThanMaxAge(-1, &error));
  EXPECT_FALSE(database_->deleteStaleBundlesOlderThanMaxAge(-1, &error));
}

// The answers the upload schedule asks after every event are kept until a
// write could change them, whoever made it.
TEST_F(RawEventsAndQueueTest, ScheduleAnswersFollowEveryChangeOfTheirTable) {
  struct Answers {
    std::optional<Value> rawEmpty, latestRaw, realtimeRaw, queueEmpty, latestBundle, realtimeBundles;
    bool operator==(const Answers&) const = default;
  };
  auto read = [&] {
    return Answers{database_->isRawEventsTableEmpty(nullptr),
                   database_->queryLatestRawEventTime(nullptr),
                   database_->containsRealtimeRawEventsWithError(nullptr),
                   database_->isQueuedBundleTableEmpty(nullptr),
                   database_->queryLatestBundleTime(nullptr),
                   database_->containsRealtimeBundlesWithError(nullptr)};
  };
  // What the queries themselves answer, on a connection of their own.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database_->sqliteStore().databasePath().c_str(), &other), SQLITE_OK);
  auto fresh = [&] {
    // Runs one query and keeps the SQLite type of its answer, whole or fractional, so that the
    // comparison covers the type too. NULL, which MAX gives for an empty table, becomes an empty
    // optional, like the database's own answer.
    auto number = [&](const char* sql) -> std::optional<Value> {
      sqlite3_stmt* statement = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(other, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
      std::optional<Value> value;
      if (sqlite3_step(statement) == SQLITE_ROW) {
        const int type = sqlite3_column_type(statement, 0);
        if (type == SQLITE_INTEGER) value = Value(static_cast<int64_t>(sqlite3_column_int64(statement, 0)));
        if (type == SQLITE_FLOAT) value = Value(sqlite3_column_double(statement, 0));
      }
      sqlite3_finalize(statement);
      return value;
    };
    return Answers{number("SELECT NOT EXISTS (SELECT 1 FROM raw_events LIMIT 1)"),
                   number("SELECT MAX(timestamp) FROM raw_events"),
                   number("SELECT EXISTS (SELECT 1 FROM raw_events WHERE is_realtime = 1 LIMIT 1)"),
                   number("SELECT NOT EXISTS (SELECT 1 FROM queue LIMIT 1)"),
                   number("SELECT MAX(bundle_end_timestamp) FROM queue"),
                   number("SELECT EXISTS (SELECT 1 FROM queue WHERE is_realtime = 1 LIMIT 1)")};
  };
  auto insert = [&](double timestamp, bool realtime) {
    APMEvent event = Event("e", timestamp);
    return database_->insertRawEvent(&event, 1, realtime, nullptr);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    // True when the changed table's answers could be worked out without asking SQLite again. It is
    // compared with what the trace shows, so both a missing query and a needless one fail the
    // case.
    bool answeredFromMemory;  // only the commit checks run
  };
  // The cases run in order on one database, and later ones need earlier ones: the delete on
  // another connection needs the real-time event to be there. An earlier event can be answered
  // from memory because it leaves the latest time alone, and a real-time one because it merely
  // turns that answer to 1; a later event is followed by a query.
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, true},
      {"an event", [&] { EXPECT_TRUE(insert(kFixtureNow, false)); }, false},
      {"an earlier event", [&] { EXPECT_TRUE(insert(kFixtureNow - 10, false)); }, true},
      {"a real-time event", [&] { EXPECT_TRUE(insert(kFixtureNow, true)); }, true},
      {"a later event", [&] { EXPECT_TRUE(insert(kFixtureNow + 10.5, false)); }, false},
      {"a rolled back event",
       [&] {
         EXPECT_FALSE(database_->performTransaction([&] {
           EXPECT_TRUE(insert(kFixtureNow + 20, true));
           return false;
         }));
       },
       false},
      {"a delete on another connection",
       [&] {
         // This commit is made on a connection the database object does not own, so it can be
         // noticed only by asking SQLite whether the file has changed.
         EXPECT_EQ(sqlite3_exec(other, "DELETE FROM raw_events WHERE is_realtime = 1", nullptr, nullptr, nullptr),
                   SQLITE_OK);
       },
       false},
      {"the table emptied at once", [&] { Exec("DELETE FROM raw_events"); }, false},
      {"a bundle",
       [&] { EXPECT_TRUE(database_->insertBundle(Bundle("app", int64_t{1700000000123}).get(), true, nullptr)); },
       false},
      {"the queue emptied through the store",
       [&] { EXPECT_TRUE(database_->sqliteStore().deleteAllRecordsFromTableWithName("queue", nullptr)); }, false},
  };
  // Fills the remembered answers before the tracing starts. Otherwise the first case, in which
  // nothing changes, would have to query and could not be answered from memory.
  read();
  SqlTrace trace;
  trace.attach(database_->sqliteStore().sqliteHandle());
  for (const Case& c : cases) {
    c.change();
    // Drops the statements the change itself ran, so that what remains in the trace comes from the
    // reading alone.
    trace.clear();
    EXPECT_EQ(read(), fresh()) << c.name;
    const bool onlyChecks = std::all_of(trace.texts().begin(), trace.texts().end(),
                                        [](const std::string& text) { return text == "PRAGMA data_version"; });
    EXPECT_EQ(onlyChecks, c.answeredFromMemory) << c.name;
  }
  sqlite3_close(other);
}

TEST_F(RawEventsAndQueueTest, BundleInsertChecks) {
  APMError error;
  EXPECT_FALSE(database_->insertBundle(Bundle("app", 0).get(), false, &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to insert bundle without valid timestamp");
  EXPECT_FALSE(database_->insertBundle(Bundle("", 1000).get(), false, &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to insert bundle without App ID");
  // An end time 100 seconds beyond the longest queue time is logged but not refused: the bundle is
  // stored all the same.
  double far = kFixtureNow + config_->maxQueueTime() + 100;
  EXPECT_TRUE(database_->insertBundle(Bundle("app", static_cast<int64_t>(far * 1000)).get(), true, &error));
  EXPECT_TRUE(Logged("Storing bundle outside of the max uploading time span"));
  EXPECT_EQ(database_->containsRealtimeBundlesWithError(nullptr), Value(1));
  // The bundle carries milliseconds and the queue column seconds, so far * 1000 on the way in is
  // expected back as far.
  EXPECT_EQ(database_->queryLatestBundleTime(nullptr), Value(far));
}

TEST_F(RawEventsAndQueueTest, SizeLimitWalk) {
  struct Case {
    std::vector<int> padding;
    int limitOfFirst;  // the limit is the size of this many first bundles
    size_t taken;
  };
  const Case cases[] = {
      {{60, 30, 20}, 2, 2},  // the third does not fit
      {{60, 50, 10}, 1, 1},  // the second does not fit; the smaller third is not considered
      {{200}, 0, 1},         // the first always goes, whatever its size
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(database_->sqliteStore().deleteAllRecordsFromTableWithName("queue", nullptr));
    std::vector<int64_t> sizes;
    for (int padding : c.padding) {
      auto bundle = Bundle(std::string(static_cast<size_t>(padding), 'a'), static_cast<int64_t>(kFixtureNow * 1000));
      sizes.push_back(static_cast<int64_t>(bundle->protoBuffer()->size()));
      ASSERT_TRUE(database_->insertBundle(bundle.get(), false, nullptr));
    }
    // The limit is measured on the encoded bundles before compression. If a bundle takes k bytes
    // besides its app ID, the first case allows 60 + 30 + 2k = 90 + 2k; the third bundle would
    // bring the total to 110 + 3k and is left out.
    int64_t limit = 0;
    for (int i = 0; i < c.limitOfFirst; ++i) limit += sizes[static_cast<size_t>(i)];
    // The count limit of 10 is above the number of bundles in each case, so the byte limit alone
    // decides how many are taken.
    auto bundles = database_->queryBundlesWithCountLimit(10, limit, nullptr);
    ASSERT_TRUE(bundles);
    EXPECT_EQ(bundles->size(), c.taken) << c.padding.size();
  }
}

TEST_F(RawEventsAndQueueTest, RetryCountsStopAtTheCeiling) {
  int64_t end = static_cast<int64_t>(kFixtureNow * 1000);
  // 2147483647 is the largest 32-bit signed value, so adding one would overflow. This bundle must
  // stay where it is, while 3 becomes 4 and the unset count of the last bundle becomes 1.
  ASSERT_TRUE(database_->insertBundle(Bundle("a", end, 2147483647).get(), false, nullptr));
  ASSERT_TRUE(database_->insertBundle(Bundle("b", end, 3).get(), false, nullptr));
  ASSERT_TRUE(database_->insertBundle(Bundle("c", end).get(), false, nullptr));
  APMError error;
  ASSERT_TRUE(database_->incrementRetryCounterForBundlesWithIDs({Value(1), Value(2), Value(3)}, &error));
  EXPECT_TRUE(Logged("The number of upload retries exceeds the limit"));
  // Asked for as 3, 1, 2, the bundles come back in the order 1, 2, 3, as the counts below show. A
  // caller must not pair results with its own list by position.
  auto bundles = database_->queryBundlesWithRowIDs({Value(3), Value(1), Value(2)}, &error);
  ASSERT_TRUE(bundles);
  ASSERT_EQ(bundles->size(), 3u);
  EXPECT_EQ(APMPBGetInt32((*bundles)[0].bundle.get(), 35), 2147483647);
  EXPECT_EQ(APMPBGetInt32((*bundles)[1].bundle.get(), 35), 4);
  EXPECT_EQ(APMPBGetInt32((*bundles)[2].bundle.get(), 35), 1);
  // An empty list of IDs is refused and not treated as nothing to do, and a row ID that is not a
  // number fails the whole query with its own message.
  EXPECT_FALSE(database_->incrementRetryCounterForBundlesWithIDs({}, &error));
  EXPECT_FALSE(database_->queryBundlesWithRowIDs({Value("x")}, &error));
  EXPECT_EQ(error.localizedDescription(), "Received invalid type for row ID to process");
  ASSERT_TRUE(database_->deleteBundlesWithRowIDs({Value(1), Value(2)}, &error));
  EXPECT_EQ(Count("queue"), 1);
}

TEST_F(RawEventsAndQueueTest, UndecodableBundlesAheadOfGoodOnesAreDeleted) {
  auto& store = database_->sqliteStore();
  auto gzip = [](const std::string& text) {
    return *platform::TVUGzip::tvu_dataByGzippingData(platform::Bytes(text.begin(), text.end()));
  };
  // Each entry fails for a different reason: no bytes, bytes that are not gzip, valid gzip around
  // an unreadable message, and a text value in place of bytes.
  std::vector<Value> garbage{Value(platform::Bytes{}), Value::bytes("not gzip at all"), Value(gzip("\xff\xff\xff")),
                             Value("text, not bytes")};
  for (const Value& data : garbage) {
    ASSERT_TRUE(store.upsertRecord({{"data", data}, {"bundle_end_timestamp", Value(kFixtureNow)}}, "queue", nullptr));
  }
  ASSERT_TRUE(database_->insertBundle(Bundle("good", static_cast<int64_t>(kFixtureNow * 1000)).get(), false, nullptr));
  // A LIMIT window as wide as the bad rows still reaches the good bundle next time.
  auto first = database_->queryBundlesWithCountLimit(4, 1 << 20, nullptr);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  EXPECT_TRUE(Logged("Deleting queued bundle that cannot be decoded"));
  EXPECT_EQ(Count("queue"), 1);
  auto second = database_->queryBundlesWithCountLimit(4, 1 << 20, nullptr);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(APMPBGetString((*second)[0].bundle.get(), 14), "good");
}

// The queue read passes events through unread, yet a row whose event is
// damaged is still refused and deleted; good events read back and encode as
// they were stored.
TEST_F(RawEventsAndQueueTest, QueuedEventsAreCheckedAndPassedThrough) {
  auto good = Bundle("good", static_cast<int64_t>(kFixtureNow * 1000));
  auto event = std::make_shared<APMPBEvent>();
  APMPBSetString(event.get(), 1, "_f");
  APMPBSetInt64(event.get(), 2, 1234);
  // The accessors take a position and not the field number in the encoded bytes: events are 1 here
  // but field 2 in the bytes appended below. The same event object is used twice to give the list
  // two entries.
  APMPBSetMessageArray<APMPBEvent>(good.get(), 1, {event, event});
  // Events are field 2: one whose parameter name claims 5 bytes but has 1.
  std::vector<uint8_t> damaged = *Bundle("bad", static_cast<int64_t>(kFixtureNow * 1000))->protoBuffer();
  for (uint8_t byte : {0x12, 0x05, 0x0a, 0x03, 0x0a, 0x05, 0x61}) damaged.push_back(byte);
  ASSERT_TRUE(database_->sqliteStore().upsertRecord(
      {{"data", Value(*platform::TVUGzip::tvu_dataByGzippingData(damaged))},
       {"bundle_end_timestamp", Value(kFixtureNow)}},
      "queue", nullptr));
  ASSERT_TRUE(database_->insertBundle(good.get(), false, nullptr));
  auto bundles = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
  ASSERT_TRUE(bundles);
  ASSERT_EQ(bundles->size(), 1u);
  EXPECT_TRUE(Logged("Deleting queued bundle that cannot be decoded"));
  EXPECT_EQ(Count("queue"), 1);
  // The encoding is compared before any event is asked for, so it covers events still held as they
  // were stored. The reads that follow then show that they can be decoded on demand.
  EXPECT_EQ(*(*bundles)[0].bundle->protoBuffer(), *good->protoBuffer());
  auto events = APMPBGetMessageArray<APMPBEvent>((*bundles)[0].bundle.get(), 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(APMPBGetString(events[1].get(), 1), "_f");
  EXPECT_EQ(APMPBGetInt64(events[1].get(), 2), 1234);
}

TEST_F(RawEventsAndQueueTest, BundleIsKeptWhenInflationRunsOutOfMemory) {
  ASSERT_TRUE(database_->insertBundle(Bundle("good", static_cast<int64_t>(kFixtureNow * 1000)).get(), false, nullptr));
  // An internal failure says nothing about the data, unlike bytes that cannot be decoded. The row
  // must therefore stay in the queue, or a brief shortage of memory would lose a good bundle.
  database_->setInflaterForTesting(
      [](const platform::Bytes&) -> platform::Result<platform::Bytes> { return platform::Status::Internal("memory"); });
  auto bundles = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
  ASSERT_TRUE(bundles);
  EXPECT_TRUE(bundles->empty());
  EXPECT_EQ(Count("queue"), 1);
  // An empty function puts the ordinary inflater back, and the bundle that was passed over is now
  // returned.
  database_->setInflaterForTesting({});
  EXPECT_EQ(database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr)->size(), 1u);
}

TEST_F(RawEventsAndQueueTest, BundleIsKeptWhenZlibRunsOutOfMemory) {
  // Larger than one inflation chunk, so that zlib needs its window mid-stream.
  const std::string appID(100000, 'g');
  ASSERT_TRUE(database_->insertBundle(Bundle(appID, static_cast<int64_t>(kFixtureNow * 1000)).get(), false, nullptr));
  // zlib gets its stream state, then no window: inflate itself reports the shortage.
  static std::atomic<int> granted{0};
  // The hook returns true to refuse. With 1 to start from, the first allocation sees 1 and is
  // granted, the second sees 0 and is refused, and so are those after it. The value is assigned on
  // each run because a static is initialised just once per process.
  granted = 1;
  platform::Gzip::setRefuseAllocationHookForTesting([] { return granted.fetch_sub(1) <= 0; });
  auto bundles = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
  // Removed before the first ASSERT, since a failing one leaves the test at once and the refusing
  // hook would then affect the tests that follow.
  platform::Gzip::setRefuseAllocationHookForTesting(nullptr);
  ASSERT_TRUE(bundles);
  EXPECT_TRUE(bundles->empty());
  EXPECT_FALSE(Logged("Deleting queued bundle that cannot be decoded"));
  EXPECT_EQ(Count("queue"), 1);
  auto later = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
  ASSERT_TRUE(later);
  ASSERT_EQ(later->size(), 1u);
  EXPECT_EQ(APMPBGetString((*later)[0].bundle.get(), 14), appID);
}

// The rows intake reads for every event (today's counts, user attributes, the
// event's aggregates, any conditional property, the metadata row, whether the
// user ID is set) are kept in memory between events; every change of their
// table, rolled back or made on another connection, is read anew, and a second
// ask runs no query.
TEST_F(RawEventsAndQueueTest, IntakeReadsFollowEveryChangeOfTheirTable) {
  struct Answers {
    // -1 stands for "no answer", and the direct queries below return it too when there is no row.
    // So a missing aggregates row compares as equal on both sides.
    int64_t dailyEvents = -1, userAttributes = -1, lifetime = -1, noConditional = -1, metadataRows = -1, userId = -1;
    bool operator==(const Answers&) const = default;
  };
  const auto metadata = Bundle("app", 0);
  auto read = [&] {
    // As intake reads them: inside one check for other connections' commits.
    APMSqliteStore::OneCommitCheck commitsChecked(database_->sqliteStore());
    Answers answers;
    if (auto counts = database_->dailyCounts(nullptr)) answers.dailyEvents = counts->allEventsCount();
    if (auto all = database_->userAttributesIncludingInternal(true, nullptr)) {
      answers.userAttributes = static_cast<int64_t>(all->size());
    }
    if (auto aggregates = database_->eventAggregatesWithName("e", nullptr)) answers.lifetime = aggregates->lifetimeCount();
    if (auto empty = database_->isConditionalPropertiesTableEmpty(nullptr)) {
      answers.noConditional = empty->numberAsInt64().value_or(-1);
    }
    // This step can write: when the metadata row has been deleted, it is put back here. A reading
    // therefore has to finish before the direct queries run, or the two could count different
    // rows.
    EXPECT_TRUE(database_->insertIfNotExistsRawEventMetadata(metadata.get(), nullptr));
    answers.metadataRows = Count("raw_events_metadata");
    if (auto exists = database_->containsUserAttributeWithName("_id", nullptr)) {
      answers.userId = exists->numberAsInt64().value_or(-1);
    }
    return answers;
  };
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database_->sqliteStore().databasePath().c_str(), &other), SQLITE_OK);
  auto number = [&](const char* sql) -> int64_t {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };
  auto fresh = [&] {
    return Answers{number("SELECT daily_events_count FROM app_metadata WHERE rowid = 1"),
                   number("SELECT COUNT(*) FROM user_attributes"),
                   number("SELECT lifetime_count FROM events WHERE name = 'e'"),
                   number("SELECT NOT EXISTS (SELECT 1 FROM conditional_properties LIMIT 1)"),
                   number("SELECT COUNT(*) FROM raw_events_metadata"),
                   number("SELECT EXISTS (SELECT 1 FROM user_attributes WHERE name = '_id')")};
  };
  auto otherExec = [&](const char* sql) {
    EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  // Adds one event to the counts of their own day, reading and updating under one commit check. It
  // is also called inside a transaction that is then rolled back, where the raised count must not
  // survive in memory.
  auto countOne = [&] {
    APMSqliteStore::OneCommitCheck commitsChecked(database_->sqliteStore());
    auto counts = database_->dailyCounts(nullptr);
    ASSERT_TRUE(counts);
    counts->incrementCountsForCurrentDay(counts->day(), true, false, 1);
    EXPECT_TRUE(database_->updateDailyCounts(&*counts, nullptr));
  };
  auto attribute = [&](const std::string& name) {
    auto made = APMUserAttribute::initWithOrigin("app", name, APMValue(int64_t{1}), kFixtureNow);
    ASSERT_TRUE(made);
    EXPECT_TRUE(database_->updateUserAttribute(&*made, nullptr));
  };
  auto aggregates = [&](int32_t lifetime) {
    auto row = APMEventAggregates::initWithName("e", lifetime, 0, 0, 0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(database_->updateEventAggregates(&*row, nullptr));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The cases share one database and build on each other: "_id" must exist before its deletion is
  // undone, and the aggregates row must exist before another connection changes it. Tables are
  // changed by the class's methods, by raw SQL on its handle, by rollback and from outside.
  const std::vector<Case> cases = {
      {"nothing changed", [] {}},
      {"a counted event", countOne},
      {"a counted event rolled back",
       [&] {
         EXPECT_FALSE(database_->performTransaction([&] {
           countOne();
           return false;
         }));
       }},
      {"counts set on another connection", [&] { otherExec("UPDATE app_metadata SET daily_events_count = 77"); }},
      {"a user attribute", [&] { attribute("a"); }},
      {"a user attribute rolled back",
       [&] {
         EXPECT_FALSE(database_->performTransaction([&] {
           attribute("b");
           return false;
         }));
       }},
      {"the user ID", [&] { attribute("_id"); }},
      {"the user ID deleted and rolled back",
       [&] {
         EXPECT_FALSE(database_->performTransaction([&] {
           Exec("DELETE FROM user_attributes WHERE name = '_id'");
           return false;
         }));
       }},
      {"user attributes deleted on another connection", [&] { otherExec("DELETE FROM user_attributes"); }},
      {"an aggregates row", [&] { aggregates(3); }},
      {"aggregates set on another connection", [&] { otherExec("UPDATE events SET lifetime_count = 9"); }},
      {"aggregates emptied at once", [&] { Exec("DELETE FROM events"); }},
      {"a conditional property on another connection",
       [&] { otherExec(
             "INSERT INTO conditional_properties (name, origin, value, creation_timestamp, active, trigger_timeout, "
             "triggered_timestamp, time_to_live) VALUES ('c', 'app', x'00', 0, 0, 0, 0, 0)"); }},
      {"metadata deleted on another connection", [&] { otherExec("DELETE FROM raw_events_metadata"); }},
      {"metadata deleted and rolled back",
       [&] {
         EXPECT_FALSE(database_->performTransaction([&] {
           // With WHERE 1 SQLite deletes row by row. Without a WHERE clause, as in the aggregates
           // case above, it can clear the table in one step, and then its update hook is not
           // called, so the two forms are worth covering separately.
           Exec("DELETE FROM raw_events_metadata WHERE 1");
           return false;
         }));
       }},
  };
  // A fresh row has no day yet, and counts without one follow the clock.
  countOne();
  SqlTrace trace;
  trace.attach(database_->sqliteStore().sqliteHandle());
  for (const Case& c : cases) {
    c.change();
    // Kept in a variable so that the reading, which may insert the metadata row, is over before
    // the other connection is asked. As two arguments of one comparison the calls would have no
    // fixed order.
    const Answers answers = read();
    EXPECT_EQ(answers, fresh()) << c.name;
    trace.clear();
    EXPECT_EQ(read(), answers) << c.name << ", asked again";
    // One commit check; only a missing aggregates row is asked for again.
    EXPECT_EQ(std::count(trace.texts().begin(), trace.texts().end(), "PRAGMA data_version"), 1) << c.name;
    for (const std::string& text : trace.texts()) {
      // The last entry is a column and not a table name, because the reading itself counts
      // raw_events_metadata with a query that is allowed. Looking for the column catches just the
      // lookup of the metadata row.
      for (const char* table : {"app_metadata", "user_attributes", "conditional_properties", "metadata_fingerprint"}) {
        EXPECT_EQ(text.find(table), std::string::npos) << c.name << ": " << text;
      }
    }
  }
  sqlite3_close(other);
}

}  // namespace

namespace {

// A stored parameter read as the reader first read it: every nested
// parameter copied out of its parent at every level.
std::optional<APMEvent::Parameters> PlainStoredParam(const APMPBEventParam* param, bool nested) {
  std::string name = APMPBGetString(param, apm_event_fields::kParamName).value_or("");
  if (!nested && name.empty()) return std::nullopt;
  if (APMPBHasField(param, apm_event_fields::kParamString)) {
    auto text = APMPBGetString(param, apm_event_fields::kParamString);
    if (!text) return std::nullopt;
    return APMEvent::Parameters{{name, APMValue(std::move(*text))}};
  }
  if (APMPBHasField(param, apm_event_fields::kParamInt)) return APMEvent::Parameters{{name, APMValue(APMPBGetInt64(param, apm_event_fields::kParamInt))}};
  if (APMPBHasField(param, apm_event_fields::kParamDouble)) return APMEvent::Parameters{{name, APMValue(APMPBGetDouble(param, apm_event_fields::kParamDouble))}};
  // Nested parameters are looked at last, so a parameter that also has a text or number counts as
  // that plain value and its children are ignored.
  auto children = APMPBGetMessageArray<APMPBEventParam>(param, apm_event_fields::kParamNested);
  if (!children.empty()) {
    if (!nested) {
      Value::Array elements;
      for (const auto& child : children) {
        // An element that is itself a plain value becomes a dictionary with one entry under its
        // own name. An element without any value is left out of the array, and the others keep
        // their order.
        auto element = PlainStoredParam(child.get(), true);
        if (!element) continue;
        Value::Dictionary plain;
        for (const auto& [key, value] : *element) plain[key] = value.plainValue();
        elements.push_back(Value(std::move(plain)));
      }
      return APMEvent::Parameters{{name, APMValue(std::move(elements))}};
    }
    APMEvent::Parameters element;
    for (const auto& child : children) {
      std::string childName = APMPBGetString(child.get(), apm_event_fields::kParamName).value_or("");
      auto converted = PlainStoredParam(child.get(), true);
      // A child counts only if it yields exactly one pair under its own name. "inner" holding
      // inner = 1 therefore survives as inner = 1, while "b" holding a = 7 gives the key a, which
      // does not match b, and is dropped.
      if (converted && converted->size() == 1 && converted->begin()->first == childName &&
          !converted->begin()->second.isArray()) {
        // If two children share a name, the later one replaces the earlier.
        element.insert_or_assign(childName, converted->begin()->second);
      }
    }
    return element;
  }
  // At the top level a parameter without a value stands for an empty array, which is how such an
  // array survives storage. Inside an array the same thing means that nothing is there.
  if (!nested) return APMEvent::Parameters{{name, APMValue(Value::Array{})}};
  return std::nullopt;
}

// An empty name or list leaves its field unset and not set to an empty value, so the result can be
// a nameless array element or a parameter with no value at all.
std::shared_ptr<APMPBEventParam> StoredParam(const std::string& name, std::vector<std::shared_ptr<APMPBEventParam>> children) {
  auto param = std::make_shared<APMPBEventParam>();
  if (!name.empty()) APMPBSetString(param.get(), apm_event_fields::kParamName, name);
  if (!children.empty()) APMPBSetMessageArray(param.get(), apm_event_fields::kParamNested, children);
  return param;
}
std::shared_ptr<APMPBEventParam> StoredIntParam(const std::string& name, int64_t value) {
  auto param = StoredParam(name, {});
  APMPBSetInt64(param.get(), apm_event_fields::kParamInt, value);
  return param;
}
std::shared_ptr<APMPBEventParam> StoredTextParam(const std::string& name, const std::string& value) {
  auto param = StoredParam(name, {});
  APMPBSetString(param.get(), apm_event_fields::kParamString, value);
  return param;
}

// `depth` parameters each the only one nested in the one above, named in turn
// from `names`, over a number.
std::shared_ptr<APMPBEventParam> StoredChain(int depth, const std::vector<std::string>& names) {
  // Built from the innermost number outwards. With the single name "a" the 7 is carried up through
  // every level; with "a" and "b" in turn, the second level finds a = 7 under a child named b, so
  // the value is lost and the result is empty.
  auto param = StoredIntParam(names[0], 7);
  for (int i = 1; i <= depth; ++i) param = StoredParam(names[static_cast<size_t>(i) % names.size()], {param});
  return param;
}

// A stored parameter of seeded shape: a name from a few (or none), then a
// text, a whole or a fractional number, or up to `width` nested parameters of
// its own, `levelsLeft` deep at most.
std::shared_ptr<APMPBEventParam> RandomStoredParam(std::mt19937& random, int levelsLeft, int width) {
  static const char* kNames[] = {"", "a", "b", "item_id", "quantity"};
  auto param = StoredParam(kNames[random() % 5], {});
  // Once no levels are left, only the three plain values can be drawn, which ends the recursion.
  // The random numbers are reduced with % because the generator's sequence is fixed by the C++
  // standard, while the library's distributions may differ between platforms; the same seed thus
  // gives the same trees.
  switch (levelsLeft > 0 ? random() % 5 : random() % 3) {
    case 0: APMPBSetString(param.get(), apm_event_fields::kParamString, std::string(random() % 6, 'x')); break;
    case 1: APMPBSetInt64(param.get(), apm_event_fields::kParamInt, static_cast<int64_t>(random() % 1000) - 500); break;
    // Sixteenths have an exact binary form, so storing and reading such a number cannot round it
    // and plain equality is enough.
    case 2: APMPBSetDouble(param.get(), apm_event_fields::kParamDouble, static_cast<double>(random() % 1000) / 16); break;
    case 3: break;  // nothing: an element without a value
    default: {
      std::vector<std::shared_ptr<APMPBEventParam>> children;
      const auto count = 1 + random() % static_cast<unsigned>(width);
      for (unsigned i = 0; i < count; ++i) children.push_back(RandomStoredParam(random, levelsLeft - 1, width));
      APMPBSetMessageArray(param.get(), apm_event_fields::kParamNested, children);
    }
  }
  return param;
}

}  // namespace

// Nested parameters are taken out of the decoded event as they are read, not
// copied out at every level: for stored arrays of bundles, nested chains up
// to hundreds deep and seeded trees of every shape, what is read back is what
// the copying reader read.
TEST_F(RawEventsAndQueueTest, NestedParametersReadAsTheCopyingReaderReadThem) {
  std::vector<std::pair<std::string, std::shared_ptr<APMPBEventParam>>> cases = {
      {"items", StoredParam("items", {StoredParam("", {StoredTextParam("item_id", "sku"), StoredIntParam("quantity", 3)}),
                            StoredParam("", {StoredTextParam("item_id", "other")})})},
      {"an element of an element", StoredParam("items", {StoredParam("", {StoredParam("inner", {StoredIntParam("inner", 1)}), StoredIntParam("n", 2)})})},
      {"an element without a value", StoredParam("items", {StoredParam("", {StoredParam("empty", {})})})},
      {"chain of 2", StoredParam("items", {StoredChain(2, {"a"})})},
      {"chain of 30", StoredParam("items", {StoredChain(30, {"a"})})},
      {"chain of 300, one name", StoredParam("items", {StoredChain(300, {"a"})})},
      {"chain of 300, two names", StoredParam("items", {StoredChain(300, {"a", "b"})})},
      {"wide", StoredParam("items", std::vector<std::shared_ptr<APMPBEventParam>>(
                             50, StoredParam("", {StoredTextParam("a", "x"), StoredIntParam("b", 1), StoredChain(3, {"c"})})))},
  };
  // A fixed seed makes a failure repeatable, and the case name gives the index, depth and width.
  // Depth runs from 1 to 6, and width and the number of elements from 1 to 4.
  std::mt19937 random(20261216);
  for (int i = 0; i < 100; ++i) {
    const int levels = 1 + static_cast<int>(random() % 6);
    const int width = 1 + static_cast<int>(random() % 4);
    std::vector<std::shared_ptr<APMPBEventParam>> elements;
    for (auto count = 1 + random() % 4; count > 0; --count) elements.push_back(RandomStoredParam(random, levels, width));
    cases.push_back({"seeded " + std::to_string(i) + ": " + std::to_string(levels) + " levels of up to " +
                         std::to_string(width),
                     StoredParam("items", elements)});
  }
  for (const auto& [what, param] : cases) {
    SCOPED_TRACE(what);
    // An ordinary event is inserted just to obtain a complete row. Its data is overwritten further
    // down with the hand-built bytes, whose shapes the event initialiser need not be able to
    // produce.
    APMEvent event = Event("purchase", kFixtureNow);
    APMError error;
    ASSERT_TRUE(database_->insertRawEvent(&event, 77, false, &error));
    APMPBEvent stored;
    APMPBSetString(&stored, apm_event_fields::kEventName, "purchase");
    // The origin parameter has to be present, since a stored event without "_o" is refused. It
    // comes first, which is why the parameter under test is taken from position 1 below.
    APMPBSetMessageArray(&stored, apm_event_fields::kEventParams,
                         std::vector<std::shared_ptr<APMPBEventParam>>{StoredTextParam("_o", "app"), param});
    const auto bytes = stored.protoBuffer();
    ASSERT_TRUE(bytes);
    std::string hex;
    // Writes two hex digits per byte, high half first, so 0x5B becomes "5B", the form an SQL blob
    // literal needs.
    for (uint8_t byte : *bytes) {
      static const char* kDigits = "0123456789ABCDEF";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    Exec("UPDATE raw_events SET data = X'" + hex + "' WHERE metadata_fingerprint = 77");
    auto events = database_->rawEventsWithMetadataFingerprint(77, &error, [](size_t, const auto&) { return true; });
    ASSERT_TRUE(events) << error.localizedDescription();
    ASSERT_EQ(events->size(), 1u);
    // The copying reader read the decoded bytes.
    const auto decoded = APMPBEvent::initWithBuffer(*bytes);
    ASSERT_NE(decoded, nullptr);
    const auto storedParams = APMPBGetMessageArray<APMPBEventParam>(decoded.get(), apm_event_fields::kEventParams);
    ASSERT_EQ(storedParams.size(), 2u);
    const auto plain = PlainStoredParam(storedParams[1].get(), false);
    ASSERT_TRUE(plain);
    // The event the copying reader made of it, sanitised as every event is.
    auto plainEvent = APMEvent::initWithOrigin("app", false, "purchase", kFixtureNow, 0, *plain);
    ASSERT_TRUE(plainEvent);
    auto expected = plainEvent->parameters();
    // "_o" is taken off both sides so that just the parameter under test is compared. On the side
    // read back, the erase also has to find it, which shows that the origin survived.
    expected.erase("_o");
    auto read = (*events)[0].rawEvent().parameters();
    EXPECT_EQ(read.erase("_o"), 1u);
    EXPECT_EQ(read, expected);
    // Leaves the table empty for the next case, since each one uses fingerprint 77 and expects
    // exactly one event under it.
    Exec("DELETE FROM raw_events");
  }
}
