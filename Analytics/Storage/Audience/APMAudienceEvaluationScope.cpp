#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Interpreter/APMPText.h"

std::u16string APMAudienceEvaluationScope::folded(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(nullptr, 0, text.data(), static_cast<int32_t>(text.size()),
                                       U_FOLD_CASE_DEFAULT, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFoldCase(out.data(), length, text.data(), static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? out : text;
}

APMAudienceEvaluationScope::Texts& APMAudienceEvaluationScope::texts(const std::string& value) {
  if (lastValue_ == &value) return *lastTexts_;
  auto it = texts_.find(&value);
  if (it == texts_.end()) it = texts_.emplace(&value, Texts{APMPUtf16(value), std::nullopt}).first;
  lastValue_ = &value;
  lastTexts_ = &it->second;
  return it->second;
}

const std::u16string& APMAudienceEvaluationScope::text(const std::string& value) { return texts(value).text; }

const APMAudienceEvaluationScope::Decimal& APMAudienceEvaluationScope::decimal(const APMValue& value) {
  if (lastDecimalValue_ == &value) return lastDecimal_;
  lastDecimalValue_ = &value;
  lastDecimal_ = Decimal();
  if (value.isString()) {
    const std::string& text = *value.stringPointer();
    lastDecimal_.numeric = APMIsDecimalNumberString(text);
    if (lastDecimal_.numeric) lastDecimal_.number = APMDecimalNumberFromString(text);
  } else if (value.isInt64()) {
    lastDecimal_.numeric = true;
    lastDecimal_.number = APMDecimalNumber::fromString(std::to_string(value.int64Value()));
  }
  return lastDecimal_;
}

const std::u16string& APMAudienceEvaluationScope::foldedText(const std::string& value) {
  Texts& entry = texts(value);
  if (!entry.folded) entry.folded = folded(entry.text);
  return *entry.folded;
}

const APMAudienceKeptAnswers::Subject& APMAudienceEvaluationScope::keptSubject(const std::u16string& subject) {
  if (lastKeptSubject_ == &subject) return *lastKept_;
  auto it = keptSubjects_.find(&subject);
  if (it == keptSubjects_.end()) it = keptSubjects_.emplace(&subject, APMAudienceKeptAnswers::intern(subject)).first;
  lastKeptSubject_ = &subject;
  lastKept_ = &it->second;
  return it->second;
}

APMAudienceEvaluationScope::Search APMAudienceEvaluationScope::budgetSpent() {
  if (!budgetLogged_) {
    budgetLogged_ = true;
    Monitor().logWithLevel(1, 9009,
                           "Regular expressions used up their budget for this evaluation. Audience filters whose "
                           "regular expression needs more will not be evaluated");
  }
  return Search::kBudgetSpent;
}

APMAudienceEvaluationScope::Search APMAudienceEvaluationScope::find(APMAudienceStringMatcher::Regex& regex,
                                                                    const std::u16string& subject) {
  const auto key = std::make_pair(static_cast<const APMAudienceStringMatcher::Regex*>(&regex), &subject);
  if (auto known = searches_.find(key); known != searches_.end()) return known->second;
  const APMAudienceKeptAnswers::Subject* kept = subject.size() <= kKeptValueLength ? &keptSubject(subject) : nullptr;
  if (kept != nullptr) {
    if (auto found = regex.answers.find(*kept)) return *found ? Search::kFound : Search::kNotFound;
  }
  // Each pattern run brings its set-up and an ordinary scan of its value.
  unitsLeft_ += kUnitsPerRun;
  unitsGiven_ += kUnitsPerRun;
  // Not kept in what follows: nothing is run, and none of these comes back within the evaluation.
  const uint64_t room = std::min(unitsLeft_, bundle_->unitsLeft);
  if (room == 0) return budgetSpent();
  const int32_t left = std::min(stepsLeft_, bundle_->stepsLeft);
  int32_t limit = std::min(kStepLimit, left);
  if (left <= 0) {
    // Spent: a pattern not known to be costly gets one step to answer.
    const bool bundleProbes = bundle_->stepsLeft > -APMAudienceMatchAccount::kProbeSteps;
    if (regex.costly || probesLeft_ <= 0 || !bundleProbes) return budgetSpent();
    limit = 1;
  }
  if (!regex.matcher) {
    regex.matcher = std::make_shared<APMPRegexMatcher>(regex.compiled, regex.source, regex.caseInsensitive);
  }
  const uint64_t scanGrace = APMPRegexMatcher::kMatchCost + kGraceUnitsPerUnit * (subject.size() + 1);
  // The grace and what the allowance pays for both come out of the room left.
  const uint64_t fullGrace = std::min(kGraceUnits, std::max(graceLeft_, scanGrace));
  const uint64_t grace = std::min(fullGrace, room);
  const bool roomBounds = grace < fullGrace || room - grace < allowance_.left();
  APMPMatchAllowance allowance(roomBounds ? room - grace : allowance_.left());
  const auto result = regex.matcher->find(subject, {limit, kStackLimit, kGraceLooks, grace}, allowance);
  allowance_.take(result.charged);
  graceLeft_ -= std::min(graceLeft_, result.graced);
  const uint64_t spent = result.graced + result.charged;
  unitsLeft_ -= std::min(unitsLeft_, spent);
  bundle_->unitsLeft -= std::min(bundle_->unitsLeft, spent);
  const bool outOfTime =
      result.outcome == APMPRegexSearch::Outcome::kLimitReached && result.status == U_REGEX_STOPPED_BY_CALLER;
  const bool stopped =
      outOfTime || (result.outcome == APMPRegexSearch::Outcome::kLimitReached && result.status == U_REGEX_TIME_OUT);
  // The steps it began: none for a match within its first step; all of the
  // limit for one the limit stopped.
  // A match the allowance stopped spent what was left of the evaluation's steps.
  const int32_t charged = outOfTime ? std::max(limit, stepsLeft_)
                          : stopped ? limit
                          : result.steps == 0 ? 0
                                              : std::min(result.steps + 1, limit);
  stepsLeft_ -= charged;
  bundle_->stepsLeft -= charged;
  Search search = Search::kFailed;
  switch (result.outcome) {
    case APMPRegexSearch::Outcome::kFound:
    case APMPRegexSearch::Outcome::kNotFound:
      search = result.outcome == APMPRegexSearch::Outcome::kFound ? Search::kFound : Search::kNotFound;
      if (kept != nullptr) regex.answers.keep(*kept, search == Search::kFound);
      break;
    case APMPRegexSearch::Outcome::kLimitReached:
      // Stopped by the budget rather than by its own limit: no verdict on
      // the pattern, but it needs more than the budget had.
      if ((limit < kStepLimit && stopped) || outOfTime) {
        // Stopped by what the evaluation or bundle had left, not by its
        // own dearness: it is not costly for that.
        if (!(outOfTime && roomBounds)) regex.costly = true;
        if (left <= 0) --probesLeft_;
        search = budgetSpent();
        break;
      }
      search = Search::kLimitReached;
      regex.overLimit = true;
      overLimit_.emplace_back(regex.source, regex.caseInsensitive);
      break;
    case APMPRegexSearch::Outcome::kFailed: search = Search::kFailed; break;
  }
  searches_.emplace(key, search);
  return search;
}
