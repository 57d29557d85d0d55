// Every file the program keeps under its data root, damaged one at a time in
// the same ways (emptied, cut in half, bytes flipped, overwritten with
// garbage, a folder in its place, unreadable, a pipe or a link to /dev/zero
// in its place, a link to a file of the same bytes outside the root, a
// property list nested 200,000 deep or a few hundred bytes of references to
// references, its folder locked by another process), and a pipe or a link in
// the place of each SQLite companion of each database: the program must
// start and quit without a crash or a hang, keep what the other files hold,
// change nothing outside the root, and name the file in one clear line. The measurement engine's databases follow the engine's
// own rule: a ruined one is deleted and made anew, with its line. Unreadable
// files need a process that permissions stop: as root, the program runs as
// "nobody" (without that account, or when it cannot reach the temporary
// folder or the program, the unreadable case is left out with a line saying
// so).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Analytics/Storage/Experiments/APMEDatabase.h"
#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/KeychainHelper.h"
#include "Facility/Storage/LoginEntity.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SqliteOpener.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/FileModes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The first four in the order of testsupport::DamagedVersionsOf. The next
// put what is no file to read in the file's place: a pipe (a blocking read
// never returns), a link to /dev/zero (a read never ends), a link to a copy
// of the file outside the root (mode 0644: following the link would narrow
// it), a property list nested 200,000 deep (libplist recurses once per
// level), one whose references expand to 16^8 values (libplist copies a
// shared value once per reference), a binary one whose text holds a NUL
// (libplist asserts there is none). The last holds an exclusive lock on the
// file's folder for the whole run, as a stopped second instance would.
enum class Damage {
  kEmpty, kHalf, kFlipped, kGarbage, kFolder, kUnreadable, kPipe, kEndless, kLinkOut, kDeep, kExpanding, kNulText,
  kLocked
};

const char* Name(Damage damage) {
  switch (damage) {
    case Damage::kEmpty: return "empty";
    case Damage::kHalf: return "half";
    case Damage::kFlipped: return "flipped";
    case Damage::kGarbage: return "garbage";
    case Damage::kFolder: return "folder";
    case Damage::kUnreadable: return "unreadable";
    case Damage::kPipe: return "pipe";
    case Damage::kEndless: return "link to /dev/zero";
    case Damage::kLinkOut: return "link out of the root";
    case Damage::kDeep: return "nested 200000 deep";
    case Damage::kExpanding: return "references expanding to 16^8 values";
    case Damage::kNulText: return "binary text holding a NUL";
    case Damage::kLocked: return "folder locked";
  }
  return "?";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The measurement engine's own databases (and SQLite's files beside them):
// the engine decides what an unusable one gets.
bool EngineDatabase(const std::string& relative) {
  return relative.find("/Trivandel/Measurement/") != std::string::npos;
}

// The account the program runs as: root ignores permissions, so it runs as
// "nobody" then; none when the test runs unprivileged anyway.
struct Account {
  uid_t uid;
  gid_t gid;
};
std::optional<Account> ProgramAccount() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return std::nullopt;
  return Account{nobody->pw_uid, nobody->pw_gid};
}

void Chown(const fs::path& top, const Account& account) {
  (void)::lchown(top.c_str(), account.uid, account.gid);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    (void)::lchown(entry.path().c_str(), account.uid, account.gid);
  }
}

// The exit status of a launch that could not run as the account.
constexpr int kCannotDrop = 125;

