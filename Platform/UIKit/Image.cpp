/*
 * Builds images from pixels, encoded bytes or other images, and keeps the registry of named ones
 * behind one mutex. Finished images are handed out as pointers to const, so the methods that alter
 * one copy it whole and change the copy. The bitmap constructors meet in withPixels, which checks
 * the dimensions and the buffer length. Encoding reads only the bitmap, so an image that has just
 * a name or kept bytes gives no JPEG or PNG.
 */
#include "Platform/UIKit/Image.h"

#include "Platform/ImageIO/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace uikit {

namespace {
struct Assets {
  // Guards byName and strict together; the registry functions hold it for their whole lookup or
  // change.
  std::mutex mu;
  std::map<std::string, ImagePtr> byName;
  bool strict = false;
};
Assets& assets() {
  // Allocated and never freed, so a lookup during static destruction still finds a live registry.
  static auto& a = *new Assets();
  return a;
}
}  // namespace

ImagePtr Image::named(const std::string& name) {
  if (name.empty()) return nullptr;
  Assets& a = assets();
  std::lock_guard<std::mutex> lock(a.mu);
  auto it = a.byName.find(name);
  if (it != a.byName.end()) return it->second;
  if (a.strict) return nullptr;
  auto img = std::make_shared<Image>(PrivateTag{});
  img->name_ = name;
  // A size without a bitmap: layout works with it, while pixelAt and the encoders report no
  // pixels.
  img->size_ = {24, 24};
  img->pixelWidth_ = 24;
  img->pixelHeight_ = 24;
  // Stored so that later lookups of the name return this same object until it is replaced, erased
  // or reset.
  a.byName[name] = img;
  return img;
}

void Image::registerNamed(const std::string& name, ImagePtr image) {
  Assets& a = assets();
  std::lock_guard<std::mutex> lock(a.mu);
  // A null image removes the name, which then gets a synthetic image again or, under strict
  // lookup, none.
  if (!image) {
    a.byName.erase(name);
    return;
  }
  // The copy takes the registered name while the caller's image keeps its own. Pointers handed out
  // earlier still refer to the image they had.
  auto copy = std::make_shared<Image>(*image);
  copy->name_ = name;
  a.byName[name] = copy;
}

void Image::setStrictAssetLookup(bool strict) {
  Assets& a = assets();
  std::lock_guard<std::mutex> lock(a.mu);
  a.strict = strict;
}

void Image::resetAssets() {
  Assets& a = assets();
  std::lock_guard<std::mutex> lock(a.mu);
  a.byName.clear();
  a.strict = false;
}

ImagePtr Image::fromBitmap(int width, int height, std::vector<std::uint8_t> rgba, double scale) {
  return withPixels(width, height, std::move(rgba), scale);
}

std::shared_ptr<Image> Image::withPixels(int width, int height, std::vector<std::uint8_t> rgba, double scale) {
  if (width <= 0 || height <= 0 || scale <= 0) return nullptr;
  // A 2 x 3 bitmap needs 2 * 3 * 4 = 24 bytes. The factors are widened before multiplying, since
  // the product of two ints could overflow.
  if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return nullptr;
  auto img = std::make_shared<Image>(PrivateTag{});
  img->pixelWidth_ = width;
  img->pixelHeight_ = height;
  img->scale_ = scale;
  // Points are pixels over scale: 300 x 150 pixels at scale 3 make 100 x 50 points.
  img->size_ = {width / scale, height / scale};
  img->bitmap_ = std::move(rgba);
  return img;
}

ImagePtr Image::filled(Size size, const Color& color) {
  // Fractions round up so the bitmap covers the whole size: 10.2 x 5 becomes 11 x 5 pixels, and
  // the image then reports 11 x 5 points.
  int w = static_cast<int>(std::ceil(size.width));
  int h = static_cast<int>(std::ceil(size.height));
  if (w <= 0 || h <= 0) return nullptr;
  // A colour that yields no RGBA components fills as opaque black.
  auto c = color.rgba().value_or(Color::RGBA{0, 0, 0, 1});
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(std::lround(c.red * 255)),
                                 static_cast<std::uint8_t>(std::lround(c.green * 255)),
                                 static_cast<std::uint8_t>(std::lround(c.blue * 255)),
                                 static_cast<std::uint8_t>(std::lround(c.alpha * 255))};
  // The pixel once, then what is filled copied after itself: every start
  // fills a screen-sized image, and a store per byte was a visible part of
  // a start in the unoptimised builds.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  std::copy(pixel, pixel + 4, px.begin());
  // The filled part doubles each round and the last copy is cut to what remains: 5 pixels are 20
  // bytes, written as 4, then 4, 8 and 4. Source and target never overlap, as at most done bytes
  // are copied.
  for (std::size_t done = 4; done < px.size(); done *= 2) {
    std::copy_n(px.begin(), std::min(done, px.size() - done), px.begin() + static_cast<std::ptrdiff_t>(done));
  }
  auto img = fromBitmap(w, h, std::move(px));
  return img;
}

