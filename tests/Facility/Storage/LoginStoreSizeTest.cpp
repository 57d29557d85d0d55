// The login store at the most records it is sized for: its opening checks,
// a fetch and a save of a sign-in all pass the step bound with the margin
// it states, and nothing is set aside.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "tests/support/CoreFixture.h"

using platform::Value;

namespace {

namespace fs = std::filesystem;

class LoginStoreSizeTest : public CoreFixture {};

TEST_F(LoginStoreSizeTest, TheStoresStatementsAtItsLargestPassTheBound) {
  const std::string path = CoreDataManager::storePath();
  // Clears the highest step count so far, so the figure read at the end belongs to this test's
  // statements.
  platform::SqliteOpener::forgetMostStepsForTesting();
  {
    // The program makes the store and its first record itself, so the rows added below go into its
    // own schema. The reset then lets go of the store before plain SQLite opens the file.
    auto e = LoginEntity::insertFromDictionary({{"empid", Value(1)}});
    e->accesstoken = "token-1";
    e->logintype = "U";
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    CoreDataManager::resetShared();
  }
  // Records of a sign-in reply's size: tokens of some kilobyte, a picture's
  // address, the rest short.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Counting starts at 2 because employee 1 is already stored, so the table ends with exactly
  // kMostLoginRecords rows. Each token is 500 random bytes in hex, which is 1000 characters.
  ASSERT_EQ(sqlite3_exec(db,
                         ("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(CoreDataManager::kMostLoginRecords) +
                          ") INSERT INTO LoginEntity (accesstoken, apikey, empid, facilityAdmin, imageurl, issso, "
                          "logintype, refreshtoken, tenantAdmin, tenantid, tokenexpiredin, version) SELECT "
                          "hex(randomblob(500)), hex(randomblob(16)), i, 'N', 'https://images.example/' || i || "
                          "'.png', 0, 'U', hex(randomblob(500)), 'N', 7, 3600, '2.1' FROM n")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  // Makes the next fetch open the filled store afresh, so the opening checks run over all its
  // records.
  CoreDataManager::resetShared();
  platform::LogCapture log;
  auto first = LoginEntity::findByDictionary({{"empid", Value(1)}});
  ASSERT_TRUE(first) << testing::PrintToString(log.lines());
  EXPECT_EQ(first->accesstoken, "token-1");
  // This record was inserted last, so a scan in row order passes all the others before reaching
  // it.
  auto last = LoginEntity::findByDictionary({{"empid", Value(CoreDataManager::kMostLoginRecords)}});
  ASSERT_TRUE(last) << testing::PrintToString(log.lines());
  last->accesstoken = "renewed";
  ASSERT_TRUE(CoreDataManager::shared().mainManagedObjectContext().save().ok());
  // Drops the objects held in memory, so the renewed token has to come from the file.
  CoreDataManager::resetShared();
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", Value(CoreDataManager::kMostLoginRecords)}})->accesstoken,
            "renewed");
  EXPECT_FALSE(log.contains("damaged")) << testing::PrintToString(log.lines());
  EXPECT_FALSE(fs::exists(path + ".corrupt"));
  const std::int64_t most = platform::SqliteOpener::mostStepsTaken();
  std::printf("most steps: %lld\n", static_cast<long long>(most));
  // The costliest statement may take at most half of the bound: with a bound of 1000 steps, 500
  // would pass and 501 would fail.
  EXPECT_LE(most * 2, CoreDataManager::kLoginBounds.stepsPerStatement);
}

}  // namespace
