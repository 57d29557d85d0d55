#include "Platform/Photos/ImageManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>

#include "Platform/AVFoundation/URLAsset.h"
#include "Platform/Foundation/FileFaults.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Photos/CachingImageManager.h"
#include "Platform/Photos/FolderScanner.h"
#include "Platform/Photos/ImageCache.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/Platform/Photos/PhotosFixture.h"
#include "tests/support/InstrumentedBuild.h"
#include "tests/support/PlainScaler.h"
#include "tests/support/ResidentMemory.h"

namespace photos {
namespace {

using facility_test::PhotoFixture;
using facility_test::Rgb;

struct Delivery {
  uikit::ImagePtr image;
  ImageResultInfo info;
  bool onMain = false;
};

const std::array<Rgb, 4> kQuadrants = {Rgb{230, 20, 20}, Rgb{20, 200, 30}, Rgb{20, 30, 220}, Rgb{240, 220, 20}};

void expectColour(const uikit::ImagePtr& image, int x, int y, const Rgb& c, const char* what) {
  std::uint8_t px[4];
  ASSERT_TRUE(image->pixelAt(x, y, px)) << what;
  EXPECT_NEAR(px[0], c.r, 24) << what;
  EXPECT_NEAR(px[1], c.g, 24) << what;
  EXPECT_NEAR(px[2], c.b, 24) << what;
}

void expectQuadrants(const uikit::ImagePtr& image, const std::array<Rgb, 4>& c, const char* what) {
  ASSERT_NE(image, nullptr) << what;
  const int w = image->pixelWidth();
  const int h = image->pixelHeight();
  expectColour(image, w / 4, h / 4, c[0], what);
  expectColour(image, 3 * w / 4, h / 4, c[1], what);
  expectColour(image, w / 4, 3 * h / 4, c[2], what);
  expectColour(image, 3 * w / 4, 3 * h / 4, c[3], what);
}

class ImageManagerTest : public PhotosFixture {
 protected:
  AssetPtr asset(const std::string& id) { return library_->snapshot()->assetWithIdentifier(id); }

