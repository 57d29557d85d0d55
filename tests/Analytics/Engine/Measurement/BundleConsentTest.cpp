// What consent and the data controls let a bundle carry, on the engine's
// own identity: the signals string, identifiers kept or cleared, redaction
// by data category, and a bundle built while analytics storage is denied.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Measurement/APMBundleConsent.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "tests/Analytics/Engine/Measurement/BundlingFixture.h"

namespace measurement_test {
namespace {

using namespace apm_bundle_fields;

// Runs the consent and redaction functions on hand-built bundles and compares the fields left
// behind, mostly through tables of cases. The table tests build a fresh bundle for each row, so no
// row sees another's changes, and SCOPED_TRACE names the row that failed. The fixture's started
// engine supplies the identity and remote configuration the functions take. The last two tests go
// the whole way instead: raw events are stored, bundled on the worker queue and read back from the
// upload queue as decoded wire data.
class BundleConsentTest : public BundlingFixture {
 protected:
  // The consent rules applied to a bundle that may already hold a signals
  // string and the tracking status it was recorded under.
  std::shared_ptr<APMPBMeasurementBundle> applied(const std::string& signals,
                                                  const std::optional<std::string>& stored, bool overwrite,
                                                  bool gate = false,
                                                  std::optional<int32_t> recordedTracking = std::nullopt) {
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    // The stored string and the recorded status are written only when given, so a row can tell a
    // bundle that never had the field from one that holds a value.
    if (stored) APMPBSetString(bundle.get(), kBundleConsentSignals, *stored);
    if (recordedTracking) APMPBSetInt32(bundle.get(), kBundleTrackingAuthorization, *recordedTracking);
    // The bools change places here: this helper takes overwrite before gate, while
    // APMApplyConsentToBundle takes the gate before the identity and overwrite last. Swapping them
    // would still compile. The lambda captures by reference and the bundle is read right after, so
    // the work must be finished when onWorker returns.
    onWorker([&] { APMApplyConsentToBundle(bundle.get(), signals, gate, *engine_->identity(), overwrite); });
    return bundle;
  }
};

// For stored, nullopt means the bundle starts without the field; for expectedSignals it means the
// field must be gone afterwards. Rows are filled by position, so a new member in the middle shifts
// the existing rows.
struct SignalsCase {
  const char* label;
  std::string signals;
  std::optional<std::string> stored;
  bool overwrite;
  std::optional<std::string> expectedSignals;
  bool analyticsAllowed;  // vendor ID and app instance ID travel
};

// The stored string is the consent the bundle was recorded under: an
// identifier travels only when it and the given string both allow it.

TEST_F(BundleConsentTest, SignalsStringDecidesWhatTravels) {
  // The rows treat the third character as ad storage and the fourth as analytics storage, with 0
  // or a D in either case as a denial. Which string ends up on the bundle and what travels are
  // separate questions: with G111 given over a stored G110 and overwrite on, the bundle ends with
  // G111, yet the identifiers stay off because the stored string denied them.
  const std::vector<SignalsCase> cases = {
      {"too short: neither denies nor is stored", "G1", std::nullopt, true, std::nullopt, true},
      {"too short, a stored string stays and still denies", "G1", "G110", true, "G110", false},
      {"too short, a stored grant stays", "G1", "G111", true, "G111", true},
      {"granted", "G111", std::nullopt, true, "G111", true},
      {"analytics denied", "G110", std::nullopt, true, "G110", false},
      {"analytics denied, letter form", "G2GD", std::nullopt, true, "G2GD", false},
      {"analytics denied, lower case", "G2Gd", std::nullopt, true, "G2Gd", false},
      {"ad storage denied only", "G101", std::nullopt, true, "G101", true},
      {"empty clears the stored string, whose denial holds", "", "G110", true, std::nullopt, false},
      {"empty clears a stored grant", "", "G111", true, std::nullopt, true},
      {"stored string stays without overwrite", "G111", "G110", false, "G110", false},
      {"without overwrite a denial given now holds", "G110", "G111", false, "G111", false},
      {"stored string replaced with overwrite", "G110", "G111", true, "G110", false},
      {"denied when recorded, granted now", "G111", "G110", true, "G111", false},
      {"denied when recorded in letter form", "G2GG", "G2GD", true, "G2GG", false},
      {"granted both times", "G111", "G111", true, "G111", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto bundle = applied(c.signals, c.stored, c.overwrite);
    // Both sides are optionals, so a row expecting nullopt fails if the field is still there, even
    // holding an empty string.
    EXPECT_EQ(APMPBGetString(bundle.get(), kBundleConsentSignals), c.expectedSignals);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleVendorID), c.analyticsAllowed);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleAppInstanceID), c.analyticsAllowed);
    // No row expects an advertising identifier, not even G111, and this test never calls
    // setAdvertising. The advertising test below covers the case where one is available.
    EXPECT_FALSE(APMPBHasField(bundle.get(), kBundleResettableDeviceID));
  }
}

