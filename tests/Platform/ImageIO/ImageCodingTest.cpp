// Scaled and oriented JPEG decoding, PNG encoding, and the image coding on
// uikit::Image built on them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/BitmapScaler.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/UIKit/Image.h"
#include "tests/support/GifWriter.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::PhotoFixture;
using facility_test::Rgb;
using platform::Bitmap;
using platform::ImageCodec;

const std::array<Rgb, 4> kQuadrants = {Rgb{230, 20, 20}, Rgb{20, 200, 30}, Rgb{20, 30, 220}, Rgb{240, 220, 20}};

Rgb at(const Bitmap& b, int x, int y) {
  const std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
  return {p[0], p[1], p[2]};
}

bool near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}

// Index into kQuadrants of the colour at a point, -1 if none.
int quadrantColour(const Bitmap& b, int x, int y) {
  for (int i = 0; i < 4; ++i) {
    if (near(at(b, x, y), kQuadrants[i])) return i;
  }
  return -1;
}

TEST(ImageCodingTest, OrientationTagIsAppliedWithTheDisplayedSize) {
  // Stored quadrants 0 1 / 2 3; expected displayed quadrants per orientation.
  struct Case {
    int orientation;
    std::array<int, 4> shown;  // TL TR BL BR
  };
  const std::vector<Case> cases = {
      {1, {0, 1, 2, 3}}, {2, {1, 0, 3, 2}}, {3, {3, 2, 1, 0}}, {4, {2, 3, 0, 1}},
      {5, {0, 2, 1, 3}}, {6, {2, 0, 3, 1}}, {7, {3, 1, 2, 0}}, {8, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    const auto bytes = PhotoFixture::jpeg(PhotoFixture::quadrants(64, 32, kQuadrants), 95, c.orientation);
    auto info = ImageCodec::readInfo(bytes);
    ASSERT_TRUE(info.ok()) << c.orientation;
    EXPECT_EQ(info->orientation, c.orientation);
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(info->width, swapped ? 32 : 64) << c.orientation;
    auto out = ImageCodec::decode(bytes);
    ASSERT_TRUE(out.ok()) << c.orientation;
    ASSERT_EQ(out->width, info->width);
    ASSERT_EQ(out->height, info->height);
    const int w = out->width;
    const int h = out->height;
    const std::array<int, 4> shown = {quadrantColour(*out, w / 4, h / 4), quadrantColour(*out, 3 * w / 4, h / 4),
                                      quadrantColour(*out, w / 4, 3 * h / 4),
                                      quadrantColour(*out, 3 * w / 4, 3 * h / 4)};
    EXPECT_EQ(shown, c.shown) << "orientation " << c.orientation;
  }
}

TEST(ImageCodingTest, ScaledJpegDecodeUsesTheSmallestCoveringDctScale) {
  const auto bytes = PhotoFixture::jpeg(PhotoFixture::photoLike(800, 600, 1), 90);
  struct Case {
    int minW, minH, w, h;
  };
  const std::vector<Case> cases = {
      {100, 75, 100, 75},   // 1/8
      {101, 10, 200, 150},  // 2/8
      {10, 76, 200, 150},
      {400, 300, 400, 300},  // 4/8
      {401, 0, 500, 375},    // 5/8
      {799, 599, 800, 600},  // full
      {5000, 5000, 800, 600},
      {0, 0, 800, 600},
  };
  for (const Case& c : cases) {
    auto out = ImageCodec::decode(bytes, c.minW, c.minH);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->width, c.w) << c.minW << "x" << c.minH;
    EXPECT_EQ(out->height, c.h) << c.minW << "x" << c.minH;
  }
  // A rotated JPEG's target is in displayed pixels.
  const auto turned = PhotoFixture::jpeg(PhotoFixture::photoLike(800, 600, 2), 90, 6);
  auto out = ImageCodec::decode(turned, 75, 100);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->width, 75);
  EXPECT_EQ(out->height, 100);
}

