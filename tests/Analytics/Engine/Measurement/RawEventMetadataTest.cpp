// The metadata stored with raw events: the app, device, consent and user
// attributes at logging time, and what of it a bundle keeps.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "tests/Analytics/Engine/Measurement/BundlingFixture.h"

namespace measurement_test {
namespace {

using namespace apm_bundle_fields;

// Builds metadata bundles through the engine and reads them back field by field, then checks at
// bundling which of it reaches the wire. The first two tests call create() and look at the
// returned bundle directly. The last one stores the metadata, inserts an event against it,
// bundles, and inspects the queued result. Engine settings and consent are shared state that
// shapes the metadata, so the tests set them before creating it.
class RawEventMetadataTest : public BundlingFixture {
 protected:
  // The block writes to a local captured by reference, so this relies on onWorker() having run it
  // before returning. The result stays null if the engine makes no bundle.
  std::shared_ptr<APMPBMeasurementBundle> create(const std::vector<APMUserAttribute>& attributes) {
    std::shared_ptr<APMPBMeasurementBundle> metadata;
    onWorker([&] { metadata = engine_->createRawEventMetadataWithUserAttributes(attributes); });
    return metadata;
  }
  // Dereferences the result of initWithOrigin() unchecked, so pass only names and values it
  // accepts.
  static APMUserAttribute Attribute(const std::string& name, int64_t value) {
    return *APMUserAttribute::initWithOrigin("auto", name, APMValue(value), kStartNow);
  }
  // Keeps the bundle's order, which the tests compare. An attribute without a name shows up as ""
  // instead of vanishing from the list.
  static std::vector<std::string> AttributeNames(const APMPBMeasurementBundle* bundle) {
    std::vector<std::string> names;
    for (const auto& attribute : APMPBGetMessageArray<APMPBUserAttribute>(bundle, kBundleUserAttributes)) {
      names.push_back(APMPBGetString(attribute.get(), kUserAttributeName).value_or(""));
    }
    return names;
  }
};

TEST_F(RawEventMetadataTest, DescribesAppDeviceAndConsentWithoutEvents) {
  auto metadata = create({});
  ASSERT_TRUE(metadata);
  EXPECT_EQ(APMPBGetInt32(metadata.get(), kBundleProtocolVersion), 1);
  EXPECT_EQ(APMPBGetString(metadata.get(), kBundlePlatform), "ios");
  EXPECT_EQ(APMPBGetString(metadata.get(), kBundleAppVersion), "4.2");
  EXPECT_EQ(APMPBGetInt32(metadata.get(), kBundleAppVersionMajor), 4);
  EXPECT_EQ(APMPBGetInt32(metadata.get(), kBundleAppVersionMinor), 2);
  EXPECT_EQ(APMPBGetInt64(metadata.get(), kBundleLibraryVersionAtCreation), APMIdentity::appMeasurementLibraryVersion());
  EXPECT_TRUE(APMPBGetString(metadata.get(), kBundleDeviceModel).has_value());
  EXPECT_TRUE(APMPBGetString(metadata.get(), kBundleOSVersion).has_value());
  EXPECT_TRUE(APMPBHasField(metadata.get(), kBundleTimeZoneOffsetMinutes));
  EXPECT_EQ(APMPBGetString(metadata.get(), kBundleConsentSignals), APMConsentSettingsUtil::consentSignals());
  EXPECT_TRUE(APMPBHasField(metadata.get(), kBundleAppInstanceID));
  EXPECT_TRUE(APMPBGetMessageArray<APMPBEvent>(metadata.get(), kBundleEvents).empty());
  EXPECT_TRUE(AttributeNames(metadata.get()).empty());
  // Equal state gives equal metadata: raw events share one row.
  EXPECT_EQ(*create({})->protoBuffer(), *metadata->protoBuffer());
}

TEST_F(RawEventMetadataTest, UserAttributesInOrderAndTheStoredAdPersonalizationWithDigitalMarketsConsent) {
  // The attribute goes only into the database and is not passed to create(), so finding it in a
  // bundle means the engine looked it up. A failed ASSERT here leaves the lambda, not the test.
  onWorker([&] {
    ASSERT_TRUE(engine_->setUserPropertyInDatabaseOnWorkerQueue(Attribute("_npa", 1)));
  });
  // Passing "b" before "a" would expose any sorting by name.
  auto without = create({Attribute("b", 2), Attribute("a", 1)});
  EXPECT_EQ(AttributeNames(without.get()), (std::vector<std::string>{"b", "a"}));

  configure({{"measurement.upload.dma_consent_enabled", "1"}});
  auto with = create({Attribute("b", 2), Attribute("a", 1)});
  EXPECT_EQ(AttributeNames(with.get()), (std::vector<std::string>{"b", "a", "_npa"}));
  EXPECT_TRUE(APMPBHasField(with.get(), kBundleDMARegion));
  EXPECT_TRUE(APMPBHasField(with.get(), kBundleConsentDiagnostics));
  // An "_npa" among the attributes is not added twice.
  auto given = create({Attribute("_npa", 0)});
  // The stored "_npa" is 1 and the given one 0; only the names are compared, so this does not pin
  // down which value wins.
  EXPECT_EQ(AttributeNames(given.get()), (std::vector<std::string>{"_npa"}));
}

struct StitchingCase {
  const char* label;
  bool featureEnabled;
  bool analyticsDenied;
  bool tokenTravels;
};

// The session stitching token is kept in the metadata but leaves the bundle
// unless the feature is on and analytics storage is not denied.
TEST_F(RawEventMetadataTest, SessionStitchingTokenTravelsOnlyWhenEnabled) {
  const std::vector<StitchingCase> cases = {
      {"feature on", true, false, true},
      {"feature off", false, false, false},
      {"feature on, analytics denied after logging", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Consent outlives a loop pass, so each case clears what an earlier one may have denied.
    APMConsentSettingsUtil::resetForTesting();
    configure({{"measurement.session_stitching_token_enabled", c.featureEnabled ? "1" : "0"}});
    // Stored with the feature off as well: the token must be present here, so its absence on the
    // wire can only come from bundling.
    fingerprint_ = storeMetadata();
    ASSERT_TRUE(APMPBHasField(metadata_.get(), kBundleSessionStitchingToken));
    insert({{"a", kHourStart}});
    // Denied after the metadata and the event are stored, so the consent read while bundling has
    // to decide.
    if (c.analyticsDenied) {
      APMConsentSettingsUtil::setConsentSettings(
          APMConsentSettingsUtil::Settings{{APMConsentSettingsUtil::kAnalyticsStorage, Value("denied")}});
    }
    ASSERT_TRUE(bundleOnce());
    auto bundles = queued();
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].wire.has(extrafield::kSessionStitchingToken), c.tokenTravels);
    // Leaves the queue empty so that the next case again finds exactly one bundle.
    sql("DELETE FROM queue");
  }
}

}  // namespace
}  // namespace measurement_test
