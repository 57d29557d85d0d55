/*
 * Drives the invitation screen from an entered code to the next root screen and checks what the
 * phone has stored at each stage. The code is decrypted and checked on the phone, its fields are
 * stored, the server verifies it, a success mark shows, the logo is fetched and the next root is
 * chosen. Each test calls openFresh() first and sets the replies before the code goes in. The
 * server address travels inside the code, so InvitationCodeMaker has to build codes that name the
 * test server. Most tests stop this path at one stage and check that later ones left no trace.
 */
#include <cerrno>
#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/DeviceConstant.h"
#include "Facility/Screens/SignIn/InviteVC.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Support/StringHelpers.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/Foundation/FileFaults.h"
#include "tests/Facility/Screens/Common/AccessScreensFixture.h"
#include "tests/support/InvitationCodeMaker.h"

namespace screens_test {
namespace {

using testsupport::InvitationCodeMaker;

constexpr const char* kVerifyPath = "/api/Security/VerifySecurityCode";
constexpr const char* kImagePath = "/api/Facility/GetImage";

class InviteTest : public AccessScreensFixture {
 protected:
  // A phone that has not joined: no server address stored, the engine key
  // still in the keychain, the invitation screen as root.
  void openFresh() {
    // Both stores are prepared before connect(), which brings up the root screen: a missing
    // address makes that the invitation screen, and loading it removes the engine key.
    UserDefaultsAccess::remove(UserDefaultsKey::serverUrl.value);
    KeychainHelper::shared().save("engine-key", DeviceConstant::encryptionKey);
    connect();
    // The cast also checks the start-up choice, since it gives null if any other screen became
    // root.
    screen = std::dynamic_pointer_cast<InviteVC>(delegate()->window()->rootViewController());
    ASSERT_TRUE(screen);
    pump();
  }

  // Calls the screen's method directly and returns before any reply is in, so callers wait for an
  // alert, the mark or a new root. The button's path to the same method is covered by its own
  // test.
  void verify(const std::string& code) {
    screen->txtCode()->setText(code);
    screen->verifyInvitation();
  }

  // True if even one value is present, so a partly stored invitation fails a "nothing stored"
  // check. The keys are spelled out as literals, which also pins the names used in the
  // preferences.
  static bool invitationStored() {
    auto& d = platform::UserDefaults::standard();
    return d.objectForKey("serverurl") || d.objectForKey("tanentid") || d.objectForKey("forgotPasswordId");
  }

