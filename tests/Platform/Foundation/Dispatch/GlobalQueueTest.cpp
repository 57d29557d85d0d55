/*
 * Checks the shared concurrent queues: one per priority, each running up to kGlobalWidth blocks at
 * once. Parallelism is proved by blocks that wait for one another in real time, so a queue with
 * less width fails by timeout and does not hang. The manual clock must count running, delayed and
 * chained global blocks before it reports idle, and the tests rely on that to read their results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "tests/Platform/Foundation/Dispatch/DispatchTestSupport.h"

namespace platform {
namespace {

using testing::ManualClockTest;
using testing::Rendezvous;

// A gate the test opens once it has checked what happens while blocks wait.
class Gate {
 public:
  // False when the gate stayed shut for ten seconds.
  bool wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // The condition is tested before sleeping and after each wakeup, so a block arriving after
    // open() passes straight through. The limit is real time and does not depend on the manual
    // clock.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  void open() {
    {
      // Setting the flag under the lock prevents a missed wakeup between a waiter's check and its
      // sleep.
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_F(ManualClockTest, GlobalQueuesRunAsManyBlocksAtOnceAsTheirWidth) {
  for (QueuePriority priority : {QueuePriority::defaultPriority, QueuePriority::background}) {
    const DispatchQueuePtr& queue = DispatchQueue::global(priority);
    ASSERT_TRUE(queue->isConcurrent());
    // With even one worker too few, the blocks already there would wait out the five seconds and
    // met would fall short of the width.
    Rendezvous all(DispatchQueue::kGlobalWidth, 5);
    std::atomic<int> met{0};
    for (int i = 0; i < DispatchQueue::kGlobalWidth; ++i) {
      queue->async([&] {
        if (all.arriveAndWait()) met.fetch_add(1);
      });
    }
    // The blocks refer to all and met in this loop body, so they must finish before the next
    // priority replaces both.
    ASSERT_TRUE(clock_->runUntilIdle());
    EXPECT_EQ(met.load(), DispatchQueue::kGlobalWidth) << queue->label();
  }
}

TEST_F(ManualClockTest, GlobalQueueIsOneSharedQueuePerPriorityAndNamesItself) {
  // Compares pointers: repeated calls must hand out the same queue object, not an equal one.
  EXPECT_EQ(DispatchQueue::global(QueuePriority::defaultPriority),
            DispatchQueue::global(QueuePriority::defaultPriority));
  EXPECT_NE(DispatchQueue::global(QueuePriority::defaultPriority),
            DispatchQueue::global(QueuePriority::background));
  EXPECT_FALSE(DispatchQueue::create("test.serial.width")->isConcurrent());
  EXPECT_FALSE(DispatchQueue::main()->isConcurrent());

  std::string seen;
  const DispatchQueuePtr& background = DispatchQueue::global(QueuePriority::background);
  background->async([&] { seen = DispatchQueue::currentLabel() + (background->isCurrent() ? "/current" : ""); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(seen, background->label() + "/current");
}

TEST_F(ManualClockTest, ManualClockWaitsForRunningAndDelayedGlobalBlocks) {
  const DispatchQueuePtr& queue = DispatchQueue::global(QueuePriority::defaultPriority);
  std::atomic<bool> slowDone{false};
  queue->async([&] {
    // A real sleep keeps the block running while the clock has nothing left to release, so an idle
    // check that looked at pending blocks alone would return too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slowDone = true;
  });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(slowDone) << "idle reported while a global block still ran";

  std::atomic<int> fired{0};
  queue->after(2.0, [&] { fired.fetch_add(1); });
  // Stops just short of the due time; the next step of 0.001 reaches 2.0 and must release the
  // block.
  ASSERT_TRUE(clock_->runFor(1.999));
  EXPECT_EQ(fired.load(), 0);
  ASSERT_TRUE(clock_->runFor(0.001));
  EXPECT_EQ(fired.load(), 1);

  // A block queued by a global block is part of the same settling.
  std::atomic<bool> chained{false};
  // The inner delay starts when the outer block runs. That has to happen before time moves: from
  // 2.0 the inner block is due at 3.0, within the span below, while a later start would miss it.
  queue->async([&] { DispatchQueue::global(QueuePriority::background)->after(1.0, [&] { chained = true; }); });
  ASSERT_TRUE(clock_->runFor(1.0));
  EXPECT_TRUE(chained);
}

TEST_F(ManualClockTest, GlobalSyncNeverWaitsForBusyWorkersOrItself) {
  const DispatchQueuePtr& queue = DispatchQueue::global(QueuePriority::background);
  Gate gate;
  std::atomic<int> started{0};
  std::atomic<int> timedOut{0};
  for (int i = 0; i < DispatchQueue::kGlobalWidth; ++i) {
    queue->async([&] {
      started.fetch_add(1);
      if (!gate.wait()) timedOut.fetch_add(1);
    });
  }
  // Every worker is held, one more block waits behind them.
  std::atomic<bool> queuedRan{false};
  queue->async([&] { queuedRan = true; });

  LogCapture capture;
  bool innerRan = false;
  bool outerOnQueue = false;
  // The gate is still shut here. If sync waited for a worker, the held blocks would time out after
  // ten seconds and timedOut would rise above zero.
  queue->sync([&] {
    outerOnQueue = queue->isCurrent();
    queue->sync([&] { innerRan = true; });
  });
  EXPECT_TRUE(outerOnQueue);
  EXPECT_TRUE(innerRan);
  EXPECT_FALSE(capture.contains("inline")) << "re-entry is normal on a concurrent queue";

  // Suspending a global queue is refused: the held block still runs later.
  queue->suspend();
  EXPECT_TRUE(capture.contains("cannot be suspended"));
  EXPECT_FALSE(queue->isSuspended());
  gate.open();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(started.load(), DispatchQueue::kGlobalWidth);
  EXPECT_EQ(timedOut.load(), 0) << "sync waited for the held workers";
  EXPECT_TRUE(queuedRan);
}

}  // namespace
}  // namespace platform
