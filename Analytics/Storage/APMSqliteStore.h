// The one thin layer between the engine and a SQLite database file. Opens,
// checks and (only when the file is corrupt) deletes and recreates the
// database; creates tables from column descriptions, widens them with add-on
// columns and rebuilds them on type changes; offers record operations built
// from dictionaries, exclusive transactions and a bounded cache of prepared
// statements keyed by SQL text. No locking: the owner calls it from one
// serial queue. Every failure comes back as an APMError (codes 1 bad input,
// 2 not open / invalid table, 3 SQLite failure) and never as an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Analytics/Engine/Monitor/APMError.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/Value.h"
#include "Platform/TrivandelUtilities/TVUGzip.h"

struct sqlite3;
struct sqlite3_stmt;

class APMSqliteStore {
 public:
  // (name, declaration); the name "PRIMARY KEY" marks a table constraint.
  using ColumnInfo = std::vector<std::pair<std::string, std::string>>;
  // Column name -> value: text, integer, double, bool (as integer), bytes or null.
  using Record = platform::Value::Dictionary;
  using Records = std::vector<Record>;
  using Parameters = std::vector<platform::Value>;
  // Row index, row -> keep reading.
  using RowFilter = std::function<bool(size_t, const Record&)>;

  static constexpr size_t kStatementCacheLimit = 256;
  // A text with a literal condition and no placeholders is taken for a
  // one-off (values spliced in) and not cached; kFixed says it never varies,
  // so its statement is kept like one with placeholders.
  enum class QueryText { kBuilt, kFixed };

  // The engine's bounds for a store (see SqliteOpener). Steps: at the
  // largest store it makes (1,000,000 raw events, the remote
  // configuration's ceiling) the most one statement takes is the scan for
  // values past their columns' limits at opening, 31,000,000, then the
  // integrity check, 21,040,120, and the removal of every stale event,
  // 17,000,000; this is twice the most, rounded up. Length: its longest value is a bundle in the queue, no
  // larger than the inflated limit plus what compression may add.
  static constexpr platform::SqliteOpener::Bounds kBounds{65'000'000,
                                                          static_cast<int>(platform::kTVUMaxInflatedSize + (1 << 20)),
                                                          true};
  // What the owner of a store makes: the bounds its connections are opened
  // with, the schema objects it makes (empty: not checked) and the longest
  // value it writes to each column it bounds. A store holding any other
  // object is damaged, as one holding a value past its column's limit or
  // the bounds is.
  struct Owner {
    const platform::SqliteOpener::Bounds* bounds;
    platform::SqliteOpener::OwnObject ownObject;
    platform::SqliteOpener::ColumnLimits columnLimits;
  };
  // The longest text form of a number, in bytes, with room: a column
  // declared INTEGER or REAL holds no more.
  static constexpr std::int64_t kNumberBytes = platform::SqliteOpener::kMinLimitBytes;
  // Limits of kNumberBytes for the table's INTEGER and REAL columns, added to *limits.
  static void limitNumberColumns(const std::string& tableName, const ColumnInfo& columns,
                                 std::vector<platform::SqliteOpener::ColumnLimit>* limits);

  // Opens the store; nullptr (with the error) when it cannot be opened.
  // Without an owner: the engine's bounds, any schema.
  static std::unique_ptr<APMSqliteStore> initWithDatabasePath(const std::string& databasePath,
                                                             APMError* error, Owner owner);
  static std::unique_ptr<APMSqliteStore> initWithDatabasePath(const std::string& databasePath,
                                                             APMError* error) {
    return initWithDatabasePath(databasePath, error, Owner{&kBounds, {}, {}});
  }
  ~APMSqliteStore();
  APMSqliteStore(const APMSqliteStore&) = delete;
  APMSqliteStore& operator=(const APMSqliteStore&) = delete;

  sqlite3* sqliteHandle() const { return db_; }
  const std::string& databasePath() const { return databasePath_; }
  const std::string& queueLabel() const { return queueLabel_; }

