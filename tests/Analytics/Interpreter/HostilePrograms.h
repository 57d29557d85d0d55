// Programs a server could send to make one operation of the interpreter do
// far more work than it is charged, each at the largest size the budget
// allows. The tests run them to their end (error 18 or their result) and
// bound the memory each run holds; the interpreter benchmark times them
// against the counting loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPKeyValueStore.h"
#include "Analytics/Interpreter/APMPMessageLogger.h"
#include "Analytics/Interpreter/APMPObjectProvider.h"
#include "Analytics/Interpreter/Notation/APMPTestNotation.h"

namespace hostile {

inline std::string Var(const std::string& name) { return R"({"var": ")" + name + R"("})"; }

// ["2", target, method, ["7", args]]
inline std::string Call(const std::string& target, const std::string& method, const std::string& args = "") {
  return R"(["2", )" + target + R"(, ")" + method + R"(", ["7")" + (args.empty() ? "" : ", " + args) + "]]";
}

// while (true) statement, until the budget ends it.
inline std::string Forever(const std::string& statement) { return R"(["42", true, )" + statement + R"(, false, ["46"]])"; }

// var = unit, then doubled `times` times (by "+" for texts, "concat" for arrays).
inline std::string Doubled(const std::string& var, const std::string& unit, int times, bool array = false) {
  const std::string twice = array ? Call(Var(var), "concat", Var(var)) : R"(["0", )" + Var(var) + ", " + Var(var) + "]";
  return R"(["41", ")" + var + R"(", "i"], ["3", ")" + var + R"(", )" + unit + R"(], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, )" + std::to_string(times) + R"(], ["3", "i", ["0", {"var": "i"}, 1]], false,
        ["46", ["3", ")" + var + R"(", )" + twice + "]]]";
}

// `statement` inside `depth` nested blocks, each a scope of its own.
inline std::string Nested(int depth, const std::string& statement) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += R"(["53", )";
  out += statement;
  for (int i = 0; i < depth; ++i) out += "]";
  return out;
}

// An array of `length` holes.
inline std::string Holes(const std::string& var, int length) {
  return R"(["41", ")" + var + R"("], ["3", ")" + var + R"(", ["7"]], ["43", )" + Var(var) + R"(, "length", )" +
         std::to_string(length) + "]";
}

// Declares reg and registers `body` (statements of function(ev)) as an edit callback.
inline std::string EditCallback(const std::string& body) {
  return R"(["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["reg", 0, ["51", "cb", ["7", "ev"], )" + body + R"(], ["8", "type", "edit"]])";
}

// var = a function named by `letters` letters.
inline std::string LongNamed(const std::string& var, size_t letters) {
  return R"(["41", ")" + var + R"("], ["3", ")" + var + R"(", ["51", ")" + std::string(letters, 'f') +
         R"(", ["7"], ["36", 0]]])";
}

// Declares reg and log and registers `body` (statements of function(ev)) as a create callback.
inline std::string CreateCallback(const std::string& body) {
  return R"(["41", "reg", "log"], ["3", "reg", ["require", "internal.registerCallback"]],
      ["3", "log", ["require", "internal.eventLogger"]],
      ["reg", 0, ["51", "cb", ["7", "ev"], )" + body + R"(], ["8", "type", "create"]])";
}

// var = a map of `keys` keys ("0", "1", ...), each holding its number.
inline std::string MapOfKeys(const std::string& var, int keys) {
  return R"(["41", ")" + var + R"(", "i"], ["3", ")" + var + R"(", ["8"]], ["3", "i", 0],
      ["42", ["23", {"var": "i"}, )" + std::to_string(keys) + R"(], ["3", "i", ["0", {"var": "i"}, 1]], false,
        ["46", ["43", {"var": ")" + var + R"("}, {"var": "i"}, {"var": "i"}]]])";
}

// A map literal of `keys` keys ("k0", "k1", ...), each holding its number.
inline std::string MapLiteral(int keys) {
  std::string out = R"(["8")";
  for (int i = 0; i < keys; ++i) out += R"(, "k)" + std::to_string(i) + R"(", )" + std::to_string(i);
  return out + "]";
}

