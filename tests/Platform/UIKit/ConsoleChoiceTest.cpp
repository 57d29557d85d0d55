// Which control a command reaches when a person could mean several: a name
// that fits several is refused with each listed and taken by its row or
// place; nothing goes through an alert; a presented screen is swiped away;
// the transcript keeps no typed secret.
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PKHUD.h"
#include "Platform/UIKit/PKHUDSuccessView.h"
#include "Platform/UIKit/PresentationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TextField.h"
#include "tests/Platform/UIKit/UIKitFixture.h"
#include "tests/support/ConsoleSteps.h"

namespace uikit::testing {
namespace {

// Two lists whose every row has its "Options" button, a note, a secure pin
// and a done button that counts.
class StaffScreen : public ViewController, public TableViewDataSource {
 public:
  void viewDidLoad() override {
    setTitle("Staff");
    auto root = view();
    staff = list("staff", 60, 150);
    guests = list("guests", 220, 50);
    note = std::make_shared<TextField>(Rect(16, 280, 300, 40));
    note->setAccessibilityIdentifier("note");
    pin = std::make_shared<TextField>(Rect(16, 330, 300, 40));
    pin->setAccessibilityIdentifier("pin");
    pin->isSecureTextEntry = true;
    for (auto v : std::vector<ViewPtr>{staff, guests, note, pin}) root->addSubview(v);
    std::weak_ptr<StaffScreen> weak = sharedAs<StaffScreen>();
    navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle("Done (2)", BarButtonItemStyle::kDone, [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->tapped.push_back("done");
        }));
  }
  std::shared_ptr<TableView> list(const char* id, double y, double height) {
    auto table = std::make_shared<TableView>(Rect(0, y, 390, height), TableViewStyle::kPlain);
    table->setAccessibilityIdentifier(id);
    table->registerClass("Row", nullptr);
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<StaffScreen>()));
    return table;
  }
  long tableViewNumberOfRowsInSection(TableView& t, long) override { return &t == staff.get() ? 3 : 1; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    const std::string name = &t == staff.get() ? kStaff[p.row] : "Guest Kiran";
    cell->textLabel()->setText(name);
    auto options = Button::withType(ButtonType::kSystem);
    options->setAccessibilityIdentifier("btnOptions");
    options->setTitle("Options");
    options->setFrame(Rect(300, 5, 80, 30));
    std::weak_ptr<StaffScreen> weak = sharedAs<StaffScreen>();
    options->addAction([weak, name](Control&) {
      if (auto self = weak.lock()) self->tapped.push_back(name);
    }, kControlEventTouchUpInside);
    cell->contentView()->addSubview(options);
    return cell;
  }
  static constexpr const char* kStaff[] = {"Aarav Mehta", "Bhavna Iyer", "Chetan Rao"};
  std::shared_ptr<TableView> staff, guests;
  std::shared_ptr<TextField> note, pin;
  std::vector<std::string> tapped;
};

// A door carousel a page wide per door, and an access list whose first row
// is a building field with no label; Drop takes the last floor away.
class DoorsScreen : public ViewController,
                    public CollectionViewDataSource,
                    public CollectionViewDelegate,
                    public TableViewDataSource {
 public:
  void viewDidLoad() override {
    CollectionViewFlowLayout layout;
    layout.scrollDirection = ScrollDirection::kHorizontal;
    layout.itemSize = {390, 150};
    layout.minimumLineSpacing = 0;
    layout.minimumInteritemSpacing = 0;
    doors = std::make_shared<CollectionView>(Rect(0, 60, 390, 150), layout);
    doors->isPagingEnabled = true;
    doors->setAccessibilityIdentifier("doors");
    doors->registerClass("Door", nullptr);
    doors->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(sharedAs<DoorsScreen>()));
    doors->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(sharedAs<DoorsScreen>()));
    access = std::make_shared<TableView>(Rect(0, 220, 390, 200), TableViewStyle::kPlain);
    access->setAccessibilityIdentifier("access");
    access->registerClass("Row", nullptr);
    access->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<DoorsScreen>()));
    auto drop = Button::withType(ButtonType::kSystem);
    drop->setTitle("Drop");
    drop->setFrame(Rect(16, 440, 100, 40));
    std::weak_ptr<DoorsScreen> weak = sharedAs<DoorsScreen>();
    drop->addAction([weak](Control&) {
      auto self = weak.lock();
      if (!self) return;
      self->floors.pop_back();
      self->access->reloadData();
    }, kControlEventTouchUpInside);
    for (auto v : std::vector<ViewPtr>{doors, access, drop}) view()->addSubview(v);
  }
  long collectionViewNumberOfItemsInSection(CollectionView&, long) override { return 2; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& v,
                                                                           const IndexPath& p) override {
    auto cell = v.dequeueReusableCellWithReuseIdentifier("Door", p);
    for (const auto& s : cell->contentView()->subviews()) s->removeFromSuperview();
    auto name = std::make_shared<Label>(Rect(8, 8, 300, 20));
    name->setText(std::string(p.item() == 0 ? "Main Entrance" : "Lift Lobby"));
    cell->contentView()->addSubview(name);
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath& p) override {
    opened.push_back(p.item() == 0 ? "Main Entrance" : "Lift Lobby");
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 1 + static_cast<long>(floors.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    for (const auto& s : cell->contentView()->subviews()) {
      if (std::dynamic_pointer_cast<TextField>(s)) s->removeFromSuperview();
    }
    if (p.row == 0) {
      cell->textLabel()->setText(std::nullopt);
      auto building = std::make_shared<TextField>(Rect(16, 4, 300, 36));
      building->setText(std::string("North Tower"));
      cell->contentView()->addSubview(building);
    } else {
      cell->textLabel()->setText(floors[static_cast<std::size_t>(p.row - 1)]);
    }
    return cell;
  }
  std::shared_ptr<CollectionView> doors;
  std::shared_ptr<TableView> access;
  std::vector<std::string> floors{"Two Wheeler Parking", "Floor 3"};
  std::vector<std::string> opened;
};

