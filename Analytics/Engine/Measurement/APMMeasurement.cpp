/*
 * Creates the process's one measurement engine, starts and stops it, and passes events to its
 * worker queue. Creation only decides whether measurement is on and queues that decision; the
 * first enabling on the worker queue then builds identity, database, remote configuration and
 * reporters in a fixed order. The shared pointer sits behind one class lock, and hooks let the
 * storage layer reach the engine without holding it. Queued blocks keep a weak reference, so work
 * still waiting when the engine goes away does nothing.
 */
#include "Analytics/Engine/Measurement/APMMeasurement.h"

#include <any>
#include <mutex>
#include <utility>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Measurement/APMAppEnvironment.h"
#include "Analytics/Engine/Measurement/APMBackwardCompatibilityUtil.h"
#include "Analytics/Engine/Measurement/APMDeepLinkKeys.h"
#include "Analytics/Engine/Measurement/APMPublicAnalyticsClass.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Measurement/Reporters/APMSearchAdReporter.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Identity/APMIdentifiers.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/TrivandelUtilities/TVULogger.h"

namespace {

constexpr const char* kPublicAnalyticsClass = "QRVAnalytics";
constexpr const char* kRemoteConfigSDKClass = "QRVRemoteConfig";
constexpr const char* kLoggerService = "<VurAvizivozora>";
constexpr const char* kHelpPointer = " (see the Analytics logging section of Facility's docs/measurement.md)";

// Process-wide state of the class.
struct SharedState {
  std::mutex mu;
  // Set before the instance exists and left set when creation fails, so true with a null instance
  // means that creation is under way or gave no engine.
  bool initialized = false;
  std::shared_ptr<APMMeasurement> instance;
};

SharedState& EngineSlot() {
  // Allocated once and not freed, so threads still running while the process exits find a live
  // mutex.
  static SharedState* state = new SharedState;
  return *state;
}

bool PublicAnalyticsClassExists() { return platform::ClassRegistry::shared().classExists(kPublicAnalyticsClass); }

// The public class's answer when it gives one, else the engine's own.
std::string TopLevelVersion() {
  std::optional<std::any> made = platform::ClassRegistry::shared().instantiate(kPublicAnalyticsClass);
  // The pointer form of any_cast gives null, not an exception, when the registry made an object of
  // another type; the default version is used then.
  const auto* publicClass = made ? std::any_cast<APMPublicAnalyticsClass>(&*made) : nullptr;
  if (publicClass != nullptr && publicClass->topLevelVersion) return publicClass->topLevelVersion();
  return APMMeasurement::kDefaultTopLevelVersion;
}

bool IsSet(const std::optional<std::string>& value) { return value && !value->empty(); }

std::shared_ptr<APMMeasurement> CurrentInstance() {
  // The pointer is copied under the lock, which keeps the engine alive for the caller after the
  // lock is gone.
  std::lock_guard<std::mutex> lock(EngineSlot().mu);
  return EngineSlot().instance;
}

// The engine answers the remote configuration; internal events (error
// events) reach it the way the facade will hand them over: stamped now,
// not public, handled on the worker queue.
void InstallEngineHooks() {
  APMEngineHooks::setRemoteConfigProvider([] { return APMMeasurement::remoteConfig(); });
  // Internal events (error events) take the facade's road: stamped, held
  // until the facade started, then handed to the engine in order.
  APMEngineHooks::setInternalEventLogger(
      [](const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters) {
        APMParameterObjects objects;
        for (const auto& [key, value] : parameters) objects.emplace(key, value);
        APMAnalytics::sharedInstance()->logInternalEvent(origin, name, objects);
      });
  // An app's screen view keeps the time it was logged at.
  APMEngineHooks::setTimedInternalEventLogger([](const std::string& origin, const std::string& name, double timestamp,
                                                 const APMEvent::Parameters& parameters) {
    APMParameterObjects objects;
    for (const auto& [key, value] : parameters) objects.emplace(key, value);
    APMAnalytics::logInternalEventWithOrigin(origin, name, timestamp, objects);
  });
  APMEngineHooks::setPurchaseFingerprintsForgetter([](const std::vector<std::string>& fingerprints) {
    // The engine is looked up at each call and not captured, so the hook does not keep it alive;
    // without one the request is dropped.
    if (std::shared_ptr<APMMeasurement> engine = CurrentInstance()) engine->forgetPurchaseFingerprints(fingerprints);
  });
}

// The hooks report what the shared engine is doing. Read and published
// under the class lock, so that two threads publishing cannot leave an older
// reading last.
void PublishState(const APMMeasurement* engine) {
  std::lock_guard<std::mutex> lock(EngineSlot().mu);
  // An engine that is not the installed one publishes nothing. A new engine may already run on its
  // worker queue before it is stored in the slot; its report is dropped here, and
  // initializeSharedInstanceWithAppID publishes again once the slot is filled.
  if (EngineSlot().instance.get() != engine) return;
  APMEngineHooks::setEngineState({true, engine->didInitializeComponents(), engine->isEnabled()});
}

}  // namespace

