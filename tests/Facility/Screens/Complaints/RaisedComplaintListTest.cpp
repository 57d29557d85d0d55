/*
 * Checks the list of raised complaints against a scripted server: the filter fields it sends, the
 * text and colour of its rows, how it treats failed or late replies, and where its back button
 * leads. Tests open the screen through the navigation controller, whose appearance sends the first
 * request, or call the fetch directly and wait for its completion. Requests are read from the
 * server's record, which grows until it is cleared, so a test clears it before counting those of a
 * single step.
 */
#include <string>
#include <vector>

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Complaints/ComplainRaiserFilterVC.h"
#include "Facility/Screens/Complaints/ComplainResolverJSONData.h"
#include "Facility/Screens/Complaints/RaisedComplaintCell.h"
#include "Facility/Screens/Complaints/RaisedComplaintListVC.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "tests/Facility/Screens/Complaints/ComplaintFilterFixture.h"

namespace screens_test {
namespace {

constexpr const char* kComplaintListPath = "/api/Complain/ComplainList";
using Reply = testsupport::FacilityTestServer::Reply;
using Form = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::string>;

const char* kTwoComplaints =
    R"({"IsSuccess":true,"lstComplainList":[)"
    R"({"ID":"1","Status":"OPEN","ComplainFor":"Parking","TypeOfComplain":"Lights","Description":"Dark","VisitDate":"12/03/2026"},)"
    R"({"ID":"2","Status":"Closed","ComplainFor":"Building","TypeOfComplain":"Lift","Description":"Stuck","VisitDate":"13/03/2026"}]})";
// Has no description and no visit date, so its row also shows how absent fields are displayed: as
// empty text.
const char* kOneComplaint =
    R"({"IsSuccess":true,"lstComplainList":[{"Status":"Open","ComplainFor":"Auditorium","TypeOfComplain":"Sound"}]})";

// Ticks options by position: {group, option} pairs on a fresh raiser tree.
FilterData tree(std::initializer_list<std::pair<std::size_t, std::size_t>> ticks) {
  // The changes are made to a local copy, which is returned with just the given options ticked.
  // The group index must exist, as it is not checked, while an option out of range throws.
  auto data = ComplainResolverJSONData::shared().getFilterData(ComplainerType::raiser).value();
  for (const auto& [g, o] : ticks) (*data.places)[g].subPlaces->at(o).isSelected = 1;
  return data;
}

class RaisedComplaintListTest : public ComplaintFilterFixture {
 protected:
  // The default reply has to be set before a screen is pushed, because its first appearance
  // already asks for the list.
  void SetUp() override {
    ComplaintFilterFixture::SetUp();
    server_.setJsonReply(kComplaintListPath, kTwoComplaints);
    // Lets any earlier toast finish.
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1);
  }
  // The screen is let go before the base fixture takes down the things it was built on.
  void TearDown() override {
    screen.reset();
    ComplaintFilterFixture::TearDown();
  }

  // Pushed as the dashboard does, its first request answered.
  void openList(LandingFrom from = LandingFrom::none) {
    screen = std::dynamic_pointer_cast<RaisedComplaintListVC>(
        Storyboards::instantiateScreen(StoryboardName::tenantAdmin, "RaisedComplaintListVC"));
    ASSERT_TRUE(screen);
    // Set before the push, so that the screen already knows how it was entered when it loads and
    // appears.
    screen->landingFrom = from;
    nav->pushViewController(screen, false);
    auto table = screen->tblRaisedComplaintList.lock();
    ASSERT_TRUE(table);
    // Every reply these tests open with is a success, which reloads the table.
    ASSERT_TRUE(runUntil([&] { return table->reloadCount() > 0; }));
    pump();
  }

