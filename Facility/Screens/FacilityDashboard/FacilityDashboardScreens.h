// Registers the facility dashboard with the nibs of its tiles in one step
// for ScreenRegistry.
#pragma once

class FacilityDashboardScreens {
 public:
  static void registerAll();
};
