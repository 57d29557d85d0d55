// The consent model and the facade's consent operations, persisted in the
// analytics suite of a temporary data root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/TestChildProcess.h"
#include "tests/support/ProcessEnvironment.h"

namespace {

using Consent = APMConsentSettingsUtil;
using Settings = APMConsentSettingsUtil::Settings;
using platform::Value;

// Builds a settings dictionary from a braced list. S({}) gives an empty dictionary, which is not
// the same as settings that were never set.
Settings S(std::initializer_list<std::pair<const std::string, Value>> entries) { return Settings(entries); }

// Consent state, engine hooks and the monitor's records belong to the process, so they are reset
// on both sides of a test. root_ and capture_ are members, made before SetUp and destroyed after
// TearDown, so what a test persists goes to its own data root and its log lines are captured from
// start to end.
class ConsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    APMEngineHooks::reset();
    Consent::resetForTesting();
    APMMeasurementMonitor().clearMonitoringData();
  }
  void TearDown() override {
    Consent::resetForTesting();
    APMEngineHooks::reset();
    // The monitor's queued work must finish while the data root and the log capture still exist,
    // because both are destroyed right after this.
    APMMeasurementMonitor().waitForPendingWork();
  }
  // Console levels arrive as "[I-ACS0NNNNN]"; level 2 and 5 lines only in the health record.
  bool Logged(int code) {
    // Log lines can come from work still queued in the monitor, so a check without this wait could
    // miss them.
    APMMeasurementMonitor().waitForPendingWork();
    // The code completes the tag: 25042 is looked up as "I-ACS025042".
    return capture_.contains("I-ACS0" + std::to_string(code));
  }
  APMUserDefaults& Suite() { return APMAnalytics::analyticsSuite(); }

  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
};

