/*
 * Writes consent into a measurement bundle and removes what that consent does not allow. The
 * functions work directly on the bundle's fields and share no state of their own; identifiers come
 * from APMIdentity and region data from the remote configuration. Where overwrite is false, fields
 * already stored in the bundle win over new ones. The order inside APMApplyConsentToBundle
 * matters, because the stored signals and tracking status have to be read before they are
 * replaced.
 */
#include "Analytics/Engine/Measurement/APMBundleConsent.h"

#include <optional>
#include <string_view>
#include <vector>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Protobuf/APMPBEventFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"

using namespace apm_bundle_fields;

namespace {

// Tracking authorised; and the status the platform uses for "not available".
constexpr int64_t kTrackingAuthorized = 3;
constexpr int64_t kTrackingStatusUnset = 6;

bool IsDeniedSignal(char signal) { return signal == '0' || signal == 'D' || signal == 'd'; }

// Both flags start as false, so a string that says nothing leaves both kinds of identifier
// allowed.
struct Denials {
  bool ad = false;
  bool analytics = false;
};

// A signals string shorter than 4 characters denies nothing.
Denials DenialsOf(std::string_view signals) {
  if (signals.size() < 4) return {};
  // The third character speaks for advertising and the fourth for analytics: "G110" allows the
  // first and denies the second. A character other than '0', 'D' or 'd' is no denial.
  return {IsDeniedSignal(signals[2]), IsDeniedSignal(signals[3])};
}

std::vector<std::shared_ptr<APMPBUserAttribute>> Attributes(const APMPBMeasurementBundle* bundle) {
  return APMPBGetMessageArray<APMPBUserAttribute>(bundle, kBundleUserAttributes);
}

bool HasNpaAttribute(const APMPBMeasurementBundle* bundle) {
  for (const auto& attribute : Attributes(bundle)) {
    if (APMPBGetString(attribute.get(), kUserAttributeName) == "_npa") return true;
  }
  return false;
}

// An absent attribute reads as 0.
int64_t NpaValue(const APMPBMeasurementBundle* bundle) {
  // The first "_npa" attribute decides. Since an absent one reads as 0, a bundle without it
  // compares equal to a bundle that carries 0.
  for (const auto& attribute : Attributes(bundle)) {
    if (APMPBGetString(attribute.get(), kUserAttributeName) == "_npa") {
      return APMPBGetInt64(attribute.get(), kUserAttributeInt);
    }
  }
  return 0;
}

}  // namespace

bool APMSyncConsentSignalsVersion(bool consentSignalsG2Enabled) {
  int64_t target = consentSignalsG2Enabled ? 2 : 1;
  // The version is written only when it differs, so a true answer stands for a real change.
  if (APMConsentSettingsUtil::version() == target) return false;
  APMConsentSettingsUtil::setVersion(target);
  return true;
}

