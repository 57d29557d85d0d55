/*
 * Runs the dashboard from the screen's appearance to the popups that follow a scan. Each
 * appearance requests the locations; the reply selects one and starts a load, which stores its
 * tiles in arrDashboardData, then asks for the task count and redraws the table when the dispatch
 * group is empty. The reply handlers are static and take a weak reference, so a late reply finds
 * either a living screen or nothing to change. A recognised plate number goes to a vehicle lookup,
 * whose popup can reopen the live scanner or open the number screen.
 */
#include "Facility/Screens/FacilityDashboard/FacilityDashoboardVC.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Screens/Common/DashboardNavigation.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/FacilityTaskListVC.h"
#include "Facility/Screens/FacilityDashboard/FacilityComplainsCell.h"
#include "Facility/Screens/FacilityDashboard/FacilityParkingCell.h"
#include "Facility/Screens/FacilityDashboard/FacilityVisitorCell.h"
#include "Facility/Screens/Vehicles/NumberScannerVC.h"
#include "Facility/Screens/Vehicles/VehicleLookupPopup.h"
#include "Facility/Screens/Vehicles/VehicleNumberText.h"
#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Services/FailureToast.h"
#include "Facility/Services/NotificationCountRefresher.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

constexpr const char* kSuccess = "Success";
constexpr double kEstimatedRowHeight = 100.0;

// Shows the error alert and returns false when the response has no value. Callers may dereference
// response.value only after a true result.
template <class R>
bool decoded(const std::shared_ptr<FacilityDashoboardVC>& screen, const DataResponse<R>& response) {
  if (response.value) return true;
  showResponseErrorAlert(screen, std::nullopt, {AAction::Ok}, nullptr, response);
  return false;
}

// Presenting over the current context keeps the screen underneath in view. Both styles have to be
// set before the controller is presented.
void styleModal(const uikit::ViewControllerPtr& controller) {
  controller->modalPresentationStyle = uikit::ModalPresentationStyle::kOverCurrentContext;
  controller->modalTransitionStyle = uikit::ModalTransitionStyle::kCrossDissolve;
}

// A count that the reply left out is shown as 0.
std::string countText(const std::optional<std::int64_t>& value) { return std::to_string(value.value_or(0)); }

}  // namespace

// ---- outlets ----

void FacilityDashoboardVC::setTxtLocation(const std::shared_ptr<uikit::TextField>& field) {
  txtLocation_ = field;
  // The field starts collapsed, and only a reply with two or more locations opens it.
  if (field) showLocationField(false);
}

void FacilityDashoboardVC::setTblFacility(const std::shared_ptr<uikit::TableView>& table) {
  tblFacility_ = table;
  if (!table) return;
  // Each nib's name doubles as its reuse identifier, and tableViewCellForRowAtIndexPath dequeues
  // by the same constants, so the two places must agree.
  table->registerNib(uikit::Nib::named(FacilityParkingCell::kNibName), FacilityParkingCell::kNibName);
  table->registerNib(uikit::Nib::named(FacilityVisitorCell::kNibName), FacilityVisitorCell::kNibName);
  table->registerNib(uikit::Nib::named(FacilityComplainsCell::kNibName), FacilityComplainsCell::kNibName);
  table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
  // Each tile is as tall as its chosen tab needs.
  table->rowHeight = uikit::TableView::kAutomaticDimension;
  table->estimatedRowHeight = kEstimatedRowHeight;
  // The table keeps this handler, so a strong reference to the screen could keep both alive for
  // good.
  std::weak_ptr<FacilityDashoboardVC> weak = sharedAs<FacilityDashoboardVC>();
  table->addPullToRefreshWithActionHandler([weak] {
    if (auto self = weak.lock()) self->loadDashboard();
  });
}

void FacilityDashoboardVC::showLocationField(bool shown) {
  auto field = txtLocation();
  if (!field) return;
  // Only the collapsing call depends on shown. The top spaces of the field and of the table are
  // set to the same 15 points either way.
  CollapsingConstraints::setHiddenCollapsing(field, !shown, uikit::LayoutAttribute::kHeight);
  CollapsingConstraints::setConstraintConstant(field, uikit::LayoutAttribute::kTop, true, kTopSpace);
  if (auto table = tblFacility()) {
    CollapsingConstraints::setConstraintConstant(table, uikit::LayoutAttribute::kTop, true, kTopSpace);
  }
}