// `unit` written `times` times.
inline std::string Repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The patterns a sign-up validates an address, a user name and the address
// again strictly with, each ignoring case (JSON texts), and the values it
// checks.
inline const char* const kSignUpPatterns[3] = {
    R"("(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$")",
    R"("(?i)^[\\p{L}\\p{N}][\\p{L}\\p{N} ._-]{1,38}[\\p{L}\\p{N}]$")",
    R"("(?i)^(?:[\\p{L}\\p{N}]+[._-]?)*[\\p{L}\\p{N}]+@(?:[\\p{L}\\p{N}-]+\\.)+\\p{L}{2,}$")",
};
inline const char* const kSignUpValues[3] = {
    R"("jos\u00e9.n\u00fa\u00f1ez@correo.es")",
    R"("Mar\u00eda_2024")",
    R"("\u0395\u03bb\u03ad\u03bd\u03b7@\u03c0\u03b1\u03c1\u03ac\u03b4\u03b5\u03b9\u03b3\u03bc\u03b1.gr")",
};
inline const char* const kSignUpParameters[3] = {"email_at", "user_at", "contact_at"};

// How a program reaches the patterns it searches with.
enum class PatternRoute { kLiteral, kConstant, kHelper, kBuilt };

// A sign-up's edit callback validating its three values, each pattern
// ignoring case and reached by `route`: the index each is found at (or,
// through the helper, whether it is found at 0), written to the event.
inline std::string SignUpValidation(PatternRoute route = PatternRoute::kLiteral) {
  std::string body;
  if (route == PatternRoute::kConstant) {
    body += R"(["41", "P0", "P1", "P2"], )";
    for (int i = 0; i < 3; ++i) body += R"(["3", "P)" + std::to_string(i) + R"(", )" + kSignUpPatterns[i] + "], ";
  } else if (route == PatternRoute::kHelper) {
    body += R"(["41", "valid"], ["3", "valid", ["51", "valid", ["7", "v", "p"],
        ["36", ["20", )" + Call(Var("v"), "search", Var("p")) + ", 0]]]], ";
  }
  for (int i = 0; i < 3; ++i) {
    std::string pattern = kSignUpPatterns[i];
    if (route == PatternRoute::kConstant) pattern = Var("P" + std::to_string(i));
    // Built from two halves: a text made at run time.
    if (route == PatternRoute::kBuilt) {
      const std::string text = pattern.substr(1, pattern.size() - 2);
      // Not inside an escape: after an even run of backslashes.
      size_t half = text.size() / 2;
      auto escaped = [&](size_t at) {
        size_t run = 0;
        while (run < at && text[at - 1 - run] == '\\') ++run;
        return run % 2 == 1;
      };
      while (escaped(half)) ++half;
      pattern = R"(["0", ")" + text.substr(0, half) + R"(", ")" + text.substr(half) + R"("])";
    }
    const std::string found = route == PatternRoute::kHelper
                                  ? R"(["valid", )" + std::string(kSignUpValues[i]) + ", " + pattern + "]"
                                  : Call(kSignUpValues[i], "search", pattern);
    body += Call(Var("ev"), "setParamValue", "\"" + std::string(kSignUpParameters[i]) + "\", " + found) + ", ";
  }
  return EditCallback(body + R"(["36", 0])");
}

// A program searching a text of 16,384 units with a new pattern on each
// event ("^(?:a|b|1)*$", then 2, ...), writing where it matched ("at", 0):
// each match saves a backtracking state a unit.
// A new pattern of 2,040 capture groups each event, searched in a text of
// one unit without a saved state: what each pattern's compile and matcher
// hold, not a stack, is what a load keeps of it.
inline std::string NewPatternOfManyGroupsEachEvent() {
  std::string groups;
  for (int i = 0; i < 2040; ++i) groups += "()";
  return R"([["41", "n", "g"], ["3", "n", 0], ["3", "g", ")" + groups + R"("], )" +
         EditCallback(R"(["3", "n", ["0", {"var": "n"}, 1]], )" +
                      Call(Var("ev"), "setParamValue",
                           R"("at", )" + Call(R"("a")", "search", R"(["0", ["0", {"var": "g"}, "x"], {"var": "n"}])")) +
                      R"(, ["36", 0])") +
         "]";
}

inline std::string NewPatternEachEvent() {
  return "[" + Doubled("s", R"("a")", 14) + R"(, ["41", "n"], ["3", "n", 0], )" +
         EditCallback(R"(["3", "n", ["0", {"var": "n"}, 1]], )" +
                      Call(Var("ev"), "setParamValue",
                           R"("at", )" + Call(Var("s"), "search", R"(["0", ["0", "^(?:a|b|", {"var": "n"}], ")*$"])")) +
                      R"(, ["36", 0])") +
         "]";
}

// A purchase at the limits the engine lets through: 25 parameters of its
// own and 200 items, each of 14 standard and 27 custom parameters.
inline APMPPlatformObject::Dictionary PurchaseAtTheLimits() {
  static const char* const kStandard[] = {"item_id", "item_name", "affiliation", "coupon", "discount",
                                          "index", "item_brand", "item_category", "item_category2",
                                          "item_list_id", "item_list_name", "item_variant", "price", "quantity"};
  APMPPlatformObject::Array items;
  for (int i = 0; i < 200; ++i) {
    APMPPlatformObject::Dictionary item;
    for (const char* name : kStandard) item[name] = APMPPlatformObject::string("value of " + std::string(name));
    item["index"] = APMPPlatformObject::integer(i);
    item["price"] = APMPPlatformObject::number(9.99 + i);
    item["quantity"] = APMPPlatformObject::integer(1 + i % 3);
    for (int c = 0; c < 27; ++c) item["custom_" + std::to_string(c)] = APMPPlatformObject::string("custom value");
    items.push_back(APMPPlatformObject::dictionary(std::move(item)));
  }
  APMPPlatformObject::Dictionary purchase;
  for (int c = 0; c < 21; ++c) purchase["param_" + std::to_string(c)] = APMPPlatformObject::string("a value");
  purchase["currency"] = APMPPlatformObject::string("EUR");
  purchase["value"] = APMPPlatformObject::number(4321.5);
  purchase["transaction_id"] = APMPPlatformObject::string("T-20240101-0001");
  purchase["items"] = APMPPlatformObject::array(std::move(items));
  return purchase;
}

