/*
 * Sends JSON POSTs and brings the raw outcome to the utility's own queue, where the request
 * template checks, logs and decodes it. The token and time limit are read when a transfer is
 * built, but the custom decoder only when its reply is decoded, so changing it affects requests
 * already under way. One mutex guards these settings, as callers and the queue may use them at the
 * same time.
 */
#include "Facility/Network/HttpUtility.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "Facility/Network/ReplyLimits.h"
#include "Platform/Foundation/JsonText.h"
#include "Platform/Network/TransferEngine.h"

HttpUtility& HttpUtility::shared() {
  // Never deleted, because reply callbacks made by request hold a bare pointer to the utility.
  static HttpUtility* utility = new HttpUtility();
  return *utility;
}

HttpUtility::HttpUtility() : queue_(platform::DispatchQueue::create("com.facility.httputility")) {}

void HttpUtility::setAuthenticationToken(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(mu_);
  authenticationToken_ = std::move(token);
}

std::optional<std::string> HttpUtility::authenticationToken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return authenticationToken_;
}

void HttpUtility::setCustomJsonDecoder(std::optional<HUJsonDecoder> decoder) {
  std::lock_guard<std::mutex> lock(mu_);
  customJsonDecoder_ = std::move(decoder);
}

std::optional<HUJsonDecoder> HttpUtility::customJsonDecoder() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy, so decoding runs without the lock and a replacement set meanwhile does not
  // disturb it.
  return customJsonDecoder_;
}

void HttpUtility::setTimeoutInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  timeoutInterval_ = seconds;
}

double HttpUtility::timeoutInterval() const {
  std::lock_guard<std::mutex> lock(mu_);
  return timeoutInterval_;
}

void HttpUtility::logReply(const std::string& body) {
  auto json = platform::JsonText::parse(body);
  // Failing to parse here only writes a line; the caller hears of it from the decode that follows.
  // A valid reply that is not an object, such as an array, logs nothing.
  if (json.is_discarded()) {
    platform::LogDebug("error: The data couldn't be read because it isn't in the correct format.");
  } else if (json.is_object()) {
    // Member names only: replies carry secrets (the engine's key).
    nlohmann::json names = nlohmann::json::array();
    for (const auto& item : json.items()) names.push_back(item.key());
    platform::LogDebug("Json reponse is: " + platform::JsonText::dump(names));
  }
}

void HttpUtility::logDecodingError(const std::string& message) {
  platform::LogDebug(platform::JsonText::dump(nlohmann::json("deocding error =>" + message)));
}

// The request's own method is not looked at here; the request template turns away anything but
// POST beforehand. The completion must be callable, as it is run without a check.
void HttpUtility::runDataTask(const HURequest& request, std::function<void(RawResponse)> completion) {
  platform::TransferRequest transfer;
  transfer.method = "POST";
  transfer.url = request.url.absoluteString();
  if (std::optional<std::string> token = authenticationToken()) {
    transfer.headerLines.push_back("authorization: " + *token);
  }
  transfer.headerLines.push_back("content-type: application/json");
  // Suppress the transfer library's own defaults so only our two headers go out.
  transfer.headerLines.push_back("Accept:");
  // An absent body goes out as an empty one.
  transfer.body = request.requestBody.value_or("");
  transfer.timeoutSeconds = timeoutInterval();
  transfer.maxResponseBodyBytes = ReplyLimits::kMaxBodyBytes;
  transfer.countsAsPendingWork = true;
  platform::TransferEngine::shared().start(
      std::move(transfer), [queue = queue_, completion = std::move(completion)](platform::TransferResult result) mutable {
        RawResponse out;
        // Status 0 stands for no HTTP response and becomes an absent status.
        if (result.status != 0) out.httpStatus = result.status;
        if (result.error != platform::TransferError::kNone) out.transportError = result.errorText;
        // Kept even after a transport error, so that a partly received body can still reach the
        // failure record.
        out.body = std::move(result.body);
        queue->async([completion = std::move(completion), out = std::move(out)]() mutable { completion(std::move(out)); });
      });
}
