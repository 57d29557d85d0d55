// The patterns a program's load has compiled, by text: each is compiled,
// and its compile charged, once for the life of the load, and its matcher
// reused for every subject. Bounded in entries and in the compile work
// they hold (about what they may hold in memory); past either, the oldest
// entries go and are compiled again when next asked for.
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
    uint64_t cost = 0;                          // work units its compile was charged
  };
  static constexpr size_t kMaxEntries = 256;
  static constexpr uint64_t kMaxCost = uint64_t(1) << 26;

  // nullptr when the text is not held.
  Entry* find(const std::u16string& text);
  // Holds entry for text (not held yet) and returns it.
  Entry& add(const std::u16string& text, Entry entry);
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::u16string, Entry> entries_;
  std::deque<std::u16string> order_;  // oldest first
  uint64_t cost_ = 0;
};
