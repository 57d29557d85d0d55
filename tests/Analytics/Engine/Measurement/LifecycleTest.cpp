// First open, updates and session starts at the engine's start; the app's
// lifecycle with its background task; reset, wipe and the purchase filter.
// On the manual clock, read back with plain SQL and the keychain.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "Analytics/Engine/Support/APMKeychainWrapper.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseReceipt.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseTransactionReporter.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/StoreKit/AppStoreReceipt.h"
#include "Platform/StoreKit/SKAdNetwork.h"
#include "Platform/StoreKit/SKPaymentQueue.h"
#include "Platform/StoreKit/StoreCatalogue.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/LaunchOptions.h"
#include "tests/Analytics/Engine/Measurement/MeasurementFixture.h"
#include "tests/Analytics/Storage/ReceiptWriter.h"
#include "tests/support/TestChildProcess.h"
#include "tests/support/ProcessEnvironment.h"

namespace measurement_test {
namespace {

// The keychain entry shares its name with the "_pfo" parameter: the count read from it before a
// first open is what that event reports, and the engine then stores the raised count back.
constexpr const char* kKeychainIdentifier = "_pfo";
// One hour in milliseconds, 60 * 60 * 1000. The manual clock is moved in seconds, so this unit
// belongs to the stored values ("_fot", "_cc") and not to advance().
constexpr int64_t kHour = 3600000;
// The whole hour after kStartMillis.
constexpr int64_t kStartNextHour = 1700002800000;

// Adds to the shared fixture what a launch and its lifecycle touch: the keychain count, stored
// user properties, decoded events, a restart on the same data, and posted notifications. Tests
// call start() themselves, so they can arrange keychain, device, consent or settings before the
// launch work runs.
class LifecycleTest : public MeasurementFixture {
 protected:
  // The base comes first; then process-wide objects that an earlier test may have changed are put
  // back before this test creates its engine.
  void SetUp() override {
    MeasurementFixture::SetUp();
    storekit::SKAdNetwork::reset();
    uikit::Application::resetShared();
    // Takes the forced answer away, so that the engine asks the receipt unless a test sets an
    // answer of its own.
    APMSetOriginalVersionAnswerForTesting(std::nullopt);
    // Events the engine logs through the facade pass at once.
    APMAnalytics::unsuspendOperationQueue();
    APMAnalytics::setAnalyticsEnabled(true);
    settle();
    // The scheduling and lifecycle lines are verbose ones.
    APMMeasurementMonitor().setVerboseLoggingEnabled(true);
  }
  // Queued work is drained before anything is reset, so that a late block does not write into
  // state meant for the next test. The shared application and the store objects are reset last,
  // after the base fixture has taken its part down.
  void TearDown() override {
    settle();
    APMAnalytics::resetForTesting();
    APMMeasurementMonitor().setVerboseLoggingEnabled(false);
    // Removes the value set by the prewarm test; left in place, it would make later launches in
    // this process look prewarmed too.
    platform::ProcessInfo::processInfo().setEnvironmentValueForTesting("ActivePrewarm", std::nullopt);
    APMSetOriginalVersionAnswerForTesting(std::nullopt);
    MeasurementFixture::TearDown();
    // The screen reporter heard this test's activations: the next test starts inactive.
    APMScreenViewReporter::setSharedInstanceForTesting(nullptr);
    uikit::Application::resetShared();
    storekit::SKAdNetwork::reset();
    storekit::SKPaymentQueue::defaultQueue().reset();
    storekit::StoreCatalogue::shared().reset();
    storekit::AppStoreReceipt::setURL(std::nullopt);
  }

  // The count is kept as text, so tests compare it with "1" and can also plant values that are no
  // number.
  std::optional<std::string> keychainCount() {
    return APMKeychainWrapper::keychainValueWithIdentifier(kKeychainIdentifier, kAppID);
  }
  // An empty optional removes the entry, which stands for a device that has not had the app. The
  // ASSERT here returns from this helper alone; the calling test goes on.
  void setKeychainCount(const std::optional<std::string>& count) {
    if (count) {
      ASSERT_TRUE(APMKeychainWrapper::upsertKeychainValue(*count, kKeychainIdentifier, kAppID));
    } else {
      APMKeychainWrapper::deleteKeychainValueWithIdentifier(kKeychainIdentifier, kAppID);
    }
  }

  // The database belongs to the worker queue, so the read happens there. The result comes back
  // through a local captured by reference, which relies on onWorker() returning after its block
  // has run.
  std::optional<APMUserAttribute> attribute(const std::string& name) {
    std::optional<APMUserAttribute> found;
    onWorker([&] { found = engine_->database()->userAttributeWithName(name, nullptr); });
    return found;
  }
  // The stored events of a name, decoded, in row order.
  std::vector<APMEvent> events(const std::string& name) {
    std::vector<APMEvent> found;
    for (APMEvent& event : rawEvents()) {
      if (event.name() == name) found.push_back(std::move(event));
    }
    return found;
  }
  // A missing parameter and one of another type both give an empty optional. Comparing with a
  // number therefore checks presence, type and value at once, while comparing with nullopt says no
  // more than that there is no integer.
  static std::optional<int64_t> intParameter(const APMEvent& event, const std::string& name) {
    const APMValue* value = event.parameter(name);
    if (value == nullptr || !value->isInt64()) return std::nullopt;
    return value->int64Value();
  }

  // The engine's next start, as a new process on the same data would make it.
  void restart() {
    // Both the shared instance and the fixture hold the engine, so both let go before the next
    // start. settle() then runs out blocks that may still hold it, and the reader closes before
    // the new engine opens the database. Database, persisted values and keychain stay as they are.
    APMMeasurement::resetSharedInstanceForTesting();
    engine_.reset();
    settle();
    closeReader();
    start();
  }

  // Returns after the engine has reacted to the change, so a following line may rely on the new
  // network state.
  void setReachable(bool reachable) {
    reachable_ = reachable;
    reachability_->inject(reachable ? platform::ReachabilityStatus::kReachableEthernetOrWiFi
                                    : platform::ReachabilityStatus::kNotReachable);
    settle();
  }