// The last two members have defaults so that most rows can stop at adIDTravels. A row that needs
// only recordedTracking must still spell out nullopt for stored, as the rows are filled by
// position.
struct AdIDCase {
  const char* label;
  std::string signals;
  int64_t trackingStatus;
  bool gate;
  bool adIDTravels;
  std::optional<std::string> stored = std::nullopt;
  std::optional<int32_t> recordedTracking = std::nullopt;
};

TEST_F(BundleConsentTest, AdvertisingIdentifierNeedsAdStorageAndThePassedGate) {
  const std::string adID = "12345678-1234-1234-1234-123456789ABC";
  setAdvertising(true, adID);
  // Tracking status 3 is authorised and 2 is denied. The status matters only with the gate on, and
  // then both the recorded and the current one must allow the identifier: recorded 2 and now 3
  // withholds it, as does recorded 3 and now 2. With the gate off, a recorded 2 changes nothing.
  const std::vector<AdIDCase> cases = {
      {"granted", "G111", 3, false, true},
      {"ad storage denied", "G101", 3, false, false},
      {"gate on, tracking authorised", "G111", 3, true, true},
      {"gate on, tracking denied", "G111", 2, true, false},
      {"gate off, tracking denied", "G111", 2, false, true},
      {"ad storage denied when recorded", "G111", 3, false, false, "G101"},
      {"ad storage granted when recorded, denied now", "G101", 3, false, false, "G111"},
      {"gate on, tracking refused when recorded, authorised now", "G111", 3, true, false, std::nullopt, 2},
      {"gate on, tracking authorised when recorded, refused now", "G111", 2, true, false, std::nullopt, 3},
      {"gate on, tracking authorised when recorded and now", "G111", 3, true, true, std::nullopt, 3},
      {"gate off, tracking refused when recorded", "G111", 3, false, true, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The status is set through a static method and outlives the row, so each row sets its own
    // before the rules are applied.
    apptrackingtransparency::ATTrackingManager::setTrackingAuthorizationStatus(c.trackingStatus);
    // Past the identity's cache of the advertising state.
    clock_->advance(60);
    auto bundle = applied(c.signals, c.stored, true, c.gate, c.recordedTracking);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleResettableDeviceID), c.adIDTravels);
    // Each row that lets the advertising identifier through has analytics storage granted as well,
    // so the missing vendor ID is not a matter of consent: the advertising identifier takes its
    // place.
    if (c.adIDTravels) {
      EXPECT_EQ(APMPBGetString(bundle.get(), kBundleResettableDeviceID), adID);
      EXPECT_FALSE(APMPBHasField(bundle.get(), kBundleVendorID));
    }
    // The bundle ends with the current status whatever was recorded. In the row recorded as 2 and
    // now 3 it reads 3, although the identifier was withheld on account of the 2.
    EXPECT_EQ(APMPBGetInt32(bundle.get(), kBundleTrackingAuthorization), c.trackingStatus);
  }
}

