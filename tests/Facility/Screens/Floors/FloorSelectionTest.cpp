/*
 * Drives the floor screen from outside: it opens the screen under a navigation controller, taps
 * its cells and then reads what reached the preferences, the engine's in-memory floors and the
 * recorded engine events. Two kinds of choice exclude each other: a pair of default floors
 * (destination and boarding) or one selected floor, with the unused side stored as 0. Taps take
 * effect through the main run loop, so a test pumps it before looking at the result. The engine,
 * the radio and the preferences are shared by the whole process, which is why the fixture resets
 * the first two around each test. The last two tests carry a choice on to an emulated reader and
 * check the punch it receives.
 */
#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Screens/Floors/DefaultFloorCell.h"
#include "Facility/Screens/Floors/FloorSelectionVC.h"
#include "Facility/Screens/Floors/SelectedFloorCell.h"
#include "Facility/Screens/Floors/SensitivityVC.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/CoreBluetooth/CBRadio.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/CoreBluetooth/Simulation/ReaderEmulator.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PickerView.h"
#include "tests/Facility/Screens/Common/AccessScreensFixture.h"

namespace screens_test {
namespace {

using Floors = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;  // text, value

// Records what the engine reports to the dashboard that would own it.
class EngineRecorder : public BleManagerDelegate {
 public:
  // Kept in order of arrival. Callbacks with empty bodies leave no trace, so comparing the whole
  // vector covers only saves, failures and punches.
  std::vector<std::string> events;
  void onInitSuccessWithSuccessMsg(const std::string&) override {}
  void onInitFailureWithError(const BleSdkErrorPtr&) override {}
  void onScanSuccessWithSuccessMsg(const std::string&) override {}
  void onScanFailureWithError(const BleSdkErrorPtr&) override {}
  void onBleManagerSuccessWithSuccessMsg(const std::string& m) override { events.push_back(m); }
  void onBleManagerFailureWithError(const BleSdkErrorPtr& e) override {
    // The prefixes here and in the punch callback keep failures and punches apart from plain
    // success messages in the one list.
    events.push_back("failure:" + std::to_string(e->errorCode()));
  }
  void onCommandSendSuccessWithSuccessMsg(const std::string& m) override { events.push_back("punched:" + m); }
  void onGetDeviceListSuccessWithSuccessMsg(const std::string&, const std::vector<BLEDeviceEntry>&) override {}
  void onGetDeviceListFailureWithError(const BleSdkErrorPtr&) override {}
};

// An absent argument leaves the building's list unset, while an empty one gives a list with no
// floors. The screen has to cope with both, so the tests need to build both.
MDLBuildingList building(const std::string& name, std::optional<Floors> defaults, std::optional<Floors> selectable) {
  MDLBuildingList b;
  b.text = name;
  b.value = "B-" + name;
  if (defaults) {
    b.defaultFloorList.emplace();
    for (const auto& [text, value] : *defaults) b.defaultFloorList->push_back({text, value, "D", false});
  }
  if (selectable) {
    b.floorSelectionlist.emplace();
    for (const auto& [text, value] : *selectable) b.floorSelectionlist->push_back({text, value, false});
  }
  return b;
}

// Label, position and value differ on purpose of the checks: numbered(7) gives F1 with "4" up to
// F7 with "10", so index 3 is F4 with value "7". A check that mixes up the three numbers fails.
Floors numbered(int n) {
  Floors out;
  for (int i = 1; i <= n; ++i) out.push_back({"F" + std::to_string(i), std::to_string(i + 3)});
  return out;
}

class FloorSelectionTest : public AccessScreensFixture {
 protected:
  void SetUp() override {
    AccessScreensFixture::SetUp();
    // A static setting that outlives the test, so TearDown turns it off again.
    uikit::Image::setStrictAssetLookup(true);
    corebluetooth::CBRadio::shared().reset();
    TarneloBLE::shared().setBleManagerDelegate(recorder);
    // Differs from the 1 that a first save stores, so that 1 cannot have been copied from the
    // engine's current level.
    TarneloBLE::shared().sensitityLevel = 2;
  }
  // The screen and its navigation controller are released before the base fixture is torn down.
  // The engine is a singleton, so its delegate is cleared too; the next test would otherwise start
  // with this test's recorder still set.
  void TearDown() override {
    screen.reset();
    nav.reset();
    TarneloBLE::shared().setBleManagerDelegate({});
    uikit::Image::setStrictAssetLookup(false);
    AccessScreensFixture::TearDown();
    corebluetooth::CBRadio::shared().reset();
  }

