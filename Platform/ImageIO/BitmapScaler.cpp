#include "Platform/ImageIO/BitmapScaler.h"

#include "Platform/ImageIO/StreamScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace platform {
namespace {

// The taps the streamed scaler reads, so both make the same bytes.
using Tap = StreamScaler::Tap;

}  // namespace

Bitmap BitmapScaler::resized(const Bitmap& source, int width, int height) {
  const auto sw = static_cast<std::size_t>(std::max(source.width, 0));
  const auto sh = static_cast<std::size_t>(std::max(source.height, 0));
  if (width <= 0 || height <= 0 || sw == 0 || sh == 0 || source.rgba.size() != sw * sh * 4) return Bitmap{};
  if (source.width == width && source.height == height) return source;
  const auto dw = static_cast<std::size_t>(width);
  const auto dh = static_cast<std::size_t>(height);

  // Colours are weighted by their pixels' alpha, so that what a transparent
  // pixel hides does not show. Each sum is kept as the weights' plain sum
  // too: where every pixel read is opaque the two are the same numbers,
  // summed the same way, and the colour is the plain one, to the bit.
  // Horizontal pass of a source row into floats (alpha-weighted red, green,
  // blue, then alpha and the alpha weight), then vertical into bytes. Output
  // rows are made in order and read source rows in order, two output rows
  // sharing at most the one row between them (or, growing, the same two):
  // two such rows are held, never the source's height of them.
  constexpr std::size_t kMid = 5;
  const auto xTaps = StreamScaler::tapsFor(source.width, width);
  std::vector<float> columnWeights(dw, 0.0f);
  for (std::size_t x = 0; x < dw; ++x) {
    for (const Tap& t : xTaps[x]) columnWeights[x] += t.weight;
  }
  struct MidRow {
    std::ptrdiff_t index = -1;
    std::vector<float> values;
  };
  MidRow held[2];
  std::size_t lastUsed = 0;
  const auto midRow = [&](std::size_t y) -> const float* {
    for (std::size_t k = 0; k < 2; ++k) {
      if (held[k].index == static_cast<std::ptrdiff_t>(y)) {
        lastUsed = k;
        return held[k].values.data();
      }
    }
    MidRow& slot = held[1 - lastUsed];
    lastUsed = 1 - lastUsed;
    slot.index = static_cast<std::ptrdiff_t>(y);
    slot.values.resize(dw * kMid);
    const std::uint8_t* row = &source.rgba[y * sw * 4];
    float* out = slot.values.data();
    for (std::size_t x = 0; x < dw; ++x) {
      float acc[kMid] = {0, 0, 0, 0, 0};
      for (const Tap& t : xTaps[x]) {
        const std::uint8_t* p = row + static_cast<std::size_t>(t.index) * 4;
        const float covered = p[3] / 255.0f * t.weight;
        for (int c = 0; c < 3; ++c) acc[c] += p[c] * covered;
        acc[3] += p[3] * t.weight;
        acc[4] += covered;
      }
      for (std::size_t c = 0; c < kMid; ++c) out[x * kMid + c] = acc[c];
    }
    return out;
  };
  const auto yTaps = StreamScaler::tapsFor(source.height, height);
  Bitmap result;
  result.width = width;
  result.height = height;
  result.rgba.resize(dw * dh * 4);
  std::vector<float> acc(dw * kMid);
  std::vector<float> weights(dw);
  const auto toByte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (std::size_t y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::fill(weights.begin(), weights.end(), 0.0f);
    for (const Tap& t : yTaps[y]) {
      const float* row = midRow(static_cast<std::size_t>(t.index));
      for (std::size_t i = 0; i < dw * kMid; ++i) acc[i] += row[i] * t.weight;
      for (std::size_t x = 0; x < dw; ++x) weights[x] += columnWeights[x] * t.weight;
    }
    std::uint8_t* out = &result.rgba[y * dw * 4];
    for (std::size_t x = 0; x < dw; ++x) {
      const float* a = &acc[x * kMid];
      const float covered = a[4];
      const float scale = covered == weights[x] ? 1.0f : covered > 0 ? weights[x] / covered : 0.0f;
      for (std::size_t c = 0; c < 3; ++c) out[x * 4 + c] = toByte(scale == 1.0f ? a[c] : a[c] * scale);
      out[x * 4 + 3] = toByte(a[3]);
    }
  }
  return result;
}

}  // namespace platform
