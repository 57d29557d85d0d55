/*
 * Prints what a window shows as indented text: the screen's title line, its navigation line and
 * tabs, the view tree, whatever lies over it, and an alert. The shown controller is found first,
 * by following presentations and then going into navigation and tab containers. printTree then
 * walks its view, asks isSeen about each view it reaches and builds lines from class, identifier,
 * cell position and details. Texts are quoted and escaped as a line is built, and print escapes
 * the whole once more, leaving quotes and line breaks alone.
 */
#include "Platform/UIKit/Console/ScreenPrinter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "Platform/Foundation/Utf8.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/Console/PickerRows.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/SegmentedControl.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TabBarController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

std::string quote(const std::string& s) { return ScreenPrinter::quote(s); }

// An image by its asset name; an unnamed one by its pixel size.
std::string imageText(const Image& i) {
  if (!i.name().empty()) return i.name();
  return "bitmap " + std::to_string(i.pixelWidth()) + "\u00d7" + std::to_string(i.pixelHeight());
}

bool shownInMode(TextFieldViewMode mode, bool editing) {
  switch (mode) {
    case TextFieldViewMode::kNever: return false;
    case TextFieldViewMode::kWhileEditing: return editing;
    case TextFieldViewMode::kUnlessEditing: return !editing;
    case TextFieldViewMode::kAlways: return true;
  }
  return false;
}

// Wholly outside; a view of no size on an edge counts as inside.
bool outside(const Rect& r, const Rect& b) {
  // A view that has width and only touches a side edge shows nothing: one starting at x 320 in
  // bounds 320 wide is outside, and so is one ending at x 0.
  return r.minX() > b.maxX() || r.minY() > b.maxY() || r.maxX() < b.minX() || r.maxY() < b.minY() ||
         (r.minX() == b.maxX() && r.width() > 0) || (r.minY() == b.maxY() && r.height() > 0) ||
         (r.maxX() == b.minX() && r.width() > 0) || (r.maxY() == b.minY() && r.height() > 0);
}

// Placed where no one can see it: wholly outside a clipping ancestor or the
// window, with no scroll view in between that could bring it into sight (a
// sheet parked below the screen, say).
bool outOfSight(const View& v) {
  Rect r = v.frame();
  for (auto parent = v.superview(); parent; parent = parent->superview()) {
    // The first scroll view met ends the search, even one that clips: scrolling may still bring
    // the view into sight.
    if (dynamic_cast<const ScrollView*>(parent.get())) return false;
    const Rect b = parent->bounds();
    const bool top = !parent->superview();
    // A topmost view limits sight by its bounds alone only when it is a Window with a size; a tree
    // outside a window, or a window of no size, does so only if it clips.
    const bool window = top && dynamic_cast<const Window*>(parent.get()) && !b.isEmpty();
    if ((parent->clipsToBounds() || window) && outside(r, b)) return true;
    if (top) return false;
    const Rect f = parent->frame();
    // Moves r one level up. With r at y 20, a parent frame at y 100 and parent bounds starting at
    // 0, r is at y 120 for the next ancestor.
    r = r.offsetBy(f.minX() - b.minX(), f.minY() - b.minY());
  }
  return false;
}

