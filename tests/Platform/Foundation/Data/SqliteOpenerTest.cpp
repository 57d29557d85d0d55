// Stores opened through the one opener: what a crafted file or a thing in a
// companion's place would make SQLite do is refused or set aside, and for
// the stores the program writes nothing changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/StoredFile.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace {

namespace fs = std::filesystem;
using platform::SqliteOpener;

constexpr SqliteOpener::Bounds kBounds{200'000, 4096, false};
constexpr SqliteOpener::Bounds kWithTriggers{200'000, 4096, true};

class SqliteOpenerTest : public ::testing::Test {
 protected:
  platform::TemporaryDataRoot root_;
  std::string path_ = root_.path() + "/store.sqlite";

  // The store opened plainly, for making what the opener is shown.
  void plain(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  sqlite3* opened(const SqliteOpener::Bounds& bounds = kBounds) {
    sqlite3* db = nullptr;
    EXPECT_EQ(SqliteOpener::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, bounds, &db), SQLITE_OK);
    return db;
  }
};

// A statement without end, a write to the schema, an attach, a value past
// the bound and triggers or views of a store that makes none: each is
// refused on a defended connection, where a plain one would run it.
TEST_F(SqliteOpenerTest, DefencesRefuseWhatThePlainConnectionRuns) {
  plain(
      "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');"
      "CREATE VIEW v AS SELECT a FROM t;"
      "CREATE TABLE log (a); CREATE TRIGGER copy AFTER INSERT ON t BEGIN INSERT INTO log VALUES (NEW.a); END;");
  struct Case {
    const char* what;
    const char* sql;
    int code;
  } cases[] = {
      {"a recursive query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
       SQLITE_INTERRUPT},
      {"a write to the schema", "PRAGMA writable_schema = 1; UPDATE sqlite_schema SET sql = 'x' WHERE name = 't'",
       SQLITE_ERROR},
      {"an attached database", "ATTACH ':memory:' AS other", SQLITE_ERROR},
      {"a value past the bound", "SELECT zeroblob(5000)", SQLITE_TOOBIG},
      {"a view", "SELECT * FROM v", SQLITE_ERROR},
  };
  sqlite3* db = opened();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr) & 0xff, c.code) << sqlite3_errmsg(db);
  }
  // The trigger does not fire.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES ('y')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM log", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 0);
  sqlite3_finalize(st);
  sqlite3_close(db);

  // A store whose owner makes triggers runs them, still bounded.
  db = opened(kWithTriggers);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES ('z')", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM log", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER spin BEFORE INSERT ON t BEGIN SELECT count(*) FROM (WITH RECURSIVE n(i) AS "
                         "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n); END;"
                         "INSERT INTO t VALUES ('w')",
                         nullptr, nullptr, nullptr) &
                0xff,
            SQLITE_INTERRUPT);
  sqlite3_close(db);
}

