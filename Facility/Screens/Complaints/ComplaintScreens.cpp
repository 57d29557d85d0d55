/*
 * Gathers the start-up registration of the complaint screens in one call: the images of the filter
 * screens, then the scene of each screen, so that a later storyboard lookup by name finds it.
 */
#include "Facility/Screens/Complaints/ComplaintScreens.h"

#include "Facility/Screens/Complaints/AddNewComplaintVC.h"
#include "Facility/Screens/Complaints/ComplainRaiserFilterVC.h"
#include "Facility/Screens/Complaints/ComplainResolverFilterVC.h"
#include "Facility/Screens/Complaints/FacilityTaskListVC.h"
#include "Facility/Screens/Complaints/RaisedComplaintListVC.h"

void ComplaintScreens::registerAll() {
  ComplaintFilterScreen::registerImages();
  ComplainRaiserFilterVC::registerScene();
  ComplainResolverFilterVC::registerScene();
  RaisedComplaintListVC::registerScene();
  AddNewComplaintVC::registerScene();
  FacilityTaskListVC::registerScene();
}
