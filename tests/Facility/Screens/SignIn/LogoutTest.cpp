#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Facility/Network/APIName.h"
#include "Facility/Network/APIRequest.h"
#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {
namespace {

constexpr const char* kLogoutPath = "/api/Security/Logout";

// What logout must take away; everything else stays.
const std::set<std::string> kClearedKeys = {
    "com.facility.isUserLogin",         "tanentid",
    "accesstoken",                      "empid",
    "com.tarnelo.ble.DestinationFloor", "com.tarnelo.ble.BoardingFloor",
    "com.tarnelo.ble.selectedFloor",    "com.tarnelo.ble.sensitivity",
    "com.tarnelo.ble.shouldAllowPunch", "com.tarnelo.ble.tagId",
};

class LogoutTest : public ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    signInAndConnect();
    ASSERT_EQ(topScreenName(), "UserDashboardVC");
    // A request waiting for a token refresh, with its caller.
    delegate()->arrApiRequests.push_back(APIRequest::make(APIName(APIName::Case::GetVersion), HTTPMethod::GET));
    ReplyHandler handler;
    handler.deliver = [this](const HTTPExchange&, std::shared_ptr<void>) { ++parkedCallerCalls_; };
    delegate()->arrResponseHandlers.push_back({handler, [this] { ++parkedCallerCalls_; }, SignInSession::screens()});
    before_ = storedDefaults();
  }

  // Asks to log out and answers the confirmation with the given button.
  void answerConfirmation(const std::string& button) {
    delegate()->logout(true);
    runFor(0.3);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Confirm"));
    EXPECT_EQ(alert->message(), std::optional<std::string>("Are you sure you want to logout?"));
    EXPECT_EQ(alert->preferredStyle(), uikit::AlertControllerStyle::kAlert);
    EXPECT_EQ(alert->displayedActionTitles(), (std::vector<std::string>{"No", "Yes"}));
    ASSERT_TRUE(alert->pressActionWithTitle(button));
    runFor(0.3);
  }

  // The defaults as they were before logout, less the keys it clears.
  platform::Value::Dictionary expectedAfterClearing() const {
    auto expected = before_;
    for (const auto& key : kClearedKeys) expected.erase(key);
    return expected;
  }

  // Waits for the "Sorry" alert with its one "Ok" button, checks that the
  // session is kept, presses "Ok" and returns the alert's message.
  std::optional<std::string> expectSorryThenBackToTheDashboard() {
    EXPECT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
    runFor(0.3);
    auto alert = alertOnScreen();
    if (!alert) {
      ADD_FAILURE() << "no alert on screen";
      return std::nullopt;
    }
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
    EXPECT_EQ(alert->displayedActionTitles(), (std::vector<std::string>{"Ok"}));
    expectSessionKept();
    auto message = alert->message();
    EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
    runFor(0.3);
    EXPECT_EQ(topScreenName(), "UserDashboardVC");
    return message;
  }

  void expectSessionKept() {
    EXPECT_EQ(storedDefaults(), before_);
    EXPECT_EQ(delegate()->arrApiRequests.size(), 1u);
    EXPECT_EQ(delegate()->arrResponseHandlers.size(), 1u);
  }

  bool toastShows(const std::string& text) {
    auto label = AppToastAlert::messageLabel();
    auto container = AppToastAlert::containerView();
    return label && container && container->window() && label->text() == std::optional<std::string>(text);
  }

  platform::Value::Dictionary before_;
  int parkedCallerCalls_ = 0;
};

TEST_F(LogoutTest, NoKeepsEverythingAndSendsNothing) {
  answerConfirmation("No");
  pump();
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_TRUE(loaderCalls_.empty());
  EXPECT_FALSE(alertOnScreen());
  EXPECT_EQ(topScreenName(), "UserDashboardVC");
  expectSessionKept();
}

