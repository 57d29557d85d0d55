/*
 * Drives two password forms through their own fields and buttons: the reset form presented over
 * the landing screen, and the set-password form a signed-out start comes up with. A test opens a
 * form with stored values of its choosing, fills and submits it, then checks the alert or the form
 * body the server received. After an accepted reply it follows the order of success tick, new root
 * and toast. Tests that walk a table call TearDown and SetUp at the top of a pass, so no stored
 * value, request or screen carries over from the case before.
 */
#include <optional>
#include <string>
#include <vector>

#include "Facility/Screens/Common/StoryboardName.h"
#include "tests/Facility/Screens/SignIn/SignInFixture.h"

namespace screens_test {
namespace {

// Tells a table case which form to open, which path to answer on and which screen must still be on
// top afterwards.
enum class Screen { reset, setPassword };

class PasswordTest : public SignInFixture {
 protected:
  // Lets go of the forms before the fixture is taken down. The table tests also call this with
  // nothing opened yet, where resetting an empty pointer does nothing.
  void TearDown() override {
    reset.reset();
    setPassword.reset();
    SignInFixture::TearDown();
  }

  // The reset form over the landing screen, as the sign-in screen shows it.
  void openReset(std::optional<std::string> emailId = "a@b.c") {
    // The true stands for a phone that already has its password set, which the refused-reply test
    // counts on; openSetPassword passes false, and that brings up its form as the root. A nullopt
    // address means none is stored, not the default one.
    connectSignedOut(true, std::move(emailId));
    reset = std::dynamic_pointer_cast<ForgotPasswordVC>(
        Storyboards::instantiateScreen(StoryboardName::main, "ForgotPasswordVC"));
    // The ASSERT macros need a function returning void, so the form is handed over in a member
    // instead of as a result.
    ASSERT_TRUE(reset);
    ASSERT_TRUE(landing()->present(reset, false));
    pump();
  }
  void openSetPassword(std::optional<std::string> username = "jane") {
    connectSignedOut(false, "a@b.c", std::move(username));
    setPassword = setPasswordScreen();
    ASSERT_TRUE(setPassword) << "root: " << topScreenName();
  }

  // The values are optional so that a case can tell a missing text from an empty one. They go in
  // untrimmed, since several tests depend on blanks at either end.
  void submitReset(std::optional<std::string> code, std::optional<std::string> password,
                   std::optional<std::string> confirmation) {
    fill(reset->txtOTP(), std::move(code));
    fill(reset->txtPassword(), std::move(password));
    fill(reset->txtConfirmPassword(), std::move(confirmation));
    tapButton(reset->view(), "btnForgetPassword");
  }
  void submitSetPassword(std::optional<std::string> password, std::optional<std::string> confirmation) {
    fill(setPassword->txtPassword(), std::move(password));
    fill(setPassword->txtConfirmPassword(), std::move(confirmation));
    tapButton(setPassword->view(), "btnSubmit");
  }
  // A button that is missing, is no control or refuses the tap fails the test here, rather than
  // later as a request that never came.
  static void tapButton(const uikit::ViewPtr& view, const std::string& id) {
    auto button = std::dynamic_pointer_cast<uikit::Control>(findById(view, id));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->tap());
  }

  // Reads the preferences directly instead of asking a screen. A missing key counts as false, just
  // as a stored false does.
  static bool passwordSetStored() {
    return platform::UserDefaults::standard().objectForKey("ispasswordset") == platform::Value(true);
  }

