// The interop connector and its fixed lists, over a recorder of the public
// analytics calls.
#include "Analytics/Engine/Interface/QRVAnalyticsConnector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "Analytics/Engine/Interface/QRVConnectorUtils.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Analytics/Engine/PublicCallsRecorder.h"

namespace {

using platform::Value;
using Strings = std::vector<std::string>;

// Each test runs the connector against a manual clock and a recorder that stands in for the public
// analytics calls, so a test reads calls_ to see what got through and drives clock_ to let queued
// work run. Both are installed process-wide, which is why TearDown has to take them out again
// before another test starts.
class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    QRVAnalyticsCalls::install(calls_);
  }
  void TearDown() override {
    // Queued work is run to its end while the recorder and the manual clock are still installed,
    // because the lines below take both away and drop what is left on the main run loop.
    ASSERT_TRUE(clock_->runUntilIdle());
    QRVAnalyticsCalls::install(nullptr);
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(nullptr);
  }
  // Builds an engine event as the recorder's fire() passes it to listeners. initWithOrigin answers
  // with an optional, so an origin or name it refuses fails the test with both printed.
  static APMEvent Event(const std::string& origin, const std::string& name, APMEvent::Parameters parameters = {}) {
    std::optional<APMEvent> e = APMEvent::initWithOrigin(origin, false, name, 1700000000, 0, std::move(parameters));
    EXPECT_TRUE(e) << origin << " " << name;
    return *e;
  }

  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<PublicCallsRecorder> calls_ = std::make_shared<PublicCallsRecorder>();
  std::shared_ptr<QRVAnalyticsConnector> connector_ = QRVAnalyticsConnector::makeComponent();
};

TEST_F(ConnectorTest, FixedListChecks) {
  struct Property {
    const char* name;
    const char* origin;
    bool allowed;
  };
  // The rows sit on both sides of each rule. "_ltv_USD" is reserved, but a fourth letter or lower
  // case frees the name; "_cc3" is reserved, but "_cc33" and "x_cc3" are not, so a match must
  // cover the whole name. "_ln" depends on the origin as well: mxo and ixom may set it, rxo may
  // not.
  for (const Property p : {Property{"_ln", "mxo", true}, Property{"_ln", "ixom", true}, Property{"_ln", "rxo", false},
                           Property{"_ltv_USD", "mxo", false}, Property{"_ltv_USD", "ixom", false},
                           Property{"_ltv_USDX", "mxo", true}, Property{"_ltv_usd", "mxo", true},
                           Property{"_cc3", "cxo", false}, Property{"_cc6", "cxo", true}, Property{"_cc33", "cxo", true},
                           Property{"x_cc3", "cxo", true}, Property{"_fot", "mxo", false}, Property{"_sno", "mxo", false},
                           Property{"", "mxo", false}, Property{"level", "rxo", true}}) {
    EXPECT_EQ(QRVConnectorUtils::isUserPropertyAllowed(p.name, p.origin), p.allowed) << p.name << " from " << p.origin;
  }
  struct Query {
    const char* name;
    bool allowed;
  };
  // Reading has its own list, which differs from the one for setting: "_fot" can be queried
  // although mxo may not set it, and "_ln" cannot be queried although mxo may set it.
  for (const Query q : {Query{"_fot", true}, Query{"_ln", false}, Query{"_fi", false}, Query{"level", true},
                        Query{"", false}}) {
    EXPECT_EQ(QRVConnectorUtils::isUserPropertyAllowedForQuery(q.name), q.allowed) << q.name;
  }
  struct Event {
    const char* name;
    APMParameterObjects parameters;
    bool logged;
  };
  // An event can be refused for its name or for a parameter key. "shop" passes alone and with
  // "item", but not with "_dbg" or "_r".
  const Event events[] = {
      {"_e", {}, false},          {"", {}, false},
      {"_iap", {}, false},        {"shop", {}, true},
      {"shop", {{"_dbg", Value(1)}}, false}, {"shop", {{"_r", Value(1)}}, false},
      {"shop", {{"item", Value("x")}}, true},
  };
  for (const Event& e : events) {
    EXPECT_EQ(QRVConnectorUtils::shouldLogEventWithName(e.name, e.parameters), e.logged) << e.name;
  }
  struct Origin {
    const char* origin;
    bool allowed, app, listener;
  };
  // The three answers are independent of each other. "app" is an app origin yet may not log
  // through the connector, "app+web" is one and may, and "apple" shows that the app check is no
  // prefix match. "mxo" may log but may not have a listener.
  for (const Origin o : {Origin{"app", false, true, false}, Origin{"app+web", true, true, false},
                         Origin{"apple", true, false, false}, Origin{"auto", false, false, false},
                         Origin{"pl", false, false, false}, Origin{"ixom", true, false, true},
                         Origin{"crash", true, false, true}, Origin{"mxo", true, false, false}}) {
    EXPECT_EQ(QRVConnectorUtils::isOriginAllowed(o.origin), o.allowed) << o.origin;
    EXPECT_EQ(QRVConnectorUtils::isAppOrigin(o.origin), o.app) << o.origin;
    EXPECT_EQ(QRVConnectorUtils::isListenerOriginAllowed(o.origin), o.listener) << o.origin;
  }
  EXPECT_FALSE(QRVConnectorUtils::isEventNameAllowedForListeners("_exp_set"));
  EXPECT_FALSE(QRVConnectorUtils::isEventNameAllowedForListeners("campaign_details"));
  EXPECT_TRUE(QRVConnectorUtils::isEventNameAllowedForListeners("shop"));
}

