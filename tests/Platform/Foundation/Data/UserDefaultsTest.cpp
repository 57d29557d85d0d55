/*
 * Drives the preferences store through its public calls and checks both what they return and what
 * lies on disk. A write goes through a suite object into one property list under the current data
 * root, and a later read has to agree with that file even when something else has moved, damaged
 * or rewritten it. Suite objects outlive a single test and are shared by name, so the tests use a
 * temporary data root for fresh files and mostly a suite name of their own. Where faults are
 * injected or log lines captured, the scope has to open before the call it watches.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace platform {
namespace {

// The data root is a member, so it is in place before a test body asks for its first suite and
// stays until the body has ended.
class UserDefaultsTest : public ::testing::Test {
 protected:
  TemporaryDataRoot root_;
  FileManager& fm_ = FileManager::defaultManager();
};

// Both read families over the same stored values: the typed reads with their
// type check, and the converting accessors.
TEST_F(UserDefaultsTest, ReadFamiliesTable) {
  auto& d = UserDefaults::suite("table");
  ASSERT_TRUE(d.setObject(Value("12"), "text12").ok());
  ASSERT_TRUE(d.setObject(Value("12abc"), "text12abc").ok());
  ASSERT_TRUE(d.setObject(Value("abc"), "textabc").ok());
  ASSERT_TRUE(d.setObject(Value(" -7x"), "textneg").ok());
  // Twenty digits are more than 64 bits hold, so this value shows that the converting read stops
  // at the largest integer instead of wrapping round.
  ASSERT_TRUE(d.setObject(Value("99999999999999999999"), "texthuge").ok());
  ASSERT_TRUE(d.setObject(Value("true"), "texttrue").ok());
  ASSERT_TRUE(d.setObject(Value(42), "int42").ok());
  ASSERT_TRUE(d.setObject(Value(2.5), "double").ok());
  ASSERT_TRUE(d.setObject(Value(true), "booltrue").ok());
  ASSERT_TRUE(d.setObject(Value(false), "boolfalse").ok());
  ASSERT_TRUE(d.setObject(Value::bytes("raw"), "data").ok());

  using OptS = std::optional<std::string>;
  using OptI = std::optional<std::int64_t>;
  using OptB = std::optional<bool>;
  // One stored value with the answer of each read. An empty optional means the read gives nothing;
  // the plain integer column has no such answer, so an absent key and bytes both read as 0 there.
  struct Row {
    const char* key;
    OptS typedString;   // stringObjectForKey
    OptI typedInteger;  // integerObjectForKey
    OptB typedBool;     // boolObjectForKey
    std::int64_t integer;  // integerForKey
    OptS string;           // stringForKey
  } rows[] = {
      {"absent", {}, {}, {}, 0, {}},
      {"text12", "12", {}, {}, 12, "12"},
      {"text12abc", "12abc", {}, {}, 12, "12abc"},
      {"textabc", "abc", {}, {}, 0, "abc"},
      {"textneg", " -7x", {}, {}, -7, " -7x"},
      {"texthuge", "99999999999999999999", {}, {}, std::numeric_limits<std::int64_t>::max(),
       "99999999999999999999"},
      {"texttrue", "true", {}, {}, 0, "true"},
      {"int42", {}, 42, {}, 42, "42"},
      {"double", {}, {}, {}, 2, "2.5"},
      {"booltrue", {}, {}, true, 1, "1"},
      {"boolfalse", {}, {}, false, 0, "0"},
      {"data", {}, {}, {}, 0, {}},
  };
  // The typed reads answer just for the stored type: the text "12" gives no typed integer, though
  // integerForKey makes 12 of it. The converting reads go the other way as well, so the integer 42
  // reads as "42" and true as 1 or "1".
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(d.stringObjectForKey(r.key), r.typedString);
    EXPECT_EQ(d.integerObjectForKey(r.key), r.typedInteger);
    EXPECT_EQ(d.boolObjectForKey(r.key), r.typedBool);
    EXPECT_EQ(d.integerForKey(r.key), r.integer);
    EXPECT_EQ(d.stringForKey(r.key), r.string);
  }
  // Text is not judged by its leading integer alone: "true" counts as true here although
  // integerForKey gives 0 for it.
  EXPECT_TRUE(d.boolForKey("texttrue"));
  EXPECT_TRUE(d.boolForKey("text12"));
  EXPECT_FALSE(d.boolForKey("textabc"));
  EXPECT_DOUBLE_EQ(d.doubleForKey("double"), 2.5);
  EXPECT_DOUBLE_EQ(d.doubleForKey("text12abc"), 12.0);
  EXPECT_EQ(d.dataForKey("data"), (Bytes{'r', 'a', 'w'}));
  // Text is not turned into bytes, so a value of the wrong type reads as nothing.
  EXPECT_FALSE(d.dataForKey("text12"));
}

TEST_F(UserDefaultsTest, SuitesLiveInOneFileEachUnderPreferences) {
  auto& a = UserDefaults::suite("com.example.a");
  auto& b = UserDefaults::suite("com.example.b");
  // Compared by address: asking for a name again gives the same object, not a second one over the
  // same file.
  EXPECT_EQ(&a, &UserDefaults::suite("com.example.a"));
  ASSERT_TRUE(a.setInteger(1, "x").ok());
  ASSERT_TRUE(b.setString("y", "y").ok());
  ASSERT_TRUE(UserDefaults::standard().setBool(true, "flag").ok());

  const std::string prefs = root_.path() + "/Library/Preferences/";
  EXPECT_EQ(a.filePath(), prefs + "com.example.a.plist");
  EXPECT_TRUE(fm_.fileExistsAtPath(prefs + "com.example.b.plist"));
  EXPECT_TRUE(fm_.fileExistsAtPath(prefs + DataRoot::applicationIdentifier() + ".plist"));
  // The empty name and the application's own identifier both lead to the standard object, so its
  // file is not reached through a second one.
  EXPECT_EQ(&UserDefaults::suite(""), &UserDefaults::standard());
  EXPECT_EQ(&UserDefaults::suite(DataRoot::applicationIdentifier()), &UserDefaults::standard());

  // The file is a plain property list of the suite's keys.
  auto onDisk = PropertyList::readFile(a.filePath());
  ASSERT_TRUE(onDisk.ok());
  EXPECT_EQ(onDisk->find("x")->getInt(), 1);
  EXPECT_EQ(a.allKeys(), std::vector<std::string>{"x"});
  EXPECT_FALSE(a.objectForKey("y"));

  ASSERT_TRUE(a.setInteger(2, "z").ok());
  EXPECT_EQ(a.allKeys(), (std::vector<std::string>{"x", "z"}));
  ASSERT_TRUE(a.setObject(Value(), "x").ok());  // null removes
  ASSERT_TRUE(a.removeObjectForKey("absent").ok());
  EXPECT_EQ(a.allKeys(), std::vector<std::string>{"z"});

  // The domain is removed by name while a reference to its suite is still held. That object must
  // stay usable and read as empty, not answer from what it held before.
  ASSERT_TRUE(UserDefaults::removePersistentDomainForName("com.example.a").ok());
  EXPECT_TRUE(a.allKeys().empty());
  EXPECT_FALSE(fm_.fileExistsAtPath(a.filePath()));
  EXPECT_FALSE(UserDefaults::persistentDomainForName("com.example.a"));
  // Removing a domain that is already gone counts as success.
  EXPECT_TRUE(UserDefaults::removePersistentDomainForName("com.example.a").ok());
  EXPECT_EQ(b.stringObjectForKey("y"), "y");
}

TEST_F(UserDefaultsTest, SuiteNameCannotLeaveThePreferencesFolder) {
  auto& evil = UserDefaults::suite("../../escape");
  ASSERT_TRUE(evil.setInteger(1, "k").ok());
  // Searching backwards from position 0 can match just at the start, so this asks whether the path
  // begins with the preferences folder.
  EXPECT_EQ(evil.filePath().rfind(DataRoot::preferencesDirectory() + "/", 0), 0u);
  // The search starts right after the folder's slash. Finding no further slash shows that the
  // whole suite name became a single file name.
  EXPECT_EQ(evil.filePath().find('/', DataRoot::preferencesDirectory().size() + 1), std::string::npos);
  EXPECT_FALSE(fm_.fileExistsAtPath(root_.path() + "/../escape.plist"));
}

TEST_F(UserDefaultsTest, SeesFilesMovedAwayAndBack) {
  auto& d = UserDefaults::suite("moving");
  ASSERT_TRUE(d.setString("v", "k").ok());
  // Read once before the move, so that the next read has to notice the missing file rather than
  // repeat this answer.
  EXPECT_EQ(d.stringForKey("k"), "v");
  std::string aside = DataRoot::applicationSupportDirectory() + "/moving.plist";
  ASSERT_TRUE(fm_.createDirectoryAtPath(DataRoot::applicationSupportDirectory()).ok());
  ASSERT_TRUE(fm_.moveItemAtPath(d.filePath(), aside).ok());
  EXPECT_FALSE(d.objectForKey("k"));
  ASSERT_TRUE(fm_.moveItemAtPath(aside, d.filePath()).ok());
  EXPECT_EQ(d.stringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, RefusedWritesAndCorruptFilesLoseNothing) {
  auto& d = UserDefaults::suite("careful");
  ASSERT_TRUE(d.setInteger(5, "kept").ok());
  // A value with no property-list form is refused and the file stays valid.
  Status refused = d.setObject(Value(Value::Array{1, Value()}), "kept");
  EXPECT_TRUE(refused.IsInvalidArgument());
  // The refused value was meant for this same key, so the old 5 shows that the refusal came before
  // anything was replaced.
  EXPECT_EQ(d.integerObjectForKey("kept"), 5);

  // Written past the suite, which has just answered 5 for this key; the next read must go by the
  // file's new content.
  ASSERT_TRUE(fm_.writeAtomically(d.filePath(), "not a plist").ok());
  LogCapture log;
  EXPECT_FALSE(d.objectForKey("kept"));
  EXPECT_TRUE(log.contains("careful.plist.corrupt")) << "set aside at the first read";
  EXPECT_TRUE(d.allKeys().empty());
  // The damaged file is out of the way by now, so this write starts a new one and the copy keeps
  // its bytes.
  ASSERT_TRUE(d.setInteger(6, "fresh").ok());
  EXPECT_EQ(d.integerObjectForKey("fresh"), 6);
  auto aside = fm_.contentsAtPath(d.filePath() + ".corrupt");
  ASSERT_TRUE(aside.ok());
  EXPECT_EQ(std::string(aside->begin(), aside->end()), "not a plist");
}

// Several changes go in one write: a write that fails keeps none of them,
// and one write is all they need. Nothing to change writes nothing.
TEST_F(UserDefaultsTest, SeveralChangesAreKeptTogetherOrNotAtAll) {
  auto& d = UserDefaults::suite("together");
  ASSERT_TRUE(d.setInteger(1, "a").ok());
  ASSERT_TRUE(d.setInteger(2, "b").ok());
  ASSERT_TRUE(d.setString("kept", "c").ok());
  const Value::Dictionary before = d.dictionaryRepresentation();
  // One case of each kind: "a" is removed, "b" replaced, "new" added, and "absent" is a removal
  // with nothing to remove. "c" is not named and must come through untouched.
  const Value::Dictionary changes{{"a", Value()}, {"b", Value(20)}, {"new", Value(true)}, {"absent", Value()}};
  {
    FileFaults::Scope faults;
    FileFaults::inject(d.filePath(), FileFaults::Access::kWrite, EIO);
    EXPECT_TRUE(d.setObjects(changes).IsIOError());
    // The object's own view must be unchanged too, not just the file: a change applied in memory
    // before the failed write would show here.
    EXPECT_EQ(d.dictionaryRepresentation(), before);
  }
  {
    FileFaults::Scope faults;
    // The first write passes and the next one fails. The first setObjects uses up the one that
    // passes; the second finds "b" already 20 and "absent" already missing, so it does not meet
    // the fault; setInteger then does. The order of the three calls is what proves the count.
    FileFaults::injectAfter(d.filePath(), FileFaults::Access::kWrite, EIO, 1);
    EXPECT_TRUE(d.setObjects(changes).ok());
    EXPECT_TRUE(d.setObjects({{"b", Value(20)}, {"absent", Value()}}).ok()) << "nothing to write";
    EXPECT_TRUE(d.setInteger(3, "later").IsIOError()) << "the changes took one write";
  }
  EXPECT_EQ(d.dictionaryRepresentation(), (Value::Dictionary{{"b", Value(20)}, {"c", Value("kept")}, {"new", Value(true)}}));
}

// A suite that is only read: synchronizing sets its damaged file aside as a
// write would, and leaves a sound or missing one alone.
TEST_F(UserDefaultsTest, SynchronizingSetsADamagedFileAside) {
  auto& d = UserDefaults::suite("read-only");
  // With no file yet, synchronizing succeeds and does not create one.
  EXPECT_TRUE(d.synchronize());
  EXPECT_FALSE(fm_.fileExistsAtPath(d.filePath()));
  ASSERT_TRUE(d.setInteger(5, "kept").ok());
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(d.integerObjectForKey("kept"), 5);

  ASSERT_TRUE(fm_.writeAtomically(d.filePath(), "not a plist").ok());
  LogCapture log;
  // Damage is reported through the log and not through the result, which stays true.
  EXPECT_TRUE(d.synchronize());
  EXPECT_TRUE(log.contains(d.filePath() + " is damaged"));
  // No empty file is put in the damaged one's place.
  EXPECT_FALSE(fm_.fileExistsAtPath(d.filePath()));
  auto aside = fm_.contentsAtPath(d.filePath() + ".corrupt");
  ASSERT_TRUE(aside.ok());
  EXPECT_EQ(std::string(aside->begin(), aside->end()), "not a plist");
}

TEST_F(UserDefaultsTest, FollowsTheDataRoot) {
  auto& d = UserDefaults::suite("rooted");
  ASSERT_TRUE(d.setInteger(1, "k").ok());
  {
    // The inner root takes over while it lives. The same suite object must look for its file
    // there, find nothing, and write 2 without touching the outer file, which still holds 1 once
    // the scope ends.
    TemporaryDataRoot other;
    EXPECT_FALSE(d.objectForKey("k"));
    ASSERT_TRUE(d.setInteger(2, "k").ok());
  }
  EXPECT_EQ(d.integerObjectForKey("k"), 1);
}

// The application's own domain is the file named after the identifier: a new
// identifier reads and writes another file, the old one is still there after.
TEST_F(UserDefaultsTest, StandardFollowsTheApplicationIdentifier) {
  // The identifier is set through a static call and outlasts this test's objects, so the old one
  // is kept here and put back at the end.
  const std::string saved = DataRoot::applicationIdentifier();
  auto& d = UserDefaults::standard();
  DataRoot::setApplicationIdentifier("org.example.first");
  ASSERT_TRUE(d.setInteger(1, "k").ok());
  DataRoot::setApplicationIdentifier("org.example.second");
  EXPECT_FALSE(d.objectForKey("k"));
  ASSERT_TRUE(d.setInteger(2, "k").ok());
  EXPECT_TRUE(fm_.fileExistsAtPath(DataRoot::preferencesDirectory() + "/org.example.second.plist"));
  DataRoot::setApplicationIdentifier("org.example.first");
  EXPECT_EQ(d.integerObjectForKey("k"), 1);
  DataRoot::setApplicationIdentifier(saved);
}

// A second process on the same data root sees the first one's writes, and
// its own writes merge with keys written meanwhile by this process.
TEST_F(UserDefaultsTest, SecondProcessSeesTheData) {
  auto& d = UserDefaults::suite("shared");
  // The value comes first and the key second: "parent" is stored under "from-parent".
  ASSERT_TRUE(d.setString("parent", "from-parent").ok());
  ASSERT_TRUE(d.objectForKey("from-parent"));  // warm the cache

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto& c = UserDefaults::suite("shared");
    // The child gathers its result in a flag, since a failed expectation there would not reach the
    // parent's test run. It writes just when the parent's key was readable.
    bool ok = c.stringForKey("from-parent") == std::optional<std::string>("parent") &&
              c.setInteger(7, "from-child").ok();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // The parent reads after the child has ended, so its write is complete. The parent's earlier
  // read came before that key existed and must not decide the answer.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(d.integerForKey("from-child"), 7);
  EXPECT_EQ(d.stringForKey("from-parent"), "parent");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
  auto& d = UserDefaults::suite("busy");
  // Both names refer to one object, so the threads contend for the same state and the same file.
  auto& same = UserDefaults::suite("busy");
  constexpr int kThreads = 4, kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
        EXPECT_TRUE((t % 2 ? d : same).setInteger(k, key).ok());
        // Each thread reads its key back at once, while others are writing, so a write that drops
        // a neighbour's key can show here as well as in the final count.
        EXPECT_EQ(d.integerObjectForKey(key), k);
      }
    });
  }
  for (auto& th : threads) th.join();
  // No two threads share a key: they run from "t0k0" to "t3k24", 4 * 25 = 100 in all. An update
  // lost between reading and writing the file would leave fewer.
  EXPECT_EQ(d.allKeys().size(), static_cast<std::size_t>(kThreads * kKeys));
}

// The parser needs no stored file, so this runs without the fixture. Leading spaces and one sign
// are taken, then digits up to the first other character: "1.9" gives 1, while "- 5" gives 0
// because a space follows the sign. Both 64-bit limits parse exactly, and a number beyond the
// lower one stops there.
TEST(UserDefaultsLeadingInteger, Table) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"", 0}, {"abc", 0}, {"12abc", 12}, {"  34", 34}, {"+5", 5}, {"-5", -5}, {"1.9", 1},
      {"- 5", 0}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(UserDefaults::leadingInteger(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace platform