// The first matching type in the chain decides the text; the disabled and selected marks come
// after it on their own checks, since a control that already gave its text may be disabled too.
// Each piece brings its own leading space, so the result can follow the class name directly.
std::string details(const View& v) {
  std::string d;
  if (auto l = dynamic_cast<const Label*>(&v)) {
    if (auto t = l->text(); t && !t->empty()) d.append(" ").append(quote(*t));
    if (l->font().isItalic()) d += " italic";
  } else if (auto b = dynamic_cast<const Button*>(&v)) {
    if (auto t = b->currentTitle(); t && !t->empty()) d.append(" ").append(quote(*t));
    if (auto name = ScreenPrinter::imageName(*b); !name.empty()) d.append(" image=").append(name);
    if (b->isSelected()) d += " selected";
  } else if (auto f = dynamic_cast<const TextField*>(&v)) {
    if (auto p = f->placeholder()) d.append(" placeholder=").append(quote(*p));
    std::string text = f->text().value_or("");
    if (f->holdsSecret()) text = ScreenPrinter::masked(text);
    d.append(" text=").append(quote(text));
  } else if (auto tv = dynamic_cast<const TextView*>(&v)) {
    d.append(" text=").append(quote(tv->text()));
  } else if (auto iv = dynamic_cast<const ImageView*>(&v)) {
    if (auto i = iv->image()) {
      d.append(" image=").append(imageText(*i));
      // A template image is drawn in its tint: the colour is what shows (a
      // chosen filter, an access the employee has).
      if (i->renderingMode() == ImageRenderingMode::kAlwaysTemplate) {
        d.append(" tint=").append(ScreenPrinter::colourName(i->tintColor() ? *i->tintColor() : iv->tintColor()));
      }
    }
  } else if (auto s = dynamic_cast<const Switch*>(&v)) {
    d += s->isOn() ? " on" : " off";
  } else if (auto seg = dynamic_cast<const SegmentedControl*>(&v)) {
    for (long i = 0; i < seg->numberOfSegments(); ++i) {
      const bool selected = i == seg->selectedSegmentIndex();
      d.append(selected ? " [" : " ").append(quote(seg->titleForSegmentAtIndex(i))).append(selected ? "]" : "");
    }
  } else if (auto pc = dynamic_cast<const PageControl*>(&v)) {
    // A carousel shows one card at a time: the dots say how many there are.
    d.append(" page=")
        .append(std::to_string(pc->numberOfPages() == 0 ? 0 : pc->currentPage() + 1))
        .append("/")
        .append(std::to_string(pc->numberOfPages()));
  }
  if (auto c = dynamic_cast<const Control*>(&v); c && !c->isEnabled()) d += " (disabled)";
  if (auto cell = dynamic_cast<const TableViewCell*>(&v); cell && cell->isSelected()) d += " (selected)";
  if (auto cell = dynamic_cast<const CollectionViewCell*>(&v); cell && cell->isSelected()) d += " (selected)";
  return d;
}

// The position is looked up only when the cell's direct superview is the table or grid. The fourth
// row of the first section gives [0.3]; a cell the list has no path for gets no position.
std::string cellPrefix(const View& v) {
  auto parent = v.superview();
  if (auto cell = dynamic_cast<const TableViewCell*>(&v)) {
    if (auto table = std::dynamic_pointer_cast<TableView>(parent)) {
      if (auto p = table->indexPathForCell(*cell)) return " [" + std::to_string(p->section) + "." + std::to_string(p->row) + "]";
    }
  }
  if (auto cell = dynamic_cast<const CollectionViewCell*>(&v)) {
    if (auto grid = std::dynamic_pointer_cast<CollectionView>(parent)) {
      if (auto p = grid->indexPathForCell(*cell)) return " [" + std::to_string(p->section) + "." + std::to_string(p->row) + "]";
    }
  }
  return "";
}

// The exact class name is compared, so a subclass with a name of its own is no plain container,
// and an identifier is enough to give a View its own line.
bool isPlainContainer(const View& v) {
  return v.className() == "View" && v.accessibilityIdentifier().empty();
}

// The bars print in the navigation line, not in the tree.
bool printsInTree(const View& v) {
  return ScreenPrinter::isSeen(v) && !dynamic_cast<const NavigationBar*>(&v) && !dynamic_cast<const TabBar*>(&v);
}

// A view's own line, without indent or line break.
std::string headLine(const View& v) {
  std::string line = v.className();
  if (!v.accessibilityIdentifier().empty()) line.append(" #").append(v.accessibilityIdentifier());
  line += cellPrefix(v);
  line += details(v);
  return line;
}

void printTree(const View& v, int depth, std::ostringstream& out) {
  // An unseen view ends the walk here and takes its whole subtree with it, so isSeen need not ask
  // whether an ancestor is hidden.
  if (!printsInTree(v)) return;
  int childDepth = depth;
  // A plain container prints no line and its children take its depth, so wrappers add no nesting.
  // Depth 0 is the exception: the view asked for then gets a line of its own.
  if (!isPlainContainer(v) || depth == 0) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << headLine(v) << "\n";
    childDepth = depth + 1;
  }
  // Cells are listed in index order, the rest in subview order.
  std::vector<std::shared_ptr<View>> subs = v.subviews();
  if (auto table = dynamic_cast<const TableView*>(&v)) {
    auto t = const_cast<TableView*>(table);
    std::vector<std::shared_ptr<View>> ordered;
    for (const auto& s : subs) {
      if (!dynamic_cast<TableViewCell*>(s.get())) ordered.push_back(s);
    }
    // The cell subviews were left out above, so just those visibleCells returns are printed; a
    // cell still attached but not among them does not show.
    for (const auto& c : t->visibleCells()) ordered.push_back(c);
    subs = ordered;
  } else if (auto grid = dynamic_cast<const CollectionView*>(&v)) {
    auto g = const_cast<CollectionView*>(grid);
    std::vector<std::shared_ptr<View>> ordered;
    for (const auto& s : subs) {
      if (!dynamic_cast<CollectionViewCell*>(s.get())) ordered.push_back(s);
    }
    for (const auto& c : g->visibleCells()) ordered.push_back(c);
    subs = ordered;
  }
  // A button's own title label and image view are already in its line; what
  // else it carries (a badge) is shown. A field shows only its side views.
  if (auto button = dynamic_cast<const Button*>(&v)) {
    const auto title = button->titleLabelIfLoaded();
    const auto image = button->imageViewIfLoaded();
    subs.erase(std::remove_if(subs.begin(), subs.end(),
                              [&](const ViewPtr& s) { return s == title || s == image; }),
               subs.end());
  } else if (auto field = dynamic_cast<const TextField*>(&v)) {
    subs.erase(std::remove_if(subs.begin(), subs.end(),
                              [&](const ViewPtr& s) { return s != field->leftView() && s != field->rightView(); }),
               subs.end());
  }
  for (const auto& s : subs) printTree(*s, childDepth, out);
  // The wheel that came up with the field's editing, with the rows select takes.
  if (auto field = dynamic_cast<const TextField*>(&v); field && field->isEditing() && PickerRows::hasPicker(*field)) {
    out << PickerRows::tree(*field, childDepth);
  }
}