// The step count is per statement: many statements, each well within the
// bound, run however many there are.
TEST_F(SqliteOpenerTest, TheStepBoundIsPerStatement) {
  plain("CREATE TABLE t (a INTEGER)");
  sqlite3* db = opened();
  std::string inserts = "BEGIN;";
  for (int i = 0; i < 2000; ++i) inserts += "INSERT INTO t VALUES (" + std::to_string(i) + ");";
  ASSERT_EQ(sqlite3_exec(db, (inserts + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(sqlite3_exec(db, "SELECT sum(a) FROM t", nullptr, nullptr, nullptr), SQLITE_OK) << i;
  }
  sqlite3_close(db);
}

// The trigger programs a statement runs spend its budget: each firing of
// the trigger below takes a few steps, but one statement firing it for
// 20,000 rows takes more than the bound, however the work is split.
TEST_F(SqliteOpenerTest, TriggerWorkCountsTowardItsStatement) {
  plain(
      "CREATE TABLE t (a INTEGER); CREATE TABLE log (a INTEGER);"
      "CREATE TRIGGER copy AFTER DELETE ON t BEGIN INSERT INTO log VALUES (OLD.a); END;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO t SELECT i FROM n");
  struct Case {
    const char* what;
    const char* sql;
    SqliteOpener::Bounds bounds;
    int code;
  } cases[] = {
      {"one firing", "DELETE FROM t WHERE rowid = 1", kWithTriggers, SQLITE_OK},
      {"a firing per row", "DELETE FROM t", kWithTriggers, SQLITE_INTERRUPT},
      {"a firing per row, a bound above it", "DELETE FROM t", {20'000'000, 4096, true}, SQLITE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sqlite3* db = opened(c.bounds);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr) & 0xff, c.code) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
}

TEST_F(SqliteOpenerTest, SchemaProblemNamesTheFirstObjectNotTheOwners) {
  plain("CREATE TABLE mine (a); CREATE INDEX mine_a ON mine (a); CREATE VIEW theirs AS SELECT 1");
  sqlite3* db = opened();
  std::string problem;
  auto ownTableAndIndex = [](const SqliteOpener::SchemaObject& o) {
    return (o.type == "table" && o.name == "mine") || (o.type == "index" && o.table == "mine");
  };
  EXPECT_EQ(SqliteOpener::schemaProblem(db, ownTableAndIndex, &problem), SQLITE_OK);
  EXPECT_EQ(problem, "its schema holds a view \"theirs\" the program does not make");
  EXPECT_EQ(SqliteOpener::schemaProblem(db, [](const auto& o) { return o.type != "index"; }, &problem), SQLITE_OK);
  EXPECT_EQ(problem, "its schema holds an index \"mine_a\" the program does not make");
  EXPECT_EQ(SqliteOpener::schemaProblem(db, [](const auto&) { return true; }, &problem), SQLITE_OK);
  EXPECT_EQ(problem, "");
  sqlite3_close(db);
}

// A value past the bound, in any table and column, text or blob, is found;
// a blob's length is read without its bytes.
TEST_F(SqliteOpenerTest, ValueProblemFindsAValuePastTheBound) {
  struct Case {
    const char* what;
    const char* value;
    std::string problem;
    int code;
  } cases[] = {
      {"values at the bound", "zeroblob(4096)", "", SQLITE_OK},
      {"a blob past it", "zeroblob(4097)",
       "its table \"odd \"name\" holds a value in \"v x\" longer than the program writes", SQLITE_OK},
      {"a text past it", "printf('%.*c', 4097, 'x')", "", SQLITE_TOOBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    plain(std::string("CREATE TABLE small (a); INSERT INTO small VALUES (1);"
                      "CREATE TABLE \"odd \"\"name\" (k INTEGER, \"v x\");"
                      "INSERT INTO \"odd \"\"name\" VALUES (1, 'short'), (2, ") +
          c.value + ")");
    sqlite3* db = opened();
    std::string problem;
    EXPECT_EQ(SqliteOpener::valueProblem(db, &problem) & 0xff, c.code);
    EXPECT_EQ(problem, c.problem);
    sqlite3_close(db);
  }
}

// Each column is held to the limit its owner names, in bytes as SQLite
// counts them (a text's UTF-8 bytes, not its characters); a column it names
// not, to the ceiling alone.
TEST_F(SqliteOpenerTest, ValueProblemHoldsEachColumnToItsOwnLimit) {
  static const SqliteOpener::ColumnLimit kLimits[] = {
      {"t", "small", 8}, {"t", "blob", 16}, {"other", "small", 1000}};
  struct Case {
    const char* what;
    const char* values;  // small, blob, free
    std::string problem;
  } cases[] = {
      {"each at its limit", "'12345678', zeroblob(16), zeroblob(4096)", ""},
      {"a text past its limit", "'123456789', zeroblob(16), 'x'",
       "its table \"t\" holds a value in \"small\" longer than the program writes"},
      {"five characters of ten bytes", "'\u00e9\u00e9\u00e9\u00e9\u00e9', NULL, NULL",
       "its table \"t\" holds a value in \"small\" longer than the program writes"},
      {"a number within", "12345678, 1234567890123456, 1.5", ""},
      {"a blob past its limit", "x'00', zeroblob(17), NULL",
       "its table \"t\" holds a value in \"blob\" longer than the program writes"},
      {"a text where the blob goes", "NULL, printf('%.*c', 17, 'x'), NULL",
       "its table \"t\" holds a value in \"blob\" longer than the program writes"},
      {"the free column past the ceiling", "NULL, NULL, zeroblob(4097)",
       "its table \"t\" holds a value in \"free\" longer than the program writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (small TEXT, blob BLOB, free)", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string sql = std::string("INSERT INTO t VALUES (") + c.values + ")";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    db = opened();
    std::string problem;
    EXPECT_EQ(SqliteOpener::valueProblem(db, &problem, kLimits), SQLITE_OK);
    EXPECT_EQ(problem, c.problem);
    sqlite3_close(db);
  }
}

// Where an earlier build wrote longer values than a limit, what holds one
// is taken away (all of it, in one savepoint) and the check goes on: a
// value past another limit is still found and what was taken away put
// back, so the store is set aside as found; a removal that leaves one is
// no removal, and one that fails leaves the store as it was once closed.
TEST_F(SqliteOpenerTest, ValueProblemTakesAwayWhatAnEarlierBuildWrotePastALimit) {
  auto remove = [](const char* then) {
    return [then](sqlite3* db, const std::string& past) {
      const std::string sql = "DELETE FROM t WHERE " + past + ";" + then;
      return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    };
  };
  struct Case {
    const char* what;
    const char* rows;  // (a, b) beside ('kept', 'x')
    const char* then;  // run after the removal
    std::int64_t removedRows;  // -1: no removal listed
    std::string problem;
    int code;
    std::int64_t left;
  } cases[] = {
      {"two values past the limit", "('123456789', 'x'), ('ABCDEFGHI', 'y')", "", 2, "", SQLITE_OK, 1},
      {"none", "('12345678', 'x')", "", -1, "", SQLITE_OK, 2},
      {"then one past a limit without removal", "('123456789', 'x'), ('y', '123456789')", "", -1,
       "its table \"t\" holds a value in \"b\" longer than the program writes", SQLITE_OK, 3},
      {"a removal that leaves it", "('123456789', 'x')", "INSERT INTO t VALUES ('123456789', 'z');", -1,
       "its table \"t\" holds a value in \"a\" longer than the program writes", SQLITE_OK, 2},
      {"a removal that fails", "('123456789', 'x')", "DELETE FROM missing;", -1, "", SQLITE_ERROR, 2},
      {"a blob past the bound", "(zeroblob(4097), 'x')", "", -1,
       "its table \"t\" holds a value in \"a\" longer than the program writes", SQLITE_OK, 2},
      {"a text past the bound", "(printf('%.*c', 4097, 'x'), 'x')", "", -1, "", SQLITE_TOOBIG, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    plain(std::string("CREATE TABLE t (a TEXT, b TEXT); INSERT INTO t VALUES ('kept', 'x'), ") + c.rows);
    const SqliteOpener::ColumnLimit limits[] = {{"t", "a", 8, remove(c.then)}, {"t", "b", 8}};
    sqlite3* db = opened();
    std::string problem;
    std::vector<SqliteOpener::Removed> removed;
    EXPECT_EQ(SqliteOpener::valueProblem(db, &problem, limits, &removed) & 0xff, c.code);
    EXPECT_EQ(problem, c.problem);
    ASSERT_EQ(removed.size(), c.removedRows < 0 ? 0u : 1u);
    if (!removed.empty()) {
      EXPECT_EQ(removed[0].table, "t");
      EXPECT_EQ(removed[0].column, "a");
      EXPECT_EQ(removed[0].rows, c.removedRows);
    }
    sqlite3_close(db);
    db = opened();
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT a FROM t WHERE rowid = 1", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(count, 0)), "kept");
    sqlite3_finalize(count);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(count, 0), c.left);
    sqlite3_finalize(count);
    sqlite3_close(db);
  }
}

// A limit is the column's whatever the case of its letters, as SQLite
// names a table or column: a store spelling it otherwise is held to it too.
TEST_F(SqliteOpenerTest, ValueProblemMatchesNamesAsSqliteDoes) {
  static const SqliteOpener::ColumnLimit kLimits[] = {{"login", "apikey", 8}};
  for (const char* table : {"login", "LOGIN", "Login"}) {
    for (const char* column : {"apikey", "APIKEY", "apiKey"}) {
      SCOPED_TRACE(std::string(table) + "." + column);
      fs::remove(path_);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
      const std::string sql = std::string("CREATE TABLE ") + table + " (" + column + " TEXT); INSERT INTO " + table +
                              " VALUES ('123456789')";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
      db = opened();
      std::string problem;
      EXPECT_EQ(SqliteOpener::valueProblem(db, &problem, kLimits), SQLITE_OK);
      EXPECT_EQ(problem, std::string("its table \"") + table + "\" holds a value in \"" + column +
                             "\" longer than the program writes");
      sqlite3_close(db);
    }
  }
  EXPECT_TRUE(SqliteOpener::sameName("empid", "EmpId"));
  EXPECT_FALSE(SqliteOpener::sameName("empid", "empid2"));
  // Only ASCII letters fold, as in SQLite: "\u00c9" is not "\u00e9".
  EXPECT_FALSE(SqliteOpener::sameName("\u00c9", "\u00e9"));
}

// A table of as many columns as SQLite allows is looked at like any other:
// the check never builds a statement SQLite refuses. (The bound here holds
// the table's text.)
TEST_F(SqliteOpenerTest, ValueProblemReadsATableOfAnyWidth) {
  constexpr SqliteOpener::Bounds kWide{200'000, 1 << 16, false};
  for (int width : {1100, 2000}) {
    for (bool past : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (past ? " with a long value in its last column" : ""));
      fs::remove(path_);
      std::string columns, values;
      for (int c = 0; c < width; ++c) {
        columns += (c ? ", c" : "c") + std::to_string(c);
        values += c ? ", 1" : "1";
      }
      if (past) values.replace(values.size() - 1, 1, "zeroblob(70000)");
      plain("CREATE TABLE wide (" + columns + "); INSERT INTO wide VALUES (" + values + ")");
      sqlite3* db = opened(kWide);
      std::string problem;
      EXPECT_EQ(SqliteOpener::valueProblem(db, &problem), SQLITE_OK) << sqlite3_errmsg(db);
      EXPECT_EQ(problem, past ? "its table \"wide\" holds a value in \"c" + std::to_string(width - 1) +
                                    "\" longer than the program writes"
                              : "");
      sqlite3_close(db);
    }
  }
}

// Whatever is no regular file at a companion's place is set aside before
// SQLite looks, one line naming it, and the store opens with its rows.
TEST_F(SqliteOpenerTest, WhatIsNoRegularFileAtACompanionsPlaceIsSetAside) {
  plain("CREATE TABLE t (a); INSERT INTO t VALUES ('kept')");
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  } kinds[] = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); fs::create_directory(p + "/inner"); },
       "it is a folder"},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is no regular file"},
      {"a link", [this](const std::string& p) { fs::create_symlink(root_.path() + "/elsewhere", p); },
       "it is a symbolic link"},
  };
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(suffix) + " " + kind.what);
      const std::string companion = path_ + suffix;
      fs::remove_all(companion + ".corrupt");
      kind.make(companion);
      platform::LogCapture log;
      sqlite3* db = opened();
      ASSERT_NE(db, nullptr);
      EXPECT_EQ(log.count(companion + " is damaged (" + kind.reason + ")"), 1u) << testing::PrintToString(log.lines());
      EXPECT_FALSE(fs::exists(fs::symlink_status(companion)));
      EXPECT_TRUE(fs::exists(fs::symlink_status(companion + ".corrupt")));
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT a FROM t", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "kept");
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }
}

