// The tenant dashboard's sort sheet driven through the console: while it is
// open its dimming layer takes every touch meant for the screen beneath, as
// on a phone, and a tap on that layer closes it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "tests/Facility/Screens/TenantDashboard/TenantDashboardFixture.h"

namespace screens_test {
namespace {

class TenantDashboardConsoleTest : public TenantDashboardFixture {};

TEST_F(TenantDashboardConsoleTest, AnOpenSheetTakesTheTouchesMeantForTheScreenBeneathIt) {
  openDashboard();
  showManage();
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  auto helpOffers = [&] {
    out.str("");
    EXPECT_TRUE(driver.execute("help"));
    const std::string text = out.str();
    return text.substr(text.find("on this screen"));
  };
  EXPECT_NE(helpOffers().find("Options [0.0]\u2026[0.1]"), std::string::npos);
  ASSERT_TRUE(driver.execute("tap Sort"));
  ASSERT_TRUE(driver.execute("wait 0.5"));
  ASSERT_FALSE(dashboard()->btnBackground->isHidden());
  server_.clearRequests();

  const char* beneath = " lies beneath Button #btnBackground (help lists what can be reached)\n";
  const struct {
    const char* command;
    const char* named;
  } refused[] = {
      {"tap Options [0.0]", "Options [0.0]"},
      // Several that fit, or a place that fits none: what covers them is
      // told, not a list of rows no touch can reach.
      {"tap Options", "Options"},
      {"tap Options [0.5]", "Options [0.5]"},
      {"tap Filter", "Filter"},
      {"tap Allotted Facility", "Allotted Facility"},
      {"select tblManage 1", "tblManage"},
      {"more tblManage", "tblManage"},
      {"refresh tblManage", "tblManage"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.command);
    out.str("");
    EXPECT_TRUE(driver.execute(row.command));
    EXPECT_EQ(out.str(), "error: \"" + std::string(row.named) + "\"" + beneath);
  }
  EXPECT_EQ(topOfStack(), dashboard()) << "a row's options opened beneath the sheet";
  EXPECT_EQ(requestsTo(kEmployeesPath), 0u) << "the list beneath the sheet was paged or pulled";

  // The sheet lies over its dimming layer: its own buttons answer, and help
  // offers them and the layer, nothing beneath.
  const std::string offered = helpOffers();
  EXPECT_NE(offered.find("Descending"), std::string::npos) << offered;
  EXPECT_NE(offered.find("btnBackground"), std::string::npos) << offered;
  for (const char* hidden : {"Options", "Filter", "tblManage"}) {
    EXPECT_EQ(offered.find(hidden), std::string::npos) << hidden << " in\n" << offered;
  }
  out.str("");
  EXPECT_TRUE(driver.execute("tap Descending"));
  EXPECT_NE(out.str().find("changed: GenericButton #btnDescending \"Descending\" selected"), std::string::npos)
      << out.str();

  // A tap on the layer closes the sheet: what lay beneath answers again.
  ASSERT_TRUE(driver.execute("tap btnBackground"));
  ASSERT_TRUE(driver.execute("wait 0.5"));
  EXPECT_TRUE(dashboard()->btnBackground->isHidden());
  EXPECT_NE(helpOffers().find("Options [0.0]\u2026[0.1]"), std::string::npos);
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The employee list pages: of the rows it has loaded, those below the ones
// in view are reached by their text as by their number, and no page is
// asked for; a name every row carries is refused with each loaded row
// listed.
TEST_F(TenantDashboardConsoleTest, ALoadedEmployeeOutOfViewIsReachedByItsName) {
  server_.setJsonReply(kEmployeesPath, page(0, 10, "27"));
  openDashboard();
  showManage();
  auto table = dashboard()->tblManage.lock();
  ASSERT_EQ(table->numberOfRowsInSection(0), 10);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  ASSERT_EQ(driver.dump().find("\"E7\""), std::string::npos) << "E7 is out of view\n" << driver.dump();
  server_.clearRequests();
  const struct {
    const char* command;
    long row;
  } picks[] = {{"select tblManage 7", 7}, {"select tblManage 2", 2}, {"select tblManage E7", 7}, {"tap E8", 8},
               {"select tblManage E9", 9}};
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.command);
    out.str("");
    EXPECT_TRUE(driver.execute(pick.command));
    EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<uikit::IndexPath>{uikit::IndexPath{0, pick.row}}));
  }
  EXPECT_EQ(requestsTo(kEmployeesPath), 0u) << "a loaded row was reached by asking for the next page";
  out.str("");
  EXPECT_TRUE(driver.execute("tap Options"));
  EXPECT_EQ(out.str().rfind("error: \"Options\" fits 10 on this screen; name one:\n", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("  tap Options [0.9]   (in row tblManage 0.9 \"E9\")\n"), std::string::npos) << out.str();
  EXPECT_EQ(requestsTo(kEmployeesPath), 0u);
}

