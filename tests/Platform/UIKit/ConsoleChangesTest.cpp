// What a command changed, told after it: the rows a page or a refresh
// brought (or that none came and the list ended), what changed in a row, a
// sheet that came up and went, a control's new state, a text of the screen
// that went again; and on a screen that shows again, what an alert's action
// or a picker's delivery changed there meanwhile.
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/GestureRecognizer.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/RefreshControl.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "tests/Platform/UIKit/UIKitFixture.h"
#include "tests/support/ConsoleSteps.h"

namespace uikit::testing {
namespace {

// A paged list of people that a reply fills a second after each request, a
// sort sheet parked below the screen, and an empty state shown while the
// list loads.
class PeopleScreen : public ViewController, public TableViewDataSource {
 public:
  void viewDidLoad() override {
    auto root = view();
    std::weak_ptr<PeopleScreen> weak = sharedAs<PeopleScreen>();
    people = std::make_shared<TableView>(Rect(0, 100, 390, 300), TableViewStyle::kPlain);
    people->setAccessibilityIdentifier("people");
    people->registerClass("Row", nullptr);
    people->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<PeopleScreen>()));
    people->setRefreshControl(std::make_shared<RefreshControl>());
    people->refreshControl()->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->load(false);
    }, kControlEventValueChanged);
    people->addInfiniteScrollingWithActionHandler([weak] {
      if (auto self = weak.lock()) self->load(true);
    });
    empty = std::make_shared<Label>(Rect(16, 420, 300, 20));
    empty->setAccessibilityIdentifier("lblEmpty");
    empty->setText(std::string("No one here"));
    empty->setHidden(true);
    sheet = View::make(Rect(0, Device::screenBounds().size.height, 390, 200));
    sheet->setAccessibilityIdentifier("vwSort");
    byName = button("btnName", "Name", 16);
    byName->setSelected(true);
    auto byId = button("btnId", "Employee ID", 60);
    byId->addAction([weak](Control& c) {
      auto self = weak.lock();
      if (!self) return;
      self->byName->setSelected(false);
      static_cast<Button&>(c).setSelected(true);
    }, kControlEventTouchUpInside);
    auto open = button("btnSort", "Sort", 460);
    open->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->sheet->setFrame(Rect(0, 600, 390, 200));
    }, kControlEventTouchUpInside);
    auto promote = button("btnPromote", "Promote", 510);
    promote->addAction([weak](Control&) {
      auto self = weak.lock();
      if (!self) return;
      self->rows[1] += " (lead)";
      self->people->reloadRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::kNone);
    }, kControlEventTouchUpInside);
    auto apply = button("btnApply", "Apply", 110);
    apply->addAction([weak](Control&) {
      auto self = weak.lock();
      if (!self) return;
      self->sheet->setFrame(Rect(0, Device::screenBounds().size.height, 390, 200));
      self->rows = {"Zoya", "Yash"};
      self->people->reloadData();
    }, kControlEventTouchUpInside);
    for (auto b : {byName, byId, apply}) sheet->addSubview(b);
    for (auto v : std::vector<ViewPtr>{people, empty, open, promote, sheet}) root->addSubview(v);
  }
  std::shared_ptr<Button> button(const char* id, const char* title, double y) {
    auto b = Button::withType(ButtonType::kSystem);
    b->setAccessibilityIdentifier(id);
    b->setTitle(std::string(title));
    b->setFrame(Rect(16, y, 200, 40));
    return b;
  }
  // A reply a second later: the next page, or the first again.
  void load(bool next) {
    if (next && pages == 0 && knowsTheEnd) {
      people->infiniteScrollingView()->stopAnimating();
      return;
    }
    empty->setHidden(false);
    std::weak_ptr<PeopleScreen> weak = sharedAs<PeopleScreen>();
    platform::RunLoop::main().asyncAfter(1, [weak, next] {
      auto self = weak.lock();
      if (!self) return;
      if (next && self->pages > 0) {
        for (int i = 0; i < 3; ++i) self->rows.push_back("Person " + std::to_string(self->rows.size() + 1));
        --self->pages;
      }
      self->empty->setHidden(true);
      self->people->reloadData();
      self->people->infiniteScrollingView()->stopAnimating();
      self->people->refreshControl()->endRefreshing();
    });
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(rows.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    cell->textLabel()->setText(rows[static_cast<std::size_t>(p.row)]);
    return cell;
  }
  std::vector<std::string> rows{"Person 1", "Person 2", "Person 3"};
  int pages = 1;
  bool knowsTheEnd = false;  // no request for a page past the last
  std::shared_ptr<TableView> people;
  std::shared_ptr<Label> empty;
  std::shared_ptr<View> sheet;
  std::shared_ptr<Button> byName;
};

