// The utilities library's network client against the TLS collector.
#include "Platform/TrivandelUtilities/TVUNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "tests/support/MeasurementCollector.h"

namespace {

using platform::Bytes;
using platform::Deployment;
using platform::TVUHTTPResponse;
using platform::TVUNetwork;
using platform::Value;
using testsupport::MeasurementCollector;
using Route = MeasurementCollector::Route;

// Polls every 5 ms, for conditions that nothing signals, such as the end of an upload. The
// predicate is tried before the clock is looked at, so one that already holds succeeds whatever
// the limit. The steady clock keeps changes of the system time from stretching or cutting the
// wait.
template <typename Predicate>
bool WaitUntil(Predicate predicate, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Everything the completions of one test saw.
class Completions {
 public:
  struct Call {
    std::optional<TVUHTTPResponse> response;
    Bytes body;
    std::optional<platform::Status> error;
    // Whether the completion ran on the queue it was made for; false if it was made without one.
    bool onQueue = false;
  };
  // The completion keeps a pointer to this object, so the object must outlive the requests it is
  // used for; tag and queue are copied in. Calls are appended, not overwritten, so a completion
  // that runs twice leaves two entries and fails the tests' size check.
  TVUNetwork::Completion make(const std::string& tag, const platform::DispatchQueuePtr& queue) {
    return [this, tag, queue](std::optional<TVUHTTPResponse> response, Bytes body,
                              std::optional<platform::Status> error) {
      std::lock_guard<std::mutex> lock(mu_);
      calls_[tag].push_back({std::move(response), std::move(body), std::move(error), queue && queue->isCurrent()});
      cv_.notify_all();
    };
  }
  // Returns true at the first call for the tag and false when the time is up. It says nothing
  // about a second call, which is why tests look at calls() afterwards. Looking up a new tag
  // inserts an empty entry, so even this test of the map needs the lock.
  bool waitFor(const std::string& tag, double seconds = 30) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !calls_[tag].empty(); });
  }
  // Returns a copy, so a test can inspect it without the lock while other completions still
  // arrive.
  std::vector<Call> calls(const std::string& tag) {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_[tag];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<Call>> calls_;
};

// Keeps each line's level, code and message under a lock, since lines may be logged from another
// thread while the test reads them. The message arguments are dropped because the tests find lines
// by code.
class RecordingLogger : public platform::TVUNetworkLoggerDelegate {
 public:
  struct Line {
    int level;
    int code;
    std::string message;
  };
  void TVUNetwork_logWithLevel(int level, int code, const std::string& message,
                               const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back({level, code, message});
  }
  // One comparison with the result checks both the number of lines and their levels: {3, 3} means
  // two lines with this code, each at level 3.
  std::vector<int> levelsOf(int code) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<int> out;
    for (const auto& line : lines_) {
      if (line.code == code) out.push_back(line.level);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Line> lines_;
};

class CountingReachabilityDelegate : public platform::TVUNetworkReachabilityDelegate {
 public:
  void reachabilityDidChange() override { ++calls; }
  // Atomic because the test polls it while the delegate may be called on another thread.
  std::atomic<int> calls{0};
};

class TVUNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collector has to run first: the deployment list below needs its address and its
    // certificate file.
    ASSERT_TRUE(collector_.start());
    useDeployment(Value::Dictionary{{Deployment::kMeasurementServiceHostKey, Value(collector_.hostAndPort())},
                                    {Deployment::kTrustedCertificatesFileKey, Value(collector_.certificateFile())}});
  }
  void TearDown() override {
    // The variable goes before the reset, so that a deployment read afterwards does not lead back
    // to this test's file.
    platform::ProcessInfo::processInfo().setEnvironmentValueForTesting(Deployment::kEnvironmentVariable, std::nullopt);
    Deployment::resetForTesting();
  }
  // Points the deployment list at these values (none: the shipped ones).
  void useDeployment(const std::optional<Value::Dictionary>& values) {
    std::string path;
    if (values) {
      path = root_.path() + "/deployment.plist";
      ASSERT_TRUE(platform::PropertyList::writeFile(path, Value(*values)).ok());
    }
    // The order counts: the file is complete before the variable names it, and the reset comes
    // last so that the next look at the deployment sees the new values.
    platform::ProcessInfo::processInfo().setEnvironmentValueForTesting(Deployment::kEnvironmentVariable, path);
    Deployment::resetForTesting();
  }
  std::shared_ptr<TVUNetwork> network() {
    // A steady source, so no test depends on the machine's interfaces.
    auto reachability = std::make_shared<platform::NetworkReachabilityManager>(
        [] { return platform::ReachabilityStatus::kReachableEthernetOrWiFi; });
    return std::make_shared<TVUNetwork>(collector_.hostAndPort(), reachability);
  }

  platform::TemporaryDataRoot root_;
  MeasurementCollector collector_;
  platform::DispatchQueuePtr queue_ = platform::DispatchQueue::create("tvu-network-test");
  Completions completions_;
};

