// The matcher that reads its subject in runs and prices its work from what
// the engine does: the same answers as the engine's own plain search, the
// same charge on any machine, and a stop mid-way for the work the engine's
// steps do not count.
#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Interpreter/APMPRegexMatcher.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"

namespace {

constexpr APMPRegexMatcher::Limits kLimits{1000, 1 << 20, APMPRegexMatcher::kGraceLooks};
constexpr uint64_t kPlenty = uint64_t(1) << 50;  // units: never the reason a test's match ends

// unit over and over, cut to this many UTF-16 units.
std::u16string repeated(const std::u16string& unit, size_t units) {
  std::u16string text;
  while (text.size() < units) text += unit;
  text.resize(units);
  return text;
}
constexpr uint64_t kRunUnits = uint64_t(1) << 24;  // a program's run

// The engine's own search, over the subject in place and with a new matcher.
// steps: the engine's limit, 0 for none.
APMPRegexSearch::Result PlainFind(const icu::RegexPattern& pattern, const std::u16string& subject,
                                  int32_t steps = kLimits.steps) {
  APMPRegexSearch::Result r;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(false, subject.data(), static_cast<int32_t>(subject.size()));
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(s, status));
  m->setTimeLimit(steps, status);
  m->setStackLimit(kLimits.stackBytes, status);
  const bool found = m->find(status);
  if (found) {
    r.start = m->start(status);
    r.end = m->end(status);
  }
  r.status = status;
  r.outcome = U_FAILURE(status) ? APMPRegexSearch::Outcome::kFailed
              : found          ? APMPRegexSearch::Outcome::kFound
                               : APMPRegexSearch::Outcome::kNotFound;
  return r;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A pattern or a subject in printable ASCII, other units by their hex code.
std::string Hex(const std::u16string& s) {
  std::string out;
  static const char kDigits[] = "0123456789abcdef";
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7f && c != u'\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 15];
    }
  }
  return out;
}

// A new matcher's answer for a pattern (case kept) over a subject with this
// allowance, and the engine's own plain one with this step limit (0: none).
std::pair<APMPRegexSearch::Result, APMPRegexSearch::Result> Answers(const std::u16string& source,
                                                                    const std::u16string& subject,
                                                                    const APMPRegexMatcher::Limits& limits,
                                                                    uint64_t allowance, int32_t steps) {
  auto pattern = APMPRegexSearch::compile(source, false);
  if (!pattern) {
    ADD_FAILURE() << "does not compile";
    return {};
  }
  APMPRegexMatcher matcher(pattern, source, false);
  APMPMatchAllowance left(allowance);
  return {matcher.find(subject, limits, left), PlainFind(*pattern, subject, steps)};
}

// Patterns of the kinds programs and audiences send, and ones that read
// the subject backwards or twice (look-behind, back-references, word
// boundaries), where reading it in runs could go wrong.
const char* const kPatterns[] = {
    "[0-9]+", "b+", "^a", "a$", "(?i)AB", "(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$",
    "^[\\p{L}\\p{N} ]+$", "(?i)^https?://[\\p{L}\\p{N}.-]+(/\\S*)?$", "(?<=ab)c", "(?<!a)b", "(\\w)\\1",
    "(?i)(ab)\\1", "\\bcd\\b", "\\B.", "[\\x{10000}-\\x{10FFFF}]", "\\x{1F600}", "(?i)\\x{10428}", ".{3}$",
    "a.*b", "a.*?b", "(a|b)*c", "(?m)^c", "\\Gab", "(?s).{130}", "\\X{2}", "x*", "(?<=a.{15})b", "(?w)\\b\\w+\\b",
    "(?i)(\\w{14,20})\\s*\\1",
    // Searched only where lines start, in the ways they are written: a
    // keyword between wildcards, lazy and at least one, flags and comments
    // before, with what reads around the start (look-behind, a boundary, a
    // back-reference, lines in (?m)); and the ones that are not (a group
    // or an alternative at the top, possessive, \\G, free spacing).
    ".*b", ".*ab.*", "(?i).*AB.*", "(?i).*a.*b.*c", ".*?b", ".+b", ".+?b", "(?s).*b", "(?s).+b.", "(?is).*b",
    "(?#x).*b", "(?i)(?m).*^b", "(?m).*$", ".*", ".+", ".*(?<=a)b", ".*(?<!^)b", ".*\\bab", ".*(a)\\1", ".*\\n.",
    "(?d).*b", "(?d).+$", ".*^a", ".*\\Ab", ".*a|b", "(.*)b", "(?:.*)a", ".*+b", ".*\\Gb", "(?x) .* b",
    ".*[|]b", ".*\\|b", ".*(a|b)c", ".*\\Qa|\\Eb", "(?:.*a){2}b", "(?:.*a)+?b", "(?i:.*ab)c", "(?:.*\\bab\\b){2}",
    "(?:(?:.*a)b){1,}c", "(?:.*a)*b", "(?:.*a|b)c", "(?:.*a){0,2}b",
    // Searched where runs of a set start: addresses, words, classes and
    // properties, with what reads around the start.
    "[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", "(?i)[a-d]+@", "\\w+?\\.", "[ab]+c", "[^\\n ]+\\n", "\\S+\\s\\S",
    "\\p{L}+\\d", "\\P{L}+@", "[\\x{10000}-\\x{10FFFF}a]+b", "(?i)[\\x{10428}]+", "\\d+\\.", "(?<=a)\\w+b", "[a-c]+\\b",
    "(?m)\\w+$", "[ab]+(?:c|d)", "\\s+\\S", "[^@]+@", "(?:[ab]+c)+d",
};

// Seeded subjects of every length around the run boundaries, of a few
// letters (so that patterns find and miss), with pairs of surrogates
// placed at random, boundaries included.
std::vector<std::u16string> Subjects() {
  std::mt19937 random(85);
  // Every unit that ends a line for the engine's `.`, and one that does not.
  const char16_t units[] = {u'a',    u'b',    u'c',      u'd',      u'A',    u'B', u' ', u'@', u'.', u'1',
                            u'\n',   u'\r',   u'\u000b', u'\u000c', u'\u0085', u'\u2028', u'\u2029', u'\u001c'};
  std::vector<std::u16string> subjects = {u"", u"a", u"user.name@example.com", u"https://example.com/a b",
                                          u"Jos\u00e9 Mar\u00eda 12", u"a\r\nb", u"\r\n", u"b\n", u"\nb"};
  for (int length : {1, 2, 15, 16, 17, 31, 32, 33, 48, 63, 127, 128, 129, 130, 255, 256, 257, 300, 1000, 5000}) {
    for (int k = 0; k < 6; ++k) {
      std::u16string s;
      while (static_cast<int>(s.size()) < length) {
        if (random() % 16 == 0) {
          s += u"\U0001F600";  // two units
        } else if (random() % 40 == 0) {
          s += u"\U00010400";  // a letter with a case outside the basic plane
        } else {
          s += units[random() % (sizeof units / sizeof units[0])];
        }
      }
      subjects.push_back(std::move(s));
    }
  }
  return subjects;
}

}  // namespace

TEST(RegexMatcher, AnswersAsTheEnginesOwnSearch) {
  const auto subjects = Subjects();
  for (const char* text : kPatterns) {
    SCOPED_TRACE(text);
    for (bool caseInsensitive : {false, true}) {
      auto pattern = APMPRegexSearch::compile(U16(text), caseInsensitive);
      ASSERT_TRUE(pattern);
      // One matcher for every subject: what one subject leaves behind must
      // not change the next one's answer.
      APMPRegexMatcher matcher(pattern, U16(text), caseInsensitive);
      for (const auto& subject : subjects) {
        SCOPED_TRACE(subject.size());
        APMPMatchAllowance allowance(kPlenty);
        const auto got = matcher.find(subject, kLimits, allowance);
        auto want = PlainFind(*pattern, subject);
        // A search tried only where lines start does far less than the
        // engine's own, which may reach the step limit first: its answer
        // is then the engine's without one.
        if (want.status == U_REGEX_TIME_OUT && APMPRegexMatcher::startsOf(U16(text)) != APMPRegexMatcher::Starts::kEveryPosition) {
          want = PlainFind(*pattern, subject, 0);
        }
        ASSERT_EQ(got.outcome, want.outcome);
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.end, want.end);
      }
    }
  }
}

// Written ways a search may go wrong while the engine's own does not: a
// quantifier that makes a group the loop opens optional, read past a
// comment or an empty quotation.
TEST(RegexMatcher, AnswersAsTheEnginesOwnSearchWhereItsTextMisleads) {
  const struct {
    const char16_t* pattern;
    std::u16string subject;
  } cases[] = {
      {u"(?:.*a)(?#c)*b", u"xb"},
      {u"(?:.*a)(?#c)?b", u"xb"},
      {u"(?:.*a)(?#c){0,2}b", u"xb"},
      {u"(?:.*a)\\Q\\E*b", u"xb"},
      {u"(?:.*sale)(?#optional)?!", u"Hi!"},
      {u"(?:.*a)(?#c)\\Q\\E(?#d)?b", u"xb"},
  };
  for (const auto& c : cases) {
    const std::u16string source(c.pattern);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    const auto [got, want] = Answers(source, c.subject, kLimits, kPlenty, 0);
    ASSERT_EQ(want.outcome, APMPRegexSearch::Outcome::kFound);
    EXPECT_EQ(got.outcome, want.outcome);
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
  }
}

// Patterns led by a loop built at random from the pieces that read around a
// match's start or change what a group or a loop means (flags, groups the
// loop opens and their quantifiers, comments, quotations, anchors, look-
// arounds, back-references, boundaries, surrogates, classes), over subjects
// of a few letters, spaces and every unit that ends a line, some longer
// than a run: each answers as the engine's own search. Seeded: the same
// cases each run.
TEST(RegexMatcher, LoopLedPatternsAnswerAsTheEnginesOwnSearch) {
  std::mt19937 random(6);
  auto pick = [&random](const auto& pieces) { return pieces[random() % std::size(pieces)]; };
  const char* const flags[] = {"", "", "(?i)", "(?s)", "(?m)", "(?d)", "(?w)", "(?#x)", "(?ims)", "(?sd)"};
  const char* const opens[] = {"(?:", "(?i:", "(?s:", "(?m:", "(?d:", "(?-s:", "(?:(?#c)"};
  const char* const loops[] = {".*", ".+", ".*?", ".+?", "[ab]+", "\\w+?", "[^\\n ]+", "\\S+", "(?i)[a]+",
                               "\\p{L}+", "[\\x{1F600}a]+"};
  const char* const quantifiers[] = {"", "", "{1}", "{01}", "{1,}", "{2,5}?", "+", "+?", "(?#c)*", "(?#c)?",
                                     "\\Q\\E*", "(?#c)+"};
  const char* const pieces[] = {
      "a", "b", "\\b", "\\B", "^", "$", "\\A", "\\Z", "\\z", "(?<=a)", "(?<!a)", "(?<=\\n)", "(?=b)", "(?!a)", "(a)",
      "(a)?\\1", "(?<n>b)\\k<n>", "\\n", "\\r\\n", "[ab]", "[|]", "\\|", "\\\\|x", ".", ".*", "\\R", "(a|b)",
      "\\x{61}", "\\N{LATIN SMALL LETTER A}", "\\x{1F600}", "\\cJ", "(?m)^", "(?m)$", "(?s).", "\\X", "\\w", "[^a]",
      "\\Qa|\\E", "(?#a|b)", "\\x{2028}", "\\ud83d", "(?<=.)", " ", "@"};
  const char16_t units[] = {u'a', u'a', u'b', u'b', u'A', u' ', u'@', u'\n', u'\r', u'\u000b', u'\u000c', u'\u0085',
                            u'\u2028', u'\u2029', u'\u001c'};
  int tried = 0;
  for (int k = 0; k < 2000; ++k) {
    std::string text = pick(flags);
    const int groups = static_cast<int>(random() % 3);
    for (int g = 0; g < groups; ++g) text += pick(opens);
    text += pick(loops);
    for (int g = groups; g >= 0; --g) {
      for (int n = static_cast<int>(random() % 3); n > 0; --n) text += pick(pieces);
      if (g > 0) text += std::string(")") + pick(quantifiers);
    }
    const bool caseInsensitive = random() % 4 == 0;
    const std::u16string source = U16(text);
    auto pattern = APMPRegexSearch::compile(source, caseInsensitive);
    if (!pattern || APMPRegexMatcher::startsOf(source) == APMPRegexMatcher::Starts::kEveryPosition) continue;
    SCOPED_TRACE(text);
    // The engine reading a subject in runs tests a word boundary at its end
    // from where it last read, which a (?s) loop that jumped there did not:
    // it answers otherwise than over the subject in place, at every start,
    // so only subjects of one run are held to the in-place answer there.
    const bool boundaryAtAJump = APMPRegexSearch::mayTurnOn(source, u's') &&
                                 (text.find("\\b") != std::string::npos || text.find("\\B") != std::string::npos);
    APMPRegexMatcher matcher(pattern, source, caseInsensitive);
    for (int s = 0; s < 8; ++s) {
      std::u16string subject;
      for (size_t n = random() % (s < 6 || boundaryAtAJump ? 10 : 40); n > 0; --n) {
        if (random() % 12 == 0) subject += u"\U0001F600";
        else subject += pick(units);
      }
      SCOPED_TRACE(subject.size());
      const auto want = PlainFind(*pattern, subject, 200);
      // A hostile one (the step or the stack limit reached): no plain answer to hold it to.
      if (want.status == U_REGEX_TIME_OUT || want.status == U_REGEX_STACK_OVERFLOW) continue;
      APMPMatchAllowance allowance(kPlenty);
      const auto got = matcher.find(subject, {200, 1 << 20, APMPRegexMatcher::kGraceLooks}, allowance);
      ++tried;
      EXPECT_EQ(got.outcome, want.outcome) << caseInsensitive;
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.end, want.end);
    }
  }
  EXPECT_GT(tried, 1000);
}

