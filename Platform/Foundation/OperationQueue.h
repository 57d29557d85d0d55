// A queue of operations run one at a time, in order, on a worker thread of
// its own. It can be created suspended (operations wait until resumed) and
// waited on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

class OperationQueue {
 public:
  explicit OperationQueue(std::string name = "", bool startSuspended = false);
  // Lets already added operations finish first (resuming if suspended).
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& name() const { return name_; }

  void addOperation(std::function<void()> operation);
  void setSuspended(bool suspended);
  bool isSuspended() const;
  // Operations added and not yet finished (the running one included).
  std::size_t operationCount() const;

  // Blocks until every operation added so far has finished. Called on a
  // suspended queue that still holds operations it would wait for ever: it
  // logs that and returns false at once; suspended during the wait, it
  // returns false then (whoever resumes it may be waiting on the caller).
  // Called from one of its own operations it logs and returns false. True
  // when all finished. The wait is one on the queue's own serial queue for
  // the cycle check (DispatchQueue.h).
  bool waitUntilAllOperationsAreFinished();

 private:
  // Runs (on the queue) the oldest operation not yet started.
  void runOldest();

  std::string name_;
  DispatchQueuePtr queue_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;
  // Counts that only grow, so that a waiter's "over" stays true once it is:
  // the wait graph reads it as the wait's end, and a wait that went back to
  // sleep after that (the queue held and released before the waiter woke)
  // would be one nobody checks.
  std::uint64_t added_ = 0;
  std::uint64_t finished_ = 0;
  std::uint64_t holds_ = 0;  // suspensions begun
  // Added and not yet started, oldest first; one queued block each.
  std::deque<std::function<void()>> operations_;
  bool suspended_ = false;
};

}  // namespace platform