TEST_F(TVUNetworkTest, TrustsTheDeploymentCertificateOnlyForTheHostsItNames) {
  const std::string named = collector_.hostAndPort();
  const Value file(collector_.certificateFile());
  struct Case {
    const char* what;
    std::optional<Value::Dictionary> deployment;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"measurement host",
       Value::Dictionary{{Deployment::kMeasurementServiceHostKey, Value(named)},
                         {Deployment::kTrustedCertificatesFileKey, file}},
       true},
      {"ads conversion host",
       Value::Dictionary{{Deployment::kAdsConversionServiceHostKey, Value(named)},
                         {Deployment::kTrustedCertificatesFileKey, file}},
       true},
      {"search-ads host",
       Value::Dictionary{{Deployment::kSearchAdsAttributionServiceHostKey, Value("127.0.0.1")},
                         {Deployment::kTrustedCertificatesFileKey, file}},
       true},
      {"certificate without the host", Value::Dictionary{{Deployment::kTrustedCertificatesFileKey, file}}, false},
      {"host of another port",
       Value::Dictionary{{Deployment::kMeasurementServiceHostKey, Value("127.0.0.1:1")},
                         {Deployment::kTrustedCertificatesFileKey, file}},
       false},
      {"host without a certificate", Value::Dictionary{{Deployment::kMeasurementServiceHostKey, Value(named)}}, false},
      {"shipped deployment", std::nullopt, false},
  };
  for (const auto& c : cases) {
    useDeployment(c.deployment);
    // Made after the deployment has changed and anew for each case, so no connection or trust
    // decision is carried over from the case before.
    auto client = network();
    const std::string session =
        client->postURL(collector_.baseURL() + "/a", Bytes{1, 2, 3}, queue_, false, completions_.make(c.what, queue_));
    // Untrusted cases get a session too: the certificate is judged during the TLS handshake, after
    // the request has started, so the refusal arrives through the completion.
    EXPECT_FALSE(session.empty()) << c.what;
    ASSERT_TRUE(completions_.waitFor(c.what)) << c.what;
    client.reset();  // waits for the request
    // An empty block run with sync waits for what was queued before it, so a second completion for
    // this case would be in the list by the time it is counted.
    queue_->sync([] {});
    const auto calls = completions_.calls(c.what);
    ASSERT_EQ(calls.size(), 1u) << c.what;
    if (c.trusted) {
      ASSERT_TRUE(calls[0].response) << c.what << ": " << (calls[0].error ? calls[0].error->message() : "");
      EXPECT_EQ(calls[0].response->statusCode, platform::kTVUNetworkHTTPStatusNoContent) << c.what;
    } else {
      EXPECT_FALSE(calls[0].response) << c.what;
      EXPECT_TRUE(calls[0].error) << c.what;
    }
  }
  // Three of the seven cases are trusted. The other four must fail before their request reaches
  // the collector, or this count would be higher.
  EXPECT_EQ(collector_.requests().size(), 3u);
}

