#include "Platform/UIKit/Console/ConsoleDriver.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextCase.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TaskQueue.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/DatePicker.h"
#include "Platform/UIKit/Console/ConsoleHelp.h"
#include "Platform/UIKit/Console/ConsoleInput.h"
#include "Platform/UIKit/Console/ConsoleTerminal.h"
#include "Platform/UIKit/Console/PickerRows.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Console/ScreenSwipe.h"
#include "Platform/UIKit/Console/TargetFinder.h"
#include "Platform/UIKit/Console/TouchReach.h"
#include "Platform/UIKit/GestureRecognizer.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PickerView.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/RefreshControl.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TabBarController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"
#include "Platform/UIKit/Toolbar.h"
#include "Platform/UIKit/Utf16.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

namespace {

constexpr const char* kBlanks = TargetFinder::kBlanks;

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// Splits "word rest of line".
std::pair<std::string, std::string> head(const std::string& s) {
  std::string t = trim(s);
  std::size_t sp = t.find_first_of(kBlanks);
  if (sp == std::string::npos) return {t, ""};
  return {t.substr(0, sp), trim(t.substr(sp + 1))};
}

// The first argument and the rest; a first argument in double quotes may
// hold blanks (\" and \\ stand for a quote and a backslash). None when the
// closing quote is missing.
std::optional<std::pair<std::string, std::string>> firstArgument(const std::string& s) {
  const std::string t = trim(s);
  if (t.empty() || t[0] != '"') return head(t);
  std::string word;
  std::size_t i = 1;
  for (; i < t.size() && t[i] != '"'; ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\\')) ++i;
    word += t[i];
  }
  if (i >= t.size()) return std::nullopt;
  return std::make_pair(word, trim(t.substr(i + 1)));
}

// The whole argument: as it stands, or the text of one quoted string.
std::optional<std::string> wholeArgument(const std::string& s) {
  const std::string t = trim(s);
  if (t.empty() || t[0] != '"') return t;
  auto split = firstArgument(t);
  if (!split || !split->second.empty()) return std::nullopt;
  return split->first;
}

// The first argument and the rest as one argument ("type <field> <text>");
// none when a quote is not closed.
std::optional<std::pair<std::string, std::string>> firstAndRest(const std::string& s) {
  auto split = firstArgument(s);
  auto rest = split ? wholeArgument(split->second) : std::nullopt;
  if (!rest) return std::nullopt;
  return std::make_pair(split->first, *rest);
}

// Names a person types in any case ("alert yes", "tap login") compared so.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

constexpr const char* kQuoteProblem = "a quoted text needs its closing quote and nothing after it";

// The longest wait or expect takes.
constexpr double kMostSeconds = 3600;

// A number of seconds as wait and expect read it: digits with at most one
// decimal point (no sign, exponent or other form strtod reads); none when
// the word is something else.
std::optional<double> leadingSeconds(const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(word.begin(), word.end(), '.') > 1 || word == ".") {
    return std::nullopt;
  }
  return std::strtod(word.c_str(), nullptr);
}

// What wait takes: such a number, at most kMostSeconds.
std::optional<double> secondsIn(const std::string& word) {
  const auto seconds = leadingSeconds(word);
  return seconds && *seconds <= kMostSeconds ? seconds : std::nullopt;
}

// Depth-first search of what a person can see, in subview order.
std::shared_ptr<View> findView(const std::shared_ptr<View>& root, const std::function<bool(View&)>& match) {
  if (!root || !ScreenPrinter::isSeen(*root)) return nullptr;
  if (match(*root)) return root;
  for (const auto& s : root->subviews()) {
    if (auto f = findView(s, match)) return f;
  }
  return nullptr;
}

// A person's tap on a row: selects it, or in a multiple-selection list
// takes a selected row out again. Anything else is a refused tap.
bool tapRow(TableView& table, const IndexPath& path) {
  auto selected = table.indexPathsForSelectedRows();
  bool was = std::find(selected.begin(), selected.end(), path) != selected.end();
  if (table.userSelectRow(path)) return true;
  selected = table.indexPathsForSelectedRows();
  return was && std::find(selected.begin(), selected.end(), path) == selected.end();
}

bool tapItem(CollectionView& grid, const IndexPath& path) {
  auto selected = grid.indexPathsForSelectedItems();
  bool was = std::find(selected.begin(), selected.end(), path) != selected.end();
  if (grid.userSelectItem(path)) return true;
  selected = grid.indexPathsForSelectedItems();
  return was && std::find(selected.begin(), selected.end(), path) == selected.end();
}

// A row the console found by the text it shows: its list, its path, and how
// a refusal tells it.
struct ShownRow {
  std::shared_ptr<View> list;
  IndexPath path;
  TargetFinder::Place place;
};

// The loaded rows of the lists that show the text, as dump prints their rows,
// list by list in row order, those out of sight too (each brought into sight
// to be read, and its list put back; a paging list is asked for no page):
// those that show it as typed, else those that show it in another case.
std::vector<ShownRow> rowsShowing(const std::vector<std::shared_ptr<View>>& lists, const std::string& text) {
  std::vector<ShownRow> exact, otherCase;
  const std::string folded = platform::TextCase::folded(text);
  for (const auto& list : lists) {
    RowSight sight;
    for (const auto& path : RowSight::paths(list)) {
      const auto cell = sight.cellAt(list, path);
      if (!cell) continue;
      if (auto v = findView(cell, [&](View& inner) { return TargetFinder::rowShows(inner, text); })) {
        exact.push_back({list, path, TargetFinder::placeOf(*v, exact.size() + 1)});
      } else if (auto w = findView(cell, [&](View& inner) {
                   return TargetFinder::rowShowsFolded(inner, folded);
                 })) {
        otherCase.push_back({list, path, TargetFinder::placeOf(*w, otherCase.size() + 1)});
      }
    }
    sight.putBack();
  }
  return exact.empty() ? otherCase : exact;
}

// The one loaded row of the lists that the typed text names, by the rule
// every command that takes a row keeps: the text a row shows (in another
// case when no row shows it as typed and one alone differs so), one of
// several by its row in brackets after it ("Gauri Joshi [0.3]"). No row and
// no error when none shows the text; an error listing them in row order when
// several do, or when the place given fits none of them. A text some row
// shows is resolved (echo), its place too unless it fits none of them.
std::pair<std::optional<ShownRow>, std::string> rowNamed(const std::vector<std::shared_ptr<View>>& lists,
                                                         const std::string& typed, const std::string& usage,
                                                         CommandEcho& echo) {
  const TargetFinder::Name name = TargetFinder::parse(typed);
  const auto rows = rowsShowing(lists, name.text);
  if (rows.empty()) return {std::nullopt, ""};
  std::vector<TargetFinder::Place> places;
  for (const auto& r : rows) places.push_back(r.place);
  if (name.qualifier.empty()) {
    echo.resolved(typed);
    if (rows.size() == 1) return {rows.front(), ""};
    return {std::nullopt, TargetFinder::severalFit(name, usage, places)};
  }
  const auto named = TargetFinder::qualifiers(places);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (named[i] == name.qualifier || places[i].row == name.qualifier || places[i].listedRow == name.qualifier) {
      echo.resolved(typed);
      return {rows[i], ""};
    }
  }
  echo.resolved(name.text);
  return {std::nullopt, TargetFinder::noneAt(name, echo.shown(name.qualifier), usage, places)};
}

