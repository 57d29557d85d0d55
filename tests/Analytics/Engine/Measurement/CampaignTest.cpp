// Campaign URLs, launch deep links, user activities and deferred deep links:
// which parameters a campaign event carries, when a deferred link may be
// requested, the exact request, and the hand-off of the reply to the app
// delegate.
#include <mutex>

#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Platform/AppTrackingTransparency/ATTrackingManager.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ApplicationDelegate.h"
#include "Platform/UIKit/LaunchOptions.h"
#include "tests/Analytics/Engine/Measurement/AttributionFixture.h"

namespace measurement_test {
namespace {

using platform::Clock;

// A non-zero identifier is enough by itself to let click identifiers through on system 17 with
// tracking status 0; the zero identifier there is not.
constexpr const char* kAdvertisingID = "5D3F1A9E-0B7C-4E21-9A8D-3C6B2F1E7A40";
// This key and the one below live in the process-wide standard defaults, so a test that writes
// them has to leave them removed for the next one.
constexpr const char* kDeepLinkKey = "/trivandel/measurement/deep_link";
constexpr const char* kDeepLinkTimeKey = "/trivandel/measurement/deep_link_timestamp_seconds";

// A delegate that takes opened URLs (or claims not to), recording them.
class RecordingDelegate : public uikit::ApplicationDelegate {
 public:
  explicit RecordingDelegate(bool takesURLs) : takesURLs_(takesURLs) {}
  // The URL is recorded whatever takesURLs_ says. A caller that skips
  // implementsApplicationOpenURLOptions() and calls this anyway therefore shows up in opened(),
  // which is what the tests with a refusing delegate look for.
  bool applicationOpenURLOptions(uikit::Application&, const std::string& url,
                                 const std::map<std::string, std::string>& options) override {
    std::lock_guard<std::mutex> lock(mu_);
    opened_.emplace_back(url, options);
    // The flag can only go from true to false, so a single call off the main thread is remembered
    // even if later calls come on it. It is also true when no call came, so check the size of
    // opened() as well.
    onMainThread_ = onMainThread_ && platform::DispatchQueue::main()->isCurrent();
    return true;
  }
  bool implementsApplicationOpenURLOptions() const override { return takesURLs_; }
  // Returns a copy taken under the lock, because the main thread may still be appending while the
  // test thread reads.
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }
  bool onMainThread() const {
    std::lock_guard<std::mutex> lock(mu_);
    return onMainThread_;
  }

 private:
  const bool takesURLs_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> opened_;
  bool onMainThread_ = true;
};

class CampaignTest : public AttributionFixture {
 protected:
  // The delegate, the defaults and the process arguments belong to process-wide objects that
  // outlive the fixture. They are put back here so that a stored link or a debug argument from one
  // test can't change the next.
  void TearDown() override {
    uikit::Application::shared().setDelegate(nullptr);
    APMUserDefaults::standardUserDefaults().removeObjectForKey(kDeepLinkKey);
    APMUserDefaults::standardUserDefaults().removeObjectForKey(kDeepLinkTimeKey);
    platform::ProcessInfo::processInfo().setArgumentsForTesting({"tests"});
    AttributionFixture::TearDown();
  }

  // The identity reads the advertising state again (its cache lasts a second).
  void refreshIdentity(bool trackingEnabled, const std::string& identifier, int64_t trackingStatus) {
    setAdvertising(trackingEnabled, identifier);
    apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(trackingStatus);
    // Two seconds is past the one-second cache, so the update below sees the values just set and
    // not the ones before. The step also moves the test's time, so take any timestamps after
    // calling this helper.
    clock_->advance(2);
    engine_->identity()->updateIdentifiersAndWait();
  }

  // An event time of 0 stands for "now", so a test can't pass a real time of 0. The lambda
  // captures the arguments by reference, which works because onWorker() returns after the block
  // has run.
  void openURL(const std::string& url, const APMEvent::Parameters& extras = {},
               std::optional<int64_t> clickMillis = std::nullopt, double eventTime = 0) {
    onWorker([&] {
      engine_->handleOpenURLOnWorkerQueue(url, clickMillis, eventTime == 0 ? Clock::nowSeconds() : eventTime,
                                          extras);
    });
  }

