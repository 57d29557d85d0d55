// A fresh app world per test: temporary data root, no application, no
// scenes, empty run loop, the app's storyboards, reachable network.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Facility/App/AppDelegate.h"
#include "Facility/App/AppServices.h"
#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Network/NetworkReachability.h"
#include "Facility/Screens/ScreenRegistry.h"
#include "Facility/App/SceneDelegate.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/QuorvaneMessaging/QRVMessaging.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/Storyboard.h"
#include "Platform/UIKit/Window.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

// Gives each test its own data root and puts process-wide singletons back to a starting state
// around it. SetUp() makes the root before resetWorld(), and TearDown() drops it only after a
// second resetWorld(), so both resets run while a root exists. A test then connects a scene, pumps
// the main run loop and asks which screen came up. A derived fixture that overrides SetUp() or
// TearDown() has to call these too, or state leaks from one test into the next.
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<platform::TemporaryDataRoot>();
    resetWorld();
  }
  void TearDown() override {
    // Work still queued would otherwise run in a later test's pump(), after the state it was
    // queued for was reset.
    platform::RunLoop::main().removeAllPending();
    resetWorld();
    root_.reset();
  }
  void resetWorld() {
    CoreDataManager::resetShared();
    PendingSignOut::reset();
    uikit::Application::resetShared();
    uikit::Storyboard::resetRegistry();
    ScreenRegistry::registerAll();
    NetworkReachability::shared().reset();
    platform::NetworkReachabilityManager::setFactory(nullptr);
    platform::UNUserNotificationCenter::current().reset();
    platform::QRVMessaging::messaging().reset();
    // A new object, not a reset of the old one: whoever still holds the old shared_ptr keeps the
    // old services.
    AppServices::current() = std::make_shared<AppServices>();
  }
  // Connects one scene with our scene delegate (no launch sequence).
  std::shared_ptr<SceneDelegate> connectScene() {
    auto& app = uikit::Application::shared();
    app.registerSceneConfiguration(AppDelegate::kSceneConfigurationName,
                                   [] { return std::make_shared<SceneDelegate>(); });
    app.setDelegate(std::make_shared<AppDelegate>());
    app.connectScene();
    pump();
    return LocalStorage::currentSceneDelegate();
  }
  static void pump() { platform::RunLoop::main().runUntilIdle(); }
  static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    return platform::RunLoop::main().runUntil(done, seconds);
  }
  // Empty when there is no scene delegate, window or root controller, so a test can compare the
  // result without checking each first.
  static std::string rootScreenName() {
    auto d = LocalStorage::currentSceneDelegate();
    if (!d || !d->window() || !d->window()->rootViewController()) return "";
    auto top = LocalStorage::topViewController(d->window()->rootViewController());
    // The real screens start their requests at once; with no server here
    // their failure alerts sit on top of the screen the start-up chose.
    while (std::dynamic_pointer_cast<uikit::AlertController>(top) && top->presentingViewController()) {
      top = top->presentingViewController();
      // The presenter may be a navigation controller, whose own class name says nothing about the
      // screen; its top controller is taken instead.
      if (auto nav = std::dynamic_pointer_cast<uikit::NavigationController>(top)) top = nav->topViewController();
    }
    return top ? top->className() : "";
  }
  std::unique_ptr<platform::TemporaryDataRoot> root_;
};
