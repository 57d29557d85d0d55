// Conditional user properties through the shared controller and the engine's
// intake, on the manual clock; and the switch-off of the legacy measurement
// class at start.
#include <any>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "Analytics/Engine/Measurement/APMBackwardCompatibilityUtil.h"
#include "Analytics/Engine/Measurement/APMConditionalUserPropertyController.h"
#include "tests/Analytics/Engine/Measurement/MeasurementFixture.h"

namespace measurement_test {
namespace {

using Controller = APMConditionalUserPropertyController;

// Each test drives the shared controller, lets the worker queue run dry with settle(), then reads
// the result straight from the tables conditional_properties, user_attributes and raw_events. The
// clock moves when a test moves it, so times can be compared exactly.
class ConditionalUserPropertiesTest : public MeasurementFixture {
 protected:
  void SetUp() override {
    MeasurementFixture::SetUp();
    start();
    // What the start itself wrote is not under test here.
    sql("DELETE FROM raw_events");
    // The start logs too; without this a logged() check could be met by a code from the start
    // instead of the step under test.
    forgetLog();
  }

  static Controller& controller() { return *Controller::sharedInstance(); }
  void disable() {
    // Settling comes before forgetLog(), so that what the switch-off itself logs on the worker
    // queue is gone before the test looks for its own code.
    engine_->setEnabled(false);
    settle();
    forgetLog();
  }

  // The defaults describe an acceptable record that is in force at once, so a test names just the
  // fields in which it differs. A value of nullopt and an empty string are different inputs: the
  // first removes a stored record, the second is refused.
  struct Spec {
    std::string origin = "ixo";
    std::optional<std::string> value = "v1";
    std::string trigger;  // empty: in force at once
    double triggerTimeout = 60;
    double timeToLive = 3600;
    std::optional<std::string> triggeredEvent;
    std::optional<std::string> timedOutEvent;
    std::optional<std::string> expiredEvent;
    bool active = false;
    // The setters return a reference to the object they are called on, which in the tests is a
    // temporary. It lasts to the end of the full expression, enough for set() to use it or for a
    // case table to copy it.
    Spec& withOrigin(std::string v) {
      origin = std::move(v);
      return *this;
    }
    Spec& withValue(std::optional<std::string> v) {
      value = std::move(v);
      return *this;
    }
    Spec& withTrigger(std::string v) {
      trigger = std::move(v);
      return *this;
    }
    Spec& withTriggerTimeout(double v) {
      triggerTimeout = std::move(v);
      return *this;
    }
    Spec& withTimeToLive(double v) {
      timeToLive = std::move(v);
      return *this;
    }
    Spec& withTriggeredEvent(std::optional<std::string> v) {
      triggeredEvent = std::move(v);
      return *this;
    }
    Spec& withTimedOutEvent(std::optional<std::string> v) {
      timedOutEvent = std::move(v);
      return *this;
    }
    Spec& withExpiredEvent(std::optional<std::string> v) {
      expiredEvent = std::move(v);
      return *this;
    }
    Spec& withActive(bool v) {
      active = std::move(v);
      return *this;
    }
  };
  // The name is missing here on purpose: the controller takes it as a separate argument, which
  // set() supplies. Optional fields that are nullopt stay unset on the property.
  static APMConditionalUserProperty record(const Spec& spec) {
    APMConditionalUserProperty property;
    property.setOrigin(spec.origin);
    if (spec.value) property.setValue(APMValue(*spec.value));
    property.setTriggerEventName(spec.trigger);
    property.setTriggerTimeout(spec.triggerTimeout);
    property.setTimeToLive(spec.timeToLive);
    // The stored events carry another origin: the record's origin must win.
    if (spec.triggeredEvent) property.setTriggeredEvent(makeEvent(*spec.triggeredEvent, {{"k", Value("x")}}, "zz"));
    if (spec.timedOutEvent) property.setTimedOutEvent(makeEvent(*spec.timedOutEvent, {}, "zz"));
    if (spec.expiredEvent) property.setExpiredEvent(makeEvent(*spec.expiredEvent, {}, "zz"));
    property.setActive(spec.active);
    return property;
  }
  // Settling here lets a test read the tables on its next line. A caller that goes to controller()
  // directly has to settle by itself.
  void set(const std::string& name, const Spec& spec) {
    controller().setConditionalUserProperty(record(spec), name);
    settle();
  }

