// The experiments database: its tables and statements, activation, expiry,
// automatic activation, and what happens to the file when the open fails.
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "tests/Analytics/Storage/Experiments/ExperimentsFixture.h"
#include "tests/Analytics/Storage/Experiments/FaultyVfs.h"
#include "tests/Analytics/Storage/SqlTrace.h"

namespace experimentstest {
namespace {

using platform::Value;

// Each test works on a real database file at Path(). Open goes through the store under test, while
// RawExec writes to the same file with plain SQLite, so a test can plant tables and rows that the
// store would not write itself.
class ExperimentsDatabaseTest : public ExperimentsFixture {
 protected:
  std::string Path() const { return APMMeasurementPath(APMEDatabase::kDatabaseName); }
  bool Exists(const std::string& path) const { return platform::FileManager::defaultManager().fileExistsAtPath(path); }
  std::unique_ptr<APMEDatabase> Open() { return APMEDatabase::initWithPath(Path()); }
  // Call this while no store has the file open. The ASSERT inside returns only from this helper,
  // so a failed open marks the test as failed but the test body carries on.
  void RawExec(const std::string& sql) {
    // sqlite3_open creates a missing file but not a missing folder, and a test may call this
    // before any store has been opened. The substring up to the last slash is the parent folder.
    platform::FileManager::defaultManager().createDirectoryAtPath(Path().substr(0, Path().rfind('/')), true);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite leaves the message null on success, and streaming a null char pointer is not allowed,
    // hence the fallback to an empty string. Passing null to sqlite3_free is harmless.
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }
  // A count that cannot be read becomes -1, so a failed query can never pass for an empty table
  // where a test expects 0.
  int64_t Count(APMEDatabase& database, const char* table) {
    return database.sqliteStore()->rowCountForTableWithName(table, nullptr).value_or(-1);
  }
  // Sorted, so that comparisons do not depend on the order of experiments inside the snapshot.
  static std::vector<int64_t> IDs(const APMESnapshot& snapshot) {
    std::vector<int64_t> ids;
    for (const auto& experiment : snapshot.experiments()) ids.push_back(experiment.experimentID());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(ExperimentsDatabaseTest, TablesAndStatementsAreTheDocumentedOnes) {
  SqlTrace trace;
  // Must come before Open, because the CREATE statements run while the database is being opened.
  trace.followConnections();
  auto database = Open();
  ASSERT_TRUE(database);
  std::vector<std::string> creates;
  for (const auto& text : trace.texts()) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Any other
    // statement run during the open is ignored.
    if (text.rfind("CREATE", 0) == 0) creates.push_back(text);
  }
  // Spacing counts here. The tests that plant a table by hand repeat this column text, since a
  // table whose text differs is treated as damage when the store opens.
  const std::string columns =
      " ( sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, timestamp REAL NOT NULL, "
      "manually_activated INTEGER);";
  EXPECT_EQ(creates, (std::vector<std::string>{"CREATE TABLE IF NOT EXISTS pending_snapshot_table" + columns,
                                               "CREATE TABLE IF NOT EXISTS activated_snapshot_table" + columns,
                                               "CREATE TABLE IF NOT EXISTS launched_snapshot_table" + columns}));

  // Drops the statements of the open, so the second list holds only what the calls below run.
  trace.clear();
  APMError error;
  // Experiment 0 goes to the launched table and experiment 5 to the activated one, so a single
  // snapshot makes activation write to both.
  auto pending = Snapshot("sdk", {Experiment(0, {IntFlag("l", 1)}), Experiment(5, {IntFlag("a", 2)})});
  // Marks the row for automatic activation. Without that the select below would pass it over and
  // the upserts into the other two tables would be missing from the trace.
  pending.setManuallyActivated(false);
  ASSERT_TRUE(database->upsertPendingExperimentSnapshots({pending}, &error));
  ASSERT_TRUE(database->activatePendingSnapshotsAutomatically(&error));
  ASSERT_TRUE(database->deleteStaleActivatedSnapshots(&error));
  ASSERT_TRUE(database->fetchAllActivatedSnapshots(&error));
  ASSERT_TRUE(database->deleteActivatedExperimentsOfSDKName("sdk", &error));
  const std::string upsert = " (manually_activated, sdk_name, snapshotProto, timestamp) VALUES (?, ?, ?, ?);";
  const std::string upsertNoFlag = " (sdk_name, snapshotProto, timestamp) VALUES (?, ?, ?);";
  std::vector<std::string> texts;
  for (const auto& text : trace.texts()) {
    // Transaction boundaries are left out, so this test fixes the statements and their order but
    // not how they are grouped.
    if (text.rfind("BEGIN", 0) != 0 && text.rfind("COMMIT", 0) != 0) texts.push_back(text);
  }
  // The first text comes from the pending upsert, the next five from automatic activation, and the
  // last three from one call each. Activation writes the launched and activated rows before it
  // deletes the pending one. Those two upserts omit manually_activated, which leaves the column
  // NULL.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "INSERT OR REPLACE INTO pending_snapshot_table" + upsert,
                       "SELECT rowid,* FROM pending_snapshot_table WHERE NOT manually_activated = ? ORDER BY rowid",
                       "INSERT OR REPLACE INTO launched_snapshot_table" + upsertNoFlag,
                       "INSERT OR REPLACE INTO activated_snapshot_table" + upsertNoFlag,
                       "DELETE FROM pending_snapshot_table WHERE sdk_name = ? AND timestamp <= ?",
                       "DELETE FROM pending_snapshot_table WHERE sdk_name=?",
                       "DELETE FROM activated_snapshot_table WHERE timestamp <= ?",
                       "SELECT rowid, * FROM activated_snapshot_table ORDER BY rowid LIMIT 100000",
                       "DELETE FROM activated_snapshot_table WHERE sdk_name=?",
                   }));
}

