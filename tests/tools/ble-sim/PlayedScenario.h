// Plays a ble-sim scenario in a fresh data root and reads the times of its
// output lines, for the tests that follow a door over time.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tools/ble-sim/ScenarioRunner.h"

namespace played {

// The times of the output lines ("[t] ...") that contain the text.
inline std::vector<double> TimesOf(const std::string& output, const std::string& text) {
  std::vector<double> times;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '[' || line.find(text) == std::string::npos) continue;
    times.push_back(std::strtod(line.c_str() + 1, nullptr));
  }
  return times;
}

inline std::string Play(const nlohmann::json& scenario) {
  platform::TemporaryDataRoot root;
  std::ostringstream out;
  ScenarioRunner runner(out);
  EXPECT_TRUE(runner.run(scenario).ok());
  return out.str();
}

}  // namespace played
