// User properties, default event parameters, the session-ID query, user data
// for on-device conversion measurement, the internal "_npa" property with its
// link to the ad-personalisation consent, and the conditional user
// properties' share of event intake.
#include <utility>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Measurement/APMConditionalUserPropertyController.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Monitor/APMLogContext.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"

namespace {

constexpr const char* kAllowAdPersonalizationSignalsKey = "TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_AD_PERSONALIZATION_SIGNALS";
constexpr const char* kRegistrationWithAdNetworkKey = "TRIVANDEL_ANALYTICS_REGISTRATION_WITH_AD_NETWORK_ENABLED";
// Stored as 1 when ad personalisation is off and 0 when it is on, the reverse of the allow flags
// in persisted config and Info.plist, which count 0 as off.
constexpr const char* kNPAProperty = "_npa";
constexpr const char* kUserIDProperty = "_id";
constexpr const char* kLastAdvertisingIDResetProperty = "_lair";
constexpr const char* kSessionIDProperty = "_sid";
constexpr int64_t kSessionIDErrorCode = 13;

// Callers' answers never run on the worker queue.
void AnswerOnBackgroundQueue(std::function<void()> block) {
  platform::DispatchQueue::global(platform::QueuePriority::background)->async(std::move(block));
}

// Keeps three outcomes apart: no value means the query gave no answer, false means a zero or
// something that is not a number, true means any other number. Callers that write must treat the
// first differently from "not there".
std::optional<bool> Exists(const std::optional<platform::Value>& answer) {
  if (!answer) return std::nullopt;
  return answer->numberAsInt64().value_or(0) != 0;
}

// The form in which two user IDs are compared.
std::string StringForm(const APMValue& value) { return value.description(); }

// Entries that cannot be turned into an APMValue are left out without a message, so the result may
// hold fewer keys than the input. It serves both the log lines and the parameters handed to an
// interceptor.
APMEvent::Parameters TypedForLogging(const APMParameterObjects& objects) {
  APMEvent::Parameters typed;
  for (const auto& [key, object] : objects) {
    if (std::optional<APMValue> value = APMValue::valueFromObject(object, true)) typed.emplace(key, std::move(*value));
  }
  return typed;
}

// Gives a dictionary with the single ad personalisation entry, so an update made from it names no
// other consent type. The argument is the denial: true yields the denied word, false the granted
// one.
platform::Value::Dictionary ADPersonalization(bool denied) {
  return {{APMConsentSettingsUtil::kAdPersonalization,
           platform::Value(denied ? APMConsentSettingsUtil::kDenied : APMConsentSettingsUtil::kGranted)}};
}

// Tests only that the key is there. The value under it may still have no readable status, which is
// why shouldDisableAdPersonalization checks the result of statusOf as well.
bool HoldsADPersonalization(const std::optional<APMConsentSettingsUtil::Settings>& settings) {
  return settings && settings->count(APMConsentSettingsUtil::kAdPersonalization) != 0;
}

}  // namespace

// ---- Entries ----

void APMMeasurement::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                        const APMParameterObjects& parameters, double timestamp, bool enabled,
                                        bool ignoreEnabled, bool ignoreInterceptor, EventInterceptor interceptor,
                                        const APMParameterObjects& addedScreenParameters) {
  // Held strongly: an event handed over is written even if the caller lets go.
  scheduler_->scheduleOnWorkerQueueBlockID(
      "APMMeasurement:2458", [self = shared_from_this(), origin, isPublicEvent, name, parameters, timestamp, enabled,
                              ignoreEnabled, ignoreInterceptor, interceptor = std::move(interceptor),
                              addedScreenParameters] {
        self->logEventOnWorkerQueueWithOrigin(origin, isPublicEvent, name, parameters, timestamp, enabled,
                                              ignoreEnabled, ignoreInterceptor, interceptor, addedScreenParameters);
      });
}

// No dictionary at all clears the stored defaults, while a dictionary is merged into them; the
// optional therefore has to travel to the worker queue as it is. The weak pointer lets the block
// do nothing if the measurement has gone by then.
void APMMeasurement::setDefaultEventParameters(const std::optional<platform::Value::Dictionary>& parameters) {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:2573", [weak, parameters] {
    if (auto self = weak.lock()) self->handleSetDefaultEventParametersOnWorkerQueue(parameters);
  });
}

