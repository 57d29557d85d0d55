/*
 * Checks the rules that event parameters are cleaned by, and the helpers around them. Tests hand a
 * parameter set to a sanitiser and look at what survives and at the error it leaves: "_err" holds
 * a code, "_ev" what was refused and "_el" its full length. Typed parameters have a path of their
 * own, and two table-driven tests hold it to the result of the general one. The rest covers error
 * events sent through a hook, name and event predicates, and conversion of values and user
 * attributes. Hooks and configuration are shared state, which the fixture resets around its tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMRawEventData.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/Runtime/CharacterSet.h"

namespace {

using platform::Value;

APMParameterObjects Customs(int count, const std::string& prefix = "p") {
  APMParameterObjects parameters;
  for (int i = 0; i < count; ++i) {
    char name[16];
    // Zero padding makes name order equal to number order up to 99, which tests of "the greatest
    // name" rely on. The buffer holds 15 characters, so the prefix must be short: a cut name would
    // repeat, and emplace would drop the repeat.
    std::snprintf(name, sizeof name, "%s%02d", prefix.c_str(), i);
    parameters.emplace(name, Value(i));
  }
  return parameters;
}

Value Items(int count, int customPerItem = 0) {
  Value::Array items;
  for (int i = 0; i < count; ++i) {
    Value::Dictionary item{{"item_id", Value(std::string("sku").append(std::to_string(i)))}};
    // Numbering starts at 100 so that the names all have three digits and sort as they count: 28
    // parameters run from "c100" to "c127".
    for (int k = 0; k < customPerItem; ++k) item[std::string("c").append(std::to_string(100 + k))] = Value(k);
    items.push_back(Value(item));
  }
  return Value(items);
}

class EventUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { APMEngineHooks::reset(); }
  void TearDown() override {
    // Work still queued may use the hooks a test has set, so it must finish before they are reset.
    APMMeasurementMonitor().waitForPendingWork();
    APMEngineHooks::reset();
  }
  // Searches the captured log alone, without the health record, and clears nothing, so a fragment
  // can be asked for repeatedly.
  bool Logged(const std::string& fragment) {
    APMMeasurementMonitor().waitForPendingWork();
    return capture_.contains(fragment);
  }
  platform::LogCapture capture_;
};

TEST_F(EventUtilitiesTest, Tables) {
  // The sizes differ by one, so the two tables are not exact mirrors of each other.
  EXPECT_EQ(APMPublicToInternalEventNames().size(), 32u);
  EXPECT_EQ(APMInternalToPublicEventNames().size(), 31u);
  EXPECT_EQ(APMInternalToPublicEventNames().at("_vs"), "screen_view");
  EXPECT_EQ(APMErrorCodeNames().size(), 25u);
  // The codes have a gap: 24 has no name although 28 does, so the table's size is not its highest
  // code.
  EXPECT_EQ(APMErrorCodeNames().count(24), 0u);
  EXPECT_EQ(APMErrorCodeNames().at(28), "ItemScopedCustomParameterLimitReached");
}

TEST_F(EventUtilitiesTest, TooManyCustomParametersDropTheGreatestNames) {
  // 26 parameters, "p00" to "p25", are one more than allowed. The last in name order goes, "p24"
  // stays, and code 5 records the cut.
  auto result = APMSanitizeEventParameters(Customs(26), std::string("level_up"), true, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->count("p25"), 0u);
  EXPECT_EQ(result->count("p24"), 1u);
  EXPECT_EQ(result->at("_err"), APMValue(int64_t{5}));
  EXPECT_TRUE(Logged("Event cannot contain more than 25 parameters"));
}

TEST_F(EventUtilitiesTest, ItemsArraysAreCutAndChecked) {
  APMParameterObjects parameters{{"items", Items(250)}};
  auto result = APMSanitizeEventParameters(parameters, std::string("purchase"), true, false);
  ASSERT_TRUE(result);
  // Refers into result, which has to outlive the comparisons below.
  const Value::Array& kept = *result->at("items").arrayPointer();
  ASSERT_EQ(kept.size(), 200u);
  // The first 200, in their order; the caller's array is left as it was.
  const Value given = Items(250);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], given.getArray()->at(i)) << i;
  EXPECT_EQ(std::get<Value>(parameters.at("items")), given);
  EXPECT_EQ(result->at("_err"), APMValue(int64_t{17}));
  EXPECT_EQ(result->at("_ev"), APMValue("items"));

  // Items on an event that isn't an ecommerce one are removed altogether. Here "_ev" names the
  // event, not the parameter as it does for a cut array.
  auto notEcommerce = APMSanitizeEventParameters({{"items", Items(1)}, {"a", Value(1)}}, std::string("custom"), true, false);
  ASSERT_TRUE(notEcommerce);
  EXPECT_EQ(notEcommerce->count("items"), 0u);
  EXPECT_EQ(notEcommerce->at("_err"), APMValue(int64_t{21}));
  EXPECT_EQ(notEcommerce->at("_ev"), APMValue("custom"));
}

// A caller's items may come as a typed array as well as a plain one: either
// way a bad item parameter name or value costs only itself, with its error
// parameters in its item.
TEST_F(EventUtilitiesTest, TypedItemsArraysAreSanitisedAsPlainOnesAre) {
  // Wraps one dictionary as an array of one item.
  const auto one = [](Value::Dictionary item) { return Value(Value::Array{Value(std::move(item))}); };
  struct Case {
    std::string what;
    Value items;
    std::string eventName;
    Value::Dictionary firstItem;  // empty: not looked at
  };
  // In the first row the lone byte C3 isn't valid UTF-8, so "_ev" shows the replacement character,
  // EF BF BD, in its place. In the second, "_el" is the length of the refused value, 101, not that
  // of its name.
  const std::vector<Case> cases = {
      {"an item parameter name that is not UTF-8",
       one({{"item_id", Value("sku")}, {"n\xC3", Value("x")}}),
       "purchase",
       {{"item_id", Value("sku")}, {"_err", Value(int64_t{3})}, {"_ev", Value("n\xEF\xBF\xBD")}}},
      {"an item value too long",
       one({{"item_id", Value("sku")}, {"item_name", Value(std::string(101, 'v'))}}),
       "purchase",
       {{"item_id", Value("sku")},
        {"_err", Value(int64_t{4})},
        {"_ev", Value("item_name")},
        {"_el", Value(int64_t{101})}}},
      {"an element that is no dictionary", Value(Value::Array{Value(1), Items(1).getArray()->front()}), "purchase", {}},
      {"too many items", Items(201), "purchase", {}},
      {"items of an event that is not ecommerce", Items(1), "custom", {}},
  };
  for (const Case& c : cases) {
    auto plain = APMSanitizeEventParameters({{"items", c.items}, {"a", Value(1)}}, c.eventName, true, false);
    // The same items under the same key, but held as an APMValue instead of a plain Value.
    APMParameterObjects typedObjects{{"items", APMValue(*c.items.getArray())}, {"a", Value(1)}};
    auto typed = APMSanitizeEventParameters(typedObjects, c.eventName, true, false);
    ASSERT_TRUE(plain) << c.what;
    EXPECT_EQ(typed, plain) << c.what;
    // The same for an event of another origin, whose typed parameters take
    // a path of their own.
    auto otherPlain = APMSanitizeEventParameters({{"items", c.items}, {"a", Value(1)}}, c.eventName, false, false);
    // The third argument is now false in both calls, and the typed set goes to the typed sanitiser
    // directly.
    auto otherTyped = APMSanitizeTypedEventParameters(
        APMEvent::Parameters{{"items", APMValue(*c.items.getArray())}, {"a", APMValue(int64_t{1})}}, c.eventName,
        false, false);
    EXPECT_EQ(otherTyped, otherPlain) << c.what;
    // Rows without an expected item end here, as do results whose items were dropped, since there
    // would be nothing to index below.
    if (c.firstItem.empty() || !typed || typed->count("items") == 0) continue;
    const auto& items = *typed->at("items").arrayPointer();
    ASSERT_FALSE(items.empty()) << c.what;
    EXPECT_EQ(*items[0].getDictionary(), c.firstItem) << c.what;
    EXPECT_EQ(typed->count("_err"), 0u) << c.what << ": the error belongs to its item";
  }
}

TEST_F(EventUtilitiesTest, ItemScopedCustomParameters) {
  // 28 custom parameters in one item are one too many: "c127" goes and "c126" stays. "item_id" is
  // not counted among them, and code 28 is written into the item.
  auto result = APMSanitizeEventParameters({{"items", Items(1, 28)}}, std::string("purchase"), true, false);
  ASSERT_TRUE(result);
  const auto& item = *(*result->at("items").arrayPointer())[0].getDictionary();
  EXPECT_EQ(item.count("c127"), 0u);
  EXPECT_EQ(item.count("c126"), 1u);
  EXPECT_EQ(item.at("_err"), Value(int64_t{28}));
  EXPECT_EQ(item.count("item_id"), 1u);

  auto config = std::make_shared<APMRemoteConfig>();
  config->setConfiguredSettings({{"measurement.item_scoped_custom_parameter_enabled", "0"}});
  // The lambda holds its own share of the config, which therefore lives as long as the hook does.
  // The sanitiser picks the setting up on its next call.
  APMEngineHooks::setRemoteConfigProvider([config] { return config; });
  auto disabled = APMSanitizeEventParameters({{"items", Items(1, 3)}}, std::string("purchase"), true, false);
  const auto& bare = *(*disabled->at("items").arrayPointer())[0].getDictionary();
  // With the setting at "0" the three custom parameters all go, however few they are, and code 23
  // takes their place.
  EXPECT_EQ(bare.size(), 2u);  // item_id and _err
  EXPECT_EQ(bare.at("_err"), Value(int64_t{23}));
}

TEST_F(EventUtilitiesTest, BadNamesAndValuesRecordOneError) {
  // A reserved prefix costs just the parameter that has it; "ok" beside it is kept.
  auto reserved = APMSanitizeEventParameters({{"tq_x", Value(1)}, {"ok", Value(2)}}, std::string("e"), true, false);
  EXPECT_EQ(reserved->at("_err"), APMValue(int64_t{14}));
  EXPECT_EQ(reserved->at("_ev"), APMValue("tq_x"));
  EXPECT_EQ(reserved->at("ok"), APMValue(int64_t{2}));

  std::string longName(45, 'n');
  auto tooLong = APMSanitizeEventParameters({{longName, Value(1)}}, std::string("e"), true, false);
  EXPECT_EQ(tooLong->at("_err"), APMValue(int64_t{3}));
  // The refused name is shown by its first 40 characters and an ellipsis, while "_el" keeps the
  // real length of 45.
  EXPECT_EQ(tooLong->at("_ev"), APMValue(std::string(40, 'n') + "..."));
  EXPECT_EQ(tooLong->at("_el"), APMValue(int64_t{45}));
  EXPECT_EQ(tooLong->size(), 3u);  // only the error triple

  auto longValue = APMSanitizeEventParameters({{"v", Value(std::string(101, 'x'))}}, std::string("e"), true, false);
  EXPECT_EQ(longValue->count("v"), 0u);
  EXPECT_EQ(longValue->at("_err"), APMValue(int64_t{4}));
  // For a value that is too long, "_ev" is the parameter's name and "_el" the length of the value.
  EXPECT_EQ(longValue->at("_ev"), APMValue("v"));
  EXPECT_EQ(longValue->at("_el"), APMValue(int64_t{101}));

  // Without an event name the parameters are still checked: the date is dropped and logged, and
  // the boolean true becomes the integer 1.
  auto unsupported = APMSanitizeEventParameters({{"d", Value::date(1)}, {"k", Value(true)}}, std::nullopt, false, false);
  EXPECT_EQ(unsupported->count("d"), 0u);
  EXPECT_EQ(unsupported->at("k"), APMValue(int64_t{1}));
  EXPECT_TRUE(Logged("Event parameter value must be of type NSString, NSNumber or NSArray. Type: date"));
  EXPECT_FALSE(APMSanitizeEventParameters({}, std::nullopt, true, false));
}

// A refused name's "_ev" is read from the name's head only, and is what the
// whole name made valid and cut would give, for names of every length about
// the cut (whole characters of one to four bytes, bytes that are not UTF-8,
// characters cut at the head's end) and of megabytes; and the line the
// refusal logs shows a long name's head and length, not the name.
TEST_F(EventUtilitiesTest, ARefusedNameIsReadByItsHead) {
  // Characters of one, two, three and four bytes, then a byte that can't occur in UTF-8, and a
  // three-byte character lacking its last byte.
  const std::vector<std::string> units = {"n", "\u00e9", "\u4e2d", "\xF0\x9F\x98\x80", "\xFF", "\xE4\xB8"};
  std::vector<std::string> names;
  for (const std::string& a : units) {
    for (const std::string& b : units) {
      // Lengths count units, not bytes. They lie around the limit of 40 characters and around 160,
      // the bytes that 40 characters of four bytes take.
      for (size_t n : {39, 40, 41, 42, 80, 160, 161, 200}) {
        std::string name;
        // Every third unit is b, so differing widths alternate and a cut can fall inside a
        // character.
        for (size_t i = 0; i < n; ++i) name += i % 3 == 2 ? b : a;
        names.push_back(name);
      }
    }
  }
  names.push_back(std::string(3 << 20, 'n'));
  for (const std::string& name : names) {
    SCOPED_TRACE(platform::Utf8::sanitize(name.substr(0, 48)) + " of " + std::to_string(name.size()) + " bytes");
    APMEvent::Parameters parameters;
    APMSetErrorNameAndValue(parameters, name, 40, std::nullopt);
    // The expected text is made the slow way, from the whole name, so that reading just the head
    // can't pass with a different cut.
    EXPECT_EQ(parameters.at("_ev"), APMValue(APMTrimmedName(platform::Utf8::sanitize(name), 40)));
    // The check below counts characters, so it is kept to names that are valid UTF-8.
    if (!platform::Utf8::isValid(name)) continue;
    auto refused = APMSanitizeEventParameters({{name, Value(1)}}, std::string("e"), true, false);
    const bool tooLong = platform::CharacterSet::codePointCount(name) > 40;
    // The limit is in characters: 40 two-byte letters are 80 bytes and still not too long. "_el"
    // may appear only together with a refusal, hence the second condition.
    EXPECT_EQ(refused->count("_el") != 0, tooLong && refused->count("_ev") != 0);
  }
  // Earlier lines are dropped so that the search and the length check below concern the next call.
  capture_.clear();
  // The result isn't needed, just the line it logs; 3 << 20 is the 3145728 bytes expected there.
  APMSanitizeEventParameters({{std::string(3 << 20, 'n'), Value(1)}}, std::string("e"), true, false);
  EXPECT_TRUE(Logged("3145728 bytes"));
  APMMeasurementMonitor().waitForPendingWork();
  for (const std::string& line : capture_.lines()) EXPECT_LT(line.size(), 4096u);
}

TEST_F(EventUtilitiesTest, ErrorValueParameterIsCutOnce) {
  std::string longText(300, 'e');
  auto cut = APMSanitizeEventParameters({{"_ev", Value(longText)}}, std::string("_err"), false, false);
  EXPECT_EQ(cut->at("_ev"), APMValue(std::string(256, 'e') + "..."));
  EXPECT_EQ(cut->at("_el"), APMValue(int64_t{300}));
  // This text has 259 characters, more than 256, yet it must pass as already cut. Otherwise an
  // error value sanitised twice would be cut again and its "_el" would report 259 instead of the
  // first length.
  std::string already = std::string(256, 'e') + "...";
  auto kept = APMSanitizeEventParameters({{"_ev", Value(already)}}, std::string("_err"), false, false);
  EXPECT_EQ(kept->at("_ev"), APMValue(already));
  EXPECT_EQ(kept->count("_el"), 0u);
}

TEST_F(EventUtilitiesTest, ValueAndCurrency) {
  APMEvent::Parameters ok{{"value", APMValue(1.5)}, {"currency", APMValue("usd")}};
  EXPECT_TRUE(APMValidateValueAndCurrency(ok));
  // The check changes the set it is given: "value" is removed, and code 19 with "currency" tells
  // which part was absent.
  APMEvent::Parameters noCurrency{{"value", APMValue(1.5)}};
  EXPECT_FALSE(APMValidateValueAndCurrency(noCurrency));
  EXPECT_EQ(noCurrency.count("value"), 0u);
  EXPECT_EQ(noCurrency.at("_err"), APMValue(int64_t{19}));
  EXPECT_EQ(noCurrency.at("_ev"), APMValue("currency"));
  // A value that is text fails on its type, with code 18, although this set has no currency
  // either.
  APMEvent::Parameters textValue{{"value", APMValue("1")}};
  EXPECT_FALSE(APMValidateValueAndCurrency(textValue));
  EXPECT_EQ(textValue.at("_err"), APMValue(int64_t{18}));
}

TEST_F(EventUtilitiesTest, TrimKeepsInternalAndItemNames) {
  APMEvent::Parameters item{{"_x", APMValue(1)}, {"price", APMValue(1)}, {"zz", APMValue(1)}, {"aa", APMValue(1)}};
  // The limit of 1 applies to "aa" and "zz" alone. "_x" is internal and "price" a known item name,
  // so neither is counted or removed; of the other two the greater name goes.
  APMTrimCustomParameters(item, 1, true);
  EXPECT_EQ(item.count("zz"), 0u);
  EXPECT_EQ(item.count("aa"), 1u);
  EXPECT_EQ(item.count("price"), 1u);
  EXPECT_EQ(item.count("_x"), 1u);
}

TEST_F(EventUtilitiesTest, ErrorEventsGoThroughTheFacadeHook) {
  std::vector<APMEvent::Parameters> logged;
  APMEngineHooks::setInternalEventLogger(
      [&](const std::string& origin, const std::string& name, const APMEvent::Parameters& parameters) {
        EXPECT_EQ(origin, "auto");
        EXPECT_EQ(name, "_err");
        logged.push_back(parameters);
      });
  // Code 0 means no error and reaches no logger, which is why three calls give two entries.
  APMLogErrorEvent(0);
  APMLogErrorEvent(8);
  // "_ev" carries the name, "_el" the length of the value: "short" has 5 characters. "prop" is
  // under 24 and stays whole.
  APMLogErrorEventWithNameAndValue(7, "prop", 24, APMValue("short"));
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].at("_err"), APMValue(int64_t{8}));
  EXPECT_EQ(logged[1].at("_ev"), APMValue("prop"));
  EXPECT_EQ(logged[1].at("_el"), APMValue(int64_t{5}));
}

TEST_F(EventUtilitiesTest, Predicates) {
  auto event = [](const std::string& name, const APMEvent::Parameters& parameters = {}) {
    auto made = APMEvent::initWithOrigin("app", false, name, 0, 0, parameters);
    EXPECT_TRUE(made.has_value()) << name;
    // As in the other fixture, a refused event is replaced by one named "x", so a predicate can
    // still be called after the failure.
    return made.value_or(*APMEvent::initWithOrigin("app", false, "x", 0, 0, APMEvent::Parameters{}));
  };
  EXPECT_TRUE(APMIsSubscriptionEvent(event("_iap", {{"subscription", APMValue(int64_t{1})}})));
  // The parameter must be an integer: 1.0 as a double doesn't make a subscription, though the same
  // number as an int64 does.
  EXPECT_FALSE(APMIsSubscriptionEvent(event("_iap", {{"subscription", APMValue(1.0)}})));
  EXPECT_TRUE(APMIsSubscriptionEvent(event("_assr")));
  EXPECT_FALSE(APMIsErrorEvent(event("_iap")));
  EXPECT_TRUE(APMIsErrorEvent(event("_err")));
  EXPECT_FALSE(APMIsPublicName(""));
  EXPECT_FALSE(APMIsPublicName("_a"));
  EXPECT_TRUE(APMIsPurchaseEvent("_iap"));
  EXPECT_EQ(APMScreenParameters({{"_sn", APMValue("a")}, {"x", APMValue(1)}}).size(), 1u);
}

TEST(ValueTest, ConversionAndEquality) {
  // Arrays are refused unless the second argument allows them.
  EXPECT_FALSE(APMValue::valueFromObject(Value(Value::Array{Value(1)})));
  EXPECT_TRUE(APMValue::valueFromObject(Value(Value::Array{Value(1)}), true)->isArray());
  auto three = APMValue::valueFromObject(Value(3.0));
  auto threeInt = APMValue::valueFromObject(Value(3));
  EXPECT_TRUE(three->isDouble());
  EXPECT_TRUE(threeInt->isInt64());
  // Kind is part of equality, so 3.0 and 3 differ. Reading a double as an int64 gives 0 instead of
  // converting it, and a number read as text gives nothing.
  EXPECT_FALSE(*three == *threeInt);
  EXPECT_EQ(three->int64Value(), 0);
  EXPECT_FALSE(threeInt->stringValue());
  EXPECT_FALSE(APMValue::valueFromObject(std::nullopt));
  EXPECT_FALSE(APMValue::initWithString(Value(1)));
  EXPECT_FALSE(APMValue::initWithArray(std::nullopt));
}

TEST(ValueTest, UserAttributesAndRawEvents) {
  auto hidden = APMUserAttribute::initWithOrigin("auto", "_fot", APMValue(int64_t{1}), 1.5);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->isPublic());
  EXPECT_EQ(hidden->lastSetTimestampMillis(), 1500);
  auto proto = hidden->protoUserAttribute();
  // Index 0 is the time in milliseconds, 1 the name, 2 a text value and 3 an integer value. Just
  // the field that fits the value is set, so an integer leaves 2 absent and a text leaves 3
  // absent.
  EXPECT_EQ(APMPBGetInt64(proto.get(), 0), 1500);
  EXPECT_EQ(APMPBGetString(proto.get(), 1), "_fot");
  EXPECT_EQ(APMPBGetInt64(proto.get(), 3), 1);
  EXPECT_FALSE(APMPBHasField(proto.get(), 2));
  EXPECT_FALSE(APMPBHasField(proto.get(), 5));
  auto text = APMUserAttribute::initWithOrigin("app", "level", APMValue("5"), 0)->protoUserAttribute();
  EXPECT_EQ(APMPBGetString(text.get(), 2), "5");
  EXPECT_FALSE(APMPBHasField(text.get(), 3));
  EXPECT_TRUE(APMUserAttribute::initWithOrigin("app", "level", APMValue("5"), 0)->isPublic());
  EXPECT_FALSE(APMUserAttribute::initWithOrigin("app", "", APMValue("5"), 0));
  // The 37-character text is refused for this attribute; the short "5" above, with the same origin
  // and name, is accepted.
  EXPECT_FALSE(APMUserAttribute::initWithOrigin("app", "level", APMValue(std::string(37, 'x')), 0));
  auto event = std::make_shared<APMEvent>(*APMEvent::initWithOrigin("app", false, "e", 1.0, 0, APMEvent::Parameters{}));
  // A negative second argument or a null event gives nothing, while 0 is accepted.
  EXPECT_FALSE(APMRawEventData::initWithRawEvent(event, -1, 0));
  EXPECT_FALSE(APMRawEventData::initWithRawEvent(nullptr, 1, 0));
  EXPECT_TRUE(APMRawEventData::initWithRawEvent(event, 0, 7));
}

// Typed parameters (as read back from the database) take a path that keeps
// them without copies when nothing needs changing; every case must come out
// exactly as the general sanitiser makes it.
TEST_F(EventUtilitiesTest, TypedParametersSanitiseLikeTheGeneralPath) {
  struct Case {
    std::string what;
    APMEvent::Parameters parameters;
    std::string eventName;
  };
  APMEvent::Parameters many;
  // 30 names from "p100" to "p129", above the limit of 25, so this row makes the typed path remove
  // parameters.
  for (int i = 0; i < 30; ++i) many.emplace("p" + std::to_string(100 + i), APMValue(int64_t{i}));
  // The first rows need little or no change; the later ones bring in a bad name, a long text, an
  // array or invalid UTF-8. Some values come under both "e" and "_e", because an internal event
  // may be treated differently.
  const std::vector<Case> cases = {
      {"plain", {{"a", APMValue("x")}, {"_o", APMValue("app")}, {"n", APMValue(int64_t{3})}}, "e"},
      {"empty", {}, "e"},
      {"non-ASCII name", {{"caf\xc3\xa9", APMValue("x")}}, "e"},
      {"bad character", {{"a-b", APMValue("x")}, {"ok", APMValue(1.5)}}, "e"},
      {"41 characters", {{std::string(41, 'k'), APMValue("x")}}, "e"},
      {"long error value", {{"_ev", APMValue(std::string(300, 'v'))}}, "e"},
      {"long value of an internal event", {{"a", APMValue(std::string(257, 'v'))}}, "_e"},
      {"long value of a public event", {{"a", APMValue(std::string(257, 'v'))}}, "e"},
      {"too many custom parameters", many, "e"},
      {"array", {{"items", APMValue(platform::Value::Array{platform::Value(1)})}}, "e"},
      {"text that is not UTF-8", {{"a", APMValue("v\xC3")}, {"ok", APMValue("x")}}, "e"},
      {"text that is not UTF-8 of an internal event", {{"a", APMValue("v\xC3")}, {"ok", APMValue("x")}}, "_e"},
      {"error value that is not UTF-8", {{"_ev", APMValue("v\xC3")}, {"ok", APMValue("x")}}, "_err"},
  };
  for (const Case& c : cases) {
    APMParameterObjects objects;
    // Wraps the typed values as they are, so the two sanitisers start from equal content.
    for (const auto& [key, value] : c.parameters) objects.emplace(key, value);
    auto expected = APMSanitizeEventParameters(objects, c.eventName, false, false);
    // The sanitiser gets a temporary copy that it may take apart, and the case stays intact.
    auto typed = APMSanitizeTypedEventParameters(APMEvent::Parameters(c.parameters), c.eventName, false, false);
    EXPECT_EQ(typed, expected) << c.what;
  }
}

}  // namespace