void FacilityDashoboardVC::stopPullToRefresh() {
  if (auto table = tblFacility(); table && table->pullToRefreshView()) table->pullToRefreshView()->stopAnimating();
}

// ---- life cycle ----

void FacilityDashoboardVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  facilityAdminTypeRightBarButtonsItemDelegate = sharedAs<FacilityDashoboardVC>();
}

// Runs at every appearance, not just the first. Coming back from a pushed screen therefore fetches
// the locations again, and a list of several starts over with its first entry selected.
void FacilityDashoboardVC::viewWillAppear(bool animated) {
  SuperViewController::viewWillAppear(animated);
  setupNavigationBar(kTitle);
  Weak weak = sharedAs<FacilityDashoboardVC>();
  ViewModelLoader::show();
  vmBaseFacility->requestBaseFacility(
      [weak](DataResponse<MDLBaseFacility> response) { handleLocationList(weak, response); },
      [] { ViewModelLoader::hide(); });
  (void)platform::UserDefaults::standard().setInteger(0, TarneloBLEKeys::shouldAllowPunch);
  ViewModelLoader::show();
  // No member holds this object. The reply closure captures it and so keeps it alive until the
  // count has been posted.
  auto global = std::make_shared<VMGlobal>();
  global->requestBroadCastNotificationCount(
      [global](DataResponse<NotificationCountModel> response) {
        ViewModelLoader::hide();
        NotificationCountRefresher::postNotificationCount(response);
      },
      [] { ViewModelLoader::hide(); });
}

// ---- location list ----

void FacilityDashoboardVC::handleLocationList(const Weak& screen, const DataResponse<MDLBaseFacility>& response) {
  // A screen that is gone (signed out, role switched) shows nothing: its
  // alert or toast would land on whatever replaced it.
  auto self = screen.lock();
  if (!self) return;
  if (!decoded(self, response)) return;
  const MDLBaseFacility& reply = *response.value;
  // A reply without the flag counts as a failure.
  if (!reply.IsSuccess.value_or(false)) {
    showFailureToast(response, reply.Message);
    return;
  }
  AppToastAlert::show(ToastPosition::bottom, reply.Message.value_or(kSuccess));
  const auto& locations = reply.locations;
  // A missing list and an empty one are treated alike: the picker is hidden and no load starts.
  if (!locations || locations->empty()) {
    self->showLocationField(false);
    return;
  }
  // One location leaves nothing to choose, so it is selected and loaded without showing the
  // picker.
  if (locations->size() == 1) {
    self->selectedLocationId = locations->front().value;
    self->loadDashboard();
    self->showLocationField(false);
    return;
  }
  // The list must be stored before the picker is set up, because the picker's rows are built from
  // it. The first location is then preselected, so tiles are loaded before the user has picked
  // anything.
  self->arrLocations = *locations;
  self->configureLocationPicker();
  self->showLocationField(true);
  if (auto field = self->txtLocation()) field->setText(locations->front().text);
  self->selectedLocationId = locations->front().value;
  self->loadDashboard();
}

void FacilityDashoboardVC::configureLocationPicker() {
  auto field = txtLocation();
  if (!field) return;
  // The rows keep the order of arrLocations, which lets the handler use the picked row number as
  // an index into that list.
  std::vector<TextFieldInput::Row> rows;
  for (const auto& location : arrLocations) {
    rows.emplace_back(TextFieldInput::Dictionary{{"value", location.value}, {"text", location.text}});
  }
  Weak weak = sharedAs<FacilityDashoboardVC>();
  TextFieldInput::of(field)->setDictionaryPickerInput("text", std::move(rows), [weak](const std::string&, long row, long) {
    auto self = weak.lock();
    // The row is checked against the list as it is at the time of the pick, not as it was when the
    // picker was built. With three locations, rows 0 to 2 pass and row 3 is ignored.
    if (!self || row < 0 || static_cast<std::size_t>(row) >= self->arrLocations.size()) return;
    const MDLLocation location = self->arrLocations[static_cast<std::size_t>(row)];
    if (auto f = self->txtLocation()) f->setText(location.text);
    self->selectedLocationId = location.value;
    self->loadDashboard();
  });
}

