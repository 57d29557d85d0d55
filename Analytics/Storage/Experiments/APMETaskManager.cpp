/*
 * Runs the experiments life cycle on one worker queue: opens the database, activates pending
 * snapshots, asks the measurement service for new ones and stores those as pending.
 * startTaskManager() leads to the first schedule; the alarm then fetches or postpones, and either
 * way the persisted success, failure and backoff timestamps are updated and the next time is
 * worked out from them. Public calls copy their input and hop to the queue, where database_ is
 * used. That pointer is null before the start and after termination, so the blocks check it.
 * Results go to a weakly held delegate.
 */
#include "Analytics/Storage/Experiments/APMETaskManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "Analytics/Engine/Monitor/APMEMonitor.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "Analytics/Storage/Experiments/APMEExperimentRequestBuilder.h"
#include "Analytics/Storage/Experiments/APMEGuardedRun.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Experiments/APMESnapshotFields.h"
#include "Analytics/Storage/Experiments/APMETaskManagerDelegate.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "Platform/UIKit/Application.h"

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int32_t kResponseSnapshots = 0;
constexpr int32_t kResponseSDKResponses = 1;
constexpr int32_t kSDKResponseName = 0;
constexpr int32_t kSDKResponseStatus = 1;
constexpr int32_t kSDKResponseSnapshot = 2;

APMEMonitor& TaskLog() { return APMEManager::monitor(); }

APMLogContext FetchErrorContext(const std::optional<platform::Status>& error) {
  if (!error) return {};
  return APMLogContext(error->ToString());
}

}  // namespace

APMETaskManager::APMETaskManager(PrivateTag, std::shared_ptr<platform::DispatchQueue> queue,
                                 std::shared_ptr<APMAlarm> alarm, std::shared_ptr<platform::TVUNetwork> network,
                                 std::shared_ptr<APMKeyValueStore> persistedStorage, std::string databasePath,
                                 double initTimestamp)
    : alarm_(std::move(alarm)),
      network_(std::move(network)),
      persistedStorage_(std::move(persistedStorage)),
      queue_(std::move(queue)),
      databasePath_(std::move(databasePath)),
      initializationTimestamp_(initTimestamp) {}

APMETaskManager::~APMETaskManager() {
  platform::NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
}

std::shared_ptr<APMETaskManager> APMETaskManager::init() {
  auto queue = platform::DispatchQueue::create(kQueueLabel);
  // The alarm is given the worker's own queue because its block goes straight into fetch and
  // schedule steps that use the queue's unlocked state.
  auto alarm = std::make_shared<APMAlarm>(queue, kAlarmName);
  auto network = std::make_shared<platform::TVUNetwork>(platform::Deployment::measurementServiceHost());
  auto storage = std::make_shared<APMUserDefaults>(std::string(kSuiteName));
  return initWithQueue(std::move(queue), std::move(alarm), std::move(network), std::move(storage),
                       APMMeasurementPath(APMEDatabase::kDatabaseName), platform::Clock::nowSeconds());
}

std::shared_ptr<APMETaskManager> APMETaskManager::initWithQueue(std::shared_ptr<platform::DispatchQueue> queue,
                                                                std::shared_ptr<APMAlarm> alarm,
                                                                std::shared_ptr<platform::TVUNetwork> network,
                                                                std::shared_ptr<APMKeyValueStore> persistedStorage,
                                                                std::string databasePath, double initTimestamp) {
  auto manager = std::make_shared<APMETaskManager>(PrivateTag{}, std::move(queue), std::move(alarm), std::move(network),
                                                   std::move(persistedStorage), std::move(databasePath), initTimestamp);
  // The observer needs a weak pointer, which exists only once a shared_ptr owns the manager, so it
  // is registered here and not in the constructor.
  std::weak_ptr<APMETaskManager> weak = manager;
  manager->terminationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      uikit::kApplicationWillTerminateNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->handleAppWillTerminate();
      });
  return manager;
}

