#include "Analytics/Interpreter/APMPRegexMatcher.h"

#include "Analytics/Interpreter/APMPEngineMember.h"

#include <unicode/regex.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The engine counts the states it saves down from its step counter and
// calls back when it reaches zero, setting it to this many first (its
// step).
constexpr int64_t kSavesPerStep = 10000;


// The matcher's step counter (it reports whole steps only): set lower, it
// calls back sooner.
APMP_ENGINE_MEMBER(TickCounterTag, int32_t, icu::RegexMatcher, fTickCounter);
// How a compiled pattern's matches may start, which its search tests each
// position against before it runs the pattern there: a kind, the code
// point or the set a match begins with, and the fewest units a match takes
// (no position closer to the end is tried).
APMP_ENGINE_MEMBER(StartTypeTag, int32_t, icu::RegexPattern, fStartType);
APMP_ENGINE_MEMBER(InitialCharTag, UChar32, icu::RegexPattern, fInitialChar);
APMP_ENGINE_MEMBER(InitialCharsTag, icu::UnicodeSet*, icu::RegexPattern, fInitialChars);
APMP_ENGINE_MEMBER(MinMatchLengthTag, int32_t, icu::RegexPattern, fMinMatchLen);

int32_t& tickCounterOf(icu::RegexMatcher* matcher) { return matcher->*memberOf(TickCounterTag{}); }

// The strings a compiled pattern compares (case folded where case is
// ignored), in the order its operations were made.
APMP_ENGINE_MEMBER(LiteralTextTag, icu::UnicodeString, icu::RegexPattern, fLiteralText);

}  // namespace

struct APMPRegexMatcher::Watch {
  APMPMatchAllowance* allowance;
  icu::RegexMatcher* matcher;
  uint64_t lookCost;  // a start position tried, with what may follow
  uint64_t readCost;  // a run read, with what may follow
  uint64_t saveCost;  // a state saved, with what may follow
  // Looks left before the match's work counts (Limits::graceLooks).
  int32_t graceLooks = 0;
  int64_t mostSaves = INT64_MAX;  // Limits::steps
  uint64_t graceUnits = UINT64_MAX;  // Limits::graceUnits
  int32_t observe = 1;            // saved states between two looks at them
  // What the looks and the start positions passed over cost so far, each
  // at its price, added up as they are counted: the work is priced at
  // every look.
  uint64_t looked = 0;
  int64_t furthest = 0;  // the end of the furthest run read
  // Saved states counted at the last call back, and what the step counter
  // was set to then.
  int64_t counted = 0;
  int32_t armed = kSavesPerStep;
  bool stopped = false;
  bool timedOut = false;
  bool runTried = false;  // a run start's search, stopped past it
  // The priced work when the grace ended (the match's own, from the start,
  // while it lasts), and what was taken from the allowance since.
  uint64_t graceWork = 0;
  bool inGrace = true;
  uint64_t taken = 0;
  // A start position the search passed over, its first code point not one
  // a match may begin with: the pattern is not run there.
  uint64_t skipCost = APMPRegexMatcher::kSkipCost;
  // A pattern with a hint of how a match starts: the search is not called
  // back at each start position (most pass it over, at a few nanoseconds
  // each), so each run's are paid for when a read first reaches the run,
  // before the search tries them: those before paidThrough.
  const APMPRegexMatcher::Start* start = nullptr;
  const char16_t* subject = nullptr;
  uint64_t setUp = 0;  // read before the search, besides the match's set-up
  int64_t subjectLength = 0;
  int64_t length = 0;  // the units whose positions a search may try
  int64_t paidThrough = 0;

  bool prepaid() const { return start != nullptr; }
  // Pays for the start positions before limit (whole code points); false
  // once the allowance cannot.
  bool payStartsTo(int64_t limit);

  int64_t saves() const { return counted + (armed - tickCounterOf(matcher)); }
  // Sets the step counter to call back after the next few saved states,
  // or when the step limit is reached.
  void arm() {
    armed = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(observe, mostSaves - counted)));
    tickCounterOf(matcher) = armed;
  }
  uint64_t workWith(int64_t saved) const {
    return kMatchCost + setUp + looked + static_cast<uint64_t>(saved) * saveCost;
  }
  uint64_t work() const { return workWith(saves()); }
  // Takes what the work done since the last look costs; false once the
  // allowance cannot pay for it.
  bool go() {
    if (stopped) return false;
    if (inGrace && graceLooks > 0 && work() > graceUnits) graceLooks = 0;
    if (inGrace) {
      if (graceLooks > 0) return true;
      inGrace = false;
      graceWork = work();
      return true;
    }
    const uint64_t due = work() - graceWork;
    if (due > taken) {
      if (!allowance->take(due - taken)) {
        stopped = true;
        return false;
      }
      taken = due;
    }
    return true;
  }
  // A look, at cost.
  bool look(uint64_t cost) {
    if (stopped) return false;
    looked += cost;
    if (graceLooks > 0) --graceLooks;
    return go();
  }
};

namespace {

using Watch = APMPRegexMatcher::Watch;

bool isLeadUnit(char16_t c) { return (c & 0xfc00) == 0xd800; }
bool isTrailUnit(char16_t c) { return (c & 0xfc00) == 0xdc00; }

}  // namespace

namespace {

// Whether the unit at p (p - 1 a lead) is its pair's trail: the engine
// reads the pair as one code point.
bool pairsAt(const char16_t* units, int64_t p, int64_t length) { return p < length && isTrailUnit(units[p]); }

char32_t pairOf(char16_t lead, char16_t trail) {
  return 0x10000 + ((char32_t(lead) - 0xd800) << 10) + (char32_t(trail) - 0xdc00);
}

}  // namespace

bool Watch::payStartsTo(int64_t limit) {
  if (!prepaid()) return true;
  if (stopped) return false;
  if (limit > length) limit = length;
  if (limit <= paidThrough) return true;
  const Start::Counts counts = start->count(subject, paidThrough, limit, subjectLength);
  paidThrough = counts.end;
  const int64_t passed = counts.positions - counts.begun - counts.wide;
  looked += static_cast<uint64_t>(counts.begun) * lookCost + static_cast<uint64_t>(passed) * skipCost +
            static_cast<uint64_t>(counts.wide) * start->wideSkipCost;
  if (graceLooks > 0) {
    graceLooks = counts.positions >= graceLooks ? 0 : graceLooks - static_cast<int32_t>(counts.positions);
  }
  return go();
}