  // The campaign events stored so far ("_cmp" and "_cmpx").
  std::vector<APMEvent> campaigns() {
    // The list covers the whole test so far and not just the last URL. Tests with several URLs
    // take the last entry or index by order of reporting.
    std::vector<APMEvent> out;
    for (auto& event : rawEvents()) {
      if (event.name() == "_cmp" || event.name() == "_cmpx") out.push_back(std::move(event));
    }
    return out;
  }
  // The text parameters of an event without the engine's own marks.
  static std::map<std::string, std::string> texts(const APMEvent& event) {
    // Number parameters such as "_cc" and "click_timestamp" are left out and need intParameter().
    // Since "_o" is skipped too, a test can compare the whole map, which fails on an unexpected
    // text parameter as well as on a missing one.
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : event.parameters()) {
      if (value.isString() && key != "_o") out[key] = *value.stringPointer();
    }
    return out;
  }
};

TEST_F(CampaignTest, EveryMappedKeyBecomesItsParameterAndOtherKeysAreDropped) {
  refreshIdentity(true, kAdvertisingID, 0);  // click identifiers allowed
  // The URL holds 18 known keys plus "unknown" and "utm_empty". Comparing the whole map below
  // proves that the last two leave no trace.
  openURL(
      "facility://open?aclid=a1&anid=a2&utm_campaign=c&cis=ci&utm_content=co&cp1=p&kclid=k&tclid=t&tbraid=tb"
      "&utm_medium=m&utm_source=s&srsltid=sr&utm_term=te&utm_id=id&utm_creative_format=cf"
      "&utm_marketing_tactic=mt&utm_source_platform=sp&sfmc_id=sf&unknown=u&utm_empty=");
  const auto events = campaigns();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "_cmp");
  EXPECT_EQ(events[0].origin(), "auto");
  // Most names just lose "utm_", but "cis" turns into "_cis" and "utm_id" into "campaign_id". Keys
  // without the prefix, such as "aclid" and "cp1", keep their names.
  const std::map<std::string, std::string> expected{
      {"aclid", "a1"}, {"anid", "a2"},          {"campaign", "c"},         {"_cis", "ci"},
      {"content", "co"}, {"cp1", "p"},          {"kclid", "k"},            {"tclid", "t"},
      {"tbraid", "tb"}, {"medium", "m"},        {"source", "s"},           {"srsltid", "sr"},
      {"term", "te"},   {"campaign_id", "id"},  {"creative_format", "cf"}, {"marketing_tactic", "mt"},
      {"source_platform", "sp"}, {"sfmc_id", "sf"}};
  EXPECT_EQ(texts(events[0]), expected);
  // Besides being an event parameter, "tbraid" is also kept as the user attribute "_tbraid".
  EXPECT_EQ(attributeText("_tbraid"), "tb");
}

// The two lists split the 18 mapped keys into nine that make a URL a campaign by themselves and
// nine that merely add detail to one. A defining key counts only with a non-empty value.
TEST_F(CampaignTest, OnlyTheCampaignKeysMakeACampaignURL) {
  const char* defining[] = {"utm_campaign", "tclid", "utm_medium", "utm_source", "tbraid",
                            "utm_id",       "kclid", "srsltid",    "sfmc_id"};
  const char* notDefining[] = {"aclid", "anid", "cis", "utm_content", "cp1", "utm_term",
                               "utm_creative_format", "utm_marketing_tactic", "utm_source_platform"};
  for (const char* key : defining) {
    EXPECT_TRUE(APMMeasurement::isValidCampaignURLParamDictionary({{key, "v"}})) << key;
    EXPECT_FALSE(APMMeasurement::isValidCampaignURLParamDictionary({{key, ""}})) << key;
  }
  for (const char* key : notDefining) {
    EXPECT_FALSE(APMMeasurement::isValidCampaignURLParamDictionary({{key, "v"}})) << key;
  }
  struct Case {
    const char* url;
    int code;
  };
  // 23000 is for a URL with no query at all, 23001 for a query that lacks a defining key with a
  // value. "utm_source=" has the right key but no value, so it gets 23001 like
  // "aclid=1&utm_term=t".
  const Case refused[] = {
      {"facility://open", 23000},
      {"facility://open?aclid=1&utm_term=t", 23001},
      {"facility://open?utm_source=", 23001},
  };
  for (const Case& c : refused) {
    // Two cases in a row expect 23001; without clearing the log the second would pass on the line
    // left by the first.
    forgetLog();
    openURL(c.url);
    EXPECT_TRUE(logged(c.code)) << c.url;
  }
  EXPECT_TRUE(campaigns().empty());
}

