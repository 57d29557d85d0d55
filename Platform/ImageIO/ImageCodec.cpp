#include "Platform/ImageIO/ImageCodec.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/BitmapScaler.h"
#include "Platform/ImageIO/BlockAverager.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/ImageIO/StreamScaler.h"

namespace platform {

namespace {

bool sizeAcceptable(long long width, long long height) {
  return width > 0 && height > 0 && width * height <= ImageCodec::kMaxDecodedPixels;
}

std::string sizeText(long long width, long long height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Why a JPEG is not decoded although libjpeg could: one over the decoding
// bound whose data cannot be shown whole, or one of too many scans.
enum class JpegRefusal {
  kNone,
  kTooFewBytes,
  kArithmeticCoded,
  kTooManyCoefficients,
  kTooManyScans,
  kTooMuchScanWork,
  kEndsEarly,
  kCorrupt,
  kHeaderTooLong,
  kTooManyBlocks,
  kTooManyCodedBytes,
  kSideOverLimit
};

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the call that set up the handler. A warning may jump there
// too, once refuseDamage is set.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool refuseDamage = false;
  JpegRefusal refusal = JpegRefusal::kNone;
  // libjpeg's own words for an error that ended the decode.
  char message[JMSG_LENGTH_MAX] = {};
};

void jpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// The warnings that mean pixels were missing from the data, libjpeg going on
// with grey (or garbage) for them: the file running out, which comes first
// for a cut one, and corrupt data, which mostly shows as a scan's data
// ending before its blocks do (codes no table has are reported only near the
// end of the data).
JpegRefusal damageOf(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
      return JpegRefusal::kEndsEarly;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return JpegRefusal::kCorrupt;
    default:
      return JpegRefusal::kNone;
  }
}

// Warnings (corrupt but decodable data) are not printed; those of missing
// or corrupt data end a decode that refuses damage.
void jpegWarning(j_common_ptr info, int level) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  if (level >= 0 || !err->refuseDamage) return;
  const JpegRefusal damage = damageOf(info->err->msg_code);
  if (damage == JpegRefusal::kNone) return;
  err->refusal = damage;
  std::longjmp(err->jump, 1);
}

// The encoder's warnings are not printed.
void jpegSilence(j_common_ptr, int) {}

// libjpeg's source: the bytes in memory, handed to it a piece at a time so
// that what it reads is counted where it reads it. Bytes up to `limit` from
// the start of the file are handed; libjpeg asking for one more ends the
// decode with `overLimit`. Past the end of the data it is given an end of
// image, with a warning, as libjpeg's own memory source does.
struct CountedSource {
  jpeg_source_mgr pub{};
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t handed = 0;
  std::size_t limit = 0;
  JpegRefusal overLimit = JpegRefusal::kNone;

  // Where libjpeg has read up to.
  std::size_t position() const { return handed - pub.bytes_in_buffer; }
};

// Large enough that libjpeg's fast Huffman path, which wants a few
// kilobytes in hand, seldom falls back at a piece's end.
constexpr std::size_t kSourcePiece = 1 << 20;

void initCountedSource(j_decompress_ptr) {}
void termCountedSource(j_decompress_ptr) {}

boolean fillCountedSource(j_decompress_ptr info) {
  auto* s = reinterpret_cast<CountedSource*>(info->src);
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  if (s->handed >= s->size) {
    WARNMS(info, JWRN_JPEG_EOF);
    s->pub.next_input_byte = kEndOfImage;
    s->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  if (s->handed >= s->limit) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    err->refusal = s->overLimit;
    std::longjmp(err->jump, 1);
  }
  const std::size_t n = std::min({kSourcePiece, s->size - s->handed, s->limit - s->handed});
  s->pub.next_input_byte = s->data + s->handed;
  s->pub.bytes_in_buffer = n;
  s->handed += n;
  return TRUE;
}

void skipCountedSource(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    (void)fillCountedSource(info);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void useCountedSource(jpeg_decompress_struct* info, CountedSource* s, const std::vector<std::uint8_t>& data) {
  s->data = data.data();
  s->size = data.size();
  s->pub.init_source = initCountedSource;
  s->pub.fill_input_buffer = fillCountedSource;
  s->pub.skip_input_data = skipCountedSource;
  s->pub.resync_to_restart = jpeg_resync_to_restart;
  s->pub.term_source = termCountedSource;
  info->src = &s->pub;
}

// Every block of every component is coded in some scan, and no Huffman code
// is shorter than a bit: fewer bits than blocks cannot be the whole picture.
bool tooFewBytesForBlocks(const jpeg_decompress_struct& info, std::size_t bytesLeft) {
  unsigned long long blocks = 0;
  for (int c = 0; c < info.num_components; ++c) {
    blocks += static_cast<unsigned long long>(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
  }
  return static_cast<unsigned long long>(bytesLeft) * 8 < blocks;
}

// Each component's blocks, rounded up to whole MCUs: what libjpeg keeps
// and passes over.
unsigned long long blocksOf(const jpeg_component_info& comp) {
  const auto roundUp = [](unsigned long long n, int to) { return (n + to - 1) / to * to; };
  return roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor);
}

// What libjpeg holds for a JPEG of several scans: every coefficient of the
// picture, whatever the scale it is decoded at.
unsigned long long coefficientBytes(const jpeg_decompress_struct& info) {
  unsigned long long bytes = 0;
  for (int c = 0; c < info.num_components; ++c) bytes += blocksOf(info.comp_info[c]) * sizeof(JBLOCK);
  return bytes;
}

// The scans libjpeg would read, and the coefficients they read together:
// each scan passes over every block of its components, and within a block
// over up to its band of coefficients, charged kScanBlockFloor at least
// however narrow the band (a refinement scan of one coefficient takes
// libjpeg 25 to 60 ns a block, a photo's scans about 3 ns a coefficient).
// Start-of-scan markers are found as
// libjpeg finds them, up to the end of the image: segments are skipped by
// their length, and anything else (coded data, stray bytes) is passed over
// up to the next 0xFF that a code other than 0 (a stuffed byte) follows.
struct ScanWork {
  std::size_t scans = 0;
  unsigned long long coefficientsRead = 0;
};

ScanWork scanWorkOf(const std::vector<std::uint8_t>& data, const jpeg_decompress_struct& info) {
  constexpr std::uint8_t kStartOfScan = 0xDA;
  constexpr std::uint8_t kEndOfImage = 0xD9;
  ScanWork work;
  std::size_t at = 2;  // past the start of image
  const std::size_t n = data.size();
  while (at < n) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(&data[at], 0xFF, n - at));
    if (ff == nullptr) break;
    at = static_cast<std::size_t>(ff - data.data());
    while (at < n && data[at] == 0xFF) ++at;
    if (at >= n) break;
    const std::uint8_t marker = data[at++];
    if (marker == kEndOfImage) break;
    // Stuffed bytes, restart markers and TEM have no length.
    if (marker == 0 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (n - at < 2) break;
    const std::size_t length = (static_cast<std::size_t>(data[at]) << 8) | data[at + 1];
    if (marker == kStartOfScan) {
      ++work.scans;
      // Length, the component count, a selector and tables each, then the
      // band's first and last coefficient.
      const std::size_t components = n - at > 2 ? data[at + 2] : 0;
      if (length >= 6 + 2 * components && n - at >= length) {
        const std::size_t bandAt = at + 3 + 2 * components;
        const int first = data[bandAt];
        const int last = data[bandAt + 1];
        const unsigned long long band =
            last < first || last > 63 ? 64 : static_cast<unsigned long long>(last - first + 1);
        const unsigned long long width = std::max<unsigned long long>(band, ImageCodec::kScanBlockFloor);
        for (std::size_t k = 0; k < components; ++k) {
          for (int c = 0; c < info.num_components; ++c) {
            if (info.comp_info[c].component_id == data[at + 3 + 2 * k]) {
              work.coefficientsRead += blocksOf(info.comp_info[c]) * width;
            }
          }
        }
      }
    }
    at += length;
  }
  return work;
}

