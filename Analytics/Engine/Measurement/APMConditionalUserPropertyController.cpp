/*
 * Keeps conditional user properties: records whose value becomes a user attribute at once or when
 * a named event arrives, and which can time out or expire. Calls from any thread check their input
 * and pass the work to the worker queue through weak pointers; a query blocks its caller for a
 * limited time. On the worker queue, changes run inside a database transaction. Events that result
 * are collected there and written, or handed back, only after the commit.
 * processEventOnWorkerQueue moves the records along, first removing timed-out ones, then expired
 * ones, then activating those the event triggers.
 */
#include "Analytics/Engine/Measurement/APMConditionalUserPropertyController.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Monitor/APMLogContext.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ClockWait.h"
#include "Platform/Foundation/DispatchQueue.h"

namespace {

// Both ends are allowed. A NaN fails the comparisons and is therefore refused.
bool WithinBounds(double seconds) {
  return seconds >= APMConditionalUserPropertyController::kMinimumSeconds &&
         seconds <= APMConditionalUserPropertyController::kMaximumSeconds;
}

// The record's own event, logged under the record's origin at the given time.
std::optional<APMEvent> EventOfProperty(const std::optional<APMEvent>& stored, const std::string& origin,
                                        double timestamp) {
  // Most records need not carry each kind of event; without one there is nothing to log, and the
  // callers skip the write.
  if (!stored) return std::nullopt;
  return APMEvent::initWithOrigin(origin, false, stored->name(), timestamp, 0, stored->parameters());
}

// The database is tested as well as the switch, because the callers dereference it right after
// this check.
bool EngineCanStore(const APMMeasurement& engine) { return engine.isEnabled() && engine.database() != nullptr; }

APMLogContext ValueContext(const std::optional<APMValue>& value) {
  return value ? APMLogContext(value->description()) : APMLogContext();
}

// Where a query's answer goes. The caller may have stopped waiting; the
// worker block keeps this alive and its late answer is simply not read.
struct QueryAnswer {
  std::mutex mu;
  std::condition_variable cv;
  // Tells a finished query with no result from one still running, since properties is empty in
  // both cases. Like properties, it is read and written under mu.
  bool done = false;
  std::optional<std::vector<APMConditionalUserProperty>> properties;
};

std::optional<std::vector<APMConditionalUserProperty>> QueryOnWorkerQueue(APMMeasurement& engine,
                                                                         const std::string& namePrefix,
                                                                         const std::string& origin) {
  if (!EngineCanStore(engine)) {
    Log().logWithLevel(3, 11005, "Cannot query for conditional user properties. Analytics is disabled");
    return std::nullopt;
  }
  APMError error;
  auto properties = engine.database()->conditionalUserPropertiesWithPrefix(namePrefix, origin, &error);
  // An empty result without an error is passed on silently; only a real failure is logged.
  if (!properties && HasError(error)) {
    Log().logWithLevel(2, 11006, "Cannot query for conditional user properties. Name prefix, origin, error",
                       APMLogContext(namePrefix), APMLogContext(origin), APMLogContext(error));
  }
  return properties;
}

}  // namespace

const std::shared_ptr<APMConditionalUserPropertyController>& APMConditionalUserPropertyController::sharedInstance() {
  // The instance is held by a shared_ptr because weak_from_this, used for the scheduled blocks,
  // gives an empty pointer for an object no shared_ptr owns. The pointer itself is not deleted, so
  // it outlives static destruction.
  static const auto* instance =
      new std::shared_ptr<APMConditionalUserPropertyController>(std::make_shared<APMConditionalUserPropertyController>());
  return *instance;
}

bool APMConditionalUserPropertyController::isValidConditionalUserProperty(const APMConditionalUserProperty& property) {
  int64_t failure = 0;
  if (!APMDataTypeValidator::isValidConditionalUserPropertyOrigin(property.origin(), &failure)) return false;
  if (!APMDataTypeValidator::isValidConditionalUserPropertyName(property.name(), &failure)) return false;
  // A missing value is valid, because setConditionalUserProperty takes it as a request to remove
  // the property.
  if (property.value() && !APMDataTypeValidator::isValidConditionalUserPropertyValue(&*property.value(), &failure)) {
    return false;
  }
  if (!WithinBounds(property.triggerTimeout())) {
    Log().logWithLevel(2, 11000, "Invalid conditional user property trigger timeout",
                       APMLogContext(property.triggerTimeout()));
    return false;
  }
  if (!WithinBounds(property.timeToLive())) {
    Log().logWithLevel(2, 11001, "Invalid conditional user property time to live",
                       APMLogContext(property.timeToLive()));
    return false;
  }
  return true;
}

