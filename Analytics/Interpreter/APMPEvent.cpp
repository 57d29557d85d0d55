/*
 * Stores an event's parameters in a map that copies of the event share, and copies the map before
 * the first write to a shared one. Reads go through parameters(), which also serves an event that
 * has no map yet; writes go through ownParameters(). A new number is fitted to the kind of value
 * it replaces, and the replaced value is handed back so that a caller can undo the change.
 * Comparison skips the walk over the parameters when two events still share one map.
 */
#include "Analytics/Interpreter/APMPEvent.h"

#include <cmath>

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPText.h"

const APMPPlatformObject::Dictionary& APMPEvent::parameters() const {
  // Allocated once and never destroyed, so the returned reference stays valid even during program
  // exit.
  static const auto& kNone = *new APMPPlatformObject::Dictionary();
  return parameters_ ? *parameters_ : kNone;
}

void APMPEvent::setParameters(APMPPlatformObject::Dictionary parameters) {
  parameters_ = std::make_shared<APMPPlatformObject::Dictionary>(std::move(parameters));
}

// Without the copy, a write here would show up in every event that shares the map.
APMPPlatformObject::Dictionary& APMPEvent::ownParameters() {
  if (!parameters_) parameters_ = std::make_shared<APMPPlatformObject::Dictionary>();
  else if (parameters_.use_count() > 1) parameters_ = std::make_shared<APMPPlatformObject::Dictionary>(*parameters_);
  return *parameters_;
}

// The pointer leads into the map, so it must not be kept across a change to this event's
// parameters.
const APMPPlatformObject* APMPEvent::parameterForName(const std::string& name) const {
  const APMPPlatformObject::Dictionary& parameters = this->parameters();
  auto it = parameters.find(name);
  return it == parameters.end() ? nullptr : &it->second;
}

APMPPlatformObject APMPEvent::adjustedNumber(const APMPPlatformObject& value, const std::string& name,
                                             const APMPPlatformObject* current) {
  double d = value.doubleValue();
  // These three names are stored as integers whatever they held before, so this comes ahead of the
  // test for a current value.
  if (name == "_syn" || name == "_err" || name == "_el") return APMPPlatformObject::integer(APMPToInt64(d));
  if (!current) return value;
  switch (current->type()) {
    case APMPPlatformObject::Type::kDouble:
      return value;
    case APMPPlatformObject::Type::kInteger:
      // Over an integer under a name with a leading underscore, the new number is ignored and the
      // old value stays. Other names take the new number as an integer, so 2.7 set over 5 is
      // stored as 2.
      if (!name.empty() && name[0] == '_') return *current;
      return APMPPlatformObject::integer(APMPToInt64(d));
    case APMPPlatformObject::Type::kString:
      // Written from the integer itself: by way of a double, 9007199254740993 would lose its last
      // digit.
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
  APMPPlatformObject::Dictionary& parameters = ownParameters();
  std::optional<APMPPlatformObject> previous;
  auto it = parameters.find(name);
  // Moved out, not copied, so the entry must be erased or overwritten before returning, as both
  // paths below do. The adjustment therefore reads the old value from previous.
  if (it != parameters.end()) previous = std::move(it->second);
  if (value.isNil()) {
    if (it != parameters.end()) parameters.erase(it);
    return previous;
  }
  APMPPlatformObject stored = value.isNumber() ? adjustedNumber(value, name, previous ? &*previous : nullptr) : value;
  if (it != parameters.end()) it->second = std::move(stored);
  else parameters.emplace(name, std::move(stored));
  return previous;
}

// Writes the value as given, with no number adjustment, since adjusting it again could change what
// is being put back. Several changes to one name must be restored newest first.
void APMPEvent::restoreParameter(const std::string& name, std::optional<APMPPlatformObject> value) {
  if (value) ownParameters()[name] = std::move(*value);
  else ownParameters().erase(name);
}

namespace {

// The same names with equal values, numbers also of the same integer or
// floating kind: both maps are walked once, in their common name order.
bool sameParameters(const APMPPlatformObject::Dictionary& a, const APMPPlatformObject::Dictionary& b) {
  // One map shared by two copies: neither has changed it.
  if (&a == &b) return true;
  // Equal sizes let the loop test only one iterator for the end.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || !i->second.isEqual(j->second)) return false;
    // An integer 1 and a floating 1.0 therefore count as different.
    if (i->second.isNumber() && j->second.isNumber() && i->second.type() != j->second.type()) return false;
  }
  return true;
}

}  // namespace

// The exact timestamp test also covers equal infinities, whose difference is NaN. The tolerance is
// absolute, so for times above 2 only identical values pass.
bool APMPEvent::isEqualToEvent(const APMPEvent& other) const {
  if (this == &other) return true;
  // Equal timestamps (NaN included) are equal: an unparsable time is no edit.
  bool sameTime = timestamp_ == other.timestamp_ || (std::isnan(timestamp_) && std::isnan(other.timestamp_)) ||
                  std::fabs(timestamp_ - other.timestamp_) <= 2.220446049250313e-16;
  if (!sameTime) return false;
  if (name_ != other.name_) return false;
  // A parameter removed by a callback is an edit too.
  return sameParameters(parameters(), other.parameters());
}
