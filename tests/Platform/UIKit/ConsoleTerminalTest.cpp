// The console at a person's terminal, on a pseudo-terminal: keys are edited
// by the console, output comes out above the line being typed, and mistakes
// do not end the session.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/ConsoleTerminal.h"

namespace uikit::testing {
namespace {

// A pseudo-terminal: the person's side (keys in, screen out) and the
// program's side.
class Pty {
 public:
  Pty() {
    person_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (person_ < 0 || grantpt(person_) != 0 || unlockpt(person_) != 0) return;
    const char* name = ptsname(person_);
    if (name) program_ = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (program_ >= 0) ::close(program_);
    if (person_ >= 0) ::close(person_);
  }
  bool ok() const { return person_ >= 0 && program_ >= 0; }
  int program() const { return program_; }
  void type(const std::string& keys) const { ASSERT_EQ(::write(person_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // What the screen got, waiting up to a second for more to come.
  std::string screen() const {
    std::string seen;
    char buffer[4096];
    for (;;) {
      pollfd fd{person_, POLLIN, 0};
      if (::poll(&fd, 1, seen.empty() ? 1000 : 100) <= 0) break;
      const ssize_t got = ::read(person_, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
  }
  // The bytes the program side can read now.
  std::string keys() const {
    std::string got;
    char buffer[4096];
    pollfd fd{program_, POLLIN, 0};
    while (::poll(&fd, 1, 200) > 0) {
      const ssize_t n = ::read(program_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int person_ = -1;
  int program_ = -1;
};

TEST(ConsoleTerminal, EditsTheLineAsItIsTyped) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto terminal = ConsoleTerminal::open(pty.program(), pty.program(), 12);
  ASSERT_TRUE(terminal);
  struct Case {
    std::string keys;
    std::vector<std::string> lines;
    std::string pending;
  };
  const Case cases[] = {
      {"tap Verifx\x7fy\n", {"tap Verify"}, ""},
      {"type a b\x17" "c\r\n", {"type a c"}, ""},   // Ctrl-W drops the last word; CR LF is one Enter
      {"dump\x15help\n", {"help"}, ""},            // Ctrl-U clears the line
      {"\x1b[A\x1b[A\n", {"type a c"}, ""},        // Up twice: the line before the last
      {"\x1b[A\x1b[B", {}, ""},                    // Up, then Down back to an empty line
      {"caf\xc3\xa9\x7f" "e\tx\n", {"cafe x"}, ""},  // Backspace takes a whole character; Tab types a blank
      {"0123456789abcdef\n", {"0123456789abc"}, ""},  // cut one past the limit
      {"wait 1", {}, "wait 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    bool ended = false;
    EXPECT_EQ(terminal->feed(c.keys, &ended), c.lines);
    EXPECT_FALSE(ended);
    EXPECT_EQ(terminal->pending(), c.pending);
  }
  // Ctrl-D ends the input only on an empty line.
  bool ended = false;
  EXPECT_TRUE(terminal->feed("\x04", &ended).empty());
  EXPECT_FALSE(ended);
  EXPECT_EQ(terminal->feed("\x15\x04quit\n", &ended), std::vector<std::string>{});
  EXPECT_TRUE(ended);
}

// Ctrl-C drops the line being typed and ends the input, as Ctrl-D and quit
// end the session; a second one, should the session not end, is the
// terminal's interrupt again.
TEST(ConsoleTerminal, CtrlCEndsTheInputAndThenInterruptsAgain) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto terminal = ConsoleTerminal::open(pty.program(), pty.program(), 100);
  ASSERT_TRUE(terminal);
  termios raw;
  ASSERT_EQ(tcgetattr(pty.program(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & ISIG, 0u);  // Ctrl-C comes as a key
  bool ended = false;
  EXPECT_EQ(terminal->feed("dump\nhel\x03wait 1\n", &ended), std::vector<std::string>{"dump"});
  EXPECT_TRUE(ended);
  EXPECT_EQ(terminal->pending(), "");
  ASSERT_EQ(tcgetattr(pty.program(), &raw), 0);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
}

TEST(ConsoleTerminal, PrintsOutputAboveTheLineBeingTypedAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios before;
  ASSERT_EQ(tcgetattr(pty.program(), &before), 0);
  {
    auto terminal = ConsoleTerminal::open(pty.program(), pty.program(), 100);
    ASSERT_TRUE(terminal);
    // Two terminals at once would fight over the settings.
    EXPECT_FALSE(ConsoleTerminal::open(pty.program(), pty.program(), 100));
    termios raw;
    ASSERT_EQ(tcgetattr(pty.program(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    bool ended = false;
    terminal->feed("alert Ye", &ended);
    (void)pty.screen();
    terminal->above([&] {
      const std::string line = "reader LIFT-LOBBY accepted tag=4321\n";
      ASSERT_EQ(::write(pty.program(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    });
    const std::string screen = pty.screen();
    // The typed text is taken off its line, the output comes, then the line again.
    EXPECT_EQ(screen, "\r\033[Kreader LIFT-LOBBY accepted tag=4321\r\n\r\033[K> alert Ye") << screen;
  }
  termios after;
  ASSERT_EQ(tcgetattr(pty.program(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Not a terminal: nothing to take over.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_FALSE(ConsoleTerminal::open(pipe[0], pty.program(), 100));
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// A person at a terminal: a failed command or expect says why and the
// session goes on; the next commands run. Output never lands inside the
// line being typed.
TEST(ConsoleDriverAtATerminal, MistakesKeepTheSession) {
  ASSERT_FALSE(platform::Clock::currentShared()->isManual());
  Pty pty;
  ASSERT_TRUE(pty.ok());
  std::ostringstream out;
  ConsoleDriver driver(out, nullptr);
  platform::RunLoop::main().asyncAfter(0.05, [&pty] { pty.type("frobnicate\nexpect nothing like it\ndump\nqu"); });
  platform::RunLoop::main().asyncAfter(0.5, [&pty] { pty.type("it\n"); });
  EXPECT_EQ(driver.runOnMainLoop(pty.program(), pty.program()), 2);
  EXPECT_FALSE(driver.stopped());
  EXPECT_EQ(out.str(),
            "error: unknown command \"**********\" (help lists them)\n"
            "error: expected \"nothing like it\" in the output of the previous command\n" +
                driver.dump());
  const std::string screen = pty.screen();
  EXPECT_NE(screen.find("> frobnicate\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("> qu"), std::string::npos) << screen;
  platform::RunLoop::main().removeAllPending();

  // Ctrl-C ends the session there, and the terminal is as it was.
  termios before;
  ASSERT_EQ(tcgetattr(pty.program(), &before), 0);
  out.str("");
  platform::RunLoop::main().asyncAfter(0.05, [&pty] { pty.type("dump\nhel\x03"); });
  EXPECT_EQ(driver.runOnMainLoop(pty.program(), pty.program()), 2);
  EXPECT_EQ(out.str(), driver.dump());
  termios after;
  ASSERT_EQ(tcgetattr(pty.program(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  platform::RunLoop::main().removeAllPending();
}

// A line over the limit is refused whole with a clear error and costs no
// more than the limit to hold; the session goes on.
TEST(ConsoleDriverLines, ALineOverTheLimitIsRefused) {
  std::ostringstream out;
  ConsoleDriver driver(out, nullptr, std::make_shared<platform::ManualClock>());
  const std::string huge = "type name " + std::string(ConsoleDriver::kMaxLineBytes, 'x');
  std::istringstream script(huge + "\ndump\n" + std::string(ConsoleDriver::kMaxLineBytes - 1, ' ') + "#\n");
  EXPECT_EQ(driver.run(script), 1);
  EXPECT_FALSE(driver.stopped());
  EXPECT_EQ(out.str(), "error: a line of more than 16384 bytes is not taken; nothing of it ran\n" + driver.dump());

  // The program's reader hands over at most one byte past the limit.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::thread writer([&] {
    const std::string lines = huge + huge + "\ndump\nquit\n";
    for (std::size_t at = 0; at < lines.size();) {
      const ssize_t put = ::write(pipe[1], lines.data() + at, lines.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
  });
  out.str("");
  ConsoleDriver program(out, nullptr);
  EXPECT_EQ(program.runOnMainLoop(pipe[0]), 1);
  writer.join();
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(out.str(), "error: a line of more than 16384 bytes is not taken; nothing of it ran\n" + program.dump());
  platform::RunLoop::main().removeAllPending();
}

}  // namespace
}  // namespace uikit::testing
