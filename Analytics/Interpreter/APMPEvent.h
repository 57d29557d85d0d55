// An event as programs see it: name, timestamp and parameters. Copies share
// one parameter map until either is changed: the host hands every event to a
// program as an input and an output, and most programs change few of its
// parameters or none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Analytics/Interpreter/APMPPlatformObject.h"

class APMPEvent {
 public:
  APMPEvent() = default;
  APMPEvent(std::string name, double timestamp, APMPPlatformObject::Dictionary parameters)
      : parameters_(std::make_shared<APMPPlatformObject::Dictionary>(std::move(parameters))),
        name_(std::move(name)),
        timestamp_(timestamp) {}

  const APMPPlatformObject* parameterForName(const std::string& name) const;
  // Nil removes; numbers are adjusted by the name and the current value.
  void setParameter(const APMPPlatformObject& value, const std::string& name);
  // As setParameter, giving back the value it replaced (none when absent).
  std::optional<APMPPlatformObject> replaceParameter(const APMPPlatformObject& value, const std::string& name);
  // Puts back what replaceParameter gave, as it was (none removes the name).
  void restoreParameter(const std::string& name, std::optional<APMPPlatformObject> value);
  bool hasParameterName(const std::string& name) const { return parameters().count(name) != 0; }
  const APMPPlatformObject::Dictionary& parameters() const;
  // True while a copy of this event holds the same parameter map: a change
  // then copies the map first.
  bool sharesParameters() const { return parameters_ && parameters_.use_count() > 1; }
  // Gives this event a parameter map of its own (what a change would copy).
  void setParameters(APMPPlatformObject::Dictionary parameters);
  // Parameters compared both ways, numbers also by integer/floating kind.
  bool isEqualToEvent(const APMPEvent& other) const;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  double timestamp() const { return timestamp_; }
  void setTimestamp(double t) { timestamp_ = t; }

  // The stored form of a number set under `name` over `current` (null when absent).
  static APMPPlatformObject adjustedNumber(const APMPPlatformObject& value, const std::string& name,
                                           const APMPPlatformObject* current);

 private:
  // The map a change may write: this event's own, copied first when shared.
  APMPPlatformObject::Dictionary& ownParameters();

  std::shared_ptr<APMPPlatformObject::Dictionary> parameters_;
  std::string name_;
  double timestamp_ = 0;
};
