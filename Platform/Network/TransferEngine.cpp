/*
 * Runs HTTP transfers on one thread that drives a libcurl multi handle. Callers put new transfers
 * and cancels into lists guarded by a mutex and wake the thread, which takes both lists, begins or
 * cancels transfers, lets libcurl work and finishes what is done. A transfer has one owner at a
 * time, moving from start() to the waiting list, then to the running map and at last to
 * complete(), which hands over the result. Transfers refused at the start end in complete() as
 * well, on the caller's thread. Shutdown sets a flag, after which the thread cancels what is left
 * and ends.
 */
#include "Platform/Network/TransferEngine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TaskQueueRegistry.h"

namespace platform {

namespace {

// Enough for many transfers side by side to one server, few enough that a
// burst queues inside libcurl instead of opening a connection per transfer.
constexpr long kMaxConnectionsPerHost = 32;
// The longest wait when nothing happens. Socket activity or curl_multi_wakeup() ends it sooner, so
// it does not delay new transfers or cancels.
constexpr int kIdlePollMs = 1000;

// libcurl's global setup must come before its other use and happen once, even if several engines
// are constructed at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// A break inside a header line would begin another header on the wire. "A: 1\r\nB: 2" becomes the
// single line "A: 1B: 2".
std::string WithoutLineBreaks(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

struct Address {
  std::string host;  // lower case, without a final dot; IPv6 in brackets
  std::optional<long> port;
};

// Host and port of a URL; with defaultPort the scheme's port stands in for
// an absent one.
std::optional<Address> AddressOf(const std::string& url, bool defaultPort) {
  // libcurl's own parser is used, so the host compared here is the one the transfer would connect
  // to. A URL it cannot parse, such as one without a scheme, gives no address.
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<Address> out;
  char* host = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    out = Address{host, std::nullopt};
    std::transform(out->host.begin(), out->host.end(), out->host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!out->host.empty() && out->host.back() == '.') out->host.pop_back();
    char* port = nullptr;
    // Without the default-port flag, an absent port makes this call fail and the port stays empty,
    // which lets callers tell "not named" from "named as 443".
    if (curl_url_get(handle, CURLUPART_PORT, &port, defaultPort ? CURLU_DEFAULT_PORT : 0) == CURLUE_OK && port) {
      out->port = std::strtol(port, nullptr, 10);
    }
    curl_free(port);
  }
  curl_free(host);
  curl_url_cleanup(handle);
  return out;
}

// "scheme://host:port" of a URL, the scheme's port standing in for an
// absent one; none when the URL does not parse.
std::optional<std::string> OriginOf(const std::string& url) {
  auto address = AddressOf(url, true);
  if (!address || !address->port) return std::nullopt;
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> out;
  char* scheme = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
    out = std::string(scheme) + "://" + address->host + ":" + std::to_string(*address->port);
  }
  curl_free(scheme);
  curl_url_cleanup(handle);
  return out;
}

// Matches whole labels: "invalid" and "a.invalid" do, "notinvalid" does not. "a.invalid." does
// too, since AddressOf() strips the final dot.
bool UnderInvalidDomain(const std::string& url) {
  auto address = AddressOf(url, false);
  if (!address) return false;
  const std::string& host = address->host;
  // Never destroyed, because transfers may still be started while statics are being torn down.
  static const auto& kSuffix = *new std::string(".invalid");
  return host == "invalid" ||
         (host.size() > kSuffix.size() && host.compare(host.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

bool AddressesTrustedHost(const TransferRequest& request) {
  if (request.extraTrustedCertificatesFile.empty() || request.trustedHosts.empty()) return false;
  auto target = AddressOf(request.url, true);
  if (!target) return false;
  for (const auto& entry : request.trustedHosts) {
    // Entries are bare hosts, so a scheme and path are added to make them parse. The default port
    // must not be filled in here, or an entry without a port would match 443 alone.
    auto named = AddressOf("https://" + entry + "/", false);
    if (!named || named->host != target->host) continue;
    if (!named->port || named->port == target->port) return true;
  }
  return false;
}

}  // namespace

// Shared by the engine object and its thread, so it lives until both have let go. That matters
// when the engine is destroyed from a completion and the thread still has to leave its loop.
struct TransferEngine::State {
  // Stays at one heap address from start() to complete(), since only the owning pointer moves.
  // libcurl relies on this: it holds raw pointers to the transfer, its error buffer, its result
  // and the request body.
  struct Transfer {
    TransferID id = 0;
    TransferRequest request;
    Completion completion;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // Tells a stop caused by the size limit from other write errors, which reach finish() with the
    // same libcurl code.
    bool bodyTooLarge = false;
    TransferResult result;
  };

  std::mutex mu;
  bool stopping = false;  // guarded by mu
  // Begins at 1, so that 0 can mean no transfer was queued.
  TransferID nextID = 1;  // guarded by mu
  std::vector<std::unique_ptr<Transfer>> toStart;  // guarded by mu
  std::vector<TransferID> toCancel;                // guarded by mu
  std::set<std::string> originsLogged;             // guarded by mu
  CURLM* multi = nullptr;
  std::thread thread;
  // Engine thread only.
  std::map<TransferID, std::unique_ptr<Transfer>> running;

  ~State() {
    // finish() has by then removed every easy handle from the multi handle, as the loop empties
    // the running map before it ends.
    if (multi) curl_multi_cleanup(multi);
  }

  void loop();
  void begin(std::unique_ptr<Transfer> transfer);
  void finish(std::unique_ptr<Transfer> transfer, CURLcode code);
  static void complete(std::unique_ptr<Transfer> transfer);
};

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TransferEngine::State::Transfer*>(user);
  const std::uint64_t cap = transfer->request.maxResponseBodyBytes;
  // Tested before appending, so the stored body never exceeds the limit. With a limit of 100 and
  // 90 bytes held, a chunk of 10 is kept and one of 11 ends the transfer. A limit of 0 means none.
  if (cap != 0 && transfer->result.body.size() + size * count > cap) {
    transfer->bodyTooLarge = true;
    return 0;  // fewer bytes than given: libcurl ends the transfer
  }
  transfer->result.body.append(data, size * count);
  return size * count;
}

size_t AppendHeader(char* data, size_t size, size_t count, void* user) {
  auto* result = static_cast<TransferResult*>(user);
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (line.rfind("HTTP/", 0) == 0) {
    result->headers.clear();  // a new response (after a redirect or 100-continue)
  } else if (colon != std::string::npos) {
    result->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return size * count;
}

// finish() deals with oversized replies and cancels before it asks here, so neither needs a case.
TransferError ErrorFor(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransferError::kNone;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferError::kTimedOut;
    case CURLE_COULDNT_CONNECT:
      return TransferError::kCouldNotConnect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransferError::kUnsupportedURL;
    default:
      return TransferError::kOther;
  }
}

}  // namespace

TransferEngine& TransferEngine::shared() {
  // Leaked: clients may still start transfers during static destruction.
  static TransferEngine* engine = new TransferEngine();
  return *engine;
}

TransferEngine::TransferEngine() : state_(std::make_shared<State>()) {
  GlobalInit();
  state_->multi = curl_multi_init();
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
  // The thread starts last because its loop uses the multi handle at once. It captures its own
  // reference to the state, not the engine.
  state_->thread = std::thread([state = state_] { state->loop(); });
}

TransferEngine::~TransferEngine() { shutdown(); }

// Returns the id for cancel(), or 0 when the transfer was refused. In that case the completion has
// already run, on this thread, before the return.
TransferEngine::TransferID TransferEngine::start(TransferRequest request, Completion completion) {
  auto transfer = std::make_unique<State::Transfer>();
  transfer->request = std::move(request);
  transfer->completion = std::move(completion);
  // Counted before any path can end the transfer; complete() takes the count back on each of them.
  if (transfer->request.countsAsPendingWork) TaskQueueRegistry::shared().addPendingWork(1);
  if (transfer->request.refuseInvalidDomain && UnderInvalidDomain(transfer->request.url)) {
    transfer->result.error = TransferError::kOther;
    transfer->result.errorText = "Could not resolve the host.";
    transfer->result.errorDetail = "The host of " + transfer->request.url + " is under \".invalid\", which never resolves.";
    State::complete(std::move(transfer));
    return 0;
  }
  // Where the program talks to, once per place: a run's log shows every
  // host it reached without a line per request.
  auto origin = OriginOf(transfer->request.url);
  bool firstToOrigin = false;
  TransferID id = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->stopping) {
      id = state_->nextID++;
      transfer->id = id;
      state_->toStart.push_back(std::move(transfer));
      if (origin) firstToOrigin = state_->originsLogged.insert(*origin).second;
    }
  }
  // Logged after the lock is released, so writing the log does not hold up the engine thread.
  if (firstToOrigin) LogInfo("transfer: " + *origin);
  // Still owned here only if the engine was stopping, as queueing the transfer empties this
  // pointer. The completion must run outside the lock, because it may call start() again and the
  // mutex is not recursive.
  if (transfer) {
    transfer->result.error = TransferError::kCancelled;
    transfer->result.errorText = transfer->result.errorDetail = "The transfer engine has shut down.";
    State::complete(std::move(transfer));
    return 0;
  }
  // The wakeup may be called from any thread, unlike the other multi functions, which are left to
  // the engine thread once it runs. One sent while the loop is not waiting makes its next wait
  // return at once.
  curl_multi_wakeup(state_->multi);
  return id;
}

