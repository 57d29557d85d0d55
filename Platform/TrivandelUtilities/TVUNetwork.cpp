/*
 * Sends HTTP requests through the shared TransferEngine and reports each result to a completion,
 * on the caller's queue if one is given. postURL() and getURL() lead to start(), which checks the
 * URL, builds the request and hands the engine a callback that turns the result into a response or
 * an error for Deliver(). State is shared with those callbacks and keeps two counts: running,
 * which the destructor waits on, and unreported, which hasUploadInProgress() reads. Reachability
 * changes arrive separately and update State before the delegates are told.
 */
#include "Platform/TrivandelUtilities/TVUNetwork.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <strings.h>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/Network/TransferEngine.h"
#include "Platform/Runtime/Deployment.h"

namespace platform {

// Held by shared_ptr because transfer callbacks use it too. mu guards the two delegate pointers
// and running; the atomics are read and written without it.
struct TVUNetwork::State {
  std::string host;
  mutable std::mutex mu;
  std::condition_variable idle;  // signalled when running drops to 0
  std::weak_ptr<TVUNetworkLoggerDelegate> logger;
  std::weak_ptr<TVUNetworkReachabilityDelegate> reachabilityDelegate;
  std::shared_ptr<NetworkReachabilityManager> reachability;
  std::atomic<bool> debug{false};
  std::atomic<long> timeoutMs{60000};
  std::atomic<bool> notReachable{false};
  std::atomic<bool> lastBackground{false};
  int running = 0;  // transfers the engine still holds; guarded by mu
  // Started and not yet reported: a completion that starts another request
  // must not find its own transfer still in progress.
  std::atomic<int> unreported{0};
  std::atomic<uint64_t> nextSession{1};

  void log(int level, int code, const std::string& message, std::vector<std::string> contexts = {}) {
    std::shared_ptr<TVUNetworkLoggerDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The delegate is pinned under the lock but called after it is released, so it may call the
      // setters, which take mu, without deadlock.
      delegate = logger.lock();
    }
    if (delegate) delegate->TVUNetwork_logWithLevel(level, code, message, contexts);
  }

  void reachabilityChanged(ReachabilityStatus status) {
    // Stored before anyone is told, so a delegate that asks isNetworkConnected() gets the new
    // answer.
    notReachable = status == ReachabilityStatus::kNotReachable;
    log(6, kTVUNetworkMessageCodeReachabilityChanged, "Network reachability changed. Connected",
        {notReachable ? "NO" : "YES"});
    std::shared_ptr<TVUNetworkReachabilityDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(mu);
      delegate = reachabilityDelegate.lock();
    }
    if (delegate) delegate->reachabilityDidChange();
  }
};

namespace {

// Counts a transfer as in progress until its completion starts (or is
// dropped with a queue that never runs it), or until it turns out refused.
class Report {
 public:
  explicit Report(std::shared_ptr<TVUNetwork::State> state) : state_(std::move(state)) { state_->unreported++; }
  ~Report() { release(); }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  void release() {
    // Release can come from Deliver(), from a refused start and from the destructor; the exchange
    // lets only the first of them lower the count.
    if (!released_.exchange(true)) state_->unreported--;
  }

 private:
  std::shared_ptr<TVUNetwork::State> state_;
  std::atomic<bool> released_{false};
};
using ReportToken = std::shared_ptr<Report>;

void Deliver(const std::shared_ptr<DispatchQueue>& queue, TVUNetwork::Completion completion,
             std::optional<TVUHTTPResponse> response, Bytes body, std::optional<Status> error,
             ReportToken token = nullptr) {
  // Returning here drops this token, so a request without a completion still stops counting as in
  // progress.
  if (!completion) return;
  auto call = [completion = std::move(completion), response = std::move(response), body = std::move(body),
               error = std::move(error), token = std::move(token)]() mutable {
    // Released before the completion runs, so hasUploadInProgress() no longer counts this transfer
    // when the completion asks.
    if (token) token->release();
    completion(std::move(response), std::move(body), std::move(error));
  };
  if (queue) {
    queue->async(std::move(call));
  } else {
    // Without a queue the completion runs on the current thread, before Deliver() returns.
    call();
  }
}

// The deployment's certificate file, for the service hosts it names.
void ApplyDeploymentTrust(TransferRequest& request) {
  auto certificates = Deployment::trustedCertificatesFile();
  if (!certificates) return;
  request.extraTrustedCertificatesFile = *certificates;
  request.trustedHosts = {Deployment::measurementServiceHost(), Deployment::adsConversionServiceHost(),
                          Deployment::searchAdsAttributionServiceHost()};
}

}  // namespace

