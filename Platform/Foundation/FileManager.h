// File-system stand-in with the operations the system uses: existence,
// directory creation, move, remove, attributes, contents, atomic writes and
// free space. Paths are plain absolute or relative POSIX paths. Stateless
// and thread-safe.
//
// What the system keeps is its user's alone, as in the phone's sandbox:
// folders are made 0700 and files written 0600 unless a caller asks for
// other bits, whatever the process's umask.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

namespace platform {

struct FileAttributes {
  enum class Kind { kRegular, kDirectory, kSymbolicLink, kOther };
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;
  double modificationDate = 0;  // seconds since 1970
  unsigned permissions = 0;     // mode bits, e.g. 0600
};

// A file as the read of it found it: any change to the file (its bytes, its
// size, a rename over it, its mode) gives another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file open for reading, closed when this ends. Reads are at
// offsets: a reader keeps its own position and buffer, and nothing is
// refilled behind its back on a seek.
class ReadableFile {
 public:
  ReadableFile(int fd, std::string path, FileIdentity identity)
      : fd_(fd), path_(std::move(path)), identity_(identity) {}
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // As the file was when it was opened.
  std::uint64_t size() const { return static_cast<std::uint64_t>(identity_.size); }
  const FileIdentity& identity() const { return identity_; }
  const std::string& path() const { return path_; }
  // Up to n bytes from offset into `into`; fewer only where the file ends.
  // Failures read "cannot read <path>: <system error>".
  Result<std::size_t> readAt(std::uint64_t offset, void* into, std::size_t n) const;
  // The whole file from its start. More than maxBytes (as it reports its
  // size, or as it turns out while read) is refused before or as soon as it
  // is seen: ResourceExhausted "<path> is larger than <maxBytes> bytes".
  Result<Bytes> contents(std::uint64_t maxBytes = kNoLimit) const;

  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

 private:
  int fd_ = -1;
  std::string path_;
  FileIdentity identity_;
};

struct FileSystemAttributes {
  std::uint64_t freeSize = 0;   // bytes available to this user
  std::uint64_t totalSize = 0;
};

class FileManager {
 public:
  static constexpr unsigned kPrivateFileMode = 0600;
  static constexpr unsigned kPrivateFolderMode = 0700;

  static FileManager& defaultManager();

  // Below the data root, every operation here reaches its path without
  // following a symbolic link in any part above the last (OpenedPath): a
  // link found in a folder's place is set aside as damage, and making a
  // folder sets aside a link in its own place too.

  // The status of a failed system call: "<what>: <system error>", its code
  // after the error (NotFound, AlreadyExists, ResourceExhausted, ...).
  static Status statusOfSystemError(int err, const std::string& what);

  // A second name (a hard link) toName in the open folder toFolder for the
  // regular file fromName in fromFolder; path names the file for injected
  // faults (FileFaults kLink). kNameTaken when toName exists; kNoLink for
  // any other refusal: a file system without links says so in many ways
  // (EPERM, EOPNOTSUPP, ENOSYS on FUSE, EMLINK, EXDEV...), and the caller
  // copies instead, the copy reporting any trouble of its own.
  enum class Link { kMade, kNameTaken, kNoLink };
  static Link linkAt(int fromFolder, const char* fromName, int toFolder, const char* toName, const std::string& path);
  // The regular file fromName in fromFolder copied to the new file toName
  // in toFolder (toPath names it, for injected write faults), flushed to
  // the disk. A partial copy is left for the caller to remove.
  static Status copyFileAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                           const std::string& toPath, const std::string& what);

  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;

  // Creates the directory, mode 0700; with intermediates, also the missing
  // parents (0700 too) and an existing directory is success. AlreadyExists
  // otherwise.
  Status createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories = true) const;
  // Moves a file or directory. An existing destination is AlreadyExists
  // unless replaceExisting. NotFound when the source is missing.
  Status moveItemAtPath(const std::string& from, const std::string& to,
                        bool replaceExisting = false) const;
  // Removes a file or a whole directory tree. NotFound when missing.
  Status removeItemAtPath(const std::string& path) const;
  Result<FileAttributes> attributesOfItemAtPath(const std::string& path) const;
  Result<FileSystemAttributes> attributesOfFileSystemForPath(const std::string& path) const;
  // Names (not paths) of the entries, sorted.
  Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) const;

  // OK when the file exists and can be opened for reading; NotFound when
  // it is missing; else the reason ("cannot read <path>: Is a directory").
  // Opens without blocking, so a pipe in the file's place answers at once.
  Status checkReadable(const std::string& path) const;
  // Whether an open goes through a symbolic link in the file's place. A
  // file the program keeps is never a link: one there could lead out of the
  // data root.
  enum class Links { kFollow, kRefuse };
  // Opens without blocking: a pipe or device in a file's place is refused
  // at once ("<path> is no regular file", InvalidArgument), and so is a link
  // when refused ("<path> is a symbolic link"); a folder is "cannot read
  // <path>: Is a directory"; other failures read "cannot read <path>:
  // <system error>". Honours injected read faults.
  Result<ReadableFile> openForReading(const std::string& path, Links links = Links::kFollow) const;
  // The whole file, opened as openForReading does and read as
  // ReadableFile::contents does. With identity, the file as it was when it
  // was opened: should it change while it is read, its identity differs the
  // next time.
  Result<Bytes> contentsAtPath(const std::string& path, FileIdentity* identity = nullptr,
                               std::uint64_t maxBytes = ReadableFile::kNoLimit) const;
  // The identity contentsAtPath would report now, without reading the file:
  // what a reader kept of an unchanged file still holds.
  Result<FileIdentity> identityAtPath(const std::string& path) const;
  // Writes through a temporary file in the same folder (temporaryPathFor),
  // flushed, then renamed over the target: readers see the old or the new file, never a
  // torn one. Creates the parent folders. Failures read "cannot write
  // <path>: <system error>"; a full disk is ResourceExhausted.
  Status writeAtomically(const std::string& path, std::string_view data,
                         unsigned mode = kPrivateFileMode) const;

  // A name beside the path no other write uses, "<path>.tmp.<pid>.<n>": one
  // a killed writer leaves is found by removeLeftoverTemporaries.
  std::string temporaryPathFor(const std::string& path) const;
  // Removes, under the folder and below it, the temporary files of writes
  // whose process has ended (killed part-way through a write); returns how
  // many. A live process's are left: it may be writing them now.
  std::size_t removeLeftoverTemporaries(const std::string& folder) const;

  // For a file that another writer (SQLite, a stream) fills: makes it, empty
  // and mode 0600, when it is missing, and clears the group and other bits
  // of one that exists. Anything but a regular file (a folder, a terminal,
  // /dev/null) is left as it is; a symbolic link is neither followed nor
  // changed ("cannot write <path>: it is a symbolic link", InvalidArgument).
  // Other failures read "cannot write <path>: …".
  Status preparePrivateFile(const std::string& path) const;
  // Clears the group and other permission bits of the item and, when
  // recursive and it is a folder, of everything below it; symbolic links
  // are neither changed nor followed. Returns how many items changed; the
  // first failure (the walk goes on past it) is in *failure when given. A
  // missing item has nothing to narrow and is no failure.
  std::size_t narrowToOwner(const std::string& path, bool recursive, Status* failure = nullptr) const;

  // Linux keeps no device backups; this only checks that the item exists
  // so callers see the same success and failure as on the platform.
  Status setExcludedFromBackup(const std::string& path, bool excluded) const;
};

}  // namespace platform
