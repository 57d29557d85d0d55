// A Program message built, encoded, decoded and loaded, then events handled.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/Messages/APMPProgramMessageConverter.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"

namespace {

// Parses the notation into a program, builds its message, encodes that to bytes and decodes them
// anew, so tests work on what survives the encoding and not on the message first built. The checks
// are EXPECT because gtest's ASSERT macros need a function returning void; a caller therefore
// asserts that the result is not null before using it.
std::shared_ptr<APMPBProgram> roundTrip(const std::string& json) {
  APMPProgram program;
  std::string parseError;
  EXPECT_TRUE(APMPTestNotation::parseProgramText(json, &program, &parseError)) << parseError;
  auto bytes = APMPProgramMessageConverter::messageFromProgram(program)->protoBuffer();
  EXPECT_TRUE(bytes.has_value());
  auto decoded = APMPBProgram::initWithBuffer(*bytes);
  EXPECT_NE(decoded, nullptr);
  return decoded;
}

// The activity calls renameRule with from "purchase" and to "order", and only that call registers
// the edit callback. The create callback looks for "order", so a purchase reaches it only once the
// edit has renamed it: one event tests both kinds and their order. The spin callback loops on a
// condition that stays true, but only for an event named "spin".
const char* kProgram = R"({
  "instructions": [
    ["41", "reg", "log"],
    ["3", "reg", ["require", "internal.registerCallback"]],
    ["3", "log", ["require", "internal.eventLogger"]],
    ["50", "renameRule", ["7", "rule"],
      ["reg", 0, ["51", "edit", ["7", "ev"],
        ["22", ["20", ["2", {"var": "ev"}, "getEventName", ["7"]], ["16", {"var": "rule"}, "from"]],
          ["46", ["2", {"var": "ev"}, "setEventName", ["7", ["16", {"var": "rule"}, "to"]]],
                 ["2", {"var": "ev"}, "setParamValue", ["7", "email", ["45"]]],
                 ["2", {"var": "ev"}, "setParamValue", ["7", "ratio", 0.5]]]],
        ["36", 0]], ["8", "type", "edit", "priority", 1]]],
    ["reg", 0, ["51", "create", ["7", "ev"],
      ["22", ["20", ["2", {"var": "ev"}, "getEventName", ["7"]], "order"],
        ["46", ["log", "order_copy", ["2", {"var": "ev"}, "getTimestamp", ["7"]],
                ["8", "_o", "auto", "n", ["2", {"var": "ev"}, "getParamValue", ["7", "n"]]]]]],
      ["36", 0]], ["8", "type", "create"]],
    ["reg", 0, ["51", "spin", ["7", "ev"],
      ["22", ["20", ["2", {"var": "ev"}, "getEventName", ["7"]], "spin"],
        ["46", ["42", true, 1, false, ["46"]]]],
      ["36", 0]], ["8", "type", "edit", "priority", 2]]
  ],
  "activities": [{"name": "renameRule", "data": [["8", "from", "purchase", "to", "order"]]}]
})";

}  // namespace

TEST(ProgramMessage, EncodedProgramEditsEvents) {
  auto message = roundTrip(kProgram);
  ASSERT_NE(message, nullptr);
  APMPEventEditing editing;
  APMPError error;
  ASSERT_TRUE(APMPProgramMessageConverter::loadProgram(editing, *message, &error)) << error.code;

  // Edited and created.
  APMPEvent purchase("purchase", 1000, {{"email", APMPPlatformObject::string("a@b")}, {"n", APMPPlatformObject::integer(3)}});
  EXPECT_TRUE(editing.handleEvent(purchase, &error));
  EXPECT_FALSE(error);
  // A reference into the editing's own context, so it is read here, before the next event is
  // handled.
  const APMPEvent& out = editing.eventContext().outputEvent();
  EXPECT_EQ(out.name(), "order");
  // The edit set email to the value of ["45"], which takes the parameter away instead of leaving
  // an empty one.
  EXPECT_FALSE(out.hasParameterName("email"));
  EXPECT_EQ(out.parameters().at("ratio").doubleValue(), 0.5);
  // Fatal on a mismatch, since the next line indexes the first element.
  ASSERT_EQ(editing.eventContext().eventsToLog().size(), 1u);
  const APMPEvent& copy = editing.eventContext().eventsToLog()[0];
  EXPECT_EQ(copy.name(), "order_copy");
  EXPECT_EQ(copy.timestamp(), 1000);
  EXPECT_EQ(copy.parameters().at("_o").stringValue(), "auto");
  // The 3 went in as an integer and was read by the callback and put into a new map; it must come
  // out an integer still, not a fraction's type.
  EXPECT_EQ(copy.parameters().at("n").type(), APMPPlatformObject::Type::kInteger);

  // Untouched.
  EXPECT_FALSE(editing.handleEvent(APMPEvent("screen_view", 1, {}), &error));
  EXPECT_FALSE(error);
  // The order_copy made for the purchase must not linger into an event that creates nothing.
  EXPECT_FALSE(editing.hasCreatedEvents());

  // A runaway callback spends its event's budget only; the next event runs again.
  EXPECT_FALSE(editing.handleEvent(APMPEvent("spin", 1, {}), &error));
  EXPECT_TRUE(error.isInterpreter(18));
  // The variable still holds the 18 of the spin; it is emptied so that the check below speaks of
  // the purchase alone.
  error = APMPError();
  EXPECT_TRUE(editing.handleEvent(purchase, &error));
  EXPECT_FALSE(error);
}

