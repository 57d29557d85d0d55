/*
 * Lays out a table row that shows a drop-down alone, a building with its floors, or a vehicle
 * list, and turns taps in its grid into ticks on shared records. updateLayout picks the shape by
 * lowering a set of constraints and raising the few the row type needs; place() reads those
 * priorities and constants to work out positions, which layoutSubviews applies and
 * contentFittingSize reports as the row's height. The lists, the visible button and its tick are
 * inputs to updateLayout or the grid, so set them before calling it. registerNib builds the view
 * tree in code and connects it to the cell's references.
 */
#include "Facility/Screens/AccessAssignment/TenantAsssignAccessCell.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "Facility/Screens/AccessAssignment/FloorNumberCell.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/TapActions.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Nib.h"

namespace {

// The nib registration and the dequeue must use the same identifier, or the grid cannot find its
// item cell.
constexpr const char* kItemId = "FloorNumberCell";
// place() starts from this margin and registerNib builds its edge constraints with it, so both
// follow a change here.
constexpr double kMargin = 10;
constexpr double kButtonHeight = 40;
constexpr double kFieldHeight = 40;
constexpr double kSpacing = 8;
constexpr double kLiftImageSide = 26;
// The grid's own bottom spacing: stronger than a lowered constraint, weaker
// than a raised one, so it decides the row's bottom only while the grid shows.
constexpr float kGridBottomPriority = 500;

using Constraint = std::weak_ptr<uikit::LayoutConstraint>;

// A constraint that is gone counts as priority 0, so a live one with a positive priority wins over
// it in strongest().
float priorityOf(const Constraint& c) {
  auto constraint = c.lock();
  return constraint ? constraint->priority() : 0;
}

double constantOf(const Constraint& c) {
  auto constraint = c.lock();
  return constraint ? constraint->constant() : 0;
}

void prioritise(const Constraint& c, float priority) {
  if (auto constraint = c.lock()) constraint->setPriority(priority);
}

template <class V>
void hide(const std::weak_ptr<V>& view, bool hidden) {
  if (auto v = view.lock()) v->setHidden(hidden);
}

// A view that no longer exists counts as not shown, so listedCount and configureItem move on to
// the next button.
template <class V>
bool isShown(const std::weak_ptr<V>& view) {
  auto v = view.lock();
  return v && !v->isHidden();
}

// A missing button counts as unticked, which gives the row its collapsed shape.
template <class V>
bool isTicked(const std::weak_ptr<V>& button) {
  auto b = button.lock();
  return b && b->isSelected();
}

// The position the strongest candidate gives; the first wins a tie.
double strongest(std::initializer_list<std::pair<float, double>> candidates) {
  // Starting below 0 lets a candidate of priority 0 still be taken, so a non-empty list yields one
  // of its own positions. The comparison is strict, which is what keeps the earlier candidate on a
  // tie.
  std::pair<float, double> best{-1, 0};
  for (const auto& c : candidates) {
    if (c.first > best.first) best = c;
  }
  return best.second;
}

// Shows one record in a grid item and wires its tap. The list comes as a pointer to member, so the
// tap can look up the row's current list later instead of holding a copy of it. An index past the
// end or an empty record leaves the item untouched.
template <class R>
void fillItem(TenantAsssignAccessCell& row, FloorNumberCell& item,
              std::vector<std::shared_ptr<R>> TenantAsssignAccessCell::*list, std::size_t index) {
  const auto& records = row.*list;
  auto button = item.btnFloorNumber.lock();
  if (!button || index >= records.size() || !records[index]) return;
  std::shared_ptr<R> record = records[index];
  const bool on = record->isSelected.value_or(false);
  button->setSelected(on);
  button->setTitle(record->text, uikit::kControlStateNormal);
  button->setBackgroundColor(on ? AppColor::green() : AppColor::white());
  // The action holds the row weakly, because a strong pointer would tie the row's lifetime to a
  // button inside its own grid. The record is held strongly and can be ticked even if the row has
  // gone.
  std::weak_ptr<TenantAsssignAccessCell> weakRow = row.sharedAs<TenantAsssignAccessCell>();
  TapActions::addAction(button, [weakRow, record, list, index](uikit::Button& tapped) {
    tapped.setSelected(!tapped.isSelected());
    // The record is the screen's own object: the tick is seen there at once.
    record->isSelected = tapped.isSelected();
    auto self = weakRow.lock();
    if (!self) return;
    // The list may have been replaced or shortened since the item was filled, so the index is
    // checked again before the write.
    auto& kept = (*self).*list;
    if (index < kept.size()) kept[index] = record;
    // The tap changes the selected flag but not the background; the reload runs fillItem again,
    // which sets green or white from the record.
    if (auto grid = self->colViewFloors()) grid->reloadData();
  });
}

}  // namespace

