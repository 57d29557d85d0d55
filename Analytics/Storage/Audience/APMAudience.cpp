#include "Analytics/Storage/Audience/APMAudience.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "Analytics/Engine/Events/APMEventUtilities.h"
#include "Analytics/Engine/Events/APMParameterNames.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Monitor/APMUserPropertyNames.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/APMEngineHooks.h"
#include "Analytics/Interpreter/APMPText.h"
#include "Analytics/Storage/Audience/APMAudienceComparisonValues.h"
#include "Analytics/Storage/Audience/APMAudienceConditionIndex.h"
#include "Analytics/Storage/Audience/APMAudienceEvaluationScope.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceFilterEvaluator.h"
#include "Analytics/Storage/Audience/APMAudiencePatterns.h"
#include "Analytics/Storage/Audience/APMAudienceStringFilter.h"
#include "Analytics/Storage/Audience/APMFilterLogContext.h"
#include "Analytics/Storage/Config/APMRemoteConfig.h"
#include "Platform/Foundation/Utf8.h"

namespace {

// Audience
constexpr int32_t kAudienceIDField = 0;
constexpr int32_t kPropertyFiltersField = 1;
constexpr int32_t kEventFiltersField = 2;
// EventFilter
constexpr int32_t kEventFilterIDField = 0;
constexpr int32_t kEventDynamicField = 5;
constexpr int32_t kEventSequenceField = 6;
// PropertyFilter
constexpr int32_t kPropertyFilterIDField = 0;
constexpr int32_t kPropertyDynamicField = 3;
constexpr int32_t kPropertySequenceField = 4;
constexpr int32_t kPropertySessionScopedField = 5;
// Filter
// NumberFilter
constexpr int32_t kMatchAsFloatField = 1;
// ResultData
// Dynamic and sequence timestamp entries
constexpr int32_t kTimestampFilterIDField = 0;

// The highest filter ID any configuration can define; a stored row beyond
// it comes from a damaged file and would grow the bit sets without bound.
constexpr int32_t kMaxStoredFilterID = 99;

bool Failed(const APMError& error) { return !(error == APMError()); }

bool FilterIDInRange(int32_t filterID) { return filterID >= 0 && filterID <= kMaxStoredFilterID; }

std::shared_ptr<APMRemoteConfig> AudienceSettings() {
  auto config = APMEngineHooks::remoteConfig();
  return config ? config : std::make_shared<APMRemoteConfig>();
}

bool FlagOn(const NANOMessageBase* message, int32_t field) {
  return APMPBHasField(message, field) && APMPBGetBool(message, field);
}

platform::Bytes Encoded(const NANOMessageBase& message) { return message.protoBuffer().value_or(platform::Bytes()); }

std::string ToString(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The dynamic and then the sequence timestamp entries of results that
// decode, each a whole field as it is in the bytes, without those of the
// given filters (an entry's last filter ID counts, as when decoded).
std::vector<std::string_view> TimestampEntriesExcept(const platform::Bytes& bytes, const std::set<int32_t>& filterIDs) {
  constexpr uint32_t kDynamicNumber = kDynamicTimestampsField + 1;
  constexpr uint32_t kSequenceNumber = kSequenceTimestampsField + 1;
  constexpr uint32_t kFilterIDNumber = kTimestampFilterIDField + 1;
  std::vector<std::string_view> dynamic;
  std::vector<std::string_view> sequence;
  APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    if (field.number != kDynamicNumber && field.number != kSequenceNumber) return true;
    // Read as the decoder reads an entry, whatever its wire type.
    const APMPBValueBytes entry = APMPBRawValue(field);
    int32_t filterID = 0;
    APMPBWalkFields(entry.data, entry.size, [&](const APMPBWireField& inner) {
      if (inner.number == kFilterIDNumber && inner.wireType == 0) filterID = static_cast<int32_t>(inner.size);
      return true;
    });
    if (filterIDs.contains(filterID)) return true;
    const std::string_view whole(reinterpret_cast<const char*>(field.start),
                                 static_cast<size_t>(field.end - field.start));
    (field.number == kDynamicNumber ? dynamic : sequence).push_back(whole);
    return true;
  });
  dynamic.insert(dynamic.end(), sequence.begin(), sequence.end());
  return dynamic;
}

std::optional<std::string> Rewritten(const platform::Value::Dictionary& table, const std::string& name) {
  auto entry = table.find(name);
  if (entry == table.end() || !entry->second.isString()) return std::nullopt;
  return *entry->second.getString();
}

// Validation of one filter of each kind; the first fault sets the error.
bool Invalid(APMError* error, int64_t code, const char* description) {
  APMSetError(error, code, description);
  return false;
}

bool IsValidEventFilter(const APMPBEventFilter& filter, std::set<int32_t>& seenIDs, const APMRemoteConfig& settings,
                        APMAudiencePatterns* patterns, APMError* error) {
  constexpr int64_t kCode = 10;
  auto name = APMPBGetString(&filter, kEventNameField);
  if (!name || name->empty()) return Invalid(error, kCode, "Event filter missing event name");
  // No event the engine keeps has a longer name: such a filter would be
  // stored past its column's limit.
  if (name->size() > static_cast<std::size_t>(APMDatabase::kUserPropertyTextBytes)) {
    return Invalid(error, kCode, "Event filter's event name is longer than an event's");
  }
  if (!APMPBHasField(&filter, kEventFilterIDField)) return Invalid(error, kCode, "Missing event filter ID");
  const int32_t filterID = APMPBGetInt32(&filter, kEventFilterIDField);
  if (filterID < 0 || filterID >= settings.maxFiltersPerAudience()) {
    return Invalid(error, kCode, "Event filter ID is out of range");
  }
  if (!seenIDs.insert(filterID).second) return Invalid(error, kCode, "Duplicate event filter ID");
  if (auto countFilter = APMPBGetMessage<APMPBNumberFilter>(&filter, kEventCountFilterField)) {
    if (FlagOn(countFilter.get(), kMatchAsFloatField)) {
      return Invalid(error, kCode, "Event filter has float event count filter");
    }
    if (!APMAudienceComparisonValues::isValidNumberFilter(*countFilter)) {
      return Invalid(error, kCode, "Event filter has invalid event count filter");
    }
  }
  const auto parameterFilters = APMPBGetMessageArray<APMPBFilter>(&filter, kParameterFiltersField);
  if (static_cast<int64_t>(parameterFilters.size()) > settings.maxParametersPerFilter()) {
    return Invalid(error, kCode, "Event filter parameters filters count out of range");
  }
  for (const auto& parameterFilter : parameterFilters) {
    auto parameterName = APMPBGetString(parameterFilter.get(), kParamNameField);
    if (!parameterName || parameterName->empty()) return Invalid(error, kCode, "Event filter missing parameter name");
    auto numberFilter = APMPBGetMessage<APMPBNumberFilter>(parameterFilter.get(), kNumberFilterField);
    auto stringFilter = APMPBGetMessage<APMPBStringFilter>(parameterFilter.get(), kStringFilterField);
    if (static_cast<bool>(numberFilter) == static_cast<bool>(stringFilter)) {
      return Invalid(error, kCode, "Event filter must have exactly one of number or string filter");
    }
    if (numberFilter && !APMAudienceComparisonValues::isValidNumberFilter(*numberFilter)) {
      return Invalid(error, kCode, "Event filter has invalid number filter");
    }
    if (stringFilter && !APMAudienceStringFilter::isValidStringFilter(*stringFilter, patterns)) {
      return Invalid(error, kCode, "Event filter has invalid string filter");
    }
  }
  return true;
}

