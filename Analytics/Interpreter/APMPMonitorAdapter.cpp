/*
 * Forwards log lines to the measurement monitor and counts how many a run may still log on its
 * thread. The outermost budget object opens the count, takeLine draws on it, and that object's
 * destructor closes it and reports the lines dropped. APMPMonitorLog does not consult the count.
 */
#include "Analytics/Interpreter/APMPMonitorAdapter.h"

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"

void APMPMonitorLog(int64_t level, int64_t messageCode, const std::string& message,
                    const std::vector<std::string>& contexts) {
  std::vector<APMLogContext> logContexts(contexts.begin(), contexts.end());
  APMMeasurementMonitor().logWithLevel(level, messageCode, message, logContexts);
}

namespace {
// The lines of the run under way on this thread.
struct RunLines {
  bool active = false;
  int64_t left = 0;
  int64_t dropped = 0;
};
thread_local RunLines tRun;
}  // namespace

APMPMonitorLineBudget::APMPMonitorLineBudget() {
  // A nested budget shares the outer count and leaves closing it to the outer object.
  if (tRun.active) return;
  tRun = RunLines{true, kLinesPerRun, 0};
  outermost_ = true;
}

APMPMonitorLineBudget::~APMPMonitorLineBudget() {
  if (!outermost_) return;
  const int64_t dropped = tRun.dropped;
  tRun = RunLines{};
  if (dropped > 0) {
    APMPMonitorLog(3, kMessageCode, "Program logged its most lines. Lines not logged", {std::to_string(dropped)});
  }
}

bool APMPMonitorLineBudget::takeLine() {
  // Outside a run there is no limit.
  if (!tRun.active) return true;
  if (tRun.left <= 0) {
    ++tRun.dropped;
    return false;
  }
  --tRun.left;
  return true;
}
