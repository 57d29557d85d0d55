/*
 * Turns filter messages into prepared structs and tests events, user properties and single values
 * against them, answering true, false or none. The prepare overloads do the decoding, with event
 * and property filters holding generic filters inside them. Evaluation runs the other way: the
 * event and property forms check names and counts, pick out one value and hand it to the generic
 * evaluate, which runs the number or string test and applies the complement last. The forms that
 * take messages join both halves, passing no shared regular expressions and using a scope that
 * lives for that one call.
 */
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"

#include <cmath>
#include <memory>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceComparisonValues.h"
#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMFilterLogContext.h"

namespace {

// Filter
constexpr int32_t kComplementField = 2;


// Gives the answer before the complement flag is applied. The number branch returns on each of its
// paths, so the code below it runs only for a filter that has a string matcher. It leaves
// limitReached uncleared, which is why the generic evaluate resets it before calling here.
std::optional<bool> EvaluateUncomplemented(const APMAudienceFilterEvaluator::Filter& filter, const APMValue& value,
                                           APMAudienceEvaluationScope& scope, bool* limitReached) {
  if (!filter.number && !filter.string) {
    Monitor().logWithLevel(1, 7000,
                           "Filter has neither a number nor string filter. Audience filter will not be evaluated");
    return std::nullopt;
  }
  if (filter.number) {
    const APMAudienceComparisonValues::Prepared& numberFilter = *filter.number;
    if (value.isString()) {
      const APMAudienceEvaluationScope::Decimal& decimal = scope.decimal(value);
      if (!decimal.numeric) {
        // The value and filter as text only for a line that is logged.
        if (!APMMonitor::skipLine()) {
          Monitor().logWithLevel(3, 7001,
                                 "String value is not a numeric value. Audience filter will not be evaluated. Value, "
                                 "filter",
                                 *value.stringPointer(), APMFilterLogContext("APMPBFilter", *filter.message));
        }
        return std::nullopt;
      }
      // Text can count as numeric and still come without a decimal. That gives none with no log
      // line, and the dereference below depends on this check.
      if (!decimal.number) return std::nullopt;
      return APMAudienceComparisonValues::evaluateNumberFilter(numberFilter, *decimal.number);
    }
    if (value.isDouble()) {
      // NaN and the infinities are turned away before the comparison. A comparison with NaN is
      // false, and a complement flag would turn such a false into true, whereas none stays none.
      if (!std::isfinite(value.doubleValue())) {
        Monitor().logWithLevel(3, 7002, "Value is not within double range. Audience filter will not be evaluated");
        return std::nullopt;
      }
      return APMAudienceComparisonValues::evaluateNumberFilter(numberFilter, value.doubleValue());
    }
    if (value.isInt64()) {
      // An int64 is compared as a decimal because a double has only 53 bits of precision:
      // 9007199254740993 would become 9007199254740992 and could equal a filter number it does not
      // match.
      const APMAudienceEvaluationScope::Decimal& decimal = scope.decimal(value);
      if (!decimal.number) return std::nullopt;
      return APMAudienceComparisonValues::evaluateNumberFilter(numberFilter, *decimal.number);
    }
    return std::nullopt;  // an array has no number
  }
  if (!value.isString()) {
    Monitor().logWithLevel(3, 7003, "Value is not a string. Audience filter will not be evaluated");
    return std::nullopt;
  }
  return filter.string->evaluate(value.stringPointer(), scope, limitReached);
}

}  // namespace

// Decodes the string filter only when there is no number filter, so a prepared filter holds at
// most one of the two. With neither, it is still returned, and evaluation logs that and answers
// none.
APMAudienceFilterEvaluator::Filter APMAudienceFilterEvaluator::prepare(const APMPBFilter& filter,
                                                                       APMAudienceStringMatcher::Regexes* regexes) {
  Filter prepared;
  if (auto number = APMPBGetMessage<APMPBNumberFilter>(&filter, kNumberFilterField)) {
    prepared.number = APMAudienceComparisonValues::prepare(std::move(number));
  }
  // Records that the field is present even when the number filter wins. evaluateParameter reads
  // it: with both fields set, the text "5" goes on to the number test, while with a number filter
  // alone it is refused there.
  prepared.hasStringField = APMPBHasField(&filter, kStringFilterField);
  if (!prepared.number) {
    if (auto string = APMPBGetMessage<APMPBStringFilter>(&filter, kStringFilterField)) {
      prepared.string.emplace(*string, regexes);
    }
  }
  prepared.complement = APMPBHasField(&filter, kComplementField) && APMPBGetBool(&filter, kComplementField);
  prepared.parameterName = APMPBGetString(&filter, kParamNameField);
  // Two log lines print the message: one needs a number filter, the other a missing string field.
  // This condition covers both, so they can dereference it unchecked; a filter with a string
  // filter alone keeps a null message. A change to either log condition has to be matched here.
  if (prepared.number || !prepared.hasStringField) {
    prepared.message = APMPBFilter::initWithBuffer(filter.protoBuffer().value_or(platform::Bytes()));
  }
  return prepared;
}

