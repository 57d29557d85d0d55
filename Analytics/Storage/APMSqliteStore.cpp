/*
 * Runs one SQLite connection: it opens and checks the file, keeps prepared statements for reuse,
 * writes the SQL for tables and records, and groups writes into transactions. Calls check their
 * arguments through inputAccepted and mostly end in runStatement, which prepares or finds the
 * statement, binds, steps and gives it back. They share the connection, the statement cache, the
 * change counters behind table stamps and one held transaction that batched blocks fill. A write
 * outside such a block commits the held transaction first, and so does closing. Table and column
 * names become SQL text, while values are bound.
 */
#include "Analytics/Storage/APMSqliteStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Engine/Support/APMLowercase.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/StoredFile.h"

namespace {

// One observer serves all stores of the process. It lives on the heap and is not freed, so a store
// opened or closed while static objects are being destroyed still finds it alive. No lock guards
// it: set it before stores are opened on other threads.
std::function<void(sqlite3*)>& ConnectionObserver() {
  static auto* observer = new std::function<void(sqlite3*)>();
  return *observer;
}

// Finds the fragment anywhere, inside a longer name or a quoted text too. For its use in
// cachedStatement that is harmless: a false match on WHERE only means that the statement is
// prepared again next time.
bool ContainsInsensitive(std::string_view text, std::string_view fragment) {
  return Lower(text).find(Lower(fragment)) != std::string::npos;
}

// Extended codes carry the primary code in their low byte, so the mask lets one test cover the
// whole family: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff gives 11, which is SQLITE_CORRUPT.
bool IsCorruptionCode(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

constexpr const char* kPrimaryKey = "PRIMARY KEY";

// The pointers lead into the given list and own nothing. The list must stay alive and unchanged
// until the statement bound with them has finished, as runStatement binds without copying.
std::vector<const platform::Value*> Pointers(const APMSqliteStore::Parameters& values) {
  std::vector<const platform::Value*> pointers;
  pointers.reserve(values.size());
  for (const auto& value : values) pointers.push_back(&value);
  return pointers;
}

// Containers and dates have no column type.
bool IsWritable(const platform::Value& value) {
  // What passes here must have a case in bindValuePointers, which reports a type it does not know
  // as a failed bind. A new value type therefore needs a decision in both places, since the
  // default branch lets it through.
  switch (value.type()) {
    case platform::Value::Type::kArray:
    case platform::Value::Type::kDictionary:
    case platform::Value::Type::kDate:
      return false;
    default:
      return true;
  }
}

// The two overloads let UpsertSQL walk both records, which hold values, and column lists, which
// hold pointers. Only the second kind can yield a null pointer, and UpsertSQL tests for it.
const platform::Value* PointerTo(const platform::Value& value) { return &value; }
const platform::Value* PointerTo(const platform::Value* value) { return value; }

// The upsert text for (column, value or pointer) pairs, the values pointed at
// in column order; none when there are no columns or a value cannot be stored.
// keyColumn: a row it matches keeps the columns not given (updated in
// place); without it a matching row is replaced whole.
template <class Columns>
std::optional<std::string> UpsertSQL(const Columns& columns, const std::string& table,
                                     std::vector<const platform::Value*>* values,
                                     const std::string* keyColumn = nullptr) {
  // Columns a and b of table t give "INSERT OR REPLACE INTO t (a, b) VALUES (?, ?);". With a as
  // the key column the text is "INSERT INTO t (a, b) VALUES (?, ?) ON CONFLICT(a) DO UPDATE SET
  // b=excluded.b;". The same columns in the same order give the same text, which is what lets the
  // statement cache recognise a repeated write.
  std::string sql;
  sql.reserve(64 + table.size() + columns.size() * 24);
  sql.append(keyColumn == nullptr ? "INSERT OR REPLACE INTO " : "INSERT INTO ").append(table).append(" (");
  std::string placeholders;
  placeholders.reserve(columns.size() * 3);
  values->clear();
  values->reserve(columns.size());
  for (const auto& [key, column] : columns) {
    const platform::Value* value = PointerTo(column);
    // The list of values may be half filled when this returns, so callers must look at the text
    // before they use the values.
    if (value == nullptr || !IsWritable(*value)) return std::nullopt;
    if (!values->empty()) {
      sql += ", ";
      placeholders += ", ";
    }
    sql += key;
    placeholders += "?";
    values->push_back(value);
  }
  if (values->empty()) return std::nullopt;
  sql.append(") VALUES (").append(placeholders).append(")");
  if (keyColumn != nullptr) {
    std::string assignments;
    for (const auto& [key, column] : columns) {
      // The key is what matched, so it is not assigned again. The comparison is exact: the caller
      // must spell the key column here as it does in the columns.
      if (key == *keyColumn) continue;
      if (!assignments.empty()) assignments += ", ";
      assignments.append(key).append("=excluded.").append(key);
    }
    // With the key as the only column there is nothing to assign, and SQLite does not accept DO
    // UPDATE SET with an empty list.
    if (assignments.empty()) return std::nullopt;
    sql.append(" ON CONFLICT(").append(*keyColumn).append(") DO UPDATE SET ").append(assignments);
  }
  sql += ";";
  return sql;
}

}  // namespace

APMSqliteStore::APMSqliteStore(std::string databasePath, Owner owner)
    : databasePath_(std::move(databasePath)),
      owner_(std::move(owner)),
      queueLabel_(platform::DispatchQueue::currentLabel()) {}

APMSqliteStore::~APMSqliteStore() { closeDatabase(); }

void APMSqliteStore::setConnectionObserverForTesting(std::function<void(sqlite3*)> observer) {
  ConnectionObserver() = std::move(observer);
}

namespace {

// The engine retries its opens; a file that stays unopenable for the same
// reason is named once per process, not once per attempt.
bool FirstOpenFailure(const std::string& path, const std::string& reason) {
  // Stores on different threads share this set, hence the lock. The insertion reports true just
  // for a pair not seen before, so the same path with a different reason is logged again.
  static std::mutex mu;
  static auto* reported = new std::set<std::pair<std::string, std::string>>();
  std::lock_guard<std::mutex> lock(mu);
  return reported->emplace(path, reason).second;
}

}  // namespace

std::unique_ptr<APMSqliteStore> APMSqliteStore::initWithDatabasePath(const std::string& databasePath,
                                                                    APMError* error, Owner owner) {
  if (databasePath.empty()) {
    APMSetError(error, 1, "Received empty database path on init");
    return nullptr;
  }
  std::unique_ptr<APMSqliteStore> store(new APMSqliteStore(databasePath, std::move(owner)));
  // The failure is collected here and not in the caller's object, because setDatabaseError writes
  // nothing for a null pointer, and the log lines below need the reason even when the caller
  // passes none.
  APMError failure;
  if (store->openAndValidateDatabase(&failure)) return store;
  // A schema whose damage asks SQLite for more memory than it gives fails so
  // at every open, and the store would never work again; a real shortage
  // seldom strikes the same small read twice running. So a second refusal,
  // on a fresh connection, is the file's.
  if (store->lastFailureWasMemory_ && !store->lastFailureWasCorruption_) {
    // The first attempt's message is dropped so that what is reported belongs to the second.
    // openAndValidateDatabase clears both flags as it starts, so the test after it speaks of the
    // second attempt alone.
    failure = APMError();
    if (store->openAndValidateDatabase(&failure)) return store;
    if (store->lastFailureWasMemory_) store->lastFailureWasCorruption_ = true;
  }
  if (error != nullptr) *error = failure;
  // Only a corrupt file is given up; any other failure (busy, locked, I/O,
  // full disk, a folder in its place) keeps the file, whose data may still
  // be good: say which file and why, or the engine just stops unexplained.
  if (!store->lastFailureWasCorruption_) {
    if (FirstOpenFailure(databasePath, failure.localizedDescription())) {
      Monitor().logWithLevel(1, 34024, "Cannot open database file; keeping it as it is. Path, reason", databasePath,
                             failure.localizedDescription());
    }
    return nullptr;
  }
  // From here the data is given up. If the deletion fails there is no further open, and the caller
  // keeps the reason already copied. After a deletion the next open finds no file, creates an
  // empty database and runs the same checks on it.
  if (!store->deleteUnusableDatabase(failure)) return nullptr;
  if (store->openAndValidateDatabase(error)) return store;
  return nullptr;
}

// The two texts must match, letter for letter, those set by validateTableWithName, which also uses
// code 2. Changing the wording there without changing it here would make such a table look like a
// passing failure. For SQLite's codes only the low byte counts: 257, an extended form of
// SQLITE_ERROR, gives 1.
bool APMSqliteStore::isUnrepairableFailure(const APMError& error, int sqliteCode) {
  if (error.code() == 2 && (error.localizedDescription() == "Table is missing required columns" ||
                            error.localizedDescription() == "Table contains unknown non-optional columns")) {
    return true;
  }
  // The statements that ensure a table are fixed and valid: a plain error
  // from them is the file's, at every open (a header whose text encoding
  // SQLite reads at the open and refuses when a column is added), as
  // corruption is.
  return IsCorruptionCode(sqliteCode) || (sqliteCode & 0xff) == SQLITE_ERROR;
}

// Only raises the flag. It is lowered at the start of each open, so one corrupt answer during an
// open decides what initWithDatabasePath does with the file, whatever codes follow.
void APMSqliteStore::noteCorruption(int code) {
  if (IsCorruptionCode(code)) lastFailureWasCorruption_ = true;
}

// The order matters: first what stands at the path, then the directory and the file's mode, then
// the connection with its hooks, and last the checks of the contents. The flags tell
// initWithDatabasePath what a failure means; with neither raised the file is kept.
bool APMSqliteStore::openAndValidateDatabase(APMError* error) {
  lastFailureWasCorruption_ = false;
  lastFailureWasMemory_ = false;
  auto& files = platform::FileManager::defaultManager();
  // The name itself: a link there, even one leading nowhere, is no database.
  if (auto attributes = files.attributesOfItemAtPath(databasePath_); !attributes.status().IsNotFound()) {
    // Failing to read the attributes says nothing about the contents, so no flag is raised and the
    // file stays.
    if (!attributes.ok()) {
      APMSetError(error, 3, attributes.status().ToString());
      return false;
    }
    // A pipe in the file's place would hold SQLite's first read for good, and
    // a link could lead out of the data root: neither is a database.
    if (auto opened = platform::StoredFile::open(databasePath_); opened.status().IsCorruption()) {
      lastFailureWasCorruption_ = true;
      APMSetError(error, 3, opened.status().message());
      return false;
    }
  } else {
    // For "/a/b/c.db" the last slash is at 4, so "/a/b" is made. A slash at 0 means the file lies
    // in the root directory, and no slash means a bare name; neither needs a directory made.
    auto slash = databasePath_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      platform::Status status = files.createDirectoryAtPath(databasePath_.substr(0, slash), true);
      if (!status.ok()) {
        APMSetError(error, 3, status.ToString());
        return false;
      }
    }
  }
  // SQLite makes a new database with the umask's mode, and its journal and
  // WAL files with the database's: made here first, all are the owner's alone.
  (void)files.preparePrivateFile(databasePath_);
  // What is no regular file at a companion's place is set aside first.
  std::string companion;
  int rc = platform::SqliteOpener::open(databasePath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                        *owner_.bounds, &db_, &companion);
  // A filled companion text ends the open without raising the corruption flag, because the trouble
  // lies beside the database and not in it, so the database file is kept.
  if (!companion.empty()) {
    APMSetError(error, 3, companion);
    return false;
  }
  // SQLite usually hands back a connection even when the open fails. The description is read from
  // it first, and only then is it closed; the other way round the cause would be lost.
  if (rc != SQLITE_OK) {
    noteCorruption(rc);
    setDatabaseError(error, "initialize sqlite handle");
    closeDatabase();
    return false;
  }
  // Both hooks get this object as a bare pointer, which is why the store must stay at one address
  // while it is open. The row counters restart because SQLite's own total starts at zero on a new
  // connection. The unseen counter goes up instead of restarting, so no stamp taken before a
  // reopen can equal one taken after it.
  sqlite3_update_hook(db_, &APMSqliteStore::RowChanged, this);
  sqlite3_rollback_hook(db_, &APMSqliteStore::RolledBack, this);
  hookedRows_ = 0;
  unhookedRows_ = 0;
  ++unseenChanges_;
  if (ConnectionObserver()) ConnectionObserver()(db_);
  // A file that cannot be excluded from backup still works as a database, so this is logged and
  // the open goes on.
  platform::Status excluded = files.setExcludedFromBackup(databasePath_, true);
  if (!excluded.ok()) {
    Monitor().logWithLevel(4, 34017, "Failed to exclude database file from backup",
                           APMError("platform.FileManager", static_cast<int64_t>(excluded.code()), excluded.message()));
  }
  // The schema before the structure check: that check evaluates what a
  // table's or an index's text names for each row, and the work inside one
  // function call escapes the step bound.
  if (!ownerMadeContents(Contents::kSchema, error) || !validateDatabaseWithError(error) ||
      !ownerMadeContents(Contents::kValues, error)) {
    // Each check has already written its error and flags, so closing here loses nothing that the
    // caller needs.
    closeDatabase();
    return false;
  }
  return true;
}

