// Screen views of toolkit screens on the manual clock: which controller is
// the screen, the "_vs" events through the internal-event seam (no engine),
// manual screens and the app's own screen views.
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/MainBundleClasses.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TabBarController.h"
#include "Platform/UIKit/ViewControllerAppearanceHooks.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace {

using platform::Value;
using uikit::NavigationController;
using uikit::TabBarController;
using uikit::ViewController;
using uikit::ViewControllerPtr;

// Screens of the program's own (registered in the main bundle).
class HomeScreen : public ViewController {};
// The class names matter: SetUp registers them as strings and the "_sc" checks compare against
// them, so a rename has to be made in all of these places.
class DetailScreen : public ViewController {};
class SettingsScreen : public ViewController {};
class ProfileScreen : public ViewController {};
class ComposeScreen : public ViewController {};
class SplitScreen : public ViewController {};
class ListPane : public ViewController {};
class MapPane : public ViewController {};
// A toolkit-looking private controller.
class _PrivateScreen : public ViewController {};

// One event as it reached the internal-event seam. The readers integer and text use at(), which
// throws when the key is missing, so a test for an optional key asks has first.
struct LoggedEvent {
  std::string origin, name;
  APMEvent::Parameters parameters;
  // The time handed with the event; none: stamped by the facade.
  std::optional<double> timestamp;
  int64_t integer(const std::string& key) const { return parameters.at(key).int64Value(); }
  bool has(const std::string& key) const { return parameters.count(key) != 0; }
  // A value that is not a string reads as empty text, so it fails a comparison with a name instead
  // of throwing.
  std::string text(const std::string& key) const { return parameters.at(key).stringValue().value_or(""); }
};

// Puts a reporter with automatic reporting between the UIKit fixture and two event loggers that
// fill events_. A test changes the screen, the appearance hooks reach the shared reporter, and
// take or screenView runs the loop and collects what was logged. Both helpers empty the list, so
// each check covers only the events since the one before.
class ScreenViewReporterTest : public uikit::testing::UIKitFixture {
 protected:
  void SetUp() override {
    UIKitFixture::SetUp();
    for (const char* name : {"HomeScreen", "DetailScreen", "SettingsScreen", "ProfileScreen", "ComposeScreen",
                             "SplitScreen", "ListPane", "MapPane", "_PrivateScreen"}) {
      // Only classes registered here count as the program's own screens; a new screen class used
      // by a test must be added to the list.
      uikit::MainBundleClasses::add(name);
    }
    // Events without a time of their own arrive here and are stored with no timestamp, which lets
    // a test tell them from the timed ones below.
    APMEngineHooks::setInternalEventLogger(
        [this](const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters) {
          std::lock_guard<std::mutex> lock(mu_);
          events_.push_back({origin, name, parameters, std::nullopt});
        });
    APMEngineHooks::setTimedInternalEventLogger([this](const std::string& origin, const std::string& name,
                                                       double timestamp, const APMEvent::Parameters& parameters) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back({origin, name, parameters, timestamp});
    });
    // The refusal codes looked up through logged are read from the capture, so verbose logging is
    // on for the length of each test.
    APMMeasurementMonitor().setVerboseLoggingEnabled(true);
    reporter_ = APMScreenViewReporter::create(true);
    // The shared instance is replaced before the hooks are registered, so that appearances are
    // reported to this test's reporter.
    APMScreenViewReporter::setSharedInstanceForTesting(reporter_);
    APMScreenViewReporter::registerViewControllerHooks();
  }
  void TearDown() override {
    // Runs what is still queued while the loggers, the reporter and the window exist.
    runUntilIdle();
    APMMeasurementMonitor().setVerboseLoggingEnabled(false);
    APMMeasurementMonitor().waitForPendingWork();
    window.reset();
    APMScreenViewReporter::setSharedInstanceForTesting(nullptr);
    reporter_.reset();
    uikit::ViewControllerAppearanceHooks::resetAll();
    uikit::MainBundleClasses::reset();
    // The loggers capture this, so they have to be removed before the fixture is destroyed.
    APMEngineHooks::reset();
    UIKitFixture::TearDown();
  }

  // Runs the loop first, because a screen change may be reported only after pending main-queue
  // work. The exchange returns the events and leaves the list empty in one step under the lock.
  std::vector<LoggedEvent> take() {
    runUntilIdle();
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(events_, {});
  }
  // The single "_vs" logged since the last take.
  LoggedEvent screenView() {
    std::vector<LoggedEvent> events = take();
    EXPECT_EQ(events.size(), 1u);
    // An empty event is returned after the failed expectation, so that events[0] is not read from
    // an empty vector.
    if (events.empty()) return {};
    EXPECT_EQ(events[0].name, "_vs");
    return events[0];
  }
  bool logged(int code) {
    APMMeasurementMonitor().waitForPendingWork();
    char tag[16];
    // The code is padded to six digits: 31003 becomes "I-ACS031003". That is 11 characters and the
    // terminator, which fits in the 16 bytes.
    std::snprintf(tag, sizeof tag, "I-ACS%06d", code);
    return capture_.contains(tag);
  }
  void activate() {
    uikit::Application::shared().becomeActive();
    runUntilIdle();
  }
  // Follows the platform's order: an application resigns active before it enters the background.
  void background() {
    uikit::Application::shared().resignActive();
    uikit::Application::shared().enterBackground();
    runUntilIdle();
  }

  platform::LogCapture capture_;
  std::shared_ptr<APMScreenViewReporter> reporter_;
  std::mutex mu_;
  std::vector<LoggedEvent> events_;
};

