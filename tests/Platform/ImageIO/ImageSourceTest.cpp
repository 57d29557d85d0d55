#include "Platform/ImageIO/ImageSource.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/UIKit/Image.h"
#include "tests/support/GifWriter.h"
#include "tests/support/ResidentMemory.h"

namespace {

TEST(ImageSourceTest, FramesColoursAndDelays) {
  auto data = gif_test::makeGif(3, 2, {{1, 5}, {2, 20}, {3, std::nullopt}, {1, 0}});
  auto source = platform::ImageSource::createWithData(data);
  ASSERT_TRUE(source.ok()) << source.status().message();
  ASSERT_EQ(source->count(), 4u);
  const auto& f0 = source->frameAtIndex(0);
  EXPECT_EQ(f0.width, 3);
  EXPECT_EQ(f0.height, 2);
  ASSERT_EQ(f0.rgba.size(), 3u * 2 * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(f0.rgba.begin(), f0.rgba.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(source->frameAtIndex(1).rgba[1], 255);
  ASSERT_TRUE(f0.gif);
  EXPECT_DOUBLE_EQ(f0.gif->unclampedDelayTime, 0.05);
  EXPECT_DOUBLE_EQ(source->frameAtIndex(1).gif->delayTime, 0.2);
  EXPECT_FALSE(source->frameAtIndex(2).gif) << "no control block, no properties";
  EXPECT_DOUBLE_EQ(source->frameAtIndex(3).gif->unclampedDelayTime, 0);
  EXPECT_DOUBLE_EQ(source->frameAtIndex(3).gif->delayTime, 0.1);
}

TEST(ImageSourceTest, BadDataIsAnErrorNotACrash) {
  auto good = gif_test::makeGif(2, 2, {{1, 10}});
  std::vector<std::vector<std::uint8_t>> bad = {
      {}, {'G', 'I', 'F'}, {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'},
      std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
  };
  for (const auto& b : bad) EXPECT_FALSE(platform::ImageSource::createWithData(b).ok());
}

TEST(ImageSourceTest, OversizedCanvasIsRefusedFromTheHeader) {
  // A 65535x65535 screen declared in a few bytes, with and without frame data.
  std::vector<std::uint8_t> headerOnly = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x00, 0x00, 0x00};
  for (const auto& data : {headerOnly, gif_test::makeSparseGif(65535, 65535, 1)}) {
    auto source = platform::ImageSource::createWithData(data);
    ASSERT_FALSE(source.ok());
    EXPECT_TRUE(source.status().IsCorruption()) << source.status().message();
  }
}

TEST(ImageSourceTest, TotalDecodedSizeIsCapped) {
  // 2048x2048 canvas = 16 MiB per composite frame.
  auto fits = platform::ImageSource::createWithData(gif_test::makeSparseGif(2048, 2048, 2));
  ASSERT_TRUE(fits.ok()) << fits.status().message();
  EXPECT_EQ(fits->count(), 2u);
  EXPECT_EQ(fits->frameAtIndex(1).rgba[0], 255);

  auto tooMany = platform::ImageSource::createWithData(gif_test::makeSparseGif(2048, 2048, 17));
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.status().code(), platform::Status::Code::kInvalidArgument);
}

// One 2048x2048 frame of a single colour: a few KB that decode to 4 MiB.
const std::vector<std::uint8_t>& solidFrame() {
  static const auto gif = gif_test::makeGif(2048, 2048, {{1, std::nullopt}});
  return gif;
}

TEST(ImageSourceTest, HostileLayoutsAreRefusedBeforeDecoding) {
  using Code = platform::Status::Code;
  constexpr std::size_t kDescriptor = gif_test::kFirstBlock;
  auto hugeFrameSmallCanvas = solidFrame();
  gif_test::putLittleEndian16(hugeFrameSmallCanvas, 6, 64);
  gif_test::putLittleEndian16(hugeFrameSmallCanvas, 8, 64);
  gif_test::putLittleEndian16(hugeFrameSmallCanvas, kDescriptor + 5, 30000);
  gif_test::putLittleEndian16(hugeFrameSmallCanvas, kDescriptor + 7, 30000);
  auto unknownBlock = gif_test::makeGif(8, 8, {{1, std::nullopt}});
  unknownBlock.insert(unknownBlock.begin() + static_cast<long>(kDescriptor), 0x7F);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    Code code;
  };
  const Case cases[] = {
      {"30000x30000 frame in a 64x64 canvas", hugeFrameSmallCanvas, Code::kInvalidArgument},
      {"17 full frames of 16 MiB", gif_test::withFrameRepeated(solidFrame(), 17), Code::kInvalidArgument},
      {"unknown block", unknownBlock, Code::kCorruption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Status status;
    const long riseKB = facility_test::ResidentMemory::peakRiseKB(
        [&] { status = platform::ImageSource::createWithData(c.data).status(); });
    EXPECT_EQ(status.code(), c.code) << status.message();
    // Decoding even one of these frames would take 4 MiB.
    if (riseKB >= 0) {
      EXPECT_LT(riseKB, 2048);
    }
  }
}

// A frame that lies partly outside the canvas is drawn cut off, as before.
TEST(ImageSourceTest, AFramePastTheCanvasIsCutOff) {
  auto data = gif_test::makeGif(2, 2, {{1, std::nullopt}});
  gif_test::putLittleEndian16(data, gif_test::kFirstBlock + 3, 1);  // top: one row down
  auto source = platform::ImageSource::createWithData(data);
  ASSERT_TRUE(source.ok()) << source.status().message();
  ASSERT_EQ(source->count(), 1u);
  const auto& rgba = source->frameAtIndex(0).rgba;
  EXPECT_EQ(rgba[3], 0) << "the row above the frame stays clear";
  EXPECT_EQ(rgba[2 * 4 + 3], 255) << "the frame's first row lands on the canvas's last";
}

TEST(ImageSourceTest, EveryTruncationIsRefused) {
  const auto good = gif_test::makeGif(4, 3, {{1, 5}, {2, 20}});
  ASSERT_TRUE(platform::ImageSource::createWithData(good).ok());
  for (std::size_t length = 0; length < good.size(); ++length) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
    EXPECT_FALSE(platform::ImageSource::createWithData(cut).ok()) << "cut to " << length << " bytes";
  }
}

// A frame that restores the canvas as it was keeps a snapshot of it while
// it is drawn: a full-size copy, counted with the composites.
TEST(ImageSourceTest, ASnapshotOfTheCanvasCountsAgainstTheBound) {
  // Fifteen composites of 16 MiB fit; with a snapshot they do not.
  auto restoring = gif_test::makeSparseGif(2048, 2048, 15);
  constexpr std::size_t kFirstFrame = 6 + 7 + 6;  // header, screen, two colours
  ASSERT_EQ(restoring[kFirstFrame], 0x2C);
  restoring.insert(restoring.begin() + kFirstFrame, {0x21, 0xF9, 4, 3 << 2, 0, 0, 0, 0});
  auto refused = platform::ImageSource::createWithData(restoring);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "its frames need 268435471 bytes to decode, more than 268435456");
  // A still needs no snapshot: it has no frame after the first.
  auto first = platform::ImageSource::createWithData(restoring, 1);
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(first->count(), 1u);
}

