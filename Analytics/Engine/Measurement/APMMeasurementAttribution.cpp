// Attribution: conversion values, campaign URLs and deferred deep links,
// on-device conversion measurement. State changes run on the worker queue;
// network, platform and alarm callbacks hold the engine weakly and hand
// their work back to it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Analytics/Engine/Measurement/APMAppEnvironment.h"
#include "Analytics/Engine/Measurement/APMEngineConfig.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMDictionaryQuery.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/StoreKit/SKAdNetwork.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ApplicationDelegate.h"
#include "Platform/UIKit/LaunchOptions.h"

namespace {

// Conversion-value request and reply fields (0-based).
constexpr int32_t kRequestLibraryVersion = 0;
// Each number in this block is a field position in its message, so changing one makes the code
// read or write a different field.
constexpr int32_t kRequestAppID = 1;
constexpr int32_t kRequestAppInstanceID = 2;
constexpr int32_t kRequestSKANVersion = 3;
constexpr int32_t kRequestEvaluationEventTime = 4;
constexpr int32_t kRequestLastUploadedEventTime = 5;
constexpr int32_t kResponseStatus = 0;
constexpr int32_t kResponseMessage = 1;
constexpr int32_t kResponseFineValue = 2;
constexpr int32_t kResponseCoarseValue = 3;
constexpr int32_t kResponseLockWindow = 4;
constexpr int32_t kResponseExpiryTime = 5;
constexpr int32_t kResponseEventTime = 6;
constexpr int32_t kResponseBackoff = 7;

// Any other reply status, including a missing one, which is read as 0, is treated as a failed
// attempt and goes to the retry path.
constexpr int32_t kStatusValueSupplied = 1;
constexpr int32_t kStatusNothingToDo = 2;

// Both windows are measured from first open: 172,800 seconds is 2 days and 3,024,000 seconds is 35
// days.
constexpr int64_t kFirstSKANWindowMillis = 172800LL * 1000;
constexpr int64_t kAllSKANWindowsMillis = 3024000LL * 1000;
// A StoreKit error with this code in the SKAdNetwork domain is handled as a successful update, so
// the event is still recorded.
constexpr int64_t kSKANErrorCodeAccepted = 10;

constexpr const char* kSKANDelayAlarmName = "SKAN conversion value delay fetch";
constexpr const char* kSKANRetryAlarmName = "SKAN conversion value fetch timer";

// User attribute names. The value marks a found match and blocks further queries while it is
// stored. The two counters track queries made with an email address and with a phone number.
constexpr const char* kPSMValue = "_psmvalue";
constexpr const char* kPSMCountEmail = "_psmcount";
constexpr const char* kPSMCountPhone = "_psmcountph";
constexpr const char* kPSMRetryAlarmName = "On-device conversion measurement timer";
constexpr const char* kDebugOnDeviceConversionArgument = "-DebugOnDeviceConversionMeasurement";
constexpr double kPSMValueLifetimeSeconds = 7776000;  // 90 days

constexpr const char* kDeferredDeepLinkPlistKey = "TRIVANDEL_ANALYTICS_DEFERRED_DEEP_LINK_ENABLED";
constexpr const char* kDebugDeferredDeepLinkArgument = "-DebugDeferredDeepLink";

// Campaign URL keys and the event parameters they become.
constexpr std::array<std::pair<const char*, const char*>, 18> kCampaignParameters{{
    {"aclid", "aclid"},
    {"anid", "anid"},
    {"utm_campaign", "campaign"},
    {"cis", "_cis"},
    {"utm_content", "content"},
    {"cp1", "cp1"},
    {"kclid", "kclid"},
    {"tclid", "tclid"},
    {"tbraid", "tbraid"},
    {"utm_medium", "medium"},
    {"utm_source", "source"},
    {"srsltid", "srsltid"},
    {"utm_term", "term"},
    {"utm_id", "campaign_id"},
    {"utm_creative_format", "creative_format"},
    {"utm_marketing_tactic", "marketing_tactic"},
    {"utm_source_platform", "source_platform"},
    {"sfmc_id", "sfmc_id"},
}};
// At least one of these must have a non-empty value before a URL counts as a campaign. The
// remaining keys in the table above only add detail to a campaign that already qualifies.
constexpr std::array<const char*, 9> kCampaignDefiningKeys{
    "utm_campaign", "tclid", "utm_medium", "utm_source", "tbraid", "utm_id", "kclid", "srsltid", "sfmc_id"};
// These are dropped when click identifiers are not allowed. They are erased by event parameter
// name, which works because each of them has the same name in the URL and in the event. A new
// entry whose two names differ would have to be listed here under its parameter name.
constexpr std::array<const char*, 3> kClickIdentifiers{"tclid", "kclid", "srsltid"};

// Whole milliseconds, truncated.
int64_t NowMillis() { return static_cast<int64_t>(std::trunc(Now() * 1000.0)); }

// Used by the on-device measurement and deferred deep link requests, where an empty or unchanged
// reply still settles the request. The conversion value fetch does its own check, because there a
// "no content" status leads to a retry.
bool IsAnsweredStatus(long status) {
  return status == platform::kTVUNetworkHTTPStatusOK || status == platform::kTVUNetworkHTTPStatusNoContent ||
         status == platform::kTVUNetworkHTTPStatusCodeNotModified;
}

// A missing error and an OK status both give an empty context, so callers can pass the
// completion's error on without checking it first.
APMLogContext ErrorText(const std::optional<platform::Status>& error) {
  if (!error || error->ok()) return APMLogContext();
  return APMLogContext(error->ToString());
}

// The whole argument has to match, including the leading dash. A longer argument that merely
// starts with the same text does not count.
bool HasLaunchArgument(std::string_view argument) {
  const auto arguments = platform::ProcessInfo::processInfo().arguments();
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// A reply value as the delegate's option text: strings as they are, other
// JSON values in their JSON form.
std::string OptionText(const platform::Value& value) {
  // Strings are returned directly because their JSON form would add quotes. A number such as 12
  // becomes "12", and a value that cannot be written as JSON becomes an empty string.
  if (const std::string* text = value.getString()) return *text;
  auto json = value.toJsonString();
  return json.ok() ? json.value() : std::string();
}

}  // namespace

// ---- Conversion values ----

std::string APMMeasurement::SKANVersion() {
  // Tested from the newest system downwards, so the first match is the highest level supported.
  // Version 16.0, for example, fails the 16.1 test, passes the 14.6 test and gives "3.0".
  // Reordering the tests would report too low a level.
  if (APMEnvironmentInfo::systemVersionAtLeast(16, 1)) return "4.0";
  if (APMEnvironmentInfo::systemVersionAtLeast(14, 6)) return "3.0";
  if (APMEnvironmentInfo::systemVersionAtLeast(14, 5)) return "2.2";
  if (APMEnvironmentInfo::systemVersionAtLeast(14, 0)) return "2.1";
  if (APMEnvironmentInfo::systemVersionAtLeast(13, 7)) return "1.0";
  return "0";
}

// The boundary belongs to the window: exactly 172,800,000 ms after first open still counts as
// inside. The result selects between the first-window and the later settings for fetch delay,
// retry interval and retry limit.
bool APMMeasurement::isInFirstSKANPostbackWindow() {
  return NowMillis() <= persistedConfig_->firstOpenTimestampMilliseconds() + kFirstSKANWindowMillis;
}

// A first-open time of 0, which other code here treats as not recorded, puts the end of the
// windows far in the past. The result is then true and no conversion value is fetched.
bool APMMeasurement::isPastAllSKANPostbackWindows() {
  return NowMillis() > persistedConfig_->firstOpenTimestampMilliseconds() + kAllSKANWindowsMillis;
}

// A fine value has six bits, so 0 and 63 are accepted while -1 and 64 are refused.
bool APMMeasurement::isValidFineConversionValue(int64_t value) { return value >= 0 && value < 64; }

// Anything other than 3 or 2 becomes low, including values this code does not know. The caller
// passes 1 when the reply has no coarse value, so a missing one is also sent as low.
std::string APMMeasurement::convertCoarseConversionValueFromProtoValue(int32_t value) {
  if (value == 3) return storekit::kSKAdNetworkCoarseConversionValueHigh;
  if (value == 2) return storekit::kSKAdNetworkCoarseConversionValueMedium;
  return storekit::kSKAdNetworkCoarseConversionValueLow;
}

// While the backoff from the last accepted reply is still running, the limit drops to 1. With an
// evaluation time of 1,000,000, a backoff of 60,000 and a current time of 1,030,000, the test is
// 1,000,000 >= 970,000, so the limit is 1. If either stored value is 0, the configured limit for
// the current window applies instead.
int64_t APMMeasurement::SKANFetchRetryLimit() {
  const int64_t evaluation = persistedConfig_->SKANEvaluationEventTimeMillis();
  const int64_t backoff = persistedConfig_->SKANEvaluationUpdateBackoffMillis();
  // Overflow-safe form of evaluation + backoff >= now.
  if (evaluation >= 1 && backoff >= 1 && evaluation >= NowMillis() - backoff) return 1;
  auto config = ConfigOf(*this);
  return isInFirstSKANPostbackWindow() ? config->SKANFirstWindowCVFetchRetryLimit() : config->SKANCVFetchRetryLimit();
}

// Checked when a fetch is scheduled and again when it runs, because the configuration, the window
// or a running request may have changed while the alarm was waiting.
bool APMMeasurement::shouldFetchSKANConversionValue() {
  return APMEnvironmentInfo::systemVersionAtLeast(16, 1) && ConfigOf(*this)->SKANUpdateConversionValueEnabled() &&
         !isPastAllSKANPostbackWindows() && !isSKANRequestInProgress_;
}

void APMMeasurement::scheduleSKANCVFetchAfterDataUpload() {
  if (!shouldFetchSKANConversionValue()) return;
  // The alarm is created on first use and bound to the worker queue, so the fetch it starts runs
  // where engine state may be changed.
  if (!SKANDelayAlarm_) SKANDelayAlarm_ = std::make_shared<APMAlarm>(scheduler_->workerQueue(), kSKANDelayAlarmName);
  auto config = ConfigOf(*this);
  const double delay =
      isInFirstSKANPostbackWindow() ? config->SKANFirstWindowCVFetchDelay() : config->SKANInitialCVFetchDelay();
  // The engine owns the alarm and the alarm holds this closure. A strong pointer here would form a
  // cycle and could keep the engine alive, so the closure locks a weak one when it fires.
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  SKANDelayAlarm_->runAfterDelay(delay, [weak] {
    if (auto self = weak.lock()) self->fetchSKANCV();
  });
}

// Reached from the upload delay alarm, the retry alarm and the reachability change. All three go
// through the same checks, so a late alarm cannot start a second request while one is running.
void APMMeasurement::fetchSKANCV() {
  if (!shouldFetchSKANConversionValue()) return;
  if (!isNetworkReadyForRequest()) {
    Log().logWithLevel(7, 23240,
                       "Network operation is pending. Request to fetch SKAdNetwork conversion value postponed.");
    return;
  }
  if (!network_ || !network_->isNetworkConnected()) {
    // Remembered so that maybeFetchSKANCVAfterReachabilityChange can start the fetch once the
    // connection returns. The flag is cleared when a request is actually sent.
    fetchSKANWhenNetworkConnected_ = true;
    // Upload scheduling listens to reachability only while it has data to
    // send; the postponed fetch needs to hear the network come back too.
    if (network_) network_->setReachabilityDelegate(weak_from_this());
    return;
  }
  auto request = std::make_shared<APMPBSkAdNetworkConversionValueRequest>();
  APMPBSetInt64(request.get(), kRequestLibraryVersion, APMIdentity::appMeasurementLibraryVersion());
  APMPBSetString(request.get(), kRequestAppID, appID_);
  // Without an identity or an instance ID the field is left unset rather than sent as an empty
  // string.
  if (identity_) {
    if (auto instanceID = identity_->appInstanceID()) APMPBSetString(request.get(), kRequestAppInstanceID, *instanceID);
  }
  APMPBSetString(request.get(), kRequestSKANVersion, SKANVersion());
  // These two times tell the server which evaluation the device last accepted and how far its
  // uploaded events reach. The second is also compared with the event time in the reply, to reject
  // values based on older data.
  APMPBSetInt64(request.get(), kRequestEvaluationEventTime, persistedConfig_->SKANEvaluationEventTimeMillis());
  APMPBSetInt64(request.get(), kRequestLastUploadedEventTime, persistedConfig_->lastUploadedEventTimestampMillis());
  auto payload = request->protoBuffer();
  // Leaving here, before any flag is set, matters: an in-progress flag set for a request that was
  // not sent would block later fetches.
  if (!payload) return;

  // The flags are raised before the request is handed over, so the completion and the
  // empty-session branch below both clear values that are already set.
  isSKANRequestInProgress_ = true;
  fetchSKANWhenNetworkConnected_ = false;
  isNetworkRequestPending_ = true;
  network_->setTimeoutInterval(ConfigOf(*this)->networkTimeout());
  // This request replaces whatever fetch was still waiting. Leaving either alarm running could
  // cause another fetch soon after this one completes.
  if (SKANDelayAlarm_) SKANDelayAlarm_->cancel();
  if (SKANRetryAlarm_) SKANRetryAlarm_->cancel();
  const std::string url = "https://" + platform::Deployment::measurementServiceHost() + "/skan";
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  const std::string session = network_->postURL(
      url, {{"Accept-Encoding", "gzip"}}, *payload, scheduler_->workerQueue(), false,
      [weak](std::optional<platform::TVUHTTPResponse> response, platform::Bytes body,
             std::optional<platform::Status> error) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the reply is handled, because handling it may schedule another fetch, and
        // shouldFetchSKANConversionValue refuses while a request is marked as running.
        self->isSKANRequestInProgress_ = false;
        self->fetchSKANWhenNetworkConnected_ = false;
        self->isNetworkRequestPending_ = false;
        self->handleSKANFetchResponse(response, body, error);
      });
  if (session.empty()) {
    // The completion still runs once, with the failure; nothing stays set meanwhile.
    isSKANRequestInProgress_ = false;
    isNetworkRequestPending_ = false;
  }
}