TEST_F(LogoutTest, AcceptedReplyClearsTheSessionThenToastsOnTheLandingScreen) {
  struct Case {
    const char* body;
    const char* toast;
  };
  for (const Case& c : {Case{R"({"IsSuccess":true})", "Success"},
                        Case{R"({"IsSuccess":true,"Message":"Logged out"})", "Logged out"}}) {
    SCOPED_TRACE(c.body);
    TearDown();
    SetUp();
    server_.setReply("GET", kLogoutPath, {200, c.body});
    answerConfirmation("Yes");
    ASSERT_TRUE(runUntil([&] { return toastShows(c.toast); }));
    pump();

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kLogoutPath);
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>("Bearer token-7"));
    EXPECT_EQ(loaderCalls_, (std::vector<std::string>{"show", "hide"}));

    EXPECT_EQ(storedDefaults(), expectedAfterClearing());
    auto record = LoginEntity::findByDictionary({{"empid", kEmployee}});
    ASSERT_TRUE(record) << "the login record stays";
    EXPECT_EQ(record->accesstoken, std::optional<std::string>("token-7"));

    EXPECT_TRUE(delegate()->arrApiRequests.empty());
    EXPECT_TRUE(delegate()->arrResponseHandlers.empty());
    EXPECT_EQ(parkedCallerCalls_, 0) << "parked requests are dropped, never replayed";

    EXPECT_EQ(topScreenName(), "LandingVC");
    auto landing = delegate()->window()->rootViewController();
    EXPECT_EQ(AppToastAlert::containerView()->superview(), landing->view()) << "the toast sits on the new root";
  }
}

