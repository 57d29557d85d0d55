/*
 * Estimates a compile from the pattern's text and starts it only when the estimate fits both
 * kPatternBound and the caller's bound. price reports a refusal as -1, which compile turns into a
 * refused result.
 */
#include "Analytics/Interpreter/APMPPatternCompiler.h"

#include <unicode/utypes.h>

int64_t APMPPatternCompiler::price(const std::u16string& pattern, bool caseInsensitive) {
  if (pattern.size() > APMPRegexSearch::kMaxPatternLength) return -1;
  // The engine's tables, loaded once for the process, are no pattern's cost.
  APMPRegexSearch::warmUp();
  const int64_t estimate = APMPRegexSearch::compileCost(pattern, caseInsensitive);
  return estimate < 0 || static_cast<uint64_t>(estimate) > kPatternBound ? -1 : estimate;
}

APMPPatternCompiler::Result APMPPatternCompiler::compile(const std::u16string& pattern, bool caseInsensitive,
                                                         uint64_t bound) {
  Result result;
  const int64_t estimate = price(pattern, caseInsensitive);
  if (estimate < 0 || static_cast<uint64_t>(estimate) > bound) {
    // outcome and cost keep their defaults, kRefused and 0, so only the status is set.
    result.status = U_REGEX_PATTERN_TOO_BIG;
    return result;
  }
  result.cost = static_cast<uint64_t>(estimate);
  result.pattern = APMPRegexSearch::compile(pattern, caseInsensitive, &result.status);
  // A null pattern here means that the engine rejected the text.
  result.outcome = result.pattern ? Outcome::kCompiled : Outcome::kInvalid;
  return result;
}
