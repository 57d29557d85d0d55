/*
 * Supplies the failure texts from an array built on first use and never freed.
 */
#include "Facility/Widgets/ErrorMsg.h"

const std::array<std::string, 5>& ErrorMsg::texts() {
  // Entries follow the order of ErrorMsgCase. The two adjacent literals of the sign-out text join
  // into one, which makes five.
  static const auto& kTexts = *new std::array<std::string, 5>{
      "No internet connection available, Please connect to internet to proceed",
      "Your login cannot be kept on this device, so you stay signed out. Please try again later",
      "You are signed out, but this device could not store it yet. It is stored as soon as it can be, at the "
      "latest when the app next starts",
      "This device could not keep the invitation. Please try again later",
      "This device could not keep your choice. Please try again later",
  };
  return kTexts;
}
