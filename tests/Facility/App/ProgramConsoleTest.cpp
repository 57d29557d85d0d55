// The built Facility program driven through standard input, as scripts/run
// and a person at the console use it: a fresh data root, then onboarding by
// invitation code against the test double; and what the measurement engine,
// started by the launch, stores of a first and a second launch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/FacilityTestServer.h"
#include "tests/support/FileText.h"
#include "tests/support/FileModes.h"
#include "tests/support/InvitationCodeMaker.h"

extern char** environ;

namespace {

constexpr const char* kVerifyPath = "/api/Security/VerifySecurityCode";
constexpr const char* kImagePath = "/api/Facility/GetImage";

// One run of the program: standard input is a pipe the test writes to in
// steps, standard output and error go to files read after it ends.
class ProgramRun {
 public:
  explicit ProgramRun(const std::string& dataRoot, std::vector<std::string> arguments = {})
      : out_(dataRoot + ".out"), err_(dataRoot + ".err") {
    int in[2];
    if (::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child's environment: ours, with the data root replaced, no
    // camera folder and the program's default log level.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("FACILITY_HOME=") && !entry.starts_with("FACILITY_CAMERA=") &&
          !entry.starts_with("FACILITY_LOG_LEVEL=")) {
        env.push_back(*e);
      }
    }
    env.push_back("FACILITY_HOME=" + dataRoot);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = FACILITY_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    in_ = in[1];
  }
  ~ProgramRun() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(out_.c_str());
    ::unlink(err_.c_str());
  }

  bool started() const { return pid_ > 0; }
  bool send(const std::string& lines) {
    return in_ >= 0 && ::write(in_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  }
  // Closes standard input and waits for the exit status; -1 on a signal or
  // a run longer than the limit (the program is then killed).
  int finish(double seconds) {
    ::close(in_);
    in_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return read(out_); }
  std::string errors() const { return read(err_); }

 private:
  static std::string read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string out_, err_;
  pid_t pid_ = -1;
  int in_ = -1;
  bool exited_ = false;
};

class ProgramConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program that ended early must fail the test, not kill it on write.
    ::signal(SIGPIPE, SIG_IGN);
    home_ = root_.path() + "/home";  // not there yet: the program makes it
  }
  platform::TemporaryDataRoot root_;
  std::string home_;
};

TEST_F(ProgramConsoleTest, FreshDataRootShowsTheInvitationScreen) {
  ProgramRun run(home_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\nexpect TextField #txtCode placeholder=\"Invitation code\"\n"
                       "expect Button \"Verify\"\nquit\n"));
  EXPECT_EQ(run.finish(30), 0) << run.output() << run.errors();
}