  // Brings the screen up the way the app would, in a window and on a navigation stack. It returns
  // void because gtest's ASSERT macros need that; a failed one leaves this helper, not the calling
  // test.
  void open(std::vector<MDLBuildingList> buildings, std::optional<std::string> tag = "123456") {
    connect();
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    pump();
    screen = make<FloorSelectionVC>(StoryboardName::user, "FloorSelectionVC");
    ASSERT_TRUE(screen);
    // Building list and tag go in before the push, because a single building's default floors are
    // applied and stored as the screen comes up.
    screen->arrBuilding = std::move(buildings);
    screen->tagId = std::move(tag);
    ASSERT_TRUE(nav->pushViewController(screen, false));
    pump();
    // Lays the cells out now, so a test can look them up straight after opening.
    screen->colViewFloors()->layoutIfNeeded();
  }

  // Returns null both when no cell is at the item and when the cell there is of another type, so
  // callers assert on the result. Item 0 is the default cell; the rows of selectable floors start
  // at item 1.
  template <typename Cell>
  std::shared_ptr<Cell> cell(long item) {
    auto view = screen->colViewFloors();
    // A reload or a tap may have left the layout pending, and the lookup needs the cells as they
    // are now.
    view->layoutIfNeeded();
    return std::dynamic_pointer_cast<Cell>(view->cellForItemAtIndexPath(uikit::IndexPath::forItem(item, 0)));
  }
  // Gives an empty string for a view that is gone as well as for one without an image, so
  // comparing with an asset name fails in both cases.
  static std::string imageName(const std::weak_ptr<uikit::ImageView>& view) {
    auto v = view.lock();
    return v && v->image() ? v->image()->name() : "";
  }
  static std::string text(const std::weak_ptr<uikit::Label>& label) {
    auto l = label.lock();
    return l ? l->text().value_or("") : "<none>";
  }
  // A view that is gone counts as not visible. Only the view's own hidden flag is read, not that
  // of the views around it.
  static bool visible(const std::weak_ptr<uikit::View>& view) {
    auto v = view.lock();
    return v && !v->isHidden();
  }
  // Taps a selectable floor's lift button by its index in the list.
  void tapSelectable(std::size_t index) {
    // Three floors share a row and item 0 is the default cell. Index 3 gives item 3 / 3 + 1 = 2
    // and button 3 % 3 = 0, the first button of the second row.
    auto row = cell<SelectedFloorCell>(static_cast<long>(index / 3 + 1));
    ASSERT_TRUE(row);
    const std::weak_ptr<uikit::Button> buttons[] = {row->btnFloor1, row->btnFloor2, row->btnFloor3};
    ASSERT_TRUE(buttons[index % 3].lock()->tap());
  }
  // Presses the button of the second default floor; the handler applies both defaults together, so
  // one tap is enough.
  void tapDefault() {
    auto top = cell<DefaultFloorCell>(0);
    ASSERT_TRUE(top);
    ASSERT_TRUE(top->btnFloorDefault2.lock()->tap());
  }
  // The engine's four numbers in the preferences, in the order the expected values are written:
  // destination, boarding, selected, sensitivity. Each is optional because a key never written
  // means something else than a stored 0.
  struct Stored {
    std::optional<std::int64_t> destination, boarding, selected, sensitivity;
    friend bool operator==(const Stored&, const Stored&) = default;
  };
  static Stored stored() {
    auto& d = platform::UserDefaults::standard();
    auto read = [&](const char* key) -> std::optional<std::int64_t> {
      // Asks for the object first, since the integer read alone would not tell a missing key from
      // a stored 0.
      if (!d.objectForKey(key)) return std::nullopt;
      return d.integerForKey(key);
    };
    return {read("com.tarnelo.ble.DestinationFloor"), read("com.tarnelo.ble.BoardingFloor"),
            read("com.tarnelo.ble.selectedFloor"), read("com.tarnelo.ble.sensitivity")};
  }
  // For tests that run several rounds inside one fixture. It leaves the separate text key
  // "sensitivity" alone, so a round that depends on that text must set it itself.
  static void clearStored() {
    for (const char* key : {"com.tarnelo.ble.DestinationFloor", "com.tarnelo.ble.BoardingFloor",
                            "com.tarnelo.ble.selectedFloor", "com.tarnelo.ble.sensitivity", "com.tarnelo.ble.tagId"}) {
      UserDefaultsAccess::remove(key);
    }
  }

