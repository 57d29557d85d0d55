/*
 * Waits in poll on two descriptors at once, the input and a pipe the destructor writes to, so a
 * thread blocked on input can still be ended. Bytes read take one of two paths: through the
 * terminal's feed when there is one, else into a buffer that is cut at line breaks here. The
 * constructor starts the thread last; the destructor wakes it, joins it and only then closes the
 * pipe.
 */
#include "Platform/UIKit/Console/ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/UIKit/Console/ConsoleTerminal.h"

namespace uikit {

ConsoleInput::ConsoleInput(int fd, std::size_t maxLineBytes, std::function<void(std::string)> onLine,
                           std::function<void()> onEnd, ConsoleTerminal* terminal)
    : fd_(fd), maxLineBytes_(maxLineBytes), terminal_(terminal), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {
  if (::pipe(wake_) != 0) {
    wake_[0] = wake_[1] = -1;
    // Without the pipe no thread starts, so onEnd runs on the constructing thread, before the
    // constructor returns.
    if (onEnd_) onEnd_();
    return;
  }
  thread_ = std::thread([this] { read(); });
}

ConsoleInput::~ConsoleInput() {
  if (wake_[1] >= 0) {
    const char stop = 'x';
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int end : wake_) {
    if (end >= 0) ::close(end);
  }
}

void ConsoleInput::read() {
  std::string pending;  // at most maxLineBytes_ + 1 bytes
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the input, so a stop wins over bytes already waiting; an unfinished line is
    // dropped with it.
    if (fds[1].revents != 0) return;  // stopped: no more callbacks
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    const std::size_t size = static_cast<std::size_t>(got);
    if (terminal_) {
      bool ended = false;
      for (auto& line : terminal_->feed(std::string_view(buffer, size), &ended)) {
        if (onLine_) onLine_(std::move(line));
      }
      if (ended) break;
      continue;
    }
    for (std::size_t start = 0; start < size;) {
      const void* found = std::memchr(buffer + start, '\n', size - start);
      const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer) : size;
      // With maxLineBytes_ 4, "abcdefg" leaves "abcde" in pending and room at 0, yet the search
      // for the line break goes on.
      const std::size_t room = maxLineBytes_ + 1 - std::min(pending.size(), maxLineBytes_ + 1);
      pending.append(buffer + start, std::min(end - start, room));
      if (!found) break;
      if (onLine_) onLine_(std::move(pending));
      pending.clear();
      start = end + 1;
    }
  }
  // A last line without its line break still counts.
  if (!pending.empty() && onLine_) onLine_(std::move(pending));
  if (onEnd_) onEnd_();
}

}  // namespace uikit
