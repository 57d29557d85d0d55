// Event intake: from one event on the worker queue to a stored raw event,
// through the allow list, sessions, subscription de-duplication, feature
// rollouts, the block list, event editing and the daily limits. Counts,
// aggregates, metadata and the raw event are written in one transaction.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Measurement/APMLifetimeValueRecorder.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMKeychainWrapper.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/PropertyListFile.h"

namespace {

// Keychain identifier of the running count of stored "_f" events. It is paired with appID_, so the
// reading and writing accessors below have to use the same pair.
constexpr const char* kPreviousFirstOpenCountIdentifier = "_pfo";
// Field number through which writeEvent reads the resettable device ID out of the encoded bundle
// message; it has to agree with the message's own numbering.
constexpr int32_t kBundleResettableDeviceIDField = 19;

APMLogContext ParametersContext(const APMEvent& event) { return APMLogContext(APMParametersForLogging(event.parameters())); }

// Accepts a text only when strtoll consumes it to the end: "12" gives 12, while "", "12x" and a
// number beyond 64 bits give nullopt. errno is cleared first because strtoll sets it on overflow
// but does not reset it on success.
std::optional<int64_t> ParseInt64(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

// ---- Entries ----

void APMMeasurement::handleInternalEventOnWorkerQueue(APMEvent event) {
  // Error events skip the default parameters; other events get them before anything else looks at
  // the event.
  if (APMIsNotErrorEventName(event.name())) {
    if (std::optional<platform::Value::Dictionary> defaults = persistedConfig_->defaultEventParameters()) {
      APMParameterObjects objects;
      for (const auto& [key, value] : *defaults) objects.emplace(key, value);
      event.applyParameters(objects);
    }
  }
  // Copied before the move. Listeners therefore see the event with its defaults but without later
  // changes such as rollouts or edits, and they are told even when the event is dropped on the
  // way.
  APMEvent notice = event;
  handleEventOnWorkerQueue(std::move(event));
  notifyEventListeners(notice);
}

// Runs the steps in a fixed order: allow list, session, subscription de-duplication, conditional
// user properties, rollouts, then the writes. A step that drops the event returns at once, so
// nothing is written for it and updateSchedule is not reached.
void APMMeasurement::handleEventOnWorkerQueue(APMEvent event) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("handleEventOnWorkerQueue:");
  // One event reads the persisted settings a dozen times; checking their
  // files on disk once per event is enough.
  platform::PropertyListFile::CheckOncePerScope settingsChecked;
  APMMonitor& log = monitor();
  // An engine whose start failed has nothing to write to; it is being disabled.
  // During the start, the first-open reports write once the parts they use exist.
  if (!isEnabled() ||
      (!didInitializeComponents() && !(database_ && audience_ && sessionReporter_ && remoteConfigInstance()))) {
    log.logWithLevel(7, 23049, "Analytics is disabled. Event not logged");
    return;
  }
  std::optional<APMEvent> allowed = eventAfterSafelistingEvent(event);
  if (!allowed) return;
  // Comes before de-duplication, so even a repeated subscription purchase can extend or start a
  // background session.
  processSessionFromEvent(*allowed);
  if (!dedupeSubscriptionEvent(*allowed)) return;
  // Worked out from the event before the rollout parameter is added, and held back until the event
  // itself is written. An empty optional means the processing failed; that is logged and the event
  // still goes on.
  std::optional<std::vector<APMEvent>> produced = conditionalUserPropertyEventsForEvent(*allowed);
  if (!produced) {
    log.logWithLevel(4, 23050, "Unable to process conditional user property. Event name, origin",
                     APMLogContext(APMEventNameForLogging(allowed->name())), APMLogContext(allowed->origin()));
  }
  // This call also stores a new rollouts value, so it must run before the next step, which reads
  // that value. When it drops the event, the produced events go with it.
  if (shouldDropDuplicatedSessionStartWithRolloutEvent(*allowed)) return;
  APMEvent final = appExceptionEventWithQuorvaneFeatureRollouts(*allowed);
  // Passed as a copy because the session start step below still needs the event.
  writeEventOnWorkerQueue(final);
  writeSessionStartEventOnWorkerQueue(final);
  if (produced) {
    for (APMEvent& extra : *produced) writeEventOnWorkerQueue(std::move(extra));
  }
  updateSchedule();
}

// ---- Chain steps ----

std::optional<APMEvent> APMMeasurement::eventAfterSafelistingEvent(const APMEvent& event) const {
  // An empty list means no filtering at all: the event passes without the marker parameter that
  // listed events receive.
  if (safelistedEvents_.empty()) return event;
  for (const std::string& name : safelistedEvents_) {
    if (name != event.name()) continue;
    APMEvent::Parameters parameters = event.parameters();
    // Replaces a value the event may already carry under this name, so the marker on a listed
    // event is 1 whatever the caller sent.
    parameters.insert_or_assign("tq_safelisted", APMValue(int64_t{1}));
    return event.copyWithParameters(parameters);
  }
  monitor().logWithLevel(3, 23174, "Event dropped. Reason: not in allowlist. Event name, origin",
                         APMLogContext(APMEventNameForLogging(event.name())), APMLogContext(event.origin()));
  return std::nullopt;
}

// Handles sessions for events that arrive while the app is not active. An event may extend a live
// session or start a new one through "extend_session"; if the session is expired after that, its
// stored user properties are removed.
void APMMeasurement::processSessionFromEvent(const APMEvent& event) {
  if (APMEngineHooks::isAppActive() || !sessionReporter_) return;
  APMMonitor& log = monitor();
  if (const APMValue* extend = event.parameter("extend_session")) {
    // Both the type and the value must match. The text "1", the double 1.0 and the integer 0 all
    // end in the warning below and leave the session alone.
    if (extend->isInt64() && extend->int64Value() == 1) {
      if (sessionReporter_->isSessionExpired()) {
        reportSessionStartOnWorkerQueueWithTimestamp(event.timestamp(), true);
      } else {
        sessionReporter_->extendSession();
      }
    } else {
      log.logWithLevel(3, 23179,
                       "extend_session is a reserved parameter. To extend or start a session in the background, set "
                       "an event parameter {@'extend_session': @1}");
    }
  }
  // Asked again instead of reusing the earlier answer, since the branch above may just have
  // started or extended a session whose properties must stay.
  if (!sessionReporter_->isSessionExpired()) return;
  // The three removals share one transaction. The first failure ends it with false, and the
  // removals after it are not attempted.
  database_->performTransaction([&] {
    struct Removal {
      const char* name;
      int64_t code;
      const char* message;
    };
    static const Removal kRemovals[] = {
        {"_sid", 23177, "Failed to remove session ID user property on session expiration. Error"},
        {"_sno", 23178, "Failed to remove session number user property on session expiration. Error"},
        {"_se", 23192, "Failed to remove session user engagement user property on session expiration. Error"},
    };
    for (const Removal& removal : kRemovals) {
      APMError error;
      if (!database_->deleteUserAttributeWithName(removal.name, &error)) {
        log.logWithLevel(2, removal.code, removal.message, APMLogContext(error));
        return false;
      }
    }
    return true;
  });
}

// Returns false in a single case, a subscription ID already on record. A missing ID, an ID of
// another type or a storage failure lets the event through, so that a purchase is not lost to a
// check that could not be made.
bool APMMeasurement::dedupeSubscriptionEvent(const APMEvent& event) {
  if (!APMIsSubscriptionEvent(event)) return true;
  const APMValue* subscriptionID = event.parameter("_did");
  if (subscriptionID == nullptr || !subscriptionID->isInt64()) return true;
  APMMonitor& log = monitor();
  const APMValue* product = event.parameter("product_id");
  APMLogContext productContext(product != nullptr ? product->description() : std::string());

  APMError error;
  // Three outcomes: no value means the store failed, true means the ID is new and now recorded,
  // false means it was there before. With ID 42, the first purchase records "42" and goes on; the
  // second finds it and is dropped.
  std::optional<bool> stored =
      database_->insertIfNotDuplicateSubscriptionID(std::to_string(subscriptionID->int64Value()), &error);
  if (!stored) {
    if (HasError(error)) {
      log.logWithLevel(2, 23181, "Failed to save subscription ID. Product ID, error", productContext,
                       APMLogContext(error));
    }
    return true;
  }
  if (!*stored) {
    log.logWithLevel(4, 23182, "Event dropped. Reason: Subscription purchase is a duplicate. Product ID",
                     productContext);
    return false;
  }
  APMError trimError;
  // Reached only after a new ID was inserted, the one case in which the table has grown.
  std::optional<int64_t> deleted = database_->deleteSubscriptionsOverLimit(&trimError);
  if (!deleted) {
    // The new purchase is already recorded as seen: dropping it here would
    // lose it for good, so only the trimming is given up.
    if (HasError(trimError)) {
      log.logWithLevel(5, 23183, "Failed to delete older subscription records. Error", APMLogContext(trimError));
    }
    return true;
  }
  if (*deleted != 0) {
    log.logWithLevel(5, 23184, "Deleted older subscription records beyond limit", APMLogContext(*deleted));
  }
  return true;
}

// Compares the rollouts of an "_ssr" event with the stored ones and, when they differ, stores the
// new state. Because of that side effect it must run once per event: a second call with the same
// text would find it stored and report a duplicate.
bool APMMeasurement::shouldDropDuplicatedSessionStartWithRolloutEvent(const APMEvent& event) {
  if (event.name() != "_ssr") return false;
  const APMValue* rollouts = event.parameter("_ffr");
  const std::string* text = rollouts != nullptr ? rollouts->stringPointer() : nullptr;
  std::optional<std::string> stored = persistedConfig_->quorvaneFeatureRollouts();
  // With "a" stored, an event carrying "a" is a duplicate, while "b" or no value is a change. With
  // nothing stored, a missing or empty value is the duplicate. A value that is not a string is a
  // duplicate in neither case.
  bool duplicate = stored ? (text != nullptr && *text == *stored) : (rollouts == nullptr || (text && text->empty()));
  if (duplicate) {
    monitor().logWithLevel(8, 23191, "Feature rollouts value is a duplicate, dropping event");
    return true;
  }
  if (text != nullptr && !text->empty()) {
    persistedConfig_->setQuorvaneFeatureRollouts(*text);
  } else {
    // No usable text means no rollouts are active, so the stored value is cleared. A missing
    // parameter and an empty string do this quietly; a value of another type is logged as well.
    persistedConfig_->setQuorvaneFeatureRollouts(std::nullopt);
    if (rollouts != nullptr && text == nullptr) {
      monitor().logWithLevel(2, 23190, "Unable to process quorvane feature rollouts, value is not a string.");
    }
  }
  return false;
}

// Adds the stored rollouts to "_ae" events and hands other events back unchanged. If the copy
// cannot be made, the event goes on without the parameter instead of being lost.
APMEvent APMMeasurement::appExceptionEventWithQuorvaneFeatureRollouts(const APMEvent& event) const {
  if (event.name() != "_ae") return event;
  std::optional<std::string> stored = persistedConfig_->quorvaneFeatureRollouts();
  if (!stored) return event;
  APMEvent::Parameters parameters = event.parameters();
  parameters.insert_or_assign("_ffr", APMValue(*stored));
  std::optional<APMEvent> copy = event.copyWithParameters(parameters);
  return copy ? *copy : event;
}

// Follows a session start "_s" with an "_ssr" event that carries the stored rollouts, so nothing
// is sent when none are stored. It has to be called after the "_s" event is written to keep the
// two in that order.
void APMMeasurement::writeSessionStartEventOnWorkerQueue(const APMEvent& event) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("writeSessionStartEventOnWorkerQueue:");
  if (event.name() != "_s") return;
  std::optional<std::string> stored = persistedConfig_->quorvaneFeatureRollouts();
  if (!stored) return;
  APMEvent::Parameters parameters;
  parameters.emplace("_ffr", APMValue(*stored));
  std::optional<APMEvent> rollout =
      APMEvent::initWithOrigin("auto", false, "_ssr", platform::Clock::nowSeconds(), 0, std::move(parameters));
  // Written directly and not through handleEventOnWorkerQueue: its value equals the stored one, so
  // the duplicate check there would drop it.
  if (rollout) writeEventOnWorkerQueue(std::move(*rollout));
}

