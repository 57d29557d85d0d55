#include "Platform/ImageIO/StreamScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kSumsPerPixel = 5;  // alpha-weighted red, green, blue; alpha; the alpha weight

std::uint8_t sumToSample(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// An output pixel from its sums, as BitmapScaler finishes one: where every
// pixel read is opaque the weighted sums are the plain ones, to the bit.
void storeSummedPixel(const float* a, float weight, std::uint8_t* out) {
  const float covered = a[4];
  const float scale = covered == weight ? 1.0f : covered > 0 ? weight / covered : 0.0f;
  for (std::size_t c = 0; c < 3; ++c) out[c] = sumToSample(scale == 1.0f ? a[c] : a[c] * scale);
  out[3] = sumToSample(a[3]);
}

// One source pixel's share of an output pixel, added to its sums.
inline void addTapToSums(const std::uint8_t* p, float weight, float* acc) {
  const float covered = p[3] / 255.0f * weight;
  for (int c = 0; c < 3; ++c) acc[c] += p[c] * covered;
  acc[3] += p[3] * weight;
  acc[4] += covered;
}

}  // namespace

// Each output position's taps in ascending source order.
std::vector<std::vector<StreamScaler::Tap>> StreamScaler::tapsFor(int src, int dst) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(dst));
  const double scale = static_cast<double>(src) / dst;
  for (int i = 0; i < dst; ++i) {
    auto& out = taps[static_cast<std::size_t>(i)];
    if (scale >= 1.0) {
      const double from = i * scale;
      const double to = std::min<double>(src, (i + 1) * scale);
      for (int s = static_cast<int>(std::floor(from)); s < to && s < src; ++s) {
        const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
        if (overlap > 0) out.push_back({s, static_cast<float>(overlap / (to - from))});
      }
    } else {
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(src - 1));
      const int left = static_cast<int>(std::floor(centre));
      const int right = std::min(left + 1, src - 1);
      const auto frac = static_cast<float>(centre - left);
      out.push_back({left, 1.0f - frac});
      if (right != left) out.push_back({right, frac});
    }
  }
  return taps;
}

StreamScaler::StreamScaler(int sourceWidth, int sourceHeight, int width, int height, Lines lines)
    : sourceWidth_(std::max(sourceWidth, 1)), sourceHeight_(std::max(sourceHeight, 1)), lines_(lines) {
  out_.width = std::max(width, 1);
  out_.height = std::max(height, 1);
  out_.rgba.assign(static_cast<std::size_t>(out_.width) * static_cast<std::size_t>(out_.height) * 4, 0);
  if (out_.width == sourceWidth_ && out_.height == sourceHeight_) return;  // lines copied to their place
  xTaps_ = tapsFor(sourceWidth_, out_.width);
  yTaps_ = tapsFor(sourceHeight_, out_.height);
  columnWeights_.assign(static_cast<std::size_t>(out_.width), 0.0f);
  for (std::size_t x = 0; x < columnWeights_.size(); ++x) {
    for (const Tap& t : xTaps_[x]) columnWeights_[x] += t.weight;
  }
  const auto dw = static_cast<std::size_t>(out_.width);
  const auto sw = static_cast<std::size_t>(sourceWidth_);
  // Lines that come in the order their taps are summed are summed as they
  // come, when each reaches few output lines: shrinking (or keeping the
  // count), where a source line is read by at most two output lines.
  summedAsTheyCome_ = forward() && (rows() ? sourceHeight_ >= out_.height : sourceWidth_ >= out_.width);
  rowsHeldSummed_ = rows() && !summedAsTheyCome_ && dw * kSumsPerPixel * sizeof(float) < sw * 4;
  const std::size_t along = rows() ? dw : static_cast<std::size_t>(sourceHeight_);
  sums_.resize(along * kSumsPerPixel);
  if (rows() && !summedAsTheyCome_) {
    acc_.resize(along * kSumsPerPixel);
    weights_.resize(along);
  }
}

const StreamScaler::Line& StreamScaler::held(int index) const {
  const int first = held_.front().index;
  return held_[static_cast<std::size_t>(forward() ? index - first : first - index)];
}

void StreamScaler::sumRow(const std::uint8_t* row, float* out) const {
  for (std::size_t x = 0; x < xTaps_.size(); ++x) {
    float acc[kSumsPerPixel] = {0, 0, 0, 0, 0};
    for (const Tap& t : xTaps_[x]) addTapToSums(row + static_cast<std::size_t>(t.index) * 4, t.weight, acc);
    std::copy(acc, acc + kSumsPerPixel, out + x * kSumsPerPixel);
  }
}

