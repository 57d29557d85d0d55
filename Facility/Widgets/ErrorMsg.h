// Failure texts that are not the server's: no network, a login the device
// cannot keep, a sign-out it has yet to store, an invitation or a setting
// it cannot keep.
#pragma once

#include <array>
#include <string>

#include "Facility/Widgets/StringBackedEnum.h"

enum class ErrorMsgCase {
  noInternet,
  loginNotKept,
  signOutNotStored,
  invitationNotKept,
  choiceNotKept,
};

class ErrorMsg : public StringBackedEnum<ErrorMsg, ErrorMsgCase, 5> {
 public:
  using Case = ErrorMsgCase;
  using StringBackedEnum::StringBackedEnum;
  static constexpr Case noInternet = Case::noInternet;
  static constexpr Case loginNotKept = Case::loginNotKept;
  static constexpr Case signOutNotStored = Case::signOutNotStored;
  static constexpr Case invitationNotKept = Case::invitationNotKept;
  static constexpr Case choiceNotKept = Case::choiceNotKept;
  static const std::array<std::string, 5>& texts();
};
