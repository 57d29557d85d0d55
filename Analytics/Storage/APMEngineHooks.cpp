/*
 * Keeps one process-wide set of replaceable callbacks and engine flags, through which callers
 * reach the engine, the remote configuration and the screen reporter without holding those
 * objects. Setters install a callback under a shared mutex; the matching calls copy it out under
 * that mutex and run it after unlocking. With no callback installed, a call falls back to a
 * default, a plain result or nothing. The engine flags and the screen reporting switch are atomics
 * outside the mutex, and one setting goes to a user defaults suite instead. reset() returns the
 * shared callbacks, flags and call records to their initial state.
 */
#include "Analytics/Storage/APMEngineHooks.h"

#include <atomic>
#include <mutex>

#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"

namespace {

// The mutex guards the callbacks and the call records. It is not recursive, so a callback run
// while it is held would deadlock as soon as it called back into a function that locks it.
struct Hooks {
  std::mutex mu;
  APMEngineHooks::TimedInternalEventLogger timedLogger;
  APMEngineHooks::PurchaseFingerprintsForgetter forgetPurchaseFingerprints;
  std::function<std::shared_ptr<APMRemoteConfig>()> remoteConfig;
  std::function<void()> resetAnalyticsData;
  // Counts requests whether or not a handler was installed, and returns to 0 only in reset().
  int resetAnalyticsDataCalls = 0;
  APMEngineHooks::UserPropertyHandler userProperty;
  // Calls in the order they were made, each a value and a name; nullopt is kept as distinct from
  // an empty string. It grows until reset() clears it.
  std::vector<std::pair<std::optional<std::string>, std::string>> userPropertyCalls;
  std::function<bool()> appActive;
  std::function<bool()> screenReporterAppActive;
  std::function<void()> screenReporterReset;
  // These flags are atomics so that they can be read without taking the mutex.
  std::atomic<bool> automaticScreenReporting{false};
  std::atomic<bool> engineExists{false};
  std::atomic<bool> engineInitialized{false};
  std::atomic<bool> engineEnabled{false};
};

Hooks& Shared() {
  // Allocated once and never deleted, so the hooks stay usable by code that runs during static
  // destruction. The initialization of a function-local static is thread-safe.
  static Hooks* hooks = new Hooks;
  return *hooks;
}

APMUserDefaults& AnalyticsSuite() {
  static auto* suite = new APMUserDefaults(std::string(APMEngineHooks::kAnalyticsSuiteName));
  return *suite;
}

}  // namespace

void APMEngineHooks::setInternalEventLogger(InternalEventLogger logger) {
  APMEventHooks::setInternalEventLogger(std::move(logger));
}

void APMEngineHooks::logInternalEvent(const std::string& origin, const std::string& name,
                                      const APMEvent::Parameters& parameters) {
  APMEventHooks::logInternalEvent(origin, name, parameters);
}

void APMEngineHooks::setTimedInternalEventLogger(TimedInternalEventLogger logger) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().timedLogger = std::move(logger);
}

void APMEngineHooks::logInternalEvent(const std::string& origin, const std::string& name, double timestamp,
                                      const APMEvent::Parameters& parameters) {
  TimedInternalEventLogger timedLogger;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    // A copy keeps the callable alive for this call even if another thread replaces the hook
    // meanwhile.
    timedLogger = Shared().timedLogger;
  }
  if (timedLogger) {
    timedLogger(origin, name, timestamp, parameters);
  } else {
    // The fallback logger takes no time, so the given timestamp is dropped on this path.
    APMEventHooks::logInternalEvent(origin, name, parameters);
  }
}

void APMEngineHooks::setPurchaseFingerprintsForgetter(PurchaseFingerprintsForgetter forgetter) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().forgetPurchaseFingerprints = std::move(forgetter);
}

bool APMEngineHooks::forgetPurchaseFingerprints(const std::vector<std::string>& fingerprints) {
  PurchaseFingerprintsForgetter forgetter;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    forgetter = Shared().forgetPurchaseFingerprints;
  }
  // False tells the caller that no forgetter was installed and nothing was forwarded; true says
  // only that one was called.
  if (!forgetter) return false;
  forgetter(fingerprints);
  return true;
}

void APMEngineHooks::setRemoteConfigProvider(std::function<std::shared_ptr<APMRemoteConfig>()> provider) {
  std::function<APMEventHooks::ParameterLimits()> limits;
  if (provider) {
    // Captures its own copy of the provider, because the original is moved into the hooks below.
    // The provider runs on each request for limits, so they track the current configuration rather
    // than the one at installation. It is called directly, not through remoteConfig(), so this
    // lambda does not take the mutex. An empty provider leaves the limits function empty too.
    limits = [provider] {
      std::shared_ptr<APMRemoteConfig> config = provider();
      // A provider may have no configuration yet; value-initialized limits are then returned
      // instead of dereferencing null.
      if (!config) return APMEventHooks::ParameterLimits{};
      return APMEventHooks::ParameterLimits{config->maxPublicEventParams(), config->itemScopedCustomParameterEnabled(),
                                            config->maxItemScopedCustomParameters()};
    };
  }
  // Both under the lock: the limits follow the configuration the hooks answer.
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().remoteConfig = std::move(provider);
  APMEventHooks::setParameterLimitsProvider(std::move(limits));
}

std::shared_ptr<APMRemoteConfig> APMEngineHooks::remoteConfig() {
  std::function<std::shared_ptr<APMRemoteConfig>()> provider;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    provider = Shared().remoteConfig;
  }
  // Only a missing provider leads to the default instance. An installed provider that returns null
  // passes that null on to the caller.
  if (!provider) return APMRemoteConfig::defaultInstance();
  return provider();
}

