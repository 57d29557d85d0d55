// The shrink loop asks each encoding but the last for at most the limit, so
// a photo that stays large is not encoded whole twenty times. Against the
// plain loop, which encodes every quality whole: the same quality and the
// same bytes for every photo of an ordinary corpus.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"

namespace {

using facility_test::PhotoFixture;

// The loop as it was first written: every quality encoded whole.
std::optional<ComplaintPhotoUpload::Shrunk> plainShrink(const uikit::Image& image) {
  double quality = 1.0;
  auto data = image.jpegData(quality);
  if (!data) return std::nullopt;
  while (quality > 0.0 && data->size() > ComplaintPhotoUpload::kMaximumBytes) {
    quality += -ComplaintPhotoUpload::kQualityStep;
    data = image.jpegData(quality);
    if (!data) return std::nullopt;
  }
  return ComplaintPhotoUpload::Shrunk{std::move(*data), quality};
}

// Through a raw pointer, a pixel read and written whole: the 48 MP
// picture's pixels would otherwise each cost a dozen container calls, or six
// checked byte accesses, in the unoptimised sanitizer builds.
platform::Bitmap grey(platform::Bitmap bitmap) {
  std::uint8_t* p = bitmap.rgba.data();
  for (std::uint8_t* const end = p + bitmap.rgba.size() / 4 * 4; p != end; p += 4) {
    std::uint8_t pixel[4];
    std::memcpy(pixel, p, 4);
    const auto y = static_cast<std::uint8_t>((pixel[0] * 299 + pixel[1] * 587 + pixel[2] * 114) / 1000);
    pixel[0] = pixel[1] = pixel[2] = y;
    std::memcpy(p, pixel, 4);
  }
  return bitmap;
}

TEST(ShrinkJpegTest, GivesThePlainLoopsQualityAndBytesForOrdinaryPhotos) {
  struct Case {
    const char* name;
    platform::Bitmap bitmap;
  };
  // Phone sizes, flat and detailed, colour and grey: they end at the first
  // quality, at qualities between, and at the last (too large even there).
  std::vector<Case> corpus;
  corpus.push_back({"small photo", PhotoFixture::photoLike(640, 480, 1)});
  corpus.push_back({"12 MP photo", PhotoFixture::photoLike(4032, 3024, 2)});
  corpus.push_back({"12 MP grey photo, upright", grey(PhotoFixture::photoLike(3024, 4032, 3))});
  corpus.push_back({"12 MP flat", PhotoFixture::noisyGradient(4032, 3024, 0, 4)});
  corpus.push_back({"full HD grainy", PhotoFixture::noisyGradient(1920, 1080, 30, 5)});
  corpus.push_back({"3 MP fine grain", PhotoFixture::noisyGradient(2048, 1536, 8, 6)});
  corpus.push_back({"6 MP grey grain", grey(PhotoFixture::noisyGradient(3000, 2000, 40, 7))});
  corpus.push_back({"6 MP noise", PhotoFixture::noisyGradient(3000, 2000, 255, 8)});
  corpus.push_back({"48 MP flat grey", grey(PhotoFixture::noisyGradient(8064, 6048, 1, 9))});
  std::set<double> qualities;
  for (auto& c : corpus) {
    SCOPED_TRACE(c.name);
    const auto image = uikit::Image::fromBitmap(c.bitmap.width, c.bitmap.height, std::move(c.bitmap.rgba));
    ASSERT_TRUE(image);
    const auto plain = plainShrink(*image);
    const auto shrunk = ComplaintPhotoUpload::shrinkJpeg(*image, ComplaintPhotoUpload::jpegEncoder());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->quality, plain->quality);
    EXPECT_TRUE(shrunk->jpeg == plain->jpeg) << shrunk->jpeg.size() << " bytes against " << plain->jpeg.size();
    qualities.insert(plain->quality);
  }
  // The corpus reaches every kind of end: the first quality, some between,
  // and the last, below zero.
  EXPECT_EQ(*qualities.rbegin(), 1.0);
  EXPECT_LT(*qualities.begin(), 0.0);
  EXPECT_GE(qualities.size(), 4u);
}

// The real encoder told a limit: the same bytes when they fit, a refusal
// when they do not, and no encoding at all when the picture's blocks alone
// take more than the limit.
TEST(ShrinkJpegTest, TheEncoderKeepsToItsLimit) {
  const auto bitmap = PhotoFixture::photoLike(1600, 1200, 12);
  const auto image = uikit::Image::fromBitmap(bitmap.width, bitmap.height, bitmap.rgba);
  const auto whole = image->jpegData(0.9);
  ASSERT_TRUE(whole);
  const auto encoder = ComplaintPhotoUpload::jpegEncoder();
  const std::size_t sizes[] = {whole->size() + 1000, whole->size(), whole->size() - 1, 20000, 0};
  for (const std::size_t limit : sizes) {
    SCOPED_TRACE(limit);
    auto bytes = encoder(*image, 0.9, limit);
    if (limit >= whole->size()) {
      ASSERT_TRUE(bytes.ok()) << bytes.status().message();
      EXPECT_TRUE(*bytes == *whole);
    } else {
      EXPECT_EQ(bytes.status().code(), platform::Status::Code::kResourceExhausted);
    }
  }
}

// The fewest bytes a JPEG of a size takes: never more than a flat picture
// (the least an encoding can be) takes at the lowest quality, and close to
// it, so a picture too large for the limit at every quality is refused at
// once.
TEST(ShrinkJpegTest, FewestBytesIsALowerBoundThatFlatPicturesReach) {
  const std::pair<int, int> sizes[] = {{16, 16}, {17, 15}, {1600, 1200}, {4033, 3025}, {1, 9000}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    for (std::uint8_t v : {0, 128, 255}) {
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, v);
      auto bytes = platform::ImageCodec::encodeJpeg(width, height, rgba, 1);
      ASSERT_TRUE(bytes.ok());
      const auto fewest = platform::ImageCodec::fewestJpegBytes(width, height);
      EXPECT_LE(fewest, bytes->size());
      EXPECT_LE(bytes->size(), fewest + 1000) << "headers and the first blocks' DC";
    }
  }
  for (const auto& [width, height] : {std::pair{8192, 8192}, std::pair{8064, 6048}}) {
    EXPECT_GT(platform::ImageCodec::fewestJpegBytes(width, height), ComplaintPhotoUpload::kMaximumBytes);
  }
}

}  // namespace
