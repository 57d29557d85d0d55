// A grid thumbnail (371 px, aspect fill) of a 4000x3000 photo-like JPEG
// through the library's image manager, against a full-size decode of the
// same file, in the same run. The target is a ratio of at most 0.6.
//
// The same thumbnail of a 9000x8000 photo-like JPEG, 72 megapixels, more
// than one decode may hold: at most 0.5 s and a peak resident memory at most
// 64 MB above the process's before the request.
//
// The same thumbnail of photos refused as unreadable before anything is
// decoded, each at most 0.01 s and 16 MB: 700 bytes whose header claims
// 65000x65000 pixels, arithmetic-coded ones claiming 65000x65000 and
// 20000x20000, a progressive one of 14,810 scans, one whose coefficients
// would take 864 MB, progressive ones of 100 scans within the pixel bound
// (grey, 8000x8000, and arithmetic-coded, 8192x8192, none of their colours
// subsampled), a 1.7 KB PNG claiming 8192x8192 whose data ends after a
// few rows, and grey 8192x8192 progressive JPEGs refining one coefficient 99
// times (arithmetic-coded in 1.3 KB, or by Huffman).
//
// And photos within the limits, each shown within 2 s and 256 MB: the
// thumbnail of a photo-like 8000x8000 progressive JPEG of ten scans, that of
// a valid all-zero 8192x8192 PNG (about 260 KB), that of a grey 8192x8192
// arithmetic-coded JPEG of as many one-coefficient refinements as its scans'
// work allows, that of a 10 MB PNG whose data goes on past its last row
// with 10 GiB of zeros, the thumbnail of an all-zero 8192x4096 16-bit
// interlaced PNG of Paeth rows (the most such rows allowed; at 8192x8192 it
// is refused, within 10 ms and 16 MB), and a 37 KB GIF of 7300x7300 read as
// a server's picture is (whole, through the image it becomes); the same GIF
// with its frame's data cut in half refused within 10 ms and 16 MB. Noise
// JPEGs just under their coding's bound on coded bytes (arithmetic-coded,
// sequential or progressive, and progressive Huffman-coded; a sequential one
// at the file's bound), and a flat one of the most blocks allowed, each
// shown within 2 s and 256 MB; a flat one of 65500x65500 over those blocks
// refused by the decoder within 10 ms and 16 MB.
//
// And the thumbnails of flat 61500x61500 one-component JPEGs (15 MB),
// upright and stored turned, whose 1/8 scale is 7688x7688: their rows are
// scaled as they are decoded, each within 2 s of CPU and 32 MB (the file's
// bytes and the thumbnail; the 1/8-scaled picture, 236 MB, was held whole).
//
// And the thumbnails of pictures far wider or taller than a grid cell at the
// pixel bound (180000x372, 131072x512, 65536x1024 interlaced), each within
// 2 s and 256 MB, beside libpng alone decoding the same file.
//
// And the full decode of an 8000x8000 photo turned as phones store
// portraits, within 2 s and 1.1 times its bitmap (upright for comparison).
//
// And photos at the pixel bound decoded whole by each path that does so,
// beside libjpeg or libpng alone decoding the same file: PNGs of 16 and 8
// bits at their bounds, interlaced or not, a progressive JPEG refining one coefficient as
// often as its scans' work allows, flat arithmetic-coded 4:4:4 and YCCK
// JPEGs, the noise JPEGs at their coding's bound, and a photo-like
// progressive 8192x8192 JPEG in a file at the file's bound (its bitmap,
// coefficients and bytes all at their most).
//
// A shown photo's time is held to its target in seconds of the decoding
// thread's CPU, the wall clock reported beside it. Targets are reported, not
// enforced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/UIKit/Image.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/GifWriter.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::ResidentMemory;
using platform::ImageCodec;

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

// For the case of a benchmark that its argument picks: a library whose
// folder holds the bytes as "<argument>.jpg" (".png" for a PNG), and that file's asset (none
// when the library does not hold it).
std::pair<Setup*, photos::AssetPtr> caseLibrary(benchmark::State& state, const std::string& name, const char* what,
                                                const std::vector<std::uint8_t>& bytes) {
  state.SetLabel(what);
  const std::string file = std::to_string(state.range(0)) + (ImageCodec::isPng(bytes) ? ".png" : ".jpg");
  Setup* s = makeSetupOf(name + "-" + std::to_string(state.range(0)), file, bytes);
  return {s, s->library->snapshot()->assetWithIdentifier(file)};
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
BENCHMARK(BM_ThumbnailAgainstFullDecode)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(10));

// One synchronous grid thumbnail of the asset: the picture, or that the
// request failed; its seconds and its peak resident memory above the
// process's before it (negative when the peak cannot be restarted).
struct Measured {
  uikit::ImagePtr image;
  bool failed = false;
  double seconds = 0;
  double cpuSeconds = 0;  // the calling thread's, which runs a synchronous request
  double peakMB = 0;
};

Measured measuredThumbnailOfSize(photos::ImageManager& manager, const photos::AssetPtr& asset, uikit::Size size) {
  auto opts = std::make_shared<photos::ImageRequestOptions>();
  opts->synchronous = true;
  using Clock = std::chrono::steady_clock;
  Measured got;
  const long peakKB = ResidentMemory::peakRiseKB([&] {
    const auto t0 = Clock::now();
    const double cpu0 = platform::Clock::threadCpuSeconds();
    manager.requestImage(asset, size, photos::ImageContentMode::kAspectFill, opts,
                         [&](uikit::ImagePtr image, const photos::ImageResultInfo& info) {
                           got.image = std::move(image);
                           got.failed = info.error.has_value();
                         });
    got.cpuSeconds = platform::Clock::threadCpuSeconds() - cpu0;
    got.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  });
  got.peakMB = static_cast<double>(peakKB) / 1024.0;
  return got;
}