// ---- Any thread ----

void APMConditionalUserPropertyController::setConditionalUserProperty(
    const std::optional<APMConditionalUserProperty>& property, const std::string& name) {
  // Checks the request on the calling thread and leaves the storing to the worker queue. A refused
  // property or a missing engine ends the call without an answer to the caller.
  if (!property) {
    Log().logWithLevel(2, 11002, "Cannot set nil conditional user property");
    return;
  }
  APMConditionalUserProperty copy = *property;
  // The name given beside the property replaces the one inside it. This comes before the
  // validation, so that the name checked is the name stored.
  copy.setName(name);
  if (!isValidConditionalUserProperty(copy)) return;
  // The time is taken here and not in the block, so waiting on the worker queue does not shift the
  // creation time.
  copy.setCreationTimestamp(Now());
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  if (!engine) return;
  // Weak pointers keep a queued block from prolonging the life of the controller or the engine. If
  // either is gone when the block runs, the request is dropped.
  std::weak_ptr<APMConditionalUserPropertyController> weakSelf = weak_from_this();
  std::weak_ptr<APMMeasurement> weakEngine = engine;
  engine->scheduler()->scheduleOnWorkerQueueBlockID(
      "APMConditionalUserPropertyController:88", [weakSelf, weakEngine, copy = std::move(copy)] {
        auto self = weakSelf.lock();
        auto engine = weakEngine.lock();
        if (!self || !engine) return;
        // This split guarantees the setter a value, which it dereferences without a test. On the
        // removal path, the copy's expired event serves as the clear event.
        if (copy.value()) {
          self->setConditionalUserPropertyOnWorkerQueue(*engine, copy);
        } else {
          self->removeConditionalUserPropertyOnWorkerQueue(*engine, copy);
        }
      });
}

// Checks only the name here; whether such a property exists is found out on the worker queue. The
// event is optional, and without it the property is removed with nothing logged.
void APMConditionalUserPropertyController::clearConditionalUserPropertyWithClearEvent(
    const std::optional<APMEvent>& clearEvent, const std::string& name) {
  int64_t failure = 0;
  if (!APMDataTypeValidator::isValidConditionalUserPropertyName(name, &failure)) return;
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  if (!engine) return;
  // The request is a carrier for the name and the clear event. Its origin is not set, because the
  // removal logs the event under the origin of the stored record.
  APMConditionalUserProperty request;
  request.setName(name);
  request.setExpiredEvent(clearEvent);
  std::weak_ptr<APMConditionalUserPropertyController> weakSelf = weak_from_this();
  std::weak_ptr<APMMeasurement> weakEngine = engine;
  engine->scheduler()->scheduleOnWorkerQueueBlockID(
      "APMConditionalUserPropertyController:113", [weakSelf, weakEngine, request = std::move(request)] {
        auto self = weakSelf.lock();
        auto engine = weakEngine.lock();
        if (self && engine) self->removeConditionalUserPropertyOnWorkerQueue(*engine, request);
      });
}