// Whether the list has the row loaded.
bool hasRow(const std::shared_ptr<View>& list, const IndexPath& path) {
  const auto paths = RowSight::paths(list);
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// A row named by its number, as select takes it: "N" (of section 0) or
// "S.N"; none for a text.
std::optional<IndexPath> rowNumbered(const std::string& row) {
  if (row.empty() || row.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  const std::size_t dot = row.find('.');
  try {
    if (dot == std::string::npos) return IndexPath{0, std::stol(row)};
    return IndexPath{std::stol(row.substr(0, dot)), std::stol(row.substr(dot + 1))};
  } catch (...) {
    return std::nullopt;
  }
}

// A button named by its id, its title or the name of its image.
bool buttonNamed(View& v, const std::string& name) {
  auto b = dynamic_cast<Button*>(&v);
  return b && (v.accessibilityIdentifier() == name || trim(b->currentTitle().value_or("")) == name ||
               ScreenPrinter::imageName(*b) == name);
}

// A button whose title counts something ("Done (2)") named by its words.
bool buttonCounting(View& v, const std::string& name) {
  auto b = dynamic_cast<Button*>(&v);
  return b && TargetFinder::titleFits(b->currentTitle().value_or(""), name);
}

// A text field or text view named by its id, placeholder or shown text.
bool fieldMatches(View& v, const std::string& name);

// A text field named by its id or placeholder or, lacking both, the text it
// shows (a secure one never by its text).
bool fieldIsNamed(const TextField& f, const std::string& name) {
  if (f.accessibilityIdentifier() == name || f.placeholder() == name) return true;
  return !name.empty() && TargetFinder::fieldName(f) == name;
}

// The names a refused one is answered with: "; <what>: a, b", or the words
// saying the screen has none.
std::string namesOrNone(const std::string& names, const std::string& what, const std::string& none) {
  return names.empty() ? "; " + none : "; " + what + ": " + names;
}

// A control that is no text field, or a view with a tap recogniser, that
// shows a text that fits: a person taps it by what it shows. A screen's own
// view (one that ends editing when tapped) is named by no text on it.
bool showsFitting(View& v, const std::function<bool(const std::string&)>& fits) {
  const bool tappable =
      TargetFinder::tappableByGesture(v) || (dynamic_cast<Control*>(&v) && !dynamic_cast<TextField*>(&v));
  if (!tappable || v.owningViewController()) return false;
  const auto texts = TargetFinder::textsShown(v);
  return std::any_of(texts.begin(), texts.end(), fits);
}

// The button or tap-recognising view named so inside an item of the
// navigation bar; none when it holds no such thing. Found apart from the tap,
// so that a tap refused is not made.
std::shared_ptr<View> foundInside(const std::shared_ptr<View>& root, const std::string& target) {
  return findView(root, [&](View& v) {
    return buttonNamed(v, target) ||
           (TargetFinder::tappableByGesture(v) &&
            (v.accessibilityIdentifier() == target || TargetFinder::shownInside(v) == target));
  });
}

// Taps a button, or fires a view's tap recogniser; false when it takes none.
bool tapView(const std::shared_ptr<View>& found) {
  if (auto b = std::dynamic_pointer_cast<Button>(found)) return b->tap();
  for (const auto& g : found->gestureRecognizers()) {
    if (auto t = std::dynamic_pointer_cast<TapGestureRecognizer>(g); t && t->fire()) return true;
  }
  return false;
}

}  // namespace

ConsoleDriver::ConsoleDriver(std::ostream& out, std::shared_ptr<Window> window,
                             std::shared_ptr<platform::ManualClock> clock)
    : out_(out), window_(std::move(window)), clock_(std::move(clock)) {}

ConsoleDriver::~ConsoleDriver() {
  // A command cut short still leaves its echo and output in the transcript.
  if (running_) endCommand();
}

std::shared_ptr<Window> ConsoleDriver::window() const {
  return window_ ? window_ : Application::shared().keyWindow();
}

void ConsoleDriver::print(const std::string& block) {
  // Lines carry texts from outside (a reply's, a reader's name, a typed
  // name a refusal quotes): no control character of theirs reaches the
  // terminal or the transcript. Nothing else is taken out: a typed word
  // reaches a line only as CommandEcho lets it.
  const std::string text = ScreenPrinter::escaped(block, true);
  std::lock_guard<std::mutex> lock(outputMu_);
  auto write = [&] {
    out_ << text << std::flush;
    if (!transcript_) return;
    // The transcript tells the command first: its echo is known once it ends.
    if (running_) {
      pending_ += text;
    } else {
      *transcript_ << text << std::flush;
    }
  };
  if (terminal_) {
    terminal_->above(write);
  } else {
    write();
  }
  output_ += text;
}

// One line: a line break in it (a reader's name, say) is escaped too, so it
// cannot pass for lines of the console's own.
void ConsoleDriver::note(const std::string& line) { print(ScreenPrinter::escaped(line) + "\n"); }

void ConsoleDriver::resolved(const std::string& typed) { echo_.resolved(typed); }

std::string ConsoleDriver::quoted(const std::string& typed) const { return echo_.quoted(typed); }

std::string ConsoleDriver::shown(const std::string& typed) const { return echo_.shown(typed); }

void ConsoleDriver::setTranscript(std::ostream* copy) {
  std::lock_guard<std::mutex> lock(outputMu_);
  transcript_ = copy;
}

void ConsoleDriver::fail(const std::string& message) {
  ++failures_;
  print("error: " + message + "\n");
}

void ConsoleDriver::refuse(const std::string& reason) { fail(reason); }

bool ConsoleDriver::toldAnError() const {
  std::lock_guard<std::mutex> lock(outputMu_);
  return output_.rfind("error: ", 0) == 0 || output_.find("\nerror: ") != std::string::npos;
}

std::vector<std::string> ConsoleDriver::labelLines() const {
  // The texts dump prints of labels, but those in a list's rows: a list
  // tells its rows itself (and one a screen empties at a reply and fills
  // again when the rest of the answer is in shows no rows meanwhile).
  std::vector<std::string> lines;
  auto w = window();
  auto shown = w ? ScreenPrinter::shownController(*w) : nullptr;
  if (!shown) return lines;
  std::vector<std::shared_ptr<View>> roots{shown->view()};
  for (const auto& over : ScreenPrinter::overlays(*w)) roots.push_back(over);
  for (const auto& root : roots) {
    TargetFinder::eachSeen(root, [&lines](const std::shared_ptr<View>& v) {
      if (TargetFinder::isListCell(*v) || dynamic_cast<Button*>(v.get()) || dynamic_cast<TextField*>(v.get())) {
        return false;
      }
      if (!TargetFinder::shownText(*v).empty()) lines.push_back(ScreenPrinter::ownLine(*v));
      return true;
    });
  }
  return lines;
}

double ConsoleDriver::seconds() const {
  if (clock_) return clock_->uptime();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ConsoleDriver::observe() { observe(ScreenWatch::look(window(), seconds())); }

void ConsoleDriver::observe(ScreenWatch::Sight now) {
  if (!seen_) {
    seen_ = std::move(now);
    return;
  }
  const auto addedTo = addedTo_.lock();
  addedTo_.reset();
  std::vector<const View*> picked;
  for (const auto& list : picked_) {
    if (auto locked = list.lock()) picked.push_back(locked.get());
  }
  std::string block = ScreenWatch::changes(*seen_, now, left_, addedTo.get(), picked);
  seen_ = std::move(now);
  if (!block.empty()) print(block);
}

void ConsoleDriver::lookAfresh() {
  ScreenWatch::Sight now = ScreenWatch::look(window(), seconds());
  if (seen_) {
    // A refresh still under way is told when it is over, whatever comes
    // meanwhile; what was never told stays so.
    ScreenWatch::carry(*seen_, now);
    ScreenWatch::leave(*seen_, now, left_);
  }
  seen_ = std::move(now);
}

bool ConsoleDriver::settle(const std::vector<std::string>& before) {
  if (!clock_) {
    // One block at a time, so that a label shown and gone again within the
    // command (a loader over a quick answer) still reaches its output.
    std::vector<std::string> passing;
    auto known = [](const std::vector<std::string>& v, const std::string& s) {
      return std::find(v.begin(), v.end(), s) != v.end();
    };
    while (platform::RunLoop::main().taskQueue()->runNext(false)) {
      for (auto& line : labelLines()) {
        if (!known(before, line) && !known(passing, line)) passing.push_back(std::move(line));
      }
    }
    const std::vector<std::string> after = labelLines();
    std::string meanwhile;
    for (const auto& line : passing) {
      if (!known(after, line)) meanwhile += "shown meanwhile: " + line + "\n";
    }
    if (!meanwhile.empty()) print(meanwhile);
    observe();
    return true;
  }
  const bool settled = clock_->runUntilIdle(kSettleLimit);
  observe();
  return settled || stopUnsettled();
}

void ConsoleDriver::pump(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto& queue = *platform::RunLoop::main().taskQueue();
  for (;;) {
    bool ran = false;
    while (queue.runNext(false)) ran = true;
    // A refresh waits to be told until its list stands still: look again.
    if (ran || (seen_ && ScreenWatch::awaitsRefresh(*seen_))) observe();
    if (done()) return;
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    // Short slices: what done() looks at may change on another thread.
    queue.waitForReady(std::min(left, 0.05));
  }
}

bool ConsoleDriver::stopUnsettled() {
  // Work still running would act on whatever the next commands see.
  fail("the run did not settle within " + std::to_string(static_cast<int>(kSettleLimit)) + " s");
  stopped_ = true;
  return false;
}

bool ConsoleDriver::wait(double seconds) {
  if (!clock_) {
    pump([] { return false; }, seconds);
    return true;
  }
  const bool settled = clock_->runFor(seconds, kSettleLimit);
  observe();
  return settled || stopUnsettled();
}

bool ConsoleDriver::addCommand(const std::string& name, const std::string& help, Command run) {
  if (name.empty() || name.find_first_of(kBlanks) != std::string::npos || name[0] == '#' || !run ||
      ConsoleHelp::isBuiltIn(name)) {
    return false;
  }
  commands_[name] = Registered{help, std::move(run)};
  return true;
}

std::string ConsoleDriver::help() const {
  std::map<std::string, std::string> registered;
  for (const auto& [name, c] : commands_) registered[name] = c.help;
  return ConsoleHelp::commands(registered);
}

std::string ConsoleDriver::offers() const {
  auto w = window();
  return w ? ConsoleHelp::offers(*w) : std::string();
}

void ConsoleDriver::printTree() {
  print(dump());
  // All of the screen is told now: what of it goes is told too.
  if (seen_) ScreenWatch::tellAll(*seen_);
}

std::string ConsoleDriver::dump() const {
  auto w = window();
  return w ? ScreenPrinter::print(*w) : std::string("screen: none\n");
}

bool ConsoleDriver::execute(const std::string& line) {
  if (stopped_) return false;
  if (line.size() > kMaxLineBytes) {
    {
      std::lock_guard<std::mutex> lock(outputMu_);
      output_.clear();
    }
    fail("a line of more than " + std::to_string(kMaxLineBytes) + " bytes is not taken; nothing of it ran");
    return true;
  }
  auto [command, rest] = head(line);
  if (command.empty() || command[0] == '#') return true;
  // What the line shows again is decided by the screen it was typed on.
  auto w = window();
  echo_ = CommandEcho(line, ConsoleHelp::isBuiltIn(command) || commands_.count(command) > 0,
                      w && CommandEcho::secretOnScreen(*w));
  {
    std::lock_guard<std::mutex> lock(outputMu_);
    running_ = true;
  }
  const bool more = runCommand(command, rest);
  endCommand();
  return more;
}

void ConsoleDriver::endCommand() {
  const std::string echo = "> " + ScreenPrinter::escaped(echo_.echo()) + "\n";
  echo_ = CommandEcho();
  std::lock_guard<std::mutex> lock(outputMu_);
  if (transcript_) *transcript_ << echo << pending_ << std::flush;
  pending_.clear();
  running_ = false;
}

bool ConsoleDriver::runCommand(const std::string& command, const std::string& rest) {
  if (command == "expect") return expect(rest);
  {
    std::lock_guard<std::mutex> lock(outputMu_);
    output_.clear();
  }
  // What the command changes is told against what it found.
  lookAfresh();
  const int failuresBefore = failures_;
  static const auto& kTouches = *new std::set<std::string>{"tap", "type", "clear", "select", "refresh", "more", "alert", "swipe"};
  if (!clock_ && kTouches.count(command)) {
    // A screen or alert still coming or going takes no touch; a person waits
    // the moment that takes, and so does the console, on the wall clock.
    constexpr double kTransitionSeconds = 2;
    pump([this] { return !inTransition(); }, kTransitionSeconds);
    lookAfresh();
  }
  const std::vector<std::string> before = clock_ ? std::vector<std::string>() : labelLines();
  bool ok = true;
  if (command == "quit") {
    return false;
  } else if (command == "dump") {
    printTree();
  } else if (command == "tap") {
    ok = tap(rest);
  } else if (command == "type") {
    ok = type(rest);
  } else if (command == "clear") {
    ok = clear(rest);
  } else if (command == "select") {
    ok = select(rest);
  } else if (command == "refresh") {
    ok = refresh(rest);
  } else if (command == "more") {
    ok = more(rest);
  } else if (command == "swipe") {
    ok = swipe(rest);
  } else if (command == "help") {
    print(help() + offers());
  } else if (command == "alert") {
    ok = pressAlert(rest);
  } else if (command == "wait") {
    const auto s = secondsIn(rest);
    if (!s) {
      fail("wait needs a number of seconds from 0 to " + std::to_string(static_cast<int>(kMostSeconds)) +
           " (digits, one point at most: wait 0.5)");
      return true;
    }
    return wait(*s);
  } else if (auto c = commands_.find(command); c != commands_.end()) {
    // A copy: the command may register or replace commands while it runs.
    Command run = c->second.run;
    ok = run(*this, rest);
  } else {
    // The word may be a password typed where a command was meant: the
    // refusal masks it, as the echo does the line.
    fail("unknown command " + quoted(command) + " (help lists them)");
    return true;
  }
  // A list scrolled to a row for nothing goes back.
  if (!ok) shownRows_.putBack();
  shownRows_.keep();
  // Every refusal counts as a failed command, told once: a registered
  // command that printed its own error line has said why; a control that
  // had nothing to say is named by the line.
  if (!ok && failures_ == failuresBefore) {
    if (toldAnError()) {
      ++failures_;
    } else {
      fail("\"" + echo_.echo() + "\" was refused");
    }
  }
  const bool settled = settle(before);
  // A pick is told once the command's work is done; what comes later is none.
  picked_.clear();
  return settled;
}

namespace {

constexpr double kExpectPollSeconds = 0.1;

}  // namespace

bool ConsoleDriver::expect(const std::string& text) {
  if (text.empty()) {
    fail("expect needs the text to look for");
    return true;
  }
  auto [first, rest] = head(text);
  if (auto seconds = leadingSeconds(first)) {
    if (rest.empty() || *seconds > kMostSeconds) {
      fail("expect <seconds> <text> needs at most " + std::to_string(static_cast<int>(kMostSeconds)) +
           " seconds and the text to look for");
      return true;
    }
    return expectWithin(*seconds, rest);
  }
  bool found;
  {
    std::lock_guard<std::mutex> lock(outputMu_);
    found = output_.find(text) != std::string::npos;
  }
  if (!found) return expectFailed(text);
  // The program's output showed it (where a field holds a secret, the
  // console quotes no typed word it did not resolve): the echo keeps it.
  resolved(text);
  return true;
}

bool ConsoleDriver::expectWithin(double seconds, const std::string& text) {
  auto inOutput = [this, &text] {
    std::lock_guard<std::mutex> lock(outputMu_);
    return output_.find(text) != std::string::npos;
  };
  auto found = [this, &text, &inOutput] { return inOutput() || dump().find(text) != std::string::npos; };
  // What the program showed (its output or the screen) is the program's own
  // word, whoever typed it first: the echo keeps it.
  auto shownBy = [this, &text](bool seen) {
    if (!seen) return expectFailed(text);
    resolved(text);
    return true;
  };
  if (clock_) {
    // Between the steps only the clock's blocks run. A step in which none was
    // queued, ran or finished anywhere (nor a timer fired, nor a typed line
    // came) left the window as it was, and look and dump read nothing else
    // but the time a look is stamped with: the last of each serves again.
    // Both are taken afresh whenever the work count moved since.
    std::optional<std::pair<std::uint64_t, std::string>> tree;
    std::optional<std::pair<std::uint64_t, ScreenWatch::Sight>> sight;
    auto foundNow = [this, &text, &tree, &inOutput] {
      if (inOutput()) return true;
      const std::uint64_t work = platform::ManualClock::workCount();
      if (!tree || tree->first != work) tree.emplace(work, dump());
      return tree->second.find(text) != std::string::npos;
    };
    double waited = 0;
    for (;;) {
      if (foundNow()) return shownBy(true);
      if (waited >= seconds) break;
      const double step = std::min(kExpectPollSeconds, seconds - waited);
      const bool settled = clock_->runFor(step, kSettleLimit);
      const std::uint64_t work = platform::ManualClock::workCount();
      if (!sight || sight->first != work) sight.emplace(work, ScreenWatch::look(window(), this->seconds()));
      ScreenWatch::Sight now = sight->second;
      now.at = this->seconds();
      observe(std::move(now));
      if (!settled) return stopUnsettled();
      waited += step;
    }
    return shownBy(false);
  }
  pump(found, seconds);
  return shownBy(found());
}

bool ConsoleDriver::expectFailed(const std::string& text) {
  // Where a secret is typed, a text that did not show may be one.
  fail("expected " + quoted(text) + " in the output of the previous command");
  // A person looks again and goes on; a script stops with the tree.
  if (person_) return true;
  printTree();
  stopped_ = true;
  return false;
}

int ConsoleDriver::run(std::istream& in) {
  std::string line;
  for (;;) {
    // At most one byte past the limit is kept of a line: enough to refuse it.
    line.clear();
    bool any = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
      any = true;
      if (c == '\n') break;
      if (line.size() <= kMaxLineBytes) line += static_cast<char>(c);
    }
    if (!any) break;
    if (!execute(line)) break;
  }
  return failures_;
}

int ConsoleDriver::runOnMainLoop(int fd, int terminalFd) {
  person_ = isatty(fd) == 1;
  std::unique_ptr<ConsoleTerminal> terminal =
      person_ && terminalFd >= 0 ? ConsoleTerminal::open(fd, terminalFd, kMaxLineBytes) : nullptr;
  {
    std::lock_guard<std::mutex> lock(outputMu_);
    terminal_ = terminal.get();
  }
  {
    // Shared with the blocks the reader posts, which may outlive this call.
    struct Inbox {
      std::deque<std::string> lines;
      bool ended = false;
    };
    auto inbox = std::make_shared<Inbox>();
    auto& loop = platform::RunLoop::main();
    ConsoleInput input(
        fd, kMaxLineBytes,
        [inbox, &loop](std::string line) { loop.post([inbox, line] { inbox->lines.push_back(line); }); },
        [inbox, &loop] { loop.post([inbox] { inbox->ended = true; }); }, terminal.get());
    if (!seen_) seen_ = ScreenWatch::look(window(), seconds());
    // The main thread alone touches the inbox: the reader only posts.
    constexpr double kIdleSlice = 3600;
    while (!stopped_) {
      pump([&inbox] { return !inbox->lines.empty() || inbox->ended; }, kIdleSlice);
      if (inbox->lines.empty()) {
        if (inbox->ended) break;
        continue;
      }
      std::string line = std::move(inbox->lines.front());
      inbox->lines.pop_front();
      if (!execute(line)) break;
    }
  }
  std::lock_guard<std::mutex> lock(outputMu_);
  terminal_ = nullptr;
  return failures_;
}

bool ConsoleDriver::inTransition() const {
  auto w = window();
  if (!w) return false;
  for (auto vc = w->rootViewController(); vc; vc = vc->presentedViewController()) {
    if (vc->isBeingPresented() || vc->isBeingDismissed()) return true;
  }
  auto shown = ScreenPrinter::shownController(*w);
  auto nav = shown ? shown->navigationController() : nullptr;
  return nav && nav->isInTransition();
}

std::vector<std::shared_ptr<View>> ConsoleDriver::withinReach(std::vector<std::shared_ptr<View>> candidates) const {
  auto w = window();
  if (!w) return candidates;
  std::vector<std::shared_ptr<View>> reached;
  for (const auto& c : candidates) {
    if (TouchReach::reaches(*c, w)) reached.push_back(c);
  }
  return reached.empty() ? candidates : reached;
}

TargetFinder::Found ConsoleDriver::chooseWithinReach(const std::shared_ptr<View>& root,
                                                     const std::function<bool(View&)>& match,
                                                     const TargetFinder::Name& name, const std::string& usage,
                                                     const std::string& named) {
  auto reached = withinReach(TargetFinder::all(root, match));
  auto chosen = TargetFinder::choose(reached, name, usage);
  auto w = window();
  if (!w || reached.empty()) return chosen;
  // The name fits something here: it is told again as typed, but for a
  // place that fits none of what it names.
  resolved(chosen.placeFitsNone ? name.text : named);
  if (chosen.view) {
    // One in view, in a list that has loaded others out of sight: a name
    // fits the rows a list has loaded, not only those on screen.
    if (!name.qualifier.empty() || !TargetFinder::listOf(*chosen.view)) return chosen;
    const auto places = loadedPlaces(reached, match);
    if (places.size() > 1) return {nullptr, TargetFinder::severalFit(name, usage, places), false};
    // Reading the rows handed cells out again: find the one anew.
    return TargetFinder::choose(withinReach(TargetFinder::all(root, match)), name, usage);
  }
  if (chosen.error.empty()) return chosen;
  if (!TouchReach::reaches(*reached.front(), w)) {
    const std::string told = chosen.placeFitsNone ? toldWithoutPlace(name) : named;
    if (auto refused = TouchReach::refusal(*reached.front(), w, told)) {
      chosen.error = *refused;
      return chosen;
    }
  }
  // Several, or a place that fits none of them: each row of their lists
  // that holds one, in row order, those out of sight too.
  if (name.qualifier.empty() && reached.size() > 1) {
    chosen.error = TargetFinder::severalFit(name, usage, loadedPlaces(reached, match));
  } else if (chosen.placeFitsNone) {
    chosen.error = TargetFinder::noneAt(name, shown(name.qualifier), usage, loadedPlaces(reached, match));
  }
  return chosen;
}

std::vector<TargetFinder::Place> ConsoleDriver::loadedPlaces(const std::vector<std::shared_ptr<View>>& reached,
                                                             const std::function<bool(View&)>& match) const {
  std::vector<TargetFinder::Place> places;
  std::vector<std::shared_ptr<View>> walked;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const auto list = TargetFinder::listOf(*reached[i]);
    if (!list) {
      places.push_back(TargetFinder::placeOf(*reached[i], i + 1));
      continue;
    }
    if (std::find(walked.begin(), walked.end(), list) != walked.end()) continue;
    walked.push_back(list);
    // Each row the list has loaded, in order, brought into sight to be read
    // (a list hands its cells out again) and the list put back.
    RowSight sight;
    for (const auto& path : RowSight::paths(list)) {
      const auto cell = sight.cellAt(list, path);
      for (const auto& v : cell ? TargetFinder::all(cell, match) : std::vector<std::shared_ptr<View>>{}) {
        if (TargetFinder::listOf(*v) == list) places.push_back(TargetFinder::placeOf(*v, i + 1));
      }
    }
    sight.putBack();
  }
  return places;
}