  // Shares ownership of the screen, so a test that wants it gone has to reset this pointer too.
  std::shared_ptr<InviteVC> screen;
};

// The fixed text guards against the maker and the app's decryption changing together, which a
// round trip alone would not notice. The plain form shows the layout: the server address and two
// values, here 42 and 7, separated by "@#$".
TEST_F(InviteTest, CodeVectorRoundTrips) {
  const std::string plain = "https://fac.example.test@#$42@#$7";
  const std::string code = "V3xGZFqxuQXnca0F5NbB28wtr7YLXy+rqVBWedpoRdIFADCnIRrbYAJM/2QjwEkc";
  EXPECT_EQ(InvitationCodeMaker::encrypt(plain), code);
  EXPECT_EQ(StringHelpers::decryptedInvitationCode(code), plain);
}

TEST_F(InviteTest, RefusedEntriesAlertAndStoreNothing) {
  openFresh();
  struct Case {
    std::string name, entry, title, message;
  };
  const std::string good = InvitationCodeMaker::forServer(server_.baseURL());
  const std::string blank = "Please enter invitation code";
  const std::string invalid = "Please enter any valid invitation code";
  // White space alone counts as blank, yet a good code with a line break after it is refused, so
  // entries are not trimmed before decoding. The wrong-key case holds well-formed fields and fails
  // only because of its key. Two fields are one too few, and a field of three spaces counts as
  // blank.
  const std::vector<Case> cases = {
      {"empty", "", "Sorry", blank},
      {"white space only", " \t\n ", "Sorry", blank},
      {"trailing line break", good + "\n", "Alert", invalid},
      {"not base64", "%%%not-base64%%%", "Alert", invalid},
      {"wrong key", InvitationCodeMaker::encryptWithKey(server_.baseURL() + "@#$1@#$2", std::string(32, 'k')),
       "Alert", invalid},
      {"invalid UTF-8", InvitationCodeMaker::encrypt("http://a\xff\xfe@#$1@#$2"), "Alert", invalid},
      {"two fields", InvitationCodeMaker::encrypt(server_.baseURL() + "@#$1"), "Alert", invalid},
      {"blank field", InvitationCodeMaker::encrypt(server_.baseURL() + "@#$   @#$2"), "Alert", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    verify(c.entry);
    // Lets the alert finish appearing before its button is pressed; the wait after the press lets
    // it go before the next case.
    runFor(0.5);
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), c.title);
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Ok"});
    EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
    runFor(0.5);
    EXPECT_FALSE(invitationStored());
    // Refusal happens before the loader is shown.
    EXPECT_TRUE(loaderCalls_.empty());
  }
  // Checked once for all the cases: no refused entry caused any traffic.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(InviteTest, FourFieldsAndSpacedFieldsAreStoredAsTheyStand) {
  openFresh();
  // A refusal by the server ends the path at an alert, so the values read below are those stored
  // before the reply.
  server_.setJsonReply(kVerifyPath, R"({"IsSuccess":false,"Message":"Expired"})");
  // Decrypts to four fields: the address, " 12 ", "7" and "ignored". The spaces around 12 are kept
  // and the fourth field is dropped without making the code invalid.
  verify(InvitationCodeMaker::encrypt(server_.baseURL() + "@#$ 12 @#$7@#$ignored"));
  ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
  auto& d = platform::UserDefaults::standard();
  EXPECT_EQ(d.stringForKey("serverurl"), server_.baseURL());
  EXPECT_EQ(d.stringForKey("tanentid"), " 12 ");
  EXPECT_EQ(d.stringForKey("forgotPasswordId"), "7");
}

TEST_F(InviteTest, VerifiedCodeRecordsReplyStoresLogoAndChoosesNextRoot) {
  openFresh();
  EXPECT_FALSE(KeychainHelper::shared().load(DeviceConstant::encryptionKey)) << "engine key removed at load";
  server_.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"IsPasswordSet":true,"Username":"ann","EmailId":"a@b.c"})");
  // The stored logo is only the part after the comma, without the trailing spaces and line break:
  // "iVBORw0KGgo=".
  server_.setJsonReply(kImagePath, R"({"IsSuccess":true,"DocImage":"data:image/png;base64,iVBORw0KGgo=  \n"})");
  const std::string code = InvitationCodeMaker::forServer(server_.baseURL(), "42", "7");
  // Through the Verify button, which runs verifyInvitation.
  screen->txtCode()->setText(code);
  ASSERT_TRUE(screen->btnVerify()->tap());

  // Waits for the root to change, not for a fixed time, because the reply, the success mark and
  // the logo request all come first.
  ASSERT_TRUE(settleUntil([&] { return topScreenName() != "InviteVC"; }));
  pump();

  auto verifyRequests = requestsTo(kVerifyPath);
  ASSERT_EQ(verifyRequests.size(), 1u);
  // The server receives the code as entered, still encrypted, not the fields taken from it.
  EXPECT_EQ(bodyOf(verifyRequests[0]).at("SecurityCode"), code);
  auto& d = platform::UserDefaults::standard();
  EXPECT_EQ(d.stringForKey("tanentid"), "42");
  EXPECT_EQ(d.stringForKey("forgotPasswordId"), "7");
  EXPECT_EQ(UserDefaultsAccess::getBool(UserDefaultsKey::isPasswordSet), true);
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::emailId), "a@b.c");
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::username), "ann");
  EXPECT_EQ(UserDefaultsAccess::getBool(UserDefaultsKey::isUserInvited), true);
  EXPECT_EQ(d.stringForKey("savedImage"), "iVBORw0KGgo=");
  // Password already set and no login record: the landing screen.
  EXPECT_EQ(topScreenName(), "LandingVC");
  // The reply carries no message, so the toast falls back to "Success"; the next test sends one
  // and sees it shown instead.
  EXPECT_EQ(AppToastAlert::messageLabel()->text(), std::optional<std::string>("Success"));
}