// Registers the item nib before the cell becomes data source, since answering for an item dequeues
// under kItemId. A null view clears the stored reference and stops there. The cell must already be
// owned by a shared pointer when this runs.
void TenantAsssignAccessCell::setColViewFloors(const std::shared_ptr<uikit::CollectionView>& view) {
  colViewFloors_ = view;
  if (!view) return;
  view->registerNib(uikit::Nib::named(FloorNumberCell::kNibName), kItemId);
  auto self = sharedAs<TenantAsssignAccessCell>();
  view->setDataSource(self);
  view->setDelegate(self);
}

void TenantAsssignAccessCell::awakeFromNib() {
  uikit::TableViewCell::awakeFromNib();
  if (auto field = txtFieldUpFloor.lock()) field->setTintColor(AppColor::white());
  if (auto field = txtFieldDownFloor.lock()) field->setTintColor(AppColor::white());
}

// Height the grid needs to show its items without scrolling. With width 355 and no spacing an item
// is 54.375 wide, so 6 fit in a row; 13 items take 3 rows of floor(44.375) = 44, giving 132. The
// item size here must stay in step with collectionViewLayoutSizeForItemAtIndexPath, and the sum
// leaves no room for line spacing.
double TenantAsssignAccessCell::gridHeight(std::size_t count, double width, double interitemSpacing) {
  if (count == 0 || width <= 0) return 0;
  const double itemWidth = width / 8 + 10;
  // n items need n widths and n - 1 gaps; adding one gap to the width turns that into a plain
  // division. The minimum of 1 prevents a division by zero below in a very narrow grid: at width 8
  // an item is 11 wide and the quotient rounds down to 0.
  const auto perRow = static_cast<std::size_t>(
      std::max(1.0, std::floor((width + interitemSpacing) / (itemWidth + interitemSpacing))));
  // Rounds up, so a partly filled last row still gets its height.
  const std::size_t rows = (count + perRow - 1) / perRow;
  return static_cast<double>(rows) * std::floor(width / 8);
}

// The visible button decides which list the grid shows, tested in the same order as in
// configureItem. The two must agree, or the count would belong to one list and the items to
// another.
std::size_t TenantAsssignAccessCell::listedCount() const {
  if (isShown(btnBuilding)) return arrFloors.size();
  if (isShown(btnTwoWheeler)) return arrTwoWheeler.size();
  return arrFourWheeler.size();
}