std::string ConsoleDriver::toldWithoutPlace(const TargetFinder::Name& name) const {
  return name.qualifier.empty() ? name.text : name.text + " [" + shown(name.qualifier) + "]";
}

bool ConsoleDriver::refusedBeneath(const std::function<bool(View&)>& match, const std::string& named) {
  auto w = window();
  auto shown = w ? ScreenPrinter::shownController(*w) : nullptr;
  if (!shown) return false;
  const auto root = shown->view();
  std::vector<std::shared_ptr<View>> beneath;
  for (const auto& v : TargetFinder::all(w, match)) {
    if (v != root && !v->isDescendantOfView(*root)) beneath.push_back(v);
  }
  // The name is told as typed when its place, if any, fits one of them.
  const TargetFinder::Name name = TargetFinder::parse(named);
  const bool placed = name.qualifier.empty() || !TargetFinder::choose(beneath, name, "").placeFitsNone;
  for (const auto& v : beneath) {
    if (auto refused = TouchReach::refusal(*v, w, placed ? named : toldWithoutPlace(name))) {
      // It names something, out of reach.
      resolved(placed ? named : name.text);
      fail(*refused);
      return true;
    }
  }
  return false;
}

bool ConsoleDriver::refusedOverBar(const NavigationController& nav, const std::string& named) {
  auto w = window();
  auto refused = w ? TouchReach::refusalOver(*nav.navigationBar(), w, named) : std::nullopt;
  if (refused) fail(*refused);
  return refused.has_value();
}

