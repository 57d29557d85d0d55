/*
 * Counts nested begins per ad unit, keeps a start time for each unit and one for the stretch in
 * which at least one unit is open, and turns these into events. Public calls read the clock on the
 * calling thread and then enter the serial queue, where the counts and starts are changed. Screen
 * changes, the engagement timer and resigning all end in logExposureEventsOnSerialQueue, which
 * logs what has built up and restarts the clocks.
 */
#include "Analytics/Engine/Measurement/Reporters/APMAdExposureReporter.h"

#include <cmath>

#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/Clock.h"

namespace {

struct ScreenProvider {
  std::mutex mu;
  std::function<APMAdExposureReporter::ScreenParameters()> provider;
};

ScreenProvider& Provider() {
  // Never deleted, so a call made during static destruction still finds a live mutex.
  static ScreenProvider* provider = new ScreenProvider;
  return *provider;
}

// Whole milliseconds from start to end, cut toward zero.
int64_t DurationMillis(double start, double end) { return static_cast<int64_t>(std::trunc((end - start) * 1000)); }

}  // namespace

const std::shared_ptr<APMAdExposureReporter>& APMAdExposureReporter::sharedInstance() {
  static auto* shared = new std::shared_ptr<APMAdExposureReporter>(create());
  return *shared;
}

std::shared_ptr<APMAdExposureReporter> APMAdExposureReporter::create() {
  // Exposure can be reported before the engine starts; the app state then
  // still comes from the shared screen reporter, made on first ask.
  APMScreenViewReporter::installEngineHooks();
  // weak_from_this() is empty until a shared_ptr owns the object, so observing starts here and not
  // in the constructor.
  auto reporter = std::make_shared<APMAdExposureReporter>();
  reporter->startObserving();
  return reporter;
}

APMAdExposureReporter::APMAdExposureReporter()
    : adExposureStartTime_(currentTime()), queue_(platform::DispatchQueue::create("APMAdExposureReporter")) {}

APMAdExposureReporter::~APMAdExposureReporter() {
  if (engagementObserver_ != 0) platform::NotificationCenter::defaultCenter().removeObserver(engagementObserver_);
}

void APMAdExposureReporter::startObserving() {
  std::weak_ptr<APMAdExposureReporter> weakSelf = weak_from_this();
  // The observer holds a weak pointer; a strong one would keep the reporter alive, and the
  // destructor that removes the observer would never run.
  engagementObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kAPMSessionReporterEngagementTimerDidFire, [weakSelf](const platform::Notification&) {
        if (auto self = weakSelf.lock()) self->handleEngagementTimer();
      });
}

double APMAdExposureReporter::currentTime() { return platform::Clock::currentShared()->uptime(); }

void APMAdExposureReporter::setScreenParametersProvider(std::function<ScreenParameters()> provider) {
  std::lock_guard<std::mutex> lock(Provider().mu);
  Provider().provider = std::move(provider);
}

APMAdExposureReporter::ScreenParameters APMAdExposureReporter::currentScreenParameters() {
  std::function<ScreenParameters()> provider;
  {
    // The provider is copied and called after unlocking: it asks for the shared screen reporter,
    // and making that one calls setScreenParametersProvider, which takes this same mutex.
    std::lock_guard<std::mutex> lock(Provider().mu);
    provider = Provider().provider;
  }
  return provider ? provider() : ScreenParameters{};
}

void APMAdExposureReporter::beginAdUnitExposure(const std::string& adUnitID) {
  if (adUnitID.empty()) {
    Monitor().logWithLevel(5, 1000, "Ignoring call to begin ad unit exposure. Received empty ad unit ID");
    return;
  }
  // Read before queueing, so time spent waiting in the queue does not shorten the exposure.
  const double time = currentTime();
  std::weak_ptr<APMAdExposureReporter> weakSelf = weak_from_this();
  queue_->async([weakSelf, adUnitID, time] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (self->adUnitCounts_.size() >= kMaxAdUnits) {
      Monitor().logWithLevel(5, 1002, "Reached limit on ad units. Ignoring ad unit with ID", adUnitID);
      return;
    }
    // The first open unit starts the overall stretch and later ones leave it alone. Without cuts,
    // one unit shown from 10 s to 15 s and another from 12 s to 18 s log 5000 and 6000 ms, and the
    // stretch logs 8000 ms.
    if (self->adUnitCounts_.empty()) self->adExposureStartTime_ = time;
    auto [it, inserted] = self->adUnitCounts_.emplace(adUnitID, 0);
    // A repeated begin raises only the count, so the unit is still timed from its first begin.
    if (inserted) self->adUnitStartTimes_[adUnitID] = time;
    ++it->second;
  });
}

