// What a person sees of the window, taken after every command and as things
// happen between commands, and what changed from one look to the next, in
// the lines the console prints:
//   screen: LoginVC "Login" (pushed)       the screen shown, and how it came
//   alert: "Title" "Message" actions=[..]  an alert that came up
//   shown: Label "Verifying..."            a text that came up
//   gone: Label #lblNoTask "No task..."    a text of the screen that went
//   shown: View #vwSort: Ascending, ...    a named view that came into sight,
//                                          with what it offers to tap
//   gone: View #vwSort                     one that went out of sight
//   changed: GenericButton #btnName "Name" selected
//                                          a control, a field's text (masked
//                                          when secure), a template image's
//                                          tint, the bar
//   selected: AssetCollectionViewCell #Photo 1 [0.0]   (and deselected:)
//                                          a row of a list the person picked
//                                          in, or put back
//   changed: SelectedFloorCell [0.1]: ImageView image=liftbuttongreen
//                                          what changed in a row that stayed
//   rows: tblManage has 20 (10 more)       a list's rows, and what a refresh
//                                          or the next page brought
// A new screen's own texts and views are left to dump: one it hides before
// dump printed it (a card its first reply takes away) was never told, so
// its going is not told either. A screen that shows again (the one beneath
// a dismissed one, one popped back to) is told by what changed on it since
// it was left: what a picker delivered, an alert's action or a dismissal
// did there. Its lists, hidden ones too, are told as a refresh is, against
// that last look: a list the screen empties and fills again as it shows is
// told by the rows that differ, once it shows them. A list's rows are told by their
// selection and, while its first row stays, by what changed in each row on
// screen, whatever their count (a few at most: more is left to dump).
//
// A refresh is told once, against the list as the refresh found it, when it
// is over: the list has stopped refreshing and stands as before, or has
// stood still for kStillSeconds (a screen that empties its list at the
// reply and fills it when the rest of the answer is in shows no rows
// meanwhile; that is no outcome of the refresh). The caller looks again
// while one awaits, so that it is told when the list has stood still.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uikit {

class View;
class ViewController;
class Window;

class ScreenWatch {
 public:
  struct Seen {
    std::weak_ptr<View> view;
    std::string line;
  };
  struct Text {
    std::weak_ptr<View> view;
    std::string line;
    bool late = false;  // placed after the screen itself (a toast, a loader)
    bool told = true;   // a shown: line or a dump told it: its going is told
  };
  struct Box {
    std::weak_ptr<View> view;
    const View* key = nullptr;          // for ancestry within one look only
    std::vector<const View*> ancestors;
    std::string shown;                  // "View #vwSort: Ascending, Apply"
    std::string name;                   // "View #vwSort"
    bool told = true;                   // as for a text
  };
  struct List {
    std::weak_ptr<View> view;
    std::string name;  // its id, else its class
    long rows = 0;
    std::string first;  // the first row on screen, by its text
    // What a sort or a filter changes at the top: the first label of the
    // rows on screen (a field's text, which a pick in its row changes, aside).
    std::string firstLabel;
    bool refreshing = false;
    bool paging = false;
    bool pages = false;  // it loads more at its end
    double scrolled = 0;  // how far down it stands
    std::vector<Seen> cells;  // the rows on screen, each on one line
    bool hidden = false;  // out of sight (its tab not shown): kept for when its screen shows again
    // A refresh not yet told: the list as it found it, and since when
    // (seconds of the look's clock) the list has not changed. The same
    // holds a list whose screen shows again (again): it is told against its
    // last look once it shows other rows, or has stood still.
    struct Refresh {
      long rows = 0;
      std::string first;
      std::string firstLabel;
      std::vector<Seen> cells;
      double stillSince = 0;
      bool again = false;
    };
    std::optional<Refresh> refresh;
  };
  struct Sight {
    std::weak_ptr<ViewController> root;
    std::vector<std::weak_ptr<ViewController>> presented;
    std::weak_ptr<ViewController> shown;
    std::vector<std::weak_ptr<ViewController>> stack;  // of the shown screen's navigation controller
    std::string shownClass;
    std::string screen;      // "screen: X "title""
    std::string navigation;  // "navigation: ..."
    std::string alert;       // the alert line, or empty
    std::vector<Text> labels;
    std::vector<Seen> controls;
    std::vector<Box> boxes;
    std::vector<List> lists;
    std::vector<Seen> selected;  // selected cells, by their line
    double at = 0;  // when it was taken, in seconds of the caller's clock
    // The bar of a screen that shows again is told against its look when the
    // screen was left, once it has stood still for kStillSeconds: a badge
    // the screen hides as it shows and shows again at a reply is no change.
    // That look, and since when the bar has not changed.
    struct BarAgain {
      std::string leftWith;
      double stillSince = 0;
    };
    std::optional<BarAgain> barAgain;
  };

  // The last looks at screens that another one took the place of, while
  // they last.
  using Left = std::vector<Sight>;

  // How long a list stands still after a refresh before what it brought is told.
  static constexpr double kStillSeconds = 1.0;

  static Sight look(const std::shared_ptr<Window>& window, double at = 0);
  // The lines telling what changed from was to now; empty when nothing did.
  // A refresh not yet over is carried into now, to be told by a later look.
  // When another screen shows, was is kept in left; one kept there that
  // shows again is told against its last look. A field typed into that held
  // text before (addedTo) says its change added to it. Rows picked or put
  // back are told in the lists the person picked a row of (picked) alone:
  // a list that shows again with a row still picked, or a reload that puts
  // one back, is no pick of theirs.
  static std::string changes(const Sight& was, Sight& now, Left& left, const View* addedTo = nullptr,
                             const std::vector<const View*>& picked = {});
  // Keeps was in left when now shows another screen (a look taken afresh).
  static void leave(const Sight& was, const Sight& now, Left& left);
  // The rows of a table or the items of a grid; 0 for any other view.
  static long rowCount(const std::shared_ptr<View>& view);
  // A refresh that has ended, or the bar of a screen shown again, is still
  // to be told: the caller looks again, even when nothing runs.
  static bool awaitsRefresh(const Sight& sight);
  // Hands what was knows to now, a look taken afresh: the refreshes it still
  // awaits on, and which texts and views were told (what came meanwhile was
  // not, nor anything of a screen that came meanwhile).
  static void carry(const Sight& was, Sight& now);
  // The person has seen all of the screen: dump printed it.
  static void tellAll(Sight& sight);

 private:
  // What came, went or changed on one screen from was to now.
  static std::string sameScreen(const Sight& was, Sight& now, const View* addedTo,
                                const std::vector<const View*>& picked);
  // Which of now's texts and views were told, as was knew them; what was
  // did not hold counts as told when newTold (a shown: line tells it).
  static void carryTold(const Sight& was, Sight& now, bool newTold);
};

}  // namespace uikit
