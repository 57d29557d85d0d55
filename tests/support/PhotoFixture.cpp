/*
 * Makes pictures and image files for tests, and decodes files with libjpeg and libpng directly as
 * a second opinion on a codec. Pictures are computed from a seed, so equal arguments give equal
 * pixels; files come from the platform codec, from the two libraries, or byte by byte where a test
 * needs a shape no encoder would write. Where a library reports errors by longjmp, the work is
 * split in two: a run function calls setjmp and returns false on an error, while its caller keeps
 * the state on the heap, destroys the library's objects on both paths and turns failure into an
 * empty result.
 */
#include "tests/support/PhotoFixture.h"

// jpeglib.h needs FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>

namespace facility_test {
namespace {

// std::lround clamped to a byte, without a call per sample: the fraction
// past a whole number is exact in doubles this small.
std::uint8_t clampByte(double v) {
  // Written as a negated test so that NaN gives 0 too, since casting it to int is undefined. Past
  // both tests the whole part lies in 0 to 254, so adding one still fits a byte: 17.5 gives 18 and
  // 17.4 gives 17.
  if (!(v >= 0.5)) return 0;
  if (v >= 254.5) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(v - whole >= 0.5 ? whole + 1 : whole);
}

// std::mt19937 with std::uniform_real_distribution<double>(0, 1) and
// std::normal_distribution<double> as libstdc++ makes them, draw for draw:
// the pictures stay what they were, without the dozen calls a draw costs in
// the unoptimised sanitizer builds that make camera-sized pictures.
class Draws {
 public:
  // Fills the state words from the seed alone. at_ starts at kN, so the first draw twists the
  // state before it reads a word.
  explicit Draws(std::uint32_t seed) {
    state_[0] = seed;
    for (std::uint32_t i = 1; i < kN; ++i) state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
  }
  std::uint32_t next() {
    if (at_ == kN) twist();
    std::uint32_t y = state_[at_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
  }
  // In [0, 1): two draws, the first the low bits.
  double unit() {
    // The value is (low + high * 2^32) / 2^64: a low draw of 0 and a high draw of 0x80000000 give
    // 0.5.
    double sum = static_cast<double>(next());
    sum += static_cast<double>(next()) * 4294967296.0;
    const double r = sum / 18446744073709551616.0;
    // A double cannot hold all 64 bits, so the largest sums round up to 2^64 and the quotient to
    // 1.0; the next double below keeps the range half open.
    return r >= 1.0 ? std::nextafter(1.0, 0.0) : r;
  }
  // The next n of normal(mean, deviation), in order: Marsaglia's polar
  // method, the second of each pair kept for the next; the draws in line.
  void normals(double* out, std::size_t n, double mean, double deviation) {
    // The spare value outlives the call: after an odd n the next call starts with it. It is stored
    // before deviation and mean are applied, so calls with different parameters can follow one
    // another.
    for (std::size_t i = 0; i < n; ++i) {
      double r;
      if (saved_) {
        saved_ = false;
        r = spare_;
      } else {
        double x, y, r2;
        do {
          // Two units of two draws each, the first draw the low bits.
          double u[4];
          // The loop repeats next() in line, and the two must stay the same. The order of the four
          // draws matters: the first pair makes x, the second y.
          for (double& v : u) {
            if (at_ == kN) twist();
            std::uint32_t d = state_[at_++];
            d ^= d >> 11;
            d ^= (d << 7) & 0x9d2c5680u;
            d ^= (d << 15) & 0xefc60000u;
            v = static_cast<double>(d ^ (d >> 18));
          }
          double ux = u[0];
          ux += u[1] * 4294967296.0;
          ux = ux / 18446744073709551616.0;
          if (ux >= 1.0) ux = std::nextafter(1.0, 0.0);
          double uy = u[2];
          uy += u[3] * 4294967296.0;
          uy = uy / 18446744073709551616.0;
          if (uy >= 1.0) uy = std::nextafter(1.0, 0.0);
          x = 2.0 * ux - 1.0;
          y = 2.0 * uy - 1.0;
          // Only points inside the unit circle count. One outside is drawn again, and so is the
          // centre, where the logarithm and the division below would break down.
          r2 = x * x + y * y;
        } while (r2 > 1.0 || r2 == 0.0);
        const double mult = std::sqrt(-2 * std::log(r2) / r2);
        // y is handed out first and x kept, the order the library uses; swapping them would change
        // each picture made from a given seed.
        spare_ = x * mult;
        saved_ = true;
        r = y * mult;
      }
      out[i] = r * deviation + mean;
    }
  }

 private:
  static constexpr std::uint32_t kN = 624;
  static constexpr std::uint32_t kM = 397;
  // Joins the top bit of one word to the low 31 bits of its successor, shifts the result right,
  // and mixes in the constant when the bit shifted out was 1.
  static std::uint32_t mixed(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
    const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
  }
  void twist() {
    std::uint32_t i = 0;
    // The state is renewed in place. For the first 227 words the partner kM places ahead is still
    // an old word; from 227 on the index wraps to words already renewed, so word 227 uses word 0.
    // Splitting the loop there avoids a modulo for each word.
    for (; i < kN - kM; ++i) state_[i] = mixed(state_[i], state_[i + 1], state_[i + kM]);
    for (; i < kN - 1; ++i) state_[i] = mixed(state_[i], state_[i + 1], state_[i + kM - kN]);
    // The last word's successor is word 0, which has been renewed by now.
    state_[kN - 1] = mixed(state_[kN - 1], state_[0], state_[kM - 1]);
    at_ = 0;
  }
  std::uint32_t state_[kN];
  std::uint32_t at_ = kN;
  bool saved_ = false;
  double spare_ = 0;
};

// An Exif APP1 segment holding only the orientation (big-endian TIFF).
std::vector<std::uint8_t> exifOrientationSegment(int orientation) {
  // These 26 bytes are 8 of header, 2 of entry count, 12 of entry and 4 of link. A SHORT sits at
  // the front of its four-byte value field, hence the two zeros after the orientation.
  std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD0 at 8
                                    0, 1,                           // one entry
                                    0x01, 0x12, 0, 3, 0, 0, 0, 1,   // orientation, SHORT, count 1
                                    0, static_cast<std::uint8_t>(orientation), 0, 0,
                                    0, 0, 0, 0};  // no next IFD
  std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  // A segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, in a segment
  // of 36 bytes.
  const std::size_t length = payload.size() + 2;
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

}  // namespace

// The order of the draws is part of the result: tints, then each disc, then the box, then the
// noise row by row. A draw added or moved changes everything that is drawn after it.
platform::Bitmap PhotoFixture::photoLike(int width, int height, unsigned seed) {
  platform::Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  Draws rng(seed);
  // A sky-to-ground gradient with seed-dependent tints.
  double tint[3];
  // Between 60 and 180, so that the gradient and the noise have some room on either side.
  for (double& t : tint) t = 60 + 120 * rng.unit();
  struct Disc {
    double cx, cy, r;
    double colour[3];
  };
  constexpr int kDiscs = 6;
  Disc discs[kDiscs];
  for (Disc& d : discs) {
    // Centres fall anywhere in the picture, and radii run from 5% to 20% of the shorter side, so a
    // disc may be cut by the edge.
    d.cx = rng.unit() * width;
    d.cy = rng.unit() * height;
    d.r = (0.05 + 0.15 * rng.unit()) * std::min(width, height);
    for (double& c : d.colour) c = 255 * rng.unit();
  }
  // The box starts 10% to 40% across and is 30% wide, and starts 50% to 70% down and is 20% high.
  // It therefore ends by 70% and 90% and stays inside the picture.
  const double boxX0 = 0.1 * width + 0.3 * width * rng.unit();
  const double boxY0 = 0.5 * height + 0.2 * height * rng.unit();
  const double boxX1 = boxX0 + 0.3 * width;
  const double boxY1 = boxY0 + 0.2 * height;
  // The gradient across, red and green at 0.4 of blue's.
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  std::vector<double> across(columns * 2);
  for (int x = 0; x < width; ++x) {
    // The divisor is at least 1, so a picture one column wide does not divide by zero. The last
    // column reaches 1.0, which adds 32 to red and green and 80 to blue.
    const double fx = static_cast<double>(x) / std::max(1, width - 1);
    across[static_cast<std::size_t>(x) * 2] = 80 * fx * 0.4;
    across[static_cast<std::size_t>(x) * 2 + 1] = 80 * fx * 1.0;
  }
  const double* gradient = across.data();
  std::vector<double> noises(columns * 3);
  std::uint8_t* p = b.rgba.data();
  for (int y = 0; y < height; ++y) {
    const double fy = static_cast<double>(y) / std::max(1, height - 1);
    double down[3];
    // Falls from the full tint in the top row to 40% of it in the bottom one.
    for (int k = 0; k < 3; ++k) down[k] = tint[k] * (1.0 - 0.6 * fy);
    // The discs this row crosses, and each one's height above or below it.
    const Disc* crossing[kDiscs];
    double dy2[kDiscs];
    int crossed = 0;
    for (const Disc& d : discs) {
      const double dy = y - d.cy;
      // Discs that miss the row are sorted out once here, not for each pixel. The squares are kept
      // because the pixel test compares squared distances and so needs no root.
      if (dy * dy < d.r * d.r) {
        crossing[crossed] = &d;
        dy2[crossed++] = dy * dy;
      }
    }
    const bool boxRow = y >= boxY0 && y < boxY1;
    // Three values a pixel for the whole row, drawn whatever the row shows: the noise does not
    // depend on where the discs and the box lie.
    rng.normals(noises.data(), noises.size(), 0.0, 4.0);
    const double* noise = noises.data();
    for (int x = 0; x < width; ++x, p += 4, noise += 3) {
      const double* g = gradient + static_cast<std::size_t>(x) * 2;
      double c[3] = {down[0] + g[0], down[1] + g[0], down[2] + g[1]};
      // Discs are blended in the order they were drawn, so where two overlap the later one covers
      // 70% of the earlier.
      for (int i = 0; i < crossed; ++i) {
        const Disc& d = *crossing[i];
        const double dx = x - d.cx;
        if (dx * dx + dy2[i] < d.r * d.r) {
          for (int k = 0; k < 3; ++k) c[k] = 0.3 * c[k] + 0.7 * d.colour[k];
        }
      }
      if (boxRow && x >= boxX0 && x < boxX1) {
        // Halves the distance to 80 in each channel: 200 becomes 140, and 80 stays as it is.
        for (int k = 0; k < 3; ++k) c[k] = 0.5 * c[k] + 40;
      }
      // The noise is added last and so lies over discs and box as well; sums outside 0 to 255 are
      // clamped.
      const std::uint8_t pixel[4] = {clampByte(c[0] + noise[0]), clampByte(c[1] + noise[1]),
                                     clampByte(c[2] + noise[2]), 255};
      std::memcpy(p, pixel, 4);
    }
  }
  return b;
}

// A quarter of the pixels, on average, become fully transparent, a quarter get a random alpha and
// half become opaque. The colours stay as they are, even under an alpha of 0. The second draw is
// made only in the random case, so it shifts the draws of the pixels after it.
platform::Bitmap PhotoFixture::withVaryingAlpha(platform::Bitmap picture, unsigned seed) {
  std::mt19937 random(seed);
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) {
    const unsigned r = random() % 4;
    picture.rgba[i] = r == 0 ? 0 : r == 1 ? static_cast<std::uint8_t>(random() % 256) : 255;
  }
  return picture;
}

// The seed reaches only the low half of the generator's 64-bit state, so the constant's high half
// keeps the state from being 0, a value xorshift cannot leave.
platform::Bitmap PhotoFixture::noisyGradient(int width, int height, int amplitude, unsigned seed) {
  platform::Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  // Camera-sized images of this run through the sanitizer builds: a plain
  // xorshift and raw pointers keep the making cheap next to the codec's work.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ seed;
  // An amplitude of 3 gives a span of 7 and, once it is subtracted below, noise from -3 to 3; 0
  // gives a span of 1 and no noise. The amplitude must not be negative.
  const auto span = static_cast<std::uint64_t>(2 * amplitude + 1);
  std::uint8_t* p = b.rgba.data();
  for (int y = 0; y < height; ++y) {
    const double fy = static_cast<double>(y) / std::max(1, height - 1);
    for (int x = 0; x < width; ++x, p += 4) {
      const double fx = static_cast<double>(x) / std::max(1, width - 1);
      // Red runs from 40 to 200, green from 60 to 180 and blue from 200 down to 50, so an
      // amplitude of up to 40 is not clamped.
      const double base[3] = {40 + 160 * fx, 60 + 120 * fy, 200 - 150 * (fx + fy) / 2};
      std::uint8_t pixel[4] = {0, 0, 0, 255};
      for (int k = 0; k < 3; ++k) {
        // The state advances once a channel, not once a pixel, so the three channels get separate
        // noise.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        pixel[k] = clampByte(base[k] + static_cast<double>((state >> 11) % span) - amplitude);
      }
      // One store a pixel, not one a byte: the thread sanitizer checks each.
      std::memcpy(p, pixel, 4);
    }
  }
  return b;
}

platform::Bitmap PhotoFixture::quadrants(int width, int height, const std::array<Rgb, 4>& colours) {
  platform::Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  if (width <= 0 || height <= 0) return b;
  // The top and the bottom row, copied down.
  const auto stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> halves[2] = {std::vector<std::uint8_t>(stride, 255), std::vector<std::uint8_t>(stride, 255)};
  for (int half = 0; half < 2; ++half) {
    std::uint8_t* p = halves[half].data();
    for (int x = 0; x < width; ++x, p += 4) {
      // The colours are ordered top left, top right, bottom left, bottom right. Halving rounds
      // down, so an odd column goes to the right: with a width of 5, columns 0 and 1 are left and
      // 2 to 4 right. Rows are split the same way below.
      const Rgb& c = colours[static_cast<std::size_t>(half * 2 + (x < width / 2 ? 0 : 1))];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(b.rgba.data() + static_cast<std::size_t>(y) * stride, halves[y < height / 2 ? 0 : 1].data(), stride);
  }
  return b;
}

// An encoder failure gives an empty vector, which a test has to check for if it matters.
std::vector<std::uint8_t> PhotoFixture::jpeg(const platform::Bitmap& bitmap, int quality, int orientation) {
  auto bytes = platform::ImageCodec::encodeJpeg(bitmap, quality);
  if (!bytes.ok()) return {};
  return oriented(*bytes, orientation);
}

std::vector<std::uint8_t> PhotoFixture::oriented(const std::vector<std::uint8_t>& jpeg, int orientation) {
  // Orientation 1 is the upright default and needs no segment, so the bytes come back unchanged;
  // so does input too short to hold the two-byte SOI.
  if (orientation == 1 || jpeg.size() < 2) return jpeg;
  // The segment goes right after SOI.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  const auto segment = exifOrientationSegment(orientation);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The largest size there is stands for "do not cut".
std::vector<std::uint8_t> PhotoFixture::greyJpeg(int width, int height) {
  return greyJpeg(width, height, std::numeric_limits<std::size_t>::max());
}

namespace {

// A grey JPEG without an encoder: baseline, every block coded "0" for its DC
// difference and "0" for its end (two bits), or progressive with one scan of
// the DC differences (one bit); three components, none subsampled, one
// table. Its first size bytes.
std::vector<std::uint8_t> greyJpegOf(int width, int height, bool progressive, std::size_t size, int components = 3) {
  // Byte by byte: GCC 12 misjudges the bounds of an initializer list
  // inserted here.
  auto segment = [](std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
    // As in the Exif segment, the length counts its own two bytes but not the marker.
    const std::size_t length = body.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), body.begin(), body.end());
  };
  const auto componentOf = [](std::vector<std::uint8_t>& out, int id, std::uint8_t second, bool third) {
    out.push_back(static_cast<std::uint8_t>(id));
    out.push_back(second);
    // A component takes three bytes in the frame header (id, sampling, quantisation table) but two
    // in the scan header (id, coding tables).
    if (third) out.push_back(0);
  };
  const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto lo = [](int v) { return static_cast<std::uint8_t>(v); };
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  // One byte for precision and table number, then 64 steps of 1. The steps do not affect the
  // picture, since the coefficients they would multiply are all zero.
  std::vector<std::uint8_t> quantisation(65, 1);
  quantisation[0] = 0;  // 8-bit table 0
  segment(out, 0xDB, quantisation);
  // Three components (Y, Cb, Cr) or Y alone, no subsampling, all on table 0.
  std::vector<std::uint8_t> frame = {8, hi(height), lo(height), hi(width), lo(width),
                                     static_cast<std::uint8_t>(components)};
  for (int c = 1; c <= components; ++c) componentOf(frame, c, 0x11, true);
  segment(out, progressive ? 0xC2 : 0xC0, frame);
  // One code each, "0": DC difference 0, and end of block.
  std::vector<std::uint8_t> tables;
  // 0x00 is DC table 0 and 0x10 is AC table 0. Each lists how many codes there are of each length
  // from 1 to 16 bits, here one of a single bit, and then that code's symbol, 0.
  for (std::uint8_t classAndId : {0x00, 0x10}) {
    tables.push_back(classAndId);
    tables.push_back(1);
    tables.insert(tables.end(), 15, 0);
    tables.push_back(0x00);
  }
  segment(out, 0xC4, tables);
  // Spectral selection 0...63, or the DC coefficient alone.
  std::vector<std::uint8_t> scan = {static_cast<std::uint8_t>(components)};
  for (int c = 1; c <= components; ++c) componentOf(scan, c, 0x00, false);
  scan.push_back(0);
  // A progressive scan that carries DC must carry nothing else, so its band ends at 0.
  scan.push_back(progressive ? 0 : 63);
  scan.push_back(0);
  segment(out, 0xDA, scan);
  // Sides round up to whole blocks of 8. For 20 by 10 with three components that is 3 * 2 * 3 = 18
  // blocks: 36 bits baseline, or 18 bits progressive. With every DC difference zero each sample
  // decodes to the middle level, 128, hence the grey.
  const std::size_t blocks = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8) *
                             static_cast<std::size_t>(components);
  const std::size_t bits = (progressive ? 1 : 2) * blocks;
  // A cut that falls within the coded data, or before it, is made here, so a huge picture cut
  // short costs only its first size bytes and not its whole scan. A size below that of the headers
  // cuts the headers.
  if (out.size() + bits / 8 >= size) {
    out.resize(size);  // zeros: the blocks up to the cut
    return out;
  }
  // The code is "0", so eight of them make a zero byte; the 36 bits above give four such bytes.
  out.insert(out.end(), bits / 8, 0x00);
  // The last byte is padded with one bits.
  if (bits % 8 != 0) out.push_back(static_cast<std::uint8_t>(0xFF >> (bits % 8)));
  out.push_back(0xFF);
  out.push_back(0xD9);
  // The cut can still fall in the padded byte or in the end marker.
  if (out.size() > size) out.resize(size);
  return out;
}

}  // namespace

