// On-device conversion measurement with a fake add-on against the loopback
// collector: when a query may start, which initialiser and URL it uses, what
// a match stores, retries with back-off, and the 90-day expiry.
#include <cmath>
#include <mutex>

#include "Analytics/Engine/Measurement/APMPrivateSetMembershipClient.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "tests/Analytics/Engine/Measurement/AttributionFixture.h"

namespace measurement_test {
namespace {

using platform::Clock;

// What the fake add-on was made with and asked.
struct FakeAddOnLog {
  // Guards the fields below, which the fake clients use when the engine calls them and the tests
  // change or read in between. SetUp writes baseURL without it because no client has been made at
  // that point.
  std::mutex mu;
  std::vector<std::string> initialisers;  // "email/prefix 14", "phone", ...
  std::string baseURL;                    // empty: no URL
  std::optional<std::string> debugKey;
  std::string match;                      // the parsed value of every reply
};

// Keeps no answers of its own: each call reads the shared log, so a test can change the URL, debug
// key or match after the engine has already made its client.
class FakeClient : public APMPrivateSetMembershipClient {
 public:
  FakeClient(std::shared_ptr<FakeAddOnLog> log, int64_t type) : log_(std::move(log)), type_(type) {}
  // The retry count goes into the query so that the collector's recorded targets show which
  // attempt a request was. An empty baseURL stands for an add-on that can give no URL.
  std::optional<std::string> PSMRequestURLWithRetryCount(int64_t retryCount) override {
    std::lock_guard<std::mutex> lock(log_->mu);
    if (log_->baseURL.empty()) return std::nullopt;
    return log_->baseURL + "?retry=" + std::to_string(retryCount);
  }
  // 1 for a client made from an e-mail address and 2 for one made from a phone number, as passed
  // in by registerAddOn.
  int64_t inputType() const override { return type_; }
  std::optional<std::string> debugKey() const override {
    std::lock_guard<std::mutex> lock(log_->mu);
    return log_->debugKey;
  }
  // The body is ignored; the outcome comes from log_->match alone. It is empty unless a test sets
  // it, so by default an answered request yields no match and further queries stay possible.
  std::string parsedPSMValueFromResponse(const platform::Bytes&) override {
    std::lock_guard<std::mutex> lock(log_->mu);
    return log_->match;
  }

 private:
  std::shared_ptr<FakeAddOnLog> log_;
  int64_t type_;
};

// Tests start queries on the engine's worker queue through startWith, let the collector answer,
// then read attributes, flags and log codes back on the same queue. The log in addOn_ is the link
// between the test and every client the engine creates.
class OnDeviceConversionTest : public AttributionFixture {
 protected:
  void SetUp() override {
    AttributionFixture::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the lines below would go on with an engine that may not exist.
    if (HasFatalFailure()) return;
    addOn_->baseURL = collector_.baseURL() + "/psm";
    registerAddOn(true, true);
    // Puts the first open at the clock's starting time, which keeps the test inside the first-open
    // window and fixes the timestamp expected in the URLs.
    engine_->persistedConfig()->setFirstOpenTimestampMilliseconds(static_cast<int64_t>(kStartNow) * 1000);
  }
  void TearDown() override {
    // The class registry and the process arguments are shared by the whole process, so a fake
    // add-on or debug argument left behind would carry over into the next test.
    platform::ClassRegistry::shared().unregisterClass(APMPrivateSetMembershipClient::kClassName);
    platform::ProcessInfo::processInfo().setArgumentsForTesting({"tests"});
    AttributionFixture::TearDown();
  }

