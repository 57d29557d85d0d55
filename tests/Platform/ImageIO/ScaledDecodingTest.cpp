// A picture decoded for a view at its size is scaled from its rows as they
// are decoded: the same bytes as the plain way, the decode held whole and
// then scaled, for the photos phones and cameras make, holding the picture
// and a few rows whatever the source's size.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/InstrumentedBuild.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainScaler.h"
#include "tests/support/ResidentMemory.h"

namespace scaled_decoding_test {
namespace {

using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::ImageCodec;

// The plain scaler's answer for a picture and size, made once: a picture
// recoded without loss decodes to the same pixels as its baseline.
const Bitmap& plainScalerOf(Bitmap decoded, int width, int height) {
  struct Made {
    Bitmap source;
    int width, height;
    Bitmap scaled;
  };
  // Those of the last picture, at each size it was asked for.
  static std::deque<Made> made;
  for (const Made& m : made) {
    if (m.width == width && m.height == height && m.source.width == decoded.width &&
        m.source.height == decoded.height && m.source.rgba == decoded.rgba) {
      return m.scaled;
    }
  }
  if (made.size() == 8) made.pop_front();
  Bitmap scaled = facility_test::PlainScaler::resized(decoded, width, height);
  made.push_back({std::move(decoded), width, height, std::move(scaled)});
  return made.back().scaled;
}

// The plain way: the whole decode for that size, then scaled when it came
// out larger on some side and smaller on none.
Bitmap plainlyScaled(const std::vector<std::uint8_t>& bytes, int width, int height) {
  auto decoded = ImageCodec::decode(bytes, width, height);
  if (!decoded.ok()) return {};
  if (decoded->width < width || decoded->height < height) return std::move(*decoded);
  return plainScalerOf(std::move(*decoded), width, height);
}

Bitmap grey(Bitmap b) {
  for (std::size_t i = 0; i < b.rgba.size(); i += 4) b.rgba[i + 1] = b.rgba[i + 2] = b.rgba[i];
  return b;
}

struct Sample {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Targets of the views that ask, in displayed pixels: the grid's and the
// album list's fill, a preview's fit, and sizes that make libjpeg pick
// each of its scales, for a picture of w x h displayed.
std::vector<std::pair<int, int>> targetsFor(int w, int h) {
  std::vector<std::pair<int, int>> out;
  for (const double k : {0.6, 0.37, 0.2, 0.11}) {
    out.emplace_back(std::max(1, static_cast<int>(w * k + 0.5)), std::max(1, static_cast<int>(h * k + 0.5)));
  }
  out.emplace_back(w, h);
  out.emplace_back(w - 1, std::max(1, h / 3));
  out.emplace_back(w + 10, h + 10);  // larger than the picture: as decoded
  return out;
}

void expectPlainBytes(const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    const auto info = ImageCodec::readInfo(s.bytes);
    ASSERT_TRUE(info.ok()) << s.name;
    for (const auto& [tw, th] : targetsFor(info->width, info->height)) {
      SCOPED_TRACE(s.name + " for " + std::to_string(tw) + "x" + std::to_string(th));
      const Bitmap plain = plainlyScaled(s.bytes, tw, th);
      auto got = ImageCodec::decodeScaled(s.bytes, tw, th);
      ASSERT_TRUE(got.ok());
      ASSERT_EQ(got->width, plain.width);
      ASSERT_EQ(got->height, plain.height);
      EXPECT_TRUE(got->rgba == plain.rgba);
    }
  }
}

TEST(ScaledDecodingTest, JpegsOfEveryOrientationAndCodingGiveThePlainBytes) {
  // Phone shapes (shrunk to keep the test quick), odd sides that are no
  // multiple of a block or of libjpeg's scales, colour and grey.
  struct Shape {
    int w, h;
  };
  const Shape shapes[] = {{480, 360}, {270, 480}, {333, 251}, {97, 61}, {17, 300}};
  std::vector<Sample> samples;
  unsigned seed = 1;
  for (const Shape& shape : shapes) {
    for (const bool isGrey : {false, true}) {
      Bitmap photo = PhotoFixture::photoLike(shape.w, shape.h, seed++);
      if (isGrey) photo = grey(std::move(photo));
      const auto baseline = PhotoFixture::jpeg(photo, 90);
      for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string name = std::to_string(shape.w) + "x" + std::to_string(shape.h) +
                                 (isGrey ? " grey" : " colour") + " orientation " + std::to_string(orientation);
        const auto stored = PhotoFixture::oriented(baseline, orientation);
        samples.push_back({name + " baseline", stored});
        // Progressive and arithmetic coding upright and as phones store
        // portraits.
        if (orientation == 1 || orientation == 6) {
          samples.push_back({name + " progressive", PhotoFixture::recoded(stored, PhotoFixture::Coding::kProgressive)});
          samples.push_back({name + " arithmetic", PhotoFixture::recoded(stored, PhotoFixture::Coding::kArithmetic)});
        }
      }
    }
  }
  // Grey alone, one component; and a CMYK one, turned row by row.
  samples.push_back({"one-component grey", PhotoFixture::greyscaleJpeg(1000, 760)});
  const facility_test::Cmyk inks[4] = {{10, 200, 30, 5}, {200, 10, 40, 60}, {0, 0, 0, 0}, {90, 90, 90, 90}};
  samples.push_back({"Adobe CMYK",
                     PhotoFixture::oriented(PhotoFixture::cmykJpeg(300, 200, {inks[0], inks[1], inks[2], inks[3]},
                                                                   PhotoFixture::CmykForm::kAdobe),
                                            6)});
  for (const Sample& s : samples) ASSERT_FALSE(s.bytes.empty()) << s.name;
  expectPlainBytes(samples);
}

TEST(ScaledDecodingTest, PngsOfEveryKindGiveThePlainBytes) {
  std::vector<Sample> samples;
  unsigned seed = 50;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{480, 360}, {333, 251}, {17, 300}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const Bitmap opaque = PhotoFixture::photoLike(w, h, seed++);
    const Bitmap clear = PhotoFixture::withVaryingAlpha(PhotoFixture::photoLike(w, h, seed), seed);
    ++seed;
    samples.push_back({size + " opaque", PhotoFixture::png(opaque)});
    samples.push_back({size + " partly clear", PhotoFixture::png(clear)});
    samples.push_back({size + " interlaced", PhotoFixture::interlacedPng(clear)});
  }
  expectPlainBytes(samples);
}

