#include <random>

#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPText.h"
#include "Analytics/Interpreter/APMPTextSearch.h"
#include "Platform/Foundation/Locale.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"
#include "tests/support/InstrumentedBuild.h"

TEST(StringMethods, Table) {
  RunCases({
      {"charAt -1", MethodCall("\"ab\"", "charAt", "-1").c_str(), "\"\""},
      {"charAt n", MethodCall("\"ab\"", "charAt", "2").c_str(), "\"\""},
      {"charAt empty", MethodCall("\"\"", "charAt").c_str(), "\"\""},
      {"charAt 1.9", MethodCall("\"ab\"", "charAt", "1.9").c_str(), "\"b\""},
      {"charAt surrogate", R"([["16", ["2", "\ud83d\ude00", "charAt", ["7", 0]], "length"]])", "1"},
      {"length counts UTF-16 units", R"([["16", "a\ud83d\ude00", "length"]])", "3"},
      {"concat", MethodCall("\"a\"", "concat", "1, true").c_str(), "\"a1true\""},
      {"hasOwnProperty length on empty", MethodCall("\"\"", "hasOwnProperty", "\"length\"").c_str(), "true"},
      {"hasOwnProperty string 1", MethodCall("\"ab\"", "hasOwnProperty", "\"1\"").c_str(), "true"},
      {"hasOwnProperty 2", MethodCall("\"ab\"", "hasOwnProperty", "2").c_str(), "false"},
      {"hasOwnProperty 1.5", MethodCall("\"ab\"", "hasOwnProperty", "1.5").c_str(), "false"},
      {"indexOf with start", MethodCall("\"abcb\"", "indexOf", "\"b\", 2").c_str(), "3"},
      {"indexOf negative start", MethodCall("\"abcb\"", "indexOf", "\"b\", -5").c_str(), "1"},
      {"indexOf empty", MethodCall("\"abc\"", "indexOf", "\"\"").c_str(), "-1"},
      {"indexOf undefined", MethodCall("\"xundefined\"", "indexOf").c_str(), "1"},
      {"indexOf canonical equivalence", MethodCall("\"caf\\u00e9!\"", "indexOf", "\"e\\u0301\"").c_str(), "3"},
      {"indexOf no partial character", MethodCall("\"cafe\\u0301\"", "indexOf", "\"e\"").c_str(), "-1"},
      {"indexOf position after decomposed text", MethodCall("\"e\\u0301x\"", "indexOf", "\"x\"").c_str(), "2"},
      {"lastIndexOf with start", MethodCall("\"abcb\"", "lastIndexOf", "\"b\", 2").c_str(), "1"},
      {"lastIndexOf without start", MethodCall("\"abcb\"", "lastIndexOf", "\"b\"").c_str(), "3"},
      {"replace first only", MethodCall("\"abcb\"", "replace", "\"b\", \"x\"").c_str(), "\"axcb\""},
      {"replace missing", MethodCall("\"abcb\"", "replace", "\"z\", \"x\"").c_str(), "\"abcb\""},
      {"replace empty search", MethodCall("\"ab\"", "replace", "\"\", \"x\"").c_str(), "\"xab\""},
      {"replace without replacement", MethodCall("\"ab\"", "replace", "\"a\"").c_str(), "\"undefinedb\""},
      {"replace with function", MethodCall("\"abc\"", "replace",
                                     R"("b", ["51", "r", ["7", "m", "p", "s"], ["36", ["0", ["0", {"var": "m"}, {"var": "p"}], {"var": "s"}]]])")
                                     .c_str(), "\"ab1abcc\""},
      {"slice -2", MethodCall("\"abcde\"", "slice", "-2").c_str(), "\"de\""},
      {"slice reversed", MethodCall("\"abcde\"", "slice", "3, 1").c_str(), "\"\""},
      {"substring swaps", MethodCall("\"abcde\"", "substring", "3, 1").c_str(), "\"bc\""},
      {"split", MethodCall("\"a,b,,c\"", "split", "\",\"").c_str(), "[\"a\", \"b\", \"\", \"c\"]"},
      {"split limit", MethodCall("\"a,b,,c\"", "split", "\",\", 2").c_str(), "[\"a\", \"b\"]"},
      {"split limit 0", MethodCall("\"a,b\"", "split", "\",\", 0").c_str(), "[]"},
      {"split empty separator", MethodCall("\"abc\"", "split", "\"\"").c_str(), "[\"a\", \"b\", \"c\"]"},
      {"split empty receiver", MethodCall("\"\"", "split", "\",\"").c_str(), "[\"\"]"},
      {"split no argument", MethodCall("\"a,b\"", "split").c_str(), "[\"a,b\"]"},
      // Split finds what indexOf finds: canonically equivalent text, whole letters only.
      {"split at an equivalent separator", MethodCall("\"\\u00e9\"", "split", "\"e\\u0301\"").c_str(), "[\"\", \"\"]"},
      {"split decomposed text", MethodCall("\"ae\\u0301b\\u00e9c\"", "split", "\"\\u00e9\"").c_str(),
       "[\"a\", \"b\", \"c\"]"},
      {"split never inside a letter", MethodCall("\"e\\u0301e\"", "split", "\"e\"").c_str(), "[\"e\xCC\x81\", \"\"]"},
      {"split limit with accents", MethodCall("\"a\\u00e9b\\u00e9c\"", "split", "\"e\\u0301\", 2").c_str(),
       "[\"a\", \"b\"]"},
      {"match", MethodCall("\"ab12c34\"", "match", "\"[0-9]+\"").c_str(), "[\"12\"]"},
      {"match none", MethodCall("\"abc\"", "match", "\"[0-9]\"").c_str(), "null"},
      {"match no argument", MethodCall("\"abc\"", "match").c_str(), "[\"\"]"},
      {"search", MethodCall("\"abc\"", "search", "\"c\"").c_str(), "2"},
      {"search empty", MethodCall("\"abc\"", "search", "\"\"").c_str(), "0"},
      {"search none", MethodCall("\"abc\"", "search", "\"z\"").c_str(), "-1"},
      {"bad pattern", MethodCall("\"abc\"", "search", "\"(\"").c_str(), "", -1},
      {"upper sharp s", MethodCall("\"stra\\u00dfe\"", "toUpperCase").c_str(), "\"STRASSE\""},
      {"lower", MethodCall("\"\\u0130X\"", "toLowerCase").c_str(), "\"i\xCC\x87x\""},
      {"trim", MethodCall("\"\\u00a0\\n a b \\u2029\"", "trim").c_str(), "\"a b\""},
      {"toString", MethodCall("\"x\"", "toString").c_str(), "\"x\""},
      {"trim count", MethodCall("\"x\"", "trim", "1").c_str(), "", 9},
      {"charAt count", MethodCall("\"x\"", "charAt", "1, 2").c_str(), "", 9},
      {"unknown", MethodCall("\"x\"", "padStart").c_str(), "", 17},
  });
}

