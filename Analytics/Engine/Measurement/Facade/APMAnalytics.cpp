/*
 * Carries consent, start, enable and event calls to the shared APMMeasurement engine. Events pass
 * first through an operation queue that can be held and then through the serial queue, on which
 * the engine is called. startWithAppID puts engine initialisation on the serial queue before it
 * releases held operations, so events logged earlier arrive behind it. Consent settings and reset
 * markers are kept in a user-defaults suite and outlive the process, while run-time switches,
 * observers and queues sit in one shared State. Lower layers call back into this class through the
 * hooks that start installs.
 */
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalyticsState.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Engine/Support/APMInfoPlistFileUtil.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentifiers.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/StoreKit/SKPaymentQueue.h"
#include "Platform/TrivandelUtilities/TVUAppDelegateSwizzler.h"

namespace {

using Settings = APMConsentSettingsUtil::Settings;

// User property in which setConsent reports ad personalisation to the engine, as the string YES or
// NO.
constexpr const char* kAllowPersonalizedAds = "allow_personalized_ads";

}  // namespace

APMUserDefaults& APMAnalytics::analyticsSuite() {
  // Allocated once and not freed, so queued blocks that still run while the process exits can go
  // on using the suite.
  static APMUserDefaults* suite = new APMUserDefaults(std::string(kAnalyticsSuiteName));
  return *suite;
}

// Without a key the settings count as first party.
void APMAnalytics::setConsent(const Settings& consent) { setConsent(consent, kConsentSettings1PKey); }

// Merges valid entries into the current consent, stores the result, then acts on a withdrawal.
// Nothing is changed when no valid entry is left or when a source of higher priority has already
// spoken.
void APMAnalytics::setConsent(const Settings& consent, const std::string& key) {
  // Stored consent must be in memory before the priority check below; otherwise a first-party call
  // early in the process could override third-party settings saved by an earlier run.
  if (APMConsentSettingsUtil::consentSource() == APMConsentSettingsUtil::kSourceNone) loadPersistedConsentSettings();

  Settings entries = APMConsentSettingsUtil::consentSettingsFromDictionary(consent);
  // Drops each entry whose value is not exactly one of the two status strings; a value of another
  // type gives a null status and is dropped too. One bad entry does not cost the others: with one
  // type granted and another set to "maybe", the first is still applied. The iterator is taken
  // from erase because the erased one is no longer valid.
  for (auto it = entries.begin(); it != entries.end();) {
    const std::string* status = it->second.getString();
    if (status != nullptr && (*status == APMConsentSettingsUtil::kGranted || *status == APMConsentSettingsUtil::kDenied)) {
      ++it;
      continue;
    }
    APMMeasurementMonitor().logWithLevel(
        3, 25042, "Valid consent values are 'granted' and 'denied'. Ignoring invalid consent setting",
        APMLogContext(status != nullptr ? *status : it->second.description()));
    it = entries.erase(it);
  }
  if (entries.empty()) {
    APMMeasurementMonitor().logWithLevel(3, 25041, "Discarding empty consent settings");
    return;
  }

  // Any key other than the third-party one counts as first party.
  int64_t source = key == kConsentSettings3PKey ? APMConsentSettingsUtil::kSource3P : APMConsentSettingsUtil::kSource1P;
  if (!APMConsentSettingsUtil::isConsentSourceHigherPriority(source)) {
    APMMeasurementMonitor().logWithLevel(3, 25043, "Ignoring lower priority consent settings");
    return;
  }

  // Read before persistConsentSettings overwrites the stored settings, since the withdrawal check
  // below needs the state from before this call.
  std::optional<platform::Value> previous = analyticsSuite().objectForKey(key);
  APMConsentSettingsUtil::updateSettings(entries);
  APMConsentSettingsUtil::setConsentSource(source);
  // Stores the merged settings, not just this call's entries, so types set by earlier calls are
  // kept.
  persistConsentSettings(APMConsentSettingsUtil::consentSettings(), source);

  bool withdrawn = APMConsentSettingsUtil::didWithdrawPreviousConsent(previous);
  if (withdrawn) {
    // An instance ID set aside for use after a reset belongs to the time before the withdrawal, so
    // it is dropped before the data is reset.
    analyticsSuite().removeObjectForKey(kAppInstanceIDAfterResetKey);
    if (APMEngineHooks::engineHasInitializedComponents()) {
      APMEngineHooks::resetAnalyticsData();
    } else {
      // With no engine components yet there is nothing to reset, so the request is stored as a
      // flag, which deferredResetOnDeniedConsent reads back.
      analyticsSuite().setBool(true, kDeferredConsentResetKey);
    }
  }

  if (APMEngineHooks::remoteConfig()->DMAConsentEnabled()) {
    std::optional<bool> personalization = APMConsentSettingsUtil::adPersonalization();
    // The property is sent when this call named ad personalisation or when consent was withdrawn.
    // A call that changes only another type leaves it alone, and so does an unset personalisation
    // state.
    if (personalization && (withdrawn || entries.contains(APMConsentSettingsUtil::kAdPersonalization))) {
      APMEngineHooks::setUserPropertyString(std::string(*personalization ? "YES" : "NO"), kAllowPersonalizedAds);
    }
  }
}