// Everything touched after setjmp lives in this struct, reached through a
// pointer, so a longjmp leaves no clobbered locals behind.
struct JpegDecode {
  jpeg_decompress_struct info{};
  JpegError err{};
  CountedSource source;
  // What libjpeg is charged for, and the coded bytes that leaves it.
  unsigned long long blocks = 0;
  unsigned long long codedBytesAllowed = 0;
  const char* coding = "";
  Bitmap out;
  const char* failure = nullptr;
  int minWidth = 0;  // displayed pixels; 0: full size
  int minHeight = 0;
  bool headerOnly = false;
  int orientation = 1;
  int fullWidth = 0;
  int fullHeight = 0;
  // Of a JPEG of several scans.
  unsigned long long coefficientBytes = 0;
  ScanWork work;
  // Of one stored as CMYK (or YCCK, which libjpeg makes CMYK).
  bool cmyk = false;
  bool invertedCmyk = false;
  // Stored rows decoded at once, when they go to columns of the bitmap or
  // to the scaler.
  std::vector<std::uint8_t> batch;
  // The size the picture is made at, displayed pixels (0: as decoded), and
  // what makes it from the rows as they come.
  int scaleToWidth = 0;
  int scaleToHeight = 0;
  std::unique_ptr<StreamScaler> scaler;
};

std::uint32_t readTiff(const std::uint8_t* p, bool bigEndian, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    v |= static_cast<std::uint32_t>(p[i]) << shift;
  }
  return v;
}

// The orientation entry of IFD0 in an Exif APP1 segment; 1 when absent or
// out of range. Every offset is checked against the segment.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* tiff = data + 6;
  const std::size_t n = size - 6;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    big = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else {
    return 1;
  }
  if (readTiff(tiff + 2, big, 2) != 42) return 1;
  const std::uint32_t ifd = readTiff(tiff + 4, big, 4);
  if (ifd > n || n - ifd < 2) return 1;
  const std::uint32_t entries = readTiff(tiff + ifd, big, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (at + 12 > n) return 1;
    if (readTiff(tiff + at, big, 2) != 0x0112) continue;
    if (readTiff(tiff + at + 2, big, 2) != 3) return 1;  // SHORT
    const std::uint32_t value = readTiff(tiff + at + 8, big, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// The first Exif segment's, as ImageFileHeader keeps it: a later one,
// which a header read may pass over, turns nothing.
int jpegOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return exifOrientation(m->data, m->data_length);
    }
  }
  return 1;
}

bool swapsSides(int orientation) { return orientation >= 5; }

// Where a stored pixel (sx, sy) of a w x h picture goes in the upright one:
// with its sides swapped, to (sy, sx); then mirrored across, down, or both.
struct Placement {
  bool transposed = false;
  bool mirroredX = false;
  bool mirroredY = false;
};

Placement placementFor(int orientation) {
  switch (orientation) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, true, false};
    case 7: return {true, true, true};
    case 8: return {true, false, true};
    default: return {};
  }
}

