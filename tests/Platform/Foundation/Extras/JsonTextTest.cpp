/*
 * Checks JsonText as a guarded layer over the nlohmann library, for writing and for reading.
 * Writing must repair ill-formed UTF-8 instead of throwing. Reading must agree with the library on
 * ordinary texts but stop at limits on nesting depth and value count. Failures are checked in both
 * forms: read() returns a status with a reason, while parse() returns a discarded value.
 */
#include "Platform/Foundation/JsonText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/IllFormedUtf8.h"

namespace {

using platform::JsonText;

TEST(JsonTextTest, EachIllFormedByteInTextsAndKeysBecomesOneReplacementCharacter) {
  for (const auto& c : testsupport::Utf8RepairCases()) {
    // The library's own dump() throws on ill-formed UTF-8 by default, so the expected text is
    // dumped from a value built with the strings already repaired.
    nlohmann::json plain = {{"t", c.raw}, {"list", {c.raw, 1}}};
    plain[c.raw] = true;
    nlohmann::json expected = {{"t", c.repaired}, {"list", {c.repaired, 1}}};
    expected[c.repaired] = true;
    std::string text;
    ASSERT_NO_THROW(text = JsonText::dump(plain)) << c.name;
    EXPECT_EQ(text, expected.dump()) << c.name;

    // An ordered object keeps insertion order, so the full text can be spelled out. The second
    // argument to dump() is the indent, here one space per level.
    nlohmann::ordered_json ordered;
    ordered["z"] = c.raw;
    ordered[c.raw] = nlohmann::ordered_json::array({c.raw});
    ASSERT_NO_THROW(text = JsonText::dump(ordered, 1)) << c.name;
    EXPECT_EQ(text, "{\n \"z\": \"" + c.repaired + "\",\n \"" + c.repaired + "\": [\n  \"" + c.repaired + "\"\n ]\n}")
        << c.name;
  }
}

}  // namespace

namespace {

// Wraps inner in depth arrays or, for any open other than '[', in objects with the key "k".
// Nested(2, '[') gives [[0]] and Nested(2, '{') gives {"k":{"k":0}}.
std::string Nested(int depth, char open, const std::string& inner = "0") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"k\":";
  text += inner;
  for (int i = 0; i < depth; ++i) text += open == '[' ? "]" : "}";
  return text;
}

// Within its limits, reading gives what the library's own reader gives, and
// refuses what it refuses.
TEST(JsonTextTest, ReadsOrdinaryTextsAsTheLibraryDoes) {
  // The nested texts sit exactly at the default depth of 64, where only containers count and the
  // innermost 0 does not. The mixed one has 62 arrays, an object and one more array.
  const std::vector<std::string> texts{
      R"({"a":1,"b":[true,false,null],"c":{"d":"e\u00e9\ud83d\ude00","f":-0.5e3}})",
      R"([18446744073709551615,-9223372036854775808,1.7976931348623157e308,"\\\"\/\b\f\n\r\t"])",
      R"(  "text with spaces"  )",
      "42",
      "[]",
      "{}",
      R"({"a":1,"a":2})",
      Nested(64, '['),
      Nested(64, '{'),
      Nested(62, '[', "{\"x\":[1]}"),
      // Refused by both.
      "",
      "[1,]",
      "{'a':1}",
      "1 2",
      "[1e999999]",
      R"({"a":tru})",
      "\"\x01\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    // With exceptions off, the library reports a refused text as a discarded value, which can be
    // compared with read().ok().
    const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto read = JsonText::read(text);
    ASSERT_EQ(read.ok(), !plain.is_discarded()) << read.status().message();
    if (read.ok()) {
      EXPECT_EQ(*read, plain);
    } else {
      EXPECT_TRUE(read.status().IsInvalidArgument());
      EXPECT_TRUE(JsonText::parse(text).is_discarded());
    }
  }
}

// Past its limits a text is refused, as it is read and with the reason: a
// nesting far too deep does not exhaust the stack, nor does a long text
// grow the value. The reason never quotes the text.
TEST(JsonTextTest, RefusesWhatPassesItsLimitsAndSaysWhy) {
  struct Case {
    const char* name;
    std::string text;
    JsonText::Limits limits;
    std::string reason;
  };
  std::string manyValues = "[";
  // The 1000 empty objects plus the array around them make 1001 values, one more than the limit of
  // 1000 used below.
  for (int i = 0; i < 1000; ++i) manyValues += i ? ",{}" : "{}";
  manyValues += "]";
  // Byte positions count from 1: the NUL follows two braces, so it is byte 3. The explicit length
  // of 5 keeps it in the string. A number out of range is reported at its last character, byte 9
  // of "[1e999999]".
  const std::vector<Case> cases{
      {"arrays one level too deep", Nested(65, '['), {}, "JSON nested deeper than 64 levels"},
      {"objects one level too deep", Nested(65, '{'), {}, "JSON nested deeper than 64 levels"},
      {"300,000 arrays deep", std::string(300000, '[') + std::string(300000, ']'), {},
       "JSON nested deeper than 64 levels"},
      {"300,000 arrays deep, unclosed", std::string(300000, '['), {}, "JSON nested deeper than 64 levels"},
      {"a lower limit", Nested(3, '['), {.maxDepth = 2}, "JSON nested deeper than 2 levels"},
      {"too many values", manyValues, {.maxValues = 1000}, "JSON of more than 1000 values"},
      {"a NUL after the value", std::string("{}\0{}", 5), {}, "not valid JSON at byte 3: unexpected NUL byte"},
      {"a bad literal", R"({"password": s3cret})", {}, "not valid JSON at byte 14: invalid literal"},
      {"a number too large", "[1e999999]", {}, "not valid JSON at byte 9: number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = JsonText::read(c.text, c.limits);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.status().IsInvalidArgument());
    // Only the start of the message is compared, so more detail may follow the reason.
    EXPECT_EQ(read.status().message().substr(0, c.reason.size()), c.reason) << read.status().message();
    EXPECT_EQ(read.status().message().find("s3cret"), std::string::npos) << read.status().message();
    EXPECT_TRUE(JsonText::parse(c.text, c.limits).is_discarded());
  }
  // At the limits exactly, the text reads.
  EXPECT_TRUE(JsonText::read(Nested(2, '['), {.maxDepth = 2}).ok());
  EXPECT_TRUE(JsonText::read(manyValues, {.maxValues = 1001}).ok());
}

}  // namespace
