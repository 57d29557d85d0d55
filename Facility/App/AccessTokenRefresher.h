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
// The refresh and every replay record the sign-in session they were sent in
// (SignInSession). A reply of an ended session, even of the same employee
// signed in again, changes nothing: no tokens stored, no sign-out, no
// replay, and the single-flight flag of the session on show stays as it is.
// A replay carries only requests parked in the refresh's own session.
//
// A replayed request keeps the client's promise: its completion hears the
// reply, or its notDelivered runs when the replay is refused offline or gets
// no reply. A refresh that gets no reply leaves the queue parked for the
// next refresh. Where the session ends (a sign-out, a replay refused again,
// a reply for an earlier sign-in) neither runs: those screens are gone.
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
  // Forgets the requests parked in a session that has ended.
  static void dropEndedSessions(SceneDelegate& delegate);
  // Starts a refresh for the parked request, unless one is under way or
  // there is no refresh token. The flag and the parked requests are those
  // of the scene delegate in charge now.
  void refreshAccessToken(const APIRequestPtr& request);
  // The refresh reply, once the loader is hidden; `session` is the sign-in
  // session the refresh was sent in.
  void handleAccessTokenResponse(const DataResponse<MDLGetAccessToken>& response, const std::weak_ptr<APIRequest>& start,
                                 SignInSession::Number session);
  // Empties the queue and sends again the requests parked in `session`
  // (when it is the one on show); the others are dropped.
  void replayPendingRequests(SignInSession::Number session);
  void replayRequest(const APIRequestPtr& request, SceneDelegate::ParkedCaller caller);

  // Wall time (seconds since 1970) of the last accepted refresh; 0 before the
  // first one of this scene delegate.
  double lastApiCallTime() { return stateFor(currentDelegate()).lastAccepted; }
  // After a sign-out the next user's first failed refresh is treated as the
  // first after launch: the previous user's accepted refresh grants no grace.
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
