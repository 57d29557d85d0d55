/*
 * Drives the role switch through its picker in a signed-in app and checks what gets stored, what
 * gets announced and when the dashboard is told. open() signs in, replaces the stored role, roots
 * the window in a navigation stack over a fake dashboard and pushes the switch onto it; choose()
 * then picks a row and taps Done. Delays are stepped on the fixture's manual clock, so both sides
 * of the half second can be looked at. Results are read from the preferences, the reopened login
 * store, the posted notifications and the calls the fake dashboard noted.
 */
#include <optional>
#include <string>
#include <vector>

#include <cerrno>

#include "Facility/Screens/Common/DashboardNavigation.h"
#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {
namespace {

// A dashboard that opened the role switch; notes what it saw when called.
class FakeDashboard : public uikit::ViewController, public UserSelectionDelegate {
 public:
  // Taken inside the callback, because afterwards the pop changes the stack. A depth of 2 means
  // the dashboard and the role switch are both still there; 0 means the dashboard has no
  // navigation controller.
  struct Call {
    double at = 0;
    std::size_t stackDepth = 0;  // the role switch is still on the stack
  };
  void onUserTypeSelected() override {
    auto nav = navigationController();
    calls.push_back({platform::Clock::currentShared()->uptime(), nav ? nav->viewControllers().size() : 0});
    if (onSelected) onSelected();
  }
  std::vector<Call> calls;
  std::function<void()> onSelected;
};

// A snapshot made while the notification is being delivered. Comparing its role with the one
// stored later shows which came first, the post or the write.
struct Posted {
  platform::Value::Dictionary userInfo;
  std::optional<std::int64_t> storedRole;
  std::optional<std::string> fieldText;
};

class SwitchUserTest : public ScreensFixture {
 protected:
  // The observer captures this fixture and reads the screen, so it goes before either is released,
  // and the screens go before the base resets the application and the store. The table tests also
  // call this between rows, so everything has to end up as it was before open().
  void TearDown() override {
    if (observer_) platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    observer_ = 0;
    posted.clear();
    screen.reset();
    dashboard.reset();
    nav.reset();
    ScreensFixture::TearDown();
  }

  // Signs in with the flags and stored role, then opens the role switch on
  // a dashboard's navigation stack.
  void open(LoginFlags flags, std::optional<platform::Value> storedRole, std::optional<std::string> leftItem = {}) {
    // Sign-in stores role 1 itself, so the role a test wants can only be put in place, or removed,
    // after this call.
    signInAndConnect(flags);
    auto& d = platform::UserDefaults::standard();
    if (storedRole) {
      (void)d.setObject(*storedRole, "com.facility.myCurrentUser");
    } else {
      (void)d.removeObjectForKey("com.facility.myCurrentUser");
    }
    dashboard = std::make_shared<FakeDashboard>();
    nav = uikit::NavigationController::withRoot(dashboard);
    // The item sits on the navigation controller's own navigation item, not the dashboard's, and
    // is there before the switch loads.
    if (leftItem) nav->navigationItem().setLeftBarButtonItem(uikit::BarButtonItem::withTitle(*leftItem));
    delegate()->window()->setRootViewController(nav);
    pump();
    screen = std::dynamic_pointer_cast<SwitchUserVC>(Storyboards::instantiateScreen(StoryboardName::user, "SwitchUserVC"));
    ASSERT_TRUE(screen);
    screen->userSelectionDelegate = dashboard;
    ASSERT_TRUE(nav->pushViewController(screen, false));
    pump();
    // Added only once the switch is on screen, so posted holds what the test sets off and nothing
    // from signing in or loading.
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        "updateNotificationCount", [this](const platform::Notification& n) {
          auto field = screen ? screen->txtDropDown() : nullptr;
          posted.push_back({n.userInfo, platform::UserDefaults::standard().objectForKey("com.facility.myCurrentUser")
                                            ? platform::UserDefaults::standard().integerForKey("com.facility.myCurrentUser")
                                            : std::optional<std::int64_t>(),
                            field ? field->text() : std::nullopt});
        });
  }

