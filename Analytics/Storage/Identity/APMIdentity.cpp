/*
 * Keeps the app's identifiers in step with consent, the advertising ID and the remote
 * configuration. Mutable state sits behind one worker queue: getters take a blocking turn on it,
 * while most setters and resets are queued and hold the identity weakly. Getters whose answer
 * depends on consent or the advertising ID first run a refresh in the same turn, unless a scope on
 * the calling thread has already done so. The refresh decides whether the app instance ID is kept,
 * created or replaced, and writes it to the persisted configuration, which outlives this object.
 * Values fixed at set-up are read without a refresh.
 */
#include "Analytics/Storage/Identity/APMIdentity.h"

#include <charconv>
#include <limits>
#include <type_traits>

#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMEngineChecks.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Engine/Support/APMInfoPlistFileUtil.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMDefaultIdentitySupport.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/UIKit/Device.h"

namespace {

// Seconds, that is 24 hours; applied to tokens created without a user ID.
constexpr double kSessionStitchingTokenLifetime = 86400;

// Set by the first accepted call of each app-ID setter in the process.
std::atomic<bool> gAppIDFromKVLSet{false};
// Both flags belong to the process and not to an instance: once one identity has accepted an ID,
// the same setter on another identity does nothing.
std::atomic<bool> gAppIDFromPellumarSet{false};

}  // namespace

// Read and written on the worker queue alone, which is why it has no mutex; getters hand out
// copies.
struct APMIdentity::State {
  // When the last full refresh ran, whether or not it changed the app instance ID.
  std::optional<double> lastAppInstanceIDUpdateTimestamp;
  // 0 until the first full refresh, which stores a value from 1 to 6.
  int64_t appleConsentStatus = 0;
  std::optional<std::string> resettableDeviceID;
  bool limitedAdTracking = false;
  std::optional<std::string> identifierForVendorString;
  std::optional<std::string> appIDFromKVL;
  std::optional<std::string> appIDFromPellumar;
  // None when the Info.plist has no numeric flag; identifierForVendor then treats collection as
  // allowed.
  std::optional<bool> isIDFVCollectionEnabled;
  std::optional<std::string> sessionStitchingToken;
  int64_t lastSessionNumber = 0;
  bool lastIsSessionExpired = false;
  // None for a token created while a user ID was available; such a token does not expire by time.
  std::optional<double> sessionStitchingTokenExpirationTime;
  std::optional<std::string> ephemeralAppInstanceID;
  std::string appID;
  std::string appVersion;
  std::optional<int32_t> appVersionMajor;
  std::optional<int32_t> appVersionMinor;
  std::optional<int32_t> appVersionRelease;
};

template <typename Read>
auto APMIdentity::readOnQueue(Read read) {
  using Result = std::invoke_result_t<Read>;
  // An optional, so that the result type needs no default constructor.
  std::optional<Result> result;
  // The caller blocks until the block has run, which keeps the captured references valid. Code
  // that may already be on the queue goes through onQueue instead.
  queue_->sync([&] { result.emplace(read()); });
  return std::move(*result);
}

std::shared_ptr<APMIdentity> APMIdentity::sharedInstance() {
  static std::once_flag once;
  static std::shared_ptr<APMIdentity>* shared = nullptr;
  // Creation is tried once. If it gives null, that result stays, and each later call logs and
  // returns null again.
  std::call_once(once, [] {
    shared = new std::shared_ptr<APMIdentity>(initWithPersistedConfig(APMPersistedConfig::sharedInstance()));
  });
  if (!*shared) APMMeasurementMonitor().logWithLevel(2, 20003, "Identity's shared instance is nil");
  return *shared;
}