// CMYK samples to RGBA in place. Adobe's files store each ink inverted (255
// for none), others the ink itself.
void cmykToRgba(std::uint8_t* p, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned k = inverted ? p[3] : 255u - p[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? p[c] : 255u - p[c];
      p[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
    p[3] = 255;
  }
}

void reversePixels(std::uint8_t* row, std::size_t pixels) {
  for (std::size_t i = 0, j = pixels; i + 1 < j; ++i, --j) {
    std::uint8_t t[4];
    std::memcpy(t, row + i * 4, 4);
    std::memcpy(row + i * 4, row + (j - 1) * 4, 4);
    std::memcpy(row + (j - 1) * 4, t, 4);
  }
}

// Decodes stored rows straight into the scaler, a few at a time, each as a
// line of the upright picture (a row, or a column when the sides swap, in
// the order they come): the picture held is the scaled one, never libjpeg's
// output whole.
void streamJpegRows(JpegDecode* d, const Placement& place) {
  const auto w = static_cast<std::size_t>(d->info.output_width);
  const auto h = static_cast<std::size_t>(d->info.output_height);
  using Lines = StreamScaler::Lines;
  const Lines lines = place.transposed ? (place.mirroredX ? Lines::kColumnsLeft : Lines::kColumnsRight)
                                       : (place.mirroredY ? Lines::kRowsUp : Lines::kRowsDown);
  // A stored row's pixels run the other way along its upright line.
  const bool reversed = place.transposed ? place.mirroredY : place.mirroredX;
  d->scaler = std::make_unique<StreamScaler>(static_cast<int>(place.transposed ? h : w),
                                             static_cast<int>(place.transposed ? w : h), d->scaleToWidth,
                                             d->scaleToHeight, lines);
  constexpr std::size_t kRows = 4;
  d->batch.resize(kRows * w * 4);
  JSAMPROW rows[kRows];
  for (std::size_t i = 0; i < kRows; ++i) rows[i] = &d->batch[i * w * 4];
  while (d->info.output_scanline < d->info.output_height) {
    const auto want = static_cast<JDIMENSION>(std::min<std::size_t>(kRows, h - d->info.output_scanline));
    const JDIMENSION got = jpeg_read_scanlines(&d->info, rows, want);
    // None only when its data cannot go on, which a source in memory never
    // says.
    if (got == 0) {
      d->failure = "damaged JPEG data";
      std::longjmp(d->err.jump, 1);
    }
    for (JDIMENSION i = 0; i < got; ++i) {
      if (d->cmyk) cmykToRgba(rows[i], w, d->invertedCmyk);
      if (reversed) reversePixels(rows[i], w);
      d->scaler->add(rows[i]);
    }
  }
  d->batch = {};
  d->out = d->scaler->finish();
  d->scaler.reset();
}

// Decodes stored rows straight to their upright place: one bitmap, never a
// second copy to turn. Rows that stay rows are decoded into the bitmap
// itself, which grows with them when they come top down; rows that become
// columns are decoded a few at a time and written across the bitmap's rows,
// as many pixels at once in each as there are rows in hand.
void readJpegRows(JpegDecode* d) {
  const auto w = static_cast<std::size_t>(d->info.output_width);
  const auto h = static_cast<std::size_t>(d->info.output_height);
  const Placement place = placementFor(d->orientation);
  const std::size_t outW = place.transposed ? h : w;
  const std::size_t outH = place.transposed ? w : h;
  // Larger than the size asked on both sides: scaled as it is decoded.
  if (d->scaleToWidth > 0 && d->scaleToHeight > 0 && outW >= static_cast<std::size_t>(d->scaleToWidth) &&
      outH >= static_cast<std::size_t>(d->scaleToHeight) &&
      (outW != static_cast<std::size_t>(d->scaleToWidth) || outH != static_cast<std::size_t>(d->scaleToHeight))) {
    streamJpegRows(d, place);
    return;
  }
  d->out.width = static_cast<int>(outW);
  d->out.height = static_cast<int>(outH);
  const std::size_t stride = outW * 4;
  const bool grows = !place.transposed && !place.mirroredY;
  if (grows) {
    // Memory is taken up only as far as the data goes, and a decode that
    // stops at damage has held no more.
    d->out.rgba.reserve(w * h * 4);
  } else {
    d->out.rgba.resize(w * h * 4);
  }
  // One row into place, turned to RGBA; libjpeg gives none only when its
  // data cannot go on, which a source in memory never says.
  const auto readRow = [&](std::uint8_t* row) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&d->info, rows, 1) != 1) {
      d->failure = "damaged JPEG data";
      std::longjmp(d->err.jump, 1);
    }
    if (d->cmyk) cmykToRgba(row, w, d->invertedCmyk);
  };
  if (!place.transposed) {
    while (d->info.output_scanline < d->info.output_height) {
      const std::size_t sy = d->info.output_scanline;
      const std::size_t y = place.mirroredY ? h - 1 - sy : sy;
      if (grows) d->out.rgba.resize((y + 1) * stride);
      readRow(&d->out.rgba[y * stride]);
      if (place.mirroredX) reversePixels(&d->out.rgba[y * stride], w);
    }
    return;
  }
  // 16 rows: a cache line of pixels in each bitmap row they cross.
  constexpr std::size_t kBatch = 16;
  d->batch.resize(kBatch * w * 4);
  while (d->info.output_scanline < d->info.output_height) {
    const std::size_t first = d->info.output_scanline;
    std::size_t got = 0;
    while (got < kBatch && d->info.output_scanline < d->info.output_height) readRow(&d->batch[got++ * w * 4]);
    // Stored row first + i lands in column first + i, or mirrored.
    for (std::size_t sx = 0; sx < w; ++sx) {
      const std::size_t y = place.mirroredY ? w - 1 - sx : sx;
      std::uint8_t* line = &d->out.rgba[y * stride];
      for (std::size_t i = 0; i < got; ++i) {
        const std::size_t x = place.mirroredX ? h - 1 - (first + i) : first + i;
        std::memcpy(line + x * 4, &d->batch[(i * w + sx) * 4], 4);
      }
    }
  }
}

