#include "Platform/ImageIO/ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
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
bool giflibDecodes(const std::vector<std::uint8_t>& data);

// A one-frame GIF of w x h whose frame's data are these codes, packed at the
// widths giflib reads them (growing with its table, back to the first after
// a clear code) into sub-blocks of 255 bytes, the first keepBytes of them.
std::vector<std::uint8_t> gifOfCodes(int w, int h, unsigned codeSize, const std::vector<unsigned>& codes,
                                     std::size_t keepBytes = SIZE_MAX) {
  const unsigned tableBits = std::clamp(codeSize, 1u, 8u);
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0,
                                   static_cast<std::uint8_t>(0x80 | (tableBits - 1)), 0, 0};
  gif_test::putLittleEndian16(out, 6, w);
  gif_test::putLittleEndian16(out, 8, h);
  out.resize(out.size() + (3u << tableBits), 0x40);
  const std::size_t descriptor = out.size();
  out.insert(out.end(), {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(codeSize)});
  gif_test::putLittleEndian16(out, descriptor + 5, w);
  gif_test::putLittleEndian16(out, descriptor + 7, h);
  const unsigned clear = 1u << codeSize;
  unsigned bits = codeSize + 1;
  unsigned limit = 1u << bits;
  unsigned next = clear + 2;
  std::vector<std::uint8_t> data;
  std::uint64_t held = 0;
  unsigned heldBits = 0;
  for (const unsigned code : codes) {
    held |= static_cast<std::uint64_t>(code) << heldBits;
    heldBits += bits;
    while (heldBits >= 8) {
      data.push_back(static_cast<std::uint8_t>(held));
      held >>= 8;
      heldBits -= 8;
    }
    if (next < 4097 && ++next > limit && bits < 12) {
      limit <<= 1;
      ++bits;
    }
    if (code == clear) {
      bits = codeSize + 1;
      limit = 1u << bits;
      next = clear + 2;
    }
  }
  if (heldBits > 0) data.push_back(static_cast<std::uint8_t>(held));
  data.resize(std::min(data.size(), keepBytes));
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// An all-zero side x side GIF of 8-bit codes that grow its strings the
// most: after a clear, 0, then each code the entry it makes, up to the
// table's last, which then repeats (3,839 pixels each) to the end.
std::vector<unsigned> mostGrowingCodes(long long pixels) {
  std::vector<unsigned> codes = {256, 0};
  long long given = 1;
  for (unsigned code = 258; given < pixels; code = std::min(code + 1, 4095u)) {
    codes.push_back(code);
    given += code - 256;
  }
  return codes;
}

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

// A frame whose data cannot give its pixels fails in giflib only once the
// data runs out, the canvas made and decoded up to there: a damaged
// 7300x7300 GIF took 2.8 s and 203 MB to refuse. It is refused from its
// bytes before anything is made for it.
TEST(ImageSourceTest, AFrameWhoseDataCannotGiveItsPixelsIsRefusedBeforeDecoding) {
  const auto& good = solidFrame();
  const gif_test::FrameData d = gif_test::frameDataOf(good);
  auto twiceTheRows = good;
  gif_test::putLittleEndian16(twiceTheRows, 8, 4096);
  gif_test::putLittleEndian16(twiceTheRows, gif_test::kFirstBlock + 7, 4096);
  auto codeSizeOf12 = good;
  codeSizeOf12[d.codeSizeAt] = 12;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* message;
  };
  const Case cases[] = {
      {"its data cut in half", gif_test::withFrameDataCut(good, d.bytes.size() / 2), "frame 1's data cannot hold its 4194304 pixels"},
      {"its data cut to one byte", gif_test::withFrameDataCut(good, 1), "frame 1's data cannot hold its 4194304 pixels"},
      {"its rows claimed twice", twiceTheRows, "frame 1's data cannot hold its 8388608 pixels"},
      {"a code size giflib refuses", codeSizeOf12, "frame 1's data cannot hold its 4194304 pixels"},
  };
  // 799 bytes claiming 7300x7300: a clear code, 0, and a code past the
  // table (which giflib reads as two pixels); and the most growing codes cut
  // short, which were credited up to 4,096 pixels each: both took 206 MB.
  const auto mostGrowing = gifOfCodes(7300, 7300, 8, mostGrowingCodes(7300LL * 7300));
  const std::size_t mostGrowingBytes = gif_test::frameDataOf(mostGrowing).bytes.size();
  const Case seeds[] = {
      {"a code past the table", gifOfCodes(7300, 7300, 8, {256, 0, 511}), "frame 1's data cannot hold its 53290000 pixels"},
      {"the most growing codes cut by 1%", gif_test::withFrameDataCut(mostGrowing, mostGrowingBytes * 99 / 100),
       "frame 1's data cannot hold its 53290000 pixels"},
  };
  ASSERT_EQ(seeds[0].data.size(), 799u);
  ASSERT_TRUE(giflibDecodes(mostGrowing));
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(seeds), std::end(seeds));
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    for (std::size_t frames : {std::size_t{1}, SIZE_MAX}) {
      platform::Status status;
      const long riseKB = facility_test::ResidentMemory::peakRiseKB(
          [&] { status = platform::ImageSource::createWithData(c.data, frames).status(); });
      EXPECT_TRUE(status.IsCorruption());
      EXPECT_EQ(status.message(), c.message);
      // The canvas alone would take 16 MiB.
      if (riseKB >= 0) {
        EXPECT_LT(riseKB, 2048);
      }
    }
  }
  // Whole, and with its data going on past its pixels, it decodes.
  EXPECT_TRUE(platform::ImageSource::createWithData(good).ok());
}

