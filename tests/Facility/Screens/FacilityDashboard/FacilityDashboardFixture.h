// The signed-in facility administrator with the facility dashboard as root,
// scripted location, dashboard, task-count and lookup replies, and readers
// of what the dashboard's table shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Facility/Network/NetworkReachability.h"
#include "Facility/Screens/FacilityDashboard/FacilityComplainsCell.h"
#include "Facility/Screens/FacilityDashboard/FacilityDashoboardVC.h"
#include "Facility/Screens/FacilityDashboard/FacilityParkingCell.h"
#include "Facility/Screens/FacilityDashboard/FacilityVisitorCell.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/VisionKit/DataScannerViewController.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {

// Scripts the test server's replies before each test, drives the dashboard through sign-in,
// reappearing and pull to refresh, then reads back the table's rows, the last toast and the
// requests made. A test calls openDashboard first: the helpers that read or drive the table use
// dashboard() without a null check. No screen is stored; each helper finds it again from the
// window's root controller. The request log is shared by the counting helpers, so their results
// cover what came after the last clear, which openDashboard does.
class FacilityDashboardFixture : public ScreensFixture {
 protected:
  using Reply = testsupport::FacilityTestServer::Reply;
  static constexpr const char* kLocationsPath = "/api/FacilityAdmin/BaseFacility";
  static constexpr const char* kDashboardPath = "/api/FacilityAdmin/Dashboard";
  static constexpr const char* kTaskCountPath = "/api/Complain/MyTaskCount";
  static constexpr const char* kCountPath = "/api/Notification/BroadCastNotificationCount";
  static constexpr const char* kLookupPath = "/api/FindVehicle/FindVehicleNumber";

  static constexpr const char* kOneLocation = R"({"IsSuccess":true,"LocationList":[{"Value":"A","Text":"Tower A"}]})";
  static constexpr const char* kTwoLocations =
      R"({"IsSuccess":true,"LocationList":[{"Value":"A","Text":"Tower A"},{"Value":"B","Text":"Tower B"}]})";
  // One parking tile (two vehicle types, one tenant) and one visitor tile.
  static constexpr const char* kTilesA =
      R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"Parking A","GlobalTile":[)"
      R"({"VehicalType":"0","Total":"10","Occupied":"4","Free":"6"},{"VehicalType":"1","Total":"20","Occupied":"5","Free":"15"}],)"
      R"("TenantTile":[{"TenantName":"Acme","ParkingTileList":[{"Total":"2","Occupied":"1","Free":"1"},{"Total":"3","Occupied":"0","Free":"3"}]}]}],)"
      R"("VisitorTileList":[{"TileName":"Visitors A","GlobalTile":{"Total":"7","In":"3","Out":"4"},)"
      R"("TenantTile":[{"TenantName":"Acme","Total":"2","In":"1","Out":"1"}]}]})";
  // Titles only, without the global or tenant figures, so the title tells which location's reply
  // is shown.
  static constexpr const char* kTilesB =
      R"({"IsSuccess":true,"ParkingTileList":[{"TileName":"Parking B"}],"VisitorTileList":[{"TileName":"Visitors B"}]})";
  // Three different numbers, so a count shown under the wrong label changes the row's text.
  static constexpr const char* kTaskCounts = R"({"IsSuccess":true,"TodayTotal":2,"AllTotal":5,"OverdueTotal":1})";

  // Gives no reply for kLookupPath and leaves kTwoLocations and kTilesB unused: a test that needs
  // them scripts them itself.
  void SetUp() override {
    ScreensFixture::SetUp();
    // The scanner's device state is reached through a static call, not through the fixture, so it
    // is reset here and again in TearDown to keep tests apart.
    visionkit::DataScannerViewController::resetDevice();
    server_.setJsonReply(kLocationsPath, kOneLocation);
    server_.setJsonReply(kDashboardPath, kTilesA);
    server_.setJsonReply(kTaskCountPath, kTaskCounts);
    server_.setJsonReply(kCountPath, R"({"IsSuccess":true,"Total":"4"})");
  }

  void TearDown() override {
    visionkit::DataScannerViewController::resetDevice();
    ScreensFixture::TearDown();
  }