bool ConsoleDriver::refusedOutOfReach(const std::shared_ptr<View>& target, const std::string& named) {
  auto w = window();
  if (!w || !target) return false;
  auto refused = TouchReach::refusal(*target, w, named);
  if (refused) fail(*refused);
  return refused.has_value();
}

void ConsoleDriver::showNamedRow(const std::shared_ptr<View>& root, const TargetFinder::Name& name) {
  const auto row = TargetFinder::rowNamed(name);
  auto w = window();
  if (!row || !w) return;
  const auto lists = TargetFinder::all(root, [&](View& v) {
    return (dynamic_cast<TableView*>(&v) || dynamic_cast<CollectionView*>(&v)) &&
           (row->list.empty() || v.accessibilityIdentifier() == row->list);
  });
  for (const auto& list : lists) {
    if (TouchReach::reaches(*list, w)) (void)shownRows_.cellAt(list, IndexPath{row->section, row->row});
  }
}

void ConsoleDriver::keepRowOf(const std::shared_ptr<View>& target) {
  if (target) shownRows_.putBackAllBut(*target);
}

bool ConsoleDriver::tap(const std::string& args) {
  auto w = window();
  if (!w) {
    fail("no window");
    return false;
  }
  const auto typed = wholeArgument(args);
  if (!typed) {
    fail(kQuoteProblem);
    return false;
  }
  if (typed->empty()) {
    fail("tap needs a label or id");
    return false;
  }
  if (refusedUnderAlert()) return false;
  auto shown = ScreenPrinter::shownController(*w);
  if (!shown) {
    fail("no screen");
    return false;
  }
  return tapNamed(*shown, *typed, true);
}

