/*
 * Answers which command words are built in, prints their help, and works out what a person could
 * do on the shown screen right now. The gathering function fills one collector of names per
 * command while it walks the navigation bar, the screen's views and the overlays, keeping what a
 * touch reaches. Ranges of names repeated down a list are then widened to rows out of sight, which
 * scrolls that list for a moment and puts it back. The collectors are joined into plain strings
 * last, and the printing function only lays those strings out, a line for each command that has
 * something to offer.
 */
#include "Platform/UIKit/Console/ConsoleHelp.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/Console/PickerRows.h"
#include "Platform/UIKit/Console/RowSight.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/ScreenSwipe.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/Console/TouchReach.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/RefreshControl.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

// The help text opens with the command itself and may run over several lines. It has no newline at
// its end, because commands() adds one.
struct CommandHelp {
  const char* name;
  const char* help;
};

// This table decides both which words isBuiltIn() knows and the order in which commands() prints
// them. A continuation line carries its own newline and leading blanks, 23 of them for most
// entries, so that it lines up under the description.
constexpr CommandHelp kCommandHelp[] = {
    {"tap", "tap <label or id>      taps a button (by id, title or image name), bar button, title view,\n"
            "                       \"Back\", a tappable view or control (by id or the text it shows), cell,\n"
            "                       or a title-less button by the words on it; a text ending in a remark\n"
            "                       in brackets answers to its words too (\"Done\" taps \"Done (2)\"); a name\n"
            "                       several carry takes its row or place, as help shows: tap Options [0.2]"},
    {"type", "type <field> <text>    adds the text at the end of what the field holds (clear <field>\n"
             "                       empties it first); the field named by id, placeholder or shown text;\n"
             "                       a text in double quotes is typed as it stands (type pin \"  1 \")"},
    {"clear", "clear <field>          deletes the field's text, as a person would"},
    {"select", "select <list> <row>    picks row N (S.N with sections) or the row's text in a list, or on a\n"
               "                       field's picker wheel(s) (one row per wheel), or a date; rows count\n"
               "                       from 0, as dump shows a list's [section.row]"},
    {"swipe", "swipe down             swipes the presented screen away (the live scanner, a sheet) when it\n"
              "                       lets a swipe take it, as help says; the photo picker closes by Cancel"},
    {"refresh", "refresh <view>         pulls the scroll view down"},
    {"more", "more <view>            scrolls the scroll view to its end for the next page"},
    {"alert", "alert <action title>   presses the action of the alert on screen"},
    {"wait", "wait <seconds>         lets the run loop's clock move on (at most 3600)"},
    {"dump", "dump                   prints the screen tree"},
    {"expect", "expect [<seconds>] <text>  passes when the previous command's output holds the text;\n"
               "                       with seconds, waits up to that long for it there or on screen"},
    {"help", "help                   lists the commands and what this screen offers"},
    {"quit", "quit                   ends the session"},
};

