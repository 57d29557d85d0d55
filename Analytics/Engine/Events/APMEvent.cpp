/*
 * Builds events and converts them to and from the stored proto form and the form that edit
 * programs work on. Creation follows one path: origin and name are checked, the parameters
 * sanitised, then the origin is written into the parameters and an unfounded conversion mark
 * removed. The conversion, realtime and debug flags are ordinary parameters, so they travel with
 * the event through both forms. Copies, decoded events and edited events take the same path under
 * the internal name rules, so each of them can come back empty. Times are in seconds here and in
 * milliseconds in the proto.
 */
#include "Analytics/Engine/Events/APMEvent.h"

#include <limits>
#include <vector>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMNamesForLogging.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Interpreter/APMPEvent.h"
#include "Analytics/Protobuf/APMPBEventFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Platform/Foundation/SaturatingCast.h"

namespace {

using namespace apm_event_fields;

// The gap between 1 and the next double, used as the line between "no previous timestamp" (0) and
// a real one.
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

// Wraps typed values in the map that may hold typed or plain ones, so both kinds go through the
// same sanitiser.
APMParameterObjects ObjectsFromParameters(const APMEvent::Parameters& parameters) {
  APMParameterObjects objects;
  for (const auto& [key, value] : parameters) objects.emplace(key, value);
  return objects;
}

// The origin and name checks, made before the parameters are sanitised.
bool IsValidOriginAndName(const std::string& origin, bool isPublic, const std::string& name, double timestamp,
                          double previousTimestamp) {
  int64_t failure = 0;
  // The forwarded form is tried first, because its "+" would fail the plain check. "app" gives
  // code 6 here and then passes as a plain origin; another code means that the origin is empty or
  // the part before the suffix is bad, and the event is refused.
  if (!APMDataTypeValidator::isValidForwardedEventOrigin(origin, &failure)) {
    if (failure != 6 || !APMDataTypeValidator::isValidInternalEventOrigin(origin, &failure)) return false;
  }
  if (isPublic && !APMDataTypeValidator::isValidPublicEventName(name, &failure)) return false;
  // Runs for public names as well. For an internal event it is the only name check, which is why a
  // name starting with an underscore can pass.
  if (!APMDataTypeValidator::isValidInternalEventName(name, &failure)) return false;
  // Only logged: the event is still created with the two times as given.
  if (previousTimestamp > timestamp) {
    Monitor().logWithLevel(5, 16002, "Event created with previous timestamp after current timestamp");
  }
  return true;
}

// Fills an empty parameter message.
void FillScalarParam(APMPBEventParam* param, const std::string& name, const APMValue& value) {
  // Writes the name and at most one value field. A value that is neither a number nor a string
  // leaves the name alone, and a message already filled would keep its old value field beside the
  // new one.
  APMPBSetString(param, kParamName, name);
  if (value.isDouble()) {
    APMPBSetDouble(param, kParamDouble, value.doubleValue());
  } else if (value.isInt64()) {
    APMPBSetInt64(param, kParamInt, value.int64Value());
  } else if (const std::string* text = value.stringPointer()) {
    APMPBSetString(param, kParamString, *text);
  }
}

std::shared_ptr<APMPBEventParam> ScalarParam(const std::string& name, const APMValue& value) {
  auto param = std::make_shared<APMPBEventParam>();
  FillScalarParam(param.get(), name, value);
  return param;
}

// The parameter list of one array element; arrays inside it are refused.
std::vector<std::shared_ptr<APMPBEventParam>> ElementParams(const platform::Value& element,
                                                            const std::string& eventName,
                                                            const std::string& paramName) {
  std::vector<std::shared_ptr<APMPBEventParam>> params;
  const platform::Value::Dictionary* item = element.getDictionary();
  // An element that is no dictionary gives an empty list, so it still takes its place in the array
  // as an empty message.
  if (item == nullptr) return params;
  for (const auto& [key, plain] : *item) {
    if (plain.isArray()) {
      Monitor().logWithLevel(2, 16007, "Nested params cannot have more than 1 level. Event name, param name",
                             APMEventNameForLogging(eventName), APMParameterNameForLogging(paramName));
      continue;
    }
    // A value that can't be converted costs only its own entry; the rest of the element is kept.
    auto value = plain.isNumber() || plain.isString() ? APMValue::valueFromObject(plain) : std::nullopt;
    if (!value) {
      Monitor().logWithLevel(2, 16005, "Invalid event param value. Event name, param name",
                             APMEventNameForLogging(eventName), APMParameterNameForLogging(key));
      continue;
    }
    params.push_back(ScalarParam(key, *value));
  }
  return params;
}

// The first field present wins, in the order string, integer, double. A string field that can't be
// read falls through to the numbers. A parameter that holds only nested elements has none of the
// three and gives nothing.
std::optional<APMValue> ValueOfParam(const APMPBEventParam& param) {
  if (APMPBHasField(&param, kParamString)) {
    if (auto text = APMPBGetString(&param, kParamString)) return APMValue(*text);
  }
  if (APMPBHasField(&param, kParamInt)) return APMValue(APMPBGetInt64(&param, kParamInt));
  if (APMPBHasField(&param, kParamDouble)) return APMValue(APMPBGetDouble(&param, kParamDouble));
  return std::nullopt;
}

APMPPlatformObject PlainToEditObject(const platform::Value& value) {
  // A boolean becomes an integer, 1 or 0. Kinds not handled here, such as arrays, end as a nil
  // object, which editEvent drops.
  if (value.isInteger() || value.isBool()) return APMPPlatformObject::integer(value.numberAsInt64().value_or(0));
  if (value.isDouble()) return APMPPlatformObject::number(value.numberAsDouble().value_or(0));
  if (const std::string* text = value.getString()) return APMPPlatformObject::string(*text);
  return APMPPlatformObject();
}

// The code points of a program's text, which is well-formed UTF-8: the bytes
// that begin one. A byte at a time, with no decoding: the text can be
// megabytes, and only its length is wanted.
int64_t CodePointsOf(std::string_view text) {
  int64_t count = 0;
  // Continuation bytes have the top bits 10 and are not counted. "é" is C3 A9: C3 & C0 is C0 and
  // counts, A9 & C0 is 80 and does not, so the result is 1.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Leaves the caller's map untouched. The name decides how the parameters are sanitised, so it is
// checked first.
std::optional<APMEvent> APMEvent::initWithOrigin(const std::string& origin, bool isPublic, const std::string& name,
                                                 double timestamp, double previousTimestamp,
                                                 const APMParameterObjects& parameters) {
  if (!IsValidOriginAndName(origin, isPublic, name, timestamp, previousTimestamp)) return std::nullopt;
  return withSanitizedParameters(origin, name, timestamp, previousTimestamp,
                                 APMSanitizeEventParameters(parameters, name, isPublic, false));
}

// Hands the caller's map to the sanitiser instead of copying it. When the origin or name is
// refused, the map has not been moved from.
std::optional<APMEvent> APMEvent::initWithOrigin(const std::string& origin, bool isPublic, const std::string& name,
                                                 double timestamp, double previousTimestamp,
                                                 APMParameterObjects&& parameters) {
  if (!IsValidOriginAndName(origin, isPublic, name, timestamp, previousTimestamp)) return std::nullopt;
  return withSanitizedParameters(origin, name, timestamp, previousTimestamp,
                                 APMSanitizeEventParameters(std::move(parameters), name, isPublic, false));
}

// Typed parameters that the caller keeps are copied into the mixed map and take the first
// overload.
std::optional<APMEvent> APMEvent::initWithOrigin(const std::string& origin, bool isPublic, const std::string& name,
                                                 double timestamp, double previousTimestamp,
                                                 const Parameters& parameters) {
  return initWithOrigin(origin, isPublic, name, timestamp, previousTimestamp, ObjectsFromParameters(parameters));
}

// Typed parameters given away go straight to the typed sanitiser, without the detour through the
// mixed map.
std::optional<APMEvent> APMEvent::initWithOrigin(const std::string& origin, bool isPublic, const std::string& name,
                                                 double timestamp, double previousTimestamp,
                                                 Parameters&& parameters) {
  if (!IsValidOriginAndName(origin, isPublic, name, timestamp, previousTimestamp)) return std::nullopt;
  return withSanitizedParameters(origin, name, timestamp, previousTimestamp,
                                 APMSanitizeTypedEventParameters(std::move(parameters), name, isPublic, false));
}

std::optional<APMEvent> APMEvent::initLoggedEvent(const std::string& origin, bool isPublic, const std::string& name,
                                                  double timestamp, const APMParameterObjects& parameters,
                                                  const APMParameterObjects& screenParameters) {
  std::optional<APMEvent> event = initWithOrigin(origin, isPublic, name, timestamp, 0, parameters);
  // Screen parameters come after the sanitising, and the result is ignored on purpose of keeping
  // the event: one without a usable screen is still logged.
  if (event) event->addScreenParameters(screenParameters);
  return event;
}

std::optional<APMEvent> APMEvent::withSanitizedParameters(const std::string& origin, const std::string& name,
                                                          double timestamp, double previousTimestamp,
                                                          std::optional<Parameters> sanitized) {
  // No result from the sanitiser means an event without parameters, not a failure.
  Parameters parameters = std::move(sanitized).value_or(Parameters{});
  // Overwrites an "_o" that came with the parameters, so the map and the event's origin agree.
  parameters.insert_or_assign("_o", APMValue(origin));
  APMEvent event(origin, name, timestamp, previousTimestamp, std::move(parameters));
  // An event whose value and currency do not hold up loses its conversion mark but is still
  // returned.
  if (event.shouldValidateParams() && !APMValidateValueAndCurrency(event.parameters_)) event.parameters_.erase("_c");
  return event;
}

// Built anew rather than copied member by member, so the checks and the sanitising run again and
// the result can be empty. Internal rules apply because a stored name may start with an
// underscore.
std::optional<APMEvent> APMEvent::copyWithPreviousTimestamp(double previousTimestamp) const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp, parameters_);
}