namespace {

const char16_t* unitsOf(const UText* ut) { return static_cast<const char16_t*>(ut->context); }

// Where run k begins: k runs in, moved past a trail unit so that no run
// splits a surrogate pair.
int64_t runStart(const UText* ut, int64_t k) {
  const int64_t n = ut->a;
  int64_t at = k * APMPRegexMatcher::kRun;
  if (at <= 0) return 0;
  if (at >= n) return n;
  const char16_t* s = unitsOf(ut);
  return isLeadUnit(s[at - 1]) && isTrailUnit(s[at]) ? at + 1 : at;
}

void setRun(UText* ut, int64_t start, int64_t limit, int64_t index) {
  ut->chunkContents = unitsOf(ut) + start;
  ut->chunkNativeStart = start;
  ut->chunkNativeLimit = limit;
  ut->chunkLength = static_cast<int32_t>(limit - start);
  ut->nativeIndexingLimit = ut->chunkLength;
  ut->chunkOffset = static_cast<int32_t>(index - start);
}

// The run that holds the unit at `unit` (0 <= unit < n).
void setRunHolding(UText* ut, int64_t unit, int64_t index) {
  const int64_t k = unit / APMPRegexMatcher::kRun;
  const int64_t start = runStart(ut, k);
  // The unit is the trail of a pair the run before ends with.
  if (unit < start) setRun(ut, runStart(ut, k - 1), start, index);
  else setRun(ut, start, runStart(ut, k + 1), index);
}

// Thrown from a read of the subject once the allowance is spent, and caught
// in find: the engine bounds its loops by the subject's length, not by its
// reads, so a read that failed instead would leave it looping; it has no
// way to be stopped between its steps but this. Nothing it holds needs
// unwinding (its matcher is made anew after one).
struct Stopped {};

// The engine's reads of the subject past its run: each is a look at the
// allowance.
UBool Access(UText* ut, int64_t index, UBool forward) {
  const int64_t n = ut->a;
  if (index < 0) index = 0;
  if (index > n) index = n;
  auto* watch = static_cast<Watch*>(const_cast<void*>(ut->p));
  if (n == 0) {
    if (!watch->look(watch->readCost)) throw Stopped{};
    setRun(ut, 0, 0, 0);
    return false;
  }
  bool more = true;
  if (forward && index == n) {
    setRunHolding(ut, n - 1, n);
    more = false;
  } else if (forward && index == ut->chunkNativeLimit) {
    // The run after this one, the search moving on: it starts there.
    setRun(ut, index, runStart(ut, index / APMPRegexMatcher::kRun + 1), index);
  } else if (forward) {
    setRunHolding(ut, index, index);
  } else if (index == 0) {
    setRunHolding(ut, 0, 0);
    more = false;
  } else {
    setRunHolding(ut, index - 1, index);
  }
  // The first read of a run the match has not read yet is the search
  // moving on (or a pass reaching it first, once): a look. Any later read
  // of a run brings its units back to a pass, which compares them.
  const bool advance = ut->chunkNativeLimit > watch->furthest;
  watch->furthest = std::max(watch->furthest, ut->chunkNativeLimit);
  if (!watch->look(advance ? APMPRegexMatcher::kLookCost : watch->readCost)) throw Stopped{};
  if (!watch->payStartsTo(ut->chunkNativeLimit)) throw Stopped{};
  return more;
}

int64_t NativeLength(UText* ut) { return ut->a; }

UText* Clone(UText* dest, const UText* src, UBool deep, UErrorCode* status) {
  if (U_FAILURE(*status)) return dest;
  if (deep) {
    *status = U_UNSUPPORTED_ERROR;
    return dest;
  }
  dest = utext_setup(dest, 0, status);
  if (U_FAILURE(*status)) return dest;
  dest->pFuncs = src->pFuncs;
  dest->context = src->context;
  dest->p = src->p;
  dest->a = src->a;
  dest->providerProperties = src->providerProperties;
  dest->chunkContents = src->chunkContents;
  dest->chunkNativeStart = src->chunkNativeStart;
  dest->chunkNativeLimit = src->chunkNativeLimit;
  dest->chunkLength = src->chunkLength;
  dest->nativeIndexingLimit = src->nativeIndexingLimit;
  dest->chunkOffset = src->chunkOffset;
  return dest;
}

int32_t Extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity, UErrorCode* status) {
  if (U_FAILURE(*status)) return 0;
  const int64_t n = ut->a;
  start = start < 0 ? 0 : start > n ? n : start;
  limit = limit < start ? start : limit > n ? n : limit;
  const auto length = static_cast<int32_t>(limit - start);
  for (int32_t i = 0; i < length && i < capacity; ++i) dest[i] = unitsOf(ut)[start + i];
  if (length < capacity) dest[length] = 0;
  else if (length == capacity) *status = U_STRING_NOT_TERMINATED_WARNING;
  else *status = U_BUFFER_OVERFLOW_ERROR;
  return length;
}

