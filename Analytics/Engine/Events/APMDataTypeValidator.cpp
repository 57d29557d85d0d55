/*
 * Checks names and values in layers. The base string check tests encoding and length, the internal
 * name check adds the character set, and the public name check adds the leading letter; the checks
 * for single subjects fix the limits and, for public names, refuse reserved names and prefixes.
 * Values take a shorter path, on which only strings are measured. A layer resets the failure code
 * on entry and the first failing test sets it, so the code describes the test that ended the
 * chain.
 */
#include "Analytics/Engine/Events/APMDataTypeValidator.h"

#include <algorithm>
#include <limits>
#include <set>

#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserPropertyNames.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Platform/Foundation/LogExcerpt.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/Runtime/CharacterSet.h"

namespace {

using platform::CharacterSet;

// A null pointer means the caller does not want the code.
void SetCode(int64_t* failureCode, int64_t code) {
  if (failureCode != nullptr) *failureCode = code;
}

// The two subjects whose failures are logged at level 3 instead of 0, and whose empty text is
// refused without a log line.
bool IsValueSubject(int type) {
  return type == APMDataTypeValidator::kEventParameterValue || type == APMDataTypeValidator::kUserPropertyValue;
}

// Replaces the first "%d" only and leaves a text without one as it is. With 40, "length is %d"
// becomes "length is 40".
std::string Format(std::string text, int64_t number) {
  auto pos = text.find("%d");
  if (pos != std::string::npos) text.replace(pos, 2, std::to_string(number));
  return text;
}

// Letters and digits are not limited to ASCII, so "é" is a name character while "-" and a space
// are not.
bool IsNameCharacter(char32_t cp) {
  return cp == U'_' || CharacterSet::isLetter(cp) || CharacterSet::isDecimalDigit(cp);
}

// Reserved are the public names that map to an internal name, less the screen view name and the
// allowed ones. The set is built on first use and never freed, so it stays usable while other
// statics are destroyed at exit. The std::less<> comparator lets callers look up a string_view
// without building a string.
const std::set<std::string, std::less<>>& ReservedEventNames() {
  static const auto* names = [] {
    auto* set = new std::set<std::string, std::less<>>;
    const auto& allowed = APMAllowedPublicEventNames();
    for (const auto& [publicName, internalName] : APMPublicToInternalEventNames()) {
      if (publicName == kAPMScreenViewEventName || allowed.count(publicName) != 0) continue;
      set->insert(publicName);
    }
    return set;
  }();
  return *names;
}

// Failure code 5 and its line, with the object as it stands.
bool NotAString(const platform::Value& object, int type, int64_t* failureCode) {
  SetCode(failureCode, 5);
  Monitor().logWithLevel(IsValueSubject(type) ? 3 : 0, 13000,
                         APMDataTypeValidator::subjectLabel(type) + " must be of type NSString",
                         APMLogContext::object(platform::Value::typeName(object.type()), platform::LogExcerpt::describe(object)));
  return false;
}

// Nil is a failure of its own, code 1, so the callers can dereference the value after a true
// result.
bool CheckIsAPMValue(const APMValue* value, int type, int64_t* failureCode) {
  if (value == nullptr) {
    SetCode(failureCode, 1);
    Monitor().logWithLevel(3, 13004, APMDataTypeValidator::subjectLabel(type) + " cannot be nil");
    return false;
  }
  return true;
}

}  // namespace

std::string APMDataTypeValidator::subjectLabel(int type) {
  // Indexed by the Subject values, so the order here must follow the enum. A new subject needs its
  // label here and a higher bound in the range test below.
  static const char* const kLabels[] = {"Event name",
                                        "Event origin",
                                        "Event parameter name",
                                        "Event parameter value",
                                        "User property name",
                                        "User property value",
                                        "Screen parameter value",
                                        "Conditional user property origin",
                                        "Conditional user property name",
                                        "Conditional user property value"};
  if (type < 0 || type > 9) return "Object";
  return kLabels[type];
}

