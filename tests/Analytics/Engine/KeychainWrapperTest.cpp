/*
 * Seeds keychain items directly through platform::Keychain, then checks what APMKeychainWrapper
 * reads, writes, deletes and reports as needing migration. AddItem plants items with byte or text
 * attributes, and StoredItem reads one back past the wrapper, so a test can check the attributes
 * as well as the value. Migration on a process's first read is tested in a child process, which is
 * given this test's data root and hands its results back through a text file named by an
 * environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Analytics/Engine/Support/APMKeychainWrapper.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Security/Keychain.h"
#include "tests/support/TestChildProcess.h"
#include "tests/support/ProcessEnvironment.h"

namespace {

using platform::Value;

constexpr const char* kAppID = "1:123:ios:abc";

// An item as an earlier release wrote it: attributes as bytes, not text.
void AddItem(const std::string& identifier, const std::string& value, bool accountAsBytes, bool genericAsBytes) {
  // The characters are the same either way; only the Value's type differs, and that is what the
  // migration check must notice.
  auto attribute = [](const std::string& text, bool asBytes) { return asBytes ? Value::bytes(text) : Value(text); };
  Value::Dictionary item{
      {platform::kSecClass, Value(platform::kSecClassGenericPassword)},
      {platform::kSecAttrService, Value(kAppID)},
      {platform::kSecAttrAccount, attribute(identifier, accountAsBytes)},
      {platform::kSecAttrGeneric, attribute(identifier, genericAsBytes)},
      {platform::kSecAttrAccessible, Value(platform::kSecAttrAccessibleAlwaysThisDeviceOnly)},
      {platform::kSecValueData, Value::bytes(value)},
  };
  // A fatal assertion returns only from this helper, so after a failed add the calling test is
  // marked failed but runs on.
  ASSERT_EQ(platform::Keychain::shared().add(item), platform::errSecSuccess);
}

Value StoredItem(const std::string& identifier) {
  Value::Dictionary query{
      {platform::kSecAttrService, Value(kAppID)},
      {platform::kSecAttrAccount, Value(identifier)},
      {platform::kSecReturnAttributes, Value(true)},
      {platform::kSecReturnData, Value(true)},
      {platform::kSecMatchLimit, Value(platform::kSecMatchLimitOne)},
  };
  Value item;
  // ASSERT_EQ needs a void function, hence EXPECT_EQ here; callers assert isDictionary() before
  // they dereference what find() returns.
  EXPECT_EQ(platform::Keychain::shared().copyMatching(query, &item), platform::errSecSuccess);
  return item;
}

class KeychainWrapperTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each gets its own root.
  platform::TemporaryDataRoot root_;
};

TEST_F(KeychainWrapperTest, MigrationIsNeededOnlyForByteAttributes) {
  struct Case {
    const char* identifier;
    bool accountAsBytes;
    bool genericAsBytes;
    bool needed;
  };
  const Case cases[] = {
      {"text", false, false, false},
      {"account-bytes", true, false, true},
      {"generic-bytes", false, true, true},
      {"both-bytes", true, true, true},
  };
  for (const auto& c : cases) {
    AddItem(c.identifier, "v", c.accountAsBytes, c.genericAsBytes);
    EXPECT_EQ(APMKeychainWrapper::isMigrationNeededForIdentifier(c.identifier, kAppID), c.needed) << c.identifier;
  }
  // A missing item, or an empty identifier or app ID, counts as nothing to migrate.
  EXPECT_FALSE(APMKeychainWrapper::isMigrationNeededForIdentifier("missing", kAppID));
  EXPECT_FALSE(APMKeychainWrapper::isMigrationNeededForIdentifier("", kAppID));
  EXPECT_FALSE(APMKeychainWrapper::isMigrationNeededForIdentifier("text", ""));
  EXPECT_FALSE(APMKeychainWrapper::searchDirectoryForIdentifier("", kAppID));
}

TEST_F(KeychainWrapperTest, UpsertAddsThenUpdatesAndRefusesEmptyValues) {
  EXPECT_FALSE(APMKeychainWrapper::upsertKeychainValue("", "_pfo", kAppID));
  EXPECT_FALSE(APMKeychainWrapper::keychainDataWithIdentifier("_pfo", kAppID)) << "nothing written";
  EXPECT_FALSE(APMKeychainWrapper::upsertKeychainValue("1", "", kAppID));

  // Both calls succeed, the second on an item that already exists; reading back "4" rather than
  // "3" shows that it replaced the value.
  EXPECT_TRUE(APMKeychainWrapper::upsertKeychainValue("3", "_pfo", kAppID));
  EXPECT_TRUE(APMKeychainWrapper::upsertKeychainValue("4", "_pfo", kAppID));
  EXPECT_EQ(APMKeychainWrapper::keychainValueWithIdentifier("_pfo", kAppID), "4");
  Value item = StoredItem("_pfo");
  ASSERT_TRUE(item.isDictionary());
  EXPECT_EQ(*item.find(platform::kSecAttrAccessible), Value(platform::kSecAttrAccessibleAlwaysThisDeviceOnly));
  EXPECT_EQ(*item.find(platform::kSecAttrGeneric), Value("_pfo"));
  EXPECT_EQ(*item.find(platform::kSecAttrService), Value(kAppID));

  EXPECT_FALSE(APMKeychainWrapper::keychainValueWithIdentifier("_pfo", "other-app")) << "one item per app ID";
  APMKeychainWrapper::deleteKeychainValueWithIdentifier("_pfo", kAppID);
  EXPECT_FALSE(APMKeychainWrapper::keychainValueWithIdentifier("_pfo", kAppID));
}

// Run as a separate process by the test below: its first read migrates.
TEST(KeychainWrapperChild, FirstReadOfTheProcess) {
  // This test is also part of an ordinary run, where the variable is unset and it skips.
  const auto out = test_support::ProcessVariable("APM_KEYCHAIN_CHILD_OUT");
  if (!out) GTEST_SKIP();
  std::ofstream file(*out);
  // The read of "_pfo" has to come first, as only the process's first read migrates. The flag
  // prints as 1 or 0, so the expected file is "17", a newline and "1".
  file << APMKeychainWrapper::keychainValueWithIdentifier("_pfo", kAppID).value_or("none") << "\n"
       << APMKeychainWrapper::isMigrationNeededForIdentifier("other", kAppID);
}

TEST_F(KeychainWrapperTest, FirstReadOfAProcessRewritesByteAttributesAsText) {
  AddItem("_pfo", "17", true, true);
  AddItem("other", "5", true, true);  // not the first read's item: stays as it is

  const std::string outPath = root_.path() + "/child.txt";
  ASSERT_EQ(test_support::RunTestsInChildProcess("KeychainWrapperChild.*", root_.path(),
                                                 {"APM_KEYCHAIN_CHILD_OUT=" + outPath}),
            0);

  std::ifstream file(outPath);
  std::string value, otherNeedsMigration;
  // If the child skipped or wrote no file, both strings stay empty and the comparisons below fail.
  std::getline(file, value);
  std::getline(file, otherNeedsMigration);
  EXPECT_EQ(value, "17");
  EXPECT_EQ(otherNeedsMigration, "1");

  // Read from the parent, this shows that the child's rewrite reached the stored item and kept its
  // data bytes.
  Value item = StoredItem("_pfo");
  ASSERT_TRUE(item.isDictionary());
  EXPECT_EQ(*item.find(platform::kSecAttrAccount), Value("_pfo"));
  EXPECT_EQ(*item.find(platform::kSecAttrGeneric), Value("_pfo"));
  EXPECT_EQ(*item.find(platform::kSecValueData), Value::bytes("17"));
  EXPECT_FALSE(APMKeychainWrapper::isMigrationNeededForIdentifier("_pfo", kAppID));
  EXPECT_TRUE(APMKeychainWrapper::isMigrationNeededForIdentifier("other", kAppID));
}

}  // namespace
