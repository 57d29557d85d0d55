#include "Analytics/Storage/Audience/APMAudienceConditionIndex.h"

#include <algorithm>

bool APMAudienceConditionIndex::offer(uint32_t condition, const APMAudienceFilterEvaluator::EventFilter& filter,
                                      const std::string& eventName) {
  if (eventName.empty() || filter.eventName != eventName || filter.count || filter.parameters.size() != 1) {
    return false;
  }
  const auto& parameter = filter.parameters.front();
  if (parameter.number || !parameter.string || parameter.complement || !parameter.hasStringField ||
      !parameter.parameterName || parameter.parameterName->empty()) {
    return false;
  }
  const APMAudienceStringMatcher& test = *parameter.string;
  if (test.faulty()) return false;
  switch (test.type()) {
    case APMAudienceStringFilter::kBeginsWith:
    case APMAudienceStringFilter::kEndsWith:
    case APMAudienceStringFilter::kContains: {
      const std::u16string& text = test.expression();
      if (textUnits_ + text.size() > kMaxTextUnits) return false;
      textUnits_ += text.size();
      Group& group = groupFor(*parameter.parameterName, test.caseSensitive());
      group.scans.push_back(
          {condition, test.type(), static_cast<uint32_t>(group.texts.size()), static_cast<uint32_t>(text.size())});
      group.texts += text;
      return true;
    }
    case APMAudienceStringFilter::kExact:
    case APMAudienceStringFilter::kInList: {
      std::vector<const std::u16string*> values;
      if (test.type() == APMAudienceStringFilter::kExact) {
        values.push_back(&test.expression());
      } else if (test.list().size() <= kMaxListLength) {
        for (const auto& entry : test.list()) values.push_back(&entry);
      } else {
        return false;
      }
      if (entries_ + values.size() > kMaxEntries) return false;
      entries_ += values.size();
      Group& group = groupFor(*parameter.parameterName, test.caseSensitive());
      group.looked.push_back(condition);
      for (const std::u16string* value : values) group.met[*value].push_back(condition);
      return true;
    }
    default: return false;
  }
}

APMAudienceConditionIndex::Group& APMAudienceConditionIndex::groupFor(const std::string& parameter,
                                                                      bool caseSensitive) {
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& known) {
    return known.parameter == parameter && known.caseSensitive == caseSensitive;
  });
  if (group != groups_.end()) return *group;
  groups_.push_back(Group{parameter, caseSensitive, {}, {}, {}, {}});
  return groups_.back();
}
