/*
 * Exercises the stores that keep measurement settings: the persisted configuration, the dictionary
 * kept in a property list file, and the user defaults wrapper. Most tests run on a manual clock
 * inside a temporary data root, so the one-second delay before a write passes only when a test
 * advances the clock. A counting in-memory store takes the place of a file where the number of
 * flushes matters. Tests about what outlasts a process come in pairs: the parent runs a child on
 * its own data root, then reads what the child left there. The child halves skip themselves unless
 * their environment variable is set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Monitor/APMUserPropertyNames.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMPersistentDictionary.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TaskQueueRegistry.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/Application.h"
#include "tests/support/ProcessEnvironment.h"
#include "tests/support/TestChildProcess.h"

namespace {

using platform::Value;

// An in-memory store that counts flushes. It accepts whatever it is given, including a null nested
// in an array, so tests of refused values have to use the real stores instead.
class CountingStore : public APMKeyValueStore {
 public:
  std::optional<Value> objectForKey(std::string_view key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  platform::Status setObject(const Value& value, std::string_view key) override {
    // A null at the top level means removal, so a key is either absent or holds a real value and
    // objectForKey never hands back a stored null.
    if (value.isNull()) {
      values.erase(std::string(key));
    } else {
      values[std::string(key)] = value;
    }
    return platform::Status::OK();
  }
  void removeObjectForKey(std::string_view key) override { values.erase(std::string(key)); }
  platform::Status setObjects(const Value::Dictionary& changes) override {
    // Goes through setObject so that a null in a batch removes its key, just as a single write
    // does. The status can be dropped because setObject here returns OK on both paths.
    for (const auto& [key, value] : changes) (void)setObject(value, key);
    return platform::Status::OK();
  }
  void clearAllData() override { values.clear(); }
  bool synchronize() override {
    // Only explicit flushes are counted. Writes change the map at once without touching this
    // number, which lets a test tell a write from a flush.
    ++synchronizations;
    return true;
  }
  Value::Dictionary values;
  std::atomic<int> synchronizations{0};
};

// Gives each test its own data root and a manual clock, and resets the process-wide hooks on both
// sides so that one test's storage flag or configuration provider does not reach the next.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    APMEngineHooks::reset();
  }
  void TearDown() override {
    // Waits for the monitor before the manual clock is taken away, so its queued work finishes
    // under the same clock the test ran on.
    APMMeasurementMonitor().waitForPendingWork();
    platform::Clock::setCurrent(nullptr);
    APMEngineHooks::reset();
  }
  platform::TemporaryDataRoot root_;
  std::shared_ptr<platform::ManualClock> clock_;
};

// The delay restarts with each write. The writes fall at 0, 0.09 and so on up to 0.81 s, so the
// flush is due at 1.81 s. The checks at 1.75 s and 1.85 s lie on either side of it. A delay
// counted from the first write would have flushed at 1.0 s and failed the earlier check.
TEST_F(PersistenceTest, BurstOfWritesFlushesOnceASecondAfterTheLast) {
  auto store = std::make_shared<CountingStore>();
  auto config = APMPersistedConfig::initWithSuiteName("suite", store);
  for (int i = 0; i < 10; ++i) {
    config->setSessionNumber(i);
    clock_->runFor(0.09);
  }
  EXPECT_EQ(store->synchronizations.load(), 0);
  clock_->runFor(0.85);  // 0.94 s after the last write
  EXPECT_EQ(store->synchronizations.load(), 0);
  clock_->runFor(0.1);
  EXPECT_EQ(store->synchronizations.load(), 1);
  // Five more seconds without a write must add nothing: the flush happens once and does not
  // repeat.
  clock_->runFor(5);
  EXPECT_EQ(store->synchronizations.load(), 1);
  EXPECT_EQ(config->sessionNumber(), 9);
}

TEST_F(PersistenceTest, TypedPropertiesAndMissingValues) {
  auto store = std::make_shared<CountingStore>();
  auto config = APMPersistedConfig::initWithSuiteName("suite", store);
  EXPECT_EQ(config->sessionNumber(), 0);
  EXPECT_FALSE(config->appInstanceID());
  config->setAppInstanceID(std::string("abc"));
  EXPECT_EQ(config->appInstanceID(), "abc");
  // Written straight into the store to get past the typed setter. A string where a number belongs
  // reads as the missing value 0; it is not parsed into 7.
  store->values["/trivandel/measurement/session_number"] = Value("7");
  EXPECT_EQ(config->sessionNumber(), 0);
  // This property takes a number but not a string: "yes" leaves it unset, while 1 is stored and
  // read back.
  config->setSearchAdCampaignValue(Value("yes"));
  EXPECT_FALSE(config->searchAdCampaignValue());
  config->setSearchAdCampaignValue(Value(1));
  EXPECT_EQ(config->searchAdCampaignValue(), Value(1));
  // Nothing was set beforehand, so the getter has to come up with an offset itself. It must lie
  // within one day, from 0 up to but not including 86400 seconds, and a second read must return
  // the same one.
  double offset = config->midnightOffset();
  EXPECT_GE(offset, 0);
  EXPECT_LT(offset, 86400);
  EXPECT_EQ(config->midnightOffset(), offset);
  config->setUnmatchedFirstOpenWithoutIDFA(true);
  EXPECT_EQ(store->values.at("/trivandel/measurement/unmatched_first_open"), Value(1));
  config->setMeasurementEnabledState(2);
  EXPECT_EQ(config->measurementEnabledState(), 2);
  // The enabled state bypasses the store handed to the configuration and lives in the standard
  // user defaults, so replacing the store does not redirect it.
  EXPECT_EQ(store->values.count("/trivandel/measurement/measurement_enabled_state"), 0u);
  EXPECT_EQ(APMUserDefaults::standardUserDefaults().integerForKey("/trivandel/measurement/measurement_enabled_state"), 2);
  config->clearValues();
  EXPECT_FALSE(config->appInstanceID());
}

// With no store passed in, the flag decides at creation which file backs the configuration, and
// values already held in the other place come along. Each configuration is released before the
// flag changes. The clock is never advanced here, so the file checks do not depend on the
// one-second flush.
TEST_F(PersistenceTest, StorageLocationFollowsTheFlag) {
  {
    auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
    config->setAppInstanceID(std::string("id-1"));
  }
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(
      APMPreferencesPlistPath(APMPersistedConfig::kSuiteName)));
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(true);
  {
    auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
    EXPECT_EQ(config->appInstanceID(), "id-1");
    config->setAppVersion(std::string("2.0"));
  }
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(
      APMMeasurementPlistPath(APMPersistedConfig::kSuiteName)));
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(false);
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
  // One value was written under each setting of the flag. Reading both here shows that moving back
  // carries the whole set, and the check below that the old file was removed.
  EXPECT_EQ(config->appInstanceID(), "id-1");
  EXPECT_EQ(config->appVersion(), "2.0");
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(
      APMMeasurementPlistPath(APMPersistedConfig::kSuiteName)));
}

// The source file may be deleted only after the defaults hold its contents. The first move fails
// and must leave the source in place, so that the second, once the obstacle is gone, can still
// complete it.
TEST_F(PersistenceTest, MovingBackKeepsTheSourceUntilTheDefaultsHoldIt) {
  auto& files = platform::FileManager::defaultManager();
  const std::string suite = "apm.move.back";
  const std::string source = APMMeasurementPlistPath(suite);
  const std::string target = APMPreferencesPlistPath(suite);
  // Creates the parent folder, which is the path up to its last slash, because the file is written
  // here directly rather than through a configuration.
  files.createDirectoryAtPath(source.substr(0, source.rfind('/')), true);
  ASSERT_TRUE(platform::PropertyList::writeFile(source, Value(Value::Dictionary{{"k", Value("v")}})).ok());
  // A directory where the preferences file belongs makes the write fail.
  files.createDirectoryAtPath(target, true);
  EXPECT_FALSE(APMMovePersistedConfigToUserDefaults(suite));
  EXPECT_TRUE(files.fileExistsAtPath(source));
  files.removeItemAtPath(target);
  EXPECT_TRUE(APMMovePersistedConfigToUserDefaults(suite));
  EXPECT_FALSE(files.fileExistsAtPath(source));
  EXPECT_EQ(platform::UserDefaults::suite(suite).stringObjectForKey("k"), "v");
}

TEST_F(PersistenceTest, PersistentDictionaryWritesOnceAfterABurst) {
  auto dictionary = APMPersistentDictionary::initWithFileName("store");
  ASSERT_TRUE(dictionary);
  dictionary->setObject(Value(1), "a");
  dictionary->setObject(Value(2), "b");
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(dictionary->filePath()));
  // Both changes were made at the same instant, so one second later the single write is due and
  // the file holds both keys.
  clock_->runFor(1.0);
  auto written = platform::PropertyList::readFile(dictionary->filePath());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->getDictionary()->size(), 2u);
  // The same value again schedules nothing.
  platform::FileManager::defaultManager().removeItemAtPath(dictionary->filePath());
  dictionary->setObject(Value(2), "b");
  clock_->runFor(2.0);
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(dictionary->filePath()));
  // A pending change is written on destruction.
  dictionary->removeObjectForKey("a");
  std::string path = dictionary->filePath();
  dictionary.reset();
  // The name with the extension opens the same file as "store" did, so the extension is not added
  // twice. A fresh object also proves that the removal of "a" reached the disk.
  auto reopened = APMPersistentDictionary::initWithFileName("store.plist");
  EXPECT_FALSE(reopened->objectForKey("a"));
  EXPECT_EQ(reopened->integerForKey("b"), 2);
  // The stored 2 is a number, and asking for it as a string yields nothing rather than "2".
  EXPECT_FALSE(reopened->stringForKey("b"));
  EXPECT_EQ(APMPersistentDictionary::initWithFileName(""), nullptr);
}

// An unreadable file must not prevent creation: the dictionary starts empty and accepts new
// values. A refused value must also leave the earlier one under its key untouched.
TEST_F(PersistenceTest, PersistentDictionaryWithGarbageStartsEmptyAndRefusesNulls) {
  std::string path = APMMeasurementPlistPath("junk");
  platform::FileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
  { std::ofstream(path) << "not a plist"; }
  auto dictionary = APMPersistentDictionary::initWithFileName("junk");
  EXPECT_FALSE(dictionary->objectForKey("x"));
  platform::LogCapture capture;
  dictionary->setObject(Value("kept"), "x");
  // The null sits inside an array. Property lists cannot represent null, so the check has to look
  // into containers and not just at the outer value.
  dictionary->setObject(Value(Value::Array{Value()}), "x");
  EXPECT_TRUE(capture.contains("[I-ACS043003] Cannot set invalid object to config."));
  EXPECT_EQ(dictionary->stringForKey("x"), "kept");
}

// A refusal has to show up twice: as the store's own line, whose code depends on the store, and as
// the configuration's line through the monitor. The same steps run over both real stores.
TEST_F(PersistenceTest, ARefusedDictionaryIsReportedThroughTheMonitor) {
  struct Case {
    const char* name;
    std::shared_ptr<APMKeyValueStore> store;
    const char* storeLine;
  };
  const Case cases[] = {
      {"persistent dictionary", APMPersistentDictionary::initWithFileName("refusing"), "[I-ACS043003]"},
      {"user defaults", std::make_shared<APMUserDefaults>(std::string("com.example.refusing")), "[I-ACS041003]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = APMPersistedConfig::initWithSuiteName("refusing", c.store);
    platform::LogCapture capture;
    config->setDefaultEventParameters(Value::Dictionary{{"ok", Value(1)}});
    // Without this wait the check that no line was logged could pass merely because the line had
    // not arrived yet.
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_FALSE(capture.contains("I-ACS027002"));
    config->setDefaultEventParameters(Value::Dictionary{{"nested", Value(Value::Array{Value()})}});
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_TRUE(capture.contains(c.storeLine));
    EXPECT_TRUE(capture.contains("[I-ACS027002] Unsupported value passed in dictionary"));
    // The refused dictionary replaces nothing: {"ok": 1} from the first call is still in force.
    EXPECT_EQ(config->defaultEventParameters(), (Value::Dictionary{{"ok", Value(1)}}));
  }
}

// Preferences that cannot be read or written get a line of their own, with
// the file and the system's reason, once per file and kind of failure; the
// wrong-type line is for wrong-type values only.
TEST_F(PersistenceTest, PreferenceFileFailuresAreNamedOnceNotAsInvalidValues) {
  struct Case {
    const char* what;
    platform::FileFaults::Access access;
    int error;
    const char* line;
  } cases[] = {
      {"unwritable", platform::FileFaults::Access::kWrite, EACCES, "cannot write %: Permission denied"},
      {"full disk", platform::FileFaults::Access::kWrite, ENOSPC, "cannot write %: No space left on device"},
      {"unreadable", platform::FileFaults::Access::kRead, EACCES, "cannot read %: Permission denied"},
      {"input/output error", platform::FileFaults::Access::kRead, EIO, "cannot read %: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TemporaryDataRoot root;
    APMUserDefaults defaults(std::string("com.example.failing"));
    const std::string file = platform::UserDefaults::suite("com.example.failing").filePath();
    std::string line = c.line;
    // Each expected line carries a % where the path goes, since the path is known only once this
    // case's temporary root exists.
    line.replace(line.find('%'), 1, file);
    platform::FileFaults::Scope faults;
    // The fault is set on the preferences directory, and the operations on the suite's file inside
    // it are the ones that fail.
    platform::FileFaults::inject(platform::DataRoot::preferencesDirectory(), c.access, c.error);
    platform::LogCapture capture;
    // Each pass uses a new key, so a write cannot be passed over as a repeat. Fifty failing writes
    // and fifty reads must still yield a single line naming the file. Under a read fault the
    // writes fail as well, without adding a line of their own.
    for (int i = 0; i < 50; ++i) {
      EXPECT_FALSE(defaults.setObject(Value(i % 2 == 0), "flag" + std::to_string(i)).ok());
      (void)defaults.objectForKey("flag");
    }
    EXPECT_EQ(capture.count(file), 1u) << testing::PrintToString(capture.lines());
    EXPECT_TRUE(capture.contains(line));
    EXPECT_EQ(capture.count("Cannot set invalid object"), 0u);
    platform::FileFaults::clear();
    // With the faults cleared, a value of the wrong type gets its own line, which shows that the
    // count of zero above was not due to that line being silenced.
    defaults.setObject(Value(Value::Array{Value()}), "nested");
    EXPECT_EQ(capture.count("[I-ACS041003] Cannot set invalid object to user defaults."), 1u);
  }
}

TEST_F(PersistenceTest, UserDefaultsKeysAndConversions) {
  platform::LogCapture capture;
  APMUserDefaults defaults(std::string("com.example.suite"));
  defaults.setObject(Value(1), "");
  EXPECT_TRUE(capture.contains("<VurAvizivozora>[I-ACS041002] Cannot set object for invalid user default key."));
  defaults.setObject(Value("12"), "s");
  // Types are not converted between strings and numbers: "12" reads as integer 0, and 5 has no
  // string form. A nonzero number does count as true.
  EXPECT_EQ(defaults.integerForKey("s"), 0);
  defaults.setInteger(5, "n");
  EXPECT_FALSE(defaults.stringForKey("n"));
  EXPECT_TRUE(defaults.boolForKey("n"));
  defaults.clearAllData();
  EXPECT_FALSE(defaults.objectForKey("n"));
  APMUserDefaults empty(std::string(""));
  empty.setObject(Value("x"), "k");
  EXPECT_EQ(*platform::UserDefaults::standard().stringObjectForKey("k"), "x");
  EXPECT_EQ(*APMPublicToInternalUserPropertyNames().at("first_open_time").getString(), "_fot");
  // The table maps public names to internal ones only, so an internal name is not found as a key.
  EXPECT_EQ(APMPublicToInternalUserPropertyNames().count("_fot"), 0u);
}

// Run as a separate process by the test below.
TEST(PreferenceSuiteChild, WritesTheSuite) {
  // Skipped in an ordinary run. It is a plain TEST without the fixture, so no temporary root
  // replaces the one the parent passes.
  if (!test_support::ProcessVariable("APM_PREFERENCE_CHILD")) GTEST_SKIP();
  APMUserDefaults defaults(std::string("com.trivandel.kvl.measurement.shared"));
  defaults.setObject(Value("from child"), "message");
  defaults.synchronize();
}

TEST_F(PersistenceTest, PreferenceSuitesSurviveASecondProcess) {
  // A skipped test also lets gtest exit with 0, so the exit code alone does not show that the
  // child wrote anything; the value read below does.
  ASSERT_EQ(
      test_support::RunTestsInChildProcess("PreferenceSuiteChild.*", root_.path(), {"APM_PREFERENCE_CHILD=1"}), 0);
  APMUserDefaults defaults(std::string("com.trivandel.kvl.measurement.shared"));
  EXPECT_EQ(defaults.stringForKey("message"), "from child");
}

// Runs as the first of two processes on one data root (see below).
constexpr const char* kStorageChoiceChild = "APM_STORAGE_CHOICE_CHILD";
constexpr const char* kTerminationChild = "APM_TERMINATION_CHILD";

bool PlistExists(const std::string& path) { return platform::FileManager::defaultManager().fileExistsAtPath(path); }

TEST_F(PersistenceTest, ChildProcessGetsTheServersStorageChoice) {
  if (!test_support::ProcessVariable(kStorageChoiceChild)) {
    GTEST_SKIP() << "runs as the child of TheServersStorageChoiceLastsIntoTheNextProcess";
  }
  // The fixture has already set up a temporary root of this process's own. Pointing back to the
  // parent's root puts the files where the parent will look.
  platform::DataRoot::overrideRoot(test_support::ProcessVariable("FACILITY_HOME").value_or(""));
  auto remote = std::make_shared<APMRemoteConfig>();
  remote->setConfiguredSettings({{"measurement.persistent_config_in_application_support_enabled", "1"}});
  // The provider must be installed before the write below, because the server's choice is copied
  // from it at the flush. The configuration is a local, so it is released before TearDown resets
  // the hooks.
  APMEngineHooks::setRemoteConfigProvider([remote] { return remote; });
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(config);
  config->setAppInstanceID(std::string("chosen"));
}

// The engine's configuration chooses where the persisted values live; the
// choice is copied at a flush and decides for the next process.
TEST_F(PersistenceTest, TheServersStorageChoiceLastsIntoTheNextProcess) {
  ASSERT_EQ(test_support::RunTestsInChildProcess("PersistenceTest.ChildProcessGetsTheServersStorageChoice",
                                                 root_.path(), {std::string(kStorageChoiceChild) + "=1"}),
            0);
  // This process never set the flag, so a true answer can come only from what the child left in
  // the shared data root.
  EXPECT_TRUE(APMEngineHooks::persistentConfigInApplicationSupportEnabled());
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->appInstanceID(), "chosen");
  EXPECT_TRUE(PlistExists(APMMeasurementPlistPath(APMPersistedConfig::kSuiteName)));
  EXPECT_FALSE(PlistExists(APMPreferencesPlistPath(APMPersistedConfig::kSuiteName)));
}

// Before the engine's start made its own configuration, a write copies
// nothing: the default answer is no choice of the server's.
TEST_F(PersistenceTest, TheDefaultConfigurationChoosesNothing) {
  APMEngineHooks::setRemoteConfigProvider([] { return APMRemoteConfig::defaultInstance(); });
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(true);
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(config);
  config->setAppInstanceID(std::string("kept"));
  // The flag was set by hand to true. Had the write copied the default configuration's answer,
  // that choice could have been overwritten.
  EXPECT_TRUE(APMEngineHooks::persistentConfigInApplicationSupportEnabled());
}

TEST_F(PersistenceTest, ChildProcessQuitsWithinTheSecond) {
  if (!test_support::ProcessVariable(kTerminationChild)) {
    GTEST_SKIP() << "runs as the child of APendingWriteIsMadeAtTermination";
  }
  platform::DataRoot::overrideRoot(test_support::ProcessVariable("FACILITY_HOME").value_or(""));
  // Set before the shared instance is made, since the file is chosen when a configuration is
  // created.
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(true);
  // The program's clock: the delayed write falls due a second from now.
  platform::Clock::setCurrent(nullptr);
  // The program's own: made once and never released.
  auto config = APMPersistedConfig::sharedInstance();
  ASSERT_TRUE(config);
  config->setAppInstanceID(std::string("kept"));
  // The program's quit: will-terminate, then every queue held for good; the
  // delayed write, not yet due, never runs.
  uikit::Application::shared().terminate();
  platform::TaskQueueRegistry::shared().suspendAll();
}

// A value written less than a second before the process ends is in the file
// the next process reads.
TEST_F(PersistenceTest, APendingWriteIsMadeAtTermination) {
  ASSERT_EQ(test_support::RunTestsInChildProcess("PersistenceTest.ChildProcessQuitsWithinTheSecond", root_.path(),
                                                 {std::string(kTerminationChild) + "=1"}),
            0);
  // The child has exited, so the value can reach this process only through the file.
  auto config = APMPersistedConfig::initWithSuiteName(APMPersistedConfig::kSuiteName);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->appInstanceID(), "kept");
}

}  // namespace
