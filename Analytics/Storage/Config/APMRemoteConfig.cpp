/*
 * Keeps the measurement configuration of one app and answers typed questions about it. A
 * configuration arrives from the database or through updateMeasurementConfig, which checks and
 * stores it before parsing it into a settings cache, event configurations, an event-editing
 * program and consent values. Most getters read the cache through numberFromCacheWithKey, which
 * parses text on first use and applies a default and a range; some ask an experiment flag first.
 * The mutex mu_ guards the members and the cache has a lock of its own; code here takes the cache
 * pointer under mu_, releases it, and only then locks the cache.
 */
#include "Analytics/Storage/Config/APMRemoteConfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Analytics/Engine/Events/APMEventHooks.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Engine/Support/APMDictionaryQuery.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPKeyValueStore.h"
#include "Analytics/Interpreter/APMPMessageLogger.h"
#include "Analytics/Interpreter/APMPObjectProvider.h"
#include "Analytics/Interpreter/APMTesselLogger.h"
#include "Analytics/Interpreter/Messages/APMPProgramMessageConverter.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/Config/APMConfigFields.h"
#include "Analytics/Storage/Experiments/APMEClient.h"
#include "Analytics/Storage/Experiments/APMEExperimentObserverDelegate.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Experiments/APMESDKProperty.h"
#include "Analytics/Storage/Identity/APMIdentifiers.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Runtime/Deployment.h"

namespace {

// Parses strict decimal text without white space or locale: an integer that
// fits stays exact, anything else becomes a double.
std::optional<platform::Value> ParseNumber(const std::string& text) {
  if (!APMIsDecimalNumberString(text)) return std::nullopt;
  // std::from_chars accepts a leading minus but no plus, so the plus is stepped over.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  int64_t integer = 0;
  auto [ptr, ec] = std::from_chars(begin, end, integer);
  // The whole text must be consumed. "12.5" stops at the dot and "9223372036854775808" is out of
  // range for 64 bits, so both go on to the double pass.
  if (ec == std::errc() && ptr == end) return platform::Value(integer);
  double number = 0;
  std::string normalized(begin, end);
  // A trailing dot is dropped before the second pass, so "5." is read from "5" and comes back as
  // the double 5, not as an integer.
  if (normalized.back() == '.') normalized.pop_back();
  if (normalized.empty() || normalized == "-") return std::nullopt;
  auto [ptr2, ec2] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), number);
  if (ec2 != std::errc() || ptr2 != normalized.data() + normalized.size() || !std::isfinite(number)) {
    return std::nullopt;
  }
  return platform::Value(number);
}