// ---- dashboard ----

void FacilityDashoboardVC::loadDashboard() {
  // A pull can come before a location is known. No request goes out then, so no reply would stop
  // the pull animation, and it is stopped here.
  if (!selectedLocationId) {
    stopPullToRefresh();
    return;
  }
  // A new load: a fresh group, so an older load's replies cannot leave or
  // notify this one.
  const std::uint64_t generation = ++generation_;
  dispatchGroup = platform::DispatchGroup();
  // The callbacks carry this handle instead of reading the member, which a newer load replaces.
  // The group is entered before the request goes out, so even an immediate reply has an entry to
  // leave.
  platform::DispatchGroup group = dispatchGroup;
  group.enter();
  Weak weak = sharedAs<FacilityDashoboardVC>();
  ViewModelLoader::show();
  vmFacilityDashboard->requestFacilityAdminDashboard(
      *selectedLocationId,
      [weak, generation, group](DataResponse<MDLFacilityDashboard> response) {
        handleDashboard(weak, generation, group, response);
      },
      [weak, generation, group] {
        ViewModelLoader::hide();
        loadNotDelivered(weak, generation, group);
      });
}

// Serves both requests of a load. The group is left before the screen or the generation is looked
// at, so the enter is balanced for an outdated load too.
void FacilityDashoboardVC::loadNotDelivered(const Weak& screen, std::uint64_t generation,
                                            platform::DispatchGroup group) {
  (void)group.leave();
  auto self = screen.lock();
  // An outdated load must not stop the animation that belongs to a newer one.
  if (self && self->generation_ == generation) self->stopPullToRefresh();
}

void FacilityDashoboardVC::handleDashboard(const Weak& screen, std::uint64_t generation, platform::DispatchGroup group,
                                           const DataResponse<MDLFacilityDashboard>& response) {
  (void)group.leave();
  auto self = screen.lock();
  // Nothing on the screen may change above this check, since the reply can belong to a load that
  // has been replaced.
  if (!self || self->generation_ != generation) return;
  self->stopPullToRefresh();
  // The old rows go before the reply is judged, so a failed load leaves an empty table and not the
  // former location's tiles. The reload follows at once because the table's row count comes from
  // this vector.
  self->arrDashboardData.clear();
  if (auto table = self->tblFacility()) table->reloadData();
  if (!decoded(self, response)) return;
  const MDLFacilityDashboard& reply = *response.value;
  if (!reply.isSuccess.value_or(false)) {
    showFailureToast(response, reply.message);
    return;
  }
  AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(kSuccess));
  // The order of insertion is the order on screen. Two parking tiles and one visitor tile take
  // rows 0, 1 and 2, and the task tile later becomes row 3.
  if (reply.parkingTileList) {
    for (const auto& tile : *reply.parkingTileList) self->arrDashboardData.emplace_back(tile);
  }
  if (reply.visitorTileList) {
    for (const auto& tile : *reply.visitorTileList) self->arrDashboardData.emplace_back(tile);
  }
  // The dashboard request has already left the group. Without this second enter, before notify is
  // called, the group would be empty and the notification would be due without waiting for the
  // task count.
  group.enter();
  ComplainWebServicesManager::shared().requestMyTaskCount(
      [screen, generation, group](DataResponse<MDLMyTaskCount> count) {
        handleTaskCount(screen, generation, group, count);
      },
      [screen, generation, group] { loadNotDelivered(screen, generation, group); });
  // The block is due whether the count was answered or not delivered, so the other tiles appear in
  // both cases. It checks the generation again because a newer load may have started while it
  // waited.
  group.notify([screen, generation] {
    auto s = screen.lock();
    if (!s || s->generation_ != generation) return;
    if (auto table = s->tblFacility()) table->reloadData();
  });
}

void FacilityDashoboardVC::handleTaskCount(const Weak& screen, std::uint64_t generation, platform::DispatchGroup group,
                                           const DataResponse<MDLMyTaskCount>& response) {
  (void)group.leave();
  auto self = screen.lock();
  if (!self || self->generation_ != generation) return;
  // A failure from here on costs only the task tile; the parking and visitor rows already stored
  // stay.
  if (!decoded(self, response)) return;
  if (!response.value->isSuccess.value_or(false)) {
    AppToastAlert::show(ToastPosition::bottom, response.value->message.value_or(""));
    return;
  }
  self->arrDashboardData.emplace_back(*response.value);
}