TEST_F(LogoutTest, RefusedOrFailedRepliesKeepTheSessionAndSaySorry) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    std::optional<std::string> message;  // none: the alert's message is the failure's description
    bool describedFailure;
  };
  for (const Case& c : {Case{"refused with message", 200, R"({"IsSuccess":false,"Message":"Try later"})",
                             "Try later", false},
                        Case{"refused without message", 200, R"({"IsSuccess":false})", std::nullopt, false},
                        Case{"no status", 200, R"({"Message":"Hm"})", "Hm", false},
                        Case{"server error", 500, R"({"IsSuccess":false,"Message":"Down"})", "Down", false},
                        Case{"not a record", 200, "<html>oops</html>", std::nullopt, true},
                        Case{"empty body", 200, "", std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_.setReply("GET", kLogoutPath, {c.status, c.body});
    answerConfirmation("Yes");
    auto message = expectSorryThenBackToTheDashboard();
    if (c.describedFailure) {
      ASSERT_TRUE(message);
      EXPECT_FALSE(message->empty());
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(server_.requestCount(), 1u);
  }
}

TEST_F(LogoutTest, UnreachableServerKeepsTheSession) {
  // A port that was just free: the connection is refused.
  std::string deadUrl;
  {
    Server gone;
    ASSERT_TRUE(gone.start());
    deadUrl = gone.baseURL();
    gone.stop();
  }
  UserDefaultsAccess::setValue(platform::Value(deadUrl), UserDefaultsKey::serverUrl);
  before_ = storedDefaults();
  answerConfirmation("Yes");
  auto message = expectSorryThenBackToTheDashboard();
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->empty()) << "the transport's reason";
}

TEST_F(LogoutTest, OfflineRefusalKeepsTheSession) {
  NetworkReachability::shared().isNetworkReachable = false;
  answerConfirmation("Yes");
  pump();
  runFor(0.3);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
  EXPECT_EQ(server_.requestCount(), 0u);
  expectSessionKept();
}

TEST_F(LogoutTest, WithoutConfirmationClearsAtOnce) {
  delegate()->logout(false);
  EXPECT_FALSE(alertOnScreen());
  EXPECT_EQ(storedDefaults(), expectedAfterClearing());
  EXPECT_TRUE(delegate()->arrApiRequests.empty());
  EXPECT_TRUE(delegate()->arrResponseHandlers.empty());
  EXPECT_EQ(topScreenName(), "LandingVC");
  pump();
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(parkedCallerCalls_, 0);
}

// A full disk: the server signs the user out, so the app does too, at once
// and for good. The preferences get their keys removed in place (that needs
// no new room), the failed copy is named in the log, and a new launch on
// the same data comes up signed out.
TEST_F(LogoutTest, FullDiskStillSignsOutForGood) {
  platform::FileFaults::Scope faults;
  platform::FileFaults::inject(platform::DataRoot::root(), platform::FileFaults::Access::kWrite, ENOSPC);
  platform::LogCapture log;
  server_.setReply("GET", kLogoutPath, {200, R"({"IsSuccess":true,"Message":"Signed out"})"});
  answerConfirmation("Yes");
  ASSERT_TRUE(runUntil([&] { return toastShows("Signed out"); }));
  EXPECT_EQ(topScreenName(), "LandingVC");
  const std::string prefs = platform::UserDefaults::standard().filePath();
  EXPECT_TRUE(log.contains("cannot write " + prefs + ": No space left on device"));
  EXPECT_EQ(storedDefaults(), expectedAfterClearing());

  relaunch();
  EXPECT_EQ(topScreenName(), "LandingVC");
}

// A sign-out cut short at any of its writes to the preferences (the program
// killed there, or that one write failing), then a new start: the phone is
// either still fully signed in (the sign-out did not happen here) or fully
// signed out, with none of the session's keys and nothing sent.
TEST_F(LogoutTest, ASignOutCutShortAnywhereLeavesAllOfItsKeysOrNone) {
  // More points than a sign-out ever writes at.
  constexpr unsigned kWritePoints = 10;
  for (bool killed : {true, false}) {
    for (unsigned done = 0; done < kWritePoints; ++done) {
      SCOPED_TRACE(std::string(killed ? "killed" : "one write failed") + " after " + std::to_string(done) +
                   " writes");
      TearDown();
      SetUp();
      {
        platform::FileFaults::Scope faults;
        platform::FileFaults::injectAfter(platform::UserDefaults::standard().filePath(),
                                          platform::FileFaults::Access::kWrite, EIO, done, killed ? 0 : 1);
        delegate()->logout(false);
        pump();
      }
      server_.clearRequests();
      relaunch();
      const auto stored = storedDefaults();
      const bool in = stored == before_;
      const bool out = stored == expectedAfterClearing();
      EXPECT_TRUE(in || out) << testing::PrintToString(stored);
      if (!in && !out) continue;
      if (in) {
        EXPECT_EQ(topScreenName(), "UserDashboardVC");
        EXPECT_TRUE(runUntil([&] {
          for (const auto& r : server_.requests()) {
            if (r.path == "/api/Notification/BroadCastNotificationCount") return true;
          }
          return false;
        })) << "a signed-in start refreshes its count";
      } else {
        EXPECT_EQ(topScreenName(), "LandingVC");
        pump();
        EXPECT_EQ(server_.requestCount(), 0u) << server_.requests().front().path;
      }
      if (killed && done == 0) {
        // Nothing reached the preferences, but the login store took the
        // sign-out: the next start finishes it.
        EXPECT_TRUE(out) << "a sign-out that could not be written wins at the next start";
      }
      if (done == kWritePoints - 1) {
        EXPECT_TRUE(out) << "the whole sign-out was written";
      }
    }
  }
}

// Preferences that refuse every write: the session still ends in memory, so
// neither the root choice nor a request finds the revoked login again; the
// failure is named once with the file and the reason.
TEST_F(LogoutTest, UnwritablePreferencesStillEndTheSession) {
  platform::FileFaults::Scope faults;
  const std::string prefs = platform::UserDefaults::standard().filePath();
  platform::FileFaults::inject(prefs, platform::FileFaults::Access::kWrite, EACCES);
  platform::LogCapture log;
  server_.setReply("GET", kLogoutPath, {200, R"({"IsSuccess":true,"Message":"Signed out"})"});
  answerConfirmation("Yes");
  ASSERT_TRUE(runUntil([&] { return toastShows("Signed out"); }));
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert) << "the person is told the sign-out is not stored yet";
  EXPECT_EQ(alert->message(), std::optional<std::string>(ErrorMsg(ErrorMsg::signOutNotStored).rawValue()));
  runFor(0.3);
  EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
  runFor(0.3);
  EXPECT_EQ(topScreenName(), "LandingVC");
  EXPECT_EQ(storedDefaults(), before_) << "nothing could be removed";
  EXPECT_EQ(log.count("cannot write " + prefs + ": Permission denied"), 1u);
  EXPECT_FALSE(delegate()->currentLoginEntity());
  delegate()->setRootViewController();
  EXPECT_EQ(topScreenName(), "LandingVC");
  EXPECT_TRUE(delegate()->arrApiRequests.empty());
}

