// JPEG decoding of turned and CMYK photos, and the bounds on what libjpeg
// is made to read.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

namespace jpeg_decoding_test {
namespace {

using facility_test::Cmyk;
using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::ImageCodec;

// The plain way to turn a picture upright: a second bitmap, each pixel read
// from where the orientation says it was stored.
Bitmap plainlyTurned(const Bitmap& in, int orientation) {
  const int w = in.width;
  const int h = in.height;
  Bitmap out;
  out.width = orientation >= 5 ? h : w;
  out.height = orientation >= 5 ? w : h;
  out.rgba.resize(in.rgba.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x;
      int sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(&out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4],
                  &in.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return out;
}

// Rows are written to their turned place as they are decoded: for every
// orientation, at sizes that are no multiple of the rows taken at once and
// at scales libjpeg shrinks to, the pixels are those of the photo decoded
// as stored and turned afterwards.
TEST(JpegDecodingTest, ATurnedPhotoDecodesToThePixelsOfTheStoredOneTurned) {
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 1}, {1, 37}, {37, 23}, {64, 48}, {300, 17}};
  const std::pair<int, int> targets[] = {{0, 0}, {9, 9}, {20, 5}};
  unsigned seed = 1;
  for (const auto& [w, h] : sizes) {
    const auto stored = PhotoFixture::jpeg(PhotoFixture::photoLike(w, h, seed++), 90);
    for (const auto& [minW, minH] : targets) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " for " + std::to_string(minW) + "x" +
                     std::to_string(minH) + ", orientation " + std::to_string(orientation));
        // The target is in displayed sides; the stored picture is asked for
        // the same stored sides.
        const bool swap = orientation >= 5;
        auto plain = ImageCodec::decode(stored, swap ? minH : minW, swap ? minW : minH);
        auto turned = ImageCodec::decode(PhotoFixture::oriented(stored, orientation), minW, minH);
        ASSERT_TRUE(plain.ok() && turned.ok());
        const Bitmap expected = plainlyTurned(*plain, orientation);
        EXPECT_EQ(turned->width, expected.width);
        EXPECT_EQ(turned->height, expected.height);
        EXPECT_TRUE(turned->rgba == expected.rgba);
      }
    }
  }
}

// A turned photo's full decode holds its bitmap once: phones write
// orientation 6 for every portrait photo, and an 8000x8000 one took
// +485 MB against +241 MB upright.
TEST(JpegDecodingTest, ATurnedPhotosFullDecodeHoldsOneBitmap) {
  const auto stored = PhotoFixture::greyJpeg(4000, 3000);
  constexpr long kBitmapKB = 4000L * 3000 * 4 / 1024;
  for (int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const auto bytes = PhotoFixture::oriented(stored, orientation);
    std::optional<platform::Result<Bitmap>> out;
    const long peakKB = facility_test::ResidentMemory::peakRiseKB([&] { out.emplace(ImageCodec::decode(bytes)); });
    ASSERT_TRUE(out && out->ok());
    EXPECT_EQ((*out)->width, orientation >= 5 ? 3000 : 4000);
    if (peakKB >= 0) {
      EXPECT_LT(peakKB, kBitmapKB * 5 / 4) << "peak +" << peakKB / 1024 << " MB";
    }
  }
}

struct RgbSample {
  int r, g, b;
};

RgbSample sampleAt(const Bitmap& b, double fx, double fy) {
  const int x = static_cast<int>(fx * b.width);
  const int y = static_cast<int>(fy * b.height);
  const std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
  EXPECT_EQ(p[3], 255);
  return {p[0], p[1], p[2]};
}

// A CMYK JPEG was refused as damaged, without a line: libjpeg makes no RGB
// of CMYK. It is decoded as CMYK and turned to RGB, Adobe's inverted inks
// (its YCCK too) and plain ones each read as what they are.
TEST(JpegDecodingTest, ACmykPhotoShowsItsColoursInEveryForm) {
  // Cyan; magenta and yellow (red); half black; no ink (white).
  const std::array<Cmyk, 4> inks = {Cmyk{255, 0, 0, 0}, Cmyk{0, 255, 255, 0}, Cmyk{0, 0, 0, 128}, Cmyk{0, 0, 0, 0}};
  const RgbSample expected[4] = {{0, 255, 255}, {255, 0, 0}, {127, 127, 127}, {255, 255, 255}};
  const std::pair<const char*, PhotoFixture::CmykForm> forms[] = {
      {"Adobe's", PhotoFixture::CmykForm::kAdobe},
      {"Adobe's YCCK", PhotoFixture::CmykForm::kAdobeYcck},
      {"plain", PhotoFixture::CmykForm::kPlain},
  };
  for (const auto& [name, form] : forms) {
    const auto bytes = PhotoFixture::cmykJpeg(64, 48, inks, form);
    ASSERT_FALSE(bytes.empty()) << name;
    for (int target : {0, 6}) {
      SCOPED_TRACE(std::string(name) + (target ? ", a thumbnail" : ", full size"));
      platform::LogCapture capture;
      auto out = ImageCodec::decode(bytes, target, target);
      ASSERT_TRUE(out.ok()) << out.status().message();
      EXPECT_EQ(out->width, target ? 8 : 64);
      const std::pair<double, double> at[4] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
      for (int q = 0; q < 4; ++q) {
        const RgbSample got = sampleAt(*out, at[q].first, at[q].second);
        EXPECT_NEAR(got.r, expected[q].r, 12) << "quadrant " << q;
        EXPECT_NEAR(got.g, expected[q].g, 12) << "quadrant " << q;
        EXPECT_NEAR(got.b, expected[q].b, 12) << "quadrant " << q;
      }
      EXPECT_TRUE(capture.lines().empty());
    }
  }
  // Turned as any photo is.
  auto turned = ImageCodec::decode(
      PhotoFixture::oriented(PhotoFixture::cmykJpeg(64, 48, inks, PhotoFixture::CmykForm::kAdobe), 6));
  ASSERT_TRUE(turned.ok());
  EXPECT_EQ(turned->width, 48);
  const RgbSample topRight = sampleAt(*turned, 0.75, 0.25);  // was the top left
  EXPECT_NEAR(topRight.r, 0, 12);
  EXPECT_NEAR(topRight.g, 255, 12);
}

