// Holds every input of a fuzz target to the CPU seconds its limits file
// gives ("cpu_seconds=N"): linked into a target that has one, with the
// target's own entry point reached under the linker's --wrap. The machine's
// other work stretches the wall clock, not the CPU time, so a loaded run
// cannot fail an input that is within its promise; libFuzzer's wall-clock
// timeout stays as the stop for an input that hangs.
#include <cstddef>
#include <cstdint>

#include "tests/support/CpuTimeLimit.h"

extern "C" int __real_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int __wrap_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int result = 0;
  facility_test::withinCpuSeconds(FACILITY_FUZZ_CPU_SECONDS,
                                  [&] { result = __real_LLVMFuzzerTestOneInput(data, size); });
  return result;
}
