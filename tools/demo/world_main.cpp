// demo-world <run folder> [--app-id ID] [--fixture facility.json]
//
// The demo's outside world on 127.0.0.1: the facility web service (HTTP),
// the measurement collector (TLS, certificate made at start) and the air
// file for the program's --radio. Writes into the run folder air.json,
// requests.jsonl, collector.jsonl, verdicts.jsonl (through the readers),
// collector.pem and, last, ready.env. Reads no input; ends on SIGTERM,
// SIGINT or when its parent ends.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/FacilityTestServer.h"
#include "tests/support/InvitationCodeMaker.h"
#include "tests/support/MeasurementCollector.h"
#include "tools/demo/CollectorLog.h"
#include "tools/demo/DemoAir.h"
#include "tools/demo/DemoService.h"
#include "tools/demo/EnvFile.h"

using nlohmann::json;
using testsupport::MeasurementCollector;

namespace {

int usage() {
  std::cerr << "usage: demo-world <run folder> [--app-id ID] [--fixture facility.json]\n";
  return 2;
}

// Appends whole lines, one writer at a time, flushed so a reader sees each.
class LineFile {
 public:
  // Append mode keeps the lines that an earlier run left in the same folder.
  explicit LineFile(const std::string& path) : out_(path, std::ios::app) {}
  bool ok() const { return static_cast<bool>(out_); }
  void write(const json& line) {
    std::lock_guard<std::mutex> lock(mu_);
    out_ << line.dump() << '\n' << std::flush;
  }

