/*
 * Fills the visitor tile's inner table and builds the tile's nib. The chosen tab picks arrGlobal
 * or arrTenant, and the row count, the table height and the cell contents all follow from that one
 * list. The base tile drives these calls when it refreshes, so the lists have to be in place by
 * then. Unlike the parking tile, both tabs use the same row height.
 */
#include "Facility/Screens/FacilityDashboard/FacilityVisitorCell.h"

#include "Facility/Screens/FacilityDashboard/VisitorGlobalCell.h"
#include "Facility/Screens/FacilityDashboard/VisitorTenantCell.h"
#include "Facility/Widgets/AppFont.h"
#include "Platform/UIKit/Nib.h"

namespace {

// Unset and empty lists both count as 0, which leaves just the header height in innerHeight.
template <class T>
long tileCount(const std::optional<std::vector<T>>& list) {
  return list ? static_cast<long>(list->size()) : 0;
}

}  // namespace

// One step per entry on either tab: two tenants give 30 + 2 * 30 = 90, the same as a first row of
// 60 with its header and a second of 30.
double FacilityVisitorCell::innerHeight(long tab, const std::optional<std::vector<MDLVisitorGlobalTile>>& global,
                                        const std::optional<std::vector<MDLVisitorTenantTile>>& tenants) {
  const long n = tab == kGlobalTab ? tileCount(global) : tileCount(tenants);
  return kHeaderHeight + kRowStep * static_cast<double>(n);
}

long FacilityVisitorCell::rowCount(long tab) const { return tab == kGlobalTab ? tileCount(arrGlobal) : tileCount(arrTenant); }

// The tab is read anew for each row, and it decides both the nib to dequeue and the list to read.
// The identifiers must match those the inner table was given in registerNib.
std::shared_ptr<uikit::TableViewCell> FacilityVisitorCell::tableViewCellForRowAtIndexPath(
    uikit::TableView& table, const uikit::IndexPath& indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (selectedTab() == kGlobalTab) {
    auto cell = std::dynamic_pointer_cast<VisitorGlobalCell>(
        table.dequeueReusableCellWithIdentifier(VisitorGlobalCell::kNibName, indexPath));
    // Checked before the entry is read, so a stale row index or an unset list ends in a blank
    // cell.
    if (!cell || !arrGlobal || row >= arrGlobal->size()) return std::make_shared<uikit::TableViewCell>();
    const MDLVisitorGlobalTile& entry = (*arrGlobal)[row];
    cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
    cell->applyHeaderRule(indexPath.row);
    // The first count column takes the entry's total, here and on the Tenant tab.
    TileRowCell::show(cell->lbVisitorIn, entry.total);
    TileRowCell::show(cell->lbVisitorInPremise, entry.In);
    TileRowCell::show(cell->lbVisitorOut, entry.out);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VisitorTenantCell>(
      table.dequeueReusableCellWithIdentifier(VisitorTenantCell::kNibName, indexPath));
  if (!cell || !arrTenant || row >= arrTenant->size()) return std::make_shared<uikit::TableViewCell>();
  const MDLVisitorTenantTile& entry = (*arrTenant)[row];
  cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
  // Applied on each fill, so that a cell reused from row 0 does not keep its header further down.
  cell->applyHeaderRule(indexPath.row);
  TileRowCell::show(cell->lbCompanyName, entry.tenantName);
  TileRowCell::show(cell->lbVisitorIn, entry.total);
  TileRowCell::show(cell->lbVisitorInPremise, entry.In);
  TileRowCell::show(cell->lbVisitorOut, entry.out);
  return cell;
}

void FacilityVisitorCell::registerNib() {
  // Both row nibs must be known by name when the factory below runs, and each of these calls
  // returns at once if its nib is already there.
  VisitorGlobalCell::registerNib();
  VisitorTenantCell::registerNib();
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<FacilityVisitorCell>();
    auto inner = std::make_shared<uikit::TableView>(uikit::TableViewStyle::kPlain);
    inner->setAccessibilityIdentifier("tblVisitorData");
    inner->registerNib(uikit::Nib::named(VisitorGlobalCell::kNibName), VisitorGlobalCell::kNibName);
    inner->registerNib(uikit::Nib::named(VisitorTenantCell::kNibName), VisitorTenantCell::kNibName);
    inner->estimatedRowHeight = 67.0;
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    // The returned parts can be dropped: the outlet closures hold copies, and the card already
    // sits in the cell's content view.
    buildTile(cell, inner, contents.outlets, AppFont::appScaledFont(uikit::Font::systemFont(12)));
    return contents;
  });
}
