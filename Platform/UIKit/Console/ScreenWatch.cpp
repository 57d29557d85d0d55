#include "Platform/UIKit/Console/ScreenWatch.h"

#include <algorithm>
#include <functional>
#include <set>

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/RefreshControl.h"
#include "Platform/UIKit/SegmentedControl.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

// A shown name longer than this is cut: the block stays one glance long.
constexpr std::size_t kLongestShown = 200;

template <class T>
bool sameObject(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

bool holdsScreen(const std::vector<std::weak_ptr<ViewController>>& list, const std::weak_ptr<ViewController>& vc) {
  return std::any_of(list.begin(), list.end(), [&](const auto& v) { return sameObject(v, vc); });
}

std::string rowsText(long rows) {
  std::string text = std::to_string(rows);
  text += rows == 1 ? " row" : " rows";
  return text;
}

// What a person can tap inside a view that came into sight, by the names tap takes.
std::string offeredInside(const View& box) {
  std::string names;
  std::function<void(const View&)> walk = [&](const View& v) {
    if (!ScreenPrinter::isSeen(v) || TargetFinder::isListCell(v)) return;
    std::string name;
    if (auto b = dynamic_cast<const Button*>(&v)) {
      if (b->isEnabled()) name = TargetFinder::nameOf(*b);
    } else if (dynamic_cast<const TextField*>(&v)) {
      name = v.accessibilityIdentifier();
    } else if (dynamic_cast<const Control*>(&v) || TargetFinder::tappableByGesture(v)) {
      name = TargetFinder::tapName(v);
    } else if ((dynamic_cast<const TableView*>(&v) || dynamic_cast<const CollectionView*>(&v)) &&
               !v.accessibilityIdentifier().empty()) {
      name = v.accessibilityIdentifier();
      name.append(" (").append(rowsText(ScreenWatch::rowCount(std::const_pointer_cast<View>(v.sharedAs<View>()))));
      name.append(")");
    }
    if (!name.empty() && &v != &box) names.append(names.empty() ? "" : ", ").append(name);
    if (dynamic_cast<const Button*>(&v)) return;
    for (const auto& s : v.subviews()) walk(*s);
  };
  walk(box);
  if (names.size() > kLongestShown) names = names.substr(0, kLongestShown) + "\u2026";
  return names;
}

}  // namespace

long ScreenWatch::rowCount(const std::shared_ptr<View>& v) {
  long rows = 0;
  if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
    for (long s = 0; s < table->numberOfSections(); ++s) rows += table->numberOfRowsInSection(s);
  } else if (auto grid = std::dynamic_pointer_cast<CollectionView>(v)) {
    for (long s = 0; s < grid->numberOfSections(); ++s) rows += grid->numberOfItemsInSection(s);
  }
  return rows;
}

