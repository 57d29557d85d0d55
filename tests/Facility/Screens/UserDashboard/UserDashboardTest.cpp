#include <optional>
#include <string>
#include <vector>

#include "Facility/Screens/UserDashboard/DeviceCellNew.h"
#include "Facility/Screens/Floors/FloorSelectionVC.h"
#include "Facility/Screens/Visitors/InviteUserVC.h"
#include "Facility/Screens/AccessAssignment/TenantAssignAccessVC.h"
#include "Facility/Screens/Common/DashboardNavigation.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Services/NotificationCountRefresher.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Services/VMLrf.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "tests/Facility/Screens/UserDashboard/UserDashboardFixture.h"

namespace screens_test {
namespace {

using Dashboard = DataResponse<MDLUserDashboard>;
using BaseVisitor = DataResponse<MDLBaseVisitor>;

template <class R>
DataResponse<R> reply(const std::string& json) {
  HTTPExchange exchange;
  exchange.response = HTTPURLResponse{200, "", {}};
  exchange.data = json;
  return DataResponse<R>::decode(exchange);
}

std::optional<std::int64_t> storedInt(const char* key) {
  auto& d = platform::UserDefaults::standard();
  if (!d.objectForKey(key)) return std::nullopt;
  return d.integerObjectForKey(key);
}

class UserDashboardTest : public UserDashboardFixture {
 protected:
  // Pulls the page down as a person does and lets everything settle.
  void pullToRefresh() {
    auto d = dashboard();
    ASSERT_TRUE(d);
    d->refreshControl->userPull();
    pump();
  }
  // Her requests (token-7) get the dashboard's usual replies with her tag;
  // the next person's get a name and no tag.
  void answerHersAndTheNextPersons() {
    for (const char* path : {kDashboardPath, kBaseVisitorPath}) {
      const std::string first = path == std::string(kDashboardPath) ? kDashboardReply : kBaseVisitorReply;
      server_.setHandler(path, [first](const Server::RecordedRequest& r) {
        const bool hers = r.header("Authorization") == std::optional<std::string>("Bearer token-7");
        return Server::Reply(200, hers ? first : R"({"IsSuccess":true,"Name":"Ravi"})");
      });
    }
  }
  int pathCount(const std::string& path) {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  void tapDoor(long item) {
    auto carousel = dashboard()->colViewDevice();
    carousel->layoutIfNeeded();
    ASSERT_TRUE(carousel->userSelectItem(uikit::IndexPath::forItem(item, 0)));
  }
  static std::shared_ptr<uikit::Control> findControl(const std::shared_ptr<uikit::View>& root, const std::string& id) {
    if (!root) return nullptr;
    if (auto control = std::dynamic_pointer_cast<uikit::Control>(root); control && root->accessibilityIdentifier() == id)
      return control;
    for (const auto& sub : root->subviews()) {
      if (auto found = findControl(sub, id)) return found;
    }
    return nullptr;
  }
  // A person taps the dashboard's button with that identifier.
  void tapButton(const std::string& id) {
    auto button = findControl(dashboard()->view(), id);
    ASSERT_TRUE(button) << id;
    ASSERT_TRUE(button->tap()) << id;
    pump();
  }
  // What a stand-in screen prints of the values it was handed.
  // Moves the clock in small steps until the toast shows (at most 2 s).
  bool runUntilToast(const std::string& message) {
    for (int step = 0; step < 40; ++step) {
      if (toastShows(message)) return true;
      if (!clock_->runFor(0.05)) return false;
    }
    return toastShows(message);
  }
  // Taps the one door listed, whose reader never answers: the punch stays
  // under way and "Connecting..." shows.
  void tapSilentDoor() {
    openDashboard();
    addReader("R1");
    radio().script("R1")->connect = corebluetooth::CBRemoteScript::Connect::silence;
    pump();
    runFor(UserDashboardVC::kPollInterval);
    tapDoor(0);
    pump();
  }
  // Taps the one door listed after walking away from it: its reader, heard
  // before, is out of range now, and the punch waits for it.
  corebluetooth::ReaderEmulator& tapDoorWalkedAwayFrom() {
    auto& reader = addReader("R1");
    pump();
    runFor(UserDashboardVC::kPollInterval + 2.0);
    EXPECT_EQ(doorNames(), std::vector<std::string>{"Door R1"});
    tapDoor(0);
    pump();
    return reader;
  }
  bool loaderShowsConnecting() {
    auto& loader = AppLoader::shared();
    return loader.isAnimating && loader.messageLabel && text(loader.messageLabel) == "Connecting...";
  }
  // Lets the main loop run that long, leaving the transfers alone: a held
  // reply keeps its transfer busy.
  void mainLoopFor(double seconds) {
    clock_->advance(seconds);
    platform::RunLoop::main().runUntilIdle();
  }
  // A person opens the role switch from the dashboard on show and picks the
  // role in that row (row 0 is "User").
  void switchRole(long row) {
    auto nav = navigation();
    ASSERT_TRUE(nav);
    auto shown = nav->viewControllers().front();
    DashboardNavigation::openProfile(*shown, std::dynamic_pointer_cast<UserSelectionDelegate>(shown));
    mainLoopFor(0.5);
    auto switcher = std::dynamic_pointer_cast<SwitchUserVC>(nav->viewControllers().back());
    ASSERT_TRUE(switcher);
    auto field = switcher->txtDropDown();
    auto input = TextFieldInput::of(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(input->pickerView()->userSelectRow(row, 0));
    input->btnDoneTapped();
    mainLoopFor(SwitchUserVC::kReturnDelay);
    mainLoopFor(0.5);
  }
  // Employee 8 signs in as a tenant administrator, as the sign-in screen
  // stores it, and the root becomes his dashboard.
  void signInTheTenantAdministrator() {
    MDLLogin login;
    login.EmpId = 8;
    login.AccessToken = "token-8";
    login.RefreshToken = "refresh-8";
    login.LoginType = "T";
    login.TenantAdmin = "1";
    (void)defaults().setBool(true, "com.facility.isUserLogin");
    ASSERT_TRUE(VMLrf().saveLogin(login));
    delegate()->setRootViewController();
    pump();
    ASSERT_EQ(topScreenName(), "TenantDashboardVC");
  }
};

TEST_F(UserDashboardTest, AppearanceWithoutStoredFloorsFillsTheCardsAndHandsTheServerValuesToTheEngine) {
  openDashboard([] {
    removeFloorKeys();
    (void)defaults().removeObjectForKey("sensitivity");
  });
  auto d = dashboard();
  ASSERT_TRUE(d);
  EXPECT_EQ(pathCount(kDashboardPath), 1);
  EXPECT_EQ(pathCount(kBaseVisitorPath), 1);
  for (const auto& r : server_.requests()) EXPECT_EQ(r.method, "GET") << r.path;

  EXPECT_EQ(text(d->lbUsername()), "Hi Asha,");
  EXPECT_EQ(text(d->lbID()), "ID: 4321");
  EXPECT_EQ(text(d->lbMobileNumber()), "Mobile: XXXXX43210");
  EXPECT_EQ(text(d->lbCar()), "2");
  EXPECT_EQ(text(d->lbBike()), "1");
  EXPECT_FALSE(d->vwInviteVisitor()->isHidden());
  EXPECT_FALSE(d->vwBleCard()->isHidden());
  ASSERT_TRUE(d->arrBuilding);
  ASSERT_EQ(d->arrBuilding->size(), 1u);
  ASSERT_EQ(d->arrCategories.size(), 1u);
  EXPECT_EQ(d->arrCategories[0].text, std::optional<std::string>("Guest"));
  EXPECT_EQ(d->tagId, std::optional<std::string>("4321"));

  // The six keys: the first checked up entry is the destination, the first
  // checked down entry the selected floor, boarding 0, and level 1 while no
  // sensitivity was ever chosen.
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::tagId), std::optional<std::string>("4321"));
  EXPECT_EQ(storedInt(TarneloBLEKeys::shouldAllowPunch), 1);
  EXPECT_EQ(storedInt(TarneloBLEKeys::destinationFloor), 5);
  EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), 4);
  EXPECT_EQ(storedInt(TarneloBLEKeys::boardingFloor), 0);
  EXPECT_EQ(storedInt(TarneloBLEKeys::sensitivity), 1);
  // The engine took them (it reads the stored keys) and scans.
  EXPECT_EQ(engine().tagId, "4321");
  EXPECT_EQ(engine().tapAndGoDestinationFloor, 5);
  EXPECT_EQ(engine().tapAndGoSelectedFloor, 4);
  EXPECT_EQ(engine().tapAndGoBoardingFloor, 0);
  EXPECT_TRUE(engine().centralManager);
  EXPECT_EQ(engine().bleManagerDelegate(), std::static_pointer_cast<BleManagerDelegate>(d));
}

