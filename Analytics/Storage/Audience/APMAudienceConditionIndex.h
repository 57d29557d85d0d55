// The plain string conditions of one event name, answered for an event all
// at once from its values rather than each by a test of its own. A
// configuration can hold tens of thousands of distinct conditions; tested
// one by one, each reaches for its own memory on every event.
//  - "exact" and short "in list" tests: one lookup of the parameter's value
//    finds every condition it meets;
//  - "begins with", "ends with" and "contains" tests: their texts lie side
//    by side and are tried against the value in one pass.
// A lone test of a string parameter only, without complement or count. The
// lists and texts taken are bounded in all: a long list is one condition
// that its own set answers in one lookup, and copying it here would double
// what it holds.
#pragma once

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

  // Takes the condition when it can be answered here: of this event name,
  // no count, one parameter test, an exact, in-list, begins, ends or
  // contains string test without complement or fault, a list no longer than
  // kMaxListLength, room left. False when it is left to be tested on its own.
  bool offer(uint32_t condition, const APMAudienceFilterEvaluator::EventFilter& filter, const std::string& eventName);

  // Answers every condition taken whose parameter the event carries as a
  // string, as its own test would; an exact or in-list condition may be
  // answered false and then true, and the last call holds. The others (no
  // such parameter, or not a string) are left to their own test, which
  // reports why.
  template <class Answer>
  void answer(const APMAudienceFilterEvaluator::Parameters& parameters, APMAudienceEvaluationScope& scope,
              Answer&& answer) const {
    for (const Group& group : groups_) {
      auto parameter = parameters.find(group.parameter);
      if (parameter == parameters.end() || !parameter->second.isString()) continue;
      const std::string& value = *parameter->second.stringPointer();
      const std::u16string_view subject = group.caseSensitive ? scope.text(value) : scope.foldedText(value);
      for (uint32_t condition : group.looked) answer(condition, false);
      if (auto met = group.met.find(subject); met != group.met.end()) {
        for (uint32_t condition : met->second) answer(condition, true);
      }
      for (const Scan& scan : group.scans) {
        const std::u16string_view text(group.texts.data() + scan.offset, scan.length);
        switch (scan.type) {
          case APMAudienceStringFilter::kBeginsWith: answer(scan.condition, subject.starts_with(text)); break;
          case APMAudienceStringFilter::kEndsWith: answer(scan.condition, subject.ends_with(text)); break;
          default: answer(scan.condition, subject.find(text) != std::u16string_view::npos); break;
        }
      }
    }
  }

  bool empty() const { return groups_.empty(); }

 private:
  // A begins, ends or contains test: its text in the group's texts.
  struct Scan {
    uint32_t condition;
    int32_t type;
    uint32_t offset;
    uint32_t length;
  };
  // Looked up by the event's text as it stands, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
  };
  // The conditions of one parameter and case rule.
  struct Group {
    std::string parameter;
    bool caseSensitive = false;
    std::vector<uint32_t> looked;                                   // exact and in-list
    // by the value (folded unless case-sensitive)
    std::unordered_map<std::u16string, std::vector<uint32_t>, TextHash, std::equal_to<>> met;
    std::vector<Scan> scans;
    std::u16string texts;
  };

  Group& groupFor(const std::string& parameter, bool caseSensitive);

  std::vector<Group> groups_;
  size_t entries_ = 0;
  size_t textUnits_ = 0;
};
