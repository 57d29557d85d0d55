// Outside bytes as a photo of the library, through the steps the picker's
// grid cell takes: the size from the header, a decode scaled to that size
// as its rows come. JPEG and PNG, the files the library holds, at whatever size
// their headers claim: the decoder's bounds, not the input's length, hold
// each to the photo limits (see the limits file).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/ImageIO/ImageFileHeader.h"
#include "Platform/Photos/ImageManager.h"
#include "tests/support/CpuTimeLimit.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A thumbnail is shown within 2 s (docs/photos.md); the sanitizers make the
// pixel loops up to three times slower. CPU time, which the machine's other
// work does not stretch; the limits file's timeout stops a runaway input.
constexpr double kMaxCpuSeconds = 2.0 * 3;

void thumbnail(const std::vector<std::uint8_t>& bytes);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // The library lists a file as a photo by these signatures alone.
  if (!platform::ImageCodec::isJpeg(bytes) && !platform::ImageCodec::isPng(bytes)) return 0;
  facility_test::withinCpuSeconds(kMaxCpuSeconds, [&] { thumbnail(bytes); });
  return 0;
}

namespace {

void thumbnail(const std::vector<std::uint8_t>& bytes) {
  using platform::ImageCodec;
  platform::LogCapture quiet;  // refusals are expected; keep them off the console
  auto info = ImageCodec::readInfo(bytes);
  if (!info.ok()) {
    Check(!ImageCodec::decode(bytes, 371, 371).ok());
    return;
  }
  // The library's scan reads the header alone: the size it lists is the
  // decode's.
  std::istringstream file(std::string(bytes.begin(), bytes.end()));
  if (auto header = platform::ImageFileHeader::read(file); header.ok()) {
    auto listed = ImageCodec::readInfo(*header);
    Check(!listed.ok() || (listed->width == info->width && listed->height == info->height &&
                           listed->orientation == info->orientation));
  }
  const uikit::Size want = photos::ImageManager::scaledPixelSize(info->width, info->height, {371, 371},
                                                                 photos::ImageContentMode::kAspectFill);
  const int w = static_cast<int>(want.width);
  const int h = static_cast<int>(want.height);
  auto bitmap = ImageCodec::decodeScaled(bytes, w, h);
  if (!bitmap.ok()) return;
  // Whole, within the bound, never larger than the picture: the size asked,
  // or a decode smaller than it (the bound's size is the picture).
  Check(bitmap->width > 0 && bitmap->height > 0);
  Check(bitmap->rgba.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height * 4);
  Check(static_cast<long long>(bitmap->width) * bitmap->height <= ImageCodec::kMaxDecodedPixels);
  Check(bitmap->width <= info->width && bitmap->height <= info->height);
  Check((bitmap->width == w && bitmap->height == h) || bitmap->width < w || bitmap->height < h);
}

}  // namespace