  // Requests and waits for the final (or only) delivery; all deliveries kept.
  std::vector<Delivery> request(ImageManager& manager, const AssetPtr& a, uikit::Size target, ImageContentMode mode,
                                ImageRequestOptionsPtr opts = nullptr) {
    auto got = std::make_shared<std::vector<Delivery>>();
    manager.requestImage(a, target, mode, opts, [got](uikit::ImagePtr image, const ImageResultInfo& info) {
      got->push_back({image, info, platform::RunLoop::isMainThread()});
    });
    EXPECT_TRUE(waitFor([&] { return !got->empty() && !got->back().info.degraded; }));
    clock_->runUntilIdle();
    return *got;
  }
};

TEST_F(ImageManagerTest, ScaledSizesFitInsideOrCoverAndNeverGrow) {
  struct Case {
    int w, h;
    uikit::Size target;
    ImageContentMode mode;
    uikit::Size expected;
  };
  const std::vector<Case> cases = {
      {4000, 3000, {371, 371}, ImageContentMode::kAspectFill, {495, 371}},
      {4000, 3000, {371, 371}, ImageContentMode::kAspectFit, {371, 278}},
      {3000, 4000, {371, 371}, ImageContentMode::kAspectFill, {371, 495}},
      {800, 600, {1600, 1600}, ImageContentMode::kAspectFill, {800, 600}},
      {800, 600, ImageManager::kMaximumSize, ImageContentMode::kAspectFit, {800, 600}},
      {1000, 10, {50, 50}, ImageContentMode::kAspectFit, {50, 1}},
      {0, 10, {50, 50}, ImageContentMode::kAspectFit, {0, 0}},
      // A fill's long side, which the view crops, stops at eight times the
      // target's: a panorama of that shape keeps its fill, a longer picture
      // is scaled down to it (180000x372 was made 179517x371).
      {16000, 2000, {371, 371}, ImageContentMode::kAspectFill, {2968, 371}},
      {18000, 2000, {371, 371}, ImageContentMode::kAspectFill, {2968, 330}},
      {180000, 372, {371, 371}, ImageContentMode::kAspectFill, {2968, 7}},
      {131072, 512, {371, 371}, ImageContentMode::kAspectFill, {2968, 12}},
      {1024, 65536, {371, 371}, ImageContentMode::kAspectFill, {47, 2968}},
      {180000, 372, {1000, 100}, ImageContentMode::kAspectFill, {8000, 17}},
      {180000, 372, {180000, 372}, ImageContentMode::kAspectFill, {180000, 372}},
      {180000, 372, {371, 371}, ImageContentMode::kAspectFit, {371, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageManager::scaledPixelSize(c.w, c.h, c.target, c.mode), c.expected)
        << c.w << "x" << c.h << " -> " << c.target.width << " mode " << static_cast<int>(c.mode);
  }
}

// Sizes as they were before a fill's long side was bounded.
uikit::Size plainScaledPixelSize(int width, int height, uikit::Size target, ImageContentMode mode) {
  if (!(target.width > 0) || !(target.height > 0)) return {static_cast<double>(width), static_cast<double>(height)};
  const double sx = target.width / width;
  const double sy = target.height / height;
  const double s = std::min(1.0, mode == ImageContentMode::kAspectFill ? std::max(sx, sy) : std::min(sx, sy));
  if (s >= 1.0) return {static_cast<double>(width), static_cast<double>(height)};
  auto side = [&](int full) {
    const double v = full * s;
    const double r = mode == ImageContentMode::kAspectFill ? std::ceil(v - 1e-6) : std::floor(v + 1e-6);
    return std::clamp(r, 1.0, static_cast<double>(full));
  };
  return {side(width), side(height)};
}

// Photos of the shapes cameras and phones make, for the views that ask for
// them (the grid, the album list, the preview and a complaint at full
// size): the same pictures, to the byte, as the plain way made them, the
// decode for the plain size and the scaler that held every row.
TEST_F(ImageManagerTest, OrdinaryPhotosGiveThePlainPicturesForEveryView) {
  const std::pair<int, int> shapes[] = {{640, 480}, {405, 720},  {600, 400}, {500, 500},
                                        {1200, 300}, {200, 1600}, {372, 200}, {90, 60}};
  const uikit::Size targets[] = {{371, 371}, {252, 252}, {100, 150}, ImageManager::kMaximumSize};
  int n = 0;
  for (const auto& [w, h] : shapes) {
    const platform::Bitmap photo = PhotoFixture::photoLike(w, h, static_cast<unsigned>(w + h));
    writeJpeg("p" + std::to_string(n) + ".jpg", photo);
    writePng("p" + std::to_string(n) + ".png", photo);
    ++n;
  }
  open();
  ImageManager manager(library_);
  auto sync = std::make_shared<ImageRequestOptions>();
  sync->synchronous = true;
  for (int i = 0; i < n; ++i) {
    for (const char* kind : {".jpg", ".png"}) {
      const std::string id = "p" + std::to_string(i) + kind;
      std::ifstream in(path(id), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      for (const uikit::Size& target : targets) {
        for (const ImageContentMode mode : {ImageContentMode::kAspectFill, ImageContentMode::kAspectFit}) {
          SCOPED_TRACE(id + " for " + std::to_string(target.width) + "x" + std::to_string(target.height) +
                       (mode == ImageContentMode::kAspectFill ? " fill" : " fit"));
          const auto [sw, sh] = shapes[i];
          const uikit::Size size = plainScaledPixelSize(sw, sh, target, mode);
          EXPECT_EQ(ImageManager::scaledPixelSize(sw, sh, target, mode), size);
          const int pw = static_cast<int>(size.width);
          const int ph = static_cast<int>(size.height);
          auto decoded = platform::ImageCodec::decode(bytes, pw, ph);
          ASSERT_TRUE(decoded.ok());
          const platform::Bitmap plain = facility_test::PlainScaler::resized(*decoded, pw, ph);
          library_->imageCache()->removeAll();
          auto got = request(manager, asset(id), target, mode, sync);
          ASSERT_EQ(got.size(), 1u);
          ASSERT_NE(got[0].image, nullptr);
          EXPECT_EQ(got[0].image->pixelWidth(), pw);
          EXPECT_EQ(got[0].image->pixelHeight(), ph);
          EXPECT_TRUE(got[0].image->bitmap() == plain.rgba);
        }
      }
    }
  }
}

// Pictures far wider or taller than a grid cell: each was decoded at its
// whole length for the cell (a 180000x372 one took 1.8 GB and 2.6 s and
// gave a 179517x371 picture). Now each is made at eight times the cell
// along its long side, holding that and a few rows.
TEST_F(ImageManagerTest, AFarWiderPictureThanItsCellIsMadeAtABoundedMultipleOfIt) {
  using Png = PhotoFixture::ZeroPng;
  struct Case {
    const char* name;
    Png shape;
    int w, h;
  };
  const Case cases[] = {
      {"grey", {24000, 300, 8, false, 0, 0}, 2968, 38},
      {"tall grey", {300, 24000, 8, false, 0, 0}, 38, 2968},
      {"RGBA, interlaced", {12000, 600, 8, true, 0, 6}, 2968, 149},
      {"16-bit RGBA, Paeth rows", {12000, 600, 16, false, 4, 6}, 2968, 149},
  };
  for (const Case& c : cases) writeBytes(std::string(c.name) + ".png", PhotoFixture::zeroPngOf(c.shape));
  open();
  ImageManager manager(library_);
  auto sync = std::make_shared<ImageRequestOptions>();
  sync->synchronous = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Delivery> got;
    const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] {
      got = request(manager, asset(std::string(c.name) + ".png"), {371, 371}, ImageContentMode::kAspectFill, sync);
    });
    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(got[0].image, nullptr);
    EXPECT_EQ(got[0].image->pixelWidth(), c.w);
    EXPECT_EQ(got[0].image->pixelHeight(), c.h);
    // The whole picture's bitmap is 28.8 MB or more.
    if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
      EXPECT_LT(riseKB, 16 * 1024);
    }
  }
}