// Does nothing unless an earlier fetch was put off for lack of a connection, so ordinary
// reachability changes do not cause conversion value requests.
void APMMeasurement::maybeFetchSKANCVAfterReachabilityChange() {
  if (fetchSKANWhenNetworkConnected_ && network_ && network_->isNetworkConnected()) fetchSKANCV();
}

void APMMeasurement::handleSKANFetchResponse(const std::optional<platform::TVUHTTPResponse>& response,
                                             const platform::Bytes& data,
                                             const std::optional<platform::Status>& error) {
  // With no response the status is 0, which matches neither accepted status and so leads to a
  // retry.
  const long status = response ? response->statusCode : 0;
  // The server has nothing newer, so this counts as a completed attempt: the retry counter is
  // reset and no alarm is set.
  if (status == platform::kTVUNetworkHTTPStatusCodeNotModified) {
    stopProcessingSKANResponseAndResetRetryCount();
    return;
  }
  if (status != platform::kTVUNetworkHTTPStatusOK) {
    Log().logWithLevel(7, 23241, "Network request failed to fetch SKAN conversion value. Code, Error",
                       static_cast<int64_t>(status), ErrorText(error));
    maybeScheduleSKANCVFetchRetry();
    return;
  }
  platform::Bytes body = data;
  // Past the status check the response is known to be present, since a missing one would have been
  // read as status 0. The response must not be dereferenced earlier than this.
  auto encoding = response->headers.find("content-encoding");
  if (encoding != response->headers.end()) {
    std::string lower = encoding->second;
    // The header value is compared in lower case, so "GZIP" is recognised as well. The cast to
    // unsigned char is needed because tolower has undefined behaviour for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "gzip") {
      auto inflated = platform::TVUGzip::tvu_dataByInflatingGzippedData(data);
      // If inflating fails, the bytes are kept as received and decoding below decides whether they
      // form a valid reply.
      if (inflated.ok()) body = std::move(inflated).value();
    }
  }
  // An empty or undecodable reply resets the counter and ends the attempt without a retry. Retries
  // are used for failed requests, unknown reply statuses and some incomplete, expired or outdated
  // values.
  if (body.empty()) {
    Log().logWithLevel(1, 23242, "No SKAdNetwork conversion value data returned.");
    stopProcessingSKANResponseAndResetRetryCount();
    return;
  }
  auto reply = APMPBSkAdNetworkConversionValueResponse::initWithBuffer(body);
  if (!reply) {
    Log().logWithLevel(1, 23243, "Invalid SKAdNetwork conversion value data returned.");
    stopProcessingSKANResponseAndResetRetryCount();
    return;
  }
  const bool hasStatus = APMPBHasField(reply.get(), kResponseStatus);
  // A missing status is read as 0, which matches neither known status and therefore leads to a
  // retry.
  const int32_t replyStatus = hasStatus ? APMPBGetInt32(reply.get(), kResponseStatus) : 0;
  if (replyStatus == kStatusValueSupplied) {
    updateSKANPostbackConversionValueFromResponse(reply);
  } else if (replyStatus == kStatusNothingToDo) {
    stopProcessingSKANResponseAndResetRetryCount();
  } else {
    maybeScheduleSKANCVFetchRetry();
  }
}