namespace {

// A row on one line, its selection aside (told apart).
std::string rowLine(const View& cell) {
  std::string line = ScreenPrinter::flatten(cell);
  for (auto at = line.find(" (selected)"); at != std::string::npos; at = line.find(" (selected)")) line.erase(at, 11);
  return line;
}

// What a sort or a filter changes at the top of a list: the first label of
// a row. A field's text is left out: a field edited in its row (a wheel's
// pick) is a change of that row, told as such.
std::string firstLabel(const std::shared_ptr<View>& cell) {
  std::string text;
  TargetFinder::eachSeen(cell, [&text](const std::shared_ptr<View>& v) {
    if (text.empty()) text = TargetFinder::shownText(*v);
    return text.empty();
  });
  return text;
}

template <class ListT>
void lookAtCells(ListT& list, std::vector<ScreenWatch::Seen>& selected, ScreenWatch::List& seen) {
  std::string& first = seen.first;
  for (const auto& cell : list.visibleCells()) {
    if (!ScreenPrinter::isSeen(*cell)) continue;
    seen.cells.push_back({cell, rowLine(*cell)});
    if (first.empty()) first = TargetFinder::rowText(*cell);
    if (seen.firstLabel.empty()) seen.firstLabel = firstLabel(cell);
    if (!cell->isSelected()) continue;
    std::string line = ScreenPrinter::ownLine(*cell);
    if (const auto mark = line.rfind(" (selected)"); mark != std::string::npos) line.erase(mark);
    if (const std::string text = TargetFinder::rowText(*cell); !text.empty()) {
      line.append(" ").append(ScreenPrinter::quote(text));
    }
    selected.push_back({cell, line});
  }
}

ScreenWatch::List listOf(const std::shared_ptr<View>& v, std::vector<ScreenWatch::Seen>& selected) {
  ScreenWatch::List list;
  list.view = v;
  list.name = v->accessibilityIdentifier().empty() ? v->className() : v->accessibilityIdentifier();
  list.rows = ScreenWatch::rowCount(v);
  if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
    lookAtCells(*table, selected, list);
  } else if (auto grid = std::dynamic_pointer_cast<CollectionView>(v)) {
    lookAtCells(*grid, selected, list);
  }
  if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v)) {
    auto control = scroll->refreshControl();
    auto pull = scroll->pullToRefreshView();
    list.refreshing = (control && control->isRefreshing()) || (pull && pull->state() == PullToRefreshState::kLoading);
    auto infinite = scroll->infiniteScrollingView();
    list.pages = infinite && scroll->showsInfiniteScrolling && infinite->enabled;
    list.paging = infinite && infinite->state() == InfiniteScrollingState::kLoading;
    list.scrolled = scroll->contentOffset().y;
  }
  return list;
}

// More rows changed than this are told by their number.
constexpr std::size_t kMostRowsTold = 3;

// The row as "<its own line>: <the parts of it that are new>"; empty when
// only pictures came (thumbnails loading).
std::string rowChange(const std::string& was, const std::string& now) {
  auto parts = [](const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= line.size();) {
      const auto end = std::min(line.find("; ", at), line.size());
      out.push_back(line.substr(at, end - at));
      at = end + 2;
    }
    return out;
  };
  const auto before = parts(was);
  const auto after = parts(now);
  std::string text = after.front();
  std::string added;
  bool pictures = false;
  for (std::size_t i = 1; i < after.size(); ++i) {
    if (std::find(before.begin(), before.end(), after[i]) != before.end()) continue;
    // A photo that finished loading (a thumbnail) is no change of state.
    if (after[i].rfind("ImageView image=bitmap", 0) == 0) {
      pictures = true;
      continue;
    }
    added.append(added.empty() ? "" : "; ").append(after[i]);
  }
  if (added.empty() && pictures) return "";
  if (added.empty()) added = "something went";
  text.append(": ").append(added);
  if (text.size() > kLongestShown) text = text.substr(0, kLongestShown) + "\u2026";
  return text;
}

bool sameLines(const std::vector<ScreenWatch::Seen>& a, const std::vector<ScreenWatch::Seen>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ScreenWatch::Seen& x, const ScreenWatch::Seen& y) { return x.line == y.line; });
}

// The list shows these rows, as a look took them.
bool shows(const ScreenWatch::List& list, long rows, const std::string& first,
           const std::vector<ScreenWatch::Seen>& cells) {
  return list.rows == rows && list.first == first && sameLines(list.cells, cells);
}

// Nothing of the list changed from one look to the next.
bool sameRows(const ScreenWatch::List& a, const ScreenWatch::List& b) {
  return a.refreshing == b.refreshing && shows(a, b.rows, b.first, b.cells);
}

std::string rowsLine(const ScreenWatch::List& list) {
  std::string line = "rows: ";
  line.append(list.name).append(" has ").append(rowsText(list.rows));
  return line;
}

}  // namespace