// Asks the owner's rules about the schema or about the stored values, depending on the argument.
// There are two kinds of failure: a filled problem text is a verdict on the contents and counts as
// corruption, while a bare result code is SQLite's own failure and is sorted by its kind.
bool APMSqliteStore::ownerMadeContents(Contents contents, APMError* error) {
  std::string problem;
  int rc = SQLITE_OK;
  // Without an ownObject rule the schema pass asks nothing: the code stays SQLITE_OK, the problem
  // stays empty, and the method returns true.
  if (contents == Contents::kSchema && owner_.ownObject) {
    rc = platform::SqliteOpener::schemaProblem(db_, owner_.ownObject, &problem);
  }
  std::vector<platform::SqliteOpener::Removed> removed;
  if (contents == Contents::kValues) {
    rc = platform::SqliteOpener::valueProblem(db_, &problem, owner_.columnLimits, &removed);
  }
  // What an earlier build wrote past a limit this one keeps: gone with what
  // holds it, the store kept.
  if (!removed.empty() && rc == SQLITE_OK && problem.empty()) {
    // Entries are joined with "; ", for example "t.a: 1 row; t.b: 3 rows".
    std::string what;
    for (const auto& [table, column, rows] : removed) {
      what += (what.empty() ? "" : "; ") + table + "." + column + ": " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    }
    Monitor().logWithLevel(4, 34025,
                           "Dropped rows an earlier build wrote with values longer than the program writes. Path, "
                           "columns",
                           databasePath_, what);
  }
  // A statement of the program's that needs far more work than the
  // program's own, or a value past the longest it writes, is the file's.
  const int primary = rc & 0xff;
  if (primary == SQLITE_INTERRUPT) problem = platform::SqliteOpener::tooMuchWork();
  if (primary == SQLITE_TOOBIG) problem = "it holds a value longer than the program writes";
  // An empty text with a failed code raises the corruption flag only for the codes named below. A
  // busy or locked database raises none, so the file survives. Lack of memory sets its own flag,
  // which earns one more try on a fresh connection.
  if (problem.empty()) {
    if (rc == SQLITE_OK) return true;
    noteCorruption(sqlite3_extended_errcode(db_));
    // The schema's read is fixed: its error is the file's (a schema format
    // SQLite cannot read, a text it cannot parse).
    if (contents == Contents::kSchema && primary == SQLITE_ERROR) lastFailureWasCorruption_ = true;
    if (primary == SQLITE_NOMEM) lastFailureWasMemory_ = true;
    setDatabaseError(error, "validate database");
    return false;
  }
  lastFailureWasCorruption_ = true;
  APMSetError(error, 3, problem);
  return false;
}

// A healthy database answers the integrity check with one row reading "ok", and a damaged one with
// rows that describe the damage. One step therefore settles most cases, and a second proves that
// nothing follows the "ok".
bool APMSqliteStore::validateDatabaseWithError(APMError* error) {
  if (!inputAccepted(error, {}, "Prepare SQL failed. Database not open.")) return false;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    noteCorruption(sqlite3_extended_errcode(db_));
    // The check's text is fixed: an error preparing it is the file's (a
    // schema format SQLite cannot read, say, or a schema text it cannot
    // parse, which it may report as too big), as corruption is.
    const int primary = sqlite3_extended_errcode(db_) & 0xff;
    if (primary == SQLITE_ERROR || primary == SQLITE_TOOBIG) lastFailureWasCorruption_ = true;
    if (primary == SQLITE_NOMEM) lastFailureWasMemory_ = true;
    setDatabaseError(error, "validate database");
    sqlite3_finalize(statement);
    return false;
  }
  rc = sqlite3_step(statement);
  bool valid = false;
  // A row with any other content is the check's finding of damage. When no row comes, the check
  // itself did not run through, so the code decides whether the file is to blame.
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    valid = sqlite3_column_count(statement) == 1 && text != nullptr &&
            std::string_view(reinterpret_cast<const char*>(text)) == "ok";
    if (valid) valid = sqlite3_step(statement) == SQLITE_DONE;  // exactly one row
    if (!valid) lastFailureWasCorruption_ = true;
  } else {
    noteCorruption(sqlite3_extended_errcode(db_));
  }
  // A check that needs far more work than at the largest store the owner
  // makes is the file's, as any statement of the owner's is.
  if (rc == SQLITE_INTERRUPT) {
    lastFailureWasCorruption_ = true;
    APMSetError(error, 3, platform::SqliteOpener::tooMuchWork());
  } else if (!valid) {
    setDatabaseError(error, "validate database");
  }
  sqlite3_finalize(statement);
  return valid;
}

// Empties the cache, its usage order and its in-use counts together, since they refer to the same
// statements, and then the transaction statements kept apart from them. Pointers handed out
// earlier are dead afterwards.
void APMSqliteStore::finalizeAndClearStatements() {
  for (auto& [query, entry] : statementCache_) sqlite3_finalize(entry.statement);
  statementCache_.clear();
  lru_.clear();
  inUse_.clear();
  for (auto& [sql, statement] : transactionStatements_) sqlite3_finalize(statement);
  transactionStatements_.clear();
}

// The steps depend on each other. The held transaction is committed while the connection and its
// statements still work, then the statements go, because sqlite3_close refuses a connection that
// still has some. The pointer is cleared last, which turns a second call, such as the
// destructor's, into no work.
void APMSqliteStore::closeDatabase() {
  if (db_ == nullptr) return;
  commitHeldTransaction();  // closing would roll it back
  ++unseenChanges_;
  finalizeAndClearStatements();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    Monitor().logWithLevel(1, 34018, "Failed to close database. Got error code", rc);
    // Statements outside the cache keep the connection; let SQLite close it
    // once they are gone rather than leak it.
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
}

// The database goes first and its companions after it. A failed removal does not stop the loop, so
// as much as possible is deleted, while the error keeps the first failure and the result is false.
// Files that do not exist are passed over and are no failure.
bool APMSqliteStore::closeAndDeleteDatabase(APMError* error) {
  closeDatabase();
  auto& files = platform::FileManager::defaultManager();
  bool ok = true;
  std::vector<std::string> suffixes{""};
  for (const std::string& suffix : platform::StoredFile::databaseCompanionSuffixes()) suffixes.push_back(suffix);
  for (const std::string& suffix : suffixes) {
    std::string path = databasePath_ + suffix;
    if (files.attributesOfItemAtPath(path).status().IsNotFound()) continue;
    platform::Status status = files.removeItemAtPath(path);
    if (!status.ok()) {
      APMError removal("platform.FileManager", static_cast<int64_t>(status.code()), status.message());
      Monitor().logWithLevel(1, 34019, "Failed to delete database. Error", removal);
      if (ok && error != nullptr) *error = removal;
      ok = false;
    }
  }
  return ok;
}

bool APMSqliteStore::deleteUnusableDatabase(const APMError& reason, APMError* error) {
  Monitor().logWithLevel(1, 34023, "Deleting unusable database file. Path, reason", databasePath_,
                         reason.localizedDescription());
  return closeAndDeleteDatabase(error);
}

// ---- Statements

bool APMSqliteStore::inputAccepted(APMError* error, std::initializer_list<Refusal> refusals,
                                   const char* notOpenMessage) const {
  // The first refusal that applies decides the message, so their order is the order of importance.
  // Bad arguments give code 1 and are told before a closed database, which gives code 2. A null
  // message skips the database test, for callers whose next call makes it. The conditions are all
  // evaluated before this runs, so none may rely on an earlier one having passed.
  for (const auto& refusal : refusals) {
    if (refusal.applies) {
      APMSetError(error, 1, refusal.message);
      return false;
    }
  }
  if (notOpenMessage != nullptr && db_ == nullptr) {
    APMSetError(error, 2, notOpenMessage);
    return false;
  }
  return true;
}