// A pattern that begins with a loop of any character is searched only
// where lines start, and one that begins with a loop of at least one of a
// set where runs of it start, however it is written; one whose first
// match could start elsewhere is searched everywhere.
TEST(RegexMatcher, TriesOnlyRunStartsWhereNoOtherStartCanMatchFirst) {
  using Starts = APMPRegexMatcher::Starts;
  constexpr Starts kLine = Starts::kLineStarts, kRun = Starts::kRunStarts, kEvery = Starts::kEveryPosition,
                   kWord = Starts::kWordStarts;
  const struct {
    const char16_t* pattern;
    Starts starts;
  } cases[] = {
      {u".*sale.*", kLine},       {u"(?i).*sale.*", kLine},   {u".*?sale", kLine},       {u".+sale", kLine},
      {u".+?sale", kLine},        {u"(?is).*x", kLine},       {u"(?i)(?m).*^x", kLine},  {u"(?#note).*x", kLine},
      {u".*", kLine},             {u".*[|]x", kLine},         {u".*\\|x", kLine},        {u".*(a|b)c", kLine},
      {u".*\\Qa|b\\E", kLine},    {u".*(?<=a)b", kLine},      {u".*(a)\\1", kLine},      {u".*x(?#a|b)", kLine},
      {u".*a|b", kEvery},         {u"(.*)x", kEvery},         {u"(?:.*)x", kLine},       {u"(?i:.*x)", kLine},
      {u".*+x", kEvery},          {u".*\\Gx", kEvery},        {u"(?x).*x", kEvery},      {u"(?x) .* x", kEvery},
      {u"a.*x", kEvery},          {u".?x", kEvery},           {u".{0,}x", kEvery},       {u"\\..*x", kEvery},
      {u"x.*", kEvery},           {u"^.*x", kEvery},          {u".*x|", kEvery},
      // Groups the loop opens, gone through at least once.
      {u"(?:.*\\bthe\\b){3}.*missing", kLine}, {u"(?:.*a)+b", kLine}, {u"(?:.*a){2,}?b", kLine},
      {u"(?:(?:.*a)b){1,}c", kLine}, {u"(?i:.*a)(b|c)", kLine},  {u"(?:.*a)*b", kEvery},    {u"(?:.*a)?b", kEvery},
      {u"(?:.*a){0,3}b", kEvery},    {u"(?:.*a){2}+b", kEvery},  {u"(?:.*a)++b", kEvery},  {u"(?:.*a|b)c", kEvery},
      {u"(?>.*a)", kEvery},          {u"(?=.*a)", kEvery},       {u"(?<n>.*a)", kEvery},
      // A comment or an empty quotation between a group and its quantifier
      // is nothing to the engine: the quantifier is the group's.
      {u"(?:.*a)(?#c)*b", kEvery},   {u"(?:.*a)(?#c)?b", kEvery}, {u"(?:.*a)(?#c){0,2}b", kEvery},
      {u"(?:.*a)\\Q\\E*b", kEvery},  {u"(?:.*a)(?#c)(?#d)?b", kEvery}, {u"(?:.*a)(?#c)+b", kLine},
      // A set's runs: at least one of a class or a class escape, at the top.
      {u"[\\w.+-]+@example\\.com", kRun}, {u"(?i)\\w+@", kRun},   {u"\\w+?x", kRun},       {u"[ab]+c", kRun},
      {u"\\S+\\s", kRun},          {u"\\p{L}+1", kRun},      {u"\\P{Lu}+1", kRun},         {u"\\d+(?:\\.\\d+)?%", kRun},
      {u"[^\\n]+b", kRun},          {u"[.]+x", kRun},           {u"[.]*x", kEvery},       {u"\\w*@", kEvery},
      {u"\\w{1,}@", kEvery},        {u"\\w++@", kEvery},        {u"(?:\\w+@x){2}", kEvery}, {u"(?:[ab]+c)+d", kEvery},
      {u"\\w+@|x", kEvery},         {u"(\\w+)@", kEvery},       {u"a+b", kEvery},
      // A word boundary first, at the top or in groups gone through at
      // least once; not one made optional, nor Unicode word boundaries.
      {u"\\b\\w+", kWord},           {u"\\bfoo", kWord},          {u"(?i)\\b\\w+?\\b", kWord},
      {u"(?:\\b\\w+\\b\\s*){3}item7\\b", kWord}, {u"(?:\\b\\w+\\W*){2,}", kWord}, {u"(?#c)(?:(?:\\b\\p{L}+)\\s)+x", kWord},
      {u"(?i:\\b\\w+)(?#c)+x", kWord}, {u"\\b", kWord},          {u"\\b(\\w+)\\s+\\1\\b", kWord},
      {u"(?w)\\b\\w+", kEvery},      {u"\\b\\w+(?w:\\b)", kEvery}, {u"\\b?\\w+", kEvery},     {u"\\b(?#c)*x", kEvery},
      {u"\\b\\Q\\E{0,2}x", kEvery},   {u"\\b+x", kEvery},          {u"(?:\\b\\w+)?x", kEvery},  {u"(?:\\b\\w+){0,2}x", kEvery},
      {u"(?:\\b\\w+|x)y", kEvery},   {u"\\b\\w+|x", kEvery},     {u"(\\b\\w+)", kEvery},     {u"(?=\\b)\\w+", kEvery},
      {u"\\B\\w+", kEvery},          {u"\\\\b", kEvery},          {u"\\b\\Gx", kEvery},       {u"(?x)\\b \\w+", kEvery},
      {u"x\\b\\w+", kEvery},
  };
  for (const auto& c : cases) {
    const std::u16string pattern(c.pattern);
    EXPECT_EQ(APMPRegexMatcher::startsOf(pattern), c.starts) << std::string(pattern.begin(), pattern.end());
  }
  // Where case may be ignored, a set's runs are tried where each turn of
  // the loop takes one code point of the set as compiled: class escapes,
  // negated, nested and operated classes, classes closed over case into
  // several code points (ß with ẞ, ΐ with ΐ, ﬀ with f). Not a class the
  // engine made a string of, the one code point of its closure folding to
  // several (ﬀ, ﬁ, İ, ŉ, ǰ): its runs are no runs of the loop, and it is
  // tried at every position, unless case is turned off before it.
  const struct {
    const char16_t* pattern;
    bool caseInsensitive;
    Starts starts;
  } ignoringCase[] = {
      {u"(?i)[\\w.+-]+@example\\.com", false, kRun}, {u"[\\w.+-]+@example\\.com", true, kRun},
      {u"(?i)[\\w.+-]+example\\.com", false, kRun},  {u"(?i)\\w+ing", false, kRun},
      {u"(?i)\\d+x", false, kRun},    {u"\\s+x", true, kRun},       {u"(?i)\\S+x", false, kRun},
      {u"(?i)\\W+x", false, kRun},    {u"(?i)\\D+x", false, kRun},  {u"(?i)\\p{L}+x", false, kRun},
      {u"(?i)\\P{L}+x", false, kRun}, {u"\\p{Lu}+?x", true, kRun},  {u"(?i)[^x]+y", false, kRun},
      {u"[^\\n]+\\n", true, kRun},       {u"(?i)[[a-z]&&[^q]]+q", false, kRun}, {u"(?i)[\\p{L}--[x]]+x", false, kRun},
      {u"(?i)(?#c)[a-z]+ss", false, kRun}, {u"(?im)[a-z]+$", false, kRun}, {u"(?i)[1]+x", false, kRun},
      {u"(?i)[\u00df]+ss", false, kRun},  {u"(?i)[\u00dfx]+ss", false, kRun}, {u"(?i)[\ufb00f]+ff", false, kRun},
      {u"(?i)[\u0390]+\u03b9", false, kRun}, {u"(?i)[f\ufb00-\ufb04]+ff", false, kRun},
      {u"(?i)[\ufb00]+x", false, kEvery},  {u"[\ufb00]+x", true, kEvery},    {u"(?i)[\ufb00]+ff", false, kEvery},
      {u"(?i)[\ufb00]+?", false, kEvery},  {u"(?i)[\ufb01]+", false, kEvery}, {u"(?i)[\u0130]+", false, kEvery},
      {u"(?i)[\u0149]+n", false, kEvery},  {u"(?i)[\u01f0]+j", false, kEvery}, {u"(?i)[[\ufb00]&&[\ufb00f]]+x", false, kEvery},
      {u"(?i)\\p{Name=LATIN SMALL LIGATURE FF}+x", false, kEvery},
      {u"(?-i)[\ufb00]+x", true, kRun},   {u"[\ufb00]+(?i)x", false, kRun}, {u"(?i:[\\w.+-]+@x)", false, kEvery},
      // A small set whose loop meets its own letters after it is compiled
      // alone to tell, when it is short and plain; another is tried at every
      // position, as that compile is priced nowhere.
      {u"(?i)[a-f]+face", false, kRun},   {u"[a-f]+face", true, kRun},
      {u"(?i)[\\p{Ll}&&[a-f]]+face", false, kEvery}, {u"(?i)[[a-c][d-f]]+face", false, kEvery},
      {u"(?i)[\\N{LATIN SMALL LETTER A}-f]+face", false, kEvery},
  };
  for (const auto& c : ignoringCase) {
    const std::u16string pattern(c.pattern);
    SCOPED_TRACE(Hex(pattern));
    auto compiled = APMPRegexSearch::compile(pattern, c.caseInsensitive);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(APMPRegexMatcher(compiled, pattern, c.caseInsensitive).starts(), c.starts);
  }
}