// Turns the asynchronous query into a blocking one. No value means that there is no engine, that
// the query failed or that the time ran out; the caller cannot tell these apart.
std::optional<std::vector<APMConditionalUserProperty>>
APMConditionalUserPropertyController::conditionalUserPropertiesWithNamePrefix(const std::string& namePrefix,
                                                                              const std::string& origin) {
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  if (!engine) return std::nullopt;
  // Waiting on the worker queue for itself would only run out the clock.
  if (engine->scheduler()->workerQueue()->isCurrent()) return QueryOnWorkerQueue(*engine, namePrefix, origin);

  // Shared between this call and the block, because either may finish first: after a timeout the
  // block still writes here when this stack frame is gone.
  auto answer = std::make_shared<QueryAnswer>();
  // The wait counts from the question.
  const double deadline = platform::Clock::currentShared()->uptime() + kQueryWaitSeconds;
  std::weak_ptr<APMMeasurement> weakEngine = engine;
  engine->scheduler()->scheduleOnWorkerQueueBlockID(
      "APMConditionalUserPropertyController:161", [answer, weakEngine, namePrefix, origin] {
        // Stays empty when the engine has gone, but done is set all the same, so the caller wakes
        // at once instead of waiting out the time.
        std::optional<std::vector<APMConditionalUserProperty>> properties;
        if (auto engine = weakEngine.lock()) properties = QueryOnWorkerQueue(*engine, namePrefix, origin);
        {
          // The result and done change under the lock the waiter holds while it tests done.
          // Otherwise the notification could fall between its test and its sleep and be missed.
          std::lock_guard<std::mutex> lock(answer->mu);
          answer->properties = std::move(properties);
          answer->done = true;
        }
        answer->cv.notify_all();
      });
  // The strong reference is given up before the wait, so a blocked caller does not keep the engine
  // alive.
  engine.reset();
  std::unique_lock<std::mutex> lock(answer->mu);
  if (!platform::WaitOnClockUntil(lock, answer->cv, deadline, [&] { return answer->done; })) return std::nullopt;
  // The lock is still held and the block has finished with the answer, so the result can be moved
  // out instead of copied.
  return std::move(answer->properties);
}

// ---- Worker queue ----

void APMConditionalUserPropertyController::setConditionalUserPropertyOnWorkerQueue(
    APMMeasurement& engine, const APMConditionalUserProperty& incoming) {
  // Decides between a property already in force, one without a trigger, which comes into force
  // now, and one that is stored to wait for its event. The record is read and saved in the same
  // transaction, so the decision rests on the state it replaces.
  APMScheduler::checkOnBackgroundThreadWithMethodName("setConditionalUserPropertyOnWorkerQueue");
  if (!EngineCanStore(engine)) {
    Log().logWithLevel(3, 11007, "Cannot set conditional user property. Analytics is disabled");
    return;
  }
  APMDatabase& database = *engine.database();
  // Lives outside the transaction, so the event can be written after the commit. A failed
  // transaction then leaves no event for a change that did not happen.
  std::optional<APMEvent> triggeredEvent;
  bool committed = database.performTransaction([&] {
    APMConditionalUserProperty property = incoming;
    // Cleared at the start of the block, so that a repeated run would not carry over an event from
    // an earlier one.
    triggeredEvent.reset();
    APMError readError;
    std::optional<APMConditionalUserProperty> stored =
        database.conditionalUserPropertyWithName(property.name(), &readError);
    // A missing record without an error just means that the property is new. Only a failed read
    // gives up the transaction, since the state to preserve would be unknown.
    if (!stored && HasError(readError)) {
      Log().logWithLevel(1, 11009, "Cannot query conditional user property. Name, origin, error",
                         APMLogContext(property.name()), APMLogContext(property.origin()), APMLogContext(readError));
      return false;
    }
    // A different origin is reported but does not stop the update. A property in force keeps its
    // stored origin, while a waiting one takes the new origin.
    if (stored && stored->origin() != property.origin()) {
      Log().logWithLevel(5, 11010, "Updating a conditional user property with different origin. Name, origin, saved origin",
                         APMLogContext(property.name()), APMLogContext(property.origin()),
                         APMLogContext(stored->origin()));
    }
    bool storedActive = stored && stored->isActive();
    bool justTriggered = false;
    if (storedActive) {
      // A property in force keeps how and when it came into force.
      property.setOrigin(stored->origin());
      property.setCreationTimestamp(stored->creationTimestamp());
      property.setTriggerEventName(stored->triggerEventName());
      property.setTriggeredEvent(stored->triggeredEvent());
      property.setTriggerTimeout(stored->triggerTimeout());
    } else if (property.triggerEventName().empty()) {
      property.setActive(true);
      // With no event to wait for, the property counts as triggered when it was created: made at
      // 1000 and handled at 1002, it carries 1000.
      property.setTriggeredTimestamp(property.creationTimestamp());
      justTriggered = true;
    }
    if (property.isActive()) {
      std::optional<APMUserAttribute> attribute = APMUserAttribute::initWithOrigin(
          property.origin(), property.name(), *property.value(), property.triggeredTimestamp());
      APMError writeError;
      if (attribute && database.updateUserAttribute(&*attribute, &writeError)) {
        Log().logWithLevel(7, 11012, "User property updated. Name, origin", APMLogContext(property.name()),
                           APMLogContext(property.origin()));
      } else {
        Log().logWithLevel(1, 11011, "Cannot update user property from conditional user property. Name, origin, error",
                           APMLogContext(property.name()), APMLogContext(property.origin()),
                           APMLogContext(writeError));
      }
      // The triggered event belongs to the moment the property comes into force, so a later update
      // of an active property does not log it again.
      if (justTriggered) {
        triggeredEvent = EventOfProperty(property.triggeredEvent(), property.origin(), property.triggeredTimestamp());
      }
    }
    if (storedActive) {
      property.setActive(stored->isActive());
      property.setTriggeredTimestamp(stored->triggeredTimestamp());
    }
    APMError saveError;
    if (database.updateConditionalUserProperty(&property, &saveError)) {
      Log().logWithLevel(7, 11013, "Conditional user property added. Name, origin", APMLogContext(property.name()),
                         APMLogContext(property.origin()));
    } else {
      Log().logWithLevel(1, 11014, "Cannot insert user property from conditional user property. Name, origin, error",
                         APMLogContext(property.name()), APMLogContext(property.origin()), APMLogContext(saveError));
    }
    return true;
  });
  if (committed && triggeredEvent) engine.writeEventOnWorkerQueue(std::move(*triggeredEvent));
}

