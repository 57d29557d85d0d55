// The login store is outside input: what another program, another database
// or a crafted file put there is refused or set aside, and replacing a
// damaged store never loses the sign-in it held.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/CountedSqlFunction.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/SqlitePrepare.h"

using platform::Value;

namespace {

namespace fs = std::filesystem;

class LoginStoreTrustTest : public CoreFixture {
 protected:
  // A store the program made, holding employee 7's sign-in.
  void makeGoodStore(const char* token = "token-7") {
    auto e = LoginEntity::insertFromDictionary({{"empid", Value(7)}});
    e->accesstoken = token;
    e->apikey = "key-7";
    e->logintype = "U";
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    CoreDataManager::resetShared();
  }
  static void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_close(db);
  }
  // One statement with ?1 bound to the text: a value of tens of megabytes
  // made here is filled once, where SQL's printf doubles and copies it.
  static void exec(const std::string& path, const std::string& sql, const std::string& text) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << "\n" << sql;
    if (sqlite3_bind_parameter_count(st) > 0) {
      EXPECT_EQ(sqlite3_bind_text64(st, 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8), SQLITE_OK);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // In one read of the file's size: a store here may hold hundreds of
  // thousands of records. "" when it cannot be read.
  static std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }
  // Whether the file holds exactly these bytes, compared a block at a time
  // rather than read whole again.
  static testing::AssertionResult holdsBytes(const std::string& path, const std::string& expected) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return testing::AssertionFailure() << path << " cannot be read";
    std::vector<char> block(std::size_t{1} << 16);
    std::size_t at = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      const auto n = static_cast<std::size_t>(in.gcount());
      if (at + n > expected.size() || expected.compare(at, n, block.data(), n) != 0) {
        return testing::AssertionFailure() << path << " differs from the expected " << expected.size()
                                           << " bytes within bytes " << at << " to " << at + n;
      }
      at += n;
    }
    if (at != expected.size()) {
      return testing::AssertionFailure() << path << " holds " << at << " bytes, not " << expected.size();
    }
    return testing::AssertionSuccess();
  }
  // A second sign-in is kept, and quickly: nothing of the old store runs.
  static void expectNewSignInKept() {
    const auto started = std::chrono::steady_clock::now();
    auto e = LoginEntity::insertFromDictionary({{"empid", Value(9)}});
    e->accesstoken = "token-9";
    e->logintype = "U";
    EXPECT_TRUE(CoreDataManager::shared().mainManagedObjectContext().save().ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    CoreDataManager::resetShared();
    auto kept = LoginEntity::findByDictionary({{"empid", Value(9)}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accesstoken, "token-9");
  }
};

constexpr const char* kColumns =
    "accesstoken TEXT, apikey TEXT, empid INTEGER, facilityAdmin TEXT, imageurl TEXT, issso INTEGER, "
    "logintype TEXT, refreshtoken TEXT, tenantAdmin TEXT, tenantid INTEGER, tokenexpiredin INTEGER, version TEXT";

// Anything in the schema the program never makes: the store is damaged, set
// aside with its line, and the sign-in it holds is carried into a new one.
TEST_F(LoginStoreTrustTest, ASchemaHoldingWhatTheProgramDoesNotMakeIsDamagedAndItsSignInCarried) {
  const std::string recursive =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";
  const std::string rebuilt =
      "CREATE TABLE Old AS SELECT * FROM LoginEntity; DROP TABLE LoginEntity; CREATE TABLE LoginEntity (%s); "
      "INSERT INTO LoginEntity (accesstoken, apikey, empid, logintype) SELECT accesstoken, apikey, empid, logintype "
      "FROM Old; DROP TABLE Old;";
  auto rebuild = [&](const std::string& columns) {
    std::string sql = rebuilt;
    return sql.replace(sql.find("%s"), 2, columns);
  };
  struct Case {
    const char* what;
    std::string sql;
  } cases[] = {
      {"a trigger running a recursive query on insert",
       "CREATE TRIGGER hang BEFORE INSERT ON LoginEntity BEGIN " + recursive + "; END;"},
      {"a trigger on update", "CREATE TRIGGER wipe AFTER UPDATE ON LoginEntity BEGIN DELETE FROM LoginEntity; END;"},
      {"a view", "CREATE VIEW Everyone AS " + recursive},
      {"an index", "CREATE INDEX ByEmployee ON LoginEntity (empid)"},
      {"another table", "CREATE TABLE Other (x)"},
      {"a table without row ids",
       rebuild(std::string(kColumns).replace(std::string(kColumns).find("empid INTEGER"), 13,
                                              "empid INTEGER PRIMARY KEY") +
               ") WITHOUT ROWID; SELECT (1")},
      {"a column with a default", rebuild(std::string(kColumns) + ", extra TEXT DEFAULT 'x'")},
      {"a check on a column",
       rebuild(std::string(kColumns).replace(0, 16, "accesstoken TEXT CHECK (length(accesstoken) < 100)"))},
      {"a unique column", rebuild(std::string(kColumns).replace(0, 16, "accesstoken TEXT UNIQUE"))},
      {"a column of another type", rebuild(std::string(kColumns).replace(0, 16, "accesstoken BLOB"))},
      {"a column the program never had", rebuild(std::string(kColumns) + ", apitru TEXT")},
  };
  const std::string path = CoreDataManager::storePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    makeGoodStore();
    exec(path, c.sql);
    const std::string damaged = bytesOf(path);
    platform::LogCapture log;
    auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
    ASSERT_TRUE(record) << testing::PrintToString(log.lines());
    EXPECT_EQ(record->accesstoken, "token-7");
    EXPECT_EQ(record->apikey, "key-7");
    EXPECT_TRUE(log.contains(path + " is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("1 login record it still held carried into the new store"));
    EXPECT_EQ(bytesOf(path + ".corrupt"), damaged);
    expectNewSignInKept();
    EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(7)}})->accesstoken, "token-7");
  }
}

