// A grid thumbnail (371 px, aspect fill) of a 4000x3000 photo-like JPEG
// through the library's image manager, against a full-size decode of the
// same file, in the same run. The target is a ratio of at most 0.6.
//
// The same thumbnail of a 9000x8000 photo-like JPEG, 72 megapixels, more
// than one decode may hold: at most 0.5 s and a peak resident memory at most
// 64 MB above the process's before the request.
//
// The same thumbnail of a 700-byte JPEG whose header claims 65000x65000
// pixels, refused as unreadable: at most 0.01 s and 16 MB.
//
// Targets are reported, not enforced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::ResidentMemory;

constexpr double kAllowedRatio = 0.6;
constexpr double kSide = 371;

double thumbSeconds = 0;
double fullSeconds = 0;
std::size_t fileBytes = 0;

struct Setup {
  std::filesystem::path folder;
  std::shared_ptr<photos::PhotoLibrary> library;
};

// Made on first use, so a run filtered to one benchmark makes no other's.
std::vector<Setup*> made;

// A library over a folder holding one file of these bytes.
Setup* makeSetupOf(const std::string& name, const std::string& file, const std::vector<std::uint8_t>& bytes) {
  auto* out = made.emplace_back(new Setup());
  out->folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(out->folder);
  (void)facility_test::PhotoFixture::writeFile((out->folder / file).string(), bytes);
  out->library = photos::PhotoLibrary::create(out->folder.string());
  return out;
}

// The same with one photo-like JPEG (quality 90). Neither the pixels nor the
// file's bytes stay in memory.
Setup* makeSetup(const std::string& name, const std::string& file, int width, int height, unsigned seed,
                 std::size_t* bytesWritten) {
  const auto bytes =
      facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(width, height, seed), 90);
  *bytesWritten = bytes.size();
  return makeSetupOf(name, file, bytes);
}

