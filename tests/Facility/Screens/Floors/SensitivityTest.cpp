/*
 * Opens the sensitivity screen on a navigation stack, picks a level through the text field's
 * picker, saves or goes back, and compares the places where the level lives. These are a text and
 * an integer in the preferences and the engine's own field, and after a successful save all three
 * agree. Saving shows a success mark first and leaves the screen only later, so the tests let the
 * clock run before they look at the navigation stack. A save that fails, or going back without
 * saving, must leave the level as it was.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Screens/Floors/SensitivityVC.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PKHUD.h"
#include "Platform/UIKit/PickerView.h"
#include "tests/Facility/Screens/Common/AccessScreensFixture.h"

namespace screens_test {
namespace {

class SensitivityTest : public AccessScreensFixture {
 protected:
  // Releases the screen and its navigation controller before the base fixture goes down.
  void TearDown() override {
    screen.reset();
    nav.reset();
    AccessScreensFixture::TearDown();
  }

  // The stored choice is written before the screen exists, because the screen takes its starting
  // level from it. It is a raw value, not a text, so a test can also store one of the wrong type.
  void open(std::optional<platform::Value> storedChoice) {
    if (storedChoice) (void)platform::UserDefaults::standard().setObject(*storedChoice, "sensitivity");
    connect();
    root = std::make_shared<uikit::ViewController>();
    nav = uikit::NavigationController::withRoot(root);
    delegate()->window()->setRootViewController(nav);
    pump();
    screen = make<SensitivityVC>(StoryboardName::user, "SensitivityVC");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(nav->pushViewController(screen, false));
    pump();
  }

  // One snapshot of the three places that hold the level, so a single comparison finds one that
  // was left behind.
  struct Stores {
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::int64_t engine;
    friend bool operator==(const Stores&, const Stores&) = default;
  };
  static Stores stores() {
    auto& d = platform::UserDefaults::standard();
    std::optional<std::int64_t> integer;
    // The integer is read only if the key exists; otherwise a missing value would look like a
    // stored 0.
    if (d.objectForKey("com.tarnelo.ble.sensitivity")) integer = d.integerForKey("com.tarnelo.ble.sensitivity");
    return {UserDefaultsAccess::getString(UserDefaultsKey::sensitivity), integer, TarneloBLE::shared().sensitityLevel};
  }

  std::shared_ptr<uikit::ViewController> root;
  std::shared_ptr<uikit::NavigationController> nav;
  std::shared_ptr<SensitivityVC> screen;
};

TEST_F(SensitivityTest, LevelsAreTheirRawValuesInOrder) {
  EXPECT_EQ(SensitivityLevel::texts(), (std::array<std::string, 3>{"Low", "Medium", "High"}));
  EXPECT_EQ(SensitivityLevel::initRawValue("High"), SensitivityLevel(SensitivityLevel::High));
  // The match is case-sensitive.
  EXPECT_FALSE(SensitivityLevel::initRawValue("high"));
  // The stored text is the level's position counted from 1, so Medium, second in the list, gives
  // "2".
  EXPECT_EQ(SensitivityLevel(SensitivityLevel::Medium).storedText(), "2");
}

TEST_F(SensitivityTest, StoredChoiceDecidesTheFieldAndWhatSavingWithoutAPickStores) {
  struct Case {
    std::string name;
    std::optional<platform::Value> stored;
    std::string field;
    std::string saved;
  };
  // Whatever cannot be read as a level falls back to Low: nothing stored, the unknown "5", and
  // also the number 3, since only a text counts. Saving then replaces it with "1".
  const std::vector<Case> cases = {
      {"first use", std::nullopt, "Low", "1"},
      {"low", platform::Value("1"), "Low", "1"},
      {"medium", platform::Value("2"), "Medium", "2"},
      {"high", platform::Value("3"), "High", "3"},
      {"unknown text", platform::Value("5"), "Low", "1"},
      {"a number, not a text", platform::Value(std::int64_t{3}), "Low", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaultsAccess::remove("sensitivity");
    UserDefaultsAccess::remove("com.tarnelo.ble.sensitivity");
    // The engine starts from 2, so in each case but medium the save has to change it for the
    // comparison to hold.
    TarneloBLE::shared().sensitityLevel = 2;
    open(c.stored);
    EXPECT_EQ(screen->title(), "Settings");
    auto field = screen->txtBuilding();
    EXPECT_EQ(field->text(), c.field);
    auto input = TextFieldInput::of(field);
    auto picker = input->pickerView();
    ASSERT_TRUE(picker);
    // The wheel opens on the shown level.
    field->becomeFirstResponder();
    EXPECT_EQ(picker->selectedRowInComponent(0), static_cast<long>(c.field == "Low" ? 0 : c.field == "Medium" ? 1 : 2));
    field->resignFirstResponder();
    // Calls the save directly without touching the picker, so the level stored is the one the
    // screen opened with.
    screen->saveSensitivity();
    const auto n = std::stoll(c.saved);
    EXPECT_EQ(stores(), (Stores{c.saved, n, n}));
    runFor(1.0);
    EXPECT_EQ(nav->topViewController(), root) << "popped after the success mark";
    EXPECT_EQ(AppToastAlert::messageLabel()->text(), std::optional<std::string>("Bluetooth Sensitivity has been updated!"));
    // Takes this round's screens out of the window before the next one is opened.
    delegate()->window()->setRootViewController(nullptr);
    pump();
  }
}

TEST_F(SensitivityTest, PickingHighThenSavingStoresThreeEverywhere) {
  open(platform::Value("1"));
  auto input = TextFieldInput::of(screen->txtBuilding());
  input->pickerViewDidSelectRowInComponent(*input->pickerView(), 2, 0);
  input->btnDoneTapped();
  pump();
  EXPECT_EQ(screen->level, SensitivityLevel(SensitivityLevel::High));
  ASSERT_TRUE(screen->btnSave()->tap());
  // Nothing leaves the screen before the mark has gone.
  runFor(0.1);
  // The screen is still on top after 0.1 seconds and gone about a second later, so the return
  // waits for the success mark.
  EXPECT_EQ(nav->topViewController(), screen);
  runFor(1.0);
  EXPECT_EQ(stores(), (Stores{"3", 3, 3}));
  EXPECT_EQ(nav->topViewController(), root);
}

// The preferences' folder locked past the wait on a loaded machine, or a full
// disk: the person is told, stays on the screen, and the engine keeps the
// level that is stored, the one every scan reloads.
TEST_F(SensitivityTest, AChoiceThePreferencesCouldNotTakeIsToldAndNotApplied) {
  open(platform::Value("1"));
  // Together with the text "1" this puts all three places at level 1, so a partial change by the
  // failed save would be visible.
  ASSERT_TRUE(platform::UserDefaults::standard().setInteger(1, "com.tarnelo.ble.sensitivity").ok());
  TarneloBLE::shared().sensitityLevel = 1;
  auto input = TextFieldInput::of(screen->txtBuilding());
  input->pickerViewDidSelectRowInComponent(*input->pickerView(), 2, 0);
  input->btnDoneTapped();
  pump();
  // Remembered for comparison at the end: a new toast would replace the timer.
  const auto toastBefore = AppToastAlert::timer();
  {
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(platform::UserDefaults::standard().filePath(), platform::FileFaults::Access::kWrite,
                                 EIO);
    ASSERT_TRUE(screen->btnSave()->tap());
    runFor(0.5);
    EXPECT_FALSE(uikit::PKHUD::sharedHUD().isVisible()) << "no success mark";
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    EXPECT_EQ(alert->message(), "This device could not keep your choice. Please try again later");
    EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
    // Longer than a successful save needs to leave the screen, and still within the fault, so
    // remaining here is not just a matter of looking too early.
    runFor(1.5);
  }
  EXPECT_EQ(stores(), (Stores{"1", 1, 1}));
  EXPECT_EQ(nav->topViewController(), screen) << "still choosing";
  EXPECT_EQ(AppToastAlert::timer(), toastBefore) << "no 'updated' toast";

  // Once the preferences take writes again, the same choice is saved.
  ASSERT_TRUE(screen->btnSave()->tap());
  runFor(1.5);
  EXPECT_EQ(stores(), (Stores{"3", 3, 3}));
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(SensitivityTest, GoingBackWithoutSavingStoresNothing) {
  open(platform::Value("2"));
  TarneloBLE::shared().sensitityLevel = 2;
  auto input = TextFieldInput::of(screen->txtBuilding());
  input->pickerViewDidSelectRowInComponent(*input->pickerView(), 2, 0);
  // Done only sets the level on the screen; without the save button neither the preferences nor
  // the engine may change.
  input->btnDoneTapped();
  const auto before = storedDefaults();
  nav->popViewController(false);
  runFor(0.5);
  EXPECT_EQ(storedDefaults(), before);
  EXPECT_EQ(TarneloBLE::shared().sensitityLevel, 2);
}

}  // namespace
}  // namespace screens_test
