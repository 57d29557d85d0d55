/*
 * Keeps edit and create callbacks in two maps, each with a sorted list of its keys, and runs them
 * over one event. Edit callbacks run first, in ascending priority, and each one's changes to the
 * output event are kept or undone by its result code. Create callbacks follow and see the settled
 * output. An error in the run stops all callbacks still to come.
 */
#include "Analytics/Interpreter/APMPEditingCallbackHandler.h"

#include <algorithm>

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPEventContext.h"
#include "Analytics/Interpreter/APMPEventNativeFunctions.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"

void APMPEditingCallbackHandler::registerWithPriority(int64_t priority, const APMPRuntimeValue& callback,
                                                      RuleType type, APMPExec& x) {
  // The cap covers both kinds together and is tested before the type, so a full handler reports
  // code 4 even for an unknown type.
  if (editCallbackMap_.size() + createCallbackMap_.size() >= kMaxCallbacks) {
    x.failWith(APMPError::editing(4));
    return;
  }
  switch (type) {
    case RuleType::kCreate: addCallback(callback, &createCallbackMap_, &sortedCreatePriorities_, priority); break;
    case RuleType::kEdit: addCallback(callback, &editCallbackMap_, &sortedEditPriorities_, priority); break;
    case RuleType::kOther: x.failWith(APMPError::editing(3)); break;
  }
}

void APMPEditingCallbackHandler::addCallback(const APMPRuntimeValue& callback,
                                             std::map<int64_t, APMPRuntimeValue>* dictionary,
                                             std::vector<int64_t>* keys, int64_t priority) {
  // With keys 1 and 5, a second callback for 1 is stored under 6 and so runs last. The key list
  // must mirror the map: a taken priority then means the list is not empty.
  if (dictionary->count(priority)) priority = *std::max_element(keys->begin(), keys->end()) + 1;
  (*dictionary)[priority] = callback;
  keys->push_back(priority);
  std::sort(keys->begin(), keys->end());
}

int32_t APMPEditingCallbackHandler::invokeCallbackWithScope(APMPScope* scope, const APMPRuntimeValue& function,
                                                            const APMPRuntimeValue& eventHandler, APMPExec& x) {
  APMPFunctionValue* fn = function.asFunction();
  // Something that is not a function gives -1 without an error, so the run goes on.
  if (!fn) return -1;
  APMPRuntimeValue result = fn->invoke(APMPValueSpan(&eventHandler, 1), scope, x);
  if (x.failed()) return 2;
  if (result.isNumber()) return APMPToInt32(result.numberValue());
  return -1;
}

void APMPEditingCallbackHandler::triggerCallbacksWithScope(APMPScope* scope, APMPEventContext* context, APMPExec& x) {
  // Declared before the guard below and so destroyed after it: the object is still held when
  // endRun is called. All callbacks of the run share it.
  APMPRuntimeValue handler(new APMPEventNativeFunctions(context));
  // What the run kept of its reads goes with it, however it ends.
  struct EndsWithTheRun {
    APMPEventNativeFunctions* event;
    ~EndsWithTheRun() { event->endRun(); }
  } ends{static_cast<APMPEventNativeFunctions*>(handler.asMap())};
  // Snapshots: a callback may register further callbacks while they run.
  std::vector<APMPRuntimeValue> edits, creates;
  for (int64_t p : sortedEditPriorities_) edits.push_back(editCallbackMap_[p]);
  for (int64_t p : sortedCreatePriorities_) creates.push_back(createCallbackMap_[p]);
  for (const APMPRuntimeValue& callback : edits) {
    // Starts a new undo record, so an undo takes back this callback's edits and leaves those of
    // earlier ones.
    context->beginEdits();
    int32_t code = invokeCallbackWithScope(scope, callback, handler, x);
    if (x.failed()) {
      context->undoEdits();
      return;
    }
    // A callback that returns the number 2 is undone just like one that returns no number; other
    // numbers keep the edits.
    if (code == 2 || code == -1) context->undoEdits();
  }
  // Drops the undo record of the last edit callback. Results of create callbacks are ignored, and
  // a failure among them leaves the edits in place.
  context->beginEdits();
  for (const APMPRuntimeValue& callback : creates) {
    invokeCallbackWithScope(scope, callback, handler, x);
    if (x.failed()) return;
  }
}

void APMPEditingCallbackHandler::clear() {
  editCallbackMap_.clear();
  sortedEditPriorities_.clear();
  createCallbackMap_.clear();
  sortedCreatePriorities_.clear();
}
