// Upload scheduling and the upload of queued bundles against the loopback
// collector: what a batch carries, what the replies do to the queue and the
// schedule, and the ways an upload must not get stuck.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Platform/Foundation/SaturatingCast.h"
#include "tests/Analytics/Engine/Measurement/UploadFixture.h"

namespace measurement_test {
namespace {

using platform::Clock;

class UploadTest : public UploadFixture {
 protected:
  // Bundle indexes (wire 23) of a batch, in order.
  static std::vector<int64_t> bundleIndexes(const DecodedBatch& batch) {
    std::vector<int64_t> out;
    for (const auto& bundle : batch.bundles) out.push_back(bundle.wire.int64(bundlefield::kBundleIndex).value_or(-1));
    return out;
  }
  // The events the test logged, without those the engine adds.
  static std::vector<std::string> publicNames(const DecodedBatch& batch) {
    std::vector<std::string> names = eventNames(batch);
    std::erase_if(names, [](const std::string& name) { return name.starts_with("_"); });
    return names;
  }
  // The last event of that name in the batch; none when it did not arrive.
  static const testsupport::DecodedEvent* lastEvent(const DecodedBatch& batch, const std::string& name) {
    const testsupport::DecodedEvent* found = nullptr;
    for (const auto& bundle : batch.bundles) {
      for (const auto& event : bundle.events) {
        if (event.name == name) found = &event;
      }
    }
    return found;
  }
  // Logs a marker event after what the test logged, uploads, and gives the
  // batch that went (none arrived: an empty one, with a failure).
  DecodedBatch uploadWithAMarker() {
    logEvents({"after"});
    const std::size_t before = uploads();
    uploadNow();
    EXPECT_EQ(count("raw_events"), 0);
    if (!waitForUploads(before + 1)) return {};
    return batches().back();
  }
  void resetUploadTimes() {
    auto persisted = engine_->persistedConfig();
    persisted->setLastSuccessfulUploadTimestamp(0);
    persisted->setLastFailedUploadTimestamp(0);
    persisted->setLastBackoffTimestamp(0);
  }
  MeasurementCollector::Reply reply(int status) {
    MeasurementCollector::Reply r;
    r.status = status;
    return r;
  }
};

TEST_F(UploadTest, BatchCarriesUploadTimeLibraryVersionConsentAndTheEventsInOrderAndNoContentEmptiesTheQueue) {
  APMConsentSettingsUtil::setConsentSettings(
      APMConsentSettingsUtil::Settings{{"ad_storage", Value("denied")}, {"analytics_storage", Value("granted")}});
  logEvents({"alpha", "beta", "gamma"});
  ASSERT_EQ(count("raw_events"), 3);
  const double sentAt = Clock::nowSeconds();
  uploadNow();
  ASSERT_TRUE(waitForRequests(1));

  const auto all = batches();
  ASSERT_EQ(all.size(), 1u) << collector_.requests()[0].batchError;
  const DecodedBatch& batch = all[0];
  ASSERT_FALSE(batch.bundles.empty());
  EXPECT_EQ(eventNames(batch), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  for (const auto& bundle : batch.bundles) {
    EXPECT_EQ(bundle.wire.int64(bundlefield::kUploadTimestamp), platform::SaturatingCast::toInt64(sentAt * 1000));
    EXPECT_EQ(bundle.wire.int64(bundlefield::kLibraryVersion), APMIdentity::appMeasurementLibraryVersion());
    EXPECT_EQ(bundle.wire.string(bundlefield::kConsentSignals), "G101");
  }
  EXPECT_EQ(count("queue"), 0);
  EXPECT_EQ(count("raw_events"), 0);
  EXPECT_EQ(engine_->persistedConfig()->lastSuccessfulUploadTimestamp(), sentAt);
  EXPECT_EQ(engine_->persistedConfig()->lastFailedUploadTimestamp(), 0);
  EXPECT_TRUE(logged(23044));
  EXPECT_FALSE(pending());
}

TEST_F(UploadTest, NextUploadingTimeFollowsDataSuccessFailuresAndTheRealTimeInterval) {
  const double now = Clock::nowSeconds();
  const std::optional<double> none;
  struct Case {
    const char* what;
    std::optional<double> dataAgo;  // the newest raw event; negative: in the future
    bool realtime;
    std::optional<double> successAgo;
    std::optional<double> failureAgo;
    bool debug;
    std::optional<double> expectedFromNow;  // none: no upload is due
  };
  const Case cases[] = {
      {"no data at all", none, false, 7200, none, false, none},
      {"old data, old success: data + initial delay", 600, false, 7200, none, false, -585},
      {"recent success: success + interval", 60, false, 1200, none, false, 2400},
      {"failure after the data: first retry step", 600, false, none, 300, false, 1215},
      {"failure later: the first step beyond it", 20000, false, none, 1000, false, 7015},
      {"six steps never pass the failure", 200000, false, none, 1000, false, none},
      {"failure before the newest data is ignored", 60, false, 7200, 300, false, -45},
      {"data in the future is mirrored into the past", -100, false, none, none, false, -85},
      {"real-time data: the real-time interval", 1, true, 5, none, false, 5},
      {"debug mode: newest data + debug interval", 600, false, none, none, true, -599},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto persisted = engine_->persistedConfig();
    persisted->setLastSuccessfulUploadTimestamp(c.successAgo ? now - *c.successAgo : 0);
    persisted->setLastFailedUploadTimestamp(c.failureAgo ? now - *c.failureAgo : 0);
    APMMeasurementMonitor().setDebugModeEnabled(c.debug);
    double next = -1;
    onWorker([&] {
      ASSERT_TRUE(engine_->database()->deleteRawEventsWithMaxRowID(std::numeric_limits<int64_t>::max(), nullptr));
      if (c.dataAgo) {
        auto older = APMEvent::initWithOrigin("app", true, "older", now - *c.dataAgo - 50, 0, APMParameterObjects{});
        auto newest = APMEvent::initWithOrigin("app", true, "newest", now - *c.dataAgo, 0, APMParameterObjects{});
        ASSERT_TRUE(older && newest);
        ASSERT_TRUE(engine_->database()->insertRawEvent(&*older, 1, false, nullptr));
        ASSERT_TRUE(engine_->database()->insertRawEvent(&*newest, 1, c.realtime, nullptr));
      }
      next = engine_->nextUploadingTime();
    });
    APMMeasurementMonitor().setDebugModeEnabled(false);
    if (c.expectedFromNow) {
      EXPECT_DOUBLE_EQ(next, now + *c.expectedFromNow);
    } else {
      EXPECT_EQ(next, 0);
    }
  }
}

TEST_F(UploadTest, ScheduleKeepsAnEarlierAlarmAndReplacesALaterOne) {
  logEvents({"alpha"});
  const double now = Clock::nowSeconds();
  // The event armed the alarm for its time plus the initial delay.
  ASSERT_TRUE(alarmDue());
  const double due = *alarmDue();
  EXPECT_DOUBLE_EQ(due, now - 1 + 15);

  // A later due time (a recent success) keeps the earlier alarm.
  engine_->persistedConfig()->setLastSuccessfulUploadTimestamp(now - 60);
  forgetLog();
  onWorker([&] { engine_->updateSchedule(); });
  EXPECT_DOUBLE_EQ(*alarmDue(), due);
  EXPECT_TRUE(logged(23027));

  // An earlier one replaces it.
  onWorker([&] { engine_->alarm()->runAfterDelay(7200, [] {}); });
  engine_->persistedConfig()->setLastSuccessfulUploadTimestamp(0);
  onWorker([&] { engine_->updateSchedule(); });
  EXPECT_DOUBLE_EQ(*alarmDue(), due);
  EXPECT_TRUE(logged(23028));
}

TEST_F(UploadTest, FailedUploadsKeepTheBundlesAndBackOffOnlyForUnavailableAndTooManyRequests) {
  struct Case {
    int status;
    bool backoff;
  };
  const Case cases[] = {{500, false}, {503, true}, {429, true}, {404, false}};
  std::size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    resetUploadTimes();
    logEvents({"e" + std::to_string(c.status)});
    const double latest = Clock::nowSeconds() - 1;
    collector_.queueReply(Route::kUpload, reply(c.status));
    const double sentAt = Clock::nowSeconds();
    uploadNow();
    ASSERT_TRUE(waitForRequests(++requests));
    auto persisted = engine_->persistedConfig();
    EXPECT_EQ(persisted->lastFailedUploadTimestamp(), sentAt);
    EXPECT_EQ(persisted->lastBackoffTimestamp(), c.backoff ? sentAt : 0);
    EXPECT_EQ(persisted->lastSuccessfulUploadTimestamp(), 0);
    EXPECT_GE(count("queue"), 1);
    EXPECT_FALSE(pending());
    // First retry step after the data, or the end of the back-off when later.
    ASSERT_TRUE(alarmDue());
    EXPECT_DOUBLE_EQ(*alarmDue(), c.backoff ? sentAt + 43200 : latest + 15 + 1800);

    // A success drains the queue and ends the back-off.
    uploadNow();
    ASSERT_TRUE(waitForRequests(++requests));
    EXPECT_EQ(count("queue"), 0);
    EXPECT_EQ(persisted->lastBackoffTimestamp(), 0);
    EXPECT_EQ(persisted->lastFailedUploadTimestamp(), 0);
  }
}

TEST_F(UploadTest, AfterAServerErrorTheNextBatchCarriesRetryCountOne) {
  logEvents({"alpha", "beta"});
  collector_.queueReply(Route::kUpload, reply(500));
  uploadNow();
  ASSERT_TRUE(waitForRequests(1));
  uploadNow();
  ASSERT_TRUE(waitForRequests(2));
  const auto all = batches();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(bundleIndexes(all[0]), bundleIndexes(all[1]));
  for (const auto& bundle : all[0].bundles) EXPECT_EQ(bundle.wire.int64(bundlefield::kRetryCount).value_or(0), 0);
  for (const auto& bundle : all[1].bundles) EXPECT_EQ(bundle.wire.int64(bundlefield::kRetryCount), 1);
  EXPECT_EQ(eventNames(all[1]), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(count("queue"), 0);
}

// Bytes that are not UTF-8 are no text: the property, the user ID or the
// parameter is refused where it comes in, with the line a value that is no
// string gets, and the event logged next still goes out.
TEST_F(UploadTest, TextThatIsNotUtf8IsRefusedOnTheWayInAndLaterEventsAreUploaded) {
  const std::string notText = "v\xC3";
  const struct {
    const char* what;
    std::function<void()> call;
    const char* line;
  } cases[] = {
      {"user property", [&] { APMAnalytics::setUserPropertyString(Value(notText), "colour"); },
       "User property value must be of type NSString"},
      {"user ID", [&] { APMAnalytics::setUserID(Value(notText)); }, "User property value must be of type NSString"},
      {"event parameter", [&] { APMAnalytics::logEventWithName("tainted", {{"shade", Value(notText)}}); },
       "Event parameter value must be of type NSString"},
  };
  std::size_t uploaded = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forgetLog();
    c.call();
    settle();
    EXPECT_TRUE(capture_.contains(c.line));
    EXPECT_EQ(count("user_attributes", "name IN ('colour', '_id')"), 0);
    logEvents({"after"});
    uploadNow();
    // Bundling took every raw event: nothing is left to hold the queue.
    ASSERT_EQ(count("raw_events"), 0);
    ASSERT_TRUE(waitForUploads(++uploaded));
    const DecodedBatch batch = batches().back();
    const std::vector<std::string> names = eventNames(batch);
    EXPECT_NE(std::find(names.begin(), names.end(), "after"), names.end());
    for (const auto& bundle : batch.bundles) {
      for (const auto& attribute : bundle.userAttributes) EXPECT_NE(attribute.stringValue, notText) << attribute.name;
      for (const auto& event : bundle.events) EXPECT_EQ(event.param("shade"), nullptr) << event.name;
    }
    EXPECT_EQ(count("queue"), 0);
  }
}

// A name that is not UTF-8 costs only itself. The event arrives without
// the parameter, with error parameters that name it as the log lines do
// (each ill-formed byte as U+FFFD); an event or user-property name that is
// refused arrives as the error event that reports it.
TEST_F(UploadTest, ANameThatIsNotUtf8ArrivesAsErrorParametersThatNameIt) {
  const std::string bad = "\xC3";
  const std::string shown = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* arrives;  // the event that carries the error parameters
    bool inItem;          // they are its first item's, not the event's
    int64_t code;
    std::string named;  // "_ev"
    std::vector<std::pair<std::string, std::string>> kept;
  };
  const Case cases[] = {
      {"parameter name",
       [&] { APMAnalytics::logEventWithName("good_event", {{"v" + bad, Value("x")}, {"fine", Value("y")}}); },
       "good_event", false, 3, "v" + shown, {{"fine", "y"}}},
      {"event name", [&] { APMAnalytics::logEventWithName("evt" + bad, {{"fine", Value("y")}}); }, "_err", false, 2,
       "evt" + shown, {}},
      {"user-property name", [&] { APMAnalytics::setUserPropertyString(Value("blue"), "colour" + bad); }, "_err",
       false, 6, "colour" + shown, {}},
      {"an item's parameter name",
       [&] {
         Value::Dictionary item{{"item_id", Value("sku")}, {"v" + bad, Value("x")}};
         APMAnalytics::logEventWithName("add_to_cart", {{"items", Value(Value::Array{Value(item)})}});
       },
       "add_to_cart", true, 3, "v" + shown, {{"item_id", "sku"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    settle();
    const DecodedBatch batch = uploadWithAMarker();
    const testsupport::DecodedEvent* arrived = lastEvent(batch, c.arrives);
    ASSERT_NE(arrived, nullptr) << testsupport::MeasurementBatchReader::describe(batch);
    std::vector<testsupport::DecodedEventParam> fields = arrived->params;
    if (c.inItem) {
      const testsupport::DecodedEventParam* items = arrived->param("items");
      ASSERT_TRUE(items != nullptr && items->nested.size() == 1u);
      fields = items->nested[0].nested;
    }
    std::map<std::string, testsupport::DecodedEventParam> byName;
    for (const auto& field : fields) byName.emplace(field.name, field);
    EXPECT_EQ(byName.count("v" + bad), 0u);
    EXPECT_EQ(byName["_err"].intValue, c.code);
    EXPECT_EQ(byName["_ev"].stringValue, c.named);
    for (const auto& [name, text] : c.kept) EXPECT_EQ(byName[name].stringValue, text) << name;
    EXPECT_EQ(count("queue"), 0);
  }
}

// A bad value costs only its parameter, whatever the event's kind: an event
// of another origin that is neither public nor internal (one forwarded by
// the connector) loses it as a public event does, with the same line and
// no error parameters, and arrives.
TEST_F(UploadTest, AValueThatIsNotUtf8CostsOnlyItsParameterWhateverTheEventsKind) {
  const APMParameterObjects valueBad{{"k", Value("v\xC3")}, {"ok", Value("fine")}};
  const APMParameterObjects errorValueBad{{"_ev", Value("v\xC3")}, {"ok", Value("fine")}};
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* arrives;
    const char* dropped;
  };
  const Case cases[] = {
      {"public event", [&] { APMAnalytics::logEventWithName("custom_evt", valueBad); }, "custom_evt", "k"},
      {"another origin's event", [&] { APMAnalytics::logEventWithOrigin("fiam", false, "custom_evt", valueBad); },
       "custom_evt", "k"},
      {"another origin's error value",
       [&] { APMAnalytics::logEventWithOrigin("fiam", false, "custom_evt", errorValueBad); }, "custom_evt", "_ev"},
      {"an internal event", [&] { APMAnalytics::logInternalEventWithOrigin("fiam", "_custom", valueBad); },
       "_custom", "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forgetLog();
    c.call();
    settle();
    EXPECT_TRUE(capture_.contains("Event parameter value must be of type NSString"));
    const DecodedBatch batch = uploadWithAMarker();
    const testsupport::DecodedEvent* arrived = lastEvent(batch, c.arrives);
    ASSERT_NE(arrived, nullptr) << testsupport::MeasurementBatchReader::describe(batch);
    EXPECT_EQ(arrived->param(c.dropped), nullptr);
    EXPECT_EQ(arrived->param("_err"), nullptr);
    ASSERT_NE(arrived->param("ok"), nullptr);
    EXPECT_EQ(arrived->param("ok")->stringValue, "fine");
    EXPECT_EQ(count("queue"), 0);
  }
}

// Events recorded while analytics and ad storage were denied leave without
// the device's identifiers even when consent was granted before they went;
// events recorded after the grant carry them.
TEST_F(UploadTest, ARetryAfterAGrantKeepsTheIdentifiersOutOfEventsRecordedUnderDenial) {
  const std::string adID = "12345678-1234-1234-1234-123456789ABC";
  for (const bool advertisingID : {false, true}) {
    SCOPED_TRACE(advertisingID ? "with an advertising ID" : "vendor ID only");
    setAdvertising(advertisingID, advertisingID ? adID : APMIdentity::kZeroDeviceID);
    apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(advertisingID ? 3 : 0);
    // Past the identity's cache of the advertising state.
    clock_->advance(60);
    const std::size_t before = uploads();
    APMConsentSettingsUtil::setConsentSettings(APMConsentSettingsUtil::Settings{
        {APMConsentSettingsUtil::kAdStorage, Value("denied")},
        {APMConsentSettingsUtil::kAnalyticsStorage, Value("denied")}});
    logEvents({"denied"});
    collector_.queueReply(Route::kUpload, reply(500));
    uploadNow();
    ASSERT_TRUE(waitForUploads(before + 1));

    APMConsentSettingsUtil::setConsentSettings(APMConsentSettingsUtil::Settings{
        {APMConsentSettingsUtil::kAdStorage, Value("granted")},
        {APMConsentSettingsUtil::kAnalyticsStorage, Value("granted")}});
    logEvents({"granted"});
    uploadNow();
    ASSERT_TRUE(waitForUploads(before + 2));

    const auto all = batches();
    ASSERT_GE(all.size(), 2u);
    const DecodedBatch& failed = all[all.size() - 2];
    const DecodedBatch& retried = all.back();
    ASSERT_EQ(failed.bundles.size(), 1u);
    ASSERT_EQ(retried.bundles.size(), 2u);
    EXPECT_EQ(publicNames(failed), (std::vector<std::string>{"denied"}));
    EXPECT_EQ(publicNames(retried), (std::vector<std::string>{"denied", "granted"}));
    const auto& recordedUnderDenial = retried.bundles[0].wire;
    const auto& recordedAfterGrant = retried.bundles[1].wire;
    for (const auto* wire : {&failed.bundles[0].wire, &recordedUnderDenial}) {
      EXPECT_FALSE(wire->has(bundlefield::kAppInstanceId));
      EXPECT_FALSE(wire->has(bundlefield::kVendorIdentifier));
      EXPECT_FALSE(wire->has(bundlefield::kAdvertisingIdentifier));
    }
    EXPECT_EQ(failed.bundles[0].wire.string(bundlefield::kConsentSignals), "G100");
    // The signals string itself is today's, as for every bundle sent.
    EXPECT_EQ(recordedUnderDenial.string(bundlefield::kConsentSignals), "G111");
    EXPECT_EQ(recordedAfterGrant.string(bundlefield::kConsentSignals), "G111");
    EXPECT_TRUE(recordedAfterGrant.has(bundlefield::kAppInstanceId));
    EXPECT_EQ(recordedAfterGrant.has(bundlefield::kVendorIdentifier), !advertisingID);
    EXPECT_EQ(recordedAfterGrant.string(bundlefield::kAdvertisingIdentifier),
              advertisingID ? std::optional<std::string>(adID) : std::nullopt);
    EXPECT_EQ(count("queue"), 0);
  }
}

// With the tracking gate on, the advertising identifier follows the
// tracking status a bundle was recorded under as well as today's: a bundle
// recorded while tracking was refused and retried after authorisation
// leaves without it, beside one recorded under authorisation that carries it.
TEST_F(UploadTest, ARetryAfterAuthorisationKeepsTheAdvertisingIdentifierOutOfABundleRecordedUnderRefusal) {
  const std::string adID = "12345678-1234-1234-1234-123456789ABC";
  applyConfig(ConfigBuilder().settings({{"measurement.attmas_gate", "1"}}));
  setAdvertising(true, adID);
  const auto track = [&](int64_t status) {
    apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(status);
    // Past the identity's cache of the advertising state.
    clock_->advance(60);
  };
  track(2);
  logEvents({"refused"});
  collector_.queueReply(Route::kUpload, reply(500));
  uploadNow();
  ASSERT_TRUE(waitForUploads(1));

  track(3);
  logEvents({"authorised"});
  uploadNow();
  ASSERT_TRUE(waitForUploads(2));

  const auto all = batches();
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(all[0].bundles.size(), 1u);
  ASSERT_EQ(all[1].bundles.size(), 2u) << testsupport::MeasurementBatchReader::describe(all[1]);
  EXPECT_EQ(publicNames(all[1]), (std::vector<std::string>{"refused", "authorised"}));
  const auto& recordedUnderRefusal = all[1].bundles[0].wire;
  const auto& recordedUnderAuthorisation = all[1].bundles[1].wire;
  for (const auto* wire : {&all[0].bundles[0].wire, &recordedUnderRefusal}) {
    EXPECT_FALSE(wire->has(bundlefield::kAdvertisingIdentifier));
    EXPECT_EQ(wire->int64(bundlefield::kTrackingAuthorization), wire == &recordedUnderRefusal ? 3 : 2);
  }
  EXPECT_EQ(recordedUnderAuthorisation.string(bundlefield::kAdvertisingIdentifier), adID);
  EXPECT_FALSE(recordedUnderAuthorisation.has(bundlefield::kVendorIdentifier));
  EXPECT_EQ(count("queue"), 0);
}

// Bundles put straight into the queue, each with its bundle index so the
// batch shows which went.
class UploadCutTest : public UploadTest {
 protected:
  struct Queued {
    std::string appID;
    std::string vendorID;
  };
  void enqueue(const std::vector<Queued>& bundles) {
    const int64_t endMillis = platform::SaturatingCast::toInt64(Clock::nowSeconds() * 1000);
    onWorker([&] {
      int32_t index = 1;
      for (const auto& q : bundles) {
        auto bundle = APMPBMeasurementBundle::initWithMessageInfo(nullptr);
        APMPBSetInt32(bundle.get(), apm_bundle_fields::kBundleProtocolVersion, 1);
        APMPBSetString(bundle.get(), apm_bundle_fields::kBundleAppID, q.appID);
        if (!q.vendorID.empty()) APMPBSetString(bundle.get(), apm_bundle_fields::kBundleVendorID, q.vendorID);
        APMPBSetInt32(bundle.get(), apm_bundle_fields::kBundleIndex, index++);
        APMPBSetInt64(bundle.get(), apm_bundle_fields::kBundleEndTimestamp, endMillis);
        ASSERT_TRUE(engine_->database()->insertBundle(bundle.get(), false, nullptr));
      }
    });
  }
};

TEST_F(UploadCutTest, ABatchEndsAtTheFirstBundleOfAnotherDeviceOrApp) {
  const std::string app = kAppID, other = "1:1234567890:ios:ffffffffffff";
  struct Case {
    const char* what;
    std::vector<Queued> queue;
    std::vector<int64_t> firstBatch;
  };
  const Case cases[] = {
      {"third bundle of another vendor ID", {{app, "A"}, {app, "A"}, {app, "B"}, {app, "A"}}, {1, 2}},
      {"second bundle of another app", {{app, "A"}, {other, "A"}, {app, "A"}}, {1}},
      {"one device and app throughout", {{app, "A"}, {app, "A"}, {app, "A"}}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    enqueue(c.queue);
    const std::size_t before = collector_.requests().size();
    uploadNow();
    ASSERT_TRUE(waitForRequests(before + 1));
    auto all = batches();
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(bundleIndexes(all[before]), c.firstBatch);
    // The rest go in later batches (a success goes on at once while bundles remain).
    drain();
    all = batches();
    std::vector<int64_t> sent;
    for (std::size_t i = before; i < all.size(); ++i) {
      for (int64_t index : bundleIndexes(all[i])) sent.push_back(index);
    }
    EXPECT_EQ(sent.size(), c.queue.size());
  }
}

TEST_F(UploadCutTest, TheFilterKeepsTheLeadingRunOfCompatibleBundles) {
  const std::string app = kAppID, other = "1:1:ios:other";
  auto bundle = [](const std::string& appID, const std::string& resettable, const std::string& vendor) {
    auto b = APMPBMeasurementBundle::initWithMessageInfo(nullptr);
    APMPBSetString(b.get(), apm_bundle_fields::kBundleAppID, appID);
    if (!resettable.empty()) APMPBSetString(b.get(), apm_bundle_fields::kBundleResettableDeviceID, resettable);
    if (!vendor.empty()) APMPBSetString(b.get(), apm_bundle_fields::kBundleVendorID, vendor);
    return b;
  };
  struct Entry {
    std::string appID, resettable, vendor;
  };
  struct Case {
    const char* what;
    std::optional<std::string> resettable, vendor;
    std::vector<Entry> entries;
    std::size_t kept;
  };
  const Case cases[] = {
      {"vendor filter stops at another vendor", std::nullopt, "V", {{app, "", "V"}, {app, "", ""}, {app, "", "W"}}, 2},
      {"resettable filter compares the resettable ID only",
       "R",
       std::nullopt,
       {{app, "R", "X"}, {app, "", "Y"}, {app, "S", ""}},
       2},
      {"no device filter: any device passes", std::nullopt, std::nullopt, {{app, "R", ""}, {app, "", "V"}}, 2},
      {"app ID must match", std::nullopt, "V", {{app, "", "V"}, {other, "", "V"}, {app, "", "V"}}, 1},
      {"both filters at once keep nothing", "R", "V", {{app, "R", "V"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<APMDatabase::QueuedBundle> entries;
    int64_t row = 1;
    for (const auto& e : c.entries) entries.push_back({bundle(e.appID, e.resettable, e.vendor), row++});
    std::size_t kept = 99;
    onWorker([&] { kept = engine_->filteredBundlesWithCompatibleAppID(app, c.resettable, c.vendor, entries).size(); });
    EXPECT_EQ(kept, c.kept);
  }
}

class ChecksumTest : public UploadTest {
 protected:
  std::vector<std::pair<std::string, std::string>> settings() const override {
    return {{"measurement.quality.checksum", "1"}};
  }
};

TEST_F(ChecksumTest, ChecksumCoversTheBundleAsSentAfterUploadTimeVersionAndDataControls) {
  applyConfig(ConfigBuilder().settings(settings()).dataControls({"device_model"}));
  logEvents({"alpha", "beta"});
  uploadNow();
  ASSERT_TRUE(waitForRequests(1));
  const auto all = batches();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_FALSE(all[0].bundles.empty());
  for (const auto& bundle : all[0].bundles) {
    ASSERT_TRUE(bundle.wire.int64(bundlefield::kChecksum));
    EXPECT_EQ(*bundle.wire.int64(bundlefield::kChecksum), bundle.recomputedChecksum());
    EXPECT_TRUE(bundle.wire.has(bundlefield::kUploadTimestamp));
    EXPECT_TRUE(bundle.wire.has(bundlefield::kLibraryVersion));
    EXPECT_FALSE(bundle.wire.has(bundlefield::kDeviceModel));
  }

  // Off: no checksum at all.
  applyConfig(ConfigBuilder().settings({{"measurement.quality.checksum", "0"}}));
  logEvents({"gamma"});
  uploadNow();
  ASSERT_TRUE(waitForRequests(2));
  const auto after = batches();
  ASSERT_EQ(after.size(), 2u);
  for (const auto& bundle : after.back().bundles) EXPECT_FALSE(bundle.wire.has(bundlefield::kChecksum));
}

TEST_F(UploadTest, AFailedDeleteSuspendsUploadsForAnHourOfUptimeThenTheBundlesGoAgain) {
  logEvents({"alpha", "beta"});
  sql("CREATE TRIGGER keep_queue BEFORE DELETE ON queue BEGIN SELECT RAISE(ABORT, 'kept'); END");
  uploadNow();
  ASSERT_TRUE(waitForUploads(1));
  EXPECT_TRUE(logged(23045));
  const int64_t queued = count("queue");
  ASSERT_GE(queued, 1);
  const double suspendedAt = Clock::currentShared()->uptime();
  EXPECT_EQ(readOnWorker<double>([&] { return engine_->suspendedUploadTimestamp(); }), suspendedAt);

  // Within the hour nothing goes out, whoever asks.
  clock_->advance(3599);
  forgetLog();
  uploadNow();
  onWorker([&] { engine_->updateSchedule(); });
  logEvents({"gamma"});
  EXPECT_TRUE(logged(23023));
  EXPECT_FALSE(alarmDue());
  EXPECT_EQ(uploads(), 1u) << targets();

  // After it the first schedule clears the suspension and the kept bundles go again.
  sql("DROP TRIGGER keep_queue");
  clock_->advance(2);
  onWorker([&] { engine_->updateSchedule(); });
  EXPECT_EQ(readOnWorker<double>([&] { return engine_->suspendedUploadTimestamp(); }), 0);
  ASSERT_TRUE(alarmDue());
  clock_->runFor(20);
  ASSERT_TRUE(waitForUploads(2));
  const auto all = batches();
  ASSERT_GE(all.size(), 2u);
  const auto first = bundleIndexes(all[0]);
  const auto again = bundleIndexes(all[1]);
  EXPECT_EQ(std::vector<int64_t>(again.begin(), again.begin() + std::min(again.size(), first.size())), first);
  // Whatever is left (the event logged while suspended) follows.
  drain();
}

TEST_F(UploadTest, ASessionThatCannotStartNeverLeavesTheUploadPending) {
  logEvents({"alpha"});
  pointDeploymentAt(std::nullopt);  // the shipped host, refused without a lookup
  bool pendingAfterPost = true;
  bool idsHeld = true;
  forgetLog();
  onWorker([&] {
    engine_->uploadData();
    pendingAfterPost = engine_->isNetworkRequestPending();
    idsHeld = engine_->uploadingBundleIDs().has_value();
  });
  EXPECT_FALSE(pendingAfterPost);
  EXPECT_FALSE(idsHeld);
  settle();
  // The one completion took the failure path; the kept bundles were not counted as retried.
  EXPECT_FALSE(pending());
  EXPECT_EQ(engine_->persistedConfig()->lastFailedUploadTimestamp(), Clock::nowSeconds());
  EXPECT_EQ(value("SELECT max(retry_count) FROM queue"), "0");
  EXPECT_TRUE(logged(23043));

  // The next upload is not refused as pending.
  pointDeploymentAt(collector_.hostAndPort());
  forgetLog();
  uploadNow();
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_FALSE(logged(23034));
  EXPECT_EQ(count("queue"), 0);
}

TEST_F(UploadTest, LosingTheNetworkStopsSchedulingAndItsReturnSchedulesAndUploads) {
  reachable_ = false;
  reachability_->inject(platform::ReachabilityStatus::kNotReachable);
  ASSERT_TRUE(clock_->runUntil([&] { return !engine_->network()->isNetworkConnected(); }, 10));
  forgetLog();
  logEvents({"offline"});
  EXPECT_TRUE(logged(23026));
  EXPECT_FALSE(alarmDue());
  uploadNow();
  EXPECT_TRUE(logged(23035));
  EXPECT_TRUE(collector_.requests().empty());

  reachable_ = true;
  reachability_->inject(platform::ReachabilityStatus::kReachableEthernetOrWiFi);
  ASSERT_TRUE(clock_->runUntil([&] { return engine_->network()->isNetworkConnected(); }, 10));
  settle();
  ASSERT_TRUE(alarmDue());
  clock_->runFor(20);
  ASSERT_TRUE(waitForRequests(1));
  const auto all = batches();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(eventNames(all[0]), std::vector<std::string>{"offline"});
}

}  // namespace
}  // namespace measurement_test