// Reshapes the row for its type. It begins from a neutral state, with the stacks hidden and the
// listed constraints lowered, so a reused row keeps no raised constraint from its previous type.
// Ticks and list sizes are read here, so call it again after either changes.
void TenantAsssignAccessCell::updateLayout(CellType type) {
  // Remembered so that layoutSubviews can repeat the same layout when the width changes.
  laidOutAs_ = type;
  hide(stackViewFloorDDL, true);
  hide(stackViewUpFloor, true);
  hide(stackViewDownFloor, true);
  // The grid's height constraint is left out because it is steered through its constant, not its
  // priority.
  for (const Constraint* c :
       {&cnTwoWheelerBottomSpaceToColView, &cnFourWheelerBottomSpaceToColView, &cnBtnBuildingBottomSpaceToSuperView,
        &cnTwoWheelerBottomSpaceToSuperView, &cnFourWheelerBottomSpaceToSuperView,
        &cnColViewFloorsTopSpaceToStackViewFloorDDL, &cnStackViewFloorDDLBottomSpaceToSuperView,
        &cnStackViewFloorDDLTopSpaceToSuperView, &cnStackViewFloorDDLTopSpaceToBtnBuilding}) {
    prioritise(*c, kLowered);
  }
  auto grid = colViewFloors();
  // The height is worked out from the width the grid has now, so a caller that resizes the grid
  // must do so before calling this.
  const double width = grid ? grid->bounds().width() : 0;
  laidOutWidth_ = width;
  const double spacing = grid ? grid->collectionViewLayout().minimumInteritemSpacing : 0;
  auto setGridHeight = [&](std::optional<std::size_t> count) {
    if (!count) return;
    if (auto height = cnColViewFloorHeight.lock()) height->setConstant(gridHeight(*count, width, spacing));
  };
  auto showGrid = [&](bool shown) {
    if (grid) grid->setHidden(!shown);
  };

  switch (type) {
    // Just the upper field remains, attached to both the top and the bottom of the row. With the
    // nib's constants the field runs from 10 to 50 and the row ends at 60. The other cases leave
    // the visibility of the three buttons as they find it.
    case CellType::buildingDDL:
      hide(stackViewFloorDDL, false);
      hide(stackViewUpFloor, false);
      hide(btnBuilding, true);
      hide(btnTwoWheeler, true);
      hide(btnFourWheeler, true);
      showGrid(false);
      hide(stackViewDownFloor, true);
      hide(imgVwUpFloor, true);
      prioritise(cnStackViewFloorDDLBottomSpaceToSuperView, kRaised);
      prioritise(cnStackViewFloorDDLTopSpaceToSuperView, kRaised);
      break;
    case CellType::building:
      // A ticked building opens downwards: button, then the default floor fields, then the grid.
      // No bottom constraint is raised, so the visible grid's own bottom spacing sets the row's
      // end.
      if (isTicked(btnBuilding)) {
        hide(stackViewFloorDDL, false);
        hide(stackViewUpFloor, false);
        hide(stackViewDownFloor, false);
        showGrid(true);
        prioritise(cnStackViewFloorDDLTopSpaceToBtnBuilding, kRaised);
        prioritise(cnColViewFloorsTopSpaceToStackViewFloorDDL, kRaised);
        setGridHeight(arrFloors.size());
      } else {
        showGrid(false);
        // Unticked, the row closes right under the button: 10 + 40 + 10 = 60.
        prioritise(cnBtnBuildingBottomSpaceToSuperView, kRaised);
        setGridHeight(0);
      }
      break;
    case CellType::twoWheeler:
      showGrid(isTicked(btnTwoWheeler));
      // One of the two constraints is raised: ticked hangs the grid under the button, unticked
      // ties the row's bottom to the button. Raising both would make the row end at the button
      // while the grid is still showing.
      prioritise(isTicked(btnTwoWheeler) ? cnTwoWheelerBottomSpaceToColView : cnTwoWheelerBottomSpaceToSuperView,
                  kRaised);
      setGridHeight(isTicked(btnTwoWheeler) ? arrTwoWheeler.size() : 0);
      break;
    case CellType::fourWheeler:
      // Works like the two-wheeler case, with its own button, constraints and list.
      showGrid(isTicked(btnFourWheeler));
      prioritise(
          isTicked(btnFourWheeler) ? cnFourWheelerBottomSpaceToColView : cnFourWheelerBottomSpaceToSuperView,
          kRaised);
      setGridHeight(isTicked(btnFourWheeler) ? arrFourWheeler.size() : 0);
      break;
  }
}

