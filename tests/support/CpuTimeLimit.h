// Holds a piece of work to the CPU time it may take, for fuzz targets whose
// inputs must cost no more than a promise: unlike the wall clock, the
// thread's CPU time does not grow with what else the machine runs.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Platform/Foundation/Clock.h"

namespace facility_test {

// Runs the work; aborts, a fuzz target's failure, when it took longer.
template <typename Work>
void withinCpuSeconds(double limit, Work&& work) {
  const double start = platform::Clock::threadCpuSeconds();
  work();
  if (const double spent = platform::Clock::threadCpuSeconds() - start; spent > limit) {
    std::fprintf(stderr, "==cpu limit: the input took %.2f s of CPU, past its limit of %.2f s\n", spent, limit);
    std::abort();
  }
}

}  // namespace facility_test