// A PNG of the given size whose pixel data is never reached: a header read
// or a refusal must not need it.
std::vector<std::uint8_t> pngHeaderOfSize(std::uint32_t width, std::uint32_t height) {
  auto bytes = PhotoFixture::png(PhotoFixture::quadrants(8, 8, kQuadrants));
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<std::uint32_t>(crc32(0, &bytes[12], 17)));  // IHDR: type and 13 bytes of data
  return bytes;
}

// Phones take photos of 100 and 200 megapixels: their size reads whatever it
// is, and a decode holds at most the bound's pixels.
TEST(ImageCodingTest, PhotosAboveTheDecodingBoundReadTheirSizeAndDecodeWithinIt) {
  const auto photo = PhotoFixture::greyJpeg(9000, 8000);
  auto info = ImageCodec::readInfo(photo);
  ASSERT_TRUE(info.ok()) << info.status().message();
  EXPECT_EQ(info->width, 9000);
  EXPECT_EQ(info->height, 8000);
  struct Case {
    int minW, minH, w, h;
  };
  const std::vector<Case> cases = {
      {0, 0, 4500, 4000},        // full size: half is the largest fast scale that fits
      {9000, 8000, 4500, 4000},
      {371, 371, 1125, 1000},    // a grid thumbnail: 1/8
      {1200, 0, 2250, 2000},     // 2/8
  };
  for (const Case& c : cases) {
    auto out = ImageCodec::decode(photo, c.minW, c.minH);
    ASSERT_TRUE(out.ok()) << out.status().message();
    EXPECT_EQ(out->width, c.w) << c.minW << "x" << c.minH;
    EXPECT_EQ(out->height, c.h) << c.minW << "x" << c.minH;
    EXPECT_TRUE(near(at(*out, out->width / 2, out->height / 2), Rgb{128, 128, 128}));
  }

  // A PNG decodes at its full size only: above the bound it is refused, with
  // a line that says why.
  const auto png = pngHeaderOfSize(10000, 10000);
  info = ImageCodec::readInfo(png);
  ASSERT_TRUE(info.ok()) << info.status().message();
  EXPECT_EQ(info->width, 10000);
  EXPECT_EQ(info->height, 10000);
  platform::LogCapture capture;
  auto refused = ImageCodec::decode(png, 100, 100);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "PNG image of 10000x10000 pixels not decoded: over the bound of 67108864 pixels");
  EXPECT_TRUE(capture.contains(refused.status().message()));

  // A GIF, too, from its header: its frames are never read.
  auto gif = gif_test::makeGif(3, 2, {{1, 5}});
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // the logical screen: 65535x65535
  refused = ImageCodec::decode(gif);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "GIF image of 65535x65535 pixels not decoded: over the bound of 67108864 pixels");
  EXPECT_TRUE(capture.contains(refused.status().message()));
}

