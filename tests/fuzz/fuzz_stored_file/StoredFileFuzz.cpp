// Arbitrary bytes in a data root's stored file, read the one way every kept
// file is read. The first byte picks the file: a property list (what the
// preferences, the engine's settings and the keychain are kept in), the
// login store, the login store's journal beside a good store, or the note
// of a sign-out not stored yet. Nothing may crash or cost more than the
// limits; a property list that reads is a dictionary a change is stored
// in, one that does not is set aside; the login store always ends up
// usable, a sign-in kept in it; a note holds a sign-out exactly when it is
// one naming the sign-in the preferences hold, and is set aside when it is
// no note.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/PendingSignOut.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/PropertyListFile.h"
#include "Platform/Foundation/TemporaryDataRoot.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PropertyListCase(const std::string& folder, std::string_view bytes) {
  const std::string path = folder + "/settings.plist";
  Write(path, bytes);
  platform::PropertyListFile file;
  auto read = file.read(path);
  Check(read.ok());
  if ((*read)->isNull()) {
    Check(!fs::exists(fs::symlink_status(path)) && fs::exists(path + ".corrupt"));  // damaged: set aside
  } else {
    Check((*read)->isDictionary());
  }
  Check(file.modify(path, [](platform::Value& contents) {
                if (contents.isNull()) contents = platform::Value::dictionary();
                contents.set("fuzz", platform::Value(1));
                return true;
              }).ok());
  platform::PropertyListFile again;
  auto stored = again.read(path);
  Check(stored.ok() && (*stored)->find("fuzz") != nullptr);
}

// A good store with one login record, made once.
const std::string& GoodStore() {
  static const std::string bytes = [] {
    CoreDataManager::resetShared();
    auto record = LoginEntity::insertFromDictionary({{"empid", platform::Value(7)}});
    record->accesstoken = "token-7";
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    CoreDataManager::resetShared();
    std::string made = Read(CoreDataManager::storePath());
    fs::remove(CoreDataManager::storePath());
    return made;
  }();
  return bytes;
}

void LoginStoreCase(std::string_view bytes, bool journal) {
  const std::string path = CoreDataManager::storePath();
  if (journal) {
    Write(path, GoodStore());
    Write(path + "-journal", bytes);
  } else {
    Write(path, bytes);
  }
  CoreDataManager::resetShared();
  (void)LoginEntity::findByDictionary({{"empid", platform::Value(7)}});
  if (const std::string& error = CoreDataManager::shared().loadError(); !error.empty()) {
    std::fprintf(stderr, "the login store did not load: %s\n", error.c_str());
    std::abort();
  }
  auto record = LoginEntity::insertFromDictionary({{"empid", platform::Value(9)}});
  record->accesstoken = "token-9";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  CoreDataManager::resetShared();
  auto kept = LoginEntity::findByDictionary({{"empid", platform::Value(9)}});
  Check(kept && kept->accesstoken == "token-9");
  CoreDataManager::resetShared();
}

// What a note is, read apart from the reader under test: a dictionary of
// "empid" (an integer), "accesstoken" (a text) and "removals" (texts, at
// least one), nothing else; and whether it names the preferences' sign-in.
struct NoteShape {
  bool note = false;
  bool current = false;
};

NoteShape ShapeOf(std::string_view bytes) {
  NoteShape shape;
  auto read = platform::PropertyList::read(bytes);
  const platform::Value::Dictionary* note = read.ok() ? read->getDictionary() : nullptr;
  if (note == nullptr) return shape;
  std::optional<std::int64_t> empid;
  std::optional<std::string> token;
  bool removals = false;
  for (const auto& [key, value] : *note) {
    if (key == "empid" && value.getInt()) {
      empid = value.getInt();
    } else if (key == "accesstoken" && value.getString()) {
      token = *value.getString();
    } else if (key == "removals" && value.getArray() && !value.getArray()->empty()) {
      removals = true;
      for (const platform::Value& removal : *value.getArray()) removals = removals && removal.getString() != nullptr;
    } else {
      return shape;
    }
  }
  shape.note = removals;
  shape.current = removals && empid == 7 && token == std::string("token-7");
  return shape;
}

void SignOutNoteCase(std::string_view bytes) {
  const std::string path = PendingSignOut::notePath();
  Check(UserDefaultsAccess::setValues({{UserDefaultsKey::empId.value, platform::Value(7)},
                                       {UserDefaultsKey::accessToken.value, platform::Value("token-7")}})
            .ok());
  Write(path, bytes);
  PendingSignOut::reset();
  const NoteShape shape = ShapeOf(bytes);
  Check(PendingSignOut::isPending() == shape.current);
  if (shape.current) {
    Check(Read(path) == bytes);
    Check(PendingSignOut::retry() && !fs::exists(path));
  } else if (shape.note) {
    Check(!fs::exists(path) && !fs::exists(path + ".corrupt"));  // another sign-in's: removed
  } else {
    Check(!fs::exists(path) && Read(path + ".corrupt") == bytes);  // no note: set aside
  }
  PendingSignOut::reset();
  Check(!PendingSignOut::isPending());
  PendingSignOut::reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TemporaryDataRoot root;  // for the whole run, removed at exit
  if (size == 0) return 0;
  platform::LogCapture quiet;  // damage is expected; keep its lines off the console
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string folder = platform::DataRoot::applicationSupportDirectory();
  fs::create_directories(folder);
  switch (data[0] % 4) {
    case 0: PropertyListCase(folder, bytes); break;
    case 1: LoginStoreCase(bytes, false); break;
    case 2: (void)GoodStore(); LoginStoreCase(bytes, true); break;
    default: SignOutNoteCase(bytes); break;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  (void)root;
  return 0;
}
