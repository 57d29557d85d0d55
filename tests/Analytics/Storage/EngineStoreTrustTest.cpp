// The engine's databases are outside input: an object the engine never
// makes, a value longer than it writes or a thing in a companion's place is
// damage, set aside at the open with its line, and the engine goes on with
// a fresh database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMTableTexts.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "Analytics/Storage/Experiments/APMESnapshotFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceResultsStore.h"
#include "tests/support/CountedSqlFunction.h"
#include "tests/Analytics/Storage/EarlierEngineSchemas.h"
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
  // Runs sql's statements one by one, each its own transaction as
  // sqlite3_exec runs them; a statement with a parameter gets `text` as ?1
  // (a value of tens of megabytes is made once here, not by SQL's printf).
  // The file is only written for the engine to open next: no sync is
  // waited for.
  static void exec(const std::string& path, const std::string& sql, const std::string* text = nullptr) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closed(db, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const char* next = sql.c_str(); *next != '\0';) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, next, -1, &st, &next), SQLITE_OK) << sqlite3_errmsg(db);
      if (st == nullptr) continue;  // only blanks or a comment
      std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(st, &sqlite3_finalize);
      if (sqlite3_bind_parameter_count(st) > 0) {
        ASSERT_NE(text, nullptr) << sqlite3_sql(st);
        ASSERT_EQ(sqlite3_bind_text(st, 1, text->data(), static_cast<int>(text->size()), SQLITE_STATIC), SQLITE_OK);
      }
      int rc = SQLITE_ROW;
      while (rc == SQLITE_ROW) rc = sqlite3_step(st);
      ASSERT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    }
  }
  void reopen() {
    APMError error;
    database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(database_) << error.localizedDescription();
  }
  // Queued bundles as an earlier build stored them, each its blob.
  void insertQueued(const std::vector<platform::Bytes>& queued) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    for (const platform::Bytes& bytes : queued) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO queue (data, bundle_end_timestamp) VALUES (?, 1)", -1, &st, nullptr),
                SQLITE_OK);
      sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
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
  auto store = APMSqliteStore::initWithDatabasePath(big, &error, {&kSmall, {}, {}});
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

// The objects each build made in its store, in the order it made them;
// rows as that build wrote them.
std::vector<std::pair<std::string, std::string>> SchemaOf(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> objects;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name, ifnull(sql, '') FROM sqlite_schema ORDER BY name", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) {
    objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return objects;
}

// A store made by each earlier build (its own statements, from the history
// of the schema), and one a start left before its first table was made
// anew, opens with its rows: the queued bundle is read back for upload, and
// the store ends as this build makes one, a trigger an earlier build made
// (one of three builds made "audience_previous_results_follow", which no
// build makes now) dropped.
TEST_F(EngineStoreTrustTest, AStoreEveryEarlierBuildWroteOpensWithItsRows) {
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetString(bundle.get(), 14, "app");
  APMPBSetInt64(bundle.get(), 5, 1700000000123);
  ASSERT_TRUE(database_->insertBundle(bundle.get(), false, nullptr));
  auto rows = database_->sqliteStore().recordsForQuery("SELECT data FROM queue", {}, nullptr);
  ASSERT_TRUE(rows && rows->size() == 1);
  const platform::Bytes queued = *rows->front().at("data").getBytes();
  close();
  const auto today = SchemaOf(path());

  std::vector<std::pair<std::string, std::string>> builds;
  for (const auto& build : earlier_engine_schemas::kBuilds) builds.emplace_back(build.what, build.sql);
  // The first build's raw_events before it was made anew with its REAL timestamp.
  std::string unconverted = builds.front().second;
  const std::string real = "timestamp REAL NOT NULL, metadata_fingerprint";
  unconverted.replace(unconverted.find(real), std::string("timestamp REAL NOT NULL").size(), "timestamp INTEGER NOT NULL");
  builds.emplace_back("the first, its raw events not yet converted", unconverted);
  for (const auto& [what, sql] : builds) {
    SCOPED_TRACE(what);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path() + suffix);
    exec(path(), sql + "INSERT INTO app_metadata (rowid, last_bundle_index, last_bundle_end_timestamp) VALUES (1, 4, 0);"
                 "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('kept', 1, 'v');"
                 "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) VALUES ('e', 1, 1, x'00');");
    insertQueued({queued});
    capture_.clear();
    reopen();
    EXPECT_FALSE(Logged("Deleting unusable database file")) << testing::PrintToString(capture_.lines());
    for (const char* table : {"user_attributes", "raw_events", "queue"}) {
      EXPECT_EQ(Count(table), 1) << table;
    }
    auto bundles = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
    ASSERT_TRUE(bundles);
    ASSERT_EQ(bundles->size(), 1u);
    EXPECT_EQ(APMPBGetString(bundles->front().bundle.get(), 14), "app");
    close();
    EXPECT_EQ(SchemaOf(path()), today);
  }
}

