// Scaled decoding against the plain way for files laid out as other
// encoders lay them out: JPEGs of every chroma sampling, CMYK and YCCK,
// with restart intervals, one pixel thin, cut short or claiming rows they
// lack; PNGs of every colour type and depth, long and thin, whole and cut.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"
#include "tests/support/PlainScaler.h"

namespace scaled_decoding_layouts_test {
namespace {

using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::ImageCodec;

// The luma factors are relative to chroma at 1x1, so 2x2 stores one chroma sample for every four
// pixels and 4x1 one for every four in a row.
struct Layout {
  int lumaH, lumaV;  // the luma's sampling factors, chroma at 1x1
  int restartRows;   // 0: none
};

// Holds what one compression needs in one place: info keeps a pointer to err, so both must live
// equally long. The null buffer and zero size make jpeg_mem_dest allocate its own memory. There is
// no destructor; encoded() releases everything by hand.
struct Encoder {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

std::vector<std::uint8_t> encoded(const Bitmap& b, const Layout& layout) {
  Encoder e;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors through it.
  e.info.err = jpeg_std_error(&e.err);
  jpeg_create_compress(&e.info);
  jpeg_mem_dest(&e.info, &e.buffer, &e.size);
  e.info.image_width = static_cast<JDIMENSION>(b.width);
  e.info.image_height = static_cast<JDIMENSION>(b.height);
  // Four components match the RGBA rows of a Bitmap; JPEG has no alpha, so the fourth byte is
  // skipped.
  e.info.input_components = 4;
  e.info.in_color_space = JCS_EXT_RGBA;
  // The defaults follow from in_color_space, so that is set first. This call also allocates
  // comp_info and resets the sampling factors and restart interval, so the layout's own values
  // must come after it.
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, 90, TRUE);
  e.info.comp_info[0].h_samp_factor = layout.lumaH;
  e.info.comp_info[0].v_samp_factor = layout.lumaV;
  // Counted in rows of MCUs, not pixels: at 2x2 an MCU is 16 pixels wide, so a 131 pixel wide
  // picture has 9 in a row, and one restart row means a marker after every 9 MCUs.
  e.info.restart_in_rows = layout.restartRows;
  jpeg_start_compress(&e.info, TRUE);
  while (e.info.next_scanline < e.info.image_height) {
    // libjpeg wants a non-const row but only reads it. Each write advances next_scanline, which
    // ends the loop.
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(&b.rgba[static_cast<std::size_t>(e.info.next_scanline) * b.width * 4])};
    jpeg_write_scanlines(&e.info, rows, 1);
  }
  // The buffer may be reallocated while rows are written; its final address and size are stored
  // only here, so the copy below has to wait for it.
  jpeg_finish_compress(&e.info);
  jpeg_destroy_compress(&e.info);
  std::vector<std::uint8_t> out(e.buffer, e.buffer + e.size);
  // Memory from jpeg_mem_dest belongs to the caller, and jpeg_destroy_compress leaves it alone.
  std::free(e.buffer);
  return out;
}

// Gives the reference picture: decode whole for the size, then scale with the plain scaler. A
// refused file sets ok to false and gives an empty bitmap, so the caller can tell refusal from a
// picture.
Bitmap plainlyScaled(const std::vector<std::uint8_t>& bytes, int width, int height, bool* ok) {
  auto decoded = ImageCodec::decode(bytes, width, height);
  *ok = decoded.ok();
  if (!decoded.ok()) return {};
  // A decode that is short on either side is handed back as it came, never grown.
  if (decoded->width < width || decoded->height < height) return std::move(*decoded);
  return facility_test::PlainScaler::resized(*decoded, width, height);
}

// Checks decodeScaled against plainlyScaled at four sizes. The header must be readable even in a
// cut file. A failed ASSERT leaves only this helper, and the calling test goes on to its next
// file.
void expectPlain(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto info = ImageCodec::readInfo(bytes);
  ASSERT_TRUE(info.ok()) << name;
  const int w = info->width, h = info->height;
  // For 131x77 these are 78x46, 14x8, 130x25 and 1x1: moderate, strong, very uneven and total
  // shrinking. The max keeps thin pictures from asking for a side of 0.
  const std::pair<int, int> targets[] = {{std::max(1, w * 3 / 5), std::max(1, h * 3 / 5)},
                                         {std::max(1, w / 9), std::max(1, h / 9)},
                                         {std::max(1, w - 1), std::max(1, h / 3)},
                                         {1, 1}};
  for (const auto& [tw, th] : targets) {
    SCOPED_TRACE(name + " for " + std::to_string(tw) + "x" + std::to_string(th));
    bool plainOk = false;
    const Bitmap plain = plainlyScaled(bytes, tw, th, &plainOk);
    auto got = ImageCodec::decodeScaled(bytes, tw, th);
    // A file refused one way must be refused the other way too; only then is there nothing to
    // compare.
    ASSERT_EQ(got.ok(), plainOk);
    if (!plainOk) continue;
    ASSERT_EQ(got->width, plain.width);
    ASSERT_EQ(got->height, plain.height);
    EXPECT_TRUE(got->rgba == plain.rgba);
  }
}

TEST(ScaledDecodingLayoutsTest, EverySamplingAndRestartIntervalGivesThePlainBytes) {
  const Layout layouts[] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 1}, {4, 1, 0}, {1, 4, 3}, {4, 2, 2}};
  unsigned seed = 7;
  for (const Layout& layout : layouts) {
    // No side is a multiple of 8, so the last blocks on the right and at the bottom are partly
    // filled.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{131, 77}, {45, 203}}) {
      const auto stored = encoded(PhotoFixture::photoLike(w, h, seed++), layout);
      for (int orientation = 1; orientation <= 8; ++orientation) {
        expectPlain(std::to_string(layout.lumaH) + "x" + std::to_string(layout.lumaV) + " restart " +
                        std::to_string(layout.restartRows) + " " + std::to_string(w) + "x" + std::to_string(h) +
                        " orientation " + std::to_string(orientation),
                    PhotoFixture::oriented(stored, orientation));
      }
    }
  }
}

