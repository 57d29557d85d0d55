/*
 * Inflates one gzip member into memory under an output cap and leaves compression to GzipWriter.
 * NewStream gives streams an allocator that a test hook can make refuse. The inflate loop feeds
 * input in pieces, grows the output chunk by chunk, and leaves through a break with any error kept
 * in failure, so the zlib state is released in one place.
 */
#include "Platform/CommonCrypto/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "Platform/CommonCrypto/GzipStream.h"
#include "Platform/CommonCrypto/GzipWriter.h"

namespace platform {
namespace {

// zlib counts available input in a uInt, so input longer than UINT_MAX has to be fed in parts.
uInt ChunkOf(std::size_t remaining) { return static_cast<uInt>(std::min<std::size_t>(remaining, UINT_MAX)); }

// Atomic because a stream may allocate on a different thread from the one setting the hook.
std::atomic<Gzip::RefuseAllocationHook> gRefuseAllocation{nullptr};

voidpf Allocate(voidpf, uInt items, uInt size) {
  const auto refuse = gRefuseAllocation.load(std::memory_order_acquire);
  if (refuse != nullptr && refuse()) return Z_NULL;
  return std::calloc(items, size);
}

void Release(voidpf, voidpf address) { std::free(address); }

}  // namespace

z_stream gzip_stream::NewStream() {
  // The allocators must be in place before the init call, which already allocates through them.
  z_stream zs{};
  zs.zalloc = Allocate;
  zs.zfree = Release;
  return zs;
}

void Gzip::setRefuseAllocationHookForTesting(RefuseAllocationHook hook) {
  gRefuseAllocation.store(hook, std::memory_order_release);
}

Result<Gzip::Bytes> Gzip::compress(std::span<const std::uint8_t> data) {
  GzipWriter writer;
  writer.write(data);
  return writer.finish();
}

Result<Gzip::Bytes> Gzip::inflate(std::span<const std::uint8_t> gzipped, std::size_t maxOutputBytes) {
  if (gzipped.empty()) return Status::Corruption("gzip: empty input");
  z_stream zs = gzip_stream::NewStream();
  const int init = inflateInit2(&zs, gzip_stream::kWindowBits);
  if (init == Z_MEM_ERROR) return Status::ResourceExhausted("gzip: out of memory initialising inflate");
  if (init != Z_OK) return Status::Internal("gzip: cannot initialise inflate");

  Bytes out;
  const std::uint8_t* next = gzipped.data();
  std::size_t remaining = gzipped.size();
  Status failure;
  int rc = Z_OK;
  while (true) {
    if (zs.avail_in == 0 && remaining) {
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = ChunkOf(remaining);
      next += zs.avail_in;
      remaining -= zs.avail_in;
    }
    // One byte of room past the cap tells "exactly at the cap" from "over it".
    const std::size_t limit = maxOutputBytes < SIZE_MAX ? maxOutputBytes + 1 : SIZE_MAX;
    // The subtraction cannot wrap, since output over the cap has left the loop. With a cap of 10
    // the limit is 11: after 10 bytes there is room for one more, and writing it is the error.
    const std::size_t room = std::min(gzip_stream::kChunk, limit - out.size());
    if (room == 0) {
      failure = Status::InvalidArgument("gzip: inflated data exceeds " + std::to_string(maxOutputBytes) + " bytes");
      break;
    }
    const std::size_t before = out.size();
    out.resize(before + room);
    zs.next_out = out.data() + before;
    zs.avail_out = static_cast<uInt>(room);
    rc = ::inflate(&zs, Z_NO_FLUSH);
    // Cuts off the part zlib did not fill, so out.size() is the true count for the cap check and
    // the next round.
    out.resize(before + (room - zs.avail_out));
    if (out.size() > maxOutputBytes) {
      failure = Status::InvalidArgument("gzip: inflated data exceeds " + std::to_string(maxOutputBytes) + " bytes");
      break;
    }
    if (rc == Z_STREAM_END) {
      // A second gzip member after the first also counts as trailing bytes.
      if (zs.avail_in != 0 || remaining != 0) failure = Status::Corruption("gzip: trailing bytes after the member");
      break;
    }
    // Z_BUF_ERROR means no progress was possible; with no input left, the stream can no longer
    // reach its end.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0) {
      failure = Status::Corruption("gzip: truncated input");
      break;
    }
    if (rc == Z_MEM_ERROR) {
      // Not a property of the data: the caller may keep it and try again.
      failure = Status::ResourceExhausted("gzip: out of memory while inflating");
      break;
    }
    // A Z_BUF_ERROR that gets here is not fatal: the next round offers fresh output room or more
    // input.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failure = Status::Corruption(std::string("gzip: ") + (zs.msg ? zs.msg : "invalid data"));
      break;
    }
  }
  inflateEnd(&zs);
  if (!failure.ok()) return failure;
  return out;
}

}  // namespace platform
