// The demo service over the real fixture, asked as the program asks it: what
// it computes decodes into the app's records, and what a run changes (access,
// complaints, tasks) shows in the later replies.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/demo/DemoReplies.h"
#include "tools/demo/DemoRecords.h"
#include "tools/demo/DemoService.h"

namespace {

using nlohmann::json;

// Turns a JSON object into a form body. An array becomes one key[]=value pair per element, so a
// FourWheelerParkingList of "32" is sent as FourWheelerParkingList[]=32, and an empty array sends
// nothing. Values must be strings or arrays of strings, since get<std::string> throws on a number
// or a boolean. Only values are percent-encoded.
std::string formOf(const json& fields) {
  std::string form;
  for (const auto& [key, value] : fields.items()) {
    const auto add = [&form](const std::string& k, const std::string& v) {
      form += (form.empty() ? "" : "&") + k + "=" + demo_test::formValue(v);
    };
    if (value.is_array()) {
      for (const auto& v : value) add(key + "[]", v.get<std::string>());
    } else {
      add(key, value.get<std::string>());
    }
  }
  return form;
}

// The service on a fixed day, signed in as the accounts the program uses.
class DemoRecordsTest : public ::testing::Test {
 protected:
  // Each test gets its own service, so access given or complaints raised in one test do not reach
  // another. The fixed day keeps the today and overdue counts the same whenever the tests run. An
  // unread fixture is discarded JSON, not an object, and stops the setup before the service is
  // built.
  void SetUp() override {
    fixture = demo_test::loadFixture();
    ASSERT_TRUE(fixture.is_object());
    service = std::make_unique<demo::DemoService>(fixture, nullptr, "15/06/2026");
    tenant = signIn("ravi@demo.test", "tenant-102");
    staff = signIn("meera@demo.test", "facility-103");
  }
  std::string signIn(const std::string& user, const std::string& password) {
    // Signing in goes through call like any other request, with an empty token so that no
    // Authorization header is sent. A refused sign-in returns an empty token.
    const json reply = call("AuthenticateUser", "POST", "/api/Authenticate/AuthenticateUser",
                            {{"UserName", user}, {"Password", password}}, "");
    return reply.value("AccessToken", "");
  }
  // The reply of one request, checked against the endpoint's record.
  json call(const std::string& endpoint, const std::string& method, const std::string& path, const json& fields,
            const std::string& token) {
    // The request is handed straight to the service's handle, with no socket between. path stays
    // bare while target also carries the query.
    testsupport::FacilityTestServer::RecordedRequest request;
    request.method = method;
    request.path = path;
    request.target = path;
    // A GET sends its fields in the query, as in /api/Tenant/BaseAssignAccess?id=1001; other
    // methods send the same encoding in the body.
    if (method == "GET" && !fields.empty()) {
      request.target += "?" + formOf(fields);
    } else {
      request.body = formOf(fields);
    }
    if (!token.empty()) request.headers.emplace("Authorization", "Bearer " + token);
    const auto reply = service->handle(request);
    const json body = json::parse(reply.body, nullptr, false);
    // Status 200 is expected of refusals too: an unknown employee or a second closing is answered
    // with IsSuccess false, not with an HTTP error.
    EXPECT_EQ(reply.status, 200) << endpoint << ": " << reply.body;
    demo_test::expectDecodes(endpoint, body);
    return body;
  }
  json employees(const json& choices) {
    // Defaults for a first page, unfiltered and sorted by name; update replaces just the keys a
    // test names. Passing PageNo "3" leaves the other six fields at "0".
    json fields{{"PageNo", "1"}, {"SortOn", "0"}, {"SortDesc", "0"}, {"IsTagAssigned", "0"},
                {"IsFloorAccess", "0"}, {"IsParkingAccess", "0"}, {"IsVisitorAssignAccess", "0"}};
    if (choices.is_object()) fields.update(choices);
    return call("ManageFacility", "POST", "/api/Tenant/ManageFacility", fields, tenant);
  }
  // An entry without a name still adds an empty string, so the size of the result is the number of
  // employees on the page.
  static std::vector<std::string> names(const json& reply) {
    std::vector<std::string> out;
    for (const auto& e : reply.value("EmployeeList", json::array())) out.push_back(e.value("EmployeeName", ""));
    return out;
  }