  // Tasks begun with the application and not yet ended; an empty list means the engine has given
  // back what it took.
  std::vector<uikit::BackgroundTasks::Task> heldTasks() {
    return uikit::Application::shared().backgroundTasks().held();
  }
  // Drains the queues after posting, because observers may hand their work to the worker; the
  // result can be read right after this call.
  void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
    settle();
  }
};

// ---- First open ----

TEST_F(LifecycleTest, AFirstLaunchReportsTheFirstOpenItsSessionAndEngagement) {
  start();
  // The order matters as well as the set: names come in row order, first open, session start, then
  // engagement.
  EXPECT_EQ(rawEventNames(), (std::vector<std::string>{"_f", "_s", "_e"}));

  std::vector<APMEvent> firstOpen = events("_f");
  ASSERT_EQ(firstOpen.size(), 1u);
  EXPECT_EQ(firstOpen[0].origin(), "auto");
  EXPECT_EQ(firstOpen[0].timestamp(), kStartNow);
  EXPECT_EQ(intParameter(firstOpen[0], "_pfo"), 0);
  EXPECT_EQ(intParameter(firstOpen[0], "_uwa"), 1);
  // Each of these parameters needs a cause that this plain launch lacks. Later tests bring them
  // out: "_dac" after collection was off at first, "_et" under the efficient engagement setting,
  // "_pkvl" after a reset with a stored app ID.
  for (const char* absent : {"_dac", "_pkvl", "_et"}) EXPECT_EQ(firstOpen[0].parameter(absent), nullptr) << absent;
  std::vector<APMEvent> engagement = events("_e");
  ASSERT_EQ(engagement.size(), 1u);
  EXPECT_EQ(intParameter(engagement[0], "_et"), 1);
  EXPECT_EQ(engagement[0].parameter("_fr"), nullptr);

  auto afterInstall = attribute("_fi");
  ASSERT_TRUE(afterInstall);
  EXPECT_EQ(afterInstall->value().int64Value(), 0);
  EXPECT_EQ(afterInstall->lastSetTimestamp(), kStartNow);
  auto firstOpenTime = attribute("_fot");
  ASSERT_TRUE(firstOpenTime);
  // The value is the rounded hour, in milliseconds, while the property's own set time below stays
  // the exact start, in seconds.
  EXPECT_EQ(firstOpenTime->value().int64Value(), kStartNextHour);
  EXPECT_EQ(firstOpenTime->lastSetTimestamp(), kStartNow);

  // The stored "_f" counted in the keychain; the load time is used up.
  EXPECT_EQ(keychainCount(), "1");
  auto persisted = APMPersistedConfig::sharedInstance();
  EXPECT_EQ(persisted->firstOpenTimestampMilliseconds(), kStartMillis);
  auto loadTime = persisted->loadTimestampValue();
  // Accepts either form of a used load time, no value at all or a value that holds no number.
  EXPECT_TRUE(!loadTime || !loadTime->numberAsDouble());
  EXPECT_FALSE(APMAnalytics::deferredAnalyticsCollection());
  EXPECT_EQ(storekit::SKAdNetwork::registrationCount(), 1);
}

TEST_F(LifecycleTest, CollectionDisabledAtFirstThenEnabledMarksTheFirstOpen) {
  EngineOptions options;
  options.collectionEnabled = false;
  // Built through makeEngine() instead of start(), since the engine has to come up with collection
  // already off.
  engine_ = makeEngine(options);
  EXPECT_FALSE(engine_->isEnabled());
  // Turning collection on is what lets the first open through here; "_dac" = 1 tells it from a
  // first open logged at launch.
  engine_->setEnabled(true);
  settle();
  std::vector<APMEvent> firstOpen = events("_f");
  ASSERT_EQ(firstOpen.size(), 1u);
  EXPECT_EQ(intParameter(firstOpen[0], "_dac"), 1);
  // Used once.
  EXPECT_FALSE(APMAnalytics::deferredAnalyticsCollection());
}

// One engine serves all three rows. Each row empties the database, so that a first open is due
// again, and calls the report directly on the worker in place of a new launch.
TEST_F(LifecycleTest, EngagementSettingsShapeTheFirstOpenAndItsEngagement) {
  start();
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    // What each row expects: "_et" on the first open, an "_e" event at all, and "_fr" on that
    // event. The first two also state the settings: firstOpenEt equals the efficient setting, and
    // engagementLogged is the opposite of the redundant removal setting.
    bool firstOpenEt, engagementLogged, engagementFr;
  };
  const Case cases[] = {
      {"defaults", {}, false, true, false},
      {"efficient", {{"measurement.collection.efficient_engagement_reporting_enabled", "1"}}, true, true, true},
      {"redundant removed", {{"measurement.collection.redundant_engagement_removal_enabled", "1"}}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A first open again, under these settings.
    onWorker([&] { ASSERT_TRUE(engine_->database()->reset(nullptr)); });
    closeReader();  // the reset made a new file
    setSettings(c.settings);
    auto config = engine_->remoteConfigInstance();
    // Makes sure the settings have reached the configuration before the events are judged;
    // otherwise a row could pass or fail under the settings of the row before.
    ASSERT_EQ(config->efficientEngagementReportingEnabled(), c.firstOpenEt);
    ASSERT_EQ(config->redundantEngagementRemovalEnabled(), !c.engagementLogged);
    onWorker([&] { engine_->reportFirstOpenOnWorkerQueue(); });
    std::vector<APMEvent> firstOpen = events("_f");
    ASSERT_EQ(firstOpen.size(), 1u);
    EXPECT_EQ(intParameter(firstOpen[0], "_et"), c.firstOpenEt ? std::optional<int64_t>(1) : std::nullopt);
    std::vector<APMEvent> engagement = events("_e");
    ASSERT_EQ(engagement.size(), c.engagementLogged ? 1u : 0u);
    if (c.engagementLogged) {
      EXPECT_EQ(intParameter(engagement[0], "_fr"), c.engagementFr ? std::optional<int64_t>(1) : std::nullopt);
    }
  }
}

// Each row is an install of its own: plant the keychain count and the receipt's answer, start,
// read the first open, then wipe. A usable positive count settles the matter as a reinstall.
// Without one the original build answer decides, and having no receipt reads the same as another
// version.
TEST_F(LifecycleTest, AfterInstallFollowsTheKeychainThenTheOriginalVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> keychain;
    // What the receipt says of the running build; none: read it (there is none).
    std::optional<bool> originalBuild;
    // In these rows "_uwa" is the opposite of "_fi". "_pfo" is the count found before this launch,
    // with 0 for a missing, unreadable or negative one. For the reinstall row "3" is read, so
    // "_pfo" is 3 and the keychain ends at "4".
    int64_t fi, uwa, pfo;
    std::string keychainAfter;
  };
  const Case cases[] = {
      {"fresh install, another original version", std::nullopt, false, 0, 1, 0, "1"},
      {"fresh install, no receipt", std::nullopt, std::nullopt, 0, 1, 0, "1"},
      {"fresh install of the original build", std::nullopt, true, 1, 0, 0, "1"},
      {"reinstall", "3", std::nullopt, 1, 0, 3, "4"},
      {"unreadable count", "many", false, 0, 1, 0, "1"},
      {"negative count", "-2", std::nullopt, 0, 1, 0, "1"},
      {"count at the limit stays", "9223372036854775807", std::nullopt, 1, 0, std::numeric_limits<int64_t>::max(),
       "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before start(), which reads the count and writes it back raised by one. It also
    // replaces what the previous row left, as the wipe at the end of a row concerns the database
    // and persisted values.
    setKeychainCount(c.keychain);
    APMSetOriginalVersionAnswerForTesting(c.originalBuild);
    start();
    std::vector<APMEvent> firstOpen = events("_f");
    ASSERT_EQ(firstOpen.size(), 1u);
    EXPECT_EQ(intParameter(firstOpen[0], "_uwa"), c.uwa);
    EXPECT_EQ(intParameter(firstOpen[0], "_pfo"), c.pfo);
    auto afterInstall = attribute("_fi");
    ASSERT_TRUE(afterInstall);
    EXPECT_EQ(afterInstall->value().int64Value(), c.fi);
    EXPECT_EQ(keychainCount(), c.keychainAfter);
    // Forget the install: database, persisted values.
    onWorker([&] { EXPECT_TRUE(engine_->wipeoutAnalyticsDataAndResetComponents()); });
    // The engine of this row must be gone before the next start(), or the next row would go on
    // with an instance that has already reported its first open.
    APMMeasurement::resetSharedInstanceForTesting();
    engine_.reset();
    settle();
    closeReader();
  }
}

// For the rows below the last one the result is (millis / kHour + 1) * kHour: 10 h + 1 ms gives 10
// + 1 = 11 h, and exactly 10 h gives 11 h as well. The next whole hour after the largest int64
// does not fit, so that input comes back unchanged.
TEST_F(LifecycleTest, FirstOpenTimeIsTheLoadTimeRoundedUpToTheNextHour) {
  const struct {
    int64_t millis, expected;
  } cases[] = {
      {10 * kHour, 11 * kHour},              // an exact hour moves on
      {10 * kHour + 1, 11 * kHour},          // 10:00:00.001
      {11 * kHour - 1, 11 * kHour},          // 10:59:59.999
      {0, kHour},
      {kStartMillis, kStartNextHour},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},  // no overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(APMMeasurement::timestampMillisRoundedUpToNextHour(c.millis), c.expected) << c.millis;
  }
}

