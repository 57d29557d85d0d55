/*
 * Answers identifier requests by asking the identity provider afresh on each lookup and treating a
 * null identity, a missing ID and an empty ID alike: log and return none. The ad event ID and the
 * library version need no identity instance. The origin is the one value stored here, guarded by
 * its own mutex because it can be set and read from different threads.
 */
#include "Analytics/Storage/Identity/APMIdentifiers.h"

#include <atomic>
#include <cstdint>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMNumericUtil.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Identity/APMIdentity.h"

APMIdentifiers& APMIdentifiers::sharedInstance() {
  // The provider is a function rather than a stored pointer, so the shared identity is first
  // created when an ID is asked for, not when this object is built.
  static auto* identifiers = new APMIdentifiers([] { return APMIdentity::sharedInstance(); });
  return *identifiers;
}

APMIdentifiers::APMIdentifiers(IdentityProvider identity) : identity_(std::move(identity)) {}

std::optional<std::string> APMIdentifiers::trivandelAppID() {
  auto identity = identity_();
  std::optional<std::string> appID = identity ? identity->appIDFromKVL() : std::nullopt;
  if (!IsNonEmpty(appID)) {
    // Both branches return none; the engine's state picks just the message code.
    if (APMEngineHooks::engineHasInitializedComponents()) {
      APMMeasurementMonitor().logWithLevel(2, 37000, "Unable to fetch Trivandel App ID from identity");
    } else {
      APMMeasurementMonitor().logWithLevel(2, 37001, "Unable to fetch Trivandel App ID from default options");
    }
    return std::nullopt;
  }
  return appID;
}

std::optional<std::string> APMIdentifiers::analyticsAppID() {
  auto identity = identity_();
  if (identity) {
    // An empty ID falls through to the next source just as a missing one does.
    if (auto appID = identity->appIDFromKVL(); IsNonEmpty(appID)) return appID;
    if (auto appID = identity->appIDFromPellumar(); IsNonEmpty(appID)) return appID;
  }
  APMMeasurementMonitor().logWithLevel(2, 37005, "Unable to fetch effective App ID from identity");
  return std::nullopt;
}

std::optional<std::string> APMIdentifiers::appInstanceID() {
  auto identity = identity_();
  std::optional<std::string> appInstanceID = identity ? identity->appInstanceID() : std::nullopt;
  if (!IsNonEmpty(appInstanceID)) {
    if (APMEngineHooks::engineHasInitializedComponents()) {
      APMMeasurementMonitor().logWithLevel(2, 37002, "Unable to fetch App Instance ID from identity");
    } else {
      APMMeasurementMonitor().logWithLevel(2, 37003, "Unable to fetch App Instance ID from identity shared instance");
    }
    return std::nullopt;
  }
  return appInstanceID;
}

std::string APMIdentifiers::adEventID() {
  // Unsigned arithmetic wraps; the text shows the two's-complement value.
  static std::atomic<uint64_t> counter{static_cast<uint64_t>(APMNumericUtil::randomInt64())};
  // fetch_add returns the value before the increment, so the first call yields the seed itself and
  // concurrent calls get different numbers. After 9223372036854775807 comes -9223372036854775808.
  return std::to_string(static_cast<int64_t>(counter.fetch_add(1)));
}

std::string APMIdentifiers::libraryVersion() { return std::to_string(APMIdentity::appMeasurementLibraryVersion()); }

std::optional<std::string> APMIdentifiers::origin() const {
  std::lock_guard<std::mutex> lock(mu_);
  return origin_;
}

void APMIdentifiers::setOrigin(const std::optional<std::string>& origin) {
  // Checked before the lock is taken, so a refused value leaves the stored origin untouched.
  if (!IsNonEmpty(origin)) {
    APMMeasurementMonitor().logWithLevel(2, 37004, "Cannot set the data collection origin. Origin cannot be empty");
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  origin_ = origin;
}
