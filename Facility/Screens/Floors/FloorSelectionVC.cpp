/*
 * Lets the user choose lift floors and hands the choice to the tap-and-go engine. viewDidLoad
 * takes over the first building's lists and applies its default floors; later the building picker
 * replaces the lists and floor taps change their marks, and the collection view is reloaded from
 * them. A floor choice passes through applyFloors, which needs a tag id, to saveTapAndGoData,
 * which writes the preferences first and calls the engine only if that worked. Default and
 * selectable floors exclude each other: whichever is sent, the other goes out as "0".
 */
#include "Facility/Screens/Floors/FloorSelectionVC.h"

#include <cstdint>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Floors/DefaultFloorCell.h"
#include "Facility/Screens/Floors/SelectedFloorCell.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/TextFieldDecor.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

// Reuse identifiers: setColViewFloors registers the nibs under them and the cell lookup dequeues
// by them, so both have to use the same constants.
constexpr const char* kDefaultCellId = "DefaultFloorCell";
constexpr const char* kSelectedCellId = "SelectedFloorCell";
// How far the floor images move down on the row that shows the caption.
constexpr double kCaptionOffset = 30;

uikit::ImagePtr liftImage(bool selected) {
  return uikit::Image::named(selected ? "liftbuttongreen" : "liftbuttongray");
}

// A view that is gone or was never connected is skipped, so callers need no check of their own.
void show(const std::weak_ptr<uikit::View>& view, bool visible) {
  if (auto v = view.lock()) v->setHidden(!visible);
}

// A floor button's tap reaches its handler one main-loop turn later.
void onTap(const std::weak_ptr<uikit::Button>& button, std::weak_ptr<FloorSelectionVC> screen,
           std::function<void(FloorSelectionVC&)> handler) {
  auto b = button.lock();
  if (!b) return;
  TapActions::addAction(b, [screen, handler](uikit::Button&) {
    // The handlers reload the collection view that holds the tapped button; waiting a turn lets
    // the tap finish first. The screen is locked only then, so one closed in between is left
    // alone.
    platform::RunLoop::main().async([screen, handler] {
      if (auto self = screen.lock()) handler(*self);
    });
  });
}

}  // namespace

// The nibs are registered as soon as the view is connected, because a cell can be dequeued only
// once its identifier is known. FloorScreens::registerAll declares both nibs ahead of this
// screen's scene.
void FloorSelectionVC::setColViewFloors(const std::shared_ptr<uikit::CollectionView>& view) {
  colViewFloors_ = view;
  if (!view) return;
  view->registerNib(uikit::Nib::named(DefaultFloorCell::kNibName), kDefaultCellId);
  view->registerNib(uikit::Nib::named(SelectedFloorCell::kNibName), kSelectedCellId);
}