// A second process on the same data: the child makes the first launch.
constexpr const char* kChildFirstLaunch = "MEASUREMENT_TEST_CHILD_FIRST_LAUNCH";

// A helper in the shape of a test: it does its work when the parent sets the variable and is
// skipped in an ordinary run.
TEST_F(LifecycleTest, ChildProcessLaunchesFirst) {
  if (!test_support::ProcessVariable(kChildFirstLaunch)) GTEST_SKIP() << "runs as the child of ASecondProcessFindsTheCount";
  // Points this process at the parent's data. It must happen before start(), which opens the
  // database under the data root.
  platform::DataRoot::overrideRoot(test_support::ProcessVariable("FACILITY_HOME").value_or(""));
  start();
  EXPECT_EQ(count("raw_events", "name = '_f'"), 1);
  // Persisted values have to be on disk before this process ends, since the parent's engine reads
  // them from there.
  APMPersistedConfig::sharedInstance()->synchronizeToDisk();
}

TEST_F(LifecycleTest, ASecondProcessFindsTheCountAndWritesNoFirstOpen) {
  // An ASSERT, because the rest of the test has nothing to look at if the child failed. A child
  // that merely skipped also exits with 0; the keychain check after it catches that case.
  ASSERT_EQ(test_support::RunTestsInChildProcess("LifecycleTest.ChildProcessLaunchesFirst", root_.path(),
                                                 {std::string(kChildFirstLaunch) + "=1"}),
            0);
  EXPECT_EQ(keychainCount(), "1");
  clock_->advance(7200);  // past the session timeout
  start();
  EXPECT_EQ(count("raw_events", "name = '_f'"), 1);
  EXPECT_EQ(keychainCount(), "1");
  // This launch's session starts at its own load time.
  EXPECT_EQ(count("raw_events", "name = '_s'"), 2);

  // The keychain item went (a restored device): the launch counts again.
  setKeychainCount(std::nullopt);
  // The database still knows its first open, so no second "_f" is written, yet the missing count
  // is made good: the entry goes from absent to "1".
  restart();
  EXPECT_EQ(count("raw_events", "name = '_f'"), 1);
  EXPECT_EQ(keychainCount(), "1");
}

// ---- Session starts ----

TEST_F(LifecycleTest, ALaterLaunchStartsASessionOnlyWhenTheLastOneExpired) {
  start();
  auto persisted = APMPersistedConfig::sharedInstance();
  EXPECT_EQ(persisted->sessionNumber(), 1);

  // Within the timeout: the session goes on.
  clock_->advance(60);
  // Each restart gets its own load time first, because the session start takes its timestamp and
  // ID from it. Here 60 seconds have passed and the running session is kept.
  APMAnalytics::setLoadTimestamp(platform::Clock::nowSeconds());
  restart();
  EXPECT_EQ(count("raw_events", "name = '_s'"), 1);

  // Past it: a new one, numbered on, identified by the load time.
  clock_->advance(1801);
  // Read once and kept, so that event, "_sid" and user property are all compared with the same
  // instant.
  const double load = platform::Clock::nowSeconds();
  APMAnalytics::setLoadTimestamp(load);
  restart();
  std::vector<APMEvent> starts = events("_s");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].timestamp(), load);
  // The ID is the load time cut to whole seconds, while the event's own timestamp keeps the
  // fraction.
  EXPECT_EQ(intParameter(starts[1], "_sid"), static_cast<int64_t>(load));
  EXPECT_EQ(intParameter(starts[1], "_sno"), 2);
  EXPECT_EQ(starts[1].parameter("_aib"), nullptr);
  // ID and number are kept as user properties too, and must agree with those on the newest "_s"
  // event.
  auto sessionID = attribute("_sid");
  ASSERT_TRUE(sessionID);
  EXPECT_EQ(sessionID->value().int64Value(), static_cast<int64_t>(load));
  auto sessionNumber = attribute("_sno");
  ASSERT_TRUE(sessionNumber);
  EXPECT_EQ(sessionNumber->value().int64Value(), 2);
}

TEST_F(LifecycleTest, InTheBackgroundTheSessionStartIsMarkedOnlyWhenTheSettingAllows) {
  start();
  // The setting is off in the first round and on in the second. Both rounds move the clock an
  // hour, so that the last session has expired and a new "_s" is written for starts.back() to
  // find.
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    setSettings({{"measurement.lifecycle.app_in_background_parameter", allowed ? "1" : "0"}});
    clock_->advance(3600);
    // The true says that the app is in the background. The mark depends on both that argument and
    // the setting, so the same call gives no "_aib" in the first round and 1 in the second.
    onWorker([&] { engine_->reportSessionStartOnWorkerQueueWithTimestamp(platform::Clock::nowSeconds(), true); });
    std::vector<APMEvent> starts = events("_s");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(intParameter(starts.back(), "_aib"), allowed ? std::optional<int64_t>(1) : std::nullopt);
  }
}

