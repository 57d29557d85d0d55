// Console commands run in turn, each with all it must print: the steps of a
// test that drives screens through the console driver.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "Platform/UIKit/Console/ConsoleDriver.h"

namespace testsupport {

struct ConsoleStep {
  const char* command;
  const char* output;  // everything the command prints
};

// Runs each step on driver; out (where the driver prints) must then hold
// exactly the step's output.
inline void expectConsoleSteps(uikit::ConsoleDriver& driver, std::ostringstream& out,
                               const std::vector<ConsoleStep>& steps) {
  for (const ConsoleStep& step : steps) {
    SCOPED_TRACE(step.command);
    out.str("");
    EXPECT_TRUE(driver.execute(step.command));
    EXPECT_EQ(out.str(), step.output);
  }
}

}  // namespace testsupport