// Reads a purchase three times as a plain program would: sums the prices and
// counts the items (through "items"), counts the parameters (getParams), and
// counts the items' parameters (through "items" again); then writes the three
// figures to the event.
inline const char* kPurchaseReader = R"(["41", "reg"], ["3", "reg", ["require", "internal.registerCallback"]],
    ["reg", 0, ["51", "cb", ["7", "ev"],
      ["22", ["21", ["2", {"var": "ev"}, "getEventName", ["7"]], "purchase"], ["46", ["36", 0]]],
      ["41", "total", "count", "params", "fields"], ["3", "total", 0], ["3", "count", 0], ["3", "params", 0], ["3", "fields", 0],
      ["64", "item", ["2", {"var": "ev"}, "getParamValue", ["7", "items"]],
        ["46", ["3", "total", ["0", {"var": "total"}, ["16", {"var": "item"}, "price"]]],
               ["3", "count", ["0", {"var": "count"}, 1]]]],
      ["55", "k", ["2", {"var": "ev"}, "getParams", ["7"]], ["46", ["3", "params", ["0", {"var": "params"}, 1]]]],
      ["64", "item", ["2", {"var": "ev"}, "getParamValue", ["7", "items"]],
        ["46", ["55", "k", {"var": "item"}, ["46", ["3", "fields", ["0", {"var": "fields"}, 1]]]]]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "items_total", {"var": "total"}]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "items_count", {"var": "count"}]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "params_count", {"var": "params"}]],
      ["2", {"var": "ev"}, "setParamValue", ["7", "fields_count", {"var": "fields"}]],
      ["36", 0]], ["8", "type", "edit"]])";

// The most memory one run may hold at once: what the budget makes (two
// bytes a unit), and a fixed slack for the program's own text and the
// host's copies of the event.
inline constexpr int64_t kRunMemoryBound = 2 * int64_t(APMPExec::kWorkBudget) + (int64_t(16) << 20);

// while (true) x = x + 1: the plainest program, ended by the statement budget.
inline const char* kCountingLoop =
    R"([["41", "x"], ["3", "x", 0], ["42", true, ["3", "x", ["0", {"var": "x"}, 1]], false, ["46"]]])";

struct Program {
  Program(std::string n, std::string i, int parameters = -1, std::string e = "", int ev = 1)
      : name(std::move(n)), instructions(std::move(i)), eventParameters(parameters), expected(std::move(e)), events(ev) {}

  std::string name;
  // Instructions in the JSON test notation. With `eventParameters` >= 0 they
  // are loaded into event editing, and the run is the handling of one event
  // with that many parameters.
  std::string instructions;
  int eventParameters;
  // The result's debug text; empty when the budget must end it (error 18).
  std::string expected;
  // Events handled one after the other by one loading of the program: what
  // it keeps between them is bounded too. The result is the last event's.
  int events;
  // Its first run in a load may spend the load's compile account, a cost
  // paid once a load as the load itself is: its runs are measured in one
  // load after the first, and a load's first run on its own.
  bool spendsLoadAccount = false;
  // Its event is a purchase at the engine's limits (its parameters not counted).
  bool overAPurchase = false;
};

// p, marked as spending its load's compile account.
inline Program SpendingLoadAccount(Program p) {
  p.spendsLoadAccount = true;
  return p;
}

// p, handling a purchase at the engine's limits.
inline Program OverAPurchase(Program p) {
  p.overAPurchase = true;
  return p;
}

