#include "Platform/Foundation/DataRoot.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"

namespace platform {
namespace {

// Never destroyed: threads still finishing work while the process ends may
// ask for the root.
struct DataRootState {
  std::mutex mu;
  std::string override;
  std::string resolved;
  std::string applicationIdentifier = DataRoot::kDefaultApplicationIdentifier;
  std::set<std::string> narrowed;  // roots already narrowed in this process
};

DataRootState& SharedDataRootState() {
  static DataRootState* state = new DataRootState();
  return *state;
}

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string HomeDirectory() {
  if (auto home = Environment::nonEmptyValue(Environment::Variable::kHome)) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string Resolve() {
  if (auto facilityHome = Environment::nonEmptyValue(Environment::Variable::kFacilityHome)) {
    return StripTrailingSlashes(*facilityHome);
  }
  auto xdg = Environment::value(Environment::Variable::kXdgDataHome);
  // A relative XDG_DATA_HOME is invalid by that convention and is ignored.
  if (xdg && xdg->starts_with('/')) return StripTrailingSlashes(*xdg) + "/facility";
  return StripTrailingSlashes(HomeDirectory()) + "/.local/share/facility";
}

// Narrows what an older build kept readable by others under the root, and
// removes what killed writes left there; the first call per root only.
void NarrowOnce(const std::string& top) {
  {
    DataRootState& state = SharedDataRootState();
    std::lock_guard<std::mutex> lock(state.mu);
    if (!state.narrowed.insert(top).second) return;
  }
  auto& fm = FileManager::defaultManager();
  Status failure;
  std::size_t narrowed = fm.narrowToOwner(top, false, &failure);
  narrowed += fm.narrowToOwner(DataRoot::libraryDirectory(), true, &failure);
  for (const std::string& folder : {DataRoot::documentsDirectory(), DataRoot::temporaryDirectory()}) {
    narrowed += fm.narrowToOwner(folder, false, &failure);
  }
  // What writes killed part-way left beside their files: one may hold a
  // sign-in's token.
  if (std::size_t removed = fm.removeLeftoverTemporaries(DataRoot::libraryDirectory())) {
    Log(LogLevel::kNotice, top + ": removed " + std::to_string(removed) + " temporary files that ended writes left");
  }
  if (narrowed == 0 && failure.ok()) return;
  std::string line = top + ": narrowed " + std::to_string(narrowed) +
                     " files and folders that other users could read to their owner alone";
  if (!failure.ok()) line += "; not all of them: " + failure.message();
  Log(LogLevel::kNotice, line);
}

}  // namespace

std::string DataRoot::root() {
  DataRootState& state = SharedDataRootState();
  std::lock_guard<std::mutex> lock(state.mu);
  if (!state.override.empty()) return state.override;
  if (state.resolved.empty()) state.resolved = Resolve();
  return state.resolved;
}

void DataRoot::overrideRoot(const std::string& path) {
  DataRootState& state = SharedDataRootState();
  std::lock_guard<std::mutex> lock(state.mu);
  state.override = path.empty() ? std::string() : StripTrailingSlashes(path);
  state.resolved.clear();
}

std::string DataRoot::overriddenRoot() {
  DataRootState& state = SharedDataRootState();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.override;
}

std::string DataRoot::libraryDirectory() { return root() + "/Library"; }
std::string DataRoot::preferencesDirectory() { return root() + "/Library/Preferences"; }
std::string DataRoot::applicationSupportDirectory() { return root() + "/Library/Application Support"; }
std::string DataRoot::documentsDirectory() { return root() + "/Documents"; }
std::string DataRoot::temporaryDirectory() { return root() + "/tmp"; }
std::string DataRoot::keychainDirectory() { return root() + "/Library/Keychains"; }

Status DataRoot::createDirectories() {
  // First, so that a link found in a folder's place is set aside before
  // anything below it is narrowed or removed.
  auto& fm = FileManager::defaultManager();
  Status made;
  for (const std::string& dir : {preferencesDirectory(), applicationSupportDirectory(),
                                 documentsDirectory(), temporaryDirectory()}) {
    made = fm.createDirectoryAtPath(dir, true);
    if (!made.ok()) break;
  }
  NarrowOnce(root());
  return made;
}

std::string DataRoot::applicationIdentifier() {
  DataRootState& state = SharedDataRootState();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.applicationIdentifier;
}

void DataRoot::setApplicationIdentifier(const std::string& identifier) {
  DataRootState& state = SharedDataRootState();
  std::lock_guard<std::mutex> lock(state.mu);
  state.applicationIdentifier = identifier.empty() ? kDefaultApplicationIdentifier : identifier;
}

}  // namespace platform