TEST_F(ExperimentsDatabaseTest, ActivationSplitsTheLaunchedExperimentAndAnEmptyOneReplacesTheOldRowAcrossARelaunch) {
  APMError error;
  {
    auto database = Open();
    ASSERT_TRUE(database);
    auto first = Snapshot("sdk", {Experiment(5, {IntFlag("a", 1)}), Experiment(0, {IntFlag("l", 1)})});
    // Puts experiment 5 in the activated row and experiment 0 in the launched row, both of which
    // the second activation has to replace.
    ASSERT_TRUE(database->activateSnapshot(&first, kNow - 10, &error));
    // The next fetch carries only the launched experiment.
    auto second = Snapshot("sdk", {Experiment(0, {IntFlag("l", 2)})});
    // Stored before the activation time: kNow - 5 <= kNow holds, so activating at kNow deletes
    // this pending row.
    second.setTimestamp(kNow - 5);
    ASSERT_TRUE(database->upsertPendingExperimentSnapshots({second}, &error));
    // A pending row stored after the activation time survives it.
    auto later = Snapshot("other", {Experiment(9, {})});
    // Here kNow + 100 <= kNow is false, so the delete that activation runs for "other" does not
    // match this row.
    later.setTimestamp(kNow + 100);
    ASSERT_TRUE(database->upsertPendingExperimentSnapshots({later}, &error));
    ASSERT_TRUE(database->activateSnapshot(&second, kNow, &error));
    auto stillLater = Snapshot("other", {Experiment(9, {})});
    ASSERT_TRUE(database->activateSnapshot(&stillLater, kNow, &error));
    // Two pending rows went in. The one for "sdk" is gone and the one for "other" remains.
    EXPECT_EQ(Count(*database, APMEDatabase::kPendingTable), 1);
  }
  // The first database went out of scope with the block, so everything below is read back from the
  // file.
  auto reopened = Open();
  ASSERT_TRUE(reopened);
  auto activated = reopened->fetchAllActivatedSnapshots(&error);
  ASSERT_TRUE(activated);
  ASSERT_EQ(activated->size(), 2u);
  // Picks the row by name, so the check holds whichever of the two rows comes first.
  const APMESnapshot& sdk = activated->front().SDKName() == "sdk" ? activated->front() : activated->back();
  // Experiment 5 does not come back with the relaunch.
  EXPECT_TRUE(sdk.experiments().empty());
  // The row carries the time passed to activateSnapshot, not the snapshot's own kNow - 5.
  EXPECT_EQ(sdk.timestamp(), kNow);
  EXPECT_FALSE(sdk.flagByName("a"));
  auto launched = reopened->fetchAllLaunchedSnapshots(&error);
  ASSERT_TRUE(launched);
  // One row only: "other" has no experiment 0 and so adds nothing here, and the second "sdk" row
  // replaced the first, which is why flag "l" reads 2 and not 1.
  ASSERT_EQ(launched->size(), 1u);
  EXPECT_EQ(IDs(launched->front()), (std::vector<int64_t>{0}));
  EXPECT_EQ(IntValue(APMPBFlagGetValue(launched->front().flagByName("l").get())), 2);
  auto pending = reopened->fetchAllPendingSnapshots(&error);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().SDKName(), "other");

  EXPECT_FALSE(reopened->activateSnapshot(nullptr, kNow, &error));
  EXPECT_EQ(error.localizedDescription(), "Received nil pending snapshot");
  EXPECT_FALSE(reopened->deleteActivatedExperimentsOfSDKName("", &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty SDK Name");
}

TEST_F(ExperimentsDatabaseTest, AutomaticActivationTakesOnlyRowsMarkedForIt) {
  APMError error;
  auto manual = Snapshot("manual", {Experiment(1, {IntFlag("m", 1)})});
  manual.setManuallyActivated(true);
  auto automatic = Snapshot("auto", {Experiment(2, {IntFlag("a", 1)})});
  automatic.setTimestamp(kNow - 30);
  // The second pass opens the same file again without adding rows and expects the same result, so
  // activation must be harmless to repeat.
  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    auto database = Open();
    ASSERT_TRUE(database);
    if (launch == 0) {
      ASSERT_TRUE(database->upsertPendingExperimentSnapshots({manual, automatic}, &error));
      // A row without a mark is left for its SDK too.
      ASSERT_TRUE(database->upsertSnapshot(*Snapshot("unmarked", {}).proto(), APMEDatabase::kPendingTable, kNow,
                                           std::nullopt, &error));
    }
    // In SQL, NOT manually_activated = ? yields NULL when the column is NULL, and WHERE drops such
    // a row. That is why "unmarked" stays pending along with "manual".
    ASSERT_TRUE(database->activatePendingSnapshotsAutomatically(&error));
    auto pending = database->fetchAllPendingSnapshots(&error);
    ASSERT_TRUE(pending);
    std::vector<std::string> names;
    for (const auto& snapshot : *pending) names.push_back(snapshot.SDKName());
    EXPECT_EQ(names, (std::vector<std::string>{"manual", "unmarked"}));
    EXPECT_TRUE(pending->front().manuallyActivated());
    auto activated = database->fetchAllActivatedSnapshots(&error);
    ASSERT_EQ(activated->size(), 1u);
    EXPECT_EQ(activated->front().SDKName(), "auto");
    // Automatic activation keeps the snapshot's own time, unlike activateSnapshot, which stamps
    // the time it is given. Expiry therefore counts from kNow - 30.
    EXPECT_EQ(activated->front().timestamp(), kNow - 30);
  }
}