  // Created along with the fixture, so it exists by the time SetUp hands it to the engine.
  std::shared_ptr<EngineRecorder> recorder = std::make_shared<EngineRecorder>();
  std::shared_ptr<uikit::NavigationController> nav;
  std::shared_ptr<FloorSelectionVC> screen;
};

TEST_F(FloorSelectionTest, OneBuildingHidesThePickerAndAppliesItsDefaultFloors) {
  open({building("Tower", Floors{{"Five", "5"}, {"Ground", "G"}}, numbered(7))});
  auto field = screen->txtBuilding();
  EXPECT_TRUE(field->isHidden());
  EXPECT_TRUE(CollapsingConstraints::storedSize(field).has_value()) << "height collapsed";
  EXPECT_TRUE(screen->lbBuilding()->isHidden());
  EXPECT_EQ(field->text(), "Tower");
  // The screen keeps floors as text, while the preferences hold integers: "G" is not a number and
  // is stored as 0, which is the second value of the stored result below.
  EXPECT_EQ(screen->destinationFloor, "5");
  EXPECT_EQ(screen->boardingFloor, "G");
  EXPECT_EQ(screen->title(), "Floor Selection");
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());

  // No sensitivity stored yet: "1" is stored and sent.
  EXPECT_EQ(stored(), (Stored{5, 0, 0, 1}));
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::sensitivity), "1");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("com.tarnelo.ble.tagId"), "123456");
  EXPECT_EQ(recorder->events, std::vector<std::string>{"Tap and Go data saved successfully"});

  // Seven floors: the default cell and rows of three, three and one.
  EXPECT_EQ(screen->colViewFloors()->numberOfItemsInSection(0), 4);
  auto top = cell<DefaultFloorCell>(0);
  ASSERT_TRUE(top);
  EXPECT_EQ(text(top->lbDefaultFloor1), "Five");
  EXPECT_EQ(imageName(top->imgVwUpDefault1), "liftupgreen");
  EXPECT_EQ(imageName(top->imgVwDownDefault2), "liftdowngreen");
  EXPECT_EQ(imageName(top->imgVwFloorDefault1), "liftbuttongreen");
  // The first default floor shows no down arrow and the second no up arrow.
  EXPECT_FALSE(visible(top->imgVwDownDefault1));
  EXPECT_FALSE(visible(top->imgVwUpDefault2));
  auto first = cell<SelectedFloorCell>(1);
  ASSERT_TRUE(first);
  EXPECT_TRUE(visible(first->lbFloorSelection));
  // Only the first row of floors carries the heading label. Its image constraint has the constant
  // 30, where a row without the heading has 0.
  EXPECT_EQ(first->cnImgVwFloorCenterY.lock()->constant(), 30);
  auto second = cell<SelectedFloorCell>(2);
  ASSERT_TRUE(second);
  EXPECT_FALSE(visible(second->lbFloorSelection));
  EXPECT_EQ(second->cnImgVwFloorCenterY.lock()->constant(), 0);
  auto last = cell<SelectedFloorCell>(3);
  ASSERT_TRUE(last);
  EXPECT_EQ(text(last->lbFloorNo1), "F7");
  EXPECT_TRUE(visible(last->btnFloor1));
  // The outlets have different types, so each is converted to a weak pointer to the common view
  // class to go through one loop. F7 is alone in its row, which leaves slots two and three empty.
  for (const std::weak_ptr<uikit::View>& hidden :
       {std::weak_ptr<uikit::View>(last->lbFloorNo2), std::weak_ptr<uikit::View>(last->imgVwFloor2),
        std::weak_ptr<uikit::View>(last->btnFloor2), std::weak_ptr<uikit::View>(last->lbFloorNo3),
        std::weak_ptr<uikit::View>(last->imgVwFloor3), std::weak_ptr<uikit::View>(last->btnFloor3)}) {
    EXPECT_FALSE(visible(hidden));
  }
}

