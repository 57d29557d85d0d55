/*
 * Turns a path into an open descriptor of the folder holding its last part, plus that part's name.
 * A path outside the data root has its parent opened in one call, while one below the root is
 * split into parts and walked with openat, each opened folder replacing the one before. The object
 * owns that single descriptor until it is moved from or destroyed, with -1 marking none. The last
 * part itself is neither opened nor checked here.
 */
#include "Platform/Foundation/OpenedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/StoredFile.h"

namespace platform {
namespace {

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

Result<OpenedPath> OpenedPath::open(const std::string& path, const std::string& what, Folders folders) {
  if (path.empty()) return Status::InvalidArgument("empty path");
  const auto& files = FileManager::defaultManager();
  const std::string root = DataRoot::root();
  // With root "/data", "/data/a" is below, but "/database" fails the slash test and "/data/" is
  // too short.
  const bool below = path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
                     path[root.size()] == '/' && root != "/";
  if (!below) {
    const std::filesystem::path p(path);
    // Made whole, not assigned "." after: GCC 12 at -O3 takes that
    // assignment for an overlapping copy.
    std::string parent = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    std::string name = p.has_filename() ? p.filename().string() : std::string(".");
    int fd = ::open(parent.c_str(), kOpenFolderFlags);
    if (fd < 0 && errno == ENOENT && folders == Folders::kMake && parent != path) {
      Status made = files.createDirectoryAtPath(parent, true);
      if (!made.ok()) return made;
      fd = ::open(parent.c_str(), kOpenFolderFlags);
    }
    if (fd < 0) return FileManager::statusOfSystemError(errno, what);
    return OpenedPath(fd, std::move(name));
  }

  std::vector<std::string> parts;
  // Empty and "." parts drop out: "/data/a//b/" gives "a" and "b".
  for (std::size_t at = root.size() + 1; at <= path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    // Refused even where it would stay below the root, as in "a/../b".
    if (part == "..") return Status::InvalidArgument(what + ": it leads up out of its folder");
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  // The root is not below itself, so this call recurses only once.
  if (parts.empty()) return OpenedPath::open(root, what, folders);
  std::string name = std::move(parts.back());
  parts.pop_back();

  int fd = ::open(root.c_str(), kOpenFolderFlags);
  if (fd < 0 && errno == ENOENT && folders == Folders::kMake) {
    Status made = files.createDirectoryAtPath(root, true);
    if (!made.ok()) return made;
    fd = ::open(root.c_str(), kOpenFolderFlags);
  }
  if (fd < 0) return FileManager::statusOfSystemError(errno, what);
  // Owns the descriptor from here on, so each early return below closes it.
  OpenedPath opened(fd, std::string());
  std::string walked = root;
  for (const std::string& part : parts) {
    walked += "/" + part;
    // A link set aside leaves the folder missing; one made meanwhile by
    // another process is opened as it is.
    bool setAside = false;
    for (int attempt = 0;; ++attempt) {
      const int next = ::openat(opened.folder_, part.c_str(), kOpenFolderFlags | O_NOFOLLOW);
      if (next >= 0) {
        ::close(opened.folder_);
        opened.folder_ = next;
        break;
      }
      // Saved at once, since fstatat may overwrite errno.
      int err = errno;
      struct stat st {};
      // ENOTDIR also comes from a plain file, so the item's own type decides; a plain file ends as
      // a system error.
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(opened.folder_, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (!setAside && StoredFile::setAside(walked, "it is a symbolic link").ok()) {
          setAside = true;
          continue;
        }
        return Status::IOError(what + ": " + walked + " is a symbolic link");
      }
      // mkdirat returns no descriptor, so the loop goes round to open the new folder; the limit
      // stops it if the folder keeps vanishing.
      if (err == ENOENT && folders == Folders::kMake && attempt < 4) {
        if (::mkdirat(opened.folder_, part.c_str(), FileManager::kPrivateFolderMode) == 0 || errno == EEXIST) continue;
        err = errno;
      }
      return FileManager::statusOfSystemError(err, what);
    }
  }
  opened.name_ = std::move(name);
  return opened;
}

OpenedPath::OpenedPath(OpenedPath&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}

OpenedPath& OpenedPath::operator=(OpenedPath&& other) noexcept {
  // Without this test, self-assignment would close the descriptor being kept.
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

OpenedPath::~OpenedPath() {
  if (folder_ >= 0) ::close(folder_);
}

std::string OpenedPath::path() const { return "/proc/self/fd/" + std::to_string(folder_) + "/" + name_; }

}  // namespace platform
