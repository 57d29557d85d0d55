/*
 * Runs a two-tab tenant screen: one tab shows buildings, parking, identities and a complaint
 * count, the other a paged employee list that can be sorted and filtered. Outlet setters style the
 * views and wire taps; a tab change, pull, scroll or sheet's Apply button starts a load, whose
 * reply fills arrData or arrEmployees and reloads the table reading it. Both loads carry a
 * generation number, so a reply to a superseded request leaves the lists alone. Sort and filter
 * controls only set fields, which the next employee load sends. The last part builds the view tree
 * in code and connects it to the controller.
 */
#include "Facility/Screens/TenantDashboard/TenantDashboardVC.h"

#include <charconv>
#include <tuple>

#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Screens/AccessAssignment/TenantAssignAccessVC.h"
#include "Facility/Screens/Common/DashboardNavigation.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/AddNewComplaintVC.h"
#include "Facility/Screens/TenantDashboard/FacilityManageComplainCell.h"
#include "Facility/Screens/TenantDashboard/FacilityRaiseComplainCell.h"
#include "Facility/Screens/TenantDashboard/TenantBuildingCell.h"
#include "Facility/Screens/TenantDashboard/TenantParkingCell.h"
#include "Facility/Screens/TenantDashboard/UserCell.h"
#include "Facility/Services/FailureToast.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Support/Device.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

// Estimated row heights only; the real heights come from automatic dimension. The first employee
// row has its own, larger estimate, so 263 applies to row 0 and 167 to the rows after it.
constexpr double kAllottedEstimate = 128;
constexpr double kFirstEmployeeEstimate = 263;
constexpr double kEmployeeEstimate = 167;

template <class R>
bool decoded(const std::shared_ptr<TenantDashboardVC>& screen, const DataResponse<R>& response) {
  if (response.value) return true;
  showResponseErrorAlert(screen, std::nullopt, {AAction::Ok}, nullptr, response);
  return false;
}

// Turns a 0 or 1 field into the text "0" or "1" that the employee query carries.
std::string flag(int value) { return std::to_string(value); }

// Accepts a null table and a table without a refresh view, because callers pass the result of
// locking a weak outlet.
void stopPull(const std::shared_ptr<uikit::TableView>& table) {
  if (table && table->pullToRefreshView()) table->pullToRefreshView()->stopAnimating();
}

void stopInfinite(const std::shared_ptr<uikit::TableView>& table) {
  if (table && table->infiniteScrollingView()) table->infiniteScrollingView()->stopAnimating();
}

}  // namespace

// ---- outlets ----

void TenantDashboardVC::setTabBarStackView(const std::shared_ptr<uikit::StackView>& view) {
  tabBarStackView = view;
  if (!view) return;
  // Clipping below makes the two tab buttons follow the rounded corners; without it their square
  // backgrounds would cover the border's corners.
  view->layer().cornerRadius = 5;
  ViewStyle::setBorderWidth(*view, 1);
  ViewStyle::setBorderColor(*view, AppColor::green());
  view->setClipsToBounds(true);
}

// Prepares the table for allottedCell: each nib is registered under its own name, and that same
// constant is the reuse identifier used when dequeuing, so the two must stay equal. A null table
// clears the outlet and wires nothing.
void TenantDashboardVC::setTblAlloted(const std::shared_ptr<uikit::TableView>& table) {
  tblAlloted = table;
  if (!table) return;
  for (const char* nib : {TenantBuildingCell::kNibName, TenantParkingCell::kNibName, UserCell::kNibName,
                          FacilityRaiseComplainCell::kNibName, FacilityManageComplainCell::kNibName}) {
    table->registerNib(uikit::Nib::named(nib), nib);
  }
  table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
  table->rowHeight = uikit::TableView::kAutomaticDimension;
  // The handler is kept with the table, so it holds the controller weakly; a pull that arrives
  // after the controller is gone does nothing.
  Weak weak = sharedAs<TenantDashboardVC>();
  table->addPullToRefreshWithActionHandler([weak] {
    if (auto self = weak.lock()) self->loadAllotted();
  });
}

// Wires the employee table with two ways to load: a pull starts again at page 1 and replaces the
// list, while reaching the end asks loadEmployees for one more page.
void TenantDashboardVC::setTblManage(const std::shared_ptr<uikit::TableView>& table) {
  tblManage = table;
  if (!table) return;
  for (const char* nib : {TenantBuildingCell::kNibName, TenantParkingCell::kNibName, UserCell::kNibName}) {
    table->registerNib(uikit::Nib::named(nib), nib);
  }
  table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
  table->rowHeight = uikit::TableView::kAutomaticDimension;
  Weak weak = sharedAs<TenantDashboardVC>();
  table->addPullToRefreshWithActionHandler([weak] {
    if (auto self = weak.lock()) self->loadEmployees(false);
  });
  table->addInfiniteScrollingWithActionHandler([weak] {
    if (auto self = weak.lock()) self->loadEmployees(true);
  });
}

void TenantDashboardVC::setVwSortFilter(const std::shared_ptr<uikit::View>& view) {
  vwSortFilter = view;
  if (!view) return;
  view->setBackgroundColor(AppColor::gray237());
  view->layer().cornerRadius = 5;
  view->setClipsToBounds(true);
}

// Tapping this button only slides the sort sheet up. Nothing is requested until the sheet's own
// done button reaches sheetDone.
void TenantDashboardVC::setBtnSort(const std::shared_ptr<GenericButton>& button) {
  btnSort = button;
  if (!button) return;
  button->layer().cornerRadius = 5;
  button->setClipsToBounds(true);
  Weak weak = sharedAs<TenantDashboardVC>();
  TapActions::addAction(button, [weak](uikit::Button&) {
    if (auto self = weak.lock()) self->openSheet(Sheet::sort);
  });
}

// Counterpart of setBtnSort for the filter sheet.
void TenantDashboardVC::setBtnFilter(const std::shared_ptr<GenericButton>& button) {
  btnFilter = button;
  if (!button) return;
  button->layer().cornerRadius = 5;
  button->setClipsToBounds(true);
  Weak weak = sharedAs<TenantDashboardVC>();
  TapActions::addAction(button, [weak](uikit::Button&) {
    if (auto self = weak.lock()) self->openSheet(Sheet::filter);
  });
}

// Copies the sheet's laid-out height into its height constraint. closeSheet later reads that
// constant to know how far down to move the sheet. The wait gives layout time to run, and since
// both the sheet and the constraint are looked up when the delay ends, the order in which the
// outlets are connected does not matter.
void TenantDashboardVC::setCnVwSortHeight(const uikit::LayoutConstraintPtr& constraint) {
  cnVwSortHeight = constraint;
  Weak weak = sharedAs<TenantDashboardVC>();
  platform::RunLoop::main().asyncAfter(kStyleDelay, [weak] {
    auto self = weak.lock();
    if (!self || !self->cnVwSortHeight) return;
    if (auto sheet = self->vwSort.lock()) self->cnVwSortHeight->setConstant(sheet->frame().height());
  });
}

