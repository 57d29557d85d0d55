/*
 * Runs the tenant's list of raised complaints, from request to rows. viewWillAppear and
 * applyFilter call fetchComplaintList, which turns the stored filter into a request body and
 * numbers the request; handleReply drops outdated replies, shows failures as a toast and otherwise
 * replaces arrComplains and schedules a table reload. The filter screen gets a copy of
 * filteredData and reports back through applyFilter. registerScene has to run before the
 * storyboard can create this screen, since it supplies the views, outlets and images.
 */
#include "Facility/Screens/Complaints/RaisedComplaintListVC.h"

#include <cctype>
#include <string>

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/ComplainRaiserFilterVC.h"
#include "Facility/Screens/Complaints/FilterIndicator.h"
#include "Facility/Screens/Complaints/FilterTicks.h"
#include "Facility/Screens/Complaints/RaisedComplaintCell.h"
#include "Facility/Services/ComplainWebServicesManager.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/TapActions.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

constexpr const char* kBackArrowImage = "ic_back-white";

// No other letter lowercases to an ASCII one of "open", so ASCII folding is
// the whole test.
bool isOpen(const std::optional<std::string>& status) {
  // A missing status counts as not open, and the length test spares folding text that cannot
  // match.
  if (!status || status->size() != 4) return false;
  std::string folded = *status;
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded == "open";
}

void setIndicator(RaisedComplaintListVC& screen, bool filtered) {
  FilterIndicator::show(screen.imgFilterIcon.lock(), screen.lblFilterTitle.lock(), filtered);
}

}  // namespace

platform::Value::Dictionary RaisedComplaintListVC::complainListBody(const std::optional<FilterData>& filter) {
  std::string months, statuses, places;
  if (filter && filter->places) {
    // Groups are told apart by position alone: 0 is months, 1 statuses, 2 places. A filter tree in
    // another order would send ids under the wrong key. Missing groups leave their text empty, so
    // all three keys are sent even without a filter; statuses 3 and 5 ticked give "3,5".
    const auto& groups = *filter->places;
    if (groups.size() > 0) months = FilterTicks::months(groups[0]);
    if (groups.size() > 1) statuses = FilterTicks::ids(groups[1]);
    if (groups.size() > 2) places = FilterTicks::ids(groups[2]);
  }
  return {{"MonthFilter", months}, {"StatusFilter", statuses}, {"ComplainFilter", places}};
}

void RaisedComplaintListVC::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  auto self = sharedAs<RaisedComplaintListVC>();
  if (auto table = tblRaisedComplaintList.lock()) {
    table->setDelegate(self);
    table->setDataSource(self);
    table->setTableFooterView(uikit::View::make(uikit::Rect(0, 0, 0, 0)));
    table->rowHeight = uikit::TableView::kAutomaticDimension;
    table->estimatedRowHeight = kEstimatedRowHeight;
  }
  // The controller holds the button through its navigation item, so a strong capture here would
  // form a cycle and keep the screen alive.
  std::weak_ptr<RaisedComplaintListVC> weak = self;
  navigationItem().setLeftBarButtonItem(uikit::BarButtonItem::withImage(
      uikit::Image::named(kBackArrowImage), uikit::BarButtonItemStyle::kPlain, [weak](uikit::BarButtonItem&) {
        if (auto screen = weak.lock()) screen->backButtonTapped();
      }));
}

void RaisedComplaintListVC::viewWillAppear(bool animated) {
  uikit::ViewController::viewWillAppear(animated);
  // The filter the indicator shows, so the rows always match it.
  fetchComplaintList(filteredData, [] {});
}

void RaisedComplaintListVC::viewDidLayoutSubviews() {
  uikit::ViewController::viewDidLayoutSubviews();
  std::weak_ptr<RaisedComplaintListVC> weak = sharedAs<RaisedComplaintListVC>();
  // Queued on the main loop rather than run inside the layout call, so the container's height is
  // read afterwards. The weak capture lets a screen that has closed in the meantime go away; the
  // block then does nothing.
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto plus = self->btnPlus.lock()) {
      plus->layer().cornerRadius = 4.0;
      plus->setClipsToBounds(true);
    }
    if (auto container = self->filterContainerView.lock()) {
      // A container 30 high gets radius 15, which makes it a pill.
      container->layer().cornerRadius = container->bounds().height() / 2;
    }
  });
}

void RaisedComplaintListVC::backButtonTapped() { goBack(); }

