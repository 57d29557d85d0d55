// Who is blocked waiting for which queue's turn, and which queues each such
// thread holds meanwhile: the queues whose blocks are on its stack, and, on
// the main thread, the main queue, which nothing else can run. A synchronous
// wait that would close a cycle (the target's holder waiting, through others
// perhaps, on a queue the caller holds) can never end; it stops the process
// at once, naming the queues, rather than hang. On in every build: only a wait
// that really blocks is recorded, under one mutex, never a block that runs.
//
// A record is read only while its wait is open. A waiter may sleep on after
// the target served it (ran its block, gave it its turn) until its thread
// runs again; meanwhile the serving side has gone on and may itself wait on
// the waiter's queues. So each record carries the waiter's own test of its
// wait ("served"), set by the serving side before it wakes the waiter, and a
// served record counts as a running thread: only a cycle that exists at that
// moment stops the process. (A join needs no test: once the queue's threads
// have ended nobody holds the queue, so its record leads nowhere.)
//
// Waits the check sees: a sync onto a serial queue waiting for its turn, a
// sync onto the main queue, the join when a serial queue's last reference
// drops, and OperationQueue::waitUntilAllOperationsAreFinished (a wait on the
// operation queue's own queue). Waits that cannot close a cycle by
// construction, and are not recorded:
// - a concurrent queue's sync, which never waits;
// - the main loop turned by the main thread outside any queue's block
//   (RunLoop::canTurn): it holds no queue but main, and runs main-queue
//   blocks while it waits, so a hop onto main is served. Inside a main-queue
//   block no other can start, and inside another queue's block (a sync run
//   on the main thread) the thread holds that queue: code that would turn
//   the loop there waits with a sync instead (seen);
// - waits with a deadline (DispatchWorkItem and DispatchGroup given a
//   timeout, WaitOnClock): they end by themselves. Without one those two
//   are not recorded, and nothing in the program waits on them so (the main
//   queue's sync records its item's wait itself);
// - joins of, and condition waits on, threads and queues whose work hands
//   its results on asynchronously and waits at most on leaf queues (whose
//   blocks wait on nothing): the transfer engine and console input threads,
//   TVUNetwork's requests in flight, TVUGzipOverlappedWriter's compression.
// Internal to the platform.
#pragma once

#include <functional>
#include <string>

#include "Platform/Foundation/TaskQueue.h"

namespace platform {

class QueueWaitGraph {
 public:
  // Records the calling thread as blocked on target while alive; when the wait
  // would close a cycle, writes why to standard error and aborts instead.
  // served, when given, answers true once the wait is over (it is called under
  // the graph's mutex, so it takes no lock but the waited state's own): a
  // record is not made for a wait already over, and not read once it is.
  class Blocked {
   public:
    explicit Blocked(const TaskQueue& target, std::function<bool()> served = nullptr);
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    friend class QueueWaitGraph;
    bool holds(const TaskQueue* queue) const;
    bool served() const { return served_ && served_(); }

    const TaskQueue* target_;
    const TaskQueue::Scope* running_;  // the blocks on this thread's stack
    const TaskQueue* main_;            // the main queue, on the main thread
    std::function<bool()> served_;
    bool linked_ = false;
    Blocked* next_ = nullptr;
    Blocked* prev_ = nullptr;
  };

  // Threads blocked on a queue now (served waits aside); for tests that wait
  // until a wait began.
  static int blockedCount();

 private:
  // The message for waiter's wait that would close a cycle, or "" when its
  // target's holder is running (or nobody holds it). Graph mutex held.
  static std::string cycleLocked(const Blocked& waiter);
};

}  // namespace platform