// size is an upper bound: a picture whose whole file is shorter comes back complete, not padded.
std::vector<std::uint8_t> PhotoFixture::greyJpeg(int width, int height, std::size_t size) {
  return greyJpegOf(width, height, false, size);
}

std::vector<std::uint8_t> PhotoFixture::greyscaleJpeg(int width, int height) {
  return greyJpegOf(width, height, false, std::numeric_limits<std::size_t>::max(), 1);
}

std::vector<std::uint8_t> PhotoFixture::greyProgressiveJpeg(int width, int height) {
  return greyJpegOf(width, height, true, std::numeric_limits<std::size_t>::max());
}

namespace {

// mgr has to stay the first member: libjpeg hands back a pointer to it, which the error exit casts
// to the whole struct.
struct FixtureJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's own error exit ends the process, and a replacement must not return to the library. The
// jump lands at the setjmp of the run function in progress.
void fixtureJpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<FixtureJpegError*>(info->err)->jump, 1); }

// Drops warnings and traces, so data that libjpeg can patch up is no failure here.
void fixtureJpegSilence(j_common_ptr, int) {}

// Everything touched after setjmp, reached through a pointer.
// One error manager serves the decoder and the encoder.
struct Recoding {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  FixtureJpegError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Kept here and not in the function because the encoder holds a pointer into it until it has
  // finished.
  std::vector<jpeg_scan_info> script;
};