// A large photo's grid thumbnail: libjpeg's 1/8 of a 24000x24000 photo,
// 3000x3000 and 36 MB, was held whole before it was scaled to the cell. Its
// rows go to the scaler as they are decoded, stored upright or turned.
TEST_F(ImageManagerTest, ALargePhotosThumbnailHoldsTheThumbnailAndAFewRows) {
  const auto flat = PhotoFixture::greyscaleJpeg(24000, 24000);
  writeBytes("upright.jpg", flat);
  writeBytes("portrait.jpg", PhotoFixture::oriented(flat, 6));
  open();
  ImageManager manager(library_);
  auto sync = std::make_shared<ImageRequestOptions>();
  sync->synchronous = true;
  for (const char* id : {"upright.jpg", "portrait.jpg"}) {
    SCOPED_TRACE(id);
    std::vector<Delivery> got;
    const long riseKB = facility_test::ResidentMemory::peakRiseKB(
        [&] { got = request(manager, asset(id), {371, 371}, ImageContentMode::kAspectFill, sync); });
    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(got[0].image, nullptr);
    EXPECT_EQ(got[0].image->pixelWidth(), 371);
    EXPECT_EQ(got[0].image->pixelHeight(), 371);
    if (riseKB >= 0 && !test_support::kMemoryMultipliedByShadow) {
      EXPECT_LT(riseKB, 8 * 1024);
    }
  }
}

TEST_F(ImageManagerTest, ThumbnailsOfJpegAndPngKeepQuadrantColoursAtTheScaledSize) {
  writeJpeg("q.jpg", PhotoFixture::quadrants(800, 600, kQuadrants));
  writePng("q.png", PhotoFixture::quadrants(800, 600, kQuadrants));
  open();
  ImageManager manager(library_);
  for (const char* id : {"q.jpg", "q.png"}) {
    auto fill = request(manager, asset(id), {100, 100}, ImageContentMode::kAspectFill);
    ASSERT_EQ(fill.size(), 1u) << id;
    EXPECT_TRUE(fill[0].onMain) << id;
    EXPECT_NE(fill[0].info.requestId, kInvalidImageRequestID);
    ASSERT_NE(fill[0].image, nullptr) << id;
    EXPECT_EQ(fill[0].image->pixelWidth(), 134) << id;
    EXPECT_EQ(fill[0].image->pixelHeight(), 100) << id;
    expectQuadrants(fill[0].image, kQuadrants, id);
    auto fit = request(manager, asset(id), {100, 100}, ImageContentMode::kAspectFit);
    ASSERT_NE(fit.back().image, nullptr) << id;
    EXPECT_EQ(fit.back().image->pixelWidth(), 100) << id;
    EXPECT_EQ(fit.back().image->pixelHeight(), 75) << id;
  }
}

TEST_F(ImageManagerTest, OrientationSixJpegIsUprightWithSwappedSize) {
  // Stored 80x40; shown rotated a quarter turn clockwise: the stored left
  // half becomes the top.
  writeJpeg("turned.jpg", PhotoFixture::quadrants(80, 40, kQuadrants), -1, 6);
  open();
  EXPECT_EQ(asset("turned.jpg")->pixelWidth(), 40);
  EXPECT_EQ(asset("turned.jpg")->pixelHeight(), 80);
  ImageManager manager(library_);
  auto got = request(manager, asset("turned.jpg"), ImageManager::kMaximumSize, ImageContentMode::kAspectFit);
  ASSERT_NE(got.back().image, nullptr);
  EXPECT_EQ(got.back().image->pixelWidth(), 40);
  EXPECT_EQ(got.back().image->pixelHeight(), 80);
  // Stored quadrants TL TR / BL BR turn into BL TL / BR TR.
  expectQuadrants(got.back().image, {kQuadrants[2], kQuadrants[0], kQuadrants[3], kQuadrants[1]}, "rotated");
}

// A 72-megapixel photo: the scan records its size, a thumbnail decodes at
// 1/8, and its full size comes at the most pixels a decode may hold.
TEST_F(ImageManagerTest, APhotoAboveTheDecodingBoundHasItsSizeAndItsPictures) {
  writeBytes("huge.jpg", PhotoFixture::greyJpeg(9000, 8000));
  open();
  ASSERT_NE(asset("huge.jpg"), nullptr);
  EXPECT_EQ(asset("huge.jpg")->pixelWidth(), 9000);
  EXPECT_EQ(asset("huge.jpg")->pixelHeight(), 8000);
  ImageManager manager(library_);
  struct Case {
    const char* name;
    uikit::Size target;
    ImageContentMode mode;
    int w, h;
  };
  const std::vector<Case> cases = {
      {"grid thumbnail", {371, 371}, ImageContentMode::kAspectFill, 418, 371},
      {"full size, fill", {9000, 8000}, ImageContentMode::kAspectFill, 4500, 4000},
      {"largest, fit", ImageManager::kMaximumSize, ImageContentMode::kAspectFit, 4500, 4000},
  };
  for (const Case& c : cases) {
    auto got = request(manager, asset("huge.jpg"), c.target, c.mode);
    ASSERT_NE(got.back().image, nullptr) << c.name;
    EXPECT_EQ(got.back().image->pixelWidth(), c.w) << c.name;
    EXPECT_EQ(got.back().image->pixelHeight(), c.h) << c.name;
    expectColour(got.back().image, c.w / 2, c.h / 2, Rgb{128, 128, 128}, c.name);
  }
}

