/*
 * Checks the parking and visitor tiles first as lone cells and then inside a running dashboard.
 * The lone cells come from their nibs: a test sets the global and tenant lists and the segment,
 * refreshes the inner table, and reads back heights, rows and texts. The dashboard tests feed JSON
 * replies through the fixture's server, tap the tab buttons and compare what the outer table
 * shows. Both halves turn on the same state, a tile's chosen tab, which decides its inner rows,
 * its height and the look of its two buttons.
 */
#include <memory>
#include <string>
#include <vector>

#include "Facility/Screens/FacilityDashboard/ParkingGlobalCell.h"
#include "Facility/Screens/FacilityDashboard/ParkingTenantCell.h"
#include "Facility/Screens/FacilityDashboard/VisitorGlobalCell.h"
#include "Facility/Screens/FacilityDashboard/VisitorTenantCell.h"
#include "Facility/Support/AppColor.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Nib.h"
#include "tests/Facility/Screens/FacilityDashboard/FacilityDashboardFixture.h"

namespace screens_test {
namespace {

// Lays the inner table out before asking for the cell, since a table view makes its cells during
// layout. The result is null when the table is gone, the row has no cell or the cell is of another
// class, so callers assert on it before use.
template <class Row>
std::shared_ptr<Row> innerRow(FacilityTileCell& tile, long row) {
  auto table = tile.innerTable.lock();
  if (!table) return nullptr;
  table->layoutIfNeeded();
  return std::dynamic_pointer_cast<Row>(table->cellForRowAtIndexPath({0, row}));
}

// An absent text reads as an empty string, which is why joined lines such as "5||5" can show a
// gap. The label has to be alive, so the caller keeps its cell while reading.
std::string text(const std::weak_ptr<uikit::Label>& label) { return label.lock()->text().value_or(""); }

// The counts are strings in the order total, occupied, free, and std::nullopt stands for a field
// that is not there. The defaults let a test name just the type when the counts do not matter.
MDLParkingTile tile(std::optional<std::string> type, std::optional<std::string> total = "1",
                    std::optional<std::string> occupied = "0", std::optional<std::string> free = "1") {
  return {std::move(type), std::move(total), std::move(occupied), std::move(free)};
}

// The returned pointer is what the test holds the cell by; these tests work on it directly,
// without opening a dashboard.
class FacilityTilesTest : public FacilityDashboardFixture {
 protected:
  std::shared_ptr<FacilityParkingCell> parking() { return fromNib<FacilityParkingCell>(FacilityParkingCell::kNibName); }
  std::shared_ptr<FacilityVisitorCell> visitor() { return fromNib<FacilityVisitorCell>(FacilityVisitorCell::kNibName); }
};

// Both tiles start from a base of 30. Parking adds 58 per full pair of global entries, so four
// give 30 + 2 * 58 = 146 and three give 30 + 58 = 88, but 58 per single tenant. Visitors add 30
// per record on either tab: four give 150, two tenants give 90. A list that is absent leaves the
// bare 30.
TEST_F(FacilityTilesTest, InnerHeightsFollowTheChosenTab) {
  struct Case {
    const char* name;
    int globals;  // -1: absent
    int tenants;
    long tab;
    double parkingHeight, visitorHeight;
  };
  const Case cases[] = {
      {"four global", 4, 0, 0, 146, 150},
      {"three global", 3, 0, 0, 88, 120},
      {"absent", -1, -1, 0, 30, 30},
      {"two tenants", 4, 2, 1, 146, 90},
      {"no tenants", 4, -1, 1, 30, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parking();
    auto v = visitor();
    ASSERT_TRUE(p && v);
    // A count of -1 skips the assignment, so the list stays unset rather than empty; this is how
    // "absent" and "no tenants" reach the cell.
    if (c.globals >= 0) {
      p->arrGlobal = std::vector<MDLParkingTile>(static_cast<std::size_t>(c.globals), tile("1"));
      v->arrGlobal = std::vector<MDLVisitorGlobalTile>(static_cast<std::size_t>(c.globals));
    }
    if (c.tenants >= 0) {
      p->arrTenant = std::vector<MDLParkingTenantTile>(static_cast<std::size_t>(c.tenants));
      v->arrTenant = std::vector<MDLVisitorTenantTile>(static_cast<std::size_t>(c.tenants));
    }
    for (auto* t : std::vector<FacilityTileCell*>{p.get(), v.get()}) {
      // The lists and the tab are in place before the refresh, so the heights and the row count
      // read afterwards belong to this case's tab.
      t->segment.lock()->setSelectedSegmentIndex(c.tab);
      t->refreshInnerTable();
    }
    EXPECT_EQ(p->innerTableHeight(), c.parkingHeight);
    EXPECT_EQ(v->innerTableHeight(), c.visitorHeight);
    // The row count follows the number of records, not the pairs used for the height; std::max
    // turns the -1 of an absent list into zero rows.
    EXPECT_EQ(p->innerTable.lock()->numberOfRowsInSection(0), c.tab == 0 ? std::max(c.globals, 0) : std::max(c.tenants, 0));
  }
}

// Four records cover a bike, a car, a type that is no number and a missing type; all but "0" must
// fall back to the car image.
TEST_F(FacilityTilesTest, GlobalRowsShowTheBikeOnlyForTypeZeroAndTheHeaderOnce) {
  auto p = parking();
  ASSERT_TRUE(p);
  p->arrGlobal = std::vector<MDLParkingTile>{tile("0", "10", "4", "6"), tile("1"), tile("x"),
                                             tile(std::nullopt, "5", std::nullopt, "5")};
  p->refreshInnerTable();
  const char* images[] = {"bike", "car", "car", "car"};
  for (long row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    auto cell = innerRow<ParkingGlobalCell>(*p, row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->imgVwVehicle.lock()->image()->name(), images[row]);
    EXPECT_EQ(cell->selectionStyle, uikit::TableViewCellSelectionStyle::kNone);
    const bool first = row == 0;
    EXPECT_EQ(cell->vwHeader.lock()->isHidden(), !first);
    // The two top constraints compete and the higher priority wins. In row 0 the one to the header
    // has 999, so the content sits below the header; in later rows the one to the content view has
    // 999 with constant 0, so the hidden header leaves no gap.
    EXPECT_EQ(cell->topSpaceToContentView->priority(), first ? 250 : 999);
    EXPECT_EQ(cell->topSpaceToContentView->constant(), first ? 30 : 0);
    EXPECT_EQ(cell->topSpaceToHeaderView->priority(), first ? 999 : 250);
  }
  auto first = innerRow<ParkingGlobalCell>(*p, 0);
  EXPECT_EQ(text(first->lbTotal) + "|" + text(first->lbOccupied) + "|" + text(first->lbFree), "10|4|6");
  // An absent count shows empty, as in a fresh cell.
  auto last = innerRow<ParkingGlobalCell>(*p, 3);
  EXPECT_EQ(text(last->lbTotal) + "|" + text(last->lbOccupied) + "|" + text(last->lbFree), "5||5");
}

// A recycled tenant row shows only its own record: one parking entry
// leaves the car line empty, not the previous tenant's.
TEST_F(FacilityTilesTest, ARecycledTenantRowShowsOnlyItsRecord) {
  auto p = parking();
  ASSERT_TRUE(p);
  p->segment.lock()->setSelectedSegmentIndex(1);
  // The entries carry no type, so their position decides the line: the first fills the bike counts
  // and the second the car counts. That is why the car total checked below is "3", from the second
  // entry.
  p->arrTenant = std::vector<MDLParkingTenantTile>{{"Acme", std::vector<MDLParkingTile>{tile(std::nullopt, "2", "1", "1"),
                                                                                         tile(std::nullopt, "3", "0", "3")}}};
  p->refreshInnerTable();
  auto before = innerRow<ParkingTenantCell>(*p, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(text(before->totalCar), "3");
  p->arrTenant = std::vector<MDLParkingTenantTile>{{"Beta", std::vector<MDLParkingTile>{tile(std::nullopt, "9", "8", "1")}}};
  p->refreshInnerTable();
  auto after = innerRow<ParkingTenantCell>(*p, 0);
  // Without this identity the test would prove nothing, because a fresh cell would have an empty
  // car line anyway.
  ASSERT_EQ(after, before);  // the same cell, reused
  EXPECT_EQ(text(after->lbCompanyName), "Beta");
  EXPECT_EQ(text(after->totalBike) + "|" + text(after->occupiedBike) + "|" + text(after->freeBike), "9|8|1");
  EXPECT_EQ(text(after->totalCar) + "|" + text(after->occupiedCar) + "|" + text(after->freeCar), "||");
  // A record with neither name nor entries has to blank all that the earlier two records wrote
  // into this cell.
  p->arrTenant = std::vector<MDLParkingTenantTile>{{std::nullopt, std::nullopt}};
  p->refreshInnerTable();
  after = innerRow<ParkingTenantCell>(*p, 0);
  EXPECT_EQ(text(after->lbCompanyName) + text(after->totalBike) + text(after->totalCar), "");
}

// Passing the button of the chosen tab must do nothing; a plain toggle would flip back to Global
// on the second tap of Tenant. The counter therefore runs 0, 1, 1, 2 over the four calls.
TEST_F(FacilityTilesTest, SelectTabTogglesOnlyTheOtherTab) {
  auto p = parking();
  ASSERT_TRUE(p);
  int changes = 0;
  // Counts value-changed events on the segment, so a call that leaves the tab as it was but still
  // announces a change would fail too.
  p->segment.lock()->addAction([&](uikit::Control&) { ++changes; }, uikit::kControlEventValueChanged);
  auto global = p->btnGlobal.lock();
  auto tenant = p->btnTenant.lock();
  // Fresh from the nib: Global chosen and green.
  EXPECT_TRUE(global->isSelected());
  EXPECT_EQ(global->backgroundColor(), AppColor::green());
  p->selectTab(global);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(global->isSelected());
  p->selectTab(tenant);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(tenant->isSelected());
  EXPECT_FALSE(global->isSelected());
  EXPECT_EQ(tenant->backgroundColor(), AppColor::green());
  EXPECT_EQ(global->backgroundColor(), AppColor::white());
  p->selectTab(tenant);
  EXPECT_EQ(changes, 1);
  p->selectTab(global);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(global->isSelected());
  EXPECT_FALSE(tenant->isSelected());
  EXPECT_EQ(global->backgroundColor(), AppColor::green());
}

// Two parking and two visitor tiles, each with four global entries (one
// visitor record) and one tenant; the table is taller than the screen.
constexpr const char* kFourTiles =
    R"({"IsSuccess":true,"ParkingTileList":[)"
    R"({"TileName":"Parking One","GlobalTile":[{"VehicalType":"0"},{"VehicalType":"1"},{"VehicalType":"0"},{"VehicalType":"1"}],)"
    R"("TenantTile":[{"TenantName":"Acme"}]},)"
    R"({"TileName":"Parking Two","GlobalTile":[{"VehicalType":"0"},{"VehicalType":"1"},{"VehicalType":"0"},{"VehicalType":"1"}],)"
    R"("TenantTile":[{"TenantName":"Acme"}]}],)"
    R"("VisitorTileList":[{"TileName":"Visitors One","GlobalTile":{"Total":"7"},"TenantTile":[{"TenantName":"Acme"}]},)"
    R"({"TileName":"Visitors Two","GlobalTile":{"Total":"8"},"TenantTile":[{"TenantName":"Acme"}]}]})";

class FacilityDashboardTilesTest : public FacilityTilesTest {
 protected:
  // Gives the cell that shows the row at this moment. A reload or scroll may hand that cell to
  // another row, so tests ask again for each tap instead of keeping the pointer.
  std::shared_ptr<FacilityTileCell> tileAt(long row) {
    auto table = dashboard()->tblFacility();
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<FacilityTileCell>(table->cellForRowAtIndexPath({0, row}));
  }
  // "title:tab" of every tile on screen, the tab as its buttons show it.
  std::vector<std::string> shownTabs() {
    // Besides building the list, this checks in each visible tile that the segment agrees with the
    // buttons and that exactly one button is selected. Rows that hold no tile are skipped.
    auto table = dashboard()->tblFacility();
    table->layoutIfNeeded();
    std::vector<std::string> out;
    for (const auto& path : table->indexPathsForVisibleRows()) {
      auto tile = std::dynamic_pointer_cast<FacilityTileCell>(table->cellForRowAtIndexPath(path));
      if (!tile) continue;
      const bool tenant = tile->btnTenant.lock()->isSelected();
      EXPECT_EQ(tile->selectedTab(), tenant ? 1 : 0) << text(tile->lbParkingTitle);
      EXPECT_NE(tenant, tile->btnGlobal.lock()->isSelected()) << text(tile->lbParkingTitle);
      out.push_back(text(tile->lbParkingTitle) + (tenant ? ":Tenant" : ":Global"));
    }
    return out;
  }
  // Takes the height from the table's own row layout, not from a cell's frame, so the row needs no
  // cell on screen.
  double rowHeight(long row) { return dashboard()->tblFacility()->rectForRowAtIndexPath({0, row}).height(); }
};

// The tab chosen on one tile stays with that tile: the reload after the tap
// and a scroll hand the cells to other rows, which show their own tabs.
TEST_F(FacilityDashboardTilesTest, ATabChosenOnOneTileStaysWithThatTile) {
  server_.setJsonReply(kDashboardPath, kFourTiles);
  openDashboard();
  auto table = dashboard()->tblFacility();
  ASSERT_EQ(shownTabs(), (std::vector<std::string>{"Parking One:Global", "Parking Two:Global", "Visitors One:Global",
                                                   "Visitors Two:Global"}));
  // The pump after each tap lets the reload finish before the next cell is looked up. Rows 0 and 2
  // are chosen so that a parking and a visitor tile each have an untouched neighbour of their own
  // kind to compare with.
  ASSERT_TRUE(tileAt(0)->btnTenant.lock()->tap());
  pump();
  ASSERT_TRUE(tileAt(2)->btnTenant.lock()->tap());
  pump();
  const std::vector<std::string> chosen{"Parking One:Tenant", "Parking Two:Global", "Visitors One:Tenant",
                                        "Visitors Two:Global"};
  EXPECT_EQ(shownTabs(), chosen);
  table->reloadData();
  EXPECT_EQ(shownTabs(), chosen);
  // Down to the task tile and back up: every cell is filled again.
  table->setContentOffset({0, table->contentSize().height - table->bounds().height()});
  pump();
  table->layoutIfNeeded();
  // Row 4 is the task tile behind the four tiles; reaching it shows that the scroll really went to
  // the end before the way back is checked.
  ASSERT_EQ(table->indexPathsForVisibleRows().back().row, 4);
  table->setContentOffset({0, 0});
  pump();
  EXPECT_EQ(shownTabs(), chosen);
  // Tapping the chosen tab's button again changes nothing; Global goes back.
  ASSERT_TRUE(tileAt(0)->btnTenant.lock()->tap());
  pump();
  ASSERT_TRUE(tileAt(0)->btnGlobal.lock()->tap());
  pump();
  EXPECT_EQ(shownTabs(), (std::vector<std::string>{"Parking One:Global", "Parking Two:Global", "Visitors One:Tenant",
                                                   "Visitors Two:Global"}));
  // A new load brings new records: every tile starts on Global.
  reappear();
  EXPECT_EQ(shownTabs(), (std::vector<std::string>{"Parking One:Global", "Parking Two:Global", "Visitors One:Global",
                                                   "Visitors Two:Global"}));
}

// A tile is as tall as its chosen tab: 100 of chrome plus the inner table
// (parking: 30 + 58 per two global entries or per tenant; visitor: 30 + 30
// per row).
TEST_F(FacilityDashboardTilesTest, ATilesHeightFollowsItsTab) {
  server_.setJsonReply(kDashboardPath, kFourTiles);
  openDashboard();
  // Four global entries make two pairs, so the row is 246 high; the single tenant chosen further
  // down brings it to 188.
  EXPECT_EQ(rowHeight(0), 100 + 30 + 58 * 2);
  EXPECT_EQ(rowHeight(2), 100 + 30 + 30);
  EXPECT_EQ(rowHeight(4), FacilityComplainsCell::kHeight);
  ASSERT_TRUE(tileAt(0)->btnTenant.lock()->tap());
  pump();
  EXPECT_EQ(rowHeight(0), 100 + 30 + 58);
  EXPECT_EQ(tileAt(0)->innerTableHeight(), 30 + 58);
  EXPECT_EQ(rowHeight(1), 100 + 30 + 58 * 2);
  // The next row has to move up with the shrunken tile: its top now lies at 188, where row 0 ends.
  EXPECT_EQ(dashboard()->tblFacility()->rectForRowAtIndexPath({0, 1}).minY(), rowHeight(0));
  ASSERT_TRUE(tileAt(0)->btnGlobal.lock()->tap());
  pump();
  EXPECT_EQ(rowHeight(0), 100 + 30 + 58 * 2);
}

// A visitor tile shows its one global record; one without it shows none,
// also in a cell that showed another tile's.
TEST_F(FacilityTilesTest, OnTheDashboardAVisitorTileShowsOnlyItsRecord) {
  openDashboard();
  auto table = dashboard()->tblFacility();
  auto tileAt = [&](long row) { return std::dynamic_pointer_cast<FacilityTileCell>(table->cellForRowAtIndexPath({0, row})); };
  auto visitorTile = std::dynamic_pointer_cast<FacilityVisitorCell>(tileAt(1));
  ASSERT_TRUE(visitorTile);
  // The tile's one global record is held as a list of one, which gives the inner table 30 + 30 =
  // 60.
  ASSERT_TRUE(visitorTile->arrGlobal && visitorTile->arrGlobal->size() == 1u);
  EXPECT_EQ(visitorTile->innerTableHeight(), 60);
  server_.setJsonReply(kDashboardPath, kTilesB);
  reappear();
  auto refilled = std::dynamic_pointer_cast<FacilityParkingCell>(tileAt(0));
  auto refilledVisitor = std::dynamic_pointer_cast<FacilityVisitorCell>(tileAt(1));
  ASSERT_TRUE(refilled && refilledVisitor);
  // The new title proves that the second reply is on screen, so the missing visitor record below
  // is not just a table that has yet to reload.
  EXPECT_EQ(text(refilled->lbParkingTitle), "Parking B");
  EXPECT_FALSE(refilledVisitor->arrGlobal);
  EXPECT_EQ(refilledVisitor->innerTable.lock()->numberOfRowsInSection(0), 0);
}

}  // namespace
}  // namespace screens_test
