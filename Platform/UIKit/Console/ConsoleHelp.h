// What "help" prints: the console's commands, then what the screen on show
// offers to each of them, as far as a touch reaches (TouchReach: nothing
// beneath a loader or a sheet's dimming layer) — the names tap, type and
// clear take (a field that
// is not enabled is left out), the rows of every wheel with the numbers
// select takes, the lists, what refreshes and pages, a presented screen to
// swipe away, and under an alert only its actions (none while something
// lies over it). A name several views carry is shown with the first and
// last of the rows or places that tell them apart, rows in their order
// over all a list has loaded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uikit {

class Window;

class ConsoleHelp {
 public:
  // What the shown screen offers each command, by the names it takes, each
  // list joined by ", " ("" for none). A refused name is answered with them.
  struct Offered {
    std::string screen;  // the shown screen's class
    std::string taps;
    std::vector<std::string> tapNames;  // each name tap takes, once
    std::string title;   // the button in the navigation bar's title
    std::string fields;  // type and clear
    std::vector<std::pair<std::string, std::string>> wheels;  // a field, its rows
    std::string lists;
    std::string pulls;   // refresh
    std::string pages;   // more
    std::string swipe;   // the screen a swipe takes away
    std::string actions;  // the alert's, when one is up (then nothing else)
    // The lists and the fields with a wheel: what select takes.
    std::string selectable() const;
  };
  // None without a shown screen.
  static std::optional<Offered> offered(const Window& window);
  // Whether name is one of the console's own commands.
  static bool isBuiltIn(const std::string& name);
  // The help lines: built-in ones first, then the registered ones (name to
  // help line) by name.
  static std::string commands(const std::map<std::string, std::string>& registered);
  // What the screen shown in the window offers; empty without one.
  static std::string offers(const Window& window);
};

}  // namespace uikit
