/*
 * Passes the one registration call on to the dashboard controller's registerScene.
 */
#include "Facility/Screens/TenantDashboard/TenantDashboardScreens.h"

#include "Facility/Screens/TenantDashboard/TenantDashboardVC.h"

void TenantDashboardScreens::registerAll() {
  TenantDashboardVC::registerScene();
}
