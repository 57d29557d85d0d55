#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPKeyValueStore.h"
#include "Analytics/Interpreter/APMPMessageLogger.h"
#include "Analytics/Interpreter/APMPObjectProvider.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"

namespace {

// Binds reg and log, then the given statements.
std::string program(const std::string& statements) {
  return R"({"instructions": [["41", "reg", "log"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["3", "log", ["require", "internal.eventLogger"]], )" +
         statements + "]}";
}

// reg(0, function(ev) { body }, {type: ..., priority: ...})
std::string callback(const std::string& type, const std::string& body, const std::string& priority = "") {
  return R"(["reg", 0, ["51", "cb", ["7", "ev"], )" + body + R"(], ["8", "type", ")" + type + "\"" +
         (priority.empty() ? "" : ", \"priority\", " + priority) + "]]";
}

std::string renameTo(const std::string& name, const std::string& result) {
  return R"(["2", {"var": "ev"}, "setEventName", ["7", ")" + name + R"("]], ["36", )" + result + "]";
}

APMPError load(APMPEventEditing& editing, const std::string& text) {
  APMPProgram p;
  std::string parseError;
  EXPECT_TRUE(APMPTestNotation::parseProgramText(text, &p, &parseError)) << parseError;
  APMPError error;
  editing.loadProgram(p, &error);
  return error;
}

APMPEvent event(const std::string& name, APMPPlatformObject::Dictionary params = {}, double timestamp = 100) {
  return APMPEvent(name, timestamp, std::move(params));
}

// The captured lines holding the fragment, once the monitor has written them.
size_t LinesHolding(const platform::LogCapture& capture, const std::string& fragment) {
  APMMeasurementMonitor().waitForPendingWork();
  return capture.count(fragment);
}

}  // namespace

TEST(EventEditing, Priorities) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("edit", "1", "5") + ", " + callback("edit", "1", "10") + ", " +
                                     callback("edit", "1", "5") + ", " + callback("edit", "1") + ", " +
                                     callback("edit", "1", "-1") + ", " + callback("create", "1", "1.9") + ", " +
                                     callback("create", "1", "2147483647") + ", " + callback("create", "1", "2147483647"))));
  EXPECT_EQ(editing.callbackHandler().sortedEditPriorities(), (std::vector<int64_t>{-1, 5, 10, 11, 1000}));
  // The bump after the largest 32-bit priority is done in 64 bits and runs last.
  EXPECT_EQ(editing.callbackHandler().sortedCreatePriorities(), (std::vector<int64_t>{1, 2147483647, 2147483648}));
}

TEST(EventEditing, RegistrationErrors) {
  const struct {
    const char* name;
    std::string statements;
    APMPError expected;
  } cases[] = {
      {"no type", R"(["reg", 0, ["51", "cb", ["7"]], ["8", "priority", 1]])", APMPError::editing(2)},
      {"unknown type", callback("delete", "1"), APMPError::editing(3)},
      {"callback not a function", R"(["reg", 0, 1, ["8", "type", "edit"]])", APMPError::interpreter(10)},
      {"options not a map", R"(["reg", 0, ["51", "cb", ["7"]], 1])", APMPError::interpreter(10)},
      {"count", R"(["reg", 0, ["51", "cb", ["7"]]])", APMPError::interpreter(9)},
      {"1001st registration", R"(["41", "i"], ["3", "i", 0], ["42", ["23", {"var": "i"}, 1001], ["3", "i", ["0", {"var": "i"}, 1]],
          false, ["46", ["reg", 0, ["51", "cb", ["7"]], ["8", "type", ["39", ["25", {"var": "i"}, 2], "edit", "create"]]]]])",
       APMPError::editing(4)},
      {"last statement returns", R"(1, ["36", 1])", APMPError::editing(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APMPEventEditing editing;
    APMPError e = load(editing, program(c.statements));
    EXPECT_EQ(e.domain, c.expected.domain);
    EXPECT_EQ(e.code, c.expected.code);
  }
  // An earlier top-level return stops nothing.
  APMPEventEditing editing;
  EXPECT_FALSE(load(editing, program(R"(["36", 1], )" + callback("edit", "1"))));
  EXPECT_EQ(editing.callbackHandler().sortedEditPriorities().size(), 1u);
}

TEST(EventEditing, EditResultCodes) {
  const struct {
    const char* result;
    bool kept;
  } cases[] = {{"0", true}, {"1", true}, {"2", false}, {"-1", false}, {"4294967295", false}, {"[\"44\"]", false},
               {"\"0\"", false}, {"4294967296", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(callback("edit", renameTo("renamed", c.result)))));
    APMPError error;
    EXPECT_EQ(editing.handleEvent(event("original"), &error), c.kept);
    EXPECT_FALSE(error);
    EXPECT_EQ(editing.hasEdits(), c.kept);
    EXPECT_EQ(editing.eventContext().outputEvent().name(), c.kept ? "renamed" : "original");
  }
}

TEST(EventEditing, ARefusedEditIsTakenBackWhole) {
  // The second callback renames, sets a parameter twice, removes one and adds
  // one, then refuses its edit (or fails): all of it goes, and the first
  // callback's edit stays, with the integer it stored still an integer.
  const std::string edits = R"(["2", {"var": "ev"}, "setParamValue", ["7", "n", 2.5]],
      ["2", {"var": "ev"}, "setEventName", ["7", "renamed"]], ["2", {"var": "ev"}, "setParamValue", ["7", "a", "x"]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "a", 7]], ["2", {"var": "ev"}, "setParamValue", ["7", "b", ["45"]]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "c", 1]])";
  const struct {
    const char* ending;
    bool fails;
  } cases[] = {{R"(["36", -1])", false}, {R"(["36", 2])", false}, {R"(["2", 1, "nothing", ["7"]])", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(callback("edit", R"(["2", {"var": "ev"}, "setParamValue", ["7", "n", 5]], ["36", 0])", "1") +
                                       ", " + callback("edit", edits + ", " + c.ending, "2"))));
    APMPError error;
    EXPECT_EQ(editing.handleEvent(event("original", {{"a", APMPPlatformObject::integer(1)},
                                                     {"b", APMPPlatformObject::string("kept")},
                                                     {"n", APMPPlatformObject::integer(3)}}),
                                  &error),
              !c.fails);
    EXPECT_EQ(bool(error), c.fails);
    const APMPEvent& out = editing.eventContext().outputEvent();
    EXPECT_EQ(out.name(), "original");
    ASSERT_EQ(out.parameters().size(), 3u);
    EXPECT_EQ(out.parameters().at("a").integerValue(), 1);
    EXPECT_EQ(out.parameters().at("b").stringValue(), "kept");
    ASSERT_EQ(out.parameters().at("n").type(), APMPPlatformObject::Type::kInteger);
    EXPECT_EQ(out.parameters().at("n").integerValue(), 5);
  }
}

