/*
 * These registrations must run before the popup is first asked for, because SuccessPopup::shared()
 * loads it by name once and keeps the result, even a null one.
 */
#include "Facility/Screens/AccessAssignment/AccessAssignmentScreens.h"

#include "Facility/Screens/AccessAssignment/FloorNumberCell.h"
#include "Facility/Screens/AccessAssignment/SuccessPopup.h"
#include "Facility/Screens/AccessAssignment/TenantAssignAccessVC.h"
#include "Facility/Screens/AccessAssignment/TenantAsssignAccessCell.h"

void AccessAssignmentScreens::registerAll() {
  FloorNumberCell::registerNib();
  TenantAsssignAccessCell::registerNib();
  TenantAssignAccessVC::registerScene();
  SuccessPopup::registerNib();
}
