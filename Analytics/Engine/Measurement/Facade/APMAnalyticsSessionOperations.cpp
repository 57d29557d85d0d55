// The facade's session and identity operations: the screen name, the session
// timeout and ID, the app instance ID, user data, the reset of analytics data
// and the default event parameters.
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalytics.h"
#include "Analytics/Engine/Measurement/Facade/APMAnalyticsState.h"
#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Identity/APMIdentity.h"
#include "Platform/Foundation/Clock.h"

void APMAnalytics::setScreenName(const std::optional<std::string>& screenName,
                                 const std::optional<std::string>& screenClass) {
  // A call from another thread is logged and dropped, not passed on to the main queue.
  if (!platform::DispatchQueue::main()->isCurrent()) {
    APMMeasurementMonitor().logWithLevel(3, 25025,
                                         "setScreenName:screenClass: must be called from the main thread to ensure "
                                         "that events are associated with the intended screen.");
    return;
  }
  if (std::shared_ptr<APMScreenViewReporter> reporter = APMScreenViewReporter::sharedInstance()) {
    reporter->setScreenName(screenName, screenClass);
  }
}

void APMAnalytics::setSessionTimeoutInterval(double seconds) {
  // This skips the operation queue, so a call made before the start is not held for it. If there
  // is no engine when the block runs, the interval is dropped.
  dispatchAsyncOnSerialQueue([seconds] {
    if (std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance()) {
      engine->setSessionTimeoutInterval(seconds);
    }
  });
}

void APMAnalytics::sessionIDWithCompletion(SessionIDCompletion completion) {
  if (!completion) {
    APMMeasurementMonitor().logWithLevel(1, 25050, "Analytics sessionID completion cannot be nil");
    return;
  }
  // Every outcome below, error or ID, goes through this wrapper, so the caller's completion never
  // runs on the serial queue, where it would hold up the engine's work.
  SessionIDCompletion answer = [completion = std::move(completion)](int64_t sessionID,
                                                                    const std::optional<APMError>& error) {
    platform::DispatchQueue::global(platform::QueuePriority::defaultPriority)->async([completion, sessionID, error] {
      completion(sessionID, error);
    });
  };
  // The question is not held until the start: asked too early, it is answered with an error
  // instead of waiting.
  dispatchAsyncOnSerialQueue([answer = std::move(answer)] {
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    // This has to come before the next check, which uses the remote configuration without testing
    // it for null.
    if (!engine || !engine->didInitializeComponents()) {
      answer(0, APMError::apm_errorWithCode(13, "Analytics uninitialized"));
      return;
    }
    if (!APMMeasurement::remoteConfig()->isSessionIDEnabled()) {
      answer(0, APMError::apm_errorWithCode(13, "Session ID API disabled"));
      return;
    }
    engine->sessionIDWithCompletion(answer);
  });
}

std::optional<std::string> APMAnalytics::appInstanceID() {
  // Consent is asked first, so that while storage is denied neither an ID waiting from a reset nor
  // the stored one is given out.
  if (APMConsentSettingsUtil::isAnalyticsStorageDenied()) return std::nullopt;
  // A reset leaves its new ID here until the engine has taken it over. If the old ID is A and the
  // reset made B, callers get B at once, although the engine may still be working with A.
  std::optional<std::string> afterReset = appInstanceIDAfterReset();
  if (afterReset && !afterReset->empty()) return afterReset;
  return APMIdentity::sharedInstance()->appInstanceID();
}

void APMAnalytics::setUserData(const platform::Value::Dictionary& userData) {
  queueOperationWithBlockThenWait([userData] { setUserDataOnSerialQueue(userData); });
}

void APMAnalytics::setUserDataOnSerialQueue(const platform::Value::Dictionary& userData) {
  std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
  // The switch is read when the block runs, so data set before the start is judged by the state
  // after it.
  if (!engine || !isAnalyticsEnabled()) {
    APMMeasurementMonitor().logWithLevel(4, 25044, "Analytics is disabled. User data not set.");
    return;
  }
  engine->setUserData(userData);
}

void APMAnalytics::resetAnalyticsData() {
  setLoadTimestamp(platform::Clock::nowSeconds());
  // The count goes up before the attempt and returns to 0 only when the engine reports success.
  // Starting from 0, two failed resets and a third that works give 1, 2, 3 and then 0.
  setResetRetryCount(resetRetryCount() + 1);
  setNeedFirstOpenAfterReset(true);
  std::string made = APMIdentity::randomAppInstanceID();
  // Without a new ID no reset is queued, but the raised count and the first-open mark stay in the
  // suite.
  if (made.empty()) {
    APMMeasurementMonitor().logWithLevel(1, 25039, "Cannot generate a new app instance ID");
    return;
  }
  // While analytics storage is denied the new ID is neither kept nor used.
  std::optional<std::string> appInstanceID;
  if (!APMConsentSettingsUtil::isAnalyticsStorageDenied()) {
    appInstanceID = made;
    setAppInstanceIDAfterReset(made);
  }
  queueOperationWithBlock([appInstanceID] {
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    // Leaving here, or after a failed reset, keeps the count and the waiting ID, so
    // appInstanceID() goes on returning the new ID while consent allows it.
    if (!engine) return;
    // An empty ID stands for none.
    if (!engine->resetAnalyticsDataWithAppInstanceID(appInstanceID.value_or(""))) {
      APMMeasurementMonitor().logWithLevel(1, 25037, "Failed to reset Analytics data");
      return;
    }
    setResetRetryCount(0);
    // The comparison protects a later reset. If one reset made A and another made B before this
    // block ran, the first block finds B and leaves it; the second block then removes it.
    if (appInstanceID && appInstanceIDAfterReset() == appInstanceID) setAppInstanceIDAfterReset(std::nullopt);
  });
}

void APMAnalytics::setDefaultEventParameters(const std::optional<platform::Value::Dictionary>& parameters) {
  queueOperationWithBlock([parameters] {
    std::shared_ptr<APMMeasurement> engine = APMMeasurement::sharedInstance();
    // Both tests belong inside the block: parameters set before the start are held and then judged
    // by the switch as it stands at that point.
    if (!engine || !isAnalyticsEnabled()) return;
    engine->setDefaultEventParameters(parameters);
  });
}