const UTextFuncs kSubjectFuncs = {
    sizeof(UTextFuncs), 0, 0, 0, Clone, NativeLength, Access, Extract,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Called by the engine when its step counter, set by Watch::arm, ran out
// (it has just set it back to a whole step).
UBool OnStep(const void* context, int32_t) {
  auto* watch = static_cast<Watch*>(const_cast<void*>(context));
  watch->counted += watch->armed;
  watch->arm();
  // Ten thousand saved states are never a cheap match's.
  if (watch->counted >= kSavesPerStep) watch->graceLooks = 0;
  if (watch->counted >= watch->mostSaves) {
    watch->timedOut = true;
    return false;
  }
  return watch->go();
}

// Called by the engine at each start position a search tries, when the
// pattern has no hint of how a match starts (or starts a line).
UBool OnStartPosition(const void* context, int64_t) {
  auto* watch = static_cast<Watch*>(const_cast<void*>(context));
  return watch->look(watch->lookCost);
}

// The units after which the engine's `.` (without (?s)) cannot go on: a
// line's end. (?d) ends a line at '\n' alone, so this is all it may be.
bool endsLine(char16_t c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Called by the engine after the one start position a run's search
// tries: it stops there (the engine's lookingAt would set the step
// counter back, and the states saved would go uncounted).
UBool OnRunStartTried(const void* context, int64_t) {
  static_cast<Watch*>(const_cast<void*>(context))->runTried = true;
  return false;
}

// A frozen set's look-up of a code point past the first 256: a binary
// search of its ranges.
uint64_t RangeSearchCost(const icu::UnicodeSet& set) {
  const auto ranges = static_cast<uint64_t>(std::max<int32_t>(1, set.getRangeCount()));
  return 16 + 4 * static_cast<uint64_t>(std::bit_width(ranges));
}

// Code points between two of which the engine's word boundary never holds:
// letters, decimal digits and connectors, each a word character to it, less
// those it looks past for the code point before a position (marks, format
// characters such as ZWJ and ZWNJ) and any it might (default ignorables).
// Frozen, so that it answers from tables; empty if it cannot be made, so
// that every position is tried.
class WordCore {
 public:
  static const WordCore& get() {
    static const WordCore core;
    return core;
  }
  bool holds(char32_t c) const {
    if (c < 256) return (latin_[c >> 6] >> (c & 63)) & 1;
    return set_.contains(static_cast<UChar32>(c));
  }
  // What a look-up of c costs past the first 256: the frozen set answers
  // the basic plane from a table, and past it searches its ranges, priced
  // as a start set of as many ranges is.
  uint64_t lookUpCost(char32_t c) const {
    if (c < 256) return 0;
    return c < 0x10000 ? APMPRegexMatcher::kWordSkipCost : wideCost_;
  }

 private:
  WordCore() {
    UErrorCode status = U_ZERO_ERROR;
    set_.applyPattern(
        u"[[\\p{L}\\p{Nd}\\p{Pc}]-[\\p{M}\\p{Grapheme_Extend}\\p{Cf}\\p{Default_Ignorable_Code_Point}]]", status);
    if (U_FAILURE(status)) set_.clear();
    set_.freeze();
    for (UChar32 c = 0; c < 256; ++c) {
      if (set_.contains(c)) latin_[c >> 6] |= uint64_t(1) << (c & 63);
    }
    wideCost_ = RangeSearchCost(set_);
  }
  icu::UnicodeSet set_;
  uint64_t latin_[4] = {0, 0, 0, 0};
  uint64_t wideCost_ = 0;
};

// The code point that begins at unit i of s (n units), and where the next does.
char32_t codePointAt(const std::u16string& s, int64_t i, int64_t n, int64_t& next) {
  char32_t c = s[static_cast<size_t>(i)];
  next = i + 1;
  if (isLeadUnit(static_cast<char16_t>(c)) && pairsAt(s.data(), next, n)) {
    c = pairOf(static_cast<char16_t>(c), s[static_cast<size_t>(next++)]);
  }
  return c;
}

// A search that tries only where runs start (APMPRegexMatcher::startsOf):
// the engine searches from each, the text before it in view, and is
// stopped past its first position. The code points read to find the next
// run start are priced as positions a search passes over. set: the
// loop's, or null for a loop of any character (a run is a line). words: a
// word boundary's starts instead, set (when not null) the code points the
// engine begins a match with.
bool findFromRunStarts(icu::RegexMatcher& matcher, Watch& watch, const std::u16string& subject,
                       const APMPRegexMatcher::Start* set, bool words, UErrorCode& status) {
  const auto n = static_cast<int64_t>(subject.size());
  for (int64_t at = 0;;) {
    if (!watch.look(watch.lookCost + APMPRegexMatcher::kRunStartCost)) throw Stopped{};
    // Setting the region sets the engine's step counter back: the states
    // it counted are kept first.
    watch.counted = watch.saves();
    matcher.region(at, n, status);
    matcher.useTransparentBounds(true);
    matcher.useAnchoringBounds(false);
    watch.arm();
    if (U_FAILURE(status)) return false;
    watch.runTried = false;
    if (matcher.find(status)) return true;
    // Past the last position a match fits in, the engine stops without a
    // call back: so would it from any later start.
    if (status != U_REGEX_STOPPED_BY_CALLER || !watch.runTried) return false;
    status = U_ZERO_ERROR;
    // The end was the last position left.
    if (at >= n) return false;
    int64_t next = at;
    uint64_t cost = 0;
    if (words) {
      // The next position not between two of the word core, and whose code
      // point may begin a match; or the end, where a pattern that may
      // begin with nothing may match.
      const WordCore& core = WordCore::get();
      next = n + 1;
      int64_t i = at;
      char32_t before = codePointAt(subject, i, n, i);
      // Whether the code point before is of the core, once looked up.
      bool beforeKnown = false;
      bool beforeHolds = false;
      for (;;) {
        if (i == n) {
          if (set == nullptr) next = n;
          break;
        }
        const int64_t here = i;
        const char32_t c = codePointAt(subject, i, n, i);
        // The engine's own first code points first, as its search reads them;
        // then the word core, its look-up past the first 256 dearer.
        const bool begins = set == nullptr || set->begins(c);
        cost += set != nullptr ? set->skipCost(c) : APMPRegexMatcher::kSkipCost;
        if (begins) {
          if (!beforeKnown) {
            cost += core.lookUpCost(before);
            beforeHolds = core.holds(before);
          }
          cost += core.lookUpCost(c);
          const bool holds = core.holds(c);
          if (!beforeHolds || !holds) {
            next = here;
            break;
          }
          beforeHolds = holds;
        }
        beforeKnown = begins;
        before = c;
      }
    } else if (set == nullptr) {
      while (next < n && !endsLine(subject[static_cast<size_t>(next)])) ++next;
      cost = static_cast<uint64_t>(next - at) * APMPRegexMatcher::kSkipCost;
      next = std::min(next + 1, n + 1);
    } else {
      // Past the run, to the next code point of the set: a match takes at
      // least one, so none begins elsewhere. None left: no start after it.
      bool outside = false;
      next = n + 1;
      for (int64_t i = at; i < n;) {
        const int64_t here = i;
        const char32_t c = codePointAt(subject, i, n, i);
        cost += set->skipCost(c);
        const bool in = set->begins(c);
        if (in && outside) {
          next = here;
          break;
        }
        outside = outside || !in;
      }
    }
    watch.looked += cost;
    if (next > n) return false;
    at = next;
  }
}

// What the engine's operations cost each time they are tried, in work
// units, measured with chains of two thousand of one between saved states
// so that none costs more than about 1.5 ns a unit: a literal about 1 ns
// (4-5 ignoring case, 10 one that folds to several, as ß), any character
// 2.5, a class or a property 2.5-3 whatever its text (a look-up in a set),
// a class escape 3-4, a word boundary 13 (a property on each side), a
// grapheme cluster 17, a capture group 3 more than its body.
struct Weights {
  uint64_t literal = 1;
  uint64_t wide = 1;  // a literal outside ASCII
};

uint64_t escapeWeight(char16_t d, const Weights& w) {
  switch (d) {
    case u'b':
    case u'B': return 10;
    case u'X': return 14;
    case u'd': case u'D': case u'w': case u'W': case u's': case u'S':
    case u'h': case u'H': case u'v': case u'V': case u'R':
    case u'p': case u'P': return 3;
    case u'G': case u'A': case u'Z': case u'z': return 2;
    default: return w.literal;
  }
}

uint64_t classWeight(size_t units) { return 2 + static_cast<uint64_t>(std::bit_width(units)) / 2; }

// What a pattern's text says of the work its match may do between two
// looks: its operations weighed, counted loops unrolled, its look-arounds
// and back-references unrolled alike (each may compare a run of the
// subject, a look-around whose body spans at most a few units only those),
// and its capture groups and loops, which make up a saved state.
struct Shape {
  bool caseless = false;
  bool wordBoundaries = false;  // \b or \B
  uint64_t operations = 0;
  uint64_t references = 0;  // back-references and look-arounds of unbounded span
  uint64_t rereads = 0;     // units the look-arounds of bounded span reread
  uint64_t bounded = 0;     // those look-arounds
  uint64_t groups = 0;
  uint64_t countedLoops = 0;
  uint64_t loops = 0;
};

Shape shapeOf(const std::u16string& p, bool caseInsensitive) {
  auto capped = [](uint64_t v) { return std::min(v, uint64_t(1) << 40); };
  // A span past any run: a loop's, a back-reference's, a cluster's.
  constexpr uint64_t kUnbounded = uint64_t(1) << 40;
  struct Part {
    uint64_t operations = 0, references = 0, rereads = 0, bounded = 0;  // of the group so far
    uint64_t lastOperations = 0, lastReferences = 0, lastRereads = 0, lastBounded = 0;  // of its last atom
    // The units the group's current alternative may span, the most an
    // earlier one may, and its last atom's.
    uint64_t span = 0, widest = 0, lastSpan = 0;
    // What an earlier alternative's pass may do at most: a pass goes
    // through one alternative, a state saved before each other.
    uint64_t widestOperations = 0, widestReferences = 0, widestRereads = 0, widestBounded = 0;
    bool alternatives = false;
    bool capture = false;
    bool lookAround = false;
    // The group's most in one pass, and the two operations of its
    // alternation's (a state saved, a jump past the others).
    uint64_t passOperations() const {
      return std::max(widestOperations, operations) + (alternatives ? 2 : 0);
    }
    uint64_t passReferences() const { return std::max(widestReferences, references); }
    uint64_t passRereads() const { return std::max(widestRereads, rereads); }
    uint64_t passBounded() const { return std::max(widestBounded, bounded); }
  };
  std::vector<Part> open(1);
  Shape shape;
  shape.caseless = caseInsensitive || APMPRegexSearch::mayTurnOn(p, u'i');
  const Weights weights = shape.caseless ? Weights{4, 10} : Weights{};
  // A unit of text matched ignoring case may fold to up to three.
  const uint64_t literalSpan = shape.caseless ? 3 : 1;
  auto atom = [&](uint64_t operations, uint64_t references, uint64_t span, uint64_t rereads = 0,
                  uint64_t bounded = 0) {
    Part& part = open.back();
    part.operations = capped(part.operations + operations);
    part.references = capped(part.references + references);
    part.rereads = capped(part.rereads + rereads);
    part.bounded = capped(part.bounded + bounded);
    part.span = capped(part.span + span);
    part.lastOperations = operations;
    part.lastReferences = references;
    part.lastRereads = rereads;
    part.lastBounded = bounded;
    part.lastSpan = span;
  };
  // A group closed: a look-around spans nothing where it stands, and
  // rereads its body's span, or a run when that is unbounded.
  auto close = [&] {
    const Part group = open.back();
    open.pop_back();
    const uint64_t body = std::max(group.widest, group.span);
    const uint64_t operations = group.passOperations();
    if (!group.lookAround) {
      atom(operations + (group.capture ? 3 : 2), group.passReferences(), body, group.passRereads(),
           group.passBounded());
    } else if (body < kUnbounded) {
      atom(operations + 2, group.passReferences(), 0, capped(group.passRereads() + body), group.passBounded() + 1);
    } else {
      atom(operations + 2, group.passReferences() + 1, 0, group.passRereads(), group.passBounded());
    }
  };
  const size_t n = p.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = p[i];
    if (const size_t end = APMPRegexSearch::commentEnd(p, i); end != i) {
      i = end;
      continue;
    }
    if (c == u'\\' && i + 1 < n) {
      const char16_t d = p[i + 1];
      size_t j = std::min(i + APMPRegexSearch::escapeUnits(p, i), n);
      if (d == u'Q') {
        const size_t end = p.find(u"\\E", j);
        j = end == std::u16string::npos ? n : end + 2;
        atom(capped((j - i) * weights.wide), 0, capped((j - i) * literalSpan));
        i = j;
        continue;
      }
      if ((d == u'p' || d == u'P' || d == u'x' || d == u'N') && j < n && p[j] == u'{') {
        const size_t close = p.find(u'}', j);
        j = close == std::u16string::npos ? n : close + 1;
      } else if (d == u'k' && j < n && p[j] == u'<') {
        const size_t close = p.find(u'>', j);
        j = close == std::u16string::npos ? n : close + 1;
      }
      if (d == u'b' || d == u'B') shape.wordBoundaries = true;
      const bool backReference = (d >= u'1' && d <= u'9') || d == u'k';
      const bool zeroWidth = d == u'b' || d == u'B' || d == u'A' || d == u'z' || d == u'Z' || d == u'G';
      const uint64_t span = backReference || d == u'X' ? kUnbounded : zeroWidth ? 0 : 2;
      atom(backReference ? 2 : escapeWeight(d, weights), backReference ? 1 : 0, span);
      i = j;
      continue;
    }
    if (c == u'[') {
      const size_t j = APMPRegexSearch::classEnd(p, i);
      atom(classWeight(j - i), 0, 2);
      i = j;
      continue;
    }
    if (c == u'(') {
      bool lookAround = false;
      bool capture = false;
      // Past what opens the group: its kind, name or flags are no operations.
      size_t j = i + 1;
      if (i + 1 < n && p[i + 1] == u'?') {
        const char16_t kind = i + 2 < n ? p[i + 2] : 0;
        const char16_t next = i + 3 < n ? p[i + 3] : 0;
        if (kind == u'=' || kind == u'!' || (kind == u'<' && (next == u'=' || next == u'!'))) {
          lookAround = true;
          j = i + (kind == u'<' ? 4 : 3);
        } else if (kind == u'<') {
          capture = true;  // named
          const size_t end = p.find(u'>', i + 3);
          j = end == std::u16string::npos ? n : end + 1;
        } else {
          for (j = i + 2; j < n && ((p[j] >= u'a' && p[j] <= u'z') || p[j] == u'-'); ++j) {
          }
          if (j < n && (p[j] == u':' || p[j] == u'>')) ++j;
        }
      } else {
        capture = true;
      }
      if (capture) ++shape.groups;
      open.push_back({});
      open.back().lookAround = lookAround;
      open.back().capture = capture;
      i = std::min(j, n);
      continue;
    }
    if (c == u')') {
      if (open.size() > 1) {
        close();
      } else {
        atom(1, 0, 0);
      }
      ++i;
      continue;
    }
    if (c == u'|') {
      Part& part = open.back();
      part.alternatives = true;
      part.widestOperations = std::max(part.widestOperations, part.operations);
      part.widestReferences = std::max(part.widestReferences, part.references);
      part.widestRereads = std::max(part.widestRereads, part.rereads);
      part.widestBounded = std::max(part.widestBounded, part.bounded);
      part.operations = part.references = part.rereads = part.bounded = 0;
      part.widest = std::max(part.widest, part.span);
      part.span = 0;
      part.lastOperations = part.lastReferences = part.lastRereads = part.lastBounded = part.lastSpan = 0;
      ++i;
      continue;
    }
    if (c == u'*' || c == u'+' || c == u'?') {
      // A quantifier after one makes it lazy or possessive; a loop (and
      // an optional group, whose body may match empty) keeps a slot in
      // each saved state.
      const bool loop = i > 0 && p[i - 1] != u'*' && p[i - 1] != u'+' && p[i - 1] != u'?' && p[i - 1] != u'}';
      if (loop) ++shape.loops;
      Part& part = open.back();
      part.operations = capped(part.operations + 1);
      if (loop && c != u'?' && part.lastSpan > 0) {
        part.span = capped(part.span + kUnbounded);
        part.lastSpan = kUnbounded;
      }
      ++i;
      continue;
    }
    if (c == u'{') {
      size_t j = i + 1;
      uint64_t least = 0;
      while (j < n && p[j] >= u'0' && p[j] <= u'9') least = capped(least * 10 + (p[j++] - u'0'));
      if (j > i + 1) {
        // At most `most` times: {n}, {n,m}, or unbounded for {n,}.
        uint64_t most = least;
        if (j < n && p[j] == u',') {
          size_t k = j + 1;
          most = 0;
          while (k < n && p[k] >= u'0' && p[k] <= u'9') most = capped(most * 10 + (p[k++] - u'0'));
          if (k == j + 1) most = kUnbounded;
        }
        const size_t end = p.find(u'}', j);
        j = end == std::u16string::npos ? n : end + 1;
        // The loop runs its body at least `least` times without a saved
        // state: unrolled.
        const uint64_t times = std::max<uint64_t>(least, 1);
        Part& part = open.back();
        part.operations = capped(part.operations + capped(part.lastOperations * (times - 1)) + (j - i));
        part.references = capped(part.references + capped(part.lastReferences * (times - 1)));
        part.rereads = capped(part.rereads + capped(part.lastRereads * (times - 1)));
        part.bounded = capped(part.bounded + capped(part.lastBounded * (times - 1)));
        const uint64_t spanMore = most >= kUnbounded && part.lastSpan > 0
                                      ? kUnbounded
                                      : capped(part.lastSpan * (most > 0 ? most - 1 : 0));
        part.span = capped(part.span + spanMore);
        part.lastOperations = capped(part.lastOperations * times);
        part.lastReferences = capped(part.lastReferences * times);
        part.lastRereads = capped(part.lastRereads * times);
        part.lastBounded = capped(part.lastBounded * times);
        part.lastSpan = capped(part.lastSpan + spanMore);
        ++shape.countedLoops;
        i = j;
        continue;
      }
    }
    const bool anchor = c == u'$' || c == u'^';
    atom(c == u'.' ? 2 : c >= 0x80 ? weights.wide : anchor ? 1 : weights.literal, 0,
         c == u'.' ? 2 : anchor ? 0 : literalSpan);
    ++i;
  }
  while (open.size() > 1) close();
  shape.operations = capped(open[0].passOperations() + 1);
  shape.references = open[0].passReferences();
  shape.rereads = open[0].passRereads();
  shape.bounded = open[0].passBounded();
  return shape;
}

}  // namespace