void RaisedComplaintListVC::goBack() {
  auto navigation = navigationController();
  if (!navigation) return;
  // After adding a new complaint, a single pop would lead back to the form, so this case returns
  // to the root. Every other origin goes back one screen.
  if (landingFrom == LandingFrom::addNewComplain) {
    navigation->popToRootViewController(true);
  } else {
    navigation->popViewController(true);
  }
}

void RaisedComplaintListVC::actionAdd() {
  auto navigation = navigationController();
  auto form = Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "AddNewComplaintVC");
  if (navigation && form) navigation->pushViewController(form, true);
}

void RaisedComplaintListVC::actionGoToFilterList() {
  auto navigation = navigationController();
  auto filter = std::dynamic_pointer_cast<ComplainRaiserFilterVC>(
      Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "ComplainRaiserFilterVC"));
  if (!navigation || !filter) return;
  // Delegate and current filter are set before the push, so the filter screen has both when it
  // loads and can start from the choices in force.
  filter->applyFilterDelegate = sharedAs<RaisedComplaintListVC>();
  filter->filteredData = filteredData;
  navigation->pushViewController(filter, true);
}

void RaisedComplaintListVC::applyFilter(const std::optional<FilterData>& filtered, bool isClearFilterButtonTapped) {
  if (isClearFilterButtonTapped) {
    setIndicator(*this, false);
    // Clearing sends no request here. The stored filter is emptied, so the next viewWillAppear
    // fetches the unfiltered list.
    filteredData.reset();
    return;
  }
  setIndicator(*this, true);
  // Stored before the request because viewWillAppear reads the same field: if the screen also
  // reappears, its request carries the same filter and simply takes the newer number.
  filteredData = filtered;
  fetchComplaintList(filteredData, [] {});
}

void RaisedComplaintListVC::fetchComplaintList(const std::optional<FilterData>& filter,
                                               std::function<void()> completion) {
  // Numbers start at 1 and grow with each request. If requests 4 and 5 are both under way,
  // lastRequest_ is 5, so reply 4 is ignored whether it arrives before or after reply 5.
  const std::uint64_t sequence = ++lastRequest_;
  std::weak_ptr<RaisedComplaintListVC> weak = sharedAs<RaisedComplaintListVC>();
  ComplainWebServicesManager::shared().requestComplainList(
      complainListBody(filter), [weak, sequence, completion](DataResponse<MDLComplainList> response) {
        auto self = weak.lock();
        if (!self) return;
        self->handleReply(sequence, response);
        // Runs after the reply has been handled, also when that reply was outdated or a failure;
        // it does not run once the screen is gone.
        if (completion) completion();
      });
}

void RaisedComplaintListVC::handleReply(std::uint64_t sequence, const DataResponse<MDLComplainList>& response) {
  // A newer request is on its way: this reply no longer matches the indicator.
  if (sequence != lastRequest_) return;
  // No value means the request itself failed. The rows already on screen stay, here and on the
  // refusal below.
  if (!response.value) {
    AppToastAlert::show(ToastPosition::bottom, response.error ? response.error->localizedDescription : "");
    return;
  }
  const MDLComplainList& reply = *response.value;
  // isSuccess is optional and has to be checked before it is dereferenced; a reply without it
  // changes nothing and shows no message.
  if (!reply.isSuccess) return;
  if (!*reply.isSuccess) {
    AppToastAlert::show(ToastPosition::bottom, reply.message.value_or(""));
    return;
  }
  // A successful reply without a list empties the table instead of leaving the old rows.
  arrComplains = reply.arrComplains.value_or(std::vector<MDLComplain>{});
  reloadList();
}

void RaisedComplaintListVC::reloadList() {
  std::weak_ptr<uikit::TableView> table = tblRaisedComplaintList;
  // The reload runs in a later main loop turn and holds the table weakly, so it is skipped if the
  // table is gone by then.
  platform::RunLoop::main().async([table] {
    if (auto t = table.lock()) t->reloadData();
  });
}

long RaisedComplaintListVC::tableViewNumberOfRowsInSection(uikit::TableView& tableView, long section) {
  (void)tableView, (void)section;
  return static_cast<long>(arrComplains.size());
}

