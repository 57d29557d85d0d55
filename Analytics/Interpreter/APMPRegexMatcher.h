// A compiled pattern's matcher, reset for each subject (making one costs
// about as much as a short match), whose work is priced from what the
// match engine does and held to an allowance of work units as it goes,
// never to a clock: the same subject costs the same on any machine.
//
// The engine reports the backtracking states it saves (every few, as its
// step counter is set to call back), the start positions a search tries,
// and, the subject being handed to it in short runs, each read past a run.
// Between two of these its reads stay inside the current run, except where
// a look-around or a back-reference moves them (a back-reference compares
// a whole capture in one operation): so each is charged one pass over the
// pattern's operations along its longest path (one alternative of each
// group, counted loops unrolled), weighed by their measured cost, and a run
// of the subject for the pass and for each of those. A pattern the engine
// knows must start with a code point or a set is run only at positions
// that begin with one: the others cost a look, and are paid for a run at a
// time, as the search reaches them; the first read of each run is the
// search moving on, also a look. An over-charge for ordinary patterns,
// never an under-charge for hostile ones; a match whose allowance is spent
// is stopped mid-way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Analytics/Interpreter/APMPMatchAllowance.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"

U_NAMESPACE_BEGIN
class RegexMatcher;
class RegexPattern;
class UnicodeSet;
U_NAMESPACE_END

class APMPRegexMatcher {
 public:
  // Looks (start positions and reads past a run) a match may take before
  // its work counts against the allowance; its first ten thousand saved
  // states (or Limits::graceUnits of priced work) end them. Counted alike on any machine: a match that ends
  // within them spends nothing of the allowance.
  static constexpr int32_t kGraceLooks = 32;
  // Enough for a search that saves few states to try every start position
  // of a subject of this many units, reading across a run's end and back
  // from each, in runs of 16 as often as it did in runs of 128.
  static constexpr int32_t graceForScanOf(int32_t units) { return kGraceLooks + 24 * (units + 1); }

  struct Limits {
    // Steps of ten thousand saved states, counted by the matcher (past
    // them: kLimitReached, U_REGEX_TIME_OUT); 0 for none.
    int32_t steps = 0;
    int32_t stackBytes = 0;  // of backtracking stack
    int32_t graceLooks = 0;
    // When not 0, the grace also ends once the match's priced work passes
    // this many units: a pattern may do thousands of operations between
    // two saved states, and its first ten thousand would otherwise be free.
    uint64_t graceUnits = 0;
  };
  // The subject is read in runs of this many UTF-16 units (a subject that
  // fits one run is matched in place). Short, since the pass after each
  // look is charged a run: with runs of 128, an e-mail search over 3,000
  // units of prose was priced 70 times its cost.
  static constexpr int64_t kRun = 16;
  // Saved states are looked at about every this many units of their price,
  // so that no more than this goes unseen between two looks.
  static constexpr uint64_t kObserveUnits = uint64_t(1) << 16;

  // The prices, in work units (about a nanosecond each): a match set up;
  // a start position tried or a run read, besides what the engine may do
  // after it; a state saved (a frame copied), besides the same.
  static constexpr uint64_t kMatchCost = 256;
  static constexpr uint64_t kLookCost = 8;
  static constexpr uint64_t kSaveCost = 8;
  // A line's or a run's start, besides a start position's price: the
  // engine's search set up again there (about 40-70 ns a start in all,
  // measured over 256 one-unit lines and 256 spaces before a word loop).
  static constexpr uint64_t kRunStartCost = 16;
  // A start position the search passes over without running the pattern
  // (its code point cannot begin a match): a code point read and looked up.
  static constexpr uint64_t kSkipCost = 4;
  // Besides, a code point of the basic plane past the first 256 looked up
  // in the code points between which a word boundary never holds (a frozen
  // set's tables); past the plane, a search of its ranges, priced as a start
  // set's.
  static constexpr uint64_t kWordSkipCost = 8;
  // A run read again (a pass going back over what the search read, a
  // back-reference's capture compared): the engine moves its text there
  // through the matcher's reads, each a call and a run set up.
  static constexpr uint64_t kRereadCost = 32;
  // A unit of the subject folded to learn how far it grows, for a pattern
  // comparing back-references ignoring case.
  static constexpr uint64_t kFoldReadCost = 4;
  // A unit of a run read when the pattern asks for Unicode word boundaries
  // ((?w) with \b or \B): the break iterator segments what it reads, CJK
  // and Thai through a dictionary, at up to about 230 ns a unit.
  static constexpr uint64_t kSegmentedUnitCost = 160;
  // A matcher whose stack may have grown past this many bytes is let go
  // after its match, so that what a load keeps stays small.
  static constexpr uint64_t kKeptStackBytes = 64 * 1024;
  // And so is one whose saved state may take more than this many bytes.
  static constexpr uint64_t kKeptFrameBytes = 4 * 1024;