bool ConsoleDriver::tapNamed(ViewController& shown, const std::string& typed, bool anyCase) {
  const TargetFinder::Name name = TargetFinder::parse(typed);
  const std::string& target = name.text;
  // Navigation bar: back, title view and bar button items.
  if (auto nav = shown.navigationController(); nav && !nav->isNavigationBarHidden()) {
    // What the bar holds has no place: one typed after the name names nothing.
    if (target == "Back" && nav->viewControllers().size() > 1) {
      resolved(target);
      return !refusedOverBar(*nav, toldWithoutPlace(name)) && nav->tapBackButton();
    }
    // Every target of the bar is decided on before it is touched: a loader
    // over the window takes the tap, and then nothing happens.
    auto tapInBar = [&](const std::shared_ptr<View>& inside) {
      resolved(target);
      if (refusedOverBar(*nav, toldWithoutPlace(name))) return false;
      if (tapView(inside)) return true;
      fail("\"" + target + "\" is not enabled");
      return false;
    };
    auto& item = shown.navigationItem();
    if (item.titleView && ScreenPrinter::isSeen(*item.titleView)) {
      if (auto inside = foundInside(item.titleView, target)) return tapInBar(inside);
    }
    std::vector<BarButtonItemPtr> items = item.leftBarButtonItems();
    for (const auto& r : item.rightBarButtonItems()) items.push_back(r);
    for (const auto& i : items) {
      if (!i) continue;
      if (TargetFinder::titleFits(i->title, target) || (i->image && i->image->name() == target)) {
        resolved(target);
        return !refusedOverBar(*nav, toldWithoutPlace(name)) && i->press();
      }
      if (i->customView) {
        if (auto inside = foundInside(i->customView, target)) return tapInBar(inside);
      }
    }
  }
  auto root = shown.view();
  showNamedRow(root, name);
  // The first way of naming that fits something decides; several views
  // fitting it are told apart by row or place, or the tap is refused.
  std::shared_ptr<View> found;
  bool refused = false;
  auto fits = [&](const std::function<bool(View&)>& match) {
    if (found || refused) return false;
    const auto chosen = chooseWithinReach(root, match, name, "tap %", typed);
    if (!chosen.error.empty()) {
      fail(chosen.error);
      refused = true;
    }
    found = chosen.view;
    keepRowOf(found);
    return found != nullptr;
  };
  auto tapControl = [&](const std::shared_ptr<Control>& c) {
    if (refusedOutOfReach(c, typed)) return false;
    if (c->tap()) {
      // A tap on a field begins its editing: its keyboard (a wheel) comes up.
      if (auto field = std::dynamic_pointer_cast<TextField>(c); field && !field->isEditing()) {
        (void)field->becomeFirstResponder();
      }
      return true;
    }
    fail("\"" + target + "\" is not enabled");
    return false;
  };
  // Controls by identifier, then buttons by title or image, then by a title
  // that counts ("Done (2)" by "Done").
  if (fits([&](View& v) { return dynamic_cast<Control*>(&v) && v.accessibilityIdentifier() == target; }) ||
      fits([&](View& v) { return buttonNamed(v, target); }) ||
      fits([&](View& v) { return buttonCounting(v, target); })) {
    return tapControl(std::static_pointer_cast<Control>(found));
  }
  // Views with a tap recogniser by identifier; then they and the other
  // controls by the text they show, as it stands, then without a remark in
  // brackets after it ("Attach photos" for "Attach photos (up to 2)").
  if (fits([&](View& v) { return TargetFinder::tappableByGesture(v) && v.accessibilityIdentifier() == target; }) ||
      fits([&](View& v) { return showsFitting(v, [&](const std::string& text) { return text == target; }); }) ||
      fits([&](View& v) {
        return showsFitting(v, [&](const std::string& text) { return TargetFinder::titleFits(text, target); });
      })) {
    if (auto control = std::dynamic_pointer_cast<Control>(found); control && !TargetFinder::tappableByGesture(*found)) {
      return tapControl(control);
    }
    if (refusedOutOfReach(found, typed)) return false;
    for (const auto& g : found->gestureRecognizers()) {
      if (auto t = std::dynamic_pointer_cast<TapGestureRecognizer>(g); t && t->fire()) return true;
    }
  }
  // A shown label lying on a title-less button (a lift button with its
  // floor number): tapping the words hits the button beneath.
  if (fits([&](View& v) { return TargetFinder::shownText(v) == target && TargetFinder::buttonBeneath(v); })) {
    auto under = TargetFinder::buttonBeneath(*found);
    return !refusedOutOfReach(under, typed) && under->tap();
  }
  // Cells by their text.
  if (fits([&](View& v) {
        return TargetFinder::isListCell(v) &&
               (v.accessibilityIdentifier() == target ||
                findView(v.sharedAs<View>(),
                         [&](View& inner) { return TargetFinder::shownText(inner) == target; }) != nullptr);
      })) {
    if (refusedOutOfReach(found, typed)) return false;
    auto parent = found->superview();
    picked_.push_back(parent);
    if (auto table = std::dynamic_pointer_cast<TableView>(parent)) {
      if (auto p = table->indexPathForCell(static_cast<TableViewCell&>(*found))) return tapRow(*table, *p);
    }
    if (auto grid = std::dynamic_pointer_cast<CollectionView>(parent)) {
      if (auto p = grid->indexPathForCell(static_cast<CollectionViewCell&>(*found))) {
        if (tapItem(*grid, *p)) return true;
        // A grid that takes several, refusing one more: its limit is reached.
        const auto picked = grid->indexPathsForSelectedItems();
        if (grid->allowsMultipleSelection && !picked.empty() &&
            std::find(picked.begin(), picked.end(), *p) == picked.end()) {
          fail("\"" + typed + "\" was not picked: the limit is reached with " + std::to_string(picked.size()) +
               " picked (tap one of them to put it back)");
        }
        return false;
      }
    }
  }
  if (refused || found) return false;
  // A loaded row by its text as select takes it, one out of sight too (a
  // door on a carousel's other page, a row of a paging list below those in
  // view) or in another case: its list is scrolled to it first.
  {
    const auto w = window();
    std::vector<std::shared_ptr<View>> lists;
    for (const auto& list : TargetFinder::all(root, [](View& v) {
           return dynamic_cast<TableView*>(&v) != nullptr || dynamic_cast<CollectionView*>(&v) != nullptr;
         })) {
      if (w && TouchReach::reaches(*list, w)) lists.push_back(list);
    }
    const auto [row, error] = rowNamed(lists, typed, "tap %", echo_);
    if (!error.empty()) {
      fail(error);
      return false;
    }
    if (row) {
      (void)shownRows_.cellAt(row->list, row->path);
      picked_.push_back(row->list);
      if (auto table = std::dynamic_pointer_cast<TableView>(row->list)) return tapRow(*table, row->path);
      return tapItem(*std::static_pointer_cast<CollectionView>(row->list), row->path);
    }
  }
  // A name in another case, when one alone on the screen differs so.
  if (anyCase) {
    const auto offered = ConsoleHelp::offered(*window());
    std::vector<std::string> meant;
    for (const auto& n : offered ? offered->tapNames : std::vector<std::string>{}) {
      if (n != target && lowerCase(n) == lowerCase(target)) meant.push_back(n);
    }
    if (meant.size() == 1) {
      resolved(name.qualifier.empty() ? typed : name.text);
      return tapNamed(shown, name.qualifier.empty() ? meant.front() : meant.front() + " [" + name.qualifier + "]", false);
    }
  }
  // One on a screen the shown one is presented over lies beneath it.
  if (refusedBeneath([&](View& v) {
        return (dynamic_cast<Control*>(&v) && v.accessibilityIdentifier() == target) || buttonNamed(v, target) ||
               buttonCounting(v, target) ||
               (TargetFinder::tappableByGesture(v) && v.accessibilityIdentifier() == target) ||
               showsFitting(v, [&](const std::string& text) { return TargetFinder::titleFits(text, target); }) ||
               (TargetFinder::isListCell(v) && (v.accessibilityIdentifier() == target ||
                                                findView(v.sharedAs<View>(), [&](View& inner) {
                                                  return TargetFinder::shownText(inner) == target;
                                                }) != nullptr));
      }, typed)) {
    return false;
  }
  fail("nothing to tap named " + quoted(typed) + " (help lists what this screen offers)");
  return false;
}