Measured measuredThumbnail(photos::ImageManager& manager, const photos::AssetPtr& asset) {
  return measuredThumbnailOfSize(manager, asset, {kSide, kSide});
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Grid thumbnails of the asset, each decoded (the cache emptied first): the
// median seconds (and, when asked, seconds of CPU) and the highest peak;
// false, the benchmark skipped, when one is missing or of the wrong size.
bool thumbnailPasses(benchmark::State& state, const Setup& s, const photos::AssetPtr& asset, double* medianSeconds,
                     double* peakMB, double* medianCpuSeconds = nullptr) {
  photos::ImageManager manager(s.library);
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  *peakMB = 0;
  for (auto _ : state) {
    s.library->imageCache()->removeAll();
    const Measured got = measuredThumbnail(manager, asset);
    seconds.push_back(got.seconds);
    cpuSeconds.push_back(got.cpuSeconds);
    *peakMB = std::max(*peakMB, got.peakMB);
    if (!got.image || got.image->pixelHeight() != static_cast<int>(kSide)) {
      state.SkipWithError("no thumbnail, or the wrong size");
      return false;
    }
  }
  *medianSeconds = median(seconds);
  if (medianCpuSeconds != nullptr) *medianCpuSeconds = median(cpuSeconds);
  return true;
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
  if (!thumbnailPasses(state, s, asset, &hugeSeconds, &hugePeakMB)) return;
  state.counters["thumbnail_s"] = hugeSeconds;
  state.counters["peak_MB"] = hugePeakMB;
  state.counters["jpeg_MB"] = static_cast<double>(hugeFileBytes) / 1e6;
  state.counters["target_met"] = hugeSeconds <= kHugeTargetSeconds && hugePeakMB <= kHugeTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOf72MegapixelJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(5))
    ->UseRealTime();

constexpr double kRefusalTargetSeconds = 0.01;
constexpr double kRefusalTargetMB = 16.0;

// A JPEG the decoder must refuse before decoding, and what its refusal cost.
struct Hostile {
  const char* what;
  std::vector<std::uint8_t> (*make)();
  double seconds = -1;
  double peakMB = -1;
};

std::vector<std::uint8_t> claimingFarMore() { return facility_test::PhotoFixture::greyJpeg(65000, 65000, 700); }

std::vector<std::uint8_t> tinyPhoto() {
  return facility_test::PhotoFixture::jpeg(facility_test::PhotoFixture::photoLike(16, 16, 7), 90);
}

std::vector<std::uint8_t> sequentialArithmetic() {
  using facility_test::PhotoFixture;
  return PhotoFixture::claimingSize(PhotoFixture::recoded(tinyPhoto(), PhotoFixture::Coding::kArithmetic), 65000,
                                    65000);
}

std::vector<std::uint8_t> progressiveArithmetic() {
  using facility_test::PhotoFixture;
  return PhotoFixture::claimingSize(
      PhotoFixture::recoded(tinyPhoto(), PhotoFixture::Coding::kProgressiveArithmetic), 20000, 20000);
}

// A grey 8000x8000 progressive JPEG, none of its colours subsampled: its
// last scan takes a few bytes and passes over a million blocks.
const std::vector<std::uint8_t>& progressiveGrey() {
  using facility_test::PhotoFixture;
  static const auto* bytes = new std::vector<std::uint8_t>(
      PhotoFixture::recoded(PhotoFixture::greyJpeg(8000, 8000), PhotoFixture::Coding::kProgressive));
  return *bytes;
}

// Its last scan 14,800 times more.
std::vector<std::uint8_t> manyScans() {
  return facility_test::PhotoFixture::lastScanRepeated(progressiveGrey(), 14800);
}

std::vector<std::uint8_t> progressiveCoefficients() {
  return facility_test::PhotoFixture::greyProgressiveJpeg(12000, 12000);
}

// libjpeg's ten scans, the last (a pass over every block) again up to a
// hundred: the most scans allowed.
std::vector<std::uint8_t> greyOfAHundredScans() {
  return facility_test::PhotoFixture::lastScanRepeated(progressiveGrey(), ImageCodec::kMaxScans - 10);
}

// The same coded arithmetically at 8192x8192: about two kilobytes.
std::vector<std::uint8_t> arithmeticOfAHundredScans() {
  using facility_test::PhotoFixture;
  return PhotoFixture::lastScanRepeated(
      PhotoFixture::recoded(PhotoFixture::greyJpeg(8192, 8192), PhotoFixture::Coding::kProgressiveArithmetic),
      ImageCodec::kMaxScans - 10);
}

// A grey 8192x8192 progressive JPEG of one component: a DC scan, its last
// coefficient at half precision, then `refinements` refinements of it, each
// a pass over a million blocks in a few bytes.
std::vector<std::uint8_t> oneCoefficientRefined(bool arithmetic, std::size_t refinements) {
  using facility_test::PhotoFixture;
  const auto refined = PhotoFixture::recodedInScans(PhotoFixture::greyscaleJpeg(8192, 8192), arithmetic,
                                                    {{0, 0, 0, 0}, {63, 63, 0, 1}, {63, 63, 1, 0}});
  return PhotoFixture::lastScanRepeated(refined, refinements - 1);
}

std::vector<std::uint8_t> arithmeticRefinedTimes99() { return oneCoefficientRefined(true, 98); }
std::vector<std::uint8_t> huffmanRefinedTimes99() { return oneCoefficientRefined(false, 98); }

// As many as the scans' work allows: 16 scans of 24 a block over 2^20 blocks.
std::vector<std::uint8_t> arithmeticRefinedToTheBound() {
  return oneCoefficientRefined(true, ImageCodec::kMaxCoefficientsRead / ImageCodec::kScanBlockFloor / (1 << 20) - 2);
}

std::vector<std::uint8_t> pngEndingEarly() { return facility_test::PhotoFixture::zeroPng(8192, 8192, 1700); }

// 552 KB whose rows take 512 MiB: it took 5.3 s for a thumbnail.
std::vector<std::uint8_t> sixteenBitInterlacedPaethPngOf8192() {
  return facility_test::PhotoFixture::zeroPngOf({8192, 8192, 16, true, 4});
}

// Photos at each coding's bound on coded bytes: noise at quality 100, as
// many bytes a pixel as a JPEG takes, sized to just under what their blocks
// leave a decode of that coding to read. Made once.
unsigned long long codedBytesAllowed(int width, int height, unsigned long long perByte) {
  // 4:2:0, as the encoder writes, whole MCUs of 16x16.
  const unsigned long long mcus = (static_cast<unsigned long long>(width) + 15) / 16 * ((height + 15) / 16);
  return (ImageCodec::kMaxJpegWork - mcus * 6 * ImageCodec::kWorkPerBlock) / perByte;
}

std::vector<std::uint8_t> noiseAtTheBound(facility_test::PhotoFixture::Coding coding, bool recode,
                                          unsigned long long perByte, unsigned long long most) {
  using facility_test::PhotoFixture;
  double side = 2048;
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 3; ++round) {
    const int s = static_cast<int>(side);
    const auto plain = PhotoFixture::jpeg(PhotoFixture::noisyGradient(s, s, 60, 46), 100);
    bytes = recode ? PhotoFixture::recoded(plain, coding) : plain;
    const double want = 0.97 * static_cast<double>(std::min(codedBytesAllowed(s, s, perByte), most));
    if (std::abs(static_cast<double>(bytes.size()) / want - 1) < 0.02) break;
    side *= std::sqrt(want / static_cast<double>(bytes.size()));
  }
  return bytes;
}

