// Sessions and engagement on the manual clock: what the session reporter
// logs through the internal-event seam, with the app's activity and the
// remote settings set by the test.
#include "Analytics/Engine/Measurement/Reporters/APMSessionReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Measurement/Reporters/APMScreen.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace {

// Keys for the settings map that makeReporter hands to the remote config. A test that leaves a key
// out runs on its default, which for the engagement interval is one hour.
constexpr const char* kEngagementInterval = "measurement.session.event_user_engagement_interval";
constexpr const char* kBackgroundEvent = "measurement.lifecycle.app_backgrounded_tracking";
constexpr const char* kRedundantRemoval = "measurement.collection.redundant_engagement_removal_enabled";
constexpr const char* kEfficient = "measurement.collection.efficient_engagement_reporting_enabled";

// One call of the internal-event logger, kept without the first string it was given. The integer
// lookup uses at(), so a missing key throws and fails the test; ask has() first where a parameter
// may be absent.
struct InternalEvent {
  std::string name;
  APMEvent::Parameters parameters;
  bool has(const std::string& key) const { return parameters.count(key) != 0; }
  int64_t integer(const std::string& key) const { return parameters.at(key).int64Value(); }
};

class SessionReporterTest : public ::testing::Test {
 protected:
  // The manual clock goes in before the persisted config and any reporter exist, so no timestamp
  // or timer in a test comes from real time.
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    // The callback captures the fixture, so TearDown has to reset the hooks before the fixture
    // goes away. The lock guards events_ in case the logger runs on another thread than the test.
    APMEngineHooks::setInternalEventLogger(
        [this](const std::string&, const std::string& name, const APMEvent::Parameters& parameters) {
          std::lock_guard<std::mutex> lock(mu_);
          events_.push_back({name, parameters});
        });
    APMEngineHooks::setAppActiveProvider([this] { return active_.load(); });
    APMMeasurementMonitor().setVerboseLoggingEnabled(true);
    persisted_ = APMPersistedConfig::initWithSuiteName("session-reporter-test");
  }
  // The order matters: the reporter goes first, then the clock drains work still queued, and only
  // then are the hooks and the clock taken away. Resetting the clock earlier would leave that work
  // running against the wrong time.
  void TearDown() override {
    reporter_.reset();
    ASSERT_TRUE(clock_->runUntilIdle());
    APMMeasurementMonitor().setVerboseLoggingEnabled(false);
    APMMeasurementMonitor().waitForPendingWork();
    APMEngineHooks::reset();
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(nullptr);
  }

  // Settings are in place before the reporter is constructed. A second call in one test replaces
  // the reporter but keeps persisted_, so the session number and last activity carry over into the
  // new one.
  void makeReporter(const std::map<std::string, std::string>& settings = {}) {
    APMRemoteConfig::defaultInstance()->setConfiguredSettings(settings);
    reporter_ = std::make_shared<APMSessionReporter>(persisted_);
    reporter_->setReportingEnabled(true);
  }
  // The flag is raised before the handler runs because the reporter asks the active provider, and
  // it starts no session while the app counts as inactive.
  void becomeActive() {
    active_ = true;
    reporter_->handleAppDidBecomeActive();
  }
  // The flag drops only after the handler returns, so the reporter still sees an active app while
  // it reports the last engagement.
  void resignActive(const APMScreen* screen = nullptr) {
    reporter_->handleAppWillResignActiveWithScreen(screen);
    active_ = false;
  }
  // Drains the clock first, so events from queued work are included, then empties the list. Each
  // call therefore returns just what was logged since the previous one.
  std::vector<InternalEvent> take() {
    EXPECT_TRUE(clock_->runUntilIdle());
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(events_, {});
  }
  std::vector<std::string> names(const std::vector<InternalEvent>& events) {
    std::vector<std::string> result;
    for (const InternalEvent& event : events) result.push_back(event.name);
    return result;
  }
  // Waits for the monitor to finish writing before it counts. The code is padded to six digits, so
  // 33009 is searched as I-ACS033009. The count runs from the last clear of capture_.
  int timesLogged(int code) {
    APMMeasurementMonitor().waitForPendingWork();
    char tag[16];
    std::snprintf(tag, sizeof tag, "I-ACS%06d", code);
    int count = 0;
    for (const std::string& line : capture_.lines()) count += line.find(tag) != std::string::npos ? 1 : 0;
    return count;
  }

  // Declared first and so destroyed last, after the persisted config that was opened while it was
  // in place.
  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<APMPersistedConfig> persisted_;
  std::shared_ptr<APMSessionReporter> reporter_;
  std::atomic<bool> active_{false};
  std::mutex mu_;
  std::vector<InternalEvent> events_;
};

