// The event being edited: the input, the output that callbacks change, and
// the events that create callbacks log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPEvent.h"

struct APMPExec;

class APMPEventContext {
 public:
  // Created events one run may log. The host writes each on its own, in a
  // transaction with the day's counts, and each counts against the day's
  // limit: a run that logged without end would cost the engine seconds and
  // the app its events of the day. Those past the cap are dropped, and counted.
  static constexpr size_t kMaxCreatedEvents = 100;

  APMPEventContext() = default;
  explicit APMPEventContext(const APMPEvent& event) { setInputEvent(event); }

  // Stores the input, makes the output a copy (sharing its parameters) and
  // empties the logged events.
  void setInputEvent(const APMPEvent& event);
  // Parameters are adjusted against the input event, in place; nil values are left out.
  void logEventWithName(const std::string& name, int64_t timestamp, APMPPlatformObject::Dictionary parameters);
  const std::vector<APMPEvent>& eventsToLog() const { return loggedEvents_; }
  // True when the run may log no more events; counts the one it asked for.
  bool dropsCreatedEvent();
  // The events dropped since the input was set.
  size_t droppedEvents() const { return droppedEvents_; }
  const APMPEvent& inputEvent() const { return inputEvent_; }
  const APMPEvent& outputEvent() const { return outputEvent_; }

  // Edits of the output event. Those made since beginEdits can be taken back
  // (undoEdits): each edit keeps what it replaced, so that neither costs a
  // copy of the event.
  void setOutputName(std::string name);
  // The output shares the input's parameters until its first change, which
  // copies them and charges the copy to the run: false, with nothing
  // changed, when the run's work ends first.
  bool setOutputParameter(const APMPPlatformObject& value, const std::string& name, APMPExec& x);
  void beginEdits();
  void undoEdits();

 private:
  struct Replaced {
    std::string name;
    std::optional<APMPPlatformObject> value;
  };
  bool copyOutputParameters(APMPExec& x);

  std::optional<std::string> replacedName_;
  std::vector<Replaced> replacedParameters_;
  std::vector<APMPEvent> loggedEvents_;
  size_t droppedEvents_ = 0;
  APMPEvent inputEvent_;
  APMPEvent outputEvent_;
};
