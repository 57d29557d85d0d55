// The event being edited: the input, the output that callbacks change, and
// the events that create callbacks log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPEvent.h"

class APMPEventContext {
 public:
  APMPEventContext() = default;
  explicit APMPEventContext(const APMPEvent& event) { setInputEvent(event); }

  // Stores the input, makes the output a copy and empties the logged events.
  void setInputEvent(const APMPEvent& event);
  // Parameters are adjusted against the input event, in place; nil values are left out.
  void logEventWithName(const std::string& name, int64_t timestamp, APMPPlatformObject::Dictionary parameters);
  const std::vector<APMPEvent>& eventsToLog() const { return loggedEvents_; }
  const APMPEvent& inputEvent() const { return inputEvent_; }
  const APMPEvent& outputEvent() const { return outputEvent_; }

  // Edits of the output event. Those made since beginEdits can be taken back
  // (undoEdits): each edit keeps what it replaced, so that neither costs a
  // copy of the event.
  void setOutputName(std::string name);
  void setOutputParameter(const APMPPlatformObject& value, const std::string& name);
  void beginEdits();
  void undoEdits();

 private:
  struct Replaced {
    std::string name;
    std::optional<APMPPlatformObject> value;
  };
  std::optional<std::string> replacedName_;
  std::vector<Replaced> replacedParameters_;
  std::vector<APMPEvent> loggedEvents_;
  APMPEvent inputEvent_;
  APMPEvent outputEvent_;
};
