/*
 * Drives the facility task list screen against a scripted server and reads back what it asked for
 * and what it shows. A test sets the replies, opens the screen through the fixture, triggers an
 * action and then compares request forms, rows, count labels, empty state and loader. A full
 * reload sends a list and a count request and holds the screen's dispatch group until both are
 * answered, so the tests wait for the group to reach 0; a filter stays outside the group and is
 * awaited by its rows. Replies that must stay pending are held before the action that sends the
 * request.
 */
#include <string>
#include <vector>

#include "Facility/Screens/Complaints/ComplainResolverFilterVC.h"
#include "Facility/Widgets/FadeInTransitionAnimator.h"
#include "tests/Facility/Screens/Complaints/FacilityTaskFixture.h"

namespace screens_test {
namespace {

using D = platform::Value::Dictionary;

class FacilityTaskListTest : public FacilityTaskFixture {};

// The body builder is called directly with a category and an optional filter tree, then the same
// fields are checked as they reach the server. Ticks are {group, option} positions: group 0 holds
// months, where option 24 gives 01-2026, and group 1 holds places, where option 2 gives id 3.
TEST_F(FacilityTaskListTest, TheListBodyCarriesTheCategoryAndTheTicksOfTheFirstTwoGroups) {
  // Three neighbouring months are ticked and the middle one loses its API form. The gap must
  // survive in the joined text as 01-2026,,03-2026 rather than being closed up.
  auto noMonthForm = resolverTree({{0, 24}, {0, 25}, {0, 26}});
  (*noMonthForm.places)[0].subPlaces->at(25).monthInAPIFormate.reset();
  // Dropping the last group leaves the months alone, so the builder has to cope with a tree that
  // has no second group and send an empty ComplainFilter.
  auto monthsOnly = resolverTree({{0, 24}});
  monthsOnly.places->pop_back();
  // The added third group has a ticked option of its own, yet the expected ComplainFilter is the
  // single 1 from option {1, 0}.
  auto extraGroup = resolverTree({{1, 0}});
  extraGroup.places->push_back(Places{"Status", 3, 0, std::vector<SubPlaces>{SubPlaces{"Open", 1, 1, std::nullopt}}});
  // The ticked place loses its id but keeps its tick, so it is still sent, with 0 standing for the
  // absent id.
  auto placeWithoutId = resolverTree({{1, 1}});
  (*placeWithoutId.places)[1].subPlaces->at(1).id.reset();
  // The months group stays in place with no option list at all. The place tick in group 1 must
  // still come through as 3.
  auto noOptions = resolverTree({{1, 2}});
  (*noOptions.places)[0].subPlaces.reset();
  struct Case {
    const char* name;
    ComplainTaskCategory category;
    std::optional<FilterData> filter;
    D body;
  };
  // The January and March case ticks option 26 before 24 and still expects 01-2026 first, because
  // the text follows the order of the options and not the order of ticking.
  const Case cases[] = {
      {"none reads as all", ComplainTaskCategory::none, std::nullopt,
       D{{"TaskStatus", "A"}, {"ComplainFilter", ""}, {"MonthFilter", ""}}},
      {"all", ComplainTaskCategory::all, std::nullopt, D{{"TaskStatus", "A"}, {"ComplainFilter", ""}, {"MonthFilter", ""}}},
      {"today", ComplainTaskCategory::today, std::nullopt,
       D{{"TaskStatus", "T"}, {"ComplainFilter", ""}, {"MonthFilter", ""}}},
      {"overdue is a lower-case o", ComplainTaskCategory::overdue, std::nullopt,
       D{{"TaskStatus", "o"}, {"ComplainFilter", ""}, {"MonthFilter", ""}}},
      {"January and March 2026 with Building", ComplainTaskCategory::all, resolverTree({{0, 26}, {0, 24}, {1, 2}}),
       D{{"TaskStatus", "A"}, {"ComplainFilter", "3"}, {"MonthFilter", "01-2026,03-2026"}}},
      {"a month without API form is an empty element", ComplainTaskCategory::all, noMonthForm,
       D{{"TaskStatus", "A"}, {"ComplainFilter", ""}, {"MonthFilter", "01-2026,,03-2026"}}},
      {"only the months group", ComplainTaskCategory::today, monthsOnly,
       D{{"TaskStatus", "T"}, {"ComplainFilter", ""}, {"MonthFilter", "01-2026"}}},
      {"groups after the second are ignored", ComplainTaskCategory::all, extraGroup,
       D{{"TaskStatus", "A"}, {"ComplainFilter", "1"}, {"MonthFilter", ""}}},
      {"a place without id is 0", ComplainTaskCategory::all, placeWithoutId,
       D{{"TaskStatus", "A"}, {"ComplainFilter", "0"}, {"MonthFilter", ""}}},
      {"months without options", ComplainTaskCategory::all, noOptions,
       D{{"TaskStatus", "A"}, {"ComplainFilter", "3"}, {"MonthFilter", ""}}},
      {"no groups", ComplainTaskCategory::all, FilterData{},
       D{{"TaskStatus", "A"}, {"ComplainFilter", ""}, {"MonthFilter", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FacilityTaskListVC::closeComplainListBody(c.category, c.filter), c.body);
  }

  // On the wire, as form fields.
  openList(ComplainTaskCategory::overdue);
  // Form is a vector of pairs, so this comparison fixes the order of the fields as well as their
  // values: ComplainFilter, MonthFilter, TaskStatus.
  ASSERT_EQ(formsOf(kListPath).size(), 1u);
  EXPECT_EQ(formsOf(kListPath)[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"TaskStatus", "o"}}));
  // A filter changes only the two filter fields. The category chosen at opening, here overdue,
  // must still be sent as o.
  screen->applyFilter(resolverTree({{0, 24}, {0, 26}, {1, 2}}), false);
  ASSERT_TRUE(waitForRequests(kListPath, 2));
  EXPECT_EQ(formsOf(kListPath)[1],
            (Form{{"ComplainFilter", "3"}, {"MonthFilter", "01-2026,03-2026"}, {"TaskStatus", "o"}}));
}

// The handed-in counts show at once; the loader runs from the reload until
// the first reply; list and count requests go out together.
TEST_F(FacilityTaskListTest, OpeningShowsTheHandedInCountsThenReloads) {
  // Both holds have to be in place before the push, since opening the screen sends the two
  // requests itself.
  server_.holdReply(kListPath);
  server_.holdReply(kCountPath);
  // The last three numbers are the today, all and overdue totals, the same order in which counts()
  // reads the labels.
  pushList(ComplainTaskCategory::all, MDLMyTaskCount{true, std::nullopt, 4, 6, 1});
  ASSERT_TRUE(waitForRequests(kListPath, 1));
  ASSERT_TRUE(waitForRequests(kCountPath, 1));
  stepHeld(0);
  EXPECT_EQ(counts(), (Rows{" 4 ", " 6 ", " 1 "}));
  EXPECT_TRUE(AppLoader::shared().isAnimating);
  EXPECT_EQ(formsOf(kListPath)[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"TaskStatus", "A"}}));
  const auto requests = server_.requests();
  for (const auto& r : requests) {
    if (r.path == kCountPath) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_TRUE(r.body.empty());
    }
  }
  // One entry for the list request and one for the count request, both still unanswered.
  EXPECT_EQ(screen->dispatchGroup.count(), 2);

  // Only the list reply is let go. The group falls from 2 to 1, and that first reply is already
  // enough to hide the loader while the count is pending.
  server_.releaseReply(kListPath);
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 1; }));
  stepHeld(0);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  // The list reply carries the totals 7, 9 and 8, which differ from the handed-in 4, 6 and 1 and
  // from the later 2, 12 and 3, so a label filled from the wrong source would be noticed below.
  EXPECT_EQ(shownRows().size(), 2u);
  // The list's own totals are not the tiles' while no filter applies.
  EXPECT_EQ(counts(), (Rows{" 4 ", " 6 ", " 1 "}));

  server_.releaseReply(kCountPath);
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  pump();
  // The count reply names its totals today 2, all 12 and overdue 3, and these replace the
  // handed-in numbers.
  EXPECT_EQ(counts(), (Rows{" 2 ", " 12 ", " 3 "}));
  EXPECT_FALSE(AppLoader::shared().isAnimating);
}