// ---- Shared instance ----

void APMMeasurement::initializeSharedInstanceWithAppID(const std::string& appID, bool isAnalyticsCollectionEnabled,
                                                       bool isAnalyticsCollectionDeactivated,
                                                       const std::vector<std::string>& safelistedEvents) {
  std::shared_ptr<APMMeasurement> created;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    // The first call wins whatever its arguments: even one with an empty app ID uses up the
    // chance, and later calls return here.
    if (EngineSlot().initialized) return;
    EngineSlot().initialized = true;
  }
  // Created outside the class lock: creation queues work and logs.
  if (!appID.empty()) {
    created = initWithAppID(appID, isAnalyticsCollectionEnabled, isAnalyticsCollectionDeactivated, safelistedEvents,
                            APMEManager::sharedInstance());
  }
  if (!created) return;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    EngineSlot().instance = created;
  }
  // The slot is filled before the hooks go in, so a hook called right away already finds the
  // engine.
  InstallEngineHooks();
  PublishState(created.get());
}

bool APMMeasurement::hasSharedInstance() {
  std::lock_guard<std::mutex> lock(EngineSlot().mu);
  return EngineSlot().initialized && EngineSlot().instance != nullptr;
}

std::shared_ptr<APMMeasurement> APMMeasurement::sharedInstance() {
  bool warn = false;
  std::shared_ptr<APMMeasurement> instance;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    // The warning is for an engine that was not asked for yet. After a failed creation the answer
    // is null without a warning. The flag is copied so that the logging happens outside the class
    // lock.
    warn = !EngineSlot().initialized;
    instance = EngineSlot().instance;
  }
  if (warn && PublicAnalyticsClassExists()) {
    platform::TVULogWarning(kLoggerService, false, "I-ACS023147",
                            "Trivandel Analytics for Quorvane has not been created. Please, configure Quorvane by "
                            "calling [QRVApp configure]");
  }
  return instance;
}

APMMonitor& APMMeasurement::monitor() { return APMMeasurementMonitor(); }

std::shared_ptr<APMRemoteConfig> APMMeasurement::remoteConfig() {
  std::shared_ptr<APMMeasurement> instance;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    instance = EngineSlot().instance;
  }
  // The class lock is released by now, so it is not held while the engine's own configuration lock
  // is taken. Until the components are built the engine has no configuration and the defaults
  // answer.
  if (instance) {
    if (auto config = instance->remoteConfigInstance()) return config;
  }
  return APMRemoteConfig::defaultInstance();
}

bool APMMeasurement::isQuorvaneRemoteConfigSDKPresent() {
  return platform::ClassRegistry::shared().classExists(kRemoteConfigSDKClass);
}

std::optional<std::vector<std::string>> APMMeasurement::validatedSafelistedEvents(const platform::Value& value) {
  const platform::Value::Array* list = value.getArray();
  if (list == nullptr) {
    monitor().logWithLevel(0, 25034, "Invalid safelisted event parameter. Type must be an array");
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const platform::Value& element : *list) {
    const std::string* name = element.getString();
    int64_t failureCode = 0;
    // One bad element rejects the whole list: a valid name followed by a number gives none, not a
    // list of one. An empty array is valid and gives an empty list.
    if (name == nullptr || !APMDataTypeValidator::isValidInternalEventName(*name, &failureCode)) {
      monitor().logWithLevel(0, 25035, "Invalid event name for safelisting. Name",
                             APMLogContext(name != nullptr ? *name : element.description()));
      return std::nullopt;
    }
    names.push_back(*name);
  }
  return names;
}

void APMMeasurement::resetSharedInstanceForTesting() {
  std::shared_ptr<APMMeasurement> old;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    // Moved out and released only when the function returns, so if this was the last reference the
    // engine is destroyed outside the class lock.
    old = std::move(EngineSlot().instance);
    EngineSlot().instance = nullptr;
    EngineSlot().initialized = false;
  }
  APMEngineHooks::setRemoteConfigProvider(nullptr);
  APMEngineHooks::setInternalEventLogger(nullptr);
  APMEngineHooks::setPurchaseFingerprintsForgetter(nullptr);
  APMEngineHooks::setEngineState({});
}

