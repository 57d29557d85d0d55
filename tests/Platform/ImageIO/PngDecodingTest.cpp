// PNG decoding against libpng's own whole-picture reader, and what a PNG's
// data past its last row costs.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "tests/support/PhotoFixture.h"

namespace png_decoding_test {
namespace {

using facility_test::PhotoFixture;
using platform::Bitmap;
using platform::ImageCodec;

struct PlainRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Bitmap out;
};

void plainError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void plainWarning(png_structp, png_const_charp) {}

struct PlainSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

void plainReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<PlainSource*>(png_get_io_ptr(png));
  if (s->bytes->size() - s->at < length) png_error(png, "ends early");
  std::copy_n(s->bytes->begin() + static_cast<std::ptrdiff_t>(s->at), length, out);
  s->at += length;
}

bool runPlainRead(PlainRead* r, PlainSource* source) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, source, plainReadBytes);
  png_read_info(r->png, r->info);
  png_set_expand(r->png);
  png_set_scale_16(r->png);
  png_set_gray_to_rgb(r->png);
  png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->out.width = static_cast<int>(png_get_image_width(r->png, r->info));
  r->out.height = static_cast<int>(png_get_image_height(r->png, r->info));
  r->out.rgba.resize(static_cast<std::size_t>(r->out.width) * static_cast<std::size_t>(r->out.height) * 4);
  std::vector<png_bytep> rows;
  for (int y = 0; y < r->out.height; ++y) {
    rows.push_back(&r->out.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(r->out.width) * 4]);
  }
  png_read_image(r->png, rows.data());
  png_read_end(r->png, nullptr);
  return true;
}

// The plain way: libpng's sequential reader, the whole picture at once,
// with the same transforms to 8-bit RGBA.
Bitmap plainPngRead(const std::vector<std::uint8_t>& bytes) {
  auto r = std::make_unique<PlainRead>();
  PlainSource source{&bytes};
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, plainError, plainWarning);
  r->info = png_create_info_struct(r->png);
  const bool ok = runPlainRead(r.get(), &source);
  png_destroy_read_struct(&r->png, &r->info, nullptr);
  return ok ? std::move(r->out) : Bitmap{};
}

// Every colour type at every depth it allows, with and without
// transparency, interlaced or not, at sizes where passes are empty or
// partial, with ancillary chunks a reader could act on: the same pixels as
// libpng's own reader gives.
TEST(PngDecodingTest, EveryKindOfPngDecodesToThePixelsLibpngsOwnReaderGives) {
  struct Kind {
    int colourType;
    std::vector<int> depths;
  };
  const Kind kinds[] = {
      {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
      {PNG_COLOR_TYPE_GA, {8, 16}},           {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {9, 7}, {33, 17}};
  unsigned seed = 1;
  for (const Kind& k : kinds) {
    for (int depth : k.depths) {
      for (bool interlaced : {false, true}) {
        for (bool transparency : {false, true}) {
          // Alpha channels take no tRNS chunk.
          if (transparency && (k.colourType & PNG_COLOR_MASK_ALPHA)) continue;
          for (const auto& [w, h] : sizes) {
            const PhotoFixture::PngKind kind{k.colourType, depth, interlaced, transparency, seed % 2 == 0};
            SCOPED_TRACE("colour type " + std::to_string(k.colourType) + ", depth " + std::to_string(depth) +
                         (interlaced ? ", interlaced" : "") + (transparency ? ", tRNS" : "") + ", " +
                         std::to_string(w) + "x" + std::to_string(h));
            const auto bytes = PhotoFixture::png(kind, w, h, seed++);
            ASSERT_FALSE(bytes.empty());
            const Bitmap expected = plainPngRead(bytes);
            ASSERT_EQ(expected.width, w);
            auto out = ImageCodec::decode(bytes);
            ASSERT_TRUE(out.ok()) << out.status().message();
            EXPECT_EQ(out->width, w);
            EXPECT_EQ(out->height, h);
            EXPECT_EQ(out->rgba, expected.rgba);
          }
        }
      }
    }
  }
}

// Compressed data that goes on past the last row is not inflated: a 1x1
// PNG whose stream goes on with a gigabyte of zeros in a megabyte took a
// second, ten megabytes ten, shown without a word. The rows are whole, so
// the picture is shown, with one line per decode saying the rest was not
// read; interlaced or not, for a thumbnail or at full size.
TEST(PngDecodingTest, DataPastTheLastRowIsNotReadAndSaysSoInOneLine) {
  constexpr unsigned long long kPast = 256ULL << 20;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int w, h;
    bool past;
  };
  const Case cases[] = {
      {"1x1, a quarter gigabyte of zeros past its row", PhotoFixture::zeroPngGoingOn(1, 1, false, kPast), 1, 1, true},
      {"the same interlaced, 9x9", PhotoFixture::zeroPngGoingOn(9, 9, true, kPast), 9, 9, true},
      {"64x40, one byte past", PhotoFixture::zeroPngGoingOn(64, 40, false, 1), 64, 40, true},
      {"64x40 whole", PhotoFixture::zeroPngGoingOn(64, 40, false, 0), 64, 40, false},
      {"64x40 whole, interlaced", PhotoFixture::zeroPngGoingOn(64, 40, true, 0), 64, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 400'000u);
    const std::string line = "PNG image of " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " pixels: its data goes on past its last row; the rest was not read";
    for (int minSide : {0, 4}) {
      platform::LogCapture capture;
      auto out = ImageCodec::decode(c.bytes, minSide, minSide);
      ASSERT_TRUE(out.ok()) << out.status().message();
      EXPECT_LE(out->width, c.w);
      EXPECT_GE(out->width, std::min(c.w, std::max(minSide, 1)));
      if (minSide == 0) {
        EXPECT_EQ(out->width, c.w);
      }
      EXPECT_TRUE(std::all_of(out->rgba.begin(), out->rgba.end(), [](std::uint8_t v) { return v == 0; }));
      EXPECT_EQ(capture.count(line), c.past ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace png_decoding_test
