// Programs that try to escape the budget, the stack or memory.
#include <cstdio>
#include <string_view>
#include <vector>

#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Platform/Foundation/Log.h"

#include "tests/Analytics/Interpreter/AllocationMeter.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"
#include "tests/support/InstrumentedBuild.h"

// Each makes one operation do far more work than a plain statement (a search
// that backtracks, slots moved or looked at, names bound, texts made, values
// handed out), at the largest size the budget allows: each must be charged
// for that work, so that it ends with the budget's error (or its result) as
// soon as a loop spending the budget would, not minutes later, having made
// no more than the budget pays for. Their times are in the interpreter
// benchmark.
TEST(HostilePrograms, EveryOperationIsChargedForItsWork) {
  if (!hostile::AllocationMeter::available()) std::printf("peak memory not measured in this build\n");
  // The lines the logging programs leave on the console.
  platform::LogCapture quiet;
  for (const hostile::Program& p : hostile::Programs()) {
    SCOPED_TRACE(p.name);
    hostile::Run run(p);
    ASSERT_TRUE(run.ready()) << "load error " << run.loadError().code;
    std::string value;
    hostile::AllocationMeter::start();
    APMPError error = run.run(&value);
    const int64_t peak = hostile::AllocationMeter::stop();
    if (p.expected.empty()) {
      EXPECT_TRUE(error.isInterpreter(18)) << "ended with " << value << ", error " << error.code;
    } else {
      EXPECT_FALSE(error) << "error " << error.code;
      EXPECT_EQ(value, p.expected);
    }
    if (hostile::AllocationMeter::available()) {
      EXPECT_LE(peak, hostile::kRunMemoryBound) << "peak bytes";
    }
  }
}

TEST(HostilePrograms, CounterCannotBeReset) {
  APMPRuntime runtime;
  RunResult r = RunIn(runtime, R"([["42", true, ["3", "runtime.counter", 0], false, ["46"]]])");
  EXPECT_TRUE(r.error.isInterpreter(18));
  runtime.resetInstructionCount();
  // Reading gives the count so far; the assignment is ignored without error.
  EXPECT_EQ(RunIn(runtime, R"([1, ["3", "runtime.counter", 0], {"var": "runtime.counter"}])").value, "6");
  // Declared in an inner scope it is an ordinary variable that the budget ignores.
  runtime.resetInstructionCount();
  EXPECT_EQ(RunIn(runtime, R"([["53", ["41", "runtime.counter"], ["3", "runtime.counter", 5], {"var": "runtime.counter"}]])").value,
            "5");
  runtime.resetInstructionCount();
  r = RunIn(runtime, R"([["53", ["41", "runtime.counter"], ["42", true, ["3", "runtime.counter", 0], false, ["46"]]]])");
  EXPECT_TRUE(r.error.isInterpreter(18));
}

TEST(HostilePrograms, DeepRecursionStopsWithBudgetError) {
  RunCases({
      {"self recursion", R"([["50", "f", ["7"], ["36", ["f"]]], ["f"]])", "", 18},
      {"mutual recursion through a method", R"([["50", "g", ["7"], ["2", ["7", 1], "map", ["7", {"var": "g"}]]], ["g"]])", "",
       18},
      {"recursive comparator", R"([["50", "c", ["7", "a", "b"], ["2", ["7", 2, 1], "sort", ["7", {"var": "c"}]]],
          ["2", ["7", 2, 1], "sort", ["7", {"var": "c"}]]])", "", 18},
  });
}