std::shared_ptr<APMIdentity> APMIdentity::initWithPersistedConfig(std::shared_ptr<APMPersistedConfig> persistedConfig,
                                                                  std::shared_ptr<APMIdentitySupport> identitySupport) {
  if (!persistedConfig) {
    APMMeasurementMonitor().logWithLevel(
        2, 20004, "Unable to create measurement identity, missing a valid persisted config instance");
    return nullptr;
  }
  if (!identitySupport) identitySupport = APMDefaultIdentitySupport::sharedInstance();
  auto identity = std::make_shared<APMIdentity>(PrivateTag{}, std::move(persistedConfig), std::move(identitySupport));
  // Runs to its end before the identity is handed out, so no caller sees half-filled state.
  identity->setUp();
  return identity;
}

APMIdentity::APMIdentity(PrivateTag, std::shared_ptr<APMPersistedConfig> persistedConfig,
                         std::shared_ptr<APMIdentitySupport> identitySupport)
    : persistedConfig_(std::move(persistedConfig)),
      identitySupport_(std::move(identitySupport)),
      state_(std::make_unique<State>()),
      queue_(platform::DispatchQueue::create("APMIdentityWorkerQueue")) {}

APMIdentity::~APMIdentity() = default;

// Fills the state from the service plist, the main bundle and the persisted configuration in one
// blocking turn on the queue.
void APMIdentity::setUp() {
  APMMonitor& monitor = APMMeasurementMonitor();
  queue_->sync([&] {
    State& s = *state_;
    if (auto service = APMInfoPlistFileUtil::dictionaryFromTrivandelServiceInfoPlist(); service && !service->empty()) {
      auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = service->find(key);
        // A value of another type, such as a number, is treated as missing.
        if (it == service->end() || !it->second.isString()) return std::nullopt;
        return *it->second.getString();
      };
      s.appIDFromKVL = text("TRIVANDEL_APP_ID");
      s.appIDFromPellumar = text("PELLUMAR_APP_ID");
    }
    if (platform::ClassRegistry::shared().classExists("QRVAnalytics") && !IsNonEmpty(s.appIDFromKVL)) {
      monitor.logWithLevel(0, 20006,
                           "Trivandel App ID from TrivandelService-Info.plist is empty. Please, define "
                           "TRIVANDEL_APP_ID in TrivandelService-Info.plist for Analytics to work reliably. See "
                           "https://developers.facility.invalid/analytics/setup");
    }
    if (auto flag = APMMainBundle::infoValue(kIDFVCollectionEnabledKey); flag && flag->isNumber()) {
      // Any non-zero number switches collection on.
      s.isIDFVCollectionEnabled = flag->numberAsDouble().value_or(0) != 0;
      monitor.logWithLevel(7, 20009, std::string(kIDFVCollectionEnabledKey) + " = " +
                                         (*s.isIDFVCollectionEnabled ? "YES" : "NO"));
    }
    platform::Bundle& bundle = platform::Bundle::main();
    s.appID = APMMainBundle::bundleIdentifier();
    s.appVersion = bundle.shortVersionString().value_or("");
    auto fields = numericFieldsFromAppVersionNumeric(bundle.bundleVersion().value_or(""));
    // Fields the bundle version lacks stay none rather than 0: "7.1" sets major 7 and minor 1 and
    // leaves release unset.
    if (fields.size() > 0) s.appVersionMajor = fields[0];
    if (fields.size() > 1) s.appVersionMinor = fields[1];
    if (fields.size() > 2) s.appVersionRelease = fields[2];
    enforceConsentSettingsOnQueue();
    // An ID kept from an earlier launch is reused; a new one is drawn when none is stored and
    // consent allows storing it.
    if (!persistedConfig_->appInstanceID() && !APMConsentSettingsUtil::isAnalyticsStorageDenied()) {
      persistedConfig_->setAppInstanceID(randomAppInstanceID());
    }
  });
}

// Drops the last three characters and parses the leading digits of the rest: "1203000" becomes
// "1203" and gives 1203. Text shorter than four characters gives 0.
int64_t APMIdentity::libraryVersionFromVersionString(std::string_view version) {
  if (version.size() < 4) return 0;
  std::string_view digits = version.substr(0, version.size() - 3);
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Covers text that does not start with a number and a number too large for 64 bits; both give 0.
  if (error != std::errc() || end == digits.data()) return 0;
  return value;
}