// A roster of 30 people, three rows in sight at a time: each row has its
// Options button and its floor field, as the employee list has.
class RosterScreen : public ViewController, public TableViewDataSource {
 public:
  void viewDidLoad() override {
    roster = std::make_shared<TableView>(Rect(0, 60, 390, 150), TableViewStyle::kPlain);
    roster->setAccessibilityIdentifier("roster");
    roster->registerClass("Person", nullptr);
    roster->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<RosterScreen>()));
    view()->addSubview(roster);
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return kPeople; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Person", p);
    cell->textLabel()->setText("Person " + std::to_string(p.row));
    auto options = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(1));
    if (!options) {
      options = Button::withType(ButtonType::kSystem);
      options->setTag(1);
      options->setTitle("Options");
      options->setFrame(Rect(300, 5, 80, 30));
      std::weak_ptr<RosterScreen> weak = sharedAs<RosterScreen>();
      std::weak_ptr<TableViewCell> weakCell = cell;
      options->addAction([weak, weakCell](Control&) {
        auto self = weak.lock();
        auto in = weakCell.lock();
        if (self && in) self->tapped.push_back(in->textLabel()->text().value_or(""));
      }, kControlEventTouchUpInside);
      auto floor = std::make_shared<TextField>(Rect(160, 5, 120, 30));
      floor->setAccessibilityIdentifier("txtFloor");
      cell->contentView()->addSubview(options);
      cell->contentView()->addSubview(floor);
    }
    return cell;
  }
  static constexpr long kPeople = 30;
  std::shared_ptr<TableView> roster;
  std::vector<std::string> tapped;
};

// A sheet's delegate that never lets a swipe take it away.
class SwipeKeeper : public AdaptivePresentationControllerDelegate {
 public:
  bool presentationControllerShouldDismiss(PresentationController&) override {
    ++asked;
    return false;
  }
  void presentationControllerDidAttemptToDismiss(PresentationController&) override { ++attempts; }
  int asked = 0;
  int attempts = 0;
};

class ConsoleChoiceTest : public UIKitFixture {
 protected:
  std::shared_ptr<StaffScreen> showStaff() {
    auto screen = std::make_shared<StaffScreen>();
    show(NavigationController::withRoot(screen));
    runUntilIdle();
    return screen;
  }
};