TEST(EventEditing, NoChangeAndRemoval) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("edit", R"(["2", {"var": "ev"}, "getEventName", ["7"]], ["36", 0])"))));
  APMPError error;
  EXPECT_FALSE(editing.handleEvent(event("e", {{"a", APMPPlatformObject::integer(1)}}), &error));
  EXPECT_FALSE(error);

  // Removing a parameter is an edit: it must not be lost.
  APMPEventEditing remover;
  ASSERT_FALSE(load(remover, program(callback("edit", R"(["2", {"var": "ev"}, "setParamValue", ["7", "email", ["45"]]], ["36", 0])"))));
  EXPECT_TRUE(remover.handleEvent(event("e", {{"email", APMPPlatformObject::string("a@b")}}), &error));
  EXPECT_TRUE(remover.hasEdits());
  EXPECT_FALSE(remover.eventContext().outputEvent().hasParameterName("email"));
}

TEST(EventEditing, NaNTimestamps) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("edit", R"(["2", {"var": "ev"}, "getTimestamp", ["7"]], ["36", 0])") + ", " +
                                     callback("create", R"(["log", "copy", ["2", {"var": "ev"}, "getTimestamp", ["7"]], ["8"]])"))));
  APMPError error;
  // An event whose time is NaN is not an edit of itself; its copy is logged at time 0.
  EXPECT_TRUE(editing.handleEvent(event("e", {}, NAN), &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(editing.hasEdits());
  ASSERT_EQ(editing.eventContext().eventsToLog().size(), 1u);
  EXPECT_EQ(editing.eventContext().eventsToLog()[0].timestamp(), 0);
  EXPECT_TRUE(editing.handleEvent(event("e", {}, -INFINITY), &error));
  EXPECT_EQ(editing.eventContext().eventsToLog()[0].timestamp(), static_cast<double>(INT64_MIN));
}

TEST(EventEditing, ParameterNumberRules) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("edit", R"(
      ["2", {"var": "ev"}, "setParamValue", ["7", "_c", 5]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "value", 2.7]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "_el", 3.9]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "price", 2.5]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "label", 7]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "fresh", 1]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "blank", ["44"]]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "flag", true]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "big", {"number": "Infinity"}]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "_err", {"number": "NaN"}]],
      ["36", 0])"))));
  APMPError error;
  ASSERT_TRUE(editing.handleEvent(event("e", {{"_c", APMPPlatformObject::integer(1)},
                                              {"value", APMPPlatformObject::integer(9)},
                                              {"price", APMPPlatformObject::number(1.0)},
                                              {"label", APMPPlatformObject::string("x")},
                                              {"big", APMPPlatformObject::integer(0)}}),
                                  &error));
  const auto& p = editing.eventContext().outputEvent().parameters();
  EXPECT_EQ(p.at("_c").integerValue(), 1);
  EXPECT_EQ(p.at("value").integerValue(), 2);
  EXPECT_EQ(p.at("_el").integerValue(), 3);
  EXPECT_EQ(p.at("price").doubleValue(), 2.5);
  EXPECT_EQ(p.at("label").stringValue(), "7");
  EXPECT_EQ(p.at("fresh").type(), APMPPlatformObject::Type::kDouble);
  EXPECT_EQ(p.at("blank").stringValue(), "");
  EXPECT_EQ(p.at("flag").doubleValue(), 1);
  EXPECT_EQ(p.at("big").integerValue(), INT64_MAX);
  EXPECT_EQ(p.at("_err").stringValue(), "NaN");  // NaN has no number form for the host
}

TEST(EventEditing, EventMethods) {
  APMPEventEditing editing;
  // Stores a summary of what the getters see in the "seen" parameter.
  ASSERT_FALSE(load(editing, program(callback("edit", R"(
      ["2", {"var": "ev"}, "setParamValue", ["7", "seen", ["0", ["0", ["0",
          ["2", {"var": "ev"}, "getEventName", ["7"]],
          ["2", {"var": "ev"}, "getTimestamp", ["7"]]],
          ["40", ["2", {"var": "ev"}, "getParamValue", ["7", "missing"]]]],
          ["16", ["2", {"var": "ev"}, "getParams", ["7"]], "n"]]]],
      ["36", 0])"))));
  APMPError error;
  ASSERT_TRUE(editing.handleEvent(event("e", {{"n", APMPPlatformObject::integer(4)}}, 12), &error));
  EXPECT_EQ(editing.eventContext().outputEvent().parameters().at("seen").stringValue(), "e12object4");

  const struct {
    const char* body;
    int code;
  } errors[] = {
      {R"(["2", {"var": "ev"}, "setEventName", ["7", ["44"]]])", 10},
      {R"(["2", {"var": "ev"}, "setEventName", ["7"]])", 9},
      {R"(["2", {"var": "ev"}, "getParams", ["7", 1]])", 9},
      {R"(["2", {"var": "ev"}, "nope", ["7"]])", 17},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.body);
    APMPEventEditing failing;
    ASSERT_FALSE(load(failing, program(callback("edit", c.body))));
    EXPECT_FALSE(failing.handleEvent(event("e"), &error));
    EXPECT_TRUE(error.isInterpreter(c.code));
  }
}

TEST(EventEditing, FailingCallbackRestoresAndStops) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("edit", renameTo("first", "0"), "1") + ", " +
                                     callback("edit", R"(["2", {"var": "ev"}, "setEventName", ["7", "second"]], ["3", "undeclared", 1])", "2") +
                                     ", " + callback("edit", renameTo("third", "0"), "3"))));
  APMPError error;
  EXPECT_FALSE(editing.handleEvent(event("e"), &error));
  EXPECT_TRUE(error.isInterpreter(2));
  EXPECT_EQ(editing.eventContext().outputEvent().name(), "first");
}

