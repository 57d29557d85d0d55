/*
 * Runs a local TLS server that records each HTTP request it handles and answers with a scripted
 * reply. start() registers one shared handler under all routes, and the handler runs on the
 * server's own threads while the test thread queues replies, releases held ones and reads back
 * what arrived. Both sides meet in the queues, defaults, request list and release counter, which
 * mu_ guards, and cv_ signals new requests, releases and shutdown. Upload bodies are stored raw
 * and decoded when the test asks for them. start() must succeed before the address is of use, and
 * stop() frees held handlers before it joins the serving thread.
 */
#include "tests/support/MeasurementCollector.h"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "tests/support/OnDemandThreadPool.h"
#include "tests/support/TestCertificate.h"

namespace testsupport {

namespace {

// Takes unsigned char because std::tolower is undefined for negative values, which a plain char
// above 127 can be.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

MeasurementCollector::MeasurementCollector() {
  defaults_[Route::kUpload] = Reply{};
  Reply notFound;
  notFound.status = 404;
  defaults_[Route::kConfig] = notFound;
  defaults_[Route::kExperiments] = Reply{};
  defaults_[Route::kConversionValue] = Reply{};
  defaults_[Route::kDeepLink] = Reply{};
  defaults_[Route::kOnDeviceConversion] = Reply{};
  defaults_[Route::kUnexpected] = notFound;
}

// Stops the server first, so no handler is running while members go away. The error_code overload
// keeps a failed removal from throwing out of the destructor.
MeasurementCollector::~MeasurementCollector() {
  stop();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool MeasurementCollector::start() {
  certificate_ = std::make_unique<TestCertificate>();
  if (!certificate_->valid()) return false;
  std::string pattern = (std::filesystem::temp_directory_path() / "collector-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer. directory_ is set only
  // once this succeeds, so the destructor removes nothing that was not created here.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  directory_ = pattern;
  certificateFile_ = directory_ + "/collector.pem";
  if (!certificate_->writeCertificatePEM(certificateFile_)) return false;

  server_ = std::make_unique<httplib::SSLServer>(certificate_->certificate(), certificate_->key());
  if (!server_->is_valid()) return false;
  // The server takes ownership of the returned queue. A held or delayed reply blocks the thread
  // its handler runs on.
  server_->new_task_queue = [] { return new OnDemandThreadPool(16); };
  // One request per connection: an idle kept connection would hold stop()
  // until the library's keep-alive wait ran out, a second per test.
  server_->set_keep_alive_max_count(1);
  server_->set_tcp_nodelay(true);

  auto handle = [this](Route route, const httplib::Request& req, httplib::Response& res) {
    Request request;
    request.route = route;
    request.method = req.method;
    request.target = req.target;
    if (route == Route::kConfig) {
      const std::string prefix = "/config/app/";
      // The prefix is 12 characters long, so "/config/app/1:23" gives "1:23", while the bare
      // prefix gives an empty ID.
      request.appId = req.path.size() > prefix.size() ? req.path.substr(prefix.size()) : "";
    }
    for (const auto& [name, value] : req.headers) {
      // The library adds these four to the header map itself; the client did not send them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      // When a header name repeats, the last value wins.
      request.headers[Lower(name)] = value;
    }
    request.body = req.body;

    Reply reply;
    {
      // Choosing the reply and recording the request under one lock keeps queued replies paired
      // with requests in the order they are recorded.
      std::unique_lock<std::mutex> lock(mu_);
      auto& queue = queued_[route];
      if (queue.empty()) {
        reply = defaults_[route];
      } else {
        reply = std::move(queue.front());
        queue.pop_front();
      }
      // Recorded before any hold or delay, so waitForRequests() can see a request whose reply is
      // still pending.
      requests_.push_back(std::move(request));
      cv_.notify_all();
      if (reply.hold) {
        // A counter rather than a flag lets one release free just the requests already waiting.
        // With releases_ at 2, a held request waits until it becomes 3; one that arrives after
        // that notes 3 and waits for the next release.
        const std::uint64_t seen = releases_;
        cv_.wait(lock, [&] { return stopping_ || releases_ != seen; });
      }
    }
    // Sleeps after mu_ is dropped, so other requests and the test thread can go on meanwhile.
    if (reply.delaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(reply.delaySeconds));
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.chunked) {
      // The provider runs after this handler has returned and its local reply is gone, so the body
      // lives in shared storage that the lambda keeps alive.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_chunked_content_provider("application/octet-stream",
                                       [body](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         // A body of 100000 bytes goes out as 65536 and then
                                         // 34464; the next call finds offset at the end and
                                         // finishes.
                                         const size_t length = std::min<size_t>(65536, body->size() - offset);
                                         return sink.write(body->data() + offset, length);
                                       });
    } else if (!reply.body.empty()) {
      res.set_content(reply.body, "application/octet-stream");
    }
  };
  server_->Post("/a", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kUpload, req, res);
  });
  server_->Get(R"(/config/app/.*)", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kConfig, req, res);
  });
  server_->Post("/sdk-exp", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kExperiments, req, res);
  });
  server_->Post("/skan", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kConversionValue, req, res);
  });
  server_->Get("/pagead/conversion/app/deeplink", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kDeepLink, req, res);
  });
  server_->Get("/psm", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kOnDeviceConversion, req, res);
  });
  // Registered last, so only what no route above matched lands here.
  auto unexpected = [handle](const httplib::Request& req, httplib::Response& res) {
    handle(Route::kUnexpected, req, res);
  };
  // Handlers are kept per method, so a GET to "/a" also ends up here.
  server_->Get(".*", unexpected);
  server_->Post(".*", unexpected);
  server_->Put(".*", unexpected);
  server_->Delete(".*", unexpected);
  // Binding on the calling thread means the port is known, and a failure can be reported, before
  // the serving thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The order matters: a handler stuck in a hold would keep the server from finishing, and the join
