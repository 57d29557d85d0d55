// Still-image coding for the tree: JPEG, PNG and (first frame) GIF decoding
// to an RGBA bitmap, and JPEG and PNG encoding of such a bitmap.
//
// A JPEG's orientation tag (its first Exif segment's, 1...8) is applied when
// decoding: the bitmap is upright, and sizes are the displayed ones (5...8
// swap width and height).
// Rows are written to their upright place as they are decoded, so a turned
// photo is held once. A CMYK (or YCCK) JPEG is decoded as such and turned to
// RGB, reading Adobe's inverted inks as inverted. A JPEG decoded for a
// smaller target uses libjpeg's DCT scaling to the smallest scale (n/8) that
// still covers the target; one decoded for a view's size has its rows scaled
// to it as they come (decodeScaled).
//
// A decode allocates at most kMaxDecodedPixels pixels: a JPEG that would
// come out larger is decoded at the largest of 1/2, 1/4 and 1/8 that fits (a
// 9000x8000 photo at 4500x4000), smaller than asked; a PNG or GIF that large
// is refused, with a log line, and so is a PNG whose rows take more than
// kMaxPngSampleBytes, or a side more than libpng reads (1,000,000 pixels),
// and a JPEG of a side more than libjpeg reads (65500), each named by its
// size. A header read gives the declared size, whatever it is.
//
// A PNG decoded for a smaller target is shrunk by the largest whole factor
// (at most 257) that still covers it, each pixel the average of its block,
// while its rows are read: it holds the result and a row or two, never its
// full size (an interlaced one holds the result from the start). Its data is inflated
// once. One whose data ends early or is damaged is refused, with a log
// line, having cost what its bytes held: one whose compressed data is too
// short to inflate to its rows (deflate gives at most 1032 bytes for one)
// before anything is made, and an interlaced one's whole picture is made
// only at its first pixel. Compressed data past the last row is not read
// (the picture is shown, with a log line), nor are chunks other than the
// pixels, palette and transparency.
//
// Only a GIF's first frame is decoded; a GIF whose blocks are damaged, or
// whose first frame's data is too short to give its pixels, is refused
// before any is, and one whose decode would hold more than the bound (see
// ImageSource), with a log line.
//
// Every refusal of decode() is logged in one line that says why; a header
// read logs nothing.
//
// A JPEG of more than kMaxDecodedPixels pixels decodes only when its data is
// whole: one whose bytes are too few for the size its header claims, or
// that is arithmetic-coded (whose bytes cannot show that), is refused before
// anything is allocated for its pixels, one whose data ends early or is
// corrupt as soon as libjpeg finds it; each with a log line. Smaller JPEGs
// decode as far as their data goes, the rest grey. A JPEG of several scans
// (progressive) is refused at any size, before it is decoded and with a log
// line, when its coefficients, which libjpeg holds whole whatever the scale,
// take more than kMaxCoefficientBytes, it has more than kMaxScans, or its
// scans together read more than kMaxCoefficientsRead coefficients, each
// scan charged kScanBlockFloor at least in every block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Foundation/Status.h"

namespace platform {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, row-major
};

enum class ImageKind { kJpeg, kPng, kGif };

// What the header says, without decoding the pixels.
struct ImageInfo {
  ImageKind kind = ImageKind::kJpeg;
  int width = 0;   // displayed
  int height = 0;  // displayed
  int orientation = 1;
};

