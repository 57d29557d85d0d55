/*
 * Runs one screen in two modes, chosen by isFromUserDashboard: giving a user access to buildings,
 * floors and parking, or choosing the same kind of things for a visitor's invitation. viewDidLoad
 * starts one load, whose reply fills arrData; the type held in each row decides how its cell is
 * set up. Toggles and pickers write into the shared building objects or the screen's own fields
 * and reload the table. The assign button checks those choices, asks for confirmation and sends
 * them; a success shows the shared popup and then leaves the screen.
 */
#include "Facility/Screens/AccessAssignment/TenantAssignAccessVC.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "Facility/Network/APIManager.h"
#include "Facility/Screens/AccessAssignment/SuccessPopup.h"
#include "Facility/Services/FailureToast.h"
#include "Facility/Services/VisitorInvitation.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Facility/Widgets/PopUpOverlayPresenter.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Facility/Widgets/Validation.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/Storyboard.h"
#include "Platform/UIKit/Window.h"

namespace {

using CellType = TenantAsssignAccessCell::CellType;

// These heights are what maximumTableHeight leaves free around the table. The navigation bar and
// header values also place the table in registerScene, so changing either one moves the table as
// well as its height limit.
constexpr double kNavigationBarHeight = 44.0;
constexpr double kAssignButtonSpace = 63.0;
constexpr double kHeaderSpace = 60.0;
constexpr double kHeightSlack = 20.0;
constexpr const char* kDefaultUpTitle = "--Default Up--";
constexpr const char* kDefaultDownTitle = "--Default Down--";
constexpr const char* kSelectBuildingTitle = "--Select Building--";
constexpr const char* kSelectDefaultUpTitle = "--Select Default Up--";
constexpr const char* kSelectDefaultDownTitle = "--Select Default Down--";

// A shared reply is held by pointer, a value reply by value.
template <class T>
const T* recordOf(const T& value) {
  return &value;
}
// Overload resolution prefers this form for a shared pointer because it is the more specialized
// template. A null pointer comes out as null, which callers treat like a response without a value.
template <class T>
const T* recordOf(const std::shared_ptr<T>& value) {
  return value.get();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes in once there is text before it, so A and B give "A, B" and a single name
  // stands alone.
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Undoes the hiding that tableViewCellForRowAtIndexPath applies to the three buttons of a cell,
// for the one button this row uses. Gives null when the view is gone, so callers test the result.
template <class V>
std::shared_ptr<V> shown(const std::weak_ptr<V>& view) {
  auto v = view.lock();
  if (v) v->setHidden(false);
  return v;
}

// Picking row i of a default list means the i-th entry with a text: the
// rows leave the textless entries out.
template <class Entry>
std::optional<Entry> entryWithTextAt(const std::vector<Entry>& list, long row) {
  // With entries of no text, A and B, row 1 gives B: the first entry is skipped, A raises the
  // count to 0 and B to 1. A negative row or one past the last text gives no entry.
  long seen = -1;
  for (const auto& entry : list) {
    if (!entry.textt) continue;
    if (++seen == row) return entry;
  }
  return std::nullopt;
}

// The entries of the picked building, and the first of them that is checked.
template <class Entry>
void narrowDefaults(const std::vector<TenantAssignAccessVC::Row>& loaded, std::vector<TenantAssignAccessVC::Row>& rows,
                    const std::string& buildingId, std::optional<Entry>& chosen, std::string& chosenText) {
  // The filter reads the lists as they were loaded and writes the result to the same index in
  // rows. Were it to read the narrowed rows, a second pick would search what the first one left
  // over and find nothing for the new building.
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    const auto* list = std::get_if<std::vector<Entry>>(&loaded[k]);
    if (!list) continue;
    std::vector<Entry> kept;
    for (const auto& entry : *list) {
      if (entry.buidlingID.value_or("") == buildingId) kept.push_back(entry);
    }
    // The choice made for the previous building is dropped before the search, so with no checked
    // entry both the choice and its text end up empty. The two have to change together, as one is
    // sent and the other is shown.
    chosen.reset();
    for (const auto& entry : kept) {
      if (entry.isChecked.value_or(false)) {
        chosen = entry;
        break;
      }
    }
    chosenText = chosen ? chosen->textt.value_or("") : "";
    // The row stays in place even when no entry belongs to the building; it then holds an empty
    // list, and the rows after it keep their indexes.
    if (k < rows.size()) rows[k] = std::move(kept);
    return;
  }
}

}  // namespace

// ---- set-up ----

void TenantAssignAccessVC::setTblAssginAccess(const std::shared_ptr<uikit::TableView>& table) {
  tblAssginAccess_ = table;
  if (!table) return;
  // The identifier must be known before the table asks for its first cell. The outlet closure in
  // registerScene calls this setter ahead of setting the data source, which keeps that order.
  table->registerNib(uikit::Nib::named(TenantAsssignAccessCell::kNibName), kCellId);
  table->separatorStyle = uikit::TableViewCellSeparatorStyle::kNone;
  auto& layer = table->layer();
  layer.cornerRadius = 5.0;
  layer.borderWidth = 1.0;
  layer.masksToBounds = true;
  layer.borderColor = uikit::Color::rgb255(180, 180, 180);
}

// Takes the fixed heights and the window insets off the screen height. With a screen of 800, no
// top inset on the new window, and 47 and 34 at the top and bottom of the first one, the result is
// 800 - 44 - 47 - 34 - 63 - 60 = 552.
double TenantAssignAccessVC::maximumTableHeight() {
  const double screenHeight = uikit::Device::screenBounds().height();
  const double newWindowTop = std::make_shared<uikit::Window>()->safeAreaInsets().top;
  uikit::EdgeInsets first;
  const auto windows = uikit::Application::shared().windows();
  if (!windows.empty() && windows.front()) first = windows.front()->safeAreaInsets();
  return screenHeight - (newWindowTop + kNavigationBarHeight) - first.top - first.bottom - kAssignButtonSpace -
         kHeaderSpace;
}

void TenantAssignAccessVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  // The limit is computed before the content size is observed, because updateTableHeight compares
  // against it on the first change.
  tblMaxHeight = maximumTableHeight();
  // Callbacks hold the screen weakly, so a reply or size change that arrives after the screen has
  // closed does nothing and does not keep it alive.
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  if (auto table = tblAssginAccess()) {
    contentSizeObservation_ = table->observeContentSize([weakSelf](uikit::Size) {
      if (auto self = weakSelf.lock()) self->updateTableHeight();
    });
  }
  setTitle("Assign Access");

  if (!isFromUserDashboard) {
    // Without a user id there is nothing to ask for, and returning here also comes before the
    // loader is put up. The invitation branch below needs no id.
    if (!userId) return;
    AppLoader::shared().showWithBlankMessage();
    vmBaseAssignAccess->requestBaseAssignAccess(*userId, [weakSelf](DataResponse<MDLBaseAssignAccess> response) {
      if (auto self = weakSelf.lock()) self->handleBaseAssignAccessReply(response);
    });
    return;
  }
  AppLoader::shared().showWithBlankMessage();
  vmBaseVisitor->requestBaseVisitor([weakSelf](DataResponse<MDLBaseVisitor> response) {
    if (auto self = weakSelf.lock()) self->handleBaseVisitorReply(response);
  });
}

void TenantAssignAccessVC::reloadTableNow() {
  if (auto table = tblAssginAccess()) table->reloadData();
}

// Puts the reload on a later turn of the main run loop, so that the reply handler or picker
// callback that changed the rows can finish before the cells are set up again.
void TenantAssignAccessVC::reloadTableLater() {
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  platform::RunLoop::main().async([weakSelf] {
    if (auto self = weakSelf.lock()) self->reloadTableNow();
  });
}

// ---- the loads ----

// Both loads start from an empty table; a reply that is not a success says
// why and leaves it empty.
template <class Record>
const Record* TenantAssignAccessVC::beginReply(const DataResponse<Record>& response) {
  // Clearing and reloading go together so that the table's row count matches arrData even when the
  // reply turns out to be a failure.
  arrData.clear();
  tempArrData.clear();
  reloadTableNow();
  // The pointer refers into the response, so a caller may use it only while that response lives.
  // Null means the request brought no record, which is told by an alert; a record that reports
  // failure is told by a toast.
  const Record* reply = response.value ? recordOf(*response.value) : nullptr;
  if (!reply) {
    showResponseErrorAlert(sharedAs<TenantAssignAccessVC>(), std::nullopt, {AAction::Ok}, nullptr, response);
    return nullptr;
  }
  // A reply that leaves out isSuccess counts as failed.
  if (!reply->isSuccess.value_or(false)) {
    showFailureToast(response, reply->message);
    return nullptr;
  }
  return reply;
}

// Both lists grow together so that an index means the same row in each. narrowDefaults relies on
// this when it reads from tempArrData and writes to arrData, so rows should be added through here.
void TenantAssignAccessVC::appendRow(Row row) {
  arrData.push_back(row);
  tempArrData.push_back(std::move(row));
}

void TenantAssignAccessVC::handleBaseAssignAccessReply(const DataResponse<MDLBaseAssignAccess>& response) {
  const MDLBaseAssignAccess* reply = beginReply(response);
  if (!reply) return;
  auto append = [this](Row row) { appendRow(std::move(row)); };
  if (reply->buildingList) {
    // Each building gets a row of its own, followed by at most one row per parking kind. Three
    // buildings, no two-wheeler spaces and some four-wheeler spaces make four rows, with the
    // parking at index 3. The row holds the shared building object, so a tick set through it is
    // seen wherever that building is used.
    for (const auto& building : *reply->buildingList) append(building);
  }
  if (reply->twoWheelerParkingList && !reply->twoWheelerParkingList->empty()) append(*reply->twoWheelerParkingList);
  if (reply->fourWheelerParkingList && !reply->fourWheelerParkingList->empty()) append(*reply->fourWheelerParkingList);
  reloadTableLater();
}

void TenantAssignAccessVC::handleBaseVisitorReply(const DataResponse<MDLBaseVisitor>& response) {
  const MDLBaseVisitor* reply = beginReply(response);
  if (!reply) return;
  auto append = [this](Row row) { appendRow(std::move(row)); };
  if (reply->buildingList) {
    // The full list feeds the picker, while one row is enough to show the drop-down; the first
    // building just gives that row its type and title. With the four other lists filled the table
    // has five rows.
    arrBuildingList = *reply->buildingList;
    if (!reply->buildingList->empty()) append(reply->buildingList->front());
  }
  if (reply->twoWheelerParkingList && !reply->twoWheelerParkingList->empty()) append(*reply->twoWheelerParkingList);
  if (reply->fourWheelerParkingList && !reply->fourWheelerParkingList->empty()) append(*reply->fourWheelerParkingList);
  // An empty or missing list adds no row, so the position of the default lists varies and later
  // code looks them up by type.
  if (reply->defaultUpList && !reply->defaultUpList->empty()) append(*reply->defaultUpList);
  if (reply->defaultDownList && !reply->defaultDownList->empty()) append(*reply->defaultDownList);
  reloadTableLater();
}

// ---- rows ----

long TenantAssignAccessVC::tableViewNumberOfRowsInSection(uikit::TableView&, long) {
  return static_cast<long>(arrData.size());
}

