// Reading only an image file's header: what it keeps reads as the whole file
// does, and it stays small whatever stands between the header's parts.
#include "Platform/ImageIO/ImageFileHeader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Foundation/Status.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"

namespace {

using facility_test::PhotoFixture;
using platform::ImageCodec;
using platform::ImageFileHeader;
using Bytes = std::vector<std::uint8_t>;

platform::Result<Bytes> headerOf(const Bytes& file) {
  std::istringstream in(std::string(file.begin(), file.end()));
  return ImageFileHeader::read(in);
}

// A JPEG segment of the marker with a payload of n bytes.
Bytes segment(std::uint8_t marker, std::size_t n, const std::string& prefix = "") {
  Bytes s = {0xFF, marker, static_cast<std::uint8_t>((n + 2) >> 8), static_cast<std::uint8_t>((n + 2) & 0xFF)};
  s.insert(s.end(), prefix.begin(), prefix.end());
  s.resize(4 + n, 0x5A);
  return s;
}

// The file with the segments put right after its start-of-image marker.
Bytes withSegments(Bytes jpeg, const std::vector<Bytes>& segments) {
  Bytes inserted;
  for (const auto& s : segments) inserted.insert(inserted.end(), s.begin(), s.end());
  jpeg.insert(jpeg.begin() + 2, inserted.begin(), inserted.end());
  return jpeg;
}

// Where the scan header of a JPEG ends: what a header read reads up to.
std::size_t headerEnd(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return 0;
}

// The JPEG with comment segments and then stray zero bytes put after its
// start, so that its scan header ends at `end`.
Bytes headerEndingAt(const Bytes& jpeg, std::size_t end) {
  std::size_t pad = end - headerEnd(jpeg);
  std::vector<Bytes> padding;
  while (pad >= 65535 + 2 + 4) {
    padding.push_back(segment(0xFE, 65533));
    pad -= 65537;
  }
  padding.push_back(Bytes(pad, 0x00));
  return withSegments(jpeg, padding);
}

TEST(ImageFileHeaderTest, TheHeaderReadsAsTheWholeFileAndStaysSmall) {
  const auto photo = PhotoFixture::photoLike(48, 32, 3);
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"jpeg", PhotoFixture::jpeg(photo, 90)},
      {"jpeg turned by Exif", PhotoFixture::jpeg(photo, 90, 6)},
      {"jpeg behind large segments",
       withSegments(PhotoFixture::jpeg(photo, 90, 8),
                    {segment(0xE2, 65533), segment(0xE1, 65533, xmp), segment(0xED, 65533), segment(0xFE, 40000)})},
      {"jpeg with stray bytes before a marker", withSegments(PhotoFixture::jpeg(photo, 90, 3), {segment(0xE2, 10), Bytes{0x00, 0x12, 0x00}})},
      {"jpeg with a stray 0xFF 0x00 pair", withSegments(PhotoFixture::jpeg(photo, 90, 6), {Bytes{0xFF, 0x00}, segment(0xE2, 10)})},
      {"png", PhotoFixture::png(photo)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = headerOf(c.file);
    ASSERT_TRUE(header.ok()) << header.status().message();
    EXPECT_LT(header->size(), 1024u);
    auto fromHeader = ImageCodec::readInfo(*header);
    auto fromFile = ImageCodec::readInfo(c.file);
    ASSERT_TRUE(fromHeader.ok() && fromFile.ok());
    EXPECT_EQ(fromHeader->kind, fromFile->kind);
    EXPECT_EQ(fromHeader->width, fromFile->width);
    EXPECT_EQ(fromHeader->height, fromFile->height);
    EXPECT_EQ(fromHeader->orientation, fromFile->orientation);
  }
}

// A photo turns as its first Exif segment says, read from its header as
// from the whole file, whatever follows: a second Exif segment the header
// read passes over (kept bytes past its bound) turned the decode but not
// the library's size.
TEST(ImageFileHeaderTest, OnlyTheFirstExifSegmentTurnsThePhoto) {
  const auto photo = PhotoFixture::photoLike(48, 32, 3);
  const auto plain = PhotoFixture::jpeg(photo, 90);
  const auto exif = [](std::size_t n, int orientation) {
    std::string payload = std::string("Exif") + '\0' + '\0';
    if (orientation > 0) {
      const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                           0, static_cast<char>(orientation), 0, 0, 0, 0, 0, 0};
      payload.append(tiff, sizeof tiff);
    }
    return segment(0xE1, n, payload);
  };
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  struct Case {
    const char* name;
    Bytes file;
    int orientation;
  };
  const Case cases[] = {
      {"large Exif without a turn, then a large one turned", withSegments(plain, {exif(65533, 0), exif(65533, 6)}), 1},
      {"small Exif without a turn, then one turned", withSegments(plain, {exif(100, 0), exif(100, 6)}), 1},
      {"Exif turned, then one not", withSegments(plain, {exif(100, 8), exif(65533, 1)}), 8},
      {"XMP, then Exif turned", withSegments(plain, {segment(0xE1, 65533, xmp), exif(65533, 6)}), 6},
      {"Exif turned behind a large segment", withSegments(PhotoFixture::jpeg(photo, 90, 5), {segment(0xE2, 65533)}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = headerOf(c.file);
    ASSERT_TRUE(header.ok()) << header.status().message();
    auto fromHeader = ImageCodec::readInfo(*header);
    auto fromFile = ImageCodec::readInfo(c.file);
    ASSERT_TRUE(fromHeader.ok() && fromFile.ok());
    EXPECT_EQ(fromFile->orientation, c.orientation);
    EXPECT_EQ(fromHeader->orientation, fromFile->orientation);
    EXPECT_EQ(fromHeader->width, fromFile->width);
    EXPECT_EQ(fromHeader->height, fromFile->height);
    auto decoded = ImageCodec::decode(c.file);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width, fromHeader->width);
    EXPECT_EQ(decoded->height, fromHeader->height);
  }
}