// Tiles a pull refreshes as a dashboard does: the first reply stops the
// refresh and empties the list at once, the second, half a second later,
// brings the tiles again.
class TilesScreen : public ViewController, public TableViewDataSource {
 public:
  void viewDidLoad() override {
    tiles = std::make_shared<TableView>(Rect(0, 100, 390, 400), TableViewStyle::kPlain);
    tiles->setAccessibilityIdentifier("tiles");
    tiles->registerClass("Tile", nullptr);
    tiles->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<TilesScreen>()));
    std::weak_ptr<TilesScreen> weak = sharedAs<TilesScreen>();
    tiles->addPullToRefreshWithActionHandler([weak] {
      platform::RunLoop::main().asyncAfter(1, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->tiles->pullToRefreshView()->stopAnimating();
        self->rows.clear();
        self->tiles->reloadData();
      });
      platform::RunLoop::main().asyncAfter(1.5, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->rows = self->next;
        self->tiles->reloadData();
      });
    });
    view()->addSubview(tiles);
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(rows.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Tile", p);
    cell->textLabel()->setText(rows[static_cast<std::size_t>(p.row)]);
    return cell;
  }
  std::vector<std::string> rows{"Parking", "Visitors", "Tasks 3"};
  std::vector<std::string> next = rows;  // what a refresh brings
  std::shared_ptr<TableView> tiles;
};

// A task list whose closure popup asks "Are you sure?"; its Yes closes the
// first task: the reply, a second later, takes the row off the list as the
// popup goes.
class TasksScreen : public ViewController, public TableViewDataSource {
 public:
  void viewDidLoad() override {
    tasks = std::make_shared<TableView>(Rect(0, 100, 390, 300), TableViewStyle::kPlain);
    tasks->setAccessibilityIdentifier("tblTasks");
    tasks->registerClass("Task", nullptr);
    tasks->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<TasksScreen>()));
    std::weak_ptr<TasksScreen> weak = sharedAs<TasksScreen>();
    auto open = Button::withType(ButtonType::kSystem);
    open->setTitle("Close first");
    open->setFrame(Rect(16, 420, 200, 40));
    open->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->openClosure();
    }, kControlEventTouchUpInside);
    for (auto v : std::vector<ViewPtr>{tasks, open}) view()->addSubview(v);
  }
  void openClosure() {
    auto popup = std::make_shared<ViewController>();
    popup->modalPresentationStyle = ModalPresentationStyle::kOverCurrentContext;
    auto close = Button::withType(ButtonType::kSystem);
    close->setTitle("Close Complaint");
    close->setFrame(Rect(16, 300, 200, 40));
    std::weak_ptr<TasksScreen> weak = sharedAs<TasksScreen>();
    std::weak_ptr<ViewController> weakPopup = popup;
    close->addAction([weak, weakPopup](Control&) {
      auto popup = weakPopup.lock();
      if (!popup) return;
      auto sure = AlertController::make("Are you sure?", "");
      sure->addAction(AlertAction::make("No", AlertActionStyle::kCancel));
      sure->addAction(AlertAction::make("Yes", AlertActionStyle::kDefault, [weak, weakPopup](AlertAction&) {
        platform::RunLoop::main().asyncAfter(1, [weak, weakPopup] {
          auto self = weak.lock();
          auto popup = weakPopup.lock();
          if (!self || !popup) return;
          self->rows.erase(self->rows.begin());
          self->tasks->reloadData();
          popup->dismiss(true);
        });
      }));
      popup->present(sure, false);
    }, kControlEventTouchUpInside);
    popup->view()->addSubview(close);
    present(popup, false);
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(rows.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Task", p);
    cell->textLabel()->setText(rows[static_cast<std::size_t>(p.row)]);
    return cell;
  }
  std::vector<std::string> rows{"Lift stuck", "Exit gate", "Dark corridor"};
  std::shared_ptr<TableView> tasks;
};

