// What the system does with a file it keeps when the file cannot be used.
// Two cases, told apart because they need opposite handling:
//  - damaged: the file is there but holds nothing usable (cut short, bytes
//    flipped, another format). It is moved aside to "<path>.corrupt" and kept
//    for inspection, one line says so, and its owner starts afresh. The
//    first such copy is kept for good: a later damage of the same file,
//    while it is there, is removed instead (with its line), so the first
//    original is never lost and no file has more than one copy.
//  - cannot be read (permissions, an I/O error, a folder in its place): the
//    file is left as it is, and its owner takes the value as absent without
//    writing over it; one line names the file and the system error.
// Every stored file is opened the one way open() does: without blocking,
// regular files only, never through a symbolic link, and no bigger than
// kMaxBytes; anything else in a stored file's place (a pipe, a device, a
// link, a file far past what the system writes) counts as damaged. So do
// SQLite's companions of a database that are no regular file: SQLite would
// block on a pipe there, write through a link, or fail on a folder.
// A failed write gets one line too. Failure lines come once per file and kind
// of failure while it lasts, not once per attempt: a store that is written on
// every event would otherwise flood the log. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Status.h"

namespace platform {

class StoredFile {
 public:
  enum class Event {
    kCannotRead,      // left as it is, taken as absent
    kCannotWrite,     // the change is not stored
    kWrittenInPlace,  // no room for a new copy; the change overwrote the file's own bytes
  };

  // What a file read whole may hold: some hundred times the preferences,
  // keychain and configuration files the system writes (a few KB each).
  // A binary property list may cost 256 bytes of values per byte of it, so
  // this also holds what one read of a kept file can cost.
  static constexpr std::uint64_t kMaxBytes = 2ull << 20;

  // The stored file opened for reading: NotFound when missing; Corruption
  // (its message the reason, as setAside takes it) for anything that is no
  // regular file or is a link; else as FileManager::openForReading.
  static Result<ReadableFile> open(const std::string& path);
  // Its whole contents, opened as open() does; Corruption, too, past
  // kMaxBytes.
  static Result<Bytes> contents(const ReadableFile& file);
  static Result<Bytes> contents(const std::string& path);

  // Logs the problem (a text naming the file and the system error, as the
  // file operations word it) with what follows from it, unless the same
  // problem of the same kind was already logged for the path and nothing
  // succeeded in between.
  static void report(const std::string& path, Event event, const std::string& problem);
  // Reading (kCannotRead) or writing (both write events) the path worked: a
  // later failure is logged again.
  static void readSucceeded(const std::string& path);
  static void writeSucceeded(const std::string& path);

  // Moves a damaged file aside to asidePath(path) together with its
  // companions (path + suffix, such as a database journal, each to
  // asidePath(path) + suffix), and logs one line with the reason. When an
  // earlier copy is at asidePath(path), it is kept and the file and its
  // companions are removed instead. When the move fails, the file is left
  // in place and the failure is logged once.
  static Status setAside(const std::string& path, const std::string& reason,
                         const std::vector<std::string>& companionSuffixes = {});
  static std::string asidePath(const std::string& path) { return path + ".corrupt"; }
  // As setAside, but the damaged file's place is never empty: a second name
  // for its bytes (on a file system without links, a copy of them) is put at
  // asidePath(path), its companions moved aside, and then the replacement
  // (a file beside it) renamed over it. A process ended at any step leaves
  // the damaged file or the replacement in its place. One line, as
  // setAside's. On failure the replacement is left where it is, for its
  // owner to remove. With KeptCopy::kNone (a file its owner made itself,
  // not worth a copy), or when an earlier copy is at asidePath(path),
  // nothing is kept: the copy at asidePath(path) and its companions stay as
  // they are, the file's own companions are removed.
  enum class KeptCopy { kKeep, kNone };
  static Status replaceDamaged(const std::string& path, const std::string& replacement, const std::string& reason,
                               const std::vector<std::string>& companionSuffixes = {},
                               KeptCopy kept = KeptCopy::kKeep);

  // What SQLite keeps beside a database: its journal, write-ahead log and
  // shared-memory index.
  static const std::vector<std::string>& databaseCompanionSuffixes();
  // The write-ahead log and its index: a database that never uses one has
  // them set aside (setAsideCompanions) before SQLite would apply them.
  static const std::vector<std::string>& writeAheadLogSuffixes();
  // Moves each of the database's companions with these suffixes that is
  // there as a regular file aside to asidePath(databasePath + suffix) (or
  // removes it, an earlier copy kept there), with one line naming them and
  // the reason; what is no regular file is left to
  // setAsideDamagedCompanions. The first failure to move one, else OK.
  static Status setAsideCompanions(const std::string& databasePath, const std::vector<std::string>& suffixes,
                                   const std::string& reason);
  // Before SQLite opens a database: each companion of it that is there and
  // is no regular file (a pipe, a device, a link, a folder) is set aside
  // with its line. The first failure to move one, else OK; a companion that
  // cannot be read is SQLite's to report.
  static Status setAsideDamagedCompanions(const std::string& databasePath);
};

}  // namespace platform
