// The string-filter test of an audience filter. Answers true, false, or
// none when the filter or the value cannot be evaluated. Regular expressions
// run under a step and stack limit: a server pattern never stalls the worker
// queue, and one that reaches the limit gives no answer. (Audience
// evaluation prepares each filter once, APMAudienceStringMatcher; these are
// the one-off forms.)
#pragma once

#include <optional>
#include <string>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

class APMAudienceStringFilter {
 public:
  enum MatchType { kUnknown = 0, kRegex = 1, kBeginsWith = 2, kEndsWith = 3, kContains = 4, kExact = 5, kInList = 6 };

  // Whether the filter can be evaluated at all (logs each fault). regexes:
  // where its pattern comes from (a configuration's), else compiled alone.
  static bool isValidStringFilter(const APMPBStringFilter& filter,
                                  APMAudienceStringMatcher::Regexes* regexes = nullptr);
  // value: none when the caller has no string. limitReached (optional) is
  // set when a regular expression stopped at its limit: the caller skips the
  // filter until its definition changes.
  static std::optional<bool> evaluateStringFilter(const APMPBStringFilter& filter,
                                                  const std::optional<std::string>& value,
                                                  bool* limitReached = nullptr);
};