TEST_F(TVUNetworkTest, ShippedInvalidHostFailsAtOnceWithoutASession) {
  useDeployment(std::nullopt);
  auto client = network();
  auto logger = std::make_shared<RecordingLogger>();
  client->setLoggerDelegate(logger);
  const std::string host = Deployment::measurementServiceHost();
  // Guards the premise of the test: .invalid is a reserved top-level domain that does not resolve,
  // so nothing here depends on an outside server.
  ASSERT_NE(host.find(".invalid"), std::string::npos);
  // An empty session says that no transfer was started. The completion still runs, once and with
  // an error, so a caller that relies on it alone is not left waiting.
  EXPECT_EQ(client->postURL("https://" + host + "/a", Bytes{1}, queue_, false, completions_.make("post", queue_)), "");
  EXPECT_EQ(client->getURL("https://" + host + "/config/app/1:2:ios:3?a=b", {}, queue_, false,
                           completions_.make("get", queue_)),
            "");
  EXPECT_FALSE(client->hasUploadInProgress());
  // No waitFor is needed: the completions must already be queued when postURL and getURL return,
  // and this lets them run.
  queue_->sync([] {});
  for (const char* tag : {"post", "get"}) {
    const auto calls = completions_.calls(tag);
    ASSERT_EQ(calls.size(), 1u) << tag;
    EXPECT_TRUE(calls[0].onQueue) << tag;
    EXPECT_FALSE(calls[0].response) << tag;
    EXPECT_TRUE(calls[0].error) << tag;
  }
  // One failure line for the post and one for the get, both at level 3.
  EXPECT_EQ(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestFailed), (std::vector<int>{3, 3}));
}

TEST_F(TVUNetworkTest, ReplyBodyOverSixtyFourMebibytesIsAnError) {
  constexpr std::size_t kCap = 64u * 1024 * 1024;
  struct Case {
    std::size_t size;
    bool chunked;
    bool accepted;
  };
  // The limit itself, 67108864 bytes, is accepted, and one byte more is not. The oversized reply
  // is tried in two forms because a Content-Length announces the size before the body, while a
  // chunked reply gives no total and can be caught only as the data arrives.
  const std::vector<Case> cases = {{kCap, false, true}, {kCap + 1, false, false}, {kCap + 1, true, false}};
  auto client = network();
  for (const auto& c : cases) {
    MeasurementCollector::Reply reply;
    reply.status = 200;
    reply.body.assign(c.size, 'z');
    reply.chunked = c.chunked;
    collector_.queueReply(Route::kConfig, std::move(reply));
    const std::string tag = std::to_string(c.size) + (c.chunked ? " chunked" : "");
    EXPECT_FALSE(client->getURL(collector_.baseURL() + "/config/app/x", {}, queue_, false,
                                completions_.make(tag, queue_))
                     .empty());
    // Given twice the usual time because the reply is 64 MiB.
    ASSERT_TRUE(completions_.waitFor(tag, 60)) << tag;
    const auto calls = completions_.calls(tag);
    ASSERT_EQ(calls.size(), 1u) << tag;
    if (c.accepted) {
      ASSERT_TRUE(calls[0].response) << tag;
      EXPECT_EQ(calls[0].body.size(), c.size) << tag;
      EXPECT_EQ(calls[0].response->expectedContentLength, static_cast<std::int64_t>(c.size)) << tag;
    } else {
      EXPECT_FALSE(calls[0].response) << tag;
      // A reply over the limit gives the caller nothing of its body, not the part that had
      // arrived.
      EXPECT_TRUE(calls[0].body.empty()) << tag;
      EXPECT_TRUE(calls[0].error) << tag;
    }
  }
}