namespace {

constexpr int64_t kBlock = 16;

// Sixteen units, and the same narrowed to bytes, in vector registers: the
// compiler does not vectorise loops as short as a block on its own.
using UnitBlock = uint16_t __attribute__((vector_size(2 * kBlock)));
using ByteBlock = uint8_t __attribute__((vector_size(kBlock)));
using ByteMask = int8_t __attribute__((vector_size(kBlock)));  // a comparison's: all ones where true

// How many of the sixteen units at u begin a match, when all of them are
// below 256 and the start's Latin code points are a few ranges: each unit
// a byte, tested against every range at once. -1 otherwise.
int32_t latinBegun(const APMPRegexMatcher::Start& start, const char16_t* u) {
  if (start.latinRanges < 0) return -1;
  UnitBlock units;
  std::memcpy(&units, u, sizeof units);
  const UnitBlock high = units & 0xff00;
  uint64_t words[4];
  std::memcpy(words, &high, sizeof words);
  if ((words[0] | words[1] | words[2] | words[3]) != 0) return -1;
  const auto bytes = __builtin_convertvector(units, ByteBlock);
  ByteMask member = {};
  for (int32_t r = 0; r < start.latinRanges; ++r) member |= bytes - start.latinFirst[r] <= start.latinSpan[r];
  uint64_t halves[2];
  std::memcpy(halves, &member, sizeof halves);
  if ((halves[0] | halves[1]) == 0) return 0;
  // Each member's byte is all ones: one bit of each, summed a byte at a time.
  constexpr uint64_t kOnes = 0x0101010101010101;
  return static_cast<int32_t>((((halves[0] & kOnes) * kOnes) >> 56) + (((halves[1] & kOnes) * kOnes) >> 56));
}

}  // namespace

