// The signed-in tenant administrator with the tenant dashboard as root,
// scripted allotted, complaint-count and employee-page replies, and readers
// of what the two tables show and what the employee requests carried.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Facility/Network/NetworkReachability.h"
#include "Facility/Screens/TenantDashboard/FacilityManageComplainCell.h"
#include "Facility/Screens/TenantDashboard/FacilityRaiseComplainCell.h"
#include "Facility/Screens/TenantDashboard/TenantBuildingCell.h"
#include "Facility/Screens/TenantDashboard/TenantDashboardVC.h"
#include "Facility/Screens/TenantDashboard/TenantParkingCell.h"
#include "Facility/Screens/TenantDashboard/UserCell.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {

// Most helpers read through dashboard() without a null check, so a test calls openDashboard()
// first. Requests are counted from the last clearRequests(), which is why tests clear them just
// before the step they measure.
class TenantDashboardFixture : public ScreensFixture {
 protected:
  using Reply = testsupport::FacilityTestServer::Reply;
  using Rows = std::vector<std::string>;
  // These paths serve twice, to script a reply and to pick out the recorded requests, and requests
  // are matched by plain equality.
  static constexpr const char* kAllottedPath = "/api/Tenant/AllotedFacility";
  static constexpr const char* kCountPath = "/api/Complain/ComplainCount";
  static constexpr const char* kEmployeesPath = "/api/Tenant/ManageFacility";

  // Two buildings (the second without floors), two parking tiles and the
  // identity counters.
  static constexpr const char* kAllotted =
      R"({"IsSuccess":true,"BuildingList":[{"Text":"North","Value":"1","FloorList":[{"Value":"10","Text":"G"},)"
      R"({"Value":"11","Text":"1"}]},{"Text":"South","Value":"2"}],)"
      R"("ParkingTileList":[{"TileName":"Car park","OccupancyList":[{"Total":"10","Occupied":"4","Free":"6"}]},)"
      R"({"TileName":"Bike park"}],)"
      R"("IdentityList":[{"IdentityType":"P","Total":"5","Occupied":"2","Free":"3"}]})";
  static constexpr const char* kOpenComplaints = R"({"IsSuccess":true,"ComplainCount":3})";

  // The base class is set up first, then the default replies go in before any sign-in, because
  // signing in already loads the Allotted tab. Tests overwrite single replies later. The default
  // employee page holds E0 and E1 with a total of 2, so one page completes the list.
  void SetUp() override {
    ScreensFixture::SetUp();
    server_.setJsonReply(kAllottedPath, kAllotted);
    server_.setJsonReply(kCountPath, kOpenComplaints);
    server_.setJsonReply(kEmployeesPath, page(0, 2, "2"));
  }