  // The add-on with or without its prefix initialisers and its phone support.
  void registerAddOn(bool prefixInitialisers, bool phone) {
    APMPrivateSetMembershipClientClass clientClass;
    // The factories below capture this copy of the pointer and not the fixture, so the log stays
    // alive for as long as the registry or a client holds on to them.
    auto log = addOn_;
    // Shared by the four initialisers: notes which one ran and with what input, then returns a
    // client tied to the same log.
    auto made = [log](const std::string& what, int64_t type) {
      std::lock_guard<std::mutex> lock(log->mu);
      log->initialisers.push_back(what);
      return std::make_shared<FakeClient>(log, type);
    };
    clientClass.initWithEmailAddress = [made](const std::string& input, const std::string&) {
      return made("email " + input, 1);
    };
    // An initialiser the add-on lacks is left unset. That is how the tests present an add-on
    // without prefix or phone support.
    if (prefixInitialisers) {
      clientClass.initWithEmailAddressPrefixBitLength = [made](const std::string& input, const std::string&,
                                                               int32_t prefix) {
        return made("email " + input + "/" + std::to_string(prefix), 1);
      };
    }
    if (phone) {
      clientClass.initWithPhoneNumber = [made](const std::string& input, const std::string&) {
        return made("phone " + input, 2);
      };
      if (prefixInitialisers) {
        clientClass.initWithPhoneNumberPrefixBitLength = [made](const std::string& input, const std::string&,
                                                                int32_t prefix) {
          return made("phone " + input + "/" + std::to_string(prefix), 2);
        };
      }
    }
    // Registers the table of initialisers, not a client. Tests call this again midway to swap the
    // add-on, so a later registration has to take the place of the earlier one.
    platform::ClassRegistry::shared().registerClass(APMPrivateSetMembershipClient::kClassName,
                                                    [clientClass] { return std::any(clientClass); });
  }

  // Passes user data as the facade does (an empty text is given as given);
  // true when a query was started.
  bool startWith(const std::string& email, const std::string& phone) {
    bool started = false;
    // Both counts are read in the same worker block as the call, so the difference can only come
    // from this call. The reply is not covered here; tests wait for it with waitForRoute.
    onWorker([&] {
      const int64_t before = engine_->PSMStartCount();
      engine_->setUserDataOnWorkerQueue({{"email_address", Value(email)}, {"phone_number", Value(phone)}});
      started = engine_->PSMStartCount() > before;
    });
    return started;
  }

  // Gives nullopt both for a missing attribute and for one that is not an integer, so comparing
  // with a number fails in either case.
  std::optional<int64_t> attributeInt(const std::string& name) {
    return readOnWorker<std::optional<int64_t>>([&]() -> std::optional<int64_t> {
      APMError error;
      auto attribute = engine_->database()->userAttributeWithName(name, &error);
      if (!attribute || !attribute->value().isInt64()) return std::nullopt;
      return attribute->value().int64Value();
    });
  }
  // The caller chooses the set time, which lets the expiry test store a match that is already old
  // without moving the clock.
  void setAttribute(const std::string& name, APMValue value, double at) {
    onWorker([&] {
      auto attribute = APMUserAttribute::initWithOrigin("auto", name, std::move(value), at);
      ASSERT_TRUE(attribute);
      engine_->setUserAttributeOnWorkerQueue(*attribute);
    });
  }
  std::vector<std::string> initialisers() {
    std::lock_guard<std::mutex> lock(addOn_->mu);
    return addOn_->initialisers;
  }
  std::string lastTarget() {
    const auto requests = collector_.requests(Route::kOnDeviceConversion);
    return requests.empty() ? std::string() : requests.back().target;
  }

