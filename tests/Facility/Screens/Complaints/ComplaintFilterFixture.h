// A signed-in app with a navigation stack whose root is a plain screen, for
// the complaint filter screens and the lists that push them. The manual
// clock stands in 2026 unless a test moves it.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/Models/MDLFilterList.h"
#include "Facility/Screens/Complaints/ApplyFilterDelegate.h"
#include "Facility/Screens/Complaints/ComplaintFilterScreen.h"
#include "Facility/Screens/Complaints/LeftSideTableViewCell.h"
#include "Facility/Screens/Complaints/RightSideTableViewCell.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/TimeZone.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {

// 15 March 2026, noon UTC.
constexpr double kMarch2026 = 1773576000.0;

// What a delegate was handed, and whether the screen was still on the stack.
struct FilterCall {
  // A copy of what was passed in, so it stays readable after the call has returned. It is empty
  // when the screen handed back no tree, which is what Clear All does.
  std::optional<FilterData> data;
  bool cleared = false;
  // Sampled during the call, because the order matters: Clear All calls while the screen is still
  // on top, Apply only after it has been popped.
  bool screenOnTop = false;
};

// Keeps each call in order and does nothing else, so a test can check how often the screen called
// as well as what it passed.
class RecordingFilterDelegate : public ApplyFilterDelegate {
 public:
  std::vector<FilterCall> calls;
  // Starts as a function returning false because calling an empty std::function throws. The screen
  // tests replace it with a check of the navigation stack.
  std::function<bool()> screenOnTop = [] { return false; };
  void applyFilter(const std::optional<FilterData>& filteredData, bool isClearFilterButtonTapped) override {
    // The braces fill FilterCall in member order, and the probe runs here, before control goes
    // back to the screen.
    calls.push_back({filteredData, isClearFilterButtonTapped, screenOnTop()});
  }
};

class ComplaintFilterFixture : public ScreensFixture {
 protected:
  // The base set-up goes first, since the clock, the server and the app delegate used below come
  // from it. The clock is moved before signing in, so the session starts in 2026 too.
  void SetUp() override {
    ScreensFixture::SetUp();
    // A fixed locale and time zone keep month names and the local year the same on every machine
    // that runs the tests.
    platform::Locale::setCurrentOverride(platform::Locale("en_US"));
    platform::TimeZone::setLocalOverride(platform::TimeZone::gmt());
    clock_->setNow(kMarch2026);
    signInAndConnect();
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    pump();
    // Forgets requests made while signing in, so a test that looks at the server sees only its
    // own.
    server_.clearRequests();
  }
  void TearDown() override {
    // Lets go of the stack before the base takes the app down, so the fixture does not keep the
    // pushed screens alive past that point.
    nav.reset();
    ScreensFixture::TearDown();
    // The overrides are static and outlive the fixture object; left in place they would reach
    // tests that run later in the same process.
    platform::Locale::setCurrentOverride(std::nullopt);
    platform::TimeZone::setLocalOverride(std::nullopt);
  }


 public:
  // A filter row as shown: name, its look ("current": green with white
  // text, "plain": white with grey text, else "mixed"), the count when shown.
  struct LeftRow {
    std::string name;
    std::string look;
    std::string count;
    // Compares member by member, so one EXPECT_EQ on a vector checks order, names, looks and
    // counts together.
    friend bool operator==(const LeftRow&, const LeftRow&) = default;
  };
  // Lets a failed comparison print the row. Being a friend of the enclosing class is enough for it
  // to be found, because argument-dependent lookup for a nested type also searches the class
  // around it.
  friend std::ostream& operator<<(std::ostream& os, const LeftRow& r) {
    return os << "{" << r.name << " " << r.look << " " << r.count << "}";
  }