  // Reads the rows from the picker, as the user would see them. A row without a title becomes "?",
  // which fails the comparison instead of shortening the list.
  std::vector<std::string> offeredRoles() {
    auto picker = TextFieldInput::of(screen->txtDropDown())->pickerView();
    std::vector<std::string> out;
    for (long row = 0; row < picker->numberOfRowsInComponent(0); ++row) {
      out.push_back(picker->titleForRow(row, 0).value_or("?"));
    }
    return out;
  }

  // Opens the picker, chooses the row and taps Done.
  void choose(long row) {
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    auto field = screen->txtDropDown();
    auto input = TextFieldInput::of(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(input->pickerView()->userSelectRow(row, 0));
    input->btnDoneTapped();
  }

  static std::optional<std::int64_t> storedRole() {
    auto& d = platform::UserDefaults::standard();
    if (!d.objectForKey("com.facility.myCurrentUser")) return std::nullopt;
    return d.integerForKey("com.facility.myCurrentUser");
  }
  // The letter as saved in the store, read back after reopening it.
  static std::optional<std::string> savedLoginLetter() {
    // Dropping the shared manager discards records held in memory, so a letter that was changed
    // but not saved would not be found here.
    CoreDataManager::resetShared();
    auto record = LoginEntity::findByDictionary({{"empid", kEmployee}});
    return record ? record->logintype : std::nullopt;
  }

  std::shared_ptr<FakeDashboard> dashboard;
  std::shared_ptr<uikit::NavigationController> nav;
  std::shared_ptr<SwitchUserVC> screen;
  std::vector<Posted> posted;
  platform::NotificationCenter::Token observer_ = 0;
};

TEST_F(SwitchUserTest, LabelAndTheRolesTheLoginAllows) {
  // A flag counts when it holds any non-empty text, so "yes" works like "1" and "" like an absent
  // flag. With both flags set the facility role wins and no tenant row is offered.
  struct Case {
    const char* name;
    LoginFlags flags;
    std::vector<std::string> roles;
  };
  for (const Case& c : {Case{"both", {"1", "1"}, {"User", "Facility Admin"}},
                        Case{"facility only", {"yes", std::nullopt}, {"User", "Facility Admin"}},
                        Case{"tenant only", {std::nullopt, "1"}, {"User", "Tenant Admin"}},
                        Case{"empty facility, tenant", {"", "1"}, {"User", "Tenant Admin"}},
                        Case{"neither", {std::nullopt, std::nullopt}, {"User"}},
                        Case{"both empty", {"", ""}, {"User"}}}) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once before the body. Taking that world down and
    // building another gives each row its own data root, store and clock.
    TearDown();
    SetUp();
    open(c.flags, platform::Value(1));
    EXPECT_EQ(offeredRoles(), c.roles);
    auto label = screen->lblSwitchText();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), std::optional<std::string>("Switch To:"));
    EXPECT_EQ(label->font().fontName(), "Gotham-Medium");
    EXPECT_DOUBLE_EQ(label->font().pointSize(), 17.0) << "15 pt, two larger on this phone";
  }
}

