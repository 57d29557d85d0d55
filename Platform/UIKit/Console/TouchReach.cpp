#include "Platform/UIKit/Console/TouchReach.h"

#include <algorithm>
#include <vector>

#include "Platform/UIKit/ActivityIndicatorView.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

Rect intersection(const Rect& a, const Rect& b) {
  const double x = std::max(a.minX(), b.minX());
  const double y = std::max(a.minY(), b.minY());
  const double right = std::min(a.maxX(), b.maxX());
  const double bottom = std::min(a.maxY(), b.maxY());
  if (right <= x || bottom <= y) return Rect(x, y, 0, 0);
  return Rect(x, y, right - x, bottom - y);
}

// What of the view a touch can land on, in window coordinates: its bounds
// within those of each ancestor that clips, and the window's (see
// View::hitTest).
Rect touchable(const View& v) {
  Rect r = v.convertRectToView(v.bounds(), nullptr);
  for (auto p = v.superview(); p; p = p->superview()) {
    if (p->clipsToBounds() || !p->superview()) r = intersection(r, p->convertRectToView(p->bounds(), nullptr));
  }
  return r;
}

Point centreOf(const View& v) { return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr); }

// Where a person touches the view: the middle of what of it can be
// touched, else its centre.
Point touchPoint(const View& v) {
  const Rect r = touchable(v);
  return r.isEmpty() ? centreOf(v) : Point{r.midX(), r.midY()};
}

bool within(const std::shared_ptr<View>& hit, const View& target) {
  return hit && (hit.get() == &target || hit->isDescendantOfView(target));
}

// v's ancestors, outermost first, then v.
std::vector<const View*> chainTo(const View& v) {
  std::vector<const View*> chain;
  for (auto p = v.superview(); p; p = p->superview()) chain.push_back(p.get());
  std::reverse(chain.begin(), chain.end());
  chain.push_back(&v);
  return chain;
}

// Whether hit is drawn over target: later in the drawing order and not one
// of its ancestors. One in another window lies over it, as the hit test
// tries the frontmost window first.
bool drawnOver(const View& hit, const View& target) {
  const auto h = chainTo(hit);
  const auto t = chainTo(target);
  std::size_t k = 0;
  while (k < h.size() && k < t.size() && h[k] == t[k]) ++k;
  if (k == 0) return true;
  if (k == h.size() || k == t.size()) return false;
  const auto& siblings = h[k - 1]->subviews();
  auto at = [&](const View* v) {
    return std::find_if(siblings.begin(), siblings.end(), [v](const ViewPtr& s) { return s.get() == v; });
  };
  return at(h[k]) > at(t[k]);
}

bool holdsRunningSpinner(const std::shared_ptr<View>& view) {
  bool found = false;
  TargetFinder::eachSeen(view, [&found](const std::shared_ptr<View>& v) {
    auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(v);
    found |= spinner && spinner->isAnimating();
    return !found;
  });
  return found;
}

// The texts a person reads on the view, joined by blanks.
std::string textsOn(const std::shared_ptr<View>& view) {
  std::string text;
  TargetFinder::eachSeen(view, [&text](const std::shared_ptr<View>& inner) {
    if (auto words = TargetFinder::shownText(*inner); !words.empty()) text += (text.empty() ? "" : " ") + words;
    return true;
  });
  return text;
}

// The view as dump prints it, with the first text on it when its line
// shows none (a plain box of a popup); a plain box without text by what it
// holds (the heads-up display's tick).
std::string described(const std::shared_ptr<View>& view) {
  std::string line = ScreenPrinter::ownLine(*view);
  if (line.empty()) line = view->className();
  if (line == "View" && view->subviews().size() == 1 && TargetFinder::textsShown(*view).empty()) {
    return described(view->subviews().front());
  }
  if (line.find('"') == std::string::npos) {
    std::string first;
    TargetFinder::eachSeen(view, [&first](const std::shared_ptr<View>& inner) {
      if (first.empty()) first = TargetFinder::shownText(*inner);
      return first.empty();
    });
    if (!first.empty()) line.append(" ").append(ScreenPrinter::quote(first));
  }
  return line;
}

// The presented screen whose view, or the container it is presented in,
// the view is; none for any other view.
std::shared_ptr<ViewController> presentedScreen(const std::shared_ptr<View>& view) {
  auto screen = view->owningViewController();
  if (!screen && view->subviews().size() == 1) screen = view->subviews().front()->owningViewController();
  return screen && screen->presentingViewController() ? screen : nullptr;
}

}  // namespace

std::shared_ptr<View> TouchReach::touched(const View& target, const std::shared_ptr<Window>& window) {
  const Point point = touchPoint(target);
  // A list shows the target's place once scrolled to it: what lies there
  // within the list, then what a touch on the list reaches.
  for (auto p = target.superview(); p; p = p->superview()) {
    if (!std::dynamic_pointer_cast<ScrollView>(p) || touchable(*p).contains(point)) continue;
    const auto inside = p->hitTestSubviews(p->convertPointFromView(centreOf(target), nullptr));
    if (!within(inside, target)) return inside;
    // Where the list shows, a touch reaches it (any of its rows): scrolled,
    // the target is what lies there.
    const auto list = touched(*p, window);
    return within(list, *p) ? inside : list;
  }
  return Application::shared().hitTest(point, window);
}

bool TouchReach::reaches(const View& target, const std::shared_ptr<Window>& window) {
  return within(touched(target, window), target);
}

std::optional<std::string> TouchReach::refusal(const View& target, const std::shared_ptr<Window>& window,
                                               const std::string& named) {
  const auto hit = touched(target, window);
  if (within(hit, target)) return std::nullopt;
  const std::string name = ScreenPrinter::quote(named);
  if (!hit) return name + " is out of reach: nothing takes a touch where it shows";
  if (target.isDescendantOfView(*hit)) {
    return name + " takes no touch where it shows: a touch there goes to " + described(hit);
  }
  return coveredBy(hit, target, name);
}

std::optional<std::string> TouchReach::refusalOver(const View& target, const std::shared_ptr<Window>& window,
                                                   const std::string& named) {
  const auto hit = Application::shared().hitTest(touchPoint(target), window);
  if (!hit || !drawnOver(*hit, target)) return std::nullopt;
  return coveredBy(hit, target, ScreenPrinter::quote(named));
}

std::string TouchReach::coveredBy(const std::shared_ptr<View>& hit, const View& target, const std::string& name) {
  // The outermost view over the target that holds what took the touch.
  auto cover = hit;
  while (auto parent = cover->superview()) {
    if (target.isDescendantOfView(*parent)) break;
    cover = parent;
  }
  if (holdsRunningSpinner(cover)) {
    const std::string text = textsOn(cover);
    return text.empty() ? std::string("the screen is busy (a loader is up)") : "the screen is busy: " + text;
  }
  // A screen presented over the target's (a popup, a sheet, sign-in over
  // the landing screen) by its name: its views are what dump shows.
  if (auto screen = presentedScreen(cover)) {
    return name + " lies beneath " + screen->className() + ", the screen presented over it (help lists what can be reached)";
  }
  return name + " lies beneath " + described(cover) + " (help lists what can be reached)";
}

}  // namespace uikit
