/*
 * Runs an HTTP server on a loopback port that answers from scripted replies or handlers and
 * records what it was asked. Catch-all routes lead requests to one function, which under mu_ picks
 * the answer, records the request and waits while its path is held; handlers and delays run
 * outside the lock. The setters take the same lock, so a test may call them while workers answer.
 * cv_ carries three signals: a request came in, a held path was released, the server is stopping.
 * start() must succeed before baseURL() names a usable port.
 */
#include "tests/support/FacilityTestServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include "tests/support/OnDemandThreadPool.h"

namespace testsupport {

namespace {
std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

// Header names compare without regard to case, as HTTP has them; of several headers with one name
// the first stored is answered.
std::optional<std::string> FacilityTestServer::RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return v;
  }
  return std::nullopt;
}

// Parses the body whatever its content type says, so it means something only for a URL-encoded
// form.
std::vector<std::pair<std::string, std::string>> FacilityTestServer::RecordedRequest::form() const {
  return parseForm(body);
}

std::vector<std::pair<std::string, std::string>> FacilityTestServer::RecordedRequest::query() const {
  auto q = target.find('?');
  return q == std::string::npos ? std::vector<std::pair<std::string, std::string>>{} : parseForm(target.substr(q + 1));
}

FacilityTestServer::FacilityTestServer() : server_(std::make_unique<httplib::Server>()) {
  // Enough workers for many transfers side by side, started as they are needed.
  server_->new_task_queue = [] { return new OnDemandThreadPool(64); };
  // Headers and body go out as separate writes; without this a reply can
  // wait for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  // One request per connection ("Connection: close"): an idle kept
  // connection would hold stop() until the library's keep-alive wait ran
  // out, a second per test. Remember the listening socket so start() can
  // lengthen its backlog (the library's 5 drops a burst of connects, which
  // then retry a second later).
  server_->set_keep_alive_max_count(1);
  // Setting this callback replaces the library's own, so the default options have to be applied
  // here by hand.
  server_->set_socket_options([this](int sock) {
    httplib::default_socket_options(sock);
    listenSocket_ = sock;
  });
  default_.status = 404;
  default_.body = "";
  auto record = [this](const httplib::Request& req, httplib::Response& res, const std::string& body) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.headers) {
      // The library adds these entries to describe the connection; the client did not send them.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace(k, v);
    }
    r.body = body;
    Reply reply;
    Handler handler;
    std::optional<RecordedRequest> handled;
    double delay = 0;
    {
      // One lock covers choosing, recording and holding. The request is recorded before the hold,
      // so waitForRequests() can see it while its reply is still held back.
      std::unique_lock<std::mutex> lock(mu_);
      handler = handlerFor(req.method, req.path);
      // Taken with the recording, so a list's replies follow the recorded
      // order of requests that arrive side by side.
      if (handler) {
        // A copy, since r is moved into requests_ below and the handler runs after the lock is
        // gone, when that vector may have grown.
        handled = r;
      } else {
        reply = takeReply(req.method, req.path);
      }
      requests_.push_back(std::move(r));
      cv_.notify_all();
      if (held_.count(req.path) != 0) {
        // The count is remembered rather than held_ checked again: if the path is released and at
        // once held anew, this request still sees a changed count and goes on, while later ones
        // wait.
        const std::uint64_t release = releases_[req.path];
        cv_.wait(lock, [&] { return stopping_ || releases_[req.path] != release; });
      }
      // Read after the hold, so a delay set while the request was held still applies, and counts
      // from the release.
      if (auto it = delays_.find(req.path); it != delays_.end()) delay = it->second;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    // Called without mu_, which is not recursive: a handler may use the server's own methods, and
    // several may run side by side on different workers.
    if (handler) reply = handler(*handled);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.sendSeconds <= 0 && !reply.stallAfterBytes) {
      res.set_content(reply.body, reply.contentType);
      return;
    }
    auto content = std::make_shared<const std::string>(std::move(reply.body));
    // Capped at the body's size, so a stall point past the end sends the whole body and never
    // hangs.
    const std::size_t stop = std::min(reply.stallAfterBytes.value_or(content->size()), content->size());
    const auto begin = std::chrono::steady_clock::now();
    const auto spread = std::chrono::duration<double>(reply.sendSeconds);
    // The content is shared with the provider because the library calls it after this function has
    // returned.
    res.set_content_provider(
        content->size(), reply.contentType,
        [this, content, stop, begin, spread](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          constexpr std::size_t kPiece = 64 * 1024;
          if (offset >= stop) {
            // Hangs mid-body; a failed provider closes the connection.
            std::unique_lock<std::mutex> lock(mu_);
            // Only stop() ends this wait; releaseReply() wakes it too, but the condition still
            // fails.
            cv_.wait(lock, [&] { return stopping_; });
            return false;
          }
          const std::size_t piece = std::min(kPiece, stop - offset);
          if (spread.count() > 0) {
            // Each piece has a due time measured from the start, so slow writes do not add up. A
            // body of 128 KiB over 2 seconds goes out as two pieces, the first due at 1 second
            // (share 0.5), the second at 2. The share is of the whole body, so a stalled reply
            // keeps the pace of a full one.
            const double share = static_cast<double>(offset + piece) / static_cast<double>(content->size());
            std::this_thread::sleep_until(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      spread * share));
          }
          return sink.write(content->data() + offset, piece);
        });
  };
  auto withReader = [record](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    // The body arrives in pieces and is joined here, so that record() gets it whole, as it does
    // for a GET.
    std::string body;
    reader([&](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    record(req, res, body);
  };
  auto plain = [record](const httplib::Request& req, httplib::Response& res) { record(req, res, req.body); };
  server_->Get(".*", plain);
  server_->Post(".*", withReader);
  server_->Put(".*", withReader);
  server_->Patch(".*", withReader);
  server_->Delete(".*", withReader);
}

FacilityTestServer::~FacilityTestServer() { stop(); }

bool FacilityTestServer::start() {
  {
    // A restarted double holds replies again.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = false;
  }
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  // Calling listen() again on a socket that already listens changes its backlog.
  if (listenSocket_ >= 0) ::listen(listenSocket_, 256);
  // listen_after_bind() blocks until the server stops, hence a thread of its own.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // This cpp-httplib has no wait_until_ready(): poll until listening.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// May be called again, as the destructor does after a test's own stop(): once joined, the thread
// is not joinable and only the flag is set again.
void FacilityTestServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, so a worker between checking its condition and falling asleep cannot
    // miss the wake-up. Held and stalled workers must leave before the join below, which waits for
    // them.
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    closeAcceptedConnections();
    thread_.join();
  }
}

