/*
 * Pins the exact SQL that the storage layer sends to SQLite, call by call. The test opens a
 * database in a temporary data root under a manual clock, attaches a trace to its connection, then
 * walks a table that pairs a callable with the statements it has to produce. The trace is emptied
 * before each case and compared after it. All cases share one database, clock and remote config,
 * so rows, settings and time left by earlier cases shape what later ones run, and the table order
 * is part of the test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMConditionalUserProperty.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMAppMetadata.h"
#include "Analytics/Storage/APMDailyCounts.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/Analytics/Storage/SqlTrace.h"

namespace {

using platform::Value;

// Seconds since the epoch. The clock starts here and the sample records carry the same time, so
// their age is zero until a case advances the clock.
constexpr double kTraceNow = 1700000000.0;

// Every statement text the database operations form, in the order one call
// runs them.
TEST(SqlTextsTest, EveryOperation) {
  // Declared first, so it is destroyed after the other locals that may still refer to files under
  // it.
  platform::TemporaryDataRoot root;
  // Kept as a shared pointer because a case near the end of the table moves this same clock
  // forward.
  auto clock = std::make_shared<platform::ManualClock>(kTraceNow);
  platform::Clock::setCurrent(clock);
  // Hooks are global to the process, so whatever an earlier test installed is dropped before this
  // one installs its own.
  APMEngineHooks::reset();
  auto remote = std::make_shared<APMRemoteConfig>();
  // The lambda holds its own reference and returns the same object on each call. A setting changed
  // on remote halfway through the table is therefore seen by the database from then on.
  APMEngineHooks::setRemoteConfigProvider([remote] { return remote; });
  auto config = APMPersistedConfig::initWithSuiteName("sql-texts-test");
  // Makes the stale-data sweep due, as the last one appears to have run 1700000000 seconds ago.
  // The insertBundle case expects the two sweep DELETEs ahead of its INSERT because of this.
  // Nothing is old enough to be removed then, so the follow-up DELETE on raw_events_metadata,
  // which the rows-deleted case expects, is absent there.
  config->setLastDeleteStaleBundlesTimestamp(0);
  APMError error;
  auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, config, &error);
  // Stops the test on failure, since the next line dereferences the pointer.
  ASSERT_TRUE(database) << error.localizedDescription();
  APMDatabase& db = *database;
  SqlTrace trace;
  // Attached after opening, so statements run while the database is being opened are not recorded.
  // That opening also has to leave a row in app_metadata: no case inserts one, yet
  // updateAppMetadata expects an UPDATE after its count, and the initializeAppMetadata case is
  // written for a row that is present.
  trace.attach(db.sqliteStore().sqliteHandle());

  // Stamped with the clock's time and reused by the raw event and complex event cases. They pass
  // its address, so it has to outlive the loop over the table.
  auto event = *APMEvent::initWithOrigin("app", false, "e", kTraceNow, 0, APMEvent::Parameters{});
  auto bundle = std::make_shared<APMPBMeasurementBundle>();
  APMPBSetString(bundle.get(), 14, "app");
  // The bundle takes milliseconds in a 64-bit integer, 1700000000 * 1000 = 1700000000000, while
  // the database's own clock and timestamps here are in seconds.
  APMPBSetInt64(bundle.get(), 5, static_cast<int64_t>(kTraceNow * 1000));
  // Shares the name "e" with the event and the event filter. Storing it expects a count for that
  // name, then a count of the whole table, then the INSERT: a name not yet stored is weighed
  // against the table's size first. In the publicEventCount text the underscore is escaped because
  // LIKE treats a bare one as any single character, so only names that begin with a real
  // underscore are left out of the count.
  auto aggregates = *APMEventAggregates::initWithName("e", 1, 1, 1, kTraceNow);
  // Follows the same path as the aggregates: count by name, count of the table, then INSERT. The
  // later cases read, count and finally delete the attribute by this name, so the deletion has to
  // stay behind the reads.
  auto attribute = *APMUserAttribute::initWithOrigin("app", "p", APMValue(1), kTraceNow);
  // The conditional property queries split rows by the active column and by age. An inactive row
  // can trigger while its age is at most trigger_timeout and has timed out once it is greater, so
  // with a timeout of 10 an age of 10 still triggers and 11 does not. An active row expires when
  // the time since it was triggered exceeds time_to_live. The abs() makes the distance count in
  // both directions, so a clock set back also ages a row.
  APMConditionalUserProperty property;
  // The prefix search adds a wildcard to the name but none to the origin, so "c" matches names
  // that start with it while the origin has to match as a whole. With neither argument given, the
  // condition becomes 1 == 1 and selects the whole table.
  property.setName("c");
  property.setOrigin("app");
  property.setValue(APMValue("v"));
  // Bundle bookkeeping and daily counts live in the same app_metadata row. Each UPDATE names only
  // its own columns, so storing one leaves the other as it was; a column listed in both texts
  // would break that.
  auto metadata = *APMAppMetadata::initWithLastBundleIndex(1, 0, 0);
  APMDailyCounts counts(1, 0, 0, 0, 0, 0);
  // The ids 1 and 2 appear as literals in the expected DELETE, unlike most values, which are bound
  // to question marks. The property filter below uses filter id 3, so a mix-up of the two tables
  // would show in the text. Passing the same event filter twice repeats its OR term, because that
  // statement does not remove duplicates.
  APMEventFilter eventFilter(1, 2, "e", {8, 1}, false, false, false);
  APMPropertyFilter propertyFilter(1, 3, "p", {8, 1}, false, false, false);
  // Results are spread over several tables keyed by audience. When current_is_previous is 1, the
  // reads take previous_results as the current ones, so a single stored blob serves both.
  // Replacing results also deletes the audience's sequence entries, which belong to the old
  // results; only updateCurrentResultsKeepingSequenceEntries leaves them. The main row is written
  // with ON CONFLICT DO UPDATE, which changes it in place, whereas INSERT OR REPLACE would delete
  // it and insert a new one.
  APMFilterResult result(1, {1}, std::nullopt);
  // Written to app_metadata by updateRemoteConfig and read back with a size guard: a blob above
  // 67108864 bytes, which is 64 * 1024 * 1024, comes back as NULL with too_long set, so the large
  // value itself is never handed over.
  auto measurementConfig = std::make_shared<APMPBMeasurementConfig>();
  APMPBSetString(measurementConfig.get(), 1, "id");
  // Ignores its arguments and returns true for whatever record the raw event reader passes in.
  auto all = [](size_t, const APMSqliteStore::Record&) { return true; };

  // One call and the statements it is expected to run.
  struct Case {
    // Printed when the comparison fails. Where an operation appears more than once, the words in
    // parentheses tell which path is meant.
    const char* name;
    // The lambdas capture the test's locals by reference, so they may run only while those locals
    // and the database are alive.
    std::function<void()> run;
    // Compared for text, order and number of statements; an empty list demands that none run.
    // Placeholders are kept as question marks, so bound values are not checked here. INSERT OR
    // REPLACE and SET lists name their columns alphabetically, so a new column has to be added at
    // its sorted place rather than at the end.
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"insertIfNotExistsRawEventMetadata", [&] { db.insertIfNotExistsRawEventMetadata(bundle.get(), nullptr); }, {
           "SELECT rowid, * FROM raw_events_metadata WHERE metadata_fingerprint = ?",
           "SELECT count(1) FROM raw_events_metadata WHERE metadata_fingerprint=?",
           "SELECT count(1) FROM raw_events_metadata",
           "INSERT OR REPLACE INTO raw_events_metadata (metadata, metadata_fingerprint) VALUES (?, ?);",}},
      {"insertRawEvent", [&] { db.insertRawEvent(&event, 1, false, nullptr); }, {
           "INSERT OR REPLACE INTO raw_events (data, is_realtime, metadata_fingerprint, name, timestamp) VALUES (?, ?, ?, ?, ?);",}},
      {"rawEventsWithMetadataFingerprint", [&] { db.rawEventsWithMetadataFingerprint(1, nullptr, all); }, {
           "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?",}},
      {"nextMetadataFingerprintToProcess", [&] { db.nextMetadataFingerprintToProcess(nullptr); }, {
           "SELECT metadata_fingerprint, MIN(rowid) FROM raw_events",}},
      {"isRawEventsTableEmpty", [&] { db.isRawEventsTableEmpty(nullptr); }, {
           "PRAGMA data_version", "SELECT NOT EXISTS (SELECT 1 FROM raw_events LIMIT 1)",}},
      {"queryLatestRawEventTime", [&] { db.queryLatestRawEventTime(nullptr); }, {
           "PRAGMA data_version", "SELECT MAX(timestamp) FROM raw_events",}},
      {"containsRawEventWithMetadataFingerprint", [&] { db.containsRawEventWithMetadataFingerprint(1, nullptr); }, {
           "SELECT EXISTS (SELECT 1 FROM raw_events WHERE metadata_fingerprint = ? LIMIT 1)",}},
      {"containsRealtimeRawEventsWithError", [&] { db.containsRealtimeRawEventsWithError(nullptr); }, {
           "PRAGMA data_version", "SELECT EXISTS (SELECT 1 FROM raw_events WHERE is_realtime = 1 LIMIT 1)",}},
      {"deleteRawEventsOverAbsoluteLimit", [&] { db.deleteRawEventsOverAbsoluteLimit(nullptr); }, {
           "SELECT COUNT(*) FROM raw_events",}},
      {"deleteRawEventMetadataWithMetadataFingerprint",
       [&] { db.deleteRawEventMetadataWithMetadataFingerprint(9, nullptr); }, {
           "DELETE FROM raw_events_metadata WHERE metadata_fingerprint == ?",}},
      {"insertBundle (with the due sweep)", [&] { db.insertBundle(bundle.get(), false, nullptr); }, {
           "DELETE FROM raw_events WHERE abs(timestamp - cast(? as REAL)) > cast(? as REAL)",
           "DELETE FROM queue WHERE abs(bundle_end_timestamp - cast(? as REAL)) > cast(? as REAL)",
           "INSERT OR REPLACE INTO queue (bundle_end_timestamp, data, is_realtime, retry_count) VALUES (?, ?, ?, ?);",}},
      {"queryBundlesWithCountLimit", [&] { db.queryBundlesWithCountLimit(5, 1000, nullptr); }, {
           "SELECT rowid, data, retry_count FROM queue ORDER BY rowid ASC LIMIT ?",}},
      {"queryBundlesWithRowIDs", [&] { db.queryBundlesWithRowIDs({Value(1), Value(2)}, nullptr); }, {
           "SELECT rowid, data, retry_count FROM queue WHERE rowid IN (?,?)",}},
      {"incrementRetryCounterForBundlesWithIDs",
       [&] { db.incrementRetryCounterForBundlesWithIDs({Value(1), Value(2)}, nullptr); }, {
           "SELECT EXISTS (SELECT 1 FROM queue WHERE retry_count = ? LIMIT 1)",
           "PRAGMA table_info(queue)",
           "UPDATE queue SET retry_count = retry_count + 1 WHERE rowid IN (?,?) AND retry_count < ?",}},
      {"deleteBundlesWithRowIDs", [&] { db.deleteBundlesWithRowIDs({Value(1)}, nullptr); }, {
           "DELETE FROM queue WHERE rowid IN (?)",}},
      {"isQueuedBundleTableEmpty", [&] { db.isQueuedBundleTableEmpty(nullptr); }, {
           "PRAGMA data_version", "SELECT NOT EXISTS (SELECT 1 FROM queue LIMIT 1)",}},
      {"queryLatestBundleTime", [&] { db.queryLatestBundleTime(nullptr); }, {
           "PRAGMA data_version", "SELECT MAX(bundle_end_timestamp) FROM queue",}},
      {"containsRealtimeBundlesWithError", [&] { db.containsRealtimeBundlesWithError(nullptr); }, {
           "PRAGMA data_version", "SELECT EXISTS (SELECT 1 FROM queue WHERE is_realtime = 1 LIMIT 1)",}},
      {"deleteRawEventsWithMaxRowID", [&] { db.deleteRawEventsWithMaxRowID(1, nullptr); }, {
           "DELETE FROM raw_events WHERE rowid <= ?",}},
      {"queryAppMetadata", [&] { db.queryAppMetadata(nullptr); }, {
           "SELECT rowid, * FROM app_metadata WHERE rowid = ?",}},
      {"updateAppMetadata", [&] { db.updateAppMetadata(&metadata, nullptr); }, {
           "SELECT count(1) FROM app_metadata WHERE rowid=?",
           "UPDATE app_metadata SET last_bundle_end_timestamp=?,last_bundle_index=?,last_bundle_start_timestamp=?,rowid=? WHERE rowid=?",}},
      {"dailyCounts", [&] { db.dailyCounts(nullptr); }, {
           "SELECT rowid, * FROM app_metadata WHERE rowid = ?",}},
      {"updateDailyCounts", [&] { db.updateDailyCounts(&counts, nullptr); }, {
           "SELECT count(1) FROM app_metadata WHERE rowid=?",
           "UPDATE app_metadata SET daily_conversions_count=?,daily_error_events_count=?,daily_events_count=?,daily_public_events_count=?,daily_real_time_conversion_events_count=?,day=? WHERE rowid=?",}},
      {"updateRemoteConfig", [&] { db.updateRemoteConfig(measurementConfig.get(), nullptr); }, {
           "SELECT count(1) FROM app_metadata WHERE rowid=?",
           "UPDATE app_metadata SET remote_config_data=?,remote_config_timestamp=? WHERE rowid=?",}},
      {"updateRemoteConfigSuccessfulTimestamp", [&] { db.updateRemoteConfigSuccessfulTimestamp(1, nullptr); }, {
           "SELECT count(1) FROM app_metadata WHERE rowid=?",
           "UPDATE app_metadata SET remote_config_timestamp=? WHERE rowid=?",}},
      {"queryMeasurementConfigWithError", [&] { db.queryMeasurementConfigWithError(nullptr); }, {
           "SELECT CASE WHEN length(remote_config_data) > 67108864 THEN NULL ELSE remote_config_data END AS "
           "remote_config_data, length(remote_config_data) > 67108864 AS too_long FROM app_metadata LIMIT 1",}},
      {"lastRemoteConfigUpdateTimestamp", [&] { db.lastRemoteConfigUpdateTimestamp(nullptr); }, {
           "SELECT remote_config_timestamp FROM app_metadata LIMIT 1",}},
      {"publicEventCount", [&] { db.publicEventCount(nullptr); }, {
           "SELECT count(1) FROM events WHERE name NOT LIKE '!_%' ESCAPE '!'",}},
      {"updateEventAggregates", [&] { db.updateEventAggregates(&aggregates, nullptr); }, {
           "SELECT count(1) FROM events WHERE name=?",
           "SELECT count(1) FROM events",
           "INSERT OR REPLACE INTO events (current_bundle_count, current_session_count, last_bundled_day, last_bundled_timestamp, last_exempt_from_sampling, last_fire_timestamp, last_sampled_complex_event_id, last_sampling_rate, lifetime_count, name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",}},
      {"allEventAggregates", [&] { db.allEventAggregates(nullptr); }, {
           "SELECT rowid, * FROM events ORDER BY rowid LIMIT 1000",}},
      {"eventAggregatesWithName", [&] { db.eventAggregatesWithName("e", nullptr); }, {
           "SELECT rowid, * FROM events WHERE name = ?",}},
      {"clearCurrentSessionCounts", [&] { db.clearCurrentSessionCounts(nullptr); }, {
           "UPDATE events SET current_session_count=?",}},
      {"updateUserAttribute", [&] { db.updateUserAttribute(&attribute, nullptr); }, {
           "SELECT count(1) FROM user_attributes WHERE name=?",
           "SELECT count(1) FROM user_attributes",
           "INSERT OR REPLACE INTO user_attributes (name, origin, set_timestamp, value) VALUES (?, ?, ?, ?);",}},
      {"publicUserAttributeCount", [&] { db.publicUserAttributeCount(nullptr); }, {
           "SELECT count(1) FROM user_attributes WHERE name NOT LIKE '!_%' ESCAPE '!'",}},
      {"userAttributeCountForOrigin", [&] { db.userAttributeCountForOrigin("app", nullptr); }, {
           "SELECT count(1) FROM user_attributes WHERE origin = ?",}},
      {"containsUserAttributeWithName", [&] { db.containsUserAttributeWithName("p", nullptr); }, {
           "SELECT EXISTS (SELECT 1 FROM user_attributes WHERE name = ? LIMIT 1)",}},
      {"userAttributeWithName", [&] { db.userAttributeWithName("p", nullptr); }, {
           "SELECT rowid, * FROM user_attributes WHERE name = ?",}},
      {"allLifetimeValueUserAttributes", [&] { db.allLifetimeValueUserAttributes(nullptr); }, {
           "SELECT * FROM user_attributes WHERE name LIKE ? || '%' ESCAPE '!' ORDER BY set_timestamp DESC",}},
      {"userAttributesIncludingInternal", [&] { db.userAttributesIncludingInternal(false, nullptr); }, {
           "SELECT rowid, * FROM user_attributes ORDER BY rowid LIMIT 1000",}},
      {"deleteUserAttributeWithName", [&] { db.deleteUserAttributeWithName("p", nullptr); }, {
           "DELETE FROM user_attributes WHERE name=?",}},
      {"updateEventFilters", [&] { db.updateEventFilters({eventFilter}, nullptr); }, {
           "INSERT OR REPLACE INTO event_filters (audience_id, data, event_name, filter_id, session_scoped) VALUES (?, ?, ?, ?, ?);",}},
      {"updatePropertyFilters", [&] { db.updatePropertyFilters({propertyFilter}, nullptr); }, {
           "INSERT OR REPLACE INTO property_filters (audience_id, data, filter_id, property_name, session_scoped) VALUES (?, ?, ?, ?, ?);",}},
      {"allAudienceIDs", [&] { db.allAudienceIDs(nullptr); }, {
           "SELECT audience_id FROM event_filters UNION SELECT audience_id FROM property_filters",}},
      {"eventFiltersForEventName", [&] { db.eventFiltersForEventName("e", nullptr); }, {
           "SELECT rowid, * FROM event_filters WHERE event_name = ?",}},
      {"propertyFiltersForPropertyName", [&] { db.propertyFiltersForPropertyName("p", nullptr); }, {
           "SELECT rowid, * FROM property_filters WHERE property_name = ?",}},
      {"allSessionScopedFilters", [&] { db.allSessionScopedFilters(nullptr); }, {
           "SELECT audience_id, filter_id FROM event_filters WHERE session_scoped = 1 UNION SELECT audience_id, filter_id FROM property_filters WHERE session_scoped = 1",}},
      {"deleteEventFilters", [&] { db.deleteEventFilters({eventFilter, eventFilter}, nullptr); }, {
           "DELETE FROM event_filters WHERE (audience_id=1 AND filter_id=2) OR (audience_id=1 AND filter_id=2)",}},
      {"deletePropertyFilters", [&] { db.deletePropertyFilters({propertyFilter}, nullptr); }, {
           "DELETE FROM property_filters WHERE (audience_id=1 AND filter_id=3)",}},
      {"deleteAllEventFilters", [&] { db.deleteAllEventFilters(nullptr); }, {
           "DELETE FROM event_filters",}},
      {"deleteAllPropertyFilters", [&] { db.deleteAllPropertyFilters(nullptr); }, {
           "DELETE FROM property_filters",}},
      {"updateFilterResults", [&] { db.audienceResults().updateFilterResults({result}, nullptr); }, {
           "INSERT INTO audience_filter_values (audience_id, current_results, current_is_previous) VALUES (?, ?, ?) ON CONFLICT(audience_id) DO UPDATE SET current_results=excluded.current_results, current_is_previous=excluded.current_is_previous;",
           "INSERT OR REPLACE INTO audience_previous_results (audience_id, previous_results) VALUES (?, ?);",
           "DELETE FROM audience_sequence_entries WHERE audience_id = ?",}},
      {"updateFilterResultsSentInBundle", [&] { db.audienceResults().updateFilterResultsSentInBundle({{1, std::make_shared<const platform::Value>(platform::Bytes{1}), nullptr}}, nullptr); }, {
           "INSERT INTO audience_filter_values (audience_id, current_results, current_is_previous) VALUES (?, ?, ?) ON CONFLICT(audience_id) DO UPDATE SET current_results=excluded.current_results, current_is_previous=excluded.current_is_previous;",
           "INSERT OR REPLACE INTO audience_previous_results (audience_id, previous_results) VALUES (?, ?);",
           "DELETE FROM audience_sequence_entries WHERE audience_id = ?",}},
      {"updateFilterResultsSentInBundle (with a summary)", [&] { db.audienceResults().updateFilterResultsSentInBundle({{1, std::make_shared<const platform::Value>(platform::Bytes{1}), nullptr, platform::Bytes{1}}}, nullptr); }, {
           "INSERT INTO audience_filter_values (audience_id, current_results, current_is_previous) VALUES (?, ?, ?) ON CONFLICT(audience_id) DO UPDATE SET current_results=excluded.current_results, current_is_previous=excluded.current_is_previous;",
           "INSERT OR REPLACE INTO audience_previous_results (audience_id, previous_results) VALUES (?, ?);",
           "DELETE FROM audience_sequence_entries WHERE audience_id = ?",
           "INSERT OR REPLACE INTO audience_current_summaries (audience_id, summary) VALUES (?, ?);",}},
      {"updateCurrentFilterResults", [&] { db.audienceResults().updateCurrentFilterResults({result}, nullptr); }, {
           "INSERT INTO audience_filter_values (audience_id, current_results, current_is_previous) VALUES (?, ?, ?) ON CONFLICT(audience_id) DO UPDATE SET current_results=excluded.current_results, current_is_previous=excluded.current_is_previous;",
           "DELETE FROM audience_sequence_entries WHERE audience_id = ?",}},
      {"filterResultAudienceIDs", [&] { db.audienceResults().filterResultAudienceIDs(nullptr); }, {
           "SELECT audience_id FROM audience_filter_values ORDER BY audience_id",}},
      {"allFilterResults", [&] { db.audienceResults().allFilterResults(nullptr); }, {
           "SELECT v.rowid, v.audience_id, CASE WHEN v.current_is_previous = 1 THEN p.previous_results ELSE v.current_results END AS current_results, CASE WHEN v.current_is_previous IS NOT 1 THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries, p.previous_results FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id)",}},
      {"allFilterResultsExcept", [&] { db.audienceResults().allFilterResultsExcept({3, 1}, nullptr); }, {
           "SELECT v.rowid, v.audience_id, CASE WHEN v.current_is_previous = 1 THEN p.previous_results ELSE v.current_results END AS current_results, CASE WHEN v.current_is_previous IS NOT 1 THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries, p.previous_results FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id) WHERE v.audience_id NOT IN (1,3)",}},
      {"filterResultForAudienceID", [&] { db.audienceResults().filterResultForAudienceID(1, nullptr); }, {
           "SELECT v.rowid, v.audience_id, CASE WHEN v.current_is_previous = 1 THEN p.previous_results ELSE v.current_results END AS current_results, CASE WHEN v.current_is_previous IS NOT 1 THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries, p.previous_results FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id) WHERE v.audience_id = ?",}},
      {"currentFilterResultForAudienceID", [&] { db.audienceResults().currentFilterResultForAudienceID(1, nullptr); }, {
           "SELECT v.rowid, v.audience_id, CASE WHEN v.current_is_previous = 1 THEN p.previous_results ELSE v.current_results END AS current_results, CASE WHEN v.current_is_previous IS NOT 1 THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id) WHERE v.audience_id = ?",}},
      {"currentFilterResultForEvaluation", [&] { db.audienceResults().currentFilterResultForEvaluation(1, nullptr); }, {
           "SELECT v.audience_id, CASE WHEN s.summary IS NOT NULL THEN s.summary WHEN v.current_is_previous = 1 THEN (SELECT previous_results FROM audience_previous_results WHERE audience_id = v.audience_id) ELSE v.current_results END AS current_results, (s.summary IS NOT NULL) = (v.current_is_previous IS 1) AS entries_end_it, CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN 0 ELSE EXISTS (SELECT 1 FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS entries_end_other, CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries FROM audience_filter_values v LEFT JOIN audience_current_summaries s USING (audience_id) WHERE v.audience_id = ?",}},
      {"readCurrentResultsForEvaluation", [&] { db.audienceResults().readCurrentResultsForEvaluation({2, 1}, [](int32_t, const APMAudienceResultsStore::StoredCurrentResults&) {}, nullptr); }, {
           "SELECT v.audience_id, CASE WHEN s.summary IS NOT NULL THEN s.summary WHEN v.current_is_previous = 1 THEN (SELECT previous_results FROM audience_previous_results WHERE audience_id = v.audience_id) ELSE v.current_results END AS current_results, (s.summary IS NOT NULL) = (v.current_is_previous IS 1) AS entries_end_it, CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN 0 ELSE EXISTS (SELECT 1 FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS entries_end_other, CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries FROM audience_filter_values v LEFT JOIN audience_current_summaries s USING (audience_id) WHERE v.audience_id IN (1,2)",}},
      {"readCurrentResultsForEvaluation (leaving the sequence entries)", [&] { db.audienceResults().readCurrentResultsForEvaluation({2, 1}, [](int32_t, const APMAudienceResultsStore::StoredCurrentResults&) {}, nullptr, false); }, {
           "SELECT v.audience_id, CASE WHEN s.summary IS NOT NULL THEN s.summary WHEN v.current_is_previous = 1 THEN (SELECT previous_results FROM audience_previous_results WHERE audience_id = v.audience_id) ELSE v.current_results END AS current_results, (s.summary IS NOT NULL) = (v.current_is_previous IS 1) AS entries_end_it, CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN 0 ELSE EXISTS (SELECT 1 FROM audience_sequence_entries WHERE audience_id = v.audience_id) END AS entries_end_other FROM audience_filter_values v LEFT JOIN audience_current_summaries s USING (audience_id) WHERE v.audience_id IN (1,2)",}},
      {"updateCurrentResultsKeepingSequenceEntries", [&] { db.audienceResults().updateCurrentResultsKeepingSequenceEntries({{1, {1}}}, nullptr); }, {
           "INSERT INTO audience_filter_values (audience_id, current_results, current_is_previous) VALUES (?, ?, ?) ON CONFLICT(audience_id) DO UPDATE SET current_results=excluded.current_results, current_is_previous=excluded.current_is_previous;",}},
      {"previousFilterResults", [&] { db.audienceResults().previousFilterResults({2, 1}, nullptr); }, {
           "SELECT v.rowid, v.audience_id, p.previous_results FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id) WHERE v.audience_id IN (1,2)",}},
      {"previousFilterResultsForAudienceID", [&] { db.audienceResults().previousFilterResultsForAudienceID(1, nullptr); }, {
           "SELECT rowid, audience_id, previous_results FROM audience_previous_results WHERE audience_id = ?",}},
      {"deleteFilterResults", [&] { db.audienceResults().deleteFilterResults({result, result}, nullptr); }, {
           "DELETE FROM audience_filter_values WHERE audience_id IN (1)",
           "DELETE FROM audience_previous_results WHERE audience_id IN (1)",}},
      {"updateConditionalUserProperty", [&] { db.updateConditionalUserProperty(&property, nullptr); }, {
           "SELECT count(1) FROM conditional_properties WHERE name=?",
           "SELECT count(1) FROM conditional_properties",
           "INSERT OR REPLACE INTO conditional_properties (active, creation_timestamp, expired_event, name, origin, time_to_live, timed_out_event, trigger_event_name, trigger_timeout, triggered_event, triggered_timestamp, value) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",}},
      {"conditionalUserPropertyWithName", [&] { db.conditionalUserPropertyWithName("c", nullptr); }, {
           "SELECT rowid, * FROM conditional_properties WHERE name=?",}},
      {"timedOutConditionalUserPropertiesWithError", [&] { db.timedOutConditionalUserPropertiesWithError(nullptr); },
       {
           "SELECT rowid, * FROM conditional_properties WHERE active=0 and abs(? - creation_timestamp) > trigger_timeout",}},
      {"expiredConditionalUserPropertiesWithError", [&] { db.expiredConditionalUserPropertiesWithError(nullptr); },
       {
           "SELECT rowid, * FROM conditional_properties WHERE active=1 and abs(? - triggered_timestamp) > time_to_live",}},
      {"triggeredConditionalUserPropertiesWithEventName",
       [&] { db.triggeredConditionalUserPropertiesWithEventName("e", nullptr); }, {
           "SELECT rowid, * FROM conditional_properties WHERE active=0 and trigger_event_name=? and abs(? - creation_timestamp) <= trigger_timeout",}},
      {"conditionalUserPropertiesWithPrefix (both)", [&] { db.conditionalUserPropertiesWithPrefix("c", "app", nullptr); },
       {
           "SELECT rowid, * FROM conditional_properties WHERE origin LIKE ? ESCAPE '!' AND name LIKE ? || '%' ESCAPE '!'",}},
      {"conditionalUserPropertiesWithPrefix (neither)", [&] { db.conditionalUserPropertiesWithPrefix("", "", nullptr); },
       {
           "SELECT rowid, * FROM conditional_properties WHERE 1 == 1",}},
      {"deleteConditionalUserPropertyWithName", [&] { db.deleteConditionalUserPropertyWithName("c", nullptr); }, {
           "DELETE FROM conditional_properties WHERE name=?",}},
      {"insertIfNotDuplicatePurchaseFingerprint", [&] { db.insertIfNotDuplicatePurchaseFingerprint("f", nullptr); },
       {
           "SELECT EXISTS (SELECT 1 FROM purchase_transactions WHERE fingerprint = ? LIMIT 1)",
           "INSERT OR REPLACE INTO purchase_transactions (fingerprint) VALUES (?);",
           "DELETE FROM purchase_transactions WHERE rowid IN (SELECT rowid FROM purchase_transactions ORDER BY rowid DESC LIMIT -1 OFFSET ?)",}},
      {"deletePurchaseFingerprints", [&] { db.deletePurchaseFingerprints({"f", "g"}, nullptr); }, {
           "DELETE FROM purchase_transactions WHERE fingerprint IN (?,?)",}},
      {"insertIfNotDuplicateSubscriptionID", [&] { db.insertIfNotDuplicateSubscriptionID("s", nullptr); }, {
           "SELECT EXISTS (SELECT 1 FROM subscriptions WHERE subscription_id = ? LIMIT 1)",
           "INSERT OR REPLACE INTO subscriptions (subscription_id) VALUES (?);",}},
      {"deleteSubscriptionsOverLimit", [&] { db.deleteSubscriptionsOverLimit(nullptr); }, {
           "DELETE FROM subscriptions WHERE rowid IN (SELECT rowid FROM subscriptions ORDER BY rowid DESC LIMIT -1 OFFSET ?)",}},
      {"updateComplexEventForAudienceEvaluationWithEventID",
       [&] { db.updateComplexEventForAudienceEvaluationWithEventID(1, 2, &event, nullptr); }, {
           "INSERT OR REPLACE INTO main_event_params (children_to_process, event_id, main_event) VALUES (?, ?, ?);",}},
      {"mainEventAndChildCountPairWithEventID", [&] { db.mainEventAndChildCountPairWithEventID(1, nullptr); }, {
           "SELECT * FROM main_event_params WHERE event_id=? LIMIT 1",}},
      {"deleteComplexEventForAudienceEvaluationWithEventID",
       [&] { db.deleteComplexEventForAudienceEvaluationWithEventID(1, nullptr); }, {
           "DELETE FROM main_event_params WHERE event_id=?",}},
      {"initializeAppMetadata (row present)", [&] { db.initializeAppMetadata(); }, {
           "BEGIN EXCLUSIVE TRANSACTION",
           "SELECT rowid, * FROM app_metadata WHERE rowid = ?",
           "END TRANSACTION",}},
      {"deleteRawEventsOverAbsoluteLimit (past the limit)",
       [&] {
         // Changes the config object that the provider hands out, and the setting stays in force
         // for the remaining cases. The earlier case for this operation, run under the default
         // limit, expects a count and no DELETE.
         remote->setConfiguredSettings({{"measurement.store.max_stored_events_per_app", "1"}});
         db.insertRawEvent(&event, 1, false, nullptr);
         // Drops the INSERT that only prepares this case. The expected list then holds a DELETE
         // alone: the earlier case had to count the rows, and this call may not ask the table
         // again.
         trace.clear();
         // In the expected text, LIMIT -1 means no limit and is there because SQLite accepts
         // OFFSET only after a LIMIT. Rows are sorted newest first and the offset skips those to
         // keep, so with an offset of 1 the highest rowid stays and the lower ones go.
         db.deleteRawEventsOverAbsoluteLimit(nullptr);
       },
       {"DELETE FROM raw_events WHERE rowid IN (SELECT rowid FROM raw_events ORDER BY rowid DESC LIMIT -1 OFFSET ?)"}},
      {"deleteStaleRawEventsDataOlderThanMaxAge (rows deleted)",
       [&] {
         // Puts in a row that the sweep can really remove, since the orphaned metadata is cleaned
         // up only after raw events were deleted.
         db.insertRawEvent(&event, 1, false, nullptr);
         // The sweep compares with a strict greater-than. With a maximum age of 0, a row stamped
         // at the current time gives 0 > 0 and stays; one second later it gives 1 > 0 and is
         // deleted. The following not-due case still expects no statement, because just this one
         // second has passed since the sweep in insertBundle.
         clock->advance(1);
         // The INSERT above is preparation, so it must not count towards the expected statements.
         trace.clear();
         db.deleteStaleRawEventsDataOlderThanMaxAge(0, nullptr);
       },
       {"DELETE FROM raw_events WHERE abs(timestamp - cast(? as REAL)) > cast(? as REAL)",
        "DELETE FROM raw_events_metadata WHERE metadata_fingerprint NOT IN (SELECT DISTINCT metadata_fingerprint FROM "
        "raw_events)"}},
      {"maybeDeleteStaleData (not due)", [&] { db.maybeDeleteStaleData(nullptr); }, {}},
      {"queryBundlesWithCountLimit (an undecodable row)",
       [&] {
         // Writes through the store directly, because insertBundle takes a bundle object and could
         // not produce a row whose data fails to decode.
         db.sqliteStore().upsertRecord({{"data", Value::bytes("junk")}, {"bundle_end_timestamp", Value(kTraceNow)}}, "queue",
                                       nullptr);
         trace.clear();
         // The read has to delete what it cannot decode, otherwise the same row would come back on
         // each later query. The DELETE follows the SELECT and has one placeholder for the one bad
         // row.
         db.queryBundlesWithCountLimit(5, 1000, nullptr);
       },
       {"SELECT rowid, data, retry_count FROM queue ORDER BY rowid ASC LIMIT ?", "DELETE FROM queue WHERE rowid IN (?)"}},
  };
  for (const Case& c : cases) {
    // Removes what the previous case recorded. Cases that prepare rows clear the trace once more
    // inside their lambda.
    trace.clear();
    // Return values are dropped and the calls that take an error pointer get nullptr, so a failing
    // operation shows only through missing or different statements.
    c.run();
    // Does not stop the loop, so one run reports each case that differs. Keep in mind that a case
    // which fails to write its rows can make later ones differ as well.
    EXPECT_EQ(trace.texts(), c.texts) << c.name;
  }
  // Releases the database while the hooks and the manual clock it was opened under are still
  // installed. The reference db and the lambdas in cases must not be used from here on.
  database.reset();
  // Lets outstanding monitor work finish before the hooks and the clock are taken away from under
  // it.
  APMMeasurementMonitor().waitForPendingWork();
  APMEngineHooks::reset();
  // The clock is set for the whole process, so it is withdrawn here; otherwise tests that follow
  // in the same run would be stuck at this test's time.
  platform::Clock::setCurrent(nullptr);
}

}  // namespace
