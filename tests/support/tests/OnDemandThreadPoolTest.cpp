/*
 * Checks how many workers the pool starts for jobs that come one by one or all together, and that
 * shutdown leaves no queued job unrun. Jobs made by a Gate count themselves in under its mutex,
 * sleep until the test opens it, then count themselves out, so the test decides how long workers
 * stay busy.
 */
#include "tests/support/OnDemandThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using testsupport::OnDemandThreadPool;

// Jobs that block until released, counting how many run at once.
class Gate {
 public:
  // The job keeps a bare pointer to the gate, so the gate must outlive each job made from it.
  std::function<void()> job() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      ++running_;
      peak_ = std::max(peak_, running_);
      changed_.notify_all();
      // Waiting gives up the mutex, which lets other jobs enter and be counted; once the gate is
      // open, a job passes straight through.
      changed_.wait(lock, [this] { return open_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  // False when `count` jobs were not running together within a few seconds.
  bool waitRunning(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ == count; });
  }
  bool waitFinished(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ == count; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0, peak_ = 0, finished_ = 0;
  bool open_ = false;
};

TEST(OnDemandThreadPoolTest, JobsOneAfterAnotherNeedOneWorker) {
  OnDemandThreadPool pool(64);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    Gate gate;
    gate.open();
    pool.enqueue(gate.job());
    ASSERT_TRUE(gate.waitFinished(1));
    // The worker is back from its job before the next comes.
    while (pool.idleCount() != 1) std::this_thread::yield();
    ran++;
  }
  pool.shutdown();
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(pool.threadCount(), 1u);
}

TEST(OnDemandThreadPoolTest, JobsSideBySideEachGetAWorkerUpToTheLimit) {
  struct Case {
    std::size_t maxThreads;
    int jobs;
    int together;  // jobs that must be running at once
  };
  // With Case{3, 10, 3}, three jobs hold the workers and seven stay queued until the gate opens,
  // so the peak and the thread count are both 3.
  for (const Case c : {Case{64, 12, 12}, Case{64, 64, 64}, Case{3, 10, 3}, Case{1, 4, 1}}) {
    SCOPED_TRACE(std::to_string(c.maxThreads) + " workers, " + std::to_string(c.jobs) + " jobs");
    Gate gate;
    OnDemandThreadPool pool(c.maxThreads);
    for (int i = 0; i < c.jobs; ++i) pool.enqueue(gate.job());
    EXPECT_TRUE(gate.waitRunning(c.together));
    gate.open();
    EXPECT_TRUE(gate.waitFinished(c.jobs));
    pool.shutdown();
    EXPECT_EQ(gate.peak(), c.together);
    EXPECT_EQ(pool.threadCount(), static_cast<std::size_t>(c.together));
  }
}

TEST(OnDemandThreadPoolTest, ShutdownRunsTheJobsStillQueued) {
  Gate gate;
  OnDemandThreadPool pool(1);
  pool.enqueue(gate.job());
  // The only worker is now held, so the next five jobs must queue; with the first, six finish.
  ASSERT_TRUE(gate.waitRunning(1));
  for (int i = 0; i < 5; ++i) pool.enqueue(gate.job());
  gate.open();
  pool.shutdown();
  EXPECT_TRUE(gate.waitFinished(6));
}

}  // namespace
