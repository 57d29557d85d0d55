/*
 * Lets the user pick one of three sensitivity levels and saves it for the tap-and-go engine.
 * Connecting the field shows the saved level, and viewDidLoad then builds a picker that starts
 * from the field's text. A pick only changes level; the save button writes it to the preferences,
 * passes it to the engine if the write succeeded, and leaves the screen once the success message
 * calls back.
 */
#include "Facility/Screens/Floors/SensitivityVC.h"

#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/DisplayMessage.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/HudAlert.h"
#include "Facility/Widgets/TextFieldDecor.h"
#include "Facility/Widgets/TextFieldInput.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Storyboard.h"

// viewDidLoad reads the text set here as the picker's current entry, so the field has to be
// connected before it runs.
void SensitivityVC::setTxtBuilding(const std::shared_ptr<uikit::TextField>& field) {
  txtBuilding_ = field;
  if (field) showSavedSensitivity();
}

// Looks for the level whose stored text equals the saved one: "2" matches Medium, the case at
// index 1. If nothing is saved or nothing matches, the field shows Low and level is left alone;
// while it is unset, saveSensitivity uses Low as well.
void SensitivityVC::showSavedSensitivity() {
  auto field = txtBuilding();
  if (!field) return;
  const auto stored = UserDefaultsAccess::getString(UserDefaultsKey::sensitivity);
  for (std::size_t i = 0; stored && i < SensitivityLevel::caseCount(); ++i) {
    SensitivityLevel candidate(static_cast<SensitivityLevel::Case>(i));
    if (candidate.storedText() == *stored) {
      level = candidate;
      field->setText(candidate.rawValue());
      return;
    }
  }
  field->setText(SensitivityLevel(SensitivityLevel::Low).rawValue());
}

void SensitivityVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  setTitle("Settings");
  auto field = txtBuilding();
  if (!field) return;
  TextFieldDecor::setRightImageNamed(*field, "ddl_arrow", 10);
  auto input = TextFieldInput::of(field);
  input->setTypeDisable("true");
  std::vector<TextFieldInput::Row> rows;
  // The rows follow the order of texts(), on which the callback below relies: row 1 is Medium, row
  // 2 High and any other Low.
  for (const auto& text : SensitivityLevel::texts()) rows.emplace_back(text);
  const std::string current = field->text().value_or("");
  std::weak_ptr<SensitivityVC> weakSelf = sharedAs<SensitivityVC>();
  input->setListPickerInput(std::move(rows), current.empty() ? std::string("Low") : current,
                            [weakSelf](const std::string&, long row, long) {
                              auto self = weakSelf.lock();
                              if (!self) return;
                              self->level = row == 1   ? SensitivityLevel(SensitivityLevel::Medium)
                                            : row == 2 ? SensitivityLevel(SensitivityLevel::High)
                                                       : SensitivityLevel(SensitivityLevel::Low);
                            });
}

void SensitivityVC::btnSaveClicked() { saveSensitivity(); }

void SensitivityVC::saveSensitivity() {
  // Saving without a pick stores the level found on opening, or Low if there was none.
  const SensitivityLevel chosen = level.value_or(SensitivityLevel(SensitivityLevel::Low));
  // The screen's text and the engine's number are one choice: one write.
  // Unstored (the preferences' folder locked past the wait, a full disk), the
  // engine keeps the stored level it reloads on every scan, and the person
  // stays here, told so.
  if (!UserDefaultsAccess::setValues({{UserDefaultsKey::sensitivity.value, platform::Value(chosen.storedText())},
                                      {"com.tarnelo.ble.sensitivity", platform::Value(chosen.storedInteger())}})
           .ok()) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Sorry).rawValue(), ErrorMsg(ErrorMsg::choiceNotKept).rawValue(),
                              uikit::AlertControllerStyle::kAlert, {AAction::Ok});
    return;
  }
  // Set only after the write, so the running engine does not get ahead of the stored level.
  TarneloBLE::shared().sensitityLevel = chosen.storedInteger();
  std::weak_ptr<SensitivityVC> weakSelf = sharedAs<SensitivityVC>();
  // If the screen is gone when the message calls back, both the pop and the toast are skipped.
  HudAlert::showSuccess([weakSelf](bool) {
    if (auto self = weakSelf.lock()) self->finishSave();
  });
}

// The toast does not depend on this screen, so it can follow the pop, and it appears even without
// a navigation controller.
void SensitivityVC::finishSave() {
  if (auto navigation = navigationController()) navigation->popViewController(true);
  AppToastAlert::show(ToastPosition::bottom, DisplayMessage(DisplayMessage::sensitivityUpdated).rawValue());
}

void SensitivityVC::registerScene() {
  uikit::Storyboard::registerScene(kStoryboard, "SensitivityVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<SensitivityVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    auto view = uikit::View::make(screen);
    auto field = uikit::View::make<uikit::TextField>(uikit::Rect(20, 130, screen.size.width - 40, 40));
    field->setAccessibilityIdentifier("txtBuilding");
    auto save = uikit::Button::withType(uikit::ButtonType::kCustom);
    save->setFrame(uikit::Rect(20, 200, screen.size.width - 40, 44));
    save->setTitle("Save");
    view->addSubview(field);
    view->addSubview(save);
    std::weak_ptr<SensitivityVC> weak = controller;
    // The controller's view holds the button, so a strong reference in its action would keep the
    // controller alive in a cycle.
    save->addTarget(controller, [weak](uikit::Control&) {
      if (auto c = weak.lock()) c->btnSaveClicked();
    }, uikit::kControlEventTouchUpInside);
    contents.controller = controller;
    contents.view = view;
    contents.outlets = {
        {"txtBuilding", [weak, field] { if (auto c = weak.lock()) c->setTxtBuilding(field); }},
        {"btnSave", [weak, save] { if (auto c = weak.lock()) c->setBtnSave(save); }},
    };
    return contents;
  });
}