TEST_F(ConsoleChoiceTest, ANameSeveralCarryIsRefusedAndTakenByItsRow) {
  auto screen = showStaff();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const std::string listed =
      "  tap btnOptions [staff 0.0]   (in row staff 0.0 \"Aarav Mehta\")\n"
      "  tap btnOptions [0.1]   (in row staff 0.1 \"Bhavna Iyer\")\n"
      "  tap btnOptions [0.2]   (in row staff 0.2 \"Chetan Rao\")\n"
      "  tap btnOptions [guests 0.0]   (in row guests 0.0 \"Guest Kiran\")\n";
  struct Step {
    const char* command;
    const char* tapped;  // "" for none
    std::string output;
  };
  const Step steps[] = {
      {"tap btnOptions", "", "error: \"btnOptions\" fits 4 on this screen; name one:\n" + listed},
      {"tap btnOptions [0.1]", "Bhavna Iyer", ""},
      {"tap btnOptions[guests 0.0]", "Guest Kiran", ""},
      // Row 0.0 is in both lists: the list's id tells them apart.
      {"tap Options [0.0]", "", "error: \"Options\" fits 4 on this screen; name one:\n" +
                                    std::string("  tap Options [staff 0.0]   (in row staff 0.0 \"Aarav Mehta\")\n")},
      {"tap btnOptions [3]", "Chetan Rao", ""},
      // A name in another case, when one alone differs from it so.
      {"tap options [0.1]", "Bhavna Iyer", ""},
      {"tap OPTIONS [guests 0.0]", "Guest Kiran", ""},
      // A place that fits none names nothing: where a field holds a secret
      // (the pin), it is masked as the echo masks it.
      {"tap btnOptions [0.7]", "", "error: no \"btnOptions\" at [***]; name one:\n"},
      // One alone needs no place.
      {"tap note [2]", "", "error: no \"note\" at [*]; there is one, named without a place: tap note\n"},
      // A done button that counts answers to its word.
      {"tap Done", "done", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    screen->tapped.clear();
    out.str("");
    EXPECT_TRUE(driver.execute(step.command));
    EXPECT_EQ(screen->tapped, *step.tapped ? std::vector<std::string>{step.tapped} : std::vector<std::string>{});
    EXPECT_EQ(out.str().substr(0, step.output.size()), step.output);
  }
}

// A name the screen does not have is refused with the names it has for that
// command (tap points to help, which lists them all); a secure field known by
// nothing but its text is never listed by it. An alert's action is taken by
// its title whatever its case, unless two actions differ only in case.
TEST_F(ConsoleChoiceTest, ARefusedNameIsAnsweredWithTheNamesThereAre) {
  auto screen = showStaff();
  auto unnamed = std::make_shared<TextField>(Rect(16, 380, 300, 40));
  unnamed->isSecureTextEntry = true;
  unnamed->setText(std::string("s3cret-9"));
  screen->view()->addSubview(unnamed);
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const std::vector<testsupport::ConsoleStep> refusals = {
      {"type noet hello", "error: no text field named \"****\"; the fields here: note, pin\n"},
      {"clear Pin", "error: no text field named \"***\"; the fields here: note, pin\n"},
      {"select staf 1", "error: no list or picker wheel named \"****\"; the lists and wheels here: staff, guests\n"},
      {"select note 1", "error: field \"note\" has no picker wheel; the lists and wheels here: staff, guests\n"},
      // A number where a field holds a secret may be the secret.
      {"select staff 3",
       "error: no row \"*\" to select in \"staff\"; it has 3 rows: 0 to 2, S.N or a row's text, as dump shows them\n"},
      {"select guests Nobody",
       "error: no row \"******\" to select in \"guests\"; it has 1 row: 0, 0.0 or its text, as dump shows it\n"},
      {"refresh staff", "error: \"staff\" has no refresh control or pull-to-refresh; nothing refreshes on this screen\n"},
      {"more staf", "error: no scroll view named \"****\"; nothing pages on this screen\n"},
      {"tap Opitons", "error: nothing to tap named \"*******\" (help lists what this screen offers)\n"},
      // A field and no text: nothing typed, as tap alone takes nothing.
      {"type note", "error: type needs a field and the text to type: type <field> <text>\n"},
      {"type", "error: type needs a field and the text to type: type <field> <text>\n"},
  };
  testsupport::expectConsoleSteps(driver, out, refusals);

  std::vector<std::string> pressed;
  auto confirm = [&](std::vector<const char*> titles) {
    auto alert = AlertController::make("Confirm", "Close it?");
    for (const char* title : titles) {
      alert->addAction(AlertAction::make(title, AlertActionStyle::kDefault,
                                         [&pressed, title](AlertAction&) { pressed.push_back(title); }));
    }
    window->rootViewController()->present(alert, false);
    runUntilIdle();
  };
  confirm({"No", "Yes"});
  testsupport::expectConsoleSteps(driver, out, {
      {"alert Maybe", "error: the alert has no action \"*****\"; its actions: No, Yes\n"},
      {"alert yes", ""},
      {"wait 0.5", ""},
  });
  EXPECT_EQ(pressed, std::vector<std::string>{"Yes"});
  confirm({"OK", "Ok"});
  testsupport::expectConsoleSteps(driver, out, {
      {"alert ok", "error: the alert has no action \"ok\"; its actions: OK, Ok\n"},
      {"alert Ok", ""},
  });
  runFor(0.5);
  EXPECT_EQ(pressed, (std::vector<std::string>{"Yes", "Ok"}));
}

TEST_F(ConsoleChoiceTest, NothingIsTypedBeneathAnAlert) {
  auto screen = showStaff();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  EXPECT_TRUE(driver.execute("type note kept"));
  auto alert = AlertController::make("Alert", "Something failed");
  alert->addAction(AlertAction::make("Ok", AlertActionStyle::kDefault, nullptr));
  window->rootViewController()->present(alert, false);
  runUntilIdle();
  for (const char* command : {"type note changed", "clear note", "select staff 1", "tap btnOptions [0.1]"}) {
    SCOPED_TRACE(command);
    out.str("");
    EXPECT_TRUE(driver.execute(command));
    EXPECT_EQ(out.str(), "error: an alert is on screen; use alert <action title>\n");
  }
  EXPECT_EQ(screen->note->text(), "kept");
  EXPECT_TRUE(screen->tapped.empty());
  EXPECT_FALSE(screen->staff->indexPathForSelectedRow());
}

// The success tick lies over the whole window, an alert too: a press meant
// for the alert goes to the tick, and help offers none of its actions.
TEST_F(ConsoleChoiceTest, TheSuccessTickOverAnAlertTakesItsPresses) {
  showStaff();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  std::vector<std::string> pressed;
  auto alert = AlertController::make("Confirm", "Logout?");
  for (const char* title : {"No", "Yes"}) {
    alert->addAction(AlertAction::make(title, AlertActionStyle::kDefault,
                                       [&pressed, title](AlertAction&) { pressed.push_back(title); }));
  }
  window->rootViewController()->present(alert, false);
  runUntilIdle();
  EXPECT_NE(driver.offers().find("  alert No, Yes\n"), std::string::npos) << driver.offers();
  auto& hud = PKHUD::sharedHUD();
  hud.contentView = std::make_shared<PKHUDSuccessView>();
  hud.show(window);
  const std::string beneath = " lies beneath PKHUDSuccessView (help lists what can be reached)\n";
  testsupport::expectConsoleSteps(driver, out, {
      {"alert No", ("error: \"No\"" + beneath).c_str()},
      {"alert yes", ("error: \"yes\"" + beneath).c_str()},
      // On a screen with a secret, a word that names nothing is masked.
      {"alert Maybe", ("error: \"*****\"" + beneath).c_str()},
  });
  EXPECT_EQ(driver.offers().find("alert"), std::string::npos) << driver.offers();
  runFor(0.5);
  EXPECT_TRUE(pressed.empty());
  hud.hide(false);
  testsupport::expectConsoleSteps(driver, out, {{"alert Yes", ""}});
  runFor(0.5);
  EXPECT_EQ(pressed, std::vector<std::string>{"Yes"});
}

// A row out of sight is reached by its place as a person reaches it, by
// scrolling its list there first; a command refused leaves the list where
// it stood. help names the rows the list holds, first to last in row order.
TEST_F(ConsoleChoiceTest, ARowOutOfSightIsReachedByItsPlace) {
  auto screen = std::make_shared<RosterScreen>();
  show(screen);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  ASSERT_EQ(driver.dump().find("Person 12"), std::string::npos) << "row 12 is out of sight";
  EXPECT_NE(driver.offers().find("  tap Options [0.0]\u2026[0.29]"), std::string::npos) << driver.offers();
  EXPECT_NE(driver.offers().find("  type, clear txtFloor [0.0]\u2026[0.29]\n"), std::string::npos) << driver.offers();
  EXPECT_EQ(screen->roster->contentOffset().y, 0) << "help scrolled the list";

  struct Case {
    const char* command;
    const char* tapped;  // "" for none
    bool refused;
  };
  const Case cases[] = {
      {"tap Options [0.12]", "Person 12", false},
      {"tap Options [0.0]", "Person 0", false},
      {"tap Options [roster 0.29]", "Person 29", false},
      {"tap Options [0.30]", "", true},
      {"tap Optoins [0.7]", "", true},
      // Refused with every loaded row's field, each read in turn (this
      // list keeps no field's text for a row: it goes before the edits).
      {"type \"txtFloor [0.40]\" 7", "", true},
      {"type \"txtFloor [0.20]\" 7", "", false},
      {"clear \"txtFloor [0.21]\"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    screen->tapped.clear();
    const Point stood = screen->roster->contentOffset();
    out.str("");
    EXPECT_TRUE(driver.execute(c.command));
    EXPECT_EQ(out.str().find("error: ") != std::string::npos, c.refused) << out.str();
    EXPECT_EQ(screen->tapped, *c.tapped ? std::vector<std::string>{c.tapped} : std::vector<std::string>{});
    if (c.refused) {
      EXPECT_EQ(screen->roster->contentOffset(), stood);
    }
  }
  // Cells handed out again in another order: the range still in row order.
  EXPECT_NE(driver.offers().find("  tap Options [0.0]\u2026[0.29]"), std::string::npos) << driver.offers();
  driver.execute("type \"txtFloor [0.20]\" 7");
  auto row = screen->roster->cellForRowAtIndexPath(IndexPath{0, 20});
  ASSERT_TRUE(row);
  auto floor = std::dynamic_pointer_cast<TextField>(row->contentView()->subviews().back());
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->text().value_or(""), "77");
}

TEST_F(ConsoleChoiceTest, SwipeDownTakesAPresentedScreenAway) {
  auto screen = showStaff();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const std::string before = driver.dump();
  auto sheet = std::make_shared<ViewController>();
  sheet->setTitle("Scanner");
  screen->navigationController()->present(sheet, false);
  runUntilIdle();
  EXPECT_NE(driver.offers().find("  swipe down  takes ViewController away\n"), std::string::npos) << driver.offers();
  // Kept by its presentation, or by its delegate's answer, it stays, and
  // help does not offer the swipe.
  auto keeper = std::make_shared<SwipeKeeper>();
  const std::function<void(bool)> keeps[] = {
      [&](bool kept) { sheet->isModalInPresentation = kept; },
      [&](bool kept) { sheet->presentationController()->setDelegate(kept ? keeper : nullptr); },
  };
  for (const auto& keep : keeps) {
    keep(true);
    EXPECT_EQ(driver.offers().find("swipe down"), std::string::npos) << driver.offers();
    out.str("");
    EXPECT_TRUE(driver.execute("swipe down"));
    EXPECT_EQ(out.str(), "error: ViewController stays: it does not let a swipe take it away now\n");
    keep(false);
  }
  EXPECT_EQ(keeper->asked, 2);  // by help, then by the swipe
  EXPECT_EQ(keeper->attempts, 1);
  out.str("");
  EXPECT_TRUE(driver.execute("swipe down"));
  EXPECT_TRUE(driver.execute("wait 0.5"));  // the sheet slides away
  EXPECT_EQ(out.str(), "screen: StaffScreen \"Staff\" (ViewController dismissed)\n");
  EXPECT_EQ(driver.dump(), before);

  struct Refusal {
    const char* command;
    const char* error;
  };
  auto cover = std::make_shared<ViewController>();
  cover->modalPresentationStyle = ModalPresentationStyle::kFullScreen;
  const Refusal refusals[] = {
      {"swipe down", "error: no screen is presented over another: there is nothing to swipe away (tap Back goes back)\n"},
      {"swipe up", "error: swipe takes one direction: swipe down swipes the presented screen away\n"},
  };
  for (const Refusal& r : refusals) {
    out.str("");
    EXPECT_TRUE(driver.execute(r.command));
    EXPECT_EQ(out.str(), r.error);
  }
  screen->navigationController()->present(cover, false);
  runUntilIdle();
  out.str("");
  EXPECT_TRUE(driver.execute("swipe down"));
  EXPECT_EQ(out.str(), "error: ViewController covers the whole display: a swipe does not take it away\n");
  EXPECT_EQ(driver.offers().find("swipe down"), std::string::npos);
}

// A transcript of a typed password, or of a one-time code (an invitation,
// a reset), keeps one "*" per character, as the tree shows the field; so
// does one typed into no field the screen has.
TEST_F(ConsoleChoiceTest, TheTranscriptMasksWhatIsTypedIntoASecureField) {
  auto screen = showStaff();
  for (const bool oneTimeCode : {false, true}) {
    SCOPED_TRACE(oneTimeCode ? "a one-time code" : "a secure entry");
    screen->pin->isSecureTextEntry = !oneTimeCode;
    screen->pin->textContentType = oneTimeCode ? TextContentType::kOneTimeCode : TextContentType::kUnspecified;
    screen->pin->setText(std::nullopt);
    std::ostringstream out, copy;
    ConsoleDriver driver(out, window, clock);
    driver.setTranscript(&copy);
    for (const char* command : {"type pin walk-101", "type note hello there", "type pni walk-101",
                                "type pin \"p\xc3\xa4ss word\"", "dump"}) {  // 9 characters, 10 bytes
      EXPECT_TRUE(driver.execute(command));
    }
    EXPECT_EQ(screen->pin->text(), "walk-101p\xc3\xa4ss word");
    const std::string transcript = copy.str();
    EXPECT_EQ(transcript.find("walk-101"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("ss word"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("> type pin ********\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("> type note hello there\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("> type ************\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("> type pin *********\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("TextField #pin text=\"*****************\"\n"), std::string::npos) << transcript;
    screen->note->setText(std::nullopt);
  }
}

// type and clear tell the field's new text at once, though the field is
// still being edited; a secure field's text masked.
TEST_F(ConsoleChoiceTest, TypeAndClearTellTheFieldsNewText) {
  showStaff();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  testsupport::expectConsoleSteps(driver, out, {
      {"type note hello", "changed: TextField #note text=\"hello\"\n"},
      // Typing adds to what the field holds, and says so.
      {"type note \" there\"", "changed: TextField #note text=\"hello there\" (added to the text it held)\n"},
      {"clear note", "changed: TextField #note text=\"\"\n"},
      {"clear note", ""},
      {"type pin walk-101", "changed: TextField #pin text=\"********\"\n"},
      {"clear pin", "changed: TextField #pin text=\"\"\n"},
  });
}

// A refused type line keeps nothing typed after the field's name, in the
// transcript or on the console, when it names or may name a secure field or
// cannot be read as far as its field: a quote not closed, text after a quoted
// one, a tab between the words, a field the screen does not have, a row no
// field sits in, a field beneath an alert or not enabled. A line no command
// takes (a misspelt type, a bare password) is kept masked whole.
TEST_F(ConsoleChoiceTest, ARefusedTypeLineKeepsNoTypedSecret) {
  auto screen = showStaff();
  std::ostringstream out, copy;
  ConsoleDriver driver(out, window, clock);
  driver.setTranscript(&copy);
  struct Refused {
    const char* line;
    std::vector<std::string> secrets;  // what must not be seen again
    const char* transcribed;
  };
  const Refused refused[] = {
      {"type pin \"abc def", {"abc", "def"}, "> type ************\n"},
      {"type pin \"Secret2\" trailing", {"Secret2", "trailing"}, "> type **********************\n"},
      {"type \"pin Zx9q", {"Zx9q"}, "> type *********\n"},
      {"type \"pin\\\" Zx9q", {"Zx9q"}, "> type ***********\n"},
      {"type pni\tVq7w", {"pni", "Vq7w"}, "> type ********\n"},
      {"type\tpni\v\"Kp3 m\" x", {"pni", "Kp3"}, "> type *************\n"},
      {"type \"pin [2]\" Hd5t", {"Hd5t"}, "> type **************\n"},
      {"typ pin Qw3r", {"Qw3r"}, "> ************\n"},
      {"Type pin Qw3r", {"Qw3r"}, "> *************\n"},
      {"walk-101", {"walk-101"}, "> ********\n"},
      {"  Gh7j\tKl8m  ", {"Gh7j", "Kl8m"}, "> *********\n"},
  };
  auto check = [&](const Refused& r) {
    SCOPED_TRACE(r.line);
    out.str("");
    copy.str("");
    EXPECT_TRUE(driver.execute(r.line));
    const std::string shown = out.str();
    EXPECT_EQ(shown.rfind("error: ", 0), 0u) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_EQ(copy.str(), r.transcribed + shown);
    for (const auto& secret : r.secrets) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
      EXPECT_EQ(copy.str().find(secret), std::string::npos) << copy.str();
    }
  };
  for (const Refused& r : refused) check(r);
  EXPECT_EQ(screen->pin->text().value_or(""), "");

  // A tab parts the words as a blank does: the text goes into the field.
  out.str("");
  copy.str("");
  EXPECT_TRUE(driver.execute("type pin\tWq2e"));
  EXPECT_EQ(screen->pin->text(), "Wq2e");
  EXPECT_EQ(copy.str().rfind("> type pin ****\n", 0), 0u) << copy.str();
  EXPECT_EQ(copy.str().find("Wq2e"), std::string::npos) << copy.str();
  EXPECT_EQ(out.str().find("Wq2e"), std::string::npos) << out.str();

  screen->pin->setEnabled(false);
  check({"type pin Ju8i", {"Ju8i"}, "> type pin ****\n"});
  screen->pin->setEnabled(true);
  auto alert = AlertController::make("Alert", "Something failed");
  alert->addAction(AlertAction::make("Ok", AlertActionStyle::kDefault, nullptr));
  window->rootViewController()->present(alert, false);
  runUntilIdle();
  check({"type pin Yt6u", {"Yt6u"}, "> type ********\n"});
  EXPECT_EQ(screen->pin->text(), "Wq2e");
}

// A row of any list is picked by the text dump shows in it, by select and,
// as help offers "an item of doors by its text", by tap: a door on the
// carousel's other page as well as the one on show, a row whose one text is
// in a field; that text is also what tells the row first on screen.
TEST_F(ConsoleChoiceTest, ARowOfAnyListIsPickedByItsText) {
  auto screen = std::make_shared<DoorsScreen>();
  show(screen);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  ASSERT_EQ(driver.dump().find("Lift Lobby"), std::string::npos) << "the second door is on the other page";
  const struct {
    std::string command;
    const char* refusal;
  } ways[] = {
      {"select doors ",
       "error: no row \"Back Gate\" to select in \"doors\"; it has 2 rows: 0 to 1, S.N or a row's text, as dump "
       "shows them\n"},
      {"tap ", "error: nothing to tap named \"Back Gate\" (help lists what this screen offers)\n"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.command);
    screen->opened.clear();
    out.str("");
    EXPECT_TRUE(driver.execute(way.command + "Lift Lobby"));
    EXPECT_TRUE(driver.execute(way.command + "Main Entrance"));
    EXPECT_EQ(screen->opened, (std::vector<std::string>{"Lift Lobby", "Main Entrance"}));
    EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
    // A text no row shows picks nothing and leaves the carousel where it stood.
    const double stood = screen->doors->contentOffset().x;
    out.str("");
    EXPECT_TRUE(driver.execute(way.command + "Back Gate"));
    EXPECT_EQ(out.str(), way.refusal);
    EXPECT_EQ(screen->doors->contentOffset().x, stood);
    EXPECT_EQ(screen->opened.size(), 2U);
  }

  EXPECT_TRUE(driver.execute("select access North Tower"));
  EXPECT_EQ(screen->access->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, 0}}));
  out.str("");
  EXPECT_TRUE(driver.execute("tap Drop"));
  EXPECT_EQ(out.str(), "rows: access has 2 rows (1 fewer), \"North Tower\" first on screen\n");
}

}  // namespace
}  // namespace uikit::testing

