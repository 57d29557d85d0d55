// A path of the data root reached without a symbolic link in any of its
// parts: the folder that holds its last part is opened from the root down,
// each folder relative to the one above it and never through a link. A link
// found in a folder's place is damage, as in a kept file's: it is set aside
// (StoredFile) and the walk goes on as if the folder were missing. The root
// itself is opened as named (where the user keeps it is the user's choice),
// and so is the folder of a path outside the root.
#pragma once

#include <string>

#include "Platform/Foundation/Status.h"

namespace platform {

class OpenedPath {
 public:
  enum class Folders {
    kExisting,  // a missing folder is NotFound
    kMake,      // missing folders are made, mode 0700
  };
  // Failures read "<what>: <system error>" (what: "cannot write <path>",
  // say); a link that could not be set aside, "<what>: <folder> is a
  // symbolic link" (IOError).
  static Result<OpenedPath> open(const std::string& path, const std::string& what,
                                 Folders folders = Folders::kExisting);

  OpenedPath(OpenedPath&& other) noexcept;
  OpenedPath& operator=(OpenedPath&& other) noexcept;
  OpenedPath(const OpenedPath&) = delete;
  OpenedPath& operator=(const OpenedPath&) = delete;
  ~OpenedPath();

  // The open folder holding the last part, for the *at calls.
  int folder() const { return folder_; }
  // The last part ("." for the root itself).
  const std::string& name() const { return name_; }
  // The same item as a path for calls that take one, resolved through the
  // open folder: "/proc/self/fd/<folder>/<name>". Valid while this lives.
  std::string path() const;

 private:
  OpenedPath(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  int folder_ = -1;
  std::string name_;
};

}  // namespace platform
