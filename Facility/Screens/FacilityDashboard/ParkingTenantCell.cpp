/*
 * Declares the nib for a tenant's parking row, with a company name and separate bike and car
 * counts that the parking tile fills from the first two entries of the tenant's list.
 */
#include "Facility/Screens/FacilityDashboard/ParkingTenantCell.h"

void ParkingTenantCell::registerNib() {
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<ParkingTenantCell>();
    std::weak_ptr<ParkingTenantCell> weak = cell;
    // Three titles cover seven labels, since bike and car each have a total, an occupied and a
    // free count. Each closure stores its label only while the cell still exists.
    return buildRow(cell, {"Company", "Bike", "Car"}, {
         {"lbCompanyName", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->lbCompanyName = l; }},
         {"totalBike", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->totalBike = l; }},
         {"occupiedBike", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->occupiedBike = l; }},
         {"freeBike", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->freeBike = l; }},
         {"totalCar", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->totalCar = l; }},
         {"occupiedCar", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->occupiedCar = l; }},
         {"freeCar", [weak](const std::shared_ptr<uikit::Label>& l) { if (auto c = weak.lock()) c->freeCar = l; }}});
  });
}