void TransferEngine::cancel(TransferID id) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->stopping) return;
    // Only a request: the completion still runs, with kCancelled, unless the transfer finishes
    // first. An id that is unknown or already done is ignored by the loop.
    state_->toCancel.push_back(id);
  }
  curl_multi_wakeup(state_->multi);
}

void TransferEngine::shutdown() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
  }
  curl_multi_wakeup(state_->multi);
  // True on a repeated call, such as the destructor's after an explicit shutdown.
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    LogError("TransferEngine: shut down from its own completion; the engine thread is left to end by itself");
    // A thread cannot join itself. Its own reference keeps the state alive while it returns from
    // the completion, sees the stop flag and ends.
    state_->thread.detach();
    return;
  }
  state_->thread.join();
}

void TransferEngine::State::loop() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> starting;
    std::vector<TransferID> cancelling;
    bool stop = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      starting.swap(toStart);
      cancelling.swap(toCancel);
      stop = stopping;
    }
    // New transfers are begun before cancels are looked up, so one started and cancelled within
    // the same round is found in the running map.
    for (auto& transfer : starting) begin(std::move(transfer));
    for (TransferID id : cancelling) {
      auto it = running.find(id);
      if (it != running.end()) {
        auto transfer = std::move(it->second);
        running.erase(it);
        // Stands for a cancel within this engine; finish() turns it into kCancelled.
        finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
      }
    }
    if (stop) break;

    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      // Copied out now, because the message is no longer valid once finish() removes the handle
      // from the multi handle.
      CURLcode code = message->data.result;
      auto it = raw ? running.find(raw->id) : running.end();
      if (it == running.end()) continue;
      auto transfer = std::move(it->second);
      // Erased before finish(), so the map never holds a transfer whose handle has been freed.
      running.erase(it);
      finish(std::move(transfer), code);
    }
    curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
  }
  // Whatever is left is cancelled; transfers started meanwhile too (start()
  // refuses new ones once stopping is set, so this list only shrinks).
  std::vector<std::unique_ptr<Transfer>> starting;
  {
    std::lock_guard<std::mutex> lock(mu);
    starting.swap(toStart);
    toCancel.clear();
  }
  for (auto& transfer : starting) {
    transfer->result.error = TransferError::kCancelled;
    transfer->result.errorText = transfer->result.errorDetail = "The transfer was cancelled.";
    complete(std::move(transfer));
  }
  // Each goes through finish(), so its completion still runs and its handle is released before the
  // state is destroyed.
  while (!running.empty()) {
    auto transfer = std::move(running.begin()->second);
    running.erase(running.begin());
    finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK);
  }
}

