// A compiled pattern's matcher, reset for each subject (making one costs
// about as much as a short match), whose work is held to a CPU-time
// allowance as it goes. The match engine counts a step only when it saves
// a backtracking state, not the characters a back-reference or a literal
// compares, so its own step limit lets one match run for seconds: here the
// allowance is looked at on every step, at every start position the search
// tries, and every time the engine reads past a short run of the subject,
// and a match whose allowance is spent is stopped mid-way. A match's time
// counts from its first step or after its first few looks, so that cheap
// matches (ending within them) share an allowance without spending it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Analytics/Interpreter/APMPCpuAllowance.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"

U_NAMESPACE_BEGIN
class RegexMatcher;
U_NAMESPACE_END

class APMPRegexMatcher {
 public:
  // Looks at the allowance a match goes through before its time counts.
  // Each start position the search tries and each read past a run is one,
  // counted alike on any machine, and a step ends them: a match that ends
  // within them is answered however little of the allowance is left.
  static constexpr int32_t kGraceLooks = 32;
  // Enough for a search that takes no step to try every start position of
  // a subject of this many units, reading across a run's end and back from
  // each.
  static constexpr int32_t graceForScanOf(int32_t units) { return kGraceLooks + 3 * (units + 1); }

  struct Limits {
    int32_t steps = 0;       // the engine's own steps (ten thousand saved states each)
    int32_t stackBytes = 0;  // of backtracking stack
    int32_t graceLooks = kGraceLooks;
  };
  // The subject is read in runs of this many UTF-16 units (a subject that
  // fits one run is matched in place, the engine's fastest way): the most
  // the engine compares between two looks at the allowance is about this
  // many characters per saved state.
  static constexpr int64_t kRun = 128;

  // pattern: compiled, not null.
  explicit APMPRegexMatcher(APMPRegexSearch::Pattern pattern);
  ~APMPRegexMatcher();
  APMPRegexMatcher(const APMPRegexMatcher&) = delete;
  APMPRegexMatcher& operator=(const APMPRegexMatcher&) = delete;

  const APMPRegexSearch::Pattern& pattern() const { return pattern_; }

  // The first match anywhere in subject; kLimitReached with the status
  // U_REGEX_STOPPED_BY_CALLER when the allowance ran out before the answer.
  APMPRegexSearch::Result find(const std::u16string& subject, const Limits& limits, APMPCpuAllowance& allowance);

  struct Watch;

 private:
  APMPRegexSearch::Pattern pattern_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};