TEST(ProgramMessage, LoadErrorsFromMessages) {
  // In turn: options without a type, a type that is neither edit nor create, a program that
  // returns 1, activity data that is a number, an activity naming a function r that nothing
  // defines, an entity of type 9, and a call entity (type 4) with arguments but no function name.
  // All of them encode and decode well, and fail only in loadProgram.
  const struct {
    const char* json;
    APMPError expected;
  } cases[] = {
      {R"([["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]], ["reg", 0, ["51", "f", ["7"]], ["8", "priority", 1]]])",
       APMPError::editing(2)},
      {R"([["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]], ["reg", 0, ["51", "f", ["7"]], ["8", "type", "x"]]])",
       APMPError::editing(3)},
      {R"([["36", 1]])", APMPError::editing(5)},
      {R"({"instructions": [], "activities": [{"name": "r", "data": [1]}]})", APMPError::editing(6)},
      {R"({"instructions": [], "activities": [{"name": "r", "data": [["8"]]}]})", APMPError::editing(7)},
      {R"([{"entity": {"type": 9}}])", APMPError::interpreter(12)},
      {R"([["0", 1, {"entity": {"type": 4, "args": [1]}}]])", APMPError::interpreter(14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto message = roundTrip(c.json);
    ASSERT_NE(message, nullptr);
    APMPEventEditing editing;
    APMPError error;
    EXPECT_FALSE(APMPProgramMessageConverter::loadProgram(editing, *message, &error));
    // The domain is compared along with the code, because a number such as 2 tells nothing without
    // the domain it belongs to.
    EXPECT_EQ(error.domain, c.expected.domain);
    EXPECT_EQ(error.code, c.expected.code);
  }
}

TEST(ProgramMessage, AbsentFieldsKeepTheirMeaning) {
  // A number entity without a value is NaN, a string entity without one is "".
  auto message = roundTrip(R"([["0", ["0", "", {"entity": {"type": 2}}], {"entity": {"type": 1}}]])");
  APMPProgram program;
  APMPError error;
  ASSERT_TRUE(APMPProgramMessageConverter::programFromMessage(*message, &program, &error));
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  // The empty text in front makes "0" join texts instead of adding. A missing number read as zero
  // would give "0", and a missing string read as undefined would leave more text behind "NaN".
  EXPECT_EQ(runtime.executeStatements(program.instructions, &error).debugString(), "\"NaN\"");
}