// One launch of the program on the data root that shows the first screen
// and quits: its exit status, -1 for a signal or a run past the limit.
int RunProgram(const fs::path& home, const std::optional<Account>& account, const fs::path& output) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "FACILITY_HOME=", 14) != 0 && std::strncmp(*e, "FACILITY_CAMERA=", 16) != 0) env.push_back(*e);
  }
  env.push_back("FACILITY_HOME=" + home.string());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = FACILITY_PROGRAM, logOption = "--log", log = (home.parent_path() / "facility.log").string();
  std::vector<char*> argv{program.data(), logOption.data(), log.data(), nullptr};
  const std::string input = (home.parent_path() / "input.txt").string();
  WriteAll(input, "quit\n");
  const std::string outputPath = output.string();

  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = ::open(input.c_str(), O_RDONLY);
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 || ::setuid(account->uid) != 0)) {
      ::_exit(kCannotDrop);
    }
    // A temporary folder or build tree that account cannot reach is the
    // machine's setup, not the program's fault.
    if (account && (::access(program.c_str(), X_OK) != 0 || ::access(home.c_str(), W_OK | X_OK) != 0)) {
      ::_exit(kCannotDrop);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a file holds that must outlive damage to another file: a property
// list's keys, a database's tables (the login store: the login record's
// token), or else its bytes. A run may add to these, never take away.
std::set<std::string> Keeps(const fs::path& path, const std::string& relative) {
  std::set<std::string> kept;
  if (path.extension() == ".plist") {
    auto contents = platform::PropertyList::readFile(path.string());
    if (!contents.ok() || !contents->isDictionary()) return {"<unreadable: " + contents.status().message() + ">"};
    for (const auto& [key, value] : *contents->getDictionary()) kept.insert(key);
    return kept;
  }
  if (path.extension() != ".sql" && path.extension() != ".sqlite") return {ReadAll(path)};
  // SQLite would block on a pipe the program left in a companion's place.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const auto status = fs::symlink_status(path.string() + suffix);
    if (fs::exists(status) && !fs::is_regular_file(status)) return {std::string("<no file at ") + suffix + ">"};
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const std::string query = relative.ends_with("Facility.sqlite")
                                  ? "SELECT accesstoken FROM LoginEntity WHERE empid = 7"
                                  : "SELECT name FROM sqlite_master WHERE type = 'table'";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        kept.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    } else {
      kept.insert(std::string("<unreadable: ") + sqlite3_errmsg(db) + ">");
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return kept;
}

struct Outcome {
  std::string file;  // relative to the data root
  std::string path;  // as the program saw it
  Damage damage = Damage::kEmpty;
  int status = -1;
  std::string output;                 // the program's standard output and error
  std::vector<std::string> naming;    // log lines that name the file
  std::map<std::string, std::set<std::string>> othersKept;  // relative path: what it keeps now
  std::set<std::string> setAside;     // relative paths of ".corrupt" files after the run
  bool damagedLeftAsItWas = false;    // the unreadable file or the folder is still there, unchanged
  bool notAFileLeftAsItWas = false;   // the pipe or the link is still in the file's place
  bool corruptCopyIsTheDamage = false;  // "<file>.corrupt" holds the damaged bytes
  bool outsideUntouched = true;         // the file a link led to keeps its bytes and mode
  std::vector<std::string> notPrivate;  // what is not its owner's alone after the run
};

class DamagedDataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    account_ = ProgramAccount();
    // The program (as nobody) must reach the cases' folders.
    ::chmod(root_.path().c_str(), 0755);
  }

  // A signed-in user's data root, then one launch, so that the program and
  // its measurement engine have made every file they keep.
  void makePristine() {
    pristine_ = fs::path(root_.path()) / "pristine" / "home";
    fs::create_directories(pristine_);
    {
      const std::string previousRoot = platform::DataRoot::overriddenRoot();
      const std::string previousIdentifier = platform::DataRoot::applicationIdentifier();
      platform::DataRoot::overrideRoot(pristine_.string());
      auto info = platform::PropertyList::readFile(fs::path(FACILITY_PROGRAM).parent_path() / "Bundle/Info.plist");
      ASSERT_TRUE(info.ok() && info->find("CFBundleIdentifier"));
      platform::DataRoot::setApplicationIdentifier(*info->find("CFBundleIdentifier")->getString());
      auto& defaults = platform::UserDefaults::standard();
      (void)defaults.setBool(true, "isuserinvited");
      (void)defaults.setBool(true, "ispasswordset");
      (void)defaults.setInteger(7, "empid");
      (void)defaults.setString("kept@demo.test", "emailid");
      // Nothing answers there: the dashboard's requests fail at once.
      (void)defaults.setString("http://127.0.0.1:9", "serverurl");
      CoreDataManager::resetShared();
      auto record = LoginEntity::insertFromDictionary({{"empid", platform::Value(7)}});
      record->accesstoken = "token-7";
      record->logintype = "U";
      CoreDataManager::shared().mainManagedObjectContext().saveChanges();
      CoreDataManager::resetShared();
      KeychainHelper::shared().save("kept-secret", "sentinel");
      platform::DataRoot::setApplicationIdentifier(previousIdentifier);
      platform::DataRoot::overrideRoot(previousRoot);
    }
    if (account_) Chown(pristine_.parent_path(), *account_);
    int status = RunProgram(pristine_, account_, pristine_.parent_path() / "output.txt");
    if (account_ && status == kCannotDrop) {
      account_.reset();
      status = RunProgram(pristine_, account_, pristine_.parent_path() / "output.txt");
    }
    ASSERT_EQ(status, 0)
        << ReadAll(pristine_.parent_path() / "output.txt");
    // The signed-in user's root, and what the program and its engine made.
    EXPECT_EQ(testsupport::NotPrivate(pristine_), std::vector<std::string>{});
    for (const auto& entry : fs::recursive_directory_iterator(pristine_)) {
      if (entry.is_regular_file()) files_.push_back(fs::relative(entry.path(), pristine_).string());
    }
    std::sort(files_.begin(), files_.end());
  }

  // Copies the pristine root, damages the file, runs the program, and
  // gathers what a test checks.
  Outcome run(const std::string& file, Damage damage, int index) {
    Outcome outcome;
    outcome.file = file;
    outcome.damage = damage;
    const fs::path top = fs::path(root_.path()) / ("case" + std::to_string(index));
    const fs::path home = top / "home";
    fs::create_directories(top);
    fs::copy(pristine_, home, fs::copy_options::recursive);
    const fs::path target = home / file;
    outcome.path = target.string();
    const std::string good = ReadAll(target);
    std::string damaged = good;
    const auto versions = testsupport::DamagedVersionsOf(good);
    if (damage < Damage::kFolder) damaged = versions[static_cast<std::size_t>(damage)].bytes;
    if (damage == Damage::kDeep) damaged = testsupport::NestedXmlPlist(200000);
    if (damage == Damage::kExpanding) damaged = testsupport::SharedReferencesPlist(8, 16);
    if (damage == Damage::kNulText) {
      damaged = testsupport::BinaryPlist({"\xD1\x01\x02", "\x51k", std::string("\x53" "a\0b", 4)}, 1);
    }
    const fs::path outside = top / "outside";
    int lock = -1;
    if (damage == Damage::kFolder) {
      fs::remove(target);
      fs::create_directories(target / "inside");
    } else if (damage == Damage::kPipe) {
      fs::remove(target);
      ::mkfifo(target.c_str(), 0600);
    } else if (damage == Damage::kEndless) {
      fs::remove(target);
      fs::create_symlink("/dev/zero", target);
    } else if (damage == Damage::kLinkOut) {
      fs::remove(target);
      WriteAll(outside, good);
      fs::create_symlink(outside, target);
    } else if (damage == Damage::kLocked) {
      // flock locks of separate opens conflict, across processes too.
      lock = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    } else {
      WriteAll(target, damaged);
    }
    if (account_) Chown(top, *account_);
    if (damage == Damage::kUnreadable) fs::permissions(target, fs::perms::none);
    // Made after the walk above, as the user's own file elsewhere: readable by all.
    if (damage == Damage::kLinkOut) ::chmod(outside.c_str(), 0644);

    outcome.status = RunProgram(home, account_, top / "output.txt");
    if (lock >= 0) ::close(lock);
    if (damage == Damage::kLinkOut) {
      struct stat st {};
      outcome.outsideUntouched = ::stat(outside.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 && ReadAll(outside) == good;
    }
    outcome.output = ReadAll(top / "output.txt");
    std::istringstream log(ReadAll(top / "facility.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.find(target.string()) != std::string::npos) outcome.naming.push_back(line);
    }
    if (damage == Damage::kUnreadable) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    outcome.damagedLeftAsItWas = damage == Damage::kFolder ? fs::is_directory(target / "inside")
                                                           : fs::is_regular_file(target) && ReadAll(target) == damaged;
    const bool link = damage == Damage::kEndless || damage == Damage::kLinkOut;
    outcome.notAFileLeftAsItWas = damage == Damage::kPipe ? fs::is_fifo(fs::symlink_status(target))
                                  : link                  ? fs::is_symlink(fs::symlink_status(target))
                                                          : false;
    const fs::path corrupt = target.string() + ".corrupt";
    // Never read through a pipe or a link: it is what was put there.
    outcome.corruptCopyIsTheDamage = damage == Damage::kPipe ? fs::is_fifo(fs::symlink_status(corrupt))
                                     : link                  ? fs::is_symlink(fs::symlink_status(corrupt))
                                                             : fs::is_regular_file(corrupt) && ReadAll(corrupt) == damaged;
    for (const std::string& other : files_) {
      if (other == file || other.ends_with("-wal") || other.ends_with("-shm")) continue;
      outcome.othersKept[other] = Keeps(home / other, other);
    }
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (entry.path().filename().string().find(".corrupt") != std::string::npos) {
        // Lexically: fs::relative would follow a link set aside to its target.
        outcome.setAside.insert(entry.path().lexically_relative(home).string());
      }
    }
    outcome.notPrivate = testsupport::NotPrivate(home);
    fs::remove_all(top);
    return outcome;
  }

  platform::TemporaryDataRoot root_;
  std::optional<Account> account_;
  fs::path pristine_;
  std::vector<std::string> files_;
};

