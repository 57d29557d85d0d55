// Radio files as ble-sim and the program's --radio read them: the text is
// read within its limits, its readers loaded and walked up to, and the
// scenario played on the real engine. Nothing may crash, and no file may
// cost more than the limits promise (see the limits file).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Facility/App/RadioReaders.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tools/ble-sim/ScenarioRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corebluetooth::SimulatedReaders;
  auto scenario = SimulatedReaders::parseText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!scenario.ok()) return 0;
  // A verdict file would be written wherever the input says.
  scenario->erase("verdictFile");
  platform::TemporaryDataRoot root;
  {
    // The console's walk: loaded on the radio, an unknown door and the first.
    corebluetooth::CBRadio::shared().reset();
    SimulatedReaders readers(RadioReaders::engineValues(), nullptr);
    if (readers.load(*scenario).ok()) {
      (void)readers.walkUpTo("no such door");
      const std::string names = readers.readerNames();
      if (!names.empty()) (void)readers.walkUpTo(names.substr(0, names.find(", ")));
    }
    platform::RunLoop::main().removeAllPending();
  }
  std::ostringstream out;
  ScenarioRunner runner(out);
  (void)runner.run(*scenario);
  platform::RunLoop::main().removeAllPending();
  return 0;
}
