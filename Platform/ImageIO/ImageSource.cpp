#include "Platform/ImageIO/ImageSource.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace platform {

namespace {

struct Reader {
  const std::vector<std::uint8_t>* data;
  std::size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), r->data->size() - r->pos);
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

constexpr long long kMaxCanvasPixels = 64LL * 1024 * 1024;
constexpr unsigned long long kMaxDecodedBytes = 256ULL * 1024 * 1024;
// What each frame decoded holds besides its pixels, and stands for the work
// of reading it however small it is: its ImageFrame, giflib's record of it
// with a copy of its colour table (up to 768 bytes) and the allocations
// behind them. Without it a 64 MiB file of 4.5 million 1x1 frames counted
// 22 MB and took 938 MB and 20 s.
constexpr unsigned long long kFrameBookkeepingBytes = 2048;

struct Layout {
  int width = 0;
  int height = 0;
  // Per frame: its pixels, which giflib reads one row at a time, whether
  // it restores the canvas as it was before it (a snapshot to keep), and
  // where its compressed data starts (its LZW code size).
  std::vector<unsigned long long> framePixels;
  std::vector<bool> restoresPrevious;
  std::vector<std::size_t> dataAt;
};

// Whether a frame's LZW data, its code size at `at` followed by its
// sub-blocks, gives `wanted` pixels as giflib decodes it, found by walking
// the codes with giflib's own table rules and counting the pixels each
// gives, making none. Codes are read at the widths giflib reads them
// (growing with its table, back to the first after a clear code). A code
// in the table gives its string; one not yet in it gives the previous
// code's string and one pixel more, as giflib makes of it (rightly for the
// next entry, as garbage for any other), and fails after a clear code. Each
// code but the first after a clear adds the entry giflib adds: the previous
// code, when that entry is still free. A string that runs into an entry not
// yet made, or round a loop of entries, fails as giflib's trace does, and
// so do the end code, an empty sub-block or the data's end before the
// pixels are all given. String lengths are kept as they are found, so each
// entry is traced once.
bool lzwGives(const std::vector<std::uint8_t>& data, std::size_t at, unsigned long long wanted) {
  constexpr unsigned kMaxCode = 4095;  // the table's last entry
  constexpr unsigned kMaxBits = 12;
  constexpr unsigned kNoCode = kMaxCode + 3;
  const unsigned codeSize = data[at++];
  if (codeSize > 8) return false;  // giflib refuses it
  const unsigned clear = 1u << codeSize;
  const unsigned end = clear + 1;
  // An entry is in the table when its stamp is the table's: a clear code
  // empties it by moving the table's on.
  std::vector<std::uint16_t> prefix(kMaxCode + 1);
  std::vector<std::uint32_t> made(kMaxCode + 1, 0);
  std::vector<std::uint16_t> length(kMaxCode + 1);
  std::vector<std::uint32_t> measured(kMaxCode + 1, 0);
  std::vector<std::uint16_t> path;
  std::uint32_t table = 1;
  // The length of an entry's string, 0 when giflib's trace of it fails.
  const auto lengthOf = [&](unsigned code) -> unsigned {
    path.clear();
    unsigned found = 0;
    for (unsigned k = code;; k = prefix[k]) {
      if (k < clear) {
        found = 1;
        break;
      }
      if (made[k] != table) return 0;
      if (measured[k] == table) {
        found = length[k];
        break;
      }
      if (path.size() > kMaxCode) return 0;  // a loop
      path.push_back(static_cast<std::uint16_t>(k));
    }
    const auto total = static_cast<unsigned>(found + path.size());
    if (total > kMaxCode) return 0;  // giflib's stack holds no more
    for (std::size_t i = 0; i < path.size(); ++i) {
      measured[path[i]] = table;
      length[path[i]] = static_cast<std::uint16_t>(total - i);
    }
    return total;
  };
  unsigned bits = codeSize + 1;
  unsigned nextLimit = 1u << bits;
  unsigned next = end + 1;
  unsigned last = kNoCode;
  unsigned long long pixels = 0;
  std::uint32_t held = 0;
  unsigned heldBits = 0;
  while (at < data.size()) {
    const std::size_t blockLength = data[at++];
    if (blockLength == 0) return false;
    const std::size_t blockEnd = std::min(data.size(), at + blockLength);
    for (; at < blockEnd; ++at) {
      held |= static_cast<std::uint32_t>(data[at]) << heldBits;
      heldBits += 8;
      while (heldBits >= bits) {
        const unsigned code = held & ((1u << bits) - 1);
        held >>= bits;
        heldBits -= bits;
        if (next < kMaxCode + 2 && ++next > nextLimit && bits < kMaxBits) {
          nextLimit <<= 1;
          ++bits;
        }
        if (code == end) return false;
        if (code == clear) {
          ++table;
          next = end + 1;
          bits = codeSize + 1;
          nextLimit = 1u << bits;
          last = kNoCode;
          continue;
        }
        unsigned gives = 1;
        if (code > clear) {
          if (made[code] == table) {
            gives = lengthOf(code);
          } else if (last == kNoCode) {
            gives = 0;
          } else {
            const unsigned before = last < clear ? 1 : lengthOf(last);
            gives = before == 0 || before + 1 > kMaxCode ? 0 : before + 1;
          }
          if (gives == 0) return false;
        }
        pixels += gives;
        const unsigned entry = next - 2;
        if (last != kNoCode && entry <= kMaxCode && made[entry] != table) {
          made[entry] = table;
          prefix[entry] = static_cast<std::uint16_t>(last);
        }
        last = code;
        if (pixels >= wanted) return true;
      }
    }
  }
  return false;
}

