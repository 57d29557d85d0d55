#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/UIKit/Color.h"
#include "Platform/UIKit/Image.h"

namespace uikit {
namespace {

// A filled image is the colour's pixel at every position, as a store per
// byte makes it: sizes of one pixel, of odd counts, of fractional points
// (rounded up) and of a screen, and colours whose components round either way.
TEST(ImageFilledTest, EveryPixelIsTheColoursWhateverTheSize) {
  const std::vector<Size> sizes = {{1, 1}, {2, 1}, {3, 3}, {7, 5}, {0.5, 2.2}, {10, 10}, {31, 17}, {375, 420}};
  const std::vector<Color> colours = {Color::white(), Color::clear(), Color::darkGray(), Color::lightGray(),
                                      Color(0.5 / 255, 1.5 / 255, 254.5 / 255, 0.25),
                                      Color::rgb255(0, 122, 255, 0.6)};
  for (const Size& size : sizes) {
    for (const Color& colour : colours) {
      const auto c = *colour.rgba();
      const int w = static_cast<int>(std::ceil(size.width)), h = static_cast<int>(std::ceil(size.height));
      std::vector<std::uint8_t> plain(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      for (std::size_t i = 0; i < plain.size(); i += 4) {
        plain[i] = static_cast<std::uint8_t>(std::lround(c.red * 255));
        plain[i + 1] = static_cast<std::uint8_t>(std::lround(c.green * 255));
        plain[i + 2] = static_cast<std::uint8_t>(std::lround(c.blue * 255));
        plain[i + 3] = static_cast<std::uint8_t>(std::lround(c.alpha * 255));
      }
      const ImagePtr image = Image::filled(size, colour);
      ASSERT_NE(image, nullptr) << size.width << "x" << size.height;
      EXPECT_EQ(image->pixelWidth(), w);
      EXPECT_EQ(image->pixelHeight(), h);
      EXPECT_EQ(image->bitmap(), plain) << size.width << "x" << size.height << " of " << c.red << "," << c.green
                                        << "," << c.blue << "," << c.alpha;
    }
  }
  EXPECT_EQ(Image::filled({0, 4}, Color::white()), nullptr);
  EXPECT_EQ(Image::filled({4, -1}, Color::white()), nullptr);
}

}  // namespace
}  // namespace uikit
