/*
 * Keeps a list of injected failures and answers, for a path and a kind of access, which error to
 * report. The inject calls append to the list, check walks it under the mutex and uses up the
 * counts of the entries that match, and clear empties it.
 */
#include "Platform/Foundation/FileFaults.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Fault {
  std::string path;
  FileFaults::Access access;
  int error;
  unsigned passes = 0;    // accesses still let through
  unsigned failures = 0;  // accesses still failed; 0 for no bound
  bool bounded = false;
};

std::mutex g_faultsMu;
std::vector<Fault>& g_faults = *new std::vector<Fault>;  // guarded by g_faultsMu
std::atomic<bool> g_anyFault{false};

// The match must end at a path boundary: /a/b covers /a/b and /a/b/c but not /a/bc. faulty must
// not be empty, which check tests first.
bool Covers(const std::string& faulty, const std::string& path) {
  if (path.compare(0, faulty.size(), faulty) != 0) return false;
  return path.size() == faulty.size() || path[faulty.size()] == '/' || faulty.back() == '/';
}

}  // namespace

void FileFaults::inject(const std::string& path, Access access, int error) {
  std::lock_guard<std::mutex> lock(g_faultsMu);
  g_faults.push_back({path, access, error});
  g_anyFault.store(true);
}

void FileFaults::injectAfter(const std::string& path, Access access, int error, unsigned passes, unsigned failures) {
  std::lock_guard<std::mutex> lock(g_faultsMu);
  g_faults.push_back({path, access, error, passes, failures, failures != 0});
  g_anyFault.store(true);
}

void FileFaults::clear() {
  std::lock_guard<std::mutex> lock(g_faultsMu);
  g_faults.clear();
  g_anyFault.store(false);
}

int FileFaults::check(const std::string& path, Access access) {
  if (!g_anyFault.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(g_faultsMu);
  for (Fault& fault : g_faults) {
    if (fault.access != access || fault.path.empty() || !Covers(fault.path, path)) continue;
    // With passes 2 and failures 1, this entry lets two matching accesses through, fails the third
    // and ignores later ones.
    if (fault.passes > 0) {
      --fault.passes;
      continue;
    }
    if (fault.bounded) {
      if (fault.failures == 0) continue;
      --fault.failures;
    }
    if (fault.error == kKilled) std::raise(SIGKILL);
    return fault.error;
  }
  return 0;
}

}  // namespace platform
