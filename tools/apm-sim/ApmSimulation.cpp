/*
 * Plays a JSON scenario against the real measurement engine under a manual clock and writes what
 * the engine logs, sends and stores to one stream. run() has prepare() set up the clock, the log
 * capture, the service and the app's surroundings before the engine starts, then hands the steps
 * to step() in order. Steps that can cause network traffic, such as advance, upload and drain,
 * settle through quiet() before they end. The State object is shared by all of this, and its two
 * counters mark how far the log lines and requests have been printed, so that each print adds just
 * the new ones.
 */
#include "ApmSimulation.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Measurement/APMMeasurement.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMConsentSettingsUtil.h"
#include "Analytics/Engine/Support/APMInfoPlistFileUtil.h"
#include "Analytics/Engine/Support/APMScheduler.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Analytics/Storage/Identity/APMPlatformIdentitySupport.h"
#include "Platform/AdSupport/ASIdentifierManager.h"
#include "Platform/AppTrackingTransparency/ATTrackingManager.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Network/NetworkReachabilityManager.h"
#include "Platform/Runtime/ClassRegistry.h"
#include "Platform/Runtime/Deployment.h"
#include "Platform/Runtime/ProcessInfo.h"
#include "Platform/TrivandelUtilities/TVULogger.h"
#include "Platform/TrivandelUtilities/TVUNetwork.h"
#include "tests/support/MeasurementCollector.h"
#include "tests/support/MeasurementConfigBuilder.h"

namespace {

using json = nlohmann::json;
using platform::Status;
using platform::Value;
using testsupport::MeasurementCollector;

constexpr const char* kDefaultAppID = "1:1234567890:ios:00aa11bb22cc";
constexpr double kDefaultStart = 1700000000.0;
// A held reply is waited for this long (real seconds) before the run goes on.
constexpr double kReplyWaitSeconds = 120;
// Bounds the loops of both quiet() and drain(), so a scenario whose uploads keep failing ends with
// a failed drain instead of running on.
constexpr int kMaxDrainRounds = 50;

// The configuration the internal collector serves: the app ID and the
// scenario's settings.
std::string ConfigurationBody(const std::string& appID,
                              const std::vector<std::pair<std::string, std::string>>& settings) {
  return measurement_config::ConfigBuilder(appID).version(1).settings(settings).bytes();
}

// Integers and fractions stay apart: 3 becomes an int64_t value and 3.5 a double. Booleans, null,
// arrays, objects and non-finite numbers give nullopt, which step() reports as a bad parameter.
std::optional<APMParameterObject> ParameterValue(const json& value) {
  if (value.is_string()) return APMParameterObject(Value(value.get<std::string>()));
  if (value.is_number_integer()) return APMParameterObject(Value(value.get<int64_t>()));
  if (value.is_number_float() && std::isfinite(value.get<double>())) {
    return APMParameterObject(Value(value.get<double>()));
  }
  return std::nullopt;
}

}  // namespace

// Members are destroyed from the bottom up, so this reference to the engine goes before the
// collector and the clock it works with. The pointers stay null until prepare() reaches them,
// which is why the print methods check the capture and the collector first.
struct ApmSimulation::State {
  std::shared_ptr<platform::ManualClock> clock;
  std::unique_ptr<MeasurementCollector> collector;  // none with an outside service
  std::unique_ptr<platform::LogCapture> capture;
  std::size_t linesPrinted = 0;
  std::size_t requestsPrinted = 0;
  std::shared_ptr<std::atomic<bool>> reachable = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<platform::NetworkReachabilityManager> reachability;
  std::shared_ptr<APMMeasurement> engine;
};

ApmSimulation::ApmSimulation(std::ostream& out) : out_(out), state_(std::make_unique<State>()) {}

// A request may still be waiting on a reply marked "hold"; the held ones are let go before the
// collector is destroyed. There is no collector when the service came from the deployment or
// prepare() failed early.
ApmSimulation::~ApmSimulation() {
  if (state_->collector) state_->collector->releaseHeld();
}

