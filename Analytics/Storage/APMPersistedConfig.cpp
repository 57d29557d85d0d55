/*
 * Keeps the engine's settings in one key-value store, chosen when the object is made, and gives
 * typed access to them. Most reads and writes run synchronously on serialQueue_, and the typed
 * setters then arm a flush that runs one second later. lock_ guards only the armed flush, not the
 * values. Writing also carries the server's choice of storage location, once it is known, to the
 * hooks, where the next initWithSuiteName picks it up.
 */
#include "Analytics/Storage/APMPersistedConfig.h"

#include <random>

#include "Analytics/Engine/Monitor/APMKeyValueStore.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMPersistentDictionary.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/DispatchWorkItem.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

using platform::Value;

std::string K(std::string_view name) { return APMPersistedConfig::key(name); }

}  // namespace

std::shared_ptr<APMPersistedConfig> APMPersistedConfig::sharedInstance() {
  // The pointer is allocated once and never freed, so the instance is not destroyed during process
  // exit while other code may still use it. A failed creation is kept too: later calls return null
  // and log again without retrying.
  static std::shared_ptr<APMPersistedConfig>* shared =
      new std::shared_ptr<APMPersistedConfig>(initWithSuiteName(kSuiteName));
  if (!*shared) APMMeasurementMonitor().logWithLevel(1, 27001, "PersistedConfig's shared instance is nil");
  return *shared;
}

std::shared_ptr<APMPersistedConfig> APMPersistedConfig::initWithSuiteName(const std::string& name) {
  if (name.empty()) return nullptr;
  std::shared_ptr<APMKeyValueStore> store;
  // The file is moved before the store is opened, so that the store finds the values at its own
  // location. Opening first could leave it with an empty or outdated view.
  if (APMEngineHooks::persistentConfigInApplicationSupportEnabled()) {
    APMMovePersistedConfigToMeasurementDirectory(name);
    store = APMPersistentDictionary::initWithFileName(name);
  } else {
    APMMovePersistedConfigToUserDefaults(name);
    store = std::make_shared<APMUserDefaults>(name);
  }
  if (!store) return nullptr;
  return std::shared_ptr<APMPersistedConfig>(new APMPersistedConfig(name, std::move(store)));
}

// Uses the given store as it is, without moving any files or asking the hooks for a location.
std::shared_ptr<APMPersistedConfig> APMPersistedConfig::initWithSuiteName(const std::string& name,
                                                                      std::shared_ptr<APMKeyValueStore> store) {
  if (name.empty() || !store) return nullptr;
  return std::shared_ptr<APMPersistedConfig>(new APMPersistedConfig(name, std::move(store)));
}

APMPersistedConfig::APMPersistedConfig(std::string name, std::shared_ptr<APMKeyValueStore> store)
    : name_(std::move(name)), store_(std::move(store)), serialQueue_(platform::DispatchQueue::create("APMPersistedConfig")) {}

// Cancels the armed flush without running it. An owner that needs the latest writes on disk calls
// flushBeforeTermination first.
APMPersistedConfig::~APMPersistedConfig() { cancelScheduledSynchronize(); }

// Common path of the typed reads. The reader's return type decides the result, and an empty key
// gives that type's empty value (none, false or 0) without touching the store. Capturing by
// reference is sound because sync returns only after the block has run, so the key's characters
// need to live only for the call.
template <typename Read>
auto APMPersistedConfig::onQueue(std::string_view key, Read read) const {
  using Result = decltype(read(*store_, key));
  Result result{};
  if (key.empty()) return result;
  serialQueue_->sync([&] { result = read(*store_, key); });
  return result;
}

std::optional<Value> APMPersistedConfig::objectForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.objectForKey(k); });
}

bool APMPersistedConfig::boolForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.boolForKey(k); });
}

int64_t APMPersistedConfig::int64ForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.integerForKey(k); });
}

// Reads from the store passed in, not from store_, and so does not go through serialQueue_.
int64_t APMPersistedConfig::int64ForKey(std::string_view key, const APMKeyValueStore& userDefault) {
  if (key.empty()) return 0;
  return userDefault.integerForKey(key);
}

double APMPersistedConfig::doubleForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.doubleForKey(k); });
}

std::optional<std::string> APMPersistedConfig::stringForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.stringForKey(k); });
}

std::optional<Value::Dictionary> APMPersistedConfig::dictionaryForKey(std::string_view key) const {
  return onQueue(key, [](const APMKeyValueStore& store, std::string_view k) { return store.dictionaryForKey(k); });
}