void APMETaskManager::handleAppWillTerminate() {
  // Synchronous, so the alarm is cancelled and the database released before the notification
  // handler returns. Blocks that run later find database_ null and leave the database alone.
  dispatchSyncOnWorkerQueue([this] {
    alarm_->cancel();
    database_.reset();
  });
}

std::shared_ptr<APMETaskManagerDelegate> APMETaskManager::delegate() const {
  std::lock_guard<std::mutex> lock(delegateMu_);
  return delegate_.lock();
}

void APMETaskManager::setDelegate(std::weak_ptr<APMETaskManagerDelegate> delegate) {
  std::lock_guard<std::mutex> lock(delegateMu_);
  delegate_ = std::move(delegate);
}

void APMETaskManager::dispatchAsyncOnWorkerQueue(std::function<void()> block) {
  // Alarm and network callbacks do not pass through here, so they wrap themselves in RunGuarded
  // with the same code.
  queue_->async([block = std::move(block)] { RunGuarded(block, 820026, "Exception on async worker queue"); });
}

void APMETaskManager::dispatchSyncOnWorkerQueue(const std::function<void()>& block) {
  // Not rethrown: an exception carried onto the caller's thread would end the process.
  queue_->sync([&block] { RunGuarded(block, 820027, "Exception on sync worker queue"); });
}

void APMETaskManager::startTaskManager() {
  // Needs a manager owned by a shared_ptr: otherwise weak_from_this() is empty and the block does
  // nothing. A queued block does not keep the manager alive.
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak] {
    if (auto self = weak.lock()) self->startTaskManagerOnWorkerQueue();
  });
}

void APMETaskManager::startTaskManagerOnWorkerQueue() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("startTaskManagerOnWorkerQueue");
  // The schedule below only reads the suite, which is written after a fetch:
  // a damaged file is set aside now, as the other suites' files are.
  persistedStorage_->synchronize();
  database_ = APMEDatabase::initWithPath(databasePath_);
  // Without a database nothing is scheduled either, so the start leads to no fetch.
  if (!database_) return;
  // Stored snapshots are handed out before the first fetch is scheduled, and scheduling goes ahead
  // even if that step failed.
  fetchAllSnapshotsOnWorkerQueue();
  scheduleFetchingExperimentsOnWorkerQueue();
}

void APMETaskManager::fetchAllSnapshotsOnWorkerQueue() {
  if (!database_) return;
  // Stale activated snapshots go before pending ones are activated. The first failure returns
  // false, which skips the second step and the report to the delegate.
  bool ok = database_->performTransaction([this] {
    APMError error;
    if (!database_->deleteStaleActivatedSnapshots(&error)) {
      TaskLog().logWithLevel(1, 820006, "Cannot delete stale activated snapshots. Error", error);
      return false;
    }
    if (!database_->activatePendingSnapshotsAutomatically(&error)) {
      TaskLog().logWithLevel(1, 820007, "Cannot activate pending snapshots automatically. Error", error);
      return false;
    }
    return true;
  });
  if (!ok) {
    TaskLog().logWithLevel(2, 820008, "Failed to start the task manager");
    return;
  }
  TaskLog().logWithLevel(8, 820009, "Successfully start the task manager");
  auto listener = delegate();
  if (!listener) return;
  APMError error;
  // The three reads fail separately: a failed one is logged and passed on as an empty list, so the
  // delegate cannot tell it from an empty result.
  auto activated = database_->fetchAllActivatedSnapshots(&error);
  if (!activated) TaskLog().logWithLevel(2, 820010, "Error in fetching all activated snapshots. Error", error);
  auto pending = database_->fetchAllPendingSnapshots(&error);
  if (!pending) TaskLog().logWithLevel(2, 820011, "Error in fetching all pending snapshots. Error", error);
  auto launched = database_->fetchAllLaunchedSnapshots(&error);
  if (!launched) TaskLog().logWithLevel(2, 820012, "Error in fetching all launched snapshots. Error", error);
  listener->taskManagerDidStartWithActivatedSnapshots(*this, activated.value_or(std::vector<APMESnapshot>{}),
                                                      pending.value_or(std::vector<APMESnapshot>{}),
                                                      launched.value_or(std::vector<APMESnapshot>{}));
}