// The reserved user-property patterns are compiled once per process, not
// on every check, and answer alike from several threads at once.
TEST_F(ConnectorTest, UserPropertyPatternsAreCompiledOnce) {
  // The counter runs for the whole process and earlier tests may have compiled the patterns
  // already, so only the difference from here on is judged.
  const uint64_t before = APMPRegexSearch::compileCount();
  std::vector<std::thread> threads;
  // The threads only count wrong answers; the single check follows after the join.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 50; ++i) {
        // When the answers are right, no condition cuts the chain short, so each round makes three
        // checks: 4 threads x 50 rounds x 3 = 600.
        if (QRVConnectorUtils::isUserPropertyAllowed("_ltv_USD", "mxo") ||
            QRVConnectorUtils::isUserPropertyAllowed("_cc3", "cxo") ||
            !QRVConnectorUtils::isUserPropertyAllowed("_cc6", "cxo")) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // An upper bound, as the difference is 0 when the patterns were compiled before this test.
  // Compiling on every check would push it far past the length of the list.
  EXPECT_LE(APMPRegexSearch::compileCount() - before, QRVConnectorUtils::blocklistedUserPropertyPatterns().size());
}

TEST_F(ConnectorTest, EventsFromOtherLibrariesAreFilteredAndMarked) {
  struct Case {
    const char* origin;
    const char* name;
    APMParameterObjects parameters;
    bool logged;
    std::map<std::string, Value> added;  // parameters the connector sets
  };
  // For "_cmp" the connector sets "_cis" to the origin followed by "_integration" for mxo, dxo,
  // ixom and rxo, but not for cxo. For "_ae" it is the other way round: cxo gets "_r" = 1 and mxo
  // gets nothing. The last rows are refused by name, by parameter key or by origin.
  const Case cases[] = {
      {"mxo", "_cmp", {}, true, {{"_cis", Value("mxo_integration")}}},
      {"dxo", "_cmp", {}, true, {{"_cis", Value("dxo_integration")}}},
      {"ixom", "_cmp", {{"_cis", Value("own")}}, true, {{"_cis", Value("ixom_integration")}}},
      {"rxo", "_cmp", {}, true, {{"_cis", Value("rxo_integration")}}},
      {"cxo", "_cmp", {}, true, {}},
      {"cxo", "_ae", {}, true, {{"_r", Value(1)}}},
      {"mxo", "_ae", {}, true, {}},
      {"mxo", "_e", {}, false, {}},
      {"mxo", "promo", {{"_dbg", Value(1)}}, false, {}},
      {"app", "promo", {}, false, {}},
      {"auto", "promo", {}, false, {}},
      {"pl", "promo", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.name);
    // The recorder keeps adding to its list, so it is emptied for each row; otherwise the size
    // check below would count earlier events.
    calls_->logged.clear();
    connector_->logEventWithOrigin(c.origin, c.name, c.parameters);
    if (!c.logged) {
      EXPECT_TRUE(calls_->logged.empty());
      continue;
    }
    ASSERT_EQ(calls_->logged.size(), 1u);
    const PublicCallsRecorder::Logged& logged = calls_->logged[0];
    EXPECT_EQ(logged.origin, c.origin);
    EXPECT_EQ(logged.name, c.name);
    APMParameterObjects expected = c.parameters;
    // Assignment replaces a value the caller gave. In the ixom row "_cis" arrives as "own" and
    // must leave as "ixom_integration"; an insert would keep "own" here and expect the wrong
    // thing.
    for (const auto& [k, v] : c.added) expected[k] = v;
    EXPECT_EQ(logged.parameters, expected);
  }
}

