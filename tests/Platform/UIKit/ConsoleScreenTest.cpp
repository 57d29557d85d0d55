// What the console lets a person reach on a screen: every control that shows
// something can be named, what cannot be seen cannot be reached, and a loader
// that stops touches stops the console's touches too.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/UIKit/ActivityIndicatorView.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/GestureRecognizer.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PickerView.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"
#include "Platform/UIKit/Toolbar.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

// A screen with the kinds of controls people could not reach before: a
// field known only by its text (with a list), image-only buttons, a badge,
// a title view, a field's side button and a sheet parked below the screen.
class ReachScreen : public ViewController, public PickerViewDataSource, public PickerViewDelegate {
 public:
  void viewDidLoad() override {
    setTitle("Reach");
    auto root = view();
    std::weak_ptr<ReachScreen> weak = sharedAs<ReachScreen>();
    auto log = [weak](const std::string& what) {
      return [weak, what](Control&) {
        if (auto self = weak.lock()) self->taps.push_back(what);
      };
    };
    role = std::make_shared<TextField>(Rect(16, 100, 300, 40));
    role->setText(std::string("User"));
    rolePicker = std::make_shared<PickerView>();
    rolePicker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(sharedAs<ReachScreen>()));
    rolePicker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(sharedAs<ReachScreen>()));
    role->inputView = rolePicker;
    auto bar = std::make_shared<Toolbar>();
    bar->items.push_back(BarButtonItem::withTitle("Done", BarButtonItemStyle::kDone, [weak](BarButtonItem&) {
      auto self = weak.lock();
      if (!self) return;
      self->role->setText(std::string(kRoles[self->rolePicker->selectedRowInComponent(0)]));
      self->role->resignFirstResponder();
    }));
    role->inputAccessoryView = bar;

    auto closeImage = Button::withType(ButtonType::kCustom);
    closeImage->setFrame(Rect(16, 150, 40, 40));
    closeImage->setImage(Image::named("close"));
    closeImage->addAction(log("close image"), kControlEventTouchUpInside);
    auto systemClose = Button::withType(ButtonType::kClose);
    systemClose->setFrame(Rect(60, 150, 40, 40));
    systemClose->addAction(log("system close"), kControlEventTouchUpInside);

    auto bell = Button::withType(ButtonType::kSystem);
    bell->setFrame(Rect(110, 150, 40, 40));
    bell->setImage(Image::named("notification"));
    bell->addAction(log("bell"), kControlEventTouchUpInside);
    badge = std::make_shared<Label>(Rect(18, -3, 18, 18));
    badge->setText(std::string("3"));
    bell->addSubview(badge);

    plate = std::make_shared<TextField>(Rect(16, 200, 300, 40));
    plate->setAccessibilityIdentifier("plate");
    auto send = Button::withType(ButtonType::kCustom);
    send->setFrame(Rect(0, 0, 50, 30));
    send->setTitle("Send");
    send->addAction(log("send"), kControlEventTouchUpInside);
    auto side = View::make(Rect(0, 0, 58, 30));
    side->addSubview(send);
    plate->setRightView(side);
    plate->rightViewMode = TextFieldViewMode::kNever;

    // Parked just below the screen, as a closed bottom sheet is.
    sheet = View::make(Rect(0, Device::screenBounds().size.height, 390, 200));
    sheet->setAccessibilityIdentifier("sheet");
    auto sortDone = Button::withType(ButtonType::kCustom);
    sortDone->setFrame(Rect(16, 16, 100, 40));
    sortDone->setTitle("Sort Done");
    sortDone->addAction(log("sort done"), kControlEventTouchUpInside);
    sheet->addSubview(sortDone);

    notes = std::make_shared<TextView>();
    notes->setFrame(Rect(16, 260, 300, 80));
    notes->setAccessibilityIdentifier("notes");

    auto feed = std::make_shared<ScrollView>(Rect(16, 360, 300, 200));
    feed->setAccessibilityIdentifier("feed");

    for (auto v : std::vector<ViewPtr>{role, closeImage, systemClose, bell, plate, notes, sheet, feed}) root->addSubview(v);

    auto album = Button::withType(ButtonType::kSystem);
    album->setTitle("Library");
    album->addAction(log("album"), kControlEventTouchUpInside);
    navigationItem().titleView = album;
  }
  long numberOfComponentsInPickerView(PickerView&) override { return 1; }
  long pickerViewNumberOfRowsInComponent(PickerView&, long) override { return 2; }
  std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, long row, long) override {
    return std::string(kRoles[row]);
  }
  static constexpr const char* kRoles[] = {"User", "Tenant Admin"};

  std::vector<std::string> taps;
  std::shared_ptr<TextField> role, plate;
  std::shared_ptr<PickerView> rolePicker;
  std::shared_ptr<Label> badge;
  std::shared_ptr<View> sheet;
  std::shared_ptr<TextView> notes;
};