// A view as one line: its tree's lines, trimmed, separated by "; ".
std::string oneLine(const View& view) {
  // Depth 0 gives even a plain container its own line. Line breaks inside quoted texts are already
  // written as escapes, so splitting on real ones does not cut through a quoted text.
  std::ostringstream o;
  printTree(view, 0, o);
  std::string flat;
  std::istringstream lines(o.str());
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    flat += (flat.empty() ? "" : "; ") + line.substr(start);
  }
  return flat;
}

// The first of title, image and custom view that is there decides. A custom view is flattened
// between braces, so an unseen one gives {}; an item with none of the three prints as the bare
// word item.
std::string itemText(const BarButtonItemPtr& item) {
  if (!item) return "";
  if (!item->title.empty()) return quote(item->title);
  if (item->image) return "image=" + item->image->name();
  if (item->customView) {
    std::string text = "{";
    text.append(oneLine(*item->customView)).append("}");
    return text;
  }
  return "item";
}

}  // namespace

// Works by position in the view hierarchy: at each level from the topmost view down to the shown
// screen's view, the siblings that come later lie above the branch leading to that view. The
// result keeps this order, outer levels first. It is empty while the shown controller has no
// loaded view.
std::vector<std::shared_ptr<View>> ScreenPrinter::overlays(const Window& window) {
  std::vector<std::shared_ptr<View>> over;
  auto shown = shownController(window);
  auto view = shown ? shown->viewIfLoaded() : nullptr;
  if (!view) return over;
  // From the window down to the screen's view, what lies above each step.
  std::vector<std::shared_ptr<View>> path;
  for (auto v = view; v; v = v->superview()) path.push_back(v);
  // path runs from the screen's view up to the topmost view and holds at least the first, so
  // size() - 1 cannot wrap; stopping before 0 keeps path[i - 1] valid.
  for (std::size_t i = path.size() - 1; i > 0; --i) {
    const auto& siblings = path[i]->subviews();
    auto at = std::find(siblings.begin(), siblings.end(), path[i - 1]);
    for (auto it = at == siblings.end() ? at : at + 1; it != siblings.end(); ++it) {
      const View& v = **it;
      if (dynamic_cast<const NavigationBar*>(&v) || dynamic_cast<const TabBar*>(&v)) continue;
      if ((*it)->owningViewController()) continue;  // a screen of its own: the presented chain shows it
      if (isSeen(v)) over.push_back(*it);
    }
  }
  return over;
}

// Hidden and alpha are read from the view alone, not from its ancestors; a caller that walks down
// a tree must stop at the first unseen view, as printTree does.
bool ScreenPrinter::isSeen(const View& view) {
  if (view.isHidden() || view.alpha() <= 0.01) return false;
  if (auto field = std::dynamic_pointer_cast<TextField>(view.superview())) {
    if (field->leftView().get() == &view) return shownInMode(field->leftViewMode, field->isEditing());
    if (field->rightView().get() == &view) return shownInMode(field->rightViewMode, field->isEditing());
  }
  return !outOfSight(view);
}

// Tries the current image, then the background for the button's present state, and only then the
// close type, which gets a name without having an image. An empty result means there is nothing to
// name.
std::string ScreenPrinter::imageName(const Button& button) {
  if (auto image = button.currentImage()) return imageText(*image);
  if (auto image = button.backgroundImageForState(button.state())) return imageText(*image);
  if (button.buttonType() == ButtonType::kClose) return "close";
  return "";
}