// A form whose attachment box opens a photo picker; the picker's Done hands
// the form two photos as it goes: the box gives way to the photos, each a
// button to remove it or, as the complaint form has them, a row of a list.
class ComplaintFormScreen : public ViewController, public TableViewDataSource {
 public:
  explicit ComplaintFormScreen(bool asList = false) : asList_(asList) {}
  void viewDidLoad() override {
    std::weak_ptr<ComplaintFormScreen> weak = sharedAs<ComplaintFormScreen>();
    attach = View::make(Rect(16, 100, 300, 60));
    attach->setAccessibilityIdentifier("attach");
    auto words = std::make_shared<Label>(Rect(8, 8, 280, 20));
    words->setText(std::string("Attach photos (up to 2)"));
    attach->addSubview(words);
    attach->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
      if (auto self = weak.lock()) self->openPicker();
    }));
    photos = View::make(Rect(16, 100, 300, 60));
    photos->setAccessibilityIdentifier("photos");
    photos->setHidden(true);
    if (asList_) {
      list = std::make_shared<TableView>(Rect(0, 0, 300, 60), TableViewStyle::kPlain);
      list->setAccessibilityIdentifier("photoList");
      list->registerClass("Photo", nullptr);
      list->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<ComplaintFormScreen>()));
      photos->addSubview(list);
    }
    for (auto v : std::vector<ViewPtr>{attach, photos}) view()->addSubview(v);
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(picked.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Photo", p);
    cell->textLabel()->setText(picked[static_cast<std::size_t>(p.row)]);
    return cell;
  }
  void openPicker() {
    auto picker = std::make_shared<ViewController>();
    auto done = Button::withType(ButtonType::kSystem);
    done->setTitle("Done (2)");
    done->setFrame(Rect(300, 50, 80, 40));
    std::weak_ptr<ComplaintFormScreen> weak = sharedAs<ComplaintFormScreen>();
    std::weak_ptr<ViewController> weakPicker = picker;
    done->addAction([weak, weakPicker](Control&) {
      auto self = weak.lock();
      auto picker = weakPicker.lock();
      if (!self || !picker) return;
      for (const char* name : {"photo-1.jpg", "photo-2.jpg"}) {
        if (self->list) {
          self->picked.emplace_back(name);
          continue;
        }
        auto remove = Button::withType(ButtonType::kSystem);
        remove->setTitle(std::string("Remove ") + name);
        remove->setFrame(Rect(0, 30.0 * static_cast<double>(self->photos->subviews().size()), 200, 30));
        self->photos->addSubview(remove);
      }
      if (self->list) self->list->reloadData();
      self->attach->setHidden(true);
      self->photos->setHidden(false);
      picker->dismiss(true);
    }, kControlEventTouchUpInside);
    picker->view()->addSubview(done);
    present(picker, false);
  }
  std::shared_ptr<View> attach, photos;
  std::shared_ptr<TableView> list;
  std::vector<std::string> picked;

 private:
  bool asList_;
};

// The tile a dashboard shows once there are complaints to manage.
class ManageTile : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
};