TEST(ImageFileHeaderTest, FilesThatAreNoImageOrEndEarlyFail) {
  const auto jpeg = PhotoFixture::jpeg(PhotoFixture::photoLike(16, 16, 1), 90);
  const auto png = PhotoFixture::png(PhotoFixture::photoLike(16, 16, 1));
  std::size_t scan = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      scan = i;
      break;
    }
  }
  ASSERT_GT(scan, 0u);
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"jpeg cut in its header", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(scan) - 3)},
      {"jpeg with a segment running past the end", withSegments(jpeg, {Bytes{0xFF, 0xE2, 0xFF, 0xFF, 1, 2}})},
      {"jpeg with a short segment length", withSegments(jpeg, {Bytes{0xFF, 0xE2, 0x00, 0x01}})},
      {"jpeg without a marker after its start", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0x12, 0x34}},
      {"jpeg marker without a code", Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF}},
      {"jpeg ending at its image end", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
      {"png cut before its size", Bytes(png.begin(), png.begin() + 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(headerOf(c.file).ok());
  }
}

// A header read goes no further into a file than a decode hands libjpeg
// before the first scan: one whose scan starts past the bound is refused by
// both, with what it cost bounded whatever fills the way (a 1 GB sparse file
// that starts as a JPEG was stepped through byte by byte, 12 s of a scan).
TEST(ImageFileHeaderTest, AJpegWhoseScanStartsPastTheBoundIsReadNoFurther) {
  const Bytes jpeg = PhotoFixture::jpeg(PhotoFixture::photoLike(16, 16, 1), 90);
  const std::size_t bound = ImageCodec::kMaxHeaderBytes;
  Bytes fill = {0xFF, 0xD8};
  fill.resize(bound + 10, 0xFF);
  Bytes tiny = {0xFF, 0xD8};
  while (tiny.size() <= bound) tiny.insert(tiny.end(), {0xFF, 0xE0, 0x00, 0x02});
  tiny.insert(tiny.end(), jpeg.begin() + 2, jpeg.end());
  struct Case {
    const char* name;
    Bytes file;
    bool read;
  };
  const Case cases[] = {
      {"scan header ending at the bound", headerEndingAt(jpeg, bound), true},
      {"scan header ending a byte past it", headerEndingAt(jpeg, bound + 1), false},
      {"large segments past the bound", withSegments(jpeg, std::vector<Bytes>(17, segment(0xE2, 65533))), false},
      {"segments of no payload past the bound", tiny, false},
      {"fill bytes past the bound", fill, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = headerOf(c.file);
    auto info = ImageCodec::readInfo(c.file);
    EXPECT_EQ(header.ok(), c.read) << header.status().message();
    EXPECT_EQ(info.ok(), c.read) << info.status().message();
    if (c.read) continue;
    EXPECT_EQ(header.status().code(), platform::Status::Code::kResourceExhausted);
    EXPECT_EQ(header.status().message(), "JPEG header goes on past 1048576 bytes; the rest is not read");
  }
  // A sparse file of 1 GB whose first bytes are a JPEG's and the rest zeros:
  // the read stops at the bound.
  const auto path = std::filesystem::temp_directory_path() / ("sparse-" + std::to_string(::getpid()) + ".jpg");
  {
    std::ofstream out(path, std::ios::binary);
    const Bytes start = segment(0xE0, 14, std::string("JFIF\0", 5));
    out.write("\xFF\xD8", 2);
    out.write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
  }
  std::filesystem::resize_file(path, 1ULL << 30);
  std::ifstream in(path, std::ios::binary);
  auto header = ImageFileHeader::read(in);
  EXPECT_EQ(header.status().code(), platform::Status::Code::kResourceExhausted);
  in.clear();
  EXPECT_LE(static_cast<std::uint64_t>(in.tellg()), bound);
  std::filesystem::remove(path);
}

}  // namespace
