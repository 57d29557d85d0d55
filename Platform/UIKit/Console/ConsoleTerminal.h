// The person's terminal while the console reads from it. The terminal's own
// line editing and echo are switched off and done here instead, so that
// output arriving while a line is being typed (a reply's alert, a reader's
// verdict) is printed above that line, which is then drawn again below it.
//
// Keys: printable text, Backspace, Ctrl-U (clear the line), Ctrl-W (delete a
// word), Up and Down (earlier lines), Ctrl-L (clear the screen), Enter,
// Ctrl-D on an empty line (end of input) and Ctrl-C (drops the line and ends
// the input as Ctrl-D does, so the session ends as after quit; a second
// Ctrl-C, should it not end, is the terminal's interrupt). The terminal's
// settings come back when the object goes, and also when a signal ends the
// process.
//
// Thread-safe: feed() runs on the input thread, above() on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

class ConsoleTerminal {
 public:
  static constexpr const char* kPrompt = "> ";

  // Takes over the terminal when inFd and outFd are both terminals (keys are
  // read from inFd, the line is drawn on outFd); none otherwise. A line is
  // kept to at most maxLineBytes + 1 bytes: what is typed past that is
  // dropped, so the reader of the line can tell it was too long.
  static std::unique_ptr<ConsoleTerminal> open(int inFd, int outFd, std::size_t maxLineBytes);
  ~ConsoleTerminal();
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  // Handles typed bytes; returns the lines they completed. Sets *ended on
  // Ctrl-D at an empty line and on Ctrl-C; bytes after it are left alone.
  std::vector<std::string> feed(std::string_view bytes, bool* ended);
  // Runs write (which prints and flushes whole lines) with the line being
  // typed taken off the screen, then draws that line again.
  void above(const std::function<void()>& write);

  // The line being typed; for tests.
  std::string pending() const;

 private:
  ConsoleTerminal(int inFd, int outFd, std::size_t maxLineBytes);
  void emit(std::string_view bytes) const;
  void redraw() const;  // mu_ held
  void recall(int step);  // mu_ held

  int inFd_;
  int outFd_;
  std::size_t maxLineBytes_;
  mutable std::mutex mu_;
  std::string line_;
  std::vector<std::string> history_;
  std::size_t recalled_ = 0;  // index into history_; its size while none is recalled
  int escape_ = 0;            // 1 after ESC, 2 inside a control sequence
  bool afterReturn_ = false;  // a CR was just taken as Enter: a LF right after it is not another
};

}  // namespace uikit
