// The facade's user-property operations: public and internal properties,
// the user ID, the personalised-ads switch and the property queries.
#include <cctype>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalyticsState.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Runtime/CharacterSet.h"

namespace {

using platform::Value;

// Nothing comes in two forms, an empty optional and a null value; callers may use the value
// without a further test once this is false.
bool IsNil(const std::optional<Value>& value) { return !value || value->isNull(); }

// The text's truth as a property list reads it: "YES", "true" or a number
// other than zero, after white space and a sign.
bool TextBoolValue(const std::string& text) {
  // The steps run in a fixed order: white space, one sign, then zeros. For "  -007" they leave
  // "7", which is true.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Empty text, a lone sign and text of nothing but zeros end here.
  if (i >= text.size()) return false;
  char c = text[i];
  // The first character left decides alone: "yes" and "12" are true, "no" is false, and "0.5" is
  // false because the scan stops at the point.
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool BoolValue(const Value& value) {
  if (const std::string* text = value.getString()) return TextBoolValue(*text);
  // A value that is neither text nor readable as a number counts as false.
  return value.numberAsInt64().value_or(0) != 0;
}

// Checks a public property name; a failing name is reported as an error event.
bool PassesPublicNameCheck(const std::string& name) {
  int64_t failureCode = 0;
  if (APMDataTypeValidator::isValidPublicUserAttributeName(name, &failureCode)) return true;
  // Failure code 4 is reported as error 15, every other code as error 6. The name is sent both as
  // the event's name and as its value.
  APMLogErrorEventWithNameAndValue(failureCode == 4 ? 15 : 6, name, 24, APMValue(name));
  return false;
}

void SetPersonalizedAdsOnSerialQueue(const std::optional<Value>& value) {
  // The switch is read once, so the whole block acts on one answer. When it is off, the setting is
  // still stored below, but the engine's "_npa" attribute is left alone.
  bool enabled = APMAnalytics::isAnalyticsEnabled();
  if (!enabled) {
    APMMeasurementMonitor().logWithLevel(7, 25033, "Personalized Ads property changed while Analytics is disabled");
  }
  // None is stored as a null value, which keeps "not set" apart from a stored false.
  APMPersistedConfig::sharedInstance()->setAllowPersonalizedAds(IsNil(value) ? Value() : Value(BoolValue(*value)));
  if (IsNil(value) && APMMeasurement::remoteConfig()->DMAConsentEnabled() &&
      APMConsentSettingsUtil::adPersonalization()) {
    APMConsentSettingsUtil::unsetAdPersonalization();
  }
  if (!enabled) return;
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  if (!engine) return;
  // The engine is asked only after the setting and the consent have been written, so its answer
  // can take both into account.
  std::optional<bool> npa = engine->shouldDisableAdPersonalization();
  // The answer has three cases: true sets "_npa" to 1, false sets it to 0, and none removes it.
  // For the removal the attribute is still built, with the value 0.
  std::optional<APMUserAttribute> attribute = APMUserAttribute::initWithOrigin(
      "auto", "_npa", APMValue(static_cast<int64_t>(npa.value_or(false) ? 1 : 0)), platform::Clock::nowSeconds());
  if (npa) {
    engine->setUserAttribute(attribute);
  } else {
    engine->removeUserAttribute(attribute);
  }
}

}  // namespace

void APMAnalytics::setUserPropertyString(const std::optional<Value>& value, const std::string& name) {
  // This test has to come before the one for none: for this name, none must reach the stored
  // setting and the consent instead of removing an attribute of that name.
  if (name == kAllowPersonalizedAdsProperty) {
    queueOperationWithBlock([value] { SetPersonalizedAdsOnSerialQueue(value); });
    return;
  }
  // Removal branches off before the name check, so a bad name is silently ignored in
  // removeUserAttributeForName, while setting a value under it reports an error event.
  if (IsNil(value)) {
    removeUserAttributeForName(name);
    return;
  }
  if (!PassesPublicNameCheck(name)) return;
  // Numbers are not turned into text here; they are logged and dropped. Numeric properties go
  // through setUserAttributeNumber.
  const std::string* text = value->getString();
  if (text == nullptr) {
    APMMeasurementMonitor().logWithLevel(0, 25003, "User property must be NSString. Value",
                                         APMLogContext(value->description()));
    return;
  }
  // This typed copy serves only the public check and its error report. The original value is
  // handed on, and setInternalUserProperty converts it again and applies the internal rules.
  APMValue typed(*text);
  int64_t failureCode = 0;
  if (!APMDataTypeValidator::isValidPublicUserAttributeValue(&typed, &failureCode)) {
    // Only failure code 2 produces an error event; a value failing with another code is dropped
    // without one.
    if (failureCode == 2) APMLogErrorEventWithNameAndValue(7, name, 24, typed);
    return;
  }
  sharedInstance()->setInternalUserProperty(value, name, "app");
}

void APMAnalytics::setUserID(const std::optional<Value>& userID) {
  // Removal covers both names, whereas setting an ID below writes "_id" alone.
  if (IsNil(userID)) {
    removeInternalUserAttributeForName("_id");
    removeInternalUserAttributeForName("_lair");
    return;
  }
  if (!userID->isString()) {
    APMMeasurementMonitor().logWithLevel(0, 25004, "User ID must be NSString. User ID",
                                         APMLogContext(userID->description()));
    return;
  }
  sharedInstance()->setInternalUserProperty(userID, "_id", "app");
}

void APMAnalytics::removeUserAttributeForName(const std::string& name) {
  int64_t failureCode = 0;
  if (!APMDataTypeValidator::isValidPublicUserAttributeName(name, &failureCode)) return;
  removeInternalUserAttributeForName(name);
}

void APMAnalytics::setUserAttributeNumber(const Value& number, const std::string& name) {
  // The name is checked before the type, so a bad name is reported even when the value is not a
  // number.
  if (!PassesPublicNameCheck(name)) return;
  if (!number.isNumber()) return;
  // A double stays a double, so 3.0 does not become 3. Other numbers become 64-bit integers, with
  // 0 when no integer can be read.
  Value plain = number.isDouble() ? Value(*number.getDouble()) : Value(number.numberAsInt64().value_or(0));
  sharedInstance()->setInternalUserProperty(plain, name, "auto");
}

void APMAnalytics::removeInternalUserAttributeForName(const std::string& name) {
  // The attribute is built before queueing, so it carries the time of the call and not that of the
  // block. The empty origin and the 0.0 only fill the remaining fields.
  std::optional<APMUserAttribute> attribute =
      APMUserAttribute::initWithOrigin("", name, APMValue(0.0), platform::Clock::nowSeconds());
  queueOperationWithBlock([attribute] {
    // The enabled switch is not asked, so a property can be removed while analytics is disabled.
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) {
      engine->removeUserAttribute(attribute);
    }
  });
}

