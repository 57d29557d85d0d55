// Creation, start and enablement of the engine.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "Analytics/Engine/Interface/APMLoadHooks.h"
#include "Analytics/Engine/Interface/QRVAnalyticsCalls.h"
#include "Analytics/Storage/Identity/APMIdentifiers.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/QuorvaneCore/QRVApp.h"
#include "Platform/UIKit/Application.h"
#include "tests/Analytics/Engine/Measurement/MeasurementFixture.h"
#include "tests/support/FileModes.h"
#include "tests/support/TestChildProcess.h"
#include "tests/support/ProcessEnvironment.h"

namespace measurement_test {
namespace {

// Tests reach the engine in three ways: start() for a running engine_, makeEngine() for one built
// from chosen options, or the static creation functions of APMMeasurement. The persisted settings,
// the class registry, the monitor's switches and the captured log are shared by the whole process,
// so table-driven tests set or clear what they depend on in each row before they create an engine
// or call the code under test.
class StartTest : public MeasurementFixture {
 protected:
  // With no deactivation and no persisted state the flag decides, so this yields an engine that
  // exists but has not started its components. Tests use it to look at what creation alone does.
  static EngineOptions WithCollectionOff() {
    EngineOptions options;
    options.collectionEnabled = false;
    return options;
  }
};

// The rows run from the strongest rule to the weakest. Deactivation gives false even with state 1.
// Without it, state 1 or 2 decides against the flag: {false, 2, true} is off although collection
// is enabled. States 0 and 7 decide nothing, so the flag does.
TEST_F(StartTest, EnablementFollowsDeactivationThenThePersistedStateThenTheCollectionFlag) {
  const struct {
    bool deactivated;
    int64_t persistedState;
    bool collectionEnabled;
    bool expected;
  } cases[] = {
      {true, 1, true, false},   // deactivation wins over everything
      {true, 0, true, false},
      {false, 1, false, true},  // the persisted state overrides the flag
      {false, 2, true, false},
      {false, 0, true, true},   // anything else: the flag
      {false, 0, false, false},
      {false, 7, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.deactivated << "/" << c.persistedState << "/" << c.collectionEnabled);
    // Stored before the engine is made, because wasEnabledDuringInitialization() reports what was
    // decided during creation. A state written afterwards would reach that answer too late.
    APMPersistedConfig::sharedInstance()->setMeasurementEnabledState(c.persistedState);
    EngineOptions options;
    options.collectionDeactivated = c.deactivated;
    options.collectionEnabled = c.collectionEnabled;
    auto engine = makeEngine(options);
    EXPECT_EQ(engine->shouldEnableMeasurement(), c.expected);
    EXPECT_EQ(engine->wasEnabledDuringInitialization(), c.expected);
    EXPECT_EQ(engine->isEnabled(), c.expected);
    // Drops the shared instance so that the next row gets an engine decided by its own options and
    // state.
    APMMeasurement::resetSharedInstanceForTesting();
  }
}

// The retry count is looked at first: 1 to 9 mean a wipe is still owed even when the IDs match,
// while 10 gives up. With a count of 0 the IDs decide. A persisted KVL ID is compared with the new
// one; if only a Pellumar ID was persisted, it is compared with the new Pellumar ID, or with the
// app ID when neither new ID is set. For example app against persisted b wipes, b against b does
// not.
TEST_F(StartTest, WipeRules) {
  // An absent ID and an empty string are different inputs here, and the last row needs them to
  // give the same answer.
  const std::optional<std::string> none;
  const std::string a = "1:1:ios:a", b = "1:1:ios:b", app = "1:1:ios:app";
  const struct {
    const char* rule;
    int64_t retries;
    std::optional<std::string> appID, kvl, pellumar, persistedKVL, persistedPellumar;
    bool wipe;
  } cases[] = {
      {"unfinished wipe", 1, app, a, none, a, none, true},
      {"unfinished wipe, last retry", 9, app, a, none, a, none, true},
      {"retries exhausted", 10, app, a, none, a, none, false},
      {"KVL ID changed", 0, app, b, none, a, none, true},
      {"KVL ID kept", 0, app, a, none, a, none, false},
      {"KVL ID appears over a Pellumar-only past", 0, app, a, none, none, b, true},
      {"Pellumar ID changed under a new KVL ID", 0, app, a, a, none, b, true},
      {"Pellumar ID kept under a new KVL ID", 0, app, a, b, none, b, false},
      {"KVL ID gone, Pellumar ID new", 0, app, none, a, a, none, true},
      {"KVL ID gone, Pellumar ID new, no app ID", 0, std::string(), none, a, a, none, false},
      {"nothing persisted", 0, app, a, none, none, none, false},
      {"Pellumar only, app ID matches", 0, b, none, none, none, b, false},
      {"Pellumar only, app ID differs", 0, app, none, none, none, b, true},
      {"Pellumar only, no app ID", 0, none, none, none, none, b, false},
      {"empty strings count as unset", 0, app, std::string(), none, a, std::string(), false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Set after start(), not before: a start that finds an unfinished wipe carries it out and puts
    // the count back to 0, so the row's value would be lost.
    APMAnalytics::setResetRetryCount(c.retries);
    EXPECT_EQ(engine_->shouldWipeDataWithAppID(c.appID, c.kvl, c.pellumar, c.persistedKVL, c.persistedPellumar),
              c.wipe);
  }
}

// Validation is all or nothing: one bad entry discards the good names beside it and gives nullopt.
// An empty list is valid and stays distinct from nullopt. Names with a leading underscore, such as
// "_s", pass.
TEST_F(StartTest, TheSafelistMustBeAListOfValidEventNames) {
  using Array = Value::Array;
  const struct {
    const char* name;
    Value list;
    std::optional<std::vector<std::string>> expected;
    int logCode;
  } cases[] = {
      {"names", Value(Array{Value("purchase"), Value("_s")}), std::vector<std::string>{"purchase", "_s"}, 0},
      {"empty list", Value(Array{}), std::vector<std::string>{}, 0},
      {"not a list", Value("purchase"), std::nullopt, 25034},
      {"a number among the names", Value(Array{Value("purchase"), Value(int64_t{3})}), std::nullopt, 25035},
      {"an empty name", Value(Array{Value("purchase"), Value("")}), std::nullopt, 25035},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a code logged by an earlier row would still count as logged in the next one.
    forgetLog();
    EXPECT_EQ(APMMeasurement::validatedSafelistedEvents(c.list), c.expected);
    // Both codes are checked in each row, so the wrong complaint fails as well as a missing one. A
    // logCode of 0 equals neither, which demands that both are absent.
    for (int code : {25034, 25035}) EXPECT_EQ(logged(code), code == c.logCode) << code;
  }
}

// The first attempt to create the shared instance is final. After the call with the empty ID, the
// one with a usable kAppID still creates nothing, and the hooks agree that no engine exists.
TEST_F(StartTest, AnEmptyAppIDCreatesNoEngineNowOrLater) {
  EXPECT_FALSE(APMMeasurement::initWithAppID("", true, false, {}, nullptr));
  EXPECT_TRUE(logged(23170));

  APMMeasurement::initializeSharedInstanceWithAppID("", true, false, {});
  APMMeasurement::initializeSharedInstanceWithAppID(kAppID, true, false, {});
  // Queued work is let through first; an absence checked before it has run would prove nothing.
  settle();
  EXPECT_FALSE(APMMeasurement::hasSharedInstance());
  EXPECT_FALSE(APMMeasurement::sharedInstance());
  EXPECT_FALSE(APMEngineHooks::engineExists());
}

// The result is empty both before and after the class is registered; what changes is the warning.
// Registration by name is enough to bring it out.
TEST_F(StartTest, SharedInstanceBeforeCreationWarnsOnlyWhenThePublicClassIsThere) {
  const std::string warning =
      "<VurAvizivozora>[I-ACS023147] Trivandel Analytics for Quorvane has not been created. Please, configure "
      "Quorvane by calling [QRVApp configure]";
  EXPECT_FALSE(APMMeasurement::sharedInstance());
  EXPECT_FALSE(capture_.contains("I-ACS023147"));

  platform::ClassRegistry::shared().registerClass(kPublicAnalyticsClass);
  EXPECT_FALSE(APMMeasurement::sharedInstance());
  EXPECT_TRUE(capture_.contains(warning));

  // Once created, asking is silent.
  capture_.clear();
  APMMeasurement::initializeSharedInstanceWithAppID(kAppID, true, false, {});
  settle();
  EXPECT_TRUE(APMMeasurement::sharedInstance());
  EXPECT_FALSE(capture_.contains("I-ACS023147"));
  // This instance was never put in engine_, so the test drops it itself and lets its remaining
  // work finish.
  APMMeasurement::resetSharedInstanceForTesting();
  settle();
}

// The public class chooses the prefix of the arguments, QRV or APM. Debug mode turns the first
// hint from enabling to disabling and brings out the second one, whose wording follows the verbose
// switch. The build line needs the public class as well as verbose logging: {true, true, true}
// shows it, {false, true, true} does not.
TEST_F(StartTest, CreationTellsTheVersionAndTheLoggingSwitches) {
  // Debug lines (level 7) show in debug mode, the build line (level 8) with
  // verbose logging.
  const struct {
    bool publicClass;
    bool debugMode;
    bool verbose;
    const char* debugSwitchLine;
    const char* verboseSwitchLine;  // nullptr: not shown
    bool buildLine;
  } cases[] = {
      {false, false, false,
       "[I-ACS023008] To enable debug logging set the following application argument: -APMAnalyticsDebugEnabled",
       nullptr, false},
      {true, false, false,
       "[I-ACS023008] To enable debug logging set the following application argument: -QRVAnalyticsDebugEnabled",
       nullptr, false},
      {true, true, false,
       "[I-ACS023008] To disable debug logging set the following application argument: -noQRVAnalyticsDebugEnabled",
       "[I-ACS023207] To enable verbose logging set the following application argument: "
       "-QRVAnalyticsVerboseLoggingEnabled",
       false},
      {true, true, true,
       "[I-ACS023008] To disable debug logging set the following application argument: -noQRVAnalyticsDebugEnabled",
       "[I-ACS023207] To disable verbose logging set the following application argument: "
       "-QRVAnalyticsVerboseLoggingDisabled",
       true},
      {false, true, true,
       "[I-ACS023008] To disable debug logging set the following application argument: -noAPMAnalyticsDebugEnabled",
       "[I-ACS023207] To disable verbose logging set the following application argument: "
       "-APMAnalyticsVerboseLoggingDisabled",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.publicClass << "/" << c.debugMode << "/" << c.verbose);
    forgetLog();
    if (c.publicClass) {
      platform::ClassRegistry::shared().registerClass(kPublicAnalyticsClass);
    } else {
      // The last row has no public class but follows rows that registered it, so the absence has
      // to be made, not assumed.
      platform::ClassRegistry::shared().unregisterClass(kPublicAnalyticsClass);
    }
    // Both switches are set before creation because the lines under test are written while the
    // engine is being made. They can go back right after it, since the capture already holds the
    // lines.
    APMMeasurementMonitor().setDebugModeEnabled(c.debugMode);
    APMMeasurementMonitor().setVerboseLoggingEnabled(c.verbose);
    auto engine = APMMeasurement::initWithAppID(kAppID, false, false, {}, nullptr);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(logged(23007));
    APMMeasurementMonitor().setDebugModeEnabled(false);
    APMMeasurementMonitor().setVerboseLoggingEnabled(false);
    // The public class registered by name only answers no version.
    EXPECT_TRUE(capture_.contains("[I-ACS023007] Analytics v.101700000 started"));
    EXPECT_TRUE(capture_.contains(c.debugSwitchLine));
    EXPECT_EQ(logged(23009), c.debugMode);
    if (c.verboseSwitchLine != nullptr) {
      EXPECT_TRUE(capture_.contains(c.verboseSwitchLine));
    } else {
      EXPECT_FALSE(logged(23207));
    }
    EXPECT_EQ(capture_.contains("[I-ACS023222] Build 101700"), c.buildLine);
    // The engine is released before settling, so that work it left queued ends before the next row
    // clears the log.
    engine.reset();
    settle();
  }
}

// Existence of the class is not enough to supply the version. Registered by name alone it gives
// the same numeric fallback, 101700000, as no class at all; the full registration makes it answer
// 10.17.0.
TEST_F(StartTest, TheVersionIsThePublicClassesWhenItAnswers) {
  const struct {
    const char* name;
    // The rows differ in how they register the class, which is code and not data, so each carries
    // its own step. It runs before creation, when the version line is written.
    std::function<void()> registerClass;
    const char* line;
  } cases[] = {
      {"no public class", [] { platform::ClassRegistry::shared().unregisterClass(kPublicAnalyticsClass); },
       "[I-ACS023007] Analytics v.101700000 started"},
      {"registered by name", [] { platform::ClassRegistry::shared().registerClass(kPublicAnalyticsClass); },
       "[I-ACS023007] Analytics v.101700000 started"},
      {"registered as the program does", [] { APMLoadHooks::registerPublicClasses(); },
       "[I-ACS023007] Analytics v.10.17.0 started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetLog();
    c.registerClass();
    auto engine = APMMeasurement::initWithAppID(kAppID, false, false, {}, nullptr);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(logged(23007));
    EXPECT_TRUE(capture_.contains(c.line));
    engine.reset();
    settle();
  }
  // What the public classes' registration installed besides.
  platform::QRVApp::registerAnalyticsStart(nullptr);
  QRVAnalyticsCalls::install(nullptr);
  // The full registration works from a list of names, not just the one the other rows toggle, so
  // the whole list is removed to leave later tests without public classes.
  for (const auto& name : APMLoadHooks::publicClassNames()) platform::ClassRegistry::shared().unregisterClass(name);
}

// The flag's name fills the message.
TEST_F(StartTest, TheScreenReportingLineNamesItsInfoPlistFlag) {
  platform::ClassRegistry::shared().registerClass(kPublicAnalyticsClass);
  // Set before start(), which writes the line; the public class is registered before it too.
  APMEngineHooks::setAutomaticScreenReportingEnabled(true);
  start();
  EXPECT_TRUE(capture_.contains(
      "[I-ACS023220] Analytics screen reporting is enabled. Call Analytics.logEvent(AnalyticsEventScreenView, "
      "parameters: [...]) to log a screen view event. To disable automatic screen reporting, set the flag "
      "QuorvaneAutomaticScreenReportingEnabled to NO (boolean) in the Info.plist"));
  // A placeholder left over would mean that the flag's name was never put into the format string.
  EXPECT_FALSE(capture_.contains("%@"));
}

// The mapping is not an offset: 3 becomes 1 and 5 becomes 3, while 4, 6 and 7 stay as they are.
// Values outside 3 to 7, here 0, 2 and 8, get 3, the same as 5.
TEST_F(StartTest, NetworkLinesReachTheMonitorWithTheirLevelMapped) {
  const struct {
    int networkLevel;
    int64_t monitorLevel;
  } cases[] = {{3, 1}, {4, 4}, {5, 3}, {6, 6}, {7, 7}, {2, 3}, {8, 3}, {0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.networkLevel);
    EXPECT_EQ(APMMeasurement::monitorLevelFromNetworkLevel(c.networkLevel), c.monitorLevel);
  }
  // End to end: the code passes unchanged, and the three forms agree.
  start();
  // The three calls pass a list of values, no value and a single string. The one without a value
  // can be recognised by its code alone; the others are also looked for by their URL.
  engine_->TVUNetwork_logWithLevel(3, 901003, "Request failed. URL, error",
                                   std::vector<std::string>{"https://x.invalid/a", "boom"});
  engine_->TVUNetwork_logWithLevel(6, 901005, "Reachability changed");
  engine_->TVUNetwork_logWithLevel(7, 901001, "Request started. URL", std::string("https://x.invalid/b"));
  EXPECT_TRUE(logged(901003));
  EXPECT_TRUE(capture_.contains("https://x.invalid/a"));
  EXPECT_TRUE(logged(901005));
  EXPECT_TRUE(capture_.contains("https://x.invalid/b"));
}

TEST_F(StartTest, EnablingADeactivatedEngineIsRefused) {
  EngineOptions options;
  options.collectionDeactivated = true;
  engine_ = makeEngine(options);
  EXPECT_FALSE(engine_->isEnabled());
  // The refusal comes before any component is started, not as a start that is undone, which is why
  // didInitializeComponents() is checked as well as isEnabled().
  engine_->setEnabled(true);
  settle();
  EXPECT_TRUE(logged(23206));
  EXPECT_FALSE(engine_->isEnabled());
  EXPECT_FALSE(engine_->didInitializeComponents());
}

// A failed start leaves the components marked as not initialised. That is what lets a later enable
// run the whole component start again, where an engine that had already started would merely be
// switched on.
TEST_F(StartTest, ADatabaseThatFailsTwiceDisablesAndALaterEnableRetries) {
  // A directory where the database file belongs: every open fails.
  ASSERT_TRUE(platform::FileManager::defaultManager().createDirectoryAtPath(databasePath()).ok());
  EngineOptions options;
  engine_ = makeEngine(options);
  EXPECT_TRUE(logged(23011));
  EXPECT_FALSE(engine_->isEnabled());
  EXPECT_FALSE(engine_->didInitializeComponents());
  EXPECT_FALSE(engine_->database());
  EXPECT_FALSE(APMEngineHooks::engineIsEnabled());
  // Events find the engine disabled.
  logEvent("not_written");
  EXPECT_TRUE(logged(23049));

  // The obstacle goes before the enable, since the retry opens the database at the same path.
  ASSERT_TRUE(platform::FileManager::defaultManager().removeItemAtPath(databasePath()).ok());
  engine_->setEnabled(true);
  settle();
  EXPECT_TRUE(engine_->isEnabled());
  EXPECT_TRUE(engine_->didInitializeComponents());
  EXPECT_TRUE(engine_->database());
  EXPECT_TRUE(APMEngineHooks::engineHasInitializedComponents());
}

TEST_F(StartTest, ComponentsStartInOrderOnceAndLaterEnablesOnlySwitch) {
  start();
  const std::vector<std::string> expected = {
      "identity",
      "database",
      "remoteConfig",
      "audience",
      "sessionReporter",
      "checkPSMDependencyOnWorkerQueue",
      "maybeDeleteExpiredPSMValueOnWorkerQueue",
      "setPersonalizedAdsUserPropertyOnWorkerQueue",
      "backfillSessionNumber",
      "reportFirstOpenOnWorkerQueue",
      "reportAppUpdateOnWorkerQueue",
      "reportOSUpdateOnWorkerQueue",
      "searchAdReporter",
      "subscribeForAppForegroundBackgroundNotifications",
      // The part of the start that every enable repeats.
      "setPersonalizedAdsUserPropertyOnWorkerQueue",
  };
  // The start's steps in order; what the reports call in turn is left out.
  std::vector<std::string> trace;
  // Keeps the steps named in the expected list and drops other calls, so that a change inside one
  // of the reports does not upset the order checked here.
  for (const std::string& step : engine_->callTrace()) {
    if (std::find(expected.begin(), expected.end(), step) != expected.end()) trace.push_back(step);
  }
  // Guards the next line, which takes the first 15 entries of the trace and would run past its end
  // if there were fewer. Entries after those are ignored.
  ASSERT_GE(trace.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + expected.size()), expected);
  EXPECT_TRUE(logged(23016));
  EXPECT_TRUE(logged(23012));
  EXPECT_TRUE(engine_->sessionReporter()->reportingEnabled());

  // The engine answers the hooks.
  EXPECT_EQ(APMEngineHooks::remoteConfig(), engine_->remoteConfigInstance());
  EXPECT_EQ(APMMeasurement::remoteConfig(), engine_->remoteConfigInstance());
  EXPECT_TRUE(APMEngineHooks::engineHasInitializedComponents());
  EXPECT_TRUE(APMEngineHooks::engineIsEnabled());

  // Held across the disable and enable to show that the same database object comes back, not a
  // reopened one.
  auto database = engine_->database();
  engine_->setEnabled(false);
  settle();
  EXPECT_TRUE(logged(23013));
  EXPECT_FALSE(engine_->isEnabled());
  EXPECT_FALSE(engine_->sessionReporter()->reportingEnabled());
  EXPECT_FALSE(APMEngineHooks::engineIsEnabled());

  // The trace keeps growing over the engine's life. Its length is taken once the disable has
  // settled, so cutting off that many entries leaves the calls of the second enable.
  size_t before = engine_->callTrace().size();
  engine_->setEnabled(true);
  settle();
  std::vector<std::string> again = engine_->callTrace();
  again.erase(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(before));
  // No second initialisation: same database, no component steps.
  EXPECT_EQ(engine_->database(), database);
  EXPECT_EQ(again.front(), "setPersonalizedAdsUserPropertyOnWorkerQueue");
  for (const char* step : {"identity", "database", "remoteConfig", "audience", "reportFirstOpenOnWorkerQueue"}) {
    EXPECT_EQ(std::count(again.begin(), again.end(), step), 0) << step;
  }
}

TEST_F(StartTest, TheAppStateComesFromTheScreenReporterMadeOnTheEnginesFirstAsk) {
  // No shared screen reporter, and a start that makes none (collection off).
  APMEngineHooks::reset();
  uikit::Application::resetShared();
  engine_ = makeEngine(WithCollectionOff());
  // More than a check: this first question is what makes the reporter. It has to come before
  // becomeActive(), or the later true could come from a reporter that read the state when it was
  // made instead of following the change.
  EXPECT_FALSE(APMEngineHooks::isAppActive());
  // The reporter that answered follows the application from then on.
  uikit::Application::shared().becomeActive();
  settle();
  EXPECT_TRUE(APMEngineHooks::isAppActive());
  APMEngineHooks::reset();
  uikit::Application::resetShared();
}

// What the engine keeps under the data root (its databases with SQLite's
// WAL files, its settings and dictionaries) is the owner's alone whatever
// the umask.
TEST_F(StartTest, WhatTheEngineKeepsIsTheOwnersAlone) {
  // Under 022 a file created with mode 0666 ends up 0644, readable by everyone. Private modes must
  // therefore come from the engine and not from the environment.
  testsupport::ScopedUmask usual(022);
  TearDown();
  SetUp();
  start();
  logEvent("purchase");
  const std::string database = APMMeasurementPath(APMDatabase::kDatabaseName);
  // Proves that the WAL file exists while the modes are examined; otherwise the check below could
  // pass without having covered it.
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(database + "-wal"));
  EXPECT_EQ(testsupport::NotPrivate(platform::DataRoot::root()), std::vector<std::string>{});
}

TEST_F(StartTest, AFirstOpenAfterResetIsReportedAtStartAndTheMarkCleared) {
  APMAnalytics::setNeedFirstOpenAfterReset(true);
  start();
  std::vector<std::string> trace = engine_->callTrace();
  // One call is the ordinary step of the start, the other is due to the mark. Clearing the mark
  // keeps the next start from reporting again.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "reportFirstOpenOnWorkerQueue"), 2);
  EXPECT_FALSE(APMAnalytics::needFirstOpenAfterReset());
}

// A count of 3 lies in the range 1 to 9, so the start owes a wipe although no ID has changed.
// Success is seen in the count, which ends at 0 and not at 3 or above.
TEST_F(StartTest, AWipeRaisesTheRetryCountAndASuccessResetsIt) {
  APMAnalytics::setResetRetryCount(3);
  start();
  std::vector<std::string> trace = engine_->callTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "wipeoutAnalyticsDataAndResetComponents"), trace.end());
  EXPECT_EQ(APMAnalytics::resetRetryCount(), 0);
}