// Stops at the first failure, and then the closing "== end" part with the stored rows is left out.
// A scenario without "steps" is valid: the engine starts and the closing part follows directly.
Status ApmSimulation::run(const json& scenario) {
  if (!scenario.is_object()) return Status::InvalidArgument("the scenario is not a JSON object");
  Status prepared = prepare(scenario);
  // Printed before the result is looked at, so that a failed start still shows what was logged on
  // the way.
  printNewLogLines();
  if (!prepared.ok()) return prepared;
  const json steps = scenario.value("steps", json::array());
  if (!steps.is_array()) return Status::InvalidArgument("steps must be an array");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    out_ << "== step " << i + 1 << ": " << steps[i].dump() << "\n";
    Status status = step(steps[i]);
    printNewLogLines();
    printNewBatches();
    // The step's output is already out by now, so the lines leading to the failure can be read.
    // Numbers count from 1 as in the headings: an unknown second step gives "step 2: unknown
    // step".
    if (!status.ok()) return Status::InvalidArgument("step " + std::to_string(i + 1) + ": " + status.message());
  }
  out_ << "== end\n";
  printRows();
  printNewBatches();
  return Status::OK();
}

// The order matters. The app ID, start time and settings are checked before anything process-wide
// changes; the clock, service, bundle, identity classes and reachability must then be in place
// before the engine is created, since it may use them as soon as it starts.
Status ApmSimulation::prepare(const json& scenario) {
  const std::string appID = scenario.value("appID", std::string(kDefaultAppID));
  if (appID.empty()) return Status::InvalidArgument("appID must not be empty");
  const json start = scenario.value("start", json(kDefaultStart));
  if (!start.is_number() || !std::isfinite(start.get<double>())) {
    return Status::InvalidArgument("start must be a finite number");
  }
  std::vector<std::pair<std::string, std::string>> settings;
  const json settingsJson = scenario.value("settings", json::object());
  if (!settingsJson.is_object()) return Status::InvalidArgument("settings must be an object");
  for (const auto& [key, value] : settingsJson.items()) {
    if (value.is_string()) {
      settings.emplace_back(key, value.get<std::string>());
    } else if (value.is_number_integer() || value.is_boolean()) {
      // Settings travel as text: true becomes "1", false "0" and 30 "30". A fraction such as 1.5
      // fits neither branch and is refused.
      settings.emplace_back(key, value.is_boolean() ? (value.get<bool>() ? "1" : "0") : value.dump());
    } else {
      return Status::InvalidArgument("setting " + key + " must be text, an integer or a boolean");
    }
  }

  state_->clock = std::make_shared<platform::ManualClock>(start.get<double>());
  // The clock becomes the process-wide one before the engine exists, so engine and scenario share
  // one time. step() also stamps its events through platform::Clock.
  platform::Clock::setCurrent(state_->clock);
  if (!platform::DataRoot::createDirectories().ok()) return Status::IOError("cannot create the data root");
  state_->capture = std::make_unique<platform::LogCapture>(false);

  // The service: the deployment's, else a collector of our own.
  auto& process = platform::ProcessInfo::processInfo();
  // A variable that is set but empty counts as no deployment. With a real one, the scenario's
  // settings are checked but not served, its "replies" are not read, and no requests are printed,
  // as there is no collector to record them.
  const auto deployment = process.environmentValue(platform::Deployment::kEnvironmentVariable);
  if (deployment && !deployment->empty()) {
    out_ << "service: " << platform::Deployment::measurementServiceHost() << " (from the deployment)\n";
  } else {
    state_->collector = std::make_unique<MeasurementCollector>();
    if (!state_->collector->start()) return Status::IOError("the collector did not start");
    MeasurementCollector::Reply config;
    config.status = 200;
    config.body = ConfigurationBody(appID, settings);
    // Configuration fetches have this default reply, so a scenario needs "replies" just for the
    // exchanges it wants to go differently.
    state_->collector->setDefaultReply(MeasurementCollector::Route::kConfig, config);
    const json replies = scenario.value("replies", json::array());
    if (!replies.is_array()) return Status::InvalidArgument("replies must be an array");
    for (const auto& r : replies) {
      if (!r.is_object()) return Status::InvalidArgument("each reply must be an object");
      const std::string route = r.value("route", std::string("upload"));
      if (route != "upload" && route != "config") return Status::InvalidArgument("route must be upload or config");
      MeasurementCollector::Reply reply;
      reply.status = r.value("status", 204);
      reply.hold = r.value("hold", false);
      // The status is 204 unless given, on both routes. A configuration reply with 200 or 204
      // carries the same body as the default one, while one with 503, say, goes out with an empty
      // body.
      if (route == "config" && (reply.status == 200 || reply.status == 204)) reply.body = config.body;
      state_->collector->queueReply(
          route == "upload" ? MeasurementCollector::Route::kUpload : MeasurementCollector::Route::kConfig, reply);
    }
    // The address and certificate file come from the running collector, so the list can be written
    // only after its start.
    const std::string path = platform::DataRoot::temporaryDirectory() + "/apm-sim-deployment.plist";
    Value::Dictionary values{
        {platform::Deployment::kMeasurementServiceHostKey, Value(state_->collector->hostAndPort())},
        {platform::Deployment::kTrustedCertificatesFileKey, Value(state_->collector->certificateFile())}};
    if (!platform::PropertyList::writeFile(path, Value(values)).ok()) {
      return Status::IOError("cannot write the deployment list");
    }
    // The variable has to point to the new list before the reset, so that the deployment read
    // afterwards is this one.
    process.setEnvironmentValueForTesting(platform::Deployment::kEnvironmentVariable, path);
    platform::Deployment::resetForTesting();
    out_ << "service: the collector at " << state_->collector->hostAndPort() << "\n";
  }

  // The app around the engine: its bundle, its service file, the identity's
  // platform parts.
  platform::Bundle::main().setInfoDictionaryOverride(Value::Dictionary{
      {"CFBundleIdentifier", Value("com.facility.apm-sim")},
      {"CFBundleShortVersionString", Value("1.0")},
      {"CFBundleVersion", Value("1.0.0")},
  });
  // The service file carries the same app ID that the engine is initialised with below. It is
  // written, and its folder made known, before the engine is created.
  const std::string resources = platform::DataRoot::temporaryDirectory() + "/apm-sim-resources";
  if (!platform::FileManager::defaultManager().createDirectoryAtPath(resources, true).ok() ||
      !platform::PropertyList::writeFile(
           resources + "/" + APMInfoPlistFileUtil::kResourceName + "." + APMInfoPlistFileUtil::kResourceType,
           Value(Value::Dictionary{{"TRIVANDEL_APP_ID", Value(appID)}}))
           .ok()) {
    return Status::IOError("cannot write the service configuration file");
  }
  APMInfoPlistFileUtil::setEngineResourcesBundlePath(resources);
  apptrackingtransparency::RegisterAppTrackingTransparency();
  adsupport::RegisterAdSupport();
  // std::any gives back a value only under the exact type it was stored with, so the pointer is
  // converted to the APMIdentitySupport interface before it is wrapped. Storing the derived
  // pointer would make a cast to the interface pointer fail.
  platform::ClassRegistry::shared().registerClass(APMPlatformIdentitySupport::kClassName, [] {
    return std::any(std::shared_ptr<APMIdentitySupport>(std::make_shared<APMPlatformIdentitySupport>()));
  });

  const bool verbose = scenario.value("verbose", false);
  APMMeasurementMonitor().setLogLevel(verbose ? 8 : 7);
  APMMeasurementMonitor().setVerboseLoggingEnabled(verbose);
  platform::TVUSetLoggerLevel(platform::kTVULoggerLevelDebug);

  // Reachability follows the scenario's "reachable" steps.
  auto reachable = state_->reachable;
  // The status closure holds its own share of the flag, so a manager created after a "reachable"
  // step reports the state set by that step. The latest manager is kept in the state so that
  // step() can push changes into it.
  auto* state = state_.get();
  platform::NetworkReachabilityManager::setFactory([reachable, state] {
    auto manager = std::make_shared<platform::NetworkReachabilityManager>([reachable] {
      return reachable->load() ? platform::ReachabilityStatus::kReachableEthernetOrWiFi
                               : platform::ReachabilityStatus::kNotReachable;
    });
    state->reachability = manager;
    return manager;
  });

  APMMeasurement::initializeSharedInstanceWithAppID(appID, true, false, {});
  state_->engine = APMMeasurement::sharedInstance();
  if (!state_->engine) return Status::FailedPrecondition("the engine was not created");
  // The start runs on the worker queue; its first vendor-ID read needs the main loop.
  if (!state_->clock->runUntil([] { return APMEngineHooks::engineIsEnabled(); }, 30)) {
    return Status::FailedPrecondition("the engine did not start");
  }
  // Lets the work queued by the start finish, so that the first step meets an engine at rest.
  state_->clock->runUntilIdle();
  out_ << "engine: started for " << appID << "\n";
  return Status::OK();
}