class ImageCodec {
 public:
  // 64 Mi pixels, 256 MiB of RGBA.
  static constexpr long long kMaxDecodedPixels = 64LL * 1024 * 1024;
  // The most bytes a PNG's rows may take as stored, their samples as the
  // file holds them: those of 8-bit RGBA at the pixel bound. Its cost is
  // what they take to inflate and unfilter, so a 16-bit RGBA one is decoded
  // up to half the pixels (at 8192x8192 one took 2.5 s for a thumbnail).
  static constexpr unsigned long long kMaxPngSampleBytes = kMaxDecodedPixels * 4;
  // The most bytes of a photo file read to decode it: a camera's photo at
  // the pixel bound takes far less, and a web-service reply holding photos
  // is no larger.
  static constexpr std::uint64_t kMaxFileBytes = 64ULL * 1024 * 1024;
  // The most bytes of a JPEG up to the end of its first scan's header: its
  // markers, their segments and any stray bytes between them. A camera's
  // Exif segment is at most 64 KiB, and its other metadata (profiles, XMP)
  // takes a few more; one whose scan starts further in is refused, by a
  // header read as by a decode, having cost no more than reading this many.
  static constexpr std::uint64_t kMaxHeaderBytes = 1024 * 1024;
  // What libjpeg may be made to do for one decode, in nanoseconds of its own
  // work (libjpeg alone, measured on this project's machine): a shown
  // picture's 2 s, less what making its pixels takes. A JPEG is charged for
  // each block libjpeg passes over, whatever the scale it decodes at, and
  // for each byte of its coded data (everything past its first scan's
  // header) by its coding, at the slowest libjpeg decodes such bytes: about
  // 160 ns arithmetic-coded, 50 progressive, 20 sequential. Its bytes are
  // counted as libjpeg reads them: one that reads more than its blocks leave
  // room for is refused when it comes to them, one whose blocks alone take
  // more before it is decoded.
  static constexpr unsigned long long kMaxJpegWork = 1'500'000'000;
  static constexpr unsigned long long kWorkPerBlock = 20;
  static constexpr unsigned long long kWorkPerArithmeticByte = 160;
  static constexpr unsigned long long kWorkPerProgressiveByte = 50;
  static constexpr unsigned long long kWorkPerSequentialByte = 20;
  // Cameras write one scan, libjpeg's progressive photos ten (at most 60,
  // for ten components); each scan may pass over every block again.
  static constexpr std::size_t kMaxScans = 100;
  // What a JPEG of several scans is held in while it decodes: the
  // coefficients of a picture at the bound with its colours at half size
  // each way, as cameras and libjpeg write them (192 MiB).
  static constexpr unsigned long long kMaxCoefficientBytes = kMaxDecodedPixels * 3 / 2 * 2;
  // And what its scans read together, each over its band of coefficients in
  // every block of its components: four times the most it may hold
  // (libjpeg's ten scans read each about 2.7 times).
  static constexpr unsigned long long kMaxCoefficientsRead = kMaxCoefficientBytes / 2 * 4;
  // What a scan is charged in each block it passes over, however narrow its
  // band: passing over a block costs as much as reading this many
  // coefficients does (libjpeg's ten scans come to about 3.6 times the
  // coefficients so, within the bound at a photo's largest).
  static constexpr unsigned long long kScanBlockFloor = 24;

  // Fails on bytes that are no image of a supported kind, or are damaged.
  static Result<Bitmap> decode(const std::vector<std::uint8_t>& data);
  // The same for a picture to be shown at least minWidth x minHeight
  // (displayed pixels): a JPEG or PNG may come out smaller than its full
  // size, never below those (or its full size) unless the bound says so. A
  // GIF decodes at full size.
  static Result<Bitmap> decode(const std::vector<std::uint8_t>& data, int minWidth, int minHeight);
  // The picture a view shows at width x height (displayed pixels): what
  // BitmapScaler makes of decode(data, width, height), to the byte, or that
  // decode as it is when it comes out no larger on some side (the bound, or
  // a picture smaller than the view). A JPEG's or PNG's rows are scaled as
  // they are decoded (a JPEG's at libjpeg's scale, a PNG's once averaged):
  // the decode holds the result and a few rows, never the decoded picture
  // whole (an interlaced PNG still holds its averaged picture). The full
  // size when a side is not positive.
  static Result<Bitmap> decodeScaled(const std::vector<std::uint8_t>& data, int width, int height);
  static Result<ImageInfo> readInfo(const std::vector<std::uint8_t>& data);
  // Quality 1...100; libjpeg's defaults (baseline, 4:2:0 chroma). Alpha is
  // dropped: the encoder writes opaque RGB.
  static Result<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, int quality);
  // 8-bit RGBA, zlib level 3, the Sub filter on every row.
  static Result<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap);
  // The same for pixels the caller keeps (width * height RGBA quadruples,
  // row-major): nothing is copied, which matters for camera-sized photos.
  static Result<std::vector<std::uint8_t>> encodeJpeg(int width, int height, std::span<const std::uint8_t> rgba,
                                                      int quality);
  static Result<std::vector<std::uint8_t>> encodePng(int width, int height, std::span<const std::uint8_t> rgba);
  // The same JPEG bytes when they take at most maxBytes; otherwise
  // ResourceExhausted, given as soon as they come to more (having held at
  // most maxBytes and a small buffer), before anything is encoded when
  // fewestJpegBytes says so.
  static Result<std::vector<std::uint8_t>> encodeJpeg(int width, int height, std::span<const std::uint8_t> rgba,
                                                      int quality, std::size_t maxBytes);
  // What encodeJpeg writes at least for a picture of this size at any
  // quality: its coded data alone, four bytes for each 16x16 block of pixels.
  static std::uint64_t fewestJpegBytes(int width, int height);

  static bool isJpeg(const std::vector<std::uint8_t>& data);
  static bool isPng(const std::vector<std::uint8_t>& data);

 private:
  // At least minWidth x minHeight, or scaled to exactly that.
  static Result<Bitmap> decodeAt(const std::vector<std::uint8_t>& data, int minWidth, int minHeight, bool scaled);
};

}  // namespace platform
