// Audience evaluation on the device: stores the configuration's audience
// definitions as filter rows, tests every event and user property against
// the filters that name it, keeps each audience's results (status and result
// bit sets plus evaluation times) in the database and hands them to bundling.
// Worker queue only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Events/APMEvent.h"
#include "Analytics/Engine/Monitor/APMError.h"
#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMEventAggregates.h"
#include "Analytics/Storage/APMEventFilter.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/APMUserAttribute.h"
#include "Analytics/Storage/Audience/APMAudienceBundleResults.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"
#include "Analytics/Storage/Audience/APMPropertyFilter.h"

class APMAudiencePatterns;
class APMDatabase;

class APMAudience {
 public:
  using LeafResults = std::vector<std::shared_ptr<APMPBAudienceLeafFilterResult>>;

  explicit APMAudience(std::shared_ptr<APMDatabase> database);
  ~APMAudience();

  // Replaces the stored definitions with the valid audiences of the list.
  bool updateAudiences(const std::vector<std::shared_ptr<APMPBAudience>>& audiences);

  // cache: the batch's timestamps cache, or nullptr for one of its own.
  bool evaluateFiltersForEvent(const APMEvent& event, const APMEventAggregates* aggregates,
                               APMAudienceTimestampsCache* cache);
  bool evaluateFiltersForEventName(const std::string& eventName, const APMEvent::Parameters& parameters,
                                   const APMEventAggregates* aggregates, double eventTimestamp,
                                   APMAudienceTimestampsCache* cache);
  // account: what an evaluation without a batch cache spends its regular
  // expressions' work from (its bundle's); nullptr for one of its own.
  bool evaluateFiltersForUserProperty(const APMUserAttribute& property, APMAudienceTimestampsCache* cache,
                                      double evaluationTimestamp, APMAudienceMatchAccount* account = nullptr);
  // The upload form of a property; evaluated at evaluationTime, else at its set time.
  bool evaluateFiltersForNanoUserProperty(const APMPBUserAttribute& property, APMAudienceTimestampsCache* cache,
                                          std::optional<double> evaluationTime,
                                          APMAudienceMatchAccount* account = nullptr);

  // Saves the results a holding batch cache kept (and empties it); true when
  // there were none. Bundling calls it after resultsForBundling, before
  // committing: the results the bundle did not take are saved as they are.
  bool saveHeldResults(APMAudienceTimestampsCache* cache);

  // The audiences' results for a bundle, to be written as the bundle is
  // (see APMAudienceBundleResults): what goes in is decided, and what is
  // left out logged, here. batch: as for resultsForBundling; it must outlive
  // the results. None (logged) when the stored results could not be read.
  std::optional<APMAudienceBundleResults> resultsForBundle(APMAudienceTimestampsCache* batch);
  // The same, written at once. results: the audiences' results for a
  // bundle, or none when they could not be read or the moved results could
  // not be saved. batch: a holding batch
  // whose changed results the bundle takes as they are (the store then
  // keeps them as bundled, and the batch holds none); when the bundle
  // carries no results they stay held.
  bool resultsForBundling(std::optional<LeafResults>* results, APMAudienceTimestampsCache* batch = nullptr);
  bool clearEvaluationResultsForSessionScopedFilters();
  // Deletes results of audiences neither stored nor among newAudienceIDs once
  // more results than the limit are kept.
  bool maybeDeleteStaleFilterResults(const std::set<int32_t>& newAudienceIDs);

  // result: the audience's stored result, or nullptr when it has none.
  static bool isFilterResultTrue(const APMFilterResult* result, int32_t filterID);
  static APMFilterResult updatedFilterResult(int32_t filterID, int32_t audienceID,
                                             const APMFilterResult* currentResult,
                                             std::optional<bool> newEvaluationResult,
                                             const APMAudienceTimestampsCache& cache);

  // The definition checks of updateAudiences (error codes 9 audience,
  // 10 event filter, 11 property filter). patterns: where the audience's
  // regular expressions are compiled (its configuration's), else each alone.
  static bool isValidAudience(const APMPBAudience& audience, const std::set<int32_t>& acceptedAudienceIDs,
                              APMError* error, APMAudiencePatterns* patterns = nullptr);

 private:
  class Prepared;
  // The stored configuration made ready, made anew when a filter table moved.
  Prepared& prepared();
  // Forgets the remembered patterns no stored filter uses any more: a
  // pattern the server drops and sends again later gets one more try.
  void forgetPatternsNotIn(const std::vector<APMEventFilter>& eventRows,
                           const std::vector<APMPropertyFilter>& propertyRows);
  // Remembers (in the database) the patterns that ran into their limit.
  void rememberPatternsOverLimit(const std::vector<std::pair<std::u16string, bool>>& patterns);
  // The state of each audience an evaluation touches; false on a read failure.
  // The audience's state in states, read in first when it is not there;
  // null on failure.
  // keepSequenceEntries: the evaluation cannot change the audience's
  // sequence entries (APMAudienceResultState::keepingSequenceEntries).
  APMAudienceResultState* loadState(int32_t audienceID, APMAudienceTimestampsCache& cache,
                                    std::map<int32_t, APMAudienceResultState>& states, APMError* error,
                                    bool keepSequenceEntries = false);
  // For an evaluation with a cache of its own: the states of the audiences
  // it names, read in one pass of the store (one read each costs more than
  // what most evaluations do with a state). The audiences with a sequence
  // filter among the evaluation's (sequenceAudiences, ascending) are read
  // whole, the others keep their sequence entries; false on a read failure.
  bool readStates(const std::set<int32_t>& audienceIDs, const std::vector<int32_t>& sequenceAudiences,
                  std::map<int32_t, APMAudienceResultState>& states, APMError* error);
  // Saves (or, for a holding cache, hands to it) the states that changed.
  bool finishEvaluation(std::map<int32_t, APMAudienceResultState>& states, APMAudienceTimestampsCache& cache,
                        APMError* error);

  std::shared_ptr<APMDatabase> database_;
  // The stored configuration's patterns, each compiled once: by the
  // validation that accepted it, else when it is first made ready.
  std::shared_ptr<APMAudiencePatterns> patterns_;
  std::unique_ptr<Prepared> prepared_;
};