// What a table's or an index's text evaluates for each row (a CHECK, a
// generated column, an index on an expression or with a condition) runs
// inside one function call, where the step bound does not look: the schema
// is found damaged before the structure check would evaluate it, and the
// sign-in is carried without reading a generated column.
TEST_F(LoginStoreTrustTest, NothingATableOrIndexEvaluatesPerRowRunsAndTheSignInIsCarried) {
  testsupport::CountedSqlFunction counted;
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) SELECT i FROM n";
  const struct {
    const char* what;
    std::string sql;
  } cases[] = {
      {"another table with a check",
       "CREATE TABLE Other (x INTEGER CHECK (counted(x))); INSERT INTO Other " + rows + ";"},
      {"another table with a generated column",
       "CREATE TABLE Other (x INTEGER, y INTEGER AS (counted(x))); INSERT INTO Other (x) " + rows + ";"},
      {"an index on an expression", "CREATE INDEX Spent ON LoginEntity (counted(empid));"},
      {"an index with a condition", "CREATE INDEX Spent ON LoginEntity (empid) WHERE counted(empid);"},
      {"a generated login column",
       "CREATE TABLE Old AS SELECT * FROM LoginEntity; DROP TABLE LoginEntity; CREATE TABLE LoginEntity (" +
           std::string(kColumns) +
           ", spent INTEGER AS (counted(accesstoken))); INSERT INTO LoginEntity (accesstoken, apikey, empid, "
           "logintype) SELECT accesstoken, apikey, empid, logintype FROM Old; DROP TABLE Old;"},
  };
  const std::string path = CoreDataManager::storePath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    makeGoodStore();
    // Other sign-ins, each a row a generated column would be computed for.
    exec(path,
         "INSERT INTO LoginEntity (empid, accesstoken) SELECT i + 100, 'other' FROM (" + rows + ");" + c.sql);
    counted.calls() = 0;
    platform::LogCapture log;
    auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
    EXPECT_EQ(counted.calls(), 0);
    ASSERT_TRUE(record) << testing::PrintToString(log.lines());
    EXPECT_EQ(record->accesstoken, "token-7");
    EXPECT_TRUE(log.contains(path + " is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("the program does not make")) << testing::PrintToString(log.lines());
  }
}

