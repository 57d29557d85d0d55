// The main loop while a 60 MB reply arrives over the loopback and is
// decoded: the longest block it runs (the longest time a tap, the loader or
// a quit would wait), for a reply of many small records (an employee list)
// and one of three large photo texts, with a completion that only keeps the
// record. Target: at most 50 ms in the Release build. And the quit meanwhile
// (the program's: transfers and reads given up, then every queue idle),
// given at several moments of the arrival and the decode: within 1 s.
// Targets are reported ("target_met" 1 or 0, and a line at the end), never
// enforced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "Facility/Models/MDLCloseComplainGet.h"
#include "Facility/Models/MDLManageFacility.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Network/HTTPSession.h"
#include "Facility/Network/ReplyLimits.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TaskQueue.h"
#include "Platform/Foundation/TaskQueueRegistry.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/FacilityTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBytes = 60'000'000;
constexpr double kStallTargetMs = 50;
constexpr double kQuitTargetMs = 1000;

double longestStallMs = -1;
double longestQuitMs = -1;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// About 60 MB of employee list: some 450,000 records of nine short values.
std::string employeeList() {
  std::string out = R"({"IsSuccess":true,"Message":"Success","TotalRecords":"many","EmployeeList":[)";
  out.reserve(kReplyBytes + 512);
  for (int i = 0; out.size() < kReplyBytes - 256; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) out += ',';
    out += R"({"EmployeeId":"E)" + n + R"(","EmployeeName":"Employee Number )" + n + R"(","EmployeeCode":"AC-)" + n +
           R"(","EmployeeUrl":"Uploads/Employee/Profile_)" + n + R"(.png","MobileNumber":"98765)" + n +
           R"(","Department":"Engineering","IsTagAssigned":)" + (i % 2 ? "true" : "false") +
           R"(,"IsFloorAccess":true,"InvitationStatus":"1"})";
  }
  return out + "]}";
}

// About 60 MB of complaint details: three 20 MB Base64 photo texts.
std::string photoTexts() {
  std::string photo(kReplyBytes / 3 - 64, 'A');
  for (std::size_t i = 0; i < photo.size(); i += 61) photo[i] = "QUJD+/09"[i % 8];
  return R"({"IsSuccess":true,"ImageUpload":[")" + photo + R"(",")" + photo + R"(",")" + photo + R"("]})";
}

class World {
 public:
  World() {
    (void)platform::SetLogFile("/dev/null");
    started_ = server_.start();
    UserDefaultsAccess::setValue(platform::Value(server_.baseURL()), UserDefaultsKey::serverUrl);
    server_.setJsonReply("/api/Tenant/ManageFacility", employeeList());
    server_.setJsonReply("/api/Complain/CloseComplainGet", photoTexts());
  }
  ~World() {
    server_.stop();
    (void)platform::SetLogFile("");
  }
  bool ok() const { return started_; }
  testsupport::FacilityTestServer& server() { return server_; }

 private:
  platform::TemporaryDataRoot root_;
  testsupport::FacilityTestServer server_;
  bool started_ = false;
};

// Destroyed at exit: its data root goes with it.
World& world() {
  static World w;
  return w;
}

bool ready(benchmark::State& state) {
  if (world().ok()) return true;
  state.SkipWithError("the test server did not start");
  return false;
}

// Sends the request of the shape; done() turns true once a callback ran.
struct Sent {
  std::optional<wire::Decoded<MDLManageFacility>> employees;
  std::optional<wire::Decoded<MDLCloseComplainGet>> photos;
  bool completed = false;
  bool notDelivered = false;
  bool done() const { return completed || notDelivered; }
};

