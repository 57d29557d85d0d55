/*
 * Drives the task list: three tiles choose the category, an optional filter narrows it, and a tap
 * on a row opens the closure popup. Tile taps, clearing the filter and a closed task go through
 * reloadTasksAndCounts, which sends the list and count requests side by side and hides the loader
 * once both have left dispatchGroup. Applying a filter sends only the list request, whose reply
 * also brings the totals. taskStatus and filteredData decide what is asked for, and
 * lastListRequest_ decides which list reply may still change the screen. View changes are mostly
 * queued on the main run loop, so their order matters.
 */
#include "Facility/Screens/Complaints/FacilityTaskListVC.h"

#include <string>

#include "Facility/Network/APIManager.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/ComplainClosurePopupVC.h"
#include "Facility/Screens/Complaints/ComplainResolverFilterVC.h"
#include "Facility/Screens/Complaints/FacilityTaskDetailCell.h"
#include "Facility/Screens/Complaints/FilterIndicator.h"
#include "Facility/Screens/Complaints/FilterTicks.h"
#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/FadeInTransitionAnimator.h"
#include "Facility/Widgets/TapActions.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

using WeakTaskList = std::weak_ptr<FacilityTaskListVC>;

// A missing number counts as zero, so a tile shows "0" rather than staying blank.
std::string decimal(const std::optional<std::int64_t>& value) { return std::to_string(value.value_or(0)); }

void setLabel(const std::weak_ptr<uikit::Label>& outlet, const std::string& text) {
  if (auto label = outlet.lock()) label->setText(text);
}

// Takes down any loader still on screen before presenting a new one, so repeated reloads do not
// stack them. The type is set before presenting because the loader is shared and another screen
// may have left a different one.
void showTaskListLoader() {
  auto& loader = AppLoader::shared();
  loader.removeLoaderViews();
  loader.type = AppLoader::AppLoaderType::activityIndicator;
  loader.presentIndicator();
}

}  // namespace

// Gives the category's letter for the TaskStatus field of the request. The cases differ in letter
// case, "T" and "A" but "o", so they must not be normalised. No category counts as all, and the
// return after the switch covers a value outside the enumerators.
const char* FacilityTaskListVC::taskStatusLetter(ComplainTaskCategory category) {
  switch (category) {
    case ComplainTaskCategory::today: return "T";
    case ComplainTaskCategory::overdue: return "o";
    case ComplainTaskCategory::all:
    case ComplainTaskCategory::none: return "A";
  }
  return "A";
}

platform::Value::Dictionary FacilityTaskListVC::closeComplainListBody(ComplainTaskCategory category,
                                                                      const std::optional<FilterData>& filter) {
  // The filter's groups are told apart by position alone: group 0 holds the months and group 1 the
  // places. A missing filter or group leaves its text empty, but all three keys are still sent.
  // With one group, for example, MonthFilter is filled and ComplainFilter is "".
  std::string months, places;
  if (filter && filter->places) {
    const auto& groups = *filter->places;
    if (groups.size() > 0) months = FilterTicks::months(groups[0]);
    if (groups.size() > 1) places = FilterTicks::ids(groups[1]);
  }
  return {{"TaskStatus", std::string(taskStatusLetter(category))},
          {"ComplainFilter", places},
          {"MonthFilter", months}};
}

// ---- life cycle ----

void FacilityTaskListVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto self = sharedAs<FacilityTaskListVC>();
  if (auto table = tblTaskList.lock()) {
    table->setDelegate(self);
    table->setDataSource(self);
    table->setTableFooterView(uikit::View::make(uikit::Rect(0, 0, 0, 0)));
    table->rowHeight = uikit::TableView::kAutomaticDimension;
    table->estimatedRowHeight = kEstimatedRowHeight;
  }
  // Shows counts the controller already holds, if there are any, and otherwise changes nothing;
  // the reload below then asks for fresh ones.
  showTaskCounts();
  reloadTasksAndCounts();
}

void FacilityTaskListVC::viewDidLayoutSubviews() {
  uikit::ViewController::viewDidLayoutSubviews();
  if (auto container = filterContainerView.lock()) {
    // Set at layout time because the radius follows the final height: the scene's 30-point
    // container gets 15, which makes a full pill. A later layout with another height corrects it.
    container->layer().cornerRadius = container->bounds().height() / 2;
  }
}