// Turns one statement's text into a prepared statement that the caller owns and must finalize or
// hand to the cache. It does not look in the cache itself.
sqlite3_stmt* APMSqliteStore::prepareSQL(const std::string& sql, APMError* error) {
  if (!inputAccepted(error, {{sql.empty(), "Received empty SQL string to prepare"}},
                     "Prepare SQL failed. Database not open.")) {
    return nullptr;
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  // Starting from an error makes the older call below run when the headers are too old for
  // sqlite3_prepare_v3. It also runs as a second try when the newer call fails.
  int rc = SQLITE_ERROR;
#if SQLITE_VERSION_NUMBER >= 3020000
  rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                          &statement, &tail);
#endif
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    statement = nullptr;
    rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
  }
  // SQLite reports success with a null statement for a text of only spaces or comments. That has
  // to count as a failure, since callers step what they receive.
  if (rc != SQLITE_OK || statement == nullptr) {
    setDatabaseError(error, "prepare statement");
    sqlite3_finalize(statement);
    return nullptr;
  }
  // SQLite compiles the first statement and points at what is left. "SELECT 1; " passes, because
  // only a space remains, while "SELECT 1; SELECT 2" is refused, as its second part would silently
  // not run. A comment after the semicolon is refused too.
  if (tail != nullptr) {
    std::string_view rest(tail);
    bool onlySpace = std::all_of(rest.begin(), rest.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; });
    if (!onlySpace) {
      sqlite3_finalize(statement);
      APMSetError(error, 1, "Query contained more than one SQL statement.");
      return nullptr;
    }
  }
  return statement;
}

// Expects a text that is not cached yet, as cachedStatement ensures; storing over an existing
// entry would lose the older statement without finalizing it. The cache owns the statement from
// here on.
void APMSqliteStore::cacheStatement(const std::string& query, sqlite3_stmt* statement) {
  if (statementCache_.size() >= kStatementCacheLimit) {
    // Evict the least recently used statement that is not between its first
    // step and its clean-up.
    for (auto it = lru_.end(); it != lru_.begin();) {
      --it;
      auto entry = statementCache_.find(*it);
      auto use = inUse_.find(entry->second.statement);
      // A statement in use must not be finalized under its reader. If all of them are in use, the
      // loop ends without evicting any and the cache grows past its limit for the time being.
      if (use != inUse_.end() && use->second != 0) continue;
      // The count goes with the statement: a later statement may get the same address and would
      // otherwise inherit the old count.
      if (use != inUse_.end()) inUse_.erase(use);
      sqlite3_finalize(entry->second.statement);
      statementCache_.erase(entry);
      lru_.erase(it);
      break;
    }
  }
  // The entry stores its own list position, so that a hit can move it to the front without a
  // search. List iterators stay valid when other elements come and go.
  lru_.push_front(query);
  statementCache_[query] = CacheEntry{statement, lru_.begin()};
}

sqlite3_stmt* APMSqliteStore::statementForQuery(const std::string& query, APMError* error) {
  return statementForQuery(query, {}, error);
}

// A hit returns at once, moved to the front of the usage order. A miss is checked, prepared and
// perhaps kept. The result alone does not tell whether the cache owns it, so boundStatement and
// cleanUpStatement look the text up again before they finalize anything.
sqlite3_stmt* APMSqliteStore::cachedStatement(const std::string& query, size_t parameterCount, bool fixedText,
                                              APMError* error) {
  auto hit = statementCache_.find(query);
  if (hit != statementCache_.end()) {
    lru_.splice(lru_.begin(), lru_, hit->second.lruPosition);
    return hit->second.statement;
  }
  if (!inputAccepted(error, {}, "Statement for query failed. Database not open.")) return nullptr;
  // Any question mark counts, even one inside a quoted text. Such a query without parameters is
  // refused here, because an unbound placeholder would quietly read as NULL.
  bool hasPlaceholders = query.find('?') != std::string::npos;
  if (!inputAccepted(error, {{hasPlaceholders && parameterCount == 0, "Received empty parameters"}})) {
    return nullptr;
  }
  sqlite3_stmt* statement = prepareSQL(query, error);
  if (statement == nullptr) return nullptr;
  // A literal condition makes a one-off text unless the caller vouches for
  // it; only reusable texts are kept.
  if (fixedText || hasPlaceholders || !ContainsInsensitive(query, "WHERE")) cacheStatement(query, statement);
  return statement;
}

// The caller must give the statement back through cleanUpStatement with the same query text. Until
// then it counts as in use and cannot be evicted.
sqlite3_stmt* APMSqliteStore::statementForQuery(const std::string& query,
                                                const Parameters& parameterValues,
                                                APMError* error) {
  return boundStatement(query, Pointers(parameterValues), /*fixedText=*/false, error);
}

sqlite3_stmt* APMSqliteStore::boundStatement(const std::string& query, const ValuePointers& parameterValues,
                                             bool fixedText, APMError* error, Binding binding) {
  sqlite3_stmt* statement = cachedStatement(query, parameterValues.size(), fixedText, error);
  if (statement == nullptr) return nullptr;
  if (!parameterValues.empty() && !bindValuePointers(parameterValues, statement, error, binding)) {
    // When binding fails, a statement the cache does not hold would have no owner, so it is
    // finalized here. A cached one stays for the next call, which clears its bindings before
    // setting new ones.
    if (statementCache_.count(query) == 0) sqlite3_finalize(statement);
    return nullptr;
  }
  inUse_[statement]++;
  return statement;
}

// Ends a use begun by boundStatement. The text decides who owns the statement: a cached one is
// reset and kept, any other is finalized. The in-use count is set to zero and not lowered by one,
// so one clean-up ends all uses of that statement.
void APMSqliteStore::cleanUpStatement(sqlite3_stmt* statement, const std::string& forQuery) {
  if (statement == nullptr) return;
  // Cached statements keep their entry (set to 0) so the hot path allocates nothing.
  auto use = inUse_.find(statement);
  auto it = statementCache_.find(forQuery);
  if (it != statementCache_.end()) {
    // The cache holds a different statement under this text. The one passed in belongs to nobody
    // else and is finalized, and the cached one is reset in its place.
    if (it->second.statement != statement) {
      Monitor().logWithLevel(5, 34016, "Statement is not the same one in the cache");
      if (use != inUse_.end()) inUse_.erase(use);
      sqlite3_finalize(statement);
      statement = it->second.statement;
    } else if (use != inUse_.end()) {
      use->second = 0;
    }
    // The reset ends the run and releases the locks that an unfinished read holds. Clearing the
    // bindings matters as well: they may point at the caller's memory, which can be gone once the
    // caller returns.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return;
  }
  if (use != inUse_.end()) inUse_.erase(use);
  sqlite3_finalize(statement);
}

bool APMSqliteStore::bindValues(const Parameters& values, sqlite3_stmt* toStatement,
                                APMError* error) {
  return bindValuePointers(Pointers(values), toStatement, error);
}

// Binds the values by position. It goes on after a failure, so the error tells of the last value
// that failed and the result is false if any did.
bool APMSqliteStore::bindValuePointers(const ValuePointers& values, sqlite3_stmt* toStatement,
                                       APMError* error, Binding binding) {
  if (toStatement == nullptr) {
    APMSetError(error, 1, "Failed to bind to NULL statement");
    return false;
  }
  // The statement may come from the cache. Clearing first means that a placeholder beyond the
  // given values reads as NULL and not as a value from an earlier run.
  sqlite3_clear_bindings(toStatement);
  // For a single run SQLite may read straight from the caller's values, which saves a copy of each
  // text and blob; they must then outlive the stepping. In the other mode SQLite takes its own
  // copy, and the values may go as soon as the bind returns.
  const sqlite3_destructor_type keep = binding == Binding::kStep ? SQLITE_STATIC : SQLITE_TRANSIENT;
  bool ok = true;
  for (size_t i = 0; i < values.size(); ++i) {
    const platform::Value& value = *values[i];
    // SQLite counts placeholders from 1, so values[0] goes to position 1.
    int position = static_cast<int>(i + 1);
    // A type with no case below keeps this code and so ends as a failed bind.
    int rc = SQLITE_MISUSE;
    switch (value.type()) {
      case platform::Value::Type::kBytes: {
        const platform::Bytes& bytes = *value.getBytes();
        // An empty vector has no data pointer, which SQLite would bind as NULL.
        rc = bytes.empty() ? sqlite3_bind_zeroblob(toStatement, position, 0)
                           : sqlite3_bind_blob64(toStatement, position, bytes.data(), bytes.size(), keep);
        break;
      }
      case platform::Value::Type::kDouble:
        rc = sqlite3_bind_double(toStatement, position, *value.getDouble());
        break;
      case platform::Value::Type::kInteger:
      case platform::Value::Type::kBool:
        rc = sqlite3_bind_int64(toStatement, position, *value.numberAsInt64());
        break;
      case platform::Value::Type::kString: {
        const std::string& text = *value.getString();
        rc = sqlite3_bind_text64(toStatement, position, text.data(), text.size(), keep, SQLITE_UTF8);
        break;
      }
      case platform::Value::Type::kNull:
        rc = sqlite3_bind_null(toStatement, position);
        break;
      default:
        break;
    }
    if (rc != SQLITE_OK) {
      setDatabaseError(error, "bind values");
      ok = false;
    }
  }
  return ok;
}

// Takes over the statement and finalizes it whether it succeeds or not, so it must not be one that
// the cache holds: the cache would be left with a dead pointer. The statement has to finish in one
// step, and one that returns a row is reported as failed.
bool APMSqliteStore::executeSQLStatement(sqlite3_stmt* statement, APMError* error) {
  if (statement == nullptr) {
    APMSetError(error, 1, "Execute SQL statement failed. Statement is NULL.");
    return false;
  }
  if (db_ == nullptr) {
    APMSetError(error, 2, "Execute SQL statement failed. Database not open.");
    sqlite3_finalize(statement);
    return false;
  }
  commitHeldBefore(statement);
  int rc = sqlite3_step(statement);
  bool ok = rc == SQLITE_DONE;
  // The description is read before the statement is finalized, while the connection still tells of
  // this step.
  if (!ok) setDatabaseError(error, "execute statement");
  sqlite3_finalize(statement);
  return ok;
}

std::optional<platform::Value> APMSqliteStore::executePragma(const std::string& sql, APMError* error) {
  if (!inputAccepted(error, {{sql.empty(), "Received empty SQL string to execute"}},
                     "Execute SQL failed. Database not open.")) {
    return std::nullopt;
  }
  std::optional<platform::Value> first;
  auto rows = runStatement(sql, {}, Reuse::kOnce, "execute statement", error, [&](sqlite3_stmt* statement) {
    if (!first) first = valueAtColumn(0, statement).value_or(platform::Value());
    return true;
  });
  ++unseenChanges_;  // a pragma may change what rows read as
  if (!rows) return std::nullopt;
  return first.value_or(platform::Value());
}

// The statement is prepared for this one run and does not enter the cache, which suits DDL and
// other texts that are not repeated.
bool APMSqliteStore::executeSQL(const std::string& sql, APMError* error) {
  if (!inputAccepted(error, {{sql.empty(), "Received empty SQL string to execute"}},
                     "Execute SQL failed. Database not open.")) {
    return false;
  }
  const bool ran = runStatement(sql, {}, Reuse::kOnce, "execute statement", error).has_value();
  ++unseenChanges_;  // DDL (a dropped or renamed table) reports no rows
  return ran;
}

// ---- Table stamps