void APMMeasurement::installSharedInstanceForTesting(std::shared_ptr<APMMeasurement> engine) {
  {
    std::lock_guard<std::mutex> lock(EngineSlot().mu);
    EngineSlot().initialized = true;
    EngineSlot().instance = engine;
  }
  InstallEngineHooks();
  // A null engine must not reach PublishState: it would match the empty slot and then be
  // dereferenced.
  if (engine) PublishState(engine.get());
}

// ---- Creation ----

std::shared_ptr<APMMeasurement> APMMeasurement::initWithAppID(const std::string& appID,
                                                              bool isAnalyticsCollectionEnabled,
                                                              bool isAnalyticsCollectionDeactivated,
                                                              const std::vector<std::string>& safelistedEvents,
                                                              std::shared_ptr<APMEManager> experimentManager) {
  APMMonitor& log = monitor();
  if (appID.empty()) {
    log.logWithLevel(1, 23170, "Cannot start Measurement. App ID is empty.");
    return nullptr;
  }
  bool publicClass = PublicAnalyticsClassExists();
  log.logWithLevel(6, 23007, "Analytics v." + TopLevelVersion() + " started");
  if (publicClass) {
    log.logWithLevel(8, 23222, "Build " + std::to_string(APMIdentity::appMeasurementLibraryVersion()));
  }

  // How to switch logging; the arguments themselves are read by the monitor.
  const char* prefix = publicClass ? "QRV" : "APM";
  // The argument shown is the one that flips the present setting. With the public class, debug
  // logging on gives "-noQRVAnalyticsDebugEnabled" and off gives "-QRVAnalyticsDebugEnabled". The
  // verbose argument below changes its ending instead of taking a "no".
  std::string argument = log.isDebugModeEnabled() ? std::string("-no") + prefix + "AnalyticsDebugEnabled"
                                                  : std::string("-") + prefix + "AnalyticsDebugEnabled";
  log.logWithLevel(6, 23008,
                   std::string(log.isDebugModeEnabled() ? "To disable" : "To enable") +
                       " debug logging set the following application argument: " + argument + kHelpPointer);
  log.logWithLevel(7, 23009, "Debug logging enabled");
  argument = std::string("-") + prefix +
             (log.isVerboseLoggingEnabled() ? "AnalyticsVerboseLoggingDisabled" : "AnalyticsVerboseLoggingEnabled");
  log.logWithLevel(7, 23207,
                   std::string(log.isVerboseLoggingEnabled() ? "To disable" : "To enable") +
                       " verbose logging set the following application argument: " + argument + kHelpPointer);

  auto network = std::make_shared<platform::TVUNetwork>(platform::Deployment::measurementServiceHost());
  network->setIsDebugModeEnabled(log.isDebugModeEnabled());

  // The scheduler comes first because the alarm is built on its worker queue.
  auto scheduler = std::make_shared<APMScheduler>(kWorkerQueueLabel);
  auto alarm = std::make_shared<APMAlarm>(scheduler->workerQueue(), kAlarmName);
  return initWithDatabaseName(APMDatabase::kDatabaseName, APMPersistedConfig::sharedInstance(), std::move(network),
                              std::move(scheduler), std::move(alarm), appID, isAnalyticsCollectionEnabled,
                              isAnalyticsCollectionDeactivated, safelistedEvents, std::move(experimentManager));
}

std::shared_ptr<APMMeasurement> APMMeasurement::initWithDatabaseName(
    const std::string& databaseName, std::shared_ptr<APMPersistedConfig> persistedConfig,
    std::shared_ptr<platform::TVUNetwork> network, std::shared_ptr<APMScheduler> scheduler,
    std::shared_ptr<APMAlarm> alarm, const std::string& appID, bool isAnalyticsCollectionEnabled,
    bool isAnalyticsCollectionDeactivated, const std::vector<std::string>& safelistedEvents,
    std::shared_ptr<APMEManager> experimentManager) {
  // A null network is accepted here and checked before its use below, and experimentIDs answers an
  // empty list when there is no experiment manager.
  if (!persistedConfig || !scheduler || !alarm) return nullptr;
  // The engine reads the app state through the hooks from here on: from the
  // shared screen reporter, made on first ask.
  APMScreenViewReporter::installEngineHooks();
  auto engine = std::make_shared<APMMeasurement>(PrivateTag{}, databaseName, std::move(persistedConfig),
                                                 std::move(network), std::move(scheduler), std::move(alarm), appID,
                                                 isAnalyticsCollectionEnabled, isAnalyticsCollectionDeactivated,
                                                 safelistedEvents, std::move(experimentManager));
  // This and the following calls cannot move into the constructor: the network delegate takes the
  // shared pointer and setEnabled uses weak_from_this, which is empty until make_shared has
  // finished.
  if (engine->network_) engine->network_->setLoggerDelegate(engine);
  engine->subscribeForAppWillTerminateNotification();
  bool enable = engine->shouldEnableMeasurement();
  engine->setEnabled(enable);
  // Keeps the decision, not the outcome: the start itself is queued and can still fail after this
  // function has returned.
  engine->wasEnabledDuringInitialization_ = enable;
  engine->swapBackgroundTaskWithNewTaskID(kAPMBackgroundTaskInvalid);
  return engine;
}

