// The patterns a program writes as literals (the text a search or a match
// is called with, written in the program itself), compiled when the
// program is loaded: no event's run then has to guess what they cost
// before compiling them, and a program's first event after a load runs
// as its later ones do. The compiles are charged the CPU time they take
// to a bound of the load's own, the compile work the pattern cache holds
// (about 67 ms), and each starts only when its estimate fits what is left
// of that bound. What does not fit, or lies past the cache's count of
// patterns, is compiled by the run that asks for it, as any pattern made
// at run time is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPEntity.h"
#include "Analytics/Interpreter/APMPPatternCache.h"

class APMPLiteralPatterns {
 public:
  // CPU time, in nanoseconds, a load may spend compiling its literals.
  static constexpr uint64_t kLoadBudget = APMPPatternCache::kMaxCost;

  // Each literal pattern of the program, once, in the program's order.
  static std::vector<std::u16string> find(const APMPProgram& program);
  // Compiles the patterns not yet held into cache, in order, while their
  // estimates fit what is left of the load's bound; the nanoseconds spent.
  static uint64_t compile(const std::vector<std::u16string>& patterns, APMPPatternCache& cache);
};