APMAudienceFilterEvaluator::EventFilter APMAudienceFilterEvaluator::prepare(
    const APMPBEventFilter& filter, APMAudienceStringMatcher::Regexes* regexes) {
  EventFilter prepared;
  prepared.eventName = APMPBGetString(&filter, kEventNameField);
  // Without this field count stays empty, and evaluation goes straight from the event name to the
  // parameters.
  if (auto count = APMPBGetMessage<APMPBNumberFilter>(&filter, kEventCountFilterField)) {
    prepared.count = APMAudienceComparisonValues::prepare(std::move(count));
  }
  prepared.sessionScoped = APMPBGetBool(&filter, kEventSessionScopedField);
  // The order of the message is kept, since evaluation stops at the first parameter filter that
  // gives false or none.
  for (const auto& parameter : APMPBGetMessageArray<APMPBFilter>(&filter, kParameterFiltersField)) {
    prepared.parameters.push_back(prepare(*parameter, regexes));
  }
  return prepared;
}

APMAudienceFilterEvaluator::PropertyFilter APMAudienceFilterEvaluator::prepare(
    const APMPBPropertyFilter& filter, APMAudienceStringMatcher::Regexes* regexes) {
  PropertyFilter prepared;
  prepared.propertyName = APMPBGetString(&filter, kPropertyNameField);
  // A property filter without a generic filter is still prepared; evaluation finds the empty
  // optional, logs it and answers none.
  if (auto generic = APMPBGetMessage<APMPBFilter>(&filter, kPropertyFilterField)) {
    prepared.filter = prepare(*generic, regexes);
  }
  return prepared;
}

std::optional<bool> APMAudienceFilterEvaluator::evaluate(const Filter& filter, const APMValue& value,
                                                         APMAudienceEvaluationScope& scope, bool* limitReached) {
  if (limitReached != nullptr) *limitReached = false;
  auto answer = EvaluateUncomplemented(filter, value, scope, limitReached);
  // Only a real answer is inverted: false becomes true, but none stays none, so a value that could
  // not be tested never passes through the complement.
  if (answer && filter.complement) return !*answer;
  return answer;
}

std::optional<bool> APMAudienceFilterEvaluator::evaluateEventName(const std::optional<std::string>& filterEventName,
                                                                  const std::string& eventName) {
  if (eventName.empty()) {
    Monitor().logWithLevel(1, 7005, "Event name is nil. Audience filter will not be evaluated");
    return std::nullopt;
  }
  // An empty optional is unequal to every string, so a filter that has no event name ends here
  // too.
  if (filterEventName != eventName) {
    Monitor().logWithLevel(1, 7006,
                           "Event filter name does not match event name. Audience filter will not be evaluated");
    return std::nullopt;
  }
  return true;
}

std::optional<bool> APMAudienceFilterEvaluator::evaluateCount(const APMAudienceComparisonValues::Prepared& count,
                                                              bool sessionScoped, const std::string& eventName,
                                                              const APMEventAggregates* aggregates) {
  // The null test has to come first, as the name is read through the pointer.
  if (aggregates == nullptr || aggregates->name() != eventName) {
    Monitor().logWithLevel(1, 7007,
                           "Event aggregates name does not match event name. Audience filter will not be evaluated");
    return std::nullopt;
  }
  const int32_t value = sessionScoped ? aggregates->currentSessionCount() : aggregates->lifetimeCount();
  // The count goes through its decimal text, so 3 becomes "3" and is compared as a decimal, as
  // int64 values are. If no decimal results, the answer is none.
  auto decimal = APMDecimalNumber::fromString(std::to_string(value));
  return decimal ? APMAudienceComparisonValues::evaluateNumberFilter(count, *decimal) : std::nullopt;
}

std::optional<bool> APMAudienceFilterEvaluator::evaluateParameter(const Filter& filter, const std::string& eventName,
                                                                  const Parameters& parameters,
                                                                  APMAudienceEvaluationScope& scope,
                                                                  bool* limitReached) {
  if (limitReached != nullptr) *limitReached = false;
  const auto& name = filter.parameterName;
  if (!name || name->empty()) {
    Monitor().logWithLevel(1, 7008, "Event filter does not have parameter name. Audience filter will not be evaluated");
    return std::nullopt;
  }
  auto parameter = parameters.find(*name);
  const APMValue* value = parameter == parameters.end() ? nullptr : &parameter->second;
  if (value == nullptr) {
    Monitor().logWithLevel(3, 7009,
                           "Event does not have parameter required by filter. Audience filter will not be evaluated");
    return std::nullopt;
  }
  // Text is refused here when the filter has no string field, even if it reads as a number. The
  // generic evaluate would compare "5" as 5, and property filters, which skip this method, do get
  // that comparison.
  if (value->isString() && !filter.hasStringField) {
    if (!APMMonitor::skipLine()) {
      Monitor().logWithLevel(3, 7010,
                             "Event param is a string and the filter does not have a string filter. Audience "
                             "filter will not be evaluated. Event name, event params, filter",
                             eventName, value->description(), APMFilterLogContext("APMPBFilter", *filter.message));
    }
    return std::nullopt;
  }
  return evaluate(filter, *value, scope, limitReached);
}

