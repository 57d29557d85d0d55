/*
 * Counts down a CPU budget over resume and pause pairs: an end point on the thread's CPU clock
 * while running, a number of seconds left while paused. The clock is per thread, so resume, the
 * checks and pause belong on one thread.
 */
#include "Analytics/Interpreter/APMPCpuAllowance.h"

#include "Platform/Foundation/Clock.h"

APMPCpuAllowance::APMPCpuAllowance(double seconds) : left_(seconds), spent_(seconds <= 0) {}

void APMPCpuAllowance::resume() {
  if (running_ || spent_) return;
  running_ = true;
  cpuRef_ = platform::Clock::threadCpuSeconds();
  steadyRef_ = platform::Clock::steadySeconds();
  end_ = cpuRef_ + left_;
}

void APMPCpuAllowance::pause() {
  if (!running_) return;
  running_ = false;
  left_ = end_ - platform::Clock::threadCpuSeconds();
  // A remainder no larger than one clock reading is spent, and a later resume then does nothing.
  if (left_ <= platform::Clock::threadCpuReadingSeconds()) spent_ = true;
}

bool APMPCpuAllowance::spent() { return spent_ || spentAt(platform::Clock::steadySeconds()); }

bool APMPCpuAllowance::spentAt(double steady) {
  if (spent_ || !running_) return spent_;
  // With a reading of 2.0, an end of 2.5 and 0.3 steady seconds passed, the bound is 2.3 and no
  // CPU reading is needed.
  if (cpuRef_ + (steady - steadyRef_) < end_) return false;
  const double cpu = platform::Clock::threadCpuSeconds();
  // Within a reading's cost of the end counts as spent: another reading
  // would cost about what is left.
  if (cpu + platform::Clock::threadCpuReadingSeconds() >= end_) {
    spent_ = true;
    running_ = false;
    return true;
  }
  // Both references move together, so time the thread spent waiting drops out of the bound.
  cpuRef_ = cpu;
  steadyRef_ = steady;
  return false;
}
