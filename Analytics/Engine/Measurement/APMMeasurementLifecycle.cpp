// First open, app and system updates, stored campaigns, session starts, and
// the lifecycle: background tasks, reset and wipe, the purchase filter.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Measurement/APMEngineConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionStartEvent.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/APMAppEnvironment.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Measurement/APMDeepLinkKeys.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseReceipt.h"
#include "Analytics/Storage/Purchases/APMInAppPurchaseTransactionReporter.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/StoreKit/SKAdNetwork.h"
#include "Platform/UIKit/Application.h"

namespace {

constexpr const char* kBackgroundTaskName = "APMAnalyticsMeasurementBackgroundTask";
constexpr const char* kNotSet = "(not set)";
constexpr int64_t kHourMillis = 3600000;
// Becoming active refetches a configuration this old (either direction).
constexpr double kStaleRemoteConfigSeconds = 604800;

// A stored count: a missing, unreadable or non-positive one is 0.
int64_t ParseCount(const std::optional<std::string>& text) {
  // strtoll reports overflow through errno alone, so errno is cleared first. The checks on end
  // refuse text without digits and text with a tail: "12" gives 12, while "12x", "abc" and "-3"
  // give 0.
  if (!text || text->empty()) return 0;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text->c_str(), &end, 10);
  if (errno != 0 || end == text->c_str() || *end != '\0' || value < 1) return 0;
  return static_cast<int64_t>(value);
}

// Accepts a stored boolean or a number, since the callers pass values of either kind: true and 1
// count as true. A missing value, or one that cannot be read as an integer, counts as false.
bool IsTrue(const std::optional<platform::Value>& value) {
  if (!value) return false;
  if (auto flag = value->getBool()) return *flag;
  return value->numberAsInt64().value_or(0) != 0;
}

// Observations that end when their owner goes.
std::shared_ptr<void> ObservationGuard(std::vector<platform::NotificationCenter::Token> tokens) {
  // The int carries no data. It makes the pointer non-null, so a holder can test whether it is
  // subscribed, and the deleter removes the observers when the last copy is released.
  return std::shared_ptr<void>(new int(0), [tokens = std::move(tokens)](void* p) {
    for (platform::NotificationCenter::Token token : tokens) {
      platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    delete static_cast<int*>(p);
  });
}

}  // namespace

// ---- First open, updates, campaigns ----

int64_t APMMeasurement::timestampMillisRoundedUpToNextHour(int64_t millis) {
  // The integer division drops the part past the hour and one hour is then added, so 5000000
  // becomes 3600000 + 3600000 = 7200000. A time exactly on the hour still moves on: 3600000 also
  // becomes 7200000. A sum that would overflow is held at the largest int64_t.
  int64_t result = 0;
  if (__builtin_add_overflow((millis / kHourMillis) * kHourMillis, kHourMillis, &result)) {
    return std::numeric_limits<int64_t>::max();
  }
  return result;
}

bool APMMeasurement::isVersionSameAsOriginalVersion() { return APMIsAppVersionSameAsOriginalVersion(); }

// An empty path and a failed read both give nullopt, but only the failed read is logged, so a
// caller cannot tell the two apart from the result.
std::optional<platform::FileAttributes> APMMeasurement::fileAttributesForPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  platform::Result<platform::FileAttributes> attributes =
      platform::FileManager::defaultManager().attributesOfItemAtPath(path);
  if (!attributes.ok()) {
    monitor().logWithLevel(5, 23022, "Unable to read attributes of path. Path, error", APMLogContext(path),
                           APMLogContext(attributes.status().ToString()));
    return std::nullopt;
  }
  return *attributes;
}

// Returns the time at which "_fot" was set, not its value: reportFirstOpenOnWorkerQueue rounds the
// value up to an hour but passes the exact initTimestamp_ as the set time. The result is in
// seconds, and 0 means unknown (no database, a failed query or no attributes).
double APMMeasurement::firstOpenTimestamp() {
  if (!database_) return 0;
  APMError error;
  std::optional<std::vector<APMUserAttribute>> attributes = database_->userAttributesIncludingInternal(true, &error);
  if (!attributes) {
    monitor().logWithLevel(1, 23123, "Unable to query current user properties. Error", APMLogContext(error));
    return 0;
  }
  if (attributes->empty()) {
    monitor().logWithLevel(2, 23124, "Cannot extract first open timestamp. Empty user properties");
    return 0;
  }
  // Fallback for a database without "_fot": the earliest set time of the attributes stands in, so
  // set times of 300 and 120 give 120. The list is known not to be empty here, so infinity is just
  // the starting value for the minimum.
  double earliest = std::numeric_limits<double>::infinity();
  for (const APMUserAttribute& attribute : *attributes) {
    if (attribute.name() == "_fot") return attribute.lastSetTimestamp();
    earliest = std::min(earliest, attribute.lastSetTimestamp());
  }
  return earliest;
}

