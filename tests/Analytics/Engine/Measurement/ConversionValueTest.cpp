// Conversion values against the loopback collector and the ad-network
// stand-in: the request as the server reads it, what each reply does, the
// retry timers and limits, the postback windows and the "_skan" event.
#include <cmath>

#include "Analytics/Engine/Support/APMAlarm.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "tests/Analytics/Engine/Measurement/AttributionFixture.h"

namespace measurement_test {
namespace {

using platform::Clock;
using storekit::SKAdNetwork;

// Reply fields as the wire numbers them.
constexpr uint32_t kStatus = 1;
constexpr uint32_t kMessage = 2;
constexpr uint32_t kFine = 3;
constexpr uint32_t kCoarse = 4;
constexpr uint32_t kLock = 5;
// Expiry, event time and back-off travel as milliseconds.
constexpr uint32_t kExpiry = 6;
constexpr uint32_t kEventTime = 7;
constexpr uint32_t kBackoff = 8;

// Alarms keep their due time on the uptime scale: compare to the millisecond.
void ExpectDue(const std::optional<double>& due, double expected) {
  // ASSERT_TRUE leaves just this helper, before the empty optional is read; the calling test goes
  // on with the failure recorded.
  ASSERT_TRUE(due);
  EXPECT_NEAR(*due, expected, 0.001);
}

class ConversionValueTest : public AttributionFixture {
 protected:
  // Time settings travel as milliseconds, whatever their key's suffix says;
  // each value differs from its default so that a misread one shows.
  std::vector<std::pair<std::string, std::string>> settings() const override {
    // 40000 here becomes 40 s in the config, which SetUp() checks; the two retry limits are plain
    // counts. First-window and later values differ as well, so a mix-up of the two windows shows.
    return {{"measurement.skan.update_conversion_value_enabled", "1"},
            {"measurement.skan.first_window.cv_fetch_retry_interval_sec", "40000"},
            {"measurement.skan.cv_fetch_retry_interval_sec", "70000"},
            {"measurement.skan.first_window.cv_fetch_retry_limit", "2"},
            {"measurement.skan.cv_fetch_retry_limit", "3"},
            {"measurement.skan.first_window.initial_cv_fetch_delay_sec", "5000"},
            {"measurement.skan.initial_cv_fetch_delay_sec", "50000"},
            {"measurement.skan.first_window.upload_interval_sec", "900000"}};
  }

  void SetUp() override {
    AttributionFixture::SetUp();
    // A fatal failure in the base SetUp() ends that function but not this one, so it has to be
    // asked for before engine_ is used.
    if (HasFatalFailure()) return;
    // Puts the first open at the clock's start, so a test begins inside the first postback window
    // unless it moves the clock or this value.
    engine_->persistedConfig()->setFirstOpenTimestampMilliseconds(kStartMillis);
    engine_->persistedConfig()->setLastUploadedEventTimestampMillis(0);
    auto config = engine_->remoteConfigInstance();
    // Confirms that the settings arrived and were turned into seconds. If they had not, the later
    // checks of due times would fail in ways that are harder to read.
    ASSERT_EQ(config->SKANFirstWindowCVFetchRetryInterval(), 40);
    ASSERT_EQ(config->SKANCVFetchRetryInterval(), 70);
    ASSERT_EQ(config->SKANFirstWindowCVFetchDelay(), 5);
    ASSERT_EQ(config->SKANInitialCVFetchDelay(), 50);
    ASSERT_EQ(config->SKANFirstWindowUploadInterval(), 900);
  }

  // A reply that the engine accepts, with each field given.
  static WireWriter acceptedReply() {
    // Returns the writer and not its bytes, so a test can add a field of its own, as the back-off
    // test does.
    WireWriter w;
    w.varint(kStatus, 1).text(kMessage, "cv-note").varint(kFine, 42).varint(kCoarse, 3).varint(kLock, 1);
    w.varint(kExpiry, static_cast<uint64_t>(kStartMillis + 3600 * 1000)).varint(kEventTime, kStartMillis);
    return w;
  }
  static MeasurementCollector::Reply replyOf(int status, std::string body,
                                             std::map<std::string, std::string> headers = {}) {
    MeasurementCollector::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }

  // One fetch through the collector, every completion run.
  void fetchOnce(const MeasurementCollector::Reply& reply) {
    // The reply has to be queued before the fetch starts, and the earlier request count taken
    // before it too, so that waiting for one more request means this one. The final settle() lets
    // the work done after the reply finish.
    collector_.queueReply(Route::kConversionValue, reply);
    const std::size_t before = collector_.requests(Route::kConversionValue).size();
    onWorker([&] { engine_->fetchSKANCV(); });
    waitForRoute(Route::kConversionValue, before + 1);
    settle();
  }

  int64_t retryCount() {
    // The count belongs to the worker queue, so it is read there and not from the test's thread.
    return readOnWorker<int64_t>([&] { return engine_->SKANRetryCount(); });
  }
  std::optional<double> retryDue() {
    return readOnWorker<std::optional<double>>([&] {
      // An alarm that was not yet created and one that is not armed both give nullopt.
      return engine_->SKANRetryAlarm() ? engine_->SKANRetryAlarm()->scheduledTimestamp() : std::nullopt;
    });
  }
};

TEST_F(ConversionValueTest, RequestCarriesItsFieldsAndAnAcceptedReplyUpdatesThePlatformAndLogsSkan) {
  auto persisted = engine_->persistedConfig();
  // An easily recognised number: it must come back as field 5 of the request, as the last uploaded
  // time must come back as field 6.
  persisted->setSKANEvaluationEventTimeMillis(111);
  persisted->setLastUploadedEventTimestampMillis(kStartMillis - 5000);
  fetchOnce(replyOf(200, acceptedReply().bytes()));

  const auto requests = collector_.requests(Route::kConversionValue);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/skan");
  // The lookup is guarded with count() because at() would throw on a missing header, where a
  // failed comparison is wanted.
  EXPECT_EQ(requests[0].headers.count("accept-encoding") ? requests[0].headers.at("accept-encoding") : "", "gzip");
  auto fields = WireFields::read(requests[0].body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(static_cast<int64_t>(fields->varints[1]), APMIdentity::appMeasurementLibraryVersion());
  EXPECT_EQ(fields->texts[2], kAppID);
  EXPECT_EQ(fields->texts[3], engine_->identity()->appInstanceID().value_or("?"));
  EXPECT_EQ(fields->texts[4], "4.0");
  EXPECT_EQ(fields->varints[5], 111u);
  EXPECT_EQ(static_cast<int64_t>(fields->varints[6]), kStartMillis - 5000);

  const auto updates = SKAdNetwork::conversionValueUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].fineValue, 42);
  // A coarse value of 3 in the reply is passed to the platform as its "high" constant; other cases
  // show 2 as "medium" and a missing one as "low".
  EXPECT_EQ(updates[0].coarseValue, storekit::kSKAdNetworkCoarseConversionValueHigh);
  EXPECT_TRUE(updates[0].lockWindow);
  // The event time of the accepted reply replaces the 111 from before and so becomes field 5 of
  // the next request.
  EXPECT_EQ(persisted->SKANEvaluationEventTimeMillis(), kStartMillis);
  // The reply had no back-off field, which is stored as 0.
  EXPECT_EQ(persisted->SKANEvaluationUpdateBackoffMillis(), 0);

  // The event repeats what was applied: the note, the fine and coarse values, the lock as 1, and
  // the event time in milliseconds.
  const auto skan = rawEventsNamed("_skan");
  ASSERT_EQ(skan.size(), 1u);
  EXPECT_EQ(textParameter(skan[0], "_skanm"), "cv-note");
  EXPECT_EQ(intParameter(skan[0], "_skanf"), 42);
  EXPECT_EQ(intParameter(skan[0], "_skanc"), 3);
  EXPECT_EQ(intParameter(skan[0], "_skanl"), 1);
  EXPECT_EQ(intParameter(skan[0], "_skane"), kStartMillis);
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->isSKANRequestInProgress(); }));
  EXPECT_FALSE(pending());
}