// Same delayed measurement as setCnVwSortHeight, for the filter sheet.
void TenantDashboardVC::setCnVwFilterHeight(const uikit::LayoutConstraintPtr& constraint) {
  cnVwFilterHeight = constraint;
  Weak weak = sharedAs<TenantDashboardVC>();
  platform::RunLoop::main().asyncAfter(kStyleDelay, [weak] {
    auto self = weak.lock();
    if (!self || !self->cnVwFilterHeight) return;
    if (auto sheet = self->vwFilter.lock()) self->cnVwFilterHeight->setConstant(sheet->frame().height());
  });
}

void TenantDashboardVC::setBtnBackground(const std::shared_ptr<uikit::Button>& button) {
  btnBackground = button;
  if (!button) return;
  button->setBackgroundColor(AppColor::black());
  button->setAlpha(0.5);
  // A tap on the dimmed area closes both sheets, so it need not know which one is open. Unlike
  // sheetDone it starts no load: choices already made stay in their fields until a later load
  // sends them.
  Weak weak = sharedAs<TenantDashboardVC>();
  TapActions::addAction(button, [weak](uikit::Button&) {
    auto self = weak.lock();
    if (!self) return;
    self->closeSheet(Sheet::filter);
    self->closeSheet(Sheet::sort);
  });
}

// One setter serves both checkmarks; the pointer to member says which weak outlet to fill. The
// image is switched to template rendering because only then does the tint colour replace the
// image's own colours.
void TenantDashboardVC::setCheckmark(std::weak_ptr<uikit::ImageView> TenantDashboardVC::*outlet,
                                     const std::shared_ptr<uikit::ImageView>& view) {
  this->*outlet = view;
  if (!view) return;
  if (view->image()) view->setImage(view->image()->withRenderingMode(uikit::ImageRenderingMode::kAlwaysTemplate));
  view->setTintColor(AppColor::green());
}

// Styles a sheet's done button and ties it to that sheet. The tap action is attached at once,
// while the look is applied later, so the button already works before its styling arrives.
void TenantDashboardVC::setDoneButton(std::weak_ptr<uikit::Button> TenantDashboardVC::*outlet,
                                      const std::shared_ptr<uikit::Button>& button, Sheet sheet) {
  this->*outlet = button;
  if (!button) return;
  Weak weak = sharedAs<TenantDashboardVC>();
  std::weak_ptr<uikit::Button> weakButton = button;
  // The radius is half the button's height, so it must be read once the frame is final: a height
  // of 44 gives 22 and fully round ends. Only a weak reference is held, so the button may
  // disappear during the wait.
  platform::RunLoop::main().asyncAfter(kStyleDelay, [weakButton] {
    auto b = weakButton.lock();
    if (!b) return;
    b->layer().cornerRadius = b->frame().height() / 2;
    if (auto image = b->currentImage()) {
      b->setImage(image->withRenderingMode(uikit::ImageRenderingMode::kAlwaysTemplate), uikit::kControlStateNormal);
    }
    b->setTintColor(AppColor::white());
    b->setBackgroundColor(AppColor::green());
  });
  TapActions::addAction(button, [weak, sheet](uikit::Button&) {
    if (auto self = weak.lock()) self->sheetDone(sheet);
  });
}

// Draws the round backdrop of a filter option in its "off" colour. Half the width is a circle only
// for a square view, such as the 50 by 50 one built in registerScene with radius 25. The frame is
// read immediately, so it must be set before this outlet is connected.
void TenantDashboardVC::setFilterBackground(std::weak_ptr<uikit::View> TenantDashboardVC::*outlet,
                                            const std::shared_ptr<uikit::View>& view) {
  this->*outlet = view;
  if (!view) return;
  view->layer().cornerRadius = view->frame().width() / 2;
  view->setClipsToBounds(true);
  view->setBackgroundColor(AppColor::lightGray());
}

// Gives the icon its "off" tint. btnFilterOptionClickedWithSender changes only the tint
// afterwards, which works because the image is made a template here.
void TenantDashboardVC::setFilterIcon(std::weak_ptr<uikit::ImageView> TenantDashboardVC::*outlet,
                                      const std::shared_ptr<uikit::ImageView>& view) {
  this->*outlet = view;
  if (!view) return;
  if (view->image()) view->setImage(view->image()->withRenderingMode(uikit::ImageRenderingMode::kAlwaysTemplate));
  view->setTintColor(uikit::Color::gray());
}

// ---- life cycle ----

void TenantDashboardVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  facilityAdminTypeRightBarButtonsItemDelegate = sharedAs<TenantDashboardVC>();
}

// Each appearance goes back to the Allotted tab and to sorting by name. The sort direction and the
// filters keep their values.
void TenantDashboardVC::viewWillAppear(bool animated) {
  SuperViewController::viewWillAppear(animated);
  (void)platform::UserDefaults::standard().setInteger(0, TarneloBLEKeys::shouldAllowPunch);
  setupNavigationBar(kTitle);
  // Goes through the same path as a tap. If Allotted is already selected, that method returns
  // early and nothing is reloaded; if Manage was showing, the tab switches and a new allotted load
  // starts.
  if (auto allotted = btnAllottedFacility.lock()) btnStackViewClickedWithSender(*allotted);
  chooseSortField(true);
}

// ---- tabs ----

void TenantDashboardVC::btnStackViewClickedWithSender(uikit::Button& sender) {
  // Both tab buttons are needed, since selecting one must deselect the other. A sender that is
  // neither of them is ignored.
  auto allotted = btnAllottedFacility.lock();
  auto manage = btnManageFacility.lock();
  if (!allotted || !manage) return;
  const bool isAllotted = &sender == allotted.get();
  if (!isAllotted && &sender != manage.get()) return;
  // Tapping the tab already shown does nothing; a reload of the same tab comes from pulling the
  // table instead.
  if (sender.isSelected()) return;
  auto bar = vwSortFilter.lock();
  auto allottedTable = tblAlloted.lock();
  auto manageTable = tblManage.lock();
  // Hide the contents of both tabs first, then show what the chosen one needs. The branches below
  // therefore never have to hide a view.
  for (const auto& v : std::vector<uikit::ViewPtr>{bar, allottedTable, manageTable}) {
    if (v) v->setHidden(true);
  }
  // The early return above means the sender was unselected, so this toggle selects it. The other
  // tab is deselected in the branch that follows.
  sender.setSelected(!sender.isSelected());
  if (sender.isSelected() && isAllotted) {
    if (allottedTable) allottedTable->setHidden(false);
    manage->setSelected(false);
    allotted->setBackgroundColor(AppColor::green());
    manage->setBackgroundColor(AppColor::white());
    loadAllotted();
    return;
  }
  // The bar is shown right away with the Manage tab; handleEmployees decides again, once the reply
  // is in, whether it stays.
  if (bar) bar->setHidden(false);
  if (manageTable) manageTable->setHidden(false);
  allotted->setSelected(false);
  allotted->setBackgroundColor(AppColor::white());
  manage->setBackgroundColor(AppColor::green());
  loadEmployees(false);
}

