// What the console writes again of a line a person typed, made in one place
// that knows what the command resolved: the line's echo in the transcript
// ("> tap Login") and every typed word a refusal or a note quotes. Nothing
// else of what the console prints holds a typed word, and nothing else is
// masked: the screens, alerts, rows, doors and log lines print as they are.
//
// On a screen with a field that holds a secret (a password, a one-time
// code), both keep only what the command resolved: its name and the words
// that matched something (a field, a row, a wheel's row, a door, an
// action, a text typed into a field that keeps no secret, a text expect
// found in the output); every other word is masked, one "*" per
// character, numbers included. Elsewhere they keep the line as typed, but
// a type line keeps its text only when a field that keeps no secret took it
// (and its field's name only when that names one), and a line no command
// takes is masked whole on every screen (a password typed where a command
// was meant).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace uikit {

class Window;

class CommandEcho {
 public:
  // Whether a field the window shows holds a secret (a secure entry or a
  // one-time code).
  static bool secretOnScreen(const Window& window);

  // Between commands: nothing typed, nothing masked.
  CommandEcho() = default;
  // line: the command line as typed; known: a command takes its first word;
  // secret: the screen it was typed on holds a secret (secretOnScreen).
  CommandEcho(const std::string& line, bool known, bool secret);

  // The command matched this text of its arguments, as typed without the
  // quotes around it, to something: the echo and the quotes keep it.
  void resolved(const std::string& text);
  // A typed text as a refusal or a note shows it: as typed, or one "*" per
  // character where it must be masked.
  std::string shown(const std::string& text) const;
  // The same in double quotes.
  std::string quoted(const std::string& text) const;
  // The line as the transcript echoes it, after the "> ".
  std::string echo() const;

 private:
  bool masks(const std::string& text) const;
  // Where the text stands in the arguments as one part of them (bare, or
  // in quotes), from the byte at or after `from`; none when it does not.
  std::pair<std::size_t, std::size_t> located(const std::string& text, std::size_t from) const;

  std::string command_;
  std::string arguments_;
  bool known_ = true;
  bool secret_ = false;
  std::vector<std::string> resolved_;
  std::vector<std::pair<std::size_t, std::size_t>> kept_;  // byte ranges of arguments_
};

}  // namespace uikit