TEST(EventEditing, CreatedEvents) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("create", R"(
      ["log", "made", 1.9, ["8", "_c", 2, "value", 2.7, "gone", ["45"], "list", ["7", 1, "a"]]],
      ["log", "nan", {"number": "NaN"}, ["8"]],
      ["log", "inf", {"number": "Infinity"}, ["8"]])"))));
  APMPError error;
  ASSERT_TRUE(editing.handleEvent(event("e", {{"_c", APMPPlatformObject::integer(1)}, {"value", APMPPlatformObject::integer(3)}}), &error));
  EXPECT_FALSE(editing.hasEdits());
  const auto& made = editing.eventContext().eventsToLog();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].name(), "made");
  EXPECT_EQ(made[0].timestamp(), 1);
  EXPECT_EQ(made[0].parameters().at("_c").integerValue(), 1);
  EXPECT_EQ(made[0].parameters().at("value").integerValue(), 2);
  EXPECT_FALSE(made[0].hasParameterName("gone"));
  EXPECT_EQ(made[0].parameters().at("list").arrayValue().size(), 2u);
  EXPECT_EQ(made[1].timestamp(), 0);
  EXPECT_EQ(made[2].timestamp(), static_cast<double>(INT64_MAX));

  APMPEventEditing bad;
  ASSERT_FALSE(load(bad, program(callback("create", R"(["log", "x", 1, ["7"]])"))));
  EXPECT_FALSE(bad.handleEvent(event("e"), &error));
  EXPECT_TRUE(error.isInterpreter(10));
}

TEST(EventEditing, BudgetIsResetPerEvent) {
  APMPEventEditing editing;
  // About 600,000 evaluations per event: two events fit only with a reset between them.
  ASSERT_FALSE(load(editing, program(callback("edit", R"(["41", "i"], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, 50000], ["3", "i", ["0", {"var": "i"}, 1]], false, ["46"]], ["36", 0])"))));
  APMPError error;
  for (int i = 0; i < 2; ++i) {
    editing.handleEvent(event("e"), &error);
    EXPECT_FALSE(error) << error.code;
    EXPECT_GT(editing.runtime().getInstructionCount(nullptr), 500000);
  }
}

namespace {

// An event of n integer parameters p0, p1, ...
APMPEvent eventOf(int n) {
  APMPPlatformObject::Dictionary parameters;
  for (int i = 0; i < n; ++i) parameters.emplace("p" + std::to_string(i), APMPPlatformObject::integer(i));
  return event("e", std::move(parameters));
}

// An event of its own: nothing shared with the original.
APMPEvent plainCopy(const APMPEvent& e) { return APMPEvent(e.name(), e.timestamp(), e.parameters()); }

// Equal names, timestamps and parameters, numbers also of the same kind.
void ExpectSameEvent(const APMPEvent& actual, const APMPEvent& expected) {
  EXPECT_EQ(actual.name(), expected.name());
  EXPECT_EQ(actual.timestamp(), expected.timestamp());
  ASSERT_EQ(actual.parameters().size(), expected.parameters().size());
  for (auto a = actual.parameters().begin(), b = expected.parameters().begin(); a != actual.parameters().end();
       ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_EQ(a->second.type(), b->second.type()) << a->first;
    EXPECT_TRUE(a->second.isEqual(b->second)) << a->first << ": " << a->second.description() << " against "
                                              << b->second.description();
  }
}

}  // namespace