// The order of steps matters: the lists come from the first building, then recomputeDefaultFloors
// derives the floor pair from them, and only a complete pair is applied. tagId has to be set by
// then, or applyFloors raises its alert instead of saving.
void FloorSelectionVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  setTitle("Floor Selection");

  auto settings = uikit::Button::withType(uikit::ButtonType::kCustom);
  // The size comes from the constraints below; with the translation left on, the button's frame
  // would yield constraints that can conflict with them.
  settings->setTranslatesAutoresizingMaskIntoConstraints(false);
  uikit::LayoutConstraint::activate({settings->widthAnchor().constraintEqualToConstant(32),
                                     settings->heightAnchor().constraintEqualToConstant(32)});
  settings->setImage(uikit::Image::named("gearshape"));
  std::weak_ptr<FloorSelectionVC> weakSelf = sharedAs<FloorSelectionVC>();
  // Weak, since the screen owns the navigation item, which holds the button and so this closure; a
  // strong reference would close a cycle.
  TapActions::addAction(settings, [weakSelf](uikit::Button&) {
    if (auto self = weakSelf.lock()) self->openSettings();
  });
  navigationItem().setRightBarButtonItem(uikit::BarButtonItem::withCustomView(settings));

  auto field = txtBuilding();
  // A picker makes sense only from two buildings on. A missing, empty or one-entry list hides the
  // caption and collapses the field instead.
  if (!arrBuilding || arrBuilding->size() < 2) {
    if (field) {
      CollapsingConstraints::setHiddenCollapsing(field, true, uikit::LayoutAttribute::kHeight);
      CollapsingConstraints::setConstraintConstant(field, uikit::LayoutAttribute::kTop, true, 0);
    }
    if (auto label = lbBuilding()) label->setHidden(true);
  } else if (field) {
    TextFieldDecor::setRightImageNamed(*field, "ddl_arrow", 10);
    auto input = TextFieldInput::of(field);
    input->setTypeDisable("true");
    std::vector<TextFieldInput::Row> rows;
    // One row per building, in list order and even if its text is missing, because buildingChosen
    // uses the picked row as an index into arrBuilding.
    for (const auto& building : *arrBuilding) {
      rows.emplace_back(TextFieldInput::Dictionary{{"value", building.value.value_or("")},
                                                   {"text", building.text.value_or("")}});
    }
    input->setDictionaryPickerInput("text", std::move(rows), [weakSelf](const std::string&, long row, long) {
      if (auto self = weakSelf.lock()) self->buildingChosen(row);
    });
  }

  // Here an empty or missing list leaves the screen's own one as it is, unlike in buildingChosen,
  // which replaces both.
  if (arrBuilding && !arrBuilding->empty()) {
    const auto& first = arrBuilding->front();
    if (field) field->setText(first.text.value_or(""));
    if (first.defaultFloorList && !first.defaultFloorList->empty()) {
      // This copies the list, so the marks set by the screen never reach arrBuilding.
      arrDefaultFloors = first.defaultFloorList;
      setDefaultFloorsSelected(true);
    }
    if (first.floorSelectionlist && !first.floorSelectionlist->empty()) arrSelectedFloors = first.floorSelectionlist;
  }

  // Derives the pair afresh: values put into destinationFloor or boardingFloor earlier do not
  // survive this call.
  recomputeDefaultFloors();
  // The default floors take effect on opening, without a tap; "0" means that no selectable floor
  // goes with them.
  if (destinationFloor && boardingFloor) applyFloors(*destinationFloor, *boardingFloor, "0");
  reloadFloors();
}

// Also runs on the way back from the settings screen, so the scan is started again then.
void FloorSelectionVC::viewWillAppear(bool animated) {
  SuperViewController::viewWillAppear(animated);
  TarneloBLE::shared().startScanWithTapAndGoWithTapAndGoEnabled(true);
}

// Without a navigation controller, or if the scene cannot be made, the tap has no effect.
void FloorSelectionVC::openSettings() {
  auto navigation = navigationController();
  if (!navigation) return;
  if (auto settings = Storyboards::instantiateScreen(StoryboardName::user, "SensitivityVC")) {
    navigation->pushViewController(settings, true);
  }
}

// Sets both floors or neither. Entry 0 is the destination and entry 1 the boarding floor, so
// values "7" and "1" give destination "7" and boarding "1". A list with fewer than two entries, or
// a missing value in either, leaves both unset.
void FloorSelectionVC::recomputeDefaultFloors() {
  destinationFloor.reset();
  boardingFloor.reset();
  if (arrDefaultFloors && arrDefaultFloors->size() >= 2 && (*arrDefaultFloors)[0].value &&
      (*arrDefaultFloors)[1].value) {
    destinationFloor = (*arrDefaultFloors)[0].value;
    boardingFloor = (*arrDefaultFloors)[1].value;
  }
}

void FloorSelectionVC::reloadFloors() {
  if (auto view = colViewFloors()) view->reloadData();
}

// Item 0 holds the default floors and each further item up to three selectable ones, so the
// division rounds up: 0 floors give 1 item, 3 give 1 + 5 / 3 = 2 and 4 give 1 + 6 / 3 = 3.
long FloorSelectionVC::collectionViewNumberOfItemsInSection(uikit::CollectionView&, long) {
  const std::size_t n = arrSelectedFloors ? arrSelectedFloors->size() : 0;
  return 1 + static_cast<long>((n + 2) / 3);
}

std::shared_ptr<uikit::CollectionViewCell> FloorSelectionVC::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  const bool isDefault = indexPath.item() == 0;
  auto cell = view.dequeueReusableCellWithReuseIdentifier(isDefault ? kDefaultCellId : kSelectedCellId, indexPath);
  if (isDefault) {
    if (auto typed = std::dynamic_pointer_cast<DefaultFloorCell>(cell)) {
      fillDefaultCell(*typed);
      return typed;
    }
  } else if (auto typed = std::dynamic_pointer_cast<SelectedFloorCell>(cell)) {
    fillSelectedCell(*typed, indexPath.item());
    return typed;
  }
  // Reached only if the dequeued cell is not of the expected type; the collection view then still
  // gets a cell rather than null.
  return std::make_shared<uikit::CollectionViewCell>();
}