 protected:
  // Reads what the table itself gives for each row, not the screen's data. A table that is gone
  // yields an empty list, and a row without a fitting cell still takes its place, so later rows
  // keep their index.
  static std::vector<LeftRow> leftRows(ComplaintFilterScreen& screen) {
    std::vector<LeftRow> rows;
    auto table = screen.tblLeftSide.lock();
    for (long i = 0; table && i < table->numberOfRowsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<LeftSideTableViewCell>(
          table->cellForRowAtIndexPath(uikit::IndexPath::forRow(i, 0)));
      if (!cell) {
        rows.push_back({"<no cell>", "", ""});
        continue;
      }
      auto name = cell->lblName.lock();
      auto count = cell->lblCount.lock();
      const auto background = cell->backgroundColor();
      // Background and text colour must both match; a row with only one of them changed stays
      // "mixed" and fails the comparison.
      std::string look = "mixed";
      if (name && background == std::optional<uikit::Color>(AppColor::green()) &&
          name->textColor() == AppColor::white()) {
        look = "current";
      } else if (name && background == std::optional<uikit::Color>(AppColor::white()) &&
                 name->textColor() == AppColor::darkGray()) {
        look = "plain";
      }
      // A hidden count and an empty one both read as "", so a text left in a hidden label does not
      // show up here.
      rows.push_back({name ? name->text().value_or("") : "<no label>", look,
                      count && !count->isHidden() ? count->text().value_or("") : ""});
    }
    return rows;
  }
  // Option rows as "name:Checked" / "name:Unchecked".
  static std::vector<std::string> rightRows(ComplaintFilterScreen& screen) {
    std::vector<std::string> rows;
    auto table = screen.tblRightSide.lock();
    for (long i = 0; table && i < table->numberOfRowsInSection(0); ++i) {
      // Straight from the data source: most month rows lie below the screen.
      auto cell = std::dynamic_pointer_cast<RightSideTableViewCell>(
          screen.tableViewCellForRowAtIndexPath(*table, uikit::IndexPath::forRow(i, 0)));
      auto name = cell ? cell->lblName.lock() : nullptr;
      auto tick = cell ? cell->imgTickmark.lock() : nullptr;
      // An unknown image name is passed through below as it is, so a failure tells which picture
      // was shown.
      const std::string image = tick && tick->image() ? tick->image()->name() : "<none>";
      rows.push_back((name ? name->text().value_or("") : "<no label>") + ":" +
                     (image == "CheckedBox" ? "Checked" : image == "UncheckedBox" ? "Unchecked" : image));
    }
    return rows;
  }
  // Calls the selection handler directly, without a touch. The table must be alive, as the locked
  // pointer is dereferenced unchecked, and callers pump() before reading the rows.
  static void tapLeft(ComplaintFilterScreen& screen, long row) {
    screen.tableViewDidSelectRowAtIndexPath(*screen.tblLeftSide.lock(), uikit::IndexPath::forRow(row, 0));
  }
  static void tapRight(ComplaintFilterScreen& screen, long row) {
    screen.tableViewDidSelectRowAtIndexPath(*screen.tblRightSide.lock(), uikit::IndexPath::forRow(row, 0));
  }
  // "enabled 1.0" / "disabled 0.5".
  static std::string applyState(ComplaintFilterScreen& screen) {
    auto button = screen.btnApply.lock();
    if (!button) return "<none>";
    char alpha[16];
    // Rounds to one decimal, so 0.54 would also read as "0.5".
    std::snprintf(alpha, sizeof alpha, "%.1f", button->alpha());
    return std::string(button->isEnabled() ? "enabled " : "disabled ") + alpha;
  }
  // An item without a custom view, or with one that is not a button, counts as not shown, as does
  // any other title.
  static bool clearAllShown(ComplaintFilterScreen& screen) {
    auto item = screen.navigationItem().rightBarButtonItem();
    auto button = item ? std::dynamic_pointer_cast<uikit::Button>(item->customView) : nullptr;
    return button && button->currentTitle() == std::optional<std::string>("Clear All");
  }
  // Taps the "Clear All" item as a person would.
  static bool tapClearAll(ComplaintFilterScreen& screen) {
    // The title is not checked here, so false means either that no button was found or that its
    // tap() reported false.
    auto item = screen.navigationItem().rightBarButtonItem();
    auto button = item ? std::dynamic_pointer_cast<uikit::Button>(item->customView) : nullptr;
    return button && button->tap();
  }
  // The indicator of a list's filter button: "Filter gray 2 grayFilter" or
  // "Filtered blue 9 blueFilter".
  static std::string filterIndicator(const std::shared_ptr<uikit::ImageView>& icon,
                                     const std::shared_ptr<uikit::Label>& title) {
    if (!title) return "<no title>";
    const std::string image = icon && icon->image() ? icon->image()->name() : "<none>";
    const std::string colour = title->textColor() == AppColor::darkBlue()   ? "blue"
                               : title->textColor() == AppColor::darkGray() ? "gray"
                                                                            : "other";
    return title->text().value_or("") + " " + colour + " " + std::to_string(title->tag()) + " " + image;
  }
  // The toast's text while one is on screen.
  static std::optional<std::string> toastOnScreen() {
    // The toast's views are reached through static functions, so being attached to a superview is
    // what tells a visible toast from an idle one.
    if (!AppToastAlert::containerView()->superview()) return std::nullopt;
    return AppToastAlert::messageLabel()->text().value_or("");
  }
  // Lets a toast still on screen go.
  void settleToast() { runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1); }
  static bool tapBack(ComplaintFilterScreen& screen) {
    auto item = screen.navigationItem().leftBarButtonItem();
    auto button = item ? std::dynamic_pointer_cast<uikit::Button>(item->customView) : nullptr;
    return button && button->tap();
  }

  std::shared_ptr<uikit::NavigationController> nav;
};

}  // namespace screens_test