// A damaged store holding far more login records than the program writes
// (hundreds of thousands): the replacement carries the current sign-in's
// record (the one the preferences name) and a few others, never more than
// a new store admits, so the next start finds a good store, sets nothing
// aside and the kept copy stays the damaged bytes.
TEST_F(LoginStoreTrustTest, AReplacementCarriesTheCurrentSignInAndNoMoreThanANewStoreAdmits) {
  const std::string path = CoreDataManager::storePath();
  const struct {
    const char* what;
    std::optional<std::int64_t> named;  // the employee the preferences name
    int rows;                           // records of others
    bool currentLast = false;           // the current sign-in's record written after them
  } cases[] = {
      {"400,000 records, the current sign-in among the first", 7, 400'000},
      {"400,000 records, no sign-in named", std::nullopt, 400'000},
      {"three records", 7, 2},
      {"the current sign-in after 150,000 others", 7, 150'000, true},
      // Past what the bound of the program's own statements scans.
      {"the current sign-in after 700,000 others", 7, 700'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    if (c.named) {
      UserDefaultsAccess::setValue(Value(*c.named), UserDefaultsKey::empId);
    } else {
      UserDefaultsAccess::setValue(Value(), UserDefaultsKey::empId);
    }
    makeGoodStore();
    // Others' records after employee 7's, then damage to the schema.
    exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(c.rows) +
                   ") INSERT INTO LoginEntity (empid, accesstoken, logintype) SELECT 1000 + i, 'other', 'U' FROM n;" +
                   (c.currentLast ? "UPDATE LoginEntity SET rowid = (SELECT max(rowid) + 1 FROM LoginEntity) "
                                    "WHERE empid = 7;"
                                  : "") +
                   "CREATE TABLE Other (x)");
    const std::string damaged = bytesOf(path);
    {
      platform::LogCapture log;
      auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
      ASSERT_TRUE(record) << testing::PrintToString(log.lines());
      EXPECT_EQ(record->accesstoken, "token-7");
      EXPECT_EQ(CoreDataManager::shared().loadError(), "");
      EXPECT_TRUE(log.contains(path + " is damaged")) << testing::PrintToString(log.lines());
      EXPECT_TRUE(holdsBytes(path + ".corrupt", damaged));
      EXPECT_TRUE(LoginEntity::findByDictionary({{"empid", Value(1001)}})) << "the first of the others is carried";
    }
    // The next start: a good store, nothing set aside, the kept copy as it was.
    CoreDataManager::resetShared();
    platform::LogCapture log;
    EXPECT_EQ(CoreDataManager::shared().loadError(), "");
    EXPECT_FALSE(log.contains("is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(holdsBytes(path + ".corrupt", damaged));
    auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->accesstoken, "token-7");
    expectNewSignInKept();
  }
}

// A login "table" that is a view of endless work: set aside without
// running it (no record can be read from it), and sign-ins are kept again.
TEST_F(LoginStoreTrustTest, ALoginViewIsNeverRun) {
  const std::string path = CoreDataManager::storePath();
  ASSERT_TRUE(platform::DataRoot::createDirectories().ok());
  exec(path,
       "CREATE VIEW LoginEntity AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
       "SELECT 'x' AS accesstoken, i AS empid FROM n");
  platform::LogCapture log;
  EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", Value(7)}}));
  EXPECT_TRUE(log.contains(path + " is damaged")) << testing::PrintToString(log.lines());
  expectNewSignInKept();
}

// A column whose name differs from the program's only in case is the same
// column to SQLite: it is kept in place with its values, not added again
// (which SQLite refuses) or dropped.
TEST_F(LoginStoreTrustTest, ColumnNamesCompareAsSQLiteComparesThem) {
  const std::string path = CoreDataManager::storePath();
  struct Case {
    const char* what;
    std::string columns;
  } cases[] = {
      {"one column in capitals", std::string(kColumns).replace(std::string(kColumns).find("apikey"), 6, "APIKEY")},
      {"quoted, mixed case, another column missing",
       std::string("\"AccessToken\" TEXT, ApiKey TEXT, EMPID INTEGER, logintype TEXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    ASSERT_TRUE(platform::DataRoot::createDirectories().ok());
    exec(path, "CREATE TABLE LoginEntity (" + c.columns +
                   "); INSERT INTO LoginEntity (accesstoken, apikey, empid, logintype) VALUES ('token-7', 'key-7', 7, "
                   "'U');");
    platform::LogCapture log;
    auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
    ASSERT_TRUE(record) << testing::PrintToString(log.lines());
    EXPECT_EQ(record->apikey, "key-7");
    EXPECT_FALSE(log.contains("is damaged")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
    expectNewSignInKept();
    EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(7)}})->apikey, "key-7");
  }
}

// The store never keeps a write-ahead log. Another database's log beside it
// (same schema, another person's record) is set aside with one line before
// SQLite could apply it; the user's own record stays.
TEST_F(LoginStoreTrustTest, AWriteAheadLogBesideTheStoreIsSetAside) {
  const std::string path = CoreDataManager::storePath();
  makeGoodStore("mine");
  const std::string other = platform::DataRoot::applicationSupportDirectory() + "/other.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         ("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE LoginEntity (" +
                          std::string(kColumns) + "); INSERT INTO LoginEntity (accesstoken, empid, logintype) "
                                                  "VALUES ('theirs', 7, 'U');")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Taken while the other database is open: closing it folds its log in.
  const std::string wal = bytesOf(other + "-wal");
  const std::string shm = bytesOf(other + "-shm");
  ASSERT_GT(wal.size(), 32u);
  std::ofstream(path + "-wal", std::ios::binary) << wal;
  std::ofstream(path + "-shm", std::ios::binary) << shm;
  sqlite3_close(db);

  platform::LogCapture log;
  auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->accesstoken, "mine");
  EXPECT_EQ(log.count(path + "-wal"), 1u) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("the login store keeps no write-ahead log"));
  EXPECT_EQ(bytesOf(path + "-wal.corrupt"), wal);
  EXPECT_TRUE(fs::exists(path + "-shm.corrupt"));
  expectNewSignInKept();
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(7)}})->accesstoken, "mine");
}