// The preferences' folder locked by another process through a sign-out, and
// with it the login store (a transaction of another's holding it): the
// sign-out wins all the same, kept by what needs no read of the store. The
// person is told it is not stored yet; the door engine reads no tag; a start
// while the locks are still held is signed out, and the first start after
// them has the keys removed before any screen shows, as does the next root
// choice of the same run.
TEST_F(LogoutTest, ASignOutUnderHeldLocksWins) {
  enum class Then { kSameRun, kNextStartHeld, kNextStartReleased };
  for (const bool storeLocked : {false, true}) {
    for (const Then then : {Then::kSameRun, Then::kNextStartHeld, Then::kNextStartReleased}) {
      SCOPED_TRACE(std::string(storeLocked ? "folder and login store locked, " : "folder locked, ") +
                   (then == Then::kSameRun         ? "released within the run"
                    : then == Then::kNextStartHeld ? "held at the next start, released at the one after"
                                                   : "released before the next start"));
      TearDown();
      SetUp();
      const std::string folder = std::filesystem::path(platform::UserDefaults::standard().filePath()).parent_path();
      // flock locks of separate opens conflict, as another process's would.
      int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(lock, 0);
      ASSERT_EQ(::flock(lock, LOCK_EX), 0);
      sqlite3* holder = nullptr;
      if (storeLocked) {
        ASSERT_EQ(sqlite3_open(CoreDataManager::storePath().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      }
      auto release = [&] {
        ::close(lock);
        if (holder != nullptr) {
          sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
          sqlite3_close(holder);
          holder = nullptr;
        }
      };
      server_.setReply("GET", kLogoutPath, {200, R"({"IsSuccess":true,"Message":"Signed out"})"});
      answerConfirmation("Yes");
      ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
      auto alert = alertOnScreen();
      EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
      EXPECT_EQ(alert->message(), std::optional<std::string>(ErrorMsg(ErrorMsg::signOutNotStored).rawValue()));
      runFor(0.3);
      EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
      runFor(0.3);
      EXPECT_EQ(topScreenName(), "LandingVC");
      EXPECT_EQ(storedDefaults(), before_) << "nothing could be removed yet";
      TarneloBLE::shared().startScan();
      EXPECT_EQ(TarneloBLE::shared().tagId, "") << "tap-and-go has no tag of the signed-out person";

      if (then == Then::kSameRun) {
        release();
        delegate()->setRootViewController();
        EXPECT_EQ(storedDefaults(), expectedAfterClearing());
        EXPECT_EQ(topScreenName(), "LandingVC");
        EXPECT_FALSE(std::filesystem::exists(PendingSignOut::notePath())) << "nothing left pending";
        continue;
      }
      server_.clearRequests();
      if (then == Then::kNextStartHeld) {
        relaunch();
        EXPECT_EQ(topScreenName(), "LandingVC") << "held locks, next start: signed out";
        TarneloBLE::shared().startScan();
        EXPECT_EQ(TarneloBLE::shared().tagId, "");
        pump();
        EXPECT_EQ(server_.requestCount(), 0u);
      }
      release();
      relaunch();
      EXPECT_EQ(topScreenName(), "LandingVC");
      EXPECT_EQ(storedDefaults(), expectedAfterClearing()) << "removed first thing at the start";
      EXPECT_FALSE(delegate()->signedIn());
      EXPECT_FALSE(std::filesystem::exists(PendingSignOut::notePath())) << "nothing left pending";
      pump();
      EXPECT_EQ(server_.requestCount(), 0u);
    }
  }
}

TEST_F(LogoutTest, NothingWithoutATopScreen) {
  auto window = delegate()->window();
  window->setRootViewController(nullptr);
  delegate()->logout(true);
  runFor(0.3);
  EXPECT_FALSE(alertOnScreen());
  delegate()->setWindow(nullptr);
  delegate()->logout(true);
  runFor(0.3);
  EXPECT_EQ(server_.requestCount(), 0u);
  expectSessionKept();
  delegate()->setWindow(window);
}

}  // namespace
}  // namespace screens_test