TEST_F(UserDashboardTest, DashboardReplyTable) {
  openDashboard();
  auto d = dashboard();
  ASSERT_TRUE(d);
  struct Case {
    const char* name;
    const char* json;
    const char* greeting;
    const char* id;
    const char* mobile;  // the label was "before"
    bool cardHidden;
    std::optional<std::string> tag;  // tagId afterwards (it starts as "4321")
  };
  const std::vector<Case> cases{
      {"name and tag", R"({"IsSuccess":true,"Name":"Ravi","TagId":"77","Mobile":"123456"})", "Hi Ravi,", "ID: 77",
       "Mobile: XXXXX23456", false, "77"},
      {"no name, no tag", R"({"IsSuccess":true,"Mobile":"12345"})", "Hi there,", "ID:", "before", true, "4321"},
      {"blank tag", R"({"IsSuccess":true,"Name":"Ravi","TagId":" "})", "Hi Ravi,", "ID:", "before", true, "4321"},
      {"tag with line break only", R"({"IsSuccess":true,"TagId":"\n"})", "Hi there,", "ID:", "before", true, "4321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->tagId = "4321";
    d->lbMobileNumber()->setText(std::string("before"));
    CollapsingConstraints::setHiddenCollapsing(d->vwBleCard(), false, uikit::LayoutAttribute::kHeight);
    UserDashboardVC::handleDashboardReply(d, reply<MDLUserDashboard>(c.json));
    EXPECT_EQ(text(d->lbUsername()), c.greeting);
    EXPECT_EQ(text(d->lbID()), c.id);
    EXPECT_EQ(text(d->lbMobileNumber()), c.mobile);
    EXPECT_EQ(d->vwBleCard()->isHidden(), c.cardHidden);
    if (c.cardHidden) {
      EXPECT_TRUE(CollapsingConstraints::storedSize(d->vwBleCard()).has_value());
    }
    EXPECT_EQ(d->tagId, c.tag);
    EXPECT_TRUE(d->vwInviteVisitor()->isHidden()) << "IsInviteVisitor absent";
  }
}

TEST_F(UserDashboardTest, TapAndGoReplyTakesTheFirstCheckedEntryAndZeroForAnythingElse) {
  openDashboard();
  auto d = dashboard();
  ASSERT_TRUE(d);
  struct Case {
    const char* name;
    const char* lists;
    std::int64_t destination;
    std::int64_t selected;
  };
  const std::vector<Case> cases{
      {"two checked", R"("DefaultUpList":[{"IsChecked":true,"Value":"3"},{"IsChecked":true,"Value":"8"}])", 3, 0},
      {"letter", R"("DefaultUpList":[{"IsChecked":true,"Value":"5a"}],"DefaultDownList":[{"IsChecked":true,"Value":"x"}])",
       0, 0},
      {"none checked", R"("DefaultUpList":[{"IsChecked":false,"Value":"3"}],"DefaultDownList":[{"Value":"2"}])", 0, 0},
      {"checked without value", R"("DefaultUpList":[{"IsChecked":true}],"DefaultDownList":[{"IsChecked":true,"Value":"-2"}])",
       0, -2},
      {"empty value", R"("DefaultDownList":[{"IsChecked":true,"Value":""}])", 0, 0},
      {"absent lists", R"("Message":"x")", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeFloorKeys();
    UserDashboardVC::handleBaseVisitorReply(
        d, reply<MDLBaseVisitor>(std::string(R"({"IsSuccess":true,"TagId":"55",)") + c.lists + "}"),
        UserDashboardVC::ReplyVariant::appearance);
    EXPECT_EQ(storedInt(TarneloBLEKeys::destinationFloor), c.destination);
    EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), c.selected);
    EXPECT_EQ(storedInt(TarneloBLEKeys::boardingFloor), 0);
    EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::tagId), std::optional<std::string>("55"));
    EXPECT_EQ(d->tagId, std::optional<std::string>("55"));
  }
  // An empty tag is still a tag: the keys are written; an absent one writes nothing.
  removeFloorKeys();
  UserDashboardVC::handleBaseVisitorReply(d, reply<MDLBaseVisitor>(R"({"IsSuccess":true,"TagId":""})"),
                                          UserDashboardVC::ReplyVariant::appearance);
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::tagId), std::optional<std::string>(""));
  EXPECT_EQ(storedInt(TarneloBLEKeys::boardingFloor), 0);
  removeFloorKeys();
  UserDashboardVC::handleBaseVisitorReply(d, reply<MDLBaseVisitor>(R"({"IsSuccess":true})"),
                                          UserDashboardVC::ReplyVariant::appearance);
  EXPECT_FALSE(d->tagId);
  EXPECT_EQ(storedInt(TarneloBLEKeys::boardingFloor), std::nullopt);
  EXPECT_EQ(d->arrCategories.size(), 1u) << "no category list keeps the earlier one";
}

