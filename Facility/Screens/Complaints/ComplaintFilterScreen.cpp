/*
 * Runs the filter screen on one tree, filteredData, whose isSelected flags hold the whole state:
 * on a group the flag marks the current one, on an option it is the tick. The left table lists the
 * groups and the right one the current group's options. A tap edits the flags in place, then
 * queues a reload of both tables and recomputes Apply. Apply pops the screen and hands the tree to
 * the delegate, while Clear All resets the flags and tells the delegate at once, leaving the
 * screen open.
 */
#include "Facility/Screens/Complaints/ComplaintFilterScreen.h"

#include <string>

#include "Facility/Screens/Complaints/ComplainResolverJSONData.h"
#include "Facility/Screens/Complaints/LeftSideTableViewCell.h"
#include "Facility/Screens/Complaints/RightSideTableViewCell.h"
#include "Facility/Support/AppColor.h"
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

constexpr const char* kMediumFont = "Gotham-Medium";
constexpr const char* kCheckedImage = "CheckedBox";
constexpr const char* kUncheckedImage = "UncheckedBox";
constexpr const char* kBackImage = "close-white-fill";

// A missing flag, or a value other than 1, counts as unmarked.
bool isMarked(const std::optional<std::int64_t>& flag) { return flag && *flag == 1; }

std::shared_ptr<uikit::Button> barButton(std::optional<std::string> title, const uikit::ImagePtr& image,
                                         std::function<void()> action) {
  auto button = uikit::Button::withType(uikit::ButtonType::kSystem);
  // The original rendering mode keeps the image's own colours; a system button would otherwise
  // tint it.
  if (image) button->setImage(image->withRenderingMode(uikit::ImageRenderingMode::kAlwaysOriginal));
  button->setTitle(std::move(title));
  // Without the font the title keeps the label's default one.
  if (auto font = uikit::Font::named(kMediumFont, 15)) button->titleLabel()->setFont(*font);
  TapActions::addAction(button, [action = std::move(action)](uikit::Button&) { action(); });
  button->sizeToFit();
  return button;
}

}  // namespace

// The pointer leads into filteredData, so it must not be kept past a change of the tree. Null
// means there is no tree or it has no group list.
std::vector<Places>* ComplaintFilterScreen::groups() {
  if (!filteredData || !filteredData->places) return nullptr;
  return &*filteredData->places;
}

// The first marked group wins. The result is null when no group is marked, and callers then treat
// the right table as empty.
Places* ComplaintFilterScreen::currentGroup() {
  auto* all = groups();
  if (!all) return nullptr;
  for (auto& group : *all) {
    if (isMarked(group.isSelected)) return &group;
  }
  return nullptr;
}

void ComplaintFilterScreen::viewDidLoad() {
  uikit::ViewController::viewDidLoad();
  // The screen's navigation item holds the button and the button holds its action, so a strong
  // capture would keep the screen alive for good.
  std::weak_ptr<ComplaintFilterScreen> weak = sharedAs<ComplaintFilterScreen>();
  auto back = barButton(std::string(kBackTitle), uikit::Image::named(kBackImage), [weak] {
    if (auto self = weak.lock()) self->leftButtonAction();
  });
  navigationItem().setLeftBarButtonItem(uikit::BarButtonItem::withCustomView(back));
  for (const auto& table : {tblLeftSide.lock(), tblRightSide.lock()}) {
    if (!table) continue;
    table->setDelegate(sharedAs<ComplaintFilterScreen>());
    table->setDataSource(sharedAs<ComplaintFilterScreen>());
    // An empty footer stops a plain table from drawing separator lines for the blank space below
    // its last row.
    table->setTableFooterView(uikit::View::make(uikit::Rect(0, 0, 0, 0)));
  }
  // The screen may be gone when the delay ends, so the block takes a weak reference and does
  // nothing in that case.
  platform::RunLoop::main().asyncAfter(kDelayedReloadSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto* all = self->groups()) {
      for (std::size_t i = 0; i < all->size(); ++i) {
        platform::LogDebug("index: " + std::to_string(i) + " " + (*all)[i].name.value_or(""));
      }
    }
    self->reloadLeftTable();
    self->reloadRightTable();
  });
}