APMPRegexMatcher::Start::Counts APMPRegexMatcher::Start::count(const char16_t* units, int64_t from, int64_t limit,
                                                                int64_t length) const {
  // Latin text first, the most common (a run of it, a block): no surrogate
  // and none of it past wideFrom, whichever the kind.
  Counts latin{0, 0, 0, from};
  while (limit - latin.end >= kBlock) {
    const int32_t in = latinBegun(*this, units + latin.end);
    if (in < 0) break;
    latin.end += kBlock;
    latin.positions += kBlock;
    latin.begun += in;
  }
  if (latin.end == limit) return latin;
  const Counts rest = countAny(units, latin.end, limit, length);
  return {latin.positions + rest.positions, latin.begun + rest.begun, rest.wide, rest.end};
}

// Out of line: its setting up would cost a Latin run as much again.
[[gnu::noinline]] APMPRegexMatcher::Start::Counts APMPRegexMatcher::Start::countAny(const char16_t* units,
                                                                                   int64_t from, int64_t limit,
                                                                                   int64_t length) const {
  // This runs at every position the engine passes over, and was most of
  // what the matcher added to a plain search: counted in locals, with the
  // common code points (a set's first 256, a literal's outside the
  // surrogates) tested inline.
  int64_t p = from;
  int64_t positions = 0;
  int64_t begun = 0;
  int64_t wide = 0;
  if (kind == Start::kSet) {
    // Sixteen units at a time where none is a surrogate, each tested
    // against every range in one pass the compiler vectorises.
    while (unitRanges >= 0 && limit - p >= kBlock) {
      uint16_t surrogates = 0;
      uint16_t in = 0;
      uint16_t passedWide = 0;
      for (int64_t i = 0; i < kBlock; ++i) {
        const char16_t unit = units[p + i];
        bool member = false;
        for (int32_t r = 0; r < kInlineRanges; ++r) {
          member |= static_cast<uint16_t>(unit - unitFirst[r]) <= unitSpan[r];
        }
        member = member && unitRanges > 0;
        surrogates = static_cast<uint16_t>(surrogates | ((unit & 0xf800) == 0xd800));
        in = static_cast<uint16_t>(in + member);
        passedWide = static_cast<uint16_t>(passedWide + (!member && unit >= 256));
      }
      if (surrogates != 0) break;
      p += kBlock;
      positions += kBlock;
      begun += in;
      wide += passedWide;
    }
    while (p < limit) {
      const char16_t unit = units[p++];
      ++positions;
      if (unit < 256) {
        begun += static_cast<int64_t>((latin[unit >> 6] >> (unit & 63)) & 1);
        continue;
      }
      char32_t c = unit;
      if (isLeadUnit(unit) && pairsAt(units, p, length)) c = pairOf(unit, units[p++]);
      bool in = false;
      if (inlined >= 0) {
        in = inRanges(c);
      } else {
        in = set->contains(static_cast<UChar32>(c));
      }
      if (in) ++begun;
      else ++wide;  // a set's wideFrom is 256
    }
  } else {
    const auto initial = static_cast<char32_t>(initialChar);
    // Sixteen units at a time, counted in one pass the compiler vectorises,
    // where none of them is a surrogate (each a position of its own): in
    // UTF-16 units, as a literal past them never equals one.
    const bool bmp = initial <= 0xffff;
    const auto initialUnit = static_cast<char16_t>(bmp ? initial : 0);
    const bool anyWide = wideFrom <= 0xffff;
    const auto wideUnit = static_cast<char16_t>(anyWide ? wideFrom : 0);
    while (limit - p >= kBlock) {
      uint16_t surrogates = 0;
      uint16_t equal = 0;
      uint16_t atLeastWide = 0;
      for (int64_t i = 0; i < kBlock; ++i) {
        const char16_t unit = units[p + i];
        surrogates = static_cast<uint16_t>(surrogates | ((unit & 0xf800) == 0xd800));
        equal = static_cast<uint16_t>(equal + (unit == initialUnit));
        atLeastWide = static_cast<uint16_t>(atLeastWide + (unit >= wideUnit));
      }
      if (surrogates != 0) break;
      if (!bmp) equal = 0;
      if (!anyWide) atLeastWide = 0;
      else if (bmp && initialUnit >= wideUnit) atLeastWide = static_cast<uint16_t>(atLeastWide - equal);
      p += kBlock;
      positions += kBlock;
      begun += equal;
      wide += atLeastWide;
    }
    while (p < limit) {
      const char16_t unit = units[p++];
      ++positions;
      if ((unit & 0xf800) != 0xd800) {
        const bool begins = unit == initial;
        begun += static_cast<int64_t>(begins);
        wide += static_cast<int64_t>(!begins && unit >= wideFrom);
        continue;
      }
      char32_t c = unit;
      if (isLeadUnit(unit) && pairsAt(units, p, length)) c = pairOf(unit, units[p++]);
      if (c == initial) ++begun;
      else if (c >= wideFrom) ++wide;
    }
  }
  return {positions, begun, wide, p};
}

