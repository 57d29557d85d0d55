#include "Analytics/Interpreter/APMPRegexSearch.h"

#include <unicode/regex.h>

#include <climits>
#include <memory>

namespace {

std::unique_ptr<icu::RegexPattern> Compile(const std::u16string& pattern, bool caseInsensitive, UErrorCode& status) {
  UParseError parseError;
  icu::UnicodeString p(false, pattern.data(), static_cast<int32_t>(pattern.size()));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(p, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) compiled.reset();
  return compiled;
}

// Called by the match engine once per step: counts them and lets it go on.
UBool CountStep(const void* context, int32_t steps) {
  *static_cast<int32_t*>(const_cast<void*>(context)) = steps;
  return true;
}

}  // namespace

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether a property's text (after \p or \P) names emoji sequences
// ("RGI_Emoji", "rgi emoji zwj sequence"): sets of strings, the dearest to build.
bool namesEmojiSequences(const std::u16string& pattern, size_t at) {
  if (at >= pattern.size() || pattern[at] != u'{') return false;
  std::string name;
  for (size_t i = at + 1; i < pattern.size() && pattern[i] != u'}' && name.size() < 3; ++i) {
    const char16_t c = pattern[i];
    if (isAsciiLetter(c)) name += static_cast<char>(c | 0x20);
  }
  return name == "rgi";
}

// The value of a hex escape's digits at pattern[at, end), or -1.
long hexValue(const std::u16string& pattern, size_t at, size_t end) {
  if (at >= end || end > pattern.size() || end - at > 6) return -1;
  long value = 0;
  for (size_t i = at; i < end; ++i) {
    const char16_t c = pattern[i];
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// One member of a bracket class at pattern[*i] read as the code unit or
// point it stands for: a literal, an escaped punctuation or control
// character or a hex escape. -1 for anything else (a set escape, a nested
// class, set operators, the class's end), which the caller does not read as
// a small class.
long classMember(const std::u16string& pattern, size_t* i) {
  const size_t n = pattern.size();
  const char16_t c = pattern[*i];
  if (c == u'[' || c == u']') return -1;
  if ((c == u'&' || c == u'-') && *i + 1 < n && pattern[*i + 1] == c) return -1;
  if (c != u'\\') return c;
  if (*i + 1 >= n) return -1;
  const char16_t d = pattern[++*i];
  switch (d) {
    case u'n': return u'\n';
    case u't': return u'\t';
    case u'r': return u'\r';
    case u'f': return u'\f';
    case u'a': return 0x07;
    case u'e': return 0x1b;
    case u'u': {
      const long v = hexValue(pattern, *i + 1, *i + 5);
      if (v >= 0) *i += 4;
      return v;
    }
    case u'x': {
      if (*i + 1 < n && pattern[*i + 1] == u'{') {
        const size_t close = pattern.find(u'}', *i + 2);
        if (close == std::u16string::npos) return -1;
        const long v = hexValue(pattern, *i + 2, close);
        if (v >= 0) *i = close;
        return v;
      }
      const long v = hexValue(pattern, *i + 1, *i + 3);
      if (v >= 0) *i += 2;
      return v;
    }
    default:
      // Escaped punctuation stands for itself; letters and digits name sets,
      // back-references or other escapes.
      return d < 0x80 && !isAsciiLetter(d) && !(d >= u'0' && d <= u'9') ? d : -1;
  }
}

// Whether the bracket class opening at pattern[open] holds only literals and
// ranges of at most kSmallClassSpan characters in all: closed over case such
// a class costs microseconds (a whole 4,096-unit pattern of them about 2 ms),
// where a wide one costs up to milliseconds.
bool isSmallClass(const std::u16string& pattern, size_t open) {
  constexpr long kSmallClassSpan = 256;
  const size_t n = pattern.size();
  size_t i = open + 1;
  if (i < n && pattern[i] == u'^') ++i;
  if (i < n && pattern[i] == u']') return false;  // a leading ']' is read differently by engines
  long span = 0;
  while (i < n && pattern[i] != u']') {
    const long first = classMember(pattern, &i);
    if (first < 0) return false;
    ++i;
    long last = first;
    if (i + 1 < n && pattern[i] == u'-' && pattern[i + 1] != u']') {
      ++i;
      last = classMember(pattern, &i);
      if (last < first) return false;
      ++i;
    }
    span += last - first + 1;
    if (span > kSmallClassSpan) return false;
  }
  return i < n;
}

}  // namespace

int32_t APMPRegexSearch::compileWeight(const std::u16string& pattern) {
  constexpr int32_t kProperty = 1, kCaseProperty = 8, kCaseClass = 3, kNamed = 4, kSequences = 16,
                    kCaseSequences = 40;
  const size_t n = pattern.size();
  int64_t properties = 0, sequences = 0, named = 0, classes = 0;
  bool caseless = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = pattern[i];
    if (c == u'\\' && i + 1 < n) {
      const char16_t d = pattern[++i];
      if (d == u'Q') {
        // Quoted text up to \E is taken as it is.
        const size_t end = pattern.find(u"\\E", i + 1);
        i = end == std::u16string::npos ? n : end + 1;
      } else if (d == u'p' || d == u'P') {
        if (namesEmojiSequences(pattern, i + 1)) ++sequences;
        else ++properties;
      } else if (d == u'N') {
        ++named;
      }
      continue;
    }
    if (c == u'[') {
      if (!isSmallClass(pattern, i)) ++classes;
      if (i + 1 < n && pattern[i + 1] == u':') ++properties;
    } else if (c == u'(' && i + 1 < n && pattern[i + 1] == u'?') {
      // Flags: (?i), (?i:...), (?mi-s)...
      for (size_t j = i + 2; j < n && (isAsciiLetter(pattern[j]) || pattern[j] == u'-'); ++j) {
        if (pattern[j] == u'i') caseless = true;
      }
    }
  }
  const int64_t weight = caseless ? properties * kCaseProperty + sequences * kCaseSequences + classes * kCaseClass +
                                        named * kNamed
                                  : properties * kProperty + sequences * kSequences + named * kNamed;
  return weight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(weight);
}