// ---- Allotted tab ----

void TenantDashboardVC::loadAllotted() {
  // A new load: a fresh group, so an older load's replies can neither leave
  // nor notify this one.
  const std::uint64_t generation = ++allottedGeneration_;
  dispatchGroup = platform::DispatchGroup();
  platform::DispatchGroup group = dispatchGroup;
  // Entered before the request starts, so the group cannot become empty ahead of the reply. Each
  // handler taking this group calls leave once, and every path has to keep that balance.
  group.enter();
  Weak weak = sharedAs<TenantDashboardVC>();
  ViewModelLoader::show();
  vmAllottedFacility->requestAllotedFacility(
      [weak, generation, group](DataResponse<MDLAllotedFacility> response) {
        handleAllotted(weak, generation, group, response);
      },
      [weak, generation, group] {
        ViewModelLoader::hide();
        allottedNotDelivered(weak, generation, group);
      });
}

// Shared ending for the two allotted requests when no reply was delivered. It leaves the group
// even for an outdated load, because the group passed in belongs to that load; the refresh spinner
// is stopped only for the current one, so an old request cannot end a newer load's animation.
void TenantDashboardVC::allottedNotDelivered(const Weak& screen, std::uint64_t generation,
                                             platform::DispatchGroup group) {
  (void)group.leave();
  auto self = screen.lock();
  if (self && self->allottedGeneration_ == generation) stopPull(self->tblAlloted.lock());
}

// Takes the first reply, builds the rows, then asks for the complaint count. Every return path
// leaves the group once, including the ones for a vanished controller or an outdated load.
void TenantDashboardVC::handleAllotted(const Weak& screen, std::uint64_t generation, platform::DispatchGroup group,
                                       const DataResponse<MDLAllotedFacility>& response) {
  auto self = screen.lock();
  if (!self || self->allottedGeneration_ != generation) {
    (void)group.leave();
    return;
  }
  platform::LogInfo("\n\nEnter 1");
  auto table = self->tblAlloted.lock();
  stopPull(table);
  // The old rows are dropped before the reply is judged, so a failed load leaves an empty table
  // instead of old data. Reloading at once keeps the table's row count in step with the cleared
  // vector.
  self->arrData.clear();
  if (table) table->reloadData();
  if (!response.value) {
    (void)group.leave();
    (void)decoded(self, response);
    return;
  }
  const MDLAllotedFacility& reply = *response.value;
  // A reply without the success flag counts as a failure.
  if (!reply.isSuccess.value_or(false)) {
    (void)group.leave();
    showFailureToast(response, reply.message);
    return;
  }
  // Row order is fixed here: one row for the whole building list, one row per parking tile, one
  // row for the whole identity list. With both lists present and two tiles that gives 1 + 2 + 1 =
  // 4 rows, and the complaint count later becomes the fifth. A list that is present but empty
  // still adds its row.
  if (reply.buildingList) self->arrData.emplace_back(*reply.buildingList);
  if (reply.parkingTileList) {
    for (const auto& tile : *reply.parkingTileList) self->arrData.emplace_back(tile);
  }
  if (reply.identityList) self->arrData.emplace_back(*reply.identityList);
  (void)group.leave();
  // Re-enters for the second request, whose handlers do the matching leave. This must come before
  // notify is registered below; otherwise the group would already be empty and the final reload
  // would not wait for the count.
  group.enter();
  self->vmAllottedFacility->requestComplainCount(
      [screen, generation, group](DataResponse<MDLComplainCount> count) {
        handleComplainCount(screen, generation, group, count);
      },
      [screen, generation, group] { allottedNotDelivered(screen, generation, group); });
  // The closing reload depends on the group emptying, not on the count succeeding. When the count
  // fails or is not delivered, the building, parking and identity rows still appear, just without
  // a complaint card.
  group.notify([screen, generation] {
    auto s = screen.lock();
    if (!s || s->allottedGeneration_ != generation) return;
    platform::LogInfo("\n\nEnter 3");
    if (auto t = s->tblAlloted.lock()) t->reloadData();
  });
}

// Handles the second reply of a load. A failure tells the user and adds no row, leaving the rows
// from the first reply in place.
void TenantDashboardVC::handleComplainCount(const Weak& screen, std::uint64_t generation,
                                            platform::DispatchGroup group,
                                            const DataResponse<MDLComplainCount>& response) {
  (void)group.leave();
  auto self = screen.lock();
  if (!self || self->allottedGeneration_ != generation) return;
  platform::LogInfo("\n\nEnter 2");
  if (!decoded(self, response)) return;
  if (!response.value->isSuccess.value_or(false)) {
    showFailureToast(response, response.value->message);
    return;
  }
  // Added after the rows of the first reply, so the complaint card is the last one. arrData was
  // cleared when this load's first reply arrived, so a load adds at most one count.
  self->arrData.emplace_back(*response.value);
}

// ---- Manage tab ----

std::optional<std::int64_t> TenantDashboardVC::totalRecords(const std::optional<std::string>& text) {
  // Reads a strict decimal integer, returning nothing for missing or empty text, a lone sign, any
  // other character, or a value beyond 64 bits. "25" gives 25, "+7" gives 7, "-3" gives -3, while
  // "2 5" and "--3" give nothing. loadEmployees' page text is parsed with it as well.
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  bool negative = false;
  // std::from_chars accepts a leading minus but not a plus, so the sign is taken off here and only
  // a minus is put back.
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so the most negative value fits too.
  const std::string withSign = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(withSign.data(), withSign.data() + withSign.size(), value);
  // An error code means the number does not fit in 64 bits; the end check makes sure the whole
  // text was consumed.
  if (ec != std::errc() || end != withSign.data() + withSign.size()) return std::nullopt;
  return value;
}

// Requests either the next page or, with loadMore false, the list from page 1 again. In both cases
// the current sort and filter fields go with the request.
void TenantDashboardVC::loadEmployees(bool loadMore) {
  if (loadMore) {
    // A further page waits for the one in flight, and ends with the list.
    if (isApiRunning || !shouldLoadMore) {
      // The scrolling view has already begun its animation when it calls in, so a refused request
      // has to stop it here; no reply will come to do so.
      stopInfinite(tblManage.lock());
      return;
    }
    isApiRunning = true;
  } else {
    // A fresh load does not wait for a running one. The new generation number below makes the
    // older reply outdated, so its rows cannot end up in the new list.
    shouldLoadMore = true;
    isApiRunning = true;
    pageNo = "1";
  }
  // Both handlers capture this number and compare it with the field on arrival. Only the latest
  // request still matches.
  const std::uint64_t generation = ++employeeGeneration_;
  ManageFacilityService::Query query;
  query.pageNo = pageNo;
  query.sortOn = flag(sortOn);
  query.sortDesc = flag(sortDesc);
  query.isTagAssigned = flag(tagAssigned);
  query.isFloorAccess = flag(floorAccess);
  query.isParkingAccess = flag(parkingAccess);
  query.isVisitorAssignAccess = flag(visitorAccess);
  Weak weak = sharedAs<TenantDashboardVC>();
  ViewModelLoader::show();
  vmManageFacility->requestManageFacility(
      query,
      [weak, generation, loadMore](DataResponse<MDLManageFacility> response) {
        handleEmployees(weak, generation, loadMore, response);
      },
      [weak, generation] {
        ViewModelLoader::hide();
        employeesNotDelivered(weak, generation);
      });
}

