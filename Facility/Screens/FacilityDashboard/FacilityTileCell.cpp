/*
 * Runs the Global / Tenant switch of a dashboard tile and keeps the tile as tall as its chosen tab
 * needs. The hidden segment holds the choice, and selectedTab reads it back for the row count, the
 * row heights and the table height that subclasses supply. buildTile creates the views and queues
 * outlet closures, which must have run before awakeFromNib puts the tile on Global. After that,
 * showTab moves the segment, the buttons and the inner table to a record's tab, in that order.
 */
#include "Facility/Screens/FacilityDashboard/FacilityTileCell.h"

#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/UIKit/Nib.h"

// Both buttons are cleared first, because selectTab returns early for a button that is already
// selected and would then leave the colours unset. The segment is put on Global before the
// refresh, which reads it.
void FacilityTileCell::awakeFromNib() {
  uikit::TableViewCell::awakeFromNib();
  auto global = btnGlobal.lock();
  auto tenant = btnTenant.lock();
  if (global) global->setSelected(false);
  if (tenant) tenant->setSelected(false);
  if (auto s = segment.lock()) s->setSelectedSegmentIndex(kGlobalTab);
  selectTab(global);
  refreshInnerTable();
}

// Updates the buttons and sends the segment's value-changed event, but does not write the
// segment's index or resize the table; showTab does both around this call. A null button, as from
// an expired outlet, changes nothing.
void FacilityTileCell::selectTab(const std::shared_ptr<uikit::Button>& button) {
  auto global = btnGlobal.lock();
  auto tenant = btnTenant.lock();
  if (!button) return;
  if (global && global->isSelected() && button == global) return;
  if (tenant && tenant->isSelected() && button == tenant) return;
  // The returns above have ruled out a selected tab button, so for either of the two this toggle
  // turns it on.
  button->setSelected(!button->isSelected());
  if (auto s = segment.lock()) s->sendActionsForControlEvents(uikit::kControlEventValueChanged);
  if (button->isSelected() && button == global) {
    if (tenant) tenant->setSelected(false);
    global->setBackgroundColor(AppColor::green());
    if (tenant) tenant->setBackgroundColor(AppColor::white());
  } else {
    // For the tenant button, the toggle has already marked it selected, so what remains is to
    // clear Global and swap the colours.
    if (global) {
      global->setSelected(false);
      global->setBackgroundColor(AppColor::white());
    }
    if (tenant) tenant->setBackgroundColor(AppColor::green());
  }
}

// A missing segment, or any index other than 1, counts as Global.
long FacilityTileCell::selectedTab() const {
  auto s = segment.lock();
  return s && s->selectedSegmentIndex() == kTenantTab ? kTenantTab : kGlobalTab;
}

// Any tab other than 0 is shown as Tenant, so showTab(7) selects index 1. The index is set first
// because selectTab sends the value-changed event and the refresh reads selectedTab. The refresh
// runs even when the tab stays the same, since a reused cell may carry another record's lists; set
// those lists before calling this.
void FacilityTileCell::showTab(long tab) {
  const long shown = tab == kGlobalTab ? kGlobalTab : kTenantTab;
  if (auto s = segment.lock()) s->setSelectedSegmentIndex(shown);
  selectTab(shown == kGlobalTab ? btnGlobal.lock() : btnTenant.lock());
  refreshInnerTable();
}

// Sizes the constraints and the frames from one height so that they agree. A visitor tile with
// three tenants has a table of 30 + 3 * 30 = 120, a tile of 220 and a card of 210.
void FacilityTileCell::refreshInnerTable() {
  const double height = heightForTab(selectedTab());
  if (cnInnerTableHeight) cnInnerTableHeight->setConstant(height);
  if (cnTileHeight) cnTileHeight->setConstant(kChromeHeight + height);
  if (auto card = vwInner.lock()) {
    auto frame = card->frame();
    // The 10 taken off is the card's margin in the tile, 5 above and 5 below, as in buildTile.
    frame.size.height = kChromeHeight + height - 10;
    card->setFrame(frame);
  }
  if (auto table = innerTable.lock()) {
    auto frame = table->frame();
    frame.size.height = height;
    table->setFrame(frame);
    // Reloads after resizing, so the rows are asked for again from the current tab's list.
    table->reloadData();
  }
}

long FacilityTileCell::tableViewNumberOfRowsInSection(uikit::TableView&, long) { return rowCount(selectedTab()); }

// The first row is 30 taller to make room for the column header it carries. On the parking Global
// tab row 0 is 29 + 30 = 59 and row 1 is 29.
double FacilityTileCell::tableViewHeightForRowAtIndexPath(uikit::TableView&, const uikit::IndexPath& indexPath) {
  return rowHeight(selectedTab()) + (indexPath.row == 0 ? kHeaderHeight : 0);
}

void FacilityTileCell::connectSegment(const std::shared_ptr<uikit::SegmentedControl>& control,
                                      const uikit::Font& titleFont) {
  segment = control;
  control->selectedSegmentTintColor = AppColor::green();
  uikit::TextAttributes normal;
  normal.font = titleFont;
  normal.foregroundColor = AppColor::green();
  control->setTitleTextAttributes(normal, uikit::kControlStateNormal);
  uikit::TextAttributes selected;
  selected.foregroundColor = AppColor::white();
  control->setTitleTextAttributes(selected, uikit::kControlStateSelected);
  ViewStyle::setBorderWidth(*control, 1);
  ViewStyle::setBorderColor(*control, AppColor::green());
  control->setClipsToBounds(true);
}