// A dashboard whose tiles are asked for again each time it shows: it empties
// its list at once and fills it half a second later, as a reply does. Open
// covers it with a form whose Save changes the last tile; the form goes by
// Back, by dismissing itself, by the Okay of its "Saved" alert, or by
// dismissing itself, animated, and then having the dashboard push another
// screen (a popup's button that leads on, as "Add Manually" does). Manage
// hides the tiles, as another tab does; showing again brings them back. A
// pull asks for the tiles again: they come a second later.
class DashboardScreen : public ViewController, public TableViewDataSource {
 public:
  enum class Leave { kBack, kDismiss, kAlert, kOnward };
  explicit DashboardScreen(Leave leave) : leave_(leave) {}
  void viewDidLoad() override {
    tiles = std::make_shared<TableView>(Rect(0, 100, 390, 300), TableViewStyle::kPlain);
    tiles->setAccessibilityIdentifier("tiles");
    tiles->registerClass("Tile", nullptr);
    tiles->registerClass("Manage", [] { return std::make_shared<ManageTile>(TableViewCellStyle::kDefault, "Manage"); });
    tiles->setDataSource(std::static_pointer_cast<TableViewDataSource>(sharedAs<DashboardScreen>()));
    std::weak_ptr<DashboardScreen> weak = sharedAs<DashboardScreen>();
    tiles->addPullToRefreshWithActionHandler([weak] {
      platform::RunLoop::main().asyncAfter(1, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->served = self->stored;
        self->tiles->reloadData();
        self->tiles->pullToRefreshView()->stopAnimating();
      });
    });
    auto open = Button::withType(ButtonType::kSystem);
    open->setTitle("Open");
    open->setFrame(Rect(16, 420, 200, 40));
    open->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->openForm();
    }, kControlEventTouchUpInside);
    auto manage = Button::withType(ButtonType::kSystem);
    manage->setTitle("Manage");
    manage->setFrame(Rect(230, 420, 140, 40));
    manage->addAction([weak](Control&) {
      if (auto self = weak.lock()) self->tiles->setHidden(true);
    }, kControlEventTouchUpInside);
    for (auto v : std::vector<ViewPtr>{tiles, open, manage}) view()->addSubview(v);
  }
  void viewWillAppear(bool animated) override {
    ViewController::viewWillAppear(animated);
    if (!tiles || shows_++ == 0) return;
    tiles->setHidden(false);
    served.clear();
    tiles->reloadData();
    std::weak_ptr<DashboardScreen> weak = sharedAs<DashboardScreen>();
    platform::RunLoop::main().asyncAfter(0.5, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->served = self->stored;
      self->tiles->reloadData();
    });
  }
  void openForm() {
    auto form = std::make_shared<ViewController>();
    auto save = Button::withType(ButtonType::kSystem);
    save->setTitle("Save");
    save->setFrame(Rect(16, 300, 200, 40));
    std::weak_ptr<DashboardScreen> weak = sharedAs<DashboardScreen>();
    std::weak_ptr<ViewController> weakForm = form;
    const Leave leave = leave_;
    save->addAction([weak, weakForm, leave](Control&) {
      auto self = weak.lock();
      auto form = weakForm.lock();
      if (!self || !form) return;
      self->stored.back() = self->saved;
      if (leave == Leave::kBack) return;
      if (leave == Leave::kDismiss) {
        form->dismiss(false);
        return;
      }
      if (leave == Leave::kOnward) {
        form->dismiss(true, [weak] {
          platform::RunLoop::main().asyncAfter(0.1, [weak] {
            if (auto self = weak.lock()) {
              self->navigationController()->pushViewController(std::make_shared<ViewController>(), false);
            }
          });
        });
        return;
      }
      auto saved = AlertController::make("Saved", "");
      saved->addAction(AlertAction::make("Okay", AlertActionStyle::kDefault, [weakForm](AlertAction&) {
        if (auto f = weakForm.lock()) f->navigationController()->popViewController(false);
      }));
      form->present(saved, false);
    }, kControlEventTouchUpInside);
    form->view()->addSubview(save);
    if (leave_ == Leave::kDismiss || leave_ == Leave::kOnward) {
      form->modalPresentationStyle = ModalPresentationStyle::kFullScreen;
      present(form, false);
    } else {
      navigationController()->pushViewController(form, false);
    }
  }
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(served.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    const std::string& text = served[static_cast<std::size_t>(p.row)];
    auto cell = t.dequeueReusableCellWithIdentifier(text == "Manage Complaints" ? "Manage" : "Tile", p);
    cell->textLabel()->setText(text);
    return cell;
  }
  std::vector<std::string> stored{"Parking", "Visitors", "Open : 1", "Raise Complaint"};
  std::string saved = "New Complaint";  // what Save makes of the last tile
  std::vector<std::string> served = stored;
  std::shared_ptr<TableView> tiles;

 private:
  Leave leave_;
  int shows_ = 0;
};

