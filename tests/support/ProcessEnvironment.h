// The test process's own environment. The program reads the environment only
// through platform::Environment; tests come here for what lies outside it: a
// child process's marker variables, and variables a test changes for the
// whole process (ICU reads TZ and the locale from the process itself) and
// puts back afterwards.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline std::optional<std::string> ProcessVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Remembers the named variables and puts them back as they were when it goes.
class SavedProcessVariables {
 public:
  explicit SavedProcessVariables(std::initializer_list<const char*> names) {
    for (const char* name : names) saved_.emplace_back(name, ProcessVariable(name));
  }
  ~SavedProcessVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  SavedProcessVariables(const SavedProcessVariables&) = delete;
  SavedProcessVariables& operator=(const SavedProcessVariables&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_support