uikit::Size FloorSelectionVC::collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView& view,
                                                                         const uikit::IndexPath& indexPath) {
  const double width = view.frame().size.width;
  // At a width of 375 this is 275 by 200, the size the default cell is built with.
  if (indexPath.item() == 0) return {width - 100, 200};
  // The first row of selectable floors gets 50 points more than the others, as room for the
  // caption.
  return {width, indexPath.item() == 1 ? 150.0 : 100.0};
}

double FloorSelectionVC::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView&, long) {
  return 0;
}

void FloorSelectionVC::fillDefaultCell(DefaultFloorCell& cell) {
  std::weak_ptr<FloorSelectionVC> weakSelf = sharedAs<FloorSelectionVC>();
  struct Slot {
    std::weak_ptr<uikit::Label> label;
    std::weak_ptr<uikit::ImageView> lift, arrow, otherArrow;
    const char* arrowOn;
    const char* arrowOff;
  };
  // The table lets one loop fill both slots. In the second one the arrows swap roles: down is
  // shown and up is hidden.
  const Slot slots[2] = {
      {cell.lbDefaultFloor1, cell.imgVwFloorDefault1, cell.imgVwUpDefault1, cell.imgVwDownDefault1, "liftupgreen",
       "liftupgray"},
      {cell.lbDefaultFloor2, cell.imgVwFloorDefault2, cell.imgVwDownDefault2, cell.imgVwUpDefault2, "liftdowngreen",
       "liftdowngray"},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    const Slot& slot = slots[i];
    // A slot without a floor is shown empty rather than keeping what another
    // building put there.
    const MDLDefaultFloor* floor =
        arrDefaultFloors && arrDefaultFloors->size() > i ? &(*arrDefaultFloors)[i] : nullptr;
    const bool selected = floor && floor->isSelected;
    if (auto label = slot.label.lock()) label->setText(floor ? floor->text.value_or("") : "");
    // Both arrows lie on the same spot, so each fill has to show one and hide the other.
    show(slot.arrow, true);
    show(slot.otherArrow, false);
    if (auto arrow = slot.arrow.lock()) arrow->setImage(uikit::Image::named(selected ? slot.arrowOn : slot.arrowOff));
    if (auto lift = slot.lift.lock()) lift->setImage(liftImage(selected));
  }
  // Both buttons run the same handler, because the two default floors are chosen only as a pair.
  onTap(cell.btnFloorDefault1, weakSelf, [](FloorSelectionVC& self) { self.defaultFloorTapped(); });
  onTap(cell.btnFloorDefault2, weakSelf, [](FloorSelectionVC& self) { self.defaultFloorTapped(); });
}

// item counts from 1 here, since item 0 is the default cell.
void FloorSelectionVC::fillSelectedCell(SelectedFloorCell& cell, long item) {
  std::weak_ptr<FloorSelectionVC> weakSelf = sharedAs<FloorSelectionVC>();
  // Caption and offset are set either way: a reused cell may come from another row and would
  // otherwise keep that row's layout.
  show(cell.lbFloorSelection, item == 1);
  if (auto centerY = cell.cnImgVwFloorCenterY.lock()) centerY->setConstant(item == 1 ? kCaptionOffset : 0);
  struct Slot {
    std::weak_ptr<uikit::Label> label;
    std::weak_ptr<uikit::ImageView> lift;
    std::weak_ptr<uikit::Button> button;
  };
  const Slot slots[3] = {{cell.lbFloorNo1, cell.imgVwFloor1, cell.btnFloor1},
                         {cell.lbFloorNo2, cell.imgVwFloor2, cell.btnFloor2},
                         {cell.lbFloorNo3, cell.imgVwFloor3, cell.btnFloor3}};
  for (std::size_t k = 0; k < 3; ++k) {
    // Item 2 with slot 1 gives 3 * (2 - 1) + 1 = 4, the fifth floor of the list.
    const std::size_t index = 3 * static_cast<std::size_t>(item - 1) + k;
    const Slot& slot = slots[k];
    const MDLFloorSelection* floor =
        arrSelectedFloors && arrSelectedFloors->size() > index ? &(*arrSelectedFloors)[index] : nullptr;
    // Slots past the end of the list are hidden, button included, so they take no taps. With 4
    // floors, item 2 shows one slot and hides two.
    show(slot.label, floor != nullptr);
    show(slot.lift, floor != nullptr);
    show(slot.button, floor != nullptr);
    if (floor) {
      if (auto label = slot.label.lock()) label->setText(floor->text.value_or(""));
      if (auto lift = slot.lift.lock()) lift->setImage(liftImage(floor->isSelected));
    }
    // The closure carries the index, not the floor pointer, because the list may be replaced
    // before the handler runs; selectableFloorTapped checks the index against the list of that
    // moment.
    onTap(slot.button, weakSelf, [index](FloorSelectionVC& self) { self.selectableFloorTapped(index); });
  }
}

