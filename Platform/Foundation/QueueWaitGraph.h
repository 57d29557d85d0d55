// Who is blocked waiting for which queue's turn, and which queues each such
// thread holds meanwhile: the queues whose blocks are on its stack, and, on
// the main thread, the main queue, which nothing else can run. A synchronous
// wait that would close a cycle (the target's holder waiting, through others
// perhaps, on a queue the caller holds) can never end; it stops the process
// at once, naming the queues, rather than hang. On in every build: only a wait
// that really blocks is recorded, under one mutex, never a block that runs.
// Internal to the platform.
#pragma once

#include <string>

#include "Platform/Foundation/TaskQueue.h"

namespace platform {

class QueueWaitGraph {
 public:
  // Records the calling thread as blocked on target while alive; when the wait
  // would close a cycle, writes why to standard error and aborts instead.
  class Blocked {
   public:
    explicit Blocked(const TaskQueue& target);
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    friend class QueueWaitGraph;
    bool holds(const TaskQueue* queue) const;

    const TaskQueue* target_;
    const TaskQueue::Scope* running_;  // the blocks on this thread's stack
    const TaskQueue* main_;            // the main queue, on the main thread
    Blocked* next_ = nullptr;
    Blocked* prev_ = nullptr;
  };

  // Threads blocked on a queue now; for tests that wait until a wait began.
  static int blockedCount();

 private:
  // The message for waiter's wait that would close a cycle, or "" when its
  // target's holder is running (or nobody holds it). Graph mutex held.
  static std::string cycleLocked(const Blocked& waiter);
};

}  // namespace platform
