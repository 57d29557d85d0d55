// Every writer of a kept list refuses a change after which the list could
// not be written back within the kept-list bound: before the change is made,
// with one line, the file and what the writer holds as they were, and later
// changes still stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMPersistentDictionary.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Security/Keychain.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/DamagedFile.h"

namespace {

using platform::PropertyList;
using platform::Value;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Past the kept list's work, though a property list may hold it.
Value TooManyValues() { return Value(Value::Array(5000, Value(true))); }

class KeptListWritersTest : public CoreFixture {};

TEST_F(KeptListWritersTest, AChangeTheListCouldNotBeWrittenBackWithIsRefusedBeforeItIsMade) {
  struct Writer {
    const char* what;
    std::function<std::string()> path;
    // Stores `value` under `key` (a text for the keychain); false when refused.
    std::function<bool(const std::string& key, const Value& value)> set;
    std::function<std::optional<Value>(const std::string& key)> get;
    const char* line;  // what the refusal's one line holds, besides the file's own
    Value big = TooManyValues();
  };
  std::shared_ptr<APMPersistentDictionary> dictionary;
  auto suite = [](const char* name) {
    return Writer{
        name,
        [name] { return platform::UserDefaults::suite(name).filePath(); },
        [name](const std::string& key, const Value& value) {
          return platform::UserDefaults::suite(name).setObject(value, key).ok();
        },
        [name](const std::string& key) { return platform::UserDefaults::suite(name).objectForKey(key); },
        "cannot write "};
  };
  std::vector<Writer> writers{
      suite(""),                            // the app's preferences
      suite("com.quorvane.installations"),  // the installations list
      {"the engine's settings in the preferences", [] { return platform::UserDefaults::suite(APMPersistedConfig::kSuiteName).filePath(); },
       [](const std::string& key, const Value& value) {
         return APMUserDefaults(std::string(APMPersistedConfig::kSuiteName)).setObject(value, key).ok();
       },
       [](const std::string& key) { return APMUserDefaults(std::string(APMPersistedConfig::kSuiteName)).objectForKey(key); },
       "[I-ACS041003]"},
      {"the engine's settings in its own folder", [&] { return dictionary->filePath(); },
       [&](const std::string& key, const Value& value) {
         const bool stored = dictionary->setObject(value, key).ok();
         dictionary->persistToDisk();
         return stored;
       },
       [&](const std::string& key) { return dictionary->objectForKey(key); }, "[I-ACS043003]"},
      {"the keychain", [] { return platform::Keychain::shared().filePath(); },
       [](const std::string& key, const Value& value) {
         KeychainHelper::shared().save(*value.getString(), key);
         return KeychainHelper::shared().load(key) == *value.getString();
       },
       [](const std::string& key) -> std::optional<Value> {
         auto stored = KeychainHelper::shared().load(key);
         return stored ? std::optional<Value>(Value(*stored)) : std::nullopt;
       },
       "cannot write ", Value(std::string(PropertyList::kKeptList.bytes, 'k'))},
  };
  for (Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    dictionary = APMPersistentDictionary::initWithFileName(APMPersistedConfig::kSuiteName);
    ASSERT_TRUE(dictionary);
    ASSERT_TRUE(writer.set("kept", Value("v1")));
    const std::string path = writer.path();
    const std::string stored = Contents(path);
    ASSERT_FALSE(stored.empty());

    platform::LogCapture log;
    EXPECT_FALSE(writer.set("big", writer.big));
    EXPECT_EQ(log.count(writer.line), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(Contents(path), stored) << "the file as it was";
    EXPECT_FALSE(writer.get("big")) << "nothing of the change is held";
    EXPECT_EQ(writer.get("kept"), Value("v1"));

    // Later changes are stored, and read back within the bound.
    ASSERT_TRUE(writer.set("kept", Value("v2")));
    EXPECT_EQ(writer.get("kept"), Value("v2"));
    auto reread = PropertyList::read(Contents(path), PropertyList::kKeptList);
    ASSERT_TRUE(reread.ok()) << reread.status().ToString();
    EXPECT_NE(Contents(path), stored);
    dictionary.reset();
  }
}

// The engine's own list holds its values together: each may fit alone, the
// change that would make the whole too large is the one refused.
TEST_F(KeptListWritersTest, TheEnginesListIsBoundAsAWhole) {
  auto dictionary = APMPersistentDictionary::initWithFileName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(dictionary);
  const Value half(Value::Array(3000, Value(true)));
  ASSERT_TRUE(dictionary->setObject(half, "a").ok());
  platform::LogCapture log;
  EXPECT_TRUE(dictionary->setObject(half, "b").IsInvalidArgument());
  EXPECT_TRUE(dictionary->setObjects({{"c", Value(1)}, {"d", half}}).IsInvalidArgument());
  EXPECT_EQ(log.count("[I-ACS043003]"), 2u);
  EXPECT_FALSE(dictionary->objectForKey("b"));
  EXPECT_FALSE(dictionary->objectForKey("c")) << "a refused change is made in none of its parts";
  // Removing makes room again.
  dictionary->removeObjectForKey("a");
  ASSERT_TRUE(dictionary->setObject(half, "b").ok());
  dictionary->persistToDisk();
  auto written = PropertyList::readFile(dictionary->filePath(), PropertyList::kKeptList);
  ASSERT_TRUE(written.ok()) << written.status().ToString();
  EXPECT_EQ(*written, Value(Value::Dictionary{{"b", half}}));
}

// A list in the engine's folder that could not be written back is damage:
// set aside with one line at the start, the list started afresh and kept.
TEST_F(KeptListWritersTest, TheEnginesListSetsAsideWhatItCouldNotWriteBack) {
  const std::string path = APMPersistentDictionary::initWithFileName(APMPersistedConfig::kSuiteName)->filePath();
  for (const auto& grown : testsupport::ListsGrownByTheirWriting(PropertyList::kKeptList.bytes)) {
    SCOPED_TRACE(grown.what);
    std::filesystem::remove(path + ".corrupt");
    { std::ofstream(path, std::ios::binary) << grown.bytes; }
    platform::LogCapture log;
    auto dictionary = APMPersistentDictionary::initWithFileName(APMPersistedConfig::kSuiteName);
    EXPECT_FALSE(dictionary->objectForKey("k"));
    EXPECT_EQ(log.count(path), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(Contents(path + ".corrupt"), grown.bytes);
    ASSERT_TRUE(dictionary->setObject(Value(1), "n").ok());
    dictionary->persistToDisk();
    auto written = PropertyList::readFile(path, PropertyList::kKeptList);
    ASSERT_TRUE(written.ok()) << written.status().ToString();
    EXPECT_EQ(*written, Value(Value::Dictionary{{"n", Value(1)}}));
  }
}

}  // namespace
