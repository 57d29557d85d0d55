// The facade's queues, start checks and listener bookkeeping without an
// engine, on the manual clock and a temporary data root.
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAppDelegateInterceptor.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/TrivandelUtilities/TVUAppDelegateSwizzler.h"
#include "tests/Analytics/Engine/MonitorLines.h"

namespace {

// The facade, the engine hooks, the class registry and the app delegate swizzler all keep their
// state for the whole process. The fixture therefore brings them to a known state before each test
// and again after it, and the tests only queue work, drain the manual clock and look at the
// result.
class AnalyticsFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    APMMeasurement::resetSharedInstanceForTesting();
    APMAnalytics::resetForTesting();
    APMEngineHooks::reset();
    APMConsentSettingsUtil::resetForTesting();
    APMMeasurementMonitor().clearMonitoringData();
    // The public class counts as present in each test; the refusal of an origin other than qa
    // depends on it.
    platform::ClassRegistry::shared().registerClass(APMAnalytics::kPublicAnalyticsClass);
  }
  // This drain runs after the test body has returned, so a test must not leave work queued that
  // refers to its local variables. The clock is taken out last, once the monitor is done and the
  // main run loop is empty.
  void TearDown() override {
    EXPECT_TRUE(clock_->runUntilIdle());
    APMAnalytics::resetForTesting();
    // Some tests create the proxy and others switch it off. Both settings live in the swizzler and
    // would carry over into the next test.
    platform::TVUAppDelegateSwizzler::unregisterAppDelegateInterceptor(APMAppDelegateInterceptor::sharedInstance());
    platform::TVUAppDelegateSwizzler::setAppDelegateProxyEnabled(true);
    APMMeasurement::resetSharedInstanceForTesting();
    platform::ClassRegistry::shared().unregisterClass(APMAnalytics::kPublicAnalyticsClass);
    APMConsentSettingsUtil::resetForTesting();
    APMEngineHooks::reset();
    APMMeasurementMonitor().waitForPendingWork();
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(nullptr);
  }
  // Searches everything captured since the fixture was built, or since the test last cleared
  // capture_.
  bool logged(int code) { return monitor_lines::Logged(capture_, code); }
  // Does not look at capture_: a test that wants a fresh start here calls clearMonitoringData()
  // instead.
  bool monitored(const std::string& message) { return monitor_lines::Monitored(message); }

  // A member and not a local of SetUp, so the temporary root is in place before SetUp runs and
  // stays until TearDown is over.
  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
  std::shared_ptr<platform::ManualClock> clock_;
};

// Operations queued before the start wait for unsuspendOperationQueue(), while a direct dispatch
// to the serial queue runs at once. The first drain tells the two apart, the second checks order
// and queue.
TEST_F(AnalyticsFacadeTest, HeldOperationsRunInOrderOnTheSerialQueueOnceUnsuspended) {
  std::vector<int> ran;
  // Counted inside the blocks and checked afterwards, so one number covers all five.
  std::atomic<int> offQueue{0};
  for (int i = 0; i < 5; ++i) {
    APMAnalytics::queueOperationWithBlock([&ran, &offQueue, i] {
      if (!APMAnalytics::isCurrentQueueSerialQueue()) ++offQueue;
      ran.push_back(i);
    });
  }
  bool direct = false;
  APMAnalytics::dispatchAsyncOnSerialQueue([&] { direct = true; });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(direct) << "not held before the start";
  EXPECT_TRUE(ran.empty()) << "held before the start";

  APMAnalytics::unsuspendOperationQueue();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(offQueue.load(), 0);
  // The test's own thread must get the answer no; otherwise the count of zero above would prove
  // nothing.
  EXPECT_FALSE(APMAnalytics::isCurrentQueueSerialQueue());
}