bool runJpegDecode(JpegDecode* d, const std::vector<std::uint8_t>& data) {
  d->info.err = jpeg_std_error(&d->err.mgr);
  d->err.mgr.error_exit = jpegErrorExit;
  d->err.mgr.emit_message = jpegWarning;
  if (setjmp(d->err.jump)) {
    // A side past libjpeg's own limit ends its header read: the size it read
    // from the frame header names the refusal.
    if (d->info.err->msg_code == JERR_IMAGE_TOO_BIG && d->err.refusal == JpegRefusal::kNone) {
      d->err.refusal = JpegRefusal::kSideOverLimit;
      d->orientation = jpegOrientation(d->info);
      d->fullWidth = static_cast<int>(d->info.image_width);
      d->fullHeight = static_cast<int>(d->info.image_height);
    }
    jpeg_destroy_decompress(&d->info);
    if (!d->failure) d->failure = "damaged JPEG data";
    return false;
  }
  jpeg_create_decompress(&d->info);
  // The header is read no further than a header read reads.
  useCountedSource(&d->info, &d->source, data);
  d->source.limit = ImageCodec::kMaxHeaderBytes;
  d->source.overLimit = JpegRefusal::kHeaderTooLong;
  jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d->info, TRUE);
  d->orientation = jpegOrientation(d->info);
  d->fullWidth = static_cast<int>(d->info.image_width);
  d->fullHeight = static_cast<int>(d->info.image_height);
  if (d->headerOnly) {
    jpeg_destroy_decompress(&d->info);
    return true;
  }
  // Straight into the bitmap's rows, alpha filled in by libjpeg; CMYK,
  // which libjpeg makes no RGB of, as it is, turned to RGBA row by row.
  d->cmyk = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
  d->invertedCmyk = d->cmyk && d->info.saw_Adobe_marker;
  d->info.out_color_space = d->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  d->info.scale_num = 8;
  d->info.scale_denom = 8;
  jpeg_calc_output_dimensions(&d->info);
  if (d->minWidth > 0 || d->minHeight > 0) {
    // Stored sides: the target is in displayed ones.
    const bool swap = swapsSides(d->orientation);
    const auto needW = static_cast<JDIMENSION>(swap ? d->minHeight : d->minWidth);
    const auto needH = static_cast<JDIMENSION>(swap ? d->minWidth : d->minHeight);
    for (unsigned num = 1; num <= 8; ++num) {
      d->info.scale_num = num;
      jpeg_calc_output_dimensions(&d->info);
      if (d->info.output_width >= needW && d->info.output_height >= needH) break;
    }
  }
  // More pixels than one bitmap may hold (the header may also be damaged):
  // the largest of libjpeg's fast scales, 1/2, 1/4 and 1/8, that fits.
  for (unsigned num : {4u, 2u, 1u}) {
    if (sizeAcceptable(d->info.output_width, d->info.output_height)) break;
    if (num >= d->info.scale_num) continue;
    d->info.scale_num = num;
    jpeg_calc_output_dimensions(&d->info);
  }
  if (!sizeAcceptable(d->info.output_width, d->info.output_height)) {
    d->failure = "JPEG image too large";
    std::longjmp(d->err.jump, 1);
  }
  // Scaled down, a photo over the bound with data missing or corrupt would
  // pass for a grey picture: it is decoded only when its data is whole. One
  // whose bytes cannot hold what its header claims is refused before
  // anything is allocated for it. So is one coded arithmetically: that coding
  // writes next to nothing for long runs of its likeliest symbols (libjpeg
  // writes an 8000x8000 grey picture in 125 bytes) and libjpeg reads zeros
  // past the end of its data without a warning, so neither its size nor its
  // decoding can tell a whole picture from a cut one, and the decoding's cost
  // follows the pixels claimed, not the bytes sent.
  if (!sizeAcceptable(d->fullWidth, d->fullHeight)) {
    if (d->info.arith_code) {
      d->err.refusal = JpegRefusal::kArithmeticCoded;
      std::longjmp(d->err.jump, 1);
    }
    if (tooFewBytesForBlocks(d->info, data.size() - d->source.position())) {
      d->err.refusal = JpegRefusal::kTooFewBytes;
      std::longjmp(d->err.jump, 1);
    }
    d->err.refuseDamage = true;
  }
  // A progressive (or component by component) JPEG is held whole as
  // coefficients, two bytes a sample at any scale, and every scan passes over
  // its blocks again, a few milliseconds each for a camera-sized picture
  // however few bytes it takes (arithmetic coding writes a band of nonzero
  // coefficients that repeats in next to no bytes): the memory, the scans and
  // the coefficients they read together are bounded before anything is
  // decoded, the scans read from the bytes.
  if (jpeg_has_multiple_scans(&d->info)) {
    d->coefficientBytes = coefficientBytes(d->info);
    if (d->coefficientBytes > ImageCodec::kMaxCoefficientBytes) {
      d->err.refusal = JpegRefusal::kTooManyCoefficients;
      std::longjmp(d->err.jump, 1);
    }
    d->work = scanWorkOf(data, d->info);
    if (d->work.scans > ImageCodec::kMaxScans) {
      d->err.refusal = JpegRefusal::kTooManyScans;
      std::longjmp(d->err.jump, 1);
    }
    if (d->work.coefficientsRead > ImageCodec::kMaxCoefficientsRead) {
      d->err.refusal = JpegRefusal::kTooMuchScanWork;
      std::longjmp(d->err.jump, 1);
    }
  }
  // What libjpeg does is bounded by the blocks it passes over and the coded
  // bytes it reads, the bytes counted as it reads them.
  for (int c = 0; c < d->info.num_components; ++c) d->blocks += blocksOf(d->info.comp_info[c]);
  const unsigned long long blockWork = d->blocks * ImageCodec::kWorkPerBlock;
  if (blockWork > ImageCodec::kMaxJpegWork) {
    d->err.refusal = JpegRefusal::kTooManyBlocks;
    std::longjmp(d->err.jump, 1);
  }
  const unsigned long long perByte = d->info.arith_code         ? ImageCodec::kWorkPerArithmeticByte
                                     : d->info.progressive_mode ? ImageCodec::kWorkPerProgressiveByte
                                                                : ImageCodec::kWorkPerSequentialByte;
  d->coding = d->info.arith_code ? "an arithmetic-coded" : d->info.progressive_mode ? "a progressive" : "a sequential";
  d->codedBytesAllowed = (ImageCodec::kMaxJpegWork - blockWork) / perByte;
  d->source.limit = d->source.position() + static_cast<std::size_t>(std::min<unsigned long long>(
                                               d->codedBytesAllowed, data.size()));
  d->source.overLimit = JpegRefusal::kTooManyCodedBytes;
  jpeg_start_decompress(&d->info);
  readJpegRows(d);
  jpeg_finish_decompress(&d->info);
  jpeg_destroy_decompress(&d->info);
  return true;
}

struct JpegEncode {
  jpeg_compress_struct info{};
  JpegError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// Where a size-bounded encoding writes: its bytes are kept while they come
// to at most maxBytes; one more is the end of the encoding, whatever is left.
struct BoundedJpegDestination {
  jpeg_destination_mgr mgr{};
  JpegError* err = nullptr;
  std::vector<std::uint8_t> bytes;
  std::size_t maxBytes = 0;
  bool over = false;
  JOCTET chunk[16 * 1024];

