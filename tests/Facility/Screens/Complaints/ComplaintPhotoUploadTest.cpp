#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/Photos/LibrarySnapshot.h"
#include "Platform/Photos/PhotoLibrary.h"
#include "tests/Facility/Screens/Complaints/UploadedPhotos.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainComplaintUpload.h"
#include "tests/support/TestFolderName.h"

namespace screens_test {
namespace {

using Strings = std::vector<std::string>;
using facility_test::PhotoFixture;

class ComplaintPhotoUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("complaint-upload-" + std::to_string(::getpid()) + "-" + testsupport::TestFolderName());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(PhotoFixture::writeFile((folder_ / name).string(), bytes).ok()) << name;
  }

  std::filesystem::path folder_;
};

// Ordinary photos of every kind a library holds, and one that does not
// decode: made one at a time, the texts are those of the plain way, byte for
// byte and in the same order.
TEST_F(ComplaintPhotoUploadTest, TextsMadeOnePhotoAtATimeAreThoseOfThePlainWay) {
  const auto colour = PhotoFixture::photoLike(64, 48, 1);
  const auto cut = PhotoFixture::png(PhotoFixture::photoLike(64, 48, 9));
  struct Photo {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Photo corpus[] = {
      {"colour.jpg", PhotoFixture::jpeg(colour)},
      {"turned-right.jpg", PhotoFixture::jpeg(PhotoFixture::photoLike(48, 30, 2), 90, 6)},
      {"upside-down.jpg", PhotoFixture::jpeg(PhotoFixture::photoLike(40, 40, 3), 85, 3)},
      {"turned-left-mirrored.jpg", PhotoFixture::jpeg(PhotoFixture::photoLike(30, 52, 4), 90, 5)},
      {"noise.jpg", PhotoFixture::jpeg(PhotoFixture::noisyGradient(96, 64, 255, 5))},
      {"cut-in-half.png", std::vector<std::uint8_t>(cut.begin(), cut.begin() + static_cast<long>(cut.size() / 2))},
      {"grey.png", PhotoFixture::png({0, 8, false, false, false}, 40, 30, 6)},
      {"grey-alpha.png", PhotoFixture::png({4, 8, false, false, false}, 33, 21, 7)},
      {"colour-alpha.png", PhotoFixture::png({6, 8, false, false, false}, 50, 20, 8)},
      {"palette-transparent.png", PhotoFixture::png({3, 8, false, true, false}, 24, 36, 10)},
      {"deep-interlaced.png", PhotoFixture::png({2, 16, true, false, false}, 31, 17, 11)},
      {"flat.png", PhotoFixture::png(colour)},
  };
  for (const auto& photo : corpus) write(photo.name, photo.bytes);
  auto library = photos::PhotoLibrary::create(folder_.string());
  photos::ImageManager manager(library);
  std::vector<photos::AssetPtr> assets;
  for (const auto& photo : corpus) {
    auto asset = library->snapshot()->assetWithIdentifier(photo.name);
    ASSERT_TRUE(asset) << photo.name;
    assets.push_back(asset);
  }
  // Two orders and a repeat, so an order or a photo mixed up shows.
  const std::vector<std::vector<photos::AssetPtr>> requests = {
      assets,
      {assets.rbegin(), assets.rend()},
      {assets[5], assets[0], assets[0], assets[6]},
      {assets[5]},
      {},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.size());
    library->imageCache()->removeAll();
    const Strings plain = facility_test::plainComplaintUploadTexts(request, manager);
    library->imageCache()->removeAll();
    const Strings made = ComplaintPhotoUpload::uploadTexts(request, manager);
    EXPECT_EQ(made, plain);
    EXPECT_EQ(ComplaintPhotoUpload::jsonText(made), ComplaintPhotoUpload::jsonText(plain));
  }
  // The damaged photo alone is left out; the others go at their full size.
  const Strings sizes = uploadedSizes(ComplaintPhotoUpload::jsonText(ComplaintPhotoUpload::uploadTexts(assets, manager)));
  EXPECT_EQ(sizes, (Strings{"64x48", "30x48", "40x40", "52x30", "96x64", "40x30", "33x21", "50x20", "24x36", "31x17",
                            "64x48"}));
}

