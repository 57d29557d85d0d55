/*
 * Passes the registration on to the controller, which declares its cell nib too.
 */
#include "Facility/Screens/UserDashboard/UserDashboardScreens.h"

#include "Facility/Screens/UserDashboard/UserDashboardVC.h"

void UserDashboardScreens::registerAll() {
  UserDashboardVC::registerScene();
}
