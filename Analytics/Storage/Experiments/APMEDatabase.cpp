/*
 * Keeps experiment snapshots in three SQLite tables of the same shape, one row per SDK name, and
 * moves them from pending to activated and launched. Opening registers column limits, opens the
 * store and ensures the tables; a failure there leaves sqliteStore_ null, which the reading and
 * writing methods test before they touch the database. Writes go through upsertSnapshot, which
 * holds rows to the same limits, and reads rebuild snapshots through SnapshotFromRow. Activation
 * is several separate statements, so a caller that needs all or nothing wraps it in
 * performTransaction.
 */
#include "Analytics/Storage/Experiments/APMEDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Analytics/Engine/Monitor/APMEMonitor.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/APMTableTexts.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Storage/Experiments/APMESnapshotFields.h"
#include "Platform/Foundation/Clock.h"

namespace {

constexpr const char* kSDKNameColumn = "sdk_name";
constexpr const char* kProtoColumn = "snapshotProto";
constexpr const char* kTimestampColumn = "timestamp";
constexpr const char* kManuallyActivatedColumn = "manually_activated";

// Built on first use and never freed, so it stays valid during exit. All three tables share it;
// manually_activated may be NULL because activateSnapshot writes its rows without that flag.
const APMSqliteStore::ColumnInfo& Columns() {
  static const auto* columns = new APMSqliteStore::ColumnInfo{{kSDKNameColumn, "TEXT NOT NULL PRIMARY KEY"},
                                                              {kProtoColumn, "BLOB NOT NULL"},
                                                              {kTimestampColumn, "REAL NOT NULL"},
                                                              {kManuallyActivatedColumn, "INTEGER"}};
  return *columns;
}

// A stored row as a snapshot; none when its bytes do not read as one.
std::optional<APMESnapshot> SnapshotFromRow(const APMSqliteStore::Record& row) {
  auto proto = row.find(kProtoColumn);
  if (proto == row.end() || proto->second.getBytes() == nullptr) return std::nullopt;
  auto message = APMPBSnapshot::initWithBuffer(*proto->second.getBytes());
  if (!message) return std::nullopt;
  auto snapshot = APMESnapshot::initWithProtobuf(*message);
  if (!snapshot) return std::nullopt;
  auto timestamp = row.find(kTimestampColumn);
  if (timestamp != row.end()) snapshot->setTimestamp(timestamp->second.getDouble().value_or(0));
  auto manual = row.find(kManuallyActivatedColumn);
  // A NULL here skips the setter, which keeps "no flag stored" apart from a stored 0.
  if (manual != row.end() && manual->second.isNumber()) {
    snapshot->setManuallyActivated(manual->second.getInt().value_or(0) != 0);
  }
  return snapshot;
}

}  // namespace

APMEDatabase::~APMEDatabase() = default;

std::unique_ptr<APMEDatabase> APMEDatabase::initWithPath(const std::optional<std::string>& path) {
  if (!path || path->empty()) {
    APMEManager::monitor().logWithLevel(1, 810000, "Cannot initialize the database with invalid path");
    return nullptr;
  }
  std::unique_ptr<APMEDatabase> database(new APMEDatabase);
  if (!database->initializeDatabaseResourcesWithContext("Init", *path)) return nullptr;
  return database;
}

bool APMEDatabase::initializeDatabaseResourcesWithContext(const std::string& context,
                                                          const std::string& databasePath) {
  // Set before anything can fail, so that reset can still find the file when no store was opened.
  databasePath_ = databasePath;
  APMError error;
  // Built once and shared by every later open: for each table the number columns' limits, then one
  // for the SDK name and one for the snapshot bytes.
  static const auto* limits = [] {
    auto* out = new std::vector<platform::SqliteOpener::ColumnLimit>();
    for (const char* table : {kPendingTable, kActivatedTable, kLaunchedTable}) {
      APMSqliteStore::limitNumberColumns(table, Columns(), out);
      // Earlier builds kept a snapshot as the reply gave it, its SDK's name
      // unbounded and its bytes encoded anew (which may pass the reply's):
      // one past either limit costs that snapshot, not the store.
      auto removeSnapshot = [table](sqlite3* db, const std::string& past) {
        // A table name cannot be bound as an SQL parameter, so it is joined into the text; it is
        // one of the class's constants. The lambda captures it by value because it is called after
        // the loop has ended.
        return sqlite3_exec(db, (std::string("DELETE FROM ") + table + " WHERE " + past).c_str(), nullptr, nullptr,
                            nullptr);
      };
      out->emplace_back(table, kSDKNameColumn, kSDKNameBytes, removeSnapshot);
      out->emplace_back(table, kProtoColumn, kSnapshotBytes, removeSnapshot);
    }
    return out;
  }();
  sqliteStore_ = APMSqliteStore::initWithDatabasePath(databasePath, &error, {&kBounds, &isOwnSchemaObject, *limits});
  if (!sqliteStore_) {
    APMEManager::monitor().logWithLevel(1, 810001, "Failed to open database (" + context + ")", error);
    return false;
  }
  if (ensureAllTables()) return true;
  APMEManager::monitor().logWithLevel(1, 810002,
                                      "Failed to create or validate required database tables (" + context + ")");
  // Relies on the two fields that ensureAllTables has just filled. Only a failure that cannot be
  // repaired costs the file; after any other the stored snapshots are still there for the next
  // open.
  if (APMSqliteStore::isUnrepairableFailure(lastEnsureError_, lastEnsureSqliteCode_)) {
    // Closes first and takes the journal and WAL files along.
    APMError deletion;
    if (!sqliteStore_->deleteUnusableDatabase(lastEnsureError_, &deletion)) {
      APMEManager::monitor().logWithLevel(
          4, 810003, "Failed to delete old database file after failed validation. Error (" + context + ")", deletion);
    }
  }
  // Dropped whether or not the file was deleted, because a non-null store is taken elsewhere to
  // mean that the tables are in place.
  sqliteStore_.reset();
  return false;
}