// A store's rule for stray logs moves a regular file at -wal or -shm with
// its own reason, and leaves what is no regular file to the opener, which
// names it once as what it is.
TEST_F(SqliteOpenerTest, AStrayLogRuleLeavesWhatIsNoFileToTheOpener) {
  plain("CREATE TABLE t (a)");
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* line;  // the one line naming it
  } kinds[] = {
      {"a file", [](const std::string& p) { std::ofstream(p) << "log"; }, "no log here; moved aside"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "is damaged (it is a folder)"},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is damaged (it is no regular file)"},
      {"a link", [this](const std::string& p) { fs::create_symlink(root_.path() + "/elsewhere", p); },
       "is damaged (it is a symbolic link)"},
  };
  for (const char* suffix : {"-wal", "-shm"}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(suffix) + " " + kind.what);
      const std::string companion = path_ + suffix;
      fs::remove_all(companion + ".corrupt");
      kind.make(companion);
      platform::LogCapture log;
      ASSERT_TRUE(platform::StoredFile::setAsideCompanions(path_, platform::StoredFile::writeAheadLogSuffixes(),
                                                           "no log here")
                      .ok());
      sqlite3* db = opened();
      ASSERT_NE(db, nullptr);
      sqlite3_close(db);
      EXPECT_EQ(log.count(companion), 1u) << testing::PrintToString(log.lines());
      EXPECT_EQ(log.count(kind.line), 1u) << testing::PrintToString(log.lines());
      EXPECT_TRUE(fs::exists(fs::symlink_status(companion + ".corrupt")));
    }
  }
}

