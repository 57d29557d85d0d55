#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MaskedWords.h"
#include "Platform/Foundation/Status.h"
#include "tests/support/FileText.h"

namespace platform {
namespace {

TEST(LogCapture, RecordsEveryLevelAndNests) {
  LogCapture outer;
  Log(LogLevel::kDebug, "below the minimum");
  {
    LogCapture inner;
    LogError("inner only");
    EXPECT_TRUE(inner.contains("inner only"));
  }
  LogWarning("outer again");
  auto lines = outer.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "below the minimum");
  EXPECT_EQ(lines[1], "outer again");
}

// A word is masked where it stands as a word of its own, however the line
// quotes it; not inside a longer word; one "*" per character.
TEST(MaskedWords, HideTheWordsWhereverTheyStandAlone) {
  const std::vector<std::string> typed = MaskedWords::of("walk \"S3cret Pw9\" 2024.2024\\x\t\u00e9t\u00e9");
  EXPECT_EQ(typed, (std::vector<std::string>{"walk", "S3cret", "Pw9", "2024.2024", "x", "\u00e9t\u00e9"}));
  const std::vector<std::string> words = {"S3cret", "Pw9", "2024.2024", "\u00e9t\u00e9"};
  const struct {
    std::string line, masked;
  } cases[] = {
      {"error: no door named \"S3cret Pw9\"; the doors: A", "error: no door named \"****** ***\"; the doors: A"},
      {"S3cret", "******"},
      {"xS3cret S3cretx S3cret-y", "xS3cret S3cretx ******-y"},
      {"held 2024.2024 s (2024)", "held ********* s (2024)"},
      {"summer \u00e9t\u00e9.", "summer ***."},
      {"nothing typed here", "nothing typed here"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedWords::masked(c.line, words), c.masked) << c.line;
}

// While words are masked, no line logged shows them, in a capture or the
// sink; none masked ends it.
TEST(LogCapture, KeepsMaskedWordsOutOfEveryLine) {
  LogCapture capture;
  SetLogMaskedWords({"S3cretPw9"});
  LogInfo("walk to S3cretPw9 refused");
  SetLogMaskedWords({});
  LogInfo("S3cretPw9 again");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"walk to ********* refused", "S3cretPw9 again"}));
}

// The file takes the lines shown (at or above the minimum level, not kept
// off by a capture); a file that cannot be opened leaves the sink alone.
TEST(LogFile, TakesTheShownLinesUntilSwitchedBack) {
  const auto folder = std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "program.log").string();
  const LogLevel level = MinimumLogLevel();
  SetMinimumLogLevel(LogLevel::kInfo);
  ASSERT_TRUE(SetLogFile(path).ok());
  LogInfo("transfer: https://127.0.0.1:4443");
  LogDebug("below the minimum");
  {
    LogCapture quiet;
    LogError("kept off the sink");
  }
  {
    LogCapture echoing(true);
    LogWarning("echoed");
  }
  Status refused = SetLogFile((folder / "missing" / "x.log").string());
  EXPECT_EQ(refused.code(), Status::Code::kIOError);
  LogError("still in the file");
  ASSERT_TRUE(SetLogFile("").ok());
  LogError("back on standard error");
  SetMinimumLogLevel(level);
  EXPECT_EQ(testsupport::FileText(path), "transfer: https://127.0.0.1:4443\nechoed\nstill in the file\n");
  std::filesystem::remove_all(folder);
}

TEST(StatusAndResult, CarryErrorsAsValues) {
  Result<int> good = 7;
  Result<int> bad = Status::Corruption("bad header");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().ToString(), "Corruption: bad header");
  EXPECT_EQ(bad.value_or(3), 3);
}

TEST(Clock, WallClockIsTheDefault) {
  EXPECT_FALSE(Clock::currentShared()->isManual());
  EXPECT_GT(Clock::nowSeconds(), 1.6e9);
}

}  // namespace
}  // namespace platform
