/*
 * Pins down which names, values, origins and arrays the data type validator accepts, and which
 * error code and log line each refusal gives. Most tests are tables of inputs with the expected
 * verdict and code. The code starts at -1 before a check, so a result of 0 proves that success
 * writes it too. Log lines arrive through the monitor, so the fixture waits for its pending work
 * before it searches the capture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMValue.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/IllFormedUtf8.h"

namespace {

using V = APMDataTypeValidator;

// Repeats a whole unit, so for a multi-byte character the count is in characters, not bytes. A
// count of zero or less gives an empty string.
std::string Repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

class ValidationTest : public ::testing::Test {
 protected:
  // Lets late log lines arrive while this test's capture still exists, since it is destroyed with
  // the fixture.
  void TearDown() override { APMMeasurementMonitor().waitForPendingWork(); }
  // Searches everything captured since the last clear, so a test that expects a line to be absent
  // has to clear first.
  bool Logged(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    return capture_.contains(fragment);
  }
  platform::LogCapture capture_;
};

TEST_F(ValidationTest, EventNames) {
  // Each row is run through both the public and the internal check, but only the public code is
  // compared.
  struct Case {
    std::string name;
    bool publicOk;
    int64_t publicCode;
    bool internalOk;
  };
  // The public codes are 1 for empty, 2 for too long, 3 for a bad character or first character and
  // 4 for a reserved name or prefix. Internal names may be reserved and may start with a digit or
  // an underscore, but the length limit and the ban on hyphens hold for them too.
  const Case cases[] = {
      {Repeat("a", 40), true, 0, true},
      {Repeat("a", 41), false, 2, false},
      {Repeat("\xF0\x9F\x98\x80", 40), false, 3, false},  // emoji are no letters
      {"caf\xC3\xA9_\xD0\xB4\xD0\xB0", true, 0, true},      // accented and Cyrillic letters
      {"screen_view", true, 0, true},
      {"first_open", false, 4, true},
      {"ad_impression", true, 0, true},
      {"tq_custom", false, 4, true},
      {"trivandel_x", false, 4, true},
      {"1abc", false, 3, true},
      {"_abc", false, 3, true},
      {"a-b", false, 3, false},
      {"", false, 1, false},
  };
  for (const auto& c : cases) {
    int64_t code = -1;
    EXPECT_EQ(V::isValidPublicEventName(c.name, &code), c.publicOk) << c.name;
    EXPECT_EQ(code, c.publicCode) << c.name;
    // The code pointer is optional, and a null one is passed here.
    EXPECT_EQ(V::isValidInternalEventName(c.name, nullptr), c.internalOk) << c.name;
  }
}

TEST_F(ValidationTest, LengthsCountCodePoints) {
  // 40 two-unit characters that are letters (mathematical script letters).
  std::string letters = Repeat("\xF0\x9D\x92\x9C", 40);
  int64_t code = -1;
  // Each letter takes four bytes in UTF-8 and two units in UTF-16, so 40 of them are 160 bytes or
  // 80 units. They pass the limit of 40 only because code points are counted.
  EXPECT_TRUE(V::isValidPublicEventName(letters, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(V::isValidString(Repeat("\xF0\x9F\x98\x80", 100), 0, 100, V::kEventParameterValue, &code));
  // One code point over the maximum of 100 is enough to fail, while exactly 100 passes.
  EXPECT_FALSE(V::isValidString(Repeat("\xF0\x9F\x98\x80", 101), 0, 100, V::kEventParameterValue, &code));
  EXPECT_EQ(code, 2);
}

TEST_F(ValidationTest, MessagesAndCodes) {
  int64_t code = -1;
  EXPECT_FALSE(V::isValidPublicEventName("first_open", &code));
  EXPECT_TRUE(Logged("[I-ACS013006] Event name is reserved. Ignoring event: first_open"));
  EXPECT_FALSE(V::isValidPublicEventName("1x", &code));
  EXPECT_TRUE(Logged("[I-ACS013003] Event name must start with a letter: 1x"));
  EXPECT_FALSE(V::isValidInternalEventName(Repeat("b", 41), &code));
  EXPECT_TRUE(Logged("Event name is too long. The maximum supported length is 40"));
  // A null value with a minimum length of 1 counts as missing, code 1. The kind 42 gets the
  // general subject "Object" in the message.
  EXPECT_FALSE(V::isValidString(nullptr, 1, 10, 42, &code));
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Logged("Object is required and can't be nil"));
  platform::Value number(5);
  // A value that is present but holds a number is a type error, code 5, and not a missing value.
  EXPECT_FALSE(V::isValidString(&number, 1, 10, V::kEventName, &code));
  EXPECT_EQ(code, 5);
}

TEST_F(ValidationTest, ParameterAndPropertyValues) {
  APMValue empty("");
  int64_t code = -1;
  EXPECT_TRUE(V::isValidPublicEventParameterValue(&empty, &code));
  // Drops earlier lines, so that the search below can prove that the empty value logged nothing.
  capture_.clear();
  EXPECT_FALSE(V::isValidPublicUserAttributeValue(&empty, &code));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(Logged("User property value"));  // no line for an empty value
  EXPECT_FALSE(V::isValidPublicUserAttributeValue(nullptr, &code));
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Logged("User property value cannot be nil"));
  APMValue long37(Repeat("x", 37));
  EXPECT_FALSE(V::isValidInternalUserAttributeValue(&long37, "level", &code));
  // The limit depends on the property's name: 37 characters are too long for "level" but pass for
  // "_id".
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(V::isValidInternalUserAttributeValue(&long37, "_id", &code));
  APMValue number(int64_t{7});
  EXPECT_TRUE(V::isValidPublicUserAttributeValue(&number, &code));
  EXPECT_FALSE(V::isValidPublicUserAttributeName("user_id", &code));
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(V::isValidPublicUserAttributeName("quorvane_x", &code));
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(V::isValidPublicUserAttributeName(Repeat("p", 24), &code));
  // Names of 24 characters pass and 25 is the first length refused.
  EXPECT_FALSE(V::isValidPublicUserAttributeName(Repeat("p", 25), &code));
  platform::Value screen("Home");
  EXPECT_TRUE(V::isValidScreenParameterValue(&screen, &code));
}

// Bytes that are not UTF-8 are no string: every check of a name or a text
// value answers them with code 5 and the subject's "must be of type
// NSString" line, as the codec would refuse them when read back.
TEST_F(ValidationTest, BytesThatAreNotUtf8FailAsNoString) {
  using CheckOf = std::function<bool(const std::string&, int64_t*)>;
  // A value check run on the text as an APMValue.
  const auto onValue = [](bool (*check)(const APMValue*, int64_t*)) -> CheckOf {
    // Wraps a plain check function so that it fits the table. The function pointer is captured by
    // value, and the APMValue lives just for the one call.
    return [check](const std::string& s, int64_t* c) {
      APMValue value(s);
      return check(&value, c);
    };
  };
  const struct {
    const char* subject;
    CheckOf check;
  } checks[] = {
      {"Event name", [](const std::string& s, int64_t* c) { return V::isValidPublicEventName("e" + s, c); }},
      {"Event name", [](const std::string& s, int64_t* c) { return V::isValidInternalEventName("_" + s, c); }},
      {"Event parameter name",
       [](const std::string& s, int64_t* c) { return V::isValidPublicEventParameterName("p" + s, c); }},
      {"Event parameter value", onValue(&V::isValidPublicEventParameterValue)},
      {"Event parameter value", onValue(&V::isValidInternalEventParameterValue)},
      {"User property name",
       [](const std::string& s, int64_t* c) { return V::isValidPublicUserAttributeName("u" + s, c); }},
      {"User property value", onValue(&V::isValidPublicUserAttributeValue)},
      {"User property value",
       [](const std::string& s, int64_t* c) {
         APMValue value(s);
         return V::isValidInternalUserAttributeValue(&value, "_id", c);
       }},
      {"Screen parameter value",
       [](const std::string& s, int64_t* c) {
         platform::Value value(s);
         return V::isValidScreenParameterValue(&value, c);
       }},
      {"Conditional user property value", onValue(&V::isValidConditionalUserPropertyValue)},
  };
  for (const auto& text : testsupport::Utf8RepairCases()) {
    // Text that the repair leaves unchanged was valid UTF-8 to begin with.
    const bool wellFormed = text.raw == text.repaired;
    for (const auto& c : checks) {
      SCOPED_TRACE(std::string(text.name) + ", " + c.subject);
      // Cleared for each pair of text and check, so a type message from the pair before cannot
      // satisfy or spoil this one.
      capture_.clear();
      int64_t code = -1;
      const bool passed = c.check(text.raw, &code);
      // Valid text may still fail a name check with another code, so the verdict is left open and
      // only the type error is ruled out.
      if (wellFormed) {
        // Letters pass as names too; the blank and the emoji do not.
        EXPECT_NE(code, 5);
        EXPECT_FALSE(Logged("must be of type NSString"));
        continue;
      }
      EXPECT_FALSE(passed);
      EXPECT_EQ(code, 5);
      EXPECT_TRUE(Logged(std::string(c.subject) + " must be of type NSString: <"));
    }
  }
}

TEST_F(ValidationTest, Origins) {
  struct Case {
    const char* origin;
    bool ok;
    int64_t code;
  };
  // The part before the plus sign is judged as a name: empty gives 1, and a hyphen gives 3. An
  // origin with no suffix at all gives 6.
  const Case cases[] = {{"app+vrk", true, 0}, {"+vrk", false, 1}, {"app", false, 6}, {"", false, 1},
                        {"a-b+vrk", false, 3}};
  for (const auto& c : cases) {
    int64_t code = -1;
    EXPECT_EQ(V::isValidForwardedEventOrigin(c.origin, &code), c.ok) << c.origin;
    EXPECT_EQ(code, c.code) << c.origin;
  }
  EXPECT_TRUE(V::isValidInternalEventOrigin("auto", nullptr));
  EXPECT_FALSE(V::isValidInternalEventOrigin(Repeat("o", 33), nullptr));
}

TEST_F(ValidationTest, CurrencyNumericAndArrays) {
  struct Currency {
    APMValue value;
    bool ok;
  };
  // A currency code is three letters in either case. A wrong length, a digit and a value that is
  // no string all end in the same code, 9.
  const Currency currencies[] = {{APMValue("usd"), true},  {APMValue("EUR"), true},   {APMValue("US"), false},
                                 {APMValue("U5D"), false}, {APMValue(int64_t{1}), false}};
  for (const auto& c : currencies) {
    int64_t code = -1;
    EXPECT_EQ(V::isValidCurrencyCode(&c.value, &code), c.ok) << c.value.description();
    EXPECT_EQ(code, c.ok ? 0 : 9);
  }
  int64_t code = -1;
  APMValue text("1");
  // Text that looks like a number is not converted, so "1" is refused with code 8.
  EXPECT_FALSE(V::isValidNumericValue(&text, &code));
  EXPECT_EQ(code, 8);
  APMValue real(1.5);
  EXPECT_TRUE(V::isValidNumericValue(&real, &code));
  // One item above the limit; the same call with 200 passes further down.
  EXPECT_FALSE(V::isValidArrayParamForEvent("purchase", "items", 201, false, &code));
  EXPECT_EQ(code, 12);
  // The next calls each spoil one argument of a valid call: the event gives 10, the parameter 11
  // and the flag 13.
  EXPECT_FALSE(V::isValidArrayParamForEvent("custom", "items", 1, false, &code));
  EXPECT_EQ(code, 10);
  EXPECT_FALSE(V::isValidArrayParamForEvent("purchase", "things", 1, false, &code));
  EXPECT_EQ(code, 11);
  EXPECT_FALSE(V::isValidArrayParamForEvent("purchase", "items", 1, true, &code));
  EXPECT_EQ(code, 13);
  EXPECT_TRUE(V::isValidArrayParamForEvent("purchase", "items", 200, false, &code));
  // An item has to be a dictionary. An empty one is enough here, since its contents are not judged
  // by this check.
  EXPECT_FALSE(V::isValidArrayParamItem(platform::Value(1), &code));
  EXPECT_EQ(code, 14);
  EXPECT_TRUE(V::isValidArrayParamItem(platform::Value::dictionary(), &code));
}

}  // namespace
