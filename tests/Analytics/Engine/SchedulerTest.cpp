/*
 * Exercises the worker-queue scheduler and the alarm through their effects and their log lines.
 * Blocks are queued from one or more threads, a final synchronous dispatch acts as a barrier, and
 * only then are results read. Log lines pass through a shared asynchronous monitor, so the fixture
 * helpers drain it before reading the capture. Cases that could hang or must abort run in child
 * processes as death tests, each with a watchdog thread. The alarm tests run on a manual clock, so
 * delays pass without real waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/TrivandelUtilities/TVULogger.h"

namespace {

// Gives each test its own data root and log capture. Tests should read the log through Lines and
// Logged, since reading capture_ directly could miss lines the monitor has not written yet.
class SchedulerTest : public ::testing::Test {
 protected:
  // The monitor is shared by the whole process, so work left by an earlier test is finished before
  // the body starts.
  void SetUp() override { APMMeasurementMonitor().waitForPendingWork(); }
  // Lines the shared monitor wrote since the capture began.
  std::vector<std::string> Lines() {
    APMMeasurementMonitor().waitForPendingWork();
    return capture_.lines();
  }
  bool Logged(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    return capture_.contains(fragment);
  }
  platform::TemporaryDataRoot root_;
  platform::LogCapture capture_;
};

TEST_F(SchedulerTest, BlocksFromSeveralThreadsRunInFifoOrderPerThread) {
  APMScheduler scheduler("com.trivandel.qrva.worker");
  constexpr int kThreads = 4;
  constexpr int kBlocks = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        // t and i are captured by value because the block outlives the loop iteration; everything
        // else is captured by reference and stays alive until the barrier below.
        scheduler.scheduleOnWorkerQueueBlockID("Test:1", [&, t, i] {
          // fetch_add returns the count before the increment, so anything but 0 means another
          // block was running at that moment.
          if (running.fetch_add(1) != 0) overlapped = true;
          // No lock is taken here: the test depends on the queue running one block at a time. The
          // writes are read only after the synchronous dispatch has returned.
          seen[t].push_back(i);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The queue is first in, first out, so when this empty block has run, all 8000 blocks queued
  // before it have run too.
  scheduler.dispatchSyncOnWorkerQueueBlockID("Test:2", [] {});
  EXPECT_FALSE(overlapped.load());
  for (int t = 0; t < kThreads; ++t) {
    // The size is asserted first so that the indexing in the next loop stays within the vector.
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST_F(SchedulerTest, ThrowingBlockIsLoggedByTypeAndTheQueueGoesOn) {
  APMScheduler scheduler("worker");
  bool nextRan = false;
  // The exception's text looks like personal data on purpose. The log must name the block ID and
  // the exception's type, and the text itself must not appear.
  scheduler.scheduleOnWorkerQueueBlockID("APMMeasurement:622",
                                         [] { throw std::runtime_error("user@example.com"); });
  scheduler.scheduleOnWorkerQueueBlockID("APMMeasurement:623", [&] { nextRan = true; });
  scheduler.dispatchSyncOnWorkerQueueBlockID("APMMeasurement:624", [] {});
  EXPECT_TRUE(nextRan);
  EXPECT_TRUE(Logged("[I-ACS030000] Exception on worker queue. Block ID=APMMeasurement:622. Exception: "
                     "std::runtime_error"));
  EXPECT_FALSE(Logged("user@example.com"));
}

TEST_F(SchedulerTest, ThrowingSyncBlockKeepsTheCallersValueAndLogsTheFailure) {
  APMScheduler scheduler("worker");
  int result = -1;
  scheduler.dispatchSyncOnWorkerQueueBlockID("X:1", [&] {
    // An int is thrown, not a std::exception, so the handler has to cope with any type and name
    // it. The assignment after it is never reached, which leaves result at -1.
    throw 7;
    result = 1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Logged("[I-ACS030003] Exception on worker queue when processing sync block. Block ID=X:1. "
                     "Exception: int"));
  // One failure gives two lines: the exception with its type, and the failed synchronous task with
  // its block ID.
  EXPECT_TRUE(Logged("Synchronous task failed. Block ID=X:1"));
}

TEST_F(SchedulerTest, NilBlocksAreLoggedAndNotRun) {
  APMScheduler scheduler("worker");
  scheduler.scheduleOnWorkerQueueBlockID("A:1", nullptr);
  // Must return normally: with nothing to run there is nothing to wait for, and the log line is
  // the only trace.
  scheduler.dispatchSyncOnWorkerQueueBlockID("A:2", nullptr);
  EXPECT_TRUE(Logged("[I-ACS030005] Nil block dispatched asynchronously on worker queue. Block ID=A:1."));
  EXPECT_TRUE(Logged("[I-ACS030002] Nil block dispatched synchronously on worker queue. Block ID=A:2."));
}

TEST_F(SchedulerTest, SyncFromTheWorkerQueueRunsInline) {
  APMScheduler scheduler("worker");
  std::vector<int> order;
  scheduler.dispatchSyncOnWorkerQueueBlockID("Outer:1", [&] {
    order.push_back(1);
    // Waiting here for the queue's next turn would never end, because the outer block occupies the
    // queue. Running inline puts 2 between 1 and 3.
    scheduler.dispatchSyncOnWorkerQueueBlockID("Inner:2", [&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(Logged("[I-ACS030006] Synchronous dispatch on worker queue from the worker queue. Running "
                     "inline. Block ID=Inner:2."));
}

// A worker block may wait on the main queue (the vendor-ID read does): the
// main thread's synchronous dispatch keeps the main loop turning until its
// block has run, and the block still runs on the worker.
TEST_F(SchedulerTest, SyncFromTheMainThreadServesTheMainQueueMeanwhile) {
  APMScheduler scheduler("worker");
  bool onWorker = false;
  bool hopRanOnMain = false;
  scheduler.dispatchSyncOnWorkerQueueBlockID("Main:1", [&] {
    onWorker = scheduler.workerQueue()->isCurrent();
    // This hop completes only if the main thread, blocked in the dispatch above, still serves its
    // own queue.
    platform::DispatchQueue::main()->sync([&] { hopRanOnMain = platform::RunLoop::isMainThread(); });
  });
  EXPECT_TRUE(onWorker);
  EXPECT_TRUE(hopRanOnMain);
  EXPECT_FALSE(Logged("Synchronous task failed"));
}

// Inside a main-queue block no other main block can start, so the call cannot
// keep the main loop turning. Exits 0 once the block and its hop onto main
// ran; 3 when the call hung.
[[noreturn]] void SyncInsideAMainQueueBlock() {
  // Watchdog: if the calls below hang, the process ends with 3 after 20 seconds. _Exit skips
  // destructors and exit handlers, which could themselves block on the stuck queues.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(3);
  }).detach();
  APMScheduler scheduler("engine.worker");
  bool hopRan = false;
  // Queued rather than called, so that the dispatch happens inside a main-queue block once the
  // loop below runs.
  platform::DispatchQueue::main()->async([&] {
    scheduler.dispatchSyncOnWorkerQueueBlockID("Main:2", [&] {
      platform::DispatchQueue::main()->sync([&] { hopRan = platform::RunLoop::isMainThread(); });
    });
  });
  platform::RunLoop::main().runUntilIdle();
  // 1 means the calls returned without the hop having run on the main thread, which tells that
  // case apart from a hang.
  std::_Exit(hopRan ? 0 : 1);
}

// As above while a worker block already running hops onto the main queue: a
// cycle, which must stop the process naming both queues. A hang ends the
// child with 0, which the death test reports as a failure.
[[noreturn]] void SyncInsideAMainQueueBlockWhileTheWorkerHopsOntoMain() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(0);
  }).detach();
  APMScheduler scheduler("engine.worker");
  // Makes sure the worker block is already running before the main block dispatches; otherwise
  // there might be no cycle to detect.
  std::atomic<bool> started{false};
  scheduler.scheduleOnWorkerQueueBlockID("Worker:1", [&] {
    started = true;
    // Main's wait begins meanwhile, or not: a cycle either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::DispatchQueue::main()->sync([] {});
  });
  platform::DispatchQueue::main()->async([&] {
    while (!started.load()) std::this_thread::yield();
    scheduler.dispatchSyncOnWorkerQueueBlockID("Main:3", [] {});
  });
  platform::RunLoop::main().runUntilIdle();
  // Gives a worker that has not yet hopped time to do so. If nothing stops the process, the
  // watchdog ends it with 0 well before the 60 seconds are over.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}

TEST(SchedulerDeathTest, SyncInsideAMainQueueBlockFinishesOrStopsNamingTheQueues) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking it,
  // which matters because other threads and queues may already exist in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SyncInsideAMainQueueBlock(), ::testing::ExitedWithCode(0), "");
  // Either thread may be the one that closes the cycle, depending on timing, so the pattern
  // accepts both queue names in each place.
  EXPECT_DEATH(SyncInsideAMainQueueBlockWhileTheWorkerHopsOntoMain(),
               "synchronous hop from queue \"(main|engine\\.worker)\" to queue \"(main|engine\\.worker)\" would "
               "wait on itself: \"(main|engine\\.worker)\" is waiting on \"(main|engine\\.worker)\"");
}

// Called on the main thread inside another serial queue's block (a sync onto
// that idle queue runs it there), where the main thread holds that queue: a
// worker block hopping onto it must stop the process naming the queues, and
// with the worker idle the call must finish. A hang exits 3.
[[noreturn]] void SyncInsideAnotherQueuesBlockOnTheMainThread(bool workerHopsOntoIt) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(3);
  }).detach();
  APMScheduler scheduler("engine.worker");
  auto other = platform::DispatchQueue::create("other.serial");
  std::atomic<bool> started{false};
  if (workerHopsOntoIt) {
    scheduler.scheduleOnWorkerQueueBlockID("Worker:2", [&] {
      started = true;
      // The main thread's wait begins meanwhile, or not: a cycle either way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      other->sync([] {});
    });
    while (!started.load()) std::this_thread::yield();
  }
  bool ran = false;
  // The outer sync makes the main thread hold the other queue while it waits for the worker, and
  // the worker block then needs that same queue. ran becomes true only if the innermost hop
  // finishes.
  other->sync([&] { scheduler.dispatchSyncOnWorkerQueueBlockID("Main:4", [&] { other->sync([&] { ran = true; }); }); });
  std::_Exit(ran ? 0 : 1);
}

TEST(SchedulerDeathTest, SyncInsideAnotherQueuesBlockOnTheMainThreadFinishesOrStopsNamingTheQueues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // false leaves the worker idle, so the nested calls must complete and exit with 0; true sets up
  // the cycle that must abort.
  EXPECT_EXIT(SyncInsideAnotherQueuesBlockOnTheMainThread(false), ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(SyncInsideAnotherQueuesBlockOnTheMainThread(true),
               "synchronous hop from queue \"[a-z.]+\" to queue \"[a-z.]+\" would wait on itself: "
               "\"(other\\.serial|engine\\.worker)\" is waiting on \"(other\\.serial|engine\\.worker)\"");
}

TEST_F(SchedulerTest, BackgroundCheckReportsOnlyOnTheMainThread) {
  std::atomic<bool> answer{false};
  // Joined before the answer is read, so the check has finished on its own thread.
  std::thread([&] { answer = APMScheduler::checkOnBackgroundThreadWithMethodName("m"); }).join();
  EXPECT_TRUE(answer.load());
  EXPECT_FALSE(Logged("I-ACS030001"));

  // The method's name fills the message.
  EXPECT_FALSE(APMScheduler::checkOnBackgroundThreadWithMethodName("uploadData"));
  EXPECT_FALSE(APMScheduler::checkOnBackgroundThreadWithMethodName(""));
  // Compares the whole capture, so exactly these two lines may have been written; the empty name
  // is replaced by a placeholder.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "<VurAvizivozora>[I-ACS030001] Method uploadData should execute on background thread",
                         "<VurAvizivozora>[I-ACS030001] Method <empty method name> should execute on background "
                         "thread"}));
}

// Runs alarms on a manual clock that starts at 1000 seconds, so a delay of 10 is due at 1010 and
// time moves only when a test advances it.
class AlarmTest : public SchedulerTest {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::ManualClock>(1000.0);
    platform::Clock::setCurrent(clock_);
    queue_ = platform::DispatchQueue::create("alarm");
    SchedulerTest::SetUp();
    // The tests below look for the alarm's scheduling and cancel lines, so the logger is opened up
    // to debug level; TearDown sets it back to notice for later tests.
    platform::TVUSetLoggerLevel(platform::kTVULoggerLevelDebug);
  }
  void TearDown() override {
    platform::TVUSetLoggerLevel(platform::kTVULoggerLevelNotice);
    queue_.reset();
    // The clock is a process-wide setting; nullptr takes the manual one out before the next test.
    platform::Clock::setCurrent(nullptr);
  }
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<platform::DispatchQueue> queue_;
};

TEST_F(AlarmTest, FiresOnceAfterTheDelayAndSeesItselfIdle) {
  APMAlarm alarm(queue_, "Measurement timer");
  std::atomic<int> fired{0};
  bool idleInBlock = false;
  alarm.runAfterDelay(10, [&] {
    // Pins the order inside the alarm: its timestamp is cleared before the block is called, which
    // is what lets a block arm the same alarm again.
    idleInBlock = !alarm.scheduledTimestamp().has_value();
    fired++;
  });
  EXPECT_EQ(alarm.scheduledTimestamp(), 1010.0);
  EXPECT_TRUE(alarm.hasActiveTimer());
  // At 1009 the alarm is one second short of its time; the next second reaches 1010 and fires it.
  clock_->runFor(9);
  EXPECT_EQ(fired.load(), 0);
  clock_->runFor(1);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(idleInBlock);
  // Shows that the alarm is one-shot: another 100 seconds bring no second run.
  clock_->runFor(100);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(alarm.hasActiveTimer());
  EXPECT_TRUE(Logged("Measurement timer scheduled to fire in approx. (s): 10"));
  EXPECT_TRUE(Logged("Measurement timer fired"));
}

TEST_F(AlarmTest, RearmingKeepsOnlyTheLatestRun) {
  // With an empty name the log lines begin with "Timer" instead.
  APMAlarm alarm(queue_, "");
  std::atomic<int> first{0}, second{0};
  alarm.runAfterDelay(5, [&] { first++; });
  alarm.runAfterDelay(20, [&] { second++; });
  EXPECT_EQ(alarm.scheduledTimestamp(), 1020.0);
  // Ends at 1030, past both due times of 1005 and 1020, so a first run that was still pending
  // would show up here.
  clock_->runFor(30);
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);
  EXPECT_TRUE(Logged("Timer canceled"));
}

TEST_F(AlarmTest, CancelAndEmptyBlocks) {
  APMAlarm alarm(queue_, "A");
  // Empties the capture so that the next check sees only what cancel itself writes.
  capture_.clear();
  alarm.cancel();
  EXPECT_TRUE(Lines().empty());  // idle: nothing logged
  std::atomic<int> fired{0};
  alarm.runAfterDelay(5, [&] { fired++; });
  // An empty block is refused without touching the run already pending, so arming with nullptr is
  // not a way to cancel.
  alarm.runAfterDelay(5, nullptr);
  EXPECT_TRUE(Logged("A tried to schedule an empty block"));
  EXPECT_TRUE(alarm.scheduledTimestamp().has_value());  // still pending
  alarm.cancel();
  EXPECT_FALSE(alarm.scheduledTimestamp().has_value());
  clock_->runFor(10);
  EXPECT_EQ(fired.load(), 0);
  EXPECT_TRUE(Logged("A canceled"));
}

TEST_F(AlarmTest, BlockMayRearmTheSameAlarm) {
  APMAlarm alarm(queue_, "Loop");
  std::atomic<int> fired{0};
  // The function refers to itself by reference, so it must stay in scope until the last run. It
  // fires at 1001, 1002 and 1003; the third run makes fired 3, and no new run is set.
  std::function<void()> block = [&] {
    if (++fired < 3) alarm.runAfterDelay(1, block);
  };
  alarm.runAfterDelay(1, block);
  clock_->runFor(10);
  EXPECT_EQ(fired.load(), 3);
  EXPECT_FALSE(alarm.scheduledTimestamp().has_value());
}

}  // namespace