// Clears the running flag and stops both animations, whichever of them started the load. Both are
// needed: when a pull overtakes a further page, the page's own reply is ignored, and its spinner
// is stopped by the reply to the pull.
void TenantDashboardVC::employeeRequestEnded() {
  isApiRunning = false;
  auto table = tblManage.lock();
  stopPull(table);
  stopInfinite(table);
}

// Without this reset isApiRunning would stay true after an undelivered request, and every further
// page would be refused until a fresh load.
void TenantDashboardVC::employeesNotDelivered(const Weak& screen, std::uint64_t generation) {
  auto self = screen.lock();
  if (self && self->employeeGeneration_ == generation) self->employeeRequestEnded();
}

// Merges one page into arrEmployees. A fresh load empties the list first, even if the reply then
// turns out to be a failure; a failed further page keeps the rows and pageNo, so the next scroll
// asks for the same page again.
void TenantDashboardVC::handleEmployees(const Weak& screen, std::uint64_t generation, bool loadMore,
                                        const DataResponse<MDLManageFacility>& response) {
  auto self = screen.lock();
  if (!self || self->employeeGeneration_ != generation) return;
  // Done before any of the checks that can return, so a failed reply also frees the flag and stops
  // the animations.
  self->employeeRequestEnded();
  auto table = self->tblManage.lock();
  if (!loadMore) {
    self->arrEmployees.clear();
    if (table) table->reloadData();
  }
  if (!decoded(self, response)) return;
  const MDLManageFacility& reply = *response.value;
  if (!reply.isSuccess.value_or(false)) {
    showFailureToast(response, reply.message);
    return;
  }
  // For example, with a total of "25" and pages of 10, the replies grow the list to 10, 20 and 25
  // while pageNo becomes "2", "3" and "4". The fourth reply finds 25 >= 25, adds nothing and ends
  // the paging. A total of "0" ends it on the first reply. If the total is missing or unreadable,
  // no rows are added and the page does not advance.
  if (auto total = totalRecords(reply.totalRecords)) {
    if (static_cast<std::int64_t>(self->arrEmployees.size()) >= *total) {
      // The list is complete: this reply is one page past the end.
      self->shouldLoadMore = false;
    } else {
      if (reply.employeeList) {
        self->arrEmployees.insert(self->arrEmployees.end(), reply.employeeList->begin(), reply.employeeList->end());
      }
      // pageNo is kept as text because the query sends text; "1" becomes "2". Unreadable text
      // would count as page 1.
      self->pageNo = std::to_string(totalRecords(self->pageNo).value_or(1) + 1);
    }
  }
  // The bar belongs to the Manage tab: a reply that lands while Allotted is
  // shown (a complaint saved from there reloads the employees too) leaves it
  // hidden. An empty list hides it only without a filter: a filter that
  // matches nobody must still be there to be turned off.
  auto manage = self->btnManageFacility.lock();
  const bool manageShown = manage && manage->isSelected();
  const bool filtered = self->tagAssigned || self->floorAccess || self->parkingAccess || self->visitorAccess;
  if (auto bar = self->vwSortFilter.lock())
    bar->setHidden(!manageShown || (self->arrEmployees.empty() && !filtered));
  // Runs after every change to arrEmployees above, so the table counts and draws the final list.
  if (table) table->reloadData();
}

// ---- sort and filter ----

void TenantDashboardVC::chooseSortField(bool name) {
  // Makes name and employee ID exclusive and moves the checkmark. The state is read back from the
  // name button, so sortOn matches what is displayed; if that button is gone, the argument
  // decides. sortOn is 0 for name and 1 for employee ID. No load starts here.
  auto nameButton = btnName.lock();
  auto idButton = btnEmployeeID.lock();
  if (nameButton) nameButton->setSelected(name);
  const bool nameSelected = nameButton ? nameButton->isSelected() : name;
  if (idButton) idButton->setSelected(!nameSelected);
  if (auto mark = imgVwNameCheckmark.lock()) mark->setHidden(!nameSelected);
  if (auto mark = imgVwEmpIDCheckmark.lock()) mark->setHidden(nameSelected);
  sortOn = nameSelected ? 0 : 1;
}

// Selects one direction, stores it as sortDesc (1 for descending, 0 for ascending) and slides the
// underline to the chosen button. Like chooseSortField, it leaves the reload to sheetDone.
void TenantDashboardVC::chooseSortDirection(bool ascending) {
  auto up = btnAscending.lock();
  auto down = btnDescending.lock();
  if (up) up->setSelected(ascending);
  if (down) down->setSelected(!ascending);
  const bool descending = down ? down->isSelected() : !ascending;
  sortDesc = descending ? 1 : 0;
  const bool underAscending = up ? up->isSelected() : ascending;
  // Two constraints compete to centre the line, one under each button. Swapping their priorities
  // lets the line follow the favoured one without removing or rebuilding a constraint; the layout
  // pass below then animates the move.
  if (cnVwLineCenterXToBtnAscending) cnVwLineCenterXToBtnAscending->setPriority(underAscending ? kUsedPriority : kUnusedPriority);
  if (cnVwLineCenterXToBtnDesceding) cnVwLineCenterXToBtnDesceding->setPriority(underAscending ? kUnusedPriority : kUsedPriority);
  animateLayout(kUnderlineDuration, 0, nullptr);
}

// Animates constraint changes that the caller has already made: laying out inside the animation
// block is what turns the new constants or priorities into motion. Call it after the change, not
// before. The completion runs whether or not the animation finished, since its flag is ignored.
void TenantDashboardVC::animateLayout(double duration, double delay, std::function<void()> completion) {
  std::weak_ptr<uikit::View> root = view();
  uikit::View::animate(
      duration, delay, uikit::kAnimationCurveLinear,
      [root] {
        if (auto v = root.lock()) v->layoutIfNeeded();
      },
      [completion](bool) {
        if (completion) completion();
      });
}

