/*
 * Forwards static calls to the facade APMAnalytics, adding steps of its own to some: a check that
 * the default app is configured, a search for unbridgeable values, and the wrapping of optional
 * strings as platform values. registerStartWithCore leaves a callback with the core; when the core
 * runs it, startWithConfiguration starts the facade, asks for the installation ID and then
 * observes its changes. installSharedInstance puts a SharedInstanceCalls object into the
 * QRVAnalyticsCalls slot, through which the connector reaches these methods, the facade's instance
 * and the conditional-property controller. The state kept here is the observer token, guarded by
 * its mutex, and that shared object.
 */
#include "Analytics/Engine/Interface/QRVAnalytics.h"

#include <any>
#include <mutex>
#include <utility>

#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Measurement/APMConditionalUserPropertyController.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/QuorvaneCore/QRVApp.h"
#include "Platform/QuorvaneCore/QRVInstallations.h"
#include "Platform/Runtime/ClassRegistry.h"

namespace {

// Asked anew by each guarded method, so a call dropped before configuration has no effect on later
// ones.
bool CoreConfigured() { return platform::QRVApp::isDefaultAppConfigured(); }

// The interop connector's calls on the shared instance.
class SharedInstanceCalls : public QRVAnalyticsCalls {
 public:
  // Goes through the public class, not straight to the facade, so the configured check and the
  // search for unbridgeable values apply to the connector's public events too.
  void logEventWithName(const std::string& name, const APMParameterObjects& parameters) override {
    QRVAnalytics::logEventWithName(name, parameters);
  }
  void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                  const APMParameterObjects& parameters) override {
    // Reaches the facade's instance directly; the two checks in QRVAnalytics::logEventWithOrigin
    // do not run on this path.
    APMAnalytics::sharedInstance()->logInternalEvent(origin, name, parameters);
  }
  void setInternalUserProperty(const std::optional<platform::Value>& value, const std::string& name,
                               const std::string& origin) override {
    APMAnalytics::sharedInstance()->setInternalUserProperty(value, name, origin);
  }
  void userPropertiesIncludingInternal(bool includeInternal, const platform::DispatchQueuePtr& queue,
                                       UserPropertiesCallback callback) override {
    QRVAnalytics::userPropertiesIncludingInternal(includeInternal, queue, std::move(callback));
  }
  void maxUserPropertiesForOrigin(const std::string& origin, const platform::DispatchQueuePtr& queue,
                                  MaxUserPropertiesCallback callback) override {
    APMAnalytics::sharedInstance()->maxUserPropertiesForOrigin(origin, queue, std::move(callback));
  }
  int64_t addLogEventListener(LogEventListener listener) override {
    return QRVAnalytics::addLogEventListener(std::move(listener));
  }
  void removeLogEventListener(int64_t token) override { QRVAnalytics::removeLogEventListener(token); }

  std::vector<APMConditionalUserProperty> conditionalUserPropertiesWithNamePrefix(const std::string& prefix,
                                                                                 const std::string& origin) override {
    auto found = APMConditionalUserPropertyController::sharedInstance()->conditionalUserPropertiesWithNamePrefix(
        prefix, origin);
    // The controller's result can be absent. Callers get an empty vector then, so they can loop
    // over the answer without a check.
    return found ? std::move(*found) : std::vector<APMConditionalUserProperty>{};
  }
  void setConditionalUserProperty(const APMConditionalUserProperty& property, const std::string& name) override {
    APMConditionalUserPropertyController::sharedInstance()->setConditionalUserProperty(property, name);
  }
  void clearConditionalUserPropertyWithClearEvent(const APMEvent& clearEvent, const std::string& name) override {
    APMConditionalUserPropertyController::sharedInstance()->clearConditionalUserPropertyWithClearEvent(clearEvent,
                                                                                                      name);
  }
};

