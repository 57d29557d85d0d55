// Drives the screens from a script or standard input, as a person would:
//
//   tap <label or id>      taps a button (by id, title or image name), bar
//                          button, title view, "Back", tappable view or
//                          control (by id or a text it shows) or cell
//   type <field> <text>    adds the text at the end of what the field holds,
//                          the field named by id, placeholder or, lacking
//                          both, its shown text; a text in double quotes is
//                          typed as it stands, blanks included
//   clear <field>          deletes the field's text as a person would
//   select <list> <row>    picks row N (or S.N, or the row's text) in a list by id,
//                          or row N (or its title) of a text field's picker wheel,
//                          then presses the Done of the field's bar; rows count
//                          from 0, and a number is always a row's, never a title
//   swipe down             swipes the presented screen away (see ScreenSwipe)
//   refresh <view>         pulls the scroll view by id down: its refresh control
//                          or its pull-to-refresh
//   more <view>            scrolls the scroll view by id to its end: its
//                          infinite scrolling loads the next page
//   alert <action title>   presses the action of the alert on screen, by its
//                          title in any case
//   wait <seconds>         lets the run loop's clock move on, at most 3600 s
//   dump                   prints the screen tree (see ScreenPrinter)
//   expect <text>          passes when the output since the previous command
//                          (tree, error and verdict lines) contains the text;
//                          otherwise prints the tree and stops the run (a
//                          person at a terminal is told why and goes on)
//   expect <seconds> <text>
//                          the same, but lets the run loop turn for up to that
//                          many seconds (wall clock, or the manual clock's) until
//                          that output or the tree on screen holds the text; a
//                          first word that is a number is always the wait
//   help                   lists the commands and what the screen offers (see
//                          ConsoleHelp)
//   quit                   ends the session
//
// A program or tool adds its own commands with addCommand (a simulated
// camera's "scan", say); they run when a line's first word names them. A
// first argument may be written in double quotes when it holds blanks. A
// name several views fit is refused with each of them listed, and one is
// named by its row or place ("tap btnOptions [0.2]", see TargetFinder), a
// row out of sight too (a loaded row of a paging list as well, with no page
// asked for): its list is scrolled to it first (see RowSight). A row is
// named so by one rule for every command that takes one, a list's or a
// wheel's: the text a loaded row shows, in another case when one row alone
// differs so; one of several that show it by its row ("Gauri Joshi [0.8]"),
// on a wheel by its number. A name that fits nothing is refused with the
// names the screen has for that command (tap points to help), and one on a
// screen the shown one is presented over is refused as lying beneath it.
//
// A typed word reaches the output only where the console writes it: the
// line's echo in the transcript and the refusals and notes that quote it,
// all made by CommandEcho from what the command resolved (resolved(),
// quoted()); where a field holds a secret, what did not resolve is masked
// there. Nothing else is masked: what the screens and the log show prints
// as it is.
//
// After every command the driver prints what it changed, in one block (see
// ScreenWatch): the screen shown or gone ("screen: LoginVC (pushed)"), an
// alert, texts and named views that came or went, controls that changed, a
// list's rows and, on the wall clock, label lines outside a list's rows that
// came and went within the command ("shown meanwhile: ..."); a screen that
// shows again, by what
// changed on it while it was covered; a type that added to a field's text,
// by saying so. What changes by itself between
// commands is printed the same way as it happens. tap, type, clear,
// select, refresh and more reach only what a person's touch reaches (see
// TouchReach): a target a loader, a sheet's dimming layer or anything else
// lies over is refused with a line naming it ("the screen is busy: <its
// text>" for a loader); while an alert is up, they are refused too. alert
// asks the same of the alert (the success tick may lie over it).
//
// With a manual clock "wait" advances it; with the wall clock it pumps for
// that long. With a manual clock, work that does not settle within
// kSettleLimit seconds of wall time fails the command and stops the run.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/ManualClock.h"
#include "Platform/UIKit/Console/CommandEcho.h"
#include "Platform/UIKit/Console/RowSight.h"
#include "Platform/UIKit/Console/ScreenWatch.h"
#include "Platform/UIKit/Console/TargetFinder.h"

namespace uikit {

class ConsoleTerminal;
class NavigationController;
class ScrollView;
class TextField;
class View;
class ViewController;
class Window;

class ConsoleDriver {
 public:
  // window: the window to drive; none means the application's key window.
  ConsoleDriver(std::ostream& out, std::shared_ptr<Window> window = nullptr,
                std::shared_ptr<platform::ManualClock> clock = nullptr);
  ~ConsoleDriver();

  // Instrumented builds run several times slower, and CI runs their tests
  // side by side: they get more wall time before work counts as stuck.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr double kSettleLimit = 30.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  static constexpr double kSettleLimit = 30.0;
#else
  static constexpr double kSettleLimit = 5.0;
#endif
#else
  static constexpr double kSettleLimit = 5.0;
#endif
  // The longest command line taken; a longer one is refused whole. Typed
  // text is the longest part of a line; this is far beyond any field.
  static constexpr std::size_t kMaxLineBytes = 16384;

