#include "Platform/Foundation/QueueWaitGraph.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Platform/Foundation/RunLoop.h"

namespace platform {
namespace {

std::mutex& GraphMutex() {
  // Leaked: queues may still wait while static storage is destroyed.
  static auto* mu = new std::mutex();
  return *mu;
}

QueueWaitGraph::Blocked* g_blocked = nullptr;  // the blocked threads; guarded by GraphMutex()

std::string Quoted(const TaskQueue* queue) { return "\"" + queue->label() + "\""; }

}  // namespace

QueueWaitGraph::Blocked::Blocked(const TaskQueue& target, std::function<bool()> served)
    : target_(&target),
      running_(TaskQueue::Scope::innermost()),
      main_(RunLoop::isMainThread() ? RunLoop::main().taskQueue().get() : nullptr),
      served_(std::move(served)) {
  std::string cycle;
  {
    std::lock_guard<std::mutex> lock(GraphMutex());
    if (this->served()) return;  // over before it began: no wait
    // Checked and recorded in one step: of two threads closing a cycle at
    // once, the second sees the first.
    cycle = cycleLocked(*this);
    if (cycle.empty()) {
      next_ = g_blocked;
      if (next_ != nullptr) next_->prev_ = this;
      g_blocked = this;
      linked_ = true;
      return;
    }
  }
  // As a failed assertion: straight to standard error, whatever the log.
  std::fprintf(stderr, "%s\n", cycle.c_str());
  std::abort();
}

QueueWaitGraph::Blocked::~Blocked() {
  std::lock_guard<std::mutex> lock(GraphMutex());
  if (!linked_) return;
  if (prev_ != nullptr) {
    prev_->next_ = next_;
  } else {
    g_blocked = next_;
  }
  if (next_ != nullptr) next_->prev_ = prev_;
}

bool QueueWaitGraph::Blocked::holds(const TaskQueue* queue) const {
  if (queue == main_) return true;
  for (const TaskQueue::Scope* s = running_; s != nullptr; s = s->outer()) {
    if (s->queue() == queue) return true;
  }
  return false;
}

int QueueWaitGraph::blockedCount() {
  std::lock_guard<std::mutex> lock(GraphMutex());
  int count = 0;
  for (const Blocked* b = g_blocked; b != nullptr; b = b->next_) count += b->served() ? 0 : 1;
  return count;
}

std::string QueueWaitGraph::cycleLocked(const Blocked& waiter) {
  // A blocked thread's stack stays as it was recorded until it leaves the
  // list, so its scopes can be read here.
  int blockedCount = 0;
  for (const Blocked* b = g_blocked; b != nullptr; b = b->next_) ++blockedCount;
  std::string waits;
  const TaskQueue* queue = waiter.target_;
  // A chain that passes every blocked thread and has not come back to the
  // waiter is a cycle of others, which this wait does not close.
  for (int step = 0; step <= blockedCount; ++step) {
    if (waiter.holds(queue)) {
      return "synchronous hop from queue " + Quoted(queue) + " to queue " + Quoted(waiter.target_) +
             " would wait on itself: " + (waits.empty() ? "the caller holds it" : waits);
    }
    const Blocked* holder = g_blocked;
    while (holder != nullptr && !holder->holds(queue)) holder = holder->next_;
    // The holder runs (its wait served, though it may not have woken yet),
    // or nobody holds the queue.
    if (holder == nullptr || holder->served()) return "";
    waits += (waits.empty() ? "" : ", ") + Quoted(queue) + " is waiting on " + Quoted(holder->target_);
    queue = holder->target_;
  }
  return "";
}

}  // namespace platform