// ---- Writing ----

void APMMeasurement::writeEventOnWorkerQueue(APMEvent event) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("writeEventOnWorkerQueue:");
  APMMonitor& log = monitor();
  // Debug lines are neither shown nor sampled below the debug level: the
  // parameter dump is built only when someone reads it.
  if (log.isLoggableLevel(7)) {
    log.logWithLevel(7, 23051, "Logging event: origin, name, params", APMLogContext(event.origin()),
                     APMLogContext(APMEventNameForLogging(event.name())), ParametersContext(event));
  }

  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance();
  // The name is tested as it arrived, before the editing program can change it, so a blocked event
  // does not reach the program.
  if (remote->isEventBlocklisted(event.name())) {
    log.logWithLevel(5, 23052, "Rejected event. Event name", APMLogContext(APMEventNameForLogging(event.name())));
    // A blocked error event raises no further error event; otherwise a blocked error could go on
    // producing new ones.
    if (!remote->blocklistInternal() && !remote->blocklistPublic() && !APMIsErrorEvent(event)) {
      APMLogErrorEventWithNameAndValue(11, event.name(), 40, std::nullopt);
    }
    return;
  }

  // Null both when the feature is off and when there is no editor, so a single test below covers
  // the two cases.
  std::shared_ptr<APMPEventEditing> editing = remote->eesFeatureEnabled() ? remote->eventEditing() : nullptr;
  if (!editing) {
    // Editing off, or no program loaded: the event goes as it came.
    writeFilteredEventOnWorkerQueue(std::move(event));
    return;
  }

  // Whether the program changed anything is read below; only an error is a
  // failure: a program that leaves an event alone has not failed on it.
  APMPError error;
  editing->handleEvent(event.editEvent(), &error);
  if (error) {
    // Copied because the event is moved away on the next line and the log message still needs its
    // name.
    std::string name = event.name();
    writeFilteredEventOnWorkerQueue(std::move(event));
    log.logWithLevel(1, 23223, "Event editing failed. Event name", APMLogContext(APMEventNameForLogging(name)));
    return;
  }
  // Made before writing, since a write may run the program again (an event a
  // conditional user property triggers) and the context belongs to the
  // editor; made from the context in place, since a program's events can
  // hold megabytes of text, which is measured against the engine's limits,
  // never copied whole.
  const APMPEventContext& context = editing->eventContext();
  std::optional<APMEvent> edited;
  // Built only when the program made edits, and while the original is still whole, since the
  // original is passed in as well. If the conversion gives nothing, edited stays empty and the
  // original is written below.
  if (editing->hasEdits()) edited = APMEvent::eventFromEditEvent(context.outputEvent(), &event);
  std::vector<APMEvent> created;
  for (const APMPEvent& editEvent : context.eventsToLog()) {
    // A created event that cannot be converted is left out; the others and the main event are not
    // affected.
    if (std::optional<APMEvent> extra = APMEvent::eventFromCreatedEvent(editEvent)) created.push_back(std::move(*extra));
  }

  writeFilteredEventOnWorkerQueue(edited ? std::move(*edited) : std::move(event));
  // Created events follow the main one and enter at the filtered step, past the editing. The
  // program therefore does not run on its own output and cannot loop on it.
  for (APMEvent& extra : created) writeFilteredEventOnWorkerQueue(std::move(extra));
}

