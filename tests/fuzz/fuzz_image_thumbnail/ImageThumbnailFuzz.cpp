// Outside bytes as a photo of the library, through the steps a thumbnail
// takes (the picker's grid cell and a small album cover): the size from the
// header, a decode for that size, the scaler to it. JPEG, PNG and GIF, at
// whatever size their headers claim: the decoder's bounds, not the input's
// length, hold each to the photo limits (see the limits file).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/BitmapScaler.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Photos/ImageManager.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::ImageCodec;
  const std::vector<std::uint8_t> bytes(data, data + size);
  platform::LogCapture quiet;  // refusals are expected; keep them off the console
  auto info = ImageCodec::readInfo(bytes);
  if (!info.ok()) {
    Check(!ImageCodec::decode(bytes, 371, 371).ok());
    return 0;
  }
  for (const uikit::Size target : {uikit::Size{371, 371}, uikit::Size{16, 16}}) {
    const uikit::Size want =
        photos::ImageManager::scaledPixelSize(info->width, info->height, target, photos::ImageContentMode::kAspectFill);
    const int w = static_cast<int>(want.width);
    const int h = static_cast<int>(want.height);
    auto bitmap = ImageCodec::decode(bytes, w, h);
    if (!bitmap.ok()) continue;
    // Whole, within the bound, never larger than the picture.
    Check(bitmap->width > 0 && bitmap->height > 0);
    Check(bitmap->rgba.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height * 4);
    Check(static_cast<long long>(bitmap->width) * bitmap->height <= ImageCodec::kMaxDecodedPixels);
    Check(bitmap->width <= info->width && bitmap->height <= info->height);
    if (bitmap->width < w || bitmap->height < h) continue;  // the bound's size is the picture
    const platform::Bitmap sized = platform::BitmapScaler::resized(*bitmap, w, h);
    Check(sized.width == w && sized.height == h);
  }
  return 0;
}