  // What a value computed from a table's rows may be kept under: equal
  // stamps mean no row of the table can have changed in between. Rows written
  // through this connection count per table; anything that may change rows
  // unseen (a rollback, a table emptied at once, a one-off statement such as
  // DDL, another connection's commit, a reopened file) moves every stamp.
  struct TableStamp {
    uint64_t unseen = 0;
    uint64_t writes = 0;
    int64_t dataVersion = -1;
    bool operator==(const TableStamp&) const = default;
  };
  // Tables whose writes are counted; the others move no stamp of their own.
  void watchTable(const std::string& tableName);
  // None when the stamp cannot be read (the database is closed).
  std::optional<TableStamp> stampOfTable(const std::string& tableName);
  // The stamp without asking for other connections' commits: for comparing
  // stamps taken around a write of this connection.
  std::optional<TableStamp> ownStampOfTable(const std::string& tableName);
  // While one lives, other connections' commits are asked for once: reads
  // that belong together (one upload decision) pay for one check, not one each.
  class OneCommitCheck {
   public:
    explicit OneCommitCheck(APMSqliteStore& store);
    ~OneCommitCheck();
    OneCommitCheck(const OneCommitCheck&) = delete;
    OneCommitCheck& operator=(const OneCommitCheck&) = delete;

   private:
    APMSqliteStore& store_;
  };
  // True while a OneCommitCheck lives: a stamp then costs no statement.
  bool checksCommitsOnce() const { return commitChecks_ > 0; }

  // Lifecycle.
  // Closes, then removes the file with its journal and WAL; error: the file
  // manager's, for the first file that could not be removed.
  bool closeAndDeleteDatabase(APMError* error = nullptr);
  // The same for a file found unusable (corrupt, or a schema no retry can
  // mend), with one line first that names the file and why: an engine that
  // starts over must not pass for a new installation.
  bool deleteUnusableDatabase(const APMError& reason, APMError* error = nullptr);
  bool openAndValidateDatabase(APMError* error);
  bool validateDatabaseWithError(APMError* error);
  void closeDatabase();
  void finalizeAndClearStatements();
  // True when the last failed open or validation met a corrupt file.
  bool lastFailureWasCorruption() const { return lastFailureWasCorruption_; }
  // A failure to ensure a table that no retry can mend: a broken schema
  // (validation code 2), a corrupt file or a plain error (the connection's
  // extended SQLite code). Busy, locked, I/O and full-disk failures may pass.
  static bool isUnrepairableFailure(const APMError& error, int sqliteCode);

  // Schema.
  bool ensureTableWithName(const std::string& tableName, const ColumnInfo& elementaryColumnInfo,
                           const ColumnInfo& addOnColumnInfo, APMError* error);
  bool ensureTableWithName(const std::string& tableName, const ColumnInfo& elementaryColumnInfo,
                           const ColumnInfo& addOnColumnInfo,
                           const std::map<std::string, std::string>& modifyColumnInfo,
                           APMError* error);
  bool ensureSchemaOfTableWithName(const std::string& tableName,
                                   const ColumnInfo& elementaryColumnInfo,
                                   const ColumnInfo& addOnColumnInfo, APMError* error);
  // addOnColumns: column name -> ALTER statement, run in the given order.
  bool ensureTableWithName(const std::string& tableName, const std::string& createSQL,
                           const std::vector<std::string>& requiredColumnNames,
                           const std::vector<std::pair<std::string, std::string>>& addOnColumns,
                           APMError* error);
  std::optional<bool> validateTableWithName(
      const std::string& tableName, const std::vector<std::string>& requiredColumnNames,
      const std::vector<std::pair<std::string, std::string>>& addOnColumns, APMError* error);
  std::optional<bool> tableExists(const std::string& tableName, APMError* error);
  bool dropTableWithName(const std::string& tableName, APMError* error);
  bool renameTable(const std::string& tableName, const std::string& toName, APMError* error);
  bool copyContentsFromTable(const std::string& sourceTable, const std::string& toTable,
                             APMError* error);
  // Empty when the table does not exist; none on error.
  std::optional<std::vector<std::string>> columnsForTableWithName(const std::string& tableName,
                                                                  APMError* error);
  std::optional<std::map<std::string, std::string>> columnInfoForTableWithName(
      const std::string& tableName, APMError* error);

