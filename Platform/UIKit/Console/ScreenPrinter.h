// Prints what is on screen as an indented text tree: per view a person can
// see its class, identifier, visible texts and enabled state (page dots as
// "page=<current>/<count>", an image-only button by its image name); then
// the navigation bar of the visible screen (its title view and bar items
// included) and the alert on screen, if any.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace uikit {

class Button;
class View;
class ViewController;
class Window;

class ScreenPrinter {
 public:
  // The screen a person sees in the window: the last controller of the
  // presentation chain that is not an alert (the alert is printed apart).
  static std::shared_ptr<ViewController> visibleScreen(const Window& window);
  // The alert controller on top of the window, if any.
  static std::shared_ptr<ViewController> visibleAlert(const Window& window);
  // The visible screen with navigation and tab containers descended to the
  // controller whose content is showing.
  static std::shared_ptr<ViewController> shownController(const Window& window);

  // Views lying over the shown screen's own view inside its containers (a
  // popup overlay on the navigation controller's view, a view on the
  // window), bars aside, in drawing order: a person sees them on top.
  static std::vector<std::shared_ptr<View>> overlays(const Window& window);

  // Whether a person can see the view, given that its superview is seen:
  // neither hidden nor fully transparent, shown by its parent (a text
  // field's side views follow their modes), and not placed wholly outside
  // the window or a clipping ancestor, unless a scroll view in between can
  // bring it into sight.
  static bool isSeen(const View& view);
  // The name of the image a button shows: its image's, else its background
  // image's, else "close" for a close button; empty when it shows none.
  static std::string imageName(const Button& button);

  // The tree's first line for a screen: "screen: <class>" and its title.
  static std::string screenLine(const ViewController& screen);
  // The alert on screen as one line, "alert: ..."; empty without one.
  static std::string alertLine(const Window& window);

  static std::string print(const Window& window);
  static std::string printView(const View& view, int depth = 0);
};

}  // namespace uikit