// Views a person taps by what they show: an attachment box whose one label
// ends in a remark, two task cards that show a count and a title each, a
// control with a label inside, all over a screen that ends editing when
// tapped anywhere.
class CardsScreen : public ViewController {
 public:
  void viewDidLoad() override {
    auto root = view();
    std::weak_ptr<CardsScreen> weak = sharedAs<CardsScreen>();
    auto heard = [weak](const std::string& what) {
      return [weak, what](GestureRecognizer&) {
        if (auto self = weak.lock()) self->taps.push_back(what);
      };
    };
    auto card = [&](const char* id, double y, std::vector<const char*> texts) {
      auto box = View::make(Rect(16, y, 300, 60));
      box->setAccessibilityIdentifier(id);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        auto label = std::make_shared<Label>(Rect(8, 4 + 24.0 * static_cast<double>(i), 280, 20));
        label->setText(std::string(texts[i]));
        box->addSubview(label);
      }
      box->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(heard(id)));
      root->addSubview(box);
    };
    card("attechmentDeshedView", 100, {"Attach photos (up to 2)"});
    card("todayTask", 170, {" 1 ", "Today's Task"});
    card("overdueTask", 240, {" 1 ", "Overdue Task"});
    auto chip = std::make_shared<Control>(Rect(16, 310, 100, 30));
    auto chipLabel = std::make_shared<Label>(Rect(4, 4, 90, 20));
    chipLabel->setText(std::string("Parking"));
    chip->addSubview(chipLabel);
    chip->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->taps.push_back("chip");
    }, kControlEventTouchUpInside);
    root->addSubview(chip);
    auto hint = std::make_shared<Label>(Rect(16, 360, 300, 20));
    hint->setText(std::string("Choose a card"));
    root->addSubview(hint);
    root->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(heard("background")));
  }
  std::vector<std::string> taps;
};