  std::shared_ptr<FakeAddOnLog> addOn_ = std::make_shared<FakeAddOnLog>();
};

// Each refused case breaks one condition and expects that condition's code and none of the others;
// the last case breaks nothing and must be allowed silently.
TEST_F(OnDeviceConversionTest, TheChecksRunInOrderAfterTheEmptyInputChecks) {
  struct Case {
    const char* what;
    // Runs after the common reset, so it only has to set up the one condition its case is about.
    std::function<void()> arrange;
    std::string email;
    std::string phone;
    int code;  // 0: refused without a line
    bool allowed;
  };
  const Case cases[] = {
      {"empty e-mail", [] {}, "", "", 23234, false},
      {"empty phone", [] {}, "-", "", 23239, false},
      {"phone unsupported", [&] { registerAddOn(true, false); }, "-", "+15550100", 23262, false},
      {"no add-on", [] { platform::ClassRegistry::shared().unregisterClass(APMPrivateSetMembershipClient::kClassName); },
       "a@example.test", "", 23233, false},
      {"switched off", [&] { setSettings({{"measurement.psm_enabled", "0"}}); }, "a@example.test", "", 0, false},
      {"outside the first-open window", [&] { clock_->advance(60 * 86400 + 1); }, "a@example.test", "", 23261,
       false},
      {"start limit", [&] { onWorker([&] { engine_->setPSMStartCount(3); }); }, "a@example.test", "", 23236,
       false},
      {"existing match", [&] { setAttribute("_psmvalue", APMValue("m"), Clock::nowSeconds()); }, "a@example.test",
       "", 23237, false},
      {"retry limit", [&] { onWorker([&] { engine_->setPSMRetryCount(5); }); }, "a@example.test", "", 23238, false},
      {"eligible", [] {}, "a@example.test", "", 0, true},
  };
  const double start = Clock::nowSeconds();
  // Every condition an earlier case may have changed is put back first: the clock, which one case
  // moves 60 days and a second ahead, the settings, the add-on, both counters and the stored
  // match. Otherwise a leftover could refuse the query with the wrong code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->setNow(start);
    setSettings({});
    registerAddOn(true, true);
    onWorker([&] {
      engine_->setPSMStartCount(0);
      engine_->setPSMRetryCount(0);
      APMError error;
      engine_->database()->deleteUserAttributeWithName("_psmvalue", &error);
    });
    c.arrange();
    // Comes after arrange so that lines logged while preparing the case are not taken for the
    // check's own.
    forgetLog();
    bool allowed = false;
    onWorker([&] {
      // "-" as the e-mail address is a marker that sends the case to the phone check; an empty
      // string could not serve, since empty input is itself a case.
      allowed = c.email == "-" ? engine_->shouldRetrievePSMResponseWithPhoneNumber(c.phone)
                               : engine_->shouldRetrievePSMResponseWithEmailAddress(c.email);
    });
    EXPECT_EQ(allowed, c.allowed);
    // Looks at all the refusal codes, so a second reason logged next to the expected one fails
    // too. Code 0 matches none of them and thereby asserts silence.
    for (int code : {23234, 23239, 23262, 23233, 23261, 23235, 23236, 23237, 23238}) {
      EXPECT_EQ(logged(code), code == c.code) << code;
    }
  }
}

TEST_F(OnDeviceConversionTest, ARequestInProgressRefusesASecond) {
  MeasurementCollector::Reply held;
  // Keeps the first reply back so that its request is still open when the second query is tried.
  held.hold = true;
  collector_.queueReply(Route::kOnDeviceConversion, held);
  ASSERT_TRUE(startWith("a@example.test", ""));
  // The request travels over real sockets, so the test waits until the collector has seen it
  // before trying the second one.
  ASSERT_TRUE(clock_->runUntil([&] { return !collector_.requests(Route::kOnDeviceConversion).empty(); }, 30));
  forgetLog();
  EXPECT_FALSE(startWith("b@example.test", ""));
  EXPECT_TRUE(logged(23235));
  // Once the held reply is delivered the in-progress flag has to clear, or every later query would
  // be refused.
  collector_.releaseHeld();
  waitForReplies();
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->isPSMRequestInProgress(); }));
}

