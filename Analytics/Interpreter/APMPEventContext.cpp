#include "Analytics/Interpreter/APMPEventContext.h"

#include "Analytics/Interpreter/APMPExec.h"

void APMPEventContext::setInputEvent(const APMPEvent& event) {
  inputEvent_ = event;
  outputEvent_ = event;
  loggedEvents_.clear();
  droppedEvents_ = 0;
  beginEdits();
}

bool APMPEventContext::dropsCreatedEvent() {
  if (loggedEvents_.size() < kMaxCreatedEvents) return false;
  ++droppedEvents_;
  return true;
}

void APMPEventContext::setOutputName(std::string name) {
  if (!replacedName_) replacedName_ = outputEvent_.name();
  outputEvent_.setName(std::move(name));
}

bool APMPEventContext::setOutputParameter(const APMPPlatformObject& value, const std::string& name, APMPExec& x) {
  if (outputEvent_.sharesParameters() && !copyOutputParameters(x)) return false;
  replacedParameters_.push_back(Replaced{name, outputEvent_.replaceParameter(value, name)});
  return true;
}

// Entry by entry, each charged before it is made: an event may hold tens of
// thousands of parameters, and the copy also stands for the comparison of
// output and input after the run.
bool APMPEventContext::copyOutputParameters(APMPExec& x) {
  APMPPlatformObject::Dictionary copy;
  const size_t entries = outputEvent_.parameters().size();
  for (const auto& [key, value] : outputEvent_.parameters()) {
    // A text copied is read and written: two bytes moved a byte.
    if (!x.chargeWork(APMPExec::hostEntryCost(key.size(), entries) +
                      (value.isString() ? 2 * value.stringValue().size() : 0)))
      return false;
    copy.emplace_hint(copy.end(), key, value);
  }
  outputEvent_.setParameters(std::move(copy));
  return true;
}

void APMPEventContext::beginEdits() {
  replacedName_.reset();
  replacedParameters_.clear();
}

void APMPEventContext::undoEdits() {
  for (auto it = replacedParameters_.rbegin(); it != replacedParameters_.rend(); ++it)
    outputEvent_.restoreParameter(it->name, std::move(it->value));
  if (replacedName_) outputEvent_.setName(std::move(*replacedName_));
  beginEdits();
}

void APMPEventContext::logEventWithName(const std::string& name, int64_t timestamp,
                                        APMPPlatformObject::Dictionary parameters) {
  // Adjusted where they are: a program's event is not copied once more.
  for (auto it = parameters.begin(); it != parameters.end();) {
    if (it->second.isNil()) {
      it = parameters.erase(it);
      continue;
    }
    if (it->second.isNumber())
      it->second = APMPEvent::adjustedNumber(it->second, it->first, inputEvent_.parameterForName(it->first));
    ++it;
  }
  loggedEvents_.emplace_back(name, static_cast<double>(timestamp), std::move(parameters));
}