void ComplaintFilterScreen::viewWillAppear(bool animated) {
  uikit::ViewController::viewWillAppear(animated);
  // A tree handed in beforehand, or kept from an earlier appearance, is not rebuilt, so its ticks
  // survive.
  if (filteredData) {
    refreshPresentData();
    return;
  }
  auto built = ComplainResolverJSONData::shared().getFilterData(type_);
  // On failure filteredData stays empty, both tables show no rows, and the next appearance tries
  // again.
  if (!built) return;
  filteredData = std::move(built);
  reloadLeftTable();
  reloadRightTable();
  showHideClearAllButton();
  // A fresh tree has Months current with nothing ticked, so this dims and disables Apply, which
  // the scene laid out enabled.
  updateApplyButtonState();
}

long ComplaintFilterScreen::tableViewNumberOfRowsInSection(uikit::TableView& tableView, long section) {
  (void)section;
  if (&tableView == tblLeftSide.lock().get()) {
    auto* all = groups();
    return all ? static_cast<long>(all->size()) : 0;
  }
  // A table other than the left one is taken to be the right one.
  auto* current = currentGroup();
  return current && current->subPlaces ? static_cast<long>(current->subPlaces->size()) : 0;
}

std::shared_ptr<uikit::TableViewCell> ComplaintFilterScreen::tableViewCellForRowAtIndexPath(
    uikit::TableView& tableView, const uikit::IndexPath& indexPath) {
  // A negative row becomes 0 before the cast, which would otherwise turn it into a huge index.
  const auto row = static_cast<std::size_t>(indexPath.row < 0 ? 0 : indexPath.row);
  if (&tableView == tblLeftSide.lock().get()) {
    auto cell = std::dynamic_pointer_cast<LeftSideTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(LeftSideTableViewCell::kReuseIdentifier, indexPath));
    auto* all = groups();
    // Reloads are queued, so the row is checked against the tree as it is now. A row beyond it
    // gets its cell unfilled, or a plain cell if the dequeued one has another class.
    if (!cell || !all || row >= all->size()) return cell ? cell : std::make_shared<uikit::TableViewCell>();
    const Places& group = (*all)[row];
    auto name = cell->lblName.lock();
    auto count = cell->lblCount.lock();
    if (name) name->setText(group.name.value_or(""));
    // Cells are reused, so both branches set the badge's visibility and both colours; leaving one
    // out would let an earlier row's look show through. The badge belongs to the current group
    // alone: ticks in other groups are kept but not counted on screen.
    if (!isMarked(group.isSelected)) {
      if (count) count->setHidden(true);
      cell->setBackgroundColor(AppColor::white());
      if (name) name->setTextColor(AppColor::darkGray());
      return cell;
    }
    long ticked = 0;
    if (group.subPlaces) {
      for (const auto& option : *group.subPlaces) ticked += isMarked(option.isSelected) ? 1 : 0;
    }
    if (count) {
      // With three months ticked the badge reads "3"; with none it is hidden rather than showing
      // "0".
      count->setHidden(ticked < 1);
      if (ticked >= 1) count->setText(std::to_string(ticked));
    }
    cell->setBackgroundColor(AppColor::green());
    if (name) name->setTextColor(AppColor::white());
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<RightSideTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(RightSideTableViewCell::kReuseIdentifier, indexPath));
  auto* current = currentGroup();
  if (!cell || !current || !current->subPlaces || row >= current->subPlaces->size()) {
    return cell ? cell : std::make_shared<uikit::TableViewCell>();
  }
  const SubPlaces& option = (*current->subPlaces)[row];
  if (auto tick = cell->imgTickmark.lock()) {
    tick->setHidden(false);
    tick->setImage(uikit::Image::named(isMarked(option.isSelected) ? kCheckedImage : kUncheckedImage));
  }
  if (auto name = cell->lblName.lock()) name->setText(option.name.value_or(""));
  return cell;
}

double ComplaintFilterScreen::tableViewHeightForRowAtIndexPath(uikit::TableView& tableView,
                                                               const uikit::IndexPath& indexPath) {
  (void)tableView, (void)indexPath;
  return uikit::TableView::kAutomaticDimension;
}

