/*
 * Drives the sign-in screen end to end against the test double: the fields are filled, a button is
 * tapped, a canned reply comes back, and the checks read alerts, the tick, the root screen, the
 * preferences and the login store. SetUp leaves a signed-out device with the sign-in screen open;
 * tests that walk a table of cases, or need another start, call TearDown and a SetUp themselves to
 * begin afresh. A good sign-in is watched in two stages, first the tick and then, once the clock
 * has moved on, the dashboard as root. Later tests damage, block or cut off the files on disk and
 * check that a login is kept whole or not at all.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>

#include <sqlite3.h>

#include "Facility/Storage/LoginEntity.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/Facility/Screens/SignIn/SignInFixture.h"
#include "tests/support/FileModes.h"

namespace screens_test {
namespace {

// The employee id 42 and the token "tok-42" are repeated in signedInStateStored and nothingStored,
// so they change together. The "T" is the role that dashboardIsRoot relies on to find the tenant
// dashboard.
constexpr const char* kAccepted =
    R"({"IsSuccess":true,"EmpId":42,"AccessToken":"tok-42","RefreshToken":"ref-42","LoginType":"T","apiKey":"k"})";

class SignInTest : public SignInFixture {
 protected:
  // connectSignedOut clears the request list after connecting, so the counts in the tests start at
  // zero and hold only what the sign-in screen sends.
  void SetUp() override {
    SignInFixture::SetUp();
    connectSignedOut();
    login = openLogin();
    ASSERT_TRUE(login);
  }
  // The test's own reference goes first, so that the screen is not kept alive by it while the base
  // fixture takes the rest down.
  void TearDown() override {
    login.reset();
    SignInFixture::TearDown();
  }

  // Fills and taps, but does not wait for the outcome: callers follow with takeAlert or runUntil.
  // An absent value reaches the field as no text at all, which the form checks try separately from
  // an empty string.
  void signIn(std::optional<std::string> user, std::optional<std::string> password) {
    fill(login->txtEmail(), std::move(user));
    fill(login->txtPassword(), std::move(password));
    ASSERT_TRUE(login->btnLogin()->tap());
  }
  void tapForgotPassword() {
    auto button = std::dynamic_pointer_cast<uikit::Control>(findById(login->view(), "btnForgotPassword"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->tap());
  }

  // True only when the preferences and the login record both hold the login from kAccepted, with
  // the same token in each. The record is tested before its token is read, so a missing record
  // gives false.
  static bool signedInStateStored() {
    auto& d = platform::UserDefaults::standard();
    auto record = LoginEntity::findByDictionary({{"empid", 42}});
    return d.objectForKey("com.tarnelo.ble.shouldAllowPunch") == platform::Value(1) &&
           d.objectForKey("com.facility.isUserLogin") == platform::Value(true) && record &&
           record->accesstoken == std::optional<std::string>("tok-42") &&
           d.objectForKey("empid") == platform::Value(42) && d.objectForKey("accesstoken") == platform::Value("tok-42");
  }
  // Not the opposite of signedInStateStored: a login stored halfway, say the flag without a
  // record, makes both return false. It looks up employee 42 only, so a test with another id has
  // to check its own record.
  static bool nothingStored() {
    auto& d = platform::UserDefaults::standard();
    return !d.objectForKey("com.tarnelo.ble.shouldAllowPunch") && !d.objectForKey("com.facility.isUserLogin") &&
           !d.objectForKey("empid") && !d.objectForKey("accesstoken") &&
           !LoginEntity::findByDictionary({{"empid", 42}});
  }
  // Both parts are needed: the cast alone would accept any navigation controller, and the name
  // alone would not show that the screen sits in the window's root.
  bool dashboardIsRoot() {
    return std::dynamic_pointer_cast<uikit::NavigationController>(root()) && topScreenName() == "TenantDashboardVC";
  }

  // A strong reference, so the screen outlives its dismissal until this is reset. Tests that
  // relaunch, or that need the screen really gone, reset it first.
  std::shared_ptr<LoginVC> login;
};

// SetUp has already gone on to the sign-in screen, yet landing() still finds the picture: the
// sign-in screen is presented over the landing screen, which stays the root.
TEST_F(SignInTest, LandingShowsItsPictureAndOpensTheSignInScreenFullScreen) {
  auto image = landing()->imageView();
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->image());
  EXPECT_EQ(image->image()->name(), "welcomepage");
  EXPECT_EQ(login->modalPresentationStyle, uikit::ModalPresentationStyle::kFullScreen);
  EXPECT_EQ(topScreenName(), "LoginVC");
  EXPECT_TRUE(login->lbVersion() && login->txtDropDown() && login->txtEmail() && login->txtPassword() &&
              login->btnLogin());
}

TEST_F(SignInTest, VersionLabelReadsTheBundleVersion) {
  struct Case {
    const char* name;
    std::optional<platform::Value::Dictionary> info;
    const char* shown;
  };
  // Without the short version the label keeps its prefix and the trailing blank; the build number
  // "9" in the second case must not be shown in its place.
  for (const Case& c : {Case{"text", platform::Value::Dictionary{{"CFBundleShortVersionString", "2.4.1"}},
                             "App Version: 2.4.1"},
                        Case{"no key", platform::Value::Dictionary{{"CFBundleVersion", "9"}}, "App Version: "},
                        Case{"no dictionary", platform::Value::Dictionary{}, "App Version: "}}) {
    SCOPED_TRACE(c.name);
    // The base SetUp is called, not this class's own, which would open the screen before the
    // override is in place. The override also has to follow TearDown, since TearDown clears it.
    TearDown();
    SignInFixture::SetUp();
    platform::Bundle::main().setInfoDictionaryOverride(c.info);
    connectSignedOut();
    login = openLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->lbVersion()->text(), std::optional<std::string>(c.shown));
  }
}

TEST_F(SignInTest, PrivacyPolicyOpensOnlyAUsableAddress) {
  struct Case {
    const char* name;
    std::optional<platform::Value> address;
    bool systemCanOpen;
    std::vector<std::string> opened;
  };
  const std::string page = "https://facility.test/privacy";
  // Only the first case may open anything: it has a text address with a scheme and no blank
  // inside, and the system agrees to open it. Each other case breaks one of these conditions and
  // expects an empty list, with no change of screen.
  for (const Case& c : {Case{"valid", platform::Value(page), true, {page}},
                        Case{"system refuses", platform::Value(page), false, {}},
                        Case{"absent", std::nullopt, true, {}},
                        Case{"not text", platform::Value(7), true, {}},
                        Case{"blank inside", platform::Value("https://facility.test/privacy policy"), true, {}},
                        Case{"no scheme", platform::Value("privacy"), true, {}},
                        Case{"empty", platform::Value(""), true, {}}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SignInFixture::SetUp();
    platform::Value::Dictionary info;
    // For the absent case the key is left out of the dictionary altogether, which is different
    // from the last case, where it is present with empty text.
    if (c.address) info["PrivacyPolicyURL"] = *c.address;
    platform::Bundle::main().setInfoDictionaryOverride(info);
    connectSignedOut();
    uikit::Application::shared().setCanOpenURLHandler([&](const std::string&) { return c.systemCanOpen; });
    auto button = std::dynamic_pointer_cast<uikit::Control>(findById(landing()->view(), "btnPrivacyPolicy"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->tap());
    pump();
    EXPECT_EQ(uikit::Application::shared().openedURLs(), c.opened);
    EXPECT_EQ(topScreenName(), "LandingVC");
  }
}

TEST_F(SignInTest, FormChecksComeFirstAndBlanksArePasswords) {
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> alert;  // none: the form is sent as typed
  };
  // A user name made up only of blanks or line breaks counts as missing, while a password is
  // missing only when it has no characters: three blanks are sent. Nothing is trimmed on the way,
  // so " jane" and "pw " arrive with their blanks. When both fields fail, the user name is
  // reported first.
  for (const Case& c : {Case{"nothing typed", std::nullopt, std::nullopt, "Please enter username"},
                        Case{"empty user", "", "pw", "Please enter username"},
                        Case{"three blanks as user", "   ", "pw", "Please enter username"},
                        Case{"line breaks as user", "\n\t", "pw", "Please enter username"},
                        Case{"both blank: user first", "  ", "", "Please enter username"},
                        Case{"no password", "jane", std::nullopt, "Please enter password"},
                        Case{"empty password", "jane", "", "Please enter password"},
                        Case{"three blanks as password", "jane", "   ", std::nullopt},
                        Case{"leading blank kept", " jane", "pw ", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The reply is a refusal so that the cases that do get sent also end in an alert; takeAlert
    // can then serve both kinds of case.
    server_.setJsonReply(kSignInPath, R"({"IsSuccess":false,"Message":"No"})");
    signIn(c.user, c.password);
    auto alert = takeAlert();
    ASSERT_TRUE(alert);
    if (c.alert) {
      EXPECT_EQ(alert->title, std::optional<std::string>("Sorry"));
      EXPECT_EQ(alert->message, c.alert);
      // The form's own alert has an "Okay" button, whereas failures after sending have "Ok", which
      // is why expectSorry does not fit here.
      EXPECT_EQ(alert->buttons, std::vector<std::string>{"Okay"});
      EXPECT_EQ(server_.requestCount(), 0u);
      // The check comes before the loader as well as before the request, so a rejected form leaves
      // no loader calls.
      EXPECT_TRUE(loaderCalls_.empty());
    } else {
      EXPECT_EQ(alert->message, std::optional<std::string>("No")) << "the server's refusal";
      // Both values can be dereferenced here, because the two cases without an expected alert give
      // a user and a password.
      EXPECT_EQ(formsSentTo(kSignInPath), (std::vector<FormByKey>{{{"UserName", *c.user}, {"Password", *c.password}}}));
    }
    EXPECT_EQ(topScreenName(), "LoginVC") << "the fields stay for another try";
    // No text and empty text are treated as equal on both sides, so only a change to what was
    // typed would fail.
    EXPECT_EQ(login->txtEmail()->text().value_or(""), c.user.value_or(""));
  }
}

TEST_F(SignInTest, RoleDropDownChangesOnlyItsOwnText) {
  auto field = login->txtDropDown();
  auto input = TextFieldInput::of(field);
  auto picker = input->pickerView();
  std::vector<std::string> rows;
  for (long row = 0; row < picker->numberOfRowsInComponent(0); ++row) {
    rows.push_back(picker->titleForRow(row, 0).value_or("?"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Facility Admin", "Tenant Admin", "User"}));
  EXPECT_EQ(field->text().value_or(""), "") << "no role is chosen at first";

  server_.setJsonReply(kSignInPath, R"({"IsSuccess":false,"Message":"No"})");
  for (long row : {0L, 1L, 2L}) {
    SCOPED_TRACE(row);
    // Follows the user's order: the field takes the focus, a row is picked, and Done puts its
    // title in the field. Row 1, for example, must leave "Tenant Admin" there.
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(picker->userSelectRow(row, 0));
    input->btnDoneTapped();
    EXPECT_EQ(field->text(), std::optional<std::string>(rows[static_cast<std::size_t>(row)]));
    signIn("jane", "pw");
    // Waits for the refusal and closes its alert, so the next role is picked with no alert left on
    // screen and the earlier request has been answered.
    ASSERT_TRUE(takeAlert());
  }
  // Three sign-ins under three roles must give three equal forms holding just the name and the
  // password; a role sent along would show up as an extra key.
  const FormByKey same{{"UserName", "jane"}, {"Password", "pw"}};
  EXPECT_EQ(formsSentTo(kSignInPath), (std::vector<FormByKey>{same, same, same}));
  EXPECT_TRUE(nothingStored());
}

TEST_F(SignInTest, SuccessStoresTheLoginThenShowsTheTickThenTheDashboard) {
  server_.setJsonReply(kSignInPath, kAccepted);
  // The helper delays the reply, so the loader's caption can be read while the request is still
  // out; the delay is lifted again before the tick is awaited.
  EXPECT_EQ(captionWhileWaiting(kSignInPath, [&] { signIn("jane", "pw"); }),
            std::optional<std::string>("Authenticating..."));

  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  // Checked while the tick is still showing and the root unchanged, so storing cannot have been
  // left to the step that swaps the root.
  EXPECT_TRUE(signedInStateStored()) << "everything is stored before the tick";
  EXPECT_EQ(topScreenName(), "LoginVC") << "the root waits for the tick";
  EXPECT_EQ(loaderCalls_, std::vector<std::string>{"hide"});

  // The tick goes away with time, so the clock has to be moved on in steps; the loop stops at the
  // first step where the dashboard is the root, which lets the next check see whether the tick
  // went first.
  ASSERT_TRUE(advanceUntil([&] { return dashboardIsRoot(); }));
  EXPECT_FALSE(hudVisible()) << "the root changes once the tick has gone";
  auto record = LoginEntity::findByDictionary({{"empid", 42}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->logintype, std::optional<std::string>("T"));
  EXPECT_EQ(record->refreshtoken, std::optional<std::string>("ref-42"));
  EXPECT_FALSE(alertOnScreen());
}

TEST_F(SignInTest, RefusedOrUnreadableRepliesSaySorryAndStoreNothing) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    std::optional<std::string> message;  // none: the failure's own description
  };
  // A reply without IsSuccess is a refusal even when it carries an employee id and a token, and a
  // message in a 500 reply is still shown. Only the body that cannot be read as a record falls
  // back to the failure's own description.
  for (const Case& c : {Case{"refused", 200, R"({"IsSuccess":false,"Message":"Wrong password"})", "Wrong password"},
                        Case{"no IsSuccess", 200, R"({"Message":"Locked","EmpId":42,"AccessToken":"t"})", "Locked"},
                        Case{"server error", 500, R"({"IsSuccess":false,"Message":"Down"})", "Down"},
                        Case{"not a record", 200, "<html/>", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_.setReply("POST", kSignInPath, {c.status, c.body});
    signIn("jane", "pw");
    expectSorry(takeAlert(), c.message);
    EXPECT_TRUE(nothingStored());
    EXPECT_FALSE(hudVisible());
    EXPECT_EQ(topScreenName(), "LoginVC");
    // A refusal leaves the typed password in its field, ready for another try.
    EXPECT_EQ(login->txtPassword()->text(), std::optional<std::string>("pw"));
  }
}

// An older login record that names no known role (so the landing screen
// shows) still holds its employee id and refresh token. A sign-in refused
// with 401 is sent with nobody signed in: it is not parked for a refresh
// with that record's token and sent again, but says "Sorry" with the
// reply's message at once, on the sign-in screen.
TEST_F(SignInTest, ARefusedSignInBesideAnOlderLoginRecordSaysSorryAndSendsNothingMore) {
  login.reset();
  TearDown();
  SignInFixture::SetUp();
  // The record and its id have to be stored before connectSignedOut, because connecting is what
  // chooses the root. The check for the landing screen below confirms that "Q" was not taken for a
  // role.
  auto older = LoginEntity::insertFromDictionary({{"empid", 9}});
  older->accesstoken = "old-9";
  older->refreshtoken = "ref-9";
  older->logintype = "Q";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  (void)platform::UserDefaults::standard().setInteger(9, "empid");
  connectSignedOut();
  ASSERT_EQ(topScreenName(), "LandingVC");
  login = openLogin();
  ASSERT_TRUE(login);
  server_.setReply("POST", kSignInPath, {401, R"({"IsSuccess":false,"Message":"Invalid user name or password"})"});
  // A refresh would succeed if one were tried, so a mistaken one would go on to send the sign-in
  // again and show in the list of paths below.
  server_.setJsonReply("/api/Security/GetAccessToken", R"({"IsSuccess":true,"access_token":"new","refresh_token":"r2"})");
  signIn("jane", "wrongpw");
  expectSorry(takeAlert(), "Invalid user name or password");
  // Leaves a second for a further request to turn up before the list is read; looking straight
  // after the alert could miss it.
  runFor(1.0);
  std::vector<std::string> sent;
  for (const auto& r : server_.requests()) sent.push_back(r.path);
  EXPECT_EQ(sent, std::vector<std::string>{kSignInPath});
  EXPECT_TRUE(delegate()->arrApiRequests.empty());
  EXPECT_EQ(topScreenName(), "LoginVC");
  EXPECT_EQ(LoginEntity::findByDictionary({{"empid", 9}})->refreshtoken, std::optional<std::string>("ref-9"));
}

// A reply that arrives once the sign-in screen is gone still stores the
// login record and keys that the signed-in flag announces, so the rebuilt
// root is the dashboard and not a signed-in device without a login.
TEST_F(SignInTest, LateReplyAfterTheScreenIsGoneStillSavesTheLogin) {
  server_.setJsonReply(kSignInPath, kAccepted);
  server_.holdReply(kSignInPath);
  signIn("jane", "pw");
  // The request has to be out before the screen is taken away, otherwise there would be no reply
  // left to arrive late.
  ASSERT_TRUE(server_.waitForRequests(1, 5.0));

  // Watches the screen without keeping it alive. Once the test's own reference is dropped, expiry
  // shows that nobody else holds it either.
  std::weak_ptr<LoginVC> gone = login;
  login.reset();
  ASSERT_TRUE(landing()->dismiss(false));
  // Another wait elsewhere: the loader lets go of the sign-in screen.
  AppLoader::shared().show(landing());
  AppLoader::shared().hide();
  // Must hold before the reply is released; with the screen still alive, the test would pass
  // without trying the late case at all.
  ASSERT_TRUE(runUntil([&] { return gone.expired(); })) << "the sign-in screen is still alive";

  server_.releaseReply(kSignInPath);
  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  EXPECT_TRUE(signedInStateStored());
  ASSERT_TRUE(advanceUntil([&] { return dashboardIsRoot(); })) << "root: " << topScreenName();
}

// A login store that holds no store is set aside, with one line naming it,
// and the sign-in goes on into a new one: the user is not locked out.
TEST_F(SignInTest, DamagedLoginStoreIsReplacedAndTheSignInKept) {
  const std::string store = CoreDataManager::storePath();
  // Drops the shared manager before its file is overwritten, so that the sign-in has to open the
  // store anew and meets the damage. The 8192 letters lack the header SQLite expects at the start
  // of a database.
  CoreDataManager::resetShared();
  ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(store, std::string(8192, 'x')).ok());
  platform::LogCapture log;
  server_.setJsonReply(kSignInPath, kAccepted);
  signIn("jane", "pw");
  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  EXPECT_TRUE(signedInStateStored());
  ASSERT_TRUE(advanceUntil([&] { return dashboardIsRoot(); })) << "root: " << topScreenName();
  EXPECT_EQ(log.count(store), 1u);
  EXPECT_TRUE(log.contains(store + " is damaged"));
  EXPECT_TRUE(platform::FileManager::defaultManager().fileExistsAtPath(store + ".corrupt"));
}

// The data root holds the tokens: whatever the umask, after a sign-in every
// folder is 0700 and every file 0600, SQLite's journal included; damaged
// stores moved aside keep that mode, and the fresh ones made for them get it.
TEST_F(SignInTest, TheDataRootIsTheUsersAloneAfterASignInAndAfterDamage) {
  // Under umask 022 files usually come out as 0644 and folders as 0755, readable by others, so
  // private modes must come from the code. It is set before the fixture is built again, so that
  // what the new run creates falls under it.
  testsupport::ScopedUmask usual(022);
  TearDown();
  SetUp();
  const std::string top = platform::DataRoot::root();
  const std::string store = CoreDataManager::storePath();
  const std::string preferences = platform::UserDefaults::standard().filePath();
  server_.setJsonReply(kSignInPath, kAccepted);
  signIn("jane", "pw");
  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  ASSERT_TRUE(advanceUntil([&] { return dashboardIsRoot(); })) << "root: " << topScreenName();
  auto& files = platform::FileManager::defaultManager();
  ASSERT_TRUE(files.fileExistsAtPath(store) && files.fileExistsAtPath(preferences));
  EXPECT_EQ(testsupport::NotPrivate(top), std::vector<std::string>{});
  {
    // A write in progress: SQLite's journal beside the store.
    sqlite3* db = nullptr;
    // A second connection of the test's own. The open transaction with a delete makes SQLite write
    // its rollback journal, whose mode can then be checked; the rollback leaves the stored login
    // as it was.
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN; DELETE FROM LoginEntity;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(files.fileExistsAtPath(store + "-journal"));
    EXPECT_EQ(testsupport::NotPrivate(top), std::vector<std::string>{});
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // Both overwritten in place, as damage leaves them.
  CoreDataManager::resetShared();
  // Truncating an existing file keeps its mode, so the damaged files are still private when they
  // are set aside. Each temporary stream closes at the end of its statement, so the letters are on
  // disk before anything is read.
  for (const std::string& damaged : {store, preferences}) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  }
  platform::LogCapture log;
  // These reads make both stores meet their damaged files and find nothing in them. The writes
  // that follow make the new files, so the last check covers the new and the set-aside ones
  // together.
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("empid"));
  EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", 42}}));
  ASSERT_TRUE(platform::UserDefaults::standard().setBool(true, "probe").ok());
  auto kept = LoginEntity::insertFromDictionary({{"empid", 7}});
  ASSERT_TRUE(CoreDataManager::shared().mainManagedObjectContext().save().ok());
  for (const std::string& damaged : {store, preferences}) {
    EXPECT_TRUE(log.contains(damaged + " is damaged")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(files.fileExistsAtPath(damaged + ".corrupt")) << damaged;
  }
  EXPECT_EQ(testsupport::NotPrivate(top), std::vector<std::string>{});
}

// One that cannot be read is left alone; the user is told the login cannot
// be kept and stays on the sign-in screen, signed out.
TEST_F(SignInTest, LoginStoreThatCannotBeReadSaysTheLoginCannotBeKept) {
  const std::string store = CoreDataManager::storePath();
  platform::FileFaults::Scope faults;
  // The reset comes before the fault so that the next use has to open the store again and fails to
  // read it. EACCES is the error whose text, "Permission denied", the log line must carry.
  CoreDataManager::resetShared();
  platform::FileFaults::inject(store, platform::FileFaults::Access::kRead, EACCES);
  platform::LogCapture log;
  server_.setJsonReply(kSignInPath, kAccepted);
  signIn("jane", "pw");
  expectSorry(takeAlert(), ErrorMsg(ErrorMsg::loginNotKept).rawValue());
  EXPECT_EQ(topScreenName(), "LoginVC");
  EXPECT_FALSE(hudVisible());
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("com.facility.isUserLogin"));
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("empid"));
  EXPECT_TRUE(log.contains("cannot read " + store + ": Permission denied"));
}

// A sign-in cut short at any of its writes to the preferences (the program
// killed there), then a new start: fully signed in (the dashboard, the login
// record and every key that announces the session) or fully signed out (the
// landing screen, none of those keys, nothing sent).
TEST_F(SignInTest, ASignInCutShortAnywhereLeavesAllOfItsKeysOrNone) {
  const std::vector<std::string> announcing = {"com.facility.isUserLogin", "empid", "accesstoken",
                                               "com.tarnelo.ble.shouldAllowPunch"};
  // The count of writes let through runs from 0 to 5. With 0 nothing may be kept, and with 5 the
  // whole login must be, so all the announcing keys have to be on disk within the first five
  // writes.
  constexpr unsigned kWritePoints = 6;
  for (unsigned done = 0; done < kWritePoints; ++done) {
    SCOPED_TRACE("killed after " + std::to_string(done) + " writes");
    TearDown();
    SetUp();
    server_.setJsonReply(kSignInPath, kAccepted);
    {
      // The fault lasts only for this block, so the relaunch further down works with a healthy
      // disk, as a new start after a kill would.
      platform::FileFaults::Scope faults;
      platform::FileFaults::injectAfter(platform::UserDefaults::standard().filePath(),
                                        platform::FileFaults::Access::kWrite, EIO, done);
      signIn("jane", "pw");
      // Either outcome will do, because how far the sign-in gets depends on which write fails;
      // what counts is the state the next start finds.
      ASSERT_TRUE(runUntil([&] { return hudVisible() || alertOnScreen(); }));
      (void)advanceUntil([&] { return dashboardIsRoot() || alertOnScreen(); });
    }
    login.reset();
    server_.clearRequests();
    relaunch();
    std::size_t kept = 0;
    // Each key found adds one, so 0 means signed out and 4 signed in; 1 to 3 would be a session
    // announced in part.
    for (const auto& key : announcing) kept += platform::UserDefaults::standard().objectForKey(key).has_value();
    EXPECT_TRUE(kept == 0 || kept == announcing.size()) << testing::PrintToString(storedDefaults());
    // A mixed state has already been recorded as a failure and matches neither branch below, so
    // the loop goes on to the next write point.
    if (kept != 0 && kept != announcing.size()) continue;
    if (kept == 0) {
      EXPECT_EQ(topScreenName(), "LandingVC");
      pump();
      // The streamed path is worked out only when the check fails, that is when at least one
      // request exists, so front() is not called on an empty list.
      EXPECT_EQ(server_.requestCount(), 0u) << server_.requests().front().path;
    } else {
      EXPECT_TRUE(dashboardIsRoot()) << topScreenName();
      EXPECT_EQ(LoginEntity::findByDictionary({{"empid", 42}})->accesstoken, std::optional<std::string>("tok-42"));
    }
    if (done == 0) {
      EXPECT_EQ(kept, 0u) << "nothing of the sign-in was written";
    }
    if (done == kWritePoints - 1) {
      EXPECT_EQ(kept, announcing.size()) << "the whole sign-in was written";
    }
  }
}

// A reply the device cannot use, naming no employee or no known role, is
// refused as a login the store cannot keep: "Sorry", nothing stored, no
// flag; a new start finds the phone signed out and sends nothing.
TEST_F(SignInTest, AReplyNamingNobodyOrNoKnownRoleIsRefusedAndNothingKept) {
  // All four replies report success, so it is the device that refuses them. The first has a role
  // but no employee id, the others an id without a usable role; the lower-case "u" shows that case
  // matters.
  for (const char* body :
       {R"({"IsSuccess":true,"AccessToken":"tok-42","RefreshToken":"ref-42","LoginType":"U"})",
        R"({"IsSuccess":true,"EmpId":42,"AccessToken":"tok-42","RefreshToken":"ref-42","LoginType":"X"})",
        R"({"IsSuccess":true,"EmpId":42,"AccessToken":"tok-42","LoginType":"u"})",
        R"({"IsSuccess":true,"EmpId":42,"AccessToken":"tok-42","LoginType":""})"}) {
    SCOPED_TRACE(body);
    TearDown();
    SetUp();
    server_.setJsonReply(kSignInPath, body);
    signIn("jane", "pw");
    expectSorry(takeAlert(), ErrorMsg(ErrorMsg::loginNotKept).rawValue());
    EXPECT_FALSE(hudVisible());
    EXPECT_EQ(topScreenName(), "LoginVC");
    EXPECT_TRUE(nothingStored());
    // Fetches every record, since nothingStored looks only for employee 42 and would miss one
    // stored without an id.
    EXPECT_TRUE(LoginEntity::fetchObjects(std::nullopt, std::nullopt)->empty());

    login.reset();
    server_.clearRequests();
    relaunch();
    EXPECT_EQ(topScreenName(), "LandingVC");
    EXPECT_TRUE(nothingStored());
    pump();
    EXPECT_EQ(server_.requestCount(), 0u);
  }
}

// An earlier person's sign-in of this run leaves no role behind: a later
// sign-in naming no known role shows the landing screen, never the earlier
// person's dashboard.
TEST_F(SignInTest, ASignInNamingNoKnownRoleAfterAnEarlierPersonsShowsTheLandingScreen) {
  server_.setJsonReply(kSignInPath, kAccepted);
  signIn("jane", "pw");
  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  ASSERT_TRUE(advanceUntil([&] { return dashboardIsRoot(); }));
  delegate()->logout(false);
  ASSERT_EQ(topScreenName(), "LandingVC");

  login = openLogin();
  ASSERT_TRUE(login);
  // The id differs from the earlier person's 42, so a record left by this sign-in can be told
  // apart from one left by the first.
  server_.setJsonReply(kSignInPath, R"({"IsSuccess":true,"EmpId":43,"AccessToken":"tok-43","LoginType":"Q"})");
  signIn("sam", "pw");
  expectSorry(takeAlert(), ErrorMsg(ErrorMsg::loginNotKept).rawValue());
  (void)advanceUntil([] { return false; }, 1.0);
  // Looks at the root, not the top screen, since the sign-in screen still lies over it. The second
  // of clock time just before gives a wrongly started change to the dashboard time to happen.
  EXPECT_TRUE(landing()) << "root: " << topScreenName();
  EXPECT_FALSE(LoginEntity::findByDictionary({{"empid", 43}}));
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("com.facility.isUserLogin"));
}

TEST_F(SignInTest, ForgottenPasswordWithoutTheInvitationAddressSendsNothing) {
  // An address made up only of blanks and a line break counts as not stored, just like an absent
  // one. The base SetUp is used below because this class's own would store the default address.
  for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>(" \n ")}) {
    SCOPED_TRACE(stored.value_or("(absent)"));
    TearDown();
    SignInFixture::SetUp();
    connectSignedOut(true, stored);
    login = openLogin();
    ASSERT_TRUE(login);
    tapForgotPassword();
    auto alert = takeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, std::optional<std::string>("Alert"));
    EXPECT_EQ(alert->message, std::optional<std::string>("Email Id not found in invitation code response"));
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Ok"});
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_EQ(topScreenName(), "LoginVC");
  }
}

TEST_F(SignInTest, ForgottenPasswordSendsTheStoredAddressThenPresentsTheReset) {
  TearDown();
  SignInFixture::SetUp();
  // The blanks around the address do not make it blank, so the request goes out, and it must carry
  // them unchanged.
  connectSignedOut(true, " a@b.c ");
  login = openLogin();
  ASSERT_TRUE(login);
  server_.setJsonReply(kForgotPath, R"({"IsSuccess":true,"Message":"Mailed"})");
  EXPECT_EQ(captionWhileWaiting(kForgotPath, [&] { tapForgotPassword(); }),
            std::optional<std::string>("Please wait..."));
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  // Lets the presentation finish before the name of the top screen is read; the wait above ends as
  // soon as the new screen is attached.
  runFor(0.3);
  EXPECT_EQ(formsSentTo(kForgotPath), (std::vector<FormByKey>{{{"EmailId", " a@b.c "}}})) << "sent untrimmed";
  EXPECT_EQ(topScreenName(), "ForgotPasswordVC");
  EXPECT_TRUE(std::dynamic_pointer_cast<ForgotPasswordVC>(login->presentedViewController()));
}

TEST_F(SignInTest, RefusedForgottenPasswordSaysSorryAndStays) {
  struct Case {
    const char* body;
    std::optional<std::string> message;
  };
  // "[]" is valid JSON but not a record, so there is no message to show and the failure's own
  // description is expected. The reply with a message but no IsSuccess is again a refusal.
  for (const Case& c : {Case{R"({"IsSuccess":false,"Message":"Unknown address"})", "Unknown address"},
                        Case{R"({"Message":"Hm"})", "Hm"}, Case{"[]", std::nullopt}}) {
    SCOPED_TRACE(c.body);
    TearDown();
    SetUp();
    server_.setJsonReply(kForgotPath, c.body);
    tapForgotPassword();
    expectSorry(takeAlert(), c.message);
    EXPECT_EQ(topScreenName(), "LoginVC");
    // One request in all: the refusal is reported at once and the address is not sent a second
    // time.
    EXPECT_EQ(server_.requestCount(), 1u);
  }
}

}  // namespace
}  // namespace screens_test