TEST_F(ExperimentsDatabaseTest, StaleActivatedRowsGoAtExactlyThreeDays) {
  auto database = Open();
  ASSERT_TRUE(database);
  APMError error;
  // Three days are 3 * 86400 = 259200 seconds, and the delete uses timestamp <= cutoff. "old" lies
  // exactly on the cutoff and goes, "young" is one second newer and stays, and "future" lies
  // 500000 seconds ahead and stays. The one-second edge holds only while the store's clock reads
  // kNow.
  for (auto [name, age] : {std::pair<const char*, double>{"old", 259200}, {"young", 259199}, {"future", -500000}}) {
    ASSERT_TRUE(database->upsertSnapshot(*Snapshot(name, {}).proto(), APMEDatabase::kActivatedTable, kNow - age,
                                         std::nullopt, &error));
  }
  // Time 0 is far past the cutoff, so this row and the pending one below survive only because
  // expiry touches the activated table alone.
  ASSERT_TRUE(database->upsertSnapshot(*Snapshot("launched", {}).proto(), APMEDatabase::kLaunchedTable, 0,
                                       std::nullopt, &error));
  ASSERT_TRUE(database->upsertSnapshot(*Snapshot("pending", {}).proto(), APMEDatabase::kPendingTable, 0, false,
                                       &error));
  ASSERT_TRUE(database->deleteStaleActivatedSnapshots(&error));
  auto activated = database->fetchAllActivatedSnapshots(&error);
  std::vector<std::string> names;
  for (const auto& snapshot : *activated) names.push_back(snapshot.SDKName());
  EXPECT_EQ(names, (std::vector<std::string>{"young", "future"}));
  EXPECT_EQ(Count(*database, APMEDatabase::kLaunchedTable), 1);
  EXPECT_EQ(Count(*database, APMEDatabase::kPendingTable), 1);
}