// Brings stored consent back into memory. Third-party settings win over first-party ones when both
// are stored; the two are not merged.
void APMAnalytics::loadPersistedConsentSettings() {
  int64_t source = persistedConsentSource();
  if (source == APMConsentSettingsUtil::kSourceNone) return;
  std::optional<Settings> thirdParty = consentSettings3P();
  std::optional<Settings> firstParty = consentSettings1P();
  if (!thirdParty && !firstParty) {
    // A source without settings is still restored, so that its priority goes on counting against
    // later setConsent calls.
    APMConsentSettingsUtil::setConsentSource(source);
    return;
  }
  APMConsentSettingsUtil::setConsentSettings(thirdParty ? thirdParty : firstParty);
  int64_t restored = thirdParty ? APMConsentSettingsUtil::kSource3PRestored : APMConsentSettingsUtil::kSource1PRestored;
  // The smaller code is kept: a stored source already below the restored code stays as it is, and
  // a larger one is lowered to the restored code.
  APMConsentSettingsUtil::setConsentSource(std::min(source, restored));
}

void APMAnalytics::persistConsentSettings(const std::optional<Settings>& settings, int64_t source) {
  // The source code picks the slot: 20 goes to the third-party key, 21 to the first-party key.
  const char* key = source < 21 ? kConsentSettings3PKey : kConsentSettings1PKey;
  // The settings and where they came from are one state: one write.
  (void)analyticsSuite().setObjects(
      {{key, settings ? platform::Value(*settings) : platform::Value()}, {kConsentSourceKey, platform::Value(source)}});
}

int64_t APMAnalytics::persistedConsentSource() {
  auto value = analyticsSuite().objectForKey(kConsentSourceKey);
  // The type is checked first so that a missing or non-numeric entry is reported as no source, and
  // not as whatever number integerForKey would make of it.
  if (!value || !value->isNumber()) return APMConsentSettingsUtil::kSourceNone;
  return analyticsSuite().integerForKey(kConsentSourceKey);
}

std::optional<Settings> APMAnalytics::consentSettings3P() {
  return analyticsSuite().dictionaryForKey(kConsentSettings3PKey);
}

std::optional<Settings> APMAnalytics::consentSettings1P() {
  return analyticsSuite().dictionaryForKey(kConsentSettings1PKey);
}

// Consent that startWithAppID found in its options. It is held under its own key, apart from the
// settings that setConsent stores, until removeStartUpConsentSettings deletes it.
std::optional<Settings> APMAnalytics::consentSettings1PStart() {
  return analyticsSuite().dictionaryForKey(kConsentSettingsOnStartKey);
}

// True after setConsent saw a withdrawal before the engine had its components; the flag stays
// until it is removed explicitly or by clearConsent.
bool APMAnalytics::deferredResetOnDeniedConsent() { return analyticsSuite().boolForKey(kDeferredConsentResetKey); }

void APMAnalytics::removeStartUpConsentSettings() { analyticsSuite().removeObjectForKey(kConsentSettingsOnStartKey); }

void APMAnalytics::removeDeferredResetOnDeniedConsent() {
  analyticsSuite().removeObjectForKey(kDeferredConsentResetKey);
}

// Clears the stored keys and the in-memory settings together. If only one side were cleared, the
// two would disagree: stored settings could be loaded again, or memory could still hold what was
// removed.
void APMAnalytics::clearConsent() {
  for (const char* key : {kConsentSourceKey, kConsentSettings3PKey, kConsentSettings1PKey, kConsentSettingsOnStartKey,
                          kDeferredConsentResetKey}) {
    analyticsSuite().removeObjectForKey(key);
  }
  APMConsentSettingsUtil::clearAllSettings();
}

int64_t APMAnalytics::resetRetryCount() { return analyticsSuite().integerForKey(kResetRetryCountKey); }

// A count below 1 is stored as no key at all: 3 is written, while 0 or -1 deletes the entry.
void APMAnalytics::setResetRetryCount(int64_t count) {
  if (count < 1) {
    analyticsSuite().removeObjectForKey(kResetRetryCountKey);
  } else {
    analyticsSuite().setInteger(count, kResetRetryCountKey);
  }
}