std::shared_ptr<uikit::TableViewCell> TenantAssignAccessVC::tableViewCellForRowAtIndexPath(
    uikit::TableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<TenantAsssignAccessCell>(tableView.dequeueReusableCellWithIdentifier(kCellId));
  if (!cell) return std::make_shared<uikit::TableViewCell>();
  // A reused cell may still show the button of another kind of row. All three are hidden here, and
  // the set-up for this row brings back the one it needs.
  for (const auto& button : {cell->btnBuilding, cell->btnTwoWheeler, cell->btnFourWheeler}) {
    if (auto b = button.lock()) b->setHidden(true);
  }
  // A negative row is raised to 0 before the cast, which would otherwise turn it into a huge
  // index. A row past the end leaves the cell without content instead of reading outside arrData.
  const auto row = static_cast<std::size_t>(std::max(0L, indexPath.row));
  if (row < arrData.size()) {
    // The type held by the row picks the set-up function at compile time for each alternative.
    // Building rows split once more by mode: a drop-down for an invitation, a toggle with lift
    // pickers for an assignment.
    std::visit(
        [&](const auto& element) {
          using T = std::decay_t<decltype(element)>;
          if constexpr (std::is_same_v<T, Building>) {
            // This return leaves the visitor and not the method, so a null building still yields a
            // cell, with its buttons hidden.
            if (!element) return;
            if (isFromUserDashboard) {
              setUpBuildingDropDown(*cell, element);
            } else {
              setUpBuildingRow(*cell, element, row);
            }
          } else if constexpr (std::is_same_v<T, TwoWheelers>) {
            setUpTwoWheelers(*cell, element);
          } else if constexpr (std::is_same_v<T, FourWheelers>) {
            setUpFourWheelers(*cell, element);
          } else if constexpr (std::is_same_v<T, std::vector<DefaultUpList>>) {
            setUpDefaultUp(*cell, element);
          } else if constexpr (std::is_same_v<T, std::vector<DefaultDownList>>) {
            setUpDefaultDown(*cell, element);
          }
        },
        arrData[row]);
  }
  cell->selectionStyle = uikit::TableViewCellSelectionStyle::kNone;
  return cell;
}

namespace {

// The building's toggle: its tick lives in the shared building object.
void setUpBuildingButton(TenantAssignAccessVC& screen, TenantAsssignAccessCell& cell,
                         const TenantAssignAccessVC::Building& building, CellType layout) {
  // Used by both building layouts, which differ in the layout value passed on to the cell. The
  // button is fetched once and may be null; the floors and layout are still set in that case.
  auto button = shown(cell.btnBuilding);
  if (button) {
    button->setSelected(building->isSelected);
    button->setTitle(building->text.value_or(""), uikit::kControlStateNormal);
  }
  // The floors are put in the cell ahead of the grid's reload so that the reload can work from
  // them. The vector is copied but its elements are shared, so a tick set on a floor here is the
  // one checkBuilding reads later.
  cell.arrFloors = building->floorList.value_or(std::vector<std::shared_ptr<MDLBaseAssignFloor>>{});
  if (auto grid = cell.colViewFloors()) grid->reloadData();
  cell.updateLayout(layout);
  if (!button) return;
  std::weak_ptr<TenantAssignAccessVC> weakSelf = screen.sharedAs<TenantAssignAccessVC>();
  std::weak_ptr<TenantAsssignAccessCell> weakCell = cell.sharedAs<TenantAsssignAccessCell>();
  // The closure owns a reference to the building but not to the cell or the screen. The tick is
  // therefore kept when the cell is reused, and the reload at the end shows it from the building
  // object.
  TapActions::addAction(button, [weakSelf, weakCell, building, layout](uikit::Button& tapped) {
    auto self = weakSelf.lock();
    if (!self) return;
    // The button flips first and the building then copies its state, which keeps the two equal
    // after a tap.
    tapped.setSelected(!tapped.isSelected());
    building->isSelected = tapped.isSelected();
    if (auto c = weakCell.lock()) c->updateLayout(layout);
    if (auto table = self->tblAssginAccess()) table->reloadData();
  });
}

std::vector<TextFieldInput::Row> floorRows(const MDLBaseAssignAccessBuilding& building) {
  std::vector<TextFieldInput::Row> rows;
  if (building.floorList) {
    for (const auto& floor : *building.floorList) {
      // A null floor still gets a row, made from an empty record. Skipping it would shift the
      // later rows, and the picker's index is used directly as an index into floorList.
      rows.emplace_back(floor ? floor->dictionary() : MDLBaseAssignFloor{}.dictionary());
    }
  }
  return rows;
}

}  // namespace