  // Forms of the list requests since the last clear, in the order the server recorded them;
  // requests to other paths are left out.
  std::vector<Form> listForms() {
    std::vector<Form> forms;
    for (const auto& r : server_.requests()) {
      if (r.path == kComplaintListPath) forms.push_back(r.form());
    }
    return forms;
  }
  // Counts from the last clear and accepts more than n, so tests that need an exact number check
  // the size afterwards.
  bool waitForListRequests(std::size_t n) {
    return runUntil([&] { return listForms().size() >= n; });
  }

  // "title | time | status@colour | description" per row.
  Rows shownRows() {
    Rows rows;
    auto table = screen->tblRaisedComplaintList.lock();
    for (long i = 0; table && i < table->numberOfRowsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<RaisedComplaintCell>(
          screen->tableViewCellForRowAtIndexPath(*table, uikit::IndexPath::forRow(i, 0)));
      if (!cell) {
        rows.push_back("<no cell>");
        continue;
      }
      auto status = cell->lblComplainStatus();
      const auto bg = status->backgroundColor();
      // Turns the background into a word so that a row can be compared as one text; a colour that
      // is neither of the two expected shows up as other.
      const std::string colour = bg == std::optional<uikit::Color>(AppColor::paleBlue()) ? "pale"
                                 : bg == std::optional<uikit::Color>(AppColor::silver()) ? "silver"
                                                                                          : "other";
      rows.push_back(cell->lblComplainTitle()->text().value_or("<nil>") + " | " +
                     cell->lblSuitableTime()->text().value_or("<nil>") + " | " + status->text().value_or("<nil>") +
                     "@" + colour + " | " + cell->lblComplainDesciption()->text().value_or("<nil>"));
    }
    return rows;
  }

  // "Filter gray 2 grayFilter" / "Filtered blue 9 blueFilter".
  std::string indicator() { return filterIndicator(screen->imgFilterIcon.lock(), screen->lblFilterTitle.lock()); }