  json fixture;
  std::unique_ptr<demo::DemoService> service;
  std::string tenant, staff;
};

// 27 employees in pages of ten, by name or id either way; each filter
// narrows the list and the total; a page past the end is empty.
TEST_F(DemoRecordsTest, TheEmployeeListPagesSortsAndFilters) {
  ASSERT_FALSE(tenant.empty());
  const json first = employees(json::object());
  EXPECT_EQ(first["TotalRecords"], "27");
  EXPECT_EQ(names(first).size(), 10u);
  EXPECT_EQ(names(first).front(), "Aarav Mehta");
  // Pages of ten put employees 21 to 27 on the third page, hence 7; a fourth would begin at 31,
  // past the end.
  EXPECT_EQ(names(employees({{"PageNo", "3"}})).size(), 7u);
  EXPECT_TRUE(names(employees({{"PageNo", "4"}})).empty());
  EXPECT_EQ(employees({{"SortOn", "1"}, {"SortDesc", "1"}})["EmployeeList"][0]["EmployeeId"], "1027");
  // SortOn stays at its default "0" here, so this is the descending order by name, where the line
  // before sorts by ID.
  EXPECT_EQ(names(employees({{"SortDesc", "1"}})).front(), "Zoya Mirza");
  // Collects the distinct totals of the four filters. If the service applied the same filter
  // whichever flag was sent, the set would hold one value and the last check would fail.
  std::set<std::string> totals;
  for (const char* flag : {"IsTagAssigned", "IsFloorAccess", "IsParkingAccess", "IsVisitorAssignAccess"}) {
    SCOPED_TRACE(flag);
    const json only = employees({{flag, "1"}});
    // TotalRecords is text in the reply, so it is converted before comparing. A total strictly
    // between 0 and 27 shows that the filter kept some employees and dropped others.
    const long long total = std::stoll(only["TotalRecords"].get<std::string>());
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 27);
    for (const auto& e : only["EmployeeList"]) EXPECT_EQ(e[flag], true);
    totals.insert(only["TotalRecords"]);
  }
  EXPECT_GT(totals.size(), 1u);
}