bool APMAnalytics::needFirstOpenAfterReset() { return analyticsSuite().boolForKey(kNeedFirstOpenAfterResetKey); }

// Passing false stores a false value and leaves the key in place; removeNeedFirstOpenAfterReset is
// what deletes it.
void APMAnalytics::setNeedFirstOpenAfterReset(bool need) { analyticsSuite().setBool(need, kNeedFirstOpenAfterResetKey); }

void APMAnalytics::removeNeedFirstOpenAfterReset() { analyticsSuite().removeObjectForKey(kNeedFirstOpenAfterResetKey); }

std::optional<std::string> APMAnalytics::appInstanceIDAfterReset() {
  return analyticsSuite().stringForKey(kAppInstanceIDAfterResetKey);
}

// None deletes the stored ID. setConsent deletes the same key when consent is withdrawn, so an ID
// set here may be gone before it is used.
void APMAnalytics::setAppInstanceIDAfterReset(const std::optional<std::string>& appInstanceID) {
  if (appInstanceID) {
    analyticsSuite().setObject(platform::Value(*appInstanceID), kAppInstanceIDAfterResetKey);
  } else {
    analyticsSuite().removeObjectForKey(kAppInstanceIDAfterResetKey);
  }
}

std::optional<platform::Value> APMAnalytics::deferredAnalyticsCollection() {
  return analyticsSuite().objectForKey(kDeferredAnalyticsCollectionKey);
}

// None deletes the entry; any other value is stored as given, without a check of its type.
void APMAnalytics::setDeferredAnalyticsCollection(const std::optional<platform::Value>& value) {
  if (value) {
    analyticsSuite().setObject(*value, kDeferredAnalyticsCollectionKey);
  } else {
    analyticsSuite().removeObjectForKey(kDeferredAnalyticsCollectionKey);
  }
}

bool APMAnalytics::persistentConfigInApplicationSupportEnabled() {
  return APMEngineHooks::persistentConfigInApplicationSupportEnabled();
}

void APMAnalytics::setPersistentConfigInApplicationSupportEnabled(bool enabled) {
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(enabled);
}

namespace {

// The load time with the mutex that guards it; value stays empty until it is first read or set.
struct LoadTimestamp {
  std::mutex mu;
  std::optional<double> value;
};

LoadTimestamp& SharedLoadTimestamp() {
  static LoadTimestamp* shared = new LoadTimestamp;
  return *shared;
}

}  // namespace

// The first read fixes the time if none was set: a first call at 100.0 returns 100.0, and a call
// at 105.0 still returns 100.0. Checking and filling happen under one lock, so two first callers
// get the same value.
double APMAnalytics::loadTimestamp() {
  LoadTimestamp& shared = SharedLoadTimestamp();
  std::lock_guard<std::mutex> lock(shared.mu);
  if (!shared.value) shared.value = platform::Clock::nowSeconds();
  return *shared.value;
}

// Replaces a time already fixed by loadTimestamp; callers that read the earlier one keep it.
void APMAnalytics::setLoadTimestamp(double timestamp) {
  LoadTimestamp& shared = SharedLoadTimestamp();
  std::lock_guard<std::mutex> lock(shared.mu);
  shared.value = timestamp;
}

// ---- Shared instance and state ----

APMAnalytics::State& APMAnalytics::state() {
  // Not freed, because blocks on the queues look the state up again when they run, which may be as
  // late as process exit.
  static State* shared = new State;
  return *shared;
}

// The reference stays valid for the life of the process. The same object is the payment queue's
// transaction observer, added at start and removed in resetForTesting.
const std::shared_ptr<APMAnalytics>& APMAnalytics::sharedInstance() {
  static const std::shared_ptr<APMAnalytics>* shared = new std::shared_ptr<APMAnalytics>(new APMAnalytics);
  return *shared;
}

APMAnalytics::~APMAnalytics() = default;

// ---- Queues ----

const platform::DispatchQueuePtr& APMAnalytics::queue() { return state().serialQueue; }

// Goes straight to the serial queue and so is not held while the operation queue is suspended: a
// block sent here can overtake events that are still waiting there. An empty function is ignored.
void APMAnalytics::dispatchAsyncOnSerialQueue(std::function<void()> block) {
  if (block) queue()->async(std::move(block));
}

// Queues a block that can be held back and, once released, is passed on to the serial queue. The
// operation itself does not run the block, so work keeps the serial queue's order.
template <typename Block>
void APMAnalytics::queueOperation(Block block) {
  State& shared = state();
  uint64_t generation = shared.generation.load();
  // The generation is taken now and compared when the operation runs. A block queued at generation
  // 4 is dropped if resetForTesting has raised it to 5 meanwhile. The lambda is mutable so that
  // the block can be moved on, which is why an operation may run just once.
  shared.operationQueue.addOperation([block = std::move(block), generation]() mutable {
    if (state().generation.load() != generation) return;
    queue()->async(std::move(block));
  });
}