TVUNetwork::TVUNetwork(std::string reachabilityHost, std::shared_ptr<NetworkReachabilityManager> reachability)
    : state_(std::make_shared<State>()) {
  state_->host = std::move(reachabilityHost);
  state_->reachability = reachability ? std::move(reachability) : NetworkReachabilityManager::create();
  if (state_->reachability) {
    // State owns the manager that receives this callback; a strong capture could form a cycle and
    // keep both alive. A status that arrives after State is gone is ignored.
    std::weak_ptr<State> weak = state_;
    state_->reachability->startListening(DispatchQueue::create("TVUNetworkReachability"),
                                         [weak](ReachabilityStatus status) {
                                           if (auto state = weak.lock()) state->reachabilityChanged(status);
                                         });
  }
}

// Blocks until the engine's callbacks have finished. Completions handed to a queue may still run
// later. Do not destroy the object inside a transfer completion that was given no queue: running
// drops only after that completion returns, so the wait would never end.
TVUNetwork::~TVUNetwork() {
  if (state_->reachability) state_->reachability->stopListening();
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->idle.wait(lock, [&] { return state_->running == 0; });
}

void TVUNetwork::setLoggerDelegate(std::weak_ptr<TVUNetworkLoggerDelegate> delegate) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->logger = std::move(delegate);
}

void TVUNetwork::setIsDebugModeEnabled(bool enabled) { state_->debug = enabled; }

void TVUNetwork::setReachabilityDelegate(std::weak_ptr<TVUNetworkReachabilityDelegate> delegate) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->reachabilityDelegate = std::move(delegate);
}

void TVUNetwork::setTimeoutInterval(double seconds) {
  // Stored in milliseconds, so 2.5 becomes 2500; zero or a negative value restores 60 seconds. A
  // request reads it when it starts, so transfers under way keep their old timeout.
  state_->timeoutMs = seconds > 0 ? static_cast<long>(seconds * 1000) : 60000;
}

// Counts as connected until a status of kNotReachable arrives, so requests are not held back
// before the first report.
bool TVUNetwork::isNetworkConnected() const { return !state_->notReachable; }

bool TVUNetwork::hasUploadInProgress() const { return state_->unreported > 0; }

bool TVUNetwork::lastRequestUsedBackgroundSession() const { return state_->lastBackground; }

std::string TVUNetwork::postURL(const std::string& url, const Headers& headers, const Bytes& payload,
                                std::shared_ptr<DispatchQueue> queue, bool usingBackgroundSession,
                                Completion completion) {
  return start("POST", url, headers, payload, std::move(queue), usingBackgroundSession, std::move(completion));
}

std::string TVUNetwork::postURL(const std::string& url, const Bytes& payload, std::shared_ptr<DispatchQueue> queue,
                                bool usingBackgroundSession, Completion completion) {
  return postURL(url, {}, payload, std::move(queue), usingBackgroundSession, std::move(completion));
}

std::string TVUNetwork::getURL(const std::string& url, const Headers& headers, std::shared_ptr<DispatchQueue> queue,
                               bool usingBackgroundSession, Completion completion) {
  return start("GET", url, headers, {}, std::move(queue), usingBackgroundSession, std::move(completion));
}

void TVUNetwork::handleEventsForBackgroundURLSessionID(const std::string&,
                                                       const std::function<void()>& completionHandler) {
  // The identifier is not used; the handler runs at once on the calling thread.
  if (completionHandler) completionHandler();
}