// The first key found, in the order of the branches below, decides the step, so one with both
// "log" and "advance" just logs. For "upload", "drain" and "rows" the key's presence is enough and
// its value is not read.
Status ApmSimulation::step(const json& step) {
  if (!step.is_object()) return Status::InvalidArgument("a step must be an object");
  auto& engine = *state_->engine;
  if (step.contains("log")) {
    if (!step["log"].is_string()) return Status::InvalidArgument("log names an event");
    const std::string name = step["log"].get<std::string>();
    APMParameterObjects parameters;
    const json given = step.value("parameters", json::object());
    if (!given.is_object()) return Status::InvalidArgument("parameters must be an object");
    for (const auto& [key, value] : given.items()) {
      auto parameter = ParameterValue(value);
      if (!parameter) return Status::InvalidArgument("parameter " + key + " must be text or a finite number");
      parameters.emplace(key, std::move(*parameter));
    }
    // A name with a leading underscore, or an empty one, is logged as not public: "level_up" is
    // public, "_level_up" is not.
    const bool isPublic = !name.empty() && name[0] != '_';
    engine.logEvent(
        APMEvent::initWithOrigin("app", isPublic, name, platform::Clock::nowSeconds(), 0, std::move(parameters)));
    state_->clock->runUntilIdle();
    return Status::OK();
  }
  if (step.contains("advance")) {
    // Written as a negated >= so that NaN is refused too, since every comparison with it is false.
    // Infinity passes this test and is caught by isfinite. Zero is allowed.
    if (!step["advance"].is_number() || !(step["advance"].get<double>() >= 0) ||
        !std::isfinite(step["advance"].get<double>())) {
      return Status::InvalidArgument("advance takes a finite number of seconds, not negative");
    }
    state_->clock->runFor(step["advance"].get<double>());
    // Time that passes can set off uploads, so the step waits for their replies. A missing reply
    // is noted in the output but does not fail the step.
    quiet();
    return Status::OK();
  }
  if (step.contains("upload")) {
    // The block holds a weak reference, so a queued upload does not keep the engine alive and does
    // nothing once it is gone. uploadData() is called on the worker queue, not on this thread.
    std::weak_ptr<APMMeasurement> weak = state_->engine;
    engine.scheduler()->scheduleOnWorkerQueueBlockID("ApmSimulation:1", [weak] {
      if (auto self = weak.lock()) self->uploadData();
    });
    quiet();
    return Status::OK();
  }
  if (step.contains("drain")) {
    return drain() ? Status::OK() : Status::FailedPrecondition("the queue did not drain");
  }
  if (step.contains("reachable")) {
    if (!step["reachable"].is_boolean()) return Status::InvalidArgument("reachable takes true or false");
    const bool reachable = step["reachable"].get<bool>();
    // The flag is stored before the manager is told, so asking for the status and being notified
    // of it agree. Without a manager yet, the flag alone is enough, as a later one reads it.
    state_->reachable->store(reachable);
    if (state_->reachability) {
      state_->reachability->inject(reachable ? platform::ReachabilityStatus::kReachableEthernetOrWiFi
                                             : platform::ReachabilityStatus::kNotReachable);
    }
    // The engine's network takes up the change on its own time; the clock runs until it agrees
    // with the scenario, within a limit of 10.
    state_->clock->runUntil([&] { return engine.network()->isNetworkConnected() == reachable; }, 10);
    state_->clock->runUntilIdle();
    return Status::OK();
  }
  if (step.contains("consent")) {
    if (!step["consent"].is_object()) return Status::InvalidArgument("consent takes an object");
    APMConsentSettingsUtil::Settings settings;
    for (const auto& [type, status] : step["consent"].items()) {
      if (!status.is_string()) return Status::InvalidArgument("consent " + type + " must be text");
      settings[type] = Value(status.get<std::string>());
    }
    // Reached after all entries have passed the check, so a bad one leaves the consent settings as
    // they were.
    APMConsentSettingsUtil::setConsentSettings(settings);
    state_->clock->runUntilIdle();
    return Status::OK();
  }
  if (step.contains("rows")) {
    printRows();
    return Status::OK();
  }
  return Status::InvalidArgument("unknown step");
}