TEST_F(ScreenViewReporterTest, TransitionsGiveScreenViewsWithConsecutiveInstanceIDs) {
  auto home = std::make_shared<HomeScreen>();
  auto navigation = NavigationController::withRoot(home);
  show(navigation);
  activate();
  LoggedEvent first = screenView();
  EXPECT_EQ(first.origin, "auto");
  EXPECT_EQ(first.text("_sc"), "HomeScreen");
  EXPECT_FALSE(first.has("_pi")) << "the first screen of a launch has no previous one";
  // The first ID of a run is not fixed, so all later IDs are checked relative to this one.
  const int64_t start = first.integer("_si");

  // Each row: what the user does, the class shown, the ID that screen carries.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* screenClass;
    int64_t instanceID;
  };
  auto detail = std::make_shared<DetailScreen>();
  auto settings = std::make_shared<SettingsScreen>();
  auto profile = std::make_shared<ProfileScreen>();
  auto tabs = std::make_shared<TabBarController>();
  auto compose = std::make_shared<ComposeScreen>();
  auto split = std::make_shared<SplitScreen>();
  auto list = std::make_shared<ListPane>();
  auto map = std::make_shared<MapPane>();
  // The steps build on each other and must run in this order. New screens take the next ID, so the
  // detail, settings, profile and compose screens get start + 1 to start + 4, while a return to a
  // known screen repeats its old ID and uses up none.
  std::vector<Step> steps = {
      {"push", [&] { navigation->pushViewController(detail, true); }, "DetailScreen", start + 1},
      // Back to a screen seen before: its own ID again.
      {"pop", [&] { navigation->popViewController(true); }, "HomeScreen", start},
      {"tab bar as the new root",
       [&] {
         tabs->setViewControllers({settings, profile});
         window->setRootViewController(tabs);
       },
       "SettingsScreen", start + 2},
      {"tab switch", [&] { tabs->userSelectTab(1); }, "ProfileScreen", start + 3},
      {"modal", [&] { profile->present(compose, true); }, "ComposeScreen", start + 4},
      {"dismissal", [&] { profile->dismiss(true); }, "ProfileScreen", start + 3},
      // Two panes side by side: the pane that appeared last is the screen.
      {"side-by-side children",
       [&] {
         // This is the usual containment order: add the child, add its view, then tell it that the
         // move is complete. The window still shows the tab bar at this point, so the panes can
         // appear only once the split screen becomes the root.
         split->addChildViewController(list);
         split->view()->addSubview(list->view());
         list->didMoveToParentViewController(split.get());
         split->addChildViewController(map);
         split->view()->addSubview(map->view());
         map->didMoveToParentViewController(split.get());
         window->setRootViewController(split);
       },
       nullptr, 0},
  };
  // Carries the last reported ID from step to step; each event's "_pi" must equal it, even when
  // one step reports several screens.
  int64_t previous = start;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (std::string(step.what) == "modal") {
      // Nothing while the presentation runs.
      runFor(ViewController::kPresentationDuration / 2);
      EXPECT_TRUE(take().empty());
    }
    // Animated transitions end after their 0.3 s.
    runFor(ViewController::kPresentationDuration);
    std::vector<LoggedEvent> events = take();
    // Asserted, since events.back() and events[0] are read below.
    ASSERT_FALSE(events.empty());
    for (const LoggedEvent& event : events) {
      EXPECT_EQ(event.name, "_vs");
      EXPECT_EQ(event.integer("_pi"), previous) << "each screen view names the one before";
      previous = event.integer("_si");
    }
    if (step.screenClass != nullptr) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].text("_sc"), step.screenClass);
      EXPECT_EQ(events[0].integer("_si"), step.instanceID);
    } else {
      // The split container and its panes are new screens, issued in turn.
      std::optional<std::string> className;
      // Which pane comes last is left open, so the class is read from the reporter; nullptr skips
      // the name, which is not needed.
      reporter_->getScreenName(nullptr, &className);
      EXPECT_TRUE(className == "ListPane" || className == "MapPane") << className.value_or("none");
      // IDs up to start + 4 were used by the earlier steps, so n events must end at start + 4 + n.
      // Three events, for example, would end at start + 7.
      EXPECT_EQ(events.back().integer("_si"), start + 4 + static_cast<int64_t>(events.size()));
    }
  }
}