// A dashboard that shows its doors card and a "Searching" text as it loads
// and hides both half a second later, when the radio hears no door: the
// card is never shown to a person who has not printed the screen.
class DoorCardScreen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle("Doors");
    doors = View::make(Rect(16, 100, 300, 120));
    doors->setAccessibilityIdentifier("vwDoors");
    auto open = Button::withType(ButtonType::kSystem);
    open->setTitle("Open door");
    open->setFrame(Rect(8, 8, 200, 40));
    doors->addSubview(open);
    searching = std::make_shared<Label>(Rect(16, 240, 300, 20));
    searching->setText(std::string("Searching for doors"));
    for (auto v : std::vector<ViewPtr>{doors, searching}) view()->addSubview(v);
    std::weak_ptr<DoorCardScreen> weak = sharedAs<DoorCardScreen>();
    platform::RunLoop::main().asyncAfter(0.5, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->doors->setHidden(true);
      self->searching->setHidden(true);
    });
  }
  std::shared_ptr<View> doors;
  std::shared_ptr<Label> searching;
};

class ConsoleChangesTest : public UIKitFixture {};

// A refresh is told once it is over, against the list it found: not the
// empty list between its replies. Rows it changed are told once the list
// has stood still a second.
TEST_F(ConsoleChangesTest, ARefreshIsToldOnceItsListStandsStill) {
  auto screen = std::make_shared<TilesScreen>();
  show(screen);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  testsupport::expectConsoleSteps(driver, out, {
      {"refresh tiles", ""},
      {"wait 1", ""},
      {"wait 1", "rows: tiles has 3 rows, as before the refresh\n"},
      {"wait 2", ""},
  });

  // A figure in a tile changed: told a second after the tiles came back.
  screen->next = {"Parking", "Visitors", "Tasks 4"};
  testsupport::expectConsoleSteps(driver, out, {
      {"refresh tiles", ""},
      {"wait 2", ""},
      {"wait 1", "changed: TableViewCell [0.2]: Label \"Tasks 4\"\n"},
  });

  // Fewer tiles: a timed expect waits for the list to stand still.
  screen->next = {"Parking"};
  EXPECT_TRUE(driver.execute("refresh tiles"));
  out.str("");
  EXPECT_TRUE(driver.execute("expect 5 rows: tiles has 1 row (2 fewer)"));
  EXPECT_EQ(out.str(), "rows: tiles has 1 row (2 fewer), \"Parking\" first on screen\n");
  EXPECT_FALSE(driver.stopped());
}

