// Wire behaviour of the codec: round trips of every message, input quirks
// (repeats, packed varints, unknown and unbound fields), limits and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <tuple>
#include <unistd.h>

#include "Analytics/Protobuf/APMPBCodec.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Protobuf/ProtobufTestUtil.h"
#include "tests/support/TestChildProcess.h"

namespace {

// Declared ahead because arrays hold records and records hold arrays, so the two comparisons call
// each other.
bool RecordsEqual(const APMPBMessageInfo& a, const APMPBMessageInfo& b);

// A missing array counts as equal to one with no elements. Elements still held in encoded form are
// not looked at, so a record with kept elements must have them decoded before it is compared.
bool ArraysEqual(const APMPBArrayRecord* a, const APMPBArrayRecord* b) {
  static const APMPBArrayRecord kEmpty;
  if (!a) a = &kEmpty;
  if (!b) b = &kEmpty;
  if (a->cells != b->cells || a->strings != b->strings || a->messages.size() != b->messages.size()) return false;
  for (size_t i = 0; i < a->messages.size(); ++i) {
    if (!RecordsEqual(a->messages[i], b->messages[i])) return false;
  }
  return true;
}

bool RecordsEqual(const APMPBMessageInfo& a, const APMPBMessageInfo& b) {
  // Descriptors are compared by address: two records are equal only if they share the same
  // descriptor object.
  if (a.descriptor != b.descriptor || a.values.size() != b.values.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const APMPBSlot& x = a.values[i];
    const APMPBSlot& y = b.values[i];
    // Repeated fields are handled before the index check below, since a missing array and an empty
    // one differ in index but count as equal.
    if (APMPBIsRepeated(a.flags(i))) {
      if (!ArraysEqual(APMPBArrayOf(x), APMPBArrayOf(y))) return false;
      continue;
    }
    // Tells absent from present, and also guards the std::get calls below, which would throw if y
    // held another alternative than x.
    if (x.index() != y.index()) return false;
    if (auto* cx = std::get_if<uint64_t>(&x); cx && *cx != std::get<uint64_t>(y)) return false;
    if (auto* sx = std::get_if<std::string>(&x); sx && *sx != std::get<std::string>(y)) return false;
    // The pointer is followed without a null check, so a slot that holds a message must own one.
    if (auto* mx = std::get_if<std::unique_ptr<APMPBMessageInfo>>(&x)) {
      if (!RecordsEqual(**mx, *std::get<std::unique_ptr<APMPBMessageInfo>>(y))) return false;
    }
  }
  return true;
}

// Fills a record with random present values, nested messages a few levels deep.
void Fill(APMPBMessageInfo* info, std::mt19937_64& random, int depth) {
  const APMPBMessageDescriptor& d = *info->descriptor;
  // Gives 0 to 11 lowercase letters, so empty strings occur and the text is valid UTF-8.
  auto text = [&] {
    std::string s(random() % 12, 'a');
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
    return s;
  };
  for (uint32_t i = 0; i < d.fieldCount; ++i) {
    const APMPBFieldDescriptor& f = d.fields[i];
    if (random() % 4 == 0) continue;  // leave some fields absent
    APMPBSlot* slot = &info->values[i];
    if (APMPBIsRepeated(f.flags)) {
      const size_t n = random() % 4;
      // Zero elements leave the slot without an array, the same state as an absent field.
      if (n == 0) continue;
      APMPBArrayRecord& array = APMPBEnsureArray(*slot);
      for (size_t k = 0; k < n; ++k) {
        if (f.flags & kAPMPBTypeMessage) {
          // The array made above then stays empty. It encodes to nothing, so the decoded record
          // has no array there; ArraysEqual lets the two match.
          if (depth > 3) break;
          APMPBMessageInfo& element = array.messages.emplace_back();
          APMPBInitMessageInfo(&element, *f.element);
          Fill(&element, random, depth + 1);
        } else if (f.flags & kAPMPBTypeString) {
          array.strings.push_back(text());
        } else if (f.flags & kAPMPBTypeUInt32) {
          // Array cells are 64 bits wide, so the random value is cut to the 32 bits that the field
          // can carry.
          array.cells.push_back(static_cast<uint32_t>(random()));
        } else {
          array.cells.push_back(random());
        }
      }
    } else if (f.flags & kAPMPBTypeMessage) {
      // Ends the recursion for messages that contain their own type, such as RuntimeEntity.
      // Starting from depth 0, children are made at depths 0 to 3, which gives at most five levels
      // of records.
      if (depth > 3) continue;
      auto child = std::make_unique<APMPBMessageInfo>();
      APMPBInitMessageInfo(child.get(), *f.element);
      Fill(child.get(), random, depth + 1);
      *slot = std::move(child);
    } else if (f.flags & kAPMPBTypeString) {
      *slot = text();
    } else if (f.flags & kAPMPBTypeBool) {
      APMPBSetBoolCell(slot, random() % 2);
    } else if (f.flags & kAPMPBFamily32) {
      APMPBSetUInt32Cell(slot, static_cast<uint32_t>(random()));
    } else if (f.flags & kAPMPBFamily64) {
      APMPBSetUInt64Cell(slot, random());
    } else if (f.flags & kAPMPBTypeFloat) {
      APMPBSetFloatCell(slot, static_cast<float>(random() % 100000) / 7.0f);
    } else if (f.flags & kAPMPBTypeDouble) {
      APMPBSetDoubleCell(slot, static_cast<double>(random()) / 3.0);
    }
  }
}

TEST(Codec, RandomRoundTripOfEveryMessage) {
  // A fixed seed makes every run produce the same records, so a failure can be repeated.
  std::mt19937_64 random(20261210);
  const APMPBMessageDescriptor* const* all = APMPBAllMessageDescriptors();
  for (size_t m = 0; m < kAPMPBMessageCount; ++m) {
    for (int round = 0; round < 20; ++round) {
      APMPBMessageInfo original;
      APMPBInitMessageInfo(&original, *all[m]);
      Fill(&original, random, 0);
      std::vector<uint8_t> bytes;
      ASSERT_GE(APMPBEncode(&original, &bytes), 0) << all[m]->name;
      APMPBMessageInfo decoded;
      // The record must be tied to its descriptor before the decode, which takes no descriptor of
      // its own.
      APMPBInitMessageInfo(&decoded, *all[m]);
      ASSERT_TRUE(APMPBDecode(bytes.data(), bytes.size(), &decoded)) << all[m]->name;
      EXPECT_TRUE(RecordsEqual(original, decoded)) << all[m]->name << " round " << round;
      std::vector<uint8_t> again;
      APMPBEncode(&decoded, &again);
      // Comparing bytes as well as records catches a change in field order or in the form of a
      // value that RecordsEqual cannot see.
      EXPECT_EQ(bytes, again) << all[m]->name;

      std::unique_ptr<APMPBMessageInfo> copy;
      ASSERT_TRUE(APMPBCopyMessageInfo(&copy, &original));
      EXPECT_TRUE(RecordsEqual(original, *copy)) << all[m]->name;
    }
  }
}

TEST(Codec, DirectWriterMatchesNanopbEncoding) {
  std::mt19937_64 random(99);
  const APMPBMessageDescriptor* const* all = APMPBAllMessageDescriptors();
  for (size_t m = 0; m < kAPMPBMessageCount; ++m) {
    for (int round = 0; round < 20; ++round) {
      APMPBMessageInfo info;
      APMPBInitMessageInfo(&info, *all[m]);
      Fill(&info, random, 0);
      std::vector<uint8_t> direct, layered;
      ASSERT_GE(APMPBEncode(&info, &direct), 0);
      // The switch is global. It goes back on before the ASSERT below, because a failed ASSERT
      // leaves the test at once and later tests would then run with the direct writer off.
      APMPBSetDirectWriterEnabled(false);
      const int32_t length = APMPBEncode(&info, &layered);
      APMPBSetDirectWriterEnabled(true);
      ASSERT_GE(length, 0);
      EXPECT_EQ(direct, layered) << all[m]->name;
    }
  }
}

TEST(Codec, EmptyInputAndEmptyMessage) {
  // A null buffer of length 0 is valid input and gives a message without content, not a failure.
  // Encoding it gives an optional that holds zero bytes, which differs from the empty optional.
  auto bundle = APMPBMeasurementBundle::initWithBuffer(nullptr, 0);
  ASSERT_NE(bundle, nullptr);
  for (int32_t i = 0; i < 51; ++i) {
    // These indexes are the repeated fields. They report as present even with no elements, while
    // the other fields of an empty bundle report as absent.
    const bool repeated = i == 1 || i == 2 || i == 28 || i == 37 || i == 44;
    EXPECT_EQ(APMPBHasField(bundle.get(), i), repeated) << i;
  }
  auto bytes = bundle->protoBuffer();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

TEST(Codec, OnlyFieldTwentySixForPreviousStart) {
  APMPBMeasurementBundle bundle;
  // The accessors take the field's index in the descriptor, not its number on the wire. Index 6 is
  // field 26: the key is 26 * 8 + 0 = 208, written as d0 01. Index 20 is field 27 with wire type
  // 2, 27 * 8 + 2 = 218, written as da 01.
  APMPBSetInt64(&bundle, 6, 1);
  EXPECT_EQ(ToHex(*bundle.protoBuffer()), "d0 01 01");
  APMPBMeasurementBundle vendor;
  APMPBSetString(&vendor, 20, "v");
  EXPECT_EQ(ToHex(*vendor.protoBuffer()), "da 01 01 76");
  APMPBMeasurementBatch batch;
  APMPBSetString(&batch, 1, "x");
  EXPECT_EQ(ToHex(*batch.protoBuffer()), "3a 01 78");
}

// This differs from the usual protobuf rule, where the last occurrence of a singular field wins.
// Code that relies on a later value replacing an earlier one will not work with this decoder.
TEST(Codec, FirstOccurrenceOfSingularStringWins) {
  // Event name (field 2) twice, with a parameter between to force two passes.
  auto event = APMPBEvent::initWithBuffer(Hex("12 01 61 0a 02 0a 00 12 01 62"));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(APMPBGetString(event.get(), 1), std::optional<std::string>("a"));
  auto flag = APMPBFlag::initWithBuffer(Hex("0a 03 6f 6e 65 0a 03 74 77 6f"));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(APMPBGetString(flag.get(), 0), std::optional<std::string>("one"));
}

TEST(Codec, PackedRepeatedVarintsAreAccepted) {
  // experiment_ids packed: field 45, wire type 2, three values.
  auto bundle = APMPBMeasurementBundle::initWithBuffer(Hex("ea 02 03 01 02 03 e8 02 04"));
  ASSERT_NE(bundle, nullptr);
  auto ids = APMPBGetArray(bundle.get(), 37, nullptr);
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 4u);
  EXPECT_EQ((*ids)[0].number()->unsignedIntValue(), 1u);
  EXPECT_EQ((*ids)[3].number()->unsignedIntValue(), 4u);
  // Written back unpacked.
  EXPECT_EQ(ToHex(*bundle->protoBuffer()), "e8 02 01 e8 02 02 e8 02 03 e8 02 04");
}

TEST(Codec, UnknownFieldsAreSkipped) {
  // Setting with unknown varint 9, unknown string 10, unknown fixed64 11.
  auto setting = APMPBSetting::initWithBuffer(Hex("48 07 52 02 7a 7a 0a 01 6b 59 01 02 03 04 05 06 07 08 12 01 76"));
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(APMPBGetString(setting.get(), 0), std::optional<std::string>("k"));
  EXPECT_EQ(APMPBGetString(setting.get(), 1), std::optional<std::string>("v"));
  // Unknown fields are dropped, not carried along, so decoding and encoding a message from a newer
  // schema loses them.
  EXPECT_EQ(ToHex(*setting->protoBuffer()), "0a 01 6b 12 01 76");
}

TEST(Codec, ConsentFieldFiveIsSkippedAndNeverWritten) {
  // The key 2a is field 5 with wire type 2, and its body is shaped like an entry of field 1. The
  // checks below show that it is not mixed into that list: there is one entry, and its first value
  // is 2 from field 1, not 1 from field 5.
  auto consent = APMPBConsentConfig::initWithBuffer(Hex("2a 04 08 01 10 02 0a 04 08 02 10 01 20 01"));
  ASSERT_NE(consent, nullptr);
  auto defaults = APMPBGetMessageArray<APMPBConsentDefaultEntry>(consent.get(), 0);
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(APMPBGetInt32(defaults[0].get(), 0), 2);
  EXPECT_TRUE(APMPBGetBool(consent.get(), 3));
  EXPECT_EQ(ToHex(*consent->protoBuffer()), "0a 04 08 02 10 01 20 01");
}

TEST(Codec, AbsentSubMessageStaysAbsentAndSchemaDefaultsAreNotApplied) {
  // The input sets field 1 alone. Reading it must not create the sub-messages at indexes 14 and
  // 15, so a caller can still tell a missing message from an empty one.
  auto config = APMPBMeasurementConfig::initWithBuffer(Hex("08 07"));
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(APMPBGetInt64(config.get(), 0), 7);
  EXPECT_FALSE(APMPBHasField(config.get(), 14));
  EXPECT_FALSE(APMPBHasField(config.get(), 15));
  // The input sets field 2 alone; its neighbours must stay absent and not appear with a default
  // value.
  auto psm = APMPBPsmSetting::initWithBuffer(Hex("10 0b"));
  ASSERT_NE(psm, nullptr);
  EXPECT_FALSE(APMPBHasField(psm.get(), 0));
  EXPECT_EQ(APMPBGetInt32(psm.get(), 1), 11);
  EXPECT_FALSE(APMPBHasField(psm.get(), 2));
}

TEST(Codec, NegativeAndWideValuesUseStandardVarints) {
  APMPBEvent event;
  APMPBSetInt32(&event, 4, -1);
  // A negative int32 is extended to 64 bits before it is written, so -1 takes ten bytes after the
  // key 28 and not five.
  EXPECT_EQ(ToHex(*event.protoBuffer()), "28 ff ff ff ff ff ff ff ff ff 01");
  auto back = APMPBEvent::initWithBuffer(*event.protoBuffer());
  EXPECT_EQ(APMPBGetInt32(back.get(), 4), -1);
  APMPBRuntimeEntity entity;
  // The double is set before the bool, yet the bytes come out in field order: key 28 for field 5,
  // then key 31 for field 6. The value 1.5 is 3ff8000000000000 in hex, stored with the low byte
  // first.
  APMPBSetDouble(&entity, 5, 1.5);
  APMPBSetBool(&entity, 4, true);
  EXPECT_EQ(ToHex(*entity.protoBuffer()), "28 01 31 00 00 00 00 00 00 f8 3f");
}

TEST(Codec, StringLengthLimit) {
  // Builds a Flag whose name has the given length: key 0a, the length as a varint, then the text.
  // The varint takes seven bits at a time from the low end, with the top bit set while more
  // follow, so 1048576 becomes 80 80 40.
  auto encodedFlagName = [](size_t length) {
    std::vector<uint8_t> bytes{0x0a};
    size_t v = length;
    while (v >= 0x80) {
      bytes.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.resize(bytes.size() + length, 'x');
    return bytes;
  };
  platform::LogCapture capture;
  auto ok = APMPBFlag::initWithBuffer(encodedFlagName(kAPMPBMaxFieldBytes));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(APMPBGetString(ok.get(), 0)->size(), kAPMPBMaxFieldBytes);
  // One byte past the limit makes the whole decode fail, and the log line gives both the size
  // found and the limit.
  EXPECT_EQ(APMPBFlag::initWithBuffer(encodedFlagName(kAPMPBMaxFieldBytes + 1)), nullptr);
  EXPECT_TRUE(capture.contains("Unable to process proto stream. Buffer is too big. 1048577 > 1048576"));
}

// Built from the innermost entity outwards, because each wrapper needs the size of its content
// first. One level is 08 01, and two levels are 08 01 12 02 08 01. Once the content reaches 128
// bytes the length takes two bytes, which the inner loop provides for. The count should be at
// least 1; 0 gives the same bytes as 1.
std::vector<uint8_t> NestedEntity(int levels) {
  // RuntimeEntity { type: 1, value: [ ...levels - 1 more... ] }
  std::vector<uint8_t> bytes{0x08, 0x01};
  for (int i = 1; i < levels; ++i) {
    std::vector<uint8_t> outer{0x08, 0x01, 0x12};
    size_t v = bytes.size();
    while (v >= 0x80) {
      outer.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    outer.push_back(static_cast<uint8_t>(v));
    outer.insert(outer.end(), bytes.begin(), bytes.end());
    bytes.swap(outer);
  }
  return bytes;
}

TEST(Codec, NestingIsLimitedTo512Levels) {
  auto deepest = APMPBRuntimeEntity::initWithBuffer(NestedEntity(512));
  ASSERT_NE(deepest, nullptr);
  platform::LogCapture capture;
  // One level more fails the decode from the top. The partly read tree is not returned, and the
  // log names the repeated field in which it stopped.
  EXPECT_EQ(APMPBRuntimeEntity::initWithBuffer(NestedEntity(513)), nullptr);
  EXPECT_TRUE(capture.contains("<ERROR> RuntimeEntity decoder failed: Unable to decode repeated RuntimeEntity"));
  // Re-encoding the deepest accepted tree gives the same bytes.
  EXPECT_EQ(*deepest->protoBuffer(), NestedEntity(512));
}

TEST(Codec, BrokenElementFailsTheWholeDecode) {
  platform::LogCapture capture;
  // Event with a parameter whose name claims 5 bytes but has 1.
  EXPECT_EQ(APMPBEvent::initWithBuffer(Hex("0a 03 0a 05 61")), nullptr);
  // The inner message reports its failure first and the event then reports its own, so one damaged
  // parameter leaves lines for both levels.
  EXPECT_TRUE(capture.contains("<ERROR> EventParam decoder failed: Unable to decode repeated EventParam"));
  EXPECT_TRUE(capture.contains("<ERROR> Event decoder failed:"));
  // Truncated input and a wrong wire type on a scalar.
  EXPECT_EQ(APMPBSetting::initWithBuffer(Hex("0a 05 61")), nullptr);
  // The key 25 is field 4 with the fixed32 wire type. A field that the schema knows but that
  // arrives with the wrong type is an error, unlike an unknown field, which is skipped.
  EXPECT_EQ(APMPBEventConfig::initWithBuffer(Hex("25 00 00 00 00")), nullptr);
}

TEST(Codec, InvalidUtf8ReadsAsNoString) {
  auto setting = APMPBSetting::initWithBuffer(Hex("0a 02 c3 28"));
  ASSERT_NE(setting, nullptr);
  // Presence and readability are separate here. The byte c3 must be followed by a continuation
  // byte and 28 is not one, so the field is set but gives no string. Callers must not take a
  // missing string as proof of a missing field.
  EXPECT_TRUE(APMPBHasField(setting.get(), 0));
  EXPECT_EQ(APMPBGetString(setting.get(), 0), std::nullopt);
  EXPECT_EQ(ToHex(*setting->protoBuffer()), "0a 02 c3 28");  // bytes kept as they are
}

TEST(Codec, DeallocOfUnknownFieldIndex) {
  platform::LogCapture capture;
  APMPBFlag flag;
  // The callback answers false for an index that Flag does not have, and logs the index together
  // with the message name.
  EXPECT_FALSE(flag.deallocMessageFieldFn()(flag.messageInfo(), 5));
  EXPECT_TRUE(capture.contains("<ERROR> Flag: Cannot deallocate field 5: Unknown field"));
}

TEST(Codec, NestedRepeatedMessagesKeepOrderAndCounts) {
  // Batch of two bundles, each with events and params, encoded and decoded.
  APMPBMeasurementBatch batch;
  std::vector<std::shared_ptr<APMPBMeasurementBundle>> bundles;
  for (int b = 0; b < 2; ++b) {
    auto bundle = std::make_shared<APMPBMeasurementBundle>();
    std::vector<std::shared_ptr<APMPBEvent>> events;
    for (int e = 0; e < 3; ++e) {
      auto event = std::make_shared<APMPBEvent>();
      // Names are numbered b * 10 + e, so the last event of the second bundle is event12. The
      // check below would notice events that moved between bundles or changed order.
      APMPBSetString(event.get(), 1, "event" + std::to_string(b * 10 + e));
      auto param = std::make_shared<APMPBEventParam>();
      APMPBSetString(param.get(), 0, "p");
      APMPBSetInt64(param.get(), 2, e);
      // The same parameter object is given twice and must come back as two elements.
      APMPBSetMessageArray<APMPBEventParam>(event.get(), 0, {param, param});
      events.push_back(event);
    }
    APMPBSetMessageArray(bundle.get(), 1, events);
    bundles.push_back(bundle);
  }
  APMPBSetMessageArray(&batch, 0, bundles);
  auto back = APMPBMeasurementBatch::initWithBuffer(*batch.protoBuffer());
  ASSERT_NE(back, nullptr);
  auto decoded = APMPBGetMessageArray<APMPBMeasurementBundle>(back.get(), 0);
  ASSERT_EQ(decoded.size(), 2u);
  auto events = APMPBGetMessageArray<APMPBEvent>(decoded[1].get(), 1);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(APMPBGetString(events[2].get(), 1), std::optional<std::string>("event12"));
  EXPECT_EQ(APMPBGetMessageArray<APMPBEventParam>(events[2].get(), 0).size(), 2u);
  EXPECT_EQ(*back->protoBuffer(), *batch.protoBuffer());
}

}  // namespace

#include "Analytics/Protobuf/APMPBTextFormat.h"

namespace {

TEST(TextFormat, ShowsIndexNameNumberAndValues) {
  // The parameter is 12 bytes long: its name k, then field 5 as the double 1.5. The event's own
  // name is a, a quote and a newline, which print as an escaped quote and \x0a. Fields that were
  // not set get no line, which is why the parameter goes from index 0 to 4.
  auto event = APMPBEvent::initWithBuffer(Hex("0a 0c 0a 01 6b 29 00 00 00 00 00 00 f8 3f 12 03 61 22 0a 18 05"));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(APMPBTextFormat(*event->messageInfo()),
            "Event {\n"
            "  0 params #1: [\n"
            "    EventParam {\n"
            "      0 name #1: \"k\"\n"
            "      4 double_value #5: 1.5\n"
            "    }\n"
            "  ]\n"
            "  1 name #2: \"a\\\"\\x0a\"\n"
            "  2 timestamp_millis #3: 5\n"
            "}\n");
}

}  // namespace

namespace {

TEST(Codec, EmptyElementsAndEmptyBytesArePresentValues) {
  APMPBExperiment experiment;
  // An element without content still takes a key and a zero length, 12 00. Leaving it out would
  // change the number of elements, so both must be written and both read back.
  auto empty = std::make_shared<APMPBFlag>();
  APMPBSetMessageArray<APMPBFlag>(&experiment, 1, {empty, empty});
  EXPECT_EQ(ToHex(*experiment.protoBuffer()), "12 00 12 00");
  auto back = APMPBExperiment::initWithBuffer(*experiment.protoBuffer());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(APMPBGetMessageArray<APMPBFlag>(back.get(), 1).size(), 2u);

  APMPBStringFilter filter;
  // The same holds for strings: two empty ones are two elements, not an empty list.
  std::vector<APMPBObject> list{"", ""};
  APMPBSetArray(&filter, 3, &list);
  EXPECT_EQ(ToHex(*filter.protoBuffer()), "22 00 22 00");
  auto decoded = APMPBStringFilter::initWithBuffer(*filter.protoBuffer());
  EXPECT_EQ(APMPBGetArray(decoded.get(), 3, nullptr)->size(), 2u);
}

}  // namespace

namespace {

// Wraps the body as a field with wire type 2: the key, the length, then the bytes. Field 1 with a
// body of five bytes starts with 0a 05.
std::vector<uint8_t> LengthDelimited(uint32_t number, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes;
  // Both values are cast to one type, as the braced list needs. Each is written as a varint, low
  // seven bits first.
  for (uint64_t v : {static_cast<uint64_t>(number) << 3 | 2, static_cast<uint64_t>(body.size())}) {
    while (v >= 0x80) {
      bytes.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(v));
  }
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace

TEST(Codec, KeptElementsEncodeAsTheyCameAndReadLikeDecodedOnes) {
  std::mt19937_64 random(1211);
  const APMPBMessageDescriptor* const* all = APMPBAllMessageDescriptors();
  for (size_t m = 0; m < kAPMPBMessageCount; ++m) {
    const APMPBMessageDescriptor& d = *all[m];
    for (uint32_t kept = 0; kept < d.fieldCount; ++kept) {
      // Only elements of repeated message fields can be kept in encoded form, so other fields are
      // passed over.
      if (!APMPBIsRepeated(d.fields[kept].flags) || !(d.fields[kept].flags & kAPMPBTypeMessage)) continue;
      for (int round = 0; round < 5; ++round) {
        APMPBMessageInfo original;
        APMPBInitMessageInfo(&original, d);
        Fill(&original, random, 0);
        std::vector<uint8_t> bytes;
        ASSERT_GE(APMPBEncode(&original, &bytes), 0) << d.name;
        APMPBMessageInfo kept_record;
        APMPBInitMessageInfo(&kept_record, d);
        // Decodes the record as usual, except that the elements of the field at index kept stay as
        // bytes.
        ASSERT_TRUE(APMPBDecodeKeepingEncoded(bytes.data(), bytes.size(), &kept_record, static_cast<int32_t>(kept)))
            << d.name;
        // Both writers, the size and a copy give the original bytes.
        std::vector<uint8_t> direct, layered, copied;
        APMPBEncode(&kept_record, &direct);
        // Sends the next encode through the layered writer. The switch is global and is set back
        // before any ASSERT can leave the test.
        APMPBSetDirectWriterEnabled(false);
        APMPBEncode(&kept_record, &layered);
        APMPBSetDirectWriterEnabled(true);
        std::unique_ptr<APMPBMessageInfo> copy;
        ASSERT_TRUE(APMPBCopyMessageInfo(&copy, &kept_record));
        APMPBEncode(copy.get(), &copied);
        EXPECT_EQ(direct, bytes) << d.name << " field " << kept;
        EXPECT_EQ(layered, bytes) << d.name << " field " << kept;
        EXPECT_EQ(copied, bytes) << d.name << " field " << kept;
        EXPECT_EQ(APMPBEncodedSize(&kept_record), static_cast<int32_t>(bytes.size()));
        // Once decoded, the kept elements are the records a full decode gives.
        APMPBArrayRecord* array = std::get_if<std::unique_ptr<APMPBArrayRecord>>(&kept_record.values[kept])
                                      ? std::get<std::unique_ptr<APMPBArrayRecord>>(kept_record.values[kept]).get()
                                      : nullptr;
        if (array != nullptr) {
          // The elements are in one form at a time. Before this call they are all encoded and the
          // message list is empty; afterwards the encoded list is empty. RecordsEqual below sees
          // only decoded elements, so the conversion has to come first.
          EXPECT_TRUE(array->messages.empty());
          EXPECT_TRUE(APMPBDecodeEncodedElements(array, *d.fields[kept].element));
          EXPECT_TRUE(array->encoded.empty());
        }
        APMPBMessageInfo decoded;
        APMPBInitMessageInfo(&decoded, d);
        ASSERT_TRUE(APMPBDecode(bytes.data(), bytes.size(), &decoded));
        EXPECT_TRUE(RecordsEqual(decoded, kept_record)) << d.name << " field " << kept;
      }
    }
  }
}

TEST(Codec, KeptEventsAreReadThroughTheAccessors) {
  auto event = std::make_shared<APMPBEvent>();
  APMPBSetString(event.get(), 1, "_f");
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetMessageArray<APMPBEvent>(bundle.get(), 1, {event, event});
  const std::vector<uint8_t> bytes = *bundle->protoBuffer();
  auto kept = APMPBMeasurementBundle::initWithBufferKeepingEncoded(bytes, 1);
  ASSERT_NE(kept, nullptr);
  // The accessor hands out ordinary events although the record was holding bytes. Encoding the
  // bundle after this read must still give the input bytes.
  auto events = APMPBGetMessageArray<APMPBEvent>(kept.get(), 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(APMPBGetString(events[1].get(), 1), "_f");
  EXPECT_EQ(*kept->protoBuffer(), bytes);
  // Emptied by a clear like any other field.
  auto cleared = APMPBMeasurementBundle::initWithBufferKeepingEncoded(bytes, 1);
  APMPBClearField(cleared.get(), 1);
  EXPECT_TRUE(APMPBGetMessageArray<APMPBEvent>(cleared.get(), 1).empty());
}

// A bundle whose kept events are damaged fails exactly where a full decode
// fails, with the same lines.
TEST(Codec, KeptElementsFailLikeDecodedOnes) {
  // The accessors use index 1, while the bytes need the field's number, so it is taken from the
  // descriptor.
  const uint32_t events = kAPMPBMeasurementBundleDescriptor.fields[1].number;
  std::vector<uint8_t> longName(kAPMPBMaxFieldBytes + 1, 'x');
  struct Case {
    const char* name;
    std::vector<uint8_t> event;
    bool decodes;
  };
  // Each event body is decoded both fully and with its bytes kept, and the flag gives the answer
  // expected from both. In the wrong type case, the key 1a is field 3 with a length, although
  // field 3 of an event is a number.
  const Case cases[] = {
      {"good parameter", Hex("0a 03 0a 01 61"), true},
      {"parameter name cut short", Hex("0a 03 0a 05 61"), false},
      {"wrong wire type", Hex("1a 00"), false},
      {"name over the limit", LengthDelimited(1, LengthDelimited(1, longName)), false},
      // A repeated singular string keeps its first value; the second is not read.
      {"second name over the limit", LengthDelimited(1, [&] {
         auto p = Hex("0a 01 61");
         auto second = LengthDelimited(1, longName);
         p.insert(p.end(), second.begin(), second.end());
         return p;
       }()),
       true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = LengthDelimited(events, c.event);
    platform::LogCapture capture;
    const bool decoded = APMPBMeasurementBundle::initWithBuffer(bytes) != nullptr;
    const std::vector<std::string> fullLines = capture.lines();
    // Cleared so that the lines of the second decode can be compared with those of the first on
    // their own.
    capture.clear();
    auto kept = APMPBMeasurementBundle::initWithBufferKeepingEncoded(bytes, 1);
    EXPECT_EQ(decoded, c.decodes) << c.name;
    EXPECT_EQ(kept != nullptr, c.decodes) << c.name;
    EXPECT_EQ(capture.lines(), fullLines) << c.name;
    if (!kept) continue;
    // Kept elements go out as they came, even where a decode would drop a
    // repeated value; read, they hold what a decode holds.
    EXPECT_EQ(*kept->protoBuffer(), bytes) << c.name;
    auto keptEvents = APMPBGetMessageArray<APMPBEvent>(kept.get(), 1);
    // The bundle is a temporary that is gone after this statement, so the events must stay valid
    // without it.
    auto decodedEvents = APMPBGetMessageArray<APMPBEvent>(APMPBMeasurementBundle::initWithBuffer(bytes).get(), 1);
    ASSERT_EQ(keptEvents.size(), 1u);
    ASSERT_EQ(decodedEvents.size(), 1u);
    // Reading a kept event decodes it, so a dropped repeated value is gone from both sides here,
    // although the bundle above still wrote it out.
    EXPECT_EQ(*keptEvents[0]->protoBuffer(), *decodedEvents[0]->protoBuffer()) << c.name;
  }
  // Nesting: the limit counts the same levels.
  const uint32_t value = kAPMPBRuntimeEntityDescriptor.fields[1].number;
  // NestedEntity writes the key 12, which is field 2 with wire type 2. If the field had another
  // number, the nested content would be skipped as unknown and the depth checks would prove
  // nothing.
  ASSERT_EQ(value, 2u);
  EXPECT_NE(APMPBRuntimeEntity::initWithBufferKeepingEncoded(NestedEntity(512), 1), nullptr);
  EXPECT_EQ(APMPBRuntimeEntity::initWithBufferKeepingEncoded(NestedEntity(513), 1), nullptr);
}

// Kept elements in plain form skip nanopb's walk. Whatever the bytes, the
// outcome must be the walk's: same answer, same lines, same bytes kept.
TEST(Codec, PlainKeptElementsPassExactlyWhenTheWalkPassesThem) {
  // Gathers all that a decode shows to the outside: its answer, its log lines and the bytes it
  // would write. A failed record is not encoded, so its bytes stay empty. Each call captures its
  // own lines.
  auto outcome = [](const APMPBMessageDescriptor& d, uint32_t kept, const std::vector<uint8_t>& bytes) {
    platform::LogCapture capture;
    APMPBMessageInfo record;
    APMPBInitMessageInfo(&record, d);
    const bool decoded = APMPBDecodeKeepingEncoded(bytes.data(), bytes.size(), &record, static_cast<int32_t>(kept));
    std::vector<uint8_t> again;
    if (decoded) APMPBEncode(&record, &again);
    return std::make_tuple(decoded, capture.lines(), again);
  };
  auto compare = [&](const APMPBMessageDescriptor& d, uint32_t kept, const std::vector<uint8_t>& bytes,
                     const std::string& what) {
    const auto plain = outcome(d, kept, bytes);
    // Turns the plain check off so that the second run takes the walk. Nothing between here and
    // the line that turns it on again can leave the function early. The shared answer is returned
    // so that callers can also check it against an expected one.
    APMPBSetPlainCheckEnabled(false);
    const auto walked = outcome(d, kept, bytes);
    APMPBSetPlainCheckEnabled(true);
    EXPECT_EQ(plain, walked) << d.name << " field " << kept << ": " << what << " " << ToHex(bytes);
    return std::get<0>(plain);
  };

  // Hand-made sequence entries at the edges of what the plain form takes.
  const APMPBMessageDescriptor& results = kAPMPBResultDataDescriptor;
  const uint32_t sequenceIndex = 3;
  const uint32_t sequenceNumber = results.fields[sequenceIndex].number;
  struct Case {
    const char* name;
    const char* element;
    bool decodes;
  };
  // Some of the values sit right at a limit. A ten-byte varint has room for one bit in its last
  // byte, so an ending of 01 passes and 7f overflows. The filter ID 80 80 80 80 10 is 2^32 and is
  // still accepted, while ff ff ff ff 07 is 2^31 - 1. The keys 0b and 0c open and close a group,
  // which is refused.
  const Case cases[] = {
      {"filter ID and two times", "08 05 10 80 a8 d6 b9 07 10 81 a8 d6 b9 07", true},
      {"nothing", "", true},
      {"times only, over 2^63", "10 ff ff ff ff ff ff ff ff ff 01", true},
      {"time of ten bytes with overflow", "10 ff ff ff ff ff ff ff ff ff 7f", false},
      {"negative filter ID", "08 ff ff ff ff ff ff ff ff ff 01", true},
      {"filter ID past 32 bits", "08 80 80 80 80 10", true},
      {"filter ID of five bytes", "08 ff ff ff ff 07", true},
      {"overlong zero", "08 80 80 00", true},
      {"times packed", "12 02 05 06", true},
      {"filter ID as fixed32", "0d 01 02 03 04", false},
      {"unknown field", "18 01", true},
      {"field number zero", "00 01", false},
      {"group wire type", "0b 0c", false},
      {"time cut short", "10 80", false},
      {"key cut short", "80", false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = LengthDelimited(sequenceNumber, Hex(c.element));
    EXPECT_EQ(compare(results, sequenceIndex, bytes, c.name), c.decodes) << c.name;
  }

  // Every kept field of every message: random elements, then damaged copies.
  std::mt19937_64 random(1213);
  const APMPBMessageDescriptor* const* all = APMPBAllMessageDescriptors();
  for (size_t m = 0; m < kAPMPBMessageCount; ++m) {
    const APMPBMessageDescriptor& d = *all[m];
    for (uint32_t kept = 0; kept < d.fieldCount; ++kept) {
      const APMPBFieldDescriptor& field = d.fields[kept];
      if (!APMPBIsRepeated(field.flags) || !(field.flags & kAPMPBTypeMessage)) continue;
      for (int round = 0; round < 40; ++round) {
        APMPBMessageInfo element;
        APMPBInitMessageInfo(&element, *field.element);
        // Starts at depth 1 because the element already sits one level below the record that holds
        // it.
        Fill(&element, random, 1);
        std::vector<uint8_t> body;
        ASSERT_GE(APMPBEncode(&element, &body), 0);
        EXPECT_TRUE(compare(d, kept, LengthDelimited(field.number, body), "whole")) << d.name;
        // An empty body has no byte to damage, and taking a remainder by its size of zero would be
        // undefined.
        for (int damage = 0; damage < 8 && !body.empty(); ++damage) {
          std::vector<uint8_t> broken = body;
          const size_t at = random() % broken.size();
          // Overwrites one byte, cuts the body short at that point, or inserts a byte before it.
          switch (random() % 3) {
            case 0: broken[at] = static_cast<uint8_t>(random()); break;
            case 1: broken.resize(at); break;
            default: broken.insert(broken.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
          }
          // The answer is not checked, since a changed byte may still form a valid element; what
          // counts is that both ways agree. The outer length is computed after the damage, so it
          // matches the body and the fault stays inside the element.
          compare(d, kept, LengthDelimited(field.number, broken), "damaged");
        }
      }
    }
  }
}

// Kept elements view bytes someone keeps: the caller's shared buffer, or a
// copy of the input. Either way they outlive the input and its other owners,
// and copies of the record share them.
TEST(Codec, KeptElementsOutliveTheBytesTheyCameFrom) {
  auto event = std::make_shared<APMPBEvent>();
  APMPBSetString(event.get(), 1, "_f");
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetMessageArray<APMPBEvent>(bundle.get(), 1, {event, event, event});
  const std::vector<uint8_t> original = *bundle->protoBuffer();

  // This overload receives a shared pointer, so the record can hold on to the caller's buffer. The
  // one below receives a plain vector and has to keep a copy.
  auto shared = std::make_shared<std::vector<uint8_t>>(original);
  auto viewing = APMPBMeasurementBundle::initWithBufferKeepingEncoded(
      std::shared_ptr<const std::vector<uint8_t>>(shared), 1);
  auto scratch = std::make_unique<std::vector<uint8_t>>(original);
  auto copying = APMPBMeasurementBundle::initWithBufferKeepingEncoded(*scratch, 1);
  ASSERT_NE(viewing, nullptr);
  ASSERT_NE(copying, nullptr);
  shared.reset();   // the record is now the only owner
  // Overwritten before it is freed, so a record that still pointed into the input would give wrong
  // bytes here and not pass by luck on old memory.
  std::fill(scratch->begin(), scratch->end(), 0xff);
  scratch.reset();  // the input is gone
  // The copy is taken while the elements are still encoded. Once the first record is gone, the
  // copy alone must keep the bytes alive.
  auto copy = copying->copy();
  copying.reset();
  for (const auto& kept : {viewing, copy}) {
    EXPECT_EQ(*kept->protoBuffer(), original);
    auto events = APMPBGetMessageArray<APMPBEvent>(kept.get(), 1);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(APMPBGetString(events[2].get(), 1), "_f");
  }
  // Bytes that do not decode keep nothing.
  auto broken = std::make_shared<const std::vector<uint8_t>>(
      LengthDelimited(kAPMPBMeasurementBundleDescriptor.fields[1].number, Hex("1a 00")));
  EXPECT_EQ(APMPBMeasurementBundle::initWithBufferKeepingEncoded(broken, 1), nullptr);
}

namespace {

// Environment variable that marks the child process. Without it the child test skips, so an
// ordinary run of all tests is not ended by its call to exit.
constexpr const char* kExitChild = "APM_CODEC_EXIT_CHILD";

// Encodes and decodes a small bundle; false when the bytes are not the known ones.
bool RoundTripHolds() {
  APMPBMeasurementBundle bundle;
  APMPBSetString(&bundle, 20, "v");
  const auto bytes = bundle.protoBuffer();
  if (!bytes || ToHex(*bytes) != "da 01 01 76") return false;
  auto back = APMPBMeasurementBundle::initWithBuffer(*bytes);
  return back && APMPBGetString(back.get(), 20) == std::optional<std::string>("v");
}

}  // namespace

// A queue's block may still encode after exit has begun. A handler that
// atexit registers before the codec's first use runs after every static
// that use made is destroyed, so it meets the codec as such a block would.
TEST(CodecExitChild, EncodesAfterStaticDestruction) {
  if (std::getenv(kExitChild) == nullptr) GTEST_SKIP() << "runs as the child of CodecExit";
  // Must be registered before the codec is first used, because exit runs handlers and static
  // destructors in reverse order. The other way round, the handler would run while the tables
  // still exist and show nothing.
  std::atexit([] {
    // Ends the process at once with a status that the parent can tell from success. Calling exit
    // again from inside an exit handler would be undefined.
    if (!RoundTripHolds()) _exit(3);
  });
  // This first use creates the codec's statics after the handler was registered.
  ASSERT_TRUE(RoundTripHolds());
  // Returning from the test would leave the exit to the test runner; this starts it here, with
  // status 0 unless the handler replaces it.
  std::exit(0);
}

TEST(CodecExit, AnEncodeWhileTheProcessExitsFindsItsTables) {
  platform::TemporaryDataRoot root;
  // The filter runs the child test alone, so no other test has used the codec before its handler
  // is registered. A status of 3 means that the encode or decode during exit went wrong.
  EXPECT_EQ(test_support::RunTestsInChildProcess("CodecExitChild.*", root.path(), {std::string(kExitChild) + "=1"}), 0);
}