// The first call passes both inputs and only an e-mail client is made, with a prefix of 14. After
// the add-on is registered again without prefix initialisers, the plain phone one is used.
TEST_F(OnDeviceConversionTest, TheInitialiserFollowsPrefixSupportAndEmailWinsOverPhone) {
  ASSERT_TRUE(startWith("a@example.test", "+15550100"));
  // The first request has to finish before the next startWith, which would otherwise be refused as
  // already in progress.
  waitForRoute(Route::kOnDeviceConversion, 1);
  registerAddOn(false, true);
  ASSERT_TRUE(startWith("", "+15550101"));
  waitForRoute(Route::kOnDeviceConversion, 2);
  EXPECT_EQ(initialisers(), (std::vector<std::string>{"email a@example.test/14", "phone +15550101"}));
}

TEST_F(OnDeviceConversionTest, TheURLNamesTheInputsCountTheFirstOpenMinuteAndTheDebugKeyOnlyWhenAllAgree) {
  // This test starts six queries, and the check for eligibility already refuses at a start count
  // of 3 under default settings.
  setSettings({{"measurement.psm_start_count", "10"}});
  // First open 22:13:20 moves on to 22:14:00; an exact minute moves on too.
  setAttribute("_psmcount", APMValue(int64_t{4}), Clock::nowSeconds());
  ASSERT_TRUE(startWith("a@example.test", ""));
  waitForRoute(Route::kOnDeviceConversion, 1);
  // The count sent is the one from before this request, 4, and becomes 5 afterwards. For the
  // timestamp, 1700000000 lies in the minute that began at 1699999980, so the next full minute is
  // 1700000040.
  EXPECT_EQ(lastTarget(), "/psm?retry=0&psm_count=4&timestamp_first_open=1700000040");
  EXPECT_EQ(attributeInt("_psmcount"), 5);  // every answered request counts

  engine_->persistedConfig()->setFirstOpenTimestampMilliseconds(1700000040LL * 1000);
  // An empty e-mail address makes the engine fall back to the phone number, which has a counter of
  // its own: it starts at 0 while the e-mail count stays at 5.
  ASSERT_TRUE(startWith("", "+15550100"));
  waitForRoute(Route::kOnDeviceConversion, 2);
  EXPECT_EQ(lastTarget(), "/psm?retry=0&psm_phone_count=0&timestamp_first_open=1700000100");
  EXPECT_EQ(attributeInt("_psmcountph"), 1);

  struct Case {
    bool verbose;
    bool key;
    bool argument;
  };
  // One case with all three conditions met, then one for each condition missing; only the first
  // may put the key into the URL.
  const Case cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  // Two requests have been made above, and waitForRoute takes the running total, not the number of
  // new ones.
  std::size_t sent = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.verbose) + std::to_string(c.key) + std::to_string(c.argument));
    APMMeasurementMonitor().setVerboseLoggingEnabled(c.verbose);
    {
      std::lock_guard<std::mutex> lock(addOn_->mu);
      // The key contains "&" and "=", which would split the query if sent raw; the check below
      // looks for them as %26 and %3D.
      addOn_->debugKey = c.key ? std::optional<std::string>("k&ey=1") : std::nullopt;
    }
    platform::ProcessInfo::processInfo().setArgumentsForTesting(
        c.argument ? std::vector<std::string>{"tests", "-DebugOnDeviceConversionMeasurement"}
                   : std::vector<std::string>{"tests"});
    ASSERT_TRUE(startWith("a@example.test", ""));
    waitForRoute(Route::kOnDeviceConversion, ++sent);
    const bool withKey = lastTarget().find("&debug_psm_key=k%26ey%3D1") != std::string::npos;
    EXPECT_EQ(withKey, c.verbose && c.key && c.argument) << lastTarget();
  }
  APMMeasurementMonitor().setVerboseLoggingEnabled(true);
}

