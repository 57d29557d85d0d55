#include "Analytics/Interpreter/APMPMonitorAdapter.h"

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"

void APMPMonitorLog(int64_t level, int64_t messageCode, const std::string& message,
                    const std::vector<std::string>& contexts) {
  std::vector<APMLogContext> logContexts(contexts.begin(), contexts.end());
  APMMeasurementMonitor().logWithLevel(level, messageCode, message, logContexts);
}

struct APMPMonitorLineBudget::Budget {
  APMMonitor::LineBudget lines{APMMeasurementMonitor(), kLinesPerRun, kMessageCode,
                               "Program logged its most lines. Lines not logged"};
};

namespace {
thread_local bool tRunBudgeted = false;
}  // namespace

APMPMonitorLineBudget::APMPMonitorLineBudget() {
  if (tRunBudgeted) return;
  tRunBudgeted = true;
  budget_ = std::make_unique<Budget>();
}

APMPMonitorLineBudget::~APMPMonitorLineBudget() {
  if (!budget_) return;
  budget_.reset();
  tRunBudgeted = false;
}
