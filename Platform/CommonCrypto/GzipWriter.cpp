/*
 * Runs zlib's deflate over input that arrives in pieces and gathers the gzip output in out_. The
 * constructor opens the stream, write() hands it input, and finish() flushes what zlib still holds
 * and gives the bytes away. Both drain the output through run(). The first failure stays in
 * failure_: write() then refuses and finish() returns it.
 */
#include "Platform/CommonCrypto/GzipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "Platform/CommonCrypto/GzipStream.h"

namespace platform {

// zlib's state points back to its z_stream, so the stream lives on the heap and keeps its address
// when the writer is moved.
struct GzipWriter::Stream {
  z_stream zs = gzip_stream::NewStream();
  bool initialised = false;
  ~Stream() {
    if (initialised) deflateEnd(&zs);
  }
};

static_assert(GzipWriter::kDefaultLevel == Z_DEFAULT_COMPRESSION && GzipWriter::kFastestLevel == Z_BEST_SPEED);

GzipWriter::GzipWriter(int level) : stream_(std::make_unique<Stream>()) {
  const int init = deflateInit2(&stream_->zs, level, Z_DEFLATED, gzip_stream::kWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (init == Z_MEM_ERROR) {
    failure_ = Status::ResourceExhausted("gzip: out of memory initialising deflate");
  } else if (init != Z_OK) {
    failure_ = Status::Internal("gzip: cannot initialise deflate");
  } else {
    stream_->initialised = true;
  }
}

// Defined where Stream is complete, which unique_ptr's deleter needs.
GzipWriter::~GzipWriter() = default;
GzipWriter::GzipWriter(GzipWriter&&) noexcept = default;
GzipWriter& GzipWriter::operator=(GzipWriter&&) noexcept = default;

bool GzipWriter::run(int flush) {
  z_stream& zs = stream_->zs;
  int rc = Z_OK;
  do {
    const std::size_t before = out_.size();
    // Grows by a full chunk, then trims to what was used: 1000 bytes held and 65436 of 65536 left
    // free gives 1100.
    out_.resize(before + gzip_stream::kChunk);
    zs.next_out = out_.data() + before;
    zs.avail_out = static_cast<uInt>(gzip_stream::kChunk);
    rc = deflate(&zs, flush);
    out_.resize(before + (gzip_stream::kChunk - zs.avail_out));
    // Z_BUF_ERROR is no failure: it comes when a chunk was filled exactly and the extra pass finds
    // nothing to do.
    if (rc == Z_STREAM_ERROR) {
      failure_ = Status::Internal("gzip: deflate failed");
      return false;
    }
    // Without finishing, deflate has taken the piece once it leaves room.
  } while (flush == Z_FINISH ? rc != Z_STREAM_END : (zs.avail_in != 0 || zs.avail_out == 0));
  return true;
}

bool GzipWriter::write(std::span<const std::uint8_t> piece) {
  if (!failure_.ok() || !stream_) return false;
  z_stream& zs = stream_->zs;
  const std::uint8_t* next = piece.data();
  std::size_t remaining = piece.size();
  while (remaining != 0) {
    zs.next_in = const_cast<Bytef*>(next);  // zlib's API is not const-correct
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX));
    const std::size_t given = zs.avail_in;
    if (!run(Z_NO_FLUSH)) return false;
    next += given;
    remaining -= given;
    totalIn_ += given;
  }
  return true;
}

Result<GzipWriter::Bytes> GzipWriter::finish() {
  if (!stream_) return Status::Internal("gzip: writer already finished");
  if (failure_.ok()) {
    stream_->zs.next_in = nullptr;
    stream_->zs.avail_in = 0;
    run(Z_FINISH);
  }
  // Released even on failure, so a second finish() reports the writer as finished and write()
  // returns false.
  stream_.reset();
  if (!failure_.ok()) return failure_;
  return std::move(out_);
}

}  // namespace platform