TEST_F(ConsoleChangesTest, EachCommandTellsWhatItChanged) {
  auto screen = std::make_shared<PeopleScreen>();
  show(screen);
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  testsupport::expectConsoleSteps(driver, out, {
      // The empty state shows while the page loads, and goes with its rows.
      {"more people", "shown: Label #lblEmpty \"No one here\"\n"},
      {"wait 1", "gone: Label #lblEmpty \"No one here\"\n"
                 "rows: people has 6 rows (3 more)\n"},
      {"more people", "shown: Label #lblEmpty \"No one here\"\n"},
      {"wait 1", "gone: Label #lblEmpty \"No one here\"\n"
                 "rows: people has 6 rows; no more came: the list has ended\n"},
      {"refresh people", "shown: Label #lblEmpty \"No one here\"\n"},
      {"wait 1", "gone: Label #lblEmpty \"No one here\"\n"
                 "rows: people has 6 rows, as before the refresh\n"},
      // A row that stays, with a new text.
      {"tap Promote", "changed: TableViewCell [0.1]: Label \"Person 2 (lead)\"\n"},
      {"tap Sort", "shown: View #vwSort: Name, Employee ID, Apply\n"},
      {"tap Employee ID", "changed: Button #btnName \"Name\"\n"
                          "changed: Button #btnId \"Employee ID\" selected\n"},
      {"tap Apply", "gone: View #vwSort\n"
                    "rows: people has 2 rows (4 fewer), \"Zoya\" first on screen\n"},
  });
  // A screen that knows there is no page left stops at once.
  screen->knowsTheEnd = true;
  out.str("");
  EXPECT_TRUE(driver.execute("more people"));
  EXPECT_EQ(out.str(), "rows: people loads no more: the list has ended\n");
}

// A screen that shows again is told by what changed on it while another
// covered it: the row an alert's action on the popup took off the list, the
// photos a picker's Done delivered to the form.
TEST_F(ConsoleChangesTest, WhatAnAlertsActionOrAPickersDoneChangedIsToldWhenTheScreenShowsAgain) {
  show(std::make_shared<TasksScreen>());
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  testsupport::expectConsoleSteps(driver, out, {
      {"tap Close first", "screen: ViewController (presented)\n"},
      {"tap Close Complaint", "alert: \"Are you sure?\" \"\" actions=[\"No\", \"Yes\"]\n"},
      {"alert Yes", ""},
      {"wait 2", "screen: TasksScreen (ViewController dismissed)\n"
                 "rows: tblTasks has 2 rows (1 fewer), \"Exit gate\" first on screen\n"},
  });

  // The photos as buttons to remove them, or as the rows of a list out of
  // sight until then: told once, by the view that shows them, not again by
  // the list's count.
  for (const bool asList : {false, true}) {
    SCOPED_TRACE(asList ? "a list" : "buttons");
    show(std::make_shared<ComplaintFormScreen>(asList));
    runUntilIdle();
    std::ostringstream formOut;
    ConsoleDriver form(formOut, window, clock);
    const std::string back = std::string("screen: ComplaintFormScreen (ViewController dismissed)\n"
                                         "gone: View #attach\n"
                                         "shown: View #photos: ") +
                             (asList ? "photoList (2 rows)" : "Remove photo-1.jpg, Remove photo-2.jpg") + "\n";
    testsupport::expectConsoleSteps(form, formOut, {
        {"tap Attach photos", "screen: ViewController (presented)\n"},
        {"tap Done", ""},
        {"wait 0.5", back.c_str()},
        {"wait 2", ""},
    });
  }
}