// Depth-first search that stops at the first hit. The value itself is tested before its children,
// so a container that is of the class counts as well. For {"a": [1, X]} with X of the class, the
// dictionary, the key "a", the array and 1 all fail the test, then X gives true. The recursion
// goes as deep as the value is nested.
bool IsUnbridgeable(const platform::Value& value, const QRVAnalytics::UnbridgeableValueTest& isOfClass) {
  if (isOfClass(value)) return true;
  if (const auto* dictionary = value.getDictionary()) {
    for (const auto& [key, element] : *dictionary) {
      // The test takes a platform value, so the key is wrapped in one before it is tested.
      if (isOfClass(platform::Value(key)) || IsUnbridgeable(element, isOfClass)) return true;
    }
    return false;
  }
  if (const auto* array = value.getArray()) {
    for (const auto& element : *array) {
      if (IsUnbridgeable(element, isOfClass)) return true;
    }
  }
  return false;
}

// The mutex guards the token, which names the current registration with the notification center.
// It is zero until the first registration.
struct InstallationObserver {
  std::mutex mu;
  platform::NotificationCenter::Token token = 0;
};

// Allocated once and never deleted, so a thread still running during process exit can lock the
// mutex without meeting a destroyed object.
InstallationObserver& Observer() {
  static auto* observer = new InstallationObserver;
  return *observer;
}

}  // namespace

std::string QRVAnalytics::topLevelVersion() { return platform::QRVQuorvaneVersion(); }

// Fixes the origin and relies on the three-argument overload for the checks.
void QRVAnalytics::logEventWithName(const std::string& name, const APMParameterObjects& parameters) {
  logEventWithOrigin("app", name, parameters);
}

// The class is looked up on each call, so a class registered later takes effect from the next
// event. While it is not registered, the parameters are not walked at all.
bool QRVAnalytics::containsUnbridgeableValue(const APMParameterObjects& parameters) {
  auto& registry = platform::ClassRegistry::shared();
  if (!registry.classExists(kUnbridgeableValueClassName)) return false;
  UnbridgeableValueTest isOfClass;
  // The pointer form of any_cast gives null when the factory made something of another type, where
  // the reference form would throw. isOfClass then stays empty.
  if (auto made = registry.instantiate(kUnbridgeableValueClassName)) {
    if (auto* test = std::any_cast<UnbridgeableValueTest>(&*made)) isOfClass = *test;
  }
  // Calling an empty std::function throws std::bad_function_call, so a registration that yields no
  // usable test has to end here.
  if (!isOfClass) return false;
  for (const auto& [key, object] : parameters) {
    if (isOfClass(platform::Value(key))) return true;
    // A parameter object is a variant. Only its platform::Value alternative is searched; an object
    // of another alternative is passed over, though its key has been tested.
    const auto* value = std::get_if<platform::Value>(&object);
    if (value && IsUnbridgeable(*value, isOfClass)) return true;
  }
  return false;
}

// The two checks end differently: a missing configuration drops the event, while an unbridgeable
// value is only reported. The configured check comes first, so the parameters of a dropped event
// are not searched.
void QRVAnalytics::logEventWithOrigin(const std::string& origin, const std::string& name,
                                      const APMParameterObjects& parameters) {
  if (!CoreConfigured()) {
    APMMeasurementMonitor().logWithLevel(3, 25018, "Event not logged. Call +[QRVApp configure]",
                                         APMEventNameForLogging(name));
    return;
  }
  if (containsUnbridgeableValue(parameters)) {
    APMMeasurementMonitor().logWithLevel(3, 25040,
                                         "Unbridgeable Swift type logged in parameters. Break on "
                                         "__QRVANALYTICS_UNBRIDGEABLE_SWIFT_VALUE_ERROR__ to debug.");
  }
  // Reached after the warning as well, with the parameters unchanged.
  APMAnalytics::logEventWithOrigin(origin, name, parameters);
}

void QRVAnalytics::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                              const APMParameterObjects& parameters) {
  APMAnalytics::logInternalEventWithOrigin(origin, name, parameters);
}

// Passes the caller's timestamp and flags on as they are. The configured check and the search for
// unbridgeable values belong to the three-argument overload.
void QRVAnalytics::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      const APMParameterObjects& parameters, double timestamp, bool ignoreEnabled,
                                      bool ignoreInterceptor) {
  APMAnalytics::logEventWithOrigin(origin, isPublicEvent, name, parameters, timestamp, ignoreEnabled,
                                   ignoreInterceptor);
}