TEST_F(FloorSelectionTest, ItemSizesFollowTheCollectionWidth) {
  open({building("Tower", Floors{{"A", "1"}, {"B", "2"}}, numbered(4))});
  auto view = screen->colViewFloors();
  auto frame = view->frame();
  frame.size.width = 375;
  view->setFrame(frame);
  // With a width of 375 the default cell gets 275 and the rows take the full width. The first row
  // is 50 higher than the next one, 150 against 100, as it also holds the heading. Four floors
  // make two rows, so item 2 is the last.
  const std::pair<long, uikit::Size> cases[] = {{0, {275, 200}}, {1, {375, 150}}, {2, {375, 100}}};
  for (const auto& [item, size] : cases) {
    const auto got = screen->collectionViewLayoutSizeForItemAtIndexPath(*view, uikit::IndexPath::forItem(item, 0));
    EXPECT_EQ(got.width, size.width) << item;
    EXPECT_EQ(got.height, size.height) << item;
  }
  EXPECT_EQ(screen->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*view, 0), 0);
  // Rows follow each other without a gap.
  EXPECT_EQ(view->frameForItemAtIndexPath(uikit::IndexPath::forItem(2, 0)).minY(),
            view->frameForItemAtIndexPath(uikit::IndexPath::forItem(1, 0)).maxY());
}

