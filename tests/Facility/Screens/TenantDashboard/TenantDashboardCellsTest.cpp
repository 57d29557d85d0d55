/*
 * Fills the tenant dashboard's cells with small hand-made records and reads back the labels,
 * colours, images and constraints they end up with. Several tests refill one cell repeatedly,
 * because a recycled row must lose what its former record left, so the order of their cases
 * matters. Delays are run through by hand, and image downloads can be held back until a test
 * answers them. The image loader and the device profile are shared between tests, so whatever
 * changes them is undone afterwards.
 */
#include <memory>
#include <string>
#include <vector>

#include "Facility/Screens/TenantDashboard/BuildingCell.h"
#include "Facility/Screens/TenantDashboard/TenantBuildingCell.h"
#include "Facility/Screens/TenantDashboard/TenantParkingCell.h"
#include "Facility/Screens/TenantDashboard/UserCell.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Support/AppColor.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/WebImageManager.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {
namespace {

// An absent text and an empty one read the same here. The outlet has to be connected, since the
// locked label is used directly.
std::string textOf(const std::weak_ptr<uikit::Label>& label) { return label.lock()->text().value_or(""); }

class TenantDashboardCellsTest : public ScreensFixture {
 protected:
  void TearDown() override {
    // The manager is shared, and a test may install a loader that refers to its own locals. Those
    // are gone once the test body ends, so the loader must not outlive the test.
    uikit::WebImageManager::shared().reset();
    ScreensFixture::TearDown();
  }
  // The two lines as "total / in use / free".
  static std::vector<std::string> lines(const TenantParkingCell& cell) {
    // The slashes are added here, while the bars around the middle number belong to the cell's own
    // text: 10, 12 and 6 read as "10/| 12 |/6", and a cleared line reads as "//".
    return {textOf(cell.lbTotalFirst) + "/" + textOf(cell.lbInUseFirst) + "/" + textOf(cell.lbFreeFirst),
            textOf(cell.lbTotalSecond) + "/" + textOf(cell.lbInUseSecond) + "/" + textOf(cell.lbFreeSecond)};
  }
};

MDLOccupancy occupancy(std::optional<std::string> total, std::optional<std::string> occupied,
                       std::optional<std::string> free) {
  MDLOccupancy o;
  o.total = std::move(total);
  o.occupied = std::move(occupied);
  o.free = std::move(free);
  return o;
}

// Occupied and free are the same for every identity, so the total alone tells which record a line
// was filled from.
MDLIdentity identity(std::optional<std::string> type, const std::string& total) {
  MDLIdentity i;
  i.identityType = std::move(type);
  i.total = total;
  i.occupied = "1";
  i.free = "0";
  return i;
}

// Every fill goes to the same cell, as a recycled row does: a line the
// record does not cover shows the empty text of a fresh card.
TEST_F(TenantDashboardCellsTest, ParkingLinesComeByPositionAndRecycledLinesEmpty) {
  auto cell = fromNib<TenantParkingCell>(TenantParkingCell::kNibName);
  ASSERT_TRUE(cell);
  struct Case {
    const char* name;
    std::optional<std::vector<MDLOccupancy>> list;
    std::vector<std::string> lines;
  };
  // An absent occupied count shows as 0 within its bars, while an absent total or free count shows
  // as empty text. The third record has no line and is dropped. "none" follows a case that filled
  // both lines, so it passes only if both are cleared.
  const Case cases[] = {
      {"two", std::vector<MDLOccupancy>{occupancy("10", "12", "6"), occupancy("4", "1", "3")},
       {"10/| 12 |/6", "4/| 1 |/3"}},
      {"one, occupied absent", std::vector<MDLOccupancy>{occupancy("8", std::nullopt, "8")}, {"8/| 0 |/8", "//"}},
      {"three", std::vector<MDLOccupancy>{occupancy("1", "1", "0"), occupancy(std::nullopt, "2", std::nullopt),
                                          occupancy("9", "9", "9")},
       {"1/| 1 |/0", "/| 2 |/"}},
      {"none", std::nullopt, {"//", "//"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MDLAllottedParkingTileList tile;
    tile.tileName = c.name;
    tile.occupancyList = c.list;
    cell->fillParking(tile);
    EXPECT_EQ(lines(*cell), c.lines);
    EXPECT_EQ(cell->lbTitle.lock()->text(), c.name);
    EXPECT_EQ(cell->imgVwFirst.lock()->image(), uikit::Image::named("car_grey"));
    EXPECT_EQ(cell->imgVwSecond.lock()->image(), uikit::Image::named("bike_grey"));
  }
  // The title still reads "none" from the last case, so an absent tile name has to overwrite it.
  MDLAllottedParkingTileList untitled;
  cell->fillParking(untitled);
  EXPECT_EQ(cell->lbTitle.lock()->text(), "");
}

TEST_F(TenantDashboardCellsTest, IdentityLinesTakeTheFirstPAndTheFirstB) {
  auto cell = fromNib<TenantParkingCell>(TenantParkingCell::kNibName);
  ASSERT_TRUE(cell);
  struct Case {
    const char* name;
    std::vector<MDLIdentity> list;
    std::vector<std::string> lines;
  };
  // The type decides the line, not the position: B with 7 comes first in the list but lands on the
  // second line, and the later P with 6 and B with 8 are ignored. A lower-case "b" and an absent
  // type match neither line. "only B" also has to clear the P line left by the case before.
  const Case cases[] = {
      {"both, repeated", {identity("B", "7"), identity("P", "5"), identity("P", "6"), identity("B", "8")},
       {"5/| 1 |/0", "7/| 1 |/0"}},
      {"only B", {identity(std::nullopt, "1"), identity("b", "2"), identity("B", "3")}, {"//", "3/| 1 |/0"}},
      {"none", {}, {"//", "//"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cell->fillIdentity(c.list);
    EXPECT_EQ(lines(*cell), c.lines);
    EXPECT_EQ(cell->lbTitle.lock()->text(), "Identity");
    EXPECT_EQ(cell->imgVwBackground.lock()->image(), uikit::Image::named("identity_bg"));
  }
}

TEST_F(TenantDashboardCellsTest, ParkingCardIsStyledAndItsIconFramesRoundLater) {
  auto cell = fromNib<TenantParkingCell>(TenantParkingCell::kNibName);
  ASSERT_TRUE(cell);
  auto detail = cell->vwDetail.lock();
  EXPECT_EQ(detail->layer().cornerRadius, 5);
  EXPECT_EQ(detail->layer().borderColor, AppColor::green());
  EXPECT_EQ(cell->vwInner.lock()->layer().shadowOpacity, 0.4F);
  auto first = cell->imgVwBackFirst.lock();
  auto second = cell->imgVwBackSecond.lock();
  EXPECT_EQ(first->layer().cornerRadius, 0);
  // The icon frames become circles in two delayed steps, the first by 0.01 and the second by 0.1
  // in total, so each wait is followed by a look at both the frame that is due and, at first, the
  // one that is not. The radius is half the frame's width.
  runFor(0.01);
  EXPECT_EQ(first->layer().cornerRadius, first->frame().width() / 2);
  EXPECT_EQ(second->layer().cornerRadius, 0);
  runFor(0.09);
  EXPECT_EQ(second->layer().cornerRadius, second->frame().width() / 2);
  EXPECT_EQ(second->layer().borderWidth, 1);
}

// The id is derived from the name, so "Bo" gives "E-Bo". The invitation status, photo path and
// access flags are left for each test to set.
MDLEmployee employee(const std::string& name) {
  MDLEmployee e;
  e.employeeId = "E-" + name;
  e.employeeName = name;
  e.mobileNumber = "98";
  e.department = "Ops";
  return e;
}

TEST_F(TenantDashboardCellsTest, EmployeeTextsMarkerAndAccessColours) {
  auto cell = fromNib<UserCell>(UserCell::kNibName);
  ASSERT_TRUE(cell);
  struct Case {
    std::optional<std::string> invitation;
    bool marker;
  };
  // Only "1" hides the invitation marker; an empty, absent or unfamiliar status shows it.
  const Case cases[] = {{"1", false}, {"0", true}, {"", true}, {std::nullopt, true}, {"2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invitation.value_or("<absent>"));
    MDLEmployee e = employee("Ann");
    e.invitationStatus = c.invitation;
    cell->fill(e, nullptr);
    EXPECT_EQ(!cell->imgInvite.lock()->isHidden(), c.marker);
  }
  MDLEmployee e = employee("Bo");
  e.isTagAssigned = true;
  e.isFloorAccess = false;
  // An absent flag has to look the same as a refused one, which is why the third entry of granted
  // is false.
  e.isParkingAccess = std::nullopt;
  e.isVisitorAssignAccess = true;
  cell->fill(e, nullptr);
  EXPECT_EQ(textOf(cell->lbName), "Bo");
  EXPECT_EQ(textOf(cell->lbEmpId), "E-Bo");
  EXPECT_EQ(textOf(cell->lbMobile), "98");
  EXPECT_EQ(textOf(cell->lbDepartment), "Ops");
  const std::pair<std::weak_ptr<uikit::View>, std::weak_ptr<uikit::ImageView>> pairs[] = {
      {cell->vwTag, cell->imgVwTag},
      {cell->vwAccess, cell->imgVwAccess},
      {cell->vwParking, cell->imgVwParking},
      {cell->vwVisitor, cell->imgVwVisitor}};
  // Follows the order of pairs: tag, floor access, parking, visitor.
  const bool granted[] = {true, false, false, true};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairs[i].first.lock()->backgroundColor(), granted[i] ? AppColor::green() : AppColor::lightGray());
    EXPECT_EQ(pairs[i].second.lock()->tintColor(), granted[i] ? AppColor::white() : uikit::Color::gray());
    // A tint colour shows only on an image drawn as a template, so without this mode the tint
    // checked above would have no visible effect.
    EXPECT_EQ(pairs[i].second.lock()->image()->renderingMode(), uikit::ImageRenderingMode::kAlwaysTemplate);
  }
  // Absent texts clear what the last employee left.
  cell->fill(MDLEmployee{}, nullptr);
  EXPECT_EQ(textOf(cell->lbName) + textOf(cell->lbEmpId) + textOf(cell->lbMobile) + textOf(cell->lbDepartment), "");
}

TEST_F(TenantDashboardCellsTest, PhotoAddressJoinsTheServerAndThePathAsGiven) {
  // The address is built from this stored value, which has no slash at its end; the slash before
  // "img/7.png" is put in by the join.
  UserDefaultsAccess::setValue(platform::Value("https://fac.example"), UserDefaultsKey::serverUrl);
  struct Case {
    std::optional<std::string> path;
    const char* address;
  };
  const Case cases[] = {
      {"img/7.png", "https://fac.example/img/7.png"},
      {" img/7.png", ""},  // kept untrimmed, which is no URL
      {"   ", ""},
      {"\n\t", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("<absent>"));
    EXPECT_EQ(UserCell::photoAddress(c.path), c.address);
  }
}

// A recycled row whose employee has no photo shows the placeholder, and the
// former employee's photo, still loading, never lands on it.
TEST_F(TenantDashboardCellsTest, ARecycledRowWithoutPhotoShowsThePlaceholder) {
  UserDefaultsAccess::setValue(platform::Value("https://fac.example"), UserDefaultsKey::serverUrl);
  // Keeps the download callbacks instead of answering them, so the test decides when a photo
  // arrives.
  std::vector<uikit::WebImageManager::Done> pending;
  uikit::WebImageManager::shared().setLoader(
      [&](const std::string&, uikit::WebImageManager::Done done) { pending.push_back(std::move(done)); });
  auto cell = fromNib<UserCell>(UserCell::kNibName);
  ASSERT_TRUE(cell);
  auto photo = cell->imgVwUser.lock();
  // A path of spaces and an empty one must both count as no photo. Each round first gives the row
  // a photo again, so there is something to clear.
  for (const char* blank : {"   ", ""}) {
    SCOPED_TRACE(blank);
    MDLEmployee withPhoto = employee("Ann");
    withPhoto.employeeUrl = "a.png";
    cell->fill(withPhoto, nullptr);
    EXPECT_EQ(photo->sd_imageURL(), "https://fac.example/a.png");
    EXPECT_TRUE(photo->sd_showsActivityIndicator);
    MDLEmployee without = employee("Bo");
    without.employeeUrl = std::string(blank);
    cell->fill(without, nullptr);
    ASSERT_FALSE(pending.empty());
    // Ann's download ends only after the row has gone to Bo. Had it landed, the photo would be the
    // red image and not the placeholder.
    pending.back()(uikit::Image::filled({10, 10}, AppColor::red()), "");
    pump();
    EXPECT_EQ(photo->image(), uikit::Image::named(UserCell::kPlaceholderImage));
    EXPECT_EQ(photo->sd_imageURL(), "");
    pending.clear();
  }
}

TEST_F(TenantDashboardCellsTest, OptionsButtonCallsBackWithTheLatestEmployee) {
  auto cell = fromNib<UserCell>(UserCell::kNibName);
  ASSERT_TRUE(cell);
  std::vector<std::string> opened;
  auto open = [&](const MDLEmployee& e) { opened.push_back(e.employeeName.value_or("")); };
  cell->fill(employee("Ann"), open);
  // The second fill must replace both the employee and the callback. If the button kept the first
  // as well, one tap would record two names.
  cell->fill(employee("Bo"), open);
  ASSERT_TRUE(cell->btnOptions.lock()->tap());
  EXPECT_EQ(opened, std::vector<std::string>{"Bo"});
}

class SelectionRecorder : public BuildingSelectionDelegate {
 public:
  void onBuildingSelected() override { ++calls; }
  int calls = 0;
};

// A negative count leaves the floor list absent, while 0 gives a list that is present but empty.
MDLVisitorBuilding building(const std::string& name, int floors) {
  MDLVisitorBuilding b;
  b.text = name;
  b.value = name;
  if (floors >= 0) {
    b.floorList = std::vector<MDLLocation>{};
    for (int i = 0; i < floors; ++i) b.floorList->push_back({std::to_string(i), "F" + std::to_string(i)});
  }
  return b;
}

TEST_F(TenantDashboardCellsTest, ChoosingABuildingTurnsItGreenAndShowsItsFloors) {
  auto cell = fromNib<TenantBuildingCell>(TenantBuildingCell::kNibName);
  ASSERT_TRUE(cell);
  auto recorder = std::make_shared<SelectionRecorder>();
  const std::vector<MDLVisitorBuilding> buildings = {building("A", 2), building("B", -1), building("C", 3)};
  cell->fill(buildings, recorder);
  EXPECT_TRUE(cell->lbFloor.lock()->isHidden());
  EXPECT_TRUE(cell->colViewfloors.lock()->isHidden());
  // Two bottom constraints compete, and the one with the higher priority wins. With no building
  // chosen, 999 ties the carousel to the content view and leaves no room for floors; once a choice
  // is shown the two values trade places.
  EXPECT_EQ(cell->cnColViewBuildingBottomSpaceToContentView->priority(), 999);
  EXPECT_EQ(cell->cnColViewBuildingBottomSpaceToLbFloor->priority(), 250);
  struct Case {
    long chosen;
    std::size_t floors;
  };
  // B has no floor list at all, yet choosing it still shows the floor label, with zero floors.
  for (const Case c : {Case{1, 0}, Case{2, 3}}) {
    SCOPED_TRACE(c.chosen);
    auto carousel = cell->colViewBuilding.lock();
    ASSERT_TRUE(carousel->userSelectItem({0, c.chosen}));
    EXPECT_EQ(cell->selectedBuilding, c.chosen);
    EXPECT_EQ(cell->arrFloors.size(), c.floors);
    EXPECT_FALSE(cell->lbFloor.lock()->isHidden());
    // Looks at all three items after each choice, so choosing C also proves that B has gone back
    // to white.
    for (long i = 0; i < 3; ++i) {
      auto item = std::dynamic_pointer_cast<BuildingCell>(carousel->cellForItemAtIndexPath({0, i}));
      ASSERT_TRUE(item);
      const bool chosen = i == c.chosen;
      EXPECT_EQ(item->vwInner.lock()->backgroundColor(), chosen ? AppColor::green() : AppColor::white());
      EXPECT_EQ(item->lbTitle.lock()->textColor(), chosen ? AppColor::white() : AppColor::gray93());
      EXPECT_EQ(item->imgVwBuilding.lock()->tintColor(), chosen ? AppColor::white() : AppColor::gray93());
    }
  }
  // One call for each of the two choices; filling the cell makes none.
  EXPECT_EQ(recorder->calls, 2);
  // Filled again (the table's reload), the choice stays and the strip shows.
  cell->fill(buildings, recorder);
  EXPECT_EQ(cell->selectedBuilding, 2);
  EXPECT_FALSE(cell->colViewfloors.lock()->isHidden());
  EXPECT_EQ(cell->cnColViewBuildingBottomSpaceToLbFloor->priority(), 999);
  EXPECT_EQ(cell->cnColViewBuildingBottomSpaceToContentView->priority(), 250);
  auto floors = cell->colViewfloors.lock();
  ASSERT_EQ(floors->numberOfItemsInSection(0), 3);
  EXPECT_EQ(floors->collectionViewLayout().minimumLineSpacing, 10);  // the delegate gives 5
  EXPECT_EQ(cell->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*floors, 0), 5);
  // A floor item takes an eighth of the strip's width.
  EXPECT_EQ(cell->collectionViewLayoutSizeForItemAtIndexPath(*floors, {0, 0}).width,
            floors->frame().width() * 0.125);
  // A shorter list drops a choice that points past its end.
  cell->fill({building("A", 2)}, recorder);
  EXPECT_FALSE(cell->selectedBuilding);
  EXPECT_TRUE(cell->colViewfloors.lock()->isHidden());
}

// Screen 390 wide, carousel 370: ten buildings make three pages; a drag
// that ends at 800 shows page 2 and settles at 740.
TEST_F(TenantDashboardCellsTest, CarouselPagesFollowTheOffset) {
  auto cell = fromNib<TenantBuildingCell>(TenantBuildingCell::kNibName);
  ASSERT_TRUE(cell);
  std::vector<MDLVisitorBuilding> buildings;
  for (int i = 0; i < 10; ++i) buildings.push_back(building("B" + std::to_string(i), 0));
  cell->fill(buildings, nullptr);
  auto carousel = cell->colViewBuilding.lock();
  auto pages = cell->pageControl.lock();
  ASSERT_EQ(uikit::Device::current().screenSize.width, 390);
  ASSERT_EQ(carousel->frame().width(), 370);
  EXPECT_EQ(pages->numberOfPages(), 3);
  EXPECT_EQ(pages->currentPageIndicatorTintColor, AppColor::darkBlue());
  // This gives 82.5, so four items and 40 of spacing fill one carousel width. Ten buildings at
  // four to a page need three pages.
  EXPECT_EQ(cell->collectionViewLayoutSizeForItemAtIndexPath(*carousel, {0, 0}).width, (370 - 40) * 0.25);
  // Settling divides by the carousel's width: 800 / 370 is 2.16, so page 2, which starts at 2 *
  // 370 = 740.
  carousel->userScroll({800, 0}, true);
  EXPECT_EQ(pages->currentPage(), 2);
  EXPECT_EQ(carousel->contentOffset().x, 740);
  // While dragging: (offset + 390) / 390.
  carousel->userScroll({10, 0}, false);
  EXPECT_EQ(pages->currentPage(), 1);
  // Settling inside a page moves nothing.
  carousel->userScroll({370, 0}, true);
  EXPECT_EQ(pages->currentPage(), 1);
  EXPECT_EQ(carousel->contentOffset().x, 370);
  // A carousel without width keeps its page.
  auto frame = carousel->frame();
  // A width below 1 counts as none here. Divided by 0.5, the offset of 100 would come out as page
  // 200.
  frame.size.width = 0.5;
  carousel->setFrame(frame);
  carousel->setContentOffset({100, 0});
  cell->scrollViewDidEndDecelerating(*carousel);
  EXPECT_EQ(pages->currentPage(), 1);
  // Nor does a screen without width move it while dragging.
  auto profile = uikit::Device::current();
  profile.screenSize.width = 0;
  // Set before the offset changes, so that a scroll callback already meets a width of 0. With 390,
  // an offset of 800 would give 1190 / 390, which is past page 1.
  uikit::Device::setCurrent(profile);
  carousel->setContentOffset({800, 0});
  cell->scrollViewDidScroll(*carousel);
  // The profile is shared state, so it is put back before the last check and later tests find the
  // usual screen.
  uikit::Device::setCurrent(uikit::DeviceProfile::phone390x844());
  EXPECT_EQ(pages->currentPage(), 1);
}

}  // namespace
}  // namespace screens_test