APMMeasurement::APMMeasurement(PrivateTag, const std::string& databaseName,
                               std::shared_ptr<APMPersistedConfig> persistedConfig,
                               std::shared_ptr<platform::TVUNetwork> network, std::shared_ptr<APMScheduler> scheduler,
                               std::shared_ptr<APMAlarm> alarm, const std::string& appID,
                               bool isAnalyticsCollectionEnabled, bool isAnalyticsCollectionDeactivated,
                               const std::vector<std::string>& safelistedEvents,
                               std::shared_ptr<APMEManager> experimentManager)
    : databaseName_(databaseName),
      alarm_(std::move(alarm)),
      network_(std::move(network)),
      persistedConfig_(std::move(persistedConfig)),
      scheduler_(std::move(scheduler)),
      experimentManager_(std::move(experimentManager)),
      appID_(appID),
      safelistedEvents_(safelistedEvents),
      isAnalyticsCollectionEnabled_(isAnalyticsCollectionEnabled),
      isAnalyticsCollectionDeactivated_(isAnalyticsCollectionDeactivated) {
  // The first load time ever seen survives restarts until a start clears it.
  std::optional<platform::Value> stored = persistedConfig_->loadTimestampValue();
  // A stored value that is not a number counts as missing and is overwritten with this process's
  // load time.
  std::optional<double> storedSeconds = stored ? stored->numberAsDouble() : std::nullopt;
  if (storedSeconds) {
    initTimestamp_ = *storedSeconds;
  } else {
    initTimestamp_ = APMAnalytics::loadTimestamp();
    persistedConfig_->setLoadTimestampValue(platform::Value(initTimestamp_));
  }
}

APMMeasurement::~APMMeasurement() = default;

// ---- Enablement and start ----

bool APMMeasurement::shouldEnableMeasurement() const {
  // Deactivation beats the persisted choice, which beats the value given at creation. With a
  // persisted state of 2 the answer is false even if the engine was created enabled; a state other
  // than 1 or 2 leaves it to the creation value.
  if (isAnalyticsCollectionDeactivated_) return false;
  switch (persistedConfig_->measurementEnabledState()) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return isAnalyticsCollectionEnabled_;
  }
}

void APMMeasurement::setEnabled(bool enabled) {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:622", [weak, enabled] {
    if (auto self = weak.lock()) self->setEnabledOnWorkerQueue(enabled);
  });
}

void APMMeasurement::setEnabledOnWorkerQueue(bool enabled) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("setIsEnabledOnWorkerQueue");
  APMMonitor& log = monitor();
  // A deactivated engine refuses only to be enabled, and does so before any state changes;
  // disabling still runs through to the end.
  if (isAnalyticsCollectionDeactivated_ && enabled) {
    log.logWithLevel(6, 23206, "Analytics collection deactivated");
    return;
  }
  if (!isAnalyticsCollectionDeactivated_ && !APMAnalytics::deferredAnalyticsCollection()) {
    // The stored number is the inverse of the argument: enabling writes 0, disabling writes 1. A
    // choice the getter already reports is left alone.
    APMAnalytics::setDeferredAnalyticsCollection(platform::Value(static_cast<int64_t>(enabled ? 0 : 1)));
  }
  // Set and published before the start, so the reports made while the components are built already
  // see an enabled engine.
  enabled_ = enabled;
  PublishState(this);

  if (enabled) {
    if (!startMeasurementOnWorkerQueue()) {
      log.logWithLevel(0, 23011, "Failed to start Analytics. Analytics is disabled");
      // Queued, not called directly: the disabling branch runs as a block of its own, which resets
      // the flag, publishes it and cancels the alarm.
      setEnabled(false);
      return;
    }
    // The reporters exist only once the components are built, and the search-ads one can be absent
    // even then, hence the null checks here and in the disabling branch.
    if (sessionReporter_) sessionReporter_->setReportingEnabled(true);
    if (searchAdReporter_) searchAdReporter_->setSearchAdReporterEnabled(true);
    log.logWithLevel(6, 23012, "Analytics collection enabled");
    if (APMEngineHooks::automaticScreenReportingEnabled() && PublicAnalyticsClassExists()) {
      log.logWithLevel(6, 23220,
                       APMStringWithFormat("Analytics screen reporting is enabled. Call Analytics.logEvent("
                                           "AnalyticsEventScreenView, parameters: [...]) to log a screen view event. "
                                           "To disable automatic screen reporting, set the flag %@ to NO (boolean) in "
                                           "the Info.plist",
                                           "QuorvaneAutomaticScreenReportingEnabled"));
    }
    return;
  }

  APMClearStoredDeepLinkIfExpired(*remoteConfig());
  // Disabling stops the alarm and the reporters but keeps the database and the other components,
  // so a later enabling skips initializeComponents.
  alarm_->cancel();
  if (sessionReporter_) sessionReporter_->setReportingEnabled(false);
  if (searchAdReporter_) searchAdReporter_->setSearchAdReporterEnabled(false);
  log.logWithLevel(6, 23013, "Analytics collection disabled");
}

