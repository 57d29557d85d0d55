// The app's storyboards; a scene's identifier is its screen's class name.
#pragma once

#include <memory>
#include <string>

#include "Platform/UIKit/ViewController.h"

enum class StoryboardName { main, facilityAdmin, user, tenantAdmin };

namespace Storyboards {
std::string rawValue(StoryboardName name);
// The scene named after the class, when it makes a controller of that
// class; none for a missing storyboard or scene, or a controller of another
// class under that name.
uikit::ViewControllerPtr instantiateScreen(StoryboardName storyboard, const std::string& className);
}  // namespace Storyboards