// ---- table ----

long FacilityDashoboardVC::tableViewNumberOfRowsInSection(uikit::TableView&, long) {
  return static_cast<long>(arrDashboardData.size());
}

std::shared_ptr<uikit::TableViewCell> FacilityDashoboardVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& table, const uikit::IndexPath& indexPath) {
  // A row outside the data gets a blank cell, which keeps the vector access below in range.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrDashboardData.size()) {
    return std::make_shared<uikit::TableViewCell>();
  }
  const DashboardRow& row = arrDashboardData[static_cast<std::size_t>(indexPath.row)];
  Weak weak = sharedAs<FacilityDashoboardVC>();
  // Used for both kinds of tile with tabs. The handlers hold the screen and the cell weakly, since
  // the cell's own buttons keep them.
  auto attachTabs = [weak](const std::shared_ptr<FacilityTileCell>& cell) {
    std::weak_ptr<FacilityTileCell> weakCell = cell;
    const std::pair<std::shared_ptr<GenericButton>, long> tabs[] = {{cell->btnGlobal.lock(), 0},
                                                                    {cell->btnTenant.lock(), 1}};
    for (const auto& [button, index] : tabs) {
      if (!button) continue;
      // Before C++20 a lambda cannot capture a structured binding, so the index is copied into an
      // ordinary variable.
      const long tab = index;
      TapActions::addAction(button, [weak, weakCell, tab](uikit::Button&) {
        auto self = weak.lock();
        auto c = weakCell.lock();
        if (self && c) self->chooseTileTab(c, tab);
      });
    }
    cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
  };
  // The type of the stored record decides which cell is dequeued. A failed cast means that the nib
  // gave another class, and the row then gets a blank cell.
  if (const auto* parking = std::get_if<MDLParkingTileList>(&row)) {
    auto cell = std::dynamic_pointer_cast<FacilityParkingCell>(
        table.dequeueReusableCellWithIdentifier(FacilityParkingCell::kNibName, indexPath));
    if (!cell) return std::make_shared<uikit::TableViewCell>();
    if (auto title = cell->lbParkingTitle.lock()) title->setText(parking->tileName);
    // A reused cell still holds its former row's lists. Both are replaced before showTab, so the
    // tab opens on this record's data.
    cell->arrGlobal = parking->globalTiles;
    cell->arrTenant = parking->tenantTiles;
    cell->showTab(parking->selectedSegmentIndex);
    attachTabs(cell);
    return cell;
  }
  if (const auto* visitor = std::get_if<MDLVisitorTileList>(&row)) {
    auto cell = std::dynamic_pointer_cast<FacilityVisitorCell>(
        table.dequeueReusableCellWithIdentifier(FacilityVisitorCell::kNibName, indexPath));
    if (!cell) return std::make_shared<uikit::TableViewCell>();
    if (auto title = cell->lbParkingTitle.lock()) title->setText(visitor->tileName);
    // Without a global record the tile shows no global row, not a former
    // tile's.
    cell->arrGlobal.reset();
    if (visitor->globalTile) cell->arrGlobal = std::vector<MDLVisitorGlobalTile>{*visitor->globalTile};
    cell->arrTenant = visitor->tenantTiles;
    cell->showTab(visitor->selectedSegmentIndex);
    attachTabs(cell);
    return cell;
  }
  // Two of the three alternatives have returned by now, so this get finds the task record. A
  // further type in DashboardRow needs its own branch above, or std::get throws
  // std::bad_variant_access.
  const MDLMyTaskCount& counts = std::get<MDLMyTaskCount>(row);
  auto cell = std::dynamic_pointer_cast<FacilityComplainsCell>(
      table.dequeueReusableCellWithIdentifier(FacilityComplainsCell::kNibName, indexPath));
  if (!cell) return std::make_shared<uikit::TableViewCell>();
  if (auto l = cell->lblTodayValue.lock()) l->setText(countText(counts.todayTotal));
  if (auto l = cell->lblAllTaskValue.lock()) l->setText(countText(counts.allTotal));
  if (auto l = cell->lblOverdueValue.lock()) l->setText(countText(counts.overdueTotal));
  // The counts are captured by value. The row they come from is destroyed when a load clears
  // arrDashboardData, while the cell may still be on screen and take a tap.
  auto open = [weak, counts](ComplainTaskCategory category) {
    return [weak, counts, category] {
      if (auto self = weak.lock()) self->openTaskList(category, counts);
    };
  };
  // Assigned at every fill, so a reused cell opens the task list with its present row's counts.
  cell->actionTodayTap = open(ComplainTaskCategory::today);
  cell->actionAllTaskTap = open(ComplainTaskCategory::all);
  cell->actionOverdueTap = open(ComplainTaskCategory::overdue);
  return cell;
}

