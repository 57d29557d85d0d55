/*
 * Converts bytes to Base64 text and back. Both encode overloads end in Encode, which packs three
 * bytes into a 24-bit value and cuts it into four 6-bit alphabet indexes. Decoding reverses this
 * through a table built at compile time and gives up at the first character the table does not
 * know.
 */
#include "Platform/CommonCrypto/Base64.h"

#include <array>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet map to -1. That includes '=', which is how misplaced padding
// gets rejected in decode.
constexpr std::array<int, 256> MakeReverse() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<int, 256> kReverse = MakeReverse();

// The text is sized once and written through a pointer: a photo's PNG is
// megabytes, and an append per character was most of its encoding in the
// sanitizer builds.
std::string Encode(const std::uint8_t* p, std::size_t n) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  std::string out((n + 2) / 3 * 4, '=');
  char* q = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, q += 4) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    q[0] = kAlphabet[(v >> 18) & 63];
    q[1] = kAlphabet[(v >> 12) & 63];
    q[2] = kAlphabet[(v >> 6) & 63];
    q[3] = kAlphabet[v & 63];
  }
  // The rest's characters; the padding is already in place.
  if (const std::size_t rest = n - i; rest) {
    // Missing bytes count as zero bits: the single byte 0x41 gives indexes 16 and 16, so "QQ"
    // followed by the two '=' already there.
    std::uint32_t v = std::uint32_t{p[i]} << 16;
    if (rest == 2) v |= std::uint32_t{p[i + 1]} << 8;
    q[0] = kAlphabet[(v >> 18) & 63];
    q[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) q[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

std::string Base64::encode(std::span<const std::uint8_t> data) { return Encode(data.data(), data.size()); }

std::string Base64::encode(std::string_view text) {
  return Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Result<std::vector<std::uint8_t>> Base64::decode(std::string_view text) {
  if (text.size() % 4 != 0) return Status::InvalidArgument("Base64 length is not a multiple of 4");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    if (last) {
      // The third character counts as padding only if the fourth does too, so "QQ=A" reaches the
      // table lookup and fails.
      if (text[i + 3] == '=') pads = text[i + 2] == '=' ? 2 : 1;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded places shift in zeros so the bytes keep their positions in v: "QUI=" yields 0x41
      // and 0x42, and the third byte is not written.
      if (k >= 4 - static_cast<std::size_t>(pads)) {
        v <<= 6;
        continue;
      }
      const int d = kReverse[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return Status::InvalidArgument("Base64 has an invalid character at offset " + std::to_string(i + k));
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pads < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pads < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace platform