// ---- actions ----

void FacilityTaskListVC::actionTodayTask() {
  resetFilterState();
  selectTodayTile();
  reloadTasksAndCounts();
}

void FacilityTaskListVC::actionAllTask() {
  resetFilterState();
  selectAllTile();
  reloadTasksAndCounts();
}

void FacilityTaskListVC::actionOverdueTask() {
  resetFilterState();
  selectOverdueTile();
  reloadTasksAndCounts();
}

void FacilityTaskListVC::actionGoToFilterList() { openFilterScreen(); }

// ---- requests ----

void FacilityTaskListVC::reloadTasksAndCounts() {
  // Each request enters the group before it is sent and leaves it once when its outcome is in.
  // Entering first matters: if a request finished before its enter, the group could reach zero
  // early or be left too often. Overlapping reloads share the group, so the loader stays until the
  // requests of all of them are done.
  showTaskListLoader();
  dispatchGroup.enter();
  // The filter the indicator shows: none, except after a close under a filter.
  sendTaskList(filteredData, true);
  dispatchGroup.enter();
  fetchMyTaskCount();
  // The block captures nothing, so waiting for the replies does not keep this controller alive.
  dispatchGroup.notify([] {
    platform::LogDebug("\n\nEnter 3");
    AppLoader::shared().hide();
  });
}

// Sends the list request outside the group and without the loader. The false makes its closures
// skip the leave, which would otherwise have no matching enter.
void FacilityTaskListVC::fetchTaskList(const std::optional<FilterData>& filter) { sendTaskList(filter, false); }

void FacilityTaskListVC::sendTaskList(const std::optional<FilterData>& filter, bool enteredGroup) {
  platform::LogDebug("\n\nEnter 1");
  // Selects the tile again so that highlight and request agree. This also turns a category of none
  // into all before taskStatus is read for the body below.
  switch (taskStatus) {
    case ComplainTaskCategory::today: selectTodayTile(); break;
    case ComplainTaskCategory::overdue: selectOverdueTile(); break;
    case ComplainTaskCategory::all:
    case ComplainTaskCategory::none: selectAllTile(); break;
  }
  // Numbers the requests so that only the newest may update the screen. If request 4 is still open
  // when 5 is sent, the reply to 4 compares 4 with 5 and is dropped. Whether a filter was sent is
  // captured as well, since filteredData may have changed by the time the reply comes.
  const std::uint64_t sequence = ++lastListRequest_;
  const bool filtered = filter.has_value();
  WeakTaskList weak = sharedAs<FacilityTaskListVC>();
  ComplainWebServicesManager::shared().requestCloseComplainList(
      closeComplainListBody(taskStatus, filter),
      [weak, sequence, filtered, enteredGroup](DataResponse<MDLCloseComplainList> response) {
        auto self = weak.lock();
        if (!self) return;
        self->handleListReply(sequence, filtered, response);
        // Runs even when handleListReply dropped the reply as outdated: the group counts finished
        // requests, not accepted replies.
        if (enteredGroup) (void)self->dispatchGroup.leave();
      },
      [weak, enteredGroup] {
        if (auto self = weak.lock(); self && enteredGroup) (void)self->dispatchGroup.leave();
      });
}

// Applies the newest list reply. A reply without a value or with isSuccess false ends in a toast,
// and one without isSuccess is ignored silently; in these cases the rows and totals stay as they
// were. A successful reply without a list also leaves the rows alone but can still update the
// totals.
void FacilityTaskListVC::handleListReply(std::uint64_t sequence, bool filtered,
                                         const DataResponse<MDLCloseComplainList>& response) {
  // A newer list request is on its way: this reply no longer matches the indicator.
  if (sequence != lastListRequest_) return;
  if (!response.value) {
    AppToastAlert::show(ToastPosition::bottom, response.error ? response.error->localizedDescription : "");
    return;
  }
  const MDLCloseComplainList& reply = *response.value;
  if (!reply.isSuccess) return;
  if (!*reply.isSuccess) {
    AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(""));
    return;
  }
  if (reply.closeComplainList) {
    if (!reply.closeComplainList->empty()) {
      // The rows are replaced before the reload is queued, so the table reads the new array when
      // the queued block runs.
      arrTasks = *reply.closeComplainList;
      hideNoTaskState();
    } else {
      // The old rows stay behind the empty state.
      showNoTaskState();
    }
    reloadTaskTable();
  }
  // Under a filter the tiles take their totals from the list reply, because handleCountReply
  // leaves them alone while filteredData is set.
  if (filtered) writeBareTotals(reply);
}

