/*
 * Checks add, copyMatching, update and remove on a keychain that keeps its items in one
 * property-list file under a temporary data root. The fixture sets up a new root for each test, so
 * a test begins with an empty keychain. Items and queries are plain dictionaries: Item builds a
 * complete one to add, and Load turns a query into a search for one item's data. The later tests
 * look beneath that interface at the file itself: its mode, damaged contents, read faults, a
 * second process and several threads.
 */
#include "Platform/Security/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace platform {
namespace {

using Dict = Value::Dictionary;

// Copies the characters without a terminator, so B("v1") is two bytes and compares equal to what
// Load returns for that value.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Text for service and account, bytes for the data, and neither a generic nor an accessible
// attribute; tests that need those or other kinds of value alter the dictionary or write their
// own.
Dict Item(const char* service, const char* account, std::string_view data) {
  return {{kSecClass, kSecClassGenericPassword},
          {kSecAttrService, service},
          {kSecAttrAccount, account},
          {kSecValueData, Value(B(data))}};
}

class KeychainTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of declaration, so the temporary root is in place before
  // Keychain::shared() is called.
  TemporaryDataRoot root_;
  Keychain& kc_ = Keychain::shared();

  // Takes the query by value so that the two added keys stay out of the caller's dictionary. With
  // data alone asked for, the result is the bytes value itself, not a dictionary. An error status
  // and a result of another kind both become nullopt, so tests that care about the status call
  // copyMatching directly.
  std::optional<Bytes> Load(Dict query) {
    query[kSecReturnData] = true;
    query[kSecMatchLimit] = kSecMatchLimitOne;
    Value out;
    if (kc_.copyMatching(query, &out) != errSecSuccess || !out.isBytes()) return std::nullopt;
    return *out.getBytes();
  }
};

TEST_F(KeychainTest, AddCopyUpdateDeleteStatuses) {
  Dict q = {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}, {kSecAttrAccount, "key"}};
  EXPECT_EQ(kc_.copyMatching(q, nullptr), errSecItemNotFound);
  EXPECT_EQ(kc_.update(q, {{kSecValueData, Value(B("x"))}}), errSecItemNotFound);
  EXPECT_EQ(kc_.remove(q), errSecItemNotFound);

  EXPECT_EQ(kc_.add(Item("svc", "key", "v1")), errSecSuccess);
  // Different data does not make a different item: class, service and account decide, and the
  // refused add must leave v1 in place.
  EXPECT_EQ(kc_.add(Item("svc", "key", "v2")), errSecDuplicateItem);
  EXPECT_EQ(Load(q), B("v1"));
  EXPECT_EQ(kc_.update(q, {{kSecValueData, Value(B("v2"))}}), errSecSuccess);
  EXPECT_EQ(Load(q), B("v2"));
  // Same account under another service is another item.
  EXPECT_EQ(kc_.add(Item("other", "key", "o")), errSecSuccess);
  EXPECT_EQ(kc_.remove(q), errSecSuccess);
  EXPECT_EQ(kc_.copyMatching(q, nullptr), errSecItemNotFound);
  // The account alone is enough now that the svc item is gone, and finding "o" shows that remove
  // kept to the service it was given.
  EXPECT_EQ(Load({{kSecAttrAccount, "key"}}), B("o"));
}

TEST_F(KeychainTest, MatchesByAnySubsetOfAttributes) {
  // Both items share the account, and app1 alone has the generic and accessible attributes.
  Dict a = Item("app1", "_pfo", "1");
  a[kSecAttrGeneric] = "_pfo";
  a[kSecAttrAccessible] = kSecAttrAccessibleAlwaysThisDeviceOnly;
  ASSERT_EQ(kc_.add(a), errSecSuccess);
  ASSERT_EQ(kc_.add(Item("app2", "_pfo", "2")), errSecSuccess);

  struct Case {
    Dict query;
    std::optional<Bytes> data;
  } cases[] = {
      {{{kSecAttrService, "app1"}}, B("1")},
      {{{kSecAttrGeneric, "_pfo"}}, B("1")},
      {{{kSecAttrAccessible, kSecAttrAccessibleAlwaysThisDeviceOnly}}, B("1")},
      {{{kSecAttrService, "app2"}, {kSecAttrAccount, "_pfo"}}, B("2")},
      {{{kSecAttrService, "app2"}, {kSecAttrGeneric, "_pfo"}}, std::nullopt},  // app2 has no generic
      {{{kSecAttrService, "app3"}}, std::nullopt},
      {{{kSecAttrService, Value(B("app1"))}}, B("1")},  // bytes find a text attribute
  };
  // Load returns a single item, so each query that expects data names something that tells app1
  // from app2. The cases have no names, hence the printed query.
  for (const Case& c : cases) EXPECT_EQ(Load(c.query), c.data) << Value(c.query).description();

  // Update by attribute subset, then delete by another.
  EXPECT_EQ(kc_.update({{kSecAttrGeneric, "_pfo"}}, {{kSecValueData, "9"}}), errSecSuccess);
  // The new value went in as text, yet it is read back as bytes; Load would give nullopt for a
  // string.
  EXPECT_EQ(Load({{kSecAttrService, "app1"}}), B("9"));
  EXPECT_EQ(Load({{kSecAttrService, "app2"}}), B("2"));
  EXPECT_EQ(kc_.remove({{kSecAttrAccount, "_pfo"}}), errSecSuccess);  // deletes both
  // An empty query matches any item, so "not found" here means that nothing is left.
  EXPECT_EQ(kc_.copyMatching({}, nullptr), errSecItemNotFound);
}