using Strings = std::vector<std::string>;

// With no settings the default interval of one hour applies. The first take() removes the session
// start, so the later ones hold engagement alone.
TEST_F(SessionReporterTest, EngagementTimerFiresOnTheIntervalWhileActive) {
  makeReporter();
  becomeActive();
  ASSERT_EQ(names(take()), Strings{"_s"});
  // Ninety minutes without a screen change: one "_e" at the hour, capped there.
  ASSERT_TRUE(clock_->runFor(90 * 60));
  std::vector<InternalEvent> events = take();
  ASSERT_EQ(names(events), Strings{"_e"});
  EXPECT_EQ(events[0].integer("_et"), 3600000);
  // The timer re-armed after the event; resigning active cancels it.
  ASSERT_TRUE(reporter_->engagementTimerFireTimestamp());
  // The clock stands at 90 minutes and the next firing is due at 120, which leaves 30.
  EXPECT_DOUBLE_EQ(*reporter_->engagementTimerFireTimestamp(), platform::Clock::nowSeconds() + 30 * 60);
  resignActive();
  // The resign reports what the hourly event did not cover: 90 - 60 = 30 minutes, or 1800000 ms.
  EXPECT_EQ(take()[0].integer("_et"), 30 * 60 * 1000);
  EXPECT_FALSE(reporter_->engagementTimerFireTimestamp());
  // Two full default intervals pass, long enough for a timer left behind to show itself.
  ASSERT_TRUE(clock_->runFor(7200));
  EXPECT_TRUE(take().empty());
}

TEST_F(SessionReporterTest, EngagementIntervalBelowOneSecondArmsNoTimer) {
  // The setting is sent in milliseconds.
  struct Case {
    const char* setting;
    bool armed;
  };
  for (const Case& c : {Case{"999", false}, Case{"1", false}, Case{"0", false}, Case{"1000", true}}) {
    SCOPED_TRACE(c.setting);
    // Cleared for each case, so that timesLogged counts the notices of this case's reporter alone.
    capture_.clear();
    makeReporter({{kEngagementInterval, c.setting}});
    becomeActive();
    take();
    EXPECT_EQ(reporter_->engagementTimerFireTimestamp().has_value(), c.armed);
    // At an interval of 1000 ms the timer fires at 1, 2 and 3 seconds, giving three events of 1000
    // ms each with half a second left over.
    ASSERT_TRUE(clock_->runFor(3.5));
    std::vector<InternalEvent> events = take();
    if (c.armed) {
      ASSERT_EQ(names(events), (Strings{"_e", "_e", "_e"}));
      for (const InternalEvent& event : events) EXPECT_EQ(event.integer("_et"), 1000);
      EXPECT_EQ(timesLogged(33009), 0);
    } else {
      EXPECT_TRUE(events.empty());
      // Engagement still reaches the resign, and the notice is logged once per reporter.
      resignActive();
      events = take();
      ASSERT_EQ(names(events), Strings{"_e"});
      // No timer has split the span, so the resign reports all 3.5 seconds at once.
      EXPECT_EQ(events[0].integer("_et"), 3500);
      // A second activation of the same reporter would log the notice again if it were tied to
      // activation; the count has to stay at one.
      becomeActive();
      resignActive();
      EXPECT_EQ(timesLogged(33009), 1);
    }
    resignActive();
    take();
    // Zero reads as never active, so the next case starts from an expired session whatever this
    // one stored.
    persisted_->setLastSessionActivityClockTime(0);
  }
}