// Converts toward zero and saturates, because casting a NaN or an out-of-range double to an
// integer is undefined behavior. The upper constant rounds to 2^63 as a double, which is already
// one too large, hence the comparison includes equality.
int64_t Truncate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Narrows by clamping instead of wrapping. For int32_t, 3.9 gives 3 and 3000000000 gives
// 2147483647; a value that has no integer form gives 0.
template <typename T>
T ToWidth(const platform::Value& value) {
  if (value.isDouble()) {
    int64_t truncated = Truncate(*value.getDouble());
    return static_cast<T>(std::clamp<int64_t>(truncated, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  int64_t integer = value.numberAsInt64().value_or(0);
  return static_cast<T>(std::clamp<int64_t>(integer, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Field indexes of the configuration messages.
constexpr int32_t kSettingKey = 0;
constexpr int32_t kSettingValue = 1;
constexpr int32_t kEventConfigName = 0;
constexpr int32_t kEventConfigBlocked = 1;
constexpr int32_t kEventConfigCustomConversion = 2;
constexpr int32_t kEventConfigSamplingRate = 3;
constexpr int32_t kDataControlName = 0;
constexpr int32_t kConsentDefaults = 0;
constexpr int32_t kConsentDelegations = 1;
constexpr int32_t kConsentCorePlatformServices = 2;
constexpr int32_t kConsentDMARegion = 3;

// A string field, none when absent or empty.
std::optional<std::string> Text(const NANOMessageBase* message, int32_t index) {
  auto text = APMPBGetString(message, index);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The data-collection origin and the app version: without an engine, the
// shared identity's.
std::string DataCollectionOrigin() { return APMIdentifiers::sharedInstance().origin().value_or(""); }

std::optional<std::string> IdentityAppVersion() {
  auto identity = APMIdentity::sharedInstance();
  if (!identity) return std::nullopt;
  std::string version = identity->appVersion();
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace

// The base class has no answer for any name, so it stands in wherever no real source is set: the
// flag getters can call it without a null check, and their callers go on to the cached setting.
std::optional<bool> APMExperimentFlagSource::flagValue(std::string_view) const { return std::nullopt; }

namespace {

// A flag value read as a switch: numbers by their truth, text as the
// platform reads a boolean string (leading blanks, an optional sign, then
// Y, y, T, t or a digit 1-9 is true); nothing else answers.
std::optional<bool> FlagAsBool(const APMPBObject& value) {
  if (const APMPBNumber* number = value.number()) return number->boolValue();
  if (const std::string* text = value.string()) {
    size_t i = 0;
    while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t' || (*text)[i] == '\n')) ++i;
    if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) ++i;
    while (i < text->size() && (*text)[i] == '0') ++i;
    // Empty text and text of zeros alone are a definite false, not a missing answer. "007" gets
    // past its zeros to 7 and is true, while "false" stops at f and is false.
    if (i >= text->size()) return false;
    char c = (*text)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return std::nullopt;
}

// The live flags of this configuration's experiments client.
class ClientFlags final : public APMExperimentFlagSource {
 public:
  explicit ClientFlags(std::shared_ptr<APMEClient> client) : client_(std::move(client)) {}
  std::optional<bool> flagValue(std::string_view name) const override {
    // Asks the client at each call, so the answer can change over time, unlike CopiedFlags, which
    // keeps its values until it is replaced.
    return FlagAsBool(client_->valueForFlag(name));
  }

 private:
  std::shared_ptr<APMEClient> client_;
};

// Flags copied at an activation.
class CopiedFlags final : public APMExperimentFlagSource {
 public:
  explicit CopiedFlags(std::map<std::string, bool, std::less<>> flags) : flags_(std::move(flags)) {}
  std::optional<bool> flagValue(std::string_view name) const override {
    auto it = flags_.find(name);
    // A name that was not copied gives no answer, which sends the caller to the cached setting; a
    // copied false is an answer and stops there.
    if (it == flags_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, bool, std::less<>> flags_;
};

// The experiments client's delegate, reaching the configuration weakly.
class ExperimentObserver final : public APMEExperimentObserverDelegate {
 public:
  // The configuration holds this observer, so a strong pointer back would form a cycle and neither
  // would ever be freed.
  explicit ExperimentObserver(std::weak_ptr<APMRemoteConfig> config) : config_(std::move(config)) {}
  bool respondsToClientDidReceiveNewSnapshot() const override { return true; }
  void clientDidReceiveNewSnapshot(APMEClient& client) override {
    if (auto config = config_.lock()) config->clientDidReceiveNewSnapshot(&client);
  }
  bool respondsToClientDidReceiveFetchError() const override { return true; }
  void clientDidReceiveFetchError(APMEClient& client, const APMError& error) override {
    if (auto config = config_.lock()) config->clientDidReceiveFetchError(&client, error);
  }
  std::optional<bool> shouldFetchExperimentsForClient(APMEClient& client) override {
    auto config = config_.lock();
    // Once the configuration is gone this is a definite false, not an empty optional, so the
    // client is told not to fetch.
    return config && config->shouldFetchExperimentsForClient(&client);
  }

 private:
  std::weak_ptr<APMRemoteConfig> config_;
};

}  // namespace

// Starts with an empty cache and two sources that answer nothing. These three pointers are never
// null afterwards, since the setters and reset put a fresh object in their place, and the getters
// dereference them unchecked.
APMRemoteConfig::APMRemoteConfig()
    : settings_(std::make_shared<SettingsCache>()),
      flags_(std::make_shared<APMExperimentFlagSource>()),
      activatedFlags_(std::make_shared<APMExperimentFlagSource>()) {}

APMRemoteConfig::APMRemoteConfig(std::string appID, const std::shared_ptr<APMDatabase>& database,
                                 std::shared_ptr<APMEManager> experimentManager)
    : APMRemoteConfig() {
  appID_ = std::move(appID);
  database_ = database;
  experimentManager_ = std::move(experimentManager);
  // Both must be missing. An app ID without a database makes an ordinary instance, whose updates
  // then fail because there is nowhere to store them.
  isDefaultInstance_ = !database && appID_.empty();
}

// Runs after construction because the observer needs a weak pointer to the finished shared object.
// It registers the flags and their defaults, connects the delegate, publishes the client as the
// live flag source, then activates the latest snapshot and copies the flags that must hold still
// between activations.
void APMRemoteConfig::registerWithExperimentManager(const std::shared_ptr<APMRemoteConfig>& self) {
  if (!experimentManager_) return;
  auto property = APMESDKProperty::initWithName(std::string(kExperimentsSDKName));
  if (!property) return;
  property->setVersion(APMIdentity::appMeasurementLibraryVersion());
  const std::map<std::string, APMPBObject> defaults{
      {"efficient_engagement_reporting_enabled", APMPBNumber::numberWithInt(0)},
      {"redundant_engagement_removal_enabled", APMPBNumber::numberWithInt(0)},
      {"network_background_session_enabled", APMPBNumber::numberWithInt(0)},
      {"persistent_config_in_application_support_enabled", APMPBNumber::numberWithInt(0)},
  };
  auto client = experimentManager_->registerSDKProperty(property, defaults);
  if (client) {
    experimentObserver_ = std::make_shared<ExperimentObserver>(self);
    client->setDelegate(experimentObserver_);
    // Client and flag source change under one lock, so a reader cannot see one without the other.
    // The lock ends with this block; updateCachedExperimentFlags below takes mu_ itself and would
    // deadlock if it were still held.
    std::lock_guard<std::mutex> lock(mu_);
    experimentClient_ = client;
    flags_ = std::make_shared<ClientFlags>(client);
  }
  if (!client) return;
  APMError error;
  // A refusal without an error is passed over silently. In every case the flags are then copied
  // from whatever the client holds.
  if (!client->activateLatestSnapshot(&error) && !error.domain().empty()) {
    APMMeasurementMonitor().logWithLevel(2, 29023, "Cannot activate stale snapshot. Error", APMLogContext(error));
  }
  updateCachedExperimentFlags();
}

APMRemoteConfig::~APMRemoteConfig() = default;

std::shared_ptr<APMRemoteConfig> APMRemoteConfig::defaultInstance() {
  // The pointer is allocated and never deleted, so the instance stays usable while other static
  // objects are destroyed at exit. The language makes the initialization of a local static
  // thread-safe.
  static const auto* shared = new std::shared_ptr<APMRemoteConfig>(std::make_shared<APMRemoteConfig>());
  return *shared;
}

std::shared_ptr<APMRemoteConfig> APMRemoteConfig::initWithAppID(const std::string& appID,
                                                                const std::shared_ptr<APMDatabase>& database,
                                                                std::shared_ptr<APMEManager> experimentManager) {
  if (appID.empty()) {
    APMMeasurementMonitor().logWithLevel(1, 29000, "Cannot init remote configuration without valid Trivandel App ID");
    return nullptr;
  }
  if (!database) {
    APMMeasurementMonitor().logWithLevel(1, 29001, "Cannot init remote configuration without valid database");
    return nullptr;
  }
  // The null configuration makes the other overload load the stored one.
  return initWithAppID(appID, database, nullptr, std::move(experimentManager));
}

// Unlike the other overload this one accepts an empty app ID and a null database. A configuration
// passed in takes the place of the stored one, which is then not read, even if the update is
// refused.
std::shared_ptr<APMRemoteConfig> APMRemoteConfig::initWithAppID(
    const std::string& appID, const std::shared_ptr<APMDatabase>& database,
    std::shared_ptr<const APMPBMeasurementConfig> measurementConfig, std::shared_ptr<APMEManager> experimentManager) {
  std::shared_ptr<APMRemoteConfig> config(new APMRemoteConfig(appID, database, std::move(experimentManager)));
  config->registerWithExperimentManager(config);
  // The default instance stops here, since it can neither store a configuration nor read one back;
  // its getters answer with their defaults.
  if (config->isDefaultInstance_) return config;
  if (measurementConfig) {
    config->updateMeasurementConfig(std::move(measurementConfig));
  } else if (auto stored = config->measurementConfigFromDatabase()) {
    // Kept as the current configuration too, so its version and upload host
    // prefix survive a relaunch.
    if (Text(stored.get(), kConfigAppID) == config->appID_) {
      std::lock_guard<std::mutex> lock(config->mu_);
      config->remoteConfigProto_ = stored;
    }
    // Called for a stored message of another app too, but the parser makes the same app ID check
    // and returns before applying anything.
    config->parseRemoteConfigFromMeasurementConfig(*stored);
  }
  return config;
}

std::shared_ptr<const APMPBMeasurementConfig> APMRemoteConfig::remoteConfigProto() const {
  std::lock_guard<std::mutex> lock(mu_);
  return remoteConfigProto_;
}

// Checks first, then stores, then publishes, then parses. A configuration that is refused or
// cannot be written returns false with the one in memory untouched, so memory does not run ahead
// of the database.
bool APMRemoteConfig::updateMeasurementConfig(std::shared_ptr<const APMPBMeasurementConfig> config) {
  APMScheduler::checkOnBackgroundThreadWithMethodName("updateMeasurementConfig:");
  if (isDefaultInstance_) {
    APMMeasurementMonitor().logWithLevel(2, 29002, "Cannot update the default measurement configuration");
    return false;
  }
  if (!config) {
    APMMeasurementMonitor().logWithLevel(5, 29003, "Cannot set empty measurement config to database");
    return false;
  }
  // This second ID is compared only when the origin is "pl". Text gives none for a missing or
  // empty field, and none never equals appID_ here, so a message without the ID is refused as
  // well.
  if (DataCollectionOrigin() == "pl" && Text(config.get(), kConfigAdsAppID) != appID_) {
    APMMeasurementMonitor().logWithLevel(2, 29022, "Cannot set measurement config when Pellumar App ID does not match");
    return false;
  }
  if (Text(config.get(), kConfigAppID) != appID_) {
    APMMeasurementMonitor().logWithLevel(2, 29004, "Cannot set measurement config when Trivandel App ID does not match");
    return false;
  }
  // The database is held weakly and may have been closed since; that case becomes an ordinary
  // error below.
  auto database = database_.lock();
  APMError error;
  if (!database) {
    error = APMError::apm_errorWithCode(1, "The measurement database is closed");
  } else if (database->updateRemoteConfig(config.get(), &error)) {
    // Success clears whatever the call left in the error, because the check below looks only at
    // the error and not at the returned value.
    error = APMError();
  } else if (error.domain().empty()) {
    // A refusal that came without an error gets one here; otherwise it would pass for success.
    error = APMError::apm_errorWithCode(1, "The measurement database refused the configuration");
  }
  if (!error.domain().empty()) {
    APMMeasurementMonitor().logWithLevel(1, 29005, "Cannot store config into the database", APMLogContext(error));
    return false;
  }
  {
    // Released before parsing, as the parser locks mu_ several times and the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mu_);
    remoteConfigProto_ = config;
  }
  parseRemoteConfigFromMeasurementConfig(*config);
  return true;
}

// Prepares an editing instance with three modules that a program can require: the settings,
// details of the application, and a logger. The modules are only registered here; each is created
// by its callback.
std::shared_ptr<APMPEventEditing> APMRemoteConfig::makeEventEditing() {
  auto editing = std::make_shared<APMPEventEditing>();
  // The callback captures the cache and not the configuration, which will own the editing instance
  // and would otherwise be part of a cycle. Since the parser refills this same cache object, the
  // module also sees settings parsed later; after reset it still holds the old object.
  std::shared_ptr<SettingsCache> cache = settings();
  editing->setModuleCreator(
      [cache] {
        return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPKeyValueStore(
            u"internal.remoteConfig", [cache](const std::string& key) -> std::optional<std::string> {
              std::lock_guard<std::mutex> lock(cache->mu);
              auto it = cache->values.find(key);
              if (it == cache->values.end()) return std::nullopt;
              // The entry need not be text any more: numberFromCacheWithKey replaces text with the
              // parsed number and stores defaults for missing keys, so the value is turned back
              // into text here.
              return APMQueryText(it->second);
            })));
      },
      u"internal.remoteConfig");
  editing->setModuleCreator(
      [] {
        // The application's details come from the shared identity, whose
        // first use reads files and looks the data root over: some 10 ms of
        // the calling thread under the sanitizers, most of a run's work. It
        // is the host's own setup, made here as the module is required, not
        // in the calls the program is charged for.
        (void)APMIdentity::sharedInstance();
        return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPObjectProvider(u"internal.appMetadata", [] {
          APMPPlatformObject::Dictionary metadata{
              {"platform", APMPPlatformObject::string("ios")},
              {"package_name", APMPPlatformObject::string(APMMainBundle::bundleIdentifier())},
              {"kvl_version", APMPPlatformObject::integer(kAPMMeasurementLibraryVersion)},
          };
          // The key is left out altogether when there is no shared identity or its version is
          // empty.
          if (auto version = IdentityAppVersion()) metadata["app_version"] = APMPPlatformObject::string(*version);
          return APMPPlatformObject::dictionary(std::move(metadata));
        })));
      },
      u"internal.appMetadata");
  editing->setModuleCreator(
      [] {
        return std::optional<APMPRuntimeValue>(
            APMPRuntimeValue(new APMPMessageLogger(std::make_shared<APMTesselLogger>())));
      },
      u"internal.logger");
  return editing;
}

void APMRemoteConfig::parseRemoteConfigFromMeasurementConfig(const APMPBMeasurementConfig& config) {
  // A repeated field is always present: "no settings" is an empty list.
  auto settingsList = APMPBGetMessageArray<APMPBSetting>(&config, kConfigSettings);
  if (settingsList.empty()) {
    APMMeasurementMonitor().logWithLevel(2, 29012, "Cannot parse empty measurement config. Using default values");
  }
  // Nothing of a message for another app is applied. A message without an app ID counts as such.
  if (Text(&config, kConfigAppID) != appID_) return;

  // With an empty settings list the cached settings and event configurations stay as they were,
  // while the program, data controls and consent further down are still applied.
  if (!settingsList.empty()) {
    {
      auto cache = settings();
      std::lock_guard<std::mutex> lock(cache->mu);
      // Clearing and refilling under one lock means a reader finds either the old settings or the
      // new ones. It also discards the numbers and defaults that the getters wrote back, so the
      // new text is parsed afresh.
      cache->values.clear();
      for (const auto& setting : settingsList) {
        auto key = Text(setting.get(), kSettingKey);
        auto value = APMPBGetString(setting.get(), kSettingValue);
        // An empty value is stored but an empty key is not. If a key occurs twice, the later
        // setting wins.
        if (key && value) cache->values[*key] = platform::Value(*value);
      }
    }
    // Built aside and moved in under the lock afterwards, so lookups are held up only for the
    // move.
    std::map<std::string, std::shared_ptr<APMPBEventConfig>, std::less<>> eventConfigs;
    for (const auto& eventConfig : APMPBGetMessageArray<APMPBEventConfig>(&config, kConfigEventConfigs)) {
      auto name = Text(eventConfig.get(), kEventConfigName);
      if (!name) {
        APMMeasurementMonitor().logWithLevel(5, 29013,
                                             "Cannot cache event configuration with an empty configuration name");
        continue;
      }
      auto internal = APMPublicToInternalEventNames().find(*name);
      // Filed under the internal name when the public one has a translation, so
      // eventConfigWithName must be asked with the internal name. Of two configurations that end
      // up under the same name, the later one stays.
      eventConfigs[internal != APMPublicToInternalEventNames().end() ? internal->second : *name] = eventConfig;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      eventConfigs_ = std::move(eventConfigs);
    }
    if (APMPBHasField(&config, kConfigVersion)) {
      APMMeasurementMonitor().logWithLevel(7, 29014, "Successfully parsed a configuration. Version",
                                           APMLogContext(APMPBGetInt64(&config, kConfigVersion)));
    }
  }

  // Programs: a configuration without one withdraws the previous one; a
  // program that fails to load leaves editing off, and the rest still applies.
  std::shared_ptr<APMPEventEditing> editing;
  auto programs = APMPBGetMessageArray<APMPBProgram>(&config, kConfigPrograms);
  if (!programs.empty()) {
    editing = makeEventEditing();
    APMPError error;
    // Only the first program is loaded. An error set by the converter counts as failure even when
    // the call returns true.
    if (!APMPProgramMessageConverter::loadProgram(*editing, *programs.front(), &error) || error) {
      APMMeasurementMonitor().logWithLevel(
          1, 29026, "Failed to initiate event editing instance",
          APMLogContext(APMError(error.domainName(), error.code)));
      editing.reset();
    } else {
      APMMeasurementMonitor().logWithLevel(7, 29027, "Loading Event Modification and Creation programs",
                                           APMLogContext(programs.size()));
    }
  }

  // The list replaces the former one in all cases, so a configuration without data controls
  // removes them.
  std::vector<std::string> dataControls;
  for (const auto& control : APMPBGetMessageArray<APMPBDataControl>(&config, kConfigDataControls)) {
    if (auto name = Text(control.get(), kDataControlName)) dataControls.push_back(*name);
  }

  // These stay unset when the message has no consent part, and the earlier consent values then
  // survive. A consent part that is present but empty sets them to empty containers, which clears
  // the earlier values.
  std::optional<std::map<std::string, std::string>> defaults;
  std::optional<std::map<std::string, std::string>> delegations;
  std::optional<std::set<std::string>> services;
  std::optional<bool> dmaRegion;
  if (auto consent = APMPBGetMessage<APMPBConsentConfig>(&config, kConfigConsent)) {
    defaults.emplace();
    for (const auto& entry : APMPBGetMessageArray<APMPBConsentDefaultEntry>(consent.get(), kConsentDefaults)) {
      auto type = APMConsentTypeName(APMPBGetInt32(entry.get(), 0));
      auto status = APMConsentStatusName(APMPBGetInt32(entry.get(), 1));
      // An entry is dropped when its type or status number has no known name. For a type listed
      // twice, the later status wins.
      if (type && status) (*defaults)[*type] = *status;
    }
    delegations.emplace();
    for (const auto& entry : APMPBGetMessageArray<APMPBConsentDelegationEntry>(consent.get(), kConsentDelegations)) {
      auto type = APMConsentTypeName(APMPBGetInt32(entry.get(), 0));
      auto delegate = APMConsentTypeName(APMPBGetInt32(entry.get(), 1));
      if (type && delegate) (*delegations)[*type] = *delegate;
    }
    services.emplace();
    for (const auto& entry :
         APMPBGetMessageArray<APMPBCorePlatformServiceEntry>(consent.get(), kConsentCorePlatformServices)) {
      if (auto name = Text(entry.get(), 0)) services->insert(*name);
    }
    dmaRegion = APMPBGetBool(consent.get(), kConsentDMARegion);
  }

  {
    // All of these are swapped in under one lock, so no getter runs while only some of them have
    // changed. Each getter locks separately, though, so two calls in a row may straddle an update.
    std::lock_guard<std::mutex> lock(mu_);
    eventEditing_ = std::move(editing);
    dataControls_ = std::move(dataControls);
    if (defaults) consentDefaults_ = std::move(*defaults);
    if (delegations) consentDelegations_ = std::move(*delegations);
    if (services) corePlatformServices_ = std::move(*services);
    if (dmaRegion) isDMARegion_ = *dmaRegion;
    // Lets uploadURL report an invalid prefix again, once for this configuration.
    uploadPrefixReported_ = false;
  }

  // Must come after the settings were cleared and refilled, or these values would be lost; they
  // override a setting with the same key. It must also stay outside the lock above, since
  // cacheValue reaches mu_ through settings().
  if (auto psm = APMPBGetMessage<APMPBPsmSetting>(&config, kConfigPsm)) {
    static const char* const kPsmKeys[] = {"measurement.psm_prefix_email", "measurement.psm_prefix_phone",
                                           "measurement.psm_signin_delay"};
    for (int32_t index = 0; index < 3; ++index) {
      // A field that is not set leaves alone whatever the settings list supplied for its key.
      if (APMPBHasField(psm.get(), index)) {
        cacheValue(platform::Value(int64_t{APMPBGetInt32(psm.get(), index)}), kPsmKeys[index]);
      }
    }
  }
}

// Returns the stored message, or null after logging why: default instance, database closed, failed
// query, or nothing stored yet. The last is normal before the first fetch and is logged at level 7
// instead of 2.
std::shared_ptr<APMPBMeasurementConfig> APMRemoteConfig::measurementConfigFromDatabase() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("measurementConfigFromDatabase");
  if (isDefaultInstance_) {
    APMMeasurementMonitor().logWithLevel(
        2, 29015, "Cannot retrieve a measurement configuration from the database for the default instance");
    return nullptr;
  }
  auto database = database_.lock();
  APMError error;
  std::shared_ptr<APMPBMeasurementConfig> config;
  if (database) {
    config = database->queryMeasurementConfigWithError(&error);
  } else {
    error = APMError::apm_errorWithCode(1, "The measurement database is closed");
  }
  // A configuration that was returned is used even if the query also set an error.
  if (config) return config;
  if (!error.domain().empty()) {
    APMMeasurementMonitor().logWithLevel(2, 29016, "Cannot retrieve configuration data from database. Error",
                                         APMLogContext(error));
  } else {
    APMMeasurementMonitor().logWithLevel(
        7, 29017,
        "Configuration was not found in database. The configuration will be fetched from the network when necessary");
  }
  return nullptr;
}

void APMRemoteConfig::reset() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A new cache object is installed instead of emptying the old one, so code that already took
    // the old pointer finishes on unchanged values.
    settings_ = std::make_shared<SettingsCache>();
    eventConfigs_.clear();
    dataControls_.clear();
    activatedFlags_ = std::make_shared<APMExperimentFlagSource>();
    consentDefaults_.clear();
    consentDelegations_.clear();
    corePlatformServices_.clear();
    // Goes back to true, not false, and stays so until a configuration with a consent part says
    // otherwise.
    isDMARegion_ = true;
    if (!isDefaultInstance_) remoteConfigProto_.reset();
    uploadPrefixReported_ = false;
  }
  // Done after mu_ is released: the delegate methods of this class lock it, so a call back from
  // the manager would otherwise deadlock.
  if (experimentManager_) experimentManager_->reset();
}

std::optional<platform::URL> APMRemoteConfig::remoteConfigURLWithAppInstanceID(
    const std::optional<std::string>& appInstanceID, const std::optional<std::string>& platformName,
    int64_t SDKVersion, int64_t runtimeVersion) const {
  std::string instance;
  // When analytics storage is denied the URL is still built, but with an empty instance ID and
  // without the checks. Otherwise a missing ID or platform name means no URL at all.
  if (!APMConsentSettingsUtil::isAnalyticsStorageDenied()) {
    if (!appInstanceID || appInstanceID->empty() || !platformName || platformName->empty()) {
      APMMeasurementMonitor().logWithLevel(2, 29010,
                                           "Cannot create a URL to fetch a configuration with empty app instance ID "
                                           "or empty platform (app instance, platform)",
                                           APMLogContext(appInstanceID ? APMLogContext(*appInstanceID) : APMLogContext()),
                                           APMLogContext(platformName ? APMLogContext(*platformName) : APMLogContext()));
      return std::nullopt;
    }
    instance = *appInstanceID;
  }
  // The app ID is one path segment, whatever it holds.
  std::string appID = platform::URL::addingPercentEncoding(appID_, platform::URL::AllowedCharacters::kPath);
  // Path encoding leaves a slash as it is, but here it would split the app ID into two segments:
  // "a/b" must become "a%2Fb". The search goes on from the replacement, which contains no slash,
  // so the loop ends.
  for (size_t at = appID.find('/'); at != std::string::npos; at = appID.find('/', at)) appID.replace(at, 1, "%2F");
  platform::Value::Dictionary query{{"app_instance_id", platform::Value(instance)},
                                    {"platform", platform::Value(platformName.value_or(""))},
                                    {"runtime_version", platform::Value(runtimeVersion)},
                                    {"kvl_version", platform::Value(SDKVersion)}};
  return platform::URL::fromString("https://" + platform::Deployment::measurementServiceHost() + "/config/app/" +
                                   appID + "?" + apm_queryString(query));
}

// Applies the host name rules: at most 253 characters, and dot-separated labels of 1 to 63
// letters, digits or hyphens with no hyphen at either end. "eu.west-1" passes; "eu..west" and
// "eu." fail on an empty label. A slash or an at sign must not pass, because uploadURL joins the
// prefix to the host and either would change which host the URL names.
bool APMRemoteConfig::isValidUploadHostPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > 253) return false;
  size_t start = 0;
  while (true) {
    // Without a further dot the rest of the text is the last label, and the loop returns after
    // checking it.
    size_t dot = prefix.find('.', start);
    std::string_view label = prefix.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<platform::URL> APMRemoteConfig::uploadURL() const {
  std::string host = platform::Deployment::measurementServiceHost();
  std::optional<std::string> prefix;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (remoteConfigProto_) prefix = Text(remoteConfigProto_.get(), kConfigUploadHostPrefix);
    // The mark is set in the same locked step that reads it, so of several threads only one
    // reports the prefix. Logging waits until the lock is released.
    if (prefix && !isValidUploadHostPrefix(*prefix) && !uploadPrefixReported_) {
      uploadPrefixReported_ = true;
      report = true;
    }
  }
  if (report) {
    APMMeasurementMonitor().logWithLevel(2, 29028, "Ignoring invalid upload host prefix. Prefix",
                                         APMLogContext(*prefix));
  }
  // A prefix "eu" puts "eu." in front of the service host. An invalid one is ignored, and the
  // upload goes to the plain host.
  if (prefix && isValidUploadHostPrefix(*prefix)) host = *prefix + "." + host;
  return platform::URL::fromString("https://" + host + "/a");
}

// Each failure gives 0, a time so far in the past that isExpired then reports the configuration as
// expired, which leads toward a fetch instead of blocking it.
double APMRemoteConfig::lastRemoteConfigUpdateTimestamp() const {
  if (isDefaultInstance_) {
    APMMeasurementMonitor().logWithLevel(2, 29008,
                                         "Cannot fetch the last configuration update timestamp from the default instance");
    return 0;
  }
  auto database = database_.lock();
  if (!database) return 0;
  APMError error;
  auto timestamp = database->lastRemoteConfigUpdateTimestamp(&error);
  if (!timestamp || !timestamp->isNumber()) {
    if (!error.domain().empty()) {
      APMMeasurementMonitor().logWithLevel(4, 29009, "Failed to query last configuration update timestamp. Error",
                                           APMLogContext(error));
    }
    return 0;
  }
  return timestamp->numberAsDouble().value_or(0);
}

bool APMRemoteConfig::isExpired() const {
  if (isDefaultInstance_) {
    APMMeasurementMonitor().logWithLevel(2, 29007, "Cannot fetch the last update timestamp from the default configuration");
    return false;
  }
  // The absolute difference also covers a clock that was set back. With an interval of 3600
  // seconds, an update time lying 5000 seconds in the future counts as expired, where a signed
  // difference would wait for the clock to catch up.
  return std::fabs(platform::Clock::nowSeconds() - lastRemoteConfigUpdateTimestamp()) >= remoteConfigCacheTimeInterval();
}

int64_t APMRemoteConfig::version() const {
  auto proto = remoteConfigProto();
  // -1 stands for no configuration or one without a version, which keeps both apart from a real
  // version 0.
  if (!proto || !APMPBHasField(proto.get(), kConfigVersion)) return -1;
  return APMPBGetInt64(proto.get(), kConfigVersion);
}

std::shared_ptr<APMPBEventConfig> APMRemoteConfig::eventConfigWithName(std::string_view name) const {
  if (name.empty()) {
    APMMeasurementMonitor().logWithLevel(5, 29006, "Cannot find event config with empty event name");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto it = eventConfigs_.find(name);
  // The shared pointer keeps the event configuration alive for the caller even if the next parse
  // replaces the whole map.
  return it == eventConfigs_.end() ? nullptr : it->second;
}

bool APMRemoteConfig::isEventBlocklisted(std::string_view name) const {
  auto config = eventConfigWithName(name);
  // An event's own block always wins. A stored false does not exempt the event: it still falls
  // through to the switch for all public or all internal names.
  if (config && APMPBHasField(config.get(), kEventConfigBlocked) && APMPBGetBool(config.get(), kEventConfigBlocked)) {
    return true;
  }
  return APMIsPublicName(name) ? blocklistPublic() : blocklistInternal();
}

bool APMRemoteConfig::isEventCustomConversion(std::string_view name) const {
  auto config = eventConfigWithName(name);
  return config && APMPBGetBool(config.get(), kEventConfigCustomConversion);
}

bool APMRemoteConfig::eventHasSamplingRate(std::string_view name) const {
  auto config = eventConfigWithName(name);
  // Tells only that a rate was given. One outside the accepted range still counts here, while
  // samplingRateForEvent reads it as 1.
  return config && APMPBHasField(config.get(), kEventConfigSamplingRate);
}

int32_t APMRemoteConfig::samplingRateForEvent(std::string_view name) const {
  auto config = eventConfigWithName(name);
  if (!config || !APMPBHasField(config.get(), kEventConfigSamplingRate)) return 1;
  int32_t rate = APMPBGetInt32(config.get(), kEventConfigSamplingRate);
  // Rates from 2 to 65535 are used as given; 0, 1, negative and larger ones all become 1.
  return rate >= 2 && rate <= 65535 ? rate : 1;
}

std::vector<std::string> APMRemoteConfig::dataControls() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returned as a copy, like the consent containers below, so the caller can go through it without
  // the lock while an update replaces the original.
  return dataControls_;
}

std::map<std::string, std::string> APMRemoteConfig::consentDefaults() const {
  std::lock_guard<std::mutex> lock(mu_);
  return consentDefaults_;
}

std::map<std::string, std::string> APMRemoteConfig::consentDelegations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return consentDelegations_;
}

std::set<std::string> APMRemoteConfig::corePlatformServices() const {
  std::lock_guard<std::mutex> lock(mu_);
  return corePlatformServices_;
}

bool APMRemoteConfig::isDMARegion() const {
  std::lock_guard<std::mutex> lock(mu_);
  return isDMARegion_;
}

std::shared_ptr<APMPEventEditing> APMRemoteConfig::eventEditing() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Null when the configuration has no program or its program failed to load, so callers must
  // check.
  return eventEditing_;
}