TEST_F(SwitchUserTest, FieldShowsTheStoredRole) {
  // The login here allows User and Facility Admin only. A stored 2 is still shown as Tenant Admin,
  // but having no row of its own the picker starts on row 0, while 3 is found at row 1. An absent
  // role, 0 and 4 all read as User.
  struct Case {
    const char* name;
    std::optional<platform::Value> stored;
    const char* shown;
    long pickerRow;  // the row the open picker starts on
  };
  for (const Case& c : {Case{"absent", std::nullopt, "User", 0}, Case{"0", platform::Value(0), "User", 0},
                        Case{"1", platform::Value(1), "User", 0},
                        Case{"2", platform::Value(2), "Tenant Admin", 0},
                        Case{"3", platform::Value(3), "Facility Admin", 1},
                        Case{"4", platform::Value(4), "User", 0}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    open({"1", std::nullopt}, c.stored);
    EXPECT_EQ(screen->txtDropDown()->text(), std::optional<std::string>(c.shown));
    ASSERT_TRUE(screen->txtDropDown()->becomeFirstResponder());
    EXPECT_EQ(TextFieldInput::of(screen->txtDropDown())->pickerView()->selectedRowInComponent(0), c.pickerRow);
  }
}

TEST_F(SwitchUserTest, DoneClearsBadgesStoresTheRoleAndHandsBackHalfASecondLater) {
  struct Case {
    const char* name;
    LoginFlags flags;
    std::int64_t storedBefore;
    long row;
    const char* chosen;
    std::int64_t stored;
    const char* letter;
  };
  for (const Case& c : {Case{"to facility admin", {"1", "1"}, 1, 1, "Facility Admin", 3, "F"},
                        Case{"to tenant admin", {std::nullopt, "1"}, 1, 1, "Tenant Admin", 2, "T"},
                        Case{"back to user", {"1", std::nullopt}, 3, 0, "User", 1, "U"},
                        Case{"same role again", {"1", std::nullopt}, 3, 1, "Facility Admin", 3, "F"},
                        Case{"only user", {std::nullopt, std::nullopt}, 2, 0, "User", 1, "U"}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    open(c.flags, platform::Value(c.storedBefore));
    // Signing in has already moved the clock, so the delay is measured from here and not from
    // zero.
    const double start = clock_->uptime();
    choose(c.row);

    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo, (platform::Value::Dictionary{{"notifCount", platform::Value("0")}}));
    EXPECT_EQ(posted[0].storedRole, std::optional<std::int64_t>(c.storedBefore)) << "posted before anything is stored";
    EXPECT_EQ(screen->txtDropDown()->text(), std::optional<std::string>(c.chosen));
    EXPECT_EQ(storedRole(), std::optional<std::int64_t>(c.stored));
    EXPECT_EQ(savedLoginLetter(), std::optional<std::string>(c.letter));

    // Steps to 0.49 s, where nothing may have happened, then by 0.01 s to exactly 0.5 s, where the
    // call is due. The longer run at the end shows the dashboard is called once and not again.
    runFor(0.49);
    EXPECT_TRUE(dashboard->calls.empty());
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    runFor(0.01);
    ASSERT_EQ(dashboard->calls.size(), 1u);
    EXPECT_DOUBLE_EQ(dashboard->calls[0].at - start, 0.5);
    EXPECT_EQ(dashboard->calls[0].stackDepth, 2u) << "the dashboard hears it before the screen leaves";
    runFor(0.3);  // the animated pop
    EXPECT_EQ(nav->viewControllers(), (std::vector<uikit::ViewControllerPtr>{dashboard}));
    runFor(1.0);
    EXPECT_EQ(dashboard->calls.size(), 1u);
  }
}

TEST_F(SwitchUserTest, ScreenGoneBeforeTheDelayDoesNothingMore) {
  open({"1", std::nullopt}, platform::Value(1));
  choose(1);
  EXPECT_EQ(storedRole(), std::optional<std::int64_t>(3));
  // The stack and the test's own pointer are let go below. If the pending delayed step owned the
  // screen, this weak pointer would not expire and the dashboard would still be called.
  std::weak_ptr<SwitchUserVC> weak = screen;
  nav->popViewController(false);
  screen.reset();
  pump();
  ASSERT_TRUE(weak.expired());
  runFor(1.0);
  EXPECT_TRUE(dashboard->calls.empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(SwitchUserTest, WithoutDelegateOrLoginRecordTheSwitchStillCompletes) {
  open({"1", std::nullopt}, platform::Value(1));
  screen->userSelectionDelegate.reset();
  (void)platform::UserDefaults::standard().removeObjectForKey("empid");
  choose(1);
  EXPECT_EQ(storedRole(), std::optional<std::int64_t>(3));
  EXPECT_EQ(savedLoginLetter(), std::optional<std::string>("U")) << "no employee: the letter stays";
  // Half a second of delay plus 0.3 s for the animated pop; with no delegate to call, the screen
  // still leaves.
  runFor(0.8);
  EXPECT_TRUE(dashboard->calls.empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(SwitchUserTest, LoadingOnAStackClearsTheStacksOwnLeftItem) {
  open({"1", std::nullopt}, platform::Value(1), "Back");
  EXPECT_FALSE(nav->navigationItem().leftBarButtonItem());
}

TEST_F(SwitchUserTest, TheDashboardRebuildsTheWindowForTheChosenRole) {
  open({"1", std::nullopt}, platform::Value(1));
  // Stands in for a dashboard that reacts to the switch. The new role is already stored when this
  // runs, so it can be read back, and it has to reach the scene delegate before the root is
  // rebuilt from it.
  dashboard->onSelected = [this] {
    delegate()->userType = CurrentUserType::shared().currentUserType();
    delegate()->setRootViewController();
  };
  choose(1);
  runFor(0.8);
  EXPECT_EQ(topScreenName(), "FacilityDashoboardVC");
  EXPECT_EQ(delegate()->userType, std::optional<UserType>(UserType::FacilityAdmin));
}

// The dashboard a sign-in chose while the preferences could not take its
// role (their folder locked past the wait on a loaded machine, a full disk):
// the previous user's role is still on file, yet the switch shows the role
// on show, and a switch made meanwhile is the one the window is rebuilt for.
TEST_F(SwitchUserTest, ARoleThePreferencesCouldNotTakeIsStillTheRole) {
  struct Case {
    const char* name;
    LoginFlags flags;
    const char* letter;
    const char* dashboard;
    const char* shown;
  };
  for (const Case& c : {Case{"tenant admin", {std::nullopt, "1"}, "T", "TenantDashboardVC", "Tenant Admin"},
                        Case{"facility admin", {"1", std::nullopt}, "F", "FacilityDashoboardVC", "Facility Admin"}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    signInAndConnect(c.flags, c.letter);
    auto& d = platform::UserDefaults::standard();
    // Has to be written before the fault is injected, as the same file refuses writes from then
    // on.
    ASSERT_TRUE(d.setInteger(1, "com.facility.myCurrentUser").ok()) << "the previous user's role";
    platform::FileFaults::Scope faults;
    // Only writes fail; the old role 1 can still be read, which is what makes the stored role and
    // the role on show differ.
    platform::FileFaults::inject(d.filePath(), platform::FileFaults::Access::kWrite, EIO);
    delegate()->setRootViewController();
    pump();
    ASSERT_EQ(topScreenName(), c.dashboard);
    EXPECT_EQ(storedRole(), std::optional<std::int64_t>(1)) << "the write did not land";

    auto nav = std::dynamic_pointer_cast<uikit::NavigationController>(delegate()->window()->rootViewController());
    ASSERT_TRUE(nav);
    auto dashboard = nav->viewControllers().front();
    DashboardNavigation::openProfile(*dashboard, std::dynamic_pointer_cast<UserSelectionDelegate>(dashboard));
    pump();
    screen = std::dynamic_pointer_cast<SwitchUserVC>(nav->viewControllers().back());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->txtDropDown()->text(), std::optional<std::string>(c.shown));

    choose(0);
    runFor(1.0);
    EXPECT_EQ(topScreenName(), "UserDashboardVC");
    EXPECT_EQ(CurrentUserType::shared().currentUser(), CurrentRole::kUser);
    EXPECT_EQ(savedLoginLetter(), std::optional<std::string>("U"));

    // Once the preferences take writes again, the next choice is stored.
    platform::FileFaults::clear();
    // A successful write ends the holding of a role in memory. The 2 written straight to the
    // preferences next is then what currentUser() answers; a role still held would answer User.
    ASSERT_TRUE(CurrentUserType::shared().setCurrentUser(CurrentRole::kUser).ok());
    EXPECT_EQ(storedRole(), std::optional<std::int64_t>(1));
    (void)d.setInteger(2, "com.facility.myCurrentUser");
    EXPECT_EQ(CurrentUserType::shared().currentUser(), CurrentRole::kTenantAdmin) << "nothing held any more";
    screen.reset();
  }
}

}  // namespace
}  // namespace screens_test
