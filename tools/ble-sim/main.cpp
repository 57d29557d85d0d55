// ble-sim <scenario.json>: the access engine against scripted readers.
#include <iostream>

#include "ScenarioRunner.h"
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"

// Exit status 2 is a wrong argument count, 1 a file that was refused or a run that failed, 0 a
// complete run.
int main(int argc, char** argv) {
  using corebluetooth::SimulatedReaders;
  // The limits in the usage text are printed from the constants themselves, so the text follows
  // when one of them changes.
  if (argc != 2) {
    std::cerr << "usage: ble-sim <scenario.json>\n"
                 "  at most "
              << SimulatedReaders::kMaxAdverts << " adverts and " << SimulatedReaders::kMaxReaders
              << " readers in all, in at most " << SimulatedReaders::kMaxFileBytes << " bytes of at most "
              << SimulatedReaders::kMaxJsonValues << " JSON values; manufacturerData and localName of at most "
              << SimulatedReaders::kMaxAdvertisedBytes
              << " bytes; from, until, every and at must be finite numbers, rssi from " << SimulatedReaders::kMinRssi
              << " to " << SimulatedReaders::kMaxRssi << "; waits of at most " << ScenarioRunner::kMaxWaitSeconds
              << " s in all\n";
    return 2;
  }
  auto scenario = SimulatedReaders::readFile(argv[1]);
  if (!scenario.ok()) {
    std::cerr << "ble-sim: " << uikit::ScreenPrinter::escaped(scenario.status().message()) << "\n";
    return 1;
  }
  // Stored values live in a throw-away data root, never the user's.
  platform::TemporaryDataRoot root;
  // Declared after the data root and so destroyed before it: the runner never outlives the folder
  // its stored values are in.
  ScenarioRunner runner(std::cout);
  platform::Status status = runner.run(*scenario);
  if (!status.ok()) {
    // The message can quote the scenario, as in "unknown action" followed by the name, so control
    // characters are escaped before they reach the terminal.
    std::cerr << "ble-sim: " << uikit::ScreenPrinter::escaped(status.message()) << "\n";
    return 1;
  }
  return 0;
}
