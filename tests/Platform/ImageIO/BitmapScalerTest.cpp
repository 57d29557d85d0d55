// The scaler makes its output a row at a time from two source rows' sums:
// the same bytes as the plain scaler that holds every row's, at a cost of
// the output and a few rows.
#include "Platform/ImageIO/BitmapScaler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainScaler.h"
#include "tests/support/ResidentMemory.h"

namespace {

using platform::Bitmap;
using platform::BitmapScaler;

// A photo-like picture whose alpha varies: opaque, clear and partly covered
// pixels, so both the plain and the alpha-weighted sums are exercised.
TEST(BitmapScalerTest, GivesThePlainScalersBytesAtOrdinarySizes) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Shrinking evenly and not, growing, one side each way, to one pixel, and
  // the grid's, album list's and preview's shapes of camera photos.
  const Case cases[] = {
      {640, 480, 371, 278}, {480, 640, 278, 371}, {640, 360, 495, 278}, {400, 400, 252, 252}, {1000, 250, 371, 93},
      {97, 61, 13, 7},      {97, 61, 300, 190},   {97, 61, 150, 30},    {61, 97, 30, 150},    {97, 61, 1, 1},
      {33, 500, 33, 371},   {1, 1, 9, 4},         {3, 700, 1, 371},     {777, 5, 371, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    for (const Bitmap& source : {facility_test::PhotoFixture::photoLike(c.sw, c.sh, 11),
                                 facility_test::PhotoFixture::withVaryingAlpha(
                                     facility_test::PhotoFixture::noisyGradient(c.sw, c.sh, 40, 12), 12)}) {
      const Bitmap scaled = BitmapScaler::resized(source, c.dw, c.dh);
      ASSERT_EQ(scaled.width, c.dw);
      ASSERT_EQ(scaled.height, c.dh);
      EXPECT_TRUE(scaled.rgba == facility_test::PlainScaler::resized(source, c.dw, c.dh).rgba);
    }
  }
}

// A tall picture shrunk to a few rows: the plain scaler's sums of every
// source row took 20 bytes per output column per source row (128 MB here).
TEST(BitmapScalerTest, HoldsTheOutputAndAFewRowsNotEverySourceRow) {
  const Bitmap tall{64, 100000, std::vector<std::uint8_t>(64ULL * 100000 * 4, 200)};
  Bitmap scaled;
  const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] { scaled = BitmapScaler::resized(tall, 64, 10); });
  ASSERT_EQ(scaled.height, 10);
  EXPECT_EQ(scaled.rgba[0], 200);
  if (riseKB >= 0) {
    EXPECT_LT(riseKB, 8 * 1024);
  }
}

}  // namespace