// Earlier builds stored an audience filter's event or property name and a
// conditional property's trigger event as they came, longer than this build
// writes them. A store of each earlier build holding one opens with its
// queue, its raw event, its user properties and every other filter and
// property: only what holds the value goes (the filter's audience, in both
// tables; the conditional property), with one line, once.
TEST_F(EngineStoreTrustTest, AValueAnEarlierBuildWrotePastItsColumnsLimitCostsOnlyItsRow) {
  std::vector<platform::Bytes> queued;
  for (const char* app : {"app1", "app2"}) {
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    APMPBSetString(bundle.get(), 14, app);
    APMPBSetInt64(bundle.get(), 5, 1700000000123);
    ASSERT_TRUE(database_->insertBundle(bundle.get(), false, nullptr));
  }
  auto rows = database_->sqliteStore().recordsForQuery("SELECT data FROM queue ORDER BY rowid", {}, nullptr);
  ASSERT_TRUE(rows && rows->size() == 2);
  for (const auto& row : *rows) queued.push_back(*row.at("data").getBytes());
  close();

  // Audiences 1 and 2 with an event and a property filter each; two
  // conditional properties waiting for their events.
  const std::string kept =
      "INSERT INTO app_metadata (rowid, last_bundle_index, last_bundle_end_timestamp) VALUES (1, 4, 0);"
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('p1', 1, 'v'), ('p2', 1, 'v'), ('p3', 1, 'v'),"
      " ('p4', 1, 'v'), ('p5', 1, 2), ('p6', 1, 2.5);"
      "INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) VALUES ('e', 1, 1, x'00');"
      "INSERT INTO event_filters (audience_id, filter_id, event_name, data) VALUES (1, 0, 'e1', x'01'), (2, 0, 'e2', "
      "x'01');"
      "INSERT INTO property_filters (audience_id, filter_id, property_name, data) VALUES (1, 1, 'p1', x'01'), (2, 1, "
      "'p2', x'01');"
      "INSERT INTO conditional_properties (name, origin, value, creation_timestamp, active, trigger_timeout, "
      "triggered_timestamp, time_to_live, trigger_event_name) VALUES ('c1', 'app', 'v', 1, 0, 1, 0, 1, 'go'), ('c2', "
      "'app', 'v', 1, 0, 1, 0, 1, 'go2');";
  const struct {
    const char* what;
    const char* sql;
    const char* column;
    std::int64_t eventFilters, propertyFilters, conditionalProperties;
  } cases[] = {
      {"an event filter's event name of 1,100 bytes",
       "UPDATE event_filters SET event_name = printf('%.*c', 1100, 'e') WHERE audience_id = 2",
       "event_filters.event_name: 2 rows", 1, 1, 2},
      {"a property filter's property name of 1,030 bytes",
       "UPDATE property_filters SET property_name = printf('%.*c', 1030, 'p') WHERE audience_id = 2",
       "property_filters.property_name: 2 rows", 1, 1, 2},
      {"a trigger event's name of 1,100 bytes",
       "UPDATE conditional_properties SET trigger_event_name = printf('%.*c', 1100, 't') WHERE name = 'c2'",
       "conditional_properties.trigger_event_name: 1 row", 2, 2, 1},
  };
  // Each build's store is written once; every case starts from a copy of
  // its file, as the statements of both, run in turn, would leave it.
  const std::string written = path() + ".written";
  for (const auto& build : earlier_engine_schemas::kBuilds) {
    fs::remove(written);
    exec(written, build.sql + kept);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(build.what) + ": " + c.what);
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path() + suffix);
      fs::copy_file(written, path());
      exec(path(), c.sql);
      insertQueued(queued);
      capture_.clear();
      reopen();
      EXPECT_FALSE(Logged("Deleting unusable database file")) << testing::PrintToString(capture_.lines());
      EXPECT_EQ(capture_.count("Dropped rows an earlier build wrote"), 1u) << testing::PrintToString(capture_.lines());
      EXPECT_TRUE(capture_.contains(c.column)) << testing::PrintToString(capture_.lines());
      EXPECT_EQ(Count("user_attributes"), 6);
      EXPECT_EQ(Count("raw_events"), 1);
      EXPECT_EQ(Count("event_filters"), c.eventFilters);
      EXPECT_EQ(Count("property_filters"), c.propertyFilters);
      EXPECT_EQ(Count("conditional_properties"), c.conditionalProperties);
      auto bundles = database_->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
      ASSERT_TRUE(bundles);
      EXPECT_EQ(bundles->size(), 2u);
      if (bundles->size() == 2) {
        EXPECT_EQ(APMPBGetString(bundles->front().bundle.get(), 14), "app1");
        EXPECT_EQ(APMPBGetString(bundles->back().bundle.get(), 14), "app2");
      }
      close();
      capture_.clear();
      reopen();
      EXPECT_FALSE(Logged("Dropped rows")) << testing::PrintToString(capture_.lines());
      EXPECT_EQ(Count("queue"), 2);
      EXPECT_EQ(Count("user_attributes"), 6);
      close();
    }
  }
  fs::remove(written);
  // One as long as a reply could make it is read once, at the open.
  const std::string sixtyMiB(60 << 20, 't');
  exec(path(), "INSERT INTO conditional_properties (name, origin, value, creation_timestamp, active, trigger_timeout, "
               "triggered_timestamp, time_to_live, trigger_event_name) VALUES ('c3', 'app', 'v', 1, 0, 1, 0, 1, ?1)",
       &sixtyMiB);
  capture_.clear();
  reopen();
  EXPECT_FALSE(Logged("Deleting unusable database file"));
  EXPECT_TRUE(capture_.contains("conditional_properties.trigger_event_name: 1 row"));
  EXPECT_EQ(Count("conditional_properties"), 1);
  EXPECT_EQ(Count("queue"), 2);
}

