#include "Facility/Widgets/GifImage.h"

#include <algorithm>
#include <numeric>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/ImageIO/ImageCodec.h"

namespace {

GifImage::Completion& storedCompletion() {
  static auto* c = new GifImage::Completion();
  return *c;
}

}  // namespace

double GifImage::delayForFrame(const std::optional<platform::GifFrameProperties>& gif) {
  double delay = 0.1;
  if (gif) {
    delay = gif->unclampedDelayTime;
    if (delay == 0) delay = gif->delayTime;
  }
  return std::max(delay, 0.1);
}

GifImage::Timeline GifImage::timeline(const std::vector<double>& delays) {
  std::vector<long> units;
  for (double d : delays) units.push_back(static_cast<long>(d * 500));
  long g = 0;
  for (long u : units) g = std::gcd(g, u);
  if (g == 0) g = 1;
  long total = 0;
  for (long u : units) total += u;
  // Each frame is listed once per common step of the delays. Delays far
  // apart make the step small beside the longest (a 655.35 s frame beside a
  // 0.11 s one lists the first 65,535 times): past kMaxRepeats steps the
  // step widens to a multiple of the common one, each frame listed its
  // delay's nearest count of it and at least once; the duration stays.
  long step = g;
  if (total / g > kMaxRepeats) step = g * ((total / g + kMaxRepeats - 1) / kMaxRepeats);
  Timeline t;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const long repeats = step == g ? units[i] / g : std::max(1L, (units[i] + step / 2) / step);
    t.frames.insert(t.frames.end(), static_cast<std::size_t>(repeats), i);
  }
  t.duration = static_cast<double>(total) / 1000.0;
  return t;
}

uikit::ImagePtr GifImage::gifImage(const std::vector<std::uint8_t>& data) {
  auto source = platform::ImageSource::createWithData(data);
  if (!source.ok()) {
    platform::LogWarning("GIF image not decoded: " + source.status().message());
    return nullptr;
  }
  std::vector<uikit::ImagePtr> images;
  std::vector<double> delays;
  // The frames' pixels move into the images, not copied.
  for (auto& frame : std::move(*source).takeFrames()) {
    auto image = uikit::Image::fromBitmap(frame.width, frame.height, std::move(frame.rgba));
    if (!image) continue;
    images.push_back(image);
    delays.push_back(delayForFrame(frame.gif));
  }
  if (images.empty()) return nullptr;
  Timeline t = timeline(delays);
  std::vector<uikit::ImagePtr> frames;
  for (std::size_t i : t.frames) frames.push_back(images[i]);
  auto animated = uikit::Image::animated(std::move(frames), t.duration);
  if (Completion c = storedCompletion()) platform::DispatchQueue::main()->after(t.duration, std::move(c));
  return animated;
}

uikit::ImagePtr GifImage::gifImageFromURL(const std::string& fileURLOrPath) {
  std::string path = fileURLOrPath;
  if (path.rfind("file://", 0) == 0) {
    // A file URL carries its path percent-encoded.
    auto url = platform::URL::fromString(fileURLOrPath);
    if (!url) return nullptr;
    path = url->path();
  }
  auto bytes = platform::FileManager::defaultManager().contentsAtPath(path, nullptr, platform::ImageCodec::kMaxFileBytes);
  if (!bytes.ok()) return nullptr;
  return gifImage(*bytes);
}

uikit::ImagePtr GifImage::gifImageNamed(const std::string& name, Completion completion) {
  auto path = platform::Bundle::main().pathForResource(name, "gif");
  if (!path) return nullptr;
  storedCompletion() = std::move(completion);
  return gifImageFromURL(*path);
}
