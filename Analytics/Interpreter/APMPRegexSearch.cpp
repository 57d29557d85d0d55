#include "Analytics/Interpreter/APMPRegexSearch.h"

#include <unicode/regex.h>

#include <memory>

namespace {

std::unique_ptr<icu::RegexPattern> Compile(const std::u16string& pattern, bool caseInsensitive, UErrorCode& status) {
  UParseError parseError;
  icu::UnicodeString p(false, pattern.data(), static_cast<int32_t>(pattern.size()));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(p, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) compiled.reset();
  return compiled;
}

// Called by the match engine once per step: counts them and lets it go on.
UBool CountStep(const void* context, int32_t steps) {
  *static_cast<int32_t*>(const_cast<void*>(context)) = steps;
  return true;
}

}  // namespace

bool APMPRegexSearch::compiles(const std::u16string& pattern, bool caseInsensitive, int32_t* status) {
  return compile(pattern, caseInsensitive, status) != nullptr;
}

APMPRegexSearch::Pattern APMPRegexSearch::compile(const std::u16string& pattern, bool caseInsensitive,
                                                  int32_t* status) {
  UErrorCode error = U_ZERO_ERROR;
  Pattern compiled = Compile(pattern, caseInsensitive, error);
  if (status != nullptr) *status = static_cast<int32_t>(error);
  return compiled;
}

APMPRegexSearch::Result APMPRegexSearch::find(const std::u16string& pattern, const std::u16string& subject,
                                              bool caseInsensitive, int32_t timeLimitSteps, int32_t stackLimitBytes) {
  UErrorCode status = U_ZERO_ERROR;
  auto compiled = Compile(pattern, caseInsensitive, status);
  if (!compiled) {
    Result result;
    result.outcome = Outcome::kBadPattern;
    result.status = static_cast<int32_t>(U_FAILURE(status) ? status : U_REGEX_INTERNAL_ERROR);
    return result;
  }
  return find(*compiled, subject, timeLimitSteps, stackLimitBytes);
}

APMPRegexSearch::Result APMPRegexSearch::find(const icu::RegexPattern& pattern, const std::u16string& subject,
                                              int32_t timeLimitSteps, int32_t stackLimitBytes) {
  Result result;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(false, subject.data(), static_cast<int32_t>(subject.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(s, status));
  if (U_SUCCESS(status)) matcher->setTimeLimit(timeLimitSteps, status);
  if (U_SUCCESS(status)) matcher->setStackLimit(stackLimitBytes, status);
  if (U_SUCCESS(status)) matcher->setMatchCallback(CountStep, &result.steps, status);
  bool found = U_SUCCESS(status) && matcher->find(status);
  if (found) {
    result.start = matcher->start(status);
    result.end = matcher->end(status);
  }
  result.status = static_cast<int32_t>(status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    result.outcome = Outcome::kLimitReached;
  } else if (U_FAILURE(status)) {
    result.outcome = Outcome::kFailed;
  } else {
    result.outcome = found ? Outcome::kFound : Outcome::kNotFound;
  }
  return result;
}