TEST_F(TVUNetworkTest, EachStartCompletesOnceOnItsQueueWithItsOwnSession) {
  auto client = network();
  MeasurementCollector::Reply held;
  held.hold = true;
  // Holding the reply keeps one upload in progress for as long as the test wants, while eight
  // other requests start and finish beside it.
  collector_.queueReply(Route::kUpload, held);
  std::set<std::string> sessions;
  sessions.insert(client->postURL(collector_.baseURL() + "/a", Bytes{9}, queue_, false,
                                  completions_.make("held", queue_)));
  // The held reply goes to the first upload that arrives. Waiting here makes sure that it is this
  // one and not one of the posts started below.
  ASSERT_TRUE(collector_.waitForRequests(1, 10));
  EXPECT_TRUE(client->hasUploadInProgress());
  std::vector<std::string> tags;
  for (int i = 0; i < 4; ++i) {
    tags.push_back("post" + std::to_string(i));
    sessions.insert(client->postURL(collector_.baseURL() + "/a", Bytes{static_cast<std::uint8_t>(i)}, queue_, false,
                                    completions_.make(tags.back(), queue_)));
    tags.push_back("get" + std::to_string(i));
    sessions.insert(client->getURL(collector_.baseURL() + "/config/app/app" + std::to_string(i) + "?x=1",
                                   {{"If-None-Match", "v" + std::to_string(i)}}, queue_, false,
                                   completions_.make(tags.back(), queue_)));
  }
  // These finish while the first post is still held, so a client that ran its requests one after
  // another would time out here.
  for (const auto& tag : tags) ASSERT_TRUE(completions_.waitFor(tag)) << tag;
  EXPECT_TRUE(client->hasUploadInProgress());  // the held one still runs
  collector_.releaseHeld();
  ASSERT_TRUE(completions_.waitFor("held"));
  // Polled because the completion and the end of the transfer are not promised to show at the same
  // instant to this thread.
  EXPECT_TRUE(WaitUntil([&] { return !client->hasUploadInProgress(); }));
  queue_->sync([] {});
  // One held post, four posts and four gets make nine. A set drops repeats, so nine entries mean
  // nine different sessions.
  EXPECT_EQ(sessions.size(), 9u);
  EXPECT_EQ(sessions.count(""), 0u);
  tags.push_back("held");
  for (const auto& tag : tags) {
    const auto calls = completions_.calls(tag);
    ASSERT_EQ(calls.size(), 1u) << tag;
    EXPECT_TRUE(calls[0].onQueue) << tag;
    ASSERT_TRUE(calls[0].response) << tag;
    // rfind with position 0 is a test for a prefix. No reply was queued for the gets, so the
    // collector answers them with 404; the posts, the held one included, get 204.
    EXPECT_EQ(calls[0].response->statusCode, tag.rfind("get", 0) == 0 ? 404 : 204) << tag;
  }
  std::set<std::string> appIds;
  for (const auto& request : collector_.requests(Route::kConfig)) {
    appIds.insert(request.appId);
    // The digit after "app" ties a request to its header: app2 must carry v2. Headers mixed up
    // between parallel requests would fail here.
    EXPECT_EQ(request.headers.at("if-none-match"), "v" + request.appId.substr(3));
  }
  EXPECT_EQ(appIds, (std::set<std::string>{"app0", "app1", "app2", "app3"}));
}

TEST_F(TVUNetworkTest, TimeoutEndsASilentRequest) {
  auto client = network();
  client->setTimeoutInterval(0.5);
  MeasurementCollector::Reply held;
  held.hold = true;
  collector_.queueReply(Route::kUpload, held);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->postURL(collector_.baseURL() + "/a", Bytes{1}, queue_, false,
                               completions_.make("silent", queue_))
                   .empty());
  ASSERT_TRUE(completions_.waitFor("silent"));
  // waitFor alone would accept an end after 30 seconds. Five seconds is far below that and ten
  // times the interval set above, which leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  const auto calls = completions_.calls("silent");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].response);
  EXPECT_TRUE(calls[0].error);
  EXPECT_TRUE(WaitUntil([&] { return !client->hasUploadInProgress(); }));
  // The client has given up, but the collector still holds its reply and has to be let go.
  collector_.releaseHeld();
}

// A completion that starts the next request (the engine uploads after a
// fetch) must not find its own transfer still counted as in progress.
TEST_F(TVUNetworkTest, ACompletionNoLongerSeesItsOwnTransferInProgress) {
  auto client = network();
  for (const bool onQueue : {false, true}) {
    SCOPED_TRACE(onQueue ? "on a queue" : "on the transfer thread");
    // The state has to be read inside the completion, because a moment later the answer could
    // differ; the promise carries it to the test's thread. A promise can be set once, so each
    // round has its own.
    std::promise<bool> seen;
    EXPECT_FALSE(client
                     ->getURL(collector_.baseURL() + "/config/app/app?x=1", {}, onQueue ? queue_ : nullptr, false,
                              [&](std::optional<TVUHTTPResponse>, Bytes, std::optional<platform::Status>) {
                                seen.set_value(client->hasUploadInProgress());
                              })
                     .empty());
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(future.get());
  }
}

