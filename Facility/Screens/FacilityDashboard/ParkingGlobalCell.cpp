/*
 * Declares the nib for one vehicle type's row, whose factory builds a cell and the outlets that
 * tie its labels and icon to it.
 */
#include "Facility/Screens/FacilityDashboard/ParkingGlobalCell.h"

void ParkingGlobalCell::registerNib() {
  // Makes repeated calls harmless, as the parking tile's registerNib calls this each time.
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<ParkingGlobalCell>();
    std::weak_ptr<ParkingGlobalCell> weak = cell;
    auto icon = std::make_shared<uikit::ImageView>();
    // Four titles go with three labels; the icon is passed separately and gets its own outlet
    // below.
    auto contents = buildRow(cell, {"Type", "Total", "Occupied", "Free"}, {
         {"lbTotal", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbTotal = l; }},
         {"lbOccupied", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbOccupied = l; }},
         {"lbFree", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbFree = l; }}}, icon);
    contents.outlets.push_back({"imgVwVehicle", [weak, icon] { if (auto c = weak.lock()) c->imgVwVehicle = icon; }});
    return contents;
  });
}
