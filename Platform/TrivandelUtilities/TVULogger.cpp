/*
 * Filters, formats and writes log lines against one process-wide level. The per-level functions
 * only fix the level and call TVULogBasic(), which checks it, builds the line and picks the
 * platform call that writes it. The level is atomic, so it may be changed while other threads log.
 */
#include "Platform/TrivandelUtilities/TVULogger.h"

#include <algorithm>
#include <atomic>

#include "Platform/Foundation/Log.h"

namespace platform {
namespace {

std::atomic<int>& LoggerLevel() {
  // Set up on first use, so logging from another static initialiser already finds the notice
  // default.
  static std::atomic<int> level{kTVULoggerLevelNotice};
  return level;
}

// Out-of-range levels are accepted: anything below 3 maps to error, anything above 6 to debug.
LogLevel PlatformLevel(int level) {
  if (level <= kTVULoggerLevelError) return LogLevel::kError;
  if (level == kTVULoggerLevelWarning) return LogLevel::kWarning;
  if (level == kTVULoggerLevelNotice) return LogLevel::kNotice;
  if (level == kTVULoggerLevelInfo) return LogLevel::kInfo;
  return LogLevel::kDebug;
}

// A single pass, so a "%@" inside an argument is not expanded again. A percent sign before any
// other character, or at the end, is kept: "50% of %@" with "x" gives "50% of x". Surplus
// arguments are dropped.
std::string Format(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char directive = format[i + 1];
      if (directive == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (directive == '@') {
        out += next < args.size() ? args[next] : std::string("(null)");
        ++next;
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

void TVUSetLoggerLevel(int level) {
  LoggerLevel().store(std::clamp(level, static_cast<int>(kTVULoggerLevelError),
                                 static_cast<int>(kTVULoggerLevelDebug)));
}

int TVULoggerCurrentLevel() { return LoggerLevel().load(); }

// Lower numbers are more severe: at level 5, a warning (4) passes and info (6) does not.
bool TVUIsLoggableLevel(int level) { return level <= LoggerLevel().load(); }

void TVULogBasic(int level, std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format, const std::vector<std::string>& args) {
  // Checked before any formatting, so a filtered line costs no string building.
  if (!force && !TVUIsLoggableLevel(level)) return;
  std::string line;
  line.append(service).append("[").append(messageCode).append("] ");
  line += Format(format, args);
  // Raised past notice (a debug or verbose switch), the logger's own level
  // decides: whoever switched it on wants those lines, whatever the
  // program's level.
  if (LoggerLevel().load() > kTVULoggerLevelNotice) {
    LogPastMinimum(PlatformLevel(level), line);
  } else {
    Log(PlatformLevel(level), line);
  }
}

void TVULogError(std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format, const std::vector<std::string>& args) {
  TVULogBasic(kTVULoggerLevelError, service, force, messageCode, format, args);
}

void TVULogWarning(std::string_view service, bool force, std::string_view messageCode,
                   std::string_view format, const std::vector<std::string>& args) {
  TVULogBasic(kTVULoggerLevelWarning, service, force, messageCode, format, args);
}

void TVULogInfo(std::string_view service, bool force, std::string_view messageCode,
                std::string_view format, const std::vector<std::string>& args) {
  TVULogBasic(kTVULoggerLevelInfo, service, force, messageCode, format, args);
}

}  // namespace platform
