// Where the HTTP client parks requests refused with 401 while a new access
// token is fetched. The app's scene delegate holds them and runs the refresh;
// the client finds it through the current session.
#pragma once

#include <functional>

#include "Facility/Network/APIRequest.h"
#include "Facility/Network/ReplyHandler.h"
#include "Facility/Storage/SignInSession.h"

class TokenRefreshParking {
 public:
  using NotDelivered = std::function<void()>;
  // A parked caller, with both callbacks of the request and the screens it
  // was sent from (SignInSession::screens): the replay hands the reply to
  // `handler`, or runs `notDelivered` when the replay is refused offline or
  // gets no reply. Either may be empty.
  struct ParkedCaller {
    ReplyHandler handler;
    NotDelivered notDelivered;
    SignInSession::Number screens = 0;
  };

  virtual ~TokenRefreshParking() = default;
  // The reply to the token request of the sign-in on show arrived.
  virtual void tokenRequestFinished() = 0;
  // Parks the request with its caller and starts the refresh unless one
  // runs. False, with nothing parked, when no refresh can follow: no login
  // record, or no refresh token.
  virtual bool park(const APIRequestPtr& request, ParkedCaller caller) = 0;
  // The token itself was refused: sign out.
  virtual void clearSession() = 0;
};
