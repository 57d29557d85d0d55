// The plain parameter tests of one event name's filters, answered for an
// event all at once from its values rather than each on its own. A
// configuration can hold tens of thousands of distinct tests; tested one by
// one, each reaches for its own memory on every event.
//  - "exact" and short "in list" tests: one lookup of the parameter's value
//    finds every test it meets;
//  - "begins with", "ends with" and "contains" tests: their texts lie side
//    by side and are tried against the value in one pass;
//  - number tests whose operands are whole numbers: compared side by side
//    with an integer or a finite double value in one pass (a text value is
//    left to each test, which says why it has no answer).
// A test without complement. The lists and texts taken are bounded in all:
// a long list is one test that its own set answers in one lookup, and
// copying it here would double what it holds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"
#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"

class APMAudienceConditionIndex {
 public:
  static constexpr size_t kMaxListLength = 64;
  static constexpr size_t kMaxEntries = size_t{1} << 17;    // list entries and exact texts
  static constexpr size_t kMaxTextUnits = size_t{1} << 20;  // UTF-16 units of the other texts

  // Takes the parameter test when it can be answered here: a named
  // parameter without complement, and an exact, in-list, begins, ends or
  // contains string test without fault, a list no longer than
  // kMaxListLength, or a sound number test of whole-number operands (and no
  // string test beside it); room left. False when it is left to be tested
  // on its own.
  bool offer(uint32_t id, const APMAudienceFilterEvaluator::Filter& parameter);

  // Answers every test taken whose parameter the event carries as the kind
  // it reads here (a string for string tests, an integer or a finite double
  // for number tests), as the test itself would; an exact or in-list test
  // may be answered false and then true, and the last call holds. The
  // others (no such parameter, another kind) are left to the test itself,
  // which reports why.
  template <class Answer>
  void answer(const APMAudienceFilterEvaluator::Parameters& parameters, APMAudienceEvaluationScope& scope,
              Answer&& answer) const {
    for (const Group& group : groups_) {
      auto parameter = parameters.find(group.parameter);
      if (parameter == parameters.end() || !parameter->second.isString()) continue;
      const std::string& value = *parameter->second.stringPointer();
      const std::u16string_view subject = group.caseSensitive ? scope.text(value) : scope.foldedText(value);
      for (uint32_t test : group.looked) answer(test, false);
      if (auto met = group.met.find(subject); met != group.met.end()) {
        for (uint32_t test : met->second) answer(test, true);
      }
      if (group.scans.empty()) continue;
      // Most texts are not in the value: a text whose first two units (or
      // its one unit) are nowhere in the value is answered false without
      // reading it.
      Presence presence(subject);
      for (const Scan& scan : group.scans) {
        bool met = false;
        switch (scan.type) {
          case APMAudienceStringFilter::kBeginsWith:
            met = scan.length == 0 || (subject.size() >= scan.length && subject.front() == scan.first &&
                                       subject.starts_with(Text(group, scan)));
            break;
          case APMAudienceStringFilter::kEndsWith:
            met = subject.size() >= scan.length && subject.ends_with(Text(group, scan));
            break;
          default:
            met = scan.length == 0 ||
                  (presence.mayHold(scan) && subject.find(Text(group, scan)) != std::u16string_view::npos);
            break;
        }
        answer(scan.test, met);
      }
    }
    for (const NumberGroup& group : numberGroups_) {
      auto parameter = parameters.find(group.parameter);
      if (parameter == parameters.end()) continue;
      const APMValue& value = parameter->second;
      if (value.isInt64()) {
        // An integer against whole-number operands: the decimal comparison, exactly.
        const int64_t number = value.int64Value();
        for (const Compare& compare : group.compares) answer(compare.test, compare.whole(number));
      } else if (value.isDouble() && std::isfinite(value.doubleValue())) {
        const double number = value.doubleValue();
        for (const Compare& compare : group.compares) answer(compare.test, compare.fractional(number));
      }
    }
  }

  bool empty() const { return groups_.empty() && numberGroups_.empty(); }

 private:
  // A begins, ends or contains test: its text in the group's texts, with
  // its first two units at hand (0 past its end).
  struct Scan {
    uint32_t test;
    int32_t type;
    uint32_t offset;
    uint32_t length;
    char16_t first;
    char16_t second;
  };
  // Which units and pairs of adjacent units a value holds, hashed into bit
  // sets: a miss means the value cannot hold the text; a hit means nothing.
  class Presence {
   public:
    explicit Presence(std::u16string_view value) {
      for (size_t i = 0; i < value.size(); ++i) {
        Set(units_, Unit(value[i]));
        if (i + 1 < value.size()) Set(pairs_, Pair(value[i], value[i + 1]));
      }
    }
    bool mayHold(const Scan& scan) const {
      return scan.length == 1 ? Has(units_, Unit(scan.first)) : Has(pairs_, Pair(scan.first, scan.second));
    }

   private:
    static constexpr size_t kUnitBits = 1024;
    static constexpr size_t kPairBits = 4096;
    static size_t Unit(char16_t unit) { return unit % kUnitBits; }
    static size_t Pair(char16_t a, char16_t b) { return (static_cast<size_t>(a) * 31 + b) % kPairBits; }
    template <size_t N>
    static void Set(uint64_t (&bits)[N], size_t at) { bits[at / 64] |= uint64_t{1} << (at % 64); }
    template <size_t N>
    static bool Has(const uint64_t (&bits)[N], size_t at) { return (bits[at / 64] >> (at % 64) & 1) != 0; }

    uint64_t units_[kUnitBits / 64] = {};
    uint64_t pairs_[kPairBits / 64] = {};
  };
  // Looked up by the event's text as it stands, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
  };
  // The tests of one parameter and case rule.
  struct Group {
    std::string parameter;
    bool caseSensitive = false;
    std::vector<uint32_t> looked;                                   // exact and in-list
    // by the value (folded unless case-sensitive)
    std::unordered_map<std::u16string, std::vector<uint32_t>, TextHash, std::equal_to<>> met;
    std::vector<Scan> scans;
    std::u16string texts;
  };

  // A number test, its operands made ready for both kinds of value: whole
  // numbers (low alone, or low to high for "between") and the double bounds
  // of the prepared test.
  struct Compare {
    uint32_t test;
    int32_t type;
    int64_t low, high;
    double lowDouble, highDouble;

    bool whole(int64_t value) const {
      switch (type) {
        case APMAudienceComparisonValues::kLessThan: return value < low;
        case APMAudienceComparisonValues::kGreaterThan: return value > low;
        case APMAudienceComparisonValues::kEqual: return value == low;
        default: return low <= value && value <= high;
      }
    }
    bool fractional(double value) const {
      return APMAudienceComparisonValues::MatchesDouble(type, value, lowDouble, highDouble);
    }
  };
  struct NumberGroup {
    std::string parameter;
    std::vector<Compare> compares;
  };

  static std::u16string_view Text(const Group& group, const Scan& scan) {
    return std::u16string_view(group.texts.data() + scan.offset, scan.length);
  }
  Group& groupFor(const std::string& parameter, bool caseSensitive);
  bool offerNumber(uint32_t id, const APMAudienceFilterEvaluator::Filter& parameter);

  std::vector<Group> groups_;
  std::vector<NumberGroup> numberGroups_;
  size_t entries_ = 0;  // list entries, exact texts and number tests
  size_t textUnits_ = 0;
};
