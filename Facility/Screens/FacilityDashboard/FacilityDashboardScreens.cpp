/*
 * Passes the call to the dashboard controller, which registers the nibs and the scene.
 */
#include "Facility/Screens/FacilityDashboard/FacilityDashboardScreens.h"

#include "Facility/Screens/FacilityDashboard/FacilityDashoboardVC.h"

void FacilityDashboardScreens::registerAll() {
  FacilityDashoboardVC::registerScene();
}
