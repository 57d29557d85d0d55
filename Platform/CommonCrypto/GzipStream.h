// What Gzip and GzipWriter share of zlib's setup: the gzip wrapper, the
// output chunk and the allocator that tests can make refuse.
#pragma once

#include <zlib.h>

#include <cstddef>

namespace platform::gzip_stream {

inline constexpr int kWindowBits = 15 + 16;  // 16 selects the gzip wrapper
inline constexpr std::size_t kChunk = 64 * 1024;

// A stream whose allocations go through the hook of
// Gzip::setRefuseAllocationHookForTesting.
z_stream NewStream();

}  // namespace platform::gzip_stream
