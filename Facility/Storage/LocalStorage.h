// Finding the app's scene delegate and the screen on top, and the
// become-active observer.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/ViewController.h"

class SceneDelegate;
class SessionActions;

class LocalStorage {
 public:
  // The delegate of the first connected scene when it is ours, else none.
  // Only the app knows its scene delegate's type: it installs the lookup
  // when it makes one; before that there is none.
  static std::shared_ptr<SceneDelegate> currentSceneDelegate();
  using SceneDelegateLookup = std::shared_ptr<SceneDelegate> (*)();
  static void setSceneDelegateLookup(SceneDelegateLookup lookup);
  // The session behind the first connected scene, for the layers below the app.
  static std::shared_ptr<SessionActions> currentSession();
  // Navigation controllers lead to their visible screen, tab bars to their
  // selection, presenters to what they present; none for no start.
  static uikit::ViewControllerPtr topViewController(const uikit::ViewControllerPtr& start);
  // The top screen of the current scene delegate's window, or none.
  static uikit::ViewControllerPtr topViewControllerOfSceneWindow();
  // Each call adds one, until its token is removed from the default center.
  static platform::NotificationCenter::Token observeDidBecomeActive(
      std::function<void(const platform::Notification&)> callback);
};
