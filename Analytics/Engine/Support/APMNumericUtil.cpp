/*
 * Turns bytes from the secure random source into an integer.
 */
#include "Analytics/Engine/Support/APMNumericUtil.h"

#include <cerrno>
#include <cstring>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Platform/CommonCrypto/SecureRandom.h"

int64_t APMNumericUtil::randomInt64() {
  auto bytes = platform::SecureRandom::bytes(sizeof(int64_t));
  if (!bytes.ok() || bytes->size() != sizeof(int64_t)) {
    APMMeasurementMonitor().logWithLevel(5, 26004, "Unable to generate random integer",
                                         std::string(std::strerror(errno)));
    // Zero is also a possible random result, so callers cannot recognise a failure by the value
    // alone.
    return 0;
  }
  int64_t value = 0;
  // All 64 bits are used, so negative numbers occur too.
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}
