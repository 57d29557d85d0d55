// Damage a fuzz target lays over a good file, so that its mutations reach
// the reader past the checks a file of random bytes fails at once: the
// input read as edits, each three bytes of offset (big-endian, taken modulo
// the file's size), one byte of length and that many bytes written there,
// stopping at the file's end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string WithEdits(std::string good, std::string_view edits) {
  if (good.empty()) return good;
  while (edits.size() >= 4) {
    const auto byte = [&edits](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(edits[i])); };
    std::size_t at = ((byte(0) << 16) | (byte(1) << 8) | byte(2)) % good.size();
    std::size_t length = byte(3);
    edits.remove_prefix(4);
    if (length > edits.size()) length = edits.size();
    for (std::size_t i = 0; i < length && at < good.size(); ++i, ++at) good[at] = edits[i];
    edits.remove_prefix(length);
  }
  return good;
}

}  // namespace testsupport
