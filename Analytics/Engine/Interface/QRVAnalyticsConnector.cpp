/*
 * Carries calls from other libraries to the installed QRVAnalyticsCalls and carries logged events
 * back to listeners registered by origin. Events and user properties are first checked against
 * QRVConnectorUtils, and dictionaries are turned into records by SetField and eventFromDictionary.
 * On the way back, one engine listener serves all origins: it is added when a listener registers
 * and removed when the last origin leaves. eventLogged filters each event, simplifies its
 * parameters on connectorQueue() and calls the listeners on the main queue. mu_ guards the
 * listener map and the engine listener's token.
 */
#include "Analytics/Engine/Interface/QRVAnalyticsConnector.h"

#include <condition_variable>

#include "Analytics/Engine/Events/APMConditionalUserProperty.h"
#include "Analytics/Engine/Interface/QRVAnalyticsCalls.h"
#include "Analytics/Engine/Interface/QRVConnectorUtils.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ClockWait.h"
#include "Platform/QuorvaneCore/QRVApp.h"

namespace {

// Accepts either numeric kind, so 5 and 5.0 both give 5.0; other kinds give none. Integers beyond
// 2^53 may be rounded.
std::optional<double> NumberOf(const platform::Value& value) {
  if (auto d = value.getDouble()) return d;
  if (auto i = value.getInt()) return static_cast<double>(*i);
  return std::nullopt;
}

APMParameterObjects ObjectsFrom(const platform::Value::Dictionary& dictionary) {
  APMParameterObjects out;
  for (const auto& [key, value] : dictionary) out.emplace(key, value);
  return out;
}

// One record field from one dictionary entry; unknown keys and values of the
// wrong kind are left out (the record has nowhere to keep them).
void SetField(APMConditionalUserProperty& property, const std::string& key, const platform::Value& value) {
  // Both readings are taken up front; a branch that finds its kind missing leaves the field as it
  // was.
  const std::string* text = value.getString();
  const std::optional<double> number = NumberOf(value);
  if (key == "expiredEvent" || key == "timedOutEvent" || key == "triggeredEvent") {
    const platform::Value::Dictionary* d = value.getDictionary();
    if (!d) return;
    // The key equals at most one of the three names, so the event is moved from only once. A
    // dictionary that yields no event sets the field to none, unlike a value that is not a
    // dictionary, which leaves it alone.
    std::optional<APMEvent> event = QRVAnalyticsConnector::eventFromDictionary(*d);
    if (key == "expiredEvent") property.setExpiredEvent(std::move(event));
    if (key == "timedOutEvent") property.setTimedOutEvent(std::move(event));
    if (key == "triggeredEvent") property.setTriggeredEvent(std::move(event));
  } else if (key == "value") {
    // Text is wrapped directly; the other kinds are left to APMValue::valueFromObject.
    property.setValue(text ? std::optional<APMValue>(APMValue(*text)) : APMValue::valueFromObject(value));
  } else if (key == "creationTimestamp") {
    if (number) property.setCreationTimestamp(*number);
  } else if (key == "name") {
    if (text) property.setName(*text);
  } else if (key == "origin") {
    if (text) property.setOrigin(*text);
  } else if (key == "triggerEventName") {
    if (text) property.setTriggerEventName(*text);
  } else if (key == "triggerTimeout") {
    if (number) property.setTriggerTimeout(*number);
  } else if (key == "timeToLive") {
    if (number) property.setTimeToLive(*number);
  } else if (key == "triggeredTimestamp") {
    if (number) property.setTriggeredTimestamp(*number);
  } else if (key == "active") {
    if (auto b = value.getBool()) property.setActive(*b);
  }
}

}  // namespace

// One queue shared by all connectors and never freed. User-property answers are requested on it
// and parameters are simplified on it; maxUserProperties also compares against it to avoid waiting
// on itself.
const platform::DispatchQueuePtr& QRVAnalyticsConnector::connectorQueue() {
  static auto* queue =
      new platform::DispatchQueuePtr(platform::DispatchQueue::create("com.trivandel.analytics_connector.queue"));
  return *queue;
}

void QRVAnalyticsConnector::registerWithCore() {
  platform::QRVApp::registerInternalLibrary(kLibraryName, kLibraryVersion, [] { (void)makeComponent(); });
}

