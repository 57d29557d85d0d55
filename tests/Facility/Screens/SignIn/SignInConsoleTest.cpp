// The sign-in screen driven through the console while its reply is held:
// the loader over the screen takes every touch, however the screen is shown.
// On the screens that take a password or a one-time code, a slip leaves the
// secret nowhere, whatever command the line holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/ScreenRegistry.h"
#include "Platform/CoreBluetooth/Simulation/SimulatedReaders.h"
#include "Platform/CoreBluetooth/Simulation/WalkCommand.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/Console/CommandEcho.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/VisionKit/ScanCommand.h"
#include "tests/Facility/Screens/SignIn/SignInFixture.h"
#include "tests/support/SecretForms.h"

namespace screens_test {
namespace {

class SignInConsoleTest : public SignInFixture {};

TEST_F(SignInConsoleTest, TheLoaderOfAHeldSignInRefusesEveryTouchWhereverTheScreenIsShown) {
  enum class Shown { kRoot, kPushed, kPresented };
  const struct {
    const char* name;
    Shown shown;
  } ways[] = {{"the window's root", Shown::kRoot}, {"pushed", Shown::kPushed}, {"presented", Shown::kPresented}};
  connectSignedOut();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    if (&way != ways) relaunch();
    std::shared_ptr<LoginVC> login;
    auto window = delegate()->window();
    if (way.shown == Shown::kPresented) {
      login = openLogin();  // over the landing screen, as its button does
    } else {
      login = std::dynamic_pointer_cast<LoginVC>(Storyboards::instantiateScreen(StoryboardName::main, "LoginVC"));
      ASSERT_TRUE(login);
      if (way.shown == Shown::kRoot) {
        window->setRootViewController(login);
      } else {
        auto nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
        window->setRootViewController(nav);
        ASSERT_TRUE(nav->pushViewController(login, false));
      }
      pump();
    }
    ASSERT_TRUE(login);
    server_.setJsonReply(kSignInPath, R"({"IsSuccess":false,"Message":"No"})");
    server_.holdReply(kSignInPath);

    std::ostringstream out;
    // On the wall clock: a held reply never lets the test's clock settle.
    uikit::ConsoleDriver driver(out, window);
    for (const char* command : {"type txtEmail jane", "type txtPassword pw", "tap Login"}) {
      EXPECT_TRUE(driver.execute(command));
    }
    ASSERT_TRUE(server_.waitForRequests(1, 5.0));
    ASSERT_NE(out.str().find("shown: Label \"Authenticating...\""), std::string::npos) << out.str();
    const std::string busy = "error: the screen is busy: Authenticating...\n";
    for (const char* command :
         {"tap Login", "clear txtEmail", "type txtEmail more", "type txtPassword x", "tap Forgot Password?"}) {
      SCOPED_TRACE(command);
      out.str("");
      EXPECT_TRUE(driver.execute(command));
      EXPECT_EQ(out.str(), busy);
    }
    EXPECT_EQ(login->txtEmail()->text().value_or(""), "jane");
    EXPECT_FALSE(server_.waitForRequests(2, 0.3)) << "a touch beneath the loader sent the form again";
    server_.releaseReply(kSignInPath);
    ASSERT_TRUE(runUntil([&] { return alertOnScreen() != nullptr; }));
    server_.clearRequests();
  }
}

// Once the sign-in is answered, its success tick lies over the screen until
// the dashboard comes: a second Login then is refused, not sent.
TEST_F(SignInConsoleTest, TheSuccessTickTakesTheTouchesUntilTheDashboardComes) {
  connectSignedOut();
  auto login = openLogin();
  ASSERT_TRUE(login);
  server_.setJsonReply(kSignInPath,
                       R"({"IsSuccess":true,"EmpId":42,"AccessToken":"t","RefreshToken":"r","LoginType":"U"})");
  server_.holdReply(kSignInPath);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window());
  for (const char* command : {"type txtEmail jane", "type txtPassword pw", "tap Login"}) {
    EXPECT_TRUE(driver.execute(command));
  }
  ASSERT_TRUE(server_.waitForRequests(1, 5.0));
  server_.releaseReply(kSignInPath);
  ASSERT_TRUE(runUntil([] { return hudVisible(); }));
  out.str("");
  EXPECT_TRUE(driver.execute("tap Login"));
  EXPECT_EQ(out.str(), "error: \"Login\" lies beneath PKHUDSuccessView (help lists what can be reached)\n");
  EXPECT_EQ(server_.requestCount(), 1u);
  ASSERT_TRUE(advanceUntil([] { return !hudVisible(); }));
  EXPECT_EQ(uikit::PKHUD::sharedHUD().hudView(), nullptr);
}

