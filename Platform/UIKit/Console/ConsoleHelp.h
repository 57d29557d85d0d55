// What "help" prints: the console's commands, then what the screen on show
// offers to each of them — the names tap, type and clear take (a field that
// is not enabled is left out), the rows of every wheel with the numbers
// select takes, the lists, what refreshes and pages, a presented screen to
// swipe away, and under an alert only its actions. A name several views
// carry is shown with the rows or places that tell them apart.
#pragma once

#include <map>
#include <string>

namespace uikit {

class Window;

class ConsoleHelp {
 public:
  // Whether name is one of the console's own commands.
  static bool isBuiltIn(const std::string& name);
  // The help lines: built-in ones first, then the registered ones (name to
  // help line) by name.
  static std::string commands(const std::map<std::string, std::string>& registered);
  // What the screen shown in the window offers; empty without one.
  static std::string offers(const Window& window);
};

}  // namespace uikit