std::vector<int64_t> APMRemoteConfig::experimentIDs() const {
  // Needs no lock because the manager pointer is set in the constructor and not reassigned
  // afterwards.
  return experimentManager_ ? experimentManager_->experimentIDs() : std::vector<int64_t>{};
}

std::shared_ptr<APMEClient> APMRemoteConfig::experimentClient() const {
  std::lock_guard<std::mutex> lock(mu_);
  return experimentClient_;
}

// Does nothing until the delegate has announced a snapshot. It then activates the snapshot, copies
// the flags that must stay fixed, and clears the announcement.
bool APMRemoteConfig::activateNewSnapshot() {
  std::shared_ptr<APMEClient> client;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!hasNewSnapshot_) return false;
    // The client is copied out so that activation runs without mu_, which the delegate methods
    // need.
    client = experimentClient_;
  }
  APMError error;
  if (!client || !client->activateLatestSnapshot(&error)) {
    APMMeasurementMonitor().logWithLevel(2, 29024, "Cannot activate snapshot. Error", APMLogContext(error));
    // The announcement stays set after a failure, so the next call tries again.
    return false;
  }
  // Copied before the announcement is cleared and before mu_ is taken, since this call locks it
  // itself.
  updateCachedExperimentFlags();
  std::lock_guard<std::mutex> lock(mu_);
  hasNewSnapshot_ = false;
  return true;
}