TEST_F(OnDeviceConversionTest, AMatchIsStoredAndReportedInRealTime) {
  {
    std::lock_guard<std::mutex> lock(addOn_->mu);
    addOn_->match = "segment-7";
  }
  // The body is arbitrary, because the fake client returns "segment-7" whatever it is handed.
  collector_.queueReply(Route::kOnDeviceConversion, MeasurementCollector::Reply{200, "opaque", {}, false, 0, false});
  ASSERT_TRUE(startWith("a@example.test", ""));
  waitForRoute(Route::kOnDeviceConversion, 1);
  EXPECT_TRUE(logged(23229));
  EXPECT_EQ(attributeText("_psmvalue"), "segment-7");
  EXPECT_EQ(attributeInt("_psmcount"), 1);
  const auto fx = rawEventsNamed("_fx");
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(textParameter(fx[0], "_fxs"), "psm");
  EXPECT_TRUE(fx[0].isRealtime());
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->isPSMRequestInProgress(); }));
  // The client is released after a match, so a later query has to create a new one.
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->privateSetMembershipClient() != nullptr; }));
  // The match stops further queries.
  forgetLog();
  EXPECT_FALSE(startWith("a@example.test", ""));
  EXPECT_TRUE(logged(23237));
}

// Three failed requests in all: the first at once, the second 30 seconds later and the third 60
// seconds after that. The third reaches the limit of 3, so no further retry is due.
TEST_F(OnDeviceConversionTest, FailuresRetryWithDoublingDelaysUntilTheLimit) {
  // The interval travels in milliseconds.
  setSettings({{"measurement.psm_retry_count", "3"}, {"measurement.psm_retry_interval", "30000"}});
  ASSERT_EQ(engine_->remoteConfigInstance()->PSMRetryInterval(), 30);
  // Set as the default and not queued, because every request of this test has to fail, not just
  // the next one.
  collector_.setDefaultReply(Route::kOnDeviceConversion, MeasurementCollector::Reply{500, "", {}, false, 0, false});
  ASSERT_TRUE(startWith("a@example.test", ""));
  waitForRoute(Route::kOnDeviceConversion, 1);
  EXPECT_TRUE(logged(23228));
  // Each pair holds the wait before the next request and the total number of requests once it has
  // been made.
  for (const auto& [delay, sent] : {std::pair<double, std::size_t>{30, 2}, {60, 3}}) {
    SCOPED_TRACE(delay);
    auto due = readOnWorker<std::optional<double>>([&] { return engine_->PSMRetryAlarm()->scheduledTimestamp(); });
    ASSERT_TRUE(due);
    EXPECT_NEAR(*due, Clock::nowSeconds() + delay, 0.001);
    // Exactly to the due time: the reply (real I/O) then finds the clock
    // where the alarm fired, and the next delay counts from there.
    clock_->runFor(delay);
    waitForRoute(Route::kOnDeviceConversion, sent);
    // rfind with position 0 tests for a prefix. The second request carries retry=1 and the third
    // retry=2, as the first went out with 0.
    EXPECT_EQ(lastTarget().rfind("/psm?retry=" + std::to_string(sent - 1), 0), 0u) << lastTarget();
  }
  EXPECT_TRUE(logged(23231));
  EXPECT_EQ(readOnWorker<int64_t>([&] { return engine_->PSMRetryCount(); }), 3);
  // Failed requests count as well, so the stored count equals the number of requests made.
  EXPECT_EQ(attributeInt("_psmcount"), 3);
  // Ten minutes is well past the 120 seconds a further doubling would give, so a fourth attempt
  // would show up here.
  clock_->runFor(600);
  settle();
  EXPECT_EQ(collector_.requests(Route::kOnDeviceConversion).size(), 3u);
}

