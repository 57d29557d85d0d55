// The engine behind text-recognition requests. The process uses Tesseract
// unless a test installs its own recogniser.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Platform/Foundation/Status.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Vision/VNRecognizedTextObservation.h"

namespace vision {

enum class RequestTextRecognitionLevel { kAccurate, kFast };

// What one request's completion receives: observations, or an error.
struct TextRecognition {
  platform::Status error;
  std::vector<VNRecognizedTextObservation> observations;
};

class TextRecognizer {
 public:
  // Text is read on a picture of at most this many pixels a side: the
  // engine reads lines a few dozen pixels high, and a camera's photo holds
  // a plate's letters at several times that; a larger picture only costs
  // more (an 8192x8192 photo took 12 s and 1 GB) and reads no better.
  static constexpr int kReadingSide = 2048;
  // The size a width x height picture is read at: fitted within
  // kReadingSide a side, its shape kept, never grown, each side at least 1.
  static std::pair<int, int> readingSize(int width, int height);

  virtual ~TextRecognizer() = default;
  // A failed result means recognition could not run at all (perform fails).
  virtual platform::Result<TextRecognition> recognize(const platform::Bitmap& image, RequestTextRecognitionLevel level) = 0;

  // The installed recogniser, else the Tesseract engine.
  static std::shared_ptr<TextRecognizer> current();
  // Installs a recogniser for the process; none restores Tesseract.
  static void install(std::shared_ptr<TextRecognizer> recognizer);
};

}  // namespace vision