// Each line's start is tried once: a wildcard-led search that misses costs
// about twice as much over twice the text, not four times, in one line
// or in many.
TEST(RegexMatcher, AWildcardLedSearchCostsItsTextNotItsSquare) {
  for (const char16_t* source : {u"(?i).*coffee.*latte.*", u".*sale.*", u".+?promo"}) {
    const std::u16string pattern(source);
    SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
    APMPRegexMatcher matcher(APMPRegexSearch::compile(pattern, false), pattern, false);
    for (const std::u16string& line : {std::u16string(u"LOREM IPSUM DOLOR SIT AMET "), std::u16string(u"abc\n")}) {
      uint64_t charged[2] = {};
      for (int k = 0; k < 2; ++k) {
        APMPMatchAllowance allowance(kPlenty);
        const auto got = matcher.find(repeated(line, size_t(256) << k), {0, 1 << 20, 0}, allowance);
        EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
        charged[k] = got.charged;
      }
      EXPECT_LT(charged[1], charged[0] * 5 / 2) << charged[0] << " " << charged[1];
    }
  }
}

// The matcher counts saved states itself (the engine calls back every few)
// and holds the step limit from that count: the same steps, and the same
// limit reached, as the engine's own count of whole steps.
//
// A pattern searched only where runs of its leading loop start, or where
// words start, over a subject of one run or one word, is matched once,
// from the start: the engine's own count of that match (its lookingAt).
// Ignoring case, its run is one of the set closed over case; a class the
// engine made a string of (ﬀ) is searched at every position.
TEST(RegexMatcher, CountsSavedStatesAsTheEngineDoes) {
  const struct {
    std::u16string pattern;
    std::u16string subject;
    bool oneRun = false;
    bool caseInsensitive = false;
  } cases[] = {
      {u"(a+)+$", std::u16string(22, u'a') + u"!"},
      {u"(?:a|a)*z", std::u16string(17, u'a')},
      {u"(?i)(\\w+)\\s+\\1", u"alpha beta gamma delta alpha"},
      {u"(?:[\\w.+-])+@[\\w-]+\\.[a-z]{2,}", std::u16string(3000, u'w')},
      {u"[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", std::u16string(3000, u'w'), true},
      {u".*(a+)+$", std::u16string(22, u'a') + u"!", true},
      {u"\\w+(a+)+$", std::u16string(22, u'a') + u"!", true},
      {u"[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", repeated(u"wW.\u212a", 3000), true, true},
      {u"(?i)[a-z]+(a+)+$", repeated(u"aA", 22) + u"!", true},
      {u"(?i)[\\w&&[^q]]+(a+)+$", repeated(u"Aa", 22) + u"!", true},
      {u"(?i)[\\p{L}--[q]]+?(a+)+$", repeated(u"aA", 22) + u"!", true},
      {u"(?i)[\\ufb00]+(f+)+$", repeated(u"fF\ufb00", 21) + u"!"},
      {u"[\\u0130]+(i\\u0307)+$", repeated(u"i\u0307I\u0307", 11) + u"!", false, true},
      {u"\\b\\w+(a+)+$", std::u16string(22, u'a') + u"!", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.pattern));
    auto pattern = APMPRegexSearch::compile(c.pattern, c.caseInsensitive);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, c.pattern, c.caseInsensitive);
    ASSERT_EQ(matcher.starts() == APMPRegexMatcher::Starts::kEveryPosition, !c.oneRun);
    for (int32_t limit : {1, 3, 50}) {
      SCOPED_TRACE(limit);
      UErrorCode status = U_ZERO_ERROR;
      icu::UnicodeString s(false, c.subject.data(), static_cast<int32_t>(c.subject.size()));
      std::unique_ptr<icu::RegexMatcher> plain(pattern->matcher(s, status));
      plain->setTimeLimit(limit, status);
      int32_t steps = 0;
      plain->setMatchCallback(
          [](const void* context, int32_t at) {
            *static_cast<int32_t*>(const_cast<void*>(context)) = at;
            return UBool(true);
          },
          &steps, status);
      const bool found = c.oneRun ? plain->lookingAt(status) : plain->find(status);
      APMPMatchAllowance allowance(kPlenty);
      const auto got = matcher.find(c.subject, {limit, 1 << 20, 0}, allowance);
      EXPECT_EQ(got.steps, steps);
      EXPECT_EQ(got.status, status == U_REGEX_TIME_OUT ? U_REGEX_TIME_OUT : U_ZERO_ERROR);
      EXPECT_EQ(got.outcome, status == U_REGEX_TIME_OUT ? APMPRegexSearch::Outcome::kLimitReached
                             : found                    ? APMPRegexSearch::Outcome::kFound
                                                        : APMPRegexSearch::Outcome::kNotFound);
    }
  }
}

// Searches programs make over text of the longest ordinary length are
// priced within half of a run's work, so that a run answers them (the
// engine's own answer) with room for another: each look is charged
// the pass that may follow it over a short run, not over 128 units.
TEST(RegexMatcher, OrdinarySearchesOverProseFitARun) {
  const std::u16string prose = repeated(u"Hello world, call me. ", 16384);
  // Look-arounds over 8,192 units: one whose body spans a few units is
  // charged those, not a run, each time it is tried (a look-behind at each
  // start it may have, each a saved state), and a read past a run the
  // units it brings, not another pass.
  const std::u16string text = repeated(u"See the kind rest of the day, the sun. ", 8192);
  const struct {
    const char16_t* pattern;
    const std::u16string& subject;
    uint64_t allowance;
  } cases[] = {
      {u"(?i)[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", prose, kRunUnits / 2},
      {u"[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", prose, kRunUnits / 2},
      {u"\\b(\\w+)\\s+\\1\\b", prose, kRunUnits / 2},
      {u"(?i)[a-z]+ing\\b", prose, kRunUnits / 2},
      {u"(\\w+)@(\\w+)\\.com", prose, kRunUnits / 2},
      {u"(?i)\\b(?:foo|bar|baz)\\b", prose, kRunUnits / 2},
      {u"\\d{3}-\\d{4}", prose, kRunUnits / 2},
      {u"(?i)(?<=\\bthe\\s)\\w+ness", text, kRunUnits * 3 / 4},
      {u"(?<=\\$)\\d+(?:\\.\\d\\d)?", text, kRunUnits * 3 / 4},
      {u"(?i)\\b\\w+(?=ing\\b)", text, kRunUnits * 3 / 4},
      {u"(?<!\\d)\\d{4}(?!\\d)", text, kRunUnits * 3 / 4},
  };
  for (const auto& c : cases) {
    const std::u16string source(c.pattern);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    const auto [got, want] = Answers(source, c.subject, {50, 1 << 20, 0}, c.allowance, kLimits.steps);
    ASSERT_EQ(got.outcome, want.outcome);
    EXPECT_EQ(got.start, want.start);
  }
}

// Where the engine runs the pattern, read from the compiled pattern as its
// search reads it: a pattern with a literal or a set it must start with is
// run only at positions that begin with one, anchored ones only at the
// start, the rest everywhere. Pins the engine's layout too.
TEST(RegexMatcher, ReadsWhereTheSearchRunsThePattern) {
  using Start = APMPRegexMatcher::Start;
  const struct {
    const char16_t* pattern;
    Start::Kind kind;
    const char16_t* begins;     // code points it starts at
    const char16_t* notBegins;  // and not
  } cases[] = {
      {u"^abc", Start::kSubjectStart, u"", u""},
      {u"abc", Start::kChar, u"a", u"bA"},
      {u"\\bfoo", Start::kChar, u"f", u"o"},
      {u"[ab]x", Start::kSet, u"ab", u"xA"},
      {u"(?i)sku-1", Start::kSet, u"sS\u017f", u"k-"},
      {u"red|blue", Start::kSet, u"rb", u"eu"},
      {u"\U0001F600x", Start::kChar, u"\U0001F600", u"x\U0001F601"},
      {u"[\\x{1F600}-\\x{1F64F}]x", Start::kSet, u"\U0001F600\U0001F64F", u"\U0001F650x"},
      {u".*x", Start::kAnywhere, u"", u""},
      {u"(?m)^a", Start::kAnywhere, u"", u""},
  };
  for (const auto& c : cases) {
    const std::u16string source(c.pattern);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    auto pattern = APMPRegexSearch::compile(source, false);
    ASSERT_TRUE(pattern);
    const Start start = APMPRegexMatcher::startOf(*pattern);
    EXPECT_EQ(start.kind, c.kind);
    auto codePoints = [](const char16_t* text) {
      std::vector<char32_t> out;
      const icu::UnicodeString s(text);
      for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(s.char32At(i)));
      return out;
    };
    for (char32_t c32 : codePoints(c.begins)) EXPECT_TRUE(start.begins(c32)) << static_cast<uint32_t>(c32);
    for (char32_t c32 : codePoints(c.notBegins)) EXPECT_FALSE(start.begins(c32)) << static_cast<uint32_t>(c32);
  }
}

// The start positions a search passes over are counted a run at a time,
// sixteen units at a time where no surrogate is among them, a small set's
// ranges tested inline and a large one frozen when compiled: the counts
// must be what a count of one code point at a time in the pattern's set as
// compiled gives, over every kind of text, any split into runs, and lone
// or split surrogates.
TEST(RegexMatcher, StartCountsAnswerAsACountOfOneCodePointAtATime) {
  using Start = APMPRegexMatcher::Start;
  const std::u16string patterns[] = {
      u"abc",         u"(?i)sku-1",  u"[ab]x",       u"\\p{Lu}q",          u"[\\p{L}&&[^a-z]]x",
      u"\u0416x",    u"\uFFFDx",   u"\U0001F600x", u"[\\x{1F600}-\\x{1F64F}]x", u"[\\x{E000}-\\x{F8FF}\u0430]x",
      u"(?i)\u0416", u"red|blue",  u"[ac\u0430\u0432\u0434\u0436\u0438\u043a\u043c\u043e]x",
      u"[ac\u0430\u0432\u0434\u0436\u0438\u043a\u043c\u043e\u0440]x",
      // Latin starts as a block of bytes tests them: a class of word
      // characters, ranges from 0 and to 255, a literal past 127 or 0, and
      // sets of as many ranges as it takes and one more.
      u"\\w+@",     u"[^a]x",       u"[\\x{0}-\\x{ff}]x", u"(?i)\u00e9x", u"\u00ffx", u"\\x{0}x",
      u"[acegikmoqsuwy02468]x", u"[acegikmoqsuwy02468\u00e0\u00ff]x",
  };
  std::u16string prose = repeated(u"Running shoe sku-1 size 42, red or blue. ", 300);
  std::u16string cyrillic = repeated(u"\u041f\u0440\u0438\u0432\u0435\u0442 \u0416\u0436 ", 300);
  std::u16string cjk = repeated(u"\u6771\u4eac\u30bf\u30ef\u30fc ", 300);
  std::u16string pairs = repeated(u"\U0001F600a\U0001F64F\U0001F650\uE000", 300);
  std::u16string mixed;
  std::mt19937 random(7);
  const char16_t alphabet[] = {u'a',    u's',    u'S',    u'x',    0x017f, 0x0416, 0x0436, 0x1e01, 0x1e00,
                               0xfffd, 0xe000, 0xd83d, 0xde00, 0xde50, 0xd800, 0xdfff, 0x0000, 0xffff};
  for (int i = 0; i < 4000; ++i) mixed += alphabet[random() % std::size(alphabet)];
  // Lone and split surrogates at every offset of a block of sixteen.
  std::u16string edges;
  for (int at = 0; at < 48; ++at) {
    edges += repeated(u"\uFFFD", static_cast<size_t>(at % 17));
    const char16_t lead = 0xd83d;
    const char16_t trail = 0xde00;
    if (at % 3 != 1) edges += lead;
    if (at % 3 != 0) edges += trail;
  }
  // Every unit of the first 256, and the same with a few past them, in
  // places any block may hold.
  std::u16string latin;
  std::u16string nearlyLatin;
  for (int i = 0; i < 4000; ++i) {
    latin += static_cast<char16_t>(random() % 256);
    nearlyLatin += random() % 50 == 0 ? static_cast<char16_t>(0x100 + random() % 0x80) : latin.back();
  }
  const std::u16string subjects[] = {prose, cyrillic, cjk, pairs, mixed, edges, latin, nearlyLatin,
                                     repeated(u"\uFFFD", 515),
                                     std::u16string(1, char16_t{0xd83d}), std::u16string()};
  for (const auto& source : patterns) {
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    auto pattern = APMPRegexSearch::compile(source, false);
    ASSERT_TRUE(pattern);
    const Start start = APMPRegexMatcher::startOf(*pattern);
    ASSERT_TRUE(start.kind == Start::kChar || start.kind == Start::kSet);
    // The plain count: each code point looked up in the pattern's set itself.
    auto plainBegins = [&](char32_t c) {
      if (start.kind == Start::kChar) return c == static_cast<char32_t>(start.initialChar);
      return static_cast<bool>(start.set->contains(static_cast<UChar32>(c)));
    };
    for (const auto& subject : subjects) {
      const auto n = static_cast<int64_t>(subject.size());
      for (const int64_t run : {int64_t{1}, int64_t{7}, APMPRegexMatcher::kRun, int64_t{61}, n + 1}) {
        Start::Counts got;
        Start::Counts want;
        int64_t at = 0;
        while (at < n) {
          const int64_t limit = std::min(n, at + run);
          const Start::Counts part = start.count(subject.data(), at, limit, n);
          got.positions += part.positions;
          got.begun += part.begun;
          got.wide += part.wide;
          // The plain count over the same stretch.
          int64_t p = at;
          while (p < limit) {
            char32_t c = subject[static_cast<size_t>(p++)];
            if ((c & 0xfc00) == 0xd800 && p < n && (subject[static_cast<size_t>(p)] & 0xfc00) == 0xdc00) {
              c = 0x10000 + ((c - 0xd800) << 10) + (subject[static_cast<size_t>(p++)] - 0xdc00u);
            }
            ++want.positions;
            if (plainBegins(c)) ++want.begun;
            else if (c >= start.wideFrom) ++want.wide;
          }
          ASSERT_EQ(part.end, p) << "run " << run << " at " << at;
          at = p;
        }
        EXPECT_EQ(got.positions, want.positions) << "run " << run << " over " << n << " units";
        EXPECT_EQ(got.begun, want.begun) << "run " << run << " over " << n << " units";
        EXPECT_EQ(got.wide, want.wide) << "run " << run << " over " << n << " units";
      }
    }
    // Its look-up (inline ranges, or the set frozen) answers for every code
    // point as the set as the pattern had it.
    if (start.kind == Start::kSet) {
      const std::unique_ptr<icu::UnicodeSet> thawed(start.set->cloneAsThawed());
      EXPECT_EQ(start.set->isFrozen(), start.set->getRangeCount() > APMPRegexSearch::kSmallSetRanges);
      for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        if (start.begins(static_cast<char32_t>(c)) != static_cast<bool>(thawed->contains(c))) {
          ADD_FAILURE() << "U+" << std::hex << c;
          break;
        }
      }
    }
  }
}