void APMSqliteStore::RowChanged(void* store, int, const char* database, const char* table, long long) {
  // SQLite calls this for each changed row while a statement is still running, so it must not use
  // the connection. Rows are counted for all attached databases, because SQLite's total, with
  // which noteUnseenChanges compares, covers them all. The count per table is for the main
  // database only and needs the exact table name.
  auto* self = static_cast<APMSqliteStore*>(store);
  ++self->hookedRows_;
  if (database == nullptr || table == nullptr || std::strcmp(database, "main") != 0) return;
  for (auto& [name, writes] : self->watchedTables_) {
    if (name == table) ++writes;
  }
}

// The counts per table already include the rows that are now undone and cannot be taken back
// reliably. Moving the unseen counter makes every earlier stamp differ, at worst causing a
// needless reread.
void APMSqliteStore::RolledBack(void* store) { ++static_cast<APMSqliteStore*>(store)->unseenChanges_; }

// Watching a table again keeps its count. Starting over from zero could bring back a value that an
// older stamp holds and hide a change.
void APMSqliteStore::watchTable(const std::string& tableName) {
  for (const auto& [name, writes] : watchedTables_) {
    if (name == tableName) return;
  }
  watchedTables_.emplace_back(tableName, 0);
}

void APMSqliteStore::noteUnseenChanges() {
  // Rows SQLite counted that the hook never saw: a table emptied at once.
  const int64_t unhooked = sqlite3_total_changes64(db_) - hookedRows_;
  if (unhooked != unhookedRows_) {
    unhookedRows_ = unhooked;
    ++unseenChanges_;
  }
}

// Covers changes made through this connection only. For a table that is not watched the write
// count keeps its initial value, so its ordinary row changes do not show in the stamp.
std::optional<APMSqliteStore::TableStamp> APMSqliteStore::ownStampOfTable(const std::string& tableName) {
  if (db_ == nullptr) return std::nullopt;
  noteUnseenChanges();
  TableStamp stamp;
  stamp.unseen = unseenChanges_;
  for (const auto& [name, writes] : watchedTables_) {
    if (name == tableName) stamp.writes = writes;
  }
  return stamp;
}

// Equal stamps mean that nothing the counters can see has changed, by this connection or by
// another one, so a caller may keep what it read before.
std::optional<APMSqliteStore::TableStamp> APMSqliteStore::stampOfTable(const std::string& tableName) {
  std::optional<TableStamp> stamp = ownStampOfTable(tableName);
  if (!stamp) return std::nullopt;
  if (commitChecks_ == 0 || !checkedDataVersion_) {
    // Moves with every commit of another connection, never with ours.
    std::optional<int64_t> version;
    auto read = runStatement("PRAGMA data_version", {}, Reuse::kFixed, "data version", nullptr,
                             [&](sqlite3_stmt* statement) {
                               version = sqlite3_column_int64(statement, 0);
                               return false;
                             });
    if (!read || !version) return std::nullopt;
    // The version is kept only while a OneCommitCheck exists. Outside one it is read anew for each
    // stamp, so a commit by another connection is noticed at once.
    checkedDataVersion_ = commitChecks_ > 0 ? version : std::nullopt;
    stamp->dataVersion = *version;
  } else {
    stamp->dataVersion = *checkedDataVersion_;
  }
  return stamp;
}

// While at least one of these objects lives, stamps share a single reading of the data version,
// which saves a query for each table. The count allows nesting: just the last one to go drops the
// reading. The store must outlive the object, which holds it by reference.
APMSqliteStore::OneCommitCheck::OneCommitCheck(APMSqliteStore& store) : store_(store) { ++store_.commitChecks_; }

APMSqliteStore::OneCommitCheck::~OneCommitCheck() {
  if (--store_.commitChecks_ == 0) store_.checkedDataVersion_.reset();
}

// The common path of nearly all reads and writes. The result is the number of rows given to the
// reader, and it is empty on failure. If the reader stops at the second of three rows the result
// is 2, since the row it stopped at counts.
std::optional<size_t> APMSqliteStore::runStatement(const std::string& sql, const ValuePointers& parameters,
                                                   Reuse reuse, const char* operation, APMError* error,
                                                   const RowReader& readRow, bool rowRequired) {
  sqlite3_stmt* statement = nullptr;
  if (reuse != Reuse::kOnce) {
    // The parameters are bound without copies, so what they point at has to live until this method
    // returns. Both branches are done with the statement by then.
    statement = boundStatement(sql, parameters, reuse == Reuse::kFixed, error, Binding::kStep);
    if (statement == nullptr) return std::nullopt;
  } else {
    statement = prepareSQL(sql, error);
    if (statement == nullptr) return std::nullopt;
    if (!parameters.empty() && !bindValuePointers(parameters, statement, error, Binding::kStep)) {
      sqlite3_finalize(statement);
      return std::nullopt;
    }
  }
  // This must come before the first step: once a write has run inside the held transaction, it
  // would share that transaction's fate and be undone with it.
  commitHeldBefore(statement);
  size_t rows = 0;
  bool stopped = false;
  int rc = sqlite3_step(statement);
  // Without a reader the loop is not entered, and a statement that returns a row then fails the
  // test below because its code is not SQLITE_DONE.
  while (rc == SQLITE_ROW && readRow) {
    ++rows;
    if (!readRow(statement)) {
      stopped = true;
      break;
    }
    rc = sqlite3_step(statement);
  }
  // A failed step is an error, never a silently short result.
  std::optional<size_t> result = rows;
  // Stopping early is the reader's choice and counts as success, although the statement is
  // unfinished. When a row is required, an empty result is a failure even though SQLite reports
  // none.
  if ((!stopped && rc != SQLITE_DONE) || (rowRequired && rows == 0)) {
    setDatabaseError(error, operation);
    result.reset();
  }
  if (reuse != Reuse::kOnce) {
    // Also after a failure the statement is given back. The error has been written by now, as
    // resetting or finalizing comes too late to ask for it.
    cleanUpStatement(statement, sql);
  } else {
    sqlite3_finalize(statement);
  }
  return result;
}