// The bools say whether a field is still present after redaction, and attributes lists the user
// attribute names that remain, in order. The categories are a std::set, so they iterate sorted and
// without duplicates, which the check of the redacted fields relies on.
struct RedactionCase {
  const char* label;
  std::set<std::string> categories;
  std::optional<std::string> osVersion;
  bool deviceModel;
  bool appInstanceID;
  bool stitchingToken;
  std::vector<std::string> attributes;
};

TEST_F(BundleConsentTest, RedactionByDataCategory) {
  // The OS version is shortened to its major part, 17.4.1 to 17, where the other fields are
  // removed. The device_info category does the work of os_version and device_model together, but
  // is reported under its own name.
  const std::vector<RedactionCase> cases = {
      {"none", {}, "17.4.1", true, true, true, {"_id", "_lte"}},
      {"app instance ID", {"app_instance_id"}, "17.4.1", true, false, true, {"_id", "_lte"}},
      {"user ID", {"user_id"}, "17.4.1", true, true, true, {"_lte"}},
      {"OS version", {"os_version"}, "17", true, true, true, {"_id", "_lte"}},
      {"device model", {"device_model"}, "17.4.1", false, true, true, {"_id", "_lte"}},
      {"device info", {"device_info"}, "17", false, true, true, {"_id", "_lte"}},
      {"enhanced user ID", {"enhanced_user_id"}, "17.4.1", true, true, false, {"_id", "_lte"}},
      {"several", {"user_id", "device_info"}, "17", false, true, true, {"_lte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    APMPBSetString(bundle.get(), kBundleOSVersion, "17.4.1");
    APMPBSetString(bundle.get(), kBundleDeviceModel, "iPhone15,2");
    APMPBSetString(bundle.get(), kBundleAppInstanceID, "A1B2");
    APMPBSetString(bundle.get(), kBundleSessionStitchingToken, "token");
    std::vector<std::shared_ptr<APMPBUserAttribute>> attributes;
    // Two attributes are planted so that redacting the user ID is seen to take only "_id": "_lte"
    // must remain in every row.
    for (const char* name : {"_id", "_lte"}) {
      auto attribute = std::make_shared<APMPBUserAttribute>();
      APMPBSetString(attribute.get(), kUserAttributeName, name);
      attributes.push_back(attribute);
    }
    APMPBSetMessageArray(bundle.get(), kBundleUserAttributes, attributes);

    onWorker([&] { APMRedactBundleForDataCategories(bundle.get(), c.categories, *engine_->identity()); });

    EXPECT_EQ(APMPBGetString(bundle.get(), kBundleOSVersion), c.osVersion);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleDeviceModel), c.deviceModel);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleAppInstanceID), c.appInstanceID);
    // A redacted app instance ID is replaced by the ephemeral one.
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleEphemeralAppInstanceID), !c.appInstanceID);
    EXPECT_EQ(APMPBHasField(bundle.get(), kBundleSessionStitchingToken), c.stitchingToken);
    std::vector<std::string> names;
    for (const auto& attribute : APMPBGetMessageArray<APMPBUserAttribute>(bundle.get(), kBundleUserAttributes)) {
      names.push_back(APMPBGetString(attribute.get(), kUserAttributeName).value_or(""));
    }
    EXPECT_EQ(names, c.attributes);
    std::vector<std::string> redacted;
    // A null array leaves the list empty, which is what the row without categories expects. An
    // element that is not a string becomes "?" and fails the comparison rather than being
    // dereferenced as null.
    if (auto fields = APMPBGetArray(bundle.get(), kBundleRedactedFields, nullptr)) {
      for (const auto& field : *fields) redacted.push_back(field.string() != nullptr ? *field.string() : "?");
    }
    // The names must come in the set's sorted order: the row written as user_id, device_info
    // expects device_info first.
    EXPECT_EQ(redacted, std::vector<std::string>(c.categories.begin(), c.categories.end()));
  }
}

