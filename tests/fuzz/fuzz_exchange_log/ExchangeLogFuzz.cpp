// Web-service replies through the exchange log's masking. None may crash or
// cost more than its size; what it writes back as JSON must read as JSON,
// with every secret key's value masked or null, and never comes of a reply
// holding a NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Facility/Network/ExchangeLog.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The output is no deeper than the reply, which the log reads to 64 levels.
void CheckMasked(const nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (ExchangeLog::isSecretReplyKey(it.key())) {
        Check(it.value().is_null() || it.value() == ExchangeLog::kMask);
      } else {
        CheckMasked(it.value());
      }
    }
  } else if (value.is_array()) {
    for (const auto& element : value) CheckMasked(element);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string logged = ExchangeLog::maskedReply(body);
  // A DEL, the one byte the log writes as a six-byte escape ("\u007f"), at
  // most sixfold a text; a mask or a length note adds a little.
  Check(logged.size() <= 6 * size + 64);
  if (size == 0) {
    Check(logged.empty());
    return 0;
  }
  if (logged.rfind("<not JSON: ", 0) == 0) return 0;
  // A NUL byte ends nothing: a reply holding one is not shown as JSON.
  Check(body.find('\0') == std::string_view::npos);
  auto parsed = nlohmann::json::parse(logged, nullptr, false);
  Check(!parsed.is_discarded());
  CheckMasked(parsed);
  return 0;
}
