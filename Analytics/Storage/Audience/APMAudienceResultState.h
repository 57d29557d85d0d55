// One audience's result while it is being evaluated: the status and result
// words decoded once from the stored result, changed filter by filter, and
// encoded once when the evaluation (or the batch holding it) ends, with the
// batch cache's timestamps for the audience.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Analytics/Protobuf/APMPBMessage.h"
#include "Analytics/Storage/APMFilterResult.h"
#include "Analytics/Storage/Audience/APMAudienceStoredTimes.h"

class APMAudienceTimestampsCache;

class APMAudienceResultState {
 public:
  // stored: the audience's stored result, or none.
  APMAudienceResultState(int32_t audienceID, std::optional<APMFilterResult> stored);
  // As above, for an evaluation that cannot change the audience's sequence
  // entries (none of its filters that it asks is a sequence filter, and its
  // timestamps cache is its own): when the stored current results are in
  // the form currentResults writes (each sequence entry one time, ascending
  // by filter ID, as evaluation leaves them), only their words and dynamic
  // entries are read, and their sequence entries are written back as the
  // same bytes, neither decoded nor made again. Results in any other form
  // are read whole, as above: the decoder's reading is the one kept.
  // stored: the current results' bytes (valid during the call), or none.
  // apart: reads the sequence entries the store keeps apart, which end them
  // (the results are stored and apart together; valid during the call, none
  // for none); apartStays: a write of the results without their sequence
  // entries leaves those kept apart as their end (see
  // keepsStoredSequenceEntries). A state that keeps them never asks for
  // their bytes (a page of the store's each): it is written only without
  // them, by currentResultsWithoutSequenceEntries.
  using SequenceEntriesReader = std::function<std::span<const uint8_t>()>;
  static APMAudienceResultState keepingSequenceEntries(int32_t audienceID,
                                                       std::optional<std::span<const uint8_t>> stored,
                                                       const SequenceEntriesReader& apart = {},
                                                       bool apartStays = false);
  // Where the sequence entries that end results begin, when the store may
  // keep them apart: all of the results' sequence entries, one run at their
  // end, each in the form currentResults writes (one time a double holds,
  // filter IDs ascending). bytes.size() when there is no such run. A state
  // read with its results split there (keepingSequenceEntries) reads what
  // the whole results give.
  static size_t sequenceEntriesStart(std::span<const uint8_t> bytes);
  // Whether the state's sequence entries are those the store keeps apart
  // (or it has none, nor does the store), so that its results are written
  // without them (currentResultsWithoutSequenceEntries): an evaluation that
  // leaves them as they are then writes none of their bytes.
  bool keepsStoredSequenceEntries() const { return keepsStoredSequence_; }
  platform::Bytes currentResultsWithoutSequenceEntries(const APMAudienceTimestampsCache& cache) const;
  // Switched off (for tests), every state reads and writes its results
  // whole. The bytes written are the same either way.
  static void setKeepingSequenceEntriesEnabled(bool enabled);

