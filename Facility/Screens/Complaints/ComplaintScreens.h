// Registers the raised complaint list, the complaint form, the complaint
// filters and the facility task list with their images and nibs, in one
// step for ScreenRegistry.
#pragma once

class ComplaintScreens {
 public:
  static void registerAll();
};
