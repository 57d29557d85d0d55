/*
 * Holds the message text in an array built on first use and never freed.
 */
#include "Facility/Widgets/DisplayMessage.h"

const std::array<std::string, 1>& DisplayMessage::texts() {
  static const auto& kTexts = *new std::array<std::string, 1>{
      "Bluetooth Sensitivity has been updated!",
  };
  return kTexts;
}