// Gives none for a missing value or one of another type, so callers can tell a stored 0 from no
// value. midnightOffset depends on this.
std::optional<Value> APMPersistedConfig::numberForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->isNumber()) return std::nullopt;
  return value;
}

// Changes the store but arms no flush. The object properties below use it directly, so their
// values rely on a later flush or on the store's own writing.
void APMPersistedConfig::setObjectWithoutFlush(const Value& value, std::string_view key) {
  if (key.empty()) return;
  serialQueue_->sync([&] { store_->setObject(value, key); });
}

void APMPersistedConfig::setBool(bool value, std::string_view key) {
  setObjectWithoutFlush(Value(value), key);
  scheduleSynchronizeToDisk();
}

void APMPersistedConfig::setInt64(int64_t value, std::string_view key) {
  setObjectWithoutFlush(Value(value), key);
  scheduleSynchronizeToDisk();
}

void APMPersistedConfig::setDouble(double value, std::string_view key) {
  setObjectWithoutFlush(Value(value), key);
  scheduleSynchronizeToDisk();
}

void APMPersistedConfig::setString(const std::optional<std::string>& value, std::string_view key) {
  // No value is handed to the store as a null Value under the same key.
  setObjectWithoutFlush(value ? Value(*value) : Value(), key);
  scheduleSynchronizeToDisk();
}

void APMPersistedConfig::setDictionary(const std::optional<Value::Dictionary>& value, std::string_view key) {
  if (!key.empty()) {
    // The status is carried out of the block so that logging happens off the queue. A refused
    // dictionary is only logged; the flush is still armed, as it is for an empty key.
    platform::Status stored;
    serialQueue_->sync([&] { stored = store_->setObject(value ? Value(*value) : Value(), key); });
    if (!stored.ok()) APMMeasurementMonitor().logWithLevel(1, 27002, "Unsupported value passed in dictionary");
  }
  scheduleSynchronizeToDisk();
}

void APMPersistedConfig::setNumber(const std::optional<Value>& value, std::string_view key) {
  // A value of another type is ignored completely, with neither a write nor a flush. Null is let
  // through and reaches the store as a null Value.
  if (value && !value->isNull() && !value->isNumber()) return;
  setObjectWithoutFlush(value ? *value : Value(), key);
  scheduleSynchronizeToDisk();
}

// Arms no flush; a caller that wants the cleared state on disk soon must synchronize afterwards.
void APMPersistedConfig::clearValues() {
  serialQueue_->sync([&] { store_->clearAllData(); });
}

void APMPersistedConfig::synchronizeToDisk() {
  // The main thread does not wait for the disk: there the call only arms the delayed flush, and
  // the values are not yet written when it returns. On other threads the store synchronizes before
  // the return.
  if (platform::RunLoop::isMainThread()) {
    scheduleSynchronizeToDisk();
    return;
  }
  store_->synchronize();
}

// Works at once on whatever thread calls it, the main thread included, since a flush one second
// away might come after the process has ended. The armed flush is cancelled first because this
// call replaces it.
void APMPersistedConfig::flushBeforeTermination() {
  cancelScheduledSynchronize();
  store_->synchronize();
  store_->writePendingChanges();
}

void APMPersistedConfig::cancelScheduledSynchronize() {
  std::lock_guard<std::mutex> lock(lock_);
  if (synchronizeBlock_) synchronizeBlock_->cancel();
  synchronizeBlock_.reset();
}

void APMPersistedConfig::scheduleSynchronizeToDisk() {
  {
    // Cancel and re-arm under one lock so two writers cannot both leave a flush armed.
    std::lock_guard<std::mutex> lock(lock_);
    if (synchronizeBlock_) synchronizeBlock_->cancel();
    // The block holds the store weakly, so a waiting flush does not keep it alive and does nothing
    // once it is gone.
    std::weak_ptr<APMKeyValueStore> weak = store_;
    synchronizeBlock_ = std::make_shared<platform::DispatchWorkItem>([weak] {
      if (auto store = weak.lock()) store->synchronize();
    });
    serialQueue_->after(1.0, synchronizeBlock_);
  }
  // Called after the block above has released lock_, so the hooks never run while it is held.
  updateConfigStoreMigrationFlagIfNeeded();
}