void send(int shape, Sent& sent) {
  auto notDelivered = [&sent] { sent.notDelivered = true; };
  if (shape == 0) {
    APIManager::sendIfReachable<MDLManageFacility>(
        APIRequest::make(APIName::Case::ManageFacility, HTTPMethod::POST, platform::Value::Dictionary{}),
        [&sent](DataResponse<MDLManageFacility> r) {
          sent.completed = true;
          sent.employees = std::move(r.value);
        },
        notDelivered);
  } else {
    APIManager::sendIfReachable<MDLCloseComplainGet>(
        APIRequest::make(APIName::Case::CloseComplainGet, HTTPMethod::POST, platform::Value::Dictionary{}),
        [&sent](DataResponse<MDLCloseComplainGet> r) {
          sent.completed = true;
          sent.photos = std::move(r.value);
        },
        notDelivered);
  }
}

// Turns the main loop one block at a time until `until` holds; returns the
// longest block in ms.
template <class Until>
double pumpMainLoop(Until until, double limitSeconds = 60) {
  auto& loop = *platform::RunLoop::main().taskQueue();
  double longest = 0;
  const auto start = Clock::now();
  while (!until() && msSince(start) < limitSeconds * 1000) {
    const auto t0 = Clock::now();
    if (loop.runNext(false)) {
      longest = std::max(longest, msSince(t0));
    } else {
      loop.waitForReady(0.001);
    }
  }
  return longest;
}

void BM_MainLoopWhileA60MBReplyArrives(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  if (!ready(state)) return;
  double longest = 0;
  for (auto _ : state) {
    Sent sent;
    send(shape, sent);
    longest = std::max(longest, pumpMainLoop([&] { return sent.done(); }));
    if (!sent.completed || !(shape == 0 ? sent.employees.has_value() : sent.photos.has_value())) {
      state.SkipWithError("the reply was not delivered decoded");
      return;
    }
    state.PauseTiming();
    pumpMainLoop([] { return platform::RunLoop::main().isIdle(); });
    state.ResumeTiming();
  }
  longestStallMs = std::max(longestStallMs, longest);
  state.counters["longest_stall_ms"] = longest;
  state.counters["target_met"] = longest <= kStallTargetMs ? 1 : 0;
}
BENCHMARK(BM_MainLoopWhileA60MBReplyArrives)
    ->ArgName("photos")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Quit given `range(0)` ms after the server took the request: while the
// reply travels, or while it is decoded.
void BM_QuitWhileA60MBReplyArrives(benchmark::State& state) {
  const double afterMs = static_cast<double>(state.range(0));
  if (!ready(state)) return;
  double longest = 0;
  for (auto _ : state) {
    Sent sent;
    world().server().clearRequests();
    send(0, sent);
    pumpMainLoop([&] { return world().server().requestCount() == 1; });
    const auto taken = Clock::now();
    pumpMainLoop([&] { return msSince(taken) >= afterMs || sent.done(); });
    // As the program quits: the web client gives up, then every queue settles.
    const auto t0 = Clock::now();
    HTTPSession::shared().cancelAll();
    pumpMainLoop([] { return platform::TaskQueueRegistry::shared().allIdle(); }, 10);
    longest = std::max(longest, msSince(t0));
    state.PauseTiming();
    pumpMainLoop([&] { return sent.done(); });
    state.ResumeTiming();
  }
  longestQuitMs = std::max(longestQuitMs, longest);
  state.counters["quit_ms"] = longest;
  state.counters["target_met"] = longest <= kQuitTargetMs ? 1 : 0;
}
BENCHMARK(BM_QuitWhileA60MBReplyArrives)
    ->ArgName("after_ms")
    ->Arg(20)
    ->Arg(150)
    ->Arg(400)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (longestStallMs >= 0) {
    std::printf("bench_main_loop: longest main-loop block while a 60 MB reply arrives and decodes %.1f ms "
                "(target at most %.0f ms: %s)\n",
                longestStallMs, kStallTargetMs, longestStallMs <= kStallTargetMs ? "met" : "NOT met");
  }
  if (longestQuitMs >= 0) {
    std::printf("bench_main_loop: quit meanwhile within %.1f ms (target at most %.0f ms: %s)\n", longestQuitMs,
                kQuitTargetMs, longestQuitMs <= kQuitTargetMs ? "met" : "NOT met");
  }
  return 0;
}
