/*
 * Drives the tenant dashboard through its buttons, tables and callbacks against scripted server
 * replies, and checks the rows shown, the requests sent and the screens opened. A test opens the
 * dashboard, scripts replies, acts, lets the run loop settle and then reads the state. Tests of
 * overlapping loads hold one reply, let a newer request finish and release the old one last. Loops
 * that need a fresh sign-in for each case call TearDown and SetUp themselves. The last test checks
 * the parsing of the total on its own, without a dashboard.
 */
#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Screens/AccessAssignment/TenantAssignAccessVC.h"
#include "Facility/Screens/Common/SwitchUserVC.h"
#include "Facility/Screens/Complaints/AddNewComplaintVC.h"
#include "Facility/Screens/Notifications/FacilityAdminNotificationListVC.h"
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Support/Device.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/PickerView.h"
#include "tests/Facility/Screens/TenantDashboard/TenantDashboardFixture.h"

namespace screens_test {
namespace {

// Adds access to buttons by accessibility identifier, and the two longer gestures several tests
// share: applying a sheet and saving a complaint.
class TenantDashboardTest : public TenantDashboardFixture {
 protected:
  // Searches depth first and returns the first match. A view with the right identifier that is not
  // a button gives null for its own branch, its subviews are not searched, and the search goes on
  // with its siblings.
  std::shared_ptr<uikit::Button> buttonIn(const std::shared_ptr<uikit::View>& root, const std::string& id) {
    if (!root) return nullptr;
    if (root->accessibilityIdentifier() == id) return std::dynamic_pointer_cast<uikit::Button>(root);
    for (const auto& s : root->subviews()) {
      if (auto b = buttonIn(s, id)) return b;
    }
    return nullptr;
  }
  // The button is looked up in the whole view tree, so a sheet's buttons can be tapped while the
  // sheet is closed; several tests do so.
  void tap(const std::string& id) {
    auto button = buttonIn(dashboard()->view(), id);
    ASSERT_TRUE(button) << id;
    ASSERT_TRUE(button->tap()) << id;
    pump();
  }
  // Opens the sheet, lets its animation end and presses its Done.
  void applySheet(const char* open, const char* done) {
    // Nothing runs on after the Done tap except its pump, so a caller that looks at the closed
    // sheet must let the closing slide end itself.
    tap(open);
    runFor(0.3);
    tap(done);
  }
  // From the Allotted tab's complaint card: the new-complaint form, saved.
  void saveNewComplaintFromAllotted() {
    // Row 4 is the complaint row under the default replies: one building row, two parking rows and
    // one identity row take 0 to 3. The count must be above zero, since otherwise a raise cell
    // stands there and the cast gives null.
    auto cell = std::dynamic_pointer_cast<FacilityManageComplainCell>(
        dashboard()->tblAlloted.lock()->cellForRowAtIndexPath({0, 4}));
    ASSERT_TRUE(cell);
    cell->actionNewApply();
    pump();
    runFor(0.5);
    auto form = std::dynamic_pointer_cast<AddNewComplaintVC>(topOfStack());
    // The form's callback is called directly instead of filling in and sending the form. Requests
    // are cleared just before, so what is counted afterwards comes from the callback. The form
    // stays on the stack, and a caller that needs the dashboard on top pops it.
    ASSERT_TRUE(form && form->actionUpdateCount);
    server_.clearRequests();
    form->actionUpdateCount();
  }
};

// Tapping the tab already shown must not load again; a change of tab loads once.
TEST_F(TenantDashboardTest, OnlyTheOtherTabSendsItsRequest) {
  openDashboard();
  auto d = dashboard();
  EXPECT_TRUE(d->btnAllottedFacility.lock()->isSelected());
  EXPECT_FALSE(d->tblAlloted.lock()->isHidden());
  EXPECT_TRUE(d->tblManage.lock()->isHidden());
  EXPECT_TRUE(d->vwSortFilter.lock()->isHidden());
  tapTab(true);
  EXPECT_EQ(server_.requestCount(), 0u);
  showManage();
  EXPECT_EQ(requestedPages(), Rows{"1"});
  EXPECT_TRUE(d->tblAlloted.lock()->isHidden());
  EXPECT_FALSE(d->tblManage.lock()->isHidden());
  EXPECT_FALSE(d->vwSortFilter.lock()->isHidden());
  EXPECT_EQ(d->btnManageFacility.lock()->backgroundColor(), AppColor::green());
  EXPECT_EQ(d->btnAllottedFacility.lock()->backgroundColor(), AppColor::white());
  tapTab(false);
  EXPECT_EQ(requestsTo(kEmployeesPath), 1u);
  tapTab(true);
  tapTab(true);
  // Three taps on Allotted lead to one request: the first and the last found the tab already
  // selected, and only the one coming from Manage loaded.
  EXPECT_EQ(requestsTo(kAllottedPath), 1u);
  EXPECT_EQ(d->btnAllottedFacility.lock()->backgroundColor(), AppColor::green());
}

// Coming back shows the Allotted tab; the sort field goes back to name,
// the direction and the filters stay.
TEST_F(TenantDashboardTest, ReturningShowsAllottedAndKeepsDirectionAndFilters) {
  openDashboard();
  showManage();
  tap("btnSort");
  tap("btnEmployeeID");
  tap("btnDescending");
  tap("btnFilter");
  tap("btnTag");
  tap("btnVisitor");
  // Drops the request sent when Manage was first opened, so the counts below belong to the return
  // and the second visit.
  server_.clearRequests();
  reappear();
  auto d = dashboard();
  EXPECT_TRUE(d->btnAllottedFacility.lock()->isSelected());
  EXPECT_FALSE(d->tblAlloted.lock()->isHidden());
  EXPECT_EQ(requestsTo(kAllottedPath), 1u);
  // The tap on btnEmployeeID had set this to 1; coming back resets it together with the
  // checkmarks.
  EXPECT_EQ(d->sortOn, 0);
  EXPECT_TRUE(d->btnName.lock()->isSelected());
  EXPECT_FALSE(d->imgVwNameCheckmark.lock()->isHidden());
  EXPECT_TRUE(d->imgVwEmpIDCheckmark.lock()->isHidden());
  showManage();
  const auto sent = employeeRequests();
  ASSERT_EQ(sent.size(), 1u);
  // The whole form is compared, so an extra or missing field fails too. Neither sheet's Done was
  // pressed: the choices are stored on tap, and the next load sends whatever is stored, here
  // descending with tag and visitor on.
  const std::map<std::string, std::string> expected = {
      {"PageNo", "1"},        {"SortOn", "0"},          {"SortDesc", "1"},
      {"IsTagAssigned", "1"}, {"IsFloorAccess", "0"},   {"IsParkingAccess", "0"},
      {"IsVisitorAssignAccess", "1"}};
  EXPECT_EQ(sent[0], expected);
}

// The complaint row depends on the count reply: above zero it shows the number, at zero it offers
// to raise a complaint, and a refused count leaves it out.
TEST_F(TenantDashboardTest, AllottedRowsComeInOrderWithTheComplaintRowLast) {
  struct Case {
    const char* name;
    const char* allotted;
    const char* count;
    Rows rows;
  };
  // An absent count is treated like zero, while a refused count costs the complaint row alone. A
  // refused allotted reply leaves the table empty even though a count of 3 is scripted. Lists
  // missing from the reply add no rows, so "parking only" starts with its first tile.
  const Case cases[] = {
      {"everything, three open", kAllotted, kOpenComplaints,
       {"B:2", "P:Car park", "P:Bike park", "I:Identity", "Open : 3"}},
      {"none open", kAllotted, R"({"IsSuccess":true,"ComplainCount":0})",
       {"B:2", "P:Car park", "P:Bike park", "I:Identity", "Raise"}},
      {"one open", kAllotted, R"({"IsSuccess":true,"ComplainCount":1})",
       {"B:2", "P:Car park", "P:Bike park", "I:Identity", "Open : 1"}},
      {"count absent", kAllotted, R"({"IsSuccess":true})", {"B:2", "P:Car park", "P:Bike park", "I:Identity", "Raise"}},
      {"count refused", kAllotted, R"({"IsSuccess":false,"Message":"No count"})",
       {"B:2", "P:Car park", "P:Bike park", "I:Identity"}},
      {"parking only",
       R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"A"},{"TileName":"B"},{"TileName":"C"}]})",
       kOpenComplaints, {"P:A", "P:B", "P:C", "Open : 3"}},
      {"allotted refused", R"({"IsSuccess":false,"Message":"Not allowed"})", kOpenComplaints, {}},
  };
  openDashboard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setJsonReply(kAllottedPath, c.allotted);
    server_.setJsonReply(kCountPath, c.count);
    // All cases run on one dashboard, so each pull must also replace the rows the previous case
    // left behind.
    dashboard()->tblAlloted.lock()->triggerPullToRefresh();
    pump();
    EXPECT_EQ(allottedRows(), c.rows);
    EXPECT_FALSE(pulling(dashboard()->tblAlloted));
    // Every enter of the group needs its leave, on the refused paths as well; a count left above
    // zero would keep a later load from completing.
    EXPECT_EQ(dashboard()->dispatchGroup.count(), 0);
  }
}

