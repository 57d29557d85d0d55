// Accessor behaviour: values, presence, copies, and the one log line of each
// kind of misuse.
#include <gtest/gtest.h>

#include <functional>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Platform/Foundation/Log.h"
#include "tests/Analytics/Protobuf/ProtobufTestUtil.h"

namespace {

// Bundle indexes used below: 0 int32, 1 repeated Event, 3 int64, 8 string,
// 21 bool, 37 repeated uint32, 44 repeated string, 41 enum.
struct Misuse {
  // Labels the case in failure output, so a failing row of the table can be found without a
  // debugger.
  const char* what;
  // Runs the misuse on the bundle it is handed. The getter cases also check the fallback result
  // inside the lambda: zero, false, an empty optional or null.
  std::function<void(NANOMessageBase*)> call;
  // Compared in full with the captured text, so a changed word, message name or field ID fails the
  // case.
  const char* line;
};

// Runs each misuse against a bundle that already holds data and compares the encoded bytes before
// and after the call. A refused call therefore has to leave earlier values alone as well as store
// nothing new.
TEST(FieldAccess, MisuseLogsOneLineAndChangesNothing) {
  // Both the value type and the repeated flag count. Index 44 holds strings, yet the scalar string
  // getter refuses it because the field is repeated, and index 8 is a string that the array calls
  // refuse because it is singular.
  const std::vector<Misuse> cases = {
      {"GetInt32 on int64", [](NANOMessageBase* m) { EXPECT_EQ(APMPBGetInt32(m, 3), 0); },
       "<Nano/Failure> Field type isn't a scalar INT32. Message: MeasurementBundle, field ID: 3"},
      {"SetInt32 on string", [](NANOMessageBase* m) { APMPBSetInt32(m, 8, 1); },
       "<Nano/Failure> Field type isn't a scalar INT32. Message: MeasurementBundle, field ID: 8"},
      {"GetBool on repeated", [](NANOMessageBase* m) { EXPECT_FALSE(APMPBGetBool(m, 37)); },
       "<Nano/Failure> Field type isn't a scalar BOOL. Message: MeasurementBundle, field ID: 37"},
      {"SetBool on int32", [](NANOMessageBase* m) { APMPBSetBool(m, 0, true); },
       "<Nano/Failure> Field type isn't a scalar BOOL. Message: MeasurementBundle, field ID: 0"},
      {"GetInt64 on int32", [](NANOMessageBase* m) { EXPECT_EQ(APMPBGetInt64(m, 0), 0); },
       "<Nano/Failure> Field type isn't a scalar INT64. Message: MeasurementBundle, field ID: 0"},
      {"SetInt64 on repeated uint32", [](NANOMessageBase* m) { APMPBSetInt64(m, 37, 1); },
       "<Nano/Failure> Field type isn't a scalar INT64. Message: MeasurementBundle, field ID: 37"},
      {"GetDouble on int64", [](NANOMessageBase* m) { EXPECT_EQ(APMPBGetDouble(m, 3), 0.0); },
       "<Nano/Failure> Field type isn't a scalar DOUBLE. Message: MeasurementBundle, field ID: 3"},
      {"SetDouble on bool", [](NANOMessageBase* m) { APMPBSetDouble(m, 21, 1.0); },
       "<Nano/Failure> Field type isn't a scalar DOUBLE. Message: MeasurementBundle, field ID: 21"},
      {"GetString on repeated string", [](NANOMessageBase* m) { EXPECT_FALSE(APMPBGetString(m, 44)); },
       "<Nano/Failure> Field type isn't a scalar STRING. Message: MeasurementBundle, field ID: 44"},
      {"SetString on int32", [](NANOMessageBase* m) { APMPBSetString(m, 0, "x"); },
       "<Nano/Failure> Field type isn't a scalar STRING. Message: MeasurementBundle, field ID: 0"},
      {"GetMessage on repeated message",
       [](NANOMessageBase* m) { EXPECT_EQ(APMPBGetMessage<APMPBEvent>(m, 1), nullptr); },
       "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: MeasurementBundle, field ID: 1"},
      {"SetMessage on string",
       [](NANOMessageBase* m) {
         // Index 8 is no message field, so the refusal must leave the stored "ios" in place. A
         // message of the wrong type put into a real message field behaves differently and drops
         // the old value; SetMessageWithNothingOrAnotherType covers that.
         APMPBEvent event;
         APMPBSetMessage(m, 8, &event);
       },
       "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: MeasurementBundle, field ID: 8"},
      {"GetArray on singular", [](NANOMessageBase* m) { EXPECT_FALSE(APMPBGetArray(m, 8, nullptr)); },
       "<Nano/Failure> Field type isn't REPEATED. Message: MeasurementBundle, field ID: 8"},
      {"SetArray on singular",
       [](NANOMessageBase* m) {
         // The element suits a string field, so the refusal comes from index 8 being singular and
         // not from the contents of the array.
         std::vector<APMPBObject> values{"x"};
         APMPBSetArray(m, 8, &values);
       },
       "<Nano/Failure> Field type isn't REPEATED. Message: MeasurementBundle, field ID: 8"},
      {"index -1", [](NANOMessageBase* m) { EXPECT_FALSE(APMPBHasField(m, -1)); },
       "<Nano/Failure> Field index out of range. Message: MeasurementBundle, field ID: -1"},
      {"index 51 getter", [](NANOMessageBase* m) { EXPECT_EQ(APMPBGetInt64(m, 51), 0); },
       "<Nano/Failure> Field index out of range. Message: MeasurementBundle, field ID: 51"},
      {"index 51 clear", [](NANOMessageBase* m) { APMPBClearField(m, 51); },
       "<Nano/Failure> Field index out of range. Message: MeasurementBundle, field ID: 51"},
      {"index 99 set array", [](NANOMessageBase* m) { APMPBSetArray(m, 99, nullptr); },
       "<Nano/Failure> Field index out of range. Message: MeasurementBundle, field ID: 99"},
      {"SetMessage nil on int32",
       [](NANOMessageBase* m) {
         // Null clears a field that holds a message, but index 0 is an int32, so the type check
         // has to speak up even though there is nothing to store.
         APMPBSetMessage(m, 0, nullptr);  // logs the MESSAGE line too; checked below
       },
       "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: MeasurementBundle, field ID: 0"},
  };
  for (const Misuse& c : cases) {
    // A new bundle per case keeps one misuse from hiding or causing the result of the next.
    APMPBMeasurementBundle bundle;
    // Indexes 3 and 8 are targets of several cases, so they hold values that a stray write or
    // clear would visibly change.
    APMPBSetInt64(&bundle, 3, 42);
    APMPBSetString(&bundle, 8, "ios");
    // Copies the bytes out, so the later comparison does not depend on the state of the bundle.
    const auto before = *bundle.protoBuffer();
    // Starts after the setup, so that just the lines logged by the misuse are counted.
    platform::LogCapture capture;
    c.call(&bundle);
    // Comparing whole vectors also fails on a second line or on none at all, which a search for
    // the text would let through.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(*bundle.protoBuffer(), before) << c.what;
  }
}

// With a null message there is no descriptor to name, so the lines carry the operation and no
// field ID. HasField differs from the rest: its line has its own wording and ends with the message
// name, printed as (null).
TEST(FieldAccess, UninitialisedMessageLines) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { EXPECT_FALSE(APMPBHasField(nullptr, 0)); },
       "ProtocolBuffer message hasn't been initialized. HasField operation can't be performed. Message name (null)"},
      {[] { APMPBClearField(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. ClearField can't be performed"},
      {[] { APMPBGetBool(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetBool can't be performed"},
      {[] { APMPBSetBool(nullptr, 0, true); }, "ProtocolBuffer message hasn't been initialized. SetBool can't be performed"},
      {[] { APMPBGetInt32(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetInt32 can't be performed"},
      {[] { APMPBSetInt32(nullptr, 0, 1); }, "ProtocolBuffer message hasn't been initialized. SetInt32 can't be performed"},
      {[] { APMPBGetInt64(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetInt64 can't be performed"},
      {[] { APMPBSetInt64(nullptr, 0, 1); }, "ProtocolBuffer message hasn't been initialized. SetInt64 can't be performed"},
      {[] { APMPBGetDouble(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetDouble can't be performed"},
      {[] { APMPBSetDouble(nullptr, 0, 1); }, "ProtocolBuffer message hasn't been initialized. SetDouble can't be performed"},
      {[] { APMPBGetString(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetString can't be performed"},
      {[] { APMPBSetString(nullptr, 0, "x"); }, "ProtocolBuffer message hasn't been initialized. SetString can't be performed"},
      {[] { APMPBGetMessage<APMPBFlag>(nullptr, 0); }, "ProtocolBuffer message hasn't been initialized. GetMessage can't be performed"},
      {[] { APMPBSetMessage(nullptr, 0, nullptr); }, "ProtocolBuffer message hasn't been initialized. SetMessage can't be performed"},
      {[] { APMPBGetArray(nullptr, 0, nullptr); }, "ProtocolBuffer message hasn't been initialized. GetArray can't be performed"},
      {[] { APMPBSetArray(nullptr, 0, nullptr); }, "ProtocolBuffer message hasn't been initialized. SetArray can't be performed"},
  };
  // A new capture in each round keeps the lines of earlier calls out of the comparison.
  for (const auto& [call, line] : cases) {
    platform::LogCapture capture;
    call();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
  }
}

// Presence is tracked apart from the value. An unset int32 reads as 0 and so does a cleared one,
// which leaves HasField as the way to tell either from a stored 0.
TEST(FieldAccess, ScalarsPresenceAndClearing) {
  APMPBMeasurementBundle bundle;
  EXPECT_FALSE(APMPBHasField(&bundle, 0));
  APMPBSetInt32(&bundle, 0, -7);
  EXPECT_TRUE(APMPBHasField(&bundle, 0));
  EXPECT_EQ(APMPBGetInt32(&bundle, 0), -7);
  APMPBSetInt32(&bundle, 41, 3);  // enum field reads through the 32-bit accessors
  EXPECT_EQ(APMPBGetInt32(&bundle, 41), 3);
  // The lowest 64-bit value shows that the sign and the full width survive; a detour through 32
  // bits or through a double's conversion limits would risk both.
  APMPBSetInt64(&bundle, 3, INT64_MIN);
  EXPECT_EQ(APMPBGetInt64(&bundle, 3), INT64_MIN);
  APMPBSetBool(&bundle, 21, true);
  EXPECT_TRUE(APMPBGetBool(&bundle, 21));
  // Clearing removes the presence as well as the number, so the getter falls back from -7 to 0.
  APMPBClearField(&bundle, 0);
  EXPECT_FALSE(APMPBHasField(&bundle, 0));
  EXPECT_EQ(APMPBGetInt32(&bundle, 0), 0);
  EXPECT_TRUE(APMPBHasField(&bundle, 37));  // repeated: always present
  // Storing false must not be treated as clearing, or a reader could no longer tell "off" from
  // "not set".
  APMPBSetBool(&bundle, 21, false);
  EXPECT_TRUE(APMPBHasField(&bundle, 21));  // present and false

  APMPBResultData result;  // repeated uint64 reads as unsigned 64-bit numbers
  // The largest unsigned value, 2^64 - 1, lies above INT64_MAX, so a path that clamped to the
  // signed range would change it.
  std::vector<APMPBObject> words{APMPBNumber::numberWithUnsignedLongLong(UINT64_MAX)};
  APMPBSetArray(&result, 0, &words);
  EXPECT_EQ((*APMPBGetArray(&result, 0, nullptr))[0].number()->unsignedLongLongValue(), UINT64_MAX);
}

// Follows one string field through replace, nil and empty. Nil removes the field, while an empty
// string is a value that is present and gets encoded.
TEST(FieldAccess, StringsNilEmptyAndReplace) {
  APMPBSetting setting;
  APMPBSetString(&setting, 0, "first");
  APMPBSetString(&setting, 0, "second");
  EXPECT_EQ(APMPBGetString(&setting, 0), std::optional<std::string>("second"));
  // Passing no string acts as a clear, so the getter goes back to an empty optional and not to
  // "second".
  APMPBSetString(&setting, 0, std::nullopt);
  EXPECT_FALSE(APMPBHasField(&setting, 0));
  EXPECT_EQ(APMPBGetString(&setting, 0), std::nullopt);
  APMPBSetString(&setting, 0, "");
  EXPECT_TRUE(APMPBHasField(&setting, 0));
  EXPECT_EQ(APMPBGetString(&setting, 0), std::optional<std::string>(""));
  // The key byte is field number 1 shifted left by 3 plus wire type 2 for length-delimited data: 8
  // + 2 = 10, or 0a. The 00 after it is the length, so an empty string still takes two bytes.
  EXPECT_EQ(ToHex(*setting.protoBuffer()), "0a 00");
}

// SetMessage copies on the way in and GetMessage copies on the way out. To change a nested
// message, a caller has to read it, edit the copy and set it again, as the steps from 14 to 20
// show.
TEST(FieldAccess, NestedMessagesAreIndependentCopies) {
  APMPBMeasurementConfig config;
  APMPBPsmSetting psm;
  APMPBSetInt32(&psm, 0, 14);
  APMPBSetMessage(&config, 15, &psm);
  APMPBSetInt32(&psm, 0, 99);  // the stored copy does not follow
  auto read = APMPBGetMessage<APMPBPsmSetting>(&config, 15);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(APMPBGetInt32(read.get(), 0), 14);
  // Edits the returned copy alone, so the next read from the parent must still give 14.
  APMPBSetInt32(read.get(), 0, 20);  // nor does the parent follow its getter's result
  EXPECT_EQ(APMPBGetInt32(APMPBGetMessage<APMPBPsmSetting>(&config, 15).get(), 0), 14);
  // Writing the edited copy back is the step that makes 20 visible through the parent.
  APMPBSetMessage(&config, 15, read.get());
  EXPECT_EQ(APMPBGetInt32(APMPBGetMessage<APMPBPsmSetting>(&config, 15).get(), 0), 20);

  // A class of another message type gives nothing; a class that cannot be
  // made from a record logs.
  EXPECT_EQ(APMPBGetMessage<APMPBFlag>(&config, 15), nullptr);
  // Starts after the mismatched read above, so the comparison below covers the broken class alone.
  platform::LogCapture capture;
  // The descriptor matches the type of field 15, so the null function in the last place is what
  // makes the read fail, not a type mismatch.
  const APMPBMessageClass broken{"Broken", &kAPMPBPsmSettingDescriptor, nullptr};
  EXPECT_EQ(APMPBGetMessage(&config, 15, &broken), nullptr);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: Broken"});
}

// Both null and a message of another type leave the field absent, but the wrong type also logs a
// line.
TEST(FieldAccess, SetMessageWithNothingOrAnotherType) {
  APMPBMeasurementConfig config;
  APMPBPsmSetting psm;
  APMPBSetMessage(&config, 15, &psm);
  APMPBSetMessage(&config, 15, nullptr);
  EXPECT_FALSE(APMPBHasField(&config, 15));

  // Puts a value back first, since the release of the old value could not be observed on a field
  // that is already empty.
  APMPBSetMessage(&config, 15, &psm);
  APMPBFlag flag;
  platform::LogCapture capture;
  // The field does hold a message, just not a Flag. It logs the same line as a field that holds no
  // message, yet here the previous value is lost, so a caller cannot count on a refused set to
  // keep it.
  APMPBSetMessage(&config, 15, &flag);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: MeasurementConfig, field ID: 15"});
  EXPECT_FALSE(APMPBHasField(&config, 15));  // old value released
}

// Moving is setting without the copy: the same answers, the source left empty.
TEST(FieldAccess, MoveMessageSetsLikeSetMessageAndEmptiesTheSource) {
  // The accepted move comes first, so that the refused one later has an old value to drop.
  APMPBMeasurementConfig config;
  APMPBPsmSetting psm;
  APMPBSetInt32(&psm, 0, 14);
  // Hands the contents of psm to the field. The caller's object stays usable but has no fields
  // set.
  APMPBMoveMessage(&config, 15, &psm);
  EXPECT_FALSE(APMPBHasField(&psm, 0));
  APMPBSetInt32(&psm, 0, 99);  // the source is a message again, not tied to the field
  EXPECT_EQ(APMPBGetInt32(APMPBGetMessage<APMPBPsmSetting>(&config, 15).get(), 0), 14);

  APMPBFlag flag;
  APMPBSetString(&flag, 0, "kept");
  platform::LogCapture capture;
  // A refused move still drops the 14 held by the field, as SetMessage does, but must not empty
  // the source, or the contents would be lost on both sides.
  APMPBMoveMessage(&config, 15, &flag);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "<Nano/Failure> Field type isn't a scalar MESSAGE. Message: MeasurementConfig, field ID: 15"});
  EXPECT_FALSE(APMPBHasField(&config, 15));
  EXPECT_EQ(APMPBGetString(&flag, 0), std::optional<std::string>("kept"));  // refused: left as it was
  // Null is accepted as a source and leaves the field absent.
  APMPBMoveMessage(&config, 15, nullptr);
  EXPECT_FALSE(APMPBHasField(&config, 15));
}

// An array is stored whole or not at all. When one element is refused, the elements before it and
// the earlier contents of the field are gone too.
TEST(FieldAccess, ArraysAllOrNothing) {
  APMPBStringFilter filter;
  // An unset repeated field gives an array with no elements. An empty optional is kept for misuse,
  // so callers can tell the two apart.
  auto empty = APMPBGetArray(&filter, 3, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  std::vector<APMPBObject> good{"a", "", "c"};
  APMPBSetArray(&filter, 3, &good);
  auto read = APMPBGetArray(&filter, 3, nullptr);
  ASSERT_EQ(read->size(), 3u);
  // An empty string in the middle counts as an element; dropping it would move "c" from position 2
  // to 1.
  EXPECT_EQ(*(*read)[1].string(), "");

  // The bad element comes last, so "a" and "b" have been accepted by the time the number is met.
  // The field must end up empty, with neither those two nor the earlier "a", "", "c".
  std::vector<APMPBObject> bad{"a", "b", APMPBNumber::numberWithInt(3)};
  platform::LogCapture capture;
  APMPBSetArray(&filter, 3, &bad);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "<ERROR> Invalid object type. String fields expect NSString. Type: NSNumber"});
  EXPECT_TRUE(APMPBGetArray(&filter, 3, nullptr)->empty());

  // Fills the field again before null and before the clear, so that each of them has something to
  // remove.
  APMPBSetArray(&filter, 3, &good);
  APMPBSetArray(&filter, 3, nullptr);
  EXPECT_TRUE(APMPBGetArray(&filter, 3, nullptr)->empty());
  APMPBSetArray(&filter, 3, &good);
  APMPBClearField(&filter, 3);
  EXPECT_TRUE(APMPBGetArray(&filter, 3, nullptr)->empty());
  // Presence says nothing about a repeated field, which reports true even right after a clear.
  // Check the size of the array instead.
  EXPECT_TRUE(APMPBHasField(&filter, 3));
}

// Each row puts one unsuitable element into a repeated field. The line names what the field
// expects and what it was given, with (null) for a nil element.
TEST(FieldAccess, ArrayElementRefusals) {
  struct Case {
    int32_t index;
    APMPBObject element;
    const char* line;
  };
  // The Flag row is a message, but the events field takes another message type, so the line
  // reports the element's class and not a basic type.
  const std::vector<Case> cases = {
      {37, "1", "<ERROR> Invalid object type. Int32 fields expect NSNumber. Type: NSString"},
      {44, APMPBData{1}, "<ERROR> Invalid object type. String fields expect NSString. Type: NSData"},
      {1, APMPBObject::foreign("NSDate"), "<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: NSDate"},
      {1, APMPBObject(std::shared_ptr<NANOMessageBase>(std::make_shared<APMPBFlag>())),
       "<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: APMPBFlag"},
      {1, APMPBObject(), "<ERROR> Invalid object type. Message fields expect NANOMessageBase. Type: (null)"},
  };
  for (const Case& c : cases) {
    APMPBMeasurementBundle bundle;
    std::vector<APMPBObject> values{c.element};
    platform::LogCapture capture;
    APMPBSetArray(&bundle, c.index, &values);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    // The bundle starts out empty, so an empty result means that the refused element was not
    // stored.
    EXPECT_TRUE(APMPBGetArray(&bundle, c.index, &APMPBEvent::klass())->empty());
  }
  // Numbers of another kind are converted, not refused: 7.9 loses its fraction and reads as 7,
  // while -5 keeps its sign.
  APMPBSequenceFilterResultTimestamp timestamps;
  std::vector<APMPBObject> values{APMPBNumber::numberWithLongLong(-5), APMPBNumber::numberWithDouble(7.9)};
  APMPBSetArray(&timestamps, 1, &values);
  auto read = APMPBGetArray(&timestamps, 1, nullptr);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].number()->longLongValue(), -5);
  EXPECT_EQ((*read)[1].number()->longLongValue(), 7);
}

// The class passed to GetArray has to match the element type. With another one the call still
// returns an array, but the elements that do not fit are left out of it.
TEST(FieldAccess, ArrayOfMessagesWithForeignClassSkipsElements) {
  APMPBExperiment experiment;
  auto flag = std::make_shared<APMPBFlag>();
  // The same object is passed twice and must give two elements, as the array goes by position and
  // not by identity.
  APMPBSetMessageArray<APMPBFlag>(&experiment, 1, {flag, flag});
  EXPECT_EQ(APMPBGetArray(&experiment, 1, &APMPBFlag::klass())->size(), 2u);
  EXPECT_TRUE(APMPBGetArray(&experiment, 1, &APMPBSnapshot::klass())->empty());
}

// A failed copy returns false but leaves a partial record in the output pointer. Callers must
// therefore test the result and not the pointer.
TEST(FieldAccess, FailedRepeatedCopyKeepsWhatWasCopied) {
  // A record whose second element was never initialised cannot be copied past it.
  APMPBMessageInfo source;
  // Builds the record by hand, below the accessors, to get an element without a descriptor into
  // the array.
  APMPBInitMessageInfo(&source, kAPMPBExperimentDescriptor);
  APMPBArrayRecord& flags = APMPBEnsureArray(source.values[1]);
  // The reference from emplace_back is used up within its own statement, because the next append
  // may move the elements.
  APMPBInitMessageInfo(&flags.messages.emplace_back(), kAPMPBFlagDescriptor);
  flags.messages.emplace_back();  // uninitialised
  // A valid element after the bad one tells stopping from skipping: stopping leaves one copied
  // element, skipping would leave two.
  APMPBInitMessageInfo(&flags.messages.emplace_back(), kAPMPBFlagDescriptor);
  std::unique_ptr<APMPBMessageInfo> copy;
  EXPECT_FALSE(APMPBCopyMessageInfo(&copy, &source));
  ASSERT_NE(copy, nullptr);
  const APMPBArrayRecord* copied = APMPBArrayOf(copy->values[1]);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->messages.size(), 1u);
  EXPECT_TRUE(copied->messages[0].initialized());
  // At the message level the partial copy turns into null, so a truncated message does not reach
  // the caller.
  EXPECT_EQ(APMPBExperiment::initWithMessageInfo(&source), nullptr);
}

// A record becomes a message if its descriptor matches the class. Null stands for "no record" and
// gives an empty message, whereas a record of another type gives null.
TEST(FieldAccess, InitWithMessageInfo) {
  APMPBFlag flag;
  APMPBSetString(&flag, 0, "n");
  auto copy = APMPBFlag::initWithMessageInfo(flag.messageInfo());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(APMPBGetString(copy.get(), 0), std::optional<std::string>("n"));
  EXPECT_EQ(APMPBSnapshot::initWithMessageInfo(flag.messageInfo()), nullptr);
  auto empty = APMPBFlag::initWithMessageInfo(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(APMPBHasField(empty.get(), 0));
  EXPECT_STREQ(empty->messageID(), "Flag");
  // The lookup takes the message ID, without the class prefix, and compares by address: it must
  // return the same class object that klass() refers to.
  EXPECT_EQ(APMPBMessageClassNamed("Flag"), &APMPBFlag::klass());
  APMPBMessageInfo raw;
  // The function turns a blank record into an empty one of this type by tying it to the type's
  // descriptor.
  EXPECT_TRUE(empty->initMessageInfoFn()(&raw));
  EXPECT_EQ(raw.descriptor, &kAPMPBFlagDescriptor);
}

// Visits a repeated field by moving one record at a time into a caller-owned element. Afterwards
// the field is empty, however many elements were visited.
TEST(FieldAccess, TakeEachMessageMovesElementsOutInOrder) {
  // Experiment index 1: repeated Flag; Flag index 0: string.
  auto experimentWith = [](const std::vector<std::string>& names) {
    auto experiment = std::make_shared<APMPBExperiment>();
    std::vector<std::shared_ptr<APMPBFlag>> flags;
    for (const std::string& name : names) {
      flags.push_back(std::make_shared<APMPBFlag>());
      APMPBSetString(flags.back().get(), 0, name);
    }
    APMPBSetMessageArray<APMPBFlag>(experiment.get(), 1, flags);
    return experiment;
  };
  auto experiment = experimentWith({"a", "b", "c"});
  APMPBFlag element;
  std::vector<std::string> seen;
  // The element is reused for each visit, so the callback has to take what it needs before it
  // returns. Here it takes the string, which leaves the element without a name.
  APMPBTakeEachMessage(experiment.get(), 1, &element, [&] {
    seen.push_back(APMPBTakeString(&element, 0).value_or("?"));
    EXPECT_FALSE(APMPBHasField(&element, 0));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(APMPBGetArray(experiment.get(), 1, &APMPBFlag::klass())->empty());

  // Stopping early still empties the field.
  experiment = experimentWith({"a", "b", "c"});
  int visits = 0;
  // Returning false ends the walk. The condition holds at visit 1 and fails at visit 2, so the
  // third element is dropped without being seen.
  APMPBTakeEachMessage(experiment.get(), 1, &element, [&] { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
  EXPECT_TRUE(APMPBGetArray(experiment.get(), 1, &APMPBFlag::klass())->empty());

  // An element of another class is refused with one line; the field stays.
  experiment = experimentWith({"a"});
  APMPBSnapshot wrong;
  platform::LogCapture capture;
  // The type check comes before the first move: the callback must not run, and the stored flag
  // must survive.
  APMPBTakeEachMessage(experiment.get(), 1, &wrong, [&] {
    ADD_FAILURE() << "visited";
    return true;
  });
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(APMPBGetArray(experiment.get(), 1, &APMPBFlag::klass())->size(), 1u);
}

TEST(FieldAccess, AppendMessageMovesTheRecordAndLeavesAnEmptyElement) {
  // Experiment index 1: repeated Flag; Flag index 0: string.
  auto experiment = std::make_shared<APMPBExperiment>();
  // One element serves both rounds, which works because an append moves its contents out and
  // leaves it ready to be filled again.
  APMPBFlag element;
  for (const char* name : {"a", "b"}) {
    APMPBSetString(&element, 0, name);
    APMPBAppendMessage(experiment.get(), 1, &element, 2);
    EXPECT_FALSE(APMPBHasField(&element, 0));
  }
  auto flags = APMPBGetMessageArray<APMPBFlag>(experiment.get(), 1);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(APMPBGetString(flags[0].get(), 0), std::optional<std::string>("a"));
  EXPECT_EQ(APMPBGetString(flags[1].get(), 0), std::optional<std::string>("b"));

  // An element of another class is refused with one line; the field stays.
  APMPBSnapshot wrong;
  platform::LogCapture capture;
  // Unlike a singular field given the wrong type, the repeated field keeps its two elements when
  // an append is refused.
  APMPBAppendMessage(experiment.get(), 1, &wrong);
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(APMPBGetMessageArray<APMPBFlag>(experiment.get(), 1).size(), 2u);
}

// An empty result has two meanings: no string is set, or the stored bytes are not valid text.
// HasField tells them apart, because invalid bytes stay in the field.
TEST(FieldAccess, TakeStringLeavesInvalidTextInPlace) {
  APMPBFlag flag;
  APMPBSetString(&flag, 0, "name");
  EXPECT_EQ(APMPBTakeString(&flag, 0), std::optional<std::string>("name"));
  EXPECT_FALSE(APMPBHasField(&flag, 0));
  EXPECT_EQ(APMPBTakeString(&flag, 0), std::nullopt);
  // The bytes ff and fe do not occur in UTF-8. The setter stores them as they are; it is the read
  // that rejects them.
  APMPBSetString(&flag, 0, std::string_view("\xff\xfe", 2));
  EXPECT_EQ(APMPBTakeString(&flag, 0), std::nullopt);
  EXPECT_TRUE(APMPBHasField(&flag, 0));
}

TEST(FieldAccess, ManyRepeatedElementsDecodeInOrderWithTheirOwnArrays) {
  // Elements are appended while the bytes are read: the array grows under
  // elements that hold arrays of their own (Experiment index 1: Flag).
  APMPBSnapshot snapshot;  // index 1: repeated Experiment
  std::vector<std::shared_ptr<APMPBExperiment>> experiments;
  for (int i = 0; i < 100; ++i) {
    auto experiment = std::make_shared<APMPBExperiment>();
    std::vector<std::shared_ptr<APMPBFlag>> flags;
    // Gives experiment i a count of i % 4 + 1 flags, so neighbours differ in size: experiment 3
    // has four, experiment 4 has one. A child array that ended up with the wrong parent would
    // show.
    for (int k = 0; k <= i % 4; ++k) {
      flags.push_back(std::make_shared<APMPBFlag>());
      APMPBSetString(flags.back().get(), 0, std::to_string(i) + "." + std::to_string(k));
    }
    APMPBSetMessageArray<APMPBFlag>(experiment.get(), 1, flags);
    experiments.push_back(std::move(experiment));
  }
  APMPBSetMessageArray<APMPBExperiment>(&snapshot, 1, experiments);
  auto bytes = snapshot.protoBuffer();
  ASSERT_TRUE(bytes);
  auto decoded = APMPBSnapshot::initWithBuffer(*bytes);
  ASSERT_NE(decoded, nullptr);
  auto read = APMPBGetMessageArray<APMPBExperiment>(decoded.get(), 1);
  ASSERT_EQ(read.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    auto flags = APMPBGetMessageArray<APMPBFlag>(read[static_cast<size_t>(i)].get(), 1);
    ASSERT_EQ(flags.size(), static_cast<size_t>(i % 4 + 1)) << i;
    // The last flag carries both positions in its name, for example "7.3" for experiment 7, which
    // catches swapped parents as well as swapped children.
    EXPECT_EQ(APMPBGetString(flags.back().get(), 0), std::to_string(i) + "." + std::to_string(i % 4)) << i;
  }
  // Encoding the decoded message again must give the same bytes, which also covers the flags that
  // the loop does not read one by one.
  EXPECT_EQ(decoded->protoBuffer(), bytes);
}

}  // namespace
