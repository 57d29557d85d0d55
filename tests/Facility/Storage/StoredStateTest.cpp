/*
 * Exercises the stored defaults, the role read from them and the login records in a SQLite file,
 * by writing values and reading them back. CoreDataManager::resetShared() drops the shared
 * manager, so the next lookup opens the store again and its answer has to come from disk. The
 * damage tests depend on one order: save, reset, change the file's bytes, start a LogCapture, then
 * look a record up, which opens the store and triggers the handling under test. A reset left out
 * would leave an open store and remembered records in the way.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/DamagedFile.h"

using platform::Value;

namespace {

class StoredStateTest : public CoreFixture {};

// Inserts and saves in one go, so a test can reset right afterwards and find the record on disk. A
// second call with the same empid adds a second record instead of updating the first; the
// duplicate test relies on this.
std::shared_ptr<LoginEntity> saveLogin(std::int64_t empid, const char* token, const char* type = "U") {
  auto e = LoginEntity::insertFromDictionary({{"empid", Value(empid)}});
  e->accesstoken = token;
  e->logintype = type;
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  return e;
}

TEST_F(StoredStateTest, TypedReadsTakeOnlyTheKeysOwnType) {
  // Writing through the raw defaults plants values of the wrong type: text under the number and
  // flag keys, a number under the text key.
  auto& d = UserDefaultsKey::defaults();
  (void)d.setString("12", "empid");
  (void)d.setString("true", "isuserinvited");
  (void)d.setInteger(7, "serverurl");
  // Nothing is converted: the text "12" is not parsed as 12, nor "true" as a set flag. A server
  // URL of the wrong type reads as empty text, not as "7".
  EXPECT_FALSE(UserDefaultsAccess::getInt(UserDefaultsKey::empId));
  EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
  EXPECT_EQ(UserDefaultsAccess::storedServerUrl(), "");

  UserDefaultsAccess::setValue(Value(std::int64_t{12}), UserDefaultsKey::empId);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
  UserDefaultsAccess::setValue(Value("http://h"), UserDefaultsKey::serverUrl);
  EXPECT_EQ(UserDefaultsAccess::getInt(UserDefaultsKey::empId), 12);
  EXPECT_TRUE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
  EXPECT_EQ(UserDefaultsAccess::storedServerUrl(), "http://h");
  // A stored false and a value of the wrong type look the same to isSet.
  UserDefaultsAccess::setValue(Value(false), UserDefaultsKey::isUserInvited);
  EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
}

// Only the numbers 2 and 3 give an admin role. A missing value, 0, 1, the out-of-range 4 and the
// text "3" fall back to the plain user, so an odd stored value cannot raise the role.
TEST_F(StoredStateTest, CurrentRoleMapsEveryStoredValue) {
  struct Case {
    std::optional<Value> stored;
    CurrentRole role;
  } cases[] = {
      {std::nullopt, CurrentRole::kUser}, {Value(0), CurrentRole::kUser},          {Value(1), CurrentRole::kUser},
      {Value(2), CurrentRole::kTenantAdmin}, {Value(3), CurrentRole::kFacilityAdmin}, {Value(4), CurrentRole::kUser},
      {Value("3"), CurrentRole::kUser},
  };
  for (const auto& c : cases) {
    // The key is cleared first, because the "absent" case writes nothing and would otherwise see a
    // value left from before.
    auto& d = UserDefaultsKey::defaults();
    (void)d.removeObjectForKey(kMyCurrentUserKey);
    if (c.stored) (void)d.setObject(*c.stored, kMyCurrentUserKey);
    EXPECT_EQ(CurrentUserType::shared().currentUser(), c.role) << (c.stored ? c.stored->description() : "absent");
  }
  // The way back must use the same numbers: kFacilityAdmin is stored as 3, which the table above
  // reads as that role.
  CurrentUserType::shared().setCurrentUser(CurrentRole::kFacilityAdmin);
  EXPECT_EQ(UserDefaultsKey::defaults().integerObjectForKey(kMyCurrentUserKey), 3);
}

TEST_F(StoredStateTest, InsertFromDictionaryLeavesOtherAttributesEmpty) {
  auto e = LoginEntity::insertFromDictionary({{"empid", Value(7)}, {"apikey", Value(5)}});
  EXPECT_EQ(e->empid, 7);
  EXPECT_FALSE(e->apikey);  // wrong type is not stored
  EXPECT_FALSE(e->accesstoken);
  EXPECT_FALSE(e->issso);
  // Attributes without a value are left out of the dictionary, so only empid is counted; the
  // refused apikey leaves no entry either.
  EXPECT_EQ(e->dictionaryValue().size(), 1u);
}

TEST_F(StoredStateTest, SaveWritesOnlyChangesAndRecordsSurviveReopening) {
  auto& ctx = CoreDataManager::shared().mainManagedObjectContext();
  EXPECT_FALSE(ctx.hasChanges());
  auto e = saveLogin(7, "tok");
  EXPECT_FALSE(ctx.hasChanges());
  // The saved record has its row id, and SQLite numbers rows from 1 by default.
  EXPECT_GT(e->rowid(), 0);
  // Assigning to a field of a saved record is enough for the context to see a pending change;
  // there is no separate call to mark it.
  e->refreshtoken = "r1";
  EXPECT_TRUE(ctx.hasChanges());
  ctx.saveChanges();
  EXPECT_FALSE(ctx.hasChanges());

  // The two tokens were written by separate saves, an insert and an update, and both must be found
  // in the one record read back from disk.
  CoreDataManager::resetShared();
  auto found = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->accesstoken, "tok");
  EXPECT_EQ(found->refreshtoken, "r1");
  EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", Value(8)}}));
}

TEST_F(StoredStateTest, DuplicateRecordsResolveToTheOldestForEveryReader) {
  saveLogin(7, "first");
  saveLogin(7, "second");
  CoreDataManager::resetShared();
  auto found = LoginEntity::findByDictionary({{"empid", Value(7)}});
  auto fetched = LoginEntity::fetchObjects(Predicate{{{"empid", Value(7)}}}, std::nullopt);
  ASSERT_TRUE(found);
  ASSERT_TRUE(fetched);
  ASSERT_EQ(fetched->size(), 2u);
  EXPECT_EQ(found->accesstoken, "first");
  // Compares the pointers, not the contents: both readers hand out the same object for one row, so
  // a change made through one is seen through the other.
  EXPECT_EQ(found, fetched->front());
}

// A repeated fetch is answered from memory, yet each predicate by its own
// answer: no text of one bind can read as the end of one and the start of
// the next, and a number keeps every digit.
TEST_F(StoredStateTest, EachPredicateAFetchRemembersIsAnsweredAlone) {
  auto e = LoginEntity::insertFromDictionary({{"empid", Value(7)}});
  e->accesstoken = std::string("a\x1fstring:b");
  e->apikey = "c";
  e->logintype = "U";
  auto& context = CoreDataManager::shared().mainManagedObjectContext();
  ASSERT_TRUE(context.save().ok());
  // In the first pair, binds joined by \x1f and a type word would both read a, \x1f, string:b,
  // \x1f, string:c, though they are split differently. In the second, 7.000000001 printed with six
  // digits would become 7. The third shows that the text "7" still finds the row whose empid is 7.
  const struct {
    Predicate first, second;
    std::size_t secondFinds;
  } cases[] = {
      {Predicate{{{"accesstoken", Value(std::string("a\x1fstring:b"))}, {"apikey", Value("c")}}},
       Predicate{{{"accesstoken", Value("a")}, {"apikey", Value(std::string("b\x1fstring:c"))}}}, 0},
      {Predicate{{{"empid", Value(7.0)}}}, Predicate{{{"empid", Value(7.000000001)}}}, 0},
      {Predicate{{{"empid", Value(7)}}}, Predicate{{{"empid", Value("7")}}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second.description());
    // The first fetch fills the memory and the second must not be served from it. If the first two
    // pairs shared an entry, their second fetch would report 1 record instead of 0.
    auto first = context.fetch(c.first, {});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().size(), 1u);
    auto second = context.fetch(c.second, {});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().size(), c.secondFinds);
  }
}

TEST_F(StoredStateTest, FetchErrorsAreLoggedAndGiveNone) {
  platform::LogCapture log;
  // An attribute the store does not know makes the fetch itself fail. The caller gets no value and
  // no exception, and the reason is found only in the log.
  EXPECT_FALSE(LoginEntity::fetchObjects(Predicate{{{"nosuch", Value(1)}}}, std::nullopt));
  EXPECT_TRUE(log.contains("Error while fetching the NSManagedObjects with predicate :- nosuch == 1"));
  EXPECT_FALSE(LoginEntity::findByDictionary({{"nosuch", Value(1)}}));
  EXPECT_TRUE(log.contains("Error while finding the NSManagedObject with dict :- "));
}

TEST_F(StoredStateTest, UpdateLoginTypeRewritesTheCurrentRecord) {
  saveLogin(9, "t", "U");
  CurrentUserType::shared().updateLoginType();  // no "empid": nothing happens
  // The stored "empid" selects the record to rewrite, here the one saved above with login type
  // "U".
  UserDefaultsAccess::setValue(Value(9), UserDefaultsKey::empId);
  CurrentUserType::shared().setCurrentUser(CurrentRole::kTenantAdmin);
  CurrentUserType::shared().syncLoginType();
  // After the reset the "T" can only come from disk, so the sync must have saved the record and
  // not just changed it in memory.
  CoreDataManager::resetShared();
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(9)}})->logintype, "T");
}

// Gives a marker text when the file is missing or unreadable, so a comparison with expected bytes
// fails with a clear message.
std::string FileContents(const std::string& path) {
  auto bytes = platform::FileManager::defaultManager().contentsAtPath(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// A store file that holds no usable store is set aside with one line naming
// it, and a new, empty store takes logins again: the user is not locked out.
TEST_F(StoredStateTest, DamagedStoreIsSetAsideAndStartsAfresh) {
  const std::string path = CoreDataManager::storePath();
  saveLogin(1, "kept");
  CoreDataManager::resetShared();
  // Taken after the reset, when the store is no longer in use; each damaged version below is
  // derived from these bytes.
  const std::string good = FileContents(path);
  ASSERT_GE(good.size(), 4096u);
  auto cases = testsupport::DamagedVersionsOf(good);
  // The first 100 bytes of a SQLite file are its header; the rest stays as it was, so the length
  // does not change.
  cases.push_back({"first 100 bytes overwritten", std::string(100, 'x') + good.substr(100)});
  cases.push_back({"table page flipped", testsupport::FlippedBytes(good, 4096, 64)});
  // SQLite answers this one with a plain error, not corruption.
  cases.push_back({"a schema format SQLite cannot read", good.substr(0, 44) + std::string("\0\0\0\x63", 4) + good.substr(48)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round ends with an open store, which has to be let go before its file is
    // overwritten.
    CoreDataManager::resetShared();
    // Each case a first damage: a later one would not replace the copy.
    for (const char* kept : {".corrupt", ".corrupt-journal"}) std::filesystem::remove(path + kept);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes; }
    // A journal of the damaged file goes aside with it, not into the new one.
    { std::ofstream(path + "-journal", std::ios::binary | std::ios::trunc) << std::string(512, '\x01'); }
    platform::LogCapture log;
    EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", Value(1)}}));
    // Starting afresh counts as a successful load, so no error is left for callers to show.
    EXPECT_EQ(CoreDataManager::shared().loadError(), "");
    EXPECT_EQ(log.count(path), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(path + " is damaged"));
    EXPECT_FALSE(log.contains("Unresolved error"));
    EXPECT_EQ(FileContents(path + ".corrupt"), c.bytes);
    // SQLite rolls back (here: drops) the journal of a store it opens; one
    // never opened goes aside with it.
    if (c.bytes.empty()) {
      EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(path + ".corrupt-journal"));
    }
    // A journal left beside the new store could be taken by SQLite for its own and played back
    // into it.
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path + "-journal"));

    saveLogin(2, "fresh");
    // Reading "fresh" back after a reset shows that the new store is a working file on disk and
    // not just held in memory.
    CoreDataManager::resetShared();
    auto fresh = LoginEntity::findByDictionary({{"empid", Value(2)}});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->accesstoken, "fresh");
  }
}

// Damage to another part of the store spares the login records: quick_check
// fails, so the store is set aside, but what the record table still reads is
// carried into the new store and the sign-in stays.
TEST_F(StoredStateTest, TheLoginRecordsADamagedStoreStillReadsAreCarriedOver) {
  const std::string path = CoreDataManager::storePath();
  saveLogin(6, "revoked");
  saveLogin(7, "current");
  CoreDataManager::resetShared();
  // Both are read from the store itself, since the place to damage depends on them.
  int pageSize = 0, rootPage = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Forty blobs of 1000 bytes need more than one ordinary page, so the root of Other leads to
    // further pages. Wrecking that root breaks this table while the pages of the login table stay
    // intact.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Other (x BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                           "INSERT INTO Other SELECT randomblob(1000) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_master "
                                     "WHERE name = 'Other'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    rootPage = sqlite3_column_int(st, 0);
    pageSize = sqlite3_column_int(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  std::string bytes = FileContents(path);
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(rootPage) * pageSize);
  // SQLite counts pages from 1: with 4096-byte pages, root page 5 would start at 4 * 4096 = 16384.
  // The byte 0x5a is no valid page type, so the check of the store fails, and the file keeps its
  // length.
  bytes.replace(static_cast<std::size_t>(rootPage - 1) * pageSize, pageSize, std::string(pageSize, '\x5a'));
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }

  platform::LogCapture log;
  auto current = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(current) << testing::PrintToString(log.lines());
  EXPECT_EQ(current->accesstoken, "current");
  auto revoked = LoginEntity::findByDictionary({{"empid", Value(6)}});
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->accesstoken, "revoked");
  EXPECT_TRUE(log.contains(path + " is damaged")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("2 login records it still held carried into the new store"));
  // The copy set aside holds the damaged bytes unchanged, even though records were read out of it.
  EXPECT_EQ(FileContents(path + ".corrupt"), bytes);
  // The lookups above may have been answered from memory; this one must find the carried record in
  // the new file.
  CoreDataManager::resetShared();
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(7)}})->accesstoken, "current") << "kept in the new store";
}

// A store whose login table lacks a column a record is written with (its
// text damaged: "apikey" read as "apitru") keeps its records and takes new
// sign-ins; one set aside carries what it read of the known columns.
TEST_F(StoredStateTest, ALoginTableLackingAColumnKeepsItsRecordsAndTakesNewOnes) {
  const std::string path = CoreDataManager::storePath();
  CoreDataManager::resetShared();
  // sqlite3_open creates a missing file but not the folders above it, and nothing in this test has
  // opened the store yet.
  ASSERT_TRUE(platform::DataRoot::createDirectories().ok());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE LoginEntity (accesstoken TEXT, apitru TEXT, empid INTEGER, "
                           "facilityAdmin TEXT, imageurl TEXT, issso INTEGER, logintype TEXT, refreshtoken TEXT, "
                           "tenantAdmin TEXT, tenantid INTEGER, tokenexpiredin INTEGER, version TEXT);"
                           "INSERT INTO LoginEntity (accesstoken, empid) VALUES ('token-7', 7);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto old = LoginEntity::findByDictionary({{"empid", Value(7)}});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->accesstoken, "token-7");
  // Saving has to succeed although the table has no "apikey" column to write to.
  saveLogin(9, "token-9");
  CoreDataManager::resetShared();
  auto kept = LoginEntity::findByDictionary({{"empid", Value(9)}});
  ASSERT_TRUE(kept) << "the sign-in saved to the store is kept";
  EXPECT_EQ(kept->accesstoken, "token-9");
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(7)}})->accesstoken, "token-7");
  CoreDataManager::resetShared();
}

// One that cannot be read may hold good records: it is left as it is, named
// once with the reason, and every fetch and save fails without touching it.
TEST_F(StoredStateTest, UnreadableStoreIsLeftAlone) {
  const std::string path = CoreDataManager::storePath();
  saveLogin(1, "kept");
  CoreDataManager::resetShared();
  const std::string good = FileContents(path);
  // Each case puts its obstacle in place through make, at the moment its round starts; error is
  // the system's own text for it, expected in the log line.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"no permission", [&] { platform::FileFaults::inject(path, platform::FileFaults::Access::kRead, EACCES); },
       "Permission denied"},
      {"input/output error", [&] { platform::FileFaults::inject(path, platform::FileFaults::Access::kRead, EIO); },
       "Input/output error"},
      {"a folder in its place",
       [&] {
         // The good store is moved away, not deleted, so the round can put it back. The folder is
         // given something inside so that removing or replacing it would be noticed.
         std::filesystem::rename(path, path + ".moved");
         std::filesystem::create_directories(path + "/inside");
       },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FileFaults::Scope faults;
    // The store must be closed before the obstacle appears, or an already open one would go on
    // answering.
    CoreDataManager::resetShared();
    c.make();
    platform::LogCapture log;
    EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", Value(1)}}));
    // Inserting and saving without a usable store must neither crash nor create a file; the last
    // check of the test looks for this record.
    LoginEntity::insertFromDictionary({{"empid", Value(3)}});
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    EXPECT_TRUE(log.contains("cannot read " + path + ": " + c.error));
    EXPECT_FALSE(log.contains("Unresolved error"));
    // Unreadable is not the same as damaged: no copy is set aside.
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path + ".corrupt"));
    // The fault is lifted before the file is read back for the comparison below.
    platform::FileFaults::clear();
    if (std::filesystem::is_directory(path)) {
      EXPECT_TRUE(std::filesystem::exists(path + "/inside"));
      // Needed only in the folder case: a rename cannot put a file where a folder stands, so the
      // folder goes first.
      std::filesystem::remove_all(path);
      std::filesystem::rename(path + ".moved", path);
    }
    EXPECT_EQ(FileContents(path), good);
  }
  CoreDataManager::resetShared();
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(1)}})->accesstoken, "kept");
  // Record 3 was inserted in every round, and none of those attempts may have reached the file.
  EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", Value(3)}}));
}

}  // namespace
