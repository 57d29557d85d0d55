// Which of the views a person can see a console command names. A name that
// fits several is refused, each of them listed with the way to name it: by
// the list row it sits in, as the tree prints the row ("btnOptions [0.2]";
// "[tblManage 0.2]" when two lists have that row), or by its place among
// them counting from 1 ("close [2]") when rows do not tell them apart.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

class Button;
class View;

class TargetFinder {
 public:
  struct Name {
    std::string text;       // the name without its qualifier
    std::string qualifier;  // "0.2", "tblManage 0.2" or "2"; empty for none
  };
  // "btnOptions [0.2]" → {"btnOptions", "0.2"}; a bracket that is not a
  // row or a place stays part of the name.
  static Name parse(const std::string& typed);
  // The row a name's qualifier gives ("0.12", "tblManage 0.12"): the list's
  // id (empty when not given), its section and row; none for a place ("2")
  // or no qualifier.
  struct Row {
    std::string list;
    long section = 0;
    long row = 0;
  };
  static std::optional<Row> rowNamed(const Name& name);

  struct Found {
    std::shared_ptr<View> view;  // none: nothing fits, or several do
    std::string error;           // why none was taken when some fit
    bool placeFitsNone = false;  // the error is noneAt's: the place fits none of them
  };
  // candidates: the seen views that fit the name, in the tree's order.
  // usage: the command as a person types it, "%" where the name goes
  // ("tap %", "type \"%\" <text>").
  static Found choose(const std::vector<std::shared_ptr<View>>& candidates, const Name& name,
                      const std::string& usage);

  // How each of several candidates is named: "0.2", "tblManage 0.2" or "2".
  static std::vector<std::string> qualifiers(const std::vector<std::shared_ptr<View>>& candidates);

  // One of several that fit, as a refusal tells it: its row (alone and with
  // its list's id; empty outside rows), its place among those on screen
  // (from 1) and where it is ("in row tblManage 0.2 \"Gauri Joshi\"").
  // Taken while its row is in sight: a list hands its cells out again.
  struct Place {
    std::string row;
    std::string listedRow;
    std::size_t place = 0;
    std::string where;
  };
  static Place placeOf(const View& view, std::size_t place);
  static std::vector<std::string> qualifiers(const std::vector<Place>& places);
  // The refusal of a name several fit, each of them listed with the way to
  // name it.
  static std::string severalFit(const Name& name, const std::string& usage, const std::vector<Place>& places);
  // The refusal of a name whose place fits none of those it names (places,
  // in row order), each listed with the way to name it; place: the typed
  // place as the refusal shows it (masked where a field holds a secret).
  static std::string noneAt(const Name& name, const std::string& place, const std::string& usage,
                            const std::vector<Place>& places);

  // Visits root and what a person can see below it, depth first; a visit
  // that answers false skips what lies below that view.
  static void eachSeen(const std::shared_ptr<View>& root,
                       const std::function<bool(const std::shared_ptr<View>&)>& visit);
  // Whether a tap recogniser makes the view tappable.
  static bool tappableByGesture(const View& view);
  // The name tap takes for a button: its title (blanks around it aside),
  // else its id, else its image's name; empty for none.
  static std::string nameOf(const Button& button);
  // The texts a view shows: its own, when it is a label, else those of the
  // labels within it; what a control, a list or a view with a tap
  // recogniser inside it shows is theirs. A card is tapped by its title as
  // a button is by its.
  static std::vector<std::string> textsShown(const View& view);
  // The one text a view shows; empty when it shows none or several.
  static std::string shownInside(const View& view);
  // The name tap takes for a tappable view: a button's as above; for
  // another control or a view with a tap recogniser, the one text it shows,
  // else its id (a screen's own view only by its id).
  static std::string tapName(const View& view);
  // The name type and clear take for a field, as help lists it: a text
  // field's id, else its placeholder, else the text it shows (never a
  // secure field's); a text view's id, else its text, else the placeholder
  // it shows. Empty for any other view.
  static std::string fieldName(const View& view);

  // The seen views under root that match, in the tree's order.
  static std::vector<std::shared_ptr<View>> all(const std::shared_ptr<View>& root,
                                                const std::function<bool(View&)>& match);
  // The row a view sits in, as the tree prints it ("0.2"), with the list's
  // id in front when withList and the list has one; empty outside rows.
  static std::string rowOf(const View& view, bool withList);
  // The list (a table or a grid) whose row the view sits in; none outside rows.
  static std::shared_ptr<View> listOf(const View& view);
  // What tells a row apart for a person: the first text shown in it, a
  // label's or a field's that is not secure.
  static std::string rowText(const View& view);
  // The title-less button a shown label lies on (a floor number on its lift
  // button): tapping the words hits it. None when there is none.
  static std::shared_ptr<Button> buttonBeneath(const View& label);
  // What separates the words of a command line: a tab as well as a blank.
  static constexpr const char* kBlanks = " \t\n\v\f\r";
  // A name as a command takes it: in double quotes when it holds one of
  // kBlanks.
  static std::string asTyped(const std::string& name);
  // A label's text; empty for any other view.
  static std::string shownText(const View& view);
  // Whether a view inside a row shows the text, as the tree prints it: a
  // label's, or a field's that is not secure (a row whose one text is in a
  // field).
  static bool rowShows(const View& view, const std::string& text);
  // The same for a text in another case: folded is the text case-folded
  // (see TextCase::folded).
  static bool rowShowsFolded(const View& view, const std::string& folded);
  // A row of a table or an item of a grid.
  static bool isListCell(const View& view);
  // A title answers to its words (blanks around them aside), and one that
  // ends in a remark in brackets ("Done (2)", "Attach photos (up to 2)") to
  // its words without the remark as well.
  static bool titleFits(const std::string& title, const std::string& name);
};

}  // namespace uikit
