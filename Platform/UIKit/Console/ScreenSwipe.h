// The console's "swipe down": a person swipes the screen presented on top
// away, as a sheet is swiped down (the live scanner, a popup); what lies
// beneath stays as it was. A screen that covers the whole display (sign-in,
// an alert) cannot be swiped away, nor one whose presentation keeps it
// (isModalInPresentation, its delegate's refusal: the photo picker, whose
// settings allow no swipe unless a client turns it on).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace uikit {

class ViewController;
class Window;

class ScreenSwipe {
 public:
  // The presented screen a swipe would take away; none when there is none.
  static std::shared_ptr<ViewController> swipeable(const Window& window);
  // Swipes it away (animated); the reason when nothing went.
  static std::optional<std::string> swipeDown(const Window& window);
};

}  // namespace uikit
