// Event editing: loads a program whose callbacks edit each event and create
// new ones, then runs them per event.
#pragma once

#include <memory>
#include <string>

#include "Analytics/Interpreter/APMPEditingCallbackHandler.h"
#include "Analytics/Interpreter/APMPEntity.h"
#include "Analytics/Interpreter/APMPEventContext.h"
#include "Analytics/Interpreter/APMPRuntime.h"

class APMPEventEditing {
 public:
  APMPEventEditing();
  explicit APMPEventEditing(std::unique_ptr<APMPRuntime> runtime);
  ~APMPEventEditing();
  APMPEventEditing(const APMPEventEditing&) = delete;
  APMPEventEditing& operator=(const APMPEventEditing&) = delete;

  void setModuleCreator(APMPModuleCreator creator, const std::u16string& name);
  bool loadProgram(const APMPProgram& program, APMPError* error);
  bool loadActivityData(const APMPActivity& activity, APMPError* error);
  bool registerRuleWithName(const std::u16string& name, const APMPRuntimeValue& rule, APMPError* error);
  // What a runtime may keep from one event to the next: about what one run
  // can make. A program that keeps more ends that run with 18 and is set
  // aside: every later event fails with 18 at once, until the configuration
  // brings a new program. It is checked when what the program may have made
  // since the last check passes an eighth of what it held then, so a program
  // holds at most an eighth more for a while.
  static constexpr size_t kRetainedBytesCap = size_t(2) * APMPExec::kWorkBudget;
  // The line logged after a run whose created events were cut, with their number.
  static constexpr int64_t kCreatedEventsCutCode = 24008;

  // True when the event was edited or events were created.
  bool handleEvent(const APMPEvent& event, APMPError* error);
  bool setAside() const { return setAside_; }
  bool hasEdits() const;
  bool hasCreatedEvents() const { return !eventContext_.eventsToLog().empty(); }
  const APMPEventContext& eventContext() const { return eventContext_; }

  APMPRuntime& runtime() { return *runtime_; }
  const APMPEditingCallbackHandler& callbackHandler() const { return callbackHandler_; }

 private:
  // The load's run: the instructions, then each activity.
  bool runLoad(const APMPProgram& program, APMPError* error);
  // After a run: whether what the runtime keeps is still under the cap.
  bool keepsWithinCap();

  APMPEventContext eventContext_;
  // An upper bound of the bytes the runtime holds, measured when it passes the cap.
  size_t retainedBound_ = 0;
  // What the last walk of the heap found it held.
  size_t lastWalk_ = 0;
  // The heap's count of objects made at the last check.
  size_t madeAtCheck_ = 0;
  bool setAside_ = false;
  APMPEditingCallbackHandler callbackHandler_;
  std::unique_ptr<APMPRuntime> runtime_;  // last: destroyed first
};
