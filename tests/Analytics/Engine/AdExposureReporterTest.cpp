// Ad exposure pieces on the manual clock: what the reporter logs through the
// internal-event seam, and the verbose refusals it logs through the monitor
// (its level-5 refusals are silent: they only reach the monitor's record).
#include "Analytics/Engine/Measurement/Reporters/APMAdExposureReporter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Application.h"

namespace {

using Parameters = APMAdExposureReporter::ScreenParameters;

// One internal event as the hook received it, kept so that a test can look at it after the call
// that caused it.
struct Logged {
  std::string origin, name;
  Parameters parameters;
  // The length of the exposure piece in whole milliseconds: 2.5 s on the manual clock reads as
  // 2500.
  int64_t millis() const { return parameters.at("_xt").int64Value(); }
};

// Drives one reporter by hand. A test begins and ends units, moves the manual clock between the
// calls, and takes the events that the logger hook has gathered in logged_.
class AdExposureReporterTest : public ::testing::Test {
 protected:
  // The clock and the hooks go in before the reporter is created, so that from its first moment it
  // finds the manual clock and the test's own providers.
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    installLogger();
    // Asks active_ afresh on each call, so a test moves the app to the background just by
    // assigning the flag.
    APMEngineHooks::setAppActiveProvider([this] { return active_.load(); });
    // 7 marks the current screen. Tests hand in 3 or 9 for a screen being left, so the value in an
    // event tells which source its parameters came from.
    APMAdExposureReporter::setScreenParametersProvider([] { return Parameters{{"_si", APMValue(int64_t{7})}}; });
    APMMeasurementMonitor().setVerboseLoggingEnabled(true);
    reporter_ = APMAdExposureReporter::create();
  }
  // The reporter goes first and the clock is drained while the hooks still stand. The hooks
  // capture this fixture, so they have to be reset before it is destroyed, and the manual clock is
  // taken out last.
  void TearDown() override {
    reporter_.reset();
    ASSERT_TRUE(clock_->runUntilIdle());
    APMMeasurementMonitor().setVerboseLoggingEnabled(false);
    APMMeasurementMonitor().waitForPendingWork();
    APMAdExposureReporter::setScreenParametersProvider(nullptr);
    APMEngineHooks::reset();
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(nullptr);
  }
  // Kept apart from SetUp because APMEngineHooks::reset() drops the logger, and a test that resets
  // the hooks has to install it again.
  void installLogger() {
    APMEngineHooks::setInternalEventLogger(
        [this](const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters) {
          // The hook may be called on another thread than the one that calls take().
          std::lock_guard<std::mutex> lock(mu_);
          logged_.push_back({origin, name, parameters});
        });
  }
  // Hands over the events and leaves the list empty, so each check sees only what was logged since
  // the take before it.
  std::vector<Logged> take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(logged_, {});
  }
  // Log lines of the monitor so far contain the code.
  bool logged(platform::LogCapture& capture, int code) {
    // A line the monitor still has queued would be missed, so its pending work finishes before the
    // capture is searched.
    APMMeasurementMonitor().waitForPendingWork();
    char text[16];
    // The code is padded to six digits: 1009 is looked up as I-ACS001009.
    std::snprintf(text, sizeof text, "I-ACS%06d", code);
    return capture.contains(text);
  }
  // Drains the clock before returning, so that work the begin leaves queued runs at the time of
  // the begin and not after a later advance().
  void begin(const std::string& id) {
    reporter_->beginAdUnitExposure(id);
    ASSERT_TRUE(clock_->runUntilIdle());
  }

  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<APMAdExposureReporter> reporter_;
  std::atomic<bool> active_{true};
  std::mutex mu_;
  std::vector<Logged> logged_;
};