namespace uikit::testing {
namespace {

// A paging list's loaded rows out of sight are reached by their text as by
// their number, and no page is asked for; a row that is there is never said
// to be missing; a name every row carries is refused with each loaded row
// listed, as help names them.
TEST_F(ConsoleChoiceTest, ALoadedRowOfAPagingListIsReachedByItsText) {
  auto screen = std::make_shared<RosterScreen>();
  show(screen);
  runUntilIdle();
  int pages = 0;
  screen->roster->addInfiniteScrollingWithActionHandler([&pages] { ++pages; });
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  ASSERT_EQ(driver.dump().find("Person 20"), std::string::npos) << "row 20 is out of sight";
  const struct {
    const char* command;
    long selected;
  } picks[] = {
      {"select roster 20", 20},
      {"select roster Person 21", 21},
      {"tap Person 25", 25},
      {"select roster Person 29", 29},  // the last loaded row, at the list's end
      {"select roster Person 1", 1},
  };
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.command);
    out.str("");
    EXPECT_TRUE(driver.execute(pick.command));
    EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
    EXPECT_EQ(screen->roster->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, pick.selected}}));
  }
  EXPECT_EQ(pages, 0) << "a row was reached by asking for the next page";

  const Point stood = screen->roster->contentOffset();
  out.str("");
  EXPECT_TRUE(driver.execute("tap Options"));
  std::string listed = "error: \"Options\" fits 30 on this screen; name one:\n";
  for (int row = 0; row < RosterScreen::kPeople; ++row) {
    const std::string n = std::to_string(row);
    listed += "  tap Options [0." + n + "]   (in row roster 0." + n + " \"Person " + n + "\")\n";
  }
  EXPECT_EQ(out.str(), listed);
  out.str("");
  EXPECT_TRUE(driver.execute("select roster Person 30"));
  EXPECT_EQ(out.str(),
            "error: no row \"Person 30\" to select in \"roster\"; it has 30 rows: 0 to 29, S.N or a row's text, as dump "
            "shows them\n");
  EXPECT_EQ(screen->roster->contentOffset(), stood);

  // A list that takes no pick refuses a row it has, and says so.
  screen->roster->allowsSelection = false;
  for (const char* command : {"select roster Person 22", "select roster 22"}) {
    SCOPED_TRACE(command);
    out.str("");
    EXPECT_TRUE(driver.execute(command));
    EXPECT_EQ(out.str(), "error: row 0.22 of \"roster\" was not selected: the list does not take that row's selection\n");
    EXPECT_EQ(screen->roster->contentOffset(), stood);
  }
  EXPECT_EQ(pages, 0);
}

