// The fetch scheduler on the manual clock: when it arms the next fetch, how
// answers move the ladder, its start, and blocks that throw.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analytics/Engine/Support/APMAlarm.h"
#include "Analytics/Storage/Experiments/APMETaskManager.h"
#include "Analytics/Storage/Experiments/APMETaskManagerDelegate.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/Application.h"
#include "tests/Analytics/Storage/Experiments/ManagerFixture.h"

namespace experimentstest {
namespace {

// Runs the scheduler that fetches experiments on a manual clock, with times in seconds. Most
// scheduling tests write the last success, failure and back-off times to storage, let the task
// manager work on its worker queue, and compare the alarm's time with kNow plus an offset. Other
// tests follow the start, damaged files, termination and throwing blocks, or turn server responses
// into error codes and snapshots. The alarm and the database belong to the worker queue's work, so
// tests go through that queue or drain it before they look at results.
constexpr double kHour = 3600;

// Turns down every fetch and counts the starts it is told of, so a test can tell a completed start
// from a failed one and let the alarm fire without a request.
class Postponing : public APMETaskManagerDelegate {
 public:
  bool taskManagerShouldFetchExperiments(APMETaskManager&) override { return false; }
  void taskManagerDidStartWithActivatedSnapshots(APMETaskManager&, const std::vector<APMESnapshot>&,
                                                 const std::vector<APMESnapshot>&,
                                                 const std::vector<APMESnapshot>&) override {
    ++starts;
  }
  int starts = 0;
};

class TaskManagerTest : public ManagerFixture {
 protected:
  // An absolute time on the manual clock, or none when no alarm is set.
  std::optional<double> Armed() { return alarm_->scheduledTimestamp(); }
  // Scheduling has to run on the worker queue; the synchronous dispatch means the alarm is settled
  // when this returns.
  void Schedule() {
    taskManager_->dispatchSyncOnWorkerQueue([&] { taskManager_->scheduleFetchingExperimentsOnWorkerQueue(); });
  }
  // No value removes the key instead of writing 0, because the scheduler treats a missing time as
  // "never happened".
  void Store(const char* key, std::optional<double> value) {
    if (value) {
      storage_->setDouble(*value, key);
    } else {
      storage_->removeObjectForKey(key);
    }
  }
  std::optional<double> Stored(const char* key) {
    auto value = storage_->objectForKey(key);
    if (!value) return std::nullopt;
    return value->getDouble();
  }
};

// Each row sets up stored times and checks when the next fetch comes. With no failure it is due
// four hours after the last success; after failures it follows rungs that are also counted from
// that success.
TEST_F(TaskManagerTest, TheNextFetchFollowsTheLadder) {
  struct Case {
    const char* what;
    // Offsets in seconds from kNow, negative for the past; an empty one means the time isn't
    // stored.
    std::optional<double> success, failure, backoff;
    bool madeInitialFetch;
    std::optional<double> preArmed;  // seconds from now
    std::optional<double> armed;     // expected, seconds from now; none: nothing armed
    int code;                        // also reported, 0 for none
  };
  // A success an hour ago leaves 4 - 1 = 3 hours; one from 30 hours ago is overdue, so the first
  // fetch comes after 10 seconds. After a failure the first rung is 4.5 hours from the success:
  // with the success 10 seconds ago that is 16200 - 10 seconds. A failure 5 hours after the
  // success is past that rung and gets the one at 5.5 hours, half an hour away. A back-off holds
  // for 12 hours and then no longer counts. A success an hour ahead is treated as one an hour ago.
  const std::vector<Case> cases = {
      {"first, success an hour ago", -kHour, {}, {}, false, {}, 3 * kHour, 0},
      {"first, never a success", {}, {}, {}, false, {}, 10, 0},
      {"first, success long ago", -30 * kHour, {}, {}, false, {}, 10, 0},
      {"later, no failure", -kHour, {}, {}, true, {}, 3 * kHour, 0},
      {"failure 5 h after the success", -5 * kHour, 0, {}, true, {}, 0.5 * kHour, 0},
      {"failure right after the success", -10, -5, {}, true, {}, 4 * kHour + 1800 - 10, 0},
      {"never a success, failure now", {}, 0, {}, true, {}, 1800, 0},
      {"last rung reached", -36 * kHour, -0.5 * kHour, {}, true, {}, {}, 820024},
      {"503 or 429 holds for 12 hours", -kHour, 0, 0, true, {}, 12 * kHour, 0},
      {"back-off older than 12 hours", -kHour, 0, -13 * kHour, true, {}, 3.5 * kHour, 0},
      {"success in the future is mirrored", kHour, {}, {}, true, {}, 3 * kHour, 0},
      {"an earlier alarm stays", {}, {}, {}, false, 5, 5, 820017},
      {"a later alarm is replaced", {}, {}, {}, false, 100, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Relaunched for each row, so that no alarm from the row before takes part; an alarm that is
    // due earlier would win over the new time.
    Relaunch();
    Forget();
    Store(APMETaskManager::kSuccessTimestampKey, c.success ? std::optional<double>(kNow + *c.success) : std::nullopt);
    Store(APMETaskManager::kFailureTimestampKey, c.failure ? std::optional<double>(kNow + *c.failure) : std::nullopt);
    Store(APMETaskManager::kBackoffTimestampKey, c.backoff ? std::optional<double>(kNow + *c.backoff) : std::nullopt);
    taskManager_->setHasMadeInitialFetch(c.madeInitialFetch);
    // Only the time of this alarm matters, so its block is empty. One due in 5 seconds is kept
    // over the computed 10, and one due in 100 gives way.
    if (c.preArmed) alarm_->runAfterDelay(*c.preArmed, [] {});
    Schedule();
    if (c.armed) {
      ASSERT_TRUE(Armed());
      EXPECT_DOUBLE_EQ(*Armed(), kNow + *c.armed);
    } else {
      EXPECT_FALSE(Armed());
      // At the end of the ladder the stored success, 36 hours old in that row, is removed as well.
      // The next launch then finds no success, which is the case that fetches after 10 seconds.
      EXPECT_FALSE(Stored(APMETaskManager::kSuccessTimestampKey));
    }
    if (c.code != 0) {
      EXPECT_TRUE(Reported(c.code));
    }
  }
}

// Feeds one answer to the response handler and checks both the new alarm and which of the three
// times were written.
TEST_F(TaskManagerTest, AnswersMoveTheLadder) {
  struct Case {
    const char* what;
    std::optional<long> status;  // none: no response at all
    double armed;                // seconds from the answer
    // True where the answer must have stored the current time under that key.
    bool failure, backoff, success;
  };
  // The last success is an hour old. A 500 or no response arms the 4.5-hour rung, 3.5 hours away;
  // 429 and 503 also store a back-off and wait 12 hours. A success without a body still counts and
  // restarts the four hours from now.
  const std::vector<Case> cases = {
      {"429", 429, 12 * kHour, true, true, false},
      {"503", 503, 12 * kHour, true, true, false},
      {"500", 500, 3.5 * kHour, true, false, false},
      {"no response", std::nullopt, 3.5 * kHour, true, false, false},
      {"204 without body", 204, 4 * kHour, false, false, true},
      {"200 without body", 200, 4 * kHour, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relaunch();
    Store(APMETaskManager::kSuccessTimestampKey, kNow - kHour);
    // A failure and back-off of long ago, which a success clears.
    Store(APMETaskManager::kFailureTimestampKey, kNow - 20 * kHour);
    Store(APMETaskManager::kBackoffTimestampKey, kNow - 20 * kHour);
    taskManager_->setHasMadeInitialFetch(true);
    std::optional<platform::TVUHTTPResponse> response;
    // Without a status the response stays empty, which stands for a request that got no answer.
    if (c.status) response = platform::TVUHTTPResponse{*c.status, "", {}, -1};
    taskManager_->dispatchSyncOnWorkerQueue(
        [&] { taskManager_->handleFetchingExperimentsResponse(response, std::nullopt, std::nullopt); });
    ASSERT_TRUE(Armed());
    EXPECT_DOUBLE_EQ(*Armed(), kNow + c.armed);
    // False both for a time left at its old value and for a removed key, so the removal after a
    // success is checked separately below.
    EXPECT_EQ(Stored(APMETaskManager::kFailureTimestampKey) == kNow, c.failure);
    EXPECT_EQ(Stored(APMETaskManager::kBackoffTimestampKey) == kNow, c.backoff);
    EXPECT_EQ(Stored(APMETaskManager::kSuccessTimestampKey) == kNow, c.success);
    if (c.success) {
      EXPECT_FALSE(Stored(APMETaskManager::kFailureTimestampKey));
      EXPECT_FALSE(Stored(APMETaskManager::kBackoffTimestampKey));
    }
  }
}

TEST_F(TaskManagerTest, AFetchThatIsNotWantedStillFiresAndPushesTheNextFourHoursOut) {
  auto delegate = std::make_shared<Postponing>();
  taskManager_->setDelegate(delegate);
  Start();
  EXPECT_EQ(delegate->starts, 1);
  ASSERT_TRUE(Armed());
  EXPECT_DOUBLE_EQ(*Armed(), kNow + 10);
  // Moves the clock onto the alarm, whose block runs and asks the delegate, which declines.
  ASSERT_TRUE(clock_->runFor(10));
  // The declined fetch is recorded as a success all the same, so the next one is due four hours
  // after this moment and not at once.
  EXPECT_EQ(Stored(APMETaskManager::kSuccessTimestampKey), kNow + 10);
  ASSERT_TRUE(Armed());
  EXPECT_DOUBLE_EQ(*Armed(), kNow + 10 + 4 * kHour);
}

TEST_F(TaskManagerTest, AFailedStartStillSchedules) {
  // A pending row due for automatic activation that does not read.
  const std::string path = APMMeasurementPath(APMEDatabase::kDatabaseName);
  // SQLite creates a missing file but not its folders, so the path up to the last slash has to
  // exist first.
  platform::FileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The row is due because its timestamp is 1, long before kNow, and it isn't marked as manually
  // activated. Its blob can't be decoded: both bytes have the continuation bit set, so the first
  // protobuf tag never ends.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE pending_snapshot_table ( sdk_name TEXT NOT NULL PRIMARY KEY, snapshotProto BLOB "
                         "NOT NULL, timestamp REAL NOT NULL, manually_activated INTEGER);"
                         "INSERT INTO pending_snapshot_table VALUES ('sdk', x'ffff', 1, 0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the start, so that the test's own connection is gone when the task manager opens
  // the same file.
  sqlite3_close(db);
  auto delegate = std::make_shared<Postponing>();
  taskManager_->setDelegate(delegate);
  Forget();
  Start();
  EXPECT_TRUE(Reported(820007));
  EXPECT_TRUE(Reported(820008));
  // The delegate isn't told of a start that failed, yet the first fetch is armed for the usual 10
  // seconds.
  EXPECT_EQ(delegate->starts, 0);
  ASSERT_TRUE(Armed());
  EXPECT_DOUBLE_EQ(*Armed(), kNow + 10);
}

TEST_F(TaskManagerTest, ADatabaseThatDoesNotOpenLeavesItIdle) {
  const std::string path = APMMeasurementPath(APMEDatabase::kDatabaseName);
  // A folder where the file should be.
  ASSERT_TRUE(platform::FileManager::defaultManager().createDirectoryAtPath(path, true).ok());
  Start();
  // Unlike a start that fails on a bad row, one without a database arms no fetch.
  EXPECT_FALSE(Armed());
  taskManager_->dispatchSyncOnWorkerQueue([&] { EXPECT_EQ(taskManager_->database(), nullptr); });
}

// The experiments suite is only read at the start; a damaged file is set
// aside there, with its line, as the engine's other suites' files are.
TEST_F(TaskManagerTest, TheStartSetsADamagedSuiteFileAside) {
  const std::string path = platform::UserDefaults::suite(APMETaskManager::kSuiteName).filePath();
  ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(path, "garbage").ok());
  // In place before the manager is made, so that a line logged at any point of its start is
  // caught.
  platform::LogCapture capture;
  auto manager = APMETaskManager::init();
  manager->startTaskManager();
  // An empty block run synchronously waits for the start's work queued before it.
  manager->dispatchSyncOnWorkerQueue([] {});
  EXPECT_TRUE(capture.contains(path + " is damaged"));
  EXPECT_FALSE(platform::FileManager::defaultManager().fileExistsAtPath(path));
  // This manager was made here and not by the fixture, so its alarm is cancelled by hand, on its
  // own queue, to keep it from firing later.
  manager->dispatchSyncOnWorkerQueue([&] { manager->alarm().cancel(); });
}

// The application's termination closes the database and arms nothing more.
TEST_F(TaskManagerTest, TerminationClosesTheDatabaseAndDisarmsTheFetch) {
  Start();
  ASSERT_TRUE(Armed());
  // Shows the database open beforehand, so the null below is the work of the termination.
  taskManager_->dispatchSyncOnWorkerQueue([&] { EXPECT_NE(taskManager_->database(), nullptr); });
  uikit::Application::shared().terminate();
  EXPECT_FALSE(Armed());
  taskManager_->dispatchSyncOnWorkerQueue([&] { EXPECT_EQ(taskManager_->database(), nullptr); });
}

TEST_F(TaskManagerTest, ABlockThatThrowsIsLoggedAndTheCallerGoesOn) {
  Forget();
  // The synchronous form does not rethrow onto the caller's thread.
  taskManager_->dispatchSyncOnWorkerQueue([] { throw std::runtime_error("sync"); });
  EXPECT_TRUE(Reported(820027));
  // Throws an int, so a handler that catches only std::exception would let it through.
  taskManager_->dispatchAsyncOnWorkerQueue([] { throw 7; });
  Drain();
  EXPECT_TRUE(Reported(820026));
  bool ran = false;
  // The queue still takes and runs blocks after two of them have thrown.
  taskManager_->dispatchSyncOnWorkerQueue([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(TaskManagerTest, SDKResponseStatusesBecomeErrorCodes) {
  auto response = std::make_shared<APMPBExperimentResponse>();
  std::vector<std::shared_ptr<APMPBSdkResponse>> list;
  // Covers the known statuses, one above them, a negative one and an error without a name.
  for (auto [name, status] : std::vector<std::pair<std::string, int32_t>>{
           {"ok", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"seven", 7}, {"", 2}, {"neg", -4}}) {
    auto sdk = std::make_shared<APMPBSdkResponse>();
    APMPBSetString(sdk.get(), 0, name);
    APMPBSetInt32(sdk.get(), 1, status);
    list.push_back(sdk);
  }
  APMPBSetMessageArray(response.get(), 1, list);
  auto errors = APMETaskManager::errorsFromExperimentResponse(response.get());
  ASSERT_TRUE(errors);
  std::map<std::string, int64_t> codes;
  for (const auto& [name, error] : *errors) {
    EXPECT_EQ(error.domain(), APMETaskManager::kErrorDomain);
    codes[name] = error.code();
  }
  // Statuses 1 to 3 become -(status + 1), so 2 gives -3, and other nonzero ones such as 7 and -4
  // give -1. Status 0 makes no entry, nor does a response with an empty name, which leaves no key
  // to file it under.
  EXPECT_EQ(codes, (std::map<std::string, int64_t>{{"one", -2}, {"two", -3}, {"three", -4}, {"seven", -1},
                                                   {"neg", -1}}));
  EXPECT_FALSE(APMETaskManager::errorsFromExperimentResponse(nullptr));
  EXPECT_FALSE(APMETaskManager::errorsFromExperimentResponse(std::make_shared<APMPBExperimentResponse>().get()));
  Forget();
  // Empty data gives no list at all and is reported, so a caller can tell it from a valid
  // response.
  EXPECT_FALSE(APMETaskManager::experimentSnapshotsFromData({}));
  EXPECT_TRUE(Reported(820025));
  EXPECT_FALSE(APMETaskManager::experimentSnapshotsFromExperimentResponse(nullptr));
}

TEST_F(TaskManagerTest, AnActivationWithoutNonZeroExperimentsDoesNotBringTheOldOneBackAfterARelaunch) {
  Start();
  auto client = Register("sdk", {{"a", APMPBNumber::numberWithInt(1)}, {"l", APMPBNumber::numberWithInt(1)}});
  APMError error;
  Fetched({Snapshot("sdk", {Experiment(4, {IntFlag("a", 2)})})});
  ASSERT_TRUE(client->activateLatestSnapshot(&error));
  // The second snapshot holds only experiment 0 and doesn't mention "a". Activating it must drop
  // experiment 4, which takes "a" from 2 back to its registered default of 1.
  Fetched({Snapshot("sdk", {Experiment(0, {IntFlag("l", 3)})})});
  ASSERT_TRUE(client->activateLatestSnapshot(&error));
  EXPECT_EQ(IntValue(client->valueForFlag("a")), 1);
  Relaunch();
  Start();
  // Registered again with the same defaults, so that "a" at 1 comes from the default and "l" at 3
  // from the stored activation. A leftover of experiment 4 in storage would show as "a" reading 2.
  client = Register("sdk", {{"a", APMPBNumber::numberWithInt(1)}, {"l", APMPBNumber::numberWithInt(1)}});
  EXPECT_EQ(IntValue(client->valueForFlag("a")), 1);
  EXPECT_EQ(IntValue(client->valueForFlag("l")), 3);
  EXPECT_EQ(manager_->activatedSnapshotStatusOfSDKName("sdk"), 0);
}

}  // namespace
}  // namespace experimentstest

namespace experimentstest {
namespace {

// Without a snapshot list, the snapshots are taken from field 2 of the SDK responses. A response's
// own name replaces the one inside its snapshot, so the same message comes out once as "outer" and
// once, from the unnamed response, as "inner".
TEST_F(TaskManagerTest, SDKResponsesNameTheirSnapshotsWhenThereIsNoSnapshotList) {
  auto proto = Snapshot("inner", {Experiment(3, {IntFlag("f", 1)})}).proto();
  auto named = std::make_shared<APMPBSdkResponse>();
  APMPBSetString(named.get(), 0, "outer");
  APMPBSetMessage(named.get(), 2, proto.get());
  auto unnamed = std::make_shared<APMPBSdkResponse>();
  APMPBSetMessage(unnamed.get(), 2, proto.get());
  auto response = std::make_shared<APMPBExperimentResponse>();
  APMPBSetMessageArray(response.get(), 1, std::vector<std::shared_ptr<APMPBSdkResponse>>{named, unnamed});
  auto bytes = response->protoBuffer();
  ASSERT_TRUE(bytes);
  auto snapshots = APMETaskManager::experimentSnapshotsFromData(*bytes);
  ASSERT_TRUE(snapshots);
  std::vector<std::string> names;
  for (const auto& snapshot : *snapshots) names.push_back(snapshot.SDKName());
  EXPECT_EQ(names, (std::vector<std::string>{"outer", "inner"}));

  // A snapshot list wins over the SDK responses.
  APMPBSetMessageArray(response.get(), 0, std::vector<std::shared_ptr<APMPBSnapshot>>{Snapshot("listed", {}).proto()});
  // The SDK responses are still in field 1, yet only the listed snapshot comes back; the two
  // sources aren't merged. This call takes the message directly, while the one above went through
  // the encoded bytes.
  snapshots = APMETaskManager::experimentSnapshotsFromExperimentResponse(response.get());
  ASSERT_TRUE(snapshots);
  ASSERT_EQ(snapshots->size(), 1u);
  EXPECT_EQ(snapshots->front().SDKName(), "listed");
}

}  // namespace
}  // namespace experimentstest