TEST(HostilePrograms, SelfContainingArray) {
  APMPRuntime runtime;
  RunIn(runtime, R"([["41", "a"], ["3", "a", ["7", 1]], ["2", {"var": "a"}, "push", ["7", {"var": "a"}]]])");
  EXPECT_EQ(RunIn(runtime, R"([["2", {"var": "a"}, "join", ["7"]]])").value, "\"1,\"");
  EXPECT_EQ(RunIn(runtime, R"([["0", "", {"var": "a"}]])").value, "\"1,\"");
  EXPECT_EQ(RunIn(runtime, R"([["12", {"var": "a"}, {"var": "a"}]])").value, "true");
  RunIn(runtime, R"([["41", "b"], ["3", "b", ["7", 1]], ["2", {"var": "b"}, "push", ["7", {"var": "b"}]]])");
  EXPECT_EQ(RunIn(runtime, R"([["2", {"var": "a"}, "indexOf", ["7", {"var": "b"}]]])").value, "-1");
  // A nested chain far deeper than the depth limit: joining stops with 18.
  RunResult r = RunIn(runtime, R"([["41", "d", "i"], ["3", "d", ["7"]], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, 2000], ["3", "i", ["0", {"var": "i"}, 1]], false, ["46", ["3", "d", ["7", {"var": "d"}]]]],
      ["2", {"var": "d"}, "join", ["7"]]])");
  EXPECT_TRUE(r.error.isInterpreter(18));
}

TEST(HostilePrograms, MemoryCaps) {
  RunCases({
      {"huge index", R"([["43", ["7"], 1000000000, 1]])", "", 11},
      {"length past the cap", R"([["43", ["7"], "length", 16777217]])", "", 11},
      {"string doubling", R"([["41", "s"], ["3", "s", "x"], ["42", true, ["3", "s", ["0", {"var": "s"}, {"var": "s"}]], false,
          ["46"]]])", "", 18},
      {"join with a huge separator", R"([["41", "s", "a"], ["3", "s", "xxxxxxxxxxxxxxxx"],
          ["42", ["23", ["16", {"var": "s"}, "length"], 1000000], ["3", "s", ["0", {"var": "s"}, {"var": "s"}]], false, ["46"]],
          ["3", "a", ["7"]], ["43", {"var": "a"}, "length", 100],
          ["2", {"var": "a"}, "join", ["7", {"var": "s"}]]])", "", 18},
  });
}

TEST(HostilePrograms, ArraySlotsAreChargedToTheWorkBudget) {
  APMPRuntime runtime;
  APMPExec& x = runtime.exec();
  // Nearly spent: copying ten more slots fails with 18, and the next reset restores the budget.
  RunIn(runtime, "[]");
  x.work = APMPExec::kWorkBudget - 5;
  RunResult r = RunIn(runtime, R"([["2", ["46", 1, 2, 3, 4, 5], "concat", ["7", ["46", 1, 2, 3, 4, 5]]]])");
  EXPECT_TRUE(r.error.isInterpreter(18));
  runtime.resetInstructionCount();
  EXPECT_EQ(RunIn(runtime, R"([["16", ["2", ["46", 1, 2, 3, 4, 5], "concat", ["7", ["46", 1, 2, 3, 4, 5]]], "length"]])").value,
            "10");
}

// A key a map literal or an assignment enters in a map is converted, named
// and entered as a key converted from the host is, and is charged as much:
// charged a tenth of that, a literal of 25 keys made over and over ran to
// four times the counting loop.
TEST(HostilePrograms, MapKeysAreChargedAsConvertedEntriesAre) {
  for (int keys : {1, 25, 300}) {
    SCOPED_TRACE(keys);
    APMPPlatformObject::Dictionary dictionary;
    for (int i = 0; i < keys; ++i) dictionary["k" + std::to_string(i)] = APMPPlatformObject::integer(i);
    APMPRuntime runtime;
    APMPHeapScope active(runtime.heap());
    APMPError error;
    APMPRuntimeEntityConverter::runtimeValueFromNSObject(APMPPlatformObject::dictionary(dictionary), &error,
                                                        &runtime.exec());
    ASSERT_FALSE(error);
    // What the host's values cost, a unit each, is not the keys', nor is
    // the moving of their UTF-8 names, which a literal's keys never make.
    uint64_t converted = runtime.exec().work - static_cast<uint64_t>(keys);
    for (const auto& [name, value] : dictionary) converted -= APMPExec::textFromHostCost(name.size()) - 2 * name.size();
    runtime.resetInstructionCount();
    ASSERT_FALSE(RunIn(runtime, "[" + hostile::MapLiteral(keys) + "]").error);
    EXPECT_GE(runtime.exec().work, converted) << "a literal";
    runtime.resetInstructionCount();
    ASSERT_FALSE(RunIn(runtime, hostile::MapOfKeys("m", keys).insert(0, "[") + "]").error);
    // Entered one by one, a key is charged for the size its map has then.
    EXPECT_GE(runtime.exec().work, converted * 3 / 4) << "assignments";
  }
}

