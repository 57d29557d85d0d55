#include "Platform/Foundation/OperationQueue.h"

#include <cstdint>
#include <utility>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/QueueWaitGraph.h"

namespace platform {

OperationQueue::OperationQueue(std::string name, bool startSuspended)
    : name_(std::move(name)), queue_(DispatchQueue::create(name_.empty() ? "OperationQueue" : name_)) {
  if (startSuspended) {
    suspended_ = true;
    queue_->suspend();
  }
}

OperationQueue::~OperationQueue() {
  setSuspended(false);
  queue_.reset();  // drains the queued operations and joins the thread
}

void OperationQueue::addOperation(std::function<void()> operation) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++pending_;
    ++added_;
    operations_.push_back(std::move(operation));
  }
  // The queue's block only takes the oldest operation: it fits in the block
  // itself, so adding one allocates no wrapper around the operation.
  queue_->async([this] { runOldest(); });
}

void OperationQueue::runOldest() {
  struct Done {
    OperationQueue* q;
    ~Done() {
      {
        std::lock_guard<std::mutex> lock(q->mu_);
        --q->pending_;
        ++q->finished_;
      }
      q->cv_.notify_all();
    }
  } done{this};
  std::function<void()> operation;
  {
    std::lock_guard<std::mutex> lock(mu_);
    operation = std::move(operations_.front());
    operations_.pop_front();
  }
  if (operation) operation();
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (suspended_ == suspended) return;
    suspended_ = suspended;
    if (suspended) ++holds_;
  }
  if (suspended) {
    queue_->suspend();
    cv_.notify_all();  // a waiter's operations are held from now on
  } else {
    queue_->resume();
  }
}

bool OperationQueue::isSuspended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return suspended_;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_;
}

bool OperationQueue::waitUntilAllOperationsAreFinished() {
  if (queue_->isCurrent()) {
    LogWarning("OperationQueue \"" + name_ + "\": waiting for itself from its own operation; not waiting");
    return false;
  }
  std::uint64_t target = 0;
  std::uint64_t holds = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (suspended_ && pending_ > 0) {
      LogWarning("OperationQueue \"" + name_ + "\" is suspended; its operations cannot finish, not waiting");
      return false;
    }
    target = added_;
    holds = holds_;
  }
  // The operations run in the order added: the first target are done once
  // that many have finished.
  auto over = [this, target, holds] { return finished_ >= target || holds_ != holds; };
  // The operations run as blocks of queue_: waiting for them is waiting on it.
  QueueWaitGraph::Blocked blocked(*queue_->core_, [this, over] {
    std::lock_guard<std::mutex> lock(mu_);
    return over();
  });
  std::unique_lock<std::mutex> lock(mu_);
  // Suspended meanwhile (by another waiter that finished first, say), the
  // operations left wait for whoever resumes the queue, which may itself be
  // waiting on this caller: the wait ends there, as it does when it begins on
  // a suspended queue.
  cv_.wait(lock, over);
  return finished_ >= target;
}

}  // namespace platform
