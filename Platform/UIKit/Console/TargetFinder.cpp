/*
 * Turns the name a person typed for a view into one view, or into a refusal that shows how to name
 * each candidate. A typed name is split by parse into text and qualifier; choose then takes the
 * candidates that fit the text and settles on one by row or by place. When it cannot, placeOf
 * describes each candidate, qualifiers picks the shortest way to tell them apart, and severalFit
 * or noneAt writes the message. Nothing is kept between calls, so a place number means the same
 * view only while the candidates come in the same order.
 */
#include "Platform/UIKit/Console/TargetFinder.h"

#include <algorithm>
#include <functional>

#include "Platform/Foundation/TextCase.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/GestureRecognizer.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"

namespace uikit {

namespace {

// At most nine digits pass, so the std::stol calls in rowNamed cannot overflow even where long has
// 32 bits. Empty or signed text fails.
bool allDigits(const std::string& s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// "S.R" with both parts digits.
bool isRowPath(const std::string& s) {
  // The split is at the first dot, so "1.2.3" fails: its second part, "2.3", is not all digits.
  const auto dot = s.find('.');
  return dot != std::string::npos && allDigits(s.substr(0, dot)) && allDigits(s.substr(dot + 1));
}

// The cell that holds v (v itself when it is one) and the list it is in.
std::pair<const View*, std::shared_ptr<View>> enclosingCell(const View& v) {
  // The climb starts at v itself and stops at the nearest cell whose direct superview is a list of
  // the matching kind. For a grid inside a table row this gives the grid's item, not the table's
  // row; a cell placed elsewhere is passed over.
  for (const View* p = &v; p; p = p->superview().get()) {
    auto parent = p->superview();
    if ((dynamic_cast<const TableViewCell*>(p) && std::dynamic_pointer_cast<TableView>(parent)) ||
        (dynamic_cast<const CollectionViewCell*>(p) && std::dynamic_pointer_cast<CollectionView>(parent))) {
      return {p, parent};
    }
  }
  return {nullptr, nullptr};
}

// The text a field shows that may be told: none of a secure one.
std::string fieldText(const View& v) {
  // A secure field gives the same empty string as an empty one, so firstText and the row matchers
  // pass over it without a check of their own.
  auto field = dynamic_cast<const TextField*>(&v);
  return field && !field->holdsSecret() ? field->text().value_or("") : std::string();
}

// The first text a person sees in v: a label's or a field's, depth first.
std::string firstText(const View& v) {
  // An unseen view ends its whole branch, so text below a hidden container is not taken for the
  // row's.
  if (!ScreenPrinter::isSeen(v)) return "";
  if (auto label = dynamic_cast<const Label*>(&v)) {
    if (auto text = label->text(); text && !text->empty()) return *text;
  }
  if (auto text = fieldText(v); !text.empty()) return text;
  for (const auto& s : v.subviews()) {
    if (auto text = firstText(*s); !text.empty()) return text;
  }
  return "";
}

// The nearest ancestor with an id, as "#id"; empty without one.
std::string container(const View& v) {
  // The search starts at the superview: the view's own id does not count as its container.
  for (auto p = v.superview(); p; p = p->superview()) {
    if (!p->accessibilityIdentifier().empty()) {
      std::string id = "#";
      id += p->accessibilityIdentifier();
      return id;
    }
  }
  return "";
}

std::string withName(const std::string& usage, const std::string& name) {
  std::string text = usage;
  const auto at = text.find('%');
  // Only the first "%" is replaced, and just once, so a "%" within the name itself is left as it
  // is.
  if (at != std::string::npos) text.replace(at, 1, name);
  return text;
}

std::string withoutBlanks(const std::string& text) {
  // Only spaces are trimmed, not tabs. In "  Done " the first letter is at 2 and the last at 5, so
  // four characters are kept; text of spaces alone gives an empty string.
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string qualified(const std::string& name, const std::string& qualifier) {
  std::string text = name;
  text.append(" [").append(qualifier).append("]");
  return text;
}

}  // namespace

TargetFinder::Name TargetFinder::parse(const std::string& typed) {
  // Each early return hands back the typed text whole with no qualifier, so a title that merely
  // ends in a bracket can still be matched as it stands.
  Name name{typed, ""};
  if (typed.empty() || typed.back() != ']') return name;
  const auto open = typed.rfind('[');
  if (open == std::string::npos || open == 0) return name;
  const std::string inside = typed.substr(open + 1, typed.size() - open - 2);
  const auto blank = inside.find(' ');
  // Without a blank the inside must be a place or a row path; places count from 1, so "0" and "00"
  // are no places. With a blank, what follows the first one must be a row path and something must
  // precede it: "tblManage 0.2" passes, " 0.2" does not.
  const bool valid = blank == std::string::npos
                         ? ((allDigits(inside) && inside != "0" && inside.find_first_not_of('0') != std::string::npos) ||
                            isRowPath(inside))
                         : blank > 0 && isRowPath(inside.substr(blank + 1));
  if (!valid) return name;
  // The blanks before the bracket go too, so "close [2]" and "close[2]" both give "close". A name
  // of nothing but blanks before the bracket is not split.
  std::string base = typed.substr(0, open);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.empty()) return name;
  return Name{base, inside};
}

std::optional<TargetFinder::Row> TargetFinder::rowNamed(const Name& name) {
  // The path is what follows the last blank: "tblManage 0.12" gives list "tblManage", section 0,
  // row 12. A place such as "2" has no dot and so gives no row.
  const auto blank = name.qualifier.rfind(' ');
  const std::string path = blank == std::string::npos ? name.qualifier : name.qualifier.substr(blank + 1);
  if (!isRowPath(path)) return std::nullopt;
  const auto dot = path.find('.');
  return Row{blank == std::string::npos ? std::string() : name.qualifier.substr(0, blank),
             std::stol(path.substr(0, dot)), std::stol(path.substr(dot + 1))};
}

std::vector<std::shared_ptr<View>> TargetFinder::all(const std::shared_ptr<View>& root,
                                                     const std::function<bool(View&)>& match) {
  std::vector<std::shared_ptr<View>> found;
  // The visit answers true even on a match, so a match nested within another match is found as
  // well.
  eachSeen(root, [&](const std::shared_ptr<View>& v) {
    if (match(*v)) found.push_back(v);
    return true;
  });
  return found;
}

std::string TargetFinder::rowOf(const View& view, bool withList) {
  const auto [cell, list] = enclosingCell(view);
  if (!cell) return "";
  std::optional<IndexPath> path;
  if (auto table = std::dynamic_pointer_cast<TableView>(list)) {
    // The static casts here and below rest on enclosingCell, which pairs a table only with a table
    // cell and a grid only with a grid cell.
    path = table->indexPathForCell(static_cast<const TableViewCell&>(*cell));
  } else if (auto grid = std::dynamic_pointer_cast<CollectionView>(list)) {
    path = grid->indexPathForCell(static_cast<const CollectionViewCell&>(*cell));
  }
  // A cell its list has no index path for is treated like a view outside rows.
  if (!path) return "";
  std::string row = std::to_string(path->section);
  row += '.';
  row += std::to_string(path->row);
  // A list without an id adds nothing, so the result then equals the bare row; qualifiers relies
  // on that to see that the list cannot help.
  if (withList && !list->accessibilityIdentifier().empty()) {
    std::string listed = list->accessibilityIdentifier();
    listed += ' ';
    row = listed + row;
  }
  return row;
}

std::shared_ptr<View> TargetFinder::listOf(const View& view) { return enclosingCell(view).second; }

std::string TargetFinder::rowText(const View& view) {
  const auto cell = enclosingCell(view).first;
  return cell ? firstText(*cell) : std::string();
}

void TargetFinder::eachSeen(const std::shared_ptr<View>& root,
                            const std::function<bool(const std::shared_ptr<View>&)>& visit) {
  // An unseen view is never handed to visit, and nothing below it is reached.
  if (!root || !ScreenPrinter::isSeen(*root)) return;
  if (!visit(root)) return;
  for (const auto& s : root->subviews()) eachSeen(s, visit);
}

bool TargetFinder::tappableByGesture(const View& view) {
  return std::any_of(view.gestureRecognizers().begin(), view.gestureRecognizers().end(),
                     [](const auto& g) { return dynamic_cast<TapGestureRecognizer*>(g.get()) != nullptr; });
}

std::string TargetFinder::nameOf(const Button& button) {
  // A title of spaces alone counts as none, so the button falls back to its id and then to its
  // image's name.
  if (auto title = withoutBlanks(button.currentTitle().value_or("")); !title.empty()) return title;
  if (!button.accessibilityIdentifier().empty()) return button.accessibilityIdentifier();
  return ScreenPrinter::imageName(button);
}

std::vector<std::string> TargetFinder::textsShown(const View& view) {
  if (dynamic_cast<const Label*>(&view)) {
    std::string own = shownText(view);
    return own.empty() ? std::vector<std::string>{} : std::vector<std::string>{own};
  }
  std::vector<std::string> texts;
  std::function<void(const View&)> walk = [&](const View& v) {
    if (!ScreenPrinter::isSeen(v)) return;
    // A label's text is taken before the test for controls and tap recognisers below, so a label
    // with a tap recogniser of its own still gives its text to the card around it.
    if (auto text = shownText(v); !text.empty()) {
      texts.push_back(std::move(text));
      return;
    }
    // These views are named or listed in their own right. Walking into them would give the outer
    // view several texts, and shownInside would then find no single name for it.
    if (isListCell(v) || dynamic_cast<const Control*>(&v) || dynamic_cast<const TextView*>(&v) ||
        dynamic_cast<const TableView*>(&v) || dynamic_cast<const CollectionView*>(&v) || tappableByGesture(v)) {
      return;
    }
    for (const auto& s : v.subviews()) walk(*s);
  };
  // The walk starts at the subviews, not at the view: a card with a tap recogniser would otherwise
  // stop at itself and show no texts.
  for (const auto& s : view.subviews()) walk(*s);
  return texts;
}

std::string TargetFinder::shownInside(const View& view) {
  // Two texts give no name rather than the first one, since neither alone stands for the view.
  const auto texts = textsShown(view);
  return texts.size() == 1 ? texts.front() : std::string();
}

std::string TargetFinder::tapName(const View& view) {
  if (auto button = dynamic_cast<const Button*>(&view)) return nameOf(*button);
  // A screen's own view (one that ends editing when tapped) is no card: a
  // text on it names nothing.
  if (view.owningViewController()) return view.accessibilityIdentifier();
  if (auto text = shownInside(view); !text.empty()) return text;
  return view.accessibilityIdentifier();
}

std::string TargetFinder::fieldName(const View& view) {
  const std::string& id = view.accessibilityIdentifier();
  if (auto field = dynamic_cast<const TextField*>(&view)) {
    if (!id.empty()) return id;
    if (auto placeholder = field->placeholder().value_or(""); !placeholder.empty()) return placeholder;
    // A secure field without id or placeholder stays nameless, so its content does not turn up as
    // a name.
    return field->holdsSecret() ? std::string() : field->text().value_or("");
  }
  auto textView = dynamic_cast<const TextView*>(&view);
  if (!textView) return "";
  if (!id.empty()) return id;
  if (!textView->text().empty()) return textView->text();
  std::string shown;
  // Answering false only skips what lies below the label found; its siblings are still visited.
  // The check for an empty shown is what keeps the first text from being overwritten by a later
  // one.
  eachSeen(std::const_pointer_cast<View>(view.sharedAs<View>()), [&shown](const std::shared_ptr<View>& inner) {
    if (shown.empty()) shown = shownText(*inner);
    return shown.empty();
  });
  return shown;
}

std::string TargetFinder::asTyped(const std::string& name) {
  // An empty name is quoted too, since without quotes it would vanish from the command line.
  if (!name.empty() && name.find_first_of(kBlanks) == std::string::npos) return name;
  std::string text = "\"";
  text.append(name).append("\"");
  return text;
}

std::string TargetFinder::shownText(const View& view) {
  if (auto label = dynamic_cast<const Label*>(&view)) return label->text().value_or("");
  return "";
}

bool TargetFinder::rowShows(const View& view, const std::string& text) {
  // The check for empty text is needed: shownText and fieldText answer an empty string for views
  // of other kinds, which would all match an empty text.
  return !text.empty() && (shownText(view) == text || fieldText(view) == text);
}

bool TargetFinder::rowShowsFolded(const View& view, const std::string& folded) {
  if (folded.empty()) return false;
  // Only the shown text is folded here; the caller must pass folded already folded, or texts that
  // differ in case alone will not match.
  for (const std::string& shown : {shownText(view), fieldText(view)}) {
    if (!shown.empty() && platform::TextCase::folded(shown) == folded) return true;
  }
  return false;
}

bool TargetFinder::isListCell(const View& view) {
  return dynamic_cast<const TableViewCell*>(&view) || dynamic_cast<const CollectionViewCell*>(&view);
}

bool TargetFinder::titleFits(const std::string& shown, const std::string& name) {
  // Blanks around a title (room for an arrow beside it) are not read.
  const std::string title = withoutBlanks(shown);
  if (title == name) return true;
  // "Done (2)", "Attach photos (up to 2)": the words, a blank, then a
  // remark in brackets.
  if (name.empty() || title.size() < name.size() + 4 || title.compare(0, name.size(), name) != 0) return false;
  // What is left must be at least four characters: a blank, two brackets and something between
  // them. For "Done (2)" and "Done" it is " (2)".
  const std::string rest = title.substr(name.size());
  // The first closing bracket must also be the last character, so "Save (a) (b)" does not answer
  // to "Save", though it does to "Save (a)". A remark of blanks alone, as in "Done ( )", does not
  // count.
  return rest[0] == ' ' && rest[1] == '(' && rest.back() == ')' && rest.find(')') == rest.size() - 1 &&
         !withoutBlanks(rest.substr(2, rest.size() - 3)).empty();
}

TargetFinder::Place TargetFinder::placeOf(const View& view, std::size_t place) {
  Place p;
  p.row = rowOf(view, false);
  p.listedRow = rowOf(view, true);
  p.place = place;
  // A row is described by its path and first text, which is what sets it apart from its
  // neighbours; outside rows the view's own line and its nearest named container do that.
  if (!p.listedRow.empty()) {
    p.where = "in row ";
    p.where += p.listedRow;
    if (const std::string text = rowText(view); !text.empty()) p.where.append(" ").append(ScreenPrinter::quote(text));
  } else {
    p.where = ScreenPrinter::ownLine(view);
    if (const std::string box = container(view); !box.empty()) p.where.append(" in ").append(box);
  }
  return p;
}

std::vector<std::string> TargetFinder::qualifiers(const std::vector<Place>& places) {
  // Its row when that tells it apart, else its row with the list's id, else
  // its place.
  std::vector<std::string> named;
  // Counts how many candidates share a row, so a count of 1 means the row alone names this one.
  auto count = [&](bool withList, const std::string& row) {
    return std::count_if(places.begin(), places.end(), [&](const Place& p) { return (withList ? p.listedRow : p.row) == row; });
  };
  for (const Place& p : places) {
    if (!p.row.empty() && count(false, p.row) == 1) {
      // Row 0.2 in both tblA and tblB becomes "tblA 0.2" and "tblB 0.2". A list without an id is
      // left out here: its listed row is the bare "0.2", which choose would match in the other
      // list as well, so that candidate gets its place. Two candidates in one row get their places
      // too.
      named.push_back(p.row);
    } else if (!p.row.empty() && p.listedRow != p.row && count(true, p.listedRow) == 1) {
      named.push_back(p.listedRow);
    } else {
      named.push_back(std::to_string(p.place));
    }
  }
  return named;
}

std::vector<std::string> TargetFinder::qualifiers(const std::vector<std::shared_ptr<View>>& candidates) {
  std::vector<Place> places;
  for (std::size_t i = 0; i < candidates.size(); ++i) places.push_back(placeOf(*candidates[i], i + 1));
  return qualifiers(places);
}

std::string TargetFinder::severalFit(const Name& name, const std::string& usage, const std::vector<Place>& places) {
  const std::vector<std::string> named = qualifiers(places);
  std::string error = "\"";
  error.append(name.text).append("\" fits ").append(std::to_string(places.size())).append(" on this screen; name one:");
  for (std::size_t i = 0; i < places.size(); ++i) {
    error += "\n  ";
    // With usage "tap %", name "close" and qualifier "2" the line reads "tap close [2]", which
    // parse splits back into the same two parts.
    error += withName(usage, qualified(name.text, named[i]));
    error.append("   (").append(places[i].where).append(")");
  }
  return error;
}

std::string TargetFinder::noneAt(const Name& name, const std::string& place, const std::string& usage,
                                 const std::vector<Place>& places) {
  std::string error = "no \"";
  error.append(name.text).append("\" at [").append(place).append("]");
  // A single candidate needs no qualifier, so the message offers the bare name, which choose then
  // accepts.
  if (places.size() == 1) return error.append("; there is one, named without a place: ").append(withName(usage, name.text));
  const std::vector<std::string> named = qualifiers(places);
  error += "; name one:";
  for (const auto& q : named) {
    error += "\n  ";
    error += withName(usage, qualified(name.text, q));
  }
  return error;
}

std::shared_ptr<Button> TargetFinder::buttonBeneath(const View& label) {
  auto parent = label.superview();
  if (!parent || !label.isVisibleOnScreen()) return nullptr;
  // Sibling frames are in the superview's coordinates, so the label's centre is converted to them
  // before the test. A label of 40 by 20 is tested at its own point (20, 10).
  const Point centre =
      label.convertPointToView({label.bounds().size.width / 2, label.bounds().size.height / 2}, parent.get());
  for (const auto& sibling : parent->subviews()) {
    auto b = std::dynamic_pointer_cast<Button>(sibling);
    // A button with a title is passed over, as it answers to that title itself. The first fitting
    // sibling in subview order wins.
    if (b && b->currentTitle().value_or("").empty() && b->isTappable() && b->frame().contains(centre)) return b;
  }
  return nullptr;
}

TargetFinder::Found TargetFinder::choose(const std::vector<std::shared_ptr<View>>& candidates, const Name& name,
                                         const std::string& usage) {
  // An empty Found, with neither view nor error, tells the caller that nothing fits, as opposed to
  // several fitting.
  if (candidates.empty()) return {};
  if (!name.qualifier.empty()) {
    std::vector<std::size_t> fit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // Places are matched as text against i + 1, the same number placeOf is given for the
      // refusals, so a number read from one leads back to that candidate. A row path is not all
      // digits and so cannot be taken for a place.
      const bool place = allDigits(name.qualifier) && std::to_string(i + 1) == name.qualifier;
      const bool row = name.qualifier == rowOf(*candidates[i], false) || name.qualifier == rowOf(*candidates[i], true);
      if (place || row) fit.push_back(i);
    }
    if (fit.size() == 1) return {candidates[fit.front()], "", false};
    // A qualifier that fits none is refused even when there is just one candidate, rather than
    // taking a view the person did not point at.
    if (fit.empty()) {
      std::vector<Place> places;
      for (std::size_t i = 0; i < candidates.size(); ++i) places.push_back(placeOf(*candidates[i], i + 1));
      return {nullptr, noneAt(name, name.qualifier, usage, places), true};
    }
  } else if (candidates.size() == 1) {
    return {candidates.front(), "", false};
  }
  // Reached without a qualifier when there are several candidates, or with one that fits more than
  // one, such as a row holding two of them. The refusal lists all candidates, not just those that
  // fit, so the places count from the same start.
  std::vector<Place> places;
  for (std::size_t i = 0; i < candidates.size(); ++i) places.push_back(placeOf(*candidates[i], i + 1));
  return {nullptr, severalFit(name, usage, places), false};
}

}  // namespace uikit