bool APMEngineHooks::hasRemoteConfigProvider() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  return static_cast<bool>(Shared().remoteConfig);
}

bool APMEngineHooks::hasEngineRemoteConfig() {
  if (!hasRemoteConfigProvider()) return false;
  std::shared_ptr<APMRemoteConfig> config = remoteConfig();
  // Compares pointers, not contents: a null result or the shared default instance gives false,
  // while a separate instance with the same values as the default gives true.
  return config && config != APMRemoteConfig::defaultInstance();
}

void APMEngineHooks::setAppActiveProvider(std::function<bool()> provider) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().appActive = std::move(provider);
}

bool APMEngineHooks::isAppActive() {
  std::function<bool()> provider;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    // The explicitly installed provider wins; the screen reporter's is used only when there is
    // none. If the explicit one answers false, the screen reporter's is not asked. With neither,
    // the app counts as inactive.
    provider = Shared().appActive ? Shared().appActive : Shared().screenReporterAppActive;
  }
  return provider && provider();
}

void APMEngineHooks::setScreenReporterHooks(std::function<bool()> appActive, std::function<void()> reset) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().screenReporterAppActive = std::move(appActive);
  Shared().screenReporterReset = std::move(reset);
}

void APMEngineHooks::setAutomaticScreenReportingEnabled(bool enabled) {
  Shared().automaticScreenReporting = enabled;
}

bool APMEngineHooks::automaticScreenReportingEnabled() { return Shared().automaticScreenReporting.load(); }

void APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(bool enabled) {
  // Stored in the defaults suite rather than in Hooks, so the body of reset() does not clear it.
  AnalyticsSuite().setBool(enabled, kPersistentConfigInApplicationSupportEnabledKey);
}

bool APMEngineHooks::persistentConfigInApplicationSupportEnabled() {
  return AnalyticsSuite().boolForKey(kPersistentConfigInApplicationSupportEnabledKey);
}

void APMEngineHooks::setEngineState(EngineState state) {
  Shared().engineInitialized = state.componentsInitialized;
  Shared().engineEnabled = state.enabled;
  // Written last, since the readers load this flag first: one that sees existence turn true here
  // also sees the two flags stored above.
  Shared().engineExists = state.exists;
}

APMEngineHooks::EngineState APMEngineHooks::engineState() {
  // Returns the flags as stored. After a state with exists false and enabled true, this still
  // reports enabled true, while engineIsEnabled() answers false because it also requires
  // existence.
  return EngineState{Shared().engineExists.load(), Shared().engineInitialized.load(), Shared().engineEnabled.load()};
}

bool APMEngineHooks::engineExists() { return Shared().engineExists.load(); }

bool APMEngineHooks::engineHasInitializedComponents() {
  return Shared().engineExists.load() && Shared().engineInitialized.load();
}

bool APMEngineHooks::engineIsEnabled() { return Shared().engineExists.load() && Shared().engineEnabled.load(); }

void APMEngineHooks::setResetAnalyticsDataHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().resetAnalyticsData = std::move(handler);
}

void APMEngineHooks::resetAnalyticsData() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    // Counted before the handler runs, so a handler that asks for the call count finds its own
    // call included.
    ++Shared().resetAnalyticsDataCalls;
    handler = Shared().resetAnalyticsData;
  }
  if (handler) handler();
}

int APMEngineHooks::resetAnalyticsDataCallCount() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  return Shared().resetAnalyticsDataCalls;
}

void APMEngineHooks::setUserPropertyStringHandler(UserPropertyHandler handler) {
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().userProperty = std::move(handler);
}

void APMEngineHooks::setUserPropertyString(const std::optional<std::string>& value, const std::string& name) {
  UserPropertyHandler handler;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    // Recorded before the handler is looked up, so calls made with no handler installed also
    // appear in userPropertyStringCalls().
    Shared().userPropertyCalls.emplace_back(value, name);
    handler = Shared().userProperty;
  }
  if (handler) handler(value, name);
}

std::vector<std::pair<std::optional<std::string>, std::string>> APMEngineHooks::userPropertyStringCalls() {
  std::lock_guard<std::mutex> lock(Shared().mu);
  // The copy is made while the lock is held, so the caller can go through it while other threads
  // add calls.
  return Shared().userPropertyCalls;
}

// Works in two locked steps, with the screen reporter's and the event hooks' resets run between
// them while the mutex is free.
void APMEngineHooks::reset() {
  APMRemoteConfig::defaultInstance()->reset();
  // The shared screen reporter goes; the next one made installs its hooks again.
  std::function<void()> screenReporterReset;
  {
    std::lock_guard<std::mutex> lock(Shared().mu);
    screenReporterReset = std::move(Shared().screenReporterReset);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly;
    // otherwise a later reset() could run the old callback again.
    Shared().screenReporterReset = nullptr;
    Shared().screenReporterAppActive = nullptr;
  }
  // Runs after its hooks are cleared and the lock is released, so the callback can itself call
  // functions here that lock the mutex.
  if (screenReporterReset) screenReporterReset();
  APMEventHooks::reset();
  std::lock_guard<std::mutex> lock(Shared().mu);
  Shared().timedLogger = nullptr;
  Shared().forgetPurchaseFingerprints = nullptr;
  Shared().remoteConfig = nullptr;
  Shared().resetAnalyticsData = nullptr;
  Shared().resetAnalyticsDataCalls = 0;
  Shared().userProperty = nullptr;
  Shared().userPropertyCalls.clear();
  Shared().engineExists = false;
  Shared().engineInitialized = false;
  Shared().engineEnabled = false;
  Shared().appActive = nullptr;
  Shared().automaticScreenReporting = false;
}
