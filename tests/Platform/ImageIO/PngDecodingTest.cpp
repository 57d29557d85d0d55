// PNG decoding against libpng's own whole-picture reader, and what a PNG's
// data past its last row costs.
#include <dlfcn.h>
#include <malloc.h>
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
#include "tests/support/InstrumentedBuild.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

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

// A PNG whose data cannot inflate to its rows, or is damaged before its
// first row, is refused having made nothing for its picture: an interlaced
// one decoded whole took 1.2 s and 260 MB for a 2 KB file. Data as short as
// deflate allows (all-zero rows, about 1030 bytes from one) still decodes.
TEST(PngDecodingTest, DataThatCannotGiveItsRowsCostsNoPicture) {
  using ZeroPng = PhotoFixture::ZeroPng;
  enum class Damage { kNone, kCut, kCutInHalf, kStreamBroken };
  struct Case {
    const char* name;
    ZeroPng shape;
    Damage damage;
  };
  const Case cases[] = {
      {"interlaced grey 8192x8192 cut to 2 KB", {8192, 8192, 8, true, 0, 0}, Damage::kCut},
      {"interlaced RGBA 8192x8192 cut to 2 KB", {8192, 8192, 8, true, 0, 6}, Damage::kCut},
      {"RGBA 8192x8192 cut to 2 KB", {8192, 8192, 8, false, 0, 6}, Damage::kCut},
      {"interlaced 16-bit RGB 4096x4096 cut in half", {4096, 4096, 16, true, 0, 2}, Damage::kCutInHalf},
      {"interlaced 1-bit grey 8191x8191 cut in half", {8191, 8191, 1, true, 0, 0}, Damage::kCutInHalf},
      {"interlaced grey 8192x8192 damaged from its start", {8192, 8192, 8, true, 0, 0}, Damage::kStreamBroken},
      {"interlaced 1-bit grey 8191x8191", {8191, 8191, 1, true, 0, 0}, Damage::kNone},
      {"interlaced 2-bit grey 4097x3", {4097, 3, 2, true, 0, 0}, Damage::kNone},
      {"interlaced RGBA 3000x2999", {3000, 2999, 8, true, 0, 6}, Damage::kNone},
      {"16-bit grey and alpha 4095x4097", {4095, 4097, 16, false, 0, 4}, Damage::kNone},
  };
  constexpr std::size_t kStreamAt = 8 + 25 + 8;  // the signature, IHDR, the IDAT's length and type
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = PhotoFixture::zeroPngOf(c.shape);
    switch (c.damage) {
      case Damage::kNone: break;
      case Damage::kCut: bytes.resize(2000); break;
      case Damage::kCutInHalf: bytes.resize(bytes.size() / 2); break;
      // A deflate block of a type there is none of.
      case Damage::kStreamBroken: std::fill_n(bytes.begin() + kStreamAt + 2, 8, std::uint8_t{0xFF}); break;
    }
    // Whole, the check in front is the same at any size: a thumbnail's
    // decode is the quick one.
    const int side = std::max(c.shape.width, c.shape.height);
    const std::vector<int> minSides =
        c.damage == Damage::kNone ? std::vector<int>{371} : std::vector<int>{0, 371, 2048, side - 1};
    for (int minSide : minSides) {
      SCOPED_TRACE(minSide);
      platform::LogCapture capture;
      platform::Result<Bitmap> out = platform::Status::Internal("not run");
      malloc_trim(0);
      const long riseKB =
          facility_test::ResidentMemory::peakRiseKB([&] { out = ImageCodec::decode(bytes, minSide, minSide); });
      if (c.damage == Damage::kNone) {
        ASSERT_TRUE(out.ok()) << out.status().message();
        const bool alpha = c.shape.colourType == 4 || c.shape.colourType == 6;
        EXPECT_EQ(out->rgba[3], alpha ? 0 : 255);
        continue;
      }
      ASSERT_FALSE(out.ok());
      const std::string size = std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height);
      EXPECT_EQ(out.status().message().rfind("PNG image of " + size + " pixels not decoded: its data ", 0), 0u)
          << out.status().message();
      if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
        EXPECT_LT(riseKB, 16 * 1024);
      }
    }
  }
}

}  // namespace
}  // namespace png_decoding_test