// Returns true once no upload is in progress and the engine reports no pending request. Both are
// needed: a finished reply may lead the engine to start another request, and then the next round
// waits again. False means that a reply did not come in time or that the rounds ran out.
bool ApmSimulation::quiet() {
  auto& clock = *state_->clock;
  auto engine = state_->engine;
  for (int round = 0; round < kMaxDrainRounds; ++round) {
    if (!clock.runUntil([&] { return !engine->network()->hasUploadInProgress(); }, kReplyWaitSeconds)) {
      out_ << "no reply within " << kReplyWaitSeconds << " s\n";
      return false;
    }
    clock.runUntilIdle();
    // The engine's flag is read on its worker queue; the main loop turns meanwhile.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Both flags live on the heap and are shared with the block, because it may run after the wait
    // below has given up and this round's locals are gone.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    engine->scheduler()->scheduleOnWorkerQueueBlockID("ApmSimulation:2", [engine, answered, pending] {
      // The result is stored before the answer is announced; in the other order the waiting side
      // could see the answer and still read the initial false.
      pending->store(engine->isNetworkRequestPending());
      answered->store(true);
    });
    clock.runUntil([&] { return answered->load(); }, 30);
    if (!pending->load()) return true;
  }
  return false;
}

// Alternates between waiting for quiet and asking for another upload until both tables are empty.
// With 2 rows in queue and 3 in raw_events the sum is 5, so another upload is scheduled; at 0 it
// is done.
bool ApmSimulation::drain() {
  const std::string path = APMMeasurementPath(APMDatabase::kDatabaseName);
  auto remaining = [&path]() -> int64_t {
    sqlite3* db = nullptr;
    // Stays -1 when the database cannot be opened or queried, which keeps an unreadable database
    // from passing for an empty one.
    int64_t rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The engine may hold a lock on the same file; SQLite then retries for up to 5000 ms before
      // it reports busy.
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM queue) + (SELECT count(*) FROM raw_events)", -1,
                             &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        rows = sqlite3_column_int64(statement, 0);
      }
      sqlite3_finalize(statement);
    }
    // Runs after a failed open as well, since SQLite can hand back a handle even then and it has
    // to be released.
    sqlite3_close(db);
    return rows;
  };
  for (int round = 0; round < kMaxDrainRounds; ++round) {
    // Comes before the count, so that the upload asked for in the previous round has had its reply
    // and the engine could update its rows.
    if (!quiet()) return false;
    if (remaining() == 0) return true;
    std::weak_ptr<APMMeasurement> weak = state_->engine;
    state_->engine->scheduler()->scheduleOnWorkerQueueBlockID("ApmSimulation:3", [weak] {
      if (auto self = weak.lock()) self->uploadData();
    });
    // Printing in every round keeps the output in step with the retries. The upload just scheduled
    // may not have run yet; its lines then appear in a later round or when run() prints after the
    // step.
    printNewLogLines();
    printNewBatches();
  }
  return false;
}