// Two begins need two ends: the first leaves one open and logs nothing, the second closes the
// unit. With no other unit open, that logs the unit's own event and then the overall one, both
// 2500 ms long.
TEST_F(AdExposureReporterTest, NestedBeginsEndOnTheLastEnd) {
  begin("banner");
  begin("banner");
  clock_->advance(2.5);
  reporter_->endAdUnitExposure("banner");
  EXPECT_TRUE(take().empty()) << "one begin is still open";
  reporter_->endAdUnitExposure("banner");
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].origin, "pl");
  EXPECT_EQ(events[0].name, "_xu");
  EXPECT_EQ(events[0].parameters.at("_ai"), APMValue("banner"));
  EXPECT_EQ(events[0].millis(), 2500);
  EXPECT_EQ(events[0].parameters.at("_si"), APMValue(int64_t{7})) << "the current screen's parameters";
  EXPECT_EQ(events[1].name, "_xa");
  EXPECT_EQ(events[1].millis(), 2500);
  // The overall event stands for no single unit, so it carries no unit ID.
  EXPECT_FALSE(events[1].parameters.count("_ai"));

  // Ended already, never begun, empty: refused without an event.
  reporter_->endAdUnitExposure("banner");
  reporter_->beginAdUnitExposure("");
  ASSERT_TRUE(clock_->runUntilIdle());
  // Two seconds is over the one-second minimum, so the silence that follows comes from the empty
  // ID and not from a short piece.
  clock_->advance(2);
  reporter_->endAdUnitExposure("");
  EXPECT_TRUE(take().empty());
}

// The limit is inclusive: 0.999 s is refused, 1.0 s is logged. 1.0005 s is logged as 1000 ms,
// without the half millisecond.
TEST_F(AdExposureReporterTest, ExposuresUnderOneSecondAreNotLogged) {
  struct Case {
    double seconds;
    bool logged;
  };
  for (const Case c : {Case{0.999, false}, Case{1.0, true}, Case{1.0005, true}}) {
    SCOPED_TRACE(c.seconds);
    // A capture for each case, so that the refusals of the 0.999 s case are not found again in the
    // cases after it.
    platform::LogCapture capture;
    begin("unit");
    clock_->advance(c.seconds);
    reporter_->endAdUnitExposure("unit");
    std::vector<Logged> events = take();
    ASSERT_EQ(events.size(), c.logged ? 2u : 0u);
    if (c.logged) {
      EXPECT_EQ(events[0].millis(), 1000);
    }
    // A short piece leaves both codes in the log and a logged piece leaves neither.
    EXPECT_EQ(logged(capture, 1009), !c.logged);
    EXPECT_EQ(logged(capture, 1006), !c.logged);
  }
}

// A cut logs the time so far and moves the start, while the unit stays open. Five seconds with a
// change after three therefore give pieces of 3000 and 2000 ms, never one of 5000.
TEST_F(AdExposureReporterTest, ScreenChangeClosesThePieceOnTheOldScreenAndRestartsIt) {
  begin("unit");
  clock_->advance(3);
  reporter_->handleScreenDidChangeFromScreen(std::nullopt);  // first screen: nothing to close
  EXPECT_TRUE(take().empty());
  // That this piece is still 3000 ms long also shows that the call without an old screen left the
  // start alone.
  reporter_->handleScreenDidChangeFromScreen(Parameters{{"_si", APMValue(int64_t{3})}});
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 2u);
  for (const Logged& e : events) {
    EXPECT_EQ(e.millis(), 3000) << e.name;
    EXPECT_EQ(e.parameters.at("_si"), APMValue(int64_t{3})) << "the old screen's parameters";
  }
  clock_->advance(2);
  reporter_->endAdUnitExposure("unit");
  events = take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].millis(), 2000) << "restarted at the change";
  EXPECT_EQ(events[1].millis(), 2000);

  // The engagement timer cuts pieces the same way, on the current screen.
  begin("unit");
  clock_->advance(4);
  // Posted as a notification instead of calling handleEngagementTimer(), so that the reporter's
  // own subscription is tested too.
  platform::NotificationCenter::defaultCenter().post(kAPMSessionReporterEngagementTimerDidFire);
  events = take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].millis(), 4000);
  EXPECT_EQ(events[0].parameters.at("_si"), APMValue(int64_t{7}));
  // No time has passed since the timer's cut, so this end only closes the unit.
  reporter_->endAdUnitExposure("unit");
}

