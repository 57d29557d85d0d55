/*
 * Decides for each log line whether it goes to the console, to the stored health record, to both
 * or to neither. Text and keys are built on the calling thread, while writing and saving run as
 * blocks on the monitor queue, which keeps the sampled data free of locks. The constructor queues
 * the migration and loading of stored data first, then settles debug and verbose mode from launch
 * arguments and stored flags. Line budgets cap what one thread logs within a scope.
 */
#include "Analytics/Engine/Monitor/APMMonitor.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "Analytics/Engine/Monitor/APMASLLogger.h"
#include "Analytics/Engine/Monitor/APMMonitoringSampledData.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/LogExcerpt.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/TrivandelUtilities/TVULogger.h"

namespace {

constexpr const char* kDebugModeKey = "/trivandel/measurement/debug_mode";
constexpr const char* kVerboseLoggingKey = "/trivandel/measurement/verbose_logging";
// Names the health data in both places: the standard defaults, where older data may lie, and the
// monitor's own suite.
constexpr const char* kHealthMonitorKey = "/trivandel/measurement/health_monitor";
constexpr const char* kMigrationStateKey = "/trivandel/measurement/monitor_migration_state";
constexpr const char* kMonitorSuite = "com.trivandel.kvl.measurement.monitor";

bool HasAnyArgument(std::initializer_list<const char*> names) {
  auto& info = platform::ProcessInfo::processInfo();
  for (const char* name : names) {
    if (info.hasArgument(name)) return true;
  }
  return false;
}

// Lines carry what callers handed in (a name refused for not being UTF-8,
// say): they stay text, each ill-formed byte as U+FFFD.
std::string AsText(std::string line) {
  return platform::Utf8::isValid(line) ? line : platform::Utf8::sanitize(line);
}

// Neither the mutex nor the observer below is freed, so logging during static destruction can
// still use them.
std::mutex& MonitoredObserverMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
APMMonitor::MonitoredObserver& CurrentMonitoredObserver() {
  static auto* observer = new APMMonitor::MonitoredObserver;
  return *observer;
}
// Spares monitored lines the mutex while no observer is set.
std::atomic<bool> gMonitoredObserved{false};

}  // namespace

// Shared with the queued blocks, which hold it weakly: a block that runs after the state is gone
// does nothing. The atomics may be read from any thread, and the tag, being a string, needs its
// mutex.
struct APMMonitor::State {
  std::atomic<int64_t> logLevel{6};
  std::shared_ptr<APMASLLogger> logger;
  int64_t libraryVersion = 0;
  std::atomic<bool> debugModeEnabled{false};
  std::atomic<bool> verboseLoggingEnabled{false};
  std::atomic<bool> encodeContexts{false};
  std::atomic<bool> deferToQRVLogger{false};
  mutable std::mutex tagMutex;
  std::string logTag = kAPMDefaultLogTag;
  // Monitor queue only.
  std::unique_ptr<APMUserDefaults> monitorUserDefaults;
  std::unique_ptr<APMMonitoringSampledData> sampledData;

  // Moves health data from the standard defaults to the monitor's suite in two recorded steps. A
  // state of 0, which is also what a missing key reads as, runs both; 1 runs only the removal, for
  // a process that ended in between; 2 runs nothing.
  void migrateMonitorData() {
    APMUserDefaults& standard = APMUserDefaults::standardUserDefaults();
    int64_t migrationState = monitorUserDefaults->integerForKey(kMigrationStateKey);
    if (migrationState == 0) {
      // The copied data and the step that says it was copied: one write.
      platform::Value::Dictionary step{{kMigrationStateKey, platform::Value(int64_t{1})}};
      auto old = standard.arrayForKey(kHealthMonitorKey);
      // Data already in the monitor's suite wins over the old copy.
      if (old && !monitorUserDefaults->objectForKey(kHealthMonitorKey)) {
        step.emplace(kHealthMonitorKey, platform::Value(*old));
      }
      (void)monitorUserDefaults->setObjects(step);
      monitorUserDefaults->synchronize();
      // Falls through to the removal in the same run.
      migrationState = 1;
    }
    if (migrationState == 1) {
      standard.removeObjectForKey(kHealthMonitorKey);
      standard.synchronize();
      // Written after the removal, so an interruption before this point only repeats the removal,
      // which does no harm.
      monitorUserDefaults->setInteger(2, kMigrationStateKey);
      monitorUserDefaults->synchronize();
    }
  }

