/*
 * Checks how a string audience filter is validated and evaluated against a value, with results
 * held as true, false or no answer at all. Each test builds a filter message with a small helper,
 * passes it to the static validation and evaluation calls, and compares the result with a table or
 * with the regex engine itself. Where a filter is unusable, the tests also read the captured log,
 * which is shared through the fixture and so has to be cleared between cases that expect the same
 * line. Expecting false differs from expecting std::nullopt: the first is a real answer, the
 * second means the filter could not be evaluated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Platform/Foundation/Utf8.h"
#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

using Filter = APMAudienceStringFilter;

// Fields are set by index: 0 match type, 1 expression, 2 case sensitivity, 3 expression list. An
// argument left out leaves its field unset instead of storing a default, which lets a test tell a
// missing expression from an empty one. A false caseSensitive and an empty list likewise leave
// their fields unset.
std::shared_ptr<APMPBStringFilter> StringFilter(std::optional<int32_t> type, std::optional<std::string> expression,
                                                bool caseSensitive = false, std::vector<std::string> list = {}) {
  auto filter = std::make_shared<APMPBStringFilter>();
  if (type) APMPBSetInt32(filter.get(), 0, *type);
  if (expression) APMPBSetString(filter.get(), 1, *expression);
  if (caseSensitive) APMPBSetBool(filter.get(), 2, true);
  std::vector<APMPBObject> entries(list.begin(), list.end());
  if (!entries.empty()) APMPBSetArray(filter.get(), 3, &entries);
  return filter;
}

class AudienceStringFilterTest : public MeasurementDatabaseFixture {};

TEST_F(AudienceStringFilterTest, EachMatchTypeWithAndWithoutCase) {
  struct Case {
    int32_t type;
    std::string expression;
    bool caseSensitive;
    std::string value;
    bool expected;
  };
  // Type 1 searches for a regex anywhere in the value, so "b+" finds a match in "abbc" while "^b"
  // does not. Types 2, 3, 4 and 5 test prefix, suffix, containment and equality. Types 7 and -3
  // still give a real false, not an empty result.
  const Case cases[] = {
      {5, "ABC", false, "abc", true},        {5, "ABC", true, "abc", false},      {5, "abc", false, "abcd", false},
      {3, "def", false, "abcdef", true},     {3, "def", false, "def", true},      {3, "def", false, "ef", false},
      {3, "DEF", true, "abcdef", false},     {2, "AB", false, "abc", true},       {2, "ab", false, "cab", false},
      {2, "AB", true, "abc", false},         {4, "B", false, "abc", true},        {4, "B", true, "abc", false},
      {1, "b+", false, "abbc", true},        {1, "^b", false, "abbc", false},     {1, "B+", false, "abbc", true},
      {1, "B+", true, "abbc", false},        {7, "abc", false, "abc", false},     {-3, "abc", false, "abc", false},
      // Default case folding, not a locale's: "STRASSE" folds like "straße".
      {5, "STRASSE", false, "straße", true}, {4, "ΣΑΣ", false, "σας", true},      {5, "é", false, "É", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(c.type, c.expression, c.caseSensitive), c.value), c.expected)
        << c.type << " " << c.expression << " " << c.caseSensitive << " " << c.value;
  }
  // Type 6 compares the value with each whole entry, so "greenish" does not match "GREEN" although
  // it begins with it when case is ignored.
  auto list = StringFilter(6, std::nullopt, false, {"red", "GREEN"});
  EXPECT_EQ(Filter::evaluateStringFilter(*list, "green"), true);
  EXPECT_EQ(Filter::evaluateStringFilter(*list, "greenish"), false);
  auto strictList = StringFilter(6, std::nullopt, true, {"red", "GREEN"});
  EXPECT_EQ(Filter::evaluateStringFilter(*strictList, "green"), false);
  EXPECT_EQ(Filter::evaluateStringFilter(*strictList, "GREEN"), true);
}

TEST_F(AudienceStringFilterTest, InvalidFiltersAndMissingValuesGiveNoAnswer) {
  struct Case {
    std::shared_ptr<APMPBStringFilter> filter;
    std::string line;
  };
  // Each row breaks one requirement. Type 0 counts as unknown here, unlike 7 and -3 above, and
  // type 6 needs its list even when a plain expression is present.
  const std::vector<Case> cases = {
      {StringFilter(std::nullopt, "a"), "String filter has no match type"},
      {StringFilter(0, "a"), "String filter has unknown match type"},
      {StringFilter(4, std::nullopt), "String filter has no expression"},
      {StringFilter(6, "a"), "String filter has no expression list"},
      {StringFilter(1, "(unclosed"), "Unable to parse regular expression"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Filter::isValidStringFilter(*c.filter)) << c.line;
    EXPECT_EQ(Filter::evaluateStringFilter(*c.filter, "a"), std::nullopt) << c.line;
    // Pending monitor work has to finish before capture_ is read, or an expected line might not be
    // there yet.
    APMMeasurementMonitor().waitForPendingWork();
    EXPECT_TRUE(capture_.contains(c.line)) << c.line;
    EXPECT_TRUE(capture_.contains("String filter is invalid. Audience filter will not be evaluated")) << c.line;
    // Every case expects the same closing line, so one left over from the previous case would
    // satisfy the check for the next.
    capture_.clear();
  }
  // The filter itself is valid here; only the value is missing, and that alone removes the answer.
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(4, "a"), std::nullopt), std::nullopt);
  EXPECT_TRUE(Logged("Evaluation string is nil"));
  // An empty expression is present: everything contains it.
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(4, ""), "x"), true);
}

TEST_F(AudienceStringFilterTest, HostileRegexGivesNoAnswerAtItsLimit) {
  // With no "b" to find, "(a|a)*b" can take each "a" in two ways, so a backtracking search from
  // the first character faces up to 2^100 paths before failing.
  const std::string subject(100, 'a');
  bool limitReached = false;
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(1, "(a|a)*b"), subject, &limitReached), std::nullopt);
  EXPECT_TRUE(limitReached);
  EXPECT_TRUE(Logged("Regular expression evaluation exceeded its limit. Audience filter will not be evaluated"));
  // The limit is on this pattern's work, not on a long subject: a plain search still answers.
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(1, "a+b"), subject + "b", &limitReached), true);
  // The flag was true after the first call, so false here shows that a later evaluation resets it
  // and callers can reuse the variable.
  EXPECT_FALSE(limitReached);
  // The same pattern is not refused outright: on "aab" it reaches the "b" at once and answers.
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(1, "(a|a)*b"), "aab"), true);
  // Other answers of none are no limit.
  EXPECT_EQ(Filter::evaluateStringFilter(*StringFilter(0, "a"), "a", &limitReached), std::nullopt);
  EXPECT_FALSE(limitReached);
}

std::string Repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Complements nested in brackets, which the engine closes over case as the
// whole of Unicode: each of these takes from a fifth of a second to two
// seconds to compile. A filter holding one is refused before anything is
// compiled, however its case-ignoring is asked for.
TEST_F(AudienceStringFilterTest, PatternsTooCostlyToCompileAreRefusedBeforeTheyCompile) {
  struct Case {
    std::string expression;
    bool caseSensitive;
  };
  // Length alone does not decide refusal: the first row is 682 * 6 = 4092 characters, the last
  // only 50 * 8 = 400. The second row is marked case-sensitive but turns case-ignoring on inside
  // the pattern with "(?i)".
  const Case cases[] = {
      {Repeated("[[^a]]", 682), false},
      {"(?i)" + Repeated("[[^a]]", 682), true},
      {Repeated("[a-z[^0-9]]", 100), false},
      {Repeated("[^a[^b]]", 50), false},
  };
  APMPRegexSearch::warmUp();  // its own compile is the process's, not a case's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 16));
    auto filter = StringFilter(1, c.expression, c.caseSensitive);
    // Taken after the warm-up and before both calls, so an unchanged count covers validation and
    // evaluation together.
    const uint64_t compiles = APMPRegexSearch::compileCount();
    EXPECT_FALSE(Filter::isValidStringFilter(*filter));
    EXPECT_EQ(Filter::evaluateStringFilter(*filter, "abc"), std::nullopt);
    EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
    EXPECT_TRUE(Logged("U_REGEX_PATTERN_TOO_BIG"));
    capture_.clear();
  }
}

// What a configuration's patterns look like (addresses, phone numbers,
// postcodes, names in several scripts ignoring case): each is accepted, and
// answers as the engine does on its own.
TEST_F(AudienceStringFilterTest, OrdinaryPatternsAnswerAsTheEngineDoes) {
  struct Case {
    std::string pattern;
    bool caseSensitive;
    std::vector<std::string> values;
  };
  const std::vector<Case> corpus = {
      {R"(^[\p{L}0-9._%+-]+@[\p{L}0-9.-]+\.[\p{L}]{2,}$)", false, {"josé.núñez@correo.es", "no at sign", "a@b.c"}},
      {R"(^(?:[\p{L}\p{N}]+[._-]?)*[\p{L}\p{N}]+@(?:[\p{L}\p{N}-]+\.)+\p{L}{2,}$)", false,
       {"Ελένη@παράδειγμα.gr", "x@y", "first.last@mail.example.com"}},
      {R"(^[\p{L}\p{N}][\p{L}\p{N} ._-]{1,38}[\p{L}\p{N}]$)", false, {"María_2024", "_lead", "ab"}},
      {R"(^\+?[0-9 ()-]{7,20}$)", true, {"+44 (20) 7946-0958", "12345", "phone"}},
      {R"(^[0-9]{5}(-[0-9]{4})?$)", true, {"90210", "90210-1234", "9021"}},
      {R"(^[A-Z]{1,2}[0-9][A-Z0-9]? ?[0-9][A-Z]{2}$)", false, {"sw1a 1aa", "EC1A1BB", "12345"}},
      {"αθήνα|θεσσαλονίκη", false, {"ΑΘΉΝΑ", "Θεσσαλονίκη 54", "Πάτρα"}},
      {"^москва", false, {"МОСКВА-сити", "в москве"}},
      {"istanbul|İZMİR", false, {"ISTANBUL", "izmir", "Ankara"}},
      {"straße|grüße", false, {"STRASSE", "Grüße", "Gasse"}},
      {R"(^item_[0-9]+$)", true, {"item_42", "Item_42", "item_"}},
      {R"(\bpremium\b)", false, {"Premium plan", "premiums"}},
      {R"(\p{Han}{2,})", true, {"北京市", "a北b", ""}},
  };
  for (const Case& c : corpus) {
    SCOPED_TRACE(c.pattern);
    auto filter = StringFilter(1, c.pattern, c.caseSensitive);
    EXPECT_TRUE(Filter::isValidStringFilter(*filter));
    // The second argument asks for case to be ignored, the opposite sense of caseSensitive, hence
    // the negation.
    auto plain = APMPRegexSearch::compile(platform::Utf8::toUtf16(c.pattern), !c.caseSensitive);
    // Stops the whole test on failure, since plain is dereferenced below.
    ASSERT_TRUE(plain);
    for (const std::string& value : c.values) {
      // Any outcome other than kFound becomes false, and because expected is a plain bool, a
      // filter that gives no answer fails the comparison.
      const auto expected =
          APMPRegexSearch::find(*plain, platform::Utf8::toUtf16(value), 0, 0).outcome == APMPRegexSearch::Outcome::kFound;
      EXPECT_EQ(Filter::evaluateStringFilter(*filter, value), expected) << value;
    }
  }
}

}  // namespace