// A side past what libpng or libjpeg reads (their own limits, which they
// give as damage) is a size refusal, named in the line every other one
// uses; the header read still gives the declared size. A side at the
// library's limit decodes. (A GIF's 16-bit sides have no such limit.)
TEST(ImageCodingTest, ASidePastItsLibrarysLimitIsRefusedByItsSize) {
  using Z = PhotoFixture::ZeroPng;
  const auto tiny = PhotoFixture::jpeg(PhotoFixture::photoLike(16, 16, 3));
  // The side check reads the header chunk as libpng does: one libpng refuses
  // (a wrong CRC, a length not 13) is refused as libpng says, whatever its
  // sides.
  const auto flipped = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t bits) {
    bytes.at(at) ^= bits;
    return bytes;
  };
  constexpr std::size_t kHeaderLengthLow = 11, kHeaderCrcLow = 32;
  const auto wide = PhotoFixture::zeroPngOf(Z{2000000, 1, 8, false, 0, 0});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int width, height;
    const char* refusal;  // none: decodes
  };
  const Case cases[] = {
      {"a grey PNG one pixel wide", PhotoFixture::zeroPngOf(Z{1, 2000000, 8, false, 0, 0}), 1, 2000000,
       "PNG image of 1x2000000 pixels not decoded: over the bound of 1000000 pixels a side"},
      {"a grey PNG one pixel tall", PhotoFixture::zeroPngOf(Z{2000000, 1, 8, false, 0, 0}), 2000000, 1,
       "PNG image of 2000000x1 pixels not decoded: over the bound of 1000000 pixels a side"},
      {"an RGBA PNG one past the limit", PhotoFixture::zeroPngOf(Z{1000001, 2, 8, false, 0, 6}), 1000001, 2,
       "PNG image of 1000001x2 pixels not decoded: over the bound of 1000000 pixels a side"},
      {"a wide PNG whose header's CRC is wrong", flipped(wide, kHeaderCrcLow, 1), 2000000, 1,
       "PNG image of 2000000x1 pixels not decoded: its data is damaged"},
      {"a wide PNG whose header is 14 bytes long", flipped(wide, kHeaderLengthLow, 13 ^ 14), 2000000, 1,
       "PNG image of 2000000x1 pixels not decoded: its data ends early"},
      {"a PNG at the limit", PhotoFixture::zeroPngOf(Z{1, 1000000, 8, false, 0, 0}), 1, 1000000, nullptr},
      {"a JPEG past libjpeg's side", PhotoFixture::claimingSize(tiny, 65535, 16), 65535, 16,
       "JPEG image of 65535x16 pixels not decoded: over the bound of 65500 pixels a side"},
      {"a turned one names its upright size", PhotoFixture::claimingSize(PhotoFixture::oriented(tiny, 6), 16, 65501),
       65501, 16, "JPEG image of 65501x16 pixels not decoded: over the bound of 65500 pixels a side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = ImageCodec::readInfo(c.bytes);
    ASSERT_TRUE(info.ok()) << info.status().message();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
    for (const bool scaled : {false, true}) {
      platform::LogCapture capture;
      auto decoded = scaled ? ImageCodec::decodeScaled(c.bytes, 100, 100) : ImageCodec::decode(c.bytes);
      if (!c.refusal) {
        EXPECT_TRUE(decoded.ok()) << decoded.status().message();
        continue;
      }
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.status().message(), c.refusal);
      EXPECT_EQ(capture.count(c.refusal), 1u);
    }
  }
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> overwritten(std::vector<std::uint8_t> bytes, std::size_t at,
                                      const std::vector<std::uint8_t>& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// A photo over the bound is decoded scaled down, where missing or damaged
// data would pass for a grey picture (and be sent as one): it decodes only
// when its data is whole. One whose header claims more pixels than its bytes
// can hold is refused before any bitmap is made; the 65000x65000 one would
// take 264 MB at 1/8. So is an arithmetic-coded one, whose bytes cannot
// show that (the one of 65000x65000 took 17 s and 255 MB). Smaller photos
// decode as far as their data goes. At any size a progressive JPEG is
// refused before it is decoded when it has too many scans (each a pass over
// every block: the many-scan one took minutes) or its coefficients, held
// whole at any scale, would take too much memory.
TEST(ImageCodingTest, APhotoOverTheBoundDecodesOnlyWhenItsDataIsWhole) {
  const auto huge = PhotoFixture::greyJpeg(9000, 8000);
  const auto small = PhotoFixture::jpeg(PhotoFixture::photoLike(800, 600, 3), 90);
  const auto tiny = PhotoFixture::jpeg(PhotoFixture::photoLike(16, 16, 4), 90);
  const auto sequentialArithmetic =
      PhotoFixture::claimingSize(PhotoFixture::recoded(tiny, PhotoFixture::Coding::kArithmetic), 65000, 65000);
  const auto progressiveArithmetic = PhotoFixture::claimingSize(
      PhotoFixture::recoded(tiny, PhotoFixture::Coding::kProgressiveArithmetic), 20000, 20000);
  ASSERT_LT(sequentialArithmetic.size(), 1000u);
  ASSERT_LT(progressiveArithmetic.size(), 1000u);
  // libjpeg's script writes ten scans: the last again, to a hundred and past.
  // Of a flat picture, whose scans take a few bytes each.
  const auto progressive = PhotoFixture::recoded(small, PhotoFixture::Coding::kProgressive);
  const auto flat =
      PhotoFixture::recoded(PhotoFixture::jpeg(PhotoFixture::quadrants(800, 600, kQuadrants)),
                            PhotoFixture::Coding::kProgressive);
  const auto hundredScans = PhotoFixture::lastScanRepeated(flat, 90);
  const auto scansPastTheLimit = PhotoFixture::lastScanRepeated(flat, 91);
  const auto thousandsOfScans = PhotoFixture::lastScanRepeated(flat, 14800);
  ASSERT_LT(thousandsOfScans.size(), 1'000'000u);
  const std::string tooFew = "JPEG image of 65000x65000 pixels not decoded: its 700 bytes are too few for that size";
  const std::string arithmetic =
      " pixels not decoded: it is arithmetic-coded, which is decoded up to 67108864 pixels only";
  const std::string endsEarly = "JPEG image of 9000x8000 pixels not decoded: its data ends early";
  const std::string damaged = "JPEG image of 9000x8000 pixels not decoded: its data is damaged";
  const std::string scans = "JPEG image of 800x600 pixels not decoded: its ";
  const std::vector<std::uint8_t> noCode = {0xFF, 0, 0xFF, 0, 0xFF, 0};  // 24 one bits
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int minW, minH;
    std::string refusal;  // empty: decodes to w x h
    int w, h;
    bool beforeDecoding = false;  // refused from its header and scans alone
    const Bitmap* sameAs = nullptr;  // the pixels it decodes to
  };
  const auto smallPixels = ImageCodec::decode(small);
  ASSERT_TRUE(smallPixels.ok());
  const Case cases[] = {
      {"a 65000x65000 header in 700 bytes", PhotoFixture::greyJpeg(65000, 65000, 700), 0, 0, tooFew, 0, 0, true},
      {"the same for a grid thumbnail", PhotoFixture::greyJpeg(65000, 65000, 700), 371, 371, tooFew, 0, 0, true},
      {"an arithmetic-coded 65000x65000 header", sequentialArithmetic, 0, 0,
       "JPEG image of 65000x65000" + arithmetic, 0, 0, true},
      {"the same for a grid thumbnail", sequentialArithmetic, 371, 371, "JPEG image of 65000x65000" + arithmetic, 0,
       0, true},
      {"a progressive arithmetic-coded 20000x20000 header", progressiveArithmetic, 371, 371,
       "JPEG image of 20000x20000" + arithmetic, 0, 0, true},
      {"an arithmetic-coded photo within the bound",
       PhotoFixture::recoded(small, PhotoFixture::Coding::kArithmetic), 0, 0, "", 800, 600, false, &*smallPixels},
      {"a progressive arithmetic-coded photo within the bound",
       PhotoFixture::recoded(small, PhotoFixture::Coding::kProgressiveArithmetic), 0, 0, "", 800, 600, false,
       &*smallPixels},
      {"a progressive photo", progressive, 0, 0, "", 800, 600, false, &*smallPixels},
      {"a progressive photo of a hundred scans", hundredScans, 0, 0, "", 800, 600},
      {"a progressive photo of 101 scans", scansPastTheLimit, 0, 0, scans + "101 scans are more than 100", 0, 0, true},
      {"a progressive photo whose last scan comes 14800 times more", thousandsOfScans, 371, 371,
       scans + "14810 scans are more than 100", 0, 0, true},
      {"a progressive 12000x12000 photo", PhotoFixture::greyProgressiveJpeg(12000, 12000), 371, 371,
       "JPEG image of 12000x12000 pixels not decoded: its scans need 864000000 bytes of coefficients, more than "
       "201326592",
       0, 0, true},
      {"cut at 60%", cut(huge, huge.size() * 6 / 10), 0, 0, endsEarly, 0, 0},
      {"cut at 60%, for a grid thumbnail", cut(huge, huge.size() * 6 / 10), 371, 371, endsEarly, 0, 0},
      {"only its end marker missing", cut(huge, huge.size() - 2), 0, 0, endsEarly, 0, 0},
      {"a marker amid its data", overwritten(huge, huge.size() / 2, {0xFF, 0xD0}), 0, 0, damaged, 0, 0},
      {"bits that are no code amid its data", overwritten(huge, huge.size() / 2, noCode), 0, 0, damaged, 0, 0},
      {"bits that are no code near its end", overwritten(huge, huge.size() - 100, noCode), 0, 0, damaged, 0, 0},
      {"an 800x600 photo cut in half", cut(small, small.size() / 2), 0, 0, "", 800, 600},
      {"a 2000x1500 header in 700 bytes", PhotoFixture::greyJpeg(2000, 1500, 700), 0, 0, "", 2000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture capture;
    std::optional<platform::Result<Bitmap>> out;
    const long peakKB =
        facility_test::ResidentMemory::peakRiseKB([&] { out.emplace(ImageCodec::decode(c.bytes, c.minW, c.minH)); });
    ASSERT_TRUE(out);
    if (c.refusal.empty()) {
      ASSERT_TRUE(out->ok()) << out->status().message();
      EXPECT_EQ((*out)->width, c.w);
      EXPECT_EQ((*out)->height, c.h);
      if (c.sameAs) {
        EXPECT_TRUE((*out)->rgba == c.sameAs->rgba);
      }
      continue;
    }
    // Refused from the header: no bitmap, nothing near its 264 MB.
    if (c.beforeDecoding && peakKB >= 0) {
      EXPECT_LT(peakKB, 32 * 1024);
    }
    EXPECT_FALSE(out->ok());
    if (out->ok()) continue;
    EXPECT_EQ(out->status().message(), c.refusal);
    EXPECT_TRUE(capture.contains(c.refusal));
  }
}

// Within the pixel bound a photo still costs what it holds, not what its
// header claims nor what few bytes can make a decoder do. A progressive JPEG
// whose scans pass over its blocks a hundred times (8192x8192, arithmetic-
// coded in 2 KB, took 6.4 s and 401 MB for a grid thumbnail), or whose
// colours at full size need more coefficients than the bound's photo, is
// refused before it is decoded. A PNG is read a row at a time and shrunk as
// it goes: a thumbnail holds the thumbnail (an all-zero 8192x8192 one took
// 266 MB), and one whose data ends after a few rows has cost those rows when
// it is refused (it allocated its whole bitmap first). Each refusal says why
// in one log line.
//
// A scan costs time in every block it passes over however narrow its band:
// a grey 8192x8192 progressive JPEG of a DC scan and 99 refinements of one
// coefficient counted 100M coefficients, inside the bound, and took 5 s for
// a thumbnail (arithmetic-coded, 2 KB), 2.5 s coded by Huffman.
TEST(ImageCodingTest, APhotoWithinThePixelBoundCostsWhatItHolds) {
  using Coding = PhotoFixture::Coding;
  using Scan = PhotoFixture::Scan;
  const auto grey = PhotoFixture::greyJpeg(3000, 3000);
  const std::string work = "JPEG image of 3000x3000 pixels not decoded: its 100 scans read 882281250 coefficients "
                           "(24 a block at least), more than 402653184";
  // Its last coefficient first at half precision, then refined, and that
  // refinement again.
  const auto greyscale = PhotoFixture::greyscaleJpeg(8192, 8192);
  const std::vector<Scan> oneCoefficient = {{0, 0, 0, 0}, {63, 63, 0, 1}, {63, 63, 1, 0}};
  const auto refinements = [&](bool arithmetic) {
    return PhotoFixture::lastScanRepeated(PhotoFixture::recodedInScans(greyscale, arithmetic, oneCoefficient), 97);
  };
  const std::string oneCoefficientWork = "JPEG image of 8192x8192 pixels not decoded: its 100 scans read 2516582400 "
                                         "coefficients (24 a block at least), more than 402653184";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string refusal;  // empty: decodes to w x h (a 371-pixel thumbnail's block average)
    int w = 0, h = 0;
  };
  const Case cases[] = {
      {"an arithmetic-coded progressive photo of 100 scans",
       PhotoFixture::lastScanRepeated(PhotoFixture::recoded(grey, Coding::kProgressiveArithmetic), 90), work},
      {"the same coded by Huffman", PhotoFixture::lastScanRepeated(PhotoFixture::recoded(grey, Coding::kProgressive), 90),
       work},
      {"a progressive 8192x8192 photo, none of its colours subsampled", PhotoFixture::greyProgressiveJpeg(8192, 8192),
       "JPEG image of 8192x8192 pixels not decoded: its scans need 402653184 bytes of coefficients, more than "
       "201326592"},
      {"a grey 8192x8192 arithmetic-coded progressive photo refining one coefficient 99 times", refinements(true),
       oneCoefficientWork},
      {"the same coded by Huffman", refinements(false), oneCoefficientWork},
      {"a PNG claiming 8192x8192 whose data ends after a few rows", PhotoFixture::zeroPng(8192, 8192, 1700),
       "PNG image of 8192x8192 pixels not decoded: its data ends early"},
      {"an all-zero 4096x4096 PNG", PhotoFixture::zeroPng(4096, 4096), "", 373, 373},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture capture;
    std::optional<platform::Result<Bitmap>> out;
    const long peakKB =
        facility_test::ResidentMemory::peakRiseKB([&] { out.emplace(ImageCodec::decode(c.bytes, 371, 371)); });
    ASSERT_TRUE(out);
    // Nothing near a full-size bitmap (64 MB and more) or its coefficients.
    if (peakKB >= 0) {
      EXPECT_LT(peakKB, 32 * 1024);
    }
    if (c.refusal.empty()) {
      ASSERT_TRUE(out->ok()) << out->status().message();
      EXPECT_EQ((*out)->width, c.w);
      EXPECT_EQ((*out)->height, c.h);
      EXPECT_TRUE(std::all_of((*out)->rgba.begin(), (*out)->rgba.end(), [](std::uint8_t v) { return v == 0; }));
      continue;
    }
    EXPECT_FALSE(out->ok());
    if (out->ok()) continue;
    EXPECT_EQ(out->status().message(), c.refusal);
    EXPECT_EQ(capture.count(c.refusal), 1u);
  }
}

