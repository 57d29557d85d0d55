/*
 * Gathers the navigation steps the dashboards share, each ending quietly when something it needs
 * is absent. Screens are made by storyboard and class name and then pushed, while a role change
 * tears down the old screens and gives the session a new root.
 */
#include "Facility/Screens/Common/DashboardNavigation.h"

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Common/SwitchUserVC.h"
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Storage/SignInSession.h"
#include "Platform/UIKit/NavigationController.h"

void DashboardNavigation::push(uikit::ViewController& from, const uikit::ViewControllerPtr& screen) {
  if (!screen) return;
  if (auto navigation = from.navigationController()) navigation->pushViewController(screen, true);
}

void DashboardNavigation::openProfile(uikit::ViewController& from,
                                      const std::shared_ptr<UserSelectionDelegate>& delegate) {
  // A scene that is absent or of another class makes this null, and nothing is pushed.
  auto screen =
      std::dynamic_pointer_cast<SwitchUserVC>(Storyboards::instantiateScreen(StoryboardName::user, "SwitchUserVC"));
  if (!screen) return;
  screen->userSelectionDelegate = delegate;
  push(from, screen);
}

void DashboardNavigation::openNotifications(uikit::ViewController& from) {
  push(from, Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "FacilityAdminNotificationListVC"));
}

void DashboardNavigation::rebuildRootForStoredRole() {
  auto session = LocalStorage::currentSession();
  if (!session) return;
  // The screens left behind go as a sign-out's do: their replies reach
  // nothing and their door attempts end. The sign-in goes on.
  SignInSession::leaveScreens();
  // The stored role goes into the session first, because the root set next is the dashboard of
  // that role.
  session->setSessionUserType(CurrentUserType::shared().currentUserType());
  session->setRootViewController();
}