TEST_F(ConsentTest, StatesSignalsDiagnosticsAndDescription) {
  const std::string kDefaultDescription = "ad_storage is granted. analytics_storage is granted.";
  const struct {
    const char* name;
    std::function<void()> setup;
    // "G1" is followed by ad_storage and then analytics_storage: 1 granted, 0 denied, - not set.
    // Version 2 writes "G2" and letters: G granted, D denied, g not set. So ad_storage granted
    // with analytics_storage denied gives "G110" or "G2GD".
    std::string signals;
    // After the leading 1 comes one digit for each type, in the order ad_storage,
    // analytics_storage, ad_user_data, ad_personalization. It tells where the value came from: 9
    // nowhere, 5 a setConsent call, 0 settings put into the model directly, 1 a default, 2 a
    // delegate, 3 and 4 restored 3P and 1P. "15959" therefore means that ad_storage and
    // ad_user_data were set by call.
    std::string diagnostics;
    std::string description;
    bool analyticsDenied;
    bool adUserDataDenied;
    // Three answers are possible: granted, denied and not set at all. The other two flags only say
    // whether the type is denied.
    std::optional<bool> adPersonalization;
  } cases[] = {
      {"nothing set", [] {}, "G1--", "19999", kDefaultDescription, false, false, std::nullopt},
      {"version 2, nothing set", [] { Consent::setVersion(2); }, "G2gg", "19999", kDefaultDescription, false, false,
       std::nullopt},
      {"version 3 keeps the previous version",
       [] {
         Consent::setVersion(2);
         // 3 is not taken as a version, and the 2 set before it stays in force, hence "G2gg".
         Consent::setVersion(3);
       },
       "G2gg", "19999", kDefaultDescription, false, false, std::nullopt},
      {"1P granted and denied",
       [] { APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}, {"analytics_storage", Value("denied")}})); },
       "G110", "15599", "ad_storage is granted. analytics_storage is denied.", true, false, std::nullopt},
      {"the same in version 2",
       [] {
         Consent::setVersion(2);
         APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}, {"analytics_storage", Value("denied")}}));
       },
       "G2GD", "15599", "ad_storage is granted. analytics_storage is denied.", true, false, std::nullopt},
      {"3P cannot be overridden by 1P",
       [] {
         APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}), APMAnalytics::kConsentSettings3PKey);
         // The whole 1P call is refused once 3P has set consent, not just the type they share.
         // analytics_storage keeps "-" in the signals and 9 in the diagnostics; the description
         // calls it granted because that is what it says for an unset storage type.
         APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}, {"analytics_storage", Value("granted")}}));
       },
       "G10-", "15999", "ad_storage is denied. analytics_storage is granted.", false, false, std::nullopt},
      {"1P after 1P is accepted",
       [] {
         APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}));
         // A later 1P call merges into the earlier one: ad_storage changes from denied to granted
         // and ad_user_data is added.
         APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}, {"ad_user_data", Value("denied")}}));
       },
       "G11-", "15959", "ad_storage is granted. analytics_storage is granted. ad_user_data is denied.", false, true,
       std::nullopt},
      {"values are case-sensitive when set",
       [] { APMAnalytics::setConsent(S({{"ad_storage", Value("GRANTED")}, {"ad_user_data", Value(int64_t{1})}})); },
       "G1--", "19999", kDefaultDescription, false, false, std::nullopt},
      {"stored values count in any case",
       [] {
         // Settings put straight into the model do not pass the value check of setConsent.
         // "GRANTED" then counts as granted in the signals, and the description prints it just as
         // it was stored.
         Consent::setConsentSettings(S({{"ad_storage", Value("GRANTED")}, {"analytics_storage", Value("Denied")}}));
       },
       "G110", "10099", "ad_storage is GRANTED. analytics_storage is Denied.", true, false, std::nullopt},
      {"ad_user_data follows its delegate",
       [] {
         Consent::setConsentSettings(S({{"ad_storage", Value("denied")}}));
         // ad_user_data has no value of its own and takes that of ad_storage, so it counts as
         // denied and its diagnostic digit is 2.
         Consent::setDelegatedSettings(S({{"ad_user_data", Value("ad_storage")}}));
       },
       "G10-", "10929", "ad_storage is denied. analytics_storage is granted.", false, true, std::nullopt},
      {"defaults",
       [] {
         // Defaults reach only two of the types. ad_storage stays "-" and 9 and is described as
         // granted in spite of its default, while ad_user_data is denied and ad_personalization
         // granted, each with the digit 1.
         Consent::setDefaultSettings(S({{"ad_storage", Value("denied")},
                                        {"ad_user_data", Value("denied")},
                                        {"ad_personalization", Value("granted")}}));
       },
       "G1--", "19911", kDefaultDescription, false, true, true},
      {"current personalization wins over the default",
       [] {
         Consent::setDefaultSettings(S({{"ad_personalization", Value("granted")}}));
         // The set value decides over the default, and the digit changes with it from 1 to 5.
         APMAnalytics::setConsent(S({{"ad_personalization", Value("denied")}}));
       },
       "G1--", "19995", "ad_storage is granted. analytics_storage is granted. ad_personalization is denied.", false,
       false, false},
      {"restored 3P",
       [] {
         Consent::setConsentSettings(S({{"ad_storage", Value("granted")}}));
         // The settings alone would give the digit 0; the source set here turns it into 3.
         Consent::setConsentSource(Consent::kSource3PRestored);
       },
       "G11-", "13999", kDefaultDescription, false, false, std::nullopt},
      {"restored 1P",
       [] {
         Consent::setConsentSettings(S({{"ad_storage", Value("granted")}}));
         Consent::setConsentSource(Consent::kSource1PRestored);
       },
       "G11-", "14999", kDefaultDescription, false, false, std::nullopt},
      {"diagnostic source set directly",
       [] {
         Consent::setDefaultSettings(S({}));
         Consent::setConsentSettings(S({{"ad_storage", Value("granted")}}));
         // The source is recorded for one named type, so only the ad_storage digit becomes 7.
         Consent::setDiagnosticSource(7, "ad_storage");
       },
       "G11-", "17999", kDefaultDescription, false, false, std::nullopt},
      {"personalization unset again",
       [] {
         APMAnalytics::setConsent(S({{"ad_personalization", Value("granted")}}));
         // Unsetting removes the value and its origin: the digit is 9 again and the answer is
         // empty, not denied.
         Consent::unsetAdPersonalization();
       },
       "G1--", "19999", kDefaultDescription, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Between them these two calls drop what the previous row persisted and what it left in the
    // process. A version of 2 or a delegate carried over would change the expected strings of the
    // next row.
    APMAnalytics::clearConsent();
    Consent::resetForTesting();
    c.setup();
    EXPECT_EQ(Consent::consentSignals(), c.signals);
    EXPECT_EQ(Consent::consentDiagnostics(), c.diagnostics);
    EXPECT_EQ(Consent::description(), c.description);
    EXPECT_EQ(Consent::isAnalyticsStorageDenied(), c.analyticsDenied);
    EXPECT_EQ(Consent::isAdUserDataDenied(), c.adUserDataDenied);
    EXPECT_EQ(Consent::adPersonalization(), c.adPersonalization);
  }
}

