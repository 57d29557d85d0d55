/*
 * Takes an invitation code through to a phone that has joined. The code is decoded and its fields
 * are stored, then the server is asked to verify it; a good reply stores the invited person, shows
 * success, fetches the logo and switches the root screen. A failed step stops the chain, except
 * for the logo, which is optional. The steps after the request are static and hold the screen
 * weakly, and what later steps need travels in the reply or through the user defaults.
 */
#include "Facility/Screens/SignIn/InviteVC.h"

#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Services/VMGlobal.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Support/StringHelpers.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/HudAlert.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Facility/Widgets/Validation.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Responder.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

// Matched only as a whole, so a lone "@" or "#" inside a field does not split it.
constexpr const char* kSeparator = "@#$";

// Drops leading and trailing white space and line breaks, code point by code
// point, as the blank test counts them.
std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    // At least one byte is taken even where no sequence length is found, so the loop moves on
    // through malformed text.
    const std::size_t n = std::max<std::size_t>(1, platform::Utf8::sequenceLength(text, begin));
    if (!platform::Utf8::isBlank(std::string_view(text).substr(begin, n))) break;
    begin += n;
  }
  while (end > begin) {
    // Walks back over continuation bytes (10xxxxxx) to the byte that starts the code point. For
    // the two bytes C2 A0 it begins at A0, steps back to C2 and tests both together. Text that is
    // all blank never gets here, as the first loop has already moved begin up to end.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!platform::Utf8::isBlank(std::string_view(text).substr(start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Empty pieces are kept: "a@#$@#$c" gives "a", "" and "c", and an empty text gives one empty
// piece. The caller relies on this to notice a blank field instead of having later fields move up.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Erases every occurrence wherever it stands, searching from the start after each one. The prefix
// must not be empty: an empty one is found at 0 each time and the loop would not end.
std::string withoutPrefix(std::string text, const std::string& prefix) {
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

}  // namespace

void InviteVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  TarneloBLE::shared().removeKeychain();
}

void InviteVC::btnVerifyClicked() { verifyInvitation(); }

void InviteVC::verifyInvitation() {
  if (auto editing = uikit::Responder::currentFirstResponder()) editing->resignFirstResponder();
  auto field = txtCode();
  // A missing field, no text and blank text all end in the same alert, and nothing is stored or
  // sent.
  const auto code = field ? field->text() : std::nullopt;
  if (!code || platform::Utf8::isBlank(*code)) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Sorry).rawValue(),
                              Validation(Validation::invitationCodeIsBlank).rawValue(),
                              uikit::AlertControllerStyle::kAlert, {AAction::Ok});
    return;
  }
  // Has to come before the request, which depends on the server address stored here. On false the
  // user has already been shown an alert, so there is nothing more to report.
  if (!storeInvitationFields(*code)) return;

  auto self = sharedAs<InviteVC>();
  AppLoader::shared().showWithMessage(self, LoaderMsg(LoaderMsg::verifying).rawValue());
  std::weak_ptr<InviteVC> weakSelf = self;
  // The server gets the code as it was typed, not the decoded fields.
  vmVerifySecurity->requestVerifySecurityCode(
      *code, [weakSelf](DataResponse<MDLVerifySecurity> response) { handleVerifyReply(weakSelf, response); });
}

void InviteVC::showInvalidCode() {
  AlertPresenter::showAlert(*this, AppAlert(AppAlert::Alert).rawValue(),
                            Validation(Validation::invalidInvitationCode).rawValue(),
                            uikit::AlertControllerStyle::kAlert, {AAction::Ok});
}

bool InviteVC::storeInvitationFields(const std::string& code) {
  const std::string plain = StringHelpers::decryptedInvitationCode(code);
  const auto parts = split(plain, kSeparator);
  // Fewer than three fields make the code invalid; further ones are ignored, so "a@#$b@#$c@#$d"
  // stores a, b and c.
  if (plain.empty() || parts.size() < 3) {
    showInvalidCode();
    return false;
  }
  // All three are checked before the write, so an invalid code leaves the values of an earlier one
  // untouched.
  for (std::size_t i = 0; i < 3; ++i) {
    if (platform::Utf8::isBlank(parts[i])) {
      showInvalidCode();
      return false;
    }
  }
  // The code's three fields name one server and tenant: stored in one write.
  // Unstored (the preferences' folder locked past the wait, a full disk),
  // the request would go to no server at all.
  if (!UserDefaultsAccess::setValues({{UserDefaultsKey::serverUrl.value, platform::Value(parts[0])},
                                      {UserDefaultsKey::tenantId.value, platform::Value(parts[1])},
                                      {UserDefaultsKey::forgotPasswordId.value, platform::Value(parts[2])}})
           .ok()) {
    showInvitationNotKept(*this);
    return false;
  }
  return true;
}

// Static and given its controller, so that both the instance's own check and the static reply
// handler can use it.
void InviteVC::showInvitationNotKept(uikit::ViewController& on) {
  AlertPresenter::showAlert(on, AppAlert(AppAlert::Sorry).rawValue(), ErrorMsg(ErrorMsg::invitationNotKept).rawValue(),
                            uikit::AlertControllerStyle::kAlert, {AAction::Ok});
}