// Every kind of target a tap reaches, each telling what heard it: bar items
// by title, by image and a button in one's custom view, a title view, a
// button, a card and a list's row.
class TargetsScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  void viewDidLoad() override {
    setTitle("Targets");
    std::weak_ptr<TargetsScreen> weak = sharedAs<TargetsScreen>();
    auto log = [weak](const std::string& what) {
      return [weak, what](auto&) {
        if (auto self = weak.lock()) self->taps.push_back(what);
      };
    };
    auto button = [&](const char* title, const char* image, const std::string& what) {
      auto b = Button::withType(ButtonType::kSystem);
      if (*title) b->setTitle(std::string(title));
      if (*image) b->setImage(Image::named(image));
      b->setFrame(Rect(16, 100, 120, 40));
      b->addAction(log(what), kControlEventTouchUpInside);
      return b;
    };
    auto switchUser = View::make(Rect(0, 0, 40, 40));
    auto inner = button("", "user_default", "switch user");
    inner->setFrame(Rect(0, 0, 40, 40));
    switchUser->addSubview(inner);
    navigationItem().setRightBarButtonItems({BarButtonItem::withTitle("Edit", BarButtonItemStyle::kPlain, log("edit")),
                                             BarButtonItem::withImage(Image::named("logout"), BarButtonItemStyle::kPlain,
                                                                      log("logout")),
                                             BarButtonItem::withCustomView(switchUser)});
    navigationItem().titleView = button("Library", "", "album");
    auto card = View::make(Rect(16, 160, 300, 40));
    auto words = std::make_shared<Label>(Rect(8, 8, 280, 20));
    words->setText(std::string("Today's Task"));
    card->addSubview(words);
    card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(log("card")));
    doors = std::make_shared<TableView>(Rect(0, 220, 390, 100), TableViewStyle::kPlain);
    doors->setAccessibilityIdentifier("doors");
    doors->registerClass("Door", nullptr);
    doors->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<TargetsScreen>()));
    doors->setDelegate(std::static_pointer_cast<TableViewDelegate>(sharedAs<TargetsScreen>()));
    for (auto v : std::vector<ViewPtr>{button("Punch", "", "punch"), card, doors}) view()->addSubview(v);
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 1; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Door", p);
    cell->textLabel()->setText(std::string("Main Entrance"));
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& p) override {
    taps.push_back("door");
    t.deselectRowAtIndexPath(p, false);
  }
  std::vector<std::string> taps;
  std::shared_ptr<TableView> doors;
};

class ConsoleScreenTest : public UIKitFixture {
 protected:
  struct TapCase {
    const char* command;
    const char* tapped;  // what the screen heard, "" for nothing
    const char* output;  // all the command prints
  };
  // Runs each case: the screen hears what it names (taps) and the console
  // prints its output.
  static void expectTaps(ConsoleDriver& driver, std::ostringstream& out, std::vector<std::string>& taps,
                         const std::vector<TapCase>& cases) {
    for (const TapCase& c : cases) {
      SCOPED_TRACE(c.command);
      taps.clear();
      out.str("");
      EXPECT_TRUE(driver.execute(c.command));
      EXPECT_EQ(taps, *c.tapped ? std::vector<std::string>{c.tapped} : std::vector<std::string>{});
      EXPECT_EQ(out.str(), c.output);
    }
  }

  std::shared_ptr<ReachScreen> showReach() {
    auto screen = std::make_shared<ReachScreen>();
    show(NavigationController::withRoot(screen));
    runUntilIdle();
    return screen;
  }
};