// Expiry depends on the distance between now and the last activity, in either direction, and has
// to exceed the timeout: 1800 seconds is still live, 1800.001 is not. The clock is not moved in
// the loop, so one reading of now serves every case.
TEST_F(SessionReporterTest, SessionExpiryEdges) {
  makeReporter();
  reporter_->setTimeoutSessionInterval(1800);
  const double now = platform::Clock::nowSeconds();
  struct Case {
    const char* what;
    double lastActivity;
    bool expired;
  };
  for (const Case& c : {Case{"exactly the timeout ago", now - 1800, false},
                        Case{"just past the timeout", now - 1800.001, true},
                        Case{"the clock went back past the timeout", now + 1801, true},
                        Case{"the clock went back a little", now + 60, false},
                        Case{"never active", 0, true}}) {
    SCOPED_TRACE(c.what);
    persisted_->setLastSessionActivityClockTime(c.lastActivity);
    EXPECT_EQ(reporter_->isSessionExpired(), c.expired);
    // Extending keeps a live session only; an expired one stays as it was.
    EXPECT_EQ(reporter_->extendSession(), !c.expired);
    // A live session gets the current time, while an expired one keeps its old value, so that a
    // later check still finds it expired.
    EXPECT_EQ(persisted_->lastSessionActivityClockTime(), c.expired ? c.lastActivity : now);
  }
}

// A timeout of -5 is stored as 0 and logged once. With a zero timeout, any time that has passed
// since the last activity ends the session.
TEST_F(SessionReporterTest, NegativeTimeoutIsZeroAndEveryActivationStartsASession) {
  makeReporter();
  reporter_->setTimeoutSessionInterval(-5);
  EXPECT_EQ(reporter_->timeoutSessionInterval(), 0);
  EXPECT_EQ(timesLogged(33001), 1);
  for (int64_t session = 1; session <= 3; ++session) {
    becomeActive();
    std::vector<InternalEvent> events = take();
    ASSERT_EQ(names(events), Strings{"_s"});
    EXPECT_EQ(events[0].integer("_sno"), session);
    // The session ID is the start time cut to whole seconds.
    EXPECT_EQ(events[0].integer("_sid"), static_cast<int64_t>(platform::Clock::nowSeconds()));
    resignActive();
    take();
    // Expiry needs more than the timeout to pass, and zero seconds is not more than zero. This
    // second makes the next activation start a new session and also gives it a different ID.
    ASSERT_TRUE(clock_->runFor(1));
  }
  EXPECT_EQ(persisted_->sessionNumber(), 3);
}

TEST_F(SessionReporterTest, NoSessionStartWhileInactiveOrReportingOff) {
  makeReporter();
  // The app has not become active yet, so the call logs notice 33005 instead of starting a
  // session.
  reporter_->logSessionStartEvent();
  EXPECT_EQ(timesLogged(33005), 1);
  reporter_->setReportingEnabled(false);
  becomeActive();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(persisted_->sessionNumber(), 0);
  // The timer keeps its beat, but a firing logs nothing.
  EXPECT_TRUE(reporter_->engagementTimerFireTimestamp());
  // Two hours and a second take in two firings at the default interval, and the timer must still
  // be armed after them.
  ASSERT_TRUE(clock_->runFor(2 * 3600 + 1));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(reporter_->engagementTimerFireTimestamp());
}

TEST_F(SessionReporterTest, ScreenChangeReportsEngagementOfTheScreenLeft) {
  makeReporter();
  becomeActive();
  take();
  // This screen has no first string, so its event is checked by _si and _sc; the other screen is
  // checked by _sn.
  APMScreen home(std::nullopt, std::string("HomeScreen"), 41);
  APMScreen detail(std::string("Detail"), std::string("DetailScreen"), 42);
  // Under a second: nothing, and the span goes on.
  ASSERT_TRUE(clock_->runFor(0.75));
  reporter_->handleScreenDidChangeFromScreen(&home, &detail);
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(clock_->runFor(0.5));
  reporter_->handleScreenDidChangeFromScreen(&home, &detail);
  std::vector<InternalEvent> events = take();
  ASSERT_EQ(names(events), Strings{"_e"});
  // The short span was held over, not dropped: 0.75 + 0.5 seconds makes 1250 ms.
  EXPECT_EQ(events[0].integer("_et"), 1250);
  EXPECT_EQ(events[0].integer("_si"), 41);
  EXPECT_EQ(events[0].parameters.at("_sc").stringValue(), "HomeScreen");
  // No screen left (the first screen): nothing.
  ASSERT_TRUE(clock_->runFor(2));
  reporter_->handleScreenDidChangeFromScreen(nullptr, &detail);
  EXPECT_TRUE(take().empty());
  // Resigning reports the screen being looked at.
  resignActive(&detail);
  events = take();
  ASSERT_EQ(names(events), Strings{"_e"});
  // The change without a previous screen did not reset the span, so the two seconds before it are
  // reported here in full.
  EXPECT_EQ(events[0].integer("_et"), 2000);
  EXPECT_EQ(events[0].integer("_si"), 42);
  EXPECT_EQ(events[0].parameters.at("_sn").stringValue(), "Detail");
}