// A large photo decoded for a grid cell: libjpeg's 1/8 of a 24000x24000
// photo is 3000x3000, 36 MB, which was held whole and then scaled. Its rows
// now go to the scaler as they come, in each order a stored photo's rows
// take upright; and a PNG whose averaging factor is 1 likewise.
TEST(ScaledDecodingTest, ALargePhotoForAViewHoldsThePictureAndAFewRows) {
  const auto flat = PhotoFixture::greyscaleJpeg(24000, 24000);
  for (const int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const auto bytes = PhotoFixture::oriented(flat, orientation);
    platform::Result<Bitmap> got = Bitmap{};
    const long riseKB =
        facility_test::ResidentMemory::peakRiseKB([&] { got = ImageCodec::decodeScaled(bytes, 371, 371); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->width, 371);
    EXPECT_EQ(got->height, 371);
    EXPECT_EQ(got->rgba[4 * 371 * 200 + 4 * 100], 128);
    if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
      EXPECT_LT(riseKB, 8 * 1024);
    }
  }
  // 3000x3000 at 1600x1600: no whole factor covers it, so its rows were
  // kept whole (36 MB) beside the 10 MB result.
  const auto png = PhotoFixture::zeroPngOf({3000, 3000, 8, false, 0, 6});
  platform::Result<Bitmap> got = Bitmap{};
  const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] { got = ImageCodec::decodeScaled(png, 1600, 1600); });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->width, 1600);
  if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
    EXPECT_LT(riseKB, 20 * 1024);
  }
}

}  // namespace
}  // namespace scaled_decoding_test
