#include "Facility/Storage/PendingSignOut.h"

#include <cstdint>
#include <utility>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StoredFile.h"

namespace {

// The sign-in a pending removal ends, as the preferences name it.
struct EndedSignIn {
  std::optional<std::int64_t> empid;
  std::optional<std::string> accessToken;
  bool operator==(const EndedSignIn&) const = default;
};

// Whether a note of the ending sign-in holds for the sign-in the
// preferences name now. One written while they could not be read names
// none: it ends whichever they name once read.
bool Ends(const EndedSignIn& ending, const EndedSignIn& stored) { return ending == EndedSignIn{} || ending == stored; }

struct Pending {
  platform::Value::Dictionary removals;
  EndedSignIn ending;
  bool noted = false;   // the note is stored
  bool marked = false;  // the login record is marked (or there is none to mark)
  // The preferences were read and still name the ending sign-in; a note
  // found while they could not be read waits for that before its removal.
  bool confirmed = true;
};

struct State {
  bool loaded = false;  // the note was looked for since the last reset
  std::optional<Pending> pending;
};

State& Held() {
  static auto& state = *new State();
  return state;
}

// The sign-in the preferences name, as the typed reads take it; none when
// they cannot be read now (which names no sign-in, nor another one).
std::optional<EndedSignIn> StoredSignIn() {
  auto stored = UserDefaultsKey::defaults().readDictionary();
  if (!stored.ok()) return std::nullopt;
  EndedSignIn signIn;
  if (auto empid = stored->find(UserDefaultsKey::empId.value); empid != stored->end() && empid->second.isInteger()) {
    signIn.empid = empid->second.getInt();
  }
  if (auto token = stored->find(UserDefaultsKey::accessToken.value);
      token != stored->end() && token->second.isString()) {
    signIn.accessToken = *token->second.getString();
  }
  return signIn;
}

bool WriteNote(const Pending& pending) {
  platform::Value::Dictionary note;
  if (pending.ending.empid) note.emplace("empid", platform::Value(*pending.ending.empid));
  if (pending.ending.accessToken) note.emplace("accesstoken", platform::Value(*pending.ending.accessToken));
  platform::Value::Array keys;
  for (const auto& [key, value] : pending.removals) keys.emplace_back(key);
  note.emplace("removals", platform::Value(std::move(keys)));
  (void)platform::DataRoot::createDirectories();
  // A kept list as the preferences are: never written larger than a read
  // takes back (refused here, with its line), nor read past that.
  platform::Status written = platform::PropertyList::writeFile(PendingSignOut::notePath(), platform::Value(note), 0600,
                                                               platform::PropertyList::kKeptList);
  if (!written.ok()) platform::LogError("The pending sign-out could not be noted: " + written.message());
  return written.ok();
}

void RemoveNote() {
  auto& files = platform::FileManager::defaultManager();
  const std::string path = PendingSignOut::notePath();
  if (!files.attributesOfItemAtPath(path).ok()) return;
  if (platform::Status removed = files.removeItemAtPath(path); !removed.ok() && !removed.IsNotFound()) {
    platform::LogError("The note of a stored sign-out could not be removed: " + removed.message());
  }
}

// The pending removal a note names; none (the note gone) when there is none
// or the preferences hold another sign-in now (its removal was stored).
std::optional<Pending> ReadNote() {
  const std::string path = PendingSignOut::notePath();
  auto read = platform::PropertyList::readFile(path, platform::PropertyList::kKeptList);
  if (read.status().IsNotFound()) return std::nullopt;
  if (!read.ok() && !read.status().IsCorruption()) {
    // Left as it is, taken as absent, as any stored file that cannot be read.
    platform::StoredFile::report(path, platform::StoredFile::Event::kCannotRead, read.status().message());
    return std::nullopt;
  }
  Pending pending;
  const platform::Value::Dictionary* note = read.ok() ? read->getDictionary() : nullptr;
  const platform::Value::Array* keys = nullptr;
  bool whole = note != nullptr;
  if (whole) {
    for (const auto& [key, value] : *note) {
      if (key == "empid" && value.getInt()) {
        pending.ending.empid = value.getInt();
      } else if (key == "accesstoken" && value.getString()) {
        pending.ending.accessToken = *value.getString();
      } else if (key == "removals" && value.getArray()) {
        keys = value.getArray();
      } else {
        whole = false;
      }
    }
  }
  if (whole && keys != nullptr) {
    for (const platform::Value& key : *keys) {
      if (!key.getString()) whole = false;
      else pending.removals.emplace(*key.getString(), platform::Value());
    }
  }
  if (!whole || keys == nullptr || pending.removals.empty()) {
    (void)platform::StoredFile::setAside(path, read.ok() ? "it is no note of a sign-out" : read.status().message());
    return std::nullopt;
  }
  // Removed only when the preferences were read and name another sign-in
  // (its removal was stored, a new sign-in may have followed); while they
  // cannot be read the sign-out stays pending.
  const std::optional<EndedSignIn> stored = StoredSignIn();
  if (stored && !Ends(pending.ending, *stored)) {
    RemoveNote();
    return std::nullopt;
  }
  pending.noted = true;
  pending.confirmed = stored.has_value();
  return pending;
}

// Marks the ended employee's login records as naming no role; true when
// done or there is nothing to mark.
bool Mark(const EndedSignIn& ending) {
  if (!ending.empid) return true;
  auto records = LoginEntity::fetchObjects(Predicate{{{"empid", platform::Value(*ending.empid)}}}, std::nullopt);
  if (!records) return false;
  bool changed = false;
  for (const auto& record : *records) {
    if (!record->logintype) continue;
    record->logintype.reset();
    changed = true;
  }
  if (!changed) return true;
  platform::Status marked = CoreDataManager::shared().mainManagedObjectContext().save();
  if (!marked.ok()) platform::LogError("The signed-out login record could not be marked: " + marked.message());
  return marked.ok();
}

State& Loaded() {
  State& state = Held();
  if (!state.loaded) {
    state.loaded = true;
    state.pending = ReadNote();
    if (state.pending) {
      platform::LogWarning("A sign-out of an earlier run is not stored yet: the stored sign-in keys stay unused "
                           "until their removal is stored");
    }
  }
  return state;
}

}  // namespace

