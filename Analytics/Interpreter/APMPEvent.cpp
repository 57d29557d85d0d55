#include "Analytics/Interpreter/APMPEvent.h"

#include <cmath>

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPText.h"

const APMPPlatformObject* APMPEvent::parameterForName(const std::string& name) const {
  auto it = parameters_.find(name);
  return it == parameters_.end() ? nullptr : &it->second;
}

APMPPlatformObject APMPEvent::adjustedNumber(const APMPPlatformObject& value, const std::string& name,
                                             const APMPPlatformObject* current) {
  double d = value.doubleValue();
  if (name == "_syn" || name == "_err" || name == "_el") return APMPPlatformObject::integer(APMPToInt64(d));
  if (!current) return value;
  switch (current->type()) {
    case APMPPlatformObject::Type::kDouble:
      return value;
    case APMPPlatformObject::Type::kInteger:
      if (!name.empty() && name[0] == '_') return *current;
      return APMPPlatformObject::integer(APMPToInt64(d));
    case APMPPlatformObject::Type::kString:
      if (value.type() == APMPPlatformObject::Type::kInteger) {
        return APMPPlatformObject::string(std::to_string(value.integerValue()));
      }
      return APMPPlatformObject::string(APMPUtf8(APMPNumberToText(d)));
    default:
      return value;
  }
}

void APMPEvent::setParameter(const APMPPlatformObject& value, const std::string& name) {
  replaceParameter(value, name);
}

std::optional<APMPPlatformObject> APMPEvent::replaceParameter(const APMPPlatformObject& value,
                                                              const std::string& name) {
  std::optional<APMPPlatformObject> previous;
  auto it = parameters_.find(name);
  if (it != parameters_.end()) previous = std::move(it->second);
  if (value.isNil()) {
    if (it != parameters_.end()) parameters_.erase(it);
    return previous;
  }
  APMPPlatformObject stored = value.isNumber() ? adjustedNumber(value, name, previous ? &*previous : nullptr) : value;
  if (it != parameters_.end()) it->second = std::move(stored);
  else parameters_.emplace(name, std::move(stored));
  return previous;
}

void APMPEvent::restoreParameter(const std::string& name, std::optional<APMPPlatformObject> value) {
  if (value) parameters_[name] = std::move(*value);
  else parameters_.erase(name);
}

namespace {

// The same names with equal values, numbers also of the same integer or
// floating kind: both maps are walked once, in their common name order.
bool sameParameters(const APMPPlatformObject::Dictionary& a, const APMPPlatformObject::Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || !i->second.isEqual(j->second)) return false;
    if (i->second.isNumber() && j->second.isNumber() && i->second.type() != j->second.type()) return false;
  }
  return true;
}

}  // namespace

bool APMPEvent::isEqualToEvent(const APMPEvent& other) const {
  if (this == &other) return true;
  // Equal timestamps (NaN included) are equal: an unparsable time is no edit.
  bool sameTime = timestamp_ == other.timestamp_ || (std::isnan(timestamp_) && std::isnan(other.timestamp_)) ||
                  std::fabs(timestamp_ - other.timestamp_) <= 2.220446049250313e-16;
  if (!sameTime) return false;
  if (name_ != other.name_) return false;
  // A parameter removed by a callback is an edit too.
  return sameParameters(parameters_, other.parameters_);
}
