// A string filter made ready once per configuration: its expression and list
// case-folded, its list as a set, its regular expression compiled (shared by
// every filter with the same pattern). Answers as the string test of
// APMAudienceStringFilter, with the regular-expression work of one
// evaluation drawn from that evaluation's scope.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "Analytics/Interpreter/APMPPatternCompiler.h"
#include "Analytics/Interpreter/APMPRegexMatcher.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Storage/Audience/APMAudienceKeptAnswers.h"
#include "Analytics/Protobuf/APMPBMessage.h"

class APMAudienceEvaluationScope;

class APMAudienceStringMatcher {
 public:
  // One pattern of the configuration. overLimit: it ran into the step or
  // stack limit once (now or in an earlier launch) and is not run again.
  // costly: an evaluation's budget stopped it once; it is run only while an
  // evaluation has budget left.
  struct Regex {
    std::u16string source;
    bool caseInsensitive = true;
    APMPRegexSearch::Pattern compiled;
    bool overLimit = false;
    bool costly = false;
    // The answers for the last few short values: events of a batch often
    // carry the same value, and the answer never changes.
    APMAudienceKeptAnswers answers;
    // Made at the first match and reset for every later one.
    std::shared_ptr<APMPRegexMatcher> matcher;
  };
  // Patterns by source and case flag, so that equal patterns compile once.
  class Regexes {
   public:
    virtual ~Regexes() = default;
    // nullptr, with the engine's error in status, when the pattern does not
    // compile or its compile is priced over APMPPatternCompiler's bound or
    // past its configuration's total (U_REGEX_PATTERN_TOO_BIG).
    virtual std::shared_ptr<Regex> regex(const std::u16string& source, bool caseInsensitive, int32_t* status) = 0;
  };

  // Longest pattern accepted, in UTF-16 units: compiling is linear in it.
  static constexpr size_t kMaxPatternLength = 4096;

  // regexes: where patterns come from (APMAudiencePatterns); nullptr
  // compiles one of its own.
  APMAudienceStringMatcher(const APMPBStringFilter& filter, Regexes* regexes);

  // Logs each fault as the validity check does; false when the filter cannot
  // be evaluated.
  bool isValid() const;
  // value: nullptr when the caller has no string; else one that outlives the
  // scope (the scope knows values by address). limitReached (optional): set
  // when the pattern ran into its limit during this call.
  std::optional<bool> evaluate(const std::string* value, APMAudienceEvaluationScope& scope,
                               bool* limitReached = nullptr) const;
  const std::shared_ptr<Regex>& regex() const { return regex_; }
  // The test as made ready, for answering it by other means: the match
  // type, the case rule, and the expression and list (folded unless
  // case-sensitive). faulty: it does not evaluate.
  int32_t type() const { return type_; }
  bool caseSensitive() const { return caseSensitive_; }
  bool faulty() const { return fault_.has_value(); }
  const std::u16string& expression() const { return expression_; }
  const std::unordered_set<std::u16string>& list() const { return list_; }

 private:
  struct Fault {
    int64_t code;
    const char* message;
    int32_t status;  // 9004's ICU error
  };
  void logFault() const;

  std::shared_ptr<const APMPBStringFilter> filter_;  // for log lines only
  std::optional<Fault> fault_;
  int32_t type_ = 0;
  bool caseSensitive_ = false;
  std::u16string expression_;  // folded unless case-sensitive
  std::unordered_set<std::u16string> list_;  // likewise
  std::shared_ptr<Regex> regex_;
};
