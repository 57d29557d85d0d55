// The iteration count a benchmark with a fixed count runs. CI's smoke run
// (FACILITY_BENCH_SMOKE=1) checks that every benchmark runs and its binary
// exits 0, not its speed, so there each runs once; Google Benchmark honours
// a fixed count over --benchmark_min_time, which would otherwise repeat the
// heaviest work. Any other value, or none, keeps the count asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "Platform/Foundation/Environment.h"

namespace facility_bench {

inline constexpr const char* kSmokeRunVariable = "FACILITY_BENCH_SMOKE";

// Read once: every registration of the process sees the same answer.
inline bool smokeRun() {
  static const bool smoke = platform::Environment::value(kSmokeRunVariable) == std::optional<std::string>("1");
  return smoke;
}

inline benchmark::IterationCount iterations(benchmark::IterationCount n) { return smokeRun() ? 1 : n; }

// For a benchmark whose count the library picks from --benchmark_min_time
// (->Apply(facility_bench::onceInSmokeRun)): in the smoke run one iteration,
// the first count the library tries anyway. Otherwise the library runs the
// benchmark again at larger counts until its timed part fills the minimum,
// its set-up and untimed work (fixtures, loops beside it) again each time.
inline void onceInSmokeRun(benchmark::internal::Benchmark* b) {
  if (smokeRun()) b->Iterations(1);
}

}  // namespace facility_bench
