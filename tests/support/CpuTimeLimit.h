// Holds a piece of work to the CPU time it may take, for fuzz targets whose
// inputs must cost no more than a promise: unlike the wall clock, the
// thread's CPU time does not grow with what else the machine runs.
#pragma once

#include <cstdlib>
#include <ctime>

namespace facility_test {

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the work; aborts, a fuzz target's failure, when it took longer.
template <typename Work>
void withinCpuSeconds(double limit, Work&& work) {
  const double start = threadCpuSeconds();
  work();
  if (threadCpuSeconds() - start > limit) std::abort();
}

}  // namespace facility_test