// Writes the totals without the padding showTaskCounts adds: 7 appears here as "7", there as " 7
// ".
void FacilityTaskListVC::writeBareTotals(const MDLCloseComplainList& reply) {
  setLabel(lblAllTaskCount, decimal(reply.allTotal));
  setLabel(lblTodaysTaskCount, decimal(reply.todayTotal));
  setLabel(lblOverdueTaskCount, decimal(reply.overdueTotal));
}

// The caller must have entered dispatchGroup. The matching leave happens inside handleCountReply
// when there is a response and in the second closure otherwise, so a new return path in
// handleCountReply needs its own leave or the loader stays up.
void FacilityTaskListVC::fetchMyTaskCount() {
  platform::LogDebug("\n\nEnter 2");
  WeakTaskList weak = sharedAs<FacilityTaskListVC>();
  ComplainWebServicesManager::shared().requestMyTaskCount(
      [weak](DataResponse<MDLMyTaskCount> response) {
        if (auto self = weak.lock()) self->handleCountReply(response);
      },
      [weak] {
        if (auto self = weak.lock()) (void)self->dispatchGroup.leave();
      });
}

void FacilityTaskListVC::handleCountReply(const DataResponse<MDLMyTaskCount>& response) {
  if (!response.value) {
    (void)dispatchGroup.leave();
    // Shown after the group has been left, so hiding the loader does not depend on the alert being
    // answered. The toast at the end of this method follows the same order.
    showResponseErrorAlert(sharedAs<FacilityTaskListVC>(), std::nullopt, {AAction::Ok}, nullptr, response);
    return;
  }
  const MDLMyTaskCount& reply = *response.value;
  // A missing isSuccess counts as a failure here and shows the toast, unlike in handleListReply,
  // where it is passed over silently.
  if (reply.isSuccess.value_or(false)) {
    // Kept even while a filter is active, so the unfiltered counts are at hand for the next
    // showTaskCounts.
    objMyTaskCount = reply;
    // Under a filter the tiles keep the filtered totals.
    if (!filteredData) showTaskCounts();
    (void)dispatchGroup.leave();
    return;
  }
  (void)dispatchGroup.leave();
  AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(""));
}

// ---- screen state ----

void FacilityTaskListVC::showTaskCounts() {
  auto self = sharedAs<FacilityTaskListVC>();
  // Whether counts exist is tested inside the block, so it shows what is held when it runs, not
  // when it was queued. The strong capture keeps the controller alive until then.
  platform::RunLoop::main().async([self] {
    if (!self->objMyTaskCount) return;
    const auto spaced = [](const std::optional<std::int64_t>& value) {
      std::string text = " ";
      text.append(decimal(value)).append(" ");
      return text;
    };
    setLabel(self->lblTodaysTaskCount, spaced(self->objMyTaskCount->todayTotal));
    setLabel(self->lblOverdueTaskCount, spaced(self->objMyTaskCount->overdueTotal));
    setLabel(self->lblAllTaskCount, spaced(self->objMyTaskCount->allTotal));
  });
}

void FacilityTaskListVC::reloadTaskTable() {
  auto self = sharedAs<FacilityTaskListVC>();
  platform::RunLoop::main().async([self] {
    if (auto table = self->tblTaskList.lock()) table->reloadData();
  });
}

// Counterpart of hideNoTaskState: the image and label are visible exactly when the table is
// hidden. Both methods queue their changes, so when several calls follow each other the last one
// queued decides what is seen.
void FacilityTaskListVC::showNoTaskState() {
  auto self = sharedAs<FacilityTaskListVC>();
  platform::RunLoop::main().async([self] {
    if (auto image = self->imgNoTask.lock()) {
      image->setImage(uikit::Image::named(kNoTaskImage));
      image->setHidden(false);
    }
    if (auto label = self->lblNoTask.lock()) label->setHidden(false);
    if (auto table = self->tblTaskList.lock()) table->setHidden(true);
  });
}

