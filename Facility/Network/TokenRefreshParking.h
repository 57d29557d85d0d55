// Where the HTTP client parks requests refused with 401 while a new access
// token is fetched. The app's scene delegate holds them and runs the refresh;
// the client finds it through the current session.
#pragma once

#include <functional>

#include "Facility/Network/APIRequest.h"
#include "Facility/Network/DataResponse.h"

class TokenRefreshParking {
 public:
  using ResponseHandler = std::function<void(const HTTPExchange&)>;
  using NotDelivered = std::function<void()>;
  // A parked caller, with both callbacks of the request: the replay hands
  // the reply to `completion`, or runs `notDelivered` when the replay is
  // refused offline or gets no reply. Either may be empty.
  struct ParkedCaller {
    ResponseHandler completion;
    NotDelivered notDelivered;
  };

  virtual ~TokenRefreshParking() = default;
  // The reply to the token request arrived.
  virtual void tokenRequestFinished() = 0;
  // Parks the request with its caller and starts the refresh unless one runs.
  virtual void park(const APIRequestPtr& request, ParkedCaller caller) = 0;
  // The token itself was refused: sign out.
  virtual void clearSession() = 0;
};
