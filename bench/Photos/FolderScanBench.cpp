// The photo library's scan of a folder of 10,000 small photos: the first scan
// (every file's header read) within 1 s with a peak resident memory under
// 64 MB above the process's before it, and a rescan with nothing changed
// within 0.2 s. Targets are reported ("target_met" 1 or 0, and a line at the
// end), never enforced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Photos/PhotoLibrary.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::ResidentMemory;

constexpr int kPhotos = 10000;
constexpr double kFirstScanTargetSeconds = 1.0;
constexpr double kPeakTargetMB = 64.0;
constexpr double kRescanTargetSeconds = 0.2;

// A negative value means the benchmark has not finished a measurement, and main then prints no
// line for it.
double firstScanSeconds = -1;
double peakAboveStartMB = -1;
double rescanSeconds = -1;

// Builds the photos on the first call and returns the same path afterwards, so both benchmarks
// scan one folder. The process id in the name keeps runs going on at the same time apart, and main
// removes the folder at the end.
const std::filesystem::path& folder() {
  static auto* path = [] {
    auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("bench-photo-scan-" + std::to_string(::getpid())));
    std::filesystem::remove_all(*p);
    // A few small photos (some turned by Exif), in 20 albums and the top.
    std::vector<std::vector<std::uint8_t>> variants;
    // The eight pictures differ in width, from 64 to 120 pixels, and take the Exif orientations 1
    // to 8 in turn.
    for (int v = 0; v < 8; ++v) {
      variants.push_back(facility_test::PhotoFixture::jpeg(
          facility_test::PhotoFixture::photoLike(64 + 8 * v, 48, static_cast<unsigned>(v)), 85, v % 8 + 1));
    }
    for (int i = 0; i < kPhotos; ++i) {
      // Multiples of 21 go to the top folder and the rest to Album1 to Album20: photo 21 lies at
      // the top, photo 22 in Album1.
      const std::string album = i % 21 == 0 ? "" : "Album" + std::to_string(i % 21) + "/";
      (void)facility_test::PhotoFixture::writeFile((*p / (album + "photo" + std::to_string(i) + ".jpg")).string(),
                                                   variants[static_cast<std::size_t>(i) % variants.size()],
                                                   1.7e9 + i);
    }
    return p;
  }();
  return *path;
}

// Sorts its own copy, leaving the caller's samples in order. An even count gives the upper of the
// two middle values, so ten samples give the sixth; an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstScan(benchmark::State& state) {
  // Fetched before the loop, so writing 10,000 files on the first call stays out of the scan
  // times.
  const std::string dir = folder().string();
  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  bool first = true;
  for (auto _ : state) {
    long startKB = 0;
    // Memory is measured on the first scan alone, since later ones can reuse memory the process
    // already holds. The peak mark is reset first, or it would still include the making of the
    // photos.
    if (first) {
      (void)ResidentMemory::resetPeak();
      startKB = ResidentMemory::statusKB("VmRSS:");
    }
    const auto t0 = Clock::now();
    auto library = photos::PhotoLibrary::create(dir);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (first) {
      // The high-water mark less the resident size before the scan, in KB turned into MB: a rise
      // of 61,440 KB gives 60.
      peakAboveStartMB = static_cast<double>(ResidentMemory::statusKB("VmHWM:") - startKB) / 1024.0;
      first = false;
    }
    // A scan that missed photos would look fast, so its time is not reported.
    if (library->snapshot()->assets().size() != static_cast<std::size_t>(kPhotos)) {
      state.SkipWithError("the scan did not find every photo");
      return;
    }
    state.PauseTiming();
    library.reset();  // its queues end outside the timing
    state.ResumeTiming();
  }
  firstScanSeconds = median(seconds);
  state.counters["scan_s"] = firstScanSeconds;
  state.counters["peak_MB"] = peakAboveStartMB;
  // The time may equal its target but the peak must stay under its own: exactly 64 MB is not met.
  // main repeats this rule for its printed line.
  state.counters["target_met"] =
      firstScanSeconds <= kFirstScanTargetSeconds && peakAboveStartMB < kPeakTargetMB ? 1 : 0;
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(5))->UseRealTime();

void BM_RescanUnchanged(benchmark::State& state) {
  // The first scan happens here, outside the loop, and gives the rescans the state they compare
  // the folder with.
  auto library = photos::PhotoLibrary::create(folder().string());
  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto summary = library->rescan();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    // Any change found would mean the rescan did more than the unchanged case being measured.
    if (summary.any()) {
      state.SkipWithError("a rescan of an unchanged folder found changes");
      return;
    }
  }
  rescanSeconds = median(seconds);
  state.counters["rescan_s"] = rescanSeconds;
  state.counters["target_met"] = rescanSeconds <= kRescanTargetSeconds ? 1 : 0;
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(10))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (firstScanSeconds >= 0) {
    // The verdict shapes the printed text alone; a missed target leaves the exit status at 0.
    const bool met = firstScanSeconds <= kFirstScanTargetSeconds && peakAboveStartMB < kPeakTargetMB;
    std::printf("bench_photo_scan: first scan of %d photos %.3f s, peak +%.1f MB (target at most %.1f s and under "
                "%.0f MB: %s)\n",
                kPhotos, firstScanSeconds, peakAboveStartMB, kFirstScanTargetSeconds, kPeakTargetMB,
                met ? "met" : "NOT met");
  }
  if (rescanSeconds >= 0) {
    std::printf("bench_photo_scan: rescan with nothing changed %.3f s (target at most %.1f s: %s)\n", rescanSeconds,
                kRescanTargetSeconds, rescanSeconds <= kRescanTargetSeconds ? "met" : "NOT met");
  }
  // With an error code passed in, a failed removal does not throw and the run still ends normally.
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
  return 0;
}