// Replaces the whole parameter map; the origin is put back into it from this event, whatever the
// new map holds.
std::optional<APMEvent> APMEvent::copyWithParameters(const Parameters& parameters) const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp_, parameters);
}

std::optional<APMEvent> APMEvent::copy() const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp_, parameters_);
}

// True for the integer 1 only. A missing key, the string "1", the double 1.0 and the integer 2 are
// all false.
bool APMEvent::flag(std::string_view key) const {
  const APMValue* value = parameter(key);
  return value != nullptr && value->isInt64() && value->int64Value() == 1;
}

// Ad impressions are checked even without the conversion mark, under both names.
bool APMEvent::shouldValidateParams() const { return isConversion() || name_ == "ad_impression" || name_ == "_ai"; }

bool APMEvent::isConversion() const { return flag("_c"); }

// Switching on may have no effect: without a valid value and currency the event stays as it was
// marked. A caller that needs to know must ask isConversion afterwards.
void APMEvent::setConversion(bool conversion) {
  if (conversion) {
    if (!APMValidateValueAndCurrency(parameters_)) return;
    parameters_.insert_or_assign("_c", APMValue(int64_t{1}));
    const APMValue* error = parameter("_err");
    // Takes back the error that switching off leaves below, so off and on again ends without it.
    // An error with another code stays.
    if (error != nullptr && error->isInt64() && error->int64Value() == 10) parameters_.erase("_err");
    return;
  }
  // Error 10 is recorded only if a mark was really removed; switching off an event that is no
  // conversion adds nothing.
  if (parameters_.erase("_c") != 0) APMSetErrorCodeIfAbsent(parameters_, 10);
}

