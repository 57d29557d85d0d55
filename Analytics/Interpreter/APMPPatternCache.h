// The patterns a program's load has compiled, by text, however the program
// reached them (a literal, a constant, a map, a helper's parameter, a text
// built from values): each is compiled once while it is held and its
// matcher reused for every subject. Compiles are paid for first from an
// account of the load's own, charged each pattern's estimate (what its
// text says the compile may cost, the same on any machine), not from the
// run that first meets it: an ordinary program's patterns, dozens of
// validations ignoring case, fit it. Once it is spent the run that meets a
// pattern not held pays its estimate from its own work. Held patterns are
// bounded in entries, in the compile work they hold and in their texts'
// units (what the engine builds grows with both); past any, the oldest not
// used in the current run
// go, and one asked for again is compiled and paid for again. When every
// held pattern was used in the current run a new one is not held but
// compiled for its call alone: a program that cycles through one pattern
// more than the load holds then compiles one a run, not all of them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "Analytics/Interpreter/APMPRegexMatcher.h"

class APMPPatternCache {
 public:
  struct Entry {
    std::unique_ptr<APMPRegexMatcher> matcher;  // null: the pattern does not compile
    int32_t status = 0;                         // the engine's error then
    uint64_t cost = 0;                          // its compile's estimate, in nanoseconds
    uint64_t run = 0;                           // the last run that used it
  };
  static constexpr size_t kMaxEntries = 256;
  // The estimated compile work, in nanoseconds, a load may pay for (about
  // a quarter of a second: some thirty sign-up validations ignoring case,
  // estimated at 7.6-11 ms each, or 150 name checks of 1.7 ms), and the
  // most its held patterns may have cost. One pattern may cost at most
  // APMPPatternCompiler::kPatternBound of it, as an audience's may.
  static constexpr uint64_t kAccount = uint64_t(1) << 28;
  static constexpr uint64_t kMaxCost = kAccount;
  // The units of text the held patterns may have together: sixteen of the
  // longest a pattern may be, far more than dozens of ordinary ones. The
  // engine builds some 25 bytes a unit for a plain pattern (256 of the
  // longest, 2,040 capture groups each, had held 25 MB).
  static constexpr size_t kMaxUnits = size_t(1) << 16;

  // A new run begins: what it uses is kept through it.
  void beginRun() { ++run_; }
  // nullptr when the text is not held.
  Entry* find(const std::u16string& text);
  // Holds entry for text (not held yet), taking it, and returns it; nullptr
  // (entry left as it was) when there is no room without letting go of a
  // pattern the current run used.
  Entry* add(const std::u16string& text, Entry& entry);
  // Pays a compile estimated at cost from the load's account; false (nothing
  // paid) when what is left does not cover it.
  bool pay(uint64_t cost);
  uint64_t accountLeft() const { return accountLeft_; }
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::u16string, Entry> entries_;
  std::deque<std::u16string> order_;  // oldest first
  uint64_t cost_ = 0;
  size_t units_ = 0;
  uint64_t accountLeft_ = kAccount;
  uint64_t run_ = 1;
};