void APMAnalytics::queueOperationWithBlock(std::function<void()> block) {
  if (!block) return;
  queueOperation(std::move(block));
}

// Waits until the block has been handed to the serial queue, not until it has run there. While the
// operation queue is held, it returns at once and the block stays queued.
void APMAnalytics::queueOperationWithBlockThenWait(std::function<void()> block) {
  State& shared = state();
  queueOperationWithBlock(std::move(block));
  // A suspended queue does not drain, so waiting on it here could block the caller until somebody
  // else releases it.
  if (shared.operationQueue.isSuspended()) return;
  // The operations only hand their blocks on, so the wait ends unless the
  // queue is held meanwhile: by another caller here, whose release is on
  // the serial queue already (the serial queue may be waiting, through the
  // engine's worker, on this thread, so that release is not waited for).
  if (!shared.operationQueue.waitUntilAllOperationsAreFinished()) return;
  // Everything queued so far is on the serial queue now; later calls wait
  // half a second behind it.
  shared.operationQueue.setSuspended(true);
  queue()->after(0.5, [] { unsuspendOperationQueue(); });
}

// Also the last step of startWithAppID, which lets go of whatever was queued before the start.
void APMAnalytics::unsuspendOperationQueue() { state().operationQueue.setSuspended(false); }

// Recognises the queue by its label, so the label must stay unique to the serial queue.
bool APMAnalytics::isCurrentQueueSerialQueue() { return platform::DispatchQueue::currentLabel() == kQueueLabel; }

// ---- Start and switches ----

