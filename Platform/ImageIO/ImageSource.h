// Decoded frames of an animated image (GIF) with their per-frame
// properties. Frames are full-canvas RGBA composites in display order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Foundation/Status.h"

struct GifFileType;

namespace platform {

struct GifFrameProperties {
  // Seconds as written in the file.
  double unclampedDelayTime = 0;
  // The same, with very short delays (under 11 ms) raised to 0.1 s as
  // viewers do.
  double delayTime = 0;
};

struct ImageFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
  // Absent when the frame has no graphics control block.
  std::optional<GifFrameProperties> gif;
};

class ImageSource {
 public:
  // Fails on data that is not a readable GIF. Only the first maxFrames
  // frames are decoded. Refused before any decoding: damaged or truncated
  // block structure, or a frame whose compressed data is too short to give
  // its pixels (Corruption), and frames whose composites, with a
  // snapshot of the canvas when a frame restores it, a byte for each
  // pixel of the frames read and 2 KiB for each frame's bookkeeping, would
  // pass 256 MiB (InvalidArgument). Frames
  // are read a row at a time onto the canvas; the last frame is the canvas.
  static Result<ImageSource> createWithData(const std::vector<std::uint8_t>& data,
                                            std::size_t maxFrames = SIZE_MAX);

  std::size_t count() const { return frames_.size(); }
  const ImageFrame& frameAtIndex(std::size_t index) const { return frames_.at(index); }
  int canvasWidth() const { return width_; }
  int canvasHeight() const { return height_; }
  // The frames, moved out: a caller that keeps them needs no copy.
  std::vector<ImageFrame> takeFrames() &&;

 private:
  bool decodeFrames(GifFileType* gif, std::size_t maxFrames);

  int width_ = 0;
  int height_ = 0;
  std::vector<ImageFrame> frames_;
};

}  // namespace platform
