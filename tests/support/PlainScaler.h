// The scaler as first written, for differential tests: the same taps and the
// same float sums, but every source row's horizontal pass held at once
// (source rows x output columns), as plain as it can be read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    const auto xTaps = tapsFor(source.width, width);
    std::vector<float> columnWeights(dw, 0.0f);
    for (std::size_t x = 0; x < dw; ++x) {
      for (const Tap& t : xTaps[x]) columnWeights[x] += t.weight;
    }
    std::vector<float> mid(dw * sh * kMid);
    for (std::size_t y = 0; y < sh; ++y) {
      const std::uint8_t* row = &source.rgba[y * sw * 4];
      for (std::size_t x = 0; x < dw; ++x) {
        float acc[kMid] = {0, 0, 0, 0, 0};
        for (const Tap& t : xTaps[x]) {
          const std::uint8_t* p = row + static_cast<std::size_t>(t.index) * 4;
          const float covered = p[3] / 255.0f * t.weight;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * covered;
          acc[3] += p[3] * t.weight;
          acc[4] += covered;
        }
        std::copy(acc, acc + kMid, &mid[(y * dw + x) * kMid]);
      }
    }
    const auto yTaps = tapsFor(source.height, height);
    platform::Bitmap result{width, height, std::vector<std::uint8_t>(dw * dh * 4)};
    const auto toByte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (std::size_t y = 0; y < dh; ++y) {
      std::vector<float> acc(dw * kMid, 0.0f);
      std::vector<float> weights(dw, 0.0f);
      for (const Tap& t : yTaps[y]) {
        for (std::size_t i = 0; i < dw * kMid; ++i) {
          acc[i] += mid[static_cast<std::size_t>(t.index) * dw * kMid + i] * t.weight;
        }
        for (std::size_t x = 0; x < dw; ++x) weights[x] += columnWeights[x] * t.weight;
      }
      for (std::size_t x = 0; x < dw; ++x) {
        const float* a = &acc[x * kMid];
        const float covered = a[4];
        const float scale = covered == weights[x] ? 1.0f : covered > 0 ? weights[x] / covered : 0.0f;
        for (std::size_t c = 0; c < 3; ++c) result.rgba[(y * dw + x) * 4 + c] = toByte(scale == 1.0f ? a[c] : a[c] * scale);
        result.rgba[(y * dw + x) * 4 + 3] = toByte(a[3]);
      }
    }
    return result;
  }

 private:
  struct Tap {
    int index;
    float weight;
  };

  static std::vector<std::vector<Tap>> tapsFor(int src, int dst) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(dst));
    const double scale = static_cast<double>(src) / dst;
    for (int i = 0; i < dst; ++i) {
      auto& out = taps[static_cast<std::size_t>(i)];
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
    }
    return taps;
  }
};

}  // namespace facility_test