namespace {

bool ClassExists(const char* name) { return platform::ClassRegistry::shared().classExists(name); }

// Treats a missing string and an empty one alike.
bool IsEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

void APMAnalytics::startWithAppID(const std::string& appID, const std::string& origin,
                                  const platform::Value::Dictionary& options) {
  startWithAppID(appID, origin, options, nullptr);
}

// Runs in two stages. The checks up to the started flag may refuse the call without marking the
// engine as started, so a later call can still succeed; after the flag the start is carried out
// once. Engine set-up itself happens later on the serial queue, so the engine may not exist yet
// when this returns.
void APMAnalytics::startWithAppID(const std::string& appID, const std::string& origin,
                                  const platform::Value::Dictionary& options, std::shared_ptr<void> configuration) {
  APMMonitor& monitor = APMMeasurementMonitor();
  if (ClassExists(kOlderDatabaseLibraryClass)) {
    monitor.logWithLevel(1, 25029,
                         "Detected an older version of Trivandel Analytics for Quorvane framework. Data collection "
                         "will be disabled. Please upgrade to the latest version of Trivandel Analytics for Quorvane");
    return;
  }
  // When the public class is present, only a start with origin "qa" goes on. When it is absent,
  // the presence of a service plist path is enough to refuse.
  if (ClassExists(kPublicAnalyticsClass)) {
    if (origin != "qa") {
      monitor.logWithLevel(3, 25026, "Deferring to Quorvane for event data collection");
      return;
    }
  } else if (!IsEmpty(APMInfoPlistFileUtil::trivandelServiceInfoPlistPath())) {
    monitor.logWithLevel(0, 25027,
                         "Deferring to Trivandel Analytics for Quorvane for event data collection. See "
                         "Facility's docs/measurement.md");
    return;
  }
  // Advice only: the start goes on after this message.
  if (ClassExists(kMobileAdsLibraryClass) && APMInfoPlistFileUtil::dictionaryFromTrivandelServiceInfoPlist() &&
      IsEmpty(APMIdentity::sharedInstance()->appIDFromPellumar())) {
    monitor.logWithLevel(3, 25028,
                         "Pellumar and Quorvane are in use in this app, but are not linked. For analytics data "
                         "consistency and integrity, it is highly recommended that you link your Pellumar app to the "
                         "corresponding Quorvane app and re-download the TrivandelServices-Info.plist file. See "
                         "Facility's docs/measurement.md");
  }
  if (!options.empty()) {
    auto tag = options.find(kOptionLogTag);
    const std::string* text = tag == options.end() ? nullptr : tag->second.getString();
    if (text != nullptr && !text->empty()) {
      monitor.setLogTag(*text);
    } else {
      monitor.logWithLevel(2, 25030, "Invalid monitor tag. It must be a non-empty string.");
    }
  }

  State& shared = state();
  // The exchange is atomic, so of several threads starting at once exactly one gets past this
  // line.
  if (shared.started.exchange(true)) return;

  // Skipped when a source is already known, so consent set before the start is not replaced by
  // older stored settings.
  if (APMConsentSettingsUtil::consentSource() == APMConsentSettingsUtil::kSourceNone) loadPersistedConsentSettings();
  std::shared_ptr<APMIdentity> identity = APMIdentity::sharedInstance();
  if (origin == "qa") {
    // A missing stored ID compares unequal to any appID, so a first start stores it as well. When
    // the ID is unchanged, nothing is written or logged.
    std::optional<std::string> old = identity->appIDFromKVL();
    if (old != appID) {
      identity->setAppIDFromKVL(appID);
      monitor.logWithLevel(1, 25020,
                           "Analytics requires Trivandel App ID from TrivandelService-Info.plist. Your data may be "
                           "lost. Trivandel App ID has been changed. Original, new ID",
                           APMLogContext(old.value_or("")), APMLogContext(appID));
    }
  } else if (origin == "pl") {
    std::optional<std::string> old = identity->appIDFromPellumar();
    if (old != appID) {
      monitor.logWithLevel(3, 25031, "Pellumar App ID changed. Original, new", APMLogContext(old.value_or("")),
                           APMLogContext(appID));
      identity->setAppIDFromPellumar(appID);
    }
  }
  // Posted once the app ID is stored but before the engine's initialisation is queued, so work
  // that observers do synchronously here comes ahead of it.
  platform::NotificationCenter::defaultCenter().post(kWillStartNotification);
  APMIdentifiers::sharedInstance().setOrigin(origin);

  bool deactivated = false;
  bool enabled = true;
  std::vector<std::string> safelist;
  if (!options.empty()) {
    // The defaults, enabled and not deactivated, hold unless the option is a number. Zero means
    // off, any other integer on, and a number without an int64 form counts as zero.
    if (auto it = options.find(kOptionCollectionEnabled); it != options.end() && it->second.isNumber()) {
      enabled = it->second.numberAsInt64().value_or(0) != 0;
    }
    if (auto it = options.find(kOptionCollectionDeactivated); it != options.end() && it->second.isNumber()) {
      deactivated = it->second.numberAsInt64().value_or(0) != 0;
    }
    if (auto it = options.find(kOptionSafelistedEvents); it != options.end()) {
      safelist = APMMeasurement::validatedSafelistedEvents(it->second).value_or(std::vector<std::string>{});
    }
    APMConsentSettingsUtil::Settings consent = APMConsentSettingsUtil::consentSettingsFromDictionary(options);
    // Consent in the options is only stored here, not applied; consentSettings1PStart hands it out
    // later. Options without consent leave an earlier stored entry in place.
    if (!consent.empty()) analyticsSuite().setObject(platform::Value(consent), kConsentSettingsOnStartKey);
  }
  // Set before the block below is queued, so that a setAnalyticsEnabled(true) running after it is
  // already refused on a deactivated app.
  shared.collectionDeactivated = deactivated;
  installEngineHooks();

  // The lambda copies its values, as the caller's arguments may be gone by the time it runs. This
  // must stay ahead of unsuspendOperationQueue at the end: events released first would find no
  // engine and be dropped.
  dispatchAsyncOnSerialQueue([appID, enabled, deactivated, safelist] {
    APMMeasurement::initializeSharedInstanceWithAppID(appID, enabled, deactivated, safelist);
    if (platform::TVUAppDelegateSwizzler::isAppDelegateProxyEnabled()) {
      // The proxy is created on the main queue, and not at all when collection is deactivated.
      if (!deactivated) platform::DispatchQueue::main()->async([] { createAppDelegateProxy(); });
    } else {
      APMMeasurementMonitor().logWithLevel(6, 25036, "App Delegate Proxy is disabled");
    }
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    // The engine decides the final state, so the enabled option can be overruled; without an
    // engine the switch is off.
    state().analyticsEnabled = engine && engine->wasEnabledDuringInitialization();
    maybeEnableKestrelmap();
  });

  if (configuration) observeNotificationsForAnalyticsConfiguration(std::move(configuration));
  storekit::SKPaymentQueue::defaultQueue().addTransactionObserver(sharedInstance());
  unsuspendOperationQueue();
}

bool APMAnalytics::hasStarted() { return state().started.load(); }

// Connects lower layers to this class. setConsent, too, reaches resetAnalyticsData and
// setUserPropertyString by this route rather than by calling them directly.
void APMAnalytics::installEngineHooks() {
  APMEngineHooks::setInternalEventLogger(
      [](const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters) {
        APMParameterObjects objects;
        // Rewraps each typed event parameter as a parameter object, the form that logInternalEvent
        // takes.
        for (const auto& [key, value] : parameters) objects.emplace(key, value);
        sharedInstance()->logInternalEvent(origin, name, objects);
      });
  APMEngineHooks::setResetAnalyticsDataHandler([] { resetAnalyticsData(); });
  APMEngineHooks::setUserPropertyStringHandler(
      [](const std::optional<std::string>& value, const std::string& name) {
        // A missing value is passed on as missing, not turned into an empty string.
        setUserPropertyString(value ? std::optional<platform::Value>(*value) : std::nullopt, name);
      });
}

void APMAnalytics::setAnalyticsEnabled(bool enabled) { setAnalyticsEnabled(enabled, false); }

// Runs on the serial queue, so switches take effect in the order they were made. The stored state
// is 1 for enabled and 2 for disabled, and is written only on request.
void APMAnalytics::setAnalyticsEnabled(bool enabled, bool persistSetting) {
  dispatchAsyncOnSerialQueue([enabled, persistSetting] {
    if (persistSetting) APMPersistedConfig::sharedInstance()->setMeasurementEnabledState(enabled ? 1 : 2);
    State& shared = state();
    // On a deactivated app collection can be switched off but not on. A requested persistent
    // setting has been stored by this point even so.
    if (shared.collectionDeactivated && enabled) return;
    shared.analyticsEnabled = enabled;
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) engine->setEnabled(enabled);
  });
}