TEST_F(CampaignTest, ClickIdentifiersNeedAnOldSystemAResettableIdentifierOrTrackingAuthorised) {
  struct Case {
    const char* what;
    const char* system;
    const char* identifier;
    int64_t trackingStatus;
    bool kept;
  };
  // Any one of three conditions is enough: a system before 14, a non-zero identifier, or status 3.
  // The advertising flag is false in each case, so the "resettable identifier" row shows that the
  // identifier decides and not the flag.
  const Case cases[] = {
      {"before 14", "13.7", APMIdentity::kZeroDeviceID, 0, true},
      {"14, nothing", "14.0", APMIdentity::kZeroDeviceID, 0, false},
      {"resettable identifier", "17.0", kAdvertisingID, 0, true},
      {"tracking authorised", "17.0", APMIdentity::kZeroDeviceID, 3, true},
      {"tracking denied", "17.0", APMIdentity::kZeroDeviceID, 2, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSystemVersion(c.system);
    refreshIdentity(false, c.identifier, c.trackingStatus);
    EXPECT_EQ(readOnWorker<bool>([&] { return engine_->shouldAllowClickID(); }), c.kept);
    // The index gives each case its own source, "src0" to "src4", so no two opened URLs are the
    // same.
    openURL("facility://open?tclid=t&kclid=k&srsltid=s&utm_source=src" + std::to_string(index++));
    const auto events = campaigns();
    ASSERT_FALSE(events.empty());
    // Events from earlier cases are still in the list, so the last one belongs to this case.
    const auto parameters = texts(events.back());
    // The three click identifiers stay or go together, giving a count of 3 or 0. The campaign
    // itself is reported either way, as the "source" check shows.
    EXPECT_EQ(parameters.count("tclid") + parameters.count("kclid") + parameters.count("srsltid"),
              c.kept ? 3u : 0u);
    EXPECT_EQ(parameters.count("source"), 1u);
  }
}

TEST_F(CampaignTest, ExtrasClickTimeAndEventTimeShapeTheEvent) {
  refreshIdentity(false, APMIdentity::kZeroDeviceID, 0);
  // Ten seconds back leaves room on both sides: firstOpen - 100 lies before first open and must be
  // raised, while firstOpen + 5 lies after it and still before now. It is read after
  // refreshIdentity(), which moves the clock.
  const double firstOpen = Clock::nowSeconds() - 10;
  engine_->persistedConfig()->setFirstOpenTimestampMilliseconds(static_cast<int64_t>(firstOpen * 1000));
  // The URL wins over a string extra; a number "_cc" = 1 makes it "_cmpx".
  openURL("facility://open?utm_source=url", {{"utm_source", APMValue("extra")}, {"utm_medium", APMValue("mx")},
                                             {"_cc", APMValue(int64_t{1})}},
          int64_t{1234}, firstOpen - 100);
  // A "_cc" of 2 leaves "_cmp"; an event time after first open is kept.
  openURL("facility://open?utm_source=two", {{"_cc", APMValue(int64_t{2})}}, std::nullopt, firstOpen + 5);
  const auto events = campaigns();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name(), "_cmpx");
  // "source" comes from the URL although the extras hold one too, and "medium" comes from the
  // extras because the URL has none. Extras use the URL's key names and go through the same
  // renaming.
  EXPECT_EQ(texts(events[0]), (std::map<std::string, std::string>{{"source", "url"}, {"medium", "mx"}}));
  // "_cc" and the click time are numbers, so texts() doesn't show them and they are read one by
  // one.
  EXPECT_EQ(intParameter(events[0], "_cc"), 1);
  EXPECT_EQ(intParameter(events[0], "click_timestamp"), 1234);
  EXPECT_DOUBLE_EQ(events[0].timestamp(), firstOpen);  // raised to first open
  EXPECT_EQ(events[1].name(), "_cmp");
  EXPECT_DOUBLE_EQ(events[1].timestamp(), firstOpen + 5);
}