void StreamScaler::storeRow(int y, const float* sums, const float* weights) {
  const auto dw = static_cast<std::size_t>(out_.width);
  std::uint8_t* out = &out_.rgba[static_cast<std::size_t>(y) * dw * 4];
  for (std::size_t x = 0; x < dw; ++x) storeSummedPixel(&sums[x * kSumsPerPixel], weights[x], out + x * 4);
}

// Down each output row's taps of the column's sums across.
void StreamScaler::storeColumn(int x, const float* sums) {
  const auto dw = static_cast<std::size_t>(out_.width);
  const float columnWeight = columnWeights_[static_cast<std::size_t>(x)];
  for (std::size_t y = 0; y < yTaps_.size(); ++y) {
    float acc[kSumsPerPixel] = {0, 0, 0, 0, 0};
    float weight = 0.0f;
    for (const Tap& t : yTaps_[y]) {
      const float* s = &sums[static_cast<std::size_t>(t.index) * kSumsPerPixel];
      for (std::size_t c = 0; c < kSumsPerPixel; ++c) acc[c] += s[c] * t.weight;
      weight += columnWeight * t.weight;
    }
    storeSummedPixel(acc, weight, &out_.rgba[(y * dw + static_cast<std::size_t>(x)) * 4]);
  }
}

// Output row y from its held source rows, taken in ascending order
// whichever way they came.
void StreamScaler::makeRow(int y) {
  const auto dw = static_cast<std::size_t>(out_.width);
  std::fill(acc_.begin(), acc_.end(), 0.0f);
  std::fill(weights_.begin(), weights_.end(), 0.0f);
  for (const Tap& t : yTaps_[static_cast<std::size_t>(y)]) {
    const Line& line = held(t.index);
    const float* sums = line.sums.data();
    if (!rowsHeldSummed_) {
      sumRow(line.rgba.data(), sums_.data());
      sums = sums_.data();
    }
    for (std::size_t i = 0; i < dw * kSumsPerPixel; ++i) acc_[i] += sums[i] * t.weight;
    for (std::size_t x = 0; x < dw; ++x) weights_[x] += columnWeights_[x] * t.weight;
  }
  storeRow(y, acc_.data(), weights_.data());
}

// Output column x from its held source columns: their sums across, each
// summed in the order of its taps, then down.
void StreamScaler::makeColumn(int x) {
  const auto sh = static_cast<std::size_t>(sourceHeight_);
  std::fill(sums_.begin(), sums_.end(), 0.0f);
  for (const Tap& t : xTaps_[static_cast<std::size_t>(x)]) {
    const std::uint8_t* column = held(t.index).rgba.data();
    for (std::size_t y = 0; y < sh; ++y) addTapToSums(column + y * 4, t.weight, &sums_[y * kSumsPerPixel]);
  }
  storeColumn(x, sums_.data());
}

void StreamScaler::add(const std::uint8_t* rgba) {
  const int sourceLines = rows() ? sourceHeight_ : sourceWidth_;
  if (nextLine_ >= sourceLines) return;
  const int index = forward() ? nextLine_ : sourceLines - 1 - nextLine_;
  ++nextLine_;
  const auto along = static_cast<std::size_t>(rows() ? sourceWidth_ : sourceHeight_);
  const auto dw = static_cast<std::size_t>(out_.width);
  if (xTaps_.empty()) {
    // The same size: the line is its own output line.
    if (rows()) {
      std::memcpy(&out_.rgba[static_cast<std::size_t>(index) * dw * 4], rgba, along * 4);
    } else {
      for (std::size_t y = 0; y < along; ++y) {
        std::memcpy(&out_.rgba[(y * dw + static_cast<std::size_t>(index)) * 4], rgba + y * 4, 4);
      }
    }
    return;
  }
  if (summedAsTheyCome_) {
    addToPartials(index, rgba);
  } else {
    addHeld(index, rgba);
  }
}