// Shared ownership is required, not just convenient: weak_from_this() in the listener code gives
// an empty pointer for an object no shared_ptr owns, and its events would then be dropped.
std::shared_ptr<QRVAnalyticsConnector> QRVAnalyticsConnector::makeComponent() {
  return std::make_shared<QRVAnalyticsConnector>();
}

void QRVAnalyticsConnector::logEventWithOrigin(const std::string& origin, const std::string& name,
                                               const APMParameterObjects& parameters) {
  if (!QRVConnectorUtils::isOriginAllowed(origin) || !QRVConnectorUtils::shouldLogEventWithName(name, parameters)) {
    return;
  }
  // The caller's parameters are const, so additions go into a copy.
  APMParameterObjects copy = parameters;
  if (name == "_cmp") {
    for (const char* integration : {"mxo", "dxo", "ixom", "rxo"}) {
      // At most one integration matches. Origin "mxo" with "_cmp" gets "_cis" = "mxo_integration",
      // replacing any "_cis" the caller passed.
      if (origin == integration) copy["_cis"] = platform::Value(origin + "_integration");
    }
  } else if (name == "_ae" && origin == "cxo") {
    copy["_r"] = platform::Value(1);
  }
  if (auto analytics = QRVAnalyticsCalls::installed()) analytics->logInternalEventWithOrigin(origin, name, copy);
}

// A value of none passes the same checks and goes on as a removal.
void QRVAnalyticsConnector::setUserPropertyWithOrigin(const std::string& origin, const std::string& name,
                                                      const std::optional<platform::Value>& value) {
  if (!QRVConnectorUtils::isOriginAllowed(origin) || !QRVConnectorUtils::isUserPropertyAllowed(name, origin)) return;
  if (auto analytics = QRVAnalyticsCalls::installed()) analytics->setInternalUserProperty(value, name, origin);
}

void QRVAnalyticsConnector::getUserPropertiesWithCallback(
    std::function<void(const platform::Value::Dictionary&)> callback) {
  auto analytics = QRVAnalyticsCalls::installed();
  // The callback is not called at all in this case, so a caller must not depend on it to continue.
  if (!analytics) return;
  // Internal properties are requested too, and the filter in the callback then decides by name
  // what the caller sees. The caller's callback runs where the answer is delivered, not on the
  // calling thread.
  analytics->userPropertiesIncludingInternal(
      true, connectorQueue(), [callback = std::move(callback)](const platform::Value::Dictionary& properties) {
        platform::Value::Dictionary allowed;
        for (const auto& [name, value] : properties) {
          if (QRVConnectorUtils::isUserPropertyAllowedForQuery(name)) allowed.emplace(name, value);
        }
        if (callback) callback(allowed);
      });
}

// Turns an asynchronous answer into a blocking call. The result is 0 when nothing is installed,
// when called on the connector queue, or when no answer comes in time, so 0 does not prove that
// the maximum is zero.
int32_t QRVAnalyticsConnector::maxUserProperties(const std::string& origin) {
  auto analytics = QRVAnalyticsCalls::installed();
  // The answer is to be delivered on this queue; waiting on it here would hold up the delivery
  // being waited for.
  if (!analytics || connectorQueue()->isCurrent()) return 0;
  // Shared with the callback, which may come after the wait gave up.
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<int32_t> value;
  };
  auto answer = std::make_shared<Answer>();
  // The ten seconds count from the question.
  const double deadline = platform::Clock::currentShared()->uptime() + kMaxUserPropertiesWaitSeconds;
  analytics->maxUserPropertiesForOrigin(origin, connectorQueue(), [answer](int32_t maximum) {
    {
      // The value is written under the mutex so that the waiter cannot test for it, miss it and
      // then sleep through the notification.
      std::lock_guard<std::mutex> lock(answer->mu);
      answer->value = maximum;
    }
    answer->cv.notify_all();
  });
  // Locked only after the question is asked, so a callback that runs at once can take the mutex.
  // The predicate then finds the value already there and no wait is needed.
  std::unique_lock<std::mutex> lock(answer->mu);
  platform::WaitOnClockUntil(lock, answer->cv, deadline, [&] { return answer->value.has_value(); });
  return answer->value.value_or(0);
}

void QRVAnalyticsConnector::setConditionalUserProperty(const platform::Value::Dictionary& dictionary) {
  if (dictionary.empty()) return;
  APMConditionalUserProperty property;
  // Each known key sets a field of its own, so the order of the entries does not matter.
  for (const auto& [key, value] : dictionary) SetField(property, key, value);
  if (auto analytics = QRVAnalyticsCalls::installed()) analytics->setConditionalUserProperty(property, property.name());
}