// Serves both a clear request and a set request without a value. Only the name and the expired
// event of the request steer the work; the rest comes from the stored record.
void APMConditionalUserPropertyController::removeConditionalUserPropertyOnWorkerQueue(
    APMMeasurement& engine, const APMConditionalUserProperty& request) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("removeConditionalUserPropertyOnWorkerQueue:");
  if (!EngineCanStore(engine)) {
    Log().logWithLevel(3, 11015, "Cannot remove conditional user property. Analytics is disabled");
    return;
  }
  APMDatabase& database = *engine.database();
  std::optional<APMEvent> clearEvent;
  bool committed = database.performTransaction([&] {
    clearEvent.reset();
    APMError readError;
    std::optional<APMConditionalUserProperty> stored =
        database.conditionalUserPropertyWithName(request.name(), &readError);
    // Removing an unknown name is not a failure: the transaction ends normally, but clearEvent
    // stays empty, so no event is written.
    if (!stored) {
      if (HasError(readError)) {
        Log().logWithLevel(1, 11017, "Cannot query conditional user property to remove. Name, origin, error",
                           APMLogContext(request.name()), APMLogContext(request.origin()), APMLogContext(readError));
        return false;
      }
      Log().logWithLevel(4, 11018, "Cannot remove nonexistent conditional user property. Name, origin",
                         APMLogContext(request.name()), APMLogContext(request.origin()));
      return true;
    }
    APMError deleteError;
    if (!database.deleteConditionalUserPropertyWithName(stored->name(), &deleteError)) {
      Log().logWithLevel(1, 11019, "Cannot delete conditional user property. Name, origin, error",
                         APMLogContext(stored->name()), APMLogContext(stored->origin()), APMLogContext(deleteError));
      return false;
    }
    // The user attribute goes only when the property was in force. A property still waiting has
    // not written its value, so an attribute of the same name is not its own and stays. If this
    // second deletion fails, returning false gives up the first one too.
    if (stored->isActive() && !database.deleteUserAttributeWithName(stored->name(), &deleteError)) {
      Log().logWithLevel(1, 11020,
                         "Cannot remove conditional user property. Failed to delete the user property. Name, origin, "
                         "error",
                         APMLogContext(stored->name()), APMLogContext(stored->origin()), APMLogContext(deleteError));
      return false;
    }
    // The event comes from the request, not from the stored record, whose own expired event is not
    // logged on this path. The origin is the stored one.
    clearEvent = EventOfProperty(request.expiredEvent(), stored->origin(), Now());
    return true;
  });
  if (committed && clearEvent) engine.writeEventOnWorkerQueue(std::move(*clearEvent));
}