// The places of several views as a command names them, in row order
// whatever order their cells lie in: by list, then section and row; places
// that are no rows ("2") as they come, after them.
std::vector<std::string> inRowOrder(const std::vector<std::shared_ptr<View>>& views) {
  auto places = TargetFinder::qualifiers(views);
  // Comparing section and row as numbers puts "0.2" before "0.10", which comparing the texts would
  // not. A place that does not parse as a row gets a leading 1 and so sorts after the rows; such
  // places have equal keys, and the stable sort keeps their order.
  auto key = [](const std::string& place) {
    const auto row = TargetFinder::rowNamed(TargetFinder::Name{"", place});
    return row ? std::make_tuple(0, row->list, row->section, row->row) : std::make_tuple(1, std::string(), 0L, 0L);
  };
  std::stable_sort(places.begin(), places.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return places;
}

// Names in the order found, each with the views that carry it.
class Names {
 public:
  // A null view records a name that has no view to place, such as "Back" or a list's id; it never
  // gets a range. A nameless view is dropped here, so callers need not test for it. The same view
  // added twice under one name counts once, otherwise a single button would be shown as a range.
  void add(const std::string& name, const std::shared_ptr<View>& view) {
    if (name.empty()) return;
    auto it = std::find_if(names_.begin(), names_.end(), [&](const auto& n) { return n.first == name; });
    if (it == names_.end()) {
      names_.push_back({name, {}});
      // push_back may have moved the elements, so the iterator is taken anew.
      it = names_.end() - 1;
    }
    if (view && std::find(it->second.begin(), it->second.end(), view) == it->second.end()) it->second.push_back(view);
  }
  // Notes are remarks rather than names: joined() puts them after the names, while names() and
  // has() leave them out.
  void note(const std::string& text) { notes_.push_back(text); }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& n : names_) all.push_back(n.first);
    return all;
  }
  bool has(const std::string& name) const {
    return std::any_of(names_.begin(), names_.end(), [&](const auto& n) { return n.first == name; });
  }
  // A name carried in the rows of one list is carried by the rows it has
  // loaded, those out of sight too (a command scrolls to them): its range
  // runs from the first of them that carries it to the last. carries:
  // whether a row, shown by its cell, does. The ranges are taken before
  // any list scrolls: cells are handed out again as one does.
  void spanLoadedRows(const std::function<bool(const std::shared_ptr<View>&, const std::string&)>& carries) {
    // First pass: each repeated name gets the range of the views found on the walk. It stands as
    // the answer wherever the second pass skips the name or finds no wider range.
    for (const auto& [name, views] : names_) {
      if (views.size() > 1) {
        const auto places = inRowOrder(views);
        spans_[name] = {places.front(), places.back()};
      }
    }
    for (const auto& entry : names_) {
      // Not a structured binding: clang 14 cannot capture bindings in lambdas.
      const std::string& name = entry.first;
      const auto& views = entry.second;
      // One alone is named without a place: no range to tell (and a grid of
      // photos, each by its own name, is not walked for each of them).
      if (views.size() < 2 || !views.front()) continue;
      const auto list = TargetFinder::listOf(*views.front());
      // A row range makes sense within one list only. When one carrier lies outside any list or in
      // another list, the range from the first pass stays.
      if (!list || std::any_of(views.begin(), views.end(),
                               [&](const auto& v) { return !v || TargetFinder::listOf(*v) != list; })) {
        continue;
      }
      const auto paths = RowSight::paths(list);
      // With no more loaded rows than carriers found, there is nothing further to look for, and
      // the list is not scrolled.
      if (paths.size() <= views.size()) continue;
      RowSight sight;
      // Taking iterators lets one search run from either end, and it stops at the first row that
      // carries the name. With ten rows and "Options" on rows 0 to 4, the forward search stops at
      // 0.0 and the backward one at 0.4 after trying 0.9 to 0.5.
      auto firstCarrying = [&](auto begin, auto end) -> std::optional<IndexPath> {
        for (auto it = begin; it != end; ++it) {
          if (carries(sight.cellAt(list, *it), name)) return *it;
        }
        return std::nullopt;
      };
      const auto first = firstCarrying(paths.begin(), paths.end());
      const auto last = firstCarrying(paths.rbegin(), paths.rend());
      // Both searches share one RowSight, so the list goes back only after the second. Leaving
      // this out would make asking for help move what the person sees.
      sight.putBack();
      // When both ends meet in one row, that row alone would be no range, so the one from the
      // first pass is kept.
      if (first && last && !(*first == *last)) {
        spans_[name] = {place(*first), place(*last)};
      }
    }
  }
  // "a, b, Options [0.0]…[0.4], a row of tblX by its text": a name several
  // carry, with the first and last of them.
  std::string joined() const {
    std::vector<std::string> parts;
    for (const auto& [name, views] : names_) {
      std::string part = TargetFinder::asTyped(name);
      std::pair<std::string, std::string> span;
      // A range taken by spanLoadedRows() wins. The other branch serves collectors that never had
      // that call, like the title's, and names that gained a second view after it, like the cells
      // of a grid.
      if (auto known = spans_.find(name); known != spans_.end()) {
        span = known->second;
      } else if (views.size() > 1) {
        const auto places = inRowOrder(views);
        span = {places.front(), places.back()};
      }
      // An empty start means that one view or none carries the name, which is then written without
      // a place.
      if (!span.first.empty()) part.append(" [").append(span.first).append("]\u2026[").append(span.second).append("]");
      parts.push_back(std::move(part));
    }
    for (const auto& n : notes_) parts.push_back(n);
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text.append(i ? ", " : "").append(parts[i]);
    return text;
  }

 private:
  // Writes section and row in the form a command takes: section 0, row 4 gives "0.4".
  static std::string place(const IndexPath& path) {
    return std::to_string(path.section) + "." + std::to_string(path.row);
  }
  // A vector, not a map, so that names are told in the order the screen was walked. Lookups are
  // linear.
  std::vector<std::pair<std::string, std::vector<std::shared_ptr<View>>>> names_;
  std::vector<std::string> notes_;
  // Filled by spanLoadedRows() alone, with the first and last place of a name as text.
  std::map<std::string, std::pair<std::string, std::string>> spans_;
};