void TenantAssignAccessVC::setUpBuildingRow(TenantAsssignAccessCell& cell, const Building& building, std::size_t row) {
  setUpBuildingButton(*this, cell, building, CellType::building);
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  // Holds what differs between the up and down pickers, so one loop can serve both. The member
  // pointer names the field of the building that is read for display and written on a pick.
  struct Slot {
    std::weak_ptr<SimpleTextField> field;
    std::weak_ptr<uikit::ImageView> image;
    const char* title;
    const char* chosenImage;
    const char* emptyImage;
    const char* consoleName;
    std::shared_ptr<MDLBaseAssignFloor> MDLBaseAssignAccessBuilding::*member;
  };
  const Slot slots[] = {
      {cell.txtFieldUpFloor, cell.imgVwUpFloor, kDefaultUpTitle, "liftupgreen", "liftupgray", "txtFieldUpFloor",
       &MDLBaseAssignAccessBuilding::defaultUp},
      {cell.txtFieldDownFloor, cell.imgVwDownFloor, kDefaultDownTitle, "liftdowngreen", "liftdowngray",
       "txtFieldDownFloor", &MDLBaseAssignAccessBuilding::defaultDown},
  };
  for (const Slot& slot : slots) {
    // A null default means that nothing is chosen yet: the gray image is used and the title stands
    // in as the field's text.
    const auto& chosen = (*building).*slot.member;
    if (auto image = slot.image.lock()) image->setImage(uikit::Image::named(chosen ? slot.chosenImage : slot.emptyImage));
    auto field = slot.field.lock();
    if (!field) continue;
    field->setAccessibilityIdentifier(slot.consoleName);
    field->setPlaceholder(slot.title);
    field->setText(chosen ? chosen->text.value_or("") : slot.title);
    std::weak_ptr<SimpleTextField> weakField = field;
    auto member = slot.member;
    TextFieldInput::of(field)->setDictionaryPickerInput(
        "text", floorRows(*building), [weakSelf, weakField, building, member, row](const std::string&, long index, long) {
          auto self = weakSelf.lock();
          // The index is checked against the building's floor list at the time of the pick, since
          // the picker's rows were copied earlier. Out of range, nothing changes.
          if (!self || !building->floorList || index < 0 ||
              static_cast<std::size_t>(index) >= building->floorList->size()) {
            return;
          }
          const auto& floor = (*building->floorList)[static_cast<std::size_t>(index)];
          if (auto f = weakField.lock()) f->setText(floor ? floor->text.value_or("") : "");
          (*building).*member = floor;
          // The pick is already stored in the shared building at this point. The row index was
          // taken when the cell was set up, so it is tested again in case the rows have been
          // cleared since then.
          if (row < self->arrData.size()) self->arrData[row] = building;
          self->reloadTableLater();
        });
  }
}

void TenantAssignAccessVC::setUpBuildingDropDown(TenantAsssignAccessCell& cell, const Building& building) {
  auto field = cell.txtFieldUpFloor.lock();
  if (field) {
    field->setAccessibilityIdentifier("txtBuilding");
    field->setPlaceholder(kSelectBuildingTitle);
    // The text comes from the screen's own choice and not from the row's building, which is just
    // the first of the list. It therefore stays right when the cell is reused or the table
    // reloads.
    field->setText(selectedBuildingObject ? selectedBuildingObject->text.value_or("") : kSelectBuildingTitle);
  }
  setUpBuildingButton(*this, cell, building, CellType::buildingDDL);
  // A missing field ends the work here, after the button, floors and layout have been set, because
  // the picker has nothing to attach to.
  if (!field) return;
  std::vector<TextFieldInput::Row> rows;
  if (arrBuildingList) {
    for (const auto& b : *arrBuildingList) {
      if (!b) continue;
      rows.emplace_back(TextFieldInput::ValueDictionary{{"value", platform::Value(b->value.value_or(""))},
                                                        {"text", platform::Value(b->text.value_or(""))},
                                                        {"isSelected", platform::Value(b->isSelected)}});
    }
  }
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  TextFieldInput::of(field)->setDictionaryPickerInput("text", std::move(rows),
                                                      [weakSelf](const std::string&, long index, long) {
                                                        if (auto self = weakSelf.lock()) self->selectBuilding(index);
                                                      });
}

namespace {

// A parking row: its toggle ticks the whole row on the screen, the grid
// lists the spaces.
template <class List>
void setUpParkingRow(TenantAssignAccessVC& screen, TenantAsssignAccessCell& cell,
                     const std::weak_ptr<GenericButton>& toggle, const char* title,
                     bool TenantAssignAccessVC::*ticked, List TenantAsssignAccessCell::*spaces, const List& list,
                     CellType layout) {
  // The two member pointers let one function serve both parking kinds: ticked names the flag on
  // the screen and spaces names the list in the cell. The flag belongs to the screen, so the
  // toggle's state outlives the cell.
  auto button = shown(toggle);
  if (button) {
    button->setTitle(title, uikit::kControlStateNormal);
    button->setSelected(screen.*ticked);
  }
  cell.*spaces = list;
  if (auto grid = cell.colViewFloors()) grid->reloadData();
  cell.updateLayout(layout);
  if (!button) return;
  std::weak_ptr<TenantAssignAccessVC> weakSelf = screen.sharedAs<TenantAssignAccessVC>();
  std::weak_ptr<TenantAsssignAccessCell> weakCell = cell.sharedAs<TenantAsssignAccessCell>();
  TapActions::addAction(button, [weakSelf, weakCell, ticked, layout](uikit::Button& tapped) {
    auto self = weakSelf.lock();
    if (!self) return;
    // The tap flips the button and copies the result to the screen's flag. Ticks on single spaces
    // are not touched, so turning the row off and on again brings them back into play.
    tapped.setSelected(!tapped.isSelected());
    (*self).*ticked = tapped.isSelected();
    if (auto c = weakCell.lock()) c->updateLayout(layout);
    if (auto table = self->tblAssginAccess()) {
      std::weak_ptr<uikit::TableView> weakTable = table;
      platform::RunLoop::main().async([weakTable] {
        if (auto t = weakTable.lock()) t->reloadData();
      });
    }
  });
}

}  // namespace

void TenantAssignAccessVC::setUpTwoWheelers(TenantAsssignAccessCell& cell, const TwoWheelers& list) {
  setUpParkingRow(*this, cell, cell.btnTwoWheeler, "Two Wheeler Parking", &TenantAssignAccessVC::isTwoWheelerSelected,
                  &TenantAsssignAccessCell::arrTwoWheeler, list, CellType::twoWheeler);
}