bool IsValidPropertyFilter(const APMPBPropertyFilter& filter, std::set<int32_t>& seenIDs,
                           const APMRemoteConfig& settings, APMAudiencePatterns* patterns, APMError* error) {
  constexpr int64_t kCode = 11;
  auto name = APMPBGetString(&filter, kPropertyNameField);
  if (!name || name->empty()) return Invalid(error, kCode, "Property filter missing property name");
  if (name->size() > static_cast<std::size_t>(APMDatabase::kUserPropertyTextBytes)) {
    return Invalid(error, kCode, "Property filter's property name is longer than a user property's");
  }
  if (!APMPBHasField(&filter, kPropertyFilterIDField)) return Invalid(error, kCode, "Missing property filter ID");
  const int32_t filterID = APMPBGetInt32(&filter, kPropertyFilterIDField);
  if (filterID < 0 || filterID >= settings.maxFiltersPerAudience()) {
    return Invalid(error, kCode, "Property filter ID is out of range");
  }
  if (!seenIDs.insert(filterID).second) return Invalid(error, kCode, "Duplicate property filter ID");
  auto generic = APMPBGetMessage<APMPBFilter>(&filter, kPropertyFilterField);
  if (!generic) return Invalid(error, kCode, "Property filter has no filter");
  auto numberFilter = APMPBGetMessage<APMPBNumberFilter>(generic.get(), kNumberFilterField);
  auto stringFilter = APMPBGetMessage<APMPBStringFilter>(generic.get(), kStringFilterField);
  if (static_cast<bool>(numberFilter) == static_cast<bool>(stringFilter)) {
    return Invalid(error, kCode, "Property filter must have exactly one of number or string filter");
  }
  if (numberFilter && !APMAudienceComparisonValues::isValidNumberFilter(*numberFilter)) {
    return Invalid(error, kCode, "Property filter has invalid number filter");
  }
  if (stringFilter && !APMAudienceStringFilter::isValidStringFilter(*stringFilter, patterns)) {
    return Invalid(error, kCode, "Property filter has invalid string filter");
  }
  return true;
}

// The stored rows of one accepted audience, with names in their internal forms.
void AppendRows(const APMPBAudience& audience, std::vector<APMEventFilter>& eventRows,
                std::vector<APMPropertyFilter>& propertyRows) {
  const int32_t audienceID = APMPBGetInt32(&audience, kAudienceIDField);
  for (const auto& filter : APMPBGetMessageArray<APMPBEventFilter>(&audience, kEventFiltersField)) {
    std::string eventName = APMPBGetString(filter.get(), kEventNameField).value_or(std::string());
    const auto& eventNames = APMPublicToInternalEventNames();
    if (auto internal = eventNames.find(eventName); internal != eventNames.end()) {
      eventName = internal->second;
      APMPBSetString(filter.get(), kEventNameField, eventName);
    }
    auto parameterFilters = APMPBGetMessageArray<APMPBFilter>(filter.get(), kParameterFiltersField);
    bool renamed = false;
    for (const auto& parameterFilter : parameterFilters) {
      auto name = APMPBGetString(parameterFilter.get(), kParamNameField);
      if (!name) continue;
      if (auto internal = Rewritten(APMPublicToInternalParameterNames(), *name)) {
        APMPBSetString(parameterFilter.get(), kParamNameField, *internal);
        renamed = true;
      }
    }
    if (renamed) APMPBSetMessageArray(filter.get(), kParameterFiltersField, parameterFilters);
    eventRows.emplace_back(audienceID, APMPBGetInt32(filter.get(), kEventFilterIDField), std::move(eventName),
                           Encoded(*filter), FlagOn(filter.get(), kEventSessionScopedField),
                           FlagOn(filter.get(), kEventDynamicField), FlagOn(filter.get(), kEventSequenceField));
  }
  for (const auto& filter : APMPBGetMessageArray<APMPBPropertyFilter>(&audience, kPropertyFiltersField)) {
    std::string propertyName = APMPBGetString(filter.get(), kPropertyNameField).value_or(std::string());
    if (auto internal = Rewritten(APMPublicToInternalUserPropertyNames(), propertyName)) {
      propertyName = *internal;
      APMPBSetString(filter.get(), kPropertyNameField, propertyName);
    }
    propertyRows.emplace_back(audienceID, APMPBGetInt32(filter.get(), kPropertyFilterIDField),
                              std::move(propertyName), Encoded(*filter),
                              FlagOn(filter.get(), kPropertySessionScopedField),
                              FlagOn(filter.get(), kPropertyDynamicField), FlagOn(filter.get(), kPropertySequenceField));
  }
}

// A filter's regular expression (source, case-insensitive), as its string
// matcher reads it; none for any other test.
std::optional<APMAudiencePatterns::Key> RegexOf(const APMPBFilter* filter) {
  auto string = filter ? APMPBGetMessage<APMPBStringFilter>(filter, kStringFilterField) : nullptr;
  if (!string || APMPBGetInt32(string.get(), 0) != APMAudienceStringFilter::kRegex) return std::nullopt;
  auto expression = APMPBGetString(string.get(), 1);
  if (!expression) return std::nullopt;
  return APMAudiencePatterns::Key(APMPUtf16(*expression), !FlagOn(string.get(), 2));
}

// The regular expressions of an audience definition's filters.
std::set<APMAudiencePatterns::Key> AudiencePatterns(const APMPBAudience& audience) {
  std::set<APMAudiencePatterns::Key> patterns;
  for (const auto& filter : APMPBGetMessageArray<APMPBEventFilter>(&audience, kEventFiltersField)) {
    for (const auto& parameter : APMPBGetMessageArray<APMPBFilter>(filter.get(), kParameterFiltersField)) {
      if (auto pattern = RegexOf(parameter.get())) patterns.insert(std::move(*pattern));
    }
  }
  for (const auto& filter : APMPBGetMessageArray<APMPBPropertyFilter>(&audience, kPropertyFiltersField)) {
    if (auto pattern = RegexOf(APMPBGetMessage<APMPBFilter>(filter.get(), kPropertyFilterField).get())) {
      patterns.insert(std::move(*pattern));
    }
  }
  return patterns;
}

// The regular expressions (source, case-insensitive) of stored filter rows.
std::set<std::pair<std::string, bool>> RegexPatterns(const std::vector<APMEventFilter>& eventRows,
                                                     const std::vector<APMPropertyFilter>& propertyRows) {
  std::set<std::pair<std::string, bool>> patterns;
  auto add = [&patterns](const APMPBFilter* filter) {
    if (auto pattern = RegexOf(filter)) patterns.emplace(platform::Utf8::fromUtf16(pattern->first), pattern->second);
  };
  for (const auto& row : eventRows) {
    auto filter = APMPBEventFilter::initWithBuffer(row.data());
    if (!filter) continue;
    for (const auto& parameter : APMPBGetMessageArray<APMPBFilter>(filter.get(), kParameterFiltersField)) {
      add(parameter.get());
    }
  }
  for (const auto& row : propertyRows) {
    auto filter = APMPBPropertyFilter::initWithBuffer(row.data());
    if (filter) add(APMPBGetMessage<APMPBFilter>(filter.get(), kPropertyFilterField).get());
  }
  return patterns;
}

}  // namespace

void APMAudience::forgetPatternsNotIn(const std::vector<APMEventFilter>& eventRows,
                                      const std::vector<APMPropertyFilter>& propertyRows) {
  auto remembered = database_->regexPatternsOverLimit(nullptr);
  if (!remembered || remembered->empty()) return;
  const auto patterns = RegexPatterns(eventRows, propertyRows);
  for (const auto& pattern : *remembered) {
    if (!patterns.contains(pattern)) database_->deleteRegexPatternOverLimit(pattern.first, pattern.second, nullptr);
  }
}

APMAudience::APMAudience(std::shared_ptr<APMDatabase> database) : database_(std::move(database)) {}