// Validates the reply field by field before anything is stored or passed to StoreKit. A missing
// event or expiry time, an expired value or an outdated one is retried, since a later reply may be
// usable. Having no value at all, or an invalid fine value, ends the attempt.
void APMMeasurement::updateSKANPostbackConversionValueFromResponse(
    const std::shared_ptr<APMPBSkAdNetworkConversionValueResponse>& response) {
  if (!APMEnvironmentInfo::systemVersionAtLeast(16, 1) || !response) return;
  const auto* reply = response.get();
  if (!APMPBHasField(reply, kResponseEventTime)) {
    Log().logWithLevel(1, 23244, "SKAdNetwork conversion value data missing event time field.");
    maybeScheduleSKANCVFetchRetry();
    return;
  }
  const bool hasFine = APMPBHasField(reply, kResponseFineValue);
  const bool hasCoarse = APMPBHasField(reply, kResponseCoarseValue);
  if (!hasFine && !hasCoarse) {
    Log().logWithLevel(1, 23251, "SKAdNetwork fine and coarse conversion values missing.");
    stopProcessingSKANResponseAndResetRetryCount();
    return;
  }
  // When only a coarse value is supplied, fine is sent as 0, because the StoreKit call takes both.
  // The event recorded later checks field presence again, so it does not report this filled-in 0.
  const int64_t fine = hasFine ? APMPBGetInt32(reply, kResponseFineValue) : 0;
  const std::string coarse =
      convertCoarseConversionValueFromProtoValue(hasCoarse ? APMPBGetInt32(reply, kResponseCoarseValue) : 1);
  const bool lockWindow = APMPBHasField(reply, kResponseLockWindow) && APMPBGetBool(reply, kResponseLockWindow);
  if (!isValidFineConversionValue(fine)) {
    Log().logWithLevel(1, 23245, "Invalid SKAdNetwork fine conversion value. Fine value", fine);
    stopProcessingSKANResponseAndResetRetryCount();
    return;
  }
  if (!APMPBHasField(reply, kResponseExpiryTime)) {
    Log().logWithLevel(1, 23255, "SKAdNetwork conversion value data missing result time field.");
    maybeScheduleSKANCVFetchRetry();
    return;
  }
  // The expiry is given in milliseconds and cut to whole seconds, so a value can expire up to 999
  // ms early: 1,700,000,000,999 becomes 1,700,000,000.
  const int64_t expirySeconds = APMPBGetInt64(reply, kResponseExpiryTime) / 1000;
  if (Now() > static_cast<double>(expirySeconds)) {
    Log().logWithLevel(4, 23246, "SKAdNetwork conversion value expired.");
    maybeScheduleSKANCVFetchRetry();
    return;
  }
  const int64_t eventTime = APMPBGetInt64(reply, kResponseEventTime);
  // A reply evaluated before the last uploaded event does not reflect all the uploaded data. An
  // equal time is accepted.
  if (eventTime < persistedConfig_->lastUploadedEventTimestampMillis()) {
    Log().logWithLevel(4, 23247, "Received outdated SKAdNetwork conversion value.");
    maybeScheduleSKANCVFetchRetry();
    return;
  }
  // The counter and the stored evaluation state change only after every check has passed, so a
  // rejected reply leaves the previous evaluation time and backoff in force.
  SKANRetryCount_ = 0;
  persistedConfig_->setSKANEvaluationEventTimeMillis(eventTime);
  // A reply without a backoff stores 0, which clears any earlier one, and SKANFetchRetryLimit then
  // returns to the configured limits.
  persistedConfig_->setSKANEvaluationUpdateBackoffMillis(
      APMPBHasField(reply, kResponseBackoff) ? APMPBGetInt64(reply, kResponseBackoff) : 0);
  Log().logWithLevel(7, 23248, "Updating SKAdNetwork postback conversion value.");
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // StoreKit reports completion on a queue of its own choosing, so the result is passed to the
  // worker queue before the engine is touched. The scheduler is held weakly as well, and the
  // captured reply stays alive until the event has been built from it.
  std::weak_ptr<APMScheduler> weakScheduler = scheduler_;
  storekit::SKAdNetwork::updatePostbackConversionValue(
      fine, coarse, lockWindow, [weak, weakScheduler, response](std::optional<storekit::SKAdNetworkError> error) {
        auto scheduler = weakScheduler.lock();
        if (!scheduler) return;
        scheduler->scheduleOnWorkerQueueBlockID("APMMeasurement:425", [weak, response, error] {
          auto self = weak.lock();
          if (!self) return;
          if (error) {
            self->handleSKANUpdatePostbackCompletion(response, error->domain, error->code);
          } else {
            self->handleSKANUpdatePostbackCompletion(response, std::nullopt, 0);
          }
        });
      });
}