// The same two tasks are shown under three categories; only today puts a prefix before the time.
// Globex has no reporting time, so its text ends after the prefix or is empty. The area label has
// two spaces on each side. The expected rows lack the status marker, which means the status icon
// exists and is hidden, even for Acme, whose status is Open.
TEST_F(FacilityTaskListTest, RowsShowTheTaskAndTheReportingTimeByCategory) {
  struct Case {
    ComplainTaskCategory category;
    Rows rows;
  };
  const Case cases[] = {
      {ComplainTaskCategory::today,
       {"Acme | Reporting Time : 10:30 AM |   Building   | Client : Ravi | Lift stuck",
        "Globex | Reporting Time :  |   Parking   | Client : Meera | Dark"}},
      {ComplainTaskCategory::all,
       {"Acme | 10:30 AM |   Building   | Client : Ravi | Lift stuck", "Globex |  |   Parking   | Client : Meera | Dark"}},
      {ComplainTaskCategory::overdue,
       {"Acme | 10:30 AM |   Building   | Client : Ravi | Lift stuck", "Globex |  |   Parking   | Client : Meera | Dark"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(complainTaskCategoryName(c.category));
    openList(c.category);
    EXPECT_EQ(shownRows(), c.rows);
    EXPECT_EQ(emptyState(), "list");
    // Going back to the root keeps the screens from piling up on the navigation stack, as the next
    // round pushes a new list.
    nav->popToRootViewController(false);
    pump();
  }
}

// Tile styling: at once the chosen tile is restyled plainly; 0.1 s later it
// alone carries the wide dark-blue border.
TEST_F(FacilityTaskListTest, TheChosenTileIsHighlightedATenthOfASecondLater) {
  openList(ComplainTaskCategory::all);
  // Describes the tiles in the order today, all, overdue as colour and border width. The width is
  // rounded to one decimal in text, so the comparison does not depend on exact floating-point
  // values.
  const auto look = [&] {
    Rows looks;
    for (const auto& outlet :
         {screen->todayTaskContainerView, screen->allTaskTaskContainerView, screen->overdueTaskContainerView}) {
      auto tile = outlet.lock();
      const auto& layer = tile->layer();
      const std::string colour = layer.borderColor == std::optional<uikit::Color>(AppColor::darkBlue())   ? "blue"
                                 : layer.borderColor == std::optional<uikit::Color>(AppColor::darkGray()) ? "gray"
                                                                                                         : "other";
      char width[16];
      std::snprintf(width, sizeof width, "%.1f", layer.borderWidth);
      looks.push_back(colour + " " + width);
    }
    return looks;
  };
  // Opening has already run for half a second, so the delayed highlight of the all tile is in
  // place before the next tile is chosen.
  EXPECT_EQ(look(), (Rows{"gray 0.7", "blue 1.2", "gray 0.7"}));
  // With both replies held, no reply can restyle or reload anything during the timing below, and
  // time moves only through stepHeld.
  server_.holdReply(kListPath);
  server_.holdReply(kCountPath);
  screen->actionOverdueTask();
  stepHeld(0);
  // The category changes at once, although the wide blue border still sits on the all tile until
  // the delay has passed.
  EXPECT_EQ(screen->taskStatus, ComplainTaskCategory::overdue);
  EXPECT_EQ(look(), (Rows{"gray 0.7", "blue 1.2", "gray 0.7"}));
  stepHeld(0.05);
  EXPECT_EQ(look(), (Rows{"gray 0.7", "blue 1.2", "gray 0.7"}));
  // 0.05 s and 0.06 s add up to 0.11 s, just past the 0.1 s delay, so the border has moved from
  // all to overdue.
  stepHeld(0.06);
  EXPECT_EQ(look(), (Rows{"gray 0.7", "gray 0.7", "blue 1.2"}));
  // The held replies are let go and the group is drained, so the test does not end with requests
  // still open.
  server_.releaseReply(kListPath);
  server_.releaseReply(kCountPath);
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
}

// A successful empty reply shows the empty state and keeps the rows behind
// it; switching to all shows those rows until its own reply; today shows
// the empty state before any reply; a reply without a list changes nothing.
TEST_F(FacilityTaskListTest, TheEmptyStateAndTheRowsBehindIt) {
  openList(ComplainTaskCategory::all);
  server_.setJsonReply(kListPath, R"({"IsSuccess":true,"lstComplainList":[]})");
  screen->actionOverdueTask();
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  runFor(0.5);
  EXPECT_EQ(emptyState(), "empty");
  // The table is hidden, not emptied: Acme and Globex stay in the array, which is what the switch
  // to all shows next.
  EXPECT_EQ(screen->arrTasks.size(), 2u);

  server_.holdReply(kListPath);
  screen->actionAllTask();
  // Requests are not cleared in this test, so the numbers run on: opening sent the first list
  // request, overdue the second, all the third and today the fourth.
  ASSERT_TRUE(waitForRequests(kListPath, 3));
  stepHeld(0);
  EXPECT_EQ(emptyState(), "list");
  EXPECT_EQ(shownRows().size(), 2u);

  // Replies are taken as requests arrive: the held all request keeps the
  // empty list, today's gets one row.
  server_.setJsonReply(kListPath, kOneTask);
  screen->actionTodayTask();
  ASSERT_TRUE(waitForRequests(kListPath, 4));
  stepHeld(0);
  EXPECT_EQ(emptyState(), "empty");
  // Releases the held replies of both all and today. The all reply is an empty list, but today's
  // request is the newer one, so its single row must be what remains.
  server_.releaseReply(kListPath);
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  runFor(0.5);
  EXPECT_EQ(emptyState(), "list");
  EXPECT_EQ(shownRows(), (Rows{"Initech | Reporting Time : 09:00 AM |   Auditorium   | Client : Ann | Leak"}));

  server_.setJsonReply(kListPath, R"({"IsSuccess":true,"TodayTotal":4})");
  screen->actionOverdueTask();
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  runFor(0.5);
  EXPECT_EQ(emptyState(), "list");
  EXPECT_EQ(shownRows().size(), 1u);
}

// The cases run one after another on the same screen, which starts with two rows and must still
// have two after each reply. A failing reply must also leave the group, or the wait for 0 would
// not end.
TEST_F(FacilityTaskListTest, FailedRepliesToastOrAlertAndKeepTheRows) {
  openList(ComplainTaskCategory::all);
  struct Case {
    const char* name;
    Reply list;
    Reply count;
    // Has three meanings: a text must match the toast exactly, an empty text asks only that some
    // toast is up, and nullopt asks that there is none.
    std::optional<std::string> toast;
    bool alert;
  };
  // The two requests report undecodable replies differently: the list shows a toast, the count an
  // alert. A list reply without IsSuccess is neither success nor refusal, so its empty list does
  // not replace the rows and nothing is said.
  const Case cases[] = {
      {"list refused", Reply(200, R"({"IsSuccess":false,"Message":"No tasks today"})"), Reply(200, kCounts),
       "No tasks today", false},
      {"list without verdict is silent", Reply(200, R"({"lstComplainList":[]})"), Reply(200, kCounts), std::nullopt,
       false},
      {"list undecodable", Reply(200, "not json"), Reply(200, kCounts), "", false},
      {"count refused", Reply(200, kTwoTasks), Reply(200, R"({"IsSuccess":false,"Message":"Counts later"})"),
       "Counts later", false},
      {"count undecodable", Reply(200, kTwoTasks), Reply(200, "[]"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply(kListPath, c.list);
    server_.setReply(kCountPath, c.count);
    screen->reloadTasksAndCounts();
    ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
    pump();
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    EXPECT_EQ(shownRows().size(), 2u);
    EXPECT_EQ(emptyState(), "list");
    auto toast = toastOnScreen();
    if (c.toast && !c.toast->empty()) {
      EXPECT_EQ(toast, c.toast);
    } else if (c.toast) {
      EXPECT_TRUE(toast);  // the decoding failure's description
    } else {
      EXPECT_EQ(toast, std::nullopt);
    }
    auto alert = alertOnScreen();
    EXPECT_EQ(static_cast<bool>(alert), c.alert);
    if (alert) {
      EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Sorry"));
      ASSERT_EQ(alert->actions().size(), 1u);
      EXPECT_EQ(alert->actions()[0]->title(), std::optional<std::string>("Ok"));
      runFor(0.5);
      // The alert is closed through its only button, with time to settle before and after, so that
      // it is gone when the next case looks for one.
      ASSERT_TRUE(alert->pressActionWithTitle("Ok"));
      runFor(0.5);
    }
    // Waits the toast out; otherwise the next case could read this one's message as its own.
    settleToast();
  }
}

// Filtered totals show bare, the count reply's with a space on each side.
TEST_F(FacilityTaskListTest, FilteredTotalsShowBareAndCountRepliesSpaced) {
  openList(ComplainTaskCategory::all);
  EXPECT_EQ(counts(), (Rows{" 2 ", " 12 ", " 3 "}));
  server_.setJsonReply(kListPath, kOneTask);
  // Clearing here makes the later check for count requests cover the filter alone and not the
  // opening of the screen.
  server_.clearRequests();
  screen->applyFilter(resolverTree({{1, 0}}), false);
  // The group cannot be used for waiting, because a filter request does not enter it and its count
  // is 0 from the start. The drop from two rows to one marks the reply.
  ASSERT_TRUE(runUntil([&] { return shownRows().size() == 1; }));
  pump();
  EXPECT_EQ(counts(), (Rows{"1", "5", "0"}));
  EXPECT_EQ(indicator(), "Filtered blue 9 blueFilter");
  // No loader, no count request for a filter.
  EXPECT_TRUE(formsOf(kCountPath).empty());
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  EXPECT_EQ(screen->dispatchGroup.count(), 0);

  // Clear All: back to the plain indicator and a full reload without filter.
  server_.setJsonReply(kListPath, kTwoTasks);
  screen->applyFilter(std::nullopt, true);
  // Waiting for the group alone could succeed before the reload has begun, so the count request
  // must have been seen as well.
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0 && formsOf(kCountPath).size() == 1; }));
  runFor(0.5);
  EXPECT_EQ(indicator(), "Filter gray 2 grayFilter");
  EXPECT_FALSE(screen->filteredData);
  // The list request of the earlier filter is still recorded, so the last form is the one sent by
  // Clear All.
  EXPECT_EQ(formsOf(kListPath).back(), (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"TaskStatus", "A"}}));
  EXPECT_EQ(counts(), (Rows{" 2 ", " 12 ", " 3 "}));
}