  // name -> "origin|value|active|trigger|timeout|ttl|created|triggered"
  std::string stored(const std::string& name) {
    // The column order fixes the joined text, and tests compare leading parts by length:
    // "ixo|va|1|" is nine characters and covers origin, value and active. Reordering or inserting
    // columns breaks those comparisons.
    Rows rows = sql(
        "SELECT origin, value, active, trigger_event_name, trigger_timeout, time_to_live, creation_timestamp, "
        "triggered_timestamp FROM conditional_properties WHERE name = '" + name + "'");
    if (rows.empty()) return "";
    std::string out;
    // The bar is left out while the text is still empty, so the first column has to be non-empty.
    // Origin meets that, since a record with an empty origin is not stored.
    for (const std::string& column : rows[0]) out += (out.empty() ? "" : "|") + column;
    return out;
  }
  // "origin|value|set time" of a user property; "" when absent.
  std::string userProperty(const std::string& name) {
    Rows rows = sql("SELECT origin, value, set_timestamp FROM user_attributes WHERE name = '" + name + "'");
    return rows.empty() ? "" : rows[0][0] + "|" + rows[0][1] + "|" + rows[0][2];
  }
  // "name@origin@time" of the stored raw events, in order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const APMEvent& event : rawEvents()) {
      char time[32];
      // Events carry their time as a number, printed here as whole seconds. The database returns
      // its time columns as text with a decimal, which is why expected rows append ".0" to at()
      // while expected events do not.
      std::snprintf(time, sizeof time, "%.0f", event.timestamp());
      out.push_back(event.name() + "@" + event.origin() + "@" + time);
    }
    return out;
  }
  static std::string at(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
  }
  // A refused query (nullopt) and an empty answer both become an empty set here, so a test that
  // cares about the difference must check the optional first. The set also drops the order, which
  // the tests do not pin.
  static std::set<std::string> names(const std::optional<std::vector<APMConditionalUserProperty>>& properties) {
    std::set<std::string> out;
    if (properties) {
      for (const auto& property : *properties) out.insert(property.name());
    }
    return out;
  }
};

TEST_F(ConditionalUserPropertiesTest, WithoutTriggerItIsInForceAtOnceWithItsCreationTime) {
  set("promo", Spec().withTriggeredEvent("promo_on"));
  // The manual clock stands still during set(), so the property's set time, the event's time, and
  // the record's creation and triggered times all equal kStartNow.
  const std::string now = at(kStartNow);
  EXPECT_EQ(userProperty("promo"), "ixo|v1|" + now + ".0");
  EXPECT_EQ(events(), std::vector<std::string>{"promo_on@ixo@" + now});
  // The record stays stored after coming into force: active is 1, the empty trigger name is kept
  // as NULL, and the 60 s and 3600 s of the Spec defaults are written unchanged.
  EXPECT_EQ(stored("promo"), "ixo|v1|1|NULL|60.0|3600.0|" + now + ".0|" + now + ".0");
}

