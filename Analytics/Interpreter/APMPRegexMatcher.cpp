#include "Analytics/Interpreter/APMPRegexMatcher.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <climits>

#include "Platform/Foundation/Clock.h"

struct APMPRegexMatcher::Watch {
  APMPCpuAllowance* allowance;
  // Looks left before the match's time counts (Limits::graceLooks).
  int32_t graceLooks = 0;
  int32_t steps = 0;
  bool stopped = false;
  // Start positions between two looks: a search over a long subject tries
  // millions of them, each mostly a few nanoseconds, so the stride grows
  // while looks find little time passed and falls back to every position
  // as soon as one finds more.
  uint32_t stride = 1;
  uint32_t sinceLook = 0;
  double lastLook = 0;

  bool go() { return stopped ? false : goAt(platform::Clock::steadySeconds()); }
  bool goAt(double steadyNow) {
    if (stopped) return false;
    if (graceLooks > 0) {
      --graceLooks;
      return true;
    }
    allowance->resume();
    stopped = allowance->spentAt(steadyNow);
    return !stopped;
  }
};

namespace {

using Watch = APMPRegexMatcher::Watch;

constexpr uint32_t kMaxStride = 64;
constexpr double kQuickLook = 2e-6;  // seconds between looks that let the stride grow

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
  if (!watch->go()) throw Stopped{};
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
  // A step is ten thousand saved states: never a cheap match's.
  watch->graceLooks = 0;
  return watch->go();
}

// Called by the engine at each start position a search tries.
UBool OnStartPosition(const void* context, int64_t) {
  auto* watch = static_cast<Watch*>(const_cast<void*>(context));
  if (watch->stopped) return false;
  // Within its grace every position counts, not one a stride: the stride
  // follows the clock, and a match's grace must end at the same position
  // on any machine, however loaded.
  if (watch->graceLooks > 0) {
    --watch->graceLooks;
    return true;
  }
  if (++watch->sinceLook < watch->stride) return true;
  watch->sinceLook = 0;
  const double now = platform::Clock::steadySeconds();
  if (now - watch->lastLook < kQuickLook) {
    if (watch->stride < kMaxStride) watch->stride *= 2;
  } else {
    watch->stride = 1;
  }
  watch->lastLook = now;
  return watch->goAt(now);
}

}  // namespace

APMPRegexMatcher::APMPRegexMatcher(APMPRegexSearch::Pattern pattern) : pattern_(std::move(pattern)) {}

APMPRegexMatcher::~APMPRegexMatcher() = default;

APMPRegexSearch::Result APMPRegexMatcher::find(const std::u16string& subject, const Limits& limits,
                                               APMPCpuAllowance& allowance) {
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
  Watch watch{&allowance, limits.graceLooks};
  UText text = UTEXT_INITIALIZER;
  utext_setup(&text, 0, &status);
  bool found = false;
  if (U_SUCCESS(status)) {
    text.pFuncs = &kSubjectFuncs;
    text.context = subject.data();
    text.a = static_cast<int64_t>(subject.size());
    text.p = &watch;
    // A subject of one run is read in place: no look at the allowance is
    // needed between steps for the little it can compare.
    if (subject.size() <= static_cast<size_t>(kRun)) setRun(&text, 0, text.a, 0);
    else setRunHolding(&text, 0, 0);
    try {
      matcher_->reset(&text);
      // Steps are counted, and the allowance looked at on each, only under a limit.
      matcher_->setTimeLimit(limits.steps > 0 ? limits.steps : INT32_MAX, status);
      if (U_SUCCESS(status)) matcher_->setStackLimit(limits.stackBytes, status);
      if (U_SUCCESS(status)) matcher_->setMatchCallback(OnStep, &watch, status);
      if (U_SUCCESS(status)) matcher_->setFindProgressCallback(OnStartPosition, &watch, status);
      // A match that ends before the engine's first look at the allowance
      // is answered whatever is left of it: it cost less than a look.
      found = U_SUCCESS(status) && matcher_->find(status);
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
  allowance.pause();
  result.steps = watch.steps;
  // The matcher keeps the text it was given: leave it an empty one, not
  // the subject that goes away after this call.
  if (matcher_) {
    static const char16_t kNothing[1] = {0};
    UErrorCode ignored = U_ZERO_ERROR;
    UText empty = UTEXT_INITIALIZER;
    utext_openUChars(&empty, kNothing, 0, &ignored);
    matcher_->reset(&empty);
    utext_close(&empty);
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
