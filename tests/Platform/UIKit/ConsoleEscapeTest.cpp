// Texts from outside (a server's reply, a reader's name) reach the terminal
// with their control characters and bidirectional controls escaped,
// wherever the console prints them:
// the tree, what changed, an alert, a toast, a line a command notes, the
// transcript. The screens keep the texts as they came.
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/Label.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

class ConsoleEscapeTest : public UIKitFixture {};

// The first control character of the text other than a line break, or
// bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069), none when it has none.
std::string firstControl(const std::string& text) {
  auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = byte(i);
    const bool c1 = c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    const bool bidi = (c == 0xD8 && byte(i + 1) == 0x9C) ||
                      (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0x8E || byte(i + 2) == 0x8F ||
                                                           (byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE))) ||
                      (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9);
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1 || bidi) return "byte " + std::to_string(c) + " at " + std::to_string(i);
  }
  return "";
}

TEST_F(ConsoleEscapeTest, ControlCharactersFromOutsideArePrintedEscaped) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"a server's name that retitles and clears the terminal", "Asha\x1b]0;owned\x07\x1b[2J\rX",
       R"(Asha\u001b]0;owned\u0007\u001b[2J\rX)"},
      {"a reader's name", "Lobby\x1b[2Jdoor\x07", R"(Lobby\u001b[2Jdoor\u0007)"},
      {"NUL, DEL and backspace", std::string("a\0b\x7f\x08", 5), R"(a\u0000b\u007f\u0008)"},
      {"an 8-bit CSI", "x\xc2\x9b" "2J", R"(x\u009b2J)"},
      {"tab and line break", "a\tb\nc", R"(a\tb\nc)"},
      {"a right-to-left override that makes a name read backwards", "Asha\xe2\x80\xae" "atsed",
       R"(Asha\u202eatsed)"},
      {"the other bidirectional controls",
       "a\xe2\x80\xaa" "b\xe2\x80\xad" "c\xe2\x81\xa6" "d\xe2\x81\xa9" "e\xe2\x80\x8f" "f\xd8\x9c" "g",
       R"(a\u202ab\u202dc\u2066d\u2069e\u200ff\u061cg)"},
      {"other letters stay", "Caf\xc3\xa9 n\xc2\xba 7 \xe2\x80\xa6 \xd8\xa8", "Caf\xc3\xa9 n\xc2\xba 7 \xe2\x80\xa6 \xd8\xa8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetToolkit();
    auto screen = std::make_shared<ViewController>();
    show(screen);
    auto greeting = std::make_shared<Label>(Rect(16, 100, 300, 20));
    greeting->setAccessibilityIdentifier("greeting");
    greeting->setText(std::string("Hi"));
    screen->view()->addSubview(greeting);
    std::ostringstream out;
    std::ostringstream transcript;
    ConsoleDriver driver(out, window, clock);
    driver.setTranscript(&transcript);
    auto command = [&](const std::string& name, std::function<void(ConsoleDriver&)> act) {
      ASSERT_TRUE(driver.addCommand(name, name, [act](ConsoleDriver& d, const std::string&) {
        act(d);
        return true;
      }));
    };
    command("reply", [&](ConsoleDriver&) { greeting->setText("Hi " + c.raw + ","); });
    command("toast", [&](ConsoleDriver&) {
      auto toast = std::make_shared<Label>(Rect(20, 700, 300, 30));
      toast->setText(c.raw);
      screen->view()->addSubview(toast);
    });
    command("verdict", [&](ConsoleDriver& d) { d.note("reader " + c.raw + " accepted"); });
    command("ask", [&](ConsoleDriver&) {
      auto alert = AlertController::make(c.raw, "Sorry " + c.raw);
      alert->addAction(AlertAction::make("OK", AlertActionStyle::kDefault, nullptr));
      screen->present(alert, false);
    });
    struct Step {
      const char* command;
      std::string prints;
    };
    const std::string quoted = "\"Hi " + c.shown + ",\"";
    const std::vector<Step> steps{
        // A label's new text is told as the label shown with it.
        {"reply", "shown: Label #greeting " + quoted},
        {"dump", "Label #greeting " + quoted},
        {"toast", "shown: Label \"" + c.shown + "\""},
        {"verdict", "reader " + c.shown + " accepted\n"},
        {"ask", "alert: \"" + c.shown + "\" \"Sorry " + c.shown + "\" actions=[\"OK\"]"},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.command);
      out.str("");
      EXPECT_TRUE(driver.execute(step.command));
      const std::string printed = out.str();
      EXPECT_NE(printed.find(step.prints), std::string::npos) << printed;
      EXPECT_EQ(firstControl(printed), "") << printed;
    }
    EXPECT_EQ(firstControl(transcript.str()), "") << transcript.str();
    EXPECT_NE(transcript.str().find("Label #greeting " + quoted), std::string::npos) << transcript.str();
    // The screens hold the texts as they came.
    EXPECT_EQ(greeting->text(), "Hi " + c.raw + ",");
    window.reset();
    platform::RunLoop::main().removeAllPending();
  }
}

// A typed line is copied to the transcript as the console prints it too.
TEST_F(ConsoleEscapeTest, TheTranscriptEscapesTheCommandLines) {
  show(std::make_shared<ViewController>());
  std::ostringstream out;
  std::ostringstream transcript;
  ConsoleDriver driver(out, window, clock);
  driver.setTranscript(&transcript);
  EXPECT_TRUE(driver.execute("tap Lobby\x1b[2J\x07"));
  EXPECT_EQ(firstControl(transcript.str()), "") << transcript.str();
  EXPECT_NE(transcript.str().find(R"(> tap Lobby\u001b[2J\u0007)"), std::string::npos) << transcript.str();
  EXPECT_EQ(firstControl(out.str()), "") << out.str();
}

}  // namespace
}  // namespace uikit::testing