// Sorts out nil (code 1) and values of another kind (code 5), then leaves the text itself to the
// string_view overload.
bool APMDataTypeValidator::isValidString(const platform::Value* object, int64_t minLength, int64_t maxLength,
                                         int type, int64_t* failureCode) {
  SetCode(failureCode, 0);
  int64_t level = IsValueSubject(type) ? 3 : 0;
  if (object == nullptr) {
    SetCode(failureCode, 1);
    Monitor().logWithLevel(level, 13001, subjectLabel(type) + " is required and can't be nil");
    return false;
  }
  if (!object->isString()) return NotAString(*object, type, failureCode);
  return isValidString(std::string_view(*object->getString()), minLength, maxLength, type, failureCode);
}

// Every event and parameter name passes here on each read and write: no
// copies, and the subject's label is made only for a log line.
bool APMDataTypeValidator::isValidString(std::string_view text, int64_t minLength, int64_t maxLength, int type,
                                         int64_t* failureCode) {
  SetCode(failureCode, 0);
  // Bytes that are not UTF-8 are no text on the phone, and the wire codec
  // refuses them when the stored item is read back.
  if (!platform::Utf8::isValid(text)) return NotAString(platform::Value::bytes(text), type, failureCode);
  int64_t level = IsValueSubject(type) ? 3 : 0;
  // Empty text has its own code, 1, instead of the "too short" code 7. With a minLength of 0 it
  // goes on and passes as length 0.
  if (text.empty() && minLength >= 1) {
    SetCode(failureCode, 1);
    if (!IsValueSubject(type)) Monitor().logWithLevel(level, 13001, subjectLabel(type) + " is required and can't be empty");
    return false;
  }
  // Counted no further than one past the most.
  const size_t atMost =
      maxLength < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(maxLength, std::numeric_limits<int64_t>::max() - 1)) + 1;
  // For a maximum of 40 the count stops at 41, which is enough to tell that the text is too long.
  // The clamp above keeps the added one from overflowing, and a negative maximum counts nothing,
  // so that 0 > -1 refuses even an empty text.
  int64_t length = static_cast<int64_t>(CharacterSet::codePointCountUpTo(text, atMost));
  if (length > maxLength) {
    SetCode(failureCode, 2);
    // Shortened: a program may hand the engine a name of megabytes, which
    // the monitor would copy and write some ten times.
    Monitor().logWithLevel(level, 13000,
                           Format(subjectLabel(type) + " is too long. The maximum supported length is %d", maxLength),
                           platform::LogExcerpt::shorten(text));
    return false;
  }
  // Reached only with a minLength of 2 or more, because an empty text was already refused for a
  // minimum of 1.
  if (length < minLength) {
    SetCode(failureCode, 7);
    Monitor().logWithLevel(level, 13000,
                           Format(subjectLabel(type) + " is too short. The minimum supported length is %d", minLength),
                           platform::LogExcerpt::shorten(text));
    return false;
  }
  return true;
}

bool APMDataTypeValidator::isValidInternalName(std::string_view name, int64_t maxLength, int type,
                                               int64_t* failureCode) {
  // The quick test must accept no name that the slower path would refuse, since a true here skips
  // the path entirely.
  if (isPlainInternalName(name, maxLength)) {
    SetCode(failureCode, 0);
    return true;
  }
  // Must come before the loop, which decodes the name as UTF-8. The minimum of 1 makes an empty
  // name fail with code 1.
  if (!isValidString(name, 1, maxLength, type, failureCode)) return false;
  for (char32_t cp : CharacterSet::codePoints(name)) {
    if (!IsNameCharacter(cp)) {
      SetCode(failureCode, 3);
      Monitor().logWithLevel(0, 13002, subjectLabel(type) + " must contain only letters, numbers, or underscores",
                             std::string(name));
      return false;
    }
  }
  return true;
}

