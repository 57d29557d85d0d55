/*
 * Pins down how interpreter values turn into text, numbers, booleans and host objects, and how
 * they compare. The text and number tables call the conversion functions directly, while the
 * conversion and array tables hand small JSON programs to RunCases with the result expected from
 * each. The remaining tests build values by hand inside a runtime and a heap scope declared before
 * them. Values made to contain themselves are emptied again before the test ends.
 */
#include <cmath>

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/APMPText.h"
#include "tests/Analytics/Interpreter/InterpreterTestSupport.h"

// Plain decimals run from 0.000001 up to just below 1e21; 1e-7 and 1e21 switch to an exponent.
// Digits are the fewest that read back as the same double, up to 17, as 0.1 + 0.2 shows. Negative
// zero loses its sign.
TEST(Values, NumberText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {0.0, "0"}, {-0.0, "0"},
      {100, "100"}, {1e21, "1e+21"}, {0.000001, "0.000001"}, {1e-7, "1e-7"}, {0.1, "0.1"},
      {-2.5, "-2.5"}, {123456789012345680000.0, "123456789012345680000"}, {1.5e300, "1.5e+300"},
      {1.0 / 3, "0.3333333333333333"}, {1.00000762939453125, "1.0000076293945312"}, {4294967295.0, "4294967295"},
      {-12345, "-12345"}, {9007199254740991.0, "9007199254740991"}, {9007199254740992.0, "9007199254740992"},
      {1e20, "100000000000000000000"}, {-0.000123, "-0.000123"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"}, {0.1 + 0.2, "0.30000000000000004"}, {-1e-7, "-1e-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(APMPUtf8(APMPNumberToText(c.value)), c.text) << c.value;
}

TEST(Values, TextEncodings) {
  // Ill-formed input never fails: each byte or unit that is not part of a
  // character reads as U+FFFD.
  const struct {
    // A sequence cut short gives one U+FFFD for each byte, so E2 82 gives two. The space in the
    // last input also ends the hex escape, which would otherwise take in the letter a.
    const char* utf8;
    std::u16string utf16;
  } decoded[] = {
      {"", u""}, {"plain", u"plain"}, {"caf\xC3\xA9", u"caf\u00e9"}, {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"}, {"\xC3", u"\uFFFD"}, {"\xE2\x82", u"\uFFFD\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"}, {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF a", u"\uFFFD a"},
  };
  for (const auto& c : decoded) EXPECT_EQ(APMPUtf16(c.utf8), c.utf16) << c.utf8;
  const struct {
    std::u16string utf16;
    const char* utf8;
  } encoded[] = {
      {u"", ""}, {u"caf\u00e9", "caf\xC3\xA9"}, {u"\u20ac", "\xE2\x82\xAC"}, {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"}, {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
  };
  for (const auto& c : encoded) EXPECT_EQ(APMPUtf8(c.utf16), c.utf8) << c.utf8;
}

// Blank text is 0 and anything left over after the number gives NaN. A sign is fine on digits, but
// only minus is accepted before Infinity. Overflow such as 1e400 gives infinity, and non-ASCII
// digits are refused.
TEST(Values, TextNumber) {
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {
      {u" 42 ", 42}, {u"", 0}, {u"   ", 0}, {u"\n\t7\u00a0", 7}, {u"0x10", NAN}, {u"12abc", NAN},
      {u"NaN", NAN}, {u"Infinity", INFINITY}, {u"-Infinity", -INFINITY}, {u"+Infinity", NAN},
      {u"1e3", 1000}, {u"-1.5E-1", -0.15}, {u".5", 0.5}, {u"5.", 5}, {u".", NAN}, {u"1e", NAN},
      {u"+3", 3}, {u"1e400", INFINITY}, {u"\u0661", NAN},
  };
  for (const auto& c : cases) {
    double d = APMPTextToNumber(c.text);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(d)) << APMPUtf8(c.text);
    else EXPECT_EQ(d, c.value) << APMPUtf8(c.text);
  }
}

// The programs with 27 and 28 show the form negated: [5] has number form 5 and gives -5, and a map
// counts as true and gives false. Null and undefined join as empty text but keep their commas,
// hence three commas between 1 and 2.
TEST(Values, Conversions) {
  RunCases({
      {"array [1,2] has number form NaN", R"([["27", ["7", 1, 2]]])", "NaN"},
      {"array [5] has number form 5", R"([["27", ["7", 5]]])", "-5"},
      {"empty array has number form 0", R"([["27", ["7"]]])", "0"},
      {"empty array string form", R"([["0", "", ["7"]]])", "\"\""},
      {"null number form", R"([["27", ["45"]]])", "0"},
      {"function string form is its name", R"([["0", "", ["51", "fname", ["7"]]]])", "\"fname\""},
      {"map boolean form", R"([["28", ["8"]]])", "false"},
      {"NaN is false", R"([["28", {"number": "NaN"}]])", "true"},
      {"join skips null and undefined", R"([["0", "", ["7", 1, ["45"], ["44"], 2]]])", "\"1,,,2\""},
  });
}

// Writing index 5 of an empty array makes its length 6, and the five holes join as five commas
// before x. Lengths that are negative, fractional or not numeric end in 11, and a write to null
// ends in 6, while a read from null just gives undefined.
TEST(Values, ArrayProperties) {
  RunCases({
      {"write index 5 of empty array", R"([["41", "a"], ["3", "a", ["7"]], ["43", {"var": "a"}, 5, "x"],
          ["0", "", {"var": "a"}]])", "\",,,,,x\""},
      {"count after write", R"([["41", "a"], ["3", "a", ["7"]], ["43", {"var": "a"}, 5, "x"],
          ["16", {"var": "a"}, "length"]])", "6"},
      {"length -1", R"([["43", ["7"], "length", -1]])", "", 11},
      {"length 1.5", R"([["43", ["7"], "length", 1.5]])", "", 11},
      {"length text", R"([["43", ["7"], "length", "abc"]])", "", 11},
      {"length string 2 truncates", R"([["41", "a"], ["3", "a", ["7", 1, 2, 3]], ["43", {"var": "a"}, "length", "2"],
          {"var": "a"}])", "[1, 2]"},
      {"longer length reads undefined", R"([["41", "a"], ["3", "a", ["7"]], ["43", {"var": "a"}, "length", 3],
          ["16", {"var": "a"}, 1]])", "undefined"},
      {"hole is not own", R"([["41", "a"], ["3", "a", ["7"]], ["43", {"var": "a"}, "length", 3],
          ["2", {"var": "a"}, "hasOwnProperty", ["7", 1]]])", "false"},
      {"named property", R"([["41", "a"], ["3", "a", ["7"]], ["43", {"var": "a"}, "k", 4],
          ["16", {"var": "a"}, "k"]])", "4"},
      {"string index key", R"([["16", ["7", "x", "y"], "1"]])", "\"y\""},
      {"property on null", R"([["43", ["45"], "k", 1]])", "", 6},
      {"property read on null", R"([["16", ["45"], "k"]])", "undefined"},
      {"property write on number ignored", R"([["43", 5, "k", 1]])", "1"},
  });
}