bool APMAudience::isValidAudience(const APMPBAudience& audience, const std::set<int32_t>& acceptedAudienceIDs,
                                  APMError* error, APMAudiencePatterns* patterns) {
  constexpr int64_t kCode = 9;
  if (!APMPBHasField(&audience, kAudienceIDField)) return Invalid(error, kCode, "Missing audience ID");
  const int32_t audienceID = APMPBGetInt32(&audience, kAudienceIDField);
  if (audienceID < 0) return Invalid(error, kCode, "Audience ID is negative");
  if (acceptedAudienceIDs.contains(audienceID)) return Invalid(error, kCode, "Duplicate audience ID");
  if (!APMPBHasField(&audience, kEventFiltersField) && !APMPBHasField(&audience, kPropertyFiltersField)) {
    return Invalid(error, kCode, "Audience missing filters arrays");
  }
  const auto settings = AudienceSettings();
  const auto eventFilters = APMPBGetMessageArray<APMPBEventFilter>(&audience, kEventFiltersField);
  const auto propertyFilters = APMPBGetMessageArray<APMPBPropertyFilter>(&audience, kPropertyFiltersField);
  const size_t filterCount = eventFilters.size() + propertyFilters.size();
  if (filterCount == 0 || static_cast<int64_t>(filterCount) > settings->maxFiltersPerAudience()) {
    return Invalid(error, kCode, "Audience filter count out of range");
  }
  std::set<int32_t> eventFilterIDs;
  for (const auto& filter : eventFilters) {
    if (!IsValidEventFilter(*filter, eventFilterIDs, *settings, patterns, error)) return false;
  }
  std::set<int32_t> propertyFilterIDs;
  for (const auto& filter : propertyFilters) {
    if (!IsValidPropertyFilter(*filter, propertyFilterIDs, *settings, patterns, error)) return false;
  }
  return true;
}

bool APMAudience::updateAudiences(const std::vector<std::shared_ptr<APMPBAudience>>& audiences) {
  const auto settings = AudienceSettings();
  if (static_cast<int64_t>(audiences.size()) > settings->maxAudienceCount()) {
    Monitor().logWithLevel(2, 6008,
                           "Configuration contains too many audiences. Audiences will not be saved. Audience count",
                           audiences.size());
    return true;
  }
  // Every distinct pattern is priced before any is compiled: past the
  // configuration's total, the audiences that use the costliest go, with one
  // line, and the rest are validated and made ready with each pattern
  // compiled once.
  auto patterns = std::make_shared<APMAudiencePatterns>();
  std::vector<std::set<APMAudiencePatterns::Key>> used(audiences.size());
  std::set<APMAudiencePatterns::Key> all;
  for (size_t i = 0; i < audiences.size(); ++i) {
    if (!audiences[i]) continue;
    used[i] = AudiencePatterns(*audiences[i]);
    all.insert(used[i].begin(), used[i].end());
  }
  const auto pastTotal = patterns->pastTotal(all);
  all.clear();
  std::set<int32_t> accepted;
  std::set<int32_t> refused;  // past the total: their results are kept
  size_t refusedCount = 0;
  std::optional<int32_t> firstRefused;
  std::vector<APMEventFilter> eventRows;
  std::vector<APMPropertyFilter> propertyRows;
  for (size_t i = 0; i < audiences.size(); ++i) {
    const auto& audience = audiences[i];
    if (!audience) continue;
    if (std::any_of(used[i].begin(), used[i].end(), [&](const auto& key) { return pastTotal.contains(key); })) {
      ++refusedCount;
      if (APMPBHasField(audience.get(), kAudienceIDField)) {
        const int32_t audienceID = APMPBGetInt32(audience.get(), kAudienceIDField);
        refused.insert(audienceID);
        if (!firstRefused) firstRefused = audienceID;
      }
      continue;
    }
    APMError error;
    if (!isValidAudience(*audience, accepted, &error, patterns.get())) {
      Monitor().logWithLevel(2, 6009, "Audience definition is invalid. Audience will not be saved. Audience, error",
                             APMFilterLogContext("APMPBAudience", *audience), error);
      continue;
    }
    accepted.insert(APMPBGetInt32(audience.get(), kAudienceIDField));
    AppendRows(*audience, eventRows, propertyRows);
  }
  if (refusedCount != 0) {
    Monitor().logWithLevel(2, 6048,
                           "Audience patterns are past the configuration's compile total. Audiences will not be "
                           "saved. Audience count, first audience ID",
                           refusedCount, firstRefused.value_or(-1));
  }
  std::set<int32_t> kept = accepted;
  kept.insert(refused.begin(), refused.end());
  if (!maybeDeleteStaleFilterResults(kept)) return false;
  // The stored tables change from here: until they hold this configuration,
  // its patterns are not the stored ones.
  patterns_.reset();
  APMError error;
  if (!database_->deleteAllEventFilters(&error)) {
    Monitor().logWithLevel(1, 6010, "Unable to delete existing Audience event filters. Audiences will not be saved. Error",
                           error);
    return false;
  }
  if (!database_->deleteAllPropertyFilters(&error)) {
    Monitor().logWithLevel(1, 6011,
                           "Unable to delete existing Audience user property filters. Audiences will not be saved. "
                           "Error",
                           error);
    return false;
  }
  if (!eventRows.empty() && !database_->updateEventFilters(eventRows, &error)) {
    Monitor().logWithLevel(1, 6012, "Unable to save Audience event filters. Audiences will not be saved. Error", error);
    return false;
  }
  if (!propertyRows.empty() && !database_->updatePropertyFilters(propertyRows, &error)) {
    Monitor().logWithLevel(1, 6013, "Unable to save Audience user property filters. Audiences will not be saved. Error",
                           error);
    return false;
  }
  patterns_ = std::move(patterns);
  forgetPatternsNotIn(eventRows, propertyRows);
  return true;
}

bool APMAudience::maybeDeleteStaleFilterResults(const std::set<int32_t>& newAudienceIDs) {
  APMError error;
  // Only counted and named: the results themselves can be large.
  auto results = database_->audienceResults().filterResultAudienceIDs(&error);
  if (!results) {
    Monitor().logWithLevel(1, 6015, "Unable to query Audience filter results. Audiences will not be saved. Error",
                           error);
    return false;
  }
  const int32_t maxCount = AudienceSettings()->maxFilterResultCount();
  if (static_cast<int64_t>(results->size()) <= maxCount) return true;
  Monitor().logWithLevel(3, 6016,
                         "Too many Audience filter results. Deleting filter results for deleted Audiences. Filter "
                         "result count, max filter result count",
                         results->size(), maxCount);
  auto storedIDs = database_->allAudienceIDs(&error);
  if (!storedIDs) {
    Monitor().logWithLevel(1, 6017, "Unable to query current Audience IDs. Audiences will not be saved. Error", error);
    return false;
  }
  const std::set<int32_t> stored(storedIDs->begin(), storedIDs->end());
  std::set<int32_t> stale;
  for (int32_t audienceID : *results) {
    if (!stored.contains(audienceID) && !newAudienceIDs.contains(audienceID)) stale.insert(audienceID);
  }
  if (!stale.empty() && !database_->audienceResults().deleteFilterResultsForAudienceIDs(stale, &error)) {
    Monitor().logWithLevel(1, 6018, "Unable to delete stale Audience filter results. Audiences will not be saved. Error",
                           error);
    return false;
  }
  return true;
}

bool APMAudience::isFilterResultTrue(const APMFilterResult* result, int32_t filterID) {
  if (result == nullptr) return false;
  return APMAudienceResultState(result->audienceID(), *result).isTrue(filterID);
}

