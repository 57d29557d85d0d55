// Upload scheduling, the upload of queued bundles and the configuration
// fetch. Everything here runs on the worker queue; network completions come
// back to it and hold the engine weakly.
#include <cmath>
#include <limits>
#include <set>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Measurement/APMBundleConsent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Interpreter/APMPRuntime.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Config/APMConfigFields.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/SaturatingCast.h"

using namespace apm_bundle_fields;

namespace {

// Length of the pause that follows a failed local write after a finished request. It is measured
// against device uptime, as is the mark in suspendedUploadTimestamp_.
constexpr double kUploadSuspensionSeconds = 3600;
constexpr const char* kUploadBlockID = "APMMeasurement:1754";
constexpr const char* kPlatformName = "ios";
constexpr int32_t kBatchBundles = 0;

// Seconds since the device started; -1 when it cannot be read.
double DeviceUptime() {
  auto clock = platform::Clock::currentShared();
  if (!clock) return -1;
  // A NaN or infinite reading would spread through the elapsed-time arithmetic in updateSchedule,
  // so it is reported as unreadable too.
  const double uptime = clock->uptime();
  return std::isfinite(uptime) ? uptime : -1;
}

// 304 is left out on purpose of this test: the configuration handler accepts it separately, while
// for an event upload it counts as a failure.
bool IsSuccess(long status) {
  return status == platform::kTVUNetworkHTTPStatusOK || status == platform::kTVUNetworkHTTPStatusNoContent;
}

bool IsBackoffStatus(long status) {
  return status == platform::kTVUNetworkHTTPStatusCodeUnavailable ||
         status == platform::kTVUNetworkHTTPStatusCodeCannotAcceptTraffic;
}

double NumberOrZero(const std::optional<platform::Value>& value) {
  // A missing value and a value that is not a number both give 0, so a caller that must tell a
  // failed query from a zero has to test the optional first.
  if (!value) return 0;
  return value->numberAsDouble().value_or(0);
}

// A query answer of "none" (failed or null) reads as NO.
bool IsNonZeroNumber(const std::optional<platform::Value>& value) { return value && NumberOrZero(value) != 0; }

APMLogContext ErrorContext(const std::optional<platform::Status>& error) {
  if (!error) return nullptr;
  return APMLogContext::object("NSError", error->message());
}

APMLogContext DataContext(const platform::Bytes& data) {
  std::string text = "<";
  text.append(std::to_string(data.size())).append(" bytes>");
  return APMLogContext::object("NSData", text);
}

// A write costs a flush to disk; values already clear stay untouched.
void ClearFailureTimestamps(APMPersistedConfig& persisted) {
  if (persisted.lastFailedUploadTimestamp() != 0) persisted.setLastFailedUploadTimestamp(0);
  if (persisted.lastBackoffTimestamp() != 0) persisted.setLastBackoffTimestamp(0);
}

std::optional<std::string> HeaderValue(const platform::TVUHTTPResponse& response, const char* name) {
  auto it = response.headers.find(name);
  // An absent header gives nullopt. The configuration handler hands that on to the setter as it
  // is, rather than keeping the value of an earlier response.
  if (it == response.headers.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// True when the queued bundle table or the raw event table holds a row. A failed query answers
// false, so the callers treat an unreadable table like an empty one and do not start an upload
// from it.
bool APMMeasurement::hasDataToUpload() {
  if (!database_) return false;
  APMError error;
  auto queueEmpty = database_->isQueuedBundleTableEmpty(&error);
  if (!queueEmpty) {
    monitor().logWithLevel(1, 23117, "Failed to check if queue table is empty. Error", error);
    return false;
  }
  // The query answers "is it empty", so zero means rows are waiting. One queued bundle settles the
  // matter, and the raw event table is only asked when the queue is empty.
  if (!IsNonZeroNumber(queueEmpty)) return true;
  auto rawEventsEmpty = database_->isRawEventsTableEmpty(&error);
  if (!rawEventsEmpty) {
    monitor().logWithLevel(1, 23118, "Failed to check if raw events table is empty. Error", error);
    return false;
  }
  return !IsNonZeroNumber(rawEventsEmpty);
}

// Returns the wall-clock time in seconds at which the next upload is due, or 0 when none should be
// scheduled. It starts from the newest stored data, picks an interval, and then moves the result
// along the retry steps if the last attempt failed. Network state and server back-off are left to
// updateSchedule.
double APMMeasurement::nextUploadingTime() {
  if (!database_) return 0;
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();

  APMError error;
  double latestBundle = 0;
  // An empty table answers no value without an error: nothing failed then.
  if (auto value = database_->queryLatestBundleTime(&error)) {
    latestBundle = NumberOrZero(value);
  } else if (error != APMError{}) {
    monitor().logWithLevel(5, 23030, "Failed to query latest bundle time. Error", error);
  }
  double latestRawEvent = 0;
  error = {};
  if (auto value = database_->queryLatestRawEventTime(&error)) {
    latestRawEvent = NumberOrZero(value);
  } else if (error != APMError{}) {
    monitor().logWithLevel(5, 23029, "Failed to query latest raw event time. Error", error);
  }
  double latest = std::max(latestBundle, latestRawEvent);
  // Both queries gave nothing usable, so there is no data time to count from, and 0 tells
  // updateSchedule to stop.
  if (std::fabs(latest) < std::numeric_limits<double>::epsilon()) return 0;

  const bool debugMode = monitor().isDebugModeEnabled();
  // Debug mode counts as real-time from the start, which also saves both real-time queries below.
  // The raw events are likewise only asked when no real-time bundle was found.
  bool realtime = debugMode;
  if (!realtime) {
    error = {};
    auto bundles = database_->containsRealtimeBundlesWithError(&error);
    if (!bundles) {
      monitor().logWithLevel(5, 23031, "Failed to query for real-time bundle indicator. Error", error);
    }
    // A failed query has been logged and reads as "not real-time", so the upload falls back to a
    // slower interval instead of being dropped.
    realtime = IsNonZeroNumber(bundles);
  }
  if (!realtime) {
    error = {};
    auto rawEvents = database_->containsRealtimeRawEventsWithError(&error);
    if (!rawEvents) {
      monitor().logWithLevel(5, 23032, "Failed to query for real-time raw event indicator. Error", error);
    }
    realtime = IsNonZeroNumber(rawEvents);
  }
  double interval = config->uploadingInterval();
  // Real-time data wins over the first SKAN postback window; the window's interval applies only
  // when nothing real-time is waiting.
  if (realtime) {
    interval = config->uploadingRealTimeInterval();
  } else if (config->SKANUpdateConversionValueEnabled() && isInFirstSKANPostbackWindow()) {
    interval = config->SKANFirstWindowUploadInterval();
  }

  const double now = Now();
  // A data time in the future, as after the clock was set back, is mirrored into the past so that
  // it cannot push the upload far ahead. With now = 1000 and latest = 1040, latest becomes 960.
  if (latest > now) latest = now - std::fabs(latest - now);

  const double lastSuccess = persistedConfig_->lastSuccessfulUploadTimestamp();
  // Within one interval of the last success the upload waits for that interval to end; otherwise
  // it only waits the initial delay after the newest data. With now = 10000 and interval = 3600, a
  // success at 9000 gives 12600, while a success at 5000 gives latest plus the initial delay.
  double candidate = std::fabs(now - lastSuccess) < interval ? lastSuccess + interval
                                                             : latest + config->uploadingInitialDelayInterval();

  const double lastFailed = persistedConfig_->lastFailedUploadTimestamp();
  // Nothing was stored since the last failed attempt, so the retry steps apply. Data newer than
  // the failure skips them and uses the plain candidate.
  if (lastFailed >= latest) {
    const int32_t retryCount = config->uploadingRetryCount();
    const double retryInterval = config->uploadingRetryInterval();
    for (int32_t i = 0; i < retryCount; ++i) {
      // The steps double and add up: a retry interval of 100 moves the candidate by 100, then 300,
      // then 700 in total. The first result later than the failure is taken. From candidate 1000
      // with a failure at 1250, 1100 is too early and 1300 is returned.
      candidate += retryInterval * std::ldexp(1.0, i);
      if (candidate > lastFailed) return candidate;
    }
    // All retry steps lie at or before the failure, so no further attempt is timed until newer
    // data arrives or the failure timestamp is cleared.
    return 0;
  }
  // Debug mode can only bring the upload forward. The retry branch has already returned by now, so
  // it does not shorten the wait after a failure.
  if (debugMode) return std::min(candidate, latest + config->uploadingDebugModeInterval());
  return candidate;
}

// Brings the alarm in line with the current state. The checks run in order: suspension, waiting
// data, due time, network, back-off. A check that rules out an upload cancels the alarm and ends
// the background task; otherwise an alarm already due early enough is kept or a new one is set.
void APMMeasurement::updateSchedule() {
  // The table answers below look for other connections' commits once.
  std::optional<APMSqliteStore::OneCommitCheck> commitsChecked;
  // The check object lives in an optional because there may be no database, and it is declared at
  // function level so that it covers the queries of both hasDataToUpload and nextUploadingTime.
  if (database_) commitsChecked.emplace(database_->sqliteStore());
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();
  auto stopScheduling = [this](bool clearDelegate) {
    if (alarm_) alarm_->cancel();
    // A conversion-value fetch waiting for the network keeps listening.
    if (clearDelegate && network_ && !fetchSKANWhenNetworkConnected_) network_->setReachabilityDelegate({});
    terminateBackgroundTask();
  };

  if (suspendedUploadTimestamp_ != 0 && !std::isnan(suspendedUploadTimestamp_)) {
    // Uptime is used because a change of the wall clock must not shorten or stretch the pause. A
    // mark at uptime 500 read at 1700 gives 1200 s elapsed and 2400 s still to wait. No alarm is
    // set for the end of the pause: a later call finds it over and clears the mark.
    const double elapsed = std::fabs(DeviceUptime() - suspendedUploadTimestamp_);
    if (elapsed < kUploadSuspensionSeconds) {
      monitor().logWithLevel(3, 23023, "Upload has been suspended. Will update scheduling later. Seconds",
                             kUploadSuspensionSeconds - elapsed);
      stopScheduling(true);
      return;
    }
    suspendedUploadTimestamp_ = 0;
  }

  if (!hasDataToUpload()) {
    // The new snapshot is activated when no data is waiting, here and in the empty-queue branch of
    // uploadData, and not while there are bundles to send.
    config->activateNewSnapshot();
    monitor().logWithLevel(8, 23024, "No data to upload. Upload task will not be scheduled");
    stopScheduling(true);
    return;
  }

  double next = nextUploadingTime();
  // 0 is the "do not schedule" answer of nextUploadingTime and not a time; used as one, it would
  // make the upload look long overdue.
  if (next == 0) {
    monitor().logWithLevel(8, 23025, "No next uploading time. Upload task will not be scheduled");
    stopScheduling(true);
    return;
  }

  if (!network_ || !network_->isNetworkConnected()) {
    monitor().logWithLevel(8, 23026, "No network. Upload task will not be scheduled");
    // The engine registers itself weakly to hear when the network returns. The call below
    // therefore passes false, since true could remove the listener just set.
    if (network_) network_->setReachabilityDelegate(weak_from_this());
    stopScheduling(false);
    return;
  }
  network_->setReachabilityDelegate({});

  const double now = Now();
  const double lastBackoff = persistedConfig_->lastBackoffTimestamp();
  const double backoffInterval = config->uploadingBackoffInterval();
  // The server's back-off can only delay the upload. With a back-off at 1000, an interval of 600
  // and next = 1200, the upload moves to 1600; once 600 s have passed the back-off no longer
  // counts.
  if (lastBackoff != 0 && now - lastBackoff < backoffInterval) next = std::max(next, lastBackoff + backoffInterval);

  if (!alarm_) return;
  if (alarm_->hasActiveTimer()) {
    auto due = alarm_->scheduledTimestamp();
    // An alarm due at or before the wanted time stays, so frequent calls do not keep pushing the
    // upload back. This also means a caller that needs a later time must cancel the alarm first,
    // as both failure handlers do.
    if (due && *due <= next) {
      monitor().logWithLevel(
          8, 23027, "Do not schedule an upload task. Task already exists. Will be executed in seconds", *due - now);
      return;
    }
  }
  double delay = next - now;
  // An upload due right now gets one millisecond, so the alarm is not given a delay of zero.
  if (std::fabs(delay) < std::numeric_limits<double>::epsilon()) delay = 0.001;
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  // The alarm only passes the work on: the upload itself has to run on the worker queue. Both
  // closures hold the engine weakly and check it again, because it may go away before the alarm
  // fires or while the block waits in the queue.
  alarm_->runAfterDelay(delay, [weak] {
    auto self = weak.lock();
    if (!self || !self->scheduler_) return;
    self->scheduler_->scheduleOnWorkerQueueBlockID(kUploadBlockID, [weak] {
      if (auto engine = weak.lock()) engine->uploadData();
    });
  });
  monitor().logWithLevel(8, 23028, "Upload task scheduled to be executed in approx. (s)", delay);
}

// Sends at once when there is both a connection and data, without regard to the intervals.
// Otherwise updateSchedule decides whether to listen for the network, set an alarm or stop.
void APMMeasurement::uploadDataOrRegisterAlarm() {
  if (network_ && network_->isNetworkConnected() && hasDataToUpload()) {
    uploadData();
  } else {
    updateSchedule();
  }
}

// Ready only when neither the engine's own flag nor the network object reports a request. If the
// flag is set while the network is idle, the mismatch is logged and the answer is still no; the
// flag is cleared by the request's completion or by the empty-session path.
bool APMMeasurement::isNetworkReadyForRequest() {
  const bool networkUploading = network_ && network_->hasUploadInProgress();
  if (!isNetworkRequestPending_) return !networkUploading;
  if (!networkUploading) {
    monitor().logWithLevel(1, 23041, "Analytics is uploading but network is not uploading");
  }
  return false;
}

bool APMMeasurement::shouldUseBackgroundSession() {
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();
  // A background session needs both the configuration switch and a background task that is
  // currently held, which is why uploadData does not end that task before it sends or fetches.
  return config->isNetworkBackgroundSessionEnabled() && backgroundUpdateTask() != kAPMBackgroundTaskInvalid;
}

// Bundles raw events, reads a batch from the queue, stamps it with current consent and sends it.
// The rows stay in the database until the completion handler sees a success, so a failed or
// interrupted request loses nothing.
void APMMeasurement::uploadData() {
  // While suspended nothing is sent. updateSchedule clears the mark once the pause is over and
  // then sets an alarm for the next try.
  if (suspendedUploadTimestamp_ > 0) {
    updateSchedule();
    return;
  }
  monitor().logWithLevel(8, 23033, "Starting data upload");
  // A second run now would read the same rows again, since those of the request in flight are
  // deleted only when it completes.
  if (!isNetworkReadyForRequest()) {
    monitor().logWithLevel(8, 23034, "Network operation is pending. Ignoring upload request");
    return;
  }
  if (!network_ || !network_->isNetworkConnected()) {
    monitor().logWithLevel(7, 23035, "Network not connected, ignoring upload request");
    updateSchedule();
    return;
  }
  if (!database_) return;
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();

  // With an expired configuration no new bundles are built, but those already queued still go out.
  // Once the queue is empty the configuration is fetched, and its handler leads back here to
  // bundle the raw events.
  if (!config->isExpired()) {
    const uint32_t maxBundles = config->maxBundlesCreatedPerIteration();
    for (uint32_t i = 0; i < maxBundles; ++i) {
      if (!bundleRawEvents()) break;
    }
  }

  APMError error;
  auto queued =
      database_->queryBundlesWithCountLimit(config->uploadMaxBundlesLimit(), config->uploadMaxSizeLimitBytes(), &error);
  // No value without an error means an empty queue and is handled below; only a real error gives
  // up here.
  if (!queued && error != APMError()) {
    monitor().logWithLevel(1, 23036, "Failed to query bundles. Error", error);
    terminateBackgroundTask();
    return;
  }
  if (!queued || queued->empty()) {
    config->activateNewSnapshot();
    monitor().logWithLevel(8, 23037, "No data to upload");
    // The background task is kept for the fetch, which may use it for a background session. It is
    // ended only when no request follows.
    if (config->isExpired()) {
      fetchRemoteConfig();
    } else {
      terminateBackgroundTask();
    }
    return;
  }
  std::vector<APMDatabase::QueuedBundle>& bundles = *queued;

  // Consent as it stands now, applied to every queued bundle in order.
  const bool versionChanged = APMSyncConsentSignalsVersion(config->consentSignalsG2Enabled());
  if (identity_) {
    const std::string consentSignals = APMConsentSettingsUtil::consentSignals();
    const bool gate = config->gateIDFAOnATTMASEnabled();
    const bool dmaConsent = config->DMAConsentEnabled();
    std::string diagnostics;
    bool adUserDataDenied = false;
    std::shared_ptr<APMPBUserAttribute> npa;
    if (dmaConsent) {
      diagnostics = APMConsentSettingsUtil::consentDiagnostics();
      adUserDataDenied = APMConsentSettingsUtil::isAdUserDataDenied();
      APMError npaError;
      // If the attribute is missing or its query fails, npa stays null and the diagnostics are
      // applied without it.
      if (auto attribute = database_->userAttributeWithName("_npa", &npaError)) npa = attribute->protoUserAttribute();
    }
    bool overwrite = !dmaConsent || versionChanged;
    // Every bundle of the batch reads the identity of one refresh.
    APMIdentity::RefreshOncePerScope identityRefreshed(*identity_);
    for (auto& entry : bundles) {
      // The flag stays set once it turns true. With three bundles of which the second holds the
      // first open, the first is applied without overwriting, the second and third with it.
      // Without DMA consent all are overwritten from the start.
      if (!overwrite) overwrite = APMBundleContainsFirstOpen(entry.bundle.get());
      APMApplyConsentToBundle(entry.bundle.get(), consentSignals, gate, *identity_, overwrite);
      if (dmaConsent) {
        APMApplyConsentDiagnosticsToBundle(entry.bundle.get(), diagnostics, adUserDataDenied, npa.get(), *config,
                                           overwrite);
      }
    }
  }

  const double now = Now();
  const double lastSuccess = persistedConfig_->lastSuccessfulUploadTimestamp();
  if (lastSuccess != 0) {
    monitor().logWithLevel(8, 23038, "Uploading events. Elapsed time since last successful upload (s)",
                           now - lastSuccess);
  }

  // The batch keeps to one app and one device: the first bundle's app ID
  // and the first device identifier found.
  const std::string appID = APMPBGetString(bundles.front().bundle.get(), kBundleAppID).value_or("");
  std::optional<std::string> resettableDeviceID;
  std::optional<std::string> vendorDeviceID;
  // The search stops at the first bundle that has either identifier and prefers the resettable one
  // within that bundle. At most one of the two is therefore set, which
  // filteredBundlesWithCompatibleAppID requires.
  for (const auto& entry : bundles) {
    auto resettable = APMPBGetString(entry.bundle.get(), kBundleResettableDeviceID);
    if (resettable && !resettable->empty()) {
      resettableDeviceID = resettable;
      break;
    }
    auto vendor = APMPBGetString(entry.bundle.get(), kBundleVendorID);
    if (vendor && !vendor->empty()) {
      vendorDeviceID = vendor;
      break;
    }
  }
  // The entries returned share their messages with the queued list, so the edits below change the
  // same bundle objects and not separate copies.
  auto filtered = filteredBundlesWithCompatibleAppID(appID, resettableDeviceID, vendorDeviceID, bundles);

  const int64_t libraryVersion = APMIdentity::appMeasurementLibraryVersion();
  const int64_t uploadMillis = platform::SaturatingCast::toInt64(now * 1000);
  const auto dataControls = config->dataControls();
  const std::set<std::string> categories(dataControls.begin(), dataControls.end());
  const bool checksum = config->checksumEnabled();
  int64_t largestEnd = 0;
  // The order inside the loop matters: version, upload time and redaction change the encoded
  // bytes, so they come before the checksum that is computed from them.
  for (auto& entry : filtered) {
    APMPBMeasurementBundle* bundle = entry.bundle.get();
    APMPBSetInt64(bundle, kBundleLibraryVersion, libraryVersion);
    APMPBSetInt64(bundle, kBundleUploadTimestamp, uploadMillis);
    if (identity_) APMRedactBundleForDataCategories(bundle, categories, *identity_);
    if (checksum) {
      // The encoding is taken before the new checksum is written into the bundle. A bundle that
      // cannot be encoded gets no checksum here.
      if (auto encoding = bundle->protoBuffer()) APMPBSetInt64(bundle, kBundleChecksum, apm_64LSBMD5(*encoding));
    }
    if (APMPBHasField(bundle, kBundleEndTimestamp)) {
      largestEnd = std::max(largestEnd, APMPBGetInt64(bundle, kBundleEndTimestamp));
    }
  }
  // With DMA consent a batch may only hold bundles with the same consent as its first one. If the
  // fourth of five bundles differs, accepted becomes 3; the other two keep their rows and go out
  // in a later batch.
  std::size_t accepted = filtered.size();
  if (config->DMAConsentEnabled() && filtered.size() >= 2) {
    for (std::size_t i = 1; i < filtered.size(); ++i) {
      if (!APMBundlesHaveSameConsent(filtered.front().bundle.get(), filtered[i].bundle.get())) {
        accepted = i;
        break;
      }
    }
  }
  lastEventEndTimestampMsec_ = std::max(lastEventEndTimestampMsec_, largestEnd);

  std::vector<std::shared_ptr<APMPBMeasurementBundle>> batchBundles;
  std::vector<platform::Value> bundleIDs;
  batchBundles.reserve(accepted);
  bundleIDs.reserve(accepted);
  for (std::size_t i = 0; i < accepted; ++i) {
    batchBundles.push_back(filtered[i].bundle);
    // Row IDs are collected next to the messages because the messages are moved into the batch,
    // while the IDs are still needed to delete the rows or count a retry.
    bundleIDs.emplace_back(filtered[i].rowID);
  }
  auto batch = std::make_shared<APMPBMeasurementBatch>();
  // The queued copies are dropped after this: their records move, not copy.
  APMPBMoveMessageArray(batch.get(), kBatchBundles, batchBundles);
  auto payload = batch->protoBuffer();
  if (!payload || bundleIDs.empty()) {
    // Nothing goes out that could be mistaken for a delivered batch.
    monitor().logWithLevel(1, 23270, "Failed to build the upload batch. Bundles",
                           static_cast<int64_t>(bundleIDs.size()));
    terminateBackgroundTask();
    return;
  }
  if (monitor().isLoggableLevel(7)) {
    monitor().logWithLevel(
        7, 23039, "Measurement data sent to network. Timestamp (ms), data", uploadMillis,
        APMLogContext::object("APMPBMeasurementBatch", "<APMPBMeasurementBatch: " + std::to_string(bundleIDs.size()) +
                                                           " bundles, " + std::to_string(payload->size()) + " bytes>"));
  }
  // Recorded before the request starts, as the completion handler works from this list.
  setUploadInProgressWithBundleIDs(bundleIDs);
  // The attempt is stored as failed before it is sent, and a success clears it. If the process
  // ends in mid-request, the next run finds a failure and follows the retry steps instead of
  // sending again at once.
  persistedConfig_->setLastFailedUploadTimestamp(now);

  isNetworkRequestPending_ = true;
  network_->setTimeoutInterval(config->networkTimeout());
  auto url = config->uploadURL();
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  const std::string session = network_->postURL(url ? url->absoluteString() : std::string(), {}, *payload,
                                                scheduler_->workerQueue(), shouldUseBackgroundSession(),
                                                [weak](std::optional<platform::TVUHTTPResponse> response,
                                                       platform::Bytes, std::optional<platform::Status> error) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  // Cleared before the handler runs, since the handler
                                                  // may call uploadData directly and
                                                  // isNetworkReadyForRequest would turn that down.
                                                  self->isNetworkRequestPending_ = false;
                                                  self->networkUploadCompletionHandlerWithResponse(response, error);
                                                });
  if (session.empty()) {
    // The completion still runs once and takes the failure path; nothing
    // may stay pending meanwhile.
    monitor().logWithLevel(2, 23040, "Unable to create network session.");
    // With the list dropped, the failure path does not raise the retry counts of bundles that were
    // not sent, and the next upload can record its own list.
    uploadingBundleIDs_.reset();
    isNetworkRequestPending_ = false;
  }
}

// Returns the leading run of bundles that fit the app and the device. It stops at the first misfit
// instead of skipping it, so bundles leave in queue order. For apps A, A, B, A with compatible app
// A, only the first two are returned.
std::vector<APMDatabase::QueuedBundle> APMMeasurement::filteredBundlesWithCompatibleAppID(
    const std::string& compatibleAppID, const std::optional<std::string>& resettableDeviceID,
    const std::optional<std::string>& vendorDeviceID, const std::vector<APMDatabase::QueuedBundle>& bundlesToUpload) {
  const bool hasResettable = resettableDeviceID && !resettableDeviceID->empty();
  const bool hasVendor = vendorDeviceID && !vendorDeviceID->empty();
  if (hasResettable && hasVendor) {
    monitor().logWithLevel(2, 23042, "Bundle filter must not specify both resettableDeviceID and vendorDeviceID");
    return {};
  }
  const std::string filterID = hasResettable ? *resettableDeviceID : (hasVendor ? *vendorDeviceID : std::string());
  // Without any identifier the vendor field is read, but the empty filterID then lets every device
  // through and only the app ID decides.
  const int32_t field = hasResettable ? kBundleResettableDeviceID : kBundleVendorID;
  std::vector<APMDatabase::QueuedBundle> out;
  for (const auto& entry : bundlesToUpload) {
    const std::string deviceID = APMPBGetString(entry.bundle.get(), field).value_or("");
    // A bundle that lacks the chosen identifier is accepted, so one stored before the identifier
    // was known does not end the batch.
    const bool deviceMatches = deviceID.empty() || filterID.empty() || deviceID == filterID;
    const bool appMatches = APMPBGetString(entry.bundle.get(), kBundleAppID).value_or("") == compatibleAppID;
    if (!deviceMatches || !appMatches) break;
    out.push_back(entry);
  }
  return out;
}

void APMMeasurement::setUploadInProgressWithBundleIDs(const std::vector<platform::Value>& bundleIDs) {
  if (bundleIDs.empty()) {
    monitor().logWithLevel(2, 23046, "Bundle list is empty. Cancelling upload");
    return;
  }
  // A list already present belongs to an upload that has not been settled. It is kept, because
  // replacing it would lose the rows that upload has to delete.
  if (uploadingBundleIDs_) {
    monitor().logWithLevel(2, 23047, "Set uploading progress before finishing the previous upload");
    return;
  }
  uploadingBundleIDs_ = bundleIDs;
}

// Settles an upload. Success stores the times, deletes the sent rows and picks the next piece of
// work; everything else, including no response at all (status 0), records a failure and schedules
// a retry.
void APMMeasurement::networkUploadCompletionHandlerWithResponse(
    const std::optional<platform::TVUHTTPResponse>& response, const std::optional<platform::Status>& error) {
  const long status = response ? response->statusCode : 0;
  const double now = Now();
  if (IsSuccess(status)) {
    monitor().logWithLevel(7, 23044, "Successful upload. Got network response. Code, size",
                           static_cast<int64_t>(status), response->expectedContentLength);
    persistedConfig_->setLastSuccessfulUploadTimestamp(now);
    ClearFailureTimestamps(*persistedConfig_);
    // The stored event time only moves forward, so a batch of older events does not set it back.
    if (lastEventEndTimestampMsec_ > persistedConfig_->lastUploadedEventTimestampMillis()) {
      persistedConfig_->setLastUploadedEventTimestampMillis(lastEventEndTimestampMsec_);
    }
    SKANRetryCount_ = 0;
    updateSchedule();
    if (uploadingBundleIDs_ && !uploadingBundleIDs_->empty()) {
      if (removeBundlesFromDatabaseWithIDs(*uploadingBundleIDs_)) {
        suspendedUploadTimestamp_ = 0;
      } else {
        monitor().logWithLevel(1, 23045, "Unable to delete uploaded bundles. Uploads will be suspended for seconds",
                               kUploadSuspensionSeconds);
        // The sent rows are still in the table and would be sent again by the uploadData call
        // below. The mark makes that call go to updateSchedule instead.
        suspendedUploadTimestamp_ = DeviceUptime();
      }
    }
    // Must happen before the next uploadData, because setUploadInProgressWithBundleIDs refuses a
    // new list while an old one is present.
    uploadingBundleIDs_.reset();
    auto config = remoteConfigInstance();
    if (!config) config = APMRemoteConfig::defaultInstance();
    // One follow-up is chosen by priority: more data first, then an expired configuration, then a
    // postponed PSM request, and last the plain schedule with the SKAN fetch.
    if (network_ && network_->isNetworkConnected() && hasDataToUpload()) {
      uploadData();
    } else if (config->isExpired()) {
      // This looks like a plain upload, but with nothing queued uploadData goes on to
      // fetchRemoteConfig when the configuration has expired.
      uploadData();
    } else if (isPSMRequestPostponed_) {
      // Cleared before the call so that the postponed request is made once.
      isPSMRequestPostponed_ = false;
      retrievePSMResponse();
    } else {
      updateSchedule();
      scheduleSKANCVFetchAfterDataUpload();
    }
    return;
  }
  // The failure and back-off times are written first because updateSchedule at the end reads them
  // to work out the retry time.
  persistedConfig_->setLastFailedUploadTimestamp(now);
  if (IsBackoffStatus(status)) persistedConfig_->setLastBackoffTimestamp(now);
  monitor().logWithLevel(7, 23043, "Network upload failed. Will retry later. Code, error", static_cast<int64_t>(status),
                         ErrorContext(error));
  // Has to come before the reset below, as it takes the bundles to count from uploadingBundleIDs_.
  incrementRetryCounter();
  uploadingBundleIDs_.reset();
  // An alarm armed before the failure would send again ahead of the retry
  // step or the back-off; the schedule is made anew.
  if (alarm_) alarm_->cancel();
  updateSchedule();
}

void APMMeasurement::incrementRetryCounter() {
  // An absent list is normal here: the empty-session path has already dropped it, and then no
  // count is raised.
  if (!uploadingBundleIDs_ || uploadingBundleIDs_->empty() || !database_) return;
  APMError error;
  if (!database_->incrementRetryCounterForBundlesWithIDs(*uploadingBundleIDs_, &error)) {
    monitor().logWithLevel(2, 23166, "Failed to update the bundles' retry counts. Error", error);
  }
}

bool APMMeasurement::removeBundlesFromDatabaseWithIDs(const std::vector<platform::Value>& bundleIDs) {
  APMError error;
  // A missing database counts as a failed delete, so the caller suspends uploads in that case as
  // well.
  if (!database_ || !database_->deleteBundlesWithRowIDs(bundleIDs, &error)) {
    monitor().logWithLevel(1, 23122, "Failed to delete bundles from database. Error", error);
    return false;
  }
  return true;
}

namespace {

// Stores a fetched configuration and its audiences; false abandons the
// transaction so the old configuration and audiences stay.
bool ApplyFetchedConfiguration(APMMeasurement& engine, APMRemoteConfig& remoteConfig, const platform::Bytes& data) {
  auto& monitor = APMMeasurement::monitor();
  auto config = APMPBMeasurementConfig::initWithBuffer(data);
  if (!config) {
    monitor.logWithLevel(2, 23135, "Configuration data is invalid.");
    return false;
  }
  std::optional<std::string> appIDFromKVL = engine.identity() ? engine.identity()->appIDFromKVL() : std::nullopt;
  // A configuration meant for another app is turned down before anything is stored.
  if (APMPBGetString(config.get(), kConfigAppID) != appIDFromKVL) {
    monitor.logWithLevel(2, 23136, "Configuration does not have valid Trivandel App ID.");
    return false;
  }
  // The audiences are taken out first and then cleared, so the stored configuration does not carry
  // them; updateAudiences stores them on its own further down. Clearing first would lose them.
  auto audiences = APMPBGetMessageArray<APMPBAudience>(config.get(), kConfigAudiences);
  APMPBClearField(config.get(), kConfigAudiences);
  if (!remoteConfig.updateMeasurementConfig(config)) {
    monitor.logWithLevel(2, 23138, "Failed to update configuration with new server configuration", DataContext(data));
    return false;
  }
  APMConsentSettingsUtil::setVersion(remoteConfig.consentSignalsG2Enabled() ? 2 : 1);
  // Read before the defaults and delegations change, to be compared with the value afterwards.
  const std::optional<bool> adPersonalization = APMConsentSettingsUtil::adPersonalization();
  const bool dmaConsent = remoteConfig.DMAConsentEnabled();
  if (dmaConsent && APMPBHasField(config.get(), kConfigConsent)) {
    APMConsentSettingsUtil::Settings defaults;
    for (const auto& [type, status] : remoteConfig.consentDefaults()) defaults[type] = platform::Value(status);
    APMConsentSettingsUtil::Settings delegations;
    for (const auto& [type, delegate] : remoteConfig.consentDelegations()) {
      delegations[type] = platform::Value(delegate);
    }
    APMConsentSettingsUtil::setDefaultSettings(defaults);
    APMConsentSettingsUtil::setDelegatedSettings(delegations);
  }
  const std::optional<bool> adPersonalizationNow = APMConsentSettingsUtil::adPersonalization();
  // Only a change to a known value counts: unset to granted raises the flag, granted to unset does
  // not, and an equal value leaves it alone.
  if (dmaConsent && adPersonalizationNow && adPersonalizationNow != adPersonalization) {
    engine.setShouldUpdateNPAUserProperty(true);
  }
  // Without audience storage the update fails as well, so the configuration and its audiences are
  // stored together or not at all.
  if (!engine.audience() || !engine.audience()->updateAudiences(audiences)) {
    monitor.logWithLevel(2, 23137, "Failed to update audiences with new server configuration", DataContext(data));
    return false;
  }
  return true;
}

}  // namespace

// Requests the configuration with the validators of the last answer, so that the server can reply
// 304 without a body when nothing changed.
void APMMeasurement::fetchRemoteConfig() {
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();
  auto url = config->remoteConfigURLWithAppInstanceID(
      identity_ ? identity_->appInstanceID() : std::nullopt, std::string(kPlatformName),
      APMIdentity::appMeasurementLibraryVersion(), APMPRuntime::runtimeVersion());
  if (!url) {
    monitor().logWithLevel(2, 23125, "Invalid server URL to get configuration");
    return;
  }
  monitor().logWithLevel(8, 23126, "Fetching configuration from the server");
  platform::TVUNetwork::Headers headers;
  if (auto modified = persistedConfig_->configServerLastModifiedString(); modified && !modified->empty()) {
    headers["If-Modified-Since"] = *modified;
  }
  if (auto etag = persistedConfig_->configServerETag(); etag && !etag->empty()) headers["If-None-Match"] = *etag;
  if (!network_) return;
  // Uploads use the same flag, so a fetch and an upload do not overlap.
  isNetworkRequestPending_ = true;
  network_->setTimeoutInterval(config->networkTimeout());
  std::weak_ptr<APMMeasurement> weak = weak_from_this();
  const std::string session =
      network_->getURL(url->absoluteString(), headers, scheduler_->workerQueue(), shouldUseBackgroundSession(),
                       [weak](std::optional<platform::TVUHTTPResponse> response, platform::Bytes body,
                              std::optional<platform::Status> error) {
                         auto self = weak.lock();
                         if (!self) return;
                         // Cleared first because the handler may go straight on to uploadData,
                         // which checks this flag.
                         self->isNetworkRequestPending_ = false;
                         self->networkRemoteConfigFetchCompletionHandler(response, body, error);
                       });
  if (session.empty()) {
    monitor().logWithLevel(2, 23040, "Unable to create network session.");
    isNetworkRequestPending_ = false;
  }
}

void APMMeasurement::networkRemoteConfigFetchCompletionHandler(const std::optional<platform::TVUHTTPResponse>& response,
                                                               const platform::Bytes& data,
                                                               const std::optional<platform::Status>& error) {
  const long status = response ? response->statusCode : 0;
  const double now = Now();
  monitor().logWithLevel(8, 23127, "Fetched configuration. Status code", static_cast<int64_t>(status));
  auto config = remoteConfigInstance();
  if (!config) config = APMRemoteConfig::defaultInstance();

  const bool notModified = status == platform::kTVUNetworkHTTPStatusCodeNotModified;
  const bool notFound = status == platform::kTVUNetworkHTTPStatusCodeNotFound;
  // 304 and 404 settle the fetch just as a success does: the current configuration stays in use
  // and no retry is set up. Each of these codes requires a response, so reading its headers below
  // is valid.
  if (IsSuccess(status) || notModified || notFound) {
    persistedConfig_->setConfigServerLastModifiedString(HeaderValue(*response, "last-modified"));
    persistedConfig_->setConfigServerETag(HeaderValue(*response, "etag"));
    ClearFailureTimestamps(*persistedConfig_);

    auto recordSuccess = [&](int64_t failureCode, const char* failureMessage) {
      APMError recordError;
      // A timestamp that cannot be written suspends uploads, as a failed row delete does; without
      // the pause the upload call at the end would go straight on. The update only counts as
      // failed when it also reports an error.
      if (database_ && !database_->updateRemoteConfigSuccessfulTimestamp(now, &recordError) &&
          recordError != APMError()) {
        monitor().logWithLevel(1, failureCode, failureMessage, recordError);
        suspendedUploadTimestamp_ = DeviceUptime();
      } else {
        suspendedUploadTimestamp_ = 0;
      }
    };
    if (notFound || notModified) {
      if (notFound) {
        monitor().logWithLevel(3, 23130, "Configuration not found. Using default configuration");
      } else {
        monitor().logWithLevel(8, 23131, "Configuration has not been modified. Using the same configuration. Code",
                               static_cast<int64_t>(status));
      }
      recordSuccess(23132, "Failed to update config last set timestamp. Error");
    } else {
      monitor().logWithLevel(8, 23133, "Successfully fetched configuration from the server. Code, size",
                             static_cast<int64_t>(status), response->expectedContentLength);
      recordSuccess(23134, "Failed to set last set timestamp in database. Error");
      if (!data.empty() && database_) {
        // An empty body, as with 204, leaves the configuration as it is. The fetch time was
        // recorded outside this transaction, so a body that is turned down does not undo it.
        database_->performTransaction([&] { return ApplyFetchedConfiguration(*this, *config, data); });
      }
    }
    if (config->DMAConsentEnabled() && shouldRequestDeferredDeepLinkAfterConfigFetch_) {
      // The flag is cleared before the request so that it is made once. The deep link request
      // takes the place of the upload step here, hence the return.
      shouldRequestDeferredDeepLinkAfterConfigFetch_ = false;
      requestDeferredDeepLink();
      return;
    }
    // Closes the loop that began in uploadData: raw events held back by the expired configuration
    // can now be bundled and sent.
    uploadDataOrRegisterAlarm();
    return;
  }

  monitor().logWithLevel(3, 23128, "Network request failed to fetch remote config. Code, Error",
                         static_cast<int64_t>(status), ErrorContext(error));
  // Fetches share the failure and back-off times with uploads, so a failed fetch delays the next
  // upload too. Both are stored before updateSchedule reads them.
  persistedConfig_->setLastFailedUploadTimestamp(now);
  if (IsBackoffStatus(status)) persistedConfig_->setLastBackoffTimestamp(now);
  monitor().logWithLevel(3, 23129, "Network fetch failed. Will retry later. Code, error", static_cast<int64_t>(status),
                         ErrorContext(error));
  // An alarm set earlier would otherwise be kept by updateSchedule if it is due sooner than the
  // retry.
  if (alarm_) alarm_->cancel();
  updateSchedule();
}
