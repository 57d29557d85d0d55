/*
 * Builds the level names on first use and never frees them, so references to them stay valid until
 * the process ends.
 */
#include "Facility/Screens/Floors/SensitivityLevel.h"

const std::array<std::string, 3>& SensitivityLevel::texts() {
  static const auto& kTexts = *new std::array<std::string, 3>{"Low", "Medium", "High"};
  return kTexts;
}
