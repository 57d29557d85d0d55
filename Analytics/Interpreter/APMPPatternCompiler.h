// Compiles a pattern from outside (a program's, a configuration's filter)
// only when what its text says the compile may cost fits a bound: the one
// way every holder of such patterns compiles them. A compile cannot be
// stopped once begun, so it is priced before it starts, from the text
// alone, and never timed: whether a pattern is compiled or refused is the
// same on every machine, under any load.
#pragma once

#include <cstdint>
#include <string>

#include "Analytics/Interpreter/APMPRegexSearch.h"

class APMPPatternCompiler {
 public:
  // kRefused: longer than APMPRegexSearch::kMaxPatternLength, or its
  // estimate exceeds the bound or kPatternBound; nothing was compiled.
  enum class Outcome { kCompiled, kInvalid, kRefused };
  struct Result {
    Outcome outcome = Outcome::kRefused;
    APMPRegexSearch::Pattern pattern;  // set for kCompiled
    int32_t status = 0;                // the engine's error for kInvalid, U_REGEX_PATTERN_TOO_BIG for kRefused
    uint64_t cost = 0;                 // the estimate paid for, in nanoseconds (0 when refused)
  };
  // The most one pattern may be estimated to cost, wherever it comes from
  // (about 67 ms).
  static constexpr uint64_t kPatternBound = uint64_t(1) << 26;

  // The estimate of pattern's compile in nanoseconds, from its text; -1
  // when it is refused on its own (too long, or past kPatternBound).
  static int64_t price(const std::u16string& pattern, bool caseInsensitive);
  // Compiles pattern when its price fits bound; what the holder then pays
  // is the result's cost.
  static Result compile(const std::u16string& pattern, bool caseInsensitive, uint64_t bound);
};
