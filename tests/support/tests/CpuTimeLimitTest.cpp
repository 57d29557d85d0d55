// A fuzz input is held to the CPU time it spends, not the wall clock: time
// the machine's other work takes from it (a wait here) is not charged, and
// work past the limit fails the input, saying which limit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Foundation/Clock.h"
#include "tests/support/CpuTimeLimit.h"

namespace {

void Spin(double seconds) {
  const double start = platform::Clock::threadCpuSeconds();
  while (platform::Clock::threadCpuSeconds() - start < seconds) {
  }
}

TEST(CpuTimeLimitTest, AnInputThatWaitsPassesAndOneThatWorksPastTheLimitFails) {
  facility_test::withinCpuSeconds(0.1, [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
  facility_test::withinCpuSeconds(0.5, [] { Spin(0.05); });
  EXPECT_DEATH(facility_test::withinCpuSeconds(0.1, [] { Spin(0.3); }), "of CPU, past its limit of 0.10 s");
}

}  // namespace