// How a recoding codes: arithmetic or not, and by which scans (none: one
// sequential scan; libjpeg's script when simple is set).
struct RecodingPlan {
  bool arithmetic = false;
  bool simpleProgression = false;
  std::vector<PhotoFixture::Scan> scans;
};

// Moves the quantised coefficients from decoder to encoder without going through pixels, so the
// recoded file decodes to the same coefficients and only their coding differs.
bool runRecoding(Recoding* r, const std::vector<std::uint8_t>& jpeg, const RecodingPlan& plan) {
  r->in.err = r->out.err = jpeg_std_error(&r->err.mgr);
  r->err.mgr.error_exit = fixtureJpegErrorExit;
  r->err.mgr.emit_message = fixtureJpegSilence;
  jpeg_create_decompress(&r->in);
  jpeg_create_compress(&r->out);
  if (setjmp(r->err.jump)) return false;
  jpeg_mem_src(&r->in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&r->in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&r->in);
  // Copies the size, the sampling and the quantisation tables, and resets the other settings to
  // their defaults. The choices from the plan therefore have to come after it.
  jpeg_copy_critical_parameters(&r->in, &r->out);
  r->out.arith_code = plan.arithmetic ? TRUE : FALSE;
  r->out.optimize_coding = FALSE;
  if (plan.simpleProgression) jpeg_simple_progression(&r->out);
  // A DC scan takes every component at once; a band of AC coefficients one
  // component a scan.
  std::vector<jpeg_scan_info>& script = r->script;
  for (const PhotoFixture::Scan& scan : plan.scans) {
    // With three components, a plan entry starting at 0 gives one scan of components 0, 1 and 2,
    // and an entry for 1 to 5 gives three scans, one for each component.
    const int each = scan.first == 0 ? 1 : r->out.num_components;
    for (int c = 0; c < each; ++c) {
      jpeg_scan_info info{};
      info.comps_in_scan = scan.first == 0 ? r->out.num_components : 1;
      for (int k = 0; k < info.comps_in_scan; ++k) info.component_index[k] = scan.first == 0 ? k : c;
      // Ss and Se bound the band of coefficients; Ah and Al are the bit positions of successive
      // approximation, before and after this scan.
      info.Ss = scan.first;
      info.Se = scan.last;
      info.Ah = scan.high;
      info.Al = scan.low;
      script.push_back(info);
    }
  }
  // The pointer is taken once the script is complete, as push_back may move its elements. An empty
  // script leaves scan_info as the defaults or the simple progression set it.
  if (!script.empty()) {
    r->out.scan_info = script.data();
    r->out.num_scans = static_cast<int>(script.size());
  }
  jpeg_mem_dest(&r->out, &r->buffer, &r->size);
  jpeg_write_coefficients(&r->out, coefficients);
  jpeg_finish_compress(&r->out);
  // The decoder owns the coefficient arrays, which the encoder reads until jpeg_finish_compress
  // returns, so it is finished last.
  jpeg_finish_decompress(&r->in);
  return true;
}

