/*
 * Checks that an operation queue runs its operations one at a time in order, and that waiting for
 * them returns false wherever the wait could not end. A wait gives up when the queue is suspended
 * beforehand, when it is suspended midway, or when the caller is one of the queue's own
 * operations. Operations report through atomics or a trace, which the test reads once a wait or
 * the queue's destruction has settled them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/QueueWaitGraph.h"
#include "tests/Platform/Foundation/Dispatch/DispatchTestSupport.h"

namespace platform {
namespace {

using testing::ManualClockTest;
using testing::Trace;
using Strings = std::vector<std::string>;

TEST_F(ManualClockTest, OperationQueueStartsSuspendedThenRunsInOrderOneAtATime) {
  OperationQueue queue("test.ops", /*startSuspended=*/true);
  Trace trace;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue.addOperation([&, i] {
      // fetch_add returns the earlier value, so anything but 0 means another operation was still
      // between the add and the sub.
      if (running.fetch_add(1) != 0) overlapped = true;
      trace.add(std::to_string(i));
      running.fetch_sub(1);
    });
  }
  ASSERT_TRUE(clock_->runFor(10.0));
  EXPECT_TRUE(trace.items().empty());
  EXPECT_EQ(queue.operationCount(), 50u);

  LogCapture capture;
  EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished()) << "waiting on a suspended queue would never end";
  EXPECT_TRUE(capture.contains("is suspended"));

  queue.setSuspended(false);
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished());
  EXPECT_EQ(queue.operationCount(), 0u);
  EXPECT_FALSE(overlapped);
  Strings expected;
  for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(trace.items(), expected);
}

TEST_F(ManualClockTest, OperationQueueWaitFromItsOwnOperationDoesNotDeadlock) {
  OperationQueue queue("test.self-wait");
  LogCapture capture;
  // Stays -1 if the operation never ran, which keeps that apart from a refused wait (0) and a
  // completed one (1).
  std::atomic<int> result{-1};
  queue.addOperation([&] { result = queue.waitUntilAllOperationsAreFinished() ? 1 : 0; });
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished());
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(capture.contains("from its own operation"));
}

// Held while a caller waits (another waiter finishing first holds it for a
// while), the operations left wait for a resume that may itself wait on the
// caller: the wait ends there, as one begun on a suspended queue does.
TEST_F(ManualClockTest, OperationQueueSuspendedDuringAWaitEndsIt) {
  OperationQueue queue("test.held-meanwhile");
  std::atomic<bool> release{false};
  std::atomic<bool> lastRan{false};
  // Keeps the queue busy so that the wait below has something to block on until release is set.
  queue.addOperation([&] {
    while (!release.load()) std::this_thread::yield();
  });
  queue.addOperation([&] { lastRan = true; });
  std::future<bool> waited = std::async(std::launch::async, [&] { return queue.waitUntilAllOperationsAreFinished(); });
  // A nonzero blocked count shows that the waiter is really waiting; suspending earlier would only
  // repeat the case of a wait begun on a suspended queue.
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (QueueWaitGraph::blockedCount() == 0 && std::chrono::steady_clock::now() < stop) std::this_thread::yield();
  // Must come before the release, or the second operation could start and let the wait finish
  // normally with true.
  queue.setSuspended(true);
  release = true;
  const bool ended = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Has to precede the assertion: an early return destroys the future from std::async, which
  // blocks until its wait has finished.
  queue.setSuspended(false);  // lets a wait that did not end finish now
  ASSERT_TRUE(ended) << "the wait outlived the hold's start";
  EXPECT_FALSE(waited.get());
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished());
  EXPECT_TRUE(lastRan.load());
}

TEST_F(ManualClockTest, OperationQueueDestroyedSuspendedStillRunsItsOperations) {
  std::atomic<int> ran{0};
  {
    // Nothing resumes this queue, so both operations must run by the time its destructor returns
    // at the end of the block.
    OperationQueue queue("test.dtor", true);
    queue.addOperation([&] { ++ran; });
    queue.addOperation([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace platform