// Resolves the constraints by hand into vertical positions, from top to bottom, as each step uses
// the one before. For a ticked building with a grid 132 high, the button spans 10 to 50, the stack
// 58 to 98 and the grid 106 to 238, and the row ends at 248. It changes nothing, so measuring and
// laying out can share it.
TenantAsssignAccessCell::Placement TenantAsssignAccessCell::place() const {
  Placement p;
  p.buttonTop = kMargin;
  p.buttonBottom = p.buttonTop + kButtonHeight;
  // The stack hangs from the row's top in the drop-down shape and from the button in a ticked
  // building. When both constraints are lowered the first wins, which does not show because the
  // stack is hidden then.
  p.stackTop = strongest({{priorityOf(cnStackViewFloorDDLTopSpaceToSuperView),
                           constantOf(cnStackViewFloorDDLTopSpaceToSuperView)},
                          {priorityOf(cnStackViewFloorDDLTopSpaceToBtnBuilding),
                           p.buttonBottom + constantOf(cnStackViewFloorDDLTopSpaceToBtnBuilding)}});
  p.stackBottom = p.stackTop + kFieldHeight;
  p.gridTop = strongest({{priorityOf(cnColViewFloorsTopSpaceToStackViewFloorDDL),
                          p.stackBottom + constantOf(cnColViewFloorsTopSpaceToStackViewFloorDDL)},
                         {priorityOf(cnTwoWheelerBottomSpaceToColView),
                          p.buttonBottom + constantOf(cnTwoWheelerBottomSpaceToColView)},
                         {priorityOf(cnFourWheelerBottomSpaceToColView),
                          p.buttonBottom + constantOf(cnFourWheelerBottomSpaceToColView)}});
  p.gridBottom = p.gridTop + constantOf(cnColViewFloorHeight);
  auto grid = colViewFloors_.lock();
  // A hidden grid gets priority 0 and so cannot set the row's bottom, even if its height constant
  // is left from an earlier layout.
  const float gridBottom = grid && !grid->isHidden() ? kGridBottomPriority : 0;
  p.bottom = strongest(
      {{priorityOf(cnBtnBuildingBottomSpaceToSuperView),
        p.buttonBottom + constantOf(cnBtnBuildingBottomSpaceToSuperView)},
       {priorityOf(cnTwoWheelerBottomSpaceToSuperView),
        p.buttonBottom + constantOf(cnTwoWheelerBottomSpaceToSuperView)},
       {priorityOf(cnFourWheelerBottomSpaceToSuperView),
        p.buttonBottom + constantOf(cnFourWheelerBottomSpaceToSuperView)},
       {priorityOf(cnStackViewFloorDDLBottomSpaceToSuperView),
        p.stackBottom + constantOf(cnStackViewFloorDDLBottomSpaceToSuperView)},
       {gridBottom, p.gridBottom + kMargin}});
  return p;
}

// maxWidth affects the returned width alone. The height rests on the constraint state left by the
// last updateLayout, so that call has to come before measuring.
uikit::Size TenantAsssignAccessCell::contentFittingSize(double maxWidth) const {
  const double width = maxWidth > 0 ? maxWidth : bounds().width();
  return {width, place().bottom};
}

void TenantAsssignAccessCell::layoutSubviews() {
  uikit::TableViewCell::layoutSubviews();
  // Clamped so that a cell narrower than its two margins does not produce a negative width.
  const double width = std::max(0.0, bounds().width() - 2 * kMargin);
  auto grid = colViewFloors();
  // Skipped until updateLayout has run once, since there is no type to repeat before that. The
  // width comparison also spares the recalculation on passes that change nothing.
  if (grid && laidOutAs_ && grid->bounds().width() != width) {
    // A new width changes the items and so the grid's height.
    grid->setFrame(uikit::Rect(kMargin, grid->frame().y(), width, grid->frame().height()));
    // Comes after the grid has its new width, which updateLayout reads, and before place(), which
    // needs the new height constant.
    updateLayout(*laidOutAs_);
  }
  const Placement p = place();
  // The three buttons share one frame; which of them is seen depends on their hidden flags.
  for (const auto& button : {btnBuilding, btnTwoWheeler, btnFourWheeler}) {
    if (auto b = button.lock()) b->setFrame(uikit::Rect(kMargin, p.buttonTop, width, kButtonHeight));
  }
  if (auto stack = stackViewFloorDDL.lock()) {
    stack->setFrame(uikit::Rect(kMargin, p.stackTop, width, kFieldHeight));
    // Places the nested floor fields in this same pass, now that the stack has its final width.
    stack->layoutIfNeeded();
  }
  if (grid) {
    grid->setFrame(uikit::Rect(kMargin, p.gridTop, width, constantOf(cnColViewFloorHeight)));
    grid->layoutIfNeeded();
  }
  // The one-point line sits inside the row's bottom edge, for example at 59 in a row 60 high.
  if (auto line = vwLine.lock()) line->setFrame(uikit::Rect(0, std::max(0.0, p.bottom - 1), bounds().width(), 1));
}