void APMMeasurement::removeUserAttribute(const std::optional<APMUserAttribute>& attribute) {
  if (!attribute) {
    monitor().logWithLevel(3, 23074, "Attempted to remove nil user property");
    return;
  }
  // The attribute is copied into the block, because the caller's optional may no longer exist when
  // the worker queue gets to it. The same holds for setUserAttribute.
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:2755", [weak, attribute = *attribute] {
    if (auto self = weak.lock()) self->removeUserAttributeOnWorkerQueue(attribute);
  });
}

void APMMeasurement::setUserAttribute(const std::optional<APMUserAttribute>& attribute) {
  if (!attribute) {
    monitor().logWithLevel(3, 23079, "Attempted to set nil user property");
    return;
  }
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:2800", [weak, attribute = *attribute] {
    if (auto self = weak.lock()) self->setUserAttributeOnWorkerQueue(attribute);
  });
}

// The callback gets no attribute in three cases: none is stored under the name, there is no
// database, or the read failed. Only the last is logged. If the measurement is gone before the
// block runs, the callback is not called.
void APMMeasurement::userAttributeWithName(const std::string& name, UserAttributeCallback callback) {
  if (!callback) {
    monitor().logWithLevel(0, 23088, "userAttributeWithName callback is nil");
    return;
  }
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:2944", [weak, name, callback = std::move(callback)] {
    auto self = weak.lock();
    if (!self) return;
    std::optional<APMUserAttribute> attribute;
    if (self->database_) {
      APMError error;
      attribute = self->database_->userAttributeWithName(name, &error);
      if (!attribute && HasError(error)) {
        monitor().logWithLevel(1, 23089, "Unable to get user attribute by name. Name",
                               APMLogContext(APMUserPropertyNameForLogging(name)));
      }
    }
    // The attribute is moved into a second block, so the callback holds its own copy and touches
    // neither the database nor the measurement from the background queue.
    AnswerOnBackgroundQueue([callback, attribute = std::move(attribute)] { callback(attribute); });
  });
}

void APMMeasurement::userPropertiesIncludingInternal(bool includeInternal, UserPropertiesCallback callback) {
  if (!callback) {
    monitor().logWithLevel(0, 23090, "Unable to retrieve user properties. Callback is nil");
    return;
  }
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID(
      "APMMeasurement:2999", [weak, includeInternal, callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) return;
        platform::Value::Dictionary properties;
        std::optional<std::vector<APMUserAttribute>> attributes;
        APMError error;
        if (self->database_) attributes = self->database_->userAttributesIncludingInternal(includeInternal, &error);
        // Without a database the list stays unset and takes this same path as a failed read. The
        // caller then receives an empty dictionary, the same answer as when no properties are
        // stored.
        if (!attributes) {
          monitor().logWithLevel(1, 23091, "Unable to retrieve user properties. Error", APMLogContext(error));
        } else {
          for (const APMUserAttribute& attribute : *attributes) {
            if (attribute.name().empty()) {
              monitor().logWithLevel(3, 23092, "Cannot add invalid public user property name or value.");
              continue;
            }
            const APMValue& value = attribute.value();
            // The stored type is carried over: text stays text, a double stays a double, an
            // integer stays an integer. A value of another type is left out of the answer.
            if (value.isString()) {
              properties.insert_or_assign(attribute.name(), platform::Value(*value.stringPointer()));
            } else if (value.isDouble()) {
              properties.insert_or_assign(attribute.name(), platform::Value(value.doubleValue()));
            } else if (value.isInt64()) {
              properties.insert_or_assign(attribute.name(), platform::Value(value.int64Value()));
            }
          }
        }
        AnswerOnBackgroundQueue([callback, properties = std::move(properties)] { callback(properties); });
      });
}

