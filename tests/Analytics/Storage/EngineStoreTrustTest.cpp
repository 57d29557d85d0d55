// The engine's databases are outside input: an object the engine never
// makes, a value longer than it writes or a thing in a companion's place is
// damage, set aside at the open with its line, and the engine goes on with
// a fresh database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "tests/support/CountedSqlFunction.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

class EngineStoreTrustTest : public MeasurementDatabaseFixture {
 protected:
  std::string path() { return APMMeasurementPath(APMDatabase::kDatabaseName); }
  void close() {
    database_->close();
    database_.reset();
  }
  static void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  void reopen() {
    APMError error;
    database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(database_) << error.localizedDescription();
  }
};

// Work a crafted trigger would make every write of a table do: far past
// any statement of the engine, yet ending, so that a build without the
// bound fails here rather than hangs.
const std::string kLongWork =
    "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000000) "
    "SELECT i FROM n)";

// A trigger the engine never made, on any table its start or its work
// writes: the database is damaged, deleted at the open with one line, and
// the engine's writes run at once on the fresh one.
TEST_F(EngineStoreTrustTest, ATriggerTheEngineNeverMadeIsDamage) {
  struct Case {
    const char* table;
    const char* write;
  } cases[] = {
      {"raw_events", "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) VALUES ('e', 1, 1, x'00')"},
      {"queue", "INSERT INTO queue (data, bundle_end_timestamp) VALUES (x'00', 1)"},
      {"app_metadata", "UPDATE app_metadata SET day = 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    close();
    exec(path(), std::string("CREATE TRIGGER spin BEFORE INSERT ON ") + c.table + " BEGIN " + kLongWork +
                     "; END; CREATE TRIGGER spin_update BEFORE UPDATE ON " + c.table + " BEGIN " + kLongWork +
                     "; END;");
    capture_.clear();
    const auto started = std::chrono::steady_clock::now();
    reopen();
    EXPECT_TRUE(database_->sqliteStore().executeSQL(c.write, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(Logged("its schema holds a trigger \"spin")) << testing::PrintToString(capture_.lines());
    auto triggers = database_->sqliteStore().numberForQuery(
        "SELECT count(*) FROM sqlite_master WHERE name LIKE 'spin%'", {}, nullptr, APMSqliteStore::QueryText::kFixed);
    ASSERT_TRUE(triggers);
    EXPECT_EQ(triggers->numberAsInt64(), 0);
  }
}

// The experiments database keeps its own schema the same way.
TEST_F(EngineStoreTrustTest, TheExperimentsDatabaseIsCheckedAsWell) {
  const std::string experiments = APMMeasurementPath(APMEDatabase::kDatabaseName);
  auto database = APMEDatabase::initWithPath(experiments);
  ASSERT_TRUE(database);
  database.reset();
  exec(experiments, std::string("CREATE TRIGGER spin BEFORE INSERT ON ") + APMEDatabase::kPendingTable + " BEGIN " +
                        kLongWork + "; END;");
  const auto started = std::chrono::steady_clock::now();
  database = APMEDatabase::initWithPath(experiments);
  ASSERT_TRUE(database);
  EXPECT_TRUE(database->sqliteStore()->upsertRecord({{"sdk_name", Value("sdk")},
                                                     {"snapshotProto", Value(platform::Bytes{1})},
                                                     {"timestamp", Value(1.0)}},
                                                    APMEDatabase::kPendingTable, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(Logged("its schema holds a trigger \"spin\" the program does not make"));
}

// A file whose integrity check at the open needs more work than the bound
// holds more than the store's owner makes: damaged, deleted with its line
// and made anew, rather than kept and refused at every start.
TEST_F(EngineStoreTrustTest, AnIntegrityCheckPastTheBoundIsDamage) {
  static constexpr platform::SqliteOpener::Bounds kSmall{100'000, 1 << 20, false};
  const std::string big = root_.path() + "/big.sqlite";
  exec(big,
       "CREATE TABLE t (a INTEGER, b TEXT); CREATE INDEX t_a ON t (a); CREATE INDEX t_b ON t (b);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
       "INSERT INTO t SELECT i, hex(i) FROM n");
  APMError error;
  auto store = APMSqliteStore::initWithDatabasePath(big, &error, {&kSmall, {}});
  ASSERT_TRUE(store) << error.localizedDescription();
  EXPECT_EQ(store->tableExists("t", &error), std::optional<bool>(false));
  EXPECT_TRUE(Logged("Deleting unusable database file")) << testing::PrintToString(capture_.lines());
  store.reset();
  // The same file under the engine's own bound is a store like any other.
  exec(big,
       "CREATE TABLE t (a INTEGER, b TEXT); CREATE INDEX t_a ON t (a); CREATE INDEX t_b ON t (b);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
       "INSERT INTO t SELECT i, hex(i) FROM n");
  store = APMSqliteStore::initWithDatabasePath(big, &error);
  ASSERT_TRUE(store) << error.localizedDescription();
  EXPECT_EQ(store->rowCountForTableWithName("t", &error), std::optional<int64_t>(20000));
}

// The engine's own objects, and a trigger of its own kept from an earlier
// build with another body, are no damage: the rows stay.
TEST_F(EngineStoreTrustTest, TheEnginesOwnSchemaIsNoDamage) {
  ASSERT_TRUE(database_->sqliteStore().executeSQL(
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('kept', 1, 'v')", nullptr));
  close();
  exec(path(),
       "DROP TRIGGER audience_summary_follows_insert; CREATE TRIGGER audience_summary_follows_insert AFTER INSERT ON "
       "audience_filter_values BEGIN SELECT 1; END;");
  capture_.clear();
  reopen();
  EXPECT_EQ(Count("user_attributes"), 1);
  EXPECT_FALSE(Logged("Deleting unusable database file"));
}

// A value longer than any the engine writes makes the database damaged at
// the open, once; one within the bound is read, and a line about it shows
// its first bytes and its length, not the whole.
TEST_F(EngineStoreTrustTest, ValuesPastTheBoundAreDamageAndLinesShowAHead) {
  ASSERT_TRUE(database_->sqliteStore().executeSQL(
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('long', 1, zeroblob(1048576))", nullptr));
  close();
  capture_.clear();
  reopen();
  auto attributes = database_->userAttributesIncludingInternal(true, nullptr);
  APMMeasurementMonitor().waitForPendingWork();
  bool headShown = false;
  for (const std::string& line : capture_.lines()) {
    EXPECT_LT(line.size(), 4096u);
    headShown = headShown || line.find("(1048576 bytes)") != std::string::npos;
  }
  EXPECT_TRUE(headShown) << testing::PrintToString(capture_.lines());

  close();
  exec(path(), "UPDATE user_attributes SET value = zeroblob(" +
                   std::to_string(APMSqliteStore::kBounds.valueBytes + 1) + ") WHERE name = 'long'");
  capture_.clear();
  reopen();
  EXPECT_TRUE(Logged("holds a value longer than the program writes")) << testing::PrintToString(capture_.lines());
  EXPECT_EQ(Count("user_attributes"), 0);
  close();
  capture_.clear();
  reopen();
  EXPECT_FALSE(Logged("Deleting unusable database file"));
}

// A folder at a companion's place is set aside with a line naming it, and
// the database opens with its rows, where SQLite would fail every open.
TEST_F(EngineStoreTrustTest, AFolderAtACompanionsPlaceIsSetAside) {
  ASSERT_TRUE(database_->sqliteStore().executeSQL(
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('kept', 1, 'v')", nullptr));
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    close();
    fs::remove(path() + suffix);
    fs::remove_all(path() + suffix + ".corrupt");
    fs::create_directories(path() + suffix + "/inside");
    capture_.clear();
    reopen();
    EXPECT_EQ(Count("user_attributes"), 1);
    EXPECT_EQ(capture_.count(path() + suffix + " is damaged (it is a folder)"), 1u)
        << testing::PrintToString(capture_.lines());
    EXPECT_TRUE(fs::is_directory(path() + suffix + ".corrupt/inside"));
  }
}

// What a table's or an index's text evaluates for each row (a CHECK, a
// generated column, an index on an expression or with a condition) runs
// inside one function call, where the step bound does not look: such a text
// is damage, found before the structure check would evaluate it row by row.
TEST_F(EngineStoreTrustTest, WhatATableOrIndexEvaluatesPerRowIsDamageFoundBeforeItRuns) {
  testsupport::CountedSqlFunction counted;
  const std::string columns =
      "name TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata_fingerprint INTEGER NOT NULL, data BLOB NOT NULL, "
      "is_realtime INTEGER";
  const std::string rows =
      "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
      "SELECT i + 1 FROM n WHERE i < 20) SELECT 'e', i, 1, x'00' FROM n;";
  auto table = [&](const std::string& text) {
    return "DROP TABLE raw_events; CREATE TABLE raw_events ( " + text + "); " + rows;
  };
  const struct {
    const char* what;
    std::string sql;
    const char* object;
  } cases[] = {
      {"a check", table(std::string(columns).replace(0, 18, "name TEXT NOT NULL CHECK (counted(name))")),
       "a table \"raw_events\""},
      {"a generated column", table(columns + ", spent INTEGER AS (counted(name))"), "a table \"raw_events\""},
      {"a stored generated column", table(columns + ", spent INTEGER AS (counted(name)) STORED"),
       "a table \"raw_events\""},
      {"an index on an expression", rows + "CREATE INDEX raw_events_spent ON raw_events (counted(name));",
       "an index \"raw_events_spent\""},
      {"an index with a condition", rows + "CREATE INDEX raw_events_spent ON raw_events (name) WHERE counted(name);",
       "an index \"raw_events_spent\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close();
    exec(path(), c.sql);
    counted.calls() = 0;
    capture_.clear();
    reopen();
    EXPECT_EQ(counted.calls(), 0);
    EXPECT_TRUE(Logged(std::string("its schema holds ") + c.object + " the program does not make"))
        << testing::PrintToString(capture_.lines());
    EXPECT_EQ(Count("raw_events"), 0);
  }
  // The experiments database's tables are read the same way.
  const std::string experiments = APMMeasurementPath(APMEDatabase::kDatabaseName);
  ASSERT_TRUE(APMEDatabase::initWithPath(experiments));
  exec(experiments, std::string("DROP TABLE ") + APMEDatabase::kPendingTable + "; CREATE TABLE " +
                        APMEDatabase::kPendingTable +
                        " ( sdk_name TEXT NOT NULL PRIMARY KEY CHECK (counted(sdk_name)), snapshotProto BLOB NOT "
                        "NULL, timestamp REAL NOT NULL, manually_activated INTEGER); INSERT INTO " +
                        APMEDatabase::kPendingTable + " VALUES ('sdk', x'00', 1, 0);");
  counted.calls() = 0;
  capture_.clear();
  ASSERT_TRUE(APMEDatabase::initWithPath(experiments));
  EXPECT_EQ(counted.calls(), 0);
  EXPECT_TRUE(Logged("its schema holds a table \"pending_snapshot_table\" the program does not make"))
      << testing::PrintToString(capture_.lines());
}

// The table texts the engine writes (made, then widened by a column add)
// are its own; any clause evaluated per row, or bound to something else,
// is not.
TEST(EngineTableText, OnlyTheTextsTheEngineWritesArePlain) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string create = APMSqliteStore::createSQLForTable(
      "t", {{"a", "INTEGER NOT NULL PRIMARY KEY"}, {"b", "TEXT NOT NULL"}, {"c", "BLOB"}, {"d", "REAL NOT NULL"}});
  const std::string pair = APMSqliteStore::createSQLForTable(
      "u", {{"a", "INTEGER NOT NULL"}, {"b", "INTEGER NOT NULL"}, {"PRIMARY KEY", "(a, b)"}});
  ASSERT_EQ(sqlite3_exec(db, (create + pair + "ALTER TABLE t ADD COLUMN e INTEGER; ALTER TABLE u ADD COLUMN f BLOB;")
                                 .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table'", -1, &st, nullptr),
            SQLITE_OK);
  int tables = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    EXPECT_TRUE(APMSqliteStore::isPlainTableText(name, sql)) << sql;
    EXPECT_FALSE(APMSqliteStore::isPlainTableText(name + "x", sql)) << sql;
    ++tables;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(tables, 2);
  for (const char* sql : {
           "CREATE TABLE t ( a INTEGER CHECK (a > 0))",
           "CREATE TABLE t ( a INTEGER, CHECK (a))",
           "CREATE TABLE t ( a INTEGER DEFAULT 1)",
           "CREATE TABLE t ( a INTEGER, b INTEGER AS (a + 1))",
           "CREATE TABLE t ( a INTEGER, b INTEGER GENERATED ALWAYS AS (a) STORED)",
           "CREATE TABLE t ( a TEXT COLLATE NOCASE)",
           "CREATE TABLE t ( a INTEGER REFERENCES u (a))",
           "CREATE TABLE t ( a INTEGER UNIQUE)",
           "CREATE TABLE t ( a INTEGER PRIMARY KEY DESC)",
           "CREATE TABLE t ( a INTEGER PRIMARY KEY) WITHOUT ROWID",
           "CREATE TABLE t ( a INTEGER) STRICT",
           "CREATE TABLE t ( \"a\" INTEGER)",
           "CREATE TABLE t ( a VARCHAR)",
           "CREATE TABLE t ( a)",
           "CREATE TABLE t ( )",
           "CREATE TABLE t ( a INTEGER,)",
           "CREATE TABLE t ( a INTEGER NOT)",
           "CREATE TABLE t ( a INTEGER, PRIMARY KEY (a) ON CONFLICT REPLACE)",
           "CREATE TABLE t ( a INTEGER, PRIMARY KEY (a + 1))",
           "CREATE TABLE t ( a INTEGER",
           "CREATE TABLE t AS SELECT 1 AS a",
           "CREATE TEMP TABLE t ( a INTEGER)",
       }) {
    EXPECT_FALSE(APMSqliteStore::isPlainTableText("t", sql)) << sql;
  }
}

}  // namespace
