// Registers the role switch, which every dashboard opens, and the artwork
// several features share, in one step for ScreenRegistry.
#pragma once

class CommonScreens {
 public:
  static void registerAll();
};