// The table stays empty from the allotted reply until the count is in;
// then the rows come together with the complaint row.
TEST_F(TenantDashboardTest, TheRowsShowOnceBothRepliesAreIn) {
  openDashboard();
  server_.holdReply(kCountPath);
  dashboard()->tblAlloted.lock()->triggerPullToRefresh();
  // The count is requested after the allotted reply has been taken, so once this request is seen
  // the building and parking data are in and just the count is outstanding.
  waitForRequestsTo(kCountPath, 1);
  EXPECT_EQ(allottedRows(), Rows{});
  server_.releaseReply(kCountPath);
  pump();
  EXPECT_EQ(allottedRows(), (Rows{"B:2", "P:Car park", "P:Bike park", "I:Identity", "Open : 3"}));
}

// Paging goes on until the list holds as many employees as the total says. A reply whose total is
// missing or cannot be read is not taken at all.
TEST_F(TenantDashboardTest, PagingFollowsTotalRecords) {
  struct Case {
    const char* name;
    std::vector<Reply> pages;
    // How often the list is scrolled to its end after the first page; it may exceed the requests
    // expected, to show that the surplus sends nothing.
    int mores;
    Rows requested;
    std::size_t rows;
    const char* pageNo;
    bool loadsMore;
    bool barShown;
  };
  // In the first case the pages bring 10, 20 and 25 rows and the page number moves to 4. The
  // fourth reply's three employees are dropped, the number stays at 4, and the last two scrolls
  // send nothing. Without a readable total the number stays at 1, so the next scroll asks for page
  // 1 again. "+2" counts as 2, so its second request finds the list complete.
  const Case cases[] = {
      // Paging ends one request after the last page: the fourth request
      // finds the list complete and takes nothing.
      {"25 in 10, 10, 5",
       {Reply(200, page(0, 10, "25")), Reply(200, page(10, 10, "25")), Reply(200, page(20, 5, "25")),
        Reply(200, page(25, 3, "25"))},
       5, {"1", "2", "3", "4"}, 25, "4", false, true},
      {"none", {Reply(200, page(0, 0, "0"))}, 2, {"1"}, 0, "1", false, false},
      {"total absent", {Reply(200, page(0, 10, std::nullopt))}, 1, {"1", "1"}, 0, "1", true, false},
      {"total not a number", {Reply(200, page(0, 10, "x"))}, 1, {"1", "1"}, 0, "1", true, false},
      {"signed total", {Reply(200, page(0, 2, "+2"))}, 1, {"1", "2"}, 2, "2", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openDashboard();
    // Scripted after sign-in but before Manage is shown, because showing Manage sends the first
    // employee request.
    server_.setReplies(kEmployeesPath, c.pages);
    showManage();
    for (int i = 0; i < c.mores; ++i) {
      more();
      runFor(0.1);
    }
    auto d = dashboard();
    EXPECT_EQ(requestedPages(), c.requested);
    EXPECT_EQ(d->arrEmployees.size(), c.rows);
    EXPECT_EQ(d->tblManage.lock()->numberOfRowsInSection(0), static_cast<long>(c.rows));
    EXPECT_EQ(d->pageNo, c.pageNo);
    EXPECT_EQ(d->shouldLoadMore, c.loadsMore);
    EXPECT_FALSE(d->isApiRunning);
    EXPECT_FALSE(loadingMore());
    // The bar goes with the list: without any employee there is nothing to sort or filter, and it
    // stays hidden.
    EXPECT_EQ(!d->vwSortFilter.lock()->isHidden(), c.barShown);
    // Gives the next case a fresh dashboard. Ending on SetUp leaves a live fixture for the
    // TearDown that GoogleTest runs after the test body.
    TearDown();
    SetUp();
  }
}

TEST_F(TenantDashboardTest, RowsShowTheEmployeesAndOptionsOpenTheirAccess) {
  openDashboard();
  server_.setJsonReply(kEmployeesPath, page(0, 3, "3"));
  showManage();
  EXPECT_EQ(employeeRows(), (Rows{"E0", "E1", "E2"}));
  auto table = dashboard()->tblManage.lock();
  // Reading the names has left the table at row 2, so row 1 is brought back before its cell is
  // fetched.
  table->scrollToRowAtIndexPath({0, 1}, uikit::TableViewScrollPosition::kNone, false);
  auto cell = std::dynamic_pointer_cast<UserCell>(table->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->btnOptions.lock()->tap());
  pump();
  runFor(0.5);
  auto access = std::dynamic_pointer_cast<TenantAssignAccessVC>(topOfStack());
  ASSERT_TRUE(access);
  // Row 1 is employee E1, whose id is 100 + 1; a handler using the wrong row would open 100 or
  // 102.
  EXPECT_EQ(access->userId, "101");
  EXPECT_EQ(access->userName, "E1");
}

// The sheets slide to the bottom edge and back to just below it; the
// dimming button shows while one is open.
TEST_F(TenantDashboardTest, SheetsOpenAndCloseAndDoneRestartsTheList) {
  openDashboard();
  showManage();
  auto d = dashboard();
  runFor(0.2);
  ASSERT_TRUE(d->cnVwSortHeight && d->cnVwFilterHeight);
  // The height constraints must match the laid-out sheets, since the closed position is worked out
  // from them below.
  EXPECT_EQ(d->cnVwSortHeight->constant(), d->vwSort.lock()->frame().height());
  EXPECT_EQ(d->cnVwFilterHeight->constant(), d->vwFilter.lock()->frame().height());
  EXPECT_TRUE(d->btnBackground->isHidden());
  EXPECT_EQ(d->btnBackground->alpha(), 0.5);
  EXPECT_EQ(d->btnBackground->backgroundColor(), AppColor::black());
  tap("btnSort");
  // The constraint takes its new value at once, while the dimming button waits for the animation;
  // hence the run of 0.3 seconds before it is looked at.
  EXPECT_EQ(d->cnVwSortBottomSpace->constant(), 0);
  EXPECT_TRUE(d->btnBackground->isHidden());  // until the slide ends
  runFor(0.3);
  EXPECT_FALSE(d->btnBackground->isHidden());
  // The sheet is placed by its constraints: open, it stands on the bottom edge.
  const double screenHeight = d->view()->bounds().height();
  EXPECT_EQ(d->vwSort.lock()->frame().maxY(), screenHeight);
  tap("btnFilter");
  runFor(0.3);
  // The dimming closes both.
  ASSERT_TRUE(d->btnBackground->tap());
  runFor(0.3);
  EXPECT_GE(d->vwSort.lock()->frame().minY(), screenHeight);
  EXPECT_GE(d->vwFilter.lock()->frame().minY(), screenHeight);
  const double bottom = Device::safeAreaInsets().bottom;
  // Closed, a sheet is moved down by its height plus the bottom safe area. A sheet 300 high above
  // an inset of 34 would get 334; with 300 alone its top would still show inside the inset.
  EXPECT_EQ(d->cnVwSortBottomSpace->constant(), d->cnVwSortHeight->constant() + bottom);
  EXPECT_EQ(d->cnVwFilterBottomSpace->constant(), d->cnVwFilterHeight->constant() + bottom);
  EXPECT_TRUE(d->btnBackground->isHidden());
  // Done closes its sheet and asks for the first page again.
  server_.setJsonReply(kEmployeesPath, page(0, 10, "20"));
  server_.clearRequests();
  applySheet("btnSort", "btnSortDone");
  // A total of 20 with 10 rows loaded leaves one page to fetch. The scroll therefore asks for page
  // 2, which shows that Done reset the numbering and did not just reload.
  more();
  runFor(0.3);
  EXPECT_EQ(requestedPages(), (Rows{"1", "2"}));
  EXPECT_EQ(d->cnVwSortBottomSpace->constant(), d->cnVwSortHeight->constant() + bottom);
  EXPECT_TRUE(d->btnBackground->isHidden());
  auto done = d->btnSortDone.lock();
  // Half the height as radius gives the button fully rounded ends.
  EXPECT_EQ(done->layer().cornerRadius, done->frame().height() / 2);
  EXPECT_EQ(done->backgroundColor(), AppColor::green());
}

TEST_F(TenantDashboardTest, FilterOptionsToggleWithTheirColours) {
  struct Case {
    const char* button;
    // Pointers to members let one loop check the flag, the circle and the icon of all four
    // options.
    int TenantDashboardVC::*flag;
    std::weak_ptr<uikit::View> TenantDashboardVC::*background;
    std::weak_ptr<uikit::ImageView> TenantDashboardVC::*icon;
    const char* key;
  };
  const Case cases[] = {
      {"btnTag", &TenantDashboardVC::tagAssigned, &TenantDashboardVC::vwTag, &TenantDashboardVC::imgVwTag,
       "IsTagAssigned"},
      {"btnAccess", &TenantDashboardVC::floorAccess, &TenantDashboardVC::vwAccess, &TenantDashboardVC::imgVwAccess,
       "IsFloorAccess"},
      {"btnParking", &TenantDashboardVC::parkingAccess, &TenantDashboardVC::vwParking,
       &TenantDashboardVC::imgVwParking, "IsParkingAccess"},
      {"btnVisitor", &TenantDashboardVC::visitorAccess, &TenantDashboardVC::vwVisitor,
       &TenantDashboardVC::imgVwVisitor, "IsVisitorAssignAccess"},
  };
  openDashboard();
  showManage();
  auto d = dashboard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto background = ((*d).*c.background).lock();
    auto icon = ((*d).*c.icon).lock();
    EXPECT_EQ(background->backgroundColor(), AppColor::lightGray());
    EXPECT_EQ(background->layer().cornerRadius, background->frame().width() / 2);
    // Each option is switched on and then off again, so the next case starts with all filters off.
    for (const char* expected : {"1", "0"}) {
      const bool on = std::string(expected) == "1";
      tap(c.button);
      EXPECT_EQ((*d).*c.flag, on ? 1 : 0);
      EXPECT_EQ(background->backgroundColor(), on ? AppColor::green() : AppColor::lightGray());
      EXPECT_EQ(icon->tintColor(), on ? AppColor::white() : uikit::Color::gray());
      // Cleared after the toggle, so the single request expected below is the one Done sends.
      server_.clearRequests();
      applySheet("btnFilter", "btnFilterDone");
      runFor(0.3);
      ASSERT_EQ(employeeRequests().size(), 1u);
      EXPECT_EQ(employeeRequests()[0].at(c.key), expected);
    }
  }
  // A stray value switches on; an unknown tag does nothing.
  d->visitorAccess = 5;
  tap("btnVisitor");
  EXPECT_EQ(d->visitorAccess, 1);
  // The sum covers three flags; visitorAccess is left out because the tap above has just set it to
  // 1.
  uikit::Button stray;
  stray.setTag(9);
  d->btnFilterOptionClickedWithSender(stray);
  EXPECT_EQ(d->tagAssigned + d->floorAccess + d->parkingAccess, 0);
}