  // Signs in as facility administrator: the root becomes the dashboard,
  // which loads once; the traffic of that load is cleared.
  void openDashboard() {
    signInAndConnect({"1", std::nullopt}, "F");
    // A failed ASSERT returns from this helper only; the calling test runs on unless it checks
    // HasFatalFailure().
    ASSERT_TRUE(dashboard());
    // The first load has to finish before the log is cleared, or its late requests would count as
    // the test's own.
    pump();
    server_.clearRequests();
    loaderCalls_.clear();
  }

  std::shared_ptr<uikit::NavigationController> navigation() {
    return std::dynamic_pointer_cast<uikit::NavigationController>(delegate()->window()->rootViewController());
  }
  std::shared_ptr<FacilityDashoboardVC> dashboard() {
    auto nav = navigation();
    if (!nav || nav->viewControllers().empty()) return nullptr;
    // The bottom of the stack, so the dashboard is found even while another screen is pushed over
    // it.
    return std::dynamic_pointer_cast<FacilityDashoboardVC>(nav->viewControllers().front());
  }
  std::shared_ptr<uikit::ViewController> topOfStack() {
    auto nav = navigation();
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().back() : nullptr;
  }

  // The rows the table shows: "P:<title>", "V:<title>", "C:<today>/<all>/<overdue>".
  std::vector<std::string> shownRows() {
    std::vector<std::string> rows;
    auto table = dashboard()->tblFacility();
    // Visible rows only: a row scrolled out of view is not listed.
    for (const auto& path : table->indexPathsForVisibleRows()) {
      auto cell = table->cellForRowAtIndexPath(path);
      if (auto p = std::dynamic_pointer_cast<FacilityParkingCell>(cell)) {
        rows.push_back("P:" + p->lbParkingTitle.lock()->text().value_or(""));
      } else if (auto v = std::dynamic_pointer_cast<FacilityVisitorCell>(cell)) {
        rows.push_back("V:" + v->lbParkingTitle.lock()->text().value_or(""));
      } else if (auto c = std::dynamic_pointer_cast<FacilityComplainsCell>(cell)) {
        rows.push_back("C:" + c->lblTodayValue.lock()->text().value_or("") + "/" +
                       c->lblAllTaskValue.lock()->text().value_or("") + "/" +
                       c->lblOverdueValue.lock()->text().value_or(""));
      } else {
        // Keeps the place of a cell of another kind, or of a null one, so the row count and
        // positions still match the table.
        rows.push_back("?");
      }
    }
    return rows;
  }

  // In request order with repeats kept; a dashboard request without a LocationId adds nothing.
  std::vector<std::string> requestedLocations() {
    std::vector<std::string> ids;
    for (const auto& r : server_.requests()) {
      if (r.path != kDashboardPath) continue;
      for (const auto& [k, v] : r.query()) {
        if (k == "LocationId") ids.push_back(v);
      }
    }
    return ids;
  }
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    // The comparison adds 1 or 0; the path must match whole.
    for (const auto& r : server_.requests()) n += r.path == path;
    return n;
  }

  // The last toast's text, and a mark to tell a new toast from an old one.
  static std::string lastToast() { return AppToastAlert::messageLabel()->text().value_or(""); }
  // Called before the action under test: if lastToast() still gives "-", no new text was set.
  static void markToast() { AppToastAlert::messageLabel()->setText("-"); }

  // Appears again (as after a pop) and lets the whole load finish.
  void reappear() {
    dashboard()->viewWillAppear(false);
    pump();
  }
  // Does not pump, so a test can check pulling() while the reply is held.
  void pull() {
    dashboard()->tblFacility()->triggerPullToRefresh();
  }
  bool pulling() {
    return dashboard()->tblFacility()->pullToRefreshView()->state() == uikit::PullToRefreshState::kLoading;
  }
  // Waits for n requests to the path (held replies).
  void waitForRequestsTo(const std::string& path, std::size_t n) {
    // n is the total since the last clear, not a number of further requests: with one already
    // logged, waiting for the next takes 2.
    ASSERT_TRUE(runUntil([&] { return requestsTo(path) >= n; }));
  }
};

}  // namespace screens_test
