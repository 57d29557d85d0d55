/*
 * Checks which count is posted as "updateNotificationCount" and when a server request is made for
 * it. An observer set up by the fixture collects each posted "notifCount", and the tests compare
 * that list after a refresh. A signed-out user gets "0" with no request, a signed-in one gets the
 * total from the reply, and a failed or offline refresh posts nothing.
 */
#include "Facility/Services/NotificationCountRefresher.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "tests/Facility/Services/ServicesFixture.h"

namespace {

class NotificationCountTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        "updateNotificationCount", [this](const platform::Notification& n) {
          // A post without the key is recorded as an empty value instead of being dropped, so it
          // still makes the comparison fail.
          auto it = n.userInfo.find("notifCount");
          posted_.push_back(it == n.userInfo.end() ? platform::Value() : it->second);
        });
  }
  // The observer holds a pointer to this fixture, so it has to go before the fixture does.
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    ServicesFixture::TearDown();
  }
  platform::NotificationCenter::Token token_ = 0;
  std::vector<platform::Value> posted_;
};

// Signed out as the root choice reads it: no login record of a known role,
// whatever the sign-in flag says.
TEST_F(NotificationCountTest, SignedOutPostsZeroWithoutARequest) {
  // The stored state is not cleared between cases, only the posted list. The cases therefore build
  // up, from nothing, to the flag, to the flag with a record.
  struct Case {
    const char* what;
    bool flag;
    const char* loginType;  // nullptr: no record
  } cases[] = {{"nothing stored", false, nullptr},
               {"the flag alone", true, nullptr},
               {"the flag and a record of no known role", true, "Q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    posted_.clear();
    if (c.loginType) {
      auto record = LoginEntity::insertFromDictionary({{"empid", 4}});
      record->accesstoken = "t";
      record->logintype = c.loginType;
      CoreDataManager::shared().mainManagedObjectContext().saveChanges();
      // Uses the same id as the record, so the record can be found and only its role "Q" is the
      // reason for counting as signed out.
      UserDefaultsAccess::setValue(platform::Value(4), UserDefaultsKey::empId);
    }
    if (c.flag) UserDefaultsAccess::setValue(platform::Value(true), UserDefaultsKey::isUserLogin);
    NotificationCountRefresher::refreshNotificationCount();
    pump();
    EXPECT_EQ(posted_, (std::vector<platform::Value>{"0"}));
    EXPECT_EQ(server_.requestCount(), 0u);
  }
}

TEST_F(NotificationCountTest, SignedInPostsTheRepliesTotalAndNothingOnFailure) {
  signIn(3, "t", "r");
  struct Case {
    int status;
    const char* body;
    std::vector<platform::Value> expected;
  };
  // Total has to be text: "7" is posted as it is, a missing one becomes "0", and the bare number 7
  // posts nothing, just like IsSuccess false or status 500.
  const std::vector<Case> cases = {
      {200, R"({"IsSuccess":true,"Total":"7"})", {"7"}},
      {200, R"({"IsSuccess":true})", {"0"}},
      {200, R"({"IsSuccess":false,"Total":"7"})", {}},
      {200, R"({"IsSuccess":true,"Total":7})", {}},
      {500, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    posted_.clear();
    events_.clear();
    server_.clearRequests();
    server_.setReply("/api/Notification/BroadCastNotificationCount", {c.status, c.body});
    NotificationCountRefresher::refreshNotificationCount();
    // Waits for the second event, because a failed refresh posts nothing that could be waited for.
    ASSERT_TRUE(runUntil([&] { return events_.size() == 2; }));
    pump();
    // The hide must follow the show on failures too, or the indicator would stay up.
    EXPECT_EQ(events_, (std::vector<std::string>{"show", "hide"}));
    EXPECT_EQ(posted_, c.expected);
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].method, "GET");
  }
}

TEST_F(NotificationCountTest, OfflinePostsNothing) {
  signIn(3, "t", "r");
  NetworkReachability::shared().isNetworkReachable = false;
  NotificationCountRefresher::refreshNotificationCount();
  pump();
  EXPECT_TRUE(posted_.empty());
  // Being signed in is not enough: with the network marked unreachable, the refresh ends before
  // any request.
  EXPECT_EQ(server_.requestCount(), 0u);
}

}  // namespace

namespace {

TEST_F(NotificationCountTest, EnteringTheForegroundRefreshesTheCount) {
  auto& app = uikit::Application::shared();
  app.enterBackground();
  // Cleared after going to the background, so the single "0" can come only from the return to the
  // foreground. Nobody is signed in here, hence zero.
  posted_.clear();
  app.enterForeground();
  pump();
  EXPECT_EQ(posted_, (std::vector<platform::Value>{"0"}));
}

}  // namespace
