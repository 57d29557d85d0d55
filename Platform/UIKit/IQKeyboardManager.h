// Stand-in for the keyboard-avoidance library: its shared settings.
#pragma once

#include <optional>
#include <string>

#include "Platform/UIKit/Color.h"

namespace uikit {

// Holds keyboard settings in one process-wide object, created on first use and never destroyed.
// reset assigns a freshly built object over it, so references stay valid while the fields return
// to their defaults.
class IQKeyboardManager {
 public:
  static IQKeyboardManager& shared() {
    static auto& manager = *new IQKeyboardManager();
    return manager;
  }
  bool enable = false;
  bool shouldResignOnTouchOutside = false;
  bool enableAutoToolbar = true;
  std::optional<Color> toolbarTintColor;
  std::string toolbarDoneBarButtonItemText;
  double keyboardDistanceFromTextField = 10;
  void reset() { *this = IQKeyboardManager(); }
};

}  // namespace uikit