// The program's input and output share the event's parameters until it
// changes one; the copy that change makes is the run's work, charged entry
// by entry, and leaves the input and the caller's event as they were.
TEST(EventEditing, TheOutputSharesTheEventsParametersUntilItsFirstChange) {
  APMPEventEditing reader;
  ASSERT_FALSE(load(reader, program(callback("edit", R"(["2", {"var": "ev"}, "getParams", ["7"]], ["36", 0])"))));
  const APMPEvent big = eventOf(5000);
  APMPError error;
  EXPECT_FALSE(reader.handleEvent(big, &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(reader.hasEdits());
  EXPECT_EQ(&reader.eventContext().outputEvent().parameters(), &reader.eventContext().inputEvent().parameters());
  EXPECT_EQ(&reader.eventContext().inputEvent().parameters(), &big.parameters());

  APMPEventEditing writer;
  ASSERT_FALSE(load(writer, program(callback("edit", R"(["2", {"var": "ev"}, "setParamValue", ["7", "p1", "x"]], ["36", 0])"))));
  ASSERT_TRUE(writer.handleEvent(eventOf(2), &error));
  const uint64_t small = writer.runtime().exec().work;
  ASSERT_TRUE(writer.handleEvent(big, &error));
  ASSERT_FALSE(error);
  EXPECT_GE(writer.runtime().exec().work - small, 4998 * APMPExec::kHostEntryCost);
  const APMPEventContext& context = writer.eventContext();
  EXPECT_TRUE(writer.hasEdits());
  EXPECT_EQ(context.outputEvent().parameters().size(), 5000u);
  EXPECT_EQ(context.outputEvent().parameterForName("p1")->stringValue(), "x");
  EXPECT_EQ(context.outputEvent().parameterForName("p4999")->integerValue(), 4999);
  ExpectSameEvent(context.inputEvent(), plainCopy(eventOf(5000)));
  ExpectSameEvent(big, plainCopy(eventOf(5000)));

  // An event too large to copy within a run's work: the change is not made.
  const APMPEvent huge = eventOf(60000);
  EXPECT_FALSE(writer.handleEvent(huge, &error));
  EXPECT_TRUE(error.isInterpreter(18));
  EXPECT_FALSE(writer.hasEdits());
  EXPECT_EQ(context.outputEvent().parameterForName("p1")->integerValue(), 1);
}

// Copies of events changed in any order hold what plain copies of their own
// hold: no change reaches a copy it was not made to.
TEST(EventEditing, SharedParametersMatchPlainCopiesOverRandomChanges) {
  std::mt19937 random(1234);
  const std::vector<std::string> names = {"a", "b", "_c", "value", "n1", "n2"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto value = [&]() {
    switch (pick(5)) {
      case 0: return APMPPlatformObject();
      case 1: return APMPPlatformObject::integer(pick(10));
      case 2: return APMPPlatformObject::number(pick(10) + 0.5);
      case 3: return APMPPlatformObject::string("s" + std::to_string(pick(4)));
      default: return APMPPlatformObject::array({APMPPlatformObject::dictionary({{"q", APMPPlatformObject::integer(1)}})});
    }
  };
  std::vector<APMPEvent> shared(4, eventOf(3)), plain;
  for (const APMPEvent& e : shared) plain.push_back(plainCopy(e));
  for (int step = 0; step < 4000; ++step) {
    const int i = pick(4), j = pick(4);
    const std::string& name = names[static_cast<size_t>(pick(static_cast<int>(names.size())))];
    switch (pick(5)) {
      case 0:
        shared[j] = shared[i];
        plain[j] = plainCopy(plain[i]);
        break;
      case 1: {
        const APMPPlatformObject v = value();
        const std::optional<APMPPlatformObject> a = shared[i].replaceParameter(v, name);
        const std::optional<APMPPlatformObject> b = plain[i].replaceParameter(v, name);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
          EXPECT_TRUE(a->isEqual(*b));
        }
        break;
      }
      case 2: {
        const APMPPlatformObject v = value();
        std::optional<APMPPlatformObject> restored;
        if (!v.isNil()) restored = v;
        shared[i].restoreParameter(name, restored);
        plain[i].restoreParameter(name, restored);
        break;
      }
      case 3:
        shared[i].setName("e" + std::to_string(pick(3)));
        plain[i].setName(shared[i].name());
        break;
      default:
        EXPECT_EQ(shared[i].isEqualToEvent(shared[j]), plain[i].isEqualToEvent(plain[j]));
        break;
    }
    for (size_t k = 0; k < shared.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(step) + ", event " + std::to_string(k));
      ExpectSameEvent(shared[k], plain[k]);
    }
    if (HasFailure()) return;
  }
}

// Seeded random edit programs over random events: the output and whether it
// is an edit are those of the same changes made to a plain copy of the
// event, callback by callback, a refused callback's changes taken back.
TEST(EventEditing, EditsMatchAPlainCopyOverRandomProgramsAndEvents) {
  std::mt19937 random(2024);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> names = {"a", "b", "_c", "value", "n1", "item"};
  struct Change {
    std::string name;
    std::string text;  // the value in the program
    APMPPlatformObject value;  // as the host receives it
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<Change>> callbacks(static_cast<size_t>(1 + pick(3)));
    std::vector<bool> kept;
    std::string text;
    for (auto& changes : callbacks) {
      std::string body;
      for (int c = pick(5); c > 0; --c) {
        Change change{names[static_cast<size_t>(pick(static_cast<int>(names.size())))], "", APMPPlatformObject()};
        switch (pick(4)) {
          case 0: change.text = R"(["45"])"; break;
          case 1: {
            const int n = pick(20) - 5;
            change.text = std::to_string(n);
            change.value = APMPPlatformObject::number(n);
            break;
          }
          case 2: {
            const double d = pick(20) + 0.25;
            change.text = std::to_string(d);
            change.value = APMPPlatformObject::number(d);
            break;
          }
          default: {
            const std::string s = "t" + std::to_string(pick(5));
            change.text = "\"" + s + "\"";
            change.value = APMPPlatformObject::string(s);
            break;
          }
        }
        body += R"(["2", {"var": "ev"}, "setParamValue", ["7", ")" + change.name + "\", " + change.text + "]], ";
        // Reads between changes see the output as it is.
        if (pick(3) == 0) body += R"(["2", {"var": "ev"}, "getParams", ["7"]], )";
        changes.push_back(std::move(change));
      }
      kept.push_back(pick(3) != 0);
      text += (text.empty() ? "" : ", ") + callback("edit", body + R"(["36", )" + (kept.back() ? "0" : "2") + "]");
    }
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(text)));
    // Two events in turn through one program: the second replaces what the first left.
    for (int e = 0; e < 2; ++e) {
      APMPPlatformObject::Dictionary parameters;
      for (const std::string& name : names) {
        switch (pick(5)) {
          case 0: parameters.emplace(name, APMPPlatformObject::integer(pick(9))); break;
          case 1: parameters.emplace(name, APMPPlatformObject::number(pick(9) + 0.5)); break;
          case 2: parameters.emplace(name, APMPPlatformObject::string("v")); break;
          case 3:
            parameters.emplace(name, APMPPlatformObject::array({APMPPlatformObject::dictionary(
                                         {{"price", APMPPlatformObject::number(2.5)}})}));
            break;
          default: break;
        }
      }
      const APMPEvent input = event("purchase", parameters, 5);
      APMPEvent expected = plainCopy(input);
      for (size_t c = 0; c < callbacks.size(); ++c) {
        const APMPEvent before = plainCopy(expected);
        for (const Change& change : callbacks[c]) expected.replaceParameter(change.value, change.name);
        if (!kept[c]) expected = before;
      }
      APMPError error;
      const bool edited = !expected.isEqualToEvent(input);
      EXPECT_EQ(editing.handleEvent(input, &error), edited);
      ASSERT_FALSE(error) << error.code;
      EXPECT_EQ(editing.hasEdits(), edited);
      ExpectSameEvent(editing.eventContext().outputEvent(), expected);
      ExpectSameEvent(editing.eventContext().inputEvent(), event("purchase", parameters, 5));
      ExpectSameEvent(input, event("purchase", parameters, 5));
    }
  }
}