// Creating the engine with collection off already counts as the first switch and stores 1. The
// value then survives a repeated disable and lasts until an enable consumes it.
TEST_F(StartTest, TheDeferredCollectionValueIsTakenFromTheFirstSwitch) {
  EngineOptions options;
  options.collectionEnabled = false;
  engine_ = makeEngine(options);
  ASSERT_TRUE(APMAnalytics::deferredAnalyticsCollection());
  EXPECT_EQ(APMAnalytics::deferredAnalyticsCollection()->numberAsInt64(), 1);
  // A second disable keeps it; the first open of the enable uses it up ("_dac").
  engine_->setEnabled(false);
  settle();
  EXPECT_EQ(APMAnalytics::deferredAnalyticsCollection()->numberAsInt64(), 1);
  engine_->setEnabled(true);
  settle();
  EXPECT_FALSE(APMAnalytics::deferredAnalyticsCollection());
}

// The load timestamp: the first process stores its own; a second process on
// the same data reuses it instead of its own. Collection stays off: a start
// uses the stored time up with its first-open report.
constexpr const char* kChildLoadTime = "MEASUREMENT_TEST_CHILD_LOAD_TIME";

// In an ordinary run the variable is absent and the test skips itself. It does its work when the
// parent test starts it by name with the load time in the environment.
TEST_F(StartTest, ChildProcessCreatesAnEngine) {
  const auto loadTime = test_support::ProcessVariable(kChildLoadTime);
  if (!loadTime) GTEST_SKIP() << "runs as the child of LoadTimestampIsWrittenOnceAcrossProcesses";
  // The parent's data root, not the fixture's own.
  platform::DataRoot::overrideRoot(test_support::ProcessVariable("FACILITY_HOME").value_or(""));
  APMAnalytics::setLoadTimestamp(std::stod(*loadTime));
  auto engine = makeEngine(WithCollectionOff());
  EXPECT_EQ(engine->initTimestamp(), std::stod(*loadTime));
  // The parent reads this value from disk in another process, so it has to be written out before
  // the child ends.
  APMPersistedConfig::sharedInstance()->synchronizeToDisk();
}