ScreenWatch::Sight ScreenWatch::look(const std::shared_ptr<Window>& w, double at) {
  Sight sight;
  sight.at = at;
  if (!w) {
    sight.screen = "screen: none";
    return sight;
  }
  auto vc = w->rootViewController();
  sight.root = vc;
  while (vc) {
    auto next = vc->presentedViewController();
    if (!next || std::dynamic_pointer_cast<AlertController>(next)) break;
    sight.presented.push_back(next);
    vc = next;
  }
  sight.alert = ScreenPrinter::alertLine(*w);
  auto shown = ScreenPrinter::shownController(*w);
  if (!shown) {
    sight.screen = "screen: none";
    return sight;
  }
  sight.shown = shown;
  sight.shownClass = shown->className();
  sight.screen = ScreenPrinter::screenLine(*shown);
  sight.navigation = ScreenPrinter::navigationLine(*shown);
  if (auto nav = shown->navigationController()) {
    for (const auto& c : nav->viewControllers()) sight.stack.push_back(c);
  }
  auto root = shown->viewIfLoaded();
  if (!root) return sight;
  const std::uint64_t placed = root->placementOrder();
  // The screen's own view, then what lies over it (a popup on its
  // navigation controller): all that came after the screen itself.
  std::vector<std::shared_ptr<View>> tops{root};
  for (auto& over : ScreenPrinter::overlays(*w)) tops.push_back(std::move(over));
  std::vector<const View*> ancestors;
  std::function<void(const std::shared_ptr<View>&, const std::shared_ptr<View>&)> visit =
      [&](const std::shared_ptr<View>& top, const std::shared_ptr<View>& v) {
        if (!ScreenPrinter::isSeen(*v) || TargetFinder::isListCell(*v)) return;
        if (auto label = std::dynamic_pointer_cast<uikit::Label>(v)) {
          // A button's title is part of the button, not a text of its own.
          auto button = std::dynamic_pointer_cast<Button>(v->superview());
          if (!label->text().value_or("").empty() && !(button && button->titleLabelIfLoaded() == label)) {
            bool late = top != root;
            for (const View* p = v.get(); p && p != root.get(); p = p->superview().get()) {
              late |= p->placementOrder() > placed;
            }
            sight.labels.push_back({v, ScreenPrinter::ownLine(*label), late});
          }
          return;
        }
        const bool list = std::dynamic_pointer_cast<TableView>(v) || std::dynamic_pointer_cast<CollectionView>(v);
        if (list) sight.lists.push_back(listOf(v, sight.selected));
        if (!v->accessibilityIdentifier().empty() && v != root) {
          Box box;
          box.view = v;
          box.key = v.get();
          box.ancestors = ancestors;
          box.name = v->className() + " #" + v->accessibilityIdentifier();
          if (list) {
            box.shown = box.name;
            box.shown.append(", ").append(rowsText(sight.lists.back().rows));
          } else if (auto inside = offeredInside(*v); !inside.empty()) {
            box.shown = box.name + ": " + inside;
          } else {
            box.shown = box.name;
          }
          sight.boxes.push_back(std::move(box));
        }
        if (std::dynamic_pointer_cast<TextField>(v) || std::dynamic_pointer_cast<TextView>(v)) {
          sight.controls.push_back({v, ScreenPrinter::ownLine(*v)});
          return;
        }
        if (std::dynamic_pointer_cast<Button>(v) || std::dynamic_pointer_cast<Switch>(v) ||
            std::dynamic_pointer_cast<SegmentedControl>(v)) {
          sight.controls.push_back({v, ScreenPrinter::ownLine(*v)});
        } else if (auto image = std::dynamic_pointer_cast<ImageView>(v)) {
          if (auto i = image->image(); i && i->renderingMode() == ImageRenderingMode::kAlwaysTemplate) {
            sight.controls.push_back({v, ScreenPrinter::ownLine(*v)});
          }
        }
        if (list) return;  // its rows are reported as rows and selections
        ancestors.push_back(v.get());
        for (const auto& s : v->subviews()) visit(top, s);
        ancestors.pop_back();
      };
  for (const auto& top : tops) visit(top, top);
  // Lists out of sight (the list of a tab not shown) are kept too, as a
  // screen shown again is told against the look it was left with.
  std::function<void(const std::shared_ptr<View>&, bool)> unseen = [&](const std::shared_ptr<View>& v, bool seen) {
    if (TargetFinder::isListCell(*v)) return;
    seen = seen && ScreenPrinter::isSeen(*v);
    if (std::dynamic_pointer_cast<TableView>(v) || std::dynamic_pointer_cast<CollectionView>(v)) {
      if (seen) return;
      std::vector<Seen> picked;  // the rows picked in a list out of sight are not told
      sight.lists.push_back(listOf(v, picked));
      sight.lists.back().hidden = true;
      return;
    }
    for (const auto& s : v->subviews()) unseen(s, seen);
  };
  for (const auto& top : tops) unseen(top, true);
  return sight;
}