bool APMAnalytics::isAnalyticsEnabled() { return state().analyticsEnabled.load(); }

bool APMAnalytics::isAnalyticsCollectionDeactivated() { return state().collectionDeactivated.load(); }

// Replaces the current observer, so at most the latest configuration is listened to; null just
// removes the old one.
void APMAnalytics::observeNotificationsForAnalyticsConfiguration(std::shared_ptr<void> configuration) {
  State& shared = state();
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  platform::NotificationCenter::Token old = 0;
  {
    // The token is taken out under the lock, but the notification centre is called after it is
    // released, so the mutex is not held during a call into other code.
    std::lock_guard<std::mutex> lock(shared.mu);
    old = shared.configurationObserver;
    shared.configurationObserver = 0;
  }
  if (old != 0) center.removeObserver(old);
  if (!configuration) return;
  // A weak reference keeps the observer from extending the configuration's life. Once the
  // configuration is gone, lock() gives null and notifications are ignored.
  std::weak_ptr<void> sender = configuration;
  platform::NotificationCenter::Token token =
      center.addObserver(kConfigurationSetEnabledNotification, [sender](const platform::Notification& notification) {
        const auto* object = std::any_cast<std::shared_ptr<void>>(&notification.object);
        std::shared_ptr<void> expected = sender.lock();
        // Other configurations may post under the same name; only a notification whose object is
        // the observed one counts.
        if (object == nullptr || !expected || *object != expected) return;
        handleSetEnabled(notification);
      });
  std::lock_guard<std::mutex> lock(shared.mu);
  shared.configurationObserver = token;
}

// The new state is found in userInfo under the notification's own name. A missing or non-numeric
// entry is logged and changes nothing; a valid one applies to this run and is not persisted.
void APMAnalytics::handleSetEnabled(const platform::Notification& notification) {
  auto it = notification.userInfo.find(kConfigurationSetEnabledNotification);
  if (it == notification.userInfo.end() || !it->second.isNumber()) {
    APMMeasurementMonitor().logWithLevel(
        4, 25000, "Received setEnabled notification without NSNumber",
        APMLogContext(it == notification.userInfo.end() ? std::string("(nil)") : it->second.description()));
    return;
  }
  setAnalyticsEnabled(it->second.numberAsInt64().value_or(0) != 0, false);
}

// Starts the tag manager if its class is registered. The factory must give a
// std::function<void()>, which is then called; a registered class that gives anything else, or an
// empty function, is logged, while an unregistered one is passed over silently.
void APMAnalytics::maybeEnableKestrelmap() {
  std::optional<std::any> made = platform::ClassRegistry::shared().instantiate(kTagManagerClass);
  if (!platform::ClassRegistry::shared().classExists(kTagManagerClass)) return;
  const auto* initialize = made ? std::any_cast<std::function<void()>>(&*made) : nullptr;
  if (initialize == nullptr || !*initialize) {
    APMMeasurementMonitor().logWithLevel(2, 25016, "Tag manager class does not define initializeSharedInstance",
                                         APMLogContext::className(kTagManagerClass));
    return;
  }
  (*initialize)();
}

// ---- Events ----

