// The stored results of the audiences, in tables of the measurement
// database: an audience's current results, its previous results (what the
// last bundle sent), the summary evaluation reads of results a bundle
// stored, and the sequence entries that end current results, kept apart.
// Holds their statements, the triggers that keep an audience's rows
// together, and every one-time upgrade of results stored by earlier builds,
// the copies in bundles still queued included. Part of its database, used
// on the same worker queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/Engine/Monitor/APMError.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/APMSqliteStore.h"
#include "Platform/Foundation/Value.h"

class APMDatabase;

class APMAudienceResultsStore {
 public:
  explicit APMAudienceResultsStore(APMDatabase& database) : database_(database) {}

  // At each opening, after the tables: the triggers made again where the
  // file holds other bodies, previous results that earlier builds kept
  // beside the current ones moved, and (once per file) results stored with
  // their word lists the other way round rewritten, stored and queued
  // alike. False (logged, the error set) when a step failed: the file is
  // kept as it is, to be tried again at the next opening, and must not be
  // used for the run.
  bool upgradeAtOpening(const std::string& context, APMError* error);

  std::optional<std::map<int32_t, APMFilterResult>> allFilterResults(APMError* error);
  // The audiences that have stored results, ascending, without reading them.
  std::optional<std::vector<int32_t>> filterResultAudienceIDs(APMError* error);
  // The same without the audiences named (their rows are not read at all).
  std::optional<std::map<int32_t, APMFilterResult>> allFilterResultsExcept(const std::set<int32_t>& audienceIDs,
                                                                           APMError* error);
  // storedAsSent (when given): whether the row holds the results as a bundle
  // stored them, sent and unchanged since (current and previous results one,
  // with their summary), which storing them as sent again would not change.
  std::optional<APMFilterResult> filterResultForAudienceID(int32_t audienceID, APMError* error,
                                                           bool* storedAsSent = nullptr);
  // The same without the previous results (not read at all).
  std::optional<APMFilterResult> currentFilterResultForAudienceID(int32_t audienceID, APMError* error);
  // For evaluation: the summary of the current results when one is stored
  // (as the current results), else the current results.
  std::optional<APMFilterResult> currentFilterResultForEvaluation(int32_t audienceID, APMError* error);
  // The same as the store holds them, valid during the call: the results
  // are results followed by sequenceEntries(), the sequence entries that end
  // them kept apart (see updateCurrentResultsKeepingSequenceEntries).
  class StoredCurrentResults {
   public:
    StoredCurrentResults() = default;
    // Not copied: what it has read is viewed where it was read.
    StoredCurrentResults(const StoredCurrentResults&) = delete;
    StoredCurrentResults& operator=(const StoredCurrentResults&) = delete;
    std::span<const uint8_t> results;  // empty for none
    // Whether current results written without their sequence entries keep
    // sequenceEntries() as their end.
    bool sequenceEntriesStay = true;
    // Read from their table at the first call (empty for none): a page of
    // their own each, which an evaluation that keeps them never needs. A
    // failed read gives none, and the read that handed them over fails.
    std::span<const uint8_t> sequenceEntries() const;
    // The results as one piece of bytes.
    platform::Bytes whole() const;

