// Bundling of stored raw events into the upload queue: what one bundle may
// hold, rows and user properties that do not decode or convert, counts,
// engagement, bundle numbering and times that do not fit an integer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceMatchAccount.h"
#include "tests/Analytics/Engine/Measurement/BundlingFixture.h"
#include "tests/Analytics/Storage/SqlTrace.h"

namespace measurement_test {
namespace {

using testsupport::bundlefield::kBundleIndex;
using testsupport::bundlefield::kEndTimestamp;
using testsupport::bundlefield::kPreviousEndTimestamp;
using testsupport::bundlefield::kPreviousStartTimestamp;
using testsupport::bundlefield::kStartTimestamp;
using Names = std::vector<std::vector<std::string>>;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

class BundlingTest : public BundlingFixture {
 protected:
  // The stored value as text; "" when there is none.
  std::string property(const std::string& name) {
    return value("SELECT value FROM user_attributes WHERE name = '" + name + "'");
  }
  // Audiences 0..count-1, audience id with filtersOf(id) sequence filters
  // (IDs from 0) on event "e".
  static std::vector<std::shared_ptr<APMPBAudience>> SequenceAudiences(int32_t count,
                                                                       const std::function<int32_t(int32_t)>& filtersOf) {
    std::vector<std::shared_ptr<APMPBAudience>> audiences;
    for (int32_t id = 0; id < count; ++id) {
      std::vector<std::shared_ptr<APMPBEventFilter>> filters;
      for (int32_t filterID = 0; filterID < filtersOf(id); ++filterID) {
        auto filter = std::make_shared<APMPBEventFilter>();
        APMPBSetInt32(filter.get(), 0, filterID);
        APMPBSetString(filter.get(), 1, "e");
        APMPBSetBool(filter.get(), 6, true);
        filters.push_back(filter);
      }
      auto audience = std::make_shared<APMPBAudience>();
      APMPBSetInt32(audience.get(), 0, id);
      APMPBSetMessageArray(audience.get(), 2, filters);
      audiences.push_back(audience);
    }
    return audiences;
  }
};

struct RunCase {
  const char* label;
  std::vector<double> times;       // one "e<i>" event per time, rows 1..n
  std::vector<int> deletedRows;    // rows removed before bundling (1-based)
  std::map<std::string, std::string> settings;
  Names expected;
};

// One bundle: one clock hour, one unbroken run of row IDs, the count limit,
// and the size limit from the second row on (the first row always goes).
TEST_F(BundlingTest, BundleHoldsOneHourOneRunOfRowsWithinTheLimits) {
  const std::vector<RunCase> cases = {
      {"same hour", {kHourStart + 10, kHourStart + 3599}, {}, {}, {{"e0", "e1"}}},
      {"10:59:59 and 11:00:00", {kHourStart + 3599, kHourStart + 3600}, {}, {}, {{"e0"}, {"e1"}}},
      {"back across the hour", {kHourStart + 3600, kHourStart + 3599}, {}, {}, {{"e0"}, {"e1"}}},
      {"deleted row ends the run", {kHourStart, kHourStart + 1, kHourStart + 2}, {2}, {}, {{"e0"}, {"e2"}}},
      {"count limit", {kHourStart, kHourStart + 1, kHourStart + 2},
       {}, {{"measurement.upload.max_events_per_bundle", "2"}}, {{"e0", "e1"}, {"e2"}}},
      {"first event over the size limit", {kHourStart, kHourStart + 1},
       {}, {{"measurement.upload.max_batch_size", "10"}}, {{"e0"}, {"e1"}}},
      {"size limit of 0", {kHourStart, kHourStart + 1, kHourStart + 2},
       {}, {{"measurement.upload.max_batch_size", "0"}}, {{"e0"}, {"e1"}, {"e2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    setSettings(c.settings);
    std::vector<Raw> raws;
    for (size_t i = 0; i < c.times.size(); ++i) raws.push_back({"e" + std::to_string(i), c.times[i]});
    insert(raws);
    int64_t firstRow = std::stoll(value("SELECT min(rowid) FROM raw_events"));
    for (int row : c.deletedRows) sql("DELETE FROM raw_events WHERE rowid = " + std::to_string(firstRow + row - 1));

    EXPECT_EQ(bundleAll(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(queuedNames(), c.expected);
    EXPECT_EQ(count("raw_events"), 0);
    sql("DELETE FROM queue");
  }
}

struct UndecodableCase {
  const char* label;
  std::string layout;  // 'o' a decodable event, 'x' a row that does not decode
  Names expected;
};

// A row that does not decode leaves with its run: it neither blocks bundling
// nor is picked again on every run.
TEST_F(BundlingTest, RowsThatDoNotDecodeAreDeletedWithTheirRun) {
  const std::vector<UndecodableCase> cases = {
      {"first", "xoo", {{"o1", "o2"}}},
      {"last", "oox", {{"o0", "o1"}}},
      {"between", "oxo", {{"o0", "o2"}}},
      {"alone", "x", {}},
      {"several alone", "xx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    forgetLog();
    for (size_t i = 0; i < c.layout.size(); ++i) {
      if (c.layout[i] == 'x') {
        insertUndecodable(kHourStart + static_cast<double>(i));
      } else {
        insert({{"o" + std::to_string(i), kHourStart + static_cast<double>(i)}});
      }
    }
    EXPECT_TRUE(bundleOnce());
    EXPECT_TRUE(logged(23096));
    EXPECT_FALSE(logged(23097));
    EXPECT_EQ(count("raw_events"), 0);
    // The metadata goes with its last raw event.
    EXPECT_EQ(count("raw_events_metadata"), 0);
    EXPECT_FALSE(bundleOnce());
    EXPECT_EQ(queuedNames(), c.expected);
    sql("DELETE FROM queue");
  }
}

// Rows read straight from the statement and rows read as records (an empty
// data blob reads as no column at all) decide alike: the odd row is logged,
// taken with its run and deleted with it.
TEST_F(BundlingTest, RowsWithDataThatIsNoEventLeaveWithTheirRun) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty blob", "x''"},
      {"text", "'text'"},
      {"number", "7"},
  };
  for (const auto& [label, data] : cases) {
    SCOPED_TRACE(label);
    forgetLog();
    insert({{"o0", kHourStart}});
    sql("INSERT INTO raw_events (name, timestamp, metadata_fingerprint, data) VALUES ('odd', " +
        std::to_string(kHourStart + 1) + ", " + std::to_string(fingerprint_) + ", " + data + ")");
    insert({{"o2", kHourStart + 2}});
    EXPECT_TRUE(bundleOnce());
    EXPECT_TRUE(logged(23096));
    EXPECT_FALSE(logged(23097));
    EXPECT_EQ(count("raw_events"), 0);
    EXPECT_FALSE(bundleOnce());
    EXPECT_EQ(queuedNames(), (Names{{"o0", "o2"}}));
    sql("DELETE FROM queue");
  }
}

// Text that is not UTF-8 in a stored raw event (the checks on the way in no
// longer let it through; it is planted here) makes the row one that cannot
// be converted: it is deleted with its run, with a line naming it, and the
// rows around it are bundled.
TEST_F(BundlingTest, RowsWithTextThatIsNotUtf8AreDeletedWithALineNamingThem) {
  const struct {
    const char* label;
    std::function<void()> plant;
  } cases[] = {
      // "v~" stored, then its bytes turned into "v\xC3" (length 2 before them).
      {"parameter value",
       [&] {
         insert({{"tainted", kHourStart + 1, {{"shade", Value("v~")}}}});
         sql("UPDATE raw_events SET data = CAST(replace(data, X'02767E', X'0276C3') AS BLOB) WHERE name = 'tainted'");
       }},
      {"event name",
       [&] {
         insert({{"tainted", kHourStart + 1}});
         sql("UPDATE raw_events SET name = CAST(X'7461696E746564C3' AS TEXT) WHERE name = 'tainted'");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    forgetLog();
    insert({{"o0", kHourStart}});
    c.plant();
    insert({{"o2", kHourStart + 2}});
    const std::string row = value("SELECT rowid FROM raw_events WHERE name LIKE 'tainted%'");
    EXPECT_TRUE(bundleOnce());
    EXPECT_TRUE(capture_.contains("[I-ACS023264] Deleting raw event that cannot be converted. Row ID, event name: " +
                                  row + ", tainted"));
    EXPECT_EQ(count("raw_events"), 0);
    EXPECT_EQ(queuedNames(), (Names{{"o0", "o2"}}));
    sql("DELETE FROM queue");
  }
}

// A user property whose stored text is not UTF-8 (planted: it is refused on
// the way in now) leaves the bundle and the store, with a line naming it,
// instead of failing its audience evaluation and with it every run; the
// events and the other properties go on. A value set under the name since
// is kept.
TEST_F(BundlingTest, AUserPropertyThatDoesNotConvertLeavesTheBundleAndTheStore) {
  for (const bool setAgainSince : {false, true}) {
    SCOPED_TRACE(setAgainSince ? "a readable value set since" : "the unreadable value stored");
    forgetLog();
    sql("DELETE FROM user_attributes");
    std::vector<APMUserAttribute> attributes;
    for (auto [name, value] : {std::pair{"colour", APMValue("blue")}, std::pair{"level", APMValue(int64_t{3})}}) {
      auto attribute = APMUserAttribute::initWithOrigin("app", name, value, kHourStart);
      ASSERT_TRUE(attribute);
      attributes.push_back(*attribute);
    }
    onWorker([&] {
      for (const auto& attribute : attributes) {
        ASSERT_TRUE(engine_->database()->updateUserAttribute(&attribute, nullptr));
      }
      metadata_ = engine_->createRawEventMetadataWithUserAttributes(attributes);
      auto stored = APMPBGetMessageArray<APMPBUserAttribute>(metadata_.get(), apm_bundle_fields::kBundleUserAttributes);
      ASSERT_EQ(stored.size(), 2u);
      APMPBSetString(stored[0].get(), apm_bundle_fields::kUserAttributeString, std::string("v\xC3"));
      APMPBSetMessageArray(metadata_.get(), apm_bundle_fields::kBundleUserAttributes, stored);
      fingerprint_ = apm_64LSBMD5(*metadata_->protoBuffer());
    });
    sql(setAgainSince ? "UPDATE user_attributes SET value = 'green' WHERE name = 'colour'"
                      : "UPDATE user_attributes SET value = CAST(X'76C3' AS TEXT) WHERE name = 'colour'");
    insert({{"_s", kHourStart}, {"e", kHourStart + 1}});

    ASSERT_TRUE(bundleOnce());
    EXPECT_TRUE(capture_.contains("[I-ACS023265] Deleting user property that cannot be converted. Name: colour"));
    EXPECT_EQ(count("raw_events"), 0);
    auto bundles = queued();
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(names(bundles[0]), (std::vector<std::string>{"_s", "e"}));
    std::vector<std::string> sent;
    for (const auto& attribute : bundles[0].userAttributes) sent.push_back(attribute.name);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "colour"), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "level"), 1);
    EXPECT_EQ(property("colour"), setAgainSince ? "green" : "");
    EXPECT_EQ(count("user_attributes", "name = 'level'"), 1);
    sql("DELETE FROM queue");
  }
}

// Created events may carry 2^63-1 s: hour, bundle times and the sampling day
// saturate instead of wrapping (a wrapped end time would read as negative).
TEST_F(BundlingTest, EventTimeBeyondTheInt64RangeSaturates) {
  configure({{"measurement.event_sampling_enabled", "1"}}, {{"far", std::nullopt, std::nullopt, 2}});
  engine_->setSamplingRollSource([](uint32_t) { return 0u; });
  insert({{"near", kHourStart}, {"far", 9223372036854775807.0}});

  EXPECT_EQ(bundleAll(), 2);
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(names(bundles[1]), std::vector<std::string>{"far"});
  EXPECT_EQ(bundles[1].wire.int64(kStartTimestamp), kInt64Max);
  EXPECT_EQ(bundles[1].wire.int64(kEndTimestamp), kInt64Max);
  EXPECT_EQ(bundles[1].events[0].timestampMillis, kInt64Max);
  EXPECT_EQ(intParam(bundles[1].events[0], "_sr"), 2);
  EXPECT_EQ(bundles[1].wire.int64(kPreviousEndTimestamp), static_cast<int64_t>(kHourStart) * 1000);
  EXPECT_EQ(value("SELECT last_bundled_day FROM events WHERE name = 'far'"),
            std::to_string(std::numeric_limits<int32_t>::max()));
}

struct CountsCase {
  const char* label;
  std::map<std::string, std::string> settings;
  Raw event;
  bool conversionAfter;
  bool realtimeAfter;
  int conversionsCounted;
  int realtimeCounted;
  int loggedCode;  // 0: none to check
};

// Conversions and real-time events are counted per day at bundling; the
// limits take the flags away again, except from the events exempt from them.
TEST_F(BundlingTest, ConversionAndRealtimeDailyCounts) {
  const std::vector<CountsCase> cases = {
      {"custom conversion under both limits", {}, {"purchase_custom"}, true, true, 1, 1, 23103},
      {"conversion limit reached",
       {{"measurement.upload.max_conversions_per_day", "0"}}, {"purchase_custom"}, false, false, 0, 0, 23102},
      {"real-time limit reached",
       {{"measurement.upload.max_realtime_events_per_day", "0"}}, {"purchase_custom"}, true, false, 1, 0, 23104},
      {"real-time event over the limit",
       {{"measurement.upload.max_realtime_events_per_day", "0"}},
       {"ping", kHourStart, {}, false, true}, false, false, 0, 0, 23104},
      {"internal conversion is not counted",
       {{"measurement.upload.max_conversions_per_day", "0"}, {"measurement.upload.max_realtime_events_per_day", "0"}},
       {"_iap", kHourStart, {}, true}, true, true, 0, 0, 23105},
      {"first open is real-time whatever the count",
       {{"measurement.upload.max_realtime_events_per_day", "0"}}, {"_f", kHourStart, {}, true}, true, true, 0, 0,
       23105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    configure(c.settings, {{"purchase_custom", std::nullopt, true, std::nullopt}});
    sql("UPDATE app_metadata SET daily_conversions_count = 0, daily_real_time_conversion_events_count = 0");
    forgetLog();
    insert({c.event});
    ASSERT_TRUE(bundleOnce());
    auto bundles = queued();
    ASSERT_EQ(bundles.size(), 1u);
    const auto& event = bundles[0].events.at(0);
    EXPECT_EQ(intParam(event, "_c").has_value(), c.conversionAfter);
    EXPECT_EQ(intParam(event, "_r").has_value(), c.realtimeAfter);
    EXPECT_EQ(value("SELECT ifnull(daily_conversions_count, 0) FROM app_metadata"),
              std::to_string(c.conversionsCounted));
    EXPECT_EQ(value("SELECT ifnull(daily_real_time_conversion_events_count, 0) FROM app_metadata"),
              std::to_string(c.realtimeCounted));
    EXPECT_EQ(value("SELECT is_realtime FROM queue"), c.realtimeAfter ? "1" : "0");
    if (c.loggedCode != 0) {
      EXPECT_TRUE(logged(c.loggedCode)) << c.loggedCode;
    }
    sql("DELETE FROM queue");
  }
}

// Yesterday's counts must not hold today's events to yesterday's limits.
TEST_F(BundlingTest, CountsOfAnotherDayDoNotCountAgainstToday) {
  configure({{"measurement.upload.max_conversions_per_day", "1"}}, {{"purchase_custom", std::nullopt, true, std::nullopt}});
  sql("UPDATE app_metadata SET day = 1, daily_conversions_count = 1");
  insert({{"purchase_custom"}});
  ASSERT_TRUE(bundleOnce());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_TRUE(intParam(bundles[0].events.at(0), "_c").has_value());
  EXPECT_EQ(value("SELECT daily_conversions_count FROM app_metadata"), "1");
}

// "_lte" sums engagement over all bundles; "_se" restarts with a session.
TEST_F(BundlingTest, EngagementAccumulatesAndSessionEngagementRestartsWithASession) {
  insert({{"_e", kHourStart, {{"_et", Value(int64_t{1000})}}},
          {"_e", kHourStart + 1, {{"_et", Value(int64_t{500})}}},
          // A first-run engagement event counts towards neither.
          {"_e", kHourStart + 2, {{"_et", Value(int64_t{7000})}, {"_fr", Value(int64_t{1})}}}});
  ASSERT_TRUE(bundleOnce());
  insert({{"_s", kHourStart + 10}, {"_e", kHourStart + 11, {{"_et", Value(int64_t{200})}}}});
  ASSERT_TRUE(bundleOnce());
  insert({{"_e", kHourStart + 20, {{"_et", Value(int64_t{50})}}}});
  ASSERT_TRUE(bundleOnce());

  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 3u);
  EXPECT_EQ(attribute(bundles[0], "_lte"), 1500);
  EXPECT_EQ(attribute(bundles[0], "_se"), 1500);
  EXPECT_EQ(attribute(bundles[1], "_lte"), 1700);
  EXPECT_EQ(attribute(bundles[1], "_se"), 200);
  EXPECT_EQ(attribute(bundles[2], "_lte"), 1750);
  EXPECT_EQ(attribute(bundles[2], "_se"), 250);
}

// Bundle index and the previous bundle's window; the previous start falls
// back to the previous end when no start was recorded.
TEST_F(BundlingTest, BundleIndexAndPreviousBundleWindow) {
  insert({{"a", kHourStart + 5}, {"a", kHourStart + 6}});
  ASSERT_TRUE(bundleOnce());
  insert({{"b", kHourStart + 3605}});
  ASSERT_TRUE(bundleOnce());
  sql("UPDATE app_metadata SET last_bundle_start_timestamp = 0");
  insert({{"c", kHourStart + 7300}});
  ASSERT_TRUE(bundleOnce());

  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 3u);
  EXPECT_EQ(bundles[0].wire.int64(kBundleIndex), 1);
  EXPECT_FALSE(bundles[0].wire.has(kPreviousStartTimestamp));
  EXPECT_FALSE(bundles[0].wire.has(kPreviousEndTimestamp));
  EXPECT_EQ(bundles[0].wire.int64(kStartTimestamp), (static_cast<int64_t>(kHourStart) + 5) * 1000);
  EXPECT_EQ(bundles[0].wire.int64(kEndTimestamp), (static_cast<int64_t>(kHourStart) + 6) * 1000);

  EXPECT_EQ(bundles[1].wire.int64(kBundleIndex), 2);
  EXPECT_EQ(bundles[1].wire.int64(kPreviousStartTimestamp), (static_cast<int64_t>(kHourStart) + 5) * 1000);
  EXPECT_EQ(bundles[1].wire.int64(kPreviousEndTimestamp), (static_cast<int64_t>(kHourStart) + 6) * 1000);

  EXPECT_EQ(bundles[2].wire.int64(kBundleIndex), 3);
  EXPECT_EQ(bundles[2].wire.int64(kPreviousStartTimestamp), (static_cast<int64_t>(kHourStart) + 3605) * 1000);
  EXPECT_EQ(bundles[2].wire.int64(kPreviousEndTimestamp), (static_cast<int64_t>(kHourStart) + 3605) * 1000);
}

// Each event carries the time its name was last seen, and the names' counts
// grow by the events bundled.
TEST_F(BundlingTest, EventsCarryThePreviousTimeOfTheirName) {
  insert({{"a", kHourStart + 1}, {"a", kHourStart + 2}});
  ASSERT_TRUE(bundleOnce());
  insert({{"a", kHourStart + 3}});
  ASSERT_TRUE(bundleOnce());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_FALSE(bundles[0].events.at(0).previousTimestampMillis.has_value());
  EXPECT_EQ(bundles[0].events.at(1).previousTimestampMillis, (static_cast<int64_t>(kHourStart) + 1) * 1000);
  EXPECT_EQ(bundles[1].events.at(0).previousTimestampMillis, (static_cast<int64_t>(kHourStart) + 2) * 1000);
  EXPECT_EQ(value("SELECT lifetime_count || ' ' || current_bundle_count FROM events WHERE name = 'a'"), "3 3");
}

// Blocked events leave the bundle; when none is left nothing is queued and
// the rows still go.
TEST_F(BundlingTest, RejectedEventsAreDroppedAndAllRejectedQueuesNothing) {
  configure({}, {{"blocked", true, std::nullopt, std::nullopt}});
  insert({{"blocked", kHourStart}, {"kept", kHourStart + 1}});
  ASSERT_TRUE(bundleOnce());
  EXPECT_EQ(queuedNames(), (Names{{"kept"}}));
  EXPECT_TRUE(logged(23099));

  sql("DELETE FROM queue");
  insert({{"blocked", kHourStart + 2}});
  bundleOnce();
  EXPECT_TRUE(logged(23100));
  EXPECT_EQ(count("queue"), 0);
  EXPECT_EQ(count("raw_events"), 0);
}

// Raw events whose metadata is gone can never be bundled; as the oldest rows
// they would hold back every later event, so they go.
TEST_F(BundlingTest, RawEventsWithoutTheirMetadataDoNotHoldBackTheRest) {
  insert({{"orphan", kHourStart}});
  sql("DELETE FROM raw_events_metadata");
  EXPECT_TRUE(bundleOnce());
  EXPECT_TRUE(logged(23098));
  EXPECT_EQ(count("raw_events"), 0);
  EXPECT_EQ(count("queue"), 0);

  insert({{"later", kHourStart + 1}});
  ASSERT_TRUE(bundleOnce());
  EXPECT_EQ(queuedNames(), (Names{{"later"}}));
}

// A bundle that cannot be queued takes back everything its run changed, so
// the same raw events make the same bundle later.
TEST_F(BundlingTest, FailedQueueInsertRollsBackTheWholeRun) {
  configure({}, {{"purchase_custom", std::nullopt, true, std::nullopt}});
  insert({{"purchase_custom", kHourStart}, {"_e", kHourStart + 1, {{"_et", Value(int64_t{100})}}}});
  sql("CREATE TRIGGER refuse_bundles BEFORE INSERT ON queue BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(bundleOnce());
  EXPECT_TRUE(logged(23115));
  EXPECT_EQ(count("raw_events"), 2);
  EXPECT_EQ(count("raw_events_metadata"), 1);
  EXPECT_EQ(count("events"), 0);
  EXPECT_EQ(count("user_attributes", "name IN ('_lte', '_se')"), 0);
  EXPECT_EQ(value("SELECT last_bundle_index || ' ' || ifnull(daily_conversions_count, 0) FROM app_metadata"), "0 0");

  sql("DROP TRIGGER refuse_bundles");
  ASSERT_TRUE(bundleOnce());
  auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(names(bundles[0]), (std::vector<std::string>{"purchase_custom", "_e"}));
  EXPECT_EQ(bundles[0].wire.int64(kBundleIndex), 1);
  EXPECT_EQ(attribute(bundles[0], "_lte"), 100);
  EXPECT_EQ(value("SELECT daily_conversions_count FROM app_metadata"), "1");
  EXPECT_EQ(value("SELECT lifetime_count FROM events WHERE name = 'purchase_custom'"), "1");
}

}  // namespace
}  // namespace measurement_test

namespace measurement_test {
namespace {

// A bundle of 1,000 events, each named by sequence filters of every
// audience: the audiences' results are written once for the bundle, as
// current and previous at once (taken from the batch, not saved and read
// back), not once per event, and hold every event's time.
// A session start evaluates the bundle's user properties before its events:
// their patterns' work comes out of the bundle's one account too. Twenty
// properties whose filters each ask all that an evaluation lets dear
// patterns spend (5,300,000 to 5,600,000 units, and the evaluation's steps),
// then events whose 300 patterns are each dear within a scan's grace (a
// back-reference on every repeat over 500 units) and ask more than an
// evaluation's units, which each spends, leaving a bundle alone about
// 50,000,000 units (and some of its steps), then an event
// whose one cheap pattern needs a few: it is answered only while the
// properties' work went uncounted.
TEST_F(BundlingTest, AtASessionStartTheUserPropertiesSpendFromTheBundlesAccount) {
  constexpr int kProperties = 20;
  constexpr uint64_t kDearEventUnits =
      APMAudienceEvaluationScope::kEventUnits + 300 * APMAudienceEvaluationScope::kUnitsPerRun;
  constexpr int kDearEvents = static_cast<int>((APMAudienceMatchAccount::kUnits - 50000000) / kDearEventUnits);
  static_assert(kDearEvents * APMAudienceEvaluationScope::kStepBudget < APMAudienceMatchAccount::kSteps - 100);
  // The bundle's events, 500 units each, in one bundle.
  setSettings({{"measurement.audience.filter_max_count_per_audience", "100"},
               {"measurement.upload.max_batch_size", "1048576"}});
  auto regex = [](const std::string& pattern) {
    auto string = std::make_shared<APMPBStringFilter>();
    APMPBSetInt32(string.get(), 0, 1);
    APMPBSetString(string.get(), 1, pattern);
    auto filter = std::make_shared<APMPBFilter>();
    APMPBSetMessage(filter.get(), 0, string.get());
    return filter;
  };
  auto eventFilter = [&](int32_t id, const std::string& name, const std::string& pattern) {
    auto parameter = regex(pattern);
    APMPBSetString(parameter.get(), 3, "p");
    auto filter = std::make_shared<APMPBEventFilter>();
    APMPBSetInt32(filter.get(), 0, id);
    APMPBSetString(filter.get(), 1, name);
    APMPBSetMessageArray(filter.get(), 2, std::vector<std::shared_ptr<APMPBFilter>>{parameter});
    return filter;
  };
  // Each dear on a run of "a"s, each of its own: a capture repeated by
  // back-reference (steps), a back-reference on every repeat (no step).
  int next = 0;
  auto dear = [&] { return "^(a+)\\1*b" + std::to_string(next++); };
  auto everyRepeat = [&] { return "^(?:(a)\\1)+b" + std::to_string(next++); };
  std::vector<std::shared_ptr<APMPBAudience>> audiences;
  auto audience = [&](std::vector<std::shared_ptr<APMPBEventFilter>> events,
                      std::vector<std::shared_ptr<APMPBPropertyFilter>> properties) {
    auto made = std::make_shared<APMPBAudience>();
    APMPBSetInt32(made.get(), 0, static_cast<int32_t>(audiences.size()));
    APMPBSetMessageArray(made.get(), 1, properties);
    APMPBSetMessageArray(made.get(), 2, events);
    audiences.push_back(made);
  };
  audience({eventFilter(0, "c", "^c")}, {});  // the cheap one
  for (int property = 0; property < kProperties; ++property) {
    for (int part = 0; part < 3; ++part) {
      std::vector<std::shared_ptr<APMPBPropertyFilter>> filters;
      for (int32_t id = 0; id < 100; ++id) {
        auto filter = std::make_shared<APMPBPropertyFilter>();
        APMPBSetInt32(filter.get(), 0, id);
        APMPBSetString(filter.get(), 1, "u" + std::to_string(property));
        APMPBSetMessage(filter.get(), 2, regex(dear()).get());
        filters.push_back(filter);
      }
      audience({}, filters);
    }
  }
  for (int part = 0; part < 6; ++part) {
    std::vector<std::shared_ptr<APMPBEventFilter>> filters;
    for (int32_t id = 0; id < 50; ++id) filters.push_back(eventFilter(id, "d", everyRepeat()));
    audience(filters, {});
  }
  std::vector<APMUserAttribute> attributes;
  for (int property = 0; property < kProperties; ++property) {
    auto attribute = APMUserAttribute::initWithOrigin("app", "u" + std::to_string(property),
                                                      APMValue(std::string(36, 'a')), kHourStart);
    ASSERT_TRUE(attribute);
    attributes.push_back(*attribute);
  }
  onWorker([&] {
    ASSERT_TRUE(engine_->audience()->updateAudiences(audiences));
    for (const auto& attribute : attributes) {
      ASSERT_TRUE(engine_->database()->updateUserAttribute(&attribute, nullptr));
    }
    metadata_ = engine_->createRawEventMetadataWithUserAttributes(attributes);
    fingerprint_ = apm_64LSBMD5(*metadata_->protoBuffer());
  });
  std::vector<Raw> raws{{"_s", kHourStart}};
  for (int i = 0; i < kDearEvents; ++i) {
    raws.push_back({"d", kHourStart + 1 + i, {{"p", APMValue(std::string(500, 'a'))}}});
  }
  raws.push_back({"c", kHourStart + 2 + kDearEvents, {{"p", APMValue(std::string("c-last"))}}});
  insert(raws);
  ASSERT_TRUE(bundleOnce());
  onWorker([&] {
    auto stored = engine_->database()->audienceResults().filterResultForAudienceID(0, nullptr);
    EXPECT_FALSE(APMAudience::isFilterResultTrue(stored ? &*stored : nullptr, 0));
  });
}

TEST_F(BundlingTest, ABundleOfSequenceEventsWritesEachAudienceResultOnce) {
  constexpr int32_t kAudiences = 20;
  constexpr int kEvents = 1000;
  onWorker([&] {
    ASSERT_TRUE(engine_->audience()->updateAudiences(SequenceAudiences(kAudiences, [](int32_t) { return 10; })));
  });
  std::vector<Raw> raws;
  for (int i = 0; i < kEvents; ++i) raws.push_back({"e", kHourStart + i});
  insert(raws);

  SqlTrace trace;
  onWorker([&] { trace.attach(engine_->database()->sqliteStore().sqliteHandle()); });
  ASSERT_TRUE(bundleOnce());
  onWorker([&] { SqlTrace::detach(engine_->database()->sqliteStore().sqliteHandle()); });
  const auto& texts = trace.texts();
  const auto writes = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find("audience_filter_values") != std::string::npos && text.find("SELECT") == std::string::npos;
  });
  EXPECT_EQ(writes, kAudiences);
  EXPECT_EQ(count("raw_events"), 0);
  ASSERT_EQ(queued().size(), 1u);

  onWorker([&] {
    auto stored = engine_->database()->audienceResults().filterResultForAudienceID(kAudiences - 1, nullptr);
    ASSERT_TRUE(stored && stored->previousResults());
    auto bundled = APMPBResultData::initWithBuffer(*stored->previousResults());
    ASSERT_TRUE(bundled);
    auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(bundled.get(), 3);
    ASSERT_EQ(sequences.size(), 10u);
    for (const auto& sequence : sequences) {
      auto times = APMPBGetArray(sequence.get(), 1, nullptr);
      ASSERT_TRUE(times);
      ASSERT_EQ(times->size(), static_cast<size_t>(kEvents));
      EXPECT_EQ(times->front().number()->longLongValue(), static_cast<int64_t>(kHourStart));
      EXPECT_EQ(times->back().number()->longLongValue(), static_cast<int64_t>(kHourStart) + kEvents - 1);
    }
  });
}

// A bundle whose audience results the store refuses (written one audience
// at a time as the bundle is stored) is stored without them, and the
// batch's results are saved as they are: neither the events nor the
// evaluations are lost. Refused for one audience after another was
// written, none is left stored as sent: the bundle did not carry them.
class BundlingRefusedResultsTest : public BundlingTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Refusals, BundlingRefusedResultsTest,
                         ::testing::Values("", "WHEN NEW.audience_id = 1"));

TEST_P(BundlingRefusedResultsTest, ABundleWhoseAudienceResultsCannotBeStoredGoesWithoutThem) {
  onWorker([&] {
    ASSERT_TRUE(engine_->audience()->updateAudiences(SequenceAudiences(3, [](int32_t) { return 1; })));
  });
  insert({{"e", kHourStart}, {"e", kHourStart + 1}, {"e", kHourStart + 2}});
  sql(std::string("CREATE TRIGGER refuse BEFORE INSERT ON audience_previous_results ") + GetParam() +
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_TRUE(bundleOnce());
  const auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(bundles[0].events.size(), 3u);
  EXPECT_TRUE(bundles[0].audienceResults.empty());
  EXPECT_TRUE(logged(6022));
  EXPECT_TRUE(logged(23113));
  EXPECT_EQ(count("raw_events"), 0);
  onWorker([&] {
    for (int32_t id = 0; id < 3; ++id) {
      auto stored = engine_->database()->audienceResults().filterResultForAudienceID(id, nullptr);
      ASSERT_TRUE(stored) << id;
      EXPECT_FALSE(stored->previousResults()) << id;
      auto current = APMPBResultData::initWithBuffer(stored->currentResults());
      ASSERT_TRUE(current);
      auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(current.get(), 3);
      ASSERT_EQ(sequences.size(), 1u);
      EXPECT_EQ(APMPBGetArray(sequences[0].get(), 1, nullptr)->size(), 3u) << id;
    }
  });
}


// The upload inflates a queued row up to a cap: a row past it would be
// deleted there as undecodable, its events with it. Audience results that
// would carry the bundle past that cap are left out of it, the next ones
// still tried, with one log line; their results stay stored as they were,
// unsent, and the row reads back whole.
TEST_F(BundlingTest, AudienceResultsPastWhatTheUploadReadsBackAreLeftOutAndKept) {
  constexpr size_t kCap = 12000;
  onWorker([&] {
    ASSERT_TRUE(
        engine_->audience()->updateAudiences(SequenceAudiences(3, [](int32_t id) { return id == 1 ? 10 : 1; })));
    engine_->database()->setMaxBundleSizeForTesting(kCap);
  });
  // Each audience's sequence filters keep the 200 events' times: about
  // 1.2 KB a filter, so audience 1 (10 filters) is past the cap.
  std::vector<Raw> raws;
  for (int i = 0; i < 200; ++i) raws.push_back({"e", kHourStart + i});
  insert(raws);
  ASSERT_TRUE(bundleOnce());
  EXPECT_EQ(count("raw_events"), 0);
  const auto bundles = queued();
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(bundles[0].events.size(), 200u);
  std::vector<int32_t> bundled;
  for (const auto& result : bundles[0].audienceResults) bundled.push_back(result.audienceId);
  EXPECT_EQ(bundled, (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(logged(6047));
  onWorker([&] {
    // The upload reads the row back.
    auto read = engine_->database()->queryBundlesWithCountLimit(10, 1 << 20, nullptr);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_LE(*(*read)[0].bundle->protoBufferSize(), kCap);
    for (int32_t id = 0; id < 3; ++id) {
      auto stored = engine_->database()->audienceResults().filterResultForAudienceID(id, nullptr);
      ASSERT_TRUE(stored) << id;
      // Sent results become the previous ones; the one left out has none.
      EXPECT_EQ(stored->previousResults().has_value(), id != 1) << id;
      auto current = APMPBResultData::initWithBuffer(stored->currentResults());
      ASSERT_TRUE(current);
      auto sequences = APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(current.get(), 3);
      ASSERT_EQ(sequences.size(), id == 1 ? 10u : 1u);
      EXPECT_EQ(APMPBGetArray(sequences[0].get(), 1, nullptr)->size(), 200u) << id;
    }
  });
}

}  // namespace
}  // namespace measurement_test