// A choice changes the stored fields and the marks at once, but the list is not requested until
// Done.
TEST_F(TenantDashboardTest, SortChoicesMoveTheUnderlineAndTakeEffectOnDone) {
  openDashboard();
  showManage();
  auto d = dashboard();
  tap("btnDescending");
  EXPECT_EQ(d->sortDesc, 1);
  // Both centring constraints stay in place and the one with the higher priority wins, so swapping
  // 250 and 999 moves the line under the other button.
  EXPECT_EQ(d->cnVwLineCenterXToBtnAscending->priority(), 250);
  EXPECT_EQ(d->cnVwLineCenterXToBtnDesceding->priority(), 999);
  tap("btnEmployeeID");
  EXPECT_EQ(d->sortOn, 1);
  EXPECT_TRUE(d->imgVwNameCheckmark.lock()->isHidden());
  EXPECT_FALSE(d->imgVwEmpIDCheckmark.lock()->isHidden());
  EXPECT_EQ(requestsTo(kEmployeesPath), 1u);  // not yet
  applySheet("btnSort", "btnSortDone");
  runFor(0.3);
  // Requests are not cleared here: entry 0 comes from opening Manage, entry 1 from Done.
  ASSERT_EQ(employeeRequests().size(), 2u);
  EXPECT_EQ(employeeRequests()[1].at("SortOn"), "1");
  EXPECT_EQ(employeeRequests()[1].at("SortDesc"), "1");
  tap("btnAscending");
  EXPECT_EQ(d->sortDesc, 0);
  EXPECT_EQ(d->cnVwLineCenterXToBtnAscending->priority(), 999);
  EXPECT_EQ(d->cnVwLineCenterXToBtnDesceding->priority(), 250);
}

