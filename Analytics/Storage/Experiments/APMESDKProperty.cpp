/*
 * Holds what one SDK reports about itself and encodes it as the client property message of an
 * experiments request. Setters store values under mu_, and proto() later gathers them through the
 * getters, merges in the delegate's dynamic properties and writes the numbered fields. The
 * diversion key is settled first, from the property or from a process-wide fallback, because
 * nothing is encoded without one. The fallback has its own lock, apart from the per-object one,
 * since all instances share it.
 */
#include "Analytics/Storage/Experiments/APMESDKProperty.h"

#include "Analytics/Engine/Monitor/APMEMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Experiments/APMESDKPropertyProviderDelegate.h"
#include "Analytics/Storage/Identity/APMIdentity.h"

namespace {

constexpr int32_t kClientSDKName = 0;
constexpr int32_t kClientDiversion = 1;
constexpr int32_t kClientVersion = 2;
constexpr int32_t kClientAppID = 3;
constexpr int32_t kClientCustomProperties = 4;
constexpr int32_t kCustomKey = 0;
constexpr int32_t kCustomValue = 1;

// Allocated once and never freed, so the mutex stays usable while other static objects are being
// destroyed at exit.
std::mutex& FallbackMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

std::function<std::string()>& FallbackProvider() {
  static auto* provider = new std::function<std::string()>;
  return *provider;
}

std::string FallbackDiversionKey() {
  std::function<std::string()> provider;
  {
    // The function is copied out and called after the lock is released: a provider that called the
    // setter would otherwise lock this non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(FallbackMutex());
    provider = FallbackProvider();
  }
  if (provider) return provider();
  auto identity = APMIdentity::sharedInstance();
  return identity ? identity->diversionKey() : std::string();
}

}  // namespace

std::shared_ptr<APMESDKProperty> APMESDKProperty::initWithName(const std::optional<std::string>& name) {
  if (!name) {
    APMEManager::monitor().logWithLevel(1, 860000, "Cannot init SDK property with invalid name");
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<APMESDKProperty>(new APMESDKProperty(*name));
}

void APMESDKProperty::setFallbackDiversionKeyProviderForTesting(std::function<std::string()> provider) {
  std::lock_guard<std::mutex> lock(FallbackMutex());
  FallbackProvider() = std::move(provider);
}

std::shared_ptr<APMPBClientProperty> APMESDKProperty::proto() const {
  std::optional<std::string> ownKey = diversionKey();
  // An own key that is set but empty counts as missing and falls through to the fallback.
  std::string key = ownKey && !ownKey->empty() ? *ownKey : FallbackDiversionKey();
  if (key.empty()) {
    APMEManager::monitor().logWithLevel(1, 860001, "Diversion key is empty");
    return nullptr;
  }
  auto message = std::make_shared<APMPBClientProperty>();
  APMPBSetString(message.get(), kClientDiversion, key + "-" + name_);
  APMPBSetString(message.get(), kClientSDKName, name_);
  auto app = appID();
  if (app) APMPBSetString(message.get(), kClientAppID, *app);
  APMPBSetInt64(message.get(), kClientVersion, version());

  // A local copy, so merging leaves the stored properties alone: static {a:1, b:2} with dynamic
  // {b:3} encodes a=1, b=3, in key order.
  std::map<std::string, std::string> properties = customProperties();
  if (auto provider = delegate()) {
    // Called with mu_ not held, so the delegate may use this object's getters and setters.
    if (auto dynamic = provider->dynamicCustomPropertiesForSDKProperty(*this)) {
      for (auto& [k, v] : *dynamic) properties[k] = v;
    }
  }
  if (!properties.empty()) {
    std::vector<std::shared_ptr<APMPBCustomProperty>> list;
    for (const auto& [k, v] : properties) {
      auto property = std::make_shared<APMPBCustomProperty>();
      APMPBSetString(property.get(), kCustomKey, k);
      APMPBSetString(property.get(), kCustomValue, v);
      list.push_back(std::move(property));
    }
    APMPBSetMessageArray(message.get(), kClientCustomProperties, list);
  }
  return message;
}

int64_t APMESDKProperty::version() const {
  std::lock_guard<std::mutex> lock(mu_);
  return version_;
}

void APMESDKProperty::setVersion(int64_t version) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = version;
}

std::optional<std::string> APMESDKProperty::appID() const {
  std::lock_guard<std::mutex> lock(mu_);
  return appID_;
}

void APMESDKProperty::setAppID(std::optional<std::string> appID) {
  std::lock_guard<std::mutex> lock(mu_);
  appID_ = std::move(appID);
}

std::optional<std::string> APMESDKProperty::diversionKey() const {
  std::lock_guard<std::mutex> lock(mu_);
  return diversionKey_;
}

void APMESDKProperty::setDiversionKey(std::optional<std::string> diversionKey) {
  std::lock_guard<std::mutex> lock(mu_);
  diversionKey_ = std::move(diversionKey);
}

std::map<std::string, std::string> APMESDKProperty::customProperties() const {
  std::lock_guard<std::mutex> lock(mu_);
  return customProperties_;
}

void APMESDKProperty::setCustomProperties(std::map<std::string, std::string> customProperties) {
  std::lock_guard<std::mutex> lock(mu_);
  customProperties_ = std::move(customProperties);
}

std::shared_ptr<APMESDKPropertyProviderDelegate> APMESDKProperty::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Empty once the delegate is destroyed or if none was set; otherwise the returned pointer keeps
  // it alive while the caller uses it.
  return delegate_.lock();
}

void APMESDKProperty::setDelegate(std::weak_ptr<APMESDKPropertyProviderDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = std::move(delegate);
}
