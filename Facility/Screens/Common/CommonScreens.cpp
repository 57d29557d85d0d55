#include "Facility/Screens/Common/CommonScreens.h"

#include <utility>

#include "Facility/Screens/Common/SwitchUserVC.h"
#include "Platform/UIKit/Image.h"

namespace {

// The artwork is not part of the program: plain swatches stand in. The lift
// buttons (floor selection, access assignment) are green for a chosen floor
// and gray otherwise; the drop-down arrows belong to the text-field widgets.
void registerSharedImages() {
  const uikit::Color green = uikit::Color::rgb255(93, 194, 65);
  const uikit::Color gray = uikit::Color::rgb255(160, 160, 160);
  const std::pair<const char*, uikit::Color> lift[] = {
      {"liftupgray", gray},       {"liftupgreen", green},     {"liftdowngray", gray},
      {"liftdowngreen", green},   {"liftbuttongray", gray},   {"liftbuttongreen", green},
  };
  for (const auto& [name, color] : lift) uikit::Image::registerNamed(name, uikit::Image::filled({26, 26}, color));
  uikit::Image::registerNamed("ddl_arrow", uikit::Image::filled({15, 15}, gray));
  uikit::Image::registerNamed("ddl_green", uikit::Image::filled({15, 15}, green));
}

}  // namespace

void CommonScreens::registerAll() {
  registerSharedImages();
  SwitchUserVC::registerScene();
}