TEST_F(ExperimentsDatabaseTest, AnUnreadableRowFailsTheWholeRead) {
  auto database = Open();
  ASSERT_TRUE(database);
  APMError error;
  ASSERT_TRUE(database->upsertSnapshot(*Snapshot("good", {}).proto(), APMEDatabase::kActivatedTable, kNow,
                                       std::nullopt, &error));
  // Written through the record interface, since the snapshot calls take a parsed message and could
  // not store bytes that fail to parse.
  ASSERT_TRUE(database->sqliteStore()->upsertRecord(
      {{"sdk_name", Value("bad")}, {"snapshotProto", Value::bytes("\xff\xff\xff")}, {"timestamp", Value(kNow)}},
      APMEDatabase::kActivatedTable, &error));
  // The good row is not returned either: callers get no partial list.
  EXPECT_FALSE(database->fetchAllActivatedSnapshots(&error));
  EXPECT_EQ(error.code(), 2);
  // The same row among the pending ones stops automatic activation.
  ASSERT_TRUE(database->sqliteStore()->upsertRecord({{"sdk_name", Value("bad")},
                                                     {"snapshotProto", Value::bytes("\xff\xff\xff")},
                                                     {"timestamp", Value(kNow)},
                                                     {"manually_activated", Value(0)}},
                                                    APMEDatabase::kPendingTable, &error));
  // The mark of 0 brings the bad row into the automatic select. With a manual mark it would be
  // skipped and the call would not meet it.
  EXPECT_FALSE(database->activatePendingSnapshotsAutomatically(&error));
  EXPECT_EQ(error.localizedDescription(), "Received an invalid snapshot from database");
}

TEST_F(ExperimentsDatabaseTest, OnlyTheFirstHundredThousandRowsAreRead) {
  // The recursion starts at 1 and adds a row while i < 100001, so it ends with row 100001, one
  // more than the read limit. Each timestamp equals its row number, which shows later which row
  // was left out. The table text must match the store's own, or the open would discard the file.
  RawExec(
      "CREATE TABLE pending_snapshot_table ( sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, "
      "timestamp REAL NOT NULL, manually_activated INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) "
      "INSERT INTO pending_snapshot_table SELECT 's' || i, CAST(x'0a0173' AS BLOB), i, 1 FROM n;");
  auto database = Open();
  ASSERT_TRUE(database);
  APMError error;
  auto pending = database->fetchAllPendingSnapshots(&error);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 100000u);
  // Rows come back in rowid order, so the one cut off is the last inserted, 100001.
  EXPECT_EQ(pending->back().timestamp(), 100000);
}