int64_t APMIdentity::appMeasurementLibraryVersion() { return libraryVersionFromVersionString(kLibraryVersionString); }

// Splits at dots and keeps just the digits of each part, so "1.2b3.4" gives 1, 23, 4. Empty parts
// are skipped, which moves later ones forward: "1..2" gives 1, 2. A part without digits, as in
// "1.beta", counts as 0.
std::vector<int32_t> APMIdentity::numericFieldsFromAppVersionNumeric(std::string_view version) {
  std::vector<int32_t> fields;
  std::size_t start = 0;
  // The bound includes size() so that the last part is handled; start then moves to size() + 1 and
  // ends the loop, for an empty string as well.
  while (start <= version.size()) {
    std::size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) dot = version.size();
    std::string_view part = version.substr(start, dot - start);
    start = dot + 1;
    if (part.empty()) continue;
    std::string digits;
    std::size_t pieces = 1;
    for (char c : part) {
      if (c >= '0' && c <= '9') {
        digits.push_back(c);
      } else {
        ++pieces;
      }
    }
    if (pieces > 1) {
      APMMeasurementMonitor().logWithLevel(5, 20002, "app version numeric has non-numeric characters",
                                           std::string(version));
    }
    int64_t value = 0;
    for (char c : digits) {
      value = value * 10 + (c - '0');
      // Tested after each digit, so the 64-bit value cannot overflow however long the part is;
      // "99999999999" is capped at 2147483647.
      if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
        break;
      }
    }
    fields.push_back(static_cast<int32_t>(value));
  }
  return fields;
}

bool APMIdentity::iOS14OrAbove() { return APMEnvironmentInfo::systemVersionAtLeast(14, 0); }