namespace {

// The conversion as first written: every argument copied out of its parent
// at every level.
bool PlainConvert(const APMPBRuntimeEntity& m, APMPEntity* out, APMPError* error, int depth) {
  // The top entity has depth 0, so an entity kMaxNesting levels below it still converts and one a
  // level deeper fails. The failure travels up through every caller, leaving the output partly
  // filled: it may be compared only after a true result.
  if (depth > APMPRuntimeEntityConverter::kMaxNesting) {
    *error = APMPError::interpreter(kAPMPErrBudget);
    return false;
  }
  *out = APMPEntity();
  // Type, boolean and number are set only when the message has the field; otherwise the entity's
  // own defaults stay. This keeps a number that is absent apart from one that is 0.
  if (APMPBHasField(&m, 0)) out->type = APMPBGetInt32(&m, 0);
  out->functionName = APMPBGetString(&m, 2);
  out->stringValue = APMPBGetString(&m, 3);
  if (APMPBHasField(&m, 4)) out->booleanValue = APMPBGetBool(&m, 4);
  if (APMPBHasField(&m, 5)) out->numberValue = APMPBGetDouble(&m, 5);
  for (const auto& argument : APMPBGetMessageArray<APMPBRuntimeEntity>(&m, 1)) {
    APMPEntity e;
    if (!PlainConvert(*argument, &e, error, depth + 1)) return false;
    out->arguments.push_back(std::move(e));
  }
  return true;
}

void ExpectSameEntity(const APMPEntity& a, const APMPEntity& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.functionName, b.functionName);
  EXPECT_EQ(a.stringValue, b.stringValue);
  EXPECT_EQ(a.booleanValue, b.booleanValue);
  EXPECT_EQ(a.numberValue.has_value(), b.numberValue.has_value());
  // NaN is unequal to itself, so two NaNs are accepted here before the plain comparison could
  // reject them.
  if (a.numberValue && b.numberValue && !(std::isnan(*a.numberValue) && std::isnan(*b.numberValue))) {
    EXPECT_EQ(*a.numberValue, *b.numberValue);
  }
  ASSERT_EQ(a.arguments.size(), b.arguments.size());
  // A failed ASSERT in a nested call leaves only that call. Asking for a fatal failure stops the
  // loops above it too, so one wrong count does not bring a flood of further messages.
  for (size_t i = 0; i < a.arguments.size() && !::testing::Test::HasFatalFailure(); ++i) {
    ExpectSameEntity(a.arguments[i], b.arguments[i]);
  }
}

// A chain of `depth` entities below the top one, each the only argument of its parent.
APMPEntity Chain(int depth) {
  // Built from the inside out: Chain(2) starts with the number 7, wraps it once, then wraps the
  // result. Moving the child into its parent keeps each step from copying the whole chain below
  // it.
  APMPEntity e = APMPEntity::number(7);
  for (int i = 0; i < depth; ++i) {
    APMPEntity parent;
    parent.type = 4;
    parent.functionName = "53";
    parent.arguments.push_back(std::move(e));
    e = std::move(parent);
  }
  return e;
}

}  // namespace

// Arguments are taken out of one copy of the message as they convert, not
// copied out at every level: for ordinary programs, deep ones and those past
// the nesting limit, the converter gives what the copying conversion gave,
// and the caller's message is left as it was.
TEST(ProgramMessage, ConversionIsThePlainOnesWithoutItsCopies) {
  std::vector<std::string> programs = {
      kProgram,
      R"([["0", ["0", "", {"entity": {"type": 2}}], {"entity": {"type": 1}}]])",
      R"([["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]], ["reg", 0, ["51", "f", ["7"]], ["8", "type", "x"]]])",
      R"({"instructions": [], "activities": [{"name": "r", "data": [["8"]]}]})",
      "[" + hostile::Nested(1, "1") + "]",
      "[" + hostile::Nested(60, R"(["3", "x", 2])") + ", " + hostile::Nested(3, "true") + "]",
      "[" + hostile::Nested(500, "0") + ", " + hostile::Nested(500, "0") + "]",
  };
  for (const std::string& json : programs) {
    SCOPED_TRACE(json.substr(0, 80));
    auto message = roundTrip(json);
    ASSERT_NE(message, nullptr);
    // The encoded bytes serve as a snapshot: equal bytes afterwards show that taking arguments out
    // happened in the converter's copy and not in the caller's message.
    const auto before = message->protoBuffer();
    APMPProgram converted;
    APMPError error;
    ASSERT_TRUE(APMPProgramMessageConverter::programFromMessage(*message, &converted, &error));
    EXPECT_EQ(message->protoBuffer(), before);
    const auto instructions = APMPBGetMessageArray<APMPBRuntimeEntity>(message.get(), 0);
    // Fatal, because the loop indexes both lists with one counter.
    ASSERT_EQ(instructions.size(), converted.instructions.size());
    for (size_t i = 0; i < instructions.size(); ++i) {
      APMPEntity plain;
      APMPError plainError;
      ASSERT_TRUE(PlainConvert(*instructions[i], &plain, &plainError, 0));
      ExpectSameEntity(converted.instructions[i], plain);
      APMPEntity single;
      // The entry point for a single entity must agree with the one for whole programs, so each
      // instruction goes through both.
      ASSERT_TRUE(APMPProgramMessageConverter::entityFromMessage(*instructions[i], &single, &error));
      ExpectSameEntity(single, plain);
    }
  }
  // The last depth allowed and the first one refused. The message is built straight from the
  // entity, so neither the notation's parser nor the decoder has a say in the outcome.
  for (int depth : {APMPRuntimeEntityConverter::kMaxNesting, APMPRuntimeEntityConverter::kMaxNesting + 1}) {
    SCOPED_TRACE(depth);
    auto message = APMPProgramMessageConverter::messageFromEntity(Chain(depth));
    const auto before = message->protoBuffer();
    APMPEntity plain, converted;
    APMPError plainError, error;
    const bool plainOk = PlainConvert(*message, &plain, &plainError, 0);
    EXPECT_EQ(APMPProgramMessageConverter::entityFromMessage(*message, &converted, &error), plainOk);
    // Pins the reference conversion itself; without this, two conversions wrong in the same way
    // would agree and pass.
    EXPECT_EQ(plainOk, depth <= APMPRuntimeEntityConverter::kMaxNesting);
    // Holds for both depths: after a success both errors are still empty, after a failure both
    // must name the same one.
    EXPECT_EQ(error.domain, plainError.domain);
    EXPECT_EQ(error.code, plainError.code);
    if (plainOk) ExpectSameEntity(converted, plain);
    // Checked after the refused depth too, where the conversion stops part way.
    EXPECT_EQ(message->protoBuffer(), before);
  }
}