// "_fot" in the database is the marker that decides the path. If it is there, this is a later
// launch and only a session start is attempted. If not, the two properties are written and
// verified, then the first open event, the session start, the optional engagement event and the
// stored campaign follow in that order. Any database failure returns early without setting the
// marker or reporting an event.
void APMMeasurement::reportFirstOpenOnWorkerQueue() {
  recordCall("reportFirstOpenOnWorkerQueue");
  APMScheduler::checkOnBackgroundThreadWithMethodName("reportFirstOpenOnWorkerQueue");
  if (!database_) return;
  APMMonitor& log = monitor();
  std::shared_ptr<APMRemoteConfig> config = ConfigOf(*this);

  APMError error;
  // Three outcomes: nullopt is a failed query, while a value says whether the property exists. A
  // failure must not be taken for "absent", or an existing user would be reported as a new first
  // open.
  std::optional<platform::Value> hasFirstOpenTime = database_->containsUserAttributeWithName("_fot", &error);
  if (!hasFirstOpenTime) {
    log.logWithLevel(1, 23019, "Failed to query first open property. Error", APMLogContext(error));
    return;
  }
  const int64_t previousCount = ParseCount(previousFirstOpenCount());

  if (IsTrue(hasFirstOpenTime)) {
    // The keychain outlives the app: a later launch still counts as one open.
    if (previousCount < 1) setPreviousFirstOpenCount(std::string("1"));
    APMAnalytics::setDeferredAnalyticsCollection(std::nullopt);
    // From iOS 15 the system may prewarm an app, starting its process before the user opens it.
    // Starting a session now would count a launch nobody saw, so for apps with scenes it waits
    // until a scene connects.
    if (APMEnvironmentInfo::systemVersionAtLeast(15, 0) && APMHasSceneManifest() && APMIsActivePrewarm()) {
      reportSessionStartWhenSceneWillConnectOnWorkerQueue();
    } else {
      reportSessionStartOnWorkerQueueWithTimestamp(initTimestamp_, false);
    }
    persistedConfig_->setLoadTimestampValue(platform::Value());
    return;
  }

  // "_fi": a reinstall (counted in the keychain) or the originally obtained build.
  const int64_t afterInstall = previousCount >= 1 ? 1 : (isVersionSameAsOriginalVersion() ? 1 : 0);
  // Read before setFirstOpenTimestampMilliseconds overwrites it further down. A stored
  // 1700000000000 dates "_fi" at 1700000000.0 seconds; with 0, meaning none stored, initTimestamp_
  // is used.
  const int64_t storedFirstOpenMillis = persistedConfig_->firstOpenTimestampMilliseconds();
  const double afterInstallSetTime =
      storedFirstOpenMillis != 0 ? static_cast<double>(storedFirstOpenMillis) / 1000.0 : initTimestamp_;
  // One property to write, with the codes and messages for its two ways to fail: the check query
  // fails, or the query works but the property is not there.
  struct PropertyStep {
    const char* name;
    APMValue value;
    double setTime;
    int64_t queryCode;
    const char* queryMessage;
    int64_t missingCode;
    const char* missingMessage;
  };
  const int64_t firstOpenMillis = static_cast<int64_t>(initTimestamp_ * 1000.0);
  // "_fi" has to come before "_fot". If writing "_fi" fails, the loop returns with "_fot" still
  // absent, so the next call takes the first open path again. In the reverse order the marker
  // would already be set and "_fi" would not be retried.
  const PropertyStep steps[] = {
      {"_fi", APMValue(afterInstall), afterInstallSetTime, 23161,
       "Failed to query first open after install property after setting it. Error", 23162,
       "Failed to set first open after install property"},
      {"_fot", APMValue(timestampMillisRoundedUpToNextHour(firstOpenMillis)), initTimestamp_, 23020,
       "Failed to query first open property after setting it. Error", 23021, "Failed to set first open property"},
  };
  for (const PropertyStep& step : steps) {
    // An attribute that cannot be built is skipped without a message here; the query below then
    // finds the property missing and reports it, unless an earlier value is already stored.
    if (std::optional<APMUserAttribute> attribute =
            APMUserAttribute::initWithOrigin("auto", step.name, step.value, step.setTime)) {
      setUserAttributeOnWorkerQueue(*attribute);
    }
    APMError checkError;
    // The setter's outcome is not visible here, so the database is asked again. The first open
    // event goes out only once both properties are found.
    std::optional<platform::Value> stored = database_->containsUserAttributeWithName(step.name, &checkError);
    if (!stored) {
      log.logWithLevel(1, step.queryCode, step.queryMessage, APMLogContext(checkError));
      return;
    }
    if (!IsTrue(stored)) {
      log.logWithLevel(1, step.missingCode, step.missingMessage);
      return;
    }
  }

  const bool efficientEngagement = config->efficientEngagementReportingEnabled();
  APMEvent::Parameters parameters;
  // Filled by wipeoutAnalyticsDataAndResetComponents from the persisted config just before that is
  // cleared, so the parameter appears only when an earlier ID was saved.
  if (!previousKVLAppID_.empty()) parameters.emplace("_pkvl", APMValue(previousKVLAppID_));
  parameters.emplace("_pfo", APMValue(previousCount));
  // The inverse of "_fi": with a keychain count of 2, afterInstall is 1 and this is 0; with no
  // count and a version other than the original one, afterInstall is 0 and this is 1.
  parameters.emplace("_uwa", APMValue(int64_t{afterInstall == 1 ? 0 : 1}));
  if (IsTrue(APMAnalytics::deferredAnalyticsCollection())) parameters.emplace("_dac", APMValue(int64_t{1}));
  if (efficientEngagement) parameters.emplace("_et", APMValue(int64_t{1}));
  parameters.merge(APMScreenViewReporter::sharedInstance()->screenParameters());
  if (std::optional<APMEvent> firstOpen = APMEvent::initWithOrigin("auto", false, "_f", initTimestamp_, 0, parameters)) {
    handleInternalEventOnWorkerQueue(std::move(*firstOpen));
  }

  // Cleared only after "_dac" has been read from it above; clearing it sooner would drop that
  // parameter from the event.
  APMAnalytics::setDeferredAnalyticsCollection(std::nullopt);
  persistedConfig_->setLoadTimestampValue(platform::Value());
  reportSessionStartOnWorkerQueueWithTimestamp(initTimestamp_, false);

  // The separate engagement event is sent unless the config treats it as redundant. It carries
  // "_fr" when the first open event above already has "_et", so the two can be told apart from a
  // lone engagement.
  if (!config->redundantEngagementRemovalEnabled()) {
    APMEvent::Parameters engagement{{"_et", APMValue(int64_t{1})}};
    if (efficientEngagement) engagement.emplace("_fr", APMValue(int64_t{1}));
    engagement.merge(APMScreenViewReporter::sharedInstance()->screenParameters());
    if (std::optional<APMEvent> event = APMEvent::initWithOrigin("auto", false, "_e", initTimestamp_, 0, engagement)) {
      handleInternalEventOnWorkerQueue(std::move(*event));
    }
  }

  persistedConfig_->setFirstOpenTimestampMilliseconds(firstOpenMillis);
  // A link stored before the first open is attributed just before it.
  reportStoredCampaignEventOnWorkerQueue(firstOpenMillis - 1);

  // The registration call exists in StoreKit from iOS 11.3, hence the version test ahead of the
  // opt-out test.
  if (APMEnvironmentInfo::systemVersionAtLeast(11, 3)) {
    if (shouldAllowAdNetworkRegistration()) {
      storekit::SKAdNetwork::registerAppForAdNetworkAttribution();
    } else {
      log.logWithLevel(7, 23217, "Opted out of registration for ad network attribution");
    }
  }
}