// would then not return. A second call, as from the destructor, skips the join because the thread
// is no longer joinable.
void MeasurementCollector::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MeasurementCollector::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string MeasurementCollector::baseURL() const { return "https://" + hostAndPort(); }

void MeasurementCollector::queueReply(Route route, Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  queued_[route].push_back(std::move(reply));
}

void MeasurementCollector::setDefaultReply(Route route, Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  defaults_[route] = std::move(reply);
}

void MeasurementCollector::releaseHeld() {
  std::lock_guard<std::mutex> lock(mu_);
  ++releases_;
  cv_.notify_all();
}

// Decodes only uploads added since the last call: with decodedUpTo_ at 3 and five requests stored,
// it looks at indexes 3 and 4. Handlers wait on mu_ meanwhile. The caller gets a copy.
std::vector<MeasurementCollector::Request> MeasurementCollector::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (; decodedUpTo_ < requests_.size(); ++decodedUpTo_) {
    Request& request = requests_[decodedUpTo_];
    if (request.route != Route::kUpload) continue;
    request.batch = MeasurementBatchReader::read(request.body, &request.batchError);
  }
  return requests_;
}

std::vector<MeasurementCollector::Request> MeasurementCollector::requests(Route route) const {
  std::vector<Request> out;
  // Takes no lock here, since requests() locks mu_ and the mutex is not recursive. Moving from the
  // elements is fine because they belong to the returned copy.
  for (auto& request : requests()) {
    if (request.route == route) out.push_back(std::move(request));
  }
  return out;
}

std::vector<DecodedBatch> MeasurementCollector::batches() const {
  std::vector<DecodedBatch> out;
  for (auto& request : requests(Route::kUpload)) {
    if (request.batch) out.push_back(std::move(*request.batch));
  }
  return out;
}

// Counts requests of all routes, unexpected ones included. Returns at once if n is already
// reached, and false when the time runs out first.
bool MeasurementCollector::waitForRequests(std::size_t n, double seconds) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requests_.size() >= n; });
}

}  // namespace testsupport
