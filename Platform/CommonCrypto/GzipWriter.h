// gzip (RFC 1952) compression of data handed over piece by piece: only the
// compressed bytes are held, never the whole input. At the default level the
// member is the same, byte for byte, as Gzip::compress makes of the pieces
// joined; at any level it does not depend on how the input was cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Foundation/Status.h"

namespace platform {

class GzipWriter {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // zlib's levels: 1 (fastest) to 9 (smallest), or kDefaultLevel (6).
  static constexpr int kDefaultLevel = -1;
  static constexpr int kFastestLevel = 1;

  explicit GzipWriter(int level = kDefaultLevel);
  ~GzipWriter();
  GzipWriter(GzipWriter&&) noexcept;
  GzipWriter& operator=(GzipWriter&&) noexcept;

  // Compresses the next piece. False once anything failed (see finish); later
  // pieces are then ignored.
  bool write(std::span<const std::uint8_t> piece);
  // The member; the writer is spent. Errors: ResourceExhausted when memory ran
  // short, Internal for any other failure of the compressor.
  Result<Bytes> finish();
  // The bytes written so far.
  std::uint64_t totalIn() const { return totalIn_; }

 private:
  struct Stream;
  bool run(int flush);

  std::unique_ptr<Stream> stream_;
  Bytes out_;
  Status failure_;
  std::uint64_t totalIn_ = 0;
};

}  // namespace platform
