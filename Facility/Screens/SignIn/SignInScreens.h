// Registers the "Main" storyboard's screens: the invitation code, landing,
// sign-in and password screens, in one step for ScreenRegistry.
#pragma once

class SignInScreens {
 public:
  static void registerAll();
};