// One rule names a row for every command that takes one, in view or out of
// sight: a text several loaded rows show is refused with each of them
// listed in row order, one of them is named by its row, a text in another
// case is taken when one row alone differs from it so, and a row given that
// does not show the text is refused with every loaded row that does.
TEST_F(TenantDashboardConsoleTest, ARowIsNamedByOneRuleInViewOrOutOfSight) {
  const std::vector<std::string> names = {"Aarav Mehta", "Gauri Joshi", "Kabir Shah", "Gauri Joshi",
                                          "Dev Patel",   "E5",          "E6",         "Meera Iyer",
                                          "Kabir Shah",  "DEV PATEL",   "Meera Iyer", "Fire Drill"};
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!list.empty()) list += ",";
    list += R"({"EmployeeId":")" + std::to_string(100 + i) + R"(","EmployeeName":")" + names[i] +
            R"(","InvitationStatus":"1"})";
  }
  server_.setJsonReply(kEmployeesPath, R"({"IsSuccess":true,"EmployeeList":[)" + list + R"(],"TotalRecords":"27"})");
  openDashboard();
  showManage();
  auto table = dashboard()->tblManage.lock();
  ASSERT_EQ(table->numberOfRowsInSection(0), 12);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  const std::string shown = driver.dump();
  for (const char* inView : {"Aarav Mehta", "Gauri Joshi", "Kabir Shah", "Dev Patel"}) {
    ASSERT_NE(shown.find(inView), std::string::npos) << inView << " is in view\n" << shown;
  }
  for (const char* outOfSight : {"Meera Iyer", "Fire Drill"}) {
    ASSERT_EQ(shown.find(outOfSight), std::string::npos) << outOfSight << " is out of view\n" << shown;
  }
  server_.clearRequests();
  auto row = [](long r) { return std::vector<uikit::IndexPath>{uikit::IndexPath{0, r}}; };
  const struct {
    const char* command;
    std::vector<uikit::IndexPath> picked;  // none: refused with the lines below
    std::vector<std::string> listed;       // in this order
  } cases[] = {
      // Two rows of one text: in view, one in view and one out of sight, both out of sight.
      {"tap Gauri Joshi", {}, {"\n  tap Gauri Joshi [0.1]   (", "\n  tap Gauri Joshi [0.3]   ("}},
      {"select tblManage Gauri Joshi",
       {},
       {"\n  select tblManage Gauri Joshi [0.1]   (", "\n  select tblManage Gauri Joshi [0.3]   ("}},
      {"tap Kabir Shah", {}, {"\n  tap Kabir Shah [0.2]   (", "\n  tap Kabir Shah [0.8]   (in row tblManage 0.8 \"Kabir Shah\")"}},
      {"select tblManage Kabir Shah", {}, {"[0.2]", "[0.8]"}},
      {"tap Meera Iyer", {}, {"\n  tap Meera Iyer [0.7]   (", "\n  tap Meera Iyer [0.10]   ("}},
      {"select tblManage Meera Iyer", {}, {"[0.7]", "[0.10]"}},
      // A row given that shows another text: every loaded row that shows it.
      {"tap Kabir Shah [0.5]", {}, {"no \"Kabir Shah\" at [0.5]; name one:", "\n  tap Kabir Shah [0.2]", "\n  tap Kabir Shah [0.8]"}},
      {"tap Meera Iyer [0.3]", {}, {"no \"Meera Iyer\" at [0.3]; name one:", "\n  tap Meera Iyer [0.7]", "\n  tap Meera Iyer [0.10]"}},
      {"select tblManage Meera Iyer [0.3]", {}, {"no \"Meera Iyer\" at [0.3]", "[0.7]", "[0.10]"}},
      // A text in another case that two rows show so.
      {"tap dev Patel", {}, {"\n  tap dev Patel [0.4]   (", "\n  tap dev Patel [0.9]   ("}},
      {"select tblManage dev patel", {}, {"[0.4]", "[0.9]"}},
      // One of several by its row; a text as typed before one in another case.
      {"tap Kabir Shah [0.8]", row(8), {}},
      {"select tblManage Meera Iyer [0.10]", row(10), {}},
      {"tap Meera Iyer [0.7]", row(7), {}},
      {"tap Dev Patel", row(4), {}},
      {"select tblManage DEV PATEL", row(9), {}},
      // In another case, one row alone: in view and out of sight.
      {"tap aarav mehta", row(0), {}},
      {"select tblManage AARAV MEHTA", row(0), {}},
      {"tap fire drill", row(11), {}},
      {"select tblManage fire DRILL", row(11), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    table->setContentOffset({0, 0});
    table->selectRowAtIndexPath(std::nullopt, false, uikit::TableViewScrollPosition::kNone);
    pump();
    out.str("");
    EXPECT_TRUE(driver.execute(c.command));
    EXPECT_EQ(table->indexPathsForSelectedRows(), c.picked);
    if (c.picked.empty()) {
      EXPECT_NE(out.str().find("error: "), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
    }
    std::size_t at = 0;
    for (const auto& line : c.listed) {
      at = out.str().find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in order in\n" << out.str();
      ++at;
    }
  }
  EXPECT_EQ(requestsTo(kEmployeesPath), 0u) << "a loaded row was reached by asking for the next page";
}

// The demo's road through the Manage tab: a paged, sorted list, one row the
// person picks, an employee's access assigned and the tab come back to.
// Only the pick is told as a row picked; the screen's reloads on the way
// back tell no row picked or put back that nobody touched, whichever way the
// person left the tab after a pick: another tab, a row's Options, the
// notifications.
TEST_F(TenantDashboardConsoleTest, OnlyARowThePersonPicksIsToldPickedOrPutBack) {
  server_.setJsonReply("/api/Tenant/BaseAssignAccess", R"({"IsSuccess":true,"BuildingList":[
    {"Text":"A","Value":"10","FloorList":[{"Text":"1","Value":"1"},{"Text":"2","Value":"3"}]}]})");
  server_.setJsonReply("/api/Tenant/AssignAccess", R"({"IsSuccess":true,"Message":"Done"})");
  server_.setJsonReply(kEmployeesPath, page(0, 10, "27"));
  server_.setJsonReply("/api/Notification/GetBroadCastNotification", R"({"IsSuccess":true,"BroadCastNotificationList":[]})");
  openDashboard();
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  auto run = [&](const std::string& command) {
    out.str("");
    EXPECT_TRUE(driver.execute(command)) << command;
    EXPECT_EQ(out.str().find("error"), std::string::npos) << command << "\n" << out.str();
    return out.str();
  };
  // "selected: " is found in "deselected: " lines too.
  auto unpicked = [&](const std::vector<const char*>& commands) {
    for (const char* command : commands) {
      const std::string told = run(command);
      EXPECT_EQ(told.find("selected: "), std::string::npos) << command << "\n" << told;
    }
  };
  auto picks = [&](const std::string& row, const std::string& told) {
    const std::string picked = run("select tblManage " + row);
    EXPECT_NE(picked.find("selected: UserCell [0." + row + "]" + told), std::string::npos) << picked;
  };
  unpicked({"tap Manage Facility", "wait 1", "more tblManage", "wait 1", "more tblManage", "wait 1",
            "tap btnSort", "wait 0.5", "tap btnEmployeeID", "tap btnDescending", "tap btnSortDone", "wait 1",
            "tap btnSort", "wait 0.5", "tap btnName", "tap btnAscending", "tap btnSortDone", "wait 1"});
  picks("3", " \"E3\"");
  unpicked({"tap btnOptions [0.0]", "expect 30 screen: TenantAssignAccessVC", "wait 0.5", "tap A", "wait 0.5",
            "tap 1", "tap 2", "select txtFieldUpFloor 1", "select txtFieldDownFloor 0", "tap Assign", "wait 0.5",
            "alert Okay", "expect 30 screen: TenantDashboardVC", "wait 3", "tap btnManageFacility", "wait 1",
            "tap btnFilter", "wait 0.5", "tap btnAccess", "tap btnFilterDone", "wait 1", "tap Allotted Facility",
            "wait 0.5", "tap Manage Facility", "wait 0.5"});
  // A pick, then the tab left and come back to, each way a person may. The
  // tab shows again on the wall clock, as at a terminal, before the reply
  // that fills its list again: the row still picked from before is no pick,
  // nor is the list's reload that puts it back.
  const std::vector<std::vector<const char*>> ways = {
      {"tap btnAllottedFacility", "wait 0.5"},
      {"tap btnOptions [0.0]", "expect 30 screen: TenantAssignAccessVC", "wait 0.5", "tap Back", "wait 1"},
      {"tap notification", "expect 30 screen: FacilityAdminNotificationListVC", "wait 0.5", "tap Back", "wait 1"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.front());
    picks("2", "");
    unpicked(way);
    server_.holdReply(kEmployeesPath);
    std::ostringstream wallOut;
    uikit::ConsoleDriver wall(wallOut, delegate()->window());
    EXPECT_TRUE(wall.execute("tap btnManageFacility"));
    server_.releaseReply(kEmployeesPath);
    EXPECT_TRUE(wall.execute("wait 1"));
    EXPECT_NE(wallOut.str().find("shown: TableView #tblManage"), std::string::npos) << wallOut.str();
    EXPECT_EQ(wallOut.str().find("selected: "), std::string::npos) << wallOut.str();
    unpicked({"wait 1"});
  }
  // A pick after coming back is told as before.
  picks("0", "");
}

}  // namespace
}  // namespace screens_test