  static void init(j_compress_ptr info) {
    auto* d = reinterpret_cast<BoundedJpegDestination*>(info->dest);
    d->mgr.next_output_byte = d->chunk;
    d->mgr.free_in_buffer = sizeof d->chunk;
  }
  void keep(std::size_t n) {
    if (n > maxBytes - std::min(maxBytes, bytes.size())) {
      over = true;
      std::longjmp(err->jump, 1);
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  static boolean empty(j_compress_ptr info) {
    // libjpeg hands over the whole buffer here, whatever free_in_buffer says.
    auto* d = reinterpret_cast<BoundedJpegDestination*>(info->dest);
    d->keep(sizeof d->chunk);
    init(info);
    return TRUE;
  }
  static void term(j_compress_ptr info) {
    auto* d = reinterpret_cast<BoundedJpegDestination*>(info->dest);
    d->keep(sizeof d->chunk - d->mgr.free_in_buffer);
  }
};

bool runJpegEncode(JpegEncode* e, int width, int height, const std::uint8_t* rgba, int quality,
                   BoundedJpegDestination* bounded = nullptr) {
  e->info.err = jpeg_std_error(&e->err.mgr);
  e->err.mgr.error_exit = jpegErrorExit;
  e->err.mgr.emit_message = jpegSilence;
  if (setjmp(e->err.jump)) {
    jpeg_destroy_compress(&e->info);
    return false;
  }
  jpeg_create_compress(&e->info);
  if (bounded) {
    bounded->err = &e->err;
    bounded->mgr.init_destination = BoundedJpegDestination::init;
    bounded->mgr.empty_output_buffer = BoundedJpegDestination::empty;
    bounded->mgr.term_destination = BoundedJpegDestination::term;
    e->info.dest = &bounded->mgr;
  } else {
    jpeg_mem_dest(&e->info, &e->buffer, &e->size);
  }
  e->info.image_width = static_cast<JDIMENSION>(width);
  e->info.image_height = static_cast<JDIMENSION>(height);
  // The bitmap's rows as they are; libjpeg skips the alpha.
  e->info.input_components = 4;
  e->info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, quality, TRUE);
  jpeg_start_compress(&e->info, TRUE);
  const auto w = static_cast<std::size_t>(width);
  while (e->info.next_scanline < e->info.image_height) {
    // libjpeg reads the row and never writes it.
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(&rgba[static_cast<std::size_t>(e->info.next_scanline) * w * 4])};
    jpeg_write_scanlines(&e->info, rows, 1);
  }
  jpeg_finish_compress(&e->info);
  jpeg_destroy_compress(&e->info);
  return true;
}

std::string refusalText(JpegRefusal refusal, std::size_t bytes, const JpegDecode& d) {
  switch (refusal) {
    case JpegRefusal::kTooFewBytes:
      return "its " + std::to_string(bytes) + " bytes are too few for that size";
    case JpegRefusal::kArithmeticCoded:
      return "it is arithmetic-coded, which is decoded up to " + std::to_string(ImageCodec::kMaxDecodedPixels) +
             " pixels only";
    case JpegRefusal::kTooManyScans:
      return "its " + std::to_string(d.work.scans) + " scans are more than " + std::to_string(ImageCodec::kMaxScans);
    case JpegRefusal::kTooMuchScanWork:
      return "its " + std::to_string(d.work.scans) + " scans read " + std::to_string(d.work.coefficientsRead) +
             " coefficients (" + std::to_string(ImageCodec::kScanBlockFloor) + " a block at least), more than " +
             std::to_string(ImageCodec::kMaxCoefficientsRead);
    case JpegRefusal::kTooManyCoefficients:
      return "its scans need " + std::to_string(d.coefficientBytes) + " bytes of coefficients, more than " +
             std::to_string(ImageCodec::kMaxCoefficientBytes);
    case JpegRefusal::kHeaderTooLong:
      return "its header goes on past " + std::to_string(ImageCodec::kMaxHeaderBytes) + " bytes";
    case JpegRefusal::kTooManyBlocks:
      return "its " + std::to_string(d.blocks) + " blocks are more than " +
             std::to_string(ImageCodec::kMaxJpegWork / ImageCodec::kWorkPerBlock);
    case JpegRefusal::kTooManyCodedBytes:
      return "its coded data goes on past " + std::to_string(d.codedBytesAllowed) + " bytes, the most read of " +
             d.coding + " JPEG of " + std::to_string(d.blocks) + " blocks";
    case JpegRefusal::kSideOverLimit:
      return "over the bound of " + std::to_string(JPEG_MAX_DIMENSION) + " pixels a side";
    case JpegRefusal::kEndsEarly:
      return "its data ends early";
    case JpegRefusal::kCorrupt:
    case JpegRefusal::kNone:
      break;
  }
  return "its data is damaged";
}

Result<Bitmap> decodeJpeg(const std::vector<std::uint8_t>& data, int minWidth, int minHeight, bool scaled) {
  auto d = std::make_unique<JpegDecode>();
  d->minWidth = minWidth;
  d->minHeight = minHeight;
  if (scaled) {
    d->scaleToWidth = minWidth;
    d->scaleToHeight = minHeight;
  }
  if (runJpegDecode(d.get(), data)) return std::move(d->out);
  const bool swap = swapsSides(d->orientation);
  // A header too damaged to read has no size to tell.
  const std::string what = d->fullWidth > 0 ? "JPEG image of " +
                                                  sizeText(swap ? d->fullHeight : d->fullWidth,
                                                           swap ? d->fullWidth : d->fullHeight) +
                                                  " pixels"
                                            : std::string("JPEG image");
  std::string reason = refusalText(d->err.refusal, data.size(), *d);
  if (d->err.refusal == JpegRefusal::kNone && d->err.message[0] != '\0') reason += " (" + std::string(d->err.message) + ")";
  const std::string why = what + " not decoded: " + reason;
  LogWarning(why);
  return Status::Corruption(why);
}

struct PngEncode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* e = static_cast<PngEncode*>(png_get_io_ptr(png));
  e->bytes.insert(e->bytes.end(), data, data + length);
}

void pngFlush(png_structp) {}

bool runPngEncode(PngEncode* e, int width, int height, const std::uint8_t* rgba) {
  e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!e->png) return false;
  e->info = png_create_info_struct(e->png);
  if (!e->info) return false;
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_set_write_fn(e->png, e, pngWrite, pngFlush);
  png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(e->png, 3);
  png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(e->png, e->info);
  const auto stride = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    png_write_row(e->png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * stride]));
  }
  png_write_end(e->png, nullptr);
  return true;
}

