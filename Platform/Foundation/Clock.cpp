#include "Platform/Foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "Platform/Foundation/ClockWait.h"
#include "Platform/Foundation/TaskQueueRegistry.h"

namespace platform {
namespace {

class WallClock final : public Clock {
 public:
  double now() const override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
  double uptime() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

// Every queue reads the clock on each turn: readers share the lock, so they
// never wait for one another.
std::shared_mutex g_clockMu;
std::shared_ptr<Clock>& Slot() {
  // Never destroyed: queue threads that outlive static destruction still ask
  // for the clock on their way out.
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<WallClock>());
  return *clock;
}

}  // namespace

std::shared_ptr<Clock> Clock::currentShared() {
  std::shared_lock<std::shared_mutex> lock(g_clockMu);
  return Slot();
}

double Clock::nowSeconds() { return currentShared()->now(); }

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  std::shared_ptr<Clock> previous;  // released outside the lock
  {
    std::lock_guard<std::shared_mutex> lock(g_clockMu);
    previous = std::move(Slot());
    Slot() = clock ? std::move(clock) : std::make_shared<WallClock>();
  }
  TaskQueueRegistry::shared().wakeAll();
}

bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 double timeoutSeconds, const std::function<bool()>& ready) {
  if (timeoutSeconds < 0) {
    cv.wait(lock, ready);
    return true;
  }
  return WaitOnClockUntil(lock, cv, Clock::currentShared()->uptime() + timeoutSeconds, ready);
}

bool WaitOnClockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& ready) {
  std::shared_ptr<Clock> clock = Clock::currentShared();
  while (!ready()) {
    const double left = deadline - clock->uptime();
    if (left <= 0) return ready();
    // A manual clock moves without notifying our cv, so look again soon.
    const double slice = clock->isManual() ? 0.002 : left;
    cv.wait_for(lock, std::chrono::duration<double>(slice));
  }
  return true;
}

namespace {
std::atomic<double> gThreadCpuScale{1.0};
}  // namespace

double Clock::threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  const double seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  return seconds * gThreadCpuScale.load(std::memory_order_relaxed);
}

void Clock::scaleThreadCpuForTesting(double factor) { gThreadCpuScale.store(factor, std::memory_order_relaxed); }

double Clock::steadySeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Clock::threadCpuReadingSeconds() {
  // The cheapest of a few runs of readings in a row: a run the machine
  // interrupted says more about the machine than about the clock.
  static const double cost = [] {
    constexpr int kReadings = 64;
    double cheapest = 0;
    for (int run = 0; run < 3; ++run) {
      const double first = threadCpuSeconds();
      double last = first;
      for (int i = 1; i < kReadings; ++i) last = threadCpuSeconds();
      const double each = (last - first) / (kReadings - 1);
      if (run == 0 || each < cheapest) cheapest = each;
    }
    return cheapest > 0 ? cheapest : 0;
  }();
  return cost;
}

}  // namespace platform
