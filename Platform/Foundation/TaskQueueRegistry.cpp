/*
 * Keeps a set of queue pointers under one mutex and answers questions about all of them by asking
 * one after another. Atomic counters beside the set record activity, so a driver can read the
 * generation, look at the queues, and then sleep in waitForActivity unless something has changed
 * since. Reporting activity does not take the set's mutex, so it can go on while another thread
 * walks the queues.
 */
#include "Platform/Foundation/TaskQueueRegistry.h"

#include <chrono>

#include "Platform/Foundation/TaskQueue.h"

namespace platform {

TaskQueueRegistry& TaskQueueRegistry::shared() {
  // Leaked: queues may unregister during static destruction.
  static TaskQueueRegistry* registry = new TaskQueueRegistry();
  return *registry;
}

void TaskQueueRegistry::add(TaskQueue* queue) {
  std::lock_guard<std::mutex> lock(mu_);
  queues_.insert(queue);
}

// Shares the mutex with the walks below, so once this returns no walk still holds the pointer. A
// queue must get here before its memory goes.
void TaskQueueRegistry::remove(TaskQueue* queue) {
  std::lock_guard<std::mutex> lock(mu_);
  queues_.erase(queue);
}

void TaskQueueRegistry::wakeAll() {
  std::lock_guard<std::mutex> lock(mu_);
  for (TaskQueue* q : queues_) q->wake();
}

bool TaskQueueRegistry::allIdle() const {
  // Read before the queues: outside work is counted down only after its outcome is in a queue, so
  // a zero here means the walk below can find that outcome. In the reverse order it could slip
  // between the two checks.
  if (pendingWork_.load() > 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  for (TaskQueue* q : queues_) {
    if (!q->isIdle()) return false;
  }
  return true;
}

void TaskQueueRegistry::suspendAll() {
  std::lock_guard<std::mutex> lock(mu_);
  for (TaskQueue* q : queues_) q->holdForExit();
}

std::optional<double> TaskQueueRegistry::earliestDue() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<double> best;
  for (TaskQueue* q : queues_) {
    std::optional<double> due = q->nextDue();
    // Queues due at 5.0, none and 3.2 give 3.2; if none has a due time, the result stays empty.
    if (due && (!best || *due < *best)) best = due;
  }
  return best;
}

void TaskQueueRegistry::addPendingWork(int delta) {
  pendingWork_.fetch_add(delta);
  noteActivity();
}

void TaskQueueRegistry::noteActivity() {
  work_.fetch_add(1);
  noteClockMoved();
}

void TaskQueueRegistry::noteClockMoved() {
  generation_.fetch_add(1);
  // A waiter registers before it checks the generation, so either it sees the
  // new value or we see it and notify (both sequentially consistent).
  if (waiters_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(activityMu_); }
  // Taking and dropping the mutex first means a waiter that has tested the old generation is
  // asleep by now, so this wakes it.
  activityCv_.notify_all();
}

void TaskQueueRegistry::waitForActivity(std::uint64_t seen, double maxWallSeconds) {
  waiters_.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(activityMu_);
    // The condition is tested before sleeping, so a generation that has already moved returns at
    // once.
    activityCv_.wait_for(lock, std::chrono::duration<double>(maxWallSeconds),
                         [&] { return generation_.load() != seen; });
  }
  waiters_.fetch_sub(1);
}

}  // namespace platform
