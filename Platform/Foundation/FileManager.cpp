/*
 * Creates, moves, removes, lists, reads and writes files with POSIX calls and std::filesystem.
 * Operations on an item typically open its path with OpenedPath and then act on the last name
 * relative to that folder's descriptor, so a look and the change after it concern the same folder.
 * writeAtomically writes to a temporary name beside the target and renames it into place;
 * removeLeftoverTemporaries later recognises such names by their form. System errors become a
 * Status through FromErrno, and FileFaults can put an injected error in place of a real one.
 */
#include "Platform/Foundation/FileManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/OpenedPath.h"
#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// err is passed as a value because closing or unlinking can change errno; callers that clean up
// first save it before they do. Numbers not listed, such as EACCES or EIO, become IOError.
Status FromErrno(int err, const std::string& what) {
  std::string msg = what + ": " + std::strerror(err);
  switch (err) {
    case ENOENT: return Status::NotFound(msg);
    case EEXIST:
    case ENOTEMPTY: return Status::AlreadyExists(msg);
    case EINVAL:
    case ENAMETOOLONG: return Status::InvalidArgument(msg);
    case ENOSPC:
    case EDQUOT: return Status::ResourceExhausted(msg);
    default: return Status::IOError(msg);
  }
}

Status FromError(const std::error_code& ec, const std::string& what) {
  // Only the numbers of these two categories are read as errno values; those of another category
  // could mean something else, so just its message is kept.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return FromErrno(ec.value(), what);
  }
  return Status::IOError(what + ": " + ec.message());
}

// Clears the group and other bits of one item, name in the open folder
// (not following a link); true when it changed. A missing item has nothing
// to narrow. Failures name shown.
bool NarrowOne(int folder, const char* name, const std::string& shown, Status* failure) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A failure already recorded is kept, so a recursive walk goes on and reports the first one.
    if (errno != ENOENT && failure && failure->ok()) *failure = FromErrno(errno, "cannot narrow " + shown);
    return false;
  }
  // 077 picks out the group and other bits: 0644 has some and is narrowed to 0600, while 0700 has
  // none and is left alone. The mask used below keeps the owner's bits and the set-id and sticky
  // bits.
  if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return false;
  // Not through a link put there since the look above.
  if (::fchmodat(folder, name, st.st_mode & 07700, AT_SYMLINK_NOFOLLOW) != 0) {
    if (failure && failure->ok()) *failure = FromErrno(errno, "cannot narrow " + shown);
    return false;
  }
  return true;
}

constexpr const char* kTemporaryMark = ".tmp.";

// The process that wrote a temporary file named by temporaryPathFor (the
// last mark counts: a temporary of a temporary ends in one too); none for
// any other name.
std::optional<pid_t> TemporaryWriter(const std::string& name) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  const std::size_t pidAt = mark + std::strlen(kTemporaryMark);
  const std::size_t dot = name.find('.', pidAt);
  // In notes.txt.tmp.4211.7 the pid is 4211 and the tail is 7. A name with no dot after the pid,
  // no digits before that dot or nothing behind it does not qualify. At most nine digits are
  // taken, which keeps the number within a 32-bit pid_t.
  if (dot == std::string::npos || dot == pidAt || dot - pidAt > 9 || dot + 1 == name.size()) return std::nullopt;
  long long pid = 0;
  for (std::size_t i = pidAt; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  // The tail may hold letters and dashes besides the digits temporaryPathFor writes; a further dot
  // or any other character rules the name out.
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
  }
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Times are whole nanoseconds: 2 s and 5 ns become 2000000005. The change time still shows an edit
// after which the modification time was set back.
FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

}  // namespace

