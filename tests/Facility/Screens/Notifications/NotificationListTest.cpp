/*
 * Drives the notification list screen against a scripted server and checks what a person would
 * see: the rows in the table's cells, toasts, alerts, the loader and the pull animation. A test
 * calls signIn() first, as it connects the app and builds the stack that openList() pushes onto.
 * Replies must be set before openList(), because opening sends the first request; pull() then
 * sends the next one. Tests that open a second list call freshStack() in between, which drops the
 * old screen and empties the request and loader logs, so counts belong to one list.
 */
#include <optional>
#include <string>
#include <vector>

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Notifications/FacilityAdminNotificationCell.h"
#include "Facility/Screens/Notifications/FacilityAdminNotificationListVC.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/HexColor.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {
namespace {

constexpr const char* kNotificationListPath = "/api/Notification/GetBroadCastNotification";

using Reply = testsupport::FacilityTestServer::Reply;

// Status 200 with the given body. Cases that need another content type or no body at all build
// their Reply directly.
Reply json(const std::string& body) { return Reply(200, body); }

// Two notifications in the server's order, every field present.
const char* kTwoRows =
    R"({"IsSuccess":true,"Message":"ok","BroadCastNotificationList":[)"
    R"({"Notifications":"GATE CLOSED today","MessageBody":"Use the side gate.","SentDate":"11/12/2026",)"
    R"("FromData":"Admin","SentTime":"09:00","BroadCastMasterID":4,"AudienceViewerID":9,"VIEWED":false},)"
    R"({"Notifications":"lift service","MessageBody":"Lift B is off.","SentDate":"10/12/2026"}]})";

// The texts of one cell as shown, not as sent. The defaulted equality lets a whole table be
// compared in one EXPECT_EQ.
struct Row {
  std::string title;
  std::string message;
  std::string date;
  friend bool operator==(const Row&, const Row&) = default;
};
// The test library finds this by argument-dependent lookup when it prints a vector of rows;
// without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.title << " | " << r.message << " | " << r.date << "}";
}

// kTwoRows after display: "GATE CLOSED today" becomes "Gate Closed Today", while messages and
// dates stay as sent. After a pull, the same value also stands for "the rows were left alone".
const std::vector<Row> kTwoRowsShown = {{"Gate Closed Today", "Use the side gate.", "11/12/2026"},
                                        {"Lift Service", "Lift B is off.", "10/12/2026"}};

class NotificationListTest : public ScreensFixture {
 protected:
  // The screens are released before the base class tears down what they run on. Fonts are
  // registered through static calls, so one left out here would stay missing for later tests in
  // the same process.
  void TearDown() override {
    screen.reset();
    nav.reset();
    for (const auto& [name, width, weight] : droppedFonts_) uikit::Font::registerFont(name, width, weight);
    droppedFonts_.clear();
    ScreensFixture::TearDown();
  }

  // Signed in, a plain screen at the bottom of a navigation stack.
  void signIn() {
    // Has to come before freshStack(), which puts its stack into the delegate's window.
    signInAndConnect();
    freshStack();
  }

