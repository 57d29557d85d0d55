/*
 * Checks how an event is built, changed and converted, with its result compared by value or as
 * printed text. Most tests build an event through the fixture's Make, act on it, then read its
 * parameters back; the conversion tests carry it to a protobuf message or an edit event and back
 * again. Refusals often leave a log line as well, which Logged looks for in the captured log and
 * then in the monitor's health record. Hooks and monitoring data outlive a single test, so the
 * fixture clears them around it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Interpreter/APMPEvent.h"
#include "Analytics/Protobuf/APMPBCodec.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBTextFormat.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Platform/Foundation/Log.h"

namespace {

using platform::Value;

// The message as the dump tool prints it: encoded, decoded afresh, printed.
std::string Dump(const NANOMessageBase& message) {
  // Failures come back as marker text instead of stopping the test, so a comparison shows which
  // step failed. Decoding goes by the event descriptor, so the message passed in must be an event.
  auto bytes = message.protoBuffer();
  if (!bytes) return "<no bytes>";
  APMPBMessageInfo info;
  APMPBInitMessageInfo(&info, APMPBEvent::descriptor());
  if (!APMPBDecode(bytes->data(), bytes->size(), &info)) return "<undecodable>";
  return APMPBTextFormat(info);
}

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooks and monitoring data are shared with earlier tests; a health record left by one of them
    // could otherwise satisfy Logged here.
    APMEngineHooks::reset();
    APMMeasurementMonitor().clearMonitoringData();
  }
  void TearDown() override {
    // Queued work has to end before the hooks go, or it would run against hooks that are already
    // reset.
    APMMeasurementMonitor().waitForPendingWork();
    APMEngineHooks::reset();
  }
  // Levels 2 and 5 only reach the health record, which keeps the latest line.
  bool Logged(const std::string& fragment) {
    // Lines may be written by queued work, so the wait comes before either place is searched.
    APMMeasurementMonitor().waitForPendingWork();
    if (capture_.contains(fragment)) return true;
    // There may be no record, which counts as not found.
    auto record = APMMeasurementMonitor().sampledDataForTesting();
    bool found = record && record->description().find(fragment) != std::string::npos;
    // This path empties the record, so a line held there can be matched once; asking again for the
    // same fragment fails. A hit in the captured log returns earlier and leaves the record as it
    // is.
    APMMeasurementMonitor().clearMonitoringData();
    return found;
  }
  static APMEvent Make(const std::string& name, const APMParameterObjects& parameters = {},
                       const std::string& origin = "app", double timestamp = 100, double previous = 0) {
    // The event is made as non-public, which lets tests use internal names such as "_vs".
    auto event = APMEvent::initWithOrigin(origin, false, name, timestamp, previous, parameters);
    EXPECT_TRUE(event.has_value()) << name;
    // EXPECT_TRUE doesn't end the function, so a refused event is replaced by a plain one named
    // "x"; the test is then marked failed without reading an empty optional.
    return event ? *event : *APMEvent::initWithOrigin("app", false, "x", 0, 0, APMParameterObjects{});
  }
  // Built with the fixture and so already capturing when SetUp runs; it stays until after
  // TearDown.
  platform::LogCapture capture_;
};

// The two "_s" rows differ only in isPublic, so it is that flag, not the origin or the name, that
// decides between them.
TEST_F(EventTest, OriginAndNameChecks) {
  struct Case {
    const char* origin;
    bool isPublic;
    const char* name;
    bool made;
  };
  const Case cases[] = {
      {"app", true, "level_up", true},
      {"auto", false, "_s", true},       // internal origin, passes on the second check
      {"auto", true, "_s", false},       // internal name refused for a public event
      {"", false, "level_up", false},    // no origin at all
      {"app", false, "", false},
      {"app", true, "tq_x", false},    // reserved prefix
  };
  for (const Case& c : cases) {
    auto event = APMEvent::initWithOrigin(c.origin, c.isPublic, c.name, 1, 0, APMParameterObjects{});
    EXPECT_EQ(event.has_value(), c.made) << c.origin << " " << c.name;
  }
}

TEST_F(EventTest, OriginParameterAlwaysHoldsTheTrueOrigin) {
  // The caller's "_o" is overwritten by the origin argument, and both the accessor and the stored
  // parameter must show it.
  APMEvent event = Make("e", {{"_o", Value("forged")}}, "auto");
  EXPECT_EQ(event.origin(), "auto");
  EXPECT_EQ(*event.parameter("_o"), APMValue("auto"));
}

TEST_F(EventTest, PreviousTimestampAfterCurrentIsLoggedAndKept) {
  // A previous time of 20 against a current time of 10 is neither refused nor clamped; the log
  // line is the one trace of it.
  APMEvent event = Make("e", {}, "app", 10, 20);
  EXPECT_EQ(event.previousTimestamp(), 20);
  EXPECT_TRUE(Logged("Event created with previous timestamp after current timestamp"));
}

TEST_F(EventTest, ConversionWithoutValidCurrencyLosesFlagAtConstruction) {
  APMEvent kept = Make("buy", {{"_c", Value(1)}, {"value", Value(2.5)}, {"currency", Value("USD")}});
  EXPECT_TRUE(kept.isConversion());
  // A value without a currency costs the event its conversion flag: "_c" is removed, not set to 0,
  // while the event itself is still made.
  APMEvent lost = Make("buy", {{"_c", Value(1)}, {"value", Value(2.5)}});
  EXPECT_FALSE(lost.isConversion());
  EXPECT_EQ(lost.parameter("_c"), nullptr);
}

TEST_F(EventTest, ClearingConversionRecordsErrorTenOnlyWhenNoneIsSet) {
  APMEvent plain = Make("e", {{"_c", Value(1)}});
  // Clearing the flag writes code 10 to "_err" as a mark that setConversion(true) can recognise
  // and take away again.
  plain.setConversion(false);
  EXPECT_EQ(*plain.parameter("_err"), APMValue(int64_t{10}));
  plain.setConversion(true);
  EXPECT_TRUE(plain.isConversion());
  EXPECT_EQ(plain.parameter("_err"), nullptr);  // error 10 goes with the flag restored

  // An error already present is the more important one: code 2 stays and 10 isn't written over it.
  APMEvent withError = Make("e", {{"_c", Value(1)}, {"_err", Value(2)}});
  withError.setConversion(false);
  EXPECT_EQ(*withError.parameter("_err"), APMValue(int64_t{2}));
}

TEST_F(EventTest, Flags) {
  APMEvent event = Make("e");
  EXPECT_FALSE(event.isRealtime());
  event.setRealtime(true);
  event.setDebug(true);
  EXPECT_TRUE(event.isRealtime());
  EXPECT_TRUE(event.isDebug());
  // Clearing removes the parameter instead of storing 0, so an event that was never realtime and
  // one set back look alike.
  event.setRealtime(false);
  EXPECT_EQ(event.parameter("_r"), nullptr);

  // Flags are read strictly by type and value: the text "1" is logged and counts as unset, and for
  // "_dbg" the integer 2 doesn't count as set either.
  APMEvent textFlag = Make("e", {{"_r", Value("1")}});
  EXPECT_FALSE(textFlag.isRealtime());
  EXPECT_TRUE(Logged("Realtime parameter must be an int64. Event name"));
  APMEvent two = Make("e", {{"_dbg", Value(2)}});
  EXPECT_FALSE(two.isDebug());
}

TEST_F(EventTest, ApplyParametersLetsTheEventWin) {
  APMEvent event = Make("e", {{"a", Value(1)}});
  // Merging fills gaps only: "a" keeps the event's 1 against the given 9, and "b", which the event
  // lacked, is added.
  event.applyParameters({{"a", Value(9)}, {"b", Value("x")}});
  EXPECT_EQ(*event.parameter("a"), APMValue(int64_t{1}));
  EXPECT_EQ(*event.parameter("b"), APMValue("x"));
  auto before = event.parameters();
  event.applyParameters({});
  EXPECT_EQ(event.parameters(), before);
}

TEST_F(EventTest, ScreenParameters) {
  APMEvent event = Make("e");
  EXPECT_FALSE(event.addScreenParameters({}));
  EXPECT_FALSE(event.addScreenParameters({{"_sn", Value("home")}}));  // no "_si"
  // A refused set is refused whole. The 200-character class fails, and the valid "_si" beside it
  // must not be left behind, which the null check below confirms.
  EXPECT_FALSE(event.addScreenParameters({{"_si", Value(7)}, {"_sc", Value(std::string(200, 'c'))}}));
  EXPECT_TRUE(Logged("Received invalid screen class"));
  EXPECT_EQ(event.parameter("_si"), nullptr);
  EXPECT_TRUE(event.addScreenParameters({{"_si", Value(7)}, {"_sn", APMValue("home")}}));
  EXPECT_EQ(*event.parameter("_si"), APMValue(int64_t{7}));
  EXPECT_EQ(*event.parameter("_sn"), APMValue("home"));
  // An event that already has a screen id takes no second one: the call returns false and 7 stays
  // instead of 8.
  EXPECT_FALSE(event.addScreenParameters({{"_si", Value(8)}}));
  EXPECT_EQ(*event.parameter("_si"), APMValue(int64_t{7}));
}

TEST_F(EventTest, ProtoEventBytes) {
  // One item with a text and a double entry, so the dump covers nesting and both value kinds
  // inside it.
  Value::Array items{Value(Value::Dictionary{{"item_id", Value("sku1")}, {"price", Value(2.5)}})};
  APMEvent event = Make("purchase", {{"n", Value(3)}, {"s", Value("x")}, {"items", Value(items)}}, "app", 1.5, 0);
  // Parameters are printed in byte order of their names, which puts "_o" before "items". An item
  // becomes a nameless EventParam whose param_value holds its entries. The time of 1.5 s is 1500
  // ms, and the previous time of 0 leaves no field at all. The first number on a line is the index
  // the field accessors take; the one after # is the field number.
  EXPECT_EQ(Dump(*event.protoEvent()),
            "Event {\n"
            "  0 params #1: [\n"
            "    EventParam {\n"
            "      0 name #1: \"_o\"\n"
            "      1 string_value #2: \"app\"\n"
            "    }\n"
            "    EventParam {\n"
            "      0 name #1: \"items\"\n"
            "      5 param_value #6: [\n"
            "        EventParam {\n"
            "          5 param_value #6: [\n"
            "            EventParam {\n"
            "              0 name #1: \"item_id\"\n"
            "              1 string_value #2: \"sku1\"\n"
            "            }\n"
            "            EventParam {\n"
            "              0 name #1: \"price\"\n"
            "              4 double_value #5: 2.5\n"
            "            }\n"
            "          ]\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "    EventParam {\n"
            "      0 name #1: \"n\"\n"
            "      2 int_value #3: 3\n"
            "    }\n"
            "    EventParam {\n"
            "      0 name #1: \"s\"\n"
            "      1 string_value #2: \"x\"\n"
            "    }\n"
            "  ]\n"
            "  1 name #2: \"purchase\"\n"
            "  2 timestamp_millis #3: 1500\n"
            "}\n");
}

TEST_F(EventTest, ProtoEventTimesSaturate) {
  struct Case {
    double seconds;
    int64_t millis;
  };
  // Seconds are multiplied by 1000, so the first three rows leave the int64 range and stop at its
  // ends. NaN gives 0, and 1.2345 s gives 1234, not 1235.
  const Case cases[] = {
      {9223372036854775807.0, std::numeric_limits<int64_t>::max()},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {std::nan(""), 0},
      {1.2345, 1234},
      {-1.5, -1500},
  };
  for (const Case& c : cases) {
    // The same number serves as current and previous time, so one row tests both conversions.
    auto event = APMEvent::initWithOrigin("app", false, "e", c.seconds, c.seconds, APMParameterObjects{});
    ASSERT_TRUE(event);
    auto proto = event->protoEvent();
    // Index 2 is the current time in milliseconds and index 3 the previous one.
    EXPECT_EQ(APMPBGetInt64(proto.get(), 2), c.millis) << c.seconds;
    // The previous time is compared for positive inputs; NaN > 0 is false, so that row is skipped
    // here along with the negative ones.
    if (c.seconds > 0) {
      EXPECT_EQ(APMPBGetInt64(proto.get(), 3), c.millis) << c.seconds;
    }
  }
  // A previous time of 0 means none, so the field must be absent and not merely 0.
  auto noPrevious = Make("e", {}, "app", 5, 0).protoEvent();
  EXPECT_FALSE(APMPBHasField(noPrevious.get(), 3));
}

// The sanitiser takes an array inside an item out before an event is made;
// one made without it, as a subclass may, still loses it in its proto.
// A value handed over moves its content into the plain value: the same
// plain value a copy gives, of every kind.
TEST(APMValueTest, AnExpiringValueGivesThePlainValueACopyGives) {
  // Long enough that a string normally keeps it outside its own short buffer, where moving and
  // copying differ; the accented letters add multi-byte text.
  const std::string text = "valor de dimensión personalizada, más largo que una cadena corta";
  const Value::Array items{Value(Value::Dictionary{{"item_id", Value(text)}, {"price", Value(89.95)}}),
                           Value(Value::Dictionary{{"quantity", Value(2)}})};
  for (const APMValue& value : {APMValue(2.5), APMValue(int64_t{-7}), APMValue(text), APMValue(""),
                                APMValue(items), APMValue(Value::Array{})}) {
    const Value expected = value.plainValue();
    // A copy is moved from, because the original is still needed for the failure message.
    APMValue expiring = value;
    EXPECT_EQ(std::move(expiring).plainValue(), expected) << value.description();
  }
}

TEST_F(EventTest, NestedArrayInsideElementIsDropped) {
  // Deriving gives access to a constructor that takes the parameters as they are, bypassing
  // initWithOrigin and its checks.
  struct UnsanitisedEvent : APMEvent {
    UnsanitisedEvent(std::string name, Parameters parameters)
        : APMEvent("app", std::move(name), 100, 0, std::move(parameters)) {}
  };
  Value::Array inner{Value(Value::Dictionary{{"a", Value(1)}})};
  Value::Array items{Value(Value::Dictionary{{"item_id", Value("sku")}, {"deep", Value(inner)}})};
  UnsanitisedEvent event("e", {{"items", APMValue(items)}});
  auto proto = event.protoEvent();
  EXPECT_TRUE(Logged("Nested params cannot have more than 1 level"));
  EXPECT_EQ(Dump(*proto).find("deep"), std::string::npos);
  // This makes the check above meaningful: Dump's failure markers don't contain "deep" either, but
  // they don't contain "sku".
  EXPECT_NE(Dump(*proto).find("sku"), std::string::npos);
}

TEST_F(EventTest, EventProtoRoundTrip) {
  // Both times are whole milliseconds, 12500 and 10000, so they return exactly. The origin travels
  // as the "_o" parameter and is read back from there.
  APMEvent event = Make("e", {{"n", Value(3)}, {"d", Value(0.5)}, {"s", Value("x")}}, "auto", 12.5, 10);
  auto back = APMEvent::initWithEventProto(*event.protoEvent());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->origin(), "auto");
  EXPECT_EQ(back->name(), "e");
  EXPECT_EQ(back->timestamp(), 12.5);
  EXPECT_EQ(back->previousTimestamp(), 10);
  EXPECT_EQ(back->parameters(), event.parameters());
}

TEST_F(EventTest, EventProtoParameterFailures) {
  // Appends one parameter to an otherwise good message, which itself holds just "_o"; what goes
  // wrong is then due to the added one.
  auto withParam = [](std::shared_ptr<APMPBEventParam> extra) {
    auto proto = Make("e").protoEvent();
    auto params = APMPBGetMessageArray<APMPBEventParam>(proto.get(), 0);
    params.push_back(std::move(extra));
    APMPBSetMessageArray(proto.get(), 0, params);
    return proto;
  };
  auto nested = std::make_shared<APMPBEventParam>();
  APMPBSetString(nested.get(), 0, "nested");
  // The child has no name and no value, so the parameter can't be turned into a value. It is
  // dropped and logged, and the event is still made.
  APMPBSetMessageArray(nested.get(), 5,
                       std::vector<std::shared_ptr<APMPBEventParam>>{std::make_shared<APMPBEventParam>()});
  auto back = APMEvent::initWithEventProto(*withParam(nested));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->parameter("nested"), nullptr);
  EXPECT_TRUE(
      Logged(":Unknown event parameter type from converting an event proto into APMEvent instance. Event param name\""));

  auto nameless = std::make_shared<APMPBEventParam>();
  APMPBSetInt64(nameless.get(), 2, 4);
  back = APMEvent::initWithEventProto(*withParam(nameless));
  ASSERT_TRUE(back);
  // The one parameter left is "_o".
  EXPECT_EQ(back->parameters().size(), 1u);
  EXPECT_TRUE(Logged("Ignoring parameter. Parameter name is nil"));

  // A bad origin is treated more strictly than other bad parameters: it costs the whole event. The
  // list is replaced, not extended, so that no valid "_o" remains.
  auto badOrigin = std::make_shared<APMPBEventParam>();
  APMPBSetString(badOrigin.get(), 0, "_o");
  APMPBSetInt64(badOrigin.get(), 2, 1);
  auto proto = Make("e").protoEvent();
  APMPBSetMessageArray(proto.get(), 0, std::vector<std::shared_ptr<APMPBEventParam>>{badOrigin});
  EXPECT_FALSE(APMEvent::initWithEventProto(*proto));
  EXPECT_TRUE(Logged("Origin parameter is not a string"));
}

TEST_F(EventTest, EditEventRoundTrip) {
  // "_vs" has a public name, so the edit event shows "screen_view" and the way back must restore
  // the internal one.
  APMEvent event = Make("_vs", {{"n", Value(3)}, {"d", Value(0.5)}, {"s", Value("x")}}, "auto", 7);
  APMPEvent edit = event.editEvent();
  EXPECT_EQ(edit.name(), "screen_view");
  EXPECT_EQ(edit.timestamp(), 7);
  ASSERT_NE(edit.parameterForName("n"), nullptr);
  // Integer and double stay separate kinds in the edit event; otherwise the parameters couldn't
  // compare equal after the return.
  EXPECT_EQ(edit.parameterForName("n")->type(), APMPPlatformObject::Type::kInteger);
  EXPECT_EQ(edit.parameterForName("d")->type(), APMPPlatformObject::Type::kDouble);
  auto back = APMEvent::eventFromEditEvent(edit);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), "_vs");
  EXPECT_EQ(back->origin(), "auto");
  EXPECT_EQ(back->previousTimestamp(), 0);
  EXPECT_EQ(back->parameters(), event.parameters());

  // One level of items survives both ways; an array inside an item does not
  // (its error parameters stay in its item).
  Value::Array inner{Value(Value::Dictionary{{"a", Value(1)}})};
  Value::Array items{Value(Value::Dictionary{{"item_id", Value("sku")}, {"price", Value(2.5)}, {"deep", Value(inner)}})};
  APMEvent purchase = Make("purchase", {{"items", APMValue(items)}});
  APMPEvent purchaseEdit = purchase.editEvent();
  ASSERT_EQ(purchaseEdit.parameterForName("items")->type(), APMPPlatformObject::Type::kArray);
  // Refers into purchaseEdit, which must stay alive while the element is read.
  const auto& element = purchaseEdit.parameterForName("items")->arrayValue().at(0).dictionaryValue();
  EXPECT_EQ(element.count("deep"), 0u);
  EXPECT_EQ(element.at("price").doubleValue(), 2.5);
  auto purchaseBack = APMEvent::eventFromEditEvent(purchaseEdit);
  ASSERT_TRUE(purchaseBack);
  // "deep" was removed when the event was made, which left code 22 and the refused name inside the
  // item. Those two entries must survive the conversion like ordinary ones.
  Value::Array expected{Value(Value::Dictionary{{"item_id", Value("sku")},
                                                {"price", Value(2.5)},
                                                {"_err", Value(int64_t{22})},
                                                {"_ev", Value("deep")}})};
  EXPECT_EQ(*purchaseBack->parameter("items"), APMValue(expected));

  // An integer "_o" is no usable origin. Unlike the conversion from a proto, this one falls back
  // to "app" and still gives an event. "custom" comes back unchanged.
  APMPEvent bare("custom", 3, {{"_o", APMPPlatformObject::integer(1)}});
  auto fallback = APMEvent::eventFromEditEvent(bare);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->origin(), "app");
  EXPECT_EQ(fallback->name(), "custom");
}

TEST_F(EventTest, CopiesKeepEverythingButWhatTheyReplace) {
  APMEvent event = Make("e", {{"a", Value(1)}}, "auto", 50, 40);
  auto copied = event.copyWithPreviousTimestamp(45);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->previousTimestamp(), 45);
  EXPECT_EQ(copied->parameters(), event.parameters());
  // The given set replaces the old one, so "a" is gone, yet "_o" is still "auto" although the new
  // set doesn't name it.
  auto replaced = event.copyWithParameters({{"b", APMValue(int64_t{2})}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->parameter("a"), nullptr);
  EXPECT_EQ(*replaced->parameter("_o"), APMValue("auto"));
  QRVAEvent publicEvent(*event.copy());
  EXPECT_EQ(publicEvent.timestamp(), 50);
}

}  // namespace