// The library's workers hold a client's idle connection until its keep-alive
// time runs out (a second at least), and stopping joins them: a test would
// wait that second for every server it stops. Shutting the accepted sockets
// down wakes each worker at once. They are the process's sockets whose local
// port is ours (a client's socket to us has it as its peer port).
void FacilityTestServer::closeAcceptedConnections() {
  if (port_ <= 0) return;
  const std::filesystem::path fds("/proc/self/fd");
  std::error_code ec;
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int fd = -1;
    // Entries are descriptor numbers. The listening socket has our port too, and is left to the
    // library's stop().
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == listenSocket_) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    // Shut down, not closed: the worker still owns the descriptor and closes it itself; closed
    // here, its number could be reused under the worker.
    if (ntohs(local.sin_port) == port_) ::shutdown(fd, SHUT_RDWR);
  }
}

std::string FacilityTestServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Moved into the script: a braced list would copy a reply of many megabytes.
void FacilityTestServer::setReply(const std::string& path, Reply reply) {
  std::vector<Reply> replies;
  replies.push_back(std::move(reply));
  // A key with nothing before the space stands for any method: " /login" answers every method,
  // "POST /login" only POST, and the latter is looked up first.
  script(" " + path, std::move(replies));
}

void FacilityTestServer::setReply(const std::string& method, const std::string& path, Reply reply) {
  std::vector<Reply> replies;
  replies.push_back(std::move(reply));
  script(method + " " + path, std::move(replies));
}

