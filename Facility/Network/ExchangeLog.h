// Text of the console log block of a web exchange. Secrets never reach the
// log: the values of password, code and token keys and a sent Authorization
// header print as "***", and any value over 512 bytes prints as its first 64
// bytes plus its length, so photo uploads do not flood the console. A reply
// that is not JSON is never shown, only its size and content type: its
// secrets could not be found in it. A text of the log over 64 KB (a reply
// or a parameter list of many small values) prints as its first 64 KB and
// its length. Pure functions: the web client builds its blocks off the
// main loop.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Value.h"

class ExchangeLog {
 public:
  static constexpr std::size_t kLongValueBytes = 512;
  static constexpr std::size_t kShownBytes = 64;
  static constexpr std::size_t kLongTextBytes = 64 * 1024;
  static constexpr const char* kMask = "***";
  static constexpr const char* kSeparator = "- - - - - - - - - - - - - - - - - - - - ";

  static bool isSecretRequestKey(std::string_view key);
  static bool isSecretReplyKey(std::string_view key);
  // Over 512 bytes: the first 64 (whole characters) and "…(N bytes)".
  static std::string shorten(std::string_view text);
  // Over 64 KB: the first 64 KB (whole characters) and "…(N bytes)".
  static std::string clip(std::string_view text);
  static platform::Value maskedParameters(const platform::Value::Dictionary& params);
  // A JSON reply, compact and in its own member order, with its secret
  // values masked and long texts shortened. One pass, no document built,
  // nested no deeper than a reply may be (ReplyLimits), so its cost follows
  // the reply's size. Anything else (malformed, ill-formed UTF-8, text after
  // the value, nested deeper) reads "<not JSON: N bytes of \"type\">"; an
  // empty body stays empty. A stop requested meanwhile ends the read; the
  // reply then reads "<not read: N bytes>".
  static std::string maskedReply(std::string_view body, std::string_view contentType = {},
                                 const std::stop_token& stop = {});
  // Dictionary and list text in the platform's debug form: ["k": "v"], [:];
  // texts are quoted with quotes, backslashes, control characters and
  // bidirectional controls escaped, so a value never breaks its line nor
  // turns the rest of it around.
  static std::string describe(const platform::Value& value);

  static std::string exchangeBlock(const std::string& method, const std::string& url, int status,
                                   const std::optional<platform::Value::Dictionary>& params,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::string& responseDescription);
  static std::string rawBlock(const std::string& url, const std::string& rawDescription);
};