// After a close under a filter the reload asks with that filter, leaves the
// group and keeps the filtered totals while storing the counts.
TEST_F(FacilityTaskListTest, TheReloadAfterACloseUnderAFilterKeepsTheFilter) {
  openList(ComplainTaskCategory::all);
  server_.setJsonReply(kListPath, kOneTask);
  screen->applyFilter(resolverTree({{0, 24}, {1, 2}}), false);
  ASSERT_TRUE(runUntil([&] { return shownRows().size() == 1; }));
  pump();
  server_.clearRequests();
  // These totals differ from the filtered 1, 5 and 0, so a count reply that wrote to the labels
  // would be seen.
  server_.setJsonReply(kCountPath, R"({"IsSuccess":true,"TodayTotal":20,"AllTotal":30,"OverdueTotal":40})");
  // The count reply first: it stores the counts and leaves the labels.
  server_.holdReply(kListPath);
  screen->reloadTasksAndCounts();
  ASSERT_TRUE(waitForRequests(kListPath, 1));
  // The group at 1 means the count reply has been handled while the list reply is still held.
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 1; }));
  stepHeld(0.2);
  EXPECT_EQ(counts(), (Rows{"1", "5", "0"}));
  server_.releaseReply(kListPath);
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  runFor(0.5);
  ASSERT_EQ(formsOf(kListPath).size(), 1u);
  EXPECT_EQ(formsOf(kListPath)[0], (Form{{"ComplainFilter", "3"}, {"MonthFilter", "01-2026"}, {"TaskStatus", "A"}}));
  EXPECT_EQ(shownRows().size(), 1u);
  EXPECT_EQ(indicator(), "Filtered blue 9 blueFilter");
  EXPECT_EQ(counts(), (Rows{"1", "5", "0"}));
  // The new total of 30 is stored although the label goes on showing the filtered 5.
  ASSERT_TRUE(screen->objMyTaskCount);
  EXPECT_EQ(screen->objMyTaskCount->allTotal, 30);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
}

