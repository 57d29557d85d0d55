/*
 * Tests how evaluation times of audience filters are cached, stored and read back. A sequence
 * filter keeps a list of times with neighbours in the same whole second merged, while a dynamic
 * filter keeps just its latest time. An audience has to be populated before times given through a
 * filter object stick, and the cache then puts out timestamp messages ordered by filter ID. The
 * later tests start from encoded results: the walk over the wire is held against the message
 * accessors, and the summary made from live state against the one read from the encoded bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceStoredTimes.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Analytics/Storage/Audience/APMSequenceTimestampsCache.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"
#include "tests/support/HandWire.h"

namespace {

using Times = std::vector<int64_t>;

// The event name and the empty condition list are fixed because the cache tests depend on the two
// IDs and the three flags alone.
APMEventFilter StoredEventFilter(int32_t audienceID, int32_t filterID, bool sessionScoped, bool dynamic, bool sequence) {
  return APMEventFilter(audienceID, filterID, "purchase", {}, sessionScoped, dynamic, sequence);
}
APMPropertyFilter StoredPropertyFilter(int32_t audienceID, int32_t filterID, bool sessionScoped, bool dynamic,
                                       bool sequence) {
  return APMPropertyFilter(audienceID, filterID, "tier", {}, sessionScoped, dynamic, sequence);
}

// "filter: t1 t2; filter: ..." of sequence entries, to compare whole lists at once.
std::string Describe(const APMAudienceTimestampsCache::SequenceTimestamps& entries) {
  // Nothing is sorted here, so an expected text also pins the order in which the entries and their
  // times came out. Index 0 of an entry is the filter ID and index 1 its times: filter 1 with 9
  // and 10 becomes "1: 9 10;".
  std::string text;
  for (const auto& entry : entries) {
    text += std::to_string(APMPBGetInt32(entry.get(), 0)) + ":";
    const auto times = APMPBGetArray(entry.get(), 1, nullptr);
    for (const auto& time : *times) {
      text += " " + std::to_string(time.number()->longLongValue());
    }
    text += ";";
  }
  return text;
}
std::string Describe(const std::vector<std::shared_ptr<APMPBDynamicFilterResultTimestamp>>& entries) {
  // Here each entry holds one time, so ID 2 with time 102 becomes "2=102;".
  std::string text;
  for (const auto& entry : entries) {
    text += std::to_string(APMPBGetInt32(entry.get(), 0)) + "=" + std::to_string(APMPBGetInt64(entry.get(), 1)) + ";";
  }
  return text;
}

class AudienceTimestampsCacheTest : public MeasurementDatabaseFixture {};

TEST_F(AudienceTimestampsCacheTest, SequenceEventTimesKeepOneEntryPerWholeSecondAndComeOutSorted) {
  APMSequenceTimestampsCache cache(3);
  cache.addEventFilterTimestamp(10.0, 1);
  cache.addEventFilterTimestamp(10.4, 1);  // same whole second as 10.0
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(1), std::vector<double>({10.0}));
  EXPECT_FALSE(Logged("Adding a sequence timestamp less than the last added timestamp"));
  // An earlier time is logged but still kept, and the per-filter list stays in order of arrival.
  // Sorting shows up only in the result messages checked at the end, where the same filter reads 9
  // 10.
  cache.addEventFilterTimestamp(9.0, 1);
  EXPECT_TRUE(Logged("Adding a sequence timestamp less than the last added timestamp"));
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(1), std::vector<double>({10.0, 9.0}));
  // -0.5 and 0.4 both truncate to 0: one entry.
  cache.addEventFilterTimestamp(-0.5, 4);
  cache.addEventFilterTimestamp(0.4, 4);
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(4)->size(), 1u);
  // A filter that was never given a time has no list at all, which differs from having an empty
  // one.
  EXPECT_FALSE(cache.sequenceTimestampsForFilterID(2));
  EXPECT_EQ(Describe(cache.sequenceFilterResultTimestamps()), "1: 9 10;4: 0;");
}

// Filters share the times they are given; each must still read back exactly
// the list it would keep alone, whatever the others were given in between.
TEST_F(AudienceTimestampsCacheTest, FiltersGivenTimesInAnyMixKeepTheirOwnLists) {
  struct Step {
    char kind;  // 'e' an event filter's time, 'p' a property's
    int32_t filterID;
    double time;
  };
  // The steps interleave the filters so that lists which agree for a while drift apart again.
  // Filter 1 ends with 10, 11, 12, 13, 9, 20 in arrival order: 13.5 falls in the second of 13.0
  // and is dropped.
  const std::vector<Step> steps{
      {'e', 1, 10.0}, {'e', 2, 10.0}, {'e', 1, 11.0}, {'e', 2, 11.0},  // in step
      {'e', 1, 12.0}, {'e', 3, 12.0}, {'e', 2, 13.0}, {'e', 1, 13.0},  // 2 skips 12, 3 joins late
      {'e', 1, 13.5}, {'e', 3, 12.7}, {'e', 2, 9.0},  {'e', 1, 9.0},   // same second; earlier times
      {'p', 4, 20.0}, {'e', 1, 20.0}, {'p', 4, 21.0}, {'e', 4, 22.0},  // a property's step replaced
      {'e', 0, 22.0}, {'e', 2, 22.0}, {'e', 2, 9.0},  {'e', 5, -0.5},  // a lower ID arrives late
  };
  APMSequenceTimestampsCache cache(3);
  std::map<int32_t, std::vector<double>> alone;  // what one list per filter keeps
  for (const Step& step : steps) {
    auto& list = alone[step.filterID];
    if (step.kind == 'p') {
      cache.setUserPropertyTimestamp(step.time, step.filterID);
      // A property's time throws away whatever the list held, so filter 4 goes from 20 to 21, and
      // the event time 22 is then appended to that.
      list.assign(1, step.time);
    } else {
      cache.addEventFilterTimestamp(step.time, step.filterID);
      // Only the last kept time is compared, not the whole list. Filter 2 receives 9.0 twice with
      // 22.0 in between, so both stay and its sorted text starts with "9 9".
      if (list.empty() || static_cast<int64_t>(list.back()) != static_cast<int64_t>(step.time)) {
        list.push_back(step.time);
      }
    }
  }
  std::string expected;
  for (const auto& [filterID, list] : alone) {
    EXPECT_EQ(cache.sequenceTimestampsForFilterID(filterID), list) << "filter " << filterID;
    // Converting to int64_t truncates toward zero before the sort, as the result messages do, so
    // filter 5's -0.5 reads as 0.
    std::vector<int64_t> whole(list.begin(), list.end());
    std::sort(whole.begin(), whole.end());
    expected += std::to_string(filterID) + ":";
    for (int64_t time : whole) expected += " " + std::to_string(time);
    expected += ";";
  }
  EXPECT_EQ(Describe(cache.sequenceFilterResultTimestamps()), expected);
  // The literal guards the model itself: without it, a mistake shared by the model and the cache
  // would go unnoticed.
  EXPECT_EQ(expected, "0: 22;1: 9 10 11 12 13 20;2: 9 9 10 11 13 22;3: 12;4: 21 22;5: 0;");
}

TEST_F(AudienceTimestampsCacheTest, PropertySequenceTimeIsReplaced) {
  APMSequenceTimestampsCache cache(3);
  cache.setUserPropertyTimestamp(50.0, 2);
  cache.setUserPropertyTimestamp(70.0, 2);
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(2), std::vector<double>({70.0}));
  EXPECT_FALSE(Logged("Setting a sequence timestamp less than the last set timestamp"));
  // Going backwards is logged, yet the new time still replaces the old one; 70 does not survive as
  // the later of the two.
  cache.setUserPropertyTimestamp(60.0, 2);
  EXPECT_TRUE(Logged("Setting a sequence timestamp less than the last set timestamp"));
  EXPECT_EQ(cache.sequenceTimestampsForFilterID(2), std::vector<double>({60.0}));
}

TEST_F(AudienceTimestampsCacheTest, DynamicTimesOnlyMoveForwardAndComeOutByFilterID) {
  APMAudienceTimestampsCache cache;
  // Null results still mark audience 1 as populated, with nothing in it. Without this call the
  // times added below would be dropped, as they are for audience 8 further down.
  cache.populateCachedTimestamps(nullptr, 1);
  // The IDs arrive out of order on purpose, so that the ascending order in the expected text has
  // to come from the cache.
  for (int32_t filterID : {7, 2, 5}) {
    cache.addEvaluationTimestamp(100.0 + filterID, StoredEventFilter(1, filterID, false, true, false));
  }
  EXPECT_EQ(Describe(cache.dynamicTimestampsForAudienceID(1)), "2=102;5=105;7=107;");
  cache.addEvaluationTimestamp(90.0, StoredEventFilter(1, 7, false, true, false));
  EXPECT_TRUE(Logged("Candidate evaluation timestamp is earlier than cached evaluation timestamp"));
  cache.addEvaluationTimestamp(107.0, StoredPropertyFilter(1, 7, true, false, false));  // equal is not later
  EXPECT_TRUE(Logged("Candidate evaluation timestamp is earlier than cached evaluation timestamp"));
  cache.addEvaluationTimestamp(200.0, StoredPropertyFilter(1, 5, true, false, false));  // session-scoped counts too
  EXPECT_EQ(Describe(cache.dynamicTimestampsForAudienceID(1)), "2=102;5=200;7=107;");
  // A filter with no flag records nothing; an audience never populated keeps nothing.
  cache.addEvaluationTimestamp(300.0, StoredEventFilter(1, 9, false, false, false));
  cache.addEvaluationTimestamp(300.0, StoredEventFilter(8, 1, false, true, false));
  EXPECT_EQ(Describe(cache.dynamicTimestampsForAudienceID(1)), "2=102;5=200;7=107;");
  EXPECT_TRUE(cache.dynamicTimestampsForAudienceID(8).empty());
  // For an unpopulated audience the dynamic lookup answers with an empty list, but the sequence
  // lookup with no list.
  EXPECT_FALSE(cache.sequenceTimestampsForAudienceID(8));
}

TEST_F(AudienceTimestampsCacheTest, PopulatesFromStoredResultsOnceAndKeepsLastSequenceStep) {
  auto stored = std::make_shared<APMPBResultData>();
  auto dynamic = std::make_shared<APMPBDynamicFilterResultTimestamp>();
  APMPBSetInt32(dynamic.get(), 0, 4);
  APMPBSetInt64(dynamic.get(), 1, 1000);
  APMPBSetMessageArray<APMPBDynamicFilterResultTimestamp>(stored.get(), 2, {dynamic});
  auto steps = std::make_shared<APMPBSequenceFilterResultTimestamp>();
  APMPBSetInt32(steps.get(), 0, 6);
  // Only the last stored step, 20, is carried into the cache; 10 has no further use there and must
  // not reappear. The entry for filter 8 has no times and leaves no trace either.
  std::vector<APMPBObject> times{APMPBNumber::numberWithLongLong(10), APMPBNumber::numberWithLongLong(20)};
  APMPBSetArray(steps.get(), 1, &times);
  auto noSteps = std::make_shared<APMPBSequenceFilterResultTimestamp>();
  APMPBSetInt32(noSteps.get(), 0, 8);
  APMPBSetMessageArray<APMPBSequenceFilterResultTimestamp>(stored.get(), 3, {steps, noSteps});
  APMFilterResult result(2, *stored->protoBuffer(), std::nullopt);

  APMAudienceTimestampsCache cache;
  cache.populateCachedTimestamps(&result, 2);
  EXPECT_EQ(Describe(cache.dynamicTimestampsForAudienceID(2)), "4=1000;");
  EXPECT_EQ(Describe(*cache.sequenceTimestampsForAudienceID(2)), "6: 20;");
  cache.addEvaluationTimestamp(1500.0, StoredEventFilter(2, 4, false, true, false));
  // The new step joins the stored one, giving 20 and 30, whereas the dynamic time above replaces
  // 1000 by 1500.
  cache.addEvaluationTimestamp(30.0, StoredEventFilter(2, 6, false, false, true));
  // A second populate of the same audience must not undo this batch's times.
  cache.populateCachedTimestamps(&result, 2);
  EXPECT_EQ(Describe(cache.dynamicTimestampsForAudienceID(2)), "4=1500;");
  EXPECT_EQ(Describe(*cache.sequenceTimestampsForAudienceID(2)), "6: 20 30;");

  // Results that do not decode give empty caches, not a failure.
  APMFilterResult garbage(3, platform::Bytes{0xff, 0xff, 0xff}, std::nullopt);
  cache.populateCachedTimestamps(&garbage, 3);
  EXPECT_TRUE(cache.dynamicTimestampsForAudienceID(3).empty());
  // Audience 3 counts as populated even though its bytes were unreadable, so there is a list to
  // dereference and it is empty.
  EXPECT_EQ(Describe(*cache.sequenceTimestampsForAudienceID(3)), "");
}

using Wire = testsupport::HandWire;

// What the message accessors give for the same bytes: the reading the walk
// over the wire must match.
APMAudienceStoredTimes ReadAsMessages(const platform::Bytes& bytes) {
  APMAudienceStoredTimes stored;
  // The bytes must decode, since the message is used without a check; the caller below returns
  // early when they do not.
  auto data = APMPBResultData::initWithBuffer(bytes);
  std::map<int32_t, double> dynamic;
  for (const auto& entry : APMPBGetMessageArray<APMPBDynamicFilterResultTimestamp>(data.get(), 2)) {
    // A later entry for the same filter overwrites an earlier one even if its time is smaller:
    // filter 2 with 100 and then 90 gives 90. The map also puts the IDs in ascending order.
    dynamic[APMPBGetInt32(entry.get(), 0)] = static_cast<double>(APMPBGetInt64(entry.get(), 1));
  }
  stored.dynamic.assign(dynamic.begin(), dynamic.end());
  for (const auto& entry : APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(data.get(), 3)) {
    auto times = APMPBGetArray(entry.get(), 1, nullptr);
    if (!times || times->empty()) continue;
    // Sequence entries, unlike dynamic ones, keep their wire order and their duplicates. Filter 4
    // stored with 50 and then 40 yields both pairs.
    stored.latestSequenceTimes.emplace_back(APMPBGetInt32(entry.get(), 0), times->back().number()->longLongValue());
  }
  return stored;
}

TEST_F(AudienceTimestampsCacheTest, StoredTimesReadFromTheWireAsTheMessagesReadThem) {
  // As a varint this is how a negative int32 travels, so it must read back as filter ID -1. The
  // other value is the smallest int64_t, with only the sign bit set.
  const uint64_t minusOne = ~uint64_t{0};
  const uint64_t lowest = uint64_t{1} << 63;
  // Field numbers on the wire are one above the accessor indexes: 3 and 4 are the dynamic and
  // sequence lists, 1 and 2 the ID and the times inside an entry. Times may be packed, unpacked or
  // mixed, and the last one on the wire counts, so 1, then 2 3 packed, then 4 gives 4.
  const std::vector<std::pair<const char*, Wire>> cases = {
      {"unpacked times", Wire().length(4, Wire().number(1, 6).number(2, 10).number(2, 20))},
      {"packed times", Wire().length(4, Wire().number(1, 3).packed(2, {5, 7, 9}))},
      {"unpacked, packed, unpacked", Wire().length(4, Wire().number(2, 1).packed(2, {2, 3}).number(2, 4).number(1, 2))},
      {"packed last", Wire().length(4, Wire().number(2, 8).packed(2, {2, 3}))},
      {"packed times ending in a cut number",
       Wire().length(4, Wire().number(1, 6).length(2, Wire().varint(5).raw({0x80})))},
      {"empty packed times", Wire().length(4, Wire().number(1, 5).packed(2, {}))},
      {"filter ID twice", Wire().length(4, Wire().number(1, 1).number(2, 30).number(1, 9))},
      {"no filter ID", Wire().length(4, Wire().number(2, 42))},
      {"no times", Wire().length(4, Wire().number(1, 7))},
      {"negative ID, lowest time", Wire().length(4, Wire().number(1, minusOne).number(2, lowest))},
      {"unknown fields", Wire().number(9, 1).length(4, Wire().number(5, 3).number(1, 2).number(2, 11)).number(15, 2)},
      {"one filter twice",
       Wire().length(4, Wire().number(1, 4).number(2, 50)).length(4, Wire().number(1, 4).number(2, 40))},
      {"dynamic and words", Wire()
                                .number(1, 3)
                                .number(2, 3)
                                .length(3, Wire().number(1, 2).number(2, 100))
                                .length(3, Wire().number(1, 2).number(2, 90))
                                .length(3, Wire().number(1, 1).number(2, 70))
                                .length(4, Wire().number(1, 0).number(2, 60))},
  };
  // Damaged results the decoder still reads: an entry or a time of a fixed
  // wire type is read from its value's raw bytes; an unknown field's varint
  // of any length is skipped.
  Wire overlong;
  // The tag is field 16 with wire type 0. Twelve bytes with the continuation bit set and a closing
  // 0x01 make a varint of thirteen bytes, and the ordinary entry after it shows that reading
  // resumes at the right place.
  overlong.varint(16 << 3);
  for (int i = 0; i < 12; ++i) overlong.raw({0xd3});
  overlong.raw({0x01}).length(4, Wire().number(1, 64).packed(2, {5, 7, 9}));
  const std::vector<std::pair<const char*, Wire>> otherWireTypes = {
      {"unknown field of a varint past ten bytes", overlong},
      {"entry of four fixed bytes", Wire().fixed(4, 5, {0x08, 0x03, 0x10, 0x27})},
      {"entry of eight fixed bytes, unknown field inside",
       Wire().number(1, 1).fixed(4, 1, {0x08, 0x05, 0x10, 0x2a, 0x10, 0x2b, 0x78, 0x00})},
      {"time of four fixed bytes", Wire().length(4, Wire().number(1, 2).fixed(2, 5, {0x85, 0x01, 0xff, 0x7f}))},
      {"time of eight fixed bytes after a time",
       Wire().length(4, Wire().number(2, 9).fixed(2, 1, {0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}))},
  };
  auto check = [](const char* name, const Wire& wire) {
    SCOPED_TRACE(name);
    const bool decodes = APMPBResultData::initWithBuffer(wire.bytes) != nullptr;
    const auto read = APMAudienceStoredTimes::fromResults(wire.bytes);
    // Both readers must agree on whether the bytes decode at all. Some cases may be refused, and
    // then there is nothing further to compare.
    ASSERT_EQ(read.has_value(), decodes);
    if (!decodes) return;
    const auto expected = ReadAsMessages(wire.bytes);
    EXPECT_EQ(read->dynamic, expected.dynamic);
    EXPECT_EQ(read->latestSequenceTimes, expected.latestSequenceTimes);
  };
  for (const auto& [name, wire] : cases) check(name, wire);
  for (const auto& [name, wire] : otherWireTypes) {
    // These inputs are known to decode, and this keeps it so; otherwise the check would return
    // early and compare no times.
    ASSERT_TRUE(APMPBResultData::initWithBuffer(wire.bytes)) << name;
    check(name, wire);
  }
  // Bytes that do not decode give nothing, whatever part of them would walk.
  const auto whole = Wire().length(4, Wire().number(1, 6).number(2, 10)).bytes;
  // Dropping the last byte leaves an entry whose length prefix promises four bytes while three
  // follow.
  for (const auto& bad : {platform::Bytes(whole.begin(), whole.end() - 1), platform::Bytes{0xff, 0xff, 0xff}}) {
    EXPECT_FALSE(APMPBResultData::initWithBuffer(bad));
    EXPECT_FALSE(APMAudienceStoredTimes::fromResults(bad));
  }
  EXPECT_FALSE(APMAudienceStoredTimes::fromResults(platform::Bytes()));
}


// A bundle summarises the results it has just made from the state and the
// cache; a summary read back from stored bytes walks every time. Both give
// the same bytes for seeded mixes of words, dynamic times and sequence
// times (out of order, in one second, a property's step, none at all).
TEST_F(AudienceTimestampsCacheTest, ASummaryMadeFromTheStateIsTheOneReadFromItsBytes) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    // The seed fixes the generator's draws, so the number in the trace is enough to repeat a
    // failing round.
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    const int32_t audienceID = 3;
    APMAudienceTimestampsCache cache;
    APMAudienceResultState state(audienceID, std::nullopt);
    const int steps = pick(60);
    for (int i = 0; i < steps; ++i) {
      const int32_t filterID = pick(140);
      const int answer = pick(3);
      // The three draws become no answer, false and true. Only a true answer goes on to draw a
      // time.
      state.set(filterID, answer == 0 ? std::nullopt : std::optional<bool>(answer == 2));
      if (answer != 2) continue;
      // Quarter steps put several times in one second, such as 1007 and 1007.25. About one draw in
      // ten is moved back by 1200, which makes it negative and out of order.
      const double time = 1000 + pick(40) + pick(4) * 0.25 - (pick(10) == 0 ? 1200 : 0);
      const bool sequence = pick(2) == 0;
      // The second flag is set only when the sequence flag is not, and all three may be off, so
      // some true answers carry no kind of time.
      const APMAudienceTimestampsCache::Kinds kinds{pick(4) == 0, !sequence && pick(2) == 0, sequence};
      cache.addEvaluationTimestamp(time, audienceID, filterID, kinds, pick(5) != 0);
    }
    const platform::Bytes bytes = state.currentResults(cache);
    std::optional<platform::Bytes> read;
    // Empty results leave the expected summary unset, so the state must then report none as well.
    if (!bytes.empty()) {
      auto data = APMPBResultData::initWithBufferKeepingEncoded(bytes, kSequenceTimestampsField);
      ASSERT_TRUE(data);
      read = APMAudienceResultState::summary(*data, bytes);
    }
    EXPECT_EQ(state.currentSummary(cache), read);
  }
}

}  // namespace
