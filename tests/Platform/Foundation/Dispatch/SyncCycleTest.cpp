// Synchronous hops that would wait on themselves stop the process at once,
// naming the queues, instead of hanging; waits that only form a chain run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/QueueWaitGraph.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Platform/Foundation/Dispatch/DispatchTestSupport.h"

namespace platform {
namespace {

// Each participant holds its queue (a block of it runs; "main" is the main
// thread, which holds the main queue), and once all hold theirs, hops
// synchronously onto the next one's queue, the last onto the first's.
void HopInARing(const std::vector<std::string>& labels) {
  std::vector<DispatchQueuePtr> queues;
  for (const std::string& label : labels) {
    queues.push_back(label == DispatchQueue::kMainLabel ? DispatchQueue::main() : DispatchQueue::create(label));
  }
  // A generous hang stop: the hops come only once all hold their queues.
  auto arrivals = std::make_shared<testing::Rendezvous>(static_cast<int>(labels.size()), 60);
  const DispatchQueuePtr* mainsNext = nullptr;
  for (size_t i = 0; i < queues.size(); ++i) {
    const DispatchQueuePtr& next = queues[(i + 1) % queues.size()];
    if (queues[i]->isMain()) {
      mainsNext = &next;
      continue;
    }
    queues[i]->async([arrivals, next] {
      arrivals->arriveAndWait();
      next->sync([] {});
    });
  }
  if (mainsNext != nullptr) {
    arrivals->arriveAndWait();
    (*mainsNext)->sync([] {});
  }
  // Hang stop: a cycle nobody caught ends the child as a success, which the
  // death test reports as a failure (the deadlocked queues are never joined).
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}

TEST(SyncCycleDeathTest, HopsOntoEachOtherFailAtOnceNamingTheQueues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::string> ring;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Two serial queues, each inside a block hopping onto the other.
      {{"hop.a", "hop.b"},
       "synchronous hop from queue \"hop\\.(a|b)\" to queue \"hop\\.(a|b)\" would wait on itself: "
       "\"hop\\.(a|b)\" is waiting on \"hop\\.(a|b)\""},
      // The main thread waiting on a worker whose block hops onto the main queue.
      {{"main", "engine.worker"},
       "synchronous hop from queue \"(main|engine\\.worker)\" to queue \"(main|engine\\.worker)\" would wait on "
       "itself: \"(main|engine\\.worker)\" is waiting on \"(main|engine\\.worker)\""},
      // Three queues in a ring: the last hop names the chain.
      {{"ring.a", "ring.b", "ring.c"},
       "synchronous hop from queue \"ring\\.[abc]\" to queue \"ring\\.[abc]\" would wait on itself: "
       "\"ring\\.[abc]\" is waiting on \"ring\\.[abc]\", \"ring\\.[abc]\" is waiting on \"ring\\.[abc]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring.front() + ", " + c.ring.back());
    EXPECT_DEATH(HopInARing(c.ring), c.message);
  }
}

// An operation that hops onto the main queue while the main thread waits for
// the operations: the wait on an operation queue is one on its queue.
void WaitForOperationsThatHopOntoMain() {
  // Hang stop: an uncaught cycle ends the child as a success, which the death
  // test reports as a failure.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(0);
  }).detach();
  OperationQueue operations("ops.hop");
  operations.addOperation([] { DispatchQueue::main()->sync([] {}); });
  operations.waitUntilAllOperationsAreFinished();
  std::_Exit(0);
}

TEST(SyncCycleDeathTest, WaitingForOperationsThatHopOntoMainFailsNamingTheQueues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(WaitForOperationsThatHopOntoMain(),
               "synchronous hop from queue \"(main|ops\\.hop)\" to queue \"(main|ops\\.hop)\" would wait on "
               "itself: \"(main|ops\\.hop)\" is waiting on \"(main|ops\\.hop)\"");
}