  // Records.
  bool upsertRecord(const Record& record, const std::string& inTableWithName, APMError* error);
  // As upsertRecord, with the values pointed at, in column order: one value
  // can fill several columns without a copy of its bytes.
  using Columns = std::vector<std::pair<std::string, const platform::Value*>>;
  bool upsertColumns(const Columns& columns, const std::string& inTableWithName, APMError* error);
  // The same for a table whose keyColumn is unique: a row it matches keeps
  // the columns not given (a new row has them NULL or as defaulted).
  bool upsertColumnsKeepingOthers(const Columns& columns, const std::string& keyColumn,
                                  const std::string& inTableWithName, APMError* error);
  bool updateRecord(const Record& record, const std::string& inTableWithName,
                    const std::string& columnName, const std::optional<platform::Value>& columnValue,
                    APMError* error);
  bool updateAllRecordsInTableWithName(const std::string& tableName, const std::string& columnName,
                                       const std::optional<platform::Value>& columnValue,
                                       APMError* error);
  bool increaseColumn(const std::string& column, int64_t byValue, const std::string& inTable,
                      const std::string& condition, const Parameters& parameterValues,
                      APMError* error);
  bool deleteRecordFromTableWithName(const std::string& tableName, const std::string& columnName,
                                     const std::optional<platform::Value>& columnValue,
                                     APMError* error);
  std::optional<int64_t> deleteRecordsFromTableWithName(const std::string& tableName,
                                                        const std::string& condition,
                                                        const Parameters& parameterValues,
                                                        APMError* error);
  bool deleteAllRecordsFromTableWithName(const std::string& tableName, APMError* error);
  std::optional<int64_t> rowCountForTableWithName(const std::string& tableName, APMError* error);
  std::optional<int64_t> rowCountForTableWithName(const std::string& tableName,
                                                  const std::string& columnName,
                                                  const std::optional<platform::Value>& columnValue,
                                                  APMError* error);
  std::optional<Records> recordsForQuery(const std::string& query, const Parameters& parameterValues,
                                         APMError* error, QueryText text = QueryText::kBuilt);
  std::optional<Records> recordsForQuery(const std::string& query, const Parameters& parameterValues,
                                         APMError* error, const RowFilter& withFilter,
                                         QueryText text = QueryText::kBuilt);
  // Rows straight from the statement, for readers that would otherwise pay
  // for a record per row. A row whose every column reads as a value comes
  // with no record (read it from the statement); any other row comes as the
  // record recordsForQuery makes of it, with the same log lines. The reader
  // answers whether to go on; the number of rows it accepted, none on error.
  using StatementRowReader = std::function<bool(size_t, sqlite3_stmt*, const Record*)>;
  std::optional<size_t> readRowsForQuery(const std::string& query, const Parameters& parameterValues,
                                         APMError* error, const StatementRowReader& reader,
                                         QueryText text = QueryText::kBuilt);
  // An integer or double; none on error and, without error, for a NULL result.
  std::optional<platform::Value> numberForQuery(const std::string& query,
                                                const Parameters& parameterValues, APMError* error,
                                                QueryText text = QueryText::kBuilt);

  // Transactions. A block that throws is rolled back and the exception passes on.
  bool performTransactionWithError(APMError* error, const std::function<bool()>& block);
  // A run of small transactions sharing one commit: each block is a savepoint
  // of a write transaction that stays open once the block succeeds (a failed
  // block rolls back alone). The open transaction is committed by
  // commitHeldTransaction, before anything else writes or begins a
  // transaction, after kMaxBatchedBlocks blocks, and on close; a failed
  // commit is logged and rolled back.
  // A lost held transaction (a failed commit, or SQLite rolling all of it
  // back after an error inside a later block) logs one failed transaction
  // per block it held.
  bool performBatchedTransactionWithError(APMError* error, const std::function<bool()>& block);
  // For the block that performBatchedTransactionWithError last kept: outcome
  // runs once its writes are known to be committed (true) or lost with the
  // held transaction (false); at once with true when they are committed
  // already (the plain path).
  void whenLastBatchedBlockEnds(std::function<void(bool committed)> outcome);
  // A part of the transaction that is written all or none: the block's
  // writes are kept when it succeeds and undone alone when it fails, the
  // transaction around it going on (outside one, it is a transaction of its own).
  bool performInSavepointWithError(APMError* error, const std::function<bool()>& block);
  bool holdsTransaction() const { return held_; }
  bool commitHeldTransaction();
  static constexpr int kMaxBatchedBlocks = 128;
  bool beginTransaction();
  bool endTransaction();
  bool rollbackTransaction();

  // Statements.
  sqlite3_stmt* statementForQuery(const std::string& query, APMError* error);
  sqlite3_stmt* statementForQuery(const std::string& query, const Parameters& parameterValues,
                                  APMError* error);
  void cleanUpStatement(sqlite3_stmt* statement, const std::string& forQuery);
  sqlite3_stmt* prepareSQL(const std::string& sql, APMError* error);
  bool executeSQL(const std::string& sql, APMError* error);
  // Runs a PRAGMA to its end, rows allowed (executeSQL fails on a row). The
  // first row's first column; a null value when there is no row; none on error.
  std::optional<platform::Value> executePragma(const std::string& sql, APMError* error);
  bool executeSQLStatement(sqlite3_stmt* statement, APMError* error);
  bool bindValues(const Parameters& values, sqlite3_stmt* toStatement, APMError* error);
  std::optional<platform::Value> valueAtColumn(int column, sqlite3_stmt* forStatement);
  size_t cachedStatementCount() const { return statementCache_.size(); }
  bool isStatementCached(const std::string& query) const {
    return statementCache_.count(query) != 0;
  }