TEST_F(ImageManagerTest, ASmallerCachedPictureComesFirstAsDegradedThenTheFinalOne) {
  writeJpeg("p.jpg", PhotoFixture::photoLike(600, 400, 7));
  open();
  CachingImageManager grid(library_);
  // The grid's thumbnail.
  auto thumb = request(grid, asset("p.jpg"), {123, 123}, ImageContentMode::kAspectFill);
  ASSERT_EQ(thumb.size(), 1u);
  EXPECT_FALSE(thumb[0].info.degraded);
  // A preview through another manager of the same library.
  ImageManager preview(library_);
  auto full = request(preview, asset("p.jpg"), {600, 400}, ImageContentMode::kAspectFit);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_TRUE(full[0].info.degraded);
  EXPECT_EQ(full[0].image->pixelWidth(), thumb[0].image->pixelWidth());
  EXPECT_FALSE(full[1].info.degraded);
  EXPECT_EQ(full[1].image->pixelWidth(), 600);
  EXPECT_EQ(full[0].info.requestId, full[1].info.requestId);
  // High quality asks for the final picture only.
  auto opts = std::make_shared<ImageRequestOptions>();
  opts->deliveryMode = ImageRequestOptionsDeliveryMode::kHighQualityFormat;
  grid.stopCachingImagesForAllAssets();
  request(grid, asset("p.jpg"), {50, 50}, ImageContentMode::kAspectFill);
  auto high = request(preview, asset("p.jpg"), {300, 300}, ImageContentMode::kAspectFit, opts);
  EXPECT_EQ(high.size(), 1u);
}

TEST_F(ImageManagerTest, SynchronousRequestsDeliverOnceOnTheCallersThreadBeforeReturning) {
  writeJpeg("s.jpg", PhotoFixture::quadrants(64, 64, kQuadrants));
  open();
  ImageManager manager(library_);
  auto opts = std::make_shared<ImageRequestOptions>();
  opts->synchronous = true;
  // A degraded picture in the cache does not make a synchronous request
  // deliver twice.
  request(manager, asset("s.jpg"), {16, 16}, ImageContentMode::kAspectFit);
  std::vector<Delivery> got;
  const auto id = manager.requestImage(asset("s.jpg"), {32, 32}, ImageContentMode::kAspectFit, opts,
                                       [&](uikit::ImagePtr image, const ImageResultInfo& info) {
                                         got.push_back({image, info, platform::RunLoop::isMainThread()});
                                       });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].info.requestId, id);
  EXPECT_FALSE(got[0].info.degraded);
  EXPECT_EQ(got[0].image->pixelWidth(), 32);
  clock_->runUntilIdle();
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(ImageManagerTest, ACancelledRequestDeliversNothingMore) {
  writeJpeg("c.jpg", PhotoFixture::photoLike(400, 300, 9));
  open();
  CachingImageManager manager(library_);
  int calls = 0;
  auto id = manager.requestImage(asset("c.jpg"), {100, 100}, ImageContentMode::kAspectFill, nullptr,
                                 [&](uikit::ImagePtr, const ImageResultInfo&) { ++calls; });
  manager.cancelImageRequest(id);
  clock_->runUntilIdle();
  EXPECT_EQ(calls, 0);

  // Cancelled after the degraded delivery: the final one never comes.
  request(manager, asset("c.jpg"), {40, 40}, ImageContentMode::kAspectFill);
  std::vector<bool> degraded;
  id = manager.requestImage(asset("c.jpg"), {300, 300}, ImageContentMode::kAspectFit, nullptr,
                            [&](uikit::ImagePtr, const ImageResultInfo& info) {
                              degraded.push_back(info.degraded);
                              manager.cancelImageRequest(info.requestId);
                            });
  clock_->runUntilIdle();
  EXPECT_EQ(degraded, std::vector<bool>{true});
}