// A position the search passes over costs a look; one where it runs the
// pattern, the pass that may follow. The same dear pass (sixty assertions)
// over a subject where it can start nowhere, and where it can start
// everywhere, in runs and in place, with pairs of surrogates.
TEST(RegexMatcher, APositionIsChargedThePassOnlyWhereThePatternRuns) {
  std::u16string assertions;
  for (int i = 0; i < 60; ++i) assertions += u"\\B";
  const struct {
    const char* what;
    std::u16string pattern;
    std::u16string subject;
    bool runsEverywhere;
  } cases[] = {
      {"a literal first, never there", u"q" + assertions, std::u16string(4096, u'a'), false},
      {"a literal first, everywhere", u"a" + assertions + u"q", std::u16string(4096, u'a'), true},
      {"in place, never there", u"q" + assertions, std::u16string(12, u'a'), false},
      {"in place, everywhere", u"a" + assertions + u"q", std::u16string(12, u'a'), true},
      {"a set first, never there", u"[pq]" + assertions, std::u16string(4096, u'a'), false},
      {"a set first, everywhere", u"[ab]" + assertions + u"q", std::u16string(4096, u'a'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pattern = APMPRegexSearch::compile(c.pattern, false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, c.pattern, false);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
    ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
    const uint64_t n = c.subject.size();
    const uint64_t passes = matcher.workAfterLook(n) * (n / 2);
    if (c.runsEverywhere) {
      EXPECT_GE(got.charged, passes);
    } else {
      // A look a position, one a run the search moves on to.
      EXPECT_LE(got.charged, APMPRegexMatcher::kMatchCost + n * APMPRegexMatcher::kSkipCost +
                                 (n / APMPRegexMatcher::kRun + 1) * APMPRegexMatcher::kLookCost);
      EXPECT_LT((got.charged - APMPRegexMatcher::kMatchCost) * 20, passes);
    }
  }
  // Pairs of surrogates: a position is a code point, the pattern tried at
  // each one that begins with its first.
  const std::u16string pair = u"\U0001F600";
  std::u16string pairs;
  for (int i = 0; i < 512; ++i) pairs += i % 2 == 0 ? pair : u"\U0001F601";
  const std::u16string source = pair + assertions + u"q";
  APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
  APMPMatchAllowance allowance(kPlenty);
  const auto got = matcher.find(pairs, {0, 1 << 20, 0}, allowance);
  ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
  EXPECT_GE(got.charged, matcher.workAfterLook(pairs.size()) * 200);
}

// A position passed over whose code point is past the first 256 is looked
// up in the set's ranges, by the engine and by the matcher, at several times
// a position of the first 256: a class of capital letters over replacement
// characters (what bad UTF-8 decodes to), private-use ones and Cyrillic.
TEST(RegexMatcher, APositionPastTheFirst256CostsItsSetsLookUp) {
  std::u16string cyrillic;
  while (cyrillic.size() < 515) cyrillic += u"\u043f\u0440\u0438\u0432\u0435\u0442 ";
  cyrillic.resize(515);
  const struct {
    const char* what;
    const char16_t* pattern;
    std::u16string subject;
    uint64_t leastPerPosition;
  } cases[] = {
      {"capitals over replacement characters", u"\\p{Lu}q", std::u16string(515, u'\uFFFD'), 40},
      {"capitals over private use", u"\\p{Lu}q", std::u16string(515, u'\uE000'), 40},
      {"capitals over Cyrillic small letters", u"\\p{Lu}q", cyrillic, 0},
      {"a range over replacement characters", u"[a-z]q", std::u16string(515, u'\uFFFD'), 20},
      {"a range over Latin punctuation", u"[a-z]q", std::u16string(515, u'!'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string source(c.pattern);
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
    ASSERT_EQ(matcher.start().kind, APMPRegexMatcher::Start::kSet);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
    ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
    const uint64_t positions = c.subject.size() - 1;  // the last cannot start "?q"
    if (c.leastPerPosition > 0) {
      EXPECT_GE(got.charged, APMPRegexMatcher::kMatchCost + positions * c.leastPerPosition);
    } else if (c.subject[0] < 256) {
      EXPECT_LE(got.charged, APMPRegexMatcher::kMatchCost + positions * APMPRegexMatcher::kSkipCost +
                                 (c.subject.size() / APMPRegexMatcher::kRun + 1) * APMPRegexMatcher::kLookCost);
    } else {
      // Small letters: passed over, each looked up.
      EXPECT_GE(got.charged, APMPRegexMatcher::kMatchCost + positions * 30);
    }
  }
}

// A pattern that starts with a literal is run only where its first code
// point is; the search reads each other one with the text's inline read
// below 0xD800 (4-5 ns), and through a call from there up, a surrogate
// looked past for its pair: 8 ns a replacement character, a private-use or
// a full-width one, 10 a lone leading surrogate.
TEST(RegexMatcher, ALiteralsPositionFrom0xD800UpCostsTheTextsCall) {
  const struct {
    const char* what;
    std::u16string subject;
    uint64_t leastPerPosition;
  } cases[] = {
      {"replacement characters", repeated(u"\uFFFD", 515), 8},
      {"private use", repeated(u"\uE000", 515), 8},
      {"full-width letters and digits", repeated(u"\uFF33\uFF2B\uFF35\uFF0D\uFF15", 515), 8},
      {"lone leading surrogates", repeated(std::u16string(1, char16_t(0xD83D)), 515), 10},
      {"Hangul syllables", repeated(u"\uD55C\uAD6D\uC5B4", 515), 0},
  };
  const std::u16string source(u"sku-5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
    ASSERT_EQ(matcher.start().kind, APMPRegexMatcher::Start::kChar);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
    ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
    const uint64_t positions = c.subject.size() - source.size() + 1;
    if (c.leastPerPosition > 0) {
      EXPECT_GE(got.charged, APMPRegexMatcher::kMatchCost + positions * c.leastPerPosition);
    } else {
      EXPECT_LE(got.charged, APMPRegexMatcher::kMatchCost + c.subject.size() * APMPRegexMatcher::kSkipCost +
                                 (c.subject.size() / APMPRegexMatcher::kRun + 1) * APMPRegexMatcher::kLookCost);
    }
  }
}

// A back-reference compared ignoring case folds both sides a code point at
// a time: a ligature that folds to three letters (U+FB03, "ffi") is compared
// as three, at about 1.7 times the time of Greek capitals and small letters
// that fold to one each, over a subject of as many units.
TEST(RegexMatcher, ACaselessBackReferenceCostsWhatItsTextFoldsTo) {
  const std::u16string source(u"(.+)\\1q");
  auto charged = [&](const std::u16string& subject) {
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, true), source, true);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(subject, {0, 1 << 20, 0}, allowance);
    EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
    return got.charged;
  };
  const uint64_t greek = charged(repeated(u"\u03A3\u03C3\u03C2", 256));
  const uint64_t ligatures = charged(repeated(u"\uFB03", 256));
  EXPECT_GE(ligatures, greek + greek / 2);
}

// A pass goes through one alternative of a group, a state saved before the
// others: it is charged the longest, not all of them.
TEST(RegexMatcher, APassIsChargedItsLongestAlternative) {
  auto after = [](const std::u16string& source) {
    return APMPRegexMatcher(APMPRegexSearch::compile(source, false), source, false).workAfterLook(100);
  };
  const std::u16string longest = u"\\B\\B\\B\\B\\B\\B\\B\\B";
  const uint64_t one = after(u"x(?:" + longest + u")y");
  const uint64_t many = after(u"x(?:" + longest + u"|a|b|c|d|e|f|g|h)y");
  const uint64_t all = after(u"x(?:" + longest + u"abcdefgh)y");
  EXPECT_GE(many, one);
  EXPECT_LE(many, one + 2);
  EXPECT_LT(many, all);
  // A group repeated a counted number of times runs its longest each time.
  EXPECT_GE(after(u"x(?:" + longest + u"|a){3}y"), 3 * (one - after(u"xy")));
  // A back-reference in one alternative is still charged its compare.
  EXPECT_GE(after(u"(x)(?:a|\\1)"), after(u"(x)\\1"));
}

// Work between two saved states that no step counts: a pass over
// thousands of assertions, and word boundaries found by a dictionary
// (Unicode word boundaries over CJK). Each is stopped by a run's work;
// the same searches priced without it would take several times as long.
TEST(RegexMatcher, StopsCostlyPassesBetweenLooks) {
  std::u16string chain = u"(?:a|a)*";
  for (int i = 0; i < 2000; ++i) chain += u"\\B";
  chain += u"z";
  std::u16string cjk;
  for (int i = 0; i < 1024; ++i) cjk += u"\u4e2d\u6587\u5b57\u7b26\u6d4b\u8bd5\u6211\u4eec\u4eca\u5929\u53bb\u5317\u4eac\u5927\u5b66";
  const struct {
    const char* what;
    std::u16string pattern;
    std::u16string subject;
    int searches;  // in one run
  } cases[] = {
      {"2,000 word-boundary tests between saved states", chain, std::u16string(100, u'a'), 1},
      {"Unicode word boundaries over CJK", u"(?w)\\B\\b", cjk, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pattern = APMPRegexSearch::compile(c.pattern, false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, c.pattern, false);
    APMPMatchAllowance allowance(kRunUnits);
    APMPRegexSearch::Result last;
    for (int i = 0; i < c.searches && last.outcome != APMPRegexSearch::Outcome::kLimitReached; ++i) {
      last = matcher.find(c.subject, {50, 1 << 20, 0}, allowance);
    }
    EXPECT_EQ(last.outcome, APMPRegexSearch::Outcome::kLimitReached);
    EXPECT_EQ(last.status, U_REGEX_STOPPED_BY_CALLER);
  }
}

// A comment or a control character's data is read as the engine reads
// it: a '[' in either opens no class that would hide the pattern after it
// from the price.
TEST(RegexMatcher, CommentsAndControlCharactersHideNothingFromThePrice) {
  std::u16string chain;
  for (int i = 0; i < 2000; ++i) chain += u"\\B";
  const APMPRegexMatcher plain(APMPRegexSearch::compile(u"(?:a|a)*" + chain + u"z", false),
                               u"(?:a|a)*" + chain + u"z", false);
  for (const std::u16string& disguised :
       {u"(?:a|a)*(?#[)" + chain + u"(?#])z", u"(?:a|a)*\\c[?" + chain + u"\\c]?z",
        u"(?:a|a)*[\\c]](?#)" + chain + u"z", u"(?:a|a)*[a\\Q[\\E]" + chain + u"]?z"}) {
    SCOPED_TRACE(std::string(disguised.begin(), disguised.begin() + 20));
    auto pattern = APMPRegexSearch::compile(disguised, false);
    ASSERT_TRUE(pattern);
    const APMPRegexMatcher matcher(pattern, disguised, false);
    EXPECT_GE(matcher.workAfterLook(100), plain.workAfterLook(100));
  }
}

// A saved state's frame holds a slot for each loop, an optional group
// included (its body may match empty): a matcher of 110 such loops is let
// go after a match that saved more than its 64 KB allow.
TEST(RegexMatcher, AFrameCountsEveryLoop) {
  std::u16string source;
  for (int i = 0; i < 110; ++i) source += u"(?:a?)*";
  source += u"(?:N)?";
  auto pattern = APMPRegexSearch::compile(source, false);
  ASSERT_TRUE(pattern);
  APMPRegexMatcher matcher(pattern, source, false);
  EXPECT_GE(matcher.frameBytes(), 8u * 111);
  APMPRegexMatcher plain(pattern, u"a", false);
  EXPECT_LT(plain.frameBytes(), 8u * 8);
}

// Work the engine does between two of its steps: the characters a
// back-reference or a literal compares, at every start position. Each is
// stopped by its allowance, where the engine's step limit let one match
// run for seconds; the plain shapes around them end as before.
TEST(RegexMatcher, StopsWorkTheStepsDoNotCount) {
  struct Case {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
  };
  const Case cases[] = {
      {"a back-reference ignoring case over 65,536 units", u"(?i)(.*)\\1b", std::u16string(65536, u'a')},
      {"two back-references over 4,096 units", u"(?i)(.*)(.*)\\1\\2b", std::u16string(4096, u'a')},
      {"a back-reference over 128 units", u"(?i)(.*)(.*)\\1\\2b", std::u16string(128, u'a')},
      {"a literal of 4,091 units ignoring case over 2^20 units", u"(?i)" + std::u16string(4091, u'a') + u"b",
       std::u16string(1 << 20, u'a')},
      {"a literal of 4,091 units over 2^20 units", std::u16string(4091, u'a') + u"b", std::u16string(1 << 20, u'a')},
      {"nested repeats", u"(a+)+$", std::u16string(40, u'a') + u"!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pattern = APMPRegexSearch::compile(c.pattern, false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, c.pattern, false);
    APMPMatchAllowance allowance(2000000);
    const auto result = matcher.find(c.subject, {1 << 30, 1 << 20}, allowance);
    EXPECT_EQ(result.outcome, APMPRegexSearch::Outcome::kLimitReached);
    EXPECT_EQ(result.status, U_REGEX_STOPPED_BY_CALLER);
    // The same matcher answers the next subject whole.
    APMPMatchAllowance fresh(kPlenty);
    EXPECT_EQ(matcher.find(u"xx", kLimits, fresh).outcome, APMPRegexSearch::Outcome::kNotFound);
  }
}

// Past its grace a search pays as it goes, each run it moves on to a look
// and then the positions in it it passes over (a code point each, a run
// never ending inside a pair): an allowance that runs out between two of
// these payments stops it having paid the first, whatever the allowance,
// for a literal and a set first over text they never start on.
TEST(RegexMatcher, AnAllowanceStopsASearchAtTheLastLookItPaysFor) {
  using M = APMPRegexMatcher;
  auto lead = [](char16_t c) { return (c & 0xfc00) == 0xd800; };
  auto trail = [](char16_t c) { return (c & 0xfc00) == 0xdc00; };
  for (const char16_t* text : {u"q", u"[pq]", u"(?i)q"}) {
    const std::u16string source(text);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
    const M::Start& start = matcher.start();
    for (const std::u16string& subject :
         {std::u16string(64, u'a'), repeated(u"Caf\u00e9 cr\u00e8me ", 72), repeated(u"aaaaaaaaaaaaaaa\U0001F600", 150)}) {
      SCOPED_TRACE(subject.size());
      const size_t n = subject.size();
      auto runStart = [&](size_t k) {
        const size_t at = k * M::kRun;
        if (at >= n) return n;
        return at > 0 && lead(subject[at - 1]) && trail(subject[at]) ? at + 1 : at;
      };
      // What passing over the positions from `from` to `to` costs.
      auto positions = [&](size_t from, size_t to) {
        uint64_t cost = 0;
        for (size_t i = from; i < to; ++i) {
          char32_t c = subject[i];
          if (lead(subject[i]) && i + 1 < n && trail(subject[i + 1])) {
            c = 0x10000 + ((c - 0xd800) << 10) + (subject[++i] - 0xdc00u);
          }
          cost += c >= start.wideFrom ? start.wideSkipCost : M::kSkipCost;
        }
        return cost;
      };
      APMPMatchAllowance plenty(kPlenty);
      const uint64_t whole = matcher.find(subject, {0, 1 << 20, 0}, plenty).charged;
      // The charge after each payment: the set-up with the first run's
      // positions, then a look and a run's positions for each run after
      // it, then what the end of the search reads.
      std::vector<uint64_t> paid = {M::kMatchCost + positions(0, runStart(1))};
      for (size_t k = 1; runStart(k) < n; ++k) {
        paid.push_back(paid.back() + M::kLookCost);
        paid.push_back(paid.back() + positions(runStart(k), runStart(k + 1)));
      }
      ASSERT_GE(whole, paid.back());
      if (whole > paid.back()) paid.push_back(whole);
      for (uint64_t units = 0; units <= whole + 1; ++units) {
        APMPMatchAllowance allowance(units);
        const auto got = matcher.find(subject, {0, 1 << 20, 0}, allowance);
        const auto last = std::upper_bound(paid.begin(), paid.end(), units);
        ASSERT_EQ(got.charged, last == paid.begin() ? 0 : *(last - 1)) << units << " units";
        ASSERT_EQ(got.outcome, units < whole ? APMPRegexSearch::Outcome::kLimitReached
                                             : APMPRegexSearch::Outcome::kNotFound)
            << units << " units";
      }
    }
  }
}

// What searches of each kind are charged, with and without a grace, held
// as they are: an audience's allowance is sized from them, so a faster
// way of counting must price the same work the same to the unit. A
// literal and a set first (over Latin text, and past it), no hint, saved
// states, back-references, a pattern run everywhere, pairs of surrogates.
TEST(RegexMatcher, ChargesOfEachKindOfSearchStayAsTheyWere) {
  const std::u16string prose =
      repeated(u"Running shoes in red and blue for everyday training and jogging on roads. ", 2000);
  const struct {
    const char16_t* pattern;
    std::u16string subject;
    uint64_t charged;         // without a grace
    uint64_t chargedInGrace;  // with kLimits, and what its grace covered
    uint64_t graced;
  } cases[] = {
      {u"sku-\\d+", prose, 14659, 14133, 526},
      {u"(?i)sku-\\d+", prose, 22111, 21425, 686},
      {u"[A-Z]\\d", repeated(u"\uFFFD", 515), 12848, 11816, 1032},
      {u"(?m)^q", prose, 59223, 58027, 1196},
      {u"\\b(\\w+)\\s+\\1\\b", prose, 264934, 254915, 10019},
      {u"(?:\\b\\w+\\b\\s*){3}item5\\b", prose, 1247605, 1221419, 26186},
      {u"a\\B\\B\\Bq", std::u16string(300, u'a'), 44322, 41258, 3064},
      {u"\U0001F600x", repeated(u"\U0001F600a\U0001F601", 300), 4948, 3920, 1028},
      {u".*x", std::u16string(200, u'a'), 11105, 6128, 4977},
      {u"\\w+@", prose, 111766, 106186, 5580},
      {u"(?i)\u00e9t\u00e9", repeated(u"Caf\u00e9 cr\u00e8me ", 900), 18778, 18025, 753},
  };
  for (const auto& c : cases) {
    const std::u16string source(c.pattern);
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
    EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
    EXPECT_EQ(got.charged, c.charged);
    APMPMatchAllowance graced(kPlenty);
    const auto inGrace = matcher.find(c.subject, kLimits, graced);
    EXPECT_EQ(inGrace.charged, c.chargedInGrace);
    EXPECT_EQ(inGrace.graced, c.graced);
  }
}

// A match's grace ends at the same look on any machine: with its allowance
// spent before it starts, a search that takes no step is answered whole
// when its grace covers every start position of the subject, and stopped
// when it does not.
TEST(RegexMatcher, AGraceEndsAtTheSameLookOnAnyMachine) {
  int answered = 0;
  for (const char* text : kPatterns) {
    SCOPED_TRACE(text);
    auto pattern = APMPRegexSearch::compile(U16(text), false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, U16(text), false);
    for (const auto& subject : Subjects()) {
      if (subject.size() > 600) continue;
      SCOPED_TRACE(subject.size());
      APMPMatchAllowance spent(0);
      const int32_t grace = APMPRegexMatcher::graceForScanOf(static_cast<int32_t>(subject.size()));
      const auto got = matcher.find(subject, {kLimits.steps, kLimits.stackBytes, grace}, spent);
      if (got.outcome == APMPRegexSearch::Outcome::kLimitReached) {
        // Only a step, ten thousand saved states, ends the grace early.
        EXPECT_GT(got.steps, 0);
        continue;
      }
      const auto want = PlainFind(*pattern, subject);
      ASSERT_EQ(got.outcome, want.outcome);
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.end, want.end);
      ++answered;
    }
  }
  EXPECT_GT(answered, 1000);

  auto z = APMPRegexSearch::compile(u"z", false);
  APMPRegexMatcher matcher(z, u"z", false);
  const struct {
    size_t length;
    APMPRegexSearch::Outcome outcome;
  } scans[] = {
      {20, APMPRegexSearch::Outcome::kNotFound},       // within the default grace
      {1000, APMPRegexSearch::Outcome::kLimitReached},  // past it: every position counts, not one a stride
      {100000, APMPRegexSearch::Outcome::kLimitReached},
  };
  for (const auto& scan : scans) {
    SCOPED_TRACE(scan.length);
    for (int run = 0; run < 20; ++run) {
      APMPMatchAllowance spent(0);
      EXPECT_EQ(matcher.find(std::u16string(scan.length, u'a'), kLimits, spent).outcome, scan.outcome);
    }
  }
}

// Without a grace, a match pays from its set-up on: a search answered at
// its first look is charged its set-up and that look, and one given no
// allowance at all is stopped, so that searches over and over are paid for
// however soon each ends.
TEST(RegexMatcher, WithoutAGraceAMatchPaysForItsSetUp) {
  for (const char* text : {"a", "(?i)\\p{L}[\\x{0}-\\x{10FFFF}]", "^[a-z]+$"}) {
    SCOPED_TRACE(text);
    auto pattern = APMPRegexSearch::compile(U16(text), false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, U16(text), false);
    APMPMatchAllowance plenty(kPlenty);
    const auto found = matcher.find(u"abc", {kLimits.steps, kLimits.stackBytes, 0}, plenty);
    ASSERT_EQ(found.outcome, APMPRegexSearch::Outcome::kFound);
    EXPECT_GE(found.charged, APMPRegexMatcher::kMatchCost + APMPRegexMatcher::kLookCost + matcher.workAfterLook(3));
    APMPMatchAllowance none(0);
    EXPECT_EQ(matcher.find(u"abc", {kLimits.steps, kLimits.stackBytes, 0}, none).outcome,
              APMPRegexSearch::Outcome::kLimitReached);
  }
}

// A pattern's compile is counted where it is made, so that callers can be
// held to compiling each pattern once.
TEST(RegexMatcher, CompilesAreCounted) {
  const uint64_t before = APMPRegexSearch::compileCount();
  auto pattern = APMPRegexSearch::compile(u"a+", false);
  APMPRegexMatcher matcher(pattern, u"a+", false);
  for (int i = 0; i < 10; ++i) {
    APMPMatchAllowance allowance(kPlenty);
    EXPECT_EQ(matcher.find(u"baa", kLimits, allowance).start, 1);
  }
  EXPECT_EQ(APMPRegexSearch::compileCount() - before, 1u);
}

namespace {

struct Mismatch {
  std::u16string pattern;
  std::u16string subject;
  bool caseInsensitive;
  APMPRegexSearch::Result got;
  APMPRegexSearch::Result want;
};

std::string Describe(const Mismatch& m) {
  auto answer = [](const APMPRegexSearch::Result& r) {
    return std::to_string(static_cast<int>(r.outcome)) + " [" + std::to_string(r.start) + "," + std::to_string(r.end) +
           ") status " + std::to_string(r.status);
  };
  return "pattern \"" + Hex(m.pattern) + "\" subject \"" + Hex(m.subject) + "\" caseInsensitive " +
         (m.caseInsensitive ? "1" : "0") + ": matcher " + answer(m.got) + ", engine " + answer(m.want);
}

// Where the matcher's answers differ from the engine's own search without
// limits, one matcher searching every subject in turn; starts: where it
// searched, when it compiles.
std::vector<Mismatch> Differences(const std::u16string& pattern, const std::vector<std::u16string>& subjects,
                                  bool caseInsensitive, APMPRegexMatcher::Starts* starts = nullptr) {
  std::vector<Mismatch> differences;
  auto compiled = APMPRegexSearch::compile(pattern, caseInsensitive);
  if (!compiled) return differences;
  APMPRegexMatcher matcher(compiled, pattern, caseInsensitive);
  if (starts != nullptr) *starts = matcher.starts();
  for (const auto& subject : subjects) {
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(subject, {0, 1 << 24, APMPRegexMatcher::kGraceLooks}, allowance);
    const auto want = PlainFind(*compiled, subject, 0);
    if (got.outcome != want.outcome || got.start != want.start || got.end != want.end) {
      differences.push_back({pattern, subject, caseInsensitive, got, want});
    }
  }
  return differences;
}

}  // namespace

// A class of one code point whose case folding is several (the dotted
// capital I, a ligature, n after an apostrophe) is matched ignoring case
// as the string it folds to, and the engine begins such a match with the
// string's first letter in any case: a run of those letters is no run the
// loop can take one code point at a time, and a match may start inside it,
// so it is searched at every position. A class closed over case into
// several code points (ß with ẞ, ΐ with ΐ, ﬀ beside f) takes one a turn,
// and is searched where its runs start, over the same letters and foldings.
TEST(RegexMatcher, ACaselessClassThatFoldsToAStringIsFoundInsideARunOfItsFirstLetter) {
  constexpr auto kRun = APMPRegexMatcher::Starts::kRunStarts;
  const struct {
    const char16_t* pattern;
    std::vector<std::u16string> subjects;
    bool caseInsensitive;
    APMPRegexMatcher::Starts starts = APMPRegexMatcher::Starts::kEveryPosition;
  } cases[] = {
      {u"(?i)[\u0130]+", {u"ii\u0307"}, false},
      {u"[\u0130]+x", {u"Ii\u0307x"}, true},
      {u"(?i)[\ufb00]+x", {u"fffx"}, false},
      {u"(?i)[\ufb00]+", {u"Fff"}, false},
      {u"(?i)[\u0149]+", {u"\u02bc\u02bcn"}, false},
      {u"(?i)[\\N{LATIN SMALL LIGATURE FF}]+b", {u"fFfb"}, false},
      {u"(?i)[\\x{130}]+\\b", {u"ii\u0307 "}, false},
      {u"(?i)\\p{Name=LATIN SMALL LIGATURE FF}+x", {u"fffx"}, false},
      {u"(?i)[\u1e96]+?x", {u"hh\u0331x"}, false},
      {u"(?i)[\ufb01]+", {u"ffi"}, false},
      {u"(?i)[\u01f0]+x", {u"jj\u030cx", u"J\u030c\u01f0x", u"\u01f0j\u030cX"}, false},
      {u"(?i)[\ufb00]+ff", {u"ffffff", u"\ufb00FF", u"f\ufb00ff"}, false},
      {u"(?i)[[\ufb00]&&[\ufb00f]]+x", {u"fffx", u"\ufb00FFx"}, false},
      {u"[\u0149]+?n", {u"\u02bc\u02bcnn", u"\u0149\u02bcNn"}, true},
      {u"(?i)[\u00df]+s", {u"sss", u"\u00df\u1e9es", u"s\u00dfS", u"ss\u1e9e"}, false, kRun},
      {u"[\u00df]+x", {u"ssx", u"\u1e9e\u00dfX", u"s\u00dfx"}, true, kRun},
      {u"(?i)[\u00dfx]+y", {u"ssxy", u"x\u00dfssy", u"X\u1e9eY"}, false, kRun},
      {u"(?i)[\ufb00f]+x", {u"fffx", u"\ufb00Fx", u"\ufb01fx", u"\ufb00\ufb00X"}, false, kRun},
      {u"(?i)[\ufb00f]+ff", {u"fffff", u"\ufb00\ufb00ff", u"\ufb00"}, false, kRun},
      {u"(?i)[f\ufb00-\ufb04]+ff", {u"\ufb01fff", u"\ufb03ff", u"ff"}, false, kRun},
      {u"(?i)[\u0390]+\u03b9", {u"\u03b9\u0308\u0301\u0390\u03b9", u"\u1fd3\u0390\u0399"}, false, kRun},
      {u"(?-i)[\ufb00]+x", {u"fffx", u"\ufb00\ufb00x", u"f\ufb00x"}, true, kRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.pattern));
    auto compiled = APMPRegexSearch::compile(c.pattern, c.caseInsensitive);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(APMPRegexMatcher(compiled, c.pattern, c.caseInsensitive).starts(), c.starts);
    for (const auto& mismatch : Differences(c.pattern, c.subjects, c.caseInsensitive)) {
      ADD_FAILURE() << Describe(mismatch);
    }
  }
}

// Every code point whose case folding differs from it, as a case-ignored
// class led loop, over its folding, its first letter in each case and the
// code point itself side by side: whatever the engine made of the class (a
// set closed over case, or the string it folds to, which the class alone
// then matches whole), the matcher answers as the engine's own search, and
// searches from run starts unless it is the string.
TEST(RegexMatcher, EveryCodePointAsACaselessClassLoopAnswersAsTheEnginesOwnSearch) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet folding(u"[:Changes_When_Casefolded:]", status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<Mismatch> found;
  int32_t strings = 0;
  for (int32_t r = 0; r < folding.getRangeCount(); ++r) {
    for (UChar32 x = folding.getRangeStart(r); x <= folding.getRangeEnd(r); ++x) {
      icu::UnicodeString one(x), folded(x), upper(x);
      folded.foldCase();
      upper.toUpper();
      const auto text = [](const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<size_t>(s.length())); };
      const std::u16string self = text(one), fold = text(folded), first = text(icu::UnicodeString(folded.char32At(0)));
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(x));
      const std::u16string alone = u"(?i)[\\x{" + U16(hex) + u"}]";
      auto compiled = APMPRegexSearch::compile(alone, false);
      ASSERT_TRUE(compiled) << hex;
      std::unique_ptr<icu::RegexMatcher> whole(compiled->matcher(folded, status));
      const bool string = folded.countChar32() > 1 && whole->matches(status);
      ASSERT_TRUE(U_SUCCESS(status)) << hex;
      strings += string ? 1 : 0;
      const std::vector<std::u16string> subjects = {
          fold + fold + u"y", self + fold + u"Y", first + fold + u"y", first + self + u"y", text(upper) + u"y",
          first + first + self + u"y", u"a" + self + self + u" y",
      };
      auto starts = APMPRegexMatcher::Starts::kEveryPosition;
      for (auto& mismatch : Differences(alone + u"+y", subjects, false, &starts)) found.push_back(std::move(mismatch));
      EXPECT_EQ(starts, string ? APMPRegexMatcher::Starts::kEveryPosition : APMPRegexMatcher::Starts::kRunStarts)
          << hex;
    }
  }
  EXPECT_GT(strings, 20);  // ﬀ, İ, ŉ, ǰ and the like among them
  for (size_t m = 0; m < std::min<size_t>(found.size(), 40); ++m) ADD_FAILURE() << Describe(found[m]);
  EXPECT_TRUE(found.empty()) << found.size() << " answers differ";
}