TEST_F(ConsoleScreenTest, TheTreeNamesEveryControlThatShowsSomething) {
  auto screen = showReach();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const std::string tree = driver.dump();
  for (const char* line : {"  navigation: title=\"Reach\" titleView={Button \"Library\"}\n",
                           "  TextField text=\"User\"\n", "  Button image=close\n", "  Button image=close\n",
                           "  Button image=notification\n    Label \"3\"\n", "  TextField #plate text=\"\"\n"}) {
    EXPECT_NE(tree.find(line), std::string::npos) << line << "\n" << tree;
  }
  // Neither the parked sheet nor the field's side button while its mode hides it.
  EXPECT_EQ(tree.find("sheet"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Send"), std::string::npos) << tree;
  screen->plate->rightViewMode = TextFieldViewMode::kAlways;
  EXPECT_NE(driver.dump().find("  TextField #plate text=\"\"\n    Button \"Send\"\n"), std::string::npos) << driver.dump();
  // A badge at zero is hidden, and so is its line.
  screen->badge->setHidden(true);
  EXPECT_NE(driver.dump().find("  Button image=notification\n  TextField #plate"), std::string::npos) << driver.dump();
}

TEST_F(ConsoleScreenTest, ControlsAreReachedByShownTextImageNameAndTitleView) {
  auto screen = showReach();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  expectTaps(driver, out, screen->taps, {
      {"tap Library", "album", ""},
      {"tap notification", "bell", ""},
      // What no one can see cannot be tapped.
      {"tap Sort Done", "", "error: nothing to tap named \"Sort Done\" (help lists what this screen offers)\n"},
      {"tap Send", "", "error: nothing to tap named \"Send\" (help lists what this screen offers)\n"},
  });
  // Both close buttons answer to "close" (the close-type one is named so
  // too): the name alone is refused with both listed, and their places on
  // screen tell them apart.
  EXPECT_NE(driver.dump().find("Button image=close\n  Button image=close\n"), std::string::npos);
  screen->taps.clear();
  out.str("");
  EXPECT_TRUE(driver.execute("tap close"));
  EXPECT_EQ(out.str(),
            "error: \"close\" fits 2 on this screen; name one:\n"
            "  tap close [1]   (Button image=close)\n"
            "  tap close [2]   (Button image=close)\n");
  EXPECT_TRUE(screen->taps.empty());
  EXPECT_TRUE(driver.execute("tap close [2]"));
  EXPECT_TRUE(driver.execute("tap close [1]"));
  EXPECT_EQ(screen->taps, (std::vector<std::string>{"system close", "close image"}));
  // The role field has neither id nor placeholder: its text names it, and
  // after the pick it goes by its new text.
  EXPECT_TRUE(driver.execute("select User 1"));
  EXPECT_EQ(screen->role->text(), "Tenant Admin");
  EXPECT_TRUE(driver.execute("select \"Tenant Admin\" User"));
  EXPECT_EQ(screen->role->text(), "User");
  // Once shown, the side button is tapped by its title.
  screen->plate->rightViewMode = TextFieldViewMode::kAlways;
  screen->taps.clear();
  EXPECT_TRUE(driver.execute("tap Send"));
  EXPECT_EQ(screen->taps, std::vector<std::string>{"send"});
  // The sheet slides up into sight: now its button is there to tap.
  screen->sheet->setFrame(Rect(0, 600, 390, 200));
  screen->taps.clear();
  EXPECT_TRUE(driver.execute("tap Sort Done"));
  EXPECT_EQ(screen->taps, std::vector<std::string>{"sort done"});
}

// A tappable view or control is tapped by a text it shows, as a button is
// by its title, and by its words without a remark in brackets; a text two
// of them show is refused with both listed; a text on the screen itself
// names no view. Help lists each by the one text it shows, else its id.
TEST_F(ConsoleScreenTest, TappableViewsAreTappedByTheTextTheyShow) {
  auto screen = std::make_shared<CardsScreen>();
  show(screen);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  expectTaps(driver, out, screen->taps, {
      {"tap Attach photos", "attechmentDeshedView", ""},
      {"tap Attach photos (up to 2)", "attechmentDeshedView", ""},
      {"tap attechmentDeshedView", "attechmentDeshedView", ""},
      {"tap Today's Task", "todayTask", ""},
      {"tap Parking", "chip", ""},
      {"tap 1", "",
       "error: \"1\" fits 2 on this screen; name one:\n"
       "  tap 1 [1]   (View #todayTask)\n"
       "  tap 1 [2]   (View #overdueTask)\n"},
      {"tap 1 [2]", "overdueTask", ""},
      {"tap Attach", "", "error: nothing to tap named \"Attach\" (help lists what this screen offers)\n"},
      {"tap Choose a card", "", "error: nothing to tap named \"Choose a card\" (help lists what this screen offers)\n"},
  });
  EXPECT_NE(driver.offers().find("  tap \"Attach photos (up to 2)\", todayTask, overdueTask, Parking\n"),
            std::string::npos)
      << driver.offers();
}

TEST_F(ConsoleScreenTest, HelpListsWhatTheScreenOffers) {
  showReach();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  EXPECT_TRUE(driver.execute("help"));
  const std::string text = out.str();
  EXPECT_NE(text.find("clear <field>"), std::string::npos) << text;
  EXPECT_NE(text.find("on this screen (ReachScreen):\n"
                      "  tap Library, close [1]\u2026[2], notification\n"
                      "  the title button: tap Library\n"
                      "  type, clear plate, notes\n"
                      "  select User  0 \"User\", 1 \"Tenant Admin\"\n"
                      "  (rows count from 0, on a wheel as in a list's [section.row])\n"),
            std::string::npos)
      << text;
}

// A loader over the screen (a dimmed view holding a running spinner and its
// text) keeps touches off the screen beneath it; the navigation bar, above
// the screen's view, still answers. A spinner alone stops nothing; a dimmed
// view without one is no loader, yet covers what lies beneath it.
TEST_F(ConsoleScreenTest, ALoaderThatStopsTouchesRefusesTheCommandsBeneathIt) {
  auto screen = showReach();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  auto dim = View::make(Device::screenBounds());
  auto caption = std::make_shared<Label>(Rect(100, 400, 190, 20));
  caption->setText(std::string("Verifying..."));
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::kLarge);
  dim->addSubview(spinner);
  dim->addSubview(caption);
  spinner->startAnimating();
  screen->view()->addSubview(dim);
  const std::string busy = "error: the screen is busy: Verifying...\n";
  for (const char* command : {"tap notification", "type plate 12", "clear plate", "select User 1", "type notes x",
                              "refresh feed", "more feed"}) {
    SCOPED_TRACE(command);
    out.str("");
    EXPECT_TRUE(driver.execute(command));
    EXPECT_EQ(out.str().substr(0, busy.size()), busy);
  }
  EXPECT_TRUE(screen->taps.empty());
  EXPECT_EQ(screen->plate->text().value_or(""), "");
  out.str("");
  EXPECT_TRUE(driver.execute("tap Library"));
  EXPECT_EQ(screen->taps, std::vector<std::string>{"album"});

  // The spinner stopped: the dimmed view is no loader, but still takes the
  // touches meant for what lies beneath it, and is named for it.
  spinner->stopAnimating();
  out.str("");
  EXPECT_TRUE(driver.execute("type plate 12"));
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "error: \"plate\" lies beneath View \"Verifying...\" (help lists what can be reached)");
  EXPECT_EQ(screen->plate->text().value_or(""), "");
  // A spinner on the screen itself, without a cover, stops nothing.
  dim->removeFromSuperview();
  EXPECT_TRUE(driver.execute("type plate 12"));
  EXPECT_EQ(screen->plate->text(), "12");
  screen->view()->addSubview(spinner);
  spinner->startAnimating();
  screen->taps.clear();
  EXPECT_TRUE(driver.execute("tap notification"));
  EXPECT_EQ(screen->taps, std::vector<std::string>{"bell"});
}

