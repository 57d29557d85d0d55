// The access-token refresh and the replay of requests parked on a 401.
//
// The scene delegate keeps the parked requests and their callers; this class
// runs one refresh at a time with the stored refresh token, stores the new
// tokens and sends the parked requests again in the order of their 401.
// A failed refresh more than 30 s after the last accepted one (or the first
// one after launch) signs the user out; a failure within that window replays
// with the old token once, and a replayed request answered 401 again signs
// out.
//
// The refresh belongs to the sign-in session it was sent in (SignInSession):
// a reply after that sign-in ended, even when the same employee signed in
// again, changes nothing: no tokens stored, no sign-out, no replay, and the
// single-flight flag of the session on show stays as it is. A role switch
// does not end it: its tokens are stored, rotated ones included. A parked
// request belongs to the screens that sent it: a replay carries only those
// of the screens on show, whichever 401 started the refresh, so one parked
// behind a refresh begun by screens a role switch left still goes out.
//
// A replayed request keeps the client's promise: its completion hears the
// reply, or its notDelivered runs when the replay is refused offline or gets
// no reply. A refresh that gets no reply leaves the queue parked for the
// next refresh. Where its screens end (a sign-out, a role switch, a replay
// refused again, a reply for an earlier sign-in) neither runs: those screens
// are gone.
// Main loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Facility/Network/APIRequest.h"
#include "Facility/Network/DataResponse.h"
#include "Facility/Models/MDLGetAccessToken.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/App/SceneDelegate.h"

class AccessTokenRefresher {
 public:
  static constexpr double kFailureToleranceSeconds = 30.0;
  static constexpr const char* kDeviceType = "ios";

  static AccessTokenRefresher& shared();

  // True when a refresh can follow a 401: the delegate has a login record
  // with a refresh token.
  bool canRefresh(SceneDelegate& delegate);
  // Forgets the requests parked by screens that have gone.
  static void dropEndedSessions(SceneDelegate& delegate);
  // Starts a refresh for the parked request, unless one is under way or
  // there is no refresh token. The flag and the parked requests are those
  // of the scene delegate in charge now.
  void refreshAccessToken(const APIRequestPtr& request);
  // The refresh reply, once the loader is hidden; `session` and `screens`
  // are those the refresh was sent in.
  void handleAccessTokenResponse(const DataResponse<MDLGetAccessToken>& response, SignInSession::Number session,
                                 SignInSession::Number screens);
  // Empties the queue and sends again the requests parked by the screens on
  // show; the others are dropped.
  void replayPendingRequests();
  void replayRequest(const APIRequestPtr& request, SceneDelegate::ParkedCaller caller);

  // Wall time (seconds since 1970) of the last accepted refresh; 0 before the
  // first one of this scene delegate.
  double lastApiCallTime() { return stateFor(currentDelegate()).lastAccepted; }
  // At every sign-in and sign-out (it listens from its creation on): the
  // next user's first failed refresh is treated as the first after launch,
  // the previous user's accepted refresh grants no grace.
  void forgetAcceptedRefresh() { state_.lastAccepted = 0; }

 private:
  struct State {
    std::weak_ptr<SceneDelegate> owner;
    double lastAccepted = 0;
  };
  AccessTokenRefresher() = default;
  static std::shared_ptr<SceneDelegate> currentDelegate();
  // The state of this scene delegate; a new delegate starts afresh.
  State& stateFor(const std::shared_ptr<SceneDelegate>& delegate);
  State state_;
};
