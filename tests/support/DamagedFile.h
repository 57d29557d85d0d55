// The ways the tests damage a stored file's bytes, the same everywhere:
// emptied, cut in half, its first 100 bytes flipped, or garbage of the same
// length (at least 64 bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct DamagedBytes {
  const char* what;
  std::string bytes;
};

inline std::string FlippedBytes(std::string bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
  return bytes;
}

inline std::vector<DamagedBytes> DamagedVersionsOf(const std::string& good) {
  std::string garbage(std::max<std::size_t>(good.size(), 64), '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  return {{"empty", ""},
          {"half", good.substr(0, good.size() / 2)},
          {"flipped", FlippedBytes(good, 0, 100)},
          {"garbage", garbage}};
}

}  // namespace testsupport