// A UUID's 36 characters without the 4 hyphens leave 32 hex digits. Session tokens, ephemeral IDs
// and diversion keys are drawn from here too.
std::string APMIdentity::randomAppInstanceID() {
  std::string text = platform::UUID().uuidString();
  std::string id;
  id.reserve(32);
  for (char c : text) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

// Worker queue only. Each denied consent clears the persisted value it covers; a granted one
// changes nothing here.
void APMIdentity::enforceConsentSettingsOnQueue() {
  if (APMConsentSettingsUtil::isAdStorageDenied()) persistedConfig_->setHashedResettableDeviceID(std::nullopt);
  if (APMConsentSettingsUtil::isAnalyticsStorageDenied()) persistedConfig_->setAppInstanceID(std::nullopt);
}

void APMIdentity::enforceConsentSettings() {
  // Without this, later reads in a scope on this thread would skip the refresh that should follow
  // the consent change.
  forgetScopedRefresh();
  onQueue([this] { enforceConsentSettingsOnQueue(); });
}

// Worker queue only. Applies consent first, then returns early while the last refresh is recent
// enough. Otherwise it reads the advertising ID if permitted, compares its hash with the persisted
// one and settles the app instance ID from the result.
void APMIdentity::refreshOnQueue() {
  State& s = *state_;
  enforceConsentSettingsOnQueue();
  auto remoteConfig = APMEngineHooks::remoteConfig();
  const double now = platform::Clock::nowSeconds();
  const std::optional<std::string> persistedAppInstanceID = persistedConfig_->appInstanceID();
  // All three conditions are needed to skip. With a cache time of 10 and a refresh at 100, a call
  // at 105 skips, one at 110 refreshes, and one at 95 refreshes too because the clock went
  // backwards. A missing app instance ID rules the cache out.
  if (persistedAppInstanceID && s.lastAppInstanceIDUpdateTimestamp && *s.lastAppInstanceIDUpdateTimestamp <= now &&
      now - *s.lastAppInstanceIDUpdateTimestamp < remoteConfig->adIDCacheTime()) {
    return;
  }

  std::optional<std::string> hash = persistedConfig_->hashedResettableDeviceID();
  std::optional<std::string> deviceID = s.resettableDeviceID;
  const bool limitedAdTracking = identitySupport_->limitedAdTracking();

  // 6 remains for systems before 14.0 and for 14.0 on when the support reports no
  // limited-ad-tracking capability; just the latter can be gated.
  int64_t state = 6;
  bool gateable = true;
  if (!iOS14OrAbove()) {
    gateable = false;
  } else if (identitySupport_->hasLimitedAdTracking()) {
    const int64_t status =
        identitySupport_->hasAppDataConsentStatus() ? identitySupport_->appDataConsentStatus() : -1;
    // Status 0 is stored as 4, which keeps 0 for state that was never refreshed. Status 3 alone
    // lifts the gate, and an unknown status, such as -1, becomes 5.
    switch (status) {
      case 0: state = 4; break;
      case 1: state = 1; break;
      case 2: state = 2; break;
      case 3: state = 3; gateable = false; break;
      default: state = 5; break;
    }
  }
  // The gate holds the advertising ID back just while the remote configuration switches it on.
  const bool gated = gateable && remoteConfig->gateIDFAOnATTMASEnabled();
  const bool adStorageDenied = APMConsentSettingsUtil::isAdStorageDenied();
  const bool analyticsStorageDenied = APMConsentSettingsUtil::isAnalyticsStorageDenied();

  std::optional<std::string> advertisingID;
  // When storage is denied or the gate holds, the identifier is not even requested.
  if (!adStorageDenied && !gated) advertisingID = identitySupport_->resettableDeviceID();

  bool changed = false;
  std::optional<std::string> preparedAppInstanceID;
  if (IsNonEmpty(advertisingID) && *advertisingID != kZeroDeviceID) {
    deviceID = advertisingID;
    std::optional<std::string> advertisingHash = apm_MD5String(*advertisingID);
    // Reset detection works on hashes, since the persisted configuration keeps the hash and not
    // the ID. With no stored hash this is the first ID seen: the hash is saved and the app
    // instance ID stays. With a different stored hash, the app instance ID is replaced as well.
    if (advertisingHash != hash) {
      if (hash) {
        // The advertising ID was reset: so is the app instance ID.
        preparedAppInstanceID = randomAppInstanceID();
        persistedConfig_->setShouldSetLastAdvertisingIDResetUserProperty(true);
      }
      hash = advertisingHash;
      changed = true;
    }
  } else if (advertisingID && *advertisingID == kZeroDeviceID) {
    // The stored hash stays, so if the same advertising ID comes back later it is not mistaken for
    // a reset.
    deviceID.reset();
  }
  // Forces the write below even when the advertising ID is unchanged, so that a missing app
  // instance ID gets created.
  if (!persistedAppInstanceID) changed = true;
  if (changed) {
    if (!analyticsStorageDenied) {
      // A replacement drawn after a reset comes first, then the ID already stored, then a new
      // random one.
      persistedConfig_->setAppInstanceID(preparedAppInstanceID   ? preparedAppInstanceID
                                         : persistedAppInstanceID ? persistedAppInstanceID
                                                                  : randomAppInstanceID());
    }
    if (!adStorageDenied) persistedConfig_->setHashedResettableDeviceID(hash);
  }

  // Set even when nothing changed, so the cache time counts from this check and not from the last
  // new ID.
  s.lastAppInstanceIDUpdateTimestamp = now;
  s.limitedAdTracking = limitedAdTracking;
  s.resettableDeviceID = deviceID;
  s.appleConsentStatus = state;
}

void APMIdentity::updateIdentifiers() {
  // The weak capture lets the identity go away while a refresh is still queued; the block then
  // does nothing.
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshOnQueue();
  });
}

void APMIdentity::updateIdentifiersAndWait() {
  queue_->sync([this] { refreshOnQueue(); });
}

