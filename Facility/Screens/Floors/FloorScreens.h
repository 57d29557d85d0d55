// Registers the scenes, nibs and images of the floor selection and
// sensitivity screens in one step for ScreenRegistry.
#pragma once

class FloorScreens {
 public:
  static void registerAll();
};
