/*
 * Runs the native methods of string values: the name is mapped to an enum, the arguments are
 * evaluated, some receiver scans are charged up front, and one switch case builds the answer.
 * Positions count UTF-16 units and are handled as doubles, so that huge or negative arguments can
 * be clamped before they become a size_t. Each step that can fail is followed by a check, because
 * later steps would work on a meaningless value. match and search share regexFind, which takes
 * compiled patterns from the runtime's cache when there is one.
 */
#include "Analytics/Interpreter/APMPStringCommandEvaluator.h"

#include <unicode/regex.h>
#include <unicode/ustring.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPPatternCompiler.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPRuntime.h"
#include "Analytics/Interpreter/APMPStringValue.h"
#include "Analytics/Interpreter/APMPText.h"
#include "Analytics/Interpreter/APMPTextSearch.h"
#include "Platform/Foundation/Locale.h"

namespace {

enum Method {
  kNone, kCharAt, kConcat, kHasOwnProperty, kIndexOf, kLastIndexOf, kMatch, kSearch, kReplace, kSlice, kSplit,
  kSubstring, kToLowerCase, kToUpperCase, kToLocaleLowerCase, kToLocaleUpperCase, kToString, kTrim,
};

// The comparison is exact, including case. kNone stands for an unknown name and is what both
// supports and evaluateCommand test for.
Method methodFor(const std::u16string& n) {
  static const struct { const char16_t* name; Method m; } kTable[] = {
      {u"charAt", kCharAt}, {u"concat", kConcat}, {u"hasOwnProperty", kHasOwnProperty}, {u"indexOf", kIndexOf},
      {u"lastIndexOf", kLastIndexOf}, {u"match", kMatch}, {u"search", kSearch}, {u"replace", kReplace},
      {u"slice", kSlice}, {u"split", kSplit}, {u"substring", kSubstring}, {u"toLowerCase", kToLowerCase},
      {u"toUpperCase", kToUpperCase}, {u"toLocaleLowerCase", kToLocaleLowerCase},
      {u"toLocaleUpperCase", kToLocaleUpperCase}, {u"toString", kToString}, {u"trim", kTrim},
  };
  for (const auto& e : kTable)
    if (n == e.name) return e.m;
  return kNone;
}

// Mapping a unit of text to upper or lower case.
constexpr uint64_t kCaseMappingCost = 4;

// The device's locale: the platform's current locale ("tr_TR", "en_US_POSIX").
std::string currentLocale() { return platform::Locale::current().identifier(); }

// Pays for the length and for the object before the value is created, and gives undefined when
// either is refused. The text itself already exists by then, so cases that can grow it bound its
// size beforehand.
APMPRuntimeValue text(std::u16string s, APMPExec& x) {
  if (!x.chargeString(s.size()) || !x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
  return APMPRuntimeValue::string(std::move(s));
}

// The conversion can fail, so callers test x.failed() before using the number.
double integerOf(const APMPRuntimeValue& v, APMPExec& x) { return APMPTruncate(v.doubleValue(x)); }

// A missing argument is searched for as the word itself: "x undefined".indexOf() finds it at 2.
std::u16string searchTextOf(APMPValueSpan args, APMPExec& x) {
  if (args.empty()) return u"undefined";
  return args[0].stringValue(x);
}

// Maps in two passes, because the result can differ in length from the source: "ß" in upper case
// is "SS", two units from one. The first pass writes nothing and only measures.
bool caseMap(const std::u16string& s, bool upper, const char* locale, std::u16string* out) {
  UErrorCode status = U_ZERO_ERROR;
  auto map = upper ? u_strToUpper : u_strToLower;
  int32_t len = map(nullptr, 0, s.data(), static_cast<int32_t>(s.size()), locale, &status);
  // An overflow is the expected answer of the measuring pass, since it was given no buffer. Only
  // other failures end the mapping.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out->assign(static_cast<size_t>(len), u'\0');
  // ICU functions return at once when handed a failing status, so the overflow left by the first
  // pass must be cleared or the second would write nothing.
  status = U_ZERO_ERROR;
  map(out->data(), len, s.data(), static_cast<int32_t>(s.size()), locale, &status);
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

// Runs a pattern compiled once for the program's load: -1 when no match.
// Everything is priced from the work itself, never from a clock, so that a
// run's answer is the same on any machine. A compile cannot be stopped once
// begun: it is paid for before it starts, at its estimate, however the
// program reached the pattern: from the load's account (APMPPatternCache)
// while it lasts, so that a load's first run can meet all of an ordinary
// program's patterns, then from the run's own work, so that a load that
// meets new patterns for as long as it lives (a text built from each
// event's values) or more than its cache holds goes on answering. One
// estimated past what one pattern may cost, or that neither can pay for,
// ends the run with 18 and is not remembered. A match is charged to the
// run what the matcher prices its work at, and stopped as soon as that
// passes the work left. A limit hit is the budget's end (18), whether it
// came on the first call or the thousandth; a bad pattern goes to x as a
// regex-domain error.
long regexFind(const std::u16string& pattern, const std::u16string& subject, APMPExec& x, std::u16string* matched) {
  constexpr int32_t kStepLimit = 50;        // match-engine steps (ten thousand saved states each)
  constexpr int32_t kStackLimit = 1 << 20;  // backtracking stack bytes
  // Reading a pattern's text for its estimate, a unit.
  constexpr uint64_t kEstimateCostPerUnit = 32;
  // Without a runtime there is no cache: the pattern is compiled for this call alone and paid for
  // entirely by the run.
  APMPPatternCache* cache = x.runtime != nullptr ? &x.runtime->patterns() : nullptr;
  APMPPatternCache::Entry* entry = cache != nullptr ? cache->find(pattern) : nullptr;
  // Holds the entry when no cache keeps it. It is declared out here because `entry` may point to
  // it until the match is done.
  APMPPatternCache::Entry own;
  if (entry == nullptr) {
    if (pattern.size() > APMPRegexSearch::kMaxPatternLength) {
      x.fail(kAPMPErrBudget);
      return -1;
    }
    // A pattern of 100 units costs 3200 for this reading alone, whether or not it then compiles.
    if (!x.chargeWork(kEstimateCostPerUnit * pattern.size())) return -1;
    const uint64_t accountLeft = cache != nullptr ? cache->accountLeft() : 0;
    APMPPatternCompiler::Result compiled =
        APMPPatternCompiler::compile(pattern, false, std::max(accountLeft, x.workLeft()));
    if (compiled.outcome == APMPPatternCompiler::Outcome::kRefused) {
      x.fail(kAPMPErrBudget);
      return -1;
    }
    if ((cache == nullptr || !cache->pay(compiled.cost)) && !x.chargeWork(compiled.cost)) return -1;
    APMPPatternCache::Entry made;
    made.cost = compiled.cost;
    // A pattern that does not compile is recorded as well, with its status and no matcher, so that
    // a cached bad pattern gives the same error again without another compile.
    made.status = compiled.status;
    if (compiled.pattern) {
      made.matcher = std::make_unique<APMPRegexMatcher>(std::move(compiled.pattern), pattern, false);
    }
    if (cache != nullptr) entry = cache->add(pattern, made);
    // The cache may decline an entry. It is then moved into `own`, which relies on add having left
    // `made` intact in that case.
    if (entry == nullptr) {
      own = std::move(made);
      entry = &own;
    }
  }
  if (!entry->matcher) {
    // A status of 0 would read as no error, so a general regex error code takes its place.
    x.failWith(APMPError{APMPErrorDomain::kRegex, entry->status != 0 ? entry->status : U_REGEX_INTERNAL_ERROR});
    return -1;
  }
  APMPMatchAllowance allowance(x.workLeft());
  const APMPRegexSearch::Result search = entry->matcher->find(subject, {kStepLimit, kStackLimit, 0}, allowance);
  // Charged before the outcome is looked at, so searches that find nothing or break off are paid
  // for too.
  if (!x.chargeWork(search.charged)) return -1;
  // No match is an ordinary answer and leaves x untouched. The failures also return -1, so callers
  // must test x.failed() before they read the result.
  if (search.outcome == APMPRegexSearch::Outcome::kNotFound) return -1;
  if (search.outcome == APMPRegexSearch::Outcome::kLimitReached) {
    x.fail(kAPMPErrBudget);
    return -1;
  }
  if (search.outcome != APMPRegexSearch::Outcome::kFound) {
    x.failWith(APMPError{APMPErrorDomain::kRegex, search.status});
    return -1;
  }
  const int32_t start = search.start;
  const int32_t end = search.end;
  // The end is exclusive: start 2 and end 5 copy three units. An empty match has start equal to
  // end and gives an empty text.
  if (matched) *matched = subject.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  return start;
}

// Resolves one bound of slice, where a negative value counts back from the end. For n = 5, -2
// becomes 3, -9 becomes 0 and 7 becomes 5.
double clampEnd(double v, double n) {
  if (v < 0) return std::max(0.0, v + n);
  return std::min(v, n);
}

}  // namespace

const APMPStringCommandEvaluator& APMPStringCommandEvaluator::sharedInstance() {
  static const APMPStringCommandEvaluator instance;
  return instance;
}

bool APMPStringCommandEvaluator::supports(const std::u16string& name) { return methodFor(name) != kNone; }

APMPRuntimeValue APMPStringCommandEvaluator::evaluateCommand(const std::u16string& name,
                                                             const APMPRuntimeValue& receiver, APMPValueSpan raw,
                                                             APMPScope* scope, APMPExec& x) const {
  Method m = methodFor(name);
  // An unknown name is refused before the arguments are evaluated, so none of their side effects
  // happen.
  if (m == kNone) return APMPFail(x, kAPMPErrUnknownMethod);
  APMPArgs evaluated;
  APMPEvaluateArguments(raw, scope, x, &evaluated);
  if (x.failed()) return APMPRuntimeValue();
  APMPValueSpan args = evaluated.span();
  // A reference into the receiver, not a copy. The receiver must stay alive for the whole call,
  // including the script function that replace may run.
  const std::u16string& self = receiver.asString()->text();
  const double n = static_cast<double>(self.size());
  // Methods that scan or copy the receiver are charged for it (a case
  // mapping looks every character up); the searches charge what they look at
  // as they go.
  switch (m) {
    case kMatch: case kSearch: case kTrim:
      if (!x.chargeWork(self.size())) return APMPRuntimeValue();
      break;
    case kToLowerCase: case kToUpperCase: case kToLocaleLowerCase: case kToLocaleUpperCase:
      if (!x.chargeWork(kCaseMappingCost * self.size())) return APMPRuntimeValue();
      break;
    default:
      break;
  }
  // Surplus arguments are an error in these methods instead of being ignored. The cases return
  // right after a false, with the failure already in x.
  auto atMost = [&](size_t k) {
    if (args.size() > k) {
      x.fail(kAPMPErrArgumentCount);
      return false;
    }
    return true;
  };
  switch (m) {
    case kCharAt: {
      if (!atMost(1)) return APMPRuntimeValue();
      double pos = args.empty() ? 0 : integerOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      // Positions outside the string give an empty text, not an error. For "abc" that is -1 and 3
      // alike.
      if (pos < 0 || pos >= n) return text(std::u16string(), x);
      return text(std::u16string(1, self[static_cast<size_t>(pos)]), x);
    }
    case kConcat: {
      std::u16string out = self;
      for (const APMPRuntimeValue& a : args) {
        std::u16string s = a.stringValue(x);
        if (x.failed()) return APMPRuntimeValue();
        // Checked before each append, so `out` never grows past what is allowed, however many
        // arguments there are.
        if (!x.fitsString(out.size() + s.size())) return APMPRuntimeValue();
        out += s;
      }
      return text(std::move(out), x);
    }
    case kHasOwnProperty: {
      if (args.size() != 1) return APMPFail(x, kAPMPErrArgumentCount);
      std::u16string key = args[0].stringValue(x);
      if (x.failed()) return APMPRuntimeValue();
      if (key == u"length") return APMPRuntimeValue::boolean(true);
      // Any other key must be a valid index. For "abc", 2 is accepted, while 3 and 1.5 are not,
      // and NaN fails the first comparison.
      double d = args[0].doubleValue(x);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::boolean(d >= 0 && d == std::floor(d) && d < n);
    }
    case kIndexOf: {
      if (!atMost(2)) return APMPRuntimeValue();
      std::u16string needle = searchTextOf(args, x);
      if (x.failed()) return APMPRuntimeValue();
      double start = args.size() == 2 ? integerOf(args[1], x) : 0;
      if (x.failed()) return APMPRuntimeValue();
      // The upper bound is n itself, so on a five-unit string a start of 99 becomes 5 and the
      // search begins at the very end. -3 becomes 0.
      start = std::clamp(start, 0.0, n);
      long found = APMPTextSearch(self, needle, x).find(static_cast<size_t>(start));
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::number(static_cast<double>(found));
    }
    case kLastIndexOf: {
      if (!atMost(2)) return APMPRuntimeValue();
      std::u16string needle = searchTextOf(args, x);
      if (x.failed()) return APMPRuntimeValue();
      // A missing or NaN position means the whole string is searched; infinity is then clamped to
      // n.
      double start = INFINITY;
      if (args.size() == 2) {
        double d = args[1].doubleValue(x);
        if (x.failed()) return APMPRuntimeValue();
        if (!std::isnan(d)) start = APMPTruncate(d);
      }
      start = std::clamp(start, 0.0, n);
      // findLast takes the end of the searched range, so the needle's length is added to the last
      // allowed start. In "abcabc" with "bc" and start 3 the limit is 5, which excludes the match
      // at 4 and leaves the one at 1.
      double limit = std::min(start + static_cast<double>(needle.size()), n);
      long found = APMPTextSearch(self, needle, x).findLast(static_cast<size_t>(limit));
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::number(static_cast<double>(found));
    }
    case kMatch: {
      if (!atMost(1)) return APMPRuntimeValue();
      std::u16string pattern;
      if (!args.empty()) {
        pattern = args[0].stringValue(x);
        if (x.failed()) return APMPRuntimeValue();
      }
      // A missing argument leaves the pattern empty here, unlike in search, where it becomes
      // "undefined". The empty pattern matches at once and gives an array with one empty string,
      // without the regex engine.
      if (pattern.empty()) {
        std::vector<APMPRuntimeValue> one{APMPRuntimeValue::string(std::u16string())};
        return APMPRuntimeValue(new APMPArrayValue(std::move(one)));
      }
      std::u16string matched;
      if (!x.chargeWork(pattern.size())) return APMPRuntimeValue();
      long pos = regexFind(pattern, self, x, &matched);
      if (x.failed()) return APMPRuntimeValue();
      // Tested only after x.failed(), since -1 stands for both. The array built for a match holds
      // the whole matched text and no groups.
      if (pos < 0) return APMPRuntimeValue::null();
      if (!x.chargeString(matched.size())) return APMPRuntimeValue();
      std::vector<APMPRuntimeValue> one{APMPRuntimeValue::string(std::move(matched))};
      return APMPRuntimeValue(new APMPArrayValue(std::move(one)));
    }
    case kSearch: {
      if (!atMost(1)) return APMPRuntimeValue();
      std::u16string pattern = searchTextOf(args, x);
      if (x.failed()) return APMPRuntimeValue();
      if (pattern.empty()) return APMPRuntimeValue::number(0);
      if (!x.chargeWork(pattern.size())) return APMPRuntimeValue();
      long pos = regexFind(pattern, self, x, nullptr);
      if (x.failed()) return APMPRuntimeValue();
      return APMPRuntimeValue::number(static_cast<double>(pos));
    }
    case kReplace: {
      if (!atMost(2)) return APMPRuntimeValue();
      std::u16string needle = searchTextOf(args, x);
      if (x.failed()) return APMPRuntimeValue();
      // These defaults describe an empty needle: a match of length 0 at position 0.
      // "abc".replace("", "x") thus inserts at the front and gives "xabc".
      size_t matchLength = 0;
      long pos = 0;
      if (!needle.empty()) {
        // The first argument is plain text, not a pattern, and just its first occurrence is
        // replaced. The length comes from the search, and the cuts below depend on it instead of
        // on needle.size().
        pos = APMPTextSearch(self, needle, x).find(0, &matchLength);
        if (x.failed()) return APMPRuntimeValue();
        // Without a match the receiver itself is returned, and a replacement function is not
        // called.
        if (pos < 0) return receiver;
      }
      std::u16string replacement;
      if (args.size() < 2) {
        replacement = u"undefined";
      } else if (APMPFunctionValue* fn = args[1].asFunction()) {
        APMPRuntimeValue hold = args[1];
        APMPRuntimeValue matched = text(self.substr(static_cast<size_t>(pos), matchLength), x);
        if (x.failed()) return APMPRuntimeValue();
        // The function receives the matched text, its position and the whole string, and its
        // result is converted to text like any other replacement.
        APMPRuntimeValue callArgs[3] = {matched, APMPRuntimeValue::number(static_cast<double>(pos)), receiver};
        APMPRuntimeValue r = fn->invoke(APMPValueSpan(callArgs, 3), scope, x);
        if (x.failed()) return APMPRuntimeValue();
        replacement = r.stringValue(x);
      } else {
        // The text is inserted as it stands: "$1" has no special meaning.
        replacement = args[1].stringValue(x);
      }
      if (x.failed()) return APMPRuntimeValue();
      // The final length is known before anything is built: a receiver of 10 with a match of 3 and
      // a replacement of 5 gives 12. The match lies within the receiver, so the subtraction cannot
      // wrap.
      if (self.size() - matchLength + replacement.size() > APMPExec::kMaxStringLength)
        return APMPFail(x, kAPMPErrArgumentKind);
      std::u16string out = self.substr(0, static_cast<size_t>(pos));
      out += replacement;
      out += self.substr(static_cast<size_t>(pos) + matchLength);
      return text(std::move(out), x);
    }
    case kSlice: {
      if (!atMost(2)) return APMPRuntimeValue();
      double start = args.empty() ? 0 : integerOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      double end = args.size() < 2 ? n : integerOf(args[1], x);
      if (x.failed()) return APMPRuntimeValue();
      start = clampEnd(start, n);
      end = clampEnd(end, n);
      // Crossed bounds give an empty string here and are not swapped: slice(3, 1) is empty, while
      // substring(3, 1) takes units 1 and 2.
      if (end <= start) return APMPRuntimeValue::string(std::u16string());
      return text(self.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), x);
    }
    case kSplit: {
      if (!atMost(2)) return APMPRuntimeValue();
      if (self.empty() || args.empty()) {
        if (!x.chargeSlots(1) || !x.chargeWork(APMPExec::kObjectCost)) return APMPRuntimeValue();
        // The array shares the receiver's value, so its text is not copied or charged by length.
        std::vector<APMPRuntimeValue> one{receiver};
        return APMPRuntimeValue(new APMPArrayValue(std::move(one)));
      }
      std::u16string separator = args[0].stringValue(x);
      if (x.failed()) return APMPRuntimeValue();
      uint64_t limit = UINT64_MAX;
      if (args.size() == 2) {
        double d = args[1].doubleValue(x);
        if (x.failed()) return APMPRuntimeValue();
        limit = APMPToUint32(d);
      }
      // Every piece is a new string and a slot, charged before it is made.
      const uint64_t pieceCost = APMPExec::kObjectCost + APMPExec::kSlotCost;
      std::vector<APMPRuntimeValue> pieces;
      if (separator.empty()) {
        // One piece per UTF-16 unit, so a character outside the basic plane is split into its two
        // surrogates. The count is checked against the array limit before it is multiplied into a
        // cost or used to reserve memory.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(self.size(), limit));
        if (count > APMPExec::kMaxArrayLength) return APMPFail(x, kAPMPErrBadIndex);
        if (!x.chargeWork(count * (pieceCost + 1))) return APMPRuntimeValue();
        pieces.reserve(count);
        for (size_t i = 0; i < count; ++i) pieces.push_back(APMPRuntimeValue::string(std::u16string(1, self[i])));
      } else {
        APMPTextSearch search(self, separator, x);
        size_t from = 0;
        // The limit is tested before each search, so 0 gives an empty array without looking at the
        // text. "a,b,c" with limit 2 gives "a" and "b", and the rest is dropped.
        while (pieces.size() < limit) {
          size_t matchLength = 0;
          long p = search.find(from, &matchLength);
          if (x.failed()) return APMPRuntimeValue();
          // When no separator is left, the last piece runs to the end. It may be empty: "a," gives
          // "a" and "".
          const size_t end = p < 0 ? self.size() : static_cast<size_t>(p);
          if (!x.chargeWork(pieceCost + (end - from))) return APMPRuntimeValue();
          pieces.push_back(APMPRuntimeValue::string(self.substr(from, end - from)));
          if (p < 0) break;
          // Continues after the separator. In "a,b" the first piece is 0 to 1, `from` becomes 2,
          // and the next search finds nothing and takes "b".
          from = end + matchLength;
        }
      }
      return APMPRuntimeValue(new APMPArrayValue(std::move(pieces)));
    }
    case kSubstring: {
      if (!atMost(2)) return APMPRuntimeValue();
      double start = args.empty() ? 0 : integerOf(args[0], x);
      if (x.failed()) return APMPRuntimeValue();
      double end = args.size() < 2 ? n : integerOf(args[1], x);
      if (x.failed()) return APMPRuntimeValue();
      // Negative bounds become 0 here instead of counting back from the end as in slice.
      start = std::clamp(start, 0.0, n);
      end = std::clamp(end, 0.0, n);
      if (start > end) std::swap(start, end);
      return text(self.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), x);
    }
    case kToLowerCase: case kToUpperCase: case kToLocaleLowerCase: case kToLocaleUpperCase: {
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      bool upper = m == kToUpperCase || m == kToLocaleUpperCase;
      bool local = m == kToLocaleLowerCase || m == kToLocaleUpperCase;
      // The plain methods use ICU's root locale, so their result does not depend on the device.
      // The local ones follow its settings: in Turkish, "i" becomes a dotted capital "İ".
      std::string locale = local ? currentLocale() : std::string("root");
      std::u16string out;
      if (!caseMap(self, upper, locale.c_str(), &out)) return APMPFail(x, kAPMPErrArgumentKind);
      // The mapping can lengthen a text, so a receiver within the limit may still give a result
      // beyond it.
      if (out.size() > APMPExec::kMaxStringLength) return APMPFail(x, kAPMPErrArgumentKind);
      return text(std::move(out), x);
    }
    case kToString:
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      return text(self, x);
    case kTrim:
      if (!args.empty()) return APMPFail(x, kAPMPErrArgumentCount);
      return text(std::u16string(APMPTrim(self)), x);
    case kNone: break;
  }
  return APMPRuntimeValue();
}
