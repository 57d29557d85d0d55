#include "tests/Analytics/Interpreter/AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HOSTILE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOSTILE_SANITIZED 1
#endif

namespace {

// Counting every thread had put into a run's peak what the engine's log
// queue made then on its own thread, for lines of runs before, as far
// behind as the machine's load left it. A block counted carries the
// meter's generation in a header before it, so that its release is
// subtracted on whatever thread it happens, and only within its stretch.
std::atomic<uint32_t> generation{0};
std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};
thread_local uint32_t measuring = 0;  // the generation this thread counts for, 0 for none
std::atomic<uint32_t> everyThread{0};  // the generation every thread counts for, 0 for none

}  // namespace

namespace hostile {

#ifdef HOSTILE_SANITIZED
bool AllocationMeter::available() { return false; }
#else
bool AllocationMeter::available() { return true; }
#endif

void AllocationMeter::start(Threads threads) {
  held = 0;
  peak = 0;
  const uint32_t now = generation.fetch_add(1) + 1;
  if (threads == Threads::kEvery) {
    everyThread = now;
  } else {
    measuring = now;
  }
}

int64_t AllocationMeter::stop() {
  measuring = 0;
  everyThread = 0;
  generation.fetch_add(1);
  return peak;
}

}  // namespace hostile

#ifndef HOSTILE_SANITIZED

namespace {

// Before each block: the generation it was counted in (0: not counted) and
// the bytes counted. Sixteen bytes keep the block as aligned as malloc's.
struct Header {
  uint32_t generation;
  int64_t bytes;
};
constexpr std::size_t kHeader = 16;
static_assert(sizeof(Header) <= kHeader);

void* allocate(std::size_t size) {
  void* raw = std::malloc(kHeader + (size ? size : 1));
  if (!raw) throw std::bad_alloc();
  Header* header = static_cast<Header*>(raw);
  header->generation = measuring != 0 ? measuring : everyThread.load(std::memory_order_relaxed);
  header->bytes = 0;
  if (header->generation != 0) {
    // The block's own bytes, as the program would have them without the header.
    header->bytes = static_cast<int64_t>(malloc_usable_size(raw) - kHeader);
    const int64_t now = held.fetch_add(header->bytes, std::memory_order_relaxed) + header->bytes;
    int64_t top = peak.load(std::memory_order_relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
  }
  return static_cast<char*>(raw) + kHeader;
}

void release(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  const Header* header = static_cast<const Header*>(raw);
  if (header->generation != 0 && header->generation == generation.load(std::memory_order_relaxed)) {
    held.fetch_sub(header->bytes, std::memory_order_relaxed);
  }
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

#endif
