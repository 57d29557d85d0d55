/*
 * Holds the loader captions in the order in which LoaderMsgCase lists its cases.
 */
#include "Facility/Widgets/LoaderMsg.h"

const std::array<std::string, 4>& LoaderMsg::texts() {
  static const auto& kTexts = *new std::array<std::string, 4>{
      "Please wait...",
      "Verifying...",
      "Authenticating...",
      "Connecting...",
  };
  return kTexts;
}