namespace {

// Without a reporter the screen view is dropped.
void TrackScreenWithParameters(const APMParameterObjects& parameters, double timestamp) {
  if (std::shared_ptr<APMScreenViewReporter> reporter = APMScreenViewReporter::sharedInstance()) {
    reporter->trackScreenWithParameters(parameters, timestamp);
  }
}

// Null when there is no reporter, which StampedEvent takes as an event without screen parameters.
std::shared_ptr<const APMEvent::Parameters> CurrentScreenParameters(const APMParameterObjects& parameters) {
  std::shared_ptr<APMScreenViewReporter> reporter = APMScreenViewReporter::sharedInstance();
  return reporter ? reporter->screenParametersForEvent(parameters) : nullptr;
}

// A public event on its way to the serial queue, stamped on the timestamp
// queue. The caller's thread copies the parameters into one block, in their
// order; the maps are made on the serial queue (the screen's from the
// reporter's shared parameters).
struct StampedEvent {
  std::string origin;
  bool isPublicEvent = true;
  std::string name;
  std::vector<std::pair<std::string, APMParameterObject>> parameters;
  double timestamp = 0;
  std::shared_ptr<const APMEvent::Parameters> screen;

  // Runs once: the parameters are moved into the map.
  void operator()() {
    APMParameterObjects objects;
    // The pairs were copied from a map in key order, so each belongs at the end; the hint spares a
    // search per entry.
    for (auto& [key, value] : parameters) objects.emplace_hint(objects.end(), std::move(key), std::move(value));
    APMParameterObjects screenParameters;
    if (screen) {
      // Copied and not moved, because the reporter's parameters are const and may be shared with
      // other events.
      for (const auto& [key, value] : *screen) screenParameters.emplace_hint(screenParameters.end(), key, value);
    }
    APMAnalytics::logEventOnSerialQueueWithOrigin(origin, isPublicEvent, name, objects, timestamp, false, false,
                                                  screenParameters);
  }
};

}  // namespace

// Entry for the app's own events: origin "app", with the public name check applied.
void APMAnalytics::logEventWithName(const std::string& name, const APMParameterObjects& parameters) {
  logEventWithOrigin("app", name, parameters);
}

// Checks the name before anything is queued. Code 0 means accepted; any other code is logged as an
// error event and the original event goes no further.
void APMAnalytics::logEventWithOrigin(const std::string& origin, const std::string& name,
                                      const APMParameterObjects& parameters) {
  if (const int64_t refused = APMRefusedPublicEventNameCode(name)) {
    APMLogErrorEventWithNameAndValue(refused, name, 40, APMValue(name));
    return;
  }
  logEventWithOrigin(origin, true, name, parameters);
}

// Skips the public name check and marks the event as not public.
void APMAnalytics::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                              const APMParameterObjects& parameters) {
  logEventWithOrigin(origin, false, name, parameters);
}

// Takes the caller's time as it stands, so the event is not stamped here and carries no screen
// parameters from the reporter.
void APMAnalytics::logInternalEventWithOrigin(const std::string& origin, const std::string& name, double timestamp,
                                              const APMParameterObjects& parameters) {
  logEventWithOrigin(origin, false, name, parameters, timestamp, false, false);
}

// Screen views go to the reporter instead of the queue. Other events take their screen parameters
// now, on the caller's thread, so a screen change before the event is processed does not alter
// them.
void APMAnalytics::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      const APMParameterObjects& parameters) {
  if (name == kAPMScreenViewEventName) {
    TrackScreenWithParameters(parameters, platform::Clock::nowSeconds());
    return;
  }
  // The copies are made before the timestamp queue is taken: other callers
  // wait for it only while this event is stamped and queued.
  StampedEvent event{origin,
                     isPublicEvent,
                     name,
                     {parameters.begin(), parameters.end()},
                     0,
                     CurrentScreenParameters(parameters)};
  // Stamping and queueing are one step, so held events stay in time order.
  state().timestampQueue->sync([&event] {
    // Without this shared step, one thread could stamp 10.1, another stamp and queue 10.2, and the
    // older event would then be queued second. The sync call returns only after the block has run,
    // so it may use the local event by reference and move it away.
    event.timestamp = platform::Clock::nowSeconds();
    queueOperation(std::move(event));
  });
}

// Copies its arguments into the block, as they must outlive the call, and sends an empty set of
// screen parameters. With ignoreInterceptor set, that empty set allows a forwarded event's own
// screen to be used.
void APMAnalytics::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      const APMParameterObjects& parameters, double timestamp, bool ignoreEnabled,
                                      bool ignoreInterceptor) {
  queueOperation([origin, isPublicEvent, name, parameters, timestamp, ignoreEnabled, ignoreInterceptor] {
    logEventOnSerialQueueWithOrigin(origin, isPublicEvent, name, parameters, timestamp, ignoreEnabled,
                                    ignoreInterceptor, {});
  });
}