APMFilterResult APMAudience::updatedFilterResult(int32_t filterID, int32_t audienceID,
                                                 const APMFilterResult* currentResult,
                                                 std::optional<bool> newEvaluationResult,
                                                 const APMAudienceTimestampsCache& cache) {
  APMAudienceResultState state(audienceID,
                               currentResult != nullptr ? std::optional<APMFilterResult>(*currentResult) : std::nullopt);
  state.set(filterID, newEvaluationResult);
  return state.result(cache);
}

// An answer kept for the rest of an event's evaluation (and its storage
// kept from one event to the next, so not of this file alone).
enum class APMAudienceKnownAnswer : int8_t { kNotAsked, kTrue, kFalse, kNone };

namespace {

// The bytes of a stored filter without its ID and the flags that only say how
// its answers are kept (dynamic, sequence): filters with equal keys answer
// every event alike. None for bytes that do not walk cleanly to their end.
std::optional<std::string> ConditionKey(const platform::Bytes& data, std::initializer_list<uint32_t> ignored) {
  std::string key;
  key.reserve(data.size());
  const bool whole = APMPBWalkFields(data.data(), data.size(), [&](const APMPBWireField& field) {
    if (std::find(ignored.begin(), ignored.end(), field.number) == ignored.end()) {
      key.append(reinterpret_cast<const char*>(field.start), static_cast<size_t>(field.end - field.start));
    }
    return true;
  });
  if (!whole) return std::nullopt;
  return key;
}

// The lines one evaluation may log: a line per filter of a large
// configuration would cost each event more than the evaluation itself.
constexpr int64_t kLinesPerEvaluation = 20;

using Known = APMAudienceKnownAnswer;

// The answer kept (none when not asked).
std::optional<bool> KnownAnswer(Known known) {
  if (known == Known::kTrue || known == Known::kFalse) return known == Known::kTrue;
  return std::nullopt;
}

template <class Ask>
std::optional<bool> AnswerOnce(Known& known, Ask&& ask) {
  switch (known) {
    case Known::kTrue: return true;
    case Known::kFalse: return false;
    case Known::kNone: return std::nullopt;
    case Known::kNotAsked: break;
  }
  auto answer = ask();
  known = !answer ? Known::kNone : *answer ? Known::kTrue : Known::kFalse;
  return answer;
}

}  // namespace

// The stored filters made ready, by event and property name, with the
// patterns they use (the configuration's, as its validation compiled them);
// kept while neither filter table changes. Filters of one name that ask the
// same of an event (audiences often repeat a condition)
// share one made-ready filter and one answer per event; and so, one level
// down, do the tests their conditions are made of: each distinct parameter
// test (parameter, test and complement) and count test is answered once per
// event, and each condition combines the answers of its own.
class APMAudience::Prepared : public APMAudienceStringMatcher::Regexes {
 public:
  // A row as evaluation reads it, on every event for every filter: small,
  // so a configuration of tens of thousands of filters streams through the
  // cache rather than across it. The filter it points to is what is used.
  struct Entry {
    int32_t audienceID = 0;
    int32_t filterID = 0;
    uint32_t condition = 0;   // with a filter: its index in the rows' conditions
    bool hasFilter = false;   // none for data that does not decode
    bool sessionScoped = false;
    bool dynamic = false;
    bool sequence = false;

