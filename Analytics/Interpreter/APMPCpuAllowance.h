// A piece of CPU time a thread may spend, checked as often as work needs it
// without reading the thread's CPU clock each time (a system call, up to
// microseconds): the CPU time spent since a reading of that clock is at
// most the monotonic time passed since then, which is cheap to read, so the
// CPU clock is read again only when that bound reaches the end.
#pragma once

class APMPCpuAllowance {
 public:
  // seconds from cpuNow, a reading of the thread's CPU clock just made.
  APMPCpuAllowance(double cpuNow, double seconds);
  // seconds from now.
  explicit APMPCpuAllowance(double seconds);

  // True once the allowance is spent; stays true.
  bool spent();
  // The same with a reading of the monotonic clock just made.
  bool spentAt(double steadyNow);
  // The CPU time left at the last reading of the CPU clock (0 once spent).
  double leftAtLastReading() const;

 private:
  double cpuRef_;     // a reading of the thread's CPU clock
  double steadyRef_;  // the monotonic clock at that reading
  double end_;        // in the thread's CPU time
  bool spent_ = false;
};
