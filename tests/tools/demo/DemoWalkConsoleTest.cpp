// The Facility program against demo-world, playing the demo walk's sign-in
// (tools/demo/walk.txt up to its first dump) with the slips a person makes
// on the sign-in screen put in: a door that is not there, a misspelt field,
// a wrong password, another door walked up to. What the program writes (its
// output, the session's transcript, its log) names every screen, alert and
// door in full, and holds no secret typed (the invitation code, the
// passwords, right or wrong) in any form.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileText.h"
#include "tests/support/SecretForms.h"
#include "tests/tools/demo/DemoWorldFixture.h"

namespace {

class DemoWalkConsoleTest : public demo_test::DemoWorldFixture {
 protected:
  // The walk's lines up to its first dump, this run's values filled in and
  // the slips put in once the sign-in screen is up.
  std::string session(const std::vector<std::string>& slips) const {
    std::ifstream walk(DEMO_WALK_PATH);
    std::string lines;
    const std::regex value("@(DEMO_[A-Z_]+)@");
    for (std::string line; std::getline(walk, line);) {
      std::string filled;
      auto at = line.cbegin();
      for (std::sregex_iterator m(line.begin(), line.end(), value), end; m != end; ++m) {
        filled.append(at, line.cbegin() + m->position()).append(env.at((*m)[1].str()));
        at = line.cbegin() + m->position() + m->length();
      }
      filled.append(at, line.cend());
      lines += filled + "\n";
      if (filled == "expect 30 screen: LoginVC") {
        for (const auto& slip : slips) lines += slip + "\n";
      }
      if (filled == "dump") break;
    }
    return lines + "quit\n";
  }
  // Runs the program with the session on its standard input; its exit status.
  int play(const std::string& lines) {
    std::ofstream(folder / "session.txt") << lines;
    std::ofstream(folder / "deployment.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>MeasurementServiceHost</key>\n\t<string>" << env.at("DEMO_COLLECTOR_HOST") << "</string>\n"
        << "\t<key>TrustedCertificatesFile</key>\n\t<string>" << env.at("DEMO_CERTIFICATE") << "</string>\n"
        << "</dict>\n</plist>\n";
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const bool replaced = entry.starts_with("FACILITY_") || entry.find("_proxy=") != std::string_view::npos ||
                            entry.find("_PROXY=") != std::string_view::npos;
      if (!replaced) entries.emplace_back(*e);
    }
    entries.push_back("FACILITY_HOME=" + (folder / "home").string());
    entries.push_back("FACILITY_DEPLOYMENT=" + (folder / "deployment.plist").string());
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {FACILITY_PROGRAM,
                                          "--radio",
                                          env.at("DEMO_AIR"),
                                          "--log",
                                          (folder / "facility.log").string(),
                                          "--transcript",
                                          (folder / "console.txt").string(),
                                          "-QRVAnalyticsDebugEnabled"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (folder / "session.txt").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t program = -1;
    const int spawned = posix_spawn(&program, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    // The sign-in's expects wait at most 30 s each; an ordinary run takes a
    // few seconds, and the walk up on the sign-in screen lasts 8.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    int status = 0;
    while (::waitpid(program, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(program, SIGKILL);
        ::waitpid(program, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(DemoWalkConsoleTest, TheSignInNamesEveryScreenAlertAndDoorAndKeepsNoSecret) {
  const std::string wrong = "Wr0ngPass77";
  const std::string lines = session({
      "walk Lift",
      "type txtEmial " + env.at("DEMO_USER_LOGIN"),
      "type txtEmail " + env.at("DEMO_USER_LOGIN"),
      "type txtPassword " + wrong,
      "tap Login",
      "expect 30 alert: \"Sorry\"",
      "wait 0.5",
      "alert ok",
      "clear txtEmail",
      "clear txtPassword",
      // Its adverts are over before the dashboard starts looking for doors.
      "walk Lift Lobby",
      "wait 8",
  });
  ASSERT_NE(lines.find("expect 30 screen: UserDashboardVC\n"), std::string::npos) << lines;
  // A failed command at the slips is status 2; a failed expect, 1.
  const int status = play(lines);
  const std::string out = testsupport::FileText((folder / "out.txt").string());
  EXPECT_EQ(status, 2) << out << testsupport::FileText((folder / "err.txt").string());
  const std::string transcript = testsupport::FileText((folder / "console.txt").string());
  const std::string log = testsupport::FileText((folder / "facility.log").string());
  // Every screen, alert and door in full, in the output and the transcript.
  for (const std::string& told : {
           std::string("screen: InviteVC\n"),
           std::string("screen: LandingVC (new root)\n"),
           std::string("screen: LoginVC (presented)\n"),
           std::string("alert: \"Sorry\" \"The user name or password is incorrect.\""),
           std::string("error: no door named \"****\"; the doors: Main Entrance, Lift Lobby\n"),
           std::string("error: no text field named \"********\"; the fields here: "),
           std::string("you walk up to \"Lift Lobby\""),
           std::string("screen: UserDashboardVC \"Dashboard\" (new root)\n"),
           std::string("you walk up to \"Main Entrance\""),
           std::string("Label #lbDeviceName \"Main Entrance\""),
       }) {
    EXPECT_NE(out.find(told), std::string::npos) << told << "\n" << out;
    EXPECT_NE(transcript.find(told), std::string::npos) << told << "\n" << transcript;
  }
  // The echo keeps what the commands resolved, on the screens with a secret too.
  for (const std::string& echo : {
           std::string("> expect ** screen: InviteVC\n"),
           "> type txtCode " + std::string(env.at("DEMO_CODE_USER").size(), '*') + "\n",
           std::string("> expect ** screen: LandingVC\n"),
           "> type txtEmail " + env.at("DEMO_USER_LOGIN") + "\n",
           "> type txtPassword " + std::string(wrong.size(), '*') + "\n",
           std::string("> alert ok\n"),
           std::string("> walk Lift Lobby\n"),
           std::string("> walk ****\n"),
           std::string("> expect ** screen: UserDashboardVC\n"),
           std::string("> walk Main Entrance\n"),
       }) {
    EXPECT_NE(transcript.find(echo), std::string::npos) << echo << "\n" << transcript;
  }
  // The log names the screens as the measurement engine tracks them.
  for (const char* screen : {"LandingVC", "LoginVC", "UserDashboardVC"}) {
    EXPECT_NE(log.find("Tracking view controller. Class, ID: " + std::string(screen) + ","), std::string::npos) << screen;
    EXPECT_NE(log.find("tq_screen_class (_sc) = " + std::string(screen) + ";"), std::string::npos) << screen;
  }
  for (const std::string& secret : {env.at("DEMO_CODE_USER"), env.at("DEMO_USER_PASSWORD"), wrong}) {
    for (const auto& form : testsupport::secretForms(secret)) {
      EXPECT_EQ(out.find(form), std::string::npos) << form;
      EXPECT_EQ(transcript.find(form), std::string::npos) << form;
      EXPECT_EQ(log.find(form), std::string::npos) << form;
    }
  }
}

}  // namespace