// A PNG shrinks by the largest whole factor that still covers the target,
// each pixel the average of its block; interlaced or not, the same pixels.
TEST(ImageCodingTest, APngShrinksByWholeBlocksAsItsRowsComeInOrInPasses) {
  Bitmap in = PhotoFixture::quadrants(64, 40, kQuadrants);
  for (std::size_t i = 3; i < in.rgba.size(); i += 4) in.rgba[i] = static_cast<std::uint8_t>(i % 7 * 30);
  const auto plain = PhotoFixture::png(in);
  const auto interlaced = PhotoFixture::interlacedPng(in);
  ASSERT_FALSE(interlaced.empty());
  ASSERT_NE(interlaced[28], 0) << "written interlaced";
  struct Case {
    int minW, minH, w, h;
  };
  const Case cases[] = {
      {0, 0, 64, 40},      // full size
      {64, 40, 64, 40},
      {32, 20, 32, 20},    // halves
      {16, 0, 16, 10},     // quarters
      {11, 7, 11, 7},      // sixths: the last blocks narrower
      {1, 1, 1, 1},        // the largest factor: one pixel of the average
      {100, 100, 64, 40},  // never grown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minW) + "x" + std::to_string(c.minH));
    auto a = ImageCodec::decode(plain, c.minW, c.minH);
    auto b = ImageCodec::decode(interlaced, c.minW, c.minH);
    ASSERT_TRUE(a.ok()) << a.status().message();
    ASSERT_TRUE(b.ok()) << b.status().message();
    EXPECT_EQ(a->width, c.w);
    EXPECT_EQ(a->height, c.h);
    EXPECT_EQ(a->rgba, b->rgba);
    if (c.w == 64) {
      EXPECT_EQ(a->rgba, in.rgba);
    }
    if (c.w == 32) {
      // Each output pixel averages its 2x2 block: alpha, and the colours
      // weighted by it.
      const std::size_t x = 5, y = 3;
      unsigned alphas = 0;
      unsigned weighted[3] = {0, 0, 0};
      for (std::size_t dy = 0; dy < 2; ++dy) {
        for (std::size_t dx = 0; dx < 2; ++dx) {
          const std::uint8_t* p = &in.rgba[((2 * y + dy) * 64 + 2 * x + dx) * 4];
          alphas += p[3];
          for (std::size_t k = 0; k < 3; ++k) weighted[k] += p[k] * p[3];
        }
      }
      ASSERT_GT(alphas, 0u);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(a->rgba[(y * 32 + x) * 4 + k], (weighted[k] + alphas / 2) / alphas) << "channel " << k;
      }
      EXPECT_EQ(a->rgba[(y * 32 + x) * 4 + 3], (alphas + 2) / 4);
    }
    if (c.w >= 8) {
      EXPECT_EQ(quadrantColour(*a, 0, 0), 0);
      EXPECT_EQ(quadrantColour(*a, c.w - 1, c.h - 1), 3);
    }
  }
  // Cut short, interlaced or not, it is refused before anything is kept.
  for (const auto* bytes : {&plain, &interlaced}) {
    auto refused = ImageCodec::decode(cut(*bytes, bytes->size() * 2 / 3), 16, 16);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().message(), "PNG image of 64x40 pixels not decoded: its data ends early");
  }
}