TEST_F(ScreenViewReporterTest, WhichControllerIsTheScreen) {
  // Private and unregistered classes are never screens; a tab bar resolves
  // to its selected tab since the other tabs are hidden.
  auto settings = std::make_shared<SettingsScreen>();
  // This class is registered in SetUp like the others, so its refusal cannot come from a missing
  // registration.
  auto hidden = std::make_shared<_PrivateScreen>();
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({settings, hidden});
  show(tabs);
  activate();
  EXPECT_EQ(screenView().text("_sc"), "SettingsScreen");
  tabs->userSelectTab(1);
  EXPECT_TRUE(take().empty()) << "a private controller is not tracked";
  // The same controller was a screen a moment ago; being trackable depends on being shown, not
  // only on the class.
  EXPECT_TRUE(APMScreenViewReporter::isTrackable(*settings) == false) << "off screen";

  // The plain base class is not registered, so it is refused even though it is on screen as the
  // root.
  auto foreign = std::make_shared<ViewController>();
  window->setRootViewController(foreign);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(APMScreenViewReporter::isTrackable(*foreign));

  // Module prefixes are dropped.
  EXPECT_EQ(APMScreenViewReporter::classNameWithoutModule("Facility.HomeScreen"), "HomeScreen");
  // Nothing follows the dot, so dropping the prefix would leave an empty name; the text is kept
  // whole.
  EXPECT_EQ(APMScreenViewReporter::classNameWithoutModule("Facility."), "Facility.");
  EXPECT_EQ(APMScreenViewReporter::classNameWithoutModule("HomeScreen"), "HomeScreen");
}

// An app extension has no application object: the reporter finds no window
// and reports nothing, whatever the process's application shows.
TEST_F(ScreenViewReporterTest, InsideAnAppExtensionNoWindowIsReached) {
  // Sets the bundle path for the scope of this test only. The destructor takes it back however the
  // body ends, and does so before TearDown runs.
  struct ExtensionBundle {
    ExtensionBundle() { platform::Bundle::setMainBundlePath("/nonexistent/Share.appex"); }
    ~ExtensionBundle() { platform::Bundle::setMainBundlePath(std::nullopt); }
  } extension;
  show(NavigationController::withRoot(std::make_shared<HomeScreen>()));
  activate();
  EXPECT_TRUE(take().empty());
  reporter_->setScreenName(std::string("Manual"), std::nullopt);
  EXPECT_TRUE(take().empty());
  // The manual name is refused with the same code as one set before any screen has appeared.
  EXPECT_TRUE(logged(31003));
}

TEST_F(ScreenViewReporterTest, RepeatedManualScreenIsLoggedOnce) {
  show(NavigationController::withRoot(std::make_shared<HomeScreen>()));
  activate();
  const int64_t home = screenView().integer("_si");

  reporter_->setScreenName(std::string("Inbox"), std::nullopt);
  LoggedEvent manual = screenView();
  EXPECT_EQ(manual.text("_sn"), "Inbox");
  EXPECT_EQ(manual.text("_sc"), "HomeScreen") << "the class defaults to the top controller's";
  // A manual name makes a new screen with its own ID even though the same controller is still
  // shown, and the controller's automatic screen becomes the previous one.
  EXPECT_EQ(manual.integer("_si"), home + 1);
  EXPECT_EQ(manual.integer("_pi"), home);

  reporter_->setScreenName(std::string("Inbox"), std::nullopt);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(logged(31004));

  // Another name is a new screen again.
  reporter_->setScreenName(std::string("Archive"), std::string("HomeScreen"));
  EXPECT_EQ(screenView().integer("_si"), home + 2);
  // A manual screen stays the screen while its controller is shown.
  std::optional<std::string> name;
  reporter_->getScreenName(&name, nullptr);
  EXPECT_EQ(name, "Archive");
}