// Stores one event, or just its counts if a daily limit drops it, in a single database block.
// Changes outside the database, such as settings, keychain and identity flags, do not roll back
// with it, so each registers an undo step through putBackIfLost.
void APMMeasurement::writeFilteredEventOnWorkerQueue(APMEvent event) {
  // In turn on the idle identity queue: no wake-up of its thread per event.
  // The metadata's reads below see this one refresh instead of each
  // repeating it.
  APMIdentity::RefreshOncePerScope identityRefreshed(*identity_);
  // Must come before isRealtimeEvent, which reads the conversion flag. The name tested here is the
  // one after editing.
  if (APMIsPurchaseEvent(event.name())) event.setConversion(true);
  APMMonitor& log = monitor();
  std::vector<std::function<void()>> undo;
  // The previous list is set aside and restored after the block, so a write nested inside another
  // collects its own undo steps without mixing them into the outer list.
  std::vector<std::function<void()>>* outer = outsideChanges_;
  outsideChanges_ = &undo;
  const bool kept = database_->performBatchedTransaction([&] {
    // No other connection commits while this one holds the write lock: the
    // cached table answers below ask for their commits once, not each.
    APMSqliteStore::OneCommitCheck commitsChecked(database_->sqliteStore());
    // Returning false anywhere in this block gives up the whole event, including the lifetime
    // value and counts already updated in it.
    if (!updateLifetimeValueWithEvent(event)) return false;
    bool isPublic = APMIsPublicName(event.name());
    APMError error;
    std::optional<APMDailyCounts> counts = database_->dailyCounts(&error);
    if (!counts) {
      log.logWithLevel(1, 23054, "Data loss. Unable to query daily event counts. Error", APMLogContext(error));
      return false;
    }
    // Order matters: this call resets the counts on a new day, so the realtime check after it
    // compares with today's count and not yesterday's. Both calls run before the counts are saved.
    bool write = shouldProcessEvent(event, *counts, isPublic);
    bool realtime = isRealtimeEvent(event, *counts);
    APMError updateError;
    if (!database_->updateDailyCounts(&*counts, &updateError)) {
      log.logWithLevel(1, 23061, "Data loss. Unable to update daily event counts. Name, error",
                       APMLogContext(APMEventNameForLogging(event.name())), APMLogContext(updateError));
      return false;
    }
    // An event over a limit still ends in true, so that its updated counts are kept even though no
    // raw event is stored.
    return write ? writeEvent(event, isPublic, realtime) : true;
  });
  outsideChanges_ = outer;
  if (undo.empty()) return;
  // Undone from last to first, so if one setting was changed twice, the value from before the
  // first change is the one that remains.
  auto putBack = [undo = std::move(undo)] {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
  };
  // A failed block is undone at once. A block that succeeded is still waiting for its batch to
  // commit, so the same undo steps are handed on and run only if that commit does not happen.
  if (!kept) {
    putBack();
    return;
  }
  database_->whenLastBatchedBlockEnds([putBack = std::move(putBack)](bool committed) {
    if (!committed) putBack();
  });
}