void TenantDashboardVC::openSheet(Sheet sheet) {
  const auto& bottom = sheet == Sheet::sort ? cnVwSortBottomSpace : cnVwFilterBottomSpace;
  // The constraint ties the sheet's bottom to the screen view's bottom, so an offset of 0 brings
  // the sheet fully into view. The dimming button appears only after the slide has ended.
  if (bottom) bottom->setConstant(0);
  std::weak_ptr<uikit::Button> dim = btnBackground;
  animateLayout(kSheetDuration, kSheetDelay, [dim] {
    if (auto b = dim.lock()) b->setHidden(false);
  });
}

void TenantDashboardVC::closeSheet(Sheet sheet) {
  const auto& bottom = sheet == Sheet::sort ? cnVwSortBottomSpace : cnVwFilterBottomSpace;
  const auto& height = sheet == Sheet::sort ? cnVwSortHeight : cnVwFilterHeight;
  // Just below the screen.
  if (bottom) bottom->setConstant((height ? height->constant() : 0) + Device::safeAreaInsets().bottom);
  std::weak_ptr<uikit::Button> dim = btnBackground;
  animateLayout(kSheetDuration, kSheetDelay, [dim] {
    if (auto b = dim.lock()) b->setHidden(true);
  });
}

// The done button is where pending sort and filter choices take effect: the list restarts at page
// 1, because pages fetched under the old order could not be continued.
void TenantDashboardVC::sheetDone(Sheet sheet) {
  closeSheet(sheet);
  loadEmployees(false);
}

// Flips one filter and recolours its option. The control's tag picks the field together with its
// backdrop and icon, and an unknown tag changes nothing. The new value is sent by the next
// employee load, normally the one from sheetDone.
void TenantDashboardVC::btnFilterOptionClickedWithSender(uikit::Control& sender) {
  int* flagValue = nullptr;
  std::weak_ptr<uikit::View> background;
  std::weak_ptr<uikit::ImageView> icon;
  switch (sender.tag()) {
    case tagAssignedTag: flagValue = &tagAssigned, background = vwTag, icon = imgVwTag; break;
    case floorAccessTag: flagValue = &floorAccess, background = vwAccess, icon = imgVwAccess; break;
    case parkingAccessTag: flagValue = &parkingAccess, background = vwParking, icon = imgVwParking; break;
    case visitorAccessTag: flagValue = &visitorAccess, background = vwVisitor, icon = imgVwVisitor; break;
    default: return;
  }
  // Any value other than 1 counts as off, so the first tap always ends at 1 and the second at 0.
  const bool on = *flagValue != 1;
  *flagValue = on ? 1 : 0;
  if (auto b = background.lock()) b->setBackgroundColor(on ? AppColor::green() : AppColor::lightGray());
  if (auto i = icon.lock()) i->setTintColor(on ? AppColor::white() : uikit::Color::gray());
}

// ---- tables ----

long TenantDashboardVC::tableViewNumberOfRowsInSection(uikit::TableView& table, long) {
  // The controller is data source for both tables, so the table's identity decides which vector is
  // counted. A table other than the allotted one is treated as the employee table.
  auto allotted = tblAlloted.lock();
  return static_cast<long>(allotted && &table == allotted.get() ? arrData.size() : arrEmployees.size());
}

double TenantDashboardVC::tableViewHeightForRowAtIndexPath(uikit::TableView&, const uikit::IndexPath&) {
  return uikit::TableView::kAutomaticDimension;
}

// The estimate is chosen by the selected tab and not by the table passed in.
double TenantDashboardVC::tableViewEstimatedHeightForRowAtIndexPath(uikit::TableView&,
                                                                    const uikit::IndexPath& indexPath) {
  auto allotted = btnAllottedFacility.lock();
  if (allotted && allotted->isSelected()) return kAllottedEstimate;
  return indexPath.row == 0 ? kFirstEmployeeEstimate : kEmployeeEstimate;
}

std::shared_ptr<uikit::TableViewCell> TenantDashboardVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& table, const uikit::IndexPath& indexPath) {
  auto allotted = tblAlloted.lock();
  if (allotted && &table == allotted.get()) return allottedCell(table, indexPath);
  return employeeCell(table, indexPath);
}

// Picks the card by the type held in the row: buildings, complaint count, parking tile or identity
// list. An index out of range, or a dequeued cell of an unexpected class, yields a plain blank
// cell.
std::shared_ptr<uikit::TableViewCell> TenantDashboardVC::allottedCell(uikit::TableView& table,
                                                                      const uikit::IndexPath& indexPath) {
  // The negative test has to come first; cast to an unsigned type, -1 would become a huge number.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrData.size()) {
    return std::make_shared<uikit::TableViewCell>();
  }
  const AllottedRow& row = arrData[static_cast<std::size_t>(indexPath.row)];
  Weak weak = sharedAs<TenantDashboardVC>();
  if (const auto* buildings = std::get_if<std::vector<MDLVisitorBuilding>>(&row)) {
    auto cell = std::dynamic_pointer_cast<TenantBuildingCell>(
        table.dequeueReusableCellWithIdentifier(TenantBuildingCell::kNibName, indexPath));
    if (!cell) return std::make_shared<uikit::TableViewCell>();
    cell->fill(*buildings, sharedAs<TenantDashboardVC>());
    return cell;
  }
  if (const auto* count = std::get_if<MDLComplainCount>(&row)) {
    // With at least one complaint the card shows the number and offers both the list and a new
    // entry, so 3 reads "Open : 3". A count of 0 or a missing one falls through to the card that
    // only raises a complaint.
    if (count->complainCount && *count->complainCount >= 1) {
      auto cell = std::dynamic_pointer_cast<FacilityManageComplainCell>(
          table.dequeueReusableCellWithIdentifier(FacilityManageComplainCell::kNibName, indexPath));
      if (!cell) return std::make_shared<uikit::TableViewCell>();
      if (auto label = cell->lblOpenCount.lock()) label->setText("Open : " + std::to_string(*count->complainCount));
      // Cells are reused, so the actions are assigned every time a row is filled. They hold the
      // controller weakly, so a cell does not keep the screen alive.
      cell->actionOpenComplain = [weak] {
        if (auto self = weak.lock()) self->openComplaintList();
      };
      cell->actionAddComplain = [weak] {
        if (auto self = weak.lock()) self->openNewComplaint();
      };
      return cell;
    }
    auto cell = std::dynamic_pointer_cast<FacilityRaiseComplainCell>(
        table.dequeueReusableCellWithIdentifier(FacilityRaiseComplainCell::kNibName, indexPath));
    if (!cell) return std::make_shared<uikit::TableViewCell>();
    cell->actionRaiseComplain = [weak] {
      if (auto self = weak.lock()) self->openNewComplaint();
    };
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<TenantParkingCell>(
      table.dequeueReusableCellWithIdentifier(TenantParkingCell::kNibName, indexPath));
  if (!cell) return std::make_shared<uikit::TableViewCell>();
  // Parking and identity rows share one cell class and differ only in how it is filled. std::get
  // throws if the row holds another type, so a new kind of row needs its own branch before this
  // point.
  if (const auto* tile = std::get_if<MDLAllottedParkingTileList>(&row)) {
    cell->fillParking(*tile);
  } else {
    cell->fillIdentity(std::get<std::vector<MDLIdentity>>(row));
  }
  return cell;
}

