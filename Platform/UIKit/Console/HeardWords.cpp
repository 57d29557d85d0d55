/*
 * Collects the names a command could use on the window's screens and judges typed text against
 * them. namesHeardOn gathers them from the views, the navigation bar and a visible alert into one
 * lower-case set, built afresh on each call so that it follows the screen. names looks up a whole
 * text in that set, wordsShown splits its entries into words, and kept uses it to decide how much
 * of a typed line stays readable and how much goes through ScreenPrinter::masked. secretOnScreen
 * uses the same walk over the views but looks only for a text field that holds a secret.
 */
#include "Platform/UIKit/Console/HeardWords.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Foundation/MaskedWords.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

// Works byte by byte; the unsigned char parameter keeps bytes from 0x80 up from reaching tolower
// as negative values, which is undefined.
std::string lowerCaseHeard(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmedHeard(const std::string& text) {
  // For two blanks, "ab" and one more blank, b is 2 and the last place 3, so 3 - 2 + 1 = 2
  // characters are kept. Text of blanks alone must leave early, since substr from npos throws.
  const auto b = text.find_first_not_of(TargetFinder::kBlanks);
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(TargetFinder::kBlanks) - b + 1);
}

// The words a title answers to: as it stands, and without a remark in
// brackets after it ("Done" for "Done (2)").
void addHeardTitle(std::set<std::string>& names, const std::string& title) {
  const std::string t = trimmedHeard(title);
  if (t.empty()) return;
  names.insert(lowerCaseHeard(t));
  if (t.back() == ')') {
    // The last bracket counts: "Copy (old) (2)" can add "copy (old)", but not "copy".
    const auto open = t.rfind(" (");
    if (open != std::string::npos && open > 0 && TargetFinder::titleFits(t, t.substr(0, open))) {
      names.insert(lowerCaseHeard(trimmedHeard(t.substr(0, open))));
    }
  }
}

// Every name a command takes on the window's screens, in lower case.
std::set<std::string> namesHeardOn(const Window& window) {
  std::set<std::string> names;
  const auto root = std::const_pointer_cast<Window>(window.sharedAs<Window>());
  TargetFinder::eachSeen(root, [&names](const std::shared_ptr<View>& v) {
    if (!v->accessibilityIdentifier().empty()) names.insert(lowerCaseHeard(v->accessibilityIdentifier()));
    addHeardTitle(names, TargetFinder::shownText(*v));
    addHeardTitle(names, TargetFinder::fieldName(*v));
    if (auto field = std::dynamic_pointer_cast<TextField>(v)) {
      if (auto placeholder = field->placeholder()) addHeardTitle(names, *placeholder);
    }
    if (auto button = std::dynamic_pointer_cast<Button>(v)) {
      addHeardTitle(names, button->currentTitle().value_or(""));
      addHeardTitle(names, ScreenPrinter::imageName(*button));
    }
    return true;
  });
  if (auto shown = ScreenPrinter::shownController(window)) {
    if (auto nav = shown->navigationController()) {
      // There is something to go back to only when the stack holds more than one controller.
      if (nav->viewControllers().size() > 1) names.insert("back");
      auto& item = shown->navigationItem();
      // A copy, so the right-hand items can be appended without changing the navigation item.
      std::vector<BarButtonItemPtr> items = item.leftBarButtonItems();
      for (const auto& r : item.rightBarButtonItems()) items.push_back(r);
      for (const auto& i : items) {
        if (!i) continue;
        addHeardTitle(names, i->title);
        if (i->image) addHeardTitle(names, i->image->name());
      }
    }
  }
  if (auto alert = std::dynamic_pointer_cast<AlertController>(ScreenPrinter::visibleAlert(window))) {
    for (const auto& title : alert->displayedActionTitles()) addHeardTitle(names, title);
  }
  return names;
}

// Expects names in lower case, as namesHeardOn builds them. Only the text part of the parsed input
// is compared, and input without any text matches nothing.
bool namedAmong(const std::set<std::string>& names, const std::string& typed) {
  const std::string text = trimmedHeard(TargetFinder::parse(trimmedHeard(typed)).text);
  return !text.empty() && names.count(lowerCaseHeard(text)) > 0;
}

}  // namespace

bool HeardWords::secretOnScreen(const Window& window) {
  bool secret = false;
  TargetFinder::eachSeen(std::const_pointer_cast<Window>(window.sharedAs<Window>()),
                         [&secret](const std::shared_ptr<View>& v) {
                           auto field = std::dynamic_pointer_cast<TextField>(v);
                           // Once true, secret stays true, even if the walk should visit further
                           // views.
                           secret = secret || (field && field->holdsSecret());
                           return !secret;
                         });
  return secret;
}

bool HeardWords::names(const Window& window, const std::string& typed) { return namedAmong(namesHeardOn(window), typed); }

std::set<std::string> HeardWords::wordsShown(const Window& window) {
  std::set<std::string> words;
  for (const auto& name : namesHeardOn(window)) {
    for (auto& word : platform::MaskedWords::of(name)) words.insert(std::move(word));
  }
  return words;
}

std::string HeardWords::lowerCase(std::string text) { return lowerCaseHeard(std::move(text)); }

// Keeps the longest run of words from the start that is a name on screen, spelled as typed, and
// masks what follows. With "save now" on screen, "Save now 12" is tried whole, then as "Save now",
// which fits, so only "12" is masked.
std::string HeardWords::kept(const Window& window, const std::string& typed) {
  // Gathered once, because the loop below may test every run of words against it.
  const auto names = namesHeardOn(window);
  // The ends of the words, the longest run first.
  std::vector<std::size_t> ends;
  // An end is the place just after a word's last character: "Save now 12" gives 4, 8 and 11.
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const bool blank = std::string(TargetFinder::kBlanks).find(typed[i]) != std::string::npos;
    const bool last = i + 1 == typed.size() || std::string(TargetFinder::kBlanks).find(typed[i + 1]) != std::string::npos;
    if (!blank && last) ends.push_back(i + 1);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const std::string words = typed.substr(0, *end);
    if (!namedAmong(names, words)) continue;
    // The blanks after the name are trimmed away and a single space is put in their place.
    const std::string rest = trimmedHeard(typed.substr(*end));
    return rest.empty() ? words : words + " " + ScreenPrinter::masked(rest);
  }
  // No run from the start is a name, so the whole line is masked, its first word included.
  return ScreenPrinter::masked(typed);
}

}  // namespace uikit