// Compares the running version with the persisted one. With "1.2" stored and "1.3" running, it
// stores "1.3" and logs "_au" with "_pv" set to "1.2". With nothing stored, or an empty string,
// the version is saved without an event, because there is no update to speak of.
void APMMeasurement::reportAppUpdateOnWorkerQueue() {
  recordCall("reportAppUpdateOnWorkerQueue");
  APMScheduler::checkOnBackgroundThreadWithMethodName("reportAppUpdateOnWorkerQueue");
  if (!identity_) return;
  const std::string current = identity_->appVersion();
  const std::optional<std::string> previous = persistedConfig_->appVersion();
  if (previous && *previous == current) return;
  // Stored before the event is logged, so a second call finds equal versions and does not log the
  // same update twice.
  persistedConfig_->setAppVersion(current);
  if (previous && !previous->empty()) {
    APMAnalytics::logInternalEventWithOrigin("auto", "_au", APMParameterObjects{{"_pv", APMValue(*previous)}});
  }
}

// Same scheme as reportAppUpdateOnWorkerQueue, for the system version: a change from "17.1" to
// "17.2" logs "_ou" with "_po" set to "17.1", and a first run only stores the value. It needs no
// identity_, as the version comes from the environment.
void APMMeasurement::reportOSUpdateOnWorkerQueue() {
  recordCall("reportOSUpdateOnWorkerQueue");
  APMScheduler::checkOnBackgroundThreadWithMethodName("reportOSUpdateOnWorkerQueue");
  const std::string current = APMEnvironmentInfo::sharedInstance().deviceOSVersion();
  const std::optional<std::string> previous = persistedConfig_->osVersion();
  if (previous && *previous == current) return;
  persistedConfig_->setOSVersion(current);
  if (previous && !previous->empty()) {
    APMAnalytics::logInternalEventWithOrigin("auto", "_ou", APMParameterObjects{{"_po", APMValue(*previous)}});
  }
}

