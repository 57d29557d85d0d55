#include "Facility/Storage/CoreDataManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/StoredFile.h"

namespace {
std::unique_ptr<CoreDataManager>& instance() {
  static auto& manager = *new std::unique_ptr<CoreDataManager>();
  return manager;
}
}  // namespace

CoreDataManager& CoreDataManager::shared() {
  auto& m = instance();
  if (!m) m.reset(new CoreDataManager());
  return *m;
}

void CoreDataManager::resetShared() { instance().reset(); }

CoreDataManager::~CoreDataManager() {
  context_.reset();
  if (db_) sqlite3_close(db_);
}

std::string CoreDataManager::storePath() { return platform::DataRoot::applicationSupportDirectory() + "/Facility.sqlite"; }

namespace {

// The store's type for an attribute's column.
const char* ColumnType(LoginEntity::AttributeType type) {
  switch (type) {
    case LoginEntity::AttributeType::kText: return "TEXT";
    case LoginEntity::AttributeType::kInteger64:
    case LoginEntity::AttributeType::kBoolean: return "INTEGER";
  }
  return "TEXT";
}

// The login table, one column for each of the entity's attributes in model
// order: every column a login record is written with.
const std::string& CreateLoginTable() {
  static const auto& sql = *new std::string([] {
    std::string columns;
    for (const auto& a : LoginEntity::attributes()) {
      columns += std::string(columns.empty() ? "" : ", ") + a.name + " " + ColumnType(a.type);
    }
    return "CREATE TABLE IF NOT EXISTS LoginEntity (" + columns + ")";
  }());
  return sql;
}

// A login table that lacks a column a record is written with (a store of
// an earlier schema) would refuse every sign-in saved to it: the missing
// columns are added, the records kept. Names compare as SQLite compares
// them: "APIKEY" is the apikey column, which an add would refuse.
int AddMissingLoginColumns(sqlite3* db) {
  std::vector<const LoginEntity::Attribute*> present;
  sqlite3_stmt* info = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('LoginEntity')", -1, &info, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(info)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(info, 0);
    present.push_back(LoginEntity::storedAttribute(name ? reinterpret_cast<const char*>(name) : ""));
    rc = SQLITE_OK;
  }
  sqlite3_finalize(info);
  if (rc != SQLITE_DONE) return rc;
  for (const auto& a : LoginEntity::attributes()) {
    if (std::find(present.begin(), present.end(), &a) != present.end()) continue;
    const std::string add = std::string("ALTER TABLE LoginEntity ADD COLUMN \"") + a.name + "\" " + ColumnType(a.type);
    if (rc = sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Whether the table's text is one the program writes: "CREATE TABLE
// LoginEntity (" then columns of the entity, each once with its type, as
// the CREATE below or a later column add wrote them, then ")". Anything
// else (a constraint, a default, WITHOUT ROWID, a column of another kind)
// the program never made.
bool IsOwnLoginTable(std::string_view sql) {
  constexpr std::string_view kHead = "CREATE TABLE LoginEntity (";
  if (sql.substr(0, kHead.size()) != kHead || sql.size() < kHead.size() + 1 || sql.back() != ')') return false;
  std::string_view columns = sql.substr(kHead.size(), sql.size() - kHead.size() - 1);
  std::vector<const LoginEntity::Attribute*> seen;
  while (!columns.empty()) {
    const std::size_t comma = columns.find(", ");
    const std::string_view column = columns.substr(0, comma);
    columns = comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 2);
    if (comma != std::string_view::npos && columns.empty()) return false;
    const std::size_t space = column.rfind(' ');
    if (space == std::string_view::npos) return false;
    std::string_view name = column.substr(0, space);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    const LoginEntity::Attribute* attribute = LoginEntity::storedAttribute(name);
    if (!attribute || std::find(seen.begin(), seen.end(), attribute) != seen.end() ||
        column.substr(space + 1) != ColumnType(attribute->type)) {
      return false;
    }
    seen.push_back(attribute);
  }
  return !seen.empty();
}

// The login table alone (or nothing yet), as the program makes it.
bool IsOwnLoginObject(const platform::SqliteOpener::SchemaObject& object) {
  return object.type == "table" && object.name == "LoginEntity" && object.table == object.name &&
         IsOwnLoginTable(object.sql);
}

// Each column's longest value, as the program writes it. Earlier builds
// kept a reply's texts whole (up to the bound): one past its column's limit
// is cleared where it stands, the record and the store kept, as a record
// carried from a damaged store is carried without it. A number's column
// never held a longer one.
platform::SqliteOpener::ColumnLimits LoginColumnLimits() {
  static const auto& limits = *new std::vector<platform::SqliteOpener::ColumnLimit>([] {
    std::vector<platform::SqliteOpener::ColumnLimit> out;
    for (const auto& a : LoginEntity::attributes()) {
      platform::SqliteOpener::ColumnLimit::RemovePast clear;
      if (a.type == LoginEntity::AttributeType::kText) {
        clear = [name = std::string(a.name)](sqlite3* db, const std::string& past) {
          const std::string sql = "UPDATE LoginEntity SET \"" + name + "\" = NULL WHERE " + past;
          return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        };
      }
      out.emplace_back("LoginEntity", a.name, LoginEntity::mostBytes(a), std::move(clear));
    }
    return out;
  }());
  return limits;
}

// Whether the store holds a value longer than its column takes: *problem
// says which, else it stays empty; an earlier build's text past its
// column's limit is cleared first, with one line. SQLite's code for a
// failed read.
int LoginValueProblem(sqlite3* db, const std::string& path, std::string* problem) {
  std::vector<platform::SqliteOpener::Removed> removed;
  const int rc = platform::SqliteOpener::valueProblem(db, problem, LoginColumnLimits(), &removed);
  if (rc == SQLITE_OK && problem->empty() && !removed.empty()) {
    std::string what;
    std::int64_t values = 0;
    for (const auto& r : removed) {
      what += (what.empty() ? "" : ", ") + r.column;
      values += r.rows;
    }
    platform::LogWarning(path + ": " + std::to_string(values) + " value" + (values == 1 ? "" : "s") +
                         " an earlier build kept longer than the program writes cleared (" + what + ")");
  }
  return rc;
}

// The journal mode the store is in ("delete", or "wal" when its header
// says so).
std::string JournalMode(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    mode = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  return mode;
}

// A failure to store bytes, as opposed to reading them.
bool IsWriteFailure(int extendedCode) {
  switch (extendedCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY: return true;
    case SQLITE_IOERR:
      return extendedCode == SQLITE_IOERR_WRITE || extendedCode == SQLITE_IOERR_FSYNC ||
             extendedCode == SQLITE_IOERR_DIR_FSYNC || extendedCode == SQLITE_IOERR_TRUNCATE;
    default: return false;
  }
}

// Opens the store, checks its structure and makes its table. On failure the
// database is closed, *error says why, *damaged whether the file holds no
// usable store (rather than being busy or failing to read) and *writing
// whether a write failed (a full disk), *memory whether SQLite wanted more
// memory than it had.
sqlite3* OpenStore(const std::string& path, std::string* error, bool* damaged, bool* writing, bool* memory) {
  *damaged = false;
  *writing = false;
  *memory = false;
  sqlite3* db = nullptr;
  int code = SQLITE_OK;
  auto failed = [&](int rc) {
    if (rc == SQLITE_OK || code != SQLITE_OK) return code != SQLITE_OK;
    const int extended = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    code = extended & 0xff;
    *writing = IsWriteFailure(extended);
    *error = code == SQLITE_INTERRUPT ? platform::SqliteOpener::tooMuchWork()
             : db                     ? sqlite3_errmsg(db)
                                      : "out of memory";
    return true;
  };
  // SQLite makes a new store with the umask's mode, and its journals with
  // the store's: made here first, all of them are the user's alone.
  (void)platform::FileManager::defaultManager().preparePrivateFile(path);
  std::string companion;
  const int opened = platform::SqliteOpener::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                                  CoreDataManager::kLoginBounds, &db,
                                                  &companion);
  if (!companion.empty()) {
    *error = companion;
    return nullptr;
  }
  if (!failed(opened)) {
    // Another process writing the store holds it only briefly.
    sqlite3_busy_timeout(db, 2000);
  }
  // The schema first: the structure check evaluates what a table's text
  // names for each row (a constraint, a generated column), and work inside
  // one function call escapes the step bound.
  if (code == SQLITE_OK) {
    std::string problem;
    if (!failed(platform::SqliteOpener::schemaProblem(db, IsOwnLoginObject, &problem)) && !problem.empty()) {
      code = SQLITE_CORRUPT;
      *error = problem;
    }
  }
  if (code == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (!failed(sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr))) {
      int rc = sqlite3_step(check);
      if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(check, 0);
        std::string verdict = text ? reinterpret_cast<const char*>(text) : "";
        if (verdict != "ok") {
          code = SQLITE_CORRUPT;
          *error = verdict;
        }
      } else {
        failed(rc);
      }
    }
    sqlite3_finalize(check);
  }
  // The store keeps a rollback journal; a header that names a write-ahead
  // log (whose log was set aside before the open) is put back.
  if (code == SQLITE_OK && JournalMode(db) == "wal") {
    (void)failed(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr));
  }
  // On a file that is not a store the above fails before anything is written.
  if (!failed(code == SQLITE_OK ? sqlite3_exec(db, CreateLoginTable().c_str(), nullptr, nullptr, nullptr) : code) &&
      !failed(AddMissingLoginColumns(db))) {
    // Every value is measured against its column's limit, so that none
    // longer than the program writes there is read again at every fetch of
    // every start: a text an earlier build kept is cleared, once; anything
    // else makes the store damaged.
    std::string problem;
    if (!failed(LoginValueProblem(db, path, &problem))) {
      if (problem.empty()) return db;
      code = SQLITE_CORRUPT;
      *error = problem;
    }
  }
  // The statements above are fixed and valid: an error from them is the
  // file's (a schema format SQLite cannot read, say), as corruption is, and
  // so is work far past what the program's few records need.
  *damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR || code == SQLITE_INTERRUPT ||
             code == SQLITE_TOOBIG;
  *memory = code == SQLITE_NOMEM;
  if (db) sqlite3_close(db);
  return nullptr;
}

