/*
 * Drives the measurement monitor from its text encoding up to stored records. A logged line is
 * checked against the monitor's level, then goes to a queue that ends in the console logger, to a
 * one-entry health record, or to both, depending on its level. The pure formatting functions are
 * checked first, then the console adapter, then whole monitors with a recording logger, a manual
 * clock and a temporary data root, and last the record's sampling. Console output must be awaited
 * with waitForPendingWork before it is read. Logger level, clock, process arguments and class
 * registry are process-wide, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/Engine/Monitor/APMASLLogger.h"
#include "Analytics/Storage/Experiments/APMEManager.h"
#include "Analytics/Engine/Monitor/APMEMonitor.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitoringSampledData.h"
#include "Analytics/Engine/Monitor/APMUserDefaults.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/TrivandelUtilities/TVULogger.h"

namespace {

// Owns copies of the message and tag, because the logger receives string views that need not
// outlive the call.
struct LoggedLine {
  std::string message;
  std::string tag;
  int64_t code;
  int64_t level;
};

// Stands in for the console logger so tests can see exactly what the monitor hands over. The mutex
// is needed because lines can arrive from the monitor's queue while the test thread reads. Wait
// for pending work before take(), or late lines are missed.
class RecordingLogger : public APMASLLogger {
 public:
  void logMessage(std::string_view message, std::string_view logTag, int64_t messageCode,
                  int64_t withLogLevel) override {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back({std::string(message), std::string(logTag), messageCode, withLogLevel});
  }
  // Moves the lines out, so a second call returns just what was logged after the first.
  std::vector<LoggedLine> take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::move(lines);
  }
  std::mutex mu;
  std::vector<LoggedLine> lines;
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the real command line, since the monitor reads debug switches such as
    // -QRVDebugEnabled from it and a switch given to the test binary would change the levels
    // expected here.
    platform::ProcessInfo::processInfo().setArgumentsForTesting({"test"});
    platform::TVUSetLoggerLevel(platform::kTVULoggerLevelNotice);
    clock_ = std::make_shared<platform::ManualClock>();
    platform::Clock::setCurrent(clock_);
  }
  void TearDown() override {
    // Must come first: queued lines of the shared monitor are finished while the manual clock and
    // the data root are still in place. The root is a member, so it goes away only after TearDown.
    APMMeasurementMonitor().waitForPendingWork();
    platform::ProcessInfo::processInfo().resetForTesting();
    platform::TVUSetLoggerLevel(platform::kTVULoggerLevelNotice);
    platform::Clock::setCurrent(nullptr);
  }
  // Lines of the shared monitor still queued from earlier tests must not
  // reach this test's data root, so they are written before it is made.
  struct Drained {
    Drained() { APMMeasurementMonitor().waitForPendingWork(); }
  } drained_;
  // Members are built in declaration order, so this has to stay below drained_ for the drain to
  // happen first.
  platform::TemporaryDataRoot root_;
  std::shared_ptr<platform::ManualClock> clock_;
};

// Nil becomes an empty item, which is why the text starts with a comma. 150 is coarsened to its
// three-digit range, -150 to the mirrored range with the lower bound first, and the string to "-",
// so user text stays out of the record. The flag only picks ", " over "," as separator.
TEST(MonitorFormatTest, EncodesContextsForTheHealthRecord) {
  std::vector<APMLogContext> contexts{nullptr, 5, 150, -150, "user value"};
  EXPECT_EQ(APMMonitor::encodedStringWithContextArray(contexts, false), ",5,100...999,-999...-100,-");
  EXPECT_EQ(APMMonitor::encodedStringWithContextArray(contexts, true), ", 5, 100...999, -999...-100, -");
  EXPECT_EQ(APMMonitor::encodedStringWithContextArray({}, true), "");
}

// Numbers of one or two digits are kept exactly; longer ones become the range of numbers with the
// same digit count, so 12345 gives 10000...99999. The int64 extremes matter because the 19-digit
// upper bound, 9999999999999999999, does not fit in int64, and the minimum cannot be negated in
// it. Doubles lose their fraction, 2.9 giving 2, and true counts as 1.
TEST(MonitorFormatTest, NumberBuckets) {
  struct Case {
    APMLogContext value;
    const char* encoded;
  };
  const Case cases[] = {
      {0, "0"},
      {99, "99"},
      {-99, "-99"},
      {100, "100...999"},
      {12345, "10000...99999"},
      {-12345, "-99999...-10000"},
      {999, "100...999"},
      {1000, "1000...9999"},
      {int64_t{999999999999999}, "100000000000000...999999999999999"},
      {int64_t{1000000000000000}, "1000000000000000...9999999999999999"},
      {int64_t{999999999999999999}, "100000000000000000...999999999999999999"},
      {int64_t{1000000000000000000}, "1000000000000000000...9999999999999999999"},
      {std::numeric_limits<int64_t>::max(), "1000000000000000000...9999999999999999999"},
      {std::numeric_limits<int64_t>::min(), "-9999999999999999999...-1000000000000000000"},
      {2.9, "2"},
      {true, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(APMMonitor::encodedStringWithContextObject(c.value), c.encoded) << c.value.description();
  }
}

// An error is reduced to its domain, or "-" when the domain is empty. Class names and objects give
// "?", and an exception without frames gives its name, so neither the descriptions nor the reason
// "why" get through.
TEST(MonitorFormatTest, EncodesOtherKinds) {
  EXPECT_EQ(APMMonitor::encodedStringWithContextObject(APMError::apm_errorWithCode(3, "x")),
            "com.trivandel.kvl.measurement.ErrorDomain");
  EXPECT_EQ(APMMonitor::encodedStringWithContextObject(APMError("", 1)), "-");
  EXPECT_EQ(APMMonitor::encodedStringWithContextObject(APMLogContext::className("Foo")), "?");
  EXPECT_EQ(APMMonitor::encodedStringWithContextObject(APMLogContext::object("Set", "{1}")), "?");
  EXPECT_EQ(APMMonitor::encodedStringWithContextObject(APMLogContext::exception("E", "why")), "E");
}

// Frames run from the innermost call outwards, and the first engine symbol met wins: APMDatabase
// in frame 4 beats APMOther in frame 5. Frames without an engine symbol, even one too short to
// split into columns, are passed over. Address and offset are cut off, and the lowercase apm_
// prefix counts as well. With no match, the exception's name is the fallback.
TEST(MonitorFormatTest, LastEngineSymbolOfAnException) {
  std::vector<std::string> frames{
      "0   CoreFoundation  0x0001 __exceptionPreprocess + 1",
      "1   libobjc.A.dylib 0x0002 objc_exception_throw + 2",
      "2   Foundation      0x0003 -[NSObject doThing:] + 3",
      "3   short line",
      "4   App             0x0004 -[APMDatabase open] + 4",
      "5   App             0x0005 -[APMOther run] + 5",
  };
  auto exception = APMLogContext::exception("NSRangeException", "out of range", frames);
  EXPECT_EQ(APMMonitor::lastAPMSymbolFromException(exception), "-[APMDatabase open]");
  std::vector<std::string> plusSymbol{"a", "b", "2   App  0x1 apm_function + 12"};
  EXPECT_EQ(APMMonitor::lastAPMSymbolFromException(APMLogContext::exception("N", "r", plusSymbol)),
            "apm_function");
  EXPECT_EQ(APMMonitor::lastAPMSymbolFromException(APMLogContext::exception("Name", "r", {"one"})),
            "Name");
  EXPECT_EQ(APMMonitor::lastAPMSymbolFromException(APMLogContext::exception("Name", "r", {"a", "b", "c"})),
            "Name");
}

// A default string_view has a null data pointer while "" does not, and that alone tells a nil
// message from an empty one. The last flag selects the health record's encoding: "name" then turns
// into "-" and the class name into "?". An exception prints as symbol and reason, and an object
// without a description as its class and address.
TEST(MonitorFormatTest, ConsoleText) {
  EXPECT_EQ(APMMonitor::stringWithLogMessage(std::string_view{}, 1, {}, false), "(Message was nil)");
  EXPECT_EQ(APMMonitor::stringWithLogMessage("", 1, {}, false), "(Message was empty)");
  EXPECT_EQ(APMMonitor::stringWithLogMessage("Hello", 1, {}, false), "Hello");
  std::vector<APMLogContext> contexts{nullptr, "name", 42, APMLogContext::className("APMValue")};
  EXPECT_EQ(APMMonitor::stringWithLogMessage("Value", 1, contexts, false), "Value: (nil), name, 42, APMValue");
  EXPECT_EQ(APMMonitor::stringWithLogMessage("Value", 1, contexts, true), "Value: , -, 42, ?");
  std::vector<APMLogContext> exception{
      APMLogContext::exception("E", "bad index", {"0", "1", "2 App 0x1 -[APMStore run] + 1"})};
  EXPECT_EQ(APMMonitor::stringWithLogMessage("Boom", 1, exception, false), "Boom: -[APMStore run]: bad index");
  EXPECT_EQ(APMMonitor::stringWithLogMessage("x", 1, {APMLogContext::object("Thing", "", reinterpret_cast<const void*>(0x10))},
                                             false),
            "x: <Thing 0x10>");
}

// A line is text whatever its contexts hold: a name a caller handed in, an
// error's description or an exception's reason that is not UTF-8 reaches
// the console with each ill-formed byte as U+FFFD, as the error parameters
// name it.
TEST(MonitorFormatTest, ConsoleTextShowsBytesThatAreNotUtf8AsReplacementCharacters) {
  // C3 opens a two-byte UTF-8 sequence that never gets its second byte, so it is ill-formed on its
  // own. EF BF BD is U+FFFD encoded in UTF-8.
  const std::string bad = "colour\xC3", shown = "colour\xEF\xBF\xBD";
  const struct {
    const char* what;
    APMLogContext context;
    std::string line;
  } cases[] = {
      {"a name", APMLogContext(bad), "Name: " + shown},
      {"an object's description", APMLogContext::object("NSData", bad), "Name: " + shown},
      {"an error's description", APMError("other", 1, bad), "Name: " + APMError("other", 1, shown).description()},
      {"an exception's reason", APMLogContext::exception("E", bad, {"0", "1", "2 App 0x1 -[APMStore run] + 1"}),
       "Name: -[APMStore run]: " + shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(APMMonitor::stringWithLogMessage("Name", 1, {c.context}, false), c.line);
  }
}

// Checks the level functions against one table, so a new or changed level needs its row here. A
// key is built as the letter in second place, an underscore, the monitor's number, a colon and the
// message, as in 1W_110700:Failed.
TEST(MonitorFormatTest, LevelTablesAndKeys) {
  struct Row {
    int64_t level;
    const char* name;
    // The level passed on to the platform logger, which has its own scale.
    int outside;
    bool silent;
    bool monitorable;
    char letter;
  };
  // Errors and warnings come in threes: console only (0, 3), console and record (1, 4), record
  // only (2, 5). Notice, debug and verbose go to the console only. Level 9 has no name, yet it is
  // silent and monitorable and maps to the platform's warning level.
  const Row rows[] = {
      {0, "ERROR", 3, false, false, 'E'},  {1, "ERROR", 3, false, true, 'E'},
      {2, "ERROR", 3, true, true, 'E'},    {3, "WARNING", 4, false, false, 'W'},
      {4, "WARNING", 4, false, true, 'W'}, {5, "WARNING", 4, true, true, 'W'},
      {6, "NOTICE", 5, false, false, '?'}, {7, "DEBUG", 7, false, false, '?'},
      {8, nullptr, 7, false, false, '?'},  {9, nullptr, 4, true, true, '?'},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    auto name = APMMonitor::logLevelDescriptionFromLogLevel(row.level);
    // Levels 8 and 9 have no name, and a null pointer must not be compared as a string, so the
    // absence of a value is checked instead.
    if (row.name) {
      EXPECT_EQ(name, row.name);
    } else {
      EXPECT_FALSE(name.has_value());
    }
    EXPECT_EQ(APMASLLogger::TVULoggerLevelFromLogLevel(row.level), row.outside);
    EXPECT_EQ(APMMonitor::isSilentLevel(row.level), row.silent);
    EXPECT_EQ(APMMonitor::isMonitorableLevel(row.level), row.monitorable);
    EXPECT_EQ(APMMonitor::monitoringDataKeyWithMessage("M", row.level, 7)[1], row.letter);
  }
  EXPECT_EQ(APMMonitor::monitoringDataKeyWithMessage("Failed", 5, 110700), "1W_110700:Failed");
}

// The error from the domain "other" is left out, and the measurement error without a context adds
// no empty item, so the result is "db,disk" with a single comma. Contexts that are not errors give
// an empty string.
TEST(MonitorFormatTest, ErrorMonitorContextsJoinMeasurementErrorsOnly) {
  std::vector<APMLogContext> contexts{APMError::apm_errorWithCode(3, "d", "db"), APMError("other", 1, "d", "x"),
                                      APMError::apm_errorWithCode(3, "d"),
                                      APMError::apm_errorWithCode(3, "d", "disk")};
  EXPECT_EQ(APMMonitor::errorMonitorContexts(contexts), "db,disk");
  EXPECT_EQ(APMMonitor::errorMonitorContexts({1, "x"}), "");
}

TEST(LogAdapterTest, GoldenLines) {
  // Drained before the capture starts, otherwise lines still queued in the shared monitor could
  // land among the entries counted below.
  APMMeasurementMonitor().waitForPendingWork();
  platform::LogCapture capture;
  platform::TVUSetLoggerLevel(platform::kTVULoggerLevelDebug);
  APMASLLogger logger;
  logger.logMessage("Started", "<VurAvizivozora>", 25018, 6);
  logger.logMessage("Cannot set", "<VurAvizivozora>", 41002, 4);
  // The percent sign shows that the message is printed as data and not used as a format string.
  // Code 1 shows the padding to six digits.
  logger.logMessage("100% done", "<VurAvizivozora>", 1, 1);
  // Restored before the assertions, because a failing ASSERT_EQ returns at once and would leave
  // the debug level on for later tests.
  platform::TVUSetLoggerLevel(platform::kTVULoggerLevelNotice);
  auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "<VurAvizivozora>[I-ACS025018] Started");
  EXPECT_EQ(entries[0].level, platform::LogLevel::kNotice);
  EXPECT_EQ(entries[1].text, "<VurAvizivozora>[I-ACS041002] Cannot set");
  EXPECT_EQ(entries[1].level, platform::LogLevel::kWarning);
  EXPECT_EQ(entries[2].text, "<VurAvizivozora>[I-ACS000001] 100% done");
  EXPECT_EQ(entries[2].level, platform::LogLevel::kError);
}

// Depends on the platform logger standing at notice level, which tests that change it restore.
// Levels 7 and 8 both map to the platform's debug level, 7, which is above notice, 5; only level 7
// is forced through. Level 9 maps to warning, 4, and passes normally.
TEST(LogAdapterTest, DebugLinesAreForcedOthersFollowTheLoggerLevel) {
  APMMeasurementMonitor().waitForPendingWork();
  platform::LogCapture capture;
  APMASLLogger logger;
  logger.logMessage("debug", "T", 1, 7);    // forced
  logger.logMessage("verbose", "T", 2, 8);  // debug level, not forced
  logger.logMessage("nine", "T", 3, 9);     // warning level
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "T[I-ACS000001] debug");
  EXPECT_EQ(lines[1], "T[I-ACS000003] nine");
}

// With the monitor at level 6, the level 7 line is dropped for being above it and the level 2 line
// is kept off the console as silent, leaving two. The first line keeps the default tag although
// the tag is changed before the queue is awaited.
TEST_F(MonitorTest, LoggableLevelsReachTheConsoleWithTheTag) {
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 101700);
  monitor.logWithLevel(1, 23000, "Error line", 5);
  monitor.logWithLevel(2, 23001, "Record only");
  monitor.logWithLevel(7, 23002, "Debug hidden");
  monitor.setLogTag("<Custom>");
  monitor.logWithLevel(3, 23003, "Warning");
  monitor.waitForPendingWork();
  auto lines = logger->take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "Error line: 5");
  EXPECT_EQ(lines[0].tag, "<VurAvizivozora>");
  EXPECT_EQ(lines[0].code, 23000);
  EXPECT_EQ(lines[1].tag, "<Custom>");
}

// A line budget drops what passes it, on its own thread only, skips lines
// that would not be logged anyway, and ends with one line of the count; an
// inner budget holds while it lasts, and its count is a line of the outer.
TEST_F(MonitorTest, ALineBudgetDropsWhatPassesItAndCountsIt) {
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 101700);
  {
    // Of the four lines allowed, "Warning" 0 and 1 take two, the inner budget's closing count
    // takes the third and "Warning" 2 the fourth. "Warning" 3 and 4 and the skipped line are then
    // dropped, hence "Too many: 3". The closing line itself is printed although the budget is
    // spent.
    APMMonitor::LineBudget budget(monitor, 4, 6046, "Too many");
    monitor.logWithLevel(7, 23002, "Debug hidden");  // not logged: costs nothing
    for (int i = 0; i < 2; ++i) monitor.logWithLevel(3, 23003, "Warning", i);
    {
      // Lets one of three lines through and reports "Inner: 2" when the scope ends. The line it
      // let through is not charged to the outer budget; only the report is.
      APMMonitor::LineBudget inner(monitor, 1, 6047, "Inner");
      for (int i = 0; i < 3; ++i) monitor.logWithLevel(3, 23004, "Inner warning", i);
      EXPECT_TRUE(APMMonitor::lineBudgetSpent());
    }
    // The outer budget has used three of its four lines, so it is in force again but not spent.
    EXPECT_FALSE(APMMonitor::lineBudgetSpent());
    // Joined at once so this line has a fixed place in the expected order. It costs the budget
    // nothing, as the budget belongs to the thread that made it.
    std::thread([&] { monitor.logWithLevel(3, 23005, "Other thread"); }).join();
    for (int i = 2; i < 5; ++i) monitor.logWithLevel(3, 23003, "Warning", i);
    EXPECT_TRUE(APMMonitor::lineBudgetSpent());
    EXPECT_TRUE(APMMonitor::skipLine());  // a line its caller did not build, counted
  }
  EXPECT_FALSE(APMMonitor::lineBudgetSpent());
  monitor.logWithLevel(3, 23006, "After");
  monitor.waitForPendingWork();
  std::vector<std::string> messages;
  for (const auto& line : logger->take()) messages.push_back(line.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"Warning: 0", "Warning: 1", "Inner warning: 0", "Inner: 2",
                                                "Other thread", "Warning: 2", "Too many: 3", "After"}));
}

TEST_F(MonitorTest, MonitorableLevelsUpdateTheHealthRecord) {
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 101700);
  // Level 2 is silent but monitorable, so the line changes the record and the logger receives
  // nothing.
  monitor.logWithLevel(2, 23001, "Record only", nullptr, 5, APMError::apm_errorWithCode(3, "x", "db"));
  auto record = monitor.sampledDataForTesting();
  ASSERT_TRUE(record.has_value());
  // The record is an array of context text, count, key and date. The context text starts with the
  // encoded contexts, where nil is empty and the error gives its domain, followed by the
  // measurement error's own context, "db".
  const auto& array = *record->getArray();
  EXPECT_EQ(*array[0].getString(), ",5,com.trivandel.kvl.measurement.ErrorDomain,db");
  EXPECT_EQ(array[1].getInt(), 1);
  EXPECT_EQ(*array[2].getString(), "1E_101700:Record only");
  EXPECT_TRUE(logger->take().empty());
  // Persisted in the monitor suite: a new monitor loads it.
  APMMonitor second(6, logger, 101700);
  auto loaded = second.sampledDataForTesting();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, *record);
}

TEST_F(MonitorTest, VerboseLevelIsDroppedUnlessVerboseLoggingIsOn) {
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 1);
  monitor.logWithLevel(8, 1, "verbose");
  monitor.logWithLevel(9, 2, "above verbose");
  // Level 9 counts as monitorable, yet it lies above the monitor's level of 6 and so leaves no
  // record either.
  EXPECT_FALSE(monitor.sampledDataForTesting().has_value());
  monitor.setVerboseLoggingEnabled(true);
  EXPECT_EQ(monitor.logLevel(), 8);
  monitor.logWithLevel(8, 3, "verbose");
  monitor.waitForPendingWork();
  auto lines = logger->take();
  ASSERT_EQ(lines.size(), 2u);
  // Switching verbose logging on logs a line of its own, so the test's line comes second.
  EXPECT_EQ(lines[0].message, "Verbose logging is on");
  EXPECT_EQ(lines[0].code, 24003);
  EXPECT_EQ(lines[1].code, 3);
  monitor.setVerboseLoggingEnabled(false);
  // Switching off goes back to level 6 and returns the platform logger to notice, not just the
  // monitor.
  EXPECT_EQ(monitor.logLevel(), 6);
  EXPECT_EQ(platform::TVULoggerCurrentLevel(), 5);
}

TEST_F(MonitorTest, StoredDebugModeTurnsOnAtTheNextLaunch) {
  {
    // The inner scope plays the previous launch: this monitor is gone before the next is made, so
    // the setting can only come from storage. The argument here is not the log level; a monitor
    // built this way reports level 6 in the next test.
    APMMonitor monitor(1);
    monitor.setDebugModeEnabled(true);
  }
  // Puts the platform logger back to notice, so the 7 checked below must come from the new
  // monitor's start.
  platform::TVUSetLoggerLevel(5);
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 1);
  EXPECT_TRUE(monitor.isDebugModeEnabled());
  EXPECT_EQ(monitor.logLevel(), 7);
  EXPECT_EQ(platform::TVULoggerCurrentLevel(), 7);
  monitor.waitForPendingWork();
  auto lines = logger->take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].message, "Debug mode is on");
  EXPECT_EQ(lines[0].code, 24000);
  EXPECT_EQ(lines[0].level, 7);
  monitor.setDebugModeEnabled(false);
  // Switching off removes the stored key instead of storing false.
  EXPECT_FALSE(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/debug_mode"));
}

// Debug mode is requested twice, by the stored setting and by an argument, and the disabling
// argument still beats both. The platform level is set to 6 because that is neither notice nor
// debug, so finding 6 afterwards shows that the monitor did not write it while QRVConfiguration
// was registered.
TEST_F(MonitorTest, SwitchingOffArgumentsWinAndDeferToTheCoreLogger) {
  APMUserDefaults::standardUserDefaults().setBool(true, "/trivandel/measurement/debug_mode");
  platform::ProcessInfo::processInfo().setArgumentsForTesting(
      {"app", "-QRVDebugEnabled", "-QRVDebugDisabled"});
  platform::ClassRegistry::shared().registerClass("QRVConfiguration");
  platform::TVUSetLoggerLevel(6);
  APMMonitor monitor(1);
  EXPECT_FALSE(monitor.isDebugModeEnabled());
  EXPECT_EQ(monitor.logLevel(), 6);
  EXPECT_EQ(platform::TVULoggerCurrentLevel(), 6);  // untouched: deferring
  // The registry is shared by the process and TearDown does not reset it, so a class left here
  // would make monitors in later tests defer too.
  platform::ClassRegistry::shared().unregisterClass("QRVConfiguration");
}

TEST_F(MonitorTest, DispatchEmptiesTheRecordAfterItsPeriod) {
  auto logger = std::make_shared<RecordingLogger>();
  APMMonitor monitor(6, logger, 1);
  monitor.logWithLevel(4, 1, "warn", "secret");
  // No time has passed on the manual clock since the line was logged, so the 60-second period is
  // not over; 61 seconds later it is.
  EXPECT_FALSE(monitor.monitoringDataForDispatchWithSamplePeriod(60, 0).has_value());
  clock_->advance(61);
  // Reads as count 1, key 1W_1:warn and the context "-", which stands in place of "secret".
  // Handing the data out also empties the record.
  EXPECT_EQ(monitor.monitoringDataForDispatchWithSamplePeriod(60, 0), "1:1W_1:warn:-");
  EXPECT_FALSE(monitor.sampledDataForTesting().has_value());
  monitor.logWithLevel(4, 1, "again");
  monitor.clearMonitoringData();
  EXPECT_FALSE(monitor.sampledDataForTesting().has_value());
}

// The entry must survive unchanged, with its count of 3 and its old date, while the key in the
// standard defaults is removed. State 2 is then stored in the monitor's own suite.
TEST_F(MonitorTest, MigratesTheRecordFromTheStandardDefaults) {
  auto entry = APMMonitoringSampledData::sampledDataEntryWithKey("1E_1:old", platform::Date{5}, "", 3);
  APMUserDefaults::standardUserDefaults().setObject(entry, "/trivandel/measurement/health_monitor");
  APMMonitor monitor(1);
  EXPECT_EQ(monitor.sampledDataForTesting(), entry);
  EXPECT_FALSE(APMUserDefaults::standardUserDefaults().objectForKey("/trivandel/measurement/health_monitor"));
  APMUserDefaults suite(std::string("com.trivandel.kvl.measurement.monitor"));
  EXPECT_EQ(suite.integerForKey("/trivandel/measurement/monitor_migration_state"), 2);
}

TEST_F(MonitorTest, ExperimentsMonitorForwardsToTheEngineMonitor) {
  platform::LogCapture capture;
  APMEManager::monitor().logWithLevel(1, 800001, "Runtime failure", APMLogContext::className("APMPValue"));
  // The addresses are compared, since both accessors have to return one shared object and not
  // equal copies.
  APMEMonitor& same = APMEManager::monitor();
  EXPECT_EQ(&same, &APMEManager::monitor());
  // The message layer below the engine logs flag failures through the same object.
  EXPECT_EQ(&same, &APMEMonitor::sharedMonitor());
  APMEManager::monitor().logWithLevel(1, 800002, "Plain");
}

// One line is kept out of all those seen. The first needs no draw; the nth draws below n and
// replaces the kept one only on 0, which gives each line a chance of 1/n. Here B draws 1 of 2 and
// A stays, then C draws 0 of 3 and takes over. The count of 3 covers every insertion, not just
// those of C.
TEST(MonitoringSampledDataTest, ReservoirOfOne) {
  platform::ManualClock clock;
  std::vector<uint32_t> draws;
  // Needs one answer for each insertion after the first, as the lambda reads them in order without
  // a bounds check.
  std::vector<uint32_t> answers{1, 0};  // keep A for B, then take C
  size_t next = 0;
  APMMonitoringSampledData data(std::nullopt, [&](uint32_t bound) {
    draws.push_back(bound);
    return answers[next++];
  });
  data.insertOrUpdateSampledDataWithKey("A", "a");
  data.insertOrUpdateSampledDataWithKey("B", "b");
  data.insertOrUpdateSampledDataWithKey("C", "");
  EXPECT_EQ(draws, (std::vector<uint32_t>{2, 3}));
  auto record = data.sampledData();
  ASSERT_TRUE(record);
  EXPECT_EQ(*(*record->getArray())[2].getString(), "C");
  EXPECT_EQ((*record->getArray())[1].getInt(), 3);
}

TEST(MonitoringSampledDataTest, ValidationAndEmptyDispatch) {
  auto clock = std::make_shared<platform::ManualClock>(1000000.0);
  platform::Clock::setCurrent(clock);
  // Only the first item has the wrong type, a number where the context text belongs, and that is
  // enough for the whole record to be discarded.
  platform::Value bad(platform::Value::Array{1, 2, "k", platform::Value::date(1)});
  APMMonitoringSampledData fromBad(bad);
  EXPECT_FALSE(fromBad.sampledData());
  APMMonitoringSampledData empty(std::nullopt);
  // The second argument is the time of the last dispatch. Two days ago is past the one-day period,
  // so an empty record still reports a count of 0 with no key; 100 seconds ago is too soon. A time
  // of 0 yields nothing for an empty record, although 1000000 seconds would exceed the period if
  // it were taken as an ordinary time.
  EXPECT_EQ(empty.monitoringDataForDispatchWithSamplePeriod(86400, 1000000.0 - 2 * 86400), "0:");
  EXPECT_FALSE(empty.monitoringDataForDispatchWithSamplePeriod(86400, 1000000.0 - 100));
  EXPECT_FALSE(empty.monitoringDataForDispatchWithSamplePeriod(86400, 0));
  // The order is count, key, context, and an empty context drops its colon as well.
  EXPECT_EQ(APMMonitoringSampledData::monitoringURLParamWithKey("k", 4, ""), "4:k");
  EXPECT_EQ(APMMonitoringSampledData::monitoringURLParamWithKey("k", 4, "c"), "4:k:c");
  // This test has no fixture to undo the process-wide clock, so it does so itself.
  platform::Clock::setCurrent(nullptr);
}

}  // namespace