TEST(ImageCodingTest, ExifOrientationReadingSurvivesDamagedTags) {
  const auto good = PhotoFixture::jpeg(PhotoFixture::photoLike(16, 8, 1), 90, 6);
  // Locate the IFD entry count (right after "Exif\0\0MM\0*\0\0\0\x08").
  std::size_t tiff = 0;
  for (std::size_t i = 0; i + 6 < good.size(); ++i) {
    if (std::memcmp(&good[i], "Exif\0\0", 6) == 0) {
      tiff = i + 6;
      break;
    }
  }
  ASSERT_GT(tiff, 0u);
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> edits;
  };
  const std::vector<Case> cases = {
      {"entries running past the segment", {{tiff + 8, 0xFF}, {tiff + 11, 0x13}}},
      {"IFD offset past the end", {{tiff + 4, 0x7F}}},
      {"orientation out of range", {{tiff + 19, 9}}},
      {"orientation of another type", {{tiff + 13, 4}}},
      {"byte order unknown", {{tiff, 'X'}}},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    for (const auto& [offset, value] : c.edits) bytes[offset] = value;
    auto info = ImageCodec::readInfo(bytes);
    ASSERT_TRUE(info.ok()) << c.name;
    EXPECT_EQ(info->orientation, 1) << c.name;
    EXPECT_EQ(info->width, 16) << c.name;
    EXPECT_TRUE(ImageCodec::decode(bytes).ok()) << c.name;
  }
}