// Differs from the other flags in that a value of the wrong type is logged, not just read as
// false.
bool APMEvent::isRealtime() const {
  const APMValue* value = parameter("_r");
  if (value == nullptr) return false;
  if (!value->isInt64()) {
    Monitor().logWithLevel(2, 16006, "Realtime parameter must be an int64. Event name", APMEventNameForLogging(name_));
    return false;
  }
  return value->int64Value() == 1;
}

void APMEvent::setRealtime(bool realtime) {
  if (realtime) {
    parameters_.insert_or_assign("_r", APMValue(int64_t{1}));
  } else {
    // Off is stored as absence, not as 0, so the entry is not sent along.
    parameters_.erase("_r");
  }
}

bool APMEvent::isDebug() const { return flag("_dbg"); }

void APMEvent::setDebug(bool debug) {
  if (debug) {
    parameters_.insert_or_assign("_dbg", APMValue(int64_t{1}));
  } else {
    parameters_.erase("_dbg");
  }
}

// Fills in what the event lacks. With defaults a=1 and b=2 and an event that has a=5, the result
// is a=5 and b=2.
void APMEvent::applyParameters(const APMParameterObjects& defaults) {
  if (defaults.empty()) return;
  auto sanitized = APMSanitizeParameters(defaults, false);
  // Also guards the move below: if no default survives, the event keeps its parameters.
  if (!sanitized || sanitized->empty()) return;
  // The event's own values are laid over the defaults, which is what gives them precedence. The
  // merge happens in the new map, which then replaces the old one.
  for (const auto& [key, value] : parameters_) sanitized->insert_or_assign(key, value);
  parameters_ = std::move(*sanitized);
}

