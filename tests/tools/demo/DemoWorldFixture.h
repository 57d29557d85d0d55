// demo-world as a child process on a fresh run folder, as demo-run starts
// it: each test gets the folder, the child and the values of its ready.env.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tools/demo/EnvFile.h"

extern char** environ;

namespace demo_test {

class DemoWorldFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("demo-world-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::string program = DEMO_WORLD_PATH, run = folder.string();
    char* argv[] = {program.data(), run.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // ready.env comes last, whole: once it reads, the servers answer.
    for (int i = 0; i < 300 && !std::filesystem::exists(folder / "ready.env"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto read = demo::EnvFile::read((folder / "ready.env").string());
    ASSERT_TRUE(read.has_value()) << "demo-world never wrote ready.env";
    env = *read;
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "demo-world did not end cleanly on SIGTERM";
    }
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  pid_t pid = -1;
  std::map<std::string, std::string> env;
};

}  // namespace demo_test