TEST_F(ConsentTest, RefusedSettingsAreLogged) {
  // One entry has a known type with a value in the wrong case, the other a type that does not
  // exist. Each is reported under its own code, and since no entry is left, no source is persisted
  // either.
  APMAnalytics::setConsent(S({{"ad_storage", Value("GRANTED")}, {"other", Value("granted")}}));
  EXPECT_TRUE(Logged(25042));
  EXPECT_TRUE(Logged(25041));
  EXPECT_FALSE(Suite().objectForKey(APMAnalytics::kConsentSourceKey));

  APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}), APMAnalytics::kConsentSettings3PKey);
  // The capture is emptied so that the line looked for next can only come from the refused 1P
  // call.
  capture_.clear();
  APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}}));
  EXPECT_TRUE(Logged(25043));
  // The refused call leaves no trace in storage: there are no 1P settings, and the source remains
  // 3P.
  EXPECT_FALSE(APMAnalytics::consentSettings1P());
  EXPECT_EQ(APMAnalytics::persistedConsentSource(), Consent::kSource3P);
}

TEST_F(ConsentTest, PersistsUnderTheKeyOfItsSource) {
  EXPECT_EQ(APMAnalytics::persistedConsentSource(), Consent::kSourceNone);
  APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}}));
  EXPECT_EQ(APMAnalytics::consentSettings1P(), S({{"ad_storage", Value("granted")}}));
  EXPECT_EQ(APMAnalytics::persistedConsentSource(), Consent::kSource1P);
  // 3P merges into the current settings and persists all of them.
  APMAnalytics::setConsent(S({{"analytics_storage", Value("denied")}}), APMAnalytics::kConsentSettings3PKey);
  EXPECT_EQ(APMAnalytics::consentSettings3P(),
            S({{"ad_storage", Value("granted")}, {"analytics_storage", Value("denied")}}));
  EXPECT_EQ(APMAnalytics::persistedConsentSource(), Consent::kSource3P);
  // The persisted source and the one held in the model have to agree after a call.
  EXPECT_EQ(Consent::consentSource(), Consent::kSource3P);
}