// Two overlapping loads (a pull and a complaint just added): only the
// latest load's rows, with one complaint row, whichever reply comes last.
TEST_F(TenantDashboardTest, OverlappingAllottedLoadsShowOnlyTheLatest) {
  openDashboard();
  server_.setReplies(kAllottedPath,
                     {Reply(200, R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"Old"}]})"),
                      Reply(200, R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"New"}]})")});
  server_.holdReply(kAllottedPath);
  dashboard()->tblAlloted.lock()->triggerPullToRefresh();
  // The first request must have arrived before the second load starts, so that it is the one that
  // takes the "Old" reply.
  waitForRequestsTo(kAllottedPath, 1);
  // Later replies pass from here on, while the one already held stays held. This puts the newer
  // load's answer first.
  server_.stopHoldingNewReplies(kAllottedPath);
  dashboard()->loadAllotted();
  waitForRequestsTo(kCountPath, 1);
  ASSERT_TRUE(runUntil([&] { return allottedRows() == Rows{"P:New", "Open : 3"}; }));
  server_.releaseReply(kAllottedPath);
  pump();
  runFor(0.5);
  // Two loads but one count request: when the older reply arrives it is recognised as outdated and
  // does not go on to ask for the count.
  EXPECT_EQ(requestsTo(kCountPath), 1u);
  EXPECT_EQ(allottedRows(), (Rows{"P:New", "Open : 3"}));
  // The outdated load must leave the group as well, although its rows are thrown away.
  EXPECT_EQ(dashboard()->dispatchGroup.count(), 0);
  EXPECT_FALSE(pulling(dashboard()->tblAlloted));
}