TEST_F(ExperimentsDatabaseTest, AFailedOpenDeletesOnlyABrokenFile) {
  // A table text the store never wrote: damage, deleted with its companions
  // as the store opens, and the open goes on with a new file.
  RawExec("CREATE TABLE activated_snapshot_table (sdk_name TEXT NOT NULL PRIMARY KEY);"
          "INSERT INTO activated_snapshot_table VALUES ('gone');");
  { std::ofstream(Path() + "-journal") << ""; }
  // Clears earlier reports, so the checks below speak only of the next open.
  Forget();
  {
    auto remade = Open();
    ASSERT_TRUE(remade);
    EXPECT_FALSE(Reported(810004));
    EXPECT_FALSE(Exists(Path() + "-journal"));
    // The planted row would have made this 1, so 0 shows that the table was made anew. A failed
    // count gives an empty optional, which does not equal 0.
    EXPECT_EQ(remade->sqliteStore()->rowCountForTableWithName(APMEDatabase::kActivatedTable, nullptr), 0);
  }

  // An I/O error while ensuring a missing table: the file and its
  // snapshots stay for the next launch; this launch's open fails.
  platform::FileManager::defaultManager().removeItemAtPath(Path());
  // Only the pending table exists, with the expected text, so the open finds no damage but still
  // has to create the other two. That is the step the armed fault hits.
  RawExec(
      "CREATE TABLE pending_snapshot_table ( sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, "
      "timestamp REAL NOT NULL, manually_activated INTEGER);"
      "INSERT INTO pending_snapshot_table VALUES ('kept', x'0a046b657074', 5, 1);");
  Forget();
  {
    // Lives only in this block, so the later open of the same file runs without the fault.
    FaultyVfs vfs;
    vfs.arm(true);
    EXPECT_FALSE(Open());
  }
  EXPECT_TRUE(Reported(810004));
  EXPECT_TRUE(Reported(810002));
  EXPECT_FALSE(Reported(810003));
  EXPECT_TRUE(Exists(Path()));
  auto next = Open();
  ASSERT_TRUE(next);
  APMError error;
  auto pending = next->fetchAllPendingSnapshots(&error);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().SDKName(), "kept");

  EXPECT_FALSE(APMEDatabase::initWithPath(std::nullopt));
  EXPECT_TRUE(Reported(810000));
}

// Marks the file immutable (or clears the mark); false where the file system
// or the process's privileges do not allow it.
bool SetImmutable(const std::string& path, bool immutable) {
  // Read-only is enough for these ioctls, and it is needed for clearing the mark: an immutable
  // file cannot be opened for writing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first because the set call replaces the whole set. Writing only the
  // immutable bit would drop the file's other flags.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A broken file whose companion cannot be removed: the line says why, in the
// file system's words.
TEST_F(ExperimentsDatabaseTest, AFailedDeletionIsReportedWithTheFileSystemsError) {
  // A table lacking the expected columns counts as damage, so the open will try to delete the file
  // and its companions.
  RawExec("CREATE TABLE pending_snapshot_table (sdk_name TEXT NOT NULL PRIMARY KEY);");
  const std::string stuck = Path() + "-journal";
  { std::ofstream(stuck) << ""; }
  // Linux refuses to unlink an immutable file even for root, which removing write permission would
  // not achieve. The skip leaves the test at once, and there is no mark to clear because none was
  // set.
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "cannot mark a file immutable here (needs CAP_LINUX_IMMUTABLE)";
  platform::LogCapture capture;
  Forget();
  EXPECT_FALSE(Open());
  // Clears the mark so that the file can be removed after the test. The check above is an EXPECT,
  // not an ASSERT, so this line runs even when that check fails.
  SetImmutable(stuck, false);
  EXPECT_TRUE(Reported(810001));
  // Wait before reading the capture, as the log lines may still be pending when Open returns.
  APMMeasurementMonitor().waitForPendingWork();
  EXPECT_TRUE(capture.contains("Failed to delete database. Error"));
  EXPECT_TRUE(capture.contains("Operation not permitted"));
  EXPECT_FALSE(capture.contains("Failed to delete database file\""));
}

TEST_F(ExperimentsDatabaseTest, ResetAndCloseAndDeleteEmptyTheFile) {
  auto database = Open();
  ASSERT_TRUE(database);
  APMError error;
  ASSERT_TRUE(database->upsertPendingExperimentSnapshots({Snapshot("sdk", {})}, &error));
  database->reset();
  // reset leaves the object usable with a store in place, and Count asks for that store afresh
  // instead of keeping a pointer from before the reset.
  ASSERT_TRUE(database->sqliteStore());
  EXPECT_EQ(Count(*database, APMEDatabase::kPendingTable), 0);
  database->closeAndDelete();
  EXPECT_FALSE(Exists(Path()));
  // A transaction whose block refuses is rolled back and reported.
  auto again = Open();
  Forget();
  // The upsert inside succeeds, so the count of 0 afterwards comes from the rollback and not from
  // a write that failed.
  EXPECT_FALSE(again->performTransaction([&] {
    EXPECT_TRUE(again->upsertPendingExperimentSnapshots({Snapshot("gone", {})}, &error));
    return false;
  }));
  EXPECT_EQ(Count(*again, APMEDatabase::kPendingTable), 0);
  EXPECT_TRUE(Reported(810007));
}

}  // namespace
}  // namespace experimentstest
