/*
 * Runs the sign-in form, from its scene to the handling of the server's replies. Connecting the
 * outlets fills in the version and the role list. A tap on Login checks the fields, shows the
 * loader and sends the request; the reply then either stores the login and rebuilds the root or
 * ends in an alert. The forgotten-password link works from the stored e-mail address instead of
 * the form. Replies reach the screen through a weak pointer, as it may be gone by the time they
 * arrive.
 */
#include "Facility/Screens/SignIn/LoginVC.h"

#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/SignIn/SuccessRootRebuild.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Storage/UserType.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Storyboard.h"

// Without a version in the bundle the label shows the prefix alone. A null label just clears the
// outlet.
void LoginVC::setLbVersion(const std::shared_ptr<uikit::Label>& label) {
  lbVersion_ = label;
  if (!label) return;
  label->setText(std::string(kVersionPrefix) + platform::Bundle::main().shortVersionString().value_or(""));
}

// Gives the field a list picker with one row for each role name. The picked title is written back
// to the field and goes nowhere else: loginClicked neither checks nor sends it. sharedAs needs a
// controller already owned by a shared pointer, as the one made in registerScene is.
void LoginVC::setTxtDropDown(const std::shared_ptr<GenericTextField>& field) {
  txtDropDown_ = field;
  if (!field) return;
  std::vector<TextFieldInput::Row> rows;
  for (const auto& name : UserTypes::allDisplayNames()) rows.emplace_back(name);
  std::weak_ptr<LoginVC> weakSelf = sharedAs<LoginVC>();
  // The field's input keeps this callback, so it holds the screen weakly and looks the field up
  // again at each pick.
  TextFieldInput::of(field)->setListPickerInput(std::move(rows), std::string(),
                                                [weakSelf](const std::string& title, long, long) {
                                                  auto self = weakSelf.lock();
                                                  if (!self) return;
                                                  if (auto dropDown = self->txtDropDown()) dropDown->setText(title);
                                                });
}

// The user name is checked before the password, so a form with both missing reports the user name.
// A missing outlet counts as missing text. For example, a user name of two spaces fails, while a
// password of two spaces passes.
std::optional<Validation> LoginVC::validationFailure() const {
  auto user = txtEmail();
  auto password = txtPassword();
  auto userName = user ? user->text() : std::nullopt;
  if (!userName || platform::Utf8::isBlank(*userName)) return Validation(Validation::enterUsername);
  // Blanks are a password like any other.
  auto secret = password ? password->text() : std::nullopt;
  if (!secret || secret->empty()) return Validation(Validation::enterPassword);
  return std::nullopt;
}

void LoginVC::loginClicked(uikit::Control& sender) {
  (void)sender;
  if (auto failure = validationFailure()) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Sorry).rawValue(), failure->rawValue(),
                              uikit::AlertControllerStyle::kAlert, {AAction::Okay});
    return;
  }
  auto self = sharedAs<LoginVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::authenticating).rawValue());
  // The outlets can be used without a null check here, because validationFailure returns a failure
  // when either field or its text is missing. Keep that check ahead of these lines. The text is
  // sent as typed: a user name with a trailing space passes the check and keeps the space.
  const std::string userName = txtEmail()->text().value_or("");
  const std::string password = txtPassword()->text().value_or("");
  std::weak_ptr<LoginVC> weakSelf = self;
  // The view model rides along: a reply that outlives the screen still
  // stores the login the flags below announce.
  auto viewModel = vmLrf;
  vmLrf->requestAuthenticateUser(userName, password, [weakSelf, viewModel](DataResponse<MDLLogin> response) {
    auto screen = weakSelf.lock();
    // No decoded reply at all, so there is no server message to hand on. The screen may be null
    // here and is passed on as it is.
    if (!response.value) {
      showResponseErrorAlert(screen, std::nullopt, {AAction::Ok}, nullptr, response);
      return;
    }
    const MDLLogin& login = *response.value;
    // A reply that leaves out IsSuccess counts as a refusal and goes to the alert at the end.
    if (login.IsSuccess.value_or(false)) {
      // The punch switch and the sign-in flag are kept with the login, in
      // its one write, never without it.
      const platform::Value::Dictionary announced{{TarneloBLEKeys::shouldAllowPunch, platform::Value(1)},
                                                  {UserDefaultsKey::isUserLogin.value, platform::Value(true)}};
      // The root is rebuilt only after this has succeeded; on false the method returns early and
      // the sign-in form stays where it is.
      if (!viewModel->saveLogin(login, announced)) {
        // Signed in at the server, but without a kept login (or with a reply
        // naming nobody, or no known role) there is no session here: say so
        // rather than fall back to the landing screen.
        uikit::ViewControllerPtr host = screen;
        // With the form gone, the alert goes on whichever controller is on top; if there is none,
        // it is dropped.
        if (!host) host = LocalStorage::topViewControllerOfSceneWindow();
        if (host) {
          AlertPresenter::showAlert(*host, AppAlert(AppAlert::Sorry).rawValue(),
                                    ErrorMsg(ErrorMsg::loginNotKept).rawValue(), uikit::AlertControllerStyle::kAlert,
                                    {AAction::Ok});
        }
        return;
      }
      // No message is passed, unlike the password forms, which hand over the server's text.
      SuccessRootRebuild::show(std::nullopt);
      return;
    }
    showResponseErrorAlert(screen, login.Message, {AAction::Ok}, nullptr, response);
  });
}