// Two kinds of emptiness are kept apart: an SQL NULL becomes a null value, while an empty blob or
// an unreadable column gives no value at all, and recordOfRow then leaves the column out. The
// stored type of this row decides, not the declared type of the column.
std::optional<platform::Value> APMSqliteStore::valueAtColumn(int column, sqlite3_stmt* forStatement) {
  if (forStatement == nullptr) return std::nullopt;
  switch (sqlite3_column_type(forStatement, column)) {
    case SQLITE_INTEGER:
      return platform::Value(static_cast<int64_t>(sqlite3_column_int64(forStatement, column)));
    case SQLITE_FLOAT:
      return platform::Value(sqlite3_column_double(forStatement, column));
    case SQLITE_TEXT: {
      // The text is fetched before its size, because fetching it may convert it and change the
      // size. SQLite owns the bytes only until the next step, so they are copied, with their
      // length, so that a zero byte inside does not cut them short.
      const unsigned char* text = sqlite3_column_text(forStatement, column);
      int size = sqlite3_column_bytes(forStatement, column);
      if (text == nullptr) return std::nullopt;
      return platform::Value(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_column_blob(forStatement, column);
      int size = sqlite3_column_bytes(forStatement, column);
      if (blob == nullptr || size <= 0) return std::nullopt;
      const auto* bytes = static_cast<const uint8_t*>(blob);
      return platform::Value(platform::Bytes(bytes, bytes + size));
    }
    case SQLITE_NULL:
      return platform::Value();
    default:
      return std::nullopt;
  }
}

// ---- Errors

std::optional<std::string> APMSqliteStore::lastErrorMessage() {
  if (db_ == nullptr) {
    Monitor().logWithLevel(1, 34022, "Failed to get last error message. Database not open");
    return std::nullopt;
  }
  const char* message = sqlite3_errmsg(db_);
  return std::string(message != nullptr ? message : "");
}

// lastErrorMessage comes first because it also finds out that no connection is open. The code
// below is then read from a live one, and nothing in between runs SQL that would replace the
// error.
std::optional<std::string> APMSqliteStore::errorDescriptionForDatabaseOperation(
    const std::string& operation) {
  auto message = lastErrorMessage();
  if (!message) return std::nullopt;
  return "Database operation \"" + operation + "\" failed with sqlite code " +
         std::to_string(sqlite3_errcode(db_)) + " and error message \"" + *message + "\"";
}

// Builds a short comma-separated summary: the operation, SQLite's code, A or NA for whether the
// file can be written, and the size class of the free space, for example "bind values,21,A,5".
std::string APMSqliteStore::monitorContextForDatabaseOperation(const std::string& operation) {
  std::string out = operation.empty() ? std::string("Unknown operation") : operation;
  out.push_back(',');
  out.append(std::to_string(sqlite3_errcode(db_)));
  out += access(databasePath_.c_str(), W_OK) == 0 ? ",A" : ",NA";
  out += ",";
  auto attributes = platform::FileManager::defaultManager().attributesOfFileSystemForPath(databasePath_);
  if (attributes.ok()) {
    // Shifting by 20 bits turns bytes into mebibytes, and the loop counts how often the number can
    // be divided by ten. With 512 GiB free there are 524288 MiB, which gives 5. Less than one
    // mebibyte gives -1, and if the file system cannot be asked the field stays empty.
    uint64_t mebibytes = attributes->freeSize >> 20;
    if (mebibytes >= 1) {
      int digits = 0;
      while (mebibytes >= 10) {
        mebibytes /= 10;
        ++digits;
      }
      out += std::to_string(digits);
    } else {
      out += "-1";
    }
  }
  return out;
}

// A caller that wants no error pays nothing for the text or the file system query. The connection
// keeps just its latest error, so this must run before any other SQL call on it.
void APMSqliteStore::setDatabaseError(APMError* error, const std::string& operation) {
  if (error == nullptr) return;
  auto description = errorDescriptionForDatabaseOperation(operation);
  *error = APMError::apm_errorWithCode(3, description.value_or(""),
                                       monitorContextForDatabaseOperation(operation));
}

// ---- Schema

std::string APMSqliteStore::createSQLForTable(const std::string& tableName,
                                              const ColumnInfo& columnInfo) {
  // Columns a INTEGER and PRIMARY KEY (a) give "CREATE TABLE IF NOT EXISTS t ( a INTEGER, PRIMARY
  // KEY (a));". Each entry adds a trailing ", " and the last one is replaced by the closing. With
  // no entries the text stays unclosed and is no valid SQL, which is why the ensure methods refuse
  // an empty list first.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + tableName + " ( ";
  for (const auto& [name, declaration] : columnInfo) sql += name + " " + declaration + ", ";
  if (sql.size() >= 2 && sql.compare(sql.size() - 2, 2, ", ") == 0) {
    sql.replace(sql.size() - 2, 2, ");");
  }
  return sql;
}

std::string APMSqliteStore::addColumnSQL(const std::string& tableName, const std::string& column,
                                         const std::string& declaration) {
  return "ALTER TABLE " + tableName + " ADD COLUMN " + column + " " + declaration;
}

namespace {

// The columns a modified table is made anew with (see ensureSchemaOfTableWithName).
APMSqliteStore::ColumnInfo ModifiedColumns(const APMSqliteStore::ColumnInfo& list,
                                           const std::map<std::string, std::string>& modifyColumnInfo) {
  // Keeps the order of the list and swaps in the new declarations. The key constraint is left out,
  // and a changed declaration for a name that is not in the list has no effect.
  APMSqliteStore::ColumnInfo out;
  for (const auto& [name, declaration] : list) {
    if (name == kPrimaryKey) continue;
    auto it = modifyColumnInfo.find(name);
    out.emplace_back(name, it != modifyColumnInfo.end() ? it->second : declaration);
  }
  return out;
}

}  // namespace

void APMSqliteStore::limitNumberColumns(const std::string& tableName, const ColumnInfo& columns,
                                        std::vector<platform::SqliteOpener::ColumnLimit>* limits) {
  for (const auto& [name, declaration] : columns) {
    // Only the first word counts: "INTEGER NOT NULL" gives "INTEGER", and a declaration without a
    // space is taken whole. The comparison is exact, so the type must be written in capitals to
    // get a limit.
    const std::string_view type = std::string_view(declaration).substr(0, declaration.find(' '));
    if (name != kPrimaryKey && (type == "INTEGER" || type == "REAL")) limits->push_back({tableName, name, kNumberBytes});
  }
}

std::vector<std::string> APMSqliteStore::tableTextsMadeFor(const std::string& tableName,
                                                           const ColumnInfo& elementaryColumnInfo,
                                                           const ColumnInfo& addOnColumnInfo,
                                                           const std::map<std::string, std::string>& modifyColumnInfo) {
  // Lets SQLite itself build the table in memory and reads back the text it stores, instead of
  // guessing how ALTER TABLE rewrites it. One text is kept for each stage, so a table with two
  // add-on columns gives three, and a file that stopped at any stage can be recognised.
  std::vector<std::string> texts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return texts;
  }
  auto keep = [&] {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE type = 'table'", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  };
  auto make = [&](const ColumnInfo& elementary, const ColumnInfo& addOns) {
    if (sqlite3_exec(db, createSQLForTable(tableName, elementary).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return;
    }
    keep();
    for (const auto& [name, declaration] : addOns) {
      if (name.empty()) continue;
      // Each later text builds on this column, so after a failure the remaining ones would
      // describe a table that the engine does not make.
      if (sqlite3_exec(db, addColumnSQL(tableName, name, declaration).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        break;
      }
      keep();
    }
    // The reading step above takes the first table it finds, so the table has to go before the
    // next one is built. It would also make CREATE TABLE IF NOT EXISTS do nothing in the second
    // round.
    sqlite3_exec(db, ("DROP TABLE " + tableName).c_str(), nullptr, nullptr, nullptr);
  };
  make(elementaryColumnInfo, addOnColumnInfo);
  if (!modifyColumnInfo.empty()) {
    make(ModifiedColumns(elementaryColumnInfo, modifyColumnInfo), ModifiedColumns(addOnColumnInfo, modifyColumnInfo));
  }
  sqlite3_close(db);
  return texts;
}

std::vector<std::string> APMSqliteStore::tableTextsEnsuredNow(
    const std::string& tableName, const ColumnInfo& elementaryColumnInfo, const ColumnInfo& addOnColumnInfo,
    const std::map<std::string, std::string>& modifyColumnInfo) {
  // Composes the text of a table that is created with its add-on columns from the start. Columns
  // come first and the key constraint last, as SQL demands: a INTEGER, PRIMARY KEY (a) and the
  // add-on b TEXT give "CREATE TABLE t ( a INTEGER, b TEXT, PRIMARY KEY (a))".
  std::vector<std::string> texts;
  auto add = [&](const ColumnInfo& elementary, const ColumnInfo& addOns) {
    ColumnInfo columns, constraints;
    for (const auto& column : elementary) (column.first == kPrimaryKey ? constraints : columns).push_back(column);
    for (const auto& column : addOns) {
      if (!column.first.empty()) columns.push_back(column);
    }
    columns.insert(columns.end(), constraints.begin(), constraints.end());
    std::string sql = createSQLForTable(tableName, columns);
    constexpr std::string_view kMade = "CREATE TABLE IF NOT EXISTS ";
    if (elementary.empty() || !sql.starts_with(kMade) || !sql.ends_with(");")) return;
    // SQLite stores the text without IF NOT EXISTS and without the semicolon. So the opening words
    // are replaced and the last character is cut, to allow a direct comparison with the stored
    // text.
    texts.push_back("CREATE TABLE " + sql.substr(kMade.size(), sql.size() - kMade.size() - 1));
  };
  add(elementaryColumnInfo, addOnColumnInfo);
  if (!modifyColumnInfo.empty()) {
    add(ModifiedColumns(elementaryColumnInfo, modifyColumnInfo), ModifiedColumns(addOnColumnInfo, modifyColumnInfo));
  }
  return texts;
}

bool APMSqliteStore::ensureTableWithName(const std::string& tableName,
                                         const ColumnInfo& elementaryColumnInfo,
                                         const ColumnInfo& addOnColumnInfo, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for ensure table"},
                             {elementaryColumnInfo.empty(),
                              "Received empty elementary column info for ensure table"}})) {
    return false;
  }
  // Turns the column lists into the statements that the overload with ready SQL runs. The key
  // constraint belongs in the create text but is no column, so it is not among the required names;
  // searching for it would fail on every table.
  std::string createSQL = createSQLForTable(tableName, elementaryColumnInfo);
  std::vector<std::pair<std::string, std::string>> addOnColumns;
  for (const auto& [name, declaration] : addOnColumnInfo) {
    if (name.empty()) continue;
    addOnColumns.emplace_back(name, addColumnSQL(tableName, name, declaration));
  }
  std::vector<std::string> required;
  for (const auto& [name, declaration] : elementaryColumnInfo) {
    if (name != kPrimaryKey) required.push_back(name);
  }
  return ensureTableWithName(tableName, createSQL, required, addOnColumns, error);
}

bool APMSqliteStore::ensureTableWithName(const std::string& tableName,
                                         const ColumnInfo& elementaryColumnInfo,
                                         const ColumnInfo& addOnColumnInfo,
                                         const std::map<std::string, std::string>& modifyColumnInfo,
                                         APMError* error) {
  // The table is first ensured with the original lists, so that it exists with its add-on columns,
  // and only then compared with the changed declarations. A table already converted passes the
  // first step, because that one looks at names and not at types.
  if (!ensureTableWithName(tableName, elementaryColumnInfo, addOnColumnInfo, error)) return false;
  if (modifyColumnInfo.empty()) return true;
  return ensureSchemaOfTableWithName(tableName, ModifiedColumns(elementaryColumnInfo, modifyColumnInfo),
                                     ModifiedColumns(addOnColumnInfo, modifyColumnInfo), error);
}

bool APMSqliteStore::ensureSchemaOfTableWithName(const std::string& tableName,
                                                 const ColumnInfo& elementaryColumnInfo,
                                                 const ColumnInfo& addOnColumnInfo,
                                                 APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for ensure table schema"},
                             {elementaryColumnInfo.empty(),
                              "Received empty column info for ensure table schema"}})) {
    return false;
  }
  auto existing = columnInfoForTableWithName(tableName, error);
  if (!existing) return false;
  // SQLite answers for an unknown table with no columns and no error, so an empty map is how a
  // missing table shows.
  if (existing->empty()) {
    APMSetError(error, 2, "Table does not exist for ensure table schema");
    return false;
  }
  std::map<std::string, std::string> expected;
  for (const auto& [name, declaration] : elementaryColumnInfo) {
    if (name == kPrimaryKey) continue;
    // SQLite reports only the type of a column, so "INTEGER NOT NULL" is reduced to "INTEGER"
    // before the comparison.
    expected[name] = declaration.substr(0, declaration.find(' '));
  }
  for (const auto& [name, declaration] : addOnColumnInfo) expected[name] = declaration;
  // The maps must agree in full: a column too many, one missing or a different type each lead to
  // the rebuild below. A matching table costs one query and no write.
  if (expected == *existing) return true;

  std::string oldName = tableName + "_old";
  APMError stepError;
  APMError transactionError;
  // The old table is renamed, a new one made under its name, the rows copied and the old one
  // dropped. All of it happens in one transaction, because a stop after the rename would leave the
  // data under a name that nothing reads.
  bool ok = performTransactionWithError(&transactionError, [&] {
    if (!renameTable(tableName, oldName, &stepError)) return false;
    if (!ensureTableWithName(tableName, elementaryColumnInfo, addOnColumnInfo, &stepError)) return false;
    // Copy the shared columns by name with their rowids, so a changed column
    // order cannot shift values and row identity survives.
    auto newColumns = columnsForTableWithName(tableName, &stepError);
    auto oldColumns = columnsForTableWithName(oldName, &stepError);
    if (!newColumns || !oldColumns) return false;
    const std::set<std::string, platform::SqliteOpener::NameLess> oldSet(oldColumns->begin(), oldColumns->end());
    std::string list = "rowid";
    for (const auto& column : *newColumns) {
      // Only columns that both tables have are copied, so the list might read "rowid, a, b". A new
      // column gets its default, and one that exists only in the old table is dropped with it.
      if (oldSet.count(column) != 0) list += ", " + column;
    }
    if (!executeSQL("INSERT INTO " + tableName + " (" + list + ") SELECT " + list + " FROM " + oldName,
                    &stepError)) {
      return false;
    }
    return dropTableWithName(oldName, &stepError);
  });
  if (!ok && error != nullptr) {
    *error = transactionError.code() != 0 ? transactionError : stepError;
  }
  return ok;
}

bool APMSqliteStore::ensureTableWithName(
    const std::string& tableName, const std::string& createSQL,
    const std::vector<std::string>& requiredColumnNames,
    const std::vector<std::pair<std::string, std::string>>& addOnColumns, APMError* error) {
  if (!inputAccepted(error,
                     {{tableName.empty(), "Received empty table name for ensure table"},
                      {requiredColumnNames.empty(), "Received no table columns for ensure table"},
                      {createSQL.empty(), "Received empty create statement for ensure table"}},
                     "Ensure table failed. Database not open.")) {
    return false;
  }
  auto exists = tableExists(tableName, error);
  if (!exists) return false;
  // A new table has only the columns of its create text. The validation that follows is therefore
  // needed in this case too, as it adds the add-on columns.
  if (!*exists && !executeSQL(createSQL, error)) return false;
  auto valid = validateTableWithName(tableName, requiredColumnNames, addOnColumns, error);
  // A check that could not be carried out counts as not ensured; the error tells the two cases
  // apart.
  return valid.value_or(false);
}