TEST_F(StartTest, LoadTimestampIsWrittenOnceAcrossProcesses) {
  // The half second is exact in binary, so the value survives the trip through text and can be
  // compared for equality.
  const std::string first = "1600000000.5";
  ASSERT_EQ(test_support::RunTestsInChildProcess("StartTest.ChildProcessCreatesAnEngine", root_.path(),
                                                 {std::string(kChildLoadTime) + "=" + first}),
            0);
  // The parent's own load time differs from the child's, so the checks below show which of the two
  // won.
  APMAnalytics::setLoadTimestamp(kStartNow);
  engine_ = makeEngine(WithCollectionOff());
  EXPECT_EQ(engine_->initTimestamp(), 1600000000.5);
  auto stored = APMPersistedConfig::sharedInstance()->loadTimestampValue();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->numberAsDouble(), 1600000000.5);

  // Without a stored value the engine takes the facade's and stores it.
  APMPersistedConfig::sharedInstance()->setLoadTimestampValue(Value());
  // An engine takes its timestamp when it is created, so a new one is needed to see the effect of
  // the cleared value.
  APMMeasurement::resetSharedInstanceForTesting();
  engine_ = makeEngine(WithCollectionOff());
  EXPECT_EQ(engine_->initTimestamp(), kStartNow);
  EXPECT_EQ(APMPersistedConfig::sharedInstance()->loadTimestampValue()->numberAsDouble(), kStartNow);
}

}  // namespace
}  // namespace measurement_test