// A tap is decided before it is made, whatever it names: under a loader over
// the window nothing is tapped and the refusal is all that is told; a loader
// on the screen's own view leaves the navigation bar to answer.
// A field scrolled out of its form's sight is reached as a person reaches
// it, by scrolling: only what lies at its place within the form, or over
// the form itself, keeps the touch from it, and is named.
TEST_F(ConsoleScreenTest, AFieldScrolledOutOfSightIsReachedUnlessSomethingCoversItsPlaceOrItsForm) {
  auto screen = std::make_shared<ViewController>();
  show(screen);
  auto form = std::make_shared<ScrollView>(Rect(0, 100, 390, 300));
  form->setContentSize({390, 1200});
  form->setAccessibilityIdentifier("form");
  auto far = std::make_shared<TextField>(Rect(16, 1000, 300, 40));
  far->setAccessibilityIdentifier("far");
  form->addSubview(far);
  screen->view()->addSubview(form);
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  EXPECT_TRUE(driver.execute("type far 1"));
  EXPECT_EQ(far->text(), "1");

  struct Cover {
    const char* name;
    std::shared_ptr<View> parent;
    Rect frame;
    bool refused;
  };
  const Cover covers[] = {
      {"a box at the field's place in the form", form, Rect(0, 990, 390, 60), true},
      {"a box elsewhere in the form", form, Rect(0, 500, 390, 60), false},
      {"a box over the form", screen->view(), Rect(0, 150, 390, 200), true},
      {"a box over the screen beside the form", screen->view(), Rect(0, 500, 390, 100), false},
  };
  for (const Cover& c : covers) {
    SCOPED_TRACE(c.name);
    auto box = View::make(c.frame);
    box->setAccessibilityIdentifier("box");
    c.parent->addSubview(box);
    out.str("");
    EXPECT_TRUE(driver.execute("clear far"));
    EXPECT_EQ(out.str(), c.refused ? "error: \"far\" lies beneath View #box (help lists what can be reached)\n"
                                   : "changed: TextField #far text=\"\"\n");
    EXPECT_EQ(far->text().value_or(""), c.refused ? "1" : "");
    box->removeFromSuperview();
    far->setText(std::string("1"));
  }
}

