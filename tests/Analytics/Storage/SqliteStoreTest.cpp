/*
 * Exercises the record store against real SQLite files under a temporary data root, checking
 * returned values, error codes and messages, log lines and the SQL that reaches the connection.
 * One fixture opens a fresh store before each test; the other leaves opening to the test, so that
 * the file can be damaged or locked first. Where sharing matters, a second raw connection shows
 * what is committed or holds a lock against the store. Logged lines are looked up after pending
 * monitor work has finished, and a trace records statements from the moment it is attached.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMSqliteStore.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Storage/SqlTrace.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/FileText.h"
#include "tests/support/SqlitePrepare.h"

namespace {

using platform::Value;
using Store = APMSqliteStore;

// Opens a new store for each test, with a log capture and an SQL trace at hand. The trace stays
// unattached until a test calls Trace(), so setup statements such as those of CreateT() can be
// kept out of the recorded list.
class SqliteStoreTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE on the store ends the setup with a fatal failure, and GoogleTest then skips the
  // test body, so tests may use store_ without a null check.
  void SetUp() override {
    path_ = root_.path() + "/db/test.sql";
    APMError error;
    store_ = Store::initWithDatabasePath(path_, &error);
    ASSERT_TRUE(store_) << error.localizedDescription();
  }
  // Runs before the members are destroyed, so work still queued on the monitor ends while the
  // store and the log capture exist.
  void TearDown() override { APMMeasurementMonitor().waitForPendingWork(); }
  // Attaching clears the texts gathered so far, so a second call in the same test starts a new
  // recording. It needs an open store, since the trace is set on the current handle.
  void Trace() { trace_.attach(store_->sqliteHandle()); }
  // Waits for the monitor's pending work before searching; without the wait, a line still on its
  // way could be missed, and a check that a line is absent could pass too early.
  bool Logged(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    return capture_.contains(fragment);
  }
  // The table has no primary key or unique column, so an upsert into it adds a row each time, even
  // for an equal a. The row counts in these tests rely on that. ASSERT_TRUE in a helper returns
  // from the helper alone, not from the calling test.
  void CreateT() {
    APMError error;
    ASSERT_TRUE(store_->ensureTableWithName("t", {{"a", "INTEGER NOT NULL"}, {"b", "REAL"}}, {}, &error))
        << error.localizedDescription();
  }

  // Order matters here: members are destroyed in reverse, so the store goes before the log capture
  // and before the root that its path lies under.
  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
  std::string path_;
  std::unique_ptr<Store> store_;
  SqlTrace trace_;
  // Refers to the trace's own vector, so it must be declared after trace_. It stays valid across
  // Trace() calls because attaching empties that vector in place.
  const std::vector<std::string>& traced_ = trace_.texts();
};

// Pins the statements and their order, not just the results. The trace starts before the table
// exists, so the whole path of ensureTableWithName shows: look up the name, create the table, read
// its columns, add the missing one.
TEST_F(SqliteStoreTest, ExactSqlTexts) {
  Trace();
  APMError error;
  ASSERT_TRUE(store_->ensureTableWithName("t", {{"a", "INTEGER NOT NULL"}, {"b", "REAL"}}, {{"c", "TEXT"}},
                                          &error));
  ASSERT_TRUE(store_->upsertRecord({{"a", 1}, {"b", 2.5}}, "t", &error));
  ASSERT_TRUE(store_->updateRecord({{"b", 3.5}, {"c", "x"}}, "t", "a", Value(1), &error));
  ASSERT_TRUE(store_->updateAllRecordsInTableWithName("t", "c", Value("y"), &error));
  // Adds 5 to the row with a=1, which makes it 6. The count below therefore looks for 6 and finds
  // one row, and the delete for 7 matches none yet still succeeds with 0.
  ASSERT_TRUE(store_->increaseColumn("a", 5, "t", "a=?", {Value(1)}, &error));
  ASSERT_EQ(store_->rowCountForTableWithName("t", "a", Value(6), &error), 1);
  ASSERT_EQ(store_->deleteRecordsFromTableWithName("t", "a=?", {Value(7)}, &error), 0);
  ASSERT_TRUE(store_->deleteRecordFromTableWithName("t", "a", Value(6), &error));
  ASSERT_TRUE(store_->deleteAllRecordsFromTableWithName("t", &error));
  ASSERT_TRUE(store_->renameTable("t", "u", &error));
  ASSERT_TRUE(store_->dropTableWithName("u", &error));
  // Bound values show as question marks because the trace reports the text before parameters are
  // filled in. The increment is different: 5 is written into the statement itself. The second
  // table_info comes from increaseColumn, which looks up the column's type before updating.
  const std::vector<std::string> expected{
      "SELECT name FROM sqlite_master WHERE type='table' AND name=?",
      "CREATE TABLE IF NOT EXISTS t ( a INTEGER NOT NULL, b REAL);",
      "PRAGMA table_info(t)",
      "ALTER TABLE t ADD COLUMN c TEXT",
      "INSERT OR REPLACE INTO t (a, b) VALUES (?, ?);",
      "UPDATE t SET b=?,c=? WHERE a=?",
      "UPDATE t SET c=?",
      "PRAGMA table_info(t)",
      "UPDATE t SET a = a + 5 WHERE a=?",
      "SELECT count(1) FROM t WHERE a=?",
      "DELETE FROM t WHERE a=?",
      "DELETE FROM t WHERE a=?",
      "DELETE FROM t",
      "ALTER TABLE t RENAME TO u",
      "DROP TABLE u",
  };
  EXPECT_EQ(traced_, expected);
}

// Writes one row with a value of each kind and compares what comes back. An empty blob and a null
// must stay distinguishable: the blob's key is missing from the record, while the null's key is
// present with a null value.
TEST_F(SqliteStoreTest, ReadsBackEachColumnType) {
  APMError error;
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE v (i INTEGER, f REAL, s TEXT, b BLOB, e BLOB, n TEXT)", &error));
  // 1 << 40 does not fit in 32 bits; a read through a 32-bit integer would give 0. The text holds
  // a two-byte UTF-8 character, so its byte length differs from its character count.
  ASSERT_TRUE(store_->upsertRecord({{"i", int64_t{1} << 40},
                                    {"f", 0.5},
                                    {"s", "h\xC3\xA9"},
                                    {"b", Value::bytes("\x01\x02")},
                                    {"e", Value(platform::Bytes{})},
                                    {"n", Value()}},
                                   "v", &error));
  auto rows = store_->recordsForQuery("SELECT * FROM v", {}, &error);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = (*rows)[0];
  EXPECT_EQ(row.at("i"), Value(int64_t{1} << 40));
  EXPECT_EQ(row.at("f"), Value(0.5));
  EXPECT_EQ(row.at("s"), Value("h\xC3\xA9"));
  EXPECT_EQ(row.at("b"), Value::bytes("\x01\x02"));
  EXPECT_EQ(row.count("e"), 0u);  // a zero-length blob reads as no value
  EXPECT_TRUE(row.at("n").isNull());
  EXPECT_TRUE(Logged("Value is nil for column: e"));
}

// Each case passes one bad argument and expects a particular code and message. No table is created
// here, so cases that name t must be refused by the argument check before any statement touches
// the table; otherwise the message would be about a missing table.
TEST_F(SqliteStoreTest, ArgumentChecks) {
  struct Case {
    // Brings the different results to one bool: an optional counts as success when it has a value,
    // a prepared statement when it is not null.
    std::function<bool(APMError*)> call;
    int64_t code;
    const char* message;
  };
  const Case cases[] = {
      {[&](APMError* e) { return store_->ensureTableWithName("", {{"a", "INTEGER"}}, {}, e); }, 1,
       "Received empty table name for ensure table"},
      {[&](APMError* e) { return store_->ensureTableWithName("t", {}, {}, e); }, 1,
       "Received empty elementary column info for ensure table"},
      {[&](APMError* e) { return store_->upsertRecord({}, "t", e); }, 1, "Received empty record for upsert"},
      {[&](APMError* e) { return store_->upsertRecord({{"a", 1}}, "", e); }, 1,
       "Received empty table name for upsert"},
      {[&](APMError* e) { return store_->updateRecord({{"a", 1}}, "t", "a", std::nullopt, e); }, 1,
       "Nil column value for update"},
      {[&](APMError* e) { return store_->deleteRecordFromTableWithName("t", "", Value(1), e); }, 1,
       "Received empty column for delete record"},
      {[&](APMError* e) { return store_->recordsForQuery(" select 1", {}, e).has_value(); }, 1,
       "Received invalid select query"},
      {[&](APMError* e) { return store_->recordsForQuery("WITH x AS (SELECT 1) SELECT * FROM x", {}, e).has_value(); },
       1, "Received invalid select query"},
      {[&](APMError* e) { return store_->recordsForQuery("SELECT ?", {}, e).has_value(); }, 1,
       "Received empty parameters"},
      {[&](APMError* e) { return store_->prepareSQL("SELECT 1; SELECT 2", e) != nullptr; }, 1,
       "Query contained more than one SQL statement."},
      {[&](APMError* e) { return store_->performTransactionWithError(e, nullptr); }, 1,
       "Received nil transaction block"},
      {[&](APMError* e) { return store_->renameTable("t", "t", e); }, 1, "Received duplicate name for rename table"},
      {[&](APMError* e) { return store_->numberForQuery("SELECT 'a'", {}, e).has_value(); }, 1,
       "Found result that was not numeric"},
  };
  // The error object is new in each round, so a code or message left by an earlier case cannot
  // satisfy a later one.
  for (const auto& c : cases) {
    APMError error;
    EXPECT_FALSE(c.call(&error)) << c.message;
    EXPECT_EQ(error.code(), c.code) << c.message;
    EXPECT_EQ(error.localizedDescription(), c.message);
  }
  // The counterpart of the refused queries above: the leading SELECT is matched without regard to
  // case, though a space before it is not accepted. Passing no error object is allowed.
  EXPECT_TRUE(store_->recordsForQuery("Select 1", {}, nullptr));
  EXPECT_TRUE(store_->recordsForQuery("SELECT 1", {}, nullptr));
}

// The declared type decides, not the stored value. "integer" in lower case is accepted and a
// negative step works: 1 + (-3) = -2. A REAL column is refused although it holds 1.0, and an
// unknown column gets a message of its own.
TEST_F(SqliteStoreTest, IncreaseNeedsAnIntegerColumn) {
  APMError error;
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE c (k TEXT, n integer, r REAL)", &error));
  ASSERT_TRUE(store_->upsertRecord({{"k", "a"}, {"n", 1}, {"r", 1.0}}, "c", &error));
  EXPECT_TRUE(store_->increaseColumn("n", -3, "c", "k=?", {Value("a")}, &error));
  EXPECT_EQ(store_->numberForQuery("SELECT n FROM c", {}, &error), Value(-2));
  EXPECT_FALSE(store_->increaseColumn("r", 1, "c", "k=?", {Value("a")}, &error));
  EXPECT_EQ(error.localizedDescription(), "Column type is not integer.");
  EXPECT_FALSE(store_->increaseColumn("zz", 1, "c", "k=?", {Value("a")}, &error));
  EXPECT_EQ(error.localizedDescription(), "Invalid column or table name");
}

// Rows 0 to 4 are offered to a filter that accepts indexes 0 and 1, so two records come back. The
// log line is expected when rows existed but none passed, not when some did, which is why both
// outcomes are checked.
TEST_F(SqliteStoreTest, FilterStopsTheQuery) {
  CreateT();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store_->upsertRecord({{"a", i}}, "t", nullptr));
  // Drops lines captured during setup, so the checks below concern the filtered queries.
  capture_.clear();
  auto two = store_->recordsForQuery("SELECT a FROM t ORDER BY a", {}, nullptr,
                                     [](size_t index, const Store::Record&) { return index < 2; });
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_FALSE(Logged("filtered out"));
  auto none = store_->recordsForQuery("SELECT a FROM t", {}, nullptr,
                                      [](size_t, const Store::Record&) { return false; });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(Logged("[I-ACS034005] Database contains records that were all filtered out"));
}

// Separates two kinds of "no number". max() over an empty table still yields one row, holding
// NULL, and that is no error; selecting a column from the empty table yields no row, and that is
// error 3. The NULL case has to come first, while the shared error object is still unset.
TEST_F(SqliteStoreTest, NumberQueries) {
  CreateT();
  APMError error;
  auto max = store_->numberForQuery("SELECT max(a) FROM t", {}, &error);
  EXPECT_FALSE(max);
  EXPECT_EQ(error.code(), 0);  // NULL result: none, without error
  EXPECT_EQ(store_->rowCountForTableWithName("t", &error), 0);
  EXPECT_FALSE(store_->numberForQuery("SELECT a FROM t", {}, &error));
  EXPECT_EQ(error.code(), 3);  // no row at all
}

// A delete whose condition has its value written in is not kept, since each value would make a new
// text; the form with a bound value is kept. Running both twice also covers the delete that finds
// its statement already cached.
TEST_F(SqliteStoreTest, StatementCacheRules) {
  CreateT();
  APMError error;
  ASSERT_TRUE(store_->upsertRecord({{"a", 1}}, "t", &error));
  Trace();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(store_->deleteRecordsFromTableWithName("t", "a=5", {}, &error), 0);
    EXPECT_EQ(store_->deleteRecordsFromTableWithName("t", "a=?", {Value(5)}, &error), 0);
  }
  EXPECT_FALSE(store_->isStatementCached("DELETE FROM t WHERE a=5"));
  EXPECT_TRUE(store_->isStatementCached("DELETE FROM t WHERE a=?"));
  sqlite3_stmt* first = store_->statementForQuery("SELECT a FROM t", &error);
  // Gives the statement back under the same text it was requested with, which makes it available
  // to the next request for that text.
  store_->cleanUpStatement(first, "SELECT a FROM t");
  sqlite3_stmt* again = store_->statementForQuery("SELECT a FROM t", &error);
  EXPECT_EQ(first, again);  // reused, not prepared anew
  store_->cleanUpStatement(again, "SELECT a FROM t");
}

// Fills the cache with far more texts than it may hold while one statement is still checked out.
// The held one must survive although it is the oldest, and the earliest returned one must be gone.
TEST_F(SqliteStoreTest, CacheIsBoundedAndNeverEvictsAStatementInUse) {
  CreateT();
  APMError error;
  sqlite3_stmt* held = store_->statementForQuery("SELECT a FROM t WHERE a=?", {Value(0)}, &error);
  ASSERT_NE(held, nullptr);
  // The table is empty, so the first step already ends the query. The statement still counts as in
  // use, because it has not been given back.
  ASSERT_EQ(sqlite3_step(held), SQLITE_DONE);
  for (int i = 0; i < 400; ++i) {
    // Each round yields a different text with the same meaning, such as "... AND 7=7". With the
    // held statement that makes 401 texts, so the eviction checked below requires the limit to be
    // at most 400.
    std::string sql = "SELECT a FROM t WHERE a=? AND " + std::to_string(i) + "=" + std::to_string(i);
    ASSERT_TRUE(store_->recordsForQuery(sql, {Value(i)}, &error)) << error.localizedDescription();
    ASSERT_LE(store_->cachedStatementCount(), Store::kStatementCacheLimit);
  }
  EXPECT_TRUE(store_->isStatementCached("SELECT a FROM t WHERE a=?"));
  EXPECT_TRUE(store_->isStatementCached("SELECT a FROM t WHERE a=? AND 399=399"));
  EXPECT_FALSE(store_->isStatementCached("SELECT a FROM t WHERE a=? AND 0=0"));
  // Given back only now: returned before the loop, it would be an ordinary cache entry and could
  // be evicted.
  store_->cleanUpStatement(held, "SELECT a FROM t WHERE a=?");
}

// A fixed text with a literal condition is cached; a reused statement must
// still see new rows, a changed schema and a reopened connection.
TEST_F(SqliteStoreTest, FixedTextStatementsAreCachedAndStayCurrent) {
  CreateT();
  APMError error;
  const std::string count = "SELECT count(1) FROM t WHERE a = 1";
  const std::string rows = "SELECT * FROM t WHERE a = 1";
  // Returns -1 when the query fails or gives no integer, a value no count can have, so a failure
  // is not mistaken for an empty table.
  auto countNow = [&] {
    // kFixed tells the store that this text does not vary, so it is cached despite its literal
    // condition and lack of parameters.
    auto number = store_->numberForQuery(count, {}, &error, Store::QueryText::kFixed);
    return number ? number->numberAsInt64().value_or(-1) : -1;
  };
  EXPECT_EQ(countNow(), 0);
  EXPECT_TRUE(store_->isStatementCached(count));
  ASSERT_TRUE(store_->upsertRecord({{"a", 1}}, "t", &error));
  EXPECT_EQ(countNow(), 1);

  auto first = store_->recordsForQuery(rows, {}, &error, Store::QueryText::kFixed);
  ASSERT_TRUE(first && first->size() == 1u);
  EXPECT_EQ(first->front().count("c"), 0u);
  EXPECT_TRUE(store_->isStatementCached(rows));
  ASSERT_TRUE(store_->executeSQL("ALTER TABLE t ADD COLUMN c INTEGER", &error)) << error.localizedDescription();
  // The cached statement was first run when t had columns a and b. The existing row holds NULL in
  // the new column, but a null column still appears as a key, so c must now be found once. Column
  // names remembered from the first run would fail here.
  auto widened = store_->recordsForQuery(rows, {}, &error, Store::QueryText::kFixed);
  ASSERT_TRUE(widened && widened->size() == 1u);
  EXPECT_EQ(widened->front().count("c"), 1u);

  // A cached, reset statement does not hold the table.
  ASSERT_TRUE(store_->dropTableWithName("t", &error)) << error.localizedDescription();
  // The new table has the same name but is a different one; the cached count must read it and find
  // no rows.
  CreateT();
  EXPECT_EQ(countNow(), 0);

  // Prepared statements belong to their connection, so closing has to empty the cache. After
  // reopening, the same text must be prepared again and see the row added since.
  store_->closeDatabase();
  EXPECT_EQ(store_->cachedStatementCount(), 0u);
  ASSERT_TRUE(store_->openAndValidateDatabase(&error)) << error.localizedDescription();
  ASSERT_TRUE(store_->upsertRecord({{"a", 1}}, "t", &error));
  EXPECT_EQ(countNow(), 1);
}

// The add-ons are listed as z, then c, so sorting them by name would show up as a wrong order. The
// second ensure finds both columns present and must not alter the table again.
TEST_F(SqliteStoreTest, AddOnColumnsRunOnceInListOrder) {
  CreateT();
  Trace();
  APMError error;
  Store::ColumnInfo elementary{{"a", "INTEGER NOT NULL"}, {"b", "REAL"}};
  Store::ColumnInfo addOns{{"z", "TEXT"}, {"c", "INTEGER"}};
  ASSERT_TRUE(store_->ensureTableWithName("t", elementary, addOns, &error));
  std::vector<std::string> alters;
  for (const auto& sql : traced_) {
    // rfind with position 0 matches at the start of the text only, so this is a prefix test.
    if (sql.rfind("ALTER", 0) == 0) alters.push_back(sql);
  }
  EXPECT_EQ(alters, (std::vector<std::string>{"ALTER TABLE t ADD COLUMN z TEXT", "ALTER TABLE t ADD COLUMN c INTEGER"}));
  EXPECT_EQ(store_->columnsForTableWithName("t", &error), (std::vector<std::string>{"a", "b", "z", "c"}));
  // Starts the recording over, so the ALTER statements of the first ensure do not count against
  // the second.
  Trace();
  ASSERT_TRUE(store_->ensureTableWithName("t", elementary, addOns, &error));
  for (const auto& sql : traced_) EXPECT_NE(sql.rfind("ALTER", 0), 0u) << sql;
}

// An unknown column that may be null does no harm, as an insert that omits it still works. An
// unknown NOT NULL column without a default would make such an insert fail, so the table is
// rejected. A missing required column is rejected with a separate message.
TEST_F(SqliteStoreTest, ValidationToleratesNullableExtrasOnly) {
  APMError error;
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE x (a INTEGER NOT NULL, extra TEXT)", &error));
  EXPECT_EQ(store_->validateTableWithName("x", {"a"}, {}, &error), true);
  ASSERT_TRUE(store_->executeSQL("CREATE TABLE y (a INTEGER NOT NULL, extra TEXT NOT NULL)", &error));
  EXPECT_EQ(store_->validateTableWithName("y", {"a"}, {}, &error), false);
  EXPECT_EQ(error.localizedDescription(), "Table contains unknown non-optional columns");
  EXPECT_EQ(store_->validateTableWithName("x", {"a", "b"}, {}, &error), false);
  EXPECT_EQ(error.localizedDescription(), "Table is missing required columns");
  EXPECT_EQ(error.code(), 2);
}

// Changing the type of an existing column must carry over the rows together with their rowids, and
// leave no r_old table behind.
TEST_F(SqliteStoreTest, SchemaRebuildKeepsRowsAndRowids) {
  APMError error;
  ASSERT_TRUE(store_->ensureTableWithName("r", {{"name", "TEXT NOT NULL"}, {"value", "INTEGER"}}, {{"extra", "TEXT"}},
                                          &error));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store_->upsertRecord({{"name", "n" + std::to_string(i)}, {"value", i}, {"extra", "e"}}, "r", &error));
  }
  // The remaining rowids are 1, 3, 4 and 5. A copy that let SQLite number the rows afresh would
  // give 1, 2, 3 and 4, which the comparison of ids below would catch.
  ASSERT_TRUE(store_->deleteRecordFromTableWithName("r", "value", Value(1), &error));  // a rowid gap
  auto before = store_->recordsForQuery("SELECT rowid AS id, name, value, extra FROM r ORDER BY rowid", {}, &error);
  ASSERT_TRUE(before);
  // The additional argument asks for value to become REAL, although the elementary list still
  // declares it INTEGER; this is what triggers the rebuild.
  ASSERT_TRUE(store_->ensureTableWithName("r", {{"name", "TEXT NOT NULL"}, {"value", "INTEGER"}}, {{"extra", "TEXT"}},
                                          {{"value", "REAL"}}, &error))
      << error.localizedDescription();
  auto types = store_->columnInfoForTableWithName("r", &error);
  EXPECT_EQ(types->at("value"), "REAL");
  auto after = store_->recordsForQuery("SELECT rowid AS id, name, value, extra FROM r ORDER BY rowid", {}, &error);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), before->size());
  for (size_t i = 0; i < after->size(); ++i) {
    EXPECT_EQ((*after)[i].at("id"), (*before)[i].at("id"));
    EXPECT_EQ((*after)[i].at("name"), (*before)[i].at("name"));
    // Compared as doubles because the column type changed: what was the integer 3 is now stored as
    // 3.0.
    EXPECT_EQ((*after)[i].at("value").numberAsDouble(), (*before)[i].at("value").numberAsDouble());
  }
  EXPECT_EQ(store_->tableExists("r_old", &error), false);
}

// Covers the three ways a block can end: returning false rolls back and reports an error, throwing
// rolls back and lets the exception through, and returning true commits. As t has no key, a row
// left over from either failure would raise the final count above 1.
TEST_F(SqliteStoreTest, TransactionsCommitOrRollBack) {
  CreateT();
  APMError error;
  EXPECT_FALSE(store_->performTransactionWithError(&error, [&] {
    store_->upsertRecord({{"a", 1}}, "t", nullptr);
    return false;
  }));
  EXPECT_EQ(error.code(), 3);
  EXPECT_EQ(error.localizedDescription(), "Transaction failed");
  EXPECT_EQ(store_->rowCountForTableWithName("t", nullptr), 0);
  EXPECT_THROW(store_->performTransactionWithError(&error, [&]() -> bool {
    store_->upsertRecord({{"a", 1}}, "t", nullptr);
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_EQ(store_->rowCountForTableWithName("t", nullptr), 0);
  EXPECT_TRUE(store_->performTransactionWithError(&error, [&] { return store_->upsertRecord({{"a", 1}}, "t", nullptr); }));
  EXPECT_EQ(store_->rowCountForTableWithName("t", nullptr), 1);
}

// Rows of t as another connection sees them: only what is committed.
int64_t CommittedRows(const std::string& path) {
  sqlite3* other = nullptr;
  // Stays -1 if opening, preparing or stepping fails, which keeps a failed read apart from an
  // empty table's 0.
  int64_t rows = -1;
  if (sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(other, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int64(statement, 0);
    }
    // Must come before the close, since sqlite3_close refuses a connection that still has
    // statements. Finalizing a null statement does nothing, so a failed prepare needs no special
    // path.
    sqlite3_finalize(statement);
  }
  // Also needed after a failed open, because SQLite usually hands out a handle even then.
  sqlite3_close(other);
  return rows;
}

// Blocks run one after another inside a transaction that stays open until something commits it. A
// block that fails or throws undoes its own rows without taking along those of its neighbours. The
// second connection shows when the commit really happens.
TEST_F(SqliteStoreTest, BatchedTransactionsShareACommitAndFailAlone) {
  CreateT();
  APMError error;
  // As the engine's database: readers are not shut out by a writer.
  ASSERT_TRUE(store_->executePragma("PRAGMA journal_mode=WAL", &error));
  // With succeed false, the row is written first and the block then fails, so there is something
  // to roll back.
  auto batched = [&](int a, bool succeed = true) {
    return store_->performBatchedTransactionWithError(&error, [&] {
      return store_->upsertRecord({{"a", a}}, "t", nullptr) && succeed;
    });
  };
  ASSERT_TRUE(batched(1));
  EXPECT_FALSE(batched(2, false));
  EXPECT_EQ(error.localizedDescription(), "Transaction failed");
  EXPECT_THROW(store_->performBatchedTransactionWithError(&error, [&]() -> bool {
    store_->upsertRecord({{"a", 3}}, "t", nullptr);
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  ASSERT_TRUE(batched(4));
  // Reads share the open transaction; nobody else sees it yet.
  EXPECT_EQ(store_->rowCountForTableWithName("t", nullptr), 2);
  // The two rows counted above are 1 and 4. They are still uncommitted, so the other connection
  // counts 0.
  EXPECT_TRUE(store_->holdsTransaction());
  EXPECT_EQ(CommittedRows(path_), 0);
  EXPECT_TRUE(store_->commitHeldTransaction());
  EXPECT_FALSE(store_->holdsTransaction());
  EXPECT_EQ(CommittedRows(path_), 2) << "the failed blocks rolled back alone";

  // Whatever else writes, or begins a transaction, commits it first.
  ASSERT_TRUE(batched(5));
  ASSERT_TRUE(store_->upsertRecord({{"a", 6}}, "t", &error));
  // Two committed rows, plus 5 from the batch, plus 6 written on its own, make 4.
  EXPECT_EQ(CommittedRows(path_), 4);
  ASSERT_TRUE(batched(7));
  ASSERT_TRUE(store_->performTransactionWithError(&error, [] { return true; }));
  // The empty transaction adds nothing itself; the fifth row is the batched 7, committed before it
  // began.
  EXPECT_EQ(CommittedRows(path_), 5);

  // So does a full batch, and closing.
  for (int i = 0; i <= Store::kMaxBatchedBlocks; ++i) ASSERT_TRUE(batched(100 + i));
  // The loop runs one block more than a batch holds. The full batch is committed, and the last
  // block waits in a new one, so it is missing from this count and appears after the close.
  EXPECT_EQ(CommittedRows(path_), 5 + Store::kMaxBatchedBlocks);
  store_->closeDatabase();
  EXPECT_EQ(CommittedRows(path_), 6 + Store::kMaxBatchedBlocks);
}

// When the shared commit fails, the blocks have already reported success, so the failure must show
// elsewhere: in the return value, in the log and in a new table stamp.
TEST_F(SqliteStoreTest, AFailedSharedCommitIsLoggedAndRolledBack) {
  CreateT();
  store_->watchTable("t");
  APMError error;
  ASSERT_TRUE(store_->performBatchedTransactionWithError(&error, [&] {
    return store_->upsertRecord({{"a", 1}}, "t", nullptr);
  }));
  // Taken after the write but before the commit, so a different stamp later can only come from the
  // failed commit, not from the upsert.
  auto before = store_->ownStampOfTable("t");
  // A commit hook that refuses turns the commit into a rollback.
  sqlite3_commit_hook(store_->sqliteHandle(), [](void*) { return 1; }, nullptr);
  EXPECT_FALSE(store_->commitHeldTransaction());
  // The hook must be removed before the next batch, or that commit would be refused as well.
  sqlite3_commit_hook(store_->sqliteHandle(), nullptr, nullptr);
  EXPECT_TRUE(Logged("Transaction failed. Failed to end transaction"));
  EXPECT_FALSE(store_->holdsTransaction());
  EXPECT_NE(store_->ownStampOfTable("t"), before) << "values kept under the old stamp no longer hold";
  EXPECT_EQ(store_->rowCountForTableWithName("t", nullptr), 0);
  // The next batch starts afresh.
  ASSERT_TRUE(store_->performBatchedTransactionWithError(&error, [&] {
    return store_->upsertRecord({{"a", 2}}, "t", nullptr);
  }));
  EXPECT_TRUE(store_->commitHeldTransaction());
  // Just the row with a=2; the refused row must not come back with the later commit.
  EXPECT_EQ(CommittedRows(path_), 1);
}

// The two paths report differently: for the upsert the reason is looked for in the log, for the
// update in the error. The table is empty, so the update fails while binding its values, not for
// lack of a matching row.
TEST_F(SqliteStoreTest, UnexpectedValueTypes) {
  CreateT();
  APMError error;
  EXPECT_FALSE(store_->upsertRecord({{"a", Value::array()}}, "t", &error));
  EXPECT_TRUE(Logged("[I-ACS034020] Record has value of unexpected type"));
  EXPECT_FALSE(store_->updateRecord({{"a", Value::date(1)}}, "t", "a", Value(1), &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to bind parameter of unexpected type to update statement");
}

// Two codes are involved: 3 is the store's own, and 1 is SQLite's, quoted in the message. The
// table does not exist, so the failure already occurs while preparing, which is the operation
// named.
TEST_F(SqliteStoreTest, DatabaseErrorCarriesDescriptionAndMonitorContext) {
  APMError error;
  EXPECT_FALSE(store_->executeSQL("INSERT INTO missing VALUES (1)", &error));
  EXPECT_EQ(error.code(), 3);
  EXPECT_EQ(error.localizedDescription(),
            "Database operation \"prepare statement\" failed with sqlite code 1 and error message \"no such "
            "table: missing\"");
  // Checks the beginning only, so whatever follows in the context may differ.
  EXPECT_EQ(error.monitorContext().rfind("prepare statement,1,A,", 0), 0u) << error.monitorContext();
  // An empty operation name is replaced by a fixed text, so the context never starts with an empty
  // field.
  std::string context = store_->monitorContextForDatabaseOperation("");
  EXPECT_EQ(context.rfind("Unknown operation,", 0), 0u);
}

// The store object outlives its database. Later calls must fail with code 2 and a message naming
// the operation, and asking for the last error gives none but leaves a log line.
TEST_F(SqliteStoreTest, ClosedStoreFailsWithNotOpen) {
  ASSERT_TRUE(store_->closeAndDeleteDatabase());
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path_));
  APMError error;
  EXPECT_FALSE(store_->upsertRecord({{"a", 1}}, "t", &error));
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(error.localizedDescription(), "Upsert record failed. Database not open.");
  EXPECT_FALSE(store_->lastErrorMessage());
  EXPECT_TRUE(Logged("Failed to get last error message. Database not open"));
}

// Has no open store, so that a test can prepare the file before the first open. path_ is built
// from root_, which must therefore be declared first.
class SqliteStoreOpenTest : public ::testing::Test {
 protected:
  void TearDown() override { APMMeasurementMonitor().waitForPendingWork(); }
  platform::TemporaryDataRoot root_;
  std::string path_ = root_.path() + "/open.sql";
};

// The file lacks SQLite's header, so it cannot be a database, and opening must replace it. The
// journal next to it has to go too: it belongs to the old file, and SQLite looks under that name
// for changes to undo.
TEST_F(SqliteStoreOpenTest, GarbageFileIsReplaced) {
  { std::ofstream(path_) << std::string(4096, 'g'); }
  { std::ofstream(path_ + "-journal") << "junk"; }
  APMError error;
  auto store = Store::initWithDatabasePath(path_, &error);
  ASSERT_TRUE(store) << error.localizedDescription();
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path_ + "-journal"));
  EXPECT_TRUE(store->ensureTableWithName("t", {{"a", "INTEGER"}}, {}, &error));
}

// A schema SQLite cannot load is the file's damage, whatever it reports:
// a text it cannot parse, reported as too big rather than corrupt, or a row
// whose damage asks for all memory, refused the same way at every open (the
// second refusal is the file's). Kept, either failed every later open.
TEST_F(SqliteStoreOpenTest, ASchemaSQLiteCannotLoadIsReplaced) {
  // Builds a sound database through plain SQLite, whose bytes are then damaged in a controlled
  // way.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  // The experiments database's tables, whose schema a fuzzer damaged so.
  for (const char* table : {"pending_snapshot_table", "activated_snapshot_table", "launched_snapshot_table"}) {
    const std::string create = std::string("CREATE TABLE IF NOT EXISTS ") + table +
                               " ( sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB NOT NULL, timestamp REAL "
                               "NOT NULL, manually_activated INTEGER);";
    ASSERT_EQ(sqlite3_exec(raw, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(raw);
  // Read after the connection is closed, so the bytes are those of a complete, unlocked file.
  const std::string good = testsupport::FileText(path_);
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"a text too big", testsupport::WithUnparsableSchemaText(good, "PRIMARY KEY"), SQLITE_TOOBIG},
      {"asking for all memory", testsupport::SchemaAskingForAllMemory(), SQLITE_NOMEM},
  };
  // Each round overwrites the whole file. The store of the previous round is destroyed at the end
  // of the loop body, so it no longer has the file open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SQLite takes an empty file for a new database, so empty bytes would open without any repair.
    ASSERT_FALSE(c.bytes.empty());
    { std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.bytes; }
    // Proves that the damage makes SQLite report the intended code before the store sees the file.
    // Without this, damage of a more ordinary kind could pass the test without reaching the case
    // in question.
    const testsupport::Prepared check = testsupport::PrepareOn(path_, "PRAGMA integrity_check");
    EXPECT_EQ(check.code, c.code) << check.message;
    APMError error;
    auto store = Store::initWithDatabasePath(path_, &error);
    ASSERT_TRUE(store) << error.localizedDescription();
    EXPECT_TRUE(store->ensureTableWithName("t", {{"a", "INTEGER"}}, {}, &error));
  }
}

// A locked file is not a damaged one: opening must fail and leave the data alone, unlike the cases
// above where the file is replaced.
TEST_F(SqliteStoreOpenTest, BusyAtValidationKeepsTheFile) {
  {
    auto store = Store::initWithDatabasePath(path_, nullptr);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->ensureTableWithName("t", {{"a", "INTEGER"}}, {}, nullptr));
    ASSERT_TRUE(store->upsertRecord({{"a", 42}}, "t", nullptr));
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // The exclusive lock keeps other connections from reading, so the store's validation fails
  // although the content is sound.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK);
  APMError error;
  EXPECT_FALSE(Store::initWithDatabasePath(path_, &error));
  EXPECT_EQ(error.code(), 3);
  EXPECT_NE(error.localizedDescription().find("validate database"), std::string::npos);
  // Releases the lock, after which the same path must open normally and still hold its one row.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  auto store = Store::initWithDatabasePath(path_, &error);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->rowCountForTableWithName("t", nullptr), 1);  // nothing was lost
}

// SQLite itself accepts an empty name and opens a temporary database that disappears on close, so
// the refusal has to come from the store.
TEST_F(SqliteStoreOpenTest, EmptyPathIsRefused) {
  APMError error;
  EXPECT_FALSE(Store::initWithDatabasePath("", &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty database path on init");
}

}  // namespace
