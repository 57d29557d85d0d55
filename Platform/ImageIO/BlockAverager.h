// Shrinks a picture by a whole factor while its rows are read: each output
// pixel is the average of a factor x factor block of the source (the blocks
// at the right and bottom edges may be smaller), its colour weighted by
// alpha, so that what transparent pixels hide does not bleed in (a block
// with nothing visible is transparent black; an opaque one averages as it
// would unweighted). Rows given in order are
// summed one output row at a time and that row is finished when its block
// is, so a thumbnail holds the thumbnail and one row of sums; rows given in
// any order (an interlaced picture's passes) are summed for every output row,
// 16 bytes an output pixel, made (as a full-size picture is) at the first
// pixel. Given a size to scale to, each averaged row goes
// on to a StreamScaler as it is finished, never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/ImageIO/StreamScaler.h"

namespace platform {

class BlockAverager {
 public:
  // The largest factor, at most 257, whose output still covers minWidth x
  // minHeight; 1 when the target is the full size, larger, or not given (0).
  static int factorFor(int width, int height, int minWidth, int minHeight);

  // With scaleToWidth and scaleToHeight both positive, and the averaged
  // picture larger than that on some side and smaller on none, the output
  // is the averaged picture scaled to that size.
  BlockAverager(int width, int height, int factor, bool rowsInOrder, int scaleToWidth = 0, int scaleToHeight = 0);

  // RGBA pixels of source row y at columns x0, x0 + step, ... (count of them).
  void add(int y, int x0, int step, const std::uint8_t* rgba, int count);
  // The output, once every source pixel was added.
  Bitmap finish();

 private:
  // The averages of an output row's sums into out, the sums cleared.
  void averageRow(int outRow, std::uint32_t* sums, std::uint8_t* out);
  void finishRow(int outRow, std::uint32_t* sums);

  int width_;
  int height_;
  int factor_;
  bool inOrder_;
  int outWidth_;
  int outHeight_;
  // Per output pixel: red, green and blue each times alpha, and alpha.
  std::vector<std::uint32_t> sums_;
  Bitmap out_;
  std::unique_ptr<StreamScaler> scaler_;
  std::vector<std::uint8_t> row_;  // an averaged row on its way to the scaler
};

}  // namespace platform