void TenantAssignAccessVC::setUpFourWheelers(TenantAsssignAccessCell& cell, const FourWheelers& list) {
  setUpParkingRow(*this, cell, cell.btnFourWheeler, "Four Wheeler Parking",
                  &TenantAssignAccessVC::isFourWheelerSelected, &TenantAsssignAccessCell::arrFourWheeler, list,
                  CellType::fourWheeler);
}

namespace {

// A default-floor drop-down row of the invitation: its title button, the
// list picker over the entries' texts and the screen's choice.
template <class Entry>
void setUpDefaultRow(TenantAssignAccessVC& screen, TenantAsssignAccessCell& cell, const std::vector<Entry>& list,
                     const char* title, const char* placeholder, const char* consoleName,
                     std::string TenantAssignAccessVC::*chosenText,
                     std::optional<Entry> TenantAssignAccessVC::*chosen) {
  // The default rows borrow the building button for their title and the up-floor field for their
  // picker, as they share the building drop-down's layout.
  auto button = shown(cell.btnBuilding);
  if (button) button->setTitle(title, uikit::kControlStateNormal);
  if (auto grid = cell.colViewFloors()) grid->reloadData();
  cell.updateLayout(CellType::buildingDDL);
  std::weak_ptr<TenantAssignAccessVC> weakSelf = screen.sharedAs<TenantAssignAccessVC>();
  std::weak_ptr<TenantAsssignAccessCell> weakCell = cell.sharedAs<TenantAsssignAccessCell>();
  if (button) {
    TapActions::addAction(button, [weakSelf, weakCell](uikit::Button&) {
      auto self = weakSelf.lock();
      if (!self) return;
      if (auto c = weakCell.lock()) c->updateLayout(CellType::building);
      if (auto table = self->tblAssginAccess()) {
        std::weak_ptr<uikit::TableView> weakTable = table;
        platform::RunLoop::main().async([weakTable] {
          if (auto t = weakTable.lock()) t->reloadData();
        });
      }
    });
  }
  auto field = cell.txtFieldUpFloor.lock();
  if (!field) return;
  field->setAccessibilityIdentifier(consoleName);
  field->setPlaceholder(placeholder);
  // An empty text stands for no choice and shows the placeholder. The same text is passed to the
  // picker as its current value, so the field and the picker start from one source.
  const std::string& current = screen.*chosenText;
  field->setText(current.empty() ? std::string(placeholder) : current);
  std::vector<TextFieldInput::Row> rows;
  for (const auto& entry : list) {
    // Entries without a text are left out of the picker, so its row numbers can differ from the
    // list's indexes. The pick goes through entryWithTextAt for that reason.
    if (entry.textt) rows.emplace_back(*entry.textt);
  }
  std::weak_ptr<SimpleTextField> weakField = field;
  // The callback keeps its own copy of the list, so a row number is resolved against the entries
  // this picker was built from, even if narrowDefaults has replaced the table's row meanwhile. The
  // entry and its text are stored together, then the table reloads on a later turn.
  TextFieldInput::of(field)->setListPickerInput(
      std::move(rows), current, [weakSelf, weakField, list, chosenText, chosen](const std::string& text, long row, long) {
        auto self = weakSelf.lock();
        if (!self) return;
        (*self).*chosen = entryWithTextAt(list, row);
        (*self).*chosenText = text;
        if (auto f = weakField.lock()) f->setText(text);
        if (auto table = self->tblAssginAccess()) {
          std::weak_ptr<uikit::TableView> weakTable = table;
          platform::RunLoop::main().async([weakTable] {
            if (auto t = weakTable.lock()) t->reloadData();
          });
        }
      });
}

}  // namespace

void TenantAssignAccessVC::setUpDefaultUp(TenantAsssignAccessCell& cell, const std::vector<DefaultUpList>& list) {
  // The cell gets the list, but the choice is kept in the screen's pair of members for this
  // direction. setUpDefaultDown does the same with the down list and its own pair.
  cell.arrDefaultUp = list;
  setUpDefaultRow(*this, cell, list, "Default Up", kSelectDefaultUpTitle, "txtDefaultUp",
                  &TenantAssignAccessVC::selectedDefaultUpStr, &TenantAssignAccessVC::objSelectedDefaultUp);
}

void TenantAssignAccessVC::setUpDefaultDown(TenantAsssignAccessCell& cell, const std::vector<DefaultDownList>& list) {
  cell.arrDefaultDown = list;
  setUpDefaultRow(*this, cell, list, "Default Down", kSelectDefaultDownTitle, "txtDefaultDown",
                  &TenantAssignAccessVC::selectedDefaultDownStr, &TenantAssignAccessVC::objSelectedDefaultDown);
}

void TenantAssignAccessVC::selectBuilding(long index) {
  if (!arrBuildingList) return;
  // Clearing the whole list first leaves at most one building ticked once the pick is marked
  // below.
  for (const auto& building : *arrBuildingList) {
    if (building) building->isSelected = false;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= arrBuildingList->size()) return;
  const auto& building = (*arrBuildingList)[static_cast<std::size_t>(index)];
  if (!building) return;
  building->isSelected = true;
  selectedBuildingObject = building;
  // The drop-down row shows the pick at once; the reload keeps it.
  if (auto table = tblAssginAccess()) {
    // Cells that are off the screen need no update here, as they take the text from
    // selectedBuildingObject when they are set up.
    for (const auto& visible : table->visibleCells()) {
      auto cell = std::dynamic_pointer_cast<TenantAsssignAccessCell>(visible);
      auto path = cell ? table->indexPathForCell(*cell) : std::nullopt;
      // A cell may have no index path, or one beyond the current rows; both are passed over before
      // arrData is read.
      if (!path || static_cast<std::size_t>(path->row) >= arrData.size()) continue;
      if (std::holds_alternative<Building>(arrData[static_cast<std::size_t>(path->row)])) {
        if (auto field = cell->txtFieldUpFloor.lock()) field->setText(building->text.value_or(""));
      }
    }
  }
  // Each default list is found by its kind wherever it stands, since a
  // missing parking list moves it up.
  const std::string buildingId = building->value.value_or("");
  // The buildings and the default lists are matched by the building's value, not its text.
  // Afterwards each choice is the first checked entry of the new building, or empty if it has
  // none, so a floor of the former building is not sent with the new one.
  narrowDefaults(tempArrData, arrData, buildingId, objSelectedDefaultUp, selectedDefaultUpStr);
  narrowDefaults(tempArrData, arrData, buildingId, objSelectedDefaultDown, selectedDefaultDownStr);
  reloadTableLater();
}

