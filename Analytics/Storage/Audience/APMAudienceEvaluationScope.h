// The work the filters of one evaluation (one event, one user property)
// share: each value's UTF-16, case-folded and decimal forms made once, each pattern
// run once per value, and one budget of match-engine steps for all the
// costly regular expressions together, so that a configuration of many
// patterns, each under its own limit, still costs an event a bounded time
// while cheap patterns are all answered.
// Values handed in must outlive the scope unchanged (they are known by address).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Interpreter/APMPMatchAllowance.h"
#include "Analytics/Interpreter/APMPRegexMatcher.h"
#include "Analytics/Storage/Audience/APMAudienceMatchAccount.h"
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

class APMAudienceEvaluationScope {
 public:
  enum class Search { kFound, kNotFound, kLimitReached, kBudgetSpent, kFailed };

  // One match: at most this many steps (a step is ten thousand operations
  // of the match engine, a fraction of a millisecond) and this much
  // backtracking stack.
  static constexpr int32_t kStepLimit = 5;
  static constexpr int32_t kStackLimit = 256 * 1024;
  // Each match is charged the steps it began: a match that ends within its
  // first step is charged nothing, so that any number of cheap patterns is
  // answered, and only costly ones spend the budgets. An evaluation spends
  // at most kStepBudget steps on matches; once that (or its bundle's budget)
  // is spent, each pattern not yet found costly still gets one step to
  // answer, until kProbeSteps such tries have run out of it. A pattern that
  // the budget stops is costly from then on, for this configuration: it is
  // run only while budget is left. So an evaluation spends at most
  // kStepBudget + kProbeSteps steps on patterns beyond their cheap work.
  static constexpr int32_t kStepBudget = 8;
  static constexpr int32_t kProbeSteps = 2;
  // All matches of a bundle's evaluations together draw on its account
  // (APMAudienceMatchAccount: a batch cache's), steps and units alike.
  // The engine counts a step only when it saves ten thousand backtracking
  // states, not the characters a back-reference or a literal compares: the
  // matches of one evaluation are also held together to this many work
  // units, priced by APMPRegexMatcher from what the engine does (its saved
  // states, start positions and reads of the value), never read from a
  // clock, and taken from the first match that runs; a match stopped by it
  // counts as stopped by the budget, having spent the evaluation's steps.
  static constexpr uint64_t kMatchUnits = 3000000;
  // A cheap match's work is not counted, so that the allowance never
  // changes an ordinary answer: a match that
  // takes no step is let through every start position of the longest text
  // an app's event holds (an internal event's parameter: 256 code points,
  // two UTF-16 units at most each, and "..." after them once cut) before
  // its work counts. A longer value (another origin's) is matched under
  // the allowance past that.
  static constexpr int32_t kLongestValueUnits = 2 * 256 + 3;
  static constexpr int32_t kGraceLooks = APMPRegexMatcher::graceForScanOf(kLongestValueUnits);
  // The grace also ends once a match's priced work passes this many units
  // (about two milliseconds of work, an ordinary pattern's ten thousand
  // saved states or scan of the longest value well within it): a pattern
  // may pass thousands of assertions between two saved states, and its
  // first ten thousand would otherwise be free, counted by no budget. The
  // matches of one evaluation share kGracePool of such free work; past it
  // a match's grace is what a scan of its value costs an ordinary pattern
  // (kGraceUnitsPerUnit a unit, and the match's set-up), so that any
  // number of cheap patterns is still answered (up to kEventUnits), while
  // hundreds of dear ones, each just within its own grace, are not free
  // together. The pool is also what a dear shape spends an evaluation
  // beside the allowance (at 2^21 a case-ignored back-reference over a run
  // of a's runs about 5 ms an event and a second a bundle), but it is what
  // ordinary unanchored patterns spend too: at 2^20 three keywords between
  // wildcards over 170 code points of prose were left to the budget.
  static constexpr uint64_t kGraceUnits = uint64_t(1) << 21;
  static constexpr uint64_t kGracePool = uint64_t(1) << 21;
  static constexpr uint64_t kGraceUnitsPerUnit = 128;
  // Every match's work, free or counted, also comes out of kEventUnits an
  // evaluation and its bundle's account: once either is spent, a pattern
  // whose answer is not kept is left without one, as the budget leaves it.
  // Room for one match up to its own step limit (its grace and the whole
  // allowance, which is all dear matches may spend) and hundreds of cheap
  // ones beside it; the dearest shapes priced per unit run about 3–5 ms
  // in it, and an ordinary configuration at the default limits spends a
  // small part of it on a value.
  static constexpr uint64_t kEventUnits = 8000000;
  // And this many more for each pattern it runs: a configuration larger
  // than the default limits (up to 25,000 distinct patterns on one event)
  // has room for each one's set-up and ordinary scan on the same event,
  // where a fixed figure left the last thousands of them to the next.
  static constexpr uint64_t kUnitsPerRun = 640;
  // Answers a pattern keeps, for values of at most this many UTF-16 units.
  static constexpr size_t kKeptAnswers = APMAudienceKeptAnswers::kMost;
  static constexpr size_t kKeptValueLength = 128;

