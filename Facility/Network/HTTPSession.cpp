/*
 * Runs web transfers and hands each outcome back on the main loop. perform files the caller's
 * completion under a fresh id and starts the transfer; the engine's callback converts the result
 * and queues it for reading, and finish then looks the id up on the main loop and calls the
 * completion. Only the id travels between threads, so waiting_ needs no lock. cancelAll reaches
 * earlier transfers through the stop token each one took when it started.
 */
#include "Facility/Network/HTTPSession.h"

#include "Facility/Network/ReplyLimits.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/TransferEngine.h"

namespace {

// Success fills in response and data, failure only transportError, so a failed transfer passes on
// neither its status nor a partial body.
HTTPExchange ExchangeFrom(const std::string& url, platform::TransferResult result) {
  using platform::TransferError;
  HTTPExchange out;
  switch (result.error) {
    case TransferError::kNone: {
      std::map<std::string, std::string> headers;
      // A repeated header name keeps its last value: "X-A: 1" followed by "X-A: 2" leaves "2".
      for (auto& [name, value] : result.headers) headers[name] = std::move(value);
      out.response = HTTPURLResponse{static_cast<int>(result.status), url, std::move(headers)};
      out.data = std::move(result.body);
      break;
    }
    case TransferError::kTimedOut:
      out.transportError = "The request timed out.";
      break;
    case TransferError::kCouldNotConnect:
      out.transportError = "Could not connect to the server.";
      break;
    case TransferError::kUnsupportedURL:
      out.transportError = "unsupported URL";
      break;
    case TransferError::kCancelled:
    case TransferError::kOther:
      out.transportError = "The network connection failed: " + result.errorDetail;
      break;
  }
  return out;
}

}  // namespace

HTTPSession& HTTPSession::shared() {
  // Never deleted, because queued callbacks hold a bare pointer to the session.
  static HTTPSession* session = new HTTPSession();
  return *session;
}

HTTPSession::HTTPSession() : replies_(platform::DispatchQueue::create("com.facility.replies")) {}

void HTTPSession::perform(HTTPTransfer transfer, std::function<void(HTTPExchange)> completion) {
  perform(std::move(transfer), nullptr,
          [completion = std::move(completion)](HTTPExchange exchange, std::shared_ptr<void>) {
            if (completion) completion(std::move(exchange));
          });
}

void HTTPSession::perform(HTTPTransfer transfer, ReadReply read, Completion completion) {
  platform::TransferRequest request;
  request.method = transfer.method;
  request.url = transfer.url;
  for (const auto& [name, value] : transfer.headers) {
    // "Name;" is libcurl's way to send a header with an empty value; line
    // breaks are dropped by the engine, so a value of only those is empty.
    const bool empty = value.find_first_not_of("\r\n") == std::string::npos;
    // For the name "X-Note", the value "a" gives "X-Note: a", while "" or "\r\n" gives "X-Note;".
    request.headerLines.push_back(empty ? name + ";" : name + ": " + value);
  }
  if (transfer.body) request.headerLines.push_back("Expect:");
  request.body = std::move(transfer.body);
  request.timeoutSeconds = transfer.timeoutSeconds;
  request.maxResponseBodyBytes = ReplyLimits::kMaxBodyBytes;
  request.countsAsPendingWork = true;

  const std::uint64_t id = next_++;
  // Filed before the start, so the entry exists however soon the outcome arrives.
  waiting_[id].completion = std::move(completion);
  // Only the id, the read and the reply cross threads; the reply queue is
  // busy from the hand-over on, so the process never looks idle in between.
  const auto transferID = platform::TransferEngine::shared().start(
      std::move(request), [this, id, url = transfer.url, read = std::move(read),
                           stop = stop_.get_token()](platform::TransferResult result) mutable {
        replies_->async([this, id, read = std::move(read), stop = std::move(stop),
                         exchange = ExchangeFrom(url, std::move(result))]() mutable {
          std::shared_ptr<void> made;
          // A reply that waited in the queue while cancelAll ran is not read at all.
          if (read && !stop.stop_requested()) made = read(exchange, stop);
          // Asked again because the stop may come during the read. The exchange is replaced whole,
          // since the read may have taken its body, and a partial result is dropped.
          if (stop.stop_requested()) {
            exchange = HTTPExchange{};
            exchange.transportError = std::string("The network connection failed: ") + kGivenUp;
            made = nullptr;
          }
          platform::RunLoop::main().async([this, id, exchange = std::move(exchange), made = std::move(made)]() mutable {
            finish(id, std::move(exchange), std::move(made));
          });
        });
      });
  // A transfer refused at once has already handed its outcome over.
  if (auto it = waiting_.find(id); it != waiting_.end()) it->second.transfer = transferID;
}

void HTTPSession::finish(std::uint64_t id, HTTPExchange exchange, std::shared_ptr<void> read) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  // The completion is moved out and its entry erased before the call: it may start another
  // transfer, and that insertion could invalidate the iterator.
  Completion completion = std::move(it->second.completion);
  waiting_.erase(it);
  if (completion) completion(std::move(exchange), std::move(read));
}

void HTTPSession::cancelAll() {
  stop_.request_stop();
  // A raised stop cannot be lowered, so without a new source every later reply would be given up
  // too.
  stop_ = std::stop_source();
  for (const auto& [id, waiting] : waiting_) {
    // Zero means no transfer id has been recorded. Entries stay in the map here; finish removes
    // each one when its outcome comes in.
    if (waiting.transfer != 0) platform::TransferEngine::shared().cancel(waiting.transfer);
  }
}