  void loadMonitoringData() {
    sampledData = std::make_unique<APMMonitoringSampledData>(
        monitorUserDefaults->objectForKey(kHealthMonitorKey));
  }

  void saveMonitoringData() {
    auto data = sampledData->sampledData();
    // With no data the key is removed, so that an earlier record does not come back at the next
    // load.
    if (data) {
      monitorUserDefaults->setObject(*data, kHealthMonitorKey);
    } else {
      monitorUserDefaults->removeObjectForKey(kHealthMonitorKey);
    }
    monitorUserDefaults->synchronize();
  }
};

APMMonitor::APMMonitor(int64_t libraryVersion)
    : APMMonitor(6, std::make_shared<APMASLLogger>(), libraryVersion) {}

APMMonitor::APMMonitor(int64_t logLevel, std::shared_ptr<APMASLLogger> logger,
                       int64_t libraryVersion)
    : state_(std::make_shared<State>()), queue_(platform::DispatchQueue::create("APMMonitorQueue")) {
  state_->logLevel = logLevel;
  // A null logger is replaced by the default one, since the queued blocks call it without a check.
  state_->logger = logger ? std::move(logger) : std::make_shared<APMASLLogger>();
  state_->libraryVersion = libraryVersion;
  state_->monitorUserDefaults = std::make_unique<APMUserDefaults>(std::string(kMonitorSuite));
  std::weak_ptr<State> weak = state_;
  // Must be the first block on the queue: the later ones use sampledData without a null check, and
  // this block creates it.
  queue_->async([weak] {
    if (auto state = weak.lock()) {
      state->migrateMonitorData();
      state->loadMonitoringData();
    }
  });

  bool storedDebugMode = APMUserDefaults::standardUserDefaults().boolForKey(kDebugModeKey);
  // Set before the mode calls below, which read it to decide whether they may change the utilities
  // logger's level.
  state_->deferToQRVLogger = HasAnyArgument({"-QRVDebugDisabled", "-QRVDebugEnabled"}) &&
                             platform::ClassRegistry::shared().classExists("QRVConfiguration");
  // An argument that turns debug mode off beats both the stored flag and the arguments that turn
  // it on. With none of them, the level passed to the constructor stays.
  if (HasAnyArgument({"-noAPMAnalyticsDebugEnabled", "-noQRVAnalyticsDebugEnabled",
                      "-QRVDebugDisabled"})) {
    setDebugModeEnabled(false);
  } else if (storedDebugMode || HasAnyArgument({"-APMAnalyticsDebugEnabled",
                                                "-QRVAnalyticsDebugEnabled", "-QRVDebugEnabled"})) {
    setDebugModeEnabled(true);
  }
  // Verbose mode is settled after debug mode because turning it off falls back to 7 or 6 depending
  // on debugModeEnabled, and turning it on must end at level 8.
  bool storedVerbose = APMUserDefaults::standardUserDefaults().boolForKey(kVerboseLoggingKey);
  if (HasAnyArgument({"-APMAnalyticsVerboseLoggingDisabled", "-QRVAnalyticsVerboseLoggingDisabled"})) {
    setVerboseLoggingEnabled(false);
  } else if (storedVerbose || HasAnyArgument({"-APMAnalyticsVerboseLoggingEnabled",
                                              "-QRVAnalyticsVerboseLoggingEnabled"})) {
    setVerboseLoggingEnabled(true);
  }
}

APMMonitor::~APMMonitor() = default;

// The fixed-argument overloads all lead to the vector form, where the filtering is done.
void APMMonitor::logWithLevel(int64_t level, int64_t messageCode, std::string_view message) {
  logWithLevel(level, messageCode, message, std::vector<APMLogContext>{});
}

void APMMonitor::logWithLevel(int64_t level, int64_t messageCode, std::string_view message,
                              const APMLogContext& context) {
  logWithLevel(level, messageCode, message, std::vector<APMLogContext>{context});
}

void APMMonitor::logWithLevel(int64_t level, int64_t messageCode, std::string_view message,
                              const APMLogContext& context1, const APMLogContext& context2) {
  logWithLevel(level, messageCode, message, std::vector<APMLogContext>{context1, context2});
}

