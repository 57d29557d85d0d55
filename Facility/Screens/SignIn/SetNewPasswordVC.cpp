/*
 * Runs the form that sets a device's first password. The stored user name is filled in when its
 * outlet is connected, and a tap on Submit checks the three fields in form order and sends the
 * request. The reply goes to PasswordForm::finish, which shows the error or records that a
 * password is set and rebuilds the root.
 */
#include "Facility/Screens/SignIn/SetNewPasswordVC.h"

#include <string>

#include "Facility/Screens/SignIn/PasswordForm.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Storyboard.h"

void SetNewPasswordVC::setTxtUsername(const std::shared_ptr<GenericTextField>& field) {
  txtUsername_ = field;
  if (!field) return;
  // The user cannot type here, so the stored name is the field's only source in this code. With
  // none stored, the field is left as it is and an empty one stops at the first check on submit.
  field->setEnabled(false);
  auto stored = UserDefaultsAccess::getString(UserDefaultsKey::username);
  if (!PasswordForm::isEmpty(stored)) field->setText(*stored);
}

void SetNewPasswordVC::btnSubmitClicked(uikit::Control& btn) {
  (void)btn;
  auto userName = txtUsername() ? txtUsername()->text() : std::nullopt;
  auto password = txtPassword() ? txtPassword()->text() : std::nullopt;
  auto confirmation = txtConfirmPassword() ? txtConfirmPassword()->text() : std::nullopt;
  // The name is checked before the pair, so with all three fields empty the alert asks for the
  // user name.
  if (PasswordForm::isEmpty(userName)) return PasswordForm::showFailure(*this, Validation::enterUsername);
  if (auto failure = PasswordForm::pairFailure(password, confirmation)) {
    return PasswordForm::showFailure(*this, *failure);
  }

  auto self = sharedAs<SetNewPasswordVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::wait).rawValue());
  // Held as the base controller type that finish expects, and weakly, so a pending request does
  // not keep the form alive.
  std::weak_ptr<uikit::ViewController> form = self;
  // Both optionals hold a value by now, because the checks above return on a missing one.
  vmLrf->requestSetPassword(*userName, *password, [form](DataResponse<MDLSetPassword> response) {
    // Stored before the tick, so that the new root is no longer this form.
    PasswordForm::finish(form, response, [] {
      // finish runs this only for a reply marked successful; after an error the flag stays
      // untouched.
      UserDefaultsAccess::setValue(platform::Value(true), UserDefaultsKey::isPasswordSet);
    });
  });
}

void SetNewPasswordVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "SetNewPasswordVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<SetNewPasswordVC>();
    auto view = uikit::View::make(uikit::Device::screenBounds());
    auto user = uikit::View::make<GenericTextField>(uikit::Rect(20, 160, 335, 44));
    user->setAccessibilityIdentifier("txtUsername");
    user->setPlaceholder("Username");
    view->addSubview(user);
    auto fields = PasswordForm::addPasswordFields(*view, "btnSubmit");

    std::weak_ptr<SetNewPasswordVC> weak = controller;
    fields.submit->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->btnSubmitClicked(sender);
    }, uikit::kControlEventTouchUpInside);

    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"txtUsername", [controller, user] { controller->setTxtUsername(user); }},
        {"txtPassword", [controller, field = fields.password] { controller->setTxtPassword(field); }},
        {"txtConfirmPassword", [controller, field = fields.confirmation] { controller->setTxtConfirmPassword(field); }},
    };
    return contents;
  });
}