// The program's own words print as they are, whatever the person typed
// before them on a screen with a secret: a text expect waits for is no
// secret (the alert it waits for prints in full), and the echo keeps it once
// the output showed it; the password stays masked as its field shows it.
TEST_F(SignInConsoleTest, TheProgramsOwnWordsPrintInFullWhateverWasTypedBefore) {
  connectSignedOut();
  ASSERT_TRUE(openLogin());
  server_.setJsonReply(kSignInPath, R"({"IsSuccess":false,"Message":"Mistyped credentials"})");
  server_.holdReply(kSignInPath);
  std::ostringstream out, copy;
  platform::LogCapture log;
  uikit::ConsoleDriver driver(out, delegate()->window());
  driver.setTranscript(&copy);
  for (const char* command : {"type txtEmail jane", "type txtPassword S3cretPw9", "tap Login"}) {
    EXPECT_TRUE(driver.execute(command));
  }
  ASSERT_TRUE(server_.waitForRequests(1, 5.0));
  server_.releaseReply(kSignInPath);
  EXPECT_TRUE(driver.execute("expect 10 Mistyped credentials"));
  EXPECT_FALSE(driver.stopped()) << out.str();
  EXPECT_NE(out.str().find("alert: \"Sorry\" \"Mistyped credentials\" actions=[\"Ok\"]\n"), std::string::npos)
      << out.str();
  for (const char* echo : {"> type txtEmail jane\n", "> type txtPassword *********\n", "> tap Login\n",
                           "> expect ** Mistyped credentials\n"}) {
    EXPECT_NE(copy.str().find(echo), std::string::npos) << echo << copy.str();
  }
  EXPECT_NE(copy.str().find("alert: \"Sorry\" \"Mistyped credentials\""), std::string::npos) << copy.str();
  EXPECT_EQ(copy.str().find("S3cretPw9"), std::string::npos) << copy.str();
  for (const auto& logged : log.lines()) EXPECT_EQ(logged.find("S3cretPw9"), std::string::npos) << logged;
}

// The slips a person makes on a screen with a password or a one-time code
// field: the secret after a name, or where a name was meant (a "type" after
// the tap that began the field's editing). The transcript keeps each line as
// far as the command resolved it; neither it, nor the output, nor the log
// holds the secret.
TEST_F(SignInConsoleTest, ASlipOnAScreenWithASecretLeavesTheSecretNowhere) {
  const struct {
    const char* name;
    std::function<void()> open;
    std::string field;
    std::string button;
  } screens[] = {
      // A fresh phone first; then one that was invited, launched again.
      {"invitation", [this] { connect(); }, "txtCode", "Verify"},
      {"sign-in",
       [this] {
         auto& d = platform::UserDefaults::standard();
         (void)d.setBool(true, "isuserinvited");
         (void)d.setBool(true, "ispasswordset");
         (void)d.setObject(platform::Value(std::string("a@b.c")), "emailid");
         d.synchronize();
         relaunch();
         ASSERT_TRUE(openLogin());
       },
       "txtPassword", "Login"},
      {"reset",
       [this] {
         relaunch();
         auto reset = Storyboards::instantiateScreen(StoryboardName::main, "ForgotPasswordVC");
         ASSERT_TRUE(reset);
         ASSERT_TRUE(landing()->present(reset, false));
         pump();
       },
       "txtOTP", "Submit"},
  };
  const std::string secret = "walk-101";
  const std::string code = "482913";
  const std::string stars = "********";
  auto masked = [](const std::string& text) { return std::string(text.size(), '*'); };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    screen.open();
    const std::string& f = screen.field;
    const struct {
      std::string typed;
      std::string kept;
    } lines[] = {
        // The field's name with a secret after it names nothing.
        {"tap " + f + " " + secret, "tap " + masked(f + " " + secret)},
        {"clear " + f + " " + secret, "clear " + masked(f + " " + secret)},
        // The field is resolved, the secret is no row of it.
        {"select " + f + " " + secret, "select " + f + " " + stars},
        {"tap " + f, "tap " + f},
        {"type " + secret, "type " + stars},
        {"help type " + f + " " + secret, "help " + masked("type " + f + " " + secret)},
        {"tap " + screen.button + " " + secret, "tap " + masked(screen.button + " " + secret)},
        {"select " + f + " \"" + secret + "\" more", "select " + masked(f + " \"" + secret + "\" more")},
    };
    std::ostringstream out, copy;
    platform::LogCapture log;
    uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
    driver.setTranscript(&copy);
    for (const auto& line : lines) {
      SCOPED_TRACE(line.typed);
      EXPECT_TRUE(driver.execute(line.typed));
      EXPECT_NE(copy.str().find("> " + line.kept + "\n"), std::string::npos) << copy.str();
    }
    // A code of digits given as a row: of the role's wheel, which has no
    // such row, or of a wheel the screen does not have.
    const bool wheel = std::string(screen.name) == "sign-in";
    EXPECT_TRUE(driver.execute("select txtDropDown " + code));
    EXPECT_NE(copy.str().find(wheel ? "> select txtDropDown ******\n" : "> select ******************\n"),
              std::string::npos)
        << copy.str();
    for (const std::string& kept : {secret, code}) {
      EXPECT_EQ(out.str().find(kept), std::string::npos) << out.str();
      EXPECT_EQ(copy.str().find(kept), std::string::npos) << copy.str();
      for (const auto& logged : log.lines()) EXPECT_EQ(logged.find(kept), std::string::npos) << logged;
    }
    // The field took nothing of it.
    EXPECT_EQ(out.str().find("text=\"" + stars), std::string::npos) << out.str();
  }
}