TEST_F(TVUNetworkTest, PostSendsHeadersAndTheWholeBodyAtOnce) {
  auto client = network();
  MeasurementCollector::Reply reply;
  reply.status = 200;
  reply.body = "abc";
  reply.headers = {{"ETag", "W/\"1\""}, {"X-Mixed-Case", "V"}};
  collector_.queueReply(Route::kUpload, reply);
  // A batch of one bundle whose monitoring text (field 24) is 2 MiB: large
  // enough that libcurl would otherwise wait for a 100-continue.
  const std::string text(2u * 1024 * 1024, 'm');
  // Writes a length as a Protocol Buffers varint: seven bits to a byte, lowest first, with the
  // high bit set while more follow. The 2097152 bytes of text give 80 80 80 01 in hexadecimal. The
  // loop tests at its end so that 0 still yields one byte.
  auto lengthOf = [](std::size_t n) {
    std::string out;
    do {
      out.push_back(static_cast<char>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
      n >>= 7;
    } while (n != 0);
    return out;
  };
  // A length-delimited field has the key (number << 3) | 2. For field 24 that is 194, which as a
  // varint is c2 01.
  const std::string bundle = std::string("\xc2\x01", 2) + lengthOf(text.size()) + text;
  // The key 0a is field 1, length-delimited (1 << 3 | 2 = 10). The length counts the whole bundle,
  // its key and length bytes included, so the bundle has to be built first.
  const std::string batch = "\x0a" + lengthOf(bundle.size()) + bundle;
  const Bytes payload(batch.begin(), batch.end());
  EXPECT_FALSE(client->postURL(collector_.baseURL() + "/a", {{"Content-Type", "application/x-protobuf"}}, payload,
                               queue_, true, completions_.make("post", queue_))
                   .empty());
  EXPECT_TRUE(client->lastRequestUsedBackgroundSession());
  ASSERT_TRUE(completions_.waitFor("post"));
  const auto calls = completions_.calls("post");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].response);
  EXPECT_EQ(calls[0].response->statusCode, 200);
  EXPECT_EQ(calls[0].response->url, collector_.baseURL() + "/a");
  EXPECT_EQ(calls[0].response->expectedContentLength, 3);
  // Header names are looked up in lower case whatever the server sent, while the values keep their
  // case, as the V below shows.
  EXPECT_EQ(calls[0].response->headers.at("etag"), "W/\"1\"");
  EXPECT_EQ(calls[0].response->headers.at("x-mixed-case"), "V");
  EXPECT_EQ(std::string(calls[0].body.begin(), calls[0].body.end()), "abc");

  const auto requests = collector_.requests(Route::kUpload);
  ASSERT_EQ(requests.size(), 1u);
  // Without an Expect header the client does not ask for leave to send, so the body goes out with
  // no wait for an interim answer.
  EXPECT_EQ(requests[0].headers.count("expect"), 0u);
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-protobuf");
  EXPECT_EQ(requests[0].body, batch);
  // Besides comparing the raw bytes, the collector decodes them, so a mistake in the hand-made
  // encoding above shows up here with its reason.
  ASSERT_TRUE(requests[0].batch) << requests[0].batchError;
  ASSERT_EQ(requests[0].batch->bundles.size(), 1u);
  EXPECT_EQ(requests[0].batch->bundles[0].wire.string(24), text);

  client->getURL(collector_.baseURL() + "/config/app/x", {}, queue_, false, completions_.make("get", queue_));
  // The flag describes the latest request: the post passed true for the background session, this
  // get passed false.
  EXPECT_FALSE(client->lastRequestUsedBackgroundSession());
  ASSERT_TRUE(completions_.waitFor("get"));
}

TEST_F(TVUNetworkTest, AnUntypedPostIsSentAsOpaqueBytesWhateverItsSize) {
  // Bodies past 8 KiB once came back 413: announced as a form, servers cap or parse them.
  auto client = network();
  // The sizes lie on both sides of 8 KiB, which is 8192 bytes. The last case names its own type,
  // with the header in lower case, and that type must win over the default.
  const struct {
    std::size_t size;
    std::map<std::string, std::string> headers;
    const char* type;
  } cases[] = {
      {100, {}, "application/octet-stream"},
      {70000, {}, "application/octet-stream"},
      {70000, {{"content-type", "application/json"}}, "application/json"},
  };
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.size) + " " + c.type;
    const Bytes payload(c.size, 0x5a);
    EXPECT_FALSE(
        client->postURL(collector_.baseURL() + "/a", c.headers, payload, queue_, false, completions_.make(tag, queue_))
            .empty());
    ASSERT_TRUE(completions_.waitFor(tag)) << tag;
    const auto calls = completions_.calls(tag);
    ASSERT_EQ(calls.size(), 1u) << tag;
    ASSERT_TRUE(calls[0].response) << tag;
    EXPECT_EQ(calls[0].response->statusCode, platform::kTVUNetworkHTTPStatusNoContent) << tag;
  }
  const auto requests = collector_.requests(Route::kUpload);
  ASSERT_EQ(requests.size(), 3u);
  // Each request was waited for before the next began, so the collector's list is in the order of
  // the cases and one index serves both.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].body.size(), cases[i].size) << i;
    EXPECT_EQ(requests[i].headers.at("content-type"), cases[i].type) << i;
  }
}

