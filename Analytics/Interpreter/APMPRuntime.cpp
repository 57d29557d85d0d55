/*
 * Builds a heap with two nested scopes and runs program statements in the inner one, one after
 * another, under a single APMPExec that carries the error, depth and counter. The run methods
 * first make this runtime's heap the active one. A run stops at its first error and returns a
 * default value. The global scope is kept between runs, so what earlier statements left there
 * stays.
 */
#include "Analytics/Interpreter/APMPRuntime.h"

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPMonitorAdapter.h"
#include "Analytics/Interpreter/APMPRequire.h"
#include "Analytics/Interpreter/APMPRuntimePlatform.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"

APMPRuntime::APMPRuntime() : heap_(APMPHeap::create()) {
  APMPHeapScope active(heap_);
  exec_.runtime = this;
  initScope_ = new APMPScope(nullptr);
  initScope_->retain();
  globalScope_ = initScope_->createChildScope();
  globalScope_->retain();
  globalScope_->addValue(u"require", APMPRuntimeValue(new APMPRequire(&apiProvider_)));
  apiProvider_.setModuleCreator([] { return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPRuntimePlatform())); },
                                u"internal.platform");
  // The counter is native: the name reads the count and ignores writes.
  initScope_->bindCounter(heap_->intern(u"runtime.counter"), &exec_.counter);
  resetInstructionCount();
}

APMPRuntime::~APMPRuntime() {
  {
    // Both scopes go first, so that cycles only they kept reachable can be collected while the
    // heap is still active; the inner block ends that activation before releaseHeap.
    APMPHeapScope active(heap_);
    globalScope_->release();
    initScope_->release();
    heap_->collectCycles();
  }
  heap_->releaseHeap();
}

void APMPRuntime::setModuleCreator(APMPModuleCreator creator, const std::u16string& name) {
  apiProvider_.setModuleCreator(std::move(creator), name);
}

void APMPRuntime::beginRun() {
  // Leaves the budget alone: what earlier runs spent still counts until resetInstructionCount is
  // called.
  exec_.error = APMPError();
  exec_.depth = 0;
  patterns_.beginRun();
}

APMPRuntimeValue APMPRuntime::executeStatements(const std::vector<APMPEntity>& entities, APMPError* error) {
  APMPHeapScope active(heap_);
  APMPMonitorLineBudget lines;
  beginRun();
  APMPRuntimeValue result;
  for (const APMPEntity& e : entities) {
    APMPError conversion;
    // Converted just before it runs, so when the third entity fails to convert, the first two have
    // already taken effect.
    APMPRuntimeValue v = APMPRuntimeEntityConverter::runtimeValueFromRuntimeEntity(e, &conversion);
    if (conversion) {
      if (error) *error = conversion;
      return APMPRuntimeValue();
    }
    result = APMPEvaluator::evaluateStatement(v, globalScope_, exec_);
    if (exec_.failed()) {
      if (error) *error = exec_.error;
      return APMPRuntimeValue();
    }
  }
  return result;
}

APMPRuntimeValue APMPRuntime::executeValues(APMPValueSpan values, APMPError* error) {
  APMPHeapScope active(heap_);
  APMPMonitorLineBudget lines;
  beginRun();
  APMPRuntimeValue result;
  for (const APMPRuntimeValue& v : values) {
    result = APMPEvaluator::evaluateStatement(v, globalScope_, exec_);
    if (exec_.failed()) {
      if (error) *error = exec_.error;
      return APMPRuntimeValue();
    }
  }
  return result;
}

APMPRuntimeValue APMPRuntime::getRunScope() {
  APMPHeapScope active(heap_);
  return APMPRuntimeValue(globalScope_->createChildScope());
}

int64_t APMPRuntime::getInstructionCount(APMPError*) const { return exec_.counter; }

void APMPRuntime::resetInstructionCount() { exec_.resetBudget(); }