bool pixelsWellFormed(int width, int height, std::size_t bytes) {
  return width > 0 && height > 0 && bytes == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// A PNG read through libpng's progressive reader, the whole file handed to
// it at once. That reader inflates no more than one row's worth past the
// last row (the sequential one inflates whatever follows, however much), and
// ancillary chunks other than transparency are passed over unread: their
// compressed text or profiles never change a pixel here. Everything touched
// after setjmp lives here, reached through a pointer.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  BlockAverager* into = nullptr;
  png_uint_32 width = 0;
  bool interlaced = false;
  bool rowsKnown = false;
  unsigned long long rowsLeft = 0;  // of every pass
  bool dataPastRows = false;
};

// libpng's errors end the read (without printing); of its warnings, only
// the one of data going on past the last row counts.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp png, png_const_charp message) {
  // "Extra compressed data in IDAT", "Extra compression data in IDAT".
  constexpr char kPastRows[] = "Extra compress";
  auto* r = static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (r && std::strncmp(message, kPastRows, sizeof kPastRows - 1) == 0) r->dataPastRows = true;
}

// The header is read: every kind of PNG is asked for as 8-bit RGBA, and the
// rows to come are counted, an interlaced picture's passes as libpng makes
// them (it skips an empty one).
void pngInfoRead(png_structp png, png_infop info) {
  auto* r = static_cast<PngRead*>(png_get_progressive_ptr(png));
  png_set_expand(png);  // palette and low depths to 8 bits, transparency to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) png_error(png, "not read as 8-bit RGBA");
  r->width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  r->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!r->interlaced) {
    r->rowsLeft = height;
  } else {
    for (int pass = 0; pass < 7; ++pass) {
      if (PNG_PASS_COLS(r->width, pass) != 0) r->rowsLeft += PNG_PASS_ROWS(height, pass);
    }
  }
  r->rowsKnown = true;
}

// A row, handed to `into`: an interlaced picture's passes as
// they come, their pixels placed where they belong.
void pngRowRead(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  auto* r = static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (row == nullptr || r->rowsLeft == 0) return;
  --r->rowsLeft;
  if (!r->interlaced) {
    r->into->add(static_cast<int>(rowNumber), 0, 1, row, static_cast<int>(r->width));
    return;
  }
  r->into->add(static_cast<int>(PNG_ROW_FROM_PASS_ROW(rowNumber, pass)), static_cast<int>(PNG_PASS_START_COL(pass)),
               1 << PNG_PASS_COL_SHIFT(pass), row, static_cast<int>(PNG_PASS_COLS(r->width, pass)));
}

// False when libpng finds damage, as soon as it finds it.
bool runPngRead(PngRead* r, const std::vector<std::uint8_t>& data) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_progressive_read_fn(r->png, r, pngInfoRead, pngRowRead, nullptr);
  // libpng reads the bytes and never writes them.
  png_process_data(r->png, r->info, const_cast<png_bytep>(data.data()), data.size());
  return true;
}

// How a PNG was read: whole, its data ending before its last row, or
// damaged; and whether its data went on past its last row.
enum class PngFault { kNone, kEndsEarly, kDamaged };
struct PngOutcome {
  PngFault fault = PngFault::kNone;
  bool dataPastRows = false;
};

PngOutcome readPng(const std::vector<std::uint8_t>& data, BlockAverager* into) {
  auto r = std::make_unique<PngRead>();
  r->into = into;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!r->png) return {PngFault::kDamaged};
  r->info = png_create_info_struct(r->png);
  const bool ran = r->info && runPngRead(r.get(), data);
  png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
  if (!ran) return {PngFault::kDamaged};
  if (!r->rowsKnown || r->rowsLeft > 0) return {PngFault::kEndsEarly};
  return {PngFault::kNone, r->dataPastRows};
}

// Rows are shrunk into the picture as they are read, so a thumbnail holds
// the thumbnail and a row or two, and a PNG whose data ends early or is
// damaged is refused, with a log line, having cost what its bytes held. The
// data is inflated once: an interlaced picture's passes each cover the whole
// picture, so its output is held from the start. Data past the last row is
// not read; the picture is shown, with a log line.
Result<Bitmap> decodePng(const std::vector<std::uint8_t>& data, const ImageInfo& info, int minWidth,
                         int minHeight, bool scaled) {
  constexpr std::size_t kInterlaceAt = 28;  // IHDR's last byte
  const bool interlaced = data.size() > kInterlaceAt && data[kInterlaceAt] != 0;
  BlockAverager averager(info.width, info.height,
                         BlockAverager::factorFor(info.width, info.height, minWidth, minHeight), !interlaced,
                         scaled ? minWidth : 0, scaled ? minHeight : 0);
  const PngOutcome read = readPng(data, &averager);
  if (read.fault == PngFault::kNone) {
    if (read.dataPastRows) {
      LogWarning("PNG image of " + sizeText(info.width, info.height) +
                 " pixels: its data goes on past its last row; the rest was not read");
    }
    return averager.finish();
  }
  const std::string why = "PNG image of " + sizeText(info.width, info.height) + " pixels not decoded: its data " +
                          (read.fault == PngFault::kEndsEarly ? "ends early" : "is damaged");
  LogWarning(why);
  return Status::Corruption(why);
}

// The bits of one stored pixel of a PNG, from its header (read whole by
// readInfo): 0 for a colour type libpng refuses.
unsigned long long pngBitsPerPixel(const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kDepthAt = 24;
  constexpr std::size_t kColourTypeAt = 25;
  if (data.size() <= kColourTypeAt) return 0;
  unsigned long long channels = 0;
  switch (data[kColourTypeAt]) {
    case 0: case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 2: channels = 3; break;
    case 6: channels = 4; break;
    default: return 0;
  }
  return channels * data[kDepthAt];
}

// The bytes of a PNG's rows as stored, filter bytes left out: 0 for a
// colour type libpng refuses.
unsigned long long pngSampleBytes(const std::vector<std::uint8_t>& data, const ImageInfo& info) {
  const unsigned long long bitsPerRow = static_cast<unsigned long long>(info.width) * pngBitsPerPixel(data);
  return (bitsPerRow + 7) / 8 * static_cast<unsigned long long>(info.height);
}

