#include "Platform/Foundation/PropertyListFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/OpenedPath.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// How long a lock on a folder is waited for, as SQLite waits on a busy
// store: a writer holds one only while it replaces a small file. One held
// past that (a stopped process, say) fails the write, as an unreadable file
// does; while it stays held the run's later writes there wait only briefly.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockWaitWhileHeld = std::chrono::milliseconds(100);

std::mutex g_heldMu;
// waited for past kLockWait, not locked since; guarded by g_heldMu
std::set<std::string>& g_heldFolders = *new std::set<std::string>;
// Folders this process holds locked, with how many of its locks: a lock
// waited for in vain while one is held was held by the program itself.
std::map<std::string, int>& g_ownLocks = *new std::map<std::string, int>;  // guarded by g_heldMu

// Exclusive lock on a folder, held until destruction. flock locks conflict
// between separate opens even inside one process, so this also orders
// threads that use different PropertyListFile objects on one folder.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    auto at = OpenedPath::open(folder, "cannot open " + folder);
    if (!at.ok()) {
      status_ = Status::IOError(at.status().message());
      return;
    }
    fd_ = ::openat(at->folder(), at->name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      status_ = Status::IOError("cannot open " + folder + ": " + std::strerror(errno));
      return;
    }
    bool held;
    {
      std::lock_guard<std::mutex> lock(g_heldMu);
      held = g_heldFolders.count(folder) != 0;
    }
    const std::chrono::steady_clock::duration wait = held ? kLockWaitWhileHeld : kLockWait;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        status_ = Status::IOError("cannot lock " + folder + ": " + std::strerror(errno));
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        std::lock_guard<std::mutex> lock(g_heldMu);
        g_heldFolders.insert(folder);
        const char* holder = g_ownLocks.count(folder) != 0 ? "another thread of this program" : "another process";
        status_ = Status::IOError("cannot lock " + folder + ": " + holder + " holds it past " +
                                  std::to_string(kLockWait.count()) + " s");
        return;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> lock(g_heldMu);
    if (held) g_heldFolders.erase(folder);
    ++g_ownLocks[folder];
    folder_ = folder;
  }
  ~FolderLock() {
    if (fd_ < 0) return;
    if (!folder_.empty()) {
      std::lock_guard<std::mutex> lock(g_heldMu);
      if (auto own = g_ownLocks.find(folder_); own != g_ownLocks.end() && --own->second == 0) g_ownLocks.erase(own);
    }
    ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  const Status& status() const { return status_; }

 private:
  int fd_ = -1;
  std::string folder_;  // set once locked
  Status status_;
};

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Overwrites the file's own bytes with the data, padded to its old length
// with line feeds (blank space after the property list, which readers
// skip): on a full disk this needs no new room, where a new copy does. The
// time stamp moves on by at least a nanosecond, since it is all that tells
// other readers' caches the file changed.
Status WriteInPlace(const std::string& path, const std::string& data, std::size_t oldSize, long long oldMtimeNs) {
  const std::string what = "cannot write " + path + ": ";
  if (int injected = FileFaults::check(path, FileFaults::Access::kWrite); injected != 0 && injected != ENOSPC) {
    return Status::IOError(what + std::strerror(injected));
  }
  auto at = OpenedPath::open(path, "cannot write " + path);
  if (!at.ok()) return Status::IOError(at.status().message());
  int fd = ::openat(at->folder(), at->name().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::IOError(what + std::strerror(errno));
  std::string padded = data;
  padded.append(oldSize - data.size(), '\n');
  std::size_t done = 0;
  while (done < padded.size()) {
    ssize_t n = ::pwrite(fd, padded.data() + done, padded.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Status::IOError(what + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long stamp = std::max(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, oldMtimeNs + 1);
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(stamp / 1000000000LL);
  times[1].tv_nsec = static_cast<long>(stamp % 1000000000LL);
  (void)::futimens(fd, times);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return Status::IOError(what + std::strerror(err));
  return Status::OK();
}

}  // namespace

namespace {

// Scope IDs are unique across threads, so a file checked in one thread's
// scope is never trusted in another's.
std::atomic<unsigned long long> gNextScope{1};
thread_local unsigned long long t_scope = 0;
thread_local int t_scopeDepth = 0;

}  // namespace

PropertyListFile::CheckOncePerScope::CheckOncePerScope() {
  if (t_scopeDepth++ == 0) t_scope = gNextScope.fetch_add(1);
}

PropertyListFile::CheckOncePerScope::~CheckOncePerScope() {
  if (--t_scopeDepth == 0) t_scope = 0;
}

PropertyListFile::~PropertyListFile() { dropCache(); }

void PropertyListFile::dropCache() {
  file_.reset();
  path_.clear();
  device_ = inode_ = size_ = 0;
  mtimeNs_ = 0;
  missing_ = true;
  checkedScope_ = 0;
  loadStatus_ = Status::OK();
  damage_.clear();
  contents_ = Value();
}

Status PropertyListFile::reloadIfChanged(const std::string& path) {
  bool fresh = path != path_;
  if (fresh) {
    dropCache();
    path_ = path;
  }
  if (t_scope != 0 && checkedScope_ == t_scope) return Status::OK();
  Status s = loadIfChanged(path);
  checkedScope_ = s.ok() ? t_scope : 0;
  return s;
}

Status PropertyListFile::loadIfChanged(const std::string& path) {
  if (int injected = FileFaults::check(path, FileFaults::Access::kRead)) {
    return Status::IOError("cannot read " + path + ": " + std::strerror(injected));
  }
  // The name itself, not what a link there leads to: a link is damage, set
  // aside as such once the open below refuses it.
  struct stat st {};
  auto at = OpenedPath::open(path, "cannot read " + path);
  if (!at.ok() && !at.status().IsNotFound()) return Status::IOError(at.status().message());
  if (!at.ok() || ::fstatat(at->folder(), at->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (at.ok() && errno != ENOENT && errno != ENOTDIR) {
      return Status::IOError("cannot read " + path + ": " + std::strerror(errno));
    }
    file_.reset();
    missing_ = true;
    loadStatus_ = Status::OK();
    damage_.clear();
    contents_ = Value();
    return Status::OK();
  }
  // Writers always replace the file, so an unchanged inode that we still
  // hold open (and so cannot have been reused) means unchanged contents; size
  // and time stamp catch editors that write in place.
  if (file_ && static_cast<unsigned long long>(st.st_dev) == device_ &&
      static_cast<unsigned long long>(st.st_ino) == inode_ &&
      static_cast<unsigned long long>(st.st_size) == size_ && MtimeNs(st) == mtimeNs_) {
    return Status::OK();
  }
  auto file = StoredFile::open(path);
  if (!file.ok() && file.status().IsNotFound()) return loadIfChanged(path);  // removed meanwhile
  Result<Bytes> data = file.ok() ? StoredFile::contents(*file) : Result<Bytes>(file.status());
  if (!data.ok() && !data.status().IsCorruption()) {
    const std::string message = data.status().message();
    return Status::IOError(message.rfind("cannot read ", 0) == 0 ? message : "cannot read " + path + ": " + message);
  }
  file_.reset();
  if (file.ok()) {
    const FileIdentity& identity = file->identity();
    device_ = identity.device;
    inode_ = identity.inode;
    size_ = static_cast<unsigned long long>(identity.size);
    mtimeNs_ = identity.modifiedNs;
    file_.emplace(std::move(file).value());
  }
  missing_ = false;
  if (!data.ok()) {
    // Something in the file's place that is not one to read (a pipe, a
    // device, a file far too large): damaged, as unreadable bytes are.
    damage_ = data.status().message();
    loadStatus_ = Status::Corruption(path + ": " + damage_);
    contents_ = Value();
    return Status::OK();
  }
  StoredFile::readSucceeded(path);
  auto parsed = data->empty() ? Result<Value>(Status::Corruption("the file is empty"))
                              : PropertyList::read(*data, PropertyList::kKeptList);
  if (parsed.ok() && !parsed->isDictionary()) {
    parsed = Status::Corruption("top level is no dictionary");
  }
  if (parsed.ok()) {
    loadStatus_ = Status::OK();
    damage_.clear();
    contents_ = std::move(parsed).value();
  } else {
    damage_ = parsed.status().message();
    loadStatus_ = Status::Corruption(path + ": " + damage_);
    contents_ = Value();
  }
  return Status::OK();
}

Status PropertyListFile::setAsideLocked(const std::string& path) {
  if (!StoredFile::setAside(path, damage_).ok()) return loadStatus_;
  const std::string kept = path_;
  dropCache();
  path_ = kept;
  return Status::OK();
}

Result<const Value*> PropertyListFile::read(const std::string& path) {
  Status s = reloadIfChanged(path);
  if (s.ok() && !loadStatus_.ok()) {
    // Damaged: set aside under the lock, after a look at what is on disk
    // now (a writer may have replaced the file meanwhile).
    FolderLock lock(FolderOf(path));
    s = lock.status().ok() ? loadIfChanged(path) : Status::IOError("cannot read " + path + ": " + lock.status().message());
    if (s.ok() && !loadStatus_.ok()) s = setAsideLocked(path);
    checkedScope_ = 0;
  }
  if (!s.ok()) {
    if (s.IsIOError()) StoredFile::report(path, StoredFile::Event::kCannotRead, s.message());
    return s;
  }
  return static_cast<const Value*>(&contents_);
}

Status PropertyListFile::modify(const std::string& path,
                                const std::function<bool(Value& contents)>& change) {
  const std::string folder = FolderOf(path);
  auto cannotWrite = [&path](const Status& failure) {
    Status s = Status::IOError("cannot write " + path + ": " + failure.message());
    StoredFile::report(path, StoredFile::Event::kCannotWrite, s.message());
    return s;
  };
  Status made = FileManager::defaultManager().createDirectoryAtPath(folder, true);
  if (!made.ok()) return cannotWrite(made);
  FolderLock lock(folder);
  if (!lock.status().ok()) return cannotWrite(lock.status());

  if (path != path_) {
    dropCache();
    path_ = path;
  }
  // Always from disk: the lock is what makes this read current. A file that
  // cannot be read is never written over: its contents are unknown.
  Status s = loadIfChanged(path);
  if (!s.ok()) {
    checkedScope_ = 0;
    StoredFile::report(path, StoredFile::Event::kCannotRead, s.message());
    return s;
  }
  if (!loadStatus_.ok()) {
    // Keep the damaged bytes for inspection instead of overwriting them.
    Status aside = setAsideLocked(path);
    if (!aside.ok()) return aside;
  }

  Value working = contents_;
  if (!change(working)) return Status::OK();
  if (!working.isNull() && !working.isDictionary()) {
    return Status::InvalidArgument("top level must be a dictionary");
  }

  bool full = false;  // the disk had no room for a new copy
  if (working.isNull()) {
    if (int injected = FileFaults::check(path, FileFaults::Access::kWrite); injected != 0 && injected != ENOSPC) {
      return cannotWrite(Status::IOError(std::strerror(injected)));
    }
    auto at = OpenedPath::open(path, "cannot remove " + path);
    if (!at.ok()) return cannotWrite(at.status());
    if (::unlinkat(at->folder(), at->name().c_str(), 0) != 0 && errno != ENOENT) {
      return cannotWrite(Status::IOError(std::strerror(errno)));
    }
  } else {
    // Never more than a read would take back: refused here, the file kept.
    auto xml = PropertyList::writeXml(working, PropertyList::kKeptList);
    if (!xml.ok()) {
      StoredFile::report(path, StoredFile::Event::kCannotWrite, "cannot write " + path + ": " + xml.status().message());
      return xml.status();
    }
    Status written = FileManager::defaultManager().writeAtomically(path, *xml, mode_);
    if (written.code() == Status::Code::kResourceExhausted && !missing_ && xml->size() <= size_) {
      // No room for a new copy: a change that makes the file no longer (a
      // sign-out removing its keys, say) still gets stored.
      Status inPlace = WriteInPlace(path, *xml, static_cast<std::size_t>(size_), mtimeNs_);
      if (inPlace.ok()) StoredFile::report(path, StoredFile::Event::kWrittenInPlace, written.message());
      full = inPlace.ok();
      written = inPlace;
    }
    if (!written.ok()) {
      StoredFile::report(path, StoredFile::Event::kCannotWrite, written.message());
      return written;
    }
  }
  if (!full) StoredFile::writeSucceeded(path);
  // Still under the lock, so the file on disk is the one just written:
  // record its identity and keep the contents without parsing them again.
  file_.reset();
  missing_ = true;
  loadStatus_ = Status::OK();
  damage_.clear();
  if (!working.isNull()) {
    if (auto file = StoredFile::open(path); file.ok()) {
      const FileIdentity& identity = file->identity();
      device_ = identity.device;
      inode_ = identity.inode;
      size_ = static_cast<unsigned long long>(identity.size);
      mtimeNs_ = identity.modifiedNs;
      missing_ = false;
      file_.emplace(std::move(file).value());
    }
  }
  contents_ = std::move(working);
  return Status::OK();
}

}  // namespace platform