  // Gives a case a clean start within the same sign-in: a new stack holding one plain screen, and
  // no list.
  void freshStack() {
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    screen.reset();
    pump();
    // Lets any earlier toast finish, so toastOnScreen() sees only new ones.
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1);
    // The logs are emptied last, so nothing set off by replacing the root or by the wait above is
    // counted in the test.
    server_.clearRequests();
    loaderCalls_.clear();
  }

  // Pushes the list as the dashboards do and lets its first request finish.
  void openList() {
    // The cast gives null if the storyboard identifier leads to another class, and the assertion
    // then stops before the push. A failed ASSERT here ends only this helper, not the calling
    // test.
    screen = std::dynamic_pointer_cast<FacilityAdminNotificationListVC>(
        Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "FacilityAdminNotificationListVC"));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(nav->pushViewController(screen, false));
    pump();
  }

  // A person's pull on the list; waits for what it started.
  void pull() {
    auto table = screen->tblNotifList();
    ASSERT_TRUE(table);
    table->triggerPullToRefresh();
    pump();
  }

  // Null when the row has no cell or the cell is of another class, so callers have to check the
  // result.
  std::shared_ptr<FacilityAdminNotificationCell> cellAt(long row) {
    return std::dynamic_pointer_cast<FacilityAdminNotificationCell>(
        screen->tblNotifList()->cellForRowAtIndexPath(uikit::IndexPath::forRow(row, 0)));
  }

  // The rows the table shows, read from its cells.
  std::vector<Row> shownRows() {
    // The placeholders keep three states apart: no cell, a label whose text is nil, and a label
    // with an empty text. A row equal to {"", "", ""} therefore has real but empty texts.
    std::vector<Row> rows;
    auto table = screen->tblNotifList();
    for (long i = 0; i < table->numberOfRowsInSection(0); ++i) {
      auto cell = cellAt(i);
      if (!cell) {
        rows.push_back({"<no cell>", "", ""});
        continue;
      }
      rows.push_back({cell->lblTitle()->text().value_or("<nil>"), cell->lblNotifMsg()->text().value_or("<nil>"),
                      cell->lblDate()->text().value_or("<nil>")});
    }
    return rows;
  }

  // The container and label are reached through static calls, so the label's text alone does not
  // prove that a toast is up; having a superview does. No value means no toast, while "" means a
  // toast without text, and ReplyTable relies on that difference.
  static std::optional<std::string> toastOnScreen() {
    if (!AppToastAlert::containerView()->superview()) return std::nullopt;
    return AppToastAlert::messageLabel()->text().value_or("");
  }

  // Joins both parts as "title: message", so one prefix such as "Sorry: " checks the whole title
  // and, if longer, the start of the message.
  std::optional<std::string> alertMessage() {
    auto alert = alertOnScreen();
    if (!alert) return std::nullopt;
    return alert->alertTitle().value_or("") + ": " + alert->message().value_or("");
  }

  // Any state other than stopped counts as refreshing. A table without a pull view counts as not
  // refreshing.
  bool refreshing() {
    auto pullView = screen->tblNotifList()->pullToRefreshView();
    return pullView && pullView->state() != uikit::PullToRefreshState::kStopped;
  }

  // The font is recorded only once it was really removed, so TearDown() does not register one that
  // was absent. Width and weight come from the caller because registering again needs them; they
  // should equal the original values.
  void dropFont(const std::string& name, double widthEm, uikit::FontWeight weight) {
    ASSERT_TRUE(uikit::Font::unregisterFont(name));
    droppedFonts_.emplace_back(name, widthEm, weight);
  }

  // Held here as well as by the window, so tests can read the depth and top of the stack.
  std::shared_ptr<uikit::NavigationController> nav;
  // Null until openList() has run. The helpers that read the table dereference it without a check.
  std::shared_ptr<FacilityAdminNotificationListVC> screen;
  // Name, width and weight of each font taken away by dropFont().
  std::vector<std::tuple<std::string, double, uikit::FontWeight>> droppedFonts_;
};