// All or nothing: id, class and name are checked before the first write, so a false leaves the
// event unchanged. The id is required; class and name may be missing, but a bad one refuses the
// whole screen.
bool APMEvent::addScreenParameters(const APMParameterObjects& screenParameters) {
  if (screenParameters.empty()) return false;
  // One screen parameter already present is enough to stop, so an event never mixes values from
  // two screens.
  if (parameter("_sn") != nullptr || parameter("_sc") != nullptr || parameter("_si") != nullptr) return false;
  auto id = screenParameters.find("_si");
  if (id == screenParameters.end()) return false;
  std::optional<APMValue> screenID;
  // A typed id must be an integer, while a plain one may be a number that valueFromObject can
  // convert.
  if (const auto* typed = std::get_if<APMValue>(&id->second)) {
    if (typed->isInt64()) screenID = *typed;
  } else if (std::get<platform::Value>(id->second).isNumber()) {
    screenID = APMValue::valueFromObject(std::get<platform::Value>(id->second));
  }
  if (!screenID) return false;
  // A screen class or name: a string, plain or typed, that passes the screen check.
  auto screenText = [&](const char* key, int64_t code, const char* message,
                        std::optional<APMValue>* out) -> bool {
    auto it = screenParameters.find(key);
    // Absent is fine and leaves the output empty; present but not a string is a failure.
    if (it == screenParameters.end()) return true;
    std::optional<std::string> text;
    if (const auto* typed = std::get_if<APMValue>(&it->second)) {
      text = typed->stringValue();
    } else if (const std::string* plain = std::get<platform::Value>(it->second).getString()) {
      text = *plain;
    }
    if (!text) return false;
    platform::Value plain(*text);
    int64_t failure = 0;
    if (!APMDataTypeValidator::isValidScreenParameterValue(&plain, &failure)) {
      Monitor().logWithLevel(3, code, message, *text);
      return false;
    }
    *out = APMValue(*text);
    return true;
  };
  std::optional<APMValue> screenClass;
  std::optional<APMValue> screenName;
  if (!screenText("_sc", 16003, "Received invalid screen class", &screenClass)) return false;
  if (!screenText("_sn", 16004, "Received invalid screen name", &screenName)) return false;
  // The first write, after the last test that can fail.
  parameters_.insert_or_assign("_si", *screenID);
  if (screenClass) parameters_.insert_or_assign("_sc", *screenClass);
  if (screenName) parameters_.insert_or_assign("_sn", *screenName);
  return true;
}