  // A registered command: gets the rest of the line; false counts as a
  // failed command, told by one error line: the one it gave with refuse(),
  // else one naming the line. The run loop settles after it as after a
  // built-in one.
  using Command = std::function<bool(ConsoleDriver&, const std::string& args)>;
  // Registers name (one word) with its help line. A built-in name, an empty
  // or spaced name or an empty command is refused (false); registering a name
  // again replaces the earlier registration.
  bool addCommand(const std::string& name, const std::string& help, Command run);
  // The help lines: built-in ones first, then registered ones by name.
  std::string help() const;
  // What the shown screen offers to tap, type into, select, refresh and
  // press, one line per command, as help prints it.
  std::string offers() const;

  // Runs one command line; false after quit or when the run stopped.
  bool execute(const std::string& line);
  // Runs every line of the stream until quit, a stop or its end. Returns the
  // number of commands that failed.
  int run(std::istream& in);
  // The same for a program on the wall clock: a thread of its own reads the
  // descriptor and posts each line to the main run loop, which keeps turning
  // between commands while no input comes. Pump from the main thread.
  // When fd is a terminal a person is typing: a failed command or expect
  // says why and the session goes on. When terminalFd is the terminal the
  // output is seen on too, the line being typed is edited here and kept
  // below the output (see ConsoleTerminal).
  int runOnMainLoop(int fd, int terminalFd = -1);
  std::string dump() const;
  // True once a failed expect or unsettled work stopped the run.
  bool stopped() const { return stopped_; }
  // Prints a line (no newline needed) among the running command's output,
  // where expect sees it, or at once between commands: the hook for
  // simulations reporting what happened, such as a reader's verdict on a
  // write. Safe from any thread.
  void note(const std::string& line);
  // Says why the running command is refused ("error: <reason>") and counts
  // it as failed: for registered commands, which then return false.
  void refuse(const std::string& reason);
  // The running command matched this text of its arguments (as typed,
  // without quotes around it) to something the program has, a door, say:
  // the echo and quoted() show it where a field holds a secret. Main thread.
  void resolved(const std::string& typed);
  // A typed text as a refusal or a note of the running command quotes it:
  // in double quotes, masked where a field holds a secret and the command
  // did not resolve it (see CommandEcho). The one way a command repeats
  // what was typed. Main thread.
  std::string quoted(const std::string& typed) const;
  // Also writes every command line ("> line", as CommandEcho echoes it once
  // the command is over, before what it printed) and all output to copy
  // (the session's transcript); none stops it. Keep copy alive meanwhile.
  void setTranscript(std::ostream* copy);