TEST(ImageCodingTest, PngIsEightBitRgbaAtLevelThreeWithTheSubFilter) {
  Bitmap in = PhotoFixture::photoLike(33, 17, 4);
  for (std::size_t i = 3; i < in.rgba.size(); i += 4) in.rgba[i] = static_cast<std::uint8_t>(i % 251);
  auto png = ImageCodec::encodePng(in);
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(ImageCodec::isPng(*png));
  // IHDR: bit depth 8, colour type 6 (RGBA).
  EXPECT_EQ((*png)[24], 8);
  EXPECT_EQ((*png)[25], 6);
  // Gather the IDAT data, check the zlib level bits and each row's filter.
  std::vector<std::uint8_t> idat;
  for (std::size_t at = 8; at + 12 <= png->size();) {
    const std::size_t len = (static_cast<std::size_t>((*png)[at]) << 24) | ((*png)[at + 1] << 16) |
                            ((*png)[at + 2] << 8) | (*png)[at + 3];
    if (std::memcmp(&(*png)[at + 4], "IDAT", 4) == 0) {
      idat.insert(idat.end(), png->begin() + static_cast<long>(at + 8), png->begin() + static_cast<long>(at + 8 + len));
    }
    at += 12 + len;
  }
  ASSERT_GE(idat.size(), 2u);
  EXPECT_EQ(idat[1] >> 6, 1) << "zlib's 'fast' level class holds levels 2 to 5";
  std::vector<std::uint8_t> raw(17 * (1 + 33 * 4));
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(rawLen, raw.size());
  for (int y = 0; y < 17; ++y) EXPECT_EQ(raw[static_cast<std::size_t>(y) * (1 + 33 * 4)], 1) << "row " << y;
  auto back = ImageCodec::decode(*png);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->rgba, in.rgba);
  EXPECT_FALSE(ImageCodec::encodePng(Bitmap{2, 2, {1, 2, 3}}).ok());
}