// The first reply loads the rows; the pull's reply decides what follows.
TEST_F(NotificationListTest, ReplyTable) {
  // An absent toast or alertPrefix is itself an expectation: none may be on screen. A toast of ""
  // expects one to be shown with no text.
  struct Case {
    const char* name;
    std::vector<Reply> replies;  // load, then pull
    std::vector<Row> rows;       // after the pull
    std::optional<std::string> toast;
    std::optional<std::string> alertPrefix;
  };
  // Each case loads the same two rows, so kTwoRowsShown afterwards means the pull's reply was not
  // applied. The success flag outranks the list: "failure with message" also carries an empty
  // list, yet the rows stay, while the same empty list with success removes them.
  const Case cases[] = {
      {"non-empty list replaces the rows in the server's order",
       {json(kTwoRows),
        json(R"({"IsSuccess":true,"BroadCastNotificationList":[)"
             R"({"Notifications":"b","MessageBody":"2","SentDate":"d2"},)"
             R"({"Notifications":"a","MessageBody":"1","SentDate":"d1"},)"
             R"({"Notifications":"c","MessageBody":"3","SentDate":"d3"}]})")},
       {{"B", "2", "d2"}, {"A", "1", "d1"}, {"C", "3", "d3"}},
       std::nullopt,
       std::nullopt},
      // Notifications withdrawn on the server leave the list.
      {"empty list after rows empties it",
       {json(kTwoRows), json(R"({"IsSuccess":true,"BroadCastNotificationList":[]})")},
       {},
       "No notification found.",
       std::nullopt},
      {"absent list changes nothing",
       {json(kTwoRows), json(R"({"IsSuccess":true,"Message":"ok"})")},
       kTwoRowsShown,
       std::nullopt,
       std::nullopt},
      {"null list is absent",
       {json(kTwoRows), json(R"({"IsSuccess":true,"BroadCastNotificationList":null})")},
       kTwoRowsShown,
       std::nullopt,
       std::nullopt},
      {"failure with message",
       {json(kTwoRows), json(R"({"IsSuccess":false,"Message":"Server busy","BroadCastNotificationList":[]})")},
       kTwoRowsShown,
       "Server busy",
       std::nullopt},
      {"failure without message shows an empty toast",
       {json(kTwoRows), json(R"({"IsSuccess":false})")},
       kTwoRowsShown,
       "",
       std::nullopt},
      {"success flag absent counts as failure",
       {json(kTwoRows), json(R"({"Message":"No flag","BroadCastNotificationList":[{"Notifications":"x"}]})")},
       kTwoRowsShown,
       "No flag",
       std::nullopt},
      {"undecodable body",
       {json(kTwoRows), Reply(200, "<html>oops</html>", "text/html")},
       kTwoRowsShown,
       std::nullopt,
       "Sorry: Response could not be decoded"},
      {"wrong type for the list",
       {json(kTwoRows), json(R"({"IsSuccess":true,"BroadCastNotificationList":"none"})")},
       kTwoRowsShown,
       std::nullopt,
       "Sorry: Response could not be decoded"},
      {"empty body",
       {json(kTwoRows), Reply(200, "")},
       kTwoRowsShown,
       std::nullopt,
       "Sorry: Response could not be serialized"},
  };
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new screen for each case; rows left from the previous one could otherwise pass for a
    // successful load.
    freshStack();
    server_.setReplies(kNotificationListPath, c.replies);
    openList();
    // Without this guard, "rows unchanged" after the pull could not be told from a load that had
    // failed.
    ASSERT_EQ(shownRows(), kTwoRowsShown);
    EXPECT_EQ(toastOnScreen(), std::nullopt);
    runFor(AppToastAlert::kVisibleDuration + 2 * AppToastAlert::kFadeDuration + 0.1);

    pull();
    EXPECT_EQ(shownRows(), c.rows);
    // The array behind the table is checked as well as the cells, since a change to one without a
    // table reload would set them apart.
    EXPECT_EQ(screen->arrNotifications.size(), c.rows.size());
    EXPECT_EQ(toastOnScreen(), c.toast);
    auto alert = alertMessage();
    if (c.alertPrefix) {
      ASSERT_TRUE(alert);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // text after the prefix is not pinned.
      EXPECT_EQ(alert->rfind(*c.alertPrefix, 0), 0u) << *alert;
      // Its one button reads as every other failure alert's does.
      ASSERT_EQ(alertOnScreen()->actions().size(), 1u);
      EXPECT_EQ(alertOnScreen()->actions()[0]->title(), std::optional<std::string>("Ok"));
    } else {
      EXPECT_EQ(alert, std::nullopt);
    }
    EXPECT_FALSE(refreshing());
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    // One pair for the load and one for the pull, whatever the reply. A failure path that left the
    // loader up would lack the last "hide".
    EXPECT_EQ(loaderCalls_, (std::vector<std::string>{"show", "hide", "show", "hide"}));
    auto requests = server_.requests();
    // One request for the load and one for the pull; the sign-in's own traffic was cleared by
    // freshStack().
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.target, kNotificationListPath);
      EXPECT_EQ(r.header("Authorization"), "Bearer token-7");
    }
  }
}

// An empty list at first load gives the same toast as a list emptied by a pull, so the message
// does not depend on rows having been there.
TEST_F(NotificationListTest, FirstEmptyListShowsTheToastOverNoRows) {
  signIn();
  server_.setJsonReply(kNotificationListPath, R"({"IsSuccess":true,"BroadCastNotificationList":[]})");
  openList();
  EXPECT_EQ(shownRows(), std::vector<Row>{});
  EXPECT_EQ(toastOnScreen(), "No notification found.");
  // The toast hangs in the list's own view, not in the window or the navigation controller's view.
  EXPECT_EQ(AppToastAlert::containerView()->superview(), screen->view());
}