    APMAudienceTimestampsCache::Kinds kinds() const { return {sessionScoped, dynamic, sequence}; }
  };
  // An event filter's condition is its event name and then a chain of
  // parts, its count test and its parameter tests in order. Conditions
  // that begin alike share the steps of their chains (a step is a part
  // after the steps before it), so that an event answers each step once,
  // however many conditions go through it, and a condition costs its own
  // last step.
  static constexpr uint32_t kNoStep = UINT32_MAX;
  static constexpr uint32_t kCountPart = 0x80000000u;  // with a count test's index
  struct Step {
    uint32_t parent = kNoStep;
    uint32_t part = 0;  // a parameter test's index, or kCountPart with a count test's
  };
  struct EventCondition {
    uint32_t firstPart = 0;
    uint32_t lastPart = 0;
    uint32_t beforeLast = kNoStep;  // the step the last part follows (two parts or more)
    uint8_t parts = 0;              // 0, 1, 2, or 3 for three or more
    bool sameName = true;           // its event name is the rows' (else it has no answer)
  };
  struct Answers {
    std::vector<Known> conditions, tests, counts, steps;
    std::vector<uint32_t> climbed;
    std::vector<APMAudienceResultState*> loaded;
    std::vector<Known>& reset(std::vector<Known>& answers, size_t size) {
      answers.assign(size, Known::kNotAsked);
      return answers;
    }
  };
  struct CountTest {
    APMAudienceComparisonValues::Prepared number;
    bool sessionScoped = false;
  };
  // Indexes by bytes (tests, counts, whole conditions), looked up by a view.
  struct BytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
  };
  using BytesMap = std::unordered_map<std::string, uint32_t, BytesHash, std::equal_to<>>;
  struct EventRows {
    // Made ready from their parameter tests' bytes (each distinct test
    // decoded once): the whole filter is only checked to decode.
    static constexpr int32_t kKeptField = kParameterFiltersField;
    std::string name;
    std::vector<Entry> entries;
    std::vector<int32_t> sequenceAudiences;  // of the sequence filters, ascending
    std::vector<EventCondition> conditions;
    std::vector<std::optional<std::string>> eventNames;  // of each condition, for the log
    std::vector<Step> steps;
    std::vector<APMAudienceFilterEvaluator::Filter> tests;
    std::vector<CountTest> counts;
    APMAudienceConditionIndex index;  // of the parameter tests
    // For each parameter test, a condition that is that test alone (kNoStep
    // for none): the index's answer is that condition's too.
    std::vector<uint32_t> soleCondition;
    // What one event's evaluation knows, kept for the next one's.
    mutable Answers scratch;
    // Made-ready lookups, dropped once all rows are in.
    BytesMap testWith;                                   // by the test's bytes
    BytesMap countWith;                                  // by the count's bytes and scope
    std::unordered_map<uint64_t, uint32_t> stepWith;     // by parent and part

    size_t size() const { return conditions.size(); }
    // Each distinct test is made ready once, however many filters ask it.
    void add(const APMPBEventFilter& message, const platform::Bytes& data, APMAudienceStringMatcher::Regexes* regexes) {
      EventCondition& condition = conditions.emplace_back();
      auto eventName = APMPBGetString(&message, kEventNameField);
      condition.sameName = eventName == name;
      eventNames.push_back(std::move(eventName));
      uint32_t last = kNoStep;
      auto chain = [&](uint32_t part) {
        auto [known, added] =
            stepWith.try_emplace(uint64_t{last} << 32 | part, static_cast<uint32_t>(steps.size()));
        if (added) steps.push_back({last, part});
        if (condition.parts == 0) condition.firstPart = part;
        condition.parts = static_cast<uint8_t>(std::min(condition.parts + 1, 3));
        condition.beforeLast = last;
        condition.lastPart = part;
        last = known->second;
      };
      if (auto number = APMPBGetMessage<APMPBNumberFilter>(&message, kEventCountFilterField)) {
        const bool sessionScoped = APMPBGetBool(&message, kEventSessionScopedField);
        std::string key = ToString(Encoded(*number)) + (sessionScoped ? '1' : '0');
        auto [known, added] = countWith.try_emplace(std::move(key), static_cast<uint32_t>(counts.size()));
        if (added) counts.push_back({APMAudienceComparisonValues::prepare(std::move(number)), sessionScoped});
        chain(kCountPart | known->second);
      }
      // The parameter tests as the stored bytes hold them (which decoded as
      // a whole): each new one decoded and made ready on its own.
      APMPBWalkFields(data.data(), data.size(), [&](const APMPBWireField& field) {
        if (field.number != kParameterFiltersField + 1 || field.wireType != 2) return true;
        const std::string_view bytes(reinterpret_cast<const char*>(field.body), static_cast<size_t>(field.size));
        auto known = testWith.find(bytes);
        if (known == testWith.end()) {
          auto parameter = APMPBFilter::initWithBuffer(platform::Bytes(field.body, field.body + field.size));
          known = testWith.emplace(std::string(bytes), static_cast<uint32_t>(tests.size())).first;
          const APMPBFilter none;  // bytes that decoded with their filter always decode alone
          tests.push_back(APMAudienceFilterEvaluator::prepare(parameter ? *parameter : none, regexes));
        }
        chain(known->second);
        return true;
      });
    }
  };
  struct PropertyRows {
    static constexpr int32_t kKeptField = -1;  // decoded whole
    std::vector<Entry> entries;
    std::vector<int32_t> sequenceAudiences;  // of the sequence filters, ascending
    std::vector<APMAudienceFilterEvaluator::PropertyFilter> filters;

    size_t size() const { return filters.size(); }
    void add(const APMPBPropertyFilter& message, const platform::Bytes&, APMAudienceStringMatcher::Regexes* regexes) {
      filters.push_back(APMAudienceFilterEvaluator::prepare(message, regexes));
    }
  };
  using Stamp = std::optional<APMSqliteStore::TableStamp>;

  Prepared(APMDatabase& database, std::shared_ptr<APMAudiencePatterns> patterns, Stamp events, Stamp properties)
      : database_(database), patterns_(std::move(patterns)), eventStamp_(events), propertyStamp_(properties) {}

  // Kept only while both stamps can be read and hold.
  bool holds(const Stamp& events, const Stamp& properties) const {
    return events && properties && eventStamp_ == events && propertyStamp_ == properties;
  }

  const EventRows* eventRows(const std::string& name, APMError* error) {
    if (auto known = events_.find(name); known != events_.end()) return &known->second;
    auto rows = database_.eventFiltersForEventName(name, error);
    if (!rows) return nullptr;
    // Filter ID 1, dynamic 6 and sequence 7.
    EventRows prepared;
    prepared.name = name;
    make<APMPBEventFilter>(*rows, {1, 6, 7}, prepared);
    for (uint32_t test = 0; test < prepared.tests.size(); ++test) prepared.index.offer(test, prepared.tests[test]);
    prepared.soleCondition.assign(prepared.tests.size(), kNoStep);
    for (uint32_t index = 0; index < prepared.conditions.size(); ++index) {
      const EventCondition& condition = prepared.conditions[index];
      if (!condition.sameName || condition.parts != 1 || (condition.firstPart & kCountPart) != 0 ||
          prepared.soleCondition[condition.firstPart] != kNoStep) {
        continue;
      }
      prepared.soleCondition[condition.firstPart] = index;
    }
    prepared.testWith.clear();
    prepared.countWith.clear();
    prepared.stepWith.clear();
    return &events_.insert_or_assign(name, std::move(prepared)).first->second;
  }

  const PropertyRows* propertyRows(const std::string& name, APMError* error) {
    if (auto known = properties_.find(name); known != properties_.end()) return &known->second;
    auto rows = database_.propertyFiltersForPropertyName(name, error);
    if (!rows) return nullptr;
    // Filter ID 1, dynamic 4, sequence 5 and session-scoped 6: the scope
    // changes nothing of a property filter's answer.
    PropertyRows prepared;
    make<APMPBPropertyFilter>(*rows, {1, 4, 5, 6}, prepared);
    return &properties_.insert_or_assign(name, std::move(prepared)).first->second;
  }

  // The configuration's pattern, marked when it is remembered as over its limit.
  std::shared_ptr<APMAudienceStringMatcher::Regex> regex(const std::u16string& source, bool caseInsensitive,
                                                         int32_t* status) override {
    auto regex = patterns_->regex(source, caseInsensitive, status);
    if (!regex) return regex;
    if (!overLimit_) {
      overLimit_.emplace();
      for (const auto& [pattern, insensitive] : database_.regexPatternsOverLimit(nullptr).value_or(
               std::vector<std::pair<std::string, bool>>{})) {
        overLimit_->emplace(APMPUtf16(pattern), insensitive);
      }
    }
    if (overLimit_->contains(APMAudiencePatterns::Key(source, caseInsensitive))) regex->overLimit = true;
    return regex;
  }

 private:
  // The rows made ready, one filter per distinct condition; rows whose data
  // does not decode get none.
  template <class Message, class Row, class Prepared>
  void make(const std::vector<Row>& rows, std::initializer_list<uint32_t> ignored, Prepared& prepared) {
    prepared.entries.reserve(rows.size());
    for (const Row& row : rows) {
      if (row.isSequence()) prepared.sequenceAudiences.push_back(row.audienceID());
    }
    std::sort(prepared.sequenceAudiences.begin(), prepared.sequenceAudiences.end());
    prepared.sequenceAudiences.erase(std::unique(prepared.sequenceAudiences.begin(), prepared.sequenceAudiences.end()),
                                     prepared.sequenceAudiences.end());
    BytesMap conditionWith;  // by condition key
    for (const Row& row : rows) {
      auto& entry = prepared.entries.emplace_back(Entry{.audienceID = row.audienceID(),
                                                        .filterID = row.filterID(),
                                                        .condition = 0,
                                                        .hasFilter = false,
                                                        .sessionScoped = row.isSessionScoped(),
                                                        .dynamic = row.isDynamic(),
                                                        .sequence = row.isSequence()});
      if (row.data().empty() || !FilterIDInRange(row.filterID())) continue;
      auto key = ConditionKey(row.data(), ignored);
      if (key) {
        if (auto same = conditionWith.find(*key); same != conditionWith.end()) {
          entry.hasFilter = true;
          entry.condition = same->second;
          continue;
        }
      }
      auto message = Message::initWithBufferKeepingEncoded(row.data(), Prepared::kKeptField);
      if (!message) continue;
      entry.hasFilter = true;
      entry.condition = static_cast<uint32_t>(prepared.size());
      prepared.add(*message, row.data(), this);
      if (key) conditionWith.emplace(std::move(*key), entry.condition);
    }
  }

  APMDatabase& database_;
  std::shared_ptr<APMAudiencePatterns> patterns_;
  Stamp eventStamp_;
  Stamp propertyStamp_;
  std::map<std::string, EventRows, std::less<>> events_;
  std::map<std::string, PropertyRows, std::less<>> properties_;
  std::optional<std::set<APMAudiencePatterns::Key>> overLimit_;
};

APMAudience::~APMAudience() = default;

APMAudience::Prepared& APMAudience::prepared() {
  auto& store = database_->sqliteStore();
  auto events = store.stampOfTable("event_filters");
  auto properties = store.stampOfTable("property_filters");
  if (!prepared_ || !prepared_->holds(events, properties)) {
    if (!patterns_) patterns_ = std::make_shared<APMAudiencePatterns>();
    prepared_ = std::make_unique<Prepared>(*database_, patterns_, events, properties);
  }
  return *prepared_;
}

void APMAudience::rememberPatternsOverLimit(const std::vector<std::pair<std::u16string, bool>>& patterns) {
  for (const auto& [source, caseInsensitive] : patterns) {
    APMError error;
    if (!database_->insertRegexPatternOverLimit(platform::Utf8::fromUtf16(source), caseInsensitive, &error)) {
      Monitor().logWithLevel(2, 6044, "Unable to remember a regular expression over its limit. Error", error);
    }
  }
}