// Records the outcome as a "_skan" event. A real failure is only logged: no event is written and
// no retry is scheduled. Success, or the one error that counts as accepted, continues to the
// event.
void APMMeasurement::handleSKANUpdatePostbackCompletion(
    const std::shared_ptr<APMPBSkAdNetworkConversionValueResponse>& response,
    const std::optional<std::string>& errorDomain, int64_t errorCode) {
  if (errorDomain) {
    const bool accepted = APMEnvironmentInfo::systemVersionAtLeast(16, 1) &&
                          *errorDomain == storekit::kSKANErrorDomain && errorCode == kSKANErrorCodeAccepted;
    if (!accepted) {
      Log().logWithLevel(1, 23249, "SKAdNetwork postback conversion value update failed. Error",
                         APMLogContext(*errorDomain + " " + std::to_string(errorCode)));
      return;
    }
  }
  if (!response) return;
  const auto* reply = response.get();
  APMEvent::Parameters parameters;
  if (auto message = APMPBGetString(reply, kResponseMessage); message && APMPBHasField(reply, kResponseMessage)) {
    parameters.emplace("_skanm", APMValue(*message));
  }
  // Each parameter is added only if the reply contained the field, so the event shows what the
  // server sent and not the defaults filled in for StoreKit. The coarse value is recorded as its
  // number, not as the StoreKit name.
  if (APMPBHasField(reply, kResponseFineValue)) {
    parameters.emplace("_skanf", APMValue(static_cast<int64_t>(APMPBGetInt32(reply, kResponseFineValue))));
  }
  if (APMPBHasField(reply, kResponseCoarseValue)) {
    parameters.emplace("_skanc", APMValue(static_cast<int64_t>(APMPBGetInt32(reply, kResponseCoarseValue))));
  }
  if (APMPBHasField(reply, kResponseLockWindow)) {
    parameters.emplace("_skanl", APMValue(static_cast<int64_t>(APMPBGetBool(reply, kResponseLockWindow) ? 1 : 0)));
  }
  if (APMPBHasField(reply, kResponseEventTime)) {
    parameters.emplace("_skane", APMValue(APMPBGetInt64(reply, kResponseEventTime)));
  }
  auto event = APMEvent::initWithOrigin("auto", false, "_skan", Now(), 0, std::move(parameters));
  if (event) handleInternalEventOnWorkerQueue(std::move(*event));
}

// The counter is raised first and then compared, so a limit of 1 allows one retry: the first
// failure gives 1 > 1, which is false, and schedules it, while the second gives 2 > 1 and stops.
// The counter stays where it is until a reply resets it, so a fetch that fails after a later
// upload does not start a new series of retries.
void APMMeasurement::maybeScheduleSKANCVFetchRetry() {
  SKANRetryCount_ += 1;
  if (SKANRetryCount_ > SKANFetchRetryLimit()) {
    Log().logWithLevel(4, 23250, "Reached retry limit for SKAdNetwork conversion value fetch.");
    return;
  }
  if (!SKANRetryAlarm_) SKANRetryAlarm_ = std::make_shared<APMAlarm>(scheduler_->workerQueue(), kSKANRetryAlarmName);
  auto config = ConfigOf(*this);
  const double interval =
      isInFirstSKANPostbackWindow() ? config->SKANFirstWindowCVFetchRetryInterval() : config->SKANCVFetchRetryInterval();
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  SKANRetryAlarm_->runAfterDelay(interval, [weak] {
    if (auto self = weak.lock()) self->fetchSKANCV();
  });
}

// Cancelling alarms is not needed here, because fetchSKANCV already cancelled both before it sent
// the request.
void APMMeasurement::stopProcessingSKANResponseAndResetRetryCount() { SKANRetryCount_ = 0; }

// ---- On-device conversion measurement ----

std::optional<APMPrivateSetMembershipClientClass> APMMeasurement::PSMClientClass() {
  // The measurement library is optional, so it is looked up by class name at run time instead of
  // being linked directly. A missing class and a registered object of another type both give no
  // result, and callers treat both as not linked.
  auto instance = platform::ClassRegistry::shared().instantiate(APMPrivateSetMembershipClient::kClassName);
  if (!instance) return std::nullopt;
  const auto* clientClass = std::any_cast<APMPrivateSetMembershipClientClass>(&*instance);
  if (clientClass == nullptr) return std::nullopt;
  return *clientClass;
}

namespace {

// A missing database or a failed query is reported the same way as an absent attribute. For the
// match check this means that a read error lets a query go ahead.
bool HasUserAttribute(APMDatabase* database, const std::string& name) {
  if (database == nullptr) return false;
  APMError error;
  auto exists = database->containsUserAttributeWithName(name, &error);
  return exists && exists->numberAsInt64().value_or(0) != 0;
}

}  // namespace

void APMMeasurement::checkPSMDependencyOnWorkerQueue() {
  recordCall("checkPSMDependencyOnWorkerQueue");
  if (PSMClientClass()) {
    Log().logWithLevel(7, 23253,
                       "On-device conversion measurement library is linked. On-device conversion measurement is ready");
    return;
  }
  // A stored counter shows that this app has queried before, so a missing library is worth a
  // warning. An app without either counter gets no message.
  if (HasUserAttribute(database_.get(), kPSMCountEmail) || HasUserAttribute(database_.get(), kPSMCountPhone)) {
    Log().logWithLevel(4, 23254,
                       "On-device conversion measurement library is not linked. On-device conversion measurement "
                       "will fail");
  }
}

// Decides whether a new query may start, and logs most refusals with their own message. The checks
// cover the library, the feature switch, the time since first open, a running request, starts in
// this run, an existing match and used-up retries.
bool APMMeasurement::shouldRetrievePSMResponse() {
  if (!PSMClientClass()) {
    Log().logWithLevel(1, 23233,
                       "Failed to initiate on-device conversion measurement. On-device conversion measurement library "
                       "is not linked");
    return false;
  }
  auto config = ConfigOf(*this);
  if (!config->PSMFeatureEnabled()) return false;
  const int64_t firstOpenMillis = persistedConfig_->firstOpenTimestampMilliseconds();
  // Without a recorded first open, the engine's start time is used, which makes the window begin
  // with this run.
  const double firstOpen = firstOpenMillis != 0 ? static_cast<double>(firstOpenMillis) / 1000.0 : initTimestamp_;
  // The absolute difference is used, so a device clock set far back before first open also falls
  // outside the window. With a limit of 3 days, the allowed distance is 259,200 seconds in either
  // direction.
  if (std::fabs(Now() - firstOpen) > static_cast<double>(config->maxSignInDelayInDays()) * 86400.0) {
    Log().logWithLevel(1, 23261,
                       "Failed to initiate on-device conversion measurement. Attempted to initiate outside the first "
                       "open window.");
    return false;
  }
  if (isPSMRequestInProgress_) {
    Log().logWithLevel(1, 23235,
                       "Failed to initiate on-device conversion measurement. Request to query data set for on-device "
                       "conversion measurement already in progress.");
    return false;
  }
  if (PSMStartCount_ >= config->maxPSMStartCount()) {
    Log().logWithLevel(1, 23236, "Failed to initiate on-device conversion measurement. Exceeded limit per app run.");
    return false;
  }
  // A stored match blocks new queries until maybeDeleteExpiredPSMValueOnWorkerQueue removes it.
  if (HasUserAttribute(database_.get(), kPSMValue)) {
    Log().logWithLevel(1, 23237, "Failed to initiate on-device conversion measurement. Found existing match.");
    return false;
  }
  if (PSMRetryCount_ >= config->maxPSMRetryCount()) {
    Log().logWithLevel(1, 23238, "Failed to initiate on-device conversion measurement. Exceeded retry limit.");
    return false;
  }
  return true;
}

bool APMMeasurement::shouldRetrievePSMResponseWithEmailAddress(const std::string& emailAddress) {
  if (emailAddress.empty()) {
    Log().logWithLevel(1, 23234, "Failed to initiate on-device conversion measurement. Email address was empty.");
    return false;
  }
  return shouldRetrievePSMResponse();
}