// Switches the floors on show. The pick alone stores and sends nothing; that waits for a tap on a
// floor. A row outside the list is ignored.
void FloorSelectionVC::buildingChosen(long index) {
  if (!arrBuilding || index < 0 || static_cast<std::size_t>(index) >= arrBuilding->size()) return;
  const auto& building = (*arrBuilding)[static_cast<std::size_t>(index)];
  if (auto field = txtBuilding()) field->setText(building.text.value_or(""));
  // The chosen building's lists replace the screen's, even when missing, so
  // no punch carries another building's floors.
  arrDefaultFloors = building.defaultFloorList;
  arrSelectedFloors = building.floorSelectionlist;
  // Has to follow the new list, or a tap on the default floors would send the previous building's
  // pair.
  recomputeDefaultFloors();
  reloadFloors();
}

// Marks the first two entries, the ones the default cell has slots for; further entries keep their
// mark.
void FloorSelectionVC::setDefaultFloorsSelected(bool selected) {
  if (arrDefaultFloors && !arrDefaultFloors->empty()) {
    (*arrDefaultFloors)[0].isSelected = selected;
    if (arrDefaultFloors->size() >= 2) (*arrDefaultFloors)[1].isSelected = selected;
  }
  reloadFloors();
}

// The selectable marks are cleared before the default ones are set, so the screen shows one kind
// of choice at a time.
void FloorSelectionVC::defaultFloorTapped() {
  if (arrSelectedFloors) {
    for (auto& floor : *arrSelectedFloors) floor.isSelected = false;
  }
  reloadFloors();
  setDefaultFloorsSelected(true);
  // recomputeDefaultFloors leaves the pair unset as a whole, so without one all three floors go
  // out as "0".
  applyFloors(destinationFloor.value_or("0"), boardingFloor.value_or("0"), "0");
  reloadFloors();
}

void FloorSelectionVC::selectableFloorTapped(std::size_t index) {
  setDefaultFloorsSelected(false);
  if (!arrSelectedFloors) return;
  for (auto& floor : *arrSelectedFloors) floor.isSelected = false;
  reloadFloors();
  // The tap arrives a turn late, and a building picked meanwhile may have a shorter list.
  if (index >= arrSelectedFloors->size()) return;
  auto& floor = (*arrSelectedFloors)[index];
  floor.isSelected = true;
  // "0" takes the place of both default floors: a floor with value "12" goes out as "0", "0",
  // "12".
  if (floor.value) applyFloors("0", "0", *floor.value);
  reloadFloors();
}

// Checks the tag id before anything is queued, so without one the user gets an alert and the
// stored choice stays untouched.
void FloorSelectionVC::applyFloors(const std::string& destination, const std::string& boarding,
                                   const std::string& selected) {
  if (!tagId) {
    AlertPresenter::showAlert(*this, "Alert", "Tag id not found", uikit::AlertControllerStyle::kAlert, {AAction::Ok});
    return;
  }
  std::weak_ptr<FloorSelectionVC> weakSelf = sharedAs<FloorSelectionVC>();
  // The strings are captured by value, because the arguments may be temporaries that are gone when
  // the closure runs a turn later.
  platform::RunLoop::main().async([weakSelf, destination, boarding, selected] {
    if (auto self = weakSelf.lock()) self->saveTapAndGoData(destination, boarding, selected);
  });
}

