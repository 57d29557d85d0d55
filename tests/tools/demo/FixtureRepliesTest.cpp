// The demo service's fixture against the app's own decoders: a reply the app
// would read differently (a renamed key, a wrong type) fails here, not in
// the middle of a walk.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Facility/Network/APIName.h"
#include "Facility/Network/ReplayTable.h"
#include "Facility/Support/StringHelpers.h"
#include "tests/support/InvitationCodeMaker.h"
#include "tests/tools/demo/DemoReplies.h"

namespace {

using nlohmann::json;

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

TEST(DemoFixtureTest, EveryServedEndpointHasAReplyThatDecodesIntoItsRecord) {
  const json fixture = demo_test::loadFixture();
  ASSERT_TRUE(fixture.is_object()) << "fixture missing or not JSON";
  const json& replies = fixture.at("replies");
  std::set<std::string> known;
  for (int i = 0; i < APIName::kCaseCount; ++i) {
    const APIName api(static_cast<APIName::Case>(i));
    known.insert(api.name());
    // Endpoints no screen requests are not served.
    if (api.apiCase() == APIName::Case::GetVersion || api.apiCase() == APIName::Case::RemoveToken) continue;
    SCOPED_TRACE(api.name());
    ASSERT_TRUE(replies.contains(api.name())) << "no reply for " << api.name();
    const json& body = replies.at(api.name());
    demo_test::expectDecodes(api.name(), body);
  }
  for (const auto& [name, body] : replies.items()) EXPECT_TRUE(known.count(name)) << "unknown endpoint " << name;
  // The token renewal is read field by field by the refresher.
  const json& token = replies.at("GetAccessToken");
  EXPECT_TRUE(token.at("AccessToken").is_string() && token.at("RefreshToken").is_string());
  EXPECT_TRUE(token.at("TokenExpiredIn").is_number_integer());
}

// What the walk relies on: readers check tags as digits, the key decrypts
// the air, no default floor is preselected, nothing is fetched off loopback,
// and the tenant starts with no open complaint.
TEST(DemoFixtureTest, FixtureKeepsTheRulesTheWalkReliesOn) {
  const json fixture = demo_test::loadFixture();
  ASSERT_TRUE(fixture.is_object());
  const std::string key = fixture.at("engineKey");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_TRUE(std::all_of(key.begin(), key.end(),
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(fixture.at("replies").at("initApi").at("key"), key);
  std::set<std::string> roles;
  for (const auto& account : fixture.at("accounts")) {
    roles.insert(account.at("role").get<std::string>());
    EXPECT_TRUE(allDigits(account.at("tagId"))) << account.dump();
    EXPECT_EQ(account.contains("password"), account.at("role") != "invited") << account.dump();
  }
  EXPECT_EQ(roles, (std::set<std::string>{"user", "tenantAdmin", "facilityAdmin", "invited"}));
  const json& replies = fixture.at("replies");
  EXPECT_EQ(replies.at("VerifySecurityCode").at("IsPasswordSet"), true);
  const json& login = replies.at("AuthenticateUser");
  EXPECT_TRUE(login.contains("ApiKey"));
  EXPECT_TRUE(replies.at("UserDashboard").contains("Name") && allDigits(replies.at("UserDashboard").at("TagId")));
  for (const char* list : {"DefaultUpList", "DefaultDownList"}) {
    for (const auto& entry : replies.at("BaseVisitor").at(list)) EXPECT_EQ(entry.at("IsChecked"), false) << list;
  }
  // Image addresses absent or on loopback, wherever they sit.
  std::function<void(const json&)> scan = [&](const json& v) {
    if (v.is_object()) {
      for (const auto& [k, child] : v.items()) {
        if (k.find("Image") != std::string::npos && child.is_string() && !child.get<std::string>().empty()) {
          EXPECT_EQ(child.get<std::string>().rfind("http://127.0.0.1", 0), 0u) << k;
        }
        scan(child);
      }
    } else if (v.is_array()) {
      for (const auto& child : v) scan(child);
    }
  };
  scan(replies);
  EXPECT_EQ(replies.at("ComplainCount").at("ComplainCount"), 0);
  for (const auto& c : replies.at("ComplainList").at("lstComplainList")) EXPECT_NE(c.value("Status", ""), "Open");
  for (const auto& t : fixture.at("tasks")) EXPECT_NE(t.at("TenantID").dump(), fixture.at("tenantId").get<std::string>());
}

// What every screen needs to show something: employees enough for three
// pages, with each access flag both on and off (the first by name without
// floor access, which the walk gives); photos served by no one; buildings
// with floors for access and for visitors, whose default floors name them;
// a registered vehicle with its owner; places and categories by name.
TEST(DemoFixtureTest, FixtureHasSomethingForEveryScreen) {
  const json fixture = demo_test::loadFixture();
  ASSERT_TRUE(fixture.is_object());
  const json& employees = fixture.at("employees");
  EXPECT_GE(employees.size(), 25u);
  std::set<std::string> ids;
  for (const char* flag : {"IsTagAssigned", "IsFloorAccess", "IsParkingAccess", "IsVisitorAssignAccess"}) {
    std::set<bool> seen;
    for (const auto& e : employees) seen.insert(e.at(flag).get<bool>());
    EXPECT_EQ(seen.size(), 2u) << flag;
  }
  std::string first;
  for (const auto& e : employees) {
    EXPECT_TRUE(ids.insert(e.at("EmployeeId").get<std::string>()).second) << e.dump();
    EXPECT_FALSE(e.contains("EmployeeUrl")) << "a photo the service does not serve: " << e.dump();
    if (first.empty() || e.at("EmployeeName").get<std::string>() < first) first = e.at("EmployeeName");
  }
  for (const auto& e : employees) {
    if (e.at("EmployeeName") == first) {
      EXPECT_EQ(e.at("IsFloorAccess"), false) << first;
    }
  }
  std::set<std::string> buildings;
  for (const auto& b : fixture.at("access").at("BuildingList")) {
    EXPECT_FALSE(b.at("FloorList").empty());
    buildings.insert(b.at("Value").get<std::string>());
  }
  const json& visitor = fixture.at("replies").at("BaseVisitor");
  EXPECT_FALSE(visitor.at("BuildingList").empty());
  for (const char* list : {"DefaultUpList", "DefaultDownList"}) {
    for (const auto& entry : visitor.at(list)) EXPECT_TRUE(buildings.count(entry.at("BuidlingID"))) << entry.dump();
  }
  const json& vehicle = fixture.at("vehicles").at(0);
  EXPECT_FALSE(vehicle.at("VehicleNumber").get<std::string>().empty());
  EXPECT_FALSE(vehicle.at("EmpList").empty());
  demo_test::expectDecodes("FindVehicleNumber", json{{"IsSuccess", true}, {"VehicleNumber", vehicle.at("VehicleNumber")},
                                                     {"EmpList", vehicle.at("EmpList")}});
  demo_test::expectDecodes("GetBroadCastNotification",
                           json{{"IsSuccess", true}, {"BroadCastNotificationList", fixture.at("notifications")}});
  std::set<long long> places;
  for (const auto& p : fixture.at("places")) places.insert(p.at("ID").get<long long>());
  EXPECT_EQ(places, (std::set<long long>{1, 2, 3}));  // the complaint form's fixed places
  for (long long place : places) EXPECT_FALSE(fixture.at("categories").at(std::to_string(place)).empty()) << place;
  for (const auto& t : fixture.at("tasks")) {
    EXPECT_TRUE(places.count(t.at("FacilityTypeID").get<long long>())) << t.dump();
  }
}

// Each account's code names the server, tenant and account, and the app's
// own decoder reads it back; the port is part of the address.
TEST(DemoFixtureTest, InvitationCodesDecryptIntoTheirThreeFields) {
  const json fixture = demo_test::loadFixture();
  ASSERT_TRUE(fixture.is_object());
  const std::string tenant = fixture.at("tenantId");
  for (const auto& account : fixture.at("accounts")) {
    const std::string id = std::to_string(account.at("empId").get<long long>());
    const std::string code = testsupport::InvitationCodeMaker::forServer("http://127.0.0.1:40123", tenant, id);
    EXPECT_EQ(StringHelpers::decryptedInvitationCode(code), "http://127.0.0.1:40123@#$" + tenant + "@#$" + id);
  }
}

}  // namespace