std::optional<bool> APMAudienceFilterEvaluator::evaluate(const EventFilter& filter, const std::string& eventName,
                                                         const Parameters& parameters,
                                                         const APMEventAggregates* aggregates,
                                                         APMAudienceEvaluationScope& scope, bool* limitReached) {
  if (limitReached != nullptr) *limitReached = false;
  auto answer = evaluateEventName(filter.eventName, eventName);
  if (!answer) return answer;
  if (filter.count) {
    answer = evaluateCount(*filter.count, filter.sessionScoped, eventName, aggregates);
    // False and none both end the evaluation before a parameter is looked at. A count test that
    // fails thus answers false even where a missing parameter would have given none.
    if (!answer || !*answer) return answer;
  }
  for (const Filter& parameterFilter : filter.parameters) {
    answer = evaluateParameter(parameterFilter, eventName, parameters, scope, limitReached);
    // Returning at once also keeps limitReached as this parameter's test left it; the next
    // evaluateParameter call would clear it.
    if (!answer || !*answer) return answer;
  }
  return true;
}

std::optional<bool> APMAudienceFilterEvaluator::evaluate(const PropertyFilter& filter,
                                                         const APMUserAttribute& property,
                                                         APMAudienceEvaluationScope& scope, bool* limitReached) {
  if (limitReached != nullptr) *limitReached = false;
  // As with event names, a filter without a property name matches no property and gives none.
  if (filter.propertyName != property.name()) {
    Monitor().logWithLevel(1, 7013,
                           "User property name does not match property filter name. Audience filter will not be "
                           "evaluated");
    return std::nullopt;
  }
  if (!filter.filter) {
    Monitor().logWithLevel(1, 7014, "Property filter does not have filter. Audience filter will not be evaluated");
    return std::nullopt;
  }
  // The generic evaluate would answer none for an array as well; stopping here gives a log line
  // that names the property.
  if (property.value().isArray()) {
    Monitor().logWithLevel(1, 7015, "Unknown user property type. Audience filter will not be evaluated. Property Name",
                           property.name());
    return std::nullopt;
  }
  return evaluate(*filter.filter, property.value(), scope, limitReached);
}

// The scope is made for this call alone, so nothing worked out in it carries over to the next.
// Callers testing many filters on the same values can share one through the prepared forms.
std::optional<bool> APMAudienceFilterEvaluator::evaluateFilter(const APMPBFilter& filter, const APMValue& value,
                                                               bool* limitReached) {
  APMAudienceEvaluationScope scope;
  return evaluate(prepare(filter, nullptr), value, scope, limitReached);
}

std::optional<bool> APMAudienceFilterEvaluator::evaluateEventFilter(const APMPBEventFilter* filter,
                                                                    const std::string& eventName,
                                                                    const Parameters& parameters,
                                                                    const APMEventAggregates* aggregates,
                                                                    bool* limitReached) {
  // Cleared here as well because the null return below never reaches the evaluate that would clear
  // it.
  if (limitReached != nullptr) *limitReached = false;
  if (filter == nullptr) {
    Monitor().logWithLevel(1, 7004, "Event filter is nil. Audience filter will not be evaluated");
    return std::nullopt;
  }
  APMAudienceEvaluationScope scope;
  return evaluate(prepare(*filter, nullptr), eventName, parameters, aggregates, scope, limitReached);
}

std::optional<bool> APMAudienceFilterEvaluator::evaluatePropertyFilter(const APMPBPropertyFilter* filter,
                                                                       const APMUserAttribute* property,
                                                                       bool* limitReached) {
  // Reset before both null checks, so a flag left set by an earlier call does not outlive an early
  // return.
  if (limitReached != nullptr) *limitReached = false;
  if (filter == nullptr) {
    Monitor().logWithLevel(1, 7011, "Property filter is nil. Audience filter will not be evaluated");
    return std::nullopt;
  }
  if (property == nullptr) {
    Monitor().logWithLevel(1, 7012, "User property is nil. Audience filter will not be evaluated");
    return std::nullopt;
  }
  APMAudienceEvaluationScope scope;
  return evaluate(prepare(*filter, nullptr), *property, scope, limitReached);
}