TEST_F(TVUNetworkTest, ReachabilityDelegateHearsEachChangeOnce) {
  // The probe knows nothing until the test injects a status: the delegate and
  // the logger are in place before the first change arrives.
  auto reachability = std::make_shared<platform::NetworkReachabilityManager>(
      [] { return platform::ReachabilityStatus::kUnknown; });
  auto delegate = std::make_shared<CountingReachabilityDelegate>();
  auto logger = std::make_shared<RecordingLogger>();
  TVUNetwork client(collector_.hostAndPort(), reachability);
  client.setReachabilityDelegate(delegate);
  client.setLoggerDelegate(logger);
  EXPECT_TRUE(client.isNetworkConnected());  // unknown counts as connected

  struct Step {
    platform::ReachabilityStatus status;
    bool connected;
    int newCalls;
  };
  using S = platform::ReachabilityStatus;
  // What counts is a different status, not a different answer to "connected": cellular to Wi-Fi is
  // a change although both are connected, and the second kNotReachable is none. The new calls add
  // up to 1 + 1 + 0 + 1 + 1 + 1 = 5.
  const std::vector<Step> steps = {
      {S::kReachableEthernetOrWiFi, true, 1}, {S::kNotReachable, false, 1}, {S::kNotReachable, false, 0},
      {S::kReachableCellular, true, 1}, {S::kReachableEthernetOrWiFi, true, 1}, {S::kNotReachable, false, 1},
  };
  int expected = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    reachability->inject(steps[i].status);
    expected += steps[i].newCalls;
    // Each change logs, then calls the delegate: once both are in, it is through.
    ASSERT_TRUE(WaitUntil([&] {
      return delegate->calls.load() == expected &&
             static_cast<int>(logger->levelsOf(platform::kTVUNetworkMessageCodeReachabilityChanged).size()) == expected;
    })) << i;
    // Let a second, wrong call arrive if there is one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(delegate->calls.load(), expected) << "step " << i;
    EXPECT_EQ(client.isNetworkConnected(), steps[i].connected) << "step " << i;
  }
  // Cleared: no more calls.
  client.setReachabilityDelegate({});
  reachability->inject(S::kReachableCellular);
  // With the delegate gone, the connected state is the thing to wait for; it was false after the
  // last step, so true means that the change has been taken in.
  ASSERT_TRUE(WaitUntil([&] { return client.isNetworkConnected(); }));
  EXPECT_EQ(delegate->calls.load(), expected);
  // The logger is still set and hears this last change too: five from the steps and one more make
  // six lines, each at level 6. In the constructor the count comes first and the value second.
  EXPECT_EQ(logger->levelsOf(platform::kTVUNetworkMessageCodeReachabilityChanged), std::vector<int>(6, 6));
}

TEST_F(TVUNetworkTest, DebugLinesOnlyInDebugMode) {
  auto client = network();
  auto logger = std::make_shared<RecordingLogger>();
  client->setLoggerDelegate(logger);
  client->getURL(collector_.baseURL() + "/config/app/quiet", {}, queue_, false, completions_.make("quiet", queue_));
  ASSERT_TRUE(completions_.waitFor("quiet"));
  // Checked after the completion, so the lists are empty because debug mode is off and not because
  // the request has yet to run.
  EXPECT_TRUE(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestStarted).empty());
  EXPECT_TRUE(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestCompleted).empty());
  client->setIsDebugModeEnabled(true);
  client->getURL(collector_.baseURL() + "/config/app/loud", {}, queue_, false, completions_.make("loud", queue_));
  ASSERT_TRUE(completions_.waitFor("loud"));
  // A single line at level 7 belongs to the second request; turning the mode on does not bring
  // back lines for the first.
  EXPECT_EQ(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestStarted), std::vector<int>{7});
  EXPECT_EQ(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestCompleted), std::vector<int>{7});
  // No reply was queued for these paths, so the collector answers 404. An HTTP error status is
  // still a completed request and not a failed one.
  EXPECT_TRUE(logger->levelsOf(platform::kTVUNetworkMessageCodeRequestFailed).empty());
}

}  // namespace
