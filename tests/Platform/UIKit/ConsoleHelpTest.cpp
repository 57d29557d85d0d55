// What help and the tree tell a person about a form: every row a wheel
// offers with the number select takes (rows count from 0), the wheel in the
// tree while it is up, the lift button by the floor on it, a grid's items by
// their names, no field that cannot be edited, a long text cut, a template
// image's tint.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/DatePicker.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/PickerView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/Toolbar.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

// A visitor form: a category wheel, a two-wheel duration, a date, a locked
// user name, a lift button and a grid of named photos.
class FormScreen : public ViewController,
                   public PickerViewDataSource,
                   public PickerViewDelegate,
                   public CollectionViewDataSource,
                   public CollectionViewDelegate {
 public:
  void viewDidLoad() override {
    auto root = view();
    std::weak_ptr<FormScreen> weak = sharedAs<FormScreen>();
    category = wheelField("category", 100, categories);
    hours = wheelField("hours", 150, duration);
    auto visit = std::make_shared<TextField>(Rect(16, 200, 300, 40));
    visit->setAccessibilityIdentifier("visitDate");
    auto date = std::make_shared<DatePicker>();
    date->datePickerMode = DatePickerMode::kDate;
    visit->inputView = date;
    userName = std::make_shared<TextField>(Rect(16, 250, 300, 40));
    userName->setAccessibilityIdentifier("userName");
    userName->setText(std::string("ravi@demo.test"));
    userName->setEnabled(false);
    auto email = std::make_shared<TextField>(Rect(16, 300, 300, 40));
    email->setAccessibilityIdentifier("email");
    auto lift = Button::withType(ButtonType::kCustom);
    lift->setFrame(Rect(16, 350, 40, 40));
    lift->addAction([weak](Control&) {
      if (auto self = weak.lock()) ++self->liftTaps;
    }, kControlEventTouchUpInside);
    auto floorNumber = std::make_shared<Label>(Rect(16, 350, 40, 40));
    floorNumber->setText(std::string("7"));
    CollectionViewFlowLayout layout;
    layout.itemSize = {90, 90};
    photos = std::make_shared<CollectionView>(Rect(0, 400, 390, 100), layout);
    photos->setAccessibilityIdentifier("photos");
    photos->registerClass("Photo", nullptr);
    photos->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(sharedAs<FormScreen>()));
    photos->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(sharedAs<FormScreen>()));
    icon = std::make_shared<ImageView>(Rect(16, 520, 24, 24));
    icon->setImage(Image::filled({24, 24}, Color::black())->withRenderingMode(ImageRenderingMode::kAlwaysTemplate));
    icon->setAccessibilityIdentifier("accessIcon");
    icon->setTintColor(Color::gray());
    note = std::make_shared<Label>(Rect(16, 560, 300, 20));
    note->setAccessibilityIdentifier("note");
    for (auto v : std::vector<ViewPtr>{category, hours, visit, userName, email, lift, floorNumber, photos, icon, note}) {
      root->addSubview(v);
    }
  }
  std::shared_ptr<TextField> wheelField(const char* id, double y, std::vector<std::vector<std::string>>& wheels) {
    auto field = std::make_shared<TextField>(Rect(16, y, 300, 40));
    field->setAccessibilityIdentifier(id);
    auto picker = std::make_shared<PickerView>();
    pickers.push_back({picker, &wheels});
    picker->setDataSource(std::static_pointer_cast<PickerViewDataSource>(sharedAs<FormScreen>()));
    picker->setDelegate(std::static_pointer_cast<PickerViewDelegate>(sharedAs<FormScreen>()));
    field->inputView = picker;
    auto bar = std::make_shared<Toolbar>();
    std::weak_ptr<TextField> weakField = field;
    bar->items.push_back(BarButtonItem::withTitle("Done", BarButtonItemStyle::kDone, [weakField, picker, &wheels](BarButtonItem&) {
      auto f = weakField.lock();
      if (!f) return;
      std::string text;
      for (long c = 0; c < picker->numberOfComponents(); ++c) {
        text += (c ? ":" : "") + wheels[static_cast<std::size_t>(c)][static_cast<std::size_t>(picker->selectedRowInComponent(c))];
      }
      f->setText(text);
      f->resignFirstResponder();
    }));
    field->inputAccessoryView = bar;
    return field;
  }
  std::vector<std::vector<std::string>>& wheelsOf(PickerView& p) {
    for (auto& [picker, wheels] : pickers) {
      if (picker.get() == &p) return *wheels;
    }
    return categories;
  }
  long numberOfComponentsInPickerView(PickerView& p) override { return static_cast<long>(wheelsOf(p).size()); }
  long pickerViewNumberOfRowsInComponent(PickerView& p, long c) override {
    return static_cast<long>(wheelsOf(p)[static_cast<std::size_t>(c)].size());
  }
  std::optional<std::string> pickerViewTitleForRowForComponent(PickerView& p, long row, long c) override {
    return wheelsOf(p)[static_cast<std::size_t>(c)][static_cast<std::size_t>(row)];
  }
  long collectionViewNumberOfItemsInSection(CollectionView&, long) override { return 3; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& v,
                                                                           const IndexPath& p) override {
    auto cell = v.dequeueReusableCellWithReuseIdentifier("Photo", p);
    cell->setAccessibilityIdentifier("Photo " + std::to_string(p.item() + 1));
    return cell;
  }

  std::vector<std::vector<std::string>> categories{{"Guest", "Vendor", "Contractor"}};
  // Hours 00 to 99, each row titled by its number; minutes 00 or 30.
  std::vector<std::vector<std::string>> duration{numbers(100), {"00", "30"}};
  static std::vector<std::string> numbers(int count) {
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) titles.push_back((i < 10 ? "0" : "") + std::to_string(i));
    return titles;
  }
  std::vector<std::pair<std::shared_ptr<PickerView>, std::vector<std::vector<std::string>>*>> pickers;
  std::shared_ptr<TextField> category, hours, userName;
  std::shared_ptr<CollectionView> photos;
  std::shared_ptr<Label> note;
  std::shared_ptr<ImageView> icon;
  int liftTaps = 0;
};