void QRVAnalyticsConnector::clearConditionalUserProperty(const std::string& propertyName, const std::string& origin,
                                                         const std::string& clearEventName,
                                                         const platform::Value::Dictionary& clearEventParameters) {
  (void)propertyName;
  if (clearEventParameters.empty()) return;
  const auto& [key, value] = *clearEventParameters.begin();
  if (key.empty() || value.isNull()) return;
  std::optional<APMEvent> clearEvent = eventWithOrigin(origin, clearEventName, {{key, value}});
  if (!clearEvent) return;
  if (auto analytics = QRVAnalyticsCalls::installed()) {
    analytics->clearConditionalUserPropertyWithClearEvent(*clearEvent, key);
  }
}

std::vector<platform::Value::Dictionary> QRVAnalyticsConnector::conditionalUserProperties(
    const std::string& origin, const std::string& propertyNamePrefix) {
  std::vector<platform::Value::Dictionary> out;
  auto analytics = QRVAnalyticsCalls::installed();
  if (!analytics) return out;
  for (const APMConditionalUserProperty& p : analytics->conditionalUserPropertiesWithNamePrefix(propertyNamePrefix, origin)) {
    const std::string* text = p.value() ? p.value()->stringPointer() : nullptr;
    // Only properties with a name and a text value are reported, each as a pair such as {"name":
    // "p", "value": "v"}. A numeric value leaves its property out of the result.
    if (p.name().empty() || !text) continue;
    out.push_back({{"name", p.name()}, {"value", *text}});
  }
  return out;
}

// Works in two locked steps with the engine call between them, so mu_ is not held while the engine
// adds the listener. The first step stores the listener, replacing an earlier one of the same
// origin; the second decides whether the new token is kept.
void QRVAnalyticsConnector::registerAnalyticsListener(const std::shared_ptr<Listener>& listener,
                                                      const std::string& origin) {
  if (!listener || !QRVConnectorUtils::isListenerOriginAllowed(origin)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    listeners_[origin] = listener;
    if (logEventListener_) return;
  }
  auto analytics = QRVAnalyticsCalls::installed();
  // The listener stays in the map, and since no token was stored, the next registration tries the
  // engine again.
  if (!analytics) return;
  // A weak reference keeps the engine's listener from holding the connector alive; once the
  // connector is gone, the callback does nothing.
  std::weak_ptr<QRVAnalyticsConnector> weakSelf = weak_from_this();
  const int64_t token = analytics->addLogEventListener([weakSelf](const APMEvent& event) {
    if (auto self = weakSelf.lock()) self->eventLogged(event);
  });
  std::lock_guard<std::mutex> lock(mu_);
  // If threads A and B both find no token, both add a listener. A stores its token, then B sees it
  // here and removes its own; otherwise each event would arrive twice.
  if (logEventListener_ || listeners_.empty()) {
    // Another thread registered one meanwhile, or the origin left again.
    analytics->removeLogEventListener(token);
    return;
  }
  logEventListener_ = token;
}

void QRVAnalyticsConnector::unregisterAnalyticsListenerWithOrigin(const std::string& origin) {
  std::optional<int64_t> token;
  {
    std::lock_guard<std::mutex> lock(mu_);
    listeners_.erase(origin);
    if (!listeners_.empty()) return;
    // The token is taken and cleared under the lock, so only one thread can go on to remove it. If
    // a registration is still between its two steps, there is no token yet, and that thread finds
    // the map empty and withdraws its listener itself.
    token = logEventListener_;
    logEventListener_.reset();
  }
  if (!token) return;
  if (auto analytics = QRVAnalyticsCalls::installed()) analytics->removeLogEventListener(*token);
}

// Returns a shared_ptr copy, so the listener survives being unregistered while the caller is still
// using it.
std::shared_ptr<QRVAnalyticsConnector::Listener> QRVAnalyticsConnector::listenerFor(const std::string& origin) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = listeners_.find(origin);
  return it == listeners_.end() ? nullptr : it->second;
}

