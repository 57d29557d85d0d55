// The process's resident memory, from /proc/self/status: for benchmarks that
// report how far a piece of work takes it above where it started, and for
// tests that tell a bitmap held from one never made.
#pragma once

#include <functional>

namespace facility_test {

class ResidentMemory {
 public:
  // Kilobytes of a "VmRSS:" or "VmHWM:" line; -1 when absent.
  static long statusKB(const char* key);
  // Starts a new peak (VmHWM) at the present resident size; false when the
  // system does not allow it (the peak then counts from the process's start).
  static bool resetPeak();
  // Kilobytes the peak rose above the resident size while work ran, memory
  // freed before it given back to the system first, so whatever ran before
  // does not hide the rise; -1 when the peak cannot be restarted.
  static long peakRiseKB(const std::function<void()>& work);
};

}  // namespace facility_test