// Whether a person's touch reaches the view: only that is offered.
using Reach = std::function<bool(const View&)>;

// Adds what can be tapped under root, by the name a tap command would use. It also runs on a
// single cell, to ask whether a row carries a name, so both uses follow the same rules.
void addTappables(const std::shared_ptr<View>& root, Names& taps, const Reach& reached) {
  TargetFinder::eachSeen(root, [&](const std::shared_ptr<View>& v) {
    // Buttons are settled before the general control case because they have a naming rule of their
    // own. A disabled or covered one ends here too and is not tried again as something else.
    if (auto b = std::dynamic_pointer_cast<Button>(v)) {
      if (b->isEnabled() && reached(*v)) taps.add(TargetFinder::nameOf(*b), v);
      return true;
    }
    // Text fields are left to offered(), which lists them for typing or as wheels.
    if (std::dynamic_pointer_cast<TextField>(v)) return true;
    // Another control or a view with a tap recogniser: by what it shows.
    if (auto c = std::dynamic_pointer_cast<Control>(v)) {
      if (c->isEnabled() && reached(*v)) taps.add(TargetFinder::tapName(*v), v);
      return true;
    }
    if (TargetFinder::tappableByGesture(*v)) {
      if (reached(*v)) taps.add(TargetFinder::tapName(*v), v);
    } else if (auto label = std::dynamic_pointer_cast<Label>(v); label && !TargetFinder::shownText(*label).empty()) {
      // A floor number on its lift button.
      if (auto under = TargetFinder::buttonBeneath(*label); under && under->isEnabled() && reached(*under)) {
        taps.add(TargetFinder::shownText(*label), v);
      }
    }
    return true;
  });
}

}  // namespace

// The whole word must match, in the same case: "tap" is built in, "Tap" is not.
bool ConsoleHelp::isBuiltIn(const std::string& name) {
  return std::any_of(std::begin(kCommandHelp), std::end(kCommandHelp),
                     [&](const CommandHelp& c) { return name == c.name; });
}

// Built-in commands come in table order, then the registered ones in the map's order, by name. One
// registered without help is listed by its bare name.
std::string ConsoleHelp::commands(const std::map<std::string, std::string>& registered) {
  std::string text;
  for (const auto& c : kCommandHelp) text.append(c.help).append("\n");
  for (const auto& [name, help] : registered) text.append(help.empty() ? name : help).append("\n");
  return text;
}

// Names what select can take, without the wheels' row summaries. The lists are already joined
// text, so only the wheels are added: "tblX" and a wheel txtDay give "tblX, txtDay".
std::string ConsoleHelp::Offered::selectable() const {
  std::string names = lists;
  for (const auto& wheel : wheels) names.append(names.empty() ? "" : ", ").append(TargetFinder::asTyped(wheel.first));
  return names;
}