// The access an employee may be given, as it stands; an assignment replaces
// it and shows in the employee's flags.
TEST_F(DemoRecordsTest, AccessAssignedIsWhatTheNextRepliesShow) {
  const json before = call("BaseAssignAccess", "GET", "/api/Tenant/BaseAssignAccess", {{"id", "1001"}}, tenant);
  ASSERT_EQ(before["BuildingList"].size(), 2u);
  // Establishes the starting point: employee 1001 has no floor of the first building, so the ticks
  // found later come from the assignment.
  for (const auto& f : before["BuildingList"][0]["FloorList"]) EXPECT_EQ(f["IsSelected"], false);
  EXPECT_EQ(names(employees({{"IsFloorAccess", "1"}})).front(), "Bhavna Iyer");

  // Building access travels as JSON text in a single form field, while the parking list below is
  // sent as repeated form keys.
  const json buildings = json::array({{{"BuildingId", "1"}, {"DefaultUp", "2"}, {"DefaultDown", "1"},
                                       {"FloorList", {"1", "2"}}}});
  const json assigned = call("AssignAccess", "POST", "/api/Tenant/AssignAccess",
                             {{"EmployeeId", "1001"}, {"StrBuildingList", buildings.dump()},
                              {"FourWheelerParkingList", {"32"}}},
                             tenant);
  EXPECT_EQ(assigned["IsSuccess"], true);
  const json after = call("BaseAssignAccess", "GET", "/api/Tenant/BaseAssignAccess", {{"id", "1001"}}, tenant);
  const json& north = after["BuildingList"][0];
  EXPECT_EQ(north["DefaultUp"], "2");
  EXPECT_EQ(north["DefaultDown"], "1");
  // Gathers only the selected floors, so the comparison also fails if a floor that was not asked
  // for is ticked.
  std::vector<std::string> ticked;
  for (const auto& f : north["FloorList"]) {
    if (f["IsSelected"] == true) ticked.push_back(f["Value"]);
  }
  EXPECT_EQ(ticked, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(after["FourWheelerParkingList"][1]["IsSelected"], true);
  // Under this filter Bhavna Iyer came first before the assignment. Aarav Mehta sorts ahead of
  // her, so his name at the front shows that the list follows the new access.
  EXPECT_EQ(names(employees({{"IsFloorAccess", "1"}})).front(), "Aarav Mehta");
  EXPECT_EQ(names(employees({{"IsParkingAccess", "1"}})).front(), "Aarav Mehta");

  EXPECT_EQ(call("AssignAccess", "POST", "/api/Tenant/AssignAccess",
                 {{"EmployeeId", "9999"}, {"StrBuildingList", "[]"}}, tenant)["IsSuccess"],
            false);
  EXPECT_EQ(call("BaseAssignAccess", "GET", "/api/Tenant/BaseAssignAccess", {{"id", "9999"}}, tenant)["IsSuccess"],
            false);
}

// A complaint raised by the tenant is counted open, listed with its place
// and category by name, is a task of the facility staff with its photos,
// and once closed leaves the tasks and the count.
TEST_F(DemoRecordsTest, AComplaintIsRaisedListedClosedAndLeavesTheTasks) {
  // The tenant starts at zero although the fixture already holds two tasks for the staff, so a
  // count of 1 after the save can only be this complaint.
  EXPECT_EQ(call("ComplainCount", "GET", "/api/Complain/ComplainCount", json::object(), tenant)["ComplainCount"], 0);
  const json categories = call("ComplainCategory", "POST", "/api/Complain/ComplainCategory", {{"FTID", "3"}}, tenant);
  ASSERT_FALSE(categories["lstComplainCategory"].empty());
  EXPECT_EQ(categories["lstComplainCategory"][0]["Name"], "Lift");
  const json photos = json::array({"iVBORw0KGgo="});
  // The visit is set for 16/06/2026, the day after the service's fixed day, so the new task is
  // neither due today nor overdue. Type 3 and mapping 31 come back by name in the list as
  // "Building" and "Lift".
  EXPECT_EQ(call("ComplainSave", "POST", "/api/Complain/ComplainSave",
                 {{"FacilityTypeID", "3"}, {"ComplainMappingID", "31"}, {"VisitDate", "16/06/2026"},
                  {"VisitTime", "10:30"}, {"Remark", "The lift stops"}, {"StrImgupload", photos.dump()}},
                 tenant)["IsSuccess"],
            true);
  EXPECT_EQ(call("ComplainCount", "GET", "/api/Complain/ComplainCount", json::object(), tenant)["ComplainCount"], 1);
  const json raised = call("ComplainList", "POST", "/api/Complain/ComplainList", json::object(), tenant);
  ASSERT_EQ(raised["lstComplainList"].size(), 1u);
  EXPECT_EQ(raised["lstComplainList"][0]["ComplainFor"], "Building");
  EXPECT_EQ(raised["lstComplainList"][0]["TypeOfComplain"], "Lift");
  EXPECT_EQ(raised["lstComplainList"][0]["Status"], "Open");
  EXPECT_TRUE(call("ComplainList", "POST", "/api/Complain/ComplainList", {{"StatusFilter", "2"}}, tenant)["lstComplainList"]
                  .empty());
  EXPECT_EQ(call("ComplainList", "POST", "/api/Complain/ComplainList", {{"MonthFilter", "06-2026"}}, tenant)["lstComplainList"]
                .size(),
            1u);

  // The staff's tasks: the fixture's (one today, one overdue) and this one.
  const json counts = call("MyTaskCount", "GET", "/api/Complain/MyTaskCount", json::object(), staff);
  // The fixture's two tasks and the new one make 3; the today and overdue counts stay at 1 each
  // because the new visit is tomorrow.
  EXPECT_EQ(counts["AllTotal"], 3);
  EXPECT_EQ(counts["TodayTotal"], 1);
  EXPECT_EQ(counts["OverdueTotal"], 1);
  // Asks for the staff's tasks by status, with extra filters merged over it. The reference capture
  // means each call sees the service as it stands at that moment.
  auto tasks = [&](const char* status, const json& more = json::object()) {
    json fields{{"TaskStatus", status}};
    fields.update(more);
    return call("CloseComplainList", "POST", "/api/Complain/CloseComplainList", fields, staff)["lstComplainList"];
  };
  EXPECT_EQ(tasks("A").size(), 3u);
  EXPECT_EQ(tasks("T").size(), 1u);
  EXPECT_EQ(tasks("o").size(), 1u);
  EXPECT_EQ(tasks("A", {{"ComplainFilter", "1"}}).size(), 1u);
  const json mine = tasks("A", {{"ComplainFilter", "3"}, {"MonthFilter", "06-2026"}});
  std::string id;
  // The service chooses the ID, so the new task is found by its tenant's name among those the
  // filters leave.
  for (const auto& t : mine) {
    if (t["Tenant"] == "Acme Offices") id = t["ID"];
  }
  ASSERT_FALSE(id.empty()) << mine.dump();
  const json details = call("CloseComplainGet", "POST", "/api/Complain/CloseComplainGet", {{"ID", id}}, staff);
  EXPECT_EQ(details["Remark"], "The lift stops");
  EXPECT_EQ(details["FacilityType"], "Building");
  // The photo was sent as bare Base64 and comes back with the data:image/png;base64, prefix in
  // front.
  EXPECT_EQ(details["ImageUpload"], json::array({"data:image/png;base64,iVBORw0KGgo="}));
  const json close{{"TenantID", "12"}, {"ID", id}, {"Remark", "Cable replaced"}, {"FacilityType", "Building"},
                   {"StrImgupload", "[]"}};
  EXPECT_EQ(call("CloseComplainSave", "POST", "/api/Complain/CloseComplainSave", close, staff)["IsSuccess"], true);
  // Closing the same complaint again is refused, and the 2 tasks left below are 3 minus one, not
  // two.
  EXPECT_EQ(call("CloseComplainSave", "POST", "/api/Complain/CloseComplainSave", close, staff)["IsSuccess"], false);
  EXPECT_EQ(tasks("A").size(), 2u);
  EXPECT_EQ(call("ComplainCount", "GET", "/api/Complain/ComplainCount", json::object(), tenant)["ComplainCount"], 0);
  // A closed complaint drops out of the open count but stays in the tenant's list, where its
  // status changes.
  EXPECT_EQ(call("ComplainList", "POST", "/api/Complain/ComplainList", json::object(), tenant)["lstComplainList"][0]["Status"],
            "Closed");
}

// The camera's vehicle is found however its number is spaced or cased;
// another is not. The notification count is the number of notifications.
TEST_F(DemoRecordsTest, VehiclesAndNotificationsAnswerFromTheFixture) {
  const std::string plate = fixture["vehicles"][0]["VehicleNumber"];
  // Three spellings of the same number: as the fixture has it, as plateKey reduces it, and in
  // lower case with different spacing. All must lead to the same owner.
  for (const std::string& asked : {plate, demo::DemoRecords::plateKey(plate), std::string("mh12 ab1234")}) {
    SCOPED_TRACE(asked);
    const json found = call("FindVehicleNumber", "POST", "/api/FindVehicle/FindVehicleNumber",
                            {{"VehicleNumber", asked}}, staff);
    EXPECT_EQ(found["IsSuccess"], true);
    EXPECT_EQ(found["EmpList"][0]["EmpName"], "Chetan Rao");
  }
  EXPECT_EQ(call("FindVehicleNumber", "POST", "/api/FindVehicle/FindVehicleNumber", {{"VehicleNumber", "KA01XY9999"}},
                 staff)["Message"],
            "Vehicle not registered");
  const json list = call("GetBroadCastNotification", "GET", "/api/Notification/GetBroadCastNotification",
                         json::object(), staff);
  const json count = call("BroadCastNotificationCount", "GET", "/api/Notification/BroadCastNotificationCount",
                          json::object(), staff);
  // Total is text, so the list's size is turned into text for the comparison. The check after it
  // keeps two empty answers from passing as agreement.
  EXPECT_EQ(count["Total"], std::to_string(list["BroadCastNotificationList"].size()));
  EXPECT_GT(list["BroadCastNotificationList"].size(), 0u);
}

// Covers a step over the year's end and a step back into February of a leap year: 2028 has a 29th,
// so the day before 01/03/2028 is 29/02/2028. Text that is not a date comes back unchanged.
TEST(DemoRecordsDays, DaysMoveAcrossMonthsAndYears) {
  EXPECT_EQ(demo::DemoRecords::dayFrom("31/12/2026", 1), "01/01/2027");
  EXPECT_EQ(demo::DemoRecords::dayFrom("01/03/2028", -1), "29/02/2028");
  EXPECT_EQ(demo::DemoRecords::dayFrom("not a day", 3), "not a day");
}

}  // namespace