// Runs the stored properties against one event. Timed-out and expired events are written here,
// while the triggered ones are returned for the caller to handle. No value means a failure; an
// empty list means that nothing was triggered.
std::optional<std::vector<APMEvent>> APMConditionalUserPropertyController::processEventOnWorkerQueue(
    APMMeasurement& engine, const APMEvent& event) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("processEventOnWorkerQueue:");
  if (!engine.database()) return std::nullopt;
  // Nothing that could time out, expire or be triggered: no transaction per event.
  if (!event.name().empty()) {
    // The shortcut needs a definite 1. A failed check gives no value and goes on to the full pass,
    // so properties are not skipped because of an error.
    std::optional<platform::Value> empty = engine.database()->isConditionalPropertiesTableEmpty(nullptr);
    if (empty && empty->numberAsInt64().value_or(0) == 1) return std::vector<APMEvent>{};
  }
  std::vector<APMEvent> timedOut;
  std::vector<APMEvent> expired;
  std::optional<std::vector<APMEvent>> triggered;
  bool committed = engine.database()->performTransaction([&] {
    // The three results are reset inside the block, so that only the run that commits can fill
    // them.
    timedOut.clear();
    expired.clear();
    triggered.reset();
    // Timeouts come first, so a property whose waiting time is over is deleted before this very
    // event could trigger it. Expiry precedes triggering, so a property activated in this pass is
    // not looked at for expiry until a later one.
    if (!removeTimedOutCUPWithTimedOutEvents(engine, &timedOut)) return false;
    if (!removeExpiredCUPWithExpiredEvents(engine, &expired)) return false;
    triggered = updateConditionalUserPropertiesWithEventNameOnWorkerQueue(engine, event.name());
    return triggered.has_value();
  });
  // On failure the collected events are dropped along with the changes they describe, so nothing
  // is logged about records that are still there.
  if (!committed) return std::nullopt;
  for (APMEvent& written : timedOut) engine.writeEventOnWorkerQueue(std::move(written));
  for (APMEvent& written : expired) engine.writeEventOnWorkerQueue(std::move(written));
  return triggered;
}

// Called inside the transaction of processEventOnWorkerQueue. The first error ends the loop with
// false, and the transaction is then given up as a whole, including records deleted earlier in the
// loop.
bool APMConditionalUserPropertyController::removeTimedOutCUPWithTimedOutEvents(APMMeasurement& engine,
                                                                               std::vector<APMEvent>* timedOutEvents) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("removeTimedOutCUPWithTimedOutEvents:");
  APMDatabase& database = *engine.database();
  APMError error;
  auto properties = database.timedOutConditionalUserPropertiesWithError(&error);
  if (!properties) {
    Log().logWithLevel(1, 10001, "Cannot fetch timed out conditional user properties. Error", APMLogContext(error));
    return false;
  }
  // Read once, so the events of one pass share the same time.
  double now = Now();
  for (const APMConditionalUserProperty& property : *properties) {
    Log().logWithLevel(7, 10002, "Conditional user property has timed out. Name", APMLogContext(property.name()));
    if (!database.deleteConditionalUserPropertyWithName(property.name(), &error)) {
      Log().logWithLevel(1, 10003, "Cannot delete timed out condition user property. Name, error",
                         APMLogContext(property.name()), APMLogContext(error));
      return false;
    }
    // A property without a timed-out event is deleted quietly. The list may be null, in which case
    // the deletions still happen and the events are discarded.
    if (auto made = EventOfProperty(property.timedOutEvent(), property.origin(), now); made && timedOutEvents) {
      timedOutEvents->push_back(std::move(*made));
    }
  }
  return true;
}

