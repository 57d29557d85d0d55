/*
 * Creates the counter row for an event name and counts on it. The factory checks the name and the
 * counts before it calls the private constructor, so a row starts with no negative count, and the
 * increments keep it that way by wrapping to 0.
 */
#include "Analytics/Storage/APMEventAggregates.h"

#include <limits>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"

namespace {

// Tests for the maximum before adding, because signed overflow is undefined. The wrapping call
// itself leaves 0: 2147483646 goes to 2147483647, then to 0, then to 1.
void Increment(int32_t* count, int64_t code, const char* message) {
  if (*count == std::numeric_limits<int32_t>::max()) {
    *count = 0;
    APMMeasurementMonitor().logWithLevel(5, code, message);
    return;
  }
  ++*count;
}

}  // namespace

std::optional<APMEventAggregates> APMEventAggregates::initWithName(const std::string& name, int32_t lifetimeCount,
                                                                   int32_t currentBundleCount,
                                                                   int32_t currentSessionCount,
                                                                   double lastFireTimestamp) {
  if (!APMDataTypeValidator::isValidInternalEventName(name, nullptr)) return std::nullopt;
  // Zero passes, so a name can start with no occurrences.
  if (lifetimeCount < 0 || currentBundleCount < 0 || currentSessionCount < 0) {
    APMMeasurementMonitor().logWithLevel(5, 17000, "Failed to create event aggregates object. Received negative count.");
    return std::nullopt;
  }
  return APMEventAggregates(name, lifetimeCount, currentBundleCount, currentSessionCount, lastFireTimestamp);
}

void APMEventAggregates::incrementLifetimeCount() {
  Increment(&lifetimeCount_, 17001, "Lifetime count overflow. Lifetime count reset to 0.");
}

void APMEventAggregates::incrementCurrentBundleCount() {
  Increment(&currentBundleCount_, 17002, "Bundle count overflow. Bundle count reset to 0.");
}

void APMEventAggregates::incrementCurrentSessionCount() {
  Increment(&currentSessionCount_, 17003, "Session count overflow. Session count reset to 0.");
}
