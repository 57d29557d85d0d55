/*
 * Answers questions about the app's launch and state from the engine hooks, the process
 * environment and the main bundle, and keeps one deep link in the key-value store. The link and
 * its time stamp are written and cleared as a pair, and the expiry check reads the stamp alone.
 */
#include "Analytics/Engine/Measurement/APMAppEnvironment.h"

#include <cmath>
#include <cstdint>

#include "Analytics/Engine/Measurement/APMDeepLinkKeys.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/UserDefaults.h"

bool APMIsAppActive() { return APMEngineHooks::isAppActive(); }

bool APMIsActivePrewarm() {
  auto value = platform::Environment::value(platform::Environment::Variable::kActivePrewarm);
  if (!value) return false;
  std::string text = *value;
  if (text == "YES" || text == "yes" || text == "true" || text == "TRUE" || text == "Y" || text == "y" ||
      text == "T" || text == "t") {
    return true;
  }
  // Other text counts as true when it begins with a nonzero integer, so "1" is true and "0" is
  // false.
  return platform::UserDefaults::leadingInteger(text) != 0;
}

bool APMHasSceneManifest() { return APMMainBundle::infoValue("UIApplicationSceneManifest").has_value(); }

void APMStoreDeepLink(APMKeyValueStore& userDefaults, const platform::Value& deepLink) {
  // The link and its time stamp in one write: a link without one never expires.
  (void)userDefaults.setObjects({{kDeepLinkKey, deepLink}, {kDeepLinkTimestampKey, platform::Value(platform::Clock::nowSeconds())}});
}

void APMClearStoredDeepLink(APMKeyValueStore& userDefaults) {
  (void)userDefaults.setObjects({{kDeepLinkKey, platform::Value()}, {kDeepLinkTimestampKey, platform::Value()}});
}

bool APMIsStoredDeepLinkExpired(const APMKeyValueStore& userDefaults, double timeToLive) {
  auto stored = userDefaults.objectForKey(kDeepLinkTimestampKey);
  // Without a numeric stamp there is no age to judge, so the link is kept.
  if (!stored || !stored->isNumber()) return false;
  double storedTime = stored->numberAsDouble().value_or(0);
  // The distance is taken both ways, so a clock set back also ends the link: stored at 1000, now
  // 400 and a limit of 500 gives 600, which is expired.
  return std::fabs(platform::Clock::nowSeconds() - storedTime) > timeToLive;
}

bool APMClearStoredDeepLinkIfExpired(const APMRemoteConfig& remoteConfig) {
  APMUserDefaults& defaults = APMUserDefaults::standardUserDefaults();
  bool expired = APMIsStoredDeepLinkExpired(defaults, remoteConfig.attributionCacheTTLInterval());
  if (expired) APMClearStoredDeepLink(defaults);
  return expired;
}

int64_t APMPreviousHourStartMillis(int64_t millis) {
  constexpr int64_t kHour = 3600000;
  // For 7500000 the hour starts at 7200000 and the result is 3600000. For -1 the division gives 0,
  // so the result is -3600000.
  int64_t result = 0;
  // Times within an hour of the smallest value have no previous hour to name.
  if (__builtin_sub_overflow((millis / kHour) * kHour, kHour, &result)) return INT64_MIN;
  return result;
}
