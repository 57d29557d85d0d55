// The sign-in screen driven through the console while its reply is held:
// the loader over the screen takes every touch, however the screen is shown.
// On the screens that take a password or a one-time code, a slip leaves the
// secret nowhere, whatever command the line holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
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

// Where a secret is typed, a text expect waits for names nothing until it
// shows: it is masked where it is printed, yet expect still finds it.
TEST_F(SignInConsoleTest, ExpectFindsATextThatCameWhileItsWordsWereMasked) {
  connectSignedOut();
  ASSERT_TRUE(openLogin());
  server_.setJsonReply(kSignInPath, R"({"IsSuccess":false,"Message":"Mistyped credentials"})");
  server_.holdReply(kSignInPath);
  std::ostringstream out;
  uikit::ConsoleDriver driver(out, delegate()->window());
  for (const char* command : {"type txtEmail jane", "type txtPassword pw", "tap Login"}) {
    EXPECT_TRUE(driver.execute(command));
  }
  ASSERT_TRUE(server_.waitForRequests(1, 5.0));
  server_.releaseReply(kSignInPath);
  EXPECT_TRUE(driver.execute("expect 10 Mistyped credentials"));
  EXPECT_FALSE(driver.stopped()) << out.str();
  EXPECT_NE(out.str().find("\"******** ***********\""), std::string::npos) << out.str();
}

// The slips a person makes on a screen with a password or a one-time code
// field: the secret after a name, or where a name was meant (a "type" after
// the tap that began the field's editing). The transcript keeps each line as
// far as the console understood it; neither it, nor the output, nor the log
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
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    screen.open();
    const std::string& f = screen.field;
    const struct {
      std::string typed;
      std::string kept;
    } lines[] = {
        {"tap " + f + " " + secret, "tap " + f + " " + stars},
        {"clear " + f + " " + secret, "clear " + f + " " + stars},
        {"select " + f + " " + secret, "select " + f + " " + stars},
        {"tap " + f, "tap " + f},
        {"type " + secret, "type " + stars},
        {"help type " + f + " " + secret, "help " + std::string(("type " + f + " " + secret).size(), '*')},
        {"tap " + screen.button + " " + secret, "tap " + screen.button + " " + stars},
        {"select " + f + " \"" + secret + "\" more", "select " + f + " " + std::string(secret.size() + 7, '*')},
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
    // A code of digits given as a row: of the role's wheel, or of a wheel
    // the screen does not have.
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

// Every command help lists, the program's own (scan, walk) and one a tool
// might add later, with a secret after it, on each screen that holds a
// secret field: the transcript keeps the line as far as the console
// understood it, and no line the command prints, in the output, the
// transcript or the log, shows the secret, whatever the command does with it
// (a refusal repeating it, a note, a log line).
TEST_F(SignInConsoleTest, NoCommandShowsASecretTypedAfterItWhereASecretIsTyped) {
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
  } screens[] = {
      // A fresh phone first; then one that was invited, launched again.
      {"invitation", [this] { connect(); }},
      {"sign-in",
       [this, invited] {
         invited(true);
         ASSERT_TRUE(openLogin());
       }},
      {"reset",
       [this] {
         relaunch();
         auto reset = Storyboards::instantiateScreen(StoryboardName::main, "ForgotPasswordVC");
         ASSERT_TRUE(reset);
         ASSERT_TRUE(landing()->present(reset, false));
         pump();
       }},
      {"new password", [invited] { invited(false); }},
  };
  corebluetooth::SimulatedReaders::EngineValues engine;
  engine.advertisedService = "S";
  corebluetooth::SimulatedReaders readers(engine, nullptr);
  ASSERT_TRUE(readers.load(nlohmann::json{{"readers",
                                           {{{"id", "DOOR"},
                                             {"localName", "Main Entrance"},
                                             {"manufacturerData", "4c00 5a3c 0007 10"}}}}})
                  .ok());
  // A command added later, that repeats its words every way it can.
  auto echo = [](uikit::ConsoleDriver& d, const std::string& args) {
    d.note("echo heard " + args);
    platform::LogInfo("echo logged " + args);
    d.refuse("echo refused \"" + args + "\"");
    return false;
  };
  auto driverFor = [&](std::ostringstream& out) {
    auto driver = std::make_unique<uikit::ConsoleDriver>(out, delegate()->window(), clock_);
    EXPECT_TRUE(visionkit::ScanCommand::registerWith(*driver));
    EXPECT_TRUE(corebluetooth::WalkCommand::registerWith(*driver, readers));
    EXPECT_TRUE(driver->addCommand("echo", "echo <words>           says them again", echo));
    return driver;
  };
  // The commands, as help lists them: the first word of each line.
  auto listed = [&] {
    std::vector<std::string> commands;
    std::ostringstream out;
    std::istringstream help(driverFor(out)->help());
    for (std::string line; std::getline(help, line);) {
      if (!line.empty() && line[0] != ' ') commands.push_back(line.substr(0, line.find(' ')));
    }
    for (const char* expected : {"tap", "type", "select", "wait", "expect", "help", "scan", "walk", "echo", "quit"}) {
      EXPECT_NE(std::find(commands.begin(), commands.end(), expected), commands.end()) << expected;
    }
    return commands;
  };
  // A password, a code of digits, one in the shape of a number of seconds
  // wait takes, and one with a blank in quotes.
  const std::vector<std::string> secrets = {"S3cretPw9", "48291377", "2024.2024", "Pa55 w0rd"};
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    screen.open();
    ASSERT_TRUE(uikit::CommandEcho::secretOnScreen(*delegate()->window())) << topScreenName();
    for (const auto& command : listed()) {
      for (const auto& secret : secrets) {
        const std::string line =
            command + " " + (secret.find(' ') != std::string::npos ? "\"" + secret + "\"" : secret);
        SCOPED_TRACE(line);
        std::ostringstream out, copy;
        platform::LogCapture log;
        {
          // A driver each: a failed expect ends a run.
          auto driver = driverFor(out);
          driver->setTranscript(&copy);
          (void)driver->execute(line);
        }
        EXPECT_EQ(copy.str().rfind("> " + command + " *", 0), 0u) << copy.str();
        for (const std::string& word : {secret, secret.substr(0, secret.find(' ')), secret.substr(secret.find(' ') + 1)}) {
          EXPECT_EQ(out.str().find(word), std::string::npos) << out.str();
          EXPECT_EQ(copy.str().find(word), std::string::npos) << copy.str();
          for (const auto& logged : log.lines()) EXPECT_EQ(logged.find(word), std::string::npos) << logged;
        }
      }
    }
  }
}

}  // namespace
}  // namespace screens_test
