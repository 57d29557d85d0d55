// The "exact" and "in list" conditions of one event name, looked up by the
// event's value: each lone such test on a string parameter is answered for
// an event by one lookup of that parameter's value, not by a test of its
// own. A configuration can hold tens of thousands of such conditions, each
// with a list of its own; tested one by one, each would reach for its own
// memory on every event.
// Short lists only, and a bounded number of entries in all: a long list is
// one condition, its own set answers it in one lookup, and copying it here
// would double what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"

class APMAudienceConditionIndex {
public:
  static constexpr size_t kMaxListLength = 64;
  static constexpr size_t kMaxEntries = size_t{1} << 17;

  // Takes the condition when its test can be answered here: of this event
  // name, no count, one parameter test, an "exact" or "in list" string test
  // without complement or fault, a list no longer than kMaxListLength, room
  // left. False when it is left to be tested on its own.
  bool offer(uint32_t condition,
             const APMAudienceFilterEvaluator::EventFilter &filter,
             const std::string &eventName);

  // Answers every condition taken whose parameter the event carries as a
  // string, as its own test would: answer(condition, false) for each, then
  // answer(condition, true) for those met, so the last call holds. The
  // others (no such parameter, or not a string) are left to their own test,
  // which reports why.
  template <class Answer>
  void answer(const APMAudienceFilterEvaluator::Parameters &parameters,
              APMAudienceEvaluationScope &scope, Answer &&answer) const {
    for (const Group &group : groups_) {
      auto parameter = parameters.find(group.parameter);
      if (parameter == parameters.end() || !parameter->second.isString())
        continue;
      const std::string &value = *parameter->second.stringPointer();
      const std::u16string &subject =
          group.caseSensitive ? scope.text(value) : scope.foldedText(value);
      for (uint32_t condition : group.conditions)
        answer(condition, false);
      if (auto met = group.met.find(subject); met != group.met.end()) {
        for (uint32_t condition : met->second)
          answer(condition, true);
      }
    }
  }

  bool empty() const { return groups_.empty(); }

private:
  // The conditions of one parameter and case rule.
  struct Group {
    std::string parameter;
    bool caseSensitive = false;
    std::vector<uint32_t> conditions;
    std::unordered_map<std::u16string, std::vector<uint32_t>>
        met; // by the value (folded unless case-sensitive)
  };

  std::vector<Group> groups_;
  size_t entries_ = 0;
};