TEST(Values, Equality) {
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  // Unlike the double comparison, NaN equals NaN here; the next line shows that a number and its
  // text are not converted to match.
  EXPECT_TRUE(APMPRuntimeValue::number(NAN).isEqualTo(APMPRuntimeValue::number(NAN)));
  EXPECT_FALSE(APMPRuntimeValue::number(1).isEqualTo(APMPRuntimeValue::string(u"1")));
  APMPRuntimeValue a(new APMPArrayValue({APMPRuntimeValue::number(1), APMPRuntimeValue::string(u"x")}));
  APMPRuntimeValue b(new APMPArrayValue({APMPRuntimeValue::number(1), APMPRuntimeValue::string(u"x")}));
  EXPECT_TRUE(a.isEqualTo(b));
  APMPRuntimeValue m1(new APMPMapValue());
  APMPRuntimeValue m2(new APMPMapValue());
  // The maps hold two separate arrays with equal contents, so this passes only if values are
  // compared by content.
  m1.asMap()->properties().setValue(u"k", a);
  m2.asMap()->properties().setValue(u"k", b);
  EXPECT_TRUE(m1.isEqualTo(m2));
  m2.asMap()->properties().setValue(u"j", b);
  EXPECT_FALSE(m1.isEqualTo(m2));
  // Self-containing arrays: a pair already under comparison answers false.
  a.asArray()->elements().push_back(a);
  b.asArray()->elements().push_back(b);
  // Both arrays are now [1, "x", itself], so their third elements lead back to the pair being
  // compared. Comparing a with itself must be settled before such a walk, or it would answer false
  // too.
  EXPECT_FALSE(a.isEqualTo(b));
  EXPECT_TRUE(a.isEqualTo(a));
  // Breaks the cycles, so neither array still holds itself when the test ends.
  a.asArray()->elements().clear();
  b.asArray()->elements().clear();
}

