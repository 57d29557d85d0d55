// Patterns from outside compiled only when their price fits a bound.
#include <gtest/gtest.h>

#include <unicode/utypes.h>

#include <string>

#include "Analytics/Interpreter/APMPPatternCompiler.h"

namespace {

using Outcome = APMPPatternCompiler::Outcome;

std::u16string Repeated(const std::u16string& unit, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(PatternCompiler, CompilesOnlyWhatItsBoundPaysFor) {
  struct Case {
    const char* name;
    std::u16string pattern;
    bool caseInsensitive;
    uint64_t bound;
    Outcome outcome;
    int32_t status;
  };
  const Case cases[] = {
      {"plain", u"^[a-z0-9._-]+@[a-z]+\\.[a-z]{2,}$", true, APMPPatternCompiler::kPatternBound, Outcome::kCompiled,
       U_ZERO_ERROR},
      {"malformed", u"(unclosed", false, APMPPatternCompiler::kPatternBound, Outcome::kInvalid,
       U_REGEX_MISMATCHED_PAREN},
      {"a property with no time left", u"\\p{L}", true, 1, Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"longer than any pattern kept", std::u16string(APMPRegexSearch::kMaxPatternLength + 1, u'a'), false,
       APMPPatternCompiler::kPatternBound, Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"complements closed over case", u"(?i)" + Repeated(u"[[^a]]", 682), false, APMPPatternCompiler::kPatternBound,
       Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"the same by the flag", Repeated(u"[[^a]]", 682), true, APMPPatternCompiler::kPatternBound, Outcome::kRefused,
       U_REGEX_PATTERN_TOO_BIG},
      // A control character's data, a ']' here, is no class's end: the
      // complement after it is still inside the class, closed over case.
      {"complements behind control characters", u"(?i)" + Repeated(u"[\\c]\\W]", 580), false,
       APMPPatternCompiler::kPatternBound, Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"a comment hides nothing", u"(?i)(?#[)" + Repeated(u"[\\W]", 20) + u"(?#])", false,
       APMPPatternCompiler::kPatternBound, Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"a plain comment", u"(?#the user's name)^[a-z]+$", true, APMPPatternCompiler::kPatternBound,
       Outcome::kCompiled, U_ZERO_ERROR},
      // Where free spacing may be on, the engine skips blanks inside
      // constructs and reads a '#' as a comment to the line's end, which no
      // reader follows: refused, as is a comment holding an escape.
      {"a comment to the line's end", u"(?x)a # [\n b", false, APMPPatternCompiler::kPatternBound,
       Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"a flag spelled with a blank", u"(?x)(? i)" + Repeated(u"[\\W]", 100), false,
       APMPPatternCompiler::kPatternBound, Outcome::kRefused, U_REGEX_PATTERN_TOO_BIG},
      {"a complement after a blank", u"(?ix)[[ ^a]]", false, APMPPatternCompiler::kPatternBound, Outcome::kRefused,
       U_REGEX_PATTERN_TOO_BIG},
      {"free spacing turned off", u"(?-x:a b)(?i-x)c d", false, APMPPatternCompiler::kPatternBound,
       Outcome::kCompiled, U_ZERO_ERROR},
      // Flags and comments are read where the engine reads a group: an
      // escaped or quoted parenthesis, or one in a class, opens none.
      {"an escaped parenthesis before letters", u"^\\+?[\\d\\s()-]+(?:\\s*(?:\\(?ext\\.?|#)\\s*\\d+\\)?)?$",
       false, APMPPatternCompiler::kPatternBound, Outcome::kCompiled, U_ZERO_ERROR},
      {"an escaped parenthesis before a hash", u"\\(?#\\d+\\)?", false, APMPPatternCompiler::kPatternBound,
       Outcome::kCompiled, U_ZERO_ERROR},
      {"a quoted one", u"\\Q(?x\\E a", false, APMPPatternCompiler::kPatternBound, Outcome::kCompiled,
       U_ZERO_ERROR},
      {"one in a class", u"[(?#]\\d+\\)", false, APMPPatternCompiler::kPatternBound, Outcome::kCompiled,
       U_ZERO_ERROR},
      {"an escape in a comment", u"(?#a\\)b)c", false, APMPPatternCompiler::kPatternBound, Outcome::kRefused,
       U_REGEX_PATTERN_TOO_BIG},
  };
  APMPRegexSearch::warmUp();  // its own compile is the process's, not a case's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t compiles = APMPRegexSearch::compileCount();
    const APMPPatternCompiler::Result r = APMPPatternCompiler::compile(c.pattern, c.caseInsensitive, c.bound);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.pattern != nullptr, c.outcome == Outcome::kCompiled);
    EXPECT_EQ(APMPRegexSearch::compileCount() - compiles, c.outcome == Outcome::kRefused ? 0u : 1u);
    // What the holder pays is the text's price, nothing when refused.
    const int64_t price = APMPPatternCompiler::price(c.pattern, c.caseInsensitive);
    EXPECT_EQ(r.cost, c.outcome == Outcome::kRefused ? 0u : static_cast<uint64_t>(price));
  }
}

// The bound is met by the price alone: a bound of exactly the price
// compiles, one unit less refuses, and the same text gets the same answer
// every time, whatever the compile took.
TEST(PatternCompiler, TheBoundIsTheTextsPrice) {
  const std::u16string patterns[] = {u"^\\p{L}+$", u"[\\p{Lu}\\p{Ll}]{2,}", u"^[a-z]+@[a-z]+\\.[a-z]{2,}$"};
  for (const std::u16string& pattern : patterns) {
    const int64_t price = APMPPatternCompiler::price(pattern, true);
    ASSERT_GT(price, 0);
    for (int round = 0; round < 3; ++round) {
      const APMPPatternCompiler::Result at = APMPPatternCompiler::compile(pattern, true, static_cast<uint64_t>(price));
      EXPECT_EQ(at.outcome, Outcome::kCompiled);
      EXPECT_EQ(at.cost, static_cast<uint64_t>(price));
      const APMPPatternCompiler::Result under =
          APMPPatternCompiler::compile(pattern, true, static_cast<uint64_t>(price) - 1);
      EXPECT_EQ(under.outcome, Outcome::kRefused);
      EXPECT_EQ(under.status, U_REGEX_PATTERN_TOO_BIG);
    }
  }
  EXPECT_EQ(APMPPatternCompiler::price(std::u16string(APMPRegexSearch::kMaxPatternLength + 1, u'a'), false), -1);
}

}  // namespace
