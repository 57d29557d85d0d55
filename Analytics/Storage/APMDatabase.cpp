/*
 * Keeps the engine's working data in one SQLite file: raw events and their shared metadata, the
 * compressed upload queue, counters, user properties, audience filters and purchase records.
 * Opening has to succeed first: it makes the tables, then the indexes, then the one app_metadata
 * row that later updates need. Writers turn objects into records and hand them to the store;
 * readers turn rows back into objects and report trouble through an APMError. Several repeated
 * reads are answered from memory for as long as the stamp of their table has not moved.
 */
#include "Analytics/Storage/APMDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Events/APMConditionalUserProperty.h"
#include "Analytics/Engine/Events/APMDataTypeValidator.h"
#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMUserPropertyNames.h"
#include "Analytics/Engine/Support/APMDataAdditions.h"
#include "Analytics/Engine/Support/APMEngineClock.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBEventFields.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBSplice.h"
#include "Analytics/Storage/APMAppMetadata.h"
#include "Analytics/Storage/APMDailyCounts.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMPersistedConfig.h"
#include "Analytics/Storage/APMRawEventData.h"
#include "Analytics/Storage/APMTableTexts.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"
#include "Analytics/Storage/Config/APMConfigFields.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/SaturatingCast.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"
#include "Platform/TrivandelUtilities/TVUGzipOverlappedWriter.h"

namespace {

// Callers take nullptr as no usable value and choose their own answer to it, a default such as 0
// or an error, so a column that must be there has to be tested at the place that reads it.
const platform::Value* Column(const APMSqliteStore::Record& row, const char* name) {
  return APMSqliteStore::presentColumn(row, name);
}

// A text past its column's limit (columnLimits) is never written: the next
// open would find the store damaged.
bool LongerThanKept(const std::string& text, std::int64_t limit, const char* what, APMError* error) {
  // The limit counts bytes, not characters, so text outside ASCII reaches it sooner. A text of
  // exactly the limit passes; one byte more sets error 1 and answers true, and the caller must
  // then leave before it writes.
  if (text.size() <= static_cast<std::size_t>(limit)) return false;
  APMSetError(error, 1, std::string(what) + " is longer than the database keeps");
  return true;
}

// Queue rows are kept on the device only (the upload inflates them): the
// fastest level, about twice as fast as the default for a few percent more bytes.
constexpr int kQueueRowLevel = platform::GzipWriter::kFastestLevel;

// Bad gzip or past the size cap never gets better; a shortage of memory may.
bool NeverInflates(platform::Status::Code code) {
  // Decides the fate of a queue row that does not inflate. bundleFromRow marks the row for
  // deletion on true, and rewriteQueuedBundles passes over it; with any other code the row stays
  // for a later try. Adding a code here therefore makes rows with that failure disappear from the
  // queue.
  return code == platform::Status::Code::kCorruption || code == platform::Status::Code::kInvalidArgument;
}

// The write gives no result of its own here. What finish() returns holds either the gzip bytes or
// the failure, so both callers test that result before they store anything.
platform::Result<platform::Bytes> CompressedQueueRow(const platform::Bytes& encoding) {
  platform::TVUGzip::Writer writer(kQueueRowLevel);
  writer.write(encoding);
  return writer.finish();
}

}  // namespace

platform::Result<platform::Bytes> APMDatabase::inflatedQueueRow(const platform::Bytes& bytes) const {
  // An inflater_ set on this object takes the place of the built-in one. The size cap is passed to
  // the built-in call alone, and NeverInflates judges the status code of either, so a replacement
  // has to answer with codes of the same meaning or rows are wrongly kept or deleted.
  return inflater_ ? inflater_(bytes) : platform::TVUGzip::tvu_dataByInflatingGzippedData(bytes, maxBundleSize_);
}

const std::vector<APMDatabase::TableDefinition>& APMDatabase::tableDefinitions() {
  // Built on first use and never freed, so references to it hold until the process ends. Each
  // entry has the table's name, its elementary columns and its add-on columns. A PRIMARY KEY entry
  // is a table constraint written like a column: with (audience_id, filter_id) as key, filter 1
  // may exist in audience 7 and in audience 8. Opening compares the CREATE texts found in the file
  // with texts made from this list, so an edit here also changes which tables count as the
  // engine's own.
  static const auto* tables = new std::vector<TableDefinition>{
      {"app_metadata",
       {{"last_bundle_index", "INTEGER NOT NULL"}, {"last_bundle_end_timestamp", "REAL NOT NULL"}},
       {{"last_bundle_start_timestamp", "REAL"},
        {"day", "INTEGER"},
        {"daily_conversions_count", "INTEGER"},
        {"daily_events_count", "INTEGER"},
        {"daily_public_events_count", "INTEGER"},
        {"daily_error_events_count", "INTEGER"},
        {"remote_config_data", "BLOB"},
        {"remote_config_timestamp", "REAL"},
        {"daily_real_time_conversion_events_count", "INTEGER"}}},
      {"raw_events_metadata",
       {{"metadata_fingerprint", "INTEGER NOT NULL PRIMARY KEY"}, {"metadata", "BLOB NOT NULL"}},
       {}},
      {"raw_events",
       {{"name", "TEXT NOT NULL"},
        {"timestamp", "INTEGER NOT NULL"},
        {"metadata_fingerprint", "INTEGER NOT NULL"},
        {"data", "BLOB NOT NULL"}},
       {{"is_realtime", "INTEGER"}}},
      {"events",
       {{"name", "TEXT NOT NULL PRIMARY KEY"},
        {"lifetime_count", "INTEGER NOT NULL"},
        {"current_bundle_count", "INTEGER NOT NULL"},
        {"last_fire_timestamp", "REAL NOT NULL"}},
       {{"last_bundled_timestamp", "REAL"},
        {"last_sampled_complex_event_id", "INTEGER"},
        {"last_sampling_rate", "INTEGER"},
        {"last_exempt_from_sampling", "INTEGER"},
        {"last_bundled_day", "INTEGER"},
        {"current_session_count", "INTEGER"}}},
      {"user_attributes",
       {{"name", "TEXT NOT NULL PRIMARY KEY"}, {"set_timestamp", "REAL NOT NULL"}, {"value", "BLOB NOT NULL"}},
       {{"origin", "TEXT"}}},
      {"queue",
       {{"data", "BLOB NOT NULL"}, {"bundle_end_timestamp", "REAL NOT NULL"}},
       {{"is_realtime", "INTEGER"}, {"retry_count", "INTEGER"}}},
      {"event_filters",
       {{"audience_id", "INTEGER NOT NULL"},
        {"filter_id", "INTEGER NOT NULL"},
        {"event_name", "TEXT NOT NULL"},
        {"data", "BLOB NOT NULL"},
        {"PRIMARY KEY", "(audience_id, filter_id)"}},
       {{"session_scoped", "INTEGER"}}},
      {"property_filters",
       {{"audience_id", "INTEGER NOT NULL"},
        {"filter_id", "INTEGER NOT NULL"},
        {"property_name", "TEXT NOT NULL"},
        {"data", "BLOB NOT NULL"},
        {"PRIMARY KEY", "(audience_id, filter_id)"}},
       {{"session_scoped", "INTEGER"}}},
      // An audience's current results; its previous results (what the last
      // bundle sent, as large) live in a table of their own, so that a write
      // of either leaves the other's bytes alone. previous_results here is
      // what earlier builds wrote; opening moves it over.
      // current_is_previous: the current results are the previous ones (as
      // a bundle leaves them), kept once, and current_results is NULL.
      {"audience_filter_values",
       {{"audience_id", "INTEGER NOT NULL PRIMARY KEY"}, {"current_results", "BLOB"}, {"previous_results", "BLOB"}},
       {{"current_is_previous", "INTEGER"}}},
      {"audience_previous_results",
       {{"audience_id", "INTEGER NOT NULL PRIMARY KEY"}, {"previous_results", "BLOB"}},
       {}},
      // What evaluation reads of an audience's current results, written
      // beside results a bundle stored (which hold its every time); gone
      // with any other write of them.
      {"audience_current_summaries",
       {{"audience_id", "INTEGER NOT NULL PRIMARY KEY"}, {"summary", "BLOB NOT NULL"}},
       {}},
      // The sequence entries that end an audience's current results (or,
      // while these are the previous ones, their summary), in the form
      // evaluation writes, kept apart: a write of the rest, as a user
      // property's evaluation makes, leaves their bytes alone. The current
      // results read are current_results followed by entries.
      {"audience_sequence_entries",
       {{"audience_id", "INTEGER NOT NULL PRIMARY KEY"}, {"entries", "BLOB NOT NULL"}},
       {}},
      {"audience_regex_limits",
       {{"pattern", "TEXT NOT NULL"}, {"case_insensitive", "INTEGER NOT NULL"}, {"PRIMARY KEY", "(pattern, case_insensitive)"}},
       {}},
      {"purchase_transactions", {{"fingerprint", "TEXT NOT NULL PRIMARY KEY"}}, {}},
      {"subscriptions", {{"subscription_id", "TEXT NOT NULL PRIMARY KEY"}}, {}},
      {"conditional_properties",
       {{"name", "TEXT NOT NULL PRIMARY KEY"},
        {"origin", "TEXT NOT NULL"},
        {"value", "BLOB NOT NULL"},
        {"creation_timestamp", "REAL NOT NULL"},
        {"active", "INTEGER NOT NULL"},
        {"trigger_timeout", "REAL NOT NULL"},
        {"triggered_timestamp", "REAL NOT NULL"},
        {"time_to_live", "REAL NOT NULL"},
        {"trigger_event_name", "TEXT"},
        {"timed_out_event", "BLOB"},
        {"triggered_event", "BLOB"},
        {"expired_event", "BLOB"}},
       {}},
      {"main_event_params",
       {{"event_id", "INTEGER NOT NULL PRIMARY KEY"},
        {"children_to_process", "INTEGER NOT NULL"},
        {"main_event", "BLOB NOT NULL"}},
       {}},
  };
  return *tables;
}

const std::map<std::string, std::map<std::string, std::string>>& APMDatabase::modifiedColumns() {
  // The table list declares raw_events.timestamp as INTEGER, and this gives the REAL declaration
  // for the same column. ensureAllTables hands both to the store, and tableTexts hands both to the
  // text check. Entries are looked up by table name, so one for a table that is not in the list is
  // never used.
  static const auto* modified =
      new std::map<std::string, std::map<std::string, std::string>>{{"raw_events", {{"timestamp", "REAL NOT NULL"}}}};
  return *modified;
}

std::shared_ptr<APMDatabase> APMDatabase::initWithDatabaseName(const std::string& name,
                                                               std::shared_ptr<APMPersistedConfig> persistedConfig,
                                                               APMError* error) {
  if (name.empty()) {
    APMSetError(error, 1, "Received empty database name in init");
    return nullptr;
  }
  // The object is handed out only after every step of opening has succeeded. On failure its last
  // pointer goes here, and the caller gets nullptr instead of a database that is half open.
  std::shared_ptr<APMDatabase> database(new APMDatabase(std::move(persistedConfig)));
  if (!database->initializeDatabaseResourcesWithContext("Init", APMMeasurementPath(name), error)) return nullptr;
  return database;
}

bool APMDatabase::initializeDatabaseResourcesWithContext(const std::string& context, const std::string& databasePath,
                                                         APMError* error) {
  // Three checks go along with the opening: the general bounds, isOwnSchemaObject for the objects
  // in the schema, and columnLimits for the stored values. They run on the file as it was left,
  // before any table is made or changed below.
  std::unique_ptr<APMSqliteStore> store =
      APMSqliteStore::initWithDatabasePath(databasePath, error, {&APMSqliteStore::kBounds, &isOwnSchemaObject,
                                                                  columnLimits()});
  // A failed reset keeps the closed store: every later operation then fails
  // with "not open" instead of finding no store at all.
  if (!store) return false;
  sqliteStore_ = std::move(store);
  // Each table that this class asks a stamp of is watched from the start, before any statement
  // below can change it. An answer remembered over a further table needs a line for that table
  // here, or there is no stamp of it to compare.
  sqliteStore_->watchTable("raw_events");
  sqliteStore_->watchTable("queue");
  sqliteStore_->watchTable("event_filters");
  sqliteStore_->watchTable("property_filters");
  sqliteStore_->watchTable("raw_events_metadata");
  sqliteStore_->watchTable("conditional_properties");
  sqliteStore_->watchTable("app_metadata");
  sqliteStore_->watchTable("user_attributes");
  sqliteStore_->watchTable("events");
  // The running count belongs to the rows of the file opened before. After reset() those rows are
  // gone, and a count left over from them could start a trim of the new file for no reason; left
  // empty, it is taken again when next needed.
  rawEventCount_.reset();
  // Stamps of a store opened before count from zero again: none of them holds.
  for (CachedAnswer* cache : {&rawEventsEmpty_, &latestRawEventTime_, &realtimeRawEvents_, &queueEmpty_,
                              &latestBundleTime_, &realtimeBundles_, &conditionalPropertiesEmpty_}) {
    *cache = CachedAnswer{};
  }
  namesWithoutEventFilters_ = {};
  knownMetadata_ = KnownMetadata{};
  knownDailyCounts_ = KnownDailyCounts{};
  knownUserAttributes_ = KnownUserAttributes{};
  knownUserAttributeExists_ = KnownUserAttributeExists{};
  knownEventAggregates_ = KnownEventAggregates{};
  // Comes before the tables are made and outside any transaction, because SQLite does not switch
  // to or from WAL inside one. Failing to get WAL is logged and does not stop the opening.
  enableWriteAheadLogging();
  if (!ensureAllTables()) {
    Monitor().logWithLevel(1, 12002, "Failed to create or validate required database tables (" + context + ")");
    if (error != nullptr) *error = lastEnsureError_;
    // The file is deleted only for an error that the store judges beyond repair. Any other failure
    // just closes the connection and leaves the data on disk, so that a later start can try again
    // with it.
    if (APMSqliteStore::isUnrepairableFailure(lastEnsureError_, lastEnsureSqliteCode_)) {
      // Closes first and takes the journal and WAL files along.
      APMError deletion;
      if (!sqliteStore_->deleteUnusableDatabase(lastEnsureError_, &deletion)) {
        Monitor().logWithLevel(4, 12003, "Failed to delete old database file after failed validation. Error (" +
                                             context + ")", deletion);
      }
    }
    sqliteStore_->closeDatabase();
    return false;
  }
  ensureIndexes();
  // Needs the audience tables to be there already: older results are moved from
  // audience_filter_values into audience_previous_results, which ensureAllTables has just made
  // sure of. A failure closes the store, and opening fails with it.
  if (!audienceResults_.upgradeAtOpening(context, error)) {
    sqliteStore_->closeDatabase();
    return false;
  }
  // Bundle numbering, daily counts and the remote configuration are all written through
  // updateDataType, which refuses when no row matches. Without row 1 each of those writes would
  // fail, so opening does not succeed without it.
  if (!initializeAppMetadata()) {
    Monitor().logWithLevel(1, 12004, "Failed to initialize App Metadata table (" + context + ")");
    return false;
  }
  return true;
}

const std::vector<std::pair<std::string, std::string>>& APMDatabase::indexDefinitions() {
  // Each pair is an index name and the text that follows ON. isOwnSchemaObject builds the CREATE
  // text from the same pair and compares it exactly, so even a changed space counts. The two
  // partial indexes hold only rows with is_realtime = 1. SQLite uses such an index only when it
  // can tell that the query implies this condition, which is why the realtime queries spell the 1
  // out instead of binding it.
  static const auto* indexes = new std::vector<std::pair<std::string, std::string>>{
      {"raw_events_timestamp", "raw_events (timestamp)"},
      {"raw_events_fingerprint", "raw_events (metadata_fingerprint)"},
      {"queue_end_timestamp", "queue (bundle_end_timestamp)"},
      {"raw_events_realtime", "raw_events (is_realtime) WHERE is_realtime = 1"},
      {"queue_realtime", "queue (is_realtime) WHERE is_realtime = 1"},
  };
  return *indexes;
}

namespace {

int Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

bool HasTable(sqlite3* db, const std::string& table) {
  // Starts as null so that the finalize below is harmless after a failed prepare. The chained
  // conditions stop at the first step that fails, and a failed query therefore reads as no table.
  // SQLITE_STATIC holds because the table name outlives the statement.
  sqlite3_stmt* statement = nullptr;
  bool found = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", -1, &statement,
                                  nullptr) == SQLITE_OK &&
               sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  return found;
}