// Takes the deep link saved in the user defaults, if there is one, and passes it on as if it had
// just been opened. The optional click time goes through unchanged; the first open path supplies
// one a millisecond before the first open.
void APMMeasurement::reportStoredCampaignEventOnWorkerQueue(std::optional<int64_t> clickTimestampMillis) {
  recordCall("reportStoredCampaignEventOnWorkerQueue");
  APMScheduler::checkOnBackgroundThreadWithMethodName("reportStoredCampaignEventWithClickTimestampInMillisOnWorkerQueue:");
  APMUserDefaults& defaults = APMUserDefaults::standardUserDefaults();
  std::optional<platform::Value> link = defaults.objectForKey(kDeepLinkKey);
  const std::string* url = link ? link->getString() : nullptr;
  if (url == nullptr || url->empty()) return;
  std::optional<platform::Value> storedTime = defaults.objectForKey(kDeepLinkTimestampKey);
  // A missing or non-numeric time becomes 0, which makes the age below the whole clock reading, so
  // such a link normally counts as expired.
  const double storedSeconds = storedTime ? storedTime->numberAsDouble().value_or(0) : 0;

  std::string campaignURL = *url;
  APMEvent::Parameters extra;
  // The absolute difference also expires a link whose stored time lies far in the future, as
  // happens when the device clock is set back.
  if (std::fabs(platform::Clock::nowSeconds() - storedSeconds) > ConfigOf(*this)->attributionCacheTTLInterval()) {
    // An expired link is still reported, but its URL, source and medium are replaced by the
    // placeholder, so an old campaign gets no credit.
    campaignURL = kNotSet;
    extra.emplace("utm_source", APMValue(kNotSet));
    extra.emplace("utm_medium", APMValue(kNotSet));
    extra.emplace("_cc", APMValue(int64_t{1}));
  } else {
    extra.emplace("_cc", APMValue(APMPreviousHourStartMillis(static_cast<int64_t>(storedSeconds * 1000.0))));
  }
  // Removed before it is handled, so a later call does not report the same link again. campaignURL
  // is a copy and stays valid.
  APMClearStoredDeepLink(defaults);
  handleOpenURLOnWorkerQueue(campaignURL, clickTimestampMillis, storedSeconds, extra);
}

// ---- Sessions ----

void APMMeasurement::reportSessionStart() {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // initTimestamp_ is read when the block runs, not when it is queued, so a reset that ran on the
  // worker queue in between is taken into account.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:1159", [weak] {
    if (auto self = weak.lock()) self->reportSessionStartOnWorkerQueueWithTimestamp(self->initTimestamp_, false);
  });
}