// Takes a fixed copy of the two flags behind DMAConsentEnabled and consentSignalsG2Enabled, so
// their answers change only when a snapshot is activated and not whenever the client's values
// move.
void APMRemoteConfig::updateCachedExperimentFlags() {
  auto client = experimentClient();
  if (!client) return;
  std::map<std::string, bool, std::less<>> copied;
  for (const char* name : {"dma_consent_enabled", "gcs_g2_enabled"}) {
    // A flag whose value is neither number nor text is left out, and its getter then uses the
    // cached setting.
    if (auto value = FlagAsBool(client->valueForFlag(name))) copied[name] = *value;
  }
  setActivatedExperimentFlagSource(std::make_shared<CopiedFlags>(std::move(copied)));
}

void APMRemoteConfig::clientDidReceiveNewSnapshot(const APMEClient*) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only notes the arrival; the values take effect when activateNewSnapshot is called.
  hasNewSnapshot_ = true;
}

void APMRemoteConfig::clientDidReceiveFetchError(const APMEClient*, const APMError& error) {
  APMMeasurementMonitor().logWithLevel(2, 29025, "Cannot fetch experiment. Error", APMLogContext(error));
}

bool APMRemoteConfig::shouldFetchExperimentsForClient(const APMEClient*) const {
  return APMEngineHooks::engineIsEnabled();
}