// The origin is only checked for being empty; the answer is one constant for every origin. No
// measurement state is read, so the worker queue is not needed. The same constant caps properties
// that are not public in setUserPropertyInDatabaseOnWorkerQueue.
void APMMeasurement::maxUserPropertiesForOrigin(const std::string& origin, MaxUserPropertiesCallback callback) {
  if (origin.empty()) {
    monitor().logWithLevel(0, 23093, "Origin for querying MaxUserProperties cannot be nil");
    return;
  }
  if (!callback) {
    monitor().logWithLevel(0, 23094, "MaxUserProperties callback cannot be nil. Origin", APMLogContext(origin));
    return;
  }
  AnswerOnBackgroundQueue([callback = std::move(callback)] { callback(kMaxUserPropertiesPerOrigin); });
}

void APMMeasurement::sessionIDWithCompletion(SessionIDCompletion completion) {
  if (!completion) return;
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:3163", [weak, completion = std::move(completion)] {
    // Defined before the weak pointer is locked, so that even a measurement that has gone is
    // reported to the caller. Each failure gives session ID 0 and the same error code; only the
    // description tells them apart.
    auto fail = [&](const char* description) {
      completion(0, APMError::apm_errorWithCode(kSessionIDErrorCode, description));
    };
    auto self = weak.lock();
    if (!self) return fail("Analytics deallocated");
    if (!self->isEnabled() || !self->database_) return fail("Analytics disabled");
    // Expiry is tested before the database is read, because the stored "_sid" can outlast its
    // session and would otherwise be returned as if it were current.
    if (!self->sessionReporter_ || self->sessionReporter_->isSessionExpired()) return fail("Session expired");
    APMError error;
    std::optional<APMUserAttribute> sessionID = self->database_->userAttributeWithName(kSessionIDProperty, &error);
    // A failed read and a missing row both end here, as does a value that is neither integer nor
    // double. Either numeric type is accepted and read as a 64-bit integer below.
    if (!sessionID || !(sessionID->value().isInt64() || sessionID->value().isDouble())) {
      return fail("Session ID not found");
    }
    completion(sessionID->value().int64Value(), std::nullopt);
  });
}

void APMMeasurement::setUserData(const platform::Value::Dictionary& userData) {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:3170", [weak, userData] {
    if (auto self = weak.lock()) self->setUserDataOnWorkerQueue(userData);
  });
}

// ---- Events ----

void APMMeasurement::logEventOnWorkerQueueWithOrigin(const std::string& origin, bool isPublicEvent,
                                                     const std::string& name, const APMParameterObjects& parameters,
                                                     double timestamp, bool enabled, bool ignoreEnabled,
                                                     bool ignoreInterceptor, const EventInterceptor& interceptor,
                                                     const APMParameterObjects& addedScreenParameters) {
  // Defaults are added before the event is built, so the event and the interceptor see the same
  // set. Error events keep just what they were given, as do events logged with the interceptor
  // ignored.
  APMParameterObjects withDefaults = (ignoreInterceptor || !APMIsNotErrorEventName(name))
                                         ? parameters
                                         : parametersWithAddedDefaultEventParameters(parameters);
  std::optional<APMEvent> event =
      APMEvent::initLoggedEvent(origin, isPublicEvent, name, timestamp, withDefaults, addedScreenParameters);
  if (!event) {
    monitor().logWithLevel(1, 23219, "Attempted to log nil event. Origin, name, parameters", APMLogContext(origin),
                           APMLogContext(APMEventNameForLogging(name)),
                           APMLogContext(APMParametersForLogging(TypedForLogging(withDefaults))));
    return;
  }

  // These events still reach intake, but with notice false, so neither the interceptor nor the
  // listeners hear of them. An event with both enabled and ignoreEnabled false is treated the same
  // way.
  bool exempt = origin == "pl" || name == "_xa" || name == "_xu";
  bool notice = (enabled || ignoreEnabled) && !exempt;
  // An interceptor takes the place of intake: the event is handed over and the method returns, so
  // it is neither stored nor announced to listeners. The event has been built by now, so one that
  // could not be built never reaches the interceptor.
  if (notice && isPublicEvent && !ignoreInterceptor && interceptor) {
    APMEvent::Parameters handed = TypedForLogging(withDefaults);
    // Screen parameters win over event parameters of the same name. With {a: 1, b: 2} and screen
    // parameters {b: 3}, the interceptor receives {a: 1, b: 3}.
    for (auto& [key, value] : TypedForLogging(addedScreenParameters)) handed.insert_or_assign(key, std::move(value));
    interceptor(origin, name, handed, timestamp);
    return;
  }
  logEventOnWorkerQueue(std::move(*event), notice);
}

