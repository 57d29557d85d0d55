/*
 * Keeps two process-wide counters and a table of listeners. Ending a sign-in moves both counters
 * and ending the screens moves one; either then tells the listeners in the order they registered.
 */
#include "Facility/Storage/SignInSession.h"

#include <map>
#include <vector>

namespace {

SignInSession::Number signInNumber = 1;
SignInSession::Number screensNumber = 1;
SignInSession::ListenerId nextListener = 1;

// Never freed, so a listener can still be erased during static destruction.
std::map<SignInSession::ListenerId, SignInSession::Listener>& listeners() {
  static auto* registered = new std::map<SignInSession::ListenerId, SignInSession::Listener>();
  return *registered;
}

void tell(SignInSession::End end) {
  // A listener may start or stop listening while it is told.
  std::vector<SignInSession::ListenerId> ids;
  for (const auto& [id, listener] : listeners()) ids.push_back(id);
  for (auto id : ids) {
    // Looked up again each time: one erased earlier in this round is skipped, and one added during
    // it waits for the next end.
    auto found = listeners().find(id);
    if (found == listeners().end()) continue;
    // A copy, so a listener that erases itself does not destroy the function being run.
    auto listener = found->second;
    if (listener) listener(end);
  }
}

}  // namespace

SignInSession::Number SignInSession::current() { return signInNumber; }

SignInSession::Number SignInSession::screens() { return screensNumber; }

void SignInSession::advance() {
  // From 1 and 1 this gives 2 and 2; a role switch then gives 2 and 3.
  ++signInNumber;
  ++screensNumber;
  tell(End::signIn);
}

void SignInSession::leaveScreens() {
  ++screensNumber;
  tell(End::screens);
}

SignInSession::ListenerId SignInSession::listen(Listener listener) {
  const ListenerId id = nextListener++;
  listeners().emplace(id, std::move(listener));
  return id;
}

void SignInSession::stopListening(ListenerId id) { listeners().erase(id); }