// Covers the word rule and every degree of missing data. A hyphen does not begin a new word
// ("x-ray" gives "X-ray") but a line break does, and the remaining letters are lowered. Messages
// and dates are shown untouched, even a date in another format.
TEST_F(NotificationListTest, TitlesAreCapitalisedPerWordAndMissingFieldsShowEmpty) {
  signIn();
  // Inside the raw string the \n stays two characters, which the JSON decoder turns into a line
  // break; the expected row holds a real one.
  server_.setJsonReply(kNotificationListPath, R"({"IsSuccess":true,"BroadCastNotificationList":[)"
                                  R"({"Notifications":"GATE CLOSED today","MessageBody":"KEEP as SENT","SentDate":"2026-12-11T09:00:00"},)"
                                  R"({"Notifications":"x-ray ROOM\nnew HOURS","SentDate":""},)"
                                  R"({"MessageBody":"no title"},)"
                                  R"({}]})");
  openList();
  EXPECT_EQ(shownRows(), (std::vector<Row>{{"Gate Closed Today", "KEEP as SENT", "2026-12-11T09:00:00"},
                                           {"X-ray Room\nNew Hours", "", ""},
                                           {"", "no title", ""},
                                           {"", "", ""}}));
}

// A reloaded table hands out its old cells again: a missing field must not
// leave the previous notification's text behind.
TEST_F(NotificationListTest, ReusedCellsDropTheTextOfMissingFields) {
  signIn();
  // The second reply has as many rows as the first, so the old cells are needed again, this time
  // with every field missing.
  server_.setReplies(kNotificationListPath, {json(kTwoRows), json(R"({"IsSuccess":true,"BroadCastNotificationList":[{},{}]})")});
  openList();
  // Holding the pointer keeps this cell alive, so no new cell can take its address and pass for it
  // in the comparison below.
  auto first = cellAt(0);
  ASSERT_EQ(shownRows(), kTwoRowsShown);
  pull();
  EXPECT_EQ(shownRows(), (std::vector<Row>{{"", "", ""}, {"", "", ""}}));
  // Recycled cells may come back in a different order, so finding the first one in either row is
  // enough. If none were reused, the empty rows above would prove nothing about stale text.
  bool reused = cellAt(0) == first || cellAt(1) == first;
  EXPECT_TRUE(reused) << "the table should recycle its cells";
}

TEST_F(NotificationListTest, CellLookWithTheAppFontsAndWithoutOne) {
  signIn();
  server_.setJsonReply(kNotificationListPath, kTwoRows);
  openList();
  // Both runs expect the same look except for the title's font. The titleFont argument is not
  // compared when titleSystem is true, which is why the second run passes an empty name.
  auto check = [&](const char* titleFont, bool titleSystem) {
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    struct Expect {
      const char* name;
      std::shared_ptr<uikit::Label> label;
      std::string font;
      bool system;
      double size;
      uikit::TextAlignment alignment;
    };
    const Expect expects[] = {
        {"title", cell->lblTitle(), titleFont, titleSystem, 14, uikit::TextAlignment::kLeft},
        {"message", cell->lblNotifMsg(), "Gotham-Book", false, 13, uikit::TextAlignment::kLeft},
        {"date", cell->lblDate(), "Gotham-Book", false, 12, uikit::TextAlignment::kRight},
    };
    for (const auto& e : expects) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(e.label);
      EXPECT_EQ(e.label->font().isSystemFont(), e.system);
      // For the system font only its kind and size are checked, not its name.
      if (!e.system) {
        EXPECT_EQ(e.label->font().fontName(), e.font);
      }
      EXPECT_EQ(e.label->font().pointSize(), e.size);
      EXPECT_EQ(e.label->textAlignment, e.alignment);
      // Zero means no limit on lines, so long texts wrap instead of being cut.
      EXPECT_EQ(e.label->numberOfLines(), 0);
      EXPECT_EQ(e.label->textColor(), HexColor::colorWithHexString("#707070"));
    }
    auto container = cell->containerView();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->backgroundColor(), uikit::Color::white());
    EXPECT_EQ(container->layer().cornerRadius, 4.0);
    EXPECT_EQ(container->layer().shadowColor, uikit::Color::black());
    EXPECT_EQ(container->layer().shadowOffset.height, 2.0);
    // 0.1 has no exact binary form, and as a float it is off by about 1.5e-9, so this value needs
    // a tolerance. The 2.0 and 4.0 around it are exact.
    EXPECT_NEAR(container->layer().shadowOpacity, 0.1, 1e-6);
    EXPECT_EQ(container->layer().shadowRadius, 4.0);
  };
  {
    SCOPED_TRACE("both faces present");
    check("Gotham-Medium", false);
  }

  // A phone without the medium face: the title falls back to the system
  // font of the same size; new cells are made from the prototype.
  dropFont("Gotham-Medium", 0.58, uikit::FontWeight::kMedium);
  // The cells made so far already carry the medium face, so the fallback shows only on a newly
  // opened list.
  freshStack();
  server_.setJsonReply(kNotificationListPath, kTwoRows);
  openList();
  {
    SCOPED_TRACE("medium face missing");
    check("", true);
  }
}