// Asks for a reset using the e-mail address kept in the preferences; what is typed in the form is
// not read. An absent or blank address stops here with an alert, before the loader is shown or a
// request sent.
void LoginVC::btnForgotPasswordClicked(uikit::Control& sender) {
  (void)sender;
  auto emailId = UserDefaultsAccess::getString(UserDefaultsKey::emailId);
  if (!emailId || platform::Utf8::isBlank(*emailId)) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Alert).rawValue(),
                              Validation(Validation::emailIdNotFound).rawValue(), uikit::AlertControllerStyle::kAlert,
                              {AAction::Ok}, [](const AAction&) {});
    return;
  }
  auto self = sharedAs<LoginVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::wait).rawValue());
  std::weak_ptr<LoginVC> weakSelf = self;
  vmLrf->requestForgotPassword(*emailId, [weakSelf](DataResponse<MDLForgotPassword> response) {
    auto screen = weakSelf.lock();
    // Unlike the sign-in reply, this one has nothing to store and only leads to another screen, so
    // it is dropped once the form has gone.
    if (!screen) return;
    if (!response.value) {
      showResponseErrorAlert(screen, std::nullopt, {AAction::Ok}, nullptr, response);
      return;
    }
    if (response.value->IsSuccess.value_or(false)) {
      // The reset screen is presented over this form, which stays underneath. If the scene cannot
      // be built, nothing is shown.
      if (auto reset = Storyboards::instantiateScreen(StoryboardName::main, "ForgotPasswordVC")) {
        screen->present(reset, true);
      }
      return;
    }
    // Reached when the server answered but refused, so its own message goes along with the
    // response.
    showResponseErrorAlert(screen, response.value->Message, {AAction::Ok}, nullptr, response);
  });
}

void LoginVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "LoginVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<LoginVC>();
    auto view = uikit::View::make(uikit::Device::screenBounds());

    auto version = uikit::View::make<uikit::Label>(uikit::Rect(20, 40, 335, 20));
    version->setAccessibilityIdentifier("lbVersion");
    auto dropDown = uikit::View::make<GenericTextField>(uikit::Rect(20, 200, 335, 44));
    dropDown->setTag(1);
    dropDown->setAccessibilityIdentifier("txtDropDown");
    dropDown->setPlaceholder("Select User Type");
    auto user = uikit::View::make<GenericTextField>(uikit::Rect(20, 260, 335, 44));
    user->setAccessibilityIdentifier("txtEmail");
    user->setPlaceholder("Username");
    auto password = uikit::View::make<GenericTextField>(uikit::Rect(20, 320, 335, 44));
    password->setAccessibilityIdentifier("txtPassword");
    password->setPlaceholder("Password");
    password->isSecureTextEntry = true;
    auto forgot = uikit::View::make<GenericButton>(uikit::Rect(200, 370, 155, 30));
    forgot->setTag(6);
    forgot->setTitle("Forgot Password?");
    forgot->setAccessibilityIdentifier("btnForgotPassword");
    auto login = uikit::View::make<GenericButton>(uikit::Rect(20, 420, 335, 44));
    login->setTag(-1);
    login->setTitle("Login");
    login->setAccessibilityIdentifier("btnLogin");
    // The controller holds its outlets weakly, so it is the parent view that keeps these alive
    // once the factory and the connectors are gone.
    for (const uikit::ViewPtr& v : std::vector<uikit::ViewPtr>{version, dropDown, user, password, forgot, login}) {
      view->addSubview(v);
    }

    std::weak_ptr<LoginVC> weak = controller;
    login->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->loginClicked(sender);
    }, uikit::kControlEventTouchUpInside);
    forgot->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->btnForgotPasswordClicked(sender);
    }, uikit::kControlEventTouchUpInside);

    contents.controller = controller;
    contents.view = view;
    // The names match the accessibility identifiers set above. Running the first two connectors
    // also does the setup in setLbVersion and setTxtDropDown; the rest only store a pointer. The
    // forgotten-password button has no outlet, since its target is all it needs.
    contents.outlets = {
        {"lbVersion", [controller, version] { controller->setLbVersion(version); }},
        {"txtDropDown", [controller, dropDown] { controller->setTxtDropDown(dropDown); }},
        {"txtEmail", [controller, user] { controller->setTxtEmail(user); }},
        {"txtPassword", [controller, password] { controller->setTxtPassword(password); }},
        {"btnLogin", [controller, login] { controller->setBtnLogin(login); }},
    };
    return contents;
  });
}
