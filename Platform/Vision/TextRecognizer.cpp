/*
 * Chooses the recogniser for the process and the size at which pictures are read. An installed
 * recogniser takes precedence over the shared Tesseract engine, and a mutex guards the slot.
 */
#include "Platform/Vision/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/Vision/TesseractTextRecognizer.h"

namespace vision {

namespace {
std::mutex& installedMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<TextRecognizer>& installed() {
  static auto& recognizer = *new std::shared_ptr<TextRecognizer>();
  return recognizer;
}
}  // namespace

std::pair<int, int> TextRecognizer::readingSize(int width, int height) {
  if (width <= kReadingSide && height <= kReadingSide) return {width, height};
  const double s = static_cast<double>(kReadingSide) / std::max(width, height);
  // For 4000x3000 the scale is 0.512, giving 2048x1536. For 10000x2 the short side rounds to 0, so
  // the clamp lifts it to 1.
  const auto side = [&](int full) { return std::clamp(static_cast<int>(std::lround(full * s)), 1, kReadingSide); };
  return {side(width), side(height)};
}

std::shared_ptr<TextRecognizer> TextRecognizer::current() {
  {
    std::lock_guard<std::mutex> lock(installedMutex());
    // Returns a shared copy, so a later install does not destroy a recogniser still in use.
    if (installed()) return installed();
  }
  return TesseractTextRecognizer::shared();
}

void TextRecognizer::install(std::shared_ptr<TextRecognizer> recognizer) {
  std::lock_guard<std::mutex> lock(installedMutex());
  installed() = std::move(recognizer);
}

}  // namespace vision