   private:
    friend class APMAudienceResultsStore;
    std::function<std::optional<platform::Bytes>()> readEntries_;  // none when none end them
    mutable std::optional<std::span<const uint8_t>> entries_;        // once known: the row's, or read
    mutable platform::Bytes read_;                                   // what readEntries_ gave
    mutable bool failed_ = false;
  };
  // Not called when the audience has no stored result. For a reader that
  // takes little of them. False on error.
  using ResultBytesReader = std::function<void(const StoredCurrentResults& stored)>;
  bool readCurrentResultsForEvaluation(int32_t audienceID, const ResultBytesReader& reader, APMError* error);
  // The same for several audiences in one read, each with its ID.
  // withSequenceEntries: the entries kept apart are read with the rows, for
  // a reader that takes some; else each is read when asked for.
  using AudienceResultBytesReader = std::function<void(int32_t audienceID, const StoredCurrentResults& stored)>;
  bool readCurrentResultsForEvaluation(const std::set<int32_t>& audienceIDs, const AudienceResultBytesReader& reader,
                                       APMError* error, bool withSequenceEntries = true);
  // Writes current results without their sequence entries, which stay as
  // the store keeps them (StoredCurrentResults::sequenceEntriesStay, as they
  // were read in the same transaction): an evaluation that cannot change
  // them writes none of their bytes. Each is audience ID and results.
  bool updateCurrentResultsKeepingSequenceEntries(std::vector<std::pair<int32_t, platform::Bytes>> results,
                                                  APMError* error);
  // Taken by value: results handed over are written without copying their bytes.
  bool updateFilterResults(std::vector<APMFilterResult> results, APMError* error);
  // Writes the current results of each, keeping a stored row's previous
  // results as they are (a new row has none): evaluation changes only the
  // current results, and the previous ones can be as large.
  bool updateCurrentFilterResults(std::vector<APMFilterResult> results, APMError* error);
  // The previous results of those of the audiences named that have a row
  // (none for a row without).
  std::optional<std::map<int32_t, std::optional<platform::Bytes>>> previousFilterResults(
      const std::set<int32_t>& audienceIDs, APMError* error);
  // The same for one audience: none when it has none (or on error, which is then set).
  std::optional<platform::Bytes> previousFilterResultsForAudienceID(int32_t audienceID, APMError* error);
  // Results as a bundle carried them: the bytes sent become both the current
  // and the previous results, bound from one buffer (a result can hold a
  // whole batch's sequence times, and the bundle's message views the same
  // bytes). previous: other bytes to store as previous (the uncut ones of a
  // result the bundle cut); none for the bytes sent. summary: what
  // evaluation reads of them, stored beside them until any later write of
  // them removes it (none for none).
  struct SentFilterResult {
    int32_t audienceID;
    std::shared_ptr<const platform::Value> sent;
    std::shared_ptr<const platform::Value> previous;
    std::optional<platform::Bytes> summary = std::nullopt;
  };
  bool updateFilterResultsSentInBundle(std::vector<SentFilterResult> results, APMError* error);
  bool deleteFilterResults(const std::vector<APMFilterResult>& results, APMError* error);
  // The same by audience ID: a result need not be read, or copied, to be deleted.
  bool deleteFilterResultsForAudienceIDs(const std::set<int32_t>& audienceIDs, APMError* error);

  // (name, body) of the triggers that keep an audience's rows together.
  static const std::vector<std::pair<const char*, const char*>>& audienceTriggers();
  // (name, body) of each trigger an earlier build made and this one makes
  // no more, or makes with another body: opening drops it (its tables' rows
  // stay), then makes this build's.
  static const std::vector<std::pair<const char*, const char*>>& retiredTriggers();
  // Whether sql is the text SQLite keeps for the trigger of that name as
  // this build or an earlier one made it.
  static bool isTriggerText(const std::string& name, const std::string& sql);

 private:
  APMSqliteStore& store();
  // The steps of upgradeAtOpening, each false (failure set) when it failed
  // and changed nothing.
  bool ensureTriggers(APMError* failure);
  bool moveStoredPreviousResults(APMError* failure);
  bool upgradeWordOrder(APMError* failure);
  // Within upgradeWordOrder's transaction: the stored current and previous
  // results of the earlier order rewritten, their summaries dropped.
  bool rewriteStoredResultsInWordOrder(APMError* error);
  // An audience's row, its previous results read only when asked for.
  std::optional<APMFilterResult> filterResultRow(int32_t audienceID, bool withPrevious, bool* storedAsSent,
                                                 APMError* error);
  // The sequence entries kept apart of an audience (empty for none); none on error.
  std::optional<platform::Bytes> sequenceEntries(int32_t audienceID, APMError* error);
  // The rows of an evaluation read (see readCurrentResultsForEvaluation).
  bool readEvaluationRows(const std::string& query, const APMSqliteStore::Parameters& parameters,
                          APMSqliteStore::QueryText text, const AudienceResultBytesReader& reader, APMError* error);
  // Writes an audience's current results and, unless previous is null, its
  // previous results (NULL for empty bytes); each in its own table, and the
  // sequence entries that end current results in the written form apart.
  // summary: what evaluation reads of them, stored beside them (its
  // sequence entries kept apart while the current results are the
  // previous ones).
  bool writeFilterResult(int32_t audienceID, const platform::Value& current, const platform::Value* previous,
                         APMError* error, const platform::Bytes* summary = nullptr);

  APMDatabase& database_;
};