void FacilityDashoboardVC::chooseTileTab(const std::shared_ptr<FacilityTileCell>& cell, long index) {
  if (!cell) return;
  // The choice belongs to the tile's record: the reload below may hand
  // this cell to another row, and every fill shows the record's tab.
  auto table = tblFacility();
  // Without a table, or when the cell has no row at the moment, no record is changed.
  if (auto path = table ? table->indexPathForCell(*cell) : std::nullopt;
      path && path->row >= 0 && static_cast<std::size_t>(path->row) < arrDashboardData.size()) {
    std::visit(
        [index](auto& record) {
          // The task record has no tab. The check has to be made at compile time, because the
          // visitor is compiled for each alternative and the assignment must not be compiled for
          // that one.
          if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, MDLMyTaskCount>) {
            record.selectedSegmentIndex = static_cast<int>(index);
          }
        },
        arrDashboardData[static_cast<std::size_t>(path->row)]);
  }
  // The cell is switched directly as well, and the reload at the end fills the rows again from the
  // records, so the row height can follow the chosen tab.
  if (auto s = cell->segment.lock()) s->setSelectedSegmentIndex(index);
  cell->selectTab(index == FacilityTileCell::kGlobalTab ? cell->btnGlobal.lock() : cell->btnTenant.lock());
  cell->refreshInnerTable();
  if (table) table->reloadData();
}

// ---- navigation ----

void FacilityDashoboardVC::openTaskList(ComplainTaskCategory category, const MDLMyTaskCount& counts) {
  auto screen = std::dynamic_pointer_cast<FacilityTaskListVC>(
      Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "FacilityTaskListVC"));
  if (!screen) return;
  // Category and counts are handed over before the push, so they are in place when the new screen
  // appears.
  screen->taskStatus = category;
  screen->objMyTaskCount = counts;
  DashboardNavigation::push(*this, screen);
}

// The number is empty when the bar button opens this screen, and it is the last looked-up number
// when a lookup popup leads here.
void FacilityDashoboardVC::openNumberScanner(const std::string& number) {
  auto screen = std::dynamic_pointer_cast<NumberScannerVC>(
      Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "NumberScannerVC"));
  if (!screen) return;
  screen->vehicleNumber = number;
  DashboardNavigation::push(*this, screen);
}

void FacilityDashoboardVC::onNavigationButtonTapped(NavigationButtonKind kind) {
  switch (kind) {
    case NavigationButtonKind::scanner:
      platform::LogInfo("btnScanner");
      if (hasLiveScanner()) {
        presentVehicleScanner();
      } else {
        openNumberScanner("");
      }
      return;
    case NavigationButtonKind::profile:
      platform::LogInfo("btnProfile");
      DashboardNavigation::openProfile(*this, sharedAs<FacilityDashoboardVC>());
      return;
    // A kind without a case of its own also opens the notifications.
    case NavigationButtonKind::notification:
    default:
      platform::LogInfo("btnNotification");
      DashboardNavigation::openNotifications(*this);
      return;
  }
}

void FacilityDashoboardVC::onUserTypeSelected() { DashboardNavigation::rebuildRootForStoredRole(); }

// ---- live scanner and lookup ----

bool FacilityDashoboardVC::hasLiveScanner() {
  const std::string& version = uikit::Device::current().systemVersion;
  int major = 0;
  // from_chars reads the leading digits and stops at the first other character: "16.4.1" gives 16
  // and passes, "15.7" gives 15 and does not. Text that does not start with a number sets an error
  // code, and the answer is false.
  auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), major);
  (void)end;
  return ec == std::errc() && major >= 16;
}