class ConsoleHelpTest : public UIKitFixture {
 protected:
  std::shared_ptr<FormScreen> showForm() {
    auto screen = std::make_shared<FormScreen>();
    show(screen);
    runUntilIdle();
    return screen;
  }
};

TEST_F(ConsoleHelpTest, HelpListsWhatEachCommandTakesOnTheScreen) {
  auto screen = showForm();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  EXPECT_EQ(driver.offers(),
            "on this screen (FormScreen):\n"
            "  tap 7, \"Photo 1\", \"Photo 2\", \"Photo 3\"\n"
            "  type, clear email\n"
            "  select category  0 \"Guest\", 1 \"Vendor\", 2 \"Contractor\"\n"
            "  select hours  2 wheels, one row each: 0 \"00\" \u2026 99 \"99\"; 0 \"00\", 1 \"30\"\n"
            "  select visitDate  a date, dd/MM/yyyy\n"
            "  select photos  a row: N, S.N or its text\n"
            "  (rows count from 0, on a wheel as in a list's [section.row])\n");
  // What help names, the commands take: the floor on the lift button, the
  // rows by their numbers.
  EXPECT_TRUE(driver.execute("tap 7"));
  EXPECT_EQ(screen->liftTaps, 1);
  EXPECT_TRUE(driver.execute("select hours 2 1"));
  EXPECT_EQ(screen->hours->text(), "02:30");
  out.str("");
  EXPECT_TRUE(driver.execute("type userName x"));
  EXPECT_EQ(out.str(), "error: field \"userName\" is not enabled\n");
  // type adds to what a field holds, as on a phone; its line says so and
  // names the command that empties the field.
  EXPECT_NE(driver.help().find("type <field> <text>    adds the text at the end of what the field holds (clear <field>\n"
                               "                       empties it first)"),
            std::string::npos)
      << driver.help();
}

// A refused select changes nothing: no field begins editing, no wheel comes
// up, and the next command has nothing of it to tell.
TEST_F(ConsoleHelpTest, ARefusedSelectLeavesTheFormAsItWas) {
  auto screen = showForm();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  const std::string before = driver.dump();
  for (const char* command : {"select category 5", "select category Driver", "select hours 2", "select hours 1 45",
                              "select visitDate 31/02/2020", "select visitDate tomorrow"}) {
    SCOPED_TRACE(command);
    out.str("");
    EXPECT_TRUE(driver.execute(command));
    const std::string refusal = out.str();
    EXPECT_EQ(refusal.rfind("error: ", 0), 0u) << refusal;
    EXPECT_EQ(std::count(refusal.begin(), refusal.end(), '\n'), 1) << refusal;
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
    EXPECT_EQ(driver.dump(), before);
    out.str("");
    EXPECT_TRUE(driver.execute("tap 7"));
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(ConsoleHelpTest, TheTreeShowsTheWheelWhileItIsUp) {
  auto screen = showForm();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  // A tap on the field begins its editing: the wheel comes up with its rows.
  EXPECT_TRUE(driver.execute("tap category"));
  EXPECT_TRUE(screen->category->isEditing());
  const std::string wheel =
      "  TextField #category text=\"\"\n"
      "    PickerView\n"
      "      0 \"Guest\" (selected)\n"
      "      1 \"Vendor\"\n"
      "      2 \"Contractor\"\n"
      "  TextField #hours text=\"\"\n";
  EXPECT_NE(driver.dump().find(wheel), std::string::npos) << driver.dump();
  out.str("");
  EXPECT_TRUE(driver.execute("select category Contractor"));
  EXPECT_EQ(out.str(), "changed: TextField #category text=\"Contractor\"\n");
  EXPECT_EQ(driver.dump().find("PickerView"), std::string::npos) << driver.dump();
}

TEST_F(ConsoleHelpTest, TheTreeCutsALongTextAndShowsATemplateImagesTint) {
  auto screen = showForm();
  std::ostringstream out;
  ConsoleDriver driver(out, window, clock);
  EXPECT_NE(driver.dump().find("  ImageView #accessIcon image=bitmap 24\u00d724 tint=gray\n"), std::string::npos)
      << driver.dump();
  screen->icon->setTintColor(Color::rgb255(93, 194, 65));
  EXPECT_NE(driver.dump().find("tint=green\n"), std::string::npos) << driver.dump();

  // A reply of 10 MB put whole into a label: its beginning and its size.
  std::string body(10 * 1024 * 1024, 'a');
  body.replace(1023, 2, "\xc3\xa9");  // a character across the cut is left out whole
  screen->note->setText(body);
  const std::string tree = driver.dump();
  const std::string shown = "  Label #note \"" + std::string(1023, 'a') + "\u2026\" (10485760 bytes)\n";
  EXPECT_NE(tree.find(shown), std::string::npos) << tree.substr(tree.find("#note") + 1000, 100);
  EXPECT_LT(tree.size(), 4096u);
  EXPECT_EQ(ScreenPrinter::quote(std::string(ScreenPrinter::kLongText, 'b')).size(), ScreenPrinter::kLongText + 2);
}

}  // namespace
}  // namespace uikit::testing
