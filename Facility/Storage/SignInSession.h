// The sign-in session: a number raised by every sign-in and every sign-out.
// Each request and each token refresh records the number it was sent in, so
// a reply can tell whether the session that asked is still the one on show:
// what one user asked for is never answered, parked or replayed in another
// user's session, even when both are the same employee. Main loop only.
#pragma once

#include <cstdint>

class SignInSession {
 public:
  using Number = std::uint64_t;

  // The session on show now.
  static Number current();
  // A sign-in or a sign-out: the session on show ends.
  static void advance();
};
