// The one place that registers every storyboard scene and nib of the app:
// the program, the scenario runner and the screen tests all start here.
#pragma once

class ScreenRegistry {
 public:
  // Every scene, nib and image of the screens, then the scenes' classes as
  // the program's own.
  static void registerAll();
};
