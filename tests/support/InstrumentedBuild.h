#pragma once

namespace test_support {

// Sanitizer builds run every piece of work several times slower than a
// device does; a row that holds a plain program to a run's time budget
// holds only where the work runs at a device's speed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumentedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kInstrumentedBuild = true;
#else
inline constexpr bool kInstrumentedBuild = false;
#endif
#else
inline constexpr bool kInstrumentedBuild = false;
#endif

// ThreadSanitizer keeps several shadow bytes for every byte the program
// touches, so a resident-memory rise there says nothing of the program's own.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryMultipliedByShadow = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kMemoryMultipliedByShadow = true;
#else
inline constexpr bool kMemoryMultipliedByShadow = false;
#endif
#else
inline constexpr bool kMemoryMultipliedByShadow = false;
#endif

}  // namespace test_support