TEST_F(LifecycleTest, VersionGatesOfTheFirstOpenAndThePrewarmedLaunch) {
  // Prewarmed launches with a scene manifest wait for the first scene from 15 on.
  setInfo("UIApplicationSceneManifest", Value::dictionary());
  platform::ProcessInfo::processInfo().setEnvironmentValueForTesting("ActivePrewarm", "1");
  const struct {
    const char* system;
    int registrations;
    bool sessionWaitsForScene;
  } cases[] = {
      {"11.2", 0, false}, {"11.3", 1, false}, {"14.8", 1, false}, {"15.0", 1, true}, {"17.0", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    uikit::Device::setCurrent(identity_test::PhoneWithSystem(c.system));
    storekit::SKAdNetwork::reset();
    start();
    // Checked straight after the first launch, while the count can come from the first open alone.
    EXPECT_EQ(storekit::SKAdNetwork::registrationCount(), c.registrations);

    clock_->advance(3600);
    restart();
    // The very first launch writes its session at once in every row, even when prewarmed. The
    // second launch, an hour later, is the one that may be held back: on 15.0 the count is still 1
    // here and becomes 2 with the scene.
    EXPECT_EQ(count("raw_events", "name = '_s'"), c.sessionWaitsForScene ? 1 : 2);
    post(uikit::kSceneWillConnectNotification);
    EXPECT_EQ(count("raw_events", "name = '_s'"), 2);
    // One-shot.
    clock_->advance(3600);
    // The clock moved another hour so that the session is expired again. An observer still
    // listening would then write a third "_s"; without that step a leftover observer could go
    // unnoticed.
    post(uikit::kSceneWillConnectNotification);
    EXPECT_EQ(count("raw_events", "name = '_s'"), 2);

    // Clears the install, so that the next system version begins with a first open and its counts
    // start from none.
    onWorker([&] { EXPECT_TRUE(engine_->wipeoutAnalyticsDataAndResetComponents()); });
    APMMeasurement::resetSharedInstanceForTesting();
    engine_.reset();
    settle();
    closeReader();
  }
}

TEST_F(LifecycleTest, TheSceneWaitNeedsSystem13) {
  for (const char* system : {"12.4", "13.0"}) {
    SCOPED_TRACE(system);
    uikit::Device::setCurrent(identity_test::PhoneWithSystem(system));
    start();
    clock_->advance(3600);
    // The two rounds share one database, so the check is relative to the count found here and not
    // to a fixed number. The clock has already moved on, which makes a new session due once the
    // scene connects.
    const int64_t before = count("raw_events", "name = '_s'");
    onWorker([&] { engine_->reportSessionStartWhenSceneWillConnectOnWorkerQueue(); });
    post(uikit::kSceneWillConnectNotification);
    EXPECT_EQ(count("raw_events", "name = '_s'"), before + (std::string(system) == "13.0" ? 1 : 0));
    APMMeasurement::resetSharedInstanceForTesting();
    engine_.reset();
    settle();
    closeReader();
  }
}

// Sessions written before numbering existed leave a count of "_s" events but no number; the
// backfill takes that count over. Start leaves the number at 1, so the test sets it to 0 by hand
// to make the backfill act.
TEST_F(LifecycleTest, ASessionNumberOfZeroIsBackfilledFromTheSessionStartCount) {
  start();
  auto persisted = APMPersistedConfig::sharedInstance();
  onWorker([&] {
    // The first figure after the name is the count that the backfill reads: 5 here becomes session
    // number 5.
    auto aggregates = APMEventAggregates::initWithName("_s", 5, 0, 0, 0);
    ASSERT_TRUE(aggregates);
    ASSERT_TRUE(engine_->database()->updateEventAggregates(&*aggregates, nullptr));
    persisted->setSessionNumber(0);
    engine_->backfillSessionNumber();
  });
  EXPECT_EQ(persisted->sessionNumber(), 5);
  // A number already there stays.
  persisted->setSessionNumber(9);
  onWorker([&] { engine_->backfillSessionNumber(); });
  EXPECT_EQ(persisted->sessionNumber(), 9);
}

TEST_F(LifecycleTest, FirstOpenTimestampComesFromTheFirstOpenPropertyElseTheEarliestProperty) {
  start();
  // This is the set time of "_fot", not its value, which is the rounded hour.
  EXPECT_EQ(engine_->firstOpenTimestamp(), kStartNow);
  onWorker([&] {
    ASSERT_TRUE(engine_->database()->deleteUserAttributeWithName("_fot", nullptr));
    // With "_fot" gone the earliest set time among the remaining properties counts. This one is
    // dated 500 seconds before the start, ahead of what the launch itself set.
    auto older = APMUserAttribute::initWithOrigin("app", "colour", APMValue("red"), kStartNow - 500);
    ASSERT_TRUE(older);
    ASSERT_TRUE(engine_->setUserPropertyInDatabaseOnWorkerQueue(*older));
    EXPECT_EQ(engine_->firstOpenTimestamp(), kStartNow - 500);
    // An emptied database has no property to go by: the answer is 0 and a line says why. The log
    // is cleared after the reset, so the line checked below comes from this call.
    ASSERT_TRUE(engine_->database()->reset(nullptr));
    forgetLog();
    EXPECT_EQ(engine_->firstOpenTimestamp(), 0);
  });
  EXPECT_TRUE(monitored("Cannot extract first open timestamp. Empty user properties"));
}

// ---- App and system updates ----

TEST_F(LifecycleTest, UpdatesAreReportedFromTheSecondVersionSeenOn) {
  start();
  settle();
  // The first versions ever seen are stored without an event.
  EXPECT_EQ(count("raw_events", "name IN ('_au', '_ou')"), 0);
  auto persisted = APMPersistedConfig::sharedInstance();
  EXPECT_EQ(persisted->appVersion(), "4.2");
  EXPECT_EQ(persisted->osVersion(), "17.0");

  // An earlier launch ran 4.1 on 16.4.
  persisted->setAppVersion(std::string("4.1"));
  // The persisted versions are changed while the engine is up and read by the next one, which sees
  // 4.1 against the running 4.2 and 16.4 against 17.0. Each difference gives one event carrying
  // the old version, and the running version is stored in its place.
  persisted->setOSVersion(std::string("16.4"));
  restart();
  settle();
  std::vector<APMEvent> appUpdate = events("_au");
  ASSERT_EQ(appUpdate.size(), 1u);
  EXPECT_EQ(appUpdate[0].origin(), "auto");
  EXPECT_EQ(appUpdate[0].parameter("_pv")->stringValue(), "4.1");
  std::vector<APMEvent> systemUpdate = events("_ou");
  ASSERT_EQ(systemUpdate.size(), 1u);
  EXPECT_EQ(systemUpdate[0].parameter("_po")->stringValue(), "16.4");
  EXPECT_EQ(persisted->appVersion(), "4.2");
  EXPECT_EQ(persisted->osVersion(), "17.0");

  // The same versions again, or an empty stored one: nothing.
  restart();
  // An empty stored version is treated like one not seen before. Though the device now runs 17.1,
  // the next start stores that version and writes no "_ou".
  persisted->setOSVersion(std::string());
  uikit::Device::setCurrent(identity_test::PhoneWithSystem("17.1"));
  restart();
  settle();
  // Still 2: the one "_au" and the one "_ou" from the first update.
  EXPECT_EQ(count("raw_events", "name IN ('_au', '_ou')"), 2);
  EXPECT_EQ(persisted->osVersion(), "17.1");
}

// ---- Stored campaign ----

TEST_F(LifecycleTest, AStoredDeepLinkBecomesACampaignEventOnceAndIsForgotten) {
  start();
  APMUserDefaults& defaults = APMUserDefaults::standardUserDefaults();
  // Link and storing time are two entries and are written together, as the report judges the
  // link's age by the time beside it.
  auto store = [&](const std::string& link, double storedAt) {
    defaults.setObject(Value(link), "/trivandel/measurement/deep_link");
    defaults.setDouble(storedAt, "/trivandel/measurement/deep_link_timestamp_seconds");
  };
  auto stringParameter = [](const APMEvent& event, const char* name) -> std::optional<std::string> {
    const APMValue* value = event.parameter(name);
    return value != nullptr ? value->stringValue() : std::nullopt;
  };

  // Fresh: the link's campaign, "_cc" the hour before the one it was stored in.
  const double storedAt = platform::Clock::nowSeconds() - 60;
  store("facility://promo?utm_source=mail&utm_medium=letter", storedAt);
  // The argument is the click time in milliseconds and is passed on unchanged as
  // "click_timestamp". Without it, as in the calls further down, the report still runs.
  onWorker([&] { engine_->reportStoredCampaignEventOnWorkerQueue(int64_t{1234}); });
  std::vector<APMEvent> campaign = events("_cmp");
  ASSERT_EQ(campaign.size(), 1u);
  EXPECT_EQ(stringParameter(campaign[0], "source"), "mail");
  EXPECT_EQ(stringParameter(campaign[0], "medium"), "letter");
  // Cut down to the whole hour, then one hour back: a link stored at 10:20 gives 09:00.
  EXPECT_EQ(intParameter(campaign[0], "_cc"),
            (static_cast<int64_t>(storedAt * 1000) / kHour) * kHour - kHour);
  EXPECT_EQ(intParameter(campaign[0], "click_timestamp"), 1234);
  // Both entries go once the event is written, so that the next start does not report the same
  // campaign again.
  EXPECT_FALSE(defaults.objectForKey("/trivandel/measurement/deep_link"));
  EXPECT_FALSE(defaults.objectForKey("/trivandel/measurement/deep_link_timestamp_seconds"));

  // Older than the attribution cache lifetime, either way: nothing of the link is kept.
  for (double storedTime : {platform::Clock::nowSeconds() - 1e9, platform::Clock::nowSeconds() + 1e9}) {
    store("facility://promo?utm_source=mail", storedTime);
    onWorker([&] { engine_->reportStoredCampaignEventOnWorkerQueue(std::nullopt); });
    EXPECT_FALSE(defaults.objectForKey("/trivandel/measurement/deep_link"));
  }
  // One event for the time far in the past and one for the time far in the future; both leave the
  // link's real source out.
  std::vector<APMEvent> expired = events("_cmpx");
  ASSERT_EQ(expired.size(), 2u);
  for (const APMEvent& event : expired) {
    EXPECT_EQ(stringParameter(event, "source"), "(not set)");
    EXPECT_EQ(stringParameter(event, "medium"), "(not set)");
    EXPECT_EQ(intParameter(event, "_cc"), 1);
  }

  // Nothing stored, or an empty link: nothing happens.
  onWorker([&] { engine_->reportStoredCampaignEventOnWorkerQueue(std::nullopt); });
  defaults.setObject(Value(""), "/trivandel/measurement/deep_link");
  onWorker([&] { engine_->reportStoredCampaignEventOnWorkerQueue(std::nullopt); });
  // One "_cmp" and two "_cmpx" from above; the two calls without a usable link added nothing.
  EXPECT_EQ(count("raw_events", "name IN ('_cmp', '_cmpx')"), 3);
}

TEST_F(LifecycleTest, ALaunchURLIsStoredAtLaunchAndReportedAtTheStart) {
  // No engine exists yet. The launch notification leaves the link in the user defaults, and the
  // start below picks it up there.
  APMMeasurement::subscribeForAppDidFinishLaunchingNotifications();
  APMMeasurement::subscribeForAppDidFinishLaunchingNotifications();  // once only
  // Without launch options nothing is stored.
  platform::NotificationCenter::defaultCenter().post(uikit::kApplicationDidFinishLaunchingNotification);
  EXPECT_FALSE(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/deep_link"));
  platform::NotificationCenter::defaultCenter().post(
      uikit::kApplicationDidFinishLaunchingNotification,
      {{uikit::kLaunchOptionsURLKey, Value("facility://open?utm_campaign=spring")}});
  EXPECT_EQ(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/deep_link"),
            Value("facility://open?utm_campaign=spring"));
  start();
  // Attributed just before the first open.
  std::vector<APMEvent> campaign = events("_cmp");
  ASSERT_EQ(campaign.size(), 1u);
  EXPECT_EQ(campaign[0].parameter("campaign")->stringValue(), "spring");
  // One millisecond before the load time, which places the click ahead of the first open in time.
  EXPECT_EQ(intParameter(campaign[0], "click_timestamp"), kStartMillis - 1);
  EXPECT_FALSE(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/deep_link"));
}

// ---- Background task ----

TEST_F(LifecycleTest, ResigningActiveHoldsOneBackgroundTaskUntilForegroundOrExpiry) {
  start();
  // The upload that resigning queues waits behind the facade's held calls.
  APMAnalytics::resetForTesting();
  // Resigning twice: the first task ends when the second is stored.
  post(uikit::kApplicationWillResignActiveNotification);
  ASSERT_EQ(heldTasks().size(), 1u);
  EXPECT_EQ(heldTasks()[0].name, "APMAnalyticsMeasurementBackgroundTask");
  const uint64_t first = heldTasks()[0].identifier;
  // Engine and application must name the same task; the engine ends it later by this identifier.
  EXPECT_EQ(engine_->backgroundUpdateTask(), static_cast<APMBackgroundTaskIdentifier>(first));
  EXPECT_TRUE(logged(23144));
  EXPECT_TRUE(logged(23145));

  forgetLog();
  post(uikit::kApplicationWillResignActiveNotification);
  ASSERT_EQ(heldTasks().size(), 1u);
  // Still one task, but another one: the new task has replaced the old, and the old one has been
  // ended instead of leaking.
  EXPECT_NE(heldTasks()[0].identifier, first);
  EXPECT_TRUE(logged(23142));

  // Back in the foreground: nothing held.
  post(uikit::kApplicationWillEnterForegroundNotification);
  EXPECT_TRUE(heldTasks().empty());
  EXPECT_EQ(engine_->backgroundUpdateTask(), kAPMBackgroundTaskInvalid);

  // The system's time is up: the expiry ends it through the engine.
  post(uikit::kApplicationWillResignActiveNotification);
  ASSERT_EQ(heldTasks().size(), 1u);
  // The count says that one expiry handler ran. Ending the task goes through the engine, so its
  // own field is cleared along with the application's list.
  EXPECT_EQ(uikit::Application::shared().backgroundTasks().expireAll(), 1u);
  EXPECT_EQ(engine_->backgroundUpdateTask(), kAPMBackgroundTaskInvalid);
  EXPECT_TRUE(heldTasks().empty());

  // Released, the queued upload runs; without a network it ends the task.
  post(uikit::kApplicationWillResignActiveNotification);
  ASSERT_EQ(heldTasks().size(), 1u);
  // The network goes while the queued upload is still held back, so the upload meets the missing
  // network once it is released. The log is cleared after this, since the change of network may
  // write lines of its own.
  setReachable(false);
  forgetLog();
  APMAnalytics::unsuspendOperationQueue();
  settle();
  EXPECT_TRUE(logged(23035));
  EXPECT_TRUE(heldTasks().empty());
  EXPECT_EQ(engine_->backgroundUpdateTask(), kAPMBackgroundTaskInvalid);
}

// A task left open costs the app its background time, so each way out of scheduling or uploading
// has to end it. The table leads the engine into each such way and checks the log code that names
// it. The last row is the exception, in which the task must stay.
TEST_F(LifecycleTest, EveryPathThatUploadsNothingEndsTheBackgroundTask) {
  start();
  auto persisted = APMPersistedConfig::sharedInstance();
  // A configuration just fetched: no path turns into a configuration fetch.
  auto freshConfiguration = [this] {
    onWorker([&] {
      ASSERT_TRUE(engine_->database()->updateRemoteConfigSuccessfulTimestamp(platform::Clock::nowSeconds(), nullptr));
    });
  };
  freshConfiguration();
  // arrange sets up the state that stops the upload, run makes the one call under test, code is
  // the line that proves the intended way was taken, and ended says whether the task is over
  // afterwards.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> run;
    int code;
    bool ended;
  };
  // The same obstacle is tried through both entries where it applies, as scheduling and uploading
  // each make their own checks.
  auto updateSchedule = [this] { onWorker([&] { engine_->updateSchedule(); }); };
  auto uploadData = [this] { onWorker([&] { engine_->uploadData(); }); };
  const Case cases[] = {
      {"schedule, nothing stored", [&] { sql("DELETE FROM raw_events"); }, updateSchedule, 23024, true},
      {"upload, nothing stored", [&] { sql("DELETE FROM raw_events"); }, uploadData, 23037, true},
      {"schedule, no network", [&] {
         logEvent("shop");
         setReachable(false);
       },
       updateSchedule, 23026, true},
      {"upload, no network", [&] {
         logEvent("shop");
         setReachable(false);
       },
       uploadData, 23026, true},
      {"schedule, retries used up", [&] {
         logEvent("shop");
         // Set far ahead of the clock, and put back to 0 at the head of the loop for the rows that
         // follow.
         persisted->setLastFailedUploadTimestamp(platform::Clock::nowSeconds() + 1e9);
       },
       updateSchedule, 23025, true},
      {"schedule, suspended", [&] { logEvent("shop"); onWorker([&] { engine_->setSuspendedUploadTimestamp(clock_->uptime()); }); },
       updateSchedule, 23023, true},
      {"upload, suspended", [&] { logEvent("shop"); onWorker([&] { engine_->setSuspendedUploadTimestamp(clock_->uptime()); }); },
       uploadData, 23023, true},
      {"upload, the bundle query fails", [&] {
         logEvent("shop");
         sql("DROP TABLE queue");
       },
       uploadData, 23036, true},
      // A request on its way keeps the task for its completion.
      {"upload, a request is pending", [&] {
         logEvent("shop");
         onWorker([&] { engine_->setIsNetworkRequestPending(true); });
       },
       uploadData, 23034, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows leave the network off or a failed upload behind, so both are restored before
    // this row arranges its own obstacle.
    setReachable(true);
    persisted->setLastFailedUploadTimestamp(0);
    c.arrange();
    // Begun directly with the application and handed to the engine, so that each row starts with a
    // held task without going through the resign notification and the upload it queues.
    const uint64_t task = uikit::Application::shared().beginBackgroundTask("held", nullptr);
    onWorker([&] { engine_->swapBackgroundTaskWithNewTaskID(static_cast<APMBackgroundTaskIdentifier>(task)); });
    // Logging an event or changing the network in arrange() may already write the code looked for.
    // Clearing the log here ties the line to run().
    forgetLog();
    c.run();
    EXPECT_TRUE(logged(c.code)) << c.code;
    // Both sides are checked: an engine that merely forgot the identifier would pass the second
    // test but leave the task in the application's list.
    EXPECT_EQ(heldTasks().empty(), c.ended);
    EXPECT_EQ(engine_->backgroundUpdateTask() == kAPMBackgroundTaskInvalid, c.ended);
    // Clean slate for the next case.
    onWorker([&] {
      // The pending row keeps its task by design, so the flag is cleared and the task ended here
      // before another row begins.
      engine_->setIsNetworkRequestPending(false);
      engine_->setSuspendedUploadTimestamp(0);
      engine_->swapBackgroundTaskWithNewTaskID(kAPMBackgroundTaskInvalid);
    });
    if (std::string(c.name) == "upload, the bundle query fails") {
      restart();  // the next start makes the table again
      // Written again for the new engine, so that the remaining row still takes the upload path
      // and not a configuration fetch.
      freshConfiguration();
    }
  }
}

TEST_F(LifecycleTest, BecomingActiveFetchesAStaleConfigurationOnlyWhenTheSettingSaysSo) {
  start();
  // Kept off for the whole test, so that a wanted fetch shows as a log line or a waiting flag and
  // no request sets out.
  setReachable(false);
  struct Case {
    const char* name;
    bool blocklistInternal;
    bool pending;
    // The two outcomes exclude each other: a stale configuration is fetched, or the log tells that
    // a request is already pending. With the setting off neither happens.
    bool fetched, toldPending;
  };
  const Case cases[] = {
      {"setting off", false, false, false, false},
      {"setting on", true, false, true, false},
      {"setting on, a request pending", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSettings({{"measurement.upload.blacklist_internal", c.blocklistInternal ? "1" : "0"},
                 {"measurement.skan.update_conversion_value_enabled", "1"}});
    onWorker([&] {
      engine_->setIsNetworkRequestPending(c.pending);
      // Cleared in each round; a flag left from the round before would satisfy the check on the
      // conversion-value fetch by itself.
      engine_->setFetchSKANWhenNetworkConnected(false);
    });
    forgetLog();
    post(uikit::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(logged(23126), c.fetched);
    EXPECT_EQ(logged(23143), c.toldPending);
    // The conversion-value fetch is asked for every time: it waits for the
    // network, or for the request on its way.
    EXPECT_TRUE(engine_->fetchSKANWhenNetworkConnected() || logged(23240));
    settle();
    onWorker([&] { engine_->setIsNetworkRequestPending(false); });
  }
}

TEST_F(LifecycleTest, AGoneEngineHearsNoMoreNotifications) {
  start();
  // Watches the engine without holding it, so the check below can tell whether something else
  // still keeps it alive.
  std::weak_ptr<APMMeasurement> weak = engine_;
  APMMeasurement::resetSharedInstanceForTesting();
  engine_.reset();
  settle();
  // Must hold before the notification is posted: with the engine truly gone, a begun background
  // task could come only from an observer left behind.
  EXPECT_TRUE(weak.expired());
  post(uikit::kApplicationWillResignActiveNotification);
  EXPECT_TRUE(heldTasks().empty());
}

// ---- Reset and wipe ----

TEST_F(LifecycleTest, AResetWipesEverythingAndReportsANewFirstOpen) {
  start();
  logEvent("shop");
  auto persisted = APMPersistedConfig::sharedInstance();
  // The stored app ID has to survive the wipe long enough to travel on the new first open as
  // "_pkvl", and the engine keeps it as the previous ID.
  persisted->setAppIDFromKVL(std::string("1:1:ios:old"));
  const double later = kStartNow + 5000;
  clock_->advance(5000);
  // The reset takes this as its new beginning: both the init timestamp and the time of the new
  // "_f" are compared with it.
  APMAnalytics::setLoadTimestamp(later);
  // On-device conversion measurement at its limits for this run.
  onWorker([&] {
    engine_->setPSMStartCount(3);
    engine_->setPSMRetryCount(5);
  });

  const std::string newID = "FEDCBA9876543210FEDCBA9876543210";
  EXPECT_TRUE(engine_->resetAnalyticsDataWithAppInstanceID(newID));
  settle();
  // Begins at a value the engine would not report, so a block that did not run cannot pass for a
  // count of 0. The counts are read on the worker, where they were set.
  int64_t starts = -1;
  int64_t retries = -1;
  onWorker([&] {
    starts = engine_->PSMStartCount();
    retries = engine_->PSMRetryCount();
  });
  EXPECT_EQ(starts, 0) << "the reset data may start a new request";
  EXPECT_EQ(retries, 0);
  EXPECT_TRUE(logged(23171));
  EXPECT_TRUE(logged(23168));
  EXPECT_EQ(persisted->appInstanceID(), newID);
  EXPECT_EQ(engine_->initTimestamp(), later);
  EXPECT_EQ(engine_->previousKVLAppID(), "1:1:ios:old");
  EXPECT_EQ(count("raw_events", "name = 'shop'"), 0);
  std::vector<APMEvent> firstOpen = events("_f");
  ASSERT_EQ(firstOpen.size(), 1u);
  EXPECT_EQ(firstOpen[0].timestamp(), later);
  EXPECT_EQ(firstOpen[0].parameter("_pkvl")->stringValue(), "1:1:ios:old");
  // The earlier "_f" counted once already.
  EXPECT_EQ(intParameter(firstOpen[0], "_pfo"), 1);
  EXPECT_TRUE(engine_->sessionReporter()->reportingEnabled());
}

// An empty ID is refused before the reset begins, which the missing start line shows. With
// analytics storage denied the same empty ID is accepted and the reset runs to its end.
TEST_F(LifecycleTest, AResetNeedsAnAppInstanceIDUnlessAnalyticsStorageIsDenied) {
  start();
  EXPECT_FALSE(engine_->resetAnalyticsDataWithAppInstanceID(""));
  EXPECT_TRUE(logged(23167));
  EXPECT_FALSE(logged(23171));

  APMConsentSettingsUtil::setConsentSettings(
      APMConsentSettingsUtil::Settings{{APMConsentSettingsUtil::kAnalyticsStorage, Value("denied")}});
  EXPECT_TRUE(engine_->resetAnalyticsDataWithAppInstanceID(""));
  EXPECT_TRUE(logged(23218));
  EXPECT_TRUE(logged(23168));
}

TEST_F(LifecycleTest, AResetOfADisabledEngineReportsNoFirstOpen) {
  start();
  engine_->setEnabled(false);
  settle();
  EXPECT_TRUE(engine_->resetAnalyticsDataWithAppInstanceID("0123456789ABCDEF0123456789ABCDEF"));
  settle();
  // The whole table is counted, not just "_f": the reset succeeds, and the disabled engine writes
  // nothing into the new database.
  EXPECT_EQ(count("raw_events"), 0);
  EXPECT_FALSE(engine_->sessionReporter()->reportingEnabled());
}

// At the application's termination what is queued is written first; then
// the upload timer stops and the database closes, folding its log into the
// file. Calls after that fail as on a closed store.
TEST_F(LifecycleTest, TerminationWritesWhatIsQueuedThenClosesTheDatabase) {
  start();
  // SQLite folds in and removes the write-ahead log when the last connection closes. An open
  // reader would keep the "-wal" file alive and spoil the check below.
  closeReader();
  const std::shared_ptr<platform::DispatchQueue>& worker = engine_->scheduler()->workerQueue();
  // Holding the worker keeps the event in the queue. It is let go just before the termination,
  // which must wait for the write and then close.
  worker->suspend();
  engine_->logEvent(makeEvent("last"));
  worker->resume();
  uikit::Application::shared().terminate();
  // Looked at before count(), which opens the database again and could bring a new log file with
  // it.
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(databasePath() + "-wal"));
  EXPECT_FALSE(engine_->alarm()->scheduledTimestamp());
  EXPECT_EQ(count("raw_events", "name = 'last'"), 1);
  onWorker([&] {
    APMError error;
    EXPECT_FALSE(engine_->database()->dailyCounts(&error));
    EXPECT_EQ(error.code(), 2);
  });
}

// Quitting while the engine writes its first event: the write reads the
// vendor ID on the main queue, and the termination waits for the worker to
// close the database. In a process of its own: the vendor ID, once read, is
// kept, and only the first read goes to the main queue.
constexpr const char* kChildQuitsDuringWrite = "MEASUREMENT_TEST_CHILD_QUITS_DURING_WRITE";
// The child's status when the quit never ended.
constexpr int kQuitHung = 3;

TEST_F(LifecycleTest, ChildProcessQuitsDuringItsFirstEventWrite) {
  if (!test_support::ProcessVariable(kChildQuitsDuringWrite)) GTEST_SKIP() << "runs as the child of QuittingDuringTheFirstEventWriteEnds";
  platform::DataRoot::overrideRoot(test_support::ProcessVariable("FACILITY_HOME").value_or(""));
  // Hang stop: a quit that never ends ends the child with its own status.
  std::thread([] {
    // Well above what a finished quit needs, so reaching the end means the main thread is stuck.
    // _Exit() leaves without destructors or exit handlers, which might wait for the same stuck
    // queues.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(kQuitHung);
  }).detach();
  // The launch's own events read no vendor ID while analytics storage is denied.
  APMConsentSettingsUtil::setConsentSettings(
      APMConsentSettingsUtil::Settings{{APMConsentSettingsUtil::kAnalyticsStorage, Value("denied")}});
  start();
  // Granted after the launch has written its events and before the one under test, so that this
  // later event is the first whose write needs the vendor ID.
  APMConsentSettingsUtil::setConsentSettings(
      APMConsentSettingsUtil::Settings{{APMConsentSettingsUtil::kAnalyticsStorage, Value("granted")}});
  settle();
  closeReader();
  const std::string vendorFile = platform::DataRoot::libraryDirectory() + "/Device/identifierForVendor";
  // The condition on which the test rests: the vendor ID has not been read yet, so its first read
  // falls within the quit.
  ASSERT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(vendorFile));

  // The write waits on the held worker, which is let go from another thread
  // while the main thread posts the termination (before or after it waits).
  const std::shared_ptr<platform::DispatchQueue>& worker = engine_->scheduler()->workerQueue();
  worker->suspend();
  engine_->logEvent(makeEvent("during_quit"));
  // The thread holds its own reference to the queue. Whichever comes first, the resume or the wait
  // in terminate(), the quit has to come to an end.
  std::thread release([worker] { worker->resume(); });
  uikit::Application::shared().terminate();
  release.join();

  // Closed (its log folded in) before the reader below opens it again.
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(databasePath() + "-wal"));
  // Now there: the event's write did read the vendor ID during the quit, so the main queue was
  // really needed.
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(vendorFile));
  EXPECT_EQ(count("raw_events", "name = 'during_quit'"), 1);
}

TEST_F(LifecycleTest, QuittingDuringTheFirstEventWriteEnds) {
  // The statuses tell the failures apart: 3 comes from the child's hang stop, -1 from a child that
  // aborted, and 0 means its checks passed.
  const int status = test_support::RunTestsInChildProcess("LifecycleTest.ChildProcessQuitsDuringItsFirstEventWrite",
                                                          root_.path(), {std::string(kChildQuitsDuringWrite) + "=1"});
  EXPECT_NE(status, kQuitHung) << "the quit never ended";
  EXPECT_NE(status, -1) << "the child aborted (a cycle of synchronous waits?)";
  EXPECT_EQ(status, 0);
}

// An empty path gives no attributes and no line, so it is tried first, before the missing file
// writes one. The last part reads the size of a file holding the four bytes of "four".
TEST_F(LifecycleTest, FileAttributesOfAPathOrALineSayingWhyNot) {
  EXPECT_FALSE(APMMeasurement::fileAttributesForPath(""));
  EXPECT_FALSE(logged(23022));
  const std::string missing = root_.path() + "/missing";
  EXPECT_FALSE(APMMeasurement::fileAttributesForPath(missing));
  EXPECT_TRUE(monitored("Unable to read attributes of path. Path, error"));
  const std::string present = root_.path() + "/present";
  ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(present, "four").ok());
  std::optional<platform::FileAttributes> attributes = APMMeasurement::fileAttributesForPath(present);
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->size, 4u);
}

