/*
 * Builds the session-start event and hands it back to the caller without logging it.
 */
#include "Analytics/Engine/Measurement/Reporters/APMSessionStartEvent.h"

#include <cmath>

#include "Analytics/Engine/Measurement/Reporters/APMScreenViewReporter.h"

std::optional<APMEvent> APMSessionStartEvent::eventWithSessionNumber(int64_t sessionNumber, bool appInBackground,
                                                                     double timestamp) {
  APMEvent::Parameters parameters{{"_sid", APMValue(static_cast<int64_t>(std::trunc(timestamp)))},
                                  {"_sno", APMValue(sessionNumber)}};
  // The shared screen reporter is asked only in the foreground, and merge keeps "_sid" and "_sno"
  // if a screen parameter has the same key.
  if (appInBackground) {
    parameters.emplace("_aib", APMValue(int64_t{1}));
  } else {
    parameters.merge(APMScreenViewReporter::sharedInstance()->screenParameters());
  }
  return APMEvent::initWithOrigin("auto", false, "_s", timestamp, 0, std::move(parameters));
}