TEST(StringMethods, LocaleCaseMapping) {
  platform::Locale::setCurrentOverride(platform::Locale("tr_TR"));
  EXPECT_EQ(RunProgram(R"([["2", "i", "toLocaleUpperCase", ["7"]]])").value, "\"\xC4\xB0\"");
  EXPECT_EQ(RunProgram(R"([["2", "i", "toUpperCase", ["7"]]])").value, "\"I\"");
  platform::Locale::setCurrentOverride(std::nullopt);
}

namespace {

// The definition the search keeps: a match is a run of whole letters of the
// text whose decomposition is the needle's; the first begins at or after
// `from`, the last ends at or before `limit`.
std::vector<size_t> letterStarts(std::u16string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size();) {
    char32_t c = s[i];
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      units = 2;
    }
    if (i == 0 || APMPStartsLetter(c)) starts.push_back(i);
    i += units;
  }
  starts.push_back(s.size());
  return starts;
}

std::u16string decomposed(std::u16string_view s) {
  std::u16string out;
  APMPAppendDecomposed(s, &out);
  return out;
}

long slowFind(std::u16string_view text, std::u16string_view needle, size_t from, size_t limit, bool last,
              size_t* length) {
  if (needle.empty()) return -1;
  const std::vector<size_t> b = letterStarts(text);
  const std::u16string n = decomposed(needle);
  long found = -1;
  for (size_t i = 0; i < b.size(); ++i) {
    for (size_t j = i + 1; j < b.size(); ++j) {
      if (b[i] < from || b[j] > limit || decomposed(text.substr(b[i], b[j] - b[i])) != n) continue;
      found = static_cast<long>(b[i]);
      *length = b[j] - b[i];
      if (!last) return found;
    }
  }
  return found;
}

}  // namespace