TEST_F(CampaignTest, UserActivitiesGiveTheirWebPageOnlyWhenTheyCan) {
  using platform::UserActivity;
  const UserActivity browsing{platform::kUserActivityTypeBrowsingWeb, "https://example.test/a?utm_source=s"};
  // This is the accepted case that the refused ones vary: a browsing activity with a web page
  // gives its URL back unchanged.
  EXPECT_EQ(APMMeasurement::deepLinkFromUserActivity(browsing), browsing.webpageURL);
  struct Case {
    const char* what;
    std::optional<UserActivity> activity;
    const char* system;
    bool registered;
    int code;
  };
  // Each row breaks one condition of the accepted case. A wrong type, an empty URL and a missing
  // URL share code 23006, so the log can't tell these three apart.
  const Case cases[] = {
      {"nil", std::nullopt, "17.0", true, 23003},
      {"system 8", browsing, "8.4", true, 23004},
      {"unsupported class", browsing, "17.0", false, 23005},
      {"wrong type", UserActivity{"com.facility.other", "https://example.test/"}, "17.0", true, 23006},
      {"empty URL", UserActivity{platform::kUserActivityTypeBrowsingWeb, ""}, "17.0", true, 23006},
      {"no URL", UserActivity{platform::kUserActivityTypeBrowsingWeb, std::nullopt}, "17.0", true, 23006},
  };
  auto& registry = platform::ClassRegistry::shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSystemVersion(c.system);
    if (!c.registered) registry.unregisterClass(platform::kUserActivityClassName);
    forgetLog();
    EXPECT_EQ(APMMeasurement::deepLinkFromUserActivity(c.activity), std::nullopt);
    EXPECT_TRUE(logged(c.code)) << c.code;
    // The registry is process-wide, so the class goes back after each case, including those that
    // didn't remove it. The checks above are EXPECT and not ASSERT, so a failure can't skip this
    // line and leave the class missing for later tests.
    registry.registerClass(platform::kUserActivityClassName, [] { return std::any(platform::UserActivity{}); });
  }
}

TEST_F(CampaignTest, LaunchOptionsStoreTheActivitysLinkBeforeTheURL) {
  auto& defaults = APMUserDefaults::standardUserDefaults();
  struct Case {
    const char* what;
    uikit::LaunchOptions options;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"URL only", {"facility://open?utm_source=u", std::nullopt}, "facility://open?utm_source=u"},
      {"activity before URL",
       {"facility://open?utm_source=u",
        platform::UserActivity{platform::kUserActivityTypeBrowsingWeb, "https://example.test/?utm_source=w"}},
       "https://example.test/?utm_source=w"},
      {"activity without link falls back to the URL",
       {"facility://u", platform::UserActivity{"com.facility.other", "https://example.test/"}},
       "facility://u"},
      {"empty URL", {"", std::nullopt}, std::nullopt},
      {"plain launch", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both keys are cleared first, so a case that should store nothing can't be judged by the link
    // or time left from the case before.
    defaults.removeObjectForKey(kDeepLinkKey);
    defaults.removeObjectForKey(kDeepLinkTimeKey);
    clock_->advance(1);
    APMMeasurement::handleStoredURLAfterAppLaunchWithNotification(c.options.userInfo());
    EXPECT_EQ(defaults.stringForKey(kDeepLinkKey), c.stored);
    if (c.stored) {
      // The link and its time are written together or not at all. The exact comparison needs the
      // clock to stand still between the call and this check, and the step of one second above
      // makes each case's time its own.
      EXPECT_EQ(defaults.objectForKey(kDeepLinkTimeKey), Value(Clock::nowSeconds()));
    } else {
      EXPECT_FALSE(defaults.objectForKey(kDeepLinkTimeKey));
    }
  }
}

TEST_F(CampaignTest, OpenedURLsAreRefusedOnTheWorkerQueueAndReportedFromElsewhere) {
  forgetLog();
  // The same method is called twice, first on the worker queue, where it reports the misuse and
  // stores no event, then from the test's own thread, where the campaign goes through.
  onWorker([&] { engine_->handleNonFirstOpenEventURL("facility://open?utm_source=w", Clock::nowSeconds()); });
  EXPECT_TRUE(monitored("Do not call handleNonFirstOpenOpenURL on the measurement worker queue"));
  EXPECT_TRUE(campaigns().empty());
  engine_->handleNonFirstOpenEventURL("facility://open?utm_source=main", Clock::nowSeconds());
  // The campaign is looked for only after settle(), since the work asked for from this thread is
  // done on another queue.
  settle();
  const auto events = campaigns();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(texts(events[0]).at("source"), "main");
}

// ---- Deferred deep links ----

