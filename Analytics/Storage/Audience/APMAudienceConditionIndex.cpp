/*
 * Sorts parameter tests into per-parameter groups so that an event's value can be held against a
 * whole group at once. String tests become either keys of a lookup map or slices of one shared
 * text, while number tests become integer and double bounds. The running totals span all groups
 * and are checked before anything is stored, so a refused test leaves the index unchanged.
 */
#include "Analytics/Storage/Audience/APMAudienceConditionIndex.h"

#include <algorithm>
#include <optional>
#include <string>

bool APMAudienceConditionIndex::offer(uint32_t id, const APMAudienceFilterEvaluator::Filter& parameter) {
  if (parameter.complement || !parameter.parameterName || parameter.parameterName->empty()) return false;
  if (parameter.number) return offerNumber(id, parameter);
  if (!parameter.string || !parameter.hasStringField) return false;
  const APMAudienceStringMatcher& test = *parameter.string;
  if (test.faulty()) return false;
  switch (test.type()) {
    case APMAudienceStringFilter::kBeginsWith:
    case APMAudienceStringFilter::kEndsWith:
    case APMAudienceStringFilter::kContains: {
      const std::u16string& text = test.expression();
      // A text that exactly fills the room is taken: with 1048570 units used, 6 more fit and 7 do
      // not.
      if (textUnits_ + text.size() > kMaxTextUnits) return false;
      textUnits_ += text.size();
      Group& group = groupFor(*parameter.parameterName, test.caseSensitive());
      // The offset is the length of the texts before this one is appended, so the scan must be
      // recorded first: after "abc", "de" gets offset 3 and length 2. An empty text is kept with
      // length 0 and met by every string value.
      group.scans.push_back({id, test.type(), static_cast<uint32_t>(group.texts.size()),
                             static_cast<uint32_t>(text.size()), text.empty() ? u'\0' : text[0],
                             text.size() < 2 ? u'\0' : text[1]});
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
      // Listed even when the list is empty, so that answer can report false before a lookup turns
      // it true.
      group.looked.push_back(id);
      for (const std::u16string* value : values) group.met[*value].push_back(id);
      return true;
    }
    default: return false;
  }
}

namespace {

// The decimal as a whole number when it is exactly one.
std::optional<int64_t> Whole(const std::optional<APMDecimalNumber>& decimal) {
  if (!decimal) return std::nullopt;
  auto whole = decimal->truncatedInt64Product(1, 0);
  // Converting back exposes a lost fraction: 2.5 truncates to 2, which differs from 2.5, so there
  // is no whole number.
  if (!whole || APMDecimalNumber::fromString(std::to_string(*whole)) != *decimal) return std::nullopt;
  return whole;
}

}  // namespace

bool APMAudienceConditionIndex::offerNumber(uint32_t id, const APMAudienceFilterEvaluator::Filter& parameter) {
  const APMAudienceComparisonValues::Prepared& test = *parameter.number;
  // With a string field too, a numeric text is tested as a number: left to the test.
  if (parameter.hasStringField || !test.decimalReady || !test.doubleReady || entries_ + 1 > kMaxEntries) return false;
  Compare compare{id, test.type, 0, 0, test.doubleLow, test.doubleHigh};
  const bool between = test.type == APMAudienceComparisonValues::kBetween;
  auto low = Whole(between ? test.minimum : test.value);
  auto high = between ? Whole(test.maximum) : low;
  if (!low || !high) return false;
  compare.low = *low;
  compare.high = *high;
  ++entries_;
  auto group = std::find_if(numberGroups_.begin(), numberGroups_.end(),
                            [&](const NumberGroup& known) { return known.parameter == *parameter.parameterName; });
  // The iterator returned by insert is used because growing the vector invalidates the old one.
  if (group == numberGroups_.end()) group = numberGroups_.insert(numberGroups_.end(), {*parameter.parameterName, {}});
  group->compares.push_back(compare);
  return true;
}

APMAudienceConditionIndex::Group& APMAudienceConditionIndex::groupFor(const std::string& parameter,
                                                                      bool caseSensitive) {
  // One parameter can have two groups, since a case-sensitive test reads the value as it stands
  // and the other reads it folded.
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& known) {
    return known.parameter == parameter && known.caseSensitive == caseSensitive;
  });
  if (group != groups_.end()) return *group;
  groups_.push_back(Group{parameter, caseSensitive, {}, {}, {}, {}});
  // This reference holds only until another group is added, so callers use it at once.
  return groups_.back();
}