TEST(StringMethods, SearchFindsWholeEquivalentLetters) {
  // Pieces that decompose, combine, compose equivalently or pair as surrogates.
  const std::u16string pieces[] = {u"a", u"b", u"e", u"s", u"K", u"\u0301", u"\u0323", u"\u0307", u"\u00e9",
                                   u"\u1e69", u"\u212a", u"\U0001F600"};
  std::mt19937 random(62);
  auto pick = [&](size_t most) {
    std::u16string s;
    for (size_t k = random() % (most + 1); k > 0; --k) s += pieces[random() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::u16string text = pick(9);
    const std::u16string needle = round % 7 == 0 ? text.substr(0, random() % (text.size() + 1)) : pick(3);
    const size_t at = random() % (text.size() + 1);
    SCOPED_TRACE(APMPUtf8(text) + " / " + APMPUtf8(needle) + " at " + std::to_string(at));
    APMPExec x;
    size_t length = 0, expectedLength = 0;
    APMPTextSearch search(text, needle, x);
    long first = search.find(at, &length);
    EXPECT_EQ(first, slowFind(text, needle, at, text.size(), false, &expectedLength));
    if (first >= 0) {
      EXPECT_EQ(length, expectedLength);
    }
    long last = APMPTextSearch(text, needle, x).findLast(at, &length);
    EXPECT_EQ(last, slowFind(text, needle, 0, at, true, &expectedLength));
    if (last >= 0) {
      EXPECT_EQ(length, expectedLength);
    }
    EXPECT_FALSE(x.failed());
  }
}

TEST(StringMethods, SearchesAreChargedAsTheyGo) {
  // With too little budget left the search stops with 18 instead of finishing.
  const std::u16string text(100000, u'a');
  const std::u16string needle = std::u16string(1000, u'a') + u"b";
  APMPExec x;
  x.work = APMPExec::kWorkBudget - 50000;
  EXPECT_EQ(APMPTextSearch(text, needle, x).find(0), -1);
  EXPECT_TRUE(x.error.isInterpreter(18));
  // Given enough it answers, and what it did not spend is given back.
  x = APMPExec();
  EXPECT_EQ(APMPTextSearch(text, u"b", x).find(0), -1);
  EXPECT_FALSE(x.failed());
  EXPECT_LT(x.work, 4 * text.size());
}

// Keywords between wildcards, case ignored, over capitals or Greek of the
// 256 code points an event's value holds: each search tries the one line's
// start, not every position, so a run answers many of them (it ran out of
// budget at the third when every position rescanned the line).
TEST(StringMethods, KeywordsBetweenWildcardsAreSearchedFromLineStarts) {
  auto fill = [](const std::string& s) {
    std::u16string unit = APMPUtf16(s), text;
    while (text.size() < 256) text += unit;
    text.resize(256);
    return APMPUtf8(text);
  };
  const std::string caps = fill("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG NEAR THE RIVER BANK ");
  const std::string greek = fill("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u0391\u03b8\u03ae\u03bd\u03b1 \u03a3\u039f\u03a6\u0399\u0391 \u0390 ");
  const char* patterns[] = {"(?i).*coffee.*latte.*espresso.*mocha.*tea", "(?i).*sale.*rabatt.*angebot",
                            "(?i).*river.*bank.*zebra", "(?i)(?:.*\\bfox\\b)+.*cake"};
  for (const std::string& text : {caps, greek}) {
    std::string program = "[";
    for (int k = 0; k < 10; ++k) {
      if (k > 0) program += ", ";
      program += R"(["2", ")" + text + R"(", "search", ["7", ")" + std::string(patterns[k % 4]) + R"("]])";
    }
    program += "]";
    const RunResult r = RunProgram(program);
    EXPECT_EQ(r.code(), 0) << r.error.domainName();
    EXPECT_EQ(r.value, "-1");
  }
}

// A pattern is compiled once for the life of a program's load and its
// compile charged once: checking each item's name of a purchase at the
// engine's limits (200 items) with a Unicode pattern, run after run, ends
// normally, where compiling it for every item ran out of the budget at 50
// to 150 items. A pattern that does not compile is its error every time.
TEST(StringMethods, PatternsAreCompiledOncePerLoad) {
  struct Case {
    const char* name;
    const char* pattern;  // a JSON text
    const char* count;    // names it matches out of 200
  };
  const Case cases[] = {
      {"letters, digits and spaces", R"("^[\\p{L}\\p{N} ]+$")", "200"},
      {"a capitalised name", R"("^[\\p{Lu}\\p{Lt}][\\p{L}\\p{M}\\p{N} '-]*$")", "200"},
      {"an address ignoring case", R"("(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$")", "0"},
  };
  {
    // The engine's first pattern of the process loads its tables (and
    // compiles one of its own): not a compile of the program's.
    APMPRuntime warm;
    RunIn(warm, MethodCall("\"abc\"", "search", "\"b\""));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its compile alone takes half a run's time in a sanitizer build.
    if (test_support::kInstrumentedBuild && std::string(c.pattern).find("(?i)") != std::string::npos) continue;
    const std::string program = std::string(R"([["41", "i", "n"], ["3", "i", 0], ["3", "n", 0],
        ["42", ["23", {"var": "i"}, 200], ["3", "i", ["0", {"var": "i"}, 1]], false,
          ["46", ["22", ["20", ["2", ["0", "Item ", {"var": "i"}], "search", ["7", )") +
                                c.pattern + R"(]], 0], ["46", ["3", "n", ["0", {"var": "n"}, 1]]]]]],
        {"var": "n"}])";
    APMPRuntime runtime;
    const uint64_t before = APMPRegexSearch::compileCount();
    for (int run = 0; run < 3; ++run) {
      runtime.resetInstructionCount();
      RunResult r = RunIn(runtime, program);
      EXPECT_FALSE(r.error) << "run " << run << ": error " << r.error.code;
      EXPECT_EQ(r.value, c.count);
    }
    EXPECT_EQ(APMPRegexSearch::compileCount() - before, 1u);
  }
  APMPRuntime runtime;
  const uint64_t before = APMPRegexSearch::compileCount();
  for (int run = 0; run < 3; ++run) {
    runtime.resetInstructionCount();
    EXPECT_EQ(RunIn(runtime, MethodCall("\"abc\"", "search", "\"(a\"")).error.domain, APMPErrorDomain::kRegex);
  }
  EXPECT_EQ(APMPRegexSearch::compileCount() - before, 1u);
}

// A pattern is paid for once a load, from the load's own account, however
// the program reaches it: a sign-up validating three values with patterns
// ignoring case (estimated at about 36 ms of compiles together, above a
// run's whole work) ends normally on the first event after every load
// whether its patterns are literals, constants, a helper's parameters or
// texts built at run time, where all but the literals were refused on it.
// Each is compiled by the first event and never again. A pattern the
// account cannot cover ends each run that asks for it with 18, compiled
// by none.
TEST(StringMethods, APatternIsPaidForOnceALoadHoweverReached) {
  APMPRegexSearch::warmUp();
  const struct {
    const char* name;
    hostile::PatternRoute route;
  } routes[] = {{"literals", hostile::PatternRoute::kLiteral},
                {"constants", hostile::PatternRoute::kConstant},
                {"a helper's parameters", hostile::PatternRoute::kHelper},
                {"texts built at run time", hostile::PatternRoute::kBuilt}};
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    const hostile::Program program(route.name, "[" + hostile::SignUpValidation(route.route) + "]", 0, "handled", 1);
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      hostile::Run run(program);
      ASSERT_TRUE(run.ready()) << run.loadError().code;
      for (int event = 0; event < 2; ++event) {
        SCOPED_TRACE(event);
        const uint64_t before = APMPRegexSearch::compileCount();
        std::string value;
        const APMPError error = run.run(&value);
        EXPECT_FALSE(error) << error.code;
        EXPECT_EQ(value, "handled");
        EXPECT_EQ(APMPRegexSearch::compileCount() - before, event == 0 ? 3u : 0u);
        // The engine's own answers: each value found from its start.
        const APMPEvent& out = run.editing()->eventContext().outputEvent();
        for (const char* parameter : hostile::kSignUpParameters) {
          const APMPPlatformObject* found = out.parameterForName(parameter);
          ASSERT_NE(found, nullptr) << parameter;
          EXPECT_EQ(found->doubleValue(), route.route == hostile::PatternRoute::kHelper ? 1 : 0) << parameter;
        }
      }
    }
  }

  const std::string pastTheAccount = "(?i)" + hostile::Repeated(R"([\\x{0}-\\x{10FFFF}])", 64);
  const hostile::Program program(
      "past the account",
      "[" + hostile::EditCallback(hostile::Call(R"("abc")", "search", R"("b+")") + ", " +
                                  hostile::Call(R"("abc")", "search", "\"" + pastTheAccount + "\"")) +
          "]",
      0, "", 1);
  hostile::Run run(program);
  ASSERT_TRUE(run.ready());
  for (int event = 0; event < 3; ++event) {
    const uint64_t before = APMPRegexSearch::compileCount();
    std::string value;
    EXPECT_TRUE(run.run(&value).isInterpreter(18));
    EXPECT_EQ(APMPRegexSearch::compileCount() - before, event == 0 ? 1u : 0u) << "event " << event;
  }
}

// A compile is paid from the load's account, not from the run that meets
// it: the sign-up's strict address check ignoring case (estimated at about
// 11 ms) met when half of a run's work is spent answers as it would at the
// start, on every event, where it ended each with 18 (and one whose compile
// ran past what was left was remembered so for the whole load).
TEST(StringMethods, APatternMetLateInARunIsPaidByTheLoad) {
  const std::string body = hostile::Doubled("s", R"("a")", 21) + ", " +
                           hostile::Call(hostile::Var("ev"), "setParamValue",
                                         std::string(R"("contact_at", )") +
                                             hostile::Call(hostile::kSignUpValues[2], "search",
                                                           hostile::kSignUpPatterns[2])) +
                           R"(, ["36", 0])";
  const hostile::Program program("late", "[" + hostile::EditCallback(body) + "]", 0, "handled", 1);
  hostile::Run run(program);
  ASSERT_TRUE(run.ready());
  for (int event = 0; event < 3; ++event) {
    SCOPED_TRACE(event);
    std::string value;
    const APMPError error = run.run(&value);
    EXPECT_FALSE(error) << error.code;
    const APMPPlatformObject* found = run.editing()->eventContext().outputEvent().parameterForName("contact_at");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->doubleValue(), 0);
  }
}

// Past the patterns a load keeps, the oldest not used in the current run
// go and are compiled again when asked for; when the current run used every
// one, a new pattern is not held. The load's account pays each compile's
// estimate, and refuses one it cannot cover, paying nothing for it.
TEST(StringMethods, PatternsKeptPerLoadAreBounded) {
  APMPPatternCache cache;
  auto add = [&](const std::u16string& text, uint64_t cost) {
    APMPPatternCache::Entry entry{nullptr, 1, cost};
    return cache.add(text, entry);
  };
  for (size_t i = 0; i < APMPPatternCache::kMaxEntries; ++i) {
    ASSERT_NE(add(u"p" + std::u16string(i, u'x'), 1), nullptr);
  }
  // The run that added them all holds them through its end.
  EXPECT_EQ(add(u"one more", 1), nullptr);
  EXPECT_EQ(cache.find(u"one more"), nullptr);
  EXPECT_NE(cache.find(u"p"), nullptr);
  cache.beginRun();
  ASSERT_NE(cache.find(u"p"), nullptr);  // used again: kept
  EXPECT_NE(add(u"one more", 1), nullptr);
  EXPECT_EQ(cache.size(), APMPPatternCache::kMaxEntries);
  EXPECT_NE(cache.find(u"p"), nullptr);
  EXPECT_EQ(cache.find(u"px"), nullptr);  // the oldest the run had not used
  cache.beginRun();
  ASSERT_NE(add(u"costly", APMPPatternCache::kMaxCost), nullptr);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.find(u"costly"), nullptr);
  // Long texts: as many as their units allow.
  const size_t longest = APMPRegexSearch::kMaxPatternLength;
  for (size_t i = 0; i * longest < APMPPatternCache::kMaxUnits; ++i) {
    cache.beginRun();
    ASSERT_NE(add(std::u16string(longest - 1, u'a') + char16_t(u'A' + i), 1), nullptr);
  }
  EXPECT_EQ(cache.size(), APMPPatternCache::kMaxUnits / longest);
  EXPECT_EQ(cache.find(u"costly"), nullptr);

  EXPECT_TRUE(cache.pay(APMPPatternCache::kAccount - 10));
  EXPECT_FALSE(cache.pay(11));
  EXPECT_EQ(cache.accountLeft(), 10u);
  EXPECT_TRUE(cache.pay(10));
  EXPECT_EQ(cache.accountLeft(), 0u);
}

// Once a load's compile account is spent, a run that meets a pattern not
// held pays its estimate from its own work: a load that builds a new
// pattern from every event's values, or cycles through one more pattern
// than it holds, answers on every event however long it lives (before, each
// such run ended with 18 once the account was spent, for the rest of the
// load). A pattern neither the account nor the run can pay for still ends
// the run with 18, and is compiled when a later run can.
TEST(StringMethods, PatternsPastTheLoadsAccountArePaidByTheirRun) {
  using hostile::Var;
  APMPRuntime runtime;
  ASSERT_TRUE(runtime.patterns().pay(APMPPatternCache::kAccount));
  auto runOnce = [&](const std::string& program) {
    runtime.resetInstructionCount();
    return RunIn(runtime, program);
  };
  // "Ana".search("(?i)\\b" + term + "\\b"), a new term each run.
  for (int event = 0; event < 40; ++event) {
    SCOPED_TRACE(event);
    const std::string term = event % 2 == 0 ? "ana" : "term" + std::to_string(event);
    const RunResult r = runOnce(R"([["41", "t"], ["3", "t", ")" + term + R"("],
        ["2", "Ana", "search", ["7", ["0", ["0", "(?i)\\b", )" + Var("t") + R"(], "\\b"]]]])");
    EXPECT_FALSE(r.error) << r.error.code;
    EXPECT_EQ(r.value, event % 2 == 0 ? "0" : "-1");
  }
  // 257 rules, one more than a load holds, checked in every run of a load:
  // the first run compiles them all, each later run the one not held.
  const std::string rules = R"([["41", "k", "sum"], ["3", "k", 0], ["3", "sum", 0],
      ["42", ["23", {"var": "k"}, )" + std::to_string(APMPPatternCache::kMaxEntries + 1) +
                            R"(], ["3", "k", ["0", {"var": "k"}, 1]], false,
        ["46", ["3", "sum", ["0", {"var": "sum"}, ["2", "Ana", "search", ["7", ["0", ["0", "(?i)^rule", {"var": "k"}], "$"]]]]]]],
      {"var": "sum"}])";
  APMPRuntime load;
  for (int event = 0; event < 3; ++event) {
    SCOPED_TRACE(event);
    const uint64_t compiles = APMPRegexSearch::compileCount();
    load.resetInstructionCount();
    const RunResult r = RunIn(load, rules);
    EXPECT_FALSE(r.error) << r.error.code;
    EXPECT_EQ(r.value, "-257");
    EXPECT_EQ(APMPRegexSearch::compileCount() - compiles, event == 0 ? APMPPatternCache::kMaxEntries + 1 : 1u);
  }
  // Sixteen properties ignoring case cost more than a run has once most of
  // its work is spent; the next run, with all of it, compiles them.
  const std::string costly = R"(["2", "b", "search", ["7", "(?i))" + hostile::Repeated(R"(\\p{ASCII})", 16) + R"("]])";
  runtime.resetInstructionCount();
  ASSERT_TRUE(runtime.exec().chargeWork(APMPExec::kWorkBudget - 1000));
  const uint64_t compiles = APMPRegexSearch::compileCount();
  EXPECT_TRUE(RunIn(runtime, "[" + costly + "]").error.isInterpreter(18));
  EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
  const RunResult later = runOnce("[" + costly + "]");
  EXPECT_FALSE(later.error) << later.error.code;
  EXPECT_EQ(later.value, "-1");
  EXPECT_EQ(APMPRegexSearch::compileCount(), compiles + 1);
}
