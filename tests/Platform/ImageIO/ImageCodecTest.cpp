#include "Platform/ImageIO/ImageCodec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/Image.h"
#include "tests/support/GifWriter.h"

namespace {

using platform::Bitmap;
using platform::ImageCodec;

// Left half red, right half blue, with a varying alpha the JPEG drops.
Bitmap twoColours(int w, int h) {
  Bitmap b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = x < w / 2 ? 220 : 20;
      p[1] = 30;
      p[2] = x < w / 2 ? 20 : 220;
      p[3] = static_cast<std::uint8_t>(x * 7);
    }
  }
  return b;
}

std::vector<std::uint8_t> pngOf(const Bitmap& b) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.width);
  image.height = static_cast<png_uint_32>(b.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, b.rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, b.rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

void expectNear(const std::uint8_t* px, int r, int g, int b, int tolerance) {
  EXPECT_NEAR(px[0], r, tolerance);
  EXPECT_NEAR(px[1], g, tolerance);
  EXPECT_NEAR(px[2], b, tolerance);
}

TEST(ImageCodecTest, JpegRoundTripKeepsSizeAndColoursAndIsOpaque) {
  Bitmap in = twoColours(32, 16);
  auto jpeg = ImageCodec::encodeJpeg(in, 90);
  ASSERT_TRUE(jpeg.ok()) << jpeg.status().message();
  EXPECT_TRUE(ImageCodec::isJpeg(*jpeg));
  auto out = ImageCodec::decode(*jpeg);
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(out->width, 32);
  EXPECT_EQ(out->height, 16);
  ASSERT_EQ(out->rgba.size(), 32u * 16 * 4);
  expectNear(&out->rgba[(5 * 32 + 4) * 4], 220, 30, 20, 12);
  expectNear(&out->rgba[(5 * 32 + 28) * 4], 20, 30, 220, 12);
  for (std::size_t i = 3; i < out->rgba.size(); i += 4) ASSERT_EQ(out->rgba[i], 255);
}

TEST(ImageCodecTest, JpegEncodingIsDeterministicAndFollowsQuality) {
  Bitmap in = twoColours(64, 64);
  auto a = ImageCodec::encodeJpeg(in, 85);
  auto b = ImageCodec::encodeJpeg(in, 85);
  auto low = ImageCodec::encodeJpeg(in, 10);
  ASSERT_TRUE(a.ok() && b.ok() && low.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *low);
}

TEST(ImageCodecTest, PngDecodesExactlyWithAlpha) {
  Bitmap in = twoColours(9, 5);
  auto out = ImageCodec::decode(pngOf(in));
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(out->width, 9);
  EXPECT_EQ(out->height, 5);
  EXPECT_EQ(out->rgba, in.rgba);
}

TEST(ImageCodecTest, GifGivesItsFirstFrame) {
  auto out = ImageCodec::decode(gif_test::makeGif(3, 2, {{1, 5}, {2, 5}}));
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(out->width, 3);
  EXPECT_EQ((std::vector<std::uint8_t>(out->rgba.begin(), out->rgba.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(ImageCodecTest, BytesThatAreNoImageOrDamagedFail) {
  auto jpeg = *ImageCodec::encodeJpeg(twoColours(40, 40), 85);
  auto png = pngOf(twoColours(40, 40));
  auto half = [](std::vector<std::uint8_t> v) {
    v.resize(v.size() / 2);
    return v;
  };
  auto header = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  // A JPEG whose frame header claims 65535 x 65535 pixels.
  auto huge = jpeg;
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  }
  // A JPEG whose frame header is cut: libjpeg finds it damaged.
  auto badFrame = jpeg;
  for (std::size_t i = 0; i + 4 < badFrame.size(); ++i) {
    if (badFrame[i] == 0xFF && badFrame[i + 1] == 0xC0) {
      badFrame[i + 3] = 3;  // a frame header of one byte
      break;
    }
  }
  const auto gif = gif_test::makeGif(3, 2, {{1, 5}, {2, 5}});
  auto noFrame = header(gif, gif.size() - 1);
  // Ends where its first image would begin.
  for (std::size_t i = 13; i < gif.size(); ++i) {
    if (gif[i] == 0x2C) {
      noFrame = header(gif, i);
      noFrame.push_back(0x3B);
      break;
    }
  }
  // Each refusal says why in one line (a side past libjpeg's limit by its
  // size, as every size refusal); a JPEG libjpeg found damaged, a
  // damaged GIF or one without a frame said nothing.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* line;
  };
  const Case cases[] = {
      {"empty", {}, "image not decoded: its 0 bytes are no JPEG, PNG or GIF"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       "image not decoded: its 11 bytes are no JPEG, PNG or GIF"},
      {"JPEG signature only", header(jpeg, 3), "JPEG image not decoded: its data is damaged ("},
      {"JPEG cut before its scan", header(jpeg, 200), "JPEG image not decoded: its data is damaged ("},
      {"JPEG with a damaged frame header", badFrame, "JPEG image not decoded: its data is damaged ("},
      {"PNG signature only", header(png, 8), "PNG image not decoded: its header is damaged"},
      {"PNG cut in half", half(png), "PNG image of 40x40 pixels not decoded: its data ends early"},
      {"JPEG claiming a size past libjpeg's", huge,
       "JPEG image of 65535x65535 pixels not decoded: over the bound of 65500 pixels a side"},
      {"GIF cut before its end", header(gif, gif.size() - 1),
       "GIF image of 3x2 pixels not decoded: animated image is truncated or malformed"},
      {"GIF of no frame", noFrame, "GIF image of 3x2 pixels not decoded: it has no frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture capture;
    auto out = ImageCodec::decode(c.bytes);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.status().message().substr(0, std::strlen(c.line)), c.line);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.count(c.line), 1u);
    EXPECT_EQ(uikit::Image::decoded(c.bytes), nullptr);
  }
}

TEST(ImageCodecTest, EncoderRefusesBadBitmapsAndQualities) {
  Bitmap good = twoColours(4, 4);
  Bitmap shortPixels = good;
  shortPixels.rgba.pop_back();
  EXPECT_FALSE(ImageCodec::encodeJpeg(shortPixels, 85).ok());
  EXPECT_FALSE(ImageCodec::encodeJpeg(Bitmap{}, 85).ok());
  EXPECT_FALSE(ImageCodec::encodeJpeg(good, 0).ok());
  EXPECT_FALSE(ImageCodec::encodeJpeg(good, 101).ok());
}

TEST(ImageCodecTest, DecodedImageHasBitmapSizeAndKeepsItsBytes) {
  auto png = pngOf(twoColours(6, 4));
  auto image = uikit::Image::decoded(png, 2.0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 6);
  EXPECT_EQ(image->pixelHeight(), 4);
  EXPECT_EQ(image->size(), (uikit::Size{3, 2}));
  EXPECT_EQ(image->data(), png);
  std::uint8_t px[4];
  ASSERT_TRUE(image->pixelAt(5, 0, px));
  EXPECT_EQ(px[2], 220);
  // The undecoded factory keeps bytes without a bitmap.
  EXPECT_TRUE(uikit::Image::withData(png, {6, 4})->bitmap().empty());
}

}  // namespace