TEST_F(ConnectorTest, UserPropertiesSetAndQueriedThroughTheLists) {
  connector_->setUserPropertyWithOrigin("mxo", "_ln", Value("campaign"));
  connector_->setUserPropertyWithOrigin("rxo", "_ln", Value("campaign"));
  connector_->setUserPropertyWithOrigin("app", "level", Value("5"));
  connector_->setUserPropertyWithOrigin("ixom", "_cc6", Value("x"));
  connector_->setUserPropertyWithOrigin("ixom", "_cc2", Value("x"));
  // Two of the five calls get through. rxo may not set "_ln", "app" is refused as an origin
  // although "level" is an ordinary name, and "_cc2" is reserved while "_cc6" is not.
  EXPECT_EQ(calls_->userProperties, (Strings{"mxo:_ln=campaign", "ixom:_cc6=x"}));

  // "_ln" and "_id" are in the store but not open to queries, so the answer below must come back
  // without them.
  calls_->storedProperties = {{"_fot", Value(1700000000000)}, {"_ln", Value("c")}, {"_id", Value("u")},
                              {"level", Value("5")}};
  // The callback hands over both the properties and whether it ran on the connector queue, so that
  // the checks can be made on the test's own thread.
  std::promise<std::pair<Value::Dictionary, bool>> got;
  connector_->getUserPropertiesWithCallback([&](const Value::Dictionary& properties) {
    got.set_value({properties, QRVAnalyticsConnector::connectorQueue()->isCurrent()});
  });
  // The queue has to run before the future is read, since get() blocks until the callback has set
  // the value.
  ASSERT_TRUE(clock_->runUntilIdle());
  auto [properties, onConnectorQueue] = got.get_future().get();
  EXPECT_EQ(properties, (Value::Dictionary{{"_fot", Value(1700000000000)}, {"level", Value("5")}}));
  EXPECT_TRUE(onConnectorQueue);
  connector_->getUserPropertiesWithCallback(nullptr);  // answered, nobody to tell
}

TEST_F(ConnectorTest, MaxUserPropertiesWaitsTenSecondsAndDropsALateAnswer) {
  calls_->answerMax = 25;
  EXPECT_EQ(connector_->maxUserProperties("mxo"), 25);

  // With no answer set, the recorder holds the callback instead of calling it, and the connector
  // has to wait.
  calls_->answerMax.reset();
  std::atomic<bool> done{false};
  // maxUserProperties blocks its caller, so it runs on a second thread while this one moves the
  // clock.
  auto result = std::async(std::launch::async, [&] {
    int32_t r = connector_->maxUserProperties("ixom");
    done = true;
    return r;
  });
  // The count is 2 because the "mxo" query above was the first. Time may move only after the
  // second query has reached the recorder, or the advance could pass before the wait has begun.
  ASSERT_TRUE(clock_->runUntil([&] { return calls_->maxQueryCount() == 2; }, 5));
  clock_->advance(9.9);
  // A short real pause gives the waiting thread the chance to return too early; without it, done
  // could still be false just because that thread had not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done) << "gave up before ten seconds";
  // 9.9 + 0.1 makes the ten seconds, and the caller gives up with 0.
  clock_->advance(0.1);
  EXPECT_EQ(result.get(), 0);
  // The answer arrives after the caller left: dropped, nothing touched.
  for (auto& late : calls_->heldMaxCallbacks) late(30);

  // On the connector queue the answer could never arrive in time.
  calls_->answerMax = 25;
  // Starts at -1 so that the expected 0 can only come from the call on the queue.
  int32_t onQueue = -1;
  QRVAnalyticsConnector::connectorQueue()->sync([&] { onQueue = connector_->maxUserProperties("mxo"); });
  EXPECT_EQ(onQueue, 0);
}

// Writes each event it hears as one line into a trace shared by the listeners of a test. There is
// no lock, so the trace may be touched on the main thread only, and messageTriggered checks that.
// The trace is held by reference and has to outlive the listener.
class Heard : public QRVAnalyticsConnector::Listener {
 public:
  explicit Heard(std::string tag, Strings& trace) : tag_(std::move(tag)), trace_(trace) {}
  void messageTriggered(const std::string& name, const Value::Dictionary& parameters) override {
    EXPECT_TRUE(platform::RunLoop::isMainThread());
    std::string line = tag_ + " " + name;
    // Parameters are written in the dictionary's order and strings come out quoted, so the tests
    // can compare whole lines such as: ixom promo _o="ixom".
    for (const auto& [k, v] : parameters) line += " " + k + "=" + v.description();
    trace_.push_back(line);
  }

