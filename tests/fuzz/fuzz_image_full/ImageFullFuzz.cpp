// Outside bytes decoded whole, as a complaint's upload, the closure popup's
// server pictures and the scanner's camera photos are (through the image
// they become), and as an animated GIF is, every frame. JPEG, PNG and GIF,
// at whatever size their headers claim: the decoder's bounds, not the
// input's length, hold each to the photo limits (see the limits file).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/UIKit/Image.h"
#include "tests/support/CpuTimeLimit.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A picture decoded whole takes at most 4 s at the pixel bound, a GIF 2 s
// (docs/photos.md); the sanitizers make the pixel loops up to 3.5 times
// slower. CPU time, which the machine's other work does not stretch; the
// limits file's timeout stops a runaway input. A GIF is decoded a second
// time here, as an animation.
constexpr double kMaxCpuSeconds = 4.0 * 3.5;

void decodeWhole(const std::vector<std::uint8_t>& bytes);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  facility_test::withinCpuSeconds(kMaxCpuSeconds, [&] { decodeWhole(bytes); });
  return 0;
}

namespace {

void decodeWhole(const std::vector<std::uint8_t>& bytes) {
  using platform::ImageCodec;
  platform::LogCapture quiet;  // refusals are expected; keep them off the console
  auto info = ImageCodec::readInfo(bytes);
  if (auto image = uikit::Image::decoded(bytes)) {
    Check(info.ok());
    const auto w = static_cast<long long>(image->pixelWidth());
    const auto h = static_cast<long long>(image->pixelHeight());
    Check(w > 0 && h > 0 && w * h <= ImageCodec::kMaxDecodedPixels);
    Check(image->bitmap().size() == static_cast<std::size_t>(w * h * 4));
    // Full size, but for a JPEG over the bound, which is halved as often
    // as it takes.
    Check(info->kind == platform::ImageKind::kJpeg ? w <= info->width && h <= info->height
                                                    : w == info->width && h == info->height);
  }
  if (info.ok() && info->kind == platform::ImageKind::kGif) {
    if (auto source = platform::ImageSource::createWithData(bytes); source.ok()) {
      for (std::size_t i = 0; i < source->count(); ++i) {
        const auto& frame = source->frameAtIndex(i);
        Check(frame.rgba.size() == static_cast<std::size_t>(frame.width) * frame.height * 4);
      }
    }
  }
}

}  // namespace