// Patterns led by a loop of a class or a class escape, built at random
// from flags, sets (closed over case, negated, intersected, empty, of
// surrogates and past the basic plane) and what may follow (boundaries,
// look-arounds, back-references, anchors), over short subjects of letters
// with case variants, line ends and pairs of surrogates whole and lone:
// the matcher answers as the engine's own search without limits.
TEST(RegexMatcher, ARunLedPatternAnswersAsTheEnginesOwnSearchOverRandomCases) {
  const std::u16string leads[] = {u"",      u"(?i)",          u"(?m)",  u"(?s)", u"(?d)", u"(?w)", u"(?#c)",
                                  u"(?i)(?#x)(?m)", u"(?-i)", u"(?im)", u"(?i)(?-i)"};
  const std::u16string sets[] = {
      u"[ab]", u"[a]", u"[^a]", u"[^ab\\n]", u"\\w", u"\\W", u"\\d", u"\\D", u"\\s", u"\\S", u"\\h", u"\\H", u"\\v",
      u"\\V", u"\\p{L}", u"\\P{L}", u"\\p{Lu}", u"\\pL", u"\\p{Ll}", u"[[a-z]&&[^aeiou]]", u"[\\w&&\\W]", u"[a-z--[aeiou]]",
      u"[\\x{10000}-\\x{10FFFF}]", u"[\\x{D800}-\\x{DFFF}]", u"[\\uD83D]", u"[\\uDE00a]", u"[k]", u"[s]", u"[\u03c3]",
      u"[\u00df]", u"[i]", u"[\u0130]", u"[\u0131]", u"[\ufb00]", u"[\ufb01]", u"[\u0149]", u"[\\p{Any}]", u"[^\\x{0}]",
      u"[|()]", u"[\\Q|\\E]", u"[\\x{1F600}]", u"[\\x{10428}]", u"[\\x{10400}b]", u"[\\N{LATIN SMALL LETTER A}b]",
      u"[\u212a]", u"[\u017f]", u"[\\p{Lu}\\n]", u"[^\\p{L}]", u"[]a]", u"[^]a]", u"[\\]a]", u"[a-c[x-z]]",
      u"[\\p{Cs}]", u"[\u0307i]", u"[\u02bcn]", u"[f]", u"[ff]",
      // Closed over case into several code points, or made the string the
      // one code point folds to: ß with ẞ, ǰ, ΐ with ΐ, ﬀ beside f.
      u"[\u00dfx]", u"[\ufb00f]", u"[\u01f0]", u"[\u0390]", u"[\u1e9e]", u"[[\ufb00]&&[\ufb00f]]",
      u"[\\p{L}--[x]]", u"[f\ufb00-\ufb04]", u"\\p{Name=LATIN SMALL LIGATURE FF}", u"[^\u00df]",
  };
  const std::u16string tails[] = {
      u"",        u"b",          u"a",        u"\\b",        u"\\B",      u"$",       u"(?<=a)", u"(?<!b)c", u"(?<=\\n)",
      u"(?=b)",   u"(b)\\1",     u"\\1(a)",   u"(a)",        u"^",        u"(?m)^",   u"\\z",    u"\\Z",     u"[^a]",
      u"(?:b|c)", u"\\n",        u".",        u"\\x{1F600}", u"\\uDE00",  u"k",       u"\\A",    u"(?<=^.)", u"(?<!^)",
      u"n",       u"i",          u"f",        u"x",          u"(?i)f",    u"\\s",     u"(?<=\\w{2})",  u"s",  u"\\r\\n",
      u"ff",      u"j",          u"(?-i)x",   u"ss",
  };
  const std::u16string units[] = {
      u"a",      u"b",      u"c",      u"k",      u"K",      u"\u212a", u"s",  u"S",      u"\u017f", u"\u00df",
      u"\u1e9e", u"i",      u"I",      u"\u0130", u"\u0131", u"\u0307", u"f",  u"F",      u"\ufb00", u"\ufb01",
      u"\u02bc", u"n",      u"\u0149", u"\u03c3", u"\u03c2", u"\u03a3", u"1",  u" ",      u"\n",     u"\r",
      u"\u000b", u"\u000c", u"\u0085", u"\u2028", u"\u2029", u"\xd83d", u"\xde00", u"\U0001F600", u"\U00010400",
      u"\U00010428", u"x", u"\r\n", u"i\u0307", u"ff", u"\u02bcn", u"ss", u"\u03c3\u03c2",
      u"\u01f0", u"j\u030c", u"J", u"j", u"\u0390", u"\u1fd3", u"\u03b9\u0308\u0301", u"\ufb03", u"\u02bcN", u"X",
  };
  std::mt19937 random(7);
  auto pick = [&random](const auto& from) -> const std::u16string& { return from[random() % std::size(from)]; };
  std::vector<Mismatch> found;
  int32_t runLed = 0, caselessRunLed = 0;
  for (int k = 0; k < 10000; ++k) {
    std::u16string pattern = pick(leads) + pick(sets) + (random() % 3 == 0 ? u"+?" : u"+") + pick(tails);
    if (random() % 2 == 0) pattern += pick(tails);
    const bool caseInsensitive = random() % 3 == 0;
    if (APMPRegexMatcher::startsOf(pattern) == APMPRegexMatcher::Starts::kRunStarts) ++runLed;
    const bool caseless = caseInsensitive || APMPRegexSearch::mayTurnOn(pattern, u'i');
    // The engine reading a subject in runs tests a word boundary at its end
    // from where it last read, at every start alike: such a pattern is held
    // to the in-place answer over subjects of one run.
    const bool boundary = pattern.find(u"\\b") != std::u16string::npos || pattern.find(u"\\B") != std::u16string::npos;
    std::vector<std::u16string> subjects(12);
    for (auto& subject : subjects) {
      // Some past a run of the matcher's reading, pairs straddling its end.
      const int length = static_cast<int>(random() % (random() % 4 == 0 && !boundary ? 40 : 10));
      for (int u = 0; u < length; ++u) subject += pick(units);
    }
    auto starts = APMPRegexMatcher::Starts::kEveryPosition;
    for (auto& mismatch : Differences(pattern, subjects, caseInsensitive, &starts)) found.push_back(std::move(mismatch));
    if (caseless && starts == APMPRegexMatcher::Starts::kRunStarts) ++caselessRunLed;
  }
  EXPECT_GT(runLed, 5000);
  EXPECT_GT(caselessRunLed, 4000);  // searched from run starts where case may be ignored
  for (size_t m = 0; m < std::min<size_t>(found.size(), 40); ++m) ADD_FAILURE() << Describe(found[m]);
  EXPECT_TRUE(found.empty()) << found.size() << " answers differ";
}

