// The measurement database at the largest the engine lets it grow: as many
// raw events as the remote configuration may ever let it store. Its opening
// checks and its own statements over that table all pass the step bound,
// with the margin the bound states.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "Analytics/Storage/APMSqliteStore.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

// The remote configuration's ceiling for stored raw events.
constexpr int kMostRawEvents = 1'000'000;

class LargestStoreTest : public MeasurementDatabaseFixture {
 protected:
  // Raw events as the engine writes them: a name, a time, one of a few
  // metadata rows, an encoded event of some 100 bytes, now and then real-time.
  void fillRawEvents(int count) {
    sqlite3* db = database_->sqliteStore().sqliteHandle();
    ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                                 "VALUES (?, ?, ?, randomblob(100), ?)",
                                 -1, &insert, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    for (int i = 0; i < count; ++i) {
      const std::string name = "event_" + std::to_string(i % 40);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, kFixtureNow - 30 * 86400.0 + i / 1000.0);
      sqlite3_bind_int64(insert, 3, 1000 + i % 8);
      sqlite3_bind_int(insert, 4, i % 100 == 0 ? 1 : 0);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8) "
                           "INSERT INTO raw_events_metadata (metadata_fingerprint, metadata) "
                           "SELECT 1000 + i, randomblob(200) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  void reopen() {
    database_.reset();
    APMError error;
    database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(database_) << error.localizedDescription();
  }
  static void note(const char* what) {
    std::printf("most steps after %s: %lld\n", what, static_cast<long long>(platform::SqliteOpener::mostStepsTaken()));
  }
};

TEST_F(LargestStoreTest, TheEnginesStatementsAtItsLargestStorePassTheBound) {
  config_->cacheValue(platform::Value(kMostRawEvents), "measurement.store.max_stored_events_per_app");
  ASSERT_EQ(config_->maxEventsStored(), kMostRawEvents);
  // One past the ceiling: the trim has a row to delete.
  fillRawEvents(kMostRawEvents + 1);
  note("filling");
  platform::SqliteOpener::forgetMostStepsForTesting();
  reopen();
  note("opening");
  APMError error;
  ASSERT_TRUE(database_->isRawEventsTableEmpty(&error)) << error.localizedDescription();
  ASSERT_TRUE(database_->queryLatestRawEventTime(&error)) << error.localizedDescription();
  ASSERT_TRUE(database_->containsRealtimeRawEventsWithError(&error)) << error.localizedDescription();
  ASSERT_TRUE(database_->containsRawEventWithMetadataFingerprint(1003, &error)) << error.localizedDescription();
  note("the questions");
  auto next = database_->nextMetadataFingerprintToProcess(&error);
  ASSERT_TRUE(next) << error.localizedDescription();
  std::size_t read = 0;
  ASSERT_TRUE(database_->readRawEventColumnsWithMetadataFingerprint(
      next->numberAsInt64().value_or(0), 1000, &error, [&](std::optional<int64_t>, const auto&) {
        ++read;
        return true;
      }))
      << error.localizedDescription();
  EXPECT_EQ(read, 1000u);
  note("reading a bundle's events");
  auto trimmed = database_->deleteRawEventsOverAbsoluteLimit(&error);
  ASSERT_TRUE(trimmed) << error.localizedDescription();
  EXPECT_EQ(*trimmed, 2);
  note("the trim to the ceiling");
  ASSERT_TRUE(database_->deleteUnusedRawEventsMetadata(&error)) << error.localizedDescription();
  note("the unused metadata");
  // Every event older than the longest a queue keeps: all of them go.
  ASSERT_TRUE(database_->deleteStaleRawEventsDataOlderThanMaxAge(86400, &error)) << error.localizedDescription();
  EXPECT_EQ(Count("raw_events"), 0);
  note("the stale events");
  const std::int64_t most = platform::SqliteOpener::mostStepsTaken();
  EXPECT_GT(most, 0);
  EXPECT_LE(most * 2, APMSqliteStore::kBounds.stepsPerStatement);
}

}  // namespace
