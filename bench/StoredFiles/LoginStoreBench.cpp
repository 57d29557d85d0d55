// A start's reads of the login store: the store opened and checked, then the
// current login record fetched 15 times, as the root choice, the request
// headers and the dashboards of a start ask for it. Two stores: the largest
// the program makes (10,000 records of a sign-in reply's size), and one
// whose current record holds a 60 MiB picture address, as an earlier build
// kept it, which the first start clears; the start after that is timed too.
// Before each fetch read every value of the rows it matched and scanned the
// store anew, and the store admitted 64 MiB a value: the largest store's
// start took 680 ms (Release, on a loaded machine), the 60 MiB address 57 s
// at every start; now 178 ms, and after the one start (1.3 s) that clears
// the address, 94 ms, its 10,000 records all kept (while such a store was
// set aside whole, 3.5 s once and 1.4 ms after, a hundred records carried).
//
// Time is the fastest pass; memory the peak rise of the first. Targets are
// reported, not enforced.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Storage/LoginEntity.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/ResidentMemory.h"

namespace {

constexpr int kFetchesAStart = 15;
constexpr std::int64_t kCurrent = 1;

bool Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The largest ordinary store: records of a sign-in reply's size (tokens of
// some kilobyte, a picture's address, the rest short), the current one
// first. With a picture, the current record's address is that many bytes.
std::string MakeStore(long long pictureBytes) {
  CoreDataManager::resetShared();
  std::filesystem::remove_all(platform::DataRoot::applicationSupportDirectory());
  (void)UserDefaultsAccess::setValue(platform::Value(kCurrent), UserDefaultsKey::empId);
  (void)CoreDataManager::shared().loadError();
  CoreDataManager::resetShared();
  const std::string path = CoreDataManager::storePath();
  const std::string records =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(CoreDataManager::kMostLoginRecords) +
      ") INSERT INTO LoginEntity (accesstoken, apikey, empid, facilityAdmin, imageurl, issso, logintype, "
      "refreshtoken, tenantAdmin, tenantid, tokenexpiredin, version) SELECT hex(randomblob(500)), "
      "hex(randomblob(16)), i, 'N', 'https://images.example/' || i || '.png', 0, 'U', hex(randomblob(500)), 'N', 7, "
      "3600, '2.1' FROM n;";
  const std::string picture = pictureBytes > 0 ? "UPDATE LoginEntity SET imageurl = printf('%.*c', " +
                                                     std::to_string(pictureBytes) + ", 'x') WHERE empid = 1;"
                                               : "";
  return Exec(path, records + picture) ? path : std::string();
}

// One start's reads; false when the current record is not found.
bool Start() {
  CoreDataManager::resetShared();
  bool found = true;
  for (int i = 0; i < kFetchesAStart; ++i) {
    auto records = LoginEntity::fetchObjects(Predicate{{{"empid", platform::Value(kCurrent)}}}, std::nullopt);
    found = found && records && !records->empty();
  }
  return found;
}

struct Row {
  const char* what;
  long long pictureBytes;
  double targetSeconds;  // the start after the store was made (or its address cleared)
  double targetMB;
};

const Row kRows[] = {
    {"the largest ordinary store, 10,000 records", 0, 0.300, 16},
    {"a 60 MiB picture address in the current record", 60ll << 20, 0.300, 16},
};

void BM_LoginStoreStart(benchmark::State& state) {
  const Row& row = kRows[state.range(0)];
  platform::TemporaryDataRoot root;
  platform::LogCapture quiet;  // the cleared value's line
  std::string path = MakeStore(row.pictureBytes);
  bool found = !path.empty();
  // The first start clears the address, once.
  double first = 0;
  if (row.pictureBytes > 0) {
    const auto start = std::chrono::steady_clock::now();
    found = found && Start();
    first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double peakMB = static_cast<double>(facility_test::ResidentMemory::peakRiseKB([&] { found = found && Start(); })) /
                  1024.0;
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    found = found && Start();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  CoreDataManager::resetShared();
  const bool met = found && best <= row.targetSeconds && peakMB <= row.targetMB;
  state.counters["peak_MB"] = peakMB;
  state.counters["target_met"] = met ? 1 : 0;
  char replaced[96] = "";
  if (row.pictureBytes > 0) std::snprintf(replaced, sizeof replaced, "; the first start, which cleared it, %.1f ms", first * 1e3);
  std::printf("bench_stored_files: login store start, %s: %s in %.1f ms, peak +%.1f MB%s (target: within %.0f ms and "
              "%.0f MB: %s)\n",
              row.what, found ? "current record found" : "CURRENT RECORD LOST", best * 1e3, peakMB, replaced,
              row.targetSeconds * 1e3, row.targetMB, met ? "met" : "NOT met");
}
BENCHMARK(BM_LoginStoreStart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(5));

}  // namespace