// Made once a process, and no program's work: under clang's -O3 (the
// benchmark's Release build) this one function took 29 of its file's 30
// seconds to compile, for nothing a run of the table measures.
#if defined(__clang__)
#define HOSTILE_PROGRAMS_TABLE_UNOPTIMISED __attribute__((optnone, noinline))
#else
#define HOSTILE_PROGRAMS_TABLE_UNOPTIMISED
#endif
HOSTILE_PROGRAMS_TABLE_UNOPTIMISED inline std::vector<Program> Programs() {
  const std::string ev = Var("ev");
  // "a" x 2^20, and a needle that matches it everywhere but at its last unit.
  const std::string text = Doubled("s", R"("a")", 20) + R"(, ["41", "t"],
      ["3", "t", ["0", )" + Call(Var("s"), "substring", "0, 131072") + R"(, "b"]])";
  // A letter followed by 2^20 combining accents, and 2^17 of those accents.
  const std::string accents = Doubled("u", R"("\u0301")", 20) + R"(, ["41", "s", "t"], ["3", "s", ["0", "a", )" +
                              Var("u") + R"(]], ["3", "t", )" + Call(Var("u"), "substring", "0, 131072") + "]";
  // A chain of 400 nested one-element arrays, referenced 2^19 times.
  const std::string shared = R"(["41", "d", "k"], ["3", "d", ["7"]], ["3", "k", 0],
      ["42", ["23", {"var": "k"}, 400], ["3", "k", ["0", {"var": "k"}, 1]], false, ["46", ["3", "d", ["7", {"var": "d"}]]]], )" +
                             Doubled("a", R"(["7", {"var": "d"}])", 19, true);
  const std::string holes = Holes("a", 1000000) + R"(, ["41", "f"], ["3", "f", ["51", "f", ["7", "e"], ["36", false]]])";
  std::vector<Program> programs = {
      // Searching text.
      {"indexOf of a needle that fails at its last unit", "[" + text + ", " + Forever(Call(Var("s"), "indexOf", Var("t"))) + "]"},
      {"lastIndexOf of that needle", "[" + text + ", " + Forever(Call(Var("s"), "lastIndexOf", Var("t"))) + "]"},
      {"split by that needle", "[" + text + ", " + Forever(Call(Var("s"), "split", Var("t"))) + "]"},
      {"replace of that needle", "[" + text + ", " + Forever(Call(Var("s"), "replace", Var("t") + R"(, "x")")) + "]"},
      // Searches that look at little or none of a 2^21-unit text.
      {"indexOf from the end of a 2^21-unit text",
       "[" + Doubled("s", R"("a")", 21) + ", " + Forever(Call(Var("s"), "indexOf", R"("z", 2097152)")) + "]"},
      {"lastIndexOf before the start of a 2^21-unit text",
       "[" + Doubled("s", R"("a")", 21) + ", " + Forever(Call(Var("s"), "lastIndexOf", R"("z", 0)")) + "]"},
      {"split of a 2^21-unit text into no pieces",
       "[" + Doubled("s", R"("a")", 21) + ", " + Forever(Call(Var("s"), "split", R"(",", 0)")) + "]"},
      {"split of a 2^21-unit text at its first unit into one piece",
       "[" + Doubled("s", R"("a")", 21) + ", " + Forever(Call(Var("s"), "split", R"("a", 1)")) + "]"},
      {"indexOf in 2^20 accented letters",
       "[" + Doubled("s", R"("\u00e9")", 20) + ", " + Forever(Call(Var("s"), "indexOf", R"("e\u0301x")")) + "]"},
      {"indexOf of accents inside one letter", "[" + accents + ", " + Forever(Call(Var("s"), "indexOf", Var("t"))) + "]"},
      {"lastIndexOf of accents inside one letter",
       "[" + accents + ", " + Forever(Call(Var("s"), "lastIndexOf", Var("t"))) + "]"},
      {"split by an accent inside one letter", "[" + accents + ", " + Forever(Call(Var("s"), "split", R"("\u0301")")) + "]"},
      // Arrays that move or scan every slot.
      {"shift", "[" + Holes("a", 1000000) + ", " + Forever(Call(Var("a"), "shift")) + "]"},
      {"reverse", "[" + Holes("a", 1000000) + ", " + Forever(Call(Var("a"), "reverse")) + "]"},
      {"splice at the front", "[" + Holes("a", 1000000) + ", " + Forever(Call(Var("a"), "splice", "0, 0, 1")) + "]"},
      {"join of holes", "[" + Holes("a", 1000000) + ", " + Forever(Call(Var("a"), "join", R"("")")) + "]"},
      {"join of a shared nested array", "[" + shared + ", " + Forever(Call(Var("a"), "join", R"("")")) + "]"},
      {"forEach over holes", "[" + holes + ", " + Forever(Call(Var("a"), "forEach", Var("f"))) + "]"},
      {"every over holes", "[" + holes + ", " + Forever(Call(Var("a"), "every", Var("f"))) + "]"},
      {"some over holes", "[" + holes + ", " + Forever(Call(Var("a"), "some", Var("f"))) + "]"},
      {"filter over holes", "[" + holes + ", " + Forever(Call(Var("a"), "filter", Var("f"))) + "]"},
      {"map over holes", "[" + holes + ", " + Forever(Call(Var("a"), "map", Var("f"))) + "]"},
      {"reduce over holes", "[" + holes + ", " + Forever(Call(Var("a"), "reduce", Var("f") + ", 0")) + "]"},
      // Work done on every call or iteration.
      {"forEach calling an empty function",
       "[" + Doubled("a", "[\"7\", 1]", 19, true) + R"(, ["41", "f"], ["3", "f", ["51", "f", ["7"]]], )" +
           Forever(Call(Var("a"), "forEach", Var("f"))) + "]"},
      {"function of 2^18 parameters",
       "[" + Doubled("p", R"(["7", "p"])", 18, true) + R"(, ["41", "f"], ["3", "f", ["51", "f", {"var": "p"}]], )" +
           Forever(R"(["f"])") + "]"},
      {"counted loop over 2^18 names",
       "[" + Doubled("n", R"(["7", "n"])", 18, true) + R"(, ["63", {"var": "n"}, true, 1, ["46"]]])"},
      {"keys of a 2^20-unit text", "[" + Doubled("s", R"("a")", 20) + R"(, )" + Forever(R"(["55", "k", {"var": "s"}, ["46"]])") + "]"},
      {"values of a 2^20-unit text",
       "[" + Doubled("s", R"("a")", 20) + R"(, )" + Forever(R"(["66", "k", {"var": "s"}, ["46"]])") + "]"},
      {"keys of a 2^17-element array",
       "[" + Doubled("a", R"(["7", 1])", 17, true) + R"(, )" + Forever(R"(["55", "k", {"var": "a"}, ["46"]])") + "]"},
      {"split into single units", "[" + Doubled("s", R"("a")", 18) + ", " + Forever(Call(Var("s"), "split", R"("")")) + "]"},
      {"reading a variable 400 scopes deep",
       R"([["41", "x"], ["3", "x", 1], )" + Nested(400, Forever(R"(["15", "x"])")) + "]"},
      {"assigning a variable 400 scopes deep",
       R"([["41", "x"], ["3", "x", 1], )" + Nested(400, Forever(R"(["3", "x", 1])")) + "]"},
      {"loop assigning each value to a variable 400 scopes up",
       "[" + Doubled("a", R"(["7", 1])", 17, true) + R"(, ["41", "x"], )" +
           Nested(400, Forever(R"(["64", "x", {"var": "a"}, ["46"]])")) + "]"},
      {"counted loop copying 4096 names from 400 scopes up",
       "[" + Doubled("n", R"(["7", "n"])", 12, true) + ", " +
           Nested(400, Forever(R"(["63", {"var": "n"}, false, 1, ["46"]])")) + "]"},
      {"declaring a function named by a variable 400 scopes up",
       R"([["41", "f"], )" + Nested(400, Forever(R"(["50", "f", ["7"], ["36", 0]])")) + "]"},
      // A pattern that backtracks over a short text, matched again and again.
      {"regular expression that backtracks",
       R"([["41", "s"], ["3", "s", "aaaaaaaaaaaaaa"], )" + Forever(Call(Var("s"), "search", R"("(a|aa)*c")")) + "]"},
      // Conversions made on every comparison or element.
      {"sort of 2^17 numbers by their text",
       "[" + Doubled("a", R"(["7", 1.5])", 17, true) + ", " + Forever(Call(Var("a"), "sort")) + "]"},
      {"sort of accented letters by their text",
       "[" + Doubled("a", R"(["2", "\u00e9a\u00e8b\u00eac\u00ebd", "split", ["7", ""]])", 14, true) + ", " +
           Forever(Call(Var("a"), "sort")) + "]"},
      {"join of 2^19 fractions",
       "[" + Doubled("a", R"(["7", 1.2345])", 19, true) + ", " + Forever(Call(Var("a"), "join", R"("")")) + "]"},
      {"comparison of two accented texts",
       "[" + Doubled("s", R"("\u00e9")", 17) + R"(, ["41", "t"], ["3", "t", ["0", {"var": "s"}, "x"]], )" +
           Forever(R"(["23", {"var": "s"}, {"var": "t"}])") + "]"},
      // Event editing.
      {"getEventName of a 2^21-unit name",
       "[" + Doubled("s", R"("a")", 21) + ", " +
           EditCallback(Call(ev, "setEventName", Var("s")) + ", " + Forever(Call(ev, "getEventName"))) + "]",
       0},
      {"a parameter keyed by 2^21 units read back",
       "[" + Doubled("s", R"("a")", 21) + R"(, ["41", "m"], ["3", "m", ["8", {"var": "s"}, 1]], )" +
           EditCallback(Call(ev, "setParamValue", R"("p", {"var": "m"})") + ", " +
                        Forever(Call(ev, "getParamValue", R"("p")"))) +
           "]",
       0},
      {"a parameter keyed by 2^21 units stored",
       "[" + Doubled("s", R"("a")", 21) + R"(, ["41", "m"], ["3", "m", ["8", {"var": "s"}, 1]], )" +
           EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "m"})"))) + "]",
       0},
      {"logging events keyed by 2^21 units",
       "[" + Doubled("s", R"("a")", 21) + R"(, ["41", "m", "reg", "log"], ["3", "m", ["8", {"var": "s"}, 1]],
           ["3", "reg", ["require", "internal.registerCallback"]], ["3", "log", ["require", "internal.eventLogger"]],
           ["reg", 0, ["51", "cb", ["7", "ev"], )" + Forever(R"(["log", "e", 0, {"var": "m"}])") +
           R"(], ["8", "type", "create"]]])",
       0},
      // A function's name is text like any other wherever it is read.
      {"comparison of a function named by 2^16 letters with itself",
       "[" + LongNamed("f", 1 << 16) + ", " + Forever(R"(["23", {"var": "f"}, {"var": "f"}])") + "]"},
      {"concatenation of a function named by 2^20 letters",
       "[" + LongNamed("f", 1 << 20) + ", " + Forever(R"(["0", "", {"var": "f"}])") + "]"},
      {"equality of a text and a function named by 2^20 letters",
       "[" + LongNamed("f", 1 << 20) + ", " + Forever(R"(["12", {"var": "f"}, "f"])") + "]"},
      {"sort of 2^17 references to a function named by 2^16 letters",
       "[" + LongNamed("f", 1 << 16) + ", " + Doubled("a", R"(["7", {"var": "f"}])", 17, true) + ", " +
           Forever(Call(Var("a"), "sort")) + "]"},
      {"sort of 2^4 references to a function named by 2^20 letters",
       "[" + LongNamed("f", 1 << 20) + ", " + Doubled("a", R"(["7", {"var": "f"}])", 4, true) + ", " +
           Forever(Call(Var("a"), "sort")) + "]"},
      {"2^16 references to a function named by 2^14 letters handed to setParamValue",
       "[" + LongNamed("f", 1 << 14) + ", " + Doubled("a", R"(["7", {"var": "f"}])", 16, true) + ", " +
           EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "a"})"))) + "]",
       0},
      {"a function named by 2^20 letters handed to setParamValue",
       "[" + LongNamed("f", 1 << 20) + ", " + EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "f"})"))) +
           "]",
       0},
      // Values handed out are built anew wherever they are met.
      {"2^19 numbers met 32 times handed to setParamValue",
       "[" + Doubled("n", R"(["7", 1.5])", 19, true) + ", " + Doubled("a", R"(["7", {"var": "n"}])", 5, true) + ", " +
           EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "a"})"))) + "]",
       0},
      {"2^19 references to an empty array handed to setParamValue",
       "[" + Doubled("a", R"(["7", ["7"]])", 19, true) + ", " +
           EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "a"})"))) + "]",
       0},
      {"an event created with 2^19 references to an empty array",
       "[" + Doubled("a", R"(["7", ["7"]])", 19, true) + ", " +
           CreateCallback(Forever(R"(["log", "e", 0, ["8", "p", {"var": "a"}]])")) + "]",
       0},
      {"events created with a 1,000-key map", "[" + MapOfKeys("m", 1000) + ", " +
                                                  CreateCallback(Forever(R"(["log", "e", 0, {"var": "m"}])")) + "]",
       0},
      {"a 1,000-key map handed to setParamValue",
       "[" + MapOfKeys("m", 1000) + ", " + EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "m"})"))) +
           "]",
       0},
      {"a 25-key map literal made over and over", "[" + Forever(MapLiteral(25)) + "]"},
      {"events created with a 25-key map literal",
       "[" + CreateCallback(Forever(R"(["log", "e", 0, )" + MapLiteral(25) + "]")) + "]", 0},
      {"getParams of 40,000 parameters", "[" + EditCallback(Forever(Call(ev, "getParams"))) + "]", 40000},
      // What a program keeps from one event to the next.
      {"a global grown by 2^21 units each event over 300 events",
       "[" + Doubled("s", R"("a")", 21) + R"(, ["41", "g"], ["3", "g", ["7"]], )" +
           EditCallback(R"(["2", {"var": "g"}, "push", ["7", ["0", {"var": "s"}, "x"]]])") + "]",
       0, "", 300},
      {"modules asked for by 2^14 new names each event over 300 events",
       R"([["41", "n"], ["3", "n", 0], )" +
           EditCallback(R"(["41", "i"], ["3", "i", 0], ["42", ["23", {"var": "i"}, 16384], ["3", "i", ["0", {"var": "i"}, 1]], false,
               ["46", ["3", "n", ["0", {"var": "n"}, 1]], ["require", ["0", "m", {"var": "n"}]]]])") +
           "]",
       0, "", 300},
      // One runaway match is the budget's end as a thousand are.
      {"a runaway regular expression called once",
       R"([["2", ")" + std::string(40, 'a') + R"(!", "search", ["7", "(a+)+$"]]])"},
      // Work the match engine's steps do not count: the characters a
      // back-reference or a literal ignoring case compares at every start
      // position, on every event.
      {"a back-reference ignoring case over 65,536 units on every event",
       "[" + Doubled("s", R"("a")", 16) + ", " + EditCallback(Call(Var("s"), "search", R"("(?i)(.*)\\1b")")) + "]", 0, "",
       3},
      {"a literal of 4,091 units ignoring case over 2^20 units on every event",
       "[" + Doubled("s", R"("a")", 20) + ", " +
           EditCallback(Call(Var("s"), "search", "\"(?i)" + std::string(4091, 'a') + "b\"")) + "]",
       0, "", 3},
      // A pattern starting with a Unicode class over a text none of whose
      // code points can begin a match: the search passes over every one,
      // looking it up in the class's ranges.
      {"a capital letter's class searched for over 2^16 replacement characters until the budget ends",
       "[" + Doubled("s", "\"\xEF\xBF\xBD\"", 16) + ", " + Forever(Call(Var("s"), "search", R"("\\p{Lu}q")")) + "]"},
      // A pattern starting with a literal over code units from 0xD800 up
      // (replacement characters, lone leading surrogates): the search reads
      // each through a call, not inline, before comparing it.
      {"a code searched for over 2^16 replacement characters until the budget ends",
       "[" + Doubled("s", "\"\xEF\xBF\xBD\"", 16) + ", " + Forever(Call(Var("s"), "search", R"("sku-5")")) + "]"},
      // Classes of many ranges matched over replacement characters, each a
      // look-up of a code point read through a call.
      {"four classes of letters, marks and digits searched for over 2^16 replacement characters until the budget ends",
       "[" + Doubled("s", "\"\xEF\xBF\xBD\"", 16) + ", " +
           Forever(Call(Var("s"), "search", R"("[\\p{L}\\p{M}\\p{N}\\uFFFD]{4}q")")) + "]"},
      // A back-reference compared ignoring case over ligatures that fold to
      // three letters each.
      {"a repeat ignoring case searched for over 2^10 ffi ligatures until the budget ends",
       "[" + Doubled("s", "\"\xEF\xAC\x83\"", 10) + ", " + Forever(Call(Var("s"), "search", R"("(?i)(.+)\\1q")")) + "]"},
      // What the host does for a program: compiling its patterns, keeping its
      // log lines, writing the events it creates.
      {"a pattern of 2^17 letter classes searched once",
       "[" + Doubled("p", R"("[\\p{L}]")", 17) + ", " + Call(R"("abc")", "search", Var("p")) + "]"},
      SpendingLoadAccount(
          {"a pattern of costly classes ignoring case compiled over and over",
           "[" + Forever(Call(R"("abc")", "search", R"("(?i)\\p{Segment_Starter}[\\x{0}-\\x{10FFFF}]")")) + "]"}),
      SpendingLoadAccount({"a pattern of emoji sequences compiled over and over",
                           "[" + Forever(Call(R"("abc")", "search", R"("\\p{RGI_Emoji}")")) + "]"}),
      SpendingLoadAccount(
          {"patterns of 16 properties made anew and compiled over and over",
           R"([["41", "n"], ["3", "n", 0], )" +
               Forever(R"(["13", ["3", "n", ["0", {"var": "n"}, 1]], )" +
                       Call(R"("abc")", "search",
                            R"(["0", )" + Var("n") + R"(, "\\p{L}\\p{Lu}\\p{Ll}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Z}\\p{C}\\p{Cn}\\p{Co}\\p{Age=16.0}\\p{Segment_Starter}"])") +
                       "]") +
               "]"}),
      // Complements nested in brackets closed over case (about 3 ms each),
      // and characters named late in the engine's table (about 130 us
      // each): refused before they start, on every event.
      {"complements nested in brackets ignoring case on every event",
       "[" + EditCallback(Call(R"("abc")", "search", "\"(?i)" + Repeated("[[^a]]", 682) + "\"")) + "]", 0, "", 3},
      {"a class holding a complement ignoring case on every event",
       "[" + EditCallback(Call(R"("abc")", "search", "\"(?i)" + Repeated("[a-z[^0-9]]", 100) + "\"")) + "]", 0, "",
       3},
      {"characters named late in the table on every event",
       "[" + EditCallback(Call(R"("abc")", "search", "\"" + Repeated(R"(\\N{TAG SPACE})", 315) + "\"")) + "]", 0,
       "", 3},
      // A sign-up's three patterns, loaded anew and run on its first event.
      {"a sign-up's three patterns on the first event after each load", "[" + SignUpValidation() + "]", 0, "handled",
       2},
      {"an edit callback logging at level 6 until its budget", "[" + EditCallback(R"(["41", "l"],
           ["3", "l", ["require", "internal.logger"]], )" + Forever(Call(Var("l"), "log", R"(6, "turn")"))) + "]",
       0},
      {"events created with a text of 2^16 CJK units until the run's cap",
       "[" + Doubled("s", R"("\u4e2d")", 16) + ", " +
           CreateCallback(Forever(R"(["log", "made", 1, ["8", "text", {"var": "s"}]])")) + "]",
       0},
      // Texts of CJK units, three bytes each in UTF-8, moved between a
      // program and the host wherever one is handed over or back: a
      // parameter's name and value, an event's name, a created event's
      // name, a setting's name.
      {"a parameter named by 2^20 CJK units set over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " +
           EditCallback(Forever(Call(ev, "setParamValue", R"({"var": "s"}, 1)"))) + "]",
       0},
      {"a parameter named by 2^20 CJK units looked for over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " + EditCallback(Forever(Call(ev, "getParamValue", Var("s")))) + "]",
       0},
      {"a parameter of 2^20 CJK units read over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " +
           EditCallback(Call(ev, "setParamValue", R"("p", {"var": "s"})") + ", " +
                        Forever(Call(ev, "getParamValue", R"("p")"))) +
           "]",
       0},
      {"an event renamed to 2^20 CJK units over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " + EditCallback(Forever(Call(ev, "setEventName", Var("s")))) + "]",
       0},
      {"the name of an event renamed to 2^20 CJK units read over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " +
           EditCallback(Call(ev, "setEventName", Var("s")) + ", " + Forever(Call(ev, "getEventName"))) + "]",
       0},
      {"a setting named by 2^20 CJK units looked up over and over",
       "[" + Doubled("s", R"("\u4e2d")", 20) + ", " +
           EditCallback(R"(["41", "r"], ["3", "r", ["require", "internal.remoteConfig"]], )" +
                        Forever(Call(Var("r"), "getValue", R"({"var": "s"}, 0)"))) +
           "]",
       0},
      {"a parameter keyed by 2^20 CJK units stored",
       "[" + Doubled("s", R"("\u4e2d")", 20) + R"(, ["41", "m"], ["3", "m", ["8", {"var": "s"}, 1]], )" +
           EditCallback(Forever(Call(ev, "setParamValue", R"("p", {"var": "m"})"))) + "]",
       0},
      {"events created with a parameter named by 2^16 CJK units until the run's cap",
       "[" + Doubled("s", R"("\u4e2d")", 16) + R"(, ["41", "m"], ["3", "m", ["8", {"var": "s"}, 1]], )" +
           CreateCallback(Forever(R"(["log", "made", 1, {"var": "m"}])")) + "]",
       0},
      {"events created with a name of 2^16 CJK units until the run's cap",
       "[" + Doubled("s", R"("\u4e2d")", 16) + ", " + CreateCallback(Forever(R"(["log", {"var": "s"}, 1, ["8"]])")) +
           "]",
       0},
      {"lines of 2^15 CJK units logged at level 6 until the run's cap",
       "[" + Doubled("s", R"("\u4e2d")", 15) + ", " + EditCallback(R"(["41", "l"],
           ["3", "l", ["require", "internal.logger"]], )" + Forever(Call(Var("l"), "log", R"(6, {"var": "s"})"))) + "]",
       0},
      {"a create callback logging events until its budget",
       "[" + CreateCallback(Forever(R"(["log", "made", 1, ["8", "n", 1, "s", "text"]])")) + "]", 0},
      {"the application's details asked for over and over",
       "[" + EditCallback(R"(["41", "m"], ["3", "m", ["require", "internal.appMetadata"]], )" + Forever(R"(["m"])")) + "]", 0},
      {"a setting that is not there looked up over and over",
       "[" + EditCallback(R"(["41", "r"], ["3", "r", ["require", "internal.remoteConfig"]], )" +
                          Forever(Call(Var("r"), "getValue", R"("no such setting", 0)"))) +
           "]",
       0},
      // A parameter read again is a copy of the run's conversion, charged
      // for what the copy makes.
      OverAPurchase({"a purchase's 8,200 item entries read over and over",
                     "[" + EditCallback(Forever(Call(ev, "getParamValue", R"("items")"))) + "]", 0}),
      OverAPurchase({"a purchase read whole over and over", "[" + EditCallback(Forever(Call(ev, "getParams"))) + "]", 0}),
      // A name added to an item of a copy makes the index of names it
      // shares with the kept conversion its own.
      OverAPurchase({"a purchase's items each given a name of their own, every read kept",
                     "[" +
                         EditCallback(R"(["41", "kept", "r"], ["3", "kept", ["7"]],
                             ["42", true, ["44"], false, ["46", ["3", "r", )" +
                                      Call(ev, "getParamValue", R"("items")") +
                                      R"(], ["64", "item", {"var": "r"}, ["46", ["43", {"var": "item"}, "z", 1]]], )" +
                                      Call(Var("kept"), "push", Var("r")) + "]]") +
                         "]",
                     0}),
      {"999 edit callbacks over 40,000 parameters",
       R"([["41", "reg", "j"], ["3", "reg", ["require", "internal.registerCallback"]], ["3", "j", 0],
           ["42", ["23", {"var": "j"}, 999], ["3", "j", ["0", {"var": "j"}, 1]], false,
             ["46", ["reg", 0, ["51", "cb", ["7", "ev"], ["36", 0]], ["8", "type", "edit"]]]]])",
       40000, "unchanged"},
  };
  return programs;
}

