// The meter that bounds a run's memory counts the run's thread alone, so
// that what another thread does meanwhile (the log queue catching up on
// lines of earlier runs, as far behind as the machine's load leaves it)
// never changes a run's peak.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "tests/Analytics/Interpreter/AllocationMeter.h"

namespace {

using hostile::AllocationMeter;

constexpr size_t kBlock = size_t(8) << 20;

TEST(AllocationMeter, CountsItsOwnThreadWhateverThreadReleases) {
  if (!AllocationMeter::available()) GTEST_SKIP() << "the sanitizers keep their own allocator";
  struct Case {
    const char* name;
    AllocationMeter::Threads threads;
    int64_t least;
    int64_t most;
  };
  const int64_t block = static_cast<int64_t>(kBlock);
  const Case cases[] = {
      // Another thread's block is not the run's; the run's block, released
      // by another thread before the run's second, is held once.
      {"this thread", AllocationMeter::Threads::kThis, block, block + block / 2},
      {"every thread", AllocationMeter::Threads::kEvery, 2 * block, 3 * block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<char[]> others;
    AllocationMeter::start(c.threads);
    std::thread([&] { others.reset(new char[kBlock]); }).join();
    auto mine = std::make_unique<char[]>(kBlock);
    std::thread([&] { mine.reset(); }).join();
    auto again = std::make_unique<char[]>(kBlock);
    const int64_t peak = AllocationMeter::stop();
    EXPECT_GE(peak, c.least);
    EXPECT_LE(peak, c.most);
  }
}

}  // namespace
