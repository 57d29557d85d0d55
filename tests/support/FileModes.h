// Permission bits in tests, whatever the umask of the process running them:
// ScopedUmask sets one for a test (the usual 022 shows a file made with the
// umask's bits), NotPrivate lists what is not its owner's alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// "<path relative to top> <octal mode>" ("." for top itself).
inline std::string DescribeMode(const std::filesystem::path& top, const std::filesystem::path& item, mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return std::filesystem::relative(item, top).string() + " " + octal;
}

// The folders (top included) that are not mode 0700 and the files that are
// not 0600 under top, each as DescribeMode; symbolic links are neither
// listed nor followed. Empty when everything is private.
inline std::vector<std::string> NotPrivate(const std::filesystem::path& top) {
  std::vector<std::string> found;
  auto check = [&](const std::filesystem::path& item) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) != wanted) found.push_back(DescribeMode(top, item, st.st_mode));
  };
  check(top);
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    check(it->path());
  }
  if (ec) found.push_back("cannot list " + top.string() + ": " + ec.message());
  return found;
}

}  // namespace testsupport