TEST_F(ConversionValueTest, EachReplyStopsRetriesOrUpdatesAsItsContentSays) {
  const int64_t nowMs = kStartMillis;
  auto gzip = [](const std::string& body) {
    auto packed = platform::TVUGzip::tvu_dataByGzippingData(platform::Bytes(body.begin(), body.end()));
    EXPECT_TRUE(packed.ok());
    return packed.ok() ? std::string(packed->begin(), packed->end()) : std::string();
  };
  auto reply = [&](std::initializer_list<std::pair<uint32_t, int64_t>> numbers) {
    WireWriter w;
    for (auto [number, value] : numbers) w.varint(number, static_cast<uint64_t>(value));
    return w.bytes();
  };
  const int64_t expiry = nowMs + 60000;
  // With a count of 1 beforehand, kStop resets it to 0, kRetry raises it to 2 and arms the alarm,
  // and kUpdate resets it and sends one update to the platform.
  enum Outcome { kStop, kRetry, kUpdate };
  struct Case {
    const char* what;
    MeasurementCollector::Reply reply;
    Outcome outcome;
    int logCode;  // 0: none expected
    int64_t fine = -1;
    const char* coarse = nullptr;
  };
  // Pairs of rows mark the edges. A fine value of 63 is taken and 64 is not. An expiry 999 ms
  // ahead still counts as this second, while 1 ms back falls into the one before. A coarse value
  // alone is sent with fine 0, but with neither value there is nothing to send.
  const Case cases[] = {
      {"304", replyOf(304, ""), kStop, 0},
      {"500", replyOf(500, ""), kRetry, 23241},
      {"gzip'd 200",
       replyOf(200, gzip(reply({{kStatus, 1}, {kFine, 7}, {kCoarse, 2}, {kExpiry, expiry}, {kEventTime, nowMs}})),
               {{"Content-Encoding", "GZIP"}}),
       kUpdate, 23248, 7, storekit::kSKAdNetworkCoarseConversionValueMedium},
      {"empty body", replyOf(200, ""), kStop, 23242},
      {"garbage", replyOf(200, std::string("\xff\xff\xff\xff", 4)), kStop, 23243},
      {"status 2", replyOf(200, reply({{kStatus, 2}})), kStop, 0},
      {"status 3", replyOf(200, reply({{kStatus, 3}})), kRetry, 0},
      {"no status", replyOf(200, reply({{kFine, 3}})), kRetry, 0},
      {"no event time", replyOf(200, reply({{kStatus, 1}, {kFine, 3}, {kExpiry, expiry}})), kRetry, 23244},
      {"no fine, no coarse", replyOf(200, reply({{kStatus, 1}, {kExpiry, expiry}, {kEventTime, nowMs}})), kStop,
       23251},
      {"fine 64", replyOf(200, reply({{kStatus, 1}, {kFine, 64}, {kExpiry, expiry}, {kEventTime, nowMs}})), kStop,
       23245},
      {"fine 63", replyOf(200, reply({{kStatus, 1}, {kFine, 63}, {kExpiry, expiry}, {kEventTime, nowMs}})),
       kUpdate, 23248, 63, storekit::kSKAdNetworkCoarseConversionValueLow},
      {"coarse only sends fine 0",
       replyOf(200, reply({{kStatus, 1}, {kCoarse, 3}, {kExpiry, expiry}, {kEventTime, nowMs}})), kUpdate, 23248, 0,
       storekit::kSKAdNetworkCoarseConversionValueHigh},
      {"no expiry", replyOf(200, reply({{kStatus, 1}, {kFine, 3}, {kEventTime, nowMs}})), kRetry, 23255},
      // Expiry truncates to the whole second before now: passed.
      {"expired", replyOf(200, reply({{kStatus, 1}, {kFine, 3}, {kExpiry, nowMs - 1}, {kEventTime, nowMs}})),
       kRetry, 23246},
      {"expiry within this second",
       replyOf(200, reply({{kStatus, 1}, {kFine, 3}, {kExpiry, nowMs + 999}, {kEventTime, nowMs}})), kUpdate,
       23248, 3, storekit::kSKAdNetworkCoarseConversionValueLow},
      {"outdated event time",
       replyOf(200, reply({{kStatus, 1}, {kFine, 3}, {kExpiry, expiry}, {kEventTime, nowMs - 10001}})), kRetry,
       23247},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SKAdNetwork::reset();
    // The reference for the "outdated" row: its event time lies 10001 ms back, 1 ms older than
    // this, and is refused.
    engine_->persistedConfig()->setLastUploadedEventTimestampMillis(nowMs - 10000);
    engine_->persistedConfig()->setSKANEvaluationEventTimeMillis(0);
    // Starting from 1 keeps a reset apart from a count that was not touched. One more failure
    // gives 2, which is still within the first window's limit of 2, so the retry alarm gets armed.
    onWorker([&] { engine_->setSKANRetryCount(1); });
    forgetLog();
    fetchOnce(c.reply);

    if (c.logCode != 0) {
      EXPECT_TRUE(logged(c.logCode)) << c.logCode;
    }
    const auto updates = SKAdNetwork::conversionValueUpdates();
    switch (c.outcome) {
      case kStop:
        EXPECT_EQ(retryCount(), 0);
        EXPECT_TRUE(updates.empty());
        break;
      case kRetry:
        EXPECT_EQ(retryCount(), 2);
        EXPECT_TRUE(updates.empty());
        // The clock does not move in this loop, so the alarm is due 40 s from now, the first
        // window's retry interval.
        ExpectDue(retryDue(), Clock::nowSeconds() + engine_->remoteConfigInstance()->SKANFirstWindowCVFetchRetryInterval());
        break;
      case kUpdate:
        EXPECT_EQ(retryCount(), 0);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].fineValue, c.fine);
        EXPECT_EQ(updates[0].coarseValue, c.coarse);
        // None of these replies has the lock field, and a missing one means that the window stays
        // open.
        EXPECT_FALSE(updates[0].lockWindow);
        break;
    }
  }
}