void FacilityTaskListVC::hideNoTaskState() {
  auto self = sharedAs<FacilityTaskListVC>();
  platform::RunLoop::main().async([self] {
    if (auto label = self->lblNoTask.lock()) label->setHidden(true);
    if (auto image = self->imgNoTask.lock()) image->setHidden(true);
    if (auto table = self->tblTaskList.lock()) table->setHidden(false);
  });
}

// Unlike the other two tiles, this one starts from the empty state; the table comes back when
// handleListReply receives a list with rows.
void FacilityTaskListVC::selectTodayTile() {
  showNoTaskState();
  taskStatus = ComplainTaskCategory::today;
  styleTaskTile(todayTaskContainerView.lock());
  highlightTile(ComplainTaskCategory::today);
}

void FacilityTaskListVC::selectAllTile() {
  hideNoTaskState();
  taskStatus = ComplainTaskCategory::all;
  styleTaskTile(allTaskTaskContainerView.lock());
  highlightTile(ComplainTaskCategory::all);
}

void FacilityTaskListVC::selectOverdueTile() {
  hideNoTaskState();
  taskStatus = ComplainTaskCategory::overdue;
  styleTaskTile(overdueTaskContainerView.lock());
  highlightTile(ComplainTaskCategory::overdue);
}

// Marks the chosen tile and unmarks the other two. The delay lets the block queued by
// styleTaskTile run first, since that one resets the tile to the default border and would
// otherwise wipe out the selection. The category is captured per call, so after two quick taps
// both blocks run and the later one settles the borders.
void FacilityTaskListVC::highlightTile(ComplainTaskCategory chosen) {
  auto self = sharedAs<FacilityTaskListVC>();
  platform::RunLoop::main().asyncAfter(kHighlightDelay, [self, chosen] {
    const std::pair<ComplainTaskCategory, std::weak_ptr<uikit::View>> tiles[] = {
        {ComplainTaskCategory::today, self->todayTaskContainerView},
        {ComplainTaskCategory::all, self->allTaskTaskContainerView},
        {ComplainTaskCategory::overdue, self->overdueTaskContainerView},
    };
    for (const auto& [category, outlet] : tiles) {
      auto tile = outlet.lock();
      if (!tile) continue;
      const bool selected = category == chosen;
      tile->layer().borderWidth = selected ? self->selectedBorderWidth : self->defaultBorderWidth;
      tile->layer().borderColor = selected ? AppColor::darkBlue() : AppColor::darkGray();
    }
    // Cells word their reporting time by taskStatus, so rows already on screen have to be drawn
    // again after a change of tile.
    self->reloadTaskTable();
  });
}

// Gives a tile its unselected look on a later turn of the main loop. The border width is copied
// and the tile held weakly, so the queued block keeps neither the controller nor the view alive.
void FacilityTaskListVC::styleTaskTile(const std::shared_ptr<uikit::View>& container) {
  if (!container) return;
  std::weak_ptr<uikit::View> weakTile = container;
  const double width = defaultBorderWidth;
  platform::RunLoop::main().async([weakTile, width] {
    auto tile = weakTile.lock();
    if (!tile) return;
    tile->layer().cornerRadius = 4.0;
    tile->layer().borderWidth = width;
    tile->layer().borderColor = AppColor::darkGray();
    tile->setClipsToBounds(true);
  });
}

void FacilityTaskListVC::styleCountLabel(uikit::Label& label) {
  label.layer().cornerRadius = 3.0;
  label.setClipsToBounds(true);
  label.setFont(uikit::Font::namedOrSystem("Gotham-Medium", 13));
}

void FacilityTaskListVC::styleTitleLabel(uikit::Label& label) {
  label.setFont(uikit::Font::namedOrSystem("Gotham-Medium", 12));
}

// ---- filter ----

void FacilityTaskListVC::resetFilterState() {
  FilterIndicator::show(imgFilterIcon.lock(), lblFilterTitle.lock(), false);
  filteredData.reset();
}

