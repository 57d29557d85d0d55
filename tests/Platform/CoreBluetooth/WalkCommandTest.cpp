// The console's "walk": a door named by its reader's local name or id, and
// one error line for a walk that goes nowhere.
#include "Platform/CoreBluetooth/Simulation/WalkCommand.h"

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "tests/support/ConsoleSteps.h"

namespace corebluetooth {
namespace {

using nlohmann::json;

// Puts a manual clock in place of the shared one for the length of a test, so timed steps of a
// walk need no real waiting. The main loop's queue outlives a test, which is why it is emptied
// both before and after.
class WalkCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before setCurrent, or TearDown would put the manual clock back as the shared one.
    previous_ = platform::Clock::currentShared();
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
    platform::RunLoop::main().removeAllPending();
  }
  void TearDown() override {
    // Dropped while the manual clock is still current, so what a walk queued cannot run in a later
    // test.
    platform::RunLoop::main().removeAllPending();
    platform::Clock::setCurrent(previous_);
  }

  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<platform::Clock> previous_;
};

TEST_F(WalkCommandTest, AWalkThatGoesNowhereIsToldOnce) {
  SimulatedReaders::EngineValues engine;
  engine.advertisedService = "S";
  engine.framedReader = {"F", {"FW"}};
  engine.otherReader = {"O", {"OW"}};
  SimulatedReaders readers(engine, nullptr);
  // The walkUp values, -50 and 2 s, are what the successful walk must print; the error lines list
  // the localName, not the id.
  const json door = {{"id", "DOOR"},
                     {"localName", "Main Entrance"},
                     {"manufacturerData", "4c00 5a3c 0007 10"},
                     {"walkUp", {{"rssi", -50}, {"seconds", 2}}}};
  ASSERT_TRUE(readers.load(json{{"readers", {door}}}).ok());
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, nullptr, clock_);
  ASSERT_TRUE(WalkCommand::registerWith(driver, readers));

  testsupport::expectConsoleSteps(driver, out, {
      {"walk", "error: walk needs a door: Main Entrance\n"},
      {"walk Nowhere", "error: no door named \"Nowhere\"; the doors: Main Entrance\n"},
      {"walk \"Main Entrance\"", "you walk up to \"Main Entrance\": the phone hears its reader for 2 s, at -50 dBm\n"},
  });
  // An empty stream adds no command, so the expected 2 comes from the driver itself and not from a
  // line read here.
  std::istringstream none("");
  EXPECT_EQ(driver.run(none), 2);
  platform::RunLoop::main().removeAllPending();
}

// A door's name from the radio file reaches the terminal with its control
// characters escaped, in the doors listed and in the walk's echo.
TEST_F(WalkCommandTest, ADoorsNameIsPrintedWithItsControlCharactersEscaped) {
  SimulatedReaders::EngineValues engine;
  engine.advertisedService = "S";
  engine.framedReader = {"F", {"FW"}};
  engine.otherReader = {"O", {"OW"}};
  SimulatedReaders readers(engine, nullptr);
  // The name holds a real escape, bell and carriage return. With no walkUp given, the walk below
  // must fall back to 6 s at -52 dBm.
  const json door = {{"id", "LOBBY"}, {"localName", "Lobby\x1b[2Jdoor\x07\r"}, {"manufacturerData", "4c00 5a3c 0007 10"}};
  ASSERT_TRUE(readers.load(json{{"readers", {door}}}).ok());
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, nullptr, clock_);
  ASSERT_TRUE(WalkCommand::registerWith(driver, readers));
  // The doubled backslashes expect escapes as printed text, while the closing \n is a real line
  // end. The door is asked for by id, yet the echo shows its local name.
  testsupport::expectConsoleSteps(driver, out, {
      {"walk", "error: walk needs a door: Lobby\\u001b[2Jdoor\\u0007\\r\n"},
      {"walk Nowhere", "error: no door named \"Nowhere\"; the doors: Lobby\\u001b[2Jdoor\\u0007\\r\n"},
      {"walk LOBBY", "you walk up to \"Lobby\\u001b[2Jdoor\\u0007\\r\": the phone hears its reader for 6 s, at -52 dBm\n"},
  });
  platform::RunLoop::main().removeAllPending();
}

}  // namespace
}  // namespace corebluetooth
