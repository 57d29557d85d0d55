// One bounded regular-expression search (ICU): the first match anywhere in
// the subject, under a limit of match-engine steps and of backtracking stack.
// A limit reached is its own outcome, so that callers never wait on a hostile
// pattern and can tell "no match" from "no answer".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

class APMPRegexSearch {
 public:
  enum class Outcome { kFound, kNotFound, kBadPattern, kLimitReached, kFailed };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    int32_t status = 0;  // the ICU error code when not found
    int32_t start = -1;  // of the match, in UTF-16 units
    int32_t end = -1;
    int32_t steps = 0;  // whole match-engine steps the search took
  };
  // A pattern compiled once, for callers that search with it many times.
  using Pattern = std::shared_ptr<const icu::RegexPattern>;

  // What a compile may cost, before it is made: the sets it builds (a
  // Unicode property, a named character, a class closed over case) cost
  // from microseconds to tens of milliseconds each, the rest of a pattern
  // well under a microsecond a unit. The weight is about the milliseconds
  // the costliest sets of each kind take: 1 for a property, 8 for one
  // closed over case, 3 for a bracket class closed over case (none for a
  // small one: literals and ranges of at most 256 characters in all, which
  // cost microseconds), 4 for a named character, 16 for a property of emoji
  // sequences (40 closed over case).
  // Read conservatively: what looks like a set in a comment or a quotation
  // counts too, and case is taken as ignored everywhere once the pattern
  // can turn it on.
  static int32_t compileWeight(const std::u16string& pattern);
  // A compile a runtime may ask for at once: at most 4,096 units, as an
  // audience's pattern, and a weight of at most 16, about what a run's whole
  // budget of work is worth.
  static constexpr size_t kMaxPatternLength = 4096;
  static constexpr int32_t kMaxCompileWeight = 16;

  // True when pattern compiles (caseInsensitive as find would compile it).
  static bool compiles(const std::u16string& pattern, bool caseInsensitive, int32_t* status = nullptr);
  // nullptr (with the ICU status) when it does not compile.
  static Pattern compile(const std::u16string& pattern, bool caseInsensitive, int32_t* status = nullptr);
  static Result find(const std::u16string& pattern, const std::u16string& subject, bool caseInsensitive,
                     int32_t timeLimitSteps, int32_t stackLimitBytes);
  static Result find(const icu::RegexPattern& pattern, const std::u16string& subject, int32_t timeLimitSteps,
                     int32_t stackLimitBytes);
};
