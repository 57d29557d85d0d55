/*
 * Turns loosely typed platform values into APMValue and back again. The valueFromObject overloads
 * all end in one conversion routine that picks the kind from the object's type, while
 * initWithString and initWithArray accept a single kind and convert nothing. Refused input is
 * logged and comes back as none, so a caller has to test the result before using it. Reading,
 * describing and hashing then work on the stored variant, whose active alternative is the kind.
 */
#include "Analytics/Engine/Events/APMValue.h"

#include <functional>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Platform/Foundation/LogExcerpt.h"

namespace {

std::string KindName(const platform::Value& value) { return platform::Value::typeName(value.type()); }

// Reads the object in place: an event's items array is converted once, not
// copied first.
std::optional<APMValue> FromObject(const platform::Value* object, bool allowArray) {
  // A null pointer stands for nil and gets its own log code, 35000, apart from 35001 for a kind
  // that can't be held.
  APMMonitor& monitor = APMMeasurementMonitor();
  if (object == nullptr) {
    monitor.logWithLevel(0, 35000, "Cannot create Value type with nil value");
    return std::nullopt;
  }
  switch (object->type()) {
    case platform::Value::Type::kString:
      return APMValue(*object->getString());
    case platform::Value::Type::kDouble:
      return APMValue(*object->getDouble());
    case platform::Value::Type::kInteger:
    // Both kinds are stored as int64, so a boolean true becomes 1 and can't be told from the
    // integer 1 afterwards.
    case platform::Value::Type::kBool:
      return APMValue(*object->numberAsInt64());
    case platform::Value::Type::kArray:
      // When arrays aren't allowed, this leaves the switch and ends in the same log and none as an
      // unsupported kind.
      if (allowArray) return APMValue(*object->getArray());
      break;
    default:
      break;
  }
  monitor.logWithLevel(0, 35001,
                       "Cannot create Value type with unsupported value. The Value has to be NSNumber, "
                       "NSString or NSArray (if supported). Value",
                       APMLogContext::object(KindName(*object), platform::LogExcerpt::describe(*object)));
  return std::nullopt;
}

}  // namespace

std::optional<APMValue> APMValue::valueFromObject(const std::optional<platform::Value>& object,
                                                  bool allowArray) {
  return FromObject(object ? &*object : nullptr, allowArray);
}

std::optional<APMValue> APMValue::valueFromObject(const platform::Value& object, bool allowArray) {
  return FromObject(&object, allowArray);
}

std::optional<APMValue> APMValue::valueFromObject(const std::variant<platform::Value, APMValue>& object,
                                                  bool allowArray) {
  // A value that is already typed is returned as it is, without consulting allowArray: one holding
  // an array passes even when allowArray is false.
  if (const auto* value = std::get_if<APMValue>(&object)) return *value;
  return FromObject(&std::get<platform::Value>(object), allowArray);
}

std::optional<APMValue> APMValue::initWithString(const std::optional<platform::Value>& object) {
  if (!object) {
    APMMeasurementMonitor().logWithLevel(0, 35002, "Cannot create String value with nil");
    return std::nullopt;
  }
  // No conversion is tried here: the integer 5 is refused with 35003, where valueFromObject would
  // make it an int64 value.
  if (!object->isString()) {
    APMMeasurementMonitor().logWithLevel(0, 35003, "Cannot create String value with non-string value. Value",
                                         APMLogContext::object(KindName(*object), platform::LogExcerpt::describe(*object)));
    return std::nullopt;
  }
  return APMValue(*object->getString());
}

std::optional<APMValue> APMValue::initWithArray(const std::optional<platform::Value>& object) {
  if (!object) {
    APMMeasurementMonitor().logWithLevel(0, 35004, "Cannot create Array value with nil");
    return std::nullopt;
  }
  if (!object->isArray()) {
    APMMeasurementMonitor().logWithLevel(0, 35005, "Cannot create Array value with non-array value. Value",
                                         APMLogContext::object(KindName(*object), platform::LogExcerpt::describe(*object)));
    return std::nullopt;
  }
  return APMValue(*object->getArray());
}

// Reads without converting: a value made from the int64 3 gives 0.0 here. Since 0.0 is also a
// valid content, check isDouble() when the difference matters.
double APMValue::doubleValue() const {
  const double* value = std::get_if<double>(&value_);
  return value ? *value : 0.0;
}

int64_t APMValue::int64Value() const {
  const int64_t* value = std::get_if<int64_t>(&value_);
  return value ? *value : 0;
}

// Returns a copy; stringPointer() reads the same text in place.
std::optional<std::string> APMValue::stringValue() const {
  const std::string* value = std::get_if<std::string>(&value_);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<platform::Value::Array> APMValue::arrayValue() const {
  const auto* value = std::get_if<platform::Value::Array>(&value_);
  if (value == nullptr) return std::nullopt;
  return *value;
}

// The copy is a temporary, so the call picks the && overload below, which moves out of the copy
// and leaves this value intact.
platform::Value APMValue::plainValue() const& { return APMValue(*this).plainValue(); }

// Strings and arrays are moved out, so the source object keeps its kind but its content must not
// be relied on afterwards.
platform::Value APMValue::plainValue() && {
  switch (valueType()) {
    case kDouble:
      return platform::Value(std::get<double>(value_));
    case kInt64:
      return platform::Value(std::get<int64_t>(value_));
    case kString:
      return platform::Value(std::move(std::get<std::string>(value_)));
    case kArray:
      return platform::Value(std::move(std::get<platform::Value::Array>(value_)));
  }
  return {};
}

// Text is returned bare; the other kinds are described through a plain copy.
std::string APMValue::description() const {
  if (const auto* text = stringPointer()) return *text;
  return plainValue().description();
}

size_t APMValue::hash() const {
  // Hashes the content in place, agreeing with operator== (0.0 and -0.0 are
  // equal, so they must hash alike; std::hash<double> sees to that).
  size_t content = 0;
  switch (valueType()) {
    case kDouble:
      content = std::hash<double>{}(std::get<double>(value_));
      break;
    case kInt64:
      content = std::hash<int64_t>{}(std::get<int64_t>(value_));
      break;
    case kString:
      content = std::hash<std::string>{}(std::get<std::string>(value_));
      break;
    case kArray:
      // Starting from the size and multiplying by 31 at each step makes the order of items count.
      // An array of one item with element hash e gives 1 * 31 + e.
      content = std::get<platform::Value::Array>(value_).size();
      for (const platform::Value& item : std::get<platform::Value::Array>(value_)) {
        // The item's type goes in first. An item that is neither text nor number adds only its
        // type, so arrays differing just inside nested items share a hash and are told apart by
        // operator==.
        size_t element = static_cast<size_t>(item.type());
        if (const std::string* text = item.getString()) {
          element ^= std::hash<std::string>{}(*text);
        } else if (item.type() == platform::Value::Type::kDouble) {
          element ^= std::hash<double>{}(*item.getDouble());
        } else if (auto number = item.getInt()) {
          element ^= std::hash<int64_t>{}(*number);
        }
        content = content * 31 + element;
      }
      break;
  }
  // Mixes in the kind: 0 for a double, 31 for an int64, 62 for a string, 93 for an array. Contents
  // that hash alike under different kinds, which operator== treats as different, thus get
  // different results.
  return content ^ static_cast<size_t>(valueType() * 31);
}
