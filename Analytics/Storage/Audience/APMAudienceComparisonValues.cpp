/*
 * Tests a number against a less, greater, equal or between filter, along two paths: exact decimal
 * comparison, and double comparison against precomputed bounds. Given a filter message, a test
 * first runs the validity check, then parses the operands and compares, so each evaluation pays
 * for parsing and may log. Given a prepared filter, it goes straight to the comparison with
 * operands parsed earlier. A prepared filter that is not ready for a path falls back to the
 * message form, which yields that form's answer and log lines. The decimal and double paths become
 * ready independently of each other.
 */
#include "Analytics/Storage/Audience/APMAudienceComparisonValues.h"

#include <charconv>
#include <cmath>
#include <string>
#include <tuple>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMFilterLogContext.h"

namespace {

// NumberFilter
constexpr int32_t kComparisonTypeField = 0;
// Index 1 is absent because nothing here reads that field. Single-operand types read index 2, and
// between reads 3 and 4 instead.
constexpr int32_t kComparisonValueField = 2;
constexpr int32_t kMinComparisonValueField = 3;
constexpr int32_t kMaxComparisonValueField = 4;

// None means the field is unset, which callers keep apart from text that is set but does not
// parse: fromNumberFilter logs 8001 for the first and 8002 for the second.
std::optional<std::string> Operand(const APMPBNumberFilter& filter, int32_t field) {
  if (!APMPBHasField(&filter, field)) return std::nullopt;
  return APMPBGetString(&filter, field);
}

bool IsDecimalOperand(const APMPBNumberFilter& filter, int32_t field) {
  auto text = Operand(filter, field);
  return text && APMIsDecimalNumberString(*text);
}

// Locale-free, to the nearest double; none for text that is no decimal
// number or lies beyond the double range.
std::optional<double> DoubleOperand(const APMPBNumberFilter& filter, int32_t field) {
  auto text = Operand(filter, field);
  if (!text || !APMIsDecimalNumberString(*text)) return std::nullopt;
  std::string_view digits = *text;
  // std::from_chars accepts a leading minus but not a plus, so "+5" would fail without this step.
  // Reading front() needs non-empty text, so it has to come after the decimal check.
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing stops at the first character it cannot use and still reports success, so the end
  // position is compared too: "12x" would otherwise pass as 12.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

using Type = APMAudienceComparisonValues::ComparisonType;

// Dereferences just the operands its type needs: comparison for the single-operand types, minimum
// and maximum for between. The caller must have made those non-null; the others may be null.
std::optional<bool> CompareDecimal(int32_t type, const APMDecimalNumber& value, const APMDecimalNumber* comparison,
                                   const APMDecimalNumber* minimum, const APMDecimalNumber* maximum) {
  switch (type) {
    case Type::kLessThan: return APMDecimalNumber::compare(value, *comparison) < 0;
    case Type::kGreaterThan: return APMDecimalNumber::compare(value, *comparison) > 0;
    case Type::kEqual: return APMDecimalNumber::compare(value, *comparison) == 0;
    case Type::kBetween:
      // Both ends are inclusive: with 5 and 10, the values 5 and 10 match. With minimum above
      // maximum, no value does.
      return APMDecimalNumber::compare(*minimum, value) <= 0 && APMDecimalNumber::compare(value, *maximum) <= 0;
    default: return std::nullopt;  // excluded by the validity check
  }
}

}  // namespace

bool APMAudienceComparisonValues::isValidNumberFilter(const APMPBNumberFilter& filter) {
  if (!APMPBHasField(&filter, kComparisonTypeField)) {
    Monitor().logWithLevel(1, 8006, "Number filter has no comparison type");
    return false;
  }
  const int32_t type = APMPBGetInt32(&filter, kComparisonTypeField);
  if (type == kUnknown) {
    Monitor().logWithLevel(1, 8007, "Number filter has unknown comparison type");
    return false;
  }
  // kUnknown and kBetween are the lowest and highest types, so -1 and 5 both end here. A type
  // added after kBetween needs this limit moved, along with the one in prepare.
  if (type < kUnknown || type > kBetween) {
    Monitor().logWithLevel(1, 8011, "Number filter has a real unknown comparison type");
    return false;
  }
  if (type != kBetween) {
    if (IsDecimalOperand(filter, kComparisonValueField)) return true;
    Monitor().logWithLevel(1, 8008, "Numeric filter does not have a valid comparison value. Filter",
                           APMFilterLogContext("APMPBNumberFilter", filter));
    return false;
  }
  // Both bounds are checked before returning, so a filter with two bad bounds logs 8009 and 8010
  // in one call.
  bool valid = true;
  if (!IsDecimalOperand(filter, kMinComparisonValueField)) {
    Monitor().logWithLevel(1, 8009, "Numeric filter does not have a valid min comparison value. Filter",
                           APMFilterLogContext("APMPBNumberFilter", filter));
    valid = false;
  }
  if (!IsDecimalOperand(filter, kMaxComparisonValueField)) {
    Monitor().logWithLevel(1, 8010, "Numeric filter does not have a valid max comparison value. Filter",
                           APMFilterLogContext("APMPBNumberFilter", filter));
    valid = false;
  }
  return valid;
}

// Returns at the first operand that fails, with valid_ still false. A minimum may already be set
// when the maximum fails, so callers must test valid() rather than the presence of an operand.
APMAudienceComparisonValues APMAudienceComparisonValues::fromNumberFilter(const APMPBNumberFilter& filter) {
  APMAudienceComparisonValues values;
  const int32_t type = APMPBGetInt32(&filter, kComparisonTypeField);
  if (type != kBetween) {
    auto text = Operand(filter, kComparisonValueField);
    if (!text) {
      Monitor().logWithLevel(1, 8001, "Number filter has no comparison value");
      return values;
    }
    values.comparisonValue_ = APMDecimalNumberFromString(*text);
    if (!values.comparisonValue_) {
      Monitor().logWithLevel(1, 8002, "Number filter comparison value is not a number");
      return values;
    }
    values.valid_ = true;
    return values;
  }
  auto minText = Operand(filter, kMinComparisonValueField);
  auto maxText = Operand(filter, kMaxComparisonValueField);
  if (!minText || !maxText) {
    Monitor().logWithLevel(1, 8003, "Number filter does not have both min and max comparison values");
    return values;
  }
  values.minComparisonValue_ = APMDecimalNumberFromString(*minText);
  if (!values.minComparisonValue_) {
    Monitor().logWithLevel(1, 8004, "Number filter min comparison value is not a number");
    return values;
  }
  values.maxComparisonValue_ = APMDecimalNumberFromString(*maxText);
  if (!values.maxComparisonValue_) {
    Monitor().logWithLevel(1, 8005, "Number filter max comparison value is not a number");
    return values;
  }
  values.valid_ = true;
  return values;
}

std::optional<bool> APMAudienceComparisonValues::evaluateNumberFilter(const APMPBNumberFilter& filter,
                                                                      const APMDecimalNumber& value) {
  if (!isValidNumberFilter(filter)) return std::nullopt;
  const auto values = fromNumberFilter(filter);
  // The validity check only tests the text, while fromNumberFilter converts it, so the conversion
  // has its own result to test before the operands are dereferenced.
  if (!values.valid()) {
    Monitor().logWithLevel(1, 8015,
                           "Parsed decimal number comparison values are not valid. Audience filter will not be "
                           "evaluated. Filter",
                           APMFilterLogContext("APMPBNumberFilter", filter));
    return std::nullopt;
  }
  auto pointer = [](const std::optional<APMDecimalNumber>& number) { return number ? &*number : nullptr; };
  return CompareDecimal(APMPBGetInt32(&filter, kComparisonTypeField), value, pointer(values.comparisonValue()),
                        pointer(values.minComparisonValue()), pointer(values.maxComparisonValue()));
}

std::optional<bool> APMAudienceComparisonValues::evaluateNumberFilter(const APMPBNumberFilter& filter,
                                                                      double value) {
  if (!isValidNumberFilter(filter)) return std::nullopt;
  const int32_t type = APMPBGetInt32(&filter, kComparisonTypeField);
  const bool between = type == kBetween;
  // Operands the type does not use are filled with 0, so the single test below fails only for a
  // needed operand. DoubleBounds ignores the fillers.
  auto comparison = between ? std::optional<double>(0) : DoubleOperand(filter, kComparisonValueField);
  auto minimum = between ? DoubleOperand(filter, kMinComparisonValueField) : std::optional<double>(0);
  auto maximum = between ? DoubleOperand(filter, kMaxComparisonValueField) : std::optional<double>(0);
  if (!comparison || !minimum || !maximum) {
    Monitor().logWithLevel(1, 8012,
                           "Number filter is invalid, the comparison filter is not valid. Audience filter will not "
                           "be evaluated");
    return std::nullopt;
  }
  const auto [low, high] = DoubleBounds(type, *comparison, *minimum, *maximum);
  return MatchesDouble(type, value, low, high);
}

std::pair<double, double> APMAudienceComparisonValues::DoubleBounds(int32_t type, double comparison, double minimum,
                                                                    double maximum) {
  switch (type) {
    // For 1.0 the bounds are 1 - 2^-52 and 1 + 2^-51, both excluded. The neighbours 1 - 2^-53 and
    // 1 + 2^-52 lie inside and match.
    case kEqual:
      // Two representable steps either way bound an open interval: one ulp
      // of rounding on either side still counts as equal.
      return {std::nextafter(std::nextafter(comparison, -INFINITY), -INFINITY),
              std::nextafter(std::nextafter(comparison, INFINITY), INFINITY)};
    case kBetween: return {minimum, maximum};
    // Less and greater compare with the low bound alone; the high one just repeats it.
    default: return {comparison, comparison};
  }
}

APMAudienceComparisonValues::Prepared APMAudienceComparisonValues::prepare(std::shared_ptr<APMPBNumberFilter> filter) {
  Prepared prepared;
  prepared.filter = std::move(filter);
  // Taken after the move, since the parameter is null by then; prepared.filter keeps the message
  // alive while this pointer is used.
  const APMPBNumberFilter* message = prepared.filter.get();
  // What the validity check and the operand parsing of each path would
  // accept, without their lines: a filter they refuse stays unready.
  if (message == nullptr || !APMPBHasField(message, kComparisonTypeField)) return prepared;
  prepared.type = APMPBGetInt32(message, kComparisonTypeField);
  if (prepared.type <= kUnknown || prepared.type > kBetween) return prepared;
  const bool between = prepared.type == kBetween;
  const bool sound = between ? IsDecimalOperand(*message, kMinComparisonValueField) &&
                                   IsDecimalOperand(*message, kMaxComparisonValueField)
                             : IsDecimalOperand(*message, kComparisonValueField);
  if (!sound) return prepared;
  // Dereferences the operand unchecked, which holds because the soundness test above has found
  // each field it is called for present.
  auto decimal = [&](int32_t field) { return APMDecimalNumberFromString(*Operand(*message, field)); };
  if (between) {
    prepared.minimum = decimal(kMinComparisonValueField);
    prepared.maximum = decimal(kMaxComparisonValueField);
    prepared.decimalReady = prepared.minimum && prepared.maximum;
    auto minimum = DoubleOperand(*message, kMinComparisonValueField);
    auto maximum = DoubleOperand(*message, kMaxComparisonValueField);
    // Set apart from decimalReady: an operand that converts to a decimal but lies outside the
    // double range leaves just the double path to the fallback.
    prepared.doubleReady = minimum && maximum;
    if (prepared.doubleReady) {
      std::tie(prepared.doubleLow, prepared.doubleHigh) = DoubleBounds(prepared.type, 0, *minimum, *maximum);
    }
  } else {
    prepared.value = decimal(kComparisonValueField);
    prepared.decimalReady = prepared.value.has_value();
    auto value = DoubleOperand(*message, kComparisonValueField);
    prepared.doubleReady = value.has_value();
    if (prepared.doubleReady) {
      std::tie(prepared.doubleLow, prepared.doubleHigh) = DoubleBounds(prepared.type, *value, 0, 0);
    }
  }
  return prepared;
}

std::optional<bool> APMAudienceComparisonValues::evaluateNumberFilter(const Prepared& filter,
                                                                      const APMDecimalNumber& value) {
  // Without a message there is nothing to fall back on, so the answer is none and nothing is
  // logged.
  if (!filter.decimalReady) return filter.filter ? evaluateNumberFilter(*filter.filter, value) : std::nullopt;
  auto pointer = [](const std::optional<APMDecimalNumber>& number) { return number ? &*number : nullptr; };
  return CompareDecimal(filter.type, value, pointer(filter.value), pointer(filter.minimum), pointer(filter.maximum));
}

std::optional<bool> APMAudienceComparisonValues::evaluateNumberFilter(const Prepared& filter, double value) {
  if (!filter.doubleReady) return filter.filter ? evaluateNumberFilter(*filter.filter, value) : std::nullopt;
  // A NaN value fails each comparison and so answers false, not none.
  return MatchesDouble(filter.type, value, filter.doubleLow, filter.doubleHigh);
}