std::string ConsoleDriver::namesHere(Named kind) const {
  auto w = window();
  const auto offered = w ? ConsoleHelp::offered(*w) : std::nullopt;
  const ConsoleHelp::Offered none;
  const ConsoleHelp::Offered& o = offered ? *offered : none;
  switch (kind) {
    case Named::kField: return namesOrNone(o.fields, "the fields here", "this screen has no field to type into");
    case Named::kListOrWheel:
      return namesOrNone(o.selectable(), "the lists and wheels here", "this screen has no list or wheel");
    case Named::kRefreshing: return namesOrNone(o.pulls, "what refreshes here", "nothing refreshes on this screen");
    case Named::kPaging: return namesOrNone(o.pages, "what pages here", "nothing pages on this screen");
    case Named::kAction: return namesOrNone(o.actions, "its actions", "it has no action");
  }
  return "";
}

std::shared_ptr<ViewController> ConsoleDriver::screenOrFail() {
  auto w = window();
  auto shown = w ? ScreenPrinter::shownController(*w) : nullptr;
  if (!shown) fail("no screen");
  return shown;
}

std::optional<std::pair<std::string, std::string>> ConsoleDriver::twoArgumentsOrFail(const std::string& args) {
  auto arguments = firstAndRest(args);
  if (!arguments) fail(kQuoteProblem);
  return arguments;
}

namespace {

bool fieldMatches(View& v, const std::string& name) {
  if (auto f = dynamic_cast<TextField*>(&v)) return fieldIsNamed(*f, name);
  if (dynamic_cast<TextView*>(&v)) return v.accessibilityIdentifier() == name || TargetFinder::fieldName(v) == name;
  return false;
}

}  // namespace

std::shared_ptr<View> ConsoleDriver::fieldOrFail(const std::shared_ptr<View>& root, const std::string& typed,
                                                 const std::string& usage) {
  const TargetFinder::Name name = TargetFinder::parse(typed);
  showNamedRow(root, name);
  const auto chosen =
      chooseWithinReach(root, [&](View& v) { return fieldMatches(v, name.text); }, name, usage, typed);
  keepRowOf(chosen.view);
  if (!chosen.error.empty()) {
    fail(chosen.error);
  } else if (!chosen.view && !refusedBeneath([&](View& v) { return fieldMatches(v, name.text); }, typed)) {
    fail("no text field named " + quoted(typed) + namesHere(Named::kField));
  }
  return chosen.view;
}

bool ConsoleDriver::refusedUnderAlert() {
  auto w = window();
  if (!w || !ScreenPrinter::visibleAlert(*w)) return false;
  fail("an alert is on screen; use alert <action title>");
  return true;
}

bool ConsoleDriver::type(const std::string& args) {
  auto shown = screenOrFail();
  const auto arguments = shown ? twoArgumentsOrFail(args) : std::nullopt;
  if (!arguments) return false;
  const auto& [field, text] = *arguments;
  // "type txtCode" alone types nothing: a text left out, not an empty one
  // ("type txtCode \"\"").
  if (field.empty() || trim(firstArgument(args)->second).empty()) {
    fail("type needs a field and the text to type: type <field> <text>");
    return false;
  }
  if (refusedUnderAlert()) return false;
  auto found = fieldOrFail(shown->view(), field, "type \"%\" <text>");
  if (!found || refusedOutOfReach(found, field)) return false;
  if (auto f = std::dynamic_pointer_cast<TextField>(found)) {
    if (!f->isEnabled()) {
      fail("field \"" + field + "\" is not enabled");
      return false;
    }
    if (!f->text().value_or("").empty()) addedTo_ = found;
    // What a field that keeps no secret took is shown there: the echo keeps it.
    if (!f->holdsSecret()) resolved(text);
    f->typeText(text);
    return true;
  }
  auto view = std::static_pointer_cast<TextView>(found);
  if (!view->text().empty()) addedTo_ = found;
  resolved(text);
  view->typeText(text);
  return true;
}