void APMMonitor::logWithLevel(int64_t level, int64_t messageCode, std::string_view message,
                              const APMLogContext& context1, const APMLogContext& context2,
                              const APMLogContext& context3) {
  logWithLevel(level, messageCode, message,
               std::vector<APMLogContext>{context1, context2, context3});
}

namespace {
// One per thread: a budget limits only lines logged on the thread that made it, so it must also be
// destroyed there.
thread_local APMMonitor::LineBudget* tCurrentBudget = nullptr;
}  // namespace

// Becomes the thread's current budget and remembers the one it covers. Budgets therefore nest and
// must end in reverse order, as scoped objects do.
APMMonitor::LineBudget::LineBudget(APMMonitor& monitor, int64_t lines, int64_t messageCode,
                                   std::string_view message)
    : monitor_(monitor), left_(lines), messageCode_(messageCode), message_(message), outer_(tCurrentBudget) {
  tCurrentBudget = this;
}

APMMonitor::LineBudget::~LineBudget() {
  // The outer budget comes back before the closing line is logged, so that line is charged to the
  // outer one and not swallowed by this spent one. With 5 lines allowed and 8 logged, 5 pass and
  // the closing line carries the number 3.
  tCurrentBudget = outer_;
  if (dropped_ > 0) monitor_.logWithLevel(3, messageCode_, message_, APMLogContext(dropped_));
}

// Without a budget on this thread the answer is false.
bool APMMonitor::lineBudgetSpent() { return tCurrentBudget != nullptr && tCurrentBudget->left_ <= 0; }

// For callers that want to avoid preparing a line that would be dropped: true means skip it, and
// it has already been counted for the closing line.
bool APMMonitor::skipLine() {
  if (!lineBudgetSpent()) return false;
  ++tCurrentBudget->dropped_;
  return true;
}

// The level checks come before the budget, so a line that would go nowhere uses none of it. A line
// that passes costs one, even when it goes to both the console and the health record.
void APMMonitor::logWithLevel(int64_t level, int64_t messageCode, std::string_view message,
                              const std::vector<APMLogContext>& contexts) {
  bool loggable = isLoggableLevel(level);
  bool monitorable = isMonitorableLevel(level);
  if (!loggable && !monitorable) return;
  // Applies to levels above 8 as well, which are monitorable: without verbose logging they do not
  // reach the health record either.
  if (level >= 8 && !state_->verboseLoggingEnabled.load()) return;
  if (LineBudget* budget = tCurrentBudget) {
    if (budget->left_ <= 0) {
      ++budget->dropped_;
      return;
    }
    --budget->left_;
  }
  if (loggable) {
    logToConsole(messageCode, stringWithLogMessage(message, level, contexts, state_->encodeContexts.load()),
                 level);
  }
  if (monitorable) {
    // The health record gets the encoded form, not the values. A string, the number 250 and a
    // measurement error with monitor context "7" become "-,100...999,<domain>,7".
    std::string encoded = encodedStringWithContextArray(contexts, false);
    std::string extra = errorMonitorContexts(contexts);
    if (!extra.empty()) encoded += "," + extra;
    if (gMonitoredObserved.load()) {
      std::lock_guard<std::mutex> lock(MonitoredObserverMutex());
      // Runs with the mutex held, so the observer must not replace itself or log a monitored line:
      // either would lock the same mutex again.
      if (CurrentMonitoredObserver()) CurrentMonitoredObserver()(std::string(message) + " " + encoded);
    }
    insertOrUpdateMonitoringData(message, encoded, level);
  }
}

void APMMonitor::logToConsole(int64_t messageCode, const std::string& message, int64_t level) {
  std::weak_ptr<State> weak = state_;
  // Taken now, so a later setLogTag does not change lines already queued.
  std::string tag = logTag();
  queue_->async([weak, messageCode, message, level, tag] {
    if (auto state = weak.lock()) state->logger->logMessage(message, tag, messageCode, level);
  });
}

void APMMonitor::insertOrUpdateMonitoringData(std::string_view message,
                                              const std::string& encodedContext, int64_t level) {
  // The key is an owned string, as the message view may no longer be valid when the block runs.
  std::string key = monitoringDataKeyWithMessage(message, level, state_->libraryVersion);
  std::weak_ptr<State> weak = state_;
  queue_->async([weak, key, encodedContext] {
    if (auto state = weak.lock()) {
      state->sampledData->insertOrUpdateSampledDataWithKey(key, encodedContext);
      // Saved after each insertion, so the stored record keeps up with the one in memory.
      state->saveMonitoringData();
    }
  });
}