 private:
  std::string tag_;
  Strings& trace_;
};

TEST_F(ConnectorTest, ListenersHearTheirOriginAndAppEventsOnTheMainQueue) {
  Strings trace;
  auto first = std::make_shared<Heard>("first", trace);
  auto replacement = std::make_shared<Heard>("ixom", trace);
  auto crash = std::make_shared<Heard>("crash", trace);
  connector_->registerAnalyticsListener(first, "ixom");
  // A second listener for the same origin takes the place of the first. The tags show it: no line
  // starting with "first" may turn up in the trace.
  connector_->registerAnalyticsListener(replacement, "ixom");
  connector_->registerAnalyticsListener(std::make_shared<Heard>("mxo", trace), "mxo");  // not a listener origin
  // A null listener is not entered in the table, so "crash" is missing from the origins checked
  // below.
  connector_->registerAnalyticsListener(nullptr, "crash");
  EXPECT_EQ(calls_->listeners.size(), 1u) << "a second registration added a second engine listener";
  EXPECT_EQ(connector_->listenerOrigins(), (Strings{"ixom"}));

  // An app event goes to the registered listeners whatever their origin. The connector adds the
  // event's own origin as "_o", which the listener sees beside the three parameters.
  calls_->fire(Event("app", "shop", {{"price", APMValue(2.5)}, {"count", APMValue(int64_t{3})},
                                     {"item", APMValue("tea")}}));
  calls_->fire(Event("ixom", "promo"));
  calls_->fire(Event("mxo", "promo"));          // nobody listens for it
  calls_->fire(Event("auto", "_exp_set"));      // hidden
  calls_->fire(Event("app", "campaign_details"));  // hidden
  // fire() only queues the delivery; the listeners are called when the main queue runs below.
  EXPECT_TRUE(trace.empty()) << "listeners called on the engine's thread";
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(trace, (Strings{"ixom shop _o=\"app\" count=3 item=\"tea\" price=2.5", "ixom promo _o=\"ixom\""}));

  connector_->registerAnalyticsListener(crash, "crash");
  trace.clear();
  calls_->fire(Event("app", "open"));
  calls_->fire(Event("crash", "_ae"));
  ASSERT_TRUE(clock_->runUntilIdle());
  // "open" comes from the app and reaches both listeners, crash before ixom. "_ae" comes from
  // crash and reaches the crash listener alone.
  EXPECT_EQ(trace, (Strings{"crash open _o=\"app\"", "ixom open _o=\"app\"", "crash _ae _o=\"crash\""}));

  // The engine listener goes only with the last origin.
  connector_->unregisterAnalyticsListenerWithOrigin("ixom");
  EXPECT_TRUE(connector_->hasLogEventListener());
  EXPECT_TRUE(calls_->removedTokens.empty());
  connector_->unregisterAnalyticsListenerWithOrigin("crash");
  EXPECT_FALSE(connector_->hasLogEventListener());
  // The two origins shared one engine listener, so a single token is given back, and only now.
  EXPECT_EQ(calls_->removedTokens, (std::vector<int64_t>{1}));
  EXPECT_TRUE(calls_->listeners.empty());
}

TEST_F(ConnectorTest, ListenersChangeWhileEventsFlow) {
  // Registration on one thread while the engine reports on another: the
  // listener table is read during inserts and erases.
  Strings trace;  // touched only on the main thread
  auto listener = std::make_shared<Heard>("ixom", trace);
  // This listener stays registered throughout, so the table never becomes empty and the engine
  // listener remains while "crash" comes and goes.
  connector_->registerAnalyticsListener(listener, "ixom");
  // Every tick is fired, however soon the sibling is done: the kept listener
  // must hear them.
  std::thread engine([&] {
    for (int i = 0; i < 300; ++i) calls_->fire(Event("app", "tick"));
  });
  std::thread sibling([&] {
    for (int i = 0; i < 300; ++i) {
      // A new object each time, so a delivery may still be queued for a listener that has already
      // been replaced or removed.
      connector_->registerAnalyticsListener(std::make_shared<Heard>("crash", trace), "crash");
      connector_->unregisterAnalyticsListenerWithOrigin("crash");
    }
  });
  sibling.join();
  engine.join();
  // Both threads are joined first, so nothing new is queued while this thread runs the deliveries
  // and reads the trace.
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(connector_->hasLogEventListener());
  EXPECT_EQ(connector_->listenerOrigins(), (Strings{"ixom"}));
  // How many lines "crash" adds depends on how the threads interleave, so the exact contents are
  // not checked.
  EXPECT_FALSE(trace.empty());
}