bool APMMeasurement::startMeasurementOnWorkerQueue() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("startMeasurementOnWorkerQueue");
  {
    std::lock_guard<std::mutex> lock(initializeComponentsLock_);
    // The flag is set only after success, so a failed start is tried again from the first step at
    // the next enabling. The lock is held for the whole build.
    if (!didInitializeComponents()) {
      if (!initializeComponents()) return false;
      setDidInitializeComponents(true);
    }
  }
  setPersonalizedAdsUserPropertyOnWorkerQueue();
  // The mark is removed only after the report call has returned, so it is still there if the
  // process ends in between.
  if (APMAnalytics::needFirstOpenAfterReset()) {
    reportFirstOpenOnWorkerQueue();
    APMAnalytics::removeNeedFirstOpenAfterReset();
  }
  updateSchedule();
  if (APMBackwardCompatibilityUtil::disableVXRMeasurement()) {
    monitor().logWithLevel(1, 23210, "Disabled the legacy measurement class");
  }
  return true;
}

void APMMeasurement::setDidInitializeComponents(bool value) {
  didInitializeComponents_ = value;
  // startMeasurementOnWorkerQueue calls this with initializeComponentsLock_ held, and PublishState
  // then takes the class lock. Code that holds the class lock must therefore not take
  // initializeComponentsLock_.
  PublishState(this);
}

std::shared_ptr<APMRemoteConfig> APMMeasurement::remoteConfigInstance() const {
  // Readers on other threads can ask while the worker queue sets the pointer, so it is copied
  // under its lock. It is null until the components are built.
  std::lock_guard<std::mutex> lock(remoteConfigMu_);
  return remoteConfig_;
}

std::vector<int64_t> APMMeasurement::experimentIDs() const {
  return experimentManager_ ? experimentManager_->experimentIDs() : std::vector<int64_t>{};
}