void APMMeasurement::logEventOnWorkerQueue(APMEvent event, bool notify) {
  if (!notify) {
    handleEventOnWorkerQueue(std::move(event));
    return;
  }
  // Listeners hear the event as it was handed in, not as intake changed it.
  APMEvent notice = event;
  // Intake comes first, so listeners are told only after it has returned. The event is moved away
  // here, which is why the copy for them must be taken beforehand.
  handleEventOnWorkerQueue(std::move(event));
  notifyEventListeners(notice);
}

APMParameterObjects APMMeasurement::parametersWithAddedDefaultEventParameters(
    const APMParameterObjects& parameters) const {
  std::optional<platform::Value::Dictionary> defaults = persistedConfig_->defaultEventParameters();
  if (!defaults) return parameters;
  APMParameterObjects merged = parameters;
  // With defaults {a: 1, b: 2} and given parameters {b: 5}, the result is {a: 1, b: 5}.
  for (const auto& [key, value] : *defaults) merged.emplace(key, value);  // a given key stays
  return merged;
}

void APMMeasurement::handleSetDefaultEventParametersOnWorkerQueue(
    const std::optional<platform::Value::Dictionary>& parameters) {
  // Works out the full new set in memory and stores it once at the end. With {a: 1, b: 2} stored,
  // passing {a: null, c: 3} leaves {b: 2, c: 3}. An invalid entry is skipped by itself and does
  // not stop the others.
  APMScheduler::checkOnBackgroundThreadWithMethodName("handleSetDefaultEventParametersOnWorkerQueue:");
  APMMonitor& log = monitor();
  if (!isEnabled()) {
    log.logWithLevel(7, 23211, "Analytics is disabled. Default event parameters not updated");
    return;
  }
  platform::Value::Dictionary defaults;
  // Without a dictionary the set starts out empty, the loop has nothing to do, and the empty set
  // is stored: that is how the defaults are cleared. An empty dictionary, in contrast, keeps what
  // was stored.
  if (parameters) defaults = persistedConfig_->defaultEventParameters().value_or(platform::Value::Dictionary{});
  for (const auto& [key, object] : parameters.value_or(platform::Value::Dictionary{})) {
    if (!object.isNumber() && !object.isString() && !object.isNull()) {
      log.logWithLevel(4, 23213, "Invalid key in default event parameters. Parameter ignored.", APMLogContext(key));
      if (object.isArray()) APMLogErrorEvent(27);
      continue;
    }
    int64_t failure = 0;
    if (!APMDataTypeValidator::isValidPublicEventParameterName(key, &failure)) {
      log.logWithLevel(4, 23214, "Invalid default event parameter name. Name", APMLogContext(key));
      continue;
    }
    // Null removes the key. This comes after the name check, so a null under an invalid name is
    // reported and skipped like any other value.
    if (object.isNull()) {
      defaults.erase(key);
      continue;
    }
    // The converted value serves only the check; the object itself is stored. If the check fails,
    // a default stored earlier under the same key stays in place.
    std::optional<APMValue> value = APMValue::valueFromObject(object);
    if (value && APMDataTypeValidator::isValidPublicEventParameterValue(&*value, &failure)) {
      defaults.insert_or_assign(key, object);
    }
  }
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance() ? remoteConfigInstance() : remoteConfig();
  int32_t limit = remote->maxPublicEventParams();
  // The limit applies to the merged set, not just to this call: with a limit of 3 and two defaults
  // stored, adding two new names makes 4 and triggers the trimming. The size is cast so that the
  // comparison is between signed numbers.
  if (static_cast<int64_t>(defaults.size()) > limit) {
    // The shared trimming decides which names go; only the names matter to it.
    APMEvent::Parameters names;
    for (const auto& entry : defaults) names.emplace(entry.first, APMValue(int64_t{0}));
    APMTrimDefaultEventParameters(names, limit);
    // The trimming worked on a stand-alone set of names with dummy zeros, so its choice has to be
    // carried back: each default whose name did not survive is erased here.
    std::erase_if(defaults, [&](const auto& entry) { return names.count(entry.first) == 0; });
    APMLogErrorEvent(26);
    log.logWithLevel(4, 23215, "Too many default event parameters set. Discarding beyond event parameter limit");
  }
  log.logWithLevel(7, 23216, "Updating default event parameters. Parameters",
                   APMLogContext(platform::Value(defaults).description()));
  persistedConfig_->setDefaultEventParameters(defaults);
}

