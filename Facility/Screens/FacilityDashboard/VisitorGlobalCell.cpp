/*
 * Declares the nib for the building-wide visitor row, with three counts and no name column.
 */
#include "Facility/Screens/FacilityDashboard/VisitorGlobalCell.h"

void VisitorGlobalCell::registerNib() {
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<VisitorGlobalCell>();
    std::weak_ptr<VisitorGlobalCell> weak = cell;
    // Titles and labels are listed in the same order, so keep them in step when adding a column;
    // the weak capture avoids the closures owning the cell.
    return buildRow(cell, {"In", "In premise", "Out"}, {
         {"lbVisitorIn", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorIn = l; }},
         {"lbVisitorInPremise", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorInPremise = l; }},
         {"lbVisitorOut", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorOut = l; }}});
  });
}
