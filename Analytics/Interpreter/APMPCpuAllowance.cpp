#include "Analytics/Interpreter/APMPCpuAllowance.h"

#include "Platform/Foundation/Clock.h"

APMPCpuAllowance::APMPCpuAllowance(double cpuNow, double seconds)
    : cpuRef_(cpuNow), steadyRef_(platform::Clock::steadySeconds()), end_(cpuNow + seconds), spent_(seconds <= 0) {}

APMPCpuAllowance::APMPCpuAllowance(double seconds)
    : APMPCpuAllowance(platform::Clock::threadCpuSeconds(), seconds) {}

bool APMPCpuAllowance::spent() { return spent_ || spentAt(platform::Clock::steadySeconds()); }

bool APMPCpuAllowance::spentAt(double steady) {
  if (spent_) return true;
  if (cpuRef_ + (steady - steadyRef_) < end_) return false;
  const double cpu = platform::Clock::threadCpuSeconds();
  // Within a reading's cost of the end counts as spent: another reading
  // would cost about what is left.
  if (cpu + platform::Clock::threadCpuReadingSeconds() >= end_) {
    spent_ = true;
    return true;
  }
  cpuRef_ = cpu;
  steadyRef_ = steady;
  return false;
}

double APMPCpuAllowance::leftAtLastReading() const { return spent_ ? 0 : end_ - cpuRef_; }
