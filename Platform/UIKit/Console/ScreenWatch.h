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
//                                          a control, a field's text (not
//                                          while it is being typed into), a
//                                          template image's tint, the bar
//   selected: AssetCollectionViewCell #Photo 1 [0.0]   (and deselected:)
//   changed: SelectedFloorCell [0.1]: ImageView image=liftbuttongreen
//                                          what changed in a row that stayed
//   rows: tblManage has 20 (10 more)       a list's rows, and what a refresh
//                                          or the next page brought
// A new screen's own texts and views are left to dump. A list's rows are
// told by their selection and, while the list keeps its rows, by what
// changed in them (a few at most: more is left to dump).
#pragma once

#include <memory>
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
    bool editing = false;  // a field being typed into
  };
  struct Text {
    std::weak_ptr<View> view;
    std::string line;
    bool late = false;  // placed after the screen itself (a toast, a loader)
  };
  struct Box {
    std::weak_ptr<View> view;
    const View* key = nullptr;          // for ancestry within one look only
    std::vector<const View*> ancestors;
    std::string shown;                  // "View #vwSort: Ascending, Apply"
    std::string name;                   // "View #vwSort"
  };
  struct List {
    std::weak_ptr<View> view;
    std::string name;  // its id, else its class
    long rows = 0;
    std::string first;  // the first row on screen, by its text
    bool refreshing = false;
    bool paging = false;
    bool pages = false;  // it loads more at its end
    double scrolled = 0;  // how far down it stands
    std::vector<Seen> cells;  // the rows on screen, each on one line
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
  };

  static Sight look(const std::shared_ptr<Window>& window);
  // The lines telling what changed from was to now; empty when nothing did.
  static std::string changes(const Sight& was, const Sight& now);
};

}  // namespace uikit
