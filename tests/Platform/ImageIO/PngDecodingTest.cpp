// PNG decoding against libpng's own whole-picture reader, and what a PNG's
// data past its last row costs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"

// zlib's inflate, as libpng reaches it, counting the bytes it gives while a
// test asks: the work of a decode counted where it is done.
namespace png_decoding_test {
bool countingInflate = false;
unsigned long long inflatedBytes = 0;
}  // namespace png_decoding_test

extern "C" int inflate(z_streamp stream, int flush) {
  using Inflate = int (*)(z_streamp, int);
  static const auto real = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
  const uInt roomBefore = stream->avail_out;
  const int result = real(stream, flush);
  if (png_decoding_test::countingInflate) png_decoding_test::inflatedBytes += roomBefore - stream->avail_out;
  return result;
}

namespace png_decoding_test {
namespace {

using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::ImageCodec;

// The plain way: libpng's sequential reader, the whole picture at once,
// with the same transforms to 8-bit RGBA.
Bitmap plainPngRead(const std::vector<std::uint8_t>& bytes) { return PhotoFixture::libraryDecoded(bytes); }

// Every colour type at every depth it allows, with and without
// transparency, interlaced or not, at sizes where passes are empty or
// partial, with ancillary chunks a reader could act on: the same pixels as
// libpng's own reader gives.
TEST(PngDecodingTest, EveryKindOfPngDecodesToThePixelsLibpngsOwnReaderGives) {
  struct Kind {
    int colourType;
    std::vector<int> depths;
  };
  const Kind kinds[] = {
      {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
      {PNG_COLOR_TYPE_GA, {8, 16}},           {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {9, 7}, {33, 17}};
  unsigned seed = 1;
  for (const Kind& k : kinds) {
    for (int depth : k.depths) {
      for (bool interlaced : {false, true}) {
        for (bool transparency : {false, true}) {
          // Alpha channels take no tRNS chunk.
          if (transparency && (k.colourType & PNG_COLOR_MASK_ALPHA)) continue;
          for (const auto& [w, h] : sizes) {
            const PhotoFixture::PngKind kind{k.colourType, depth, interlaced, transparency, seed % 2 == 0};
            SCOPED_TRACE("colour type " + std::to_string(k.colourType) + ", depth " + std::to_string(depth) +
                         (interlaced ? ", interlaced" : "") + (transparency ? ", tRNS" : "") + ", " +
                         std::to_string(w) + "x" + std::to_string(h));
            const auto bytes = PhotoFixture::png(kind, w, h, seed++);
            ASSERT_FALSE(bytes.empty());
            const Bitmap expected = plainPngRead(bytes);
            ASSERT_EQ(expected.width, w);
            auto out = ImageCodec::decode(bytes);
            ASSERT_TRUE(out.ok()) << out.status().message();
            EXPECT_EQ(out->width, w);
            EXPECT_EQ(out->height, h);
            EXPECT_EQ(out->rgba, expected.rgba);
          }
        }
      }
    }
  }
}

// Compressed data that goes on past the last row is not inflated: a 1x1
// PNG whose stream goes on with a gigabyte of zeros in a megabyte took a
// second, ten megabytes ten, shown without a word. The rows are whole, so
// the picture is shown, with one line per decode saying the rest was not
// read; interlaced or not, for a thumbnail or at full size.
TEST(PngDecodingTest, DataPastTheLastRowIsNotReadAndSaysSoInOneLine) {
  constexpr unsigned long long kPast = 256ULL << 20;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int w, h;
    bool past;
  };
  const Case cases[] = {
      {"1x1, a quarter gigabyte of zeros past its row", PhotoFixture::zeroPngGoingOn(1, 1, false, kPast), 1, 1, true},
      {"the same interlaced, 9x9", PhotoFixture::zeroPngGoingOn(9, 9, true, kPast), 9, 9, true},
      {"64x40, one byte past", PhotoFixture::zeroPngGoingOn(64, 40, false, 1), 64, 40, true},
      {"64x40 whole", PhotoFixture::zeroPngGoingOn(64, 40, false, 0), 64, 40, false},
      {"64x40 whole, interlaced", PhotoFixture::zeroPngGoingOn(64, 40, true, 0), 64, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 400'000u);
    const std::string line = "PNG image of " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " pixels: its data goes on past its last row; the rest was not read";
    for (int minSide : {0, 4}) {
      platform::LogCapture capture;
      auto out = ImageCodec::decode(c.bytes, minSide, minSide);
      ASSERT_TRUE(out.ok()) << out.status().message();
      EXPECT_LE(out->width, c.w);
      EXPECT_GE(out->width, std::min(c.w, std::max(minSide, 1)));
      if (minSide == 0) {
        EXPECT_EQ(out->width, c.w);
      }
      EXPECT_TRUE(std::all_of(out->rgba.begin(), out->rgba.end(), [](std::uint8_t v) { return v == 0; }));
      EXPECT_EQ(capture.count(line), c.past ? 1u : 0u);
    }
  }
}

// A PNG's data is inflated once, whatever its kind: an interlaced one was
// read through before its decode, twice the work (8192x8192 16-bit RGBA
// interlaced, all-zero Paeth rows in 552 KB: 8.1 s at full size).
TEST(PngDecodingTest, ItsDataIsInflatedOnce) {
  struct Case {
    const char* name;
    PhotoFixture::ZeroPng shape;
  };
  const Case cases[] = {
      {"8-bit, 64x40", {64, 40, 8, false, 0}},
      {"8-bit interlaced, 64x40", {64, 40, 8, true, 0}},
      {"16-bit interlaced Paeth rows, 301x203", {301, 203, 16, true, 4}},
      {"16-bit Paeth rows, 301x203", {301, 203, 16, false, 4}},
      {"8-bit interlaced Up rows, 5x3", {5, 3, 8, true, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = PhotoFixture::zeroPngOf(c.shape);
    unsigned long long stored = 0;
    for (const auto& [count, rowBytes] : PhotoFixture::zeroPngRows(c.shape)) stored += count * rowBytes;
    for (int minSide : {0, 16}) {
      inflatedBytes = 0;
      countingInflate = true;
      auto out = ImageCodec::decode(bytes, minSide, minSide);
      countingInflate = false;
      ASSERT_TRUE(out.ok()) << out.status().message();
      EXPECT_EQ(out->rgba, minSide == 0 ? plainPngRead(bytes).rgba : out->rgba);
      EXPECT_EQ(inflatedBytes, stored) << "at " << minSide;
    }
  }
}

// A PNG costs what its rows take to inflate and unfilter: those of 16-bit
// RGBA at the pixel bound took 2.5 s for a grid thumbnail. Rows that take
// more than 8-bit RGBA's at the bound are refused from the header; up to
// it, a PNG is read (these end after a few rows).
TEST(PngDecodingTest, RowsTakingMoreThanTheBoundAreRefusedFromTheHeader) {
  struct Case {
    const char* name;
    PhotoFixture::ZeroPng shape;
    unsigned long long refusedAt;  // 0: read
  };
  const Case cases[] = {
      {"16-bit 8192x8192", {8192, 8192, 16, false, 0}, 536870912},
      {"16-bit 8192x8192 interlaced", {8192, 8192, 16, true, 0}, 536870912},
      {"16-bit 8192x4097", {8192, 4097, 16, false, 0}, 268500992},
      {"16-bit 8192x4096", {8192, 4096, 16, false, 0}, 0},
      {"8-bit 8192x8192", {8192, 8192, 8, false, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = PhotoFixture::zeroPngOf(c.shape);
    bytes.resize(2000);
    const std::string size = std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height);
    const std::string why =
        c.refusedAt > 0 ? "its rows take " + std::to_string(c.refusedAt) + " bytes, more than 268435456"
                        : "its data ends early";
    for (int minSide : {0, 371}) {
      platform::LogCapture capture;
      auto out = ImageCodec::decode(bytes, minSide, minSide);
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.status().message(), "PNG image of " + size + " pixels not decoded: " + why);
      EXPECT_EQ(out.status().IsInvalidArgument(), c.refusedAt > 0);
    }
  }
}

}  // namespace
}  // namespace png_decoding_test
