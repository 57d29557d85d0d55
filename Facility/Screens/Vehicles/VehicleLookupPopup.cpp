/*
 * Turns a lookup reply into the popup to present, filled in and styled but not yet shown;
 * presenting it is left to the caller. Either function can return null, so the caller must check
 * before presenting.
 */
#include "Facility/Screens/Vehicles/VehicleLookupPopup.h"

#include "Facility/Screens/Vehicles/ScanResultFailedPopupVC.h"
#include "Facility/Screens/Vehicles/ScanResultPopupVC.h"
#include "Facility/Screens/Vehicles/SendNotificationSuccessPopupVC.h"

// Presenting over the current context keeps the presenter's view visible beneath the popup's
// translucent background.
void VehicleLookupPopup::style(const uikit::ViewControllerPtr& popup) {
  popup->modalPresentationStyle = uikit::ModalPresentationStyle::kOverCurrentContext;
  popup->modalTransitionStyle = uikit::ModalTransitionStyle::kCrossDissolve;
}

uikit::ViewControllerPtr VehicleLookupPopup::forReply(const VehicleDetailsModel& reply, Actions actions) {
  if (reply.isSuccess.value_or(false)) {
    // A successful reply without an owner gives no popup at all, not the failure one.
    if (!reply.empList || reply.empList->empty()) return nullptr;
    auto popup = uikit::ViewController::instantiateFromStoryboard<ScanResultPopupVC>(kStoryboard);
    if (!popup) return nullptr;
    // Only the first owner is used, even when the list holds more.
    popup->objEmp = reply.empList->front();
    popup->vehicleNumber = reply.vehicleNumber.value_or("");
    popup->showSuccessPopup = std::move(actions.showSuccessPopup);
    style(popup);
    return popup;
  }
  auto popup = uikit::ViewController::instantiateFromStoryboard<ScanResultFailedPopupVC>(kStoryboard);
  if (!popup) return nullptr;
  // Must be set before the view loads, because viewDidLoad copies it into the label once.
  popup->faildMessage = reply.message.value_or("");
  popup->actionScanAgain = std::move(actions.scanAgain);
  popup->actionAddManually = std::move(actions.addManually);
  style(popup);
  return popup;
}

uikit::ViewControllerPtr VehicleLookupPopup::notificationSent(const std::string& message,
                                                              std::function<void()> messageDisplayed) {
  auto popup = uikit::ViewController::instantiateFromStoryboard<SendNotificationSuccessPopupVC>(kStoryboard);
  if (!popup) return nullptr;
  popup->successMessage = message;
  popup->messageDisplayed = std::move(messageDisplayed);
  style(popup);
  return popup;
}
