// The peak of the bytes allocated through operator new over a stretch of
// one thread's work (or of every thread's, for work handed to queues), for
// bounding what a run makes; a block counted and released on any thread is
// subtracted. The counting replaces
// the global operator new and delete of the binary that links
// AllocationMeter.cpp; sanitizer builds keep their own allocator, and there
// the meter is not available.
#pragma once

#include <cstdint>

namespace hostile {

class AllocationMeter {
 public:
  enum class Threads { kThis, kEvery };
  static bool available();
  // Starts counting from zero what the calling thread allocates (kThis:
  // another thread, as the log queue, works for others, as far behind as
  // the machine's load leaves it), or what every thread does (kEvery: for
  // work handed to queues).
  static void start(Threads threads = Threads::kThis);
  // Stops counting; the largest number of bytes held above the start.
  static int64_t stop();
};

}  // namespace hostile
