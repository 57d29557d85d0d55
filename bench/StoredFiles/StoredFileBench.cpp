// A kept property list read the way every one is (PropertyListFile), for
// files whose cost lies in their references: a few hundred bytes of arrays
// that refer to arrays, 16 references a level, 6 and 8 levels deep (which
// the parser would copy into 16^6 and 16^8 values), each refused and set
// aside within 10 ms and 16 MB; and 100 KB of 100,000 references to one
// integer, far more values than a kept list holds, refused as fast.
//
// Time is the fastest pass; memory the peak rise of the first. Targets are
// reported, not enforced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyListFile.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/ResidentMemory.h"

namespace {

struct Row {
  const char* what;
  std::string bytes;
  bool readable;
  double targetSeconds;
  double targetMB;
  double peakMB = 0;
  bool asExpected = true;
};

std::vector<Row>& rows() {
  static std::vector<Row> all = {
      {"6 levels of 16 references", testsupport::SharedReferencesPlist(6, 16), false, 0.010, 16},
      {"8 levels of 16 references", testsupport::SharedReferencesPlist(8, 16), false, 0.010, 16},
      {"100,000 references to one integer", testsupport::RepeatedReferencePlist(100000), false, 0.010, 16},
  };
  return all;
}

// A folder of this run's files, removed at exit.
struct Folder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("bench-stored-files-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::filesystem::path folder() {
  static const Folder made;
  return made.path;
}

void BM_ReadKeptPropertyList(benchmark::State& state) {
  Row& row = rows()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(row.what) + ", " + std::to_string(row.bytes.size()) + " bytes");
  const std::string path = (folder() / "settings.plist").string();
  auto& files = platform::FileManager::defaultManager();
  platform::LogCapture quiet;  // a refused file's line
  auto pass = [&] {
    platform::PropertyListFile file;
    auto read = file.read(path);
    row.asExpected = read.ok() && (*read)->isDictionary() == row.readable;
  };
  auto fresh = [&] {
    (void)files.removeItemAtPath(path + ".corrupt");
    (void)files.writeAtomically(path, row.bytes);
  };
  // The peak first: memory freed by a pass stays with the process, so a
  // later pass would rise above nothing.
  fresh();
  row.peakMB = static_cast<double>(facility_test::ResidentMemory::peakRiseKB(pass)) / 1024.0;
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    fresh();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const bool met = row.asExpected && best <= row.targetSeconds && row.peakMB <= row.targetMB;
  state.counters["peak_MB"] = row.peakMB;
  state.counters["target_met"] = met ? 1 : 0;
  std::printf("bench_stored_files: %s (%zu bytes) %s in %.3f ms, peak +%.1f MB (target: %s within %.0f ms and %.0f MB: "
              "%s)\n",
              row.what, row.bytes.size(), row.asExpected ? (row.readable ? "read" : "refused") : "WRONGLY HANDLED",
              best * 1e3, row.peakMB, row.readable ? "read" : "refused", row.targetSeconds * 1e3, row.targetMB,
              met ? "met" : "NOT met");
}
BENCHMARK(BM_ReadKeptPropertyList)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