// Whatever is no regular file at a companion's place is set aside before
// SQLite looks, with one line naming it as what it is (at -wal or -shm not
// taken for a stray log), and the sign-in is read as kept.
TEST_F(LoginStoreTrustTest, WhatIsNoFileAtACompanionsPlaceIsSetAsideAndTheSignInKept) {
  const std::string path = CoreDataManager::storePath();
  struct Kind {
    const char* what;
    void (*make)(const std::string& place);
    const char* reason;
    const char* inside;  // what the thing set aside still holds
  } kinds[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "it is a folder", "/inside"},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is no regular file", ""},
      {"a link", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "it is a symbolic link", ""},
  };
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(suffix) + " " + kind.what);
      CoreDataManager::resetShared();
      fs::remove_all(platform::DataRoot::applicationSupportDirectory());
      makeGoodStore();
      kind.make(path + suffix);
      platform::LogCapture log;
      auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
      ASSERT_TRUE(record) << testing::PrintToString(log.lines());
      EXPECT_EQ(record->accesstoken, "token-7");
      EXPECT_EQ(log.count(path + suffix + " is damaged (" + kind.reason + ")"), 1u)
          << testing::PrintToString(log.lines());
      EXPECT_EQ(log.count(path + suffix), 1u) << testing::PrintToString(log.lines());
      EXPECT_FALSE(log.contains("keeps no write-ahead log"));
      EXPECT_TRUE(fs::exists(fs::symlink_status(path + suffix + ".corrupt" + kind.inside)));
      EXPECT_FALSE(fs::exists(path + ".corrupt"));
      expectNewSignInKept();
    }
  }
}

// A value longer than any the program writes (a sign-in reply is never
// longer than 64 MiB), text or blob, makes the store damaged: its read at
// opening fails, the store is set aside once, and the next start reads a
// good store without reading that value again.
TEST_F(LoginStoreTrustTest, AValueLongerThanTheProgramWritesIsDamage) {
  const std::string path = CoreDataManager::storePath();
  // The text as printf('%.*c', 67108865, 'x') makes it, bound as ?1.
  const std::string longText(67108865, 'x');
  for (const char* value : {"?1", "zeroblob(67108865)"}) {
    SCOPED_TRACE(value);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    makeGoodStore();
    exec(path, std::string("UPDATE LoginEntity SET imageurl = ") + value, longText);
    platform::LogCapture log;
    expectNewSignInKept();
    EXPECT_EQ(log.count(path + " is damaged"), 1u) << log.lines().size();
    EXPECT_TRUE(fs::exists(path + ".corrupt"));
    EXPECT_LT(fs::file_size(path), 1u << 20);
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 4096u);
    log.clear();
    CoreDataManager::resetShared();
    ASSERT_TRUE(LoginEntity::findByDictionary({{"empid", Value(9)}}));
    EXPECT_EQ(log.count("is damaged"), 0u);
  }
}

