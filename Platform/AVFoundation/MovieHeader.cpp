#include "Platform/AVFoundation/MovieHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Foundation/FileManager.h"

namespace avfoundation {
namespace {

using platform::Result;
using platform::Status;

// A movie box larger than this is refused; one within it is walked where
// its headers are, never read whole.
constexpr std::uint64_t kMaxMoovBytes = 64ull * 1024 * 1024;
// A movie has a handful of top-level boxes (ftyp, free, mdat, moov...); a
// file of tiny ones costs a read each, so past this many it is refused.
constexpr std::size_t kMaxTopLevelBoxes = 1024;

std::uint64_t be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

struct Box {
  char type[4];
  std::size_t payload;  // offset of the payload
  std::size_t end;      // offset past the box
};

// A movie box's bytes in memory.
struct MemoryBytes {
  const std::uint8_t* data;
  const std::uint8_t* at(std::size_t offset, std::size_t) { return data + offset; }
};

// A movie box's bytes read from its file a window at a time, only where
// the walk looks: its child boxes' headers and the few bytes of the movie
// and track headers. A 64 MiB box whose children are few and large (a
// sparse file of 4 KB on disk) is not read whole, nor held. A read that
// fails or comes short is noted and seen as zeros, which end the walk.
class FileBytes {
 public:
  // The most bytes looked at in one place: a track header's size.
  static constexpr std::size_t kLargestLook = 96;