// Returns the absolute time of the next fetch, or 0 to give up. With now at 1000, a success at 900
// gives base 900, one stamped 1200 gives 800, and a missing one (0) gives exactly 0, which is how
// the retry branch recognises that no success is known.
double APMETaskManager::fetchTimeFromLastSuccessfulTimestamp(double lastSuccess, double lastFailure) {
  double now = platform::Clock::nowSeconds();
  // A success stamped in the future (the clock moved back) is mirrored.
  double base = now - std::fabs(lastSuccess - now);
  double next = base + kSuccessInterval;
  // The first call on a manager ignores the last failure and waits at least 10 seconds. The mark
  // is set by this calculation, whether or not a fetch follows.
  if (!hasMadeInitialFetch_) {
    hasMadeInitialFetch_ = true;
    return std::max(now + 10, next);
  }
  if (lastFailure <= 0) return next;
  // With no known success, retries count from the time passed in when the manager was made.
  double sum = base != 0 ? next : initializationTimestamp_;
  // The steps add up to 1800, 5400, 12600, 27000, 55800 and 113400 seconds after the starting sum.
  // The first total later than the last failure is taken, so a failure 2000 seconds after the
  // start gives 5400. A failure 113400 seconds or more after it ends the retries with 0.
  for (int i = 0; i < 6; ++i) {
    sum += 1800.0 * static_cast<double>(1 << i);
    if (sum > lastFailure) return sum;
  }
  return 0;
}

void APMETaskManager::scheduleFetchingExperimentsOnWorkerQueue() {
  APMScheduler::checkOnBackgroundThreadWithMethodName("scheduleFetchingExperimentsOnWorkerQueue");
  double target = fetchTimeFromLastSuccessfulTimestamp(persistedStorage_->doubleForKey(kSuccessTimestampKey),
                                                       persistedStorage_->doubleForKey(kFailureTimestampKey));
  if (std::fabs(target) < kEpsilon) {
    // With the success stamp gone, a later call counts its retries from initializationTimestamp_.
    persistedStorage_->removeObjectForKey(kSuccessTimestampKey);
    TaskLog().logWithLevel(2, 820024, "Network attempted too many times. Will not schedule new network.");
    return;
  }
  double now = platform::Clock::nowSeconds();
  double armed = alarm_->scheduledTimestamp().value_or(0);
  // An alarm due no later than the target is kept: armed at 500, it stays for a target of 600,
  // while a target of 400 goes on to arm again.
  if (armed != 0 && armed <= target) {
    TaskLog().logWithLevel(8, 820017, "Do not schedule a fetch task. Task already exists. Will be executed in seconds",
                           armed - now);
    return;
  }
  double backoff = persistedStorage_->doubleForKey(kBackoffTimestampKey);
  // Backoff can only move the target later, and stops counting once kBackoffInterval has passed
  // since its stamp.
  if (std::fabs(backoff) >= kEpsilon && now - backoff < kBackoffInterval) {
    target = std::max(target, backoff + kBackoffInterval);
  }
  double delay = target - now;
  // An overdue target still goes through the alarm, with a tiny positive delay, rather than
  // fetching inside this call.
  if (delay < 0 || std::fabs(delay) < kEpsilon) delay = 0.001;
  auto listener = delegate();
  // The delegate is asked now and its answer is kept until the alarm fires, so a change of mind in
  // between does not affect this round. Without a delegate the fetch goes ahead.
  bool shouldFetch = listener ? listener->taskManagerShouldFetchExperiments(*this) : true;
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  alarm_->runAfterDelay(delay, [weak, shouldFetch] {
    auto self = weak.lock();
    if (!self) return;
    RunGuarded(
        [&] {
          if (shouldFetch) {
            self->fetchExperiments();
          } else {
            self->postponeFetchExperiments();
          }
        },
        820026, "Exception on async worker queue");
  });
}

