// Key set-up against a local stand-in of the web service.
#include "BleTestFixture.h"
#include "Facility/BLE+MainMethods/DeviceConstant.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Storage/SignInSession.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/FacilityTestServer.h"

namespace {

// Checks how the engine obtains its encryption key: a POST to the service, a test of the replied
// key, storage in the user defaults and the keychain, and one report. A test prepares a reply,
// starts the set-up and lets the main loop run until an event arrives. Where silence is the right
// outcome there is nothing to wait for, so a test first sees the request arrive and then gives the
// reply a fixed time. A usable stored key stops the request altogether, so cases that expect a
// request need the defaults free of one.
testsupport::FacilityTestServer::Reply MakeReply(int status, std::string body,
                                               std::string type = "application/json") {
  testsupport::FacilityTestServer::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(type);
  return reply;
}

class KeySetupTest : public BleTest {
 protected:
  // False when nothing was reported within 10 s, which is why callers assert it before they read
  // events[0].
  bool waitForEvent() {
    return clock_->runUntil([&] { return !delegate_->events.empty(); }, 10.0);
  }
  // Waits for the request and then for the reply to reach the main loop.
  void settle(std::size_t requests = 1) {
    // The number is the total since the server started, not since the last call. A failed
    // assertion here leaves just this helper; the calling test goes on.
    ASSERT_TRUE(server_.waitForRequests(requests, 5.0));
    // The condition is never met, so the loop runs for the whole 0.3 s. That gives an unwanted
    // report the chance to appear.
    clock_->runUntil([] { return false; }, 0.3);
  }
  void SetUp() override {
    BleTest::SetUp();
    // A fatal failure during set-up keeps the test body from running against a server that is not
    // there.
    ASSERT_TRUE(server_.start());
  }
  testsupport::FacilityTestServer server_;
  // The engine appends this to the base URL as it stands, leading slash included.
  static constexpr const char* kPath = "/api/Facility/Init";
};

TEST_F(KeySetupTest, SuccessStoresTheKeyInBothPlacesAndReports) {
  server_.setReply(kPath, MakeReply(200, R"({"key":"00112233445566778899aabbccddeeff","isSuccess":true,"message":"ok"})"));
  // Has to exist before the request is made, as the checks at the end look for lines logged while
  // the reply is handled.
  platform::LogCapture capture;
  // Switched off beforehand, so that finding it on later shows that the successful set-up turned
  // it on.
  engine_->isTapAndGoEnabled = false;
  engine_->initSdkWithApiURL(server_.baseURL(), "api-key-1");
  ASSERT_TRUE(waitForEvent());
  EXPECT_EQ(delegate_->events[0].kind, "initSuccess");
  EXPECT_EQ(delegate_->events[0].message, "SDK initialised successfully");
  EXPECT_TRUE(engine_->isTapAndGoEnabled);
  // The two copies live under separate names, one for the defaults and one for the keychain, so
  // both are read back.
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::encryptionKey), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(KeychainHelper::shared().load(DeviceConstant::encryptionKey), "00112233445566778899aabbccddeeff");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"key":"api-key-1"})");
  EXPECT_EQ(requests[0].header("content-type").value_or(""), "application/json");
  // The key never reaches the log.
  EXPECT_FALSE(capture.contains("00112233445566778899aabbccddeeff"));
  // The log mentions the key by its length alone: 32 hex digits give "32 characters".
  EXPECT_TRUE(capture.contains("Response is: key received, 32 characters"));
}

TEST_F(KeySetupTest, UsableStoredKeyStaysSilentAndUnusableOneIsFetchedAgain) {
  server_.setReply(kPath, MakeReply(200, R"({"key":"ffeeddccbbaa99887766554433221100"})"));
  // A usable key is already there, so neither the address nor the API key passed below matters.
  defaults().setString(kServerKey, TarneloBLEKeys::encryptionKey);
  engine_->initSdkWithApiURL(server_.baseURL(), "wrong");
  // Neither a request nor a report is expected, so there is nothing to wait for except time.
  clock_->runUntil([] { return false; }, 0.3);
  EXPECT_TRUE(delegate_->events.empty());
  EXPECT_EQ(server_.requestCount(), 0u);

  // Two characters cannot serve as a key. The engine treats the value as absent and replaces it
  // with the fetched one.
  defaults().setString("12", TarneloBLEKeys::encryptionKey);
  engine_->initSdkWithApiURL(server_.baseURL(), "k");
  ASSERT_TRUE(waitForEvent());
  EXPECT_EQ(delegate_->events[0].kind, "initSuccess");
  EXPECT_EQ(defaults().stringObjectForKey(TarneloBLEKeys::encryptionKey), "ffeeddccbbaa99887766554433221100");
}

TEST_F(KeySetupTest, BadUrlIs13AndNothingIsSent) {
  // The space makes the address unusable. The failure is reported within the call, so it can be
  // checked without running the loop.
  engine_->initSdkWithApiURL("http://bad host", "k");
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"initFailure:13"});
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(KeySetupTest, TrailingSlashStillSends) {
  // The base URL's final slash and the path's leading one are both kept, so the reply is
  // registered under the doubled slash.
  server_.setReply("//api/Facility/Init", MakeReply(200, R"({"key":"00112233445566778899aabbccddeeff"})"));
  engine_->initSdkWithApiURL(server_.baseURL() + "/", "k");
  ASSERT_TRUE(waitForEvent());
  EXPECT_EQ(server_.requests().at(0).path, "//api/Facility/Init");
}

