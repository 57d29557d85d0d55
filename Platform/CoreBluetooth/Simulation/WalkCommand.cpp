#include "Platform/CoreBluetooth/Simulation/WalkCommand.h"

#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"

namespace corebluetooth {

bool WalkCommand::registerWith(uikit::ConsoleDriver& driver, SimulatedReaders& readers) {
  return driver.addCommand("walk", kHelp, [&readers](uikit::ConsoleDriver& d, const std::string& args) {
    std::string name = args;
    // A name in double quotes is taken as it stands.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (name.empty()) {
      d.refuse("walk needs a door: " + readers.readerNames());
      return false;
    }
    // A name that is no door may be a secret typed in the wrong place: the
    // refusal quotes it as the console lets it.
    if (!readers.hasDoor(name)) {
      d.refuse(readers.noDoor(d.quoted(name)));
      return false;
    }
    d.resolved(name);
    auto heard = readers.walkUpTo(name);
    if (!heard.ok()) {
      d.refuse(heard.status().message());
      return false;
    }
    d.note(*heard);
    return true;
  });
}

}  // namespace corebluetooth
