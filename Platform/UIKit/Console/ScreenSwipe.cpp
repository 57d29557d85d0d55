/*
 * Finds the presented screen a swipe down would close, and performs that swipe. Both functions go
 * through the same checks in the same order: no alert, a screen presented by another, not one
 * covering the display. Then one only asks the presentation controller, while the other has it
 * act. Nothing is kept between calls, so swipeDown checks everything afresh.
 */
#include "Platform/UIKit/Console/ScreenSwipe.h"

#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/PresentationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

std::shared_ptr<ViewController> ScreenSwipe::swipeable(const Window& window) {
  // Must come first: visibleScreen skips alerts, so without this the screen beneath an alert would
  // be offered.
  if (ScreenPrinter::visibleAlert(window)) return nullptr;
  auto top = ScreenPrinter::visibleScreen(window);
  if (!top || !top->presentingViewController() || ScreenPrinter::coversTheDisplay(*top)) return nullptr;
  // Offered only when the swipe would take it: one that keeps itself (the
  // photo picker unless its settings allow the swipe) is closed by its own
  // buttons.
  auto presentation = top->presentationController();
  if (!presentation || !presentation->allowsSwipeToDismiss()) return nullptr;
  return top;
}

std::optional<std::string> ScreenSwipe::swipeDown(const Window& window) {
  if (ScreenPrinter::visibleAlert(window)) return std::string("an alert is on screen; use alert <action title>");
  auto top = ScreenPrinter::visibleScreen(window);
  if (!top || !top->presentingViewController()) {
    return std::string("no screen is presented over another: there is nothing to swipe away (tap Back goes back)");
  }
  const std::string name = top->className();
  if (ScreenPrinter::coversTheDisplay(*top)) {
    std::string reason = name;
    reason += " covers the whole display: a swipe does not take it away";
    return reason;
  }
  auto presentation = top->presentationController();
  // The condition itself does the swipe, so it stays after every other check; false means the
  // screen was kept.
  if (!presentation || !presentation->userSwipeToDismiss()) {
    std::string reason = name;
    reason += " stays: it does not let a swipe take it away now";
    return reason;
  }
  // No reason means the swipe was taken.
  return std::nullopt;
}

}  // namespace uikit
