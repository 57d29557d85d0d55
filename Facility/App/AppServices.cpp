/*
 * Forwards the launch steps to the process-wide objects that carry them out, such as the
 * notification centre, the Bluetooth engine and the navigation bar appearance. Callers reach them
 * through current(), and because the steps are virtual, an object put in its place can intercept
 * them. Nothing here keeps track of which steps have run, so their order is up to the caller.
 */
#include "Facility/App/AppServices.h"

#include "Facility/Support/AppColor.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Support/Device.h"
#include "Facility/Network/NetworkReachability.h"
#include "Facility/Widgets/AppFont.h"
#include "Platform/QuorvaneMessaging/QRVConfigure.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/IQKeyboardManager.h"
#include "Platform/UIKit/NavigationBar.h"

std::shared_ptr<AppServices>& AppServices::current() {
  // Allocated once and never deleted, so the pointer stays valid while other statics are destroyed
  // at exit. The returned reference lets a caller swap in another object.
  static auto& services = *new std::shared_ptr<AppServices>(std::make_shared<AppServices>());
  return services;
}

void AppServices::configureMessagingCore() { platform::QRVConfigure(); }

// A weak pointer does not keep the delegate alive: its owner must hold it elsewhere.
void AppServices::setMessagingDelegate(std::weak_ptr<platform::QRVMessagingDelegate> delegate) {
  platform::QRVMessaging::messaging().setDelegate(std::move(delegate));
}

void AppServices::setNotificationCenterDelegate(std::weak_ptr<platform::UNUserNotificationCenterDelegate> delegate) {
  platform::UNUserNotificationCenter::current().setDelegate(std::move(delegate));
}

void AppServices::requestNotificationAuthorization(
    unsigned options, std::function<void(bool, std::optional<std::string>)> completion) {
  platform::UNUserNotificationCenter::current().requestAuthorizationWithOptions(options, std::move(completion));
}

void AppServices::registerForRemoteNotifications() { uikit::Application::shared().registerForRemoteNotifications(); }

void AppServices::enableTapAndGo() { TarneloBLE::shared().isTapAndGoEnabled = true; }

void AppServices::requestAlwaysLocationAuthorization() {
  // Without a location manager the request is skipped silently, and nothing here repeats it later.
  if (auto& manager = TarneloBLE::shared().locationManager) manager->requestAlwaysAuthorization();
}

void AppServices::startReachability() { NetworkReachability::shared().startListening(); }

void AppServices::enableKeyboardAvoidance() { uikit::IQKeyboardManager::shared().enable = true; }

void AppServices::styleNavigationBars() {
  uikit::NavigationBarAppearance appearance;
  // As in UIKit, this resets the background settings, so it must come before backgroundColor is
  // set.
  appearance.configureWithOpaqueBackground();
  appearance.titleTextAttributes.foregroundColor = AppColor::white();
  appearance.titleTextAttributes.font = AppFont::appScaledFont(uikit::Font::systemFont(15, uikit::FontWeight::kMedium));
  appearance.backgroundColor = AppColor::darkBlue();
  uikit::BarButtonItemAppearance button(uikit::BarButtonItemStyle::kPlain);
  // The list holds pointers, so the loop changes the button's own states, not copies.
  for (auto* state : {&button.normal, &button.disabled, &button.highlighted, &button.focused}) {
    state->titleTextAttributes.foregroundColor = AppColor::red();
  }
  appearance.buttonAppearance = button;
  appearance.backButtonAppearance = button;
  appearance.doneButtonAppearance = button;
  auto& proxy = uikit::NavigationBar::appearance();
  // One look for the standard and scroll-edge states keeps the bar from changing as content
  // scrolls.
  proxy.standardAppearance = appearance;
  proxy.scrollEdgeAppearance = appearance;
  proxy.compactScrollEdgeAppearance = appearance;
}

void AppServices::startBleScan() { TarneloBLE::shared().startScan(); }