  // bundle: the batch's account, shared by its evaluations (none: one of this evaluation's own).
  explicit APMAudienceEvaluationScope(int32_t stepBudget = kStepBudget, APMAudienceMatchAccount* bundle = nullptr)
      : stepsLeft_(stepBudget), bundle_(bundle != nullptr ? bundle : &ownAccount_) {}
  APMAudienceEvaluationScope(const APMAudienceEvaluationScope&) = delete;
  APMAudienceEvaluationScope& operator=(const APMAudienceEvaluationScope&) = delete;

  // ICU's default case folding; the text as it is when folding fails.
  static std::u16string folded(const std::u16string& text);

  const std::u16string& text(const std::string& value);
  const std::u16string& foldedText(const std::string& value);

  // An integer, or a text that is a decimal number, as a decimal number;
  // made once for the value that number filters test one after another.
  struct Decimal {
    bool numeric = false;  // an integer, or a text of decimal form
    std::optional<APMDecimalNumber> number;
  };
  const Decimal& decimal(const APMValue& value);

  // The first match of the pattern anywhere in subject (a text of this
  // scope). A pattern that reaches its own limit is marked over the limit;
  // one that the budget stops, costly.
  Search find(APMAudienceStringMatcher::Regex& regex, const std::u16string& subject);

  // Negative once one-step tries ran out of their step.
  int32_t stepsLeft() const { return stepsLeft_; }
  // The work units its matches spent, free or counted.
  uint64_t unitsSpent() const { return kEventUnits + unitsGiven_ - unitsLeft_; }
  // The patterns this scope found over their limit, by source and case flag.
  const std::vector<std::pair<std::u16string, bool>>& patternsOverLimit() const { return overLimit_; }

 private:
  struct Texts {
    std::u16string text;
    std::optional<std::u16string> folded;
  };
  Texts& texts(const std::string& value);
  // The subject as the patterns keep it (interned once per evaluation).
  const APMAudienceKeptAnswers::Subject& keptSubject(const std::u16string& subject);
  // Logs the first time an evaluation runs out of steps.
  Search budgetSpent();

  APMPMatchAllowance allowance_{kMatchUnits};
  uint64_t graceLeft_ = kGracePool;
  int32_t stepsLeft_;
  uint64_t unitsLeft_ = kEventUnits;
  uint64_t unitsGiven_ = 0;  // by the patterns run
  int32_t probesLeft_ = kProbeSteps;
  APMAudienceMatchAccount ownAccount_;
  APMAudienceMatchAccount* bundle_;
  bool budgetLogged_ = false;
  std::unordered_map<const std::string*, Texts> texts_;
  // Most filters of an event test the same parameter: its texts at hand
  // (entries of the map above do not move).
  const std::string* lastValue_ = nullptr;
  Texts* lastTexts_ = nullptr;
  const APMValue* lastDecimalValue_ = nullptr;
  Decimal lastDecimal_;
  std::unordered_map<const std::u16string*, APMAudienceKeptAnswers::Subject> keptSubjects_;
  const std::u16string* lastKeptSubject_ = nullptr;
  const APMAudienceKeptAnswers::Subject* lastKept_ = nullptr;
  std::map<std::pair<const APMAudienceStringMatcher::Regex*, const std::u16string*>, Search> searches_;
  std::vector<std::pair<std::u16string, bool>> overLimit_;
};