// An older load's failure, coming after the latest load has filled the
// table, shows neither a toast nor an alert and leaves the rows.
TEST_F(TenantDashboardTest, AnOlderLoadsFailureStaysSilent) {
  struct Case {
    const char* name;
    Reply older;
  };
  // One reply fails by its content, the other cannot be parsed, so both kinds of failure are
  // covered.
  const Case cases[] = {
      {"refused", Reply(200, R"({"IsSuccess":false,"Message":"Old load"})")},
      {"unreadable", Reply(200, "not json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openDashboard();
    server_.setReplies(kAllottedPath,
                       {c.older, Reply(200, R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"New"}]})")});
    server_.holdReply(kAllottedPath);
    dashboard()->tblAlloted.lock()->triggerPullToRefresh();
    waitForRequestsTo(kAllottedPath, 1);
    server_.stopHoldingNewReplies(kAllottedPath);
    dashboard()->loadAllotted();
    // The newer rows have to be in the table before the old reply is released; otherwise the test
    // would not show that a late failure leaves them alone.
    ASSERT_TRUE(runUntil([&] { return allottedRows() == Rows{"P:New", "Open : 3"}; }));
    // The clock stands still while the older reply is held.
    markToast();
    server_.releaseReply(kAllottedPath);
    pump();
    runFor(0.5);
    EXPECT_EQ(lastToast(), "-");
    EXPECT_FALSE(alertOnScreen());
    EXPECT_EQ(allottedRows(), (Rows{"P:New", "Open : 3"}));
    EXPECT_EQ(dashboard()->dispatchGroup.count(), 0);
    TearDown();
    SetUp();
  }
}

// Every closure a row of either table keeps holds the dashboard weakly:
// once another root replaces it, the dashboard is gone.
TEST_F(TenantDashboardTest, AReplacedDashboardIsReleasedWithItsRows) {
  openDashboard();
  // Reading the rows makes sure the cells exist with their closures set; a table that never built
  // its rows would prove nothing about them.
  ASSERT_EQ(allottedRows(), (Rows{"B:2", "P:Car park", "P:Bike park", "I:Identity", "Open : 3"}));
  server_.setJsonReply(kEmployeesPath, page(0, 3, "3"));
  showManage();
  ASSERT_EQ(employeeRows(), (Rows{"E0", "E1", "E2"}));
  // Made from a temporary pointer. A shared_ptr kept in this test would hold the dashboard alive
  // and make the last check fail.
  std::weak_ptr<TenantDashboardVC> weak = dashboard();
  navigation()->setViewControllers({std::make_shared<uikit::ViewController>()}, false);
  pump();
  // Gives animations and delayed work that may still hold the dashboard time to finish.
  runFor(1.0);
  EXPECT_TRUE(weak.expired());
}

// A pull that cannot be sent leaves its group and stops the animation; the
// next pull fills the table.
TEST_F(TenantDashboardTest, AnOfflinePullDoesNotBlockTheNextOne) {
  openDashboard();
  // The reachability state is shared by the whole process, so it is set back before the second
  // pull.
  NetworkReachability::shared().update(platform::ReachabilityStatus::kNotReachable);
  dashboard()->tblAlloted.lock()->triggerPullToRefresh();
  pump();
  EXPECT_FALSE(pulling(dashboard()->tblAlloted));
  dismissAlert();
  NetworkReachability::shared().update(platform::ReachabilityStatus::kReachableEthernetOrWiFi);
  server_.setJsonReply(kAllottedPath, R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"Back"}]})");
  dashboard()->tblAlloted.lock()->triggerPullToRefresh();
  pump();
  // Had the offline pull left its group entered, the second load would not complete and the table
  // would miss its row.
  EXPECT_FALSE(pulling(dashboard()->tblAlloted));
  EXPECT_EQ(allottedRows(), (Rows{"P:Back", "Open : 3"}));
  EXPECT_EQ(dashboard()->dispatchGroup.count(), 0);
}