TEST_F(UserDashboardTest, FailedRepliesChangeNothingOnTheScreen) {
  openDashboard();
  auto d = dashboard();
  ASSERT_TRUE(d);
  UserDashboardVC::handleDashboardReply(d, reply<MDLUserDashboard>(R"({"IsSuccess":false,"Message":"Nope","Name":"X"})"));
  pump();
  EXPECT_TRUE(toastShows("Nope"));
  EXPECT_EQ(text(d->lbUsername()), "Hi Asha,");
  UserDashboardVC::handleDashboardReply(d, reply<MDLUserDashboard>("not json"));
  pump();
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
  EXPECT_EQ(text(d->lbUsername()), "Hi Asha,");
}

TEST_F(UserDashboardTest, PollFillsTheCarouselAndThePageControlFollowsTheDoorCount) {
  openDashboard();
  auto d = dashboard();
  ASSERT_TRUE(d);
  addReader("A");
  pump();
  runFor(UserDashboardVC::kPollInterval);
  EXPECT_EQ(doorNames(), std::vector<std::string>{"Door A"});
  EXPECT_TRUE(d->pageControl()->isHidden()) << "one door";
  EXPECT_FALSE(d->vwDevice()->isHidden());
  ASSERT_EQ(d->colViewDevice()->numberOfItemsInSection(0), 1);
  d->colViewDevice()->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<DeviceCellNew>(d->colViewDevice()->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(text(cell->lbDeviceName.lock()), "Door A");

  addReader("B");
  pump();
  runFor(UserDashboardVC::kPollInterval);
  EXPECT_EQ(doorNames().size(), 2u);
  EXPECT_FALSE(d->pageControl()->isHidden());
  EXPECT_EQ(d->pageControl()->numberOfPages(), 2);

  // An empty list hides the card only while no tag is shown.
  struct Case {
    const char* id;
    bool hidden;
  };
  for (const Case& c : {Case{"ID: 4321", false}, Case{"ID:", true}}) {
    SCOPED_TRACE(c.id);
    d->vwDevice()->setHidden(false);
    d->lbID()->setText(std::string(c.id));
    d->onGetDeviceListSuccessWithSuccessMsg("", {});
    EXPECT_EQ(d->vwDevice()->isHidden(), c.hidden);
    EXPECT_TRUE(d->pageControl()->isHidden());
  }
}

// A door is listed while its reader is heard and for 10 s after the last
// advert (not the first), never longer: the carousel follows at its poll.
TEST_F(UserDashboardTest, ADoorLeavesTheCarouselTenSecondsAfterItsReaderFallsSilent) {
  openDashboard();
  auto d = dashboard();
  ASSERT_TRUE(d);
  addReader("A");
  pump();
  for (int second = 1; second <= 6; ++second) {  // heard for 6 s, as at the door
    runFor(1.0);
    advertise("A");
  }
  pump();
  runFor(TarneloBLE::kStaleReaderSeconds - 0.1);
  EXPECT_EQ(doorNames(), std::vector<std::string>{"Door A"}) << "15.9 s after the first advert";
  EXPECT_FALSE(d->vwDevice()->isHidden());
  runFor(UserDashboardVC::kPollInterval + 0.2);
  EXPECT_TRUE(doorNames().empty());
  EXPECT_TRUE(d->vwDevice()->isHidden());
  EXPECT_EQ(d->colViewDevice()->numberOfItemsInSection(0), 0);
}

// Walked away: the door is still listed, but its reader no longer hears the
// phone. The tap opens nothing and is answered as for a silent reader.
TEST_F(UserDashboardTest, ATapOnADoorOutOfRangeOpensNothingAndSaysTheReaderDidNotRespond) {
  openDashboard();
  auto& reader = tapDoorWalkedAwayFrom();
  runFor(TarneloBLE::kPunchWatchdogSeconds - 0.5);
  EXPECT_FALSE(toastShows(BleSdkError::fixed(BleErrorCode::deviceNoResponse)->errorMessage()));
  EXPECT_TRUE(runUntilToast(BleSdkError::fixed(BleErrorCode::deviceNoResponse)->errorMessage()));
  EXPECT_TRUE(reader.received().empty());
  EXPECT_TRUE(radio().writes().empty());
  EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 0);
}

// The person walks on and taps a door still listed: its attempt waits for a
// reader out of range. She signs out before it times out and walks back:
// alone, or with the tenant administrator signed in meanwhile and switched
// to the user dashboard, a loader of his on show. The reader heard again
// gets no frame (her tag opens nothing), and no screen hears of the attempt:
// no success, no "did not respond", his loader left alone.
TEST_F(UserDashboardTest, ADoorTappedOutOfRangeOpensNothingOnceItsSignInHasEnded) {
  const std::string noResponse = BleSdkError::fixed(BleErrorCode::deviceNoResponse)->errorMessage();
  for (const bool nextPerson : {false, true}) {
    SCOPED_TRACE(nextPerson ? "the next person on the user dashboard" : "signed out");
    TearDown();
    SetUp();
    answerHersAndTheNextPersons();
    openDashboard();
    auto& reader = tapDoorWalkedAwayFrom();
    ASSERT_TRUE(loaderShowsConnecting());
    runFor(1.0);
    delegate()->clearSession();
    pump();
    if (nextPerson) {
      ASSERT_NO_FATAL_FAILURE(signInTheTenantAdministrator());
      ASSERT_NO_FATAL_FAILURE(switchRole(0));
      pump();
      ASSERT_EQ(topScreenName(), "UserDashboardVC");
      ASSERT_EQ(text(dashboard()->lbUsername()), "Hi Ravi,");
      ViewModelLoader::showWithBlankMessage();
      pump();
      ASSERT_TRUE(AppLoader::shared().isAnimating);
    }
    bool told = false;
    for (int second = 0; second < 12; ++second) {
      advertise("R1");
      runFor(1.0);
      told = told || toastShows(noResponse) || toastShows(BLESuccessMessage::commandSent) ||
             uikit::PKHUD::sharedHUD().isVisible();
    }
    EXPECT_TRUE(reader.received().empty());
    EXPECT_TRUE(radio().writes().empty());
    EXPECT_EQ(corebluetooth::Haptics::shared().vibrationCount(), 0);
    EXPECT_FALSE(told);
    if (nextPerson) {
      EXPECT_TRUE(AppLoader::shared().isAnimating) << "the next person's loader";
    }
    for (const char* path : {kDashboardPath, kBaseVisitorPath}) server_.setHandler(path, nullptr);
  }
}