// Hands out the cache by shared pointer so that callers can lock it after mu_ is released. Holding
// the pointer also keeps the cache alive if reset replaces it meanwhile.
std::shared_ptr<APMRemoteConfig::SettingsCache> APMRemoteConfig::settings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

void APMRemoteConfig::cacheValue(const std::optional<platform::Value>& value, std::string_view key) {
  if (!value || value->isNull() || key.empty()) {
    APMMeasurementMonitor().logWithLevel(5, 29019, "Cannot cache empty configuration value");
    return;
  }
  auto cache = settings();
  std::lock_guard<std::mutex> lock(cache->mu);
  // A number stored here is later returned by numberFromCacheWithKey as it stands, without the
  // range check that text goes through.
  cache->values[std::string(key)] = *value;
}

std::optional<platform::Value> APMRemoteConfig::cachedValue(std::string_view key) const {
  auto cache = settings();
  std::lock_guard<std::mutex> lock(cache->mu);
  auto it = cache->values.find(key);
  if (it == cache->values.end()) return std::nullopt;
  // The value is whatever the cache holds now: the configured text before the first typed read,
  // and after it the parsed number or the default that took its place.
  return it->second;
}

void APMRemoteConfig::clearSettingsCache() {
  auto cache = settings();
  std::lock_guard<std::mutex> lock(cache->mu);
  // Empties the existing object, unlike reset, so an editing program that shares the cache sees
  // the change too.
  cache->values.clear();
}