bool ConsoleDriver::clear(const std::string& args) {
  auto shown = screenOrFail();
  if (!shown) return false;
  const auto field = wholeArgument(args);
  if (!field || field->empty()) {
    fail(field ? "clear needs the field's id, placeholder or shown text" : kQuoteProblem);
    return false;
  }
  if (refusedUnderAlert()) return false;
  auto found = fieldOrFail(shown->view(), *field, "clear \"%\"");
  if (!found || refusedOutOfReach(found, *field)) return false;
  // A person selects all the text and deletes it: one edit the field's
  // delegate may refuse, then one deletion at a time.
  if (auto f = std::dynamic_pointer_cast<TextField>(found)) {
    if (!f->isEnabled()) {
      fail("field \"" + *field + "\" is not enabled");
      return false;
    }
    if (!f->isFirstResponder() && !f->becomeFirstResponder()) {
      fail("field \"" + *field + "\" does not begin editing");
      return false;
    }
    const std::size_t length = Utf16::length(f->text().value_or(""));
    if (length > 0 && !f->replaceRange({0, length}, "")) {
      while (!f->text().value_or("").empty() && f->deleteBackward()) {
      }
    }
    if (f->text().value_or("").empty()) return true;
  } else {
    auto view = std::static_pointer_cast<TextView>(found);
    if (!view->isFirstResponder() && !view->becomeFirstResponder()) {
      fail("field \"" + *field + "\" does not begin editing");
      return false;
    }
    const std::size_t length = Utf16::length(view->text());
    if (length == 0 || view->replaceRange({0, length}, "")) return true;
  }
  fail("field \"" + *field + "\" kept its text: the deletion was refused");
  return false;
}

bool ConsoleDriver::select(const std::string& args) {
  auto shown = screenOrFail();
  const auto arguments = shown ? twoArgumentsOrFail(args) : std::nullopt;
  if (!arguments) return false;
  // References, not a structured binding: clang 14 cannot capture bindings in lambdas.
  const std::string& list = arguments->first;
  const std::string& row = arguments->second;
  if (refusedUnderAlert()) return false;
  const TargetFinder::Name name = TargetFinder::parse(list);
  showNamedRow(shown->view(), name);
  const auto chosen = chooseWithinReach(shown->view(), [&](View& v) {
    return (dynamic_cast<TableView*>(&v) || dynamic_cast<CollectionView*>(&v)) && v.accessibilityIdentifier() == name.text;
  }, name, "select \"%\" <row>", list);
  keepRowOf(chosen.view);
  if (!chosen.error.empty()) {
    fail(chosen.error);
    return false;
  }
  auto found = chosen.view;
  if (!found) return selectInPicker(shown->view(), list, row);
  if (refusedOutOfReach(found, list)) return false;
  if (row.empty()) {
    fail("select needs a row of \"" + list + "\": N or S.N (rows count from 0, as dump shows them), or its text");
    return false;
  }
  IndexPath path;
  bool parsed = false;
  if (const auto numbered = rowNumbered(row)) {
    path = *numbered;
    parsed = true;
    if (hasRow(found, path)) resolved(row);
  }
  if (!parsed) {
    const auto [shown, error] = rowNamed({found}, row, "select " + TargetFinder::asTyped(list) + " %", echo_);
    if (!error.empty()) {
      fail(error);
      return false;
    }
    if (shown) {
      (void)shownRows_.cellAt(found, shown->path);
      path = shown->path;
      parsed = true;
    }
  }
  if (parsed) picked_.push_back(found);
  if (auto table = std::dynamic_pointer_cast<TableView>(found)) {
    if (parsed && tapRow(*table, path)) return true;
  } else if (auto grid = std::dynamic_pointer_cast<CollectionView>(found)) {
    if (parsed && tapItem(*grid, path)) return true;
  }
  if (parsed && hasRow(found, path)) {
    // The row is there: the list did not take the pick.
    fail("row " + std::to_string(path.section) + "." + std::to_string(path.row) + " of \"" + list +
         "\" was not selected: the list does not take that row's selection");
    return false;
  }
  // What can be named there, as dump numbers the rows.
  const long rows = ScreenWatch::rowCount(found);
  std::string error = "no row " + quoted(row) + " to select in \"" + list + "\"; it has ";
  if (rows == 0) {
    error += "no rows";
  } else if (rows == 1) {
    error += "1 row: 0, 0.0 or its text, as dump shows it";
  } else {
    error += std::to_string(rows) + " rows: 0 to " + std::to_string(rows - 1) + ", S.N or a row's text, as dump shows them";
  }
  fail(error);
  return false;
}

namespace {

// A date picker's pick typed as its field shows it: "dd/MM/yyyy" for a date,
// "HH:mm" for a time (either for date and time).
std::optional<double> typedDate(const DatePicker& picker, const std::string& text) {
  std::vector<std::string> formats;
  if (picker.datePickerMode != DatePickerMode::kTime) formats.push_back("dd/MM/yyyy");
  if (picker.datePickerMode != DatePickerMode::kDate) formats.push_back("HH:mm");
  for (const auto& format : formats) {
    if (auto date = platform::DateFormatter(format).dateFromString(text)) return date->secondsSince1970;
  }
  return std::nullopt;
}

// A wheel's row as select names it, by the rule of a list's rows: a number
// is the row of that number, as help numbers them (never a title, whatever
// the wheel holds); a text is the row titled so, else in another case when
// one row alone differs so. index: -1 when none fits; fits: the rows a text
// fits when several do.
struct WheelRow {
  long index = -1;
  std::vector<long> fits;
};

WheelRow wheelRow(const PickerView& picker, long component, const std::string& row) {
  const long rows = picker.numberOfRowsInComponent(component);
  if (!row.empty() && row.find_first_not_of("0123456789") == std::string::npos) {
    const long index = row.size() < 10 ? std::stol(row) : rows;
    return {index < rows ? index : -1, {}};
  }
  std::vector<long> exact, otherCase;
  const std::string folded = platform::TextCase::folded(row);
  for (long r = 0; r < rows; ++r) {
    const std::string title = picker.titleForRow(r, component).value_or("");
    if (title == row) {
      exact.push_back(r);
    } else if (platform::TextCase::folded(title) == folded) {
      otherCase.push_back(r);
    }
  }
  const auto& fits = exact.empty() ? otherCase : exact;
  if (fits.size() == 1) return {fits.front(), {}};
  return {-1, fits};
}

}  // namespace

