// Failures injected into the platform's file operations, for tests: a file
// the process may not read (permissions do not stop root, and CI runs as
// root), one it may not write, or a disk with no room left. Stored files are
// read and written through checks here; with nothing injected a check is one
// atomic load. Thread-safe.
#pragma once

#include <string>

namespace platform {

class FileFaults {
 public:
  // kLink: a second name made for a file (a hard link); an error there is
  // link()'s refusal (EPERM, ENOSYS... for a file system without links).
  enum class Access { kRead, kWrite, kLink };

  // Until cleared, the access to the path, or to anything below it when it
  // names a folder, fails with the error number (EACCES, EIO, ENOSPC...).
  // ENOSPC on writes stands for a full disk: making new data fails, while
  // overwriting bytes a file already holds still works, as on a real one.
  static void inject(const std::string& path, Access access, int error);
  // As an error: the process ends at the access, as a kill there would end
  // it (for a test's child process that checks what every such end leaves).
  static constexpr int kKilled = -1;
  // As inject, but the first `passes` accesses still work; then `failures`
  // of them fail (0: every one, until cleared). A process killed part-way
  // through a run of writes is passes = the writes it got done, failures 0.
  static void injectAfter(const std::string& path, Access access, int error, unsigned passes,
                          unsigned failures = 0);
  static void clear();
  // The error injected for the path and access, 0 for none.
  static int check(const std::string& path, Access access);

  // Clears every injected failure when it ends.
  class Scope {
   public:
    Scope() = default;
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
};

}  // namespace platform