void FacilityDashoboardVC::presentVehicleScanner() {
  // Checked here too, because scanAgain calls this method without asking first.
  if (!hasLiveScanner()) return;
  visionkit::DataScannerViewController::Options options;
  options.recognizedDataTypes = {visionkit::RecognizedDataType::text()};
  options.qualityLevel = visionkit::QualityLevel::kFast;
  options.recognizesMultipleItems = false;
  options.isHighFrameRateTrackingEnabled = true;
  options.isPinchToZoomEnabled = true;
  options.isGuidanceEnabled = true;
  options.isHighlightingEnabled = true;
  auto scanner = std::make_shared<visionkit::DataScannerViewController>(options);
  // Support depends on the device, availability also on access to the camera. If either is
  // missing, nothing is presented.
  if (!visionkit::DataScannerViewController::isSupported() || !visionkit::DataScannerViewController::isAvailable()) {
    return;
  }
  styleModal(scanner);
  // The delegate is set before scanning starts, so the first recognised items already reach
  // dataScannerDidAdd.
  scanner->setDelegate(sharedAs<FacilityDashoboardVC>());
  present(scanner, true);
  (void)scanner->startScanning();
}

// Goes through the newly added items and acts on the first text that cleans to a plate number.
// Other text is passed over and the scanner keeps running.
void FacilityDashoboardVC::dataScannerDidAdd(visionkit::DataScannerViewController& scanner,
                                             const std::vector<visionkit::RecognizedItem>& added,
                                             const std::vector<visionkit::RecognizedItem>&) {
  for (const auto& item : added) {
    if (item.kind == visionkit::RecognizedItem::Kind::kBarcode) continue;
    if (item.kind != visionkit::RecognizedItem::Kind::kText) {
      platform::LogInfo("Should not happen");
      continue;
    }
    const std::string number = VehicleNumberText::clean(item.transcript);
    platform::LogInfo("\nVehicle Number - " + number);
    if (!VehicleNumberText::isPlateNumber(number)) continue;
    // Scanning stops before the lookup is sent, so the same plate does not start a second lookup
    // while the scanner is closing.
    scanner.stopScanning();
    // The scanner may still be coming up; it goes once that has ended.
    std::weak_ptr<visionkit::DataScannerViewController> weakScanner =
        scanner.sharedAs<visionkit::DataScannerViewController>();
    scanner.whenTransitionEnds([weakScanner] {
      if (auto s = weakScanner.lock()) s->dismiss(true);
    });
    Weak weak = sharedAs<FacilityDashoboardVC>();
    ViewModelLoader::show();
    vmFacilityDashboard->requestFindVehicleNumber(
        number, [weak, number](DataResponse<VehicleDetailsModel> response) { handleVehicleLookup(weak, number, response); },
        [] { ViewModelLoader::hide(); });
    // The scanner is on its way out: later items are not looked up.
    return;
  }
}

void FacilityDashoboardVC::handleVehicleLookup(const Weak& screen, const std::string& number,
                                               const DataResponse<VehicleDetailsModel>& response) {
  auto self = screen.lock();
  if (!self) return;
  if (!decoded(self, response)) return;
  // The popup's buttons act after this handler has returned, so the closures keep their own copies
  // of the weak reference and of the number. A tap after the screen has gone does nothing.
  VehicleLookupPopup::Actions actions;
  actions.showSuccessPopup = [screen](const std::string& message) {
    if (auto s = screen.lock()) s->showNotificationSentPopup(message);
  };
  actions.scanAgain = [screen, number] {
    if (auto s = screen.lock()) s->scanAgain(number);
  };
  actions.addManually = [screen, number] {
    if (auto s = screen.lock()) s->addManually(number);
  };
  // A reply for which no popup is made ends here without any message.
  if (auto popup = VehicleLookupPopup::forReply(*response.value, std::move(actions))) self->presentPopup(popup);
}

void FacilityDashoboardVC::presentPopup(const uikit::ViewControllerPtr& popup) {
  Weak weak = sharedAs<FacilityDashoboardVC>();
  // The closure owns the popup while it waits for the transition, since nothing else here would
  // keep it alive.
  whenTransitionEnds([weak, popup] {
    if (auto self = weak.lock()) self->present(popup, true);
  });
}

