// Bytes repetitive with changes, as encoded measurement results are: a
// compressor finds long and short matches in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> RepetitiveBytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    out[i] = i % 6 == 0 ? 0x10 : static_cast<std::uint8_t>((i / 600) + ((x >> 16) % 3));
  }
  return out;
}

}  // namespace testsupport