bool APMMeasurement::shouldRetrievePSMResponseWithPhoneNumber(const std::string& phoneNumber) {
  if (phoneNumber.empty()) {
    Log().logWithLevel(1, 23239, "Failed to initiate on-device conversion measurement. Phone number was empty.");
    return false;
  }
  auto clientClass = PSMClientClass();
  // A linked library may lack phone support, in which case this entry is empty. A library that is
  // not linked at all passes this test and is reported by shouldRetrievePSMResponse, so the log
  // gives the right reason.
  if (clientClass && !clientClass->initWithPhoneNumber) {
    Log().logWithLevel(1, 23262,
                       "Failed to initiate on-device conversion measurement. The linked on-device conversion "
                       "measurement library does not support phone numbers.");
    return false;
  }
  return shouldRetrievePSMResponse();
}

std::shared_ptr<APMPrivateSetMembershipClient> APMMeasurement::PSMClientWithEmailAddress(
    const std::string& emailAddress) {
  auto clientClass = PSMClientClass();
  if (!clientClass) return nullptr;
  const std::string appID = identity_ ? identity_->appID() : std::string();
  // The factory that takes a hash prefix length is preferred because the length can then be
  // configured remotely. A library without it falls back to the plain factory, and one with
  // neither gives a null client.
  if (clientClass->initWithEmailAddressPrefixBitLength) {
    return clientClass->initWithEmailAddressPrefixBitLength(emailAddress, appID,
                                                            ConfigOf(*this)->hashPrefixBitLengthEmail());
  }
  return clientClass->initWithEmailAddress ? clientClass->initWithEmailAddress(emailAddress, appID) : nullptr;
}

std::shared_ptr<APMPrivateSetMembershipClient> APMMeasurement::PSMClientWithPhoneNumber(
    const std::string& phoneNumber) {
  auto clientClass = PSMClientClass();
  if (!clientClass) return nullptr;
  const std::string appID = identity_ ? identity_->appID() : std::string();
  // Same order of preference as for email addresses, but with the prefix length configured for
  // phone numbers.
  if (clientClass->initWithPhoneNumberPrefixBitLength) {
    return clientClass->initWithPhoneNumberPrefixBitLength(phoneNumber, appID,
                                                           ConfigOf(*this)->hashPrefixBitLengthPhone());
  }
  return clientClass->initWithPhoneNumber ? clientClass->initWithPhoneNumber(phoneNumber, appID) : nullptr;
}

std::shared_ptr<APMPrivateSetMembershipClient> APMMeasurement::privateSetMembershipClient() const {
  // The member is stored as an untyped pointer, so this cast is valid only as long as nothing but
  // a client of this type is put there. Store it through setPrivateSetMembershipClient, whose
  // parameter type ensures that.
  return std::static_pointer_cast<APMPrivateSetMembershipClient>(privateSetMembershipClient_);
}

void APMMeasurement::setPrivateSetMembershipClient(std::shared_ptr<APMPrivateSetMembershipClient> client) {
  privateSetMembershipClient_ = std::static_pointer_cast<void>(std::move(client));
}

// Builds the query URL from the stored client and sends it. The retry alarm calls this again with
// no arguments, so the client must stay stored until a request has been answered.
void APMMeasurement::retrievePSMResponse() {
  auto client = privateSetMembershipClient();
  std::optional<std::string> base = client ? client->PSMRequestURLWithRetryCount(PSMRetryCount_) : std::nullopt;
  if (!base) {
    Log().logWithLevel(1, 23227, "URL to query data set for on-device conversion measurement is invalid");
    return;
  }
  // The kind of input selects both the stored counter and the name of the URL parameter, which
  // keeps email and phone queries counted separately.
  const bool phone = client->inputType() == APMPrivateSetMembershipClient::kInputTypePhoneNumber;
  const std::string countName = phone ? kPSMCountPhone : kPSMCountEmail;
  int64_t count = 0;
  if (database_) {
    APMError error;
    auto attribute = database_->userAttributeWithName(countName, &error);
    // A missing attribute or one of another type counts as 0. The URL therefore carries the number
    // of earlier queries, and the completion adds the current one afterwards.
    if (attribute && attribute->value().isInt64()) count = attribute->value().int64Value();
  }
  std::string url = *base + "&" + (phone ? "psm_phone_count" : "psm_count") + "=" + std::to_string(count);
  const int64_t firstOpenMillis = persistedConfig_->firstOpenTimestampMilliseconds();
  if (firstOpenMillis != 0) {
    // Whole seconds, moved on to the next whole minute (an exact minute too).
    const double seconds = std::floor(static_cast<double>(firstOpenMillis) / 1000.0);
    // Rounding to the minute gives a coarser time than the one recorded: 125 seconds becomes 120 +
    // 60 = 180, and exactly 120 seconds also becomes 180. The format prints the number without a
    // fraction.
    char text[64];
    std::snprintf(text, sizeof text, "%0.f", std::floor(seconds / 60.0) * 60.0 + 60.0);
    url += std::string("&timestamp_first_open=") + text;
  }
  APMMonitor& log = Log();
  if (log.isDebugModeEnabled() || log.isVerboseLoggingEnabled()) {
    // The key is added only when debug or verbose logging is on, the client has a key and the app
    // was started with the launch argument.
    if (auto key = client->debugKey(); key && HasLaunchArgument(kDebugOnDeviceConversionArgument)) {
      url += "&debug_psm_key=" + APMPercentEncodeQueryComponent(*key);
    }
  }
  if (!isNetworkReadyForRequest()) {
    log.logWithLevel(7, 23232,
                     "Network operation is pending. Request to query data set for on-device conversion measurement "
                     "postponed.");
    // The client is left in place, so the postponed query can be sent later with the same input.
    isPSMRequestPostponed_ = true;
    return;
  }
  if (!network_) return;
  // This attempt takes the place of a waiting retry. Without the cancel, the alarm could send the
  // same query again.
  if (PSMRetryAlarm_) PSMRetryAlarm_->cancel();
  isPSMRequestInProgress_ = true;
  isPSMRequestPostponed_ = false;
  isNetworkRequestPending_ = true;
  network_->setTimeoutInterval(ConfigOf(*this)->networkTimeout());
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  const std::string session = network_->getURL(
      url, {}, scheduler_->workerQueue(), shouldUseBackgroundSession(),
      [weak, countName](std::optional<platform::TVUHTTPResponse> response, platform::Bytes body,
                        std::optional<platform::Status> error) {
        auto self = weak.lock();
        if (!self) return;
        self->isNetworkRequestPending_ = false;
        // Counted for every completed request, whether or not it succeeded, and under the name
        // captured at sending time, so a client replaced meanwhile does not change which counter
        // is raised.
        self->incrementPSMCountOnWorkerQueueWithName(countName);
        const long status = response ? response->statusCode : 0;
        if (IsAnsweredStatus(status) && (!error || error->ok())) {
          auto answering = self->privateSetMembershipClient();
          const std::string value = answering ? answering->parsedPSMValueFromResponse(body) : std::string();
          if (!value.empty()) {
            Log().logWithLevel(7, 23229, "On-device conversion measurement found a match");
            self->handlePSMValueOnWorkerQueue(value);
          } else {
            Log().logWithLevel(7, 23230,
                               "On-device conversion measurement did not find a match. Will try again given new user "
                               "data.");
          }
          // An answered query is finished even without a match, so the client and the user data it
          // was built from are released. The failure path below keeps the client because the retry
          // needs it.
          self->isPSMRequestInProgress_ = false;
          self->privateSetMembershipClient_.reset();
          self->updateSchedule();
          return;
        }
        Log().logWithLevel(1, 23228,
                           "Failed to query data set for on-device conversion measurement. Will retry later. Code, "
                           "error",
                           static_cast<int64_t>(status), ErrorText(error));
        self->isPSMRequestInProgress_ = false;
        self->maybeSchedulePSMRetry();
        self->updateSchedule();
      });
  if (session.empty()) {
    // The completion still runs once, with the failure; nothing stays set meanwhile.
    isPSMRequestInProgress_ = false;
    isNetworkRequestPending_ = false;
  }
}

