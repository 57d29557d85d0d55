// Text recognition through the Vision stand-in against Tesseract's own calls
// on the same bitmap: a plate centred on a 1280 x 960 canvas. The stand-in
// may cost at most 1.1 times the direct calls; the run prints whether it
// does (a verdict, not an exit status: a busy machine must not fail a
// build). The engine's load is measured on its own.
//
// And the console's scan of a camera's photo at the pixel bound, 8192x8192
// with a plate drawn large: decoded for the size text is read at and read,
// within docs/photos.md's bound for a whole decode at the bound (4 s of CPU
// and 513 MiB, the photo's bytes, copied within the measure, among them);
// read on the whole bitmap its recognition alone took 11.9 s and 1 GB.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Vision/TesseractTextRecognizer.h"
#include "Platform/Vision/VNImageRequestHandler.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Vision/VNRecognizeTextRequest.h"
#include "Platform/VisionKit/ScanCommand.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlateRenderer.h"
#include "tests/support/ResidentMemory.h"

namespace {

constexpr const char* kPlate = "MH 12 AB 1234";
constexpr double kAllowedRatio = 1.1;

const std::shared_ptr<const platform::Bitmap>& plate() {
  static const auto bitmap = [] {
    auto b = facility_test::PlateRenderer::renderBitmap(kPlate, facility_test::CanvasSize{1280, 960});
    if (!b.ok()) {
      std::fprintf(stderr, "bench_vision: %s\n", b.status().message().c_str());
      std::exit(1);
    }
    return std::make_shared<const platform::Bitmap>(std::move(b).value());
  }();
  return bitmap;
}

// Tesseract used directly, set up as the stand-in sets it up.
std::unique_ptr<tesseract::TessBaseAPI> directEngine() {
  setMsgSeverity(L_SEVERITY_NONE);
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) return nullptr;
  api->SetPageSegMode(tesseract::PSM_AUTO);
  return api;
}

std::string directRecognise(tesseract::TessBaseAPI& api, const platform::Bitmap& b) {
  vision::TesseractTextRecognizer::runOnCallingThreadOnly();
  api.SetImage(b.rgba.data(), b.width, b.height, 4, b.width * 4);
  api.Recognize(nullptr);
  std::string first;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      float confidence = it->Confidence(tesseract::RIL_TEXTLINE);
      benchmark::DoNotOptimize(confidence);
      if (text && first.empty()) first = text.get();
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  while (!first.empty() && first.back() == '\n') first.pop_back();
  return first;
}

std::string visionRecognise(const std::shared_ptr<const platform::Bitmap>& b) {
  std::string first;
  auto request = std::make_shared<vision::VNRecognizeTextRequest>([&first](vision::VNRecognizeTextRequest& r,
                                                                          const platform::Status&) {
    for (const auto& o : r.results()) {
      auto top = o.topCandidates(1);
      if (!top.empty()) {
        first = top[0].string;
        break;
      }
    }
  });
  vision::VNImageRequestHandler handler(b);
  if (!handler.perform({request}).ok()) return "<failed>";
  return first;
}

double vision_seconds = 0;
double direct_seconds = 0;

void BM_EngineLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto api = directEngine();
    if (!api) state.SkipWithError("language data could not be loaded");
    else api->End();
  }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(3));

