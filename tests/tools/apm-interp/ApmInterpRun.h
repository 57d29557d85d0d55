// Runs apm-interp on a program and events written to files of a scratch
// folder, and reads back what it printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/TemporaryDataRoot.h"

extern char** environ;

namespace apm_interp_test {

struct ToolRun {
  int status = -1;                  // the exit status; -1 when it did not exit
  std::vector<nlohmann::json> lines;  // each line of its output
};

inline ToolRun RunTool(const std::string& program, const nlohmann::json& events) {
  platform::TemporaryDataRoot scratch;
  const std::string programPath = scratch.path() + "/program.json";
  const std::string eventsPath = scratch.path() + "/events.json";
  const std::string outputPath = scratch.path() + "/output.txt";
  std::ofstream(programPath) << program;
  std::ofstream(eventsPath) << events.dump();
  std::string tool = APM_INTERP_PATH;
  char* argv[] = {tool.data(), const_cast<char*>(programPath.c_str()), const_cast<char*>(eventsPath.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ToolRun run;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  std::ifstream output(outputPath);
  for (std::string line; std::getline(output, line);) {
    run.lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return run;
}

// The same event, `count` times.
inline nlohmann::json Repeated(const nlohmann::json& event, int count) {
  nlohmann::json events = nlohmann::json::array();
  for (int i = 0; i < count; ++i) events.push_back(event);
  return events;
}

}  // namespace apm_interp_test