class DeferredDeepLinkTest : public CampaignTest {
 protected:
  void SetUp() override {
    CampaignTest::SetUp();
    // A fatal assertion in the base SetUp() returns from that function only, so this one would go
    // on and use an engine that may not be there.
    if (HasFatalFailure()) return;
    // Together with the identity below this makes a request eligible from the start: the switch is
    // a real boolean, the identifier is non-zero and tracking is authorised.
    addInfoPlistValues({{"TRIVANDEL_ANALYTICS_DEFERRED_DEEP_LINK_ENABLED", Value(true)}});
    refreshIdentity(true, kAdvertisingID, 3);
  }

  // Asking is not free of effects: once the retry limit is reached, the check itself marks
  // retrieval as complete.
  bool allowed() {
    return readOnWorker<bool>([&] { return engine_->shouldAllowRequestDeferredDeepLink(); });
  }

  // This goes straight to the request without asking allowed(), so a test can send several even
  // after a reply has marked retrieval complete. Recorded requests add up, hence the wait for one
  // more than before; settle() then lets the reply be handled.
  void request() {
    const std::size_t before = collector_.requests(Route::kDeepLink).size();
    onWorker([&] { engine_->requestDeferredDeepLink(); });
    waitForRoute(Route::kDeepLink, before + 1);
    settle();
  }

  static MeasurementCollector::Reply reply(int status, std::string body) {
    MeasurementCollector::Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
};

TEST_F(DeferredDeepLinkTest, EligibilityRulesApplyInOrder) {
  auto persisted = engine_->persistedConfig();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool allowed;
    int code;  // 0: none; level-5 lines are checked by text
  };
  // Each row spoils one condition of an otherwise eligible state. The Info.plist switch must be a
  // boolean, so the text "YES" doesn't count. The completion mark works by being present and not
  // by its value, so 0 blocks a request just as 1 does.
  const Case cases[] = {
      {"switched off remotely", [&] { setSettings({{"measurement.ddl.enabled", "0"}}); }, false, 0},
      {"no Info.plist switch",
       [&] { addInfoPlistValues({{"TRIVANDEL_ANALYTICS_DEFERRED_DEEP_LINK_ENABLED", Value("YES")}}); }, false, 0},
      {"already retrieved", [&] { persisted->setDeferredDeepLinkRetrievalComplete(Value(int64_t{0})); }, false,
       23194},
      {"retry limit", [&] { persisted->setDeferredDeepLinkRetryCount(5); }, false, 23195},
      {"ad storage denied",
       [&] {
         APMConsentSettingsUtil::setConsentSettings(APMConsentSettingsUtil::Settings{{"ad_storage", Value("denied")}});
       },
       false, 23252},
      // Limited tracking: the platform hands out the zero identifier.
      {"limited ad tracking", [&] { refreshIdentity(false, "00000000-0000-0000-0000-000000000000", 3); }, false,
       23196},
      {"eligible", [] {}, true, 23197},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lines from here to refreshIdentity() rebuild the eligible state, because the previous
    // case changed settings that would otherwise still apply and hide the rule under test.
    setSettings({});
    addInfoPlistValues({{"TRIVANDEL_ANALYTICS_DEFERRED_DEEP_LINK_ENABLED", Value(true)}});
    persisted->setDeferredDeepLinkRetryCount(0);
    persisted->setDeferredDeepLinkRetrievalComplete(Value());
    APMConsentSettingsUtil::setConsentSettings(std::nullopt);
    refreshIdentity(true, kAdvertisingID, 3);
    c.arrange();
    // Cleared after arranging, so that only lines written by the check itself are counted.
    forgetLog();
    EXPECT_EQ(allowed(), c.allowed);
    if (c.code != 0) {
      EXPECT_TRUE(logged(c.code)) << c.code;
    }
    // A check must give one reason and stop, so none of the other codes may appear. For the two
    // rows with code 0, none of the five may.
    for (int other : {23194, 23195, 23252, 23196, 23197}) {
      if (other != c.code) {
        EXPECT_FALSE(logged(other)) << other;
      }
    }
    if (std::string(c.what) == "switched off remotely") {
      EXPECT_TRUE(monitored("Deferred Deep Link feature disabled"));
    }
    if (std::string(c.what) == "retry limit") {
      // 1 records that retrieval was given up at the limit; a handled reply stores 0 instead.
      EXPECT_EQ(persisted->deferredDeepLinkRetrievalComplete(), Value(int64_t{1}));
    }
  }
}