TEST(EventEditing, ActivitiesRegisterRules) {
  const std::string base = R"(["50", "rule", ["7", "r"], ["reg", 0, ["51", "cb", ["7", "ev"],
      ["2", {"var": "ev"}, "setEventName", ["7", ["16", {"var": "r"}, "to"]]], ["36", 0]], ["8", "type", "edit"]]])";
  std::string text = program(base);
  text.back() = ',';
  APMPEventEditing editing;
  EXPECT_FALSE(load(editing, text + R"("activities": [{"name": "rule", "data": [["8", "to", "x"], ["8", "to", "y"]]}]})"));
  APMPError error;
  EXPECT_TRUE(editing.handleEvent(event("e"), &error));
  EXPECT_EQ(editing.eventContext().outputEvent().name(), "y");

  APMPEventEditing notMap;
  EXPECT_TRUE(load(notMap, text + R"("activities": [{"name": "rule", "data": [1]}]})").isEditing(6));
  APMPEventEditing notFunction;
  EXPECT_TRUE(load(notFunction, text + R"("activities": [{"name": "nothing", "data": [["8"]]}]})").isEditing(7));
}

TEST(EventEditing, CyclesDoNotAccumulateAcrossEvents) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, program(callback("create", R"(["41", "a"], ["3", "a", ["7"]],
      ["2", {"var": "a"}, "push", ["7", {"var": "a"}]], ["51", "closure", ["7"], {"var": "a"}])"))));
  APMPError error;
  size_t after100 = 0;
  for (int i = 0; i < 5000; ++i) {
    editing.handleEvent(event("e"), &error);
    ASSERT_FALSE(error);
    if (i == 100) after100 = editing.runtime().heap()->objectCount();
  }
  EXPECT_LT(editing.runtime().heap()->objectCount(), after100 + 4000);
}

TEST(NativeModules, KeyValueStoreAndObjectProvider) {
  APMPRuntime runtime;
  runtime.setModuleCreator([] {
    return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPKeyValueStore(u"internal.remoteConfig",
        [](const std::string& key) { return key == "k" ? std::optional<std::string>("v") : std::nullopt; })));
  }, u"internal.remoteConfig");
  runtime.setModuleCreator([] {
    return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPObjectProvider(u"internal.appMetadata", [] {
      return APMPPlatformObject::dictionary({{"platform", APMPPlatformObject::string("ios")},
                                             {"kvl_version", APMPPlatformObject::integer(7)}});
    })));
  }, u"internal.appMetadata");
  EXPECT_EQ(RunIn(runtime, R"([["2", ["require", "internal.remoteConfig"], "getValue", ["7", "k", "d"]]])").value, "\"v\"");
  EXPECT_EQ(RunIn(runtime, R"([["2", ["require", "internal.remoteConfig"], "getValue", ["7", "other", "d"]]])").value, "\"d\"");
  EXPECT_TRUE(RunIn(runtime, R"([["2", ["require", "internal.remoteConfig"], "getValue", ["7", "k"]]])").error.isInterpreter(9));
  EXPECT_EQ(RunIn(runtime, R"([["41", "meta"], ["3", "meta", ["require", "internal.appMetadata"]], ["meta"]])").value,
            "{kvl_version: 7, platform: \"ios\"}");
}

// A host lookup is priced by count, never by the time it takes: a lookup
// that waits and one that works past a run's worth of CPU time answer
// alike, and a program looking a setting up over and over ends with 18
// after the same number of lookups, whatever the machine's speed.
TEST(NativeModules, AHostLookupIsChargedByCountNotByItsTime) {
  static constexpr double kPastTheRunsBudget = 0.04;  // a run's work is 2^24 units, about 17 ms
  auto store = [](bool working) {
    return [working] {
      return std::optional<APMPRuntimeValue>(
          APMPRuntimeValue(new APMPKeyValueStore(u"internal.remoteConfig", [working](const std::string&) {
            if (working) {
              const double start = platform::Clock::threadCpuSeconds();
              while (platform::Clock::threadCpuSeconds() - start < kPastTheRunsBudget) {
              }
            } else {
              std::this_thread::sleep_for(std::chrono::duration<double>(kPastTheRunsBudget));
            }
            return std::optional<std::string>("v");
          })));
    };
  };
  for (bool working : {false, true}) {
    SCOPED_TRACE(working ? "working" : "waiting");
    APMPRuntime runtime;
    runtime.setModuleCreator(store(working), u"internal.remoteConfig");
    const auto run = RunIn(runtime, R"([["2", ["require", "internal.remoteConfig"], "getValue", ["7", "k", "d"]]])");
    EXPECT_FALSE(run.error);
    EXPECT_EQ(run.value, "\"v\"");
  }
  // Lookups counted until the budget ends the run: the same count under a
  // CPU clock read three times slower or faster.
  std::vector<int> counts;
  for (double scale : {1.0, 1.0 / 3, 3.0}) {
    platform::Clock::scaleThreadCpuForTesting(scale);
    auto count = std::make_shared<int>(0);
    APMPRuntime runtime;
    runtime.setModuleCreator(
        [count] {
          return std::optional<APMPRuntimeValue>(
              APMPRuntimeValue(new APMPKeyValueStore(u"internal.remoteConfig", [count](const std::string&) {
                ++*count;
                return std::optional<std::string>("v");
              })));
        },
        u"internal.remoteConfig");
    const auto run = RunIn(runtime, R"([["41", "r"], ["3", "r", ["require", "internal.remoteConfig"]],
        ["42", true, ["2", {"var": "r"}, "getValue", ["7", "k", "d"]], false, ["46"]]])");
    EXPECT_TRUE(run.error.isInterpreter(18));
    counts.push_back(*count);
  }
  platform::Clock::scaleThreadCpuForTesting(1);
  EXPECT_GT(counts[0], 1000);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(counts[2], counts[0]);
}