// ---- User properties ----

void APMMeasurement::removeUserAttributeOnWorkerQueue(const APMUserAttribute& attribute) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("removeUserAttributeOnWorkerQueue:");
  APMMonitor& log = monitor();
  if (!isEnabled() || !database_) {
    log.logWithLevel(7, 23076, "Analytics is disabled. User property not removed");
    return;
  }
  const std::string& name = attribute.name();
  // Removing the user ID ends the link between sessions and that user. The token is reset before
  // the delete and does not depend on its result, so it changes even if no "_id" was stored.
  if (name == kUserIDProperty && identity_) identity_->resetSessionStitchingToken();
  APMError error;
  // A false result without an error is passed over in silence; only a real failure is logged.
  if (database_->deleteUserAttributeWithName(name, &error)) {
    log.logWithLevel(7, 23078, "User property removed. Name", APMLogContext(APMUserPropertyNameForLogging(name)));
  } else if (HasError(error)) {
    log.logWithLevel(1, 23077, "Unable to remove user property. Name, error",
                     APMLogContext(APMUserPropertyNameForLogging(name)), APMLogContext(error));
  }
}

void APMMeasurement::setUserAttributeOnWorkerQueue(const APMUserAttribute& attribute) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("setUserAttributeOnWorkerQueue:");
  // The enabled check sits here and not in setUserPropertyInDatabaseOnWorkerQueue, which tests
  // only for the database. A direct caller of that method has to decide for itself whether
  // analytics may write.
  if (!isEnabled() || !database_) {
    monitor().logWithLevel(7, 23081, "Analytics is disabled. User property not set");
    return;
  }
  setUserPropertyInDatabaseOnWorkerQueue(attribute);
}

