// Registers the access-assignment screen with its cells and success popup
// in one step for ScreenRegistry.
#pragma once

class AccessAssignmentScreens {
 public:
  static void registerAll();
};