// Does nothing while the current session has not expired, so callers may call it freely, as each
// launch path does. For a new session it writes the session ID and number as user attributes first
// and logs the start event last.
void APMMeasurement::reportSessionStartOnWorkerQueueWithTimestamp(double timestamp, bool appInBackground) {
  recordCall("reportSessionStartOnWorkerQueueWithTimestamp");
  APMScheduler::checkOnBackgroundThreadWithMethodName("reportSessionStartOnWorkerQueue");
  if (!sessionReporter_ || !sessionReporter_->isSessionExpired()) return;
  // Has to precede the reads below: the ID, the number property and the persisted session number
  // are meant to describe the new session, not the expired one.
  sessionReporter_->updatePropertiesForNewSessionStart();
  if (auto property = sessionReporter_->sessionIDPropertyWithTimestamp(timestamp)) {
    setUserAttributeOnWorkerQueue(*property);
  }
  if (auto property = sessionReporter_->sessionNumberProperty()) setUserAttributeOnWorkerQueue(*property);
  const bool inBackground = appInBackground && ConfigOf(*this)->appInBackgroundParameterEnabled();
  if (std::optional<APMEvent> event =
          APMSessionStartEvent::eventWithSessionNumber(persistedConfig_->sessionNumber(), inBackground, timestamp)) {
    handleInternalEventOnWorkerQueue(std::move(*event));
  }
}

// Waits for one scene connection and then starts a session through reportSessionStart, which moves
// the work to the worker queue. Scenes exist from iOS 13, so older systems return at once.
void APMMeasurement::reportSessionStartWhenSceneWillConnectOnWorkerQueue() {
  if (!APMEnvironmentInfo::systemVersionAtLeast(13, 0)) return;
  // The callback needs its own token to unsubscribe, but the token is known only after addObserver
  // returns. A shared atomic bridges that gap, with 0 meaning that there is no token to take.
  auto token = std::make_shared<std::atomic<platform::NotificationCenter::Token>>(0);
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  token->store(platform::NotificationCenter::defaultCenter().addObserver(
      uikit::kSceneWillConnectNotification, [weak, token](const platform::Notification&) {
        // The exchange lets a single delivery take the token. Another one running at the same time
        // gets 0 and leaves, so the observer is removed once and one session start is requested.
        platform::NotificationCenter::Token mine = token->exchange(0);
        if (mine == 0) return;
        platform::NotificationCenter::defaultCenter().removeObserver(mine);
        if (auto self = weak.lock()) self->reportSessionStart();
      }));
}

void APMMeasurement::setSessionTimeoutInterval(double seconds) {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // sessionReporter_ is replaced on the worker queue during a wipe, so it is also read there and
  // not on the caller's thread.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:1576", [weak, seconds] {
    auto self = weak.lock();
    if (self && self->sessionReporter_) self->sessionReporter_->setTimeoutSessionInterval(seconds);
  });
}

// Seeds the session number from the lifetime count of "_s" events when none is stored: a count of
// 7 gives 7. A stored number other than 0 is left alone.
void APMMeasurement::backfillSessionNumber() {
  recordCall("backfillSessionNumber");
  if (!database_ || persistedConfig_->sessionNumber() != 0) return;
  APMError error;
  std::optional<APMEventAggregates> aggregates = database_->eventAggregatesWithName("_s", &error);
  // No aggregates and no error means that the event was not recorded, which gives 0 below. With an
  // error the number is left at 0, so a later call tries again.
  if (!aggregates && HasError(error)) {
    monitor().logWithLevel(1, 23063, "Unable to query event aggregates. Name, error",
                           APMLogContext(APMEventNameForLogging("_s")), APMLogContext(error));
    return;
  }
  persistedConfig_->setSessionNumber(aggregates ? aggregates->lifetimeCount() : 0);
}

// ---- Lifecycle ----

void APMMeasurement::subscribeForAppDidFinishLaunchingNotifications() {
  // The handler is static and its observer is never removed, so a second registration would handle
  // each launch twice. The once flag rules that out.
  static std::once_flag once;
  std::call_once(once, [] {
    platform::NotificationCenter::defaultCenter().addObserver(uikit::kApplicationDidFinishLaunchingNotification,
                                                              &APMMeasurement::handleAppDidFinishLaunching);
  });
}

void APMMeasurement::handleAppDidFinishLaunching(const platform::Notification& notification) {
  // Touched so that a launch without a configured engine is told.
  sharedInstance();
  if (!notification.userInfo.empty()) handleStoredURLAfterAppLaunchWithNotification(notification.userInfo);
}