TEST_F(ConditionalUserPropertiesTest, SettingAgainWhileInForceKeepsHowItCameIntoForce) {
  set("promo", Spec().withTriggeredEvent("promo_on"));
  // Taken before the clock moves on by 10 s. Later rows must still show this time, which tells a
  // kept timestamp from one written anew.
  const std::string first = at(kStartNow);
  sql("DELETE FROM raw_events");
  clock_->advance(10);

  // A waiting record with everything different: only value and time to live take.
  set("promo", Spec().withOrigin("newo").withValue("v2").withTrigger("buy").withTriggerTimeout(100).withTimeToLive(7200)
                    .withTriggeredEvent("again"));
  // Origin, missing trigger, 60 s trigger timeout and both timestamps survive from the first call;
  // v1 becomes v2 and 3600 becomes 7200.
  EXPECT_EQ(stored("promo"), "ixo|v2|1|NULL|60.0|7200.0|" + first + ".0|" + first + ".0");
  // The record now says v2 while the user property still says v1: an incoming record that is not
  // marked active updates the stored record without applying its value.
  EXPECT_EQ(userProperty("promo"), "ixo|v1|" + first + ".0");
  EXPECT_TRUE(events().empty());

  // An incoming record already marked active rewrites the property at once.
  set("promo", Spec().withValue("v3").withActive(true));
  // The seven characters compared cover origin and value. The set time is left out, so this check
  // does not say which time the rewrite uses.
  EXPECT_EQ(userProperty("promo").substr(0, 7), "ixo|v3|");
  // The time to live is back at 3600 because this Spec carries the default, replacing the 7200 of
  // the call before. The two timestamps still come from the first call.
  EXPECT_EQ(stored("promo"), "ixo|v3|1|NULL|60.0|3600.0|" + first + ".0|" + first + ".0");
  EXPECT_TRUE(events().empty());
}

TEST_F(ConditionalUserPropertiesTest, TriggerTimeoutAndTimeToLiveMustLieWithinBounds) {
  // Both settings must be above 0 and at most 15552000 s, which is 180 days of 86400 s. "t_most"
  // puts both on the upper edge at once; one second more is refused, as is zero.
  const struct {
    const char* name;
    double timeout, ttl;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"t_zero", 0, 60, "Invalid conditional user property trigger timeout"},
      {"t_least", 0.001, 60, nullptr},
      {"t_most", 15552000, 15552000, nullptr},
      {"t_over", 15552001, 60, "Invalid conditional user property trigger timeout"},
      {"l_zero", 60, 0, "Invalid conditional user property time to live"},
      {"l_over", 60, 15552001, "Invalid conditional user property time to live"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, because two cases share each refusal text and an earlier one must not
    // satisfy a later check.
    forgetLog();
    set(c.name, Spec().withTrigger("buy").withTriggerTimeout(c.timeout).withTimeToLive(c.ttl));
    // An accepted record has to be present as well as a refused one absent; a check of the
    // refusals alone would pass if nothing were ever stored.
    EXPECT_EQ(count("conditional_properties", std::string("name = '") + c.name + "'"), c.refusal ? 0 : 1);
    if (c.refusal) {
      EXPECT_TRUE(monitored(c.refusal));
    }
  }
}