// Returns true only when the row was written. The order is: does the name exist, has the user
// changed, pass "_npa" on to consent, check the limit for a new name, write. The middle steps have
// effects outside this row that are not undone if a later step refuses.
bool APMMeasurement::setUserPropertyInDatabaseOnWorkerQueue(const APMUserAttribute& attribute) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("setUserPropertyInDatabaseOnWorkerQueue:");
  if (!database_) return false;
  APMMonitor& log = monitor();
  const std::string& name = attribute.name();
  APMLogContext nameContext(APMUserPropertyNameForLogging(name));

  APMError error;
  std::optional<bool> exists = Exists(database_->containsUserAttributeWithName(name, &error));
  // An unanswered query stops everything here. Taking it for "not there" would run the limit check
  // on a name that may be stored, and taking it for "there" would skip the limit.
  if (!exists) {
    log.logWithLevel(1, 23082, "Unable to query existence of user property. Name, error", nameContext,
                     APMLogContext(error));
    return false;
  }
  // Only a replaced user ID matters; a first one has no earlier user to separate from. The
  // comparison uses descriptions, so two values of different types that print alike count as the
  // same user, and setting the same ID again resets nothing.
  if (*exists && name == kUserIDProperty) {
    APMError readError;
    std::optional<APMUserAttribute> stored = database_->userAttributeWithName(name, &readError);
    if (stored && StringForm(stored->value()) != StringForm(attribute.value())) {
      // Another user: the session no longer stitches, and the reset marker is theirs.
      if (identity_) identity_->resetSessionStitchingToken();
      APMError deleteError;
      database_->deleteUserAttributeWithName(kLastAdvertisingIDResetProperty, &deleteError);
    }
  }
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance() ? remoteConfigInstance() : remoteConfig();
  // Keeps the consent settings in step with the property: a nonzero value becomes denied, zero
  // becomes granted. This happens before the limit check and the write, so the consent is updated
  // even if the property is then refused.
  if (remote->DMAConsentEnabled() && name == kNPAProperty) {
    updateAdPersonalizationConsentFromNPAValue(attribute.value().int64Value() != 0);
  }
  // Only a new name can raise the count, so an existing property can still be changed when the
  // limit is reached. Public properties share one remotely configured limit; the others are
  // counted per origin against a fixed one.
  if (!*exists) {
    APMError countError;
    std::optional<platform::Value> count;
    int64_t limit = 0;
    if (attribute.isPublic()) {
      count = database_->publicUserAttributeCount(&countError);
      limit = remote->maxPublicUserProperties();
    } else {
      count = database_->userAttributeCountForOrigin(attribute.origin(), &countError);
      limit = kMaxUserPropertiesPerOrigin;
    }
    std::optional<int64_t> current = count ? count->numberAsInt64() : std::nullopt;
    // Without a usable count the property is refused, since the limit could not be enforced. A
    // message is written only if the database reported an error.
    if (!current) {
      if (HasError(countError)) {
        log.logWithLevel(1, 23083, "Unable to query user property count. Origin, error",
                         APMLogContext(attribute.origin()), APMLogContext(countError));
      }
      return false;
    }
    // The count does not include the new property yet, so reaching the limit is already too many:
    // with a limit of 3, a count of 2 lets it in and a count of 3 refuses it.
    if (*current >= limit) {
      log.logWithLevel(3, 23084,
                       "Unable to set user property. Reached limit on set user properties for origin. Origin, name, "
                       "value",
                       APMLogContext(attribute.origin()), nameContext, APMLogContext(attribute.value().description()));
      APMLogErrorEvent(9);
      return false;
    }
  }
  APMError writeError;
  if (database_->updateUserAttribute(&attribute, &writeError)) {
    log.logWithLevel(7, 23087, "User property set. Name, value", nameContext,
                     APMLogContext(attribute.value().description()));
    return true;
  }
  log.logWithLevel(1, 23085, "Unable to set user property. Name, value, error",
                   std::vector<APMLogContext>{nameContext, APMLogContext(attribute.value().description()),
                                              APMLogContext(writeError)});
  return false;
}

bool APMMeasurement::hasUserPropertyUserIDOnWorkerQueue() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("hasUserPropertyUserIDOnWorkerQueue");
  if (!database_) return false;
  APMError error;
  // A query that gives no answer counts as no user ID.
  return Exists(database_->containsUserAttributeWithName(kUserIDProperty, &error)).value_or(false);
}

void APMMeasurement::setLastAdvertisingIDResetUserPropertyOnWorkerQueue() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("setLastAdvertisingIDResetUserPropertyOnWorkerQueue");
  if (!database_) return;
  APMError error;
  // The marker belongs to a user, so without a stored "_id" nothing is written. This early return
  // and the next leave the identity's pending flag as it is; it is cleared only once the method
  // has run to its end.
  if (!Exists(database_->containsUserAttributeWithName(kUserIDProperty, &error)).value_or(false)) return;
  std::optional<bool> marked = Exists(database_->containsUserAttributeWithName(kLastAdvertisingIDResetProperty, &error));
  // An unanswered query is treated like an existing marker, so a marker that might be there is not
  // overwritten with a new timestamp.
  if (!marked || *marked) return;
  if (auto attribute = APMUserAttribute::initWithOrigin("auto", kLastAdvertisingIDResetProperty, APMValue(int64_t{1}),
                                                        Now())) {
    setUserAttributeOnWorkerQueue(*attribute);
  }
  if (identity_) identity_->setShouldSetLastAdvertisingIDResetUserProperty(false);
}

// ---- Ad personalisation ----