// Gives none when no screen is shown. The order matters: tappable names get their ranges before
// the second walk adds grid cells and notes, and an alert is looked at last because it replaces
// all that was gathered.
std::optional<ConsoleHelp::Offered> ConsoleHelp::offered(const Window& window) {
  auto shown = ScreenPrinter::shownController(window);
  if (!shown) return std::nullopt;
  Names taps, fields, lists, pulls, pages, actions, title;
  Offered offered;
  offered.screen = shown->className();
  // The reach test takes a shared, non-const window. The window is const to the caller, yet its
  // lists may scroll and return while ranges are taken.
  const auto w = std::const_pointer_cast<Window>(window.sharedAs<Window>());
  const Reach reached = [&w](const View& v) { return TouchReach::reaches(v, w); };
  const Reach anywhere = [](const View&) { return true; };
  auto nav = shown->navigationController();
  // The bar is tested for reach once, as a whole. If it is hidden or covered, nothing in it is
  // offered, Back included.
  if (nav && !nav->isNavigationBarHidden() && !TouchReach::refusalOver(*nav->navigationBar(), w, "")) {
    auto& item = shown->navigationItem();
    if (nav->viewControllers().size() > 1 && !item.hidesBackButton) taps.add("Back", nullptr);
    // A button in the bar's title (the photo picker's album) is easily taken
    // for a plain title: help names it as the title button.
    // What the bar holds is reached as the bar is.
    if (item.titleView && ScreenPrinter::isSeen(*item.titleView)) {
      addTappables(item.titleView, title, anywhere);
      addTappables(item.titleView, taps, anywhere);
    }
    std::vector<BarButtonItemPtr> items = item.leftBarButtonItems();
    for (const auto& r : item.rightBarButtonItems()) items.push_back(r);
    for (const auto& i : items) {
      if (!i) continue;
      // A bar item with both a title and an image is listed under both names.
      if (!i->title.empty()) taps.add(i->title, nullptr);
      if (i->image) taps.add(i->image->name(), nullptr);
      if (i->customView) addTappables(i->customView, taps, anywhere);
    }
  }
  auto root = shown->view();
  addTappables(root, taps, reached);
  for (const auto& over : ScreenPrinter::overlays(window)) addTappables(over, taps, reached);
  // Asks the same question of a row scrolled into sight as the walk asked of the screen, so a
  // button disabled in that row does not stretch the range.
  taps.spanLoadedRows([&](const std::shared_ptr<View>& cell, const std::string& name) {
    Names inRow;
    addTappables(cell, inRow, reached);
    return inRow.has(name);
  });
  TargetFinder::eachSeen(root, [&](const std::shared_ptr<View>& v) {
    // What lies beneath a loader or a sheet's dimming layer is not offered.
    const bool offers = std::dynamic_pointer_cast<TextField>(v) || std::dynamic_pointer_cast<TextView>(v) ||
                        std::dynamic_pointer_cast<ScrollView>(v);
    if (offers && !reached(*v)) return true;
    const std::string& id = v->accessibilityIdentifier();
    if (auto f = std::dynamic_pointer_cast<TextField>(v)) {
      // A field a person cannot edit is not offered (set-password's user name).
      if (!f->isEnabled()) return true;
      const std::string name = TargetFinder::fieldName(*f);
      // A field with a picker is chosen from by select, so it goes to the wheels and not among the
      // fields to type into. The wheels are a plain list, hence the test for an empty name that
      // Names::add makes for the others.
      if (PickerRows::hasPicker(*f)) {
        if (!name.empty()) offered.wheels.emplace_back(name, PickerRows::summary(*f));
      } else {
        fields.add(name, v);
      }
    } else if (auto t = std::dynamic_pointer_cast<TextView>(v)) {
      if (t->isEditable) fields.add(TargetFinder::fieldName(*t), v);
    }
    // A list without an id has no name for select to use, so it is not offered as a list. The note
    // appears only while the table has cells on show.
    if (auto table = std::dynamic_pointer_cast<TableView>(v); table && !id.empty()) {
      if (!table->visibleCells().empty()) taps.note("a row of " + id + " by its text");
      lists.add(id, nullptr);
    } else if (auto grid = std::dynamic_pointer_cast<CollectionView>(v)) {
      // Items with names of their own (the picker's "Photo 1") are listed by them.
      bool named = false;
      // Cells with an id are offered one by one, even when the grid itself has none. A single one
      // of them is enough to drop the general note about items by their text.
      for (const auto& cell : grid->visibleCells()) {
        if (!cell->accessibilityIdentifier().empty() && ScreenPrinter::isSeen(*cell) && reached(*cell)) {
          taps.add(cell->accessibilityIdentifier(), cell);
          named = true;
        }
      }
      if (!id.empty()) {
        if (!named && !grid->visibleCells().empty()) taps.note("an item of " + id + " by its text");
        lists.add(id, nullptr);
      }
    }
    // Tables and grids come through here as well, so one id may be offered for select, refresh and
    // more at once. A pull-to-refresh or paging view counts only while it is switched on.
    if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v); scroll && !id.empty()) {
      if (scroll->refreshControl() || (scroll->pullToRefreshView() && scroll->showsPullToRefresh)) pulls.add(id, nullptr);
      if (scroll->infiniteScrollingView() && scroll->showsInfiniteScrolling) pages.add(id, nullptr);
    }
    return true;
  });
  // The test repeats the conditions under which the walk above added a field: enabled without a
  // picker, or an editable text view, and within reach. Change both together, or the range will
  // disagree with the names listed.
  fields.spanLoadedRows([&](const std::shared_ptr<View>& cell, const std::string& name) {
    return !TargetFinder::all(cell, [&](View& v) {
              auto f = dynamic_cast<TextField*>(&v);
              auto t = dynamic_cast<TextView*>(&v);
              return ((f && f->isEnabled() && !PickerRows::hasPicker(*f)) || (t && t->isEditable)) &&
                     TargetFinder::fieldName(v) == name && reached(v);
            }).empty();
  });
  if (auto swipe = ScreenSwipe::swipeable(window)) offered.swipe = swipe->className();
  // Under an alert only the screen's name and the alert's actions are returned; taps, fields,
  // lists and the swipe are dropped. If something covers the alert, the actions stay empty too.
  if (auto alert = std::dynamic_pointer_cast<AlertController>(ScreenPrinter::visibleAlert(window))) {
    // Touches go to the alert alone, unless something lies over it.
    if (reached(*alert->view())) {
      for (const auto& action : alert->displayedActionTitles()) actions.add(action, nullptr);
    }
    Offered underAlert;
    underAlert.screen = offered.screen;
    underAlert.actions = actions.joined();
    return underAlert;
  }
  offered.taps = taps.joined();
  // The bare names, without places, quoting or notes, for comparing with rather than printing.
  offered.tapNames = taps.names();
  offered.title = title.joined();
  offered.fields = fields.joined();
  offered.lists = lists.joined();
  offered.pulls = pulls.joined();
  offered.pages = pages.joined();
  return offered;
}