void APMPersistedConfig::updateConfigStoreMigrationFlagIfNeeded() {
  // Writes made before the engine's start loaded its configuration would
  // copy the default instead of the server's choice.
  if (!shouldCheckConfigStoreMigrationFlag_.load() || !APMEngineHooks::hasEngineRemoteConfig()) return;
  // Only the caller that clears the flag applies the remote setting.
  if (!shouldCheckConfigStoreMigrationFlag_.exchange(false)) return;
  // This object keeps the store it was made with; the copied choice matters when a configuration
  // is next created. The flag is cleared by then, so later writes skip this step.
  APMEngineHooks::setPersistentConfigInApplicationSupportEnabled(
      APMEngineHooks::remoteConfig()->persistentConfigInApplicationSupportEnabled());
}

// ---- Typed properties

#define APM_DOUBLE_PROPERTY(getter, setter, keyName)                         \
  double APMPersistedConfig::getter() const { return doubleForKey(K(keyName)); } \
  void APMPersistedConfig::setter(double value) { setDouble(value, K(keyName)); }
#define APM_INT64_PROPERTY(getter, setter, keyName)                           \
  int64_t APMPersistedConfig::getter() const { return int64ForKey(K(keyName)); } \
  void APMPersistedConfig::setter(int64_t value) { setInt64(value, K(keyName)); }
#define APM_STRING_PROPERTY(getter, setter, keyName)                                            \
  std::optional<std::string> APMPersistedConfig::getter() const { return stringForKey(K(keyName)); } \
  void APMPersistedConfig::setter(const std::optional<std::string>& value) { setString(value, K(keyName)); }
// Booleans are stored as the integers 1 and 0 and read back as integers, any nonzero value being
// true. setBool stores a boolean Value instead, so use one form for a given key.
#define APM_BOOL_PROPERTY(getter, setter, keyName)                                          \
  bool APMPersistedConfig::getter() const { return int64ForKey(K(keyName)) != 0; }           \
  void APMPersistedConfig::setter(bool value) { setInt64(value ? 1 : 0, K(keyName)); }
// Unlike the other property setters, this one arms no flush.
#define APM_OBJECT_PROPERTY(getter, setter, keyName)                                        \
  std::optional<Value> APMPersistedConfig::getter() const { return objectForKey(K(keyName)); } \
  void APMPersistedConfig::setter(const Value& value) { setObjectWithoutFlush(value, K(keyName)); }

// The key strings name values that earlier runs have stored. Renaming one makes its old value
// unreachable, and the getter then acts as if it had never been set.
APM_DOUBLE_PROPERTY(lastDeleteStaleBundlesTimestamp, setLastDeleteStaleBundlesTimestamp, "last_delete_stale")
APM_DOUBLE_PROPERTY(lastSearchAdLookUpTimestamp, setLastSearchAdLookUpTimestamp, "search_ad_last_attempt_timestamp")
APM_INT64_PROPERTY(searchAdRetryCount, setSearchAdRetryCount, "search_ad_number_of_retries")
APM_STRING_PROPERTY(appInstanceID, setAppInstanceID, "app_instance_id")
APM_STRING_PROPERTY(appIDFromKVL, setAppIDFromKVL, "kvl_app_id")
APM_STRING_PROPERTY(appIDFromPellumar, setAppIDFromPellumar, "pellumar_app_id")
APM_STRING_PROPERTY(hashedResettableDeviceID, setHashedResettableDeviceID, "hashed_idfa")
APM_STRING_PROPERTY(diversionKey, setDiversionKey, "diversion_key")
APM_DOUBLE_PROPERTY(lastBackoffTimestamp, setLastBackoffTimestamp, "last_backoff")
APM_DOUBLE_PROPERTY(lastSuccessfulUploadTimestamp, setLastSuccessfulUploadTimestamp, "last_successful_upload")
APM_DOUBLE_PROPERTY(lastFailedUploadTimestamp, setLastFailedUploadTimestamp, "last_failed_upload")
APM_STRING_PROPERTY(appVersion, setAppVersion, "app_version")
APM_STRING_PROPERTY(osVersion, setOSVersion, "os_version")
APM_DOUBLE_PROPERTY(lastMonitorDataSampledTimestamp, setLastMonitorDataSampledTimestamp,
                    "last_monitor_data_sampled_timestamp")