namespace {

// The set's ranges clipped to [low, high], each as its first code point and
// how many follow it, when there are at most Start::kInlineRanges of them:
// how many, or -1 when more.
template <typename Bound>
int32_t clippedRanges(const icu::UnicodeSet& set, UChar32 low, UChar32 high, Bound* first, Bound* span) {
  int32_t n = 0;
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    const UChar32 from = std::max(low, set.getRangeStart(r));
    const UChar32 to = std::min(high, set.getRangeEnd(r));
    if (from > to) continue;
    if (n == APMPRegexMatcher::Start::kInlineRanges) return -1;
    first[n] = static_cast<Bound>(from);
    span[n] = static_cast<Bound>(to - from);
    ++n;
  }
  return n;
}

// The ranges of the code points marked in latin (the first 256), as
// clippedRanges gives them, or -1 when more than Start::kLatinRanges.
int32_t latinRangesOf(const uint64_t (&latin)[4], uint8_t* first, uint8_t* span) {
  int32_t n = 0;
  for (int32_t c = 0; c < 256;) {
    if (((latin[c >> 6] >> (c & 63)) & 1) == 0) {
      ++c;
      continue;
    }
    if (n == APMPRegexMatcher::Start::kLatinRanges) return -1;
    const int32_t from = c;
    while (c < 256 && ((latin[c >> 6] >> (c & 63)) & 1) != 0) ++c;
    first[n] = static_cast<uint8_t>(from);
    span[n] = static_cast<uint8_t>(c - 1 - from);
    ++n;
  }
  return n;
}

}  // namespace

APMPRegexMatcher::Starts APMPRegexMatcher::startsOf(const std::u16string& p, size_t* setEnd) {
  // Free spacing would make blanks and '#' comments of the text no part of
  // the pattern; such a pattern is searched at every position.
  if (APMPRegexSearch::mayTurnOn(p, u'x')) return Starts::kEveryPosition;
  const size_t n = p.size();
  auto isFlag = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'; };
  size_t i = 0;
  // Groups that open before the loop, without capturing (what a capture
  // holds would differ from another start): each must be gone through.
  int64_t leading = 0;
  for (;;) {
    const size_t comment = APMPRegexSearch::commentEnd(p, i);
    if (comment != i) {
      i = comment;
      continue;
    }
    if (i + 2 < n && p[i] == u'(' && p[i + 1] == u'?') {
      size_t j = i + 2;
      while (j < n && isFlag(p[j])) ++j;
      if (j < n && p[j] == u')' && j > i + 2) {
        i = j + 1;
        continue;
      }
      if (j < n && p[j] == u':') {
        i = j + 1;
        ++leading;
        continue;
      }
    }
    break;
  }
  // Comments and empty quotations after i: nothing to the engine, so a
  // quantifier past them is the element's before them.
  auto pastNothing = [&p, n](size_t at) {
    for (;;) {
      const size_t comment = APMPRegexSearch::commentEnd(p, at);
      if (comment != at) {
        at = comment;
      } else if (p.compare(at, 4, u"\\Q\\E") == 0) {
        at += 4;
      } else {
        return std::min(at, n);
      }
    }
  };
  // The loop's set: any character, a class, or a class escape (a
  // property's included); or a word boundary.
  Starts starts = Starts::kRunStarts;
  if (i + 1 < n && p[i] == u'\\' && p[i + 1] == u'b') {
    // Unicode word boundaries are the break iterator's, which may fall
    // between two letters (CJK, Thai): every position is tried.
    if (APMPRegexSearch::mayTurnOn(p, u'w')) return Starts::kEveryPosition;
    // A quantifier would make it optional.
    const size_t next = pastNothing(i + 2);
    if (next < n && (p[next] == u'*' || p[next] == u'+' || p[next] == u'?' || p[next] == u'{')) {
      return Starts::kEveryPosition;
    }
    starts = Starts::kWordStarts;
    i += 2;
  } else if (i < n && p[i] == u'.') {
    starts = Starts::kLineStarts;
    ++i;
  } else if (leading > 0) {
    // Inside a group, the set the engine begins a match with may hold more
    // than the loop's (it reads a counted group's start loosely).
    return Starts::kEveryPosition;
  } else if (i < n && p[i] == u'[') {
    i = APMPRegexSearch::classEnd(p, i);
  } else if (i + 1 < n && p[i] == u'\\' && std::u16string_view(u"dDwWsShHvV").find(p[i + 1]) != std::u16string_view::npos) {
    i += 2;
  } else if (i + 2 < n && p[i] == u'\\' && (p[i + 1] == u'p' || p[i + 1] == u'P')) {
    if (p[i + 2] == u'{') {
      const size_t close = p.find(u'}', i + 2);
      if (close == std::u16string::npos) return Starts::kEveryPosition;
      i = close + 1;
    } else {
      i += 3;
    }
  } else {
    return Starts::kEveryPosition;
  }
  const size_t loopSetEnd = i;
  if (starts != Starts::kWordStarts) {
    // Of any character, none or more; of a set, at least one, as only then
    // is its set all a match may begin with.
    if (i >= n || (p[i] != u'+' && (p[i] != u'*' || starts != Starts::kLineStarts))) return Starts::kEveryPosition;
    ++i;
    if (i < n && p[i] == u'?') ++i;
    // A possessive loop gives nothing back; a second quantifier is no loop of
    // this kind either.
    if (i < n && (p[i] == u'+' || p[i] == u'*' || p[i] == u'?' || p[i] == u'{')) return Starts::kEveryPosition;
  }
  // An alternative beside the loop, at the top or in a group it opens,
  // could match elsewhere first.
  int64_t depth = leading;
  while (i < n) {
    const char16_t c = p[i];
    if (c == u'\\' && i + 1 < n && p[i + 1] == u'Q') {
      const size_t end = p.find(u"\\E", i + 2);
      i = end == std::u16string::npos ? n : end + 2;
    } else if (c == u'\\') {
      // \G holds where the search began: at a line start it would hold there.
      if (i + 1 < n && p[i + 1] == u'G') return Starts::kEveryPosition;
      i += APMPRegexSearch::escapeUnits(p, i);
    } else if (c == u'[') {
      i = APMPRegexSearch::classEnd(p, i);
    } else if (c == u'(') {
      const size_t end = APMPRegexSearch::commentEnd(p, i);
      if (end != i) {
        i = end;
      } else {
        ++depth;
        ++i;
      }
    } else if (c == u')') {
      const bool closesLeading = depth <= leading;
      --depth;
      ++i;
      if (closesLeading) {
        // A group the loop opens must be gone through at least once, and
        // may give back what it took. A comment or an empty quotation
        // before its quantifier is nothing to the engine.
        --leading;
        i = pastNothing(i);
        if (i < n && (p[i] == u'*' || p[i] == u'?')) return Starts::kEveryPosition;
        if (i < n && p[i] == u'{') {
          size_t j = i + 1;
          while (j < n && p[j] == u'0') ++j;
          if (j >= n || p[j] < u'1' || p[j] > u'9') return Starts::kEveryPosition;
          while (i < n && p[i] != u'}') ++i;
          ++i;
        } else if (i < n && p[i] == u'+') {
          ++i;
        } else {
          continue;
        }
        if (i < n && p[i] == u'+') return Starts::kEveryPosition;
      }
    } else if (c == u'|' && depth <= leading) {
      return Starts::kEveryPosition;
    } else {
      ++i;
    }
  }
  if (setEnd != nullptr && starts == Starts::kRunStarts) *setEnd = loopSetEnd;
  return starts;
}

bool APMPRegexMatcher::Start::begins(char32_t c) const {
  if (kind == kChar) return c == static_cast<char32_t>(initialChar);
  if (c < 256) return (latin[c >> 6] >> (c & 63)) & 1;
  if (inlined >= 0) return inRanges(c);
  return set->contains(static_cast<UChar32>(c));
}

