/*
 * Switches a terminal to key-by-key input and keeps the line being typed in line_, which feed
 * changes and redraw paints again after the prompt. One mutex covers that line, the history and
 * the drawing, so output printed through above cannot land in the middle of an edit. The saved
 * settings and signal actions are file-wide, because a signal handler has no object to ask;
 * restoreFd marks them as in use, and open refuses a second terminal until the destructor has put
 * everything back.
 */
#include "Platform/UIKit/Console/ConsoleTerminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace uikit {

namespace {

// What a signal that ends the process must put back; one terminal at a time.
std::atomic<int> restoreFd{-1};
termios restoreSettings;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

// Calls only functions that POSIX allows in a signal handler. The signal is blocked while its
// handler runs, so the raised one arrives on return, meets the default action and ends the process
// with that signal as the cause.
void restoreAndEnd(int signal) {
  const int fd = restoreFd.load();
  if (fd >= 0) (void)tcsetattr(fd, TCSANOW, &restoreSettings);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(signal, &fallback, nullptr);
  (void)raise(signal);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Takes off a whole UTF-8 character: for "é" (C3 A9) the loop removes A9 and the last step C3.
void dropLastCharacter(std::string& text) {
  while (!text.empty() && isContinuationByte(text.back())) text.pop_back();
  if (!text.empty()) text.pop_back();
}

// Blanks at the end go first, then the word before them: "tap Save " becomes "tap ".
void dropLastWord(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.back() != ' ') text.pop_back();
}

constexpr char kClearLine[] = "\r\033[K";

}  // namespace

std::unique_ptr<ConsoleTerminal> ConsoleTerminal::open(int inFd, int outFd, std::size_t maxLineBytes) {
  if (inFd < 0 || outFd < 0 || !isatty(inFd) || !isatty(outFd) || restoreFd.load() >= 0) return nullptr;
  termios settings;
  if (tcgetattr(inFd, &settings) != 0) return nullptr;
  restoreSettings = settings;
  // Keys one at a time, no echo; output processing stays. Ctrl-C comes as a
  // key, so that it ends the session as Ctrl-D and quit do (see feed).
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN | ISIG);
  // A read returns as soon as one byte is there, with no timeout.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Settings saved, descriptor published, handlers installed, and only then the terminal changed:
  // a signal at any point after the change finds what it needs to undo it.
  restoreFd.store(inFd);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction action = {};
    action.sa_handler = restoreAndEnd;
    sigemptyset(&action.sa_mask);
    (void)sigaction(kEndingSignals[i], &action, &previousActions[i]);
  }
  if (tcsetattr(inFd, TCSANOW, &settings) != 0) {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) (void)sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    restoreFd.store(-1);
    return nullptr;
  }
  std::unique_ptr<ConsoleTerminal> terminal(new ConsoleTerminal(inFd, outFd, maxLineBytes));
  // Returning moves only the pointer, so the mutex stays where it is and is still alive when the
  // lock lets go of it.
  std::lock_guard<std::mutex> lock(terminal->mu_);
  terminal->redraw();
  return terminal;
}

ConsoleTerminal::ConsoleTerminal(int inFd, int outFd, std::size_t maxLineBytes)
    : inFd_(inFd), outFd_(outFd), maxLineBytes_(maxLineBytes) {}

ConsoleTerminal::~ConsoleTerminal() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    emit(kClearLine);
  }
  (void)tcsetattr(inFd_, TCSANOW, &restoreSettings);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) (void)sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  restoreFd.store(-1);
}

void ConsoleTerminal::emit(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t put = ::write(outFd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // a terminal that went away takes nothing more
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void ConsoleTerminal::redraw() const { emit(std::string(kClearLine) + kPrompt + line_); }

// With two lines in history_, recalled_ starts at 2: Up shows index 1, then 0, and stays there;
// Down goes back to 1, then to 2, which is the empty line. The text being typed is replaced and
// not kept.
void ConsoleTerminal::recall(int step) {
  if (history_.empty()) return;
  if (step < 0 && recalled_ > 0) {
    --recalled_;
  } else if (step > 0 && recalled_ < history_.size()) {
    ++recalled_;
  } else {
    return;
  }
  line_ = recalled_ < history_.size() ? history_[recalled_] : std::string();
  redraw();
}

std::vector<std::string> ConsoleTerminal::feed(std::string_view bytes, bool* ended) {
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> lock(mu_);
  for (char c : bytes) {
    // The flag lasts for one byte but outlives the call, so CR LF gives one line even when the two
    // arrive in separate reads.
    const bool afterReturn = afterReturn_;
    afterReturn_ = false;
    if (escape_ == 1) {
      // ESC [ and ESC O start a sequence; anything else was an Alt key.
      escape_ = (c == '[' || c == 'O') ? 2 : 0;
      continue;
    }
    // Up may come as ESC [ A or ESC O A, and parameters as in ESC [ 1 ; 5 A are skipped. escape_
    // is a member because a sequence can be split between reads.
    if (escape_ == 2) {
      // Parameters until the final byte.
      if (c >= 0x40 && c <= 0x7E) {
        escape_ = 0;
        if (c == 'A') recall(-1);
        if (c == 'B') recall(+1);
      }
      continue;
    }
    switch (c) {
      case '\x1b':
        escape_ = 1;
        break;
      case '\n':
        if (afterReturn) break;
        [[fallthrough]];
      case '\r':
        afterReturn_ = c == '\r';
        emit("\n");
        // Empty lines and a repeat of the newest one are left out of the history.
        if (!line_.empty() && (history_.empty() || history_.back() != line_)) history_.push_back(line_);
        recalled_ = history_.size();
        lines.push_back(std::move(line_));
        line_.clear();
        redraw();
        break;
      case '\x7f':
      case '\b':
        dropLastCharacter(line_);
        redraw();
        break;
      case '\x15':  // Ctrl-U
        line_.clear();
        redraw();
        break;
      case '\x17':  // Ctrl-W
        dropLastWord(line_);
        redraw();
        break;
      case '\x0c':  // Ctrl-L
        emit("\033[H\033[2J");
        redraw();
        break;
      case '\x04':  // Ctrl-D
        if (line_.empty()) {
          *ended = true;
          return lines;
        }
        break;
      case '\x03': {  // Ctrl-C: the line is dropped and the session ends
        line_.clear();
        redraw();
        // Should the session not end (work that hangs), the next Ctrl-C is
        // the terminal's interrupt again.
        termios settings;
        if (tcgetattr(inFd_, &settings) == 0) {
          settings.c_lflag |= ISIG;
          (void)tcsetattr(inFd_, TCSANOW, &settings);
        }
        *ended = true;
        return lines;
      }
      case '\t':
        c = ' ';
        [[fallthrough]];
      default:
        // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and
        // be dropped as control keys.
        if (static_cast<unsigned char>(c) < 0x20) break;  // other control keys do nothing
        if (line_.size() > maxLineBytes_) break;           // already too long: the rest is dropped
        line_ += c;
        emit(std::string_view(&c, 1));
        break;
    }
  }
  return lines;
}

// write runs with mu_ held, so it must not call feed, above or pending on this terminal: the mutex
// is not recursive.
void ConsoleTerminal::above(const std::function<void()>& write) {
  std::lock_guard<std::mutex> lock(mu_);
  emit(kClearLine);
  write();
  redraw();
}

std::string ConsoleTerminal::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return line_;
}

}  // namespace uikit
