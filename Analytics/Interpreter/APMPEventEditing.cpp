#include "Analytics/Interpreter/APMPEventEditing.h"

#include <algorithm>
#include <string>

#include "Analytics/Interpreter/APMPEventLogger.h"
#include "Analytics/Interpreter/APMPMonitorAdapter.h"
#include "Analytics/Interpreter/APMPRegisterCallbackNativeFunctionValue.h"
#include "Analytics/Interpreter/APMPText.h"

APMPEventEditing::APMPEventEditing() : APMPEventEditing(std::make_unique<APMPRuntime>()) {}

APMPEventEditing::APMPEventEditing(std::unique_ptr<APMPRuntime> runtime) : runtime_(std::move(runtime)) {
  eventContext_.setInputEvent(APMPEvent("", 0, {}));
  APMPEditingCallbackHandler* handler = &callbackHandler_;
  APMPEventContext* context = &eventContext_;
  runtime_->setModuleCreator(
      [handler] {
        return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPRegisterCallbackNativeFunctionValue(handler)));
      },
      u"internal.registerCallback");
  runtime_->setModuleCreator(
      [context] { return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPEventLogger(context))); },
      u"internal.eventLogger");
}

APMPEventEditing::~APMPEventEditing() {
  // The callbacks go first so that the runtime's cycles can all be freed.
  APMPHeapScope active(runtime_->heap());
  callbackHandler_.clear();
}

void APMPEventEditing::setModuleCreator(APMPModuleCreator creator, const std::u16string& name) {
  runtime_->setModuleCreator(std::move(creator), name);
}

bool APMPEventEditing::loadProgram(const APMPProgram& program, APMPError* error) {
  APMPHeapScope active(runtime_->heap());
  if (!runLoad(program, error)) return false;
  // Past the run's lines: the line that sets a program aside is always logged.
  if (!keepsWithinCap()) {
    if (error) *error = APMPError::interpreter(kAPMPErrBudget);
    return false;
  }
  return true;
}

bool APMPEventEditing::runLoad(const APMPProgram& program, APMPError* error) {
  // The instructions and every activity are one run: one budget of lines.
  APMPMonitorLineBudget lines;
  APMPError e;
  APMPRuntimeValue result = runtime_->executeStatements(program.instructions, &e);
  if (e) {
    if (error) *error = e;
    return false;
  }
  if (result.isControl()) {
    if (error) *error = APMPError::editing(5);
    return false;
  }
  if (program.activities) {
    for (const APMPActivity& activity : *program.activities) {
      if (!loadActivityData(activity, error)) return false;
    }
  }
  return true;
}

bool APMPEventEditing::loadActivityData(const APMPActivity& activity, APMPError* error) {
  APMPHeapScope active(runtime_->heap());
  APMPMonitorLineBudget lines;
  std::u16string name = APMPUtf16(activity.name.value_or(std::string()));
  for (const APMPEntity& statement : activity.data) {
    APMPError e;
    APMPRuntimeValue result = runtime_->executeStatements({statement}, &e);
    if (e) {
      if (error) *error = e;
      return false;
    }
    if (!result.isMap()) {
      if (error) *error = APMPError::editing(6);
      return false;
    }
    if (!registerRuleWithName(name, result, error)) return false;
  }
  return true;
}

bool APMPEventEditing::registerRuleWithName(const std::u16string& name, const APMPRuntimeValue& rule,
                                            APMPError* error) {
  APMPHeapScope active(runtime_->heap());
  APMPMonitorLineBudget lines;
  APMPRuntimeValue runScope = runtime_->getRunScope();
  auto* scope = static_cast<APMPScope*>(runScope.object());
  APMPRuntimeValue fn = scope->valueForName(name);
  if (!fn.isFunction()) {
    if (error) *error = APMPError::editing(7);
    return false;
  }
  runtime_->beginRun();
  APMPExec& x = runtime_->exec();
  fn.asFunction()->invoke(APMPValueSpan(&rule, 1), scope, x);
  if (x.failed()) {
    if (error) *error = x.error;
    return false;
  }
  return true;
}

bool APMPEventEditing::keepsWithinCap() {
  // A run makes about two bytes a unit of work, and each object it makes
  // holds a small header besides: what the runtime holds grows by no more
  // than twice that, so the heap is only walked once that bound passes the
  // cap, and then only when it has grown by an eighth of what the last walk
  // found: a walk costs about what the heap holds, and near the cap every
  // run would pay it.
  const APMPExec& x = runtime_->exec();
  const size_t made = runtime_->heap()->objectsMade();
  retainedBound_ += 4 * x.work + 64 * (made - madeAtCheck_) + 1024;
  madeAtCheck_ = made;
  if (retainedBound_ <= std::max(kRetainedBytesCap, lastWalk_ + lastWalk_ / 8)) return true;
  runtime_->heap()->collectCycles();
  retainedBound_ = lastWalk_ = runtime_->heap()->footprint();
  if (retainedBound_ <= kRetainedBytesCap) return true;
  APMPMonitorLog(1, 24006, "Event editing program set aside: it keeps more than it may between events. Bytes kept",
                  {std::to_string(retainedBound_)});
  setAside_ = true;
  runtime_->exec().fail(kAPMPErrBudget);
  // What it kept goes at once: the callbacks, then the runtime with them.
  callbackHandler_.clear();
  runtime_ = std::make_unique<APMPRuntime>();
  retainedBound_ = lastWalk_ = 0;
  madeAtCheck_ = runtime_->heap()->objectsMade();
  return false;
}

bool APMPEventEditing::handleEvent(const APMPEvent& event, APMPError* error) {
  if (setAside_) {
    if (error) *error = APMPError::interpreter(kAPMPErrBudget);
    return false;
  }
  APMPHeapScope active(runtime_->heap());
  runtime_->heap()->collectCyclesIfDue();
  eventContext_.setInputEvent(event);
  runtime_->resetInstructionCount();
  runtime_->beginRun();
  APMPExec& x = runtime_->exec();
  {
    APMPMonitorLineBudget lines;
    APMPRuntimeValue runScope = runtime_->getRunScope();
    callbackHandler_.triggerCallbacksWithScope(static_cast<APMPScope*>(runScope.object()), &eventContext_, x);
  }
  if (eventContext_.droppedEvents() > 0) {
    APMPMonitorLog(3, kCreatedEventsCutCode, "Program created its most events for one event. Events not created",
                   {std::to_string(eventContext_.droppedEvents())});
  }
  // A run that failed may have kept what it made before failing: it is
  // counted all the same.
  if (!keepsWithinCap()) {
    // The edits of the run that went past the cap are dropped with it.
    eventContext_.setInputEvent(event);
    if (error) *error = APMPError::interpreter(kAPMPErrBudget);
    return false;
  }
  if (x.failed()) {
    if (error) *error = x.error;
    return false;
  }
  if (!eventContext_.outputEvent().isEqualToEvent(eventContext_.inputEvent())) return true;
  return hasCreatedEvents();
}

bool APMPEventEditing::hasEdits() const {
  return !eventContext_.outputEvent().isEqualToEvent(eventContext_.inputEvent());
}