// Leading classes and escapes written from random pieces of their syntax
// (nesting, negation, ranges, set operations, quoting, escapes, POSIX-like
// names, characters that elsewhere group or alternate): wherever the
// matcher takes the pattern to begin with a loop of a set, it answers as
// the engine's own search.
TEST(RegexMatcher, RandomlyWrittenLeadingClassesAnswerAsTheEnginesOwnSearch) {
  const std::u16string pieces[] = {u"[",   u"]",    u"^",   u"\\", u"a",    u"b",   u"-",   u"&&",   u"--",
                                   u":",   u"{",    u"}",   u"|",    u"(",    u")",   u"+",   u"\\Q", u"\\E",
                                   u"\\]", u"\\[", u"\\p{L}", u"\\w", u"[:alpha:]", u"\\x{62}", u"\\n", u" ",
                                   u"\\c]", u"\\\\", u"\\-", u".",  u"*",   u"?",   u"#",    u"$"};
  const std::u16string escapes[] = {u"\\p{L}",      u"\\P{Lu}",    u"\\pL",        u"\\p{^L}",   u"\\P{^Ll}",
                                    u"\\p{Script=Greek}", u"\\p{gc=Nd}", u"\\p{Any}", u"\\P{Any}", u"\\p{Cs}",
                                    u"\\p{Lu}",      u"\\p{Alphabetic}", u"\\p{Changes_When_Casefolded}", u"\\p{Lt}",
                                    u"\\p{Cased}", u"\\p{ASCII}", u"\\p{Nd}", u"\\h", u"\\V", u"\\W"};
  const std::u16string tails[] = {u"", u"b", u"\\b", u"|b", u")|(b", u"]b", u"+b", u"(b)\\1", u"(?<=a)b", u"$"};
  const std::u16string units[] = {u"a", u"b", u"c", u" ", u"\n", u"-", u"]", u"[", u"|", u"(", u")", u"+", u"\\", u"^",
                                  u":", u"&", u"{", u"}", u"\u001d", u"A", u"Q", u"E", u"p", u"L", u"#", u"$", u"."};
  std::mt19937 random(11);
  auto pick = [&random](const auto& from) -> const std::u16string& { return from[random() % std::size(from)]; };
  std::vector<Mismatch> found;
  int32_t tried = 0;
  for (int k = 0; k < 60000 && tried < 3000; ++k) {
    std::u16string pattern;
    if (random() % 4 == 0) {
      pattern = pick(escapes);
    } else {
      pattern = u"[";
      const int length = 1 + static_cast<int>(random() % 6);
      for (int p = 0; p < length; ++p) pattern += pick(pieces);
    }
    pattern += (random() % 3 == 0 ? u"+?" : u"+") + pick(tails);
    if (APMPRegexMatcher::startsOf(pattern) != APMPRegexMatcher::Starts::kRunStarts) continue;
    for (bool caseInsensitive : {false, true}) {
      auto compiled = APMPRegexSearch::compile(pattern, caseInsensitive);
      if (!compiled) continue;
      ++tried;
      std::vector<std::u16string> subjects(10);
      for (auto& subject : subjects) {
        const int count = static_cast<int>(random() % 12);
        for (int u = 0; u < count; ++u) subject += pick(units);
      }
      for (auto& mismatch : Differences(pattern, subjects, caseInsensitive)) found.push_back(std::move(mismatch));
    }
  }
  EXPECT_GT(tried, 300);
  for (size_t m = 0; m < std::min<size_t>(found.size(), 40); ++m) ADD_FAILURE() << Describe(found[m]);
  EXPECT_TRUE(found.empty()) << found.size() << " answers differ of " << tried << " patterns";
}