void QRVAnalytics::setUserPropertyString(const std::optional<std::string>& value, const std::string& name) {
  if (!CoreConfigured()) {
    APMMeasurementMonitor().logWithLevel(3, 25019, "User property not set. Call +[QRVApp configure]",
                                         APMUserPropertyNameForLogging(name));
    return;
  }
  // None and empty text stay distinct: "" becomes a present platform value holding an empty
  // string, while none stays none and so clears the property.
  APMAnalytics::setUserPropertyString(value ? std::optional<platform::Value>(*value) : std::nullopt, name);
}

void QRVAnalytics::setUserID(const std::optional<std::string>& userID) {
  APMAnalytics::setUserID(userID ? std::optional<platform::Value>(*userID) : std::nullopt);
}

void QRVAnalytics::userPropertiesIncludingInternal(bool includeInternal, const platform::DispatchQueuePtr& queue,
                                                   APMAnalytics::UserPropertiesCallback callback) {
  APMAnalytics::userPropertiesIncludingInternal(includeInternal, queue, std::move(callback));
}

void QRVAnalytics::setDefaultEventParameters(const std::optional<platform::Value::Dictionary>& parameters) {
  APMAnalytics::setDefaultEventParameters(parameters);
}

void QRVAnalytics::setAnalyticsCollectionEnabled(bool enabled) { APMAnalytics::setAnalyticsEnabled(enabled, true); }

void QRVAnalytics::setSessionTimeoutInterval(double seconds) { APMAnalytics::setSessionTimeoutInterval(seconds); }

void QRVAnalytics::sessionIDWithCompletion(APMAnalytics::SessionIDCompletion completion) {
  APMAnalytics::sessionIDWithCompletion(std::move(completion));
}

std::optional<std::string> QRVAnalytics::appInstanceID() { return APMAnalytics::appInstanceID(); }

void QRVAnalytics::resetAnalyticsData() { APMAnalytics::resetAnalyticsData(); }

void QRVAnalytics::setConsent(const APMConsentSettingsUtil::Settings& consent) {
  APMAnalytics::setConsent(consent, APMAnalytics::kConsentSettings3PKey);
}

void QRVAnalytics::initiateOnDeviceConversionMeasurementWithEmailAddress(
    const std::optional<std::string>& emailAddress) {
  if (!CoreConfigured()) {
    APMMeasurementMonitor().logWithLevel(3, 25051, "Email address not set. Call +[QRVApp configure]");
    return;
  }
  // The dictionary carries this one key. The phone number travels in a call of its own, so neither
  // method needs to know the other's value.
  APMAnalytics::setUserData({{kEmailAddressKey, platform::Value(emailAddress.value_or(std::string()))}});
}

void QRVAnalytics::initiateOnDeviceConversionMeasurementWithPhoneNumber(const std::optional<std::string>& phoneNumber) {
  if (!CoreConfigured()) {
    APMMeasurementMonitor().logWithLevel(3, 25052, "Phone number not set. Call +[QRVApp configure]");
    return;
  }
  APMAnalytics::setUserData({{kPhoneNumberKey, platform::Value(phoneNumber.value_or(std::string()))}});
}

void QRVAnalytics::setLogEventInterceptor(APMAnalytics::LogEventInterceptor interceptor) {
  APMAnalytics::setLogEventInterceptor(std::move(interceptor));
}

// The token comes from the facade unchanged. One obtained through SharedInstanceCalls is therefore
// of the same kind and can be given to removeLogEventListener here.
APMAnalytics::ListenerToken QRVAnalytics::addLogEventListener(APMAnalytics::LogEventListener listener) {
  return APMAnalytics::addLogEventListener(std::move(listener));
}

void QRVAnalytics::removeLogEventListener(APMAnalytics::ListenerToken token) {
  APMAnalytics::removeLogEventListener(token);
}

void QRVAnalytics::notifyEventListeners(const APMEvent& event) { APMAnalytics::notifyEventListeners(event); }

void QRVAnalytics::setOpenURLListener(APMAnalytics::OpenURLListener listener) {
  APMAnalytics::setOpenURLListener(std::move(listener));
}