// A still GIF (a server's picture in a complaint's closure) is decoded into
// one full-size bitmap, which moves into the image: no other copy of it is
// held at any time (there were three, and giflib's own pixels).
TEST(ImageSourceTest, AStillHoldsOneFullSizeCopyOfItsPixels) {
  const auto& data = solidFrame();  // 16 MiB decoded
  uikit::ImagePtr image;
  const long codecKB = facility_test::ResidentMemory::peakRiseKB([&] {
    auto still = platform::ImageCodec::decode(data);
    ASSERT_TRUE(still.ok()) << still.status().message();
  });
  const long imageKB = facility_test::ResidentMemory::peakRiseKB([&] { image = uikit::Image::decoded(data); });
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 2048);
  std::uint8_t px[4];
  ASSERT_TRUE(image->pixelAt(2047, 2047, px));
  EXPECT_EQ(px[0], 255);
  if (codecKB >= 0) {
    EXPECT_LT(codecKB, 24 * 1024);
    EXPECT_LT(imageKB, 24 * 1024);
  }
}

// Interlaced rows come in four passes; each lands on its own row.
TEST(ImageSourceTest, InterlacedRowsLandInPlace) {
  constexpr int kWidth = 3, kHeight = 11;
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_test::writeToVector, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, kWidth, kHeight, 2, 0, map);
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, true, nullptr);
  const auto colourOf = [](int y) { return static_cast<GifPixelType>(y % 3 + 1); };
  for (const auto& [from, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
    for (int y = from; y < kHeight; y += step) {
      std::vector<GifPixelType> line(kWidth, colourOf(y));
      EGifPutLine(gif, line.data(), kWidth);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  auto source = platform::ImageSource::createWithData(out);
  ASSERT_TRUE(source.ok()) << source.status().message();
  const auto& rgba = source->frameAtIndex(0).rgba;
  for (int y = 0; y < kHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kWidth * 4;
    const GifColorType& c = colors[colourOf(y)];
    EXPECT_EQ((std::vector<std::uint8_t>(rgba.begin() + static_cast<long>(at), rgba.begin() + static_cast<long>(at) + 3)),
              (std::vector<std::uint8_t>{c.Red, c.Green, c.Blue}))
        << "row " << y;
  }
}

TEST(ImageSourceTest, AStillWantsOnlyTheFirstFrame) {
  // Too many frames to composite them all, but the first alone fits.
  const auto data = gif_test::withFrameRepeated(solidFrame(), 17);
  auto first = platform::ImageSource::createWithData(data, 1);
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(first->count(), 1u);
  auto still = platform::ImageCodec::decode(data);
  ASSERT_TRUE(still.ok()) << still.status().message();
  EXPECT_EQ(still->width, 2048);
  EXPECT_EQ((std::vector<std::uint8_t>(still->rgba.end() - 4, still->rgba.end())),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));

  auto three = platform::ImageSource::createWithData(gif_test::makeGif(3, 2, {{1, 5}, {2, 5}, {3, 5}}), 2);
  ASSERT_TRUE(three.ok()) << three.status().message();
  ASSERT_EQ(three->count(), 2u);
  EXPECT_EQ(three->frameAtIndex(1).rgba[1], 255);
}

}  // namespace