void TransferEngine::State::begin(std::unique_ptr<Transfer> transfer) {
  CURL* easy = curl_easy_init();
  if (!easy) {
    transfer->result.error = TransferError::kOther;
    transfer->result.errorText = transfer->result.errorDetail = "The network connection could not be created.";
    complete(std::move(transfer));
    return;
  }
  transfer->easy = easy;
  const TransferRequest& request = transfer->request;
  for (const auto& line : request.headerLines) {
    // libcurl copies the string, so the temporary may go. The list itself is not copied and must
    // last until the easy handle is cleaned up; complete() frees it after that.
    transfer->headerList = curl_slist_append(transfer->headerList, WithoutLineBreaks(line).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for timeouts, which would not work reliably in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, AppendHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer->result);
  // Covers the whole transfer, connecting included: 30 seconds becomes 30000. libcurl takes 0 as
  // no limit.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The loopback never goes through a proxy named in the environment.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The extra file replaces only the default bundle file: the system's
  // roots stay trusted through the default certificate directory. A
  // connection made with it is never reused by a transfer without it, as
  // libcurl matches connections on their certificate file.
  if (AddressesTrustedHost(request)) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, request.extraTrustedCertificatesFile.c_str());
  }
  if (request.maxResponseBodyBytes != 0) {
    // Lets libcurl refuse a reply whose announced length is too large before reading its body.
    // AppendBody() still counts, as a reply need not announce its length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBodyBytes));
  }
  if (request.body) {
    // The bytes are not copied; they stay in the request for as long as the handle lives. The
    // explicit size lets a body contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  // Setting a body already makes the request a POST, so a POST with one needs nothing more. HEAD
  // has its own option, so that libcurl does not wait for a body. What remains only replaces the
  // method's name: a PUT with a body is sent like a POST but named PUT.
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST" || !request.body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  CURLMcode added = curl_multi_add_handle(multi, easy);
  if (added != CURLM_OK) {
    transfer->result.error = TransferError::kOther;
    transfer->result.errorText = transfer->result.errorDetail = curl_multi_strerror(added);
    // The handle never joined the multi handle, so it is cleaned up directly instead of through
    // finish().
    curl_easy_cleanup(easy);
    transfer->easy = nullptr;
    complete(std::move(transfer));
    return;
  }
  // Copied first, because the same call that needs the id gives the transfer away.
  TransferID id = transfer->id;
  running.emplace(id, std::move(transfer));
}

