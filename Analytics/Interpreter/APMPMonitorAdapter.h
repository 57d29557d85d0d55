// The calls the interpreter makes into the engine monitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void APMPMonitorLog(int64_t level, int64_t messageCode, const std::string& message,
                    const std::vector<std::string>& contexts);

// Bounds the lines one program run logs: a loop of log calls could put
// hundreds of thousands of lines a run on the monitor's queue, or on any
// other sink a logger writes to. Past the bound lines are dropped, and at
// the end of the run one line says how many. Every entry to a run holds one
// (a load, each activity, each event, each statement list); only the
// outermost counts, so that the steps of one run share its lines.
class APMPMonitorLineBudget {
 public:
  static constexpr int64_t kLinesPerRun = 100;
  static constexpr int64_t kMessageCode = 24007;

  APMPMonitorLineBudget();
  ~APMPMonitorLineBudget();
  APMPMonitorLineBudget(const APMPMonitorLineBudget&) = delete;
  APMPMonitorLineBudget& operator=(const APMPMonitorLineBudget&) = delete;

  // Whether the current run may log one more line; a line refused is
  // counted as left out. Outside any run every line may go.
  static bool takeLine();

 private:
  bool outermost_ = false;
};