bool APMPRegexSearch::compiles(const std::u16string& pattern, bool caseInsensitive, int32_t* status) {
  return compile(pattern, caseInsensitive, status) != nullptr;
}

APMPRegexSearch::Pattern APMPRegexSearch::compile(const std::u16string& pattern, bool caseInsensitive,
                                                  int32_t* status) {
  UErrorCode error = U_ZERO_ERROR;
  Pattern compiled = Compile(pattern, caseInsensitive, error);
  if (status != nullptr) *status = static_cast<int32_t>(error);
  return compiled;
}

APMPRegexSearch::Result APMPRegexSearch::find(const std::u16string& pattern, const std::u16string& subject,
                                              bool caseInsensitive, int32_t timeLimitSteps, int32_t stackLimitBytes) {
  UErrorCode status = U_ZERO_ERROR;
  auto compiled = Compile(pattern, caseInsensitive, status);
  if (!compiled) {
    Result result;
    result.outcome = Outcome::kBadPattern;
    result.status = static_cast<int32_t>(U_FAILURE(status) ? status : U_REGEX_INTERNAL_ERROR);
    return result;
  }
  return find(*compiled, subject, timeLimitSteps, stackLimitBytes);
}

APMPRegexSearch::Result APMPRegexSearch::find(const icu::RegexPattern& pattern, const std::u16string& subject,
                                              int32_t timeLimitSteps, int32_t stackLimitBytes) {
  Result result;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(false, subject.data(), static_cast<int32_t>(subject.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(s, status));
  if (U_SUCCESS(status)) matcher->setTimeLimit(timeLimitSteps, status);
  if (U_SUCCESS(status)) matcher->setStackLimit(stackLimitBytes, status);
  if (U_SUCCESS(status)) matcher->setMatchCallback(CountStep, &result.steps, status);
  bool found = U_SUCCESS(status) && matcher->find(status);
  if (found) {
    result.start = matcher->start(status);
    result.end = matcher->end(status);
  }
  result.status = static_cast<int32_t>(status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    result.outcome = Outcome::kLimitReached;
  } else if (U_FAILURE(status)) {
    result.outcome = Outcome::kFailed;
  } else {
    result.outcome = found ? Outcome::kFound : Outcome::kNotFound;
  }
  return result;
}