// Replaces the whole cache. Values go in as text and are checked only when a getter first reads
// them, just as with a parsed configuration.
void APMRemoteConfig::setConfiguredSettings(const std::map<std::string, std::string>& settings) {
  auto cache = this->settings();
  std::lock_guard<std::mutex> lock(cache->mu);
  cache->values.clear();
  for (const auto& [key, text] : settings) {
    if (!key.empty()) cache->values[key] = platform::Value(text);
  }
}

void APMRemoteConfig::setExperimentFlagSource(std::shared_ptr<APMExperimentFlagSource> source) {
  std::lock_guard<std::mutex> lock(mu_);
  // A null source becomes one that answers nothing, which keeps the pointer usable without a
  // check.
  flags_ = source ? std::move(source) : std::make_shared<APMExperimentFlagSource>();
}

void APMRemoteConfig::setActivatedExperimentFlagSource(std::shared_ptr<APMExperimentFlagSource> source) {
  std::lock_guard<std::mutex> lock(mu_);
  activatedFlags_ = source ? std::move(source) : std::make_shared<APMExperimentFlagSource>();
}

std::optional<bool> APMRemoteConfig::experimentFlag(std::string_view name) const {
  std::shared_ptr<APMExperimentFlagSource> source;
  {
    std::lock_guard<std::mutex> lock(mu_);
    source = flags_;
  }
  // Called outside the lock because a source may go on to the experiments client, whose delegate
  // methods need mu_. The local pointer keeps the source alive if it is replaced during the call.
  return source->flagValue(name);
}

std::optional<bool> APMRemoteConfig::activatedExperimentFlag(std::string_view name) const {
  std::shared_ptr<APMExperimentFlagSource> source;
  {
    std::lock_guard<std::mutex> lock(mu_);
    source = activatedFlags_;
  }
  return source->flagValue(name);
}

// The typed getters all end up here. A missing key gets the default, a number is returned
// directly, and text is parsed, converted, checked against the range and replaced in the cache by
// its result. Nothing is returned for an empty key or for a value that is neither number nor text,
// and the getters turn that into 0 or false.
std::optional<platform::Value> APMRemoteConfig::numberFromCacheWithKey(std::string_view key,
                                                                       const platform::Value& defaultValue,
                                                                       std::optional<double> maxValue,
                                                                       std::optional<double> minValue,
                                                                       Kind kind) const {
  if (key.empty()) {
    APMMeasurementMonitor().logWithLevel(7, 29020, "Cannot get setting with empty key from cache");
    return std::nullopt;
  }
  auto cache = settings();
  std::lock_guard<std::mutex> lock(cache->mu);
  auto it = cache->values.find(key);
  if (it == cache->values.end()) {
    // The default is stored as well, so later reads of this key find it as a number. Callers of
    // one key must therefore agree on its default and its unit, as the first read decides.
    cache->values[std::string(key)] = defaultValue;
    return defaultValue;
  }
  if (it->second.isNumber()) return it->second;
  if (!it->second.isString()) {
    APMMeasurementMonitor().logWithLevel(2, 29018, "Cannot parse number from non-string");
    return std::nullopt;
  }
  platform::Value result = defaultValue;
  if (auto parsed = ParseNumber(*it->second.getString())) {
    // Configured durations are in milliseconds, while defaults and limits are in seconds. "90500"
    // becomes 90.5, and "1500.9" loses its fraction first and becomes 1.5.
    if (kind == Kind::kSeconds) {
      int64_t millis = parsed->isDouble() ? Truncate(*parsed->getDouble()) : *parsed->getInt();
      parsed = platform::Value(static_cast<double>(millis) / 1000.0);
    }
    double number = parsed->numberAsDouble().value_or(0);
    // A value outside the range is not moved to the nearest limit but gives way to the default.
    // For uploadingInterval, "5000" is 5 seconds, below the minimum of 15, so the result is 3600.
    // Both limits themselves are allowed.
    bool inRange = !(minValue && number < *minValue) && !(maxValue && number > *maxValue);
    if (inRange) result = *parsed;
  }
  // Writing the number back saves parsing again, and is what keeps a duration right: the next read
  // returns it before the division by 1000 could be applied a second time.
  it->second = result;
  return result;
}

int32_t APMRemoteConfig::intValueFromCacheWithKey(std::string_view key, int32_t defaultValue, int32_t maxValue,
                                                  int32_t minValue) const {
  auto number = numberFromCacheWithKey(key, platform::Value(defaultValue), maxValue, minValue, Kind::kInteger);
  // The range check comes before the fraction is cut off: with a maximum of 10, "10.5" is refused
  // and yields the default, while "9.9" passes and yields 9.
  return number ? ToWidth<int32_t>(*number) : 0;
}

int64_t APMRemoteConfig::int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue, int64_t maxValue,
                                                    int64_t minValue) const {
  // The limits travel as doubles, which are exact only up to 2^53, so wider limits would be
  // rounded.
  auto number = numberFromCacheWithKey(key, platform::Value(defaultValue), static_cast<double>(maxValue),
                                       static_cast<double>(minValue), Kind::kInteger);
  return number ? ToWidth<int64_t>(*number) : 0;
}

int64_t APMRemoteConfig::int64ValueFromCacheWithKey(std::string_view key, int64_t defaultValue) const {
  // Has no range, so any number that parses is accepted and one too large for 64 bits saturates.
  auto number = numberFromCacheWithKey(key, platform::Value(defaultValue), std::nullopt, std::nullopt, Kind::kInteger);
  return number ? ToWidth<int64_t>(*number) : 0;
}

