#include "Facility/Storage/CoreDataManager.h"

#include <sqlite3.h>

#include <vector>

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

constexpr const char* kCreateLoginTable =
    "CREATE TABLE IF NOT EXISTS LoginEntity (accesstoken TEXT, apikey TEXT, empid INTEGER, "
    "facilityAdmin TEXT, imageurl TEXT, issso INTEGER, logintype TEXT, refreshtoken TEXT, "
    "tenantAdmin TEXT, tenantid INTEGER, tokenexpiredin INTEGER, version TEXT)";

// What SQLite keeps beside a database; set aside with it, or a journal would
// be played into the fresh store.
const std::vector<std::string> kCompanionSuffixes = {"-journal", "-wal", "-shm"};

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
  if (!failed(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr))) {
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
  if (!failed(code == SQLITE_OK ? sqlite3_exec(db, kCreateLoginTable, nullptr, nullptr, nullptr) : code)) return db;
  *damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
  if (db) sqlite3_close(db);
  return nullptr;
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
  // SQLite's first read for good, a link to a device reads as an empty
  // store): the store may come back, and with it the sign-in.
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
    // the user sign in again.
    if (!platform::StoredFile::setAside(path, error, kCompanionSuffixes).ok()) return fail(error, false, true);
    db = OpenStore(path, &error, &damaged, &writing);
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