// A trigger of the engine's name whose text no build made is damage, as
// any other object is; the earlier bodies of the engine's triggers are not.
TEST_F(EngineStoreTrustTest, ATriggerOfTheEnginesNameWithATextNoBuildMadeIsDamage) {
  for (const auto& [name, body] : APMAudienceResultsStore::retiredTriggers()) {
    EXPECT_TRUE(APMAudienceResultsStore::isTriggerText(name, std::string("CREATE TRIGGER ") + name + " " + body));
  }
  ASSERT_TRUE(database_->sqliteStore().executeSQL(
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('kept', 1, 'v')", nullptr));
  close();
  exec(path(),
       "DROP TRIGGER audience_summary_follows_insert; CREATE TRIGGER audience_summary_follows_insert AFTER INSERT ON "
       "audience_filter_values BEGIN SELECT 1; END;");
  capture_.clear();
  reopen();
  EXPECT_TRUE(Logged("its schema holds a trigger \"audience_summary_follows_insert\" the program does not make"))
      << testing::PrintToString(capture_.lines());
  EXPECT_EQ(Count("user_attributes"), 0);
}

// A table of the engine's name whose text it never wrote is damage: a key
// it does not make (under which events of one name would fold into one
// row), a column more, and a table of more columns than one statement may
// name, each found once.
TEST_F(EngineStoreTrustTest, ATableTheEngineNeverWroteIsDamage) {
  const std::string columns =
      "name TEXT NOT NULL, timestamp REAL NOT NULL, metadata_fingerprint INTEGER NOT NULL, data BLOB NOT NULL, "
      "is_realtime INTEGER";
  std::string wide = columns;
  for (int c = 0; c < 1100; ++c) wide += ", c" + std::to_string(c) + " INTEGER";
  const struct {
    const char* what;
    std::string columns;
  } cases[] = {
      {"a key over a name", columns + ", PRIMARY KEY (name)"},
      {"a column more", columns + ", extra INTEGER"},
      {"1,100 columns more", wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close();
    exec(path(), "DROP TABLE raw_events; CREATE TABLE raw_events ( " + c.columns +
                     "); INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) VALUES ('_vs', 1, 1, x'00');");
    capture_.clear();
    reopen();
    EXPECT_TRUE(Logged("its schema holds a table \"raw_events\" the program does not make"))
        << testing::PrintToString(capture_.lines());
    EXPECT_EQ(Count("raw_events"), 0);
    close();
    capture_.clear();
    reopen();
    EXPECT_FALSE(Logged("Deleting unusable database file"));
  }
}

// A value past the longest any build of the engine wrote to its column is
// damage, found once at the open, though far within the one ceiling (the
// queue's bundle): a user property's value, a number's column, an origin, a
// purchase's fingerprint, a remembered pattern.
TEST_F(EngineStoreTrustTest, AValuePastItsColumnsLimitIsDamage) {
  // ?1: sixty mebibytes of x.
  const std::string sixtyMiB(60 << 20, 'x');
  const struct {
    const char* what;
    std::string sql;
    const char* column;
  } cases[] = {
      {"a user property's value", "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('long', 1, ?1)",
       "\"user_attributes\" holds a value in \"value\""},
      {"a user property's value as a blob",
       "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('long', 1, zeroblob(1025))",
       "\"user_attributes\" holds a value in \"value\""},
      {"a number's column", "UPDATE app_metadata SET day = zeroblob(33)", "\"app_metadata\" holds a value in \"day\""},
      {"a user property's origin",
       "INSERT INTO user_attributes (name, set_timestamp, value, origin) VALUES ('p', 1, 'v', ?1)",
       "\"user_attributes\" holds a value in \"origin\""},
      {"a conditional property's origin",
       "INSERT INTO conditional_properties (name, origin, value, creation_timestamp, active, trigger_timeout, "
       "triggered_timestamp, time_to_live) VALUES ('c', printf('%.*c', 1025, 'x'), 'v', 1, 0, 1, 0, 1)",
       "\"conditional_properties\" holds a value in \"origin\""},
      {"a purchase's fingerprint", "INSERT INTO purchase_transactions VALUES (printf('%.*c', 65, 'x'))",
       "\"purchase_transactions\" holds a value in \"fingerprint\""},
      {"a subscription's ID", "INSERT INTO subscriptions VALUES (printf('%.*c', 33, '1'))",
       "\"subscriptions\" holds a value in \"subscription_id\""},
      {"a remembered pattern",
       "INSERT INTO audience_regex_limits VALUES (replace(printf('%.*c', 4096, 'x'), 'x', char(19968)) || 'x', 0)",
       "\"audience_regex_limits\" holds a value in \"pattern\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close();
    exec(path(), c.sql, &sixtyMiB);
    capture_.clear();
    reopen();
    EXPECT_TRUE(Logged(c.column)) << testing::PrintToString(capture_.lines());
    EXPECT_EQ(capture_.count("Deleting unusable database file"), 1u);
    EXPECT_EQ(Count("user_attributes"), 0);
    close();
    capture_.clear();
    reopen();
    EXPECT_FALSE(Logged("Deleting unusable database file"));
  }
  // The longest the engine writes there stays: 256 code points of four
  // bytes; a purchase's MD5; a pattern of 4,096 units of three bytes.
  for (const char* sql :
       {"INSERT INTO user_attributes (name, set_timestamp, value, origin) VALUES ('_id', 1, replace(printf('%.*c', "
        "256, 'x'), 'x', char(119040)), replace(printf('%.*c', 36, 'x'), 'x', char(119040)))",
        "INSERT INTO purchase_transactions VALUES ('0123456789abcdef0123456789abcdef')",
        "INSERT INTO subscriptions VALUES ('-9223372036854775808')",
        "INSERT INTO audience_regex_limits VALUES (replace(printf('%.*c', 4096, 'x'), 'x', char(19968)), 1)"}) {
    ASSERT_TRUE(database_->sqliteStore().executeSQL(sql, nullptr)) << sql;
  }
  close();
  capture_.clear();
  reopen();
  EXPECT_EQ(Count("user_attributes"), 1);
  EXPECT_EQ(Count("audience_regex_limits"), 1);
  EXPECT_FALSE(Logged("Deleting unusable database file"));
  // The engine writes none past its column's limit.
  APMError error;
  EXPECT_FALSE(database_->insertRegexPatternOverLimit(std::string(APMDatabase::kMaxPatternBytes + 1, 'x'), false, &error));
  EXPECT_EQ(error.localizedDescription(), "Pattern is longer than the database keeps");
  EXPECT_FALSE(database_->insertIfNotDuplicatePurchaseFingerprint(std::string(APMDatabase::kFingerprintBytes + 1, 'f'),
                                                                  &error));
  EXPECT_EQ(Count("audience_regex_limits"), 1);
  EXPECT_EQ(Count("purchase_transactions"), 1);
}

// The experiments database holds each column to what it writes there, and
// earlier builds kept a snapshot as its reply gave it: one whose SDK name
// or bytes pass their limit goes with its row at the open, one line, once;
// every other snapshot stays. None is written past them.
TEST_F(EngineStoreTrustTest, TheExperimentsDatabaseDropsASnapshotPastItsColumnsLimit) {
  const std::string experiments = APMMeasurementPath(APMEDatabase::kDatabaseName);
  // ?1: sixty mebibytes of x.
  const std::string sixtyMiB(60 << 20, 'x');
  const std::string now = std::to_string(static_cast<std::int64_t>(kFixtureNow));
  const struct {
    const char* what;
    const char* table;
    std::string name, snapshot;  // SQL
  } cases[] = {
      {"an SDK name of 1,100 bytes", APMEDatabase::kPendingTable, "printf('%.*c', 1100, 'x')", "x'01'"},
      {"an SDK name of 60 MiB", APMEDatabase::kLaunchedTable, "?1", "x'01'"},
      {"a snapshot past the inflated reply", APMEDatabase::kActivatedTable, "'long'",
       "zeroblob(" + std::to_string(APMEDatabase::kSnapshotBytes + 1) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(experiments + suffix);
    ASSERT_TRUE(APMEDatabase::initWithPath(experiments));
    std::string sql;
    for (const char* table : {APMEDatabase::kPendingTable, APMEDatabase::kActivatedTable, APMEDatabase::kLaunchedTable}) {
      sql += std::string("INSERT INTO ") + table + " (sdk_name, snapshotProto, timestamp) VALUES ('sdk', x'01', " + now +
             ");";
    }
    exec(experiments, sql + "INSERT INTO " + c.table + " (sdk_name, snapshotProto, timestamp) VALUES (" + c.name + ", " +
                          c.snapshot + ", " + now + ")",
         &sixtyMiB);
    capture_.clear();
    auto database = APMEDatabase::initWithPath(experiments);
    ASSERT_TRUE(database);
    EXPECT_FALSE(Logged("Deleting unusable database file")) << testing::PrintToString(capture_.lines());
    EXPECT_EQ(capture_.count(std::string(c.table) + "."), 1u) << testing::PrintToString(capture_.lines());
    for (const char* table : {APMEDatabase::kPendingTable, APMEDatabase::kActivatedTable, APMEDatabase::kLaunchedTable}) {
      EXPECT_EQ(database->sqliteStore()->rowCountForTableWithName(table, nullptr), std::optional<int64_t>(1)) << table;
    }
    database.reset();
    capture_.clear();
    database = APMEDatabase::initWithPath(experiments);
    ASSERT_TRUE(database);
    EXPECT_FALSE(Logged("Dropped rows")) << testing::PrintToString(capture_.lines());
  }
  auto database = APMEDatabase::initWithPath(experiments);
  ASSERT_TRUE(database);
  APMPBSnapshot snapshot;
  APMPBSetString(&snapshot, kSnapshotSDKName, std::string(APMEDatabase::kSDKNameBytes + 1, 'x'));
  APMError error;
  EXPECT_FALSE(database->upsertSnapshot(snapshot, APMEDatabase::kPendingTable, 1, std::nullopt, &error));
  EXPECT_EQ(error.localizedDescription(), "Received a snapshot whose SDK name is longer than the database keeps");
}

// A value longer than any the engine writes makes the database damaged at
// the open, once; one within the bound is read, and a line about it shows
// its first bytes and its length, not the whole.
TEST_F(EngineStoreTrustTest, ValuesPastTheBoundAreDamageAndLinesShowAHead) {
  ASSERT_TRUE(database_->sqliteStore().executeSQL(
      "INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('long', 1, zeroblob(1024))", nullptr));
  close();
  capture_.clear();
  reopen();
  auto attributes = database_->userAttributesIncludingInternal(true, nullptr);
  APMMeasurementMonitor().waitForPendingWork();
  bool headShown = false;
  for (const std::string& line : capture_.lines()) {
    EXPECT_LT(line.size(), 4096u);
    headShown = headShown || line.find("(1024 bytes)") != std::string::npos;
  }
  EXPECT_TRUE(headShown) << testing::PrintToString(capture_.lines());

  close();
  exec(path(), "UPDATE user_attributes SET value = zeroblob(" +
                   std::to_string(APMSqliteStore::kBounds.valueBytes + 1) + ") WHERE name = 'long'");
  capture_.clear();
  reopen();
  EXPECT_TRUE(Logged("longer than the program writes")) << testing::PrintToString(capture_.lines());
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

// The texts a table may have are those ensuring it leaves: made, widened
// by each add-on column (SQLite puts one before a table's key), made anew
// for a modified column; a text that differs by a key, a column or a
// clause is none of them.
TEST(EngineTableText, ATablesTextsAreThoseEnsuringItLeaves) {
  platform::TemporaryDataRoot root;
  const APMSqliteStore::ColumnInfo keyed{{"a", "INTEGER NOT NULL"}, {"b", "TEXT NOT NULL"}, {"PRIMARY KEY", "(a, b)"}};
  const APMSqliteStore::ColumnInfo plain{{"a", "TEXT NOT NULL PRIMARY KEY"}, {"b", "INTEGER NOT NULL"}};
  const APMSqliteStore::ColumnInfo addOns{{"c", "BLOB"}, {"d", "REAL"}};
  const std::map<std::string, std::string> modified{{"b", "REAL NOT NULL"}};
  const struct {
    const char* what;
    const APMSqliteStore::ColumnInfo& elementary;
    std::map<std::string, std::string> modify;
  } cases[] = {{"a key over two columns", keyed, {}}, {"a key column", plain, {}}, {"a modified column", plain, modified}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto texts = APMSqliteStore::tableTextsMadeFor("t", c.elementary, addOns, c.modify);
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    // A store that stopped after each add-on, then was ensured whole.
    for (std::size_t kept = 0; kept <= addOns.size(); ++kept) {
      APMError error;
      auto store = APMSqliteStore::initWithDatabasePath(
          root.path() + "/" + c.what + std::to_string(kept) + ".sqlite", &error);
      ASSERT_TRUE(store) << error.localizedDescription();
      const APMSqliteStore::ColumnInfo first(addOns.begin(), addOns.begin() + static_cast<std::ptrdiff_t>(kept));
      ASSERT_TRUE(store->ensureTableWithName("t", c.elementary, first, &error)) << error.localizedDescription();
      auto text = [&] {
        auto rows = store->recordsForQuery("SELECT sql FROM sqlite_schema WHERE name = 't'", {}, &error);
        return rows && rows->size() == 1 ? *rows->front().at("sql").getString() : std::string();
      };
      EXPECT_TRUE(has(text())) << text();
      ASSERT_TRUE(store->ensureTableWithName("t", c.elementary, addOns, c.modify, &error)) << error.localizedDescription();
      EXPECT_TRUE(has(text())) << text();
      // The text a whole ensure leaves is one known without SQLite.
      const auto now = APMSqliteStore::tableTextsEnsuredNow("t", c.elementary, addOns, c.modify);
      EXPECT_NE(std::find(now.begin(), now.end(), text()), now.end()) << text();
    }
    for (const std::string& text : APMSqliteStore::tableTextsEnsuredNow("t", c.elementary, addOns, c.modify)) {
      EXPECT_TRUE(has(text)) << text;
    }
  }
  const auto texts = APMSqliteStore::tableTextsMadeFor("t", keyed, addOns, {});
  for (const char* other : {"CREATE TABLE t ( a INTEGER NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a))",
                            "CREATE TABLE t ( a INTEGER NOT NULL, b TEXT NOT NULL)",
                            "CREATE TABLE t ( a INTEGER NOT NULL, b TEXT NOT NULL, d REAL, PRIMARY KEY (a, b))",
                            "CREATE TABLE t ( a INTEGER NOT NULL CHECK (a), b TEXT NOT NULL, PRIMARY KEY (a, b))",
                            "CREATE TABLE t (a INTEGER NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b))"}) {
    EXPECT_EQ(std::find(texts.begin(), texts.end(), other), texts.end()) << other;
  }
  EXPECT_EQ(texts.size(), 3u);
}

// Each table's texts in a store: SQLite's own, read back.
std::vector<std::pair<std::string, std::string>> StoredTableTexts(sqlite3* db) {
  std::vector<std::pair<std::string, std::string>> texts;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT tbl_name, sql FROM sqlite_schema WHERE type = 'table'", -1, &st, nullptr) !=
      SQLITE_OK) {
    return texts;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  return texts;
}

struct EngineStore {
  const char* what;
  const APMTableTexts& texts;
  std::string path;
};

// A store each engine database makes holds, for each of its tables, a text
// known without SQLite; and every such text is one SQLite makes for a store
// of this build or an earlier one, so that knowing it accepts nothing the
// texts SQLite makes would refuse.
TEST_F(EngineStoreTrustTest, AStoreThisBuildMakesHoldsTheTablesTextsKnownWithoutSqlite) {
  const std::string experiments = APMMeasurementPath(APMEDatabase::kDatabaseName);
  ASSERT_TRUE(APMEDatabase::initWithPath(experiments));
  close();
  const EngineStore stores[] = {{"measurement", APMDatabase::tableTexts(), path()},
                                {"experiments", APMEDatabase::tableTexts(), experiments}};
  for (const auto& store : stores) {
    SCOPED_TRACE(store.what);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto stored = StoredTableTexts(db);
    sqlite3_close(db);
    ASSERT_EQ(stored.size(), store.texts.tables().size());
    for (const APMTableTexts::Table& table : store.texts.tables()) {
      SCOPED_TRACE(table.name);
      const auto now = APMSqliteStore::tableTextsEnsuredNow(table.name, table.elementary, table.addOns, table.modify);
      const auto every = APMSqliteStore::tableTextsMadeFor(table.name, table.elementary, table.addOns, table.modify);
      ASSERT_FALSE(now.empty());
      for (const std::string& text : now) EXPECT_NE(std::find(every.begin(), every.end(), text), every.end()) << text;
      auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& t) { return t.first == table.name; });
      ASSERT_NE(found, stored.end());
      EXPECT_NE(std::find(now.begin(), now.end(), found->second), now.end()) << found->second;
    }
  }
}

// Whether a text is a table's own answers as the texts SQLite makes for
// every build do, for this build's texts, every earlier build's, each
// table's under another table's name and texts a byte off from them.
TEST(EngineTableText, OwnTextsAreExactlyThoseSqliteMakes) {
  std::vector<std::string> corpus;
  // Every table text of each earlier build's store, as SQLite keeps it.
  for (const auto& build : earlier_engine_schemas::kBuilds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, build.sql, nullptr, nullptr, nullptr), SQLITE_OK) << build.what;
    for (auto& [table, text] : StoredTableTexts(db)) corpus.push_back(std::move(text));
    sqlite3_close(db);
  }
  for (const APMTableTexts* texts : {&APMDatabase::tableTexts(), &APMEDatabase::tableTexts()}) {
    for (const APMTableTexts::Table& table : texts->tables()) {
      for (auto made : {APMSqliteStore::tableTextsMadeFor, APMSqliteStore::tableTextsEnsuredNow}) {
        for (std::string& text : made(table.name, table.elementary, table.addOns, table.modify)) {
          corpus.push_back(std::move(text));
        }
      }
    }
  }
  const std::size_t whole = corpus.size();
  for (std::size_t i = 0; i < whole; ++i) {
    const std::string text = corpus[i];
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t open = text.find(" ( ");
    const std::size_t lastComma = text.rfind(", ");
    for (std::string other : {text + ";", text + " ", " " + text, lower, text.substr(0, text.size() - 1),
                              std::string(text).insert(std::string("CREATE TABLE ").size(), "IF NOT EXISTS "),
                              open == std::string::npos ? text : std::string(text).replace(open, 3, "("),
                              lastComma == std::string::npos ? text : text.substr(0, lastComma) + ")"}) {
      corpus.push_back(std::move(other));
    }
  }
  for (const APMTableTexts* owner : {&APMDatabase::tableTexts(), &APMEDatabase::tableTexts()}) {
    // Made anew, so that no text SQLite makes is known before the first asked.
    const APMTableTexts texts(owner->tables());
    std::vector<std::string> names{"not_a_table"};
    for (const APMTableTexts::Table& table : texts.tables()) names.push_back(table.name);
    for (const std::string& name : names) {
      std::vector<std::string> every;
      for (const APMTableTexts::Table& table : texts.tables()) {
        if (table.name == name) every = APMSqliteStore::tableTextsMadeFor(name, table.elementary, table.addOns, table.modify);
      }
      for (const std::string& text : corpus) {
        EXPECT_EQ(texts.isOwnText(name, text), std::find(every.begin(), every.end(), text) != every.end())
            << name << ": " << text;
      }
    }
  }
}

}  // namespace