double APMRemoteConfig::timeIntervalInSecondsFromCacheWithKey(std::string_view key, double defaultValue,
                                                              double maxValue, double minValue) const {
  auto number = numberFromCacheWithKey(key, platform::Value(defaultValue), maxValue, minValue, Kind::kSeconds);
  return number ? number->numberAsDouble().value_or(0) : 0;
}

bool APMRemoteConfig::boolValueFromCacheWithKey(std::string_view key, bool defaultValue) const {
  // Only numbers count: "1" is true and "0" is false, while "2" is out of range and "true" does
  // not parse, so both give the default.
  return intValueFromCacheWithKey(key, defaultValue ? 1 : 0, 1, 0) == 1;
}

double APMRemoteConfig::uploadingBackoffInterval() const {
  // 12 hours by default, with 1 hour to 7 days accepted. The configured text is in milliseconds,
  // so "7200000" means 2 hours.
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.backoff_period", 43200, 604800, 3600);
}

int32_t APMRemoteConfig::maxAudienceCount() const {
  return intValueFromCacheWithKey("measurement.audience.max_count", 100, 500, 0);
}

int32_t APMRemoteConfig::maxFiltersPerAudience() const {
  return intValueFromCacheWithKey("measurement.audience.filter_max_count_per_audience", 10, 100, 0);
}

int32_t APMRemoteConfig::maxFilterResultCount() const {
  return intValueFromCacheWithKey("measurement.audience.filter_result_max_count", 200, 2000, 0);
}

int32_t APMRemoteConfig::maxParametersPerFilter() const {
  return intValueFromCacheWithKey("measurement.audience.parameter_max_count_filter", 25, 250, 0);
}

double APMRemoteConfig::databaseDeleteStaleBundlesInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.stale_data_deletion_interval", 86400, 604800, 3600);
}

double APMRemoteConfig::maxQueueTime() const {
  // 28 days by default, within 7 to 91 days.
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.max_queue_time", 2419200, 7862400, 604800);
}

double APMRemoteConfig::adIDCacheTime() const {
  // A configured "0" is accepted, since the minimum is 0; only a missing or invalid value gives 1
  // second.
  return timeIntervalInSecondsFromCacheWithKey("measurement.ad_id_cache_time", 1, 86400, 0);
}

bool APMRemoteConfig::gateIDFAOnATTMASEnabled() const { return boolValueFromCacheWithKey("measurement.attmas_gate", false); }

double APMRemoteConfig::monitoringSamplePeriod() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.monitoring.sample_period_millis", 86400, 604800, 0);
}

bool APMRemoteConfig::isNetworkBackgroundSessionEnabled() const {
  // A flag that answers decides alone, false included. The cached setting is read only when the
  // flag has no answer; the other getters that ask a flag first work the same way.
  if (auto flag = experimentFlag("network_background_session_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.network.background_session_enabled", false);
}

double APMRemoteConfig::networkTimeout() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.network.network_timeout", 60, 3600, 30);
}

double APMRemoteConfig::sessionDefaultMinimumInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.default_minimum_interval", 10, 86400, 0);
}

double APMRemoteConfig::sessionDefaultTimeoutInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.default_timeout_interval", 1800, 86400, 0);
}

double APMRemoteConfig::sessionEventUserEngagementInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.session.event_user_engagement_interval", 3600, 86400, 0);
}

bool APMRemoteConfig::efficientEngagementReportingEnabled() const {
  if (auto flag = experimentFlag("efficient_engagement_reporting_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.collection.efficient_engagement_reporting_enabled", false);
}

bool APMRemoteConfig::redundantEngagementRemovalEnabled() const {
  if (auto flag = experimentFlag("redundant_engagement_removal_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.collection.redundant_engagement_removal_enabled", false);
}

int32_t APMRemoteConfig::maxConversionsPerDay() const {
  return intValueFromCacheWithKey("measurement.upload.max_conversions_per_day", 10000, 1000000, 0);
}

int32_t APMRemoteConfig::maxEventsPerDay() const {
  return intValueFromCacheWithKey("measurement.upload.max_events_per_day", 100000, 1000000, 0);
}

int32_t APMRemoteConfig::maxPublicEventsPerDay() const {
  return intValueFromCacheWithKey("measurement.upload.max_public_events_per_day", 50000, 1000000, 0);
}

int32_t APMRemoteConfig::maxErrorEventsPerDay() const {
  return intValueFromCacheWithKey("measurement.upload.max_error_events_per_day", 1000, 1000000, 0);
}

int32_t APMRemoteConfig::maxTrackedCurrencies() const {
  // The minimum is 1, so "0" does not switch tracking off but gives the default of 4.
  return intValueFromCacheWithKey("measurement.lifetimevalue.max_currency_tracked", 4, 100, 1);
}

int32_t APMRemoteConfig::maxPublicUserProperties() const {
  // Default and minimum are both 25, so a setting can only raise the limit: "10" still gives 25.
  // The cardinality limit below behaves the same way with 500.
  return intValueFromCacheWithKey("measurement.upload.max_public_user_properties", 25, 100, 25);
}

int32_t APMRemoteConfig::maxEventNameCardinality() const {
  return intValueFromCacheWithKey("measurement.upload.max_event_name_cardinality", 500, 2000, 500);
}

int32_t APMRemoteConfig::maxPublicEventParams() const {
  return intValueFromCacheWithKey("measurement.upload.max_public_event_params",
                                  APMEventHooks::ParameterLimits::kDefaultMaxPublicEventParams, 100, 25);
}

int32_t APMRemoteConfig::maxEventsStored() const {
  return intValueFromCacheWithKey("measurement.store.max_stored_events_per_app", 100000, 1000000, 0);
}

double APMRemoteConfig::uploadingInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.interval", 3600, 86400, 15);
}

double APMRemoteConfig::uploadingInitialDelayInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.initial_upload_delay_time", 15, 86400, 1);
}

int64_t APMRemoteConfig::uploadMaxBundlesLimit() const {
  return int64ValueFromCacheWithKey("measurement.upload.max_bundles", 100, 10000, 1);
}

int64_t APMRemoteConfig::uploadMaxEventsPerBundle() const {
  return int64ValueFromCacheWithKey("measurement.upload.max_events_per_bundle", 1000, 1000000, 1);
}

int64_t APMRemoteConfig::uploadMaxSizeLimitBytes() const {
  // 64 KiB by default and at most 10 MiB; 0 is accepted as a configured value.
  return int64ValueFromCacheWithKey("measurement.upload.max_batch_size", 65536, 10485760, 0);
}

int32_t APMRemoteConfig::uploadingRetryCount() const {
  return intValueFromCacheWithKey("measurement.upload.retry_count", 6, 24, 1);
}

double APMRemoteConfig::uploadingRetryInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.retry_time", 1800, 86400, 60);
}

uint32_t APMRemoteConfig::maxBundlesCreatedPerIteration() const {
  return static_cast<uint32_t>(timeIntervalInSecondsFromCacheWithKey("measurement.upload.max_bundles_created_per_iteration", 100, 10000, 1));
}

int32_t APMRemoteConfig::maxRealtimeEventCountPerDay() const {
  // Default and maximum are both 10, so a setting can only lower the limit; "20" falls back to 10.
  return intValueFromCacheWithKey("measurement.upload.max_realtime_events_per_day", 10, 10, 0);
}

double APMRemoteConfig::uploadingDebugModeInterval() const {
  // The default is also the minimum, so a setting can only lengthen the interval: "500" is half a
  // second and gives 1, "5000" gives 5.
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.debug_upload_interval", 1, 15, 1);
}