// A screen shown again whose list it empties and fills again is told by the
// row that differs from the look it was left with, once the list shows it:
// after a pop, a dismissal and an alert's action alike; never by the list
// going empty and coming back.
TEST_F(ConsoleChangesTest, AListEmptiedAndFilledAsItsScreenShowsAgainIsToldByTheRowThatChanged) {
  using Leave = DashboardScreen::Leave;
  const char* changed = "changed: TableViewCell [0.3]: Label \"New Complaint\"\n";
  struct Case {
    Leave leave;
    std::vector<testsupport::ConsoleStep> steps;
  };
  const std::vector<Case> cases = {
      {Leave::kBack,
       {{"tap Open", "screen: ViewController (pushed)\n"},
        {"tap Save", ""},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 1", changed},
        {"wait 2", ""}}},
      {Leave::kDismiss,
       {{"tap Open", "screen: ViewController (presented)\n"},
        {"tap Save", "screen: DashboardScreen (ViewController dismissed)\n"},
        {"wait 1", changed},
        {"wait 2", ""}}},
      {Leave::kAlert,
       {{"tap Open", "screen: ViewController (pushed)\n"},
        {"tap Save", "alert: \"Saved\" \"\" actions=[\"Okay\"]\n"},
        // The form goes once the alert has: both are told together.
        {"alert Okay", ""},
        {"wait 1",
         "screen: DashboardScreen (ViewController popped)\n"
         "changed: TableViewCell [0.3]: Label \"New Complaint\"\n"},
        {"wait 2", ""}}},
      // Shown again and left at once, then come back to long after: told
      // against the look it was left with, from when it shows this time.
      {Leave::kOnward,
       {{"tap Open", "screen: ViewController (presented)\n"},
        {"tap Save", ""},
        {"wait 0.35", "screen: DashboardScreen (ViewController dismissed)\n"},
        {"wait 0.1", "screen: ViewController (pushed)\n"},
        {"wait 2", ""},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 1", changed},
        {"wait 2", ""}}},
      // Left while a refresh was under way, its reply in meanwhile: told as
      // any list shown again is, not by what the refresh found.
      {Leave::kBack,
       {{"refresh tiles", ""},
        {"tap Open", "screen: ViewController (pushed)\n"},
        {"tap Save", ""},
        {"wait 2", ""},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 1", changed},
        {"wait 2", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.leave));
    show(NavigationController::withRoot(std::make_shared<DashboardScreen>(c.leave)));
    runUntilIdle();
    std::ostringstream out;
    ConsoleDriver driver(out, window, clock);
    testsupport::expectConsoleSteps(driver, out, c.steps);
  }
}

// A list that shows again as it was left tells nothing, though the screen
// emptied and filled it meanwhile, and though a refresh was under way when
// it was left, or still is when it shows again.
TEST_F(ConsoleChangesTest, AListShownAgainAsItWasLeftTellsNothing) {
  struct Case {
    const char* name;
    std::vector<testsupport::ConsoleStep> steps;
  };
  const std::vector<Case> cases = {
      {"left",
       {{"tap Open", "screen: ViewController (pushed)\n"},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 0.2", ""},
        {"wait 1", ""},
        {"wait 2", ""}}},
      {"refreshed while left",
       {{"refresh tiles", ""},
        {"tap Open", "screen: ViewController (pushed)\n"},
        {"wait 2", ""},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 0.2", ""},
        {"wait 1", ""},
        {"wait 2", ""}}},
      {"refreshing still when shown again",
       {{"refresh tiles", ""},
        {"tap Open", "screen: ViewController (pushed)\n"},
        {"tap Back", "screen: DashboardScreen (ViewController popped)\n"},
        {"wait 0.2", ""},
        {"wait 1", ""},
        {"wait 2", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(NavigationController::withRoot(std::make_shared<DashboardScreen>(DashboardScreen::Leave::kBack)));
    runUntilIdle();
    std::ostringstream out;
    ConsoleDriver driver(out, window, clock);
    testsupport::expectConsoleSteps(driver, out, c.steps);
  }
}

// A list hidden when its screen was left (its tab not shown) is told as a
// shown one is when the screen shows again: against the look it was left
// with, never by its going empty and filling again.
TEST_F(ConsoleChangesTest, AListHiddenWhenItsScreenWasLeftIsToldAgainstThatLookOnReturn) {
  const std::vector<std::vector<testsupport::ConsoleStep>> cases = {
      {{"tap Manage", "gone: TableView #tiles\n"},
       {"tap Open", "screen: ViewController (pushed)\n"},
       {"tap Back", "screen: DashboardScreen (ViewController popped)\nshown: TableView #tiles, 0 rows\n"},
       {"wait 1", ""},
       {"wait 2", ""}},
      {{"tap Manage", "gone: TableView #tiles\n"},
       {"tap Open", "screen: ViewController (pushed)\n"},
       {"tap Save", ""},
       {"tap Back", "screen: DashboardScreen (ViewController popped)\nshown: TableView #tiles, 0 rows\n"},
       {"wait 1", "changed: TableViewCell [0.3]: Label \"New Complaint\"\n"},
       {"wait 2", ""}},
  };
  for (const auto& steps : cases) {
    SCOPED_TRACE(steps.size());
    show(NavigationController::withRoot(std::make_shared<DashboardScreen>(DashboardScreen::Leave::kBack)));
    runUntilIdle();
    std::ostringstream out;
    ConsoleDriver driver(out, window, clock);
    testsupport::expectConsoleSteps(driver, out, steps);
  }
}

// A row that comes back as another kind of cell is still told by its place.
TEST_F(ConsoleChangesTest, ARowShownAgainAsAnotherKindOfCellIsToldByItsPlace) {
  auto screen = std::make_shared<DashboardScreen>(DashboardScreen::Leave::kDismiss);
  screen->saved = "Manage Complaints";
  show(NavigationController::withRoot(screen));
  runUntilIdle();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  testsupport::expectConsoleSteps(driver, out, {
      {"tap Open", "screen: ViewController (presented)\n"},
      {"tap Save", "screen: DashboardScreen (ViewController dismissed)\n"},
      {"wait 1", "changed: ManageTile [0.3]: Label \"Manage Complaints\"\n"},
  });
}

// A new screen's own views and texts are left to dump: one that goes before
// the screen was printed was never told, so its going is not told either,
// whether the screen came as the root or pushed. A screen presented over
// another (a popup, a sheet, which may go by itself) is read out as it
// comes, as an alert is, and so its texts' going is told. Once dump has
// printed it, the going of what it showed is told.
TEST_F(ConsoleChangesTest, WhatANewScreenHidesBeforeItWasPrintedIsNotToldGone) {
  struct Case {
    const char* name;
    const char* how;  // the screen line's way
    std::function<void(const std::shared_ptr<NavigationController>&, const std::shared_ptr<ViewController>&)> bring;
    bool readOut;  // its texts are told as it comes
  };
  const std::vector<Case> cases = {
      {"root", "new root",
       [this](const auto&, const auto& doors) { window->setRootViewController(NavigationController::withRoot(doors)); },
       false},
      {"push", "pushed", [](const auto& nav, const auto& doors) { nav->pushViewController(doors, false); }, false},
      {"present", "presented", [](const auto& nav, const auto& doors) { nav->present(doors, false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool printed : {false, true}) {
      SCOPED_TRACE(printed ? "dumped" : "not dumped");
      auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
      show(nav);
      runUntilIdle();
      std::ostringstream out;
      ConsoleDriver driver(out, window, clock);
      auto doors = std::make_shared<DoorCardScreen>();
      ASSERT_TRUE(driver.addCommand("bring", "bring", [&](ConsoleDriver&, const std::string&) {
        c.bring(nav, doors);
        return true;
      }));
      const std::string screen = std::string("screen: DoorCardScreen \"Doors\" (") + c.how + ")\n";
      if (!printed) {
        const std::string searching = "Label \"Searching for doors\"\n";
        const std::string came = c.readOut ? screen + "shown: " + searching : screen;
        const std::string went = c.readOut ? "gone: " + searching : "";
        testsupport::expectConsoleSteps(driver, out, {{"bring", came.c_str()}, {"wait 1", went.c_str()}});
        continue;
      }
      ASSERT_TRUE(driver.execute("bring"));
      ASSERT_TRUE(driver.execute("dump"));
      EXPECT_NE(out.str().find("View #vwDoors"), std::string::npos);
      testsupport::expectConsoleSteps(driver, out, {
          {"wait 1", "gone: Label \"Searching for doors\"\n"
                     "gone: View #vwDoors\n"},
      });
    }
  }
}

}  // namespace
}  // namespace uikit::testing
