// Registers the visitor form and its row nib in one step for ScreenRegistry.
#pragma once

class VisitorScreens {
 public:
  static void registerAll();
};