// Outside a filtered write there is no list to add to; the undo step is then discarded and the
// change stands.
void APMMeasurement::putBackIfLost(std::function<void()> undo) {
  if (outsideChanges_ != nullptr) outsideChanges_->push_back(std::move(undo));
}

// Returns true for an event that is not a purchase, as there is nothing to record. A purchase
// whose value cannot be recorded returns false, which makes the caller give up the event.
bool APMMeasurement::updateLifetimeValueWithEvent(const APMEvent& event) {
  if (!APMLifetimeValueRecorder::isPurchaseEvent(event)) return true;
  if (APMLifetimeValueRecorder::recordLifetimeValueToDatabase(database_.get(), event)) return true;
  const APMValue* currency = event.parameter("currency");
  const APMValue* value = event.parameter("value");
  monitor().logWithLevel(1, 23053, "Cannot record lifetime value of event. Name, currency code, transaction value",
                         APMLogContext(APMEventNameForLogging(event.name())),
                         APMLogContext(currency != nullptr ? currency->description() : std::string()),
                         APMLogContext(value != nullptr ? value->description() : std::string()));
  return false;
}

// Decides whether the event fits today's limits and counts it either way. The overall limit is
// tested first, then the error limit or the public limit, so an event is held to at most one of
// those two.
bool APMMeasurement::shouldProcessEvent(const APMEvent& event, APMDailyCounts& dailyCounts, bool isPublicEvent) {
  int32_t day = currentDayForDailyCounts();
  if (dailyCounts.day() != day) dailyCounts.resetWithNewDay(day);
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance();
  APMMonitor& log = monitor();
  bool isError = APMIsErrorEvent(event);

  bool dropped = false;
  bool takeBackOne = false;
  // Compared before this event is counted. With a limit of 500, a count of 499 gives -1 and
  // passes; 500 gives 0 and is dropped. The message appears when the excess is 0, 1000, 2000 and
  // so on, which keeps a flood of events from flooding the log.
  int64_t over = int64_t{dailyCounts.allEventsCount()} - remote->maxEventsPerDay();
  if (over >= 0) {
    dropped = true;
    if (over % 1000 == 0) {
      log.logWithLevel(1, 23055, "Data loss. Too many events logged. Name, limit",
                       APMLogContext(APMEventNameForLogging(event.name())), APMLogContext(remote->maxEventsPerDay()));
    }
  } else if (isError) {
    int64_t errorsOver = int64_t{dailyCounts.errorEventsCount()} - remote->maxErrorEventsPerDay();
    if (errorsOver >= 0) {
      // An event dropped by this narrower limit has one taken off the total again below, so
      // rejected errors do not use up the room of other events. The public limit does the same.
      dropped = takeBackOne = true;
      if (errorsOver % 1000 == 0) {
        const APMValue* code = event.parameter("_err");
        log.logWithLevel(1, 23056, "Too many error events logged. Error code, limit",
                         APMLogContext(code != nullptr ? code->description() : std::string()),
                         APMLogContext(remote->maxErrorEventsPerDay()));
      }
    }
  } else if (isPublicEvent) {
    int64_t publicOver = int64_t{dailyCounts.publicEventsCount()} - remote->maxPublicEventsPerDay();
    if (publicOver >= 0) {
      dropped = takeBackOne = true;
      if (publicOver % 1000 == 0) {
        log.logWithLevel(1, 23057, "Data loss. Too many public events logged. Name, limit",
                         APMLogContext(APMEventNameForLogging(event.name())),
                         APMLogContext(remote->maxPublicEventsPerDay()));
      }
      // Raised for every event over the public limit, unlike the log line, which is held to one in
      // a thousand.
      APMLogErrorEvent(16);
    }
  }

  if (isError) {
    dailyCounts.incrementErrorEventsCountForCurrentDay(day);
  } else {
    // Array items weigh in as well: an event with 3 of them counts as 4. The sum is made in 64
    // bits and capped, since the counter takes a 32-bit amount and a larger one would not fit.
    int64_t effective = 1 + APMTotalArrayItemCount(event);
    if (effective > std::numeric_limits<int32_t>::max()) effective = std::numeric_limits<int32_t>::max();
    dailyCounts.incrementCountsForCurrentDay(day, isPublicEvent, false, static_cast<int32_t>(effective));
  }
  if (takeBackOne) dailyCounts.decrementAllEventsCount();
  return !dropped;
}

