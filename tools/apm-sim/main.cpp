// apm-sim <scenario.json> [--root <folder>]: the measurement engine on the
// manual clock against the loopback collector. Without --root the data lives
// in a throw-away folder; with it, a second run continues the first.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ApmSimulation.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Foundation/JsonText.h"

// Exit status 2 means the command line was not understood, 1 that the scenario could not be read,
// was not a JSON object or failed in the run, and 0 that it ran through.
int main(int argc, char** argv) {
  std::string scenarioPath;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (scenarioPath.empty() && !arg.empty() && arg[0] != '-') {
      scenarioPath = arg;
    } else {
      // An emptied path is how the loop reports a bad argument, since the check below then prints
      // the usage. A second path, an unknown option and a --root with nothing after it all end
      // here.
      scenarioPath.clear();
      break;
    }
  }
  if (scenarioPath.empty()) {
    std::cerr << "usage: apm-sim <scenario.json> [--root <folder>]\n";
    return 2;
  }
  auto text = platform::FileManager::defaultManager().contentsAtPath(scenarioPath);
  if (!text.ok()) {
    std::cerr << "apm-sim: cannot read " << scenarioPath << "\n";
    return 1;
  }
  nlohmann::json scenario = platform::JsonText::parse(std::string(text->begin(), text->end()));
  if (scenario.is_discarded() || !scenario.is_object()) {
    std::cerr << "apm-sim: " << scenarioPath << " is not a JSON object\n";
    return 1;
  }
  // Declared before the simulation, so it is destroyed after it and the folder outlasts everything
  // that may write there. It stays null when --root names a folder.
  std::unique_ptr<platform::TemporaryDataRoot> temporary;
  if (root.empty()) {
    temporary = std::make_unique<platform::TemporaryDataRoot>();
  } else {
    platform::DataRoot::overrideRoot(root);
  }
  ApmSimulation simulation(std::cout);
  platform::Status status = simulation.run(scenario);
  std::cout.flush();
  if (!status.ok()) {
    std::cerr << "apm-sim: " << status.message() << "\n";
    return 1;
  }
  return 0;
}