std::optional<bool> APMMeasurement::shouldDisableAdPersonalization() {
  // The sources are asked in order and the first usable one decides: the persisted setting, the
  // current consent if DMA consent is on, the Info.plist flag, then the default consent, again
  // only with DMA. The result says disable, so a persisted 1 gives false and a 0 gives true. A
  // persisted value that is not a number falls through to the next source.
  if (std::optional<platform::Value> allow = persistedConfig_->allowPersonalizedAds()) {
    if (std::optional<int64_t> allowed = allow->numberAsInt64()) return *allowed == 0;
  }
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance() ? remoteConfigInstance() : remoteConfig();
  bool dma = remote->DMAConsentEnabled();
  if (dma) {
    std::optional<APMConsentSettingsUtil::Settings> current = APMConsentSettingsUtil::consentSettings();
    if (HoldsADPersonalization(current)) {
      std::optional<std::string> status =
          APMConsentSettingsUtil::statusOf(current->at(APMConsentSettingsUtil::kAdPersonalization));
      // A consent entry without a readable status decides nothing, and the search goes on with
      // Info.plist.
      if (status) return *status == APMConsentSettingsUtil::kDenied;
    }
  }
  if (std::optional<platform::Value> plist = APMMainBundle::infoValue(kAllowAdPersonalizationSignalsKey)) {
    // A plist entry of the wrong type ends the search with "not disabled" and does not set the
    // flag below, so the consent update does not count it as a source.
    if (!plist->isNumber()) return false;
    // Remembered for updateAdPersonalizationConsentFromNPAValue, which picks the diagnostic source
    // from it. This function therefore has to run before that one.
    foundAdPersonalizationPlistFlag_ = true;
    return plist->numberAsInt64().value_or(0) == 0;
  }
  if (dma) {
    std::optional<APMConsentSettingsUtil::Settings> defaults = APMConsentSettingsUtil::defaultSettings();
    if (HoldsADPersonalization(defaults)) {
      std::optional<std::string> status =
          APMConsentSettingsUtil::statusOf(defaults->at(APMConsentSettingsUtil::kAdPersonalization));
      // Just the two known words decide; any other status, or none, leaves the question open and
      // the function returns no value.
      if (status == std::optional<std::string>(APMConsentSettingsUtil::kDenied)) return true;
      if (status == std::optional<std::string>(APMConsentSettingsUtil::kGranted)) return false;
    }
  }
  // No source had an opinion, which is different from "allowed": the caller removes a stored
  // "_npa" instead of writing 0.
  return std::nullopt;
}

void APMMeasurement::updateAdPersonalizationConsentFromNPAValue(bool npa) {
  // The consent is updated in every case, but the diagnostic source only if one can be named. The
  // tests below follow the order of precedence in shouldDisableAdPersonalization, so with both a
  // persisted setting and a plist flag the persisted setting is named.
  APMConsentSettingsUtil::updateSettings(ADPersonalization(npa));
  int64_t source = 0;
  if (persistedConfig_->allowPersonalizedAds()) {
    source = 5;
  } else if (foundAdPersonalizationPlistFlag_) {
    source = 3;
  } else if (HoldsADPersonalization(APMConsentSettingsUtil::defaultSettings())) {
    source = 1;
  } else {
    return;
  }
  APMConsentSettingsUtil::setDiagnosticSource(source, APMConsentSettingsUtil::kAdPersonalization);
}

bool APMMeasurement::shouldAllowAdNetworkRegistration() {
  std::optional<platform::Value> value = APMMainBundle::infoValue(kRegistrationWithAdNetworkKey);
  // Registration is on unless Info.plist holds a numeric zero; a missing entry or one of another
  // type leaves it on.
  if (value && value->isNumber()) return value->numberAsInt64().value_or(0) != 0;
  return true;
}

