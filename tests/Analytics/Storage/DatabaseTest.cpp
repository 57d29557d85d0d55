/*
 * Tests opening, migrating, resetting and replacing the measurement database, its generic record
 * calls and the file helpers around it. Many tests first put a file in place, through plain SQLite
 * or by editing bytes, then open it with APMDatabase and check the schema, the surviving rows and
 * the log. Others hook new connections to record their SQL or to have SQLite refuse chosen
 * actions. Log checks come after waiting for the monitor's pending work, and a database is closed
 * or dropped before its file is edited by hand.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Storage/SqlTrace.h"
#include "tests/support/FileModes.h"

namespace {

using platform::Value;

bool Exists(const std::string& path) { return platform::FileManager::defaultManager().fileExistsAtPath(path); }

// Builds a file through SQLite directly, so its schema can be one APMDatabase would not write. The
// path needs a slash, because the part before the last one is created as the folder; sqlite3_open
// makes a missing file but no missing folder. A failed assertion leaves only this helper, not the
// calling test.
void RawExec(const std::string& path, const std::string& sql) {
  platform::FileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_close(db);
}

class DatabaseTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so pending monitor work finishes while the temporary
  // root still exists.
  void TearDown() override { APMMeasurementMonitor().waitForPendingWork(); }
  std::string Path() const { return APMMeasurementPath(APMDatabase::kDatabaseName); }
  platform::TemporaryDataRoot root_;
};

TEST_F(DatabaseTest, FreshFileMatchesTheDefinitions) {
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  ASSERT_TRUE(database) << error.localizedDescription();
  EXPECT_TRUE(Exists(Path()));
  auto& store = database->sqliteStore();
  for (const auto& table : APMDatabase::tableDefinitions()) {
    SCOPED_TRACE(table.name);
    std::vector<std::string> expected;
    for (const auto& [name, type] : table.elementary) {
      // The definitions carry the key clause in the same list as the columns, but SQLite does not
      // report it as one.
      if (name != "PRIMARY KEY") expected.push_back(name);
    }
    // Added columns follow the elementary ones, and the comparison below is sensitive to that
    // order.
    for (const auto& [name, type] : table.addOns) expected.push_back(name);
    EXPECT_EQ(store.columnsForTableWithName(table.name, nullptr), expected);
  }
  EXPECT_EQ(store.columnInfoForTableWithName("raw_events", nullptr)->at("timestamp"), "REAL");
  // The star does not include the implicit rowid, so it is asked for by name. The single metadata
  // row is expected at rowid 1.
  auto meta = store.recordsForQuery("SELECT rowid, * FROM app_metadata", {}, nullptr);
  ASSERT_EQ(meta->size(), 1u);
  EXPECT_EQ((*meta)[0].at("rowid"), Value(1));
  EXPECT_EQ((*meta)[0].at("last_bundle_index"), Value(0));
  // Opening again keeps the one row.
  database.reset();
  database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  EXPECT_EQ(database->sqliteStore().rowCountForTableWithName("app_metadata", nullptr), 1);
}

TEST_F(DatabaseTest, OlderFileIsMigrated) {
  // Deleting 'a' leaves a gap: 'b' keeps rowid 2 and 'c' gets 3. A rebuild that copied rows
  // without their rowids would number them 1 and 2, and the checks below would catch it.
  RawExec(Path(),
          "CREATE TABLE app_metadata ( last_bundle_index INTEGER NOT NULL, last_bundle_end_timestamp REAL NOT NULL);"
          "INSERT INTO app_metadata (rowid, last_bundle_index, last_bundle_end_timestamp) VALUES (1, 7, 2.5);"
          "CREATE TABLE raw_events ( name TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata_fingerprint INTEGER "
          "NOT NULL, data BLOB NOT NULL);"
          "INSERT INTO raw_events VALUES ('a', 100, 1, x'01');"
          "INSERT INTO raw_events VALUES ('b', 200, 1, x'02');"
          "DELETE FROM raw_events WHERE name='a';"
          "INSERT INTO raw_events VALUES ('c', 300, 2, x'03');");
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  ASSERT_TRUE(database) << error.localizedDescription();
  auto& store = database->sqliteStore();
  EXPECT_EQ(store.columnInfoForTableWithName("raw_events", nullptr)->at("timestamp"), "REAL");
  auto rows = store.recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid", {}, nullptr);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].at("rowid"), Value(2));
  EXPECT_EQ((*rows)[0].at("name"), Value("b"));
  EXPECT_EQ((*rows)[1].at("rowid"), Value(3));
  // The old table had no such column, so rows carried over hold null in it rather than a default.
  EXPECT_TRUE((*rows)[1].at("is_realtime").isNull());
  auto meta = store.recordsForQuery("SELECT * FROM app_metadata", {}, nullptr);
  ASSERT_EQ(meta->size(), 1u);
  EXPECT_EQ((*meta)[0].at("last_bundle_index"), Value(7));
  EXPECT_TRUE((*meta)[0].at("daily_events_count").isNull());
  // The two columns of the old file plus nine added ones.
  EXPECT_EQ(store.columnsForTableWithName("app_metadata", nullptr)->size(), 11u);
}

// The opening's statements from the first one on, without the table checks
// that the schema tests above already cover.
std::vector<std::string> OpeningTail(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const auto& text : texts) {
    // Searching backwards from position 0 can match only at the start, which makes these prefix
    // tests. A rename has the table name before the words looked for, so that one is searched for
    // anywhere in the text.
    if (text.rfind("PRAGMA journal", 0) == 0 || text.rfind("PRAGMA synchronous", 0) == 0 ||
        text.rfind("CREATE INDEX", 0) == 0 || text.rfind("DROP TABLE", 0) == 0 ||
        text.find(" RENAME TO ") != std::string::npos) {
      kept.push_back(text);
    }
  }
  return kept;
}

// Listed in the order in which opening issues them, since the traces are compared as whole lists.
// The two with a WHERE clause are partial indexes that hold only rows with is_realtime = 1.
const std::vector<std::string> kIndexTexts{
    "CREATE INDEX IF NOT EXISTS raw_events_timestamp ON raw_events (timestamp)",
    "CREATE INDEX IF NOT EXISTS raw_events_fingerprint ON raw_events (metadata_fingerprint)",
    "CREATE INDEX IF NOT EXISTS queue_end_timestamp ON queue (bundle_end_timestamp)",
    "CREATE INDEX IF NOT EXISTS raw_events_realtime ON raw_events (is_realtime) WHERE is_realtime = 1",
    "CREATE INDEX IF NOT EXISTS queue_realtime ON queue (is_realtime) WHERE is_realtime = 1",
};

TEST_F(DatabaseTest, OpeningEnablesWriteAheadLoggingAndIndexesAlsoAfterARebuildAndReset) {
  // An old file whose raw_events is rebuilt for its timestamp type.
  RawExec(Path(),
          "CREATE TABLE raw_events ( name TEXT NOT NULL, timestamp INTEGER NOT NULL, metadata_fingerprint INTEGER "
          "NOT NULL, data BLOB NOT NULL);"
          "CREATE INDEX raw_events_timestamp ON raw_events (timestamp);");
  SqlTrace trace;
  trace.followConnections();
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  ASSERT_TRUE(database) << error.localizedDescription();
  // The old index left with the renamed copy and comes back on the new table.
  std::vector<std::string> expected{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                    "ALTER TABLE raw_events RENAME TO raw_events_old", "DROP TABLE raw_events_old"};
  // Index creation has to come after the drop. A renamed table keeps its indexes under their old
  // names, so until raw_events_old is gone, IF NOT EXISTS would find raw_events_timestamp and skip
  // making it for the new table.
  expected.insert(expected.end(), kIndexTexts.begin(), kIndexTexts.end());
  EXPECT_EQ(OpeningTail(trace.texts()), expected);
  auto& store = database->sqliteStore();
  // Write-ahead mode is a property of the file, but the synchronous level belongs to each
  // connection and has to be set at every open; 1 is NORMAL.
  EXPECT_EQ(store.executePragma("PRAGMA journal_mode", nullptr), Value("wal"));
  EXPECT_EQ(store.executePragma("PRAGMA synchronous", nullptr), Value(1));
  // An underscore is a wildcard in LIKE, so it is escaped to match literally. This leaves out the
  // automatic indexes SQLite makes for keys.
  auto indexes = store.recordsForQuery("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                                       "'sqlite!_%' ESCAPE '!' ORDER BY name", {}, nullptr);
  ASSERT_TRUE(indexes);
  std::vector<std::string> names;
  for (const auto& row : *indexes) names.push_back(*row.at("name").getString());
  EXPECT_EQ(names, (std::vector<std::string>{"queue_end_timestamp", "queue_realtime", "raw_events_fingerprint",
                                              "raw_events_realtime", "raw_events_timestamp"}));

  // Without this the statements of the first opening would still be in the list compared after the
  // reset.
  trace.clear();
  // Called through the arrow, reset recreates the database file; called with a dot on the holder,
  // as elsewhere here, it only lets go of the object.
  ASSERT_TRUE(database->reset(&error)) << error.localizedDescription();
  // A fresh raw_events is rebuilt too (its timestamp column is created as INTEGER).
  EXPECT_EQ(OpeningTail(trace.texts()), expected);
  EXPECT_EQ(database->sqliteStore().executePragma("PRAGMA journal_mode", nullptr), Value("wal"));
}

TEST_F(DatabaseTest, PragmaAndIndexFailuresAreLoggedAndTheOpenGoesOn) {
  struct Case {
    int denied;  // the authorizer action refused
    const char* logged;
  };
  const Case cases[] = {
      {SQLITE_PRAGMA, "Unable to enable write-ahead logging. Journal mode"},
      {SQLITE_CREATE_INDEX, "Failed to create index. Index, error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    platform::LogCapture capture;
    SqlTrace trace;
    // The authorizer is passed as a plain function pointer and so cannot capture. A static is
    // reachable without capturing, and it is assigned separately because its initialiser would run
    // only in the first round.
    static int denied;
    denied = c.denied;
    trace.followConnections([](sqlite3* db) {
      sqlite3_set_authorizer(
          db,
          [](void*, int action, const char* first, const char*, const char*, const char*) {
            if (action != denied) return SQLITE_OK;
            // Only the statements under test: the schema checks read pragmas
            // too, and primary keys make automatic indexes.
            std::string_view name(first ? first : "");
            if (action == SQLITE_PRAGMA && name != "journal_mode") return SQLITE_OK;
            if (action == SQLITE_CREATE_INDEX && name.rfind("sqlite_", 0) == 0) return SQLITE_OK;
            // SQLite then refuses to prepare the statement and reports an error, which the opening
            // must log and survive.
            return SQLITE_DENY;
          },
          nullptr);
    });
    APMError error;
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription();
    EXPECT_EQ(database->sqliteStore().rowCountForTableWithName("app_metadata", nullptr), 1);
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_TRUE(capture.contains(c.logged));
    // The handle goes before the file does. The next round thus starts on a new file, where the
    // indexes have yet to be created and creation can be refused.
    database.reset();
    platform::FileManager::defaultManager().removeItemAtPath(Path());
  }
}

// Used as the failure message, so that a missing line is shown next to what was logged instead.
std::string Lines(const platform::LogCapture& capture) {
  std::string all;
  for (const std::string& line : capture.lines()) all += line + "\n";
  return all;
}

// The line that tells an engine starting over from a new installation.
std::string DeletionLine(const std::string& path, const std::string& why) {
  // The log checks look for this exact text, so a change to the wording in the database code has
  // to be made here too.
  return "Deleting unusable database file. Path, reason: " + path + ", " + why;
}

TEST_F(DatabaseTest, GarbageFileIsReplacedOnTheFirstOpen) {
  // The stream below does not create folders, so without this no garbage would be written and the
  // open would simply make a new file.
  platform::FileManager::defaultManager().createDirectoryAtPath(Path().substr(0, Path().rfind('/')), true);
  { std::ofstream(Path()) << std::string(10000, 'x'); }
  platform::LogCapture capture;
  APMError error;
  EXPECT_TRUE(APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error));
  APMMeasurementMonitor().waitForPendingWork();
  // Code 26 is SQLite's "not a database" result. It arises in validation, because SQLite does not
  // look at the header until the file is first used.
  EXPECT_TRUE(capture.contains(DeletionLine(Path(), "Database operation \"validate database\" failed with sqlite "
                                                     "code 26 and error message \"file is not a database\"")))
      << Lines(capture);
}

// A file whose header claims a schema format SQLite cannot read fails even
// the integrity check with a plain error: it is no database all the same.
TEST_F(DatabaseTest, AnUnreadableSchemaFormatIsReplacedOnTheFirstOpen) {
  {
    // The inner scope drops the database before its bytes are read, so the edit is made on a file
    // no connection holds.
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
    ASSERT_TRUE(database);
  }
  std::string bytes;
  {
    std::ifstream in(Path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 48u);
  // The length is given because the text starts with a zero byte, and building the string without
  // it would yield nothing. The header stores the number with its high byte first, so this reads
  // as 99, while SQLite knows formats up to 4.
  bytes.replace(44, 4, std::string("\0\0\0\x63", 4));  // the schema format number
  { std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes; }
  (void)platform::FileManager::defaultManager().removeItemAtPath(Path() + "-wal");
  (void)platform::FileManager::defaultManager().removeItemAtPath(Path() + "-shm");
  // The companions were removed just above, so no logged copy of the first page can take
  // precedence over the edited header.
  platform::LogCapture capture;
  APMError error;
  EXPECT_TRUE(APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error))
      << error.localizedDescription();
  APMMeasurementMonitor().waitForPendingWork();
  // Only the path is checked here; the reason text is left open, unlike in the garbage test.
  EXPECT_TRUE(capture.contains("Deleting unusable database file. Path, reason: " + Path())) << Lines(capture);
}

// SQLite reads a header's text encoding of 0x63000000 as UTF-8 at the open
// and, once the file has held a table, refuses it as another encoding when
// a column is added. A store without the program's tables then fails at
// every open: it is replaced, the reason named. One of this build, which
// needs no new column, is kept with its rows.
TEST_F(DatabaseTest, AStoreWhoseTextEncodingSQLiteRefusesOnlyAtAChangeIsReplacedOnlyWhenChanged) {
  // Call this only with the database closed: it rewrites the whole file behind SQLite's back. The
  // size check returns from the lambda alone.
  auto withEncodingRefused = [this] {
    std::string bytes;
    {
      std::ifstream in(Path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 60u);
    bytes.replace(56, 4, std::string("\x63\0\0\0", 4));  // the text encoding
    { std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes; }
  };
  {
    SCOPED_TRACE("a store without tables");
    // Creating and dropping a table leaves a file with a written header and no tables. An
    // untouched new file would have no header to edit.
    RawExec(Path(), "CREATE TABLE gone (a); DROP TABLE gone");
    withEncodingRefused();
    platform::LogCapture capture;
    APMError error;
    // Unlike garbage, which is replaced within the same open, this damage makes the first open
    // fail with an error and delete the file. Only the next open gets a new store, and the logged
    // reason is the same text the caller received.
    EXPECT_FALSE(APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error));
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_TRUE(capture.contains(DeletionLine(Path(), error.localizedDescription()))) << Lines(capture);
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription();
    // The write shows that the replacement is usable, beyond merely opening.
    EXPECT_TRUE(database->sqliteStore().upsertRecord({{"fingerprint", Value("fresh")}}, "purchase_transactions", nullptr));
    database->close();
  }
  {
    SCOPED_TRACE("a store of this build");
    // Starts from no file, so that the schema written next needs no added column and the refused
    // change never comes up.
    ASSERT_TRUE(platform::FileManager::defaultManager().removeItemAtPath(Path()).ok());
    {
      auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
      ASSERT_TRUE(database);
      ASSERT_TRUE(database->sqliteStore().upsertRecord({{"fingerprint", Value("kept")}}, "purchase_transactions", nullptr));
      // Closing brings the row from the write-ahead log into the main file, which the edit then
      // rewrites. The row is the witness that the store was kept.
      database->close();
    }
    withEncodingRefused();
    platform::LogCapture capture;
    APMError error;
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription();
    auto rows = database->sqliteStore().recordsForQuery("SELECT fingerprint FROM purchase_transactions", {}, nullptr);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().at("fingerprint"), Value("kept"));
    // An absent line proves something only once the pending work is done; checked earlier, it
    // might just not have been logged yet.
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_FALSE(capture.contains("Deleting unusable database file")) << Lines(capture);
  }
}

// One made anew for an unusable one is the owner's alone, as a first one
// is, with its WAL files, whatever the umask.
TEST_F(DatabaseTest, ADatabaseMadeAnewIsTheOwnersAlone) {
  // With this mask a file made with the common mode 0666 ends up 0644, readable by others. Private
  // modes must therefore come from the code and not from a strict mask in the environment.
  testsupport::ScopedUmask usual(022);
  ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(Path(), std::string(10000, 'x')).ok());
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
  ASSERT_TRUE(database) << error.localizedDescription();
  APMMeasurementMonitor().waitForPendingWork();
  // The database is still open at this point, so its write-ahead log exists and is covered by the
  // permission check that follows.
  EXPECT_TRUE(Exists(Path() + "-wal"));
  EXPECT_EQ(testsupport::NotPrivate(root_.path()), std::vector<std::string>{});
}

// A file that cannot be opened but is not corrupt (here a folder in its
// place) is kept as it is, and one line names it and why.
TEST_F(DatabaseTest, AnUnopenableFileIsKeptAndNamed) {
  auto& files = platform::FileManager::defaultManager();
  // The nested folder is a marker: if the open removed or replaced what lies at the path, it would
  // be gone.
  ASSERT_TRUE(files.createDirectoryAtPath(Path() + "/inside", true).ok());
  platform::LogCapture capture;
  APMError error;
  EXPECT_FALSE(APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error));
  APMMeasurementMonitor().waitForPendingWork();
  EXPECT_TRUE(capture.contains("Cannot open database file; keeping it as it is. Path, reason: " + Path() + ", " +
                               error.localizedDescription()))
      << Lines(capture);
  EXPECT_FALSE(capture.contains("Deleting unusable database file")) << Lines(capture);
  EXPECT_TRUE(files.fileExistsAtPath(Path() + "/inside"));
  ASSERT_TRUE(files.removeItemAtPath(Path()).ok());
}

// A table text the engine never wrote (a required column short, or one it
// never had) is damage found as the store opens: the file goes with its
// companions, and the same open goes on with a new one.
TEST_F(DatabaseTest, BrokenSchemaIsDeletedWithItsCompanionsAndTheOpenGoesOnAnew) {
  // The first text lacks bundle_end_timestamp, the second has every required column and one
  // unknown one. Both must give the same reason in the log.
  const char* cases[] = {
      "CREATE TABLE queue ( data BLOB NOT NULL);",
      "CREATE TABLE queue ( data BLOB NOT NULL, bundle_end_timestamp REAL NOT NULL, owner TEXT NOT NULL);",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    // The two companions written next are empty; they are there so that the open meets a full set
    // of files to clear away.
    RawExec(Path(), sql);
    { std::ofstream(Path() + "-wal") << ""; }
    { std::ofstream(Path() + "-shm") << ""; }
    platform::LogCapture capture;
    APMError error;
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription();
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_TRUE(capture.contains(DeletionLine(Path(), "its schema holds a table \"queue\" the program does not make")))
        << Lines(capture);
    // The count can be read only if the new file has its own queue table, and zero shows that it
    // starts empty.
    EXPECT_EQ(database->sqliteStore().rowCountForTableWithName("queue", nullptr), 0);
    database.reset();
    platform::FileManager::defaultManager().removeItemAtPath(Path());
  }
}

TEST_F(DatabaseTest, ResetGivesAFreshFile) {
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
  ASSERT_TRUE(database);
  // A row to lose: the reset must bring the count back to zero, while the single metadata row is
  // created again.
  ASSERT_TRUE(database->sqliteStore().upsertRecord({{"fingerprint", Value("f")}}, "purchase_transactions", nullptr));
  APMError error;
  ASSERT_TRUE(database->reset(&error)) << error.localizedDescription();
  EXPECT_EQ(database->sqliteStore().rowCountForTableWithName("purchase_transactions", nullptr), 0);
  EXPECT_EQ(database->sqliteStore().rowCountForTableWithName("app_metadata", nullptr), 1);
}

// A reset whose re-creation SQLite refuses: the database stays, closed, and
// every operation answers its failure with an error instead of ending the
// process.
TEST_F(DatabaseTest, AFailedResetLeavesAClosedDatabaseThatAnswersEveryCallWithAnError) {
  // Opened before the hook is set, so that the refusal meets only the connection the reset makes.
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
  ASSERT_TRUE(database);
  SqlTrace trace;
  trace.followConnections([](sqlite3* db) {
    sqlite3_set_authorizer(
        db,
        [](void*, int action, const char*, const char*, const char*, const char*) {
          // Only table creation is refused. The connection itself opens, and the reset fails while
          // it rebuilds the schema.
          return action == SQLITE_CREATE_TABLE ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  });
  APMError error;
  EXPECT_FALSE(database->reset(&error));
  EXPECT_EQ(error.code(), 3);

  // A usable failure needs both a code and a text. The error is set back to a blank one between
  // calls, so that an earlier failure cannot pass for the next.
  auto failed = [](const APMError& e) { return e.code() != 0 && !e.localizedDescription().empty(); };
  APMError e;
  EXPECT_FALSE(database->dailyCounts(&e));
  EXPECT_TRUE(failed(e));
  e = APMError();
  EXPECT_FALSE(database->queryAppMetadata(&e));
  EXPECT_TRUE(failed(e));
  e = APMError();
  EXPECT_FALSE(database->userAttributesIncludingInternal(true, &e));
  EXPECT_TRUE(failed(e));
  e = APMError();
  EXPECT_FALSE(database->queryBundlesWithCountLimit(10, 1000, &e));
  EXPECT_TRUE(failed(e));
  e = APMError();
  EXPECT_FALSE(database->maybeDeleteStaleData(&e));
  e = APMError();
  auto event = APMEvent::initWithOrigin("app", true, "shop", 1700000000.0, 0, APMEvent::Parameters{});
  ASSERT_TRUE(event);
  EXPECT_FALSE(database->insertRawEvent(&*event, 1, false, &e));
  EXPECT_TRUE(failed(e));
  bool ran = false;
  // The assignment doubles as the block's success value, so a false result cannot come from the
  // block. The flag staying false shows that neither block was entered.
  EXPECT_FALSE(database->performTransaction([&] { return ran = true; }));
  EXPECT_FALSE(database->performBatchedTransaction([&] { return ran = true; }));
  EXPECT_FALSE(ran);
  // No transaction was begun, so there is nothing to commit, and that counts as success.
  EXPECT_TRUE(database->commitHeldTransaction());

  // Once SQLite allows it again, the next reset makes a usable file.
  APMSqliteStore::setConnectionObserverForTesting({});
  ASSERT_TRUE(database->reset(&error)) << error.localizedDescription();
  EXPECT_TRUE(database->dailyCounts(nullptr));
}

TEST_F(DatabaseTest, GenericRecordOperations) {
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, nullptr);
  ASSERT_TRUE(database);
  APMError error;
  const std::string table = "subscriptions";
  // The limit is 2 throughout. "a" and "b" fill the table, "b" again passes because it updates its
  // own row, and "c" is refused as a third.
  ASSERT_TRUE(database->upsertDataType(APMSqliteStore::Record{{"subscription_id", Value("a")}}, table,
                                       "subscription_id", Value("a"), 2, &error));
  ASSERT_TRUE(database->upsertDataType(APMSqliteStore::Record{{"subscription_id", Value("b")}}, table,
                                       "subscription_id", Value("b"), 2, &error));
  EXPECT_TRUE(database->upsertDataType(APMSqliteStore::Record{{"subscription_id", Value("b")}}, table,
                                       "subscription_id", Value("b"), 2, &error));
  EXPECT_FALSE(database->upsertDataType(APMSqliteStore::Record{{"subscription_id", Value("c")}}, table,
                                        "subscription_id", Value("c"), 2, &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to insert data type. Table is full");
  // The lookup is for "y", which does not exist. An update does not fall back to inserting, so "z"
  // never reaches the table, as the full listing below confirms.
  EXPECT_FALSE(database->updateDataType(APMSqliteStore::Record{{"subscription_id", Value("z")}}, table,
                                        "subscription_id", Value("y"), &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to update record. Item doesn't exist");

  APMDatabase::CreateBlock<std::string> block = [](const APMSqliteStore::Record& row, APMError*) {
    return std::optional<std::string>(*row.at("subscription_id").getString());
  };
  auto none = database->dataTypesFromTableWithName<std::string>(table, "subscription_id", Value("q"), &error, block);
  // No match is a successful answer with an empty list; a missing result is reserved for failure.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto all = database->allDataTypesFromTableWithName<std::string>(table, -1, &error, block);
  EXPECT_EQ(*all, (std::vector<std::string>{"a", "b"}));
  // An empty optional from the block means the row could not be turned into a value. One such row
  // fails the whole call instead of being left out.
  APMDatabase::CreateBlock<std::string> refuse = [](const APMSqliteStore::Record&, APMError*) {
    return std::optional<std::string>();
  };
  EXPECT_FALSE(database->dataTypesFromTableWithName<std::string>(table, "subscription_id", Value("a"), &error, refuse));
  EXPECT_EQ(error.localizedDescription(), "Failed to initialize data types from dictionaries");
}

TEST_F(DatabaseTest, MoveFileRules) {
  std::string dir = root_.path() + "/m";
  // A missing source counts as done, and nothing appears at the destination. An empty source path,
  // by contrast, is a failure.
  EXPECT_TRUE(APMMoveFile(dir + "/missing", dir + "/dest", false));
  EXPECT_FALSE(Exists(dir + "/dest"));
  EXPECT_FALSE(APMMoveFile("", dir + "/dest", false));
  platform::FileManager::defaultManager().createDirectoryAtPath(dir, true);
  { std::ofstream(dir + "/a") << "new"; }
  { std::ofstream(dir + "/b") << "old"; }
  EXPECT_TRUE(APMMoveFile(dir + "/a", dir + "/b", false));  // the destination wins
  EXPECT_FALSE(Exists(dir + "/a"));
  { std::ofstream(dir + "/a") << "new"; }
  // The folder "sub" does not exist yet, so the move has to create it for the file to arrive.
  EXPECT_TRUE(APMMoveFile(dir + "/a", dir + "/sub/b", true));
  EXPECT_TRUE(Exists(dir + "/sub/b"));
  EXPECT_EQ(APMMeasurementPlistPath("x.plist"), APMMeasurementPath("x.plist"));
  // The extension is added only where it is missing, so both spellings lead to the same path.
  EXPECT_EQ(APMMeasurementPlistPath("x"), APMMeasurementPath("x.plist"));
  // An empty name gives an empty path and not the folder itself, so a missing name cannot be
  // mistaken for the whole directory.
  EXPECT_EQ(APMMeasurementPath(""), "");
}

}  // namespace