// Returns whether the row is stored as realtime and may also change the event's own flags.
// Conversions can earn a realtime row without the flag; an event that has the flag loses it once
// the daily limit is used up.
bool APMMeasurement::isRealtimeEvent(APMEvent& event, const APMDailyCounts& dailyCounts) {
  std::shared_ptr<APMRemoteConfig> remote = remoteConfigInstance();
  const std::string& name = event.name();
  // Debug mode and these three names are exempt from the daily limit.
  bool subjectToLimit = !(monitor().isDebugModeEnabled() || name == "_iap" || name == "_f" || name == "_fx");
  int32_t maxRealtime = remote->maxRealtimeEventCountPerDay();
  bool underLimit = dailyCounts.realtimeCount() < maxRealtime;

  bool answer = false;
  // With a maximum of 10 and 10 already used, an ordinary conversion gets false, while a
  // conversion named "_iap" still gets true.
  if (event.isConversion() || remote->isEventCustomConversion(name)) answer = underLimit || !subjectToLimit;
  if (event.isRealtime() && subjectToLimit && !underLimit) {
    event.setRealtime(false);
    monitor().logWithLevel(4, 23060, "Too many real-time events. Event is no longer real-time. Event name, parameters",
                           APMLogContext(APMEventNameForLogging(name)), ParametersContext(event));
  }
  // Has to precede the return, because in debug mode it sets the realtime flag that the return
  // reads.
  maybeAddDebugAndRealtimeParameters(event);
  return answer || event.isRealtime();
}