void TenantAssignAccessVC::updateTableHeight() {
  auto table = tblAssginAccess();
  auto height = cnTblAssignAccessHeight();
  if (!table || !height) return;
  table->flashScrollIndicators();
  // The constraint first takes the full content height and is then cut if that reaches the limit.
  // With a limit of 600, a content of 450 stays 450, while one of 700 becomes 600 - 20 = 580 and
  // the table scrolls.
  height->setConstant(table->contentSize().height);
  if (tblMaxHeight <= height->constant()) height->setConstant(tblMaxHeight - kHeightSlack);
  // The layout runs at once and without animation. The assign button is pinned 10 points under the
  // table, so it moves together with the new height.
  uikit::View::performWithoutAnimation([this] {
    if (auto v = view()) v->layoutIfNeeded();
  });
}

// ---- the assign button ----

void TenantAssignAccessVC::btnAssignAccessClicked() { validateAndConfirm(); }

// Shows one message with a single button and no follow-up action. It does not stop the caller, so
// each failed check returns by itself afterwards.
void TenantAssignAccessVC::showCheckMessage(const std::string& message) {
  AlertPresenter::showAlert(*this, AppAlert(AppAlert::Alert).rawValue(), message, uikit::AlertControllerStyle::kAlert,
                            {AAction::Ok});
}

void TenantAssignAccessVC::checkBuilding(const MDLBaseAssignAccessBuilding& building,
                                         std::vector<std::string>& withoutFloors,
                                         std::vector<std::string>& withoutDefaults) const {
  // A missing floor list, a null floor and a floor without a tick value all count as not selected.
  const bool anyFloor = building.floorList && std::any_of(building.floorList->begin(), building.floorList->end(),
                                                          [](const auto& floor) {
                                                            return floor && floor->isSelected.value_or(false);
                                                          });
  if (!anyFloor) withoutFloors.push_back(building.text.value_or(""));
  // Both directions are required: a building with an up floor but no down floor is listed. The two
  // tests are independent, so one building can appear in both lists.
  if (!building.defaultUp || !building.defaultDown) withoutDefaults.push_back(building.text.value_or(""));
}

// Runs the checks in a fixed order and stops at the first that fails, so the user sees one message
// at a time. Nothing is sent from here; the request starts from the confirmation's Okay action.
void TenantAssignAccessVC::validateAndConfirm() {
  Buildings buildings;
  if (isFromUserDashboard) {
    // An invitation needs one picked building. Floors and defaults are not checked in this mode,
    // and the buildings list stays empty.
    if (!selectedBuildingObject) {
      showCheckMessage(Validation(Validation::selectBuilding).rawValue());
      return;
    }
  } else {
    for (const auto& row : arrData) {
      // Rows of other types and null buildings are skipped, so the pointers collected here can be
      // used without further tests by the loop that checks them.
      const auto* building = std::get_if<Building>(&row);
      if (building && *building && (*building)->isSelected) buildings.push_back(*building);
    }
    if (buildings.empty()) {
      showCheckMessage(Validation(Validation::selectOneItem).rawValue());
      return;
    }
    std::vector<std::string> withoutFloors;
    std::vector<std::string> withoutDefaults;
    // The names are gathered over all ticked buildings before anything is shown, so one message
    // covers them: A and B without defaults end in "from A, B". Missing defaults are reported
    // ahead of missing floors.
    for (const auto& building : buildings) checkBuilding(*building, withoutFloors, withoutDefaults);
    if (!withoutDefaults.empty()) {
      showCheckMessage("Please select any default up/down from " + joined(withoutDefaults));
      return;
    }
    if (!withoutFloors.empty()) {
      showCheckMessage("Please select any floor from " + joined(withoutFloors));
      return;
    }
  }

  TwoWheelers twoWheelers;
  // The list counts only while its toggle is on. With the toggle off an empty list is sent, even
  // if some spaces are still ticked.
  if (isTwoWheelerSelected) {
    for (const auto& row : arrData) {
      const auto* list = std::get_if<TwoWheelers>(&row);
      if (!list) continue;
      // With the toggle on at least one space must be ticked. An empty list would fail too, since
      // none_of is true when there is nothing to test.
      if (std::none_of(list->begin(), list->end(), [](const auto& e) { return e && e->isSelected.value_or(false); })) {
        showCheckMessage(Validation(Validation::select2Wheeler).rawValue());
        return;
      }
      // The whole list is passed on, unticked spaces included, so the receiver has to look at each
      // entry's isSelected. The search ends here because the loads add at most one row of this
      // type.
      twoWheelers = *list;
      break;
    }
  }
  FourWheelers fourWheelers;
  // Follows the same rule as the two-wheeler list, but runs after it, so when both fail the
  // two-wheeler message is the one shown.
  if (isFourWheelerSelected) {
    for (const auto& row : arrData) {
      const auto* list = std::get_if<FourWheelers>(&row);
      if (!list) continue;
      if (std::none_of(list->begin(), list->end(), [](const auto& e) { return e && e->isSelected.value_or(false); })) {
        showCheckMessage(Validation(Validation::select4Wheeler).rawValue());
        return;
      }
      fourWheelers = *list;
      break;
    }
  }

  // The mode and the lists are copied into the confirmation's handler, so Okay sends the rows that
  // passed the checks. The copies still share their building objects with the screen.
  const bool invitation = isFromUserDashboard;
  const std::string message = invitation ? "Are you sure you want to send an invitation?"
                                         : "Are you sure you want to assign these access to " +
                                               userName.value_or("") + "?";
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  AlertPresenter::showAlert(
      *this, AppAlert(AppAlert::Confirm).rawValue(), message, uikit::AlertControllerStyle::kAlert,
      {AAction::Okay, AAction::Cancel},
      [weakSelf, invitation, buildings, twoWheelers, fourWheelers](const AAction& action) {
        // Any answer but Okay leaves the screen and its choices as they are.
        if (!(action == AAction::Okay)) return;
        auto self = weakSelf.lock();
        if (!self) return;
        if (invitation) {
          self->sendInvitation(buildings, twoWheelers, fourWheelers);
        } else {
          self->sendAssignAccess(buildings, twoWheelers, fourWheelers);
        }
      });
}