// Stamps a success although nothing was fetched, which moves the target to kSuccessInterval from
// now, and empties the failure and backoff stamps. The scheduling call then asks the delegate
// afresh for that next round.
void APMETaskManager::postponeFetchExperiments() {
  (void)persistedStorage_->setObjects({{kSuccessTimestampKey, platform::Value(platform::Clock::nowSeconds())},
                                       {kFailureTimestampKey, platform::Value()},
                                       {kBackoffTimestampKey, platform::Value()}});
  scheduleFetchingExperimentsOnWorkerQueue();
}

void APMETaskManager::fetchExperiments() {
  auto request = APMEExperimentRequestBuilder::sharedInstance().request();
  platform::Bytes body = request->protoBuffer().value_or(platform::Bytes{});
  TaskLog().logWithLevel(8, 820001, "Fetching new experiments. Request",
                         APMLogContext::object("APMPBExperimentRequest", std::to_string(body.size()) + " bytes"));
  // The request may outlast the manager; the weak pointer then lets the reply be dropped.
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  network_->postURL("https://" + platform::Deployment::measurementServiceHost() + kPath, body, queue_, false,
                    [weak](std::optional<platform::TVUHTTPResponse> response, platform::Bytes received,
                           std::optional<platform::Status> error) {
                      auto self = weak.lock();
                      if (!self) return;
                      std::optional<platform::Bytes> data;
                      // An empty body, as with a NoContent answer, skips inflation and leaves data
                      // unset; the handler then decodes an empty message.
                      if (!received.empty()) {
                        auto inflated = platform::TVUGzip::tvu_dataByInflatingGzippedData(received);
                        if (inflated.ok()) {
                          data = std::move(*inflated);
                        } else {
                          TaskLog().logWithLevel(2, 820023, "Cannot inflate downloaded experiment data. Error",
                                                 inflated.status().ToString());
                        }
                      }
                      RunGuarded([&] { self->handleFetchingExperimentsResponse(response, data, error); }, 820026,
                                 "Exception on async worker queue");
                    });
}

void APMETaskManager::handleFetchingExperimentsResponse(const std::optional<platform::TVUHTTPResponse>& response,
                                                        const std::optional<platform::Bytes>& data,
                                                        const std::optional<platform::Status>& error) {
  double now = platform::Clock::nowSeconds();
  // No response at all gives status 0, which takes the failure path.
  long status = response ? response->statusCode : 0;
  if (status != platform::kTVUNetworkHTTPStatusOK && status != platform::kTVUNetworkHTTPStatusNoContent) {
    // The success stamp is left as it is, since the retry steps count from it. Only the two
    // statuses tested below add a backoff stamp; other failures leave an older one in force.
    platform::Value::Dictionary failure{{kFailureTimestampKey, platform::Value(now)}};
    if (status == platform::kTVUNetworkHTTPStatusCodeUnavailable ||
        status == platform::kTVUNetworkHTTPStatusCodeCannotAcceptTraffic) {
      failure.emplace(kBackoffTimestampKey, platform::Value(now));
    }
    (void)persistedStorage_->setObjects(failure);
    TaskLog().logWithLevel(1, 820002, "Network fetch failed. Will retry later. Code, error", static_cast<int64_t>(status),
                           FetchErrorContext(error));
    scheduleFetchingExperimentsOnWorkerQueue();
    return;
  }
  auto message = data ? APMPBExperimentResponse::initWithBuffer(*data) : APMPBExperimentResponse::initWithBuffer(nullptr, 0);
  TaskLog().logWithLevel(8, 820003, "Successful fetch. Got network response. Code, data", static_cast<int64_t>(status),
                         static_cast<int64_t>(data ? data->size() : 0));
  (void)persistedStorage_->setObjects(
      {{kSuccessTimestampKey, platform::Value(now)}, {kFailureTimestampKey, platform::Value()}, {kBackoffTimestampKey, platform::Value()}});
  // The success is already recorded at this point, so trouble in decoding or storing does not
  // count as a failed fetch and starts no retry steps.
  auto snapshots = experimentSnapshotsFromExperimentResponse(message.get()).value_or(std::vector<APMESnapshot>{});
  auto errors = errorsFromExperimentResponse(message.get()).value_or(std::map<std::string, APMError>{});
  if (!snapshots.empty()) {
    APMError storeError;
    bool stored = database_ != nullptr && database_->upsertPendingExperimentSnapshots(snapshots, &storeError);
    if (!stored) {
      TaskLog().logWithLevel(1, 820022, "Cannot upsert pending snapshots. Error, snapshots", storeError,
                             static_cast<int64_t>(snapshots.size()));
    }
  }
  // Told after the storing attempt whatever its outcome, also when there are no snapshots and no
  // errors.
  if (auto listener = delegate()) listener->taskManagerDidFinishFetchingExperimentSnapshots(*this, snapshots, errors);
  scheduleFetchingExperimentsOnWorkerQueue();
}