// The delay doubles with each failure: with an interval of 10 seconds, the first three failures
// would wait 10, 20 and 40 seconds. With a maximum count of 3, the third failure stops instead of
// scheduling, so only two retries are made.
void APMMeasurement::maybeSchedulePSMRetry() {
  const int64_t attempt = PSMRetryCount_;
  PSMRetryCount_ = attempt + 1;
  auto config = ConfigOf(*this);
  if (PSMRetryCount_ >= config->maxPSMRetryCount()) {
    Log().logWithLevel(4, 23231, "On-device conversion measurement failed to find a match. Reached retry limit.");
    return;
  }
  if (!PSMRetryAlarm_) PSMRetryAlarm_ = std::make_shared<APMAlarm>(scheduler_->workerQueue(), kPSMRetryAlarmName);
  // The exponent is the count before this failure, so the first retry waits exactly one interval.
  // Capping it at 60 keeps the narrowing to int in range and the delay finite.
  const double delay = config->PSMRetryInterval() * std::ldexp(1.0, static_cast<int>(std::min<int64_t>(attempt, 60)));
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  PSMRetryAlarm_->runAfterDelay(delay, [weak] {
    if (auto self = weak.lock()) self->retrievePSMResponse();
  });
}

// Stores the match first, which stops further queries, and then writes an "_fx" event marked as
// realtime.
void APMMeasurement::handlePSMValueOnWorkerQueue(const std::string& value) {
  if (value.empty()) return;
  const double now = Now();
  if (auto attribute = APMUserAttribute::initWithOrigin("auto", kPSMValue, APMValue(value), now)) {
    setUserAttributeOnWorkerQueue(*attribute);
  }
  auto event = APMEvent::initWithOrigin("auto", false, "_fx", now, 0, APMEvent::Parameters{{"_fxs", APMValue("psm")}});
  if (!event) return;
  event->setRealtime(true);
  writeEventOnWorkerQueue(std::move(*event));
}

// Reads the counter and writes it back plus one. This is not atomic, so it relies on running on
// the worker queue, where no other update can come in between. An unreadable counter starts again
// at 1.
void APMMeasurement::incrementPSMCountOnWorkerQueueWithName(const std::string& name) {
  int64_t count = 0;
  if (database_) {
    APMError error;
    auto attribute = database_->userAttributeWithName(name, &error);
    if (attribute && attribute->value().isInt64()) count = attribute->value().int64Value();
  }
  if (auto attribute = APMUserAttribute::initWithOrigin("auto", name, APMValue(count + 1), Now())) {
    setUserAttributeOnWorkerQueue(*attribute);
  }
}

void APMMeasurement::maybeDeleteExpiredPSMValueOnWorkerQueue() {
  recordCall("maybeDeleteExpiredPSMValueOnWorkerQueue");
  if (!database_) return;
  APMError error;
  auto value = database_->userAttributeWithName(kPSMValue, &error);
  // The age is taken as an absolute difference, so a value dated far in the future because of a
  // clock change is removed too, instead of staying until that date plus 90 days.
  if (!value || std::fabs(Now() - value->lastSetTimestamp()) < kPSMValueLifetimeSeconds) return;
  removeUserAttributeOnWorkerQueue(*value);
  // The counters are removed together with the match, so a new round of queries starts counting
  // from 0. They are left alone while no match is stored.
  for (const char* name : {kPSMCountEmail, kPSMCountPhone}) {
    APMError countError;
    if (auto count = database_->userAttributeWithName(name, &countError)) removeUserAttributeOnWorkerQueue(*count);
  }
}

// ---- Campaign URLs and deep links ----

std::optional<std::string> APMMeasurement::deepLinkFromUserActivity(
    const std::optional<platform::UserActivity>& activity) {
  if (!activity) {
    Log().logWithLevel(7, 23003, "User Activity is empty. User Activity", APMLogContext());
    return std::nullopt;
  }
  if (!APMEnvironmentInfo::systemVersionAtLeast(9, 0)) {
    Log().logWithLevel(3, 23004, "Deep Link is only supported on iOS 9 and above");
    return std::nullopt;
  }
  auto instance = platform::ClassRegistry::shared().instantiate(platform::kUserActivityClassName);
  // The class lookup confirms that the platform provides user activities before the fields of this
  // one are used.
  if (!instance || std::any_cast<platform::UserActivity>(&*instance) == nullptr) {
    Log().logWithLevel(3, 23005, "NSUserActivity is not supported");
    return std::nullopt;
  }
  // Only web browsing activities carry a link that can be used here. Other types are logged and
  // give no result, even if they have a page URL.
  if (activity->activityType == platform::kUserActivityTypeBrowsingWeb && activity->webpageURL &&
      !activity->webpageURL->empty()) {
    return activity->webpageURL;
  }
  Log().logWithLevel(3, 23006, "User Activity does not have Deep Link. User Activity",
                     APMLogContext(activity->activityType));
  return std::nullopt;
}

// A link from the user activity takes priority, and the plain launch URL is used only when the
// activity gives none. The link is only stored here in user defaults; no event is recorded at this
// point.
void APMMeasurement::handleStoredURLAfterAppLaunchWithNotification(const platform::NotificationUserInfo& userInfo) {
  std::optional<std::string> link;
  auto activityEntry = userInfo.find(uikit::kLaunchOptionsUserActivityDictionaryKey);
  if (activityEntry != userInfo.end() && activityEntry->second.size() > 0) {
    auto deepLink = deepLinkFromUserActivity(uikit::LaunchOptions::userActivityFromUserInfo(userInfo));
    if (deepLink && !deepLink->empty()) link = deepLink;
  }
  if (!link) {
    auto urlEntry = userInfo.find(uikit::kLaunchOptionsURLKey);
    if (urlEntry != userInfo.end()) {
      const std::string* text = urlEntry->second.getString();
      if (text && !text->empty()) link = *text;
    }
  }
  // When neither source has a link, nothing is written, so a link stored earlier is left
  // untouched.
  if (link) APMStoreDeepLink(APMUserDefaults::standardUserDefaults(), platform::Value(*link));
}

void APMMeasurement::handleNonFirstOpenEventURL(const std::string& url, double eventTimestampSeconds) {
  // The current queue is identified by its label, so this relies on the worker queue's label being
  // unique. A call from that queue is logged and ignored, and its URL is dropped.
  if (platform::DispatchQueue::currentLabel() == scheduler_->workerQueue()->label()) {
    Log().logWithLevel(2, 23163, "Do not call handleNonFirstOpenOpenURL on the measurement worker queue");
    return;
  }
  handleOpenURL(url, std::nullopt, eventTimestampSeconds);
}

void APMMeasurement::handleOpenURL(const std::string& url, std::optional<int64_t> clickTimestampMillis,
                                   double eventTimestampSeconds) {
  if (url.empty()) return;
  handleDebugModeWithURL(url);
  handleDeepLink(url, clickTimestampMillis, eventTimestampSeconds);
}

void APMMeasurement::handleDebugModeWithURL(const std::string&) {}