// The first operation runs at once and arms the hold. At 0.49 s the second is still waiting, and
// the next 0.01 s reaches the half second and lets it go.
TEST_F(AnalyticsFacadeTest, ThenWaitHoldsLaterOperationsHalfASecondOnTheManualClock) {
  APMAnalytics::unsuspendOperationQueue();
  std::vector<std::string> ran;
  APMAnalytics::queueOperationWithBlockThenWait([&] { ran.push_back("user data"); });
  APMAnalytics::queueOperationWithBlock([&] { ran.push_back("event"); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(ran, (std::vector<std::string>{"user data"}));
  ASSERT_TRUE(clock_->runFor(0.49));
  EXPECT_EQ(ran.size(), 1u) << "released before 0.5 s";
  ASSERT_TRUE(clock_->runFor(0.01));
  EXPECT_EQ(ran, (std::vector<std::string>{"user data", "event"}));
}

// The suspended queue keeps the operation through the first drain. After the release it runs
// without the test moving the clock.
TEST_F(AnalyticsFacadeTest, ThenWaitBeforeTheStartOnlyHolds) {
  bool ran = false;
  APMAnalytics::queueOperationWithBlockThenWait([&] { ran = true; });  // must not block
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_FALSE(ran);
  APMAnalytics::unsuspendOperationQueue();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(ran) << "no half-second hold was armed before the start";
}

// A refused start has to leave no trace but its log code: no notification, no engine, not marked
// as started, and the held operations still held.
TEST_F(AnalyticsFacadeTest, StartRefusals) {
  struct Case {
    const char* name;
    const char* origin;
    // Registered for its own case only and taken out again, so the cases do not affect each other.
    const char* registeredClass;  // besides the public class
    int code;
  } cases[] = {
      {"origin other than qa defers to the public class", "app", nullptr, 25026},
      {"older database library present", "qa", APMAnalytics::kOlderDatabaseLibraryClass, 25029},
  };
  // The first case fails on its origin. The second uses qa to get past that check, so that the
  // library check is the one that refuses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    APMAnalytics::resetForTesting();
    // Otherwise a code logged in the case before could satisfy this one.
    capture_.clear();
    if (c.registeredClass != nullptr) platform::ClassRegistry::shared().registerClass(c.registeredClass);
    int willStart = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        APMAnalytics::kWillStartNotification, [&](const platform::Notification&) { ++willStart; });
    bool held = false;
    // The block refers to a variable of this loop pass, so it must not be released once the pass
    // is over.
    APMAnalytics::queueOperationWithBlock([&] { held = true; });
    APMAnalytics::startWithAppID("1:1234567890:ios:abcdef", c.origin, {});
    ASSERT_TRUE(clock_->runUntilIdle());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (c.registeredClass != nullptr) platform::ClassRegistry::shared().unregisterClass(c.registeredClass);
    EXPECT_TRUE(logged(c.code));
    EXPECT_FALSE(APMAnalytics::hasStarted());
    EXPECT_EQ(willStart, 0);
    EXPECT_FALSE(held) << "held calls stay held";
    EXPECT_FALSE(APMMeasurement::hasSharedInstance());
  }
}

// An empty app ID makes the facade count as started without an engine, which is enough to call
// start twice. The notification goes out for the first call only, while the log tag is taken from
// the second as well.
TEST_F(AnalyticsFacadeTest, SecondStartRepeatsOnlyTheChecksAndTheLogTag) {
  platform::TVUAppDelegateSwizzler::setAppDelegateProxyEnabled(false);
  // The tag belongs to the shared monitor and the fixture does not restore it, so the test keeps
  // the old one and puts it back at its end.
  const std::string previousTag = APMMeasurementMonitor().logTag();
  int willStart = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      APMAnalytics::kWillStartNotification, [&](const platform::Notification&) { ++willStart; });
  APMAnalytics::startWithAppID("", "qa", {});  // no app ID: no engine, but started
  ASSERT_TRUE(clock_->runUntilIdle());
  APMAnalytics::startWithAppID("", "qa", {{APMAnalytics::kOptionLogTag, platform::Value("<SecondStart>")}});
  ASSERT_TRUE(clock_->runUntilIdle());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_TRUE(APMAnalytics::hasStarted());
  EXPECT_EQ(willStart, 1);
  EXPECT_EQ(APMMeasurementMonitor().logTag(), "<SecondStart>") << "the second call still sets the tag";
  EXPECT_TRUE(logged(25036)) << "proxy disabled";
  APMMeasurementMonitor().setLogTag(previousTag);
}

// Each round adds, removes and resets, and the tokens must still rise strictly. A token kept from
// before a reset can then never match a listener added after it.
TEST_F(AnalyticsFacadeTest, ListenerTokensAreIntegersNeverReused) {
  std::vector<APMAnalytics::ListenerToken> tokens;
  for (int round = 0; round < 3; ++round) {
    APMAnalytics::ListenerToken token = APMAnalytics::addLogEventListener([](const APMEvent&) {});
    APMAnalytics::removeLogEventListener(token);
    tokens.push_back(token);
    APMAnalytics::resetForTesting();  // a fresh facade state still hands out new tokens
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    // 0 is what a refused listener gets, so a real token has to be above it.
    EXPECT_GT(tokens[i], 0);
    if (i > 0) {
      EXPECT_GT(tokens[i], tokens[i - 1]);
    }
  }
  EXPECT_EQ(APMAnalytics::addLogEventListener(nullptr), 0) << "an empty listener gets no token";
  EXPECT_TRUE(monitored("Attempted addition of nil log event listener."));
}

