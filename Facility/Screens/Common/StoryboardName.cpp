/*
 * Turns each storyboard value into its text name and makes screens by class name, checking the
 * result so that callers get the wanted class or null.
 */
#include "Facility/Screens/Common/StoryboardName.h"

#include "Platform/UIKit/Storyboard.h"

namespace Storyboards {

std::string rawValue(StoryboardName name) {
  switch (name) {
    case StoryboardName::main: return "Main";
    case StoryboardName::facilityAdmin: return "FacilityAdmin";
    case StoryboardName::user: return "User";
    case StoryboardName::tenantAdmin: return "TenantAdmin";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "Main";
}

uikit::ViewControllerPtr instantiateScreen(StoryboardName storyboard, const std::string& className) {
  auto sb = uikit::Storyboard::named(rawValue(storyboard));
  if (!sb) return nullptr;
  auto controller = sb->instantiateViewController(className);
  if (!controller || controller->className() != className) return nullptr;
  return controller;
}

}  // namespace Storyboards