TEST_F(ImageManagerTest, MissingAndCorruptFilesGiveOneDeliveryWithoutImage) {
  writeJpeg("gone.jpg", PhotoFixture::photoLike(32, 32, 1));
  // A JPEG signature over damaged segments.
  writeBytes("broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x01, 0x13, 0x37});
  writeBytes("header-only.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  // Over the decoding bound, with far fewer bytes than its header claims.
  writeBytes("claims.jpg", PhotoFixture::greyJpeg(65000, 65000, 700));
  open();
  std::filesystem::remove(path("gone.jpg"));
  ImageManager manager(library_);
  for (const char* id : {"gone.jpg", "broken.jpg", "header-only.png", "claims.jpg"}) {
    ASSERT_NE(asset(id), nullptr) << id;
    auto got = request(manager, asset(id), {16, 16}, ImageContentMode::kAspectFill);
    ASSERT_EQ(got.size(), 1u) << id;
    EXPECT_EQ(got[0].image, nullptr) << id;
    EXPECT_TRUE(got[0].info.error.has_value()) << id;
  }
}

// The grid, the album list, a preview and a complaint's photos ask for the
// same photo at their own sizes: one that does not decode is decoded once,
// and its refusal logged once, until its file changes.
TEST_F(ImageManagerTest, APhotoThatDoesNotDecodeIsDecodedAndLoggedOnceUntilItChanges) {
  writeBytes("claims.jpg", PhotoFixture::greyJpeg(65000, 65000, 700));
  std::vector<std::uint8_t> png = PhotoFixture::png(PhotoFixture::quadrants(8, 8, kQuadrants));
  png[18] = png[22] = 0x27;  // IHDR: 10000x10000 (its checksum never read)
  png[19] = png[23] = 0x10;
  writeBytes("Trip/large.png", png);
  // A JPEG signature over damaged segments: libjpeg's refusal was not logged.
  writeBytes("broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x01, 0x13, 0x37});
  // A small photo padded to 2 GB (sparse): it was read whole.
  writeJpeg("padded.jpg", PhotoFixture::quadrants(64, 64, kQuadrants));
  std::filesystem::resize_file(path("padded.jpg"), 2ULL << 30);
  open();
  const std::string claims = "JPEG image of 65000x65000 pixels not decoded: its 700 bytes are too few for that size";
  const std::string large = "PNG image of 10000x10000 pixels not decoded: over the bound of 67108864 pixels";
  const std::string broken = "JPEG image not decoded: its data is damaged (";
  const std::string padded = path("padded.jpg") + " is larger than 67108864 bytes";
  platform::LogCapture capture;
  ImageManager grid(library_);
  CachingImageManager upload(library_);
  auto sync = std::make_shared<ImageRequestOptions>();
  sync->synchronous = true;
  for (const auto& [id, refusal] : {std::pair{"claims.jpg", claims}, std::pair{"Trip/large.png", large},
                                    std::pair{"broken.jpg", broken}, std::pair{"padded.jpg", padded}}) {
    ASSERT_NE(asset(id), nullptr) << id;
    const uikit::Size full{static_cast<double>(asset(id)->pixelWidth()), static_cast<double>(asset(id)->pixelHeight())};
    for (const uikit::Size target : {uikit::Size{371, 371}, uikit::Size{80, 80}, full}) {
      for (ImageManager* manager : {static_cast<ImageManager*>(&grid), static_cast<ImageManager*>(&upload)}) {
        auto got = request(*manager, asset(id), target, ImageContentMode::kAspectFill,
                           manager == &upload ? sync : nullptr);
        ASSERT_EQ(got.size(), 1u) << id;
        EXPECT_EQ(got[0].image, nullptr) << id;
        ASSERT_TRUE(got[0].info.error.has_value()) << id;
        EXPECT_EQ(got[0].info.error->message().substr(0, refusal.size()), refusal) << id;
      }
    }
    // Caching ahead decodes nothing more either.
    upload.startCachingImages({asset(id)}, {200, 200}, ImageContentMode::kAspectFill, nullptr);
    upload.stopCachingImagesForAllAssets();
    library_->decodeQueue()->sync([] {});
    EXPECT_EQ(capture.count(refusal), 1u) << id;
  }
  // Nor is it read again: a read now would fail, and nobody hears of that.
  platform::FileFaults::inject(asset("claims.jpg")->path(), platform::FileFaults::Access::kRead, EIO);
  auto unread = request(grid, asset("claims.jpg"), {371, 371}, ImageContentMode::kAspectFill);
  platform::FileFaults::clear();
  ASSERT_EQ(unread.size(), 1u);
  ASSERT_TRUE(unread[0].info.error.has_value());
  EXPECT_EQ(unread[0].info.error->message(), claims);
  // A file that changed is read again: damaged otherwise, it is logged again;
  // mended, it shows.
  writeBytes("claims.jpg", PhotoFixture::greyJpeg(65000, 65000, 800));
  auto again = request(grid, asset("claims.jpg"), {371, 371}, ImageContentMode::kAspectFill);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].image, nullptr);
  EXPECT_EQ(capture.count("JPEG image of 65000x65000 pixels not decoded: its 800 bytes are too few for that size"), 1u);
  writeJpeg("claims.jpg", PhotoFixture::quadrants(64, 64, kQuadrants));
  auto mended = request(grid, asset("claims.jpg"), {32, 32}, ImageContentMode::kAspectFill);
  ASSERT_EQ(mended.size(), 1u);
  expectQuadrants(mended[0].image, kQuadrants, "mended");
}

// A photo file is read only as far as a photo may take: a small JPEG padded
// to a sparse 2 GB file took 2.1 GB to be refused.
TEST_F(ImageManagerTest, APhotoFileLargerThanAPhotoMayBeIsRefusedUnread) {
  writeJpeg("padded.jpg", PhotoFixture::quadrants(64, 64, kQuadrants));
  std::filesystem::resize_file(path("padded.jpg"), 2ULL << 30);
  writeJpeg("within.jpg", PhotoFixture::quadrants(64, 64, kQuadrants));
  std::filesystem::resize_file(path("within.jpg"), platform::ImageCodec::kMaxFileBytes);
  open();
  ImageManager manager(library_);
  auto sync = std::make_shared<ImageRequestOptions>();
  sync->synchronous = true;
  platform::LogCapture capture;
  std::vector<Delivery> got;
  const long peakKB = facility_test::ResidentMemory::peakRiseKB(
      [&] { got = request(manager, asset("padded.jpg"), {371, 371}, ImageContentMode::kAspectFill, sync); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].image, nullptr);
  EXPECT_EQ(capture.count(path("padded.jpg") + " is larger than 67108864 bytes; it is not decoded"), 1u);
  if (peakKB >= 0) {
    EXPECT_LT(peakKB, 16 * 1024);
  }
  // Padded up to the limit, it is read and shown: the padding is past its end.
  auto shown = request(manager, asset("within.jpg"), {32, 32}, ImageContentMode::kAspectFill, sync);
  ASSERT_EQ(shown.size(), 1u);
  expectQuadrants(shown[0].image, kQuadrants, "within the limit");
}

// A photo removed and a new one added under its name: the new file's
// picture, not the removed photo's cached one.
TEST_F(ImageManagerTest, APhotoAddedUnderARemovedNameShowsItsOwnPicture) {
  const std::array<Rgb, 4> red = {Rgb{230, 20, 20}, Rgb{230, 20, 20}, Rgb{230, 20, 20}, Rgb{230, 20, 20}};
  const std::array<Rgb, 4> blue = {Rgb{20, 30, 220}, Rgb{20, 30, 220}, Rgb{20, 30, 220}, Rgb{20, 30, 220}};
  writePng("x.png", PhotoFixture::quadrants(32, 32, red), 100);
  open();
  ImageManager manager(library_);
  expectQuadrants(request(manager, asset("x.png"), {16, 16}, ImageContentMode::kAspectFill).back().image, red,
                  "the first photo");
  std::filesystem::remove(path("x.png"));
  EXPECT_EQ(library_->rescan().removed, 1u);
  EXPECT_EQ(library_->imageCache()->count(), 0u) << "a removed photo's pictures go";
  writePng("x.png", PhotoFixture::quadrants(32, 32, blue), 200);
  EXPECT_EQ(library_->rescan().added, 1u);
  expectQuadrants(request(manager, asset("x.png"), {16, 16}, ImageContentMode::kAspectFill).back().image, blue,
                  "the new photo");
}

// A picture read before its asset was removed (a rescan while the file was
// being read) is handed back but not kept; later reads are.
TEST_F(ImageManagerTest, APictureReadBeforeItsAssetChangedIsNotKept) {
  ImageCache cache;
  auto img = uikit::Image::fromBitmap(4, 4, std::vector<std::uint8_t>(64));
  const auto before = cache.beginRead();
  cache.removeAsset("x.png");
  cache.insert("x.png", img, before);
  cache.insert("y.png", img, before);
  EXPECT_EQ(cache.find("x.png", 4, 4), nullptr);
  EXPECT_NE(cache.find("y.png", 4, 4), nullptr) << "other assets are not affected";
  cache.insert("x.png", img, cache.beginRead());
  EXPECT_NE(cache.find("x.png", 4, 4), nullptr);
}

// A removal is remembered only while a read that began before it may still
// bring a picture; a library whose photos come and go keeps nothing of them.
TEST_F(ImageManagerTest, RemovedAssetsAreForgottenOnceNoEarlierReadIsUnderWay) {
  ImageCache cache;
  auto img = uikit::Image::fromBitmap(4, 4, std::vector<std::uint8_t>(64));
  for (int i = 0; i < 100; ++i) cache.removeAsset("gone" + std::to_string(i) + ".png");
  EXPECT_EQ(cache.rememberedRemovals(), 0u) << "no read was under way";
  {
    auto first = std::make_optional(cache.beginRead());
    auto second = std::make_optional(cache.beginRead());
    cache.removeAsset("x.png");
    auto third = cache.beginRead();
    cache.removeAsset("y.png");
    EXPECT_EQ(cache.rememberedRemovals(), 2u);
    first.reset();
    EXPECT_EQ(cache.rememberedRemovals(), 2u) << "the second read began before both";
    cache.insert("x.png", img, *second);
    EXPECT_EQ(cache.find("x.png", 4, 4), nullptr);
    second.reset();
    EXPECT_EQ(cache.rememberedRemovals(), 1u) << "the third read began after x.png went";
    cache.insert("x.png", img, third);
    cache.insert("y.png", img, third);
    EXPECT_NE(cache.find("x.png", 4, 4), nullptr);
    EXPECT_EQ(cache.find("y.png", 4, 4), nullptr);
  }
  EXPECT_EQ(cache.rememberedRemovals(), 0u);

  // Through the library: photos removed and changed by rescans.
  for (int i = 0; i < 20; ++i) writePng("p" + std::to_string(i) + ".png", PhotoFixture::quadrants(8, 8, kQuadrants), 100);
  open();
  ImageManager manager(library_);
  ASSERT_NE(request(manager, asset("p0.png"), {4, 4}, ImageContentMode::kAspectFill).back().image, nullptr);
  for (int i = 0; i < 10; ++i) std::filesystem::remove(path("p" + std::to_string(i) + ".png"));
  for (int i = 10; i < 20; ++i) writePng("p" + std::to_string(i) + ".png", PhotoFixture::quadrants(8, 8, kQuadrants), 200);
  const auto changes = library_->rescan();
  EXPECT_EQ(changes.removed + changes.changed, 20u);
  EXPECT_EQ(library_->imageCache()->rememberedRemovals(), 0u);
}

TEST_F(ImageManagerTest, OneBoundedCacheSharedByEveryManagerOfTheLibrary) {
  ImageCache cache(1000 + 2 * sizeof(uikit::Image));
  auto img = [](int side) {
    return uikit::Image::fromBitmap(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4));
  };
  cache.insert("a", img(10));  // 400 bytes of pixels
  cache.insert("b", img(10));
  ASSERT_NE(cache.find("a", 10, 10), nullptr);  // a is now the most recent
  cache.insert("c", img(10));                   // over the limit: b goes
  EXPECT_EQ(cache.find("b", 10, 10), nullptr);
  EXPECT_NE(cache.find("a", 10, 10), nullptr);
  EXPECT_NE(cache.find("c", 10, 10), nullptr);
  EXPECT_LE(cache.bytes(), cache.limitBytes());
  cache.insert("huge", img(100));  // larger than the whole cache: not kept
  EXPECT_EQ(cache.find("huge", 100, 100), nullptr);
  EXPECT_NE(cache.find("a", 10, 10), nullptr);

  // The library's cache holds 64 MiB at most: five 4096x1024 pictures (16 MiB
  // each) leave at most four.
  open();
  auto& shared = *library_->imageCache();
  EXPECT_EQ(shared.limitBytes(), 64u * 1024 * 1024);
  for (int i = 0; i < 5; ++i) {
    shared.insert("big" + std::to_string(i),
                  uikit::Image::fromBitmap(4096, 1024, std::vector<std::uint8_t>(4096u * 1024u * 4u)));
    EXPECT_LE(shared.bytes(), shared.limitBytes());
  }
  EXPECT_EQ(shared.find("big0", 4096, 1024), nullptr);
  EXPECT_NE(shared.find("big4", 4096, 1024), nullptr);

  // Any manager's stop empties it for all.
  CachingImageManager one(library_);
  CachingImageManager other(library_);
  one.stopCachingImagesForAllAssets();
  EXPECT_EQ(shared.count(), 0u);
  writeJpeg("x.jpg", PhotoFixture::photoLike(200, 100, 3));
  library_->rescan();
  other.startCachingImages({asset("x.jpg")}, {50, 50}, ImageContentMode::kAspectFill, nullptr);
  clock_->runUntilIdle();
  EXPECT_NE(shared.find("x.jpg", 100, 50), nullptr);
  one.stopCachingImagesForAllAssets();
  EXPECT_EQ(shared.count(), 0u);
}