// Where the marker at or after `from` begins (0xFF, then a code other than
// 0 and fill), skipping coded data; the size when there is none.
std::size_t nextMarker(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  // 0xFF 0x00 is a stuffed data byte and 0xFF 0xFF is fill: in FF FF D9 the marker begins at index
  // 1. A lone 0xFF at the very end does not count as a marker.
  for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] != 0x00 && bytes[i + 1] != 0xFF) return i;
  }
  return bytes.size();
}

std::vector<std::uint8_t> recodedBy(const std::vector<std::uint8_t>& jpeg, const RecodingPlan& plan) {
  auto r = std::make_unique<Recoding>();
  const bool ok = runRecoding(r.get(), jpeg, plan);
  std::vector<std::uint8_t> out;
  // Buffer and size are final only after jpeg_finish_compress, so they are read on success alone.
  if (ok) out.assign(r->buffer, r->buffer + r->size);
  jpeg_destroy_compress(&r->out);
  jpeg_destroy_decompress(&r->in);
  // libjpeg allocated this with malloc, hence free and not delete.
  std::free(r->buffer);
  return out;
}

}  // namespace

namespace {

// Everything touched after setjmp, reached through a pointer.
struct CmykEncoding {
  jpeg_compress_struct out{};
  FixtureJpegError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> row;
};

// Paints four quadrants of ink, in the order quadrants() uses, and stores them in one of the CMYK
// conventions: as plain ink amounts without an Adobe marker, or inverted with one, converted to
// YCCK or not.
bool runCmykEncoding(CmykEncoding* e, int width, int height, const std::array<Cmyk, 4>& inks,
                     PhotoFixture::CmykForm form) {
  e->out.err = jpeg_std_error(&e->err.mgr);
  e->err.mgr.error_exit = fixtureJpegErrorExit;
  e->err.mgr.emit_message = fixtureJpegSilence;
  jpeg_create_compress(&e->out);
  if (setjmp(e->err.jump)) return false;
  jpeg_mem_dest(&e->out, &e->buffer, &e->size);
  e->out.image_width = static_cast<JDIMENSION>(width);
  e->out.image_height = static_cast<JDIMENSION>(height);
  e->out.input_components = 4;
  e->out.in_color_space = JCS_CMYK;
  // The defaults are derived from in_color_space, so that has to be set first.
  jpeg_set_defaults(&e->out);
  jpeg_set_quality(&e->out, 95, TRUE);
  // This call sets the Adobe marker flag itself, so the flag is chosen after it.
  if (form == PhotoFixture::CmykForm::kAdobeYcck) jpeg_set_colorspace(&e->out, JCS_YCCK);
  // libjpeg marks CMYK as Adobe's unless told not to.
  e->out.write_Adobe_marker = form == PhotoFixture::CmykForm::kPlain ? FALSE : TRUE;
  // In Adobe's convention 255 means no ink: an ink of 0 is stored as 255 and one of 200 as 55.
  const bool inverted = form != PhotoFixture::CmykForm::kPlain;
  jpeg_start_compress(&e->out, TRUE);
  e->row.resize(static_cast<std::size_t>(width) * 4);
  while (e->out.next_scanline < e->out.image_height) {
    // With a height of 5, rows 0 and 1 are the top half and 2 to 4 the bottom.
    const bool bottom = e->out.next_scanline >= static_cast<JDIMENSION>(height / 2);
    for (int x = 0; x < width; ++x) {
      const Cmyk& ink = inks[(bottom ? 2 : 0) + (x < width / 2 ? 0 : 1)];
      const std::uint8_t values[4] = {ink.c, ink.m, ink.y, ink.k};
      for (int k = 0; k < 4; ++k) {
        e->row[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(k)] =
            inverted ? static_cast<std::uint8_t>(255 - values[k]) : values[k];
      }
    }
    JSAMPROW rows[1] = {e->row.data()};
    jpeg_write_scanlines(&e->out, rows, 1);
  }
  jpeg_finish_compress(&e->out);
  return true;
}

}  // namespace