std::shared_ptr<APMPBEvent> APMEvent::protoEvent() const {
  auto event = std::make_shared<APMPBEvent>();
  APMPBSetString(event.get(), kEventName, name_);
  // Seconds to milliseconds: 1.5 becomes 1500. The cast handles products outside the range of
  // int64_t, for which a plain conversion would be undefined.
  APMPBSetInt64(event.get(), kEventTimestamp, platform::SaturatingCast::toInt64(timestamp_ * 1000));
  // A previous time of 0 means none, and its field is left unset.
  if (previousTimestamp_ > kDoubleEpsilon) {
    APMPBSetInt64(event.get(), kEventPreviousTimestamp, platform::SaturatingCast::toInt64(previousTimestamp_ * 1000));
  }
  // Each parameter message is filled in one scratch message and moved in.
  APMPBEventParam param;
  // The scratch message has to be empty at the start of each turn, which holds because appending
  // moves its content out. Otherwise a string from one parameter would stay beside the integer of
  // the next.
  for (const auto& [key, value] : parameters_) {
    if (const platform::Value::Array* array = value.arrayPointer()) {
      APMPBSetString(&param, kParamName, key);
      std::vector<std::shared_ptr<APMPBEventParam>> elements;
      for (const platform::Value& element : *array) {
        // Each element becomes a nameless message whose nested list holds its entries. The array
        // [{a:1}, {b:2}] gives one named parameter with two nested messages of one entry each.
        auto nested = std::make_shared<APMPBEventParam>();
        APMPBMoveMessageArray(nested.get(), kParamNested, ElementParams(element, name_, key));
        elements.push_back(std::move(nested));
      }
      APMPBMoveMessageArray(&param, kParamNested, elements);
    } else {
      FillScalarParam(&param, key, value);
    }
    APMPBAppendMessage(event.get(), kEventParams, &param, parameters_.size());
  }
  return event;
}

// The reverse of protoEvent for scalar parameters. Entries that can't be read are logged and
// skipped, while an unreadable origin gives up the whole event. What is left goes through the
// normal creation path, which may still refuse it.
std::optional<APMEvent> APMEvent::initWithEventProto(const APMPBEvent& proto) {
  std::string name = APMPBGetString(&proto, kEventName).value_or("");
  // Stays empty if the proto has no "_o" parameter, and the origin check then refuses the event.
  std::string origin;
  Parameters parameters;
  for (const auto& param : APMPBGetMessageArray<APMPBEventParam>(&proto, kEventParams)) {
    auto paramName = APMPBHasField(param.get(), kParamName) ? APMPBGetString(param.get(), kParamName) : std::nullopt;
    if (!paramName) {
      Monitor().logWithLevel(2, 15000, "Ignoring parameter. Parameter name is nil. Event name",
                             APMEventNameForLogging(name));
      continue;
    }
    // The origin is taken out of the parameters here and put back when the event is created.
    if (*paramName == "_o") {
      auto text = APMPBHasField(param.get(), kParamString) ? APMPBGetString(param.get(), kParamString) : std::nullopt;
      if (!text) {
        Monitor().logWithLevel(2, 15001,
                               "Cannot create an event from event proto. Origin parameter is not a string. Event name",
                               APMEventNameForLogging(name));
        return std::nullopt;
      }
      origin = *text;
      continue;
    }
    auto value = ValueOfParam(*param);
    if (!value) {
      Monitor().logWithLevel(5, 15002,
                             "Unknown event parameter type from converting an event proto into APMEvent instance. "
                             "Event param name",
                             APMParameterNameForLogging(*paramName));
      continue;
    }
    // If a name occurs twice, the later one wins.
    parameters.insert_or_assign(*paramName, *value);
  }
  // Converted to double before the division, so the fraction survives: 1500 becomes 1.5.
  double timestamp = static_cast<double>(APMPBGetInt64(&proto, kEventTimestamp)) / 1000;
  double previous = static_cast<double>(APMPBGetInt64(&proto, kEventPreviousTimestamp)) / 1000;
  return initWithOrigin(origin, false, name, timestamp, previous, parameters);
}