// The tag is the person's: once she signs out, the next person, whose
// replies carry no tag, never punches with hers, not even with floors stored.
TEST_F(UserDashboardTest, TheNextPersonWithoutATagNeverPunchesWithTheTagOfOneSignedOut) {
  answerHersAndTheNextPersons();
  openDashboard();
  ASSERT_EQ(engine().tagId, "4321");
  delegate()->clearSession();
  pump();
  EXPECT_FALSE(defaults().objectForKey(TarneloBLEKeys::tagId));

  // The next person signs in as the sign-in screen stores it.
  MDLLogin login;
  login.EmpId = 8;
  login.AccessToken = "token-8";
  login.RefreshToken = "refresh-8";
  login.LoginType = "U";
  ASSERT_TRUE(VMLrf().saveLogin(login, {{TarneloBLEKeys::shouldAllowPunch, platform::Value(1)},
                                        {"com.facility.isUserLogin", platform::Value(true)}}));
  // Floors stored for him, so that only the tag keeps a tap-and-go back.
  (void)defaults().setInteger(5, TarneloBLEKeys::destinationFloor);
  (void)defaults().setInteger(1, TarneloBLEKeys::boardingFloor);
  rebuildRoot();
  ASSERT_TRUE(runUntil([&] { return dashboard() && text(dashboard()->lbUsername()) == "Hi Ravi,"; }));
  pump();
  engine().startScanWithTapAndGoWithTapAndGoEnabled(true);
  pump();
  EXPECT_EQ(engine().tagId, "");

  auto& reader = addReader("R1", -40);  // near enough for a tap-and-go
  for (int second = 0; second < 4; ++second) {
    advertise("R1", -40);
    runFor(1.0);
  }
  for (const auto& frame : reader.received()) EXPECT_NE(frame.punch.tag, 4321);
  EXPECT_TRUE(radio().writes().empty());
  for (const char* path : {kDashboardPath, kBaseVisitorPath}) server_.setHandler(path, nullptr);
}

// A dashboard left by a sign-out or a role switch, though something still
// holds it, hears nothing more of the engine: no alert or toast of it shows
// over the screens that followed. The next user dashboard hears it instead.
TEST_F(UserDashboardTest, ADashboardLeftHearsNothingMoreOfTheEngine) {
  enum class Leave { signOut, roleSwitch };
  for (const Leave leave : {Leave::signOut, Leave::roleSwitch}) {
    SCOPED_TRACE(leave == Leave::signOut ? "sign-out" : "role switch");
    TearDown();
    SetUp();
    if (leave == Leave::signOut) {
      openDashboard();
    } else {
      signInAndConnect({std::nullopt, std::string("1")}, "T");
      ASSERT_NO_FATAL_FAILURE(switchRole(0));
    }
    pump();
    ASSERT_EQ(topScreenName(), "UserDashboardVC");
    const std::shared_ptr<UserDashboardVC> left = dashboard();  // kept alive, as the loader may keep it
    ASSERT_EQ(engine().bleManagerDelegate(), left);
    if (leave == Leave::signOut) {
      delegate()->clearSession();
    } else {
      ASSERT_NO_FATAL_FAILURE(switchRole(1));
    }
    pump();
    const std::string screenAfter = topScreenName();
    ASSERT_NE(screenAfter, "UserDashboardVC");
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.5);  // earlier toasts gone
    ASSERT_FALSE(AppToastAlert::containerView() && AppToastAlert::containerView()->window());
    ASSERT_FALSE(alertOnScreen());

    // A failing punch, then the radio going off while scanning.
    engine().makePunchWithTagId("1", 0, 0, 0, "R1");
    pump();
    engine().startScan();
    pump();
    radio().setState(corebluetooth::CBManagerState::poweredOff);
    pump();
    EXPECT_FALSE(engine().bleManagerDelegate());
    EXPECT_FALSE(alertOnScreen());
    EXPECT_FALSE(AppToastAlert::containerView() && AppToastAlert::containerView()->window());
    EXPECT_EQ(topScreenName(), screenAfter);
    radio().setState(corebluetooth::CBManagerState::poweredOn);
    pump();

    if (leave == Leave::signOut) {
      MDLLogin login;
      login.EmpId = 8;
      login.AccessToken = "token-8";
      login.RefreshToken = "refresh-8";
      login.LoginType = "U";
      (void)defaults().setBool(true, "com.facility.isUserLogin");
      ASSERT_TRUE(VMLrf().saveLogin(login));
      rebuildRoot();
    } else {
      ASSERT_NO_FATAL_FAILURE(switchRole(0));
    }
    pump();
    ASSERT_EQ(topScreenName(), "UserDashboardVC");
    EXPECT_NE(dashboard(), left);
    EXPECT_EQ(engine().bleManagerDelegate(), dashboard());
  }
}

TEST_F(UserDashboardTest, CarouselPageFollowsTheScrollAndKeepsItUnderOnePointWide) {
  openDashboard();
  auto d = dashboard();
  auto carousel = d->colViewDevice();
  d->onGetDeviceListSuccessWithSuccessMsg("", {{{"device_name", "A"}, {"unique_id", "A"}},
                                               {{"device_name", "B"}, {"unique_id", "B"}},
                                               {{"device_name", "C"}, {"unique_id", "C"}}});
  const double width = carousel->frame().width();
  carousel->setContentOffset({width * 1.4, 0});
  EXPECT_EQ(d->pageControl()->currentPage(), 1);
  carousel->setContentOffset({width * 1.6, 0});
  EXPECT_EQ(d->pageControl()->currentPage(), 2);
  carousel->setFrame(uikit::Rect(0, 0, 0.5, 170));
  carousel->setContentOffset({0, 0});
  EXPECT_EQ(d->pageControl()->currentPage(), 2) << "no page number without a whole point of width";
}

