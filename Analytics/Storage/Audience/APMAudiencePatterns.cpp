/*
 * Prices regular expressions from their text, picks which to leave out when a set costs too much,
 * and compiles the rest on demand. Both paths use the same remembered estimates, and regex also
 * remembers each outcome and adds its cost to a running sum. The maps and the sum change without a
 * lock, so calls on one object must not overlap.
 */
#include "Analytics/Storage/Audience/APMAudiencePatterns.h"

#include <unicode/utypes.h>

#include <algorithm>
#include <vector>

#include "Analytics/Interpreter/APMPPatternCompiler.h"

int64_t APMAudiencePatterns::estimate(const Key& pattern) {
  if (auto known = estimates_.find(pattern); known != estimates_.end()) return known->second;
  int64_t cost = -1;
  if (pattern.first.size() <= APMAudienceStringMatcher::kMaxPatternLength) {
    cost = APMPPatternCompiler::price(pattern.first, pattern.second);
  }
  estimates_.emplace(pattern, cost);
  return cost;
}

std::set<APMAudiencePatterns::Key> APMAudiencePatterns::pastTotal(const std::set<Key>& patterns) {
  std::vector<std::pair<int64_t, const Key*>> priced;
  uint64_t sum = 0;
  for (const Key& pattern : patterns) {
    const int64_t cost = estimate(pattern);
    // A refused pattern's -1 would become 18446744073709551615 in the unsigned sum.
    if (cost < 0) continue;
    priced.emplace_back(cost, &pattern);
    sum += static_cast<uint64_t>(cost);
  }
  std::set<Key> left;
  if (sum <= kTotal) return left;
  // Dropping the costliest first removes the fewest patterns, and the tie-break by text makes the
  // result repeatable. Costs of 3, 2 and 1 billion exceed the total of 4294967296; dropping the
  // first leaves 3 billion, which fits.
  std::sort(priced.begin(), priced.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : *a.second < *b.second;
  });
  for (const auto& [cost, pattern] : priced) {
    if (sum <= kTotal) break;
    left.insert(*pattern);
    sum -= static_cast<uint64_t>(cost);
  }
  return left;
}

std::shared_ptr<APMAudienceStringMatcher::Regex> APMAudiencePatterns::regex(const std::u16string& source,
                                                                            bool caseInsensitive, int32_t* status) {
  Key key(source, caseInsensitive);
  if (auto known = made_.find(key); known != made_.end()) {
    *status = known->second.status;
    return known->second.regex;
  }
  // Priced before it compiles, as a configuration is when it is accepted:
  // one stored before that was priced is refused here, uncompiled.
  Made made;
  if (estimate(key) < 0) {
    made.status = U_REGEX_PATTERN_TOO_BIG;
  } else {
    // The compiler gets only what earlier compiles left of the total, so the order of first
    // requests can decide which pattern is refused.
    APMPPatternCompiler::Result compiled = APMPPatternCompiler::compile(source, caseInsensitive, kTotal - compiled_);
    compiled_ += compiled.cost;
    made.status = compiled.status;
    if (compiled.pattern) {
      made.regex = std::make_shared<APMAudienceStringMatcher::Regex>(APMAudienceStringMatcher::Regex{
          source, caseInsensitive, std::move(compiled.pattern), false, false, {}, nullptr});
    }
  }
  *status = made.status;
  // Copied out before made is moved into the map, which would leave its pointer null.
  auto regex = made.regex;
  made_.emplace(std::move(key), std::move(made));
  return regex;
}
