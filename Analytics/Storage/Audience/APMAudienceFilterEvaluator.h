// The tests that decide one audience filter: an event filter against an
// event, a property filter against a user property, and the generic filter
// with its number or string filter beneath both. Each answers true, false,
// or none when the filter or the input cannot be evaluated. Audience
// evaluation prepares each stored filter once per configuration (decoded,
// its string filter made ready) and evaluates the prepared form; the message
// forms below prepare and evaluate in one go.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Audience/APMAudienceComparisonValues.h"
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

class APMAudienceEvaluationScope;

class APMAudienceFilterEvaluator {
 public:
  using Parameters = std::map<std::string, APMValue, std::less<>>;

  // A generic filter made ready.
  struct Filter {
    std::optional<APMAudienceComparisonValues::Prepared> number;
    std::optional<APMAudienceStringMatcher> string;
    bool complement = false;
    std::optional<std::string> parameterName;
    bool hasStringField = false;
    // The message, for the log lines of a number filter (a string filter's
    // list is not held twice).
    std::shared_ptr<APMPBFilter> message;
  };
  struct EventFilter {
    std::optional<std::string> eventName;
    std::optional<APMAudienceComparisonValues::Prepared> count;
    bool sessionScoped = false;
    std::vector<Filter> parameters;
  };
  struct PropertyFilter {
    std::optional<std::string> propertyName;
    std::optional<Filter> filter;
  };

  static Filter prepare(const APMPBFilter& filter, APMAudienceStringMatcher::Regexes* regexes);
  static EventFilter prepare(const APMPBEventFilter& filter, APMAudienceStringMatcher::Regexes* regexes);
  static PropertyFilter prepare(const APMPBPropertyFilter& filter, APMAudienceStringMatcher::Regexes* regexes);

  static std::optional<bool> evaluate(const Filter& filter, const APMValue& value, APMAudienceEvaluationScope& scope,
                                      bool* limitReached);
  static std::optional<bool> evaluate(const EventFilter& filter, const std::string& eventName,
                                      const Parameters& parameters, const APMEventAggregates* aggregates,
                                      APMAudienceEvaluationScope& scope, bool* limitReached);
  // The parts of an event filter that evaluation answers one by one, so
  // that filters asking the same of an event share each answer: the
  // filter's event name (none, logged, when it is not the event's; else
  // true), its count test (the session's or the lifetime count by scope),
  // and one parameter test against the event's parameters. The filter's
  // answer is the first none or false of these, in that order, else true.
  static std::optional<bool> evaluateEventName(const std::optional<std::string>& filterEventName,
                                               const std::string& eventName);
  static std::optional<bool> evaluateCount(const APMAudienceComparisonValues::Prepared& count, bool sessionScoped,
                                           const std::string& eventName, const APMEventAggregates* aggregates);
  static std::optional<bool> evaluateParameter(const Filter& filter, const std::string& eventName,
                                               const Parameters& parameters, APMAudienceEvaluationScope& scope,
                                               bool* limitReached);
  static std::optional<bool> evaluate(const PropertyFilter& filter, const APMUserAttribute& property,
                                      APMAudienceEvaluationScope& scope, bool* limitReached);

  // A number filter wins over a string filter; the complement flag inverts
  // an answer but never makes one.
  // limitReached (optional): set when a regular expression stopped at its
  // limit, so that the caller can skip the filter from then on.
  static std::optional<bool> evaluateFilter(const APMPBFilter& filter, const APMValue& value,
                                            bool* limitReached = nullptr);
  // The event's count (session or lifetime, by the filter's scope) and each
  // parameter filter in order; the first false or none decides.
  static std::optional<bool> evaluateEventFilter(const APMPBEventFilter* filter, const std::string& eventName,
                                                 const Parameters& parameters, const APMEventAggregates* aggregates,
                                                 bool* limitReached = nullptr);
  static std::optional<bool> evaluatePropertyFilter(const APMPBPropertyFilter* filter,
                                                    const APMUserAttribute* property, bool* limitReached = nullptr);
};
