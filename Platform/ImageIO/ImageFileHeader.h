// The bytes of an image file that its header needs, read without the rest:
// a PNG's or GIF's first bytes; a JPEG's markers up to the start of its scan,
// keeping only the frame header, the Exif segment and the scan header (every
// other segment is skipped, not read). ImageCodec::readInfo reads the result
// as it reads the whole file, so a library scan costs a few hundred bytes per
// photo whatever the photo's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

#include "Platform/Foundation/Status.h"

namespace platform {

class ImageFileHeader {
 public:
  // Exif segments past this many kept bytes are skipped (a real one is at
  // most 64 KiB, and only the first carries the orientation).
  static constexpr std::size_t kMaxKeptBytes = 128 * 1024;

  // Reads from the stream's current position. Fails for a stream that is no
  // JPEG, PNG or GIF, or that ends (or is damaged) before the header does.
  static Result<std::vector<std::uint8_t>> read(std::istream& in);
};

}  // namespace platform