// A Done while a page is loading asks for the first page at once; the older
// reply, coming last, changes nothing.
TEST_F(TenantDashboardTest, ADoneDuringAPageLoadSupersedesIt) {
  openDashboard();
  server_.setJsonReply(kEmployeesPath, page(0, 10, "30"));
  showManage();
  // The held request for page 2 takes the first reply, E10 to E19; the one from Done takes the
  // second, E50 to E59. The names therefore tell which reply filled the list.
  server_.setReplies(kEmployeesPath, {Reply(200, page(10, 10, "30")), Reply(200, page(50, 10, "30"))});
  server_.holdReply(kEmployeesPath);
  server_.clearRequests();
  auto d = dashboard();
  d->tblManage.lock()->triggerInfiniteScrolling();
  waitForRequestsTo(kEmployeesPath, 1);
  EXPECT_TRUE(d->isApiRunning);
  // This call sends nothing while a request is running, which is why only pages 2 and 1 are seen
  // below.
  d->loadEmployees(true);  // a further page waits for the one in flight
  server_.stopHoldingNewReplies(kEmployeesPath);
  // Tapped directly, without the pump and the run that applySheet() adds, since the earlier reply
  // is still held.
  ASSERT_TRUE(d->btnFilter.lock()->tap());
  ASSERT_TRUE(d->btnFilterDone.lock()->tap());
  waitForRequestsTo(kEmployeesPath, 2);
  ASSERT_TRUE(runUntil([&] { return !d->isApiRunning; }));
  EXPECT_EQ(requestedPages(), (Rows{"2", "1"}));
  // Ten and not twenty: the first page of a new list replaces the ten employees loaded before, and
  // the page number moves from 1 to 2.
  EXPECT_EQ(d->arrEmployees.size(), 10u);
  EXPECT_EQ(d->arrEmployees.front().employeeName, "E50");
  EXPECT_EQ(d->pageNo, "2");
  EXPECT_FALSE(loadingMore());
  server_.releaseReply(kEmployeesPath);
  pump();
  runFor(0.5);
  // Had the late reply been taken, there would be 20 employees and the page number would be 3.
  EXPECT_EQ(d->arrEmployees.size(), 10u);
  EXPECT_EQ(d->arrEmployees.front().employeeName, "E50");
  EXPECT_EQ(d->pageNo, "2");
  EXPECT_FALSE(d->isApiRunning);
  EXPECT_EQ(employeeRows().front(), "E50");
}

