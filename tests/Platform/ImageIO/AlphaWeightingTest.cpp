// Shrinking a picture with transparent pixels: the thumbnail's block
// averages and the scaler weight colours by alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/ImageIO/BitmapScaler.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"

namespace alpha_weighting_test {
namespace {

using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::BitmapScaler;
using platform::ImageCodec;

// Opaque red specks on a transparent field that hides a bright green: one
// pixel of each 4x4 block shows.
Bitmap specksOnHiddenGreen(int w, int h, std::uint8_t specksAlpha) {
  Bitmap b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      const bool speck = x % 4 == 1 && y % 4 == 2;
      p[0] = speck ? 250 : 0;
      p[1] = speck ? 10 : 240;
      p[2] = speck ? 20 : 0;
      p[3] = speck ? specksAlpha : 0;
    }
  }
  return b;
}

// A thumbnail of specks showed them brown: the green no one sees bled in.
// Both ways of shrinking now give the specks' colour, at the coverage they
// have, whether the picture comes from a PNG read for a thumbnail or is
// scaled from a bitmap; a block with nothing visible is transparent black.
TEST(AlphaWeightingTest, HiddenColoursDoNotBleedIntoAShrunkPicture) {
  for (std::uint8_t alpha : {255, 128}) {
    const Bitmap in = specksOnHiddenGreen(64, 32, alpha);
    auto thumbnail = ImageCodec::decode(PhotoFixture::png(in), 16, 8);
    ASSERT_TRUE(thumbnail.ok());
    ASSERT_EQ(thumbnail->width, 16);
    const Bitmap scaled = BitmapScaler::resized(in, 16, 8);
    for (const auto& [name, b] : {std::pair<const char*, const Bitmap*>{"thumbnail", &*thumbnail},
                                  std::pair<const char*, const Bitmap*>{"scaled", &scaled}}) {
      SCOPED_TRACE(std::string(name) + " of specks of alpha " + std::to_string(alpha));
      for (std::size_t i = 0; i < b->rgba.size(); i += 4) {
        const std::uint8_t* p = &b->rgba[i];
        ASSERT_NEAR(p[0], 250, 1) << "pixel " << i / 4;
        ASSERT_NEAR(p[1], 10, 1) << "pixel " << i / 4;
        ASSERT_NEAR(p[2], 20, 1) << "pixel " << i / 4;
        ASSERT_NEAR(p[3], std::lround(alpha / 16.0), 1) << "pixel " << i / 4;
      }
    }
  }
  Bitmap clear = specksOnHiddenGreen(8, 8, 0);
  for (const Bitmap& b : {*ImageCodec::decode(PhotoFixture::png(clear), 2, 2), BitmapScaler::resized(clear, 2, 2)}) {
    EXPECT_TRUE(std::all_of(b.rgba.begin(), b.rgba.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

// The plain way: every channel averaged alike (what the scaler did).
Bitmap plainlyResized(const Bitmap& source, int width, int height) {
  auto taps = [](int src, int dst) {
    std::vector<std::vector<std::pair<int, float>>> out(static_cast<std::size_t>(dst));
    const double scale = static_cast<double>(src) / dst;
    for (int i = 0; i < dst; ++i) {
      if (scale >= 1.0) {
        const double from = i * scale;
        const double to = std::min<double>(src, (i + 1) * scale);
        for (int s = static_cast<int>(std::floor(from)); s < to && s < src; ++s) {
          const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
          if (overlap > 0) out[static_cast<std::size_t>(i)].push_back({s, static_cast<float>(overlap / (to - from))});
        }
      } else {
        const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(src - 1));
        const int left = static_cast<int>(std::floor(centre));
        const int right = std::min(left + 1, src - 1);
        const auto frac = static_cast<float>(centre - left);
        out[static_cast<std::size_t>(i)].push_back({left, 1.0f - frac});
        if (right != left) out[static_cast<std::size_t>(i)].push_back({right, frac});
      }
    }
    return out;
  };
  const auto xTaps = taps(source.width, width);
  const auto yTaps = taps(source.height, height);
  const auto dw = static_cast<std::size_t>(width);
  std::vector<float> mid(dw * static_cast<std::size_t>(source.height) * 4);
  for (std::size_t y = 0; y < static_cast<std::size_t>(source.height); ++y) {
    for (std::size_t x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const auto& [index, weight] : xTaps[x]) {
        for (std::size_t c = 0; c < 4; ++c) {
          acc[c] += source.rgba[(y * static_cast<std::size_t>(source.width) + static_cast<std::size_t>(index)) * 4 + c] *
                    weight;
        }
      }
      std::copy(acc, acc + 4, &mid[(y * dw + x) * 4]);
    }
  }
  Bitmap out{width, height, std::vector<std::uint8_t>(dw * static_cast<std::size_t>(height) * 4)};
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::vector<float> acc(dw * 4, 0.0f);
    for (const auto& [index, weight] : yTaps[y]) {
      for (std::size_t i = 0; i < dw * 4; ++i) acc[i] += mid[static_cast<std::size_t>(index) * dw * 4 + i] * weight;
    }
    for (std::size_t i = 0; i < dw * 4; ++i) {
      out.rgba[y * dw * 4 + i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
    }
  }
  return out;
}

// Weighting by alpha changes nothing where everything is opaque: shrunk or
// grown, evenly or not, an opaque photo's pixels are the plain average's.
TEST(AlphaWeightingTest, AnOpaquePictureScalesToThePlainAveragesPixels) {
  const Bitmap photo = PhotoFixture::noisyGradient(97, 61, 40, 7);
  const std::pair<int, int> sizes[] = {{1, 1}, {13, 7}, {48, 30}, {96, 60}, {97, 200}, {150, 61}, {300, 190}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_TRUE(BitmapScaler::resized(photo, w, h).rgba == plainlyResized(photo, w, h).rgba);
  }
}

}  // namespace
}  // namespace alpha_weighting_test
