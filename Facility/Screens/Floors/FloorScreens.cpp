#include "Facility/Screens/Floors/FloorScreens.h"

#include "Facility/Screens/Floors/DefaultFloorCell.h"
#include "Facility/Screens/Floors/FloorSelectionVC.h"
#include "Facility/Screens/Floors/SelectedFloorCell.h"
#include "Facility/Screens/Floors/SensitivityVC.h"
#include "Platform/UIKit/Image.h"

void FloorScreens::registerAll() {
  // The settings button's artwork is not part of the program: a gray swatch.
  uikit::Image::registerNamed("gearshape", uikit::Image::filled({24, 24}, uikit::Color::rgb255(160, 160, 160)));
  DefaultFloorCell::registerNib();
  SelectedFloorCell::registerNib();
  FloorSelectionVC::registerScene();
  SensitivityVC::registerScene();
}