APMAudienceResultState* APMAudience::loadState(int32_t audienceID, APMAudienceTimestampsCache& cache,
                                               std::map<int32_t, APMAudienceResultState>& states, APMError* error,
                                               bool keepSequenceEntries) {
  if (auto known = states.find(audienceID); known != states.end()) return &known->second;
  if (auto held = cache.heldResults().find(audienceID); held != cache.heldResults().end()) {
    return &states.emplace(audienceID, held->second).first->second;
  }
  // The previous results are not read: evaluation leaves them as they are;
  // nor are the current ones, when a summary of what is read of them is stored.
  APMError queryError;
  std::optional<APMAudienceResultState> state;
  if (keepSequenceEntries) {
    // Read as the store holds them: only what is not kept as it is is copied.
    database_->audienceResults().readCurrentResultsForEvaluation(
        audienceID,
        [&](const APMAudienceResultsStore::StoredCurrentResults& stored) {
          state = APMAudienceResultState::keepingSequenceEntries(
              audienceID, stored.results, [&] { return stored.sequenceEntries(); }, stored.sequenceEntriesStay);
        },
        &queryError);
  } else {
    state.emplace(audienceID, database_->audienceResults().currentFilterResultForEvaluation(audienceID, &queryError));
  }
  if (Failed(queryError)) {
    *error = queryError;
    return nullptr;
  }
  return &states.emplace(audienceID, state ? std::move(*state) : APMAudienceResultState(audienceID, std::nullopt))
              .first->second;
}

bool APMAudience::finishEvaluation(std::map<int32_t, APMAudienceResultState>& states,
                                   APMAudienceTimestampsCache& cache, APMError* error) {
  if (cache.holdsResults()) {
    for (auto& [audienceID, state] : states) {
      if (state.changed()) cache.heldResults().insert_or_assign(audienceID, std::move(state));
    }
    return true;
  }
  std::vector<APMFilterResult> results;
  std::vector<std::pair<int32_t, platform::Bytes>> withoutSequenceEntries;
  for (const auto& [audienceID, state] : states) {
    if (!state.changed()) continue;
    if (state.keepsStoredSequenceEntries()) {
      withoutSequenceEntries.emplace_back(audienceID, state.currentResultsWithoutSequenceEntries(cache));
    } else {
      results.push_back(state.result(cache));
    }
  }
  return (results.empty() || database_->audienceResults().updateCurrentFilterResults(std::move(results), error)) &&
         (withoutSequenceEntries.empty() ||
          database_->audienceResults().updateCurrentResultsKeepingSequenceEntries(std::move(withoutSequenceEntries), error));
}

bool APMAudience::saveHeldResults(APMAudienceTimestampsCache* cache) {
  if (cache == nullptr || cache->heldResults().empty()) return true;
  // One audience at a time: a batch's results together can come to hundreds
  // of megabytes, each alone to one audience's share.
  bool saved = true;
  for (const auto& [audienceID, state] : cache->heldResults()) {
    if (!state.changed()) continue;  // read in, never changed
    APMError error;
    if (!database_->audienceResults().updateCurrentFilterResults({state.result(*cache)}, &error)) {
      Monitor().logWithLevel(1, 6045, "Unable to save the batch's Audience filter results. Error", error);
      saved = false;
      break;
    }
  }
  cache->heldResults().clear();
  return saved;
}

namespace {

// Whether an evaluation with a cache of its own leaves the audience's
// sequence entries as they are: none of the rows' sequence filters is the
// audience's. Its state then keeps them as bytes, unread.
bool KeepsSequenceEntries(bool ownCache, const std::vector<int32_t>& sequenceAudiences, int32_t audienceID) {
  return ownCache && !std::binary_search(sequenceAudiences.begin(), sequenceAudiences.end(), audienceID);
}

// The audiences the rows name.
template <class Entries>
std::set<int32_t> AudienceIDs(const Entries& entries) {
  std::set<int32_t> ids;
  for (const auto& row : entries) ids.insert(row.audienceID);
  return ids;
}

bool NeedsEvaluation(bool wasTrue, bool dynamic, bool sequence, bool sessionScoped) {
  // A plain filter that became true stays true for good.
  return !wasTrue || dynamic || sequence || sessionScoped;
}

// Calls load(audience ID) once for each audience the rows name (rows come
// audience by audience); false at the first that fails.
template <class Entries, class Load>
bool ForEachAudience(const Entries& entries, Load&& load) {
  const int32_t* last = nullptr;
  for (const auto& row : entries) {
    if (last != nullptr && *last == row.audienceID) continue;
    last = &row.audienceID;
    if (!load(row.audienceID)) return false;
  }
  return true;
}

}  // namespace

bool APMAudience::readStates(const std::set<int32_t>& audienceIDs, const std::vector<int32_t>& sequenceAudiences,
                             std::map<int32_t, APMAudienceResultState>& states, APMError* error) {
  APMError queryError;
  database_->audienceResults().readCurrentResultsForEvaluation(
      audienceIDs,
      [&](int32_t audienceID, const APMAudienceResultsStore::StoredCurrentResults& stored) {
        if (states.contains(audienceID)) return;
        if (KeepsSequenceEntries(true, sequenceAudiences, audienceID)) {
          states.emplace(audienceID,
                         APMAudienceResultState::keepingSequenceEntries(
                             audienceID, stored.results, [&] { return stored.sequenceEntries(); },
                             stored.sequenceEntriesStay));
          return;
        }
        states.emplace(audienceID,
                       APMAudienceResultState(audienceID, APMFilterResult(audienceID, stored.whole(), std::nullopt)));
      },
      &queryError, !sequenceAudiences.empty());
  if (Failed(queryError)) {
    *error = queryError;
    return false;
  }
  for (int32_t audienceID : audienceIDs) states.try_emplace(audienceID, audienceID, std::nullopt);  // none stored
  return true;
}

bool APMAudience::evaluateFiltersForEvent(const APMEvent& event, const APMEventAggregates* aggregates,
                                          APMAudienceTimestampsCache* cache) {
  return evaluateFiltersForEventName(event.name(), event.parameters(), aggregates, event.timestamp(), cache);
}