 private:
  std::shared_ptr<Window> window() const;
  bool tap(const std::string& target);
  // Taps what typed names on the shown screen; with anyCase, a name that
  // fits nothing as typed is taken for the one name on the screen that
  // differs from it only in case.
  bool tapNamed(ViewController& shown, const std::string& typed, bool anyCase);
  bool type(const std::string& args);
  bool clear(const std::string& args);
  bool select(const std::string& args);
  bool selectInPicker(const std::shared_ptr<View>& root, const std::string& field, const std::string& row);
  // The shown screen; fails the command (none) without one.
  std::shared_ptr<ViewController> screenOrFail();
  // "<first> <rest>" with either quoted; fails the command (none) on an
  // unclosed quote.
  std::optional<std::pair<std::string, std::string>> twoArgumentsOrFail(const std::string& args);
  // The one text field or text view named so (see TargetFinder); fails the
  // command (none) when there is none or several fit. usage: how the
  // command names one of several ("type \"%\" <text>").
  std::shared_ptr<View> fieldOrFail(const std::shared_ptr<View>& root, const std::string& name, const std::string& usage);
  // Fails the command when an alert is on screen: touches go to it alone.
  bool refusedUnderAlert();
  bool swipe(const std::string& args);
  // A typed text as a refusal shows it, unquoted (see CommandEcho).
  std::string shown(const std::string& typed) const;
  // Runs the command of a line begun; false after quit or a stop.
  bool runCommand(const std::string& command, const std::string& rest);
  // Writes the finished command's echo and what it printed to the transcript.
  void endCommand();
  // What a refused name was meant to be.
  enum class Named { kField, kListOrWheel, kRefreshing, kPaging, kAction };
  // The names the screen on show offers for that, as help lists them, to
  // follow a refusal ("; the fields here: txtEmail, txtPassword"), or the
  // words saying it offers none.
  std::string namesHere(Named kind) const;
  // The scroll view by id on the shown screen; fails (none) without one,
  // listing the views that refresh or page (kind), or while an alert is up.
  std::shared_ptr<ScrollView> scrollViewNamed(const std::string& target, Named kind);
  bool refresh(const std::string& target);
  bool more(const std::string& target);
  bool expect(const std::string& text);
  bool expectWithin(double seconds, const std::string& text);
  bool expectFailed(const std::string& text);
  bool pressAlert(const std::string& title);
  bool wait(double seconds);
  // Fails the command when a touch meant for target does not reach it (a
  // loader, a sheet's dimming layer lies over it; see TouchReach), naming
  // what takes it. named: the target as the person named it.
  bool refusedOutOfReach(const std::shared_ptr<View>& target, const std::string& named);
  // Fails the command when a view that matches lies on a screen the shown
  // one is presented over (what the name meant, out of a touch's reach),
  // naming what covers it; a place after the name is told as typed when it
  // fits one of those views.
  bool refusedBeneath(const std::function<bool(View&)>& match, const std::string& named);
  // A name as a refusal tells it when its text alone was taken (what lies
  // beneath, a button of the navigation bar, a place that fits none): the
  // place after it named nothing and is shown as an unresolved word is.
  std::string toldWithoutPlace(const TargetFinder::Name& name) const;
  // The same for what the navigation bar holds (Back, its items).
  bool refusedOverBar(const NavigationController& nav, const std::string& named);
  // The candidates a touch reaches, when any does; else all of them, so
  // that the one named is refused with what covers it.
  std::vector<std::shared_ptr<View>> withinReach(std::vector<std::shared_ptr<View>> candidates) const;
  // TargetFinder::choose among the views under root that match and are
  // within reach. When none is reached and none can be taken (a place that
  // fits none, several that fit), the error names what covers them rather
  // than listing targets a touch cannot reach. Several that fit are listed
  // with every row of their list that holds one, those out of sight too.
  // named: the target as the person named it; it is resolved when a view
  // fits it (but for a place that fits none of those the name fits).
  TargetFinder::Found chooseWithinReach(const std::shared_ptr<View>& root, const std::function<bool(View&)>& match,
                                        const TargetFinder::Name& name, const std::string& usage,
                                        const std::string& named);
  // How each of several reached views is listed: one in a list by every
  // row the list has loaded that holds a view that matches, in row order.
  std::vector<TargetFinder::Place> loadedPlaces(const std::vector<std::shared_ptr<View>>& reached,
                                                const std::function<bool(View&)>& match) const;
  // Scrolls each list under root that holds the row the name gives and that
  // a touch reaches to that row, as a person scrolls before touching what
  // sits in a row out of sight (see RowSight). A command that fails puts
  // them back; one that is made keeps only the list its target is in.
  void showNamedRow(const std::shared_ptr<View>& root, const TargetFinder::Name& name);
  void keepRowOf(const std::shared_ptr<View>& target);
  // A screen or an alert of the window is being presented or dismissed, or
  // the shown screen's navigation controller is pushing or popping.
  bool inTransition() const;
  // Runs what is ready now; on the wall clock it also prints each label line
  // that showed during the command, was not there before it and is gone at
  // its end.
  bool settle(const std::vector<std::string>& before);
  // Turns the main run loop (wall clock) until done() holds or the seconds
  // pass, printing what changes meanwhile.
  void pump(const std::function<bool()>& done, double seconds);
  // The lines of the labels on show outside a list's rows, as dump prints them.
  std::vector<std::string> labelLines() const;
  // Prints what changed since the last look and takes the new one.
  void observe();
  // The same with the new look given.
  void observe(ScreenWatch::Sight now);
  // Takes the screen as the next command finds it.
  void lookAfresh();
  // Now on the driver's clock: the manual clock's, else the wall's.
  double seconds() const;
  bool stopUnsettled();
  void fail(const std::string& message);
  // An error line is among the output since the command began.
  bool toldAnError() const;
  void print(const std::string& text);
  // Prints the screen's tree: the person has seen all of it.
  void printTree();

  std::ostream& out_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<platform::ManualClock> clock_;
  int failures_ = 0;
  bool stopped_ = false;
  bool person_ = false;  // a person at a terminal: mistakes do not end the session
  mutable std::mutex outputMu_;
  std::string output_;  // since the previous command, for expect
  std::ostream* transcript_ = nullptr;
  CommandEcho echo_;  // the running command's; main thread
  bool running_ = false;  // a command runs: its output waits for its echo; guarded by outputMu_
  std::string pending_;  // that output, for the transcript; guarded by outputMu_
  ConsoleTerminal* terminal_ = nullptr;  // while runOnMainLoop edits the line
  std::optional<ScreenWatch::Sight> seen_;
  ScreenWatch::Left left_;  // screens left for another, to be told when they show again
  std::weak_ptr<View> addedTo_;  // a field the command typed more text into
  RowSight shownRows_;  // lists the command scrolled to a row it names
  std::vector<std::weak_ptr<View>> picked_;  // lists the command picked a row of, told as picked
  struct Registered {
    std::string help;
    Command run;
  };
  std::map<std::string, Registered> commands_;
};

}  // namespace uikit