// At most one full-size picture at a time: the picture read is gone before
// its shrunk bytes are decoded, and each decoded one before the next is
// made. A photo failing at any step is left out and the next goes on.
TEST_F(ComplaintPhotoUploadTest, EachPictureIsLetGoBeforeTheNextIsMade) {
  write("a.jpg", PhotoFixture::jpeg(PhotoFixture::photoLike(64, 48, 1)));
  write("b.jpg", PhotoFixture::jpeg(PhotoFixture::photoLike(40, 30, 2)));
  auto library = photos::PhotoLibrary::create(folder_.string());
  photos::ImageManager manager(library);
  const std::vector<photos::AssetPtr> assets = {library->snapshot()->assetWithIdentifier("a.jpg"),
                                                library->snapshot()->assetWithIdentifier("b.jpg")};
  ASSERT_TRUE(assets[0] && assets[1]);
  // The picture the manager delivered, as its cache holds it.
  const auto delivered = [&](const uikit::Image& image) -> uikit::ImagePtr {
    for (const auto& asset : assets) {
      auto kept = library->imageCache()->find(asset->localIdentifier(), image.pixelWidth(), image.pixelHeight());
      if (kept.get() == &image) return kept;
    }
    return nullptr;
  };
  struct Case {
    const char* name;
    int failingStep;  // of the first photo: 0 none, 1 its JPEG, 2 its decoding, 3 its PNG
    Strings sizes;
  };
  const Case cases[] = {
      {"all go", 0, {"64x48", "40x30"}},
      {"the first photo's JPEG fails", 1, {"40x30"}},
      {"the first photo's decoding fails", 2, {"40x30"}},
      {"the first photo's PNG fails", 3, {"40x30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library->imageCache()->removeAll();
    const auto real = ComplaintPhotoUpload::defaultCoders();
    std::vector<std::weak_ptr<const uikit::Image>> pictures;  // read and decoded, in order
    int photo = 0;
    const auto othersGone = [&] {
      // The cache may keep a small picture; what the upload holds is asked.
      library->imageCache()->removeAll();
      for (const auto& w : pictures) EXPECT_TRUE(w.expired());
    };
    const ComplaintPhotoUpload::Coders coders{
        [&](const uikit::Image& image, double quality, std::size_t maxBytes) -> platform::Result<std::vector<std::uint8_t>> {
          if (quality == 1.0) {
            ++photo;
            auto read = delivered(image);
            EXPECT_TRUE(read);
            pictures.push_back(read);
          }
          if (photo == 1 && c.failingStep == 1) return platform::Status::Internal("no encoding");
          return real.jpeg(image, quality, maxBytes);
        },
        [&](const std::vector<std::uint8_t>& bytes) -> uikit::ImagePtr {
          othersGone();
          if (photo == 1 && c.failingStep == 2) return nullptr;
          auto image = real.decode(bytes);
          pictures.push_back(image);
          return image;
        },
        [&](const uikit::Image& image) -> std::optional<std::vector<std::uint8_t>> {
          if (photo == 1 && c.failingStep == 3) return std::nullopt;
          return real.png(image);
        },
    };
    const Strings texts = ComplaintPhotoUpload::uploadTexts(assets, manager, coders);
    EXPECT_EQ(uploadedSizes(ComplaintPhotoUpload::jsonText(texts)), c.sizes);
    EXPECT_EQ(photo, 2);
    othersGone();
  }
}

// The upload reader's own pass over the upload's shape gives the strings the
// JSON library gives, and takes no other text: whatever it declines the
// library reads.
TEST(UploadedPhotosTest, TheQuickReadingOfAnUploadIsTheJsonLibrarysReading) {
  struct Case {
    std::string text;
    bool quick;
  };
  const Case cases[] = {
      {ComplaintPhotoUpload::jsonText({}), true},
      {ComplaintPhotoUpload::jsonText({"QUJD", "YS9i/w==", "//8+"}), true},
      {" \t[ \"QQ==\" ,\r\n\"Qg==\" ] \n", true},
      {"[\"a/b\",\"\"]", true},
      {"[", false},
      {"[\"QQ==\"", false},
      {"[\"QQ==", false},
      {"[\"QQ==\",]", false},
      {"[,\"QQ==\"]", false},
      {"[\"QQ==\" \"Qg==\"]", false},
      {"[\"QQ==\"]x", false},
      {"[\"QQ==\"],", false},
      {"[\"Q\\nQ\"]", false},
      {"[\"\\u002f\"]", false},
      {"[\"QQ\\\"==\"]", false},
      {"[\"QQ==\\", false},
      {"[\"Q\x01Q\"]", false},
      {std::string("[\"Q\0Q\"]", 7), false},
      {"[\"Q-_Q\"]", false},
      {"[1, \"QQ==\"]", false},
      {"[[\"QQ==\"]]", false},
      {"{\"a\":\"QQ==\"}", false},
      {"\"QQ==\"", false},
      {"", false},
      {"\xEF\xBB\xBF[\"QQ==\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto quick = base64Strings(c.text);
    EXPECT_EQ(quick.has_value(), c.quick);
    if (!quick) continue;
    const auto library = jsonArrayStrings(c.text);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->size(), quick->size());
    for (std::size_t i = 0; i < quick->size(); ++i) EXPECT_EQ((*library)[i], (*quick)[i]);
  }
}

// The upload reader's Base64 decoding takes and refuses what the app's own
// does, with the same bytes: encodings of every length of a few bytes, each
// also with a bad character, a stray "=" or a character cut, and texts of
// padding in the wrong places or padding bits set.
TEST(UploadedPhotosTest, TheReadersBase64DecodingIsTheAppsOwn) {
  std::vector<std::string> texts = {"", "=", "==", "====", "A===", "QQ=A", "Q=QQ", "QQ==QUJD", "QR==", "QUJ=",
                                    "QUL=", "QUJD\n", " QUJ", "QU-D", "QU_D", "QUJDRA==", "QUJDREU="};
  std::vector<std::uint8_t> data;
  for (int n = 0; n <= 12; ++n) {
    const std::string good = platform::Base64::encode(data);
    texts.push_back(good);
    for (std::size_t at = 0; at < good.size(); at += 3) {
      for (const char bad : {'=', '.', '\0', '\x80'}) {
        std::string changed = good;
        changed[at] = bad;
        texts.push_back(changed);
      }
    }
    if (!good.empty()) texts.push_back(good.substr(1));
    data.push_back(static_cast<std::uint8_t>(37 * n + 255));
  }
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto app = platform::Base64::decode(text);
    const auto reader = base64Bytes(text);
    ASSERT_EQ(reader.has_value(), app.ok());
    if (reader) {
      EXPECT_EQ(*reader, *app);
    }
  }
}

}  // namespace
}  // namespace screens_test