FileManager& FileManager::defaultManager() {
  // Never destroyed, so it can still be used while static objects are being torn down.
  static auto& manager = *new FileManager();
  return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const {
  return fileExistsAtPath(path, nullptr);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing, as does a path that
  // cannot be reached for lack of permission. On false, isDirectory is left untouched.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

Status FileManager::statusOfSystemError(int err, const std::string& what) { return FromErrno(err, what); }

Status FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const {
  if (path.empty()) return Status::InvalidArgument("empty path");
  const std::string what = "cannot create " + path;
  auto at = OpenedPath::open(path, what,
                             withIntermediateDirectories ? OpenedPath::Folders::kMake : OpenedPath::Folders::kExisting);
  if (!at.ok()) return at.status();
  const char* name = at->name().c_str();
  // A link in the folder's place is set aside like other damage, and the
  // folder made (once).
  for (bool setAside = false;;) {
    // Making the folder first and looking only after EEXIST leaves no gap in which another process
    // could make it between a check and the call.
    if (::mkdirat(at->folder(), name, kPrivateFolderMode) == 0) return Status::OK();
    const int err = errno;
    if (err != EEXIST) return FromErrno(err, what);
    struct stat st {};
    if (::fstatat(at->folder(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno, what);
    if (S_ISDIR(st.st_mode)) {
      // With intermediate folders asked for, a folder already there is a success, so the call can
      // be repeated; otherwise the caller learns that it made nothing.
      return withIntermediateDirectories ? Status::OK() : Status::AlreadyExists(path + " already exists");
    }
    if (!S_ISLNK(st.st_mode)) return Status::AlreadyExists(path + " exists and is no folder");
    // A second link found after the first was set aside ends the call, so a program that keeps
    // putting one back cannot hold the loop.
    if (setAside || !StoredFile::setAside(path, "it is a symbolic link").ok()) {
      return Status::IOError(what + ": it is a symbolic link");
    }
    setAside = true;
  }
}

// Tells a taken name from a link that cannot be made, because moveItemAtPath stops on the first
// and falls back to a copy on the second. An injected error replaces the real call: EPERM gives
// kNoLink, EEXIST gives kNameTaken.
FileManager::Link FileManager::linkAt(int fromFolder, const char* fromName, int toFolder, const char* toName,
                                     const std::string& path) {
  int err = FileFaults::check(path, FileFaults::Access::kLink);
  if (err == 0 && ::linkat(fromFolder, fromName, toFolder, toName, 0) != 0) err = errno;
  return err == 0 ? Link::kMade : err == EEXIST ? Link::kNameTaken : Link::kNoLink;
}

// Copies the bytes into a new file and flushes it. A failure part-way leaves what was written
// under toName; removing it is the caller's part, as moveItemAtPath does.
Status FileManager::copyFileAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                               const std::string& toPath, const std::string& what) {
  auto failed = [&](int error) { return statusOfSystemError(error, what); };
  if (int injected = FileFaults::check(toPath, FileFaults::Access::kWrite); injected != 0) return failed(injected);
  // A link in the source's place makes the open fail, and a pipe there cannot make it hang.
  const int in = ::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return failed(errno);
  // O_EXCL refuses a name already present, so the copy never writes into an existing file. The new
  // file's mode comes from kPrivateFileMode, not from the source.
  const int out = ::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kPrivateFileMode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return failed(error);
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    // write may take less than it was offered: if 40000 of 65536 bytes are accepted, the next turn
    // offers the other 25536 from that offset.
    for (ssize_t put = 0; put < got && error == 0;) {
      const ssize_t wrote = ::write(out, buffer + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) error = errno;
      else put += wrote;
    }
    if (error != 0) break;
  }
  // Flushed before the caller renames the copy, so that after a crash the final name does not
  // stand for data that never reached the disk.
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(in);
  // close can report a late write error, so its result counts too, unless an earlier error is
  // already held.
  if (::close(out) != 0 && error == 0) error = errno;
  return error == 0 ? Status::OK() : failed(error);
}

namespace {

// Gives the file fromName in folder the name toName unless that is taken.
// A file system that cannot say so in one call (renameat2 refused) gets a
// look and a rename: only another program naming the file between the two
// could then be replaced.
Status RenameWithoutReplacing(int folder, const std::string& fromName, const std::string& toName,
                              const std::string& to, const std::string& what) {
  if (::renameat2(folder, fromName.c_str(), folder, toName.c_str(), RENAME_NOREPLACE) == 0) return Status::OK();
  int err = errno;
  // Only these errors, which can mean that the flag or the call is not supported, lead to the
  // fallback; others, such as EACCES or EEXIST, go straight to the result.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    struct stat taken {};
    if (::fstatat(folder, toName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) err = EEXIST;
    else err = ::renameat(folder, fromName.c_str(), folder, toName.c_str()) == 0 ? 0 : errno;
  }
  if (err == 0) return Status::OK();
  if (err == EEXIST) return Status::AlreadyExists(to + " already exists");
  return FileManager::statusOfSystemError(err, what);
}

}  // namespace

// Tries a rename or a hard link first, which move the item without touching its content. If the
// file system does not allow that, a regular file that must not replace anything is copied under a
// temporary name and then renamed, and other cases use a recursive copy. Where content was copied,
// the source is removed last. Without replaceExisting, a target found in place gives AlreadyExists
// and the source stays.
Status FileManager::moveItemAtPath(const std::string& from, const std::string& to,
                                   bool replaceExisting) const {
  if (from.empty() || to.empty()) return Status::InvalidArgument("empty path");
  auto source = OpenedPath::open(from, "cannot move " + from);
  if (!source.ok()) return source.status();
  auto target = OpenedPath::open(to, "cannot move " + from + " to " + to);
  if (!target.ok()) return target.status();
  const int fromFolder = source->folder(), toFolder = target->folder();
  const char* fromName = source->name().c_str();
  const char* toName = target->name().c_str();
  struct stat st {};
  // The type is that of the item itself, not of a link's target; below it decides whether the
  // hard-link route applies.
  if (::fstatat(fromFolder, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno, "cannot move " + from);
  if (replaceExisting) {
    if (::renameat(fromFolder, fromName, toFolder, toName) == 0) return Status::OK();
    int err = errno;
    // rename cannot put a file over a folder or into another file system.
    if (err != EISDIR && err != ENOTDIR && err != ENOTEMPTY && err != EEXIST && err != EXDEV) {
      return FromErrno(err, "cannot move " + from + " to " + to);
    }
    // A file moved onto a folder gives EISDIR and a folder onto a filled one ENOTEMPTY or EEXIST;
    // the target has to go before the rename can work. With EXDEV no rename can succeed, so the
    // copy at the end takes over.
    if (err != EXDEV) {
      Status removed = removeItemAtPath(to);
      if (!removed.ok()) return removed;
      if (::renameat(fromFolder, fromName, toFolder, toName) == 0) return Status::OK();
      return FromErrno(errno, "cannot move " + from + " to " + to);
    }
  } else {
    // renameat2(RENAME_NOREPLACE) would close the gap between the check and
    // the rename, but is not available on every file system; a link+unlink
    // for files gives the same no-replace guarantee.
    if (S_ISREG(st.st_mode)) {
      // linkat never replaces a name. The old name is removed only after the new one exists, so a
      // kill in between leaves the file under both names and not under none.
      switch (linkAt(fromFolder, fromName, toFolder, toName, from)) {
        case Link::kMade: ::unlinkat(fromFolder, fromName, 0); return Status::OK();
        case Link::kNameTaken: return Status::AlreadyExists(to + " already exists");
        case Link::kNoLink: break;
      }
    } else {
      struct stat dst {};
      if (::fstatat(toFolder, toName, &dst, AT_SYMLINK_NOFOLLOW) == 0) return Status::AlreadyExists(to + " already exists");
      if (::renameat(fromFolder, fromName, toFolder, toName) == 0) return Status::OK();
      if (errno != EXDEV) return FromErrno(errno, "cannot move " + from + " to " + to);
    }
    struct stat dst {};
    // Spares the work of a copy when the name is taken already; for a regular file
    // RenameWithoutReplacing decides again at the end.
    if (::fstatat(toFolder, toName, &dst, AT_SYMLINK_NOFOLLOW) == 0) return Status::AlreadyExists(to + " already exists");
    if (S_ISREG(st.st_mode)) {
      // No link: a copy under a temporary name beside `to`, flushed, then
      // named `to` unless that is taken, so a kill part-way through leaves
      // no partial file at `to`, only a temporary named for this process
      // (removeLeftoverTemporaries takes it once the process is gone).
      const std::string what = "cannot move " + from + " to " + to;
      const std::string copy = temporaryPathFor(to);
      // The copy is made relative to the target's folder, so only the last component is wanted.
      // Without a slash rfind gives npos, and npos + 1 is 0, which keeps the whole string.
      const std::string copyName = copy.substr(copy.rfind('/') + 1);
      Status placed = copyFileAt(fromFolder, fromName, toFolder, copyName, copy, what);
      if (placed.ok()) placed = RenameWithoutReplacing(toFolder, copyName, toName, to, what);
      if (!placed.ok()) {
        ::unlinkat(toFolder, copyName.c_str(), 0);
        return placed;
      }
      ::fsync(toFolder);
      // The source goes last, after the call to flush the folder that holds the new name.
      return removeItemAtPath(from);
    }
  }
  // Across file systems: copy, then remove the source.
  std::error_code ec;
  // Reached with EXDEV: by folders and other items that are not regular files, and when replacing
  // by regular files too. An error here returns before the source is removed.
  fs::copy(source->path(), target->path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return FromError(ec, "cannot move " + from + " to " + to);
  return removeItemAtPath(from);
}

Status FileManager::removeItemAtPath(const std::string& path) const {
  if (path.empty()) return Status::InvalidArgument("empty path");
  auto at = OpenedPath::open(path, "cannot remove " + path);
  // A missing parent folder means the item is missing as well, so the caller gets the same
  // NotFound message as for a count of 0 below.
  if (!at.ok()) return at.status().IsNotFound() ? Status::NotFound(path + " does not exist") : at.status();
  std::error_code ec;
  // Deletes a folder with all it holds, but a link only as the link itself. For a missing item it
  // gives 0 and no error.
  auto removed = fs::remove_all(at->path(), ec);
  if (ec) return FromError(ec, "cannot remove " + path);
  if (removed == 0) return Status::NotFound(path + " does not exist");
  return Status::OK();
}

Result<FileAttributes> FileManager::attributesOfItemAtPath(const std::string& path) const {
  struct stat st {};
  if (path.empty()) return Status::InvalidArgument("empty path");
  auto at = OpenedPath::open(path, "cannot read attributes of " + path);
  if (!at.ok()) return at.status();
  // Describes a link and not its target, so the size of a link is the length of the path it holds.
  if (::fstatat(at->folder(), at->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FromErrno(errno, "cannot read attributes of " + path);
  }
  // A pipe, socket or device matches none of the tests below and keeps the kind FileAttributes
  // starts with.
  FileAttributes a;
  if (S_ISREG(st.st_mode)) a.kind = FileAttributes::Kind::kRegular;
  else if (S_ISDIR(st.st_mode)) a.kind = FileAttributes::Kind::kDirectory;
  else if (S_ISLNK(st.st_mode)) a.kind = FileAttributes::Kind::kSymbolicLink;
  a.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds since 1970 with a fraction: 10 s and 500000000 ns give 10.5. A double holds
  // present-day times only to about a quarter of a microsecond, so identityAtPath is the finer
  // test for a changed file.
  a.modificationDate = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  a.permissions = st.st_mode & 07777;
  return a;
}

Result<FileSystemAttributes> FileManager::attributesOfFileSystemForPath(const std::string& path) const {
  struct statvfs vfs {};
  if (path.empty()) return Status::InvalidArgument("empty path");
  if (::statvfs(path.c_str(), &vfs) != 0) return FromErrno(errno, "cannot read file system of " + path);
  FileSystemAttributes a;
  // f_bavail counts the blocks open to unprivileged processes, without those reserved for root.
  // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes.
  a.freeSize = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  a.totalSize = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return a;
}

Result<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const std::string& path) const {
  auto at = OpenedPath::open(path, "cannot list " + path);
  if (!at.ok()) return at.status();
  struct stat st {};
  // directory_iterator would follow a link, so one in the folder's place is refused first. If this
  // look fails, the iterator below is left to report why.
  if (::fstatat(at->folder(), at->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Status::IOError("cannot list " + path + ": it is a symbolic link");
  }
  std::error_code ec;
  fs::directory_iterator it(at->path(), ec);
  if (ec) return FromError(ec, "cannot list " + path);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return FromError(ec, "cannot list " + path);
    names.push_back(it->path().filename().string());
  }
  // A failed increment turns the iterator into the end, so the loop stops and the error is seen
  // here.
  if (ec) return FromError(ec, "cannot list " + path);
  // The file system gives names in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Status FileManager::checkReadable(const std::string& path) const {
  if (path.empty()) return Status::InvalidArgument("empty path");
  if (int injected = FileFaults::check(path, FileFaults::Access::kRead)) {
    return FromErrno(injected, "cannot read " + path);
  }
  auto at = OpenedPath::open(path, "cannot read " + path);
  if (!at.ok()) return at.status();
  // Opening the file tests the real permissions, which mode bits alone do not settle. A folder can
  // be opened this way too, so it is turned into EISDIR afterwards.
  int fd = ::openat(at->folder(), at->name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FromErrno(errno, "cannot read " + path);
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  ::close(fd);
  if (err != 0) return FromErrno(err, "cannot read " + path);
  return Status::OK();
}

Result<FileIdentity> FileManager::identityAtPath(const std::string& path) const {
  auto at = OpenedPath::open(path, "cannot read " + path);
  if (!at.ok()) return at.status();
  struct stat st {};
  // A link is followed here, so the identity is that of the file openForReading reaches when links
  // are allowed.
  if (::fstatat(at->folder(), at->name().c_str(), &st, 0) != 0) return FromErrno(errno, "cannot read " + path);
  return IdentityOf(st);
}

// The source is left with -1, so only one of the two objects closes the descriptor.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), identity_(other.identity_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  // Assigning an object to itself must do nothing: the close below would otherwise end the
  // descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    identity_ = other.identity_;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// pread does not move a file position, so reads at different offsets do not disturb each other.
// Short reads are continued, and fewer than n bytes come back only at the end of the file: 100
// bytes asked at offset 950 of a 1000-byte file give 50.
Result<std::size_t> ReadableFile::readAt(std::uint64_t offset, void* into, std::size_t n) const {
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno, "cannot read " + path_);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Result<ReadableFile> FileManager::openForReading(const std::string& path, Links links) const {
  if (int injected = FileFaults::check(path, FileFaults::Access::kRead)) {
    return FromErrno(injected, "cannot read " + path);
  }
  // Not blocking: a pipe in a file's place must not hold the reader.
  const int noFollow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  auto at = OpenedPath::open(path, "cannot read " + path);
  if (!at.ok()) return at.status();
  int fd = ::openat(at->folder(), at->name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
  // Only with O_NOFOLLOW is ELOOP taken to mean a link in the file's place; otherwise it stays an
  // ordinary error, as for links that lead in a circle.
  if (fd < 0 && noFollow != 0 && errno == ELOOP) return Status::InvalidArgument(path + " is a symbolic link");
  if (fd < 0) return FromErrno(errno, "cannot read " + path);
  struct stat st {};
  // Tested on the open descriptor, so the file checked is the one that will be read, even if the
  // name passes to another file meanwhile. The identity comes from the same look.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    if (directory) return FromErrno(EISDIR, "cannot read " + path);
    return Status::InvalidArgument(path + " is no regular file");
  }
  return ReadableFile(fd, path, IdentityOf(st));
}

Result<Bytes> ReadableFile::contents(std::uint64_t maxBytes) const {
  auto tooLarge = [&] {
    return Status::ResourceExhausted(path_ + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  // Refused before the buffer is allocated; the probe at the limit below catches a file that holds
  // more than it reported.
  if (size() > maxBytes) return tooLarge();
  // Read in place at the size the file has; grown only for a file that
  // reports less than it holds (a /proc file) or grows while read.
  Bytes out(static_cast<std::size_t>(size()));
  std::size_t filled = 0;
  // With maxBytes 100000 and a file that reports 0 bytes but holds 70000, the buffer grows to
  // 65536 and is filled, grows to 100000 and takes the other 4464; the next read gives 0 and the
  // result is cut to 70000.
  while (true) {
    if (filled == out.size()) {
      if (filled >= maxBytes) {
        // At the limit: one byte more says whether the file goes on.
        std::uint8_t probe = 0;
        auto more = readAt(filled, &probe, 1);
        if (!more.ok()) return more.status();
        if (*more == 0) break;
        return tooLarge();
      }
      // Below the limit, even a file read whole at its reported size comes here once, since only a
      // read of 0 bytes shows that it has ended.
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() + 65536, maxBytes)));
    }
    auto n = readAt(filled, out.data() + filled, out.size() - filled);
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    filled += *n;
  }
  out.resize(filled);
  return out;
}

Result<Bytes> FileManager::contentsAtPath(const std::string& path, FileIdentity* identity,
                                          std::uint64_t maxBytes) const {
  auto file = openForReading(path);
  if (!file.ok()) return file.status();
  // Taken from the opened file, so it belongs to the bytes returned and not to a file put under
  // the name since.
  if (identity) *identity = file->identity();
  return file->contents(maxBytes);
}

// Writes and flushes a temporary file in the target's folder, then renames it over the target, so
// a reader finds the old content or the new and never a part. When a write, the flush or the
// rename fails, the temporary is unlinked and the old file stays as it was.
Status FileManager::writeAtomically(const std::string& path, std::string_view data, unsigned mode) const {
  if (path.empty()) return Status::InvalidArgument("empty path");
  // Failures name the file being replaced, not the temporary one: that is
  // the file whose change was lost.
  const std::string what = "cannot write " + path;
  if (int injected = FileFaults::check(path, FileFaults::Access::kWrite)) return FromErrno(injected, what);
  auto at = OpenedPath::open(path, what, OpenedPath::Folders::kMake);
  if (!at.ok()) return at.status();
  const int folder = at->folder();
  // A unique temp name per call: two threads or processes writing the same
  // file must not share a temp file.
  const std::string tmp = fs::path(temporaryPathFor(path)).filename().string();
  int fd = ::openat(folder, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (fd < 0) return FromErrno(errno, what);
  // The umask may have narrowed the mode; the caller's bits are what counts
  // (and 0600 stays 0600 whatever the umask).
  ::fchmod(fd, mode & 07777);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlinkat(folder, tmp.c_str(), 0);
      return FromErrno(err, what);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Has to come before the rename: a power cut could otherwise leave the final name on a file
  // whose data was never stored.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlinkat(folder, tmp.c_str(), 0);
    return FromErrno(err, what);
  }
  ::close(fd);
  // Both names are in one folder, so the rename replaces the target in a single step. A link there
  // is itself replaced; the file it points to is not touched.
  if (::renameat(folder, tmp.c_str(), folder, at->name().c_str()) != 0) {
    int err = errno;
    ::unlinkat(folder, tmp.c_str(), 0);
    return FromErrno(err, what);
  }
  return Status::OK();
}

// In process 4211 the first call for a/b.txt gives a/b.txt.tmp.4211.0, and the next call, for
// whichever path, ends in 1. The pid keeps processes apart and the atomic counter keeps threads
// apart. TemporaryWriter parses this form, so the two must change together.
std::string FileManager::temporaryPathFor(const std::string& path) const {
  static std::atomic<unsigned> counter{0};
  return path + kTemporaryMark + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

std::size_t FileManager::removeLeftoverTemporaries(const std::string& folder) const {
  std::size_t removed = 0;
  auto at = OpenedPath::open(folder, "cannot list " + folder);
  struct stat st {};
  // A missing folder, or a link or file in its place, has nothing to clear and gives 0.
  if (!at.ok() || ::fstatat(at->folder(), at->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return 0;
  }
  std::error_code ec;
  // The walk does not descend through links to folders and passes over folders it may not read;
  // another error ends it, and the files removed so far are still counted.
  for (fs::recursive_directory_iterator it(at->path(), fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    const auto writer = TemporaryWriter(name);
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it is gone;
    // EPERM means it runs as another user, so its file stays, as do this process's own. If the pid
    // was reused, the file waits until that process has ended too. Names without a writer are left
    // alone.
    if (!writer || (::kill(*writer, 0) != 0 && errno == ESRCH)) {
      if (writer && ::unlink(it->path().c_str()) == 0) ++removed;
    }
  }
  return removed;
}

// Makes an empty private file if none is there; a regular file already present keeps its content
// and loses only the group and other bits. The parent folder is not requested with kMake, unlike
// in writeAtomically.
Status FileManager::preparePrivateFile(const std::string& path) const {
  if (path.empty()) return Status::InvalidArgument("empty path");
  const std::string what = "cannot write " + path;
  auto at = OpenedPath::open(path, what);
  if (!at.ok()) return at.status();
  const int folder = at->folder();
  const char* name = at->name().c_str();
  // Private from the moment it exists, so nobody else can open it before a later change of mode.
  // O_EXCL tells a new file from one already there.
  int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd >= 0) {
    ::fchmod(fd, kPrivateFileMode);  // a umask may have taken the owner's bits too
    ::close(fd);
    return Status::OK();
  }
  if (errno != EEXIST) return FromErrno(errno, what);
  // The mode is changed on what was opened, never through a link: one in the
  // file's place would narrow a file elsewhere.
  fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return Status::InvalidArgument(what + ": it is a symbolic link");
  struct stat st {};
  if (fd < 0) {
    // Its owner may change the mode of a file it cannot read.
    if (errno != EACCES) return FromErrno(errno, what);
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno, what);
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return Status::OK();
    // A file with mode 0244 cannot be opened for reading by an ordinary owner but can still be
    // narrowed, to 0200.
    if (::fchmodat(folder, name, st.st_mode & 07700, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno, what);
    return Status::OK();
  }
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  // Look and change go through one descriptor and so concern the same file, whatever becomes of
  // the name. 0664 becomes 0600, and 0600 needs no change.
  if (err == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) err = errno;
  ::close(fd);
  if (err != 0) return FromErrno(err, what);
  return Status::OK();
}

// Returns how many items were changed. failure may be null; otherwise it receives the first error,
// unless it already holds one, while the remaining items are still tried. A missing path is no
// failure and gives 0.
std::size_t FileManager::narrowToOwner(const std::string& path, bool recursive, Status* failure) const {
  auto at = OpenedPath::open(path, "cannot narrow " + path);
  if (!at.ok()) {
    if (!at.status().IsNotFound() && failure && failure->ok()) *failure = at.status();
    return 0;
  }
  // The folder itself goes before its contents, so other users can no longer enter it while the
  // items below are still being changed.
  std::size_t narrowed = NarrowOne(at->folder(), at->name().c_str(), path, failure) ? 1 : 0;
  struct stat st {};
  if (!recursive || ::fstatat(at->folder(), at->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return narrowed;
  }
  // Below it, through the folder opened above: the walk follows no link.
  const std::string opened = at->path();
  std::error_code ec;
  fs::recursive_directory_iterator it(opened, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().string();
    // Failures should name the item as the caller knows it: with path data and opened X, the entry
    // X/a/b is shown as data/a/b.
    const std::string shown = path + entry.substr(opened.size());
    if (NarrowOne(AT_FDCWD, entry.c_str(), shown, failure)) ++narrowed;
  }
  // An error in the walk itself ends it early; the count of items narrowed up to then is still
  // returned.
  if (ec && failure && failure->ok()) *failure = FromError(ec, "cannot narrow " + path);
  return narrowed;
}

// The flag has no effect: the call only tells whether the item exists.
Status FileManager::setExcludedFromBackup(const std::string& path, bool /*excluded*/) const {
  if (!fileExistsAtPath(path)) return Status::NotFound(path + " does not exist");
  return Status::OK();
}

}  // namespace platform