 private:
  std::mutex mu_;
  std::ofstream out_;
};

// Serves both the config reply set on the collector and the status noted in each collector log
// line, so the two agree for config requests.
int statusFor(MeasurementCollector::Route route) {
  switch (route) {
    case MeasurementCollector::Route::kConfig: return 200;
    case MeasurementCollector::Route::kUnexpected: return 404;
    default: return 204;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Read before prctl, so that the comparison after it notices a parent that ended in between. The
  // process would then have a new parent, and no death signal would come for the old one.
  const pid_t parent = getppid();
  // Our parent's end ends us too; it may have ended before this took hold.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) return 1;
  std::string folder, appId = DEMO_APP_ID, fixturePath = DEMO_FIXTURE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, fails this test and ends in the usage branch,
    // because it starts with a dash. A second folder ends there too.
    if (arg == "--app-id" && i + 1 < argc) {
      appId = argv[++i];
    } else if (arg == "--fixture" && i + 1 < argc) {
      fixturePath = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
    } else {
      return usage();
    }
  }
  if (folder.empty()) return usage();
  // Signals are taken by sigtimedwait below; every thread started later
  // inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Has to run before the servers start, since threads inherit the mask of the thread that makes
  // them. A signal that arrives during the setup stays pending and is taken by the first
  // sigtimedwait, after ready.env is written.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The paths put into ready.env and air.json are built from this, so they also hold for a process
  // with another working directory. A folder that could not be made shows up when the log files
  // are opened.
  folder = std::filesystem::absolute(folder, ec).string();
  std::ifstream fixtureFile(fixturePath);
  // With exceptions turned off, bad JSON comes back as a discarded value. A missing file reads as
  // empty input and ends the same way, so one check covers both.
  const json fixture = json::parse(fixtureFile, nullptr, false);
  if (fixture.is_discarded() || !fixture.is_object() || !fixture.contains("accounts") || !fixture.contains("replies")) {
    std::cerr << "demo-world: cannot read the fixture " << fixturePath << "\n";
    return 1;
  }

  LineFile requestLog(folder + "/requests.jsonl");
  LineFile collectorLog(folder + "/collector.jsonl");
  if (!requestLog.ok() || !collectorLog.ok()) {
    std::cerr << "demo-world: cannot write into " << folder << "\n";
    return 1;
  }
  // The callback holds requestLog by reference, and the web handler holds the service the same
  // way. Locals are destroyed in reverse order, so log, service and server must be declared in
  // this order.
  demo::DemoService service(fixture, [&requestLog](const json& line) { requestLog.write(line); });
  testsupport::FacilityTestServer web;
  web.setDefaultHandler([&service](const testsupport::FacilityTestServer::RecordedRequest& request) {
    return service.handle(request);
  });
  MeasurementCollector collector;
  MeasurementCollector::Reply config;
  config.status = statusFor(MeasurementCollector::Route::kConfig);
  config.body = demo::CollectorLog::configBody(appId);
  collector.setDefaultReply(MeasurementCollector::Route::kConfig, config);
  if (!web.start() || !collector.start()) {
    std::cerr << "demo-world: cannot start the servers on 127.0.0.1\n";
    return 1;
  }
  const std::string certificate = folder + "/collector.pem";
  // Overwriting lets a run folder be used again. On success copy_file clears ec, so an error left
  // by the folder calls above does not count as a failed copy.
  std::filesystem::copy_file(collector.certificateFile(), certificate,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::cerr << "demo-world: cannot write " << certificate << "\n";
    return 1;
  }

  demo::EnvFile::Entries env{{"DEMO_WEB_URL", web.baseURL()},
                             {"DEMO_WEB_PORT", std::to_string(web.port())},
                             {"DEMO_COLLECTOR_HOST", collector.hostAndPort()},
                             {"DEMO_CERTIFICATE", certificate},
                             {"DEMO_AIR", folder + "/air.json"},
                             {"DEMO_APP_ID", appId},
                             {"DEMO_WORLD_PID", std::to_string(getpid())}};
  // The vehicle whose plate the demo camera shows: the first registered one.
  const json vehicles = fixture.value("vehicles", json::array());
  // A fixture without vehicles leaves DEMO_VEHICLE out of the file altogether.
  if (!vehicles.empty()) env.emplace_back("DEMO_VEHICLE", vehicles[0].value("VehicleNumber", ""));
  // Maps a fixture role to the part used in variable names: tenantAdmin gives DEMO_CODE_TENANT,
  // DEMO_TENANT_LOGIN and DEMO_TENANT_TAG.
  const std::map<std::string, std::string> roles{
      {"user", "USER"}, {"tenantAdmin", "TENANT"}, {"facilityAdmin", "FACILITY"}, {"invited", "INVITED"}};
  std::vector<std::string> tags;
  const std::string tenant = fixture.value("tenantId", "");
  for (const auto& account : fixture["accounts"]) {
    const long long empId = account.value("empId", 0LL);
    const std::string code =
        testsupport::InvitationCodeMaker::forServer(web.baseURL(), tenant, std::to_string(empId));
    // Code and tag are registered before the role is looked up, so an account whose role is not in
    // the table still works with the service and the readers. It just gets no variables in
    // ready.env.
    service.setInvitationCode(empId, code);
    tags.push_back(account.value("tagId", ""));
    auto role = roles.find(account.value("role", ""));
    if (role == roles.end()) continue;
    env.emplace_back("DEMO_CODE_" + role->second, code);
    env.emplace_back("DEMO_" + role->second + "_LOGIN", account.value("email", ""));
    // Written only for accounts that have a password, so whoever uses ready.env must allow for its
    // absence.
    if (account.contains("password")) env.emplace_back("DEMO_" + role->second + "_PASSWORD", account["password"]);
    env.emplace_back("DEMO_" + role->second + "_TAG", account.value("tagId", ""));
  }
  {
    // The block closes air.json before ready.env is written, because ready.env names this file.
    std::ofstream air(folder + "/air.json", std::ios::trunc);
    air << demo::DemoAir::scenario(fixture.value("engineKey", ""), tags, folder + "/verdicts.jsonl").dump(2) << '\n';
    if (!air) {
      std::cerr << "demo-world: cannot write air.json\n";
      return 1;
    }
  }
  // Must stay the last file written: once it exists, both servers run and the certificate and air
  // file it points to are in place.
  if (!demo::EnvFile::write(folder + "/ready.env", env)) {
    std::cerr << "demo-world: cannot write ready.env\n";
    return 1;
  }
  std::cerr << "demo-world: web service " << web.baseURL() << ", collector " << collector.baseURL() << "\n";

  // Counts the collector requests already logged. Each call fetches the whole list and writes only
  // the new tail: with 3 logged and 5 received, it writes indexes 3 and 4 and leaves the count at
  // 5.
  std::size_t logged = 0;
  auto logCollector = [&] {
    const auto requests = collector.requests();
    for (; logged < requests.size(); ++logged) {
      const auto& request = requests[logged];
      collectorLog.write(demo::CollectorLog::line(request, statusFor(request.route), appId));
    }
  };
  const timespec tick{0, 100 * 1000 * 1000};
  for (;;) {
    // Waits up to 100 ms for a signal, which also sets the pace of the collector log. A timeout
    // returns -1 with EAGAIN and an interrupted wait gives EINTR; both go round again, while any
    // other error ends the loop.
    const int got = sigtimedwait(&signals, nullptr, &tick);
    logCollector();
    if (got == SIGTERM || got == SIGINT) break;
    if (got < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  web.stop();
  collector.stop();
  // Picks up requests that came in between the last tick and the stop of the collector.
  logCollector();
  return 0;
}