TEST_F(KeychainTest, AttributesKeepTheirKindUntilUpdated) {
  // An item whose account and generic were written as bytes, as older
  // releases did; a text query finds it, the returned kinds show the bytes,
  // and an attribute update turns them into text without touching the value.
  Dict old = {{kSecAttrService, "app"},
              {kSecAttrAccount, Value(B("_pfo"))},
              {kSecAttrGeneric, Value(B("_pfo"))},
              {kSecValueData, Value(B("3"))}};
  ASSERT_EQ(kc_.add(old), errSecSuccess);
  Dict q = {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "app"},
            {kSecAttrGeneric, "_pfo"}, {kSecAttrAccount, "_pfo"}};
  Dict copy = q;
  copy[kSecReturnAttributes] = true;
  copy[kSecReturnData] = true;
  Value out;
  ASSERT_EQ(kc_.copyMatching(copy, &out), errSecSuccess);
  EXPECT_TRUE(out.find(kSecAttrAccount)->isBytes());
  EXPECT_TRUE(out.find(kSecAttrGeneric)->isBytes());
  EXPECT_TRUE(out.find(kSecAttrService)->isString());
  EXPECT_EQ(*out.find(kSecValueData), Value(B("3")));
  // The item was added without a class, yet it is found by a query that names one and reports it.
  EXPECT_EQ(*out.find(kSecClass), Value(kSecClassGenericPassword));
  // An attribute that was not given on add is absent from the result, not present with a null
  // value.
  EXPECT_EQ(out.find(kSecAttrAccessible), nullptr);

  // As text the new attributes equal the old ones, so this changes their kind alone. The update
  // must not be refused as a duplicate of the very item it changes.
  ASSERT_EQ(kc_.update(q, {{kSecAttrAccount, "_pfo"}, {kSecAttrGeneric, "_pfo"}}), errSecSuccess);
  copy.erase(kSecReturnData);
  ASSERT_EQ(kc_.copyMatching(copy, &out), errSecSuccess);
  EXPECT_TRUE(out.find(kSecAttrAccount)->isString());
  EXPECT_TRUE(out.find(kSecAttrGeneric)->isString());
  EXPECT_EQ(out.find(kSecValueData), nullptr);  // not asked for
  EXPECT_EQ(Load({{kSecAttrService, "app"}}), B("3"));

  // Neither data nor attributes asked: success with a null result.
  out = Value(1);
  // out holds 1 beforehand, so a null afterwards can only have come from the call.
  EXPECT_EQ(kc_.copyMatching({{kSecAttrService, "app"}}, &out), errSecSuccess);
  EXPECT_TRUE(out.isNull());
}

TEST_F(KeychainTest, UpdateThatWouldDuplicateChangesNothing) {
  ASSERT_EQ(kc_.add(Item("s", "a", "A")), errSecSuccess);
  ASSERT_EQ(kc_.add(Item("s", "b", "B")), errSecSuccess);
  // Renaming b to a would collide with the first item under the same service. The value X travels
  // in the same change, so a half-applied update would show up below as X under b or as a missing
  // b.
  EXPECT_EQ(kc_.update({{kSecAttrAccount, "b"}}, {{kSecAttrAccount, "a"}, {kSecValueData, "X"}}),
            errSecDuplicateItem);
  EXPECT_EQ(Load({{kSecAttrAccount, "a"}}), B("A"));
  EXPECT_EQ(Load({{kSecAttrAccount, "b"}}), B("B"));
}

TEST_F(KeychainTest, BadParametersAreRefused) {
  struct Case {
    const char* what;
    OSStatus status;
  };
  Value out;
  Dict good = Item("s", "a", "A");
  Dict wrongClass = good;
  wrongClass[kSecClass] = "internetPassword";
  Dict numberAttr = good;
  numberAttr[kSecAttrAccount] = 5;
  Dict unknownKey = good;
  unknownKey["label"] = "x";
  Dict accessGroup = good;
  accessGroup[kSecAttrAccessGroup] = "group";
  // The calls run while this array is built; the checks below only compare the stored statuses.
  // Nothing has been added by then, so the remove and update entries would give errSecItemNotFound
  // if the search came before the parameter check.
  Case cases[] = {
      {"class", kc_.add(wrongClass)},
      {"number attribute", kc_.add(numberAttr)},
      {"unknown key", kc_.add(unknownKey)},
      {"access group", kc_.add(accessGroup)},
      {"return flag on add", kc_.add(Dict{{kSecAttrAccount, "a"}, {kSecReturnData, true}})},
      {"data in a search", kc_.remove(good)},
      {"empty change", kc_.update({{kSecAttrAccount, "a"}}, {})},
      {"class in change", kc_.update({{kSecAttrAccount, "a"}}, {{kSecClass, kSecClassGenericPassword}})},
      {"match all", kc_.copyMatching({{kSecMatchLimit, kSecMatchLimitAll}}, &out)},
  };
  EXPECT_EQ(cases[0].status, errSecParam);
  // The first and last of the nine entries have their own checks, so the loop covers indexes 1 to
  // 7.
  for (std::size_t i = 1; i + 1 < std::size(cases); ++i) EXPECT_EQ(cases[i].status, errSecParam) << cases[i].what;
  EXPECT_EQ(cases[std::size(cases) - 1].status, errSecUnimplemented);
  EXPECT_EQ(kc_.copyMatching({}, nullptr), errSecItemNotFound);  // nothing was added
}