// Every SQLite store the data root holds, found by its header, is one the
// program knows, and each is opened through the one opener: by the login
// store and by the engine, started in this process on a copy of the root,
// and with nothing in any of them that the opener's checks find.
TEST_F(DamagedDataRootTest, EveryStoreOfTheRootIsOpenedThroughTheOneOpener) {
  makePristine();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> stores;
  for (const std::string& file : files_) {
    if (ReadAll(pristine_ / file).rfind(std::string("SQLite format 3\0", 16), 0) == 0) stores.push_back(file);
  }
  const std::string measurement = "Library/Application Support/Trivandel/Measurement/" +
                                  std::string(APMDatabase::kDatabaseName);
  const std::string experiments = "Library/Application Support/Trivandel/Measurement/" +
                                  std::string(APMEDatabase::kDatabaseName);
  std::vector<std::string> known = {"Library/Application Support/Facility.sqlite", measurement};
  // The experiments database is made once the engine has experiments.
  if (std::find(stores.begin(), stores.end(), experiments) != stores.end()) known.push_back(experiments);
  std::sort(known.begin(), known.end());
  EXPECT_EQ(stores, known);

  const fs::path copy = fs::path(root_.path()) / "opened" / "home";
  fs::create_directories(copy.parent_path());
  fs::copy(pristine_, copy, fs::copy_options::recursive);
  std::set<std::string> opened;
  std::mutex openedMu;
  platform::SqliteOpener::setOpenObserverForTesting([&](const std::string& path) {
    std::lock_guard<std::mutex> lock(openedMu);
    opened.insert(fs::path(path).lexically_relative(copy).string());
  });
  const std::string previousRoot = platform::DataRoot::overriddenRoot();
  const std::string previousIdentifier = platform::DataRoot::applicationIdentifier();
  platform::DataRoot::overrideRoot(copy.string());
  auto info = platform::PropertyList::readFile(fs::path(FACILITY_PROGRAM).parent_path() / "Bundle/Info.plist");
  ASSERT_TRUE(info.ok() && info->find("CFBundleIdentifier"));
  platform::DataRoot::setApplicationIdentifier(*info->find("CFBundleIdentifier")->getString());
  {
    platform::LogCapture log;
    CoreDataManager::resetShared();
    EXPECT_EQ(CoreDataManager::shared().loadError(), "");
    CoreDataManager::resetShared();
    auto config = std::make_shared<APMRemoteConfig>();
    APMEngineHooks::setRemoteConfigProvider([config] { return config; });
    APMError error;
    auto database = APMDatabase::initWithDatabaseName(APMDatabase::kDatabaseName, nullptr, &error);
    EXPECT_TRUE(database) << error.localizedDescription();
    if (database) database->close();
    EXPECT_TRUE(APMEDatabase::initWithPath(APMMeasurementPath(APMEDatabase::kDatabaseName)));
    APMMeasurementMonitor().waitForPendingWork();
    APMEngineHooks::reset();
    EXPECT_FALSE(log.contains("damaged")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("Deleting unusable")) << testing::PrintToString(log.lines());
  }
  platform::DataRoot::setApplicationIdentifier(previousIdentifier);
  platform::DataRoot::overrideRoot(previousRoot);
  platform::SqliteOpener::setOpenObserverForTesting({});
  for (const std::string& store : stores) {
    SCOPED_TRACE(store);
    EXPECT_EQ(opened.count(store), 1u) << testing::PrintToString(opened);
    // The program's stores hold nothing past the bounds the opener sets.
    sqlite3* db = nullptr;
    ASSERT_EQ(platform::SqliteOpener::open((pristine_ / store).string(), SQLITE_OPEN_READONLY,
                                           APMSqliteStore::kBounds, &db),
              SQLITE_OK);
    std::string problem;
    EXPECT_EQ(platform::SqliteOpener::valueProblem(db, &problem), SQLITE_OK);
    EXPECT_EQ(problem, "");
    sqlite3_close(db);
  }
}