int64_t APMMonitor::logLevel() const { return state_->logLevel.load(); }
void APMMonitor::setLogLevel(int64_t level) { state_->logLevel = level; }
bool APMMonitor::isDebugModeEnabled() const { return state_->debugModeEnabled.load(); }

void APMMonitor::setDebugModeEnabled(bool enabled) {
  APMUserDefaults& standard = APMUserDefaults::standardUserDefaults();
  if (enabled) {
    // The levels go up before the line is logged, because isLoggableLevel asks the utilities
    // logger and would otherwise judge the line by the old level.
    state_->logLevel = 7;
    if (!state_->deferToQRVLogger) platform::TVUSetLoggerLevel(7);
    // Kept for the next launch, whose constructor turns debug mode on again from this key.
    standard.setBool(true, kDebugModeKey);
    logWithLevel(7, 24000, "Debug mode is on");
  } else {
    state_->logLevel = 6;
    if (!state_->deferToQRVLogger) platform::TVUSetLoggerLevel(5);
    standard.removeObjectForKey(kDebugModeKey);
    logWithLevel(7, 24001, "Debug mode is off");
  }
  state_->debugModeEnabled = enabled;
}

bool APMMonitor::isVerboseLoggingEnabled() const { return state_->verboseLoggingEnabled.load(); }

void APMMonitor::setVerboseLoggingEnabled(bool enabled) {
  APMUserDefaults& standard = APMUserDefaults::standardUserDefaults();
  if (enabled) {
    state_->logLevel = 8;
    if (!state_->deferToQRVLogger) platform::TVUSetLoggerLevel(7);
    standard.setBool(true, kVerboseLoggingKey);
    // The flag goes up before the line so the verbose line itself passes.
    state_->verboseLoggingEnabled = true;
    logWithLevel(8, 24003, "Verbose logging is on");
  } else {
    // Leaving verbose mode returns to the debug level if debug mode is on, else to the normal 6.
    int64_t level = state_->debugModeEnabled ? 7 : 6;
    state_->logLevel = level;
    if (!state_->deferToQRVLogger) {
      platform::TVUSetLoggerLevel(APMASLLogger::TVULoggerLevelFromLogLevel(level));
    }
    standard.removeObjectForKey(kVerboseLoggingKey);
    state_->verboseLoggingEnabled = false;
  }
}

bool APMMonitor::encodeContexts() const { return state_->encodeContexts.load(); }
void APMMonitor::setEncodeContexts(bool encode) { state_->encodeContexts = encode; }
std::string APMMonitor::logTag() const {
  // Returns a copy made under the lock, so the caller's string is not affected by a concurrent
  // setLogTag.
  std::lock_guard<std::mutex> lock(state_->tagMutex);
  return state_->logTag;
}
void APMMonitor::setLogTag(std::string tag) {
  std::lock_guard<std::mutex> lock(state_->tagMutex);
  state_->logTag = std::move(tag);
}
int64_t APMMonitor::libraryVersion() const { return state_->libraryVersion; }

std::optional<std::string> APMMonitor::monitoringDataForDispatchWithSamplePeriod(
    double samplePeriod, double lastSampledTimestamp) {
  std::optional<std::string> result;
  // A raw pointer is enough here: sync returns only after the block has run, and state_ is held
  // until then.
  State* state = state_.get();
  queue_->sync([&] {
    result = state->sampledData->monitoringDataForDispatchWithSamplePeriod(samplePeriod,
                                                                          lastSampledTimestamp);
    // Without a result there is nothing to dispatch, and the stored record stays as it is.
    if (result) state->saveMonitoringData();
  });
  return result;
}

// Waits its turn on the queue, so insertions queued earlier are cleared too. The stored debug flag
// goes as well, but the running monitor keeps its current mode; the change shows at the next
// launch.
void APMMonitor::clearMonitoringData() {
  State* state = state_.get();
  queue_->sync([state] {
    APMUserDefaults& standard = APMUserDefaults::standardUserDefaults();
    standard.removeObjectForKey(kDebugModeKey);
    standard.removeObjectForKey(kHealthMonitorKey);
    state->monitorUserDefaults->removeObjectForKey(kHealthMonitorKey);
    // With the key gone, this replaces the data in memory by a record built from no stored value.
    state->loadMonitoringData();
  });
}