namespace {

// A tree of seeded shape: each field there or not, up to `width` arguments a
// level, and now and then one long chain below a node.
APMPEntity RandomEntity(std::mt19937& random, int levelsLeft, int width) {
  // True for draws 0 to percent - 1 out of 0 to 99, so chance(80) holds for 80 of the 100
  // remainders.
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  APMPEntity e;
  if (chance(80)) e.type = static_cast<int>(random() % 6);
  if (chance(40)) e.functionName = std::to_string(random() % 60);
  if (chance(40)) e.stringValue = std::string(random() % 12, static_cast<char>('a' + random() % 26));
  if (chance(20)) e.booleanValue = chance(50);
  // Eighths from -125 to 125, which a double holds exactly: a draw of 1001 gives 0.125. The cast
  // comes before the subtraction because the draw is unsigned and would wrap below 1000.
  if (chance(30)) e.numberValue = static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 8;
  if (levelsLeft > 0) {
    const int count = static_cast<int>(random() % static_cast<unsigned>(width + 1));
    for (int i = 0; i < count; ++i) e.arguments.push_back(RandomEntity(random, levelsLeft - 1, width));
    // Added beside the ordinary arguments and not counted in levelsLeft. With 6 levels, a chain
    // can start at depth 6 and run 39 further, so the deepest entity lies at 45.
    if (chance(5)) e.arguments.push_back(Chain(static_cast<int>(random() % 40)));
  }
  return e;
}

}  // namespace

// Over seeded trees of every shape (wide, deep, sparse fields), the converter
// gives what the copying conversion gives and leaves the message as it was.
TEST(ProgramMessage, SeededTreesConvertAsThePlainConversion) {
  // A fixed seed makes the engine draw the same numbers in every run, so a failing round can be
  // repeated.
  std::mt19937 random(20261216);
  for (int round = 0; round < 300; ++round) {
    // Zero to 6 levels and a width of 1 to 4. Without the chains, the largest tree has 1 + 4 + 16
    // + ... + 4096 = 5461 entities; with zero levels it is a single entity.
    const int levels = static_cast<int>(random() % 7);
    const int width = 1 + static_cast<int>(random() % 4);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(levels) + " levels of up to " +
                 std::to_string(width));
    auto message = APMPProgramMessageConverter::messageFromEntity(RandomEntity(random, levels, width));
    ASSERT_NE(message, nullptr);
    const auto before = message->protoBuffer();
    APMPEntity plain, converted;
    APMPError plainError, error;
    // Must succeed, as these trees stay within the nesting limit; the refusal past it is tested
    // with the chains above.
    ASSERT_TRUE(PlainConvert(*message, &plain, &plainError, 0));
    ASSERT_TRUE(APMPProgramMessageConverter::entityFromMessage(*message, &converted, &error));
    ExpectSameEntity(converted, plain);
    EXPECT_EQ(message->protoBuffer(), before);
  }
}
