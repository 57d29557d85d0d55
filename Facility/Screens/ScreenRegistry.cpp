/*
 * Runs the registration of each feature folder, then goes through all storyboards known by then
 * and records their scene identifiers as the app's own classes. The second step depends on the
 * first: it sees only what has already been registered.
 */
#include "Facility/Screens/ScreenRegistry.h"

#include "Facility/Screens/AccessAssignment/AccessAssignmentScreens.h"
#include "Facility/Screens/Common/CommonScreens.h"
#include "Facility/Screens/Complaints/ComplaintScreens.h"
#include "Facility/Screens/FacilityDashboard/FacilityDashboardScreens.h"
#include "Facility/Screens/Floors/FloorScreens.h"
#include "Facility/Screens/Notifications/NotificationScreens.h"
#include "Facility/Screens/SignIn/SignInScreens.h"
#include "Facility/Screens/TenantDashboard/TenantDashboardScreens.h"
#include "Facility/Screens/UserDashboard/UserDashboardScreens.h"
#include "Facility/Screens/Vehicles/VehicleScreens.h"
#include "Facility/Screens/Visitors/VisitorScreens.h"
#include "Platform/UIKit/MainBundleClasses.h"
#include "Platform/UIKit/Storyboard.h"

void ScreenRegistry::registerAll() {
  CommonScreens::registerAll();
  SignInScreens::registerAll();
  FloorScreens::registerAll();
  VehicleScreens::registerAll();
  NotificationScreens::registerAll();
  AccessAssignmentScreens::registerAll();
  VisitorScreens::registerAll();
  ComplaintScreens::registerAll();
  UserDashboardScreens::registerAll();
  TenantDashboardScreens::registerAll();
  FacilityDashboardScreens::registerAll();
  // Every scene is named after its controller's class: these are the app's
  // own classes, which screen reporting tells from the toolkit's.
  for (const auto& name : uikit::Storyboard::names()) {
    if (auto storyboard = uikit::Storyboard::named(name)) {
      for (const auto& identifier : storyboard->identifiers()) uikit::MainBundleClasses::add(identifier);
    }
  }
}