std::vector<std::uint8_t> PhotoFixture::cmykJpeg(int width, int height, const std::array<Cmyk, 4>& inks,
                                                 CmykForm form) {
  auto e = std::make_unique<CmykEncoding>();
  const bool ok = runCmykEncoding(e.get(), width, height, inks, form);
  std::vector<std::uint8_t> out;
  // As in recodedBy(), the output is copied only on success, and libjpeg's objects and buffer are
  // released here.
  if (ok) out.assign(e->buffer, e->buffer + e->size);
  jpeg_destroy_compress(&e->out);
  std::free(e->buffer);
  return out;
}

// kProgressive turns arithmetic coding off, kArithmetic turns progression off, and any other
// Coding has both on.
std::vector<std::uint8_t> PhotoFixture::recoded(const std::vector<std::uint8_t>& jpeg, Coding coding) {
  return recodedBy(jpeg, {coding != Coding::kProgressive, coding != Coding::kArithmetic, {}});
}

// The scans are passed on as given. A script that libjpeg rejects ends in its error exit and gives
// an empty vector.
std::vector<std::uint8_t> PhotoFixture::recodedInScans(const std::vector<std::uint8_t>& jpeg, bool arithmetic,
                                                       const std::vector<Scan>& scans) {
  return recodedBy(jpeg, {arithmetic, false, scans});
}

std::vector<std::uint8_t> PhotoFixture::claimingSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  // Every start of frame but the table markers (DHT C4, JPG C8, DAC CC).
  for (std::size_t at = nextMarker(jpeg, 2); at + 8 < jpeg.size(); at = nextMarker(jpeg, at + 2)) {
    const std::uint8_t marker = jpeg[at + 1];
    // Codes 0xC0 to 0xCF, less the three table markers, are the frame headers.
    if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;
    // From the marker on there are two bytes of marker, two of length and one of precision, so
    // height is at 5 and width at 7. Each holds 16 bits: 70000 would be written as 4464. The coded
    // data stays as it was and no longer fits the size claimed.
    jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 6] = static_cast<std::uint8_t>(height);
    jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 8] = static_cast<std::uint8_t>(width);
    // Only the first frame header is changed.
    break;
  }
  return jpeg;
}

// Copies the bytes from the last scan header up to the end marker in again, times over. The
// original scan stays, so times = 3 leaves four of them, and 0 leaves the file as it was.
std::vector<std::uint8_t> PhotoFixture::lastScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t times) {
  std::size_t lastScan = jpeg.size();
  std::size_t end = jpeg.size();
  for (std::size_t at = nextMarker(jpeg, 2); at + 1 < jpeg.size(); at = nextMarker(jpeg, at + 2)) {
    // Both are overwritten on every match, so the last scan and the last end marker win. Without
    // an end marker, the scan runs to the end of the file.
    if (jpeg[at + 1] == 0xDA) lastScan = at;
    if (jpeg[at + 1] == 0xD9) end = at;
  }
  // Without a scan lastScan is still the file's size, and there is nothing to repeat.
  if (lastScan >= end) return jpeg;
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  out.reserve(jpeg.size() + times * (end - lastScan));
  for (std::size_t i = 0; i < times; ++i) {
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
               jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  }
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
  return out;
}

