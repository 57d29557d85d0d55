/*
 * Holds the button and title words in the order of AppAlertCase.
 */
#include "Facility/Widgets/AppAlert.h"

const std::array<std::string, 6>& AppAlert::texts() {
  static const auto& kTexts = *new std::array<std::string, 6>{
      "Alert",
      "Ok",
      "Cancel",
      "Sorry",
      "Success",
      "Confirm",
  };
  return kTexts;
}