// Earlier builds stored an audience filter's name as the configuration
// gave it: one past the limit takes its audience's filters, in both tables
// (a store a start left half made may lack the other), as a configuration
// naming it does now. The audience's results stay, as they do then.
int RemoveAudiencesPast(sqlite3* db, const std::string& table, const std::string& past) {
  // The subselect finds the audiences through the over-long rows of the table itself, so the other
  // table has to be cleaned first; once those rows are deleted, nothing names the audiences any
  // more. If audience 7 has one over-long event name, its property filters go first and then all
  // of its event filters, those with short names too. An error in the first delete leaves the
  // second undone.
  const std::string audiences = " WHERE audience_id IN (SELECT audience_id FROM " + table + " WHERE " + past + ")";
  const std::string other = table == "event_filters" ? "property_filters" : "event_filters";
  int rc = HasTable(db, other) ? Exec(db, "DELETE FROM " + other + audiences) : SQLITE_OK;
  return rc == SQLITE_OK ? Exec(db, "DELETE FROM " + table + audiences) : rc;
}

}  // namespace

platform::SqliteOpener::ColumnLimits APMDatabase::columnLimits() {
  // Number columns are taken from the table list, so a new one is covered by itself; a text column
  // is limited only if it is named below. Entries with a function say how to remove the rows that
  // are too long. The writers test against the same constants through LongerThanKept, so a limit
  // that changes here changes there as well.
  static const auto* limits = [] {
    auto* out = new std::vector<platform::SqliteOpener::ColumnLimit>();
    for (const TableDefinition& table : tableDefinitions()) {
      APMSqliteStore::limitNumberColumns(table.name, table.elementary, out);
      APMSqliteStore::limitNumberColumns(table.name, table.addOns, out);
    }
    // Earlier builds wrote these three as they came: a value past the limit
    // costs its audience or its conditional property, not the store.
    out->emplace_back("event_filters", "event_name", kUserPropertyTextBytes,
                      [](sqlite3* db, const std::string& past) { return RemoveAudiencesPast(db, "event_filters", past); });
    out->emplace_back(
        "property_filters", "property_name", kUserPropertyTextBytes,
        [](sqlite3* db, const std::string& past) { return RemoveAudiencesPast(db, "property_filters", past); });
    // Such a property never comes into force (no event has a name that
    // long): only its timeout event goes with it.
    out->emplace_back("conditional_properties", "trigger_event_name", kUserPropertyTextBytes,
                      [](sqlite3* db, const std::string& past) {
                        return Exec(db, "DELETE FROM conditional_properties WHERE " + past);
                      });
    out->insert(out->end(), {{"user_attributes", "name", kUserPropertyTextBytes},
                             {"user_attributes", "value", kUserPropertyTextBytes},
                             {"conditional_properties", "name", kUserPropertyTextBytes},
                             {"conditional_properties", "value", kUserPropertyTextBytes},
                             {"events", "name", kUserPropertyTextBytes},
                             {"raw_events", "name", kUserPropertyTextBytes},
                             {"user_attributes", "origin", kUserPropertyTextBytes},
                             {"conditional_properties", "origin", kUserPropertyTextBytes},
                             {"purchase_transactions", "fingerprint", kFingerprintBytes},
                             {"subscriptions", "subscription_id", APMSqliteStore::kNumberBytes},
                             {"audience_regex_limits", "pattern", kMaxPatternBytes}});
    return out;
  }();
  return *limits;
}

const APMTableTexts& APMDatabase::tableTexts() {
  // Joins each table of the list with its modified columns, or with an empty map when it has none,
  // so that a stored CREATE text can be compared with what this list would produce. It is built
  // once, from the two static lists above.
  static const auto* texts = [] {
    std::vector<APMTableTexts::Table> tables;
    for (const TableDefinition& table : tableDefinitions()) {
      auto modified = modifiedColumns().find(table.name);
      tables.push_back({table.name, table.elementary, table.addOns,
                        modified == modifiedColumns().end() ? std::map<std::string, std::string>{} : modified->second});
    }
    return new APMTableTexts(std::move(tables));
  }();
  return *texts;
}

bool APMDatabase::isOwnSchemaObject(const platform::SqliteOpener::SchemaObject& object) {
  // Judged first by the table an object hangs on, then by its type. Whatever belongs to a table
  // not in the list is foreign, and a type other than table, index or trigger, a view for example,
  // ends at the last line with false.
  if (!tableTexts().hasTable(object.table)) return false;
  if (object.type == "table") return object.name == object.table && tableTexts().isOwnText(object.table, object.sql);
  if (object.type == "index") {
    // SQLite's own index for a key has no text.
    if (object.sql.empty()) return object.name.rfind("sqlite_autoindex_" + object.table + "_", 0) == 0;
    // SQLite keeps the text of an index without the IF NOT EXISTS that ensureIndexes writes, so
    // the text compared here leaves it out. Name and text both have to match: a known name over
    // other columns is refused.
    return std::any_of(indexDefinitions().begin(), indexDefinitions().end(), [&](const auto& index) {
      return object.name == index.first && object.sql == "CREATE INDEX " + index.first + " ON " + index.second;
    });
  }
  // A trigger of this build's, or one an earlier build made, which opening
  // drops (and makes again when this build has one of the name).
  return object.type == "trigger" && APMAudienceResultsStore::isTriggerText(object.name, object.sql);
}

void APMDatabase::enableWriteAheadLogging() {
  // Commits then survive a killed process without a journal write per event.
  APMError error;
  auto mode = sqliteStore_->executePragma("PRAGMA journal_mode=WAL", &error);
  const std::string* text = mode ? mode->getString() : nullptr;
  bool enabled = text != nullptr && *text == "wal";
  // Set only once WAL is in force. In WAL mode NORMAL syncs at checkpoints instead of at each
  // commit: a power cut can lose the latest commits but does not damage the file. With a rollback
  // journal the same setting gives a weaker promise, so the default stays there.
  if (enabled) enabled = sqliteStore_->executePragma("PRAGMA synchronous=NORMAL", &error).has_value();
  if (!enabled) {
    Monitor().logWithLevel(4, 12059, "Unable to enable write-ahead logging. Journal mode",
                           text != nullptr ? APMLogContext(*text) : APMLogContext(error));
  }
}

void APMDatabase::ensureIndexes() {
  // After the tables: a rebuilt table lost its indexes with the old copy.
  for (const auto& [name, target] : indexDefinitions()) {
    APMError error;
    // A missing index makes queries slower but not wrong, so a failure is logged and the loop goes
    // on with the next one.
    if (!sqliteStore_->executeSQL("CREATE INDEX IF NOT EXISTS " + name + " ON " + target, &error)) {
      Monitor().logWithLevel(4, 12060, "Failed to create index. Index, error", name, error);
    }
  }
}

bool APMDatabase::ensureAllTables() {
  // Cleared first, so that what a caller reads after a failure belongs to this run and not to an
  // earlier opening. The loop ends at the first table that fails, and these two fields describe
  // that table.
  lastEnsureError_ = APMError();
  lastEnsureSqliteCode_ = 0;
  for (const auto& table : tableDefinitions()) {
    auto modified = modifiedColumns().find(table.name);
    static const auto& kNone = *new std::map<std::string, std::string>();
    APMError error;
    bool ok = sqliteStore_->ensureTableWithName(table.name, table.elementary, table.addOns,
                                                modified == modifiedColumns().end() ? kNone : modified->second, &error);
    if (!ok) {
      // Read at once, because the next call on the connection replaces SQLite's last error code.
      // The caller needs this code together with the error to decide whether the file can be kept.
      // It is 0 when the store has no open handle.
      lastEnsureSqliteCode_ = sqliteStore_->sqliteHandle() ? sqlite3_extended_errcode(sqliteStore_->sqliteHandle()) : 0;
      lastEnsureError_ = error;
      Monitor().logWithLevel(1, 12047, "Failed to ensure table. Table, error", table.name, error);
      return false;
    }
  }
  return true;
}

bool APMDatabase::reset(APMError* error) {
  // Copied out before anything is deleted, since opening again replaces the store that holds the
  // path. With no store, or with a file that cannot be deleted, reset ends here with error 2 and
  // makes no new file.
  std::string path = sqliteStore_ ? sqliteStore_->databasePath() : std::string();
  if (!sqliteStore_ || !sqliteStore_->closeAndDeleteDatabase()) {
    APMSetError(error, 2, "Failed to delete database data");
    return false;
  }
  return initializeDatabaseResourcesWithContext("Reset", path, error);
}

bool APMDatabase::performTransaction(const std::function<bool()>& block) {
  APMError error;
  // The error goes to transactionEnded by reference, so it sees what the transaction left in it
  // whichever argument is evaluated first. The message is only logged; the caller learns no more
  // than true or false.
  return transactionEnded(sqliteStore_->performTransactionWithError(&error, block), error);
}

bool APMDatabase::performBatchedTransaction(const std::function<bool()>& block) {
  APMError error;
  return transactionEnded(sqliteStore_->performBatchedTransactionWithError(&error, block), error);
}

bool APMDatabase::transactionEnded(bool ok, const APMError& error) {
  if (!ok) {
    // The rows counted inside may have been rolled back.
    rawEventCount_.reset();
    Monitor().logWithLevel(1, 12056, "Transaction failed. " + error.localizedDescription());
  }
  return ok;
}

// A failed commit rolls back and so moves every stamp: the raw-event count
// is counted again.
bool APMDatabase::commitHeldTransaction() { return sqliteStore_ && sqliteStore_->commitHeldTransaction(); }

void APMDatabase::whenLastBatchedBlockEnds(std::function<void(bool committed)> outcome) {
  // With no store the callback is dropped without being called, so a caller must not wait for it
  // in that case.
  if (sqliteStore_) sqliteStore_->whenLastBatchedBlockEnds(std::move(outcome));
}

void APMDatabase::close() {
  // The last connection's close checkpoints the log and removes it.
  if (sqliteStore_) sqliteStore_->closeDatabase();
}

bool APMDatabase::insertDataType(const std::optional<APMSqliteStore::Record>& record,
                                 const std::string& inTableWithName, APMError* error) {
  // Error 1 stands for a missing table name and error 2 for a missing record; what the store
  // itself refuses comes back with the store's own error. raw_events declares no key, and
  // insertRawEvent relies on that when it counts one more row for each success.
  if (inTableWithName.empty()) {
    APMSetError(error, 1, "Received empty table name for inserting");
    return false;
  }
  if (!record) {
    APMSetError(error, 2, "Failed to insert empty record");
    return false;
  }
  return sqliteStore_->upsertRecord(*record, inTableWithName, error);
}

bool APMDatabase::upsertDataType(const std::optional<APMSqliteStore::Record>& record,
                                 const std::string& inTableWithName, const std::string& columnName,
                                 const platform::Value& columnValue, int64_t tableLimit, APMError* error) {
  if (!record) {
    APMSetError(error, 1, "Received empty data type to upsert");
    return false;
  }
  if (inTableWithName.empty()) {
    APMSetError(error, 1, "Received empty table name for checking upsert");
    return false;
  }
  auto matching = sqliteStore_->rowCountForTableWithName(inTableWithName, columnName, columnValue, error);
  if (!matching) return false;
  auto all = sqliteStore_->rowCountForTableWithName(inTableWithName, error);
  if (!all) return false;
  // The limit holds back new rows, not changes to rows that exist. With a limit of 1000 and 1000
  // rows stored, a known name is still updated, while an unknown one gets error 2. The column
  // tested has to be the table's key: otherwise a match would let a row through that is in fact
  // new.
  if (*matching == 0 && *all >= tableLimit) {
    APMSetError(error, 2, "Failed to insert data type. Table is full");
    return false;
  }
  return sqliteStore_->upsertRecord(*record, inTableWithName, error);
}

bool APMDatabase::updateDataType(const std::optional<APMSqliteStore::Record>& record,
                                 const std::string& inTableWithName, const std::string& columnName,
                                 const platform::Value& columnValue, APMError* error) {
  if (!record) {
    APMSetError(error, 1, "Received empty data type to update");
    return false;
  }
  if (inTableWithName.empty()) {
    APMSetError(error, 1, "Received empty table name for updating");
    return false;
  }
  auto matching = sqliteStore_->rowCountForTableWithName(inTableWithName, columnName, columnValue, error);
  if (!matching) return false;
  // An UPDATE that matches nothing is a success for SQLite. Counting first turns that case into
  // error 2, and this is how a missing app_metadata row becomes visible to the methods that write
  // it.
  if (*matching == 0) {
    APMSetError(error, 2, "Failed to update record. Item doesn't exist");
    return false;
  }
  return sqliteStore_->updateRecord(*record, inTableWithName, columnName, columnValue, error);
}

// ---- Raw events, their metadata and the bundle queue ----

namespace {

// Field indexes of the messages read and written here.
using namespace apm_bundle_fields;
using namespace apm_event_fields;

// The first bounds the metadata rows that upsertDataType lets in, the second the events of one
// rawEventsWithMetadataFingerprint call. The third is the largest int32, because the retry count
// ends up in an int32 field of the bundle message; a larger number would not survive the cast
// there.
constexpr int64_t kRawEventMetadataLimit = 100000;
constexpr int64_t kRawEventsReadLimit = 1000;
constexpr int32_t kRetryCountCeiling = 2147483647;

// Asked for anew on each call, so a changed configuration counts from the next use. A method that
// needs two settings to agree should hold one result, as maybeDeleteStaleData does for the
// interval and the maximum age.
std::shared_ptr<APMRemoteConfig> RemoteConfig() { return APMEngineHooks::remoteConfig(); }

// Where a "SELECT rowid, *" statement on raw_events holds each column; as in
// a record, the last column of a name counts.
struct RawEventColumnIndexes {
  int rowID = -1;
  int data = -1;
  int fingerprint = -1;
  int name = -1;
  int timestamp = -1;
};

RawEventColumnIndexes IndexesOfRawEventColumns(sqlite3_stmt* statement) {
  // An index that stays at -1 means the statement has no such column, and StatementRawEventColumns
  // then treats the column as absent.
  RawEventColumnIndexes indexes;
  const int count = sqlite3_column_count(statement);
  for (int column = 0; column < count; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    // SQLite gives a null name when it runs out of memory; building a string_view from it would be
    // undefined.
    if (name == nullptr) continue;
    const std::string_view text(name);
    if (text == "rowid") indexes.rowID = column;
    if (text == "data") indexes.data = column;
    if (text == "metadata_fingerprint") indexes.fingerprint = column;
    if (text == "name") indexes.name = column;
    if (text == "timestamp") indexes.timestamp = column;
  }
  return indexes;
}

// A row whose every column reads as a value, seen as the record of it would
// be: the scalars as values, the event's bytes where the statement holds them.
class StatementRawEventColumns {
 public:
  // The scalar columns are copied into this object, and columns_ points at those copies. The
  // event's bytes are not copied: they stay in SQLite's buffer and hold only until the statement
  // steps, resets or is finalized. Neither this object nor its statement may therefore be left
  // behind while columns_ is in use, and a copy of this object would still point into the old one.
  StatementRawEventColumns(APMSqliteStore& store, sqlite3_stmt* statement, const RawEventColumnIndexes& indexes) {
    rowID_ = Read(store, statement, indexes.rowID);
    fingerprint_ = Read(store, statement, indexes.fingerprint);
    name_ = Read(store, statement, indexes.name);
    timestamp_ = Read(store, statement, indexes.timestamp);
    columns_.rowID = Present(rowID_);
    columns_.fingerprint = Present(fingerprint_);
    columns_.name = Present(name_);
    columns_.timestamp = Present(timestamp_);
    if (indexes.data < 0) return;
    switch (sqlite3_column_type(statement, indexes.data)) {
      case SQLITE_NULL:
        return;
      case SQLITE_BLOB:
        // The placeholder only marks the column as present, because rawEventDataFromColumns tests
        // data for null before it looks at the bytes. Its value 0 is never read as the event.
        columns_.data = &placeholder_;
        columns_.hasBytes = true;
        // The pointer is asked for before the length, the order SQLite recommends, as the first
        // call may convert the value. A blob of no length gives a null pointer with size 0, and
        // hasBytes is still true.
        columns_.bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, indexes.data));
        columns_.size = static_cast<size_t>(sqlite3_column_bytes(statement, indexes.data));
        return;
      default:
        // Present, but no bytes: it cannot decode.
        columns_.data = &placeholder_;
        return;
    }
  }

  std::optional<int64_t> rowID() const { return rowID_ ? rowID_->numberAsInt64() : std::nullopt; }
  const APMDatabase::RawEventColumns& columns() const { return columns_; }

 private:
  static std::optional<platform::Value> Read(APMSqliteStore& store, sqlite3_stmt* statement, int column) {
    return column >= 0 ? store.valueAtColumn(column, statement) : std::nullopt;
  }
  static const platform::Value* Present(const std::optional<platform::Value>& value) {
    return value && !value->isNull() ? &*value : nullptr;
  }

  std::optional<platform::Value> rowID_;
  std::optional<platform::Value> fingerprint_;
  std::optional<platform::Value> name_;
  std::optional<platform::Value> timestamp_;
  platform::Value placeholder_{int64_t{0}};
  APMDatabase::RawEventColumns columns_;
};

