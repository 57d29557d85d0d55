// How much of a web-service reply the client takes in, in one place.
//
// Size: a body over kMaxBodyBytes ends the transfer unread, and the caller
// hears a transport failure. The largest legitimate reply is a complaint's
// details: its photos (up to two, and a further one) come back as the Base64
// PNG texts the app uploads, about 10 MB for a 12-megapixel photo (the
// complaint photo benchmark's 4000x3000 photo gives 9.9 MB), so some 30 MB
// in all. 64 MiB leaves twice that, and still bounds what one reply may
// cost: the client decodes and logs replies in time linear in their size.
//
// Depth: the record decoder reads no deeper than kMaxDepth levels of objects
// and arrays, and neither does the exchange log; a deeper reply is refused
// like any reply that does not decode.
#pragma once

#include <cstdint>

#include "Facility/Models/RecordDecoder.h"

class ReplyLimits {
 public:
  static constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} * 1024 * 1024;
  static constexpr int kMaxDepth = wire::RecordDecoder::kMaxDepth;
};
