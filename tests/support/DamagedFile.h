// The ways the tests damage a stored file's bytes, the same everywhere:
// emptied, cut in half, its first 100 bytes flipped, or garbage of the same
// length (at least 64 bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// A property list whose top dictionary holds arrays nested `depth` deep, as
// XML text (each level one "<array>") or in the binary form (each level
// one array object referring to the next).
inline std::string NestedXmlPlist(std::size_t depth) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
  xml.reserve(xml.size() + depth * 15 + 32);
  for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>\n";
}

inline std::string NestedBinaryPlist(std::size_t depth) {
  auto big = [](std::string& out, std::uint64_t v, std::size_t width) {
    for (std::size_t k = width; k-- > 0;) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  // Objects: 0 the dictionary {"k": 2}, 1 the key, 2..depth+1 the arrays.
  const std::uint64_t objects = depth + 2;
  const std::size_t ref = 4, offset = 4;
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.push_back(out.size());
  out += static_cast<char>(0xD1);
  big(out, 1, ref);
  big(out, 2, ref);
  offsets.push_back(out.size());
  out += "\x51k";
  for (std::uint64_t i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    if (i + 1 == depth) {
      out += static_cast<char>(0xA0);
    } else {
      out += static_cast<char>(0xA1);
      big(out, 3 + i, ref);
    }
  }
  const std::uint64_t table = out.size();
  for (std::uint64_t at : offsets) big(out, at, offset);
  out.append(6, '\0');
  out += static_cast<char>(offset);
  out += static_cast<char>(ref);
  big(out, objects, 8);
  big(out, 0, 8);
  big(out, table, 8);
  return out;
}

}  // namespace testsupport