ImagePtr Image::animated(std::vector<ImagePtr> frames, double duration) {
  if (frames.empty()) return nullptr;
  // One null frame rejects the whole set, so users of images() need not check for it.
  for (const auto& f : frames) {
    if (!f) return nullptr;
  }
  // The first frame supplies the size, scale and bitmap, so a reader that ignores animation gets a
  // still image. It must be copied before frames is moved from.
  auto img = std::make_shared<Image>(*frames.front());
  img->frames_ = std::move(frames);
  img->duration_ = duration;
  return img;
}

ImagePtr Image::withData(std::vector<std::uint8_t> data, Size size) {
  auto img = std::make_shared<Image>(PrivateTag{});
  img->data_ = std::move(data);
  img->size_ = size;
  // The size is taken as pixels at scale 1 with fractions cut off: 10.7 gives 10.
  img->pixelWidth_ = static_cast<int>(size.width);
  img->pixelHeight_ = static_cast<int>(size.height);
  return img;
}

ImagePtr Image::decoded(std::vector<std::uint8_t> data, double scale) {
  auto bitmap = platform::ImageCodec::decode(data);
  if (!bitmap.ok()) return nullptr;
  // The pixels move into the image: a server's picture is held once.
  auto img = withPixels(bitmap->width, bitmap->height, std::move(bitmap->rgba), scale);
  if (!img) return nullptr;
  // Moved only here because decode had to read the bytes first.
  img->data_ = std::move(data);
  return img;
}

bool Image::pixelAt(int x, int y, std::uint8_t out[4]) const {
  // The bitmap test is needed because synthetic images and those from withData have pixel
  // dimensions but no pixels. On false, out is left untouched.
  if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_ || bitmap_.empty()) return false;
  // In a bitmap 10 pixels wide, (2, 1) starts at byte (1 * 10 + 2) * 4 = 48.
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelWidth_) + static_cast<std::size_t>(x)) * 4;
  for (int k = 0; k < 4; ++k) out[k] = bitmap_[i + static_cast<std::size_t>(k)];
  return true;
}

ImagePtr Image::withRenderingMode(ImageRenderingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->renderingMode_ = mode;
  return img;
}

ImagePtr Image::withTintColor(const Color& color) const {
  auto img = std::make_shared<Image>(*this);
  img->tint_ = color;
  // tintColor tests this flag, since tint_ holds a colour even when none was set.
  img->hasTint_ = true;
  return img;
}

ImagePtr Image::withDrawing(std::vector<DrawingOperation> drawing) const {
  auto img = std::make_shared<Image>(*this);
  img->drawing_ = std::move(drawing);
  return img;
}

namespace {

int jpegQuality(double compressionQuality) {
  // NaN counts as the lowest quality rather than reaching the encoder.
  const double q = std::isnan(compressionQuality) ? 0.0 : std::clamp(compressionQuality, 0.0, 1.0);
  // 0.8 gives 80; 0 gives 0, which is raised to 1.
  return std::clamp(static_cast<int>(std::lround(q * 100.0)), 1, 100);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Image::jpegData(double compressionQuality) const {
  if (bitmap_.empty()) return std::nullopt;
  // The pixels are encoded where they are: a camera photo is tens of megabytes.
  auto bytes = platform::ImageCodec::encodeJpeg(pixelWidth_, pixelHeight_, bitmap_, jpegQuality(compressionQuality));
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

platform::Result<std::vector<std::uint8_t>> Image::jpegData(double compressionQuality, std::size_t maxBytes) const {
  if (bitmap_.empty()) return platform::Status::FailedPrecondition("the image has no bitmap");
  // The codec's status passes through unchanged, so a caller can tell too many bytes from a failed
  // encoding.
  return platform::ImageCodec::encodeJpeg(pixelWidth_, pixelHeight_, bitmap_, jpegQuality(compressionQuality),
                                          maxBytes);
}

std::optional<std::vector<std::uint8_t>> Image::pngData() const {
  if (bitmap_.empty()) return std::nullopt;
  auto bytes = platform::ImageCodec::encodePng(pixelWidth_, pixelHeight_, bitmap_);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

std::string Image::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%gx%g", size_.width, size_.height);
  // A named 24 x 24 image with three frames reads "icon 24x24 animated(3)"; without a name,
  // "image" stands in its place.
  std::string s = name_.empty() ? std::string("image ") + buf : name_ + " " + buf;
  if (isAnimated()) s += " animated(" + std::to_string(frames_.size()) + ")";
  return s;
}

}  // namespace uikit
