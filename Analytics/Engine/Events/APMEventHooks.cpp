/*
 * Holds two process-wide callbacks, one that receives internal events and one that answers the
 * parameter limits, behind a single mutex. Reading copies the callback under the lock, and the
 * call is made after the lock is released, so a callback may itself set, read or reset a slot
 * without deadlock.
 */
#include "Analytics/Engine/Events/APMEventHooks.h"

#include <mutex>
#include <utility>

namespace {

struct EventHookSlots {
  std::mutex mu;
  APMEventHooks::InternalEventLogger logger;
  std::function<APMEventHooks::ParameterLimits()> limits;
};

EventHookSlots& EventHookShared() {
  // Allocated on first use and never deleted, so code that runs while static objects are destroyed
  // still finds a live mutex.
  static EventHookSlots* slots = new EventHookSlots;
  return *slots;
}

// A copy of one slot, taken under the lock and called outside it.
template <typename Slot>
Slot EventHookCopy(Slot EventHookSlots::*slot) {
  std::lock_guard<std::mutex> lock(EventHookShared().mu);
  return EventHookShared().*slot;
}

template <typename Slot>
void EventHookStore(Slot EventHookSlots::*slot, Slot value) {
  std::lock_guard<std::mutex> lock(EventHookShared().mu);
  EventHookShared().*slot = std::move(value);
}

}  // namespace

void APMEventHooks::setInternalEventLogger(InternalEventLogger logger) {
  EventHookStore(&EventHookSlots::logger, std::move(logger));
}

APMEventHooks::InternalEventLogger APMEventHooks::internalEventLogger() {
  return EventHookCopy(&EventHookSlots::logger);
}

void APMEventHooks::logInternalEvent(const std::string& origin, const std::string& name,
                                     const APMEvent::Parameters& parameters) {
  InternalEventLogger logger = internalEventLogger();
  if (logger) logger(origin, name, parameters);
}

void APMEventHooks::setParameterLimitsProvider(std::function<ParameterLimits()> provider) {
  EventHookStore(&EventHookSlots::limits, std::move(provider));
}

APMEventHooks::ParameterLimits APMEventHooks::parameterLimits() {
  // The copy can still run after reset() or a replacement on another thread, so what a provider
  // captures must outlive that call.
  std::function<ParameterLimits()> provider = EventHookCopy(&EventHookSlots::limits);
  return provider ? provider() : ParameterLimits{};
}

void APMEventHooks::reset() {
  std::lock_guard<std::mutex> lock(EventHookShared().mu);
  EventHookShared().logger = nullptr;
  EventHookShared().limits = nullptr;
}
