#include "Facility/Storage/CoreDataManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/StoredFile.h"

namespace {
std::unique_ptr<CoreDataManager>& instance() {
  static std::unique_ptr<CoreDataManager> manager;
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
  static const std::string sql = [] {
    std::string columns;
    for (const auto& a : LoginEntity::attributes()) {
      columns += std::string(columns.empty() ? "" : ", ") + a.name + " " + ColumnType(a.type);
    }
    return "CREATE TABLE IF NOT EXISTS LoginEntity (" + columns + ")";
  }();
  return sql;
}

bool IsLoginColumn(const std::string& name) {
  const auto& attrs = LoginEntity::attributes();
  return std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return name == a.name; });
}

// A login table that lacks a column a record is written with (a store of
// another schema, or one whose table text was damaged) would refuse every
// sign-in saved to it: the missing columns are added, the records kept.
int AddMissingLoginColumns(sqlite3* db) {
  std::vector<std::string> present;
  sqlite3_stmt* info = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('LoginEntity')", -1, &info, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(info)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(info, 0);
    present.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    rc = SQLITE_OK;
  }
  sqlite3_finalize(info);
  if (rc != SQLITE_DONE) return rc;
  for (const auto& a : LoginEntity::attributes()) {
    if (std::find(present.begin(), present.end(), a.name) != present.end()) continue;
    const std::string add = std::string("ALTER TABLE LoginEntity ADD COLUMN \"") + a.name + "\" " + ColumnType(a.type);
    if (rc = sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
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
// whether a write failed (a full disk).
sqlite3* OpenStore(const std::string& path, std::string* error, bool* damaged, bool* writing) {
  *damaged = false;
  *writing = false;
  sqlite3* db = nullptr;
  int code = SQLITE_OK;
  auto failed = [&](int rc) {
    if (rc == SQLITE_OK || code != SQLITE_OK) return code != SQLITE_OK;
    const int extended = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    code = extended & 0xff;
    *writing = IsWriteFailure(extended);
    *error = db ? sqlite3_errmsg(db) : "out of memory";
    return true;
  };
  // SQLite makes a new store with the umask's mode, and its journals with
  // the store's: made here first, all of them are the user's alone.
  (void)platform::FileManager::defaultManager().preparePrivateFile(path);
  if (!failed(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                              nullptr))) {
    // Another process writing the store holds it only briefly.
    sqlite3_busy_timeout(db, 2000);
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
  // On a file that is not a store the above fails before anything is written.
  if (!failed(code == SQLITE_OK ? sqlite3_exec(db, CreateLoginTable().c_str(), nullptr, nullptr, nullptr) : code) &&
      !failed(AddMissingLoginColumns(db))) {
    return db;
  }
  // The statements above are fixed and valid: an error from them is the
  // file's (a schema format SQLite cannot read, say), as corruption is.
  *damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
  if (db) sqlite3_close(db);
  return nullptr;
}

// The login records a damaged store still reads: the rest of the store may
// be ruined while the sign-in is intact. Read until the first failure.
struct LoginRecords {
  using Field = std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)>;
  std::vector<std::string> columns;
  std::vector<std::vector<Field>> rows;
};

LoginRecords ReadLoginRecords(const std::string& path) {
  LoginRecords out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM LoginEntity ORDER BY rowid", -1, &select, nullptr) == SQLITE_OK) {
      const int count = sqlite3_column_count(select);
      for (int i = 0; i < count; ++i) out.columns.emplace_back(sqlite3_column_name(select, i));
      while (sqlite3_step(select) == SQLITE_ROW) {
        std::vector<LoginRecords::Field> row;
        for (int i = 0; i < count; ++i) row.emplace_back(sqlite3_value_dup(sqlite3_column_value(select, i)), &sqlite3_value_free);
        out.rows.push_back(std::move(row));
      }
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return out;
}

// Writes the records into the fresh store in one transaction; how many.
std::size_t CarryLoginRecords(sqlite3* db, const LoginRecords& records) {
  if (records.rows.empty()) return 0;
  // Only the columns a record is written with: one the damage renamed
  // would refuse the whole insert.
  std::string columns, marks;
  std::vector<int> carried;
  for (std::size_t i = 0; i < records.columns.size(); ++i) {
    if (!IsLoginColumn(records.columns[i])) continue;
    columns += (columns.empty() ? "\"" : ", \"") + records.columns[i] + "\"";
    marks += marks.empty() ? "?" : ", ?";
    carried.push_back(static_cast<int>(i));
  }
  if (carried.empty()) return 0;
  const std::string sql = "INSERT INTO LoginEntity (" + columns + ") VALUES (" + marks + ")";
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (std::size_t r = 0; ok && r < records.rows.size(); ++r) {
    for (std::size_t i = 0; i < carried.size(); ++i) {
      sqlite3_bind_value(insert, static_cast<int>(i + 1), records.rows[r][static_cast<std::size_t>(carried[i])].get());
    }
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok ? records.rows.size() : 0;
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
  // SQLite reads a journal beside the store before anything else.
  if (platform::Status companions = platform::StoredFile::setAsideDamagedCompanions(path); !companions.ok()) {
    return fail(companions.message(), false, true);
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
    db = OpenStore(path, &error, &damaged, &writing);
  }
  if (!db && damaged) {
    // One that holds no store is kept aside for inspection; a new one lets
    // the user sign in again, unless the damage spared the login records:
    // those are carried into the new one.
    const LoginRecords records = ReadLoginRecords(path);
    if (!platform::StoredFile::setAside(path, error, platform::StoredFile::databaseCompanionSuffixes()).ok()) {
      return fail(error, false, true);
    }
    db = OpenStore(path, &error, &damaged, &writing);
    if (db) {
      if (const std::size_t carried = CarryLoginRecords(db, records); carried > 0) {
        platform::LogWarning(path + ": the " + std::to_string(carried) + " login record" + (carried == 1 ? "" : "s") +
                             " it still held carried into the new store");
      }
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