bool ScreenWatch::awaitsRefresh(const Sight& sight) {
  // While the list still refreshes, its end comes with work that runs, and
  // that is looked at anyway; after it, only the time it stands still counts.
  return sight.barAgain.has_value() ||
         std::any_of(sight.lists.begin(), sight.lists.end(),
                     [](const List& l) { return l.refresh.has_value() && !l.refreshing && !l.hidden; });
}

void ScreenWatch::carry(const Sight& was, Sight& now) {
  for (auto& list : now.lists) {
    auto it = std::find_if(was.lists.begin(), was.lists.end(),
                           [&](const List& l) { return sameObject(l.view, list.view); });
    if (it != was.lists.end()) list.refresh = it->refresh;
  }
  // What came between the looks was never told; a screen that came
  // meanwhile, none of it.
  if (sameObject(was.shown, now.shown)) {
    now.barAgain = was.barAgain;
    carryTold(was, now, false);
  } else {
    carryTold(Sight{}, now, false);
  }
}

void ScreenWatch::tellAll(Sight& sight) {
  for (auto& label : sight.labels) label.told = true;
  for (auto& box : sight.boxes) box.told = true;
}

void ScreenWatch::carryTold(const Sight& was, Sight& now, bool newTold) {
  // A text by its line: the same words elsewhere on the screen are no news.
  for (auto& label : now.labels) {
    bool known = false, told = false;
    for (const auto& l : was.labels) {
      if (l.line != label.line) continue;
      known = true;
      told |= l.told;
    }
    label.told = known ? told : newTold;
  }
  for (auto& box : now.boxes) {
    auto it = std::find_if(was.boxes.begin(), was.boxes.end(),
                           [&](const Box& b) { return sameObject(b.view, box.view); });
    box.told = it != was.boxes.end() ? it->told : newTold;
  }
}

void ScreenWatch::leave(const Sight& was, const Sight& now, Left& left) {
  // Only screens that may show again are worth keeping.
  left.erase(std::remove_if(left.begin(), left.end(), [](const Sight& s) { return s.shown.expired(); }), left.end());
  if (sameObject(was.shown, now.shown) || was.shown.expired()) return;
  left.erase(std::remove_if(left.begin(), left.end(), [&](const Sight& s) { return sameObject(s.shown, was.shown); }),
             left.end());
  left.push_back(was);
}