TEST(ImageCodingTest, ImageJpegDataMapsQualityAndPngDataRoundTrips) {
  const Bitmap bitmap = PhotoFixture::photoLike(48, 32, 5);
  auto image = uikit::Image::fromBitmap(bitmap.width, bitmap.height, bitmap.rgba);
  struct Case {
    double q;
    int quality;
  };
  const std::vector<Case> cases = {{0.9, 90}, {0.004, 1}, {0.0, 1}, {-3, 1}, {1.0, 100}, {7.5, 100}, {0.555, 56}};
  for (const Case& c : cases) {
    auto data = image->jpegData(c.q);
    ASSERT_TRUE(data.has_value()) << c.q;
    EXPECT_EQ(*data, *ImageCodec::encodeJpeg(bitmap, c.quality)) << c.q;
  }
  auto decoded = uikit::Image::decoded(*image->jpegData(0.95));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->pixelWidth(), 48);
  std::uint8_t a[4], b[4];
  ASSERT_TRUE(image->pixelAt(20, 10, a));
  ASSERT_TRUE(decoded->pixelAt(20, 10, b));
  EXPECT_NEAR(a[0], b[0], 20);
  // Baseline with 4:2:0 chroma: SOF0, luma sampled 2x2, chroma 1x1.
  const auto jpeg = *image->jpegData(0.8);
  bool sof0 = false;
  for (std::size_t i = 0; i + 16 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof0 = true;
      EXPECT_EQ(jpeg[i + 11], 0x22);
      EXPECT_EQ(jpeg[i + 14], 0x11);
      break;
    }
  }
  EXPECT_TRUE(sof0);

  auto png = image->pngData();
  ASSERT_TRUE(png.has_value());
  auto back = uikit::Image::decoded(*png);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->bitmap(), image->bitmap());
  // A named placeholder has no pixels to encode.
  EXPECT_FALSE(uikit::Image::named("placeholder-without-pixels")->jpegData(0.5).has_value());
  EXPECT_FALSE(uikit::Image::named("placeholder-without-pixels")->pngData().has_value());
}

TEST(ImageCodingTest, ScalerAveragesWhenShrinkingAndRefusesBadInput) {
  const Bitmap q = PhotoFixture::quadrants(40, 40, kQuadrants);
  const Bitmap small = platform::BitmapScaler::resized(q, 4, 4);
  ASSERT_EQ(small.width, 4);
  EXPECT_EQ(quadrantColour(small, 0, 0), 0);
  EXPECT_EQ(quadrantColour(small, 3, 0), 1);
  EXPECT_EQ(quadrantColour(small, 0, 3), 2);
  EXPECT_EQ(quadrantColour(small, 3, 3), 3);
  const Bitmap grown = platform::BitmapScaler::resized(q, 80, 80);
  EXPECT_EQ(quadrantColour(grown, 5, 5), 0);
  EXPECT_EQ(platform::BitmapScaler::resized(q, 0, 5).width, 0);
  EXPECT_EQ(platform::BitmapScaler::resized(Bitmap{3, 3, {1}}, 2, 2).width, 0);
}

}  // namespace
