/*
 * Finds the app's place on screen from the application's first connected scene: its delegate, the
 * session behind it and the topmost view controller. The scene delegate's own type is reached
 * through an installed function, while the session is found by casting the delegate at run time.
 * An absent scene, delegate or window gives null instead of an error.
 */
#include "Facility/Storage/LocalStorage.h"

#include <atomic>

#include "Facility/Storage/SessionActions.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TabBarController.h"
#include "Platform/UIKit/Window.h"

namespace {

std::atomic<LocalStorage::SceneDelegateLookup> g_sceneDelegateLookup{nullptr};

}  // namespace

std::shared_ptr<SceneDelegate> LocalStorage::currentSceneDelegate() {
  // Read once into a local, so the test and the call use the same pointer even if another thread
  // installs a lookup in between.
  const SceneDelegateLookup lookup = g_sceneDelegateLookup.load();
  return lookup ? lookup() : nullptr;
}

void LocalStorage::setSceneDelegateLookup(SceneDelegateLookup lookup) { g_sceneDelegateLookup.store(lookup); }

std::shared_ptr<SessionActions> LocalStorage::currentSession() {
  const auto& scenes = uikit::Application::shared().connectedScenes();
  if (scenes.empty()) return nullptr;
  return std::dynamic_pointer_cast<SessionActions>(scenes.front()->delegate());
}

// Recurses until a controller leads nowhere further. A tab bar selecting a navigation controller
// that shows S gives S, as long as S presents nothing.
uikit::ViewControllerPtr LocalStorage::topViewController(const uikit::ViewControllerPtr& start) {
  if (!start) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<uikit::NavigationController>(start)) {
    return topViewController(nav->visibleViewController());
  }
  if (auto tab = std::dynamic_pointer_cast<uikit::TabBarController>(start)) {
    // With no tab selected the search falls through to what the tab bar presents, and then to the
    // tab bar itself.
    if (auto selected = tab->selectedViewController()) return topViewController(selected);
  }
  if (auto presented = start->presentedViewController()) return topViewController(presented);
  return start;
}

uikit::ViewControllerPtr LocalStorage::topViewControllerOfSceneWindow() {
  const auto& scenes = uikit::Application::shared().connectedScenes();
  auto delegate = scenes.empty() ? nullptr : scenes.front()->delegate();
  // The cast is just a test here: a delegate that offers no session is not taken as the app's own,
  // even if it has a window.
  if (!delegate || !std::dynamic_pointer_cast<SessionActions>(delegate) || !delegate->window()) return nullptr;
  return topViewController(delegate->window()->rootViewController());
}

platform::NotificationCenter::Token LocalStorage::observeDidBecomeActive(
    std::function<void(const platform::Notification&)> callback) {
  return platform::NotificationCenter::defaultCenter().addObserver(uikit::kApplicationDidBecomeActiveNotification,
                                                                   std::move(callback));
}