void APMAdExposureReporter::endAdUnitExposure(const std::string& adUnitID) {
  if (adUnitID.empty()) {
    Monitor().logWithLevel(5, 1003, "Ignoring call to end ad unit exposure. Received empty ad unit ID");
    return;
  }
  const double time = currentTime();
  const ScreenParameters screen = currentScreenParameters();
  // Waits behind begins queued earlier, so an end right after its begin finds the unit. Calling
  // this from the queue itself would deadlock.
  queue_->sync([&] {
    auto it = adUnitCounts_.find(adUnitID);
    if (it == adUnitCounts_.end()) {
      Monitor().logWithLevel(5, 1004, "Unknown ad unit. Ignoring ad unit with ID", adUnitID);
      return;
    }
    // Begins nest: after two begins the first end only lowers the count from 2 to 1, and the
    // second one logs.
    if (it->second >= 2) {
      --it->second;
      return;
    }
    // Logged before the erase, because the event reads the unit's start time.
    logAdUnitExposureEventOnSerialQueue(adUnitID, time, screen);
    adUnitCounts_.erase(it);
    adUnitStartTimes_.erase(adUnitID);
    if (adUnitCounts_.empty()) {
      logAdExposureEventOnSerialQueue(time, screen);
      adExposureStartTime_ = time;
    }
  });
}

void APMAdExposureReporter::handleScreenDidChangeFromScreen(
    const std::optional<ScreenParameters>& previousScreenParameters) {
  if (previousScreenParameters) logExposureEventsWithScreenParameters(*previousScreenParameters);
}

void APMAdExposureReporter::handleEngagementTimer() { logExposureEventsWithScreenParameters(currentScreenParameters()); }

void APMAdExposureReporter::handleAppDidBecomeActive() {
  const double time = currentTime();
  // The counts stay, so units left open go on being measured from now.
  queue_->sync([&] { updateStartTimesOnSerialQueue(time); });
}

void APMAdExposureReporter::handleAppWillResignActiveWithScreen(
    const std::optional<ScreenParameters>& screenParameters) {
  ScreenParameters screen = screenParameters ? *screenParameters : ScreenParameters{};
  // A missing or empty set falls back to the provider's current screen.
  if (screen.empty()) screen = currentScreenParameters();
  const double time = currentTime();
  queue_->sync([&] { logExposureEventsOnSerialQueue(time, screen); });
}

void APMAdExposureReporter::logExposureEventsWithScreenParameters(const ScreenParameters& screenParameters) {
  const double time = currentTime();
  queue_->sync([&] { logExposureEventsOnSerialQueue(time, screenParameters); });
}

void APMAdExposureReporter::logExposureEventsOnSerialQueue(double endTime, const ScreenParameters& screenParameters) {
  for (const auto& [adUnitID, count] : adUnitCounts_) {
    logAdUnitExposureEventOnSerialQueue(adUnitID, endTime, screenParameters);
  }
  if (!adUnitCounts_.empty()) logAdExposureEventOnSerialQueue(endTime, screenParameters);
  // The starts move even when nothing was logged, so a piece of 900 ms is dropped and not added to
  // the next one.
  updateStartTimesOnSerialQueue(endTime);
}

void APMAdExposureReporter::updateStartTimesOnSerialQueue(double time) {
  if (adUnitCounts_.empty()) return;
  for (auto& [adUnitID, start] : adUnitStartTimes_) start = time;
  adExposureStartTime_ = time;
}

void APMAdExposureReporter::logAdUnitExposureEventOnSerialQueue(const std::string& adUnitID, double endTime,
                                                                const ScreenParameters& screenParameters) {
  if (!isReportingEnabled()) {
    Monitor().logWithLevel(5, 1007, "Ad unit exposure not logged. Reporting is disabled.");
    return;
  }
  if (adUnitID.empty()) {
    Monitor().logWithLevel(5, 1008, "Ad unit exposure not logged. Received empty ad unit ID");
    return;
  }
  if (!APMEngineHooks::isAppActive()) {
    Monitor().logWithLevel(8, 1011, "Ad unit exposure not logged. App is not active.");
    return;
  }
  auto start = adUnitStartTimes_.find(adUnitID);
  // A unit without a start gets a duration of zero and is dropped below. From 12.0 to 12.9995
  // gives 999 and no event; from 12.0 to 13.0 gives 1000 and is logged.
  const int64_t millis = DurationMillis(start == adUnitStartTimes_.end() ? endTime : start->second, endTime);
  if (millis <= 999) {
    Monitor().logWithLevel(8, 1009, "Ad unit exposure not logged. Exposure time was less than 1 sec");
    return;
  }
  ScreenParameters parameters = screenParameters;
  // Assigned on a copy: the ID and duration win over equal keys, and the caller's set stays
  // unchanged for the next unit.
  parameters.insert_or_assign("_ai", APMValue(adUnitID));
  parameters.insert_or_assign("_xt", APMValue(millis));
  APMEngineHooks::logInternalEvent("pl", "_xu", parameters);
}

void APMAdExposureReporter::logAdExposureEventOnSerialQueue(double endTime, const ScreenParameters& screenParameters) {
  if (!isReportingEnabled()) {
    Monitor().logWithLevel(5, 1005, "Ad exposure not logged. Reporting is disabled.");
    return;
  }
  if (!APMEngineHooks::isAppActive()) {
    Monitor().logWithLevel(8, 1010, "Ad exposure not logged. App is not active.");
    return;
  }
  // Measured from the shared start and not summed over units, so overlapping units count once.
  const int64_t millis = DurationMillis(adExposureStartTime_, endTime);
  if (millis <= 999) {
    Monitor().logWithLevel(8, 1006, "Ad exposure not logged. Exposure time was less than 1 sec");
    return;
  }
  ScreenParameters parameters = screenParameters;
  parameters.insert_or_assign("_xt", APMValue(millis));
  APMEngineHooks::logInternalEvent("pl", "_xa", parameters);
}
