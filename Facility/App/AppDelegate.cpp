/*
 * Sets up the app's services at launch and handles push registration and taps on notifications.
 * Launch installs this object as messaging and notification-centre delegate, then asks for
 * permission; a grant leads to remote registration, whose device token is passed to the messaging
 * service. The registration token that service reports is stored in the user defaults. A tap on a
 * notification opens the notification list on top of the current screen, provided a user is signed
 * in.
 */
#include "Facility/App/AppDelegate.h"

#include <cctype>

#include "Facility/App/AppServices.h"
#include "Facility/App/SceneDelegate.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Platform/Foundation/Utf8.h"

bool AppDelegate::applicationDidFinishLaunchingWithOptions(uikit::Application& app,
                                                           const uikit::LaunchOptions& options) {
  (void)app, (void)options;
  auto services = AppServices::current();
  services->configureMessagingCore();
  // shared_from_this needs this object to be owned by a shared_ptr already. Both delegates are
  // installed before permission is requested, so the callbacks that follow find their receiver.
  services->setMessagingDelegate(std::static_pointer_cast<platform::QRVMessagingDelegate>(shared_from_this()));
  services->setNotificationCenterDelegate(
      std::static_pointer_cast<platform::UNUserNotificationCenterDelegate>(shared_from_this()));
  services->requestNotificationAuthorization(
      platform::kUNAuthorizationBadge | platform::kUNAuthorizationSound | platform::kUNAuthorizationAlert,
      [services](bool granted, std::optional<std::string> error) {
        // Answered on the centre's own thread: register on the main one.
        if (!granted || error) return;
        // Reached only when permission was granted without an error; otherwise no remote
        // registration is requested here. services is captured by value because the answer may
        // come after launch has returned.
        platform::RunLoop::main().async([services] { services->registerForRemoteNotifications(); });
      });
  services->enableTapAndGo();
  services->requestAlwaysLocationAuthorization();
  services->startReachability();
  services->enableKeyboardAvoidance();
  services->styleNavigationBars();
  services->startBleScan();
  return true;
}

uikit::SceneConfiguration AppDelegate::applicationConfigurationForConnectingSceneSessionOptions(
    uikit::Application& app, uikit::SceneSession& session, const uikit::SceneConnectionOptions& options) {
  (void)app, (void)options;
  // Scenes of whatever role get the same configuration name; only the role is taken from the
  // session.
  return uikit::SceneConfiguration(kSceneConfigurationName, session.role());
}

void AppDelegate::applicationDidDiscardSceneSessions(uikit::Application& app,
                                                     const std::vector<std::shared_ptr<uikit::SceneSession>>& sessions) {
  (void)app, (void)sessions;
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(uikit::Application& app,
                                                                              const std::vector<std::uint8_t>& token) {
  (void)app;
  // The bytes go on unchanged. The registration token is a different value and arrives through
  // messagingDidReceiveRegistrationToken.
  platform::QRVMessaging::messaging().setAPNSToken(token);
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(uikit::Application& app,
                                                                              const std::string& error) {
  (void)app;
  // The failure is only logged; nothing here tries the registration again.
  platform::LogError("Failed to register for remote notifications: " + error);
}

void AppDelegate::applicationDidReceiveRemoteNotification(uikit::Application& app,
                                                          const uikit::RemoteNotification& userInfo) {
  (void)app, (void)userInfo;
}

void AppDelegate::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    uikit::Application& app, const uikit::RemoteNotification& userInfo,
    std::function<void(uikit::BackgroundFetchResult)> handler) {
  (void)app, (void)userInfo;
  // Nothing is fetched for such deliveries.
  if (handler) handler(uikit::BackgroundFetchResult::kNoData);
}

void AppDelegate::messagingDidReceiveRegistrationToken(platform::QRVMessaging& messaging,
                                                       const std::optional<std::string>& token) {
  (void)messaging;
  // The line says whether a token came, never the token: it addresses pushes
  // to this phone and the log is readable by others.
  platform::LogInfo(std::string("Quorvane registration token: ") + (token ? "Optional(\"***\")" : "nil"));
  // A missing or blank token leaves the value already stored under kMessagingTokenKey as it is.
  if (!token || platform::Utf8::isBlank(*token)) return;
  (void)UserDefaultsKey::defaults().setString(*token, kMessagingTokenKey);
}

void AppDelegate::userNotificationCenterDidReceiveNotificationResponseWithCompletionHandler(
    platform::UNUserNotificationCenter& center, const platform::UNNotificationResponse& response,
    std::function<void()> completionHandler) {
  (void)center;
  std::string info = "[";
  // The text starts as "[", so a size above 1 means a pair is already there and a comma is due.
  // Pairs a=1 and b=2 give ["a": "1", "b": "2"], and an empty userInfo gives [].
  for (const auto& [k, v] : response.userInfo) info += (info.size() > 1 ? ", \"" : "\"") + k + "\": \"" + v + "\"";
  platform::LogInfo(info + "]");
  // Without a signed-in user the list could not load: its request would wait
  // for a token refresh that never comes.
  auto session = LocalStorage::currentSession();
  // The completion handler still has to run on this early way out, because the system waits for it
  // after each response.
  if (!session || !session->signedIn()) {
    if (completionHandler) completionHandler();
    return;
  }
  auto list = Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "FacilityAdminNotificationListVC");
  auto window = uikit::Application::shared().keyWindow();
  // Without a key window there is no root to search from, and the tap ends in the log line below.
  auto top = window ? LocalStorage::topViewController(window->rootViewController()) : nullptr;
  if (top) {
    platform::LogInfo("Topmost view controller: " + top->description());
    // The push needs both a navigation controller around the top screen and a list that could be
    // instantiated; if either is missing, the screen stays as it is.
    if (auto nav = top->navigationController(); nav && list) nav->pushViewController(list, true);
  } else {
    platform::LogInfo("No topmost view controller found");
  }
  // Called after the push has been started, and also when no screen was found.
  if (completionHandler) completionHandler();
}