// The most bytes deflate gives for one it reads: a 258-byte match coded in
// two bits, a one-bit length code and a one-bit distance code.
constexpr unsigned long long kMostInflatedPerByte = 1032;

// The bytes a PNG's rows inflate to, each with its filter byte: every pass
// of an interlaced one as libpng reads them (an empty pass has no rows).
// 0 for a colour type libpng refuses.
unsigned long long pngInflatedRowBytes(const std::vector<std::uint8_t>& data, const ImageInfo& info) {
  constexpr std::size_t kInterlaceAt = 28;
  const unsigned long long bitsPerPixel = pngBitsPerPixel(data);
  if (bitsPerPixel == 0) return 0;
  const auto w = static_cast<png_uint_32>(info.width);
  const auto h = static_cast<png_uint_32>(info.height);
  const auto rowBytes = [&](unsigned long long cols) { return (cols * bitsPerPixel + 7) / 8 + 1; };
  if (data.size() <= kInterlaceAt || data[kInterlaceAt] == 0) return rowBytes(w) * h;
  unsigned long long bytes = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const unsigned long long cols = PNG_PASS_COLS(w, pass);
    if (cols != 0) bytes += rowBytes(cols) * PNG_PASS_ROWS(h, pass);
  }
  return bytes;
}

// The bytes of compressed rows a PNG's file holds: its IDAT chunks' data,
// as far as the file goes, up to IEND.
unsigned long long pngCompressedBytes(const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kChunkHead = 8;  // length, type
  constexpr std::size_t kCrc = 4;
  std::size_t at = 8;  // past the signature
  unsigned long long bytes = 0;
  while (at <= data.size() && data.size() - at >= kChunkHead) {
    const std::uint64_t length = readTiff(&data[at], true, 4);
    const std::uint8_t* type = &data[at + 4];
    at += kChunkHead;
    const std::uint64_t present = std::min<std::uint64_t>(length, data.size() - at);
    if (std::memcmp(type, "IDAT", 4) == 0) bytes += present;
    if (std::memcmp(type, "IEND", 4) == 0 || present < length) break;
    at += static_cast<std::size_t>(length);
    if (data.size() - at < kCrc) break;
    at += kCrc;
  }
  return bytes;
}

// libpng's own limits on a side (its user limits, which it refuses past in
// the header as damage); the header's sides are read as libpng reads them.
constexpr long long kMaxPngWidth = PNG_USER_WIDTH_MAX;
constexpr long long kMaxPngHeight = PNG_USER_HEIGHT_MAX;

// Whether libpng takes the IHDR chunk as sound before it checks the sides
// in it: 13 bytes long and its CRC right. Otherwise libpng calls the file
// damaged, and so does the side check.
bool pngHeaderChunkSound(const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kLengthAt = 8, kTypeAt = 12, kDataBytes = 13;
  constexpr std::size_t kCrcAt = kTypeAt + 4 + kDataBytes;
  if (data.size() < kCrcAt + 4) return false;
  if (readTiff(&data[kLengthAt], true, 4) != kDataBytes) return false;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), &data[kTypeAt], 4 + kDataBytes);
  return readTiff(&data[kCrcAt], true, 4) == crc;
}

bool isGif(const std::vector<std::uint8_t>& data) {
  return data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

}  // namespace

bool ImageCodec::isJpeg(const std::vector<std::uint8_t>& data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool ImageCodec::isPng(const std::vector<std::uint8_t>& data) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

Result<Bitmap> ImageCodec::decode(const std::vector<std::uint8_t>& data) { return decode(data, 0, 0); }

Result<Bitmap> ImageCodec::decode(const std::vector<std::uint8_t>& data, int minWidth, int minHeight) {
  return decodeAt(data, minWidth, minHeight, false);
}

Result<Bitmap> ImageCodec::decodeScaled(const std::vector<std::uint8_t>& data, int width, int height) {
  if (width <= 0 || height <= 0) return decode(data);
  return decodeAt(data, width, height, true);
}

Result<Bitmap> ImageCodec::decodeAt(const std::vector<std::uint8_t>& data, int minWidth, int minHeight, bool scaled) {
  minWidth = std::max(minWidth, 0);
  minHeight = std::max(minHeight, 0);
  // Every refusal says why in one line.
  if (isJpeg(data)) return decodeJpeg(data, minWidth, minHeight, scaled);
  if (!isPng(data) && !isGif(data)) {
    const std::string why = "image not decoded: its " + std::to_string(data.size()) +
                            " bytes are no JPEG, PNG or GIF";
    LogWarning(why);
    return Status::InvalidArgument(why);
  }
  auto info = readInfo(data);
  if (!info.ok()) {
    const std::string why = std::string(isPng(data) ? "PNG" : "GIF") + " image not decoded: " + info.status().message();
    LogWarning(why);
    return Status::Corruption(why);
  }
  const char* kind = info->kind == ImageKind::kPng ? "PNG image of " : "GIF image of ";
  const auto refused = [&](const Status& status) {
    const std::string why = kind + sizeText(info->width, info->height) + " pixels not decoded: " + status.message();
    LogWarning(why);
    return status.IsInvalidArgument() ? Status::InvalidArgument(why) : Status::Corruption(why);
  };
  if (!sizeAcceptable(info->width, info->height)) {
    return refused(Status::InvalidArgument("over the bound of " + std::to_string(kMaxDecodedPixels) + " pixels"));
  }
  if (info->kind == ImageKind::kPng && (info->width > kMaxPngWidth || info->height > kMaxPngHeight) &&
      pngHeaderChunkSound(data)) {
    return refused(Status::InvalidArgument("over the bound of " + std::to_string(std::max(kMaxPngWidth, kMaxPngHeight)) +
                                           " pixels a side"));
  }
  if (info->kind == ImageKind::kPng) {
    const unsigned long long sampleBytes = pngSampleBytes(data, *info);
    if (sampleBytes > kMaxPngSampleBytes) {
      return refused(Status::InvalidArgument("its rows take " + std::to_string(sampleBytes) + " bytes, more than " +
                                             std::to_string(kMaxPngSampleBytes)));
    }
    // Data too short to inflate to its rows ends early, whatever it holds:
    // refused before anything is made for the picture (an interlaced one's
    // is made whole at its first pixel).
    if (pngCompressedBytes(data) * kMostInflatedPerByte < pngInflatedRowBytes(data, *info)) {
      return refused(Status::Corruption("its data ends early"));
    }
    return decodePng(data, *info, minWidth, minHeight, scaled);
  }
  auto source = ImageSource::createWithData(data, 1);
  if (!source.ok()) return refused(source.status());
  auto frames = std::move(*source).takeFrames();
  if (frames.empty()) return refused(Status::Corruption("it has no frame"));
  // The frame's pixels move into the bitmap: one full-size copy at a time.
  Bitmap frame{frames[0].width, frames[0].height, std::move(frames[0].rgba)};
  if (scaled && frame.width >= minWidth && frame.height >= minHeight &&
      (frame.width != minWidth || frame.height != minHeight)) {
    return BitmapScaler::resized(frame, minWidth, minHeight);
  }
  return frame;
}

Result<ImageInfo> ImageCodec::readInfo(const std::vector<std::uint8_t>& data) {
  if (isJpeg(data)) {
    auto d = std::make_unique<JpegDecode>();
    d->headerOnly = true;
    if (!runJpegDecode(d.get(), data)) {
      if (d->err.refusal == JpegRefusal::kHeaderTooLong) return Status::ResourceExhausted(refusalText(d->err.refusal, data.size(), *d));
      if (d->err.refusal != JpegRefusal::kSideOverLimit) return Status::Corruption(d->failure);
    }
    const bool swap = swapsSides(d->orientation);
    return ImageInfo{ImageKind::kJpeg, swap ? d->fullHeight : d->fullWidth, swap ? d->fullWidth : d->fullHeight,
                     d->orientation};
  }
  if (isPng(data)) {
    // The first chunk is IHDR: length, type, width, height (big-endian).
    if (data.size() < 24 || std::memcmp(&data[12], "IHDR", 4) != 0) return Status::Corruption("its header is damaged");
    const auto w = readTiff(&data[16], true, 4);
    const auto h = readTiff(&data[20], true, 4);
    // The declared size, however large: reading it allocates nothing.
    constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;  // the format's limit
    if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) return Status::Corruption("its header gives a size out of range");
    return ImageInfo{ImageKind::kPng, static_cast<int>(w), static_cast<int>(h), 1};
  }
  if (isGif(data)) {
    if (data.size() < 10) return Status::Corruption("its header is damaged");
    return ImageInfo{ImageKind::kGif, static_cast<int>(readTiff(&data[6], false, 2)),
                     static_cast<int>(readTiff(&data[8], false, 2)), 1};
  }
  return Status::InvalidArgument("not an image");
}