void APMApplyConsentToBundle(APMPBMeasurementBundle* bundle, const std::string& consentSignals,
                             bool gateIDFAOnTrackingStatus, APMIdentity& identity, bool overwrite) {
  if (bundle == nullptr) return;
  // The identifiers follow both the consent in force when the bundle was
  // recorded (its stored string) and the consent given now: an event logged
  // under denial never leaves with them, whatever was granted since.
  const Denials recorded = DenialsOf(APMPBGetString(bundle, kBundleConsentSignals).value_or(""));
  const Denials given = DenialsOf(consentSignals);
  // The stored string may be replaced only from here on, since its denials were read above. An
  // empty string removes it, while one of 1 to 3 characters leaves it as it was.
  if (consentSignals.empty()) {
    APMPBClearField(bundle, kBundleConsentSignals);
  } else if (consentSignals.size() >= 4 && (overwrite || !APMPBHasField(bundle, kBundleConsentSignals))) {
    APMPBSetString(bundle, kBundleConsentSignals, consentSignals);
  }
  const bool adDenied = recorded.ad || given.ad;
  const bool analyticsDenied = recorded.analytics || given.analytics;

  // The tracking status gates the same way: the one the bundle was recorded
  // under (when it has one) and today's must both be authorised.
  bool gateBlocked = false;
  if (APMIdentity::iOS14OrAbove()) {
    // This has to be read before today's status is written over the stored one two lines down;
    // afterwards the status of the recording is gone.
    const bool recordedUnauthorized = APMPBHasField(bundle, kBundleTrackingAuthorization) &&
                                      APMPBGetInt32(bundle, kBundleTrackingAuthorization) != kTrackingAuthorized;
    int64_t status = identity.appleConsentStatus();
    if (status != kTrackingStatusUnset) APMPBSetInt32(bundle, kBundleTrackingAuthorization, static_cast<int32_t>(status));
    // With the gate on, the unset status blocks as well: it is not written to the bundle, but it
    // is not the authorised one either.
    gateBlocked = gateIDFAOnTrackingStatus && (status != kTrackingAuthorized || recordedUnauthorized);
  }

  bool knowsLimitedAdTracking = identity.hasLimitedAdTracking();
  std::optional<std::string> resettableID = identity.resettableDeviceID();
  bool adIDAllowed = knowsLimitedAdTracking && IsNonEmpty(resettableID) && !adDenied && !gateBlocked;
  if (adIDAllowed) {
    // An identifier recorded with the bundle is kept rather than replaced by the current one. The
    // vendor identifier is then removed, so that only one of the two travels.
    if (!APMPBHasField(bundle, kBundleResettableDeviceID)) {
      APMPBSetString(bundle, kBundleResettableDeviceID, *resettableID);
    }
    APMPBClearField(bundle, kBundleVendorID);
  } else {
    // Denied analytics is treated like a missing vendor identifier, which clears both fields.
    // Denied advertising alone still lets the vendor identifier stand in.
    std::optional<std::string> vendorID = analyticsDenied ? std::nullopt : identity.identifierForVendor();
    if (!IsNonEmpty(vendorID)) {
      APMPBClearField(bundle, kBundleResettableDeviceID);
      APMPBClearField(bundle, kBundleVendorID);
    } else {
      if (!APMPBHasField(bundle, kBundleVendorID)) APMPBSetString(bundle, kBundleVendorID, *vendorID);
      APMPBClearField(bundle, kBundleResettableDeviceID);
    }
  }

  if (!analyticsDenied) {
    std::optional<std::string> appInstanceID = identity.appInstanceID();
    // Only a missing or empty ID is filled in, so a bundle keeps the app instance ID it was
    // recorded with.
    if (IsNonEmpty(appInstanceID) && !IsNonEmpty(APMPBGetString(bundle, kBundleAppInstanceID))) {
      APMPBSetString(bundle, kBundleAppInstanceID, *appInstanceID);
    }
  }
  if (adDenied) APMPBClearField(bundle, kBundleResettableDeviceID);
  // Not filling in the app instance ID is not enough: the bundle may already hold one from when it
  // was recorded, and only this clears it.
  if (analyticsDenied) {
    APMPBClearField(bundle, kBundleVendorID);
    APMPBClearField(bundle, kBundleAppInstanceID);
  }
  // The flag is left as it is when the identity cannot tell, rather than being written as a false
  // that nobody reported.
  if (knowsLimitedAdTracking) APMPBSetBool(bundle, kBundleLimitedAdTracking, identity.limitedAdTracking());
}