std::optional<platform::Value> Number(APMSqliteStore& store, const std::string& query,
                                      const APMSqliteStore::Parameters& parameters, APMError* error) {
  return store.numberForQuery(query, parameters, error);
}

// A text with a literal condition that never varies: its statement is cached.
std::optional<platform::Value> FixedNumber(APMSqliteStore& store, const std::string& query, APMError* error) {
  return store.numberForQuery(query, {}, error, APMSqliteStore::QueryText::kFixed);
}

// "rowid IN (?,?,...)" with the IDs bound in order.
std::optional<std::string> RowIDCondition(const std::vector<platform::Value>& rowIDs, APMError* error) {
  // An empty list is an error and not a condition that matches nothing; the caller would otherwise
  // report success for rows it never named. Values that are not numbers are refused as well,
  // before any SQL is run.
  if (rowIDs.empty()) {
    APMSetError(error, 3, "Received empty row IDs to process");
    return std::nullopt;
  }
  // Three IDs give rowid IN (?,?,?). The caller has to bind the same list in the same order, and
  // to put any further parameters of its own after it, as the retry counter does with its ceiling.
  std::string placeholders;
  for (const auto& id : rowIDs) {
    if (!id.isInteger() && !id.isDouble()) {
      APMSetError(error, 3, "Received invalid type for row ID to process");
      return std::nullopt;
    }
    placeholders += placeholders.empty() ? "?" : ",?";
  }
  return "rowid IN (" + placeholders + ")";
}

// One stored event parameter as {name: value}; an array element (nested)
// comes back as the element's own dictionary under "". Its children are
// moved out of it as they are read: the parameter is the caller's own.
std::optional<APMEvent::Parameters> ConvertParam(APMPBEventParam* param, bool nested, APMError* error) {
  if (param == nullptr) {
    APMSetError(error, 1, "Failed to parse empty event params data");
    return std::nullopt;
  }
  // The forms are tried in a fixed order, string, integer, double, then children, and the first
  // one present wins. Take a parameter items with one unnamed child that holds item_id a and price
  // 2. The outer call makes the array, a nested call makes the child's dictionary, and the result
  // is items: [{item_id: a, price: 2}]. Only the outermost call insists on a name, since array
  // elements have none.
  std::string name = APMPBGetString(param, kParamName).value_or("");
  if (!nested && name.empty()) {
    APMSetError(error, 1, "Event parameter name is empty");
    return std::nullopt;
  }
  if (APMPBHasField(param, kParamString)) {
    auto text = APMPBGetString(param, kParamString);
    if (!text) {
      APMSetError(error, 2, "Event parameter string value is not UTF-8");
      return std::nullopt;
    }
    return APMEvent::Parameters{{name, APMValue(std::move(*text))}};
  }
  if (APMPBHasField(param, kParamInt)) return APMEvent::Parameters{{name, APMValue(APMPBGetInt64(param, kParamInt))}};
  if (APMPBHasField(param, kParamDouble)) {
    return APMEvent::Parameters{{name, APMValue(APMPBGetDouble(param, kParamDouble))}};
  }
  // Each child in turn in the one element object of this level, with no
  // copy: a copy of every child's subtree at every level made a deeply
  // nested parameter cost its depth squared.
  APMPBEventParam child;
  // Set as soon as one child is met, readable or not. An array whose elements all fail to convert
  // therefore becomes an empty array instead of an error, and the rest of the stored event stays
  // readable.
  bool hasChildren = false;
  platform::Value::Array elements;
  APMEvent::Parameters element;
  APMPBTakeEachMessage(param, kParamNested, &child, [&] {
    hasChildren = true;
    APMError ignored;
    if (!nested) {
      // A child that cannot be converted is left out, and its error is dropped with it; returning
      // true goes on to the next child. One bad element therefore does not cost the whole array.
      auto converted = ConvertParam(&child, true, &ignored);
      if (!converted) return true;
      // Each converted entry's key and value move into the element.
      platform::Value::Dictionary plain;
      while (!converted->empty()) {
        // An entry taken out of the map as a node has a key that may be moved from, which an entry
        // still in the map does not allow. Taking the first entry each time keeps the order, so
        // each insertion belongs at the end.
        auto node = converted->extract(converted->begin());
        plain.emplace_hint(plain.end(), std::move(node.key()), std::move(node.mapped()).plainValue());
      }
      elements.push_back(platform::Value(std::move(plain)));
      return true;
    }
    std::string childName = APMPBGetString(&child, kParamName).value_or("");
    auto converted = ConvertParam(&child, true, &ignored);
    // Keeps a child that came back as one plain value under its own name. A child with children of
    // its own comes back as a dictionary under their names instead, and it is left out unless that
    // happens to be a single entry with the name of the child. Of two children with the same name
    // the later one wins.
    if (converted && converted->size() == 1 && converted->begin()->first == childName &&
        !converted->begin()->second.isArray()) {
      element.insert_or_assign(childName, converted->begin()->second);
    }
    return true;
  });
  if (hasChildren) {
    if (!nested) return APMEvent::Parameters{{name, APMValue(std::move(elements))}};
    return element;
  }
  // A named parameter without any value is how an empty array is written;
  // refusing it would make the whole stored event unreadable.
  if (!nested) return APMEvent::Parameters{{name, APMValue(platform::Value::Array{})}};
  // Reached by a nested parameter with neither a value nor children. The outer call ignores this
  // error, so the element is simply missing from its array.
  APMSetError(error, 2, "Failed to parse invalid event params data");
  return std::nullopt;
}

// The string, integer or double of a parameter, as ConvertParam reads it
// first; the string is moved out. None for arrays and empty parameters, and
// for a string that is not UTF-8 (left for ConvertParam to refuse).
std::optional<APMValue> TakeScalarParam(APMPBEventParam* param) {
  if (APMPBHasField(param, kParamString)) {
    auto text = APMPBTakeString(param, kParamString);
    if (!text) return std::nullopt;
    return APMValue(std::move(*text));
  }
  if (APMPBHasField(param, kParamInt)) return APMValue(APMPBGetInt64(param, kParamInt));
  if (APMPBHasField(param, kParamDouble)) return APMValue(APMPBGetDouble(param, kParamDouble));
  return std::nullopt;
}

}  // namespace

void APMDatabase::noteRawEventRowsChanged(int64_t delta) {
  // Without a held count there is nothing to adjust, as the next trim counts the rows itself. The
  // floor of 0 keeps the count from going negative when more rows are deleted than it knew of.
  if (rawEventCount_) *rawEventCount_ = std::max<int64_t>(0, *rawEventCount_ + delta);
}

bool APMDatabase::insertIfNotExistsRawEventMetadata(const APMPBMeasurementBundle* metadata, APMError* error) {
  auto bytes = metadata != nullptr ? metadata->protoBuffer() : std::nullopt;
  if (!bytes) {
    APMSetError(error, 3, "Received empty measurement bundle metadata for getting dictionary representation");
    return false;
  }
  // The key is computed from the encoded bytes, so events with byte-for-byte equal metadata share
  // one row. Any difference in the encoding, even of a single field, gives another fingerprint and
  // so another row.
  const int64_t fingerprint = apm_64LSBMD5(*bytes);
  return insertIfNotExistsRawEventMetadataBytes(std::move(*bytes), fingerprint, error);
}

std::optional<APMSqliteStore::TableStamp> APMDatabase::sharedCheckStampOfTable(const std::string& table) {
  // Gives a stamp only while the store checks once, for a group of reads, whether others have
  // committed. Outside such a group callers get nullopt; they then ask the database directly and
  // remember nothing, which spares a lone read the cost of getting a stamp.
  if (!sqliteStore_->checksCommitsOnce()) return std::nullopt;
  return sqliteStore_->stampOfTable(table);
}

bool APMDatabase::insertIfNotExistsRawEventMetadataBytes(platform::Bytes bytes, int64_t fingerprint,
                                                         APMError* error) {
  const std::optional<APMSqliteStore::TableStamp> stamp = sharedCheckStampOfTable("raw_events_metadata");
  // An equal stamp and fingerprint say that this row was found or written here and that the table
  // has not changed since. Neither the lookup nor the write is needed then, which counts when many
  // events with the same metadata are stored one after another.
  if (stamp && knownMetadata_.stamp == stamp && knownMetadata_.fingerprint == fingerprint) return true;
  // Given up before the work starts, so that a failure on the way leaves no claim that the row
  // exists.
  knownMetadata_.stamp.reset();
  APMError queryError;
  // A stored row that does not decode counts as missing, because the query answers nullptr for it,
  // and it is then written again. The lookup has an error of its own: if it fails but the write
  // succeeds, the caller sees a success without an error.
  if (!queryRawEventsMetadataWithFingerprint(fingerprint, &queryError) &&
      !upsertDataType(APMSqliteStore::Record{{"metadata_fingerprint", platform::Value(fingerprint)},
                                             {"metadata", platform::Value(std::move(bytes))}},
                      "raw_events_metadata", "metadata_fingerprint", platform::Value(fingerprint),
                      kRawEventMetadataLimit, error)) {
    return false;
  }
  // A rollback of the surrounding transaction moves the stamp: the row is then asked for again.
  knownMetadata_.fingerprint = fingerprint;
  knownMetadata_.stamp = sharedCheckStampOfTable("raw_events_metadata");
  return true;
}

std::shared_ptr<APMPBMeasurementBundle> APMDatabase::queryRawEventsMetadataWithFingerprint(int64_t fingerprint,
                                                                                           APMError* error) {
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM raw_events_metadata WHERE metadata_fingerprint = ?",
                                            {platform::Value(fingerprint)}, error);
  // A missing row gives nullptr and leaves error alone, while a row with empty metadata sets error
  // 3. A caller that has to tell the two apart must look at error as well as at the pointer.
  if (!rows || rows->empty()) return nullptr;
  const platform::Value* metadata = Column(rows->front(), "metadata");
  const platform::Bytes* bytes = metadata != nullptr ? metadata->getBytes() : nullptr;
  if (bytes == nullptr || bytes->empty()) {
    APMSetError(error, 3, "Event metadata should not be empty for getting measurement bundle");
    return nullptr;
  }
  return APMPBMeasurementBundle::initWithBuffer(*bytes);
}

bool APMDatabase::deleteRawEventMetadataWithMetadataFingerprint(int64_t fingerprint, APMError* error) {
  // Success means that the statement ran. Deleting no row gives a count of 0, which is still a
  // value, so a fingerprint that is not stored also answers true.
  return sqliteStore_
      ->deleteRecordsFromTableWithName("raw_events_metadata", "metadata_fingerprint == ?",
                                       {platform::Value(fingerprint)}, error)
      .has_value();
}

bool APMDatabase::deleteUnusedRawEventsMetadata(APMError* error) {
  // NOT IN is never true once its list holds a NULL, and nothing would be deleted then. It works
  // here because raw_events declares metadata_fingerprint NOT NULL.
  return sqliteStore_
      ->deleteRecordsFromTableWithName(
          "raw_events_metadata", "metadata_fingerprint NOT IN (SELECT DISTINCT metadata_fingerprint FROM raw_events)",
          {}, error)
      .has_value();
}

std::optional<platform::Value> APMDatabase::nextMetadataFingerprintToProcess(APMError* error) {
  // SQLite takes a plain column beside MIN() from the row that has the minimum, so this is the
  // fingerprint of the oldest stored event. An aggregate without GROUP BY gives one row even for
  // an empty table, with NULL in it. The result is then no value and no error, meaning that there
  // is nothing to process.
  auto rows = sqliteStore_->recordsForQuery("SELECT metadata_fingerprint, MIN(rowid) FROM raw_events", {}, error);
  if (!rows) return std::nullopt;
  if (rows->size() != 1) {
    APMSetError(error, 2, "Only one event metadata should be processed");
    return std::nullopt;
  }
  const platform::Value* fingerprint = Column(rows->front(), "metadata_fingerprint");
  if (fingerprint == nullptr) return std::nullopt;
  return *fingerprint;
}

bool APMDatabase::insertRawEvent(const APMEvent* event, int64_t metadataFingerprint, bool isRealtime,
                                 APMError* error) {
  if (event == nullptr) {
    APMSetError(error, 1, "Received empty event for inserting in the database");
    return false;
  }
  auto proto = event->protoEvent();
  // The name has a column of its own and is read back from there by rawEventDataFromColumns, so
  // the blob does not repeat it. Code that decodes the data column by itself has to expect an
  // event without a name.
  APMPBClearField(proto.get(), kEventName);
  auto bytes = proto->protoBuffer();
  if (!bytes) {
    APMSetError(error, 3, "Received empty raw event data for getting dictionary representation");
    return false;
  }
  // A NaN time is no REAL SQLite keeps: it becomes NULL and fails NOT NULL.
  const std::optional<APMSqliteStore::TableStamp> before = sqliteStore_->ownStampOfTable("raw_events");
  bool ok = insertDataType(APMSqliteStore::Record{{"name", platform::Value(event->name())},
                                                  {"timestamp", std::isnan(event->timestamp())
                                                                    ? platform::Value()
                                                                    : platform::Value(event->timestamp())},
                                                  {"metadata_fingerprint", platform::Value(metadataFingerprint)},
                                                  {"data", platform::Value(std::move(*bytes))},
                                                  {"is_realtime", platform::Value(isRealtime ? 1 : 0)}},
                           "raw_events", error);
  if (ok) {
    noteRawEventRowsChanged(1);
    const std::optional<APMSqliteStore::TableStamp> after = sqliteStore_->ownStampOfTable("raw_events");
    // The two stamps stand directly before and after the insert, so the answers kept about the
    // table can be carried over this one row. Without either stamp nothing is touched; the cached
    // answers then no longer match the table and are asked for again.
    if (before && after) keepRawEventAnswers(*before, *after, event->timestamp(), isRealtime);
  }
  return ok;
}

std::optional<platform::Value> APMDatabase::cachedAnswer(
    CachedAnswer& cache, const std::string& table,
    const std::function<std::optional<platform::Value>(APMError*)>& query, APMError* error) {
  // Taken before the query runs. If the table changes in between, the answer is filed under the
  // older stamp, which no longer matches at the next call, and the query runs again. A stamp taken
  // afterwards could make an outdated answer look current.
  const std::optional<APMSqliteStore::TableStamp> stamp = sqliteStore_->stampOfTable(table);
  if (stamp && cache.stamp == stamp) return cache.value;
  APMError queryError;
  std::optional<platform::Value> value = query(&queryError);
  // No value and no error is an answer too (an empty table has no latest time).
  const bool answered = value.has_value() || queryError == APMError{};
  // A failed query leaves neither stamp nor value behind, so the next call tries again and an
  // error is never served from memory. The caller's error is written only in that case.
  cache.stamp = answered ? stamp : std::nullopt;
  cache.value = answered ? value : std::nullopt;
  if (error != nullptr && !answered) *error = queryError;
  return value;
}

void APMDatabase::keepRawEventAnswers(const APMSqliteStore::TableStamp& before,
                                      const APMSqliteStore::TableStamp& after, double timestamp, bool isRealtime) {
  // Lets the answers survive the insert of a single event, so that storing events one by one does
  // not bring back a query for each answer every time. It holds only when that insert is the sole
  // change: writes going from 41 to 42 with unseen the same. A trigger or another connection that
  // wrote in between breaks this, and the answers are dropped.
  const bool onlyThisRow = after.unseen == before.unseen && after.writes == before.writes + 1;
  auto keep = [&](CachedAnswer& cache, bool stillTrue, const std::optional<platform::Value>& value) {
    // The answer must have been current just before the insert. One that was already out of date
    // stays out of date, and moving its stamp forward would bring the old value back to life.
    const bool heldBefore = cache.stamp && cache.stamp->unseen == before.unseen && cache.stamp->writes == before.writes;
    if (!onlyThisRow || !heldBefore || !stillTrue) {
      cache.stamp.reset();
      return;
    }
    cache.stamp->writes = after.writes;
    cache.value = value;
  };
  // After an insert the table surely has a row, so the answer to whether it is empty becomes 0
  // without a query.
  keep(rawEventsEmpty_, true, platform::Value(int64_t{0}));
  // A realtime event makes the answer 1; any other leaves it as it was, 0 or 1. The old value is
  // used only if keep finds it was current.
  keep(realtimeRawEvents_, true, isRealtime ? platform::Value(int64_t{1}) : realtimeRawEvents_.value);
  // A later time would be stored as the column's type has it: asked again then.
  const std::optional<double> latest =
      latestRawEventTime_.value ? latestRawEventTime_.value->numberAsDouble() : std::nullopt;
  // Kept when the new time cannot raise the maximum: with 500 as the latest, an event at 480
  // changes nothing, while one at 520 drops the answer and the next call asks for it. With no
  // latest time held, as for a table that was empty, the answer is dropped too.
  keep(latestRawEventTime_, std::isnan(timestamp) || (latest && timestamp <= *latest), latestRawEventTime_.value);
}

