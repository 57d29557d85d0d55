/*
 * Declares the nib for one tenant's visitor row, which puts a company name ahead of the three
 * counts.
 */
#include "Facility/Screens/FacilityDashboard/VisitorTenantCell.h"

void VisitorTenantCell::registerNib() {
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<VisitorTenantCell>();
    std::weak_ptr<VisitorTenantCell> weak = cell;
    // The four titles and four labels run in the same order, so a column has to be added or moved
    // in both lists. A closure that runs after the cell is gone does nothing.
    return buildRow(cell, {"Company", "In", "In premise", "Out"}, {
         {"lbCompanyName", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbCompanyName = l; }},
         {"lbVisitorIn", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorIn = l; }},
         {"lbVisitorInPremise", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorInPremise = l; }},
         {"lbVisitorOut", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbVisitorOut = l; }}});
  });
}