// Turns the event into the plain form for edit programs. The event name is shown under its public
// name where it has one; parameter names are passed on unchanged.
APMPEvent APMEvent::editEvent() const {
  auto mapped = APMInternalToPublicEventNames().find(name_);
  std::string name = mapped == APMInternalToPublicEventNames().end() ? name_ : mapped->second;
  APMPPlatformObject::Dictionary plain;
  // In the order of the names: each entry goes at the end, without a search.
  for (const auto& [key, value] : parameters_) {
    if (value.isDouble()) {
      plain.emplace_hint(plain.end(), key, APMPPlatformObject::number(value.doubleValue()));
    } else if (value.isInt64()) {
      plain.emplace_hint(plain.end(), key, APMPPlatformObject::integer(value.int64Value()));
    } else if (const std::string* text = value.stringPointer()) {
      plain.emplace_hint(plain.end(), key, APMPPlatformObject::string(*text));
    } else if (const platform::Value::Array* array = value.arrayPointer()) {
      APMPPlatformObject::Array items;
      for (const platform::Value& element : *array) {
        const platform::Value::Dictionary* item = element.getDictionary();
        // Elements that are no dictionaries are dropped, so the array can get shorter.
        if (item == nullptr) continue;
        APMPPlatformObject::Dictionary converted;
        for (const auto& [itemKey, itemValue] : *item) {
          APMPPlatformObject object = PlainToEditObject(itemValue);
          // Arrays within an element are one level too deep and dropped.
          if (!object.isNil()) converted[itemKey] = std::move(object);
        }
        // Added even if none of its entries survived, as an empty dictionary.
        items.push_back(APMPPlatformObject::dictionary(std::move(converted)));
      }
      plain.emplace_hint(plain.end(), key, APMPPlatformObject::array(std::move(items)));
    }
  }
  return APMPEvent(std::move(name), timestamp_, std::move(plain));
}

// Undoes the name mapping of editEvent. The input event, which may be null, supplies the texts
// that are exempt from the length limit when the program left them unchanged.
std::optional<APMEvent> APMEvent::eventFromEditEvent(const APMPEvent& editEvent, const APMEvent* input) {
  auto mapped = APMPublicToInternalEventNames().find(editEvent.name());
  return fromEditingEvent(editEvent,
                          mapped == APMPublicToInternalEventNames().end() ? editEvent.name() : mapped->second,
                          input != nullptr ? &input->parameters_ : nullptr);
}

// The name is used as the program gave it, without mapping to an internal one, and with no input
// event each string is held to the limit.
std::optional<APMEvent> APMEvent::eventFromCreatedEvent(const APMPEvent& createdEvent) {
  return fromEditingEvent(createdEvent, createdEvent.name(), nullptr);
}

