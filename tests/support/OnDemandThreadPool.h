#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// A task queue for the test servers that starts a worker only when every
// worker it has is busy, up to `maxThreads`. cpp-httplib's own pool starts
// all of its workers with each server: a test server with room for 64
// transfers side by side started 64 threads per test, and under the
// sanitizers making and ending them was a third of some test binaries' CPU.
// Jobs run in the order they came; shutdown() runs those still queued, then
// joins every worker (as the library's pool does).
class OnDemandThreadPool : public httplib::TaskQueue {
 public:
  explicit OnDemandThreadPool(std::size_t maxThreads);
  OnDemandThreadPool(const OnDemandThreadPool&) = delete;
  OnDemandThreadPool& operator=(const OnDemandThreadPool&) = delete;
  ~OnDemandThreadPool() override;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

  // Workers started so far, those joined by shutdown() included.
  std::size_t threadCount() const;
  // Workers started and not running a job.
  std::size_t idleCount() const;

 private:
  void work();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t started_ = 0;
  std::size_t busy_ = 0;  // workers running a job
  bool stopping_ = false;
};

}  // namespace testsupport
