#include "Analytics/Interpreter/APMPEventContext.h"

void APMPEventContext::setInputEvent(const APMPEvent& event) {
  inputEvent_ = event;
  outputEvent_ = event;
  loggedEvents_.clear();
  beginEdits();
}

void APMPEventContext::setOutputName(std::string name) {
  if (!replacedName_) replacedName_ = outputEvent_.name();
  outputEvent_.setName(std::move(name));
}

void APMPEventContext::setOutputParameter(const APMPPlatformObject& value, const std::string& name) {
  replacedParameters_.push_back(Replaced{name, outputEvent_.replaceParameter(value, name)});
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
                                        const APMPPlatformObject::Dictionary& parameters) {
  APMPPlatformObject::Dictionary adjusted;
  for (const auto& [k, v] : parameters) {
    if (v.isNil()) continue;
    adjusted[k] = v.isNumber() ? APMPEvent::adjustedNumber(v, k, inputEvent_.parameterForName(k)) : v;
  }
  loggedEvents_.emplace_back(name, static_cast<double>(timestamp), std::move(adjusted));
}