TEST_F(DamagedDataRootTest, EveryStoredFileThroughEveryDamage) {
  makePristine();
  ASSERT_FALSE(HasFatalFailure());
  // Root reads any file: without an account to drop to, "unreadable" cannot
  // be made, and only that damage is left out.
  const bool unreadableMade = ::geteuid() != 0 || account_;
  if (!unreadableMade) {
    std::cerr << "DamagedDataRootTest: running as root and \"nobody\" is missing or cannot reach "
              << pristine_.string() << " or the program: the unreadable files are not tried\n";
  }
  for (const char* expected :
       {"Library/Application Support/Facility.sqlite", "Library/Keychains/keychain.plist",
        "Library/Device/identifierForVendor", "Library/Preferences/org.facility.Facility.plist",
        "Library/Preferences/com.trivandel.kvl.measurement.plist",
        "Library/Application Support/Trivandel/Measurement/trivandel-app-measurement.sql"}) {
    EXPECT_NE(std::find(files_.begin(), files_.end(), expected), files_.end()) << expected << " was not made";
  }
  std::map<std::string, std::set<std::string>> pristineKeeps;
  for (const std::string& file : files_) pristineKeeps[file] = Keeps(pristine_ / file, file);

  struct Job {
    std::string file;
    Damage damage;
  };
  std::vector<Job> jobs;
  auto companion = [](const std::string& file) {
    return file.ends_with("-wal") || file.ends_with("-shm") || file.ends_with("-journal");
  };
  for (const std::string& file : files_) {
    for (Damage damage : {Damage::kEmpty, Damage::kHalf, Damage::kFlipped, Damage::kGarbage, Damage::kFolder,
                          Damage::kUnreadable, Damage::kPipe, Damage::kEndless, Damage::kLinkOut, Damage::kDeep,
                          Damage::kExpanding, Damage::kNulText, Damage::kLocked}) {
      if (damage == Damage::kUnreadable && !unreadableMade) continue;
      // Companions that are there get what is no file below, with the rest.
      if (damage >= Damage::kPipe && companion(file)) continue;
      // Only property lists nest and share, and only their folders are locked.
      if ((damage == Damage::kDeep || damage == Damage::kExpanding || damage == Damage::kNulText ||
           damage == Damage::kLocked) &&
          !file.ends_with(".plist")) {
        continue;
      }
      jobs.push_back({file, damage});
    }
    // SQLite reads a database's journal before anything else: what is no
    // file in the place of any companion, there or not, must not hold it.
    if (file.ends_with(".sql") || file.ends_with(".sqlite")) {
      for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        for (Damage damage : {Damage::kPipe, Damage::kEndless, Damage::kLinkOut}) jobs.push_back({file + suffix, damage});
      }
    }
  }
  // Four launches at a time: each waits mostly on its own clock.
  std::vector<Outcome> outcomes(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) outcomes[i] = run(jobs[i].file, jobs[i].damage, int(i));
    });
  }
  for (auto& worker : workers) worker.join();

  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.file + " " + Name(o.damage));
    EXPECT_EQ(o.status, 0) << o.output;
    const bool notAFile = o.damage == Damage::kPipe || o.damage == Damage::kEndless || o.damage == Damage::kLinkOut;
    for (const auto& [other, kept] : o.othersKept) {
      // A folder in place of a database's journal keeps SQLite from opening
      // the database at all; what it holds is still in it.
      if (!notAFile && (o.file == other + "-wal" || o.file == other + "-shm" || o.file == other + "-journal")) continue;
      const auto& before = pristineKeeps[other];
      EXPECT_TRUE(std::includes(kept.begin(), kept.end(), before.begin(), before.end()))
          << other << " lost what it kept: " << testing::PrintToString(kept);
    }
    for (const std::string& aside : o.setAside) {
      EXPECT_EQ(aside.rfind(o.file, 0), 0u) << aside << " was set aside, not the damaged file";
    }
    // What was set aside or made anew is as private as the rest; so is what
    // the test itself made in the root (a folder in a file's place), once
    // the program has started on it.
    EXPECT_EQ(o.notPrivate, std::vector<std::string>{});
    EXPECT_TRUE(o.outsideUntouched) << "the file the link led to was changed";
    if (o.damage == Damage::kLocked) {
      // Reads go on; a write waits a while, then is logged once and lost.
      EXPECT_LE(o.naming.size(), 1u) << testing::PrintToString(o.naming);
      for (const std::string& line : o.naming) {
        EXPECT_NE(line.find("cannot write " + o.path + ": cannot lock"), std::string::npos) << line;
      }
      EXPECT_TRUE(o.setAside.empty()) << testing::PrintToString(o.setAside);
      continue;
    }
    // A companion that is no file is set aside by the file rule, the
    // engine's too.
    if (EngineDatabase(o.file) && (o.file.ends_with(".sql") || !notAFile)) {
      // The engine deletes a ruined database and makes it anew, and keeps
      // one it cannot open; either way one line names the file. An empty
      // file is an empty database to SQLite; SQLite's companions are its own.
      if (o.file.ends_with(".sql") && o.damage != Damage::kEmpty) {
        const bool kept = o.damage == Damage::kFolder || o.damage == Damage::kUnreadable;
        const std::string line = kept ? "Cannot open database file; keeping it as it is. Path, reason: " + o.path
                                      : "Deleting unusable database file. Path, reason: " + o.path;
        EXPECT_EQ(std::count_if(o.naming.begin(), o.naming.end(),
                                [&](const std::string& l) { return l.find(line) != std::string::npos; }),
                  1)
            << testing::PrintToString(o.naming);
        if (kept) {
          EXPECT_TRUE(o.damagedLeftAsItWas) << "left as it was";
        }
      }
      continue;
    }
    // One line reports the file, what is wrong and what became of it; a
    // reader that fails because of it may say so (its reason naming the
    // file), but no line repeats.
    // The login store with a pipe or a link in its place may come back with
    // the record: it is left as it is, as an unreadable one is, and never
    // opened through the link.
    const bool loginStore = o.file.ends_with("Facility.sqlite");
    const bool leftInPlace = o.damage == Damage::kFolder || o.damage == Damage::kUnreadable || (loginStore && notAFile);
    const std::string report = !leftInPlace ? o.path + " is damaged"
                               : o.damage == Damage::kFolder ? "cannot read " + o.path + ": Is a directory"
                               : o.damage == Damage::kPipe   ? "cannot read " + o.path + ": it is no regular file"
                               : notAFile                    ? "cannot read " + o.path + ": it is a symbolic link"
                                                             : "cannot read " + o.path + ": Permission denied";
    EXPECT_EQ(std::count_if(o.naming.begin(), o.naming.end(),
                            [&](const std::string& line) { return line.starts_with(report); }),
              1)
        << testing::PrintToString(o.naming);
    EXPECT_EQ(std::set<std::string>(o.naming.begin(), o.naming.end()).size(), o.naming.size())
        << testing::PrintToString(o.naming);
    if (leftInPlace && notAFile) {
      EXPECT_TRUE(o.notAFileLeftAsItWas) << "left as it was";
    } else if (leftInPlace) {
      EXPECT_TRUE(o.damagedLeftAsItWas) << "left as it was";
    } else {
      EXPECT_TRUE(o.corruptCopyIsTheDamage) << "the damaged bytes are kept aside";
    }
  }
}

}  // namespace