std::shared_ptr<uikit::TableViewCell> RaisedComplaintListVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RaisedComplaintCell>(
      tableView.dequeueReusableCellWithIdentifier(RaisedComplaintCell::kReuseIdentifier, indexPath));
  if (!cell) {
    platform::LogError("RaisedComplaintListVC: no RaisedComplaintCell prototype");
    return std::make_shared<uikit::TableViewCell>();
  }
  // arrComplains changes before the queued reload runs, so the table may still ask for a row of
  // the longer old list. Such a row gets the cell without new texts instead of reading past the
  // end.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= arrComplains.size()) return cell;
  const MDLComplain& complaint = arrComplains[static_cast<std::size_t>(indexPath.row)];
  if (auto status = cell->lblComplainStatus()) {
    // Only "open", in any letter case, shows as Open; every other status, and a missing one, shows
    // as Close.
    const bool open = isOpen(complaint.status);
    status->setText(std::string(open ? "Open" : "Close"));
    status->setBackgroundColor(open ? AppColor::paleBlue() : AppColor::silver());
  }
  if (auto title = cell->lblComplainTitle()) {
    // The separator is always written: "Lift" and "Noise" give "Lift - Noise", and two missing
    // parts give " - ".
    title->setText(complaint.complainFor.value_or("") + " - " + complaint.typeOfComplain.value_or(""));
  }
  if (auto time = cell->lblSuitableTime()) time->setText(complaint.visitDate.value_or(""));
  if (auto description = cell->lblComplainDesciption()) description->setText(complaint.description.value_or(""));
  return cell;
}

void RaisedComplaintListVC::tableViewDidSelectRowAtIndexPath(uikit::TableView& tableView,
                                                             const uikit::IndexPath& indexPath) {
  (void)tableView, (void)indexPath;
}

void RaisedComplaintListVC::registerScene() {
  // Images are registered before the scene because building it already looks up the gray filter
  // icon by name.
  uikit::Image::registerNamed(kBackArrowImage, uikit::Image::filled({24, 24}, AppColor::white()));
  FilterIndicator::registerImages();
  uikit::Storyboard::registerScene(kStoryboard, "RaisedComplaintListVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<RaisedComplaintListVC>();
    controller->setTitle("Raised Complaints");
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.size.width;
    auto view = uikit::View::make(screen);
    auto filterContainer = uikit::View::make(uikit::Rect(width - 130, 10, 110, 30));
    filterContainer->setAccessibilityIdentifier("filterContainerView");
    auto icon = uikit::View::make<uikit::ImageView>(uikit::Rect(10, 7, 16, 16));
    auto filterTitle = uikit::View::make<uikit::Label>(uikit::Rect(32, 5, 70, 20));
    // The storyboard's first look: no filter.
    FilterIndicator::show(icon, filterTitle, false);
    filterContainer->addSubview(icon);
    filterContainer->addSubview(filterTitle);
    auto table = uikit::View::make<uikit::TableView>(uikit::Rect(0, 50, width, screen.size.height - 50),
                                                     uikit::TableViewStyle::kPlain);
    table->setAccessibilityIdentifier("tblRaisedComplaintList");
    table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
    table->registerClass(RaisedComplaintCell::kReuseIdentifier, &RaisedComplaintCell::instantiatePrototype);
    auto plus = uikit::Button::withType(uikit::ButtonType::kCustom);
    plus->setFrame(uikit::Rect(width - 70, screen.size.height - 90, 50, 50));
    plus->setTitle(std::string("+"));
    plus->setAccessibilityIdentifier("btnPlus");
    view->addSubview(filterContainer);
    view->addSubview(table);
    view->addSubview(plus);
    // The views belong to the controller's own screen, so their tap handlers capture it weakly to
    // avoid a cycle.
    std::weak_ptr<RaisedComplaintListVC> weak = controller;
    TapActions::addAction(plus, [weak](uikit::Button&) {
      if (auto self = weak.lock()) self->actionAdd();
    });
    TapActions::addTapGesture(filterContainer, [weak] {
      if (auto self = weak.lock()) self->actionGoToFilterList();
    });
    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"tblRaisedComplaintList", [weak, table] { if (auto c = weak.lock()) c->tblRaisedComplaintList = table; }},
        {"filterContainerView",
         [weak, filterContainer] { if (auto c = weak.lock()) c->filterContainerView = filterContainer; }},
        {"btnPlus", [weak, plus] { if (auto c = weak.lock()) c->btnPlus = plus; }},
        {"lblFilterTitle", [weak, filterTitle] { if (auto c = weak.lock()) c->lblFilterTitle = filterTitle; }},
        {"imgFilterIcon", [weak, icon] { if (auto c = weak.lock()) c->imgFilterIcon = icon; }},
    };
    return contents;
  });
}
