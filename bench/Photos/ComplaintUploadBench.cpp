// A complaint's upload texts of one and of two photo-like 8192x8192 JPEGs
// (quality 90) of the library folder, made as the screens make them on the
// picture queue: each photo read whole, shrunk towards 500 KB of JPEG,
// decoded back and made Base64 PNG text, one photo at a time. Reported: the
// seconds, the calling thread's CPU and the peak resident memory above the
// process's before the work, beside the target for a photo at the bound
// decoded whole (448 MiB: its bitmap and a progressive JPEG's
// coefficients). The target is reported, not enforced.
//
// Beside them the same texts made the way that kept each photo's read
// picture while its decoded one was made, and every decoded picture until
// all were read: two full bitmaps for one photo, one more for each photo
// after it. Measured here: one photo 3.5 s and 287 MB, two 6.2 s and 272 MB;
// keeping the pictures 537 MB and 805 MB in about the same time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/Photos/LibrarySnapshot.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainComplaintUpload.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::ResidentMemory;
using Texts = std::vector<std::string>;

constexpr int kSide = 8192;
constexpr double kTargetMB = 448.0 * 1024 * 1024 / 1e6;  // 448 MiB

struct Library {
  std::filesystem::path folder;
  std::shared_ptr<photos::PhotoLibrary> library;
  std::vector<photos::AssetPtr> assets;
};

Library* made = nullptr;

Library& library() {
  if (!made) made = [] {
    auto* out = new Library();
    out->folder = std::filesystem::temp_directory_path() / ("bench-complaint-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out->folder);
    const char* names[] = {"first.jpg", "second.jpg"};
    unsigned seed = 61;
    for (const char* name : names) {
      const auto bytes =
          facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(kSide, kSide, seed++), 90);
      (void)facility_test::PhotoFixture::writeFile((out->folder / name).string(), bytes);
    }
    out->library = photos::PhotoLibrary::create(out->folder.string());
    for (const char* name : names) {
      if (auto asset = out->library->snapshot()->assetWithIdentifier(name)) out->assets.push_back(asset);
    }
    return out;
  }();
  return *made;
}

struct Row {
  double seconds = -1;
  double cpuSeconds = -1;
  double peakMB = -1;
};
Row rows[2][2];  // [kept pictures][photos - 1]

void run(benchmark::State& state, bool keptPictures) {
  Library& lib = library();
  const auto photos = static_cast<std::size_t>(state.range(0));
  if (lib.assets.size() < photos) {
    state.SkipWithError("the generated photos are not in the library");
    return;
  }
  const std::vector<photos::AssetPtr> assets(lib.assets.begin(), lib.assets.begin() + static_cast<long>(photos));
  photos::ImageManager manager(lib.library);
  std::vector<double> seconds, cpu;
  double peakMB = 0;
  for (auto _ : state) {
    lib.library->imageCache()->removeAll();
    Texts texts;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = platform::Clock::threadCpuSeconds();
      texts = keptPictures ? facility_test::plainComplaintUploadTexts(assets, manager)
                           : ComplaintPhotoUpload::uploadTexts(assets, manager);
      cpu.push_back(platform::Clock::threadCpuSeconds() - cpu0);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    peakMB = std::max(peakMB, static_cast<double>(peakKB) * 1024 / 1e6);
    if (texts.size() != photos) {
      state.SkipWithError("a photo was left out");
      return;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu.begin(), cpu.end());
  Row& row = rows[keptPictures ? 1 : 0][photos - 1];
  row = {seconds[seconds.size() / 2], cpu[cpu.size() / 2], peakMB};
  state.counters["seconds"] = row.seconds;
  state.counters["cpu_s"] = row.cpuSeconds;
  state.counters["peak_MB"] = row.peakMB;
  // The old way is shown for comparison, not held to the upload's target.
  if (!keptPictures) {
    state.counters["target_MB"] = kTargetMB;
    state.counters["target_met"] = row.peakMB <= kTargetMB ? 1 : 0;
  }
}

void BM_ComplaintUploadOf8192Photos(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ComplaintUploadOf8192Photos)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

void BM_ComplaintUploadOf8192PhotosKeepingPictures(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ComplaintUploadOf8192PhotosKeepingPictures)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int photos = 1; photos <= 2; ++photos) {
    const Row& now = rows[0][photos - 1];
    const Row& kept = rows[1][photos - 1];
    if (now.peakMB < 0) continue;
    std::printf(
        "bench_complaint_upload: %d photo(s) of 8192x8192: %.2f s (%.2f s CPU), peak %.0f MB (target %.0f MB: %s)",
        photos, now.seconds, now.cpuSeconds, now.peakMB, kTargetMB, now.peakMB <= kTargetMB ? "met" : "NOT met");
    if (kept.peakMB >= 0) std::printf("; keeping the pictures %.2f s, peak %.0f MB", kept.seconds, kept.peakMB);
    std::printf("\n");
  }
  if (made) {
    std::error_code ignored;
    std::filesystem::remove_all(made->folder, ignored);
  }
  return 0;
}