TEST_F(ImageManagerTest, LivePhotosAndVideosAnswerWithTheirCompanionFiles) {
  writeJpeg("live.jpg", PhotoFixture::photoLike(120, 90, 4));
  writeMovie("live.mov", 2.5);
  writeMovie("clip.mp4", 7.0);
  writeJpeg("still.jpg", PhotoFixture::photoLike(20, 20, 5));
  open();
  ImageManager manager(library_);
  LivePhotoPtr live;
  bool answered = false;
  manager.requestLivePhoto(asset("live.jpg"), {10, 10}, ImageContentMode::kAspectFit, nullptr,
                           [&](LivePhotoPtr p, const ImageResultInfo&) {
                             live = p;
                             answered = true;
                           });
  ASSERT_TRUE(waitFor([&] { return answered; }));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->size(), (uikit::Size{120, 90}));
  EXPECT_DOUBLE_EQ(live->duration(), 2.5);

  bool stillAnswered = false;
  manager.requestLivePhoto(asset("still.jpg"), {10, 10}, ImageContentMode::kAspectFit, nullptr,
                           [&](LivePhotoPtr p, const ImageResultInfo& info) {
                             EXPECT_EQ(p, nullptr);
                             EXPECT_TRUE(info.error.has_value());
                             stillAnswered = true;
                           });
  ASSERT_TRUE(waitFor([&] { return stillAnswered; }));

  std::mutex mu;
  std::map<std::string, std::pair<std::string, bool>> av;  // id -> (path, on main)
  for (const char* id : {"clip.mp4", "live.jpg", "still.jpg"}) {
    manager.requestAVAsset(asset(id), nullptr, [&, id = std::string(id)](avfoundation::AssetPtr a, const ImageResultInfo&) {
      auto url = std::dynamic_pointer_cast<const avfoundation::URLAsset>(a);
      std::lock_guard<std::mutex> lock(mu);
      av[id] = {url ? url->path() : "", platform::RunLoop::isMainThread()};
    });
  }
  clock_->runUntilIdle();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(av.size(), 3u);
  EXPECT_EQ(av["clip.mp4"].first, path("clip.mp4"));
  EXPECT_FALSE(av["clip.mp4"].second) << "answered on a worker thread";
  EXPECT_EQ(av["live.jpg"].first, path("live.mov"));
  EXPECT_EQ(av["still.jpg"].first, "");
}

