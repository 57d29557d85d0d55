/*
 * Drives the request manager end to end against a local HTTP server and checks what goes over the
 * wire, which callback runs, which alert shows and what is logged. A test stores the server's
 * address, scripts a reply, sends a request and pumps the main run loop until an outcome is
 * counted. A reply that came runs the completion, decoded or not; a failed transfer runs
 * notDelivered instead. A 401 either parks the request for a token refresh, fails it or, for
 * logout, signs the user out. Login record, user defaults and scene delegate are state shared
 * between these steps.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Facility/Network/APIManager.h"
#include "Facility/Network/ReplyLimits.h"
#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Models/GeneralResponseModel.h"
#include "Facility/Models/MDLLogin.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/UIKit/AlertController.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/FacilityTestServer.h"

using platform::Value;
using testsupport::FacilityTestServer;

namespace {

class APIManagerTest : public CoreFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the server must be running before its address is
    // stored for the requests to use.
    CoreFixture::SetUp();
    ASSERT_TRUE(server_.start());
    UserDefaultsAccess::setValue(Value(server_.baseURL()), UserDefaultsKey::serverUrl);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserInvited);
    UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isPasswordSet);
    delegate_ = connectScene();
    ASSERT_TRUE(delegate_);
  }
  void TearDown() override {
    // A reply still held ends now, within this test: heard later it would
    // land in the next test's world.
    server_.stop();
    // Drains what is still pending while the scene delegate exists; only then may it and the base
    // fixture go.
    platform::ManualClock transfers;
    EXPECT_TRUE(transfers.runUntilIdle());
    delegate_.reset();
    CoreFixture::TearDown();
  }
  // Builds the signed-in state in two places that must agree: a saved login record for employee 5,
  // and the same id in the user defaults. Without a refresh token the record's field is left
  // unset, which is how tests get a session that can't be renewed.
  void signIn(const std::string& token, const std::string& refreshToken = "") {
    auto e = LoginEntity::insertFromDictionary({{"empid", Value(5)}});
    e->accesstoken = token;
    if (!refreshToken.empty()) e->refreshtoken = refreshToken;
    e->logintype = "U";
    CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    UserDefaultsAccess::setValue(Value(5), UserDefaultsKey::empId);
  }

  // Counts the callbacks instead of flagging them, so that one run twice, or both run for one
  // request, is noticed. The response keeps the latest reply handed to the completion.
  struct Outcome {
    int completions = 0;
    int notDelivered = 0;
    std::optional<DataResponse<GeneralResponseModel>> response;
  };
  // Starts the request and returns before a reply is in; follow it with settle() or pumpUntil().
  // Both callbacks share ownership of the outcome, so one that runs after the test has let go of
  // it still has a valid object to write to.
  std::shared_ptr<Outcome> send(APIRequestPtr request) {
    auto out = std::make_shared<Outcome>();
    APIManager::sendIfReachable<GeneralResponseModel>(
        request,
        [out](DataResponse<GeneralResponseModel> r) {
          ++out->completions;
          out->response = std::move(r);
        },
        [out] { ++out->notDelivered; });
    return out;
  }
  // seconds: how long the reply may take here; a wait, not a promised bound.
  bool settle(const std::shared_ptr<Outcome>& out, double seconds = 10) {
    // Either callback ends the wait. The result is false when neither ran in time, so a request
    // that gets parked or dropped needs another condition to wait on.
    bool done = pumpUntil([&] { return out->completions + out->notDelivered > 0; }, seconds);
    // Gives a second, unwanted callback the chance to run before the test compares the counts.
    pump();
    return done;
  }
  // Null when there is no root screen, when nothing is presented, or when what is presented is not
  // an alert; tests also use the null to show that no alert came up.
  std::shared_ptr<uikit::AlertController> alertOnScreen() {
    auto root = delegate_->window()->rootViewController();
    return std::dynamic_pointer_cast<uikit::AlertController>(root ? root->presentedViewController() : nullptr);
  }

  FacilityTestServer server_;
  std::shared_ptr<SceneDelegate> delegate_;
};

TEST_F(APIManagerTest, SendsSortedFormBodyAndHeaders) {
  signIn("tok1");
  server_.setJsonReply("/api/Authenticate/AuthenticateUser", R"({"IsSuccess":true,"Message":"hi"})");
  auto out = send(APIRequest::make(APIName::Case::AuthenticateUser, HTTPMethod::POST,
                                   Value::Dictionary{{"UserName", Value("u 1")},
                                                     {"Password", Value("p&w")},
                                                     {"List", Value(Value::Array{Value(1), Value(2)})},
                                                     {"Empty", Value(Value::Array{})},
                                                     {"Flag", Value(true)}}));
  ASSERT_TRUE(settle(out));
  EXPECT_EQ(out->completions, 1);
  EXPECT_EQ(out->notDelivered, 0);
  ASSERT_TRUE(out->response->value);
  EXPECT_EQ(out->response->value->message, "hi");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/Authenticate/AuthenticateUser");
  // Keys are sorted, true is sent as 1, the list repeats its key and the empty list is left out.
  // The escaped "&" keeps the password one value.
  EXPECT_EQ(reqs[0].body, "Flag=1&List%5B%5D=1&List%5B%5D=2&Password=p%26w&UserName=u%201");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

// The test server's parser drops headers with empty values, so this one
// exchange is read raw from a socket.
std::string captureRawRequest(const std::function<void(const std::string& baseURL)>& send,
                              const std::function<bool()>& done) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port zero lets the system choose a free port; getsockname() below reads back which one, for
  // the address given to the sender.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) return "";
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string raw;
  // The exchange is served on a thread of its own, because this thread has to run the main loop
  // for the request to go out and its reply to be heard.
  std::thread server([&] {
    int c = accept(fd, nullptr, nullptr);
    char buf[4096];
    // One read may return only part of the headers, so reading goes on until the blank line that
    // ends them, or until the peer closes or the read fails.
    while (raw.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
    // The length of 2 matches the "{}" body; the write below leaves out the literal's closing NUL.
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)!write(c, reply, sizeof reply - 1);
    close(c);
  });
  send("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  platform::RunLoop::main().runUntil(done, 10);
  // The thread writes to raw without a lock, so it must have ended before raw is returned.
  server.join();
  close(fd);
  return raw;
}

TEST_F(APIManagerTest, AuthorizationIsPresentButEmptyWithoutAToken) {
  // The first pass runs with nobody signed in, the second with a token of white space only; both
  // must send the same empty header. The second pass also leaves the login record that the
  // line-break check below looks up and changes.
  for (const char* token : {"", "  \n"}) {
    if (*token) signIn(token);
    // Declared outside the sending lambda because the wait condition reads it too; it is null
    // until the request is sent, hence the check there.
    std::shared_ptr<Outcome> out;
    std::string raw = captureRawRequest(
        [&](const std::string& base) {
          UserDefaultsAccess::setValue(Value(base), UserDefaultsKey::serverUrl);
          out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
        },
        [&] { return out && out->completions + out->notDelivered > 0; });
    EXPECT_NE(raw.find("GET /api/User/Dashboard HTTP/1.1\r\n"), std::string::npos) << raw;
    // Matches the header name with the line end right after the colon, so a missing header and a
    // leftover "Bearer" both fail.
    EXPECT_NE(raw.find("\r\nAuthorization:\r\n"), std::string::npos) << "token '" << token << "': " << raw;
    EXPECT_NE(raw.find("\r\nAccept: application/json\r\n"), std::string::npos) << raw;
  }
  // A token with line breaks cannot inject headers.
  LoginEntity::findByDictionary({{"empid", Value(5)}})->accesstoken = "tok\r\nX-Evil: 1";
  CoreDataManager::shared().mainManagedObjectContext().saveChanges();
  std::shared_ptr<Outcome> out;
  std::string raw = captureRawRequest(
      [&](const std::string& base) {
        UserDefaultsAccess::setValue(Value(base), UserDefaultsKey::serverUrl);
        out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
      },
      [&] { return out && out->completions + out->notDelivered > 0; });
  // The search includes the line break in front, because the text itself does survive inside the
  // token: "tok\r\nX-Evil: 1" is sent as "tokX-Evil: 1" on the Authorization line.
  EXPECT_EQ(raw.find("\r\nX-Evil"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nAuthorization: Bearer tokX-Evil: 1\r\n"), std::string::npos) << raw;
}

TEST_F(APIManagerTest, RepliesOfEveryStatusAreDeliveredDecodedOrFailed) {
  // The body decides whether decoding succeeds, not the status: a 500 with a fitting object is
  // decoded, while a 200 with HTML or nothing and a 404 whose IsSuccess is text are not. All four
  // still reach the completion with their status.
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    bool decoded;
  } cases[] = {
      {500, R"({"IsSuccess":false,"Message":"down"})", "application/json", true},
      {200, "<html><body>Server Error</body></html>", "text/html", false},
      {200, "", "application/json", false},
      {404, R"({"IsSuccess":"yes"})", "application/json", false},
  };
  for (const auto& c : cases) {
    server_.setReply("/api/Complain/ComplainList", {c.status, c.body, c.contentType});
    auto out = send(APIRequest::make(APIName::Case::ComplainList, HTTPMethod::POST, Value::Dictionary{}));
    ASSERT_TRUE(settle(out)) << c.body;
    EXPECT_EQ(out->completions, 1) << c.body;
    EXPECT_EQ(out->notDelivered, 0);
    ASSERT_TRUE(out->response->response);
    EXPECT_EQ(out->response->response->statusCode, c.status);
    EXPECT_EQ(out->response->value.has_value(), c.decoded) << c.body;
    // Exactly one of value and error is set.
    EXPECT_EQ(out->response->error.has_value(), !c.decoded) << c.body;
  }
}

TEST_F(APIManagerTest, OfflineShowsTheAlertAndSendsNothing) {
  NetworkReachability::shared().isNetworkReachable = false;
  auto out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
  ASSERT_TRUE(settle(out));
  EXPECT_EQ(out->completions, 0);
  EXPECT_EQ(out->notDelivered, 1);
  // The server is running, so a count of zero shows that the request was held back, not that it
  // failed on the way.
  EXPECT_EQ(server_.requestCount(), 0u);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Sorry");
  EXPECT_EQ(alert->message(), APIManager::kOfflineMessage);
  EXPECT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Ok"});
}

TEST_F(APIManagerTest, ConnectionRefusedShowsTheTransportAlert) {
  // Reachability is left as it was, so the request is really tried against a port where nothing
  // listens any more.
  server_.stop();
  auto out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
  ASSERT_TRUE(settle(out));
  EXPECT_EQ(out->completions, 0);
  EXPECT_EQ(out->notDelivered, 1);
  auto alert = alertOnScreen();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Sorry");
  EXPECT_EQ(alert->message(), "Could not connect to the server.");
}

// A transfer that fails after its session ended reaches nothing: its alert
// would greet whoever signs in next, and its caller went with the session.
TEST_F(APIManagerTest, ATransferOfAnEndedSessionFailsWithoutAnAlert) {
  signIn("old", "refresh");
  server_.stop();
  // Neither callback will run here, so settle() would only time out; the log line is the sign that
  // the failure has arrived and been dropped.
  platform::LogCapture log;
  auto out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
  // Its failure reaches the main loop only after this turn.
  delegate_->clearSession();
  ASSERT_TRUE(pumpUntil([&] { return log.contains("Reply of an ended sign-in session dropped"); }));
  pump();
  EXPECT_EQ(out->completions, 0);
  EXPECT_EQ(out->notDelivered, 0);
  EXPECT_EQ(alertOnScreen(), nullptr);
}

TEST_F(APIManagerTest, UnauthorizedRequestsAreParkedForTheRefresh) {
  signIn("old", "refresh");
  server_.setReply("/api/User/Dashboard", {401, "", "application/json"});
  // The refresh stays in flight while the parked request is looked at.
  server_.holdReply("/api/Security/GetAccessToken");
  auto out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
  // Two requests at the server mean the dashboard call and the refresh it set off; waiting for
  // both keeps the checks below from running too early.
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->arrApiRequests.empty() && server_.requestCount() == 2; }));
  pump();
  EXPECT_EQ(out->completions + out->notDelivered, 0);
  ASSERT_EQ(delegate_->arrApiRequests.size(), 1u);
  // Requests and handlers are kept in two lists, so one parked request must leave one entry in
  // each.
  EXPECT_EQ(delegate_->arrResponseHandlers.size(), 1u);
  EXPECT_TRUE(delegate_->isAccessTokenApiRunning);
  EXPECT_EQ(delegate_->arrApiRequests[0]->apiName.apiCase(), APIName::Case::UserDashboard);
  EXPECT_EQ(alertOnScreen(), nullptr);

  // The parked caller keeps both callbacks: the replay hands the new reply
  // to the completion, or tells notDelivered that none came.
  HTTPExchange replay;
  // This reply is built by hand and passed straight to the parked handler, so the check doesn't
  // depend on the refresh, which is still held at the server.
  replay.response = HTTPURLResponse{200, "", {}};
  replay.data = R"({"IsSuccess":true})";
  delegate_->arrResponseHandlers[0].handler.deliver(replay, nullptr);
  EXPECT_EQ(out->completions, 1);
  ASSERT_TRUE(delegate_->arrResponseHandlers[0].notDelivered);
  // Called directly to show that it leads back to the same caller; the completion has already run
  // above, so each count ends at 1.
  delegate_->arrResponseHandlers[0].notDelivered();
  EXPECT_EQ(out->notDelivered, 1);

  // Signing out forgets the parked requests.
  delegate_->clearSession();
  EXPECT_TRUE(delegate_->arrApiRequests.empty());
  EXPECT_TRUE(delegate_->arrResponseHandlers.empty());
  EXPECT_FALSE(delegate_->isAccessTokenApiRunning);
  // Let go only after the session has been cleared, when no parked request is left for the refresh
  // reply to act on.
  server_.releaseReply("/api/Security/GetAccessToken");
}

// A 401 that no refresh can follow is a failure the caller hears at once,
// as a transfer that failed: nothing is parked, so nothing is left to be
// sent later with another user's token.
TEST_F(APIManagerTest, A401NoRefreshCanFollowShowsTheAlertAndRunsNotDeliveredOnce) {
  // The defaults describe a record with role "U" and no refresh token, so most rows need to give
  // only their name, whether to sign in, the reply body and the expected alert.
  struct Case {
    const char* name;
    bool record;
    std::string body;
    std::string alert;
    const char* loginType = "U";
    const char* refreshToken = "";
  };
  // A message in the reply is shown as it is; an empty body, a missing or blank message and a body
  // that is not JSON fall back to the fixed text, so the HTML row's token never reaches the
  // screen.
  const Case cases[] = {
      {"no login record", false, "", APIManager::kNotAuthorizedMessage},
      {"no refresh token", true, R"({"IsSuccess":false})", APIManager::kNotAuthorizedMessage},
      {"the reply's message", false, R"({"IsSuccess":false,"Message":"Wrong password"})", "Wrong password"},
      {"a blank message", true, R"({"IsSuccess":false,"Message":"  "})", APIManager::kNotAuthorizedMessage},
      {"not JSON", false, "<html>401 RefreshToken=LEAKED</html>", APIManager::kNotAuthorizedMessage},
      // A leftover record that names no role is nobody signed in, whatever
      // tokens it keeps.
      {"an older record naming no role", true, R"({"IsSuccess":false,"Message":"Wrong password"})", "Wrong password",
       "Q", "refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.record) {
      signIn("old", "");
      // The record "empid" names: the first one kept for it.
      auto record = LoginEntity::findByDictionary({{"empid", Value(5)}});
      record->logintype = c.loginType;
      // An empty entry leaves the record's own refresh token alone.
      if (*c.refreshToken) record->refreshtoken = c.refreshToken;
      CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    }
    // The server outlives the rows, so its list is emptied to make the count of 1 below belong to
    // this row alone.
    server_.clearRequests();
    server_.setReply("/api/Authenticate/AuthenticateUser", {401, c.body, "application/json"});
    auto out = send(APIRequest::make(APIName::Case::AuthenticateUser, HTTPMethod::POST,
                                     Value::Dictionary{{"UserName", Value("u")}, {"Password", Value("wrongpw")}}));
    ASSERT_TRUE(settle(out));
    EXPECT_EQ(out->completions, 0);
    EXPECT_EQ(out->notDelivered, 1);
    EXPECT_TRUE(delegate_->arrApiRequests.empty());
    EXPECT_EQ(server_.requestCount(), 1u) << "no refresh is sent";
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    EXPECT_EQ(alert->message(), c.alert);
    EXPECT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Ok"});
    // A new root takes the alert away.
    delegate_->clearSession();
  }
}

// A reply that does not decode is reported by what failed, never by its own
// bytes: a token in it must not reach the "Sorry" alert, nor so the console
// and the transcript that show the screen. The same for the refresh reply,
// whose alert the token refresh shows itself.
TEST_F(APIManagerTest, ABadReplysAlertSaysWhatFailedAndQuotesNoneOfIt) {
  // The field "says" is a part of the expected alert text, not all of it; some rows pin the exact
  // byte, others just the kind of failure.
  struct Case {
    const char* name;
    std::string body;
    const char* says;
  };
  // The object and its 70 arrays make 71 levels, past the 64 that the expected message names,
  // though the JSON itself is well formed.
  const std::string deep = "{\"AccessToken\":\"SECRET-D\",\"Other\":" + std::string(70, '[') + std::string(70, ']') + "}";
  // Byte positions count from 1. In the first row the object ends at byte 44, a space is 45, and
  // "tr" fits the literal "true" until the "a" at byte 48. In the NUL row the object is 43 bytes
  // long, which puts the NUL at 44. Changing a body moves these numbers.
  const Case cases[] = {
      {"text after a token", R"({"IsSuccess":true,"RefreshToken":"SECRET-R"} trailing SECRET-T)", "not valid JSON at byte 48: invalid literal"},
      {"a second value", R"({"AccessToken":"SECRET-A"}{"SECRET-B":1})", "not valid JSON at byte "},
      {"a NUL after a token", std::string(R"({"IsSuccess":true,"AccessToken":"SECRET-A"})") + '\0' + "SECRET-G",
       "not valid JSON at byte 44: unexpected NUL byte"},
      {"cut inside a token", R"({"IsSuccess":true,"AccessToken":"SECRET-C)", "not valid JSON at byte "},
      {"ill-formed UTF-8", "{\"AccessToken\":\"SECRET-U\",\"Message\":\"Caf\xe9 SECRET-M\"}", "ill-formed UTF-8"},
      {"a control character", "{\"RefreshToken\":\"SECRET-K\x01\"}", "control character"},
      {"a number out of range", R"({"AccessToken":"SECRET-N","EmpId":1e999999})", "number out of range"},
      {"single quotes", R"({'AccessToken':'SECRET-Q'})", "not valid JSON at byte 2"},
      {"a key of the wrong type", R"({"AccessToken":"SECRET-W","EmpId":"SECRET-E"})", "EmpId: expected integer, got text"},
      {"a nested wrong type", R"({"access_token":["SECRET-L"],"IsSuccess":"SECRET-S"})", "expected "},
      {"nested too deep", deep, "nested deeper than 64 levels"},
      {"an HTML page", "<html>RefreshToken=SECRET-H</html>", "not valid JSON at byte 1"},
  };
  // Shared by both loops. An ASSERT in here leaves only the lambda, so the calling loop goes on to
  // its next row.
  auto expectAlertWithout = [&](const Case& c) {
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    const std::string message = alert->message().value_or("");
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // "SECRET" covers the planted tokens; the other words are from the bodies' plain text, since
    // no part of a reply may be quoted, secret or not.
    for (const char* bytes : {"SECRET", "Caf", "trailing", "html"}) {
      EXPECT_EQ(message.find(bytes), std::string::npos) << message;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply("/api/Authenticate/AuthenticateUser", {200, c.body, "application/json"});
    bool heard = false;
    APIManager::sendIfReachable<MDLLogin>(
        APIRequest::make(APIName::Case::AuthenticateUser, HTTPMethod::POST, Value::Dictionary{}),
        [&heard](DataResponse<MDLLogin> response) {
          heard = true;
          // As the sign-in screen reports it.
          showResponseErrorAlert(nullptr, std::nullopt, {AAction::Ok}, nullptr, response);
        });
    ASSERT_TRUE(pumpUntil([&] { return heard; }));
    pump();
    expectAlertWithout(c);
    // Takes this row's alert away, so that the next row can't pass by finding an old one.
    delegate_->clearSession();
  }
  for (const Case& c : cases) {
    if (std::string(c.name) == "a key of the wrong type") continue;  // a fine token reply
    SCOPED_TRACE(std::string("refresh: ") + c.name);
    // Needed on each pass, because the clearSession() at the end of the last one ended the
    // session. The refresh token is what lets the 401 below lead to a refresh.
    signIn("old", "refresh");
    server_.setReply("/api/User/Dashboard", {401, "", "application/json"});
    server_.setReply("/api/Security/GetAccessToken", {200, c.body, "application/json"});
    // The outcome is not looked at: the refresh shows the alert itself, and that is what the wait
    // below looks for.
    send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
    ASSERT_TRUE(pumpUntil([&] { return alertOnScreen() != nullptr; }));
    pump();
    expectAlertWithout(c);
    delegate_->clearSession();
  }
}

TEST_F(APIManagerTest, UnauthorizedLogoutSignsOut) {
  signIn("tok");
  UserDefaultsAccess::setValue(Value(true), UserDefaultsKey::isUserLogin);
  pump();
  server_.setReply("/api/Security/Logout", {401, "", "application/json"});
  auto out = send(APIRequest::make(APIName::Case::Logout, HTTPMethod::GET));
  // A 401 to logout runs neither callback, so the wait is for the employee id to vanish from the
  // user defaults.
  ASSERT_TRUE(pumpUntil([&] { return !UserDefaultsAccess::getInt(UserDefaultsKey::empId); }));
  pump();
  EXPECT_EQ(out->completions + out->notDelivered, 0);
  EXPECT_FALSE(UserDefaultsAccess::isSet(UserDefaultsKey::isUserLogin));
  EXPECT_TRUE(delegate_->arrApiRequests.empty());
  EXPECT_EQ(rootScreenName(), "LandingVC");
  // The login record stays in the store.
  EXPECT_TRUE(LoginEntity::findByDictionary({{"empid", Value(5)}}));
}

TEST_F(APIManagerTest, LogMasksSecretsAndShortensLongValues) {
  signIn("bearer-secret");
  server_.setJsonReply("/api/Authenticate/AuthenticateUser",
                       R"({"IsSuccess":true,"AccessToken":"reply-access","RefreshToken":"reply-refresh",)"
                       R"("ApiKey":"reply-key","Message":"fine"})");
  platform::LogCapture log;
  // Long enough that the log must replace it by its size, which is the "(2000 bytes)" looked for
  // below.
  std::string photo(2000, 'Q');
  auto out = send(APIRequest::make(APIName::Case::AuthenticateUser, HTTPMethod::POST,
                                   Value::Dictionary{{"UserName", Value("alice")},
                                                     {"Password", Value("pw-secret")},
                                                     {"StrImgupload", Value(Value::Array{Value(photo)})}}));
  ASSERT_TRUE(settle(out));
  // All lines are joined so that one search covers the whole log, whichever line a secret might
  // turn up in.
  std::string all;
  for (const auto& line : log.lines()) all += line + "\n";
  for (const char* secret : {"pw-secret", "bearer-secret", "reply-access", "reply-refresh", "reply-key"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(all.find(photo), std::string::npos);
  EXPECT_NE(all.find("(2000 bytes)"), std::string::npos);
  // Guards against passing with an empty log: the labels and harmless values must be there, and
  // the Authorization header must appear with its value masked, not be left out.
  for (const char* label : {"METHOD..: POST", "URL.....: ", "STATUS..: 200", "params:  [", "BODY....: Optional(",
                            "HEADERS....: [\"Accept\": \"application/json\", \"Authorization\": \"***\"]",
                            "Response: ", "- - - - -- api url: ", "Json String: ", "alice", "fine"}) {
    EXPECT_NE(all.find(label), std::string::npos) << label;
  }
  // The request itself carries everything.
  EXPECT_NE(server_.requests().at(0).body.find("pw-secret"), std::string::npos);
}

// The log reads the reply before the decoder does; a reply nested far past
// what the decoder reads used to end the program there.
TEST_F(APIManagerTest, ADeeplyNestedReplyFailsToDecodeLikeAnyBadReply) {
  // Well-formed JSON of 240000 bytes, the size that both expected log lines report in place of the
  // body.
  const std::string body = std::string(120000, '[') + std::string(120000, ']');
  server_.setJsonReply("/api/Security/VerifySecurityCode", body);
  platform::LogCapture log;
  auto out = send(APIRequest::make(APIName::Case::VerifySecurityCode, HTTPMethod::POST,
                                   Value::Dictionary{{"SecurityCode", Value("code")}}));
  ASSERT_TRUE(settle(out));
  EXPECT_EQ(out->completions, 1);
  EXPECT_EQ(out->notDelivered, 0);
  EXPECT_FALSE(out->response->value);
  EXPECT_TRUE(out->response->error);
  EXPECT_TRUE(log.contains("[Body]: <not JSON: 240000 bytes of \"application/json\">"));
  EXPECT_TRUE(log.contains("Json String: success(<not JSON: 240000 bytes"));
}

TEST_F(APIManagerTest, AReplyThatIsNotJsonKeepsItsTokensOutOfTheLog) {
  signIn("tok");
  // The lone byte E9 is not valid UTF-8, so the reply doesn't count as JSON although it looks like
  // it. Masking by key can't be relied on then, so the log gives the size and leaves out the text
  // with its tokens.
  server_.setJsonReply("/api/Authenticate/AuthenticateUser",
                       "{\"IsSuccess\":true,\"Message\":\"Caf\xe9\",\"AccessToken\":\"LEAKED-A\","
                       "\"RefreshToken\":\"LEAKED-R\"}");
  platform::LogCapture log;
  auto out = send(APIRequest::make(APIName::Case::AuthenticateUser, HTTPMethod::POST,
                                   Value::Dictionary{{"UserName", Value("alice")}}));
  ASSERT_TRUE(settle(out));
  EXPECT_EQ(out->completions, 1);
  EXPECT_FALSE(out->response->value);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("LEAKED"), std::string::npos) << line;
  EXPECT_TRUE(log.contains("Response: [Status]: 200 [Body]: <not JSON: "));
}

// A body over the limit is never read whole: the caller hears a transport
// failure with its alert, as for any reply that did not come.
TEST_F(APIManagerTest, LargeRepliesAreDeliveredUpToTheLimitAndFailInTransportPastIt) {
  struct Case {
    std::size_t bytes;
    bool delivered;
  };
  // One body of 4 MiB that must arrive, and one a single byte over the limit, the smallest that
  // must fail.
  for (const Case& c : {Case{4u << 20, true}, Case{ReplyLimits::kMaxBodyBytes + 1, false}}) {
    SCOPED_TRACE(c.bytes);
    const std::string prefix = R"({"IsSuccess":true,"ImageUpload":[")";
    const std::string suffix = R"("]})";
    // The filler makes up the difference, so the body is exactly c.bytes long: for 4194304 bytes,
    // less a prefix of 34 and a suffix of 3, it is 4194267 letters.
    std::string body = prefix + std::string(c.bytes - prefix.size() - suffix.size(), 'Q') + suffix;
    server_.setJsonReply("/api/Complain/CloseComplainGet", std::move(body));
    platform::LogCapture log;
    auto out = send(APIRequest::make(APIName::Case::CloseComplainGet, HTTPMethod::POST,
                                     Value::Dictionary{{"ID", Value("7")}}));
    // Megabytes through the reply's reading, parsing and log take seconds
    // under the thread sanitizer on a busy machine.
    ASSERT_TRUE(settle(out, 120));
    EXPECT_EQ(out->completions, c.delivered ? 1 : 0);
    EXPECT_EQ(out->notDelivered, c.delivered ? 0 : 1);
    if (c.delivered) {
      ASSERT_TRUE(out->response->value);
      EXPECT_EQ(out->response->value->isSuccess, true);
      EXPECT_EQ(alertOnScreen(), nullptr);
      continue;
    }
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Sorry");
    EXPECT_NE(alert->message().value_or("").find("larger than " + std::to_string(ReplyLimits::kMaxBodyBytes) + " bytes"),
              std::string::npos)
        << alert->message().value_or("");
    // Status 0 stands for a transfer that gave no usable response, even though the server did
    // answer.
    EXPECT_TRUE(log.contains("STATUS..: 0"));
    // No piece of the refused body may reach the log either.
    EXPECT_FALSE(log.contains("QQQQ"));
  }
}

TEST_F(APIManagerTest, RequestWithoutParametersLogsAnEmptyDictionaryAndNil) {
  server_.setJsonReply("/api/User/Dashboard", R"({"IsSuccess":true})");
  platform::LogCapture log;
  auto out = send(APIRequest::make(APIName::Case::UserDashboard, HTTPMethod::GET));
  ASSERT_TRUE(settle(out));
  // Missing parameters are logged as an empty dictionary, but the body as nil, which keeps "no
  // body" apart from an empty one.
  EXPECT_TRUE(log.contains("params:  [:]"));
  EXPECT_TRUE(log.contains("BODY....: nil"));
}

}  // namespace
