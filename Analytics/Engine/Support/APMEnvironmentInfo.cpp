/*
 * Reads device and system facts from APMAEU and from the platform's locale and time zone. The
 * shared instance stores the device model alone; the other methods ask the platform again on each
 * call. A missing model or language is logged, then returned as an empty string or as no value, so
 * callers must allow for both.
 */
#include "Analytics/Engine/Support/APMEnvironmentInfo.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMAEU.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/TimeZone.h"

// The instance is created on first use and is not deleted, so code running during static
// destruction can still call it.
APMEnvironmentInfo& APMEnvironmentInfo::sharedInstance() {
  static auto* info = new APMEnvironmentInfo;
  return *info;
}

std::string APMEnvironmentInfo::deviceModel() {
  std::call_once(modelOnce_, [this] {
    // Cleared so that the text logged below cannot come from an earlier, unrelated failure.
    errno = 0;
    deviceModel_ = APMAEU::deviceModel();
    if (deviceModel_.empty()) {
      APMMeasurementMonitor().logWithLevel(2, 14000, "Failed to get device model", std::string(std::strerror(errno)));
    }
  });
  return deviceModel_;
}

std::string APMEnvironmentInfo::deviceOSVersion() const { return APMAEU::systemVersion(); }

std::optional<std::string> APMEnvironmentInfo::userDefaultLanguage() const {
  auto languages = platform::Locale::preferredLanguages();
  if (languages.empty() || languages.front().empty()) {
    APMMeasurementMonitor().logWithLevel(2, 14001, "Failed to get preferred language");
    return std::nullopt;
  }
  std::string language = languages.front();
  for (char& c : language) {
    // Only A to Z change, whatever the C locale is: "en-US" becomes "en-us".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

int APMEnvironmentInfo::timeZoneOffsetMinutes() const { return platform::TimeZone::local().secondsFromGMT() / 60; }

bool APMEnvironmentInfo::systemVersionAtLeast(int major, int minor) {
  const std::string version = APMAEU::systemVersion();
  std::vector<int> parts;
  std::size_t start = 0;
  // At most two parts are read, so "17.4.1" yields 17 and 4. For "14" the loop ends after one part
  // and the minor is filled with 0 below.
  while (start <= version.size() && parts.size() < 2) {
    std::size_t dot = version.find('.', start);
    if (dot == std::string::npos) dot = version.size();
    int part = 0;
    auto [end, error] = std::from_chars(version.data() + start, version.data() + dot, part);
    // A part must be numeric to its end: "4b" counts as 0, not 4.
    if (error != std::errc() || end != version.data() + dot) part = 0;
    parts.push_back(part);
    start = dot + 1;
  }
  while (parts.size() < 2) parts.push_back(0);
  // The minor decides only between equal majors: 15.0 passes a check for 14.5.
  if (parts[0] != major) return parts[0] > major;
  return parts[1] >= minor;
}
