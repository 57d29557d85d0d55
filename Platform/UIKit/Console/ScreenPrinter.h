// Prints what is on screen as an indented text tree: per view a person can
// see its class, identifier, visible texts and enabled state (page dots as
// "page=<current>/<count>", an image-only button by its image name, a
// template image with its tint, the rows of a field's wheel while it is
// up); then the navigation bar of the visible screen (its title view and bar
// items included) and the alert on screen, if any.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

class Button;
class Color;
class View;
class ViewController;
class Window;

class ScreenPrinter {
 public:
  // A text longer than this is shown by its first kShownOfLongText bytes
  // and its length.
  static constexpr std::size_t kLongText = 64 * 1024;
  static constexpr std::size_t kShownOfLongText = 1024;

  // The screen a person sees in the window: the last controller of the
  // presentation chain that is not an alert (the alert is printed apart).
  static std::shared_ptr<ViewController> visibleScreen(const Window& window);
  // The alert controller on top of the window, if any.
  static std::shared_ptr<ViewController> visibleAlert(const Window& window);
  // The visible screen with navigation and tab containers descended to the
  // controller whose content is showing.
  static std::shared_ptr<ViewController> shownController(const Window& window);
  // A screen presented over the whole display (sign-in), not as a popup or
  // a sheet that leaves the screen beneath in sight.
  static bool coversTheDisplay(const ViewController& screen);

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
  // The screen's navigation bar as one line, "navigation: ..."; empty
  // when it has none on show.
  static std::string navigationLine(const ViewController& screen);
  // The alert on screen as one line, "alert: ..."; empty without one.
  static std::string alertLine(const Window& window);

  // The text with every control character (C0, DEL and C1) and every
  // bidirectional control (platform::Utf8::isBidiControl) written as an
  // escape: \n, \r and \t, the others as \u and four hex digits ("\u001b",
  // "\u0000", "\u202e"); the rest as it is. Texts from outside (a server's,
  // a radio file's) reach the terminal only so, that none of their bytes
  // moves the cursor, clears the screen, retitles the window or turns the
  // text around it backwards. With keepLineBreaks,
  // "\n" stays a line break: for whole blocks of output.
  static std::string escaped(std::string_view text, bool keepLineBreaks = false);
  // A text in double quotes, escaped as above and \" for a quote; a long one
  // cut (above).
  static std::string quote(const std::string& text);
  // A secure field's text as it shows: one "*" per character.
  static std::string masked(const std::string& text);
  // A colour as a person names it: "white", "gray", "green", "dark blue".
  static std::string colourName(const Color& colour);

  static std::string print(const Window& window);
  // A view's tree on one line, its lines trimmed and joined by "; ".
  static std::string flatten(const View& view);
  // A view's own line of the tree, without its indent or what lies below it;
  // empty for one the tree leaves out.
  static std::string ownLine(const View& view);
  static std::string printView(const View& view, int depth = 0);
};

}  // namespace uikit