APMPRegexMatcher::Start APMPRegexMatcher::startOf(const icu::RegexPattern& pattern) {
  // The engine's kinds: no hint, a code point, a set, the subject's start,
  // a line's start, a string (its first code point tested).
  Start start;
  start.shortest = std::max<int64_t>(0, pattern.*memberOf(MinMatchLengthTag{}));
  switch (pattern.*memberOf(StartTypeTag{})) {
    case 1:
    case 5:
      start.kind = Start::kChar;
      start.initialChar = pattern.*memberOf(InitialCharTag{});
      // From 0xD800 up the search reads a code point through a call, not
      // inline: 8-10 ns a position.
      start.wideFrom = 0xd800;
      start.wideSkipCost = kSkipCost + 8;
      if (start.initialChar >= 0 && start.initialChar < 256) {
        start.latin[start.initialChar >> 6] = uint64_t(1) << (start.initialChar & 63);
      }
      start.latinRanges = latinRangesOf(start.latin, start.latinFirst, start.latinSpan);
      break;
    case 2:
      start.set = pattern.*memberOf(InitialCharsTag{});
      if (start.set != nullptr) {
        start.kind = Start::kSet;
        for (UChar32 c = 0; c < 256; ++c) {
          if (start.set->contains(c)) start.latin[c >> 6] |= uint64_t(1) << (c & 63);
        }
        // Past the first 256 the search, and the matcher after it, look a
        // code point up in the set itself, not in a table: measured 15–20 ns
        // more than a position of the first 256 with a set of one range,
        // and 4 more a halving of a larger one's ranges (a class of letters,
        // 600 ranges: 25–30 ns a position).
        start.inlined = clippedRanges(*start.set, 256, 0x10ffff, start.rangeFirst, start.rangeSpan);
        start.unitRanges = clippedRanges(*start.set, 0, 0xffff, start.unitFirst, start.unitSpan);
        // The unused slots repeat the last range, so that a block tests all alike.
        for (int32_t r = std::max(start.unitRanges, 1); start.unitRanges >= 0 && r < Start::kInlineRanges; ++r) {
          start.unitFirst[r] = start.unitFirst[r - 1];
          start.unitSpan[r] = start.unitSpan[r - 1];
        }
        start.latinRanges = latinRangesOf(start.latin, start.latinFirst, start.latinSpan);
        start.wideFrom = 256;
        start.wideSkipCost = kSkipCost + RangeSearchCost(*start.set);
      }
      break;
    case 3: start.kind = Start::kSubjectStart; break;
    default: break;
  }
  return start;
}

namespace {

// Whether each turn of a run-led pattern's loop takes one code point of its
// set where case may be ignored. Ignoring case, the engine makes a class
// whose closure over case holds one code point (strings dropped) a literal,
// and compares a literal as its full folding: `[ﬀ]` takes "ff", two code
// points a turn, and `[İ]` "i̇"; the set it begins a match with is then what
// folds to a string beginning as that one does, a few code points (at most
// 11: ὐ's). Such a string is the first the compiled pattern holds (the
// loop is compiled first), and its first code point is in that set: where
// there is no string, it is not, or the set is larger, the loop is a set's
// or a code point's. Otherwise the loop's class alone, behind the flags
// before it, is compiled again to read what the engine made of it; that
// compile is priced nowhere, so only a short plain class is (no property,
// name, set operation or nested class, whose closure over case could cost
// what the pattern's priced compile did), and any other is tried at every
// position.
bool loopTakesOneCodePoint(const icu::RegexPattern& pattern, const std::u16string& source, size_t setEnd,
                           const APMPRegexMatcher::Start& start) {
  constexpr int32_t kMostStringStarts = 32;
  const icu::UnicodeString& literals = pattern.*memberOf(LiteralTextTag{});
  if (literals.isEmpty() || !start.begins(static_cast<char32_t>(literals.char32At(0)))) return true;
  if (start.kind == APMPRegexMatcher::Start::kSet &&
      (start.set->getRangeCount() > kMostStringStarts || start.set->size() > kMostStringStarts)) {
    return true;
  }
  const std::u16string_view text(source.data(), std::min(setEnd, source.size()));
  constexpr size_t kMostPlainClassUnits = 64;
  if (text.size() > kMostPlainClassUnits || text.find(u"\\p") != std::u16string_view::npos ||
      text.find(u"\\P") != std::u16string_view::npos || text.find(u"\\N") != std::u16string_view::npos ||
      text.find(u"&&") != std::u16string_view::npos || text.find(u"--") != std::u16string_view::npos ||
      std::count(text.begin(), text.end(), u'[') > 1) {
    return false;
  }
  const icu::UnicodeString piece(false, text.data(), static_cast<int32_t>(text.size()));
  UParseError where;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexPattern> alone(icu::RegexPattern::compile(piece, pattern.flags(), where, status));
  return U_SUCCESS(status) && alone != nullptr && (alone.get()->*memberOf(LiteralTextTag{})).isEmpty();
}

}  // namespace

APMPRegexMatcher::APMPRegexMatcher(APMPRegexSearch::Pattern pattern, const std::u16string& source,
                                   bool caseInsensitive)
    : pattern_(std::move(pattern)), start_(startOf(*pattern_)) {
  size_t setEnd = 0;
  starts_ = startsOf(source, &setEnd);
  const Shape shape = shapeOf(source, caseInsensitive);
  operations_ = shape.operations;
  references_ = shape.references;
  rereads_ = shape.rereads;
  bounded_ = shape.bounded;
  caseless_ = shape.caseless;
  // A set's runs are told by the set the engine begins a match with, which
  // is the loop's where each turn takes one code point of it.
  if (starts_ == Starts::kRunStarts && ((start_.kind != Start::kChar && start_.kind != Start::kSet) ||
                                        (caseless_ && !loopTakesOneCodePoint(*pattern_, source, setEnd, start_)))) {
    starts_ = Starts::kEveryPosition;
  }
  segmented_ = shape.wordBoundaries && APMPRegexSearch::mayTurnOn(source, u'w');
  // Its position, pattern index and three words a capture group, two a
  // counted loop, one a loop.
  frameBytes_ = 8 * (4 + 3 * shape.groups + 2 * shape.countedLoops + shape.loops);
}

uint64_t APMPRegexMatcher::workAfterLook(size_t subjectUnits, uint64_t foldQuarters) const {
  // A loop scans up to a run with one operation (a class's set is closed
  // over case when compiled); a back-reference or a look-around compares
  // or rereads one (a look-around whose body spans at most a few units,
  // those), a unit compared ignoring case folded on both sides by a slower
  // path of the engine's: four times a plain compare, and as many more as
  // the subject's units fold to (a ligature to three letters).
  const uint64_t run = std::min<uint64_t>(subjectUnits, kRun);
  const uint64_t fold = caseless_ ? std::max<uint64_t>(foldQuarters, 4) : 1;
  const uint64_t references = std::min<uint64_t>(references_, uint64_t(1) << 40) * run;
  const uint64_t rereads = std::min<uint64_t>(rereads_, std::min<uint64_t>(bounded_, uint64_t(1) << 40) * run);
  const uint64_t work = operations_ + run + (references + rereads) * fold;
  return work < operations_ ? UINT64_MAX : work;
}

APMPRegexMatcher::~APMPRegexMatcher() = default;