void APMMeasurement::subscribeForAppForegroundBackgroundNotifications() {
  recordCall("subscribeForAppForegroundBackgroundNotifications");
  // The guard is non-null once subscribed, so repeated calls do not add a second set of observers.
  if (appStateObservations_) return;
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  // The callbacks hold the engine weakly. Strong references in the notification center would keep
  // it alive, and the guard it owns, which removes the observers, would not be released.
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  std::vector<platform::NotificationCenter::Token> tokens;
  tokens.push_back(center.addObserver(uikit::kApplicationDidBecomeActiveNotification, [weak](const auto&) {
    if (auto self = weak.lock()) self->handleAppDidBecomeActiveEvent();
  }));
  tokens.push_back(center.addObserver(uikit::kApplicationWillResignActiveNotification, [weak](const auto&) {
    if (auto self = weak.lock()) self->handleAppWillResignActiveEvent();
  }));
  tokens.push_back(center.addObserver(uikit::kApplicationWillEnterForegroundNotification, [weak](const auto&) {
    if (auto self = weak.lock()) self->handleAppWillEnterForegroundNotification();
  }));
  appStateObservations_ = ObservationGuard(std::move(tokens));
}

void APMMeasurement::subscribeForAppWillTerminateNotification() {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // Unlike the app state subscription, this has no early return: calling it again replaces the
  // guard, and releasing the old one removes the earlier observer.
  terminationObservation_ = ObservationGuard({platform::NotificationCenter::defaultCenter().addObserver(
      uikit::kApplicationWillTerminateNotification, [weak](const auto&) {
        if (auto self = weak.lock()) self->handleAppWillTerminate();
      })});
}

void APMMeasurement::handleAppWillTerminate() {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // Synchronous because the process may end as soon as the notification handlers return; a queued
  // block might not run in time to close the database.
  scheduler_->dispatchSyncOnWorkerQueueBlockID("APMMeasurement:4301", [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->alarm_->cancel();
    if (self->database_) self->database_->close();
  });
  // After the close: a commit that failed there has put back what it undid.
  persistedConfig_->flushBeforeTermination();
}

// Queues two independent jobs: a refresh of a stale remote config, only if blocklistInternal is
// on, and fetchSKANCV in every case.
void APMMeasurement::handleAppDidBecomeActiveEvent() {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  if (ConfigOf(*this)->blocklistInternal()) {
    scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:4213", [weak] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<APMRemoteConfig> config = ConfigOf(*self);
      // The limit of 604800 seconds is seven days: an age of 604799 returns here, 604800 goes on
      // to the fetch.
      if (std::fabs(platform::Clock::nowSeconds() - config->lastRemoteConfigUpdateTimestamp()) <
          kStaleRemoteConfigSeconds) {
        return;
      }
      if (self->isNetworkReadyForRequest()) {
        self->fetchRemoteConfig();
      } else {
        monitor().logWithLevel(8, 23143, "Network operation is pending. Ignoring request to fetch configuration");
      }
    });
  }
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:4221", [weak] {
    if (auto self = weak.lock()) self->fetchSKANCV();
  });
}

// Saves the config, asks the system for background time and queues an upload. The background task
// is taken before the upload is queued, so the app is less likely to be suspended before the
// upload starts.
void APMMeasurement::handleAppWillResignActiveEvent() {
  persistedConfig_->synchronizeToDisk();
  monitor().logWithLevel(8, 23144, "App will resign active state. Scheduling data upload");
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  APMBackgroundTaskIdentifier task = kAPMBackgroundTaskInvalid;
  // Without an application object the task stays invalid and the upload is still queued, just
  // without the extra time.
  if (uikit::Application* application = APMAEU::sharedApplication()) {
    // The block passed here is the expiration handler. iOS terminates an app that lets its time
    // run out without ending the task, so the handler ends it.
    task = static_cast<APMBackgroundTaskIdentifier>(application->beginBackgroundTask(kBackgroundTaskName, [weak] {
      if (auto self = weak.lock()) self->terminateBackgroundTask();
    }));
  }
  swapBackgroundTaskWithNewTaskID(task);
  monitor().logWithLevel(8, 23145, "Background task started. Task ID", APMLogContext(task));
  // After every call already queued on the facade.
  APMAnalytics::queueOperationWithBlock([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:4268", [weak] {
      if (auto engine = weak.lock()) engine->uploadData();
    });
  });
}

void APMMeasurement::handleAppWillEnterForegroundNotification() { terminateBackgroundTask(); }