TEST(HostilePrograms, ScanningLargeTextIsCharged) {
  // A 2^20-unit string searched over and over: reading is work too, so the
  // run ends with 18 long before a million evaluations.
  RunResult r = RunProgram(R"([["41", "s", "i"], ["3", "s", "x"], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, 20], ["13", ["3", "s", ["0", {"var": "s"}, {"var": "s"}]], ["3", "i", ["0", {"var": "i"}, 1]]], false, ["46"]],
      ["42", true, ["2", {"var": "s"}, "indexOf", ["7", "z"]], false, ["46", ["12", {"var": "s"}, {"var": "s"}]]]])");
  EXPECT_TRUE(r.error.isInterpreter(18));
}

// A match that runs away ends the run with the budget's error, as the same
// match repeated until the budget is spent does; a pattern that does not
// compile is the pattern's own error.
TEST(HostilePrograms, CatastrophicRegexEndsWithTheBudgetError) {
  std::string subject(40, 'a');
  subject += "!";
  RunResult r = RunProgram(R"([["2", ")" + subject + R"(", "search", ["7", "(a+)+$"]]])");
  EXPECT_TRUE(r.error.isInterpreter(18)) << r.error.domainName() << " " << r.error.code;
  r = RunProgram(R"([["2", ")" + subject + R"(", "match", ["7", "((a*)*|b)*c"]]])");
  EXPECT_TRUE(r.error.isInterpreter(18)) << r.error.domainName() << " " << r.error.code;
  r = RunProgram(R"([["2", "abc", "search", ["7", "(a"]]])");
  EXPECT_EQ(r.error.domain, APMPErrorDomain::kRegex);
}

// Runs a program in a runtime whose load has this much left of its
// compile account, and whose run as much of its work (a compile the
// account cannot pay for is paid by the run): a run's worth, as the cases
// below were sized for.
static RunResult RunWithAccountLeft(uint64_t left, const std::string& program) {
  APMPRuntime runtime;
  EXPECT_TRUE(runtime.patterns().pay(APMPPatternCache::kAccount - left));
  if (left < APMPExec::kWorkBudget) {
    EXPECT_TRUE(runtime.exec().chargeWork(APMPExec::kWorkBudget - left));
  }
  return RunIn(runtime, program);
}
constexpr uint64_t kARunsWorth = APMPExec::kWorkBudget;

// A compile cannot be stopped once begun: a pattern is compiled only when
// what is left of the load's account pays for the most its compile may
// take, estimated from the engine's measured costs of what it builds, and
// one that may take more ends the run with 18 before it starts (here with
// a run's worth left, 2^24 ns). Plain patterns,
// long ones included, and the Unicode ones programs validate with, compile
// and match; sets that cost more than their look (set escapes inside
// brackets, classes covering much of Unicode closed over case) are priced
// as they cost.
TEST(HostilePrograms, PatternCompilesAreBoundedBeforeTheyStart) {
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string a4096 = repeat("a", 4096);
  // [\p{L}], \p{L} and \p{ASCII} as JSON texts.
  const std::string letterClass = R"([\\p{L}])", letter = R"(\\p{L})", ascii = R"(\\p{ASCII})";
  // The programs held as texts: the cases are run after the list is made.
  struct Case {
    const char* name;
    std::string program;
    const char* expected;
    int error = 0;
  };
  const std::vector<Case> cases = {
      {"4,096 units", MethodCall("\"" + a4096 + "\"", "search", "\"" + a4096 + "\"").c_str(), "0"},
      {"4,097 units", MethodCall("\"a\"", "search", "\"" + a4096 + "a\"").c_str(), "", 18},
      {"16 properties", MethodCall("\"\\u00e9\"", "search", "\"" + repeat(ascii, 16) + "\"").c_str(), "-1"},
      {"a run's worth of properties the estimate does not know",
       MethodCall("\"\\u00e9\"", "search", "\"" + repeat(R"(\\p{Age=16.0})", 84) + "\"").c_str(), "", 18},
      // Far more plain classes than costly ones are allowed, yet few enough
      // (a few microseconds each) that a loaded machine compiles them well
      // within a run.
      {"plain classes, many", MethodCall("\"b\"", "search", "\"" + repeat("[a-c]", 200) + "\"").c_str(), "-1"},
      // Small classes closed over case cost microseconds, however many;
      // wide ones about their width.
      {"small classes ignoring case", MethodCall("\"AB1CD2\"", "search", "\"(?i)" + repeat("[a-z][0-9]", 100) + "|" +
                                                 repeat(R"([^\\u00e0-\\u00ff.\\-])", 6) + "\"").c_str(), "0"},
      {"six wide classes ignoring case",
       MethodCall("\"ABCDEF\"", "search", "\"(?i)" + repeat(R"([a-\\u2fff])", 6) + "\"").c_str(), "0"},
      {"four classes of all of Unicode ignoring case",
       MethodCall("\"ABCD\"", "search", "\"(?i)" + repeat(R"([\\x{0}-\\x{10FFFF}])", 4) + "\"").c_str(), "", 18},
      {"six classes of a set ignoring case",
       MethodCall("\"ABCDEF\"", "search", "\"(?i)" + repeat(R"([\\w])", 6) + "\"").c_str(), "0"},
      {"four complements ignoring case",
       MethodCall("\"ABCD\"", "search", "\"(?i)" + repeat(R"([\\W])", 4) + "\"").c_str(), "", 18},
      {"set escapes inside brackets filling a pattern",
       MethodCall("\"a1\"", "search", "\"" + repeat(R"([\\w\\d])", 682) + "\"").c_str(), "", 18},
      {"a property ignoring case", MethodCall("\"X\"", "match", "\"(?i:" + ascii + ")\"").c_str(), "[\"X\"]"},
      {"three letter properties ignoring case",
       MethodCall("\"x\"", "search", "\"(?-x:a)(?i)" + repeat(letterClass, 1) + letter + letter + "\"").c_str(), "-1"},
      {"two classes of what is not a letter ignoring case",
       MethodCall("\"x\"", "search", R"("(?i)[\\p{C}][\\p{C}]")").c_str(), "", 18},
      // A property's closure over case costs about its size, yet never more
      // than closing Unicode's whole range, a few milliseconds: one is
      // admitted, alone or beside a letter property.
      {"the whole range ignoring case", MethodCall("\"x\"", "search", R"("(?i)\\p{Any}")").c_str(), "0"},
      {"a property the estimate does not know ignoring case",
       MethodCall("\"x\"", "search", R"("(?i)\\p{Age=16.0}")").c_str(), "0"},
      // A class holding one closes it over case once more: one covering
      // all of Unicode costs about twice its whole range.
      {"a letter or not ignoring case", MethodCall("\"x\"", "search", R"("(?i)[\\p{L}\\P{L}]")").c_str(), "", 18},
      {"emoji sequences ignoring case", MethodCall("\"x\"", "search", R"("(?i)\\p{rgi emoji}")").c_str(), "", 18},
      {"sets quoted or escaped are text",
       MethodCall("\"[p]\"", "search", "\"\\\\Q" + repeat("[\\\\p{L}]", 20) + "\\\\E|\\\\[p\\\\]\"").c_str(), "0"},
      {"a bad pattern is its own error", MethodCall("\"a\"", "search", "\"" + repeat(letter, 3) + "(\"").c_str(), "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ExpectOutcome(RunWithAccountLeft(kARunsWorth, c.program), c.error, c.expected);
  }
  // Compiles that take more than a run are refused before they start: each
  // class a set is nested in closes it over case once more; a complement
  // nested in brackets is closed over case as all it covers, whatever it
  // lists; a character's name is looked up in the engine's table, a late
  // one for about 130 us, in a class or ignoring case as well; a POSIX
  // complement covers what its property does not; a range is read from
  // whatever begins it (a ']' first in a class, also after free spacing's
  // blanks, a quotation's last character, a surrogate pair); each counted
  // loop is inserted in front of all compiled before it; a property of
  // emoji sequences takes more than a run even with case kept.
  const std::string tagSpace = R"(\\N{TAG SPACE})";
  for (const std::string& pattern :
       {"(?i)" + repeat(R"(\\p{Any})", 5), std::string(R"((?i)[[[[[[[[\\x{0}-\\x{10FFFF}]]]]]]]])"),
        std::string(R"((?i)[[[[[[\\p{Any}]]]]]])"), "(?i)" + repeat("[[^a]]", 682), "(?i)" + repeat("[a-z[^0-9]]", 100),
        "(?i)" + repeat("[^a[^b]]", 50), "(?i)" + repeat(R"([\\w[^\\p{L}]])", 40), repeat(tagSpace, 315),
        repeat("[" + tagSpace + "]", 270), "(?i)" + repeat(tagSpace, 300),
        repeat(R"(\\p{Name=TAG SPACE})", 180), "(?i)" + repeat("[[:^ascii:]]", 20),
        "(?i)" + repeat(R"([]-\\x{10FFFF}])", 20), "(?i)" + repeat(R"([^]-\\x{10FFFF}])", 20),
        "(?xi)" + repeat(R"([ ]-\\x{10FFFF}])", 20), "(?i)" + repeat(R"([\\Q!\\E-\\x{10FFFF}])", 20),
        "(?i)" + repeat("[ -\U0010FFFF]", 20), repeat("a{11}", 819), "(?i)" + repeat("\uFB03{2}", 1023),
        std::string(R"(\\p{RGI_Emoji})")}) {
    const uint64_t compiles = APMPRegexSearch::compileCount();
    EXPECT_TRUE(RunWithAccountLeft(kARunsWorth, MethodCall("\"x\"", "search", "\"" + pattern + "\""))
                    .error.isInterpreter(18))
        << pattern.substr(0, 40);
    EXPECT_EQ(APMPRegexSearch::compileCount(), compiles) << pattern.substr(0, 40);
  }
  // The account left must pay for the most the compile may take: 16
  // properties about 1.6 ms, a plain pattern microseconds.
  EXPECT_TRUE(
      RunWithAccountLeft(1500000, MethodCall("\"b\"", "search", "\"" + repeat(ascii, 16) + "\"")).error.isInterpreter(18));
  // What grows with the pattern is priced too: a literal folding to several
  // characters with case ignored, a quantifier or a look-behind as much as
  // is compiled before it; and what a compile may build once, a digit set.
  const struct {
    std::string pattern;
    uint64_t accountLeft;
  } growing[] = {
      {"(?i)" + repeat("\uFB03|", 2046), 2000000},
      {repeat("(?:a|b){3}", 409), 1000000},
      {repeat("(?<=a)", 682), 1000000},
      {R"(\\d)", 50000},
  };
  for (const auto& row : growing) {
    const uint64_t compiles = APMPRegexSearch::compileCount();
    EXPECT_TRUE(RunWithAccountLeft(row.accountLeft, MethodCall("\"b\"", "search", "\"" + row.pattern + "\""))
                    .error.isInterpreter(18))
        << row.pattern.substr(0, 40);
    EXPECT_EQ(APMPRegexSearch::compileCount(), compiles) << row.pattern.substr(0, 40);
  }
  EXPECT_EQ(RunWithAccountLeft(2000000, MethodCall("\"\\u00e9\"", "search", "\"" + repeat(ascii, 15) + "\"")).value,
            "-1");
  EXPECT_EQ(RunWithAccountLeft(1100000, MethodCall("\"b\"", "search", R"("[x-z]+")")).value, "-1");
}

// A program compiling patterns over and over spends its load's account in
// its first run; each later run of the load pays its own compiles from its
// work and ends alike, compiling as many as the one before.
TEST(HostilePrograms, ALoadsAccountIsSpentOnceALoad) {
  for (const hostile::Program& p : hostile::Programs()) {
    if (!p.spendsLoadAccount) continue;
    SCOPED_TRACE(p.name);
    hostile::Run run(p);
    ASSERT_TRUE(run.ready());
    std::string value;
    EXPECT_TRUE(run.runInLoad(&value).isInterpreter(18));
    uint64_t compiles = APMPRegexSearch::compileCount();
    std::vector<uint64_t> perRun;
    for (int later = 0; later < 3; ++later) {
      EXPECT_TRUE(run.runInLoad(&value).isInterpreter(18));
      perRun.push_back(APMPRegexSearch::compileCount() - compiles);
      compiles = APMPRegexSearch::compileCount();
    }
    EXPECT_EQ(perRun[1], perRun[0]);
    EXPECT_EQ(perRun[2], perRun[0]);
  }
}

// A pattern the load's account cannot pay for, or longer than a pattern may
// be, is refused before it starts, on every event, and never compiled.
TEST(HostilePrograms, ACostlyPatternIsNotCompiledOnEveryEvent) {
  for (const std::string& pattern : {"(?i)" + hostile::Repeated("[[^a]]", 682),
                                     hostile::Repeated(R"(\\N{TAG SPACE})", 1500)}) {
    SCOPED_TRACE(pattern.substr(0, 40));
    const hostile::Program program("costly", "[" + hostile::EditCallback(hostile::Call(R"("abc")", "search",
                                                                                        "\"" + pattern + "\"")) + "]",
                                   0, "", 3);
    hostile::Run run(program);
    ASSERT_TRUE(run.ready());
    const uint64_t compiles = APMPRegexSearch::compileCount();
    std::string value;
    EXPECT_TRUE(run.run(&value).isInterpreter(18));
    EXPECT_EQ(APMPRegexSearch::compileCount(), compiles);
  }
}

TEST(HostilePrograms, InconsistentComparatorsStayInBounds) {
  RunCases({
      {"random answers", R"([["41", "n"], ["3", "n", 0], ["16", ["2", ["7", 5, 3, 9, 1, 7, 2, 8], "sort", ["7",
          ["51", "c", ["7", "a", "b"], ["3", "n", ["0", {"var": "n"}, 1]], ["36", ["37", ["25", {"var": "n"}, 3], 1]]]]], "length"]])",
       "7"},
      {"comparator shrinks the array", R"([["41", "a"], ["3", "a", ["7", 5, 3, 9, 1, 7]], ["2", {"var": "a"}, "sort", ["7",
          ["51", "c", ["7", "x", "y"], ["2", {"var": "a"}, "pop", ["7"]], ["36", -1]]]], ["16", {"var": "a"}, "length"]])", "0"},
      {"comparator grows the array", R"([["41", "a"], ["3", "a", ["7", 5, 3, 9]], ["2", {"var": "a"}, "sort", ["7",
          ["51", "c", ["7", "x", "y"], ["2", {"var": "a"}, "push", ["7", 0]], ["36", 1]]]], ["16", {"var": "a"}, "length"]])",
       "5"},
  });
}