// Each column holds what the program writes there. Earlier builds kept a
// reply's texts whole: one past its column's limit (a 60 MiB picture
// address, a token longer than any server takes) is cleared where it
// stands at the open, with one line, once; the store, its record and the
// 150 others are kept. A number longer than any column of numbers held is
// damage: the store is set aside once and its records carried without it.
// Either way the sign-in stays and the next start reads a store of ordinary
// size. A value at its limit is the program's own: kept, read whole, and
// written by a save, where one past it is refused.
TEST_F(LoginStoreTrustTest, AValuePastItsColumnsLimitCostsThatValueAndTheSignInKept) {
  const std::string path = CoreDataManager::storePath();
  const std::string text = std::to_string(LoginEntity::kMostTextBytes);
  const std::string past = std::to_string(LoginEntity::kMostTextBytes + 1);
  const std::string longText(62914560, 'x');
  const struct {
    const char* column;
    std::string value;  // SQL; ?1 is a text of 62,914,560 'x', as printf('%.*c', 62914560, 'x') makes it
    bool cleared, damaged;
  } cases[] = {
      {"imageurl", "?1", true, false},
      {"accesstoken", "printf('%.*c', " + past + ", 'x')", true, false},
      {"refreshtoken", "zeroblob(" + past + ")", true, false},
      {"tenantid", "'" + std::string(LoginEntity::kMostNumberBytes + 1, 'x') + "'", true, true},
      {"imageurl", "printf('%.*c', " + text + ", 'x')", false, false},
      {"tenantid", "'" + std::string(LoginEntity::kMostNumberBytes, 'x') + "'", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.value);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    UserDefaultsAccess::setValue(Value(7), UserDefaultsKey::empId);
    makeGoodStore();
    exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
               "INSERT INTO LoginEntity (empid, accesstoken) SELECT 100 + i, 'other' FROM n;");
    exec(path, "UPDATE LoginEntity SET " + std::string(c.column) + " = " + c.value + " WHERE empid = 7",
         c.value == "?1" ? longText : std::string());
    {
      platform::LogCapture log;
      auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
      ASSERT_TRUE(record) << testing::PrintToString(log.lines());
      EXPECT_EQ(log.count(path + " is damaged"), c.damaged ? 1u : 0u) << testing::PrintToString(log.lines());
      EXPECT_EQ(fs::exists(path + ".corrupt"), c.damaged);
      EXPECT_EQ(log.contains("longer than the program writes left out"), c.damaged);
      EXPECT_EQ(log.count("an earlier build kept longer than the program writes cleared (" + std::string(c.column) + ")"),
                c.cleared && !c.damaged ? 1u : 0u)
          << testing::PrintToString(log.lines());
      EXPECT_EQ(record->valueForKey(c.column).isNull(), c.cleared);
      if (std::string(c.column) != "accesstoken") {
        EXPECT_EQ(record->accesstoken, "token-7");
      }
      EXPECT_EQ(record->apikey, "key-7");
      EXPECT_EQ(record->logintype, "U");
      auto all = LoginEntity::fetchObjects(std::nullopt, std::nullopt);
      ASSERT_TRUE(all);
      // A replacement carries a hundred records besides the sign-in's.
      EXPECT_EQ(all->size(), c.damaged ? 101u : 151u);
      for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 4096u);
    }
    if (c.damaged) {
      EXPECT_LT(fs::file_size(path), 1u << 20);
    }
    CoreDataManager::resetShared();
    platform::LogCapture log;
    ASSERT_TRUE(LoginEntity::findByDictionary({{"empid", Value(7)}}));
    EXPECT_EQ(log.count("is damaged"), 0u) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("cleared"), 0u) << testing::PrintToString(log.lines());
  }
  // The program writes nothing past a column's limit.
  auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(record);
  record->imageurl = std::string(static_cast<std::size_t>(LoginEntity::kMostTextBytes) + 1, 'x');
  const platform::Status refused = CoreDataManager::shared().mainManagedObjectContext().save();
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("imageurl is longer than the store keeps"), std::string::npos) << refused.message();
  record->imageurl = std::string(static_cast<std::size_t>(LoginEntity::kMostTextBytes), 'x');
  ASSERT_TRUE(CoreDataManager::shared().mainManagedObjectContext().save().ok());
  CoreDataManager::resetShared();
  platform::LogCapture log;
  record = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->imageurl->size(), static_cast<std::size_t>(LoginEntity::kMostTextBytes));
  EXPECT_EQ(log.count("is damaged"), 0u);
}