// Walks the block structure without decoding anything, so that frame sizes
// and counts are known before giflib allocates or decompresses for them.
// Every block is walked, but only the first maxFrames frames, those to be
// decoded, are kept: a file of millions of tiny frames costs a still no
// more than its first.
Result<Layout> readLayout(const std::vector<std::uint8_t>& data, std::size_t maxFrames) {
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
  bool restoresPrevious = false;  // said by the control block before the next frame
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
      case 0x21: {
        if (!has(1)) return truncated;
        const std::uint8_t label = data[pos++];
        // A graphics control block: its first sub-block's first byte holds
        // the disposal method (3: restore the previous canvas).
        constexpr std::uint8_t kGraphicsControl = 0xF9;
        if (label == kGraphicsControl && has(2) && data[pos] >= 1) restoresPrevious = ((data[pos + 1] >> 2) & 7) == 3;
        if (!skipSubBlocks()) return truncated;
        break;
      }
      case 0x2C: {
        if (!has(9)) return truncated;
        // Its place (the first four bytes) may put part of it outside the canvas.
        const int width = u16(pos + 4), height = u16(pos + 6);
        const std::uint8_t packed = data[pos + 8];
        pos += 9;
        if (width == 0 || height == 0) return Status::Corruption("animated image has an empty frame");
        if (!has(colourTableBytes(packed) + 1)) return truncated;
        pos += colourTableBytes(packed);
        const std::size_t dataAt = pos;
        ++pos;  // the LZW code size
        if (!skipSubBlocks()) return truncated;
        if (layout.framePixels.size() < maxFrames) {
          layout.dataAt.push_back(dataAt);
          layout.framePixels.push_back(static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height));
          layout.restoresPrevious.push_back(restoresPrevious);
        }
        restoresPrevious = false;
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
  // Frames past those whose bookkeeping alone passes the bound are walked
  // but not kept: such a file is refused below, however many it has.
  constexpr std::size_t kMostFramesKept = kMaxDecodedBytes / kFrameBookkeepingBytes + 1;
  auto layout = readLayout(data, std::min(maxFrames, kMostFramesKept));
  if (!layout.ok()) return layout.status();
  ImageSource source;
  source.width_ = layout->width;
  source.height_ = layout->height;
  // Refuse absurd canvases from corrupt headers before decoding any frame data.
  if (source.width_ <= 0 || source.height_ <= 0 ||
      static_cast<long long>(source.width_) * source.height_ > kMaxCanvasPixels) {
    return Status::Corruption("animated image has no usable canvas");
  }
  const std::size_t frames = std::min(maxFrames, layout->framePixels.size());
  if (frames == 0) return source;
  const std::size_t canvasBytes = static_cast<std::size_t>(source.width_) * source.height_ * 4;
  // Everything a decode holds at once: every frame a full composite (the
  // last one the working canvas itself), a snapshot of the canvas when a
  // frame restores it, and one row of a frame at a time. Each frame's pixels
  // are counted too, a byte each, for the work of reading them (a frame may
  // be larger than the canvas; what lies outside it is cut off), and so is
  // each frame's bookkeeping.
  unsigned long long bytes = static_cast<unsigned long long>(frames) * canvasBytes;
  for (std::size_t i = 0; i < frames; ++i) bytes += layout->framePixels[i] + kFrameBookkeepingBytes;
  // The last frame decoded restores nothing: no frame follows it.
  const auto restoring = layout->restoresPrevious.begin();
  const auto lastDecoded = restoring + static_cast<long>(frames - 1);
  if (std::find(restoring, lastDecoded, true) != lastDecoded) bytes += canvasBytes;
  if (bytes > kMaxDecodedBytes) {
    return Status::InvalidArgument("its frames need " + std::to_string(bytes) + " bytes to decode, more than " +
                                   std::to_string(kMaxDecodedBytes));
  }
  // A frame whose data cannot give its pixels would fail only once giflib
  // ran out of it, the canvas made and most of it decoded.
  for (std::size_t i = 0; i < frames; ++i) {
    if (!lzwGives(data, layout->dataAt[i], layout->framePixels[i])) {
      return Status::Corruption("frame " + std::to_string(i + 1) + "'s data cannot hold its " +
                                std::to_string(layout->framePixels[i]) + " pixels");
    }
  }
  Reader reader{&data};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
  if (!gif) return Status::InvalidArgument("not an animated image");
  const bool ok = source.decodeFrames(gif, frames);
  int closeError = 0;
  DGifCloseFile(gif, &closeError);
  if (!ok) return Status::Corruption("unreadable animated image");
  return source;
}