const std::vector<std::uint8_t>& arithmeticAtTheBound() {
  static const auto* bytes = new std::vector<std::uint8_t>(noiseAtTheBound(
      facility_test::PhotoFixture::Coding::kArithmetic, true, ImageCodec::kWorkPerArithmeticByte, SIZE_MAX));
  return *bytes;
}
const std::vector<std::uint8_t>& progressiveArithmeticAtTheBound() {
  static const auto* bytes = new std::vector<std::uint8_t>(
      noiseAtTheBound(facility_test::PhotoFixture::Coding::kProgressiveArithmetic, true,
                      ImageCodec::kWorkPerArithmeticByte, SIZE_MAX));
  return *bytes;
}
const std::vector<std::uint8_t>& progressiveHuffmanAtTheBound() {
  static const auto* bytes = new std::vector<std::uint8_t>(noiseAtTheBound(
      facility_test::PhotoFixture::Coding::kProgressive, true, ImageCodec::kWorkPerProgressiveByte, SIZE_MAX));
  return *bytes;
}
// Sequential Huffman-coded data reads faster than a file may be large: at
// the file's bound.
const std::vector<std::uint8_t>& sequentialAtTheFileBound() {
  static const auto* bytes = new std::vector<std::uint8_t>(
      noiseAtTheBound(facility_test::PhotoFixture::Coding::kProgressive, false, ImageCodec::kWorkPerSequentialByte,
                      ImageCodec::kMaxFileBytes));
  return *bytes;
}
// Flat grey, none of its colours subsampled, two bits a block: what costs
// libjpeg most a byte, each block passed over at an eighth. At the most
// blocks allowed, and at 65500x65500 (50 MB), over them.
std::vector<std::uint8_t> flatAtTheBlockBound() {
  // Each block costs its own charge and a quarter of a byte's.
  const unsigned long long blocks =
      ImageCodec::kMaxJpegWork * 4 / (4 * ImageCodec::kWorkPerBlock + ImageCodec::kWorkPerSequentialByte);
  const int side = static_cast<int>(std::sqrt(static_cast<double>(blocks) / 3) * 8) / 8 * 8 - 8;
  return facility_test::PhotoFixture::greyJpeg(side, side);
}
std::vector<std::uint8_t> flatOverTheBlockBound() { return facility_test::PhotoFixture::greyJpeg(65500, 65500); }
std::vector<std::uint8_t> arithmeticAtTheBoundCopy() { return arithmeticAtTheBound(); }
std::vector<std::uint8_t> progressiveArithmeticAtTheBoundCopy() { return progressiveArithmeticAtTheBound(); }
std::vector<std::uint8_t> progressiveHuffmanAtTheBoundCopy() { return progressiveHuffmanAtTheBound(); }
std::vector<std::uint8_t> sequentialAtTheFileBoundCopy() { return sequentialAtTheFileBound(); }

Hostile hostiles[] = {
    {"a 700-byte JPEG claiming 65000x65000", claimingFarMore},
    {"an arithmetic-coded JPEG claiming 65000x65000", sequentialArithmetic},
    {"a progressive arithmetic-coded JPEG claiming 20000x20000", progressiveArithmetic},
    {"an 8000x8000 progressive JPEG of 14810 scans", manyScans},
    {"a 12000x12000 progressive JPEG of 864 MB of coefficients", progressiveCoefficients},
    {"a grey 8000x8000 progressive JPEG of 100 scans", greyOfAHundredScans},
    {"an arithmetic-coded 8192x8192 4:4:4 progressive JPEG of 100 scans", arithmeticOfAHundredScans},
    {"a 1.7 KB PNG claiming 8192x8192 whose data ends early", pngEndingEarly},
    {"an arithmetic-coded grey 8192x8192 progressive JPEG refining one coefficient 99 times",
     arithmeticRefinedTimes99},
    {"a Huffman-coded grey 8192x8192 progressive JPEG refining one coefficient 99 times", huffmanRefinedTimes99},
    {"an all-zero 8192x8192 16-bit RGBA interlaced PNG of Paeth rows", sixteenBitInterlacedPaethPngOf8192},
};