APM_INT64_PROPERTY(firstOpenTimestampMilliseconds, setFirstOpenTimestampMilliseconds, "first_open_timestamp_ms")
APM_STRING_PROPERTY(configServerLastModifiedString, setConfigServerLastModifiedString, "last_modified_since_key")
APM_STRING_PROPERTY(configServerETag, setConfigServerETag, "config_etag")
APM_OBJECT_PROPERTY(loadTimestampValue, setLoadTimestampValue, "load_timestamp")
APM_OBJECT_PROPERTY(allowPersonalizedAds, setAllowPersonalizedAds, "allow_personalized_ads")
APM_STRING_PROPERTY(quorvaneFeatureRollouts, setQuorvaneFeatureRollouts, "quorvane_feature_rollouts")
APM_OBJECT_PROPERTY(deferredDeepLinkRetrievalComplete, setDeferredDeepLinkRetrievalComplete,
                    "deep_link_retrieval_complete")
APM_INT64_PROPERTY(deferredDeepLinkRetryCount, setDeferredDeepLinkRetryCount, "deep_link_retry_count")
APM_BOOL_PROPERTY(shouldSetLastAdvertisingIDResetUserProperty, setShouldSetLastAdvertisingIDResetUserProperty,
                  "set_last_advertising_id_reset")
APM_BOOL_PROPERTY(unmatchedFirstOpenWithoutIDFA, setUnmatchedFirstOpenWithoutIDFA, "unmatched_first_open")
APM_DOUBLE_PROPERTY(lastSessionActivityClockTime, setLastSessionActivityClockTime, "last_engagement_end")
APM_INT64_PROPERTY(sessionNumber, setSessionNumber, "session_number")
APM_INT64_PROPERTY(lastUploadedEventTimestampMillis, setLastUploadedEventTimestampMillis, "last_uploaded_event_millis")
APM_INT64_PROPERTY(SKANEvaluationEventTimeMillis, setSKANEvaluationEventTimeMillis, "skan_evaluation_event_time_millis")
APM_INT64_PROPERTY(SKANEvaluationUpdateBackoffMillis, setSKANEvaluationUpdateBackoffMillis,
                   "skan_evaluation_update_backoff_millis")

#undef APM_DOUBLE_PROPERTY
#undef APM_INT64_PROPERTY
#undef APM_STRING_PROPERTY
#undef APM_BOOL_PROPERTY
#undef APM_OBJECT_PROPERTY

std::optional<Value> APMPersistedConfig::searchAdCampaignValue() const {
  auto value = store_->objectForKey(K("is_search_ad_campaign"));
  if (!value || !value->isNumber()) return std::nullopt;
  return value;
}

void APMPersistedConfig::setSearchAdCampaignValue(const Value& value) {
  // Mirrors the getter, which treats anything but a number as absent. A null therefore cannot
  // clear the stored value, and a write arms no flush.
  if (!value.isNumber()) return;
  store_->setObject(value, K("is_search_ad_campaign"));
}

int64_t APMPersistedConfig::measurementEnabledState() const {
  // Read from the standard user defaults instead of store_, so the choice of storage location does
  // not affect it.
  return int64ForKey(K("measurement_enabled_state"), APMUserDefaults::standardUserDefaults());
}

void APMPersistedConfig::setMeasurementEnabledState(int64_t value) {
  // Written and synchronized in one block on the queue, so the new state does not wait for the
  // delayed flush, which covers only store_.
  serialQueue_->sync([&] {
    APMUserDefaults& standard = APMUserDefaults::standardUserDefaults();
    standard.setInteger(value, K("measurement_enabled_state"));
    standard.synchronize();
  });
}

// Drawn at random on first use and then stored, so later calls return the same offset. A stored 0
// is a valid offset and is not drawn again.
double APMPersistedConfig::midnightOffset() {
  auto stored = numberForKey(K("midnight_offset"));
  if (stored) return stored->numberAsDouble().value_or(0);
  std::random_device device;
  // Both bounds are inclusive, hence the minus one: the offset runs from 0 to 86399.999 seconds,
  // just under a day. A draw of 43200500 milliseconds, for example, becomes 43200.5.
  std::uniform_int_distribution<int64_t> millis(0, 86400000 - 1);
  double offset = static_cast<double>(millis(device)) / 1000.0;
  setDouble(offset, K("midnight_offset"));
  return offset;
}

std::optional<Value> APMPersistedConfig::previousFirstOpenCount() const { return numberForKey(K("previous_first_open_count")); }

void APMPersistedConfig::setPreviousFirstOpenCount(const std::optional<Value>& value) {
  setNumber(value, K("previous_first_open_count"));
}

std::optional<Value::Dictionary> APMPersistedConfig::defaultEventParameters() const {
  return dictionaryForKey(K("default_event_parameters"));
}

void APMPersistedConfig::setDefaultEventParameters(const std::optional<Value::Dictionary>& value) {
  setDictionary(value, K("default_event_parameters"));
}