// Loading applies the defaults only when there are two and both have a value. Each case breaks one
// of these conditions, and the item count shows that the default cell stays even when there is no
// default list.
TEST_F(FloorSelectionTest, ListsWithoutTwoUsableDefaultsApplyNothingAtLoad) {
  struct Case {
    std::string name;
    std::optional<Floors> defaults;
    std::optional<Floors> selectable;
    long items;
  };
  const std::vector<Case> cases = {
      {"one default floor", Floors{{"Only", "4"}}, std::nullopt, 1},
      {"second without value", Floors{{"A", "4"}, {"B", std::nullopt}}, Floors{}, 1},
      {"no lists", std::nullopt, numbered(3), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one fixture, so what an earlier round stored or reported has to go before
    // the next screen opens.
    clearStored();
    recorder->events.clear();
    open({building("Tower", c.defaults, c.selectable)});
    // Compares with four absent values: zeros written to the preferences would fail here too.
    EXPECT_EQ(stored(), Stored{});
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(screen->destinationFloor);
    EXPECT_EQ(screen->colViewFloors()->numberOfItemsInSection(0), c.items);
    // The third case has no default list, so the mark is checked for the first two only.
    if (c.defaults && !c.defaults->empty()) {
      // The lone default floor is still marked.
      EXPECT_EQ(imageName(cell<DefaultFloorCell>(0)->imgVwFloorDefault1), "liftbuttongreen");
    }
    // Takes the screen off its stack before the next round builds a new navigation controller.
    nav->popToRootViewController(false);
    pump();
  }
}

TEST_F(FloorSelectionTest, TapsSwitchBetweenOneFloorAndTheDefaultPairAfterTwoTurns) {
  open({building("Tower", Floors{{"Five", "5"}, {"Ground", "G"}}, numbered(7))});
  // Opening has already saved the defaults and reported it; clearing leaves only what the tap
  // below causes.
  recorder->events.clear();
  ASSERT_EQ(screen->arrSelectedFloors->at(3).value, "7");

  tapSelectable(3);
  // One turn for the handler, one more for the store.
  std::optional<Stored> seenAfterOneTurn;
  // Queued after the tap, so it runs behind the tap's own handler but ahead of the store that this
  // handler queues. The snapshot therefore still shows the old pair, while the check after the
  // pump sees the new floor.
  platform::RunLoop::main().async([&] { seenAfterOneTurn = stored(); });
  pump();
  ASSERT_TRUE(seenAfterOneTurn);
  EXPECT_EQ(*seenAfterOneTurn, (Stored{5, 0, 0, 1}));
  // Selecting F4 writes its value 7 and sets the destination from 5 to 0, so the pair and the
  // single floor are never both in force.
  EXPECT_EQ(stored(), (Stored{0, 0, 7, 1}));
  EXPECT_EQ(recorder->events, std::vector<std::string>{"Tap and Go data saved successfully"});

  auto top = cell<DefaultFloorCell>(0);
  EXPECT_EQ(imageName(top->imgVwUpDefault1), "liftupgray");
  EXPECT_EQ(imageName(top->imgVwFloorDefault2), "liftbuttongray");
  // Index 3 is the first button of item 2, and index 0 the first button of item 1.
  EXPECT_EQ(imageName(cell<SelectedFloorCell>(2)->imgVwFloor1), "liftbuttongreen");
  EXPECT_EQ(imageName(cell<SelectedFloorCell>(1)->imgVwFloor1), "liftbuttongray");
  // Counts over the whole list, because a mark left on a floor in another row would not show in
  // the two cells checked above.
  std::size_t marked = 0;
  for (const auto& f : *screen->arrSelectedFloors) marked += f.isSelected ? 1 : 0;
  EXPECT_EQ(marked, 1u);

  // Tapping it again keeps it; a default tap brings the pair back.
  tapSelectable(3);
  pump();
  EXPECT_TRUE(screen->arrSelectedFloors->at(3).isSelected);
  tapDefault();
  pump();
  EXPECT_EQ(stored(), (Stored{5, 0, 0, 1}));
  for (const auto& f : *screen->arrSelectedFloors) EXPECT_FALSE(f.isSelected);
  EXPECT_TRUE(screen->arrDefaultFloors->at(0).isSelected);
  EXPECT_TRUE(screen->arrDefaultFloors->at(1).isSelected);
  // The building list handed in is never marked.
  EXPECT_FALSE(screen->arrBuilding->at(0).floorSelectionlist->at(3).isSelected);
}

// The preferences' folder locked past the wait on a loaded machine, or a full
// disk: the floor the person tapped is told not kept, and the engine neither
// reports it saved nor leaves the stored choice it reloads.
TEST_F(FloorSelectionTest, AFloorThePreferencesCouldNotTakeIsToldAndNotReportedSaved) {
  open({building("Tower", Floors{{"Five", "5"}, {"Ground", "G"}}, numbered(7))});
  pump();
  ASSERT_EQ(stored(), (Stored{5, 0, 0, 1}));
  // Drops the report of the save made while opening, so an empty list at the end means the failed
  // tap reported nothing.
  recorder->events.clear();
  {
    // The fault lasts as long as this scope. The run loop has to run inside it, since the store
    // happens only some turns after the tap; once the block is left, the second tap can be
    // written.
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(platform::UserDefaults::standard().filePath(), platform::FileFaults::Access::kWrite,
                                 EIO);
    tapSelectable(3);
    runFor(0.5);
  }
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Sorry");
  EXPECT_EQ(alert->message(), "This device could not keep your choice. Please try again later");
  EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
  runFor(0.5);
  EXPECT_EQ(stored(), (Stored{5, 0, 0, 1}));
  EXPECT_TRUE(recorder->events.empty());
  // The engine's own copy is checked besides the stored one: it still holds destination 5 and no
  // selected floor, in step with the preferences.
  EXPECT_EQ(TarneloBLE::shared().tapAndGoDestinationFloor, 5);
  EXPECT_EQ(TarneloBLE::shared().tapAndGoSelectedFloor, 0);

  // Tapped again once the preferences take writes, the floor is kept.
  tapSelectable(3);
  pump();
  EXPECT_EQ(stored(), (Stored{0, 0, 7, 1}));
  EXPECT_EQ(recorder->events, std::vector<std::string>{"Tap and Go data saved successfully"});
}

TEST_F(FloorSelectionTest, WithoutTagEveryApplyAlertsAndStoresNothing) {
  // Passing no tag overrides the helper's default. The two usable defaults make the screen try to
  // apply them at once, so the first alert appears without a tap.
  open({building("Tower", Floors{{"Five", "5"}, {"Six", "6"}}, numbered(2))}, std::nullopt);
  runFor(0.5);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Alert");
  EXPECT_EQ(alert->message(), "Tag id not found");
  ASSERT_TRUE(alert->pressActionWithTitle("Ok"));
  runFor(0.5);
  // The first alert has been dismissed by now, so the one found next belongs to this tap.
  tapSelectable(1);
  runFor(0.5);
  ASSERT_TRUE(alertOnScreen());
  EXPECT_EQ(alertOnScreen()->message(), "Tag id not found");
  EXPECT_TRUE(screen->arrSelectedFloors->at(1).isSelected) << "the marks still change";
  EXPECT_EQ(stored(), Stored{});
  // A first save also writes a default sensitivity text. Its absence shows that the missing tag
  // stops the save before that step.
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("sensitivity"));
  EXPECT_TRUE(recorder->events.empty());
}