// Ninety days are 7776000 seconds and the limit is inclusive: a match one second younger stays,
// and one of exactly that age is removed.
TEST_F(OnDeviceConversionTest, AMatchExpiresAfterNinetyDaysWithItsCounts) {
  const double now = Clock::nowSeconds();
  struct Case {
    double ageSeconds;
    bool removed;
  };
  for (const Case& c : {Case{7776000 - 1, false}, Case{7776000, true}}) {
    SCOPED_TRACE(c.ageSeconds);
    setAttribute("_psmvalue", APMValue("m"), now - c.ageSeconds);
    // Both counts are stored as new, so their removal in the second case can only follow from the
    // age of the match.
    setAttribute("_psmcount", APMValue(int64_t{2}), now);
    setAttribute("_psmcountph", APMValue(int64_t{1}), now);
    onWorker([&] { engine_->maybeDeleteExpiredPSMValueOnWorkerQueue(); });
    EXPECT_EQ(attributeText("_psmvalue").has_value(), !c.removed);
    EXPECT_EQ(attributeInt("_psmcount").has_value(), !c.removed);
    EXPECT_EQ(attributeInt("_psmcountph").has_value(), !c.removed);
  }
}

TEST_F(OnDeviceConversionTest, WithoutTheAddOnStoredCountsWarnAtStart) {
  platform::ClassRegistry::shared().unregisterClass(APMPrivateSetMembershipClient::kClassName);
  forgetLog();
  // With neither add-on nor stored counts there is nothing to warn about; the warning needs a
  // count left by earlier use, and a phone count alone is enough.
  onWorker([&] { engine_->checkPSMDependencyOnWorkerQueue(); });
  EXPECT_FALSE(logged(23254));
  setAttribute("_psmcountph", APMValue(int64_t{1}), Clock::nowSeconds());
  onWorker([&] { engine_->checkPSMDependencyOnWorkerQueue(); });
  EXPECT_TRUE(logged(23254));
  // With the add-on back and the count still stored, the same check logs 23253.
  registerAddOn(true, true);
  onWorker([&] { engine_->checkPSMDependencyOnWorkerQueue(); });
  EXPECT_TRUE(logged(23253));
}

TEST_F(OnDeviceConversionTest, AQueryThatCannotStartLeavesNothingSetAndIsPostponedWhileTheNetworkIsBusy) {
  {
    std::lock_guard<std::mutex> lock(addOn_->mu);
    addOn_->baseURL = "https://psm.facility.invalid/psm";
  }
  bool inProgress = true;
  bool isPending = true;
  onWorker([&] {
    // Sets the client by hand and calls the retrieval directly, which skips the eligibility checks
    // made on user data.
    engine_->setPrivateSetMembershipClient(engine_->PSMClientWithEmailAddress("a@example.test"));
    engine_->retrievePSMResponse();
    // Read in the same worker block, straight after the call, to show that the flags are already
    // clear when it returns and not only after a later callback.
    inProgress = engine_->isPSMRequestInProgress();
    isPending = engine_->isNetworkRequestPending();
  });
  EXPECT_FALSE(inProgress);
  EXPECT_FALSE(isPending);
  waitForReplies();
  // A query that could not start is still booked as a failed attempt: both the request count and
  // the retry count go up by one.
  EXPECT_EQ(attributeInt("_psmcount"), 1);
  EXPECT_EQ(readOnWorker<int64_t>([&] { return engine_->PSMRetryCount(); }), 1);

  // A pending network operation postpones the query; no URL at all is refused.
  bool postponed = false;
  onWorker([&] {
    engine_->setIsNetworkRequestPending(true);
    engine_->retrievePSMResponse();
    // Read before the flags are put back by hand; left set, they would affect the last step, which
    // has to get as far as asking for the URL.
    postponed = engine_->isPSMRequestPostponed();
    engine_->setIsNetworkRequestPending(false);
    engine_->setIsPSMRequestPostponed(false);
  });
  EXPECT_TRUE(postponed);
  EXPECT_TRUE(logged(23232));
  {
    std::lock_guard<std::mutex> lock(addOn_->mu);
    // The fake client looks at baseURL on each call, so clearing it here makes even a client
    // created earlier return no URL.
    addOn_->baseURL.clear();
  }
  onWorker([&] { engine_->retrievePSMResponse(); });
  EXPECT_TRUE(logged(23227));
}

}  // namespace
}  // namespace measurement_test
