// One bounded regular-expression search (ICU): the first match anywhere in
// the subject, under a limit of match-engine steps and of backtracking stack.
// A limit reached is its own outcome, so that callers never wait on a hostile
// pattern and can tell "no match" from "no answer".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

class APMPRegexSearch {
 public:
  // kLimitReached: the engine's step or stack limit (status U_REGEX_TIME_OUT
  // or U_REGEX_STACK_OVERFLOW), or the work an APMPRegexMatcher was given,
  // spent mid-way (U_REGEX_STOPPED_BY_CALLER).
  enum class Outcome { kFound, kNotFound, kLimitReached, kFailed };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    int32_t status = 0;  // the ICU error code when not found
    int32_t start = -1;  // of the match, in UTF-16 units
    int32_t end = -1;
    int32_t steps = 0;  // whole match-engine steps the search took
    uint64_t charged = 0;  // work units an APMPRegexMatcher took from its allowance
    uint64_t graced = 0;   // and those it did in its grace, free
  };
  // A pattern compiled once, for callers that search with it many times.
  // Its start set, when it has one of more than kSmallSetRanges ranges, is
  // frozen (kept read-only with look-up tables, about a kilobyte): the
  // engine otherwise searches its ranges at every position past the first
  // 256 code points, 25-30 ns a position for a class of letters; a set of
  // so few ranges is searched about as fast as the tables are read.
  using Pattern = std::shared_ptr<const icu::RegexPattern>;
  static constexpr int32_t kSmallSetRanges = 8;

  // The most a compile may cost, in nanoseconds, before it is made, from
  // the engine's measured costs of what it builds: the sets (a Unicode
  // property, a set escape inside brackets, a class closed over case, about
  // the number of characters it covers), then a tenth of a microsecond a
  // unit for the rest. Read conservatively: what looks like a set in a
  // comment or a quotation counts too, and case is taken as ignored
  // everywhere once the pattern can turn it on.
  static int64_t compileCost(const std::u16string& pattern, bool caseInsensitive);
  // Where the comment the engine reads at pattern[at] ("(?#" to its first
  // ')') ends, past that ')'; `at` when none begins there. Every reader of
  // a pattern's text skips it as the engine does, so that nothing in it (a
  // '[', say) hides the pattern after it from a price.
  static size_t commentEnd(const std::u16string& pattern, size_t at);
  // The units an escape at pattern[at] (a '\') takes before what it
  // escapes is done with: two, or three for a control character ("\cX",
  // whose X is data, a ']' or a '[' included).
  static size_t escapeUnits(const std::u16string& pattern, size_t at);
  // Where the class opening at pattern[at] (a '[') ends, past its ']', as
  // the engine reads it: nested classes, escapes and quoted text are its
  // members.
  static size_t classEnd(const std::u16string& pattern, size_t at);
  // Where each group of pattern opens (its '('), as the engine reads the
  // text: none escaped, quoted, inside a class or inside a comment.
  static std::vector<size_t> groupsOf(const std::u16string& pattern);
  // Whether a flags group of pattern may turn flag on (a letter before any
  // '-' of "(?flags)" or "(?flags:").
  static bool mayTurnOn(const std::u16string& pattern, char16_t flag);
  // Loads the engine's character data (what it builds once for each kind
  // of property) and the estimate's tables, which the first pattern of the
  // process using them would otherwise pay for: no program should.
  static void warmUp();
  // Longest pattern a runtime compiles, as an audience's.
  static constexpr size_t kMaxPatternLength = 4096;

  // True when pattern compiles (caseInsensitive as compile takes it).
  static bool compiles(const std::u16string& pattern, bool caseInsensitive, int32_t* status = nullptr);
  // nullptr (with the ICU status) when it does not compile.
  static Pattern compile(const std::u16string& pattern, bool caseInsensitive, int32_t* status = nullptr);
  // Compiles made in this process, by any caller: what tests count.
  static uint64_t compileCount();
  static Result find(const icu::RegexPattern& pattern, const std::u16string& subject, int32_t timeLimitSteps,
                     int32_t stackLimitBytes);
};
