// What a web call hands its caller: the HTTP response (absent on a transport
// failure), the raw body, the decoded record (absent on any failure) and the
// failure (absent on success).
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "Facility/Models/WireRecord.h"

struct HTTPURLResponse {
  int statusCode = 0;
  std::string url;
  std::map<std::string, std::string> headers;
};

struct AFError {
  enum class Kind { sessionTaskFailed, responseSerializationFailed };
  Kind kind = Kind::sessionTaskFailed;
  std::string localizedDescription;
};

// The transfer's own outcome, before any decoding.
struct HTTPExchange {
  std::optional<HTTPURLResponse> response;
  std::string data;
  std::optional<std::string> transportError;
};

template <class R>
struct DataResponse {
  std::optional<HTTPURLResponse> response;
  std::string data;
  std::optional<wire::Decoded<R>> value;
  std::optional<AFError> error;

  bool isSuccess() const { return value.has_value(); }

  // The error says what failed (not valid JSON at byte N, a key of the
  // wrong type with its key path, nested too deep) and never quotes the
  // body: it reaches the "Sorry" alert.
  static DataResponse decode(const HTTPExchange& exchange, std::stop_token stop = {}) {
    DataResponse out;
    out.response = exchange.response;
    out.data = exchange.data;
    out.read(exchange.transportError, std::move(stop));
    return out;
  }
  // The same, taking the exchange's body instead of copying it.
  static DataResponse decode(HTTPExchange&& exchange, std::stop_token stop = {}) {
    DataResponse out;
    out.response = std::move(exchange.response);
    out.data = std::move(exchange.data);
    out.read(exchange.transportError, std::move(stop));
    return out;
  }

 private:
  void read(const std::optional<std::string>& transportError, std::stop_token stop) {
    if (transportError) {
      error = AFError{AFError::Kind::sessionTaskFailed, *transportError};
      return;
    }
    if (data.empty()) {
      error = AFError{AFError::Kind::responseSerializationFailed,
                      "Response could not be serialized, input data was nil or zero length."};
      return;
    }
    auto decoded = wire::decode<R>(data, std::move(stop));
    if (decoded.ok()) {
      value = std::move(decoded).value();
    } else {
      error = AFError{AFError::Kind::responseSerializationFailed,
                      "Response could not be decoded because of error:\n" + decoded.status().message()};
    }
  }
};
