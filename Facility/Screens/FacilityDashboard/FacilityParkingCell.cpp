/*
 * Fills the parking tile's inner table and builds the tile's nib. The base tile asks for row
 * counts, row heights and the table height of the chosen tab, and all of them come from arrGlobal
 * or arrTenant, so these lists must be set before the table is refreshed. Each row is then
 * dequeued, checked against its list and filled from the entry at the same index. The nib
 * registered here wires the row nibs, the inner table and the shared tile views together.
 */
#include "Facility/Screens/FacilityDashboard/FacilityParkingCell.h"

#include "Facility/Screens/FacilityDashboard/ParkingGlobalCell.h"
#include "Facility/Screens/FacilityDashboard/ParkingTenantCell.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AppFont.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Nib.h"

namespace {

// An unset list counts as 0, just like an empty one. The signed result lets callers halve it and
// multiply it without unsigned arithmetic.
template <class T>
long countOf(const std::optional<std::vector<T>>& list) {
  return list ? static_cast<long>(list->size()) : 0;
}

}  // namespace

// Must agree with the sum of the row heights. Two global entries give 2 / 2 = 1 step, so 30 + 58 =
// 88, which matches two rows of 29 plus the 30 header on the first. Three tenants give 30 + 3 * 58
// = 204. With no entries the header height of 30 remains.
double FacilityParkingCell::innerHeight(long tab, const std::optional<std::vector<MDLParkingTile>>& global,
                                        const std::optional<std::vector<MDLParkingTenantTile>>& tenants) {
  const long n = tab == kGlobalTab ? countOf(global) / 2 : countOf(tenants);
  return kHeaderHeight + kRowStep * static_cast<double>(n);
}

long FacilityParkingCell::rowCount(long tab) const { return tab == kGlobalTab ? countOf(arrGlobal) : countOf(arrTenant); }

// A Global row is half a step, 58 / 2 = 29, because innerHeight counts one step for two entries.
// Change both together.
double FacilityParkingCell::rowHeight(long tab) const { return tab == kGlobalTab ? kRowStep / 2 : kRowStep; }

std::shared_ptr<uikit::TableViewCell> FacilityParkingCell::tableViewCellForRowAtIndexPath(
    uikit::TableView& table, const uikit::IndexPath& indexPath) {
  // A negative row would turn into a huge unsigned value and so fail the range checks below.
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (selectedTab() == kGlobalTab) {
    auto cell = std::dynamic_pointer_cast<ParkingGlobalCell>(
        table.dequeueReusableCellWithIdentifier(ParkingGlobalCell::kNibName, indexPath));
    // A failed cast, an unset list or a row past its end yields a blank cell instead of an
    // out-of-range read.
    if (!cell || !arrGlobal || row >= arrGlobal->size()) return std::make_shared<uikit::TableViewCell>();
    const MDLParkingTile& entry = (*arrGlobal)[row];
    cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
    // Runs on every fill, because a reused cell may have stood in another row, with or without the
    // header.
    cell->applyHeaderRule(indexPath.row);
    if (auto icon = cell->imgVwVehicle.lock()) {
      // Type "0" gets the bike image; every other value, an empty one included, gets the car.
      icon->setImage(uikit::Image::named(entry.vehicalType == "0" ? kBikeImage : kCarImage));
    }
    TileRowCell::show(cell->lbTotal, entry.total);
    TileRowCell::show(cell->lbOccupied, entry.occupied);
    TileRowCell::show(cell->lbFree, entry.free);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ParkingTenantCell>(
      table.dequeueReusableCellWithIdentifier(ParkingTenantCell::kNibName, indexPath));
  if (!cell || !arrTenant || row >= arrTenant->size()) return std::make_shared<uikit::TableViewCell>();
  const MDLParkingTenantTile& entry = (*arrTenant)[row];
  cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
  cell->applyHeaderRule(indexPath.row);
  TileRowCell::show(cell->lbCompanyName, entry.tenantName);
  // The list's order decides: the first entry is the bike line, the second
  // the car line; a missing entry leaves its line empty.
  const auto& list = entry.parkingTileList;
  // Stands in for an absent entry. It has to live as long as bike and car, which are references
  // and may point at it.
  const MDLParkingTile none;
  const MDLParkingTile& bike = list && !list->empty() ? (*list)[0] : none;
  const MDLParkingTile& car = list && list->size() > 1 ? (*list)[1] : none;
  TileRowCell::show(cell->totalBike, bike.total);
  TileRowCell::show(cell->occupiedBike, bike.occupied);
  TileRowCell::show(cell->freeBike, bike.free);
  TileRowCell::show(cell->totalCar, car.total);
  TileRowCell::show(cell->occupiedCar, car.occupied);
  TileRowCell::show(cell->freeCar, car.free);
  return cell;
}

void FacilityParkingCell::registerNib() {
  // The row nibs come first, since the tile's factory looks them up by name. They and the two
  // images are declared ahead of the early return, so a repeated call reaches them too.
  ParkingGlobalCell::registerNib();
  ParkingTenantCell::registerNib();
  uikit::Image::registerNamed(kBikeImage, uikit::Image::filled({24, 24}, AppColor::green()));
  uikit::Image::registerNamed(kCarImage, uikit::Image::filled({24, 24}, AppColor::darkBlue()));
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<FacilityParkingCell>();
    auto inner = std::make_shared<uikit::TableView>(uikit::TableViewStyle::kPlain);
    inner->setAccessibilityIdentifier("tblParkingData");
    inner->registerNib(uikit::Nib::named(ParkingGlobalCell::kNibName), ParkingGlobalCell::kNibName);
    inner->registerNib(uikit::Nib::named(ParkingTenantCell::kNibName), ParkingTenantCell::kNibName);
    inner->estimatedRowHeight = 88.0;
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    auto parts = buildTile(cell, inner, contents.outlets,
                           AppFont::appScaledFont(uikit::Font::namedOrSystem("Gotham-Book", 15)));
    // The outlet closure holds the cell weakly, so that it does not keep the cell alive by itself.
    std::weak_ptr<FacilityParkingCell> weak = cell;
    auto bar = parts.tabBar;
    // Names the same bar as the tabBarStackView outlet, where connectTabBar sets a radius of 5, so
    // whichever of the two runs last decides the corner.
    contents.outlets.push_back({"stackView", [weak, bar] {
                                  auto c = weak.lock();
                                  if (!c) return;
                                  c->stackView = bar;
                                  bar->setBackgroundColor(AppColor::green());
                                  bar->layer().cornerRadius = 10;
                                  bar->setClipsToBounds(true);
                                }});
    return contents;
  });
}
