// A piece of CPU time a thread may spend on work it counts only while
// running (between resume and pause), checked as often as that work needs
// without reading the thread's CPU clock each time (a system call, up to
// microseconds): the CPU time spent since a reading of that clock is at
// most the monotonic time passed since then, which is cheap to read, so the
// CPU clock is read again only when that bound reaches the end.
#pragma once

class APMPCpuAllowance {
 public:
  // Paused: nothing is counted until resume.
  explicit APMPCpuAllowance(double seconds);

  // Starts counting (one reading of the CPU clock); stops (another).
  void resume();
  void pause();
  bool running() const { return running_; }
  // True once the allowance is spent; stays true.
  bool spent();
  // The same with a reading of the monotonic clock just made.
  bool spentAt(double steadyNow);

 private:
  double left_;            // while paused
  double cpuRef_ = 0;      // a reading of the thread's CPU clock, while running
  double steadyRef_ = 0;   // the monotonic clock at that reading
  double end_ = 0;         // in the thread's CPU time, while running
  bool running_ = false;
  bool spent_;
};