// Separates three outcomes: no usable reply, a reply that refuses the code, shown with the
// server's own message, and success. A missing success flag counts as a refusal.
void InviteVC::handleVerifyReply(const std::weak_ptr<InviteVC>& screen,
                                 const DataResponse<MDLVerifySecurity>& response) {
  // Alerts fall back to the top screen when this one is gone.
  auto self = screen.lock();
  if (!response.value) {
    showResponseErrorAlert(self, std::nullopt, {AAction::Ok}, nullptr, response);
    return;
  }
  const MDLVerifySecurity& reply = *response.value;
  if (!reply.IsSuccess.value_or(false)) {
    showResponseErrorAlert(self, reply.Message, {AAction::Ok}, nullptr, response);
    return;
  }
  // The invited person, in one write: the flag never stands without them.
  // Unstored, the phone has not joined: told so, not told success.
  if (!UserDefaultsAccess::setValues(
           {{UserDefaultsKey::isPasswordSet.value, platform::Value(reply.IsPasswordSet.value_or(false))},
            {UserDefaultsKey::emailId.value, platform::Value(reply.EmailId.value_or(""))},
            {UserDefaultsKey::username.value, platform::Value(reply.Username.value_or(""))},
            {UserDefaultsKey::isUserInvited.value, platform::Value(true)}})
           .ok()) {
    if (self) showInvitationNotKept(*self);
    return;
  }
  // The logo is fetched only once the success display reports back. Screen and reply are captured
  // by copy, because the references passed in may not outlive this call.
  HudAlert::showSuccess([screen, reply](bool) { fetchFacilityLogo(screen, reply); });
}

void InviteVC::fetchFacilityLogo(const std::weak_ptr<InviteVC>& screen, const MDLVerifySecurity& reply) {
  // If the screen has gone by now, the chain ends here without a logo request or a root change;
  // the values already stored remain.
  if (!screen.lock()) return;
  AppLoader::shared().show();
  auto vmGlobal = std::make_shared<VMGlobal>();
  // Without a usable logo reply the phone has still joined: finish anyway
  // rather than leave the user on a screen the root choice no longer shows.
  auto failed = [reply] {
    platform::LogInfo("API call failed or success flag is false.");
    completeOnboarding(reply);
  };
  vmGlobal->requestGetImage(
      [vmGlobal, reply, failed](DataResponse<MDLGetImage> response) {
        if (!response.value || !response.value->isSuccess.value_or(false)) {
          failed();
          return;
        }
        const auto& image = response.value->docImage;
        // The prefix is removed before trimming, so white space that followed it goes too: the
        // prefix, a space, "abc" and a line break are stored as "abc". An absent or empty image
        // leaves a previously saved one in place. Neither case holds up the joining.
        if (image && !image->empty()) {
          auto& defaults = platform::UserDefaults::standard();
          (void)defaults.setObject(platform::Value(trimmed(withoutPrefix(*image, kImagePrefix))), "savedImage");
          defaults.synchronize();
        } else {
          platform::LogInfo("Base64 string is empty or nil.");
        }
        completeOnboarding(reply);
      },
      failed);
}

// The root is switched before the toast is requested. Without a current session only the toast is
// shown, with "Success" when the reply carries no message.
void InviteVC::completeOnboarding(const MDLVerifySecurity& reply) {
  if (auto session = LocalStorage::currentSession()) session->setRootViewController();
  AppToastAlert::show(ToastPosition::bottom, reply.Message.value_or("Success"));
}

void InviteVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "InviteVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<InviteVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    auto view = uikit::View::make(screen);
    // Leaves a margin of 20 on both sides: on a screen 375 wide the field is 375 - 40 = 335 wide.
    auto field = uikit::View::make<uikit::TextField>(uikit::Rect(20, 200, screen.size.width - 40, 44));
    field->setPlaceholder("Invitation code");
    field->setAccessibilityIdentifier("txtCode");
    field->textContentType = uikit::TextContentType::kOneTimeCode;
    auto verify = uikit::Button::withType(uikit::ButtonType::kCustom);
    verify->setFrame(uikit::Rect(20, 270, screen.size.width - 40, 44));
    verify->setTitle("Verify");
    view->addSubview(field);
    view->addSubview(verify);
    // Used by the button's action and by the outlet setters, so neither keeps the controller
    // alive; contents.controller is what holds it until the scene is handed over.
    std::weak_ptr<InviteVC> weak = controller;
    verify->addTarget(controller, [weak](uikit::Control&) {
      if (auto c = weak.lock()) c->btnVerifyClicked();
    }, uikit::kControlEventTouchUpInside);
    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"txtCode", [weak, field] { if (auto c = weak.lock()) c->setTxtCode(field); }},
        {"btnVerify", [weak, verify] { if (auto c = weak.lock()) c->setBtnVerify(verify); }},
    };
    return contents;
  });
}
