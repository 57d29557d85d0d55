#include "Facility/App/SceneDelegate.h"

#include "Facility/BLE+MainMethods/BLETapAndGodDefaultValue.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/APIManager.h"
#include "Facility/App/AccessTokenRefresher.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Services/NotificationCountRefresher.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/Confirmation.h"
#include "Facility/Widgets/SuperNavigationController.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/IQKeyboardManager.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/WindowScene.h"

namespace {

std::shared_ptr<SceneDelegate> FirstConnectedSceneDelegate() {
  const auto& scenes = uikit::Application::shared().connectedScenes();
  if (scenes.empty()) return nullptr;
  return std::dynamic_pointer_cast<SceneDelegate>(scenes.front()->delegate());
}

}  // namespace

SceneDelegate::SceneDelegate()
    : sessionListener_(SignInSession::listen([this](SignInSession::End end) { sessionEnded(end); })) {
  LocalStorage::setSceneDelegateLookup(&FirstConnectedSceneDelegate);
  // The refresher hears of session ends from its creation on.
  (void)AccessTokenRefresher::shared();
}

SceneDelegate::~SceneDelegate() { SignInSession::stopListening(sessionListener_); }

void SceneDelegate::sessionEnded(SignInSession::End end) {
  // What was parked asked for screens that are gone: neither of its
  // callbacks runs, and nothing of it is replayed.
  arrApiRequests.clear();
  arrResponseHandlers.clear();
  // A refresh under way goes on through a role switch, its flag with it;
  // one of an ended sign-in is answered to nobody.
  if (end == SignInSession::End::signIn) isAccessTokenApiRunning = false;
}

bool SceneDelegate::park(const APIRequestPtr& request, ParkedCaller caller) {
  if (!AccessTokenRefresher::shared().canRefresh(*this)) return false;
  AccessTokenRefresher::dropEndedSessions(*this);
  arrApiRequests.push_back(request);
  arrResponseHandlers.push_back(std::move(caller));
  if (!isAccessTokenApiRunning) refreshAccessToken(request);
  return true;
}

void SceneDelegate::sceneWillConnectToSessionOptions(uikit::Scene& scene, uikit::SceneSession& session,
                                                     const uikit::SceneConnectionOptions& options) {
  (void)session, (void)options;
  setupWindow(scene);
}

void SceneDelegate::sceneDidBecomeActive(uikit::Scene& scene) { (void)scene; }

void SceneDelegate::sceneWillEnterForeground(uikit::Scene& scene) {
  (void)scene;
  NotificationCountRefresher::refreshNotificationCount();
}

void SceneDelegate::sceneWillResignActive(uikit::Scene& scene) {
  (void)scene;
  TarneloBLE::shared().startBeaconAdvertising();
}

void SceneDelegate::sceneDidEnterBackground(uikit::Scene& scene) {
  (void)scene;
  TarneloBLE::shared().startBeaconAdvertising();
}

void SceneDelegate::sceneDidDisconnect(uikit::Scene& scene) {
  (void)scene;
  TarneloBLE::shared().startBeaconAdvertising();
}

void SceneDelegate::setupWindow(uikit::Scene& scene) {
  auto* windowScene = dynamic_cast<uikit::WindowScene*>(&scene);
  if (!windowScene) return;
  auto& keyboard = uikit::IQKeyboardManager::shared();
  keyboard.enable = true;
  keyboard.shouldResignOnTouchOutside = true;
  keyboard.toolbarTintColor = AppColor::darkBlue();
  auto w = std::make_shared<uikit::Window>(std::dynamic_pointer_cast<uikit::WindowScene>(windowScene->shared_from_this()));
  w->makeKeyAndVisible();
  window_ = w;
  w->setBackgroundColor(AppColor::white());
  setRootViewController();
}

void SceneDelegate::setRootViewController() {
  auto show = [this](StoryboardName storyboard, const char* screen) {
    if (!window_) return;
    auto controller = Storyboards::instantiateScreen(storyboard, screen);
    if (!controller) {
      platform::LogError(std::string("Root screen could not be made: ") + screen);
      return;
    }
    window_->setRootViewController(controller);
  };
  // A sign-out this run could not store is stored before anything reads
  // the keys it removes.
  (void)PendingSignOut::retry();
  auto delegate = LocalStorage::currentSceneDelegate();
  SceneDelegate& target = delegate ? *delegate : *this;
  // The role is the stored record's own: a role an earlier sign-in of this
  // run left in memory never picks the dashboard.
  auto record = delegate ? target.currentLoginEntity() : nullptr;
  std::optional<UserType> role;
  if (record && record->logintype) role = UserTypes::fromLoginLetter(*record->logintype);
  if (!role && delegate && target.loginUnknown_) {
    // A store that cannot be read now may hold the record: the sign-in's
    // keys stay for a start that reads it, and this run shows the landing
    // screen (the store is tried again at the next sign-in).
    platform::LogWarning("The login record cannot be read now: the stored sign-in is kept, the landing screen shown");
  } else if (!role) {
    target.endHalfSignIn(record);
  }
  if (!UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited)) return show(StoryboardName::main, "InviteVC");
  if (!UserDefaultsAccess::isSet(UserDefaultsKey::isPasswordSet)) return show(StoryboardName::main, "SetNewPasswordVC");
  if (!role) return show(StoryboardName::main, "LandingVC");
  StoryboardName storyboard = StoryboardName::user;
  const char* screen = "UserDashboardVC";
  switch (*role) {
    case UserType::FacilityAdmin:
      storyboard = StoryboardName::facilityAdmin, screen = "FacilityDashoboardVC";
      break;
    case UserType::TenantAdmin:
      storyboard = StoryboardName::tenantAdmin, screen = "TenantDashboardVC";
      break;
    case UserType::User: break;
  }
  if (window_) {
    if (auto dashboard = Storyboards::instantiateScreen(storyboard, screen)) {
      window_->setRootViewController(uikit::NavigationController::makeWithRoot<SuperNavigationController>(dashboard));
    } else {
      platform::LogError(std::string("Root screen could not be made: ") + screen);
    }
  }
  CurrentUserType::shared().setCurrentUser(CurrentUserType::roleOf(*role));
}