// Turns both response layouts into snapshots: top-level snapshots win, and the per-SDK answers are
// used only if there are none. None means there was no response; an empty list means nothing
// usable was in it.
std::optional<std::vector<APMESnapshot>> APMETaskManager::experimentSnapshotsFromExperimentResponse(
    const APMPBExperimentResponse* response) {
  if (response == nullptr) {
    TaskLog().logWithLevel(2, 820015, "Cannot create experiment snapshots from nil response");
    return std::nullopt;
  }
  auto messages = APMPBGetMessageArray<APMPBSnapshot>(response, kResponseSnapshots);
  if (messages.empty()) {
    for (const auto& sdkResponse : APMPBGetMessageArray<APMPBSdkResponse>(response, kResponseSDKResponses)) {
      auto snapshot = APMPBGetMessage<APMPBSnapshot>(sdkResponse.get(), kSDKResponseSnapshot);
      if (!snapshot) {
        // A failed SDK's answer carries no snapshot; its error is reported apart.
        TaskLog().logWithLevel(2, 820016, "Cannot create a snapshot from the proto");
        continue;
      }
      auto name = APMPBGetString(sdkResponse.get(), kSDKResponseName);
      // The name in the SDK's answer overrides the one inside the snapshot and fills it in where
      // missing, since a snapshot without a name is refused below.
      if (name && !name->empty()) APMPBSetString(snapshot.get(), kSnapshotSDKName, *name);
      messages.push_back(std::move(snapshot));
    }
  }
  std::vector<APMESnapshot> snapshots;
  for (const auto& message : messages) {
    auto snapshot = APMESnapshot::initWithProtobuf(*message);
    if (!snapshot) {
      TaskLog().logWithLevel(2, 820016, "Cannot create a snapshot from the proto");
      continue;
    }
    snapshots.push_back(std::move(*snapshot));
  }
  return snapshots;
}

// Maps each SDK that failed to an error. None means there were no per-SDK answers; an empty map
// means that no named SDK reported a failure.
std::optional<std::map<std::string, APMError>> APMETaskManager::errorsFromExperimentResponse(
    const APMPBExperimentResponse* response) {
  if (response == nullptr) return std::nullopt;
  auto sdkResponses = APMPBGetMessageArray<APMPBSdkResponse>(response, kResponseSDKResponses);
  if (sdkResponses.empty()) return std::nullopt;
  std::map<std::string, APMError> errors;
  for (const auto& sdkResponse : sdkResponses) {
    int32_t status = APMPBGetInt32(sdkResponse.get(), kSDKResponseStatus);
    auto name = APMPBGetString(sdkResponse.get(), kSDKResponseName);
    // Status 0 counts as success, and a failure without a name has no key to be stored under.
    if (status == 0 || !name || name->empty()) continue;
    // Statuses 1, 2 and 3 become -2, -3 and -4; any other nonzero status, such as 7, becomes -1.
    int64_t code = status >= 1 && status <= 3 ? -(static_cast<int64_t>(status) + 1) : -1;
    errors.insert_or_assign(*name, APMError(kErrorDomain, code, "Experiment fetch failed for SDK"));
  }
  return errors;
}