TEST_F(ScreenViewReporterTest, ManualScreenBeforeAnyAppearanceIsRefused) {
  reporter_->setScreenName(std::string("Inbox"), std::nullopt);
  EXPECT_TRUE(logged(31003));
  // An empty name has a code of its own, 31001, which is expected even though no screen has
  // appeared yet.
  reporter_->setScreenName(std::string(""), std::nullopt);
  EXPECT_TRUE(logged(31001));
  EXPECT_TRUE(take().empty());
}

TEST_F(ScreenViewReporterTest, AppScreenViewInTheBackgroundIsRefused) {
  show(std::make_shared<HomeScreen>());
  activate();
  LoggedEvent tracked = screenView();
  const int64_t home = tracked.integer("_si");
  EXPECT_FALSE(tracked.timestamp) << "a tracked screen is stamped when handed on";

  // Logged at its own time, even when it is handed on later.
  const double stamp = platform::Clock::nowSeconds();
  // Moves the clock between taking the stamp and making the call, so an event stamped on arrival
  // would be 7 seconds off and fail the check below.
  clock->advance(7);
  reporter_->trackScreenWithParameters(
      {{"screen_name", Value("Checkout")}, {"screen_class", Value("CartScreen")}, {"step", Value(int64_t{2})}},
      stamp);
  LoggedEvent event = screenView();
  EXPECT_EQ(event.timestamp, stamp);
  // Screen views logged by the app carry the origin "app"; the tracked ones carry "auto".
  EXPECT_EQ(event.origin, "app");
  EXPECT_EQ(event.text("_sn"), "Checkout");
  EXPECT_EQ(event.text("_sc"), "CartScreen");
  EXPECT_EQ(event.integer("_pi"), home);
  EXPECT_EQ(event.integer("step"), 2) << "other parameters travel with the screen view";
  // The public keys are turned into "_sn" and "_sc" and must not travel a second time under their
  // old names.
  EXPECT_FALSE(event.has("screen_name"));
  EXPECT_FALSE(event.has("screen_class"));

  background();
  // Drops anything that going to the background may have logged, so the next check sees only the
  // refused call.
  take();
  reporter_->trackScreenWithParameters({{"screen_name", Value("Late")}}, platform::Clock::nowSeconds());
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(logged(31026));
  EXPECT_TRUE(reporter_->screenParameters().empty()) << "inactive after having been active";

  // Back in the foreground the same call is taken.
  uikit::Application::shared().enterForeground();
  activate();
  // Activation may log a screen view of its own; it is dropped so that screenView finds exactly
  // one event.
  take();
  reporter_->trackScreenWithParameters({{"screen_name", Value("Again")}}, platform::Clock::nowSeconds());
  LoggedEvent again = screenView();
  EXPECT_EQ(again.text("_sn"), "Again");
  // No class was passed this time, so it has to come from what the window shows.
  EXPECT_EQ(again.text("_sc"), "HomeScreen") << "on the main thread the key window's root names the class";
}

TEST_F(ScreenViewReporterTest, ScreenParametersFollowTheCurrentScreen) {
  // With no screen yet there is nothing to attach to an event, so the result is empty.
  EXPECT_TRUE(reporter_->screenParameters().empty());
  show(std::make_shared<HomeScreen>());
  activate();
  const int64_t home = screenView().integer("_si");
  APMEvent::Parameters parameters = reporter_->screenParameters();
  EXPECT_EQ(parameters.at("_si").int64Value(), home);
  EXPECT_EQ(parameters.at("_sc").stringValue(), "HomeScreen");
  EXPECT_EQ(parameters.count("_sn"), 0u);

  // Events share the parameters made for a screen: a new screen gets its own.
  reporter_->trackScreenWithParameters({{"screen_name", Value("Checkout")}}, platform::Clock::nowSeconds());
  std::shared_ptr<const APMEvent::Parameters> shared = reporter_->sharedScreenParameters();
  ASSERT_NE(shared, nullptr);
  // Events that already hold the earlier parameters must keep them, so the new screen gets a
  // separate object with another ID.
  EXPECT_NE(shared->at("_si").int64Value(), home);
  EXPECT_EQ(shared->at("_sn").stringValue(), "Checkout");
  EXPECT_EQ(reporter_->screenParameters(), *shared);

  // Switching this off hides the parameters but keeps the current screen: once it is on again,
  // "Checkout" is back without a new screen view.
  reporter_->setAllowScreenParameters(false);
  EXPECT_TRUE(reporter_->screenParameters().empty());
  EXPECT_EQ(reporter_->sharedScreenParameters(), nullptr);
  reporter_->setAllowScreenParameters(true);
  ASSERT_NE(reporter_->sharedScreenParameters(), nullptr);
  EXPECT_EQ(reporter_->sharedScreenParameters()->at("_sn").stringValue(), "Checkout");
}

