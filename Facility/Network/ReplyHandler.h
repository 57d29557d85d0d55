// How a caller takes its reply, in two steps. `read` runs off the main loop,
// on the web client's reply queue (the record decode): it may use the
// exchange, whose body it may take, and nothing of the app's state, and it
// should end early once the stop token is raised (the program quits).
// `deliver` runs on the main loop with what `read` made, or with none when
// there was no read.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "Facility/Network/DataResponse.h"

struct ReplyHandler {
  using Read = std::function<std::shared_ptr<void>(HTTPExchange& exchange, const std::stop_token& stop)>;
  using Deliver = std::function<void(const HTTPExchange& exchange, std::shared_ptr<void> read)>;

  Read read;
  Deliver deliver;

  // Decodes the reply as R off the main loop; completion hears it on the main loop.
  template <wire::WireRecord R>
  static ReplyHandler decoding(std::function<void(DataResponse<R>)> completion) {
    ReplyHandler handler;
    handler.read = [](HTTPExchange& exchange, const std::stop_token& stop) -> std::shared_ptr<void> {
      return std::make_shared<DataResponse<R>>(DataResponse<R>::decode(std::move(exchange), stop));
    };
    handler.deliver = [completion = std::move(completion)](const HTTPExchange& exchange, std::shared_ptr<void> read) {
      if (!completion) return;
      if (auto* decoded = static_cast<DataResponse<R>*>(read.get())) {
        completion(std::move(*decoded));
      } else {
        completion(DataResponse<R>::decode(exchange));
      }
    };
    return handler;
  }
};