bool APMDataTypeValidator::isPlainInternalName(std::string_view name, int64_t maxLength) {
  // In ASCII, the letters and decimal digits are exactly these, and a byte
  // is a code point.
  return !name.empty() && static_cast<int64_t>(name.size()) <= maxLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           // A false is no refusal: "é" fails here, and isValidInternalName then goes on to the
           // Unicode test.
           return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Adds the leading letter to the internal rules: "_ab" and "1ab" are good internal names but fail
// here with code 3.
bool APMDataTypeValidator::isValidPublicName(std::string_view name, int64_t maxLength, int type,
                                             int64_t* failureCode) {
  if (!isValidInternalName(name, maxLength, type, failureCode)) return false;
  // The internal check has refused an empty name already; the test here guards the read of the
  // first code point.
  if (name.empty() || !CharacterSet::isLetter(CharacterSet::firstCodePoint(name))) {
    SetCode(failureCode, 3);
    Monitor().logWithLevel(0, 13003, subjectLabel(type) + " must start with a letter", std::string(name));
    return false;
  }
  return true;
}

bool APMDataTypeValidator::isValidValue(const APMValue* value, int64_t minLength, int64_t maxLength, int type,
                                        int64_t* failureCode) {
  SetCode(failureCode, 0);
  if (!CheckIsAPMValue(value, type, failureCode)) return false;
  // Only strings are measured. A value of another kind, such as a number, passes whatever the
  // limits are.
  if (const std::string* text = value->stringPointer()) {
    return isValidString(std::string_view(*text), minLength, maxLength, type, failureCode);
  }
  return true;
}

bool APMDataTypeValidator::hasReservedPrefixes(std::string_view name) {
  for (const char* prefix : {"quorvane_", "trivandel_", "tq_"}) {
    // Searching backwards from position 0 compares at the start only, so long names are not
    // scanned. The comparison is case-sensitive: "tq_a" matches and "Tq_a" does not.
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Up to 40 code points. The form is tested first, then the reserved names, then the prefixes; the
// last two both give code 4, so only the log line tells them apart.
bool APMDataTypeValidator::isValidPublicEventName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 40, kEventName, failureCode)) return false;
  // Accepted here, ahead of the reserved names and the prefixes.
  if (name == kAPMScreenViewEventName) return true;
  if (ReservedEventNames().count(name) != 0) {
    SetCode(failureCode, 4);
    Monitor().logWithLevel(0, 13006, "Event name is reserved. Ignoring event", std::string(name));
    return false;
  }
  if (hasReservedPrefixes(name)) {
    SetCode(failureCode, 4);
    Monitor().logWithLevel(0, 13007, "Event name uses reserved prefix. Ignoring event", std::string(name));
    return false;
  }
  return true;
}

// Like the event name check, but without a list of reserved names: only the prefixes are refused.
bool APMDataTypeValidator::isValidPublicEventParameterName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 40, kEventParameterName, failureCode)) return false;
  if (hasReservedPrefixes(name)) {
    SetCode(failureCode, 4);
    Monitor().logWithLevel(0, 13008, "Parameter name uses reserved prefix. Ignoring parameter", std::string(name));
    return false;
  }
  return true;
}

// Up to 100 code points, and an empty string is allowed. Internal parameter values may have 256.
bool APMDataTypeValidator::isValidPublicEventParameterValue(const APMValue* value, int64_t* failureCode) {
  return isValidValue(value, 0, 100, kEventParameterValue, failureCode);
}

bool APMDataTypeValidator::isValidInternalEventOrigin(std::string_view origin, int64_t* failureCode) {
  return isValidInternalName(origin, 32, kEventOrigin, failureCode);
}