// A worker's block hops onto the main queue; the hop posts a main block that
// waits on that worker (a sync, or the drop of its last reference, which
// joins its thread) while the worker works on. Once main has run the hop the
// worker waits on nothing, though its thread may not have woken yet: main's
// wait must simply last until the worker's block ends. Rounds enough to meet
// that moment every time. Exits 0 when every round finished.
[[noreturn]] void WaitOnAWorkerWhoseHopOntoMainRan(bool dropLastReference) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    DispatchQueuePtr worker = DispatchQueue::create("served.worker");
    DispatchQueuePtr* held = &worker;  // the worker's block holds no reference
    std::atomic<bool> waited{false};
    std::atomic<bool>* done = &waited;
    worker->async([held, done, dropLastReference] {
      DispatchQueue::main()->sync([held, done, dropLastReference] {
        DispatchQueue::main()->async([held, done, dropLastReference] {
          if (dropLastReference) {
            held->reset();
          } else {
            (*held)->sync([] {});
          }
          *done = true;
        });
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (std::chrono::steady_clock::now() < until) {
      }
    });
    if (!RunLoop::main().runUntil([&waited] { return waited.load(); }, 60)) std::_Exit(2);
  }
  std::_Exit(0);
}

TEST(SyncCycleDeathTest, AWorkerWhoseHopOntoMainRanCanBeWaitedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropping its last reference" : "a sync");
    EXPECT_EXIT(WaitOnAWorkerWhoseHopOntoMainRan(drop), ::testing::ExitedWithCode(0), "");
  }
}

// A hold that begins and ends while the main thread waits for an operation
// queue: the wait is over at the hold (the operation's hop onto main passes
// the check then), so it must end, not wait on for the operation that hops
// onto main. Rounds enough for the release to come before the waiter wakes.
// Exits 0 when every round finished, 3 on a hang.
[[noreturn]] void WaitOnOperationsHeldAndReleasedMeanwhile() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(3);
  }).detach();
  auto soon = [](const auto& done) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < stop) std::this_thread::yield();
  };
  for (int round = 0; round < 200; ++round) {
    OperationQueue operations("ops.held");
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::atomic<bool> hopped{false};
    operations.addOperation([&started, &go, &hopped] {
      started = true;  // the hold from now on keeps nothing from starting
      while (!go.load()) std::this_thread::yield();
      DispatchQueue::main()->sync([] {});
      hopped = true;
    });
    std::thread holder([&] {
      soon([] { return QueueWaitGraph::blockedCount() == 1; });  // main waits for the operations
      operations.setSuspended(true);
      go = true;
      // The operation's hop onto main is recorded (or main, woken first, served it).
      soon([&hopped] { return QueueWaitGraph::blockedCount() == 1 || hopped.load(); });
      operations.setSuspended(false);
    });
    while (!started.load()) std::this_thread::yield();
    operations.waitUntilAllOperationsAreFinished();
    if (!RunLoop::main().runUntil([&] { return operations.operationCount() == 0; }, 20)) std::_Exit(2);
    holder.join();
  }
  std::_Exit(0);
}

TEST(SyncCycleDeathTest, AWaitForOperationsHeldAndReleasedMeanwhileEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitOnOperationsHeldAndReleasedMeanwhile(), ::testing::ExitedWithCode(0), "");
}

// A wait on a queue whose holder waits elsewhere, on a queue that runs, is a
// chain and no cycle: main waits on "chain.a", whose block waits on
// "chain.b", whose block runs until released; everything finishes.
TEST(SyncCycleTest, AChainOfWaitsThatEndsInARunningBlockFinishes) {
  auto a = DispatchQueue::create("chain.a");
  auto b = DispatchQueue::create("chain.b");
  std::atomic<bool> bStarted{false};
  std::atomic<bool> release{false};
  std::atomic<bool> bRan{false};
  b->async([&] {
    bStarted = true;
    while (!release.load()) std::this_thread::yield();
  });
  a->async([&] {
    // Once "chain.b"'s own thread runs the block: a sync onto a queue whose
    // thread has not started it would run it here instead of waiting.
    while (!bStarted.load()) std::this_thread::yield();
    b->sync([&] { bRan = true; });
  });
  std::thread releaser([&] {
    // Both waits recorded: main's on "chain.a" and "chain.a"'s on "chain.b".
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (QueueWaitGraph::blockedCount() < 2 && std::chrono::steady_clock::now() < stop) std::this_thread::yield();
    release = true;
  });
  a->sync([] {});
  releaser.join();
  EXPECT_TRUE(bRan.load());
  EXPECT_EQ(QueueWaitGraph::blockedCount(), 0);
}

}  // namespace
}  // namespace platform