// A floor choice is one write: the program killed at any point of saving
// it leaves the choice before (tag and floors) or the new one, never floors
// of one with the tag of the other, which tap-and-go would use at the next
// start.
TEST_F(FloorSelectionTest, AChoiceCutShortAnywhereIsStoredWholeOrNotAtAll) {
  open({building("Tower", Floors{{"Five", "5"}, {"Six", "6"}}, numbered(2))});
  auto& d = platform::UserDefaults::standard();
  // Tag and floors are read as one value, so a mixture of old and new matches neither side of the
  // comparison.
  auto choice = [&] { return std::make_pair(d.stringObjectForKey(TarneloBLEKeys::tagId), stored()); };
  // The count is how many writes get through before the rest fail. The choice compared here has
  // five values, so eight rounds would cut a save that wrote them one at a time at each place
  // between them.
  for (unsigned done = 0; done < 8; ++done) {
    SCOPED_TRACE("killed after " + std::to_string(done) + " writes");
    clearStored();
    // The old tag and floors 1, 2, 3 differ from the new tag and 7, 8, 9 in each place, so a
    // partly written choice is recognisable. The sensitivity is 2 on both sides, as saving a floor
    // keeps the stored level.
    ASSERT_TRUE(UserDefaultsAccess::setValues({{TarneloBLEKeys::tagId, platform::Value("old-tag")},
                                               {"com.tarnelo.ble.DestinationFloor", platform::Value(std::int64_t{1})},
                                               {"com.tarnelo.ble.BoardingFloor", platform::Value(std::int64_t{2})},
                                               {"com.tarnelo.ble.selectedFloor", platform::Value(std::int64_t{3})},
                                               {"com.tarnelo.ble.sensitivity", platform::Value(std::int64_t{2})},
                                               {"sensitivity", platform::Value("2")}})
                    .ok());
    const auto before = choice();
    {
      platform::FileFaults::Scope faults;
      platform::FileFaults::injectAfter(d.filePath(), platform::FileFaults::Access::kWrite, EIO, done);
      // Called directly instead of through a tap: the save is done when it returns, inside the
      // fault's scope and without a pump, and all three floors can be non-zero.
      screen->saveTapAndGoData("7", "8", "9");
    }
    const auto after = choice();
    const auto whole = std::make_pair(std::optional<std::string>("123456"), Stored{7, 8, 9, 2});
    EXPECT_TRUE(after == before || after == whole) << testing::PrintToString(after.first) << " "
                                                   << after.second.destination.value_or(-1) << "/"
                                                   << after.second.boarding.value_or(-1) << "/"
                                                   << after.second.selected.value_or(-1);
    // With no write allowed the old choice stays. From one on the new choice must be complete; a
    // save that needed two writes would fail in the round for 1.
    if (done > 0) {
      EXPECT_TRUE(after == whole) << "one write stores the whole choice";
    }
  }
}

TEST_F(FloorSelectionTest, ChoosingABuildingShowsItsFloorsUnmarkedAndStoresNothing) {
  open({building("North", Floors{{"N5", "5"}, {"N1", "1"}}, numbered(3)),
        building("South", Floors{{"S9", "9"}, {"S2", "2"}}, numbered(5)), building("Annex", std::nullopt, std::nullopt)});
  auto field = screen->txtBuilding();
  EXPECT_FALSE(field->isHidden());
  auto input = TextFieldInput::of(field);
  auto picker = input->pickerView();
  ASSERT_TRUE(picker);
  ASSERT_EQ(input->pickerViewNumberOfRowsInComponent(*picker, 0), 3);
  EXPECT_EQ(input->pickerViewTitleForRowForComponent(*picker, 0, 0), "North");
  EXPECT_EQ(input->pickerViewTitleForRowForComponent(*picker, 1, 0), "South");
  EXPECT_EQ(input->pickerViewTitleForRowForComponent(*picker, 2, 0), "Annex");

  const auto before = storedDefaults();
  // Calls the picker's own callback, as turning the wheel to row 1 would, and then presses Done,
  // which hands the choice to the screen.
  input->pickerViewDidSelectRowInComponent(*picker, 1, 0);
  input->btnDoneTapped();
  pump();
  EXPECT_EQ(field->text(), "South");
  EXPECT_EQ(storedDefaults(), before);
  // South's five floors fill rows of three and two, which with the default cell makes three items.
  EXPECT_EQ(screen->colViewFloors()->numberOfItemsInSection(0), 3);
  auto top = cell<DefaultFloorCell>(0);
  EXPECT_EQ(text(top->lbDefaultFloor1), "S9");
  EXPECT_EQ(imageName(top->imgVwFloorDefault1), "liftbuttongray");
  // The chosen building's defaults are the ones a default tap applies.
  EXPECT_EQ(screen->destinationFloor, "9");
  EXPECT_EQ(screen->boardingFloor, "2");
  tapDefault();
  pump();
  EXPECT_EQ(stored(), (Stored{9, 2, 0, 1}));

  // A building without lists empties the screen rather than keeping South's.
  screen->buildingChosen(2);
  pump();
  EXPECT_EQ(field->text(), "Annex");
  EXPECT_FALSE(screen->arrDefaultFloors);
  EXPECT_FALSE(screen->destinationFloor);
  EXPECT_EQ(screen->colViewFloors()->numberOfItemsInSection(0), 1);
  top = cell<DefaultFloorCell>(0);
  EXPECT_EQ(text(top->lbDefaultFloor1), "");
  EXPECT_EQ(text(top->lbDefaultFloor2), "");
  EXPECT_EQ(imageName(top->imgVwFloorDefault1), "liftbuttongray");
  EXPECT_EQ(imageName(top->imgVwDownDefault2), "liftdowngray");
  tapDefault();
  pump();
  // A default tap still saves when there are no default floors, and both are then stored as 0.
  // This differs from loading, where a building without usable defaults stores nothing.
  EXPECT_EQ(stored(), (Stored{0, 0, 0, 1}));
}