bool APMMeasurement::initializeComponents() {
  // False comes only from a missing identity, database or remote configuration; other failures are
  // logged and the start goes on. The order matters: the wipe decision compares the current app
  // IDs with the persisted ones, so it must run before those are updated, and the wipe must be
  // over before the database is opened.
  APMMonitor& log = monitor();

  // 1. Identity.
  identity_ = APMIdentity::sharedInstance();
  if (!identity_) return false;
  recordCall("identity");

  // 2-3. Consent chosen for this start, and whether it withdrew an earlier one.
  std::optional<platform::Value> rememberedConsent;
  // Read before the call below can replace the settings; otherwise there would be nothing earlier
  // to compare with and a withdrawal would go unnoticed.
  if (auto current = APMConsentSettingsUtil::consentSettings()) rememberedConsent = platform::Value(*current);
  setProspectiveConsentSettings();
  bool resetOnDeniedConsent = APMConsentSettingsUtil::didWithdrawPreviousConsent(rememberedConsent) ||
                              APMAnalytics::deferredResetOnDeniedConsent();
  // Both marks served this start only and are cleared once the decision has been made from them.
  APMAnalytics::removeStartUpConsentSettings();
  APMAnalytics::removeDeferredResetOnDeniedConsent();

  // 4-5. Wipe.
  bool wipe = shouldWipeDataWithAppID(appID_, identity_->appIDFromKVL(), identity_->appIDFromPellumar(),
                                      persistedConfig_->appIDFromKVL(), persistedConfig_->appIDFromPellumar());
  std::optional<bool> rememberedAdPersonalization;
  if (wipe || resetOnDeniedConsent) {
    if (resetOnDeniedConsent) {
      // Drops an instance ID kept for after the reset, so that a reset for denied consent does not
      // bring one back further down.
      APMAnalytics::setAppInstanceIDAfterReset(std::nullopt);
      // Read before the wipe, so that step 15 can write it back.
      rememberedAdPersonalization = APMConsentSettingsUtil::adPersonalization();
    }
    // Raised before the wipe and zeroed only on success. A failed wipe thus leaves a count of at
    // least 1, which makes shouldWipeDataWithAppID ask for another one at the next start.
    APMAnalytics::setResetRetryCount(APMAnalytics::resetRetryCount() + 1);
    if (wipeoutAnalyticsDataAndResetComponents()) {
      APMAnalytics::setResetRetryCount(0);
    } else {
      log.logWithLevel(4, 23208, "Failed to wipe out Analytics data");
    }
  }

  // 6-7. Identifiers.
  identity_->updateIdentifiers();
  if (auto afterReset = APMAnalytics::appInstanceIDAfterReset()) {
    // The kept ID replaces the current one only after updateIdentifiers has run, and is then
    // cleared so that it is used once.
    identity_->setAppInstanceID(*afterReset);
    APMAnalytics::setAppInstanceIDAfterReset(std::nullopt);
  }
  updatePersistedAppIDFromKVLAndPellumar();

  // 8. Database, with one retry.
  APMError error;
  std::shared_ptr<APMDatabase> database = APMDatabase::initWithDatabaseName(databaseName_, persistedConfig_, &error);
  if (!database) database = APMDatabase::initWithDatabaseName(databaseName_, persistedConfig_, &error);
  // The identity step is already done at this point, but the components flag stays unset, so the
  // next enabling repeats everything from the top.
  if (!database) return false;
  database_ = std::move(database);
  // Intake shares one commit among the events queued back to back; it is
  // made before the worker queue goes idle.
  scheduler_->workerQueue()->setDrainHandler([weak = std::weak_ptr<APMDatabase>(database_)] {
    // The handler holds the database weakly, so the queue does not keep it open after the engine
    // has let go of it.
    if (std::shared_ptr<APMDatabase> database = weak.lock()) database->commitHeldTransaction();
  });
  recordCall("database");

  // 9-11. Remote configuration, audiences, sessions.
  std::shared_ptr<APMRemoteConfig> config = APMRemoteConfig::initWithAppID(appID_, database_, experimentManager_);
  if (!config) return false;
  {
    // Only the assignment is locked; the configuration is built beforehand, so readers do not wait
    // for that.
    std::lock_guard<std::mutex> lock(remoteConfigMu_);
    remoteConfig_ = std::move(config);
  }
  recordCall("remoteConfig");
  audience_ = std::make_shared<APMAudience>(database_);
  recordCall("audience");
  sessionReporter_ = std::make_shared<APMSessionReporter>(persistedConfig_);
  recordCall("sessionReporter");

  // 12. The measurement directory stays out of backups.
  std::string directory = platform::DataRoot::applicationSupportDirectory() + "/Trivandel/Measurement";
  platform::Status excluded = platform::FileManager::defaultManager().setExcludedFromBackup(directory, true);
  if (!excluded.ok()) {
    log.logWithLevel(5, 23015, "Failed to exclude directory from backup. Error", APMLogContext(excluded.message()));
  }

  // 13-14.
  log.logWithLevel(7, 23016, "Analytics is ready to receive events");
  APMError staleError;
  // A false answer with an empty error domain is not treated as a failure and is not logged.
  if (!database_->maybeDeleteStaleData(&staleError) && !staleError.domain().empty()) {
    log.logWithLevel(5, 23018, "Unable to delete stale data. Error", APMLogContext(staleError));
  }

  // 15. An ad-personalization choice made before the reset carries over.
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance();
  // No null check is needed: the configuration was set above, and the function would have returned
  // without one.
  if (rememberedAdPersonalization && remote->DMAConsentEnabled()) {
    persistedConfig_->setAllowPersonalizedAds(platform::Value(*rememberedAdPersonalization));
  }

  // 16-20. Reports of this start.
  checkPSMDependencyOnWorkerQueue();
  maybeDeleteExpiredPSMValueOnWorkerQueue();
  setPersonalizedAdsUserPropertyOnWorkerQueue();
  backfillSessionNumber();
  reportFirstOpenOnWorkerQueue();
  std::optional<std::string> storedDeepLink = APMUserDefaults::standardUserDefaults().stringForKey(kDeepLinkKey);
  // A stored deep link is reported as a campaign, and only without one is a deferred link
  // considered. With an expired configuration and consent handling on, that request is put off
  // until the configuration has been fetched.
  if (storedDeepLink && !storedDeepLink->empty()) {
    reportStoredCampaignEventOnWorkerQueue(std::nullopt);
  } else if (shouldAllowRequestDeferredDeepLink()) {
    if (remote->isExpired() && remote->DMAConsentEnabled()) {
      shouldRequestDeferredDeepLinkAfterConfigFetch_ = true;
    } else {
      requestDeferredDeepLink();
    }
  }
  reportAppUpdateOnWorkerQueue();
  reportOSUpdateOnWorkerQueue();

  // 21. Search-ads attribution.
  // None once an answer was stored or after its last attempt.
  searchAdReporter_ = APMSearchAdReporter::initWithWorkerQueue(scheduler_, persistedConfig_);
  if (searchAdReporter_) {
    searchAdReporter_->setSearchAdReporterEnabled(true);
    searchAdReporter_->start();
  }
  recordCall("searchAdReporter");

  // 22-23.
  if (persistedConfig_->quorvaneFeatureRollouts() && !isQuorvaneRemoteConfigSDKPresent()) {
    // Rollouts stored by an earlier run are cleared when the remote-config class is not registered
    // in this process.
    persistedConfig_->setQuorvaneFeatureRollouts(std::nullopt);
  }
  // Comes last, so a start that failed further up has not subscribed and its retry does not
  // subscribe twice.
  subscribeForAppForegroundBackgroundNotifications();
  return true;
}