std::vector<std::uint8_t> PhotoFixture::png(const platform::Bitmap& bitmap) {
  auto bytes = platform::ImageCodec::encodePng(bitmap);
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

namespace {

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk: length, type, data, and the checksum of type and data.
void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The checksum starts at the type: the length in front of it is not covered.
  const std::size_t from = out.size();
  // Four characters exactly, without the string's terminator.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  appendBigEndian(out, static_cast<std::uint32_t>(
                           crc32(0, &out[from], static_cast<uInt>(out.size() - from))));
}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;
};

// libpng's write callback: the io pointer is the PngWrite given to png_set_write_fn, so the file
// grows in its bytes.
void pngAppend(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  w->bytes.insert(w->bytes.end(), data, data + length);
}

// There is nothing to flush, but a null callback would make libpng use its own, which expects a
// FILE.
void pngNoFlush(png_structp) {}

// Rows of packed samples as the kind stores them.
bool runPngWrite(PngWrite* w, const PhotoFixture::PngKind& kind, int width, int height,
                 const std::vector<std::vector<std::uint8_t>>& rows, unsigned seed) {
  // The jump target has to be set in a function that is still running when libpng fails, so all
  // the calls that can fail are made from here.
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_set_write_fn(w->png, w, pngAppend, pngNoFlush);
  png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), kind.bitDepth,
               kind.colourType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::mt19937 rng(seed);
  // One colour for each index the depth can hold, 4 at 2 bits, so random row data cannot point
  // past the palette. Depth 16 is held to 256 entries.
  std::vector<png_color> palette(static_cast<std::size_t>(1) << std::min(kind.bitDepth, 8));
  // A braced list is evaluated left to right, so red, green and blue are drawn in a fixed order.
  for (auto& c : palette) c = {static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())};
  std::vector<png_byte> alphas(palette.size());
  for (auto& a : alphas) a = static_cast<png_byte>(rng());
  png_color_16 transparent{};
  // Masked to the depth, since a transparent sample has to be one the picture can hold: 0 to 15 at
  // 4 bits. Green and blue stay 0.
  transparent.gray = transparent.red = static_cast<png_uint_16>(rng() & ((1u << kind.bitDepth) - 1));
  if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(w->png, w->info, palette.data(), static_cast<int>(palette.size()));
  }
  if (kind.transparency) {
    // The colour type decides which argument counts: the alphas for a palette, the single colour
    // for grey and RGB.
    png_set_tRNS(w->png, w->info, alphas.data(), static_cast<int>(alphas.size()), &transparent);
  }
  if (kind.ancillary) {
    // Chunks a reader may act on: none of them changes the pixels here.
    png_set_gAMA(w->png, w->info, 1.0 / 2.2);
    png_color_8 significant{};
    // One bit fewer than the depth, within 1 to 7: depth 1 gives 1, and depths 8 and 16 give 7.
    significant.red = significant.green = significant.blue = significant.gray = significant.alpha =
        static_cast<png_byte>(std::max(1, std::min(kind.bitDepth, 8) - 1));
    png_set_sBIT(w->png, w->info, &significant);
    png_text texts[2]{};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Comment");
    texts[0].text = const_cast<char*>("plain");
    texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    texts[1].key = const_cast<char*>("Description");
    texts[1].text = const_cast<char*>("compressed compressed compressed");
    png_set_text(w->png, w->info, texts, 2);
  }
  // Writes the chunks set so far, so all the settings above have to be made before it.
  png_write_info(w->png, w->info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  // Takes the rows of the whole picture and makes the passes of an interlaced one itself.
  png_write_image(w->png, pointers.data());
  png_write_end(w->png, nullptr);
  return true;
}

std::vector<std::uint8_t> writtenPng(const PhotoFixture::PngKind& kind, int width, int height,
                                     const std::vector<std::vector<std::uint8_t>>& rows, unsigned seed) {
  auto w = std::make_unique<PngWrite>();
  // Null handlers leave libpng's own in place; its error handler jumps to the buffer that
  // runPngWrite() sets.
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  w->info = w->png ? png_create_info_struct(w->png) : nullptr;
  const bool ok = w->info && runPngWrite(w.get(), kind, width, height, rows, seed);
  // Runs after success and failure alike, and also when only one of the two structs could be made.
  png_destroy_write_struct(w->png ? &w->png : nullptr, w->info ? &w->info : nullptr);
  return ok ? std::move(w->bytes) : std::vector<std::uint8_t>{};
}

// A zlib stream of n zero bytes, cheap at any length: one compressed MiB,
// written apart from the rest so that it can be repeated, then the rest.
// The checksum of zeros is 1 and n.
std::vector<std::uint8_t> zeroStream(unsigned long long n) {
  auto deflated = [](std::size_t count, int flush) {
    z_stream z{};
    // Negative window bits give raw deflate data without header or checksum, so pieces can be
    // joined under the one header written below.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> zeros(count, 0);
    // The extra bytes leave room for the flush marker, so that a single deflate call takes all the
    // input.
    std::vector<std::uint8_t> out(deflateBound(&z, count) + 64);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(count);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  constexpr std::size_t kMiB = 1 << 20;
  const unsigned long long total = n;
  std::vector<std::uint8_t> out = {0x78, 0xDA};
  // A full flush ends on a byte boundary and lets nothing later refer back past it, and no block
  // is marked as the last. That is what allows the same bytes to be repeated.
  const auto whole = n > kMiB ? deflated(kMiB, Z_FULL_FLUSH) : std::vector<std::uint8_t>{};
  // Stops with at most one MiB left, so the final piece, which carries the last-block mark, is
  // written in every case. 2.5 MiB gives two whole pieces and a rest of half a MiB; exactly 1 MiB
  // is all rest.
  for (; n > kMiB; n -= kMiB) out.insert(out.end(), whole.begin(), whole.end());
  const auto rest = deflated(static_cast<std::size_t>(n), Z_FINISH);
  out.insert(out.end(), rest.begin(), rest.end());
  // Adler-32 keeps two sums modulo 65521. Zeros leave the first at 1, and the second grows by 1 a
  // byte: 65522 zeros give 0x00010001. total holds the length because the loop has counted n down.
  appendBigEndian(out, static_cast<std::uint32_t>(total % 65521) << 16 | 1);
  return out;
}

}  // namespace

