/*
 * Exercises the app's start inside the test process. The tests put preferences, login records or a
 * damaged or unreadable store in place, connect a scene or launch the application, then read back
 * the root screen, the stored keys, the log or the requests that reached a test server. State has
 * to be written before connectScene, since the root screen is chosen from it there;
 * setRootViewController makes the same choice again later in a run. Preferences, login store and
 * application are shared by the whole process, so table-driven tests renew the fixture for each
 * case.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "Facility/Storage/CurrentUserType.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/IQKeyboardManager.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/FacilityTestServer.h"

using platform::Value;

namespace {

class StartupTest : public CoreFixture {
 protected:
  // Saves the record at once, so the next root choice can fetch it. The "empid" preference is left
  // alone: a caller that wants a signed-in state sets it as well, and one that leaves it out or
  // sets another number gets a record that nothing points to. A null type or facilityAdmin leaves
  // that field as the insert made it.
  static void storeLogin(std::int64_t empid, const char* type, const char* facilityAdmin = nullptr) {
    auto e = LoginEntity::insertFromDictionary({{"empid", Value(empid)}});
    if (type) e->logintype = type;
    if (facilityAdmin) e->facilityAdmin = facilityAdmin;
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  }
};

// The choice passes through gates in order: invited, password set, then a login record that
// matches "empid" and has a known type. An earlier gate wins over later ones: "invited as text"
// has all a user's dashboard needs except a boolean flag, and still ends at InviteVC.
TEST_F(StartupTest, RootChoiceFollowsTheStoredState) {
  struct Case {
    const char* what;
    std::optional<Value> invited, passwordSet, empid;
    const char* loginType;  // nullptr: no record
    const char* screen;
    // The number expected under kMyCurrentUserKey after the start: 3 for "F", 2 for "T", 1 for
    // "U". It is nullopt where no dashboard is chosen, and then the key must be absent too.
    std::optional<std::int64_t> role;
  } cases[] = {
      {"fresh", std::nullopt, std::nullopt, std::nullopt, nullptr, "InviteVC", std::nullopt},
      {"invited as text", Value("true"), Value(true), Value(5), "U", "InviteVC", std::nullopt},
      {"invited, no password", Value(true), std::nullopt, Value(5), "U", "SetNewPasswordVC", std::nullopt},
      {"password false", Value(true), Value(false), std::nullopt, nullptr, "SetNewPasswordVC", std::nullopt},
      {"facility admin", Value(true), Value(true), Value(5), "F", "FacilityDashoboardVC", 3},
      {"tenant admin", Value(true), Value(true), Value(5), "T", "TenantDashboardVC", 2},
      {"user", Value(true), Value(true), Value(5), "U", "UserDashboardVC", 1},
      {"signed out, record left", Value(true), Value(true), std::nullopt, "F", "LandingVC", std::nullopt},
      {"empid as text", Value(true), Value(true), Value("5"), "F", "LandingVC", std::nullopt},
      {"no record for empid", Value(true), Value(true), Value(6), "F", "LandingVC", std::nullopt},
      {"unknown login type", Value(true), Value(true), Value(5), "X", "LandingVC", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture was set up once for the whole test. Renewing it by hand keeps a key that one
    // case wrote, such as "empid", from reaching a later case that leaves it out.
    TearDown();
    SetUp();
    auto& d = UserDefaultsKey::defaults();
    // A key is written only when the case has a value, because an absent key, a false one and one
    // of the wrong type are different inputs to the choice.
    if (c.invited) (void)d.setObject(*c.invited, "isuserinvited");
    if (c.passwordSet) (void)d.setObject(*c.passwordSet, "ispasswordset");
    if (c.empid) (void)d.setObject(*c.empid, "empid");
    // The record always carries 5, so the case whose preference says 6 looks for a record that
    // does not exist and lands on LandingVC.
    if (c.loginType) storeLogin(5, c.loginType);
    connectScene();
    EXPECT_EQ(rootScreenName(), c.screen);
    auto root = LocalStorage::currentSceneDelegate()->window()->rootViewController();
    // In these cases the dashboards are the only roots wrapped in a navigation controller, so its
    // presence has to agree with the expected role.
    EXPECT_EQ(std::dynamic_pointer_cast<uikit::NavigationController>(root) != nullptr, c.role.has_value());
    EXPECT_EQ(d.integerObjectForKey(kMyCurrentUserKey), c.role);
  }
}

TEST_F(StartupTest, WindowSetupAndRoleListsFollowTheRecord) {
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
  UserDefaultsAccess::setValue(Value(5), UserDefaultsKey::empId);
  // The role lists below are read from this record: type "U" with facilityAdmin "0" offers User
  // and Facility Admin. After clearSession only User is left.
  storeLogin(5, "U", "0");
  auto delegate = connectScene();
  ASSERT_TRUE(delegate && delegate->window());
  EXPECT_TRUE(delegate->window()->isKeyWindow());
  EXPECT_TRUE(uikit::IQKeyboardManager::shared().enable);
  EXPECT_TRUE(uikit::IQKeyboardManager::shared().shouldResignOnTouchOutside);
  EXPECT_EQ(delegate->userType, UserType::User);
  EXPECT_EQ(UserTypes::availableForCurrentUser(), (std::vector<std::string>{"User", "Facility Admin"}));
  EXPECT_EQ(UserTypes::allDisplayNames(), (std::vector<std::string>{"Facility Admin", "Tenant Admin", "User"}));
  // The raw value has to match the display name exactly, case included: "Tenant Admin" is found
  // and "tenant admin" gives no role.
  EXPECT_EQ(UserTypes::fromRawValue("Tenant Admin"), UserType::TenantAdmin);
  EXPECT_FALSE(UserTypes::fromRawValue("tenant admin"));

  delegate->clearSession();
  EXPECT_EQ(rootScreenName(), "LandingVC");
  EXPECT_EQ(UserTypes::availableForCurrentUser(), std::vector<std::string>{"User"});
}

// Records the launch's calls while doing the real work.
class RecordingServices : public AppServices {
 public:
  // Guards calls. The test holds it too while it compares the list, so a step noted from another
  // thread cannot change the list in the middle of the comparison.
  std::mutex mu;
  std::vector<std::string> calls;
  // Both flags start at the opposite of what the test expects, so a callback that never runs fails
  // the test instead of passing unnoticed.
  bool completionOnMain = true;
  bool registrationOnMain = false;
  void note(const std::string& s) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(s);
  }
  // The step is noted before the base class runs, so calls holds the steps in the order they
  // began, even if the real work of one leads to another.
  void configureMessagingCore() override { note("configure"), AppServices::configureMessagingCore(); }
  void setMessagingDelegate(std::weak_ptr<platform::QRVMessagingDelegate> d) override {
    note("messagingDelegate"), AppServices::setMessagingDelegate(d);
  }
  void setNotificationCenterDelegate(std::weak_ptr<platform::UNUserNotificationCenterDelegate> d) override {
    note("notificationDelegate"), AppServices::setNotificationCenterDelegate(d);
  }
  void requestNotificationAuthorization(unsigned options,
                                        std::function<void(bool, std::optional<std::string>)> done) override {
    // The options become part of the entry, so the expected "requestAuthorization:7" checks the
    // argument as well as the position.
    note("requestAuthorization:" + std::to_string(options));
    // The completion is wrapped to record the thread it arrives on, and the answer is then passed
    // on unchanged. The lambda holds a plain this, so the recorder must outlive the answer; the
    // test keeps it in a shared_ptr and waits for the registration that follows.
    AppServices::requestNotificationAuthorization(options, [this, done](bool granted, std::optional<std::string> e) {
      completionOnMain = platform::RunLoop::isMainThread();
      done(granted, e);
    });
  }
  void registerForRemoteNotifications() override {
    // Recorded before the base class is called, so the flag is already set when the test sees the
    // registration count rise.
    registrationOnMain = platform::RunLoop::isMainThread();
    note("registerForRemoteNotifications"), AppServices::registerForRemoteNotifications();
  }
  void enableTapAndGo() override { note("tapAndGo"), AppServices::enableTapAndGo(); }
  // Only noted, as startBleScan is below: the base class is not called, so the test checks the
  // step's place in the order and not its effect.
  void requestAlwaysLocationAuthorization() override { note("alwaysLocation"); }
  void startReachability() override { note("reachability"), AppServices::startReachability(); }
  void enableKeyboardAvoidance() override { note("keyboard"), AppServices::enableKeyboardAvoidance(); }
  void styleNavigationBars() override { note("navigationBars"), AppServices::styleNavigationBars(); }
  void startBleScan() override { note("startScan"); }
};

TEST_F(StartupTest, LaunchRunsItsStepsInOrder) {
  auto services = std::make_shared<RecordingServices>();
  // The recorder has to be in place before launch, or the first steps would go to the services
  // installed until then.
  AppServices::current() = services;
  auto& app = uikit::Application::shared();
  app.registerSceneConfiguration(AppDelegate::kSceneConfigurationName, [] { return std::make_shared<SceneDelegate>(); });
  app.setDelegate(std::make_shared<AppDelegate>());
  ASSERT_TRUE(app.launch());
  // Registration depends on the permission answer, which arrives off the main thread, while the
  // registration itself runs on it. The run loop therefore has to turn until the count rises,
  // which is also why this step comes last in the expected list.
  ASSERT_TRUE(pumpUntil([&] { return app.remoteRegistrationCount() > 0; }));
  std::lock_guard<std::mutex> lock(services->mu);
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"configure", "messagingDelegate", "notificationDelegate", "requestAuthorization:7",
                                      "tapAndGo", "alwaysLocation", "reachability", "keyboard", "navigationBars",
                                      "startScan", "registerForRemoteNotifications"}));
  EXPECT_FALSE(services->completionOnMain);
  EXPECT_TRUE(services->registrationOnMain);
  EXPECT_EQ(rootScreenName(), "InviteVC");
}

TEST_F(StartupTest, RefusedPermissionRegistersNothing) {
  // The answer must be set before the launch, because the launch is what asks for permission.
  platform::UNUserNotificationCenter::current().setAuthorizationAnswer(false);
  auto& app = uikit::Application::shared();
  app.registerSceneConfiguration(AppDelegate::kSceneConfigurationName, [] { return std::make_shared<SceneDelegate>(); });
  app.setDelegate(std::make_shared<AppDelegate>());
  ASSERT_TRUE(app.launch());
  // The condition is never true, so this turns the run loop for the full 0.2 s. That gives an
  // unwanted registration time to show up before the count is checked.
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(app.remoteRegistrationCount(), 0);
}

TEST_F(StartupTest, ReachabilityFollowsTheManager) {
  std::shared_ptr<platform::NetworkReachabilityManager> manager;
  // The factory keeps a second reference to the manager it hands out, so the test can inject
  // states into the very one that is listened to. It captures a local by reference, and the
  // factory set at the end of the test replaces it before that local is gone.
  platform::NetworkReachabilityManager::setFactory([&] {
    manager = std::make_shared<platform::NetworkReachabilityManager>(
        [] { return platform::ReachabilityStatus::kReachableEthernetOrWiFi; });
    return manager;
  });
  // Before anything listens the network counts as reachable, so early requests are not held back.
  EXPECT_TRUE(NetworkReachability::shared().isNetworkReachable);
  NetworkReachability::shared().startListening();
  pump();
  EXPECT_TRUE(NetworkReachability::shared().isNetworkReachable);
  manager->inject(platform::ReachabilityStatus::kNotReachable);
  pump();
  EXPECT_FALSE(NetworkReachability::shared().isNetworkReachable);
  // An unknown state does not count as reachable again: the flag stays false after kNotReachable
  // until a state that names a connection arrives.
  manager->inject(platform::ReachabilityStatus::kUnknown);
  pump();
  EXPECT_FALSE(NetworkReachability::shared().isNetworkReachable);
  manager->inject(platform::ReachabilityStatus::kReachableCellular);
  pump();
  EXPECT_TRUE(NetworkReachability::shared().isNetworkReachable);
  EXPECT_TRUE(NetworkReachability::shared().vwNoInternet && NetworkReachability::shared().vwNoInternet->btnTryAgain);
  // Without a manager nothing listens and requests may be sent.
  NetworkReachability::shared().reset();
  platform::NetworkReachabilityManager::setFactory([] { return nullptr; });
  NetworkReachability::shared().startListening();
  EXPECT_TRUE(NetworkReachability::shared().isNetworkReachable);
}

// Blank only decides whether a token is stored; it does not trim one. " tok " is kept with its
// spaces, while " \n\t" and a missing token leave the earlier value in place.
TEST_F(StartupTest, RegistrationTokenIsKeptUnlessBlankAndNeverLogged) {
  AppDelegate delegate;
  auto& m = platform::QRVMessaging::messaging();
  platform::LogCapture capture;
  delegate.messagingDidReceiveRegistrationToken(m, "tok-5d1e");
  // The log line still tells that a token came, with its text masked. The next check makes sure
  // the token itself is nowhere in the captured log.
  EXPECT_TRUE(capture.contains("Quorvane registration token: Optional(\"***\")"));
  EXPECT_FALSE(capture.contains("tok-5d1e"));
  delegate.messagingDidReceiveRegistrationToken(m, " tok ");
  EXPECT_EQ(UserDefaultsKey::defaults().stringForKey(kMessagingTokenKey), " tok ");
  delegate.messagingDidReceiveRegistrationToken(m, " \n\t");
  delegate.messagingDidReceiveRegistrationToken(m, std::nullopt);
  EXPECT_EQ(UserDefaultsKey::defaults().stringForKey(kMessagingTokenKey), " tok ");
}

TEST_F(StartupTest, NotificationTapOpensTheListOnlyForASignedInUser) {
  // The dashboard's own requests succeed, so no failure alert covers it.
  testsupport::FacilityTestServer server;
  server.setDefaultReply({200, R"({"IsSuccess":true})"});
  ASSERT_TRUE(server.start());
  UserDefaultsAccess::setValue(Value(server.baseURL()), UserDefaultsKey::serverUrl);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
  // The record exists but the "empid" preference is not set yet, so the first root is LandingVC
  // and the first tap counts as not signed in.
  storeLogin(5, "U");
  auto scene = connectScene();
  uikit::Application::shared().setKeyWindow(scene->window());
  auto& center = platform::UNUserNotificationCenter::current();
  auto delegate = std::make_shared<AppDelegate>();
  center.setDelegate(delegate);
  int calls = 0;
  // The completion has to be called even when the tap opens nothing. The counter shows one call
  // for each response: 1 here and 2 after the second tap.
  center.deliverResponse({}, [&] { ++calls; });  // not signed in
  pump();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rootScreenName(), "LandingVC");

  // Signed in as the root choice reads it: the record "empid" names.
  UserDefaultsAccess::setValue(Value(5), UserDefaultsKey::empId);
  // Setting the preference does not change the screen by itself; the root choice has to run again
  // to bring up the dashboard.
  scene->setRootViewController();
  ASSERT_EQ(rootScreenName(), "UserDashboardVC");
  center.deliverResponse({}, [&] { ++calls; });
  // The result is not checked here, because the comparison below fails with the name of the screen
  // that is really showing.
  pumpUntil([] { return rootScreenName() == "FacilityAdminNotificationListVC"; }, 2);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(rootScreenName(), "FacilityAdminNotificationListVC");
}

// Preferences that say someone is signed in, beside no login record (the
// login store made afresh, the damaged one set aside) or beside a record
// naming no known role: the start ends that sign-in as a sign-out does, with
// one line, so nothing acts as signed in after it; the foreground count
// refresh sends nothing and no "Sorry" greets the person.
TEST_F(StartupTest, ASignInThatIsNoSessionIsEndedAtTheStart) {
  struct Case {
    const char* what;
    const char* loginType;  // nullptr: the login store is made afresh
    const char* line;
  } cases[] = {
      {"no login record", nullptr, "Sign-in flag without a login record"},
      {"record of no known role", "Q", "Login record without a known role (login type \"Q\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    testsupport::FacilityTestServer server;
    // Any request that did go out would be refused with 401, which is the kind of reply that could
    // bring up the alert ruled out below.
    server.setDefaultReply({401, R"({"Message":"Authorization has been denied for this request."})"});
    ASSERT_TRUE(server.start());
    auto& d = UserDefaultsKey::defaults();
    UserDefaultsAccess::setValue(Value(server.baseURL()), UserDefaultsKey::serverUrl);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
    UserDefaultsAccess::setValue(Value(7), UserDefaultsKey::empId);
    (void)d.setObject(Value("12"), "tanentid");
    (void)d.setObject(Value("tok-7"), "accesstoken");
    (void)d.setObject(Value("a@b.c"), "emailid");
    (void)d.setBool(true, "com.tarnelo.ble.shouldAllowPunch");
    (void)d.setObject(Value("3"), "com.tarnelo.ble.DestinationFloor");
    const std::string store = CoreDataManager::storePath();
    if (c.loginType) {
      auto record = LoginEntity::insertFromDictionary({{"empid", Value(7)}});
      record->logintype = c.loginType;
      record->accesstoken = "tok-7";
      record->refreshtoken = "ref-7";
      CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    } else {
      // The shared manager is dropped first, so the next use opens the file anew. The 8192 bytes
      // of "x" lack the header of an SQLite database, so that open finds a damaged store.
      CoreDataManager::resetShared();
      ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(store, std::string(8192, 'x')).ok());
    }

    platform::LogCapture log;
    connectScene();
    // Waits the whole second for a request that must not come. The message after << is evaluated
    // only when the check fails, that is when a request exists, so front() is not reached on an
    // empty list.
    EXPECT_FALSE(pumpUntil([&] { return server.requestCount() > 0; }, 1.0)) << server.requests().front().path;
    pump();
    EXPECT_EQ(rootScreenName(), "LandingVC");
    auto top = LocalStorage::topViewControllerOfSceneWindow();
    EXPECT_FALSE(std::dynamic_pointer_cast<uikit::AlertController>(top)) << "an alert greets nobody";
    for (const char* key : {"com.facility.isUserLogin", "empid", "tanentid", "accesstoken",
                            "com.tarnelo.ble.shouldAllowPunch", "com.tarnelo.ble.DestinationFloor"}) {
      EXPECT_FALSE(d.objectForKey(key)) << key;
    }
    // Ending the sign-in is not a full reset: the email address and the invited flag stay, and
    // with the flag gone the root would be InviteVC instead of LandingVC.
    EXPECT_TRUE(d.objectForKey("emailid"));
    EXPECT_TRUE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
    EXPECT_EQ(log.count(c.line), 1u);
    EXPECT_EQ(log.count("the sign-in is ended"), 1u);
    if (!c.loginType) {
      // The damaged file is moved to a name beside the store rather than deleted.
      EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(store + ".corrupt"));
    }
  }
}

// A login store that cannot be read at the start (reads refused, locked by
// another writer past its busy timeout, a link to a device in its place)
// may still hold the record: the start shows the landing screen, names the
// store in one line and keeps every key of the sign-in. Once the store reads
// again, this run uses it (a sign-in is stored, the dashboard shown) and
// the next start is signed in as before.
TEST_F(StartupTest, ALoginStoreThatCannotBeReadNowKeepsTheSignIn) {
  enum class Refusal { kReads, kLock, kLink };
  struct Case {
    const char* what;
    Refusal refusal;
    const char* line;
  } cases[] = {
      {"reads refused", Refusal::kReads, ": Permission denied"},
      {"locked by another writer", Refusal::kLock, "database is locked"},
      {"a link to /dev/zero", Refusal::kLink, ": it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto& d = UserDefaultsKey::defaults();
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
    UserDefaultsAccess::setValue(Value(7), UserDefaultsKey::empId);
    (void)d.setObject(Value("tok-7"), "accesstoken");
    storeLogin(7, "U");
    // The record is on disk by now. Dropping the shared manager makes the start open the store
    // itself and so meet the refusal, instead of reading through a connection that is already
    // open.
    CoreDataManager::resetShared();
    // A copy of all preferences before the start; comparing with it afterwards shows that no key
    // was removed, added or changed.
    const auto keys = d.dictionaryRepresentation();
    const std::string store = CoreDataManager::storePath();
    const std::string kept = store + ".kept";

    platform::FileFaults::Scope faults;
    sqlite3* locker = nullptr;
    switch (c.refusal) {
      case Refusal::kReads: platform::FileFaults::inject(store, platform::FileFaults::Access::kRead, EACCES); break;
      case Refusal::kLock:
        ASSERT_EQ(sqlite3_open(store.c_str(), &locker), SQLITE_OK);
        // BEGIN EXCLUSIVE takes the lock at once rather than at a first write, and this connection
        // holds it until the COMMIT below.
        ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        break;
      case Refusal::kLink:
        // The real store is moved aside, not removed, so its record can come back once the link
        // has been tried.
        ASSERT_EQ(::rename(store.c_str(), kept.c_str()), 0);
        ASSERT_EQ(::symlink("/dev/zero", store.c_str()), 0);
        break;
    }
    // Declared outside the block because the same delegate is used after the store is readable
    // again. The log capture ends with the block, so its counts cover the refused start only.
    std::shared_ptr<SceneDelegate> delegate;
    {
      platform::LogCapture log;
      delegate = connectScene();
      EXPECT_EQ(rootScreenName(), "LandingVC");
      EXPECT_FALSE(delegate->signedIn());
      EXPECT_EQ(d.dictionaryRepresentation(), keys) << "every key of the sign-in stays";
      // One line names the store and why; the fetches that fail give the reason only.
      EXPECT_EQ(log.count(store), 1u) << testing::PrintToString(log.lines());
      EXPECT_GE(log.count(c.line), 1u) << testing::PrintToString(log.lines());
      EXPECT_EQ(log.count("the sign-in is ended"), 0u);
    }
    switch (c.refusal) {
      case Refusal::kReads: platform::FileFaults::clear(); break;
      case Refusal::kLock:
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        break;
      // rename replaces the link itself and does not follow it, so the kept store takes its old
      // name back in one step.
      case Refusal::kLink: ASSERT_EQ(::rename(kept.c_str(), store.c_str()), 0); break;
    }
    // This run: the store is tried again when next needed, and what a
    // sign-in stores is kept.
    storeLogin(8, "T");
    auto stored = LoginEntity::fetchObjects(Predicate{{{"empid", Value(8)}}}, std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    // The "empid" preference still says 7, so the choice takes the "U" record and shows the user
    // dashboard. The "T" record just stored for 8 must not influence it.
    delegate->setRootViewController();
    EXPECT_EQ(rootScreenName(), "UserDashboardVC");
    EXPECT_TRUE(delegate->signedIn());
    // The next start.
    resetWorld();
    connectScene();
    // The same screen after a fresh start shows that both the preference and the record for 7
    // outlived the refusal.
    EXPECT_EQ(rootScreenName(), "UserDashboardVC");
  }
}

// The dashboard is the role of the login record stored now: a record naming
// no known role, after another person's sign-in of this run, is ended as a
// sign-out ends one; the earlier person's role picks nothing.
TEST_F(StartupTest, TheRoleComesFromTheStoredRecordNeverFromAnEarlierSignIn) {
  auto& d = UserDefaultsKey::defaults();
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
  UserDefaultsAccess::setValue(Value(5), UserDefaultsKey::empId);
  storeLogin(5, "T");
  auto delegate = connectScene();
  ASSERT_EQ(rootScreenName(), "TenantDashboardVC");
  delegate->clearSession();
  ASSERT_EQ(rootScreenName(), "LandingVC");

  // "Q" stands for no known role. The tenant dashboard was shown earlier in this run, so a role
  // left over from that sign-in would bring up TenantDashboardVC here instead of LandingVC.
  storeLogin(6, "Q");
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
  UserDefaultsAccess::setValue(Value(6), UserDefaultsKey::empId);
  platform::LogCapture log;
  // The choice runs again on the same delegate, without a new start, since only there could the
  // first person's role still be in memory.
  delegate->setRootViewController();
  EXPECT_EQ(rootScreenName(), "LandingVC");
  EXPECT_FALSE(delegate->signedIn());
  EXPECT_FALSE(d.objectForKey("empid"));
  EXPECT_FALSE(d.objectForKey("com.facility.isUserLogin"));
  EXPECT_EQ(log.count("Login record without a known role"), 1u);
}

TEST_F(StartupTest, StateWrittenByOneProcessIsReadByTheNext) {
  // Runs the body in a forked child and returns its exit code, or -1 if a signal ended it. _exit
  // skips destructors and exit handlers, so the fixture's clean-up is left to the parent and the
  // files stay for the next child.
  auto runChild = [](const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // What this child changes in memory is lost when it ends. The second child is forked from the
  // parent, which has none of it, so it can find the state only in what was written to disk.
  int wrote = runChild([] {
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
    UserDefaultsAccess::setValue(Value(77), UserDefaultsKey::empId);
    storeLogin(77, "T");
    KeychainHelper::shared().save("engine-key", "com.tarnelo.ble.key");
    return 0;
  });
  ASSERT_EQ(wrote, 0);
  int read = runChild([this] {
    // Drops any login store manager inherited from the parent, so the record is read through a
    // store this process opened.
    CoreDataManager::resetShared();
    connectScene();
    // The exit code tells which part was not carried over: 1 for the sign-in and its role, 2 for
    // the keychain entry.
    if (rootScreenName() != "TenantDashboardVC") return 1;
    if (KeychainHelper::shared().load("com.tarnelo.ble.key") != "engine-key") return 2;
    return 0;
  });
  EXPECT_EQ(read, 0);
}

}  // namespace