TEST_F(KeySetupTest, FailuresAre21) {
  // A refused reply, an empty one and one a NUL byte cuts short have no
  // transport reason.
  const std::string keyReply = R"({"key":"00112233445566778899aabbccddeeff"})";
  // The third body starts with a complete, usable reply. If reading stopped at the NUL, the key in
  // front of it would be accepted.
  for (auto reply : {MakeReply(500, "down", "text/plain"), MakeReply(200, ""),
                     MakeReply(200, keyReply + std::string(1, '\0') + "trailing")}) {
    delegate_->events.clear();
    server_.setReply(kPath, reply);
    engine_->initSdkWithApiURL(server_.baseURL(), "k");
    ASSERT_TRUE(waitForEvent());
    EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"initFailure:21"});
    // The service gave no transport error, so the general text is used.
    EXPECT_EQ(delegate_->events[0].error->errorMessage(),
              "Error in initializing sdk: Something went wrong, Please try again");
    // Also keeps the loop honest: a stored key would make the next round send nothing.
    EXPECT_FALSE(defaults().objectForKey(TarneloBLEKeys::encryptionKey).has_value());
  }

  delegate_->events.clear();
  // The address is taken while the server runs; once it has stopped, the connection itself fails.
  std::string url = server_.baseURL();
  server_.stop();
  engine_->initSdkWithApiURL(url, "k");
  ASSERT_TRUE(waitForEvent());
  EXPECT_EQ(delegate_->summary(), std::vector<std::string>{"initFailure:21"});
  // Here the transport has a reason of its own, which takes the place of the general text.
  EXPECT_NE(delegate_->events[0].error->errorMessage(),
            "Error in initializing sdk: Something went wrong, Please try again");
  EXPECT_FALSE(defaults().objectForKey(TarneloBLEKeys::encryptionKey).has_value());
}

// A reply with no key says nothing; one whose key cannot encrypt a frame is
// a failed set-up, and neither stores anything.
TEST_F(KeySetupTest, ARepliedKeyIsStoredOnlyWhenItIsUsable) {
  struct Case {
    const char* body;
    std::vector<std::string> reported;
  };
  // A null, empty or missing key stays silent. The others fail for their content: "abc" and the
  // 16-digit key are too short, while "zz..." has 32 characters but is not hex.
  const std::vector<Case> cases{
      {R"({"key":null,"isSuccess":true})", {}},
      {R"({"key":""})", {}},
      {R"({})", {}},
      {R"({"key":"abc","isSuccess":true})", {"initFailure:21"}},
      {R"({"key":"0011223344556677"})", {"initFailure:21"}},
      {R"({"key":"zz112233445566778899aabbccddeeff"})", {"initFailure:21"}},
      {R"({"key":"                                "})", {"initFailure:21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    delegate_->events.clear();
    server_.setReply(kPath, MakeReply(200, c.body));
    // The server counts requests across the cases, so each round waits for one more than it
    // started with.
    std::size_t before = server_.requestCount();
    engine_->initSdkWithApiURL(server_.baseURL(), "k");
    settle(before + 1);
    // Fatal, because the message check below reads events[0], which exists only if the expected
    // failure was reported.
    ASSERT_EQ(delegate_->summary(), c.reported);
    if (!c.reported.empty()) {
      EXPECT_EQ(delegate_->events[0].error->errorMessage(),
                "Error in initializing sdk: the key in the reply is not usable");
    }
    EXPECT_FALSE(defaults().objectForKey(TarneloBLEKeys::encryptionKey).has_value());
    EXPECT_EQ(KeychainHelper::shared().load(DeviceConstant::encryptionKey), std::nullopt);
  }
}

// The key is asked for with the signed-in user's API key. A reply that comes
// after that sign-in ended (a sign-out, another sign-in) stores nothing and
// reports to nobody.
TEST_F(KeySetupTest, AReplyAfterTheSignInEndedStoresNothing) {
  server_.setReply(kPath, MakeReply(200, R"({"key":"00112233445566778899aabbccddeeff"})"));
  // The reply is held at the server, so the sign-in can end while the request is still open.
  server_.holdReply(kPath);
  engine_->initSdkWithApiURL(server_.baseURL(), "api-key-1");
  // The request must have left before the session moves on; otherwise this would test a set-up
  // begun after the sign-in ended.
  ASSERT_TRUE(server_.waitForRequests(1, 5.0));
  SignInSession::advance();
  // Capturing starts after the session ended and before the reply is released, so the awaited log
  // line comes from the late reply.
  platform::LogCapture capture;
  server_.releaseReply(kPath);
  // Nothing is stored or reported, so this log line is the one sign that the reply was handled.
  ASSERT_TRUE(clock_->runUntil([&] { return capture.contains("ended sign-in session"); }, 10.0));
  // Gives a report queued behind the log line time to arrive before its absence is checked.
  clock_->runUntil([] { return false; }, 0.3);
  EXPECT_TRUE(delegate_->events.empty());
  EXPECT_FALSE(defaults().objectForKey(TarneloBLEKeys::encryptionKey).has_value());
  EXPECT_EQ(KeychainHelper::shared().load(DeviceConstant::encryptionKey), std::nullopt);
}

}  // namespace
