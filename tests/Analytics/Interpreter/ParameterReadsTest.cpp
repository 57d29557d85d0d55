// A parameter read again in one run is handed out as a copy of its first
// conversion: the copy must be what a conversion anew makes, of objects of
// its own, for every shape a host value may take; and it costs a small part
// of the conversion it saves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPParameterReads.h"
#include "Analytics/Interpreter/APMPRuntime.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"

namespace {

using Object = APMPPlatformObject;

// Every array and map of a value, in order.
void Containers(const APMPRuntimeValue& v, std::vector<const APMPHeapObject*>* out) {
  if (const APMPArrayValue* a = v.asArray()) {
    out->push_back(a);
    for (const APMPRuntimeValue& e : a->elements()) Containers(e, out);
  } else if (const APMPMapValue* m = v.asMap()) {
    out->push_back(m);
    for (const auto& e : m->properties().entries()) Containers(e.value, out);
  }
}

Object Nested(int depth) {
  Object o = Object::string("bottom");
  for (int i = 0; i < depth; ++i) o = i % 2 ? Object::array({o, Object::integer(i)}) : Object::dictionary({{"d", o}});
  return o;
}

std::vector<std::pair<std::string, Object>> HostValues() {
  Object::Dictionary wide;
  for (int i = 0; i < 300; ++i) wide["k" + std::to_string(i)] = i % 2 ? Object::integer(i) : Object::number(i + 0.5);
  return {
      {"a text", Object::string("Zapato de piel n\u00famero 42")},
      {"CJK and emoji", Object::string("\u6771\u4eac \xF0\x9F\x98\x80")},
      {"an empty text", Object::string("")},
      {"a whole number", Object::integer(-7)},
      {"a fraction", Object::number(2.5)},
      {"a boolean", Object::boolean(true)},
      {"an empty array", Object::array({})},
      {"an empty dictionary", Object::dictionary({})},
      {"an array holding nothing", Object::array({Object(), Object::string("x"), Object()})},
      {"a dictionary of a few", Object::dictionary({{"b", Object::boolean(false)}, {"n", Object::integer(3)},
                                                    {"s", Object::string("\u00e9")}})},
      {"a dictionary of 300 (its names indexed)", Object::dictionary(wide)},
      {"items in a dictionary", Object::dictionary({{"items", Object::array({Object::dictionary(wide),
                                                                               Object::dictionary(wide)})}})},
      {"nested 100 deep", Nested(100)},
      {"a purchase at the engine's limits", Object::dictionary(hostile::PurchaseAtTheLimits())},
  };
}

}  // namespace

TEST(ParameterReads, ACopyIsWhatAConversionAnewMakesOfObjectsOfItsOwn) {
  for (const auto& [name, object] : HostValues()) {
    SCOPED_TRACE(name);
    APMPRuntime runtime;
    APMPHeapScope active(runtime.heap());
    APMPExec& x = runtime.exec();
    APMPError error;
    const APMPRuntimeValue plain = APMPRuntimeEntityConverter::runtimeValueFromNSObject(object, &error, &x);
    ASSERT_FALSE(error);
    APMPParameterReads reads;
    std::vector<APMPRuntimeValue> read;
    for (int i = 0; i < 3; ++i) {
      read.push_back(reads.read(object, x, &error));
      ASSERT_FALSE(error);
      EXPECT_EQ(read.back().debugString(), plain.debugString());
      EXPECT_TRUE(read.back().isEqualTo(plain));
    }
    // No array or map is shared by two reads, nor twice within one.
    std::vector<const APMPHeapObject*> all;
    for (const APMPRuntimeValue& r : read) Containers(r, &all);
    Containers(plain, &all);
    EXPECT_EQ(std::set<const APMPHeapObject*>(all.begin(), all.end()).size(), all.size());
  }
}

TEST(ParameterReads, AReadAgainCostsASmallPartOfItsConversion) {
  const Object purchase = Object::dictionary(hostile::PurchaseAtTheLimits());
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  APMPExec& x = runtime.exec();
  APMPParameterReads reads;
  APMPError error;
  reads.read(purchase, x, &error);
  const uint64_t first = x.work;
  reads.read(purchase, x, &error);
  const uint64_t again = x.work - first;
  ASSERT_FALSE(error);
  EXPECT_LT(again * 10, first);
  // What it makes: an entry copied is 40 bytes, two a unit.
  EXPECT_GE(again, 200 * 41 * sizeof(APMPPropertyMap::Entry) / 2);
  // Another host value of equal content is converted on its own.
  const Object other = Object::dictionary(hostile::PurchaseAtTheLimits());
  const uint64_t before = x.work;
  reads.read(other, x, &error);
  EXPECT_GT((x.work - before) * 10, first * 9);
  // Once the run is over, it is converted again.
  reads.clear();
  const uint64_t cleared = x.work;
  reads.read(purchase, x, &error);
  EXPECT_GT((x.work - cleared) * 10, first * 9);
}

// A copy the work left cannot pay for ends with 18 part way, and the kept
// conversion is still whole for the next read.
TEST(ParameterReads, ACopyPastTheWorkLeftEndsWith18) {
  const Object purchase = Object::dictionary(hostile::PurchaseAtTheLimits());
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  APMPExec& x = runtime.exec();
  APMPParameterReads reads;
  APMPError error;
  const std::string whole = reads.read(purchase, x, &error).debugString();
  ASSERT_FALSE(error);
  x.work = APMPExec::kWorkBudget - 50000;
  EXPECT_TRUE(reads.read(purchase, x, &error).isUndefined());
  EXPECT_TRUE(error.isInterpreter(18));
  runtime.resetInstructionCount();
  runtime.beginRun();
  error = APMPError();
  EXPECT_EQ(reads.read(purchase, x, &error).debugString(), whole);
  EXPECT_FALSE(error);
}

// A name added to an item of a read makes the item's index of names its own
// first (a copy shares its conversion's until then): what that makes is paid
// for at two bytes a unit as the copy is, however many reads a program keeps.
TEST(ParameterReads, ANameAddedToACopyPaysForTheIndexItMakesItsOwn) {
  const Object items = Object::dictionary(hostile::PurchaseAtTheLimits()).dictionaryValue().at("items");
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  APMPExec& x = runtime.exec();
  APMPParameterReads reads;
  APMPError error;
  reads.read(items, x, &error);
  ASSERT_FALSE(error);
  const size_t heldBefore = runtime.heap()->footprint();
  const uint64_t workBefore = x.work;
  for (int i = 0; i < 5; ++i) {
    const std::u16string name = u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    runtime.globalScope()->setValue(name, reads.read(items, x, &error));
    ASSERT_FALSE(error);
    const RunResult r = RunIn(runtime, R"([["64", "item", {"var": "r)" + std::to_string(i) +
                                           R"("}, ["46", ["43", {"var": "item"}, "added", 1]]]])");
    ASSERT_FALSE(r.error) << r.error.code;
  }
  const size_t held = runtime.heap()->footprint() - heldBefore;
  EXPECT_LE(held, 2 * (x.work - workBefore));
  // Each read's items hold the name; the kept conversion and the next read do not.
  EXPECT_EQ(RunIn(runtime, R"([["16", ["16", {"var": "r4"}, 199], "added"]])").value, "1");
  runtime.globalScope()->setValue(u"again", reads.read(items, x, &error));
  EXPECT_EQ(RunIn(runtime, R"([["16", ["16", {"var": "again"}, 0], "added"]])").value, "undefined");
  EXPECT_EQ(RunIn(runtime, R"([["16", ["16", {"var": "again"}, 0], "item_id"]])").value, "\"value of item_id\"");
}