TEST_F(ConversionValueTest, RetriesRunOnTheirAlarmUntilTheLimitInBothWindows) {
  struct Case {
    const char* what;
    int64_t firstOpenAgoMillis;
    double interval;
    int64_t limit;
  };
  auto config = engine_->remoteConfigInstance();
  // Three days are past the first window of 48 hours, so the second row must use the 70 s interval
  // and the limit of 3 instead of 40 s and 2.
  const Case cases[] = {
      {"first window", 0, config->SKANFirstWindowCVFetchRetryInterval(), config->SKANFirstWindowCVFetchRetryLimit()},
      {"after the first window", 3 * 86400 * 1000LL, config->SKANCVFetchRetryInterval(),
       config->SKANCVFetchRetryLimit()},
  };
  collector_.setDefaultReply(Route::kConversionValue, replyOf(500, ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken from the current clock, because the first case has already moved it. Rounding keeps a
    // floating-point remainder from costing a millisecond.
    engine_->persistedConfig()->setFirstOpenTimestampMilliseconds(
        static_cast<int64_t>(std::llround(Clock::nowSeconds() * 1000)) - c.firstOpenAgoMillis);
    onWorker([&] { engine_->setSKANRetryCount(0); });
    forgetLog();
    const std::size_t before = collector_.requests(Route::kConversionValue).size();
    // With a limit of 2 the run is: first fetch fails, count 1; retry after 40 s, count 2; retry
    // after another 40 s, count 3. That exceeds the limit, so 23250 is logged and no alarm is
    // armed.
    onWorker([&] { engine_->fetchSKANCV(); });
    waitForRoute(Route::kConversionValue, before + 1);
    // Each failure arms the retry alarm one interval on, until the count passes the limit.
    for (int64_t attempt = 1; attempt <= c.limit; ++attempt) {
      SCOPED_TRACE(attempt);
      EXPECT_EQ(retryCount(), attempt);
      ExpectDue(retryDue(), Clock::nowSeconds() + c.interval);
      EXPECT_FALSE(logged(23250));
      // Exactly to the due time: the reply is real I/O and must find the
      // clock where the alarm fired, so the next due time is known.
      clock_->runFor(c.interval);
      waitForRoute(Route::kConversionValue, before + 1 + static_cast<std::size_t>(attempt));
    }
    EXPECT_TRUE(logged(23250));
    EXPECT_EQ(retryCount(), c.limit + 1);
    EXPECT_EQ(retryDue(), std::nullopt);
    // Two further intervals pass to show that no forgotten alarm sends another request. The total
    // stays at the first fetch plus one per allowed retry.
    clock_->runFor(c.interval * 2);
    settle();
    EXPECT_EQ(collector_.requests(Route::kConversionValue).size(), before + 1 + static_cast<std::size_t>(c.limit));
  }
}

TEST_F(ConversionValueTest, AnUpdatesBackoffHoldsTheRetryLimitAtOne) {
  WireWriter w = acceptedReply();
  // 86400000 ms is 24 hours, half of the first window, so the back-off ends while that window is
  // still open.
  w.varint(kBackoff, 86400000);
  fetchOnce(replyOf(200, w.bytes()));
  ASSERT_EQ(SKAdNetwork::conversionValueUpdates().size(), 1u);
  EXPECT_EQ(engine_->persistedConfig()->SKANEvaluationUpdateBackoffMillis(), 86400000);
  // Without the back-off the limit here would be the first window's 2.
  EXPECT_EQ(readOnWorker<int64_t>([&] { return engine_->SKANFetchRetryLimit(); }), 1);
  clock_->advance(86400);
  EXPECT_EQ(readOnWorker<int64_t>([&] { return engine_->SKANFetchRetryLimit(); }), 1);  // the edge still counts
  // One millisecond beyond the edge is enough to end the back-off and bring the configured limit
  // back.
  clock_->advance(0.001);
  // Past the back-off, after the first window (48 h not yet passed: still first window).
  EXPECT_EQ(readOnWorker<int64_t>([&] { return engine_->SKANFetchRetryLimit(); }), 2);
}

TEST_F(ConversionValueTest, VersionTableAndTheGateOfTheFetch) {
  // The rows sit on both sides of the steps: 16.1 and 16.0, 14.6 and 14.5, 14.5 and 14.4, 13.7 and
  // 13.6. Below 13.7 the answer is "0".
  const std::pair<const char*, const char*> versions[] = {
      {"17.0", "4.0"}, {"16.1", "4.0"}, {"16.0", "3.0"}, {"14.6", "3.0"}, {"14.5", "2.2"}, {"14.4", "2.1"},
      {"14.0", "2.1"}, {"13.7", "1.0"}, {"13.6", "0"},   {"9.0", "0"},
  };
  for (const auto& [system, expected] : versions) {
    setSystemVersion(system);
    EXPECT_EQ(APMMeasurement::SKANVersion(), expected) << system;
  }
  // Below 16.1 nothing is fetched.
  setSystemVersion("16.0");
  onWorker([&] { engine_->fetchSKANCV(); });
  settle();
  EXPECT_TRUE(collector_.requests(Route::kConversionValue).empty());
  setSystemVersion("16.1");
  // A 304 ends the exchange without a retry, so the count of one request is the fetch itself.
  fetchOnce(replyOf(304, ""));
  EXPECT_EQ(collector_.requests(Route::kConversionValue).size(), 1u);
}

TEST_F(ConversionValueTest, WindowsEndAtTheirMillisecondEdges) {
  struct Case {
    double secondsAfterFirstOpen;
    bool inFirst;
    bool pastAll;
  };
  // The first window lasts 172800 s (48 hours) and the last one ends at 3024000 s (35 days). Both
  // ends still belong to their window; 1 ms later it is over. Between them neither flag is set,
  // and fetching goes on until the last end.
  const Case cases[] = {
      {0, true, false},
      {172800.0, true, false},
      {172800.001, false, false},
      {3024000.0, false, false},
      {3024000.001, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsAfterFirstOpen);
    // Set from kStartNow, which is also the first open time, so the offset is the exact age of the
    // installation and does not add up over the cases.
    clock_->setNow(kStartNow + c.secondsAfterFirstOpen);
    EXPECT_EQ(readOnWorker<bool>([&] { return engine_->isInFirstSKANPostbackWindow(); }), c.inFirst);
    EXPECT_EQ(readOnWorker<bool>([&] { return engine_->isPastAllSKANPostbackWindows(); }), c.pastAll);
    EXPECT_EQ(readOnWorker<bool>([&] { return engine_->shouldFetchSKANConversionValue(); }), !c.pastAll);
  }
}

TEST_F(ConversionValueTest, TheFirstWindowShortensTheUploadInterval) {
  // Only a plain event waits (the start's events may be real-time ones).
  sql("DELETE FROM raw_events");
  sql("DELETE FROM queue");
  logEvent("alpha");
  auto persisted = engine_->persistedConfig();
  const double now = Clock::nowSeconds();
  // An upload 100 s ago with an interval of 900 s makes the next one due 800 s from now. The
  // failed-upload time is set to 0 so that no failure takes part in the result.
  persisted->setLastSuccessfulUploadTimestamp(now - 100);
  persisted->setLastFailedUploadTimestamp(0);
  EXPECT_DOUBLE_EQ(readOnWorker<double>([&] { return engine_->nextUploadingTime(); }), now - 100 + 900);
  // Moving the first open three days back, with the clock unchanged, closes the first window and
  // brings in the ordinary interval.
  persisted->setFirstOpenTimestampMilliseconds(kStartMillis - 3 * 86400 * 1000LL);
  const double interval = engine_->remoteConfigInstance()->uploadingInterval();
  // If the ordinary interval were 900 too, the last check could not tell which of the two was
  // used.
  ASSERT_NE(interval, 900);
  EXPECT_DOUBLE_EQ(readOnWorker<double>([&] { return engine_->nextUploadingTime(); }), now - 100 + interval);
}

TEST_F(ConversionValueTest, AfterAnUploadTheDelayAlarmFetchesOnce) {
  onWorker([&] { engine_->scheduleSKANCVFetchAfterDataUpload(); });
  auto due = readOnWorker<std::optional<double>>([&] { return engine_->SKANDelayAlarm()->scheduledTimestamp(); });
  const double delay = engine_->remoteConfigInstance()->SKANFirstWindowCVFetchDelay();
  ExpectDue(due, Clock::nowSeconds() + delay);
  // Queued before the clock runs, because the alarm starts the fetch while runFor() is moving time
  // on.
  collector_.queueReply(Route::kConversionValue, replyOf(304, ""));
  // One second beyond the delay of 5 s, so the alarm has fired for certain.
  clock_->runFor(delay + 1);
  waitForRoute(Route::kConversionValue, 1);
  EXPECT_EQ(collector_.requests(Route::kConversionValue).size(), 1u);
}

TEST_F(ConversionValueTest, PlatformCompletionErrorsOtherThanTheAcceptedOneEndWithoutAnEvent) {
  // Through the stand-in: its scripted error comes back on the worker queue.
  SKAdNetwork::setNextUpdateError(storekit::SKAdNetworkError{"OtherDomain", 10});
  fetchOnce(replyOf(200, acceptedReply().bytes()));
  // The update did reach the platform; what the error prevents is the "_skan" event that would
  // follow it.
  ASSERT_EQ(SKAdNetwork::conversionValueUpdates().size(), 1u);
  EXPECT_TRUE(logged(23249));
  EXPECT_TRUE(rawEventsNamed("_skan").empty());

  struct Case {
    const char* system;
    std::optional<std::string> domain;
    int64_t code;
    bool event;
  };
  // The event is written without an error, or with code 10 of the SKAdNetwork domain on 16.1 and
  // later. Another code, another domain or system 16.0 leads to log code 23249 and no event.
  const Case cases[] = {
      {"17.0", std::nullopt, 0, true},
      {"16.1", std::string(storekit::kSKANErrorDomain), 10, true},
      {"17.0", std::string(storekit::kSKANErrorDomain), 11, false},
      {"17.0", std::string("OtherDomain"), 10, false},
      {"16.0", std::string(storekit::kSKANErrorDomain), 10, false},
  };
  auto response = APMPBSkAdNetworkConversionValueResponse::initWithBuffer(
      reinterpret_cast<const uint8_t*>(acceptedReply().bytes().data()), acceptedReply().bytes().size());
  ASSERT_TRUE(response);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + c.domain.value_or("none") + " " + std::to_string(c.code));
    setSystemVersion(c.system);
    forgetLog();
    // Events from earlier rows stay in the table, so the check is on the growth and not on the
    // total.
    const std::size_t before = rawEventsNamed("_skan").size();
    // Calls the completion directly with the same response, so that domain, code and system
    // version can vary without a fetch for each row.
    onWorker([&] { engine_->handleSKANUpdatePostbackCompletion(response, c.domain, c.code); });
    EXPECT_EQ(rawEventsNamed("_skan").size(), before + (c.event ? 1 : 0));
    EXPECT_EQ(logged(23249), !c.event);
  }
}