TEST_F(DeferredDeepLinkTest, TheRequestNamesItsQueryWithAndWithoutDebugAndConsent) {
  const std::string bundle = engine_->identity()->appID();
  // The first request must equal this text exactly, so the order of the parameters matters too.
  // The stored retry count of 2 appears as "retry=2" and stays so in all four requests, since a
  // 204 reply doesn't raise it.
  const std::string base = "/pagead/conversion/app/deeplink?sdk_version=" +
                           std::to_string(APMIdentity::appMeasurementLibraryVersion()) + "&rdid=" + kAdvertisingID +
                           "&id_type=idfa&bundleid=" + bundle + "&retry=2";
  engine_->persistedConfig()->setDeferredDeepLinkRetryCount(2);
  collector_.setDefaultReply(Route::kDeepLink, reply(204, ""));

  request();
  // The launch argument adds "&ddl_test=1" at the end of the query. It is taken away again before
  // the consent requests, which are compared without it.
  platform::ProcessInfo::processInfo().setArgumentsForTesting({"tests", "-DebugDeferredDeepLink"});
  request();
  platform::ProcessInfo::processInfo().setArgumentsForTesting({"tests"});
  // Consent: signals, the region, the core services (sorted, joined, encoded) and personalisation.
  ConfigBuilder config;
  config.settings({{"measurement.upload.dma_consent_enabled", "1"}});
  applyConfig(config);
  APMConsentSettingsUtil::setConsentSettings(APMConsentSettingsUtil::Settings{
      {"ad_storage", Value("granted")}, {"ad_user_data", Value("granted")}, {"ad_personalization", Value("denied")}});
  request();
  APMConsentSettingsUtil::setConsentSettings(APMConsentSettingsUtil::Settings{
      {"ad_storage", Value("granted")}, {"ad_user_data", Value("denied")}});
  request();

  const auto requests = collector_.requests(Route::kDeepLink);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, base);
  EXPECT_EQ(requests[1].target, base + "&ddl_test=1");
  // The region comes from the configuration, so the expected digit is computed and not fixed.
  const std::string dma = engine_->remoteConfigInstance()->isDMARegion() ? "1" : "0";
  // A result of 0 from rfind() with start 0 means that the target begins with this text, so the
  // consent signals follow the base query directly.
  EXPECT_EQ(requests[2].target.rfind(base + "&gcs=", 0), 0u) << requests[2].target;
  EXPECT_NE(requests[2].target.find("&dma=" + dma), std::string::npos) << requests[2].target;
  // Denied personalisation gives "npa=1". The last request leaves personalisation unset and must
  // have no "npa" at all, while its denied "ad_user_data" turns the list of services into "-".
  EXPECT_NE(requests[2].target.find("&npa=1"), std::string::npos) << requests[2].target;
  EXPECT_NE(requests[3].target.find("&dma_cps=-"), std::string::npos) << requests[3].target;
  EXPECT_EQ(requests[3].target.find("&npa="), std::string::npos) << requests[3].target;
}

TEST_F(DeferredDeepLinkTest, AReplyReachesTheDelegateOnTheMainThreadThenReportsOneCampaign) {
  auto delegate = std::make_shared<RecordingDelegate>(true);
  uikit::Application::shared().setDelegate(delegate);
  collector_.queueReply(Route::kDeepLink,
                        reply(200, R"({"deeplink":"facility://promo?utm_source=ads","tclid":"click-1",)"
                                   R"("tbraid":"br-1","timestamp":1699999999})"));
  const double takenAt = Clock::nowSeconds();
  request();
  // The reply goes to the main thread before its campaign is stored, so the queues are given
  // another chance to finish before anything is read.
  settle();

  const auto opened = delegate->opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "facility://promo?utm_source=ads");
  // The reply's number 1699999999 reaches the delegate as text, in the options and not in the URL.
  EXPECT_EQ(opened[0].second, (std::map<std::string, std::string>{{"timestamp", "1699999999"}}));
  EXPECT_TRUE(delegate->onMainThread());
  EXPECT_EQ(engine_->persistedConfig()->deferredDeepLinkRetrievalComplete(), Value(int64_t{0}));
  EXPECT_TRUE(logged(23200));

  const auto events = campaigns();
  ASSERT_EQ(events.size(), 1u);  // never a second report through the application's open-URL path
  // The URL holds just "utm_source"; the click identifiers come from the reply's own fields and
  // "_cis" is added as "ddp". Two reports of the same link would make the count above 2.
  EXPECT_EQ(texts(events[0]), (std::map<std::string, std::string>{
                                  {"source", "ads"}, {"_cis", "ddp"}, {"tclid", "click-1"}, {"tbraid", "br-1"}}));
  EXPECT_GE(events[0].timestamp(), takenAt);
  EXPECT_EQ(attributeText("_tbraid"), "br-1");
}