void SceneDelegate::endHalfSignIn(const std::shared_ptr<LoginEntity>& record) {
  if (record) {
    platform::LogWarning("Login record without a known role (login type \"" + record->logintype.value_or("") +
                         "\"): the sign-in is ended");
  } else if (UserDefaultsAccess::isSet(UserDefaultsKey::isUserLogin) && !endedThisRun()) {
    // The flag alone would let a refresh send an empty token and greet
    // nobody with "Sorry".
    platform::LogWarning("Sign-in flag without a login record: the sign-in is ended");
  } else {
    return;
  }
  endSession();
}

bool SceneDelegate::endedThisRun() const { return PendingSignOut::isPending(); }

std::shared_ptr<LoginEntity> SceneDelegate::currentLoginEntity() {
  loginUnknown_ = false;
  // The stored keys belong to a sign-out not stored yet: they name no one.
  if (PendingSignOut::isPending()) return nullptr;
  auto empId = UserDefaultsAccess::getInt(UserDefaultsKey::empId);
  if (!empId) return nullptr;
  auto records = LoginEntity::fetchObjects(Predicate{{{"empid", platform::Value(*empId)}}}, std::nullopt);
  loginUnknown_ = !records;
  if (!records || records->empty()) return nullptr;
  auto record = records->front();
  if (record->logintype) {
    if (auto type = UserTypes::fromLoginLetter(*record->logintype)) userType = type;
  }
  return record;
}

bool SceneDelegate::signedIn() {
  auto record = currentLoginEntity();
  return record && record->logintype && UserTypes::fromLoginLetter(*record->logintype);
}

void SceneDelegate::clearSession() {
  const bool stored = endSession();
  setRootViewController();
  if (stored) return;
  // As a sign-in that cannot be kept says so: the person learns that this
  // device has yet to store the sign-out.
  if (auto top = LocalStorage::topViewControllerOfSceneWindow()) {
    AlertPresenter::showAlert(*top, AppAlert(AppAlert::Sorry).rawValue(), ErrorMsg(ErrorMsg::signOutNotStored).rawValue(),
                              uikit::AlertControllerStyle::kAlert, {AAction::Ok});
  }
}

bool SceneDelegate::endSession() {
  // One write: a sign-out cut short anywhere leaves all of the session's
  // keys (it did not happen on this phone) or none of them.
  platform::Value::Dictionary removals;
  for (const UserDefaultsKey* key :
       {&UserDefaultsKey::isUserLogin, &UserDefaultsKey::tenantId, &UserDefaultsKey::accessToken, &UserDefaultsKey::empId}) {
    removals.emplace(key->value, platform::Value());
  }
  for (const char* key : BLETapAndGodDefaultValue::tapAndGoKeys()) removals.emplace(key, platform::Value());
  // The tag is the person's: a next user whose replies carry none must not
  // punch with it.
  removals.emplace(TarneloBLEKeys::tagId, platform::Value());
  // Kept by what needs no read of the login store, which may be busy too:
  // while the removal waits, neither the root choice nor a request brings
  // the revoked login back, in this run or the next.
  const bool stored = PendingSignOut::remove(removals).ok();
  // Every holder of the session's state is told (the parked requests, the
  // refresh, the door engine): nothing this session asked for is answered,
  // parked, replayed or punched in the next one.
  SignInSession::advance();
  return stored;
}

void SceneDelegate::logout(bool withConfirmation) {
  if (!withConfirmation) {
    clearSession();
    return;
  }
  auto top = LocalStorage::topViewController(window_ ? window_->rootViewController() : nullptr);
  if (!top) return;
  std::weak_ptr<SceneDelegate> weakSelf = weak_from_this();
  AlertPresenter::showAlert(*top, "Confirm", Confirmation::logoutConfirm().prompt(),
                            uikit::AlertControllerStyle::kAlert, {AAction::No, AAction::Yes},
                            [weakSelf](const AAction& tapped) {
                              if (!(tapped == AAction::Yes)) return;
                              auto self = weakSelf.lock();
                              if (!self) return;
                              // One view model per request; the reply closure keeps it and the
                              // delegate alive until the reply.
                              auto viewModel = std::make_shared<VMGlobal>(std::make_shared<GlobalService>());
                              ViewModelLoader::show();
                              viewModel->requestLogout([self, viewModel](DataResponse<MDLLogout> reply) {
                                self->handleLogoutReply(reply);
                              });
                            });
}

void SceneDelegate::handleLogoutReply(const DataResponse<MDLLogout>& reply) {
  if (!reply.value) {
    showResponseErrorAlert(nullptr, std::nullopt, {AAction::Ok}, nullptr, reply);
    return;
  }
  if (reply.value->isSuccess.value_or(false)) {
    clearSession();
    AppToastAlert::show(ToastPosition::bottom, reply.value->message.value_or("Success"));
    return;
  }
  // The server refused: its message only, never a stale transport description.
  showResponseErrorAlert(nullptr, reply.value->message, {AAction::Ok}, nullptr, std::optional<AFError>{});
}

void SceneDelegate::refreshAccessToken(const APIRequestPtr& request) {
  AccessTokenRefresher::shared().refreshAccessToken(request);
}
