#include "Platform/ImageIO/ImageFileHeader.h"

#include <cstring>
#include <string>

#include "Platform/ImageIO/ImageCodec.h"

namespace platform {
namespace {

constexpr std::size_t kPngHeaderBytes = 24;  // signature, IHDR length and type, width, height
constexpr std::size_t kGifHeaderBytes = 10;  // signature, width, height
constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};

bool readExactly(std::istream& in, std::uint8_t* into, std::size_t n) {
  in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount()) == n;
}

// A JPEG's bytes from the stream, counted from the start of the file: no
// more than ImageCodec::kMaxHeaderBytes are read or skipped, as a decode
// hands no more of them to libjpeg before its first scan.
class BoundedJpeg {
 public:
  BoundedJpeg(std::istream& in, std::size_t passed) : in_(in), passed_(passed) {}

  bool read(std::uint8_t* into, std::size_t n) {
    if (!take(n)) return false;
    return readExactly(in_, into, n);
  }
  bool skip(std::size_t n) {
    if (!take(n)) return false;
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    return static_cast<bool>(in_);
  }
  // The next byte that `stop` says ends a run of bytes to pass over. Stray
  // bytes are taken from the stream's buffer, not a read call each.
  template <typename Stop>
  bool next(std::uint8_t* byte, Stop stop) {
    std::streambuf* buffer = in_.rdbuf();
    do {
      if (!take(1)) return false;
      const auto c = buffer->sbumpc();
      if (c == std::char_traits<char>::eof()) return false;
      *byte = static_cast<std::uint8_t>(c);
    } while (!stop(*byte));
    return true;
  }
  bool overBound() const { return overBound_; }

 private:
  bool take(std::size_t n) {
    if (n > ImageCodec::kMaxHeaderBytes - passed_) {
      overBound_ = true;
      return false;
    }
    passed_ += n;
    return true;
  }

  std::istream& in_;
  std::size_t passed_;
  bool overBound_ = false;
};

// A start of frame: C0...CF but for the table and arithmetic-coding markers.
bool isFrameHeader(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length: TEM and the restart markers.
bool standsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

Result<std::vector<std::uint8_t>> readJpeg(BoundedJpeg& in) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  bool frame = false;
  const Status endsEarly = Status::Corruption("JPEG ends before its scan");
  while (true) {
    // Stray bytes before a marker are passed over, as the decoder does; any
    // number of fill bytes may stand before the marker code.
    std::uint8_t marker = 0;
    if (!in.next(&marker, [](std::uint8_t b) { return b == 0xFF; })) return endsEarly;
    if (!in.next(&marker, [](std::uint8_t b) { return b != 0xFF; })) return endsEarly;
    // A zero after 0xFF is a stray pair too, as libjpeg reads it.
    if (standsAlone(marker) || marker == 0x00) continue;
    if (marker == 0xD8 || marker == 0xD9) return Status::Corruption("damaged JPEG header");
    std::uint8_t length[2];
    if (!in.read(length, 2)) return endsEarly;
    const std::size_t segment = static_cast<std::size_t>(length[0]) << 8 | length[1];
    if (segment < 2) return Status::Corruption("damaged JPEG segment length");
    const std::size_t payload = segment - 2;
    const bool scan = marker == 0xDA;
    const bool fits = out.size() + segment + 2 <= ImageFileHeader::kMaxKeptBytes;
    bool keep = scan || isFrameHeader(marker);
    if (keep && !fits) return Status::Corruption("JPEG header too large");
    std::vector<std::uint8_t> body;
    if (marker == 0xE1 && payload >= sizeof kExif && fits) {
      // APP1 holds Exif or other metadata (XMP): only Exif is kept.
      body.resize(sizeof kExif);
      if (!in.read(body.data(), body.size())) return endsEarly;
      keep = std::memcmp(body.data(), kExif, sizeof kExif) == 0;
    }
    if (!keep) {
      if (!in.skip(payload - body.size())) return endsEarly;
      continue;
    }
    const std::size_t had = body.size();
    body.resize(payload);
    if (!in.read(body.data() + had, payload - had)) return endsEarly;
    out.insert(out.end(), {0xFF, marker, length[0], length[1]});
    out.insert(out.end(), body.begin(), body.end());
    frame = frame || isFrameHeader(marker);
    if (scan) {
      if (!frame) return Status::Corruption("JPEG scan before its frame header");
      return out;
    }
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> ImageFileHeader::read(std::istream& in) {
  std::vector<std::uint8_t> head(8);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    in.clear();
    in.seekg(-static_cast<std::streamoff>(head.size() - 2), std::ios::cur);
    if (!in) return Status::Corruption("damaged JPEG header");
    BoundedJpeg bounded(in, 2);
    auto header = readJpeg(bounded);
    if (bounded.overBound()) {
      return Status::ResourceExhausted("JPEG header goes on past " + std::to_string(ImageCodec::kMaxHeaderBytes) +
                                       " bytes; the rest is not read");
    }
    return header;
  }
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = head.size() == 8 && std::memcmp(head.data(), kPng, 8) == 0;
  const bool gif = head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 ||
                                        std::memcmp(head.data(), "GIF89a", 6) == 0);
  if (!png && !gif) return Status::InvalidArgument("not an image");
  const std::size_t want = png ? kPngHeaderBytes : kGifHeaderBytes;
  const std::size_t had = head.size();
  head.resize(want);
  if (!readExactly(in, head.data() + had, want - had)) return Status::Corruption("image ends before its header");
  return head;
}

}  // namespace platform
