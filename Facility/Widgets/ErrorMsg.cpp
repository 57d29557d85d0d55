#include "Facility/Widgets/ErrorMsg.h"

const std::array<std::string, 2>& ErrorMsg::texts() {
  static const std::array<std::string, 2> kTexts = {
      "No internet connection available, Please connect to internet to proceed",
      "Your login cannot be kept on this device, so you stay signed out. Please try again later",
  };
  return kTexts;
}