// One program made ready to run: parsed, and loaded into event editing when
// it edits events.
class Run {
 public:
  explicit Run(const Program& p) : program_(p) {
    std::string error;
    parsed_ = APMPTestNotation::parseProgramText(p.instructions, &instructions_, &error);
    if (!parsed_ || p.eventParameters < 0) return;
    loaded_ = load();
    APMPPlatformObject::Dictionary parameters;
    if (p.overAPurchase) parameters = PurchaseAtTheLimits();
    for (int i = 0; i < p.eventParameters; ++i) {
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'p');
      parameters[name] = APMPPlatformObject::integer(i);
    }
    event_ = APMPEvent("purchase", 1, std::move(parameters));
  }
  // The runs the last run() made: its events up to the one that set the program aside.
  int runs() const { return runs_; }
  bool ready() const { return parsed_ && (program_.eventParameters < 0 || loaded_); }
  // The event editing of a program that handles events, for what its last run left.
  const APMPEventEditing* editing() const { return editing_.get(); }
  const APMPError& loadError() const { return loadError_; }

  // The run itself: the result's debug text ("handled" for an event) and its error.
  APMPError run(std::string* value) {
    APMPError error;
    if (program_.eventParameters >= 0) {
      // A program handling many events starts anew each run, as after a new configuration.
      if (program_.events > 1 && !load()) return loadError_;
      runs_ = 0;
      for (int i = 0; i < program_.events; ++i) {
        error = APMPError();
        if (!editing_->setAside()) ++runs_;
        bool handled = editing_->handleEvent(event_, &error);
        *value = handled ? "handled" : "unchanged";
      }
      return error;
    }
    APMPRuntime runtime;
    APMPHeapScope active(runtime.heap());
    *value = runtime.executeStatements(instructions_.instructions, &error).debugString();
    return error;
  }
  // A run of a program that handles no event in one load kept for the
  // Run's life: the first call is the load's first run, each later one a
  // run of that load after it.
  APMPError runInLoad(std::string* value) {
    if (!kept_) kept_ = std::make_unique<APMPRuntime>();
    // Each run has its budget anew, as each event of a load has.
    kept_->resetInstructionCount();
    APMPError error;
    APMPHeapScope active(kept_->heap());
    *value = kept_->executeStatements(instructions_.instructions, &error).debugString();
    return error;
  }

 private:
  bool load() {
    editing_ = std::make_unique<APMPEventEditing>();
    editing_->setModuleCreator(
        [] {
          return std::optional<APMPRuntimeValue>(
              APMPRuntimeValue(new APMPMessageLogger(std::make_shared<APMTesselLogger>())));
        },
        u"internal.logger");
    // Stand-ins of the configuration layer's modules: a settings lookup
    // under a lock, and the application's details made anew on each call.
    editing_->setModuleCreator(
        [] {
          return std::optional<APMPRuntimeValue>(APMPRuntimeValue(
              new APMPKeyValueStore(u"internal.remoteConfig", [](const std::string& key) -> std::optional<std::string> {
                static std::mutex mu;
                static const std::map<std::string, std::string> settings{{"measurement.max_events_per_day", "100000"}};
                std::lock_guard<std::mutex> lock(mu);
                auto it = settings.find(key);
                if (it == settings.end()) return std::nullopt;
                return it->second;
              })));
        },
        u"internal.remoteConfig");
    editing_->setModuleCreator(
        [] {
          return std::optional<APMPRuntimeValue>(APMPRuntimeValue(new APMPObjectProvider(u"internal.appMetadata", [] {
            return APMPPlatformObject::dictionary({{"platform", APMPPlatformObject::string("ios")},
                                                   {"package_name", APMPPlatformObject::string("com.example.facility")},
                                                   {"kvl_version", APMPPlatformObject::integer(110000)},
                                                   {"app_version", APMPPlatformObject::string("4.2.1")}});
          })));
        },
        u"internal.appMetadata");
    return editing_->loadProgram(instructions_, &loadError_);
  }

  const Program& program_;
  APMPProgram instructions_;
  bool parsed_ = false;
  bool loaded_ = false;
  int runs_ = 1;
  APMPError loadError_;
  std::unique_ptr<APMPEventEditing> editing_;
  APMPEvent event_;
  std::unique_ptr<APMPRuntime> kept_;
};

}  // namespace hostile