bool APMAudience::evaluateFiltersForEventName(const std::string& eventName, const APMEvent::Parameters& parameters,
                                              const APMEventAggregates* aggregates, double eventTimestamp,
                                              APMAudienceTimestampsCache* cache) {
  APMError error;
  const Prepared::EventRows* rows = prepared().eventRows(eventName, &error);
  if (rows == nullptr) {
    Monitor().logWithLevel(1, 6000, "Unable to query event filters for event. Event will not be evaluated. Event name, error",
                           eventName, error);
    return false;
  }
  APMAudienceTimestampsCache ownCache;
  if (cache == nullptr) cache = &ownCache;
  APMAudienceEvaluationScope scope(APMAudienceEvaluationScope::kStepBudget, cache->matchAccount());
  APMMonitor::LineBudget lines(Monitor(), kLinesPerEvaluation, 6046,
                               "Audience evaluation logged its most lines. Lines not logged");
  std::map<int32_t, APMAudienceResultState> states;
  // A batch that holds its results lends them: the event changes them in
  // place, each audience read into the batch before any is changed.
  auto& working = cache->holdsResults() ? cache->heldResults() : states;
  // The states in the order the rows name their audiences, each found once.
  std::vector<APMAudienceResultState*>& loaded = rows->scratch.loaded;
  loaded.clear();
  auto load = [&](int32_t audienceID) {
    APMAudienceResultState* found =
        loadState(audienceID, *cache, working, &error,
                  KeepsSequenceEntries(cache == &ownCache, rows->sequenceAudiences, audienceID));
    if (found != nullptr) loaded.push_back(found);
    return found != nullptr;
  };
  if (&working != &states ? !ForEachAudience(rows->entries, load)
                           : cache == &ownCache &&
                                 !readStates(AudienceIDs(rows->entries), rows->sequenceAudiences, states, &error)) {
    Monitor().logWithLevel(1, 6001,
                           "Unable to query filter result for audience. Event will not be evaluated. Event name, error",
                           eventName, error);
    return false;
  }
  const bool preloaded = &working != &states;
  size_t nextLoaded = 0;
  bool ok = true;
  APMAudienceResultState* state = nullptr;  // the last row's: rows come audience by audience
  // Kept from event to event: a large configuration's would be allocated
  // and freed whole for every event.
  Prepared::Answers& scratch = rows->scratch;
  auto& answers = scratch.reset(scratch.conditions, rows->conditions.size());
  auto& tests = scratch.reset(scratch.tests, rows->tests.size());
  auto& counts = scratch.reset(scratch.counts, rows->counts.size());
  auto& steps = scratch.reset(scratch.steps, rows->steps.size());
  std::vector<uint32_t>& climbed = scratch.climbed;
  rows->index.answer(parameters, scope, [&](uint32_t test, bool met) {
    const Known known = met ? Known::kTrue : Known::kFalse;
    tests[test] = known;
    if (const uint32_t sole = rows->soleCondition[test]; sole != Prepared::kNoStep) answers[sole] = known;
  });
  // A condition's answer: the first none or false of its parts, each part
  // and each step asked at most once per event whatever the number of
  // conditions it is in.
  auto partAnswer = [&](uint32_t part) -> std::optional<bool> {
    if ((part & Prepared::kCountPart) != 0) {
      const uint32_t index = part & ~Prepared::kCountPart;
      const Prepared::CountTest& count = rows->counts[index];
      return AnswerOnce(counts[index], [&] {
        return APMAudienceFilterEvaluator::evaluateCount(count.number, count.sessionScoped, eventName, aggregates);
      });
    }
    return AnswerOnce(tests[part], [&] {
      return APMAudienceFilterEvaluator::evaluateParameter(rows->tests[part], eventName, parameters, scope, nullptr);
    });
  };
  auto conditionAnswer = [&](uint32_t index) -> std::optional<bool> {
    const Prepared::EventCondition& condition = rows->conditions[index];
    if (!condition.sameName) return APMAudienceFilterEvaluator::evaluateEventName(rows->eventNames[index], eventName);
    if (condition.parts == 0) return true;
    // The first part alone decides when it does not hold (conditions that
    // all differ mostly end there). Most conditions share all but their last
    // part, whose steps are answered by then; else up from the step before
    // the last to the first one answered (or the first step, which holds),
    // and down again, asking each part only while the steps before it hold.
    std::optional<bool> answer = partAnswer(condition.firstPart);
    if (!answer || !*answer || condition.parts == 1) return answer;
    if (condition.parts == 2) return partAnswer(condition.lastPart);
    uint32_t step = condition.beforeLast;
    climbed.clear();
    while (steps[step] == Known::kNotAsked && rows->steps[step].parent != Prepared::kNoStep) {
      climbed.push_back(step);
      step = rows->steps[step].parent;
    }
    if (steps[step] != Known::kNotAsked) answer = KnownAnswer(steps[step]);
    for (auto it = climbed.rbegin(); it != climbed.rend(); ++it) {
      if (answer && *answer) answer = partAnswer(rows->steps[*it].part);
      steps[*it] = !answer ? Known::kNone : *answer ? Known::kTrue : Known::kFalse;
    }
    if (!answer || !*answer) return answer;
    return partAnswer(condition.lastPart);
  };
  // The usual condition's answer from what is known by now, as
  // conditionAnswer would give it (not asked when that would ask more):
  // parameter tests the index answered, and the step before the last part,
  // which the condition shares with others.
  auto knownAnswer = [&](const Prepared::EventCondition& condition) {
    auto test = [&](uint32_t part) { return part < tests.size() ? tests[part] : Known::kNotAsked; };
    if (!condition.sameName || condition.parts == 0) return Known::kNotAsked;
    Known answer = test(condition.firstPart);
    if (answer != Known::kTrue || condition.parts == 1) return answer;
    if (condition.parts > 2) {
      answer = steps[condition.beforeLast];
      if (answer != Known::kTrue) return answer;
    }
    return test(condition.lastPart);
  };
  for (const Prepared::Entry& row : rows->entries) {
    if (state == nullptr || state->audienceID() != row.audienceID) {
      if (!preloaded && !load(row.audienceID)) {
        Monitor().logWithLevel(1, 6001,
                               "Unable to query filter result for audience. Event will not be evaluated. Event name, "
                               "error",
                               eventName, error);
        ok = false;
        break;
      }
      state = loaded[preloaded ? nextLoaded++ : loaded.size() - 1];
    }
    const bool wasTrue = state->isTrue(row.filterID);
    if (!NeedsEvaluation(wasTrue, row.dynamic, row.sequence, row.sessionScoped)) continue;
    if (!row.hasFilter) {
      Monitor().logWithLevel(1, 6035,
                             "Event filter contains no data or corrupt data. Event will not be evaluated. Event name, "
                             "filter ID, audience ID, dynamic",
                             {APMLogContext(eventName), APMLogContext(row.filterID), APMLogContext(row.audienceID),
                              APMLogContext(row.dynamic)});
      continue;
    }
    Known& known = answers[row.condition];
    if (known == Known::kNotAsked) known = knownAnswer(rows->conditions[row.condition]);
    if (known == Known::kNotAsked) AnswerOnce(known, [&] { return conditionAnswer(row.condition); });
    const std::optional<bool> answer = KnownAnswer(known);
    if (!answer) continue;
    state->populate(*cache);
    if (*answer) cache->addEvaluationTimestamp(eventTimestamp, row.audienceID, row.filterID, row.kinds(), true);
    // An event filter, once true, stays true: a later non-matching event
    // does not take the audience away.
    state->set(row.filterID, *answer || wasTrue);
  }
  rememberPatternsOverLimit(scope.patternsOverLimit());
  if (!ok) return false;
  if (!finishEvaluation(states, *cache, &error)) {
    Monitor().logWithLevel(1, 6003,
                           "Unable to save updated Audience filter results. Event will not be evaluated. Event name, "
                           "error",
                           eventName, error);
    return false;
  }
  return true;
}