// Accepts an origin that ends in the suffix and checks the part before it. A missing suffix gives
// code 6 without a log line, so a caller can try the text as a plain origin next, as APMEvent
// does.
bool APMDataTypeValidator::isValidForwardedEventOrigin(std::string_view origin, int64_t* failureCode) {
  SetCode(failureCode, 0);
  if (origin.empty()) {
    SetCode(failureCode, 1);
    return false;
  }
  constexpr std::string_view kSuffix = "+vrk";
  // The size is compared first, because the subtraction is unsigned and would wrap for a shorter
  // origin.
  if (origin.size() < kSuffix.size() || origin.substr(origin.size() - kSuffix.size()) != kSuffix) {
    SetCode(failureCode, 6);
    return false;
  }
  // The suffix has to be cut off because "+" is no name character. "app+vrk" has 7 bytes, less 4
  // leaves "app"; the suffix alone leaves an empty name and fails with code 1.
  return isValidInternalName(origin.substr(0, origin.size() - kSuffix.size()), 32, kEventOrigin, failureCode);
}

bool APMDataTypeValidator::isValidInternalEventName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 40, kEventName, failureCode);
}

bool APMDataTypeValidator::isValidInternalEventParameterName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 40, kEventParameterName, failureCode);
}

bool APMDataTypeValidator::isValidInternalEventParameterValue(const APMValue* value, int64_t* failureCode) {
  return isValidValue(value, 0, 256, kEventParameterValue, failureCode);
}

bool APMDataTypeValidator::isValidPublicUserAttributeName(std::string_view name, int64_t* failureCode) {
  if (!isValidPublicName(name, 24, kUserPropertyName, failureCode)) return false;
  // Unlike event names, each public name in the map is reserved, with no exceptions for allowed
  // ones.
  if (APMPublicToInternalUserPropertyNames().count(name) != 0) {
    SetCode(failureCode, 4);
    Monitor().logWithLevel(0, 13009, "User property name is reserved. Ignoring user property", std::string(name));
    return false;
  }
  if (hasReservedPrefixes(name)) {
    SetCode(failureCode, 4);
    Monitor().logWithLevel(0, 13010, "User property name uses reserved prefix. Ignoring user property",
                           std::string(name));
    return false;
  }
  return true;
}

// From 1 to 36 code points: an empty string fails with code 1, and as this is a value subject
// nothing is logged.
bool APMDataTypeValidator::isValidPublicUserAttributeValue(const APMValue* value, int64_t* failureCode) {
  return isValidValue(value, 1, 36, kUserPropertyValue, failureCode);
}

bool APMDataTypeValidator::isValidInternalUserAttributeName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 24, kUserPropertyName, failureCode);
}

bool APMDataTypeValidator::isValidInternalUserAttributeValue(const APMValue* value, std::string_view name,
                                                             int64_t* failureCode) {
  // These three names may hold 256 code points; other user properties keep the limit of 36 that
  // public values have.
  int64_t max = (name == "_id" || name == "_tbraid" || name == "_psmvalue") ? 256 : 36;
  return isValidValue(value, 1, max, kUserPropertyValue, failureCode);
}

// Takes a plain value rather than an APMValue, so a number fails here with code 5 instead of
// passing unmeasured.
bool APMDataTypeValidator::isValidScreenParameterValue(const platform::Value* value, int64_t* failureCode) {
  return isValidString(value, 1, 100, kScreenParameterValue, failureCode);
}

bool APMDataTypeValidator::isValidConditionalUserPropertyOrigin(std::string_view origin, int64_t* failureCode) {
  return isValidInternalName(origin, 32, kConditionalUserPropertyOrigin, failureCode);
}

bool APMDataTypeValidator::isValidConditionalUserPropertyName(std::string_view name, int64_t* failureCode) {
  return isValidInternalName(name, 24, kConditionalUserPropertyName, failureCode);
}

bool APMDataTypeValidator::isValidConditionalUserPropertyValue(const APMValue* value, int64_t* failureCode) {
  return isValidValue(value, 1, 36, kConditionalUserPropertyValue, failureCode);
}

