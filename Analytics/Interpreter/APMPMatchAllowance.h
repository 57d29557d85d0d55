// The work units matches may spend, counted from what the match engine
// does (APMPRegexMatcher prices it): never read from a clock, so that
// whether a match ends in time is the same on any machine under any load.
#pragma once

#include <cstdint>

class APMPMatchAllowance {
 public:
  explicit APMPMatchAllowance(uint64_t units) : left_(units), spent_(units == 0) {}

  uint64_t left() const { return left_; }
  // True once a take asked for more than was left (or nothing was given); stays true.
  bool spent() const { return spent_; }
  // Whether units more would still be paid for, taking nothing.
  bool pays(uint64_t units) const { return !spent_ && units <= left_; }
  // Takes units, or marks the allowance spent when they pass what is left.
  bool take(uint64_t units) {
    if (!pays(units)) {
      spent_ = true;
      left_ = 0;
      return false;
    }
    left_ -= units;
    return true;
  }

 private:
  uint64_t left_;
  bool spent_;
};
