/*
 * Answers questions about tracking consent and the advertising ID from two objects looked up in
 * the class registry at construction. Nothing refreshes them later, so a framework registered
 * afterwards stays unseen by an existing instance. Each query only tests or unwraps what was found
 * then, and falls back to a neutral answer when it is absent.
 */
#include "Analytics/Storage/Identity/APMPlatformIdentitySupport.h"

#include "Platform/AdSupport/ASIdentifierManager.h"
#include "Platform/AppTrackingTransparency/ATTrackingManager.h"
#include "Platform/Runtime/ClassRegistry.h"

namespace {

// The pointer form of any_cast yields null for another stored type instead of throwing, so absent,
// mistyped and null managers all come back as nullptr.
std::shared_ptr<adsupport::ASIdentifierManager> Manager(const std::optional<std::any>& object) {
  if (!object) return nullptr;
  const auto* manager = std::any_cast<std::shared_ptr<adsupport::ASIdentifierManager>>(&*object);
  return manager == nullptr ? nullptr : *manager;
}

}  // namespace

std::shared_ptr<APMPlatformIdentitySupport> APMPlatformIdentitySupport::sharedInstance() {
  static auto* instance = new std::shared_ptr<APMPlatformIdentitySupport>(std::make_shared<APMPlatformIdentitySupport>());
  return *instance;
}

void APMPlatformIdentitySupport::registerClass() {
  // std::any matches exact types only, so the pointer is converted to the base interface before it
  // is wrapped.
  platform::ClassRegistry::shared().registerClass(
      kClassName, [] { return std::any(std::shared_ptr<APMIdentitySupport>(sharedInstance())); });
}

APMPlatformIdentitySupport::APMPlatformIdentitySupport() {
  auto& registry = platform::ClassRegistry::shared();
  if (registry.classExists(apptrackingtransparency::ATTrackingManager::kClassName)) {
    // If the class exists but instantiation yields nothing, an empty any is stored:
    // hasAppDataConsentStatus() is then true while appDataConsentStatus() returns -1.
    trackingManagerClass_ = registry.instantiate(apptrackingtransparency::ATTrackingManager::kClassName)
                                .value_or(std::any());
  }
  // Stored only when it unwraps to a real manager, which lets hasLimitedAdTracking() test mere
  // presence.
  if (auto manager = registry.instantiate(adsupport::ASIdentifierManager::kClassName); Manager(manager)) {
    identifierManager_ = std::move(manager);
  }
}

bool APMPlatformIdentitySupport::hasAppDataConsentStatus() { return trackingManagerClass_.has_value(); }

int64_t APMPlatformIdentitySupport::appDataConsentStatus() {
  if (!trackingManagerClass_) return -1;
  const auto* methods = std::any_cast<apptrackingtransparency::ATTrackingManagerClass>(&*trackingManagerClass_);
  if (methods == nullptr || !methods->trackingAuthorizationStatus) return -1;
  return methods->trackingAuthorizationStatus();
}

bool APMPlatformIdentitySupport::hasLimitedAdTracking() { return identifierManager_.has_value(); }

bool APMPlatformIdentitySupport::limitedAdTracking() {
  auto manager = Manager(identifierManager_);
  // False also covers a missing manager; hasLimitedAdTracking() tells the two apart.
  return manager != nullptr && !manager->isAdvertisingTrackingEnabled();
}

std::optional<std::string> APMPlatformIdentitySupport::resettableDeviceID() {
  auto manager = Manager(identifierManager_);
  if (manager == nullptr) return std::nullopt;
  return manager->advertisingIdentifier().uuidString();
}
