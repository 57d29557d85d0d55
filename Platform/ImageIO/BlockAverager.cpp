#include "Platform/ImageIO/BlockAverager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

int ceilDiv(int n, int d) { return (n + d - 1) / d; }

}  // namespace

int BlockAverager::factorFor(int width, int height, int minWidth, int minHeight) {
  if (width <= 0 || height <= 0) return 1;
  // A block's sums fit their 32 bits: 257^2 pixels of 255^2 just do. A
  // larger shrink is left to the scaler, from at least a thousandth of the
  // picture's pixels (none that a view asks of an ordinary photo).
  constexpr int kLargestFactor = 257;
  int factor = std::min(std::max(width, height), kLargestFactor);
  while (factor > 1 && (ceilDiv(width, factor) < minWidth || ceilDiv(height, factor) < minHeight)) --factor;
  // Without a target there is nothing to cover: the full size.
  return minWidth <= 0 && minHeight <= 0 ? 1 : factor;
}

BlockAverager::BlockAverager(int width, int height, int factor, bool rowsInOrder, int scaleToWidth,
                             int scaleToHeight)
    : width_(width),
      height_(height),
      factor_(std::max(factor, 1)),
      inOrder_(rowsInOrder),
      outWidth_(ceilDiv(width, factor_)),
      outHeight_(ceilDiv(height, factor_)) {
  out_.width = outWidth_;
  out_.height = outHeight_;
  const std::size_t rowBytes = static_cast<std::size_t>(outWidth_) * 4;
  const std::size_t bytes = rowBytes * static_cast<std::size_t>(outHeight_);
  if (scaleToWidth > 0 && scaleToHeight > 0 && outWidth_ >= scaleToWidth && outHeight_ >= scaleToHeight &&
      (outWidth_ != scaleToWidth || outHeight_ != scaleToHeight)) {
    scaler_ = std::make_unique<StreamScaler>(outWidth_, outHeight_, scaleToWidth, scaleToHeight,
                                             StreamScaler::Lines::kRowsDown);
    row_.resize(rowBytes);
  }
  if (factor_ == 1) {
    // Rows in order go straight to the scaler.
    if (scaler_ && inOrder_) return;
    // Pixels go straight into the output: row by row as they come, or into
    // a whole picture, made at the first pixel, when they come in passes.
    if (inOrder_) out_.rgba.reserve(bytes);
    return;
  }
  if (!scaler_) out_.rgba.reserve(bytes);
  // Passes' sums, for the whole averaged picture, are made at the first
  // pixel: data damaged before it costs none.
  if (inOrder_) sums_.assign(rowBytes, 0);
}

void BlockAverager::add(int y, int x0, int step, const std::uint8_t* rgba, int count) {
  if (y < 0 || y >= height_) return;
  if (factor_ == 1) {
    if (inOrder_) {
      // A row of its own, whole: added at the end.
      if (scaler_) {
        scaler_->add(rgba);
        return;
      }
      out_.rgba.insert(out_.rgba.end(), rgba, rgba + static_cast<std::size_t>(count) * 4);
      return;
    }
    if (out_.rgba.empty()) out_.rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    for (int i = 0, x = x0; i < count && x < width_; ++i, x += step) {
      std::memcpy(&out_.rgba[(static_cast<std::size_t>(y) * width_ + x) * 4], rgba + static_cast<std::size_t>(i) * 4,
                  4);
    }
    return;
  }
  if (sums_.empty()) sums_.assign(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_) * 4, 0);
  std::uint32_t* row = &sums_[inOrder_ ? 0 : static_cast<std::size_t>(y / factor_) * outWidth_ * 4];
  const auto addPixel = [](std::uint32_t* s, const std::uint8_t* p) {
    const unsigned alpha = p[3];
    s[0] += p[0] * alpha;
    s[1] += p[1] * alpha;
    s[2] += p[2] * alpha;
    s[3] += alpha;
  };
  if (step == 1) {
    // Block by block, without a division per pixel.
    int x = x0;
    const std::uint8_t* p = rgba;
    for (int left = count; left > 0;) {
      const int inBlock = std::min(left, factor_ - x % factor_);
      std::uint32_t* s = row + static_cast<std::size_t>(x / factor_) * 4;
      for (int i = 0; i < inBlock; ++i, p += 4) addPixel(s, p);
      x += inBlock;
      left -= inBlock;
    }
  } else {
    for (int i = 0, x = x0; i < count && x < width_; ++i, x += step) {
      addPixel(row + static_cast<std::size_t>(x / factor_) * 4, rgba + static_cast<std::size_t>(i) * 4);
    }
  }
  if (inOrder_ && (y % factor_ == factor_ - 1 || y == height_ - 1)) finishRow(y / factor_, row);
}

void BlockAverager::finishRow(int outRow, std::uint32_t* sums) {
  if (scaler_) {
    averageRow(outRow, sums, row_.data());
    scaler_->add(row_.data());
    return;
  }
  const std::size_t at = static_cast<std::size_t>(outRow) * outWidth_ * 4;
  out_.rgba.resize(at + static_cast<std::size_t>(outWidth_) * 4);
  averageRow(outRow, sums, &out_.rgba[at]);
}

void BlockAverager::averageRow(int outRow, std::uint32_t* sums, std::uint8_t* row) {
  const int blockHeight = std::min(factor_, height_ - outRow * factor_);
  for (int ox = 0; ox < outWidth_; ++ox) {
    const auto n = static_cast<std::uint64_t>(std::min(factor_, width_ - ox * factor_) * blockHeight);
    std::uint32_t* s = &sums[static_cast<std::size_t>(ox) * 4];
    std::uint8_t* out = &row[static_cast<std::size_t>(ox) * 4];
    // Rounded as the plain average rounds: for an opaque block, alpha 255
    // times each, the same value.
    const std::uint64_t alpha = s[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = static_cast<std::uint8_t>(alpha == 0 ? 0 : (std::uint64_t{s[c]} + alpha / 2) / alpha);
    }
    out[3] = static_cast<std::uint8_t>((alpha + n / 2) / n);
    std::fill(s, s + 4, 0);
  }
}

Bitmap BlockAverager::finish() {
  if (factor_ > 1 && !inOrder_) {
    if (sums_.empty()) sums_.assign(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_) * 4, 0);
    for (int oy = 0; oy < outHeight_; ++oy) finishRow(oy, &sums_[static_cast<std::size_t>(oy) * outWidth_ * 4]);
  }
  sums_ = {};
  // Passes that gave no pixel: the picture all transparent, as made.
  if (factor_ == 1 && !inOrder_ && out_.rgba.empty()) {
    out_.rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  }
  if (!scaler_) return std::move(out_);
  // Passes placed whole at full size: its rows go to the scaler now.
  if (factor_ == 1 && !inOrder_) {
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth_) * 4;
    for (int y = 0; y < outHeight_; ++y) scaler_->add(&out_.rgba[static_cast<std::size_t>(y) * rowBytes]);
    out_ = {};
  }
  return scaler_->finish();
}

}  // namespace platform