// What lies on a screen another is presented over is refused with the
// presented screen named, as a touch there reaches that screen; nothing
// beneath is touched.
TEST_F(ConsoleChoiceTest, WhatLiesBeneathAPresentedScreenIsRefusedWithItsCover) {
  auto screen = showStaff();
  auto sheet = std::make_shared<ViewController>();
  screen->navigationController()->present(sheet, false);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const char* beneath = "\" lies beneath ViewController, the screen presented over it (help lists what can be reached)\n";
  const struct {
    const char* command;
    const char* named;
  } refused[] = {
      {"tap Aarav Mehta", "Aarav Mehta"},
      {"tap btnOptions [0.1]", "btnOptions [0.1]"},
      {"type note hello", "note"},
      {"clear note", "note"},
      {"select staff 1", "staff"},
      {"more staff", "staff"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.command);
    out.str("");
    EXPECT_TRUE(driver.execute(r.command));
    EXPECT_EQ(out.str(), "error: \"" + std::string(r.named) + beneath);
  }
  EXPECT_TRUE(screen->tapped.empty());
  EXPECT_EQ(screen->note->text().value_or(""), "");
  EXPECT_TRUE(screen->staff->indexPathsForSelectedRows().empty());
  out.str("");
  EXPECT_TRUE(driver.execute("tap Nowhere"));
  EXPECT_EQ(out.str(), "error: nothing to tap named \"*******\" (help lists what this screen offers)\n");
}

