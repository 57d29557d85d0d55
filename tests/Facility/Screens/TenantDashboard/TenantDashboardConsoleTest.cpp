// The tenant dashboard's sort sheet driven through the console: while it is
// open its dimming layer takes every touch meant for the screen beneath, as
// on a phone, and a tap on that layer closes it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

}  // namespace
}  // namespace screens_test