TEST_F(KeychainTest, OneOwnerOnlyFile) {
  ASSERT_EQ(kc_.add(Item("s", "a", "A")), errSecSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(kc_.filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kc_.filePath(), root_.path() + "/Library/Keychains/keychain.plist");
  ASSERT_EQ(kc_.update({{kSecAttrAccount, "a"}}, {{kSecValueData, "B"}}), errSecSuccess);
  // Checked again because an update that replaces the file must give the new one the same mode.
  ASSERT_EQ(::stat(kc_.filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(root_.path() + "/Library/Keychains");
  ASSERT_TRUE(names.ok());
  // Any temporary or lock file left in the directory by the add or the update would fail this.
  EXPECT_EQ(*names, std::vector<std::string>{"keychain.plist"});
}

TEST_F(KeychainTest, CorruptFileIsSetAsideAndStartsEmpty) {
  ASSERT_TRUE(FileManager::defaultManager().writeAtomically(kc_.filePath(), "\x01garbage", 0600).ok());
  LogCapture log;
  EXPECT_EQ(kc_.copyMatching({{kSecAttrAccount, "a"}}, nullptr), errSecItemNotFound);
  // The status alone looks like an empty keychain; the log line and the renamed file are what tell
  // of the damage.
  EXPECT_TRUE(log.contains(kc_.filePath() + " is damaged"));
  EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(kc_.filePath() + ".corrupt"));
  EXPECT_EQ(kc_.add(Item("s", "a", "A")), errSecSuccess);
  EXPECT_EQ(Load({{kSecAttrAccount, "a"}}), B("A"));
}

// A keychain file that cannot be read keeps its items: calls fail with an
// I/O status, nothing is written over it, and the log names it once.
TEST_F(KeychainTest, UnreadableFileIsLeftAsItIs) {
  ASSERT_EQ(kc_.add(Item("s", "a", "A")), errSecSuccess);
  FileFaults::Scope faults;
  FileFaults::inject(kc_.filePath(), FileFaults::Access::kRead, EACCES);
  LogCapture log;
  EXPECT_EQ(kc_.copyMatching({{kSecAttrAccount, "a"}}, nullptr), errSecIO);
  EXPECT_EQ(kc_.add(Item("s", "b", "B")), errSecIO);
  EXPECT_EQ(kc_.remove({{kSecAttrAccount, "a"}}), errSecIO);
  EXPECT_EQ(log.count(kc_.filePath()), 1u);
  FileFaults::clear();
  // The same object reads the file again once the fault is gone, so the failure is not remembered,
  // and b was not kept for a later write.
  EXPECT_EQ(Load({{kSecAttrAccount, "a"}}), B("A"));
  EXPECT_EQ(kc_.copyMatching({{kSecAttrAccount, "b"}}, nullptr), errSecItemNotFound);
}

TEST_F(KeychainTest, SecondProcessSeesTheItems) {
  ASSERT_EQ(kc_.add(Item("s", "parent", "P")), errSecSuccess);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code, since the parent cannot see a failed expectation
  // there. It leaves with _exit, which runs no destructors or exit handlers, so the data root it
  // inherited stays in place for the parent.
  if (pid == 0) {
    Keychain& c = Keychain::shared();
    Value out;
    bool ok = c.copyMatching({{kSecAttrAccount, "parent"}, {kSecReturnData, true}}, &out) == errSecSuccess &&
              out == Value(B("P")) && c.add(Item("s", "child", "C")) == errSecSuccess;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Load({{kSecAttrAccount, "child"}}), B("C"));
}

TEST_F(KeychainTest, ConcurrentCallersKeepEveryItem) {
  Keychain second(kc_.filePath());  // another object on the same file
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Threads 1 and 3 share one object, 0 and 2 the other, so callers meet both inside an object
      // and between two objects on one file. An add that worked from a stale copy of the file
      // would lose another thread's item.
      Keychain& k = t % 2 ? kc_ : second;
      for (int i = 0; i < 10; ++i) {
        std::string account = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(k.add(Item("s", account.c_str(), account)), errSecSuccess);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with ten adds each give 40 distinct accounts, "0-0" to "3-9", each holding its
  // own name as data.
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      std::string account = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(Load({{kSecAttrAccount, account}}), B(account));
    }
  }
}

}  // namespace
}  // namespace platform