void ApmSimulation::printNewLogLines() {
  if (!state_->capture) return;
  // Messages still queued in the monitor would be missing from the capture, so they are let
  // through before the lines are read.
  APMMeasurementMonitor().waitForPendingWork();
  const auto lines = state_->capture->lines();
  // The capture returns all its lines from the start. With 5 printed and 8 captured, indexes 5 to
  // 7 are written and the counter moves to 8.
  for (std::size_t i = state_->linesPrinted; i < lines.size(); ++i) out_ << "log: " << lines[i] << "\n";
  state_->linesPrinted = lines.size();
}

// Request numbers count from 1 over the whole run and across both routes, so an upload that
// follows two configuration fetches is request 3. A body that does not parse as a batch is shown
// with its error, and the run goes on.
void ApmSimulation::printNewBatches() {
  if (!state_->collector) return;
  const auto requests = state_->collector->requests();
  for (std::size_t i = state_->requestsPrinted; i < requests.size(); ++i) {
    const auto& request = requests[i];
    if (request.route == MeasurementCollector::Route::kConfig) {
      out_ << "request " << i + 1 << ": configuration fetch " << request.target << "\n";
      continue;
    }
    if (request.route != MeasurementCollector::Route::kUpload) {
      out_ << "request " << i + 1 << ": " << request.method << " " << request.target << "\n";
      continue;
    }
    out_ << "request " << i + 1 << ": upload of " << request.body.size() << " bytes\n";
    if (request.batch) {
      out_ << testsupport::MeasurementBatchReader::describe(*request.batch);
    } else {
      out_ << "  does not read as a batch: " << request.batchError << "\n";
    }
  }
  state_->requestsPrinted = requests.size();
}