// Frames are read a row at a time straight onto the canvas, so no frame is
// held whole before it is composited.
bool ImageSource::decodeFrames(GifFileType* gif, std::size_t maxFrames) {
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width_) * height_ * 4, 0);
  GraphicsControlBlock gcb{};
  bool hasGcb = false;
  std::vector<GifPixelType> line;
  for (std::size_t read = 0; read < maxFrames;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        hasGcb = DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK;
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const bool last = ++read == maxFrames;
    const GifImageDesc d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // Only frames that restore the previous state need a snapshot of it.
    std::vector<std::uint8_t> previous;
    const bool restores = hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS;
    if (restores && !last) previous = canvas;
    line.resize(static_cast<std::size_t>(d.Width));
    // Each index's colour, ready to copy; a transparent one, or one past the
    // colour table, leaves the canvas as it is.
    std::array<std::uint8_t, 256 * 4> colours{};
    std::array<bool, 256> draws{};
    for (int i = 0; map && i < map->ColorCount && i < 256; ++i) {
      if (hasGcb && i == gcb.TransparentColor) continue;
      draws[static_cast<std::size_t>(i)] = true;
      colours[static_cast<std::size_t>(i) * 4] = map->Colors[i].Red;
      colours[static_cast<std::size_t>(i) * 4 + 1] = map->Colors[i].Green;
      colours[static_cast<std::size_t>(i) * 4 + 2] = map->Colors[i].Blue;
      colours[static_cast<std::size_t>(i) * 4 + 3] = 255;
    }
    // The columns of the frame that lie on the canvas.
    const int firstX = std::max(0, -d.Left);
    const int endX = std::min(d.Width, width_ - d.Left);
    // Interlaced rows come every eighth from 0, every eighth from 4, every
    // fourth from 2, then every second from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int from = d.Interlace ? kStart[pass] : 0;
      const int step = d.Interlace ? kStep[pass] : 1;
      for (int y = from; y < d.Height; y += step) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
        const int cy = d.Top + y;
        // A frame that cannot be made, or rows off the canvas, are read past.
        if (!map || cy < 0 || cy >= height_ || endX <= firstX) continue;
        std::uint8_t* px =
            &canvas[(static_cast<std::size_t>(cy) * width_ + static_cast<std::size_t>(d.Left + firstX)) * 4];
        for (int x = firstX; x < endX; ++x, px += 4) {
          const GifPixelType index = line[static_cast<std::size_t>(x)];
          if (draws[index]) std::memcpy(px, &colours[static_cast<std::size_t>(index) * 4], 4);
        }
      }
    }
    if (!map) {
      hasGcb = false;
      continue;
    }
    ImageFrame frame;
    frame.width = width_;
    frame.height = height_;
    if (hasGcb) {
      GifFrameProperties p;
      p.unclampedDelayTime = gcb.DelayTime / 100.0;
      p.delayTime = p.unclampedDelayTime < 0.011 ? 0.1 : p.unclampedDelayTime;
      frame.gif = p;
    }
    // The last frame wanted takes the canvas itself.
    if (last) {
      frame.rgba = std::move(canvas);
      frames_.push_back(std::move(frame));
      break;
    }
    frame.rgba = canvas;
    frames_.push_back(std::move(frame));
    if (hasGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(height_, d.Top + d.Height); ++y) {
        for (int x = std::max(0, d.Left); x < std::min(width_, d.Left + d.Width); ++x) {
          std::memset(&canvas[(static_cast<std::size_t>(y) * width_ + x) * 4], 0, 4);
        }
      }
    } else if (restores) {
      canvas = std::move(previous);
    }
    hasGcb = false;
  }
  return true;
}

std::vector<ImageFrame> ImageSource::takeFrames() && { return std::move(frames_); }

}  // namespace platform