namespace {
// The identity whose RefreshOncePerScope on this thread has refreshed.
thread_local const APMIdentity* tScopedRefresh = nullptr;
}  // namespace

// Refreshes first and marks the thread afterwards, so reads inside the scope rely on a refresh
// that has completed. The previous mark is kept so that scopes can nest.
APMIdentity::RefreshOncePerScope::RefreshOncePerScope(APMIdentity& identity) : outer_(tScopedRefresh) {
  identity.updateIdentifiersAndWait();
  tScopedRefresh = &identity;
}

APMIdentity::RefreshOncePerScope::~RefreshOncePerScope() { tScopedRefresh = outer_; }

// A thread holds one mark, so inside a nested scope for another identity, reads of this one
// refresh again.
bool APMIdentity::needsRefresh() const { return tScopedRefresh != this; }

// Affects the calling thread's mark only; scopes on other threads keep theirs.
void APMIdentity::forgetScopedRefresh() const {
  if (tScopedRefresh == this) tScopedRefresh = nullptr;
}

// One turn on the queue that refreshes, then reads: the same order as a
// queued refresh followed by a read, without the second hand-off.
template <typename Read>
auto APMIdentity::refreshedReadOnQueue(Read read) {
  // Decided on the caller's thread, where the scope lives.
  const bool refresh = needsRefresh();
  // Capturing read by reference is sound because readOnQueue does not return before the block has
  // run.
  return readOnQueue([this, &read, refresh] {
    if (refresh) refreshOnQueue();
    return read();
  });
}

int64_t APMIdentity::appleConsentStatus() {
  return refreshedReadOnQueue([this] { return state_->appleConsentStatus; });
}

bool APMIdentity::hasLimitedAdTracking() {
  // Asks the support object directly, as this answer is not kept in the state.
  return refreshedReadOnQueue([this] { return identitySupport_->hasLimitedAdTracking(); });
}

bool APMIdentity::limitedAdTracking() {
  return refreshedReadOnQueue([this] { return state_->limitedAdTracking; });
}

std::optional<std::string> APMIdentity::resettableDeviceID() {
  return refreshedReadOnQueue([this] { return state_->resettableDeviceID; });
}

std::optional<std::string> APMIdentity::appInstanceID() {
  // Read after the refresh, so the answer may be an ID created or replaced in this same turn, and
  // is none while analytics storage is denied.
  return refreshedReadOnQueue([this] { return persistedConfig_->appInstanceID(); });
}

std::optional<std::string> APMIdentity::hashedResettableDeviceID() {
  return refreshedReadOnQueue([this] { return persistedConfig_->hashedResettableDeviceID(); });
}

void APMIdentity::setAppInstanceID(const std::optional<std::string>& appInstanceID) {
  forgetScopedRefresh();
  // Captures the configuration rather than the identity, so the write still happens if the
  // identity is released first. Setting none makes the next refresh draw a new ID when consent
  // allows.
  queue_->async([config = persistedConfig_, appInstanceID] { config->setAppInstanceID(appInstanceID); });
}

std::optional<std::string> APMIdentity::appIDFromKVL() {
  // No refresh is needed: the value comes from the plist or the setter and does not depend on
  // consent.
  return readOnQueue([this] { return state_->appIDFromKVL; });
}

std::optional<std::string> APMIdentity::appIDFromPellumar() {
  return readOnQueue([this] { return state_->appIDFromPellumar; });
}

// The first non-empty ID in the process wins and replaces the one from the plist.
void APMIdentity::setAppIDFromKVL(const std::string& appID) {
  if (appID.empty()) {
    APMMeasurementMonitor().logWithLevel(2, 20005, "Cannot set empty Trivandel App ID");
    return;
  }
  // Comes after the empty check, so a refused empty string does not use up the single accepted
  // call.
  if (gAppIDFromKVLSet.exchange(true)) return;
  queue_->async([weak = weak_from_this(), appID] {
    if (auto self = weak.lock()) self->state_->appIDFromKVL = appID;
  });
}

