/*
 * Pins how number filters compare against values, both as exact decimals and as doubles with a
 * small tolerance for equality. NumberFilter() builds a message that may lack operands, and
 * evaluateNumberFilter() answers true, false or nothing when the filter is unusable, logging the
 * reason. Other tests look at the parsed comparison values and at filters prepared once for reuse,
 * which must match the unprepared ones in both answers and log lines. Log lines can arrive late,
 * so the checks wait for the monitor's pending work before reading the capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Support/APMDecimalNumber.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceComparisonValues.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

using Values = APMAudienceComparisonValues;

// A number filter; absent operands stay absent.
std::shared_ptr<APMPBNumberFilter> NumberFilter(std::optional<int32_t> type, std::optional<std::string> value,
                               std::optional<std::string> minimum = std::nullopt,
                               std::optional<std::string> maximum = std::nullopt) {
  auto filter = std::make_shared<APMPBNumberFilter>();
  // Field 0 holds the comparison type, 2 the single operand, 3 the minimum and 4 the maximum. In
  // the cases below, type 1 is less than, 2 greater than, 3 equal and 4 between.
  if (type) APMPBSetInt32(filter.get(), 0, *type);
  if (value) APMPBSetString(filter.get(), 2, *value);
  if (minimum) APMPBSetString(filter.get(), 3, *minimum);
  if (maximum) APMPBSetString(filter.get(), 4, *maximum);
  return filter;
}

// Dereferences the parse result unchecked, so the text must be a plain decimal number.
APMDecimalNumber Decimal(const std::string& text) { return *APMDecimalNumber::fromString(text); }

class AudienceComparisonTest : public MeasurementDatabaseFixture {};

TEST_F(AudienceComparisonTest, DecimalOrderingHandlesSignScaleAndZero) {
  // Must stay strictly ascending with no two equal numbers, because the expected result is taken
  // from the positions alone. Neighbours such as "-10.5" and "-10.05", or "0.0009" and ".001",
  // catch comparisons that go by text length or ignore the scale.
  const std::vector<std::string> ascending = {"-100", "-10.5", "-10.05", "-1", "-.001", "0",
                                              "0.0009", ".001", "1", "1.0000001", "9.99", "10", "10.5", "100"};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      // Every pair is tried in both orders and against itself. The result must be exactly -1, 0 or
      // 1, not just any number of the right sign.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(APMDecimalNumber::compare(Decimal(ascending[i]), Decimal(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
  // Zero has no sign, and trailing zeros after the point do not change a number.
  EXPECT_EQ(APMDecimalNumber::compare(Decimal("-0"), Decimal("+0.000")), 0);
  EXPECT_EQ(APMDecimalNumber::compare(Decimal("10"), Decimal("10.000")), 0);
}

TEST_F(AudienceComparisonTest, DecimalPathComparesEachType) {
  struct Case {
    int32_t type;
    std::string value;
    std::string operand;
    std::optional<bool> expected;
  };
  // The value 15.000000000000000001 is not equal to 15 here, although both round to the same
  // double, so this path must not go through doubles. Less than and greater than are strict, as 10
  // against 10 shows.
  const Case cases[] = {
      {1, "9.99", "10", true}, {1, "10", "10", false}, {2, "10.01", "10", true}, {2, "10", "10", false},
      {3, "15", "15.0", true}, {3, "15.000000000000000001", "15", false}, {3, "-0", "0", true},
      {4, "10", "", true},     {4, "20", "", true},   {4, "9.99", "", false},  {4, "20.0001", "", false},
      {4, "15", "", true},
  };
  for (const Case& c : cases) {
    // Type 4 rows do not use their operand and take 10 and 20 as bounds. Both ends count as
    // inside: 20 is accepted and 20.0001 is not.
    auto filter = c.type == 4 ? NumberFilter(4, std::nullopt, "10", "20") : NumberFilter(c.type, c.operand);
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, Decimal(c.value)), c.expected) << c.type << " " << c.value;
  }
}

TEST_F(AudienceComparisonTest, DoublePathEqualityToleratesOneUlpEitherSide) {
  for (const std::string operand : {"0.1", "15", "-2.5", "1e0"}) {
    if (!APMIsDecimalNumberString(operand)) continue;  // exponent text is no operand
    const double value = std::stod(operand);
    auto filter = NumberFilter(3, operand);
    // nextafter gives the adjacent double, the smallest possible change. Equality accepts one such
    // step either way and refuses two, so rounding noise passes but a fixed, wider tolerance would
    // fail this test.
    const double up1 = std::nextafter(value, INFINITY);
    const double down1 = std::nextafter(value, -INFINITY);
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, value), true) << operand;
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, up1), true) << operand;
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, down1), true) << operand;
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, std::nextafter(up1, INFINITY)), false) << operand;
    EXPECT_EQ(Values::evaluateNumberFilter(*filter, std::nextafter(down1, -INFINITY)), false) << operand;
  }
  // Read to the nearest double, whatever the locale: "0.1" is the double 0.1.
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(3, "0.1"), 0.1), true);
  // A leading plus sign and a trailing point are both accepted as operand text. The tolerance
  // shown above is for equality; 5.0 is still not greater than "5.".
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(1, "+5"), 4.5), true);
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(2, "5."), 5.0), false);
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(4, std::nullopt, "10", "20"), 10.0), true);
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(4, std::nullopt, "10", "20"), 20.0), true);
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(4, std::nullopt, "10", "20"), 9.99), false);
  // A decimal text beyond the double range has no nearest double.
  const std::string huge = "1" + std::string(400, '0');
  // The operand is 10 to the power 400, while the largest double is about 1.8 times 10 to the
  // power 308. The answer is empty, not false, although 1.0 is clearly smaller.
  EXPECT_EQ(Values::evaluateNumberFilter(*NumberFilter(2, huge), 1.0), std::nullopt);
  EXPECT_TRUE(Logged("Number filter is invalid, the comparison filter is not valid"));
}

TEST_F(AudienceComparisonTest, InvalidNumberFiltersGiveNoAnswerWithTheirCode) {
  struct Case {
    std::shared_ptr<APMPBNumberFilter> filter;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({NumberFilter(std::nullopt, "1"), {"Number filter has no comparison type"}});
  // Type 0 and types outside the known range are both refused, but with different messages, so the
  // log tells them apart.
  cases.push_back({NumberFilter(0, "1"), {"Number filter has unknown comparison type"}});
  cases.push_back({NumberFilter(5, "1"), {"Number filter has a real unknown comparison type"}});
  cases.push_back({NumberFilter(-1, "1"), {"Number filter has a real unknown comparison type"}});
  cases.push_back({NumberFilter(1, std::nullopt), {"Numeric filter does not have a valid comparison value"}});
  // Exponent notation is not accepted as an operand, even though it would parse as a double.
  cases.push_back({NumberFilter(2, "1e3"), {"Numeric filter does not have a valid comparison value"}});
  cases.push_back({NumberFilter(3, ""), {"Numeric filter does not have a valid comparison value"}});
  // A between filter needs its own two bounds; the single operand "1" set beside them does not
  // make up for a bad one.
  cases.push_back({NumberFilter(4, "1", "x", "2"), {"Numeric filter does not have a valid min comparison value"}});
  cases.push_back({NumberFilter(4, "1", "1", std::nullopt),
                   {"Numeric filter does not have a valid max comparison value"}});
  // Both faults of one filter are written.
  cases.push_back({NumberFilter(4, std::nullopt, ".", "-"),
                   {"Numeric filter does not have a valid min comparison value",
                    "Numeric filter does not have a valid max comparison value"}});
  for (const Case& c : cases) {
    EXPECT_FALSE(Values::isValidNumberFilter(*c.filter));
    EXPECT_EQ(Values::evaluateNumberFilter(*c.filter, Decimal("1")), std::nullopt);
    EXPECT_EQ(Values::evaluateNumberFilter(*c.filter, 1.0), std::nullopt);
    // Lines are written asynchronously, so checking the capture without this wait could miss them.
    APMMeasurementMonitor().waitForPendingWork();
    for (const std::string& line : c.lines) EXPECT_TRUE(capture_.contains(line)) << line;
    // Several cases expect the same text, so lines left over from one could wrongly satisfy the
    // next.
    capture_.clear();
  }
}

TEST_F(AudienceComparisonTest, ComparisonValuesReportWhatIsMissing) {
  struct Case {
    std::shared_ptr<APMPBNumberFilter> filter;
    bool valid;
    std::string line;
  };
  std::vector<Case> cases;
  cases.push_back({NumberFilter(1, std::nullopt), false, "Number filter has no comparison value"});
  cases.push_back({NumberFilter(1, "abc"), false, "Number filter comparison value is not a number"});
  cases.push_back({NumberFilter(4, std::nullopt, "1"), false, "Number filter does not have both min and max"});
  cases.push_back(
      {NumberFilter(4, std::nullopt, "a", "1"), false, "Number filter min comparison value is not a number"});
  cases.push_back(
      {NumberFilter(4, std::nullopt, "1", "b"), false, "Number filter max comparison value is not a number"});
  cases.push_back({NumberFilter(4, std::nullopt, "1", "2"), true, ""});
  for (const Case& c : cases) {
    // Unlike evaluation, this always yields an object, and valid() tells whether it can be used.
    // Its messages also differ from those logged by evaluateNumberFilter for the same faults.
    auto values = Values::fromNumberFilter(*c.filter);
    EXPECT_EQ(values.valid(), c.valid) << c.line;
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
  }
  // The bounds are kept as numbers, not as the original text, so "2.50" reads back as "2.5". A
  // between filter leaves the single comparison value unset.
  auto between = Values::fromNumberFilter(*NumberFilter(4, std::nullopt, "1", "2.50"));
  EXPECT_EQ(between.minComparisonValue()->stringValue(), "1");
  EXPECT_EQ(between.maxComparisonValue()->stringValue(), "2.5");
  EXPECT_FALSE(between.comparisonValue());
}

}  // namespace

namespace {

// Made ready once per configuration, a number filter answers every value as
// its message does, with the same lines: sound filters quietly, faulty ones
// the long way each time.
TEST_F(AudienceComparisonTest, PreparedFiltersAnswerAndLogAsTheirMessages) {
  // Mixes sound filters, each kind of fault and two very long operands. The last one is a valid
  // decimal but lies beyond the double range, so the two evaluation paths may treat it
  // differently.
  const std::vector<std::shared_ptr<APMPBNumberFilter>> filters = {
      NumberFilter(1, "10"),         NumberFilter(2, "-3.5"),      NumberFilter(3, "007"),
      NumberFilter(3, "1e3"),        NumberFilter(4, std::nullopt, "-1", "7.25"),
      NumberFilter(4, std::nullopt, "1", std::nullopt),            NumberFilter(std::nullopt, "1"),
      NumberFilter(0, "1"),          NumberFilter(9, "1"),         NumberFilter(3, std::nullopt),
      NumberFilter(3, "99999999999999999999999999999999999999999"), NumberFilter(1, "1" + std::string(400, '0')),
  };
  const std::vector<std::string> decimals = {"-3.5", "0", "7", "7.25", "9.999", "10", "1000"};
  // The fourth value is one double above 7.25, the upper bound of a between filter above, where
  // any difference in rounding would show.
  const std::vector<double> doubles = {-3.5, 0.0, 7.0, std::nextafter(7.25, 8.0), 10.0, 1e308};
  // Returns the answer together with exactly the lines that one evaluation logged. It clears the
  // capture before and after, and waits in between, so no line slips into a neighbouring call.
  auto answerAndLines = [&](auto&& evaluate) {
    capture_.clear();
    const std::optional<bool> answer = evaluate();
    APMMeasurementMonitor().waitForPendingWork();
    auto lines = capture_.lines();
    capture_.clear();
    return std::make_pair(answer, lines);
  };
  for (const auto& filter : filters) {
    // Prepared once and reused for all 13 values, so a faulty filter that logged only on first use
    // would be caught.
    const auto prepared = Values::prepare(filter);
    for (const auto& text : decimals) {
      // C++ does not fix which of the two arguments is evaluated first; that does no harm, since
      // each call cleans up after itself.
      EXPECT_EQ(answerAndLines([&] { return Values::evaluateNumberFilter(prepared, Decimal(text)); }),
                answerAndLines([&] { return Values::evaluateNumberFilter(*filter, Decimal(text)); }))
          << text;
    }
    for (double value : doubles) {
      EXPECT_EQ(answerAndLines([&] { return Values::evaluateNumberFilter(prepared, value); }),
                answerAndLines([&] { return Values::evaluateNumberFilter(*filter, value); }))
          << value;
    }
  }
}

}  // namespace