TEST_F(ConversionValueTest, ARequestThatCannotStartLeavesNothingSetAndCountsOneFailure) {
  // The ending .invalid is reserved and does not resolve, so the request cannot reach a server.
  pointServicesAtCollector("measurement.facility.invalid");
  // Both start as true, so the false values checked below must have been read from the engine.
  bool inProgress = true;
  bool isPending = true;
  // The flags are read in the same block as the fetch, before a later block on the worker queue
  // could clear them.
  onWorker([&] {
    engine_->fetchSKANCV();
    inProgress = engine_->isSKANRequestInProgress();
    isPending = engine_->isNetworkRequestPending();
  });
  EXPECT_FALSE(inProgress);
  EXPECT_FALSE(isPending);
  waitForReplies();
  // The failure is counted like a failed reply: one step up from 0, with the same log code as a
  // 500.
  EXPECT_EQ(retryCount(), 1);
  EXPECT_TRUE(logged(23241));
  EXPECT_TRUE(collector_.requests(Route::kConversionValue).empty());
}

TEST_F(ConversionValueTest, OfflineFetchWaitsForTheNetworkToComeBack) {
  // The flag and the injected status are changed together, here and when the network returns, so
  // that both give the engine the same answer.
  reachable_ = false;
  reachability_->inject(platform::ReachabilityStatus::kNotReachable);
  settle();
  onWorker([&] { engine_->fetchSKANCV(); });
  // The fetch is remembered instead of being sent, and no request reaches the collector.
  EXPECT_TRUE(readOnWorker<bool>([&] { return engine_->fetchSKANWhenNetworkConnected(); }));
  EXPECT_TRUE(collector_.requests(Route::kConversionValue).empty());
  // The reply must be waiting before the network returns, since that alone starts the remembered
  // fetch.
  collector_.queueReply(Route::kConversionValue, replyOf(304, ""));
  reachable_ = true;
  reachability_->inject(platform::ReachabilityStatus::kReachableEthernetOrWiFi);
  waitForRoute(Route::kConversionValue, 1);
  // The mark is cleared once the fetch has gone out, so a later change of the network does not
  // repeat it.
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->fetchSKANWhenNetworkConnected(); }));
}

}  // namespace
}  // namespace measurement_test