void APMAnalytics::setInternalUserProperty(const std::optional<Value>& value, const std::string& name,
                                           const std::string& origin) {
  int64_t failureCode = 0;
  if (!APMDataTypeValidator::isValidInternalUserAttributeName(name, &failureCode)) {
    APMLogErrorEventWithNameAndValue(6, name, 24, APMValue(name));
    return;
  }
  // The length counts code points, not bytes: an origin of 32 two-byte characters passes although
  // it takes 64 bytes.
  size_t originLength = platform::CharacterSet::codePointCount(origin);
  if (originLength < 1 || originLength > 32) {
    APMMeasurementMonitor().logWithLevel(2, 25005, "Unable to set user property. Origin is invalid. Origin, name",
                                         APMLogContext(origin), APMLogContext(name));
    return;
  }
  // This follows the name and origin checks, so removal through this method also needs a valid
  // origin, although the origin is not passed on.
  if (IsNil(value)) {
    removeInternalUserAttributeForName(name);
    return;
  }
  std::optional<APMValue> typed = APMValue::valueFromObject(*value);
  // An object that has no typed form is dropped without a log.
  if (!typed) return;
  if (!APMDataTypeValidator::isValidInternalUserAttributeValue(&*typed, name, &failureCode)) {
    // The description is sent because the typed value may be a number here, not only text.
    if (failureCode == 2) APMLogErrorEventWithNameAndValue(7, name, 24, APMValue(typed->description()));
    return;
  }
  // The time is fixed on the caller's thread. A property set at second 100 and held until a start
  // at second 130 still carries 100.
  std::optional<APMUserAttribute> attribute =
      APMUserAttribute::initWithOrigin(origin, name, *typed, platform::Clock::nowSeconds());
  if (!attribute) return;
  queueOperationWithBlock([attribute] {
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) {
      engine->setUserAttribute(attribute);
    }
  });
}