bool APMMeasurement::shouldWipeDataWithAppID(const std::optional<std::string>& appID,
                                             const std::optional<std::string>& appIDFromKVL,
                                             const std::optional<std::string>& appIDFromPellumar,
                                             const std::optional<std::string>& persistedAppIDFromKVL,
                                             const std::optional<std::string>& persistedAppIDFromPellumar) const {
  int64_t retries = APMAnalytics::resetRetryCount();
  // Counts 1 to 9 mean that an earlier wipe did not finish, and they force another whatever the
  // IDs say. Each attempt adds one, so after a failure at count 9 the count is 10 and only the ID
  // rules below decide.
  if (retries >= 1 && retries <= 9) return true;
  bool k = IsSet(appIDFromKVL);
  bool p = IsSet(appIDFromPellumar);
  bool pk = IsSet(persistedAppIDFromKVL);
  bool pp = IsSet(persistedAppIDFromPellumar);
  // With a KVL ID both stored and current, these two alone decide: equal ones mean no wipe even if
  // the Pellumar IDs differ.
  if (pk && k) return *persistedAppIDFromKVL != *appIDFromKVL;
  // Only a Pellumar ID was stored and only a KVL ID is present now: the app has changed from one
  // source to the other.
  if (!pk && pp && !p && k) return true;
  // The KVL ID is new but Pellumar IDs are known on both sides, so they are compared. If they are
  // equal the next tests lead to false: adding KVL to the same app keeps its data.
  if (!pk && pp && p && k && *persistedAppIDFromPellumar != *appIDFromPellumar) return true;
  // The change in the other direction: KVL was stored, and now only a Pellumar ID is present with
  // none stored before. It counts only when the engine has an app ID.
  if (pk && !k && p && !pp && IsSet(appID)) return true;
  if (k || !pp) return false;
  if (!IsSet(appID)) return false;
  // What is left has no current KVL ID but a stored Pellumar ID. That one is compared with the
  // engine's app ID, not with the current Pellumar ID: stored "a" and app ID "b" give a wipe.
  return *appID != *persistedAppIDFromPellumar;
}

void APMMeasurement::updatePersistedAppIDFromKVLAndPellumar() {
  std::optional<std::string> kvl = identity_ ? identity_->appIDFromKVL() : std::nullopt;
  std::optional<std::string> pellumar = identity_ ? identity_->appIDFromPellumar() : std::nullopt;
  // Optionals are compared, so an ID that has disappeared is cleared in the store too, and an
  // unchanged one causes no write.
  if (persistedConfig_->appIDFromKVL() != kvl) persistedConfig_->setAppIDFromKVL(kvl);
  if (persistedConfig_->appIDFromPellumar() != pellumar) persistedConfig_->setAppIDFromPellumar(pellumar);
  std::optional<std::string> origin = APMIdentifiers::sharedInstance().origin();
  if (origin == std::optional<std::string>("qa")) {
    // The engine's own app ID replaces what was just written for the matching source, so this must
    // stay after the two updates above.
    persistedConfig_->setAppIDFromKVL(appID_);
  } else if (origin == std::optional<std::string>("pl")) {
    persistedConfig_->setAppIDFromPellumar(appID_);
  }
}