void APMMeasurement::maybeAddDebugAndRealtimeParameters(APMEvent& event) {
  if (!monitor().isDebugModeEnabled()) return;
  event.setRealtime(true);
  event.setDebug(true);
  monitor().logWithLevel(7, 23073, "Debug mode is enabled. Marking event as debug and real-time. Event name, parameters",
                         APMLogContext(APMEventNameForLogging(event.name())), ParametersContext(event));
}

// Writes the aggregates row, metadata and raw event in that order. The event must already have its
// final flags. Returning false makes the caller's block fail, which also gives up the counts saved
// just before.
bool APMMeasurement::writeEvent(const APMEvent& event, bool isPublicEvent, bool isRealtime) {
  APMMonitor& log = monitor();
  const std::string& name = event.name();
  APMLogContext nameContext(APMEventNameForLogging(name));

  APMError error;
  std::optional<APMEventAggregates> aggregates = database_->eventAggregatesWithName(name, &error);
  // No aggregates and no error means the name has not been stored before; only an error is a
  // failure.
  if (!aggregates && HasError(error)) {
    log.logWithLevel(1, 23063, "Cannot query event aggregates. Name, error", nameContext, APMLogContext(error));
    return false;
  }
  if (!aggregates) {
    if (isPublicEvent) {
      APMError countError;
      std::optional<platform::Value> count = database_->publicEventCount(&countError);
      if (!count) {
        log.logWithLevel(1, 23064, "Cannot query event count. Error", APMLogContext(countError));
        return false;
      }
      // The limit applies to new public names; names already on record are not held to it. With a
      // limit of 500, a count of 499 lets the new name in and 500 refuses it. A count that is not
      // a number is read as 0.
      if (count->numberAsInt64().value_or(0) >= remoteConfigInstance()->maxEventNameCardinality()) {
        log.logWithLevel(1, 23065, "Cannot set event. Reached limit on set events. Name", nameContext);
        APMLogErrorEvent(8);
        return false;
      }
    }
    std::optional<APMEventAggregates> row = APMEventAggregates::initWithName(name, 0, 0, 0, 0);
    APMError updateError;
    if (!row || !database_->updateEventAggregates(&*row, &updateError)) {
      log.logWithLevel(1, 23066, "Data loss. Cannot record event aggregates. Error", APMLogContext(updateError));
      return false;
    }
  }

  if (identity_->shouldSetLastAdvertisingIDResetUserProperty()) {
    // Done before the user properties are read below, so that the metadata of this very event
    // already includes the new one.
    setLastAdvertisingIDResetUserPropertyOnWorkerQueue();
    std::weak_ptr<APMIdentity> identity = identity_;
    // The identity is held weakly, since this step may wait for the end of a batch and must not
    // keep the object alive until then.
    putBackIfLost([identity] {
      if (auto kept = identity.lock()) kept->setShouldSetLastAdvertisingIDResetUserProperty(true);
    });
  }

  APMError attributesError;
  std::optional<std::vector<APMUserAttribute>> attributes =
      database_->userAttributesIncludingInternal(true, &attributesError);
  if (!attributes) {
    log.logWithLevel(1, 23067, "Data loss. Cannot query user properties. Error", APMLogContext(attributesError));
    return false;
  }

  std::shared_ptr<APMPBMeasurementBundle> metadata = createRawEventMetadataWithUserAttributes(*attributes);
  if (!metadata) return false;
  std::optional<std::string> resettableID = APMPBGetString(metadata.get(), kBundleResettableDeviceIDField);
  if (resettableID && !resettableID->empty()) {
    // A device ID is now present, so an earlier "_f" stored without one can be followed up by an
    // "_fx" event.
    if (persistedConfig_->unmatchedFirstOpenWithoutIDFA()) logFirstOpenConsentedEvent(event.timestamp());
  } else if (name == "_f") {
    std::shared_ptr<APMPersistedConfig> persisted = persistedConfig_;
    // The earlier value is remembered because it may already have been true; undoing must bring it
    // back and not simply clear the flag.
    const bool before = persisted->unmatchedFirstOpenWithoutIDFA();
    persisted->setUnmatchedFirstOpenWithoutIDFA(true);
    putBackIfLost([persisted, before] { persisted->setUnmatchedFirstOpenWithoutIDFA(before); });
  }

  // Encoded once: the fingerprint below and the stored row are of the same bytes.
  std::optional<std::vector<uint8_t>> encoded = metadata->protoBuffer();
  // Links the raw event to its metadata row. Events with identical metadata bytes get the same
  // fingerprint and so share one stored row.
  const int64_t fingerprint = apm_64LSBMD5(encoded ? *encoded : platform::Bytes{});
  APMError metadataError;
  const bool metadataStored =
      encoded ? database_->insertIfNotExistsRawEventMetadataBytes(std::move(*encoded), fingerprint, &metadataError)
              : database_->insertIfNotExistsRawEventMetadata(metadata.get(), &metadataError);
  if (!metadataStored) {
    log.logWithLevel(1, 23068, "Data loss. Cannot record event metadata. Error", APMLogContext(metadataError));
    return false;
  }

  APMError limitError;
  // Room is made before the insert, so the event being written is not among those deleted.
  std::optional<int64_t> deleted = database_->deleteRawEventsOverAbsoluteLimit(&limitError);
  if (!deleted) {
    log.logWithLevel(1, 23069, "Data loss. Unable to check raw event storage limit. Error", APMLogContext(limitError));
    return false;
  }
  if (*deleted != 0) {
    log.logWithLevel(4, 23070, "Data loss. Too many events stored on disk. Deleted count", APMLogContext(*deleted));
  }

  APMError insertError;
  if (!database_->insertRawEvent(&event, fingerprint, isRealtime, &insertError)) {
    log.logWithLevel(1, 23071, "Data loss. Cannot record raw event. Error", APMLogContext(insertError));
    return false;
  }

  if (name == "_f") {
    std::optional<std::string> stored = previousFirstOpenCount();
    // No stored count gives 1 and "3" gives 4. Unreadable text or a negative number restarts at 0
    // and gives 1. At the 64-bit maximum the count stays put, as adding one would overflow.
    int64_t count = stored ? ParseInt64(*stored).value_or(0) : 0;
    if (count < 1) count = 0;
    if (count != std::numeric_limits<int64_t>::max()) ++count;
    setPreviousFirstOpenCount(std::to_string(count));
    std::weak_ptr<APMMeasurement> weak = weak_from_this();
    // The stored text is put back as it was, not recalculated; if there was none, the item is
    // deleted again.
    putBackIfLost([weak, stored] {
      if (auto self = weak.lock()) self->setPreviousFirstOpenCount(stored);
    });
  }
  if (log.isLoggableLevel(7)) {
    log.logWithLevel(7, 23072, "Event logged. Event name, event params", nameContext, ParametersContext(event));
  }
  return true;
}