std::vector<std::uint8_t> PhotoFixture::png(const PngKind& kind, int width, int height, unsigned seed) {
  // Samples of up to 16 bits, packed as the kind stores them.
  const int channels = kind.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : kind.colourType == PNG_COLOR_TYPE_RGB     ? 3
                       : kind.colourType == PNG_COLOR_TYPE_GA      ? 2
                                                                   : 1;
  // Rows fill up to whole bytes: 5 grey pixels of 2 bits are 10 bits and take 2 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * kind.bitDepth + 7) / 8;
  std::mt19937 rng(seed);
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(rowBytes));
  for (auto& row : rows) {
    // Any byte will do: every bit pattern is a valid sample, and the palette covers all indices of
    // its depth.
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
  }
  return writtenPng(kind, width, height, rows, seed);
}

std::vector<std::uint8_t> PhotoFixture::interlacedPng(const platform::Bitmap& bitmap) {
  std::vector<std::vector<std::uint8_t>> rows;
  const auto stride = static_cast<std::size_t>(bitmap.width) * 4;
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    rows.emplace_back(bitmap.rgba.begin() + static_cast<std::ptrdiff_t>(y * stride),
                      bitmap.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
  }
  return writtenPng({PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, bitmap.width, bitmap.height, rows, 0);
}

// The whole file is built and then cut, so size is an upper bound here as in greyJpeg().
std::vector<std::uint8_t> PhotoFixture::zeroPng(int width, int height, std::size_t size) {
  auto out = zeroPngGoingOn(width, height, false, 0);
  if (out.size() > size) out.resize(size);
  return out;
}

std::vector<std::uint8_t> PhotoFixture::zeroPngGoingOn(int width, int height, bool interlaced,
                                                       unsigned long long zerosPastRows) {
  return zeroPngOf({width, height, 8, interlaced, 0}, zerosPastRows);
}

std::vector<std::uint8_t> PhotoFixture::zeroPngOf(const ZeroPng& shape, unsigned long long zerosPastRows) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(shape.width));
  appendBigEndian(header, static_cast<std::uint32_t>(shape.height));
  header.push_back(static_cast<std::uint8_t>(shape.bitDepth));
  header.push_back(shape.colourType);
  // Compression method and filter method, for which the PNG standard defines only 0. The filter of
  // a row is something else: it is the first byte of the row's data.
  header.push_back(0);
  header.push_back(0);
  header.push_back(shape.interlaced ? 1 : 0);
  appendChunk(out, "IHDR", header);
  // Every row is its filter byte and its samples; an interlaced picture's
  // rows are those of its passes.
  const auto rows = zeroPngRows(shape);
  std::vector<std::uint8_t> stream;
  if (shape.filter == 0) {
    // With filter 0 the filter bytes are zeros like the samples, so the entire stream is one run
    // whose length is all that counts.
    unsigned long long rowBytes = 0;
    for (const auto& [count, bytes] : rows) rowBytes += count * bytes;
    stream = zeroStream(rowBytes + zerosPastRows);
  } else {
    // The filter byte breaks the run of zeros: deflated row by row.
    z_stream z{};
    // Unlike in zeroStream(), zlib writes the header and the checksum here.
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> chunk(1 << 16);
    const auto put = [&](const std::vector<std::uint8_t>& in, int flush) {
      z.next_in = const_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      // A chunk filled to the brim may mean that more output is waiting, so deflate is called
      // again until it leaves some room.
      do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, flush);
        stream.insert(stream.end(), chunk.begin(), chunk.end() - z.avail_out);
      } while (z.avail_out == 0);
    };
    for (const auto& [count, bytes] : rows) {
      // Rows of a pass are alike, so one is built for each pass and fed in count times. It has at
      // least its filter byte, so row[0] exists.
      row.assign(static_cast<std::size_t>(bytes), 0);
      row[0] = shape.filter;
      for (unsigned long long i = 0; i < count; ++i) put(row, Z_NO_FLUSH);
    }
    // Needed even when there are no zeros to add, because Z_FINISH ends the stream and writes its
    // checksum.
    put(std::vector<std::uint8_t>(static_cast<std::size_t>(zerosPastRows), 0), Z_FINISH);
    deflateEnd(&z);
  }
  // In chunks of 64 KiB, as encoders split their data.
  constexpr std::size_t kChunk = 1 << 16;
  // A stream of 150,000 bytes becomes chunks of 65,536, 65,536 and 18,928.
  for (std::size_t at = 0; at < stream.size(); at += kChunk) {
    appendChunk(out, "IDAT",
                std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + kChunk))));
  }
  appendChunk(out, "IEND", {});
  return out;
}

// Returns pairs of a number of rows and the bytes in each, filter byte included; the sum of their
// products is the size of the picture's data before compression.
std::vector<std::pair<unsigned long long, unsigned long long>> PhotoFixture::zeroPngRows(const ZeroPng& shape) {
  const auto w = static_cast<unsigned>(shape.width);
  const auto h = static_cast<unsigned>(shape.height);
  // Any colour type other than 0 is counted as four samples a pixel.
  const unsigned samples = shape.colourType == 0 ? 1 : 4;
  const auto rowOf = [&](unsigned long long pixels) {
    // 10 grey pixels take 1 + 10 bytes at 8 bits and 1 + 2 at 1 bit.
    return 1 + (pixels * samples * static_cast<unsigned>(shape.bitDepth) + 7) / 8;
  };
  if (!shape.interlaced) return {{h, rowOf(w)}};
  std::vector<std::pair<unsigned long long, unsigned long long>> rows;
  for (int pass = 0; pass < 7; ++pass) {
    // A pass without columns or rows adds nothing, not even filter bytes. A 4 by 4 grey picture at
    // 8 bits has five passes left, with {1, 2}, {1, 2}, {1, 3}, {2, 3} and {2, 5}: 23 bytes for 16
    // pixels and 7 rows.
    if (PNG_PASS_COLS(w, pass) != 0 && PNG_PASS_ROWS(h, pass) != 0) {
      rows.emplace_back(PNG_PASS_ROWS(h, pass), rowOf(PNG_PASS_COLS(w, pass)));
    }
  }
  return rows;
}