// Three answers: true for a table that can be used, false for one that lacks something or could
// not be extended, and none when its columns could not be read. It is more than a check, as
// missing add-on columns are created on the way.
std::optional<bool> APMSqliteStore::validateTableWithName(
    const std::string& tableName, const std::vector<std::string>& requiredColumnNames,
    const std::vector<std::pair<std::string, std::string>>& addOnColumns, APMError* error) {
  if (!inputAccepted(error,
                     {{tableName.empty(), "Received empty table name for validate table"},
                      {requiredColumnNames.empty(), "Received no table columns for validate table"}},
                     "Validate table failed. Database not open.")) {
    return std::nullopt;
  }
  auto columns = columnsForTableWithName(tableName, error);
  if (!columns) return std::nullopt;
  // A stored name compares as SQLite compares it.
  std::set<std::string, platform::SqliteOpener::NameLess> existing(columns->begin(), columns->end());
  for (const auto& name : requiredColumnNames) {
    if (existing.count(name) == 0) {
      APMSetError(error, 2, "Table is missing required columns");
      return false;
    }
  }
  // Known names are struck from the set step by step, so what is left at the end are columns this
  // program does not know.
  for (const auto& name : requiredColumnNames) existing.erase(name);
  // Add-on columns go in list order so every table ends with the same column order.
  for (const auto& [name, alterSQL] : addOnColumns) {
    // A column that is present is struck out and needs no change. Only a missing one runs its
    // statement.
    if (existing.erase(name) != 0) continue;
    if (alterSQL.empty() || !executeSQL(alterSQL, error)) return false;
  }
  if (!existing.empty()) {
    auto info = tableInfo(tableName, error);
    if (!info) return std::nullopt;
    // An unknown column that may be NULL does no harm, since an insert that does not name it still
    // works. One declared NOT NULL could make each insert fail, so such a table is refused.
    for (const auto& [name, typeAndNotNull] : *info) {
      if (existing.count(name) != 0 && typeAndNotNull.second) {
        APMSetError(error, 2, "Table contains unknown non-optional columns");
        return false;
      }
    }
  }
  return true;
}

std::optional<bool> APMSqliteStore::tableExists(const std::string& tableName, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for table exists"}},
                     "Table exists failed. Database not open.")) {
    return std::nullopt;
  }
  // Views and indexes do not count, and the name must match in case. The value is a local that the
  // statement only borrows, which holds because the run ends before this method returns. One row
  // is enough, so the reader stops at once.
  platform::Value name(tableName);
  auto rows = runStatement("SELECT name FROM sqlite_master WHERE type='table' AND name=?", {&name},
                           Reuse::kOnce, "table exists", error, [](sqlite3_stmt*) { return false; });
  if (!rows) return std::nullopt;
  return *rows != 0;
}

bool APMSqliteStore::dropTableWithName(const std::string& tableName, APMError* error) {
  // A table name cannot be bound as a parameter and goes into the text as it is, here and in the
  // methods around it. Names must therefore be plain identifiers fixed by the program. The open
  // test is left to executeSQL.
  return inputAccepted(error, {{tableName.empty(), "Received empty table name for drop table"}}) &&
         executeSQL("DROP TABLE " + tableName, error);
}

bool APMSqliteStore::renameTable(const std::string& tableName, const std::string& toName,
                                 APMError* error) {
  return inputAccepted(error, {{tableName.empty(), "Received empty old name for rename table"},
                               {toName.empty(), "Received empty new name for rename table"},
                               {tableName == toName, "Received duplicate name for rename table"}}) &&
         executeSQL("ALTER TABLE " + tableName + " RENAME TO " + toName, error);
}

bool APMSqliteStore::copyContentsFromTable(const std::string& sourceTable, const std::string& toTable,
                                           APMError* error) {
  return inputAccepted(error, {{sourceTable.empty(), "Received empty source name for copy table"},
                               {toTable.empty(), "Received empty destination name for copy table"},
                               {sourceTable == toTable, "Received duplicate name for copy table"}}) &&
         executeSQL("INSERT INTO " + toTable + " SELECT * FROM " + sourceTable, error);
}

std::optional<std::vector<std::pair<std::string, std::pair<std::string, bool>>>>
APMSqliteStore::tableInfo(const std::string& tableName, APMError* error) {
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> rows;
  auto read = runStatement("PRAGMA table_info(" + tableName + ")", {}, Reuse::kCached, "table info", error,
                           [&](sqlite3_stmt* statement) {
                             const unsigned char* name = sqlite3_column_text(statement, 1);
                             const unsigned char* type = sqlite3_column_text(statement, 2);
                             rows.push_back({name ? reinterpret_cast<const char*>(name) : "",
                                             {type ? reinterpret_cast<const char*>(type) : "",
                                              sqlite3_column_int(statement, 3) != 0}});
                             return true;
                           });
  if (!read) return std::nullopt;
  return rows;
}

std::optional<std::vector<std::string>> APMSqliteStore::columnsForTableWithName(
    const std::string& tableName, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for get columns"}},
                     "Get table columns failed. Database not open.")) {
    return std::nullopt;
  }
  auto info = tableInfo(tableName, error);
  if (!info) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& row : *info) names.push_back(row.first);
  return names;
}

std::optional<std::map<std::string, std::string>> APMSqliteStore::columnInfoForTableWithName(
    const std::string& tableName, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for column info"}},
                     "Get table column info failed. Database not open.")) {
    return std::nullopt;
  }
  auto info = tableInfo(tableName, error);
  if (!info) return std::nullopt;
  // The map sorts by name and tells upper from lower case, so the table's column order is lost
  // here; columnsForTableWithName keeps it.
  std::map<std::string, std::string> types;
  for (const auto& row : *info) types[row.first] = row.second.first;
  return types;
}

// ---- Records

std::optional<std::pair<std::string, APMSqliteStore::Parameters>> APMSqliteStore::upsertStatementForRecord(
    const Record& record, const std::string& inTableWithName) {
  std::vector<const platform::Value*> pointers;
  auto sql = UpsertSQL(record, inTableWithName, &pointers);
  if (!sql) return std::nullopt;
  // The values are copied so that the result stands on its own after the record is gone.
  // upsertRecord avoids this copy by binding the record's values directly.
  Parameters values;
  values.reserve(pointers.size());
  for (const auto* value : pointers) values.push_back(*value);
  return std::make_pair(std::move(*sql), std::move(values));
}

std::optional<std::pair<std::string, APMSqliteStore::Parameters>> APMSqliteStore::updateStatementForRecord(
    const Record& record, const std::string& inTableWithName, const std::string& columnName,
    const platform::Value& columnValue) {
  // Columns a and b with the key id give "UPDATE t SET a=?,b=? WHERE id=?". Each column adds its
  // own comma and the last one is cut off. The key's value is added after the others, since its
  // placeholder comes last, and it is not checked here for a storable type.
  std::string assignments;
  Parameters values;
  for (const auto& [key, value] : record) {
    if (!IsWritable(value)) return std::nullopt;
    assignments += key + "=?,";
    values.push_back(value);
  }
  if (values.empty()) return std::nullopt;
  assignments.pop_back();
  values.push_back(columnValue);
  return std::make_pair("UPDATE " + inTableWithName + " SET " + assignments + " WHERE " + columnName + "=?",
                        std::move(values));
}

bool APMSqliteStore::upsertRecord(const Record& record, const std::string& inTableWithName,
                                  APMError* error) {
  // Values are bound in place, without copies: this is the engine's hottest write.
  ValuePointers values;
  // The list is passed by reference while another argument fills it. That works in any order of
  // evaluation, because runUpsert reads the values only once all its arguments are ready.
  return runUpsert(record.empty(), inTableWithName, UpsertSQL(record, inTableWithName, &values), values, error);
}

// The last stage of the three upserts. The text has been built before the arguments are checked,
// so an empty record or table name has to be refused here before the missing or useless text is
// looked at.
bool APMSqliteStore::runUpsert(bool empty, const std::string& table, const std::optional<std::string>& sql,
                               const ValuePointers& values, APMError* error) {
  if (!inputAccepted(error, {{empty, "Received empty record for upsert"},
                             {table.empty(), "Received empty table name for upsert"}},
                     "Upsert record failed. Database not open.")) {
    return false;
  }
  if (!sql) {
    Monitor().logWithLevel(4, 34020, "Record has value of unexpected type");
    return false;
  }
  return runStatement(*sql, values, Reuse::kCached, "execute statement", error).has_value();
}

bool APMSqliteStore::upsertColumns(const Columns& columns, const std::string& inTableWithName, APMError* error) {
  ValuePointers values;
  return runUpsert(columns.empty(), inTableWithName, UpsertSQL(columns, inTableWithName, &values), values, error);
}

bool APMSqliteStore::upsertColumnsKeepingOthers(const Columns& columns, const std::string& keyColumn,
                                                const std::string& inTableWithName, APMError* error) {
  ValuePointers values;
  // SQLite accepts the conflict clause only when the key column has a unique index or is the
  // primary key; otherwise the statement fails when it is prepared.
  return runUpsert(columns.empty() || keyColumn.empty(), inTableWithName,
                   UpsertSQL(columns, inTableWithName, &values, &keyColumn), values, error);
}

bool APMSqliteStore::updateRecord(const Record& record, const std::string& inTableWithName,
                                  const std::string& columnName,
                                  const std::optional<platform::Value>& columnValue,
                                  APMError* error) {
  if (!inputAccepted(error,
                     {{record.empty(), "Empty record for update"},
                      {inTableWithName.empty(), "Empty table name for update"},
                      {columnName.empty(), "Empty column name for update"},
                      {!columnValue, "Nil column value for update"}},
                     "Update record failed. Database not open.")) {
    return false;
  }
  auto statement = updateStatementForRecord(record, inTableWithName, columnName, *columnValue);
  // The key's value is tested here, as the text builder tests only the record. A null value
  // passes, but "=" matches no NULL in SQL, so the update then runs and changes no row.
  if (!statement || !IsWritable(*columnValue)) {
    Monitor().logWithLevel(4, 34021, "Record has value of unexpected type (update)");
    APMSetError(error, 1, "Failed to bind parameter of unexpected type to update statement");
    return false;
  }
  // True means that the statement ran, not that a row matched.
  return runStatement(statement->first, Pointers(statement->second), Reuse::kCached, "execute statement", error)
      .has_value();
}

bool APMSqliteStore::updateAllRecordsInTableWithName(const std::string& tableName,
                                                     const std::string& columnName,
                                                     const std::optional<platform::Value>& columnValue,
                                                     APMError* error) {
  if (!inputAccepted(error,
                     {{tableName.empty(), "Empty table name for update"},
                      {columnName.empty(), "Empty column name for update"},
                      {!columnValue, "Nil column value for update"}},
                     "Update record failed. Database not open.")) {
    return false;
  }
  // Without a condition every row is changed. The value is borrowed from the caller for the run,
  // and a type that cannot be stored is turned away when it is bound.
  return runStatement("UPDATE " + tableName + " SET " + columnName + "=?", {&*columnValue}, Reuse::kCached,
                      "update all records value", error)
      .has_value();
}

