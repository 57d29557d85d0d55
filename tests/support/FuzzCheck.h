// A fuzz target's own check of what it read: a failure names what broke and
// ends the input as a crash does, so the fuzzer keeps it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace testsupport {

inline void FuzzCheck(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace testsupport