  // A page of employees "E<first>" … of the given size, with TotalRecords
  // (none: the key is left out).
  static std::string page(int first, int size, std::optional<std::string> total) {
    // The id is 100 plus the index, so page(10, 10, "25") gives E10 to E19 with ids 110 to 119.
    // The comma goes in front of each entry but the first, which keeps an empty page valid JSON.
    std::string list;
    for (int i = first; i < first + size; ++i) {
      if (!list.empty()) list += ",";
      list += R"({"EmployeeId":")" + std::to_string(100 + i) + R"(","EmployeeName":"E)" + std::to_string(i) +
              R"(","InvitationStatus":"1"})";
    }
    std::string body = R"({"IsSuccess":true,"EmployeeList":[)" + list + "]";
    // The total is sent as a quoted string, so a test can also send "x" or "+2".
    if (total) body += R"(,"TotalRecords":")" + *total + "\"";
    return body + "}";
  }

  // Signs in as tenant administrator: the root becomes the dashboard,
  // which loads its Allotted tab once; that traffic is cleared.
  void openDashboard() {
    // A failed ASSERT here ends this helper alone; the calling test goes on.
    signInAndConnect({std::nullopt, "1"}, "T");
    ASSERT_TRUE(dashboard());
    pump();
    runFor(0.5);
    server_.clearRequests();
    loaderCalls_.clear();
  }

  std::shared_ptr<uikit::NavigationController> navigation() {
    return std::dynamic_pointer_cast<uikit::NavigationController>(delegate()->window()->rootViewController());
  }
  // Looks at the bottom of the stack, so it still finds the dashboard while another screen is
  // pushed over it. Null when the root is some other screen, as after a role change.
  std::shared_ptr<TenantDashboardVC> dashboard() {
    auto nav = navigation();
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<TenantDashboardVC>(nav->viewControllers().front());
  }
  std::shared_ptr<uikit::ViewController> topOfStack() {
    auto nav = navigation();
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().back() : nullptr;
  }

  // The Allotted rows shown: "B:<buildings>", "P:<title>", "I:<title>",
  // "Raise", or the open count's text.
  Rows allottedRows() {
    // Covers the visible rows, so a row below the screen edge would be missing from the result.
    Rows rows;
    auto table = dashboard()->tblAlloted.lock();
    for (const auto& path : table->indexPathsForVisibleRows()) {
      auto cell = table->cellForRowAtIndexPath(path);
      if (auto b = std::dynamic_pointer_cast<TenantBuildingCell>(cell)) {
        rows.push_back("B:" + std::to_string(b->arrBuilding.size()));
      } else if (auto p = std::dynamic_pointer_cast<TenantParkingCell>(cell)) {
        // Parking and identity rows use the same cell class, and the title alone tells them apart:
        // "Car park" becomes "P:Car park", while kIdentityTitle gets "I:".
        const std::string title = p->lbTitle.lock()->text().value_or("");
        rows.push_back((title == TenantParkingCell::kIdentityTitle ? "I:" : "P:") + title);
      } else if (std::dynamic_pointer_cast<FacilityRaiseComplainCell>(cell)) {
        rows.push_back("Raise");
      } else if (auto m = std::dynamic_pointer_cast<FacilityManageComplainCell>(cell)) {
        rows.push_back(m->lblOpenCount.lock()->text().value_or(""));
      } else {
        rows.push_back("?");
      }
    }
    return rows;
  }

  // The employee names the Manage table shows.
  Rows employeeRows() {
    Rows rows;
    auto table = dashboard()->tblManage.lock();
    const long n = table->numberOfRowsInSection(0);
    for (long i = 0; i < n; ++i) {
      // Each row is scrolled into view first, since a table view keeps cells for the rows on
      // screen. The table is left at its last row, so a caller that wants an earlier cell must
      // scroll back.
      table->scrollToRowAtIndexPath({0, i}, uikit::TableViewScrollPosition::kNone, false);
      auto cell = std::dynamic_pointer_cast<UserCell>(table->cellForRowAtIndexPath({0, i}));
      rows.push_back(cell ? cell->lbName.lock()->text().value_or("") : "?");
    }
    return rows;
  }

  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == path;
    return n;
  }
  // The form of each employee request, in order.
  std::vector<std::map<std::string, std::string>> employeeRequests() {
    // A map makes the comparison independent of field order; if a key were sent twice, the later
    // value would win.
    std::vector<std::map<std::string, std::string>> forms;
    for (const auto& r : server_.requests()) {
      if (r.path != kEmployeesPath) continue;
      std::map<std::string, std::string> form;
      for (const auto& [k, v] : r.form()) form[k] = v;
      forms.push_back(form);
    }
    return forms;
  }
  // A request without PageNo shows as "?" rather than being dropped, so the number of entries
  // equals the number of requests.
  Rows requestedPages() {
    Rows pages;
    for (const auto& form : employeeRequests()) {
      auto it = form.find("PageNo");
      pages.push_back(it == form.end() ? "?" : it->second);
    }
    return pages;
  }
  // Waits for the request to reach the server, not for its reply, so it also works while the reply
  // is held.
  void waitForRequestsTo(const std::string& path, std::size_t n) {
    ASSERT_TRUE(runUntil([&] { return requestsTo(path) >= n; }));
  }

  void tapTab(bool allotted) {
    auto button = allotted ? dashboard()->btnAllottedFacility.lock() : dashboard()->btnManageFacility.lock();
    ASSERT_TRUE(button && button->tap());
    pump();
  }
  void showManage() {
    tapTab(false);
    runFor(0.3);
  }
  void more() {
    dashboard()->tblManage.lock()->triggerInfiniteScrolling();
    pump();
  }
  // Calls the appearance hook directly, without a push and pop.
  void reappear() {
    dashboard()->viewWillAppear(false);
    pump();
  }
  bool pulling(const std::weak_ptr<uikit::TableView>& table) {
    return table.lock()->pullToRefreshView()->state() == uikit::PullToRefreshState::kLoading;
  }
  bool loadingMore() {
    return dashboard()->tblManage.lock()->infiniteScrollingView()->state() == uikit::InfiniteScrollingState::kLoading;
  }
  static std::string lastToast() { return AppToastAlert::messageLabel()->text().value_or(""); }
  // Puts in a marker before the step under test: if lastToast() still gives "-" afterwards, no
  // toast has written its text since.
  static void markToast() { AppToastAlert::messageLabel()->setText("-"); }
  // Does nothing but pump when no alert is up, so it does not prove that one was shown.
  void dismissAlert() {
    if (auto alert = alertOnScreen()) alert->dismiss(false);
    pump();
  }
};

}  // namespace screens_test
