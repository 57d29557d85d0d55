// The measurement engine's serial worker queue. Every state-changing piece of
// engine work runs here as a block tagged with a block ID ("Class:number")
// that names its call site in log lines. A block that throws is logged and
// the queue goes on with the next one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class DispatchQueue;
}

class APMScheduler {
 public:
  using Block = std::function<void()>;

  explicit APMScheduler(const std::string& workerQueueLabel);
  ~APMScheduler();
  APMScheduler(const APMScheduler&) = delete;
  APMScheduler& operator=(const APMScheduler&) = delete;

  // Queues the block and returns at once; an empty block is logged, not queued.
  void scheduleOnWorkerQueueBlockID(std::string_view blockID, Block block);
  // Runs the block on the worker queue and returns when it has run. Called
  // from the worker queue itself it runs the block inline. Worker blocks may
  // hop synchronously onto the main queue (the vendor ID is read there), so:
  // - on the main thread outside any queue's block (termination, say) it
  //   keeps the main loop turning until then; the main thread is never
  //   blocked and holds no other queue, and no cycle can form through this
  //   wait;
  // - elsewhere it is a sync onto the worker queue, a wait the platform's
  //   cycle check sees. Inside a main-queue block the loop cannot turn (one
  //   main block runs at a time), and inside another queue's block the main
  //   thread holds that queue; a worker block hopping onto the main queue
  //   (or onto the held one) meanwhile stops the process naming the queues;
  //   with the worker idle the block runs on the calling thread in the
  //   worker's turn, and a hop onto main (or the held queue) from there runs
  //   inline.
  void dispatchSyncOnWorkerQueueBlockID(std::string_view blockID, const Block& block);

  // Reports (and answers false) when called on the main thread; callers do
  // not change course on the answer.
  static bool checkOnBackgroundThreadWithMethodName(std::string_view methodName);

  const std::shared_ptr<platform::DispatchQueue>& workerQueue() const { return workerQueue_; }

 private:
  std::shared_ptr<platform::DispatchQueue> workerQueue_;
};