TEST_F(UserDashboardTest, TapPunchSendsTheTagWithFloorsZeroAndReportsSuccess) {
  openDashboard();
  auto d = dashboard();
  auto& reader = addReader("R1");
  reader.expect({4321, 0, 0, 0});
  pump();
  runFor(UserDashboardVC::kPollInterval);
  ASSERT_EQ(doorNames().size(), 1u);
  tapDoor(0);
  ASSERT_TRUE(runUntil([&] { return !reader.received().empty(); }));
  pump();
  ASSERT_EQ(reader.received().size(), 1u);
  EXPECT_TRUE(reader.received()[0].accepted) << reader.received()[0].reason;
  EXPECT_EQ(reader.received()[0].punch.tag, 4321);
  EXPECT_EQ(reader.received()[0].punch.destination, 0);
  EXPECT_EQ(reader.received()[0].punch.boarding, 0);
  EXPECT_EQ(reader.received()[0].punch.selected, 0);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  EXPECT_TRUE(uikit::PKHUD::sharedHUD().isVisible());
  EXPECT_TRUE(runUntilToast(BLESuccessMessage::commandSent));
  EXPECT_FALSE(uikit::PKHUD::sharedHUD().isVisible());
}

TEST_F(UserDashboardTest, LoaderGoesThreeSecondsAfterTheFirstOfTwoTaps) {
  tapSilentDoor();
  EXPECT_TRUE(loaderShowsConnecting());
  runFor(1.0);
  tapDoor(0);
  pump();
  runFor(1.9);
  EXPECT_TRUE(loaderShowsConnecting());
  runFor(0.2);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
}

// The tap's loader timer belongs to the sign-in it was started in: once
// that has ended, it hides nothing of the next one's.
TEST_F(UserDashboardTest, ATapsLoaderTimerLeavesTheNextSignInsLoaderAlone) {
  tapSilentDoor();
  ASSERT_TRUE(loaderShowsConnecting());
  runFor(1.0);
  delegate()->clearSession();
  pump();
  ViewModelLoader::showWithBlankMessage();
  pump();
  ASSERT_TRUE(AppLoader::shared().isAnimating);
  runFor(2.5);
  EXPECT_TRUE(AppLoader::shared().isAnimating);
}

TEST_F(UserDashboardTest, TapWithoutTagAlertsAndTagWithLetterToastsTheEngineError) {
  openDashboard();
  auto d = dashboard();
  addReader("R1");
  pump();
  runFor(UserDashboardVC::kPollInterval);
  d->tagId.reset();
  tapDoor(0);
  pump();
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Alert"));
  EXPECT_EQ(alert->message(), std::optional<std::string>("Tag id not found"));
  EXPECT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Ok"});
  runFor(0.3);
  EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
  pump();
  EXPECT_TRUE(radio().writes().empty());

  d->tagId = "12a";
  tapDoor(0);
  pump();
  EXPECT_TRUE(toastShows(BleSdkError::fixed(16)->errorMessage()));
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  EXPECT_TRUE(radio().writes().empty());
}