std::string TVUNetwork::start(const std::string& method, const std::string& url, const Headers& headers,
                              const Bytes& payload, std::shared_ptr<DispatchQueue> queue, bool usingBackgroundSession,
                              Completion completion) {
  // Recorded before the URL is checked, so a request refused for its URL also changes
  // lastRequestUsedBackgroundSession().
  state_->lastBackground = usingBackgroundSession;
  // rfind with position 0 can match only at the start, which makes this a prefix test. A refused
  // URL never touches the counts, yet its completion still gets an error; with no queue that
  // happens before start() returns.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    state_->log(3, kTVUNetworkMessageCodeInvalidURL, "Invalid URL", {url});
    Deliver(queue, std::move(completion), std::nullopt, {}, Status::InvalidArgument("Invalid URL: " + url));
    return "";
  }
  // Numbered per TVUNetwork object from 1, so the first is "tvu-session-1". A request the engine
  // refuses uses up its number.
  std::string session = "tvu-session-" + std::to_string(state_->nextSession++);
  TransferRequest request;
  request.method = method;
  request.url = url;
  bool hasContentType = false;
  for (const auto& [name, value] : headers) {
    request.headerLines.push_back(name + ": " + value);
    hasContentType = hasContentType || strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (method == "POST") {
    request.body = std::string(payload.begin(), payload.end());
    request.headerLines.push_back("Expect:");  // the body goes at once, never after a 100-continue wait
    // Without a type of the caller's the body is opaque bytes, not the form
    // encoding libcurl would otherwise announce (and servers then parse or cap).
    if (!hasContentType) request.headerLines.push_back("Content-Type: application/octet-stream");
  }
  request.timeoutSeconds = static_cast<double>(state_->timeoutMs.load()) / 1000;
  request.maxResponseBodyBytes = kTVUNetworkMaxResponseBodyBytes;
  request.refuseInvalidDomain = true;
  ApplyDeploymentTrust(request);
  if (state_->debug) state_->log(7, kTVUNetworkMessageCodeRequestStarted, "Starting request", {method, url});
  {
    // Counted before the engine starts, because the callback may run before start() returns there;
    // counting afterwards would let it take running below 0.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->running++;
  }
  // Kept in a local as well as in the callback, so that a refused start can release it below.
  auto report = std::make_shared<Report>(state_);
  const auto id = TransferEngine::shared().start(
      std::move(request), [state = state_, url, queue = std::move(queue), completion = std::move(completion),
                           token = report](TransferResult result) mutable {
        std::optional<TVUHTTPResponse> response;
        std::optional<Status> error;
        // Only a transfer error becomes an error here; the HTTP status is passed on unjudged, so
        // the completion must check it. The body goes along in both cases.
        if (result.error != TransferError::kNone) {
          state->log(3, kTVUNetworkMessageCodeRequestFailed, "Request failed", {url, result.errorDetail});
          error = Status::IOError(result.errorDetail.empty() ? result.errorText : result.errorDetail);
        } else {
          if (state->debug) {
            state->log(7, kTVUNetworkMessageCodeRequestCompleted, "Request completed",
                       {url, std::to_string(result.status)});
          }
          response = TVUHTTPResponse{result.status, url, {}, result.expectedContentLength};
          // Names are lowered because the caller looks them up by exact key: "ETag" is stored as
          // "etag". If two names become equal, the later value replaces the earlier.
          for (auto& [name, value] : result.headers) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            response->headers[name] = std::move(value);
          }
        }
        Deliver(queue, std::move(completion), std::move(response), Bytes(result.body.begin(), result.body.end()),
                std::move(error), std::move(token));
        // Lowered only after Deliver(), so the destructor cannot finish while a completion is
        // being handed over. The callback's own reference keeps State, and with it the mutex,
        // alive until the lock is released.
        std::lock_guard<std::mutex> lock(state->mu);
        if (--state->running == 0) state->idle.notify_all();
      });
  // 0: refused before it started (a ".invalid" host); its completion is on its way.
  if (id == 0) {
    // Only the unreported count is settled here; running is lowered by the callback, and lowering
    // it here too would count the transfer twice.
    report->release();
    return "";
  }
  return session;
}

}  // namespace platform