TEST_F(ProgramConsoleTest, InvitationCodeTypedAtTheConsoleOnboardsAgainstTheDouble) {
  testsupport::FacilityTestServer server;
  server.setJsonReply(kVerifyPath, R"({"IsSuccess":true,"IsPasswordSet":false,"Username":"ann","EmailId":"a@b.c"})");
  server.setJsonReply(kImagePath, R"({"IsSuccess":true})");
  ASSERT_TRUE(server.start());
  const std::string code = testsupport::InvitationCodeMaker::forServer(server.baseURL(), "42", "7");

  // The toast stays about 1.5 s of wall time, and the program reads its next
  // line only after a command ends. So the logo reply is held until the
  // program waits at its input, then sent just before the "wait" that
  // precedes the dump: it is handled at that wait's start.
  server.holdReply(kImagePath);
  const std::string log = root_.path() + "/facility.log";
  ProgramRun run(home_, {"--log", log, "-QRVAnalyticsDebugEnabled"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\ntype txtCode " + code + "\ntap Verify\nwait 2\n"));
  ASSERT_TRUE(server.waitForRequests(2, 20)) << run.output() << run.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the program's "wait 2"
  server.releaseReply(kImagePath);
  // No password yet: the next root asks for one, with the stored user name
  // and the toast ("Success": the reply has no message).
  ASSERT_TRUE(run.send("wait 0.5\ndump\nexpect screen: SetNewPasswordVC\n"
                       "expect #txtUsername placeholder=\"Username\" text=\"ann\"\nexpect Label \"Success\"\nquit\n"));
  EXPECT_EQ(run.finish(30), 0) << run.output() << run.errors();

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kVerifyPath);
  // The code as typed, one form field.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(requests[0].form(), (Pairs{{"SecurityCode", code}}));
  EXPECT_EQ(requests[1].path, kImagePath);
  // Both requests went to one place: the log names it once.
  std::ifstream logFile(log);
  std::vector<std::string> transfers;
  for (std::string line; std::getline(logFile, line);) {
    if (line.find("transfer: ") != std::string::npos) transfers.push_back(line);
  }
  ASSERT_EQ(transfers.size(), 1u) << run.errors();
  EXPECT_NE(transfers[0].find("transfer: " + server.baseURL()), std::string::npos) << transfers[0];
}

// A request whose reply never comes does not hold up the quit: it ends as
// cancelled, and the program ends within the 10 s that docs/measurement.md
// promises.
TEST_F(ProgramConsoleTest, QuitCancelsARequestThatIsNeverAnswered) {
  constexpr double kQuitSeconds = 10;
  testsupport::FacilityTestServer server;
  server.setJsonReply(kVerifyPath, R"({"IsSuccess":true})");
  server.holdReply(kVerifyPath);
  ASSERT_TRUE(server.start());
  const std::string code = testsupport::InvitationCodeMaker::forServer(server.baseURL(), "42", "7");
  const std::string log = root_.path() + "/facility.log";
  ProgramRun run(home_, {"--log", log});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\ntype txtCode " + code + "\ntap Verify\n"));
  ASSERT_TRUE(server.waitForRequests(1, 20)) << run.output() << run.errors();
  ASSERT_TRUE(run.send("quit\n"));
  EXPECT_EQ(run.finish(kQuitSeconds), 0) << run.output() << run.errors();
  std::ifstream logFile(log);
  std::stringstream logText;
  logText << logFile.rdbuf();
  EXPECT_NE(logText.str().find("STATUS..: 0"), std::string::npos) << logText.str();
  EXPECT_NE(logText.str().find("The transfer was cancelled."), std::string::npos);
  server.stop();
}

// Large replies on their way or just in: a dump and quit typed meanwhile are
// answered, and the program ends within the 10 s bound, cancelling whatever
// is still arriving. A whole reply under the size limit is decoded and
// logged; one over it is refused unread; one sent slowly and one that stops
// midway end as cancelled.
TEST_F(ProgramConsoleTest, WhileLargeRepliesArriveTheConsoleAnswersAndQuitEndsInTime) {
  constexpr double kQuitSeconds = 10;
  using Reply = testsupport::FacilityTestServer::Reply;
  // A well-formed verify reply of about `bytes`, most of it a list the app
  // does not read.
  // The items are copied in doubling runs: one append of a short item at a
  // time, a million of them, is seconds under the sanitizers.
  auto largeReply = [](std::size_t bytes) {
    const std::string head = R"({"IsSuccess":false,"Message":"Wrong code","Padding":[)";
    const std::string item = R"({"Name":"Employee","Code":"AC-1","Photo":"Uploads/Employee/Profile.png"},)";
    const std::string tail = "0]}";
    std::size_t copies = 0;
    while (head.size() + (copies + 1) * item.size() + tail.size() - 1 < bytes) ++copies;
    const std::size_t itemBytes = copies * item.size();
    std::string body(head.size() + itemBytes + tail.size(), '\0');
    std::memcpy(body.data(), head.data(), head.size());
    char* items = body.data() + head.size();
    std::size_t filled = 0;
    if (copies > 0) {
      std::memcpy(items, item.data(), item.size());
      filled = item.size();
    }
    while (filled < itemBytes) {
      const std::size_t more = std::min(filled, itemBytes - filled);
      std::memcpy(items + filled, items, more);
      filled += more;
    }
    std::memcpy(items + itemBytes, tail.data(), tail.size());
    return Reply(200, std::move(body));
  };
  struct Case {
    const char* name;
    Reply reply;
    std::string logged;  // in the log before the quit is typed
  };
  Case cases[] = {{"whole, under the limit", largeReply(16u << 20), "STATUS..: 200"},
                  {"over the limit", largeReply(100u << 20), "is larger than"},
                  {"sent slowly", largeReply(24u << 20), ""},
                  {"stops midway", largeReply(50u << 20), ""}};
  cases[2].reply.sendSeconds = 30;
  cases[3].reply.stallAfterBytes = 1u << 20;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FacilityTestServer server;
    server.setReply(kVerifyPath, std::move(c.reply));
    ASSERT_TRUE(server.start());
    const std::string code = testsupport::InvitationCodeMaker::forServer(server.baseURL(), "42", "7");
    const std::string dataRoot = home_ + "-" + std::to_string(&c - cases);
    const std::string log = dataRoot + ".log";
    auto logText = [&log] {
      std::ifstream logFile(log);
      std::stringstream text;
      text << logFile.rdbuf();
      return text.str();
    };
    ProgramRun run(dataRoot, {"--log", log});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\ntype txtCode " + code + "\ntap Verify\n"));
    ASSERT_TRUE(server.waitForRequests(1, 20)) << run.output() << run.errors();
    if (c.logged.empty()) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the reply under way
    } else {
      // A wait for the reply's turn, not a bound on it: on a loaded machine
      // the transfer and its parse can take far longer than here.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
      while (logText().find(c.logged) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const std::string text = logText();
      EXPECT_NE(text.find(c.logged), std::string::npos)
          << c.logged << "\nlog (last 4 KB):\n"
          << text.substr(text.size() > 4096 ? text.size() - 4096 : 0) << "\nprogram output:\n"
          << run.output() << "\nprogram errors:\n"
          << run.errors();
    }
    ASSERT_TRUE(run.send("dump\nquit\n"));
    EXPECT_EQ(run.finish(kQuitSeconds), 0) << run.errors();
    const std::string output = run.output();
    const std::size_t first = output.find("screen: InviteVC");
    EXPECT_NE(output.find("screen: ", first + 1), std::string::npos) << output;
    if (c.logged.empty()) {
      EXPECT_NE(logText().find("The transfer was cancelled."), std::string::npos) << logText();
    }
    server.stop();
  }
}

