// The console's "walk": a person with the phone walks up to a door of the
// simulated radio and through it (see SimulatedReaders::walkUpTo), so its
// reader is in range for a few seconds, as it is on a phone only while the
// person stands at the door. Readers whose air has no adverts of its own
// are in range only so.
#pragma once

#include <string>

namespace uikit {
class ConsoleDriver;
}

namespace corebluetooth {

class SimulatedReaders;

class WalkCommand {
 public:
  static constexpr const char* kHelp =
      "walk <door>            walks up to a door's reader (its name, as in \"walk Main Entrance\"):\n"
      "                       the phone hears it for a few seconds, as passing through the door";
  // Adds "walk" to the driver's commands; readers must outlive the driver.
  static bool registerWith(uikit::ConsoleDriver& driver, SimulatedReaders& readers);
};

}  // namespace corebluetooth
