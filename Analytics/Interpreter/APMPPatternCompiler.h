// Compiles a pattern only when the most its compile may cost fits a bound,
// and measures what it did cost: the one way every holder of patterns that
// come from outside (a program's literals, a configuration's filters)
// compiles them. A compile cannot be stopped once begun, so it is priced
// before it starts, and the CPU time of the thread it ran on is what it is
// charged.
#pragma once

#include <cstdint>
#include <string>

#include "Analytics/Interpreter/APMPRegexSearch.h"

class APMPPatternCompiler {
 public:
  // kRefused: longer than APMPRegexSearch::kMaxPatternLength, or its
  // estimate exceeds the bound; nothing was compiled. kOverran: compiled,
  // yet it took more than the bound (the estimate erred low).
  enum class Outcome { kCompiled, kInvalid, kRefused, kOverran };
  struct Result {
    Outcome outcome = Outcome::kRefused;
    APMPRegexSearch::Pattern pattern;  // set for kCompiled and kOverran
    int32_t status = 0;                // the engine's error for kInvalid
    uint64_t cost = 0;                 // nanoseconds of CPU time spent, pricing included
  };
  // The most one pattern of a configuration may be estimated to cost: the
  // bound a program's load has for all of its literal patterns.
  static constexpr uint64_t kPatternBound = uint64_t(1) << 26;

  static Result compile(const std::u16string& pattern, bool caseInsensitive, uint64_t boundNanoseconds);
};