// A timed expect that never sees its text prints the tree and ends the
// program with status 1, the lines after it unread; while it waits, the
// toast of the launch comes and goes as the run loop turns.
TEST_F(ProgramConsoleTest, TimedExpectThatFailsEndsTheProgramWithStatusOne) {
  ProgramRun run(home_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send("expect 5 screen: InviteVC\nexpect 0.5 screen: LoginVC\ndump\n"));
  EXPECT_EQ(run.finish(30), 1) << run.output() << run.errors();
  const std::string output = run.output();
  // The invitation screen takes a code: a text that did not show is masked.
  const std::string failure = "error: expected \"***************\" in the output of the previous command\n";
  const auto at = output.find(failure);
  ASSERT_NE(at, std::string::npos) << output;
  const std::string after = output.substr(at + failure.size());
  EXPECT_EQ(after.rfind("screen: InviteVC", 0), 0u) << after;
  // The tree once at launch and once for the failure: the dump never ran.
  std::size_t trees = 0;
  for (auto i = output.find("screen: InviteVC"); i != std::string::npos; i = output.find("screen: InviteVC", i + 1)) {
    ++trees;
  }
  EXPECT_EQ(trees, 2u) << output;
}

TEST_F(ProgramConsoleTest, UnknownOptionsAndAnUnwritableLogAreUsageErrors) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--log"}, {"--log", root_.path() + "/missing/facility.log"}, {"plain"}}) {
    ProgramRun run(home_, arguments);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(30), 2) << arguments[0] << run.errors();
    EXPECT_FALSE(run.errors().empty());
  }
}

// Whatever the umask it was started with, the program keeps what it writes
// to its user: the data root, the log, and the transcript, also one an
// earlier session left readable by others (it is appended to, not replaced).
TEST_F(ProgramConsoleTest, TheDataRootLogAndTranscriptAreTheUsersAlone) {
  testsupport::ScopedUmask usual(022);
  const std::string log = root_.path() + "/facility.log", transcript = root_.path() + "/console.txt";
  std::ofstream(transcript) << "an earlier session\n";
  ASSERT_EQ(::chmod(transcript.c_str(), 0644), 0);
  {
    ProgramRun run(home_, {"--log", log, "--transcript", transcript});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send("dump\nquit\n"));
    EXPECT_EQ(run.finish(30), 0) << run.output() << run.errors();
  }
  EXPECT_EQ(testsupport::NotPrivate(home_), std::vector<std::string>{});
  for (const std::string& file : {log, transcript}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
  std::ifstream kept(transcript);
  std::string first;
  std::getline(kept, first);
  EXPECT_EQ(first, "an earlier session");
}

