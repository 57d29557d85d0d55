// What of a typed name the console understood, for lines it shows again (an
// error line, the transcript): a name is understood as far as it names
// something on the window's screens (an id, a text shown, a button's title
// or image, a field's name, a bar item, an alert's action); the words after
// that are masked, one "*" per character. A password typed after a name, or
// typed where a name was meant, is so never repeated.
#pragma once

#include <set>
#include <string>

namespace uikit {

class Window;

class HeardWords {
 public:
  // Whether a field the window shows holds a secret (a secure entry or a
  // one-time code): every line typed there is kept only as far as understood.
  static bool secretOnScreen(const Window& window);
  // Whether the typed name (a place in brackets after it aside) names
  // something on the window's screens, in any case.
  static bool names(const Window& window, const std::string& typed);
  // The typed text up to the end of its longest run of leading words that
  // names something, the rest masked; all of it masked when none does.
  static std::string kept(const Window& window, const std::string& typed);
  // The words (as MaskedWords parts them) of every name a command takes on
  // the window's screens, in lower case.
  static std::set<std::string> wordsShown(const Window& window);
  // The text in lower case (ASCII), as names are compared here.
  static std::string lowerCase(std::string text);
};

}  // namespace uikit
