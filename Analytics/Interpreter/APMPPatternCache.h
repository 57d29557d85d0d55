// The patterns a program's load has compiled, by text: each is compiled,
// and its compile charged, once for the life of the load, and its matcher
// reused for every subject. Bounded in entries and in the compile work
// they hold (about what they may hold in memory); past either, the oldest
// entries go and are compiled again when next asked for. The patterns the
// program writes as literals, compiled with its load, are held apart from
// those its runs make and never go, under the same bounds of their own.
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
    std::unique_ptr<APMPRegexMatcher> matcher;  // null: the pattern does not compile, or overran
    int32_t status = 0;                         // the engine's error then
    uint64_t cost = 0;                          // work units its compile was charged
    // Its compile took more than the work left paid for: the run that made
    // it ended with 18, and every later one asking for it ends so at once,
    // not compiling it again.
    bool overran = false;
  };
  static constexpr size_t kMaxEntries = 256;
  static constexpr uint64_t kMaxCost = uint64_t(1) << 26;

  // nullptr when the text is not held.
  Entry* find(const std::u16string& text);
  // Holds entry for text (not held yet) and returns it.
  Entry& add(const std::u16string& text, Entry entry);
  // Holds a pattern compiled with the load: it never goes. False (nothing
  // held) past kMaxEntries such patterns or kMaxCost of their compiles.
  bool addLoaded(const std::u16string& text, Entry entry);
  size_t size() const { return entries_.size(); }
  // The patterns held from the load, and what their compiles were charged.
  size_t loadedSize() const { return loaded_; }
  uint64_t loadedCost() const { return loadedCost_; }

 private:
  std::unordered_map<std::u16string, Entry> entries_;
  std::deque<std::u16string> order_;  // the runs' own, oldest first
  uint64_t cost_ = 0;
  size_t loaded_ = 0;
  uint64_t loadedCost_ = 0;
};
