#include "Analytics/Interpreter/APMPRegexMatcher.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The engine counts the states it saves down from this many to each step
// (its step is ten thousand of them).
constexpr int64_t kSavesPerStep = 10000;

// How many states the engine saved since its last step: a member of its
// matcher its interface does not report (it reports whole steps only),
// read through a pointer to that member, which an explicit instantiation
// may name.
using TickCounter = int32_t icu::RegexMatcher::*;
struct TickCounterTag {
  friend TickCounter tickCounterMember(TickCounterTag);
};
template <TickCounter Member>
struct TickCounterAccess {
  friend TickCounter tickCounterMember(TickCounterTag) { return Member; }
};
template struct TickCounterAccess<&icu::RegexMatcher::fTickCounter>;

}  // namespace

struct APMPRegexMatcher::Watch {
  APMPMatchAllowance* allowance;
  const icu::RegexMatcher* matcher;
  uint64_t lookCost;  // a start position tried or a run read, with what may follow
  uint64_t saveCost;  // a state saved, with what may follow
  // Looks left before the match's work counts (Limits::graceLooks).
  int32_t graceLooks = 0;
  int32_t steps = 0;
  int64_t looks = 0;
  bool stopped = false;
  // The priced work when the grace ended (the match's own, from the start,
  // while it lasts), and what was taken from the allowance since.
  uint64_t graceWork = 0;
  bool inGrace = true;
  uint64_t taken = 0;