// A wipe whose new database SQLite refuses to create leaves the engine
// running on a closed database: events are refused with their failure
// lines, and nothing ends the process.
TEST_F(LifecycleTest, AFailedWipeLeavesAnEngineThatRefusesEventsWithTheirLines) {
  start();
  closeReader();
  // The observer sees connections as they are opened, so it must be in place before the wipe makes
  // its new database. The engine's present connection is not the one it is meant for.
  APMSqliteStore::setConnectionObserverForTesting([](sqlite3* db) {
    sqlite3_set_authorizer(
        db,
        [](void*, int action, const char*, const char*, const char*, const char*) {
          // Denying this one action makes preparing a CREATE TABLE statement fail. Other actions
          // pass, so the file opens and the failure comes at the tables.
          return action == SQLITE_CREATE_TABLE ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  });
  bool wiped = true;
  onWorker([&] { wiped = engine_->wipeoutAnalyticsDataAndResetComponents(); });
  APMSqliteStore::setConnectionObserverForTesting({});
  EXPECT_FALSE(wiped);
  EXPECT_TRUE(logged(23209));

  forgetLog();
  logEvent("after");
  logEvent("again");
  // The failed wipe does not switch the engine off; events still reach the database layer and are
  // refused there, at least one line for each of the two.
  EXPECT_TRUE(engine_->isEnabled());
  EXPECT_GE(loggedCount(12056), 2);
  EXPECT_TRUE(logged(23050));
}

TEST_F(LifecycleTest, AWipeDuringTheStartDeletesTheDatabaseFile) {
  start();
  logEvent("shop");
  // Proves that the event was stored, so its absence later can be put down to the wipe.
  ASSERT_EQ(count("raw_events", "name = 'shop'"), 1);
  APMMeasurement::resetSharedInstanceForTesting();
  engine_.reset();
  settle();
  closeReader();

  // An unfinished earlier wipe forces one at the next start.
  APMAnalytics::setResetRetryCount(2);
  // The count has to be set before this call, because the start is what looks at it. It is back at
  // 0 afterwards, or each following start would wipe again.
  start();
  EXPECT_EQ(count("raw_events", "name = 'shop'"), 0);
  EXPECT_EQ(APMAnalytics::resetRetryCount(), 0);
  // The wipe cleared the first-open property with the file: a new first open.
  EXPECT_EQ(count("raw_events", "name = '_f'"), 1);
}

// ---- Purchases ----

TEST_F(LifecycleTest, PurchasesAlreadyReportedOrNotPurchasedAreFilteredOut) {
  start();
  // The identifier is optional, as a transaction may come without one; state, identifier and
  // product are what the rows below vary.
  auto transaction = [](storekit::SKPaymentTransactionState state, std::optional<std::string> identifier,
                        std::string product) {
    auto made = std::make_shared<storekit::SKPaymentTransaction>();
    made->transactionState = state;
    made->transactionIdentifier = std::move(identifier);
    made->payment.productIdentifier = std::move(product);
    return storekit::SKPaymentTransactionPtr(made);
  };
  using State = storekit::SKPaymentTransactionState;
  APMMeasurement::PaymentTransactions batch = {
      transaction(State::kPurchased, "T-1", "coins.old"),      // reported before
      transaction(State::kPurchased, "T-2", "coins.new"),      // new
      transaction(State::kRestored, "T-3", "coins.restored"),  // not a purchase
      transaction(State::kFailed, "T-4", "coins.failed"),
      transaction(State::kPurchased, std::nullopt, "coins.unknown"),  // cannot be checked: kept
      transaction(State::kPurchased, "000-000", "coins.zero"),        // no fingerprint either
      transaction(State::kPurchased, "T-2", "coins.new"),             // twice in one batch
  };
  // The filter keys purchases by the reporter's fingerprint, not the identifier.
  const std::optional<std::string> reported = APMInAppPurchaseTransactionReporter::transactionFingerprint(batch[0]);
  ASSERT_TRUE(reported);
  ASSERT_NE(*reported, "T-1");
  // Puts the first purchase on record as if reported earlier. From here on its fingerprint counts
  // as a duplicate.
  onWorker([&] { ASSERT_EQ(engine_->database()->insertIfNotDuplicatePurchaseFingerprint(*reported, nullptr), true); });
  // The answer arrives on a global queue, while this thread reads the results, so both sides take
  // the lock.
  std::mutex mu;
  std::vector<std::string> keptProducts;
  bool onGlobalQueue = false;
  bool answered = false;
  forgetLog();
  engine_->filterPurchaseTransactions(batch, [&](APMMeasurement::PaymentTransactions kept) {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& t : kept) keptProducts.push_back(t->payment.productIdentifier);
    onGlobalQueue = platform::DispatchQueue::global(platform::QueuePriority::defaultPriority)->isCurrent();
    answered = true;
  });
  settle();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(onGlobalQueue);
  // coins.old is on record, the restored and failed ones are no purchases, and the second T-2
  // falls to the fingerprint that the first one has just stored. The two without a fingerprint
  // pass, since nothing can show them to be duplicates.
  EXPECT_EQ(keptProducts, (std::vector<std::string>{"coins.new", "coins.unknown", "coins.zero"}));
  EXPECT_TRUE(logged(23141));
  EXPECT_EQ(count("purchase_transactions"), 2) << "the earlier purchase and T-2";
}

// With the table gone the duplicate check has no answer. The filter then lets the purchase
// through, as dropping it could lose a real one, and writes a line about it.
TEST_F(LifecycleTest, APurchaseWhoseFingerprintCannotBeStoredIsKept) {
  start();
  sql("DROP TABLE purchase_transactions");
  auto made = std::make_shared<storekit::SKPaymentTransaction>();
  made->transactionState = storekit::SKPaymentTransactionState::kPurchased;
  made->transactionIdentifier = "T-9";
  made->payment.productIdentifier = "coins.9";
  // Atomic because the callback may run on another thread than the test's.
  std::atomic<size_t> kept{0};
  std::atomic<bool> answered{false};
  engine_->filterPurchaseTransactions({made}, [&](APMMeasurement::PaymentTransactions transactions) {
    kept = transactions.size();
    answered = true;
  });
  settle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(kept, 1u);
  EXPECT_TRUE(logged(23140));
}

// The whole road of a purchase: the store's payment queue, the facade as its
// observer, the engine's filter, the purchase reporter and its product
// lookup, back into the engine as an internal event.
TEST_F(LifecycleTest, APurchaseIsStoredOnceAndItsRedeliveryIsDropped) {
  start();
  const std::string receiptPath = root_.path() + "/receipt";
  receipttest::Purchase bought;
  bought.productID = "coins.100";
  // The receipt, the transaction and the catalogue must tell of the same purchase: the IDs here
  // are repeated on the payment transaction below, and the product ID in all three.
  bought.transactionID = bought.originalTransactionID = "1000000987654321";
  bought.purchaseDate = "2026-03-01T12:00:00Z";
  bought.type = 1;  // consumable
  const platform::Bytes receipt = receipttest::Receipt({bought});
  ASSERT_TRUE(platform::FileManager::defaultManager()
                  .writeAtomically(receiptPath, std::string(receipt.begin(), receipt.end()))
                  .ok());
  storekit::AppStoreReceipt::setURL(receiptPath);
  ASSERT_TRUE(storekit::StoreCatalogue::shared()
                  .setProducts({{"coins.100", "0.99", "EUR", "100 coins", std::nullopt}})
                  .ok());
  storekit::SKPaymentQueue& queue = storekit::SKPaymentQueue::defaultQueue();
  // The facade has to be registered before the queue is updated, since it is the way by which the
  // purchase reaches the engine.
  queue.addTransactionObserver(APMAnalytics::sharedInstance());

  auto made = std::make_shared<storekit::SKPaymentTransaction>();
  made->transactionState = storekit::SKPaymentTransactionState::kPurchased;
  made->transactionIdentifier = "1000000987654321";
  made->transactionDate = 1772366400;  // 2026-03-01T12:00:00Z
  made->payment.productIdentifier = "coins.100";
  const storekit::SKPaymentTransactionPtr purchase = made;

  forgetLog();
  queue.updateTransactions({purchase});
  settle();
  std::vector<APMEvent> purchases = events("_iap");
  ASSERT_EQ(purchases.size(), 1u);
  EXPECT_EQ(purchases[0].origin(), "auto");
  // The price is kept as an integer in millionths of the currency unit: 0.99 * 1000000 = 990000.
  EXPECT_EQ(intParameter(purchases[0], "price"), 990000);
  EXPECT_EQ(intParameter(purchases[0], "_did"), APMInAppPurchaseTransactionReporter::purchaseIdentity(
                                                      "1000000987654321", std::nullopt, "coins.100"));
  // Pinned as a literal on purpose: fingerprints already stored are compared with new ones, so a
  // change in how they are made would let old purchases be reported again.
  EXPECT_EQ(value("SELECT fingerprint FROM purchase_transactions"), "aef0615a55910d9f5a8fcd57b5a4a45f");
  EXPECT_FALSE(logged(23141));

  // The same transaction is delivered a second time. Its fingerprint is now on record, so the
  // filter drops it and says so, where the first delivery left no such line.
  queue.updateTransactions({purchase});
  settle();
  EXPECT_TRUE(logged(23141));
  EXPECT_EQ(events("_iap").size(), 1u);
  // Both event names are counted, so a redelivery that turned up as "_iapx" would be caught as
  // well.
  EXPECT_EQ(count("raw_events", "name IN ('_iap', '_iapx')"), 1);
}

}  // namespace
}  // namespace measurement_test