bool APMAudience::evaluateFiltersForUserProperty(const APMUserAttribute& property, APMAudienceTimestampsCache* cache,
                                                 double evaluationTimestamp, APMAudienceMatchAccount* account) {
  const std::string& name = property.name();
  APMError error;
  const Prepared::PropertyRows* rows = prepared().propertyRows(name, &error);
  if (rows == nullptr) {
    Monitor().logWithLevel(1, 6004,
                           "Unable to query property filters for property. Property will not be evaluated. Property "
                           "name, error",
                           name, error);
    return false;
  }
  APMAudienceTimestampsCache ownCache(account);
  if (cache == nullptr) cache = &ownCache;
  APMAudienceEvaluationScope scope(APMAudienceEvaluationScope::kStepBudget, cache->matchAccount());
  APMMonitor::LineBudget lines(Monitor(), kLinesPerEvaluation, 6046,
                               "Audience evaluation logged its most lines. Lines not logged");
  std::map<int32_t, APMAudienceResultState> states;
  // As for events: a batch's own states, each read in before any is changed.
  auto& working = cache->holdsResults() ? cache->heldResults() : states;
  auto load = [&](int32_t audienceID) {
    return loadState(audienceID, *cache, working, &error,
                     KeepsSequenceEntries(cache == &ownCache, rows->sequenceAudiences, audienceID));
  };
  if (&working != &states ? !ForEachAudience(rows->entries, load)
                           : cache == &ownCache &&
                                 !readStates(AudienceIDs(rows->entries), rows->sequenceAudiences, states, &error)) {
    Monitor().logWithLevel(1, 6005,
                           "Unable to query filter result for audience. Property will not be evaluated. Property "
                           "name, error",
                           name, error);
    return false;
  }
  bool ok = true;
  APMAudienceResultState* state = nullptr;  // the last row's
  std::vector<Known> answers(rows->filters.size(), Known::kNotAsked);
  for (const Prepared::Entry& row : rows->entries) {
    if (state == nullptr || state->audienceID() != row.audienceID) {
      state = load(row.audienceID);
      if (state == nullptr) {
        Monitor().logWithLevel(1, 6005,
                               "Unable to query filter result for audience. Property will not be evaluated. Property "
                               "name, error",
                               name, error);
        ok = false;
        break;
      }
    }
    const bool wasTrue = state->isTrue(row.filterID);
    if (!NeedsEvaluation(wasTrue, row.dynamic, row.sequence, row.sessionScoped)) continue;
    if (!row.hasFilter) {
      Monitor().logWithLevel(1, 6036,
                             "User property filter contains no data or corrupt data. User property will not be "
                             "evaluated. User property name, filter ID, audience ID, dynamic",
                             {APMLogContext(name), APMLogContext(row.filterID), APMLogContext(row.audienceID),
                              APMLogContext(row.dynamic)});
      continue;
    }
    auto answer = AnswerOnce(answers[row.condition], [&] {
      return APMAudienceFilterEvaluator::evaluate(rows->filters[row.condition], property, scope, nullptr);
    });
    if (!answer) continue;
    state->populate(*cache);
    if (*answer) cache->addEvaluationTimestamp(evaluationTimestamp, row.audienceID, row.filterID, row.kinds(), false);
    // A property can leave an audience only through a dynamic filter that is
    // not bound to the session.
    state->set(row.filterID, *answer || (row.dynamic && !row.sessionScoped ? false : wasTrue));
  }
  rememberPatternsOverLimit(scope.patternsOverLimit());
  if (!ok) return false;
  if (!finishEvaluation(states, *cache, &error)) {
    Monitor().logWithLevel(1, 6007,
                           "Unable to save updated Audience filter results. User property will not be evaluated. User "
                           "property name, error",
                           name, error);
    return false;
  }
  return true;
}

bool APMAudience::evaluateFiltersForNanoUserProperty(const APMPBUserAttribute& property,
                                                     APMAudienceTimestampsCache* cache,
                                                     std::optional<double> evaluationTime,
                                                     APMAudienceMatchAccount* account) {
  std::optional<APMUserAttribute> attribute = APMUserAttribute::initWithProtoUserAttribute(property);
  if (!attribute) {
    Monitor().logWithLevel(2, 6039, "Could not convert user property from nano format.");
    return false;
  }
  return evaluateFiltersForUserProperty(*attribute, cache, evaluationTime.value_or(attribute->lastSetTimestamp()),
                                        account);
}

std::optional<APMAudienceBundleResults> APMAudience::resultsForBundle(APMAudienceTimestampsCache* batch) {
  // A holding batch's changed results go into the bundle straight from the
  // batch, not saved and read back first: they can hold a whole batch's
  // sequence times. The rest are read from the store, one at a time, as the
  // bundle is written: read and checked once.
  std::set<int32_t> ids;
  if (batch != nullptr) {
    for (const auto& [audienceID, state] : batch->heldResults()) {
      if (state.changed()) ids.insert(audienceID);
    }
  }
  const std::set<int32_t> heldIDs = ids;
  APMError error;
  auto stored = database_->audienceResults().filterResultAudienceIDs(&error);
  if (!stored) {
    Monitor().logWithLevel(1, 6019, "Unable to query Audience filter results. Audience results will not be bundled. Error",
                           error);
    return std::nullopt;
  }
  ids.insert(stored->begin(), stored->end());
  std::vector<APMAudienceBundleResults::Entry> entries;
  for (int32_t audienceID : ids) {
    if (!heldIDs.contains(audienceID)) {
      entries.push_back({audienceID, false, true});
      continue;
    }
    const bool anyStatus = batch->heldResults().at(audienceID).anyStatus();
    if (!anyStatus) APMAudienceBundleResults::logStatusZero(audienceID);
    // A batch's result the bundle leaves out is saved as it is.
    entries.push_back({audienceID, true, anyStatus});
  }
  return APMAudienceBundleResults(database_, batch, std::move(entries));
}

bool APMAudience::resultsForBundling(std::optional<LeafResults>* out, APMAudienceTimestampsCache* batch) {
  auto results = resultsForBundle(batch);
  if (!results) {
    if (out != nullptr) *out = std::nullopt;
    return false;
  }
  LeafResults leaves;
  if (!results->forEachLeaf([&](std::shared_ptr<APMPBAudienceLeafFilterResult> leaf) {
        leaves.push_back(std::move(leaf));
        return APMAudienceBundleResults::Taken::kTaken;
      })) {
    if (out != nullptr) *out = std::nullopt;
    return true;  // the batch still holds its results, for saveHeldResults
  }
  if (out != nullptr) *out = std::move(leaves);
  return true;
}

bool APMAudience::clearEvaluationResultsForSessionScopedFilters() {
  APMError error;
  auto sessionScoped = database_->allSessionScopedFilters(&error);
  if (!sessionScoped) {
    Monitor().logWithLevel(1, 6040,
                           "Unable to query all session scoped filters. Session scoped results will not be cleared. "
                           "Error",
                           error);
    return false;
  }
  for (const auto& [audienceID, filterIDs] : *sessionScoped) {
    // Only the current results of these audiences are read: results can be large.
    APMError queryError;
    auto stored = database_->audienceResults().currentFilterResultForAudienceID(audienceID, &queryError);
    if (Failed(queryError)) {
      Monitor().logWithLevel(
          1, 6041, "Unable to query all filter results. Session scoped results will not be cleared. Error", queryError);
      return false;
    }
    if (!stored || stored->currentResults().empty()) continue;
    const platform::Bytes& bytes = stored->currentResults();
    // Checked to decode, the sequence entries left in wire form (viewed, not
    // copied: data goes before stored): they can hold a whole batch's times.
    auto data = APMPBResultData::initWithBufferKeepingEncoded(
        std::shared_ptr<const platform::Bytes>(std::shared_ptr<const void>(), &bytes), kSequenceTimestampsField);
    if (!data) continue;
    auto status = APMAudienceResultState::words(data.get(), kStatusWordsField);
    auto results = APMAudienceResultState::words(data.get(), kResultWordsField);
    std::set<int32_t> cleared;
    for (int32_t filterID : filterIDs) {
      if (!FilterIDInRange(filterID)) continue;
      cleared.insert(filterID);
      const size_t word = static_cast<size_t>(filterID) / 64;
      const uint64_t bit = uint64_t{1} << (filterID % 64);
      if (word < status.size()) status[word] &= ~bit;
      if (word < results.size()) results[word] &= ~bit;
    }
    if (std::any_of(status.begin(), status.end(), [](uint64_t word) { return word != 0; })) {
      platform::Bytes next = APMAudienceResultState::encode(status, results, TimestampEntriesExcept(bytes, cleared));
      data.reset();  // it views the bytes, which now become the previous results
      std::vector<APMFilterResult> update;
      update.emplace_back(audienceID, std::move(next), stored->releaseCurrentResults());
      if (!database_->audienceResults().updateFilterResults(std::move(update), &error)) {
        Monitor().logWithLevel(2, 6043, "Unable to update filter results. Session scoped results will not be cleared. Error",
                               error);
        return false;
      }
    } else if (!database_->audienceResults().deleteFilterResultsForAudienceIDs({audienceID}, &error)) {
      Monitor().logWithLevel(1, 6042, "Unable to delete filter results. Session scoped results will not be cleared. Error",
                             error);
      return false;
    }
  }
  return true;
}