  std::shared_ptr<ForgotPasswordVC> reset;
  std::shared_ptr<SetNewPasswordVC> setPassword;
};

// Cases with two faults pin the order of the checks: code, then blank password or confirmation,
// then mismatch, then address. With "pw" against "px" and no address, for example, the mismatch is
// what gets reported.
TEST_F(PasswordTest, BothFormsCheckTheirFieldsInOrder) {
  struct Case {
    const char* name;
    Screen screen;
    std::optional<std::string> code;  // the reset's code; ignored by the other form
    std::optional<std::string> password;
    std::optional<std::string> confirmation;
    const char* alert;
    // Cases that leave out the last value get this address, so just those about a missing or blank
    // one spell it out.
    std::optional<std::string> emailId = "a@b.c";
  };
  const char* kOtp = "Please enter OTP";
  const char* kPassword = "Please enter password";
  const char* kMismatch = "Password and confirm password do not match";
  // Blankness ignores whitespace, so " \n" counts as no password, but the comparison is exact:
  // "pw" and "pw " are a mismatch, as are "pw" and "PW".
  for (const Case& c : {
           Case{"no code", Screen::reset, std::nullopt, "pw", "pw", kOtp},
           Case{"blank code before blank password", Screen::reset, "   ", "", "", kOtp},
           Case{"no password", Screen::reset, "1234", std::nullopt, "pw", kPassword},
           Case{"blank password", Screen::reset, "1234", " \n", "pw", kPassword},
           Case{"empty confirmation", Screen::reset, "1234", "pw", "", kPassword},
           Case{"blank confirmation", Screen::reset, "1234", "pw", "  ", kPassword},
           Case{"trailing blank differs", Screen::reset, "1234", "pw", "pw ", kMismatch},
           Case{"case differs", Screen::reset, "1234", "pw", "PW", kMismatch},
           Case{"no address after the pair", Screen::reset, "1234", "pw", "px", kMismatch, std::nullopt},
           Case{"no address", Screen::reset, "1234", "pw", "pw", "Email Id not found in invitation code response",
                std::nullopt},
           Case{"blank address", Screen::reset, "1234", "pw", "pw", "Email Id not found in invitation code response",
                "  "},
           Case{"set: no password", Screen::setPassword, {}, std::nullopt, "pw", kPassword},
           Case{"set: blank password", Screen::setPassword, {}, "   ", "pw", kPassword},
           Case{"set: empty confirmation", Screen::setPassword, {}, "pw", "", kPassword},
           Case{"set: trailing blank differs", Screen::setPassword, {}, "pw", "pw ", kMismatch},
       }) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so a pass first takes that state down; the last
    // pass leaves its own for the framework's TearDown.
    TearDown();
    SetUp();
    if (c.screen == Screen::reset) {
      openReset(c.emailId);
      submitReset(c.code, c.password, c.confirmation);
    } else {
      openSetPassword();
      submitSetPassword(c.password, c.confirmation);
    }
    auto alert = takeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, std::optional<std::string>("Alert"));
    EXPECT_EQ(alert->message, std::optional<std::string>(c.alert));
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Ok"});
    // A form stopped by its own checks must neither reach the server nor show the loader.
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(loaderCalls_.empty());
    EXPECT_EQ(topScreenName(), c.screen == Screen::reset ? "ForgotPasswordVC" : "SetNewPasswordVC");
  }
}

TEST_F(PasswordTest, ResetClosesTheKeyboardFirst) {
  openReset();
  auto field = reset->txtOTP();
  ASSERT_TRUE(field->becomeFirstResponder());
  // The empty code stops the form at its first check, so the keyboard has to close even for a
  // submission that sends nothing.
  submitReset("", "pw", "pw");
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(PasswordTest, ResetSendsTheFieldsUntrimmedThenTicksRebuildsAndToasts) {
  struct Case {
    const char* body;
    const char* toast;
  };
  for (const Case& c : {Case{R"({"IsSuccess":true,"Message":"Password changed"})", "Password changed"},
                        Case{R"({"IsSuccess":true})", "Success"}}) {
    SCOPED_TRACE(c.body);
    TearDown();
    SignInFixture::SetUp();
    // The real way in: sign-in screen, forgotten password, reset form.
    connectSignedOut();
    auto login = openLogin();
    ASSERT_TRUE(login);
    server_.setJsonReply(kForgotPath, R"({"IsSuccess":true})");
    server_.setJsonReply(kResetPath, c.body);
    tapButton(login->view(), "btnForgotPassword");
    ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
    runFor(0.3);
    reset = std::dynamic_pointer_cast<ForgotPasswordVC>(login->presentedViewController());
    ASSERT_TRUE(reset);
    // The new root is a landing screen like the old one, so its name would not show the change;
    // the pointers are compared instead.
    auto oldRoot = root();
    // Drops the forgotten-password request, leaving what the reset form sends.
    server_.clearRequests();

    EXPECT_EQ(captionWhileWaiting(kResetPath, [&] { submitReset(" 12 ", "a b ", "a b "); }),
              std::optional<std::string>("Please wait..."));
    ASSERT_TRUE(runUntil([] { return hudVisible(); }));
    EXPECT_EQ(root(), oldRoot) << "the root waits for the tick";
    // The address comes from the stored value, as the form has no field for it, and the
    // confirmation is not sent. The key is "password" here but "Password" in the set-password
    // form.
    EXPECT_EQ(formsSentTo(kResetPath),
              (std::vector<FormByKey>{{{"EmailId", "a@b.c"}, {"OTP", " 12 "}, {"password", "a b "}}}));

    ASSERT_TRUE(advanceUntil([&] { return root() != oldRoot; }));
    EXPECT_FALSE(hudVisible());
    ASSERT_TRUE(landing()) << "root: " << topScreenName();
    EXPECT_FALSE(landing()->presentedViewController()) << "the sign-in and reset screens are gone";
    ASSERT_TRUE(advanceUntil([&] { return toastText().has_value(); }));
    // A reply without a message falls back to "Success".
    EXPECT_EQ(toastText(), std::optional<std::string>(c.toast));
    EXPECT_EQ(AppToastAlert::containerView()->superview(), landing()->view()) << "the toast sits on the new root";
  }
}

TEST_F(PasswordTest, SetPasswordStoresTheFlagBeforeTheTickThenLeavesTheForm) {
  struct Case {
    const char* body;
    const char* toast;
  };
  for (const Case& c : {Case{R"({"IsSuccess":true,"Message":"All set"})", "All set"},
                        Case{R"({"IsSuccess":true})", "Success"}}) {
    SCOPED_TRACE(c.body);
    TearDown();
    SetUp();
    // The blanks around the name show that it is displayed and sent exactly as stored.
    openSetPassword(" jane ");
    EXPECT_EQ(setPassword->txtUsername()->text(), std::optional<std::string>(" jane "));
    EXPECT_FALSE(setPassword->txtUsername()->isEnabled());
    server_.setJsonReply(kSetPasswordPath, c.body);
    EXPECT_EQ(captionWhileWaiting(kSetPasswordPath, [&] { submitSetPassword(" pw", " pw"); }),
              std::optional<std::string>("Please wait..."));

    ASSERT_TRUE(runUntil([] { return hudVisible(); }));
    // This has to be checked while the tick is up and the form is still the root; after the
    // landing screen appears, the order could no longer be told.
    EXPECT_TRUE(passwordSetStored()) << "stored before the tick";
    EXPECT_EQ(topScreenName(), "SetNewPasswordVC");
    EXPECT_EQ(formsSentTo(kSetPasswordPath), (std::vector<FormByKey>{{{"Username", " jane "}, {"Password", " pw"}}}));

    ASSERT_TRUE(advanceUntil([&] { return topScreenName() == "LandingVC"; })) << "root: " << topScreenName();
    EXPECT_FALSE(hudVisible());
    ASSERT_TRUE(advanceUntil([&] { return toastText().has_value(); }));
    EXPECT_EQ(toastText(), std::optional<std::string>(c.toast));
  }
}

TEST_F(PasswordTest, NoStoredUsernameLeavesTheFieldEmptyAndDisabled) {
  // A stored name of blanks alone must behave like no name at all.
  for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    SCOPED_TRACE(stored.value_or("(absent)"));
    TearDown();
    SetUp();
    openSetPassword(stored);
    auto field = setPassword->txtUsername();
    EXPECT_EQ(field->text().value_or(""), "");
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(field->becomeFirstResponder()) << "nobody can type a name in";
    // The two passwords are filled in and match, so the missing name is the one thing left to stop
    // the form.
    submitSetPassword("pw", "pw");
    auto alert = takeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, std::optional<std::string>("Alert"));
    EXPECT_EQ(alert->message, std::optional<std::string>("Please enter username"));
    EXPECT_EQ(server_.requestCount(), 0u);
  }
}