void FacilityTestServer::setReplies(const std::string& path, std::vector<Reply> replies) {
  script(" " + path, std::move(replies));
}

void FacilityTestServer::setReplies(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  script(method + " " + path, std::move(replies));
}

void FacilityTestServer::script(const std::string& key, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty list removes the script, so the path falls back to the defaults. takeReply() relies
  // on this: a stored script has at least one reply, and its index starts at 0.
  if (replies.empty()) {
    replies_.erase(key);
  } else {
    replies_[key] = Script{std::move(replies), 0};
  }
}

void FacilityTestServer::setJsonReply(const std::string& path, const std::string& json, int status) {
  Reply r;
  r.status = status;
  r.body = json;
  setReply(path, std::move(r));
}

void FacilityTestServer::setDefaultReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  default_ = std::move(reply);
}

void FacilityTestServer::setHandler(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[" " + path] = std::move(handler);
}

void FacilityTestServer::setHandler(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[method + " " + path] = std::move(handler);
}

void FacilityTestServer::setDefaultHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  defaultHandler_ = std::move(handler);
}

// The caller holds mu_. A handler for the exact method wins over one for any method, and both win
// over a script; null means takeReply() answers. The handler is returned by value, so it can run
// after the lock is released even if it is replaced meanwhile.
FacilityTestServer::Handler FacilityTestServer::handlerFor(const std::string& method, const std::string& path) const {
  for (const std::string& key : {method + " " + path, " " + path}) {
    // An empty handler counts as none, so setting one switches an earlier handler off.
    if (auto it = handlers_.find(key); it != handlers_.end() && it->second) return it->second;
  }
  // A scripted path keeps its script; only the unanswered fall through.
  if (replies_.count(method + " " + path) != 0 || replies_.count(" " + path) != 0) return nullptr;
  return defaultHandler_;
}

void FacilityTestServer::holdReply(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  held_.insert(path);
}

void FacilityTestServer::releaseReply(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_.erase(path);
    // The count must change as well as held_, since waiting requests watch only the count.
    ++releases_[path];
  }
  cv_.notify_all();
}

void FacilityTestServer::stopHoldingNewReplies(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Neither count nor signal here: requests already waiting stay held until releaseReply() or
  // stop().
  held_.erase(path);
}

void FacilityTestServer::setReplyDelay(const std::string& path, double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  delays_[path] = seconds;
}

// The caller holds mu_. The last reply of a script repeats: with replies A and B, four requests
// get A, B, B, B. The result is a copy, so the script may be replaced while it is being sent.
FacilityTestServer::Reply FacilityTestServer::takeReply(const std::string& method, const std::string& path) {
  auto it = replies_.find(method + " " + path);
  if (it == replies_.end()) it = replies_.find(" " + path);
  if (it == replies_.end()) return default_;
  Script& script = it->second;
  const Reply& reply = script.replies[script.next];
  if (script.next + 1 < script.replies.size()) ++script.next;
  return reply;
}

std::vector<FacilityTestServer::RecordedRequest> FacilityTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::size_t FacilityTestServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

bool FacilityTestServer::waitForRequests(std::size_t n, double seconds) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The number is a total since the last clearRequests(), not a count of new requests; enough
  // already recorded returns true at once, and a timeout returns false.
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requests_.size() >= n; });
}

void FacilityTestServer::clearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

std::string FacilityTestServer::percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape that is cut short or not hexadecimal stays as it is: "a%2" and "%zz" come back
    // unchanged, while "a%20b+c" gives "a b c".
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Keeps order and repeated names. "a=1&&b&c=x=y" gives a with "1", b with an empty value and c
// with "x=y": empty pairs are dropped and only the first '=' splits.
std::vector<std::pair<std::string, std::string>> FacilityTestServer::parseForm(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    auto eq = pair.find('=');
    if (!pair.empty()) {
      // Decoded only after splitting, so an escaped '&' or '=' stays part of its name or value.
      out.emplace_back(percentDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace testsupport