  FileBytes(const platform::ReadableFile& file, std::uint64_t base) : file_(file), base_(base) {}
  const std::uint8_t* at(std::size_t offset, std::size_t n) {
    if (offset >= from_ && n <= have_ && offset - from_ <= have_ - n) return window_.data() + (offset - from_);
    window_.resize(kWindow);
    auto got = file_.readAt(base_ + offset, window_.data(), window_.size());
    from_ = offset;
    have_ = got.ok() ? *got : 0;
    if (have_ >= n) return window_.data();
    failed_ = true;
    static const std::uint8_t kZeros[kLargestLook] = {};
    return kZeros;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;

  const platform::ReadableFile& file_;
  std::uint64_t base_;
  std::vector<std::uint8_t> window_;
  std::size_t from_ = 0;
  std::size_t have_ = 0;
  bool failed_ = false;
};

// The box at offset within [0, limit); false when its header is malformed.
template <typename Bytes>
bool boxAt(Bytes& bytes, std::size_t offset, std::size_t limit, Box* box) {
  if (limit - offset < 8) return false;
  const std::uint8_t* head = bytes.at(offset, limit - offset < 16 ? 8 : 16);
  std::uint64_t size = be(head, 4);
  std::memcpy(box->type, head + 4, 4);
  std::size_t header = 8;
  if (size == 1) {
    if (limit - offset < 16) return false;
    size = be(head + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = limit - offset;
  }
  if (size < header || size > limit - offset) return false;
  box->payload = offset + header;
  box->end = offset + static_cast<std::size_t>(size);
  return true;
}

bool isType(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

Status parseMvhd(const std::uint8_t* p, std::size_t n, MovieHeader* out) {
  if (n < 4) return Status::Corruption("short movie header");
  const int version = p[0];
  const std::size_t need = version == 1 ? 32 : 20;
  if (n < need) return Status::Corruption("short movie header");
  const std::uint64_t timescale = version == 1 ? be(p + 20, 4) : be(p + 12, 4);
  const std::uint64_t duration = version == 1 ? be(p + 24, 8) : be(p + 16, 4);
  if (timescale == 0) return Status::Corruption("movie header without time scale");
  out->duration = static_cast<double>(duration) / static_cast<double>(timescale);
  return Status::OK();
}

void parseTkhd(const std::uint8_t* p, std::size_t n, MovieHeader* out) {
  if (n < 4 || out->width > 0) return;
  const std::size_t at = p[0] == 1 ? 88 : 76;  // width, 16.16 fixed point
  if (n < at + 8) return;
  const auto w = static_cast<int>(be(p + at, 4) >> 16);
  const auto h = static_cast<int>(be(p + at + 4, 4) >> 16);
  if (w > 0 && h > 0) {
    out->width = w;
    out->height = h;
  }
}

// The movie box's children in [begin, end): its movie header and each
// track's header, the rest passed over unread.
template <typename Bytes>
Result<MovieHeader> parseMoov(Bytes& bytes, std::size_t begin, std::size_t end) {
  MovieHeader out;
  bool haveMvhd = false;
  Box box;
  // What the headers' parsers read of their payloads at most.
  constexpr std::size_t kMvhdLook = 32;
  constexpr std::size_t kTkhdLook = FileBytes::kLargestLook;
  for (std::size_t at = begin; at < end; at = box.end) {
    if (!boxAt(bytes, at, end, &box)) return Status::Corruption("damaged movie box");
    if (isType(box, "mvhd")) {
      const std::size_t n = box.end - box.payload;
      Status s = parseMvhd(bytes.at(box.payload, std::min(n, kMvhdLook)), n, &out);
      if (!s.ok()) return s;
      haveMvhd = true;
    } else if (isType(box, "trak")) {
      Box inner;
      for (std::size_t t = box.payload; t < box.end; t = inner.end) {
        if (!boxAt(bytes, t, box.end, &inner)) return Status::Corruption("damaged track box");
        if (isType(inner, "tkhd")) {
          const std::size_t n = inner.end - inner.payload;
          parseTkhd(bytes.at(inner.payload, std::min(n, kTkhdLook)), n, &out);
        }
      }
    }
  }
  if (!haveMvhd) return Status::Corruption("movie without a movie header");
  return out;
}

}  // namespace

bool MovieHeader::hasSignature(const std::vector<std::uint8_t>& head) {
  return head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

Result<MovieHeader> MovieHeader::parse(const std::vector<std::uint8_t>& bytes) {
  if (!hasSignature(bytes)) return Status::InvalidArgument("not a movie file");
  Box box;
  MemoryBytes memory{bytes.data()};
  for (std::size_t at = 0; at < bytes.size(); at = box.end) {
    if (!boxAt(memory, at, bytes.size(), &box)) return Status::Corruption("damaged movie file");
    if (isType(box, "moov")) return parseMoov(memory, box.payload, box.end);
  }
  return Status::Corruption("movie file without a movie box");
}

Result<MovieHeader> MovieHeader::readFile(const std::string& path) {
  auto file = platform::FileManager::defaultManager().openForReading(path);
  if (!file.ok()) return file.status();
  const std::uint64_t fileSize = file->size();
  std::uint64_t at = 0;
  std::size_t boxes = 0;
  while (at + 8 <= fileSize) {
    if (boxes == kMaxTopLevelBoxes) return Status::Corruption("too many boxes before the movie box in " + path);
    std::uint8_t head[16];
    const std::size_t headLen = fileSize - at >= 16 ? 16 : 8;
    auto got = file->readAt(at, head, headLen);
    if (!got.ok()) return got.status();
    if (*got < headLen) break;  // the file shrank
    if (boxes == 0 && std::memcmp(head + 4, "ftyp", 4) != 0) return Status::InvalidArgument("not a movie file");
    ++boxes;
    std::uint64_t size = be(head, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (headLen < 16) break;
      size = be(head + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    if (size < header || size > fileSize - at) return Status::Corruption("damaged movie file");
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      const std::uint64_t payload = size - header;
      if (payload > kMaxMoovBytes) return Status::Corruption("movie box too large");
      FileBytes moov(*file, at + header);
      auto parsed = parseMoov(moov, 0, static_cast<std::size_t>(payload));
      if (moov.failed()) return Status::IOError("cannot read " + path + ": it shrank while read");
      return parsed;
    }
    at += size;
  }
  if (boxes == 0) return Status::InvalidArgument("not a movie file");
  return Status::Corruption("movie file without a movie box");
}

}  // namespace avfoundation
