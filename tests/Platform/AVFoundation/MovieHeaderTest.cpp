#include "Platform/AVFoundation/MovieHeader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Platform/AVFoundation/URLAsset.h"
#include "tests/support/MovieFileMaker.h"
#include "tests/support/ResidentMemory.h"

namespace avfoundation {
namespace {

using facility_test::MovieFileMaker;

TEST(MovieHeaderTest, DurationAndSizeComeFromTheMovieAndTrackHeaders) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    double duration;
    int width, height;
  };
  const std::vector<Case> cases = {
      {"version 0", MovieFileMaker::mp4(7500, 600, 1920, 1080), 12.5, 1920, 1080},
      {"version 1", MovieFileMaker::mp4(90000ull * 3, 90000, 640, 480, 1), 3.0, 640, 480},
      {"media box first", MovieFileMaker::mp4(1000, 1000, 320, 240, 0, true), 1.0, 320, 240},
      {"audio-like track without size", MovieFileMaker::mp4(44100, 44100, 0, 0), 1.0, 0, 0},
  };
  const auto file = std::filesystem::temp_directory_path() / ("movie-header-" + std::to_string(::getpid()) + ".mp4");
  for (const Case& c : cases) {
    auto parsed = MovieHeader::parse(c.bytes);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.status().ToString();
    EXPECT_DOUBLE_EQ(parsed->duration, c.duration) << c.name;
    EXPECT_EQ(parsed->width, c.width) << c.name;
    EXPECT_EQ(parsed->height, c.height) << c.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                static_cast<std::streamsize>(c.bytes.size()));
    auto read = MovieHeader::readFile(file.string());
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_DOUBLE_EQ(read->duration, c.duration) << c.name;
    EXPECT_DOUBLE_EQ(URLAsset(file.string()).duration(), c.duration) << c.name;
  }
  std::filesystem::remove(file);
}

TEST(MovieHeaderTest, DamagedOrForeignBytesAreErrorsNotCrashes) {
  const auto good = MovieFileMaker::mp4(600, 600, 16, 16);
  auto zeroScale = good;
  // The time scale of the version-0 movie header: after ftyp (24 bytes),
  // moov and mvhd headers (16) and four header fields (12).
  for (int i = 0; i < 4; ++i) zeroScale[24 + 16 + 12 + static_cast<std::size_t>(i)] = 0;
  auto oversized = good;
  oversized[24 + 1] = 0x7F;  // moov claims more than the file holds
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 60);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"not a movie", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"zero time scale", zeroScale},
      {"box larger than the file", oversized},
      {"truncated", truncated},
      {"ftyp only", std::vector<std::uint8_t>(good.begin(), good.begin() + 24)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(MovieHeader::parse(bytes).ok()) << name;
  EXPECT_TRUE(MovieHeader::readFile("/nonexistent/movie.mp4").status().IsNotFound());
  EXPECT_EQ(URLAsset("/nonexistent/movie.mp4").duration(), 0);
}

// A movie has a handful of top-level boxes: the walk to the movie box is
// bounded, so a file of tiny ones costs a bounded number of reads, not one
// per box.
TEST(MovieHeaderTest, TheWalkToTheMovieBoxIsBounded) {
  const auto good = MovieFileMaker::mp4(600, 600, 16, 16);
  const std::size_t ftypBytes = 24;
  const auto withFreeBoxes = [&](std::size_t count) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(good.size() + 8 * count);
    for (std::size_t i = 0; i < ftypBytes; ++i) bytes.push_back(good[i]);
    for (std::size_t i = 0; i < count; ++i) {
      for (char b : {'\0', '\0', '\0', '\x08', 'f', 'r', 'e', 'e'}) bytes.push_back(static_cast<std::uint8_t>(b));
    }
    for (std::size_t i = ftypBytes; i < good.size(); ++i) bytes.push_back(good[i]);
    return bytes;
  };
  struct Case {
    std::size_t freeBoxes;
    bool reads;
  };
  // ftyp, the free boxes, then moov: 1024 boxes in all are walked, no more.
  const Case cases[] = {{0, true}, {1022, true}, {1023, false}, {std::size_t{1} << 17, false}};
  const auto file = std::filesystem::temp_directory_path() / ("movie-boxes-" + std::to_string(::getpid()) + ".mp4");
  for (const Case& c : cases) {
    const auto bytes = withFreeBoxes(c.freeBoxes);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto read = MovieHeader::readFile(file.string());
    EXPECT_EQ(read.ok(), c.reads) << c.freeBoxes << ": " << read.status().ToString();
    if (read.ok()) {
      EXPECT_DOUBLE_EQ(read->duration, 1.0) << c.freeBoxes;
    } else {
      EXPECT_TRUE(read.status().IsCorruption()) << c.freeBoxes;
      EXPECT_NE(read.status().message().find("too many boxes"), std::string::npos) << c.freeBoxes;
    }
  }
  std::filesystem::remove(file);
}

// The movie box is walked where its headers are, not read whole: a file
// whose 64 MiB movie box holds its headers and then one large box (sparse,
// 4 KB on disk) took 0.6 s and 64 MB of the library's scan for each such
// video. Its duration and size read the same as from the bytes in memory.
TEST(MovieHeaderTest, OnlyTheMovieBoxsHeadersAreRead) {
  auto bytes = MovieFileMaker::mp4(600, 600, 16, 16, 0, /*mdatFirst=*/true);
  // The movie box, padded with a free box to 64 MiB.
  const auto moovAt = static_cast<std::size_t>(
      std::search(bytes.begin(), bytes.end(), std::begin("moov"), std::begin("moov") + 4) - bytes.begin()) - 4;
  const std::uint64_t moovSize = (std::uint64_t{bytes[moovAt]} << 24) | (std::uint64_t{bytes[moovAt + 1]} << 16) |
                                 (std::uint64_t{bytes[moovAt + 2]} << 8) | bytes[moovAt + 3];
  ASSERT_EQ(moovAt + moovSize, bytes.size()) << "the movie box comes last";
  constexpr std::uint64_t kPadded = 64ull * 1024 * 1024;
  const std::uint64_t freeSize = kPadded - moovSize;
  for (int i = 0; i < 4; ++i) {
    bytes[moovAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kPadded >> (24 - 8 * i));
    bytes.push_back(static_cast<std::uint8_t>(freeSize >> (24 - 8 * i)));
  }
  for (char c : {'f', 'r', 'e', 'e'}) bytes.push_back(static_cast<std::uint8_t>(c));
  const auto inMemory = [&] {
    std::vector<std::uint8_t> whole(bytes);
    whole.resize(moovAt + kPadded);
    return MovieHeader::parse(whole);
  }();
  ASSERT_TRUE(inMemory.ok()) << inMemory.status().ToString();
  const auto file = std::filesystem::temp_directory_path() / ("movie-sparse-" + std::to_string(::getpid()) + ".mp4");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::resize_file(file, moovAt + kPadded);
  platform::Result<MovieHeader> read = platform::Status::Internal("not read");
  const long readKB = facility_test::ResidentMemory::peakRiseKB([&] { read = MovieHeader::readFile(file.string()); });
  std::filesystem::remove(file);
  ASSERT_TRUE(read.ok()) << read.status().ToString();
  EXPECT_DOUBLE_EQ(read->duration, inMemory->duration);
  EXPECT_EQ(read->width, inMemory->width);
  EXPECT_EQ(read->height, inMemory->height);
  if (readKB >= 0) {
    EXPECT_LT(readKB, 4 * 1024);
  }
}

}  // namespace
}  // namespace avfoundation
