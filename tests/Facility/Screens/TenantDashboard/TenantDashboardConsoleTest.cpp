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
