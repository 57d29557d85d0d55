// Outside bytes in the files SQLite keeps beside the login store, read as
// the program loads the store. The first byte picks the case (modulo 5): the
// store as the program writes it (a rollback journal) with the input as its
// -wal, or as its -shm; the store in write-ahead mode, its last sign-in in
// its -wal, with the input as that -wal, with the input's edits to it
// (testsupport::WithEdits), or with the input as its -shm. The store always
// loads, and the sign-in the store file itself holds is never lost to a
// damaged companion; a new one is kept.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/ByteEdits.h"
#include "tests/support/FileText.h"
#include "tests/support/FuzzCheck.h"

namespace {

using testsupport::FuzzCheck;
namespace fs = std::filesystem;

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Exec(sqlite3* db, const char* sql) { FuzzCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

struct GoodFiles {
  std::string store;     // sign-in 7, as the program writes it
  std::string walStore;  // the same in write-ahead mode, checkpointed
  std::string wal;       // its -wal: sign-in 8 since the checkpoint
};

const GoodFiles& Good() {
  static const GoodFiles files = [] {
    const std::string path = CoreDataManager::storePath();
    CoreDataManager::resetShared();
    auto record = LoginEntity::insertFromDictionary({{"empid", platform::Value(7)}});
    record->accesstoken = "token-7";
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    CoreDataManager::resetShared();
    GoodFiles made;
    made.store = testsupport::FileText(path);
    sqlite3* db = nullptr;
    FuzzCheck(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "the good store did not open");
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA wal_autocheckpoint=0");
    Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    made.walStore = testsupport::FileText(path);
    Exec(db, "INSERT INTO LoginEntity (empid, accesstoken) VALUES (8, 'token-8')");
    made.wal = testsupport::FileText(path + "-wal");
    sqlite3_close(db);
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix, ec);
    FuzzCheck(!made.wal.empty(), "no good -wal");
    return made;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TemporaryDataRoot root;  // for the whole run, removed at exit
  (void)root;
  if (size == 0) return 0;
  platform::LogCapture quiet;  // damage is expected; keep its lines off the console
  const std::string folder = platform::DataRoot::applicationSupportDirectory();
  fs::create_directories(folder);
  const GoodFiles& good = Good();
  const std::string path = CoreDataManager::storePath();
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: Write(path, good.store); Write(path + "-wal", bytes); break;
    case 1: Write(path, good.store); Write(path + "-shm", bytes); break;
    case 2: Write(path, good.walStore); Write(path + "-wal", bytes); break;
    case 3: Write(path, good.walStore); Write(path + "-wal", testsupport::WithEdits(good.wal, bytes)); break;
    default: Write(path, good.walStore); Write(path + "-wal", good.wal); Write(path + "-shm", bytes); break;
  }
  CoreDataManager::resetShared();
  auto kept = LoginEntity::findByDictionary({{"empid", platform::Value(7)}});
  if (const std::string& error = CoreDataManager::shared().loadError(); !error.empty()) {
    std::fprintf(stderr, "the login store did not load: %s\n", error.c_str());
    std::abort();
  }
  FuzzCheck(kept && kept->accesstoken == "token-7", "the store's own sign-in was lost");
  auto record = LoginEntity::insertFromDictionary({{"empid", platform::Value(9)}});
  record->accesstoken = "token-9";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  CoreDataManager::resetShared();
  auto added = LoginEntity::findByDictionary({{"empid", platform::Value(9)}});
  FuzzCheck(added && added->accesstoken == "token-9", "a new sign-in was not kept");
  CoreDataManager::resetShared();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  return 0;
}