std::optional<platform::Value> APMDatabase::isRawEventsTableEmpty(APMError* error) {
  // Answers 1 for an empty table and 0 otherwise, and EXISTS stops at the first row, however many
  // there are. keepRawEventAnswers writes the same 0 by itself, so the two have to keep the same
  // meaning.
  return cachedAnswer(rawEventsEmpty_, "raw_events", [this](APMError* queryError) {
    return Number(*sqliteStore_, "SELECT NOT EXISTS (SELECT 1 FROM raw_events LIMIT 1)", {}, queryError);
  }, error);
}

std::optional<platform::Value> APMDatabase::queryLatestRawEventTime(APMError* error) {
  return cachedAnswer(latestRawEventTime_, "raw_events", [this](APMError* queryError) {
    return Number(*sqliteStore_, "SELECT MAX(timestamp) FROM raw_events", {}, queryError);
  }, error);
}

std::optional<platform::Value> APMDatabase::containsRawEventWithMetadataFingerprint(int64_t fingerprint,
                                                                                    APMError* error) {
  return Number(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM raw_events WHERE metadata_fingerprint = ? LIMIT 1)",
                {platform::Value(fingerprint)}, error);
}

std::optional<platform::Value> APMDatabase::containsRealtimeRawEventsWithError(APMError* error) {
  return cachedAnswer(realtimeRawEvents_, "raw_events", [this](APMError* queryError) {
    return FixedNumber(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM raw_events WHERE is_realtime = 1 LIMIT 1)",
                       queryError);
  }, error);
}

std::optional<std::vector<APMRawEventData>> APMDatabase::rawEventsWithMetadataFingerprint(
    int64_t fingerprint, APMError* error, const APMSqliteStore::RowFilter& eventFilter) {
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?",
      {platform::Value(fingerprint), platform::Value(kRawEventsReadLimit)}, error, eventFilter);
  if (!rows) return std::nullopt;
  std::vector<APMRawEventData> events;
  events.reserve(rows->size());
  for (const auto& row : *rows) {
    // A row that cannot be turned into an event is skipped, but it still sets error. The returned
    // value decides whether the call succeeded; an error beside a filled vector means that some
    // rows were left out.
    if (auto event = rawEventDataFromDictionary(&row, error)) events.push_back(std::move(*event));
  }
  // Rows that were there but all unreadable are a failure, whereas no rows at all give an empty
  // vector. Without this test a caller would take a fingerprint with nothing but damaged events
  // for one that has no events left.
  if (!rows->empty() && events.empty()) return std::nullopt;
  return events;
}

std::optional<size_t> APMDatabase::readRawEventColumnsWithMetadataFingerprint(int64_t fingerprint, int64_t limit,
                                                                              APMError* error,
                                                                              const RawEventColumnsReader& reader) {
  // Filled at the first row and used for all later ones, since the columns of a statement stay the
  // same while it runs.
  std::optional<RawEventColumnIndexes> indexes;
  return sqliteStore_->readRowsForQuery(
      "SELECT rowid, * FROM raw_events WHERE metadata_fingerprint = ? ORDER BY rowid ASC LIMIT ?",
      {platform::Value(fingerprint), platform::Value(limit)}, error,
      [&](size_t, sqlite3_stmt* statement, const APMSqliteStore::Record* record) {
        // Two forms of a row arrive here. When the store passes a record, its columns are read
        // from that; otherwise they are read straight from the statement, which spares a copy of
        // each event's bytes. The reader sees the same structure either way.
        if (record != nullptr) {
          // A column read as nothing: the record the generic read makes.
          auto rowID = record->find("rowid");
          return reader(rowID != record->end() ? rowID->second.numberAsInt64() : std::nullopt,
                        rawEventColumnsOfRecord(*record));
        }
        if (!indexes) indexes = IndexesOfRawEventColumns(statement);
        // Lives for this one call, and its bytes belong to the statement. The reader has to copy
        // whatever it wants to keep before it returns, because the next row overwrites both.
        StatementRawEventColumns row(*sqliteStore_, statement, *indexes);
        return reader(row.rowID(), row.columns());
      });
}

std::optional<APMRawEventData> APMDatabase::rawEventDataFromDictionary(const APMSqliteStore::Record* row,
                                                                       APMError* error) {
  if (row == nullptr) {
    APMSetError(error, 1, "Received empty dictionary for getting raw event data");
    return std::nullopt;
  }
  return rawEventDataFromColumns(rawEventColumnsOfRecord(*row), error);
}

APMDatabase::RawEventColumns APMDatabase::rawEventColumnsOfRecord(const APMSqliteStore::Record& row) {
  // Holds pointers into the given row and copies nothing, so the result must not outlive the
  // record. A data column that is not a blob is present without bytes, which
  // rawEventDataFromColumns then refuses as an event it cannot parse.
  RawEventColumns columns;
  columns.rowID = Column(row, "rowid");
  columns.data = Column(row, "data");
  if (const platform::Bytes* bytes = columns.data != nullptr ? columns.data->getBytes() : nullptr) {
    columns.hasBytes = true;
    columns.bytes = bytes->data();
    columns.size = bytes->size();
  }
  columns.fingerprint = Column(row, "metadata_fingerprint");
  columns.name = Column(row, "name");
  columns.timestamp = Column(row, "timestamp");
  return columns;
}

std::optional<APMRawEventData> APMDatabase::rawEventDataFromColumns(const RawEventColumns& columns,
                                                                    APMError* error) {
  // Row ID, data and fingerprint are required, and each has its own message when missing. Name and
  // time are not tested: a missing name becomes an empty text and a missing time 0, and making the
  // event decides whether that will do.
  const platform::Value* rowID = columns.rowID;
  if (rowID == nullptr) {
    APMSetError(error, 1, "Unable to find row ID in the database dictionary");
    return std::nullopt;
  }
  if (columns.data == nullptr) {
    APMSetError(error, 1, "Unable to find event data in the database dictionary");
    return std::nullopt;
  }
  const platform::Value* fingerprint = columns.fingerprint;
  if (fingerprint == nullptr) {
    APMSetError(error, 1, "Unable to find event metadata in the database dictionary");
    return std::nullopt;
  }
  auto proto = columns.hasBytes ? APMPBEvent::initWithBuffer(columns.bytes, columns.size) : nullptr;
  if (!proto) {
    APMSetError(error, 3, "Failed to parse event from data");
    return std::nullopt;
  }
  const platform::Value* nameColumn = columns.name;
  const platform::Value* timeColumn = columns.timestamp;
  std::string name = nameColumn != nullptr && nameColumn->getString() ? *nameColumn->getString() : std::string();
  double timestamp = timeColumn != nullptr ? timeColumn->numberAsDouble().value_or(0) : 0;
  // The message holds this time in milliseconds and APMEvent takes seconds: 1500 becomes 1.5. The
  // event's own time comes from the column, which is in seconds already.
  double previous = static_cast<double>(APMPBGetInt64(proto.get(), kEventPreviousTimestamp)) / 1000.0;

  std::string origin;
  APMEvent::Parameters parameters;
  // The decoded message is dropped afterwards: its parameters and strings
  // are moved out rather than copied.
  bool parsed = true;
  APMPBEventParam param;
  APMPBTakeEachMessage(proto.get(), kEventParams, &param, [&] {
    std::string paramName = APMPBGetString(&param, kParamName).value_or("");
    // The origin is stored among the parameters under this name. It is taken out here and handed
    // to the event separately, so it does not show up as an ordinary parameter.
    if (paramName == "_o") {
      if (!APMPBHasField(&param, kParamString)) {
        APMSetError(error, 2, "Cannot create an event from database. Origin parameter is not a string");
        // Does two things at once: the false is the callback's answer, and parsed carries the
        // failure past the loop, where it is tested before anything is made of the parameters
        // gathered so far.
        return parsed = false;
      }
      origin = APMPBTakeString(&param, kParamString).value_or("");
      return true;
    }
    if (!paramName.empty()) {
      // Covers the common plain values without building a map for each. Arrays, empty parameters
      // and strings that are not UTF-8 fall through to ConvertParam, and so does a parameter
      // without a name, which is refused there.
      if (auto scalar = TakeScalarParam(&param)) {
        // Stored in name order: the hint makes each insert constant time.
        parameters.insert_or_assign(parameters.end(), std::move(paramName), std::move(*scalar));
        return true;
      }
    }
    auto converted = ConvertParam(&param, false, error);
    // The default iterator is never compared, because the missing conversion is tested first in
    // the condition below. When the conversion did succeed, the value has to stand under the
    // parameter's own name.
    auto value = converted ? converted->find(paramName) : APMEvent::Parameters::iterator();
    if (!converted || value == converted->end()) {
      APMSetError(error, 2, "Failed to parse event params from data");
      return parsed = false;
    }
    parameters.insert_or_assign(std::move(paramName), std::move(value->second));
    return true;
  });
  if (!parsed) return std::nullopt;
  // An event needs an origin, and an empty one counts as missing. This comes after the loop
  // because the origin may stand anywhere among the parameters.
  if (origin.empty()) {
    APMSetError(error, 2, "Cannot create an event from database. Missing origin parameter");
    return std::nullopt;
  }
  auto event = APMEvent::initWithOrigin(origin, false, name, timestamp, previous, std::move(parameters));
  auto raw = event ? APMRawEventData::initWithRawEvent(std::make_shared<const APMEvent>(std::move(*event)),
                                                       rowID->numberAsInt64().value_or(-1),
                                                       fingerprint->numberAsInt64().value_or(0))
                   : std::nullopt;
  if (!raw) {
    APMSetError(error, 2, "Failed to initialize raw event data from dictionary");
    return std::nullopt;
  }
  return raw;
}

bool APMDatabase::deleteRawEventsWithMaxRowID(int64_t rowID, APMError* error) {
  // Removes everything up to and including the given row, whatever its metadata. Rows are added
  // with rising IDs, so events stored after the last processed one stay.
  auto deleted = sqliteStore_->deleteRecordsFromTableWithName("raw_events", "rowid <= ?", {platform::Value(rowID)},
                                                              error);
  if (deleted) noteRawEventRowsChanged(-*deleted);
  return deleted.has_value();
}

std::optional<int64_t> APMDatabase::deleteRawEventsOverAbsoluteLimit(APMError* error) {
  // One less than the maximum, which leaves room for one more event: with 1000 allowed, the newest
  // 999 stay.
  int64_t keep = static_cast<int64_t>(RemoteConfig()->maxEventsStored()) - 1;
  std::optional<APMSqliteStore::TableStamp> stamp = sqliteStore_->ownStampOfTable("raw_events");
  // The running count follows the changes made through this class only. When unseen differs,
  // something else has changed the table, and without a stamp nobody can tell; in both cases the
  // rows are counted afresh.
  if (!stamp || stamp->unseen != rawEventCountUnseen_) rawEventCount_.reset();
  if (!rawEventCount_) {
    auto counted = Number(*sqliteStore_, "SELECT COUNT(*) FROM raw_events", {}, error);
    if (!counted) return std::nullopt;
    rawEventCount_ = counted->numberAsInt64().value_or(0);
    rawEventCountUnseen_ = stamp ? stamp->unseen : 0;
  }
  // The DELETE walks every row to find its offset: skip it while under the limit.
  if (*rawEventCount_ <= keep) return 0;
  // Newest first, the first rows up to keep are skipped and the rest are taken; LIMIT -1 stands
  // for no limit, which SQLite needs before an OFFSET. With keep at 3 and row IDs 1 to 5, rows 2
  // and 1 are deleted.
  auto deleted = sqliteStore_->deleteRecordsFromTableWithName(
      "raw_events", "rowid IN (SELECT rowid FROM raw_events ORDER BY rowid DESC LIMIT -1 OFFSET ?)",
      {platform::Value(static_cast<int32_t>(keep))}, error);
  if (deleted) noteRawEventRowsChanged(-*deleted);
  return deleted;
}

bool APMDatabase::deleteStaleRawEventsDataOlderThanMaxAge(double maxAge, APMError* error) {
  if (maxAge < 0) {
    APMSetError(error, 1, "Cannot delete stale raw events given negative time period");
    return false;
  }
  // The distance counts in both directions, so an event dated far ahead, as after a clock was set
  // back, goes as well as an old one. With now at 1000 and a maximum age of 100, events at 850 and
  // 1150 are deleted, while one at 900 stays because 100 is not more than 100.
  auto deleted = sqliteStore_->deleteRecordsFromTableWithName(
      "raw_events", "abs(timestamp - cast(? as REAL)) > cast(? as REAL)",
      {platform::Value(Now()), platform::Value(maxAge)}, error);
  if (!deleted) return false;
  noteRawEventRowsChanged(-*deleted);
  // Metadata can lose its last event only if events were deleted, so the second statement is
  // spared when none were.
  if (*deleted != 0) return deleteUnusedRawEventsMetadata(error);
  return true;
}

std::optional<platform::Value> APMDatabase::isQueuedBundleTableEmpty(APMError* error) {
  return cachedAnswer(queueEmpty_, "queue", [this](APMError* queryError) {
    return Number(*sqliteStore_, "SELECT NOT EXISTS (SELECT 1 FROM queue LIMIT 1)", {}, queryError);
  }, error);
}

bool APMDatabase::insertBundle(const APMPBMeasurementBundle* bundle, bool isRealtime, APMError* error) {
  return insertBundle(bundle, isRealtime, nullptr, error);
}

bool APMDatabase::insertBundle(const APMPBMeasurementBundle* bundle, bool isRealtime,
                               const AudienceResultsSource& results, APMError* error) {
  // Cuts the encoded bundle in two at the place of the audience results, so that these can be
  // written between prefix and suffix one at a time. The whole bundle with its results then never
  // has to be in memory at once. An encoding with no bytes is accepted only when a results source
  // is there to add some.
  auto splice = bundle != nullptr ? APMPBSpliceAtField(*bundle, kBundleAudienceResults) : std::nullopt;
  if (!splice || (splice->encoding.empty() && !results)) {
    APMSetError(error, 1, "Failed to insert nil bundle");
    return false;
  }
  if (APMPBGetString(bundle, kBundleAppID).value_or("").empty()) {
    APMSetError(error, 1, "Failed to insert bundle without App ID");
    return false;
  }
  int64_t endMillis = APMPBGetInt64(bundle, kBundleEndTimestamp);
  if (endMillis < 1) {
    APMSetError(error, 1, "Failed to insert bundle without valid timestamp");
    return false;
  }
  // The test is for a value, not for true. A false inside the optional means that no cleaning was
  // due, and the insert goes on; only nullopt, a cleaning that failed, stops it.
  if (!maybeDeleteStaleData(error)) return false;
  double end = static_cast<double>(endMillis) / 1000;
  // Only logged: the bundle is stored all the same. The next stale sweep measures with the same
  // maximum age, though, and deletes the row if it is still that far from the current time.
  if (std::fabs(Now() - end) > RemoteConfig()->maxQueueTime()) {
    Monitor().logWithLevel(4, 12016, "Storing bundle outside of the max uploading time span");
  }
  platform::Result<platform::Bytes> compressed = platform::Status::Internal("gzip: nothing written");
  if (results) {
    // The results can come to hundreds of megabytes: compressed on a thread
    // of its own while the next audience's are read, made and stored.
    auto writer = std::make_unique<platform::TVUGzipOverlappedWriter>(kQueueRowLevel);
    writer->write(splice->prefix());
    const size_t suffix = splice->suffix().size();
    const StreamedResults streamed = results([&](const platform::Bytes& element) {
      const platform::Bytes header = splice->elementHeader(element.size());
      // Counts what the writer has taken so far, the new element with its header, and the suffix
      // still to come. With a cap of 100, 60 bytes written, a header of 2, an element of 30 and a
      // suffix of 10 the sum is 102, and the element is refused. The same cap holds when the row
      // is inflated, so a larger bundle could be stored but not read back.
      if (writer->totalIn() + header.size() + element.size() + suffix > maxBundleSize_) return false;
      // A failure to compress is the row's, told when it is finished.
      writer->write(header);
      writer->write(element);
      return true;
    });
    // Stops before the row is written, so no bundle with half of its results reaches the queue.
    if (streamed == StreamedResults::kFailed) {
      APMSetError(error, 2, "Failed to write the bundle's audience results");
      return false;
    }
    // The stream already contains some of the results by now, and they cannot be taken back out. A
    // new writer starts over with the prefix alone; the suffix follows below, and the bundle goes
    // into the queue without audience results.
    if (streamed == StreamedResults::kLeftOut) {
      writer = std::make_unique<platform::TVUGzipOverlappedWriter>(kQueueRowLevel);
      writer->write(splice->prefix());
    }
    writer->write(splice->suffix());
    splice.reset();
    compressed = writer->finish();
  } else {
    compressed = CompressedQueueRow(splice->encoding);
    splice.reset();
  }
  // An empty result is refused like a failure, because bundleFromRow would later take a row
  // without bytes for one that cannot be decoded and have it deleted.
  if (!compressed.ok() || compressed->empty()) {
    APMSetError(error, 2, "Failed to compress bundle");
    return false;
  }
  Monitor().logWithLevel(7, 12018, "Saving bundle. size (bytes)", std::to_string(compressed->size()));
  // No key is given and the table declares none, so each call adds a row. Row IDs then follow the
  // order of storing, and queryBundlesWithCountLimit reads the oldest first by them. The end time
  // goes into the column in seconds, from a message that has it in milliseconds.
  return sqliteStore_->upsertRecord({{"bundle_end_timestamp", platform::Value(end)},
                                     {"data", platform::Value(std::move(compressed).value())},
                                     {"is_realtime", platform::Value(isRealtime ? 1 : 0)},
                                     {"retry_count", platform::Value(APMPBGetInt32(bundle, kBundleRetryCount))}},
                                    "queue", error);
}

