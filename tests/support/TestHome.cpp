// Every test process keeps its files under a folder of its own, made before
// anything runs and removed when it ends: a test that writes through the
// standard stores (user defaults, the keychain) without a TemporaryDataRoot
// would otherwise write the developer's own data root, and two test
// processes at once would read each other's leftovers. A child the test
// starts again keeps the folder its parent gave it (the marker says a test
// process chose it): its parent's, or one named for the child; only the
// process that made a folder removes it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kMarker = "FACILITY_TEST_HOME";

std::string& MadeHere() {
  static std::string* path = new std::string;  // outlives every static that may still write there
  return *path;
}

void RemoveMadeHere() {
  if (MadeHere().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(MadeHere(), ec);
}

__attribute__((constructor(101))) void GiveTheProcessAHomeOfItsOwn() {
  const char* inherited = std::getenv(kMarker);
  const char* home = std::getenv("FACILITY_HOME");
  if (inherited != nullptr && home != nullptr) return;
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string tmpl = base + "/facility-test-home-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return;
  ::setenv("FACILITY_HOME", tmpl.c_str(), 1);
  ::setenv(kMarker, tmpl.c_str(), 1);
  MadeHere() = tmpl;
  std::atexit(RemoveMadeHere);
}

}  // namespace