void APMMonitor::setMonitoredObserverForTesting(MonitoredObserver observer) {
  std::lock_guard<std::mutex> lock(MonitoredObserverMutex());
  gMonitoredObserved = static_cast<bool>(observer);
  CurrentMonitoredObserver() = std::move(observer);
}

std::optional<platform::Value> APMMonitor::sampledDataForTesting() {
  std::optional<platform::Value> result;
  State* state = state_.get();
  queue_->sync([&] { result = state->sampledData->sampledData(); });
  return result;
}

void APMMonitor::waitForPendingWork() {
  // The empty block runs after those queued before it, so their work is done when sync returns.
  queue_->sync([] {});
}

// The utilities logger's own level decides here; state_->logLevel is not read. Silent levels stay
// off the console whatever that level is.
bool APMMonitor::isLoggableLevel(int64_t level) const {
  return platform::TVUIsLoggableLevel(APMASLLogger::TVULoggerLevelFromLogLevel(level)) &&
         !isSilentLevel(level);
}

// Verbose and higher levels have no name, nor do negative ones.
std::optional<std::string> APMMonitor::logLevelDescriptionFromLogLevel(int64_t level) {
  if (level >= 0 && level <= 2) return "ERROR";
  if (level >= 3 && level <= 5) return "WARNING";
  if (level == 6) return "NOTICE";
  if (level == 7) return "DEBUG";
  return std::nullopt;
}

bool APMMonitor::isSilentLevel(int64_t level) { return level == 2 || level == 5 || level > 8; }

// Together with isSilentLevel this routes the levels: 1 and 4 go to console and health record, 2,
// 5 and those above 8 to the health record alone, and 0, 3, 6, 7 and 8 to the console alone.
// Change the two together.
bool APMMonitor::isMonitorableLevel(int64_t level) {
  return level == 1 || level == 2 || level == 4 || level == 5 || level > 8;
}

std::string APMMonitor::encodedStringWithContextArray(const std::vector<APMLogContext>& contexts,
                                                      bool insertSpaces) {
  std::string out;
  for (size_t i = 0; i < contexts.size(); ++i) {
    // The separator is written even next to a nil, which encodes as nothing, so positions are
    // kept: nil and 5 give ",5".
    if (i > 0) out += insertSpaces ? ", " : ",";
    out += encodedStringWithContextObject(contexts[i]);
  }
  return out;
}

std::string APMMonitor::stringWithLogMessage(std::string_view message, int64_t,
                                             const std::vector<APMLogContext>& contexts,
                                             bool encodeContexts) {
  std::string text;
  // A default-made view has a null pointer and counts as nil, unlike an empty text.
  if (message.data() == nullptr) {
    text = "(Message was nil)";
  } else if (message.empty()) {
    text = "(Message was empty)";
  } else {
    text = std::string(message);
  }
  if (contexts.empty()) return AsText(std::move(text));
  // In this mode the console shows the same coarse form as the health record, so strings appear
  // only as "-".
  if (encodeContexts) return AsText(text + ": " + encodedStringWithContextArray(contexts, true));
  std::string joined;
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (i > 0) joined += ", ";
    const APMLogContext& context = contexts[i];
    switch (context.kind()) {
      case APMLogContext::Kind::kNil:
        joined += "(nil)";
        break;
      case APMLogContext::Kind::kException: {
        // The symbol tells where the exception arose, and the reason follows it.
        auto symbol = lastAPMSymbolFromException(context);
        joined += platform::LogExcerpt::clip(symbol ? *symbol + ": " + context.description() : context.description());
        break;
      }
      // A context may carry a stored value whole: a line shows its head.
      default:
        joined += platform::LogExcerpt::clip(context.description());
    }
  }
  return AsText(text + ": " + joined);
}