// A person taps the field, turns its wheel (or each of its wheels, or its
// date picker) to the row and presses Done; a wheel input without a bar is
// closed by ending the edit.
bool ConsoleDriver::selectInPicker(const std::shared_ptr<View>& root, const std::string& name, const std::string& row) {
  const TargetFinder::Name typed = TargetFinder::parse(name);
  showNamedRow(root, typed);
  const auto chosen = chooseWithinReach(root, [&](View& v) {
    auto f = dynamic_cast<TextField*>(&v);
    return f && fieldIsNamed(*f, typed.text);
  }, typed, "select \"%\" <row>", name);
  keepRowOf(chosen.view);
  if (!chosen.error.empty()) {
    fail(chosen.error);
    return false;
  }
  auto field = std::dynamic_pointer_cast<TextField>(chosen.view);
  auto picker = field ? std::dynamic_pointer_cast<PickerView>(field->inputView) : nullptr;
  auto datePicker = field ? std::dynamic_pointer_cast<DatePicker>(field->inputView) : nullptr;
  if (!field && refusedBeneath([&](View& v) {
        auto f = dynamic_cast<TextField*>(&v);
        return (f && fieldIsNamed(*f, typed.text)) ||
               ((dynamic_cast<TableView*>(&v) || dynamic_cast<CollectionView*>(&v)) &&
                v.accessibilityIdentifier() == typed.text);
      }, name)) {
    return false;
  }
  if (!picker && !datePicker) {
    fail((field ? "field \"" + name + "\" has no picker wheel"
                : "no list or picker wheel named " + quoted(name)) +
         namesHere(Named::kListOrWheel));
    return false;
  }
  if (refusedOutOfReach(field, name)) return false;
  if (!field->isEnabled()) {
    fail("field \"" + name + "\" is not enabled");
    return false;
  }
  // What the wheels offer, with the numbers select takes.
  std::string offered = "; it offers ";
  offered += PickerRows::summary(*field);
  if (row.empty()) {
    fail("select needs a row of \"" + name + "\"" + offered);
    return false;
  }
  // The row is read before the field is touched: a refused select leaves
  // the field as it was, its wheel down (beginning the edit may fill in a
  // default date, and the next command would report what went).
  std::optional<double> date;
  std::vector<long> indexes;
  if (datePicker) {
    date = typedDate(*datePicker, row);
    if (!date) {
      fail(quoted(row) + " is not a date or time for \"" + name + "\"" + offered);
      return false;
    }
    resolved(row);
  } else {
    // Several wheels: one row for each, separated by blanks.
    const long wheels = picker->numberOfComponents();
    std::vector<std::string> rows;
    if (wheels > 1) {
      std::istringstream words(row);
      for (std::string word; words >> word;) rows.push_back(word);
    } else {
      rows.push_back(row);
    }
    if (static_cast<long>(rows.size()) != std::max(1L, wheels)) {
      fail("the picker of \"" + name + "\" has " + std::to_string(wheels) + " wheels: give one row for each" + offered);
      return false;
    }
    for (long c = 0; c < static_cast<long>(rows.size()); ++c) {
      const std::string& typedRow = rows[static_cast<std::size_t>(c)];
      const auto found = wheelRow(*picker, c, typedRow);
      if (found.fits.size() > 1) {
        resolved(typedRow);
        std::string numbers;
        for (long r : found.fits) numbers.append(numbers.empty() ? "" : ", ").append(std::to_string(r));
        fail(quoted(typedRow) + " fits " + std::to_string(found.fits.size()) + " rows of the picker of \"" + name +
             "\" (" + numbers + "): name one by its number" + offered);
        return false;
      }
      if (found.index < 0) {
        fail("no row " + quoted(typedRow) + " in the picker of \"" + name + "\"" + offered);
        return false;
      }
      resolved(typedRow);
      indexes.push_back(found.index);
    }
  }
  if (!field->isEditing() && !field->becomeFirstResponder()) {
    fail("field \"" + name + "\" does not begin editing");
    return false;
  }
  if (datePicker) {
    datePicker->userSelectDate(*date);
  } else {
    for (long c = 0; c < static_cast<long>(indexes.size()); ++c) {
      if (!picker->userSelectRow(indexes[static_cast<std::size_t>(c)], c)) {
        fail("the picker of \"" + name + "\" did not turn to row " +
             std::to_string(indexes[static_cast<std::size_t>(c)]) + offered);
        return false;
      }
    }
  }
  auto bar = std::dynamic_pointer_cast<Toolbar>(field->inputAccessoryView);
  auto done = bar ? bar->itemTitled("Done") : nullptr;
  if (done) return done->press();
  if (picker && picker->numberOfComponents() > 1) return field->resignFirstResponder();
  fail("field \"" + name + "\" has no Done on its bar");
  return false;
}

std::shared_ptr<ScrollView> ConsoleDriver::scrollViewNamed(const std::string& target, Named kind) {
  auto w = window();
  auto shown = w ? ScreenPrinter::shownController(*w) : nullptr;
  if (!shown) {
    fail("no screen");
    return nullptr;
  }
  if (ScreenPrinter::visibleAlert(*w)) {
    fail("an alert is on screen; use alert <action title>");
    return nullptr;
  }
  const auto named = withinReach(TargetFinder::all(shown->view(), [&](View& v) {
    return dynamic_cast<ScrollView*>(&v) && v.accessibilityIdentifier() == target;
  }));
  auto scroll = named.empty() ? nullptr : std::static_pointer_cast<ScrollView>(named.front());
  if (!scroll) {
    if (!refusedBeneath([&](View& v) { return dynamic_cast<ScrollView*>(&v) && v.accessibilityIdentifier() == target; },
                        target)) {
      fail("no scroll view named " + quoted(target) + namesHere(kind));
    }
    return nullptr;
  }
  resolved(target);
  return refusedOutOfReach(scroll, target) ? nullptr : scroll;
}

bool ConsoleDriver::refresh(const std::string& target) {
  auto scroll = scrollViewNamed(target, Named::kRefreshing);
  if (!scroll) return false;
  if (auto control = scroll->refreshControl()) {
    if (!control->isEnabled() || control->isRefreshing()) {
      fail("\"" + target + "\" is refreshing already or its refresh control is not enabled");
      return false;
    }
    control->userPull();
    return true;
  }
  if (auto pull = scroll->pullToRefreshView(); pull && scroll->showsPullToRefresh) {
    if (pull->state() == PullToRefreshState::kLoading) {
      fail("\"" + target + "\" is refreshing already");
      return false;
    }
    scroll->triggerPullToRefresh();
    return true;
  }
  fail("\"" + target + "\" has no refresh control or pull-to-refresh" + namesHere(Named::kRefreshing));
  return false;
}

bool ConsoleDriver::more(const std::string& target) {
  auto scroll = scrollViewNamed(target, Named::kPaging);
  if (!scroll) return false;
  auto infinite = scroll->infiniteScrollingView();
  if (!infinite || !scroll->showsInfiniteScrolling || !infinite->enabled) {
    fail("\"" + target + "\" has no infinite scrolling to load more" + namesHere(Named::kPaging));
    return false;
  }
  if (infinite->state() == InfiniteScrollingState::kLoading) {
    fail("\"" + target + "\" is loading already");
    return false;
  }
  // A person's swipe to the end: the last rows come into sight as the next
  // page is asked for.
  scroll->layoutIfNeeded();
  const double end = scroll->contentSize().height - scroll->bounds().height();
  scroll->setContentOffset({scroll->contentOffset().x, std::max(0.0, end)});
  scroll->triggerInfiniteScrolling();
  // A screen with no page left stops at once; one that asks for a page tells
  // what came once its reply is in (see ScreenWatch).
  if (infinite->state() != InfiniteScrollingState::kLoading) {
    note("rows: " + target + " loads no more: the list has ended");
  }
  return true;
}

bool ConsoleDriver::swipe(const std::string& args) {
  auto w = window();
  if (!w) {
    fail("no window");
    return false;
  }
  if (trim(args) != "down") {
    fail("swipe takes one direction: swipe down swipes the presented screen away");
    return false;
  }
  if (auto refused = ScreenSwipe::swipeDown(*w)) {
    fail(*refused);
    return false;
  }
  return true;
}

bool ConsoleDriver::pressAlert(const std::string& args) {
  auto w = window();
  auto alert = w ? std::dynamic_pointer_cast<AlertController>(ScreenPrinter::visibleAlert(*w)) : nullptr;
  if (!alert) {
    fail("no alert on screen");
    return false;
  }
  const auto title = wholeArgument(args);
  if (!title) {
    fail(kQuoteProblem);
    return false;
  }
  // The action as a person means it: by its title, or one that differs
  // from it only in case when no other does.
  const auto titles = alert->displayedActionTitles();
  std::vector<std::string> meant;
  if (std::find(titles.begin(), titles.end(), *title) != titles.end()) {
    meant.push_back(*title);
  } else {
    for (const auto& t : titles) {
      if (lowerCase(t) == lowerCase(*title) && std::find(meant.begin(), meant.end(), t) == meant.end()) {
        meant.push_back(t);
      }
    }
  }
  if (!meant.empty()) resolved(*title);
  // Something drawn over the alert (the success tick) takes the press.
  if (refusedOutOfReach(alert->view(), shown(*title))) return false;
  if (meant.size() != 1) {
    fail("the alert has no action " + quoted(*title) + namesHere(Named::kAction));
    return false;
  }
  if (!alert->pressActionWithTitle(meant.front())) {
    fail("the alert's \"" + meant.front() + "\" cannot be pressed now: the alert is still coming or going, " +
         "or the action is not enabled");
    return false;
  }
  return true;
}

}  // namespace uikit