// giflib's own decode of every frame, with no bound in front.
bool giflibDecodes(const std::vector<std::uint8_t>& data) {
  struct Source {
    const std::vector<std::uint8_t>* data;
    std::size_t at;
  } source{&data, 0};
  const auto read = [](GifFileType* gif, GifByteType* out, int length) {
    auto* s = static_cast<Source*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), s->data->size() - s->at);
    std::copy_n(s->data->begin() + static_cast<long>(s->at), n, out);
    s->at += n;
    return static_cast<int>(n);
  };
  int error = 0;
  GifFileType* gif = DGifOpen(&source, read, &error);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  DGifCloseFile(gif, &error);
  return ok;
}

// A GIF of one frame of these pixels (indices below 2^bits), interlaced or not.
std::vector<std::uint8_t> gifOf(int w, int h, int bits, bool interlaced, const std::vector<GifPixelType>& pixels) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_test::writeToVector, &error);
  std::vector<GifColorType> colours(std::size_t{1} << bits);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {static_cast<GifByteType>(i), 0, 0};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifPutScreenDesc(gif, w, h, bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::copy_n(pixels.begin() + static_cast<long>(y) * w, w, line.begin());
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// What a frame's data gives is found as giflib finds it: a GIF is refused
// before decoding exactly when giflib fails its frame. Seeded random
// pictures (flat, striped, noisy, of every palette size, interlaced or not,
// so that its strings run from one pixel to the longest), the same with a
// byte of their data changed or cut short, and random codes of every code
// size: in the table, the entry being made, past it, clear and end codes,
// cut anywhere.
TEST(ImageSourceTest, AFrameIsRefusedBeforeDecodingExactlyWhenGiflibFailsIt) {
  std::mt19937 rng(87);
  int refusedByTheBound = 0;
  const auto agree = [&](const std::vector<std::uint8_t>& bytes) {
    const auto ours = platform::ImageSource::createWithData(bytes);
    const bool plain = giflibDecodes(bytes);
    EXPECT_EQ(ours.ok(), plain) << ours.status().message();
    if (!ours.ok()) {
      EXPECT_NE(ours.status().message().find("cannot hold"), std::string::npos) << ours.status().message();
      ++refusedByTheBound;
    }
  };
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng() % 300);
    const int h = 1 + static_cast<int>(rng() % 200);
    const int bits = 1 + static_cast<int>(rng() % 8);
    const unsigned kind = rng() % 4;
    std::vector<GifPixelType> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const unsigned noise = rng();
      const unsigned v = kind == 0 ? 1 : kind == 1 ? static_cast<unsigned>(i / static_cast<std::size_t>(w) / 7)
                         : kind == 2 ? noise
                                     : (noise % 16 == 0 ? noise >> 4 : 0);
      pixels[i] = static_cast<GifPixelType>(v & ((1u << bits) - 1));
    }
    const auto gif = gifOf(w, h, bits, rng() % 2 == 0, pixels);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(giflibDecodes(gif));
    ASSERT_TRUE(platform::ImageSource::createWithData(gif).ok());
    const gif_test::FrameData d = gif_test::frameDataOf(gif);
    for (int k = 0; k < 4; ++k) {
      auto changed = gif;
      changed[d.bytes[rng() % d.bytes.size()]] = static_cast<std::uint8_t>(rng());
      agree(changed);
    }
    agree(gif_test::withFrameDataCut(gif, rng() % d.bytes.size()));
  }
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE("codes " + std::to_string(round));
    const unsigned codeSize = rng() % 50 == 0 ? 9 + rng() % 3 : rng() % 9;
    const unsigned clear = 1u << codeSize;
    const int w = 1 + static_cast<int>(rng() % 40);
    const int h = 1 + static_cast<int>(rng() % 40);
    // The table's next entry and the codes' width, as the writer packs them.
    unsigned next = clear + 2;
    unsigned bits = codeSize + 1;
    std::vector<unsigned> codes = {clear};
    const std::size_t count = rng() % static_cast<std::size_t>(w * h + 8);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned pick = rng() % 100;
      const unsigned width = 1u << std::min(bits, 12u);
      unsigned code = rng() % clear;
      if (pick < 2) {
        code = clear;
      } else if (pick < 3) {
        code = clear + 1;
      } else if (pick < 60 && next > clear + 2) {
        code = clear + 2 + rng() % (next - clear - 2);
      } else if (pick < 85 && next > clear + 2) {
        code = std::min(next - 1, 4095u);  // the entry this code makes
      } else if (pick < 93) {
        code = rng() % width;
      }
      codes.push_back(code);
      if (next < 4097 && ++next > (1u << bits) && bits < 12) ++bits;
      if (code == clear) {
        next = clear + 2;
        bits = codeSize + 1;
      }
    }
    const auto whole = gifOfCodes(w, h, codeSize, codes);
    agree(whole);
    const std::size_t bytes = gif_test::frameDataOf(whole).bytes.size();
    if (bytes > 0) agree(gif_test::withFrameDataCut(whole, rng() % bytes));
  }
  EXPECT_GT(refusedByTheBound, 1000) << "the damaged inputs reach the bound";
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
  EXPECT_EQ(refused.status().message(), "its frames need 268466191 bytes to decode, more than 268435456");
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

