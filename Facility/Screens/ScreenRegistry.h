// The one place that registers every storyboard scene and nib of the app:
// the program, the scenario runner and the screen tests all start here.
#pragma once

class ScreenRegistry {
 public:
  // Each feature folder's scenes, nibs and images, then the scenes' classes
  // as the program's own.
  static void registerAll();
};