TEST_F(ConsoleScreenTest, ATapUnderALoaderIsRefusedBeforeItIsMadeForEveryKindOfTarget) {
  auto root = std::make_shared<ViewController>();
  auto nav = NavigationController::withRoot(root);
  show(nav);
  auto screen = std::make_shared<TargetsScreen>();
  nav->pushViewController(screen, false);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  auto loader = [](const Rect& frame) {
    auto dim = View::make(frame);
    auto caption = std::make_shared<Label>(Rect(100, 400, 190, 20));
    caption->setText(std::string("Connecting..."));
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::kLarge);
    dim->addSubview(spinner);
    dim->addSubview(caption);
    spinner->startAnimating();
    return dim;
  };
  const char* busy = "error: the screen is busy: Connecting...\n";
  // Over the screen's own view: its controls and rows are covered, the bar is not.
  auto onScreen = loader(screen->view()->bounds());
  screen->view()->addSubview(onScreen);
  expectTaps(driver, out, screen->taps, {
      {"tap Edit", "edit", ""},
      {"tap logout", "logout", ""},
      {"tap user_default", "switch user", ""},
      {"tap Library", "album", ""},
      {"tap Punch", "", busy},
      {"tap Today's Task", "", busy},
      {"tap Main Entrance", "", busy},
  });
  onScreen->removeFromSuperview();
  // Over the whole window: nothing beneath it takes a touch, the bar neither.
  auto overAll = loader(window->bounds());
  window->addSubview(overAll);
  expectTaps(driver, out, screen->taps, {
      {"tap Edit", "", busy},
      {"tap logout", "", busy},
      {"tap user_default", "", busy},
      {"tap Library", "", busy},
      {"tap Punch", "", busy},
      {"tap Today's Task", "", busy},
      {"tap Main Entrance", "", busy},
      {"tap Back", "", busy},
  });
  EXPECT_EQ(nav->topViewController(), screen);
  overAll->removeFromSuperview();
  expectTaps(driver, out, screen->taps, {
      {"tap user_default", "switch user", ""},
      {"tap Main Entrance", "door", ""},
  });
}

