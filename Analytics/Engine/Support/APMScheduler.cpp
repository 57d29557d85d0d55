#include "Analytics/Engine/Support/APMScheduler.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMStringAdditions.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

// The main thread's wait for a synchronous worker block has no end but the
// block's; the slices only let the loop look at it again.
constexpr double kMainWaitSliceSeconds = 60;

// Names the type of the exception in flight; its message may carry user
// values and is never logged.
std::string CurrentExceptionTypeName() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type->name();
  std::free(demangled);
  return name;
}

// Runs the block; answers false (after logging) when it threw.
bool RunGuarded(const APMScheduler::Block& block, std::string_view blockID, int64_t code,
                const char* format) {
  try {
    block();
    return true;
  } catch (...) {
    APMMeasurementMonitor().logWithLevel(1, code, APMStringWithFormat(format, blockID),
                                         APMLogContext::className(CurrentExceptionTypeName()));
    return false;
  }
}

}  // namespace

APMScheduler::APMScheduler(const std::string& workerQueueLabel)
    : workerQueue_(platform::DispatchQueue::create(workerQueueLabel)) {}

APMScheduler::~APMScheduler() = default;

void APMScheduler::scheduleOnWorkerQueueBlockID(std::string_view blockID, Block block) {
  if (!block) {
    APMMeasurementMonitor().logWithLevel(
        1, 30005, APMStringWithFormat("Nil block dispatched asynchronously on worker queue. Block ID=%@.", blockID));
    return;
  }
  workerQueue_->async([id = std::string(blockID), block = std::move(block)] {
    RunGuarded(block, id, 30000, "Exception on worker queue. Block ID=%@. Exception");
  });
}

void APMScheduler::dispatchSyncOnWorkerQueueBlockID(std::string_view blockID, const Block& block) {
  if (!block) {
    APMMeasurementMonitor().logWithLevel(
        1, 30002, APMStringWithFormat("Nil block dispatched synchronously on worker queue. Block ID=%@.", blockID));
    return;
  }
  bool completed = false;
  auto wrapper = [&] {
    completed = RunGuarded(block, blockID, 30003,
                           "Exception on worker queue when processing sync block. Block ID=%@. Exception");
  };
  if (workerQueue_->isCurrent()) {
    APMMeasurementMonitor().logWithLevel(
        1, 30006,
        APMStringWithFormat("Synchronous dispatch on worker queue from the worker queue. Running inline. Block ID=%@.",
                    blockID));
    wrapper();
  } else if (platform::RunLoop::main().canTurn()) {
    // The main loop keeps turning meanwhile: a worker block may hop
    // synchronously onto the main queue (the vendor ID is read there), which a
    // main thread blocked on the worker would never serve.
    std::atomic<bool> done{false};
    workerQueue_->async([&wrapper, &done] {
      wrapper();
      done.store(true);
    });
    while (!platform::RunLoop::main().runUntil([&done] { return done.load(); }, kMainWaitSliceSeconds)) {
    }
  } else {
    // Off the main thread; or on it inside a main-queue block, where no other
    // main block can start (running them inside a running one would break
    // their order and re-enter screens), or inside another queue's block,
    // which the main thread holds meanwhile (main blocks run there would pass
    // for that queue's, and a worker block hopping onto it would wait on a
    // loop the check cannot see). A plain sync, whose wait the
    // platform's cycle check sees: a worker block hopping onto the main queue
    // meanwhile stops the process naming both queues instead of hanging.
    workerQueue_->sync(wrapper);
  }
  if (!completed) {
    APMMeasurementMonitor().logWithLevel(4, 30004, APMStringWithFormat("Synchronous task failed. Block ID=%@", blockID));
  }
}

bool APMScheduler::checkOnBackgroundThreadWithMethodName(std::string_view methodName) {
  if (!platform::RunLoop::isMainThread()) return true;
  APMMeasurementMonitor().logWithLevel(
      1, 30001,
      APMStringWithFormat("Method %@ should execute on background thread",
                          methodName.empty() ? std::string_view("<empty method name>") : methodName));
  return false;
}