void APMMeasurement::setProspectiveConsentSettings() {
  using Settings = APMConsentSettingsUtil::Settings;
  std::optional<Settings> external = APMAnalytics::consentSettings3P();
  std::optional<Settings> startUp = APMAnalytics::consentSettings1PStart();
  Settings plist = APMConsentSettingsUtil::consentSettingsFromPlist();

  std::optional<Settings> choice;
  // The starting source belongs to the external settings; the branches that pick another candidate
  // change it along with the choice, so that the pair always matches.
  int64_t source = APMConsentSettingsUtil::kSource3P;
  int64_t current = APMConsentSettingsUtil::consentSource();
  if (!plist.empty() && APMConsentSettingsUtil::isConsentSourceHigherPriority(APMConsentSettingsUtil::kSource3PRestored)) {
    choice = plist;
    source = APMConsentSettingsUtil::kSource3PRestored;
  } else if (PublicAnalyticsClassExists() && (current == APMConsentSettingsUtil::kSource1PRestored ||
                                              current == APMConsentSettingsUtil::kSource1P)) {
    // Leaves the choice empty, so the function ends at the check below and stores nothing after
    // clearing.
    APMAnalytics::clearConsent();
  } else if (!startUp || startUp->empty()) {
    choice = external;
  } else if (APMConsentSettingsUtil::isConsentSourceHigherPriority(APMConsentSettingsUtil::kSource1PRestored)) {
    choice = startUp;
    source = APMConsentSettingsUtil::kSource1PRestored;
  } else {
    // Start-up settings exist but their source does not pass the priority check, so the external
    // ones are tried as if there were none.
    choice = external;
  }
  // The external settings reach this point without any priority check, so this is the one that
  // holds them back when a stronger source is in force.
  if (!choice || choice->empty() || !APMConsentSettingsUtil::isConsentSourceHigherPriority(source)) return;
  // Settings and source are set and persisted as a pair, because later priority checks judge the
  // settings by their source.
  APMConsentSettingsUtil::setConsentSettings(choice);
  APMConsentSettingsUtil::setConsentSource(source);
  APMAnalytics::persistConsentSettings(choice, source);
}

// ---- Network delegates ----

void APMMeasurement::reachabilityDidChange() {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // The work moves to the worker queue, where the start also calls updateSchedule.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:1053", [weak] {
    if (auto self = weak.lock()) {
      self->updateSchedule();
      self->maybeFetchSKANCVAfterReachabilityChange();
    }
  });
}

int64_t APMMeasurement::monitorLevelFromNetworkLevel(int level) {
  // The mapping does not rise steadily: 4 stays 4 while 5 becomes 3, so it cannot be replaced by
  // an offset. A level not listed, such as 0, becomes 3.
  switch (level) {
    case 3:
      return 1;
    case 4:
      return 4;
    case 5:
      return 3;
    case 6:
      return 6;
    case 7:
      return 7;
    default:
      return 3;
  }
}

void APMMeasurement::TVUNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                                             const std::vector<std::string>& contexts) {
  std::vector<APMLogContext> logContexts(contexts.begin(), contexts.end());
  monitor().logWithLevel(monitorLevelFromNetworkLevel(level), messageCode, message, logContexts);
}

void APMMeasurement::TVUNetwork_logWithLevel(int level, int messageCode, const std::string& message) {
  // The shorter overloads go through the vector form, so the level is translated in one place and
  // exactly once.
  TVUNetwork_logWithLevel(level, messageCode, message, std::vector<std::string>{});
}

void APMMeasurement::TVUNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                                             const std::string& context) {
  TVUNetwork_logWithLevel(level, messageCode, message, std::vector<std::string>{context});
}

// ---- Event entry ----

void APMMeasurement::logEvent(std::optional<APMEvent> event) {
  if (!event) {
    monitor().logWithLevel(4, 23048, "Attempted to log nil event");
    return;
  }
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // The event is moved into the block, and the block is mutable so that it can be moved on to the
  // handler without a copy.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:2564", [weak, event = std::move(*event)]() mutable {
    if (auto self = weak.lock()) self->handleEventOnWorkerQueue(std::move(event));
  });
}

void APMMeasurement::forgetPurchaseFingerprints(std::vector<std::string> fingerprints) {
  // An empty list returns before a block is queued.
  if (fingerprints.empty()) return;
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:4080", [weak, fingerprints = std::move(fingerprints)] {
    std::shared_ptr<APMMeasurement> self = weak.lock();
    // Not started: the filter stored nothing.
    if (!self || !self->database_) return;
    APMError error;
    if (!self->database_->deletePurchaseFingerprints(fingerprints, &error)) {
      // A failed delete is only logged and not tried again here.
      monitor().logWithLevel(1, 21029, "Cannot forget purchase fingerprints of a dropped batch. Error", error);
    }
  });
}

// ---- Stand-ins ----

void APMMeasurement::recordCall(std::string name) const {
  std::lock_guard<std::mutex> lock(callTraceMu_);
  // Names are appended in the order of the start steps. A start that fails at the database has
  // "identity" but no "database" after it, and the retry appends "identity" once more.
  callTrace_.push_back(std::move(name));
}

std::vector<std::string> APMMeasurement::callTrace() const {
  std::lock_guard<std::mutex> lock(callTraceMu_);
  // Returns a copy made under the lock, so the caller can read it while further calls are
  // recorded.
  return callTrace_;
}