  // Errors.
  std::optional<std::string> lastErrorMessage();
  std::optional<std::string> errorDescriptionForDatabaseOperation(const std::string& operation);
  std::string monitorContextForDatabaseOperation(const std::string& operation);
  void setDatabaseError(APMError* error, const std::string& operation);

  // Upsert and update texts for a record (none when a value has an unexpected type).
  static std::optional<std::pair<std::string, Parameters>> upsertStatementForRecord(
      const Record& record, const std::string& inTableWithName);
  static std::optional<std::pair<std::string, Parameters>> updateStatementForRecord(
      const Record& record, const std::string& inTableWithName, const std::string& columnName,
      const platform::Value& columnValue);
  static std::string createSQLForTable(const std::string& tableName, const ColumnInfo& columnInfo);
  static std::string addColumnSQL(const std::string& tableName, const std::string& column,
                                  const std::string& declaration);
  // Every text SQLite keeps for the table as ensureTableWithName writes it
  // with these columns: made, then widened by the add-on columns in their
  // order (a start may end between two, and a later build's list only
  // appends), and, when a column is modified, made anew with its new
  // declaration and widened the same way. Made by running those statements
  // on a database in memory, so the texts are SQLite's own to the byte.
  static std::vector<std::string> tableTextsMadeFor(const std::string& tableName, const ColumnInfo& elementaryColumnInfo,
                                                    const ColumnInfo& addOnColumnInfo,
                                                    const std::map<std::string, std::string>& modifyColumnInfo);
  // Of those, the texts a store ensured by this build holds: with every
  // add-on column, and with them made anew when a column is modified.
  // Written as SQLite writes them (from the table's name to the closing
  // parenthesis; an added column after the last one, before the table's
  // constraints), without SQLite, so that a store this build made is
  // recognised without making the others.
  static std::vector<std::string> tableTextsEnsuredNow(const std::string& tableName,
                                                       const ColumnInfo& elementaryColumnInfo,
                                                       const ColumnInfo& addOnColumnInfo,
                                                       const std::map<std::string, std::string>& modifyColumnInfo);

  // A record's column: none when it is missing or NULL.
  static const platform::Value* presentColumn(const Record& row, const char* name) {
    auto it = row.find(name);
    return it == row.end() || it->second.isNull() ? nullptr : &it->second;
  }
  // Its number as an integer; none when missing, NULL or not a number.
  static std::optional<int64_t> integerColumn(const Record& row, const char* name) {
    const platform::Value* value = presentColumn(row, name);
    return value != nullptr ? value->numberAsInt64() : std::nullopt;
  }
  // A stored number beyond int32 cut as the 32-bit readers of the file do.
  static int32_t int32Cut(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  }

  // Tests only: called with every new connection before its first statement
  // (tracing, injected failures). Empty removes it.
  static void setConnectionObserverForTesting(std::function<void(sqlite3*)> observer);

 private:
  APMSqliteStore(std::string databasePath, Owner owner);
  // Whether the open file holds only the objects the owner makes (its
  // values in bounds, for kValues); false (a damaged file) with the error
  // when not.
  enum class Contents { kSchema, kValues };
  bool ownerMadeContents(Contents contents, APMError* error);

  struct CacheEntry {
    sqlite3_stmt* statement;
    std::list<std::string>::iterator lruPosition;
  };

  using ValuePointers = std::vector<const platform::Value*>;
  // A statement kept in the cache under its text (kCached by the text's
  // shape, kFixed always), or prepared for one run and finalized.
  enum class Reuse { kCached, kFixed, kOnce };
  static Reuse ReuseFor(QueryText text) { return text == QueryText::kFixed ? Reuse::kFixed : Reuse::kCached; }
  // Reads the current row; false ends the run early, which is no failure.
  using RowReader = std::function<bool(sqlite3_stmt*)>;
  // A reason to refuse an operation's input (code 1) when `applies`.
  struct Refusal {
    bool applies;
    const char* message;
  };