std::optional<APMEvent> APMEvent::fromEditingEvent(const APMPEvent& editEvent, const std::string& name,
                                                   const Parameters* input) {
  // Used when the program's event carries no "_o" or one that is no string.
  std::string origin = "app";
  const APMPPlatformObject* originObject = editEvent.parameterForName("_o");
  if (originObject != nullptr && originObject->isString()) origin = originObject->stringValue();
  // A program's texts are held to an app event's lengths, and one too long
  // is measured, never copied: a program can hand over tens of megabytes of
  // text an event. What the event came with stays as it was.
  const int64_t maxLength = APMEventParameterValueMaxLength(name);
  // Holds the error of the first text refused; later ones are dropped without a record.
  Parameters errors;
  auto fits = [&](const std::string& key, const std::string& text) {
    // A text never has more code points than bytes, so a small one needs no count. With a limit of
    // 100, a text of 150 bytes made of two-byte letters is counted, gives 75 and fits.
    if (text.size() <= static_cast<size_t>(maxLength)) return true;
    const int64_t length = CodePointsOf(text);
    if (length <= maxLength) return true;
    if (errors.empty()) {
      APMSetErrorParametersIfAbsent(errors, 4, key, 40, std::nullopt);
      // Records the length in code points, the unit the limit is in, not the size in bytes.
      errors.insert_or_assign("_el", APMValue(length));
    }
    return false;
  };
  APMParameterObjects parameters;
  for (const auto& [key, object] : editEvent.parameters()) {
    platform::Value plain;
    switch (object.type()) {
      case APMPPlatformObject::Type::kInteger:
        plain = platform::Value(object.integerValue());
        break;
      case APMPPlatformObject::Type::kBoolean:
        plain = platform::Value(object.boolValue());
        break;
      case APMPPlatformObject::Type::kDouble:
        plain = platform::Value(object.doubleValue());
        break;
      case APMPPlatformObject::Type::kString: {
        const std::string& text = object.stringValue();
        const APMValue* held = nullptr;
        if (input != nullptr) {
          auto it = input->find(key);
          if (it != input->end()) held = &it->second;
        }
        // A text equal to the input's under the same key passes without being measured, so an
        // event that came with a longer one does not lose it by being edited.
        const bool unchanged = held != nullptr && held->stringPointer() != nullptr && *held->stringPointer() == text;
        // Leaves out the whole parameter rather than shortening it; only the error tells of it.
        if (!unchanged && !fits(key, text)) continue;
        plain = platform::Value(text);
        break;
      }
      case APMPPlatformObject::Type::kArray: {
        platform::Value::Array items;
        for (const APMPPlatformObject& element : object.arrayValue()) {
          // Only dictionaries are kept as elements, in their order.
          if (element.type() != APMPPlatformObject::Type::kDictionary) continue;
          platform::Value::Dictionary item;
          // Integers, doubles and strings that fit are kept. There is no exemption for unchanged
          // texts within elements, and an error names the inner key, not the array.
          for (const auto& [itemKey, itemValue] : element.dictionaryValue()) {
            if (itemValue.type() == APMPPlatformObject::Type::kInteger) {
              item[itemKey] = platform::Value(itemValue.integerValue());
            } else if (itemValue.type() == APMPPlatformObject::Type::kDouble) {
              item[itemKey] = platform::Value(itemValue.doubleValue());
            } else if (itemValue.isString() && fits(itemKey, itemValue.stringValue())) {
              item[itemKey] = platform::Value(itemValue.stringValue());
            }
          }
          items.push_back(platform::Value(std::move(item)));
        }
        plain = platform::Value(std::move(items));
        break;
      }
      default:
        // Nil and kinds without a case above, such as a dictionary outside an array, are dropped
        // without a log line.
        continue;
    }
    parameters.emplace(key, std::move(plain));
  }
  // The error of a text refused is the event's, unless it carries one already.
  if (!errors.empty() && parameters.count("_err") == 0 && parameters.count("_ev") == 0 &&
      parameters.count("_el") == 0) {
    // Written as a group, and only when none of the three is there, so that code, name and length
    // describe the same failure.
    for (auto& [key, value] : errors) parameters.insert_or_assign(key, std::move(value));
  }
  // The previous time is 0, none, since the edit form does not carry one. The map is moved because
  // its texts can be large.
  return initWithOrigin(origin, false, name, editEvent.timestamp(), 0, std::move(parameters));
}