TEST(Values, PropertyMapImmutability) {
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  APMPPropertyMap map;
  APMPStringValue* k = runtime.heap()->intern(u"k");
  // Fixes this one name while the map itself is still open. The later write and removal are
  // ignored without an error, so the value stays 1.
  map.setImmutableValue(k, APMPRuntimeValue::number(1));
  map.setValue(k, APMPRuntimeValue::number(2));
  map.removeValueForName(k);
  EXPECT_EQ(map.valueForName(k).debugString(), "1");
  // From here the whole map is closed, so even the new name j is not added.
  map.makeImmutable();
  map.setValue(u"j", APMPRuntimeValue::number(3));
  EXPECT_FALSE(map.hasName(u"j"));
}

TEST(Values, ConversionToObjects) {
  APMPRuntime runtime;
  APMPHeapScope active(runtime.heap());
  APMPError error;
  EXPECT_TRUE(APMPRuntimeEntityConverter::objectFromRuntimeValue(APMPRuntimeValue::null(), &error).isNil());
  EXPECT_EQ(APMPRuntimeEntityConverter::objectFromRuntimeValue(APMPRuntimeValue(), &error).stringValue(), "");
  EXPECT_EQ(APMPRuntimeEntityConverter::objectFromRuntimeValue(APMPRuntimeValue::boolean(true), &error).doubleValue(), 1);
  EXPECT_EQ(APMPRuntimeEntityConverter::objectFromRuntimeValue(APMPRuntimeValue::string(u"42"), &error).doubleValue(), 42);
  EXPECT_EQ(APMPRuntimeEntityConverter::objectFromRuntimeValue(APMPRuntimeValue::string(u"x"), &error).stringValue(), "x");
  APMPRuntimeValue map(new APMPMapValue());
  // A null entry is left out of the resulting dictionary, which is why its size is 1 and not 2.
  map.asMap()->properties().setValue(u"gone", APMPRuntimeValue::null());
  map.asMap()->properties().setValue(u"kept", APMPRuntimeValue::number(2));
  APMPPlatformObject o = APMPRuntimeEntityConverter::objectFromRuntimeValue(map, &error);
  EXPECT_FALSE(error);
  EXPECT_EQ(o.dictionaryValue().size(), 1u);
  // A self-containing value cannot become a host object.
  map.asMap()->properties().setValue(u"self", map);
  APMPRuntimeEntityConverter::objectFromRuntimeValue(map, &error);
  EXPECT_TRUE(error.isInterpreter(10));
  map.asMap()->properties().clear();
  // The error still holds code 10 from the self-containing map, so it is reset before the next
  // conversion.
  error = APMPError();
  // Host objects: booleans stay booleans, integers become numbers.
  APMPPlatformObject::Dictionary d{{"b", APMPPlatformObject::boolean(true)}, {"i", APMPPlatformObject::integer(3)}};
  APMPRuntimeValue v = APMPRuntimeEntityConverter::runtimeValueFromNSObject(APMPPlatformObject::dictionary(d), &error);
  EXPECT_EQ(v.debugString(), "{b: true, i: 3}");
}
