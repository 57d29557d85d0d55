// The facade's log-event interceptor and listeners. Their state changes on
// the serial queue (directly when the caller is already there).
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalyticsState.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"

namespace {

// On the serial queue: at once when already there, else in order behind the
// held calls.
void OnSerialQueue(std::function<void()> block) {
  // Inline running lets a caller already on the serial queue see its change at its next line,
  // rather than after whatever is queued. The block may take the state's lock, so a caller must
  // not hold it here.
  if (APMAnalytics::isCurrentQueueSerialQueue()) {
    block();
  } else {
    APMAnalytics::queueOperationWithBlock(std::move(block));
  }
}

}  // namespace

void APMAnalytics::setLogEventInterceptor(LogEventInterceptor interceptor) {
  // An empty interceptor is stored like any other and so clears the current one.
  OnSerialQueue([interceptor = std::move(interceptor)]() mutable {
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mu);
    shared.interceptor = std::move(interceptor);
  });
}

APMAnalytics::LogEventInterceptor APMAnalytics::logEventInterceptor() {
  State& shared = state();
  std::lock_guard<std::mutex> lock(shared.mu);
  // The copy lets the caller run the interceptor after the lock is released, even if it is
  // replaced meanwhile.
  return shared.interceptor;
}

APMAnalytics::ListenerToken APMAnalytics::addLogEventListener(LogEventListener listener) {
  if (!listener) {
    APMMeasurementMonitor().logWithLevel(2, 25012, "Attempted addition of nil log event listener.");
    return 0;
  }
  // The token is drawn before the block is queued, so the caller has it at once even if the
  // listener is only registered after the start.
  ListenerToken token = state().nextListenerToken.fetch_add(1);
  OnSerialQueue([token, listener = std::move(listener)]() mutable {
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mu);
    // The map stays once made, even when emptied; removal relies on this to tell "never any
    // listener" from "unknown token".
    if (!shared.listeners) shared.listeners.emplace();
    shared.listeners->insert_or_assign(token, std::move(listener));
  });
  return token;
}

void APMAnalytics::removeLogEventListener(ListenerToken token) {
  if (token == 0) {
    APMMeasurementMonitor().logWithLevel(2, 25013, "Attempted removal of nil log event.");
    return;
  }
  // Removal is queued even from the serial queue. An add and a remove of token 1 made before the
  // start are held and run in that order, so the erase finds its entry.
  queueOperationWithBlock([token] {
    State& shared = state();
    bool neverAdded = false;
    bool unknown = false;
    {
      std::lock_guard<std::mutex> lock(shared.mu);
      neverAdded = !shared.listeners.has_value();
      // With tokens 1 and 2 held, removing 3 erases nothing and counts as unknown, as does
      // removing 1 twice. The result is logged after the lock is released.
      unknown = !neverAdded && shared.listeners->erase(token) == 0;
    }
    if (neverAdded) {
      APMMeasurementMonitor().logWithLevel(2, 25014, "Attempted removal of nil log event listener.");
    } else if (unknown) {
      APMMeasurementMonitor().logWithLevel(2, 25015, "Attempted removal of log event listener with invalid token.");
    }
  });
}

void APMAnalytics::notifyEventListeners(const APMEvent& event) {
  queueOperationWithBlock([event] { notifyEventListenersOnSerialQueue(event); });
}

void APMAnalytics::notifyEventListenersOnSerialQueue(const APMEvent& event) {
  std::vector<LogEventListener> listeners;
  {
    State& shared = state();
    std::lock_guard<std::mutex> lock(shared.mu);
    if (!shared.listeners) return;
    // The map is ordered by token, so listeners hear the event in the order their tokens were
    // issued. One removed during the round still hears this event.
    for (const auto& [token, listener] : *shared.listeners) listeners.push_back(listener);
  }
  // Called outside the lock: a listener may add or remove listeners.
  for (const LogEventListener& listener : listeners) listener(event);
}
