#include "Platform/UIKit/Console/CommandEcho.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

bool echoBlank(char c) { return std::string(TargetFinder::kBlanks).find(c) != std::string::npos; }

std::string echoTrimmed(const std::string& text) {
  const auto b = text.find_first_not_of(TargetFinder::kBlanks);
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(TargetFinder::kBlanks) - b + 1);
}

// A text in double quotes as a command line writes it: \" and \\ inside.
std::string echoInQuotes(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text of a part that is one text in double quotes, as a command reads
// it; none for any other part.
std::optional<std::string> echoQuotedText(const std::string& part) {
  if (part.size() < 2 || part.front() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i < part.size(); ++i) {
    if (part[i] == '"') {
      if (i + 1 != part.size()) return std::nullopt;
      return text;
    }
    if (part[i] == '\\' && i + 1 < part.size() && (part[i + 1] == '"' || part[i + 1] == '\\')) ++i;
    text += part[i];
  }
  return std::nullopt;
}

}  // namespace

bool CommandEcho::secretOnScreen(const Window& window) {
  bool secret = false;
  TargetFinder::eachSeen(std::const_pointer_cast<Window>(window.sharedAs<Window>()),
                         [&secret](const std::shared_ptr<View>& v) {
                           auto field = std::dynamic_pointer_cast<TextField>(v);
                           secret = secret || (field && field->holdsSecret());
                           return !secret;
                         });
  return secret;
}

CommandEcho::CommandEcho(const std::string& line, bool known, bool secret) : known_(known), secret_(secret) {
  const std::string t = echoTrimmed(line);
  const auto end = t.find_first_of(TargetFinder::kBlanks);
  command_ = t.substr(0, end);
  arguments_ = end == std::string::npos ? std::string() : echoTrimmed(t.substr(end));
}

std::pair<std::size_t, std::size_t> CommandEcho::located(const std::string& text, std::size_t from) const {
  const std::size_t none = std::string::npos;
  std::pair<std::size_t, std::size_t> best{none, none};
  for (const std::string& form : {echoInQuotes(text), "\"" + text + "\"", text}) {
    for (auto at = arguments_.find(form, from); at != none; at = arguments_.find(form, at + 1)) {
      const std::size_t end = at + form.size();
      // One part of the line: blanks, or its ends, around it.
      const bool alone = (at == 0 || echoBlank(arguments_[at - 1])) && (end == arguments_.size() || echoBlank(arguments_[end]));
      const bool free = std::none_of(kept_.begin(), kept_.end(),
                                     [&](const auto& k) { return at < k.second && k.first < end; });
      if (alone && free) {
        if (at < best.first) best = {at, end};
        break;
      }
    }
  }
  return best;
}

void CommandEcho::resolved(const std::string& text) {
  if (text.empty()) return;
  resolved_.push_back(text);
  // Parts are resolved in the order they are typed, mostly: look after the
  // last one kept first.
  std::size_t after = 0;
  for (const auto& k : kept_) after = std::max(after, k.second);
  auto range = located(text, after);
  if (range.first == std::string::npos) range = located(text, 0);
  if (range.first != std::string::npos) kept_.push_back(range);
}

bool CommandEcho::masks(const std::string& text) const {
  if (!known_) return true;
  if (!secret_) return false;
  return std::find(resolved_.begin(), resolved_.end(), text) == resolved_.end();
}

std::string CommandEcho::shown(const std::string& text) const {
  return masks(text) ? ScreenPrinter::masked(text) : text;
}

std::string CommandEcho::quoted(const std::string& text) const { return "\"" + shown(text) + "\""; }

std::string CommandEcho::echo() const {
  if (!known_) return ScreenPrinter::masked(echoTrimmed(command_ + " " + arguments_));
  if (arguments_.empty()) return command_;
  // A type line's text may be a password wherever it is typed: it is kept
  // only when a field that keeps no secret took it.
  if (!secret_ && command_ != "type") return command_ + " " + arguments_;
  auto kept = kept_;
  std::sort(kept.begin(), kept.end());
  std::string line = command_;
  std::size_t at = 0;
  auto maskUpTo = [&](std::size_t end) {
    const std::string unresolved = echoTrimmed(arguments_.substr(at, end - at));
    if (unresolved.empty()) return;
    // A password in quotes is masked as its field shows it: its characters.
    const auto inside = echoQuotedText(unresolved);
    line.append(" ").append(ScreenPrinter::masked(inside ? *inside : unresolved));
  };
  for (const auto& [begin, end] : kept) {
    maskUpTo(begin);
    line.append(" ").append(arguments_.substr(begin, end - begin));
    at = end;
  }
  maskUpTo(arguments_.size());
  return line;
}

}  // namespace uikit