void APMMeasurement::setPersonalizedAdsUserPropertyOnWorkerQueue() {
  // A step of every start; the start's trace shows it.
  recordCall("setPersonalizedAdsUserPropertyOnWorkerQueue");
  APMScheduler::checkOnBackgroundThreadWithMethodName("setPersonalizedAdsUserPropertyOnWorkerQueue");
  if (!database_) return;
  APMMonitor& log = monitor();
  APMError error;
  std::optional<APMUserAttribute> stored = database_->userAttributeWithName(kNPAProperty, &error);
  // A failed read must not pass for "nothing stored", or the property could be rewritten, or its
  // removal skipped, on a false basis.
  if (!stored && HasError(error)) {
    log.logWithLevel(1, 23172, "Unable to read personalized ads user property. Error", APMLogContext(error));
    return;
  }
  // Has to come before the consent update below, because it sets the plist flag from which that
  // update names its source.
  std::optional<bool> npa = shouldDisableAdPersonalization();
  // With no source left, a stored value is out of date and is removed, and the diagnostic source
  // is put back to 0. If nothing was stored, there is nothing to undo.
  if (!npa) {
    if (!stored) return;
    APMError deleteError;
    if (!database_->deleteUserAttributeWithName(kNPAProperty, &deleteError) && HasError(deleteError)) {
      log.logWithLevel(1, 23173, "Unable to remove personalized ads user property in the database. Error",
                       APMLogContext(deleteError));
      return;
    }
    log.logWithLevel(4, 23180, "No value set for personalized ads. Removing user property.");
    APMConsentSettingsUtil::setDiagnosticSource(0, APMConsentSettingsUtil::kAdPersonalization);
    return;
  }
  // Compared as numbers: a stored 0 with npa true is 0 against 1, so it changed; a stored 1 is
  // left alone and keeps its timestamp.
  bool changed = !stored || stored->value().int64Value() != (*npa ? 1 : 0);
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance() ? remoteConfigInstance() : remoteConfig();
  // Done even when the property is unchanged, since the current consent can lack an entry while
  // "_npa" is already stored. An entry that is present is not overwritten at this point.
  if (remote->DMAConsentEnabled() && !HoldsADPersonalization(APMConsentSettingsUtil::consentSettings())) {
    updateAdPersonalizationConsentFromNPAValue(*npa);
  }
  if (!changed) return;
  if (auto attribute = APMUserAttribute::initWithOrigin("auto", kNPAProperty, APMValue(int64_t{*npa ? 1 : 0}), Now())) {
    // This goes through the enabled check and, with DMA consent on, updates the consent from the
    // new value once more on its way to the database.
    setUserAttributeOnWorkerQueue(*attribute);
  }
}

// ---- User data ----

void APMMeasurement::setUserDataOnWorkerQueue(const platform::Value::Dictionary& userData) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("setUserDataOnWorkerQueue:");
  // Gives a pointer into the caller's dictionary, or null if the key is missing. It stays valid
  // only as long as userData does, which covers this call.
  auto text = [&](const char* key) -> const std::string* {
    auto it = userData.find(key);
    return it == userData.end() ? nullptr : it->second.getString();
  };
  if (const std::string* email = text("email_address"); email && shouldRetrievePSMResponseWithEmailAddress(*email)) {
    if (auto client = PSMClientWithEmailAddress(*email)) setPrivateSetMembershipClient(std::move(client));
  }
  // The email address has priority: the phone number is looked at only if no client exists, be it
  // from the email address or from an earlier call.
  if (!privateSetMembershipClient()) {
    if (const std::string* phone = text("phone_number"); phone && shouldRetrievePSMResponseWithPhoneNumber(*phone)) {
      if (auto client = PSMClientWithPhoneNumber(*phone)) setPrivateSetMembershipClient(std::move(client));
    }
  }
  // Also a client of an earlier call that has not been answered yet; never
  // while its query is still out (refused above with 23235).
  if (!privateSetMembershipClient() || isPSMRequestInProgress_) return;
  ++PSMStartCount_;
  // A new start gets its full number of retries, so the count goes back to zero before the query
  // is sent.
  PSMRetryCount_ = 0;
  retrievePSMResponse();
  monitor().logWithLevel(7, 23225, "Initiated on-device conversion measurement");
}

// ---- Conditional user properties and listeners ----

std::optional<std::vector<APMEvent>> APMMeasurement::conditionalUserPropertyEventsForEvent(const APMEvent& event) {
  // The controller's answer is passed on unchanged, so the caller can still tell a missing list
  // from an empty one.
  return APMConditionalUserPropertyController::sharedInstance()->processEventOnWorkerQueue(*this, event);
}

void APMMeasurement::notifyEventListeners(const APMEvent& event) { APMAnalytics::notifyEventListeners(event); }