// A 1x1 GIF of many 1x1 frames, each of a few bytes: its pixels and
// composites come to next to nothing, but each frame decoded holds its own
// records and costs its own reading.
std::vector<std::uint8_t> gifOfTinyFrames(int frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  // Code size 2; clear, 0, end at 3 bits; one sub-block of two bytes.
  const std::uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
  for (int i = 0; i < frames; ++i) out.insert(out.end(), std::begin(frame), std::end(frame));
  out.push_back(0x3B);
  return out;
}

TEST(ImageSourceTest, EachFrameDecodedCountsItsBookkeeping) {
  auto few = platform::ImageSource::createWithData(gifOfTinyFrames(1000));
  ASSERT_TRUE(few.ok()) << few.status().message();
  EXPECT_EQ(few->count(), 1000u);
  EXPECT_EQ(few->frameAtIndex(999).rgba, (std::vector<std::uint8_t>{0, 0, 0, 255}));

  // 15 MB of frames that would hold far more than the bound as an animation
  // (4.5 million of them took 938 MB and 20 s) are refused before decoding;
  // a still of the same file wants its first frame only and keeps no
  // record of the rest.
  const auto many = gifOfTinyFrames(1'000'000);
  const long refusedKB = facility_test::ResidentMemory::peakRiseKB([&] {
    auto all = platform::ImageSource::createWithData(many);
    ASSERT_FALSE(all.ok());
    EXPECT_TRUE(all.status().IsInvalidArgument()) << all.status().message();
  });
  const long stillKB = facility_test::ResidentMemory::peakRiseKB([&] {
    auto still = platform::ImageCodec::decode(many);
    ASSERT_TRUE(still.ok()) << still.status().message();
    EXPECT_EQ(still->width, 1);
  });
  // Their frames' records once took 16 bytes each, 16 MB and their
  // growth; a refusal keeps no more of them than the bound allows (2 MB).
  if (stillKB >= 0) {
    EXPECT_LT(stillKB, 1024);
  }
  if (refusedKB >= 0) {
    EXPECT_LT(refusedKB, 12 * 1024);
  }
}

}  // namespace