// The three settings combine as follows. Redundant removal drops _e when _ab is sent, and the
// efficient setting puts the engagement time on _ab. When _e is sent beside such an _ab, it
// carries _fr, so the same 4000 ms is marked as reported twice.
TEST_F(SessionReporterTest, ResignActiveWithTheBackgroundEventSettings) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
    Strings names;
    bool engagementFlaggedRedundant;
    // Expected _et on _ab in milliseconds; an empty value means that the parameter must be absent,
    // not zero.
    std::optional<int64_t> backgroundMillis;
  };
  const std::vector<Case> cases = {
      {"no background event", {}, {"_e"}, false, std::nullopt},
      {"background event, redundant removal, efficient",
       {{kBackgroundEvent, "1"}, {kRedundantRemoval, "1"}, {kEfficient, "1"}}, {"_ab"}, false, 4000},
      {"background event, redundant removal, not efficient",
       {{kBackgroundEvent, "1"}, {kRedundantRemoval, "1"}}, {"_ab"}, false, std::nullopt},
      {"background event, efficient, no removal",
       {{kBackgroundEvent, "1"}, {kEfficient, "1"}}, {"_e", "_ab"}, true, 4000},
      {"background event only", {{kBackgroundEvent, "1"}}, {"_e", "_ab"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeReporter(c.settings);
    // Marks the session as live, so the activation logs no _s and the list holds only what the
    // resign produced.
    persisted_->setLastSessionActivityClockTime(platform::Clock::nowSeconds());
    becomeActive();
    ASSERT_TRUE(clock_->runFor(4));
    resignActive();
    std::vector<InternalEvent> events = take();
    ASSERT_EQ(names(events), c.names);
    // In the rows with redundant removal the first event is _ab, and there is no _e to check.
    if (events[0].name == "_e") {
      EXPECT_EQ(events[0].integer("_et"), 4000);
      EXPECT_EQ(events[0].has("_fr"), c.engagementFlaggedRedundant);
    }
    const InternalEvent& last = events.back();
    if (last.name == "_ab") {
      EXPECT_EQ(last.has("_et"), c.backgroundMillis.has_value());
      if (c.backgroundMillis) {
        EXPECT_EQ(last.integer("_et"), *c.backgroundMillis);
      }
    }
  }
}

TEST_F(SessionReporterTest, SessionPropertiesCarryTheSessionClock) {
  makeReporter();
  persisted_->setSessionNumber(6);
  // The value is cut to whole seconds, 1700000123.9 becoming 1700000123, while the set time keeps
  // its fraction.
  std::optional<APMUserAttribute> sid = reporter_->sessionIDPropertyWithTimestamp(1700000123.9);
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->name(), "_sid");
  EXPECT_EQ(sid->origin(), "auto");
  EXPECT_EQ(sid->value().int64Value(), 1700000123);
  EXPECT_DOUBLE_EQ(sid->lastSetTimestamp(), 1700000123.9);
  std::optional<APMUserAttribute> sno = reporter_->sessionNumberProperty();
  ASSERT_TRUE(sno);
  EXPECT_EQ(sno->value().int64Value(), 6);
  // This property takes no timestamp from the caller and is stamped with the current clock.
  EXPECT_DOUBLE_EQ(sno->lastSetTimestamp(), platform::Clock::nowSeconds());
}

}  // namespace