namespace {

// Everything touched after setjmp, reached through a pointer.
struct LibraryJpegRead {
  jpeg_decompress_struct info{};
  FixtureJpegError err{};
  platform::Bitmap out;
};

bool runLibraryJpegRead(LibraryJpegRead* r, const std::vector<std::uint8_t>& bytes) {
  r->info.err = jpeg_std_error(&r->err.mgr);
  r->err.mgr.error_exit = fixtureJpegErrorExit;
  r->err.mgr.emit_message = fixtureJpegSilence;
  jpeg_create_decompress(&r->info);
  if (setjmp(r->err.jump)) return false;
  jpeg_mem_src(&r->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r->info, TRUE);
  // libjpeg does not convert CMYK or YCCK to RGB, so for these files rgba holds the C, M, Y and K
  // samples as stored, and inverted inks stay inverted. Either way a pixel takes four bytes, which
  // the stride relies on.
  const bool cmyk = r->info.jpeg_color_space == JCS_CMYK || r->info.jpeg_color_space == JCS_YCCK;
  r->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&r->info);
  // The output size is settled by jpeg_start_decompress, so it is read after that call.
  r->out.width = static_cast<int>(r->info.output_width);
  r->out.height = static_cast<int>(r->info.output_height);
  const std::size_t stride = static_cast<std::size_t>(r->out.width) * 4;
  r->out.rgba.resize(stride * static_cast<std::size_t>(r->out.height));
  while (r->info.output_scanline < r->info.output_height) {
    // The row is found from libjpeg's own counter, which moves on as lines are delivered.
    JSAMPROW row = &r->out.rgba[static_cast<std::size_t>(r->info.output_scanline) * stride];
    jpeg_read_scanlines(&r->info, &row, 1);
  }
  jpeg_finish_decompress(&r->info);
  return true;
}

struct LibraryPngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  platform::Bitmap out;
};

// Replaces libpng's own handler, which would also print the message; it must not return.
void libraryPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void libraryPngWarning(png_structp, png_const_charp) {}

struct LibraryPngSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

void libraryPngReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<LibraryPngSource*>(png_get_io_ptr(png));
  // at does not pass the size, so the subtraction cannot wrap. png_error does not return, so a
  // short file is left here before anything is copied.
  if (s->bytes->size() - s->at < length) png_error(png, "ends early");
  std::copy_n(s->bytes->begin() + static_cast<std::ptrdiff_t>(s->at), length, out);
  s->at += length;
}

bool runLibraryPngRead(LibraryPngRead* r, LibraryPngSource* source) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, source, libraryPngReadBytes);
  png_read_info(r->png, r->info);
  // Together these steps bring every kind of PNG to 8-bit RGBA: palettes and small grey samples
  // are expanded, tRNS becomes alpha, 16 bits are scaled to 8, grey becomes RGB, and an opaque
  // alpha is added where there is none. The buffer of four bytes a pixel below depends on it.
  png_set_expand(r->png);
  png_set_scale_16(r->png);
  png_set_gray_to_rgb(r->png);
  png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(r->png);
  // Puts the transformations into effect, so it comes after all of them and before the first row
  // is read.
  png_read_update_info(r->png, r->info);
  r->out.width = static_cast<int>(png_get_image_width(r->png, r->info));
  r->out.height = static_cast<int>(png_get_image_height(r->png, r->info));
  r->out.rgba.resize(static_cast<std::size_t>(r->out.width) * static_cast<std::size_t>(r->out.height) * 4);
  std::vector<png_bytep> rows;
  for (int y = 0; y < r->out.height; ++y) {
    // The pointers lead into rgba, which must not be resized from here on.
    rows.push_back(&r->out.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(r->out.width) * 4]);
  }
  png_read_image(r->png, rows.data());
  // Reads on through the last chunk, so a file that ends after its pixels fails as well.
  png_read_end(r->png, nullptr);
  return true;
}

}  // namespace

// Whatever isJpeg() does not accept is given to libpng. A file the library rejects gives an empty
// bitmap.
platform::Bitmap PhotoFixture::libraryDecoded(const std::vector<std::uint8_t>& bytes) {
  if (platform::ImageCodec::isJpeg(bytes)) {
    auto r = std::make_unique<LibraryJpegRead>();
    const bool ok = runLibraryJpegRead(r.get(), bytes);
    jpeg_destroy_decompress(&r->info);
    return ok ? std::move(r->out) : platform::Bitmap{};
  }
  auto r = std::make_unique<LibraryPngRead>();
  LibraryPngSource source{&bytes};
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, libraryPngError, libraryPngWarning);
  r->info = png_create_info_struct(r->png);
  const bool ok = runLibraryPngRead(r.get(), &source);
  png_destroy_read_struct(&r->png, &r->info, nullptr);
  return ok ? std::move(r->out) : platform::Bitmap{};
}

platform::Status PhotoFixture::writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                         double modificationTime) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error is not looked at here: if the folder is missing, opening the file fails and reports
  // it.
  fs::create_directories(fs::path(path).parent_path(), ec);
  {
    // The block closes the file before its time is set, since a later write or flush would set the
    // time anew.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return platform::Status::IOError("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return platform::Status::IOError("cannot write " + path);
  }
  // A negative time leaves the one the file got when it was written; 0 is a real time, the start
  // of 1970.
  if (modificationTime >= 0) {
    const auto wall = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(modificationTime)));
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not just cast.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(wall), ec);
    if (ec) return platform::Status::IOError("cannot set the time of " + path);
  }
  return platform::Status::OK();
}

}  // namespace facility_test