TEST(NativeModules, LoggerLevels) {
  struct Entry {
    int64_t level;
    std::string message;
    std::vector<std::string> contexts;
  };
  std::vector<Entry> entries;
  auto logger = std::make_shared<APMTesselLogger>([&entries](int64_t level, int64_t code, const std::string& message,
                                                             const std::vector<std::string>& contexts) {
    EXPECT_EQ(code, 24005);
    entries.push_back({level, message, contexts});
  });
  APMPRuntime runtime;
  runtime.setModuleCreator([logger] { return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPMessageLogger(logger))); },
                           u"internal.logger");
  RunResult r = RunIn(runtime, R"([["41", "l"], ["3", "l", ["require", "internal.logger"]],
      ["2", {"var": "l"}, "log", ["7", "plain"]],
      ["2", ["16", {"var": "l"}, "unmonitored"], "log", ["7", 6, "u"]],
      ["2", ["16", {"var": "l"}, "silent"], "log", ["7", 5, "s"]],
      ["2", {"var": "l"}, "log", ["7", 2.9, "m", "c1", "c2", "c3", "c4", "c5"]],
      ["2", {"var": "l"}, "log", ["7", {"number": "NaN"}, "nan"]]])");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].level, 6);
  EXPECT_EQ(entries[1].level, 0);
  EXPECT_EQ(entries[2].level, 5);
  EXPECT_EQ(entries[3].level, 8);
  EXPECT_EQ(entries[3].contexts, (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(entries[4].level, 6);
  EXPECT_TRUE(RunIn(runtime, R"([["2", {"var": "l"}, "log", ["7"]]])").error.isInterpreter(9));
  EXPECT_EQ(APMTesselLogger::monitorLevel(3, false, true), 7);
  EXPECT_EQ(APMTesselLogger::monitorLevel(5, false, true), 4);
  EXPECT_EQ(APMTesselLogger::monitorLevel(5, false, false), 3);
  EXPECT_EQ(APMTesselLogger::monitorLevel(6, true, true), 2);
  EXPECT_EQ(APMTesselLogger::monitorLevel(6, false, true), 1);
}

// A loop of log calls would put a line per turn on the monitor's queue, each
// a console line and, from level 6, a monitoring-data write. Every run a
// program makes logs a bounded number and then says how many it left out:
// a statement list, a load (its instructions and activities together), and
// each event.
TEST(NativeModules, EveryRunLogsABoundedNumberOfLines) {
  platform::LogCapture capture;
  auto count = [&](const std::string& fragment) { return LinesHolding(capture, fragment); };
  auto withLogger = [](auto& host) {
    host.setModuleCreator(
        [] {
          return std::optional<APMPRuntimeValue>(
              APMPRuntimeValue(new APMPMessageLogger(std::make_shared<APMTesselLogger>())));
        },
        u"internal.logger");
  };
  // `turns` log calls of "turn", or as many as the budget allows for -1.
  auto logLoop = [](int turns) {
    const std::string condition = turns < 0 ? "true" : R"(["23", {"var": "i"}, )" + std::to_string(turns) + "]";
    return R"(["53", ["41", "i", "l"], ["3", "i", 0], ["3", "l", ["require", "internal.logger"]],
        ["42", )" + condition + R"(, ["3", "i", ["0", {"var": "i"}, 1]], false,
          ["46", ["2", {"var": "l"}, "log", ["7", 6, "turn"]]]]])";
  };
  const std::string cut = "Program logged its most lines. Lines not logged: ";

  {
    SCOPED_TRACE("statement lists, each a run");
    APMPRuntime runtime;
    withLogger(runtime);
    ASSERT_FALSE(RunIn(runtime, "[" + logLoop(150) + "]").error);
    EXPECT_EQ(count("turn"), 100);
    EXPECT_EQ(count(cut + "50"), 1);
    ASSERT_FALSE(RunIn(runtime, "[" + logLoop(100) + "]").error);
    EXPECT_EQ(count("turn"), 200);
    EXPECT_EQ(count(cut), 1);
  }
  // An editing object with the logger, loaded with `text`; the lines before are forgotten.
  auto loaded = [&](const std::string& text) {
    capture.clear();
    auto editing = std::make_unique<APMPEventEditing>();
    withLogger(*editing);
    EXPECT_FALSE(load(*editing, text));
    return editing;
  };
  {
    SCOPED_TRACE("a load: its instructions and each statement of its activities, one run");
    std::string text = program(R"(["50", "rule", ["7", "r"], )" + logLoop(60) + "]");
    text.back() = ',';
    loaded(text + R"("activities": [{"name": "rule", "data": [["8"], ["8"]]}]})");
    EXPECT_EQ(count("turn"), 100);
    EXPECT_EQ(count(cut + "20"), 1);
  }
  {
    SCOPED_TRACE("each event, with the edit and create callbacks of its run");
    auto editing = loaded(program(callback("edit", logLoop(90) + R"(, ["36", 0])") + ", " + callback("create", logLoop(60))));
    for (int i = 0; i < 2; ++i) {
      APMPError error;
      editing->handleEvent(event("e"), &error);
      ASSERT_FALSE(error);
    }
    EXPECT_EQ(count("turn"), 200);
    EXPECT_EQ(count(cut + "50"), 2);
  }
  {
    SCOPED_TRACE("an event that logs until its budget ends it");
    auto editing = loaded(program(callback("edit", logLoop(-1))));
    APMPError error;
    editing->handleEvent(event("e"), &error);
    EXPECT_TRUE(error.isInterpreter(18));
    EXPECT_EQ(count("turn"), 100);
    EXPECT_EQ(count(cut), 1);
  }
}