// Has to list the same tables and columns that ensureAllTables creates, since isOwnSchemaObject
// compares the stored text with it. A table added in one place only would be created and then not
// recognised, or the reverse.
const APMTableTexts& APMEDatabase::tableTexts() {
  static const auto* texts = new APMTableTexts({{kPendingTable, Columns(), {}, {}},
                                                {kActivatedTable, Columns(), {}, {}},
                                                {kLaunchedTable, Columns(), {}, {}}});
  return *texts;
}

bool APMEDatabase::isOwnSchemaObject(const platform::SqliteOpener::SchemaObject& object) {
  if (!tableTexts().hasTable(object.table)) return false;
  if (object.type == "table") return object.name == object.table && tableTexts().isOwnText(object.table, object.sql);
  // SQLite makes an index by itself for a TEXT primary key and stores no SQL for it; the name is
  // the prefix, the table and a number, as in sqlite_autoindex_pending_snapshot_table_1. An index
  // with a text of its own, a trigger or a view gives false.
  return object.type == "index" && object.sql.empty() &&
         object.name.rfind("sqlite_autoindex_" + object.table + "_", 0) == 0;
}

bool APMEDatabase::ensureAllTables() {
  // Cleared first so that a failure from an earlier open cannot decide whether this file is
  // deleted.
  lastEnsureError_ = APMError();
  lastEnsureSqliteCode_ = 0;
  for (const char* table : {kPendingTable, kActivatedTable, kLaunchedTable}) {
    APMError error;
    if (!sqliteStore_->ensureTableWithName(table, Columns(), {}, {}, &error)) {
      lastEnsureError_ = error;
      // Read straight after the failure, as a later call on the same connection may replace the
      // code. It is 0 when there is no open handle.
      lastEnsureSqliteCode_ =
          sqliteStore_->sqliteHandle() ? sqlite3_extended_errcode(sqliteStore_->sqliteHandle()) : 0;
      APMEManager::monitor().logWithLevel(1, 810004, "Failed to ensure table. Table, error", table, error);
      return false;
    }
  }
  return true;
}

void APMEDatabase::closeAndDelete() {
  if (!sqliteStore_ || !sqliteStore_->closeAndDeleteDatabase()) {
    APMEManager::monitor().logWithLevel(4, 810005, "Failed to delete database data");
  }
}

void APMEDatabase::reset() {
  // Copied before closeAndDelete, and passed on as a local so that it does not depend on the store
  // being replaced. Without a store, the path of the last attempt serves.
  std::string path = sqliteStore_ ? sqliteStore_->databasePath() : databasePath_;
  closeAndDelete();
  if (!initializeDatabaseResourcesWithContext("Reset", path)) {
    APMEManager::monitor().logWithLevel(1, 810006, "Cannot re-initialize the database");
  }
}

bool APMEDatabase::performTransaction(const std::function<bool()>& block) {
  APMError error;
  // Without a store the block is not run: the comma expression records the error and yields false.
  bool ok = sqliteStore_ ? sqliteStore_->performTransactionWithError(&error, block)
                         : (APMSetError(&error, 2, "Database is not open"), false);
  if (!ok) APMEManager::monitor().logWithLevel(1, 810007, "Transaction failed. " + error.description());
  return ok;
}