// Turns a queue row back into a bundle in three steps: take the blob, inflate it, decode it. The
// undecodable flag tells the caller whether a failure is final. Missing bytes, damaged gzip and
// bytes that do not decode set it, while a shortage of memory leaves it false so that the row can
// be tried again.
std::optional<APMDatabase::QueuedBundle> APMDatabase::bundleFromRow(const APMSqliteStore::Record& row,
                                                                    bool* undecodable, APMError* error) {
  *undecodable = false;
  if (row.empty()) {
    APMSetError(error, 3, "Cannot process empty rowData");
    return std::nullopt;
  }
  const platform::Value* data = Column(row, "data");
  const platform::Bytes* bytes = data != nullptr ? data->getBytes() : nullptr;
  if (bytes == nullptr || bytes->empty()) {
    *undecodable = true;
    APMSetError(error, 3, "Cannot decompress an empty bundle data");
    return std::nullopt;
  }
  auto inflated = inflatedQueueRow(*bytes);
  if (!inflated.ok() || inflated->empty()) {
    // Inflating to nothing reports no error of its own, yet such a row holds no bundle and never
    // will. It is therefore treated as corruption, and the row is given up.
    auto code = inflated.ok() ? platform::Status::Code::kCorruption : inflated.status().code();
    *undecodable = NeverInflates(code);
    APMSetError(error, 2, inflated.ok() ? std::string("Inflated bundle is empty") : inflated.status().message());
    return std::nullopt;
  }
  // The events travel on unread: they are checked to decode and then kept in
  // their stored form, which the batch carries unchanged, in place.
  auto bundle = APMPBMeasurementBundle::initWithBufferKeepingEncoded(
      std::make_shared<const platform::Bytes>(std::move(*inflated)), kBundleEvents);
  if (!bundle) {
    *undecodable = true;
    APMSetError(error, 2, "Unable to parse bundle from decompressed data");
    return std::nullopt;
  }
  const platform::Value* retry = Column(row, "retry_count");
  // Failed uploads raise only the column, so the count inside the stored bundle is out of date and
  // the column's value replaces it here. A count of 0 or a missing one leaves the message as it
  // is. The minimum comes before the cast, so a number past the int32 range becomes the ceiling
  // instead of wrapping.
  if (retry != nullptr) {
    int64_t count = retry->numberAsInt64().value_or(0);
    if (count >= 1) {
      APMPBSetInt32(bundle.get(), kBundleRetryCount, static_cast<int32_t>(std::min<int64_t>(count, kRetryCountCeiling)));
    }
  }
  const platform::Value* rowID = Column(row, "rowid");
  return QueuedBundle{std::move(bundle), rowID != nullptr ? rowID->numberAsInt64().value_or(0) : 0};
}

std::optional<APMDatabase::QueuedBundle> APMDatabase::decodedBundle(const APMSqliteStore::Record& row,
                                                                    std::vector<platform::Value>* undecodableRowIDs) {
  bool undecodable = false;
  APMError error;
  if (auto bundle = bundleFromRow(row, &undecodable, &error)) return bundle;
  const platform::Value* rowID = Column(row, "rowid");
  // After a failure that may pass, such as too little memory, the row stays in the queue and is
  // merely missing from this result.
  if (!undecodable || rowID == nullptr) return std::nullopt;
  // Left in place such a row would hold a slot of every upload window.
  Monitor().logWithLevel(1, 12057, "Deleting queued bundle that cannot be decoded. Row ID, error",
                         rowID->numberAsInt64().value_or(0), error);
  // Only noted here, not deleted, because queryBundlesWithCountLimit calls this while its SELECT
  // is still running. The caller hands the list to deleteUndecodableBundles once the reading is
  // done.
  undecodableRowIDs->push_back(*rowID);
  return std::nullopt;
}

void APMDatabase::deleteUndecodableBundles(const std::vector<platform::Value>& rowIDs) {
  // One statement for each row, so that a row which cannot be deleted is logged and the others
  // still go. The caller is told nothing, since its bundles are good either way.
  for (const platform::Value& rowID : rowIDs) {
    APMError deleteError;
    if (!sqliteStore_->deleteRecordsFromTableWithName("queue", "rowid IN (?)", {rowID}, &deleteError)) {
      Monitor().logWithLevel(1, 12058, "Unable to delete queued bundle that cannot be decoded. Row ID, error",
                             rowID.numberAsInt64().value_or(0), deleteError);
    }
  }
}

std::optional<std::vector<APMDatabase::QueuedBundle>> APMDatabase::decodedBundles(
    const APMSqliteStore::Records& rows) {
  std::vector<QueuedBundle> bundles;
  for (const auto& row : rows) {
    // All rows have been read into memory before this loop, so a bad one can be deleted at once.
    // The list is new for each row and holds one ID at most.
    std::vector<platform::Value> undecodable;
    if (auto bundle = decodedBundle(row, &undecodable)) {
      bundles.push_back(std::move(*bundle));
    } else {
      deleteUndecodableBundles(undecodable);
    }
  }
  return bundles;
}

std::optional<std::vector<APMDatabase::QueuedBundle>> APMDatabase::queryBundlesWithCountLimit(int64_t countLimit,
                                                                                              int64_t sizeLimit,
                                                                                              APMError* error) {
  // Rows are inflated and decoded as they are read, and the read stops at the
  // first bundle past the size limit: the rest of the window would be decoded
  // only to be dropped. Undecodable rows met on the way are deleted once the
  // read is over.
  std::vector<QueuedBundle> taken;
  std::vector<platform::Value> undecodable;
  int64_t total = 0;
  bool full = false;
  // With a size limit of 100 and bundles of 60, 30 and 50, the first two are taken and the third
  // ends the read, since 90 and 50 pass the limit. The first bundle is taken whatever its size, or
  // one larger than the limit would block the queue for good. It then sets full, and the next row
  // ends the read without being decoded.
  auto take = [&](size_t, const APMSqliteStore::Record& row) {
    if (full) return false;
    auto bundle = decodedBundle(row, &undecodable);
    // A row without a usable bundle is passed over and the read goes on. It still used up one of
    // the rows that the count limit allows.
    if (!bundle) return true;
    auto encodedSize = bundle->bundle->protoBufferSize();
    const int64_t size = encodedSize ? static_cast<int64_t>(*encodedSize) : 0;
    if (!taken.empty() && total + size > sizeLimit) return false;
    total += size;
    taken.push_back(std::move(*bundle));
    full = total > sizeLimit;
    return true;
  };
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, data, retry_count FROM queue ORDER BY rowid ASC LIMIT ?",
                                            {platform::Value(countLimit)}, error, take);
  if (!rows) return std::nullopt;
  deleteUndecodableBundles(undecodable);
  return taken;
}

std::optional<std::vector<APMDatabase::QueuedBundle>> APMDatabase::queryBundlesWithRowIDs(
    const std::vector<platform::Value>& rowIDs, APMError* error) {
  auto condition = RowIDCondition(rowIDs, error);
  if (!condition) return std::nullopt;
  // There is no ORDER BY, so the bundles need not come in the order of the given IDs, and IDs that
  // are not in the table are missing from the result. Match them by the row ID that each
  // QueuedBundle carries.
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, data, retry_count FROM queue WHERE " + *condition, rowIDs,
                                            error);
  if (!rows) return std::nullopt;
  return decodedBundles(*rows);
}

bool APMDatabase::deleteBundlesWithRowIDs(const std::vector<platform::Value>& rowIDs, APMError* error) {
  auto condition = RowIDCondition(rowIDs, error);
  return condition && sqliteStore_->deleteRecordsFromTableWithName("queue", *condition, rowIDs, error).has_value();
}

bool APMDatabase::incrementRetryCounterForBundlesWithIDs(const std::vector<platform::Value>& rowIDs,
                                                         APMError* error) {
  if (rowIDs.empty()) {
    APMSetError(error, 1, "Failed to increment retry counter");
    return false;
  }
  // Serves the log message only. It looks at the whole queue, not just at the given rows, and a
  // failure of this query does not stop the update below.
  auto atCeiling = Number(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM queue WHERE retry_count = ? LIMIT 1)",
                          {platform::Value(kRetryCountCeiling)}, error);
  if (atCeiling && atCeiling->numberAsInt64().value_or(0) != 0) {
    Monitor().logWithLevel(1, 12054, "The number of upload retries exceeds the limit. Will remain unchanged.");
  }
  auto condition = RowIDCondition(rowIDs, error);
  if (!condition) return false;
  // The IDs fill the placeholders of the IN list and the ceiling goes to the last one, after AND,
  // so it has to be appended at the end. Rows already at the ceiling fail the condition and keep
  // their count, while the others go up by one.
  APMSqliteStore::Parameters parameters = rowIDs;
  parameters.emplace_back(kRetryCountCeiling);
  return sqliteStore_->increaseColumn("retry_count", 1, "queue", *condition + " AND retry_count < ?", parameters,
                                      error);
}

bool APMDatabase::rewriteQueuedBundles(const BundleRewrite& rewrite, APMError* error) {
  // The IDs are read completely before the first row is changed, so the updates cannot disturb the
  // walk. Each bundle is then loaded by itself.
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid FROM queue ORDER BY rowid", {}, error);
  if (!rows) return false;
  for (const auto& row : *rows) {  // one at a time: a bundle can be large
    const platform::Value* rowID = Column(row, "rowid");
    if (rowID == nullptr) return false;
    auto stored = sqliteStore_->recordsForQuery("SELECT data FROM queue WHERE rowid = ?", {*rowID}, error);
    if (!stored) return false;
    const platform::Value* data = stored->empty() ? nullptr : Column(stored->front(), "data");
    // A row that has gone since the IDs were read, or that has no bytes, has nothing to rewrite
    // and is not an error.
    if (data == nullptr || data->getBytes() == nullptr) continue;
    // A row that can never inflate is left to the upload, which deletes it;
    // one that may later (short of memory) is not left unrewritten.
    auto inflated = inflatedQueueRow(*data->getBytes());
    if (!inflated.ok()) {
      if (NeverInflates(inflated.status().code())) continue;
      APMSetError(error, 2, inflated.status().message());
      return false;
    }
    auto rewritten = rewrite(*inflated);
    // The callback answers nullopt for a bundle it wants left as it is; the stored bytes are then
    // not compressed and written again.
    if (!rewritten) continue;
    auto compressed = CompressedQueueRow(*rewritten);
    if (!compressed.ok()) {
      APMSetError(error, 2, "Failed to compress bundle");
      return false;
    }
    // Rows rewritten before a failure stay rewritten, unless the caller runs the whole method
    // inside a transaction that it then rolls back. The rewrite should therefore bear being
    // applied again to a bundle it has already changed.
    if (!sqliteStore_->updateRecord({{"data", platform::Value(std::move(compressed).value())}}, "queue", "rowid",
                                    *rowID, error)) {
      return false;
    }
  }
  return true;
}

// Has three answers: nullopt when a deletion failed, false when it was not yet time, true when
// both tables were cleaned. Callers must test for a value before they look at the bool.
std::optional<bool> APMDatabase::maybeDeleteStaleData(APMError* error) {
  auto config = RemoteConfig();
  double last = persistedConfig_ ? persistedConfig_->lastDeleteStaleBundlesTimestamp() : 0;
  double now = Now();
  // The distance counts both ways, so a saved time that lies ahead, after the clock was set back,
  // does not put off cleaning until the clock has caught up. Without a persisted configuration the
  // last time is 0.
  bool due = std::fabs(now - last) > config->databaseDeleteStaleBundlesInterval();
  if (!due) return false;
  if (!deleteStaleRawEventsDataOlderThanMaxAge(config->maxQueueTime(), error)) return std::nullopt;
  if (!deleteStaleBundlesOlderThanMaxAge(config->maxQueueTime(), error)) return std::nullopt;
  // Saved only after both deletions succeeded. If either fails, the old time stays and the next
  // bundle insert tries again at once.
  if (persistedConfig_) persistedConfig_->setLastDeleteStaleBundlesTimestamp(now);
  return true;
}

bool APMDatabase::deleteStaleBundlesOlderThanMaxAge(double maxAge, APMError* error) {
  if (maxAge < 0) {
    APMSetError(error, 1, "Cannot delete stale bundles after negative time period");
    return false;
  }
  return sqliteStore_
      ->deleteRecordsFromTableWithName("queue", "abs(bundle_end_timestamp - cast(? as REAL)) > cast(? as REAL)",
                                       {platform::Value(Now()), platform::Value(maxAge)}, error)
      .has_value();
}

std::optional<platform::Value> APMDatabase::queryLatestBundleTime(APMError* error) {
  return cachedAnswer(latestBundleTime_, "queue", [this](APMError* queryError) {
    return Number(*sqliteStore_, "SELECT MAX(bundle_end_timestamp) FROM queue", {}, queryError);
  }, error);
}

std::optional<platform::Value> APMDatabase::containsRealtimeBundlesWithError(APMError* error) {
  return cachedAnswer(realtimeBundles_, "queue", [this](APMError* queryError) {
    return FixedNumber(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM queue WHERE is_realtime = 1 LIMIT 1)",
                       queryError);
  }, error);
}

// ---- App metadata, daily counts, measurement configuration, aggregates ----

namespace {

// Used both as the cap on new event names and as the limit of the read in allEventAggregates, so
// the read can return every row that the writer lets in. Raising one without the other would break
// that.
constexpr int64_t kEventAggregatesLimit = 1000;

std::optional<int64_t> IntColumn(const APMSqliteStore::Record& row, const char* name) {
  return APMSqliteStore::integerColumn(row, name);
}

std::optional<double> DoubleColumn(const APMSqliteStore::Record& row, const char* name) {
  const platform::Value* value = Column(row, name);
  return value != nullptr ? value->numberAsDouble() : std::nullopt;
}

int32_t Int32(int64_t value) { return APMSqliteStore::int32Cut(value); }

// Most missing columns read as 0, but a missing sampling rate reads as 1. The sampled event ID is
// passed on as an optional, so that no ID stays distinct from ID 0. A row without a text name
// gives nothing, because the aggregates are looked up by name.
std::optional<APMEventAggregates> AggregatesFromRow(const APMSqliteStore::Record& row) {
  const platform::Value* name = Column(row, "name");
  if (name == nullptr || name->getString() == nullptr) return std::nullopt;
  auto aggregates = APMEventAggregates::initWithName(
      *name->getString(), Int32(IntColumn(row, "lifetime_count").value_or(0)),
      Int32(IntColumn(row, "current_bundle_count").value_or(0)),
      Int32(IntColumn(row, "current_session_count").value_or(0)), DoubleColumn(row, "last_fire_timestamp").value_or(0));
  if (!aggregates) return std::nullopt;
  aggregates->setLastBundledTimestamp(DoubleColumn(row, "last_bundled_timestamp").value_or(0));
  aggregates->setLastSampledComplexEventID(IntColumn(row, "last_sampled_complex_event_id"));
  aggregates->setLastSamplingRate(Int32(IntColumn(row, "last_sampling_rate").value_or(1)));
  aggregates->setLastExemptFromSampling(IntColumn(row, "last_exempt_from_sampling").value_or(0) != 0);
  aggregates->setLastBundledDay(Int32(IntColumn(row, "last_bundled_day").value_or(0)));
  return aggregates;
}

}  // namespace

