// The sign-in session and the screens on show, each a number. A sign-in or
// a sign-out ends the sign-in with its screens; a role switch, which gives
// the window the dashboard of another role, ends the screens only: the
// sign-in itself (its tokens, its login record) goes on.
//
// Whatever is asked for records the numbers it was asked in, so its answer
// can tell whether what asked is still on show: what one user's screens
// asked for is never answered, parked or replayed for another user's (even
// the same employee's) or for the screens a role switch put in their place.
// The token refresh belongs to the sign-in, not to a screen: it outlives a
// role switch.
//
// Every holder of session state listens, and is told of each end once the
// numbers have moved; so no holder is left out of a list kept by hand.
// Main loop only.
#pragma once

#include <cstdint>
#include <functional>

class SignInSession {
 public:
  using Number = std::uint64_t;
  using ListenerId = std::uint64_t;

  // What ended.
  enum class End {
    signIn,   // a sign-in or a sign-out: the sign-in on show, and its screens
    screens,  // a role switch: the screens on show only
  };
  using Listener = std::function<void(End)>;

  // The sign-in on show now.
  static Number current();
  // The screens on show now; moves with every end.
  static Number screens();
  // A sign-in or a sign-out: the sign-in on show ends, with its screens.
  static void advance();
  // A role switch: the screens on show end; the sign-in goes on.
  static void leaveScreens();

  // A listener hears every end until it stops listening; one that stops
  // while an end is told is not told of it any more.
  static ListenerId listen(Listener listener);
  static void stopListening(ListenerId id);
};
