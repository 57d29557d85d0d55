#include "tests/support/ResidentMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace facility_test {

long ResidentMemory::statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix(key);
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

bool ResidentMemory::resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

long ResidentMemory::peakRiseKB(const std::function<void()>& work) {
  // Memory earlier work freed but the allocator kept would be taken again
  // unseen, the rise read as none: it goes back to the system first.
  malloc_trim(0);
  if (!resetPeak()) return -1;
  const long startKB = statusKB("VmRSS:");
  work();
  const long peakKB = statusKB("VmHWM:");
  return startKB < 0 || peakKB < 0 ? -1 : peakKB - startKB;
}

}  // namespace facility_test
