// Runs the real engine on the simulated radio from a JSON scenario and
// prints every delegate call, every value written to a reader and the
// reader's verdict, one line each, in order.
#pragma once
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/Foundation/Status.h"

class ScenarioRunner {
 public:
  // The waits of a scenario add up to at most a day: the engine's timers
  // tick every second of it, so a longer one would run for hours (or,
  // at 1e300 s, never end).
  static constexpr double kMaxWaitSeconds = corebluetooth::SimulatedReaders::kMaxAdvertSeconds;

  explicit ScenarioRunner(std::ostream& out);
  ~ScenarioRunner();
  platform::Status run(const nlohmann::json& scenario);

 private:
  struct State;
  platform::Status play(const nlohmann::json& scenario);
  std::unique_ptr<State> state_;
};
