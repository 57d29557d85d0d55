/*
 * Each call builds a matcher for just this filter and drops it on return, so a caller that tests
 * many values against one filter pays for the folding or compiling every time.
 */
#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"

#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

bool APMAudienceStringFilter::isValidStringFilter(const APMPBStringFilter& filter,
                                                  APMAudienceStringMatcher::Regexes* regexes) {
  return APMAudienceStringMatcher(filter, regexes).isValid();
}

std::optional<bool> APMAudienceStringFilter::evaluateStringFilter(const APMPBStringFilter& filter,
                                                                  const std::optional<std::string>& value,
                                                                  bool* limitReached) {
  APMAudienceEvaluationScope scope;
  // Without shared patterns the regular expression, and any mark that it ran over its limit, goes
  // with the matcher; limitReached is how the caller learns of it.
  return APMAudienceStringMatcher(filter, nullptr).evaluate(value ? &*value : nullptr, scope, limitReached);
}
