/*
 * Passes registration on to the notification list, the one screen registered here.
 */
#include "Facility/Screens/Notifications/NotificationScreens.h"

#include "Facility/Screens/Notifications/FacilityAdminNotificationListVC.h"

void NotificationScreens::registerAll() {
  FacilityAdminNotificationListVC::registerScene();
}