TEST_F(DeferredDeepLinkTest, RepliesOfTheWrongShapeGiveNoLinkAndWithoutClickIDsTclidIsDropped) {
  auto delegate = std::make_shared<RecordingDelegate>(true);
  uikit::Application::shared().setDelegate(delegate);
  struct Case {
    const char* what;
    std::string body;
    int code;
  };
  // Code 0 means that no particular line is expected. Those bodies are valid JSON of the wrong
  // shape, so the test relies on 23200 being absent and the delegate hearing nothing.
  const Case cases[] = {
      {"empty", "", 23201},
      {"not JSON", "{deeplink", 23202},
      {"an array", R"(["facility://x?utm_source=s"])", 0},
      {"link not text", R"({"deeplink":5})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forgetLog();
    collector_.queueReply(Route::kDeepLink, reply(200, c.body));
    request();
    if (c.code != 0) {
      EXPECT_TRUE(logged(c.code)) << c.code;
    }
    EXPECT_FALSE(logged(23200));
  }
  EXPECT_TRUE(delegate->opened().empty());

  // Click identifiers gated off; a number "tclid" is no extra either.
  refreshIdentity(false, APMIdentity::kZeroDeviceID, 2);
  // "tclid" is well formed here but is dropped because the identity has no right to click
  // identifiers. The next reply gives "tbraid" as the number 7, which is dropped for not being
  // text. Both links still make their campaign.
  collector_.queueReply(Route::kDeepLink, reply(200, R"({"deeplink":"facility://p?utm_source=a","tclid":"c"})"));
  request();
  settle();
  collector_.queueReply(Route::kDeepLink, reply(200, R"({"deeplink":"facility://p?utm_source=b","tbraid":7})"));
  request();
  settle();
  const auto events = campaigns();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(texts(events[0]), (std::map<std::string, std::string>{{"source", "a"}, {"_cis", "ddp"}}));
  EXPECT_EQ(texts(events[1]), (std::map<std::string, std::string>{{"source", "b"}, {"_cis", "ddp"}}));
}

TEST_F(DeferredDeepLinkTest, ADelegateThatDoesNotTakeURLsIsToldNothing) {
  auto delegate = std::make_shared<RecordingDelegate>(false);
  uikit::Application::shared().setDelegate(delegate);
  collector_.queueReply(Route::kDeepLink, reply(200, R"({"deeplink":"facility://p?utm_source=a"})"));
  request();
  settle();
  // The link arrives, but with no delegate to take it the campaign isn't reported either.
  EXPECT_TRUE(logged(23204));
  EXPECT_TRUE(delegate->opened().empty());
  EXPECT_TRUE(campaigns().empty());
}

// An app extension has no application object, so no delegate to tell.
TEST_F(DeferredDeepLinkTest, InsideAnAppExtensionNoDelegateIsTold) {
  auto delegate = std::make_shared<RecordingDelegate>(true);
  uikit::Application::shared().setDelegate(delegate);
  collector_.queueReply(Route::kDeepLink, reply(200, R"({"deeplink":"facility://p?utm_source=a"})"));
  // The ".appex" ending makes the process look like an app extension. The path is process-wide, so
  // it is put back right after the request and before the checks. A willing delegate is set to
  // show that it is the bundle that stops the hand-off.
  platform::Bundle::setMainBundlePath("/nonexistent/Share.appex");
  request();
  platform::Bundle::setMainBundlePath(std::nullopt);
  EXPECT_TRUE(logged(23204));
  EXPECT_TRUE(delegate->opened().empty());
  EXPECT_TRUE(campaigns().empty());
}

TEST_F(DeferredDeepLinkTest, FailuresCountUntilTheLimitMarksRetrievalComplete) {
  collector_.setDefaultReply(Route::kDeepLink, reply(500, ""));
  auto persisted = engine_->persistedConfig();
  // allowed() is asked while the count is 0 to 4 and each failed request raises it by one. After
  // the fifth failure the count is 5, yet retrieval is still not marked complete.
  for (int64_t attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_TRUE(allowed()) << attempt;
    request();
    EXPECT_EQ(persisted->deferredDeepLinkRetryCount(), attempt);
    EXPECT_FALSE(persisted->deferredDeepLinkRetrievalComplete());
    EXPECT_FALSE(pending());
  }
  forgetLog();
  // It is this sixth check, and not the fifth failure, that sees the limit and writes the mark.
  EXPECT_FALSE(allowed());
  EXPECT_TRUE(logged(23195));
  EXPECT_EQ(persisted->deferredDeepLinkRetrievalComplete(), Value(int64_t{1}));
}

TEST_F(DeferredDeepLinkTest, AHostThatFormsNoURLOrCannotStartLeavesNothingPending) {
  // The space keeps the host from forming a URL, so the attempt ends with 23198 before any request
  // is pending.
  pointServicesAtCollector(collector_.hostAndPort(), std::string("bad host"));
  forgetLog();
  onWorker([&] { engine_->requestDeferredDeepLink(); });
  EXPECT_TRUE(logged(23198));
  EXPECT_FALSE(pending());

  // The ".invalid" domain is reserved and never resolves, so here a URL is formed but no
  // connection can be made.
  pointServicesAtCollector(collector_.hostAndPort(), std::string("adsconversion.facility.invalid"));
  // Starts as true so that the check fails if the block never sets it. The value is read in the
  // same worker block as the request, before other work on that queue could change it.
  bool isPending = true;
  onWorker([&] {
    engine_->requestDeferredDeepLink();
    isPending = engine_->isNetworkRequestPending();
  });
  EXPECT_FALSE(isPending);
  waitForReplies();
  // The total over both attempts is 1, so an attempt that forms no URL and one that fails to
  // connect don't both count as retries.
  EXPECT_EQ(engine_->persistedConfig()->deferredDeepLinkRetryCount(), 1);
  EXPECT_TRUE(collector_.requests(Route::kDeepLink).empty());
}

TEST_F(DeferredDeepLinkTest, AServiceNameHoldingSeparatorsCannotForgeParameters) {
  ConfigBuilder config;
  config.settings({{"measurement.upload.dma_consent_enabled", "1"}});
  config.consent({}, {}, {"x&npa=0", "a=b"}, true);
  applyConfig(config);
  // The expected text contains "&dma=1", so the test has no meaning unless the configuration puts
  // the device in the region.
  ASSERT_TRUE(engine_->remoteConfigInstance()->isDMARegion());
  collector_.setDefaultReply(Route::kDeepLink, reply(204, ""));
  request();
  const auto requests = collector_.requests(Route::kDeepLink);
  ASSERT_EQ(requests.size(), 1u);
  // The names are sorted to "a=b", "x&npa=0", joined with nothing between them to "a=bx&npa=0",
  // and then encoded, "=" as %3D and "&" as %26. Encoding before adding them to the query keeps
  // the "&" from starting a new parameter.
  EXPECT_NE(requests[0].target.find("&dma=1&dma_cps=a%3Dbx%26npa%3D0"), std::string::npos) << requests[0].target;
  EXPECT_EQ(requests[0].target.find("&npa=0"), std::string::npos) << requests[0].target;
}

TEST_F(DeferredDeepLinkTest, ARequestWaitingForTheConfigurationGoesOutAfterTheFetch) {
  ConfigBuilder config;
  config.settings({{"measurement.upload.dma_consent_enabled", "1"}});
  applyConfig(config);
  collector_.setDefaultReply(Route::kDeepLink, reply(204, ""));
  onWorker([&] {
    // The mark is set before the fetch in the same worker block, so it is already there when the
    // configuration arrives.
    engine_->setShouldRequestDeferredDeepLinkAfterConfigFetch(true);
    engine_->fetchRemoteConfig();
  });
  waitForRoute(Route::kDeepLink, 1);
  EXPECT_EQ(collector_.requests(Route::kConfig).size(), 1u);
  // The mark is used up by the request, so a later fetch doesn't send another because of it.
  EXPECT_FALSE(readOnWorker<bool>([&] { return engine_->shouldRequestDeferredDeepLinkAfterConfigFetch(); }));
  EXPECT_EQ(engine_->persistedConfig()->deferredDeepLinkRetrievalComplete(), Value(int64_t{0}));
}

}  // namespace
}  // namespace measurement_test