TEST_F(NotificationListTest, RowTapChangesNothing) {
  signIn();
  server_.setJsonReply(kNotificationListPath, kTwoRows);
  openList();
  auto table = screen->tblNotifList();
  // Taken after the list has loaded, so only a reload caused by the tap would change it.
  const auto reloads = table->reloadCount();
  // The table accepts the tap, so the lack of any effect below is the screen's doing and not that
  // of an ignored touch.
  EXPECT_TRUE(table->userSelectRow(uikit::IndexPath::forRow(1, 0)));
  pump();
  // Leaves time for a delayed push, alert or toast to appear before their absence is checked.
  runFor(1.0);
  EXPECT_EQ(shownRows(), kTwoRowsShown);
  EXPECT_EQ(table->reloadCount(), reloads);
  // The plain root and the list: nothing was pushed on top and the list was not popped.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(alertOnScreen(), nullptr);
  EXPECT_EQ(toastOnScreen(), std::nullopt);
  EXPECT_EQ(server_.requestCount(), 1u);
  auto tapped = cellAt(1);
  ASSERT_TRUE(tapped);
  EXPECT_EQ(tapped->selectionStyle, uikit::TableViewCellSelectionStyle::kNone);
}

// A pull whose request never gets a reply still ends its animation, with
// the rows left as they were, and the next pull is taken again.
TEST_F(NotificationListTest, PullEndsItsAnimationWhenTheRequestIsNotDelivered) {
  // The server below is destroyed at the end of its block, which leaves a well-formed address with
  // no server behind it. Its URL is copied out first for the case where the transfer fails.
  std::string closedURL;
  {
    Server closed;
    ASSERT_TRUE(closed.start());
    closedURL = closed.baseURL();
  }
  signIn();
  server_.setJsonReply(kNotificationListPath, kTwoRows);
  openList();
  ASSERT_EQ(shownRows(), kTwoRowsShown);
  auto pullView = screen->tblNotifList()->pullToRefreshView();
  ASSERT_TRUE(pullView);

  struct Case {
    const char* name;
    bool offline;
    std::string alertPrefix;
  };
  // For a failed transfer only the title is pinned, as the rest of the text comes from the
  // transport. The offline text is the app's own constant and is checked too.
  const Case cases[] = {
      {"transfer fails", false, "Sorry: "},
      {"offline", true, std::string("Sorry: ") + APIManager::kOfflineMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.offline) {
      NetworkReachability::shared().isNetworkReachable = false;
    } else {
      // This works because the address is read from the preferences for a request, so the open
      // screen's next pull goes to the dead one.
      UserDefaultsAccess::setValue(platform::Value(closedURL), UserDefaultsKey::serverUrl);
    }
    // The count runs on over the whole test, so each pull is measured as a difference of one.
    const int triggers = pullView->triggerCount();
    pull();
    EXPECT_EQ(pullView->triggerCount(), triggers + 1);
    EXPECT_FALSE(refreshing());
    EXPECT_FALSE(AppLoader::shared().isAnimating);
    EXPECT_EQ(shownRows(), kTwoRowsShown);
    auto alert = alertMessage();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->rfind(c.alertPrefix, 0), 0u) << *alert;
    ASSERT_EQ(alertOnScreen()->actions().size(), 1u);
    EXPECT_EQ(alertOnScreen()->actions()[0]->title(), std::optional<std::string>("Ok"));

    // Both settings are put back whichever one the case changed, so the next case fails only for
    // its own reason.
    NetworkReachability::shared().isNetworkReachable = true;
    UserDefaultsAccess::setValue(platform::Value(server_.baseURL()), UserDefaultsKey::serverUrl);
    runFor(1.0);  // the alert's presentation ends
    ASSERT_TRUE(alertOnScreen()->dismiss(false));
    pump();
  }

  // Back online, a pull reaches the server again.
  server_.clearRequests();
  const int triggers = pullView->triggerCount();
  pull();
  EXPECT_EQ(pullView->triggerCount(), triggers + 1);
  // Only this pull's request arrives; the failed ones are not sent along once the connection is
  // back.
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_FALSE(refreshing());
}

}  // namespace
}  // namespace screens_test