// The engine's logging switches at the program's default level: whoever
// passes one wants the engine's lines of its level in the log (debug lines
// for the debug switch, verbose ones too for the verbose switch); without
// one the engine's debug lines stay out.
TEST_F(ProgramConsoleTest, TheEnginesLoggingSwitchesWriteItsLinesAtTheDefaultLevel) {
  const char* const lines[] = {"[I-ACS024000] Debug mode is on", "[I-ACS023009] Debug logging enabled",
                               "[I-ACS023207] To enable verbose logging", "[I-ACS024003] Verbose logging is on"};
  const struct {
    const char* argument;
    std::vector<bool> shown;  // each of lines
  } cases[] = {
      {"-QRVAnalyticsDebugEnabled", {true, true, true, false}},
      {"-APMAnalyticsDebugEnabled", {true, true, true, false}},
      {"-QRVAnalyticsVerboseLoggingEnabled", {false, true, false, true}},
      {nullptr, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument != nullptr ? c.argument : "no switch");
    const std::string dataRoot = home_ + "-" + std::to_string(&c - cases);
    const std::string log = dataRoot + ".log";
    std::vector<std::string> arguments{"--log", log};
    if (c.argument != nullptr) arguments.push_back(c.argument);
    {
      ProgramRun run(dataRoot, arguments);
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\nquit\n"));
      ASSERT_EQ(run.finish(60), 0) << run.output() << run.errors();
    }
    const std::string text = testsupport::FileText(log);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(text.find(lines[i]) != std::string::npos, c.shown[i]) << lines[i] << "\n" << text;
    }
  }
}

std::string MeasurementFolder(const std::string& home) {
  return home + "/Library/Application Support/Trivandel/Measurement/";
}

// Every event name of the measurement database's raw events, one row each,
// in the order stored; empty (with a failure) when it cannot be read.
std::vector<std::string> RawEventNames(const std::string& home) {
  const std::string path = MeasurementFolder(home) + "trivandel-app-measurement.sql";
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "no measurement database at " << path;
    sqlite3_close(db);
    return names;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM raw_events ORDER BY rowid", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

TEST_F(ProgramConsoleTest, LaunchStartsMeasurementAndQuitKeepsWhatItQueued) {
  {
    ProgramRun run(home_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send("dump\nexpect screen: InviteVC\nquit\n"));
    ASSERT_EQ(run.finish(60), 0) << run.output() << run.errors();
    // The quit closed the engine's databases, their logs folded into the
    // files, and held no queue that its owner then found suspended.
    for (const char* name : {"trivandel-app-measurement.sql", "trivandel_experimentation_database.sql"}) {
      EXPECT_TRUE(std::filesystem::exists(MeasurementFolder(home_) + name)) << name;
      EXPECT_FALSE(std::filesystem::exists(MeasurementFolder(home_) + name + "-wal")) << name;
    }
    EXPECT_EQ(run.errors().find("destroyed while suspended"), std::string::npos) << run.errors();
  }
  std::vector<std::string> first = RawEventNames(home_);
  const std::set<std::string> stored(first.begin(), first.end());
  for (const char* name : {"_f", "_e", "_s", "_vs"}) EXPECT_TRUE(stored.count(name)) << name << " missing";
  EXPECT_EQ(std::count(first.begin(), first.end(), std::string("_f")), 1);

  // The second launch on the same root is no first open.
  {
    ProgramRun run(home_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send("dump\nquit\n"));
    ASSERT_EQ(run.finish(60), 0) << run.output() << run.errors();
  }
  std::vector<std::string> both = RawEventNames(home_);
  ASSERT_GE(both.size(), first.size());
  EXPECT_EQ(std::count(both.begin(), both.end(), std::string("_f")), 1) << "a second first open";
  EXPECT_GT(both.size(), first.size()) << "the second launch stored nothing";
}

}  // namespace