// A typed word comes back only in the echo and the refusals, and both agree.
// Where no field holds a secret they keep the line as typed; where one does
// (the staff screen's pin), only what the command resolved: its name, a
// list, a row it has, a field that keeps no secret and what was typed into
// it. The rest is masked, numbers too; nothing else is.
TEST_F(ConsoleChoiceTest, TheEchoAndTheRefusalsKeepWhatTheCommandResolved) {
  const struct {
    const char* line;
    const char* echo;
    const char* error;  // empty: the command was made
  } open[] = {
      {"tap Main Entrance walk-101", "tap Main Entrance walk-101",
       "error: nothing to tap named \"Main Entrance walk-101\" (help lists what this screen offers)\n"},
      {"clear doors walk-101", "clear doors walk-101",
       "error: no text field named \"doors walk-101\"; the fields here: \"North Tower\"\n"},
      {"select doors walk-101", "select doors walk-101",
       "error: no row \"walk-101\" to select in \"doors\"; it has 2 rows: 0 to 1, S.N or a row's text, as dump shows them\n"},
      {"more walk-101", "more walk-101", "error: no scroll view named \"walk-101\"; nothing pages on this screen\n"},
      {"wait 12", "wait 12", ""},
  },
    secret[] = {
      {"tap Aarav Mehta walk-101", "tap ********************",
       "error: nothing to tap named \"********************\" (help lists what this screen offers)\n"},
      {"select staff walk-101", "select staff ********",
       "error: no row \"********\" to select in \"staff\"; it has 3 rows: 0 to 2, S.N or a row's text, as dump shows them\n"},
      {"select staff 7", "select staff *",
       "error: no row \"*\" to select in \"staff\"; it has 3 rows: 0 to 2, S.N or a row's text, as dump shows them\n"},
      {"select \"staff\" Bhavna Iyer", "select \"staff\" Bhavna Iyer", ""},
      {"select staff 2", "select staff 2", ""},
      {"type note walk 101", "type note walk 101", ""},
      {"type pin 12 34", "type pin *****", ""},
      {"clear note walk-101", "clear *************",
       "error: no text field named \"*************\"; the fields here: note, pin\n"},
      {"more staff walk-101", "more **************", "error: no scroll view named \"**************\"; nothing pages on this screen\n"},
      {"wait 12", "wait **", ""},
      {"dump 48 29 13", "dump ********", ""},
  };
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "a field holds a secret" : "no field holds a secret");
    if (secure) {
      showStaff();
    } else {
      show(std::make_shared<DoorsScreen>());
    }
    runUntilIdle();
    std::ostringstream out, copy;
    ConsoleDriver driver(out, window, clock);
    driver.setTranscript(&copy);
    for (const auto& l : secure ? std::vector(std::begin(secret), std::end(secret)) : std::vector(std::begin(open), std::end(open))) {
      SCOPED_TRACE(l.line);
      out.str("");
      copy.str("");
      EXPECT_TRUE(driver.execute(l.line));
      EXPECT_EQ(copy.str().substr(0, copy.str().find('\n') + 1), "> " + std::string(l.echo) + "\n");
      if (*l.error) {
        EXPECT_EQ(out.str(), l.error);
      } else {
        EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
      }
      // The transcript holds the echo and, after it, what the command printed.
      EXPECT_EQ(copy.str(), "> " + std::string(l.echo) + "\n" + out.str());
    }
  }
}