std::optional<APMSqliteStore::Records> APMEDatabase::allDataTypesFromTableWithName(const std::string& tableName,
                                                                                   int64_t tableLimit,
                                                                                   APMError* error) {
  if (!sqliteStore_) {
    APMSetError(error, 2, "Database is not open");
    return std::nullopt;
  }
  // The table name becomes part of the SQL text, so callers must pass one of the table constants,
  // not outside input. When there are more rows than the limit, those with the lowest rowid are
  // kept.
  return sqliteStore_->recordsForQuery(
      "SELECT rowid, * FROM " + tableName + " ORDER BY rowid LIMIT " + std::to_string(tableLimit), {}, error);
}

std::optional<std::vector<APMESnapshot>> APMEDatabase::fetchAllSnapshots(const std::string& tableName,
                                                                         APMError* error) {
  auto rows = allDataTypesFromTableWithName(tableName, kTableLimit, error);
  if (!rows) return std::nullopt;
  std::vector<APMESnapshot> snapshots;
  snapshots.reserve(rows->size());
  for (const auto& row : *rows) {
    auto snapshot = SnapshotFromRow(row);
    // One unreadable row fails the whole fetch instead of being left out. An empty table is no
    // failure: it gives an empty list, while nullopt means an error.
    if (!snapshot) {
      APMSetError(error, 2, "Received an invalid snapshot from database");
      return std::nullopt;
    }
    snapshots.push_back(std::move(*snapshot));
  }
  return snapshots;
}

std::optional<std::vector<APMESnapshot>> APMEDatabase::fetchAllActivatedSnapshots(APMError* error) {
  return fetchAllSnapshots(kActivatedTable, error);
}

std::optional<std::vector<APMESnapshot>> APMEDatabase::fetchAllPendingSnapshots(APMError* error) {
  return fetchAllSnapshots(kPendingTable, error);
}

std::optional<std::vector<APMESnapshot>> APMEDatabase::fetchAllLaunchedSnapshots(APMError* error) {
  return fetchAllSnapshots(kLaunchedTable, error);
}

bool APMEDatabase::upsertSnapshot(const APMPBSnapshot& snapshot, const std::string& tableName, double timestamp,
                                  std::optional<bool> manuallyActivated, APMError* error) {
  if (!sqliteStore_) {
    APMSetError(error, 2, "Database is not open");
    return false;
  }
  const std::string name = APMPBGetString(&snapshot, kSnapshotSDKName).value_or("");
  // These are the limits registered at the open, where a row past them would be deleted; refusing
  // it here reports the error to the caller instead. The limit itself is allowed: a name of 1024
  // bytes is kept, one of 1025 refused.
  if (name.size() > static_cast<std::size_t>(kSDKNameBytes)) {
    APMSetError(error, 1, "Received a snapshot whose SDK name is longer than the database keeps");
    return false;
  }
  auto bytes = snapshot.protoBuffer();
  if (!bytes) {
    APMSetError(error, 1, "Received a snapshot that does not encode");
    return false;
  }
  if (bytes->size() > static_cast<std::size_t>(kSnapshotBytes)) {
    APMSetError(error, 1, "Received a snapshot longer than the database keeps");
    return false;
  }
  APMSqliteStore::Record row{{kSDKNameColumn, platform::Value(name)},
                             {kTimestampColumn, platform::Value(timestamp)},
                             {kProtoColumn, platform::Value(std::move(*bytes))}};
  // An unset flag is left out of the record, not written as 0.
  if (manuallyActivated) row[kManuallyActivatedColumn] = platform::Value(int64_t{*manuallyActivated ? 1 : 0});
  return sqliteStore_->upsertRecord(row, tableName, error);
}

bool APMEDatabase::upsertPendingExperimentSnapshots(const std::vector<APMESnapshot>& snapshots, APMError* error) {
  for (const APMESnapshot& snapshot : snapshots) {
    // Stops at the first failure; snapshots already written stay unless the caller runs this
    // inside performTransaction.
    if (!upsertSnapshot(*snapshot.proto(), kPendingTable, snapshot.timestamp(), snapshot.manuallyActivated(),
                        error)) {
      return false;
    }
  }
  return true;
}

