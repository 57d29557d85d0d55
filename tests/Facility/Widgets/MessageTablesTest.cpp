/*
 * Holds the texts shown to users, and two field limits, to their exact values. The string tables
 * are checked in both directions, from value to text and from text back to value, through one
 * shared helper that also fixes their size and order. Confirmation prompts may carry a name, so
 * they are checked by the sentence they build and by how they compare. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/Confirmation.h"
#include "Facility/Widgets/DisplayMessage.h"
#include "Facility/Widgets/ErrorMsg.h"
#include "Facility/Widgets/FieldLength.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Facility/Widgets/Validation.h"

namespace {

// Checks a complete table against its type. The rows must cover every value in declaration order,
// so a value added to the type needs a row at the same position here. A failed ASSERT leaves this
// helper only, so a test that checks several tables still goes on to the next one.
template <class E>
void expectTable(const std::vector<std::pair<E, std::string>>& rows) {
  // The loop sees only the rows it is given, so this count is what catches a value without a row.
  ASSERT_EQ(rows.size(), E::caseCount());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].second);
    // The numeric value must equal the row index: AppAlert::Cancel is the third row and must be 2.
    // Inserting a value in the middle shifts all those after it.
    EXPECT_EQ(static_cast<std::size_t>(rows[i].first.value()), i) << "declaration order";
    EXPECT_EQ(rows[i].first.rawValue(), rows[i].second);
    // The way back also requires texts to be unique within a type. If two values shared one text,
    // the lookup could return only one of them and the other row would fail.
    auto back = E::initRawValue(rows[i].second);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == rows[i].first);
  }
}

TEST(MessageTablesTest, ShortTablesHoldTheirExactTexts) {
  expectTable<AppAlert>({{AppAlert::Alert, "Alert"}, {AppAlert::Ok, "Ok"}, {AppAlert::Cancel, "Cancel"},
                         {AppAlert::Sorry, "Sorry"}, {AppAlert::Success, "Success"}, {AppAlert::Confirm, "Confirm"}});
  // Neighbouring string literals are joined with nothing between them, so the space at the end of
  // "at the " belongs to the expected text.
  expectTable<ErrorMsg>(
      {{ErrorMsg::noInternet, "No internet connection available, Please connect to internet to proceed"},
       {ErrorMsg::loginNotKept,
        "Your login cannot be kept on this device, so you stay signed out. Please try again later"},
       {ErrorMsg::signOutNotStored,
        "You are signed out, but this device could not store it yet. It is stored as soon as it can be, at the "
        "latest when the app next starts"},
       {ErrorMsg::invitationNotKept, "This device could not keep the invitation. Please try again later"},
       {ErrorMsg::choiceNotKept, "This device could not keep your choice. Please try again later"}});
  expectTable<LoaderMsg>({{LoaderMsg::wait, "Please wait..."},
                          {LoaderMsg::verifying, "Verifying..."},
                          {LoaderMsg::authenticating, "Authenticating..."},
                          {LoaderMsg::connecting, "Connecting..."}});
  expectTable<DisplayMessage>({{DisplayMessage::sensitivityUpdated, "Bluetooth Sensitivity has been updated!"}});
}

TEST(MessageTablesTest, ValidationHasEveryTextInOrder) {
  // Several texts differ by a word or two, such as those for a missing and an invalid email, so
  // each is written out in full and a swapped pair fails on its row.
  expectTable<Validation>({
      {Validation::invitationCodeIsBlank, "Please enter invitation code"},
      {Validation::emailIdNotFound, "Email Id not found in invitation code response"},
      {Validation::invalidInvitationCode, "Please enter any valid invitation code"},
      {Validation::selectUserType, "Please select user type first"},
      {Validation::enterUsername, "Please enter username"},
      {Validation::enterPassword, "Please enter password"},
      {Validation::enterConfirmPassword, "Please confirm password"},
      {Validation::enterEmail, "Please enter email id"},
      {Validation::enterValidEmail, "Please enter your valid email id"},
      {Validation::enterFirstName, "Please enter first name"},
      {Validation::enterLastName, "Please enter last name"},
      {Validation::selectCategory, "Please select Category"},
      {Validation::enterCompanyName, "Please enter company name"},
      {Validation::enterMobile, "Please enter mobile number"},
      {Validation::enterValidMobile, "Please enter valid mobile number"},
      {Validation::enterPurposeOfVisit, "Please enter purpose of visit"},
      {Validation::enterExpectedDate, "Please enter expected date"},
      {Validation::enterExpectedTime, "Please enter expected time"},
      {Validation::enterMeetingHours, "Please enter meeting hours"},
      {Validation::selectOneItem, "Please select at least one building to continue"},
      {Validation::selectBuilding, "Please select building from dropdown list"},
      {Validation::select2Wheeler,
       "There is no item selected from two wheeler, Please select any item or uncheck to continue"},
      {Validation::select4Wheeler,
       "There is no item selected from four wheeler, Please select any item or uncheck to continue"},
      {Validation::enterOTP, "Please enter OTP"},
      {Validation::passwordDonotMatch, "Password and confirm password do not match"},
      {Validation::tagIdNotFound, "Tag id not found"},
  });
}

TEST(MessageTablesTest, RawTextsMatchOnlyExactly) {
  // Each entry is one small step from a real text: other case, an added full stop, a leading
  // space, nothing at all, one wrong capital. None may match, so lookup neither trims nor folds
  // case.
  for (const char* near : {"tag id not found", "Tag id not found.", " Tag id not found", "", "Tag Id not found"}) {
    SCOPED_TRACE(near);
    EXPECT_FALSE(Validation::initRawValue(near).has_value());
  }
  EXPECT_FALSE(AppAlert::initRawValue("OK").has_value());
  EXPECT_FALSE(LoaderMsg::initRawValue("Please wait").has_value());
}

TEST(MessageTablesTest, HashingFollowsTheText) {
  // One value is inserted by name and the other is found by its text. They collapse into one entry
  // only if hash and equality agree on them. The lookup is dereferenced directly, so its text must
  // stay equal to the enterOTP row above.
  std::unordered_set<Validation, StringBackedEnumHash<Validation>> set;
  set.insert(Validation::enterOTP);
  set.insert(*Validation::initRawValue("Please enter OTP"));
  EXPECT_EQ(set.size(), 1u);
}

TEST(MessageTablesTest, ConfirmationPromptsAndEquality) {
  EXPECT_EQ(Confirmation::assignAccessConfirm("Jane").prompt(), "Are you sure you want to assign these access to Jane?");
  // A missing name becomes an empty string, which leaves the space before the question mark in
  // place.
  EXPECT_EQ(Confirmation::assignAccessConfirm(std::nullopt).prompt(),
            "Are you sure you want to assign these access to ?");
  EXPECT_EQ(Confirmation::logoutConfirm().prompt(), "Are you sure you want to logout?");
  EXPECT_EQ(Confirmation::invitation().prompt(), "Are you sure you want to send an invitation?");

  // The name takes part in equality, so "" and "A" differ. A missing name and an empty one count
  // as equal, in line with the prompts they give, and different kinds of confirmation are never
  // equal here.
  EXPECT_FALSE(Confirmation::assignAccessConfirm("") == Confirmation::assignAccessConfirm("A"));
  EXPECT_TRUE(Confirmation::assignAccessConfirm(std::nullopt) == Confirmation::assignAccessConfirm(""));
  EXPECT_TRUE(Confirmation::logoutConfirm() == Confirmation::logoutConfirm());
  EXPECT_FALSE(Confirmation::logoutConfirm() == Confirmation::invitation());
}

TEST(MessageTablesTest, FieldLimits) {
  EXPECT_EQ(FieldLength::nameAndEmail, 50);
  EXPECT_EQ(FieldLength::mobile, 13);
}

}  // namespace
