// Text is read on the picture fitted to what reading needs: a camera's photo
// of a plate reads, and a plate drawn large in an 8192x8192 photo is still
// read, at a fraction of the whole's cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Vision/TesseractTextRecognizer.h"
#include "tests/support/PlateRenderer.h"
#include "tests/support/ResidentMemory.h"

namespace {

using facility_test::CanvasSize;
using facility_test::PlateRenderer;
using vision::TextRecognizer;

std::vector<std::string> readByRecogniser(const platform::Bitmap& b) {
  auto got = vision::TesseractTextRecognizer::shared()->recognize(b, vision::RequestTextRecognitionLevel::kAccurate);
  if (!got.ok()) return {"<" + got.status().message() + ">"};
  std::vector<std::string> lines;
  for (const auto& o : got->observations) lines.push_back(o.topCandidates(1).at(0).string);
  return lines;
}

// The plate, each of its pixels made a block of `times` x `times`, centred
// on a white canvas of the given size.
platform::Bitmap plateDrawnLarge(const std::string& text, int times, CanvasSize canvas) {
  const auto plate = *PlateRenderer::renderBitmap(text);
  platform::Bitmap out{canvas.width, canvas.height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(canvas.width) * canvas.height * 4, 255)};
  const int x0 = (canvas.width - plate.width * times) / 2;
  const int y0 = (canvas.height - plate.height * times) / 2;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(plate.width) * times * 4);
  for (int y = 0; y < plate.height; ++y) {
    for (int x = 0; x < plate.width; ++x) {
      for (int k = 0; k < times; ++k) {
        std::copy_n(&plate.rgba[(static_cast<std::size_t>(y) * plate.width + x) * 4], 4,
                    &row[(static_cast<std::size_t>(x) * times + k) * 4]);
      }
    }
    for (int k = 0; k < times; ++k) {
      std::copy(row.begin(), row.end(),
                &out.rgba[(static_cast<std::size_t>(y0 + y * times + k) * canvas.width + x0) * 4]);
    }
  }
  return out;
}

TEST(ReadingSizeTest, PicturesAreFittedWithinTheReadingSideKeepingTheirShape) {
  struct Case {
    int w, h, rw, rh;
  };
  const Case cases[] = {
      {1280, 960, 1280, 960}, {2048, 2048, 2048, 2048}, {4032, 3024, 2048, 1536}, {3024, 4032, 1536, 2048},
      {8192, 8192, 2048, 2048}, {65500, 10, 2048, 1},   {2049, 1, 2048, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextRecognizer::readingSize(c.w, c.h), std::make_pair(c.rw, c.rh)) << c.w << "x" << c.h;
  }
}

// Camera photos of a plate (12 megapixels, as the scanner's session takes
// them), the plate as small as the scanner's tests draw it and larger: read
// at the reading size, each plate reads whole. (On the whole bitmap the
// second read "TN O09 BX 8841", in 20 times the time.)
TEST(ReadingSizeTest, ACamerasPhotoOfAPlateIsReadAtTheReadingSize) {
  struct Case {
    const char* text;
    int times;
    CanvasSize canvas;
  };
  const Case cases[] = {
      {"MH 12 AB 1234", 1, {4032, 3024}},
      {"TN 09 BX 8841", 2, {3024, 4032}},
      {"KA 51 MM 2024", 3, {4032, 3024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readByRecogniser(plateDrawnLarge(c.text, c.times, c.canvas)), std::vector<std::string>{c.text});
  }
}

// Read on the whole 8192x8192 bitmap it took 12 s and 1 GB.
TEST(ReadingSizeTest, APlateDrawnLargeInAnEightThousandPixelPhotoIsReadAtTheReadingSize) {
  const platform::Bitmap photo = plateDrawnLarge("MH 12 AB 1234", 8, {8192, 8192});
  std::vector<std::string> lines;
  const long riseKB = facility_test::ResidentMemory::peakRiseKB([&] { lines = readByRecogniser(photo); });
  EXPECT_EQ(lines, std::vector<std::string>{"MH 12 AB 1234"});
  if (riseKB >= 0) {
    EXPECT_LT(riseKB, 192 * 1024);
  }
}

}  // namespace
