// Replies are read (decoded, their log text built) off the main loop, on the
// web client's reply queue: the main loop keeps turning meanwhile, the
// callers still hear the replies in the order they arrived, and a quit gives
// up a reply being read instead of waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Facility/Network/HTTPSession.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/FacilityTestServer.h"

namespace {

using Reply = testsupport::FacilityTestServer::Reply;

// A read that waits for the test: the gate is opened from the main loop, or
// it gives up after a while so a broken build fails instead of hanging.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  bool waitOpen() {
    entered = true;
    for (int i = 0; i < 10000 && !open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return open;
  }
};

class ReplyReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    server_.setDefaultReply(Reply(200, R"({"IsSuccess":true})"));
  }
  HTTPTransfer get(const std::string& path) {
    HTTPTransfer transfer;
    transfer.method = "GET";
    transfer.url = server_.baseURL() + path;
    transfer.timeoutSeconds = 10;
    return transfer;
  }
  static bool runUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 10); }
  testsupport::FacilityTestServer server_;
};

TEST_F(ReplyReadingTest, AReplyIsReadOffTheMainLoopWhileItKeepsTurning) {
  auto gate = std::make_shared<Gate>();
  std::optional<bool> readOnMain;
  std::shared_ptr<std::string> heard;
  HTTPSession::shared().perform(
      get("/reply"),
      [gate, &readOnMain](HTTPExchange& exchange, const std::stop_token&) -> std::shared_ptr<void> {
        readOnMain = platform::RunLoop::isMainThread();
        // Opened only by a block of the main loop.
        if (!gate->waitOpen()) return nullptr;
        return std::make_shared<std::string>(std::move(exchange.data));
      },
      [&heard](HTTPExchange, std::shared_ptr<void> read) {
        heard = read ? std::static_pointer_cast<std::string>(read) : std::make_shared<std::string>("<none>");
      });
  ASSERT_TRUE(runUntil([&] { return gate->entered.load(); }));
  platform::RunLoop::main().async([gate] { gate->open = true; });
  ASSERT_TRUE(runUntil([&] { return heard != nullptr; }));
  EXPECT_EQ(readOnMain, false);
  EXPECT_EQ(*heard, R"({"IsSuccess":true})");
}

TEST_F(ReplyReadingTest, CallersHearTheRepliesInTheOrderTheyArrived) {
  auto gate = std::make_shared<Gate>();
  std::vector<std::string> reads;  // written on the reply queue, read once it is done
  std::vector<std::string> heard;
  auto reader = [gate, &reads](std::string tag) {
    return [gate, &reads, tag](HTTPExchange&, const std::stop_token&) -> std::shared_ptr<void> {
      if (tag == "first") gate->waitOpen();
      reads.push_back(tag);
      return nullptr;
    };
  };
  auto note = [&heard](std::string tag) { return [&heard, tag](HTTPExchange, std::shared_ptr<void>) { heard.push_back(tag); }; };
  HTTPSession::shared().perform(get("/first"), reader("first"), note("first"));
  ASSERT_TRUE(runUntil([&] { return gate->entered.load(); }));
  // The second reply arrives while the first is still being read.
  HTTPSession::shared().perform(get("/second"), reader("second"), note("second"));
  ASSERT_TRUE(server_.waitForRequests(2, 5));
  // Time for its outcome to reach the reply queue; no outcome may overtake.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(heard.empty());
  gate->open = true;
  ASSERT_TRUE(runUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(reads, (std::vector<std::string>{"first", "second"}));
}

// At quit a reply being read is given up, and a transfer still running ends
// cancelled: both callers hear a cancelled transfer, nothing read. Transfers
// started afterwards run as usual.
TEST_F(ReplyReadingTest, QuitGivesUpTheReplyBeingReadAndTheTransfersRunning) {
  server_.holdReply("/held");
  std::atomic<bool> reading{false};
  std::atomic<bool> sawStop{false};
  std::optional<HTTPExchange> read, held;
  bool readHadResult = true;
  HTTPSession::shared().perform(
      get("/read"),
      [&reading, &sawStop](HTTPExchange&, const std::stop_token& stop) -> std::shared_ptr<void> {
        reading = true;
        for (int i = 0; i < 10000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = stop.stop_requested();
        return std::make_shared<int>(1);
      },
      [&](HTTPExchange exchange, std::shared_ptr<void> made) {
        readHadResult = made != nullptr;
        read = std::move(exchange);
      });
  HTTPSession::shared().perform(get("/held"), [&](HTTPExchange exchange) { held = std::move(exchange); });
  ASSERT_TRUE(runUntil([&] { return reading.load() && server_.requestCount() == 2; }));
  HTTPSession::shared().cancelAll();
  ASSERT_TRUE(runUntil([&] { return read && held; }));
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(readHadResult);
  const std::string cancelled = std::string("The network connection failed: ") + HTTPSession::kGivenUp;
  EXPECT_FALSE(read->response.has_value());
  EXPECT_EQ(read->transportError, cancelled);
  EXPECT_FALSE(held->response.has_value());
  EXPECT_EQ(held->transportError, cancelled);
  server_.releaseReply("/held");

  std::optional<HTTPExchange> later;
  HTTPSession::shared().perform(get("/later"), [&](HTTPExchange exchange) { later = std::move(exchange); });
  ASSERT_TRUE(runUntil([&] { return later.has_value(); }));
  ASSERT_TRUE(later->response.has_value());
  EXPECT_EQ(later->response->statusCode, 200);
}

}  // namespace
