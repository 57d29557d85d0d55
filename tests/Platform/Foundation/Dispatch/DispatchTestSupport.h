// Shared fixture: every test runs against a fresh manual clock and leaves the
// main loop empty for the next one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"

namespace platform::testing {

// A thread-safe list of labels in the order they were recorded.
class Trace {
 public:
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mu_);
    items_.push_back(std::move(s));
  }
  std::vector<std::string> items() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> items_;
};

// Blocks arrive one by one and wait (real time, at most maxSeconds) until
// `expected` have arrived; false when they did not (a queue that runs them
// one at a time never gets there).
class Rendezvous {
 public:
  Rendezvous(int expected, double maxSeconds) : expected_(expected), maxSeconds_(maxSeconds) {}
  bool arriveAndWait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, std::chrono::duration<double>(maxSeconds_), [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  const int expected_;
  const double maxSeconds_;
};

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<ManualClock>();
    Clock::setCurrent(clock_);
  }
  void TearDown() override {
    RunLoop::main().removeAllPending();
    Clock::setCurrent(nullptr);
  }
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace platform::testing