// Hands the filter screen the current filter and this controller as its delegate; the choice comes
// back through applyFilter. Nothing opens without a navigation controller or when the scene cannot
// be made.
void FacilityTaskListVC::openFilterScreen() {
  auto navigation = navigationController();
  auto filter = std::dynamic_pointer_cast<ComplainResolverFilterVC>(
      Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "ComplainResolverFilterVC"));
  if (!navigation || !filter) return;
  filter->applyFilterDelegate = sharedAs<FacilityTaskListVC>();
  filter->filteredData = filteredData;
  navigation->pushViewController(filter, true);
}

// Clearing needs a full reload, because the tiles must return to the unfiltered counts. Applying a
// filter fetches only the list, within the category already selected, and its reply fills the
// tiles.
void FacilityTaskListVC::applyFilter(const std::optional<FilterData>& filtered, bool isClearFilterButtonTapped) {
  if (isClearFilterButtonTapped) {
    resetFilterState();
    reloadTasksAndCounts();
    return;
  }
  FilterIndicator::show(imgFilterIcon.lock(), lblFilterTitle.lock(), true);
  filteredData = filtered;
  fetchTaskList(filteredData);
}

// ---- rows ----

long FacilityTaskListVC::tableViewNumberOfRowsInSection(uikit::TableView& tableView, long section) {
  (void)tableView, (void)section;
  return static_cast<long>(arrTasks.size());
}

std::shared_ptr<uikit::TableViewCell> FacilityTaskListVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<FacilityTaskDetailCell>(
      tableView.dequeueReusableCellWithIdentifier(FacilityTaskDetailCell::kReuseIdentifier, indexPath));
  if (!cell) {
    platform::LogError("FacilityTaskListVC: no FacilityTaskDetailCell prototype");
    return std::make_shared<uikit::TableViewCell>();
  }
  // A row outside the array gets the cell back unfilled instead of reading past the end of
  // arrTasks.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrTasks.size()) return cell;
  const MDLCloseComplain& task = arrTasks[static_cast<std::size_t>(indexPath.row)];
  setLabel(cell->lblTaskTitle, task.tenant.value_or(""));
  setLabel(cell->lblClientName, "Client : " + task.clientName.value_or(""));
  setLabel(cell->lblIssueDetails, task.complainDesc.value_or(""));
  const std::string time = task.reportingTime.value_or("");
  // Only the today list carries the prefix: "10:30" becomes "Reporting Time : 10:30" there and
  // stays "10:30" under the other tiles.
  setLabel(cell->lblReportingTime, taskStatus == ComplainTaskCategory::today ? "Reporting Time : " + time : time);
  // The spaces widen the label's text so that it keeps clear of the pill's round ends.
  setLabel(cell->lblIssueArea, "  " + task.complainFor.value_or("") + "  ");
  if (auto status = cell->imgViewTaskStatus.lock()) status->setHidden(true);
  return cell;
}

void FacilityTaskListVC::tableViewDidSelectRowAtIndexPath(uikit::TableView& tableView,
                                                          const uikit::IndexPath& indexPath) {
  (void)tableView;
  openTaskClosure(indexPath.row);
}

// Opens the closure popup for one task. The row is checked against arrTasks, and the popup gets
// its style, transition delegate, complaint id and callback before it is presented. A task without
// an id is passed on as "".
void FacilityTaskListVC::openTaskClosure(long row) {
  if (row < 0 || static_cast<std::size_t>(row) >= arrTasks.size()) return;
  auto popup = std::dynamic_pointer_cast<ComplainClosurePopupVC>(
      Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "ComplainClosurePopupVC"));
  if (!popup) return;
  popup->modalPresentationStyle = uikit::ModalPresentationStyle::kOverCurrentContext;
  popup->modalTransitionStyle = uikit::ModalTransitionStyle::kCrossDissolve;
  popup->setTransitioningDelegate(sharedAs<FacilityTaskListVC>());
  popup->complainId = arrTasks[static_cast<std::size_t>(row)].id.value_or("");
  WeakTaskList weak = sharedAs<FacilityTaskListVC>();
  // Reloads with filteredData untouched, so closing a task under a filter brings back the filtered
  // list. The weak capture keeps the popup from owning the screen that presented it.
  popup->closeComplainClosure = [weak] {
    if (auto self = weak.lock()) self->reloadTasksAndCounts();
  };
  (void)present(popup, true);
}

