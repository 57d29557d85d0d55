// The visitor invitation and an access assignment driven through the
// console, as the dashboards host them, against the facility test double.
#include <gtest/gtest.h>

#include <sstream>

#include "Facility/Screens/Visitors/InviteUserVC.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "tests/Facility/Screens/AccessAssignment/AccessAssignmentFixture.h"

namespace screens_test {
namespace {

// Adds nothing to the fixture; the name only groups the console tests.
class VisitorAccessConsoleTest : public AccessAssignmentFixture {};

TEST_F(VisitorAccessConsoleTest, AFilledFormInvitesAndEndsOnTheRoot) {
  // The default floors are tied to building 1 through BuidlingID and are already checked. Picking
  // North, whose value is 1, therefore brings N-5 into the default-up field without a further
  // step.
  server_.setJsonReply(kBaseVisitorPath, R"({"IsSuccess":true,
    "BuildingList":[{"Text":"North","Value":"1"},{"Text":"South","Value":"2"}],
    "TwoWheelerParkingList":[{"Text":"T1","Value":"3"}],
    "DefaultUpList":[{"BuidlingID":"1","IsChecked":true,"Text":"N-5","Value":"n5"}],
    "DefaultDownList":[{"BuidlingID":"1","IsChecked":true,"Text":"N-G","Value":"n0"}]})");
  server_.setJsonReply(kInvitePath, R"({"IsSuccess":true})");
  host();
  auto form = make<InviteUserVC>(StoryboardName::user, "InviteUserVC");
  ASSERT_TRUE(form);
  form->arrCategories = {{"Guest", "2"}, {"Vendor", "3"}};
  ASSERT_TRUE(nav->pushViewController(form, false));
  pump();

  std::ostringstream out;
  // The driver gets the fixture's clock, so the waits in the script pass in that clock's time.
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  // The script fills the rows in form order, then works through the next screen. The two meeting
  // hours arguments, 1 and 30, are the hours and the minutes. The waits let screen changes and
  // replies finish before the next dump is compared.
  std::istringstream script(R"(dump
expect screen: InviteUserVC
type firstName Ann
type lastName Lee
select category Vendor
type mobileNumber +4412345
type emailID ann@lee.co
type purposeOfVisit Audit
type companyName Acme
select expectedDate 05/03/2026
select expectedTime 14:07
select meetingHours 1 30
tap Next
wait 0.5
dump
expect screen: TenantAssignAccessVC
select txtBuilding North
# The pick is told as a field's change, with the default floors it brought.
expect changed: TenantAsssignAccessCell [0.0]: SimpleTextField #txtBuilding placeholder="--Select Building--" text="North"
expect changed: TenantAsssignAccessCell [0.2]: SimpleTextField #txtDefaultUp placeholder="--Select Default Up--" text="N-5"
wait 0.5
tap Assign
wait 0.5
dump
expect alert: "Confirm"
alert Okay
wait 2.5
dump
expect screen: ViewController
quit
)");
  // run returns the number of failed steps; the collected output goes into the message so a
  // failure shows where the script went wrong.
  const int failures = driver.run(script);
  EXPECT_EQ(failures, 0) << out.str();
  EXPECT_FALSE(driver.stopped()) << out.str();
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "the form is gone too";
  auto sent = requestsTo(kInvitePath);
  // Exactly one request, so the confirmed alert sends the invitation once. The ASSERT also guards
  // the index below.
  ASSERT_EQ(sent.size(), 1u) << out.str();
  const auto form0 = sent[0].form();
  EXPECT_EQ(valuesOf(form0, "FirstName"), std::vector<std::string>{"Ann"});
  // The server gets values and not the shown texts: 3 for Vendor here, 1 for North and n5 for N-5
  // below.
  EXPECT_EQ(valuesOf(form0, "VisitorCategory"), std::vector<std::string>{"3"});
  EXPECT_EQ(valuesOf(form0, "ExpectedDate"), std::vector<std::string>{"05/03/2026"});
  EXPECT_EQ(valuesOf(form0, "ExpectedTime"), std::vector<std::string>{"14:07"});
  // The wheels' 1 and 30 arrive padded to two digits each.
  EXPECT_EQ(valuesOf(form0, "MeetingHours"), std::vector<std::string>{"01:30"});
  EXPECT_EQ(valuesOf(form0, "BuildingId"), std::vector<std::string>{"1"});
  EXPECT_EQ(valuesOf(form0, "DefaultUp"), std::vector<std::string>{"n5"});
}

TEST_F(VisitorAccessConsoleTest, ATickedBuildingIsAssignedAndTheScreenCloses) {
  server_.setJsonReply(kAssignPath, R"({"IsSuccess":true})");
  // Tower comes with floor G selected and F3 not, and its DefaultUp of 3 is the value of F3. The
  // script ticks the building and then chooses F3 as the up floor.
  openAssignment("E1", "Meera", R"({"IsSuccess":true,"BuildingList":[
    {"Text":"Tower","Value":"10","DefaultUp":"3","DefaultDown":"1",
     "FloorList":[{"Text":"G","Value":"1","IsSelected":true},{"Text":"F3","Value":"3"}]}]})");
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
  // The confirmation has to contain the name given to openAssignment, and Okay is what lets the
  // request go out.
  std::istringstream script(R"(dump
expect screen: TenantAssignAccessVC
tap Tower
wait 0.5
select txtFieldUpFloor F3
wait 0.5
tap Assign
wait 0.5
dump
expect Are you sure you want to assign these access to Meera?
alert Okay
wait 2.5
dump
expect screen: ViewController
quit
)");
  const int failures = driver.run(script);
  EXPECT_EQ(failures, 0) << out.str();
  EXPECT_FALSE(driver.stopped()) << out.str();
  // Only the root is left, so the screen closed itself after the successful reply.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  auto sent = requestsTo(kAssignPath);
  ASSERT_EQ(sent.size(), 1u) << out.str();
  // The employee id given on opening comes back unchanged in the request.
  EXPECT_EQ(valuesOf(sent[0].form(), "EmployeeId"), std::vector<std::string>{"E1"});
}

}  // namespace
}  // namespace screens_test