// The host copies a logged line about ten times and writes it twice, on the
// monitor's queue: a run is charged that work by the bytes it hands over, so
// 100 lines of 32,768 CJK units (0.5 s of the host's work an event) end the
// run with 18 after a few, while short lines all go.
TEST(NativeModules, ALoggedLineIsChargedTheHostsWorkByItsBytes) {
  const struct {
    const char* name;
    std::string message;  // a variable holding it is declared as "s"
    bool endsWith18;
    size_t mostLines;
  } cases[] = {
      {"100 lines of 32,768 CJK units", hostile::Doubled("s", R"("\u4e2d")", 15), true, 12},
      {"100 lines of 10 CJK units", R"(["41", "s"], ["3", "s", "\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d"])", false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t lines = 0;
    size_t bytes = 0;
    auto logger = std::make_shared<APMTesselLogger>(
        [&](int64_t, int64_t, const std::string& message, const std::vector<std::string>&) {
          ++lines;
          bytes = message.size();
        });
    APMPRuntime runtime;
    runtime.setModuleCreator(
        [logger] { return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPMessageLogger(logger))); },
        u"internal.logger");
    RunResult r = RunIn(runtime, "[" + c.message + R"(, ["41", "l", "k"], ["3", "l", ["require", "internal.logger"]],
        ["3", "k", 0], ["42", ["23", {"var": "k"}, 100], ["3", "k", ["0", {"var": "k"}, 1]], false,
          ["46", ["2", {"var": "l"}, "log", ["7", 6, {"var": "s"}]]]]])");
    EXPECT_EQ(r.error.isInterpreter(18), c.endsWith18);
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, c.mostLines);
    if (!c.endsWith18) {
      EXPECT_EQ(lines, 100u);
    }
    EXPECT_EQ(bytes % 3, 0u);
  }
}

// A create callback may log at most a hundred events a run: the host writes
// each on its own and counts each against the day's limit. What passes that
// is dropped, with one line that says how many; the program goes on.
TEST(EventEditing, CreatedEventsOfOneRunAreBounded) {
  platform::LogCapture capture;
  auto count = [&](const std::string& fragment) { return LinesHolding(capture, fragment); };
  const struct {
    const char* name;
    const char* loop;  // the condition of a loop that logs "made" with its turn
    size_t created;
    const char* cutLine;  // empty when nothing is cut
  } cases[] = {
      {"under the cap", R"(["23", {"var": "i"}, 99])", 99, ""},
      {"at the cap", R"(["23", {"var": "i"}, 100])", 100, ""},
      {"past the cap", R"(["23", {"var": "i"}, 250])", 100, "Events not created: 150"},
      {"until the budget", "true", 100, "Events not created: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(callback("create", std::string(R"(["41", "i"], ["3", "i", 0], ["42", )") + c.loop +
                                                              R"(, ["3", "i", ["0", {"var": "i"}, 1]], false,
          ["46", ["log", "made", {"var": "i"}, ["8", "turn", {"var": "i"}]]]])"))));
    for (int run = 0; run < 2; ++run) {
      APMPError error;
      editing.handleEvent(event("e"), &error);
      EXPECT_EQ(bool(error), std::string(c.loop) == "true");
      const auto& made = editing.eventContext().eventsToLog();
      ASSERT_EQ(made.size(), c.created);
      // The first ones are kept, in order.
      EXPECT_EQ(made.back().parameters().at("turn").doubleValue(), double(c.created) - 1);
    }
    EXPECT_EQ(count("Program created its most events for one event"), *c.cutLine ? 2 : 0);
    if (*c.cutLine) {
      EXPECT_EQ(count(c.cutLine), 2);
    }
  }
}