// The bounds change no answer for stores of the size the program writes:
// random stores and queries give the same rows through the opener as
// through a plain connection, and the checks find nothing in them.
TEST_F(SqliteOpenerTest, BoundsChangeNoAnswerForOrdinaryStores) {
  constexpr SqliteOpener::Bounds kOrdinary{2'000'000, 1 << 18, true};
  std::mt19937 random(20261215);
  const char* queries[] = {
      "SELECT k, v FROM t ORDER BY k",
      "SELECT count(*), sum(length(v)), max(k) FROM t",
      "SELECT a.k FROM t a JOIN t b ON a.k = b.k + 1 ORDER BY a.k",
      "SELECT k FROM t WHERE v LIKE '%ab%' ORDER BY k DESC",
      "SELECT k, length(b), hex(substr(b, 1, 16)) FROM t ORDER BY k",
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    fs::remove(path_);
    // Up to 20,000 small rows, or a few hundred with values near the bound.
    const bool large = round == 9;
    const int rows = static_cast<int>(random() % (round < 8 ? 500 : large ? 300 : 20000));
    std::string sql = "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT, b BLOB); CREATE INDEX t_v ON t (v); BEGIN;";
    for (int i = 0; i < rows; ++i) {
      sql += "INSERT INTO t (v, b) VALUES (hex(randomblob(" + std::to_string(random() % 200) + ")), randomblob(" +
             std::to_string(random() % (large ? 1 << 18 : 300)) + "));";
    }
    plain(sql + "COMMIT;");
    sqlite3* plainDb = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &plainDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3* bounded = opened(kOrdinary);
    auto rowsOf = [](sqlite3* db, const char* query) {
      std::vector<std::string> out;
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v2(db, query, -1, &st, nullptr);
      while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* text = sqlite3_column_text(st, i);
          row += std::string(text ? reinterpret_cast<const char*>(text) : "NULL") + "|";
        }
        out.push_back(row);
      }
      sqlite3_finalize(st);
      out.push_back("rc " + std::to_string(rc));
      return out;
    };
    for (const char* query : queries) EXPECT_EQ(rowsOf(bounded, query), rowsOf(plainDb, query)) << query;
    std::string problem;
    EXPECT_EQ(SqliteOpener::valueProblem(bounded, &problem), SQLITE_OK);
    EXPECT_EQ(problem, "");
    sqlite3_close(bounded);
    sqlite3_close(plainDb);
  }
}

}  // namespace
