// The engine's measurement database: one SQLite file in the measurement
// directory holding raw events, the bundle queue, aggregates, app metadata,
// user properties, audience filters and the other engine tables. Owns the
// table definitions, opening with validation (a file whose schema is broken
// is replaced; one that is merely busy or unreadable is kept), reset,
// transactions and the generic record operations. The audiences' stored
// results, their triggers and upgrades are audienceResults()'s. Used from
// the engine's worker queue only; no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Monitor/APMError.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Events/APMConditionalUserProperty.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMAppMetadata.h"
#include "Analytics/Storage/APMDailyCounts.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"
#include "Analytics/Storage/APMRawEventData.h"
#include "Analytics/Storage/APMSqliteStore.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Audience/APMAudienceResultsStore.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"

class APMPersistedConfig;
class APMTableTexts;

class APMDatabase {
 public:
  static constexpr const char* kDatabaseName = "trivandel-app-measurement.sql";

  struct TableDefinition {
    std::string name;
    APMSqliteStore::ColumnInfo elementary;
    APMSqliteStore::ColumnInfo addOns;
  };
  // Every table in definition order, and the one modified column.
  static const std::vector<TableDefinition>& tableDefinitions();
  static const std::map<std::string, std::map<std::string, std::string>>& modifiedColumns();
  // (name, target) of the indexes made at every opening.
  static const std::vector<std::pair<std::string, std::string>>& indexDefinitions();
  // The texts of tableDefinitions this build and earlier ones stored.
  static const APMTableTexts& tableTexts();
  // Whether the object is one the engine makes in its database, to the
  // text: a table of tableDefinitions as this build or an earlier one wrote
  // it, an index of its own or SQLite's for a table's key, a trigger of the
  // audience results of this build or an earlier one (which opening drops
  // or makes again). Anything else is damage.
  static bool isOwnSchemaObject(const platform::SqliteOpener::SchemaObject& object);
  // The longest value the engine writes to each column it bounds, in
  // bytes: a number's text; a user property's name or value (at most 256
  // code points, four bytes each), as an event's name, an origin (32 code
  // points and a suffix), a conditional property's trigger event and an
  // audience filter's event or property name (a longer one makes its
  // audience invalid); a purchase's fingerprint (its MD5 in hex) and a
  // subscription's ID (a number); a remembered pattern (kMaxPatternBytes).
  // The other texts and blobs (events, bundles, audience results, the
  // remote configuration) are held to the store's one ceiling.
  static platform::SqliteOpener::ColumnLimits columnLimits();
  static constexpr std::int64_t kUserPropertyTextBytes = 256 * 4;
  static constexpr std::int64_t kFingerprintBytes = 64;
  // The longest pattern compiled, in UTF-16 units, at three bytes each in
  // UTF-8 (a pair of units is four).
  static constexpr std::int64_t kMaxPatternBytes = 4096 * 3;
  // The largest remote configuration kept: the largest reply body the
  // network hands over, every fetched one being applied and stored. A
  // larger one is refused; a larger one stored is dropped at its read, as
  // one that does not decode, never the store.
  static constexpr std::size_t kMaxRemoteConfigBytes = platform::kTVUNetworkMaxResponseBodyBytes;

  // None (with the error) when the database cannot be opened. A file whose
  // tables fail validation is deleted first, so a second attempt starts fresh.
  // Once made, a database always has its store: a failed reset leaves it
  // closed, and every operation then answers its failure with an error.
  // Shared: the remote configuration holds it weakly beside its owner.
  static std::shared_ptr<APMDatabase> initWithDatabaseName(const std::string& name,
                                                          std::shared_ptr<APMPersistedConfig> persistedConfig,
                                                          APMError* error);

  bool initializeDatabaseResourcesWithContext(const std::string& context, const std::string& databasePath,
                                              APMError* error);
  bool ensureAllTables();
  // Makes sure the one app-metadata row (rowid 1) exists.
  bool initializeAppMetadata();
  bool reset(APMError* error);
  bool performTransaction(const std::function<bool()>& block);
  // The same, with the commit shared by a run of such transactions (see
  // APMSqliteStore::performBatchedTransactionWithError); whoever drives them
  // calls commitHeldTransaction before going idle.
  bool performBatchedTransaction(const std::function<bool()>& block);
  bool commitHeldTransaction();
  // See APMSqliteStore::whenLastBatchedBlockEnds: what a kept block left
  // outside the database is settled once its commit succeeds or fails.
  void whenLastBatchedBlockEnds(std::function<void(bool committed)> outcome);
  // At the end of the process: commits what is held and closes the file,
  // folding the write-ahead log into it. Every later operation fails as on
  // a store that is not open.
  void close();