TEST_F(BundleConsentTest, BundlesCompareByTheirConsentFields) {
  auto make = [](const std::optional<std::string>& signals, std::optional<int64_t> npa) {
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    if (signals) APMPBSetString(bundle.get(), kBundleConsentSignals, *signals);
    if (npa) {
      auto attribute = std::make_shared<APMPBUserAttribute>();
      APMPBSetString(attribute.get(), kUserAttributeName, "_npa");
      APMPBSetInt64(attribute.get(), kUserAttributeInt, *npa);
      APMPBSetMessageArray(bundle.get(), kBundleUserAttributes, std::vector{attribute});
    }
    return bundle;
  };
  // A missing "_npa" attribute counts as 0. Signals get no such default: two bundles without the
  // string agree, but one with it and one without differ.
  EXPECT_TRUE(APMBundlesHaveSameConsent(make("G111", std::nullopt).get(), make("G111", 0).get()));
  EXPECT_TRUE(APMBundlesHaveSameConsent(make(std::nullopt, 1).get(), make(std::nullopt, 1).get()));
  EXPECT_FALSE(APMBundlesHaveSameConsent(make("G111", std::nullopt).get(), make(std::nullopt, std::nullopt).get()));
  EXPECT_FALSE(APMBundlesHaveSameConsent(make("G111", 1).get(), make("G111", 0).get()));
  EXPECT_FALSE(APMBundlesHaveSameConsent(make("G111", 1).get(), nullptr));
}

// The member rewritten covers the diagnostics and region flag only. The services have their own
// expectation because outside the region they are removed while the other two are written.
struct DiagnosticsCase {
  const char* label;
  std::vector<std::string> services;
  bool dmaRegion;
  bool adUserDataDenied;
  bool overwrite;
  std::optional<std::string> storedServices;  // also stands for stored diagnostics and region
  std::optional<std::string> expectedServices;
  bool rewritten;  // diagnostics and region flag written
};

