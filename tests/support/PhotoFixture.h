// Photo-like test pictures: smooth gradients with a few shapes and mild
// noise (so JPEG sizes and decode times resemble a camera's), plus exact
// four-colour pictures whose quadrants a scaled copy must keep. The same
// arguments give the same pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Status.h"
#include "Platform/ImageIO/ImageCodec.h"

namespace facility_test {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Ink of each colour, 255 the most.
struct Cmyk {
  std::uint8_t c = 0;
  std::uint8_t m = 0;
  std::uint8_t y = 0;
  std::uint8_t k = 0;
};

class PhotoFixture {
 public:
  static platform::Bitmap photoLike(int width, int height, unsigned seed);
  // A diagonal gradient with uniform noise of +-amplitude on every channel;
  // an amplitude of 128 or more is noise alone.
  static platform::Bitmap noisyGradient(int width, int height, int amplitude, unsigned seed);
  // The picture with its alpha drawn from `seed`: a quarter of the pixels
  // clear, a quarter of any alpha, the rest opaque.
  static platform::Bitmap withVaryingAlpha(platform::Bitmap picture, unsigned seed);
  // Top-left, top-right, bottom-left, bottom-right.
  static platform::Bitmap quadrants(int width, int height, const std::array<Rgb, 4>& colours);

  // JPEG bytes; an orientation other than 1 is written as an Exif tag (the
  // pixels are stored as given).
  static std::vector<std::uint8_t> jpeg(const platform::Bitmap& bitmap, int quality = 90, int orientation = 1);
  // A JPEG of four CMYK quadrants (top-left, top-right, bottom-left,
  // bottom-right) as print software writes them: Adobe's form, each ink
  // stored inverted (255 for none) and marked so; the same coded as YCCK;
  // or the inks as they are, unmarked.
  enum class CmykForm { kAdobe, kAdobeYcck, kPlain };
  static std::vector<std::uint8_t> cmykJpeg(int width, int height, const std::array<Cmyk, 4>& inks, CmykForm form);
  // JPEG bytes with an Exif orientation tag put in front (none for 1).
  static std::vector<std::uint8_t> oriented(const std::vector<std::uint8_t>& jpeg, int orientation);
  static std::vector<std::uint8_t> png(const platform::Bitmap& bitmap);
  // The same, interlaced (Adam7): its seven passes each cover the picture.
  static std::vector<std::uint8_t> interlacedPng(const platform::Bitmap& bitmap);
  // Any kind of PNG libpng writes, of random samples: colour type and bit
  // depth as in its header; a palette picture has a random palette; with
  // transparency, a tRNS chunk (alphas for a palette, one transparent
  // sample value otherwise); with ancillary, gAMA, sBIT, tEXt and zTXt.
  struct PngKind {
    int colourType = 6;
    int bitDepth = 8;
    bool interlaced = false;
    bool transparency = false;
    bool ancillary = false;
  };
  static std::vector<std::uint8_t> png(const PngKind& kind, int width, int height, unsigned seed);
  // An 8-bit RGBA PNG of any size whose every byte is zero, written without
  // a bitmap: zlib's most compact data (about 260 KB for 8192x8192), in
  // IDAT chunks of 64 KiB. Its first size bytes: a PNG whose data ends
  // after a few rows.
  static std::vector<std::uint8_t> zeroPng(int width, int height, std::size_t size = SIZE_MAX);
  // The same, interlaced or not, its compressed data going on past the last
  // row with that many more zeros (1 GiB in about 1 MB).
  static std::vector<std::uint8_t> zeroPngGoingOn(int width, int height, bool interlaced,
                                                  unsigned long long zerosPastRows);
  // An all-zero RGBA PNG of 8 or 16 bits a sample, interlaced or not, every
  // row under one filter (None, Sub, Up, Average, Paeth: 0...4), its data
  // going on past the last row with that many more zeros; grey (colour type
  // 0) when asked, one sample a pixel.
  struct ZeroPng {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    bool interlaced = false;
    std::uint8_t filter = 0;
    std::uint8_t colourType = 6;
  };
  static std::vector<std::uint8_t> zeroPngOf(const ZeroPng& shape, unsigned long long zerosPastRows = 0);
  // Its stored rows, pass by pass: how many, and the bytes of each with its
  // filter byte.
  static std::vector<std::pair<unsigned long long, unsigned long long>> zeroPngRows(const ZeroPng& shape);
  // The picture decoded whole by libjpeg or libpng alone, with no bound in
  // front: 8-bit RGBA (a CMYK JPEG as libjpeg's CMYK, a PNG of any kind
  // through libpng's own transforms to RGBA), all of it held at once.
  // Empty when the library fails.
  static platform::Bitmap libraryDecoded(const std::vector<std::uint8_t>& bytes);
  // A mid-grey (128, 128, 128) baseline JPEG of any size, written without
  // an encoder: every 8x8 block is the same empty one, two bits per block
  // and colour (844 KB for 9000x8000), and no pixel is ever held. The coded
  // blocks are zero bits from byte 144 on: a run of one bits there is a code
  // no table has.
  static std::vector<std::uint8_t> greyJpeg(int width, int height);
  // Its first size bytes, the rest never made: a photo cut short, or one
  // whose header claims far more than its bytes hold.
  static std::vector<std::uint8_t> greyJpeg(int width, int height, std::size_t size);
  // The same of one component, grey alone (a third of the blocks).
  static std::vector<std::uint8_t> greyscaleJpeg(int width, int height);
  // The same picture as a progressive JPEG of one scan, of its DC
  // coefficients alone: one bit per block and colour (422 KB for 9000x8000).
  static std::vector<std::uint8_t> greyProgressiveJpeg(int width, int height);

  enum class Coding { kProgressive, kArithmetic, kProgressiveArithmetic };
  // A JPEG coded anew without loss (its coefficients kept, so it decodes to
  // the same pixels): progressive by libjpeg's scan script, arithmetic-coded,
  // or both. Empty when libjpeg refuses it.
  static std::vector<std::uint8_t> recoded(const std::vector<std::uint8_t>& jpeg, Coding coding);
  // The same coded progressively by these scans, each of its band of
  // coefficients (first...last) at successive approximation high, low: a
  // band of DC coefficients over every component at once, a band of AC
  // ones in a scan of each component.
  struct Scan {
    int first = 0;
    int last = 0;
    int high = 0;
    int low = 0;
  };
  static std::vector<std::uint8_t> recodedInScans(const std::vector<std::uint8_t>& jpeg, bool arithmetic,
                                                  const std::vector<Scan>& scans);
  // The bytes with the size in the frame header replaced: a header that
  // claims what its data does not hold.
  static std::vector<std::uint8_t> claimingSize(std::vector<std::uint8_t> jpeg, int width, int height);
  // The last scan, its header and data, written again `times` times before
  // the end of the image.
  static std::vector<std::uint8_t> lastScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t times);

  // Writes bytes to path (parent folders made); mtime in seconds since 1970,
  // left alone when negative.
  static platform::Status writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                    double modificationTime = -1);
};

}  // namespace facility_test