bool APMEDatabase::activateSnapshot(const APMESnapshot* snapshot, double timestamp, APMError* error) {
  if (snapshot == nullptr) {
    APMSetError(error, 1, "Received nil pending snapshot");
    return false;
  }
  std::optional<APMEExperiment> launched;
  std::vector<APMEExperiment> activated;
  for (APMEExperiment& experiment : snapshot->experiments()) {
    // With the IDs 0, 5, 7, 0 the second 0 replaces the first as launched, and 5 and 7 go to the
    // activated list.
    if (experiment.experimentID() == 0) {
      launched = std::move(experiment);
    } else {
      activated.push_back(std::move(experiment));
    }
  }
  const std::string& name = snapshot->SDKName();
  // Without an experiment 0 the launched table is not touched, so a row from an earlier activation
  // stays.
  if (launched) {
    auto only = APMESnapshot::initWithSDKName(name, {*launched});
    if (!only || !upsertSnapshot(*only->proto(), kLaunchedTable, timestamp, std::nullopt, error)) return false;
  }
  auto inForce = APMESnapshot::initWithSDKName(name, activated);
  // Both writes come before the pending rows are deleted, so a failed write returns with the
  // pending snapshot still there to activate again.
  if (!inForce || !upsertSnapshot(*inForce->proto(), kActivatedTable, timestamp, std::nullopt, error)) return false;
  if (!sqliteStore_) return false;
  // The time bound spares a snapshot fetched after the one being activated: with timestamp 100, a
  // pending row stamped 100 goes and one stamped 101 stays. Deleting no row still counts as
  // success, since only the presence of a result is tested.
  return sqliteStore_
      ->deleteRecordsFromTableWithName(kPendingTable, std::string(kSDKNameColumn) + " = ? AND " + kTimestampColumn + " <= ?",
                                       {platform::Value(name), platform::Value(timestamp)}, error)
      .has_value();
}

bool APMEDatabase::deleteStaleActivatedSnapshots(APMError* error) {
  if (!sqliteStore_) {
    APMSetError(error, 2, "Database is not open");
    return false;
  }
  // The interval is in seconds, 259200 being three days. If now is 1000000 the limit is 740800: a
  // row stamped 740800 is deleted, one stamped 740801 kept. Pending and launched rows do not
  // expire here.
  double limit = platform::Clock::nowSeconds() - kStaleInterval;
  return sqliteStore_
      ->deleteRecordsFromTableWithName(kActivatedTable, std::string(kTimestampColumn) + " <= ?",
                                       {platform::Value(limit)}, error)
      .has_value();
}

bool APMEDatabase::activatePendingSnapshotsAutomatically(APMError* error) {
  if (!sqliteStore_) {
    APMSetError(error, 2, "Database is not open");
    return false;
  }
  // NOT applies to the whole comparison, so a row holding 0 is chosen and one holding 1 is not.
  // The rows are all read before the loop, which may therefore delete from the same table.
  auto rows = sqliteStore_->recordsForQuery(
      "SELECT rowid,* FROM pending_snapshot_table WHERE NOT manually_activated = ? ORDER BY rowid",
      {platform::Value(true)}, error);
  if (!rows) return false;
  for (const auto& row : *rows) {
    auto snapshot = SnapshotFromRow(row);
    if (!snapshot) {
      APMSetError(error, 2, "Received an invalid snapshot from database");
      return false;
    }
    // The snapshot's own time is passed on, not the current one, so its age for
    // deleteStaleActivatedSnapshots counts from that stamp.
    if (!activateSnapshot(&*snapshot, snapshot->timestamp(), error)) return false;
    auto name = row.find(kSDKNameColumn);
    const std::string* text = name == row.end() ? nullptr : name->second.getString();
    // activateSnapshot deletes by the name inside the snapshot, while the row is keyed by the
    // sdk_name column. Deleting by the column as well removes the row even if the two differ;
    // otherwise it would be activated again on each call. The snapshot's name serves only when the
    // column holds no text.
    if (!deletePendingExperimentsOfSDKName(text ? *text : snapshot->SDKName(), error)) return false;
  }
  return true;
}

bool APMEDatabase::deleteExperimentsOfSDKName(const std::string& SDKName, const std::string& tableName,
                                              APMError* error) {
  if (!sqliteStore_) {
    APMSetError(error, 2, "Database is not open");
    return false;
  }
  // The SDK name is bound as a value, whereas tableName is not and must be one of the table
  // constants.
  return sqliteStore_->deleteRecordFromTableWithName(tableName, kSDKNameColumn, platform::Value(SDKName), error);
}

bool APMEDatabase::deleteActivatedExperimentsOfSDKName(const std::string& SDKName, APMError* error) {
  // Only this variant checks for an empty name; the pending and launched ones pass it on as it is.
  if (SDKName.empty()) {
    APMSetError(error, 1, "Received empty SDK Name");
    return false;
  }
  return deleteExperimentsOfSDKName(SDKName, kActivatedTable, error);
}

bool APMEDatabase::deletePendingExperimentsOfSDKName(const std::string& SDKName, APMError* error) {
  return deleteExperimentsOfSDKName(SDKName, kPendingTable, error);
}

bool APMEDatabase::deleteLaunchedExperimentSDKName(const std::string& SDKName, APMError* error) {
  return deleteExperimentsOfSDKName(SDKName, kLaunchedTable, error);
}