// A page that cannot be sent ends the request: scrolling loads again.
TEST_F(TenantDashboardTest, AnUndeliveredPageDoesNotFreezeTheList) {
  openDashboard();
  server_.setJsonReply(kEmployeesPath, page(0, 10, "30"));
  showManage();
  NetworkReachability::shared().update(platform::ReachabilityStatus::kNotReachable);
  more();
  pump();
  dismissAlert();
  EXPECT_FALSE(dashboard()->isApiRunning);
  EXPECT_FALSE(loadingMore());
  NetworkReachability::shared().update(platform::ReachabilityStatus::kReachableEthernetOrWiFi);
  server_.setJsonReply(kEmployeesPath, page(10, 10, "30"));
  server_.clearRequests();
  more();
  runFor(0.3);
  // The failed attempt did not move the page number on, so the same page is asked for again and no
  // employees are skipped; 10 + 10 gives the 20 below.
  EXPECT_EQ(requestedPages(), Rows{"2"});
  EXPECT_EQ(dashboard()->arrEmployees.size(), 20u);
}

TEST_F(TenantDashboardTest, ComplaintCardsOpenTheListAndTheFormWhichReloadsBothTabs) {
  openDashboard();
  auto table = dashboard()->tblAlloted.lock();
  auto cell = std::dynamic_pointer_cast<FacilityManageComplainCell>(table->cellForRowAtIndexPath({0, 4}));
  ASSERT_TRUE(cell);
  cell->actionOpenApply();
  pump();
  runFor(0.5);
  EXPECT_EQ(topOfStack()->className(), "RaisedComplaintListVC");
  // Back to the dashboard first, because the helper takes the complaint card from it and expects
  // the form on top afterwards.
  navigation()->popToRootViewController(false);
  pump();
  // The helper's ASSERTs end just the helper; this wrapper ends the test too, instead of reading
  // requests that were never sent.
  ASSERT_NO_FATAL_FAILURE(saveNewComplaintFromAllotted());
  pump();
  EXPECT_EQ(requestsTo(kAllottedPath), 1u);
  // The employees start again at page 1 although Manage has not been opened yet.
  EXPECT_EQ(requestedPages(), Rows{"1"});
}

// The sort and filter bar belongs to the Manage tab: employees that arrive
// while Allotted is shown leave it hidden, whichever way they were asked for.
TEST_F(TenantDashboardTest, TheSortAndFilterBarShowsOnlyOnTheManageTab) {
  openDashboard();
  server_.setJsonReply(kEmployeesPath, page(0, 3, "3"));
  auto d = dashboard();
  auto bar = d->vwSortFilter.lock();

  // A complaint saved from the Allotted tab reloads the employees too.
  ASSERT_NO_FATAL_FAILURE(saveNewComplaintFromAllotted());
  waitForRequestsTo(kEmployeesPath, 1);
  ASSERT_TRUE(runUntil([&] { return !d->isApiRunning; }));
  // The employees were taken in, so the bar stays hidden because of the tab and not because the
  // list is empty.
  EXPECT_EQ(d->arrEmployees.size(), 3u);
  EXPECT_TRUE(bar->isHidden());
  navigation()->popToRootViewController(false);
  pump();

  // A page still on its way when the user goes back to Allotted (the clock
  // stands while the reply is held).
  server_.holdReply(kEmployeesPath);
  server_.clearRequests();
  // The buttons are tapped directly, since tapTab() would pump while the reply is held.
  ASSERT_TRUE(d->btnManageFacility.lock()->tap());
  waitForRequestsTo(kEmployeesPath, 1);
  // The bar follows the change of tab at once and does not wait for the reply.
  EXPECT_FALSE(bar->isHidden());
  ASSERT_TRUE(d->btnAllottedFacility.lock()->tap());
  EXPECT_TRUE(bar->isHidden());
  server_.releaseReply(kEmployeesPath);
  ASSERT_TRUE(runUntil([&] { return !d->isApiRunning; }));
  pump();
  // Still three: the reply is accepted after the user has left the tab, and it replaces the
  // earlier employees instead of adding to them.
  EXPECT_EQ(d->arrEmployees.size(), 3u);
  EXPECT_TRUE(bar->isHidden());

  // Back on Manage the bar is there with the list.
  tapTab(false);
  ASSERT_TRUE(runUntil([&] { return !d->isApiRunning; }));
  pump();
  EXPECT_FALSE(bar->isHidden());
}

TEST_F(TenantDashboardTest, ChoosingABuildingReloadsTheTableWithItsFloors) {
  openDashboard();
  auto table = dashboard()->tblAlloted.lock();
  auto cell = std::dynamic_pointer_cast<TenantBuildingCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->delegate.lock(), dashboard());
  // Taken before the choice, so the check needs a further reload and does not depend on how many
  // came earlier.
  const int reloads = table->reloadCount();
  ASSERT_TRUE(cell->colViewBuilding.lock()->userSelectItem({0, 0}));
  pump();
  EXPECT_GT(table->reloadCount(), reloads);
  // The cell is fetched again because the reload may have put another one in the row; the
  // selection must carry over to it.
  cell = std::dynamic_pointer_cast<TenantBuildingCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->selectedBuilding, 0);
  // The first building, North, has the floors G and 1. Choosing it also makes the row taller, to
  // fit the floor list.
  EXPECT_EQ(cell->arrFloors.size(), 2u);
  EXPECT_FALSE(cell->colViewfloors.lock()->isHidden());
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), TenantBuildingCell::kHeightWithFloors);
}