void FacilityTileCell::connectTabBar(const std::shared_ptr<uikit::StackView>& bar) {
  tabBarStackView = bar;
  bar->layer().cornerRadius = 5;
  ViewStyle::setBorderWidth(*bar, 1);
  ViewStyle::setBorderColor(*bar, AppColor::green());
  bar->setClipsToBounds(true);
}

void FacilityTileCell::connectCard(const std::shared_ptr<uikit::View>& card) {
  vwInner = card;
  ViewStyle::setShadow(*card, AppColor::black(), 1, 2, 0.4F, 3);
}

// Lays out the tile for an empty table of header height; refreshInnerTable stretches it later. The
// inner table and the constraints are set on the cell directly, while the other views reach it
// through the queued outlets.
FacilityTileCell::Parts FacilityTileCell::buildTile(const std::shared_ptr<FacilityTileCell>& cell,
                                                    const std::shared_ptr<uikit::TableView>& inner,
                                                    std::vector<uikit::NibOutlet>& outlets,
                                                    const uikit::Font& segmentFont) {
  constexpr double kWidth = 350;
  cell->setFrame(uikit::Rect(0, 0, kWidth + 20, kChromeHeight + kHeaderHeight));
  cell->contentView()->setFrame(cell->bounds());
  cell->cnTileHeight = cell->heightAnchor().constraintEqualToConstant(kChromeHeight + kHeaderHeight);
  cell->cnTileHeight->setActive(true);
  Parts parts;
  parts.card = uikit::View::make(uikit::Rect(10, 5, kWidth, kChromeHeight + kHeaderHeight - 10));
  parts.title = uikit::View::make<uikit::Label>(uikit::Rect(10, 5, kWidth - 20, 24));
  parts.title->setAccessibilityIdentifier("lbParkingTitle");
  parts.tabBar = std::make_shared<uikit::StackView>();
  parts.tabBar->setFrame(uikit::Rect(10, 35, kWidth - 20, 36));
  parts.tabBar->axis = uikit::LayoutAxis::kHorizontal;
  parts.segment = std::make_shared<uikit::SegmentedControl>(std::vector<std::string>{"Global", "Tenant"});
  parts.segment->setFrame(uikit::Rect(10, 35, kWidth - 20, 36));
  // The segment shares the tab bar's frame and stays in the card as the holder of the chosen
  // index.
  parts.segment->setHidden(true);  // the two buttons stand over it
  parts.global = std::make_shared<GenericButton>(uikit::Rect(0, 0, (kWidth - 20) / 2, 36));
  parts.global->setTitle("Global");
  parts.global->setAccessibilityIdentifier("btnGlobal");
  parts.tenant = std::make_shared<GenericButton>(uikit::Rect((kWidth - 20) / 2, 0, (kWidth - 20) / 2, 36));
  parts.tenant->setTitle("Tenant");
  parts.tenant->setAccessibilityIdentifier("btnTenant");
  parts.tabBar->addArrangedSubview(parts.global);
  parts.tabBar->addArrangedSubview(parts.tenant);
  // Within the card the table starts at 80 and the card is 90 taller than the table, which leaves
  // 10 below it.
  inner->setFrame(uikit::Rect(10, 80, kWidth - 20, kHeaderHeight));
  inner->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
  cell->innerTable = inner;
  cell->cnInnerTableHeight = inner->heightAnchor().constraintEqualToConstant(kHeaderHeight);
  cell->cnInnerTableHeight->setActive(true);
  inner->setDataSource(std::static_pointer_cast<uikit::TableViewDataSource>(cell));
  inner->setDelegate(std::static_pointer_cast<uikit::TableViewDelegate>(cell));
  // Adding the table to the card keeps it alive, since the cell's innerTable is weak. Later
  // subviews lie in front, so the bar covers the segment.
  for (const auto& v : std::vector<std::shared_ptr<uikit::View>>{parts.title, parts.segment, parts.tabBar, inner}) {
    parts.card->addSubview(v);
  }
  cell->contentView()->addSubview(parts.card);

  std::weak_ptr<FacilityTileCell> weak = cell;
  // Each closure copies the parts and so keeps the views alive until it runs; the cell's own
  // fields for them are weak, as is the closures' hold on the cell.
  auto p = parts;
  outlets.push_back({"vwInner", [weak, p] { if (auto c = weak.lock()) c->connectCard(p.card); }});
  outlets.push_back({"tabBarStackView", [weak, p] { if (auto c = weak.lock()) c->connectTabBar(p.tabBar); }});
  outlets.push_back({"lbParkingTitle", [weak, p] { if (auto c = weak.lock()) c->lbParkingTitle = p.title; }});
  outlets.push_back({"segment", [weak, p, segmentFont] {
                       if (auto c = weak.lock()) c->connectSegment(p.segment, segmentFont);
                     }});
  outlets.push_back({"btnGlobal", [weak, p] { if (auto c = weak.lock()) c->btnGlobal = p.global; }});
  outlets.push_back({"btnTenant", [weak, p] { if (auto c = weak.lock()) c->btnTenant = p.tenant; }});
  return parts;
}