TEST(ScaledDecodingLayoutsTest, CmykOfEveryFormAndOrientationGivesThePlainBytes) {
  const facility_test::Cmyk inks[4] = {{10, 200, 30, 5}, {200, 10, 40, 60}, {0, 0, 0, 0}, {90, 90, 90, 90}};
  using Form = PhotoFixture::CmykForm;
  for (const Form form : {Form::kAdobe, Form::kAdobeYcck, Form::kPlain}) {
    const auto stored = PhotoFixture::cmykJpeg(131, 77, {inks[0], inks[1], inks[2], inks[3]}, form);
    ASSERT_FALSE(stored.empty());
    for (int orientation = 1; orientation <= 8; ++orientation) {
      expectPlain("CMYK form " + std::to_string(static_cast<int>(form)) + " orientation " +
                      std::to_string(orientation),
                  PhotoFixture::oriented(stored, orientation));
    }
  }
}

TEST(ScaledDecodingLayoutsTest, ThinLinesGiveThePlainBytes) {
  unsigned seed = 30;
  // In a one pixel side every target is clamped to 1: 5000x1 is asked for at 3000x1, 555x1, 4999x1
  // and 1x1.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 300}, {300, 1}, {5000, 1}, {1, 5000}, {2, 2}}) {
    const auto stored = PhotoFixture::jpeg(PhotoFixture::photoLike(w, h, seed++), 90);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      expectPlain(std::to_string(w) + "x" + std::to_string(h) + " orientation " + std::to_string(orientation),
                  PhotoFixture::oriented(stored, orientation));
    }
  }
}

TEST(ScaledDecodingLayoutsTest, AFileCutShortGivesWhatThePlainWayGives) {
  // A header claiming more rows than the data holds, and one claiming none
  // (a height given later, which libjpeg refuses).
  const auto small = PhotoFixture::jpeg(PhotoFixture::photoLike(120, 90, 4), 90);
  for (int orientation : {1, 6}) {
    expectPlain("claiming 120x2000 orientation " + std::to_string(orientation),
                PhotoFixture::oriented(PhotoFixture::claimingSize(small, 120, 2000), orientation));
  }
  const auto noHeight = PhotoFixture::claimingSize(small, 120, 0);
  EXPECT_FALSE(ImageCodec::decodeScaled(noHeight, 60, 1).ok());
  EXPECT_FALSE(ImageCodec::decode(noHeight).ok());
  const auto whole = PhotoFixture::jpeg(PhotoFixture::photoLike(333, 251, 3), 90);
  // A progressive file spreads the picture over several scans, so a cut can cost detail
  // everywhere, where a baseline one loses its last rows.
  const auto progressive = PhotoFixture::recoded(whole, PhotoFixture::Coding::kProgressive);
  for (const auto* source : {&whole, &progressive}) {
    for (int orientation : {1, 3, 6, 8}) {
      const auto stored = PhotoFixture::oriented(*source, orientation);
      // The shares run from a cut early in the data to one that drops just the last thousandth.
      for (const double kept : {0.2, 0.5, 0.9, 0.999}) {
        std::vector<std::uint8_t> cut(stored.begin(), stored.begin() + static_cast<long>(stored.size() * kept));
        expectPlain((source == &whole ? "baseline" : "progressive") + std::string(" orientation ") +
                        std::to_string(orientation) + " kept " + std::to_string(kept),
                    cut);
      }
    }
  }
}

TEST(ScaledDecodingLayoutsTest, PngsOfEveryDepthAndColourTypeGiveThePlainBytes) {
  struct Kind {
    int colourType, bitDepth;
  };
  const Kind kinds[] = {{0, 1}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 16}};
  unsigned seed = 90;
  for (const Kind& k : kinds) {
    for (const bool interlaced : {false, true}) {
      for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1200, 3}, {3, 1200}, {97, 61}}) {
        // Transparency follows the seed's parity. Each kind uses six seeds, so a size that has it
        // without interlacing lacks it with interlacing, and the other way round. The seed moves
        // on only in the next statement.
        PhotoFixture::PngKind kind{k.colourType, k.bitDepth, interlaced, seed % 2 == 0, false};
        const auto bytes = PhotoFixture::png(kind, w, h, seed++);
        const std::string name = "type " + std::to_string(k.colourType) + " depth " + std::to_string(k.bitDepth) +
                                 (interlaced ? " interlaced " : " ") + std::to_string(w) + "x" + std::to_string(h);
        expectPlain(name, bytes);
        // Whether a cut PNG is refused or shown is not fixed here, only that both ways agree.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3));
        expectPlain(name + " cut", cut);
      }
    }
  }
}

}  // namespace
}  // namespace scaled_decoding_layouts_test
