/*
 * Looks variables up, by enum or by name, first among process-wide test overrides and then with
 * getenv. Both ways end in ReadVariable; the overrides sit in a map behind a mutex, and an atomic
 * flag lets reads pass that by while none is set.
 */
#include "Platform/Foundation/Environment.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr bool EnvironmentTableInOrder() {
  // A row out of place stops the build: with the HOME row at index 1, name(kXdgDataHome) would
  // give HOME.
  for (std::size_t i = 0; i < Environment::kTable.size(); ++i) {
    if (static_cast<std::size_t>(Environment::kTable[i].variable) != i) return false;
  }
  return true;
}
// name() looks entries up by position.
static_assert(EnvironmentTableInOrder(), "Environment::kTable must list the variables in the order of Variable");

// Never destroyed: the log and the data root read the environment while the
// process ends.
struct EnvironmentOverrides {
  std::mutex mu;
  std::map<std::string, std::optional<std::string>, std::less<>> values;
  // Lets the reads of a process without overrides skip the lock: the time
  // zone's change check reads TZ on every lookup.
  std::atomic<bool> any{false};
};

EnvironmentOverrides& SharedEnvironmentOverrides() {
  static auto* overrides = new EnvironmentOverrides();
  return *overrides;
}

std::optional<std::string> ReadVariable(std::string_view name, const char* cName) {
  EnvironmentOverrides& overrides = SharedEnvironmentOverrides();
  if (overrides.any.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(overrides.mu);
    auto it = overrides.values.find(name);
    // An override of none is returned as it is, so a variable the process does have can read as
    // unset.
    if (it != overrides.values.end()) return it->second;
  }
  const char* value = std::getenv(cName);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> Environment::value(Variable variable) {
  const char* variableName = name(variable);
  return ReadVariable(variableName, variableName);
}

std::optional<std::string> Environment::nonEmptyValue(Variable variable) {
  auto v = value(variable);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> Environment::value(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const std::string cName(name);
  return ReadVariable(name, cName.c_str());
}

void Environment::setOverrideForTesting(std::string name, std::optional<std::string> value) {
  EnvironmentOverrides& overrides = SharedEnvironmentOverrides();
  std::lock_guard<std::mutex> lock(overrides.mu);
  // Stored before the flag is raised, so a reader that sees the flag and takes the lock finds the
  // entry.
  overrides.values[std::move(name)] = std::move(value);
  overrides.any.store(true, std::memory_order_release);
}

void Environment::resetOverridesForTesting() {
  EnvironmentOverrides& overrides = SharedEnvironmentOverrides();
  std::lock_guard<std::mutex> lock(overrides.mu);
  overrides.values.clear();
  overrides.any.store(false, std::memory_order_release);
}

}  // namespace platform