// Grid thumbnails of the file, each refused: the file is stamped anew
// before every pass, so each refusal is the decoder's, not the library's
// memory of the file's earlier one.
void BM_GridThumbnailOfAJpegRefusedBeforeDecoding(benchmark::State& state) {
  Hostile& h = hostiles[state.range(0)];
  const auto bytes = h.make();
  const auto [s, asset] = caseLibrary(state, "bench-hostile-photo", h.what, bytes);
  if (!asset) {
    state.SkipWithError("the hostile photo is not in the library");
    return;
  }
  photos::ImageManager manager(s->library);
  std::vector<double> seconds;
  double peakMB = 0;
  const std::filesystem::path path = asset->path();
  auto stamp = std::filesystem::last_write_time(path);
  for (auto _ : state) {
    state.PauseTiming();
    stamp += std::chrono::seconds(1);
    std::filesystem::last_write_time(path, stamp);
    state.ResumeTiming();
    const Measured got = measuredThumbnail(manager, asset);
    seconds.push_back(got.seconds);
    peakMB = std::max(peakMB, got.peakMB);
    if (got.image || !got.failed) {
      state.SkipWithError("the hostile photo was not refused");
      return;
    }
  }
  h.seconds = median(seconds);
  h.peakMB = peakMB;
  state.counters["refusal_s"] = h.seconds;
  state.counters["peak_MB"] = h.peakMB;
  state.counters["jpeg_bytes"] = static_cast<double>(bytes.size());
  state.counters["target_met"] = h.seconds <= kRefusalTargetSeconds && h.peakMB <= kRefusalTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOfAJpegRefusedBeforeDecoding)
    ->DenseRange(0, static_cast<int>(std::size(hostiles)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(5))
    ->UseRealTime();

// A flat 65500x65500 JPEG of 201 million blocks, 50 MB, over the blocks a
// decode may pass over: the decoder refuses it from its header within 10 ms
// and 16 MB (it took 3 s for a thumbnail). Decoded from the bytes in
// memory: the library reads a file of that size whole before it decodes.
double flatRefusedSeconds = -1;
double flatRefusedPeakMB = -1;

void BM_FlatJpegOverTheBlocksRefused(benchmark::State& state) {
  static const auto* bytes = new std::vector<std::uint8_t>(flatOverTheBlockBound());
  std::vector<double> seconds;
  double peakMB = 0;
  for (auto _ : state) {
    bool refused = false;
    double took = 0;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      refused = !ImageCodec::decode(*bytes, static_cast<int>(kSide), static_cast<int>(kSide)).ok();
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (!refused) {
      state.SkipWithError("the flat JPEG was decoded");
      return;
    }
    seconds.push_back(took);
    peakMB = std::max(peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  flatRefusedSeconds = median(seconds);
  flatRefusedPeakMB = peakMB;
  state.counters["refusal_s"] = flatRefusedSeconds;
  state.counters["peak_MB"] = peakMB;
}
BENCHMARK(BM_FlatJpegOverTheBlocksRefused)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(5))
    ->UseRealTime();

// Photos within the limits, shown: their grid thumbnails' time and peak,
// each against the target of 2 s and 256 MB. The time held to it is the
// decoding thread's CPU, which the machine's other work does not stretch as
// it does the wall clock (reported beside it).
constexpr double kShownTargetSeconds = 2.0;
constexpr double kShownTargetMB = 256.0;

struct Shown {
  const char* what;
  std::vector<std::uint8_t> (*make)();
  double seconds = -1;
  double peakMB = -1;
  double cpuSeconds = -1;
};

std::vector<std::uint8_t> progressivePhoto() {
  using facility_test::PhotoFixture;
  return PhotoFixture::recoded(PhotoFixture::jpeg(PhotoFixture::noisyGradient(8000, 8000, 6, 44), 90),
                               PhotoFixture::Coding::kProgressive);
}

std::vector<std::uint8_t> zeroPng() { return facility_test::PhotoFixture::zeroPng(8192, 8192); }

// 10 GiB of zeros past the last row, in 10 MB: it took 10.7 s at 1x1.
std::vector<std::uint8_t> pngGoingOnPastItsRows() {
  return facility_test::PhotoFixture::zeroPngGoingOn(400, 400, false, 10ULL << 30);
}

// 8192x4096 at 16 bits a sample, interlaced, every row under the Paeth
// filter: the most such rows a PNG may take, 256 MiB.
std::vector<std::uint8_t> sixteenBitInterlacedPaethPng() {
  return facility_test::PhotoFixture::zeroPngOf({8192, 4096, 16, true, 4});
}

Shown shownPhotos[] = {
    {"a photo-like 8000x8000 progressive JPEG of 10 scans", progressivePhoto},
    {"a valid all-zero 8192x8192 PNG", zeroPng},
    {"an all-zero 8192x4096 16-bit RGBA interlaced PNG of Paeth rows", sixteenBitInterlacedPaethPng},
    {"a grey 8192x8192 arithmetic-coded progressive JPEG of the most refinements of one coefficient allowed (16 "
     "scans)",
     arithmeticRefinedToTheBound},
    {"a 10 MB PNG of 400x400 pixels whose data goes on with 10 GiB of zeros", pngGoingOnPastItsRows},
    {"a noise JPEG arithmetic-coded at its bound on coded bytes", arithmeticAtTheBoundCopy},
    {"a noise progressive arithmetic-coded JPEG at its bound on coded bytes", progressiveArithmeticAtTheBoundCopy},
    {"a noise progressive Huffman-coded JPEG at its bound on coded bytes", progressiveHuffmanAtTheBoundCopy},
    {"a noise sequential JPEG at the file's bound", sequentialAtTheFileBoundCopy},
    {"a flat grey JPEG of the most blocks allowed", flatAtTheBlockBound},
};

void BM_GridThumbnailOfALargePhotoWithinTheLimits(benchmark::State& state) {
  Shown& p = shownPhotos[state.range(0)];
  const auto [s, asset] = caseLibrary(state, "bench-large-photo", p.what, p.make());
  if (!asset || asset->pixelWidth() < static_cast<int>(kSide)) {
    state.SkipWithError("the photo is not in the library at its size");
    return;
  }
  if (!thumbnailPasses(state, *s, asset, &p.seconds, &p.peakMB, &p.cpuSeconds)) return;
  state.counters["thumbnail_s"] = p.seconds;
  state.counters["cpu_s"] = p.cpuSeconds;
  state.counters["peak_MB"] = p.peakMB;
  state.counters["target_met"] = p.cpuSeconds <= kShownTargetSeconds && p.peakMB <= kShownTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOfALargePhotoWithinTheLimits)
    ->DenseRange(0, static_cast<int>(std::size(shownPhotos)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// Large flat photos whose libjpeg scale is still far larger than the cell.
constexpr double kStreamedTargetMB = 32.0;

struct Streamed {
  int orientation;
  double seconds = -1;
  double cpuSeconds = -1;
  double peakMB = -1;
};
Streamed streamedPhotos[] = {{1}, {6}};

void BM_GridThumbnailOfAFlat61500Jpeg(benchmark::State& state) {
  Streamed& p = streamedPhotos[state.range(0)];
  static const auto* flat = new std::vector<std::uint8_t>(facility_test::PhotoFixture::greyscaleJpeg(61500, 61500));
  const auto bytes = facility_test::PhotoFixture::oriented(*flat, p.orientation);
  const auto [s, asset] = caseLibrary(state, "bench-flat-61500", "a flat 61500x61500 one-component JPEG", bytes);
  state.SetLabel("orientation " + std::to_string(p.orientation));
  if (!asset) {
    state.SkipWithError("the photo is not in the library");
    return;
  }
  // Seconds of CPU too: the machine's other work stretches the wall clock.
  if (!thumbnailPasses(state, *s, asset, &p.seconds, &p.peakMB, &p.cpuSeconds)) return;
  state.counters["thumbnail_s"] = p.seconds;
  state.counters["cpu_s"] = p.cpuSeconds;
  state.counters["peak_MB"] = p.peakMB;
  state.counters["target_met"] = p.cpuSeconds <= kShownTargetSeconds && p.peakMB <= kStreamedTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOfAFlat61500Jpeg)
    ->DenseRange(0, static_cast<int>(std::size(streamedPhotos)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// Pictures far wider or taller than a grid cell, at the pixel bound: their
// thumbnails, at eight times the cell along the long side, each within 2 s
// and 256 MB (a 180000x372 one took 2.6 s and 1.8 GB for a 179517x371
// picture), beside libpng alone decoding the same file whole.
std::vector<std::uint8_t> greyZeroPng(int width, int height, bool interlaced) {
  return facility_test::PhotoFixture::zeroPngOf({width, height, 8, interlaced, 0, 0});
}

struct Wide {
  const char* what;
  std::vector<std::uint8_t> (*make)();
  double seconds = -1;
  double peakMB = -1;
  double librarySeconds = -1;
  double libraryPeakMB = -1;
};

Wide widePictures[] = {
    {"a grey 180000x372 PNG", [] { return greyZeroPng(180000, 372, false); }},
    {"a grey 131072x512 PNG", [] { return greyZeroPng(131072, 512, false); }},
    {"a grey 65536x1024 interlaced PNG", [] { return greyZeroPng(65536, 1024, true); }},
};

void BM_GridThumbnailOfAFarWiderPicture(benchmark::State& state) {
  Wide& p = widePictures[state.range(0)];
  const auto bytes = p.make();
  const auto [s, asset] = caseLibrary(state, "bench-wide-picture", p.what, bytes);
  if (!asset) {
    state.SkipWithError("the picture is not in the library");
    return;
  }
  photos::ImageManager manager(s->library);
  std::vector<double> seconds;
  double peakMB = 0;
  for (auto _ : state) {
    s->library->imageCache()->removeAll();
    const Measured got = measuredThumbnail(manager, asset);
    seconds.push_back(got.seconds);
    peakMB = std::max(peakMB, got.peakMB);
    const int longSide = got.image ? std::max(got.image->pixelWidth(), got.image->pixelHeight()) : 0;
    if (longSide != static_cast<int>(kSide * photos::ImageManager::kFillOverhang)) {
      state.SkipWithError("no thumbnail, or the wrong size");
      return;
    }
  }
  p.seconds = median(seconds);
  p.peakMB = peakMB;
  state.counters["thumbnail_s"] = p.seconds;
  state.counters["peak_MB"] = p.peakMB;
  state.counters["target_met"] = p.seconds <= kShownTargetSeconds && p.peakMB <= kShownTargetMB ? 1 : 0;
}
BENCHMARK(BM_GridThumbnailOfAFarWiderPicture)
    ->DenseRange(0, static_cast<int>(std::size(widePictures)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// The decode by libpng alone it is compared with.
void BM_LibraryDecodeOfAFarWiderPicture(benchmark::State& state) {
  Wide& p = widePictures[state.range(0)];
  const auto bytes = p.make();
  state.SetLabel(p.what);
  std::vector<double> seconds;
  double peakMB = 0;
  for (auto _ : state) {
    bool ok = false;
    double took = 0;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      ok = facility_test::PhotoFixture::libraryDecoded(bytes).width > 0;
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (!ok) {
      state.SkipWithError("libpng did not decode it");
      return;
    }
    seconds.push_back(took);
    peakMB = std::max(peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  p.librarySeconds = median(seconds);
  p.libraryPeakMB = peakMB;
  state.counters["decode_s"] = p.librarySeconds;
  state.counters["peak_MB"] = p.libraryPeakMB;
}
BENCHMARK(BM_LibraryDecodeOfAFarWiderPicture)
    ->DenseRange(0, static_cast<int>(std::size(widePictures)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

// A full decode of an 8000x8000 photo as phones store portraits
// (orientation 6), as the complaint upload and the closure popup make one:
// its bitmap held once (it took +485 MB and 1.13 s, against +241 MB and
// 0.27 s upright), within 2 s and 1.1 times the bitmap. Upright for
// comparison.
constexpr double kTurnedTargetBitmaps = 1.1;
struct Turned {
  int orientation;
  double seconds = -1;
  double peakMB = -1;
};
Turned turnedPhotos[] = {{6}, {1}};

const std::vector<std::uint8_t>& storedPortrait() {
  using facility_test::PhotoFixture;
  static const auto* bytes = new std::vector<std::uint8_t>(PhotoFixture::jpeg(PhotoFixture::noisyGradient(8000, 8000, 6, 45), 90));
  return *bytes;
}

// Whole decodes, one a pass: the median seconds and the highest peak; false,
// the benchmark skipped, when one does not give the picture.
// The CPU seconds too, when asked: the machine's other work stretches the
// wall clock (and a library's decode beside ours alike).
bool decodePasses(benchmark::State& state, const std::function<bool()>& decode, double* medianSeconds,
                  double* peakMB, double* medianCpuSeconds = nullptr) {
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  *peakMB = 0;
  for (auto _ : state) {
    bool ok = false;
    double took = 0;
    double cpu = 0;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = platform::Clock::threadCpuSeconds();
      ok = decode();
      cpu = platform::Clock::threadCpuSeconds() - cpu0;
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (!ok) {
      state.SkipWithError("the picture was not decoded");
      return false;
    }
    seconds.push_back(took);
    cpuSeconds.push_back(cpu);
    *peakMB = std::max(*peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  *medianSeconds = median(seconds);
  state.counters["decode_s"] = *medianSeconds;
  state.counters["peak_MB"] = *peakMB;
  if (medianCpuSeconds != nullptr) {
    *medianCpuSeconds = median(cpuSeconds);
    state.counters["cpu_s"] = *medianCpuSeconds;
  }
  return true;
}

void BM_FullDecodeOfATurnedPhoto(benchmark::State& state) {
  Turned& t = turnedPhotos[state.range(0)];
  const auto bytes = facility_test::PhotoFixture::oriented(storedPortrait(), t.orientation);
  state.SetLabel("orientation " + std::to_string(t.orientation));
  decodePasses(
      state,
      [&] {
        auto bitmap = ImageCodec::decode(bytes);
        return bitmap.ok() && bitmap->width == 8000;
      },
      &t.seconds, &t.peakMB);
}
BENCHMARK(BM_FullDecodeOfATurnedPhoto)
    ->DenseRange(0, static_cast<int>(std::size(turnedPhotos)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// A server's GIF, decoded whole into the image the closure popup shows: one
// frame of one colour, 37 KB.
Shown serverGif{"a 37 KB GIF of 7300x7300 from the server", nullptr};

void BM_ServerGifOf7300x7300(benchmark::State& state) {
  const auto bytes = gif_test::makeGif(7300, 7300, {{1, std::nullopt}});
  state.SetLabel(serverGif.what);
  const bool decoded = decodePasses(
      state,
      [&] {
        // Its bytes made within the measure and held while it decodes.
        auto image = uikit::Image::decoded(std::vector<std::uint8_t>(bytes));
        return image && image->pixelWidth() == 7300;
      },
      &serverGif.seconds, &serverGif.peakMB, &serverGif.cpuSeconds);
  if (!decoded) return;
  const double peakMB = serverGif.peakMB;
  state.counters["gif_KB"] = static_cast<double>(bytes.size()) / 1e3;
  state.counters["target_met"] = serverGif.cpuSeconds <= kShownTargetSeconds && peakMB <= kShownTargetMB ? 1 : 0;
}
BENCHMARK(BM_ServerGifOf7300x7300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

// The same GIF with its frame's data cut in half, its blocks whole: giflib
// would fail it only where the data runs out. Refused within 10 ms and
// 16 MB (it took 2.8 s and 203 MB).
double damagedGifSeconds = -1;
double damagedGifPeakMB = -1;

void BM_DamagedServerGifOf7300x7300Refused(benchmark::State& state) {
  const auto whole = gif_test::makeGif(7300, 7300, {{1, std::nullopt}});
  const auto bytes = gif_test::withFrameDataCut(whole, gif_test::frameDataOf(whole).bytes.size() / 2);
  std::vector<double> seconds;
  double peakMB = 0;
  for (auto _ : state) {
    uikit::ImagePtr image;
    double took = 0;
    const long peakKB = ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      image = uikit::Image::decoded(bytes);
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (image) {
      state.SkipWithError("the damaged GIF was shown");
      return;
    }
    seconds.push_back(took);
    peakMB = std::max(peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  damagedGifSeconds = median(seconds);
  damagedGifPeakMB = peakMB;
  state.counters["refusal_s"] = damagedGifSeconds;
  state.counters["peak_MB"] = peakMB;
  state.counters["gif_KB"] = static_cast<double>(bytes.size()) / 1e3;
  state.counters["target_met"] =
      damagedGifSeconds <= kRefusalTargetSeconds && peakMB <= kRefusalTargetMB ? 1 : 0;
}
BENCHMARK(BM_DamagedServerGifOf7300x7300Refused)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(5))
    ->UseRealTime();

// Photos at the pixel bound decoded whole, by every path that does so: the
// server's pictures and the scanner's photo become an image from their
// bytes, a complaint's upload and the preview ask the library's image
// manager at the photo's full size. Their formats cost what they cost at
// 64 Mi pixels: each is held to 2x what libjpeg or libpng alone take to
// decode the same file whole, with no bound in front, measured beside it,
// and to docs/photos.md's figures for a whole decode at the bound (4 s, and
// 513 MiB: the bitmap's 256 MiB, a progressive JPEG's coefficients, 192 MiB
// at most, the file's own bytes, up to 64 MiB, held while it decodes, and
// a mebibyte for the decoder's own tables and rows).
// Each path's peak counts the file's bytes: the image manager reads the
// file within it, and the bytes an image is made from are made within it
// and handed over, as a server's picture is decoded from its Base64 text. Seconds of CPU,
// which the machine's other work does not stretch as it does the wall
// clock's.
constexpr double kWholeTargetSeconds = 4.0;
constexpr double kWholeTargetMB =
    static_cast<double>(static_cast<unsigned long long>(ImageCodec::kMaxDecodedPixels) * 4 +
                        ImageCodec::kMaxCoefficientBytes + ImageCodec::kMaxFileBytes) /
        (1 << 20) +
    1;
constexpr double kWholeTargetRatio = 2.0;

std::vector<std::uint8_t> sixteenBitPaethPng() {
  return facility_test::PhotoFixture::zeroPngOf({8192, 4096, 16, false, 4});
}

std::vector<std::uint8_t> eightBitInterlacedPng() {
  return facility_test::PhotoFixture::zeroPngOf({8192, 8192, 8, true, 0});
}

// Flat grey, none of its colours subsampled, coded arithmetically: 208 bytes.
std::vector<std::uint8_t> arithmeticFlat444() {
  using facility_test::PhotoFixture;
  return PhotoFixture::recoded(PhotoFixture::greyJpeg(8192, 8192), PhotoFixture::Coding::kArithmetic);
}

// Flat inks stored as YCCK, coded arithmetically.
std::vector<std::uint8_t> arithmeticFlatYcck() {
  using facility_test::PhotoFixture;
  const facility_test::Cmyk ink{40, 80, 120, 20};
  return PhotoFixture::recoded(PhotoFixture::cmykJpeg(8192, 8192, {ink, ink, ink, ink},
                                                      PhotoFixture::CmykForm::kAdobeYcck),
                               PhotoFixture::Coding::kArithmetic);
}

struct Whole {
  const char* what;
  std::vector<std::uint8_t> (*make)();
  // By path: the image made from the bytes, the image manager at full size.
  double seconds[2] = {-1, -1};
  double cpuSeconds[2] = {-1, -1};
  double peakMB[2] = {-1, -1};
  double librarySeconds = -1;
  double libraryCpuSeconds = -1;
  double libraryPeakMB = -1;
  std::size_t bytes = 0;
};

// A photo's coefficients, bitmap and file at their most at once: a
// photo-like 8192x8192 progressive JPEG (4:2:0, as cameras write them)
// padded past its end of image to the file's bound, which libjpeg never
// reads.
std::vector<std::uint8_t> progressivePhotoAtTheFileBound() {
  using facility_test::PhotoFixture;
  auto bytes = PhotoFixture::recoded(PhotoFixture::jpeg(PhotoFixture::photoLike(8192, 8192, 83), 90),
                                     PhotoFixture::Coding::kProgressive);
  if (bytes.size() < ImageCodec::kMaxFileBytes) bytes.resize(ImageCodec::kMaxFileBytes, 0);
  return bytes;
}

Whole wholes[] = {
    {"an all-zero 8192x4096 16-bit RGBA interlaced PNG of Paeth rows", sixteenBitInterlacedPaethPng},
    {"an all-zero 8192x4096 16-bit RGBA PNG of Paeth rows", sixteenBitPaethPng},
    {"an all-zero 8192x8192 8-bit RGBA interlaced PNG", eightBitInterlacedPng},
    {"a valid all-zero 8192x8192 PNG", zeroPng},
    {"a grey 8192x8192 arithmetic-coded progressive JPEG of the most refinements of one coefficient allowed",
     arithmeticRefinedToTheBound},
    {"a flat 8192x8192 arithmetic-coded 4:4:4 JPEG", arithmeticFlat444},
    {"a flat 8192x8192 arithmetic-coded YCCK JPEG", arithmeticFlatYcck},
    {"a noise JPEG arithmetic-coded at its bound on coded bytes", arithmeticAtTheBoundCopy},
    {"a noise progressive arithmetic-coded JPEG at its bound on coded bytes", progressiveArithmeticAtTheBoundCopy},
    {"a noise progressive Huffman-coded JPEG at its bound on coded bytes", progressiveHuffmanAtTheBoundCopy},
    {"a noise sequential JPEG at the file's bound", sequentialAtTheFileBoundCopy},
    {"a photo-like 8192x8192 progressive JPEG padded to the file's bound", progressivePhotoAtTheFileBound},
};

const char* const kWholePaths[] = {"the image made from its bytes (server picture, scanner)",
                                   "the image manager at full size (upload, preview)"};

const std::vector<std::uint8_t>& wholeBytes(Whole& w) {
  static std::vector<std::vector<std::uint8_t>> made(std::size(wholes));
  auto& bytes = made[static_cast<std::size_t>(&w - wholes)];
  if (bytes.empty()) bytes = w.make();
  w.bytes = bytes.size();
  return bytes;
}

void BM_WholeDecodeAtTheBound(benchmark::State& state) {
  Whole& w = wholes[state.range(0)];
  const int path = static_cast<int>(state.range(1));
  const auto& bytes = wholeBytes(w);
  const auto info = ImageCodec::readInfo(bytes);
  if (!info.ok()) {
    state.SkipWithError("the picture's header does not read");
    return;
  }
  state.SetLabel(std::string(w.what) + ", by " + kWholePaths[path]);
  std::function<bool()> decode;
  photos::AssetPtr asset;
  std::unique_ptr<photos::ImageManager> manager;
  Setup* library = nullptr;
  if (path == 0) {
    decode = [&] {
      auto image = uikit::Image::decoded(std::vector<std::uint8_t>(bytes));
      return image && image->pixelWidth() == info->width;
    };
  } else {
    std::tie(library, asset) = caseLibrary(state, "bench-whole-photo", w.what, bytes);
    state.SetLabel(std::string(w.what) + ", by " + kWholePaths[path]);
    if (!asset) {
      state.SkipWithError("the photo is not in the library");
      return;
    }
    manager = std::make_unique<photos::ImageManager>(library->library);
    decode = [&] {
      library->library->imageCache()->removeAll();
      const uikit::Size full{static_cast<double>(info->width), static_cast<double>(info->height)};
      const Measured got = measuredThumbnailOfSize(*manager, asset, full);
      return got.image && got.image->pixelWidth() == info->width;
    };
  }
  if (!decodePasses(state, decode, &w.seconds[path], &w.peakMB[path], &w.cpuSeconds[path])) return;
  state.counters["target_met"] =
      w.cpuSeconds[path] <= kWholeTargetSeconds && w.peakMB[path] <= kWholeTargetMB ? 1 : 0;
}
BENCHMARK(BM_WholeDecodeAtTheBound)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(wholes)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

// The same files decoded whole by libjpeg or libpng alone.
void BM_LibraryDecodeAtTheBound(benchmark::State& state) {
  Whole& w = wholes[state.range(0)];
  const auto& bytes = wholeBytes(w);
  state.SetLabel(w.what);
  decodePasses(
      state, [&] { return facility_test::PhotoFixture::libraryDecoded(bytes).width > 0; }, &w.librarySeconds,
      &w.libraryPeakMB, &w.libraryCpuSeconds);
}
BENCHMARK(BM_LibraryDecodeAtTheBound)
    ->DenseRange(0, static_cast<int>(std::size(wholes)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(2))
    ->UseRealTime();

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
  for (const Hostile& h : hostiles) {
    if (h.seconds < 0) continue;
    const bool met = h.seconds <= kRefusalTargetSeconds && h.peakMB <= kRefusalTargetMB;
    std::printf("bench_photos: %.0f-px thumbnail of %s refused in %.3f ms, peak +%.1f MB (target at most %.0f ms "
                "and %.0f MB: %s)\n",
                kSide, h.what, h.seconds * 1e3, h.peakMB, kRefusalTargetSeconds * 1e3, kRefusalTargetMB,
                met ? "met" : "NOT met");
  }
  if (flatRefusedSeconds >= 0) {
    const bool met = flatRefusedSeconds <= kRefusalTargetSeconds && flatRefusedPeakMB <= kRefusalTargetMB;
    std::printf("bench_photos: a flat 65500x65500 JPEG of 201 million blocks decoded from memory refused in %.3f ms, "
                "peak +%.1f MB (target at most %.0f ms and %.0f MB: %s)\n",
                flatRefusedSeconds * 1e3, flatRefusedPeakMB, kRefusalTargetSeconds * 1e3, kRefusalTargetMB,
                met ? "met" : "NOT met");
  }
  std::vector<const Shown*> shown;
  for (const Shown& p : shownPhotos) shown.push_back(&p);
  shown.push_back(&serverGif);
  for (const Shown* p : shown) {
    if (p->seconds < 0) continue;
    const bool met = p->cpuSeconds <= kShownTargetSeconds && p->peakMB <= kShownTargetMB;
    std::printf("bench_photos: %s %s in %.3f s (%.3f s of CPU), peak +%.1f MB (target at most %.0f s of CPU and "
                "%.0f MB: %s)\n",
                p == &serverGif ? "decoded" : "thumbnail of", p->what, p->seconds, p->cpuSeconds, p->peakMB,
                kShownTargetSeconds, kShownTargetMB, met ? "met" : "NOT met");
  }
  for (const Streamed& p : streamedPhotos) {
    if (p.seconds < 0) continue;
    const bool met = p.cpuSeconds <= kShownTargetSeconds && p.peakMB <= kStreamedTargetMB;
    std::printf("bench_photos: thumbnail of a flat 61500x61500 JPEG of orientation %d in %.3f s (%.3f s of CPU), "
                "peak +%.1f MB (target at most %.0f s of CPU and %.0f MB: %s)\n",
                p.orientation, p.seconds, p.cpuSeconds, p.peakMB, kShownTargetSeconds, kStreamedTargetMB,
                met ? "met" : "NOT met");
  }
  for (const Wide& p : widePictures) {
    if (p.seconds < 0) continue;
    const bool met = p.seconds <= kShownTargetSeconds && p.peakMB <= kShownTargetMB;
    std::printf("bench_photos: thumbnail of %s in %.3f s, peak +%.1f MB (target at most %.0f s and %.0f MB: %s)",
                p.what, p.seconds, p.peakMB, kShownTargetSeconds, kShownTargetMB, met ? "met" : "NOT met");
    if (p.librarySeconds >= 0) {
      std::printf("; libpng alone decodes it in %.3f s, peak +%.1f MB", p.librarySeconds, p.libraryPeakMB);
    }
    std::printf("\n");
  }
  for (const Turned& t : turnedPhotos) {
    if (t.seconds < 0) continue;
    const double bitmapMB = 8000.0 * 8000 * 4 / (1 << 20);
    const bool met = t.orientation == 1 ||
                     (t.seconds <= kShownTargetSeconds && t.peakMB <= kTurnedTargetBitmaps * bitmapMB);
    std::printf("bench_photos: full decode of an 8000x8000 JPEG of orientation %d in %.3f s, peak +%.1f MB%s\n",
                t.orientation, t.seconds, t.peakMB,
                t.orientation == 1 ? " (for comparison)"
                                   : (std::string(" (target at most 2 s and ") + std::to_string(static_cast<int>(
                                                                                    kTurnedTargetBitmaps * bitmapMB)) +
                                      " MB: " + (met ? "met" : "NOT met") + ")")
                                         .c_str());
  }
  if (damagedGifSeconds >= 0) {
    const bool met = damagedGifSeconds <= kRefusalTargetSeconds && damagedGifPeakMB <= kRefusalTargetMB;
    std::printf("bench_photos: a damaged 7300x7300 GIF from the server refused in %.3f ms, peak +%.1f MB (target at "
                "most %.0f ms and %.0f MB: %s)\n",
                damagedGifSeconds * 1e3, damagedGifPeakMB, kRefusalTargetSeconds * 1e3, kRefusalTargetMB,
                met ? "met" : "NOT met");
  }
  for (const Whole& w : wholes) {
    for (int path = 0; path < 2; ++path) {
      if (w.seconds[path] < 0) continue;
      const bool within = w.cpuSeconds[path] <= kWholeTargetSeconds && w.peakMB[path] <= kWholeTargetMB;
      std::printf("bench_photos: whole decode of %s (%zu bytes) by %s in %.3f s (%.3f s of CPU), peak +%.1f MB "
                  "(target at most %.0f s and %.0f MB: %s)",
                  w.what, w.bytes, kWholePaths[path], w.seconds[path], w.cpuSeconds[path], w.peakMB[path],
                  kWholeTargetSeconds, kWholeTargetMB, within ? "met" : "NOT met");
      if (w.libraryCpuSeconds > 0) {
        const double ratio = w.cpuSeconds[path] / w.libraryCpuSeconds;
        std::printf("; the library alone %.3f s (%.3f s of CPU), peak +%.1f MB: %.2f times its CPU (target at most "
                    "%.0f: %s)",
                    w.librarySeconds, w.libraryCpuSeconds, w.libraryPeakMB, ratio, kWholeTargetRatio,
                    ratio <= kWholeTargetRatio ? "met" : "NOT met");
      }
      std::printf("\n");
    }
  }
  std::error_code ec;
  for (const Setup* s : made) std::filesystem::remove_all(s->folder, ec);
  return 0;
}