void TenantAssignAccessVC::sendAssignAccess(Buildings buildings, TwoWheelers twoWheelers, FourWheelers fourWheelers) {
  // The id is needed to address the request, so without it neither the loader nor the request
  // starts.
  if (!userId) return;
  auto self = sharedAs<TenantAssignAccessVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::wait).rawValue());
  // The loader is given the screen itself, but the reply handler gets a weak reference, so a
  // pending request does not hold the screen in memory.
  std::weak_ptr<TenantAssignAccessVC> weakSelf = self;
  vmAssignAccess->requestAssignAccess(*userId, buildings, twoWheelers, fourWheelers,
                                      [weakSelf](DataResponse<MDLAssignAccess> response) {
                                        if (auto screen = weakSelf.lock()) screen->handleAssignAccessReply(response);
                                      });
}

void TenantAssignAccessVC::sendInvitation(Buildings buildings, TwoWheelers twoWheelers, FourWheelers fourWheelers) {
  (void)buildings;  // an invitation carries one building, by id
  // Each optional field falls back to an empty text, so the request is built even when some
  // visitor details were not filled in.
  VisitorInvitation invitation;
  invitation.firstName = firstName.value_or("");
  invitation.lastName = lastName.value_or("");
  invitation.category = category.value_or("");
  invitation.mobileNumber = mobileNumber.value_or("");
  invitation.email = email.value_or("");
  invitation.purposeVisit = purposeVisit.value_or("");
  invitation.companyName = companyName.value_or("");
  invitation.expectedDate = expectedDate.value_or("");
  invitation.expectedTime = expectedTime.value_or("");
  invitation.meetingHours = meetingHours.value_or("");
  invitation.buildingId = selectedBuildingObject ? selectedBuildingObject->value.value_or("") : "";
  // The entry's valuee is sent, not the textt that the picker shows. Without a choice the floor
  // goes out empty, as this mode does not require one.
  invitation.defaultUpFloor = objSelectedDefaultUp ? objSelectedDefaultUp->valuee.value_or("") : "";
  invitation.defaultDownFloor = objSelectedDefaultDown ? objSelectedDefaultDown->valuee.value_or("") : "";
  // The lists were received by value, so they can be moved into the invitation without touching
  // the caller's copies.
  invitation.twoWheelers = std::move(twoWheelers);
  invitation.fourWheelers = std::move(fourWheelers);
  AppLoader::shared().showWithBlankMessage();
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  vmInviteVisitor->requestInviteVisitor(invitation, [weakSelf](DataResponse<MDLInviteVisitor> response) {
    if (auto screen = weakSelf.lock()) screen->handleInviteReply(response);
  });
}

namespace {

// The common end of both requests. A missing record and a refused one both raise an alert and
// leave the screen open; for a refusal the alert is given the reply's own message. On success the
// popup follows after a delay.
template <class R>
void handleSubmitReply(TenantAssignAccessVC& screen, const DataResponse<R>& response, bool invitation,
                       const std::function<void(bool)>& showPopup) {
  const R* reply = response.value ? recordOf(*response.value) : nullptr;
  if (!reply) {
    showResponseErrorAlert(screen.sharedAs<TenantAssignAccessVC>(), std::nullopt, {AAction::Ok}, nullptr, response);
    return;
  }
  if (!reply->isSuccess.value_or(false)) {
    showResponseErrorAlert(screen.sharedAs<TenantAssignAccessVC>(), reply->message, {AAction::Ok}, nullptr, response);
    return;
  }
  std::weak_ptr<TenantAssignAccessVC> weakSelf = screen.sharedAs<TenantAssignAccessVC>();
  // The screen is tested when the delay has passed, not when it is scheduled, since the user may
  // have left in between. In that case no popup appears.
  platform::RunLoop::main().asyncAfter(TenantAssignAccessVC::kSuccessDelay, [weakSelf, showPopup, invitation] {
    if (weakSelf.lock()) showPopup(invitation);
  });
}

}  // namespace

void TenantAssignAccessVC::handleAssignAccessReply(const DataResponse<MDLAssignAccess>& response) {
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  // The false travels through handleSubmitReply to showSuccessPopup, where it picks the text and
  // the way back. handleInviteReply passes true along the same path.
  handleSubmitReply(*this, response, false, [weakSelf](bool invitation) {
    if (auto self = weakSelf.lock()) self->showSuccessPopup(invitation);
  });
}