// Puts the new ID in place and ends the one it replaces: holding 7 and given 9, it ends 7 and
// keeps 9. The atomic exchange matters because the expiration handler and the return to the
// foreground may both get here; just one of them receives the old ID, so it is ended once.
void APMMeasurement::swapBackgroundTaskWithNewTaskID(APMBackgroundTaskIdentifier taskID) {
  const APMBackgroundTaskIdentifier old = backgroundUpdateTask_.exchange(taskID);
  if (old == kAPMBackgroundTaskInvalid) return;
  monitor().logWithLevel(7, 23142, "Cancelling background upload task. Task ID ", APMLogContext(old));
  if (uikit::Application* application = APMAEU::sharedApplication()) {
    application->endBackgroundTask(static_cast<uikit::BackgroundTaskIdentifier>(old));
  }
}

void APMMeasurement::terminateBackgroundTask() {
  // Written out before the task ends, because the system may suspend the app right after that.
  persistedConfig_->synchronizeToDisk();
  swapBackgroundTaskWithNewTaskID(kAPMBackgroundTaskInvalid);
}

// ---- Reset and wipe ----

void APMMeasurement::resetPSMCounts() {
  PSMStartCount_ = 0;
  PSMRetryCount_ = 0;
}

// Clears persisted values, monitoring data, ad personalization consent, the database and the
// identity, in that order, and has to run on the worker queue. It returns false only when an open
// database cannot be reset; by then the persisted values are already cleared, while the remote
// config, session reporter and identity are untouched.
bool APMMeasurement::wipeoutAnalyticsDataAndResetComponents() {
  recordCall("wipeoutAnalyticsDataAndResetComponents");
  APMScheduler::checkOnBackgroundThreadWithMethodName("wipeoutAnalyticsDataAndResetComponents");
  APMMonitor& log = monitor();
  log.logWithLevel(6, 23171, "Resetting App Measurement data");
  resetPSMCounts();

  // Must be read before clearValues, which empties the config it comes from. The next first open
  // event sends it as "_pkvl".
  previousKVLAppID_ = persistedConfig_->appIDFromKVL().value_or(std::string());
  persistedConfig_->clearValues();
  log.clearMonitoringData();

  if (ConfigOf(*this)->DMAConsentEnabled() && APMConsentSettingsUtil::adPersonalization()) {
    APMConsentSettingsUtil::unsetAdPersonalization();
    APMConsentSettingsUtil::setDefaultSettings(std::nullopt);
    APMConsentSettingsUtil::setDelegatedSettings(std::nullopt);
  }

  if (database_) {
    APMError error;
    if (!database_->reset(&error)) {
      log.logWithLevel(1, 23209, "Failed to reset database", APMLogContext(error));
      return false;
    }
    if (std::shared_ptr<APMRemoteConfig> config = remoteConfigInstance()) config->reset();
    // A new reporter replaces the old one, so no session state held in memory outlives the wipe.
    // The enabled state has to be set again on the new object.
    auto reporter = std::make_shared<APMSessionReporter>(persistedConfig_);
    reporter->setReportingEnabled(isEnabled());
    sessionReporter_ = std::move(reporter);
  } else {
    // During the start, before the database is opened: the file goes.
    APMError error;
    // Unlike a failed database reset, a failed delete is only logged and the wipe goes on. False
    // without an error is not logged.
    if (!APMDeleteFileAtPath(APMMeasurementPath(databaseName_), &error) && HasError(error)) {
      log.logWithLevel(1, 23014, "Failed to delete old database file. Error", APMLogContext(error));
    }
  }

  if (identity_) {
    identity_->updateIdentifiersAndWait();
    identity_->resetEphemeralAppInstanceID();
    identity_->resetSessionStitchingToken();
  }
  return true;
}