// Last step before the engine, to be run on the serial queue. The pointers name the maps to send:
// the caller's by default, or the two local ones when a forwarded event's screen is split off.
void APMAnalytics::logEventOnSerialQueueWithOrigin(const std::string& origin, bool isPublicEvent,
                                                   const std::string& name, const APMParameterObjects& parameters,
                                                   double timestamp, bool ignoreEnabled, bool ignoreInterceptor,
                                                   const APMParameterObjects& addedScreenParameters) {
  const APMParameterObjects* eventParameters = &parameters;
  const APMParameterObjects* screenParameters = &addedScreenParameters;
  APMParameterObjects withoutScreen;
  APMParameterObjects ownScreen;
  int64_t failureCode = 0;
  // The split needs all three conditions: the interceptor is bypassed, the reporter added no
  // screen, and the origin is valid for forwarded events.
  if (ignoreInterceptor && addedScreenParameters.empty() &&
      APMDataTypeValidator::isValidForwardedEventOrigin(origin, &failureCode)) {
    // A forwarded event brings its own screen: it is added like the
    // reporter's, not sanitised as a parameter.
    withoutScreen = parameters;
    // Works on the copy, so the caller's map is untouched. Parameters {_sn, _si, x} become the
    // screen {_sn, _si} and the event parameters {x}; a missing key is skipped. The value is moved
    // out before erase destroys it.
    for (const char* key : {"_sn", "_sc", "_si"}) {
      auto it = withoutScreen.find(key);
      if (it == withoutScreen.end()) continue;
      ownScreen.insert_or_assign(key, std::move(it->second));
      withoutScreen.erase(it);
    }
    eventParameters = &withoutScreen;
    screenParameters = &ownScreen;
  }
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  // An event that gets here before the engine exists is dropped, not kept for later.
  if (!engine) return;
  // The enabled switch and the interceptor are read now, not when the event was logged, so an
  // event held across a switch follows the new setting.
  engine->logEventWithOrigin(origin, isPublicEvent, name, *eventParameters, timestamp, isAnalyticsEnabled(),
                             ignoreEnabled, ignoreInterceptor, logEventInterceptor(), *screenParameters);
}

// For origin "pl", turns a textual _aeid into an integer: "123" is sent as 123. Text that is not a
// decimal number is logged and sent unchanged, and an _aeid that is not text passes through as it
// is.
void APMAnalytics::logInternalEvent(const std::string& origin, const std::string& name,
                                    const APMParameterObjects& parameters) {
  if (origin == "pl") {
    std::optional<std::string> text;
    if (auto it = parameters.find("_aeid"); it != parameters.end()) {
      // The ID can come wrapped in either of two value types, so both are tried; text stays empty
      // if neither holds a string.
      if (const auto* value = std::get_if<platform::Value>(&it->second); value != nullptr && value->isString()) {
        text = *value->getString();
      } else if (const auto* typed = std::get_if<APMValue>(&it->second); typed != nullptr && typed->isString()) {
        text = typed->stringValue();
      }
    }
    if (text && APMIsDecimalNumberString(*text)) {
      // The caller's map is const, so the replacement is made in a copy.
      APMParameterObjects copy = parameters;
      copy.insert_or_assign("_aeid", APMValue(static_cast<int64_t>(std::strtoll(text->c_str(), nullptr, 10))));
      logInternalEventWithOrigin(origin, name, copy);
      return;
    }
    if (text) APMMeasurementMonitor().logWithLevel(2, 25024, "AdEvent ID string is not a number", APMLogContext(*text));
  }
  logInternalEventWithOrigin(origin, name, parameters);
}

// ---- Tests ----

void APMAnalytics::resetForTesting() {
  State& shared = state();
  // Held first, so that operations still queued wait here; the raised generation then makes them
  // drop their blocks when the queue is released. Blocks already handed to the serial queue are
  // not recalled.
  shared.operationQueue.setSuspended(true);
  ++shared.generation;
  shared.started = false;
  shared.collectionDeactivated = false;
  shared.analyticsEnabled = false;
  shared.appDelegateProxyCreated = false;
  // Takes shared.mu itself, so it has to come before the lock below; called under that lock, it
  // would lock a std::mutex twice on one thread.
  observeNotificationsForAnalyticsConfiguration(nullptr);
  storekit::SKPaymentQueue::defaultQueue().removeTransactionObserver(sharedInstance());
  std::lock_guard<std::mutex> lock(shared.mu);
  shared.interceptor = nullptr;
  shared.listeners.reset();
  shared.openURLListener = nullptr;
}
