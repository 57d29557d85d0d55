// The scaler fed a picture's lines as a decoder gives them, in each of the
// four orders a stored photo's rows can take upright: the same bytes as the
// plain scaler makes of the whole picture, holding a few lines.
#include "Platform/ImageIO/StreamScaler.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/InstrumentedBuild.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainScaler.h"
#include "tests/support/ResidentMemory.h"

namespace {

using platform::Bitmap;
using platform::StreamScaler;
using Lines = StreamScaler::Lines;

// The picture's lines handed over in the given order.
Bitmap streamed(const Bitmap& source, int width, int height, Lines lines) {
  StreamScaler scaler(source.width, source.height, width, height, lines);
  const auto w = static_cast<std::size_t>(source.width);
  const auto h = static_cast<std::size_t>(source.height);
  if (lines == Lines::kRowsDown || lines == Lines::kRowsUp) {
    for (std::size_t i = 0; i < h; ++i) {
      const std::size_t y = lines == Lines::kRowsDown ? i : h - 1 - i;
      scaler.add(&source.rgba[y * w * 4]);
    }
  } else {
    std::vector<std::uint8_t> column(h * 4);
    for (std::size_t i = 0; i < w; ++i) {
      const std::size_t x = lines == Lines::kColumnsRight ? i : w - 1 - i;
      for (std::size_t y = 0; y < h; ++y) std::memcpy(&column[y * 4], &source.rgba[(y * w + x) * 4], 4);
      scaler.add(column.data());
    }
  }
  return scaler.finish();
}

const char* nameOf(Lines lines) {
  switch (lines) {
    case Lines::kRowsDown: return "rows down";
    case Lines::kRowsUp: return "rows up";
    case Lines::kColumnsRight: return "columns right";
    case Lines::kColumnsLeft: return "columns left";
  }
  return "";
}

TEST(StreamScalerTest, GivesThePlainScalersBytesWhateverOrderTheLinesCome) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Shrinking evenly and not, one side kept, growing, to one pixel, and the
  // grid's and album list's shapes of libjpeg's scaled photos.
  const Case cases[] = {
      {640, 480, 371, 278}, {480, 640, 278, 371}, {400, 400, 252, 252}, {1000, 250, 371, 93}, {97, 61, 13, 7},
      {97, 61, 1, 1},       {33, 500, 33, 371},   {777, 5, 371, 2},     {3, 700, 1, 371},     {97, 61, 150, 30},
      {61, 97, 61, 97},     {1, 1, 1, 1},         {750, 563, 371, 279}, {563, 750, 371, 495},
      // Shapes the output does not share with the source: a side kept while
      // the other goes to one line, one side grown while the other shrinks.
      {300, 300, 300, 1},   {300, 300, 1, 300},   {7, 300, 300, 2},     {300, 7, 2, 300},
      {2, 300, 300, 1},     {300, 2, 1, 300},     {301, 299, 3, 1},     {299, 301, 1, 3},
      {300, 300, 299, 1},   {1, 300, 300, 300},   {300, 1, 300, 300},
  };
  for (const Case& c : cases) {
    for (const Bitmap& source :
         {facility_test::PhotoFixture::photoLike(c.sw, c.sh, 11),
          facility_test::PhotoFixture::withVaryingAlpha(facility_test::PhotoFixture::noisyGradient(c.sw, c.sh, 40, 12), 12)}) {
      const Bitmap plain = facility_test::PlainScaler::resized(source, c.dw, c.dh);
      for (const Lines lines : {Lines::kRowsDown, Lines::kRowsUp, Lines::kColumnsRight, Lines::kColumnsLeft}) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh) + ", " + nameOf(lines));
        const Bitmap got = streamed(source, c.dw, c.dh, lines);
        ASSERT_EQ(got.width, c.dw);
        ASSERT_EQ(got.height, c.dh);
        EXPECT_TRUE(got.rgba == plain.rgba);
      }
    }
  }
}

// A source of 64 MB in lines, shrunk 25 times: only the output and the
// lines one output line reads are held.
TEST(StreamScalerTest, HoldsTheOutputAndAFewLinesInEveryOrder) {
  constexpr int kSide = 4000;
  const std::vector<std::uint8_t> line(kSide * 4, 170);
  for (const Lines lines : {Lines::kRowsDown, Lines::kRowsUp, Lines::kColumnsRight, Lines::kColumnsLeft}) {
    SCOPED_TRACE(nameOf(lines));
    Bitmap got;
    const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] {
      StreamScaler scaler(kSide, kSide, 160, 160, lines);
      for (int i = 0; i < kSide; ++i) scaler.add(line.data());
      got = scaler.finish();
    });
    ASSERT_EQ(got.width, 160);
    ASSERT_EQ(got.height, 160);
    EXPECT_EQ(got.rgba[0], 170);
    EXPECT_EQ(got.rgba[got.rgba.size() - 4], 170);
    if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
      EXPECT_LT(riseKB, 4 * 1024);
    }
  }
}

// Of the same 64 MB source, outputs of another shape: lines that come in
// the order they are summed are let go at once whatever the shape; those
// that come the other way are held only as far as one output line reads
// them, rows as their sums across when that is smaller.
TEST(StreamScalerTest, HoldsLittleMoreThanTheOutputWhateverItsShape) {
  constexpr int kSide = 4000;
  struct Case {
    int width, height;
    Lines lines;
    long limitKB;
  };
  const Case cases[] = {
      {kSide, 1, Lines::kRowsDown, 4 * 1024},      {1, kSide, Lines::kRowsDown, 4 * 1024},
      {kSide, 1, Lines::kColumnsRight, 4 * 1024},  {1, kSide, Lines::kColumnsRight, 4 * 1024},
      {1, kSide, Lines::kRowsUp, 4 * 1024},        {kSide, 1, Lines::kColumnsLeft, 4 * 1024},
      {100, 1, Lines::kRowsUp, 12 * 1024},         {kSide, 2, Lines::kRowsDown, 4 * 1024},
      {2, kSide, Lines::kColumnsRight, 4 * 1024},
  };
  const std::vector<std::uint8_t> line(kSide * 4, 170);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + nameOf(c.lines));
    Bitmap got;
    // What an earlier case freed would otherwise be taken again unseen.
    malloc_trim(0);
    const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] {
      StreamScaler scaler(kSide, kSide, c.width, c.height, c.lines);
      for (int i = 0; i < kSide; ++i) scaler.add(line.data());
      got = scaler.finish();
    });
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    EXPECT_EQ(got.rgba[0], 170);
    EXPECT_EQ(got.rgba[got.rgba.size() - 4], 170);
    if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
      EXPECT_LT(riseKB, c.limitKB);
    }
  }
}

}  // namespace
