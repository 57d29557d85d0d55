/*
 * Checks zone identifiers with ICU and computes their offsets. A TimeZone carries just its
 * identifier; secondsFromGMT finds the matching ICU object in a shared cache. local() prefers the
 * override and otherwise uses the detected host identifier, which is stored with the key it was
 * detected under and detected again when that key differs. The override, the host zone and the
 * cache each have their own mutex, and none of the three is held while another is taken.
 */
#include "Platform/Foundation/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Environment.h"

namespace platform {
namespace {

std::mutex g_timeZoneMu;
// Callers hold g_timeZoneMu. The object is never freed, so it can still be used during static
// destruction.
std::optional<TimeZone>& LocalOverride() {
  static auto& zone = *new std::optional<TimeZone>;
  return zone;
}

// ICU answers an identifier it does not know with the zone "Etc/Unknown" rather than with null.
bool Known(const icu::TimeZone& tz) {
  icu::UnicodeString id;
  tz.getID(id);
  return id != icu::UnicodeString(u"Etc/Unknown");
}

// What the host zone is detected from: the TZ value and /etc/localtime (a
// link is replaced, never edited, so its inode/ctime change with its target).
struct HostZoneKey {
  // Kept apart from tz so that an unset TZ and an empty one compare as different.
  bool tzSet = false;
  std::string tz;
  bool fileExists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec mtime{};
  timespec ctime{};

  static HostZoneKey current() {
    HostZoneKey key;
    if (auto tz = Environment::value(Environment::Variable::kTz)) {
      key.tzSet = true;
      key.tz = std::move(*tz);
    }
    struct stat st{};
    // lstat describes the link itself, not the file it leads to. On failure the fields keep their
    // defaults, so a missing file still gives a comparable key.
    if (::lstat("/etc/localtime", &st) == 0) {
      key.fileExists = true;
      key.dev = st.st_dev;
      key.ino = st.st_ino;
      key.size = st.st_size;
      key.mode = st.st_mode;
      key.mtime = st.st_mtim;
      key.ctime = st.st_ctim;
    }
    return key;
  }

  bool operator==(const HostZoneKey& o) const {
    return tzSet == o.tzSet && tz == o.tz && fileExists == o.fileExists && dev == o.dev && ino == o.ino &&
           size == o.size && mode == o.mode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// Host detection reads links and loads zone data; it runs again only when
// its inputs change.
std::mutex g_hostZoneMu;
// Empty until the first detection; changes together with g_hostZoneId under g_hostZoneMu.
std::optional<HostZoneKey>& g_hostZoneKey = *new std::optional<HostZoneKey>;
std::string& g_hostZoneId = *new std::string;

std::string DetectHostZone() {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host || !Known(*host)) return "GMT";
  icu::UnicodeString id;
  host->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

// One zone object per identifier; offsets are asked for on every event.
// Identifiers come from named()/local(), so the set stays small; the bound
// only guards against a caller cycling through many.
std::mutex g_zoneCacheMu;
constexpr std::size_t kZoneCacheLimit = 64;
std::map<std::string, std::unique_ptr<icu::TimeZone>, std::less<>>& ZoneCache() {
  static auto* cache = new std::map<std::string, std::unique_ptr<icu::TimeZone>, std::less<>>;
  return *cache;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  std::unique_ptr<icu::TimeZone> tz(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(),
                                                                                   static_cast<int32_t>(identifier.size())))));
  if (!tz || !Known(*tz)) return std::nullopt;
  // The ICU object served as a check alone; the identifier is kept as written. Equality compares
  // that spelling, so "GMT+5" and "GMT+05:00" are unequal though their offsets agree.
  return TimeZone(std::string(identifier));
}

TimeZone TimeZone::gmt() { return TimeZone("GMT"); }

TimeZone TimeZone::local() {
  {
    std::lock_guard<std::mutex> lock(g_timeZoneMu);
    if (LocalOverride()) return *LocalOverride();
  }
  // Taken before detection: if the host's zone changes in between, the older key is stored and the
  // next call sees a difference and detects again.
  HostZoneKey key = HostZoneKey::current();
  std::lock_guard<std::mutex> lock(g_hostZoneMu);
  if (!g_hostZoneKey || !(*g_hostZoneKey == key)) {
    g_hostZoneId = DetectHostZone();
    g_hostZoneKey = std::move(key);
  }
  return TimeZone(g_hostZoneId);
}

void TimeZone::setLocalOverride(std::optional<TimeZone> zone) {
  std::lock_guard<std::mutex> lock(g_timeZoneMu);
  LocalOverride() = std::move(zone);
}

int TimeZone::secondsFromGMT(Date date) const {
  // Held until the offset is computed, since another caller's clear() would destroy the zone
  // object in use.
  std::lock_guard<std::mutex> lock(g_zoneCacheMu);
  auto& cache = ZoneCache();
  auto it = cache.find(identifier_);
  if (it == cache.end()) {
    // With 64 zones cached, a new identifier empties the cache and starts it afresh.
    if (cache.size() >= kZoneCacheLimit) cache.clear();
    it = cache.emplace(identifier_, icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier_))).first;
  }
  const icu::TimeZone* tz = it->second.get();
  if (tz == nullptr) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes milliseconds; false says that the moment is in GMT, not local wall time. For Berlin
  // in July, raw and dst are 3600000 each, so the result is 7200 seconds.
  tz->getOffset(date.secondsSince1970 * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

int TimeZone::secondsFromGMT() const { return secondsFromGMT(Date{Clock::nowSeconds()}); }

}  // namespace platform
