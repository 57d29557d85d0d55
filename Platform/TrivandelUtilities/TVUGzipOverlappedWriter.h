// gzip compression of data handed over piece by piece, deflated on a serial
// queue of its own while the caller makes the next pieces: a large member
// (a bundle's audience results) then costs the caller little more than
// handing its bytes over. The member is the same, byte for byte, as a
// GzipWriter of the same level makes of the same pieces. Pieces are copied
// and handed over in batches; at most kMaxPending bytes wait at once, and
// write waits for room beyond that, so memory stays bounded whatever the
// caller makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Platform/CommonCrypto/GzipWriter.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Status.h"

namespace platform {

class TVUGzipOverlappedWriter {
 public:
  using Bytes = GzipWriter::Bytes;
  static constexpr std::size_t kBatch = std::size_t{1} << 20;
  static constexpr std::size_t kMaxPending = std::size_t{8} << 20;

  explicit TVUGzipOverlappedWriter(int level = GzipWriter::kDefaultLevel);
  // Waits for the batches already handed over.
  ~TVUGzipOverlappedWriter();
  TVUGzipOverlappedWriter(const TVUGzipOverlappedWriter&) = delete;
  TVUGzipOverlappedWriter& operator=(const TVUGzipOverlappedWriter&) = delete;

  // Takes the next piece. False once compressing failed (see finish); later
  // pieces are then ignored.
  bool write(std::span<const std::uint8_t> piece);
  // The member, once every piece is compressed; the writer is spent. Errors
  // as GzipWriter::finish.
  Result<Bytes> finish();
  // The bytes written so far.
  std::uint64_t totalIn() const { return totalIn_; }

 private:
  struct Shared;
  bool handOver();

  std::shared_ptr<Shared> shared_;
  DispatchQueuePtr queue_;
  Bytes staging_;
  std::uint64_t totalIn_ = 0;
  bool finished_ = false;
};

}  // namespace platform
