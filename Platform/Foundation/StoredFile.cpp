#include "Platform/Foundation/StoredFile.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OpenedPath.h"

namespace platform {
namespace {

enum class Kind { kRead, kWrite, kSetAside };

std::mutex g_reportedMu;
// The problem last logged per file and kind, until that access works again.
std::map<std::pair<std::string, Kind>, std::string>& g_reported =
    *new std::map<std::pair<std::string, Kind>, std::string>;  // guarded by g_reportedMu

// True when the problem is new for the file and kind (and records it).
bool FirstTime(const std::string& path, Kind kind, const std::string& problem) {
  std::lock_guard<std::mutex> lock(g_reportedMu);
  auto [it, inserted] = g_reported.try_emplace({path, kind}, problem);
  if (inserted) return true;
  if (it->second == problem) return false;
  it->second = problem;
  return true;
}

void Forget(const std::string& path, Kind kind) {
  std::lock_guard<std::mutex> lock(g_reportedMu);
  if (!g_reported.empty()) g_reported.erase({path, kind});
}

// A rename, failing as an injected fault says (a rename needs no room).
Status MoveChecked(const std::string& from, const std::string& to) {
  int injected = FileFaults::check(from, FileFaults::Access::kWrite);
  if (injected != 0 && injected != ENOSPC) {
    return Status::IOError("cannot move " + from + " to " + to + ": " + std::strerror(injected));
  }
  return FileManager::defaultManager().moveItemAtPath(from, to, true);
}

// A removal, failing as an injected fault says (a removal needs no room).
Status RemoveChecked(const std::string& path) {
  int injected = FileFaults::check(path, FileFaults::Access::kWrite);
  if (injected != 0 && injected != ENOSPC) {
    return Status::IOError("cannot remove " + path + ": " + std::strerror(injected));
  }
  return FileManager::defaultManager().removeItemAtPath(path);
}

// Whether the copy of an earlier damage is kept at aside. The first copy
// is kept for good: a later damage of the same file is removed rather than
// moved over it, so the first original is never lost and a file never has
// more than one copy.
bool EarlierKept(const std::string& aside) { return FileManager::defaultManager().attributesOfItemAtPath(aside).ok(); }

// Puts the damaged file at from aside at aside, or removes it when an
// earlier damage is kept there (EarlierKept, asked once for a file and its
// companions).
Status PutAside(const std::string& from, const std::string& aside, bool earlierKept) {
  return earlierKept ? RemoveChecked(from) : MoveChecked(from, aside);
}

// One line for a damaged file: moved aside (or removed beside an earlier
// copy), or (once while it stays so) left in place because that failed.
Status SetAsideReported(const std::string& path, const std::string& aside, const std::string& reason,
                        const Status& moved, bool earlierKept) {
  if (!moved.ok()) {
    if (FirstTime(path, Kind::kSetAside, moved.message())) {
      LogError(path + " is damaged (" + reason + ") and stays in place, " + moved.message() +
               "; taken as empty for now");
    }
    return moved;
  }
  Forget(path, Kind::kSetAside);
  LogWarning(path + " is damaged (" + reason + "); " +
             (earlierKept ? "removed, as " + aside + " keeps an earlier damage" : "moved aside to " + aside) +
             ", starting afresh");
  return Status::OK();
}

}  // namespace

Result<ReadableFile> StoredFile::open(const std::string& path) {
  auto file = FileManager::defaultManager().openForReading(path, FileManager::Links::kRefuse);
  if (!file.ok() && file.status().IsInvalidArgument()) {
    const std::string message = file.status().message();
    if (message == path + " is no regular file") return Status::Corruption("it is no regular file");
    if (message == path + " is a symbolic link") return Status::Corruption("it is a symbolic link");
  }
  return file;
}

const std::vector<std::string>& StoredFile::databaseCompanionSuffixes() {
  static const auto& suffixes = *new std::vector<std::string>{"-journal", "-wal", "-shm"};
  return suffixes;
}

const std::vector<std::string>& StoredFile::writeAheadLogSuffixes() {
  static const auto& suffixes = *new std::vector<std::string>{"-wal", "-shm"};
  return suffixes;
}

Status StoredFile::setAsideCompanions(const std::string& databasePath, const std::vector<std::string>& suffixes,
                                      const std::string& reason) {
  auto& files = FileManager::defaultManager();
  std::string moved, removed;
  for (const std::string& suffix : suffixes) {
    const std::string path = databasePath + suffix;
    // Anything else there is no log of any database's: the opener sets it
    // aside as such (setAsideDamagedCompanions), naming it once.
    auto attributes = files.attributesOfItemAtPath(path);
    if (!attributes.ok() || attributes->kind != FileAttributes::Kind::kRegular) continue;
    const bool earlierKept = EarlierKept(asidePath(path));
    Status aside = PutAside(path, asidePath(path), earlierKept);
    if (!aside.ok()) {
      if (FirstTime(path, Kind::kSetAside, aside.message())) {
        LogError(path + ": " + reason + "; it stays in place, " + aside.message());
      }
      return aside;
    }
    Forget(path, Kind::kSetAside);
    std::string& done = earlierKept ? removed : moved;
    done += (done.empty() ? "" : ", ") + path;
  }
  if (!moved.empty()) LogWarning(moved + ": " + reason + "; moved aside (\".corrupt\" added to the name)");
  if (!removed.empty()) {
    LogWarning(removed + ": " + reason + "; removed, as a copy of an earlier one is kept (\".corrupt\" added to the name)");
  }
  return Status::OK();
}

Status StoredFile::setAsideDamagedCompanions(const std::string& databasePath) {
  for (const std::string& suffix : databaseCompanionSuffixes()) {
    const std::string path = databasePath + suffix;
    // As the name stands, never through a link: a folder there fails every
    // open of the store, and SQLite never names it.
    auto attributes = FileManager::defaultManager().attributesOfItemAtPath(path);
    if (!attributes.ok() || attributes->kind == FileAttributes::Kind::kRegular) continue;
    const char* reason = attributes->kind == FileAttributes::Kind::kDirectory      ? "it is a folder"
                         : attributes->kind == FileAttributes::Kind::kSymbolicLink ? "it is a symbolic link"
                                                                                   : "it is no regular file";
    Status aside = setAside(path, reason);
    if (!aside.ok()) return aside;
  }
  return Status::OK();
}

Result<Bytes> StoredFile::contents(const ReadableFile& file) {
  auto bytes = file.contents(kMaxBytes);
  if (!bytes.ok() && bytes.status().code() == Status::Code::kResourceExhausted) {
    return Status::Corruption("it is larger than " + std::to_string(kMaxBytes >> 20) + " MiB");
  }
  return bytes;
}

Result<Bytes> StoredFile::contents(const std::string& path) {
  auto file = open(path);
  if (!file.ok()) return file.status();
  return contents(*file);
}

void StoredFile::report(const std::string& path, Event event, const std::string& problem) {
  switch (event) {
    case Event::kCannotRead:
      if (FirstTime(path, Kind::kRead, problem)) LogError(problem + "; left as it is and taken as empty for now");
      return;
    case Event::kCannotWrite:
      if (FirstTime(path, Kind::kWrite, problem)) LogError(problem + "; the change is not stored");
      return;
    case Event::kWrittenInPlace:
      if (FirstTime(path, Kind::kWrite, problem + " (in place)")) {
        LogWarning(problem + "; the change overwrote the file in place instead");
      }
      return;
  }
}

void StoredFile::readSucceeded(const std::string& path) { Forget(path, Kind::kRead); }

void StoredFile::writeSucceeded(const std::string& path) { Forget(path, Kind::kWrite); }

Status StoredFile::setAside(const std::string& path, const std::string& reason,
                            const std::vector<std::string>& companionSuffixes) {
  auto& files = FileManager::defaultManager();
  const std::string aside = asidePath(path);
  const bool earlierKept = EarlierKept(aside);
  // Companions first: a journal left behind would be applied to the fresh
  // file made next.
  Status moved;
  for (const std::string& suffix : companionSuffixes) {
    if (moved.ok() && files.fileExistsAtPath(path + suffix)) {
      moved = PutAside(path + suffix, aside + suffix, earlierKept);
    }
  }
  if (moved.ok()) moved = PutAside(path, aside, earlierKept);
  return SetAsideReported(path, aside, reason, moved, earlierKept);
}

Status StoredFile::replaceDamaged(const std::string& path, const std::string& replacement, const std::string& reason,
                                  const std::vector<std::string>& companionSuffixes, KeptCopy kept) {
  auto& files = FileManager::defaultManager();
  const std::string aside = asidePath(path);
  const bool earlierKept = kept == KeptCopy::kKeep && EarlierKept(aside);
  if (kept == KeptCopy::kNone || earlierKept) {
    Status replaced;
    for (const std::string& suffix : companionSuffixes) {
      if (replaced.ok() && files.attributesOfItemAtPath(path + suffix).ok()) replaced = RemoveChecked(path + suffix);
    }
    if (replaced.ok()) replaced = MoveChecked(replacement, path);
    if (!replaced.ok()) {
      if (FirstTime(path, Kind::kSetAside, replaced.message())) {
        LogError(path + " is damaged (" + reason + ") and stays in place, " + replaced.message() +
                 "; taken as empty for now");
      }
      return replaced;
    }
    Forget(path, Kind::kSetAside);
    LogWarning(path + " is damaged (" + reason + "); " +
               (earlierKept ? aside + " keeps an earlier damage, so it is replaced without a copy"
                            : "it was made by this run, so it is replaced without a copy, " + aside + " left as it is"));
    return Status::OK();
  }
  // The copy kept for inspection is a second name for the damaged bytes,
  // made under a temporary name and renamed over an earlier copy: the
  // damaged file itself stays in place until the replacement takes it.
  const std::string linked = files.temporaryPathFor(aside);
  const std::string what = "cannot keep " + path + " as " + aside;
  Status moved;
  // Linked within the folder as opened, so no link put in a folder's place
  // since it was checked is followed.
  auto at = OpenedPath::open(path, what);
  const std::string linkedName = linked.substr(linked.rfind('/') + 1);
  if (int injected = FileFaults::check(path, FileFaults::Access::kWrite); injected != 0 && injected != ENOSPC) {
    moved = Status::IOError(what + ": " + std::strerror(injected));
  } else if (!at.ok()) {
    moved = at.status();
  } else if (FileManager::Link link =
                 FileManager::linkAt(at->folder(), at->name().c_str(), at->folder(), linkedName.c_str(), path);
             link != FileManager::Link::kMade) {
    // A file system without links: the kept copy is the damaged bytes
    // copied, so the damaged file still stays in place. The temporary name
    // is this process's own: taken, it is a fault like any other.
    moved = link == FileManager::Link::kNoLink ? FileManager::copyFileAt(at->folder(), at->name(), at->folder(), linkedName, linked, what)
                                               : Status::IOError(what + ": " + std::strerror(EEXIST));
    if (moved.ok()) moved = MoveChecked(linked, aside);
    if (!moved.ok()) ::unlinkat(at->folder(), linkedName.c_str(), 0);
  } else {
    moved = MoveChecked(linked, aside);
    // Both names of one file: the rename leaves both.
    ::unlinkat(at->folder(), linkedName.c_str(), 0);
  }
  for (const std::string& suffix : companionSuffixes) {
    if (moved.ok() && files.attributesOfItemAtPath(path + suffix).ok()) {
      moved = MoveChecked(path + suffix, aside + suffix);
    }
  }
  if (moved.ok()) moved = MoveChecked(replacement, path);
  return SetAsideReported(path, aside, reason, moved, false);
}

}  // namespace platform