TEST_F(UserDashboardTest, EngineInitialisationOutcomes) {
  openDashboard();
  auto d = dashboard();
  // Without a stored engine key the engine fetches one.
  (void)defaults().removeObjectForKey(TarneloBLEKeys::encryptionKey);
  server_.setReply(kInitPath, {500, "down", "text/plain"});
  TarneloBLE::shared().initSdkWithApiURL(server_.baseURL(), "api-key-7");
  ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
  auto alert = alertOnScreen();
  EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Alert"));
  EXPECT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Okay"});
  runFor(0.3);
  EXPECT_TRUE(alert->pressActionWithTitle("Okay"));
  pump();

  server_.setJsonReply(kInitPath, std::string(R"({"key":")") + kServerKey + R"("})");
  addReader("R1");
  pump();
  const int reloads = d->colViewDevice()->reloadCount();
  TarneloBLE::shared().initSdkWithApiURL(server_.baseURL(), "api-key-7");
  ASSERT_TRUE(runUntil([&] { return toastShows(BLESuccessMessage::initialised); }));
  EXPECT_TRUE(engine().isTapAndGoEnabled);
  EXPECT_GT(d->colViewDevice()->reloadCount(), reloads) << "the device list is asked for at once";
  EXPECT_EQ(doorNames(), std::vector<std::string>{"Door R1"});
}

TEST_F(UserDashboardTest, BecomingActiveRefreshesOnlyWhileTheDashboardIsCurrent) {
  openDashboard();
  auto d = dashboard();
  EXPECT_EQ(delegate()->currentController, std::static_pointer_cast<uikit::ViewController>(d));
  auto post = [] {
    platform::NotificationCenter::defaultCenter().post(uikit::kApplicationDidBecomeActiveNotification, {});
  };
  server_.clearRequests();
  post();
  pump();
  EXPECT_EQ(pathCount(kDashboardPath), 1);
  EXPECT_EQ(pathCount(kBaseVisitorPath), 1);

  tapButton("btnInviteVisitor");
  EXPECT_EQ(topScreenName(), "InviteUserVC");
  EXPECT_FALSE(delegate()->currentController);
  server_.clearRequests();
  post();
  pump();
  EXPECT_EQ(pathCount(kDashboardPath), 0);
  EXPECT_EQ(pathCount(kBaseVisitorPath), 0);
}

// Every sign-in makes a dashboard: one that goes takes its become-active
// observer along, or each would stay for the rest of the process.
TEST_F(UserDashboardTest, AGoneDashboardLeavesNoBecomeActiveObserverBehind) {
  auto& center = platform::NotificationCenter::defaultCenter();
  openDashboard();
  const std::size_t withOneDashboard = center.observerCount(uikit::kApplicationDidBecomeActiveNotification);
  std::weak_ptr<UserDashboardVC> first = dashboard();
  for (int i = 0; i < 3; ++i) rebuildRoot();
  ASSERT_TRUE(dashboard());
  ASSERT_TRUE(first.expired());
  EXPECT_EQ(center.observerCount(uikit::kApplicationDidBecomeActiveNotification), withOneDashboard);
}

TEST_F(UserDashboardTest, OfflineRefreshReinitialisesScansAndEndsRefreshingTwice) {
  openDashboard();
  auto d = dashboard();
  engine().stopScan();
  NetworkReachability::shared().isNetworkReachable = false;
  server_.clearRequests();
  d->refreshControl->userPull();
  EXPECT_TRUE(d->refreshControl->isRefreshing());
  pump();
  EXPECT_FALSE(d->refreshControl->isRefreshing());
  EXPECT_TRUE(engine().centralManager) << "scanning again";
  d->refreshControl->beginRefreshing();
  runFor(UserDashboardVC::kOfflineRefreshEndDelay);
  EXPECT_FALSE(d->refreshControl->isRefreshing()) << "ended once more a second later";
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(UserDashboardTest, RoleSwitchRebuildsTheRootForTheChosenRole) {
  signInAndConnect({std::nullopt, "T"});
  auto d = dashboard();
  ASSERT_TRUE(d);
  d->onRightButtonTapped();
  pump();
  auto nav = navigation();
  auto switcher = std::dynamic_pointer_cast<SwitchUserVC>(nav->viewControllers().back());
  ASSERT_TRUE(switcher);
  EXPECT_EQ(switcher->userSelectionDelegate.lock(), std::static_pointer_cast<UserSelectionDelegate>(d));
  auto field = switcher->txtDropDown();
  auto input = TextFieldInput::of(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(input->pickerView()->userSelectRow(1, 0));
  input->btnDoneTapped();
  runFor(SwitchUserVC::kReturnDelay);
  pump();
  EXPECT_EQ(topScreenName(), "TenantDashboardVC");
  EXPECT_EQ(delegate()->userType, std::optional<UserType>(UserType::TenantAdmin));
}

TEST_F(UserDashboardTest, CardsPushTheirScreensWithTheDashboardsValues) {
  openDashboard();
  auto d = dashboard();
  auto nav = navigation();
  tapButton("btnInviteVisitor");
  auto invite = std::dynamic_pointer_cast<InviteUserVC>(nav->viewControllers().back());
  ASSERT_TRUE(invite);
  ASSERT_EQ(invite->arrCategories.size(), 1u);
  EXPECT_EQ(invite->arrCategories[0].text, std::optional<std::string>("Guest"));
  EXPECT_EQ(invite->arrCategories[0].value, std::optional<std::string>("2"));
  nav->popViewController(false);
  pump();

  tapButton("btnBleTag");
  auto floors = std::dynamic_pointer_cast<FloorSelectionVC>(nav->viewControllers().back());
  if (uikit::Storyboard::named("User") && Storyboards::instantiateScreen(StoryboardName::user, "FloorSelectionVC")) {
    ASSERT_TRUE(floors);
    EXPECT_EQ(floors->tagId, std::optional<std::string>("4321"));
    ASSERT_TRUE(floors->arrBuilding);
    EXPECT_EQ(floors->arrBuilding->size(), 1u);
  } else {
    EXPECT_FALSE(floors);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "a screen that cannot be made is not shown";
  }

  auto assign = std::dynamic_pointer_cast<TenantAssignAccessVC>(
      Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "TenantAssignAccessVC"));
  ASSERT_TRUE(assign);
  assign->userId = "E1";
  assign->userName = "Meera";
  EXPECT_FALSE(assign->isFromUserDashboard) << "the tenant road";
}

// ---- the poll and the kept settings ----

TEST_F(UserDashboardTest, PollStopsWhileHiddenAndResumesOnReturn) {
  openDashboard();
  auto d = dashboard();
  auto nav = navigation();
  addReader("A");
  pump();
  runFor(UserDashboardVC::kPollInterval);
  ASSERT_EQ(doorNames().size(), 1u);

  tapButton("btnInviteVisitor");
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  const int hiddenReloads = d->colViewDevice()->reloadCount();
  runFor(3 * UserDashboardVC::kPollInterval);
  EXPECT_EQ(d->colViewDevice()->reloadCount(), hiddenReloads) << "no poll while another screen is on top";

  addReader("B");
  advertise("A");
  nav->popViewController(false);
  pump();
  runFor(UserDashboardVC::kPollInterval);
  EXPECT_EQ(doorNames().size(), 2u) << "the poll runs again after coming back";
  runFor(UserDashboardVC::kPollInterval);
  EXPECT_GE(d->colViewDevice()->reloadCount(), hiddenReloads + 2);

  // The timer does not keep a replaced dashboard alive.
  std::weak_ptr<UserDashboardVC> old = d;
  d.reset();
  nav.reset();
  rebuildRoot();
  runFor(UserDashboardVC::kPollInterval);
  EXPECT_TRUE(old.expired());
}

TEST_F(UserDashboardTest, PullToRefreshKeepsAChosenSensitivity) {
  struct Case {
    const char* name;
    std::optional<platform::Value> stored;
    std::string textAfter;
    std::int64_t level;
  };
  const std::vector<Case> cases{
      {"chosen High", platform::Value("3"), "3", 3},
      {"chosen Medium", platform::Value("2"), "2", 2},
      {"absent", std::nullopt, "1", 1},
      {"not a number", platform::Value("high"), "1", 1},
      {"stored as a number, not text", platform::Value(std::int64_t{3}), "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    openDashboard();
    if (c.stored) {
      (void)defaults().setObject(*c.stored, "sensitivity");
    } else {
      (void)defaults().removeObjectForKey("sensitivity");
    }
    engine().sensitityLevel = 2;
    engine().isTapAndGoEnabled = false;
    server_.clearRequests();
    pullToRefresh();
    EXPECT_FALSE(dashboard()->refreshControl->isRefreshing());
    EXPECT_EQ(defaults().stringObjectForKey("sensitivity"), std::optional<std::string>(c.textAfter));
    EXPECT_EQ(storedInt(TarneloBLEKeys::sensitivity), c.level);
    EXPECT_EQ(engine().sensitityLevel, c.level);
    EXPECT_TRUE(engine().isTapAndGoEnabled);
    EXPECT_EQ(pathCount(kDashboardPath), 1);
    EXPECT_EQ(pathCount(kBaseVisitorPath), 1);
  }
}

TEST_F(UserDashboardTest, RefreshWhoseRequestsFailInTransportStillEnds) {
  openDashboard();
  auto d = dashboard();
  // A port nothing listens on any more: both transfers fail without a reply.
  Server gone;
  ASSERT_TRUE(gone.start());
  const std::string deadUrl = gone.baseURL();
  gone.stop();
  UserDefaultsAccess::setValue(platform::Value(deadUrl), UserDefaultsKey::serverUrl);
  engine().stopScan();
  engine().isTapAndGoEnabled = false;
  d->refreshControl->userPull();
  ASSERT_TRUE(runUntil([&] { return !d->refreshControl->isRefreshing(); }));
  pump();
  EXPECT_TRUE(engine().isTapAndGoEnabled);
  EXPECT_TRUE(engine().centralManager) << "scanning again";
  EXPECT_EQ(d->group.count(), 0);
}

TEST_F(UserDashboardTest, ChosenFloorsSurviveAppearanceAndRefreshUntilLogout) {
  openDashboard([] {
    (void)defaults().setInteger(7, TarneloBLEKeys::selectedFloor);
    (void)defaults().setInteger(0, TarneloBLEKeys::destinationFloor);
    (void)defaults().setInteger(0, TarneloBLEKeys::boardingFloor);
  });
  EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), 7) << "after an appearance";
  EXPECT_EQ(storedInt(TarneloBLEKeys::destinationFloor), 0);
  EXPECT_EQ(engine().tapAndGoSelectedFloor, 7);
  server_.clearRequests();
  pullToRefresh();
  EXPECT_EQ(pathCount(kBaseVisitorPath), 1);
  EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), 7) << "after a pull-to-refresh";
  EXPECT_EQ(storedInt(TarneloBLEKeys::destinationFloor), 0);

  delegate()->logout(false);
  pump();
  EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), std::nullopt);
  // Signing in again: the server's defaults are stored.
  (void)defaults().setInteger(kEmployee, "empid");
  rebuildRoot();
  ASSERT_TRUE(dashboard());
  EXPECT_EQ(storedInt(TarneloBLEKeys::selectedFloor), 4);
  EXPECT_EQ(storedInt(TarneloBLEKeys::destinationFloor), 5);
  EXPECT_EQ(storedInt(TarneloBLEKeys::boardingFloor), 0);
}

