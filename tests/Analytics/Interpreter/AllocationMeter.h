// The peak of the bytes allocated through operator new over a stretch of
// one thread's work, for bounding what a run makes. The counting replaces
// the global operator new and delete of the binary that links
// AllocationMeter.cpp; sanitizer builds keep their own allocator, and there
// the meter is not available.
#pragma once

#include <cstdint>

namespace hostile {

class AllocationMeter {
 public:
  static bool available();
  // Starts counting from zero.
  static void start();
  // Stops counting; the largest number of bytes held above the start.
  static int64_t stop();
};

}  // namespace hostile