// Reads through a read-only connection of its own, so showing the rows cannot change what the
// engine has stored. A database that does not open is noted in the output and is not a failure of
// the step.
void ApmSimulation::printRows() {
  const std::string path = APMMeasurementPath(APMDatabase::kDatabaseName);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out_ << "rows: the database does not open\n";
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  auto dump = [&](const char* title, const char* query) {
    out_ << "rows: " << title << "\n";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
      // A query that cannot be prepared, for instance because its table does not exist, prints
      // SQLite's message in place of rows, and the other table is still shown.
      out_ << "  (" << sqlite3_errmsg(db) << ")\n";
      return;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      out_ << " ";
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        // SQLite converts numbers to text here and returns a null pointer for SQL NULL, which must
        // not be streamed as a C string. The text belongs to the statement and lasts until the
        // next step, so it is written out at once.
        const unsigned char* text = sqlite3_column_text(statement, c);
        out_ << " " << sqlite3_column_name(statement, c) << "="
             << (text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
      out_ << "\n";
    }
    sqlite3_finalize(statement);
  };
  dump("raw_events", "SELECT rowid, name, timestamp, is_realtime FROM raw_events ORDER BY rowid");
  dump("queue", "SELECT rowid, bundle_end_timestamp, is_realtime, retry_count FROM queue ORDER BY rowid");
  sqlite3_close(db);
}