// Follows the presentations from the root and stops before an alert, so the result is the screen
// under it; visibleAlert walks the same chain to return the alert itself. Null when the window has
// no root controller.
std::shared_ptr<ViewController> ScreenPrinter::visibleScreen(const Window& window) {
  auto vc = window.rootViewController();
  while (vc) {
    auto next = vc->presentedViewController();
    if (!next || std::dynamic_pointer_cast<AlertController>(next)) break;
    vc = next;
  }
  return vc;
}

std::shared_ptr<ViewController> ScreenPrinter::visibleAlert(const Window& window) {
  auto vc = window.rootViewController();
  while (vc) {
    auto next = vc->presentedViewController();
    if (!next) break;
    if (auto alert = std::dynamic_pointer_cast<AlertController>(next)) return alert;
    vc = next;
  }
  return nullptr;
}

bool ScreenPrinter::coversTheDisplay(const ViewController& screen) {
  return screen.modalPresentationStyle == ModalPresentationStyle::kFullScreen ||
         screen.modalPresentationStyle == ModalPresentationStyle::kOverFullScreen;
}

// Goes on through nested containers until none is left: a tab controller whose chosen tab is a
// navigation controller gives that one's top screen. A container with nothing in it is returned
// itself, which also ends the loop.
std::shared_ptr<ViewController> ScreenPrinter::shownController(const Window& window) {
  auto shown = visibleScreen(window);
  while (shown) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(shown); nav && nav->topViewController()) {
      shown = nav->topViewController();
    } else if (auto tab = std::dynamic_pointer_cast<TabBarController>(shown); tab && tab->selectedViewController()) {
      shown = tab->selectedViewController();
    } else {
      break;
    }
  }
  return shown;
}

std::string ScreenPrinter::printView(const View& view, int depth) {
  std::ostringstream out;
  printTree(view, depth, out);
  return out.str();
}

std::string ScreenPrinter::print(const Window& window) {
  std::ostringstream out;
  auto shown = shownController(window);
  if (!shown) {
    out << "screen: none\n";
    return out.str();
  }
  out << screenLine(*shown) << "\n";
  if (auto nav = navigationLine(*shown); !nav.empty()) out << "  " << nav << "\n";
  if (auto tab = shown->tabBarController()) {
    out << "  tabs:";
    for (std::size_t i = 0; i < tab->viewControllers().size(); ++i) {
      std::string t = tab->viewControllers()[i]->tabBarItem().title;
      if (i == tab->selectedIndex()) {
        out << " [" << quote(t) << "]";
      } else {
        out << " " << quote(t);
      }
    }
    out << "\n";
  }
  // Depth 1 puts the tree under the screen line; a plain root view gives no line there and its
  // children stand in its place. Overlays follow at the same depth, in the order overlays found
  // them.
  printTree(*shown->view(), 1, out);
  for (const auto& over : overlays(window)) printTree(*over, 1, out);
  if (auto alert = alertLine(window); !alert.empty()) out << alert << "\n";
  // Texts are quoted, escaped as they are; names and the rest of a line
  // (an identifier, an image's name) may come from data too.
  return escaped(out.str(), true);
}

std::string ScreenPrinter::flatten(const View& view) { return oneLine(view); }

std::string ScreenPrinter::ownLine(const View& view) { return printsInTree(view) ? headLine(view) : std::string(); }

std::string ScreenPrinter::navigationLine(const ViewController& screen) {
  auto nav = screen.navigationController();
  if (!nav || nav->isNavigationBarHidden()) return "";
  // The controller's own item: reading it does not change it.
  auto& item = const_cast<ViewController&>(screen).navigationItem();
  std::ostringstream out;
  out << "navigation:";
  if (!item.title.empty()) out << " title=" << quote(item.title);
  if (item.titleView && isSeen(*item.titleView)) {
    if (auto flat = oneLine(*item.titleView); !flat.empty()) out << " titleView={" << flat << "}";
  }
  if (nav->viewControllers().size() > 1 && !item.hidesBackButton) out << " back";
  for (const auto& i : item.leftBarButtonItems()) out << " left=" << itemText(i);
  for (const auto& i : item.rightBarButtonItems()) out << " right=" << itemText(i);
  return out.str();
}

