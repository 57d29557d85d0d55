// Whether a person's touch reaches a view a console command names, decided
// as the phone decides it: the view that takes a touch at the middle of
// what is touchable of the target (its bounds, within each of its
// ancestors'), through every window, presented screen, loader and sheet
// (Application::hitTest). The target, or a view inside it, must be that
// view. A target scrolled out of its list's sight is reached as a person
// reaches it, by scrolling: what lies at its place within the list, and
// then the list itself.
//
// What takes the touch instead is named in the refusal: a loader (a view
// holding a running spinner) by its text, "the screen is busy: Verifying...";
// anything else by its line as dump prints it ("Button #btnBackground").
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace uikit {

class View;
class Window;

class TouchReach {
 public:
  // The view a touch meant for target goes to; none when nothing takes it.
  static std::shared_ptr<View> touched(const View& target, const std::shared_ptr<Window>& window);
  static bool reaches(const View& target, const std::shared_ptr<Window>& window);
  // Why a touch meant for target does not reach it, as one error line
  // without "error: " (named: the target as the person named it); none
  // when it does.
  static std::optional<std::string> refusal(const View& target, const std::shared_ptr<Window>& window,
                                            const std::string& named);
  // The same for a view that passes a touch on to what lies beneath it (the
  // navigation bar, whose items are pressed by name): reached while what
  // takes a touch at its middle is not drawn over it.
  static std::optional<std::string> refusalOver(const View& target, const std::shared_ptr<Window>& window,
                                                const std::string& named);

 private:
  // The refusal naming what lies over target and took the touch (hit).
  static std::string coveredBy(const std::shared_ptr<View>& hit, const View& target, const std::string& name);
};

}  // namespace uikit