// Clears the flag right away, so the next event with a device ID does not schedule a second "_fx".
// The event takes the timestamp of the one being written, not the time at which the block runs.
void APMMeasurement::logFirstOpenConsentedEvent(double timestamp) {
  persistedConfig_->setUnmatchedFirstOpenWithoutIDFA(false);
  // Called while the consenting event is written: should that write be
  // lost, the first open stays unmatched and this "_fx" is not written.
  auto withdrawn = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<APMPersistedConfig> persisted = persistedConfig_;
  putBackIfLost([persisted, withdrawn] {
    withdrawn->store(true);
    persisted->setUnmatchedFirstOpenWithoutIDFA(true);
  });
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // Scheduled instead of written here, because the caller is still inside its database block. The
  // withdrawn flag is read when the block runs, so an undo that happened in between still stops
  // the event.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:917", [weak, timestamp, withdrawn] {
    auto self = weak.lock();
    if (!self || withdrawn->load()) return;
    std::optional<APMEvent> consented =
        APMEvent::initWithOrigin("auto", false, "_fx", timestamp, 0, APMEvent::Parameters{});
    if (!consented) return;
    consented->setRealtime(true);
    self->writeEventOnWorkerQueue(std::move(*consented));
  });
}

// ---- Previous first-open count ----

std::optional<std::string> APMMeasurement::previousFirstOpenCount() const {
  return APMKeychainWrapper::keychainValueWithIdentifier(kPreviousFirstOpenCountIdentifier, appID_);
}

// No value deletes the item instead of storing a zero, which lets an undo restore the state before
// the first count was written.
void APMMeasurement::setPreviousFirstOpenCount(const std::optional<std::string>& count) {
  if (count) {
    APMKeychainWrapper::upsertKeychainValue(*count, kPreviousFirstOpenCountIdentifier, appID_);
  } else {
    APMKeychainWrapper::deleteKeychainValueWithIdentifier(kPreviousFirstOpenCountIdentifier, appID_);
  }
}
