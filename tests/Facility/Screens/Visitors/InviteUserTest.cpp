/*
 * Drives the visitor invitation form on a hosted navigation stack and checks what it stores,
 * refuses and hands on. The tests reach a control through its row index, 0 to 9, so that order is
 * shared by all the helpers and tables below. Values are either written straight into the form's
 * strings or entered through a row's field, picker or wheels. Pressing Next then leads to an alert
 * over the form or to a third controller on the stack. The row's time wheels are also tested on a
 * cell loaded without a table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/Screens/Visitors/InviteUserCell.h"
#include "Facility/Screens/Visitors/InviteUserVC.h"
#include "Facility/Widgets/NibLoader.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/TimeZone.h"
#include "Platform/UIKit/DatePicker.h"
#include "tests/Facility/Screens/AccessAssignment/AccessAssignmentFixture.h"

namespace screens_test {
namespace {

using FieldName = InviteUserVC::FieldName;

// 5 March 2026, 14:07 and 6 March 2026, 09:30 in Berlin (UTC+1 in March).
constexpr double kMarchFifth = 1772716020.0;
// Both values are seconds since 1970. This one lies 69780 seconds, or 19 h 23 min, after the
// first, so day and time of day both differ and a mix-up of the two picks would show.
constexpr double kMarchSixth = 1772785800.0;

class InviteUserTest : public AccessAssignmentFixture {
 protected:
  // The form is released before the base class tears down what hosted it. The two overrides are
  // set through static functions, so leaving them would carry a Thai locale or the Berlin zone
  // into later tests of the same process.
  void TearDown() override {
    form.reset();
    platform::Locale::setCurrentOverride(std::nullopt);
    platform::TimeZone::setLocalOverride(std::nullopt);
    AccessAssignmentFixture::TearDown();
  }

  // Leaves two controllers on the stack, the root and the form, which the size checks of 2 and 3
  // below count on. The categories go in before the push, so they are there when the view comes
  // up. An ASSERT in here returns from this helper only, and the calling test runs on.
  void openForm(std::vector<MDLVisitoryCategory> categories = {{"Guest", "2"}, {"Vendor", "3"}}) {
    host();
    form = make<InviteUserVC>(StoryboardName::user, "InviteUserVC");
    ASSERT_TRUE(form);
    form->arrCategories = std::move(categories);
    ASSERT_TRUE(nav->pushViewController(form, false));
    pump();
  }

  // The table gives out cells only for rows it is showing, so the row is scrolled in and laid out
  // first; otherwise a far row would give null. The cell may serve another row after the next
  // scroll, so fetch it again rather than keep it.
  std::shared_ptr<InviteUserCell> cell(long index) {
    auto table = form->tblInviteUser();
    table->scrollToRowAtIndexPath(uikit::IndexPath::forRow(index, 0), uikit::TableViewScrollPosition::kTop, false);
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<InviteUserCell>(table->cellForRowAtIndexPath(uikit::IndexPath::forRow(index, 0)));
  }
  // Null when the row has no InviteUserCell or the cell's field is gone. The cell holds its field
  // weakly, hence the lock.
  std::shared_ptr<uikit::TextField> field(long index) {
    auto c = cell(index);
    return c ? c->txtField.lock() : nullptr;
  }

  // A form that passes every check.
  void fillValid() {
    // These go straight to the form's strings and not through the rows, so a test that uses them
    // says nothing about typing.
    form->strFirstName = "Ann";
    form->strLastName = "Lee";
    form->strCategory = "Guest";
    // The value travels apart from the name: Guest is what the check looks at, 2 is what the next
    // screen receives.
    form->strCategoryValue = "2";
    // A plus and twelve digits make 13 characters, exactly the length at which the mobile row cuts
    // off typing.
    form->strMobileNumber = "+441234567890";
    form->strEmailId = "ann@lee.co";
    form->strPurposeVisit = "Audit";
    form->strCompanyName = "Acme";
    form->strExpectedDate = "05/03/2026";
    form->strExpectedTime = "14:07";
    // One minute is the shortest time that passes, since 00:00 is refused like an empty field.
    form->strMeetingHours = "00:01";
  }

  // Picks a date on the row's date picker and presses Done.
  void pickDate(long index, double date) {
    // The field has to be editing before a date is selected, and Done closes the edit and stores
    // the pick. The pump comes last so that callers read the settled form.
    auto f = field(index);
    ASSERT_TRUE(f);
    auto input = TextFieldInput::of(f);
    ASSERT_TRUE(f->becomeFirstResponder());
    input->datePicker()->userSelectDate(date);
    input->btnDoneTapped();
    pump();
  }

  // Shared with the navigation stack, so resetting it alone does not end the form while the stack
  // still holds it.
  std::shared_ptr<InviteUserVC> form;
};

TEST_F(InviteUserTest, EachRowGetsItsOwnSettingsThroughReuse) {
  openForm();
  EXPECT_EQ(form->title(), std::optional<std::string>("Invite Visitor"));
  ASSERT_EQ(form->arrData.size(), 10u);
  auto table = form->tblInviteUser();
  EXPECT_EQ(table->separatorStyle, uikit::TableViewCellSeparatorStyle::kNone);
  // A short table holds two rows at a time, so every row is a reused one
  // that last showed another field.
  table->setFrame(uikit::Rect(0, 100, 390, 120));

  // What a row opens for input: the plain keyboard, the category list, a date or time picker, or
  // the cell's own hour and minute wheels.
  enum class Input { keyboard, list, date, time, wheels };
  struct Case {
    long row;
    std::string label, placeholder;
    uikit::KeyboardType keyboard;
    uikit::TextAutocapitalizationType caps;
    Input input;
    bool rightImage;
    // Empty for the date and time rows, which skip the typing step altogether.
    std::optional<std::string> typed;  // typed text, then what the field keeps
    std::string kept;
  };
  using K = uikit::KeyboardType;
  using C = uikit::TextAutocapitalizationType;
  // Sixty letters overrun the 50 that the name and e-mail rows keep, and fourteen digits overrun
  // the mobile row's 13 by one. Purpose and company keep all sixty, so a limit carried over from a
  // reused cell would show there.
  const std::string sixty(60, 'a');
  const std::string digits(14, '1');
  const std::vector<Case> cases = {
      {0, "First Name:", "", K::kDefault, C::kWords, Input::keyboard, false, sixty, std::string(50, 'a')},
      {1, "Last Name:", "", K::kDefault, C::kWords, Input::keyboard, false, sixty, std::string(50, 'a')},
      {2, "Category:", "", K::kDefault, C::kNone, Input::list, true, "x", ""},
      {3, "Mobile No:", "", K::kNumberPad, C::kNone, Input::keyboard, false, digits, std::string(13, '1')},
      {4, "Email ID:", "", K::kEmailAddress, C::kNone, Input::keyboard, false, sixty, std::string(50, 'a')},
      {5, "Purpose Of Visit:", "", K::kDefault, C::kNone, Input::keyboard, false, sixty, sixty},
      {6, "Company Name:", "", K::kDefault, C::kNone, Input::keyboard, false, sixty, sixty},
      {7, "Expected Date:", "DD/MM/YYYY", K::kDefault, C::kNone, Input::date, false, std::nullopt, ""},
      {8, "Time:", "HH:mm", K::kDefault, C::kNone, Input::time, false, std::nullopt, ""},
      {9, "Meeting Hours:", "HH:mm", K::kDefault, C::kNone, Input::wheels, false, "12", ""},
  };
  // Twice round, so each row also follows every other kind of row.
  for (int round = 0; round < 2; ++round) {
    // The second round runs from row 9 back to row 0, so a cell meets its neighbours in the
    // opposite order. Both arms give a temporary vector, which the range-for keeps alive until the
    // loop ends.
    for (const Case& c : round == 0 ? cases : std::vector<Case>(cases.rbegin(), cases.rend())) {
      SCOPED_TRACE(testing::Message() << "row " << c.row << " round " << round);
      auto row = cell(c.row);
      ASSERT_TRUE(row);
      auto f = row->txtField.lock();
      EXPECT_EQ(row->lbTitle.lock()->text(), std::optional<std::string>(c.label));
      EXPECT_EQ(f->placeholder().value_or(""), c.placeholder);
      EXPECT_EQ(f->keyboardType, c.keyboard);
      EXPECT_EQ(f->autocapitalizationType, c.caps);
      EXPECT_FALSE(f->isSecureTextEntry);
      // Only the category row has an image on the right, so one left over from reuse fails in any
      // other row.
      EXPECT_EQ(f->rightView() != nullptr, c.rightImage);
      if (c.input == Input::wheels) {
        EXPECT_EQ(f->delegate(), std::static_pointer_cast<uikit::TextFieldDelegate>(row)) << "the row hears the edits";
      }
      auto input = TextFieldInput::of(f);
      switch (c.input) {
        // A keyboard row must have no input view at all; one left from a picker row would hide the
        // keyboard.
        case Input::keyboard: EXPECT_FALSE(f->inputView); break;
        case Input::list: EXPECT_EQ(f->inputView, input->pickerView()); break;
        case Input::date:
        case Input::time:
          // Date and time share one kind of picker and differ only in its mode, so the mode must
          // be set again on each reuse. The ASSERT keeps the mode from being read off a picker
          // that is not in use.
          ASSERT_EQ(f->inputView, input->datePicker());
          EXPECT_EQ(input->datePicker()->datePickerMode,
                    c.input == Input::date ? uikit::DatePickerMode::kDate : uikit::DatePickerMode::kTime);
          break;
        case Input::wheels:
          // The wheels belong to the cell, unlike the list and date pickers, which come from the
          // field's TextFieldInput.
          EXPECT_EQ(f->inputView, row->pickerTime);
          f->setDelegate(row);  // as configured, before the typing below
          break;
      }
      // Typing is tried in the first round only; the second just checks the settings again in
      // reverse order.
      if (round == 0 && c.typed) {
        f->setText("");
        f->typeText(*c.typed);
        EXPECT_EQ(f->text().value_or(""), c.kept);
        if (c.input == Input::wheels) {
          // There is nothing to clear here: the wheels row refuses typed text, so 12 leaves the
          // field empty.
          ASSERT_TRUE(f->resignFirstResponder());
        } else {
          // The typed text is taken out before the edit ends, because ending an edit stores the
          // field's text in the form.
          f->setText("");
          ASSERT_TRUE(f->resignFirstResponder());
        }
        pump();
      }
    }
  }
}

TEST_F(InviteUserTest, ChecksRunInFieldOrderWithTheirMessages) {
  openForm();
  // Each case spoils one thing in a valid form, so the message can come only from that change. The
  // first case blanks ten strings at once and must still name the first field.
  struct Case {
    const char* name;
    std::function<void(InviteUserVC&)> change;
    std::optional<std::string> message;  // none: the form passes
  };
  // Text made only of spaces, a tab or a line end counts as missing. Mobile number and e-mail have
  // a second message for text that is there but malformed: "+44 1234" is refused as invalid, while
  // a single space is refused as missing. The e-mail pattern has to cover the whole text, so a
  // leading blank or a trailing "!" fails.
  const std::vector<Case> cases = {
      {"all empty",
       [](InviteUserVC& f) {
         f.strFirstName = f.strLastName = f.strCategory = f.strMobileNumber = f.strEmailId = "";
         f.strPurposeVisit = f.strCompanyName = f.strExpectedDate = f.strExpectedTime = f.strMeetingHours = "";
       },
       "Please enter first name"},
      {"first name of spaces", [](InviteUserVC& f) { f.strFirstName = "   "; }, "Please enter first name"},
      {"last name of a line end", [](InviteUserVC& f) { f.strLastName = "\n"; }, "Please enter last name"},
      {"no category", [](InviteUserVC& f) { f.strCategory = ""; }, "Please select Category"},
      {"no mobile", [](InviteUserVC& f) { f.strMobileNumber = " "; }, "Please enter mobile number"},
      {"mobile with a space", [](InviteUserVC& f) { f.strMobileNumber = "+44 1234"; }, "Please enter valid mobile number"},
      {"mobile with a dash", [](InviteUserVC& f) { f.strMobileNumber = "1234-567"; }, "Please enter valid mobile number"},
      {"plus and twelve digits", [](InviteUserVC& f) { f.strMobileNumber = "+123456789012"; }, std::nullopt},
      {"no e-mail", [](InviteUserVC& f) { f.strEmailId = ""; }, "Please enter email id"},
      {"one-letter ending", [](InviteUserVC& f) { f.strEmailId = "ann@lee.c"; }, "Please enter your valid email id"},
      {"no dot after the at", [](InviteUserVC& f) { f.strEmailId = "ann@leeco"; }, "Please enter your valid email id"},
      {"leading blank", [](InviteUserVC& f) { f.strEmailId = " ann@lee.co"; }, "Please enter your valid email id"},
      {"a prefix that matches is not enough", [](InviteUserVC& f) { f.strEmailId = "ann@lee.co!"; },
       "Please enter your valid email id"},
      {"two-letter ending", [](InviteUserVC& f) { f.strEmailId = "a.b+c@x-y.io"; }, std::nullopt},
      {"no purpose", [](InviteUserVC& f) { f.strPurposeVisit = "\t"; }, "Please enter purpose of visit"},
      {"no company", [](InviteUserVC& f) { f.strCompanyName = ""; }, "Please enter company name"},
      {"no date", [](InviteUserVC& f) { f.strExpectedDate = ""; }, "Please enter expected date"},
      {"no time", [](InviteUserVC& f) { f.strExpectedTime = ""; }, "Please enter expected time"},
      {"no meeting hours", [](InviteUserVC& f) { f.strMeetingHours = ""; }, "Please enter meeting hours"},
      {"zero meeting hours", [](InviteUserVC& f) { f.strMeetingHours = "00:00"; }, "Please enter meeting hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes every string again, so the change made by the case before does not reach this one.
    fillValid();
    c.change(*form);
    form->btnNextClicked();
    pump();
    if (c.message) {
      EXPECT_EQ(alertText(), "Alert: " + *c.message);
      // The alert has to go before the next case, or its text could be taken for that case's
      // answer. The stack still holds two controllers because a refused form does not move on.
      ASSERT_TRUE(press("Ok"));
      EXPECT_EQ(nav->viewControllers().size(), 2u);
    } else {
      EXPECT_EQ(alertOnScreen(), nullptr);
      ASSERT_EQ(nav->viewControllers().size(), 3u);
      // Brings the form back to the top, so the next case presses Next on it again.
      nav->popViewController(false);
    }
    pump();
  }
}

// Follows one filled form into the next screen, field by field. The blanks around a text count for
// nothing in the checks but are handed on as they stand.
TEST_F(InviteUserTest, HandOverCarriesTheCategoryValueAndUntrimmedTexts) {
  openForm();
  fillValid();
  auto category = field(2);
  EXPECT_EQ(category->typeText("zz"), 0) << "typing in the category changes nothing";
  // Index 1 is Vendor with value 3, replacing Guest and 2 from fillValid. The pick must update the
  // name, the value, the row's data and the visible field together.
  pick(category, 1);
  EXPECT_EQ(form->strCategory, "Vendor");
  EXPECT_EQ(form->strCategoryValue, "3");
  EXPECT_EQ(form->arrData[2].text, "Vendor");
  // The field is looked up again because the cell behind the earlier pointer may have been reused.
  EXPECT_EQ(field(2)->text(), std::optional<std::string>("Vendor"));
  // Set after the pick, so that nothing done by the rows can write over these two texts.
  form->strFirstName = "  Ann";
  form->strPurposeVisit = "Audit ";
  form->btnNextClicked();
  pump();
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  auto next = std::dynamic_pointer_cast<TenantAssignAccessVC>(nav->viewControllers().back());
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->isFromUserDashboard);
  // The next screen's category is the value 3, not the name Vendor.
  EXPECT_EQ(next->category, std::optional<std::string>("3"));
  EXPECT_EQ(next->firstName, std::optional<std::string>("  Ann"));
  EXPECT_EQ(next->lastName, std::optional<std::string>("Lee"));
  EXPECT_EQ(next->mobileNumber, std::optional<std::string>("+441234567890"));
  EXPECT_EQ(next->email, std::optional<std::string>("ann@lee.co"));
  EXPECT_EQ(next->purposeVisit, std::optional<std::string>("Audit "));
  EXPECT_EQ(next->companyName, std::optional<std::string>("Acme"));
  EXPECT_EQ(next->expectedDate, std::optional<std::string>("05/03/2026"));
  EXPECT_EQ(next->expectedTime, std::optional<std::string>("14:07"));
  EXPECT_EQ(next->meetingHours, std::optional<std::string>("00:01"));
}

// With no categories to offer, Done has no row to take, so it must neither read the empty list nor
// store anything. The form then stops at the category check.
TEST_F(InviteUserTest, NoCategoriesEndAtSelectCategory) {
  openForm({});
  fillValid();
  // Only the category is blanked, so no earlier or later check can be the one that answers.
  form->strCategory = "";
  auto category = field(2);
  auto input = TextFieldInput::of(category);
  ASSERT_TRUE(category->becomeFirstResponder());
  EXPECT_EQ(input->pickerView()->numberOfRowsInComponent(0), 0);
  input->btnDoneTapped();
  pump();
  EXPECT_EQ(form->strCategory, "");
  form->btnNextClicked();
  EXPECT_EQ(alertText(), "Alert: Please select Category");
}

// Next is pressed while the name field is still being edited and the stored name is empty. Unless
// the edit is ended before the checks run, the form would answer "Please enter first name" instead
// of moving on.
TEST_F(InviteUserTest, NextWhileEditingStoresThatFieldFirst) {
  openForm();
  fillValid();
  form->strFirstName = "";
  auto first = field(0);
  ASSERT_TRUE(first->becomeFirstResponder());
  // typeText returns how many characters the field took, here all three.
  EXPECT_EQ(first->typeText("Zoe"), 3);
  form->btnNextClicked();
  pump();
  EXPECT_EQ(form->strFirstName, "Zoe");
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  auto next = std::dynamic_pointer_cast<TenantAssignAccessVC>(nav->viewControllers().back());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->firstName, std::optional<std::string>("Zoe"));
}

TEST_F(InviteUserTest, MeetingHoursComeFromTheWheels) {
  openForm();
  auto row = cell(9);
  ASSERT_TRUE(row);
  auto hours = row->txtField.lock();
  // Opened and closed untouched: 0 hours and 1 minute.
  ASSERT_TRUE(hours->becomeFirstResponder());
  // Ending the edit stores the wheels' values even when neither wheel has moved.
  ASSERT_TRUE(hours->resignFirstResponder());
  pump();
  EXPECT_EQ(form->strMeetingHours, "00:01");
  EXPECT_EQ(form->arrData[9].text, "00:01");

  // Row and field are fetched again, since storing the value may have given row 9 another cell.
  row = cell(9);
  hours = row->txtField.lock();
  ASSERT_TRUE(hours->becomeFirstResponder());
  EXPECT_EQ(row->pickerTime->selectedRowInComponent(0), 0);
  EXPECT_EQ(row->pickerTime->selectedRowInComponent(1), 1) << "the wheels start at the shown values";
  // The arguments are row, then wheel: 150 on the hours wheel, and below it 0 on the minutes
  // wheel. Two digits are the least width, not a limit, so the result is 150:00; zero minutes are
  // fine beside non-zero hours.
  ASSERT_TRUE(row->pickerTime->userSelectRow(150, 0));
  ASSERT_TRUE(row->pickerTime->userSelectRow(0, 1));
  ASSERT_TRUE(hours->resignFirstResponder());
  pump();
  EXPECT_EQ(form->strMeetingHours, "150:00");
  EXPECT_EQ(field(9)->text(), std::optional<std::string>("150:00"));
}

TEST_F(InviteUserTest, RowWheelsShowTwoDigitRowsAndTheirLabels) {
  // A cell straight from the nib, with no table or form around it, so only the row's own code is
  // at work.
  auto row = std::dynamic_pointer_cast<InviteUserCell>(NibLoader::loadFromNib("InviteUserCell"));
  ASSERT_TRUE(row);
  std::vector<std::pair<long, long>> reported;
  row->configureTimePicker([&](long h, long m) { reported.emplace_back(h, m); });
  // A reference to the picker the row holds, used again after the second configuration, so the row
  // must keep this same picker.
  auto& picker = *row->pickerTime;
  EXPECT_EQ(picker.numberOfComponents(), 2);
  EXPECT_EQ(picker.numberOfRowsInComponent(0), 1000);
  EXPECT_EQ(picker.numberOfRowsInComponent(1), 60);
  EXPECT_EQ(picker.titleForRow(0, 0), std::optional<std::string>("00"));
  EXPECT_EQ(picker.titleForRow(9, 1), std::optional<std::string>("09"));
  EXPECT_EQ(picker.titleForRow(10, 0), std::optional<std::string>("10"));
  EXPECT_EQ(picker.titleForRow(999, 0), std::optional<std::string>("999"));
  // Each wheel takes a third of the picker's width, while the labels further down are placed by
  // halves of the screen.
  EXPECT_EQ(picker.widthForComponent(0), picker.bounds().width() / 3);
  EXPECT_EQ(picker.widthForComponent(1), picker.bounds().width() / 3);

  // Each wheel's share of the 390-point screen, 10 down, 20 high.
  row->configureTimePicker(nullptr);
  ASSERT_EQ(row->componentLabels().size(), 2u);
  int labelsOnPicker = 0;
  for (const auto& v : picker.subviews()) labelsOnPicker += std::dynamic_pointer_cast<uikit::Label>(v) ? 1 : 0;
  EXPECT_EQ(labelsOnPicker, 2) << "earlier labels are taken off";
  const double x = picker.frame().x();
  EXPECT_EQ(row->componentLabels()[0]->text(), std::optional<std::string>("Hr"));
  EXPECT_EQ(row->componentLabels()[0]->frame(), uikit::Rect(x, 10, 195, 20));
  EXPECT_EQ(row->componentLabels()[1]->text(), std::optional<std::string>("Min"));
  // The second label starts one half of 390 points, 195, to the right of the first.
  EXPECT_EQ(row->componentLabels()[1]->frame(), uikit::Rect(x + 195, 10, 195, 20));
  EXPECT_EQ(row->componentLabels()[1]->textAlignment, uikit::TextAlignment::kCenter);

  auto text = [&] { return row->txtField.lock()->text().value_or("<none>"); };
  struct Case {
    std::string given;
    long hour, minutes;
    std::string shown;
  };
  row->txtField.lock()->setText("start");
  // The cases run in order on one row, and each starts from the state the last one left: the two
  // blank texts expect 7 and 5 because "7:5" came before them. A missing or unreadable part
  // becomes 0, so "5" gives 05:00 and "x:7" gives 00:07.
  for (const Case& c : std::vector<Case>{{"12:30", 12, 30, "12:30"},
                                         {"7:5", 7, 5, "07:05"},
                                         {"  ", 7, 5, "07:05"},  // blank: nothing changes
                                         {"", 7, 5, "07:05"},
                                         {"5", 5, 0, "05:00"},
                                         {"5:", 5, 0, "05:00"},
                                         {"x:7", 0, 7, "00:07"},
                                         {"123:0", 123, 0, "123:00"}}) {
    row->setTime(c.given);
    EXPECT_EQ(row->hour, c.hour) << "'" << c.given << "'";
    EXPECT_EQ(row->minutes, c.minutes) << "'" << c.given << "'";
    EXPECT_EQ(text(), c.shown) << "'" << c.given << "'";
  }
  // Ending the edit reports what the wheels were opened on.
  row->textFieldDidBeginEditing(*row->txtField.lock());
  row->textFieldDidEndEditing(*row->txtField.lock());
  EXPECT_EQ(reported, (std::vector<std::pair<long, long>>{{123, 0}}));
}

TEST_F(InviteUserTest, PickedDatesAreWrittenTheSameWhateverTheDeviceLocale) {
  // Fixes the zone, so the expected 14:07 does not depend on the machine that runs the test.
  platform::TimeZone::setLocalOverride(platform::TimeZone::named("Europe/Berlin"));
  // These locales differ where a date format would show it: a 12-hour clock, the Buddhist
  // calendar, in which 2026 is 2569, and Arabic digits.
  for (const char* locale : {"en_US", "th_TH", "ar_EG"}) {
    SCOPED_TRACE(locale);
    platform::Locale::setCurrentOverride(platform::Locale(locale));
    // The stack and the form of the previous locale go first, so openForm builds both anew under
    // this one.
    nav.reset();
    form.reset();
    openForm();
    pickDate(7, kMarchFifth);
    // The same instant goes to both rows; row 7 writes only its day and row 8 only its time.
    pickDate(8, kMarchFifth);
    EXPECT_EQ(form->strExpectedDate, "05/03/2026");
    EXPECT_EQ(form->strExpectedTime, "14:07");
    EXPECT_EQ(field(7)->text(), std::optional<std::string>("05/03/2026"));
    EXPECT_EQ(field(8)->text(), std::optional<std::string>("14:07"));
    EXPECT_EQ(form->selectedDate, std::optional<double>(kMarchFifth));
  }
  // A reopened picker starts at the last pick, date and time alike.
  pickDate(7, kMarchSixth);
  for (long index : {7L, 8L}) {
    auto f = field(index);
    ASSERT_TRUE(f->becomeFirstResponder());
    // The new pick was made on row 7 alone, so row 8 must still open on 5 March: each row
    // remembers its own pick.
    EXPECT_EQ(TextFieldInput::of(f)->datePicker()->date(), index == 7 ? kMarchSixth : kMarchFifth);
    ASSERT_TRUE(f->resignFirstResponder());
    pump();
  }
  EXPECT_EQ(form->strExpectedDate, "06/03/2026");
}

}  // namespace
}  // namespace screens_test
