// The transfers of the web client, run side by side on the shared transfer
// engine. A reply is first read off the main loop (on the session's reply
// queue, one reply at a time, in the order the transfers finished: the
// record decode, the log text), then handed to the main run loop in that
// same order. A reply body over ReplyLimits::kMaxBodyBytes ends its
// transfer unread, as a transport failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Facility/Network/DataResponse.h"
#include "Platform/Foundation/DispatchQueue.h"

struct HTTPTransfer {
  std::string method;
  std::string url;
  // Header order is kept; an empty value is sent as an empty header.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double timeoutSeconds = 60.0;
};

class HTTPSession {
 public:
  // Reads a reply on the reply queue. It may use its arguments and what it
  // owns, never the app's state; it may take the exchange's body. The stop
  // token is raised by cancelAll, and a long read should then end early.
  using ReadReply = std::function<std::shared_ptr<void>(HTTPExchange& exchange, const std::stop_token& stop)>;
  // On the main run loop: the exchange and what the read made (none without
  // a read). A reply whose read was given up arrives as a cancelled
  // transfer, with nothing read.
  using Completion = std::function<void(HTTPExchange exchange, std::shared_ptr<void> read)>;

  static HTTPSession& shared();

  // Main loop only; completion runs once, on the main run loop, and is only
  // ever held there.
  void perform(HTTPTransfer transfer, ReadReply read, Completion completion);
  void perform(HTTPTransfer transfer, std::function<void(HTTPExchange)> completion);

  // The program quits: transfers still running end as cancelled and the
  // replies being read are given up, so nothing holds the quit. Transfers
  // started later run as usual. Main loop only.
  void cancelAll();

  static constexpr const char* kGivenUp = "The transfer was cancelled.";

 private:
  HTTPSession();
  void finish(std::uint64_t id, HTTPExchange exchange, std::shared_ptr<void> read);

  struct Waiting {
    Completion completion;
    std::uint64_t transfer = 0;
  };
  platform::DispatchQueuePtr replies_;
  // Main loop only: the callers' completions never leave it.
  std::unordered_map<std::uint64_t, Waiting> waiting_;
  std::uint64_t next_ = 1;
  std::stop_source stop_;
};