// A text handed to the host in a created event is charged the bytes it
// moves, those the host makes of it and then measures: a hundred events of
// 32,768 CJK units (three bytes each) end the run with 18 before the cap,
// while as many of plain text, one byte a unit, all go.
TEST(EventEditing, ACreatedEventsTextIsChargedItsBytes) {
  const struct {
    const char* name;
    const char* unit;
    bool endsWith18;
  } cases[] = {
      {"CJK text", R"("\u4e2d")", true},
      {"plain text", R"("a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(hostile::Doubled("s", c.unit, 15) + ", " +
                                       callback("create", R"(["41", "i"], ["3", "i", 0], ["42", ["23", {"var": "i"}, 100],
          ["3", "i", ["0", {"var": "i"}, 1]], false, ["46", ["log", "made", 1, ["8", "text", {"var": "s"}]]]])"))));
    APMPError error;
    editing.handleEvent(event("e"), &error);
    EXPECT_EQ(error.isInterpreter(18), c.endsWith18);
    const size_t made = editing.eventContext().eventsToLog().size();
    if (c.endsWith18) {
      EXPECT_LT(made, 80u);
    } else {
      EXPECT_EQ(made, 100u);
    }
  }
}

// What a program keeps between events is bounded: one that keeps a little
// goes on for as long as it likes; one that keeps adding 4 MB an event is
// set aside once it holds about what one run may make, and from then on
// every event goes unedited with the budget's error, at once.
TEST(EventEditing, WhatAProgramKeepsBetweenEventsIsBounded) {
  // Renames each event and keeps a count and the last 1,000 names.
  APMPEventEditing modest;
  ASSERT_FALSE(load(modest, program(R"(["41", "count", "names"], ["3", "count", 0], ["3", "names", ["7"]], )" +
                                    callback("edit", R"(["3", "count", ["0", {"var": "count"}, 1]],
          ["2", {"var": "names"}, "push", ["7", ["0", "n", {"var": "count"}]]],
          ["22", ["18", ["16", {"var": "names"}, "length"], 1000], ["2", {"var": "names"}, "shift", ["7"]]],
          ["2", {"var": "ev"}, "setEventName", ["7", ["0", "e", {"var": "count"}]]], ["36", 0])"))));
  for (int i = 1; i <= 3000; ++i) {
    APMPError error;
    ASSERT_TRUE(modest.handleEvent(event("purchase"), &error)) << i;
    ASSERT_FALSE(error) << i;
    ASSERT_EQ(modest.eventContext().outputEvent().name(), "e" + std::to_string(i));
  }
  EXPECT_FALSE(modest.setAside());

  // Pushes a new 2^21-unit text on a global each event, and renames it.
  APMPEventEditing greedy;
  ASSERT_FALSE(load(greedy, program(R"(["41", "s", "g", "i"], ["3", "s", "a"], ["3", "g", ["7"]], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, 21], ["3", "i", ["0", {"var": "i"}, 1]], false,
        ["46", ["3", "s", ["0", {"var": "s"}, {"var": "s"}]]]], )" +
                                    callback("edit", R"(["2", {"var": "g"}, "push", ["7", ["0", {"var": "s"}, "x"]]],
          ["2", {"var": "ev"}, "setEventName", ["7", "renamed"]], ["36", 0])"))));
  int edited = 0;
  APMPError error;
  while (greedy.handleEvent(event("purchase"), &error)) {
    ASSERT_FALSE(error);
    ++edited;
    ASSERT_LT(edited, 100);
  }
  EXPECT_TRUE(error.isInterpreter(18));
  EXPECT_GE(edited, 4);  // about 4 MB an event against a cap of about 32 MB
  EXPECT_LE(edited, 9);
  EXPECT_TRUE(greedy.setAside());
  // The event whose run passed the cap is not edited, and neither are the later ones.
  EXPECT_EQ(greedy.eventContext().outputEvent().name(), "purchase");
  EXPECT_LT(greedy.runtime().heap()->footprint(), size_t(1) << 20);
  for (int i = 0; i < 3; ++i) {
    error = APMPError();
    EXPECT_FALSE(greedy.handleEvent(event("purchase"), &error));
    EXPECT_TRUE(error.isInterpreter(18));
  }
}

// A plain program reads a purchase at the engine's limits three times (some
// 8,000 parameters each) and writes what it found: each read is charged what
// converting it costs, so the run ends normally, with its edits.
TEST(EventEditing, APurchaseAtTheLimitsReadThreeTimesKeepsItsEdits) {
  APMPEventEditing editing;
  ASSERT_FALSE(load(editing, std::string(R"({"instructions": [)") + hostile::kPurchaseReader + "]}"));
  APMPError error;
  ASSERT_TRUE(editing.handleEvent(event("purchase", hostile::PurchaseAtTheLimits()), &error));
  ASSERT_FALSE(error) << error.code;
  const APMPEvent& out = editing.eventContext().outputEvent();
  EXPECT_EQ(out.parameterForName("items_count")->doubleValue(), 200);
  EXPECT_NEAR(out.parameterForName("items_total")->doubleValue(), 200 * 9.99 + 199 * 200 / 2, 1e-6);
  EXPECT_EQ(out.parameterForName("params_count")->doubleValue(), 25);
  EXPECT_EQ(out.parameterForName("fields_count")->doubleValue(), 200 * 41);
  // Other events are left alone.
  EXPECT_FALSE(editing.handleEvent(event("screen_view", hostile::PurchaseAtTheLimits()), &error));
  EXPECT_FALSE(error);
}

// A parameter read again in a run is a value of its own, as a conversion
// anew would be, however the program reads it: what it changed in one read
// is not in the next, two reads are never the same object, and a read after
// a change, or after a callback whose changes were taken back, sees the
// event as it is then.
TEST(EventEditing, EachReadOfAParameterIsAValueOfItsOwn) {
  const std::string get = R"(["2", {"var": "ev"}, "getParamValue", ["7", "items"]])";
  const std::string first = R"(["16", )" + get + ", 0]";
  auto seen = [](const std::string& value) {
    return R"(["2", {"var": "ev"}, "setParamValue", ["7", "seen", )" + value + "]], ";
  };
  const struct {
    const char* name;
    std::string program;
    const char* expected;
  } cases[] = {
      {"a read changed, then read again",
       callback("edit", R"(["41", "a"], ["3", "a", )" + get + R"(], ["43", ["16", {"var": "a"}, 0], "price", 0],
           ["2", {"var": "a"}, "push", ["7", 1]], ["43", ["16", ["16", {"var": "a"}, 0], "tags"], 0, "x"], )" +
                            seen(R"(["0", ["0", ["0", ["0", ["16", )" + first + R"(, "price"], ","],
                ["16", )" + get + R"(, "length"]], ","], ["16", ["16", )" + first + R"(, "tags"], 0]])") +
                            R"(["36", 0])"),
       "2.5,1,red"},
      {"two reads compared",
       callback("edit", seen(R"(["0", ["0", ["20", )" + get + ", " + get + R"(], ","], ["20", )" + first + ", " +
                             first + "]]") +
                            R"(["36", 0])"),
       "false,false"},
      {"getParams changed, then the parameter read",
       callback("edit", R"(["41", "p"], ["3", "p", ["2", {"var": "ev"}, "getParams", ["7"]]],
           ["43", ["16", ["16", {"var": "p"}, "items"], 0], "price", 0], )" +
                            seen(R"(["16", )" + first + R"(, "price"])") + R"(["36", 0])"),
       "2.5"},
      {"the parameter changed, then getParams read",
       callback("edit", R"(["41", "a"], ["3", "a", )" + get + R"(], ["43", ["16", {"var": "a"}, 0], "price", 0], )" +
                            seen(R"(["16", ["16", ["16", ["2", {"var": "ev"}, "getParams", ["7"]], "items"], 0], "price"])") +
                            R"(["36", 0])"),
       "2.5"},
      {"read, set, then read",
       callback("edit", get + R"(, ["2", {"var": "ev"}, "setParamValue", ["7", "items", ["7", 7]]], )" +
                            seen(first) + R"(["36", 0])"),
       "7"},
      {"read after a callback's change was taken back",
       callback("edit", get + R"(, ["2", {"var": "ev"}, "setParamValue", ["7", "items", ["7", 7]]], )" + get +
                            R"(, ["36", 2])",
                "1") +
           ", " + callback("edit", seen(R"(["16", )" + first + R"(, "price"])") + R"(["36", 0])", "2"),
       "2.5"},
  };
  const APMPPlatformObject items = APMPPlatformObject::array({APMPPlatformObject::dictionary(
      {{"price", APMPPlatformObject::number(2.5)},
       {"tags", APMPPlatformObject::array({APMPPlatformObject::string("red")})}})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APMPEventEditing editing;
    ASSERT_FALSE(load(editing, program(c.program)));
    APMPError error;
    ASSERT_TRUE(editing.handleEvent(event("purchase", {{"items", items}}), &error));
    ASSERT_FALSE(error) << error.code;
    EXPECT_EQ(editing.eventContext().outputEvent().parameterForName("seen")->description(), c.expected);
  }
}