TEST_F(ConnectorTest, ConditionalUserPropertiesFromDictionaries) {
  // A dictionary without a name sets nothing, and the engine is not called.
  connector_->setConditionalUserProperty({});
  EXPECT_TRUE(calls_->setConditional.empty());

  connector_->setConditionalUserProperty({
      {"name", Value("promo")},
      {"origin", Value("ixom")},
      {"value", Value("on")},
      {"triggerEventName", Value("buy")},
      {"triggerTimeout", Value(60)},
      {"timeToLive", Value(3600.5)},
      {"creationTimestamp", Value(1700000000)},
      {"active", Value("yes")},  // wrong kind: left out
      {"unknownKey", Value(1)},
      {"triggeredEvent", Value::Dictionary{{"origin", Value("ixom")}, {"name", Value("promo_hit")},
                                           {"timestamp", Value(1700000100.0)},
                                           {"parameters", Value::Dictionary{{"k", Value("v")}}}}},
      {"timedOutEvent", Value::Dictionary{{"origin", Value("ixom")}, {"name", Value("promo_late")}}},
  });
  ASSERT_EQ(calls_->setConditional.size(), 1u);
  const auto& [p, name] = calls_->setConditional[0];
  EXPECT_EQ(name, "promo");
  EXPECT_EQ(p.origin(), "ixom");
  EXPECT_EQ(p.value(), APMValue("on"));
  EXPECT_EQ(p.triggerEventName(), "buy");
  EXPECT_EQ(p.triggerTimeout(), 60);
  EXPECT_EQ(p.timeToLive(), 3600.5);
  EXPECT_EQ(p.creationTimestamp(), 1700000000);
  // "active" was given as a string and dropped, so the property keeps its inactive default.
  EXPECT_FALSE(p.isActive());
  ASSERT_TRUE(p.triggeredEvent());
  EXPECT_EQ(p.triggeredEvent()->name(), "promo_hit");
  EXPECT_EQ(p.triggeredEvent()->timestamp(), 1700000100.0);
  ASSERT_TRUE(p.triggeredEvent()->parameter("k"));
  EXPECT_EQ(*p.triggeredEvent()->parameter("k"), APMValue("v"));
  ASSERT_TRUE(p.timedOutEvent());
  EXPECT_EQ(p.timedOutEvent()->timestamp(), clock_->now()) << "an event without time takes the current time";
  // No "expiredEvent" was given, and none is made up for it.
  EXPECT_FALSE(p.expiredEvent());

  struct Clear {
    const char* name;
    Value::Dictionary parameters;
    bool cleared;
  };
  for (const Clear& c : {Clear{"one entry", {{"promo", Value("off")}}, true}, Clear{"empty", {}, false},
                         Clear{"no value", {{"promo", Value()}}, false}, Clear{"no key", {{"", Value("x")}}, false}}) {
    SCOPED_TRACE(c.name);
    calls_->cleared.clear();
    // The name in the first argument has no effect: the key to clear is taken from the single
    // entry in the parameters, "promo". With no entry, an empty value or an empty key there is
    // nothing to clear and no call is made.
    connector_->clearConditionalUserProperty("ignored", "ixom", "promo_clear", c.parameters);
    ASSERT_EQ(calls_->cleared.size(), c.cleared ? 1u : 0u);
    if (!c.cleared) continue;
    const auto& [event, key] = calls_->cleared[0];
    EXPECT_EQ(key, "promo");
    EXPECT_EQ(event.origin(), "ixom");
    EXPECT_EQ(event.name(), "promo_clear");
    ASSERT_TRUE(event.parameter("promo"));
    EXPECT_EQ(*event.parameter("promo"), APMValue("off"));
  }

  APMConditionalUserProperty text, number, unnamed;
  text.setName("a");
  text.setValue(APMValue("x"));
  number.setName("b");
  number.setValue(APMValue(int64_t{5}));
  unnamed.setValue(APMValue("y"));
  calls_->storedConditional = {text, number, unnamed};
  // Only the property that has both a name and a text value is returned; the one holding the
  // number 5 and the one without a name are left out.
  EXPECT_EQ(connector_->conditionalUserProperties("ixom", "pre"),
            (std::vector<Value::Dictionary>{{{"name", Value("a")}, {"value", Value("x")}}}));
  // Origin and prefix are passed on to the engine unchanged, in one query.
  EXPECT_EQ(calls_->conditionalQueries, (Strings{"ixom/pre"}));
}

}  // namespace