bool APMDataTypeValidator::isValidNumericValue(const APMValue* value, int64_t* failureCode) {
  SetCode(failureCode, 0);
  // Only the type counts: 0 and negative numbers pass, while the string "12" fails. Null falls
  // through to the same code 8.
  if (value != nullptr && (value->isInt64() || value->isDouble())) return true;
  SetCode(failureCode, 8);
  Monitor().logWithLevel(3, 13011, subjectLabel(kEventParameterValue) + " must be specified with a numeric type. value",
                         value ? value->description() : std::string("(null)"));
  return false;
}

bool APMDataTypeValidator::isValidCurrencyCode(const APMValue* value, int64_t* failureCode) {
  SetCode(failureCode, 0);
  if (value != nullptr) {
    if (const std::string* text = value->stringPointer()) {
      // Tests the form only and consults no list of currencies: "USD", "usd" and "abc" pass, "US1"
      // and "EURO" do not. The length is taken in UTF-16 units, so a letter outside the basic
      // plane counts as two.
      bool letters = true;
      for (char32_t cp : CharacterSet::codePoints(*text)) letters = letters && CharacterSet::isLetter(cp);
      if (CharacterSet::utf16Length(*text) == 3 && letters) return true;
    }
  }
  SetCode(failureCode, 9);
  // Null and non-string values also end here, and only an existing value is described in the log
  // line.
  APMLogContext context = value ? APMLogContext(value->description()) : APMLogContext();
  Monitor().logWithLevel(
      3, 13012, Format(subjectLabel(kEventParameterValue) + " must contain a %d-letter ISO_4217 currency code. value", 3),
      context);
  return false;
}

// The tests run from the broadest to the narrowest, and the first failure decides the code: nested
// array 13, not an ecommerce event 10, a name other than "items" 11, too many elements 12. A
// nested array is refused even in an ecommerce event.
bool APMDataTypeValidator::isValidArrayParamForEvent(std::string_view eventName, std::string_view withParamName,
                                                     int64_t withArrayCount, bool isNestedArrayParam,
                                                     int64_t* failureCode) {
  SetCode(failureCode, 0);
  if (isNestedArrayParam) {
    SetCode(failureCode, 13);
    Monitor().logWithLevel(0, 13013, "Nested array parameters are not allowed. Name", std::string(withParamName));
    return false;
  }
  if (!APMIsEcommerceEvent(eventName)) {
    SetCode(failureCode, 10);
    Monitor().logWithLevel(0, 13013, "Only ecommerce events are allowed to contain array parameters. Invalid ecommerce name",
                           std::string(eventName));
    return false;
  }
  if (withParamName != "items") {
    SetCode(failureCode, 11);
    Monitor().logWithLevel(0, 13013,
                           subjectLabel(kEventParameterName) +
                               " is an invalid ecommerce items. The name of array parameters for ecommerce should be "
                               "\"items\". Invalid parameter name",
                           std::string(withParamName));
    return false;
  }
  // 200 elements pass and 201 fail.
  if (withArrayCount > 200) {
    SetCode(failureCode, 12);
    Monitor().logWithLevel(0, 13013,
                           "Array parameter has too many items. The maximum number of supported items is 200. Invalid "
                           "array size",
                           withArrayCount);
    return false;
  }
  return true;
}

bool APMDataTypeValidator::isValidArrayParamItem(const platform::Value& item, int64_t* failureCode) {
  SetCode(failureCode, 0);
  // Only the element's kind is tested; what the dictionary holds is not looked at here.
  if (item.isDictionary()) return true;
  SetCode(failureCode, 14);
  Monitor().logWithLevel(0, 13014, "Array param must be a dictionary. Parameters",
                         APMLogContext::object(platform::Value::typeName(item.type()), platform::LogExcerpt::describe(item)));
  return false;
}