void FacilityDashoboardVC::showNotificationSentPopup(const std::string& message) {
  Weak weak = sharedAs<FacilityDashoboardVC>();
  // This callback takes the user back to the navigation root; a screen outside a navigation
  // controller stays where it is.
  auto popup = VehicleLookupPopup::notificationSent(message, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto navigation = self->navigationController()) navigation->popToRootViewController(true);
  });
  if (popup) presentPopup(popup);
}

void FacilityDashoboardVC::scanAgain(const std::string& number) {
  platform::LogInfo("actionScanAgain");
  ++failedCount;
  Weak weak = sharedAs<FacilityDashoboardVC>();
  // With a limit of 3, the first two choices raise failedCount to 1 and 2 and reopen the live
  // scanner. The third makes it 3, which resets the count to 0 and opens the number screen with
  // the last number.
  if (failedCount < kScanAgainLimit) {
    // The short delay leaves a popup that is still closing time to go before the next controller
    // is presented.
    platform::RunLoop::main().asyncAfter(kReopenDelay, [weak] {
      if (auto self = weak.lock()) self->presentVehicleScanner();
    });
    return;
  }
  failedCount = 0;
  platform::RunLoop::main().asyncAfter(kReopenDelay, [weak, number] {
    if (auto self = weak.lock()) self->openNumberScanner(number);
  });
}

// Leaves failedCount as it is: only scanAgain counts towards the limit.
void FacilityDashoboardVC::addManually(const std::string& number) {
  Weak weak = sharedAs<FacilityDashoboardVC>();
  platform::RunLoop::main().asyncAfter(kReopenDelay, [weak, number] {
    if (auto self = weak.lock()) self->openNumberScanner(number);
  });
}

// ---- storyboard ----

void FacilityDashoboardVC::registerScene() {
  // The nibs come first because setTblFacility looks them up by name when a scene's outlets are
  // connected.
  FacilityParkingCell::registerNib();
  FacilityVisitorCell::registerNib();
  FacilityComplainsCell::registerNib();
  uikit::Storyboard::registerScene(kStoryboard, "FacilityDashoboardVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<FacilityDashoboardVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    auto view = uikit::View::make(screen);
    auto location = uikit::View::make<uikit::TextField>(uikit::Rect(20, 15, screen.width() - 40, 44));
    location->setAccessibilityIdentifier("txtLocation");
    location->setPlaceholder("Select Location");
    // The table starts at 74, which is the field's top of 15, its height of 44 and a gap of 15. On
    // a screen 800 points high that leaves it 726.
    auto table = std::make_shared<uikit::TableView>(uikit::Rect(0, 74, screen.width(), screen.height() - 74),
                                                    uikit::TableViewStyle::kPlain);
    table->setAccessibilityIdentifier("tblFacility");
    view->addSubview(location);
    view->addSubview(table);
    // showLocationField adjusts this height and the two top constraints below, so they must stay
    // if the layout is changed. The table's top hangs from the field's bottom and therefore moves
    // up when the field collapses.
    location->heightAnchor().constraintEqualToConstant(44)->setActive(true);
    uikit::LayoutConstraint::make(location, uikit::LayoutAttribute::kTop, uikit::LayoutRelation::kEqual, view,
                                  uikit::LayoutAttribute::kTop, 1, 15)
        ->setActive(true);
    uikit::LayoutConstraint::make(table, uikit::LayoutAttribute::kTop, uikit::LayoutRelation::kEqual, location,
                                  uikit::LayoutAttribute::kBottom, 1, 15)
        ->setActive(true);
    table->setDataSource(std::static_pointer_cast<uikit::TableViewDataSource>(controller));
    table->setDelegate(std::static_pointer_cast<uikit::TableViewDelegate>(controller));
    contents.controller = controller;
    contents.view = view;
    auto c = controller;
    // The table is listed ahead of the field. Setting the field collapses it and also adjusts the
    // table's top space, a step that is skipped while the table outlet is empty.
    contents.outlets = {
        {"tblFacility", [c, table] { c->setTblFacility(table); }},
        {"txtLocation", [c, location] { c->setTxtLocation(location); }},
    };
    return contents;
  });
}