// Decodes a response body supplied directly: nothing is inflated here, and neither the database
// nor the timestamps change.
std::optional<std::vector<APMESnapshot>> APMETaskManager::experimentSnapshotsFromData(const platform::Bytes& data) {
  if (data.empty()) {
    TaskLog().logWithLevel(2, 820025, "Cannot create experiment snapshots from empty data");
    return std::nullopt;
  }
  auto response = APMPBExperimentResponse::initWithBuffer(data);
  return experimentSnapshotsFromExperimentResponse(response.get());
}

void APMETaskManager::activatePendingSnapshot(const APMESnapshot* snapshot, double timestamp) {
  if (snapshot == nullptr) {
    TaskLog().logWithLevel(0, 820013, "Cannot activate an empty snapshot");
    return;
  }
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  // The copy keeps the queued block independent of the caller's object. copy() gives it a fresh
  // stamp, but the activation time travels separately as timestamp.
  dispatchAsyncOnWorkerQueue([weak, pending = snapshot->copy(), timestamp] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    APMError error;
    bool ok = self->database_->performTransaction(
        [&] { return self->database_->activateSnapshot(&pending, timestamp, &error); });
    if (!ok) {
      TaskLog().logWithLevel(1, 820014, "Cannot activate snapshot for SDK Name. Error", pending.SDKName(), error);
    }
  });
}

void APMETaskManager::resetToDefaultsForSDKName(const std::string& SDKName) {
  if (SDKName.empty()) {
    TaskLog().logWithLevel(1, 820018, "Cannot reset to defaults for empty SDK name");
    return;
  }
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak, SDKName] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    APMError error;
    if (!self->database_->deleteActivatedExperimentsOfSDKName(SDKName, &error)) {
      TaskLog().logWithLevel(1, 820019, "Cannot reset to defaults in the database. SDK Name, error", SDKName, error);
    }
  });
}

void APMETaskManager::upsertPendingSnapshots(const std::vector<APMESnapshot>& snapshots) {
  if (snapshots.empty()) {
    TaskLog().logWithLevel(2, 820020, "Cannot upsert empty pending snapshot list");
    return;
  }
  std::vector<APMESnapshot> copies;
  copies.reserve(snapshots.size());
  for (const auto& snapshot : snapshots) {
    // copy() stamps the current time and clears the activation mark, so both are carried over by
    // hand; otherwise the database and the delegate would get changed values.
    APMESnapshot copy = snapshot.copy();
    copy.setTimestamp(snapshot.timestamp());
    copy.setManuallyActivated(snapshot.manuallyActivated());
    copies.push_back(std::move(copy));
  }
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak, copies = std::move(copies)] {
    auto self = weak.lock();
    if (!self || !self->database_) return;
    APMError error;
    if (!self->database_->upsertPendingExperimentSnapshots(copies, &error)) {
      TaskLog().logWithLevel(1, 820021, "Cannot upsert pending snapshots into the database. Error", error);
      return;
    }
    // Reached only after a successful upsert, and on the worker queue.
    if (auto listener = self->delegate()) listener->taskManagerDidUpsertPendingSnapshots(*self, copies);
  });
}

void APMETaskManager::reset() {
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->database_) self->database_->reset();
    (void)self->persistedStorage_->setObjects({{kBackoffTimestampKey, platform::Value()},
                                               {kFailureTimestampKey, platform::Value()},
                                               {kSuccessTimestampKey, platform::Value()}});
    // Once the stamps read as 0 and the initial-fetch rule is used up, the target is just
    // kSuccessInterval. When that lies before now, the delay becomes 0.001, so a fresh fetch round
    // follows almost at once.
    self->scheduleFetchingExperimentsOnWorkerQueue();
  });
}

void APMETaskManager::clearAndDelete() {
  std::weak_ptr<APMETaskManager> weak = weak_from_this();
  dispatchAsyncOnWorkerQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The timestamps are emptied even if no database is open. Unlike reset(), this does not
    // schedule a new fetch afterwards.
    if (self->database_) self->database_->closeAndDelete();
    (void)self->persistedStorage_->setObjects({{kBackoffTimestampKey, platform::Value()},
                                               {kFailureTimestampKey, platform::Value()},
                                               {kSuccessTimestampKey, platform::Value()}});
  });
}
