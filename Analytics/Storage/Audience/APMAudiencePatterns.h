// The regular expressions of one audience configuration, by text and case
// rule: each distinct one priced from its text and compiled once, for the
// configuration's validation and for making it ready alike. What their
// compiles are estimated at together is held to a total, so that applying
// a configuration never takes more than seconds of compiling, whatever it
// holds; the estimate is counted from the texts alone, so what is refused
// is the same on every machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Analytics/Storage/Audience/APMAudienceStringMatcher.h"

class APMAudiencePatterns : public APMAudienceStringMatcher::Regexes {
 public:
  // A pattern: its text and whether it ignores case.
  using Key = std::pair<std::u16string, bool>;

  // The most a configuration's distinct patterns may be estimated to cost
  // together (about 4.3 s). Estimates read high: an ordinary case-ignored
  // validation (e-mail, phone, postcode, date, IBAN shapes) is 0.1-0.25 ms
  // and a Unicode one (letters of any script) 3-5 ms, so the default 100
  // audiences of 10 filters, each filter a validation of its own and a
  // hundred of them Unicode ones, come to under 1 s; the 25,000 distinct
  // short patterns the largest settings allow, about 3.7 s.
  static constexpr uint64_t kTotal = uint64_t(1) << 32;

  // The estimate of a pattern's compile, from its text; -1 for one refused
  // on its own (longer than APMAudienceStringMatcher::kMaxPatternLength, or
  // past APMPPatternCompiler::kPatternBound, about 67 ms). Each pattern is
  // priced once.
  int64_t estimate(const Key& pattern);
  // Of patterns, those left out so that the rest fit the total: the
  // costliest first (equal estimates by text), none when all fit. Patterns
  // refused on their own count for nothing.
  std::set<Key> pastTotal(const std::set<Key>& patterns);

  // Compiles a pattern not asked for before; nullptr, with the engine's
  // error in status, when it does not compile or is refused, by its own
  // estimate or as past the total of those compiled so far
  // (U_REGEX_PATTERN_TOO_BIG, with nothing compiled).
  std::shared_ptr<APMAudienceStringMatcher::Regex> regex(const std::u16string& source, bool caseInsensitive,
                                                         int32_t* status) override;
  // What the patterns compiled so far were estimated at.
  uint64_t compiledEstimate() const { return compiled_; }

 private:
  struct Made {
    std::shared_ptr<APMAudienceStringMatcher::Regex> regex;
    int32_t status = 0;
  };
  std::map<Key, Made> made_;
  std::map<Key, int64_t> estimates_;
  uint64_t compiled_ = 0;
};