// Both paths in the same run, interleaved so machine load hits them alike.
void BM_VisionAgainstTesseract(benchmark::State& state) {
  auto api = directEngine();
  if (!api || !vision::TesseractTextRecognizer::shared()->load().ok()) {
    state.SkipWithError("language data could not be loaded");
    return;
  }
  const auto& image = plate();
  const platform::Bitmap& b = *image;
  using Clock = std::chrono::steady_clock;
  vision_seconds = direct_seconds = 0;
  // One untimed pass each, then the order alternates: whichever runs first
  // in a pair was seen to pay more, so neither path always does.
  visionRecognise(image);
  directRecognise(*api, b);
  bool visionFirst = true;
  for (auto _ : state) {
    std::string viaVision, direct;
    auto timeVision = [&] {
      auto t0 = Clock::now();
      viaVision = visionRecognise(image);
      vision_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    auto timeDirect = [&] {
      auto t0 = Clock::now();
      direct = directRecognise(*api, b);
      direct_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    if (visionFirst) {
      timeVision();
      timeDirect();
    } else {
      timeDirect();
      timeVision();
    }
    visionFirst = !visionFirst;
    if (viaVision != kPlate || direct != kPlate) {
      state.SkipWithError(("read \"" + viaVision + "\" / \"" + direct + "\"").c_str());
      break;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["vision_ms"] = vision_seconds / n * 1e3;
  state.counters["tesseract_ms"] = direct_seconds / n * 1e3;
  state.counters["ratio"] = direct_seconds > 0 ? vision_seconds / direct_seconds : 0;
}
BENCHMARK(BM_VisionAgainstTesseract)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(20));

// A plate drawn eight times larger than the renderer's, centred on a white
// 8192x8192 photo, as a camera's JPEG.
std::vector<std::uint8_t> largePlatePhoto() {
  const auto plate = facility_test::PlateRenderer::renderBitmap(kPlate);
  if (!plate.ok()) return {};
  constexpr int kSide = 8192;
  constexpr int kTimes = 8;
  platform::Bitmap out{kSide, kSide, std::vector<std::uint8_t>(static_cast<std::size_t>(kSide) * kSide * 4, 255)};
  const int x0 = (kSide - plate->width * kTimes) / 2;
  const int y0 = (kSide - plate->height * kTimes) / 2;
  for (int y = 0; y < plate->height * kTimes; ++y) {
    for (int x = 0; x < plate->width * kTimes; ++x) {
      std::copy_n(&plate->rgba[(static_cast<std::size_t>(y / kTimes) * plate->width + x / kTimes) * 4], 4,
                  &out.rgba[(static_cast<std::size_t>(y0 + y) * kSide + x0 + x) * 4]);
    }
  }
  return facility_test::PhotoFixture::jpeg(out, 90);
}

constexpr double kScanTargetCpuSeconds = 4.0;
constexpr double kScanTargetMB = 513.0;
double scanCpuSeconds = -1;
double scanPeakMB = -1;

void BM_ScanOfAPhotoAtThePixelBound(benchmark::State& state) {
  const auto photo = largePlatePhoto();
  if (!vision::TesseractTextRecognizer::shared()->load().ok() || photo.empty()) {
    state.SkipWithError("language data or the plate could not be had");
    return;
  }
  std::vector<double> cpu;
  double peakMB = 0;
  for (auto _ : state) {
    platform::Result<std::vector<visionkit::RecognizedItem>> read = platform::Status::Internal("not read");
    double took = 0;
    const long peakKB = facility_test::ResidentMemory::peakRiseKB([&] {
      const double t0 = platform::Clock::threadCpuSeconds();
      const std::vector<std::uint8_t> held(photo);
      read = visionkit::ScanCommand::readPhoto(held);
      took = platform::Clock::threadCpuSeconds() - t0;
    });
    if (!read.ok() || read->empty() || read->front().transcript != kPlate) {
      state.SkipWithError("the plate was not read");
      return;
    }
    cpu.push_back(took);
    peakMB = std::max(peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  std::sort(cpu.begin(), cpu.end());
  scanCpuSeconds = cpu[cpu.size() / 2];
  scanPeakMB = peakMB;
  state.counters["cpu_s"] = scanCpuSeconds;
  state.counters["peak_MB"] = scanPeakMB;
  state.counters["jpeg_MB"] = static_cast<double>(photo.size()) / 1e6;
  state.counters["target_met"] = scanCpuSeconds <= kScanTargetCpuSeconds && scanPeakMB <= kScanTargetMB ? 1 : 0;
}
BENCHMARK(BM_ScanOfAPhotoAtThePixelBound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(3))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (direct_seconds > 0) {
    const double ratio = vision_seconds / direct_seconds;
    std::printf("bench_vision: stand-in / Tesseract = %.3f (target at most %.2f: %s)\n", ratio, kAllowedRatio,
                ratio <= kAllowedRatio ? "met" : "NOT met");
  }
  if (scanCpuSeconds >= 0) {
    const bool met = scanCpuSeconds <= kScanTargetCpuSeconds && scanPeakMB <= kScanTargetMB;
    std::printf("bench_vision: scan of an 8192x8192 photo of a plate in %.3f s of CPU, peak +%.1f MB (target at most "
                "%.0f s and %.0f MB: %s)\n",
                scanCpuSeconds, scanPeakMB, kScanTargetCpuSeconds, kScanTargetMB, met ? "met" : "NOT met");
  }
  return 0;
}
