// Outside bytes as a video of the photo library, read as the library's scan
// and a live photo's paired video read it: from the file, the top-level
// boxes walked to the movie box, which alone is read whole. The same bytes
// parsed in memory must say the same: the file's walk reads only box headers
// and so may refuse more (past 1024 boxes before the movie box), never less.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/AVFoundation/MovieHeader.h"
#include "Platform/Foundation/TemporaryDataRoot.h"
#include "tests/support/FuzzCheck.h"

using testsupport::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TemporaryDataRoot root;  // for the whole run, removed at exit
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::string path = root.path() + "/movie.mov";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto fromFile = avfoundation::MovieHeader::readFile(path);
  const auto inMemory = avfoundation::MovieHeader::parse(bytes);
  if (fromFile.ok()) {
    FuzzCheck(inMemory.ok(), "the file read but its bytes did not parse");
    FuzzCheck(fromFile->duration == inMemory->duration && fromFile->width == inMemory->width &&
              fromFile->height == inMemory->height,
          "the file and its bytes say different things");
    FuzzCheck(std::isfinite(fromFile->duration) && fromFile->duration >= 0, "a duration that is no time");
    FuzzCheck((fromFile->width > 0) == (fromFile->height > 0) && fromFile->width >= 0, "half a picture size");
  } else if (inMemory.ok()) {
    FuzzCheck(size > 1024 * 8, "the bytes parsed but the file, with fewer than 1024 boxes, did not read");
  }
  return 0;
}