  // pattern: compiled, not null; source: its text, which its prices are
  // read from; caseInsensitive as it was compiled.
  APMPRegexMatcher(APMPRegexSearch::Pattern pattern, const std::u16string& source, bool caseInsensitive);
  ~APMPRegexMatcher();
  APMPRegexMatcher(const APMPRegexMatcher&) = delete;
  APMPRegexMatcher& operator=(const APMPRegexMatcher&) = delete;

  const APMPRegexSearch::Pattern& pattern() const { return pattern_; }

  // What the engine may do after each start position, run read or saved
  // state over a subject of this many units: the pattern's weighed
  // operations, and a run (or the subject, when shorter) for the pass and
  // for each look-around or back-reference, four times ignoring case.
  // foldQuarters: how many quarter units a unit of the subject folds to
  // (4 or more), read for a pattern that compares back-references ignoring case.
  uint64_t workAfterLook(size_t subjectUnits, uint64_t foldQuarters = 4) const;
  // Bytes of backtracking stack one saved state takes, read high.
  uint64_t frameBytes() const { return frameBytes_; }

  // The first match anywhere in subject, its work priced and taken from
  // the allowance (past the grace); kLimitReached with the status
  // U_REGEX_STOPPED_BY_CALLER when the allowance ran out before the answer.
  // Result::charged is what it took.
  APMPRegexSearch::Result find(const std::u16string& subject, const Limits& limits, APMPMatchAllowance& allowance);

  struct Watch;

  // Where a search for a pattern need try. A pattern that begins (after
  // flag groups and comments, or inside groups that do not capture and are
  // gone through at least once) with a loop over a set, with no
  // alternative beside it and no \G, matches from inside a run of the
  // set's characters only if it also matches from where the run starts
  // (the loop takes the units between): so the first run start that
  // matches is the search's first match, and the same match, and every
  // other position would scan the rest of its run again for no answer of
  // its own. kLineStarts: a loop of any character, `.*` or `.+`, greedy or
  // lazy (a run: a line). kRunStarts: a loop of at least one of a class or
  // a class escape, `[\w.+-]+` or `\w+?` (its set is the one the engine
  // reads as where a match may begin, so only where each turn of the loop
  // takes one code point of it: ignoring case, a class the engine made a
  // string of, `[ﬀ]`, is tried at every position), each run tried from its
  // first code point of the set. setEnd, for kRunStarts: where the loop's
  // set ends in the text. kWordStarts: a word boundary, `\b` (not under
  // (?w), whose boundaries are the break iterator's): a match begins where
  // the engine's boundary holds, so never between two letters, digits or
  // underscores that are neither marks nor format characters (the engine
  // looks past those for the code point before); every other position is
  // tried, the set it begins a match with applied.
  enum class Starts { kEveryPosition, kLineStarts, kRunStarts, kWordStarts };
  static Starts startsOf(const std::u16string& pattern, size_t* setEnd = nullptr);
  // Where this matcher's search tries: startsOf, or every position where
  // the compiled pattern gives no exact run (see the constructor).
  Starts starts() const { return starts_; }