// While disabled, the timer still moves the start to 2 s and the first end still takes the count
// from two to one. Once enabled, the last end reaches zero and logs 1.5 s. A start left alone
// would give 3500 ms, and an end that was ignored would give no event.
TEST_F(AdExposureReporterTest, DisabledReportingStillKeepsCountsAndStarts) {
  begin("unit");
  begin("unit");
  reporter_->setReportingEnabled(false);
  clock_->advance(2);
  reporter_->handleEngagementTimer();
  reporter_->endAdUnitExposure("unit");
  EXPECT_TRUE(take().empty());
  reporter_->setReportingEnabled(true);
  clock_->advance(1.5);
  reporter_->endAdUnitExposure("unit");
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 2u) << "the second begin's count was lost";
  EXPECT_EQ(events[0].millis(), 1500) << "the timer moved the start while disabled";
}

TEST_F(AdExposureReporterTest, BackgroundTimeNeverCounts) {
  begin("unit");
  clock_->advance(2);
  reporter_->handleAppWillResignActiveWithScreen(Parameters{{"_si", APMValue(int64_t{9})}});
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].parameters.at("_si"), APMValue(int64_t{9}));
  // The flag changes only after the resign was handled, so that last foreground piece is cut while
  // the provider still answers active.
  active_ = false;
  clock_->advance(100);
  platform::LogCapture capture;
  reporter_->handleEngagementTimer();
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(logged(capture, 1011));
  EXPECT_TRUE(logged(capture, 1010));
  active_ = true;
  clock_->advance(50);
  // Becoming active restarts the open unit. Without that the next piece would hold the 150 s of
  // background as well, 152000 ms instead of 2000.
  reporter_->handleAppDidBecomeActive();
  clock_->advance(2);
  reporter_->endAdUnitExposure("unit");
  events = take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].millis(), 2000);
  EXPECT_EQ(events[1].millis(), 2000);
}

TEST_F(AdExposureReporterTest, BeforeTheEngineStartsTheAppStateComesFromAScreenReporterMadeOnFirstAsk) {
  // As in an app that reports exposure before the engine starts: no app-state
  // provider and no shared screen reporter. The first ask makes the reporter,
  // which has not seen the app become active; it follows the app from then on.
  APMEngineHooks::reset();
  uikit::Application::resetShared();
  // The reset above dropped the fixture's logger along with the app-state provider, and the test
  // still needs the events.
  installLogger();
  reporter_ = APMAdExposureReporter::create();
  {
    platform::LogCapture capture;
    begin("unit");
    clock_->advance(2);
    reporter_->endAdUnitExposure("unit");
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(logged(capture, 1010));
  }
  uikit::Application::shared().becomeActive();
  ASSERT_TRUE(clock_->runUntilIdle());
  // The same unit again: two events after a single end show that the refused round left no begin
  // open.
  begin("unit");
  clock_->advance(2);
  reporter_->endAdUnitExposure("unit");
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 2u) << "the app state was not read from the screen reporter";
  EXPECT_EQ(events[0].name, "_xu");
  EXPECT_EQ(events[1].name, "_xa");
  // The application object is shared, so the active state set here would otherwise reach later
  // tests.
  uikit::Application::resetShared();
}

TEST_F(AdExposureReporterTest, AHundredUnitsAtMost) {
  // These begins are not drained one by one; begin("extra") drains them all at the same clock
  // time, so each unit starts together with the others.
  for (int i = 0; i < 100; ++i) reporter_->beginAdUnitExposure("u" + std::to_string(i));
  begin("extra");
  clock_->advance(1);
  reporter_->endAdUnitExposure("extra");
  EXPECT_TRUE(take().empty()) << "the 101st unit was counted";
  reporter_->endAdUnitExposure("u0");
  std::vector<Logged> events = take();
  ASSERT_EQ(events.size(), 1u) << "other units are still shown: no overall event";
  EXPECT_EQ(events[0].parameters.at("_ai"), APMValue("u0"));
  begin("extra");  // room again
  clock_->advance(1);
  reporter_->endAdUnitExposure("extra");
  events = take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].parameters.at("_ai"), APMValue("extra"));
}

}  // namespace