// A place after a name whose target takes none (a bar's button, what lies
// beneath a presented screen) resolves nothing: where a field holds a
// secret, the echo and the refusal mask it as any word no command resolved,
// and keep the name it came with.
TEST_F(ConsoleChoiceTest, APlaceThatNamesNothingIsMaskedWhereAFieldHoldsASecret) {
  auto screen = showStaff();
  std::ostringstream out, copy;
  ConsoleDriver driver(out, window, clock);
  driver.setTranscript(&copy);
  const std::string place = "[walk-101 0.1]";
  const std::string masked = "**************";  // the place, as the echo masks it
  const std::string inside = "************";    // within its brackets, as a refusal does
  const std::string beneath = "\" lies beneath ViewController, the screen presented over it (help lists what can be reached)\n";
  const struct {
    std::string line;
    std::string echo;
    std::string error;  // empty: none
    bool presented;     // a screen is presented over the staff's
  } lines[] = {
      {"tap Done " + place, "tap Done " + masked, "", false},
      {"tap Aarav Mehta " + place, "tap Aarav Mehta " + masked, "error: \"Aarav Mehta [" + inside + "]" + beneath, true},
      {"tap btnOptions " + place, "tap btnOptions " + masked, "error: \"btnOptions [" + inside + "]" + beneath, true},
      {"type \"note " + place + "\" hello", "type " + std::string(27, '*'),
       "error: \"note [" + inside + "]" + beneath, true},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.line);
    if (l.presented && !screen->presentedViewController()) {
      screen->navigationController()->present(std::make_shared<ViewController>(), false);
      runUntilIdle();
    }
    out.str("");
    copy.str("");
    EXPECT_TRUE(driver.execute(l.line));
    EXPECT_EQ(copy.str(), "> " + l.echo + "\n" + out.str());
    EXPECT_EQ(out.str(), l.error);
  }
  EXPECT_EQ(screen->tapped, std::vector<std::string>{"done"});
}

}  // namespace
}  // namespace uikit::testing