// Run as a second process by the test below.
TEST(ConsentChild, PersistsConsent) {
  const auto scenario = test_support::ProcessVariable("CONSENT_CHILD");
  // In an ordinary run the variable is not set and the test skips itself; only the parent test
  // below starts it with a scenario.
  if (!scenario) GTEST_SKIP();
  Consent::resetForTesting();
  const std::string& which = *scenario;
  if (which == "3p") {
    APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}), APMAnalytics::kConsentSettings3PKey);
  } else if (which == "1p") {
    APMAnalytics::setConsent(S({{"analytics_storage", Value("denied")}}));
  } else if (which == "1p-late") {
    // Writes settings and a source directly, without going through setConsent. The parent expects
    // to read this source back as kSource1PRestored.
    APMAnalytics::persistConsentSettings(S({{"ad_storage", Value("granted")}}), 45);
  } else if (which == "source-only") {
    // A source with no settings beside it. The parent then finds 1P as the source and no consent
    // values, "G1--".
    APMAnalytics::analyticsSuite().setInteger(30, APMAnalytics::kConsentSourceKey);
  }
  // The empty block returns only after the blocks queued before it, so work on the serial queue is
  // done before the process ends.
  Consent::serialQueue()->sync([] {});
}

TEST_F(ConsentTest, ASecondProcessRestoresThePersistedConsent) {
  const struct {
    const char* scenario;
    int64_t source;
    std::string signals;
    bool laterFirstPartyAccepted;
  } cases[] = {
      {"3p", Consent::kSource3P, "G10-", false},
      {"1p", Consent::kSource1P, "G1-0", true},
      {"1p-late", Consent::kSource1PRestored, "G11-", true},
      {"source-only", Consent::kSource1P, "G1--", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Each scenario gets its own data root, shared with the child through its path, so nothing
    // persisted by the previous child can be read.
    platform::TemporaryDataRoot root;
    // The model in this process is emptied as well; whatever it holds after loading must come from
    // what the child wrote.
    Consent::resetForTesting();
    ASSERT_EQ(test_support::RunTestsInChildProcess("ConsentChild.*", root.path(),
                                                   {std::string("CONSENT_CHILD=") + c.scenario}),
              0);
    APMAnalytics::loadPersistedConsentSettings();
    EXPECT_EQ(Consent::consentSource(), c.source);
    EXPECT_EQ(Consent::consentSignals(), c.signals);
    APMAnalytics::setConsent(S({{"ad_personalization", Value("granted")}}));
    // Tells whether a restored source still blocks 1P calls. After "3p" the call is refused and
    // personalization stays empty, which is not equal to true; after the other scenarios it is
    // accepted.
    EXPECT_EQ(Consent::adPersonalization() == std::optional<bool>(true), c.laterFirstPartyAccepted);
  }
}

TEST_F(ConsentTest, ClearConsentForgetsEverything) {
  // This and the next three lines fill the places clearConsent has to empty: the 3P settings with
  // their source, the settings on start, the deferred reset and the defaults in the model.
  APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}), APMAnalytics::kConsentSettings3PKey);
  Suite().setObject(Value(S({{"ad_storage", Value("granted")}})), APMAnalytics::kConsentSettingsOnStartKey);
  Suite().setBool(true, APMAnalytics::kDeferredConsentResetKey);
  Consent::setDefaultSettings(S({{"ad_user_data", Value("denied")}}));
  APMAnalytics::clearConsent();
  for (const char* key : {APMAnalytics::kConsentSourceKey, APMAnalytics::kConsentSettings3PKey,
                          APMAnalytics::kConsentSettings1PKey, APMAnalytics::kConsentSettingsOnStartKey,
                          APMAnalytics::kDeferredConsentResetKey}) {
    EXPECT_FALSE(Suite().objectForKey(key)) << key;
  }
  EXPECT_EQ(Consent::consentSource(), Consent::kSourceNone);
  EXPECT_FALSE(Consent::consentSettings());
  EXPECT_FALSE(Consent::defaultSettings());
  EXPECT_EQ(Consent::consentDiagnostics(), "19999");
  // Nothing persisted any more: a 1P call is accepted again.
  APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}}));
  // Had the 3P source survived, the 1P call would be refused and the signals would still read
  // "G10-".
  EXPECT_EQ(Consent::consentSignals(), "G11-");
}

