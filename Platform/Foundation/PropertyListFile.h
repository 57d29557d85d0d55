// One property-list file shared by threads and processes: cached reads that
// re-read only when the file was replaced, and locked read-modify-write
// cycles that end in an atomic replace. The building block of the user
// defaults and keychain stores. Not thread-safe itself: owners serialise
// their calls; the lock here is for other processes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Status.h"
#include "Platform/Foundation/Value.h"

namespace platform {

class PropertyListFile {
 public:
  // Files whose top level is no dictionary count as corrupt. mode: the new
  // file's permission bits (the owner's alone unless asked).
  explicit PropertyListFile(unsigned mode = 0600) : mode_(mode) {}

  // While one is alive on a thread, that thread's reads check each file on
  // disk once and then trust the cache (writes through the object still
  // update it): a short unit of work, such as storing one event, reads the
  // same settings many times. Changes by other processes are seen from the
  // next scope on. Scopes nest; the outermost one counts.
  class CheckOncePerScope {
   public:
    CheckOncePerScope();
    ~CheckOncePerScope();
    CheckOncePerScope(const CheckOncePerScope&) = delete;
    CheckOncePerScope& operator=(const CheckOncePerScope&) = delete;
  };

  ~PropertyListFile();
  PropertyListFile(const PropertyListFile&) = delete;
  PropertyListFile& operator=(const PropertyListFile&) = delete;

  // The file's top-level dictionary; null when the file does not exist.
  // A damaged file (no property list with a dictionary at the top) is set
  // aside as StoredFile describes and reads as missing; Corruption only
  // when it could not be moved. A file that cannot be read is IOError and
  // stays as it is. Both are logged once (StoredFile). The pointer stays
  // valid until the next call. A different path than last time drops the
  // cache.
  Result<const Value*> read(const std::string& path);

  // Under an exclusive lock on the file's folder (held across processes):
  // re-reads the file, lets change edit the contents (null when missing,
  // else a dictionary)
  // and, when it returns true, writes them back atomically; a null result
  // removes the file. A damaged file is set aside first and the change
  // starts from null, so no stored bytes are lost silently; one that cannot
  // be read is left alone and the change is refused. On a full disk a
  // change that makes the file no longer overwrites it in place. Failures
  // are logged once per file and kind (StoredFile).
  Status modify(const std::string& path, const std::function<bool(Value& contents)>& change);

 private:
  // Trusts the cache when checked in the current scope.
  Status reloadIfChanged(const std::string& path);
  Status loadIfChanged(const std::string& path);
  void dropCache();
  // Sets the damaged file aside (the folder lock held); the cache then
  // holds a missing file. loadStatus_ when the file could not be moved.
  Status setAsideLocked(const std::string& path);

  const unsigned mode_;
  std::string path_;
  std::optional<ReadableFile> file_;  // keeps the cached file's inode alive, so a new file never reuses it
  unsigned long long device_ = 0, inode_ = 0, size_ = 0;
  long long mtimeNs_ = 0;
  bool missing_ = true;
  unsigned long long checkedScope_ = 0;  // the scope whose check is still trusted, 0 for none
  Status loadStatus_;
  std::string damage_;  // what is wrong with a damaged file, for the log
  Value contents_;
};

}  // namespace platform