// Fills one employee row, with the same blank-cell fallbacks as allottedCell. The tap callback
// receives the employee from the cell, so it does not depend on the row index still being valid
// later.
std::shared_ptr<uikit::TableViewCell> TenantDashboardVC::employeeCell(uikit::TableView& table,
                                                                      const uikit::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrEmployees.size()) {
    return std::make_shared<uikit::TableViewCell>();
  }
  auto cell = std::dynamic_pointer_cast<UserCell>(table.dequeueReusableCellWithIdentifier(UserCell::kNibName, indexPath));
  if (!cell) return std::make_shared<uikit::TableViewCell>();
  Weak weak = sharedAs<TenantDashboardVC>();
  cell->fill(arrEmployees[static_cast<std::size_t>(indexPath.row)], [weak](const MDLEmployee& employee) {
    if (auto self = weak.lock()) self->openAccessAssignment(employee);
  });
  return cell;
}

// ---- navigation ----

void TenantDashboardVC::openComplaintList() {
  DashboardNavigation::push(*this, Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "RaisedComplaintListVC"));
}

void TenantDashboardVC::openNewComplaint() {
  auto form = std::dynamic_pointer_cast<AddNewComplaintVC>(
      Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "AddNewComplaintVC"));
  if (!form) return;
  Weak weak = sharedAs<TenantDashboardVC>();
  // Set before the form is pushed. When the form calls it, both lists are loaded again, whichever
  // tab is showing; handleEmployees keeps the sort bar hidden if that is Allotted.
  form->actionUpdateCount = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loadAllotted();
    self->loadEmployees(false);
  };
  DashboardNavigation::push(*this, form);
}

void TenantDashboardVC::openAccessAssignment(const MDLEmployee& employee) {
  auto screen = std::dynamic_pointer_cast<TenantAssignAccessVC>(
      Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "TenantAssignAccessVC"));
  if (!screen) return;
  // The target screen gets its employee before it is pushed, so both fields are set by the time it
  // is shown. If the scene cannot be created as the expected class, nothing is pushed.
  screen->userId = employee.employeeId;
  screen->userName = employee.employeeName;
  DashboardNavigation::push(*this, screen);
}

void TenantDashboardVC::onNavigationButtonTapped(NavigationButtonKind kind) {
  switch (kind) {
    case NavigationButtonKind::scanner:
      platform::LogInfo("btnScanner");
      return;
    case NavigationButtonKind::profile:
      platform::LogInfo("btnProfile");
      DashboardNavigation::openProfile(*this, sharedAs<TenantDashboardVC>());
      return;
    case NavigationButtonKind::notification:
    // A kind without a case of its own is handled as a notification tap.
    default:
      platform::LogInfo("btnNotification");
      DashboardNavigation::openNotifications(*this);
      return;
  }
}

void TenantDashboardVC::onUserTypeSelected() { DashboardNavigation::rebuildRootForStoredRole(); }

// Only redraws from arrData, which refills the cards; no request is made.
void TenantDashboardVC::onBuildingSelected() {
  if (auto table = tblAlloted.lock()) table->reloadData();
}

// ---- storyboard ----

