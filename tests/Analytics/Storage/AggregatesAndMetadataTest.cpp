/*
 * Exercises the daily counters, per-name event aggregates, app metadata and stored remote
 * configuration, first as plain objects in memory and then through an SQLite-backed database. The
 * database tests share the fixture's database_, persisted settings, clock and captured log, so a
 * step in one test often sets up the state that its next step reads. Typical flow is to build a
 * record, write it with an update call, read it back with the matching query and compare. Several
 * tests write to the store directly, to plant rows that the record classes or update calls would
 * refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMAppMetadata.h"
#include "Analytics/Storage/APMDailyCounts.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace {

using platform::Value;

// A counter started here overflows on its very next increment.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class AggregatesAndMetadataTest : public MeasurementDatabaseFixture {
 protected:
  // Dereferences the result unchecked, so the name must be one that initWithName accepts. All
  // three counts start at 1, which is why a single increment later reads as 2.
  static APMEventAggregates Aggregates(const std::string& name) {
    return *APMEventAggregates::initWithName(name, 1, 1, 1, kFixtureNow);
  }
};

// Holds all six counters, so one comparison checks that an operation changed what it should and
// left the rest alone. The field order matches the APMDailyCounts constructor, which lets the
// tables below be written as bare numbers.
struct CountsRow {
  int32_t day, conversions, all, publics, errors, realtime;
  bool operator==(const CountsRow&) const = default;
};
CountsRow Row(const APMDailyCounts& c) {
  return {c.day(), c.conversionsCount(), c.allEventsCount(), c.publicEventsCount(), c.errorEventsCount(),
          c.realtimeCount()};
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CountsRow; otherwise a failure would not print the row in this form.
void PrintTo(const CountsRow& r, std::ostream* os) {
  *os << "{" << r.day << "," << r.conversions << "," << r.all << "," << r.publics << "," << r.errors << ","
      << r.realtime << "}";
}

TEST(DailyCountsTest, SameDayAndNewDay) {
  struct Case {
    const char* what;
    // Takes the day as an argument so the same operation can run on the stored day and on a later
    // one. The lambdas in the table capture nothing, which is what lets them convert to a plain
    // function pointer.
    void (*apply)(APMDailyCounts&, int32_t day);
    CountsRow sameDay;  // from {5, 1, 10, 4, 2, 3}
    CountsRow newDay;   // day 6
  };
  // A public conversion of 5 events on day 5 gives conversions 1 + 1 = 2, all events 10 + 5 = 15
  // and public events 4 + 5 = 9; the conversion counts once, whatever the number of events. On day
  // 6 every counter starts again from zero before the increment, giving 1, 5 and 5. An error also
  // counts as an event, while a realtime increment touches only its own counter.
  const Case cases[] = {
      {"public conversion, 5 events",
       [](APMDailyCounts& c, int32_t d) { c.incrementCountsForCurrentDay(d, true, true, 5); },
       {5, 2, 15, 9, 2, 3}, {6, 1, 5, 5, 0, 0}},
      {"private event", [](APMDailyCounts& c, int32_t d) { c.incrementCountsForCurrentDay(d, false, false); },
       {5, 1, 11, 4, 2, 3}, {6, 0, 1, 0, 0, 0}},
      {"error", [](APMDailyCounts& c, int32_t d) { c.incrementErrorEventsCountForCurrentDay(d); },
       {5, 1, 11, 4, 3, 3}, {6, 0, 1, 0, 1, 0}},
      {"realtime", [](APMDailyCounts& c, int32_t d) { c.incrementRealtimeCountsForCurrentDay(d); },
       {5, 1, 10, 4, 2, 4}, {6, 0, 0, 0, 0, 1}},
      {"reset", [](APMDailyCounts& c, int32_t d) { c.resetWithNewDay(d); }, {5, 0, 0, 0, 0, 0}, {6, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APMDailyCounts same(5, 1, 10, 4, 2, 3);
    c.apply(same, 5);
    EXPECT_EQ(Row(same), c.sameDay);
    // A second object is needed because the first apply has already changed the counters of the
    // other one.
    APMDailyCounts next(5, 1, 10, 4, 2, 3);
    c.apply(next, 6);
    EXPECT_EQ(Row(next), c.newDay);
  }
  APMDailyCounts zero(5, 0, 0, 0, 0, 0);
  // Decrementing stops at zero and does not go to -1.
  zero.decrementAllEventsCount();
  EXPECT_EQ(zero.allEventsCount(), 0);
  // The 32-bit counters wrap without undefined behaviour.
  APMDailyCounts full(5, 0, kMax, kMax, 0, kMax);
  // One step past the largest value lands on the smallest. This differs from the aggregates and
  // the bundle index, which go back to 0 and log it.
  full.incrementCountsForCurrentDay(5, true, false, 1);
  full.incrementRealtimeCountsForCurrentDay(5);
  EXPECT_EQ(full.allEventsCount(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(full.realtimeCount(), std::numeric_limits<int32_t>::min());
}

TEST_F(AggregatesAndMetadataTest, RecordCreationAndOverflow) {
  EXPECT_FALSE(APMAppMetadata::initWithLastBundleIndex(-1, 0, 0));
  EXPECT_TRUE(Logged("Received negative last bundle index"));
  // The index starts at its largest value, so the increment takes the reset branch. The record
  // stays usable, now at 0.
  auto metadata = APMAppMetadata::initWithLastBundleIndex(kMax, 0, 0);
  metadata->incrementLastBundleIndex();
  EXPECT_EQ(metadata->lastBundleIndex(), 0);
  EXPECT_TRUE(Logged("Bundle index overflow. Bundle index reset to 0."));

  // One negative count among valid ones is enough to refuse the whole record.
  EXPECT_FALSE(APMEventAggregates::initWithName("e", 0, -1, 0, 0));
  EXPECT_TRUE(Logged("Received negative count"));
  EXPECT_FALSE(APMEventAggregates::initWithName("", 0, 0, 0, 0));
  struct Case {
    // Pairs each increment with its getter through member pointers, so the three counters run
    // through the same checks.
    void (APMEventAggregates::*increment)();
    int32_t (APMEventAggregates::*read)() const;
    const char* logged;
  };
  const Case cases[] = {
      {&APMEventAggregates::incrementLifetimeCount, &APMEventAggregates::lifetimeCount,
       "Lifetime count overflow. Lifetime count reset to 0."},
      {&APMEventAggregates::incrementCurrentBundleCount, &APMEventAggregates::currentBundleCount,
       "Bundle count overflow. Bundle count reset to 0."},
      {&APMEventAggregates::incrementCurrentSessionCount, &APMEventAggregates::currentSessionCount,
       "Session count overflow. Session count reset to 0."},
  };
  for (const Case& c : cases) {
    // All three counters begin at the maximum, and each case gets its own record, so a reset made
    // by one case cannot carry over to the next. The second increment shows that counting resumes
    // from 0 and reads 1.
    auto aggregates = *APMEventAggregates::initWithName("e", kMax, kMax, kMax, 0);
    (aggregates.*c.increment)();
    EXPECT_EQ((aggregates.*c.read)(), 0) << c.logged;
    EXPECT_TRUE(Logged(c.logged));
    (aggregates.*c.increment)();
    EXPECT_EQ((aggregates.*c.read)(), 1);
  }
  // These two fields are not constructor arguments, so this pins their defaults: a sampling rate
  // of 1 and no sampled event ID.
  auto fresh = *APMEventAggregates::initWithName("e", 0, 0, 0, 3);
  EXPECT_EQ(fresh.lastSamplingRate(), 1);
  EXPECT_FALSE(fresh.lastSampledComplexEventID());
}

TEST_F(AggregatesAndMetadataTest, FreshDatabaseHasZeroCountsOfToday) {
  APMError error;
  auto counts = database_->dailyCounts(&error);
  ASSERT_TRUE(counts) << error.localizedDescription();
  // Days are counted from the epoch after subtracting the installation's midnight offset, then
  // rounded down. The expected value is computed here because it depends on that offset.
  int32_t today = static_cast<int32_t>(std::floor((kFixtureNow - persisted_->midnightOffset()) / 86400));
  EXPECT_EQ(Row(*counts), (CountsRow{today, 0, 0, 0, 0, 0}));
  auto metadata = database_->queryAppMetadata(&error);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->lastBundleIndex(), 0);
}

TEST_F(AggregatesAndMetadataTest, DayChangesAtTheInstallationsMidnight) {
  double offset = persisted_->midnightOffset();
  // Half a second before the boundary, (time - offset) / 86400 is just under 20000 and rounds down
  // to 19999. Advancing by one second puts the time half a second past it, giving 20000.
  clock_ = std::make_shared<platform::ManualClock>(20000 * 86400.0 + offset - 0.5);
  // Replacing the fixture's pointer is not enough: the new clock must also be installed as the
  // current one for the database to see it.
  platform::Clock::setCurrent(clock_);
  EXPECT_EQ(database_->dailyCounts(nullptr)->day(), 19999);
  clock_->advance(1);
  EXPECT_EQ(database_->dailyCounts(nullptr)->day(), 20000);
}

TEST_F(AggregatesAndMetadataTest, CountsAndMetadataRoundTrip) {
  APMDailyCounts counts(19675, 1, 2, 3, 4, 5);
  ASSERT_TRUE(database_->updateDailyCounts(&counts, nullptr));
  clock_->advance(86400);  // read back unchanged on the next day
  // A read returns the stored row with its stored day, even when that day is over. Starting a new
  // day is left to the increment and reset methods of APMDailyCounts.
  EXPECT_EQ(Row(*database_->dailyCounts(nullptr)), Row(counts));
  auto metadata = APMAppMetadata::initWithLastBundleIndex(7, 1.5, 2.5);
  ASSERT_TRUE(database_->updateAppMetadata(&*metadata, nullptr));
  auto back = database_->queryAppMetadata(nullptr);
  EXPECT_EQ(back->lastBundleIndex(), 7);
  EXPECT_EQ(back->lastBundleStartTimestamp(), 1.5);
  EXPECT_EQ(back->lastBundleEndTimestamp(), 2.5);
  APMError error;
  // A null record is refused with an error and does not crash or write a blank row.
  EXPECT_FALSE(database_->updateDailyCounts(nullptr, &error));
  EXPECT_EQ(error.localizedDescription(), "Received empty daily counts for getting dictionary representation");
}

TEST_F(AggregatesAndMetadataTest, AggregatesRoundTripAndAClearedSampledIDIsStoredAsNull) {
  auto aggregates = Aggregates("_s");
  // The values set here differ from the defaults of a new record, so a column missed by the write
  // or the read would show up as a mismatch.
  aggregates.setLastSampledComplexEventID(42);
  aggregates.setLastSamplingRate(10);
  aggregates.setLastExemptFromSampling(true);
  aggregates.setLastBundledDay(9);
  ASSERT_TRUE(database_->updateEventAggregates(&aggregates, nullptr));
  auto back = database_->eventAggregatesWithName("_s", nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lastSampledComplexEventID(), 42);
  EXPECT_EQ(back->lastSamplingRate(), 10);
  EXPECT_TRUE(back->lastExemptFromSampling());
  EXPECT_EQ(back->lastBundledDay(), 9);
  // Clearing the ID must not bring the old one back on the next read.
  back->setLastSampledComplexEventID(std::nullopt);
  ASSERT_TRUE(database_->updateEventAggregates(&*back, nullptr));
  EXPECT_FALSE(database_->eventAggregatesWithName("_s", nullptr)->lastSampledComplexEventID());
  // The session count was stored as 1 by Aggregates(), so reading 0 proves that the clear reached
  // the stored row.
  ASSERT_TRUE(database_->clearCurrentSessionCounts(nullptr));
  EXPECT_EQ(database_->eventAggregatesWithName("_s", nullptr)->currentSessionCount(), 0);
}

TEST_F(AggregatesAndMetadataTest, ThousandNamesThenNewOnesAreRefusedWhileUpdatesGoOn) {
  // The inserts share one transaction, which spares a commit per row. Returning false at the first
  // failed write makes the assertion fail there, not at a later count.
  ASSERT_TRUE(database_->performTransaction([&] {
    for (int i = 0; i < 1000; ++i) {
      // Even numbers give names such as "_e0" and odd ones names such as "e1", 500 of each. The
      // public count below is 500 because names with a leading underscore are left out of it.
      auto aggregates = Aggregates((i % 2 == 0 ? "_e" : "e") + std::to_string(i));
      if (!database_->updateEventAggregates(&aggregates, nullptr)) return false;
    }
    return true;
  }));
  auto extra = Aggregates("one_more");
  APMError error;
  EXPECT_FALSE(database_->updateEventAggregates(&extra, &error));
  EXPECT_EQ(error.localizedDescription(), "Failed to insert data type. Table is full");
  // This name already has a row, so the write adds none and the full table does not stop it. The
  // lifetime count goes from 1 to 2.
  auto existing = Aggregates("e1");
  existing.incrementLifetimeCount();
  EXPECT_TRUE(database_->updateEventAggregates(&existing, nullptr));
  EXPECT_EQ(database_->eventAggregatesWithName("e1", nullptr)->lifetimeCount(), 2);
  EXPECT_EQ(database_->publicEventCount(nullptr), Value(500));
  EXPECT_EQ(database_->allEventAggregates(nullptr)->size(), 1000u);
}

TEST_F(AggregatesAndMetadataTest, BadAggregateRowsAreSkipped) {
  auto& store = database_->sqliteStore();
  // Goes straight to the store, since creating a record with a negative count would be refused.
  // The session count column is left out on purpose and stays NULL.
  ASSERT_TRUE(store.upsertRecord({{"name", Value("ok")}, {"lifetime_count", Value(1)},
                                  {"current_bundle_count", Value(1)}, {"last_fire_timestamp", Value(1.0)}},
                                 "events", nullptr));
  ASSERT_TRUE(store.upsertRecord({{"name", Value("neg")}, {"lifetime_count", Value(-1)},
                                  {"current_bundle_count", Value(1)}, {"last_fire_timestamp", Value(1.0)}},
                                 "events", nullptr));
  ASSERT_TRUE(store.upsertRecord({{"name", Value("bad name!")}, {"lifetime_count", Value(1)},
                                  {"current_bundle_count", Value(1)}, {"last_fire_timestamp", Value(1.0)}},
                                 "events", nullptr));
  // One bad row must not fail the whole read: the negative count and the name with a space and
  // punctuation are passed over, and the good row is still returned.
  auto all = database_->allEventAggregates(nullptr);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].name(), "ok");
  EXPECT_EQ((*all)[0].currentSessionCount(), 0);  // NULL column
}

TEST_F(AggregatesAndMetadataTest, MeasurementConfigBlob) {
  APMError error;
  EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
  // Having no stored configuration is a normal state: the result is empty, but the error code
  // stays 0. Callers must check the code to tell this from a failed read.
  EXPECT_EQ(error.code(), 0);
  auto config = std::make_shared<APMPBMeasurementConfig>();
  // A configuration with no fields set is refused; setting field 1 is what makes the next update
  // succeed.
  EXPECT_FALSE(database_->updateRemoteConfig(config.get(), &error));
  APMPBSetString(config.get(), 1, "1:123:ios:abc");
  ASSERT_TRUE(database_->updateRemoteConfig(config.get(), &error)) << error.localizedDescription();
  auto back = database_->queryMeasurementConfigWithError(&error);
  ASSERT_TRUE(back);
  EXPECT_EQ(APMPBGetString(back.get(), 1), "1:123:ios:abc");
  // Every fetched configuration a reply can carry is kept, a large one too.
  auto large = std::make_shared<APMPBMeasurementConfig>();
  APMPBSetString(large.get(), 1, "1:123:ios:abc");
  for (int i = 0; i < 6; ++i) {
    APMPBSetting setting;
    APMPBSetString(&setting, 0, "measurement.large_" + std::to_string(i));
    APMPBSetString(&setting, 1, std::string(1'000'000, 'x'));
    APMPBAppendMessage(large.get(), 3, &setting);
  }
  // Six values of 1,000,000 letters pass 5,000,000 bytes even before keys and framing. This guards
  // the test itself, as a smaller message would prove nothing about large ones.
  ASSERT_GT(large->protoBuffer()->size(), std::size_t{5'000'000});
  ASSERT_TRUE(database_->updateRemoteConfig(large.get(), &error)) << error.localizedDescription();
  back = database_->queryMeasurementConfigWithError(&error);
  ASSERT_TRUE(back) << error.localizedDescription();
  EXPECT_EQ(APMPBGetMessageArray<APMPBSetting>(back.get(), 3).size(), 6u);
  // Puts the small configuration back, so the refusal below has a known stored one to leave in
  // place.
  ASSERT_TRUE(database_->updateRemoteConfig(config.get(), &error));
  // Past the longest kept, refused: the stored one stays.
  large = std::make_shared<APMPBMeasurementConfig>();
  // The prefix plus a full limit's worth of letters exceeds the limit, whatever its value is.
  APMPBSetString(large.get(), 1, "1:123:ios:" + std::string(APMDatabase::kMaxRemoteConfigBytes, 'x'));
  EXPECT_FALSE(database_->updateRemoteConfig(large.get(), &error));
  EXPECT_EQ(error.localizedDescription(), "Measurement config data is larger than the engine keeps");
  ASSERT_TRUE(database_->queryMeasurementConfigWithError(nullptr));
  EXPECT_EQ(database_->lastRemoteConfigUpdateTimestamp(nullptr), Value(kFixtureNow));

  // Set so that dropping the corrupt data can be seen to clear it. A tag left behind could let the
  // server answer that nothing has changed, though no configuration is stored any more.
  persisted_->setConfigServerETag(std::string("\"v1\""));
  auto& store = database_->sqliteStore();
  // Writes undecodable bytes around updateRemoteConfig, which takes a message and so could not
  // store them.
  ASSERT_TRUE(store.updateRecord({{"remote_config_data", Value::bytes("\xff\xff\xff\xff")}}, "app_metadata", "rowid",
                                 Value(1), nullptr));
  error = APMError();
  EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
  EXPECT_EQ(error.localizedDescription(), "Remote config data is corrupted; it is dropped");
  // Dropped once: the next read finds none, and nothing to decode again; the
  // next fetch asks for a whole configuration.
  error = APMError();
  EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(persisted_->configServerETag(), std::nullopt);
  // Column values of another type, such as text or an integer, count as no configuration and are
  // not reported as corruption.
  for (const Value& empty : {Value::bytes(""), Value("text"), Value(7)}) {
    ASSERT_TRUE(store.updateRecord({{"remote_config_data", empty}}, "app_metadata", "rowid", Value(1), nullptr));
    error = APMError();
    EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
    EXPECT_EQ(error.code(), 0);
  }
}

// A configuration stored longer than the engine keeps (the store's ceiling
// admits it) is dropped at its read with one line, once, as one that does
// not decode: never the store, whose queue and user properties stay.
TEST_F(AggregatesAndMetadataTest, AStoredConfigurationPastTheLongestKeptIsDroppedNotTheStore) {
  // The queued bundle and the user attribute are there to be lost: if opening or reading replaced
  // the store, their counts would fall to 0.
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetString(bundle.get(), 14, "app");
  APMPBSetInt64(bundle.get(), 5, 1700000000123);
  ASSERT_TRUE(database_->insertBundle(bundle.get(), false, nullptr));
  auto& store = database_->sqliteStore();
  ASSERT_TRUE(store.executeSQL("INSERT INTO user_attributes (name, set_timestamp, value) VALUES ('kept', 1, 'v')",
                               nullptr));
  // SQLite's zeroblob builds the oversized value inside the database, one byte past the limit.
  // Going through updateRemoteConfig would be refused at this length.
  ASSERT_TRUE(store.executeSQL("UPDATE app_metadata SET remote_config_data = zeroblob(" +
                                   std::to_string(APMDatabase::kMaxRemoteConfigBytes + 1) +
                                   "), remote_config_timestamp = 1",
                               nullptr));
  persisted_->setConfigServerETag(std::string("\"v1\""));
  // Releases the open database before the same name is opened again. Clearing the capture
  // afterwards means a line about deleting the file could only come from the reopening.
  database_.reset();
  capture_.clear();
  APMError error;
  database_ = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, persisted_, &error);
  ASSERT_TRUE(database_) << error.localizedDescription();
  EXPECT_FALSE(Logged("Deleting unusable database file"));
  EXPECT_EQ(Count("queue"), 1);
  EXPECT_EQ(Count("user_attributes"), 1);
  EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
  EXPECT_EQ(error.localizedDescription(), "Remote config data is longer than the engine keeps; it is dropped");
  EXPECT_EQ(persisted_->configServerETag(), std::nullopt);
  // Clears the earlier error, so code 0 below comes from this read and shows that the first one
  // removed the data.
  error = APMError();
  EXPECT_FALSE(database_->queryMeasurementConfigWithError(&error));
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(Count("queue"), 1);
}

}  // namespace