// A missing password flag is stored as false, which leads to the new password screen, and missing
// name and mail fields are stored as empty strings. A successful logo reply without an image
// stores no image.
TEST_F(InviteTest, ReplyWithoutPasswordFlagLeadsToNewPasswordAndDefaultsTheFields) {
  openFresh();
  server_.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"Message":"Welcome"})");
  server_.setJsonReply(kImagePath, R"({"IsSuccess":true})");
  verify(InvitationCodeMaker::forServer(server_.baseURL()));
  ASSERT_TRUE(settleUntil([&] { return topScreenName() != "InviteVC"; }));
  pump();
  EXPECT_EQ(UserDefaultsAccess::getBool(UserDefaultsKey::isPasswordSet), false);
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::emailId), "");
  EXPECT_EQ(UserDefaultsAccess::getString(UserDefaultsKey::username), "");
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("savedImage"));
  EXPECT_EQ(topScreenName(), "SetNewPasswordVC");
  EXPECT_EQ(AppToastAlert::messageLabel()->text(), std::optional<std::string>("Welcome"));
}

TEST_F(InviteTest, LogoFailuresStillCompleteTheOnboarding) {
  struct Case {
    std::string name;
    Server::Reply reply;
  };
  // The failures lie at three levels: a reply that says no, a body that is not JSON, and an error
  // status. None may keep the person from the next screen.
  const std::vector<Case> cases = {
      {"unsuccessful", Server::Reply(200, R"({"IsSuccess":false})")},
      {"undecodable", Server::Reply(200, "<html>")},
      {"server error", Server::Reply(500, "")},
  };
  openFresh();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended on the new password screen, so each case puts a new invitation screen
    // in place.
    delegate()->window()->setRootViewController(Storyboards::instantiateScreen(StoryboardName::main, "InviteVC"));
    screen = std::dynamic_pointer_cast<InviteVC>(delegate()->window()->rootViewController());
    ASSERT_TRUE(screen);
    pump();
    // The case before recorded the phone as joined; this clears it so that every case starts as
    // not joined.
    UserDefaultsAccess::remove("isuserinvited");
    server_.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"IsPasswordSet":false})");
    server_.setReply(kImagePath, c.reply);
    verify(InvitationCodeMaker::forServer(server_.baseURL()));
    ASSERT_TRUE(settleUntil([&] { return topScreenName() == "SetNewPasswordVC"; }));
    pump();
    // A failure alert may sit on top of the new root; dismiss it.
    if (auto alert = alertOnScreen()) alert->pressActionWithTitle("Ok");
    pump();
  }
}

