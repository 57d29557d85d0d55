// The measurement database at the largest the engine lets it grow: as many
// raw events as the remote configuration may ever let it store. Its opening
// checks and its own statements over that table all pass the step bound,
// with the margin the bound states.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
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
  // Written with the engine's store closed, over a connection of the test's
  // own in one statement: the engine's connection counts and traces every
  // row it writes, and a million rows bound one by one cost more than all
  // the engine's statements after them.
  void fillRawEvents(int count) {
    const std::string path = sqlite3_db_filename(database_->sqliteStore().sqliteHandle(), "main");
    ASSERT_FALSE(path.empty());
    database_.reset();
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, &sqlite3_close);
    ASSERT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db.get());
    ASSERT_EQ(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* prepared = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
                                 "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data, is_realtime) "
                                 "SELECT 'event_' || (i % 40), ?2 + i / 1000.0, 1000 + i % 8, randomblob(100), "
                                 "CASE WHEN i % 100 = 0 THEN 1 ELSE 0 END FROM n",
                                 -1, &prepared, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db.get());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(prepared, &sqlite3_finalize);
    sqlite3_bind_int(insert.get(), 1, count);
    sqlite3_bind_double(insert.get(), 2, kFixtureNow - 30 * 86400.0);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db.get());
    ASSERT_EQ(sqlite3_changes(db.get()), count);
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8) "
                           "INSERT INTO raw_events_metadata (metadata_fingerprint, metadata) "
                           "SELECT 1000 + i, randomblob(200) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db.get());
    ASSERT_EQ(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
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