// Wipes the data, installs the given app instance ID and, if collection is enabled, reports a
// first open again. It blocks until the worker queue has done this, and the result tells only
// whether the wipe succeeded.
bool APMMeasurement::resetAnalyticsDataWithAppInstanceID(const std::string& appInstanceID) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("resetAnalyticsData");
  APMMonitor& log = monitor();
  if (appInstanceID.empty()) {
    // An empty ID is accepted only while analytics storage consent is denied; otherwise the call
    // is refused before anything is erased.
    if (!APMConsentSettingsUtil::isAnalyticsStorageDenied()) {
      log.logWithLevel(1, 23167, "Cannot reset with an empty app instance ID");
      return false;
    }
    log.logWithLevel(7, 23218, "Resetting with an empty app instance ID");
  }
  const double loadTimestamp = APMAnalytics::loadTimestamp();
  bool wiped = false;
  // The block captures locals by reference, which is valid only because the dispatch is
  // synchronous. Making it asynchronous would leave wiped, loadTimestamp and appInstanceID
  // dangling.
  scheduler_->dispatchSyncOnWorkerQueueBlockID("APMMeasurement:3636", [&] {
    wiped = wipeoutAnalyticsDataAndResetComponents();
    if (!wiped) return;
    // Set after the wipe, since clearValues would otherwise erase it again. An empty ID is stored
    // as no value.
    persistedConfig_->setAppInstanceID(appInstanceID.empty() ? std::nullopt
                                                             : std::optional<std::string>(appInstanceID));
    updatePersistedAppIDFromKVLAndPellumar();
    log.logWithLevel(6, 23168, "Analytics data has been reset");
    // Tests whether a value is present, not whether it is true, so a stored 0 is kept. With
    // collection disabled it becomes 1 and stays until a later first open sends "_dac"; with
    // collection enabled it becomes 0, and the first open below sends no "_dac" and clears it.
    if (!isAnalyticsCollectionDeactivated_ && !APMAnalytics::deferredAnalyticsCollection()) {
      APMAnalytics::setDeferredAnalyticsCollection(platform::Value(static_cast<int64_t>(isEnabled() ? 0 : 1)));
    }
    // Dates the new first open and session start at the load time, not at the moment of the reset.
    // It must be set before reportFirstOpenOnWorkerQueue, which reads it.
    initTimestamp_ = loadTimestamp;
    persistedConfig_->setLoadTimestampValue(platform::Value(loadTimestamp));
    if (isEnabled()) {
      setPersonalizedAdsUserPropertyOnWorkerQueue();
      reportFirstOpenOnWorkerQueue();
    }
  });
  return wiped;
}

// ---- Purchases ----

void APMMeasurement::filterPurchaseTransactions(PaymentTransactions transactions,
                                                std::function<void(PaymentTransactions transactions)> callback) {
  // Keeps purchases not seen before and hands them to the callback later. The work runs on the
  // worker queue because it uses the database. If the engine is gone by then, the callback is not
  // called; otherwise it is called even with an empty list.
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID(
      "APMMeasurement:4079", [weak, transactions = std::move(transactions), callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) return;
        APMMonitor& log = monitor();
        PaymentTransactions kept;
        for (const storekit::SKPaymentTransactionPtr& transaction : transactions) {
          if (!transaction || transaction->transactionState != storekit::SKPaymentTransactionState::kPurchased) {
            continue;
          }
          const std::string& productID = transaction->payment.productIdentifier;
          const std::string fingerprint =
              APMInAppPurchaseTransactionReporter::transactionFingerprint(transaction).value_or(std::string());
          // Without a fingerprint there is nothing to compare, so the purchase is kept: a possible
          // duplicate is preferred to a lost purchase.
          if (fingerprint.empty()) {
            log.logWithLevel(2, 23139,
                             "Purchase has nil or empty fingerprint. Purchase will not be checked for duplicates. "
                             "Product ID",
                             APMLogContext(productID));
            kept.push_back(transaction);
            continue;
          }
          APMError error;
          std::optional<bool> inserted;
          if (self->database_) {
            // Checks and records in one step: true means newly stored, false means already known.
            // The same purchase twice in one batch is therefore also caught, as the first one
            // stores the fingerprint and the second is dropped.
            inserted = self->database_->insertIfNotDuplicatePurchaseFingerprint(fingerprint, &error);
          } else {
            // The error is needed, not just informative: with no result and no error, the purchase
            // would fall through to the duplicate branch and be dropped.
            error = APMError("com.trivandel.kvl.measurement.ErrorDomain", 1, "Measurement database is not open");
          }
          if (!inserted && HasError(error)) {
            // Kept: a lookup failure must not lose the purchase.
            log.logWithLevel(1, 23140,
                             "Failed to save purchase fingerprint. Purchase will not be checked for duplicates. "
                             "Product ID, error",
                             APMLogContext(productID), APMLogContext(error));
            kept.push_back(transaction);
          } else if (inserted.value_or(false)) {
            kept.push_back(transaction);
          } else {
            log.logWithLevel(4, 23141, "Purchase is a duplicate and will not be reported. Product ID",
                             APMLogContext(productID));
          }
        }
        if (!callback) return;
        // Called from a global queue, so a slow callback does not hold up the worker queue. The
        // receiver must not assume that it runs on the worker queue or the main thread.
        platform::DispatchQueue::global(platform::QueuePriority::defaultPriority)
            ->async([callback, kept = std::move(kept)] { callback(kept); });
      });
}