// A reply of a sign-in session that has ended reaches nothing of the app.
// Each reply is held while its user is signed out (as a failed token refresh
// signs out) and, in the second round, while the next user signs in and
// sees a dashboard without a tag; released then, it stores no key, hands
// nothing to the door engine, shows no screen, toast, alert or badge, and
// leaves the loader to the session on show.
TEST_F(UserDashboardTest, RepliesOfAnEndedSignInSessionChangeNothing) {
  enum class Ask { pullToRefresh, unreadCount, logout };
  struct Case {
    const char* name;
    Ask ask;
    std::string path;  // held until the session has ended
    std::string reply;  // the ended session's reply
  };
  const std::string countPath = "/api/Notification/BroadCastNotificationCount";
  const std::string logoutPath = "/api/Security/Logout";
  const Case cases[] = {
      {"the visitor reply with a tag", Ask::pullToRefresh, kBaseVisitorPath, kBaseVisitorReply},
      {"the dashboard reply with a tag", Ask::pullToRefresh, kDashboardPath, kDashboardReply},
      {"the unread count", Ask::unreadCount, countPath, R"({"IsSuccess":true,"Total":"5"})"},
      {"a Logout success", Ask::logout, logoutPath, R"({"IsSuccess":true,"Message":"Logged out"})"},
      {"a failed dashboard reply", Ask::pullToRefresh, kDashboardPath, R"({"IsSuccess":false,"Message":"Old failure"})"},
      {"a visitor list that does not decode", Ask::pullToRefresh, kBaseVisitorPath,
       R"({"IsSuccess":true,"VisitorCategoryList":"none"})"},
  };
  for (const bool nextUser : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (nextUser ? ", after the next user's sign-in" : ", after a sign-out"));
      TearDown();
      SetUp();
      openDashboard();
      ASSERT_TRUE(dashboard());
      // The first user's requests carry "token-7" and get the case's reply
      // (the dashboard's usual ones on the other paths); the next user's get
      // replies of their own, without a tag.
      for (const std::string& path : {std::string(kDashboardPath), std::string(kBaseVisitorPath), c.path}) {
        std::string oldReply = path == c.path ? c.reply
                               : path == kDashboardPath ? kDashboardReply
                                                        : kBaseVisitorReply;
        std::string newReply = path == kDashboardPath ? R"({"IsSuccess":true,"Name":"Ben"})" : R"({"IsSuccess":true})";
        server_.setHandler(path, [oldReply, newReply](const Server::RecordedRequest& r) {
          const bool old = r.header("Authorization") == std::optional<std::string>("Bearer token-7");
          return Server::Reply(200, old ? oldReply : newReply);
        });
      }
      server_.holdReply(c.path);
      server_.clearRequests();
      platform::LogCapture askLog(true);
      switch (c.ask) {
        case Ask::pullToRefresh: dashboard()->refreshControl->userPull(); break;
        case Ask::unreadCount: NotificationCountRefresher::refreshNotificationCount(); break;
        case Ask::logout: {
          // As the confirmation's "Yes" asks (the alert itself needs the
          // clock to move, which a held transfer keeps from settling).
          auto viewModel = std::make_shared<VMGlobal>(std::make_shared<GlobalService>());
          std::weak_ptr<SceneDelegate> scene = delegate();
          viewModel->requestLogout([scene, viewModel](DataResponse<MDLLogout> reply) {
            if (auto self = scene.lock()) self->handleLogoutReply(reply);
          });
          break;
        }
      }
      // While the reply is held only the main loop runs: the transfer stays busy.
      auto& mainLoop = platform::RunLoop::main();
      ASSERT_TRUE(runUntil([&] { return pathCount(c.path) == 1; }));
      // A pull asks for both lists: the one not held is heard while its
      // session lasts, so that only the held reply outlives it.
      if (c.ask == Ask::pullToRefresh) {
        const std::string other = c.path == kDashboardPath ? kBaseVisitorPath : kDashboardPath;
        ASSERT_TRUE(runUntil([&] { return askLog.contains("api url: " + server_.baseURL() + other); }));
      }
      mainLoop.runUntilIdle();
      server_.stopHoldingNewReplies(c.path);

      delegate()->clearSession();
      mainLoop.runUntilIdle();
      // The engine as a signed-out phone keeps it: no tag, tap-and-go off, not scanning.
      resetEngine();
      engine().tagId.clear();
      engine().isTapAndGoEnabled = false;
      if (nextUser) {
        MDLLogin login;
        login.EmpId = 8;
        login.AccessToken = "token-8";
        login.RefreshToken = "refresh-8";
        login.LoginType = "U";
        (void)defaults().setBool(true, "com.facility.isUserLogin");
        ASSERT_TRUE(VMLrf().saveLogin(login));
        {
          // The new dashboard asks for its two replies, and gets them.
          platform::LogCapture signInLog;
          delegate()->setRootViewController();
          const std::string base = "api url: " + server_.baseURL();
          ASSERT_TRUE(runUntil([&] {
            return signInLog.contains(base + kDashboardPath) && signInLog.contains(base + kBaseVisitorPath);
          }));
          mainLoop.runUntilIdle();
        }
        ASSERT_TRUE(dashboard());
        ASSERT_EQ(text(dashboard()->lbUsername()), "Hi Ben,");
        resetEngine();
        engine().tagId.clear();
        engine().isTapAndGoEnabled = false;
      }
      // A request of the session on show is under way.
      ViewModelLoader::showWithBlankMessage();
      mainLoop.runUntilIdle();
      ASSERT_TRUE(AppLoader::shared().isAnimating);
      ASSERT_FALSE(alertOnScreen());
      ASSERT_FALSE(AppToastAlert::containerView() && AppToastAlert::containerView()->window());

      const auto storedBefore = storedDefaults();
      const std::string screenBefore = topScreenName();
      auto countsPosted = std::make_shared<int>(0);
      auto& center = platform::NotificationCenter::defaultCenter();
      auto observer = center.addObserver(NotificationCountRefresher::kNotificationName,
                                         [countsPosted](const platform::Notification&) { ++*countsPosted; });
      platform::LogCapture log;
      server_.releaseReply(c.path);
      const bool heard = runUntil([&] { return log.contains("api url: " + server_.baseURL() + c.path); });
      if (heard) pump();
      center.removeObserver(observer);
      ASSERT_TRUE(heard);

      EXPECT_TRUE(log.contains("Reply of an ended sign-in session dropped"));
      EXPECT_EQ(storedDefaults(), storedBefore);
      EXPECT_EQ(engine().tagId, "");
      EXPECT_FALSE(engine().isTapAndGoEnabled);
      EXPECT_FALSE(engine().centralManager) << "not scanning";
      EXPECT_EQ(topScreenName(), screenBefore);
      EXPECT_FALSE(alertOnScreen());
      EXPECT_FALSE(AppToastAlert::containerView() && AppToastAlert::containerView()->window());
      EXPECT_EQ(*countsPosted, 0);
      EXPECT_TRUE(AppLoader::shared().isAnimating) << "the loader is the session on show's";
      for (const std::string& path : {std::string(kDashboardPath), std::string(kBaseVisitorPath), c.path}) {
        server_.setHandler(path, nullptr);
      }
    }
  }
}