void QRVAnalyticsConnector::eventLogged(const APMEvent& event) {
  if (!QRVConnectorUtils::isEventNameAllowedForListeners(event.name())) return;
  const std::string origin = event.origin();
  // Drops events with no possible hearer before any work is queued. App events pass even without a
  // listener of their own, as they can go to the others.
  if (!listenerFor(origin) && !QRVConnectorUtils::isAppOrigin(origin)) return;
  std::weak_ptr<QRVAnalyticsConnector> weakSelf = weak_from_this();
  // Name and parameters are copied because the event reference is good only during this call. The
  // parameters are simplified here to keep that work off the main queue.
  connectorQueue()->async([weakSelf, origin, name = event.name(), parameters = event.parameters()] {
    platform::Value::Dictionary simplified = simplifiedParametersFromEventParameters(parameters);
    platform::DispatchQueue::main()->async([weakSelf, origin, name, simplified = std::move(simplified)] {
      auto self = weakSelf.lock();
      if (!self) return;
      // Looked up again because the listener may have been replaced while the work was queued. A
      // listener registered for the event's own origin gets it alone, even when that is an app
      // origin.
      if (auto own = self->listenerFor(origin)) {
        own->messageTriggered(name, simplified);
        return;
      }
      // An app event: every registered listener hears it.
      std::vector<std::shared_ptr<Listener>> all;
      {
        // The listeners are copied and mu_ is released before they are called. A listener may then
        // register or unregister from messageTriggered, which would deadlock if this non-recursive
        // mutex were still held.
        std::lock_guard<std::mutex> lock(self->mu_);
        for (const auto& [o, listener] : self->listeners_) all.push_back(listener);
      }
      for (const auto& listener : all) listener->messageTriggered(name, simplified);
    });
  });
}

platform::Value::Dictionary QRVAnalyticsConnector::simplifiedParametersFromEventParameters(
    const APMEvent::Parameters& parameters) {
  platform::Value::Dictionary out;
  // Doubles, integers and text keep their kind: 1.5, 2 and "x" come out as such. A value of
  // another kind is left out along with its key.
  for (const auto& [key, value] : parameters) {
    if (value.isDouble()) {
      out.emplace(key, value.doubleValue());
    } else if (value.isInt64()) {
      out.emplace(key, value.int64Value());
    } else if (const std::string* text = value.stringPointer()) {
      out.emplace(key, *text);
    }
  }
  return out;
}

// Missing or wrongly typed entries fall back instead of failing: empty text for origin and name,
// the current time, and no parameters. Whether the result is an event is left to
// APMEvent::initWithOrigin.
std::optional<APMEvent> QRVAnalyticsConnector::eventFromDictionary(const platform::Value::Dictionary& dictionary) {
  auto text = [&](const char* key) -> std::string {
    auto it = dictionary.find(key);
    const std::string* s = it == dictionary.end() ? nullptr : it->second.getString();
    return s ? *s : std::string();
  };
  double timestamp = platform::Clock::nowSeconds();
  if (auto it = dictionary.find("timestamp"); it != dictionary.end()) {
    // An integer 1700 is taken as 1700.0, while the text "1700" is not a number and leaves the
    // current time in place.
    if (std::optional<double> t = NumberOf(it->second)) timestamp = *t;
  }
  APMParameterObjects parameters;
  if (auto it = dictionary.find("parameters"); it != dictionary.end()) {
    if (const platform::Value::Dictionary* d = it->second.getDictionary()) parameters = ObjectsFrom(*d);
  }
  return APMEvent::initWithOrigin(text("origin"), false, text("name"), timestamp, 0, parameters);
}

// Stamps the event with the current time, with no way for the caller to choose another. Gives none
// when initWithOrigin makes no event.
std::optional<APMEvent> QRVAnalyticsConnector::eventWithOrigin(const std::string& origin, const std::string& eventName,
                                                               const APMParameterObjects& parameters) {
  std::optional<APMEvent> event =
      APMEvent::initWithOrigin(origin, false, eventName, platform::Clock::nowSeconds(), 0, parameters);
  if (!event) return std::nullopt;
  return event->copy();
}

// A snapshot; other threads may change the map as soon as the lock is released.
std::vector<std::string> QRVAnalyticsConnector::listenerOrigins() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& [origin, listener] : listeners_) out.push_back(origin);
  return out;
}

// Can be false while origins are registered, for instance when nothing was installed at the time
// they registered.
bool QRVAnalyticsConnector::hasLogEventListener() const {
  std::lock_guard<std::mutex> lock(mu_);
  return logEventListener_.has_value();
}
