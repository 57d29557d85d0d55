/*
 * Makes the number scanner and the three popups of a lookup available by calling each class's own
 * scene registration, one after the other.
 */
#include "Facility/Screens/Vehicles/VehicleScreens.h"

#include "Facility/Screens/Vehicles/NumberScannerVC.h"
#include "Facility/Screens/Vehicles/ScanResultFailedPopupVC.h"
#include "Facility/Screens/Vehicles/ScanResultPopupVC.h"
#include "Facility/Screens/Vehicles/SendNotificationSuccessPopupVC.h"

void VehicleScreens::registerAll() {
  NumberScannerVC::registerScene();
  ScanResultPopupVC::registerScene();
  SendNotificationSuccessPopupVC::registerScene();
  ScanResultFailedPopupVC::registerScene();
}