// The tenant administrator switches to the user role and straight back
// while a reply the user dashboard asked for is held. Released under the
// tenant dashboard, it reaches nothing: the tap-and-go keys stay as the
// tenant dashboard set them, the engine gets nothing, no toast or alert
// shows, and the loader is left to the screens on show. The sign-in goes
// on.
TEST_F(UserDashboardTest, RepliesOfAUserDashboardARoleSwitchLeftChangeNothing) {
  struct Case {
    const char* name;
    const char* path;
    std::string reply;
  };
  const Case cases[] = {
      {"the visitor reply with a tag", kBaseVisitorPath,
       R"({"IsSuccess":true,"TagId":"5502","DefaultUpList":[{"IsChecked":true,"Value":"3"}]})"},
      {"the dashboard reply with a tag", kDashboardPath, R"({"IsSuccess":true,"Name":"Ravi","TagId":"5502"})"},
      {"a failed visitor reply", kBaseVisitorPath, R"({"IsSuccess":false,"Message":"Old failure"})"},
      {"a visitor list that does not decode", kBaseVisitorPath, R"({"IsSuccess":true,"VisitorCategoryList":"none"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_.setJsonReply(kDashboardPath, R"({"IsSuccess":true,"Name":"Ravi"})");
    server_.setJsonReply(kBaseVisitorPath, R"({"IsSuccess":true})");
    signInAndConnect({std::nullopt, std::string("1")}, "T");
    ASSERT_EQ(topScreenName(), "TenantDashboardVC");
    server_.setJsonReply(c.path, c.reply);
    server_.holdReply(c.path);
    {
      // One capture for both switches: the user dashboard's reply that is
      // not held, and the tenant dashboard's replies on the way back, are
      // all in before the test goes on; only the held one lands later.
      platform::LogCapture switchLog(true);
      ASSERT_NO_FATAL_FAILURE(switchRole(0));
      ASSERT_EQ(topScreenName(), "UserDashboardVC");
      ASSERT_TRUE(runUntil([&] { return pathCount(c.path) == 1; }));
      server_.stopHoldingNewReplies(c.path);
      ASSERT_NO_FATAL_FAILURE(switchRole(1));
      ASSERT_EQ(topScreenName(), "TenantDashboardVC");
      const std::string base = "api url: " + server_.baseURL();
      const std::string other = c.path == std::string(kDashboardPath) ? kBaseVisitorPath : kDashboardPath;
      ASSERT_TRUE(runUntil([&] {
        return switchLog.contains(base + "/api/Tenant/AllotedFacility") &&
               switchLog.contains(base + "/api/Complain/ComplainCount") && switchLog.contains(base + other);
      }));
      mainLoopFor(0.1);
    }
    ASSERT_EQ(defaults().integerForKey(TarneloBLEKeys::shouldAllowPunch), 0);
    // What the user dashboard gave the engine meanwhile is not watched here.
    engine().stopScan();
    engine().isTapAndGoEnabled = false;
    ViewModelLoader::showWithBlankMessage();
    mainLoopFor(0.05);
    ASSERT_TRUE(AppLoader::shared().isAnimating);
    ASSERT_FALSE(alertOnScreen());
    const auto storedBefore = storedDefaults();

    platform::LogCapture log;
    server_.releaseReply(c.path);
    ASSERT_TRUE(runUntil([&] { return log.contains("api url: " + server_.baseURL() + c.path); }));
    pump();
    EXPECT_TRUE(log.contains("Reply of screens a role switch left dropped"));
    EXPECT_EQ(storedDefaults(), storedBefore);
    EXPECT_EQ(defaults().stringForKey(TarneloBLEKeys::tagId), std::optional<std::string>("100"));
    EXPECT_EQ(engine().tagId, "");
    EXPECT_FALSE(engine().isTapAndGoEnabled);
    EXPECT_FALSE(engine().centralManager) << "not scanning";
    EXPECT_EQ(topScreenName(), "TenantDashboardVC");
    EXPECT_FALSE(alertOnScreen());
    EXPECT_FALSE(AppToastAlert::containerView() && AppToastAlert::containerView()->window());
    EXPECT_TRUE(AppLoader::shared().isAnimating) << "the loader is the tenant dashboard's";
    EXPECT_EQ(defaults().integerForKey("empid"), kEmployee) << "still signed in";
  }
}

}  // namespace
}  // namespace screens_test