// Patterns led by a word boundary (words before a keyword, in groups gone
// through at least once, lazy, case ignored, letters by property, after
// flags and comments; and ones searched at every position beside them:
// (?w), an optional boundary, an alternative) over prose written every way
// a user writes it: capitals, apostrophes, digits, underscores, CRLF, marks
// combining and spacing (at a word's start, after a space), ZWJ and ZWNJ,
// a soft hyphen, CJK, Thai, halfwidth kana with its sound mark, letters
// past the basic plane, emoji. Each answers as the engine's own search
// over the whole value. Seeded: the same subjects each run.
TEST(RegexMatcher, WordLedPatternsAnswerAsTheEnginesOwnSearch) {
  const std::u16string patterns[] = {
      u"\\b\\w+\\b", u"\\b\\w+?\\b", u"\\b\\w+", u"(?:\\b\\w+\\W*){2,}", u"(?:\\b\\w+\\b\\s*){3}item7\\b",
      u"(?i)(?:\\b\\w+\\b\\s*){2}ITEM7\\b", u"(?:\\b\\w+?\\b\\s*){2}\\w", u"\\b\\p{L}+", u"\\b\\p{L}+\\b",
      u"(?:\\b\\p{L}+\\s*){2}", u"\\b\\d+\\b", u"\\b[a-z]+'[a-z]+\\b", u"\\b\\w+\u2019\\w+", u"\\b_\\w+",
      u"\\b\\w+\\r\\n", u"(?#c)\\bit\\w*", u"(?i:\\b\\w+\\s+){1}\\w", u"(?:(?:\\b\\w+)\\s*)+item",
      u"\\b", u"\\b\\W", u"\\b.", u"\\b\\p{M}", u"\\b\\x{200d}", u"\\b(?=\\w)", u"\\b\\w+(?=\\s|$)",
      u"(?m)\\b\\w+$", u"\\b(\\w+)\\s+\\1\\b", u"(?i)\\bl\\W\\w+", u"\\b\\x{1D400}\\w*", u"\\b\\p{Han}+",
      u"(?w)\\b\\w+\\b", u"(?w)(?:\\b\\w+\\b\\s*){2}", u"(?:\\b)?\\w+", u"(?:\\b\\w+|x)",
  };
  const std::u16string words[] = {
      u"Lorem", u"ipsum", u"The", u"ITEM7", u"item7", u"item", u"don't", u"it\u2019s", u"l'\u00e9t\u00e9", u"42", u"3.14",
      u"snake_case", u"_x", u"e\u0301t\u00e9", u"\u0301a", u"na\u00efve", u"a\u200db", u"\u200dz", u"a\u200cb",
      u"\u200c", u"co\u00adop", u"\u00adx", u"\u6771\u4eac\u30bf\u30ef\u30fc", u"\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22",
      u"\U0001D400\U0001D401", u"\U0001F600", u"\U0001F44D\U0001F3FD", u"\u0915\u094d\u0937", u"\u05d0\u05b8",
      u"\uff8a\uff9e", u"\uff9ex", u"x\u00b2", u"\u2160", u"\u0903a", u"a\u0903", u"\U000E0041b", u"\u0300",
  };
  const std::u16string between[] = {u" ", u" ", u" ", u"  ", u", ", u"\r\n", u"\n", u"\t", u"-", u"'", u"\u00a0",
                                    u"\u3000", u"", u". "};
  std::mt19937 random(19);
  auto pick = [&random](const auto& from) -> const std::u16string& { return from[random() % std::size(from)]; };
  std::vector<std::u16string> subjects = {u"", u" ", u"item7", u"a b c item7", u"a b c item7 ", u"one two three item7\r\n"};
  for (int k = 0; k < 300; ++k) {
    std::u16string subject;
    for (int w = static_cast<int>(random() % 12); w >= 0; --w) {
      subject += pick(words);
      if (w > 0 || random() % 2 == 0) subject += pick(between);
    }
    subjects.push_back(std::move(subject));
  }
  std::vector<Mismatch> found;
  for (const auto& pattern : patterns) {
    for (bool caseInsensitive : {false, true}) {
      ASSERT_TRUE(APMPRegexSearch::compile(pattern, caseInsensitive)) << Hex(pattern);
      for (auto& mismatch : Differences(pattern, subjects, caseInsensitive)) found.push_back(std::move(mismatch));
    }
  }
  for (size_t m = 0; m < std::min<size_t>(found.size(), 40); ++m) ADD_FAILURE() << Describe(found[m]);
  EXPECT_TRUE(found.empty()) << found.size() << " answers differ";
}