std::string PendingSignOut::notePath() {
  return platform::DataRoot::applicationSupportDirectory() + "/PendingSignOut.plist";
}

platform::Status PendingSignOut::remove(platform::Value::Dictionary removals) {
  State& state = Loaded();
  platform::Status stored = UserDefaultsAccess::setValues(removals);
  if (stored.ok()) {
    state.pending.reset();
    RemoveNote();
    return stored;
  }
  // The keys still name this sign-in: noted first, as that needs no read of
  // the login store, then its record marked, each tried again until stored.
  // Preferences that cannot be read now give a note naming no sign-in.
  Pending pending{std::move(removals), StoredSignIn().value_or(EndedSignIn{})};
  pending.noted = WriteNote(pending);
  pending.marked = Mark(pending.ending);
  state.pending = std::move(pending);
  platform::LogWarning("Sign-out not stored yet: the stored sign-in keys stay unused until their removal is stored");
  return stored;
}

bool PendingSignOut::isPending() { return Loaded().pending.has_value(); }

bool PendingSignOut::retry() {
  State& state = Loaded();
  if (!state.pending) return true;
  Pending& pending = *state.pending;
  if (!pending.confirmed) {
    // A note of an earlier run, found while the preferences could not be
    // read: now read, they may name another sign-in.
    const std::optional<EndedSignIn> stored = StoredSignIn();
    if (!stored) return false;
    if (!Ends(pending.ending, *stored)) {
      state.pending.reset();
      RemoveNote();
      return true;
    }
    pending.confirmed = true;
  }
  if (UserDefaultsAccess::setValues(pending.removals).ok()) {
    state.pending.reset();
    RemoveNote();
    platform::LogInfo("The pending sign-out is stored");
    return true;
  }
  if (!pending.noted) pending.noted = WriteNote(pending);
  if (!pending.marked) pending.marked = Mark(pending.ending);
  return false;
}

void PendingSignOut::reset() { Held() = State{}; }