// Of two list requests in flight only the newer one's reply counts, even
// when the older one's reply arrives last; a reload's older reply still
// leaves the group.
TEST_F(FacilityTaskListTest, AReplyToAnOlderListRequestChangesNothing) {
  struct Case {
    const char* name;
    const char* olderReply;
  };
  // Each older reply would leave its own trace if it were used: two rows, the empty state with
  // totals of 9, or a toast. The checks below look for all three.
  const Case cases[] = {
      {"older rows", kTwoTasks},
      {"older empty list", R"({"IsSuccess":true,"TodayTotal":9,"AllTotal":9,"OverdueTotal":9,"lstComplainList":[]})"},
      {"older refusal", R"({"IsSuccess":false,"Message":"Old failure"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openList(ComplainTaskCategory::all);
    server_.clearRequests();
    // The older: a full reload under no filter, held on the server.
    server_.setReplies(kListPath, {Reply(200, c.olderReply), Reply(200, kOneTask)});
    // The reload's list request takes the first scripted reply and is held with it; the filter's
    // request then takes the second, the single Initech row.
    server_.holdReply(kListPath);
    screen->reloadTasksAndCounts();
    ASSERT_TRUE(waitForRequests(kListPath, 1));
    ASSERT_TRUE(waitForRequests(kCountPath, 1));
    // Later requests are answered at once from here on, while the reply already held stays held.
    server_.stopHoldingNewReplies(kListPath);
    // The newer: a filter applied meanwhile, answered at once.
    screen->applyFilter(resolverTree({{1, 1}}), false);
    ASSERT_TRUE(runUntil([&] { return shownRows().size() == 1; }));
    stepHeld(0);
    // What remains is the reload's list request. Its count request has left, and the filter's
    // request was not entered.
    EXPECT_EQ(screen->dispatchGroup.count(), 1);
    server_.releaseReply(kListPath);
    ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
    runFor(0.5);
    EXPECT_EQ(shownRows(), (Rows{"Initech | 09:00 AM |   Auditorium   | Client : Ann | Leak"}));
    EXPECT_EQ(emptyState(), "list");
    EXPECT_EQ(counts(), (Rows{"1", "5", "0"}));
    EXPECT_EQ(indicator(), "Filtered blue 9 blueFilter");
    EXPECT_EQ(toastOnScreen(), std::nullopt);
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    // Run by hand to give the next case a new app, server state and screen. The order keeps the
    // calls paired, because the framework's own TearDown follows the last SetUp.
    TearDown();
    SetUp();
  }
}

// The loader is gone after a pop mid-reload, and after an offline reload
// followed by an online one; refused requests leave the group too.
TEST_F(FacilityTaskListTest, TheLoaderEndsHiddenAndTheGroupBalanced) {
  server_.holdReply(kListPath);
  server_.holdReply(kCountPath);
  pushList(ComplainTaskCategory::all);
  ASSERT_TRUE(waitForRequests(kListPath, 1));
  ASSERT_TRUE(waitForRequests(kCountPath, 1));
  stepHeld(0);
  EXPECT_TRUE(AppLoader::shared().isAnimating);
  // The fixture's pointer is dropped after the pop, so the weak pointer shows whether anything
  // else, such as a pending request, still owns the screen once the replies are in.
  std::weak_ptr<FacilityTaskListVC> weak = screen;
  nav->popViewController(false);
  screen.reset();
  stepHeld(0);
  server_.releaseReply(kListPath);
  server_.releaseReply(kCountPath);
  ASSERT_TRUE(runUntil([&] { return !AppLoader::shared().isAnimating && server_.requestCount() >= 2; }));
  runFor(0.5);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  EXPECT_FALSE(weak.lock());

  openList(ComplainTaskCategory::all);
  NetworkReachability::shared().isNetworkReachable = false;
  server_.clearRequests();
  // Offline, the reload sends nothing, but the group must still return to 0 and the loader must
  // go.
  screen->reloadTasksAndCounts();
  runFor(0.5);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(screen->dispatchGroup.count(), 0);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  runFor(1.0);
  // An alert may or may not be up after the offline attempt; if it is, it is taken down before the
  // screen goes online again.
  if (auto alert = alertOnScreen()) {
    ASSERT_TRUE(alert->dismiss(false));
    pump();
  }
  NetworkReachability::shared().isNetworkReachable = true;
  bool notified = false;
  screen->reloadTasksAndCounts();
  // The block runs once the group is empty. An entry left over from the offline reload would keep
  // it from running and the wait below would fail.
  screen->dispatchGroup.notify([&] { notified = true; });
  ASSERT_TRUE(runUntil([&] { return notified; }));
  pump();
  EXPECT_EQ(screen->dispatchGroup.count(), 0);
  EXPECT_FALSE(AppLoader::shared().isAnimating);
  // The record was cleared before the offline reload, so this single request belongs to the online
  // one.
  EXPECT_EQ(formsOf(kListPath).size(), 1u);
}

// Selecting a row presents the popup for that task's id; a successful save takes the popup down
// and makes the list reload under the category it had.
TEST_F(FacilityTaskListTest, ARowOpensTheClosurePopupAndASuccessfulCloseReloads) {
  openList(ComplainTaskCategory::overdue);
  server_.setJsonReply(kGetPath, R"({"IsSuccess":true,"TenantID":12,"FacilityType":"Parking","Remark":"Dark"})");
  server_.setJsonReply(kSavePath, R"({"IsSuccess":true,"Message":"Closed"})");
  server_.clearRequests();
  // Row 1 is the Globex task, whose id 42 must reach both the popup and the details request.
  screen->tableViewDidSelectRowAtIndexPath(*screen->tblTaskList.lock(), uikit::IndexPath::forRow(1, 0));
  ASSERT_TRUE(waitForRequests(kGetPath, 1));
  runFor(1.0);
  auto popup = std::dynamic_pointer_cast<ComplainClosurePopupVC>(screen->presentedViewController());
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->complainId, "42");
  EXPECT_EQ(popup->modalPresentationStyle, uikit::ModalPresentationStyle::kOverCurrentContext);
  EXPECT_EQ(popup->modalTransitionStyle, uikit::ModalTransitionStyle::kCrossDissolve);
  // The delegate is one of the screen's base classes, so the screen's pointer is cast to that base
  // before the addresses are compared.
  EXPECT_EQ(popup->transitioningDelegate().get(), static_cast<uikit::ViewControllerTransitioningDelegate*>(screen.get()));
  EXPECT_TRUE(std::dynamic_pointer_cast<FadeInTransitionAnimator>(
      screen->animationControllerForPresentedController(popup, screen, screen)));
  // The screen supplies an animator for presenting only; for dismissal it returns none.
  EXPECT_FALSE(screen->animationControllerForDismissedController(popup));
  EXPECT_EQ(formsOf(kGetPath)[0], (Form{{"ID", "42"}}));

  // Set before the submit, since the successful save starts the reload without a further call from
  // the test.
  server_.setJsonReply(kListPath, kOneTask);
  popup->submitComplaintClosure();
  ASSERT_TRUE(waitForRequests(kSavePath, 1));
  ASSERT_TRUE(waitForRequests(kListPath, 1));
  ASSERT_TRUE(waitForRequests(kCountPath, 1));
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0; }));
  runFor(0.5);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(formsOf(kListPath)[0], (Form{{"ComplainFilter", ""}, {"MonthFilter", ""}, {"TaskStatus", "o"}}));
  EXPECT_EQ(shownRows().size(), 1u);

  // A task without id opens the popup with an empty one.
  server_.setJsonReply(kListPath, R"({"IsSuccess":true,"lstComplainList":[{"Tenant":"NoId"}]})");
  // The list had one row before this reload too, so the wait also looks for the new tenant name
  // instead of relying on the row count.
  screen->reloadTasksAndCounts();
  ASSERT_TRUE(runUntil([&] { return screen->dispatchGroup.count() == 0 && screen->arrTasks.size() == 1 &&
                                    screen->arrTasks[0].tenant == std::optional<std::string>("NoId"); }));
  runFor(0.5);
  server_.clearRequests();
  screen->openTaskClosure(0);
  ASSERT_TRUE(waitForRequests(kGetPath, 1));
  EXPECT_EQ(formsOf(kGetPath)[0], (Form{{"ID", ""}}));
}

}  // namespace
}  // namespace screens_test