Result<std::vector<std::uint8_t>> ImageCodec::encodePng(const Bitmap& bitmap) {
  return encodePng(bitmap.width, bitmap.height, bitmap.rgba);
}

Result<std::vector<std::uint8_t>> ImageCodec::encodePng(int width, int height, std::span<const std::uint8_t> rgba) {
  if (!pixelsWellFormed(width, height, rgba.size())) {
    return Status::InvalidArgument("bitmap size does not match its pixels");
  }
  auto e = std::make_unique<PngEncode>();
  const bool ok = runPngEncode(e.get(), width, height, rgba.data());
  png_destroy_write_struct(e->png ? &e->png : nullptr, e->info ? &e->info : nullptr);
  if (!ok) return Status::Internal("PNG encoding failed");
  return std::move(e->bytes);
}

Result<std::vector<std::uint8_t>> ImageCodec::encodeJpeg(const Bitmap& bitmap, int quality) {
  return encodeJpeg(bitmap.width, bitmap.height, bitmap.rgba, quality);
}

Result<std::vector<std::uint8_t>> ImageCodec::encodeJpeg(int width, int height, std::span<const std::uint8_t> rgba,
                                                          int quality) {
  if (!pixelsWellFormed(width, height, rgba.size())) {
    return Status::InvalidArgument("bitmap size does not match its pixels");
  }
  if (quality < 1 || quality > 100) return Status::InvalidArgument("JPEG quality must be 1...100");
  JpegEncode e;
  bool ok = runJpegEncode(&e, width, height, rgba.data(), quality);
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(e.buffer, e.buffer + e.size);
  std::free(e.buffer);
  if (!ok) return Status::Internal("JPEG encoding failed");
  return bytes;
}

std::uint64_t ImageCodec::fewestJpegBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // libjpeg's defaults code each 16x16 MCU as four luma blocks and one of
  // each chroma with the standard Huffman tables. A luma block takes at least
  // its DC's shortest code (2 bits) and the end-of-block code (4 bits); a
  // block that ends without one lists at least four symbols of 3 bits or
  // more. A chroma block takes at least 2 + 2 bits. 4 * 6 + 2 * 4 bits.
  const auto across = (static_cast<std::uint64_t>(width) + 15) / 16;
  const auto down = (static_cast<std::uint64_t>(height) + 15) / 16;
  return across * down * 4;
}

Result<std::vector<std::uint8_t>> ImageCodec::encodeJpeg(int width, int height, std::span<const std::uint8_t> rgba,
                                                          int quality, std::size_t maxBytes) {
  if (!pixelsWellFormed(width, height, rgba.size())) {
    return Status::InvalidArgument("bitmap size does not match its pixels");
  }
  if (quality < 1 || quality > 100) return Status::InvalidArgument("JPEG quality must be 1...100");
  const auto tooLarge = [maxBytes] {
    return Status::ResourceExhausted("the JPEG takes more than " + std::to_string(maxBytes) + " bytes");
  };
  if (fewestJpegBytes(width, height) > maxBytes) return tooLarge();
  JpegEncode e;
  auto bounded = std::make_unique<BoundedJpegDestination>();
  bounded->maxBytes = maxBytes;
  const bool ok = runJpegEncode(&e, width, height, rgba.data(), quality, bounded.get());
  if (bounded->over) return tooLarge();
  if (!ok) return Status::Internal("JPEG encoding failed");
  return std::move(bounded->bytes);
}

}  // namespace platform