// Supplies the fade for the popup, which reaches this method because openTaskClosure makes this
// controller its transitioning delegate.
uikit::AnimatorPtr FacilityTaskListVC::animationControllerForPresentedController(
    const uikit::ViewControllerPtr& presented, const uikit::ViewControllerPtr& presenting,
    const uikit::ViewControllerPtr& source) {
  (void)presented, (void)presenting, (void)source;
  return std::make_shared<FadeInTransitionAnimator>();
}

// ---- storyboard ----

void FacilityTaskListVC::registerScene() {
  FilterIndicator::registerImages();
  uikit::Image::registerNamed(kNoTaskImage, uikit::Image::filled({120, 120}, AppColor::silver()));
  // Registered here because openTaskClosure creates the popup by its scene name, and this screen
  // must not depend on another one having registered it.
  ComplainClosurePopupVC::registerScene();
  uikit::Storyboard::registerScene(kStoryboard, "FacilityTaskListVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<FacilityTaskListVC>();
    controller->setTitle("My Tasks");
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.size.width;
    auto view = uikit::View::make(screen);
    view->setBackgroundColor(AppColor::white());

    // Three tiles: container, count, title.
    struct Tile {
      std::shared_ptr<uikit::View> container;
      std::shared_ptr<uikit::Label> count;
      std::shared_ptr<uikit::Label> title;
    };
    // Four gaps of 10 leave the rest for three equal tiles. On a width of 320 each is about 93.3
    // wide, they start at about 10, 113.3 and 216.7, and the last ends at 310.
    const double tileWidth = (width - 40) / 3;
    // Names, titles, tiles and the tap actions further down are matched by index: 0 is today, 1
    // all and 2 overdue. A change of order has to be made in all of them and in the outlet list.
    const char* names[] = {"todayTask", "allTask", "overdueTask"};
    const char* titles[] = {"Today's Task", "All Task", "Overdue Task"};
    Tile tiles[3];
    for (int i = 0; i < 3; ++i) {
      Tile& t = tiles[i];
      t.container = uikit::View::make(uikit::Rect(10 + i * (tileWidth + 10), 10, tileWidth, 64));
      t.container->setAccessibilityIdentifier(names[i]);
      t.count = uikit::View::make<uikit::Label>(uikit::Rect(8, 8, tileWidth - 16, 22));
      t.count->setAccessibilityIdentifier(std::string(names[i]) + "Count");
      t.count->setBackgroundColor(AppColor::paleBlue());
      t.title = uikit::View::make<uikit::Label>(uikit::Rect(8, 36, tileWidth - 16, 20));
      t.title->setText(std::string(titles[i]));
      t.container->addSubview(t.count);
      t.container->addSubview(t.title);
      view->addSubview(t.container);
    }
    auto filterContainer = uikit::View::make(uikit::Rect(width - 130, 84, 110, 30));
    filterContainer->setAccessibilityIdentifier("filterContainerView");
    auto icon = uikit::View::make<uikit::ImageView>(uikit::Rect(10, 7, 16, 16));
    auto filterTitle = uikit::View::make<uikit::Label>(uikit::Rect(32, 5, 70, 20));
    // The storyboard's first look: no filter.
    FilterIndicator::show(icon, filterTitle, false);
    filterContainer->addSubview(icon);
    filterContainer->addSubview(filterTitle);
    view->addSubview(filterContainer);
    // Starts 10 below the filter container, which spans 84 to 114, and takes the remaining height
    // of the screen.
    auto table = uikit::View::make<uikit::TableView>(uikit::Rect(0, 124, width, screen.size.height - 124),
                                                     uikit::TableViewStyle::kPlain);
    table->setAccessibilityIdentifier("tblTaskList");
    table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
    table->registerClass(FacilityTaskDetailCell::kReuseIdentifier, &FacilityTaskDetailCell::instantiatePrototype);
    view->addSubview(table);
    // Centred by taking off half of its 120 width. The image and label are added after the table,
    // so they lie above it, and start hidden.
    auto noTaskImage = uikit::View::make<uikit::ImageView>(uikit::Rect(width / 2 - 60, 200, 120, 120));
    noTaskImage->setAccessibilityIdentifier("imgNoTask");
    noTaskImage->setHidden(true);
    auto noTaskLabel = uikit::View::make<uikit::Label>(uikit::Rect(20, 330, width - 40, 24));
    noTaskLabel->setAccessibilityIdentifier("lblNoTask");
    noTaskLabel->setText(std::string("No task assigned"));
    noTaskLabel->setHidden(true);
    view->addSubview(noTaskImage);
    view->addSubview(noTaskLabel);

    // The views' tap closures and the outlet closures capture the controller weakly; a strong
    // capture would let the controller and its own view tree keep each other alive.
    WeakTaskList weak = controller;
    const std::function<void(FacilityTaskListVC&)> tileActions[] = {
        [](FacilityTaskListVC& c) { c.actionTodayTask(); },
        [](FacilityTaskListVC& c) { c.actionAllTask(); },
        [](FacilityTaskListVC& c) { c.actionOverdueTask(); },
    };
    for (int i = 0; i < 3; ++i) {
      // The action is copied into the closure because tileActions is gone once this builder
      // returns.
      TapActions::addTapGesture(tiles[i].container, [weak, action = tileActions[i]] {
        if (auto self = weak.lock()) action(*self);
      });
    }
    TapActions::addTapGesture(filterContainer, [weak] {
      if (auto self = weak.lock()) self->actionGoToFilterList();
    });

    contents.controller = controller;
    contents.view = view;
    // Makes the closure that connects one tile. The member pointer says which outlet to fill, so
    // one helper serves all three, and the tile gets its unselected look as soon as it is
    // connected.
    const auto tile = [weak](std::weak_ptr<uikit::View> FacilityTaskListVC::*outlet,
                             const std::shared_ptr<uikit::View>& container) {
      return [weak, outlet, container] {
        auto c = weak.lock();
        if (!c) return;
        (*c).*outlet = container;
        c->styleTaskTile(container);
      };
    };
    // Does the same for labels. The style function may be null, as for the filter title and the
    // empty-state label, which are then only connected.
    const auto label = [weak](std::weak_ptr<uikit::Label> FacilityTaskListVC::*outlet,
                              const std::shared_ptr<uikit::Label>& l, void (*style)(uikit::Label&)) {
      return [weak, outlet, l, style] {
        auto c = weak.lock();
        if (!c) return;
        (*c).*outlet = l;
        if (style) style(*l);
      };
    };
    contents.outlets = {
        {"tblTaskList", [weak, table] { if (auto c = weak.lock()) c->tblTaskList = table; }},
        {"todayTaskContainerView", tile(&FacilityTaskListVC::todayTaskContainerView, tiles[0].container)},
        {"lblTodaysTaskCount", label(&FacilityTaskListVC::lblTodaysTaskCount, tiles[0].count, &styleCountLabel)},
        {"lblTodaysTaskTitle", label(&FacilityTaskListVC::lblTodaysTaskTitle, tiles[0].title, &styleTitleLabel)},
        {"allTaskTaskContainerView", tile(&FacilityTaskListVC::allTaskTaskContainerView, tiles[1].container)},
        {"lblAllTaskCount", label(&FacilityTaskListVC::lblAllTaskCount, tiles[1].count, &styleCountLabel)},
        {"lblAllTaskTitle", label(&FacilityTaskListVC::lblAllTaskTitle, tiles[1].title, &styleTitleLabel)},
        {"overdueTaskContainerView", tile(&FacilityTaskListVC::overdueTaskContainerView, tiles[2].container)},
        {"lblOverdueTaskCount", label(&FacilityTaskListVC::lblOverdueTaskCount, tiles[2].count, &styleCountLabel)},
        {"lblOverdueTaskTitle", label(&FacilityTaskListVC::lblOverdueTaskTitle, tiles[2].title, &styleTitleLabel)},
        {"filterContainerView",
         [weak, filterContainer] { if (auto c = weak.lock()) c->filterContainerView = filterContainer; }},
        {"lblFilterTitle", label(&FacilityTaskListVC::lblFilterTitle, filterTitle, nullptr)},
        {"imgFilterIcon", [weak, icon] { if (auto c = weak.lock()) c->imgFilterIcon = icon; }},
        {"imgNoTask", [weak, noTaskImage] { if (auto c = weak.lock()) c->imgNoTask = noTaskImage; }},
        {"lblNoTask", label(&FacilityTaskListVC::lblNoTask, noTaskLabel, nullptr)},
    };
    return contents;
  });
}