TEST_F(InviteTest, FailedVerificationsKeepTheInvitationValues) {
  openFresh();
  struct Case {
    std::string name;
    Server::Reply reply;
    // Absent where the text comes from decoding and is not pinned; the title is still checked.
    std::optional<std::string> message;
  };
  // A missing success flag is treated like false, and the reply's message is shown for both.
  const std::vector<Case> cases = {
      {"unsuccessful", Server::Reply(200, R"({"IsSuccess":false,"Message":"Code expired"})"), "Code expired"},
      {"no flag", Server::Reply(200, R"({"Message":"Hmm"})"), "Hmm"},
      {"undecodable", Server::Reply(200, "not json"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same screen serves all cases, which also shows that it accepts another attempt after a
    // failure.
    server_.setReply(kVerifyPath, c.reply);
    verify(InvitationCodeMaker::forServer(server_.baseURL()));
    ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
    runFor(0.5);
    auto alert = alertOnScreen();
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    if (c.message) {
      EXPECT_EQ(alert->message(), c.message);
    }
    EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
    runFor(0.5);
    // The fields were stored before the request, which needs the address, and a failed
    // verification does not take them back. What marks the phone as joined is isUserInvited, and
    // that stays unset.
    EXPECT_EQ(UserDefaultsAccess::storedServerUrl(), server_.baseURL());
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("tanentid"));
    EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
    EXPECT_EQ(topScreenName(), "InviteVC");
  }
  EXPECT_TRUE(requestsTo(kImagePath).empty());
}

// The preferences' folder locked past the wait on a loaded machine, or a full
// disk: an invitation the phone could not keep is told so. Before the
// request, no request goes out (it would name no server); at the reply, the
// phone has not joined and is not told success.
TEST_F(InviteTest, AnInvitationThePreferencesCouldNotTakeIsToldAndNotSent) {
  openFresh();
  server_.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"IsPasswordSet":true,"Username":"ann"})");
  server_.setJsonReply(kImagePath, R"({"IsSuccess":true})");
  const std::string notKept = "This device could not keep the invitation. Please try again later";
  // Both stages report the same text, so one helper checks and closes the alert for each.
  auto dismiss = [&] {
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    EXPECT_EQ(alert->message(), notKept);
    EXPECT_TRUE(alert->pressActionWithTitle("Ok"));
    runFor(0.5);
  };
  const std::string path = platform::UserDefaults::standard().filePath();
  {
    // The fault lasts until this block ends, so the second attempt can write again.
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(path, platform::FileFaults::Access::kWrite, EIO);
    verify(InvitationCodeMaker::forServer(server_.baseURL()));
    runFor(0.5);
    dismiss();
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_FALSE(invitationStored());
  EXPECT_TRUE(loaderCalls_.empty());

  {
    // The order matters: verify() stores the fields and starts the request before the fault is
    // set, so only the writes made at the reply fail. With the fault first, this would repeat the
    // block above.
    verify(InvitationCodeMaker::forServer(server_.baseURL()));
    platform::FileFaults::Scope faults;
    platform::FileFaults::inject(path, platform::FileFaults::Access::kWrite, EIO);
    ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
    runFor(0.5);
    dismiss();
  }
  // One request over both attempts, and it belongs to the second.
  EXPECT_EQ(requestsTo(kVerifyPath).size(), 1u);
  EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserInvited));
  EXPECT_TRUE(requestsTo(kImagePath).empty());
  EXPECT_EQ(topScreenName(), "InviteVC");
  EXPECT_FALSE(uikit::PKHUD::sharedHUD().isVisible()) << "no success mark";
}

TEST_F(InviteTest, ScreenGoneBeforeTheMarkHidesFetchesNoLogo) {
  openFresh();
  server_.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"IsPasswordSet":true})");
  // The logo reply would succeed and leave an image behind, so a fetch that did take place would
  // show up in the checks below.
  server_.setJsonReply(kImagePath, R"({"IsSuccess":true,"DocImage":"abc"})");
  verify(InvitationCodeMaker::forServer(server_.baseURL()));
  // The mark is visible between the verification reply and the logo request, which is the moment
  // this test needs.
  ASSERT_TRUE(runUntil([] { return uikit::PKHUD::sharedHUD().isVisible(); }));
  // Another root replaces the screen while the success mark is up (and the
  // loader lets go of it as its host).
  delegate()->window()->setRootViewController(std::make_shared<uikit::ViewController>());
  AppLoader::shared().hostViewController.reset();
  // The weak pointer is taken before the last reference held here goes, so it can show whether
  // something else, such as a waiting callback, still keeps the screen alive.
  std::weak_ptr<InviteVC> gone = screen;
  screen.reset();
  // Long enough for the mark to hide, which is when the logo would have been requested.
  runFor(1.0);
  pump();
  EXPECT_FALSE(gone.lock());
  EXPECT_TRUE(requestsTo(kImagePath).empty());
  // Joining is recorded at the reply, before the mark hides, so it holds although the screen is
  // gone.
  EXPECT_EQ(UserDefaultsAccess::getBool(UserDefaultsKey::isUserInvited), true);
  EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("savedImage"));
}

}  // namespace
}  // namespace screens_test