bool APMDatabase::initializeAppMetadata() {
  return performTransaction([this] {
    APMError error;
    if (queryAppMetadata(&error)) return true;
    // No row and a failed read both come back as no metadata, and only the error code tells them
    // apart. On a real failure the method gives up, since writing fresh values could then replace
    // a good row. A stored negative index gives no metadata without an error either, and that row
    // is set back to index 0.
    if (error.code() != 0) {
      Monitor().logWithLevel(1, 12005, "Failed to query app metadata");
      return false;
    }
    auto metadata = APMAppMetadata::initWithLastBundleIndex(0, 0.0, 0.0);
    // The limit of 1 together with the fixed row ID keeps the table at a single row. SQLite turns
    // the text 1 into the integer row ID, so this is the same row that other statements here
    // address as rowid = 1.
    if (!upsertDataType(APMSqliteStore::Record{{"rowid", platform::Value("1")},
                                               {"last_bundle_index", platform::Value(metadata->lastBundleIndex())},
                                               {"last_bundle_start_timestamp",
                                                platform::Value(metadata->lastBundleStartTimestamp())},
                                               {"last_bundle_end_timestamp",
                                                platform::Value(metadata->lastBundleEndTimestamp())}},
                        "app_metadata", "rowid", platform::Value("1"), 1, &error)) {
      Monitor().logWithLevel(1, 12006, "Unable to update the app metadata. Error", error);
      return false;
    }
    return true;
  });
}

std::optional<APMAppMetadata> APMDatabase::queryAppMetadata(APMError* error) {
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM app_metadata WHERE rowid = ?",
                                            {platform::Value("1")}, error);
  if (!rows || rows->empty()) return std::nullopt;
  const auto& row = rows->front();
  return APMAppMetadata::initWithLastBundleIndex(Int32(IntColumn(row, "last_bundle_index").value_or(0)),
                                                 DoubleColumn(row, "last_bundle_start_timestamp").value_or(0),
                                                 DoubleColumn(row, "last_bundle_end_timestamp").value_or(0));
}

bool APMDatabase::updateAppMetadata(const APMAppMetadata* appMetadata, APMError* error) {
  if (appMetadata == nullptr) {
    APMSetError(error, 3, "Received empty app metadata for getting dictionary representation");
    return false;
  }
  // Names only the columns for bundle numbering. The daily counts and the remote configuration are
  // in the same row and belong to other methods, so they must not be listed here.
  return updateDataType(
      APMSqliteStore::Record{{"rowid", platform::Value("1")},
                             {"last_bundle_index", platform::Value(appMetadata->lastBundleIndex())},
                             {"last_bundle_start_timestamp", platform::Value(appMetadata->lastBundleStartTimestamp())},
                             {"last_bundle_end_timestamp", platform::Value(appMetadata->lastBundleEndTimestamp())}},
      "app_metadata", "rowid", platform::Value("1"), error);
}

std::optional<APMDailyCounts> APMDatabase::dailyCounts(APMError* error) {
  double offset = persistedConfig_ ? persistedConfig_->midnightOffset() : 0;
  // Counts days from the stored midnight offset, not from midnight UTC. With an offset of 3600,
  // the time 89999 is still in day 0 and 90000 begins day 1. The floor rounds down for times
  // before the offset too, where a plain cast would round toward zero.
  int32_t today = Int32(platform::SaturatingCast::toInt64(std::floor((Now() - offset) / 86400)));
  const std::optional<APMSqliteStore::TableStamp> stamp = sharedCheckStampOfTable("app_metadata");
  if (stamp && knownDailyCounts_.stamp == stamp && knownDailyCounts_.counts) return knownDailyCounts_.counts;
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM app_metadata WHERE rowid = ?",
                                            {platform::Value("1")}, error);
  if (!rows) return std::nullopt;
  if (rows->empty()) {
    APMSetError(error, 3, "Received empty dictionary for getting daily counts");
    return std::nullopt;
  }
  const auto& row = rows->front();
  auto count = [&](const char* column) { return Int32(IntColumn(row, column).value_or(0)); };
  const std::optional<int64_t> day = IntColumn(row, "day");
  // The stored day is returned with its counts even when it is already past; today serves only
  // when no day was ever stored. The counts start again from zero when APMDailyCounts is next
  // incremented with a different day, so a caller that only reads them has to compare the day
  // itself.
  APMDailyCounts counts(Int32(day.value_or(today)), count("daily_conversions_count"), count("daily_events_count"),
                        count("daily_public_events_count"), count("daily_error_events_count"),
                        count("daily_real_time_conversion_events_count"));
  // Without a stored day the answer moves with the clock: not kept.
  knownDailyCounts_ = KnownDailyCounts{};
  if (day) {
    knownDailyCounts_.stamp = stamp;
    knownDailyCounts_.counts = counts;
  }
  return counts;
}

bool APMDatabase::updateDailyCounts(const APMDailyCounts* counts, APMError* error) {
  if (counts == nullptr) {
    APMSetError(error, 3, "Received empty daily counts for getting dictionary representation");
    return false;
  }
  // Forgotten before the write, so that a failed update leaves no remembered counts that might
  // differ from the row.
  knownDailyCounts_ = KnownDailyCounts{};
  if (!updateDataType(
          APMSqliteStore::Record{{"day", platform::Value(counts->day())},
                                 {"daily_conversions_count", platform::Value(counts->conversionsCount())},
                                 {"daily_events_count", platform::Value(counts->allEventsCount())},
                                 {"daily_public_events_count", platform::Value(counts->publicEventsCount())},
                                 {"daily_error_events_count", platform::Value(counts->errorEventsCount())},
                                 {"daily_real_time_conversion_events_count",
                                  platform::Value(counts->realtimeCount())}},
          "app_metadata", "rowid", platform::Value("1"), error)) {
    return false;
  }
  // What the row now reads as; a rollback or any other write moves the stamp.
  knownDailyCounts_.stamp = sharedCheckStampOfTable("app_metadata");
  knownDailyCounts_.counts = *counts;
  return true;
}

bool APMDatabase::updateRemoteConfig(const APMPBMeasurementConfig* config, APMError* error) {
  auto bytes = config != nullptr ? config->protoBuffer() : std::nullopt;
  if (!bytes || bytes->empty()) {
    APMSetError(error, 1, "Invalid measurement config data");
    return false;
  }
  if (APMPBGetString(config, kConfigAppID).value_or("").empty()) {
    APMSetError(error, 1, "Missing Trivandel app ID in measurement configuration");
    return false;
  }
  // Read at every start: a larger one would cost each start its reading.
  if (bytes->size() > kMaxRemoteConfigBytes) {
    APMSetError(error, 1, "Measurement config data is larger than the engine keeps");
    return false;
  }
  // Data and time go in one statement, so the stored time cannot belong to a different
  // configuration. Replacing the data alone would leave the old time beside it.
  return updateDataType(APMSqliteStore::Record{{"remote_config_data", platform::Value(std::move(*bytes))},
                                               {"remote_config_timestamp", platform::Value(Now())}},
                        "app_metadata", "rowid", platform::Value("1"), error);
}

bool APMDatabase::updateRemoteConfigSuccessfulTimestamp(double timestamp, APMError* error) {
  // Moves only the time and leaves the stored configuration as it is. Like the other updates of
  // this row it fails when the row is missing.
  return updateDataType(APMSqliteStore::Record{{"remote_config_timestamp", platform::Value(timestamp)}},
                        "app_metadata", "rowid", platform::Value("1"), error);
}

std::shared_ptr<APMPBMeasurementConfig> APMDatabase::queryMeasurementConfigWithError(APMError* error) {
  // One past the longest kept is not read: a blob's length comes from its
  // row's header.
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT CASE WHEN length(remote_config_data) > " + std::to_string(kMaxRemoteConfigBytes) +
          " THEN NULL ELSE remote_config_data END AS remote_config_data, length(remote_config_data) > " +
          std::to_string(kMaxRemoteConfigBytes) + " AS too_long FROM app_metadata LIMIT 1",
      {}, error);
  if (!rows || rows->empty()) return nullptr;
  // With no configuration stored, the comparison gives NULL, which counts as not too long. The
  // empty data column below then returns nullptr without an error, and this is how a caller sees
  // that nothing has been stored yet.
  const platform::Value* tooLong = Column(rows->front(), "too_long");
  const bool past = tooLong != nullptr && tooLong->numberAsInt64().value_or(0) != 0;
  std::shared_ptr<APMPBMeasurementConfig> config;
  if (!past) {
    const platform::Value* data = Column(rows->front(), "remote_config_data");
    const platform::Bytes* bytes = data != nullptr ? data->getBytes() : nullptr;
    if (bytes == nullptr || bytes->empty()) return nullptr;
    config = APMPBMeasurementConfig::initWithBuffer(*bytes);
    if (config) return config;
  }
  // It never decodes better, nor is one longer than the engine keeps ever
  // read (an earlier build kept larger ones): dropped, with the validators
  // of the reply it came in, so that the next fetch brings a whole
  // configuration anew.
  APMError dropped;
  const bool gone = sqliteStore_->executeSQL(
      "UPDATE app_metadata SET remote_config_data = NULL, remote_config_timestamp = NULL WHERE rowid = 1", &dropped);
  // The validators go only when the data is really gone. If the update failed, both stay as they
  // were and the next read meets the same data again.
  if (gone && persistedConfig_) {
    persistedConfig_->setConfigServerETag(std::nullopt);
    persistedConfig_->setConfigServerLastModifiedString(std::nullopt);
  }
  if (past) {
    APMSetError(error, 2, gone ? "Remote config data is longer than the engine keeps; it is dropped"
                               : "Remote config data is longer than the engine keeps");
  } else {
    APMSetError(error, 2, gone ? "Remote config data is corrupted; it is dropped" : "Remote config data is corrupted");
  }
  return nullptr;
}

std::optional<platform::Value> APMDatabase::lastRemoteConfigUpdateTimestamp(APMError* error) {
  return Number(*sqliteStore_, "SELECT remote_config_timestamp FROM app_metadata LIMIT 1", {}, error);
}

std::optional<platform::Value> APMDatabase::publicEventCount(APMError* error) {
  // The escaped underscore stands for itself, so names that begin with an underscore are left out
  // of the count. Unescaped it would match any character, every name that is not empty would be
  // excluded, and the count would come out as 0.
  return FixedNumber(*sqliteStore_, "SELECT count(1) FROM events WHERE name NOT LIKE '!_%' ESCAPE '!'", error);
}

std::optional<std::vector<APMEventAggregates>> APMDatabase::allEventAggregates(APMError* error) {
  return allDataTypesFromTableWithName<APMEventAggregates>(
      "events", kEventAggregatesLimit, error,
      [](const APMSqliteStore::Record& row, APMError*) { return AggregatesFromRow(row); });
}

std::optional<APMEventAggregates> APMDatabase::eventAggregatesWithName(const std::string& name, APMError* error) {
  const std::optional<APMSqliteStore::TableStamp> stamp = sharedCheckStampOfTable("events");
  // The name is compared as well as the stamp, because a single event's aggregates are remembered
  // at a time. updateEventAggregates does not touch this memory: its write moves the stamp of the
  // table, and the comparison fails by itself.
  if (stamp && knownEventAggregates_.stamp == stamp && knownEventAggregates_.aggregates &&
      knownEventAggregates_.aggregates->name() == name) {
    return knownEventAggregates_.aggregates;
  }
  // Dropped before the query, so a failed or empty read leaves nothing behind. A name without a
  // row is not remembered and is asked for each time.
  knownEventAggregates_ = KnownEventAggregates{};
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM events WHERE name = ?", {platform::Value(name)},
                                            error);
  if (!rows || rows->empty()) return std::nullopt;
  std::optional<APMEventAggregates> aggregates = AggregatesFromRow(rows->front());
  if (aggregates && aggregates->name() == name) {
    knownEventAggregates_.stamp = stamp;
    knownEventAggregates_.aggregates = aggregates;
  }
  return aggregates;
}

bool APMDatabase::updateEventAggregates(const APMEventAggregates* aggregates, APMError* error) {
  if (aggregates == nullptr) {
    APMSetError(error, 3, "Received empty event aggregates object for getting dictionary representation");
    return false;
  }
  if (aggregates->name().empty()) {
    APMSetError(error, 1, "Received event aggregates object with empty name for getting dictionary representation");
    return false;
  }
  // The row is exactly the record: a cleared sampled-event ID is stored as NULL.
  const auto& sampledID = aggregates->lastSampledComplexEventID();
  return upsertDataType(
      APMSqliteStore::Record{
          {"name", platform::Value(aggregates->name())},
          {"lifetime_count", platform::Value(aggregates->lifetimeCount())},
          {"current_bundle_count", platform::Value(aggregates->currentBundleCount())},
          {"last_fire_timestamp", platform::Value(aggregates->lastFireTimestamp())},
          {"last_bundled_timestamp", platform::Value(aggregates->lastBundledTimestamp())},
          {"last_sampling_rate", platform::Value(aggregates->lastSamplingRate())},
          {"last_exempt_from_sampling", platform::Value(aggregates->lastExemptFromSampling() ? 1 : 0)},
          {"last_bundled_day", platform::Value(aggregates->lastBundledDay())},
          {"current_session_count", platform::Value(aggregates->currentSessionCount())},
          {"last_sampled_complex_event_id", sampledID ? platform::Value(*sampledID) : platform::Value()}},
      "events", "name", platform::Value(aggregates->name()), kEventAggregatesLimit, error);
}

bool APMDatabase::clearCurrentSessionCounts(APMError* error) {
  return sqliteStore_->updateAllRecordsInTableWithName("events", "current_session_count", platform::Value(0), error);
}

// ---- User properties, audience filters, conditional properties, purchases ----

namespace {

// The first two refuse a new row when the table is full. The last two never refuse: the oldest
// rows beyond the number are deleted instead, purchases on each insert and subscriptions when
// deleteSubscriptionsOverLimit is called.
constexpr int64_t kUserAttributesLimit = 1000;
constexpr int64_t kConditionalPropertiesLimit = 1000;
constexpr int64_t kPurchasesKept = 1000;
constexpr int64_t kSubscriptionsKept = 1000;

// Flag field indexes (session scoped, dynamic, sequence) of the filter messages.
constexpr int32_t kEventFilterFlags[3] = {7, 5, 6};
constexpr int32_t kPropertyFilterFlags[3] = {5, 3, 4};

// Strings as text, doubles as REAL, anything else as a 64-bit integer.
platform::Value ValueColumn(const APMValue& value) {
  if (const std::string* text = value.stringPointer()) return platform::Value(*text);
  if (value.isDouble()) return platform::Value(value.doubleValue());
  return platform::Value(value.int64Value());
}

std::string TextColumn(const APMSqliteStore::Record& row, const char* name) {
  const platform::Value* value = Column(row, name);
  return value != nullptr && value->getString() != nullptr ? *value->getString() : std::string();
}

// Makes a parameter match itself under LIKE ... ESCAPE '!'.
std::string EscapeLike(const std::string& text) {
  std::string escaped;
  // The escape character has to be escaped too, or an exclamation mark in the text would swallow
  // the character after it. The text a_b!c becomes a!_b!!c and then matches just itself, apart
  // from letter case, which LIKE ignores for ASCII letters.
  for (char c : text) {
    if (c == '!' || c == '%' || c == '_') escaped.push_back('!');
    escaped.push_back(c);
  }
  return escaped;
}

std::optional<APMUserAttribute> UserAttributeFromRow(const APMSqliteStore::Record* row, APMError* error) {
  if (row == nullptr) {
    APMSetError(error, 3, "Received empty dictionary for getting user property");
    return std::nullopt;
  }
  const platform::Value* stored = Column(*row, "value");
  // Without a readable value there is no attribute, and the row gives nothing. A missing origin or
  // name goes on as an empty text and a missing time as 0, and initWithOrigin decides whether to
  // accept them.
  auto value = stored != nullptr ? APMValue::valueFromObject(*stored) : std::nullopt;
  if (!value) return std::nullopt;
  return APMUserAttribute::initWithOrigin(TextColumn(*row, "origin"), TextColumn(*row, "name"), std::move(*value),
                                          DoubleColumn(*row, "set_timestamp").value_or(0));
}

template <typename Filter>
std::optional<Filter> FilterFromRow(const APMSqliteStore::Record& row, const char* nameColumn,
                                    const int32_t (&flags)[3], bool isEvent) {
  const platform::Value* data = Column(row, "data");
  // A copy of the blob travels on in the filter, which is what gets evaluated and stored again.
  // The message decoded below serves only to read the three flags and is dropped when this
  // returns.
  platform::Bytes bytes = data != nullptr && data->getBytes() != nullptr ? *data->getBytes() : platform::Bytes();
  std::shared_ptr<NANOMessageBase> message;
  if (isEvent) {
    // Only its flags are read: its parameter tests (field 2, up to hundreds)
    // are checked to decode, not made into objects.
    message = APMPBEventFilter::initWithBufferKeepingEncoded(bytes, 2);
  } else {
    message = APMPBPropertyFilter::initWithBuffer(bytes);
  }
  // An unreadable blob still gives the record, with every flag off.
  bool sessionScoped = message && APMPBGetBool(message.get(), flags[0]);
  bool dynamic = message && APMPBGetBool(message.get(), flags[1]);
  bool sequence = message && APMPBGetBool(message.get(), flags[2]);
  return Filter(Int32(IntColumn(row, "audience_id").value_or(0)), Int32(IntColumn(row, "filter_id").value_or(0)),
                TextColumn(row, nameColumn), std::move(bytes), sessionScoped, dynamic, sequence);
}

// A stored event column: serialized wire event -> event.
std::optional<APMEvent> EventFromColumn(const platform::Value& column, APMError* error) {
  const platform::Bytes* bytes = column.getBytes();
  if (bytes == nullptr) {
    APMSetError(error, 2, "Failed to convert data to an event. Data must be a NSData instance");
    return std::nullopt;
  }
  // These blobs hold a whole event, its name included, as EventBytes and the complex event methods
  // write it. The data column of raw_events has no name in it, so such a blob needs
  // rawEventDataFromColumns instead.
  auto proto = APMPBEvent::initWithBuffer(*bytes);
  if (!proto) {
    APMSetError(error, 2, "Failed to parse event from data");
    return std::nullopt;
  }
  auto event = APMEvent::initWithEventProto(*proto);
  if (!event) APMSetError(error, 2, "Failed to initialize event from proto data");
  return event;
}

std::optional<APMConditionalUserProperty> ConditionalPropertyFromRow(const APMSqliteStore::Record& row,
                                                                     APMError* error) {
  APMConditionalUserProperty property;
  property.setName(TextColumn(row, "name"));
  property.setOrigin(TextColumn(row, "origin"));
  const platform::Value* value = Column(row, "value");
  property.setValue(value != nullptr ? APMValue::valueFromObject(*value) : std::nullopt);
  property.setTriggerTimeout(DoubleColumn(row, "trigger_timeout").value_or(0));
  property.setTimeToLive(DoubleColumn(row, "time_to_live").value_or(0));
  property.setTriggerEventName(TextColumn(row, "trigger_event_name"));
  // Pairs each column with the setter it belongs to, so that the three events share one loop. The
  // names and setters have to match the columns that updateConditionalUserProperty writes.
  struct EventColumn {
    const char* name;
    void (APMConditionalUserProperty::*set)(std::optional<APMEvent>);
  };
  for (const EventColumn& column : {EventColumn{"triggered_event", &APMConditionalUserProperty::setTriggeredEvent},
                                    EventColumn{"timed_out_event", &APMConditionalUserProperty::setTimedOutEvent},
                                    EventColumn{"expired_event", &APMConditionalUserProperty::setExpiredEvent}}) {
    const platform::Value* stored = Column(row, column.name);
    // NULL means that the property has no such event, which is normal. An event that is there but
    // cannot be read fails the whole property instead, so it never comes back with one of its
    // events quietly missing.
    if (stored == nullptr) continue;
    auto event = EventFromColumn(*stored, error);
    if (!event) return std::nullopt;
    (property.*column.set)(std::move(event));
  }
  property.setActive(IntColumn(row, "active").value_or(0) != 0);
  property.setCreationTimestamp(DoubleColumn(row, "creation_timestamp").value_or(0));
  property.setTriggeredTimestamp(DoubleColumn(row, "triggered_timestamp").value_or(0));
  return property;
}

std::optional<platform::Bytes> EventBytes(const std::optional<APMEvent>& event) {
  if (!event) return std::nullopt;
  return event->protoEvent()->protoBuffer();
}

}  // namespace