namespace {

// Appends the text with its control characters escaped (ScreenPrinter::escaped),
// a double quote as \" when asked.
void appendEscaped(std::string& out, std::string_view text, bool keepLineBreaks, bool quoteMarks) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unicode = [&out](char32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    char32_t control = 0;
    // The length is the number of bytes the control character takes. 0 means there is none at i,
    // and the byte is copied as it is, save for a double quote when quoteMarks is set.
    const std::size_t length =
        platform::Utf8::mayStartControl(static_cast<unsigned char>(c)) ? platform::Utf8::controlAt(text, i, &control) : 0;
    if (length == 0) {
      if (c == '"' && quoteMarks) {
        out += "\\\"";
      } else {
        out += c;
      }
      continue;
    }
    i += length - 1;
    if (c == '\n') {
      out += keepLineBreaks ? "\n" : "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      unicode(control);
    }
  }
}

}  // namespace

// Double quotes are left alone, so text that quote has already built can pass through again: its
// control characters are plain escapes by then and do not change.
std::string ScreenPrinter::escaped(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, keepLineBreaks, false);
  return out;
}

std::string ScreenPrinter::quote(const std::string& text) {
  // A long text (a reply's whole body in a label, say) is shown by its
  // beginning and its size: the tree stays readable and quick to print.
  const bool cut = text.size() > kLongText;
  // The cut must not split a character: while the byte at end is a UTF-8 continuation byte
  // (10xxxxxx), end steps back. If the limit falls on the third byte of a character, end moves
  // back two and that character is left out whole.
  std::size_t end = cut ? kShownOfLongText : text.size();
  while (cut && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out = "\"";
  appendEscaped(out, std::string_view(text).substr(0, end), false, true);
  if (!cut) {
    out += '"';
    return out;
  }
  out += "\u2026\" (";
  out += std::to_string(text.size());
  out += " bytes)";
  return out;
}

std::string ScreenPrinter::masked(const std::string& text) {
  // One star per character, not per byte of its UTF-8.
  std::size_t characters = 0;
  // Continuation bytes add nothing: the text pä1 is four bytes long and gives three stars.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(characters, '*');
}

std::string ScreenPrinter::colourName(const Color& colour) {
  const auto rgba = colour.rgba();
  if (!rgba) return "pattern";
  if (rgba->alpha < 0.05) return "clear";
  const double r = rgba->red, g = rgba->green, b = rgba->blue;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  const double lightness = (high + low) / 2;
  const double chroma = high - low;
  // Colours close to gray are named by lightness alone. Returning here also keeps chroma at 0.12
  // or more for the divisions below.
  if (chroma < 0.12) {
    if (lightness > 0.93) return "white";
    if (lightness > 0.7) return "light gray";
    if (lightness > 0.4) return "gray";
    if (lightness > 0.12) return "dark gray";
    return "black";
  }
  double hue;
  if (high == r) {
    // Hue is first counted in sixths of the circle. Adding 6 before fmod keeps it from going
    // negative: red 1, green 0, blue 0.5 gives 5.5, which is 330 degrees and still red.
    hue = std::fmod((g - b) / chroma + 6, 6.0);
  } else if (high == g) {
    hue = (b - r) / chroma + 2;
  } else {
    hue = (r - g) / chroma + 4;
  }
  hue *= 60;
  const char* name = hue < 15 || hue >= 330 ? "red"
                     : hue < 45             ? "orange"
                     : hue < 70             ? "yellow"
                     : hue < 165            ? "green"
                     : hue < 195            ? "cyan"
                     : hue < 255            ? "blue"
                     : hue < 290            ? "purple"
                                            : "pink";
  // Red 0, green 0, blue 0.4 has lightness 0.2 and hue 240, so it is dark blue; from 0.3 to 0.85
  // the name stands alone.
  std::string text = lightness < 0.3 ? "dark " : lightness > 0.85 ? "light " : "";
  return text + name;
}

std::string ScreenPrinter::screenLine(const ViewController& screen) {
  std::string line = "screen: " + screen.className();
  if (!screen.title().empty()) line.append(" ").append(quote(screen.title()));
  return line;
}

// Title and message are each left out when not set, as in alert: "Delete?" actions=["Cancel",
// "OK"]. The line is empty when no alert is up, and print then writes none.
std::string ScreenPrinter::alertLine(const Window& window) {
  auto alert = std::dynamic_pointer_cast<AlertController>(visibleAlert(window));
  if (!alert) return "";
  std::string line = "alert:";
  if (alert->alertTitle()) line.append(" ").append(quote(*alert->alertTitle()));
  if (alert->message()) line.append(" ").append(quote(*alert->message()));
  line += " actions=[";
  auto titles = alert->displayedActionTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) line.append(i ? ", " : "").append(quote(titles[i]));
  return line + "]";
}

}  // namespace uikit