TEST_F(TenantDashboardTest, EachAppearanceClearsThePunchPermission) {
  openDashboard();
  // Run twice with the value set to 1 before each round, so clearing it on the first appearance
  // alone would not pass.
  for (int i = 0; i < 2; ++i) {
    (void)platform::UserDefaults::standard().setInteger(1, TarneloBLEKeys::shouldAllowPunch);
    reappear();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(TarneloBLEKeys::shouldAllowPunch), 0);
  }
}

TEST_F(TenantDashboardTest, BarButtonsOpenProfileAndNotifications) {
  openDashboard();
  // The scanner button does nothing here: the dashboard stays on top.
  dashboard()->onNavigationButtonTapped(NavigationButtonKind::scanner);
  pump();
  EXPECT_EQ(topOfStack(), dashboard());
  dashboard()->onNavigationButtonTapped(NavigationButtonKind::profile);
  pump();
  runFor(0.5);
  auto profile = std::dynamic_pointer_cast<SwitchUserVC>(topOfStack());
  ASSERT_TRUE(profile);
  // The profile screen reports the chosen role through this delegate, so without it the root would
  // not be rebuilt.
  EXPECT_EQ(profile->userSelectionDelegate.lock(), dashboard());
  navigation()->popToRootViewController(false);
  pump();
  dashboard()->onNavigationButtonTapped(NavigationButtonKind::notification);
  pump();
  runFor(0.5);
  EXPECT_TRUE(std::dynamic_pointer_cast<FacilityAdminNotificationListVC>(topOfStack()));
}

TEST_F(TenantDashboardTest, TheRoleCallbackRebuildsTheRootForTheStoredRole) {
  struct Case {
    std::int64_t stored;
    const char* root;
  };
  // Role 2 leads to the tenant dashboard and 3 to the facility one; 1 and 0 both lead to the user
  // dashboard.
  const Case cases[] = {{2, "TenantDashboardVC"}, {3, "FacilityDashoboardVC"}, {1, "UserDashboardVC"},
                        {0, "UserDashboardVC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    openDashboard();
    auto before = dashboard();
    (void)platform::UserDefaults::standard().setInteger(c.stored, "com.facility.myCurrentUser");
    // The login type is brought in line with the stored role before the callback runs, because the
    // callback chooses the root from them.
    CurrentUserType::shared().syncLoginType();
    before->onUserTypeSelected();
    pump();
    auto nav = navigation();
    ASSERT_TRUE(nav && !nav->viewControllers().empty());
    auto root = nav->viewControllers().front();
    EXPECT_EQ(root->className(), c.root);
    // Even role 2 gets a new dashboard rather than the old one. Holding the old one in "before"
    // also keeps its address from being reused, so the comparison is reliable.
    EXPECT_NE(root, before);
    TearDown();
    SetUp();
  }
}

// Through the role switch itself: it rewrites the stored role and the login
// letter, and the dashboard's callback rebuilds the root from them.
TEST_F(TenantDashboardTest, TheProfileSwitchLeadsToTheChosenRolesDashboard) {
  // Signs in with other values than openDashboard() and stores role 2 itself, so the switch starts
  // from the tenant role.
  signInAndConnect({"1", "1"}, "T");
  (void)platform::UserDefaults::standard().setInteger(2, "com.facility.myCurrentUser");
  ASSERT_TRUE(dashboard());
  dashboard()->onNavigationButtonTapped(NavigationButtonKind::profile);
  pump();
  runFor(0.5);
  auto profile = std::dynamic_pointer_cast<SwitchUserVC>(topOfStack());
  ASSERT_TRUE(profile);
  auto field = profile->txtDropDown();
  auto input = TextFieldInput::of(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // Row 1 of the first component; the title check below ties that index to the role expected at
  // the end.
  ASSERT_TRUE(input->pickerView()->userSelectRow(1, 0));
  EXPECT_EQ(input->pickerView()->titleForRow(1, 0), "Facility Admin");
  input->btnDoneTapped();
  // Leaves time for the switch and its callback to finish before the root is read.
  runFor(0.8);
  pump();
  auto nav = navigation();
  ASSERT_TRUE(nav && !nav->viewControllers().empty());
  EXPECT_EQ(nav->viewControllers().front()->className(), "FacilityDashoboardVC");
}

// The function is static, so no dashboard or sign-in is needed. It takes an optional sign followed
// by digits, and the whole text must match.
TEST(TenantTotalRecordsTest, ReadsSignedDecimalNumbersOnly) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> value;
  };
  // Both ends of the 64-bit range are read exactly, and one above the maximum gives no value
  // instead of being cut to it. Spaces are not trimmed, and "1e3" and "0x10" are refused whole
  // rather than read as 1 and 0. An absent text gives no value, like an unreadable one, which is
  // why both behave the same in the paging test.
  const Case cases[] = {
      {"25", 25},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(TenantDashboardVC::totalRecords(c.text), c.value);
  }
}

}  // namespace
}  // namespace screens_test
