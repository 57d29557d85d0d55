/*
 * Gives access to the launch arguments and the environment. Arguments are read from /proc by the
 * first call that needs them and then kept under a mutex. Environment values are not stored here;
 * calls pass through to Environment, so an override is not tied to one ProcessInfo object.
 */
#include "Platform/Runtime/ProcessInfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Platform/Foundation/Environment.h"

namespace platform {

struct ProcessInfo::State {
  mutable std::mutex mu;
  bool loaded = false;
  std::vector<std::string> arguments;

  // The caller must hold mu. The flag is set before the read, so a failed read leaves the list
  // empty and is not tried again.
  void loadLocked() {
    if (loaded) return;
    loaded = true;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    // Each argument ends in a NUL: "app\0-v\0" gives "app" and "-v", and the last NUL adds no
    // third one. Empty arguments between others are kept.
    while (start < all.size()) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      arguments.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
};

ProcessInfo::ProcessInfo() : state_(std::make_unique<State>()) {}
ProcessInfo::~ProcessInfo() = default;

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo* shared = new ProcessInfo();
  return *shared;
}

std::vector<std::string> ProcessInfo::arguments() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->loadLocked();
  return state_->arguments;
}

bool ProcessInfo::hasArgument(std::string_view argument) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->loadLocked();
  // Compares whole arguments, case included; the program path is searched too.
  return std::find(state_->arguments.begin(), state_->arguments.end(), argument) !=
         state_->arguments.end();
}

std::optional<std::string> ProcessInfo::environmentValue(std::string_view name) const {
  return Environment::value(name);
}

void ProcessInfo::setArgumentsForTesting(std::vector<std::string> arguments) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Keeps a later loadLocked() from appending the real arguments to these.
  state_->loaded = true;
  state_->arguments = std::move(arguments);
}

void ProcessInfo::setEnvironmentValueForTesting(std::string name, std::optional<std::string> value) {
  Environment::setOverrideForTesting(std::move(name), std::move(value));
}

void ProcessInfo::resetForTesting() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->loaded = false;
  // loadLocked() appends, so the old entries must go first.
  state_->arguments.clear();
  Environment::resetOverridesForTesting();
}

}  // namespace platform
