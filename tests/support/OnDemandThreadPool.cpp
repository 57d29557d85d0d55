/*
 * Runs queued jobs on threads that are started as the queue outgrows the idle workers. One mutex
 * guards the queue, the counters and the thread list; work() holds it except while it waits or
 * runs a job.
 */
#include "tests/support/OnDemandThreadPool.h"

#include <utility>

namespace testsupport {

OnDemandThreadPool::OnDemandThreadPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

OnDemandThreadPool::~OnDemandThreadPool() { shutdown(); }

void OnDemandThreadPool::enqueue(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Jobs that come after shutdown() are dropped.
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // Each idle worker takes one job; more jobs than idle workers need a new
  // one, while there is room.
  if (jobs_.size() > started_ - busy_ && started_ < maxThreads_) {
    threads_.emplace_back([this] { work(); });
    ++started_;
  } else {
    wake_.notify_one();
  }
}

void OnDemandThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Joined outside the lock, which the workers need to drain the queue; a second shutdown(), as
    // from the destructor, finds this list empty.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads) t.join();
}

std::size_t OnDemandThreadPool::threadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

std::size_t OnDemandThreadPool::idleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ - busy_;
}

void OnDemandThreadPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    job();
    lock.lock();
    --busy_;
  }
}

}  // namespace testsupport