// The line's share added to each output line it reaches, in the order of
// their taps (the lines come in it); those it ends are made.
void StreamScaler::addToPartials(int index, const std::uint8_t* rgba) {
  const auto& taps = rows() ? yTaps_ : xTaps_;
  const int outLines = static_cast<int>(taps.size());
  const auto dw = static_cast<std::size_t>(out_.width);
  const auto sh = static_cast<std::size_t>(sourceHeight_);
  if (rows()) sumRow(rgba, sums_.data());
  for (int o = nextOut_; o < outLines; ++o) {
    const auto& span = taps[static_cast<std::size_t>(o)];
    if (!span.empty() && span.front().index > index) break;
    const auto k = static_cast<std::size_t>(o - nextOut_);
    if (k == partials_.size()) {
      Partial begun;
      if (!sparePartials_.empty()) {
        begun = std::move(sparePartials_.back());
        sparePartials_.pop_back();
      }
      begun.sums.assign((rows() ? dw : sh) * kSumsPerPixel, 0.0f);
      if (rows()) begun.weights.assign(dw, 0.0f);
      partials_.push_back(std::move(begun));
    }
    // A span's taps are consecutive source lines.
    const Tap* tap = nullptr;
    if (!span.empty()) {
      const auto at = static_cast<std::size_t>(index - span.front().index);
      if (at < span.size() && span[at].index == index) tap = &span[at];
    }
    if (tap == nullptr) continue;
    Partial& p = partials_[k];
    if (rows()) {
      for (std::size_t i = 0; i < dw * kSumsPerPixel; ++i) p.sums[i] += sums_[i] * tap->weight;
      for (std::size_t x = 0; x < dw; ++x) p.weights[x] += columnWeights_[x] * tap->weight;
    } else {
      for (std::size_t y = 0; y < sh; ++y) addTapToSums(rgba + y * 4, tap->weight, &p.sums[y * kSumsPerPixel]);
    }
  }
  while (nextOut_ < outLines && !partials_.empty()) {
    const auto& span = taps[static_cast<std::size_t>(nextOut_)];
    if (!span.empty() && span.back().index > index) break;
    Partial& p = partials_.front();
    if (!span.empty()) {
      if (rows()) {
        storeRow(nextOut_, p.sums.data(), p.weights.data());
      } else {
        storeColumn(nextOut_, p.sums.data());
      }
    }
    sparePartials_.push_back(std::move(p));
    partials_.pop_front();
    ++nextOut_;
  }
  if (nextOut_ >= outLines) {
    partials_.clear();
    sparePartials_.clear();
  }
}

// The line kept until the output lines that read it are made, each as soon
// as its source lines are all in hand.
void StreamScaler::addHeld(int index, const std::uint8_t* rgba) {
  const auto along = static_cast<std::size_t>(rows() ? sourceWidth_ : sourceHeight_);
  Line line{index, {}, {}};
  if (!spare_.empty()) {
    line = std::move(spare_.back());
    line.index = index;
    spare_.pop_back();
  }
  if (rowsHeldSummed_) {
    line.sums.resize(static_cast<std::size_t>(out_.width) * kSumsPerPixel);
    sumRow(rgba, line.sums.data());
  } else {
    line.rgba.assign(rgba, rgba + along * 4);
  }
  held_.push_back(std::move(line));
  const auto& taps = rows() ? yTaps_ : xTaps_;
  const int outLines = static_cast<int>(taps.size());
  const auto outIndex = [&](int made) { return forward() ? made : outLines - 1 - made; };
  // Every output line whose source lines are all in hand, in the order the
  // lines come; then the lines no later one reads are let go.
  while (nextOut_ < outLines) {
    const int o = outIndex(nextOut_);
    const auto& span = taps[static_cast<std::size_t>(o)];
    if (!span.empty() && (forward() ? span.back().index > index : span.front().index < index)) break;
    if (!span.empty()) {
      if (rows()) {
        makeRow(o);
      } else {
        makeColumn(o);
      }
    }
    ++nextOut_;
  }
  const auto letGo = [&] {
    spare_.push_back(std::move(held_.front()));
    held_.pop_front();
  };
  if (nextOut_ >= outLines) {
    while (!held_.empty()) letGo();
    spare_.clear();
    return;
  }
  const auto& next = taps[static_cast<std::size_t>(outIndex(nextOut_))];
  if (next.empty()) return;
  while (!held_.empty() &&
         (forward() ? held_.front().index < next.front().index : held_.front().index > next.back().index)) {
    letGo();
  }
}

Bitmap StreamScaler::finish() {
  held_.clear();
  spare_.clear();
  partials_.clear();
  sparePartials_.clear();
  return std::move(out_);
}

}  // namespace platform