void FloorSelectionVC::saveTapAndGoData(const std::string& destination, const std::string& boarding,
                                        const std::string& selected) {
  // Checked again, as tagId is a public field and can change between the queueing and this call.
  if (!tagId) return;
  const std::int64_t destinationValue = parseCount(destination);
  const std::int64_t boardingValue = parseCount(boarding);
  const std::int64_t selectedValue = parseCount(selected);
  // One choice, one write: a start after a kill finds all of it or the
  // choice before, never floors of one choice with the tag of another.
  platform::Value::Dictionary choice;
  auto stored = UserDefaultsAccess::getString(UserDefaultsKey::sensitivity);
  // With no level saved yet, "1", the text the settings screen stores for Low, joins the same
  // write, so the text and the engine's number start out equal.
  if (!stored) {
    choice.emplace(UserDefaultsKey::sensitivity.value, platform::Value("1"));
    stored.emplace("1");
  }
  const std::int64_t parsed = parseCount(*stored);
  // A 0 from parseCount counts only if the stored text is exactly "0"; with any other text the
  // level falls back to 1. A parsed 2 stays 2.
  const std::int64_t sensitivity = parsed == 0 && *stored != "0" ? 1 : parsed;

  // The engine's keys take floors and level as integers, while the settings screen's own key holds
  // the level as text.
  choice.emplace("com.tarnelo.ble.tagId", platform::Value(*tagId));
  choice.emplace("com.tarnelo.ble.DestinationFloor", platform::Value(destinationValue));
  choice.emplace("com.tarnelo.ble.selectedFloor", platform::Value(selectedValue));
  choice.emplace("com.tarnelo.ble.BoardingFloor", platform::Value(boardingValue));
  choice.emplace("com.tarnelo.ble.sensitivity", platform::Value(sensitivity));
  // Unstored (the preferences' folder locked past the wait, a full disk), the
  // engine keeps the stored choice it reloads, and is not asked to report
  // this one saved; the person is told.
  if (!UserDefaultsAccess::setValues(choice).ok()) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Sorry).rawValue(), ErrorMsg(ErrorMsg::choiceNotKept).rawValue(),
                              uikit::AlertControllerStyle::kAlert, {AAction::Ok});
    return;
  }
  // Reached only after the write succeeded, so the engine is handed the same values that are
  // stored.
  TarneloBLE::shared().insertTapAndGoDataWithTag(*tagId, destinationValue, boardingValue, selectedValue, sensitivity);
}

void FloorSelectionVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "FloorSelectionVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<FloorSelectionVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    auto view = uikit::View::make(screen);
    auto label = uikit::View::make<uikit::Label>(uikit::Rect(20, 100, screen.size.width - 40, 20));
    label->setText("Building");
    auto field = uikit::View::make<uikit::TextField>(uikit::Rect(20, 130, screen.size.width - 40, 40));
    uikit::CollectionViewFlowLayout layout;
    layout.minimumLineSpacing = 0;
    auto floors = std::make_shared<uikit::CollectionView>(
        uikit::Rect(0, 180, screen.size.width, screen.size.height - 180), layout);
    // Label and field need a common superview before the constraint between them can be activated.
    view->addSubview(label);
    view->addSubview(field);
    view->addSubview(floors);
    // The field's height and its spacing below the caption collapse when
    // there is only one building to choose from.
    uikit::LayoutConstraint::activate({
        field->heightAnchor().constraintEqualToConstant(40),
        uikit::LayoutConstraint::make(field, uikit::LayoutAttribute::kTop, uikit::LayoutRelation::kEqual, label,
                                      uikit::LayoutAttribute::kBottom, 1, 10),
    });
    contents.controller = controller;
    contents.view = view;
    // The outlets hold the controller weakly, so they do not prolong its life.
    std::weak_ptr<FloorSelectionVC> weak = controller;
    contents.outlets = {
        {"lbBuilding", [weak, label] { if (auto c = weak.lock()) c->setLbBuilding(label); }},
        {"txtBuilding", [weak, field] { if (auto c = weak.lock()) c->setTxtBuilding(field); }},
        {"colViewFloors",
         [weak, floors] {
           auto c = weak.lock();
           if (!c) return;
           // Registers the cell nibs, and so comes before the data source is attached: the view
           // cannot ask for a cell whose identifier is still unknown.
           c->setColViewFloors(floors);
           floors->setDataSource(c);
           floors->setDelegate(c);
         }},
    };
    return contents;
  });
}