void ComplaintFilterScreen::tableViewDidSelectRowAtIndexPath(uikit::TableView& tableView,
                                                             const uikit::IndexPath& indexPath) {
  addClearAllButton();
  // A tap in either table, even one that only switches groups, ends the cleared state, so a later
  // Apply reports false.
  isClearFilterButtonTapped = false;
  const auto row = static_cast<std::size_t>(indexPath.row < 0 ? 0 : indexPath.row);
  if (&tableView == tblLeftSide.lock().get()) {
    // The row is checked before the marks are wiped; otherwise a bad row would leave no current
    // group and an empty right table.
    if (auto* all = groups(); all && row < all->size()) {
      for (auto& group : *all) group.isSelected = 0;
      (*all)[row].isSelected = 1;
    }
  } else if (auto* current = currentGroup(); current && current->subPlaces && row < current->subPlaces->size()) {
    auto& option = (*current->subPlaces)[row];
    // Options toggle independently, so a group can have several ticked. A missing flag counts as
    // unticked and becomes 1.
    option.isSelected = isMarked(option.isSelected) ? 0 : 1;
  }
  reloadLeftTable();
  reloadRightTable();
  updateApplyButtonState();
}

void ComplaintFilterScreen::leftButtonAction() {
  if (auto navigation = navigationController()) navigation->popViewController(true);
}

void ComplaintFilterScreen::rightButtonAction() { clearAllFilters(); }

void ComplaintFilterScreen::clearAllFilters() {
  if (auto* all = groups()) {
    for (auto& group : *all) {
      group.isSelected = 0;
      if (!group.subPlaces) continue;
      for (auto& option : *group.subPlaces) option.isSelected = 0;
    }
    // The first group becomes current again, since without one the right table would be empty and
    // updateApplyButtonState would return early.
    if (!all->empty()) all->front().isSelected = 1;
  }
  isClearFilterButtonTapped = true;
  // The delegate hears of the clearing here, without waiting for Apply: it gets no tree, and true
  // for cleared.
  if (applyFilterDelegate) applyFilterDelegate->applyFilter(std::nullopt, true);
  reloadLeftTable();
  reloadRightTable();
  updateApplyButtonState();
}

void ComplaintFilterScreen::actionFilterApply() {
  // Keeps the screen alive through the delegate call that follows the pop.
  auto self = sharedAs<ComplaintFilterScreen>();
  if (auto navigation = navigationController()) navigation->popViewController(true);
  // The whole tree goes out, with unticked options and the current group's mark, so handing it
  // back later restores the screen as it was.
  if (applyFilterDelegate) applyFilterDelegate->applyFilter(filteredData, isClearFilterButtonTapped);
}

void ComplaintFilterScreen::updateApplyButtonState() {
  auto* current = currentGroup();
  // Without a current group the button keeps whatever state it had.
  if (!current) return;
  bool anyTicked = false;
  if (current->subPlaces) {
    // Only the current group's ticks count. With March ticked under Months, switching to a group
    // with no ticks dims Apply, and switching back enables it again.
    for (const auto& option : *current->subPlaces) anyTicked = anyTicked || isMarked(option.isSelected);
  }
  auto button = btnApply.lock();
  if (!button) return;
  button->setAlpha(anyTicked ? 1.0 : 0.5);
  button->setEnabled(anyTicked);
}

void ComplaintFilterScreen::showHideClearAllButton() {
  bool marked = false;
  if (auto* all = groups()) {
    for (const auto& group : *all) {
      // The current group's own mark counts too, so a fresh tree shows Clear All before an option
      // is ticked.
      marked = marked || isMarked(group.isSelected);
      if (!group.subPlaces) continue;
      for (const auto& option : *group.subPlaces) marked = marked || isMarked(option.isSelected);
    }
  }
  if (!marked) {
    navigationItem().setRightBarButtonItem(nullptr);
    return;
  }
  // A button already in place is kept; calling addClearAllButton directly replaces it with a new
  // one.
  if (!navigationItem().rightBarButtonItem()) addClearAllButton();
}

