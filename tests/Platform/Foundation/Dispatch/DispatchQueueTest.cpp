/*
 * Exercises serial queues, the main queue and work items: order, re-entry, suspension, delays,
 * cancellation, destruction and drain handlers. Blocks go in through async, sync or after, and the
 * tests usually call runUntilIdle() or runFor() on the manual clock to let them finish before
 * reading results. Blocks often capture test locals by reference, so that settling step must come
 * before the locals go away. Real sleeps appear where a test needs another thread to make
 * progress.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TaskQueueRegistry.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Platform/Foundation/Dispatch/DispatchTestSupport.h"
#include "tests/support/ProcessEnvironment.h"
#include "tests/support/TestChildProcess.h"

namespace platform {
namespace {

using testing::ManualClockTest;
using testing::Trace;
using Strings = std::vector<std::string>;

TEST_F(ManualClockTest, SerialQueueKeepsPerSubmitterOrderAndRunsOneAtATime) {
  auto queue = DispatchQueue::create("test.serial");
  constexpr int kThreads = 6, kPerThread = 300;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // t and i are copied because an async block can run after this iteration, or the whole
        // submitting thread, has ended.
        auto body = [&, t, i] {
          // fetch_add returns the earlier value, so anything but zero means another block is
          // inside at the same moment.
          if (running.fetch_add(1) != 0) overlapped = true;
          seen[t].push_back(i);
          running.fetch_sub(1);
        };
        // Mix the submission forms; all of them keep the queue's order.
        if (i % 10 == 9) {
          queue->sync(body);
        } else {
          queue->async(body);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << t;
    // Order is checked within each submitting thread; how the threads interleave is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(ManualClockTest, SyncFromOwnQueueRunsInlineAndLogsReentry) {
  auto queue = DispatchQueue::create("test.reentry");
  LogCapture capture;
  Strings order;
  // Waiting for its own queue here would deadlock, since the outer block cannot end until the
  // inner one does. Running inline puts "inner" before "outer-end".
  queue->sync([&] {
    order.push_back("outer");
    queue->sync([&] {
      order.push_back("inner");
      queue->sync([&] { order.push_back("innermost"); });
    });
    order.push_back("outer-end");
  });
  EXPECT_EQ(order, (Strings{"outer", "inner", "innermost", "outer-end"}));
  EXPECT_TRUE(capture.contains("test.reentry"));
  EXPECT_TRUE(capture.contains("running the block inline"));

  // The same from a block on the queue's own thread.
  capture.clear();
  std::atomic<bool> ran{false};
  queue->async([&] { queue->sync([&] { ran = true; }); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(capture.contains("running the block inline"));
}

TEST_F(ManualClockTest, SyncOnIdleQueueRunsOnCallerThreadAndWaitsBehindQueuedBlocks) {
  auto queue = DispatchQueue::create("test.sync");
  std::thread::id ranOn;
  std::string labelInside;
  queue->sync([&] {
    ranOn = std::this_thread::get_id();
    labelInside = DispatchQueue::currentLabel();
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id()) << "no hand-off on an idle queue";
  EXPECT_EQ(labelInside, "test.sync");

  Trace trace;
  queue->suspend();
  // Queued before the caller thread exists, so it stays ahead of the sync block however late that
  // thread arrives.
  queue->async([&] { trace.add("queued-first"); });
  std::thread caller([&] { queue->sync([&] { trace.add("sync"); }); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(trace.items().empty()) << "a suspended queue runs nothing, sync included";
  queue->resume();
  caller.join();
  EXPECT_EQ(trace.items(), (Strings{"queued-first", "sync"}));
}

TEST_F(ManualClockTest, CurrentLabelTable) {
  auto a = DispatchQueue::create("test.a");
  auto b = DispatchQueue::create("test.b");
  Trace trace;
  trace.add("main:" + DispatchQueue::currentLabel());
  a->async([&] {
    trace.add("a:" + DispatchQueue::currentLabel());
    // While a's block waits in the sync, the current label is b's; the next line checks that a's
    // label comes back afterwards.
    b->sync([&] { trace.add("a>b:" + DispatchQueue::currentLabel()); });
    trace.add("a-after:" + DispatchQueue::currentLabel());
  });
  // Settling before the plain thread starts fixes the order of the trace entries.
  ASSERT_TRUE(clock_->runUntilIdle());
  std::thread plain([&] { trace.add("thread:" + DispatchQueue::currentLabel()); });
  plain.join();
  EXPECT_EQ(trace.items(), (Strings{"main:main", "a:test.a", "a>b:test.b", "a-after:test.a", "thread:"}));
  EXPECT_TRUE(DispatchQueue::main()->isCurrent());
  EXPECT_FALSE(a->isCurrent());
}

TEST_F(ManualClockTest, ManualClockReleasesDueBlocksOnEveryQueueInDueOrder) {
  auto a = DispatchQueue::create("test.a");
  auto b = DispatchQueue::create("test.b");
  Trace trace;
  a->after(3.0, [&] { trace.add("a@3"); });
  b->after(1.0, [&] { trace.add("b@1"); });
  DispatchQueue::main()->after(2.0, [&] { trace.add("main@2"); });
  a->after(1.5, [&] {
    trace.add("a@1.5");
    b->after(1.0, [&] { trace.add("b@2.5"); });  // scheduled at 1.5, due at 2.5
  });
  auto cancelled = b->after(2.2, [&] { trace.add("cancelled"); });
  cancelled->cancel();
  b->after(9.0, [&] { trace.add("b@9"); });

  ASSERT_TRUE(clock_->runFor(0.5));
  EXPECT_TRUE(trace.items().empty());
  // Brings the time to exactly 3.0, so a block due at the very end of the span must run. The block
  // scheduled during this run, due at 2.5, must also slot in ahead of it.
  ASSERT_TRUE(clock_->runFor(2.5));
  EXPECT_EQ(trace.items(), (Strings{"b@1", "a@1.5", "main@2", "b@2.5", "a@3"}));
  EXPECT_TRUE(cancelled->isCancelled());
}

TEST_F(ManualClockTest, SuspendedQueueRunsNothingUntilResumed) {
  auto queue = DispatchQueue::create("test.suspend");
  Trace trace;
  queue->suspend();
  queue->suspend();  // counted
  queue->async([&] { trace.add("async"); });
  queue->after(1.0, [&] { trace.add("after"); });
  // The delayed block comes due at 1.0 while the queue is suspended. It is held, not dropped, and
  // runs after the async block once both suspends are undone.
  ASSERT_TRUE(clock_->runFor(5.0));
  EXPECT_TRUE(trace.items().empty());
  queue->resume();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(trace.items().empty()) << "still suspended once";
  queue->resume();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(trace.items(), (Strings{"async", "after"}));

  LogCapture capture;
  // The extra resume is logged and leaves the queue running.
  queue->resume();  // unbalanced
  EXPECT_TRUE(capture.contains("resume without a matching suspend"));
  EXPECT_FALSE(queue->isSuspended());
}

TEST_F(ManualClockTest, QueueDestroyedWhileSuspendedIsResumedAndDrained) {
  LogCapture capture;
  std::atomic<int> ran{0};
  DispatchWorkItemPtr notDue;
  {
    auto queue = DispatchQueue::create("test.dying");
    queue->suspend();
    queue->async([&] { ++ran; });
    queue->async([&] { ++ran; });
    // Adds 100 instead of 1, so a wrong run would show as 102 and not pass for one of the two
    // queued blocks.
    notDue = queue->after(100.0, [&] { ran += 100; });
  }
  // Read straight after the scope ends with no settling, so the queue must have run its queued
  // blocks before its destruction returned.
  EXPECT_EQ(ran.load(), 2);
  EXPECT_TRUE(notDue->isCancelled()) << "a block not yet due dies with its queue";
  EXPECT_TRUE(notDue->wait(-1.0)) << "and does not strand its waiters";
  EXPECT_TRUE(capture.contains("destroyed while suspended"));
  // Moves past the due time of 100 to show that the delayed block is gone for good.
  EXPECT_TRUE(clock_->runFor(200.0));
  EXPECT_EQ(ran.load(), 2);
}

constexpr const char* kExitHoldChild = "PLATFORM_EXIT_HOLD_CHILD";

// The process's hold for exit (held for good, so in a process of its own):
// no block starts any more, not even after an unmatched resume, and a queue
// destroyed meanwhile (a static's, at exit) still runs what it holds,
// without the line meant for an owner that left its queue suspended.
TEST_F(ManualClockTest, ChildHoldsEveryQueueForExit) {
  // The hold is never lifted, so running this in the ordinary process would stall the queues of
  // later tests. The variable is set by the parent test below.
  if (!test_support::ProcessVariable(kExitHoldChild)) {
    GTEST_SKIP() << "runs as the child of AQueueDestroyedUnderTheExitHoldRunsItsBlocksQuietly";
  }
  LogCapture capture;
  std::atomic<int> ran{0};
  {
    auto queue = DispatchQueue::create("test.static");
    TaskQueueRegistry::shared().suspendAll();
    queue->async([&] { ++ran; });
    EXPECT_TRUE(queue->isSuspended());
    queue->resume();
    // Real time, because the check is that nothing starts: a block wrongly released by resume()
    // gets 50 ms to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ran.load(), 0);
  }
  // Leaving the scope destroyed the queue, and that ran the block despite the hold.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(capture.contains("destroyed while suspended"));
}

TEST_F(ManualClockTest, AQueueDestroyedUnderTheExitHoldRunsItsBlocksQuietly) {
  TemporaryDataRoot root;
  // The string selects the child by suite and test name, so it must follow any rename of that
  // test. The extra entry sets the variable that keeps the child from skipping itself.
  EXPECT_EQ(test_support::RunTestsInChildProcess("ManualClockTest.ChildHoldsEveryQueueForExit", root.path(),
                                                 {std::string(kExitHoldChild) + "=1"}),
            0);
}

TEST_F(ManualClockTest, QueueReleasedByItsOwnBlockFinishesCleanly) {
  std::atomic<bool> ran{false};
  auto queue = DispatchQueue::create("test.self");
  queue->async([q = queue, &ran] { ran = true; });  // the block holds the last reference
  // If the block has not finished yet, its capture now keeps the queue alive, and the queue is
  // released from its own thread. Teardown must cope with that, as a thread cannot join itself.
  queue.reset();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(ran);
}

TEST_F(ManualClockTest, WorkerThreadsHaveAtLeastEightMegabytesOfStack) {
  auto queue = DispatchQueue::create("test.stack");
  size_t stack = 0;
  queue->sync([] {});  // make sure the thread runs
  // Submitted with async because a sync on an idle queue runs on the calling thread and would
  // measure the wrong stack.
  auto item = std::make_shared<DispatchWorkItem>([&] {
    pthread_attr_t attr;
    // A failed ASSERT leaves just this block; stack then stays 0 and the size check at the end
    // fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
  });
  queue->async(item);
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_GE(stack, 8u * 1024u * 1024u);
}

TEST_F(ManualClockTest, BoundedWaitOnASubmittedBlock) {
  auto queue = DispatchQueue::create("test.wait");
  queue->suspend();
  auto item = std::make_shared<DispatchWorkItem>([] {});
  queue->async(item);
  EXPECT_FALSE(item->wait(0.0));
  // The timeout runs on the injected clock: it expires when the clock moves.
  std::atomic<bool> done{false};
  bool result = true;
  std::thread waiter([&] {
    result = item->wait(10.0);
    done = true;
  });
  // Advances before the waiter has started do not count toward its limit, so the loop goes on
  // until the waiter reports back.
  while (!done) {
    clock_->advance(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_FALSE(result);
  queue->resume();
  // Nobody moves the clock now, so the 10 seconds cannot run out and the wait ends because the
  // block has run.
  EXPECT_TRUE(item->wait(10.0));
  EXPECT_TRUE(item->isFinished());

  auto cancelled = std::make_shared<DispatchWorkItem>([] { FAIL() << "cancelled block ran"; });
  queue->suspend();
  queue->async(cancelled);
  cancelled->cancel();
  // Still suspended at this point, so the release comes from cancel() itself and not from the
  // queue skipping the item.
  EXPECT_TRUE(cancelled->wait(0.0)) << "a cancelled item releases its waiters";
  queue->resume();
  ASSERT_TRUE(clock_->runUntilIdle());
}

// An exception leaving a thread's function would end the process, so the queue has to catch it.
// The item still counts as finished, which keeps waiters from hanging.
TEST_F(ManualClockTest, ThrowingBlockIsLoggedAndTheQueueGoesOn) {
  auto queue = DispatchQueue::create("test.throw");
  LogCapture capture;
  std::atomic<bool> next{false};
  auto item = std::make_shared<DispatchWorkItem>([] { throw std::runtime_error("boom"); });
  queue->async(item);
  queue->async([&] { next = true; });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(next);
  EXPECT_TRUE(item->isFinished());
  EXPECT_TRUE(capture.contains("boom"));
}

TEST_F(ManualClockTest, MainQueueSyncFromWorkerRunsOnMainThread) {
  auto queue = DispatchQueue::create("test.tomain");
  std::atomic<bool> onMain{false};
  std::atomic<bool> done{false};
  queue->async([&] {
    // The worker blocks here until the main loop runs the block, so runUntilIdle() on the main
    // thread must serve that loop while it waits for the worker.
    DispatchQueue::main()->sync([&] { onMain = RunLoop::isMainThread(); });
    done = true;
  });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_TRUE(done);
  EXPECT_TRUE(onMain);

  LogCapture capture;
  bool inline_ = false;
  DispatchQueue::main()->sync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);
  EXPECT_TRUE(capture.contains("running the block inline"));
}

TEST_F(ManualClockTest, DroppingPendingMainBlocksReleasesTheirWaiters) {
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    DispatchQueue::main()->sync([&] { ran = true; });
    returned = true;
  });
  // Wait (real time) until the worker's block sits on the main loop.
  for (int i = 0; i < 10000 && RunLoop::main().isIdle(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(RunLoop::main().isIdle());
  auto delayed = RunLoop::main().asyncAfter(5.0, [&] { ran = true; });

  RunLoop::main().removeAllPending();
  worker.join();  // hangs here if the dropped block is never released
  EXPECT_TRUE(returned);
  EXPECT_TRUE(delayed->isCancelled());
  // Passes the delayed block's due time of 5.0, so it would set ran here if it had survived the
  // removal.
  clock_->advance(10.0);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(ran) << "dropped blocks never run";
}

TEST_F(ManualClockTest, DrainHandlerRunsOnceARunOfBlocksLeavesNothingToStart) {
  auto queue = DispatchQueue::create("test.drain");
  Trace trace;
  std::atomic<bool> handlerOnQueue{true};
  queue->setDrainHandler([&] {
    if (!queue->isCurrent()) handlerOnQueue = false;
    trace.add("drain");
  });

  // Queued back to back: one drain at the end; a delayed block not yet due
  // does not hold it back, and drains again once it has run.
  queue->suspend();
  // name is copied because the loop variable changes before the blocks run.
  for (const char* name : {"a", "b", "c"}) queue->async([&trace, name] { trace.add(name); });
  queue->after(1.0, [&] { trace.add("later"); });
  queue->resume();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(trace.items(), (Strings{"a", "b", "c", "drain"}));
  ASSERT_TRUE(clock_->runFor(1.0));
  EXPECT_EQ(trace.items(), (Strings{"a", "b", "c", "drain", "later", "drain"}));

  // A sync block run on the calling thread drains too.
  queue->sync([&] { trace.add("sync"); });
  // A block that suspends the queue leaves nothing to start: drained, and
  // again after what was held back.
  queue->async([&] {
    trace.add("suspends");
    queue->suspend();
  });
  queue->async([&] { trace.add("held back"); });
  ASSERT_TRUE(clock_->runUntilIdle());
  // Releases "held back", which gets a drain of its own even though the queue had already drained
  // after the suspending block.
  queue->resume();
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(trace.items(), (Strings{"a", "b", "c", "drain", "later", "drain", "sync", "drain", "suspends", "drain",
                                    "held back", "drain"}));
  EXPECT_TRUE(handlerOnQueue);

  // An empty handler removes the old one, so no "drain" may follow the last label.
  queue->setDrainHandler({});
  queue->async([&] { trace.add("no handler"); });
  ASSERT_TRUE(clock_->runUntilIdle());
  EXPECT_EQ(trace.items().back(), "no handler");
}

}  // namespace
}  // namespace platform
