// An 8192x8192 picture's rows (or columns, as a photo stored turned gives
// them) handed one at a time to the streamed scaler, scaled to outputs of
// another shape than the source's: 8192x1 (every row read by the one output
// row) and 1x8192 (every column read by the one output column). Its peak
// resident memory above the process's before the scaling, beside the
// source's 256 MiB. Lines in the order their sums are taken (rows top down,
// columns left to right) are let go as they come: the target is at most
// 8 MB above the output. The other orders are reported beside them: there
// an output line's sums must begin with the line that comes last, so the
// lines of its span are held (rows as their sums across when smaller).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Platform/Foundation/Clock.h"
#include "Platform/ImageIO/StreamScaler.h"
#include "bench/Support/BenchIterations.h"
#include "tests/support/ResidentMemory.h"

namespace {

using platform::StreamScaler;
using Lines = StreamScaler::Lines;

constexpr int kSide = 8192;
constexpr double kTargetMBAboveOutput = 8.0;

struct Shape {
  const char* what;
  int width;
  int height;
  Lines lines;
  double seconds = -1;
  double cpuSeconds = -1;
  double peakMB = -1;
};

Shape shapes[] = {
    {"8192x8192 rows top down to 8192x1", kSide, 1, Lines::kRowsDown},
    {"8192x8192 rows top down to 1x8192", 1, kSide, Lines::kRowsDown},
    {"8192x8192 rows bottom up to 8192x1", kSide, 1, Lines::kRowsUp},
    {"8192x8192 rows bottom up to 1x8192", 1, kSide, Lines::kRowsUp},
    {"8192x8192 columns left to right to 8192x1", kSide, 1, Lines::kColumnsRight},
    {"8192x8192 columns left to right to 1x8192", 1, kSide, Lines::kColumnsRight},
    {"8192x8192 columns right to left to 8192x1", kSide, 1, Lines::kColumnsLeft},
    {"8192x8192 columns right to left to 1x8192", 1, kSide, Lines::kColumnsLeft},
};

bool inOrder(Lines lines) { return lines == Lines::kRowsDown || lines == Lines::kColumnsRight; }

double outputMB(const Shape& s) { return static_cast<double>(s.width) * s.height * 4 / (1 << 20); }

void BM_StreamedScalingToAnotherShape(benchmark::State& state) {
  Shape& s = shapes[state.range(0)];
  state.SetLabel(s.what);
  // Rows of a gradient, each made as it is handed over, as a decoder does.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kSide) * 4);
  double peakMB = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    platform::Bitmap got;
    // What an earlier row freed would otherwise be taken again unseen.
    malloc_trim(0);
    const long peakKB = facility_test::ResidentMemory::peakRiseKB([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = platform::Clock::threadCpuSeconds();
      StreamScaler scaler(kSide, kSide, s.width, s.height, s.lines);
      for (int y = 0; y < kSide; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          row[i] = static_cast<std::uint8_t>((i / 4 + static_cast<std::size_t>(y)) * (i % 4 + 1));
        }
        scaler.add(row.data());
      }
      got = scaler.finish();
      cpuSeconds = platform::Clock::threadCpuSeconds() - cpu0;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    if (got.width != s.width || got.height != s.height) {
      state.SkipWithError("the output is not of the size asked");
      return;
    }
    peakMB = std::max(peakMB, static_cast<double>(peakKB) / 1024.0);
  }
  s.seconds = seconds;
  s.cpuSeconds = cpuSeconds;
  s.peakMB = peakMB;
  state.counters["scale_s"] = seconds;
  state.counters["peak_MB"] = peakMB;
  if (inOrder(s.lines)) {
    state.counters["target_met"] = peakMB <= outputMB(s) + kTargetMBAboveOutput ? 1 : 0;
  }
}
BENCHMARK(BM_StreamedScalingToAnotherShape)
    ->DenseRange(0, static_cast<int>(std::size(shapes)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(facility_bench::iterations(1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Shape& s : shapes) {
    if (s.seconds < 0) continue;
    std::printf("bench_stream_scaler: %s in %.3f s (%.3f s of CPU), peak +%.1f MB", s.what, s.seconds, s.cpuSeconds,
                s.peakMB);
    if (inOrder(s.lines)) {
      const double target = outputMB(s) + kTargetMBAboveOutput;
      std::printf(" (target at most %.1f MB: %s)\n", target, s.peakMB <= target ? "met" : "NOT met");
    } else {
      std::printf(" (for comparison)\n");
    }
  }
  return 0;
}