bool APMSqliteStore::increaseColumn(const std::string& column, int64_t byValue,
                                    const std::string& inTable, const std::string& condition,
                                    const Parameters& parameterValues, APMError* error) {
  if (!inputAccepted(error,
                     {{inTable.empty(), "Empty table name for increase column"},
                      {column.empty(), "Empty column name for increase column"},
                      {condition.empty(), "Empty condition for increase column"}},
                     "Increase column failed. Database not open.")) {
    return false;
  }
  auto info = columnInfoForTableWithName(inTable, error);
  if (!info) return false;
  // The name is compared as SQLite does it, so the spelling may differ in case from the one in the
  // table. The type is put in capitals for the same reason: "integer" passes, while "INT" does
  // not.
  auto it = std::find_if(info->begin(), info->end(),
                         [&](const auto& entry) { return platform::SqliteOpener::sameName(entry.first, column); });
  std::string type = it == info->end() ? std::string() : it->second;
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (!inputAccepted(error, {{it == info->end(), "Invalid column or table name"},
                             {type != "INTEGER", "Column type is not integer."}})) {
    return false;
  }
  // The amount is written into the text, so the parameters belong to the condition alone: adding
  // -3 gives "UPDATE t SET n = n + -3 WHERE id=?". Each different amount makes a text of its own
  // in the cache. A row whose value is NULL stays NULL.
  std::string sql = "UPDATE " + inTable + " SET " + column + " = " + column + " + " +
                    std::to_string(byValue) + " WHERE " + condition;
  return runStatement(sql, Pointers(parameterValues), Reuse::kCached, "increase records value", error)
      .has_value();
}

bool APMSqliteStore::deleteRecordFromTableWithName(const std::string& tableName,
                                                   const std::string& columnName,
                                                   const std::optional<platform::Value>& columnValue,
                                                   APMError* error) {
  if (!inputAccepted(error,
                     {{tableName.empty(), "Received empty table name for delete record"},
                      {columnName.empty(), "Received empty column for delete record"},
                      {!columnValue, "Received nil value for delete record"}},
                     "Delete record failed. Database not open.")) {
    return false;
  }
  // Runs once and is not kept in the cache. As no NULL equals another in SQL, a null value deletes
  // nothing and still returns true.
  return runStatement("DELETE FROM " + tableName + " WHERE " + columnName + "=?", {&*columnValue},
                      Reuse::kOnce, "delete record", error)
      .has_value();
}

std::optional<int64_t> APMSqliteStore::deleteRecordsFromTableWithName(const std::string& tableName,
                                                                      const std::string& condition,
                                                                      const Parameters& parameterValues,
                                                                      APMError* error) {
  // The condition is mandatory, so that a forgotten one cannot empty the table;
  // deleteAllRecordsFromTableWithName exists for that. A result of 0 means that no row matched,
  // and only an empty result means failure.
  if (!inputAccepted(error,
                     {{tableName.empty(), "Received empty table name for delete record"},
                      {condition.empty(), "Received empty condition for delete record"}},
                     "Delete records with condition failed. Database not open.")) {
    return std::nullopt;
  }
  // Resetting the statement leaves the change count of its run in place.
  if (!runStatement("DELETE FROM " + tableName + " WHERE " + condition, Pointers(parameterValues),
                    Reuse::kCached, "delete records with condition", error)) {
    return std::nullopt;
  }
  return sqlite3_changes64(db_);
}

bool APMSqliteStore::deleteAllRecordsFromTableWithName(const std::string& tableName, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for delete all records"}},
                     "Delete all records failed. Database not open.")) {
    return false;
  }
  // SQLite may empty a table in one go when there is no condition, without calling the row hook.
  // noteUnseenChanges finds such a deletion by comparing totals, so stamps still move.
  return runStatement("DELETE FROM " + tableName, {}, Reuse::kCached, "delete all records", error).has_value();
}

std::optional<int64_t> APMSqliteStore::rowCountForTableWithName(const std::string& tableName,
                                                                APMError* error) {
  return rowCountForTableWithName(tableName, "", std::nullopt, error);
}

std::optional<int64_t> APMSqliteStore::rowCountForTableWithName(
    const std::string& tableName, const std::string& columnName,
    const std::optional<platform::Value>& columnValue, APMError* error) {
  if (!inputAccepted(error, {{tableName.empty(), "Received empty table name for row count"}},
                     "Row count failed. Database not open.")) {
    return std::nullopt;
  }
  std::string sql = "SELECT count(1) FROM " + tableName;
  Parameters parameters;
  // The condition is added only when both the name and the value are given; a name without a value
  // counts the whole table. The count always comes back as one row, 0 for an empty table.
  if (!columnName.empty() && columnValue) {
    sql += " WHERE " + columnName + "=?";
    parameters.push_back(*columnValue);
  }
  auto number = numberForQuery(sql, parameters, error);
  if (!number) return std::nullopt;
  return number->numberAsInt64();
}

std::optional<APMSqliteStore::Records> APMSqliteStore::recordsForQuery(const std::string& query,
                                                                      const Parameters& parameterValues,
                                                                      APMError* error, QueryText text) {
  return recordsForQuery(query, parameterValues, error, [](size_t, const Record&) { return true; }, text);
}

std::optional<APMSqliteStore::Records> APMSqliteStore::recordsForQuery(const std::string& query,
                                                                      const Parameters& parameterValues,
                                                                      APMError* error,
                                                                      const RowFilter& withFilter,
                                                                      QueryText text) {
  if (!inputAccepted(error,
                     {{query.empty(), "Received empty query for records for query"},
                      {!withFilter, "Received empty filter for selecting records"}},
                     "Query records failed. Database not open.") ||
      !inputAccepted(error, {{query.size() < 6 || Lower(query.substr(0, 6)) != "select",
                              "Received invalid select query"}})) {
    return std::nullopt;
  }
  Records records;
  bool stoppedByFilter = false;
  // A statement's column names are the same for each of its rows: read once.
  std::vector<std::optional<std::string>> names;
  auto read = runStatement(query, Pointers(parameterValues), ReuseFor(text), "query records", error,
                           [&](sqlite3_stmt* statement) {
                             Record row = recordOfRow(statement, &names);
                             // A filter that returns false ends the reading and does not just skip
                             // the row, so later rows are not looked at. It is given the number of
                             // records kept so far, which lets it work as a limit.
                             if (!withFilter(records.size(), row)) {
                               stoppedByFilter = true;
                               return false;
                             }
                             records.push_back(std::move(row));
                             return true;
                           });
  if (!read) return std::nullopt;
  // The log line appears only when the very first row was turned away, as reading stops there.
  if (records.empty() && stoppedByFilter) {
    Monitor().logWithLevel(4, 34005, "Database contains records that were all filtered out");
  }
  return records;
}

APMSqliteStore::Record APMSqliteStore::recordOfRow(sqlite3_stmt* statement,
                                                   std::vector<std::optional<std::string>>* names) {
  // The list is filled on the first row and reused for the others, so it must belong to one
  // statement's run. Sharing it between queries would put values under the wrong names.
  if (names->empty()) {
    int count = sqlite3_column_count(statement);
    names->reserve(static_cast<size_t>(count));
    for (int column = 0; column < count; ++column) {
      const char* name = sqlite3_column_name(statement, column);
      names->push_back(name != nullptr ? std::optional<std::string>(name) : std::nullopt);
    }
  }
  Record row;
  for (int column = 0; column < static_cast<int>(names->size()); ++column) {
    const auto& name = (*names)[static_cast<size_t>(column)];
    if (!name) {
      Monitor().logWithLevel(4, 34003, "Failed to get column name");
      continue;
    }
    auto value = valueAtColumn(column, statement);
    if (!value) {
      Monitor().logWithLevel(4, 34004, "Value is nil for column", *name);
      continue;
    }
    // When two columns have the same name, as a join can give, the later one wins.
    row.insert_or_assign(*name, std::move(*value));
  }
  return row;
}

std::optional<size_t> APMSqliteStore::readRowsForQuery(const std::string& query, const Parameters& parameterValues,
                                                       APMError* error, const StatementRowReader& reader,
                                                       QueryText text) {
  if (!inputAccepted(error,
                     {{query.empty(), "Received empty query for records for query"},
                      {!reader, "Received empty filter for selecting records"}},
                     "Query records failed. Database not open.") ||
      !inputAccepted(error, {{query.size() < 6 || Lower(query.substr(0, 6)) != "select",
                              "Received invalid select query"}})) {
    return std::nullopt;
  }
  // Hands rows over without building a record for each, which saves the copies. The reader takes
  // the values from the statement itself and gets a record only when a row has a column that has
  // to be left out.
  size_t accepted = 0;
  bool stoppedByReader = false;
  // A statement's column names are the same for each of its rows: read once.
  std::vector<std::optional<std::string>> names;
  bool namesRead = false;
  bool allNamed = true;
  auto read = runStatement(query, Pointers(parameterValues), ReuseFor(text), "query records", error,
                           [&](sqlite3_stmt* statement) {
                             if (!namesRead) {
                               namesRead = true;
                               int count = sqlite3_column_count(statement);
                               names.reserve(static_cast<size_t>(count));
                               for (int column = 0; column < count; ++column) {
                                 const char* name = sqlite3_column_name(statement, column);
                                 allNamed = allNamed && name != nullptr;
                                 names.push_back(name != nullptr ? std::optional<std::string>(name)
                                                                 : std::nullopt);
                               }
                             }
                             // A column that reads as nothing is logged and left out of
                             // the record: only such a row is handed over as a record.
                             bool plain = allNamed;
                             for (int column = 0; plain && column < static_cast<int>(names.size()); ++column) {
                               switch (sqlite3_column_type(statement, column)) {
                                 case SQLITE_INTEGER:
                                 case SQLITE_FLOAT:
                                 case SQLITE_NULL:
                                   break;
                                 case SQLITE_TEXT:
                                   plain = sqlite3_column_text(statement, column) != nullptr;
                                   break;
                                 case SQLITE_BLOB:
                                   plain = sqlite3_column_blob(statement, column) != nullptr &&
                                           sqlite3_column_bytes(statement, column) > 0;
                                   break;
                                 default:
                                   plain = false;
                               }
                             }
                             std::optional<Record> record;
                             if (!plain) record = recordOfRow(statement, &names);
                             // The record lives for this call only, and so does the statement's
                             // current row, so the reader must copy what it wants to keep.
                             // Returning false stops the query.
                             if (!reader(accepted, statement, record ? &*record : nullptr)) {
                               stoppedByReader = true;
                               return false;
                             }
                             // Only accepted rows are counted here. The number from runStatement
                             // would also include the row at which the reader stopped.
                             ++accepted;
                             return true;
                           });
  if (!read) return std::nullopt;
  if (accepted == 0 && stoppedByReader) {
    Monitor().logWithLevel(4, 34005, "Database contains records that were all filtered out");
  }
  return accepted;
}