void APMAnalytics::userPropertiesIncludingInternal(bool includeInternal, const platform::DispatchQueuePtr& queue,
                                                   UserPropertiesCallback callback) {
  // The arguments are checked inside the block, so a bad call made before the start is logged only
  // after it.
  queueOperationWithBlock([includeInternal, queue, callback = std::move(callback)] {
    APMMonitor& monitor = APMMeasurementMonitor();
    if (!callback) {
      monitor.logWithLevel(2, 25006, "Analytics userProperties callback cannot be nil");
      return;
    }
    if (!queue) {
      monitor.logWithLevel(2, 25007, "Cannot query for Analytics user properties. Queue cannot be nil");
      // There is no queue of the caller's to answer on, so the main queue stands in and the
      // callback still gets an answer.
      platform::DispatchQueue::main()->async([callback] { callback({}); });
      return;
    }
    if (!isAnalyticsEnabled()) {
      monitor.logWithLevel(5, 25008, "Cannot query for public user properties when Analytics is disabled");
      // Disabled analytics also answers with an empty dictionary, so the callback cannot tell it
      // from a user without properties.
      queue->async([callback] { callback({}); });
      return;
    }
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    if (!engine) return;
    engine->userPropertiesIncludingInternal(includeInternal, [queue, callback](const Value::Dictionary& properties) {
      // The properties arrive by reference and are copied into the block, which may run after the
      // engine's call has returned.
      queue->async([callback, properties] { callback(properties); });
    });
  });
}

void APMAnalytics::maxUserPropertiesForOrigin(const std::string& origin, const platform::DispatchQueuePtr& queue,
                                              MaxUserPropertiesCallback callback) {
  APMMonitor& monitor = APMMeasurementMonitor();
  // Unlike the query above, this one checks its arguments on the caller's thread, and a failed
  // check is logged without calling the callback.
  if (origin.empty()) {
    monitor.logWithLevel(2, 25009, "Cannot query Analytics for max user properties. Origin must be a non-empty string");
    return;
  }
  if (!queue) {
    monitor.logWithLevel(2, 25010, "Cannot query Analytics for max user properties. Queue cannot be nil. Origin",
                         APMLogContext(origin));
    return;
  }
  if (!callback) {
    monitor.logWithLevel(2, 25011,
                         "Cannot query Analytics for max user properties. MaxUserProperties callback cannot be nil. "
                         "Origin",
                         APMLogContext(origin));
    return;
  }
  // The enabled switch is not consulted, so the maximum can be asked for while analytics is
  // disabled.
  queueOperationWithBlock([origin, queue, callback = std::move(callback)] {
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    if (!engine) return;
    engine->maxUserPropertiesForOrigin(origin, [queue, callback](int32_t maximum) {
      queue->async([callback, maximum] { callback(maximum); });
    });
  });
}