// A store that is damaged is set aside as it was found, though it also
// holds a text an earlier build kept past its column's limit, which an
// intact store would have cleared first: the copy kept is the store byte
// for byte, and the records carried leave out both long values.
TEST_F(LoginStoreTrustTest, ADamagedStoreHoldingAnEarlierBuildsLongTextIsSetAsideAsFound) {
  const std::string path = CoreDataManager::storePath();
  CoreDataManager::resetShared();
  fs::remove_all(platform::DataRoot::applicationSupportDirectory());
  UserDefaultsAccess::setValue(Value(7), UserDefaultsKey::empId);
  makeGoodStore();
  exec(path, "UPDATE LoginEntity SET refreshtoken = printf('%.*c', " +
                 std::to_string(LoginEntity::kMostTextBytes + 1) + ", 'r') WHERE empid = 7;"
                 "INSERT INTO LoginEntity (empid, tenantid) VALUES (100, '" +
                 std::string(LoginEntity::kMostNumberBytes + 1, 'x') + "')");
  const std::string found = bytesOf(path);
  platform::LogCapture log;
  auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(record) << testing::PrintToString(log.lines());
  EXPECT_EQ(log.count(path + " is damaged"), 1u) << testing::PrintToString(log.lines());
  EXPECT_EQ(log.count("cleared"), 0u) << testing::PrintToString(log.lines());
  EXPECT_EQ(log.count("2 values longer than the program writes left out"), 1u) << testing::PrintToString(log.lines());
  EXPECT_TRUE(bytesOf(path + ".corrupt") == found);
  EXPECT_EQ(record->accesstoken, "token-7");
  EXPECT_FALSE(record->refreshtoken.has_value());
}

// A column name is the program's in any case of its letters, as SQLite
// takes it: "APIKEY" is held to the apikey column's limit (its long value
// cleared), and a damaged store's "EMPID" still finds the current sign-in's
// record, however late.
TEST_F(LoginStoreTrustTest, AColumnSpelledInAnotherCaseIsTheProgramsOwn) {
  const std::string path = CoreDataManager::storePath();
  const std::string pastText = std::to_string(LoginEntity::kMostTextBytes + 1);
  const struct {
    const char* what;
    std::string sql;
    bool apikeyKept;
    bool damaged;
  } cases[] = {
      {"APIKEY past its limit",
       "CREATE TABLE LoginEntity (accesstoken TEXT, APIKEY TEXT, empid INTEGER, logintype TEXT);"
       "INSERT INTO LoginEntity VALUES ('token-7', printf('%.*c', " + pastText + ", 'k'), 7, 'U');",
       false, false},
      {"EMPID in a damaged store, the record after 200 others",
       "CREATE TABLE LoginEntity (accesstoken TEXT, apikey TEXT, EMPID INTEGER, logintype TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
       "INSERT INTO LoginEntity (empid) SELECT NULL FROM n;"
       "INSERT INTO LoginEntity VALUES ('token-7', 'key-7', 7, 'U');"
       "CREATE VIEW v AS SELECT 1;",
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    ASSERT_TRUE(platform::DataRoot::createDirectories().ok());
    UserDefaultsAccess::setValue(Value(7), UserDefaultsKey::empId);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
    exec(path, c.sql);
    platform::LogCapture log;
    auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
    ASSERT_TRUE(record) << testing::PrintToString(log.lines());
    EXPECT_EQ(record->accesstoken, "token-7");
    EXPECT_EQ(record->apikey.has_value(), c.apikeyKept);
    EXPECT_EQ(log.count(path + " is damaged"), c.damaged ? 1u : 0u) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("cleared (APIKEY)"), c.damaged ? 0u : 1u) << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("Sign-in flag without a login record"));
    CoreDataManager::resetShared();
    platform::LogCapture again;
    ASSERT_TRUE(LoginEntity::findByDictionary({{"empid", Value(7)}}));
    EXPECT_EQ(again.count("is damaged"), 0u) << testing::PrintToString(again.lines());
  }
}

// A schema whose damage asks SQLite for all memory is refused the same way
// at every open: taken for damage at the second refusal, set aside, and a
// new sign-in is kept rather than none ever again.
TEST_F(LoginStoreTrustTest, ASchemaAskingForAllMemoryIsDamage) {
  const std::string path = CoreDataManager::storePath();
  makeGoodStore();
  CoreDataManager::resetShared();
  const std::string damaged = testsupport::SchemaAskingForAllMemory();
  ASSERT_FALSE(damaged.empty());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
  const testsupport::Prepared check = testsupport::PrepareOn(path, "PRAGMA quick_check(1)");
  EXPECT_EQ(check.code, SQLITE_NOMEM) << check.message;
  platform::LogCapture log;
  expectNewSignInKept();
  EXPECT_TRUE(fs::exists(path + ".corrupt"));
  EXPECT_EQ(log.count(path + " is damaged"), 1u) << testing::PrintToString(log.lines());
}

