// Failure texts that are not the server's: no network, a login the device
// cannot keep.
#pragma once

#include <array>
#include <string>

#include "Facility/Widgets/StringBackedEnum.h"

enum class ErrorMsgCase {
  noInternet,
  loginNotKept,
};

class ErrorMsg : public StringBackedEnum<ErrorMsg, ErrorMsgCase, 2> {
 public:
  using Case = ErrorMsgCase;
  using StringBackedEnum::StringBackedEnum;
  static constexpr Case noInternet = Case::noInternet;
  static constexpr Case loginNotKept = Case::loginNotKept;
  static const std::array<std::string, 2>& texts();
};