long TenantAsssignAccessCell::collectionViewNumberOfItemsInSection(uikit::CollectionView&, long) {
  return static_cast<long>(listedCount());
}

std::shared_ptr<uikit::CollectionViewCell> TenantAsssignAccessCell::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  auto item = std::dynamic_pointer_cast<FloorNumberCell>(view.dequeueReusableCellWithReuseIdentifier(kItemId, indexPath));
  // A dequeued cell of another class is answered with an empty item, so the grid still receives a
  // cell.
  if (!item) return std::make_shared<uikit::CollectionViewCell>();
  // A negative item index is clamped to 0 before the cast, which would otherwise turn it into a
  // huge unsigned number.
  configureItem(*item, static_cast<std::size_t>(std::max(0L, indexPath.item())));
  return item;
}

// Must test the buttons in the order listedCount uses, so that the index refers to the list that
// was counted.
void TenantAsssignAccessCell::configureItem(FloorNumberCell& item, std::size_t index) {
  if (isShown(btnBuilding)) {
    fillItem(*this, item, &TenantAsssignAccessCell::arrFloors, index);
  } else if (isShown(btnTwoWheeler)) {
    fillItem(*this, item, &TenantAsssignAccessCell::arrTwoWheeler, index);
  } else {
    fillItem(*this, item, &TenantAsssignAccessCell::arrFourWheeler, index);
  }
}

uikit::Size TenantAsssignAccessCell::collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView& view,
                                                                                const uikit::IndexPath&) {
  const double width = view.bounds().width();
  // gridHeight counts with these same measures; changing one side alone would cut off rows or
  // leave a gap below them.
  return {width / 8 + 10.0, width / 8};
}

double TenantAsssignAccessCell::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView&,
                                                                                         long) {
  // gridHeight multiplies rows by item height and adds nothing between them, so this has to stay
  // 0.
  return 0.0;
}