void TenantAssignAccessVC::handleInviteReply(const DataResponse<MDLInviteVisitor>& response) {
  std::weak_ptr<TenantAssignAccessVC> weakSelf = sharedAs<TenantAssignAccessVC>();
  handleSubmitReply(*this, response, true, [weakSelf](bool invitation) {
    if (auto self = weakSelf.lock()) self->showSuccessPopup(invitation);
  });
}

void TenantAssignAccessVC::showSuccessPopup(bool invitation) {
  // The way back hangs on the popup's dismissal, so without a popup this method ends here and the
  // screen stays open.
  auto popup = SuccessPopup::shared();
  if (!popup) return;
  // The popup is shared: each road sets its own text so neither shows the
  // other's.
  if (auto label = popup->lbSuccess.lock()) label->setText(invitation ? kInvitedText : kAssignedText);
  auto self = sharedAs<TenantAssignAccessVC>();
  PopUpOverlayPresenter::presentPopUpOverlay(self, popup, false, true, PopUpPresentType::none, nullptr);
  std::weak_ptr<TenantAssignAccessVC> weakSelf = self;
  std::weak_ptr<SuccessPopup> weakPopup = popup;
  // The timer holds neither the screen nor the popup. After the delay it looks up the overlay that
  // belongs to the screen, and with no overlay there it does nothing, which also skips the
  // navigation.
  platform::RunLoop::main().asyncAfter(kPopupDuration, [weakSelf, weakPopup, invitation] {
    auto screen = weakSelf.lock();
    if (!screen) return;
    auto overlay = PopUpOverlayPresenter::popUpOverlay(screen);
    if (!overlay) return;
    // Navigation waits for the dismissal to finish, so the popup is gone before the screen moves.
    // The screen is locked again there because it may have been released during the dismissal.
    overlay->dismiss(weakPopup.lock(), [weakSelf, invitation] {
      auto s = weakSelf.lock();
      auto navigation = s ? s->navigationController() : nullptr;
      if (!navigation) return;
      // An invitation returns to the first screen of the stack; an assignment goes back by one.
      if (invitation) {
        navigation->popToRootViewController(true);
      } else {
        navigation->popViewController(true);
      }
    });
  });
}

// ---- the scene ----

void TenantAssignAccessVC::registerScene() {
  // The closure describes the scene and runs when the scene is made, so the screen size is read at
  // that time and each run builds its own controller and views.
  uikit::Storyboard::registerScene(kStoryboard, "TenantAssignAccessVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<TenantAssignAccessVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.size.width;
    auto view = uikit::View::make(screen);
    view->setBackgroundColor(uikit::Color::white());
    // The frame matches the constraints below: the top is at 60 + 47 + 44 = 151, and a screen 390
    // wide gives a table of 358. The top sum is written twice, so a change is needed in both
    // places.
    auto table = std::make_shared<uikit::TableView>(uikit::Rect(16, kHeaderSpace + 47 + kNavigationBarHeight,
                                                                width - 32, 0),
                                                    uikit::TableViewStyle::kPlain);
    table->setAccessibilityIdentifier("tblAssginAccess");
    // Rows size themselves from their content and the estimate stands in until then. As real
    // heights replace it, the content size changes and the observer set in viewDidLoad refits the
    // table.
    table->rowHeight = uikit::TableView::kAutomaticDimension;
    table->estimatedRowHeight = kEstimatedRowHeight;
    // Without this the frame would be turned into constraints of its own, which would conflict
    // with the ones activated below. The assign button needs the same.
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto assign = uikit::Button::withType(uikit::ButtonType::kSystem);
    assign->setTitle("Assign", uikit::kControlStateNormal);
    assign->setAccessibilityIdentifier("btnAssignAccess");
    assign->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Both views must be in the tree before the constraints are activated, as a constraint between
    // two views needs a common ancestor.
    view->addSubview(table);
    view->addSubview(assign);
    // The table starts with no height. This constraint is kept in a variable because it is also
    // handed to the controller, whose updateTableHeight changes its constant.
    auto height = table->heightAnchor().constraintEqualToConstant(0);
    uikit::LayoutConstraint::activate({
        table->topAnchor().constraintEqualToAnchor(view->topAnchor(), kHeaderSpace + 47 + kNavigationBarHeight),
        table->leadingAnchor().constraintEqualToAnchor(view->leadingAnchor(), 16),
        table->trailingAnchor().constraintEqualToAnchor(view->trailingAnchor(), -16),
        height,
        assign->topAnchor().constraintEqualToAnchor(table->bottomAnchor(), 10),
        assign->centerXAnchor().constraintEqualToAnchor(view->centerXAnchor()),
        assign->heightAnchor().constraintEqualToConstant(44),
        assign->widthAnchor().constraintEqualToConstant(160),
    });
    contents.controller = controller;
    contents.view = view;
    std::weak_ptr<TenantAssignAccessVC> weak = controller;
    contents.outlets = {
        {"tblAssginAccess",
         [weak, table] {
           auto c = weak.lock();
           if (!c) return;
           // The setter comes first because it registers the cell; once the data source is set the
           // table may ask for rows.
           c->setTblAssginAccess(table);
           table->setDataSource(c);
           table->setDelegate(c);
         }},
        {"cnTblAssignAccessHeight", [weak, height] { if (auto c = weak.lock()) c->setCnTblAssignAccessHeight(height); }},
        {"btnAssignAccess",
         [weak, assign] {
           // The button's action holds the controller weakly, because the button sits in the
           // controller's own view and a strong reference would form a cycle.
           TapActions::addAction(assign, [weak](uikit::Button&) {
             if (auto c = weak.lock()) c->btnAssignAccessClicked();
           });
         }},
    };
    return contents;
  });
}
