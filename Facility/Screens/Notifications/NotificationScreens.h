// Registers the broadcast-notification list in one step for ScreenRegistry.
#pragma once

class NotificationScreens {
 public:
  static void registerAll();
};