void TransferEngine::State::finish(std::unique_ptr<Transfer> transfer, CURLcode code) {
  TransferResult& result = transfer->result;
  // Status and length must be read while the easy handle exists. The handle then leaves the multi
  // handle before it is cleaned up, the order libcurl requires.
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &result.status);
  curl_off_t expected = -1;
  if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK) {
    result.expectedContentLength = expected;
  }
  curl_multi_remove_handle(multi, transfer->easy);
  curl_easy_cleanup(transfer->easy);
  transfer->easy = nullptr;
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && transfer->bodyTooLarge)) {
    // Nothing of an oversized reply is handed on.
    result = TransferResult{};
    result.error = TransferError::kOther;
    result.errorText = "The reply body is too large.";
    result.errorDetail = "The reply body is larger than " + std::to_string(transfer->request.maxResponseBodyBytes) +
                         " bytes.";
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.error = TransferError::kCancelled;
    result.errorText = result.errorDetail = "The transfer was cancelled.";
  } else if (code != CURLE_OK) {
    result.error = ErrorFor(code);
    result.errorText = curl_easy_strerror(code);
    // libcurl's buffer often holds a more exact message than the code's general text, but it can
    // be empty.
    result.errorDetail = transfer->errorBuffer[0] ? transfer->errorBuffer : result.errorText;
  }
  complete(std::move(transfer));
}

// The single end of every transfer, with its easy handle already gone. It is static because
// start() calls it without the engine thread. Otherwise the completion runs on that thread, and
// the other transfers wait until it returns.
void TransferEngine::State::complete(std::unique_ptr<Transfer> transfer) {
  if (transfer->headerList) curl_slist_free_all(transfer->headerList);
  transfer->headerList = nullptr;
  const bool counted = transfer->request.countsAsPendingWork;
  if (transfer->completion) transfer->completion(std::move(transfer->result));
  // After the completion handed the outcome to a queue, so the drivers never
  // see a moment with neither the transfer nor its hand-over pending.
  if (counted) TaskQueueRegistry::shared().addPendingWork(-1);
}

}  // namespace platform