TEST_F(FloorSelectionTest, AReusedRowHidesTheSlotsItNoLongerHas) {
  open({building("Tower", Floors{{"A", "1"}, {"B", "2"}}, numbered(6))});
  auto view = screen->colViewFloors();
  // Shows F4 to F6 first, so a row with all three slots filled exists and can be reused for the
  // shorter list.
  ASSERT_TRUE(cell<SelectedFloorCell>(2));
  // Shortens the screen's own list, which leaves F4 and F5 for the second row after the reload.
  screen->arrSelectedFloors->resize(5);
  view->reloadData();
  auto row = cell<SelectedFloorCell>(2);
  ASSERT_TRUE(row);
  // Without this check the test could pass on a freshly made row, which has no old slots to hide.
  EXPECT_GT(row->reuseCount(), 0) << "the row must come from the reuse pool";
  EXPECT_TRUE(visible(row->btnFloor1));
  EXPECT_TRUE(visible(row->btnFloor2));
  EXPECT_FALSE(visible(row->lbFloorNo3));
  EXPECT_FALSE(visible(row->imgVwFloor3));
  EXPECT_FALSE(visible(row->btnFloor3));
  recorder->events.clear();
  // Second button of the second row, so index 3 + 1 = 4, which is F5.
  ASSERT_TRUE(row->btnFloor2.lock()->tap());
  pump();
  EXPECT_EQ(stored().selected, 8);  // F5 has value 8
}

TEST_F(FloorSelectionTest, ConsoleTapOnAFloorNumberPressesItsLiftButton) {
  open({building("Tower", Floors{{"Five", "5"}, {"Ground", "G"}}, numbered(7))});
  std::ostringstream out;
  uikit::ConsoleDriver console(out, delegate()->window(), clock_);
  // The console finds its target by the text on screen. The label F4 leads to the button of the
  // floor with value 7, and Ground, one of the two defaults, brings back the whole pair.
  ASSERT_TRUE(console.execute("tap F4")) << out.str();
  pump();
  EXPECT_EQ(stored(), (Stored{0, 0, 7, 1}));
  ASSERT_TRUE(console.execute("tap Ground")) << out.str();
  pump();
  EXPECT_EQ(stored(), (Stored{5, 0, 0, 1}));
  // The result is not used; the printed message is what counts here.
  console.execute("tap F99");
  EXPECT_NE(out.str().find("nothing to tap named \"F99\""), std::string::npos) << out.str();
}

// The whole road of a floor choice: tap floor 7, save High on the settings
// screen, come back, and a reader at -62 dBm is punched with floor 7.
class FloorPunchTest : public FloorSelectionTest {
 protected:
  // Given to the emulator and also stored as the engine's encryption key, so that both ends work
  // with the same one.
  static constexpr const char* kKey = "00112233445566778899aabbccddeeff";