TEST_F(ConditionalUserPropertiesTest, InvalidNamesOriginsAndValuesAreDropped) {
  // Each row spoils one thing and leaves the rest at the valid defaults, so a dropped record can
  // be blamed on that one field. The name has 25 characters, the long value 37.
  const struct {
    const char* what;
    std::string name;
    Spec spec;
  } cases[] = {
      {"name too long", std::string(25, 'n'), Spec()},
      {"empty origin", "p1", Spec().withOrigin("")},
      {"empty value", "p2", Spec().withValue("")},
      {"value too long", "p3", Spec().withValue(std::string(37, 'v'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.name, c.spec);
  }
  // A missing record is a further input that must leave no trace; it goes to the controller
  // directly because set() builds a record each time.
  controller().setConditionalUserProperty(std::nullopt, "p4");
  settle();
  EXPECT_EQ(count("conditional_properties"), 0);
  // The patterns match the names used in this test, so unrelated rows in user_attributes do not
  // disturb the count.
  EXPECT_EQ(count("user_attributes", "name LIKE 'p%' OR name LIKE 'nn%'"), 0);
}

TEST_F(ConditionalUserPropertiesTest, SettingWithoutValueRemovesTheStoredRecordAndItsProperty) {
  set("active", Spec());
  set("waiting", Spec().withTrigger("buy"));
  // Makes sure that the property was there to begin with; otherwise its absence at the end would
  // prove nothing.
  ASSERT_NE(userProperty("active"), "");
  // One record is in force and one still waits for "buy": a missing value must delete both, and
  // for the first also the user property it had set.
  for (const char* name : {"active", "waiting"}) set(name, Spec().withValue(std::nullopt));
  EXPECT_EQ(count("conditional_properties"), 0);
  EXPECT_EQ(userProperty("active"), "");
}

TEST_F(ConditionalUserPropertiesTest, ClearingLogsTheClearEventWithTheStoredOriginOnlyWhenSomethingWasStored) {
  // Nothing is stored under this name, so the clear event is not written and code 11018 is logged
  // instead.
  controller().clearConditionalUserPropertyWithClearEvent(makeEvent("cleared", {}, "zz"), "nothing");
  settle();
  EXPECT_TRUE(logged(11018));
  EXPECT_TRUE(events().empty());

  set("promo", Spec());
  clock_->advance(5);
  controller().clearConditionalUserPropertyWithClearEvent(makeEvent("cleared", {}, "zz"), "promo");
  settle();
  EXPECT_EQ(stored("promo"), "");
  EXPECT_EQ(userProperty("promo"), "");
  // The clear event was built with origin "zz" but is stored with the record's "ixo", and its time
  // is that of the clearing, five seconds after the start.
  EXPECT_EQ(events(), std::vector<std::string>{"cleared@ixo@" + at(kStartNow + 5)});

  // An invalid name does nothing at all.
  set("kept", Spec());
  // With 25 characters the name is refused, and the record that is stored must come through
  // untouched.
  controller().clearConditionalUserPropertyWithClearEvent(std::nullopt, std::string(25, 'k'));
  settle();
  EXPECT_NE(stored("kept"), "");
}

TEST_F(ConditionalUserPropertiesTest, AnEventTriggersEveryRecordWaitingForItsName) {
  set("a", Spec().withValue("va").withTrigger("buy").withTriggeredEvent("a_on"));
  set("b", Spec().withValue("vb").withTrigger("buy").withTriggeredEvent("b_on"));
  set("c", Spec().withValue("vc").withTrigger("other"));
  // Twenty seconds stay within the 60 s trigger timeout of the waiting records, so they are
  // triggered here and do not time out.
  clock_->advance(20);
  const std::string now = at(kStartNow + 20);

  std::optional<std::vector<APMEvent>> triggered;
  onWorker([&] {
    // Called directly on the worker queue, the controller hands the triggered events back to its
    // caller, so they can be checked before intake has any part in it. The user properties are set
    // by this same call.
    triggered = controller().processEventOnWorkerQueue(*engine_, *makeEvent("buy"));
  });
  ASSERT_TRUE(triggered);
  // Collected in a set because the order among records triggered by one event is not part of what
  // is tested.
  std::set<std::string> triggeredNames;
  for (const APMEvent& event : *triggered) {
    triggeredNames.insert(event.name());
    EXPECT_EQ(event.origin(), "ixo");
    EXPECT_EQ(event.timestamp(), kStartNow + 20);
  }
  EXPECT_EQ(triggeredNames, (std::set<std::string>{"a_on", "b_on"}));
  EXPECT_EQ(userProperty("a"), "ixo|va|" + now + ".0");
  EXPECT_EQ(userProperty("b"), "ixo|vb|" + now + ".0");
  // "c" waits for "other", so "buy" must leave it alone.
  EXPECT_EQ(userProperty("c"), "");
  EXPECT_EQ(stored("a").substr(0, 9), "ixo|va|1|");

  // Through intake the triggered events are written after the event itself.
  set("d", Spec().withValue("vd").withTrigger("pay").withTriggeredEvent("d_on"));
  sql("DELETE FROM raw_events");
  // The same path through intake: "a" and "b" are already in force and wait for nothing, so "d_on"
  // is the one event that "pay" adds, and it comes second.
  logEvent("pay");
  EXPECT_EQ(rawEventNames(), (std::vector<std::string>{"pay", "d_on"}));
  EXPECT_EQ(userProperty("d").substr(0, 7), "ixo|vd|");
}

TEST_F(ConditionalUserPropertiesTest, WaitingRecordsTimeOutAndActiveOnesExpireWithTheirEvents) {
  set("w", Spec().withTrigger("buy").withTriggerTimeout(60).withTimedOutEvent("w_timeout"));
  set("a", Spec().withTimeToLive(120).withExpiredEvent("a_expired"));
  ASSERT_NE(userProperty("a"), "");

  // "w" may wait 60 s, so at 61 s it has timed out. "a" has been in force for the same 61 s of its
  // 120 and stays.
  clock_->advance(61);
  sql("DELETE FROM raw_events");
  logEvent("buy");  // too late to trigger "w"
  // The timeout event is written before the event that was being taken in, the reverse of
  // triggered events, which follow it.
  EXPECT_EQ(events(), (std::vector<std::string>{"w_timeout@ixo@" + at(kStartNow + 61),
                                                "buy@app@" + at(kStartNow + 61)}));
  EXPECT_EQ(stored("w"), "");
  EXPECT_EQ(userProperty("w"), "");
  EXPECT_NE(stored("a"), "");

  // Now 121 s after the start, one second beyond the 120 s for which "a" may be in force. An
  // unrelated event is enough to bring the expiry about.
  clock_->advance(60);
  sql("DELETE FROM raw_events");
  logEvent("ping");
  EXPECT_EQ(events(), (std::vector<std::string>{"a_expired@ixo@" + at(kStartNow + 121),
                                                "ping@app@" + at(kStartNow + 121)}));
  EXPECT_EQ(stored("a"), "");
  EXPECT_EQ(userProperty("a"), "");
}

TEST_F(ConditionalUserPropertiesTest, QueryFiltersByNamePrefixAndWholeOrigin) {
  set("promo_a", Spec().withOrigin("ixo"));
  set("promo_b", Spec().withOrigin("ixp"));
  set("other", Spec().withOrigin("ixo"));
  // An empty filter matches everything. "ix" starts both origins yet finds nothing, because the
  // origin must match whole, and "%" finds nothing because it is taken as a plain character and
  // not as a wildcard.
  const struct {
    const char* prefix;
    const char* origin;
    std::set<std::string> expected;
  } cases[] = {
      {"", "", {"promo_a", "promo_b", "other"}},
      {"promo", "", {"promo_a", "promo_b"}},
      {"", "ixo", {"promo_a", "other"}},
      {"promo", "ixo", {"promo_a"}},
      {"promo_", "ix", {}},
      {"%", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "/" + c.origin);
    auto answer = controller().conditionalUserPropertiesWithNamePrefix(c.prefix, c.origin);
    // names() would turn a failed query into an empty set, which the last two rows would accept as
    // correct.
    ASSERT_TRUE(answer);
    EXPECT_EQ(names(answer), c.expected);
  }

  disable();
  // With the engine switched off the answer is nullopt, not an empty list, so a caller can tell
  // "not available" from "nothing stored".
  EXPECT_FALSE(controller().conditionalUserPropertiesWithNamePrefix("", ""));
  EXPECT_TRUE(logged(11005));
}

TEST_F(ConditionalUserPropertiesTest, QueryGivesUpAfterItsWaitAndALateAnswerIsDropped) {
  set("promo", Spec());
  // Hold the worker queue so the query cannot be answered in time.
  std::atomic<bool> release{false};
  // The block holds a reference to release and spins until it turns true. The flag must be set
  // before the next settle() and before the test ends, or the queue stays blocked.
  engine_->scheduler()->scheduleOnWorkerQueueBlockID("ConditionalUserPropertiesTest:1", [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::atomic<bool> answered{false};
  // Starts as an engaged, empty list, so a nullopt at the end must have come from the query.
  std::optional<std::vector<APMConditionalUserProperty>> answer{std::vector<APMConditionalUserProperty>{}};
  std::thread asker([&] {
    answer = controller().conditionalUserPropertiesWithNamePrefix("", "");
    answered = true;
  });
  // The asker's deadline is 30 s after it starts waiting, whenever that is.
  while (!answered.load()) {
    // Small steps instead of one jump of 30 s: a jump made before the asker began to wait would
    // count for nothing and leave it waiting. The short real sleep gives the asker time to run.
    clock_->advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joining orders the asker's write to answer before the read on the next line.
  asker.join();
  EXPECT_FALSE(answer);

  // The late block runs after the caller left; the next query is answered.
  release = true;
  // Runs the block left over from the abandoned query. That it does no harm shows in the next
  // query, which gets its own full answer.
  settle();
  auto again = controller().conditionalUserPropertiesWithNamePrefix("", "");
  EXPECT_EQ(names(again), std::set<std::string>{"promo"});
}

// ---- Legacy measurement switch-off ----

class LegacyMeasurementStub : public APMBackwardCompatibilityUtil::LegacyMeasurement {
 public:
  void setIsEnabled(bool enabled) override {
    // The engine's start and the test may touch the list from different threads, hence the lock in
    // each method; calls() returns a copy for the same reason.
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(enabled);
  }
  std::vector<bool> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<bool> calls_;
};

class LegacyMeasurementTest : public MeasurementFixture {
 protected:
  void TearDown() override {
    // The registry is shared by the whole process. A class left registered would be found, and
    // switched off, by the start in a later test.
    platform::ClassRegistry::shared().unregisterClass(APMBackwardCompatibilityUtil::kLegacyMeasurementClassName);
    MeasurementFixture::TearDown();
  }
  static void registerLegacy(platform::ClassRegistry::Factory factory) {
    platform::ClassRegistry::shared().registerClass(APMBackwardCompatibilityUtil::kLegacyMeasurementClassName,
                                                    std::move(factory));
  }
};

TEST_F(LegacyMeasurementTest, OnlyALegacyClassWithASharedInstanceIsSwitchedOff) {
  using Util = APMBackwardCompatibilityUtil;
  auto instance = std::make_shared<LegacyMeasurementStub>();
  // The rows go one step further each time: no class, a class without a factory, a factory whose
  // object has the wrong type, the right type without an instance, and at last an instance. Just
  // the last may report true.
  const struct {
    const char* what;
    bool registered;
    platform::ClassRegistry::Factory factory;
    bool disabled;
  } cases[] = {
      {"not linked", false, {}, false},
      {"name only", true, {}, false},
      {"does not answer the messages", true, [] { return std::any(std::string("other")); }, false},
      {"no shared instance", true, [] { return std::any(Util::LegacyMeasurementClass{[] { return nullptr; }}); },
       false},
      {"shared instance", true,
       [instance] {
         // The inner lambda names its return type because the stub's shared_ptr has to be
         // converted to one of the base class.
         return std::any(Util::LegacyMeasurementClass{
             [instance]() -> std::shared_ptr<Util::LegacyMeasurement> { return instance; }});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ClassRegistry::shared().unregisterClass(Util::kLegacyMeasurementClassName);
    if (c.registered) registerLegacy(c.factory);
    instance->clear();
    EXPECT_EQ(Util::disableVXRMeasurement(), c.disabled);
    // The whole list is compared: one call with false when an instance was found, and no call
    // otherwise.
    EXPECT_EQ(instance->calls(), c.disabled ? std::vector<bool>{false} : std::vector<bool>{});
  }
}

TEST_F(LegacyMeasurementTest, TheStartSwitchesItOffAndSaysSo) {
  auto instance = std::make_shared<LegacyMeasurementStub>();
  // Registration has to come before start(), since the start is when the engine looks for the
  // class.
  registerLegacy([instance] {
    return std::any(APMBackwardCompatibilityUtil::LegacyMeasurementClass{
        [instance]() -> std::shared_ptr<APMBackwardCompatibilityUtil::LegacyMeasurement> { return instance; }});
  });
  start();
  EXPECT_EQ(instance->calls(), std::vector<bool>{false});
  EXPECT_TRUE(logged(23210));
}

}  // namespace
}  // namespace measurement_test