std::optional<platform::Value> APMDatabase::publicUserAttributeCount(APMError* error) {
  return FixedNumber(*sqliteStore_, "SELECT count(1) FROM user_attributes WHERE name NOT LIKE '!_%' ESCAPE '!'",
                     error);
}

std::optional<platform::Value> APMDatabase::userAttributeCountForOrigin(const std::string& origin, APMError* error) {
  if (origin.empty()) {
    APMSetError(error, 1, "Received empty user property origin for count query");
    return std::nullopt;
  }
  return Number(*sqliteStore_, "SELECT count(1) FROM user_attributes WHERE origin = ?", {platform::Value(origin)},
                error);
}

std::optional<platform::Value> APMDatabase::containsUserAttributeWithName(const std::string& name, APMError* error) {
  if (name.empty()) {
    APMSetError(error, 1, "Received empty user property name for exists query");
    return std::nullopt;
  }
  const std::optional<APMSqliteStore::TableStamp> stamp = sharedCheckStampOfTable("user_attributes");
  // Either answer is remembered, that the name exists or that it does not, for the last name
  // asked. A write to user_attributes moves the stamp, and the table is asked again.
  if (stamp && knownUserAttributeExists_.stamp == stamp && knownUserAttributeExists_.name == name) {
    return knownUserAttributeExists_.exists;
  }
  knownUserAttributeExists_.stamp.reset();
  auto exists = Number(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM user_attributes WHERE name = ? LIMIT 1)",
                       {platform::Value(name)}, error);
  if (exists && stamp) knownUserAttributeExists_ = KnownUserAttributeExists{stamp, name, *exists};
  return exists;
}

std::optional<APMUserAttribute> APMDatabase::userAttributeWithName(const std::string& name, APMError* error) {
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM user_attributes WHERE name = ?",
                                            {platform::Value(name)}, error);
  if (!rows || rows->empty()) return std::nullopt;
  return UserAttributeFromRow(&rows->front(), error);
}

std::optional<std::vector<APMUserAttribute>> APMDatabase::allLifetimeValueUserAttributes(APMError* error) {
  // "_" is a wildcard under LIKE: escaped, so that a public "altv_x" is not taken for one.
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT * FROM user_attributes WHERE name LIKE ? || '%' ESCAPE '!' ORDER BY set_timestamp DESC",
      {platform::Value("!_ltv!_")}, error);
  if (!rows) return std::nullopt;
  std::vector<APMUserAttribute> attributes;
  for (const auto& row : *rows) {
    auto attribute = UserAttributeFromRow(&row, error);
    // One row that cannot be read fails the whole list. A caller that works with these values
    // together gets all of them or none.
    if (!attribute) return std::nullopt;
    attributes.push_back(std::move(*attribute));
  }
  return attributes;
}

std::optional<std::vector<APMUserAttribute>> APMDatabase::userAttributesIncludingInternal(bool includeInternal,
                                                                                        APMError* error) {
  const std::optional<APMSqliteStore::TableStamp> stamp = sharedCheckStampOfTable("user_attributes");
  std::optional<std::vector<APMUserAttribute>> all;
  if (stamp && knownUserAttributes_.stamp == stamp) {
    // A copy, because the loop at the end moves attributes out of the list it walks. Moving them
    // out of the remembered list would leave emptied entries for the next call.
    all = knownUserAttributes_.all;
  } else {
    // The full list is read and remembered, internal attributes included, whichever kind the
    // caller asked for. A later call with the other setting is then served from the same read.
    knownUserAttributes_ = KnownUserAttributes{};
    APMError readError;
    all = allDataTypesFromTableWithName<APMUserAttribute>(
        "user_attributes", kUserAttributesLimit, &readError,
        [](const APMSqliteStore::Record& row, APMError* rowError) { return UserAttributeFromRow(&row, rowError); });
    if (readError != APMError{}) {
      if (error != nullptr) *error = readError;
    } else if (all) {
      // Only a read where every row decoded is kept: a failed row is reported again.
      knownUserAttributes_.stamp = stamp;
      knownUserAttributes_.all = *all;
    }
  }
  if (!all || includeInternal) return all;
  // Three rules hide an attribute: a leading underscore, a reserved prefix, and a name that is a
  // key in the public-to-internal name table. An attribute with an empty name passes the first
  // test instead of reading a character that is not there.
  std::vector<APMUserAttribute> visible;
  for (auto& attribute : *all) {
    const std::string& name = attribute.name();
    if (!name.empty() && name[0] == '_') continue;
    if (APMDataTypeValidator::hasReservedPrefixes(name)) continue;
    if (APMPublicToInternalUserPropertyNames().count(name) != 0) continue;
    visible.push_back(std::move(attribute));
  }
  return visible;
}

bool APMDatabase::updateUserAttribute(const APMUserAttribute* attribute, APMError* error) {
  if (attribute == nullptr) {
    APMSetError(error, 3, "Received empty user property for getting dictionary representation");
    return false;
  }
  if (attribute->origin().empty()) {
    APMSetError(error, 3, "Received user property with empty origin for getting dictionary representation");
    return false;
  }
  if (attribute->name().empty()) {
    APMSetError(error, 1, "Received user property with empty name for getting dictionary representation");
    return false;
  }
  if (LongerThanKept(attribute->origin(), kUserPropertyTextBytes, "User property's origin", error)) return false;
  const std::string* text = attribute->value().stringPointer();
  // Only text can be empty in this sense. A number gives a null pointer here and passes, 0
  // included.
  if (text != nullptr && text->empty()) {
    APMSetError(error, 1, "Received empty string value for user property");
    return false;
  }
  return upsertDataType(APMSqliteStore::Record{{"origin", platform::Value(attribute->origin())},
                                               {"name", platform::Value(attribute->name())},
                                               {"value", ValueColumn(attribute->value())},
                                               {"set_timestamp", platform::Value(attribute->lastSetTimestamp())}},
                        "user_attributes", "name", platform::Value(attribute->name()), kUserAttributesLimit, error);
}

bool APMDatabase::deleteUserAttributeWithName(const std::string& name, APMError* error) {
  return sqliteStore_->deleteRecordFromTableWithName("user_attributes", "name", platform::Value(name), error);
}

std::optional<std::vector<int32_t>> APMDatabase::allAudienceIDs(APMError* error) {
  // UNION removes duplicates, so an audience with filters in both tables is listed once. UNION ALL
  // would have its caller evaluate such an audience twice.
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT audience_id FROM event_filters UNION SELECT audience_id FROM property_filters", {}, error);
  if (!rows) return std::nullopt;
  std::vector<int32_t> ids;
  for (const auto& row : *rows) {
    auto id = IntColumn(row, "audience_id");
    if (!id) {
      APMSetError(error, 1, "Received nil audience ID for querying all audience IDs");
      return std::nullopt;
    }
    ids.push_back(Int32(*id));
  }
  return ids;
}

std::optional<std::vector<APMEventFilter>> APMDatabase::eventFiltersForEventName(const std::string& name,
                                                                               APMError* error) {
  if (name.empty()) {
    APMSetError(error, 1, "Received empty event name for getting event filters");
    return std::nullopt;
  }
  // Kept only for reads that belong together (one bundle's events): a lone
  // read would pay a statement for the stamp alone.
  const std::optional<APMSqliteStore::TableStamp> stamp =
      sqliteStore_->checksCommitsOnce() ? sqliteStore_->stampOfTable("event_filters") : std::nullopt;
  // Remembers only the names that have no filters. While the stamp holds, such a name is answered
  // with an empty list and no query; a change to event_filters moves the stamp and empties the
  // set. Names that do have filters are read from the table every time.
  if (stamp && namesWithoutEventFilters_.stamp == stamp) {
    if (namesWithoutEventFilters_.names.contains(name)) return std::vector<APMEventFilter>{};
  } else {
    namesWithoutEventFilters_.names.clear();
    namesWithoutEventFilters_.stamp = stamp;
  }
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM event_filters WHERE event_name = ?",
                                            {platform::Value(name)}, error);
  if (!rows) return std::nullopt;
  std::vector<APMEventFilter> filters;
  for (const auto& row : *rows) {
    if (auto filter = FilterFromRow<APMEventFilter>(row, "event_name", kEventFilterFlags, true)) {
      filters.push_back(std::move(*filter));
    }
  }
  // Bounded: a bundle rarely holds more names than this.
  constexpr size_t kKeptEventNames = 256;
  // Once the set is full no further names are added, but those in it go on being answered. Names
  // left out cost a query each and are still answered correctly. Without a stamp nothing is added,
  // since there would be no way to notice that the name has gained a filter.
  if (stamp && rows->empty() && namesWithoutEventFilters_.names.size() < kKeptEventNames) {
    namesWithoutEventFilters_.names.emplace(name);
  }
  return filters;
}

std::optional<std::vector<APMPropertyFilter>> APMDatabase::propertyFiltersForPropertyName(const std::string& name,
                                                                                        APMError* error) {
  if (name.empty()) {
    APMSetError(error, 1, "Received empty property name for getting property filters");
    return std::nullopt;
  }
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM property_filters WHERE property_name = ?",
                                            {platform::Value(name)}, error);
  if (!rows) return std::nullopt;
  std::vector<APMPropertyFilter> filters;
  for (const auto& row : *rows) {
    if (auto filter = FilterFromRow<APMPropertyFilter>(row, "property_name", kPropertyFilterFlags, false)) {
      filters.push_back(std::move(*filter));
    }
  }
  return filters;
}

std::optional<std::map<int32_t, std::vector<int32_t>>> APMDatabase::allSessionScopedFilters(APMError* error) {
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT audience_id, filter_id FROM event_filters WHERE session_scoped = 1 UNION SELECT audience_id, filter_id "
      "FROM property_filters WHERE session_scoped = 1",
      {}, error, APMSqliteStore::QueryText::kFixed);
  if (!rows) return std::nullopt;
  std::map<int32_t, std::vector<int32_t>> filters;
  for (const auto& row : *rows) {
    // Grouped by audience: rows (7, 1), (7, 4) and (9, 2) give 7 with 1 and 4, and 9 with 2. UNION
    // has already merged an equal pair from both tables, so an event filter and a property filter
    // with the same two numbers appear as one entry.
    filters[Int32(IntColumn(row, "audience_id").value_or(0))].push_back(Int32(IntColumn(row, "filter_id").value_or(0)));
  }
  return filters;
}

bool APMDatabase::updateEventFilters(const std::vector<APMEventFilter>& filters, APMError* error) {
  if (filters.empty()) {
    APMSetError(error, 1, "Received empty event filters to update");
    return false;
  }
  // Each filter is checked and written in turn, so one refused in the middle leaves the earlier
  // ones stored. A caller that needs all or none has to run this inside performTransaction.
  for (const auto& filter : filters) {
    if (filter.eventName().empty()) {
      APMSetError(error, 3, "Received event filter with empty event name for getting dictionary representation");
      return false;
    }
    if (filter.data().empty()) {
      APMSetError(error, 3, "Received event filter with empty data for getting dictionary representation");
      return false;
    }
    if (LongerThanKept(filter.eventName(), kUserPropertyTextBytes, "Event filter's event name", error)) return false;
    if (!sqliteStore_->upsertRecord({{"audience_id", platform::Value(filter.audienceID())},
                                     {"filter_id", platform::Value(filter.filterID())},
                                     {"event_name", platform::Value(filter.eventName())},
                                     {"data", platform::Value(filter.data())},
                                     {"session_scoped", platform::Value(filter.isSessionScoped() ? 1 : 0)}},
                                    "event_filters", error)) {
      return false;
    }
  }
  return true;
}

bool APMDatabase::updatePropertyFilters(const std::vector<APMPropertyFilter>& filters, APMError* error) {
  if (filters.empty()) {
    APMSetError(error, 1, "Received empty property filters to update");
    return false;
  }
  // Works like updateEventFilters, in turn and without undoing earlier rows on a failure. Audience
  // and filter ID together are the key, so the same filter sent again changes its own row instead
  // of adding another.
  for (const auto& filter : filters) {
    if (filter.propertyName().empty()) {
      APMSetError(error, 3,
                  "Received property filter with empty property name for getting dictionary representation");
      return false;
    }
    if (filter.data().empty()) {
      APMSetError(error, 3, "Received property filter with empty data for getting dictionary representation");
      return false;
    }
    if (LongerThanKept(filter.propertyName(), kUserPropertyTextBytes, "Property filter's property name", error)) {
      return false;
    }
    if (!sqliteStore_->upsertRecord({{"audience_id", platform::Value(filter.audienceID())},
                                     {"filter_id", platform::Value(filter.filterID())},
                                     {"property_name", platform::Value(filter.propertyName())},
                                     {"data", platform::Value(filter.data())},
                                     {"session_scoped", platform::Value(filter.isSessionScoped() ? 1 : 0)}},
                                    "property_filters", error)) {
      return false;
    }
  }
  return true;
}

namespace {

template <typename Filter>
std::string FilterIdentityCondition(const std::vector<Filter>& filters) {
  std::string condition;
  // Filters (7, 1) and (7, 2) give (audience_id=7 AND filter_id=1) OR (audience_id=7 AND
  // filter_id=2). The brackets around each pair keep the pairs together. The values are integers
  // and are written into the text, so there is nothing to bind. Callers refuse an empty list
  // first, because the text would then be empty and name no filter at all.
  for (const auto& filter : filters) {
    if (!condition.empty()) condition += " OR ";
    condition += "(audience_id=" + std::to_string(filter.audienceID()) +
                 " AND filter_id=" + std::to_string(filter.filterID()) + ")";
  }
  return condition;
}

}  // namespace