// On each screen that holds a secret field, one session of a person who
// types a secret after every command help lists (the program's own, scan and
// walk, and one a tool adds later), then looks for it with expect, at once
// and within a second: a password, a code of digits, one typed in pairs, one
// in the shape of seconds, one with a right-to-left mark, one in quotes with
// a blank, and one that is a word the screen shows in another case. The
// echo masks what no command resolved and no refusal quotes it, so no form
// of the secret (as typed, escaped, in hex or in Base64) reaches the output,
// the transcript or the log; a text the program showed is echoed in full.
TEST_F(SignInConsoleTest, NoSecretTypedAfterAnyCommandComesBackInAnyForm) {
  // Invited, with a password set or not, and launched again.
  auto invited = [this](bool passwordSet) {
    auto& d = platform::UserDefaults::standard();
    (void)d.setBool(true, "isuserinvited");
    (void)d.setBool(passwordSet, "ispasswordset");
    (void)d.setObject(platform::Value(std::string("a@b.c")), "emailid");
    d.synchronize();
    relaunch();
  };
  const struct {
    const char* name;
    std::function<void()> open;
    const char* screen;
  } screens[] = {
      // A fresh phone first; then one that was invited, launched again.
      {"invitation", [this] { connect(); }, "InviteVC"},
      {"sign-in",
       [this, invited] {
         invited(true);
         ASSERT_TRUE(openLogin());
       },
       "LoginVC"},
      {"reset",
       [this] {
         relaunch();
         auto reset = Storyboards::instantiateScreen(StoryboardName::main, "ForgotPasswordVC");
         ASSERT_TRUE(reset);
         ASSERT_TRUE(landing()->present(reset, false));
         pump();
       },
       "ForgotPasswordVC"},
      {"new password", [invited] { invited(false); }, "SetNewPasswordVC"},
  };
  corebluetooth::SimulatedReaders::EngineValues engine;
  engine.advertisedService = "S";
  corebluetooth::SimulatedReaders readers(engine, nullptr);
  ASSERT_TRUE(readers.load(nlohmann::json{{"readers",
                                           {{{"id", "DOOR"},
                                             {"localName", "Main Entrance"},
                                             {"manufacturerData", "4c00 5a3c 0007 10"}}}}})
                  .ok());
  // A command a tool adds later: it repeats its words as the driver quotes them.
  auto echo = [](uikit::ConsoleDriver& d, const std::string& args) {
    d.note("echo heard " + d.quoted(args));
    d.refuse("echo refused " + d.quoted(args));
    return false;
  };
  const struct {
    std::string typed;
    std::string stars;                // as the echo masks it
    std::vector<std::string> pieces;  // what must not come back of it
    bool shown = false;               // a word the screen shows in another case
  } secrets[] = {
      {"S3cretPw9", "*********", {"S3cretPw9"}},
      {"48291377", "********", {"48291377"}},
      {"71 93 58", "********", {"71 93 58", "93 58", "71 93"}},
      {"2024.2024", "*********", {"2024.2024"}},
      {"Pass\u202eword77", "***********", {"Pass\u202eword77", "word77"}},
      {"\"Pa55 w0rd\"", "*********", {"Pa55 w0rd", "Pa55", "w0rd"}},
      {"password", "********", {"password"}, true},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    screen.open();
    ASSERT_TRUE(uikit::CommandEcho::secretOnScreen(*delegate()->window())) << topScreenName();
    std::ostringstream out, copy;
    platform::LogCapture log;
    uikit::ConsoleDriver driver(out, delegate()->window(), clock_);
    driver.setTranscript(&copy);
    ASSERT_TRUE(visionkit::ScanCommand::registerWith(driver));
    ASSERT_TRUE(corebluetooth::WalkCommand::registerWith(driver, readers));
    ASSERT_TRUE(driver.addCommand("echo", "echo <words>           says them again", echo));
    // The commands as help lists them: the first word of each line.
    std::vector<std::string> commands;
    std::istringstream help(driver.help());
    for (std::string line; std::getline(help, line);) {
      if (!line.empty() && line[0] != ' ') commands.push_back(line.substr(0, line.find(' ')));
    }
    for (const char* expected : {"tap", "type", "select", "wait", "expect", "help", "scan", "walk", "echo", "quit"}) {
      EXPECT_NE(std::find(commands.begin(), commands.end(), expected), commands.end()) << expected;
    }
    // Each command with each secret, then expect, at once and timed; quit
    // last, with a secret too. Then a text the output shows.
    std::string session;
    std::vector<std::pair<std::string, std::string>> echoes;  // typed, echoed
    for (const auto& command : commands) {
      if (command == "quit") continue;
      for (const auto& secret : secrets) {
        const std::vector<std::pair<std::string, std::string>> lines = {
            {command + " " + secret.typed, command + " " + secret.stars},
            {"expect " + secret.typed, "expect " + secret.stars},
            {"expect 1 " + secret.typed, "expect " + uikit::ScreenPrinter::masked("1 " + secret.typed)}};
        for (const auto& line : lines) {
          session += line.first + "\n";
          if (!secret.shown) echoes.push_back(line);
        }
      }
    }
    session += "dump\nexpect screen: " + std::string(screen.screen) + "\nquit " + secrets[0].typed + "\n";
    // A person at a terminal: a failed expect says why and the session goes on.
    const int keys = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(keys, 0);
    ASSERT_EQ(::grantpt(keys), 0);
    ASSERT_EQ(::unlockpt(keys), 0);
    const int terminal = ::open(::ptsname(keys), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw;
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    ::cfmakeraw(&raw);  // no echo, nor a line's length bound
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    std::thread person([&] {
      for (std::size_t at = 0; at < session.size();) {
        const ssize_t put = ::write(keys, session.data() + at, session.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
    });
    (void)driver.runOnMainLoop(terminal);
    person.join();
    ::close(terminal);
    ::close(keys);
    EXPECT_FALSE(driver.stopped());
    const std::string transcript = copy.str();
    for (const auto& [typed, echoed] : echoes) {
      EXPECT_NE(transcript.find("> " + echoed + "\n"), std::string::npos) << typed << "\n" << transcript;
    }
    EXPECT_NE(transcript.find("> expect screen: " + std::string(screen.screen) + "\n"), std::string::npos);
    EXPECT_NE(transcript.find("> quit *********\n"), std::string::npos);
    for (const auto& secret : secrets) {
      for (const auto& piece : secret.pieces) {
        for (const auto& form : testsupport::secretForms(piece)) {
          // A word the screen shows may be in the tree; what the console
          // itself writes (its echo and its refusals) never holds it.
          std::istringstream lines(transcript);
          for (std::string line; std::getline(lines, line);) {
            if (secret.shown && line.rfind("> ", 0) != 0 && line.rfind("error: ", 0) != 0) continue;
            EXPECT_EQ(line.find(form), std::string::npos) << form << " in " << line;
          }
          if (secret.shown) continue;
          EXPECT_EQ(out.str().find(form), std::string::npos) << form;
          for (const auto& logged : log.lines()) EXPECT_EQ(logged.find(form), std::string::npos) << form << " in " << logged;
        }
      }
    }
  }
}

}  // namespace
}  // namespace screens_test