// A word-led pattern with no hint of how a match starts passes over a
// letter past the basic plane with no pattern run there, but looks it up
// in the word core, a frozen set of some 700 ranges that answers past the
// plane by a search of its ranges (8-10 ns a look-up measured, two a
// letter, where the ordinary rows run at most 0.75 ns a unit). Each such
// position is charged at least what a start set of as many ranges is
// charged for a code point past the first 256, as the allowance is sized
// from what work costs.
TEST(RegexMatcher, AWordLedSearchPaysForItsLookUpsPastTheBasicPlane) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeSet core(
      u"[[\\p{L}\\p{Nd}\\p{Pc}]-[\\p{M}\\p{Grapheme_Extend}\\p{Cf}\\p{Default_Ignorable_Code_Point}]]", status);
  ASSERT_TRUE(U_SUCCESS(status));
  const auto ranges = static_cast<uint32_t>(core.getRangeCount());
  const uint64_t setLookUp = APMPRegexMatcher::kSkipCost + 16 + 4 * static_cast<uint64_t>(std::bit_width(ranges));
  const struct {
    const char16_t* pattern;
    const char16_t* letter;  // past the basic plane, of the word core
  } cases[] = {
      {u"\\b\\z", u"\U0001D400"},      // mathematical bold capital A
      {u"\\b$", u"\U00020000"},        // a CJK ideograph of the second extension
      {u"\\b\\z", u"\U00010400"},      // Deseret
      {u"(?:\\b)\\z", u"\U0001E900"},  // Adlam
  };
  constexpr size_t kLetters = 2000;
  for (const auto& c : cases) {
    const std::u16string source(c.pattern);
    SCOPED_TRACE(Hex(source));
    ASSERT_EQ(APMPRegexMatcher::startsOf(source), APMPRegexMatcher::Starts::kWordStarts);
    APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
    APMPMatchAllowance allowance(kPlenty);
    const auto got = matcher.find(repeated(c.letter, 2 * kLetters), {0, 1 << 20, 0}, allowance);
    ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kFound);
    EXPECT_GE(got.charged, kLetters * setLookUp);
  }
}

// A hostile pattern led by a set's loop or a word boundary, over many runs
// or one, is still stopped by the step limit and by the allowance, its
// steps counted across every run start it tries.
TEST(RegexMatcher, AHostileRunLedPatternIsStoppedByStepsAndAllowance) {
  const std::u16string hostile = std::u16string(22, u'a') + u"!";
  const struct {
    std::u16string pattern;
    std::u16string subject;
  } cases[] = {
      {u"\\w+(a+)+$", hostile},
      {u"\\w+(a+)+$", repeated(u"ab " + hostile + u" ", 400)},
      // Runs that each save fewer states than a step: their steps add up.
      {u"\\w+(a+)+$", repeated(std::u16string(8, u'a') + u"! ", 20000)},
      {u"[a-z]+?(?:a|a)*z", repeated(u"x " + std::u16string(30, u'a') + u"\n", 200)},
      {u"\\S+(?:\\S*a){12}b", repeated(std::u16string(40, u'a') + u" ", 300)},
      // Led by a word boundary: tried where words start.
      {u"\\b\\w+(a+)+$", repeated(u"ab " + hostile + u" ", 400)},
      {u"(?:\\b\\w+(?:a|a)*\\s*){2}z", repeated(u"x " + std::u16string(30, u'a') + u"\n", 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.pattern));
    ASSERT_NE(APMPRegexMatcher::startsOf(c.pattern), APMPRegexMatcher::Starts::kEveryPosition);
    auto pattern = APMPRegexSearch::compile(c.pattern, false);
    ASSERT_TRUE(pattern);
    APMPRegexMatcher matcher(pattern, c.pattern, false);
    {
      APMPMatchAllowance allowance(kPlenty);
      const auto got = matcher.find(c.subject, {2, 1 << 20, 0}, allowance);
      EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kLimitReached);
      EXPECT_EQ(got.status, U_REGEX_TIME_OUT);
      EXPECT_GE(got.steps, 2);
    }
    {
      APMPMatchAllowance allowance(uint64_t(1) << 22);
      const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
      EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kLimitReached);
      EXPECT_LE(got.charged, uint64_t(1) << 22);
    }
  }
}

// A run-led search counts the states the engine saves from every run
// start it tries: no fewer whole steps than the engine's own count of the
// same searches, each from a run start and stopped past it, and no more
// than one more a run start.
TEST(RegexMatcher, ARunLedSearchCountsTheStepsOfEveryRunStart) {
  const std::u16string pattern = u"\\w+(a+)+$";
  const std::u16string subject = repeated(std::u16string(14, u'a') + u"! ", 16 * 20);
  auto compiled = APMPRegexSearch::compile(pattern, false);
  ASSERT_TRUE(compiled);
  APMPRegexMatcher matcher(compiled, pattern, false);
  ASSERT_EQ(APMPRegexMatcher::startsOf(pattern), APMPRegexMatcher::Starts::kRunStarts);
  APMPMatchAllowance allowance(kPlenty);
  const auto got = matcher.find(subject, {0, 1 << 20, 0}, allowance);
  ASSERT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);

  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(false, subject.data(), static_cast<int32_t>(subject.size()));
  std::unique_ptr<icu::RegexMatcher> plain(compiled->matcher(s, status));
  int32_t steps = 0, runs = 0;
  for (size_t at = 0; at < subject.size(); ++at) {
    if (at > 0 && matcher.start().begins(subject[at - 1])) continue;
    ++runs;
    int32_t ticks = 0;
    plain->region(static_cast<int64_t>(at), static_cast<int64_t>(subject.size()), status);
    plain->useTransparentBounds(true);
    plain->useAnchoringBounds(false);
    plain->setTimeLimit(INT32_MAX, status);
    plain->setMatchCallback(
        [](const void* context, int32_t count) {
          *static_cast<int32_t*>(const_cast<void*>(context)) = count;
          return UBool(true);
        },
        &ticks, status);
    plain->setFindProgressCallback([](const void*, int64_t) { return UBool(false); }, nullptr, status);
    EXPECT_FALSE(plain->find(status));
    status = U_ZERO_ERROR;
    steps += ticks;
  }
  EXPECT_GT(steps, runs);  // each run start's search saves a step's states or more
  EXPECT_GE(got.steps, steps);
  EXPECT_LE(got.steps, steps + runs);
}

// Searched only where runs of its set start, a pattern whose set is rare
// in the text (digits in prose, anything but a line end over empty lines)
// costs no more than the same search tried at every position (the
// pattern inside a group): each code point outside the set starts a run,
// and a run start tried costs a search set up where the engine's own
// passes a position over with a look-up.
TEST(RegexMatcher, ARunLedSearchOverARareSetCostsNoMoreThanTryingEveryPosition) {
  const std::u16string prose = repeated(u"lorem ipsum dolor sit amet ", 256);
  const struct {
    const char16_t* pattern;
    std::u16string subject;
  } cases[] = {
      {u"\\d+\\.", prose},
      {u"[0-9]+x", prose},
      {u"\\p{Nd}+%", repeated(u"\u00e9t\u00e9 ", 256)},
      {u"[^\\n]+x", repeated(u"\n", 256)},
      {u"\\S+@", repeated(u" ", 256)},
  };
  for (const auto& c : cases) {
    const std::u16string pattern(c.pattern);
    const std::u16string grouped = u"(?:" + pattern + u")";
    SCOPED_TRACE(Hex(pattern));
    ASSERT_EQ(APMPRegexMatcher::startsOf(pattern), APMPRegexMatcher::Starts::kRunStarts);
    ASSERT_EQ(APMPRegexMatcher::startsOf(grouped), APMPRegexMatcher::Starts::kEveryPosition);
    uint64_t charged[2] = {};
    for (int k = 0; k < 2; ++k) {
      const std::u16string& source = k == 0 ? pattern : grouped;
      APMPRegexMatcher matcher(APMPRegexSearch::compile(source, false), source, false);
      APMPMatchAllowance allowance(kPlenty);
      const auto got = matcher.find(c.subject, {0, 1 << 20, 0}, allowance);
      EXPECT_EQ(got.outcome, APMPRegexSearch::Outcome::kNotFound);
      charged[k] = got.charged;
    }
    EXPECT_LE(charged[0], charged[1] * 3 / 2) << "run starts " << charged[0] << ", every position " << charged[1];
  }
}

// A probe, not a check (run with --gtest_also_run_disabled_tests): CPU
// time per charged unit of searches that try many run or line starts,
// beside searches tried at every position, to compare their prices.
TEST(RegexMatcher, DISABLED_ProbeTimePerChargedUnitOfManyStarts) {
  const struct {
    const char16_t* pattern;
    std::u16string subject;
  } rows[] = {
      {u"[0-9]+x", repeated(u"lorem ipsum dolor sit amet ", 256)},
      {u"a+b", repeated(u"lorem ipsum dolor sit amet ", 256)},
      // The same searches inside a group: tried at every position.
      {u"(?:[0-9]+x)", repeated(u"lorem ipsum dolor sit amet ", 256)},
      {u"\\d+\\.", repeated(u"lorem ipsum dolor sit amet ", 256)},
      {u"(?:\\d+\\.)", repeated(u"lorem ipsum dolor sit amet ", 256)},
      {u"(?:\\w+@)", repeated(u"a ", 256)},
      {u"(?:[^\\n]+x)", repeated(u"\n", 256)},
      {u"(?:\\s+x)", repeated(u"a ", 256)},
      {u"\\w+@", repeated(u"a ", 256)},
      {u"\\w+@", repeated(u"ab\n", 256)},
      {u"[^\\n]+x", repeated(u"\n", 256)},
      {u"[^\\n]+x", repeated(u"a\n", 256)},
      {u"\\S+x", repeated(u"\r\n", 256)},
      {u"\\s+x", repeated(u"a ", 256)},
      {u"(?i)[a-z]+@", repeated(u"1a", 256)},
      {u"(?i)[\\w.+-]+@example7\\.com", repeated(u"Lorem ipsum dolor sit amet, consectetur adipiscing elit ", 256)},
      {u"(?:(?i)[\\w.+-]+@example7\\.com)", repeated(u"Lorem ipsum dolor sit amet, consectetur adipiscing elit ", 256)},
      {u"\\p{L}+1", repeated(u"\u00e9 ", 256)},
      {u".*x", repeated(u"\n", 256)},
      {u".*x", repeated(u"a\n", 256)},
      {u".*x", repeated(u"\r\n", 256)},
  };
  for (const auto& row : rows) {
    const std::u16string pattern(row.pattern);
    APMPRegexMatcher matcher(APMPRegexSearch::compile(pattern, false), pattern, false);
    constexpr int kTimes = 2000;
    uint64_t charged = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < kTimes; ++k) {
      APMPMatchAllowance allowance(kPlenty);
      charged += matcher.find(row.subject, {0, 1 << 20, 0}, allowance).charged;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%-16s over %4zu units (%s...): %8.0f ns, %7.0f units, %.2f ns/unit\n", Hex(pattern).c_str(),
                row.subject.size(), Hex(row.subject.substr(0, 4)).c_str(), ns / kTimes,
                static_cast<double>(charged) / kTimes, ns / static_cast<double>(charged));
  }
}
