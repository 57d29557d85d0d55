// Untrusted text and bytes through the platform's parsers: URL text, Base64,
// gzip, padded AES and image file headers (pictures themselves have targets
// of their own). None may crash, and what parses must be consistent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CommonCrypto/AES.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/CommonCrypto/Gzip.h"
#include "Platform/Foundation/URL.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/ImageIO/ImageFileHeader.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works when
// NDEBUG is defined.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);

  if (auto url = platform::URL::fromString(text)) {
    // A parsed URL keeps its text byte for byte, so parsing may refuse input but not normalise it.
    Check(url->absoluteString() == text);
    (void)url->path();
    (void)url->lastPathComponent();
    // The whole input serves as the component too, so slashes, percent signs or question marks in
    // it must still leave a URL that parses.
    auto appended = url->appendingPathComponent(text);
    Check(platform::URL::fromString(appended.absoluteString()).has_value());
  }
  (void)platform::URL::removingPercentEncoding(text);

  if (auto decoded = platform::Base64::decode(text); decoded.ok()) {
    // Bytes are compared, not text, since the input need not be spelled the way encode would write
    // it.
    auto again = platform::Base64::decode(platform::Base64::encode(*decoded));
    Check(again.ok() && *again == *decoded);
  }

  // A few KB of gzip can inflate about a thousandfold; the 1 MiB cap bounds the output.
  constexpr std::size_t kCap = 1 << 20;
  if (auto inflated = platform::Gzip::inflate(bytes, kCap); inflated.ok()) Check(inflated->size() <= kCap);
  if (size < 4096) {
    auto packed = platform::Gzip::compress(bytes);
    Check(packed.ok());
    // The limit is the exact original size, so output that just fills it must be accepted, even 0
    // bytes for empty input.
    auto back = platform::Gzip::inflate(*packed, size);
    Check(back.ok() && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  }

  static const std::vector<std::uint8_t> kKey(16, 0x2b), kIV(16, 0);
  if (auto plain = platform::AES::decryptCBC(kKey, kIV, bytes, platform::AES::Padding::kPKCS7); plain.ok()) {
    // PKCS7 adds 1 to 16 bytes, so 16 bytes of ciphertext give at most 15 of plaintext, and empty
    // input must fail.
    Check(plain->size() < size);
  }

  // With parentheses in place of the braces this would declare a function.
  std::istringstream file{std::string(text)};
  if (auto header = platform::ImageFileHeader::read(file); header.ok()) {
    Check(header->size() <= size && header->size() <= platform::ImageFileHeader::kMaxKeptBytes + 4);
    // The library's size is the decode's: the header read as the whole file.
    auto fromHeader = platform::ImageCodec::readInfo(*header);
    auto fromFile = platform::ImageCodec::readInfo(std::vector<std::uint8_t>(data, data + size));
    // A refusal by just one of the two reads is let pass; only two successes must agree.
    if (fromHeader.ok() && fromFile.ok()) {
      Check(fromHeader->kind == fromFile->kind && fromHeader->width == fromFile->width &&
            fromHeader->height == fromFile->height && fromHeader->orientation == fromFile->orientation);
    }
  }
  return 0;
}
