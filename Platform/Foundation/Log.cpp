/*
 * Sends log lines to one shared sink and, while a LogCapture lives, into the innermost capture as
 * well. Log and LogPastMinimum both go through WriteLine, which holds g_logMu for the whole line,
 * so lines from different threads do not mix and the file cannot be closed under a writer. Where
 * both locks are needed, g_logMu is taken before a capture's own mu; the capture's read methods
 * take mu alone.
 */
#include "Platform/Foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/FileManager.h"

namespace platform {

struct LogCapture::State {
  bool echo;
  mutable std::mutex mu;
  std::vector<Line> lines;
  State* previous;
};

namespace {

std::mutex g_logMu;
LogCapture::State* g_capture = nullptr;  // innermost capture, guarded by g_logMu
std::FILE* g_file = nullptr;             // the log file, none for stderr; guarded by g_logMu

// Matching is exact and case-sensitive; an unset or unknown value, "DEBUG" included, gives kInfo.
LogLevel InitialLevel() {
  const auto env = Environment::value(Environment::Variable::kFacilityLogLevel);
  if (!env) return LogLevel::kInfo;
  if (*env == "debug") return LogLevel::kDebug;
  if (*env == "notice") return LogLevel::kNotice;
  if (*env == "warning") return LogLevel::kWarning;
  if (*env == "error") return LogLevel::kError;
  return LogLevel::kInfo;
}

// The environment is consulted once, on first use; a later change to the variable has no effect,
// while SetMinimumLogLevel still does.
std::atomic<int>& MinLevel() {
  static std::atomic<int> level{static_cast<int>(InitialLevel())};
  return level;
}

}  // namespace

void SetMinimumLogLevel(LogLevel level) { MinLevel().store(static_cast<int>(level)); }
LogLevel MinimumLogLevel() { return static_cast<LogLevel>(MinLevel().load()); }

Status SetLogFile(const std::string& path) {
  std::FILE* file = nullptr;
  if (!path.empty()) {
    // The log is the user's alone, as the data root is; fopen below reports
    // what keeps it from being opened.
    (void)FileManager::defaultManager().preparePrivateFile(path);
    file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return Status::IOError("cannot open " + path + ": " + std::strerror(errno));
    // Whole lines reach the file at once, so a reader never sees half of one.
    std::setvbuf(file, nullptr, _IOLBF, 0);
  }
  // The new file is already open here, so a failed open has returned with the old sink untouched.
  // Swapping under the lock keeps WriteLine from using a closed stream.
  std::lock_guard<std::mutex> lock(g_logMu);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = file;
  return Status::OK();
}

namespace {

void WriteLine(LogLevel level, std::string_view line, bool pastMinimum) {
  std::lock_guard<std::mutex> lock(g_logMu);
  bool echo = true;
  // Recording comes before the level test. With the minimum at kInfo, a debug line from Log is
  // still captured, but reaches the sink only through LogPastMinimum, and then only if echo allows
  // it.
  if (g_capture != nullptr) {
    std::lock_guard<std::mutex> inner(g_capture->mu);
    g_capture->lines.push_back({level, std::string(line)});
    echo = g_capture->echo;
  }
  if (!echo || (!pastMinimum && level < MinimumLogLevel())) return;
  std::FILE* sink = g_file != nullptr ? g_file : stderr;
  std::fwrite(line.data(), 1, line.size(), sink);
  std::fputc('\n', sink);
}

}  // namespace

void Log(LogLevel level, std::string_view line) { WriteLine(level, line, false); }
void LogPastMinimum(LogLevel level, std::string_view line) { WriteLine(level, line, true); }

LogCapture::LogCapture(bool echo) : state_(new State{echo, {}, {}, nullptr}) {
  std::lock_guard<std::mutex> lock(g_logMu);
  state_->previous = g_capture;
  g_capture = state_;
}

LogCapture::~LogCapture() {
  {
    std::lock_guard<std::mutex> lock(g_logMu);
    // Captures nest like scopes; unlink ours wherever it is.
    State** link = &g_capture;
    while (*link != nullptr && *link != state_) link = &(*link)->previous;
    if (*link == state_) *link = state_->previous;
  }
  // Writers reach the state only through the chain and under g_logMu, so once it is unlinked none
  // can still be using it.
  delete state_;
}

// Returns a copy, so the caller can go through it while other threads keep logging.
std::vector<LogCapture::Line> LogCapture::entries() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->lines;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<std::string> out;
  out.reserve(state_->lines.size());
  for (const auto& l : state_->lines) out.push_back(l.text);
  return out;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (const auto& l : state_->lines) {
    if (l.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::size_t LogCapture::count(std::string_view fragment) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::size_t n = 0;
  for (const auto& l : state_->lines) {
    if (l.text.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->lines.clear();
}

}  // namespace platform