std::string ScreenWatch::changes(const Sight& was, Sight& now, Left& left, const View* addedTo,
                                 const std::vector<const View*>& picked) {
  std::string block;
  const bool moved = !sameObject(was.shown, now.shown);
  std::string how;
  if (moved && now.shown.lock()) {
    how = "shown";
    if (!sameObject(was.root, now.root)) {
      how = "new root";
    } else if (!now.presented.empty() && !holdsScreen(was.presented, now.presented.back())) {
      how = "presented";
    } else if (now.presented.size() < was.presented.size()) {
      how = was.shownClass + " dismissed";
    } else if (!now.stack.empty() && holdsScreen(now.stack, was.shown)) {
      how = "pushed";
    } else if (holdsScreen(was.stack, now.shown)) {
      how = was.shownClass + " popped";
    }
    block.append(now.screen).append(" (").append(how).append(")\n");
  } else if (moved) {
    block.append(now.screen).append("\n");
  }
  if (!now.alert.empty() && now.alert != was.alert) block.append(now.alert).append("\n");
  if (!moved) return block + sameScreen(was, now, addedTo, picked);
  leave(was, now, left);
  // A screen that shows again: what changed on it since it was left.
  auto back = std::find_if(left.begin(), left.end(), [&](const Sight& s) { return sameObject(s.shown, now.shown); });
  if (back != left.end()) {
    Sight then = std::move(*back);
    left.erase(back);
    // A screen often empties a list as it shows and fills it at a reply:
    // each list waits to be told against the look it was left with. One
    // still waiting when the screen was left (from an earlier showing, or
    // a refresh under way) keeps the look it waits against, the last one
    // told, but stands still only from now, and is told as a list shown
    // again is: by the rows that differ, not by what the refresh found.
    now.barAgain = Sight::BarAgain{then.barAgain ? then.barAgain->leftWith : then.navigation, now.at};
    for (auto& list : then.lists) {
      if (list.refresh) {
        list.refresh->stillSince = now.at;
        list.refresh->again = true;
      } else {
        list.refresh = List::Refresh{list.rows, list.first, list.firstLabel, list.cells, now.at, true};
      }
    }
    return block + sameScreen(then, now, addedTo, picked);
  }
  // A new screen's own texts and views are left to dump, and not told gone
  // unless it printed them; what came over it is told. A popup or a sheet
  // is read out as it comes, as an alert is: it may go again by itself
  // before anyone asks for a dump.
  carryTold(Sight{}, now, false);
  const auto presented = now.presented.empty() ? nullptr : now.presented.back().lock();
  const bool popup = how == "presented" && presented && !ScreenPrinter::coversTheDisplay(*presented);
  std::set<std::string> before;
  for (const auto& label : was.labels) before.insert(label.line);
  for (auto& label : now.labels) {
    if (!label.late && !popup) continue;
    label.told = true;  // here now, or told on the screen before
    if (before.insert(label.line).second || popup) block.append("shown: ").append(label.line).append("\n");
  }
  return block;
}

