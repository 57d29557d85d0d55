/*
 * Checks that the condition index, which answers many parameter tests for an event at once, gives
 * the same results as running each test alone. StringTest() and NumberTest() build filter
 * messages, Made() prepares them, and offer() hands them to the index under a number, returning
 * whether it was taken. answer() then reports each result through a callback by that number, and
 * the evaluator's direct result serves as the reference. The cases come from a fixed table, from
 * random texts with a fixed seed, and from filling the index to its bound.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudienceConditionIndex.h"
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

using Evaluator = APMAudienceFilterEvaluator;

constexpr int32_t kRegex = 1, kBeginsWith = 2, kEndsWith = 3, kContains = 4, kExact = 5, kInList = 6;

std::shared_ptr<APMPBFilter> StringTest(const std::string& parameter, int32_t type,
                                        std::optional<std::string> expression, const std::vector<std::string>& list,
                                        bool caseSensitive = false, bool complement = false) {
  auto string = std::make_shared<APMPBStringFilter>();
  APMPBSetInt32(string.get(), 0, type);
  // A missing expression is left unset, which differs from setting one: the index refuses an exact
  // test that has none.
  if (expression) APMPBSetString(string.get(), 1, *expression);
  // The flag is written only when true, so the default case also covers messages in which the
  // field is absent.
  if (caseSensitive) APMPBSetBool(string.get(), 2, true);
  if (!list.empty()) {
    std::vector<APMPBObject> entries(list.begin(), list.end());
    APMPBSetArray(string.get(), 3, &entries);
  }
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 0, string.get());
  if (complement) APMPBSetBool(filter.get(), 2, true);
  APMPBSetString(filter.get(), 3, parameter);
  return filter;
}
std::shared_ptr<APMPBFilter> Exact(const std::string& expression, bool caseSensitive = false, bool complement = false) {
  return StringTest("p", kExact, expression, {}, caseSensitive, complement);
}
// Carries its texts in the list field and leaves the expression unset.
std::shared_ptr<APMPBFilter> InList(const std::vector<std::string>& list, bool caseSensitive = false,
                                    const std::string& parameter = "p") {
  return StringTest(parameter, kInList, std::nullopt, list, caseSensitive);
}

constexpr int32_t kLess = 1, kGreater = 2, kEqual = 3, kBetween = 4;

std::shared_ptr<APMPBFilter> NumberTest(int32_t type, std::vector<std::optional<std::string>> operands,
                                        bool complement = false, bool alsoString = false) {
  auto number = std::make_shared<APMPBNumberFilter>();
  APMPBSetInt32(number.get(), 0, type);
  for (size_t i = 0; i < operands.size(); ++i) {
    // A between test puts its first operand in field 3 and its second in field 4; any other type
    // uses field 2. An empty operand is skipped, which is how the cases with no maximum or no
    // operand are made.
    if (operands[i]) APMPBSetString(number.get(), static_cast<int32_t>(type == kBetween ? 3 + i : 2), *operands[i]);
  }
  auto filter = std::make_shared<APMPBFilter>();
  APMPBSetMessage(filter.get(), 1, number.get());
  // Even an empty string filter beside the number filter makes the index leave the test alone.
  if (alsoString) APMPBSetMessage(filter.get(), 0, std::make_shared<APMPBStringFilter>().get());
  if (complement) APMPBSetBool(filter.get(), 2, true);
  // Number tests read "n" while string tests read "p" or "q", so one event can exercise one group
  // and leave the other without a value.
  APMPBSetString(filter.get(), 3, "n");
  return filter;
}

Evaluator::Filter Made(const std::shared_ptr<APMPBFilter>& test) { return Evaluator::prepare(*test, nullptr); }

// The entries stay distinct even when case is ignored, so the list cannot shrink by merging
// duplicates.
std::vector<std::string> Many(size_t count) {
  std::vector<std::string> list;
  for (size_t i = 0; i < count; ++i) list.push_back("Entry-" + std::to_string(i));
  return list;
}

// Evaluations log through the engine's monitor, which wants its hooks set.
class AudienceConditionIndexTest : public MeasurementDatabaseFixture {};

// Every test the index takes is answered for an event as the test itself
// answers it; what it leaves (no such parameter, a number) its own test
// answers with nothing, so leaving it changes no result.
TEST_F(AudienceConditionIndexTest, AnswersWhatItTakesAsEachTestWouldAndTakesOnlyPlainLookups) {
  // The position in this table is the number each test is offered under, so it also identifies the
  // test in the answers. Whole-number operands are taken up to 9223372036854775807, the largest
  // 64-bit integer; one more, a fraction, a pattern, a complement or a missing operand is refused.
  const struct {
    const char* name;
    Evaluator::Filter filter;
    bool taken;
  } kinds[] = {
      {"exact", Made(Exact("Shoe")), true},
      {"exact, case-sensitive", Made(Exact("Shoe", true)), true},
      {"in list", Made(InList({"Shoe", "Boot", "Straße"})), true},
      {"in list, case-sensitive", Made(InList({"Shoe", "Boot"}, true)), true},
      {"in list on another parameter", Made(InList({"shoe"}, false, "q")), true},
      {"a long list", Made(InList(Many(65))), false},
      {"contains", Made(StringTest("p", kContains, "Sho", {})), true},
      {"contains, case-sensitive", Made(StringTest("p", kContains, "ho", {}, true)), true},
      {"contains nothing", Made(StringTest("p", kContains, "", {})), true},
      {"begins with", Made(StringTest("p", kBeginsWith, "SH", {})), true},
      {"ends with, case-sensitive", Made(StringTest("p", kEndsWith, "oe", {}, true)), true},
      {"ends with a folded text", Made(StringTest("p", kEndsWith, "ẞe", {})), true},
      {"a pattern", Made(StringTest("p", kRegex, "^s", {})), false},
      {"complement", Made(Exact("Shoe", false, true)), false},
      {"no expression", Made(StringTest("p", kExact, std::nullopt, {})), false},
      {"less than", Made(NumberTest(kLess, {"10"})), true},
      {"greater than, negative", Made(NumberTest(kGreater, {"-3"})), true},
      {"equal", Made(NumberTest(kEqual, {"007"})), true},
      {"equal, largest whole", Made(NumberTest(kEqual, {"9223372036854775807"})), true},
      {"between", Made(NumberTest(kBetween, {"-1", "7"})), true},
      {"number and string fields", Made(NumberTest(kEqual, {"7"}, false, true)), false},
      {"fractional operand", Made(NumberTest(kLess, {"7.5"})), false},
      {"past the whole numbers", Made(NumberTest(kLess, {"9223372036854775808"})), false},
      {"number complement", Made(NumberTest(kEqual, {"7"}, true)), false},
      {"no operand", Made(NumberTest(kEqual, {std::nullopt})), false},
      {"no max", Made(NumberTest(kBetween, {"1", std::nullopt})), false},
      {"unknown comparison", Made(NumberTest(9, {"1"})), false},
  };
  APMAudienceConditionIndex index;
  for (uint32_t i = 0; i < std::size(kinds); ++i) {
    // A refused test still uses up its number, which keeps answers and table rows aligned.
    EXPECT_EQ(index.offer(i, kinds[i].filter), kinds[i].taken) << kinds[i].name;
  }
  // The events aim at the edges of the tests above. "STRASSE" and "Strasse" probe the list entry
  // "Straße", as ß folds to ss in Unicode. The double written as 9223372036854775807.0 rounds up
  // to 2 to the power 63, which no 64-bit integer can hold, so converting it without a range check
  // would be undefined. Not-a-number and infinity have no whole-number form at all.
  const std::vector<Evaluator::Parameters> events = {
      {{"p", APMValue(std::string("Shoe"))}, {"q", APMValue(std::string("SHOE"))}},
      {{"p", APMValue(std::string("shoe"))}},
      {{"p", APMValue(std::string("boot"))}},
      {{"p", APMValue(std::string("STRASSE"))}},
      {{"p", APMValue(std::string("Strasse"))}},
      {{"p", APMValue(std::string("Shoes"))}},
      {{"p", APMValue(std::string(""))}},
      {{"p", APMValue(int64_t{5})}},
      {},
      {{"n", APMValue(int64_t{7})}},
      {{"n", APMValue(int64_t{-3})}},
      {{"n", APMValue(int64_t{10})}},
      {{"n", APMValue(std::numeric_limits<int64_t>::max())}},
      {{"n", APMValue(std::numeric_limits<int64_t>::min())}},
      {{"n", APMValue(7.0)}},
      {{"n", APMValue(std::nextafter(7.0, 8.0))}},
      {{"n", APMValue(-1.0)}},
      {{"n", APMValue(9.99)}},
      {{"n", APMValue(9223372036854775807.0)}},
      {{"n", APMValue(std::numeric_limits<double>::quiet_NaN())}},
      {{"n", APMValue(std::numeric_limits<double>::infinity())}},
      {{"n", APMValue(std::string("7"))}},
  };
  for (size_t e = 0; e < events.size(); ++e) {
    APMAudienceEvaluationScope scope;
    std::map<uint32_t, bool> answered;
    index.answer(events[e], scope, [&](uint32_t condition, bool met) { answered[condition] = met; });
    for (uint32_t i = 0; i < std::size(kinds); ++i) {
      SCOPED_TRACE(std::string(kinds[i].name) + ", event " + std::to_string(e));
      // The direct evaluation gets its own scope, so it cannot draw on anything the index left in
      // the shared one.
      APMAudienceEvaluationScope own;
      const auto direct = Evaluator::evaluateParameter(kinds[i].filter, "e", events[e], own, nullptr);
      // A reported test must have been taken and must agree with its direct result. One that was
      // taken but not reported is acceptable only if its direct evaluation gives nothing either;
      // silence about a refused test is expected and needs no check.
      if (auto known = answered.find(i); known != answered.end()) {
        ASSERT_TRUE(kinds[i].taken);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(known->second, *direct);
      } else if (kinds[i].taken) {
        EXPECT_FALSE(direct.has_value());
      }
    }
  }
}

// "begins with", "ends with" and "contains" texts answered side by side,
// most of them ruled out by the units and pairs of units the value holds:
// random texts and values of a few letters, among them units whose hashes
// meet (a letter and the one 1,024 units above it), case folding and
// surrogate pairs, each answered as its own test answers it.
TEST_F(AudienceConditionIndexTest, TextTestsSideBySideAnswerAsEachTestAlone) {
  // So few units are used that short random texts often do occur in the values. A wide alphabet
  // would make nearly every answer false and leave the matching side untested.
  const std::vector<std::string> units = {"a", "b", "A", "\xC3\x9F" /* ß */, "\xD1\xA1" /* a + 1024 */,
                                          "\xF0\x9F\x91\x9F" /* a pair */, "s"};
  // The fixed seed makes each run use the same texts, so a failure can be repeated.
  std::mt19937 random(7);
  // Draws between zero and the given number of units, both included. The length counts units, not
  // bytes, as some units take several bytes.
  auto text = [&](size_t most) {
    std::string out;
    for (size_t n = random() % (most + 1); n > 0; --n) out += units[random() % units.size()];
    return out;
  };
  std::vector<Evaluator::Filter> tests;
  APMAudienceConditionIndex index;
  for (uint32_t i = 0; i < 600; ++i) {
    // The kind repeats every three tests and case sensitivity every two, so all six combinations
    // occur, 100 times each over 600 tests.
    const int32_t type = std::array{kBeginsWith, kEndsWith, kContains}[i % 3];
    tests.push_back(Made(StringTest("p", type, text(4), {}, i % 2 == 0)));
    // Every test has to be taken, as the count of answers checked below relies on it.
    ASSERT_TRUE(index.offer(i, tests.back())) << i;
  }
  for (int event = 0; event < 200; ++event) {
    const Evaluator::Parameters parameters{{"p", APMValue(text(8))}};
    APMAudienceEvaluationScope scope;
    std::map<uint32_t, bool> answered;
    index.answer(parameters, scope, [&](uint32_t test, bool met) { answered[test] = met; });
    // Each value is a string under "p", so no test may be left unanswered. This check must come
    // before the loop, because looking up a missing number in the map would insert false and could
    // pass as a real answer.
    ASSERT_EQ(answered.size(), tests.size());
    for (uint32_t i = 0; i < tests.size(); ++i) {
      APMAudienceEvaluationScope own;
      const auto direct = Evaluator::evaluateParameter(tests[i], "e", parameters, own, nullptr);
      ASSERT_TRUE(direct.has_value());
      ASSERT_EQ(answered[i], *direct) << "test " << i << ", value " << *parameters.at("p").stringPointer();
    }
  }
}

TEST_F(AudienceConditionIndexTest, StopsTakingAtItsBoundOfEntries) {
  // The same filter is offered again and again under new numbers, and its entries count towards
  // the bound each time; repeated lists are not merged.
  const auto filter = Made(InList(Many(APMAudienceConditionIndex::kMaxListLength)));
  APMAudienceConditionIndex index;
  // Whole-number division gives how many full lists fit. The final check also needs the division
  // to leave no remainder, since a single exact text would otherwise still find room.
  const uint32_t fits = APMAudienceConditionIndex::kMaxEntries / APMAudienceConditionIndex::kMaxListLength;
  for (uint32_t i = 0; i < fits; ++i) ASSERT_TRUE(index.offer(i, filter)) << i;
  EXPECT_FALSE(index.offer(fits, filter));
  // A shorter one still fits nowhere: the bound is on entries, all taken.
  EXPECT_FALSE(index.offer(fits + 1, Made(Exact("x"))));
}

}  // namespace
