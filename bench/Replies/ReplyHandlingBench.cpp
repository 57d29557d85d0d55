// What the web client does with every reply it gets, the record decode and
// the exchange log's masking, for 1, 4 and 16 MB replies of one shape (an
// employee list). Target: linear cost, the time per MB of the 16 MB reply at
// most 1.5x that of the 1 MB one. The ratios are printed, never enforced.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "Facility/Models/MDLManageFacility.h"
#include "Facility/Network/DataResponse.h"
#include "Facility/Network/ExchangeLog.h"

namespace {

constexpr double kAllowedRatio = 1.5;

// About `bytes` of MDLManageFacility reply, employees all alike but numbered.
const HTTPExchange& exchangeOf(std::size_t bytes) {
  static std::map<std::size_t, HTTPExchange> made;
  auto [it, fresh] = made.try_emplace(bytes);
  if (!fresh) return it->second;
  std::string list = "[";
  for (int i = 0; list.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) list += ',';
    list += nlohmann::json{{"EmployeeId", "E" + n},
                           {"EmployeeName", "Employee Number " + n},
                           {"EmployeeCode", "AC-" + n},
                           {"EmployeeUrl", "Uploads/Employee/Profile_" + n + ".png"},
                           {"MobileNumber", "98765" + n},
                           {"Department", "Engineering"},
                           {"IsTagAssigned", i % 2 == 0},
                           {"IsFloorAccess", true},
                           {"InvitationStatus", "1"}}
                .dump();
  }
  list += "]";
  it->second.response = HTTPURLResponse{200, "http://127.0.0.1/api/Tenant/ManageFacility", {}};
  it->second.data = R"({"IsSuccess":true,"Message":"Success","AccessToken":"t","EmployeeList":)" + list + "}";
  return it->second;
}

void DecodeReply(benchmark::State& state) {
  const HTTPExchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto reply = DataResponse<MDLManageFacility>::decode(exchange);
    if (!reply.value) state.SkipWithError("the reply did not decode");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * exchange.data.size()));
}
BENCHMARK(DecodeReply)->Arg(1)->Arg(4)->Arg(16)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void LogReply(benchmark::State& state) {
  const HTTPExchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    std::string logged = ExchangeLog::maskedReply(exchange.data, "application/json");
    if (logged.rfind("<not JSON", 0) == 0) state.SkipWithError("the reply did not read as JSON");
    benchmark::DoNotOptimize(logged);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * exchange.data.size()));
}
BENCHMARK(LogReply)->Arg(1)->Arg(4)->Arg(16)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

// Keeps each run's time per MB for the ratios printed at the end.
class LinearityReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const double megabytes = std::stod(r.run_name.args);
      perMegabyte_[r.run_name.function_name][megabytes] = r.GetAdjustedRealTime() / megabytes;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    for (const auto& [name, times] : perMegabyte_) {
      auto small = times.find(1);
      auto large = times.find(16);
      if (small == times.end() || large == times.end() || small->second <= 0) continue;
      const double ratio = large->second / small->second;
      std::printf("%s: time per MB, 16 MB / 1 MB reply = %.2fx (target <= %.2fx): %s\n", name.c_str(), ratio,
                  kAllowedRatio, ratio <= kAllowedRatio ? "linear" : "NOT linear");
    }
  }

 private:
  std::map<std::string, std::map<double, double>> perMegabyte_;
};

}  // namespace

int main(int argc, char** argv) {
  // The allocator keeps the memory it got and serves every size from it:
  // otherwise the small replies pay for returning pages and faulting them
  // in again on every run, which hides the cost of the work itself.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LinearityReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