std::string ScreenWatch::sameScreen(const Sight& was, Sight& now, const View* addedTo,
                                    const std::vector<const View*>& picked) {
  // What came is told below; what stayed was told or not as before.
  carryTold(was, now, true);
  std::string block;
  auto add = [&block](const char* what, const std::string& line) { block.append(what).append(line).append("\n"); };
  std::set<std::string> before;
  for (const auto& label : was.labels) before.insert(label.line);
  for (const auto& label : now.labels) {
    if (before.insert(label.line).second) add("shown: ", label.line);
  }
  auto findBox = [](const std::vector<Box>& boxes, const std::weak_ptr<View>& view) {
    return std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return sameObject(b.view, view); });
  };
  // A text that went with the named view it lay in is told by that view
  // (when that view's going is told).
  auto inGoneBox = [&](const std::weak_ptr<View>& label) {
    auto view = label.lock();
    for (auto p = view ? view->superview() : nullptr; p; p = p->superview()) {
      const auto named = findBox(was.boxes, p);
      if (named != was.boxes.end() && named->told && findBox(now.boxes, p) == now.boxes.end()) return true;
    }
    return false;
  };
  std::set<std::string> nowLines;
  for (const auto& label : now.labels) nowLines.insert(label.line);
  for (const auto& label : was.labels) {
    if (label.late || nowLines.count(label.line)) continue;
    const bool stays = std::any_of(now.labels.begin(), now.labels.end(),
                                   [&](const auto& l) { return sameObject(l.view, label.view); });
    if (!stays && label.told && !inGoneBox(label.view)) add("gone: ", label.line);
  }
  // The bar, as it was last told: for a screen shown again, as it was left.
  if (!now.barAgain) now.barAgain = was.barAgain;
  std::string barWas = was.navigation;
  if (now.barAgain) {
    if (now.navigation != was.navigation) now.barAgain->stillSince = now.at;
    if (now.at - now.barAgain->stillSince < kStillSeconds) {
      barWas = now.navigation;  // still moving: told later
    } else {
      barWas = now.barAgain->leftWith;
      now.barAgain.reset();
    }
  }
  if (now.navigation != barWas && !now.navigation.empty() && !barWas.empty()) add("changed: ", now.navigation);
  // Not inside another one that came or went with it.
  auto outermost = [](const Box& box, const std::vector<const Box*>& fresh) {
    return std::none_of(fresh.begin(), fresh.end(), [&](const Box* other) {
      return std::find(box.ancestors.begin(), box.ancestors.end(), other->key) != box.ancestors.end();
    });
  };
  std::vector<const Box*> gone, came;
  // Only what was told goes: one never told may hold one that was.
  for (const auto& box : was.boxes) {
    if (box.told && findBox(now.boxes, box.view) == now.boxes.end()) gone.push_back(&box);
  }
  for (const auto& box : now.boxes) {
    if (findBox(was.boxes, box.view) == was.boxes.end()) came.push_back(&box);
  }
  for (const Box* box : gone) {
    if (outermost(*box, gone)) add("gone: ", box->name);
  }
  std::vector<const Box*> shownBoxes;
  for (const Box* box : came) {
    if (!outermost(*box, came)) continue;
    add("shown: ", box->shown);
    shownBoxes.push_back(box);
  }
  // A list whose rows a shown: line above just gave, by the view it came
  // into sight in, is not told again by their count.
  auto toldByItsView = [&](const List& list) {
    const auto view = list.view.lock();
    for (const Box* box : shownBoxes) {
      const auto holder = box->view.lock();
      // The list itself ("TableView #tiles, 4 rows"), or one named among
      // what its view offers ("View #photos: photoList (2 rows)").
      if (view && view == holder) return true;
      for (auto p = view; p && holder; p = p->superview()) {
        if (p == holder) return box->shown.find(list.name + " (" + rowsText(list.rows) + ")") != std::string::npos;
      }
    }
    return false;
  };
  for (const auto& control : now.controls) {
    auto it = std::find_if(was.controls.begin(), was.controls.end(),
                           [&](const Seen& s) { return sameObject(s.view, control.view); });
    // A field tells its new text (masked when secure) as soon as it has it,
    // while still being edited too: type and clear leave it so.
    if (it == was.controls.end() || it->line == control.line) continue;
    // Typing adds to a field's text, as on a phone: its change says so when
    // there was text before.
    const bool added = addedTo != nullptr && control.view.lock().get() == addedTo;
    add("changed: ", added ? control.line + " (added to the text it held)" : control.line);
  }
  // Rows picked or put back: told so, and not again by what that changed in them.
  // A row is told by its line: a list scrolled away and back (to read or
  // reach a row out of sight) may show a picked row in another cell.
  std::vector<const View*> toldRows;
  auto pickedIn = [&picked](const std::shared_ptr<View>& cell) {
    const auto list = cell ? TargetFinder::listOf(*cell) : nullptr;
    return list && std::find(picked.begin(), picked.end(), list.get()) != picked.end();
  };
  for (const auto& cell : now.selected) {
    const bool before = std::any_of(was.selected.begin(), was.selected.end(),
                                    [&](const Seen& s) { return s.line == cell.line; });
    if (!before && pickedIn(cell.view.lock())) {
      add("selected: ", cell.line);
      toldRows.push_back(cell.view.lock().get());
    }
  }
  for (const auto& cell : was.selected) {
    auto still = std::find_if(now.selected.begin(), now.selected.end(),
                              [&](const Seen& s) { return sameObject(s.view, cell.view) || s.line == cell.line; });
    auto locked = cell.view.lock();
    // A cell that is still there but no longer selected; one that scrolled
    // away or was reused says nothing.
    if (still == now.selected.end() && locked && ScreenPrinter::isSeen(*locked) && locked->window() &&
        ScreenPrinter::ownLine(*locked).rfind(" (selected)") == std::string::npos && pickedIn(locked)) {
      add("deselected: ", cell.line);
      toldRows.push_back(locked.get());
    }
  }
  for (auto& list : now.lists) {
    // A list out of sight says nothing; one that comes into sight is told
    // by its view (shown:), unless its screen shows again (it waits to be
    // told against the look that screen was left with).
    if (list.hidden) continue;
    auto it = std::find_if(was.lists.begin(), was.lists.end(),
                           [&](const List& l) { return sameObject(l.view, list.view); });
    if (it == was.lists.end() || (it->hidden && !it->refresh)) continue;
    // A refresh is told against the list as it found it, once it is over.
    std::optional<List::Refresh> refresh = it->refresh;
    if (!refresh && list.refreshing && !it->refreshing) {
      refresh = List::Refresh{it->rows, it->first, it->firstLabel, it->cells, now.at};
    }
    List found;
    if (refresh) {
      if (!sameRows(list, *it)) refresh->stillSince = now.at;
      const bool asFound = shows(list, refresh->rows, refresh->first, refresh->cells);
      // A list shown again is over once it shows other rows than it was
      // left with; one empty or without its cells yet may still be filling.
      const bool filled = list.rows > 0 && !list.cells.empty();
      const bool settled = refresh->again ? !asFound && filled : asFound;
      const bool over = !list.refreshing && (settled || now.at - refresh->stillSince >= kStillSeconds);
      if (!over) {
        list.refresh = refresh;
        continue;
      }
      found = *it;
      found.rows = refresh->rows;
      found.first = refresh->first;
      found.firstLabel = refresh->firstLabel;
      found.cells = refresh->cells;
      // "as before the refresh" only when a refresh changed nothing.
      found.refreshing = asFound && !refresh->again;
      found.paging = false;
    }
    const List& old = refresh ? found : *it;
    std::string line = rowsLine(list);
    if (list.rows != old.rows && toldByItsView(list)) {
      // Its count is told; what changed in its rows is below.
    } else if (list.rows != old.rows) {
      const long delta = list.rows - old.rows;
      line.append(" (").append(std::to_string(delta > 0 ? delta : -delta)).append(delta > 0 ? " more)" : " fewer)");
      // After a page the list stands at its end: its first row on screen says little.
      if (!old.paging && !list.first.empty()) {
        line.append(", ").append(ScreenPrinter::quote(list.first)).append(" first on screen");
      }
      add("", line);
    } else if (list.firstLabel != old.firstLabel && !list.firstLabel.empty() && !old.firstLabel.empty() &&
               !list.paging && !old.paging && list.scrolled == old.scrolled) {
      // Other rows where the list stood: a sort, a filter, another tab.
      line.append(", ").append(ScreenPrinter::quote(list.first)).append(" first on screen");
      add("", line);
    } else if (old.paging && !list.paging) {
      add("", line + "; no more came: the list has ended");
    } else if (old.refreshing && !list.refreshing) {
      add("", line + ", as before the refresh");
    } else if (old.pages && !list.pages) {
      add("", line + "; the list has ended");
    }
    // Other rows where the list stood (a sort, a filter): their places say nothing.
    if (list.firstLabel != old.firstLabel) continue;
    // What changed in each row on screen, whatever came or went at the end
    // (a floor lit on its lift button, a count a dashboard tile shows).
    std::vector<std::string> changed;
    // A row is known by its place ("[0.2]"), not by its cell: a reload hands
    // cells out again in any order, and a row may come back as another kind
    // of cell (a dashboard tile that now counts what it offered to raise).
    auto place = [](const std::string& line) {
      const std::string own = line.substr(0, line.find("; "));
      const auto open = own.find(" [");
      const auto close = open == std::string::npos ? open : own.find(']', open);
      return close == std::string::npos ? own : own.substr(open, close - open + 1);
    };
    for (const auto& cell : list.cells) {
      auto before = std::find_if(old.cells.begin(), old.cells.end(),
                                 [&](const Seen& c) { return place(c.line) == place(cell.line); });
      if (before == old.cells.end() || before->line == cell.line) continue;
      if (std::find(toldRows.begin(), toldRows.end(), cell.view.lock().get()) != toldRows.end()) continue;
      if (auto row = rowChange(before->line, cell.line); !row.empty()) changed.push_back(std::move(row));
    }
    if (changed.size() > kMostRowsTold) {
      add("changed: ", std::to_string(changed.size()) + " rows of " + list.name);
    } else {
      for (const auto& row : changed) add("changed: ", row);
    }
  }
  return block;
}

}  // namespace uikit