// clear deletes the text as a person would, so the field's change events
// fire; a quoted text keeps its blanks, a bare one is trimmed.
TEST_F(ConsoleScreenTest, ClearAndQuotedTextEditFieldsAsAPersonWould) {
  auto screen = showReach();
  int changes = 0;
  screen->plate->addAction([&changes](Control&) { ++changes; }, kControlEventEditingChanged);
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  struct Step {
    const char* command;
    const char* text;  // the field afterwards
  };
  const Step steps[] = {
      {"type plate   MH 12  ", "MH 12"},
      {"clear plate", ""},
      {"type plate \"   \"", "   "},
      {"clear \"plate\"", ""},
      {"type plate \" say \\\"hi\\\" \"", " say \"hi\" "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_TRUE(driver.execute(step.command));
    EXPECT_EQ(screen->plate->text().value_or(""), step.text);
  }
  EXPECT_EQ(changes, 5 + 1 + 3 + 1 + 10);  // one per typed character, one per clear
  EXPECT_TRUE(driver.execute("type notes two lines"));
  EXPECT_TRUE(driver.execute("clear notes"));
  EXPECT_EQ(screen->notes->text(), "");

  out.str("");
  for (const char* bad : {"type plate \"open", "clear \"plate", "type plate \"a\" b"}) {
    EXPECT_TRUE(driver.execute(bad));
  }
  EXPECT_EQ(out.str(),
            "error: a quoted text needs its closing quote and nothing after it\n"
            "error: a quoted text needs its closing quote and nothing after it\n"
            "error: a quoted text needs its closing quote and nothing after it\n");
  EXPECT_EQ(screen->plate->text().value_or(""), " say \"hi\" ");
  EXPECT_TRUE(driver.execute("clear nowhere"));
  EXPECT_NE(out.str().find("error: no text field named \"nowhere\""), std::string::npos);
}

// After each command one block says what changed: a screen pushed, popped,
// presented, dismissed or made the root, an alert, a text that came up.
TEST_F(ConsoleScreenTest, EachCommandPrintsWhatItChanged) {
  auto screen = showReach();
  auto nav = std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  auto next = std::make_shared<ViewController>();
  next->setTitle("Next");
  auto popup = std::make_shared<ViewController>();
  auto command = [&](const std::string& name, std::function<void()> act) {
    ASSERT_TRUE(driver.addCommand(name, name, [act](ConsoleDriver&, const std::string&) {
      act();
      return true;
    }));
  };
  command("push", [&] { nav->pushViewController(next, false); });
  command("present", [&] { next->present(popup, false); });
  command("dismiss", [&] { popup->dismiss(false); });
  command("root", [&] { window->setRootViewController(std::make_shared<ViewController>()); });
  command("ask", [&] {
    auto alert = AlertController::make("Confirm", "Sure?");
    alert->addAction(AlertAction::make("Yes", AlertActionStyle::kDefault, nullptr));
    window->rootViewController()->present(alert, false);
  });
  command("toast", [&] {
    auto toast = std::make_shared<Label>(Rect(20, 700, 300, 30));
    toast->setText(std::string("Password set"));
    ScreenPrinter::shownController(*window)->view()->addSubview(toast);
  });
  struct Step {
    const char* command;
    const char* output;
  };
  const Step steps[] = {
      {"push", "screen: ViewController \"Next\" (pushed)\n"},
      {"present", "screen: ViewController (presented)\n"},
      {"dismiss", "screen: ViewController \"Next\" (ViewController dismissed)\n"},
      {"tap Back", "screen: ReachScreen \"Reach\" (ViewController popped)\n"},
      {"toast", "shown: Label \"Password set\"\n"},
      {"root", "screen: ViewController (new root)\n"},
      {"ask", "alert: \"Confirm\" \"Sure?\" actions=[\"Yes\"]\n"},
      {"alert Yes", ""},
      {"dump", nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    out.str("");
    EXPECT_TRUE(driver.execute(step.command));
    if (step.output) {
      EXPECT_EQ(out.str(), step.output);
    }
  }
  // A new screen's own texts are for dump; a text put on it after it came
  // (a toast with the new root) is told.
  command("fresh", [&] {
    auto fresh = std::make_shared<ReachScreen>();
    window->setRootViewController(fresh);
    auto toast = std::make_shared<Label>(Rect(20, 700, 300, 30));
    toast->setText(std::string("Signed out"));
    fresh->view()->addSubview(toast);
  });
  out.str("");
  EXPECT_TRUE(driver.execute("fresh"));
  EXPECT_EQ(out.str(), "screen: ReachScreen \"Reach\" (new root)\nshown: Label \"Signed out\"\n");
}

}  // namespace
}  // namespace uikit::testing