bool APMDatabase::deleteEventFilters(const std::vector<APMEventFilter>& filters, APMError* error) {
  if (filters.empty()) {
    APMSetError(error, 1, "Received empty event filters to delete");
    return false;
  }
  return sqliteStore_->deleteRecordsFromTableWithName("event_filters", FilterIdentityCondition(filters), {}, error)
      .has_value();
}

bool APMDatabase::deletePropertyFilters(const std::vector<APMPropertyFilter>& filters, APMError* error) {
  if (filters.empty()) {
    APMSetError(error, 1, "Received empty property filters to delete");
    return false;
  }
  return sqliteStore_->deleteRecordsFromTableWithName("property_filters", FilterIdentityCondition(filters), {}, error)
      .has_value();
}

bool APMDatabase::deleteAllEventFilters(APMError* error) {
  return sqliteStore_->deleteAllRecordsFromTableWithName("event_filters", error);
}

bool APMDatabase::deleteAllPropertyFilters(APMError* error) {
  return sqliteStore_->deleteAllRecordsFromTableWithName("property_filters", error);
}

std::optional<APMConditionalUserProperty> APMDatabase::conditionalUserPropertyWithName(const std::string& name,
                                                                                     APMError* error) {
  auto properties = conditionalUserPropertiesWithCondition("name=?", {platform::Value(name)}, error);
  // A name that is not stored gives nullopt without an error; the name is the key, so there is one
  // match at most.
  if (!properties || properties->empty()) return std::nullopt;
  return properties->front();
}

bool APMDatabase::updateConditionalUserProperty(const APMConditionalUserProperty* property, APMError* error) {
  if (property == nullptr) {
    APMSetError(error, 3, "Received empty conditional user property for getting dictionary representation");
    return false;
  }
  if (property->name().empty()) {
    APMSetError(error, 3, "Received conditional user property with empty name for getting dictionary representation");
    return false;
  }
  if (property->origin().empty()) {
    APMSetError(error, 3,
                "Received conditional user property with empty origin for getting dictionary representation");
    return false;
  }
  if (!property->value()) {
    APMSetError(error, 3, "Received conditional user property with nil value for getting dictionary representation");
    return false;
  }
  // Every column written: a property set anew must not keep its old events.
  auto optionalBytes = [](const std::optional<platform::Bytes>& bytes) {
    return bytes ? platform::Value(*bytes) : platform::Value();
  };
  // An empty trigger name is stored as NULL below and reads back as an empty text. NULL equals
  // nothing in SQL, so a property without a trigger cannot be found by an event name.
  const std::string& trigger = property->triggerEventName();
  if (LongerThanKept(property->origin(), kUserPropertyTextBytes, "Conditional user property's origin", error) ||
      LongerThanKept(trigger, kUserPropertyTextBytes, "Conditional user property's trigger event name", error)) {
    return false;
  }
  return upsertDataType(
      APMSqliteStore::Record{
          {"name", platform::Value(property->name())},
          {"origin", platform::Value(property->origin())},
          {"value", ValueColumn(*property->value())},
          {"creation_timestamp", platform::Value(property->creationTimestamp())},
          {"active", platform::Value(property->isActive() ? 1 : 0)},
          {"trigger_timeout", platform::Value(property->triggerTimeout())},
          {"triggered_timestamp", platform::Value(property->triggeredTimestamp())},
          {"time_to_live", platform::Value(property->timeToLive())},
          {"trigger_event_name", trigger.empty() ? platform::Value() : platform::Value(trigger)},
          {"triggered_event", optionalBytes(EventBytes(property->triggeredEvent()))},
          {"timed_out_event", optionalBytes(EventBytes(property->timedOutEvent()))},
          {"expired_event", optionalBytes(EventBytes(property->expiredEvent()))}},
      "conditional_properties", "name", platform::Value(property->name()), kConditionalPropertiesLimit, error);
}

bool APMDatabase::deleteConditionalUserPropertyWithName(const std::string& name, APMError* error) {
  return sqliteStore_->deleteRecordFromTableWithName("conditional_properties", "name", platform::Value(name), error);
}

std::optional<std::vector<APMConditionalUserProperty>> APMDatabase::timedOutConditionalUserPropertiesWithError(
    APMError* error) {
  // Covers properties still waiting for their trigger. Created at 100 with a timeout of 60, one
  // has timed out at 170 but not yet at 160. triggeredConditionalUserPropertiesWithEventName tests
  // the same distance with <=, so at any one moment a waiting property is either timed out or can
  // be triggered, not both. The two comparisons have to change together.
  return conditionalUserPropertiesWithCondition("active=0 and abs(? - creation_timestamp) > trigger_timeout",
                                                {platform::Value(Now())}, error);
}

std::optional<std::vector<APMConditionalUserProperty>> APMDatabase::expiredConditionalUserPropertiesWithError(
    APMError* error) {
  // Measured from the moment of triggering, not from creation, and only for properties that are
  // active. The distance counts both ways here too, so a clock set far back also ends a property.
  return conditionalUserPropertiesWithCondition("active=1 and abs(? - triggered_timestamp) > time_to_live",
                                                {platform::Value(Now())}, error);
}

std::optional<platform::Value> APMDatabase::isConditionalPropertiesTableEmpty(APMError* error) {
  return cachedAnswer(conditionalPropertiesEmpty_, "conditional_properties", [this](APMError* queryError) {
    return FixedNumber(*sqliteStore_, "SELECT NOT EXISTS (SELECT 1 FROM conditional_properties LIMIT 1)",
                       queryError);
  }, error);
}

std::optional<std::vector<APMConditionalUserProperty>> APMDatabase::triggeredConditionalUserPropertiesWithEventName(
    const std::string& eventName, APMError* error) {
  if (eventName.empty()) {
    APMSetError(error, 1, "Received nil/empty event name for querying triggered conditional user properties");
    return std::nullopt;
  }
  // The parameters are bound in the order of the question marks, event name first and the time
  // second.
  return conditionalUserPropertiesWithCondition(
      "active=0 and trigger_event_name=? and abs(? - creation_timestamp) <= trigger_timeout",
      {platform::Value(eventName), platform::Value(Now())}, error);
}

std::optional<std::vector<APMConditionalUserProperty>> APMDatabase::conditionalUserPropertiesWithPrefix(
    const std::string& namePrefix, const std::string& filterByOrigin, APMError* error) {
  // Terms and parameters grow together, so the question marks and the bound values stay in step.
  // Both filters are optional and are joined with AND. The name is matched as a prefix, the origin
  // as a whole.
  std::vector<std::string> terms;
  APMSqliteStore::Parameters parameters;
  if (!filterByOrigin.empty()) {
    terms.push_back("origin LIKE ? ESCAPE '!'");
    parameters.emplace_back(EscapeLike(filterByOrigin));
  }
  if (!namePrefix.empty()) {
    terms.push_back("name LIKE ? || '%' ESCAPE '!'");
    parameters.emplace_back(EscapeLike(namePrefix));
  }
  std::string condition;
  for (const auto& term : terms) condition += (condition.empty() ? "" : " AND ") + term;
  // The query below refuses an empty condition, so a call without any filter needs one that is
  // true for every row.
  if (condition.empty()) condition = "1 == 1";
  return conditionalUserPropertiesWithCondition(condition, parameters, error);
}

std::optional<std::vector<APMConditionalUserProperty>> APMDatabase::conditionalUserPropertiesWithCondition(
    const std::string& condition, const APMSqliteStore::Parameters& parameterValues, APMError* error) {
  // The condition becomes part of the SQL text as it stands. It must come from this class, with a
  // question mark for each value that a caller supplies.
  if (condition.empty()) {
    APMSetError(error, 1, "Received empty condition for querying a conditional user property");
    return std::nullopt;
  }
  auto rows = sqliteStore_->recordsForQuery("SELECT rowid, * FROM conditional_properties WHERE " + condition,
                                            parameterValues, error);
  if (!rows) return std::nullopt;
  std::vector<APMConditionalUserProperty> properties;
  for (const auto& row : *rows) {
    auto property = ConditionalPropertyFromRow(row, error);
    // A single unreadable row fails the whole query instead of being skipped. The caller then
    // cannot take a short list for the complete one.
    if (!property) return std::nullopt;
    properties.push_back(std::move(*property));
  }
  return properties;
}

std::optional<std::vector<std::pair<std::string, bool>>> APMDatabase::regexPatternsOverLimit(APMError* error) {
  auto rows = sqliteStore_->recordsForQuery("SELECT pattern, case_insensitive FROM audience_regex_limits", {}, error,
                                            APMSqliteStore::QueryText::kFixed);
  if (!rows) return std::nullopt;
  std::vector<std::pair<std::string, bool>> patterns;
  for (const auto& row : *rows) {
    auto pattern = row.find("pattern");
    if (pattern == row.end() || !pattern->second.isString()) continue;
    patterns.emplace_back(*pattern->second.getString(), IntColumn(row, "case_insensitive").value_or(0) != 0);
  }
  return patterns;
}

bool APMDatabase::insertRegexPatternOverLimit(const std::string& pattern, bool caseInsensitive, APMError* error) {
  if (LongerThanKept(pattern, kMaxPatternBytes, "Pattern", error)) return false;
  if (!sqliteStore_->upsertRecord({{"pattern", platform::Value(pattern)},
                                   {"case_insensitive", platform::Value(int64_t{caseInsensitive ? 1 : 0})}},
                                  "audience_regex_limits", error)) {
    return false;
  }
  // Trims after the insert, keeping the rows with the highest row IDs up to kRegexPatternsKept.
  // The call fails if the trimming fails, even though the pattern has been written by then.
  return sqliteStore_
      ->deleteRecordsFromTableWithName(
          "audience_regex_limits",
          "rowid IN (SELECT rowid FROM audience_regex_limits ORDER BY rowid DESC LIMIT -1 OFFSET ?)",
          {platform::Value(kRegexPatternsKept)}, error)
      .has_value();
}

bool APMDatabase::deleteRegexPatternOverLimit(const std::string& pattern, bool caseInsensitive, APMError* error) {
  // Both parts of the key are compared, since the same pattern may be listed once for each way of
  // treating case.
  return sqliteStore_
      ->deleteRecordsFromTableWithName("audience_regex_limits", "pattern = ? AND case_insensitive = ?",
                                       {platform::Value(pattern), platform::Value(int64_t{caseInsensitive ? 1 : 0})},
                                       error)
      .has_value();
}

std::optional<bool> APMDatabase::insertIfNotDuplicatePurchaseFingerprint(const std::string& fingerprint,
                                                                         APMError* error) {
  // Has three answers: true for a fingerprint that was new and is now stored, false for one
  // already stored or empty, nullopt when the database could not tell. A caller must not take
  // nullopt for a duplicate, or it would drop a purchase that was never recorded.
  if (fingerprint.empty()) return false;
  if (LongerThanKept(fingerprint, kFingerprintBytes, "Purchase fingerprint", error)) return std::nullopt;
  auto exists = Number(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM purchase_transactions WHERE fingerprint = ? LIMIT 1)",
                       {platform::Value(fingerprint)}, error);
  if (!exists) return std::nullopt;
  if (exists->numberAsInt64().value_or(0) != 0) return false;
  if (!sqliteStore_->upsertRecord({{"fingerprint", platform::Value(fingerprint)}}, "purchase_transactions", error)) {
    return std::nullopt;
  }
  // Keeps the newest 1000 by row ID. A fingerprint that has dropped out counts as new again if the
  // same purchase comes back.
  if (!sqliteStore_->deleteRecordsFromTableWithName(
          "purchase_transactions",
          "rowid IN (SELECT rowid FROM purchase_transactions ORDER BY rowid DESC LIMIT -1 OFFSET ?)",
          {platform::Value(kPurchasesKept)}, error)) {
    return std::nullopt;
  }
  return true;
}

bool APMDatabase::deletePurchaseFingerprints(const std::vector<std::string>& fingerprints, APMError* error) {
  if (fingerprints.empty()) {
    APMSetError(error, 1, "Received empty purchase fingerprints to delete");
    return false;
  }
  std::string placeholders;
  APMSqliteStore::Parameters parameters;
  for (const auto& fingerprint : fingerprints) {
    // Every entry is checked before the one DELETE runs, so an empty fingerprint anywhere in the
    // list means that nothing is deleted. The single statement then removes all of them or, if it
    // fails, none.
    if (fingerprint.empty()) {
      APMSetError(error, 1, "Received invalid purchase fingerprint to delete");
      return false;
    }
    placeholders += placeholders.empty() ? "?" : ",?";
    parameters.emplace_back(fingerprint);
  }
  return sqliteStore_
      ->deleteRecordsFromTableWithName("purchase_transactions", "fingerprint IN (" + placeholders + ")", parameters,
                                       error)
      .has_value();
}

std::optional<bool> APMDatabase::insertIfNotDuplicateSubscriptionID(const std::string& subscriptionID,
                                                                    APMError* error) {
  // Answers as the purchase check does: true for new, false for known or empty, nullopt on
  // failure. It does not trim the table, however; that is left to deleteSubscriptionsOverLimit,
  // which has to be called separately.
  if (subscriptionID.empty()) return false;
  if (LongerThanKept(subscriptionID, APMSqliteStore::kNumberBytes, "Subscription ID", error)) return std::nullopt;
  auto exists = Number(*sqliteStore_, "SELECT EXISTS (SELECT 1 FROM subscriptions WHERE subscription_id = ? LIMIT 1)",
                       {platform::Value(subscriptionID)}, error);
  if (!exists) return std::nullopt;
  if (exists->numberAsInt64().value_or(0) != 0) return false;
  if (!sqliteStore_->upsertRecord({{"subscription_id", platform::Value(subscriptionID)}}, "subscriptions", error)) {
    return std::nullopt;
  }
  return true;
}

std::optional<int64_t> APMDatabase::deleteSubscriptionsOverLimit(APMError* error) {
  // The 1000 rows with the highest IDs stay. The result is the number deleted, 0 while the table
  // is within its limit, and nullopt if the statement failed.
  return sqliteStore_->deleteRecordsFromTableWithName(
      "subscriptions", "rowid IN (SELECT rowid FROM subscriptions ORDER BY rowid DESC LIMIT -1 OFFSET ?)",
      {platform::Value(kSubscriptionsKept)}, error);
}

bool APMDatabase::updateComplexEventForAudienceEvaluationWithEventID(int64_t eventID, int64_t childEventCount,
                                                                     const APMEvent* mainEvent, APMError* error) {
  if (mainEvent == nullptr) {
    APMSetError(error, 1, "Received nil main event");
    return false;
  }
  // The whole event is encoded with its name, which mainEventAndChildCountPairWithEventID needs
  // when it reads it back. An empty encoding is refused, since it would be stored as an event that
  // says nothing.
  auto bytes = mainEvent->protoEvent()->protoBuffer();
  if (!bytes || bytes->empty()) {
    APMSetError(error, 1, "Cannot create the main event blob");
    return false;
  }
  // event_id is the key, so each event has a single row; storing it again is how the number of
  // children still to process is brought up to date.
  return sqliteStore_->upsertRecord({{"main_event", platform::Value(std::move(*bytes))},
                                     {"event_id", platform::Value(eventID)},
                                     {"children_to_process", platform::Value(childEventCount)}},
                                    "main_event_params", error);
}

std::optional<APMDatabase::MainEventAndChildCount> APMDatabase::mainEventAndChildCountPairWithEventID(
    int64_t eventID, APMError* error) {
  auto rows = sqliteStore_->recordsForQuery("SELECT * FROM main_event_params WHERE event_id=? LIMIT 1",
                                            {platform::Value(eventID)}, error);
  // An unknown event ID gives nullopt and leaves error as it was, while a row with an unreadable
  // event or no child count sets error 3.
  if (!rows || rows->empty()) return std::nullopt;
  const auto& row = rows->front();
  const platform::Value* stored = Column(row, "main_event");
  // The reason why the event could not be read is dropped, so a missing blob and a damaged one
  // reach the caller as the same error.
  APMError ignored;
  auto event = stored != nullptr ? EventFromColumn(*stored, &ignored) : std::nullopt;
  if (!event) {
    APMSetError(error, 3, "Main event blob is nil in database");
    return std::nullopt;
  }
  auto count = IntColumn(row, "children_to_process");
  if (!count) {
    APMSetError(error, 3, "Complex event does not have children count in database");
    return std::nullopt;
  }
  return MainEventAndChildCount{std::make_shared<const APMEvent>(std::move(*event)), *count};
}

bool APMDatabase::deleteComplexEventForAudienceEvaluationWithEventID(int64_t eventID, APMError* error) {
  return sqliteStore_
      ->deleteRecordsFromTableWithName("main_event_params", "event_id=?", {platform::Value(eventID)}, error)
      .has_value();
}