// Works like the timeout pass but also deletes the user attribute, because an expired property has
// been in force and its value may still be set. It too relies on the caller's transaction.
bool APMConditionalUserPropertyController::removeExpiredCUPWithExpiredEvents(APMMeasurement& engine,
                                                                             std::vector<APMEvent>* expiredEvents) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("removeExpiredCUPWithExpiredEvents:");
  APMDatabase& database = *engine.database();
  APMError error;
  auto properties = database.expiredConditionalUserPropertiesWithError(&error);
  if (!properties) {
    Log().logWithLevel(1, 10004, "Cannot fetch expired conditional user properties. Error", APMLogContext(error));
    return false;
  }
  double now = Now();
  for (const APMConditionalUserProperty& property : *properties) {
    Log().logWithLevel(7, 10005, "Conditional user property has expired. Name, expired event",
                       APMLogContext(property.name()),
                       APMLogContext(property.expiredEvent() ? property.expiredEvent()->name() : std::string()));
    // The attribute and the record must go together: a record left alone would expire again, and
    // an attribute left alone would have no record to end it. Either failure therefore returns
    // false.
    if (!database.deleteUserAttributeWithName(property.name(), &error)) {
      Log().logWithLevel(1, 10006,
                         "Cannot remove conditional user property. Failed to delete the user property. Name, origin, "
                         "error",
                         APMLogContext(property.name()), APMLogContext(property.origin()), APMLogContext(error));
      return false;
    }
    if (!database.deleteConditionalUserPropertyWithName(property.name(), &error)) {
      Log().logWithLevel(1, 10007, "Cannot delete expired condition user property. Name, error",
                         APMLogContext(property.name()), APMLogContext(error));
      return false;
    }
    if (auto made = EventOfProperty(property.expiredEvent(), property.origin(), now); made && expiredEvents) {
      expiredEvents->push_back(std::move(*made));
    }
  }
  return true;
}

// Activates the waiting properties that the database names for this event and collects their
// triggered events. The caller's transaction must be open, since one failure has to undo the
// properties already handled.
std::optional<std::vector<APMEvent>>
APMConditionalUserPropertyController::updateConditionalUserPropertiesWithEventNameOnWorkerQueue(
    APMMeasurement& engine, const std::string& eventName) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("updateConditionalUserPropertiesBasedOnEventNameOnWorkerQueue:");
  APMDatabase& database = *engine.database();
  APMError error;
  auto properties = database.triggeredConditionalUserPropertiesWithEventName(eventName, &error);
  if (!properties) {
    Log().logWithLevel(1, 10008, "Cannot fetch triggering conditional user properties. Event name, error",
                       APMLogContext(eventName), APMLogContext(error));
    return std::nullopt;
  }
  std::vector<APMEvent> triggered;
  for (APMConditionalUserProperty& property : *properties) {
    // One reading per property serves its attribute, its event and its triggered time, so the
    // three agree exactly.
    double now = Now();
    std::optional<APMUserAttribute> attribute;
    if (property.value()) {
      attribute = APMUserAttribute::initWithOrigin(property.origin(), property.name(), *property.value(), now);
    }
    APMError writeError;
    if (attribute && database.updateUserAttribute(&*attribute, &writeError)) {
      Log().logWithLevel(7, 10010, "User property updated. Name, origin, value", APMLogContext(property.name()),
                         APMLogContext(property.origin()), ValueContext(property.value()));
    } else {
      Log().logWithLevel(1, 10009, "Cannot update user property from conditional user property. Name, origin, error",
                         APMLogContext(property.name()), APMLogContext(property.origin()), APMLogContext(writeError));
    }
    // The event carries the time of triggering, not the time at which the property was set. A
    // property without a triggered event still becomes active below.
    if (auto made = EventOfProperty(property.triggeredEvent(), property.origin(), now)) {
      triggered.push_back(std::move(*made));
    }
    // Both fields change before the save, so the stored record is no longer a waiting one and its
    // lifetime can be counted from this moment.
    property.setActive(true);
    property.setTriggeredTimestamp(now);
    // A failed save returns no value rather than the events gathered so far.
    // processEventOnWorkerQueue then refuses the commit, and attributes written for earlier
    // properties in this loop do not stay behind.
    if (!database.updateConditionalUserProperty(&property, &error)) {
      Log().logWithLevel(1, 10011, "Cannot update conditional user property. Name, origin, error",
                         APMLogContext(property.name()), APMLogContext(property.origin()), APMLogContext(error));
      return std::nullopt;
    }
  }
  return triggered;
}