double APMRemoteConfig::uploadingRealTimeInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.upload.realtime_upload_interval", 10, 15, 10);
}

// This switch and the public one below are what isEventBlocklisted uses for events that are not
// blocked by their own configuration.
bool APMRemoteConfig::blocklistInternal() const { return boolValueFromCacheWithKey("measurement.upload.blacklist_internal", false); }

bool APMRemoteConfig::blocklistPublic() const { return boolValueFromCacheWithKey("measurement.upload.blacklist_public", false); }

bool APMRemoteConfig::isEventSamplingEnabled() const { return boolValueFromCacheWithKey("measurement.event_sampling_enabled", false); }

int32_t APMRemoteConfig::analyticsAccountTimeZoneOffsetMinutes() const {
  // Offsets of up to 15 hours either way are accepted: "-480" stays -480, while "1000" is out of
  // range and gives 0.
  return intValueFromCacheWithKey("measurement.account.time_zone_offset_minutes", 0, 900, -900);
}

bool APMRemoteConfig::checksumEnabled() const { return boolValueFromCacheWithKey("measurement.quality.checksum", false); }

bool APMRemoteConfig::appBackgroundedEventEnabled() const { return boolValueFromCacheWithKey("measurement.lifecycle.app_backgrounded_tracking", false); }

bool APMRemoteConfig::appInBackgroundParameterEnabled() const { return boolValueFromCacheWithKey("measurement.lifecycle.app_in_background_parameter", true); }

bool APMRemoteConfig::eesFeatureEnabled() const { return boolValueFromCacheWithKey("measurement.ees_feature_enabled", true); }

bool APMRemoteConfig::itemScopedCustomParameterEnabled() const {
  return boolValueFromCacheWithKey("measurement.item_scoped_custom_parameter_enabled",
                                   APMEventHooks::ParameterLimits::kDefaultItemScopedCustomParameterEnabled);
}

int32_t APMRemoteConfig::maxItemScopedCustomParameters() const {
  return intValueFromCacheWithKey("measurement.upload.max_item_scoped_custom_parameters",
                                  APMEventHooks::ParameterLimits::kDefaultMaxItemScopedCustomParameters, 35, 10);
}

bool APMRemoteConfig::PSMFeatureEnabled() const { return boolValueFromCacheWithKey("measurement.psm_enabled", true); }

int32_t APMRemoteConfig::maxPSMStartCount() const {
  // Debug mode answers with the largest accepted count and leaves the cache untouched, so the
  // configured value applies again as soon as the mode is off.
  if (APMMeasurementMonitor().isDebugModeEnabled()) return 10;
  return intValueFromCacheWithKey("measurement.psm_start_count", 3, 10, 0);
}

int32_t APMRemoteConfig::maxPSMRetryCount() const {
  return intValueFromCacheWithKey("measurement.psm_retry_count", 5, 10, 0);
}

double APMRemoteConfig::PSMRetryInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.psm_retry_interval", 300, 1800, 30);
}

int32_t APMRemoteConfig::hashPrefixBitLengthEmail() const {
  // The configuration's own message for these features can supply this key, the phone length and
  // the sign-in delay as plain numbers, in which case the cached number is returned directly.
  return intValueFromCacheWithKey("measurement.psm_prefix_email", 14, 20, 6);
}

int32_t APMRemoteConfig::hashPrefixBitLengthPhone() const {
  return intValueFromCacheWithKey("measurement.psm_prefix_phone", 11, 18, 6);
}

int32_t APMRemoteConfig::maxSignInDelayInDays() const {
  return intValueFromCacheWithKey("measurement.psm_signin_delay", 60, 90, 7);
}

bool APMRemoteConfig::isDeferredDeepLinkEnabled() const { return boolValueFromCacheWithKey("measurement.ddl.enabled", true); }

int32_t APMRemoteConfig::maxDeferredDeepLinkRetryCount() const {
  return intValueFromCacheWithKey("measurement.ddl.retry_count", 5, 10, 0);
}

double APMRemoteConfig::attributionCacheTTLInterval() const {
  // 7 days by default, within 1 to 30 days.
  return timeIntervalInSecondsFromCacheWithKey("measurement.attribution.cache.ttl", 604800, 2592000, 86400);
}

double APMRemoteConfig::remoteConfigCacheTimeInterval() const {
  // Sets how old a configuration may get before isExpired reports it: 1 hour by default, within 1
  // minute to 1 day.
  return timeIntervalInSecondsFromCacheWithKey("measurement.config.cache_time", 3600, 86400, 60);
}

bool APMRemoteConfig::isSessionIDEnabled() const { return boolValueFromCacheWithKey("measurement.api.session_id", true); }

bool APMRemoteConfig::persistentConfigInApplicationSupportEnabled() const {
  if (auto flag = experimentFlag("persistent_config_in_application_support_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.persistent_config_in_application_support_enabled", false);
}

bool APMRemoteConfig::sessionStitchingTokenFeatureEnabled() const {
  if (auto flag = experimentFlag("session_stitching_token_feature_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.session_stitching_token_enabled", false);
}

bool APMRemoteConfig::SKANUpdateConversionValueEnabled() const {
  if (auto flag = experimentFlag("skan_update_conversion_value_feature_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.skan.update_conversion_value_enabled", false);
}

double APMRemoteConfig::SKANInitialCVFetchDelay() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.skan.initial_cv_fetch_delay_sec", 120, 3600, 30);
}

double APMRemoteConfig::SKANCVFetchRetryInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.skan.cv_fetch_retry_interval_sec", 120, 3600, 30);
}

int32_t APMRemoteConfig::SKANCVFetchRetryLimit() const {
  return intValueFromCacheWithKey("measurement.skan.cv_fetch_retry_limit", 4, 10, 1);
}

double APMRemoteConfig::SKANFirstWindowCVFetchDelay() const {
  // The first window has keys of its own, with a shorter default and a lower minimum than the
  // general delay above: 20 seconds and 1 second against 120 and 30.
  return timeIntervalInSecondsFromCacheWithKey("measurement.skan.first_window.initial_cv_fetch_delay_sec", 20, 3600, 1);
}

double APMRemoteConfig::SKANFirstWindowCVFetchRetryInterval() const {
  return timeIntervalInSecondsFromCacheWithKey("measurement.skan.first_window.cv_fetch_retry_interval_sec", 120, 3600, 30);
}

int32_t APMRemoteConfig::SKANFirstWindowCVFetchRetryLimit() const {
  return intValueFromCacheWithKey("measurement.skan.first_window.cv_fetch_retry_limit", 4, 10, 1);
}

double APMRemoteConfig::SKANFirstWindowUploadInterval() const {
  // Half an hour by default, within 15 seconds to 1 day.
  return timeIntervalInSecondsFromCacheWithKey("measurement.skan.first_window.upload_interval_sec", 1800, 86400, 15);
}

bool APMRemoteConfig::consentSignalsG2Enabled() const {
  // Reads the flags copied at the last activation, not the live ones, so the answer cannot change
  // in between. After reset the copy is empty and the cached setting decides.
  if (auto flag = activatedExperimentFlag("gcs_g2_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.upload.gcs_g2_enabled", false);
}

bool APMRemoteConfig::DMAConsentEnabled() const {
  // Uses the activated copy as consentSignalsG2Enabled does, so both consent features switch
  // together when a snapshot is activated.
  if (auto flag = activatedExperimentFlag("dma_consent_enabled")) return *flag;
  return boolValueFromCacheWithKey("measurement.upload.dma_consent_enabled", false);
}