  // False with the first refusal that applies or, given notOpenMessage, with
  // code 2 when the database is closed.
  bool inputAccepted(APMError* error, std::initializer_list<Refusal> refusals,
                     const char* notOpenMessage = nullptr) const;
  // Binds and steps the statement for sql, handing each row to readRow
  // (without a reader a row counts as a failed step). A failed step, or no
  // row when rowRequired, sets the database error for the operation before
  // the statement is released. The number of rows read; none on failure.
  std::optional<size_t> runStatement(const std::string& sql, const ValuePointers& parameters,
                                     Reuse reuse, const char* operation, APMError* error,
                                     const RowReader& readRow = {}, bool rowRequired = false);
  // The cached statement for the text, or a new one (cached when reusable); unbound.
  sqlite3_stmt* cachedStatement(const std::string& query, size_t parameterCount, bool fixedText,
                                APMError* error);
  // kStep: the values outlive the statement's steps, and its bindings are
  // cleared before they go, so SQLite reads them in place (a result blob can
  // be hundreds of megabytes); kCopy: SQLite keeps copies.
  enum class Binding { kCopy, kStep };
  sqlite3_stmt* boundStatement(const std::string& query, const ValuePointers& parameterValues,
                               bool fixedText, APMError* error, Binding binding = Binding::kCopy);
  bool bindValuePointers(const ValuePointers& values, sqlite3_stmt* toStatement, APMError* error,
                         Binding binding = Binding::kCopy);
  // The checks and the statement of an upsert whose text (none: a value of
  // a kind that cannot be stored) and values are made.
  bool runUpsert(bool empty, const std::string& table, const std::optional<std::string>& sql,
                 const ValuePointers& values, APMError* error);
  // The current row as recordsForQuery hands it out (columns that read as
  // nothing logged and left out); names are filled on first use.
  Record recordOfRow(sqlite3_stmt* statement, std::vector<std::optional<std::string>>* names);
  bool execOnOpen(const char* sql);
  void cacheStatement(const std::string& query, sqlite3_stmt* statement);
  std::optional<std::vector<std::pair<std::string, std::pair<std::string, bool>>>> tableInfo(
      const std::string& tableName, APMError* error);
  void noteCorruption(int code);

  std::string databasePath_;
  Owner owner_;
  std::string queueLabel_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, CacheEntry> statementCache_;
  std::list<std::string> lru_;  // most recently used first
  std::unordered_map<sqlite3_stmt*, int> inUse_;  // stepped, not yet cleaned up
  // BEGIN, END and ROLLBACK, prepared once: every transaction runs them.
  std::unordered_map<const char*, sqlite3_stmt*> transactionStatements_;
  // See TableStamp. Rows reported by the update hook, of all tables and of
  // the watched ones; changes SQLite counted beyond the reported ones.
  static void RowChanged(void* store, int operation, const char* database, const char* table, long long rowid);
  static void RolledBack(void* store);
  void noteUnseenChanges();
  std::vector<std::pair<std::string, uint64_t>> watchedTables_;
  int64_t hookedRows_ = 0;
  int64_t unhookedRows_ = 0;
  uint64_t unseenChanges_ = 0;
  int commitChecks_ = 0;  // OneCommitCheck scopes alive
  // See performBatchedTransactionWithError: a write transaction left open,
  // the blocks it holds, and whether one of them is running.
  bool held_ = false;
  int heldBlocks_ = 0;
  int heldKeptBlocks_ = 0;  // of those, the ones that succeeded
  std::vector<std::function<void(bool)>> heldOutcomes_;
  bool inBatchedBlock_ = false;
  // Ends the held transaction's bookkeeping and tells its blocks' outcomes.
  void endHeldTransaction(bool committed, const std::string& cause);
  // Commits the held transaction before a statement that is not part of it
  // and may write.
  void commitHeldBefore(sqlite3_stmt* statement);
  bool runBlockInSavepoint(APMError* error, const std::function<bool()>& block);
  struct Savepoint {
    const char* begin;
    const char* rollBack;
    const char* release;
  };
  static constexpr Savepoint kBatchedSavepoint{"SAVEPOINT batched", "ROLLBACK TO batched", "RELEASE batched"};
  static constexpr Savepoint kPartSavepoint{"SAVEPOINT part", "ROLLBACK TO part", "RELEASE part"};
  // Runs block in the savepoint: released when it succeeds, rolled back
  // alone when it fails. blockEnded runs once the block is over (or the
  // savepoint could not begin), rolledBack after a rollback with its cause.
  bool runInSavepoint(const Savepoint& savepoint, APMError* error, const std::function<bool()>& block,
                      const std::function<void()>& blockEnded,
                      const std::function<void(const std::string& cause)>& rolledBack);
  std::optional<int64_t> checkedDataVersion_;
  bool lastFailureWasCorruption_ = false;
  // The schema could not be read for want of memory (see initWithDatabasePath).
  bool lastFailureWasMemory_ = false;
};