  int64_t saves() const {
    return int64_t{steps} * kSavesPerStep + (kSavesPerStep - matcher->*tickCounterMember(TickCounterTag{}));
  }
  uint64_t work() const {
    return kMatchCost + static_cast<uint64_t>(looks) * lookCost + static_cast<uint64_t>(saves()) * saveCost;
  }
  // Takes what the work done since the last look costs; false once the
  // allowance cannot pay for it.
  bool go() {
    if (stopped) return false;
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
  bool look() {
    if (stopped) return false;
    ++looks;
    if (graceLooks > 0) --graceLooks;
    return go();
  }
};

namespace {

using Watch = APMPRegexMatcher::Watch;

bool isLead(char16_t c) { return (c & 0xfc00) == 0xd800; }
bool isTrail(char16_t c) { return (c & 0xfc00) == 0xdc00; }

const char16_t* unitsOf(const UText* ut) { return static_cast<const char16_t*>(ut->context); }

// Where run k begins: k runs in, moved past a trail unit so that no run
// splits a surrogate pair.
int64_t runStart(const UText* ut, int64_t k) {
  const int64_t n = ut->a;
  int64_t at = k * APMPRegexMatcher::kRun;
  if (at <= 0) return 0;
  if (at >= n) return n;
  const char16_t* s = unitsOf(ut);
  return isLead(s[at - 1]) && isTrail(s[at]) ? at + 1 : at;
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
  int64_t k = unit / APMPRegexMatcher::kRun;
  if (unit < runStart(ut, k)) --k;
  setRun(ut, runStart(ut, k), runStart(ut, k + 1), index);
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
  if (!watch->look()) throw Stopped{};
  if (n == 0) {
    setRun(ut, 0, 0, 0);
    return false;
  }
  if (forward) {
    if (index == n) {
      setRunHolding(ut, n - 1, n);
      return false;
    }
    setRunHolding(ut, index, index);
    return true;
  }
  if (index == 0) {
    setRunHolding(ut, 0, 0);
    return false;
  }
  setRunHolding(ut, index - 1, index);
  return true;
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

// Called by the engine on every step (ten thousand saved states).
UBool OnStep(const void* context, int32_t steps) {
  auto* watch = static_cast<Watch*>(const_cast<void*>(context));
  watch->steps = steps;
  // Ten thousand saved states are never a cheap match's.
  watch->graceLooks = 0;
  return watch->go();
}

// Called by the engine at each start position a search tries.
UBool OnStartPosition(const void* context, int64_t) { return static_cast<Watch*>(const_cast<void*>(context))->look(); }

// What a pattern's text says of the work its match may do between two
// looks: its operations with counted loops unrolled, the operations among
// them that may compare a run of the subject (back-references,
// look-arounds, loops), and its capture groups and counted loops, which
// make up a saved state. Read high: a unit escaped, quoted or inside a
// class counts as an operation.
struct Shape {
  bool caseless = false;
  uint64_t references = 0;  // back-references and look-arounds alone
  uint64_t operations = 0;
  uint64_t comparers = 0;
  uint64_t groups = 0;
  uint64_t countedLoops = 0;
};

Shape shapeOf(const std::u16string& p, bool caseInsensitive) {
  auto capped = [](uint64_t v) { return std::min(v, uint64_t(1) << 40); };
  struct Part {
    uint64_t operations = 0, comparers = 0;  // of the group so far
    uint64_t lastOperations = 0, lastComparers = 0;  // of its last atom
  };
  std::vector<Part> open(1);
  Shape shape;
  bool caseless = caseInsensitive;
  auto atom = [&](uint64_t operations, uint64_t comparers) {
    Part& part = open.back();
    part.operations = capped(part.operations + operations);
    part.comparers = capped(part.comparers + comparers);
    part.lastOperations = operations;
    part.lastComparers = comparers;
  };
  const size_t n = p.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = p[i];
    if (c == u'\\' && i + 1 < n) {
      const char16_t d = p[i + 1];
      size_t j = i + 2;
      if (d == u'Q') {
        const size_t end = p.find(u"\\E", j);
        j = end == std::u16string::npos ? n : end + 2;
        atom(j - i, 0);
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
      const bool backReference = (d >= u'1' && d <= u'9') || d == u'k';
      if (backReference) ++shape.references;
      atom(j - i, backReference ? 1 : 0);
      i = j;
      continue;
    }
    if (c == u'[') {
      size_t j = i + 1;
      if (j < n && p[j] == u'^') ++j;
      if (j < n && p[j] == u']') ++j;
      for (int depth = 1; j < n && depth > 0;) {
        if (p[j] == u'\\') {
          j += 2;
          continue;
        }
        if (p[j] == u'[') ++depth;
        if (p[j] == u']') --depth;
        ++j;
      }
      j = std::min(j, n);
      atom(j - i, 0);
      i = j;
      continue;
    }
    if (c == u'(') {
      uint64_t comparers = 0;
      if (i + 1 < n && p[i + 1] == u'?') {
        const char16_t kind = i + 2 < n ? p[i + 2] : 0;
        const char16_t next = i + 3 < n ? p[i + 3] : 0;
        if (kind == u'=' || kind == u'!' || (kind == u'<' && (next == u'=' || next == u'!'))) {
          comparers = 1;
          ++shape.references;
        }
        else if (kind == u'<') ++shape.groups;  // named
        for (size_t j = i + 2; j < n && ((p[j] >= u'a' && p[j] <= u'z') || p[j] == u'-'); ++j) {
          if (p[j] == u'i') caseless = true;
        }
      } else {
        ++shape.groups;
      }
      open.push_back({});
      open.back().comparers = comparers;
      ++i;
      continue;
    }
    if (c == u')') {
      if (open.size() > 1) {
        const Part group = open.back();
        open.pop_back();
        atom(group.operations + 2, group.comparers);
      } else {
        atom(1, 0);
      }
      ++i;
      continue;
    }
    if (c == u'|') {
      atom(1, 0);
      open.back().lastOperations = open.back().lastComparers = 0;
      ++i;
      continue;
    }
    if (c == u'*' || c == u'+' || c == u'?') {
      // A loop may scan a run; a quantifier after one makes it lazy or possessive.
      const bool loop = c != u'?' && i > 0 && p[i - 1] != u'*' && p[i - 1] != u'+' && p[i - 1] != u'?' && p[i - 1] != u'}';
      Part& part = open.back();
      part.operations = capped(part.operations + 1);
      if (loop) part.comparers = capped(part.comparers + 1);
      ++i;
      continue;
    }
    if (c == u'{') {
      size_t j = i + 1;
      uint64_t least = 0;
      while (j < n && p[j] >= u'0' && p[j] <= u'9') least = capped(least * 10 + (p[j++] - u'0'));
      if (j > i + 1) {
        const size_t close = p.find(u'}', j);
        j = close == std::u16string::npos ? n : close + 1;
        // The loop runs its body at least `least` times without a saved
        // state: unrolled.
        const uint64_t times = std::max<uint64_t>(least, 1);
        Part& part = open.back();
        part.operations = capped(part.operations + capped(part.lastOperations * (times - 1)) + (j - i));
        part.comparers = capped(part.comparers + capped(part.lastComparers * (times - 1)) + 1);
        part.lastOperations = capped(part.lastOperations * times);
        part.lastComparers = capped(part.lastComparers * times);
        ++shape.countedLoops;
        i = j;
        continue;
      }
    }
    atom(1, 0);
    ++i;
  }
  while (open.size() > 1) {
    const Part group = open.back();
    open.pop_back();
    atom(group.operations + 1, group.comparers);
  }
  // A unit compared ignoring case is folded first.
  shape.caseless = caseless;
  shape.operations = capped(open[0].operations * (caseless ? 2 : 1) + 1);
  shape.comparers = open[0].comparers;
  return shape;
}

}  // namespace

APMPRegexMatcher::APMPRegexMatcher(APMPRegexSearch::Pattern pattern, const std::u16string& source,
                                   bool caseInsensitive)
    : pattern_(std::move(pattern)) {
  const Shape shape = shapeOf(source, caseInsensitive);
  operations_ = shape.operations;
  // A unit compared ignoring case is folded on both sides, by a slower
  // path of the engine's: four times a plain compare.
  comparers_ = shape.comparers * (shape.caseless ? 4 : 1);
  references_ = shape.references * (shape.caseless ? 4 : 1);
  // Its position, pattern index and three words a capture group, two a counted loop.
  frameBytes_ = 8 * (4 + 3 * shape.groups + 2 * shape.countedLoops);
}

uint64_t APMPRegexMatcher::workAfterLook(size_t subjectUnits) const {
  const uint64_t compared = std::min<uint64_t>(subjectUnits, kRun);
  const uint64_t work = operations_ + comparers_ * compared;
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
  const uint64_t after = std::min(workAfterLook(subject.size()), kMostPerLook);
  // Where the engine's steps are held to a budget of their own, a saved
  // state is charged only what a back-reference or a look-around after it
  // may compare, which no step counts.
  const uint64_t referenced = std::min<uint64_t>(references_ * std::min<uint64_t>(subject.size(), kRun), kMostPerLook);
  const uint64_t saveCost = limits.savesBudgeted ? referenced : kSaveCost + frameBytes_ / 8 + after;
  Watch watch{&allowance, matcher_.get(), kLookCost + after, saveCost, limits.graceLooks};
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
    try {
      matcher_->reset(&text);
      // The engine counts its saved states only under a limit.
      matcher_->setTimeLimit(limits.steps > 0 ? limits.steps : INT32_MAX, status);
      if (U_SUCCESS(status)) matcher_->setStackLimit(limits.stackBytes, status);
      if (U_SUCCESS(status)) matcher_->setMatchCallback(OnStep, &watch, status);
      if (U_SUCCESS(status)) matcher_->setFindProgressCallback(OnStartPosition, &watch, status);
      found = U_SUCCESS(status) && matcher_->find(status);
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
  result.steps = watch.steps;
  result.charged = watch.taken;
  if (matcher_) {
    // A stack that may have grown large is let go with its matcher.
    const uint64_t saves = static_cast<uint64_t>(watch.saves());
    if (saves > kKeptStackBytes / frameBytes_) {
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
  result.status = static_cast<int32_t>(watch.stopped ? U_REGEX_STOPPED_BY_CALLER : status);
  if (watch.stopped) {
    result.outcome = APMPRegexSearch::Outcome::kLimitReached;
  } else if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    result.outcome = APMPRegexSearch::Outcome::kLimitReached;
  } else if (U_FAILURE(status)) {
    result.outcome = APMPRegexSearch::Outcome::kFailed;
  } else {
    result.outcome = found ? APMPRegexSearch::Outcome::kFound : APMPRegexSearch::Outcome::kNotFound;
  }
  return result;
}