// Another program may put a pipe where the library has a file: a scan passes
// over it, and every reader of an asset's file answers at once instead of
// waiting for a writer.
TEST_F(ImageManagerTest, APipeInAFilesPlaceIsPassedOverOrRefusedAtOnce) {
  writeJpeg("live.jpg", PhotoFixture::photoLike(120, 90, 4));
  writeMovie("live.mov", 2.5);
  writeMovie("clip.mp4", 7.0);
  writeJpeg("still.jpg", PhotoFixture::photoLike(20, 20, 5));
  ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
  open();
  EXPECT_EQ(asset("pipe.jpg"), nullptr);
  ASSERT_NE(asset("live.jpg"), nullptr);
  EXPECT_EQ(asset("live.jpg")->pairedVideoPath(), path("live.mov"));
  for (const char* name : {"live.mov", "clip.mp4", "still.jpg"}) {
    std::filesystem::remove(path(name));
    ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0) << name;
  }
  ImageManager manager(library_);
  struct Reader {
    const char* name;
    // Starts the request; the answer sets *answered, and *refused when
    // nothing was read.
    std::function<void(std::shared_ptr<std::atomic<int>>)> request;
  };
  const auto answer = [](const std::shared_ptr<std::atomic<int>>& state, bool refused) { *state = refused ? 2 : 1; };
  const Reader readers[] = {
      {"photo", [&](auto state) {
         manager.requestImage(asset("still.jpg"), {16, 16}, ImageContentMode::kAspectFit, nullptr,
                              [=](uikit::ImagePtr image, const ImageResultInfo& info) {
                                answer(state, !image && info.error.has_value());
                              });
       }},
      {"live photo", [&](auto state) {
         manager.requestLivePhoto(asset("live.jpg"), {10, 10}, ImageContentMode::kAspectFit, nullptr,
                                  [=](LivePhotoPtr live, const ImageResultInfo&) {
                                    answer(state, live && live->duration() == 0);
                                  });
       }},
      {"video", [&](auto state) {
         manager.requestAVAsset(asset("clip.mp4"), nullptr, [=](avfoundation::AssetPtr a, const ImageResultInfo&) {
           answer(state, a && a->duration() == 0);
         });
       }},
  };
  for (const Reader& r : readers) {
    auto state = std::make_shared<std::atomic<int>>(0);
    r.request(state);
    ASSERT_TRUE(waitFor([&] { return *state != 0; })) << r.name;
    EXPECT_EQ(*state, 2) << r.name;
  }
  const auto rescanned = FolderScanner::scan(folder_.string());
  ASSERT_EQ(rescanned.size(), 1u);
  EXPECT_EQ(rescanned[0]->localIdentifier(), "live.jpg");
  EXPECT_EQ(rescanned[0]->pairedVideoPath(), "");
}

TEST_F(ImageManagerTest, InMemoryAssetsScaleTheirPictureOrAnswerWithout) {
  open();
  Asset::Fields with;
  with.localIdentifier = "mem/with";
  with.image = uikit::Image::fromBitmap(80, 60, PhotoFixture::quadrants(80, 60, kQuadrants).rgba);
  with.pixelWidth = 80;
  with.pixelHeight = 60;
  Asset::Fields without;
  without.localIdentifier = "mem/without";
  library_->addAssets({Asset::make(with), Asset::make(without)});
  ImageManager manager(library_);
  auto got = request(manager, asset("mem/with"), {40, 40}, ImageContentMode::kAspectFit);
  ASSERT_NE(got.back().image, nullptr);
  EXPECT_EQ(got.back().image->pixelWidth(), 40);
  expectQuadrants(got.back().image, kQuadrants, "in memory");
  got = request(manager, asset("mem/without"), {40, 40}, ImageContentMode::kAspectFit);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].image, nullptr);
}

}  // namespace
}  // namespace photos