  std::shared_ptr<RaisedComplaintListVC> screen;
};

// Group 0 holds months, group 1 statuses and group 2 places. Month options start at 01-2024, so
// option 24 is 01-2026; statuses and places are sent by id, which is the position plus one in
// these cases.
TEST_F(RaisedComplaintListTest, TheBodyCarriesTheTickedOptionsOfTheFirstThreeGroups) {
  using D = platform::Value::Dictionary;
  // The ticked status has no id and is sent as 0, not left out.
  auto noStatusId = tree({{1, 0}});
  (*noStatusId.places)[1].subPlaces->at(0).id.reset();
  // Two months are ticked and the first loses its API form, so the expected text starts with a
  // comma: ,02-2024.
  auto noMonthForm = tree({{0, 0}, {0, 1}});
  (*noMonthForm.places)[0].subPlaces->at(0).monthInAPIFormate.reset();
  // A place is ticked and its group then removed, so the tick goes with it and ComplainFilter is
  // sent empty while the other two fields are filled.
  auto twoGroups = tree({{0, 24}, {1, 1}, {2, 2}});
  twoGroups.places->pop_back();
  // The months group has no option list here; the place ticked in the third group must still be
  // sent.
  auto noOptions = tree({{2, 0}});
  (*noOptions.places)[0].subPlaces.reset();
  // One month is marked 2 and one place is marked 1. Only the value 1 counts as a tick, so the
  // month field stays empty.
  auto marks = tree({});
  (*marks.places)[0].subPlaces->at(3).isSelected = 2;
  (*marks.places)[2].subPlaces->at(1).isSelected = 1;
  struct Case {
    const char* name;
    std::optional<FilterData> filter;
    D body;
  };
  // The case with two months ticks March before January and expects January first, as the options
  // are walked in their own order.
  const Case cases[] = {
      {"no filter", std::nullopt, D{{"MonthFilter", ""}, {"StatusFilter", ""}, {"ComplainFilter", ""}}},
      {"no groups", FilterData{}, D{{"MonthFilter", ""}, {"StatusFilter", ""}, {"ComplainFilter", ""}}},
      {"two months in option order", tree({{0, 26}, {0, 24}}),
       D{{"MonthFilter", "01-2026,03-2026"}, {"StatusFilter", ""}, {"ComplainFilter", ""}}},
      {"status without id", noStatusId, D{{"MonthFilter", ""}, {"StatusFilter", "0"}, {"ComplainFilter", ""}}},
      {"month without API form", noMonthForm, D{{"MonthFilter", ",02-2024"}, {"StatusFilter", ""}, {"ComplainFilter", ""}}},
      {"every group", tree({{0, 0}, {1, 0}, {1, 1}, {2, 2}}),
       D{{"MonthFilter", "01-2024"}, {"StatusFilter", "1,2"}, {"ComplainFilter", "3"}}},
      {"place group missing", twoGroups, D{{"MonthFilter", "01-2026"}, {"StatusFilter", "2"}, {"ComplainFilter", ""}}},
      {"months without options", noOptions, D{{"MonthFilter", ""}, {"StatusFilter", ""}, {"ComplainFilter", "1"}}},
      {"only 1 ticks", marks, D{{"MonthFilter", ""}, {"StatusFilter", ""}, {"ComplainFilter", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedComplaintListVC::complainListBody(c.filter), c.body);
  }

  // On the wire: the first appearance sends the empty filter as form fields.
  openList();
  const auto forms = listForms();
  // Opening the screen must send exactly one request, with all three fields present although they
  // are empty.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"StatusFilter", ""}}));
}

// A status reads as Open on the pale colour when it is the word open in either spelling tried
// here, OPEN or Open. An empty, missing or merely similar status such as opened reads as Close on
// silver. The title keeps its dash even when one or both halves are absent, which gives " - " for
// an empty complaint.
TEST_F(RaisedComplaintListTest, RowsShowStatusTitleTimeAndDescription) {
  server_.setJsonReply(kComplaintListPath,
                       R"({"IsSuccess":true,"lstComplainList":[)"
                       R"({"Status":"OPEN","ComplainFor":"Parking","TypeOfComplain":"Lights","VisitDate":"12/03/2026","Description":"Dark"},)"
                       R"({"Status":"Open"},{"Status":"Closed","ComplainFor":"Building"},{"Status":""},)"
                       R"({"TypeOfComplain":"Lift","Description":"Stuck"},{"Status":"opened"}]})");
  openList();
  EXPECT_EQ(shownRows(), (Rows{"Parking - Lights | 12/03/2026 | Open@pale | Dark",
                               " -  |  | Open@pale | ",
                               "Building -  |  | Close@silver | ",
                               " -  |  | Close@silver | ",
                               " - Lift |  | Close@silver | Stuck",
                               " -  |  | Close@silver | "}));
  EXPECT_EQ(indicator(), "Filter gray 2 grayFilter");
}

// Only a successful reply replaces the rows; failures toast and keep them.
TEST_F(RaisedComplaintListTest, RepliesReplaceKeepOrToast) {
  openList();
  ASSERT_EQ(shownRows().size(), 2u);
  struct Case {
    const char* name;
    Reply reply;
    std::size_t rows;
    std::optional<std::string> toast;
  };
  // The order matters, because each case starts with the rows the one before left: three replies
  // keep the two rows, a success without a list empties the table, and the last brings one row,
  // which the undecodable reply after the loop must keep.
  const Case cases[] = {
      {"refused", Reply(200, R"({"IsSuccess":false,"Message":"Try later"})"), 2, "Try later"},
      {"refused without message", Reply(200, R"({"IsSuccess":false})"), 2, ""},
      {"no verdict", Reply(200, R"({"lstComplainList":[]})"), 2, std::nullopt},
      {"success without list", Reply(200, R"({"IsSuccess":true})"), 0, std::nullopt},
      {"one row", Reply(200, kOneComplaint), 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply(kComplaintListPath, c.reply);
    // Covers a toast's full life, its visible time plus fading in and out and a small margin, so
    // that a message from the case before is not read as this one's.
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1);
    const std::size_t before = listForms().size();
    bool done = false;
    // The completion has to run for failures as well; the wait below relies on it for every case.
    screen->fetchComplaintList(std::nullopt, [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    pump();
    EXPECT_EQ(listForms().size(), before + 1);
    EXPECT_EQ(shownRows().size(), c.rows);
    // An empty text and nullopt are different results here: a refusal without a message still
    // raises a toast with empty text, while the silent replies raise none.
    EXPECT_EQ(toastOnScreen(), c.toast);
  }
  // Kept out of the table because the toast's wording comes from the decoding error; only its
  // presence is checked.
  server_.setReply(kComplaintListPath, Reply(200, "not json"));
  bool done = false;
  screen->fetchComplaintList(std::nullopt, [&] { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  pump();
  EXPECT_EQ(shownRows().size(), 1u);
  EXPECT_TRUE(toastOnScreen());
}

// The list sits third on the stack. Normally back removes it alone and leaves 2 controllers;
// entered from the form, it goes to the root and leaves 1, so the user does not land on the form
// again.
TEST_F(RaisedComplaintListTest, BackGoesByHowTheListWasEntered) {
  struct Case {
    const char* name;
    LandingFrom from;
    std::size_t depthAfter;
  };
  const Case cases[] = {
      {"none", LandingFrom::none, 2},
      {"dashboard", LandingFrom::dashboard, 2},
      {"from the form", LandingFrom::addNewComplain, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stack with two plain controllers for each case, since the case before has shortened
    // the old one.
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    nav->pushViewController(std::make_shared<uikit::ViewController>(), false);
    pump();
    openList(c.from);
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    auto back = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->image);
    EXPECT_EQ(back->image->name(), "ic_back-white");
    screen->backButtonTapped();
    pump();
    EXPECT_EQ(nav->viewControllers().size(), c.depthAfter);
  }
}

// Apply from the filter screen: the apply's request wins over the one of the
// reappearance; back from the form the list asks with the filter the
// indicator shows; Clear All asks nothing until the list shows again, then
// without filter.
TEST_F(RaisedComplaintListTest, EveryRequestCarriesTheFilterTheIndicatorShows) {
  openList();
  screen->actionGoToFilterList();
  pump();
  auto filter = std::dynamic_pointer_cast<ComplainRaiserFilterVC>(nav->topViewController());
  ASSERT_TRUE(filter);
  // Drops the opening request, so that the two counted below are those of the reappearance and of
  // the apply.
  server_.clearRequests();
  // The reappearance asks with the filter it had, the apply with the new one;
  // the two go side by side, so the server may see them in either order.
  server_.setJsonReply(kComplaintListPath, kOneComplaint);
  // Row 24 of the right-hand table is January 2026, the same position the tree helper uses.
  filter->tableViewDidSelectRowAtIndexPath(*filter->tblRightSide.lock(), uikit::IndexPath::forRow(24, 0));
  pump();
  ASSERT_TRUE(filter->btnApply.lock()->tap());
  ASSERT_TRUE(waitForListRequests(2));
  // Two rows were shown before, so a single row means that a reply sent after the apply has been
  // displayed.
  ASSERT_TRUE(runUntil([&] { return shownRows().size() == 1; }));
  pump();
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(indicator(), "Filtered blue 9 blueFilter");
  const auto forms = listForms();
  ASSERT_EQ(forms.size(), 2u);
  const Form filtered{{"ComplainFilter", ""}, {"MonthFilter", "01-2026"}, {"StatusFilter", ""}};
  // Either position is accepted, since the order of arrival is not fixed; what matters is that one
  // of the two carries the new month.
  EXPECT_TRUE(forms[0] == filtered || forms[1] == filtered);
  // Gives the other reply time to arrive, so the rows are compared when nothing more is expected.
  runFor(0.5);
  EXPECT_EQ(shownRows(), (Rows{"Auditorium - Sound |  | Open@pale | "}));

  // Back from the form under the filter.
  server_.clearRequests();
  server_.setJsonReply(kComplaintListPath, kOneComplaint);
  screen->actionAdd();
  pump();
  ASSERT_NE(nav->topViewController(), screen);
  // Leaving the form makes the list appear again, and that appearance is what sends the request.
  nav->popViewController(false);
  ASSERT_TRUE(waitForListRequests(1));
  pump();
  ASSERT_EQ(listForms().size(), 1u);
  EXPECT_EQ(listForms()[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", "01-2026"}, {"StatusFilter", ""}}));
  EXPECT_EQ(shownRows().size(), 1u);

  // The filter screen again shows the applied tick; Clear All sends nothing.
  screen->actionGoToFilterList();
  pump();
  filter = std::dynamic_pointer_cast<ComplainRaiserFilterVC>(nav->topViewController());
  ASSERT_TRUE(filter);
  // The reopened filter screen must have been given the stored filter, or its January 2026 row
  // would come up unchecked.
  EXPECT_EQ(rightRows(*filter)[24], "Jan 2026:Checked");
  server_.clearRequests();
  filter->clearAllFilters();
  runFor(0.5);
  EXPECT_TRUE(listForms().empty());
  EXPECT_EQ(indicator(), "Filter gray 2 grayFilter");
  // The stored filter is dropped at once although no request has gone out, so the next appearance
  // has nothing to send but empty fields.
  EXPECT_FALSE(screen->filteredData);
  nav->popViewController(false);
  ASSERT_TRUE(waitForListRequests(1));
  EXPECT_EQ(listForms()[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"StatusFilter", ""}}));
}

// Of two list requests in flight only the later one's reply counts, even
// when the earlier one's reply arrives last.
TEST_F(RaisedComplaintListTest, ALateReplyToAnOlderRequestChangesNothing) {
  struct Case {
    const char* name;
    const char* olderReply;
  };
  const Case cases[] = {
      {"older rows", kTwoComplaints},
      {"older refusal", R"({"IsSuccess":false,"Message":"Old failure"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openList();
    // Starting from an empty table makes either reply visible: the newer brings one row and the
    // older, if it were used, two.
    server_.setJsonReply(kComplaintListPath, R"({"IsSuccess":true,"lstComplainList":[]})");
    screen->fetchComplaintList(std::nullopt, [] {});
    ASSERT_TRUE(runUntil([&] { return shownRows().empty(); }));
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1);
    server_.clearRequests();

    // The older reply is held on the server until the newer, answered at
    // once, has been shown: a fixed delay lost that race on a busy machine.
    server_.setReplies(kComplaintListPath, {Reply(200, c.olderReply), Reply(200, kOneComplaint)});
    // The first fetch takes the first scripted reply and is held with it; the second takes the
    // Auditorium reply.
    server_.holdReply(kComplaintListPath);
    std::vector<std::string> order;
    screen->fetchComplaintList(tree({{0, 0}}), [&] { order.push_back("older"); });
    // The older request must have reached the server before holding stops. Otherwise it could be
    // answered at once, and the two replies could be handed out the other way round.
    ASSERT_TRUE(server_.waitForRequests(1, 5.0));
    server_.stopHoldingNewReplies(kComplaintListPath);
    screen->fetchComplaintList(tree({{0, 1}}), [&] { order.push_back("newer"); });
    // One completion while the older reply is held can only be the newer fetch.
    ASSERT_TRUE(runUntil([&] { return order.size() == 1; }));
    server_.releaseReply(kComplaintListPath);
    // The superseded fetch still reports completion, so a caller waiting for it is not left
    // hanging.
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
    pump();
    EXPECT_EQ(order, (Rows{"newer", "older"}));
    EXPECT_EQ(shownRows(), (Rows{"Auditorium - Sound |  | Open@pale | "}));
    EXPECT_EQ(toastOnScreen(), std::nullopt);
    // Renews the fixture between cases by hand; the framework's final TearDown then pairs with the
    // last SetUp.
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace screens_test
