// The scaler as first written, for differential tests: the same taps and the
// same float sums, but every source row's horizontal pass held at once
// (source rows x output columns), as plain as it can be read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/ImageIO/ImageCodec.h"

namespace facility_test {

class PlainScaler {
 public:
  static platform::Bitmap resized(const platform::Bitmap& source, int width, int height) {
    const auto sw = static_cast<std::size_t>(std::max(source.width, 0));
    const auto sh = static_cast<std::size_t>(std::max(source.height, 0));
    if (width <= 0 || height <= 0 || sw == 0 || sh == 0 || source.rgba.size() != sw * sh * 4) return {};
    if (source.width == width && source.height == height) return source;
    const auto dw = static_cast<std::size_t>(width);
    const auto dh = static_cast<std::size_t>(height);
    constexpr std::size_t kMid = 5;
    // Raw pointers in the loops: differential tests run this on every case
    // under the sanitizers, where each container call costs a function call.
    const Taps xTaps = tapsFor(source.width, width);
    std::vector<float> columnWeights(dw, 0.0f);
    float* const columnWeight = columnWeights.data();
    for (std::size_t x = 0; x < dw; ++x) {
      for (std::size_t i = xTaps.start[x]; i < xTaps.start[x + 1]; ++i) columnWeight[x] += xTaps.all[i].weight;
    }
    const Tap* const xTap = xTaps.all.data();
    const std::size_t* const xStart = xTaps.start.data();
    // Every element is written by the pass across before it is read.
    const std::unique_ptr<float[]> mid(new float[dw * sh * kMid]);
    for (std::size_t y = 0; y < sh; ++y) {
      const std::uint8_t* row = source.rgba.data() + y * sw * 4;
      float* out = mid.get() + y * dw * kMid;
      for (std::size_t x = 0; x < dw; ++x, out += kMid) {
        // Red, green and blue each times its alpha, and alpha; then coverage.
        Four sums = {0, 0, 0, 0};
        float coverage = 0;
        for (const Tap *t = xTap + xStart[x], *end = xTap + xStart[x + 1]; t != end; ++t) {
          const std::uint8_t* p = row + static_cast<std::size_t>(t->index) * 4;
          const float covered = p[3] / 255.0f * t->weight;
          const Four values = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                               static_cast<float>(p[3])};
          const Four by = {covered, covered, covered, t->weight};
          sums += values * by;
          coverage += covered;
        }
        *reinterpret_cast<Four*>(out) = sums;
        out[4] = coverage;
      }
    }
    const Taps yTaps = tapsFor(source.height, height);
    platform::Bitmap result{width, height, std::vector<std::uint8_t>(dw * dh * 4)};
    const auto toByte = [](float v) {
      const long r = std::lround(v);
      return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    };
    std::vector<float> accs(dw * kMid);
    std::vector<float> weightSums(dw);
    float* const acc = accs.data();
    float* const weights = weightSums.data();
    std::uint8_t* pixel = result.rgba.data();
    for (std::size_t y = 0; y < dh; ++y) {
      std::memset(acc, 0, dw * kMid * sizeof(float));
      std::memset(weights, 0, dw * sizeof(float));
      for (const Tap *t = yTaps.all.data() + yTaps.start[y], *end = yTaps.all.data() + yTaps.start[y + 1]; t != end;
           ++t) {
        const float* m = mid.get() + static_cast<std::size_t>(t->index) * dw * kMid;
        const float weight = t->weight;
        addTimes(acc, m, weight, dw * kMid);
        addTimes(weights, columnWeight, weight, dw);
      }
      for (std::size_t x = 0; x < dw; ++x, pixel += 4) {
        const float* a = acc + x * kMid;
        const float covered = a[4];
        const float scale = covered == weights[x] ? 1.0f : covered > 0 ? weights[x] / covered : 0.0f;
        for (std::size_t c = 0; c < 3; ++c) pixel[c] = toByte(scale == 1.0f ? a[c] : a[c] * scale);
        pixel[3] = toByte(a[3]);
      }
    }
    return result;
  }

 private:
  // Four floats as one value: the same products and sums lane by lane, at a
  // quarter of the instructions where nothing is optimised.
  typedef float Four __attribute__((vector_size(16), aligned(4), may_alias));

  // to[i] += from[i] * weight for i below n.
  static void addTimes(float* to, const float* from, float weight, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) *reinterpret_cast<Four*>(to + i) += *reinterpret_cast<const Four*>(from + i) * weight;
    for (; i < n; ++i) to[i] += from[i] * weight;
  }

  struct Tap {
    int index;
    float weight;
  };

  // Each output position's taps, all in one array: those of position i
  // run from start[i] to start[i + 1].
  struct Taps {
    std::vector<Tap> all;
    std::vector<std::size_t> start;
  };

  static Taps tapsFor(int src, int dst) {
    Taps taps;
    taps.start.push_back(0);
    const double scale = static_cast<double>(src) / dst;
    for (int i = 0; i < dst; ++i) {
      auto& out = taps.all;
      if (scale >= 1.0) {
        const double from = i * scale;
        const double to = std::min<double>(src, (i + 1) * scale);
        for (int s = static_cast<int>(std::floor(from)); s < to && s < src; ++s) {
          const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
          if (overlap > 0) out.push_back({s, static_cast<float>(overlap / (to - from))});
        }
      } else {
        const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(src - 1));
        const int left = static_cast<int>(std::floor(centre));
        const int right = std::min(left + 1, src - 1);
        const auto frac = static_cast<float>(centre - left);
        out.push_back({left, 1.0f - frac});
        if (right != left) out.push_back({right, frac});
      }
      taps.start.push_back(taps.all.size());
    }
    return taps;
  }
};

}  // namespace facility_test