TEST_F(PasswordTest, RefusedRepliesSaySorryAndKeepTheForm) {
  struct Case {
    const char* name;
    Screen screen;
    const char* body;
    std::optional<std::string> message;  // none: the failure's own description
  };
  // A reply without IsSuccess is a refusal too, and its message is still shown. Bodies that cannot
  // be read, "oops" and the empty one, have no message to show.
  for (const Case& c : {Case{"reset refused", Screen::reset, R"({"IsSuccess":false,"Message":"Bad OTP"})", "Bad OTP"},
                        Case{"reset without status", Screen::reset, R"({"Message":"Hm"})", "Hm"},
                        Case{"reset unreadable", Screen::reset, "oops", std::nullopt},
                        Case{"set refused", Screen::setPassword, R"({"IsSuccess":false,"Message":"Weak"})", "Weak"},
                        Case{"set without status", Screen::setPassword, R"({"Message":"Try again"})", "Try again"},
                        Case{"set unreadable", Screen::setPassword, "", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string path = c.screen == Screen::reset ? kResetPath : kSetPasswordPath;
    // The status is 200 in all the cases, so it is the body alone that makes the reply a refusal.
    server_.setReply("POST", path, {200, c.body});
    if (c.screen == Screen::reset) {
      openReset();
      submitReset("1234", "pw", "pw");
    } else {
      openSetPassword();
      submitSetPassword("pw", "pw");
    }
    expectSorry(takeAlert(), c.message);
    EXPECT_FALSE(hudVisible());
    // A refused set-password must leave the flag unset, while the reset form's flag was there from
    // the start and must survive.
    EXPECT_EQ(passwordSetStored(), c.screen == Screen::reset) << "the reset form's device already had one";
    EXPECT_EQ(topScreenName(), c.screen == Screen::reset ? "ForgotPasswordVC" : "SetNewPasswordVC");
    // One request means that a refusal is not retried.
    EXPECT_EQ(server_.requestCount(), 1u);
  }
}

}  // namespace
}  // namespace screens_test