// The facade gets its start options before anything else happens here. The installation ID is then
// requested once for its present value, and the observer repeats that request after each change
// notification. The collection flags are read from the options at the time of this call.
void QRVAnalytics::startWithConfiguration(std::shared_ptr<void> configuration, const platform::QRVOptions& options) {
  platform::Value::Dictionary startOptions{
      {APMAnalytics::kOptionCollectionDeactivated, platform::Value(options.isAnalyticsCollectionDeactivated)},
      {APMAnalytics::kOptionCollectionEnabled, platform::Value(options.isAnalyticsCollectionEnabled)},
      {APMAnalytics::kOptionLogTag, platform::Value(platform::kQRVLoggerAnalytics)},
  };
  APMAnalytics::startWithAppID(options.trivandelAppID, "qa", startOptions, std::move(configuration));
  updateQuorvaneInstallationID();
  observeQuorvaneInstallationIDChanges();
}

// Only stores the callback; nothing starts until the core invokes it. The callback supplies
// options alone, so the configuration object is null on this path.
void QRVAnalytics::registerStartWithCore() {
  platform::QRVApp::registerAnalyticsStart(
      [](const platform::QRVOptions& options) { startWithConfiguration(nullptr, options); });
}

void QRVAnalytics::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                       const std::function<void()>& completionHandler) {
  APMAnalytics::handleEventsForBackgroundURLSession(identifier, completionHandler);
}

void QRVAnalytics::handleOpenURL(const std::string& url) { APMAnalytics::handleOpenURL(url); }

void QRVAnalytics::handleUserActivity(const platform::UserActivity& activity) {
  APMAnalytics::handleUserActivity(activity);
}

// The answer comes through a completion that captures nothing, so it may run after this method has
// returned. The identity is updated on every outcome, including failure.
void QRVAnalytics::updateQuorvaneInstallationID() {
  platform::QRVInstallations::installations().installationIDWithCompletion(
      [](std::optional<std::string> identifier, std::optional<platform::Status> error) {
        // Logged only when there is no identifier and an error explains why. With neither, the
        // empty text is stored without a log line.
        if (!identifier && error) {
          APMMeasurementMonitor().logWithLevel(4, 25038, "Failed to get Installation ID.", error->message());
        }
        APMIdentity::sharedInstance()->setQuorvaneInstallationID(identifier.value_or(std::string()));
      });
}

// Removing the old observer and adding the new one under one lock keeps a single registration even
// when two threads call this together. A first call stores token A; a second removes A and stores
// B. Without the removal, each notification would request the ID twice. The observer block does
// not take this mutex, so it cannot wait on it while the center is being called.
void QRVAnalytics::observeQuorvaneInstallationIDChanges() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::lock_guard<std::mutex> lock(Observer().mu);
  center.removeObserver(Observer().token);
  Observer().token = center.addObserver(platform::QRVInstallationIDDidChangeNotification,
                                        [](const platform::Notification&) { updateQuorvaneInstallationID(); });
}

void QRVAnalytics::notCalled() {}

void QRVAnalytics::dispatchAsyncOnSerialQueue(std::function<void()> block) {
  APMAnalytics::dispatchAsyncOnSerialQueue(std::move(block));
}

void QRVAnalytics::queueOperationWithBlock(std::function<void()> block) {
  APMAnalytics::queueOperationWithBlock(std::move(block));
}

void QRVAnalytics::unsuspendOperationQueue() { APMAnalytics::unsuspendOperationQueue(); }

double QRVAnalytics::loadTimestamp() { return APMAnalytics::loadTimestamp(); }

// The shared_ptr is created on first use and never destroyed, so the returned reference stays
// valid for the life of the process. Initialization of a local static is thread-safe, so
// concurrent first calls get the same object.
const std::shared_ptr<QRVAnalyticsCalls>& QRVAnalytics::sharedInstance() {
  static const auto* instance = new std::shared_ptr<QRVAnalyticsCalls>(std::make_shared<SharedInstanceCalls>());
  return *instance;
}

// The slot holds a second reference to the same object, so calling this again changes nothing.
void QRVAnalytics::installSharedInstance() { QRVAnalyticsCalls::install(sharedInstance()); }