TEST_F(BundleConsentTest, DigitalMarketsFieldsFollowRegionServicesAndOverwrite) {
  // Services are sorted and joined without a separator, so svc_b and svc_a give svc_asvc_b. A
  // single "-" is expected both when there are none and when ad user data is denied.
  const std::vector<DiagnosticsCase> cases = {
      {"region, services sorted and joined", {"svc_b", "svc_a"}, true, false, true, std::nullopt, "svc_asvc_b", true},
      {"ad user data denied", {"svc_b", "svc_a"}, true, true, true, std::nullopt, "-", true},
      {"no services", {}, true, false, true, std::nullopt, "-", true},
      {"outside the region", {"svc_a"}, false, false, true, "old", std::nullopt, true},
      {"stored values kept without overwrite", {"svc_a"}, true, false, false, "old", "old", false},
      {"empty fields filled without overwrite", {"svc_a"}, true, false, false, std::nullopt, "svc_a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The configuration is applied before the call because the function reads the services and
    // region from the engine's remote configuration.
    applyConfig(ConfigBuilder()
                    .settings({{"measurement.upload.dma_consent_enabled", "1"}})
                    .consent({}, {}, c.services, c.dmaRegion));
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    if (c.storedServices) {
      APMPBSetString(bundle.get(), kBundleCorePlatformServices, *c.storedServices);
      APMPBSetString(bundle.get(), kBundleConsentDiagnostics, "stored");
      // The stored flag is the opposite of the row's region, so a rewrite always shows. In the row
      // that keeps its values the region is true, false is stored, and false must still be there
      // afterwards.
      APMPBSetBool(bundle.get(), kBundleDMARegion, !c.dmaRegion);
    }
    APMApplyConsentDiagnosticsToBundle(bundle.get(), "fresh", c.adUserDataDenied, nullptr,
                                       *engine_->remoteConfigInstance(), c.overwrite);
    EXPECT_EQ(APMPBGetString(bundle.get(), kBundleCorePlatformServices), c.expectedServices);
    EXPECT_EQ(APMPBGetString(bundle.get(), kBundleConsentDiagnostics), c.rewritten ? "fresh" : "stored");
    EXPECT_EQ(APMPBGetBool(bundle.get(), kBundleDMARegion), c.rewritten ? c.dmaRegion : !c.dmaRegion);
  }
}

TEST_F(BundleConsentTest, AdPersonalizationAttributeIsAddedOnceUnlessOverwriting) {
  auto npa = [](int64_t value) {
    auto attribute = std::make_shared<APMPBUserAttribute>();
    APMPBSetString(attribute.get(), kUserAttributeName, "_npa");
    APMPBSetInt64(attribute.get(), kUserAttributeInt, value);
    return attribute;
  };
  // The stored attribute has the value 0 and the given one 1, but only the number of attributes is
  // checked.
  auto count = [&](bool stored, bool overwrite) {
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    if (stored) APMPBSetMessageArray(bundle.get(), kBundleUserAttributes, std::vector{npa(0)});
    APMApplyConsentDiagnosticsToBundle(bundle.get(), "", false, npa(1).get(), *engine_->remoteConfigInstance(),
                                       overwrite);
    return APMPBGetMessageArray<APMPBUserAttribute>(bundle.get(), kBundleUserAttributes).size();
  };
  EXPECT_EQ(count(false, false), 1u);
  EXPECT_EQ(count(true, false), 1u);
  // Overwriting adds the new attribute beside the stored one instead of replacing it, hence two.
  EXPECT_EQ(count(true, true), 2u);
}

TEST_F(BundleConsentTest, ConsentSignalsVersionFollowsTheConfiguration) {
  // The version is static state, so it is set first to give the calls a known start. Each call
  // returns whether it changed the version: false at 1 changes nothing, true moves it to 2, true
  // again changes nothing, and false brings it back to 1.
  APMConsentSettingsUtil::setVersion(1);
  EXPECT_FALSE(APMSyncConsentSignalsVersion(false));
  EXPECT_TRUE(APMSyncConsentSignalsVersion(true));
  EXPECT_EQ(APMConsentSettingsUtil::version(), 2);
  EXPECT_FALSE(APMSyncConsentSignalsVersion(true));
  EXPECT_TRUE(APMSyncConsentSignalsVersion(false));
  EXPECT_EQ(APMConsentSettingsUtil::version(), 1);
}

// Built while analytics storage is denied, the bundle carries the signals
// string but neither the vendor identifier nor the app instance ID.
TEST_F(BundleConsentTest, AnalyticsDeniedBundleCarriesNoAnalyticsIdentifiers) {
  APMConsentSettingsUtil::setConsentSettings(
      APMConsentSettingsUtil::Settings{{APMConsentSettingsUtil::kAnalyticsStorage, Value("denied")}});
  // SetUp stored its metadata before consent was denied. It is built again here and the new
  // fingerprint kept, because insert() files the events under fingerprint_; with the old one they
  // would belong to the earlier metadata.
  fingerprint_ = storeMetadata();
  insert({{"a", kHourStart}});
  ASSERT_TRUE(bundleOnce());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  const auto& wire = bundles[0].wire;
  // Only analytics storage was set: the "-" stands in the place of ad storage, which has no
  // setting, and the 0 is the analytics denial.
  EXPECT_EQ(wire.string(testsupport::bundlefield::kConsentSignals), "G1-0");
  EXPECT_FALSE(wire.has(testsupport::bundlefield::kVendorIdentifier));
  EXPECT_FALSE(wire.has(testsupport::bundlefield::kAppInstanceId));
  EXPECT_FALSE(wire.has(testsupport::bundlefield::kAdvertisingIdentifier));
}

// The same road with consent granted carries both: the check above is not
// passing for want of identifiers.
TEST_F(BundleConsentTest, GrantedBundleCarriesTheAnalyticsIdentifiers) {
  // No consent is set here, and the events go under the metadata that SetUp stored.
  insert({{"a", kHourStart}});
  ASSERT_TRUE(bundleOnce());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_TRUE(bundles[0].wire.has(testsupport::bundlefield::kVendorIdentifier));
  EXPECT_TRUE(bundles[0].wire.has(testsupport::bundlefield::kAppInstanceId));
  EXPECT_EQ(bundles[0].wire.string(testsupport::bundlefield::kPlatform), "ios");
  EXPECT_TRUE(bundles[0].wire.has(testsupport::bundlefield::kAppIdentifier));
}

}  // namespace
}  // namespace measurement_test