// Where the first scan's header ends: the coded data libjpeg reads starts
// there.
std::size_t firstScanDataAt(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return 0;
}

// A decode reads no more coded data than its coding allows with the blocks
// libjpeg passes over: an arithmetic-coded picture of 65 MB took 8.7 s. The
// bytes are counted where libjpeg reads them, stray ones before the end of
// the image too: a picture whose data ends at the bound decodes as without
// them, a byte more is refused with one line saying so.
TEST(JpegDecodingTest, CodedDataPastWhatItsCodingAllowsIsRefused) {
  const auto plain = PhotoFixture::jpeg(PhotoFixture::photoLike(512, 512, 5), 90);
  struct Case {
    const char* coding;
    PhotoFixture::Coding recoding;
    unsigned long long perByte;
  };
  const Case cases[] = {
      {"an arithmetic-coded", PhotoFixture::Coding::kArithmetic, ImageCodec::kWorkPerArithmeticByte},
      {"an arithmetic-coded", PhotoFixture::Coding::kProgressiveArithmetic, ImageCodec::kWorkPerArithmeticByte},
      {"a progressive", PhotoFixture::Coding::kProgressive, ImageCodec::kWorkPerProgressiveByte},
  };
  // 512x512 at 4:2:0: 1,024 MCUs of six blocks.
  const unsigned long long blocks = 1024 * 6;
  for (const auto& c : cases) {
    const auto jpeg = PhotoFixture::recoded(plain, c.recoding);
    SCOPED_TRACE(std::string(c.coding) + " JPEG of " + std::to_string(jpeg.size()) + " bytes");
    const auto whole = ImageCodec::decode(jpeg);
    ASSERT_TRUE(whole.ok());
    const unsigned long long allowed = (ImageCodec::kMaxJpegWork - blocks * ImageCodec::kWorkPerBlock) / c.perByte;
    const std::size_t coded = jpeg.size() - firstScanDataAt(jpeg);
    // Stray bytes before the end of the image, which libjpeg reads past.
    auto padded = [&](std::size_t to) {
      auto out = jpeg;
      out.insert(out.end() - 2, to - coded, 0x00);
      return out;
    };
    const auto atTheBound = ImageCodec::decode(padded(allowed));
    ASSERT_TRUE(atTheBound.ok()) << atTheBound.status().message();
    EXPECT_EQ(atTheBound->rgba, whole->rgba);
    platform::LogCapture capture;
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{40, 40}}) {
      const auto over = ImageCodec::decode(padded(allowed + 1), w, h);
      ASSERT_FALSE(over.ok());
      EXPECT_EQ(over.status().message(), "JPEG image of 512x512 pixels not decoded: its coded data goes on past " +
                                             std::to_string(allowed) + " bytes, the most read of " + c.coding +
                                             " JPEG of 6144 blocks");
    }
    EXPECT_EQ(capture.lines().size(), 2u);
  }
  // One whose blocks alone take libjpeg longer is refused before it is
  // decoded: a flat 65500x65500 picture of 50 MB, none of its colours
  // subsampled, took 3 s for a thumbnail.
  const auto flat = PhotoFixture::greyJpeg(65500, 65500);
  platform::Status status;
  const long riseKB = facility_test::ResidentMemory::peakRiseKB(
      [&] { status = ImageCodec::decode(flat, 371, 371).status(); });
  EXPECT_EQ(status.message(), "JPEG image of 65500x65500 pixels not decoded: its 201130032 blocks are more than " +
                                  std::to_string(ImageCodec::kMaxJpegWork / ImageCodec::kWorkPerBlock));
  if (riseKB >= 0) {
    EXPECT_LT(riseKB, 16 * 1024);
  }
}

}  // namespace
}  // namespace jpeg_decoding_test
