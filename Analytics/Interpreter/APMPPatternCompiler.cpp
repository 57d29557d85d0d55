#include "Analytics/Interpreter/APMPPatternCompiler.h"

#include <unicode/utypes.h>

#include <algorithm>

#include "Platform/Foundation/Clock.h"

APMPPatternCompiler::Result APMPPatternCompiler::compile(const std::u16string& pattern, bool caseInsensitive,
                                                         uint64_t boundNanoseconds) {
  Result result;
  if (pattern.size() > APMPRegexSearch::kMaxPatternLength) {
    result.status = U_REGEX_PATTERN_TOO_BIG;
    return result;
  }
  // The engine's tables are loaded once for the process, not on this bound.
  APMPRegexSearch::warmUp();
  const double start = platform::Clock::threadCpuSeconds();
  auto spent = [start] {
    const double s = platform::Clock::threadCpuSeconds() - start + platform::Clock::threadCpuReadingSeconds();
    return s > 0 ? static_cast<uint64_t>(s * 1e9) : uint64_t(0);
  };
  const int64_t estimate = APMPRegexSearch::compileCost(pattern, caseInsensitive);
  if (estimate < 0 || static_cast<uint64_t>(estimate) > boundNanoseconds - std::min(boundNanoseconds, spent())) {
    result.status = U_REGEX_PATTERN_TOO_BIG;
    result.cost = spent();
    return result;
  }
  result.pattern = APMPRegexSearch::compile(pattern, caseInsensitive, &result.status);
  result.cost = spent();
  if (!result.pattern) {
    result.outcome = Outcome::kInvalid;
  } else {
    result.outcome = result.cost > boundNanoseconds ? Outcome::kOverran : Outcome::kCompiled;
  }
  return result;
}
