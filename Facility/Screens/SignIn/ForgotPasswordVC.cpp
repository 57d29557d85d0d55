/*
 * Checks the reset form, sends the request and leaves the reply to PasswordForm, which also builds
 * the password fields and shows the failures. The checks run in a fixed order: code, password
 * pair, stored e-mail address. The first one to fail ends the attempt, before the loader appears
 * or anything is sent.
 */
#include "Facility/Screens/SignIn/ForgotPasswordVC.h"

#include <string>

#include "Facility/Screens/SignIn/PasswordForm.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Responder.h"
#include "Platform/UIKit/Storyboard.h"

void ForgotPasswordVC::btnForgetPasswordClicked(uikit::Control& sender) {
  (void)sender;
  // Ends editing before the texts are read and before an alert or the loader appears.
  if (auto editing = uikit::Responder::currentFirstResponder()) editing->resignFirstResponder();
  // An unconnected field reads as no text. The request below dereferences these values, so the
  // checks must come first and turn absent ones away.
  auto code = txtOTP() ? txtOTP()->text() : std::nullopt;
  auto password = txtPassword() ? txtPassword()->text() : std::nullopt;
  auto confirmation = txtConfirmPassword() ? txtConfirmPassword()->text() : std::nullopt;
  if (PasswordForm::isEmpty(code)) return PasswordForm::showFailure(*this, Validation::enterOTP);
  if (auto failure = PasswordForm::pairFailure(password, confirmation)) {
    return PasswordForm::showFailure(*this, *failure);
  }
  // The address is not asked for in the form; it comes from what the invitation stored, so the
  // user cannot correct a missing one here.
  auto emailId = UserDefaultsAccess::getString(UserDefaultsKey::emailId);
  if (PasswordForm::isEmpty(emailId)) return PasswordForm::showFailure(*this, Validation::emailIdNotFound);

  auto self = sharedAs<ForgotPasswordVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::wait).rawValue());
  // The reply may arrive after the form has closed; the weak reference lets it go in the meantime.
  std::weak_ptr<uikit::ViewController> form = self;
  vmLrf->requestResetPassword(*emailId, *code, *password, [form](DataResponse<MDLResetPassword> response) {
    PasswordForm::finish(form, response);
  });
}

void ForgotPasswordVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "ForgotPasswordVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<ForgotPasswordVC>();
    auto view = uikit::View::make(uikit::Device::screenBounds());
    auto code = uikit::View::make<GenericTextField>(uikit::Rect(20, 160, 335, 44));
    code->setAccessibilityIdentifier("txtOTP");
    // Tells the system that a one-time code belongs here, so the keyboard can offer one it has
    // received.
    code->textContentType = uikit::TextContentType::kOneTimeCode;
    code->setPlaceholder("OTP");
    view->addSubview(code);
    auto fields = PasswordForm::addPasswordFields(*view, "btnForgetPassword");

    // The controller keeps its view and the view keeps the button, so a strong capture in the
    // button's action would keep all three alive for good.
    std::weak_ptr<ForgotPasswordVC> weak = controller;
    fields.submit->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->btnForgetPasswordClicked(sender);
    }, uikit::kControlEventTouchUpInside);

    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"txtOTP", [controller, code] { controller->setTxtOTP(code); }},
        {"txtPassword", [controller, field = fields.password] { controller->setTxtPassword(field); }},
        {"txtConfirmPassword", [controller, field = fields.confirmation] { controller->setTxtConfirmPassword(field); }},
    };
    return contents;
  });
}
