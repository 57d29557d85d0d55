// Resamples a picture to another size from its lines as a decoder gives
// them, one at a time: the rows top down or bottom up, or (a photo stored
// turned) the columns left to right or right to left. The result is, to the
// byte, what BitmapScaler makes of the whole picture: each output pixel is
// summed from the same source pixels, with the same weights, in the same
// order, whatever the two sizes' shapes.
//
// What it holds besides the output:
// - rows top down, or columns left to right, shrinking along the lines (or
//   keeping their count): each line is summed into the output lines it
//   reaches as it comes and let go. Rows: an output row's sums (24 bytes an
//   output column) for each output row one source row reaches (at most
//   two), and one source row summed across. Columns: an output column's sums
//   across (20 bytes a source row) for each output column one source column
//   reaches (at most two);
// - growing along the lines, in either order: the two source lines each
//   output line reads (rows as the fewer bytes, as below);
// - rows bottom up: an output row's sums must begin with its top source
//   row, which comes last, so the rows of one output row's span are held
//   (ceil(sourceHeight / height) + 1 of them), each as the fewer bytes of
//   its pixels (4 a source column) or its sums across (20 an output column);
// - columns right to left: likewise the columns of one output column's span
//   (ceil(sourceWidth / width) + 1), each as its pixels (4 bytes a source
//   row), since its sums across must begin with the leftmost column. At
//   worst (one output column from many) that is the whole source.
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
  // A source line held until the output lines that read it are made: its
  // pixels, or (a row, when fewer bytes) its sums for every output column.
  struct Line {
    int index;
    std::vector<std::uint8_t> rgba;
    std::vector<float> sums;
  };
  // An output line's sums so far, from the source lines that came.
  struct Partial {
    std::vector<float> sums;
    std::vector<float> weights;  // a row's, for each output column
  };

  bool rows() const { return lines_ == Lines::kRowsDown || lines_ == Lines::kRowsUp; }
  bool forward() const { return lines_ == Lines::kRowsDown || lines_ == Lines::kColumnsRight; }
  const Line& held(int index) const;
  // The alpha-weighted sums of a row's pixels for every output column.
  void sumRow(const std::uint8_t* row, float* out) const;
  // Output row y or column x from its sums down or across.
  void storeRow(int y, const float* sums, const float* weights);
  void storeColumn(int x, const float* sums);
  void makeRow(int y);
  void makeColumn(int x);
  void addToPartials(int index, const std::uint8_t* rgba);
  void addHeld(int index, const std::uint8_t* rgba);

  int sourceWidth_;
  int sourceHeight_;
  Lines lines_;
  // Lines summed into output lines as they come (see the header's top).
  bool summedAsTheyCome_ = false;
  // Rows held as their sums across rather than their pixels.
  bool rowsHeldSummed_ = false;
  std::vector<std::vector<Tap>> xTaps_;
  std::vector<std::vector<Tap>> yTaps_;
  std::vector<float> columnWeights_;
  // Source lines still to be read, in the order they came, and spent ones
  // kept for reuse: lines are allocated no more times than the most held
  // at once. The same for output lines begun.
  std::deque<Line> held_;
  std::vector<Line> spare_;
  std::deque<Partial> partials_;
  std::vector<Partial> sparePartials_;
  int nextLine_ = 0;  // lines added so far
  int nextOut_ = 0;   // output lines made so far
  std::vector<float> sums_;
  std::vector<float> acc_;
  std::vector<float> weights_;
  Bitmap out_;
};

}  // namespace platform
