// Registers the tenant dashboard with the nibs of its cards and rows in one
// step for ScreenRegistry.
#pragma once

class TenantDashboardScreens {
 public:
  static void registerAll();
};
