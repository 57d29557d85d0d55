// The utilities logger against the program's log: which of its lines reach
// the log file at which of the two levels.
#include "Platform/TrivandelUtilities/TVULogger.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/FileText.h"

namespace {

// Without a switch the program's own level keeps lines below it out of the
// log. A switch that raised the logger past notice (the engine's debug and
// verbose switches do) asked for the lines of its level: they are written
// whatever the program's level.
TEST(TVULoggerTest, ARaisedLoggerWritesTheLinesOfItsLevelWhateverTheProgramsLevel) {
  using namespace platform;
  const struct {
    const char* what;
    LogLevel programLevel;
    int loggerLevel;
    int lineLevel;
    bool force;
    bool written;
  } cases[] = {
      {"not raised: a debug line below the program's level", LogLevel::kInfo, kTVULoggerLevelNotice,
       kTVULoggerLevelDebug, true, false},
      {"not raised: a notice line at the program's level", LogLevel::kInfo, kTVULoggerLevelNotice,
       kTVULoggerLevelNotice, false, true},
      {"not raised: a warning below an error-only program", LogLevel::kError, kTVULoggerLevelNotice,
       kTVULoggerLevelWarning, false, false},
      {"raised to debug: a debug line at the default program level", LogLevel::kInfo, kTVULoggerLevelDebug,
       kTVULoggerLevelDebug, true, true},
      {"raised to debug: a warning in an error-only program", LogLevel::kError, kTVULoggerLevelDebug,
       kTVULoggerLevelWarning, false, true},
      {"raised to debug: a debug line of a debug program", LogLevel::kDebug, kTVULoggerLevelDebug,
       kTVULoggerLevelDebug, false, true},
  };
  TemporaryDataRoot root;
  const LogLevel programLevel = MinimumLogLevel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = root.path() + "/" + std::to_string(&c - cases) + ".log";
    ASSERT_TRUE(SetLogFile(path).ok());
    SetMinimumLogLevel(c.programLevel);
    TVUSetLoggerLevel(c.loggerLevel);
    TVULogBasic(c.lineLevel, "<Tag>", c.force, "I-ACS000001", "line");
    ASSERT_TRUE(SetLogFile("").ok());
    EXPECT_EQ(testsupport::FileText(path), c.written ? "<Tag>[I-ACS000001] line\n" : "");
  }
  TVUSetLoggerLevel(kTVULoggerLevelNotice);
  SetMinimumLogLevel(programLevel);
}

}  // namespace