// The steps build on each other and must stay in this order: the first needs a facade that has
// never had a listener, and the last removes the token that the third has already used up.
TEST_F(AnalyticsFacadeTest, ListenerRemovalRefusals) {
  // With the queue released, whatever a step queues runs in that step's own drain, and its message
  // is counted there.
  APMAnalytics::unsuspendOperationQueue();
  struct Step {
    const char* name;
    std::function<void()> action;
    const char* message;
  };
  // Declared outside the table because two steps share it by reference: one stores the token, the
  // next removes it again.
  APMAnalytics::ListenerToken token = 0;
  const Step steps[] = {
      {"removal before any listener was added",
       [] { APMAnalytics::removeLogEventListener(41); }, "Attempted removal of nil log event listener."},
      {"token 0", [] { APMAnalytics::removeLogEventListener(0); }, "Attempted removal of nil log event."},
      {"first removal of a live token",
       [&] {
         token = APMAnalytics::addLogEventListener([](const APMEvent&) {});
         APMAnalytics::removeLogEventListener(token);
       },
       nullptr},
      {"second removal of the same token", [&] { APMAnalytics::removeLogEventListener(token); },
       "Attempted removal of log event listener with invalid token."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Without this a refusal from an earlier step would still be on record, and the step that
    // expects none would fail.
    APMMeasurementMonitor().clearMonitoringData();
    step.action();
    ASSERT_TRUE(clock_->runUntilIdle());
    if (step.message != nullptr) {
      EXPECT_TRUE(monitored(step.message));
    } else {
      // All three refusal messages begin with these words, so this rules out each of them at once.
      EXPECT_FALSE(monitored("Attempted removal"));
    }
  }
}

// Two listeners hear the same event, then one is removed and only the other hears it again.
TEST_F(AnalyticsFacadeTest, ListenersHearNotifiedEventsOnTheSerialQueue) {
  APMAnalytics::unsuspendOperationQueue();
  std::vector<std::string> heard;
  std::atomic<int> offQueue{0};
  APMAnalytics::ListenerToken first = APMAnalytics::addLogEventListener([&](const APMEvent& event) {
    if (!APMAnalytics::isCurrentQueueSerialQueue()) ++offQueue;
    heard.push_back("first:" + event.name());
  });
  // The token is not kept, as this listener stays until the facade is reset in TearDown.
  APMAnalytics::addLogEventListener([&](const APMEvent& event) { heard.push_back("second:" + event.name()); });
  std::optional<APMEvent> event = APMEvent::initWithOrigin("app", true, "level_up", clock_->now(), 0,
                                                           APMParameterObjects{});
  ASSERT_TRUE(event);
  APMAnalytics::notifyEventListeners(*event);
  ASSERT_TRUE(clock_->runUntilIdle());
  // Sorted because the test makes no demand on which listener is called first.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"first:level_up", "second:level_up"}));
  EXPECT_EQ(offQueue.load(), 0);

  heard.clear();
  // No drain between the removal and the next event: a removal has to hold for an event notified
  // right after it.
  APMAnalytics::removeLogEventListener(first);
  APMAnalytics::notifyEventListeners(*event);
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(heard, (std::vector<std::string>{"second:level_up"}));
}

// Neither route is followed by a drain, so the handler must run inside the call itself. The count
// going from 1 to 2 also shows that each route calls it exactly once.
TEST_F(AnalyticsFacadeTest, BackgroundSessionHandlerIsCalledAtOnce) {
  int called = 0;
  APMAnalytics::handleEventsForBackgroundURLSession("com.facility.session", [&] { ++called; });
  EXPECT_EQ(called, 1) << "called before the call returns";

  // The same through the app delegate's forward once the proxy is in place.
  APMAnalytics::createAppDelegateProxy();
  platform::TVUAppDelegateSwizzler::forwardHandleEventsForBackgroundURLSession("com.facility.session",
                                                                               [&] { ++called; });
  EXPECT_EQ(called, 2);
}

// Creating the proxy twice must leave one interceptor; a second one would report each opened URL
// twice. Each forward returns false, so the app still handles the link itself, and the listener
// hears of it through the queue.
TEST_F(AnalyticsFacadeTest, AppDelegateProxyIsCreatedOnceAndAnswersNo) {
  APMAnalytics::createAppDelegateProxy();
  APMAnalytics::createAppDelegateProxy();
  int registered = 0;
  for (const auto& interceptor : platform::TVUAppDelegateSwizzler::interceptors()) {
    // Compared with the shared instance, so interceptors registered by others would not be
    // counted.
    if (interceptor == APMAppDelegateInterceptor::sharedInstance()) ++registered;
  }
  EXPECT_EQ(registered, 1);

  std::vector<std::string> opened;
  APMAnalytics::setOpenURLListener([&](const std::string& url) { opened.push_back(url); });
  ASSERT_TRUE(clock_->runUntilIdle());
  const struct {
    const char* name;
    std::function<bool()> forward;
    std::vector<std::string> opened;
  } cases[] = {
      {"opened URL", [] { return platform::TVUAppDelegateSwizzler::forwardOpenURL("facility://open?x=1", {}); },
       {"facility://open?x=1"}},
      {"web page activity",
       [] {
         return platform::TVUAppDelegateSwizzler::forwardContinueUserActivity(
             {platform::kUserActivityTypeBrowsingWeb, "https://facility.invalid/p?utm_source=a"});
       },
       {"https://facility.invalid/p?utm_source=a"}},
      {"activity without a link",
       [] { return platform::TVUAppDelegateSwizzler::forwardContinueUserActivity({"com.facility.edit", {}}); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case then lists only its own URL, and the activity without a link has to leave the list
    // empty.
    opened.clear();
    EXPECT_FALSE(c.forward()) << "never handled for the app";
    ASSERT_TRUE(clock_->runUntilIdle());
    EXPECT_EQ(opened, c.opened);
  }
}

// An activity given straight to the facade does not reach the listener, although the same kind of
// activity does when it comes through the app delegate's forward. The opened URL is sent second
// and arrives alone.
TEST_F(AnalyticsFacadeTest, OpenURLListenerHearsOpenedURLsButNeverUserActivities) {
  std::vector<std::string> opened;
  APMAnalytics::setOpenURLListener([&](const std::string& url) { opened.push_back(url); });
  APMAnalytics::handleUserActivity({platform::kUserActivityTypeBrowsingWeb, "https://facility.invalid/a"});
  APMAnalytics::handleOpenURL("facility://b");
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(opened, (std::vector<std::string>{"facility://b"})) << "not held before the start";
}

// Without a start there is no session to ask for, so the completion gets ID 0 and error 13. It
// gets them on the default global queue, not on the main queue or the caller's.
TEST_F(AnalyticsFacadeTest, SessionIDBeforeTheStartFailsOnAGlobalQueue) {
  std::atomic<bool> answered{false};
  int64_t sessionID = -1;
  std::optional<APMError> error;
  // This and the other starting values differ from the expected ones, so a completion that never
  // ran could not pass for a right answer.
  std::string label = "unset";
  bool onMain = true;
  APMAnalytics::sessionIDWithCompletion([&](int64_t id, const std::optional<APMError>& e) {
    sessionID = id;
    error = e;
    label = platform::DispatchQueue::currentLabel();
    onMain = platform::DispatchQueue::main()->isCurrent();
    // Set last, after the other results are written, so that a true value means they are all
    // there.
    answered = true;
  });
  ASSERT_TRUE(clock_->runUntilIdle());
  ASSERT_TRUE(answered.load());
  EXPECT_EQ(sessionID, 0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 13);
  EXPECT_EQ(error->localizedDescription(), "Analytics uninitialized");
  EXPECT_EQ(label, platform::DispatchQueue::global(platform::QueuePriority::defaultPriority)->label());
  EXPECT_FALSE(onMain);

  // With no completion to call, the refusal shows only as a log code.
  APMAnalytics::sessionIDWithCompletion(nullptr);
  EXPECT_TRUE(logged(25050));
}

// The serial queue serves as a place off the main thread. Direct dispatches are not held before
// the start, so the call runs in this drain.
TEST_F(AnalyticsFacadeTest, SetScreenNameOffTheMainThreadIsRefused) {
  APMAnalytics::dispatchAsyncOnSerialQueue([] { APMAnalytics::setScreenName("Home", "HomeVC"); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(logged(25025));
}

// SetUp has reset the hooks, so the reset below can reach the facade only through what the start
// put in place. The empty app ID keeps the engine out of it.
TEST_F(AnalyticsFacadeTest, InternalEventSeamLeadsToTheFacadeAfterItsStart) {
  platform::TVUAppDelegateSwizzler::setAppDelegateProxyEnabled(false);
  APMAnalytics::startWithAppID("", "qa", {});
  ASSERT_TRUE(clock_->runUntilIdle());
  // The consent's reset goes to the facade's reset.
  int64_t before = APMAnalytics::resetRetryCount();
  APMEngineHooks::resetAnalyticsData();
  EXPECT_EQ(APMAnalytics::resetRetryCount(), before + 1);
  EXPECT_TRUE(APMAnalytics::needFirstOpenAfterReset());
  // Both marks of the reset are taken back, so that nothing after this test finds a reset still
  // waiting.
  APMAnalytics::setResetRetryCount(0);
  APMAnalytics::removeNeedFirstOpenAfterReset();
}

}  // namespace