void APMMeasurement::handleDeepLink(const std::string& url, std::optional<int64_t> clickTimestampMillis,
                                    double eventTimestampSeconds) {
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // The URL and times are captured by value because the caller's strings may be gone when the
  // block runs. If the engine is released first, the link is dropped.
  scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:443", [weak, url, clickTimestampMillis,
                                                                   eventTimestampSeconds] {
    if (auto self = weak.lock()) {
      self->handleOpenURLOnWorkerQueue(url, clickTimestampMillis, eventTimestampSeconds, {});
    }
  });
}

// A key with an empty value does not count. A URL with only utm_content=a is refused, while one
// with utm_source=news is accepted.
bool APMMeasurement::isValidCampaignURLParamDictionary(const std::map<std::string, std::string>& parameters) {
  return std::any_of(kCampaignDefiningKeys.begin(), kCampaignDefiningKeys.end(), [&](const char* key) {
    auto it = parameters.find(key);
    return it != parameters.end() && !it->second.empty();
  });
}

// Systems before 14.0 always allow click identifiers. Later ones need either a non-empty
// resettable device ID or a consent status of 3, and a missing identity means no.
bool APMMeasurement::shouldAllowClickID() {
  if (!APMEnvironmentInfo::systemVersionAtLeast(14, 0)) return true;
  if (!identity_) return false;
  auto resettable = identity_->resettableDeviceID();
  if (resettable && !resettable->empty()) return true;
  return identity_->appleConsentStatus() == 3;
}

// Turns a campaign URL into an event. String extras join the URL's own query and go through the
// same filter and renaming, while numeric extras skip both and are added as they are. Extras of
// any other type are ignored.
void APMMeasurement::handleOpenURLOnWorkerQueue(const std::string& url, std::optional<int64_t> clickTimestampMillis,
                                                double eventTimestampSeconds,
                                                const APMEvent::Parameters& extraParameters) {
  std::map<std::string, std::string> query;
  APMEvent::Parameters numberExtras;
  for (const auto& [key, value] : extraParameters) {
    if (value.isString()) {
      query[key] = *value.stringPointer();
    } else if (value.isInt64() || value.isDouble()) {
      numberExtras.emplace(key, value);
    }
  }
  if (auto parsed = platform::URL::fromString(url); parsed && parsed->query()) {
    // The URL is read after the extras, so on a shared key its value wins. A deferred link whose
    // URL carries its own tclid therefore keeps that one over the tclid delivered beside it.
    for (auto& [key, value] : apm_dictionaryWithHttpArgumentsString(*parsed->query())) query[key] = value;
  }
  if (query.empty()) {
    Log().logWithLevel(7, 23000, "Deep Link Web URL query is empty");
    return;
  }
  if (!isValidCampaignURLParamDictionary(query)) {
    Log().logWithLevel(3, 23001, "Deep Link does not contain valid required params. URL params",
                       APMLogContext(apm_queryString([&] {
                         platform::Value::Dictionary dictionary;
                         for (const auto& [key, value] : query) dictionary[key] = platform::Value(value);
                         return dictionary;
                       }())));
    return;
  }

  APMEvent::Parameters parameters;
  // Only keys from the table reach the event, under their event names: utm_source=news becomes
  // source=news, and an unlisted key is dropped. Empty values are left out.
  for (const auto& [urlKey, parameterName] : kCampaignParameters) {
    auto it = query.find(urlKey);
    if (it != query.end() && !it->second.empty()) parameters.emplace(parameterName, APMValue(it->second));
  }
  // Runs after the renaming and before the numeric extras are added. The tbraid value is not in
  // the list and stays even when click identifiers are refused.
  if (!shouldAllowClickID()) {
    for (const char* key : kClickIdentifiers) parameters.erase(key);
  }
  for (const auto& [key, value] : numberExtras) parameters.insert_or_assign(key, value);
  if (clickTimestampMillis) parameters.insert_or_assign("click_timestamp", APMValue(*clickTimestampMillis));

  const double firstOpenSeconds = static_cast<double>(persistedConfig_->firstOpenTimestampMilliseconds()) / 1000.0;
  // An event cannot be dated before first open: a link taken at 995 seconds with first open at
  // 1,000 is recorded at 1,000.
  const double eventTime = std::max(firstOpenSeconds, eventTimestampSeconds);
  const APMValue* conversionMark = nullptr;
  if (auto it = numberExtras.find("_cc"); it != numberExtras.end()) conversionMark = &it->second;
  // The marker counts as an integer 1 or a floating-point 1.0, and it must come from the numeric
  // extras. A "_cc" in the URL's query has no effect.
  const bool isConversion =
      conversionMark != nullptr && ((conversionMark->isInt64() && conversionMark->int64Value() == 1) ||
                                    (conversionMark->isDouble() && conversionMark->doubleValue() == 1.0));
  const std::string name = isConversion ? "_cmpx" : "_cmp";

  // Must come before the event is created, because the parameters are moved into it. The attribute
  // gets the same time as the event.
  if (auto it = parameters.find("tbraid"); it != parameters.end() && it->second.isString() && !it->second.stringPointer()->empty()) {
    if (auto attribute = APMUserAttribute::initWithOrigin("auto", "_tbraid", it->second, eventTime)) {
      setUserPropertyInDatabaseOnWorkerQueue(*attribute);
    }
  }
  auto event = APMEvent::initWithOrigin("auto", false, name, eventTime, 0, std::move(parameters));
  if (!event) return;
  // The copy is taken first because the original is moved into the event handling. Listeners are
  // told after that call.
  APMEvent notice = *event;
  handleInternalEventOnWorkerQueue(std::move(*event));
  notifyEventListeners(notice);
}

// ---- Deferred deep links ----

bool APMMeasurement::shouldAllowRequestDeferredDeepLink() {
  auto config = ConfigOf(*this);
  if (!config->isDeferredDeepLinkEnabled()) {
    Log().logWithLevel(5, 23193, "Deferred Deep Link feature disabled");
    return false;
  }
  auto plistValue = platform::Bundle::main().objectForInfoDictionaryKey(kDeferredDeepLinkPlistKey);
  // The feature is opt-in for the app: the entry must exist, be a number and not be zero. A
  // missing entry turns it off without a log message.
  if (!plistValue || !plistValue->isNumber() || plistValue->numberAsDouble().value_or(0) == 0) return false;
  if (persistedConfig_->deferredDeepLinkRetrievalComplete()) {
    Log().logWithLevel(7, 23194, "Already retrieved Deferred Deep Link. Skipping");
    return false;
  }
  if (persistedConfig_->deferredDeepLinkRetryCount() >= config->maxDeferredDeepLinkRetryCount()) {
    Log().logWithLevel(3, 23195, "Failed to retrieve Deferred Deep Link. Reached retry limit");
    persistedConfig_->setDeferredDeepLinkRetrievalComplete(platform::Value(static_cast<int64_t>(1)));
    return false;
  }
  if (APMConsentSettingsUtil::isAdStorageDenied()) {
    Log().logWithLevel(3, 23252,
                       "IDFA unavailable to retrieve Deferred Deep Link due to denied ad storage consent. Skipping");
    return false;
  }
  // The tracking state must be known as well as unrestricted. An identity that has not yet
  // determined it is treated as having no identifier available.
  if (identity_ && identity_->hasLimitedAdTracking() && !identity_->limitedAdTracking()) {
    Log().logWithLevel(7, 23197, "Deferred Deep Link feature enabled");
    return true;
  }
  Log().logWithLevel(3, 23196, "IDFA unavailable to retrieve Deferred Deep Link. Skipping");
  return false;
}