// Empty when no screen is shown; otherwise the heading is there even if nothing can be done. Under
// an alert the text comes down to the heading and the alert line.
std::string ConsoleHelp::offers(const Window& window) {
  const auto offered = ConsoleHelp::offered(window);
  if (!offered) return "";
  std::string text = "on this screen (";
  text.append(offered->screen).append("):\n");
  // Leaves out a command with nothing to offer. Fields joined as "txtEmail, txtPassword" give "
  // type, clear txtEmail, txtPassword".
  auto line = [&text](const char* command, const std::string& names) {
    if (!names.empty()) text.append("  ").append(command).append(" ").append(names).append("\n");
  };
  line("tap", offered->taps);
  if (!offered->title.empty()) text.append("  the title button: tap ").append(offered->title).append("\n");
  line("type, clear", offered->fields);
  // Each wheel has a line to itself because its summary of rows follows the name.
  for (const auto& [name, rows] : offered->wheels) {
    text.append("  select ").append(TargetFinder::asTyped(name)).append("  ").append(rows).append("\n");
  }
  if (!offered->lists.empty()) text.append("  select ").append(offered->lists).append("  a row: N, S.N or its text\n");
  line("refresh", offered->pulls);
  line("more", offered->pages);
  if (!offered->swipe.empty()) text.append("  swipe down  takes ").append(offered->swipe).append(" away\n");
  line("alert", offered->actions);
  // The remark on counting is printed only when there are rows to select, in a list or on a wheel.
  if (!offered->wheels.empty() || !offered->lists.empty()) {
    text += "  (rows count from 0, on a wheel as in a list's [section.row])\n";
  }
  return text;
}

}  // namespace uikit