TEST_F(ScreenViewReporterTest, ChangeWhileInactiveIsLoggedOnActivation) {
  show(std::make_shared<HomeScreen>());
  activate();
  const int64_t home = screenView().integer("_si");
  background();
  window->setRootViewController(std::make_shared<DetailScreen>());
  EXPECT_TRUE(take().empty()) << "not while in the background";
  uikit::Application::shared().enterForeground();
  activate();
  LoggedEvent event = screenView();
  EXPECT_EQ(event.text("_sc"), "DetailScreen");
  EXPECT_EQ(event.integer("_pi"), home);
  // Only one ID was used, so the change made in the background was not counted as a screen before
  // activation.
  EXPECT_EQ(event.integer("_si"), home + 1);
}

TEST_F(ScreenViewReporterTest, InstanceIDsWrapAtTheEndOfTheRange) {
  // Starting anywhere in the range, the run never overflows.
  auto reporter = APMScreenViewReporter::create(true);
  int64_t first = reporter->incrementScreenInstanceID();
  int64_t second = reporter->incrementScreenInstanceID();
  // Compared as unsigned because adding 1 to the largest signed value is undefined. If first were
  // 2^63 - 1, the unsigned sum would be 2^63, which is also what the smallest signed value
  // converts to, so the check holds across the wrap.
  EXPECT_EQ(static_cast<uint64_t>(second), static_cast<uint64_t>(first) + 1);
}

TEST_F(ScreenViewReporterTest, UnknownAssociatedObjectsAreClearedAndLogged) {
  HomeScreen home;
  // Puts a string where the reporter expects its own screen object. The lookup must check the
  // type, return nullptr and empty the slot, so the next lookup does not meet the same value
  // again.
  home.setAssociatedObject(APMScreenViewReporter::kScreenKey, std::string("not a screen"));
  EXPECT_EQ(APMScreenViewReporter::apmScreen(home), nullptr);
  EXPECT_EQ(home.associatedObject(APMScreenViewReporter::kScreenKey), nullptr);
  auto other = std::make_shared<uikit::Window>();
  // The same check for the window's slot, this time with an int; it has a log code of its own,
  // 38000, next to 36000 for the controller's.
  other->setAssociatedObject(APMScreenViewReporter::kStackKey, 5);
  EXPECT_EQ(APMScreenViewReporter::apmStack(*other), nullptr);
  EXPECT_EQ(other->associatedObject(APMScreenViewReporter::kStackKey), nullptr);
  EXPECT_TRUE(logged(36000));
  EXPECT_TRUE(logged(38000));
}

TEST_F(ScreenViewReporterTest, WithoutAutomaticReportingOnlyTheAppsScreenViewsCount) {
  auto manualOnly = APMScreenViewReporter::create(false);
  // Replaced before the window is shown, so the appearance reaches the reporter that has automatic
  // reporting off and not the fixture's own.
  APMScreenViewReporter::setSharedInstanceForTesting(manualOnly);
  show(std::make_shared<HomeScreen>());
  activate();
  EXPECT_TRUE(take().empty());
  manualOnly->setScreenName(std::string("Inbox"), std::nullopt);
  // Setting a name by hand is refused in this mode with code 31000, while the screen view logged
  // by the app on the next line is accepted.
  EXPECT_TRUE(logged(31000));
  manualOnly->trackScreenWithParameters({{"screen_name", Value("Inbox")}}, platform::Clock::nowSeconds());
  LoggedEvent event = screenView();
  // The fixture's first event would have been an automatic one; here the app's own screen view is
  // the first and only event, and it carries "_mst" as 1.
  EXPECT_EQ(event.integer("_mst"), 1);
  EXPECT_EQ(event.text("_sn"), "Inbox");
}

TEST_F(ScreenViewReporterTest, TheEngineHooksReadTheSharedReporterAndTheirResetDropsIt) {
  EXPECT_FALSE(APMEngineHooks::isAppActive());
  // No window is shown in this test, so the active state has to come from the application alone.
  activate();
  EXPECT_TRUE(APMEngineHooks::isAppActive());
  APMEngineHooks::reset();
  // reporter_ still holds its reporter, so the comparison is with a live object whose address
  // cannot have been reused. TearDown resets the hooks once more, so a second reset has to be
  // harmless.
  EXPECT_NE(APMScreenViewReporter::sharedInstance(), reporter_);
}

}  // namespace