APMPRegexSearch::Result APMPRegexMatcher::find(const std::u16string& subject, const Limits& limits,
                                               APMPMatchAllowance& allowance) {
  APMPRegexSearch::Result result;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher_) {
    matcher_.reset(pattern_->matcher(status));
    if (U_FAILURE(status)) {
      matcher_.reset();
      result.status = static_cast<int32_t>(status);
      return result;
    }
  }
  // Anything priced this high is past any allowance: kept from overflowing.
  constexpr uint64_t kMostPerLook = uint64_t(1) << 32;
  // A back-reference compared ignoring case folds both sides as it goes:
  // a subject whose units fold to several costs as many compares each. Its
  // folded length is read once (a pass over it, paid for with the set-up).
  uint64_t foldQuarters = 4;
  uint64_t setUp = 0;
  if (caseless_ && references_ > 0 && !subject.empty()) {
    UErrorCode foldStatus = U_ZERO_ERROR;
    const int32_t folded = u_strFoldCase(nullptr, 0, subject.data(), static_cast<int32_t>(subject.size()),
                                         U_FOLD_CASE_DEFAULT, &foldStatus);
    // In quarters, rounded up: a few letters that fold to two in a long
    // subject add little.
    if (folded > 0) foldQuarters = (4 * static_cast<uint64_t>(folded) + subject.size() - 1) / subject.size();
    foldQuarters = std::max<uint64_t>(foldQuarters, 4);
    setUp = kFoldReadCost * subject.size();
  }
  const uint64_t after = std::min(workAfterLook(subject.size(), foldQuarters), kMostPerLook);
  const uint64_t segmented = segmented_ ? kSegmentedUnitCost * std::min<uint64_t>(subject.size(), kRun) : 0;
  // A read past a run goes on with a pass a start position or a saved
  // state began and paid for: it brings the units of one more run to its
  // loops and compares (a class tested about 3 units a unit; a unit
  // compared ignoring case, folded on both sides as a back-reference
  // does, 8).
  const uint64_t readCost =
      kRereadCost + std::min<uint64_t>(subject.size(), kRun) * (caseless_ ? 2 * foldQuarters : 3) + segmented;
  Watch watch{&allowance, matcher_.get(), kLookCost + after, readCost, kSaveCost + frameBytes_ / 8 + after,
              limits.graceLooks};
  if (limits.steps > 0) watch.mostSaves = int64_t{limits.steps} * kSavesPerStep;
  if (limits.graceUnits != 0) watch.graceUnits = limits.graceUnits;
  const bool everyPosition = starts_ == Starts::kEveryPosition;
  // A word boundary's starts are also held to the engine's own first code
  // points, when it has them.
  const bool startSet = start_.kind == Start::kChar || start_.kind == Start::kSet;
  const bool wordSet = starts_ == Starts::kWordStarts && startSet;
  const bool prepaid = everyPosition && startSet;
  if (prepaid) watch.start = &start_;
  watch.subject = subject.data();
  watch.setUp = setUp;
  watch.subjectLength = static_cast<int64_t>(subject.size());
  // The search tries no position from which a match would run past the subject.
  watch.length = prepaid ? std::max<int64_t>(0, static_cast<int64_t>(subject.size()) - start_.shortest + 1)
                         : static_cast<int64_t>(subject.size());
  watch.observe = static_cast<int32_t>(std::clamp<uint64_t>(kObserveUnits / watch.saveCost, 1, kSavesPerStep));
  // Without a grace the match pays from its set-up on.
  watch.inGrace = limits.graceLooks > 0;
  UText text = UTEXT_INITIALIZER;
  utext_setup(&text, 0, &status);
  bool found = false;
  if (U_SUCCESS(status)) {
    text.pFuncs = &kSubjectFuncs;
    text.context = subject.data();
    text.a = static_cast<int64_t>(subject.size());
    text.p = &watch;
    // A subject of one run is read in place: the engine's fastest way.
    if (subject.size() <= static_cast<size_t>(kRun)) setRun(&text, 0, text.a, 0);
    else setRunHolding(&text, 0, 0);
    watch.furthest = text.chunkNativeLimit;
    try {
      matcher_->reset(&text);
      // The engine counts its saved states only under a limit of its own:
      // one never reached, as the matcher holds it to Limits::steps.
      matcher_->setTimeLimit(INT32_MAX, status);
      if (U_SUCCESS(status)) matcher_->setStackLimit(limits.stackBytes, status);
      if (U_SUCCESS(status)) matcher_->setMatchCallback(OnStep, &watch, status);
      if (U_SUCCESS(status)) {
        if (!everyPosition) matcher_->setFindProgressCallback(OnRunStartTried, &watch, status);
        else matcher_->setFindProgressCallback(prepaid ? nullptr : OnStartPosition, prepaid ? nullptr : &watch, status);
      }
      watch.arm();
      // The first run's start positions, before the search reads past it.
      if (prepaid && !watch.payStartsTo(text.chunkNativeLimit)) throw Stopped{};
      found = U_SUCCESS(status) &&
              (everyPosition ? matcher_->find(status)
                             : findFromRunStarts(*matcher_, watch, subject,
                                                 starts_ == Starts::kRunStarts || wordSet ? &start_ : nullptr,
                                                 starts_ == Starts::kWordStarts, status));
      // What it did since its last look is paid for too.
      if (U_SUCCESS(status) && !watch.go()) found = false;
      if (found && !watch.stopped) {
        result.start = static_cast<int32_t>(matcher_->start64(status));
        result.end = static_cast<int32_t>(matcher_->end64(status));
      }
    } catch (const Stopped&) {
      watch.stopped = true;
      found = false;
      matcher_.reset();
    }
  }
  const int64_t saves = matcher_ ? watch.saves() : watch.counted;
  result.steps = static_cast<int32_t>(std::min<int64_t>(saves / kSavesPerStep, INT32_MAX));
  result.charged = watch.taken;
  result.graced = limits.graceLooks <= 0 ? 0 : watch.inGrace ? watch.workWith(saves) : watch.graceWork;
  if (matcher_) {
    // A stack that may have grown large is let go with its matcher.
    // So is one whose frame alone is large (hundreds of capture groups): the
    // engine keeps a frame's room in it however few states it saved.
    if (static_cast<uint64_t>(saves) > kKeptStackBytes / frameBytes_ || frameBytes_ > kKeptFrameBytes) {
      matcher_.reset();
    } else {
      // The matcher keeps the text it was given: leave it an empty one, not
      // the subject that goes away after this call.
      static const char16_t kNothing[1] = {0};
      UErrorCode ignored = U_ZERO_ERROR;
      UText empty = UTEXT_INITIALIZER;
      utext_openUChars(&empty, kNothing, 0, &ignored);
      matcher_->reset(&empty);
      utext_close(&empty);
    }
  }
  utext_close(&text);
  if (watch.timedOut) {
    result.status = U_REGEX_TIME_OUT;
    result.outcome = APMPRegexSearch::Outcome::kLimitReached;
  } else if (watch.stopped) {
    result.status = U_REGEX_STOPPED_BY_CALLER;
    result.outcome = APMPRegexSearch::Outcome::kLimitReached;
  } else {
    result.status = static_cast<int32_t>(status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
      result.outcome = APMPRegexSearch::Outcome::kLimitReached;
    } else if (U_FAILURE(status)) {
      result.outcome = APMPRegexSearch::Outcome::kFailed;
    } else {
      result.outcome = found ? APMPRegexSearch::Outcome::kFound : APMPRegexSearch::Outcome::kNotFound;
    }
  }
  return result;
}
