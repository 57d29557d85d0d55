/*
 * Calls the row's nib registration and then the form's scene registration.
 */
#include "Facility/Screens/Visitors/VisitorScreens.h"

#include "Facility/Screens/Visitors/InviteUserCell.h"
#include "Facility/Screens/Visitors/InviteUserVC.h"

void VisitorScreens::registerAll() {
  InviteUserCell::registerNib();
  InviteUserVC::registerScene();
}
