// Resamples a picture to another size from its lines as a decoder gives
// them, one at a time: the rows top down or bottom up, or (a photo stored
// turned) the columns left to right or right to left. The result is, to the
// byte, what BitmapScaler makes of the whole picture: each output pixel is
// summed from the same source pixels, with the same weights, in the same
// order. It holds the output and the source lines one output line reads
// (one more at its edge), never the whole source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/ImageIO/ImageCodec.h"

namespace platform {

class StreamScaler {
 public:
  enum class Lines { kRowsDown, kRowsUp, kColumnsRight, kColumnsLeft };

  // The source and the output in the picture's own (upright) sides; sizes
  // must be positive.
  StreamScaler(int sourceWidth, int sourceHeight, int width, int height, Lines lines);

  // The next line's RGBA pixels: a row's sourceWidth of them left to right,
  // a column's sourceHeight top to bottom.
  void add(const std::uint8_t* rgba);
  // The output, once every source line was added.
  Bitmap finish();

  // A source position one output position reads, and its weight.
  struct Tap {
    int index;
    float weight;
  };
  // Each output position's taps (weights summing to 1): the covered span
  // when shrinking, the two neighbours when growing. BitmapScaler reads the
  // same, so the two make the same bytes.
  static std::vector<std::vector<Tap>> tapsFor(int source, int size);

 private:
  struct Line {
    int index;
    std::vector<std::uint8_t> rgba;
  };

  bool rows() const { return lines_ == Lines::kRowsDown || lines_ == Lines::kRowsUp; }
  bool forward() const { return lines_ == Lines::kRowsDown || lines_ == Lines::kColumnsRight; }
  const std::uint8_t* held(int index) const;
  // The alpha-weighted sums of a row's pixels for every output column.
  void sumRow(const std::uint8_t* row, float* out) const;
  void makeRow(int y);
  void makeColumn(int x);

  int sourceWidth_;
  int sourceHeight_;
  Lines lines_;
  std::vector<std::vector<Tap>> xTaps_;
  std::vector<std::vector<Tap>> yTaps_;
  std::vector<float> columnWeights_;
  // Source lines still to be read, in the order they came, and spent ones
  // kept for reuse: lines are allocated no more times than the most held
  // at once.
  std::deque<Line> held_;
  std::vector<std::vector<std::uint8_t>> spare_;
  int nextLine_ = 0;  // lines added so far
  int nextOut_ = 0;   // output lines made so far
  std::vector<float> sums_;
  std::vector<float> acc_;
  std::vector<float> weights_;
  Bitmap out_;
};

}  // namespace platform
