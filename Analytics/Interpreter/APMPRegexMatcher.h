// A compiled pattern's matcher, reset for each subject (making one costs
// about as much as a short match), whose work is priced from what the
// match engine does and held to an allowance of work units as it goes,
// never to a clock: the same subject costs the same on any machine.
//
// The engine counts each backtracking state it saves, the start positions
// a search tries, and, the subject being handed to it in runs, each read
// past a run. Between two of these it does at most one pass over the
// pattern's operations (its counted loops unrolled), each comparing at
// most a run of the subject (a back-reference or a look-around compares a
// whole capture in one operation): that bound, computed from the pattern's
// text and the subject's length, is what each is charged. An over-charge
// for ordinary patterns, never an under-charge for hostile ones. The
// allowance is looked at on each of them (the engine reports its saved
// states ten thousand at a time), and a match whose allowance is spent is
// stopped mid-way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Analytics/Interpreter/APMPMatchAllowance.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"

U_NAMESPACE_BEGIN
class RegexMatcher;
U_NAMESPACE_END

class APMPRegexMatcher {
 public:
  // Looks (start positions and reads past a run) a match may take before
  // its work counts against the allowance; its first ten thousand saved
  // states end them. Counted alike on any machine: a match that ends
  // within them spends nothing of the allowance.
  static constexpr int32_t kGraceLooks = 32;
  // Enough for a search that saves few states to try every start position
  // of a subject of this many units, reading across a run's end and back
  // from each.
  static constexpr int32_t graceForScanOf(int32_t units) { return kGraceLooks + 3 * (units + 1); }

  struct Limits {
    int32_t steps = 0;       // the engine's own steps (ten thousand saved states each)
    int32_t stackBytes = 0;  // of backtracking stack
    int32_t graceLooks = 0;
    // The caller holds the steps to a budget of its own (an audience's):
    // saved states are charged only what a back-reference or look-around
    // may compare after each.
    bool savesBudgeted = false;
  };
  // The subject is read in runs of this many UTF-16 units (a subject that
  // fits one run is matched in place, the engine's fastest way).
  static constexpr int64_t kRun = 128;

  // The prices, in work units (about a nanosecond each): a match set up;
  // a start position tried or a run read, besides what the engine may do
  // after it; a state saved (a frame copied), besides the same.
  static constexpr uint64_t kMatchCost = 256;
  static constexpr uint64_t kLookCost = 8;
  static constexpr uint64_t kSaveCost = 8;
  // A matcher whose stack may have grown past this many bytes is let go
  // after its match, so that what a load keeps stays small.
  static constexpr uint64_t kKeptStackBytes = 64 * 1024;

  // pattern: compiled, not null; source: its text, which its prices are
  // read from; caseInsensitive as it was compiled.
  APMPRegexMatcher(APMPRegexSearch::Pattern pattern, const std::u16string& source, bool caseInsensitive);
  ~APMPRegexMatcher();
  APMPRegexMatcher(const APMPRegexMatcher&) = delete;
  APMPRegexMatcher& operator=(const APMPRegexMatcher&) = delete;

  const APMPRegexSearch::Pattern& pattern() const { return pattern_; }

  // What the engine may do after each start position, run read or saved
  // state over a subject of this many units: the pattern's operations,
  // and a run (or the subject, when shorter) for each that may compare
  // one.
  uint64_t workAfterLook(size_t subjectUnits) const;

  // The first match anywhere in subject, its work priced and taken from
  // the allowance (past the grace); kLimitReached with the status
  // U_REGEX_STOPPED_BY_CALLER when the allowance ran out before the answer.
  // Result::charged is what it took.
  APMPRegexSearch::Result find(const std::u16string& subject, const Limits& limits, APMPMatchAllowance& allowance);

  struct Watch;

 private:
  APMPRegexSearch::Pattern pattern_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  uint64_t operations_;   // the pattern's units, counted loops unrolled (twice, ignoring case)
  uint64_t comparers_;    // operations that may compare a run (back-references, look-arounds, loops), ignoring case four times
  uint64_t references_;   // back-references and look-arounds, ignoring case four times
  uint64_t frameBytes_;   // a saved state's most
};