// Reduces a context to a coarse form: strings, classes and objects lose their content, larger
// numbers keep only their range, and an error keeps its domain but not its code or description.
std::string APMMonitor::encodedStringWithContextObject(const APMLogContext& context) {
  switch (context.kind()) {
    case APMLogContext::Kind::kNil:
      return "";
    case APMLogContext::Kind::kString:
      return "-";
    case APMLogContext::Kind::kNumber: {
      int64_t v = context.longLongValue();
      // Numbers of up to two digits are kept exactly.
      if (v >= -99 && v <= 99) return std::to_string(v);
      // Magnitude as unsigned, so INT64_MIN has one too; count digits exactly.
      uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      // Grows to the largest power of ten not above the magnitude. For 4321, p ends at 1000 and
      // top is 9999, giving "1000...9999".
      uint64_t p = 1;
      while (magnitude / p >= 10) p *= 10;
      uint64_t top = p * 10 - 1;  // p <= 10^18, so this fits.
      char buffer[64];
      if (v > 0) {
        std::snprintf(buffer, sizeof buffer, "%" PRIu64 "...%" PRIu64, p, top);
      } else {
        // The larger magnitude comes first so that the range still ascends: -250 gives
        // "-999...-100".
        std::snprintf(buffer, sizeof buffer, "-%" PRIu64 "...-%" PRIu64, top, p);
      }
      return buffer;
    }
    case APMLogContext::Kind::kException: {
      auto symbol = lastAPMSymbolFromException(context);
      return symbol ? *symbol : "-";
    }
    case APMLogContext::Kind::kError:
      return context.error().domain().empty() ? "-" : context.error().domain();
    case APMLogContext::Kind::kClass:
    case APMLogContext::Kind::kObject:
      return "?";
  }
  return "?";
}

// Finds the first frame, from the third on, whose symbol contains "apm" in any case, and falls
// back to the exception's name. No value is returned only for a context that is not an exception.
std::optional<std::string> APMMonitor::lastAPMSymbolFromException(const APMLogContext& exception) {
  if (exception.kind() != APMLogContext::Kind::kException) return std::nullopt;
  const auto& frames = exception.callStackSymbols();
  if (frames.size() < 2) return exception.text();
  // The first two frames are passed over, so a stack of exactly two also ends in the name.
  for (size_t i = 2; i < frames.size(); ++i) {
    std::vector<std::string> pieces;
    const std::string& line = frames[i];
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
      size_t start = pos;
      while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
      if (pos > start) pieces.push_back(line.substr(start, pos - start));
    }
    // The symbol is expected as the fourth piece, after frame number, image and address; shorter
    // lines are skipped.
    if (pieces.size() < 5) continue;
    // A method symbol with a space is split in two: "-[APMStore load] + 12" gives "-[APMStore" and
    // "load]", joined again here. A plain symbol is followed directly by "+".
    std::string symbol = pieces[4] == "+" ? pieces[3] : pieces[3] + " " + pieces[4];
    // Lowered only for the search; the symbol is returned in its own case.
    std::string lower = symbol;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("apm") != std::string::npos) return symbol;
  }
  return exception.text();
}

// Level 2, version 101700 and the message "Failed" give "1E_101700:Failed". Levels that share a
// letter share a key for the same message, so 1 and 2 count together.
std::string APMMonitor::monitoringDataKeyWithMessage(std::string_view message, int64_t level,
                                                     int64_t libraryVersion) {
  // Stays "?" for levels outside 0 to 5, such as the monitored ones above 8.
  char letter = '?';
  if (level >= 0 && level <= 2) letter = 'E';
  if (level >= 3 && level <= 5) letter = 'W';
  std::string version = std::to_string(libraryVersion);
  std::string_view text = message.data() == nullptr ? std::string_view("(null)") : message;
  std::string out;
  // The 4 covers the fixed characters: the leading 1, the letter, the underscore and the colon.
  out.reserve(4 + version.size() + text.size());
  out.push_back('1');
  out.push_back(letter);
  out.push_back('_');
  out.append(version);
  out.push_back(':');
  out.append(text);
  return out;
}

// Collects the monitor contexts of measurement errors in argument order. Errors of other domains
// or without such a context add nothing, not even a comma, so an empty result tells the caller to
// append nothing.
std::string APMMonitor::errorMonitorContexts(const std::vector<APMLogContext>& contexts) {
  std::string out;
  for (const auto& context : contexts) {
    if (context.kind() != APMLogContext::Kind::kError) continue;
    const APMError& error = context.error();
    if (!error.isMeasurementError() || error.monitorContext().empty()) continue;
    if (!out.empty()) out += ",";
    out += error.monitorContext();
  }
  return out;
}