  int32_t audienceID() const { return audienceID_; }
  // The times of the stored result this state started from (none when there
  // was none or it did not decode), for the batch's timestamps cache.
  const APMAudienceStoredTimes* storedTimes() const { return storedTimes_.get(); }
  // Hands the stored times to the batch's cache, once per cache: a held
  // state meets every event of its batch, and the cache would find them
  // there already.
  void populate(APMAudienceTimestampsCache& cache) {
    if (populatedCache_ == &cache) return;
    populateInto(cache);
  }
  // Whether the filter's status and result bits are both set; logs a stored
  // result that lacks either word array. Inline, as set: evaluation asks
  // both for every filter of every event.
  bool isTrue(int32_t filterID) const {
    if (filterID < 0 || (!decoded_ && !changed_)) return false;
    if (!changed_ && lacking_) return logLacking();
    const size_t word = Word(filterID);
    if (word >= status_.size() || word >= results_.size()) return false;
    return (status_[word] & Bit(filterID)) != 0 && (results_[word] & Bit(filterID)) != 0;
  }
  // Sets the filter's status bit (cleared for no answer) and its result bit.
  void set(int32_t filterID, std::optional<bool> answer) {
    const size_t word = Word(filterID);
    const uint64_t bit = Bit(filterID);
    if (status_.size() <= word) status_.resize(word + 1, 0);
    if (results_.size() <= word) results_.resize(word + 1, 0);
    status_[word] = answer ? status_[word] | bit : status_[word] & ~bit;
    results_[word] = answer.value_or(false) ? results_[word] | bit : results_[word] & ~bit;
    changed_ = true;
  }
  bool changed() const { return changed_; }
  // Whether some filter has a result (a status bit set).
  bool anyStatus() const {
    for (uint64_t word : status_) {
      if (word != 0) return true;
    }
    return false;
  }
  // The new stored form: previous results as they were.
  APMFilterResult result(const APMAudienceTimestampsCache& cache) const;
  // The new current results alone.
  platform::Bytes currentResults(const APMAudienceTimestampsCache& cache) const;
  // summary() of those results, made from the state and the cache without
  // encoding or walking their sequence times.
  std::optional<platform::Bytes> currentSummary(const APMAudienceTimestampsCache& cache) const;

  // The wire form of results from their parts: the status and result words,
  // then the timestamp entries, each a whole field in wire form (key,
  // length and body) copied as it is.
  static platform::Bytes encode(const std::vector<uint64_t>& status, const std::vector<uint64_t>& results,
                                const std::vector<std::string_view>& entries);
  // Results an earlier build wrote with the true bits in the first word list
  // and the evaluated bits in the second, rewritten status words first; none
  // when the bytes are not in that order or do not decode (damaged results
  // are left as they are). Either order tells itself: the
  // true bits are always among the evaluated ones, so the first list is
  // strictly inside the second only in the earlier order (equal lists read
  // alike both ways).
  static std::optional<platform::Bytes> fromEarlierWordOrder(const platform::Bytes& bytes);
  // What evaluation reads of current results that decoded (data, from
  // bytes), as results of their own: both word arrays, the dynamic entries
  // and each sequence entry's latest time. A state made from them is the
  // state made from the whole results, which can hold a thousand times per
  // filter. None when a word array is missing (the whole results then say
  // so when read).
  static std::optional<platform::Bytes> summary(const APMPBResultData& data, const platform::Bytes& bytes);
  // A word array of a result message (status or result words).
  static std::vector<uint64_t> words(const NANOMessageBase* data, int32_t field);
  static void setWords(NANOMessageBase* data, int32_t field, const std::vector<uint64_t>& words);

 private:
  static size_t Word(int32_t filterID) { return static_cast<size_t>(filterID < 0 ? 0 : filterID) / 64; }
  static uint64_t Bit(int32_t filterID) { return uint64_t{1} << ((filterID < 0 ? 0 : filterID) % 64); }
  bool logLacking() const;  // false
  void putDynamicEntries(const APMAudienceTimestampsCache& cache, platform::Bytes& out) const;
  void populateInto(APMAudienceTimestampsCache& cache);

  int32_t audienceID_;
  // Of the stored current results only what evaluation reads is kept: they
  // can hold a whole earlier batch's times. The previous results, when the
  // stored result came with them, are kept for the new stored form.
  std::shared_ptr<const APMAudienceStoredTimes> storedTimes_;
  std::shared_ptr<const platform::Value> previous_;
  // The stored sequence entries, kept as they are (keepingSequenceEntries):
  // written back in place of the cache's, which then has none. None for a
  // state whose entries stay in the store (keepsStoredSequence_).
  std::shared_ptr<const platform::Bytes> keptSequence_;
  bool keepsStoredSequence_ = false;
  std::shared_ptr<APMPBResultData> lacking_;  // a stored result without both word arrays
  bool decoded_ = false;
  std::vector<uint64_t> status_;
  std::vector<uint64_t> results_;
  bool changed_ = false;
  const APMAudienceTimestampsCache* populatedCache_ = nullptr;
};