void TenantDashboardVC::registerScene() {
  // The nibs must be registered before the table outlets are connected, since those setters look
  // the nibs up by name.
  TenantBuildingCell::registerNib();
  TenantParkingCell::registerNib();
  UserCell::registerNib();
  FacilityRaiseComplainCell::registerNib();
  FacilityManageComplainCell::registerNib();
  // Registered before the scene below asks for them by name. Their fill colour hardly matters on
  // screen, because the outlet setters turn them into templates and tint them.
  for (const char* icon : {"ic_check", "ic_filter_tag", "ic_filter_access", "ic_filter_parking", "ic_filter_visitor"}) {
    uikit::Image::registerNamed(icon, uikit::Image::filled({20, 20}, AppColor::gray()));
  }
  // Each run of this function creates its own controller and view tree and returns them with a
  // list of named outlet connections. The views are built first, then the actions, then the
  // outlets.
  uikit::Storyboard::registerScene(kStoryboard, "TenantDashboardVC", [] {
    using A = uikit::LayoutAttribute;
    using R = uikit::LayoutRelation;
    uikit::StoryboardSceneContents contents;
    auto c = std::make_shared<TenantDashboardVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double w = screen.width();
    const double h = screen.height();
    auto view = uikit::View::make(screen);
    view->setBackgroundColor(uikit::Color::white());
    // Small local helper for the titled buttons; frames are relative to the view each button is
    // added to.
    auto button = [](const uikit::Rect& frame, const char* id, const char* title) {
      auto b = std::make_shared<GenericButton>(frame);
      b->setAccessibilityIdentifier(id);
      b->setTitle(std::string(title));
      return b;
    };

    // Tabs, the sort and filter bar and the two tables.
    auto tabs = std::make_shared<uikit::StackView>();
    tabs->setFrame(uikit::Rect(20, 10, w - 40, 40));
    tabs->axis = uikit::LayoutAxis::kHorizontal;
    auto allotted = button(uikit::Rect(0, 0, (w - 40) / 2, 40), "btnAllottedFacility", "Allotted Facility");
    auto manage = button(uikit::Rect((w - 40) / 2, 0, (w - 40) / 2, 40), "btnManageFacility", "Manage Facility");
    tabs->addArrangedSubview(allotted);
    tabs->addArrangedSubview(manage);
    auto bar = uikit::View::make(uikit::Rect(20, 60, w - 40, 40));
    bar->setAccessibilityIdentifier("vwSortFilter");
    auto sort = button(uikit::Rect(0, 0, (w - 40) / 2, 40), "btnSort", "Sort");
    auto filter = button(uikit::Rect((w - 40) / 2, 0, (w - 40) / 2, 40), "btnFilter", "Filter");
    bar->addSubview(sort);
    bar->addSubview(filter);
    // The allotted table starts at 60, where the sort bar would be, because the bar is hidden on
    // that tab. The employee table starts at 110, below the bar that covers 60 to 100.
    auto allottedTable = std::make_shared<uikit::TableView>(uikit::Rect(0, 60, w, h - 60), uikit::TableViewStyle::kPlain);
    allottedTable->setAccessibilityIdentifier("tblAlloted");
    auto manageTable = std::make_shared<uikit::TableView>(uikit::Rect(0, 110, w, h - 110), uikit::TableViewStyle::kPlain);
    manageTable->setAccessibilityIdentifier("tblManage");
    // Both tables get the same controller, which is why the table methods compare the table they
    // are handed.
    for (const auto& table : {allottedTable, manageTable}) {
      table->setDataSource(std::static_pointer_cast<uikit::TableViewDataSource>(c));
      table->setDelegate(std::static_pointer_cast<uikit::TableViewDelegate>(c));
    }
    auto blank = uikit::View::make(uikit::Rect(0, h, w, 0));
    auto dim = uikit::Button::withType(uikit::ButtonType::kCustom);
    dim->setFrame(screen);
    dim->setAccessibilityIdentifier("btnBackground");
    // Starts hidden; openSheet's completion reveals it and closeSheet's hides it again.
    dim->setHidden(true);

    // The sheets start just below the screen.
    auto makeSheet = [&](const char* id, double height) {
      auto sheet = uikit::View::make(uikit::Rect(0, h, w, height));
      // Placed by its constraints, as the storyboard lays it out: the bottom
      // space is what opens and closes it.
      sheet->setTranslatesAutoresizingMaskIntoConstraints(false);
      sheet->setAccessibilityIdentifier(id);
      sheet->setBackgroundColor(uikit::Color::white());
      auto heightConstraint = sheet->heightAnchor().constraintEqualToConstant(height);
      heightConstraint->setActive(true);
      // Starting with an offset equal to the height puts the sheet's top edge on the screen's
      // bottom edge. The height and bottom constraints are returned with the sheet because the
      // controller changes their constants later.
      auto bottom = uikit::LayoutConstraint::make(sheet, A::kBottom, R::kEqual, view, A::kBottom, 1, height);
      view->addConstraint(bottom);
      return std::make_tuple(sheet, heightConstraint, bottom);
    };
    const auto sortParts = makeSheet("vwSort", 260);
    const auto sortSheet = std::get<0>(sortParts);
    const auto sortHeight = std::get<1>(sortParts);
    const auto sortBottom = std::get<2>(sortParts);
    auto ascending = button(uikit::Rect(20, 10, (w - 40) / 2, 40), "btnAscending", "Ascending");
    auto descending = button(uikit::Rect(w / 2, 10, (w - 40) / 2, 40), "btnDescending", "Descending");
    auto line = uikit::View::make(uikit::Rect(20, 52, (w - 40) / 2, 2));
    line->setBackgroundColor(AppColor::green());
    // Both centring constraints are added together, with the ascending one favoured at first.
    // Their priorities must differ, since the line cannot be centred under two buttons at once.
    auto underAscending = uikit::LayoutConstraint::make(line, A::kCenterX, R::kEqual, ascending, A::kCenterX, 1, 0);
    underAscending->setPriority(kUsedPriority);
    auto underDescending = uikit::LayoutConstraint::make(line, A::kCenterX, R::kEqual, descending, A::kCenterX, 1, 0);
    underDescending->setPriority(kUnusedPriority);
    sortSheet->addConstraints({underAscending, underDescending});
    auto name = button(uikit::Rect(20, 70, w - 80, 40), "btnName", "Name");
    auto nameMark = uikit::View::make<uikit::ImageView>(uikit::Rect(w - 50, 80, 20, 20));
    nameMark->setImage(uikit::Image::named("ic_check"));
    auto employeeId = button(uikit::Rect(20, 120, w - 80, 40), "btnEmployeeID", "Employee ID");
    auto idMark = uikit::View::make<uikit::ImageView>(uikit::Rect(w - 50, 130, 20, 20));
    idMark->setImage(uikit::Image::named("ic_check"));
    idMark->setHidden(true);
    auto sortDone = uikit::Button::withType(uikit::ButtonType::kCustom);
    sortDone->setFrame(uikit::Rect(w / 2 - 60, 190, 120, 44));
    sortDone->setTitle(std::string("Apply"));
    sortDone->setAccessibilityIdentifier("btnSortDone");
    for (const auto& v : std::vector<uikit::ViewPtr>{ascending, descending, line, name, nameMark, employeeId, idMark,
                                                     sortDone}) {
      sortSheet->addSubview(v);
    }

    const auto filterParts = makeSheet("vwFilter", 220);
    const auto filterSheet = std::get<0>(filterParts);
    const auto filterHeight = std::get<1>(filterParts);
    const auto filterBottom = std::get<2>(filterParts);
    // Keeps the three views of one filter option together until the outlets are connected at the
    // end.
    struct Option {
      std::shared_ptr<uikit::View> background;
      std::shared_ptr<uikit::ImageView> icon;
      std::shared_ptr<uikit::Button> button;
    };
    const char* optionIds[] = {"btnTag", "btnAccess", "btnParking", "btnVisitor"};
    const char* optionTitles[] = {"Tag", "Floor Access", "Parking", "Visitor"};
    const char* optionIcons[] = {"ic_filter_tag", "ic_filter_access", "ic_filter_parking", "ic_filter_visitor"};
    std::vector<Option> options;
    const double column = (w - 40) / 4;
    for (long i = 0; i < 4; ++i) {
      Option o;
      // Each option owns a quarter of the width inside 20-point margins, with its 50-point
      // backdrop centred there. At a width of 375 a column is 83.75, so the first backdrop starts
      // at 20 + 16.875 = 36.875 and the second at 120.625. The icon is centred too: (50 - 24) / 2
      // = 13.
      o.background = uikit::View::make(uikit::Rect(20 + column * static_cast<double>(i) + (column - 50) / 2, 20, 50, 50));
      o.icon = uikit::View::make<uikit::ImageView>(uikit::Rect(13, 13, 24, 24));
      o.icon->setImage(uikit::Image::named(optionIcons[i]));
      o.background->addSubview(o.icon);
      o.button = uikit::Button::withType(uikit::ButtonType::kCustom);
      o.button->setFrame(uikit::Rect(20 + column * static_cast<double>(i), 20, column, 90));
      o.button->setTitle(std::string(optionTitles[i]));
      o.button->setAccessibilityIdentifier(optionIds[i]);
      // The index is the tag that btnFilterOptionClickedWithSender switches on, so the order of
      // the option arrays and the tag constants have to agree.
      o.button->setTag(i);
      std::weak_ptr<TenantDashboardVC> weak = c;
      o.button->addTarget(
          c, [weak](uikit::Control& sender) {
            if (auto self = weak.lock()) self->btnFilterOptionClickedWithSender(sender);
          },
          uikit::kControlEventTouchUpInside);
      filterSheet->addSubview(o.background);
      // Added after the backdrop so that it lies on top and receives the tap over the whole
      // column.
      filterSheet->addSubview(o.button);
      options.push_back(o);
    }
    auto filterDone = uikit::Button::withType(uikit::ButtonType::kCustom);
    filterDone->setFrame(uikit::Rect(w / 2 - 60, 150, 120, 44));
    filterDone->setTitle(std::string("Apply"));
    filterDone->setAccessibilityIdentifier("btnFilterDone");
    filterSheet->addSubview(filterDone);

    // Later subviews lie above earlier ones. The dimming button therefore covers the tabs and
    // tables, while the sheets stay above it and keep receiving taps.
    for (const auto& v : std::vector<uikit::ViewPtr>{tabs, bar, allottedTable, manageTable, blank, dim, sortSheet,
                                                     filterSheet}) {
      view->addSubview(v);
    }

    // Storyboard actions.
    std::weak_ptr<TenantDashboardVC> weak = c;
    for (const auto& tab : {allotted, manage}) {
      tab->addTarget(
          c, [weak](uikit::Control& sender) {
            auto self = weak.lock();
            // The target hands over a plain control, but the tab method needs a button to read and
            // set its selection; the cast filters out anything else.
            if (auto b = dynamic_cast<uikit::Button*>(&sender); self && b) self->btnStackViewClickedWithSender(*b);
          },
          uikit::kControlEventTouchUpInside);
    }
    const std::pair<std::shared_ptr<GenericButton>, bool> fields[] = {{name, true}, {employeeId, false}};
    for (const auto& [fieldButton, isName] : fields) {
      // Copied to an ordinary local because a C++17 lambda cannot capture a structured binding.
      const bool byName = isName;
      TapActions::addAction(fieldButton, [weak, byName](uikit::Button&) {
        if (auto self = weak.lock()) self->chooseSortField(byName);
      });
    }
    const std::pair<std::shared_ptr<GenericButton>, bool> directions[] = {{ascending, true}, {descending, false}};
    for (const auto& [directionButton, isAscending] : directions) {
      const bool up = isAscending;
      TapActions::addAction(directionButton, [weak, up](uikit::Button&) {
        if (auto self = weak.lock()) self->chooseSortDirection(up);
      });
    }

    contents.controller = c;
    contents.view = view;
    using C = TenantDashboardVC;
    // Builds a connection that simply stores a value in a member. It suits outlets that need no
    // styling or wiring; the others in the list go through their own setter methods.
    auto set = [weak](auto member, auto value) {
      return [weak, member, value] {
        if (auto s = weak.lock()) (*s).*member = value;
      };
    };
    using WeakButton = std::weak_ptr<GenericButton>;
    // Each entry pairs an outlet name with the code that connects it. The controller is held
    // weakly, so a connection run after it is gone does nothing.
    contents.outlets = {
        {"tabBarStackView", [weak, tabs] { if (auto s = weak.lock()) s->setTabBarStackView(tabs); }},
        {"btnAllottedFacility", set(&C::btnAllottedFacility, WeakButton(allotted))},
        {"btnManageFacility", set(&C::btnManageFacility, WeakButton(manage))},
        {"tblAlloted", [weak, allottedTable] { if (auto s = weak.lock()) s->setTblAlloted(allottedTable); }},
        {"tblManage", [weak, manageTable] { if (auto s = weak.lock()) s->setTblManage(manageTable); }},
        {"vwSortFilter", [weak, bar] { if (auto s = weak.lock()) s->setVwSortFilter(bar); }},
        {"btnSort", [weak, sort] { if (auto s = weak.lock()) s->setBtnSort(sort); }},
        {"btnFilter", [weak, filter] { if (auto s = weak.lock()) s->setBtnFilter(filter); }},
        {"vwSort", set(&C::vwSort, std::weak_ptr<uikit::View>(sortSheet))},
        {"vwFilter", set(&C::vwFilter, std::weak_ptr<uikit::View>(filterSheet))},
        {"vwBlank", set(&C::vwBlank, std::weak_ptr<uikit::View>(blank))},
        {"cnVwSortBottomSpace", set(&C::cnVwSortBottomSpace, sortBottom)},
        {"cnVwFilterBottomSpace", set(&C::cnVwFilterBottomSpace, filterBottom)},
        {"cnVwSortHeight", [weak, sortHeight] { if (auto s = weak.lock()) s->setCnVwSortHeight(sortHeight); }},
        {"cnVwFilterHeight", [weak, filterHeight] { if (auto s = weak.lock()) s->setCnVwFilterHeight(filterHeight); }},
        {"btnBackground", [weak, dim] { if (auto s = weak.lock()) s->setBtnBackground(dim); }},
        {"btnAscending", set(&C::btnAscending, WeakButton(ascending))},
        {"btnDescending", set(&C::btnDescending, WeakButton(descending))},
        {"cnVwLineCenterXToBtnAscending", set(&C::cnVwLineCenterXToBtnAscending, underAscending)},
        {"cnVwLineCenterXToBtnDesceding", set(&C::cnVwLineCenterXToBtnDesceding, underDescending)},
        {"btnName", set(&C::btnName, WeakButton(name))},
        {"btnEmployeeID", set(&C::btnEmployeeID, WeakButton(employeeId))},
        {"imgVwNameCheckmark", [weak, nameMark] { if (auto s = weak.lock()) s->setCheckmark(&C::imgVwNameCheckmark, nameMark); }},
        {"imgVwEmpIDCheckmark", [weak, idMark] { if (auto s = weak.lock()) s->setCheckmark(&C::imgVwEmpIDCheckmark, idMark); }},
        {"btnSortDone", [weak, sortDone] { if (auto s = weak.lock()) s->setDoneButton(&C::btnSortDone, sortDone, Sheet::sort); }},
        {"btnFilterDone",
         [weak, filterDone] { if (auto s = weak.lock()) s->setDoneButton(&C::btnFilterDone, filterDone, Sheet::filter); }},
    };
    // These arrays run parallel to options and optionIds: index i must mean the same filter in
    // each. A further option needs an entry in every one of them as well as a new limit in both
    // loops.
    std::weak_ptr<uikit::View> TenantDashboardVC::*backgrounds[] = {&C::vwTag, &C::vwAccess, &C::vwParking, &C::vwVisitor};
    std::weak_ptr<uikit::ImageView> TenantDashboardVC::*icons[] = {&C::imgVwTag, &C::imgVwAccess, &C::imgVwParking,
                                                                  &C::imgVwVisitor};
    std::weak_ptr<uikit::Button> TenantDashboardVC::*buttons[] = {&C::btnTag, &C::btnAccess, &C::btnParking, &C::btnVisitor};
    const char* backgroundNames[] = {"vwTag", "vwAccess", "vwParking", "vwVisitor"};
    const char* iconNames[] = {"imgVwTag", "imgVwAccess", "imgVwParking", "imgVwVisitor"};
    for (std::size_t i = 0; i < 4; ++i) {
      // A copy is captured by the connections below, because the options vector is gone once this
      // function returns.
      const Option o = options[i];
      auto background = backgrounds[i];
      auto icon = icons[i];
      contents.outlets.push_back(
          {backgroundNames[i], [weak, o, background] { if (auto s = weak.lock()) s->setFilterBackground(background, o.background); }});
      contents.outlets.push_back({iconNames[i], [weak, o, icon] { if (auto s = weak.lock()) s->setFilterIcon(icon, o.icon); }});
      contents.outlets.push_back({optionIds[i], set(buttons[i], std::weak_ptr<uikit::Button>(o.button))});
    }
    return contents;
  });
}
