/*
 * Loads the broadcast notifications and shows them in a table. The first load and every pull go
 * through requestNotifications, and the reply comes back to a static handler that holds the screen
 * only weakly. The handler replaces arrNotifications and queues a reload; the data source methods
 * then read the rows straight from that vector, so it must be updated before the table is told to
 * reload.
 */
#include "Facility/Screens/Notifications/FacilityAdminNotificationListVC.h"

#include <string>

#include "Facility/Network/APIManager.h"
#include "Facility/Screens/Notifications/FacilityAdminNotificationCell.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TextCase.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/Storyboard.h"

void FacilityAdminNotificationListVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto self = sharedAs<FacilityAdminNotificationListVC>();
  auto table = tblNotifList();
  // Without a connected table the request still goes out, but there is nothing to configure and no
  // pull to arm.
  if (table) {
    table->setDelegate(self);
    table->setDataSource(self);
    table->rowHeight = uikit::TableView::kAutomaticDimension;
    table->estimatedRowHeight = kEstimatedRowHeight;
  }
  ViewModelLoader::show();
  requestNotifications(false);
  if (table) {
    // The table keeps this handler and the screen's view keeps the table, so a strong capture
    // would form a cycle and the screen would never be freed.
    std::weak_ptr<FacilityAdminNotificationListVC> weak = self;
    table->addPullToRefreshWithActionHandler([weak] {
      auto screen = weak.lock();
      if (!screen) return;
      ViewModelLoader::show();
      screen->requestNotifications(true);
    });
  }
}

void FacilityAdminNotificationListVC::requestNotifications(bool fromPull) {
  std::weak_ptr<FacilityAdminNotificationListVC> weak = sharedAs<FacilityAdminNotificationListVC>();
  // Stays default-constructed for the first load, which has no pull animation to stop.
  NotDelivered notDelivered;
  if (fromPull) {
    notDelivered = [weak] {
      if (auto screen = weak.lock()) screen->stopRefreshAnimation();
    };
  }
  vmFacilityDashboard->requestBroadCastNotification(
      [weak](DataResponse<BroadCastNotificationModel> response) { handleBroadCastNotifications(weak, response); },
      std::move(notDelivered));
}

// Static with a weak screen, so a reply that arrives after the screen has closed can still report
// its outcome. The animation is stopped before the outcome is looked at, which covers each early
// return below.
void FacilityAdminNotificationListVC::handleBroadCastNotifications(
    const std::weak_ptr<FacilityAdminNotificationListVC>& screen,
    const DataResponse<BroadCastNotificationModel>& response) {
  auto self = screen.lock();
  if (self) self->stopRefreshAnimation();
  if (!response.value) {
    showResponseErrorAlert(self, std::nullopt, {AAction::Ok}, nullptr, response);
    return;
  }
  const BroadCastNotificationModel& reply = *response.value;
  // A missing success flag counts as a refusal. The rows already shown stay as they are, since
  // arrNotifications is not touched on this path.
  if (!reply.isSuccess.value_or(false)) {
    AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(""));
    return;
  }
  // An absent list says nothing about the rows; a present one replaces them,
  // an empty one too, so notifications withdrawn on the server disappear.
  if (!reply.broadCastNotificationList) return;
  if (self) {
    self->arrNotifications = *reply.broadCastNotificationList;
    self->reloadNotificationList();
  }
  if (reply.broadCastNotificationList->empty()) AppToastAlert::show(ToastPosition::bottom, kEmptyListMessage);
}

// Does nothing without a table or a pull view, so the handler can call it for the first load as
// well.
void FacilityAdminNotificationListVC::stopRefreshAnimation() {
  auto table = tblNotifList();
  if (!table) return;
  if (auto pull = table->pullToRefreshView()) pull->stopAnimating();
}

void FacilityAdminNotificationListVC::reloadNotificationList() {
  std::weak_ptr<FacilityAdminNotificationListVC> weak = sharedAs<FacilityAdminNotificationListVC>();
  // The screen may close between queuing and running, hence the weak reference and the second
  // check inside.
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto table = self->tblNotifList()) table->reloadData();
  });
}

long FacilityAdminNotificationListVC::tableViewNumberOfRowsInSection(uikit::TableView& tableView, long section) {
  (void)tableView, (void)section;
  // The section is ignored: the count is that of the whole list.
  return static_cast<long>(arrNotifications.size());
}

std::shared_ptr<uikit::TableViewCell> FacilityAdminNotificationListVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<FacilityAdminNotificationCell>(
      tableView.dequeueReusableCellWithIdentifier(FacilityAdminNotificationCell::kReuseIdentifier, indexPath));
  if (!cell) {
    // Only a scene without the prototype gets here; an empty row beats a crash.
    platform::LogError("FacilityAdminNotificationListVC: no FacilityAdminNotificationCell prototype");
    return std::make_shared<uikit::TableViewCell>();
  }
  // The vector changes before the queued reload runs, so the table may still ask for old rows.
  // With five rows shown and two now held, a request for row 3 returns the cell unfilled instead
  // of reading past the end.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrNotifications.size()) return cell;
  const auto& notification = arrNotifications[static_cast<std::size_t>(indexPath.row)];
  // Each connected label is written even when its field is absent, because a reused cell still
  // carries the text of the row it showed before.
  if (auto label = cell->lblTitle()) {
    label->setText(notification.notifications ? platform::TextCase::capitalized(*notification.notifications) : "");
  }
  if (auto label = cell->lblNotifMsg()) label->setText(notification.messageBody.value_or(""));
  if (auto label = cell->lblDate()) label->setText(notification.sentDate.value_or(""));
  return cell;
}

void FacilityAdminNotificationListVC::tableViewDidSelectRowAtIndexPath(uikit::TableView& tableView,
                                                                       const uikit::IndexPath& indexPath) {
  (void)tableView;
  // A tap is only logged; it opens nothing.
  platform::LogInfo(indexPath.description());
}

void FacilityAdminNotificationListVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "FacilityAdminNotificationListVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<FacilityAdminNotificationListVC>();
    controller->setTitle("Notifications");
    auto view = uikit::View::make(uikit::Device::screenBounds());
    auto table = uikit::View::make<uikit::TableView>(view->bounds(), uikit::TableViewStyle::kPlain);
    table->setAccessibilityIdentifier("tblNotifList");
    table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
    // Must use the identifier the data source dequeues with, or every row would end up as the
    // empty fallback cell.
    table->registerClass(FacilityAdminNotificationCell::kReuseIdentifier,
                         &FacilityAdminNotificationCell::instantiatePrototype);
    view->addSubview(table);
    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"tblNotifList", [controller, table] { controller->setTblNotifList(table); }},
    };
    return contents;
  });
}