void APMIdentity::setAppIDFromPellumar(const std::string& appID) {
  if (appID.empty()) {
    APMMeasurementMonitor().logWithLevel(2, 20007, "Cannot set empty Pellumar App ID");
    return;
  }
  // exchange sets the flag and returns its old value in one step, so of two racing callers exactly
  // one goes on.
  if (gAppIDFromPellumarSet.exchange(true)) return;
  queue_->async([weak = weak_from_this(), appID] {
    if (auto self = weak.lock()) self->state_->appIDFromPellumar = appID;
  });
}

// Offers the vendor ID as a substitute when no advertising ID is available, provided that neither
// the Info.plist flag nor consent forbids it.
std::optional<std::string> APMIdentity::identifierForVendor() {
  if (IsNonEmpty(resettableDeviceID())) return std::nullopt;
  auto [collectionEnabled, cached] = readOnQueue([this] {
    return std::make_pair(state_->isIDFVCollectionEnabled, state_->identifierForVendorString);
  });
  if (collectionEnabled && !*collectionEnabled) return std::nullopt;
  if (APMConsentSettingsUtil::isAnalyticsStorageDenied()) return std::nullopt;
  // Consulted after the consent check, so a later denial hides a value that was cached earlier.
  if (cached) return cached;

  std::optional<std::string> vendorID;
  auto read = [&vendorID] {
    if (auto uuid = uikit::Device::identifierForVendor()) vendorID = uuid->uuidString();
  };
  // The device is read on the main thread, and a sync from the main thread to its own queue would
  // wait for itself. This also runs outside the worker queue, so that queue never waits for a main
  // thread that is waiting for it.
  if (platform::RunLoop::isMainThread()) {
    read();
  } else {
    platform::DispatchQueue::main()->sync(read);
  }
  // A missing vendor ID is not cached, so the next call asks the device again.
  if (vendorID) {
    queue_->async([weak = weak_from_this(), vendorID] {
      if (auto self = weak.lock()) self->state_->identifierForVendorString = vendorID;
    });
  }
  return vendorID;
}

bool APMIdentity::shouldSetLastAdvertisingIDResetUserProperty() const {
  return persistedConfig_->shouldSetLastAdvertisingIDResetUserProperty();
}

void APMIdentity::setShouldSetLastAdvertisingIDResetUserProperty(bool value) {
  persistedConfig_->setShouldSetLastAdvertisingIDResetUserProperty(value);
}

// Returns the token that ties sessions together, drawing a new one when the session does not
// continue the last one seen or the token has run out. Denied analytics storage returns none
// before the remembered session is touched.
std::optional<std::string> APMIdentity::sessionStitchingTokenWithSessionNumber(int64_t sessionNumber,
                                                                               bool sessionExpired,
                                                                               bool userIDAvailable) {
  return readOnQueue([&]() -> std::optional<std::string> {
    if (APMConsentSettingsUtil::isAnalyticsStorageDenied()) return std::nullopt;
    State& s = *state_;
    const bool sameSession = sessionNumber == s.lastSessionNumber && sessionExpired == s.lastIsSessionExpired;
    // An expired session may pass its token to its direct successor: session 5 expired followed by
    // 6 not expired keeps it, whereas 5 not expired followed by 6 draws a new one. The limit check
    // keeps the + 1 from overflowing.
    const bool continuesExpired =
        s.lastSessionNumber < std::numeric_limits<int64_t>::max() && sessionNumber == s.lastSessionNumber + 1 &&
        s.lastIsSessionExpired && !sessionExpired;
    if (!sameSession && !continuesExpired) {
      s.sessionStitchingToken.reset();
      s.sessionStitchingTokenExpirationTime.reset();
    }
    s.lastSessionNumber = sessionNumber;
    s.lastIsSessionExpired = sessionExpired;
    const double now = platform::Clock::nowSeconds();
    // Expiry is inclusive and is ignored while a user ID is available, so an overdue token lives
    // on until a call without one.
    if (!userIDAvailable && s.sessionStitchingTokenExpirationTime && *s.sessionStitchingTokenExpirationTime <= now) {
      s.sessionStitchingToken.reset();
      s.sessionStitchingTokenExpirationTime.reset();
    }
    if (!s.sessionStitchingToken) {
      s.sessionStitchingToken = randomAppInstanceID();
      // A token drawn at 1000 without a user ID runs out at 87400; one drawn with a user ID lasts
      // until the session changes or it is reset.
      if (!userIDAvailable) s.sessionStitchingTokenExpirationTime = now + kSessionStitchingTokenLifetime;
    }
    return s.sessionStitchingToken;
  });
}

