// The demo's radio scenario (the ble-sim format): two readers that decrypt
// with the engine key, open only for the fixture's tags, and append each
// verdict to the run's verdict file. They are in range only while the
// person stands at their door ("walk <door>" on the program's console), as
// on a phone: tap-and-go opens a door when its holder comes to it, not
// every few seconds while they stand elsewhere.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

class DemoAir {
 public:
  // How long the phone hears a door's reader once the person walks up to it.
  static constexpr double kAtTheDoorSeconds = 6;
  static nlohmann::json scenario(const std::string& engineKey, const std::vector<std::string>& tags,
                                 const std::string& verdictFile);
};

}  // namespace demo