// Registers a builder that creates the cell, its views and its constraints, then returns outlets
// that connect them. The frames given here are starting values; layoutSubviews replaces those of
// the buttons, floor stack, grid and line with results from place().
void TenantAsssignAccessCell::registerNib() {
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    const double width = uikit::Device::screenBounds().size.width;
    const double inner = width - 2 * kMargin;
    auto cell = std::make_shared<TenantAsssignAccessCell>(uikit::TableViewCellStyle::kDefault, kNibName);
    cell->setFrame(uikit::Rect(0, 0, width, 160));
    auto content = cell->contentView();
    cell->addSubview(content);
    content->setFrame(cell->bounds());

    auto makeButton = [&](const char* id) {
      auto button = uikit::View::make<GenericButton>(uikit::Rect(kMargin, kMargin, inner, kButtonHeight));
      button->setAccessibilityIdentifier(id);
      content->addSubview(button);
      return button;
    };
    auto building = makeButton("btnBuilding");
    auto twoWheeler = makeButton("btnTwoWheeler");
    auto fourWheeler = makeButton("btnFourWheeler");

    auto makeFloorStack = [&](const char* fieldId) {
      auto stack = uikit::View::make<uikit::StackView>();
      stack->setFrame(uikit::Rect(0, 0, inner / 2, kFieldHeight));
      stack->axis = uikit::LayoutAxis::kHorizontal;
      stack->spacing = 4;
      auto image = uikit::View::make<uikit::ImageView>(uikit::Rect(0, 0, kLiftImageSide, kLiftImageSide));
      image->setTranslatesAutoresizingMaskIntoConstraints(false);
      // Fixes the image's width so that the stack view gives the remaining width to the text
      // field.
      uikit::LayoutConstraint::activate({image->widthAnchor().constraintEqualToConstant(kLiftImageSide)});
      auto field = uikit::View::make<SimpleTextField>(uikit::Rect(0, 0, inner / 2 - kLiftImageSide, kFieldHeight));
      field->setAccessibilityIdentifier(fieldId);
      stack->addArrangedSubview(image);
      stack->addArrangedSubview(field);
      return std::make_tuple(stack, image, field);
    };
    auto [upStack, upImage, upField] = makeFloorStack("txtFieldUpFloor");
    auto [downStack, downImage, downField] = makeFloorStack("txtFieldDownFloor");
    auto floors = uikit::View::make<uikit::StackView>();
    floors->setFrame(uikit::Rect(kMargin, 0, inner, kFieldHeight));
    floors->axis = uikit::LayoutAxis::kHorizontal;
    // Both floor stacks get equal halves while visible. A stack view leaves hidden arranged views
    // out, so the upper one takes the full width in the drop-down shape.
    floors->distribution = uikit::StackViewDistribution::kFillEqually;
    floors->spacing = 10;
    floors->addArrangedSubview(upStack);
    floors->addArrangedSubview(downStack);
    content->addSubview(floors);

    // No interitem spacing and no insets: the item width is all the grid's
    // height formula counts with.
    uikit::CollectionViewFlowLayout layout;
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.sectionInset = {};
    auto grid = std::make_shared<uikit::CollectionView>(uikit::Rect(kMargin, 0, inner, 0), layout);
    // The grid is made as tall as its rows and scrolling is left to the table around it.
    grid->isScrollEnabled = false;
    grid->setAccessibilityIdentifier("colViewFloors");
    content->addSubview(grid);

    auto line = uikit::View::make(uikit::Rect(0, 159, width, 1));
    line->setBackgroundColor(AppColor::gray180());
    content->addSubview(line);

    using A = uikit::LayoutAttribute;
    // Builds below.edge = above.edge + constant, so the constants are the positive distances that
    // place() adds. They start lowered because several of them fix the same edge and would
    // contradict each other if they were all strong at once.
    auto spacing = [&](const uikit::ViewPtr& below, A belowEdge, const uikit::ViewPtr& above, A aboveEdge,
                       double constant) {
      auto c = uikit::LayoutConstraint::make(below, belowEdge, uikit::LayoutRelation::kEqual, above, aboveEdge, 1,
                                             constant);
      c->setPriority(kLowered);
      return c;
    };
    auto twoToGrid = spacing(grid, A::kTop, twoWheeler, A::kBottom, kSpacing);
    auto fourToGrid = spacing(grid, A::kTop, fourWheeler, A::kBottom, kSpacing);
    auto buildingToBottom = spacing(content, A::kBottom, building, A::kBottom, kMargin);
    auto twoToBottom = spacing(content, A::kBottom, twoWheeler, A::kBottom, kMargin);
    auto fourToBottom = spacing(content, A::kBottom, fourWheeler, A::kBottom, kMargin);
    auto gridToStack = spacing(grid, A::kTop, floors, A::kBottom, kSpacing);
    auto stackToBottom = spacing(content, A::kBottom, floors, A::kBottom, kMargin);
    auto stackToTop = spacing(floors, A::kTop, content, A::kTop, kMargin);
    auto stackToBuilding = spacing(floors, A::kTop, building, A::kBottom, kSpacing);
    // Starts at height 0; updateLayout sets the constant from the number of items.
    auto gridHeight =
        uikit::LayoutConstraint::make(grid, A::kHeight, uikit::LayoutRelation::kEqual, nullptr, A::kNotAnAttribute, 1, 0);
    // The views own the constraints from here on. The cell keeps weak pointers, so a constraint
    // that was not added would vanish when the builder returns, and its priority would read as 0.
    content->addConstraints({twoToGrid, fourToGrid, buildingToBottom, twoToBottom, fourToBottom, gridToStack,
                             stackToBottom, stackToTop, stackToBuilding});
    grid->addConstraint(gridHeight);

    std::weak_ptr<TenantAsssignAccessCell> weak = cell;
    // Makes a deferred assignment of one member. It holds the cell weakly, so a stored outlet does
    // not keep the cell alive and does nothing once the cell is gone.
    auto set = [weak](auto member, auto value) {
      return [weak, member, value] {
        if (auto c = weak.lock()) (*c).*member = value;
      };
    };
    using C = TenantAsssignAccessCell;
    uikit::NibContents nib;
    nib.topLevelObjects.push_back(cell);
    // Most outlets are plain assignments. colViewFloors goes through its setter instead, because
    // the grid also needs its item nib, data source and delegate.
    nib.outlets = {
        {"stackViewFloorDDL", set(&C::stackViewFloorDDL, std::weak_ptr<uikit::StackView>(floors))},
        {"stackViewUpFloor", set(&C::stackViewUpFloor, std::weak_ptr<uikit::StackView>(upStack))},
        {"txtFieldUpFloor", set(&C::txtFieldUpFloor, std::weak_ptr<SimpleTextField>(upField))},
        {"imgVwUpFloor", set(&C::imgVwUpFloor, std::weak_ptr<uikit::ImageView>(upImage))},
        {"stackViewDownFloor", set(&C::stackViewDownFloor, std::weak_ptr<uikit::StackView>(downStack))},
        {"txtFieldDownFloor", set(&C::txtFieldDownFloor, std::weak_ptr<SimpleTextField>(downField))},
        {"imgVwDownFloor", set(&C::imgVwDownFloor, std::weak_ptr<uikit::ImageView>(downImage))},
        {"cnTwoWheelerBottomSpaceToColView", set(&C::cnTwoWheelerBottomSpaceToColView, Constraint(twoToGrid))},
        {"cnFourWheelerBottomSpaceToColView", set(&C::cnFourWheelerBottomSpaceToColView, Constraint(fourToGrid))},
        {"cnBtnBuildingBottomSpaceToSuperView",
         set(&C::cnBtnBuildingBottomSpaceToSuperView, Constraint(buildingToBottom))},
        {"cnTwoWheelerBottomSpaceToSuperView", set(&C::cnTwoWheelerBottomSpaceToSuperView, Constraint(twoToBottom))},
        {"cnFourWheelerBottomSpaceToSuperView",
         set(&C::cnFourWheelerBottomSpaceToSuperView, Constraint(fourToBottom))},
        {"cnColViewFloorsTopSpaceToStackViewFloorDDL",
         set(&C::cnColViewFloorsTopSpaceToStackViewFloorDDL, Constraint(gridToStack))},
        {"cnStackViewFloorDDLBottomSpaceToSuperView",
         set(&C::cnStackViewFloorDDLBottomSpaceToSuperView, Constraint(stackToBottom))},
        {"cnStackViewFloorDDLTopSpaceToSuperView",
         set(&C::cnStackViewFloorDDLTopSpaceToSuperView, Constraint(stackToTop))},
        {"cnStackViewFloorDDLTopSpaceToBtnBuilding",
         set(&C::cnStackViewFloorDDLTopSpaceToBtnBuilding, Constraint(stackToBuilding))},
        {"cnColViewFloorHeight", set(&C::cnColViewFloorHeight, Constraint(gridHeight))},
        {"vwLine", set(&C::vwLine, std::weak_ptr<uikit::View>(line))},
        {"btnBuilding", set(&C::btnBuilding, std::weak_ptr<GenericButton>(building))},
        {"btnTwoWheeler", set(&C::btnTwoWheeler, std::weak_ptr<GenericButton>(twoWheeler))},
        {"btnFourWheeler", set(&C::btnFourWheeler, std::weak_ptr<GenericButton>(fourWheeler))},
        {"colViewFloors", [weak, grid] { if (auto c = weak.lock()) c->setColViewFloors(grid); }},
    };
    return nib;
  });
}
