// Writes GIFs in memory for tests and benchmarks: each frame a solid colour with an
// optional delay (centiseconds; absent: no graphics control block).
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gif_test {

struct FrameSpec {
  std::uint8_t colorIndex;
  std::optional<int> delayCentiseconds;
};

inline int writeToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

inline std::vector<std::uint8_t> makeGif(int w, int h, const std::vector<FrameSpec>& frames) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  for (const auto& f : frames) {
    if (f.delayCentiseconds) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      gcb.DelayTime = *f.delayCentiseconds;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w), f.colorIndex);
    for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A large logical screen holding `frames` tiny 1x1 frames: small on disk,
// large once every frame is composited onto the full canvas.
inline std::vector<std::uint8_t> makeSparseGif(int screenW, int screenH, int frames) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  GifColorType colors[2] = {{0, 0, 0}, {255, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(gif, screenW, screenH, 1, 0, map);
  for (int i = 0; i < frames; ++i) {
    EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
    GifPixelType pixel = 1;
    EGifPutLine(gif, &pixel, 1);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// Where the first block starts in a makeGif() file (header, screen, four
// colours); with no delays, that block is the first frame's descriptor.
constexpr std::size_t kFirstBlock = 6 + 7 + 12;

inline void putLittleEndian16(std::vector<std::uint8_t>& gif, std::size_t at, int value) {
  gif[at] = static_cast<std::uint8_t>(value & 0xFF);
  gif[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A one-frame makeGif() file (no delays) with its frame written `times` times
// over: large when decoded, cheap to make.
inline std::vector<std::uint8_t> withFrameRepeated(const std::vector<std::uint8_t>& gif, int times) {
  std::vector<std::uint8_t> out(gif.begin(), gif.begin() + static_cast<long>(kFirstBlock));
  for (int i = 0; i < times; ++i) out.insert(out.end(), gif.begin() + static_cast<long>(kFirstBlock), gif.end() - 1);
  out.push_back(0x3B);
  return out;
}

// Where a one-frame GIF without extensions keeps its frame's LZW data: the
// code size, then the sub-blocks' bytes (their lengths left out).
struct FrameData {
  std::size_t codeSizeAt = 0;
  std::vector<std::size_t> bytes;
};

inline FrameData frameDataOf(const std::vector<std::uint8_t>& gif) {
  FrameData out;
  const std::size_t table = (gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0;
  std::size_t at = 13 + table;
  at += 10;  // the frame's descriptor
  out.codeSizeAt = at++;
  while (at < gif.size() && gif[at] != 0) {
    const std::size_t length = gif[at++];
    for (std::size_t i = 0; i < length; ++i) out.bytes.push_back(at++);
  }
  return out;
}

// The same GIF with its frame's data cut after `keep` of its bytes, its
// block structure whole.
inline std::vector<std::uint8_t> withFrameDataCut(const std::vector<std::uint8_t>& gif, std::size_t keep) {
  const FrameData d = frameDataOf(gif);
  std::vector<std::uint8_t> out(gif.begin(), gif.begin() + static_cast<long>(d.codeSizeAt + 1));
  for (std::size_t i = 0; i < keep; i += 255) {
    const std::size_t n = std::min<std::size_t>(255, keep - i);
    out.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t k = 0; k < n; ++k) out.push_back(gif[d.bytes[i + k]]);
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

}  // namespace gif_test
