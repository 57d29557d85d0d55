// Preparing one 4000x3000 photo for a complaint upload (shrink loop, decode,
// PNG, Base64, JSON text) against the codec work it cannot avoid, made
// directly on the same pixels in the same run: the JPEG encodes at the
// qualities the loop used, the decode of the last one and the PNG encode.
// The target is a ratio of at most 1.3; it is reported, not enforced. The
// preparation holds up a save on the picture queue, so its absolute time is
// printed too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/PhotoFixture.h"

namespace {

constexpr double kAllowedRatio = 1.3;

double preparedSeconds = 0;
double directSeconds = 0;
std::size_t encodesPerPhoto = 0;
std::size_t uploadBytes = 0;
std::size_t runs = 0;

struct Setup {
  platform::Bitmap bitmap;
  uikit::ImagePtr image;
  // The loop's JPEG qualities on the codec's 1...100 scale.
  std::vector<int> qualities;
};

Setup& setup() {
  static Setup* s = [] {
    auto* out = new Setup();
    out->bitmap = facility_test::PhotoFixture::photoLike(4000, 3000, 42);
    out->image = uikit::Image::fromBitmap(out->bitmap.width, out->bitmap.height, out->bitmap.rgba);
    // One untimed pass tells which qualities the loop goes through.
    const auto real = ComplaintPhotoUpload::jpegEncoder();
    ComplaintPhotoUpload::shrinkImageForUpload(
        *out->image,
        [&](const uikit::Image& image, double quality, std::size_t maxBytes) {
          out->qualities.push_back(std::clamp(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)), 1,
                                              100));
          return real(image, quality, maxBytes);
        },
        ComplaintPhotoUpload::imageDecoder());
    return out;
  }();
  return *s;
}

bool prepared(const Setup& s) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto shrunk = ComplaintPhotoUpload::shrinkImageForUpload(*s.image);
  const auto png = ComplaintPhotoUpload::base64PngText(std::move(shrunk));
  const std::string text = png ? ComplaintPhotoUpload::jsonText({*png}) : std::string();
  preparedSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  uploadBytes = text.size();
  return text.size() > 4;
}

bool direct(const Setup& s) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  std::vector<std::uint8_t> last;
  for (int quality : s.qualities) {
    auto bytes = platform::ImageCodec::encodeJpeg(s.bitmap, quality);
    if (!bytes.ok()) return false;
    last = std::move(*bytes);
  }
  auto decoded = platform::ImageCodec::decode(last);
  if (!decoded.ok()) return false;
  auto png = platform::ImageCodec::encodePng(*decoded);
  directSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  return png.ok();
}

void BM_PrepareUploadAgainstDirectCoding(benchmark::State& state) {
  Setup& s = setup();
  encodesPerPhoto = s.qualities.size();
  bool preparedFirst = true;
  for (auto _ : state) {
    const bool ok = preparedFirst ? (prepared(s) && direct(s)) : (direct(s) && prepared(s));
    preparedFirst = !preparedFirst;
    if (!ok) {
      state.SkipWithError("a photo could not be prepared or coded");
      break;
    }
    ++runs;
  }
  const auto n = static_cast<double>(std::max<std::size_t>(runs, 1));
  state.counters["prepared_ms"] = preparedSeconds / n * 1e3;
  state.counters["direct_ms"] = directSeconds / n * 1e3;
  state.counters["ratio"] = directSeconds > 0 ? preparedSeconds / directSeconds : 0;
  state.counters["jpeg_encodes"] = static_cast<double>(encodesPerPhoto);
}
BENCHMARK(BM_PrepareUploadAgainstDirectCoding)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(4));

// The worst photo for the shrink loop: 8192x8192 of noise, larger than the
// limit at every quality (its blocks alone take more), so its JPEG is made
// once, at the last quality. Beside it one plain encoding at that quality,
// the least the loop can do; before, the loop encoded it whole 21 times
// (26.9 s, 529 MB with the decode back). Measured here: 213...376 ms, one
// plain encoding 245 ms, 7 MB beside the photo's own 256 MiB.
double worstShrinkSeconds = 0;
double worstEncodeSeconds = 0;

void BM_ShrinkWorstCaseNoisy8192(benchmark::State& state) {
  static const auto* image = [] {
    auto bitmap = facility_test::PhotoFixture::noisyGradient(8192, 8192, 255, 5);
    return new uikit::ImagePtr(uikit::Image::fromBitmap(bitmap.width, bitmap.height, std::move(bitmap.rgba)));
  }();
  using Clock = std::chrono::steady_clock;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto shrunk = ComplaintPhotoUpload::shrinkJpeg(**image, ComplaintPhotoUpload::jpegEncoder());
    const auto t1 = Clock::now();
    auto plain = (*image)->jpegData(0.0);
    const auto t2 = Clock::now();
    if (!shrunk || !plain) {
      state.SkipWithError("the noisy photo could not be encoded");
      break;
    }
    worstShrinkSeconds += std::chrono::duration<double>(t1 - t0).count();
    worstEncodeSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++n;
  }
  if (n) {
    worstShrinkSeconds /= static_cast<double>(n);
    worstEncodeSeconds /= static_cast<double>(n);
  }
  state.counters["shrink_ms"] = worstShrinkSeconds * 1e3;
  state.counters["one_encode_ms"] = worstEncodeSeconds * 1e3;
}
BENCHMARK(BM_ShrinkWorstCaseNoisy8192)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(2));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (directSeconds > 0 && runs > 0) {
    const double ratio = preparedSeconds / directSeconds;
    std::printf(
        "bench_complaints: preparing a 4000x3000 photo takes %.0f ms on the picture queue (%zu JPEG encodes, upload "
        "text %.2f MB); / direct coding %.0f ms = %.3f (target at most %.2f: %s)\n",
        preparedSeconds / static_cast<double>(runs) * 1e3, encodesPerPhoto, static_cast<double>(uploadBytes) / 1e6,
        directSeconds / static_cast<double>(runs) * 1e3, ratio, kAllowedRatio,
        ratio <= kAllowedRatio ? "met" : "NOT met");
  }
  if (worstShrinkSeconds > 0) {
    std::printf("bench_complaints: shrinking a noisy 8192x8192 photo takes %.0f ms; one JPEG encoding of it %.0f ms\n",
                worstShrinkSeconds * 1e3, worstEncodeSeconds * 1e3);
  }
  return 0;
}