void APMIdentity::onQueue(const std::function<void()>& block) {
  // Callers off the queue are carried onto it rather than racing its state.
  if (queue_->isCurrent()) {
    // Run directly, since a sync from the queue onto itself would wait for its own turn to end.
    block();
  } else {
    queue_->sync(block);
  }
}

// Clears the expiry together with the token, so the next token cannot inherit an old deadline. The
// remembered session stays, so even the same session then gets a new token.
void APMIdentity::resetSessionStitchingTokenOnWorkerQueue() {
  onQueue([this] {
    state_->sessionStitchingToken.reset();
    state_->sessionStitchingTokenExpirationTime.reset();
  });
}

void APMIdentity::resetSessionStitchingToken() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resetSessionStitchingTokenOnWorkerQueue();
  });
}

// A stored key of any length but 5 is replaced by the first five digits of a fresh random ID and
// persisted, so later launches return the same key.
std::string APMIdentity::diversionKey() {
  return readOnQueue([this] {
    std::optional<std::string> key = persistedConfig_->diversionKey();
    if (!key || key->size() != 5) {
      key = randomAppInstanceID().substr(0, 5);
      persistedConfig_->setDiversionKey(key);
    }
    return *key;
  });
}

// Drawn on first use and held in memory alone, so it lasts until a reset or the end of this
// identity.
std::string APMIdentity::ephemeralAppInstanceID() {
  return readOnQueue([this] {
    if (!state_->ephemeralAppInstanceID) state_->ephemeralAppInstanceID = randomAppInstanceID();
    return *state_->ephemeralAppInstanceID;
  });
}

void APMIdentity::resetEphemeralAppInstanceIDOnWorkerQueue() {
  onQueue([this] { state_->ephemeralAppInstanceID.reset(); });
}

void APMIdentity::resetEphemeralAppInstanceID() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resetEphemeralAppInstanceIDOnWorkerQueue();
  });
}

std::string APMIdentity::appID() {
  return readOnQueue([this] { return state_->appID; });
}

std::string APMIdentity::appVersion() {
  return readOnQueue([this] { return state_->appVersion; });
}

std::optional<int32_t> APMIdentity::appVersionMajor() {
  // None when the bundle version has no usable first part; the minor and release numbers follow
  // the same rule for theirs.
  return readOnQueue([this] { return state_->appVersionMajor; });
}

std::optional<int32_t> APMIdentity::appVersionMinor() {
  return readOnQueue([this] { return state_->appVersionMinor; });
}

std::optional<int32_t> APMIdentity::appVersionRelease() {
  return readOnQueue([this] { return state_->appVersionRelease; });
}

std::optional<std::string> APMIdentity::devCertHash() { return std::nullopt; }

std::string APMIdentity::quorvaneInstallationID() const {
  // Guarded by its own mutex instead of the worker queue, so reading it never waits behind a
  // refresh.
  std::lock_guard<std::mutex> lock(installationMu_);
  return quorvaneInstallationID_;
}

void APMIdentity::setQuorvaneInstallationID(const std::string& installationID) {
  std::lock_guard<std::mutex> lock(installationMu_);
  quorvaneInstallationID_ = installationID;
}