// The login records a damaged store still reads: the rest of the store may
// be ruined while the sign-in is intact. Read until the first failure.
struct LoginRecords {
  using Field = std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)>;
  std::vector<std::string> columns;
  std::vector<std::vector<Field>> rows;
  // How many of the rows (the first) are the current sign-in's.
  std::size_t current = 0;
  // Values longer than their column takes, left out of the rows.
  std::size_t tooLong = 0;
};

// The most login records a replacement carries besides the current
// sign-in's: the program writes one for each person signed in on the
// device, a handful.
constexpr std::size_t kMaxCarriedRecords = 100;

// Appends the rows a query answers, at most `limit`, until the first
// failure; the columns are taken from the first query that prepares. False
// when neither form of the query prepares.
bool ReadRows(sqlite3* db, const std::string& sql, const std::string& plainSql,
              const std::optional<std::int64_t>& empid, std::size_t limit, LoginRecords& out) {
  sqlite3_stmt* select = nullptr;
  // In the order they were written; a table without row ids (never the
  // program's) in its own.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK &&
      sqlite3_prepare_v2(db, plainSql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    sqlite3_finalize(select);
    return false;
  }
  if (empid) sqlite3_bind_int64(select, 1, *empid);
  const int count = sqlite3_column_count(select);
  if (out.columns.empty()) {
    for (int i = 0; i < count; ++i) out.columns.emplace_back(sqlite3_column_name(select, i));
  }
  if (static_cast<std::size_t>(count) == out.columns.size()) {
    std::vector<const LoginEntity::Attribute*> attributes;
    for (const std::string& column : out.columns) attributes.push_back(LoginEntity::storedAttribute(column));
    for (std::size_t read = 0; read < limit && sqlite3_step(select) == SQLITE_ROW; ++read) {
      std::vector<LoginRecords::Field> row;
      for (int i = 0; i < count; ++i) {
        LoginRecords::Field value(sqlite3_value_dup(sqlite3_column_value(select, i)), &sqlite3_value_free);
        // A value past its column's limit would make the new store damaged
        // in turn: the record is carried without it.
        const LoginEntity::Attribute* attribute = attributes[static_cast<std::size_t>(i)];
        if (value && attribute && sqlite3_value_type(value.get()) != SQLITE_NULL &&
            sqlite3_value_bytes(value.get()) > LoginEntity::mostBytes(*attribute)) {
          ++out.tooLong;
          value.reset();
        }
        row.push_back(std::move(value));
      }
      out.rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(select);
  return true;
}

// The login table's stored columns, quoted and listed for a SELECT ("*"
// when the table's columns cannot be read), and whether empid is one. A
// generated column (never the program's) is computed at each read, its work
// inside one function call past the step bound: it is neither read nor
// searched.
std::pair<std::string, bool> StoredLoginColumns(sqlite3* db) {
  std::string list;
  bool empid = false;
  sqlite3_stmt* info = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA table_xinfo(LoginEntity)", -1, &info, nullptr) == SQLITE_OK) {
    while (sqlite3_step(info) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(info, 1);
      // 2 and 3: a generated column, virtual or stored.
      const int hidden = sqlite3_column_int(info, 6);
      if (!text || hidden == 2 || hidden == 3) continue;
      const std::string name = reinterpret_cast<const char*>(text);
      empid = empid || platform::SqliteOpener::sameName(name, "empid");
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      list += (list.empty() ? "" : ", ") + quoted + "\"";
    }
  }
  sqlite3_finalize(info);
  if (list.empty()) return {"*", true};
  return {list, empid};
}

// The current sign-in's records (of the employee the preferences name)
// first, each read in a statement of its own, then up to
// kMaxCarriedRecords others.
LoginRecords ReadLoginRecords(const std::string& path, const std::optional<std::int64_t>& empid) {
  LoginRecords out;
  sqlite3* db = nullptr;
  // The store may be far larger than the program makes one (that may be
  // why it is replaced), and the current sign-in's record anywhere in it:
  // the scans for it are bounded by the file, not by the program's own
  // statements. A row takes at least six bytes of the file (SQLite's
  // smallest cell, four bytes, and its two-byte pointer) and a scan three
  // steps for each row it passes over: a step for each byte of the file
  // covers a scan of every row the file can hold.
  platform::SqliteOpener::Bounds bounds = CoreDataManager::kLoginBounds;
  if (auto size = platform::FileManager::defaultManager().attributesOfItemAtPath(path); size.ok()) {
    bounds.stepsPerStatement = std::max<std::int64_t>(bounds.stepsPerStatement,
                                                      static_cast<std::int64_t>(std::min<std::uint64_t>(size->size, INT64_MAX)));
  }
  if (platform::SqliteOpener::open(path, SQLITE_OPEN_READONLY, bounds, &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    const auto [columns, storedEmpid] = StoredLoginColumns(db);
    const std::string select = "SELECT " + columns + " FROM LoginEntity";
    // A table whose damage lost the empid column is read as it is.
    if (empid && storedEmpid &&
        ReadRows(db, select + " WHERE empid = ? ORDER BY rowid", select + " WHERE empid = ?", empid,
                 kMaxCarriedRecords, out)) {
      out.current = out.rows.size();
      ReadRows(db, select + " WHERE empid IS NOT ? ORDER BY rowid", select + " WHERE empid IS NOT ?", empid,
               kMaxCarriedRecords, out);
    } else {
      ReadRows(db, select + " ORDER BY rowid", select, std::nullopt, kMaxCarriedRecords, out);
    }
  }
  sqlite3_close(db);
  return out;
}

// Writes the records into the store's login table, within the caller's
// transaction.
int InsertLoginRecords(sqlite3* db, const LoginRecords& records) {
  // Only the columns a record is written with: one the damage renamed
  // would refuse the whole insert.
  std::string columns, marks;
  std::vector<int> carried;
  for (std::size_t i = 0; i < records.columns.size(); ++i) {
    const LoginEntity::Attribute* attribute = LoginEntity::storedAttribute(records.columns[i]);
    if (!attribute) continue;
    columns += std::string(columns.empty() ? "\"" : ", \"") + attribute->name + "\"";
    marks += marks.empty() ? "?" : ", ?";
    carried.push_back(static_cast<int>(i));
  }
  if (carried.empty() || records.rows.empty()) return SQLITE_OK;
  const std::string sql = "INSERT INTO LoginEntity (" + columns + ") VALUES (" + marks + ")";
  sqlite3_stmt* insert = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
  for (std::size_t r = 0; rc == SQLITE_OK && r < records.rows.size(); ++r) {
    for (std::size_t i = 0; i < carried.size(); ++i) {
      const sqlite3_value* value = records.rows[r][static_cast<std::size_t>(carried[i])].get();
      if (value) {
        sqlite3_bind_value(insert, static_cast<int>(i + 1), value);
      } else {
        sqlite3_bind_null(insert, static_cast<int>(i + 1));
      }
    }
    rc = sqlite3_step(insert);
    if (rc == SQLITE_DONE) rc = sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return rc;
}

// Whether the store at path opens as a store of the program's: its checks
// and statements within their bounds. False with *error and *writing as
// OpenStore gives them.
bool Admitted(const std::string& path, std::string* error, bool* writing) {
  bool damaged = false;
  bool memory = false;
  sqlite3* db = OpenStore(path, error, &damaged, writing, &memory);
  if (db) sqlite3_close(db);
  return db != nullptr;
}

// A fresh store at path (a name no one else uses) holding the records, its
// table and records written in one transaction. False, with *error and
// *writing as OpenStore gives them, when it could not be made.
bool MakeStore(const std::string& path, const LoginRecords& records, std::string* error, bool* writing) {
  if (platform::Status made = platform::FileManager::defaultManager().preparePrivateFile(path); !made.ok()) {
    *error = made.message();
    *writing = true;
    return false;
  }
  sqlite3* db = nullptr;
  int rc = platform::SqliteOpener::open(path, SQLITE_OPEN_READWRITE, CoreDataManager::kLoginBounds, &db);
  if (rc == SQLITE_OK) {
    // Nothing reads the file before it is complete: its rollback needs no
    // file of its own.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, CreateLoginTable().c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = InsertLoginRecords(db, records);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const int extended = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    *writing = IsWriteFailure(extended);
    *error = db ? sqlite3_errmsg(db) : "out of memory";
  }
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

}  // namespace

void CoreDataManager::loadPersistentStores() {
  loaded_ = true;
  (void)platform::DataRoot::createDirectories();
  ManagedObjectContext::Load load = openStore();
  // A store that could not be loaded now (busy past the timeout, unreadable
  // for a while) is tried again whenever it is next needed.
  context_ = std::make_unique<ManagedObjectContext>(load.db, load.error, load.failedWriting, [this] { return openStore(); });
}

ManagedObjectContext::Load CoreDataManager::openStore() {
  std::string path = storePath();
  auto fail = [this, &path](std::string error, bool writing = false, bool logged = false) {
    if (!logged && error != loggedError_) {
      platform::LogError("Unresolved error " + error + ", {\n    reason = \"" + error + "\";\n    path = \"" + path +
                         "\";\n}");
    }
    loggedError_ = error;
    error_ = error;
    return ManagedObjectContext::Load{nullptr, std::move(error), writing};
  };
  // A store that cannot be read is left as it is: its records may be fine.
  // So is anything but a regular file in its place (a pipe would hold
  // SQLite's first read for good, a device reads as an empty store, a link
  // could lead out of the data root and is never opened through): the store
  // may come back, and with it the sign-in.
  platform::Status readable = platform::StoredFile::open(path).status();
  if (readable.IsCorruption()) readable = platform::Status::IOError("cannot read " + path + ": " + readable.message());
  if (!readable.ok() && !readable.IsNotFound()) {
    platform::StoredFile::report(path, platform::StoredFile::Event::kCannotRead, readable.message());
    // The line above names the file; the fetch and save failures that follow
    // give only the reason.
    const std::string named = "cannot read " + path + ": ";
    const std::string& message = readable.message();
    return fail(message.rfind(named, 0) == 0 ? message.substr(named.size()) : message, false, true);
  }
  // The store never keeps a write-ahead log: one beside it is another
  // database's (or another program's), and SQLite would apply it. What is
  // no regular file there is the opener's to set aside and name.
  if (platform::Status logs = platform::StoredFile::setAsideCompanions(
          path, platform::StoredFile::writeAheadLogSuffixes(), "the login store keeps no write-ahead log");
      !logs.ok()) {
    return fail(logs.message(), false, true);
  }
  std::string error;
  bool damaged = false;
  bool writing = false;
  sqlite3* db = nullptr;
  auto size = platform::FileManager::defaultManager().attributesOfItemAtPath(path);
  if (size.ok() && size->size == 0) {
    // Every store written here holds its table: an empty file was cut.
    damaged = true;
    error = "the file is empty";
  } else {
    bool memory = false;
    db = OpenStore(path, &error, &damaged, &writing, &memory);
    // A schema whose damage asks SQLite for more memory than it gives fails
    // so at every open, and no sign-in would be kept again; a real shortage
    // seldom strikes the same small read twice running.
    if (!db && !damaged && memory) {
      db = OpenStore(path, &error, &damaged, &writing, &memory);
      if (!db && !damaged && memory) damaged = true;
    }
  }
  if (!db && damaged) {
    // One that holds no store is kept aside for inspection; a new one lets
    // the user sign in again, unless the damage spared the login records:
    // those are carried into the new one. The new store is made whole
    // beside the damaged one and then takes its place in one step, so a
    // process ended anywhere in between leaves the damaged store (and its
    // records, carried at the next start) or the new one.
    auto& files = platform::FileManager::defaultManager();
    // A store this run made is no damage of the user's: the copy kept of the
    // one it replaced stays as it is.
    auto identity = files.identityAtPath(path);
    const bool ownStore =
        made_ && identity.ok() && identity->inode == made_->inode && identity->device == made_->device;
    LoginRecords records = ReadLoginRecords(path, UserDefaultsAccess::getInt(UserDefaultsKey::empId));
    const std::size_t read = records.rows.size();
    const std::string fresh = files.temporaryPathFor(path);
    const std::string reason = error;
    // The new store must be one the next open admits, or it would be set
    // aside in turn: each try carries fewer records (all read, the current
    // sign-in's, none). Records the new table refuses are not worth the
    // sign-in screen either.
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
      if (attempt > 0) {
        const std::size_t keep = attempt == 1 ? records.current : 0;
        if (records.rows.size() <= keep) continue;
        records.rows.resize(keep);
      }
      (void)files.removeItemAtPath(fresh);
      made = MakeStore(fresh, records, &error, &writing) && Admitted(fresh, &error, &writing);
      if (!made && writing) break;  // a full disk takes no fewer records either
    }
    if (!made) {
      (void)files.removeItemAtPath(fresh);
      return fail(error, writing);
    }
    const auto kept = ownStore ? platform::StoredFile::KeptCopy::kNone : platform::StoredFile::KeptCopy::kKeep;
    if (!platform::StoredFile::replaceDamaged(path, fresh, reason, platform::StoredFile::databaseCompanionSuffixes(),
                                              kept)
             .ok()) {
      (void)files.removeItemAtPath(fresh);
      return fail(reason, false, true);
    }
    bool memory = false;
    db = OpenStore(path, &error, &damaged, &writing, &memory);
    if (auto placed = files.identityAtPath(path); db && placed.ok()) made_ = MadeStore{placed->device, placed->inode};
    const bool known = std::any_of(records.columns.begin(), records.columns.end(),
                                   [](const std::string& c) { return LoginEntity::storedAttribute(c) != nullptr; });
    if (db && known && !records.rows.empty()) {
      const std::size_t carried = records.rows.size();
      platform::LogWarning(path + ": the " + std::to_string(carried) + " login record" + (carried == 1 ? "" : "s") +
                           " it still held carried into the new store");
    }
    if (db && records.tooLong > 0 && !records.rows.empty()) {
      platform::LogWarning(path + ": " + std::to_string(records.tooLong) + " value" +
                           (records.tooLong == 1 ? "" : "s") +
                           " longer than the program writes left out of the login records carried");
    }
    if (db && records.rows.size() < read) {
      platform::LogWarning(path + ": " + std::to_string(read - records.rows.size()) + " of the login records it " +
                           "still held left out, more than a new store admits");
    }
  }
  if (!db) return fail(error, writing);
  platform::StoredFile::readSucceeded(path);
  loggedError_.clear();
  error_.clear();
  db_ = db;
  return ManagedObjectContext::Load{db, "", false};
}

ManagedObjectContext& CoreDataManager::mainManagedObjectContext() {
  if (!loaded_) loadPersistentStores();
  return *context_;
}

const std::string& CoreDataManager::loadError() {
  if (!loaded_) loadPersistentStores();
  return error_;
}