  APMSqliteStore& sqliteStore() { return *sqliteStore_; }
  // The audiences' stored results.
  APMAudienceResultsStore& audienceResults() { return audienceResults_; }
  const std::shared_ptr<APMPersistedConfig>& persistedConfig() const { return persistedConfig_; }

  // Generic record operations.
  template <typename T>
  using CreateBlock = std::function<std::optional<T>(const APMSqliteStore::Record&, APMError*)>;

  template <typename T>
  std::optional<std::vector<T>> allDataTypesFromTableWithName(const std::string& tableName, int64_t tableLimit,
                                                              APMError* error, const CreateBlock<T>& block) {
    if (!block) {
      APMSetError(error, 1, "Received nil block to get all data types");
      return std::nullopt;
    }
    auto rows = sqliteStore_->recordsForQuery(
        "SELECT rowid, * FROM " + tableName + " ORDER BY rowid LIMIT " + std::to_string(tableLimit), {}, error);
    if (!rows) return std::nullopt;
    std::vector<T> out;
    for (const auto& row : *rows) {
      if (auto item = block(row, error)) out.push_back(std::move(*item));
    }
    return out;
  }

  template <typename T>
  std::optional<std::vector<T>> dataTypesFromTableWithName(const std::string& tableName,
                                                           const std::string& columnName,
                                                           const std::optional<platform::Value>& columnValue,
                                                           APMError* error, const CreateBlock<T>& block) {
    if (tableName.empty()) {
      APMSetError(error, 1, "Received empty table name to create data type from table");
      return std::nullopt;
    }
    if (columnName.empty()) {
      APMSetError(error, 1, "Received empty column name to create data type from table");
      return std::nullopt;
    }
    if (!columnValue) {
      APMSetError(error, 1, "Received nil column value to create data type from table");
      return std::nullopt;
    }
    if (!block) {
      APMSetError(error, 2, "Received nil block to create data type from table");
      return std::nullopt;
    }
    auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM " + tableName + " WHERE " + columnName + " = ?",
                                              {*columnValue}, error);
    if (!rows) return std::nullopt;
    std::vector<T> out;
    for (const auto& row : *rows) {
      if (auto item = block(row, error)) out.push_back(std::move(*item));
    }
    if (!rows->empty() && out.empty()) {
      APMSetError(error, 2, "Failed to initialize data types from dictionaries");
      return std::nullopt;
    }
    return out;
  }

  bool insertDataType(const std::optional<APMSqliteStore::Record>& record, const std::string& inTableWithName,
                      APMError* error);
  bool upsertDataType(const std::optional<APMSqliteStore::Record>& record, const std::string& inTableWithName,
                      const std::string& columnName, const platform::Value& columnValue, int64_t tableLimit,
                      APMError* error);
  bool updateDataType(const std::optional<APMSqliteStore::Record>& record, const std::string& inTableWithName,
                      const std::string& columnName, const platform::Value& columnValue, APMError* error);

 // Raw-event metadata (the shared bundle header of many raw events).
  bool insertIfNotExistsRawEventMetadata(const APMPBMeasurementBundle* metadata, APMError* error);
  // The same, for a caller that already holds the encoded metadata and its fingerprint.
  bool insertIfNotExistsRawEventMetadataBytes(platform::Bytes bytes, int64_t fingerprint, APMError* error);
  std::shared_ptr<APMPBMeasurementBundle> queryRawEventsMetadataWithFingerprint(int64_t fingerprint,
                                                                                APMError* error);
  bool deleteRawEventMetadataWithMetadataFingerprint(int64_t fingerprint, APMError* error);
  bool deleteUnusedRawEventsMetadata(APMError* error);
  // The fingerprint of the oldest raw event; none without error when there is none.
  std::optional<platform::Value> nextMetadataFingerprintToProcess(APMError* error);

  // Raw events.
  bool insertRawEvent(const APMEvent* event, int64_t metadataFingerprint, bool isRealtime, APMError* error);
  std::optional<platform::Value> isRawEventsTableEmpty(APMError* error);
  std::optional<platform::Value> queryLatestRawEventTime(APMError* error);
  std::optional<platform::Value> containsRawEventWithMetadataFingerprint(int64_t fingerprint, APMError* error);
  std::optional<platform::Value> containsRealtimeRawEventsWithError(APMError* error);
  // Oldest first, at most 1000; rows that do not convert are skipped. None
  // when the query failed or every row found failed.
  std::optional<std::vector<APMRawEventData>> rawEventsWithMetadataFingerprint(
      int64_t fingerprint, APMError* error, const APMSqliteStore::RowFilter& eventFilter);
  static std::optional<APMRawEventData> rawEventDataFromDictionary(const APMSqliteStore::Record* row,
                                                                   APMError* error);
  // A raw_events row's columns as a record holds them: null for a column
  // that is missing or NULL; hasBytes false when the data column holds no bytes.
  struct RawEventColumns {
    const platform::Value* rowID = nullptr;
    const platform::Value* data = nullptr;
    bool hasBytes = false;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    const platform::Value* fingerprint = nullptr;
    const platform::Value* name = nullptr;
    const platform::Value* timestamp = nullptr;
  };
  static RawEventColumns rawEventColumnsOfRecord(const APMSqliteStore::Record& row);
  // What rawEventDataFromDictionary makes of a row with these columns.
  static std::optional<APMRawEventData> rawEventDataFromColumns(const RawEventColumns& columns, APMError* error);
  // A fingerprint's raw events oldest first, at most limit, each row's row ID
  // (none when it reads as no number) and columns handed to the reader until
  // it answers false; the columns live for the call only. Read straight from
  // the statement, with no record per row. The rows accepted; none on error.
  using RawEventColumnsReader = std::function<bool(std::optional<int64_t>, const RawEventColumns&)>;
  std::optional<size_t> readRawEventColumnsWithMetadataFingerprint(int64_t fingerprint, int64_t limit,
                                                                  APMError* error,
                                                                  const RawEventColumnsReader& reader);
  bool deleteRawEventsWithMaxRowID(int64_t rowID, APMError* error);
  // Keeps the newest maxEventsStored - 1 rows; the number deleted.
  std::optional<int64_t> deleteRawEventsOverAbsoluteLimit(APMError* error);
  bool deleteStaleRawEventsDataOlderThanMaxAge(double maxAge, APMError* error);

  // The bundle queue. A bundle is handed out with its row ID.
  struct QueuedBundle {
    std::shared_ptr<APMPBMeasurementBundle> bundle;
    int64_t rowID;
  };
  std::optional<platform::Value> isQueuedBundleTableEmpty(APMError* error);
  bool insertBundle(const APMPBMeasurementBundle* bundle, bool isRealtime, APMError* error);
  // The same with the elements of the bundle's audience results written into
  // its encoding as they are made, after those it holds: at the largest
  // settings they come to hundreds of megabytes, and only the compressed
  // row is held. The source calls put(element's encoding) for each, in order.
  // put answers false, and writes nothing, for an element that would carry
  // the bundle's encoding past maxBundleSize(): the upload could not read
  // the row back. The source may go on with the next one, and answers:
  enum class StreamedResults {
    kWritten,  // every element
    kLeftOut,  // none after all: the bundle is stored without them
    kFailed,   // neither: the insert fails
  };
  using AudienceResultsSource =
      std::function<StreamedResults(const std::function<bool(const platform::Bytes&)>& put)>;
  bool insertBundle(const APMPBMeasurementBundle* bundle, bool isRealtime, const AudienceResultsSource& results,
                    APMError* error);
  std::optional<std::vector<QueuedBundle>> queryBundlesWithCountLimit(int64_t countLimit, int64_t sizeLimit,
                                                                      APMError* error);
  std::optional<std::vector<QueuedBundle>> queryBundlesWithRowIDs(const std::vector<platform::Value>& rowIDs,
                                                                  APMError* error);
  bool deleteBundlesWithRowIDs(const std::vector<platform::Value>& rowIDs, APMError* error);
  bool incrementRetryCounterForBundlesWithIDs(const std::vector<platform::Value>& rowIDs, APMError* error);
  // True when a sweep ran, false when none was due; none on failure.
  std::optional<bool> maybeDeleteStaleData(APMError* error);
  bool deleteStaleBundlesOlderThanMaxAge(double maxAge, APMError* error);
  std::optional<platform::Value> queryLatestBundleTime(APMError* error);
  std::optional<platform::Value> containsRealtimeBundlesWithError(APMError* error);
  // For a one-time upgrade, in the caller's transaction: each queued
  // bundle's encoding that rewrite changes (none: left as it is) is stored
  // as rewrite made it, one row at a time. A row that does not inflate is
  // left to the upload. False on a failed read or write.
  using BundleRewrite = std::function<std::optional<platform::Bytes>(const platform::Bytes&)>;
  bool rewriteQueuedBundles(const BundleRewrite& rewrite, APMError* error);

  // App metadata, daily counts and the stored measurement configuration
  // (the one app_metadata row).
  std::optional<APMAppMetadata> queryAppMetadata(APMError* error);
  bool updateAppMetadata(const APMAppMetadata* appMetadata, APMError* error);
  std::optional<APMDailyCounts> dailyCounts(APMError* error);
  bool updateDailyCounts(const APMDailyCounts* dailyCounts, APMError* error);
  bool updateRemoteConfig(const APMPBMeasurementConfig* config, APMError* error);
  bool updateRemoteConfigSuccessfulTimestamp(double timestamp, APMError* error);
  // None without error when nothing usable is stored.
  std::shared_ptr<APMPBMeasurementConfig> queryMeasurementConfigWithError(APMError* error);
  std::optional<platform::Value> lastRemoteConfigUpdateTimestamp(APMError* error);

  // Event aggregates (the events table).
  std::optional<platform::Value> publicEventCount(APMError* error);
  std::optional<std::vector<APMEventAggregates>> allEventAggregates(APMError* error);
  std::optional<APMEventAggregates> eventAggregatesWithName(const std::string& name, APMError* error);
  bool updateEventAggregates(const APMEventAggregates* aggregates, APMError* error);
  bool clearCurrentSessionCounts(APMError* error);

  // User properties.
  std::optional<platform::Value> publicUserAttributeCount(APMError* error);
  std::optional<platform::Value> userAttributeCountForOrigin(const std::string& origin, APMError* error);
  std::optional<platform::Value> containsUserAttributeWithName(const std::string& name, APMError* error);
  std::optional<APMUserAttribute> userAttributeWithName(const std::string& name, APMError* error);
  // Names that begin with "_ltv_" (the underscores literal), newest first;
  // none when any row does not convert.
  std::optional<std::vector<APMUserAttribute>> allLifetimeValueUserAttributes(APMError* error);
  std::optional<std::vector<APMUserAttribute>> userAttributesIncludingInternal(bool includeInternal,
                                                                             APMError* error);
  bool updateUserAttribute(const APMUserAttribute* attribute, APMError* error);
  bool deleteUserAttributeWithName(const std::string& name, APMError* error);

  // Audience filters and their results.
  std::optional<std::vector<int32_t>> allAudienceIDs(APMError* error);
  std::optional<std::vector<APMEventFilter>> eventFiltersForEventName(const std::string& name, APMError* error);
  std::optional<std::vector<APMPropertyFilter>> propertyFiltersForPropertyName(const std::string& name,
                                                                               APMError* error);
  // Audience ID -> its session-scoped filter IDs, in row order.
  std::optional<std::map<int32_t, std::vector<int32_t>>> allSessionScopedFilters(APMError* error);
  // Stops at the first failure; what was written stays (the caller's transaction decides).
  bool updateEventFilters(const std::vector<APMEventFilter>& filters, APMError* error);
  bool updatePropertyFilters(const std::vector<APMPropertyFilter>& filters, APMError* error);
  bool deleteEventFilters(const std::vector<APMEventFilter>& filters, APMError* error);
  bool deletePropertyFilters(const std::vector<APMPropertyFilter>& filters, APMError* error);
  bool deleteAllEventFilters(APMError* error);
  bool deleteAllPropertyFilters(APMError* error);

  // Conditional user properties.
  std::optional<APMConditionalUserProperty> conditionalUserPropertyWithName(const std::string& name,
                                                                           APMError* error);
  // The row is exactly the record (absent events and trigger name are NULL).
  bool updateConditionalUserProperty(const APMConditionalUserProperty* property, APMError* error);
  bool deleteConditionalUserPropertyWithName(const std::string& name, APMError* error);
  std::optional<std::vector<APMConditionalUserProperty>> timedOutConditionalUserPropertiesWithError(
      APMError* error);
  std::optional<std::vector<APMConditionalUserProperty>> expiredConditionalUserPropertiesWithError(APMError* error);
  // 1 when there is no conditional user property at all (asked before every event).
  std::optional<platform::Value> isConditionalPropertiesTableEmpty(APMError* error);
  std::optional<std::vector<APMConditionalUserProperty>> triggeredConditionalUserPropertiesWithEventName(
      const std::string& eventName, APMError* error);
  // Origin matched whole, name by prefix; "!", "%" and "_" in either match themselves.
  std::optional<std::vector<APMConditionalUserProperty>> conditionalUserPropertiesWithPrefix(
      const std::string& namePrefix, const std::string& filterByOrigin, APMError* error);
  std::optional<std::vector<APMConditionalUserProperty>> conditionalUserPropertiesWithCondition(
      const std::string& condition, const APMSqliteStore::Parameters& parameterValues, APMError* error);

  // Audience regular expressions that ran into their step or stack limit (by
  // source and case flag), remembered across launches; the oldest beyond
  // kRegexPatternsKept go.
  static constexpr int64_t kRegexPatternsKept = 1000;
  std::optional<std::vector<std::pair<std::string, bool>>> regexPatternsOverLimit(APMError* error);
  bool insertRegexPatternOverLimit(const std::string& pattern, bool caseInsensitive, APMError* error);
  bool deleteRegexPatternOverLimit(const std::string& pattern, bool caseInsensitive, APMError* error);

  // Purchases and subscriptions: true when newly recorded.
  std::optional<bool> insertIfNotDuplicatePurchaseFingerprint(const std::string& fingerprint, APMError* error);
  bool deletePurchaseFingerprints(const std::vector<std::string>& fingerprints, APMError* error);
  std::optional<bool> insertIfNotDuplicateSubscriptionID(const std::string& subscriptionID, APMError* error);
  std::optional<int64_t> deleteSubscriptionsOverLimit(APMError* error);

  // The main event of a complex event while its children are evaluated.
  bool updateComplexEventForAudienceEvaluationWithEventID(int64_t eventID, int64_t childEventCount,
                                                          const APMEvent* mainEvent, APMError* error);
  struct MainEventAndChildCount {
    std::shared_ptr<const APMEvent> mainEvent;
    int64_t childCount;
  };
  std::optional<MainEventAndChildCount> mainEventAndChildCountPairWithEventID(int64_t eventID, APMError* error);
  bool deleteComplexEventForAudienceEvaluationWithEventID(int64_t eventID, APMError* error);

  // Tests only: replaces the inflation of queued bundles.
  // The most a queued bundle's encoding may hold: what the upload inflates
  // of a row. Tests lower it.
  size_t maxBundleSize() const { return maxBundleSize_; }
  void setMaxBundleSizeForTesting(size_t bytes) { maxBundleSize_ = bytes; }
  using Inflater = std::function<platform::Result<platform::Bytes>(const platform::Bytes&)>;
  void setInflaterForTesting(Inflater inflater) { inflater_ = std::move(inflater); }

 private:
  explicit APMDatabase(std::shared_ptr<APMPersistedConfig> persistedConfig)
      : persistedConfig_(std::move(persistedConfig)) {}

  void enableWriteAheadLogging();
  void ensureIndexes();
  // A queue row's bundle encoding.
  platform::Result<platform::Bytes> inflatedQueueRow(const platform::Bytes& bytes) const;
  // A decoded queue row; none (with the error) when it cannot be decoded,
  // with *undecodable set when the row can never decode (and may go).
  std::optional<QueuedBundle> bundleFromRow(const APMSqliteStore::Record& row, bool* undecodable,
                                            APMError* error);
  std::optional<std::vector<QueuedBundle>> decodedBundles(const APMSqliteStore::Records& rows);
  // The row's bundle; an undecodable row is logged and its ID added to
  // undecodableRowIDs for deletion.
  std::optional<QueuedBundle> decodedBundle(const APMSqliteStore::Record& row,
                                            std::vector<platform::Value>* undecodableRowIDs);
  void deleteUndecodableBundles(const std::vector<platform::Value>& rowIDs);
  void noteRawEventRowsChanged(int64_t delta);
  // An answer about the queue or raw_events table (emptiness, latest time,
  // any real-time row) that the upload schedule asks after every event,
  // kept while the table's stamp holds.
  struct CachedAnswer {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::optional<platform::Value> value;
  };
  std::optional<platform::Value> cachedAnswer(CachedAnswer& cache, const std::string& table,
                                              const std::function<std::optional<platform::Value>(APMError*)>& query,
                                              APMError* error);
  // After one raw event row was inserted and nothing else moved the stamp:
  // the answers it cannot change, or changes knowably, stay.
  void keepRawEventAnswers(const APMSqliteStore::TableStamp& before, const APMSqliteStore::TableStamp& after,
                           double timestamp, bool isRealtime);

  // Event names that have no event filter, asked once per bundled event:
  // kept while the event_filters table's stamp holds, and used within a
  // OneCommitCheck. (A name with filters is read each time: its rows may log
  // as they are read.)
  struct NamesWithoutEventFilters {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::set<std::string, std::less<>> names;
  };
  NamesWithoutEventFilters namesWithoutEventFilters_;
  Inflater inflater_;
  size_t maxBundleSize_ = platform::kTVUMaxInflatedSize;
  std::unique_ptr<APMSqliteStore> sqliteStore_;
  // A transaction's outcome; a failure forgets the raw-event count and is logged.
  bool transactionEnded(bool ok, const APMError& error);
  // Rows of raw_events as last counted and adjusted since; none when unknown.
  // Kept while nothing changed rows unseen (the stamp's unseen count holds).
  std::optional<int64_t> rawEventCount_;
  uint64_t rawEventCountUnseen_ = 0;
  CachedAnswer rawEventsEmpty_;
  CachedAnswer latestRawEventTime_;
  CachedAnswer realtimeRawEvents_;
  CachedAnswer queueEmpty_;
  CachedAnswer latestBundleTime_;
  CachedAnswer realtimeBundles_;
  CachedAnswer conditionalPropertiesEmpty_;
  // The metadata row last found or written, known present while the stamp of
  // raw_events_metadata holds: the events of one metadata skip the lookup.
  struct KnownMetadata {
    int64_t fingerprint = 0;
    std::optional<APMSqliteStore::TableStamp> stamp;
  };
  KnownMetadata knownMetadata_;
  // The stamp for the rows below, only while reads share one commit check
  // (the intake transaction); elsewhere they are read as they always were.
  std::optional<APMSqliteStore::TableStamp> sharedCheckStampOfTable(const std::string& table);
  // Today's counts as last written by this connection, and every user
  // attribute as last read, while their table's stamp holds: intake reads
  // both for every event.
  struct KnownDailyCounts {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::optional<APMDailyCounts> counts;
  };
  KnownDailyCounts knownDailyCounts_;
  struct KnownUserAttributes {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::vector<APMUserAttribute> all;
  };
  KnownUserAttributes knownUserAttributes_;
  // Whether the name last asked for has a row (intake asks for the user ID
  // with every event), while the stamp of user_attributes holds.
  struct KnownUserAttributeExists {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::string name;
    platform::Value exists;
  };
  KnownUserAttributeExists knownUserAttributeExists_;
  // The aggregates row of the name last asked for, while the stamp of events holds.
  struct KnownEventAggregates {
    std::optional<APMSqliteStore::TableStamp> stamp;
    std::optional<APMEventAggregates> aggregates;
  };
  KnownEventAggregates knownEventAggregates_;
  std::shared_ptr<APMPersistedConfig> persistedConfig_;
  APMAudienceResultsStore audienceResults_{*this};
  APMError lastEnsureError_;
  int lastEnsureSqliteCode_ = 0;
};
