// Registers the vehicle-number scanner and the popups of a lookup in one
// step for ScreenRegistry.
#pragma once

class VehicleScreens {
 public:
  static void registerAll();
};
