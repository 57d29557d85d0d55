#include "Platform/ImageIO/ImageSource.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Serves `data` up to `end`; a stream cut short there is closed with a
// trailer, so giflib stops after the frames wanted.
struct Reader {
  const std::vector<std::uint8_t>* data;
  std::size_t end = 0;
  std::size_t pos = 0;
  bool closed = false;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  std::size_t want = static_cast<std::size_t>(std::max(length, 0));
  std::size_t n = std::min(want, r->end - r->pos);
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
  if (n < want && r->end < r->data->size() && !r->closed) {
    out[n++] = 0x3B;
    r->closed = true;
  }
  return static_cast<int>(n);
}

constexpr long long kMaxCanvasPixels = 64LL * 1024 * 1024;
constexpr unsigned long long kMaxDecodedBytes = 256ULL * 1024 * 1024;

struct Layout {
  int width = 0;
  int height = 0;
  // Where each frame's data ends (just past its block terminator), and the
  // pixels of the frame itself, which giflib holds whole before compositing.
  std::vector<std::size_t> frameEnds;
  std::vector<unsigned long long> framePixels;
};

// Walks the block structure without decoding anything, so that frame sizes
// and counts are known before giflib allocates or decompresses for them.
Result<Layout> readLayout(const std::vector<std::uint8_t>& data) {
  const std::size_t size = data.size();
  std::size_t pos = 0;
  auto has = [&](std::size_t n) { return n <= size - pos; };
  auto u16 = [&](std::size_t at) { return static_cast<int>(data[at] | (data[at + 1] << 8)); };
  auto colourTableBytes = [](std::uint8_t packed) -> std::size_t {
    return (packed & 0x80) ? 3u << ((packed & 0x07) + 1) : 0;
  };
  auto skipSubBlocks = [&]() {
    for (;;) {
      if (!has(1)) return false;
      const std::size_t length = data[pos++];
      if (length == 0) return true;
      if (!has(length)) return false;
      pos += length;
    }
  };
  const Status truncated = Status::Corruption("animated image is truncated or malformed");
  if (size < 13 || std::memcmp(data.data(), "GIF", 3) != 0) return Status::InvalidArgument("not an animated image");
  Layout layout;
  layout.width = u16(6);
  layout.height = u16(8);
  pos = 13;
  if (!has(colourTableBytes(data[10]))) return truncated;
  pos += colourTableBytes(data[10]);
  for (;;) {
    if (!has(1)) return truncated;
    switch (data[pos++]) {
      case 0x3B:
        return layout;
      case 0x21:
        if (!has(1)) return truncated;
        ++pos;  // the label
        if (!skipSubBlocks()) return truncated;
        break;
      case 0x2C: {
        if (!has(9)) return truncated;
        // Its place (the first four bytes) may put part of it outside the canvas.
        const int width = u16(pos + 4), height = u16(pos + 6);
        const std::uint8_t packed = data[pos + 8];
        pos += 9;
        if (width == 0 || height == 0) return Status::Corruption("animated image has an empty frame");
        if (!has(colourTableBytes(packed) + 1)) return truncated;
        pos += colourTableBytes(packed) + 1;  // and the LZW code size
        if (!skipSubBlocks()) return truncated;
        layout.frameEnds.push_back(pos);
        layout.framePixels.push_back(static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height));
        break;
      }
      default:
        return truncated;
    }
  }
}

}  // namespace

Result<ImageSource> ImageSource::createWithData(const std::vector<std::uint8_t>& data, std::size_t maxFrames) {
  if (data.size() < 6) return Status::InvalidArgument("not an animated image");
  auto layout = readLayout(data);
  if (!layout.ok()) return layout.status();
  ImageSource source;
  source.width_ = layout->width;
  source.height_ = layout->height;
  // Refuse absurd canvases from corrupt headers before decoding any frame data.
  if (source.width_ <= 0 || source.height_ <= 0 ||
      static_cast<long long>(source.width_) * source.height_ > kMaxCanvasPixels) {
    return Status::Corruption("animated image has no usable canvas");
  }
  const std::size_t frames = std::min(maxFrames, layout->frameEnds.size());
  if (frames == 0) return source;
  const std::size_t canvasBytes = static_cast<std::size_t>(source.width_) * source.height_ * 4;
  // Every frame is a full composite, so memory grows with frames x canvas,
  // plus each frame's own pixels as giflib decodes them (a frame may be
  // larger than the canvas; what lies outside it is cut off).
  unsigned long long bytes = static_cast<unsigned long long>(frames) * canvasBytes;
  for (std::size_t i = 0; i < frames; ++i) bytes += layout->framePixels[i];
  if (bytes > kMaxDecodedBytes) return Status::InvalidArgument("animated image too large to decode");
  Reader reader{&data, frames < layout->frameEnds.size() ? layout->frameEnds[frames - 1] : data.size()};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
  if (!gif) return Status::InvalidArgument("not an animated image");
  auto fail = [gif](Status status) {
    int closeError = 0;
    DGifCloseFile(gif, &closeError);
    return status;
  };
  if (DGifSlurp(gif) != GIF_OK) return fail(Status::Corruption("unreadable animated image"));
  std::vector<std::uint8_t> canvas(canvasBytes, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    bool hasGcb = DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK;
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (!map || !image.RasterBits) continue;  // a frame that cannot be made is skipped
    // Only frames that restore the previous state need a snapshot of it.
    std::vector<std::uint8_t> previous;
    if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      int cy = d.Top + y;
      if (cy < 0 || cy >= source.height_) continue;
      for (int x = 0; x < d.Width; ++x) {
        int cx = d.Left + x;
        if (cx < 0 || cx >= source.width_) continue;
        int index = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
        if (hasGcb && index == gcb.TransparentColor) continue;
        if (index < 0 || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        std::uint8_t* px = &canvas[(static_cast<std::size_t>(cy) * source.width_ + cx) * 4];
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    ImageFrame frame;
    frame.width = source.width_;
    frame.height = source.height_;
    frame.rgba = canvas;
    if (hasGcb) {
      GifFrameProperties p;
      p.unclampedDelayTime = gcb.DelayTime / 100.0;
      p.delayTime = p.unclampedDelayTime < 0.011 ? 0.1 : p.unclampedDelayTime;
      frame.gif = p;
    }
    source.frames_.push_back(std::move(frame));
    if (hasGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(source.height_, d.Top + d.Height); ++y) {
        for (int x = std::max(0, d.Left); x < std::min(source.width_, d.Left + d.Width); ++x) {
          std::memset(&canvas[(static_cast<std::size_t>(y) * source.width_ + x) * 4], 0, 4);
        }
      }
    } else if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = std::move(previous);
    }
  }
  int closeError = 0;
  DGifCloseFile(gif, &closeError);
  return source;
}

}  // namespace platform