Setup& setup() {
  static Setup* s = makeSetup("bench-photos", "photo.jpg", 4000, 3000, 42, &fileBytes);
  return *s;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ThumbnailAgainstFullDecode(benchmark::State& state) {
  Setup& s = setup();
  auto asset = s.library->snapshot()->assetWithIdentifier("photo.jpg");
  if (!asset) {
    state.SkipWithError("the generated photo is not in the library");
    return;
  }
  photos::ImageManager manager(s.library);
  auto opts = std::make_shared<photos::ImageRequestOptions>();
  opts->synchronous = true;
  using Clock = std::chrono::steady_clock;
  auto thumbnail = [&] {
    s.library->imageCache()->removeAll();  // every pass decodes
    uikit::ImagePtr got;
    auto t0 = Clock::now();
    manager.requestImage(asset, {kSide, kSide}, photos::ImageContentMode::kAspectFill, opts,
                         [&](uikit::ImagePtr image, const photos::ImageResultInfo&) { got = image; });
    thumbSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return got;
  };
  auto full = [&] {
    auto t0 = Clock::now();
    auto bitmap = platform::ImageCodec::decode(readAll(s.folder / "photo.jpg"));
    fullSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return bitmap.ok() ? bitmap->width : 0;
  };
  thumbnail();
  full();
  thumbSeconds = fullSeconds = 0;
  bool thumbFirst = true;
  for (auto _ : state) {
    uikit::ImagePtr image;
    int width = 0;
    if (thumbFirst) {
      image = thumbnail();
      width = full();
    } else {
      width = full();
      image = thumbnail();
    }
    thumbFirst = !thumbFirst;
    if (!image || image->pixelHeight() != static_cast<int>(kSide) || width != 4000) {
      state.SkipWithError("wrong thumbnail or decode");
      break;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["thumbnail_ms"] = thumbSeconds / n * 1e3;
  state.counters["full_ms"] = fullSeconds / n * 1e3;
  state.counters["ratio"] = fullSeconds > 0 ? thumbSeconds / fullSeconds : 0;
  state.counters["jpeg_MB"] = static_cast<double>(fileBytes) / 1e6;
}
BENCHMARK(BM_ThumbnailAgainstFullDecode)->Unit(benchmark::kMillisecond)->Iterations(10);

// One synchronous grid thumbnail of the asset: the picture, or that the
// request failed; its seconds and its peak resident memory above the
// process's before it (negative when the peak cannot be restarted).
struct Measured {
  uikit::ImagePtr image;
  bool failed = false;
  double seconds = 0;
  double peakMB = 0;
};

Measured measuredThumbnail(photos::ImageManager& manager, const photos::AssetPtr& asset) {
  auto opts = std::make_shared<photos::ImageRequestOptions>();
  opts->synchronous = true;
  using Clock = std::chrono::steady_clock;
  Measured got;
  const long peakKB = ResidentMemory::peakRiseKB([&] {
    const auto t0 = Clock::now();
    manager.requestImage(asset, {kSide, kSide}, photos::ImageContentMode::kAspectFill, opts,
                         [&](uikit::ImagePtr image, const photos::ImageResultInfo& info) {
                           got.image = std::move(image);
                           got.failed = info.error.has_value();
                         });
    got.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  });
  got.peakMB = static_cast<double>(peakKB) / 1024.0;
  return got;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kHugeWidth = 9000;
constexpr int kHugeHeight = 8000;
constexpr double kHugeTargetSeconds = 0.5;
constexpr double kHugeTargetMB = 64.0;

double hugeSeconds = -1;
double hugePeakMB = -1;
std::size_t hugeFileBytes = 0;
Setup& hugeSetup() {
  static Setup* s = makeSetup("bench-huge-photo", "huge.jpg", kHugeWidth, kHugeHeight, 43, &hugeFileBytes);
  return *s;
}

void BM_GridThumbnailOf72MegapixelJpeg(benchmark::State& state) {
  Setup& s = hugeSetup();
  auto asset = s.library->snapshot()->assetWithIdentifier("huge.jpg");
  if (!asset || asset->pixelWidth() != kHugeWidth || asset->pixelHeight() != kHugeHeight) {
    state.SkipWithError("the generated photo is not in the library at its size");
    return;
  }
  photos::ImageManager manager(s.library);
  std::vector<double> seconds;
  hugePeakMB = 0;
  for (auto _ : state) {
    s.library->imageCache()->removeAll();  // every pass decodes
    const Measured got = measuredThumbnail(manager, asset);
    seconds.push_back(got.seconds);
    hugePeakMB = std::max(hugePeakMB, got.peakMB);
    if (!got.image || got.image->pixelHeight() != static_cast<int>(kSide)) {
      state.SkipWithError("no thumbnail, or the wrong size");
      return;
    }
  }
  hugeSeconds = median(seconds);
  state.counters["thumbnail_s"] = hugeSeconds;
  state.counters["peak_MB"] = hugePeakMB;
  state.counters["jpeg_MB"] = static_cast<double>(hugeFileBytes) / 1e6;
  state.counters["target_met"] = hugeSeconds <= kHugeTargetSeconds && hugePeakMB <= kHugeTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOf72MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

constexpr double kClaimsTargetSeconds = 0.01;
constexpr double kClaimsTargetMB = 16.0;

double claimsSeconds = -1;
double claimsPeakMB = -1;

void BM_GridThumbnailOfAJpegClaimingFarMoreThanItHolds(benchmark::State& state) {
  static Setup* s =
      makeSetupOf("bench-claims-photo", "claims.jpg", facility_test::PhotoFixture::greyJpeg(65000, 65000, 700));
  auto asset = s->library->snapshot()->assetWithIdentifier("claims.jpg");
  if (!asset) {
    state.SkipWithError("the damaged photo is not in the library");
    return;
  }
  photos::ImageManager manager(s->library);
  std::vector<double> seconds;
  claimsPeakMB = 0;
  for (auto _ : state) {
    const Measured got = measuredThumbnail(manager, asset);
    seconds.push_back(got.seconds);
    claimsPeakMB = std::max(claimsPeakMB, got.peakMB);
    if (got.image || !got.failed) {
      state.SkipWithError("the damaged photo was not refused");
      return;
    }
  }
  claimsSeconds = median(seconds);
  state.counters["refusal_s"] = claimsSeconds;
  state.counters["peak_MB"] = claimsPeakMB;
  state.counters["target_met"] = claimsSeconds <= kClaimsTargetSeconds && claimsPeakMB <= kClaimsTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOfAJpegClaimingFarMoreThanItHolds)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (fullSeconds > 0) {
    const double ratio = thumbSeconds / fullSeconds;
    std::printf("bench_photos: %.0f-px thumbnail / full decode = %.3f (target at most %.2f: %s); JPEG %.2f MB\n",
                kSide, ratio, kAllowedRatio, ratio <= kAllowedRatio ? "met" : "NOT met",
                static_cast<double>(fileBytes) / 1e6);
  }
  if (hugeSeconds >= 0) {
    const bool met = hugeSeconds <= kHugeTargetSeconds && hugePeakMB <= kHugeTargetMB;
    std::printf("bench_photos: %.0f-px thumbnail of a %dx%d JPEG (%.1f MB) %.3f s, peak +%.1f MB (target at most "
                "%.1f s and %.0f MB: %s)\n",
                kSide, kHugeWidth, kHugeHeight, static_cast<double>(hugeFileBytes) / 1e6, hugeSeconds, hugePeakMB,
                kHugeTargetSeconds, kHugeTargetMB, met ? "met" : "NOT met");
  }
  if (claimsSeconds >= 0) {
    const bool met = claimsSeconds <= kClaimsTargetSeconds && claimsPeakMB <= kClaimsTargetMB;
    std::printf("bench_photos: %.0f-px thumbnail of a 700-byte JPEG claiming 65000x65000 refused in %.3f ms, peak "
                "+%.1f MB (target at most %.0f ms and %.0f MB: %s)\n",
                kSide, claimsSeconds * 1e3, claimsPeakMB, kClaimsTargetSeconds * 1e3, kClaimsTargetMB,
                met ? "met" : "NOT met");
  }
  std::error_code ec;
  for (const Setup* s : made) std::filesystem::remove_all(s->folder, ec);
  return 0;
}