  // Where the engine runs the pattern in a search, read from the compiled
  // pattern: after its hint of how a match starts, a position whose first
  // code point cannot begin one is passed over.
  struct Start {
    enum Kind { kAnywhere, kChar, kSet, kSubjectStart } kind = kAnywhere;
    UChar32 initialChar = 0;
    const icu::UnicodeSet* set = nullptr;  // the pattern's, which it outlives
    // A set of a few ranges past the first 256 code points (a case-ignored
    // letter's, a short class) is looked up in them inline: a call into the
    // set cost more than the search of so few. A larger one is frozen when
    // its pattern is compiled (APMPRegexSearch::compile), so that it answers
    // from tables.
    static constexpr int32_t kInlineRanges = APMPRegexSearch::kSmallSetRanges;
    int32_t inlined = -1;  // how many, or -1: more, looked up in the set
    // Each range's first code point and how many follow it.
    uint32_t rangeFirst[kInlineRanges] = {};
    uint32_t rangeSpan[kInlineRanges] = {};
    // The whole set's ranges in the BMP, when there are at most
    // kInlineRanges of them (the last repeated to fill), for sixteen units
    // tested at a time; 0: none there, -1: more.
    int32_t unitRanges = -1;
    uint16_t unitFirst[kInlineRanges] = {};
    uint16_t unitSpan[kInlineRanges] = {};
    // In order: the search stops at the first range past c.
    bool inRanges(char32_t c) const {
      for (int32_t r = 0; r < inlined && c >= rangeFirst[r]; ++r) {
        if (c - rangeFirst[r] <= rangeSpan[r]) return true;
      }
      return false;
    }
    uint64_t latin[4] = {0, 0, 0, 0};  // of the first 256 code points, those it begins with
    // The same as ranges of bytes, when there are at most kLatinRanges of
    // them (a class of word characters has ten): sixteen units of Latin
    // text, the most common, are tested at once, a byte each, against each
    // range's first code point and span. -1: more.
    static constexpr int32_t kLatinRanges = 16;
    int32_t latinRanges = -1;
    uint8_t latinFirst[kLatinRanges] = {};
    uint8_t latinSpan[kLatinRanges] = {};
    int64_t shortest = 0;                  // UTF-16 units a match takes at least
    // A position passed over whose code point is a set's past the first
    // 256 (its ranges searched, by the engine and by the matcher), or a
    // literal's from 0xD800 up (read through a call).
    uint64_t wideSkipCost = kSkipCost;
    char32_t wideFrom = 0x110000;  // the code points it is for
    // What passing over a position starting with c costs.
    uint64_t skipCost(char32_t c) const { return c >= wideFrom ? wideSkipCost : kSkipCost; }
    // Whether the search runs the pattern at a position starting with c
    // (a code point or a set).
    bool begins(char32_t c) const;
    // The positions a search passes from `from` to before `limit` in a
    // subject of `length` units (a code point each, a pair read whole, so
    // `end` may be limit + 1), how many begin a match, and how many others
    // are past wideFrom.
    struct Counts {
      int64_t positions = 0;
      int64_t begun = 0;
      int64_t wide = 0;
      int64_t end = 0;
    };
    Counts count(const char16_t* units, int64_t from, int64_t limit, int64_t length) const;
    // The same, a block of Latin text not looked for first.
    Counts countAny(const char16_t* units, int64_t from, int64_t limit, int64_t length) const;
  };
  static Start startOf(const icu::RegexPattern& pattern);
  const Start& start() const { return start_; }

 private:
  APMPRegexSearch::Pattern pattern_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  Start start_;
  Starts starts_;  // where the search need try (see startsOf)
  uint64_t operations_;   // weighed, counted loops unrolled (twice, ignoring case)
  uint64_t references_;   // back-references and look-arounds of unbounded span, counted loops unrolled
  uint64_t rereads_;      // units the look-arounds of bounded span reread, and how many they are
  uint64_t bounded_;
  bool caseless_;
  bool segmented_;        // Unicode word boundaries: a run read is segmented
  uint64_t frameBytes_;   // a saved state's most
};
