#include "Analytics/Storage/Audience/APMAudienceConditionIndex.h"

#include <algorithm>

#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"

bool APMAudienceConditionIndex::offer(
    uint32_t condition, const APMAudienceFilterEvaluator::EventFilter &filter,
    const std::string &eventName) {
  if (eventName.empty() || filter.eventName != eventName || filter.count ||
      filter.parameters.size() != 1) {
    return false;
  }
  const auto &parameter = filter.parameters.front();
  if (parameter.number || !parameter.string || parameter.complement ||
      !parameter.hasStringField || !parameter.parameterName ||
      parameter.parameterName->empty()) {
    return false;
  }
  const APMAudienceStringMatcher &test = *parameter.string;
  if (test.faulty())
    return false;
  std::vector<const std::u16string *> values;
  if (test.type() == APMAudienceStringFilter::kExact) {
    values.push_back(&test.expression());
  } else if (test.type() == APMAudienceStringFilter::kInList &&
             test.list().size() <= kMaxListLength) {
    for (const auto &entry : test.list())
      values.push_back(&entry);
  } else {
    return false;
  }
  if (entries_ + values.size() > kMaxEntries)
    return false;
  entries_ += values.size();
  auto group =
      std::find_if(groups_.begin(), groups_.end(), [&](const Group &known) {
        return known.parameter == *parameter.parameterName &&
               known.caseSensitive == test.caseSensitive();
      });
  if (group == groups_.end()) {
    group = groups_.insert(
        groups_.end(),
        Group{*parameter.parameterName, test.caseSensitive(), {}, {}});
  }
  group->conditions.push_back(condition);
  for (const std::u16string *value : values)
    group->met[*value].push_back(condition);
  return true;
}