// The bound on a statement's work changes no answer for stores of the size
// the program writes: random stores read through the program's store and
// through a plain connection give the same records.
TEST_F(LoginStoreTrustTest, BoundedStatementsReadWhatAPlainReadReads) {
  const std::string path = CoreDataManager::storePath();
  std::mt19937 random(86);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    CoreDataManager::resetShared();
    fs::remove_all(platform::DataRoot::applicationSupportDirectory());
    ASSERT_TRUE(platform::DataRoot::createDirectories().ok());
    const int rows = round == 0 ? 0 : static_cast<int>(random() % (round < 10 ? 300 : 5000));
    std::string sql = "CREATE TABLE LoginEntity (" + std::string(kColumns) + "); BEGIN;";
    for (int i = 0; i < rows; ++i) {
      sql += "INSERT INTO LoginEntity (accesstoken, empid, logintype, refreshtoken) VALUES ('t" +
             std::to_string(random()) + "', " + std::to_string(random() % 50) + ", 'U', hex(randomblob(" +
             std::to_string(random() % 2000) + ")));";
    }
    exec(path, sql + "COMMIT;");
    // One plain connection for the round: each statement run afresh reads
    // the file as it stands, and a reset leaves no lock for the store.
    struct PlainReader {
      sqlite3* db = nullptr;
      sqlite3_stmt* st = nullptr;
      ~PlainReader() {
        sqlite3_finalize(st);
        sqlite3_close(db);
      }
    } reader;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader.db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(reader.db, "SELECT accesstoken FROM LoginEntity WHERE empid = ? ORDER BY rowid", -1,
                                 &reader.st, nullptr),
              SQLITE_OK);
    for (int empid = 0; empid < 50; ++empid) {
      std::vector<std::string> plain;
      sqlite3_stmt* st = reader.st;
      sqlite3_bind_int(st, 1, empid);
      while (sqlite3_step(st) == SQLITE_ROW) plain.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_reset(st);
      auto fetched = LoginEntity::fetchObjects(Predicate{{{"empid", Value(empid)}}}, std::nullopt);
      ASSERT_TRUE(fetched);
      std::vector<std::string> bounded;
      for (const auto& e : *fetched) bounded.push_back(e->accesstoken.value_or(""));
      EXPECT_EQ(bounded, plain) << empid;
    }
    EXPECT_FALSE(fs::exists(path + ".corrupt"));
  }
}

// Every file event a replacement makes goes through here once the kill
// counter is set: SQLite's writes, syncs, truncations, creations and
// deletions are counted with the platform's moves as one sequence.
sqlite3_vfs* g_plainVfs = nullptr;

struct CountedFile {
  sqlite3_file base;
  const char* path;
  sqlite3_file* real;
};

int Counted(const char* path) {
  return platform::FileFaults::check(path ? path : "", platform::FileFaults::Access::kWrite) != 0 ? SQLITE_IOERR
                                                                                                  : SQLITE_OK;
}
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }
int CountedClose(sqlite3_file* f) {
  int rc = Real(f)->pMethods ? Real(f)->pMethods->xClose(Real(f)) : SQLITE_OK;
  sqlite3_free(Real(f));
  return rc;
}
int CountedRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); }
int CountedWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  if (int rc = Counted(reinterpret_cast<CountedFile*>(f)->path)) return rc;
  return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
int CountedTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = Counted(reinterpret_cast<CountedFile*>(f)->path)) return rc;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int CountedSync(sqlite3_file* f, int flags) {
  if (int rc = Counted(reinterpret_cast<CountedFile*>(f)->path)) return rc;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int CountedSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int CountedLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int CountedUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CountedReserved(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int CountedControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int CountedSector(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int CountedCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

const sqlite3_io_methods kCountedMethods = {
    1, CountedClose, CountedRead, CountedWrite, CountedTruncate, CountedSync, CountedSize, CountedLock,
    CountedUnlock, CountedReserved, CountedControl, CountedSector, CountedCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int CountedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* counted = reinterpret_cast<CountedFile*>(f);
  counted->base.pMethods = nullptr;
  if ((flags & SQLITE_OPEN_CREATE) && name) {
    if (int rc = Counted(name)) return rc;
  }
  counted->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_plainVfs->szOsFile));
  std::memset(counted->real, 0, static_cast<std::size_t>(g_plainVfs->szOsFile));
  counted->path = name;
  int rc = g_plainVfs->xOpen(g_plainVfs, name, counted->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    sqlite3_free(counted->real);
    return rc;
  }
  counted->base.pMethods = &kCountedMethods;
  return rc;
}
int CountedDelete(sqlite3_vfs*, const char* name, int sync) {
  if (int rc = Counted(name)) return rc;
  return g_plainVfs->xDelete(g_plainVfs, name, sync);
}
int CountedAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_plainVfs->xAccess(g_plainVfs, name, flags, out);
}
int CountedFullPath(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_plainVfs->xFullPathname(g_plainVfs, name, n, out);
}
int CountedRandom(sqlite3_vfs*, int n, char* out) { return g_plainVfs->xRandomness(g_plainVfs, n, out); }
int CountedSleep(sqlite3_vfs*, int us) { return g_plainVfs->xSleep(g_plainVfs, us); }
int CountedTime(sqlite3_vfs*, double* out) { return g_plainVfs->xCurrentTime(g_plainVfs, out); }
int CountedError(sqlite3_vfs*, int n, char* out) { return g_plainVfs->xGetLastError(g_plainVfs, n, out); }
int CountedTime64(sqlite3_vfs*, sqlite3_int64* out) { return g_plainVfs->xCurrentTimeInt64(g_plainVfs, out); }

// Installs the counting file layer as SQLite's default (in a child process).
void CountSqliteFileEvents() {
  g_plainVfs = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs counted;
  counted = *g_plainVfs;
  counted.iVersion = 2;
  counted.szOsFile = sizeof(CountedFile);
  counted.zName = "counted";
  counted.pNext = nullptr;
  counted.xOpen = CountedOpen;
  counted.xDelete = CountedDelete;
  counted.xAccess = CountedAccess;
  counted.xFullPathname = CountedFullPath;
  counted.xRandomness = CountedRandom;
  counted.xSleep = CountedSleep;
  counted.xCurrentTime = CountedTime;
  counted.xGetLastError = CountedError;
  counted.xCurrentTimeInt64 = CountedTime64;
  sqlite3_vfs_register(&counted, 1);
}

// The replacement of a damaged store, killed at each of its file events in
// turn (a child process ended there, as a kill ends it), then the next
// start: the sign-in the damaged store held is always there, on a file
// system with hard links and on one without (the kept copy is then copied).
TEST_F(LoginStoreTrustTest, ReplacingADamagedStoreKeepsTheSignInWhereverItIsKilled) {
  const std::string path = CoreDataManager::storePath();
  const std::string folder = platform::DataRoot::applicationSupportDirectory();
  makeGoodStore();
  exec(path, "CREATE TABLE Other (x)");
  const std::string damaged = bytesOf(path);
  const std::string journal(512, '\x01');
  for (const int linkRefusal : {0, EPERM, EOPNOTSUPP, EMLINK, ENOSYS}) {
    SCOPED_TRACE(linkRefusal == 0 ? std::string("links made") : "links refused: " + std::string(std::strerror(linkRefusal)));
    int killedAt = 0;
    for (int events = 0; events < 200; ++events) {
      SCOPED_TRACE("killed at file event " + std::to_string(events));
      CoreDataManager::resetShared();
      fs::remove_all(folder);
      fs::create_directories(folder);
      std::ofstream(path, std::ios::binary) << damaged;
      std::ofstream(path + "-journal", std::ios::binary) << journal;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        CountSqliteFileEvents();
        if (linkRefusal != 0) platform::FileFaults::inject(folder, platform::FileFaults::Access::kLink, linkRefusal);
        platform::FileFaults::injectAfter(folder, platform::FileFaults::Access::kWrite, platform::FileFaults::kKilled,
                                          static_cast<unsigned>(events));
        platform::LogCapture quiet;
        (void)CoreDataManager::shared().loadError();
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      CoreDataManager::resetShared();
      platform::LogCapture log;
      auto record = LoginEntity::findByDictionary({{"empid", Value(7)}});
      ASSERT_TRUE(record) << testing::PrintToString(log.lines());
      EXPECT_EQ(record->accesstoken, "token-7");
      EXPECT_EQ(CoreDataManager::shared().loadError(), "");
      EXPECT_EQ(bytesOf(path + ".corrupt"), damaged) << "the damaged store is kept for inspection";
      if (!killed) {
        killedAt = events;
        break;
      }
    }
    EXPECT_GE(killedAt, 8) << "the replacement's file events were all reached";
  }
}

}  // namespace