void APMApplyConsentDiagnosticsToBundle(APMPBMeasurementBundle* bundle, const std::string& diagnostics,
                                        bool adUserDataDenied, const APMPBUserAttribute* attribute,
                                        const APMRemoteConfig& remoteConfig, bool overwrite) {
  if (bundle == nullptr) return;
  if (overwrite || !APMPBHasField(bundle, kBundleConsentDiagnostics)) {
    APMPBSetString(bundle, kBundleConsentDiagnostics, diagnostics);
  }
  bool dmaRegion = remoteConfig.isDMARegion();
  if (overwrite || !APMPBHasField(bundle, kBundleDMARegion)) APMPBSetBool(bundle, kBundleDMARegion, dmaRegion);
  if (overwrite || !APMPBHasField(bundle, kBundleCorePlatformServices)) {
    std::set<std::string> services = remoteConfig.corePlatformServices();
    // A dash stands for denied ad user data or an empty list. Otherwise the region gets the names
    // joined without a separator, so "a" and "b" become "ab". The set is sorted, so equal sets
    // give equal strings, which APMBundlesHaveSameConsent relies on. Outside the region the field
    // is removed.
    if (adUserDataDenied || services.empty()) {
      APMPBSetString(bundle, kBundleCorePlatformServices, "-");
    } else if (dmaRegion) {
      std::string joined;
      for (const auto& service : services) joined += service;
      APMPBSetString(bundle, kBundleCorePlatformServices, joined);
    } else {
      APMPBClearField(bundle, kBundleCorePlatformServices);
    }
  }
  if (attribute != nullptr && (overwrite || !HasNpaAttribute(bundle))) {
    auto attributes = Attributes(bundle);
    // The bundle gets a copy of its own, so the caller's attribute is not shared with it.
    attributes.push_back(attribute->copy());
    APMPBSetMessageArray(bundle, kBundleUserAttributes, attributes);
  }
}

bool APMBundleContainsFirstOpen(const APMPBMeasurementBundle* bundle) {
  for (const auto& event : APMPBGetMessageArray<APMPBEvent>(bundle, kBundleEvents)) {
    if (APMPBGetString(event.get(), apm_event_fields::kEventName) == "_f") return true;
  }
  return false;
}

bool APMBundlesHaveSameConsent(const APMPBMeasurementBundle* bundle, const APMPBMeasurementBundle* other) {
  // A missing bundle matches nothing, not even another missing one.
  if (bundle == nullptr || other == nullptr) return false;
  for (int32_t field : {kBundleConsentSignals, kBundleConsentDiagnostics, kBundleCorePlatformServices}) {
    if (APMPBGetString(bundle, field) != APMPBGetString(other, field)) return false;
  }
  return APMPBGetBool(bundle, kBundleDMARegion) == APMPBGetBool(other, kBundleDMARegion) &&
         NpaValue(bundle) == NpaValue(other);
}

void APMRedactBundleForDataCategories(APMPBMeasurementBundle* bundle, const std::set<std::string>& categories,
                                      APMIdentity& identity) {
  if (bundle == nullptr || categories.empty()) return;
  if (categories.contains("app_instance_id")) {
    APMPBClearField(bundle, kBundleAppInstanceID);
    // The ephemeral ID takes the place of the cleared one, in a field of its own.
    APMPBSetString(bundle, kBundleEphemeralAppInstanceID, identity.ephemeralAppInstanceID());
  }
  if (categories.contains("user_id")) {
    auto attributes = Attributes(bundle);
    std::erase_if(attributes, [](const auto& attribute) {
      return APMPBGetString(attribute.get(), kUserAttributeName) == "_id";
    });
    APMPBSetMessageArray(bundle, kBundleUserAttributes, attributes);
  }
  bool deviceInfo = categories.contains("device_info");
  if (deviceInfo || categories.contains("os_version")) {
    if (auto version = APMPBGetString(bundle, kBundleOSVersion)) {
      // Only the part before the first dot stays, so "17.4.1" becomes "17". Without a dot, find
      // gives npos and substr keeps the whole text.
      APMPBSetString(bundle, kBundleOSVersion, version->substr(0, version->find('.')));
    }
  }
  if (deviceInfo || categories.contains("device_model")) APMPBClearField(bundle, kBundleDeviceModel);
  if (categories.contains("enhanced_user_id")) APMPBClearField(bundle, kBundleSessionStitchingToken);
  // The categories are recorded as they were asked for, in sorted order, even where the bundle had
  // nothing to remove.
  std::vector<APMPBObject> names(categories.begin(), categories.end());
  APMPBSetArray(bundle, kBundleRedactedFields, &names);
}
