// The delegate of the app's one scene: owns the window, chooses the root
// screen from the stored sign-in state, finds the current login record, and
// holds the requests parked while an access token is refreshed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Facility/Network/APIRequest.h"
#include "Facility/Network/DataResponse.h"
#include "Facility/Network/TokenRefreshParking.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Models/MDLLogout.h"
#include "Facility/Storage/UserType.h"
#include "Platform/UIKit/SceneDelegate.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

class SceneDelegate : public uikit::SceneDelegate,
                      public SessionActions,
                      public TokenRefreshParking,
                      public std::enable_shared_from_this<SceneDelegate> {
 public:
  using ParkedCaller = TokenRefreshParking::ParkedCaller;

  // Installs the lookup behind LocalStorage::currentSceneDelegate() and
  // listens for the ends of sign-in sessions and screens.
  SceneDelegate();
  ~SceneDelegate() override;

  std::shared_ptr<uikit::Window> window() const override { return window_; }
  void setWindow(std::shared_ptr<uikit::Window> w) { window_ = std::move(w); }
  std::optional<UserType> userType;
  uikit::ViewControllerPtr currentController;

  // Requests waiting for a new access token, with their callers (same index)
  // and the sign-in session each was sent in.
  std::vector<APIRequestPtr> arrApiRequests;
  std::vector<ParkedCaller> arrResponseHandlers;
  bool isAccessTokenApiRunning = false;

  // Scene life cycle.
  void sceneWillConnectToSessionOptions(uikit::Scene& scene, uikit::SceneSession& session,
                                        const uikit::SceneConnectionOptions& options) override;
  void sceneDidBecomeActive(uikit::Scene& scene) override;
  void sceneWillEnterForeground(uikit::Scene& scene) override;
  void sceneWillResignActive(uikit::Scene& scene) override;
  void sceneDidEnterBackground(uikit::Scene& scene) override;
  void sceneDidDisconnect(uikit::Scene& scene) override;

  void setupWindow(uikit::Scene& scene);
  // The root choice from the stored state; a dashboard only when signedIn(),
  // of the role the stored login record names. Any other sign-in (the flag
  // without its login record, a record naming no known role) is ended
  // first, as a sign-out ends one, with one log line.
  void setRootViewController() override;
  // The first login record of the stored "empid"; sets userType from it.
  // None while a sign-out is pending (its keys stayed stored).
  std::shared_ptr<LoginEntity> currentLoginEntity() override;
  // The one answer to "is someone signed in?": a kept login record of a
  // known role.
  bool signedIn() override;
  std::optional<UserType> sessionUserType() const override { return userType; }
  void setSessionUserType(std::optional<UserType> type) override { userType = type; }
  uikit::ViewControllerPtr sessionCurrentController() const override { return currentController; }
  void setSessionCurrentController(uikit::ViewControllerPtr controller) override {
    currentController = std::move(controller);
  }
  // Sign-out: removes the session keys and the tap-and-go keys in one
  // write, ends the sign-in session (every holder of its state hears of it:
  // the parked requests are forgotten, neither of their callbacks runs, the
  // door engine's attempts end), then chooses the root again. The session
  // ends even when the keys cannot be removed: the removal stays pending
  // (PendingSignOut) and the person is told.
  void clearSession() override;
  void tokenRequestFinished() override { isAccessTokenApiRunning = false; }
  // Refuses (false) when no refresh can follow; forgets what an ended
  // session left parked.
  bool park(const APIRequestPtr& request, ParkedCaller caller) override;
  // Signs the user out on the server (after a Yes/No question when asked to),
  // then clears the session on success.
  void logout(bool withConfirmation) override;
  // What the logout reply does: clears the session and toasts on success,
  // otherwise shows the server's message and keeps everything.
  void handleLogoutReply(const DataResponse<MDLLogout>& reply);
  // Starts the access-token refresh for a parked request.
  virtual void refreshAccessToken(const APIRequestPtr& request);

 private:
  // Everything of a sign-out but the root choice. The stored keys go in one
  // write; false when it could not be stored now (it stays pending).
  bool endSession();
  // Ends a stored sign-in that is no session (record: the current one, whose
  // role is unknown), unless this run already ended it.
  void endHalfSignIn(const std::shared_ptr<LoginEntity>& record);
  // The stored sign-in is one a sign-out not stored yet ended.
  bool endedThisRun() const;
  // A sign-in or its screens ended: what was parked for them goes.
  void sessionEnded(SignInSession::End end);
  SignInSession::ListenerId sessionListener_;
  std::shared_ptr<uikit::Window> window_;
  // The last look for the login record found no answer: the store could not
  // be read (busy, unreadable), which says nothing of whether it holds one.
  bool loginUnknown_ = false;
};