void ComplaintFilterScreen::addClearAllButton() {
  std::weak_ptr<ComplaintFilterScreen> weak = sharedAs<ComplaintFilterScreen>();
  auto clear = barButton(std::string(kClearAllTitle), nullptr, [weak] {
    if (auto self = weak.lock()) self->rightButtonAction();
  });
  navigationItem().setRightBarButtonItem(uikit::BarButtonItem::withCustomView(clear));
}

void ComplaintFilterScreen::reloadLater(const std::weak_ptr<uikit::TableView>& table) {
  // Queuing the reload lets the running table callback or flag edit finish first, so the table
  // reads the final flags. The weak reference lets the table go away in the meantime.
  platform::RunLoop::main().async([table] {
    if (auto t = table.lock()) t->reloadData();
  });
}

void ComplaintFilterScreen::reloadLeftTable() { reloadLater(tblLeftSide); }
void ComplaintFilterScreen::reloadRightTable() { reloadLater(tblRightSide); }

void ComplaintFilterScreen::registerImages() {
  uikit::Image::registerNamed(kCheckedImage, uikit::Image::filled({20, 20}, AppColor::green()));
  uikit::Image::registerNamed(kUncheckedImage, uikit::Image::filled({20, 20}, AppColor::white()));
  uikit::Image::registerNamed(kBackImage, uikit::Image::filled({20, 20}, AppColor::white()));
}

// Registers a builder that makes the controller, lays out its views in code and connects the
// outlets by name. The concrete screen comes from make, so both kinds share this layout.
void ComplaintFilterScreen::registerFilterScene(const char* storyboard, const char* identifier,
                                                std::function<std::shared_ptr<ComplaintFilterScreen>()> make) {
  uikit::Storyboard::registerScene(storyboard, identifier, [make] {
    uikit::StoryboardSceneContents contents;
    auto controller = make();
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.size.width;
    const double height = screen.size.height;
    auto view = uikit::View::make(screen);
    // On a 390 by 844 screen the tables are 156 and 234 wide and 784 high, and Apply spans 789 to
    // 834, leaving gaps of 5 above and 10 below.
    auto left = uikit::View::make<uikit::TableView>(uikit::Rect(0, 0, width * 0.4, height - 60),
                                                    uikit::TableViewStyle::kPlain);
    left->setAccessibilityIdentifier("tblLeftSide");
    // The identifiers registered here must be the ones the cell method dequeues with.
    left->registerClass(LeftSideTableViewCell::kReuseIdentifier, &LeftSideTableViewCell::instantiatePrototype);
    auto right = uikit::View::make<uikit::TableView>(uikit::Rect(width * 0.4, 0, width * 0.6, height - 60),
                                                     uikit::TableViewStyle::kPlain);
    right->setAccessibilityIdentifier("tblRightSide");
    right->registerClass(RightSideTableViewCell::kReuseIdentifier, &RightSideTableViewCell::instantiatePrototype);
    auto apply = uikit::Button::withType(uikit::ButtonType::kSystem);
    apply->setFrame(uikit::Rect(20, height - 55, width - 40, 45));
    apply->setTitle(std::string("Apply"));
    apply->setAccessibilityIdentifier("btnApply");
    // Laid out usable: a tree handed in comes from an earlier Apply.
    apply->setAlpha(1.0);
    apply->setEnabled(true);
    view->addSubview(left);
    view->addSubview(right);
    view->addSubview(apply);
    // Weak, because the controller comes to own the view, the view the button, and the button this
    // action.
    std::weak_ptr<ComplaintFilterScreen> weak = controller;
    TapActions::addAction(apply, [weak](uikit::Button&) {
      if (auto self = weak.lock()) self->actionFilterApply();
    });
    contents.controller = controller;
    contents.view = view;
    // The controller's outlets are weak, so it is the view's hierarchy that keeps the tables and
    // the button alive; they must be added as subviews.
    contents.outlets = {
        {"tblLeftSide", [weak, left] { if (auto c = weak.lock()) c->tblLeftSide = left; }},
        {"tblRightSide", [weak, right] { if (auto c = weak.lock()) c->tblRightSide = right; }},
        {"btnApply", [weak, apply] { if (auto c = weak.lock()) c->btnApply = apply; }},
    };
    return contents;
  });
}