TEST_F(ConsentTest, WithdrawnConsentResetsAnalyticsDataOrDefersTheReset) {
  const struct {
    const char* name;
    // The rows show how the flags decide. A withdrawal resets the data at once when the first two
    // are true, whatever the third is; in the other rows with a withdrawal the reset is deferred.
    APMEngineHooks::EngineState engine;
    Settings before;
    Settings after;
    // Only the two storage types can cause a reset, and only when they go to denied. That includes
    // a first denial with nothing set before; a grant or a change to the other two types leaves
    // the data alone.
    int resets;
    bool deferred;
  } cases[] = {
      {"no engine", {}, S({{"analytics_storage", Value("granted")}}), S({{"analytics_storage", Value("denied")}}), 0,
       true},
      {"engine still starting", {true, false, true}, S({{"ad_storage", Value("granted")}}),
       S({{"ad_storage", Value("denied")}}), 0, true},
      {"engine running", {true, true, false}, S({{"analytics_storage", Value("granted")}}),
       S({{"analytics_storage", Value("denied")}}), 1, false},
      {"first denial ever", {true, true, true}, S({}), S({{"ad_storage", Value("denied")}}), 1, false},
      {"granted again", {true, true, true}, S({{"ad_storage", Value("denied")}}),
       S({{"ad_storage", Value("granted")}}), 0, false},
      {"other types", {true, true, true}, S({{"ad_user_data", Value("granted")}}),
       S({{"ad_user_data", Value("denied")}, {"ad_personalization", Value("denied")}}), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APMAnalytics::clearConsent();
    APMEngineHooks::reset();
    if (!c.before.empty()) APMAnalytics::setConsent(c.before);
    // Setting the starting consent can defer a reset itself, as in "granted again", which begins
    // with a denial while no engine is there. The flag and the hooks are cleared so that only the
    // second call is measured.
    APMAnalytics::removeDeferredResetOnDeniedConsent();
    APMEngineHooks::reset();
    // A stored ID serves as a marker: a withdrawal removes it whether the reset runs now or is
    // deferred, and without a withdrawal it has to stay.
    Suite().setObject(Value("0F1E2D"), APMAnalytics::kAppInstanceIDAfterResetKey);
    // Set after the hooks were reset, which would otherwise undo it, and before the call under
    // test.
    APMEngineHooks::setEngineState(c.engine);
    APMAnalytics::setConsent(c.after);
    EXPECT_EQ(APMEngineHooks::resetAnalyticsDataCallCount(), c.resets);
    EXPECT_EQ(APMAnalytics::deferredResetOnDeniedConsent(), c.deferred);
    bool withdrawn = c.resets > 0 || c.deferred;
    EXPECT_EQ(Suite().objectForKey(APMAnalytics::kAppInstanceIDAfterResetKey).has_value(), !withdrawn);
  }
  // The last row left no deferred reset, so this also covers removing a flag that is not there.
  APMAnalytics::removeDeferredResetOnDeniedConsent();
  EXPECT_FALSE(APMAnalytics::deferredResetOnDeniedConsent());
}

TEST_F(ConsentTest, PersonalizedAdsFollowConsentWhenDMAConsentIsEnabled) {
  // The provider returns this same object each time, so settings changed in the loop are seen
  // without installing a new provider for them.
  auto config = std::make_shared<APMRemoteConfig>();
  APMEngineHooks::setRemoteConfigProvider([config] { return config; });
  const struct {
    const char* name;
    bool dmaConsent;
    std::function<void()> steps;
    // The user property calls expected, as value and name in that order. The list is compared
    // whole, so an empty one means that no call may be made.
    std::vector<std::pair<std::optional<std::string>, std::string>> calls;
  } cases[] = {
      {"switched off", false, [] { APMAnalytics::setConsent(S({{"ad_personalization", Value("granted")}})); }, {}},
      {"granted", true, [] { APMAnalytics::setConsent(S({{"ad_personalization", Value("granted")}})); },
       {{"YES", "allow_personalized_ads"}}},
      {"denied", true, [] { APMAnalytics::setConsent(S({{"ad_personalization", Value("denied")}})); },
       {{"NO", "allow_personalized_ads"}}},
      {"other types only", true,
       [] {
         // A default alone is not reported when the call neither names personalization nor
         // withdraws consent.
         Consent::setDefaultSettings(S({{"ad_personalization", Value("denied")}}));
         APMAnalytics::setConsent(S({{"ad_storage", Value("granted")}}));
       },
       {}},
      {"withdrawal with a default", true,
       [] {
         // Here the call denies ad_storage, which counts as a withdrawal, and the personalization
         // default is reported along with it as "NO". Without a default, as in the last row, there
         // is nothing to report.
         Consent::setDefaultSettings(S({{"ad_personalization", Value("denied")}}));
         APMAnalytics::setConsent(S({{"ad_storage", Value("denied")}}));
       },
       {{"NO", "allow_personalized_ads"}}},
      {"withdrawal without personalization", true,
       [] { APMAnalytics::setConsent(S({{"analytics_storage", Value("denied")}})); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APMAnalytics::clearConsent();
    APMEngineHooks::setUserPropertyStringHandler(nullptr);
    APMEngineHooks::reset();
    // Put back after the reset of the hooks, so that the switch set on the next line is the one
    // the consent code reads.
    APMEngineHooks::setRemoteConfigProvider([config] { return config; });
    config->setConfiguredSettings({{"measurement.upload.dma_consent_enabled", c.dmaConsent ? "1" : "0"}});
    c.steps();
    EXPECT_EQ(APMEngineHooks::userPropertyStringCalls(), c.calls);
  }
}

TEST_F(ConsentTest, InfoPlistDefaultsAndDictionaryFiltering) {
  // false becomes denied and the number 1 becomes granted, but the text "YES" is not accepted, so
  // ad_user_data is missing from the result.
  platform::Bundle::main().setInfoDictionaryOverride(Value::Dictionary{
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", Value(false)},
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", Value(int64_t{1})},
      {"TRIVANDEL_ANALYTICS_DEFAULT_ALLOW_AD_USER_DATA", Value("YES")},
  });
  EXPECT_EQ(Consent::consentSettingsFromPlist(),
            S({{"ad_storage", Value("denied")}, {"analytics_storage", Value("granted")}}));
  // The override sits on the process-wide main bundle and must be removed, or later tests would
  // read these defaults.
  platform::Bundle::main().setInfoDictionaryOverride(std::nullopt);
  // This filter looks at the type names only: "other" is dropped, while odd values such as 3 and
  // "x" stay as they are.
  EXPECT_EQ(Consent::consentSettingsFromDictionary(
                S({{"ad_storage", Value(int64_t{3})}, {"analytics_storage", Value("x")}, {"other", Value("granted")}})),
            S({{"ad_storage", Value(int64_t{3})}, {"analytics_storage", Value("x")}}));
  // 4 is the last type number that has a name; 5 and 0 give an empty result, as does status 3
  // below.
  EXPECT_EQ(APMConsentTypeName(4), "ad_personalization");
  EXPECT_FALSE(APMConsentTypeName(5));
  EXPECT_FALSE(APMConsentTypeName(0));
  EXPECT_EQ(APMConsentStatusName(2), "denied");
  EXPECT_FALSE(APMConsentStatusName(3));
  // Withdrawal needs a dictionary as the previous value.
  Consent::setConsentSettings(S({{"ad_storage", Value("denied")}}));
  // The current settings deny ad_storage. A previous value that is no dictionary does not count as
  // consent withdrawn, but no previous value at all does, as with a first denial. If it was denied
  // before, in any case of letters, nothing was withdrawn.
  EXPECT_FALSE(Consent::didWithdrawPreviousConsent(Value("granted")));
  EXPECT_TRUE(Consent::didWithdrawPreviousConsent(std::nullopt));
  EXPECT_FALSE(Consent::didWithdrawPreviousConsent(Value(S({{"ad_storage", Value("DENIED")}}))));
}

}  // namespace