// Sends the lookup request without checking whether it is permitted, so
// shouldAllowRequestDeferredDeepLink has to be asked first.
void APMMeasurement::requestDeferredDeepLink() {
  auto config = ConfigOf(*this);
  auto encode = [](const std::string& text) { return APMPercentEncodeQueryComponent(text); };
  std::string query = "sdk_version=" + std::to_string(APMIdentity::appMeasurementLibraryVersion());
  query += "&rdid=" + encode(identity_ ? identity_->resettableDeviceID().value_or("") : "");
  query += "&id_type=idfa";
  query += "&bundleid=" + encode(identity_ ? identity_->appID() : "");
  query += "&retry=" + std::to_string(persistedConfig_->deferredDeepLinkRetryCount());
  if (HasLaunchArgument(kDebugDeferredDeepLinkArgument)) query += "&ddl_test=1";
  if (config->DMAConsentEnabled()) {
    const std::string signals = APMConsentSettingsUtil::consentSignals();
    if (!signals.empty()) query += "&gcs=" + encode(signals);
    const bool dmaRegion = config->isDMARegion();
    query += std::string("&dma=") + (dmaRegion ? "1" : "0");
    // Denied consent is sent as "-" in any region. Otherwise the list of services is sent only
    // inside the region, and only if it is not empty.
    if (APMConsentSettingsUtil::isAdUserDataDenied()) {
      query += "&dma_cps=-";
    } else if (dmaRegion) {
      std::string services;
      for (const auto& service : config->corePlatformServices()) services += service;  // a set: sorted
      if (!services.empty()) query += "&dma_cps=" + encode(services);
    }
    if (auto personalization = APMConsentSettingsUtil::adPersonalization()) {
      // The parameter has the opposite sense of the setting: personalization allowed gives npa=0
      // and denied gives npa=1. With no setting the parameter is left out.
      query += std::string("&npa=") + (*personalization ? "0" : "1");
    }
  }
  auto url = platform::URL::fromString("https://" + platform::Deployment::adsConversionServiceHost() +
                                       "/pagead/conversion/app/deeplink?" + query);
  if (!url || !url->host() || url->host()->empty()) {
    Log().logWithLevel(3, 23198, "URL to retrieve Deferred Deep Link is invalid");
    return;
  }
  if (!network_) return;
  isNetworkRequestPending_ = true;
  network_->setTimeoutInterval(config->networkTimeout());
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  const std::string session = network_->getURL(
      url->absoluteString(), {}, scheduler_->workerQueue(), shouldUseBackgroundSession(),
      [weak](std::optional<platform::TVUHTTPResponse> response, platform::Bytes body,
             std::optional<platform::Status> error) {
        auto self = weak.lock();
        if (!self) return;
        self->isNetworkRequestPending_ = false;
        const long status = response ? response->statusCode : 0;
        if (IsAnsweredStatus(status) && (!error || error->ok())) {
          self->persistedConfig_->setDeferredDeepLinkRetrievalComplete(platform::Value(static_cast<int64_t>(0)));
          // An answered request without a usable link is not a failure: the retry count stays as
          // it is and only the schedule is updated.
          auto info = self->deepLinkInfoFromResponseData(body);
          if (info && !info->empty()) {
            Log().logWithLevel(7, 23200, "Successfully retrieved Deferred Deep Link");
            self->handleDeferredDeepLinkInfo(*info);
          } else {
            self->updateSchedule();
          }
          return;
        }
        Log().logWithLevel(1, 23199, "Failed to retrieve Deferred Deep Link. Will retry on next launch. Code, error",
                           static_cast<int64_t>(status), ErrorText(error));
        // The count is persisted, so failures add up across launches until
        // shouldAllowRequestDeferredDeepLink reaches its limit. It is also sent with the next
        // request.
        self->persistedConfig_->setDeferredDeepLinkRetryCount(self->persistedConfig_->deferredDeepLinkRetryCount() +
                                                              1);
        self->updateSchedule();
      });
  // No request was started, so the network must not stay marked as busy, which would hold back
  // other requests.
  if (session.empty()) isNetworkRequestPending_ = false;
}

std::optional<platform::Value::Dictionary> APMMeasurement::deepLinkInfoFromResponseData(const platform::Bytes& data) {
  if (data.empty()) {
    Log().logWithLevel(8, 23201, "Deferred Deep Link response is empty");
    return std::nullopt;
  }
  // The view refers to the caller's bytes without copying them, which is fine because parsing
  // finishes before the function returns.
  auto parsed = platform::Value::parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!parsed.ok()) {
    Log().logWithLevel(1, 23202, "Failed to parse Deferred Deep Link from JSON. Error",
                       APMLogContext(parsed.status().message()));
    return std::nullopt;
  }
  const platform::Value& reply = parsed.value();
  const platform::Value::Dictionary* dictionary = reply.getDictionary();
  if (!dictionary) return std::nullopt;
  const platform::Value* link = reply.find("deeplink");
  const std::string* linkText = link ? link->getString() : nullptr;
  // The link must be a string that parses as a URL. Without one the whole reply is discarded, even
  // if it carries click identifiers.
  if (!linkText || !platform::URL::fromString(*linkText)) return std::nullopt;
  // Returned as a copy, because the dictionary belongs to the parsed reply, which is destroyed on
  // return.
  return *dictionary;
}

void APMMeasurement::handleDeferredDeepLinkInfo(const platform::Value::Dictionary& info) {
  auto linkEntry = info.find("deeplink");
  if (linkEntry == info.end() || !linkEntry->second.getString()) return;
  const std::string url = *linkEntry->second.getString();
  // Passed as a string, so it joins the URL's query and reaches the event renamed to "_cis". A
  // "cis" in the link itself would replace it.
  APMEvent::Parameters extras{{"cis", APMValue("ddp")}};
  for (const char* key : {"tclid", "tbraid"}) {
    auto it = info.find(key);
    if (it != info.end() && it->second.getString()) extras.insert_or_assign(key, APMValue(*it->second.getString()));
  }
  std::map<std::string, std::string> extraInfo;
  if (auto it = info.find("timestamp"); it != info.end()) extraInfo["timestamp"] = OptionText(it->second);
  Log().logWithLevel(8, 23203, "Sending Deferred Deep Link to app delegate");
  // Taken before the queue changes, so the campaign event carries the time the link was handled
  // and not the time the delegate finished with it.
  const double takenAt = Now();
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  platform::DispatchQueue::main()->async([weak, url, extras, extraInfo, takenAt] {
    // The app receives the link first, and the campaign is recorded only if a delegate could take
    // it. Delivery does not need the engine, so it happens even if the engine has been released by
    // then.
    if (!sendDeepLinkURLToAppDelegateOnMainThread(url, extraInfo)) {
      Log().logWithLevel(3, 23204, "App delegate not configured to handle Deferred Deep Link", APMLogContext(url));
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    // Engine state belongs to the worker queue, so recording goes back there. The engine is
    // captured weakly again, so a waiting block does not keep it alive.
    self->scheduler_->scheduleOnWorkerQueueBlockID("APMMeasurement:365", [weak, url, extras, takenAt] {
      if (auto engine = weak.lock()) engine->handleOpenURLOnWorkerQueue(url, std::nullopt, takenAt, extras);
    });
  });
}

// Returns whether a delegate was there to receive the URL, not whether it accepted it, since the
// delegate's own answer is not used. It has to run on the main thread because it calls into UIKit.
bool APMMeasurement::sendDeepLinkURLToAppDelegateOnMainThread(const std::string& url,
                                                              const std::map<std::string, std::string>& extraInfo) {
  uikit::Application* application = APMAEU::sharedApplication();
  if (application == nullptr) return false;
  auto delegate = application->delegate();
  if (!delegate || !delegate->implementsApplicationOpenURLOptions()) return false;
  delegate->applicationOpenURLOptions(*application, url, extraInfo);
  return true;
}