std::optional<platform::Value> APMSqliteStore::numberForQuery(const std::string& query,
                                                              const Parameters& parameterValues,
                                                              APMError* error, QueryText text) {
  if (!inputAccepted(error, {{query.empty(), "Received empty query to get numeric result"}},
                     "Query numeric result failed. Database not open.")) {
    return std::nullopt;
  }
  std::optional<platform::Value> value;
  auto read = runStatement(query, Pointers(parameterValues), ReuseFor(text), "query numeric result", error,
                           [&](sqlite3_stmt* statement) {
                             value = valueAtColumn(0, statement);
                             return false;  // the first row is the answer
                           },
                           /*rowRequired=*/true);
  if (!read) return std::nullopt;
  // A NULL, such as the maximum over an empty table, gives an empty result without setting an
  // error. A text or a blob sets one, and a query without any row has already failed above because
  // a row is required.
  if (value && (value->isInteger() || value->isDouble())) return value;
  if (!value || !value->isNull()) APMSetError(error, 1, "Found result that was not numeric");
  return std::nullopt;
}

// ---- Transactions

bool APMSqliteStore::execOnOpen(const char* sql) {
  // Runs the fixed transaction texts. They bypass runStatement, and with it commitHeldBefore, and
  // have a store of their own, so the cache cannot evict them between the start and the end of a
  // transaction.
  if (db_ == nullptr) return false;
  sqlite3_stmt*& statement = transactionStatements_[sql];
  if (statement == nullptr && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    // The lookup above has created an entry for this text. It is removed again, so that no null
    // statement stays behind and the next call prepares afresh.
    transactionStatements_.erase(sql);
    return false;
  }
  const int rc = sqlite3_step(statement);
  // The reset has to follow at once: a statement left unfinished can get in the way of a later
  // commit. The step's code was saved before.
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

// The exclusive form takes the lock at the start, so a database that another connection is writing
// to fails here and not halfway through the block.
bool APMSqliteStore::beginTransaction() { return execOnOpen("BEGIN EXCLUSIVE TRANSACTION"); }

bool APMSqliteStore::endTransaction() { return execOnOpen("END TRANSACTION"); }

bool APMSqliteStore::rollbackTransaction() { return execOnOpen("ROLLBACK"); }

bool APMSqliteStore::performTransactionWithError(APMError* error, const std::function<bool()>& block) {
  // Runs the block between begin and commit. A false result or an exception undoes all of it, and
  // the exception goes on to the caller. The held transaction is committed first, because SQLite
  // does not allow a transaction to begin inside another.
  if (!inputAccepted(error, {{!block, "Received nil transaction block"}}, "Database not open")) return false;
  commitHeldTransaction();
  if (!beginTransaction()) {
    APMSetError(error, 3, "Failed to begin transaction");
    return false;
  }
  bool result = false;
  try {
    result = block();
  } catch (...) {
    if (!rollbackTransaction()) {
      Monitor().logWithLevel(1, 34009, "Failed to rollback transaction after exception");
    }
    throw;
  }
  if (!result) {
    APMSetError(error, 3, "Transaction failed");
    if (!rollbackTransaction()) Monitor().logWithLevel(1, 34011, "Failed to rollback transaction");
    return false;
  }
  if (!endTransaction()) {
    APMSetError(error, 3, "Failed to end transaction");
    // A failed commit leaves the transaction open; close it so the next one can begin.
    rollbackTransaction();
    return false;
  }
  return true;
}

// ---- Batched transactions

bool APMSqliteStore::performBatchedTransactionWithError(APMError* error, const std::function<bool()>& block) {
  // Blocks run here share one transaction, which spares a commit for each. True therefore means
  // that the block's work is kept in the held transaction, not that it is committed;
  // whenLastBatchedBlockEnds tells when that is decided. Each block has a savepoint of its own, so
  // a failing one can be undone alone.
  if (!inputAccepted(error, {{!block, "Received nil transaction block"}}, "Database not open")) return false;
  // Inside a transaction of its own making, or nested in one of ours: the
  // plain path, as before.
  if (inBatchedBlock_ || (!held_ && sqlite3_get_autocommit(db_) == 0)) {
    return performTransactionWithError(error, block);
  }
  // SQLite may have rolled it back itself after an I/O error.
  if (held_ && sqlite3_get_autocommit(db_) != 0) endHeldTransaction(false, "Transaction rolled back");
  // Bounds how much a failed commit can lose. Once the limit is reached the held transaction is
  // committed, and this block starts a new one as its first.
  if (held_ && heldBlocks_ >= kMaxBatchedBlocks) commitHeldTransaction();
  if (!held_) {
    if (!beginTransaction()) {
      APMSetError(error, 3, "Failed to begin transaction");
      return false;
    }
    held_ = true;
    heldBlocks_ = 0;
  }
  // Blocks that fail later count as well towards the limit, while heldKeptBlocks_ counts only
  // those that succeed.
  ++heldBlocks_;
  return runBlockInSavepoint(error, block);
}

bool APMSqliteStore::runBlockInSavepoint(APMError* error, const std::function<bool()>& block) {
  // Undoes this block alone; the blocks before it stay in the transaction,
  // unless SQLite rolled all of it back after an error (a full disk), which
  // loses them too.
  inBatchedBlock_ = true;
  // The flag set above keeps the block's own writes from committing the transaction they run in.
  // It is cleared as soon as the block ends, by an exception too; left standing, it would hold
  // back all later commits.
  const bool kept = runInSavepoint(
      kBatchedSavepoint, error, block, [this] { inBatchedBlock_ = false; },
      [this](const std::string& cause) {
        if (sqlite3_get_autocommit(db_) != 0) endHeldTransaction(false, "Transaction rolled back: " + cause);
      });
  if (kept) ++heldKeptBlocks_;
  return kept;
}

bool APMSqliteStore::performInSavepointWithError(APMError* error, const std::function<bool()>& block) {
  if (!inputAccepted(error, {{!block, "Received nil transaction block"}}, "Database not open")) return false;
  // A held transaction's commit inside the block would end the savepoint too.
  commitHeldTransaction();
  // Outside a transaction SQLite opens one with the savepoint and commits it with the release, so
  // this works alone as well as inside performTransactionWithError. Nothing is tracked here, so
  // both callbacks are empty.
  return runInSavepoint(kPartSavepoint, error, block, [] {}, [](const std::string&) {});
}

// The shared frame for both kinds of savepoint. blockEnded runs exactly once on each path and
// before any rollback or release; rolledBack runs after an attempt to undo and gets the cause.
bool APMSqliteStore::runInSavepoint(const Savepoint& savepoint, APMError* error, const std::function<bool()>& block,
                                    const std::function<void()>& blockEnded,
                                    const std::function<void(const std::string& cause)>& rolledBack) {
  if (!execOnOpen(savepoint.begin)) {
    blockEnded();
    APMSetError(error, 3, "Failed to begin transaction");
    return false;
  }
  // No rollback hook runs for a savepoint, so the stamps are moved here.
  auto rollBack = [&] {
    ++unseenChanges_;
    // The cause is read first, because the two statements below would replace the connection's
    // last error with their own result.
    const std::string cause = sqlite3_errmsg(db_);
    // Rolling back to a savepoint undoes its work but leaves it open, so it is released as well.
    // If SQLite has already ended the whole transaction, the savepoint is gone and this gives
    // false; the callback runs in both cases so that the caller can find out.
    const bool undone = execOnOpen(savepoint.rollBack) && execOnOpen(savepoint.release);
    rolledBack(cause);
    return undone;
  };
  bool result = false;
  try {
    result = block();
  } catch (...) {
    blockEnded();
    if (!rollBack()) Monitor().logWithLevel(1, 34009, "Failed to rollback transaction after exception");
    throw;
  }
  blockEnded();
  if (!result) {
    APMSetError(error, 3, "Transaction failed");
    if (!rollBack()) Monitor().logWithLevel(1, 34011, "Failed to rollback transaction");
    return false;
  }
  // A failed release leaves the savepoint open, so its work is undone before the failure is
  // returned.
  if (!execOnOpen(savepoint.release)) {
    APMSetError(error, 3, "Failed to end transaction");
    rollBack();
    return false;
  }
  return true;
}

void APMSqliteStore::whenLastBatchedBlockEnds(std::function<void(bool committed)> outcome) {
  if (!outcome) return;
  // With a transaction still held, the answer waits in the list until endHeldTransaction.
  // Otherwise nothing is pending and the callback runs at once, before this method returns.
  if (held_ && db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    heldOutcomes_.push_back(std::move(outcome));
    return;
  }
  outcome(true);
}

// True also means that there was nothing to commit or that a block is still running, so it is no
// proof of a commit. False means that the held work is lost and that the waiting callbacks have
// been told so.
bool APMSqliteStore::commitHeldTransaction() {
  // A running block's savepoint is still open: the commit waits for its end.
  if (!held_ || inBatchedBlock_) return true;
  // Gone already when SQLite rolled it back after an error.
  const bool open = db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
  if (open && endTransaction()) {
    endHeldTransaction(true, {});
    return true;
  }
  std::string cause = "Failed to end transaction";
  if (open) {
    // The message is taken before the rollback, which would overwrite it. The rollback is needed
    // because a refused commit leaves the transaction open and would block the next one from
    // starting.
    if (const char* message = sqlite3_errmsg(db_)) cause += std::string(": ") + message;
    rollbackTransaction();
  } else {
    cause = "Transaction rolled back";
  }
  endHeldTransaction(false, cause);
  return false;
}

// The one place where the held state ends. All of it is reset and the callbacks are moved out
// before any of them runs, so a callback may start a new batched block or register another
// callback without disturbing this loop.
void APMSqliteStore::endHeldTransaction(bool committed, const std::string& cause) {
  const int kept = heldKeptBlocks_;
  std::vector<std::function<void(bool)>> outcomes;
  outcomes.swap(heldOutcomes_);
  held_ = false;
  heldBlocks_ = 0;
  heldKeptBlocks_ = 0;
  if (!committed) {
    // A lost transaction takes its rows with it, so earlier stamps must not match any longer.
    ++unseenChanges_;
    // Each block it held is lost as its own failed commit would have lost it.
    for (int i = 0; i < kept; ++i) Monitor().logWithLevel(1, 12056, "Transaction failed. " + cause);
  }
  // Callbacks run in the order in which they were registered, and all get the same answer, as the
  // blocks share one fate.
  for (auto& outcome : outcomes) outcome(committed);
}

void APMSqliteStore::commitHeldBefore(sqlite3_stmt* statement) {
  // Reads may share the held transaction: they see what it wrote, as they
  // would once it is committed.
  if (held_ && !inBatchedBlock_ && sqlite3_stmt_readonly(statement) == 0) commitHeldTransaction();
}
