// Reading only an image file's header: what it keeps reads as the whole file
// does, and it stays small whatever stands between the header's parts.
#include "Platform/ImageIO/ImageFileHeader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

}  // namespace
