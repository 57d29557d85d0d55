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
      ++classes;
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