  // Puts the emulated reader on the radio under the identifier "R1", the name that the
  // advertisement and the connect count use as well. Writes to it go to the emulator's handler.
  corebluetooth::ReaderEmulator& addReader() {
    reader_ = std::make_unique<corebluetooth::ReaderEmulator>(kKey, 0x00, 0x05, true);
    corebluetooth::CBRemoteScript s;
    s.identifier = "R1";
    s.name = "R1";
    s.services = {{TarneloBLE::kDorvaService, {TarneloBLE::kDorvaWrite, TarneloBLE::kDorvaSecond}}};
    s.onWrite = reader_->writeHandler();
    corebluetooth::CBRadio::shared().addRemote(std::move(s));
    return *reader_;
  }

  // The row is the picker's position: 0 is Low, 1 Medium and 2 High, which the engine holds as 1
  // to 3. The permission and the key are stored before the screen opens, and the beacon setup
  // delay is waited out both before the tap and after saving.
  void chooseFloorSevenAndSave(long sensitivityRow) {
    auto& d = platform::UserDefaults::standard();
    (void)d.setInteger(1, TarneloBLEKeys::shouldAllowPunch);
    (void)d.setString(kKey, TarneloBLEKeys::encryptionKey);
    open({building("Tower", Floors{{"Five", "5"}, {"Ground", "G"}}, numbered(7))});
    runFor(TarneloBLE::kBeaconSetupDelay + 0.1);
    tapSelectable(3);
    pump();

    auto gear = std::dynamic_pointer_cast<uikit::Button>(screen->navigationItem().rightBarButtonItem()->customView);
    ASSERT_TRUE(gear);
    ASSERT_TRUE(gear->tap());
    runFor(0.5);
    // The cast also proves that the gear button opened the settings screen.
    auto settings = std::dynamic_pointer_cast<SensitivityVC>(nav->topViewController());
    ASSERT_TRUE(settings);
    auto input = TextFieldInput::of(settings->txtBuilding());
    input->pickerViewDidSelectRowInComponent(*input->pickerView(), sensitivityRow, 0);
    input->btnDoneTapped();
    ASSERT_TRUE(settings->btnSave()->tap());
    runFor(1.0);
    ASSERT_EQ(nav->topViewController(), screen) << "saving returns to the floors";
    runFor(TarneloBLE::kBeaconSetupDelay + 0.1);
  }

  // A family "07" reader with tap-and-go flag 1, heard at -62 dBm.
  void advertiseAtMinus62() {
    corebluetooth::CBRadio::shared().advertise(
        "R1",
        {{corebluetooth::CBAdvertisementDataManufacturerDataKey,
          platform::Value(platform::Bytes{0x4C, 0x00, 0x00, 0x05, 0x00, 0x07, 0x1F})},
         {corebluetooth::CBAdvertisementDataServiceUUIDsKey,
          platform::Value(platform::Value::Array{platform::Value(TarneloBLE::kServiceUUID)})}},
        -62);
    pump();
  }

  // Held by the fixture, so the emulator is still there when the radio calls its handler and is
  // destroyed only after TearDown has reset the radio.
  std::unique_ptr<corebluetooth::ReaderEmulator> reader_;
};

TEST_F(FloorPunchTest, HighSensitivityPunchesTheChosenFloor) {
  auto& reader = addReader();
  // The punch the reader should accept: the tag first and floor 7 last, with no destination or
  // boarding floor.
  reader.expect({123456, 0, 0, 7});
  chooseFloorSevenAndSave(2);
  EXPECT_EQ(TarneloBLE::shared().sensitityLevel, 3);
  advertiseAtMinus62();
  // Has to stop the test on failure, because the lines below read the first received punch.
  ASSERT_EQ(reader.received().size(), 1u);
  EXPECT_EQ(reader.acceptedCount(), 1) << reader.received()[0].reason;
  EXPECT_EQ(reader.received()[0].punch.selected, 7);
  EXPECT_EQ(reader.received()[0].punch.destination, 0);
  EXPECT_EQ(reader.received()[0].punch.boarding, 0);
  EXPECT_EQ(reader.received()[0].punch.tag, 123456);
}

TEST_F(FloorPunchTest, LowSensitivityLeavesTheSameReaderAlone) {
  auto& reader = addReader();
  chooseFloorSevenAndSave(0);
  EXPECT_EQ(TarneloBLE::shared().sensitityLevel, 1);
  advertiseAtMinus62();
  EXPECT_TRUE(reader.received().empty());
  // At level 1 the signal of -62 dBm is not enough even for a connection, so the reader is passed
  // over before anything is written to it.
  EXPECT_EQ(corebluetooth::CBRadio::shared().connectCount("R1"), 0);
}

}  // namespace
}  // namespace screens_test
