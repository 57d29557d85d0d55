/*
 * Turns a string filter into a ready test once, then answers it for many values. The constructor
 * stops at the first fault and records it without logging; isValid logs that fault at every call,
 * and evaluate goes through isValid, so a faulty filter is logged again for each value. Plain
 * comparisons use text that both sides fold by the same case rule, while a regular expression gets
 * the unfolded text and carries the case rule in its compiled pattern.
 */
#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

#include <unicode/utypes.h>

#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Interpreter/APMPText.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudiencePatterns.h"
#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"
#include "Analytics/Storage/Audience/APMFilterLogContext.h"

namespace {

// StringFilter
constexpr int32_t kMatchTypeField = 0;
constexpr int32_t kExpressionField = 1;
constexpr int32_t kCaseSensitiveField = 2;
constexpr int32_t kExpressionListField = 3;

// Both strings must already be folded alike, as this compares UTF-16 units exactly. For the value
// "abcd" and the expression "bc" only kContains holds. An empty expression begins, ends and is
// contained in every value, but equals only an empty one.
bool Matches(int32_t type, const std::u16string& value, const std::u16string& expression) {
  switch (type) {
    case APMAudienceStringFilter::kBeginsWith: return value.starts_with(expression);
    case APMAudienceStringFilter::kEndsWith: return value.ends_with(expression);
    case APMAudienceStringFilter::kContains: return value.find(expression) != std::u16string::npos;
    case APMAudienceStringFilter::kExact: return value == expression;
    default: return false;
  }
}

}  // namespace

APMAudienceStringMatcher::APMAudienceStringMatcher(const APMPBStringFilter& filter, Regexes* regexes) {
  if (!APMPBHasField(&filter, kMatchTypeField)) {
    fault_ = Fault{9000, "String filter has no match type", 0};
    return;
  }
  type_ = APMPBGetInt32(&filter, kMatchTypeField);
  // A filter without the flag is matched without regard to case.
  caseSensitive_ = APMPBHasField(&filter, kCaseSensitiveField) && APMPBGetBool(&filter, kCaseSensitiveField);
  if (type_ == APMAudienceStringFilter::kUnknown) {
    fault_ = Fault{9001, "String filter has unknown match type", 0};
    return;
  }
  if (type_ == APMAudienceStringFilter::kInList) {
    // Folded once here, not for every event.
    if (auto elements = APMPBGetArray(&filter, kExpressionListField, nullptr)) {
      list_.reserve(elements->size());
      for (const auto& element : *elements) {
        // Elements that are not strings are passed over, so a list made only of them ends up empty
        // and gets fault 9003. Entries that fold to the same text become one.
        if (!element.isString()) continue;
        std::u16string entry = APMPUtf16(*element.string());
        list_.insert(caseSensitive_ ? std::move(entry) : APMAudienceEvaluationScope::folded(entry));
      }
    }
    if (list_.empty()) fault_ = Fault{9003, "String filter has no expression list", 0};
    return;
  }
  // Every type but kInList needs an expression, even a number outside the enum: type 7 with an
  // expression gets no fault here, and evaluate answers false for it.
  auto expression = APMPBGetString(&filter, kExpressionField);
  if (!APMPBHasField(&filter, kExpressionField) || !expression) {
    fault_ = Fault{9002, "String filter has no expression", 0};
    return;
  }
  expression_ = APMPUtf16(*expression);
  // A pattern must stay unfolded: lower-casing would turn \D, a non-digit, into \d, a digit. Its
  // case rule goes to the compile as a flag instead.
  if (type_ != APMAudienceStringFilter::kRegex) {
    if (!caseSensitive_) expression_ = APMAudienceEvaluationScope::folded(expression_);
    return;
  }
  // The log lines for a bad or over-limit pattern print the filter, and the matcher keeps no
  // reference to the caller's one. It is made before the length check because that fault prints it
  // too.
  filter_ = APMPBStringFilter::initWithBuffer(filter.protoBuffer().value_or(platform::Bytes()));
  // The length is counted after conversion, so a character outside the basic plane counts as two:
  // 4096 units pass, 4097 do not. An overlong pattern never reaches the compile.
  if (expression_.size() > kMaxPatternLength) {
    fault_ = Fault{9004, "Unable to parse regular expression", U_REGEX_PATTERN_TOO_BIG};
    return;
  }
  APMAudiencePatterns own;
  int32_t status = 0;
  // regex_ shares ownership of the pattern, so it stays valid after own is destroyed at the end of
  // the constructor.
  regex_ = (regexes != nullptr ? regexes : &own)->regex(expression_, !caseSensitive_, &status);
  if (!regex_) fault_ = Fault{9004, "Unable to parse regular expression", status};
}

bool APMAudienceStringMatcher::isValid() const {
  if (fault_) logFault();
  return !fault_;
}

void APMAudienceStringMatcher::logFault() const {
  // Only 9004 has an ICU status and a kept filter to print; the other faults are logged by message
  // alone.
  if (fault_->code != 9004) {
    Monitor().logWithLevel(1, fault_->code, fault_->message);
    return;
  }
  Monitor().logWithLevel(1, 9004, fault_->message,
                         filter_ ? APMFilterLogContext("APMPBStringFilter", *filter_) : APMLogContext(std::string()),
                         std::string(u_errorName(static_cast<UErrorCode>(fault_->status))));
}

std::optional<bool> APMAudienceStringMatcher::evaluate(const std::string* value,
                                                       APMAudienceEvaluationScope& scope, bool* limitReached) const {
  // Cleared before anything can return, so a stale true from an earlier call is not taken for this
  // one.
  if (limitReached != nullptr) *limitReached = false;
  if (value == nullptr) {
    Monitor().logWithLevel(1, 9005, "Evaluation string is nil. Audience filter will not be evaluated");
    return std::nullopt;
  }
  if (!isValid()) {
    Monitor().logWithLevel(1, 9006, "String filter is invalid. Audience filter will not be evaluated");
    return std::nullopt;
  }
  const std::u16string& text = scope.text(*value);
  if (type_ == APMAudienceStringFilter::kRegex) {
    // The mark sits on the shared pattern, so one filter reaching the limit silences every filter
    // with that pattern. limitReached stays false here, as nothing ran in this call.
    if (regex_->overLimit) return std::nullopt;
    switch (scope.find(*regex_, text)) {
      case APMAudienceEvaluationScope::Search::kFound: return true;
      case APMAudienceEvaluationScope::Search::kNotFound: return false;
      // An empty budget belongs to this evaluation and not to the pattern, so the caller is not
      // told to give the filter up.
      case APMAudienceEvaluationScope::Search::kBudgetSpent: return std::nullopt;
      case APMAudienceEvaluationScope::Search::kLimitReached:
      case APMAudienceEvaluationScope::Search::kFailed:
        // Two outcomes share this branch, so the pattern's own mark decides whether the caller
        // hears of a limit.
        if (limitReached != nullptr) *limitReached = regex_->overLimit;
        Monitor().logWithLevel(1, 9007,
                               "Regular expression evaluation exceeded its limit. Audience filter will not be "
                               "evaluated",
                               APMFilterLogContext("APMPBStringFilter", *filter_));
        return std::nullopt;
    }
    return std::nullopt;
  }
  // A type past the known ones is answered with false, not with none, and before the value is
  // folded for nothing.
  if (type_ > APMAudienceStringFilter::kInList) return false;
  const std::u16string& subject = caseSensitive_ ? text : scope.foldedText(*value);
  if (type_ == APMAudienceStringFilter::kInList) return list_.contains(subject);
  return Matches(type_, subject, expression_);
}
