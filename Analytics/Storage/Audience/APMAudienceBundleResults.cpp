#include "Analytics/Storage/Audience/APMAudienceBundleResults.h"

#include <algorithm>
#include <optional>

#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/Audience/APMAudienceFields.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"
#include "Analytics/Storage/Audience/APMAudienceTimestampsCache.h"

namespace {

// AudienceLeafFilterResult
constexpr int32_t kLeafAudienceIDField = 0;
constexpr int32_t kLeafCurrentDataField = 1;
constexpr int32_t kLeafPreviousDataField = 2;
constexpr int32_t kLeafNewAudienceField = 3;

// Whether the first sequence entry of encoded results holds two or more
// times, read from the wire form alone.
bool FirstSequenceHasSeveralTimes(const platform::Bytes& bytes) {
  constexpr uint32_t kSequenceNumber = kSequenceTimestampsField + 1;
  constexpr uint32_t kTimesNumber = kTimestampTimeField + 1;
  size_t times = 0;
  APMPBWalkFields(bytes.data(), bytes.size(), [&](const APMPBWireField& field) {
    if (field.number != kSequenceNumber) return true;
    const APMPBValueBytes entry = APMPBRawValue(field);
    APMPBForEachField(entry.data, entry.size, [&](uint32_t inner, uint32_t, const uint8_t*, uint64_t) {
      if (inner == kTimesNumber) ++times;
      return times < 2;
    });
    return false;  // the first entry only
  });
  return times >= 2;
}

// One audience's entry of a bundle: current (decoded from currentValue) and,
// when it differs, the previous results; what the store keeps afterwards is
// added to sent. Sent as they are, the current bytes become the previous
// results too, without a copy; a result the bundle cut keeps its uncut bytes
// as previous.
std::shared_ptr<APMPBAudienceLeafFilterResult> LeafForBundle(
    int32_t audienceID, const std::shared_ptr<const platform::Value>& currentValue,
    const std::shared_ptr<const platform::Value>& previousValue, std::shared_ptr<APMPBResultData> current,
    std::vector<APMAudienceResultsStore::SentFilterResult>* sent) {
  const platform::Bytes& currentBytes = *currentValue->getBytes();
  const platform::Bytes* previous = previousValue != nullptr ? previousValue->getBytes() : nullptr;
  auto leaf = std::make_shared<APMPBAudienceLeafFilterResult>();
  APMPBSetInt32(leaf.get(), kLeafAudienceIDField, audienceID);
  std::optional<platform::Bytes> cut;
  if (previous != nullptr && !previous->empty()) {
    APMPBSetBool(leaf.get(), kLeafNewAudienceField, false);
    if (*previous == currentBytes) {
      // Nothing new since the last bundle: only the latest step of the
      // first sequence matters from here on.
      if (FirstSequenceHasSeveralTimes(currentBytes)) {
        auto sequences =
            APMPBGetMessageArray<APMPBSequenceFilterResultTimestamp>(current.get(), kSequenceTimestampsField);
        auto times = APMPBGetArray(sequences.front().get(), kTimestampTimeField, nullptr);
        if (times && times->size() >= 2) {
          std::vector<APMPBObject> last{times->back()};
          APMPBSetArray(sequences.front().get(), kTimestampTimeField, &last);
          APMPBSetMessageArray(current.get(), kSequenceTimestampsField, sequences);
          cut = current->protoBuffer().value_or(platform::Bytes());
        }
      }
    } else if (auto previousData = APMAudienceBundleResults::resultsForBundle(previousValue)) {
      APMPBMoveMessage(leaf.get(), kLeafPreviousDataField, previousData.get());
    }
  } else {
    APMPBSetBool(leaf.get(), kLeafNewAudienceField, true);
  }
  // Results can hold a whole batch's sequence times: moved, not copied.
  APMPBMoveMessage(leaf.get(), kLeafCurrentDataField, current.get());
  if (cut) {
    sent->push_back({audienceID, std::make_shared<const platform::Value>(std::move(*cut)), currentValue});
  } else {
    sent->push_back({audienceID, currentValue, nullptr});
  }
  return leaf;
}

void LogUnreadable(const APMError& error) {
  Monitor().logWithLevel(1, 6019,
                         "Unable to query Audience filter results. Audience results will not be bundled. Error", error);
}

void LogUnsaved(const APMError& error) {
  Monitor().logWithLevel(1, 6022,
                         "Unable to save updated Audience filter results. Audience results will not be bundled. Error",
                         error);
}

}  // namespace

std::shared_ptr<APMPBResultData> APMAudienceBundleResults::resultsForBundle(
    const std::shared_ptr<const platform::Value>& value) {
  const platform::Bytes* bytes = value->getBytes();
  if (bytes == nullptr || bytes->empty()) return nullptr;
  return APMPBResultData::initWithBufferKeepingEncoded(std::shared_ptr<const platform::Bytes>(value, bytes),
                                                       kSequenceTimestampsField);
}

void APMAudienceBundleResults::logStatusZero(int32_t audienceID) {
  Monitor().logWithLevel(2, 6021, "Current result status is 0. Audience result will not be bundled. Audience ID",
                         audienceID);
}

APMAudienceBundleResults::APMAudienceBundleResults(std::shared_ptr<APMDatabase> database,
                                                   APMAudienceTimestampsCache* batch, std::vector<Entry> entries)
    : database_(std::move(database)), batch_(batch), entries_(std::move(entries)) {}

bool APMAudienceBundleResults::forEachLeaf(const std::function<Taken(std::shared_ptr<APMPBAudienceLeafFilterResult>)>& take) {
  // All or none: an audience stored as sent by a bundle that then goes
  // without results would never send what it holds.
  APMError error;
  if (!database_->sqliteStore().performInSavepointWithError(&error, [&] { return storeEachLeaf(take); })) return false;
  if (batch_ != nullptr) batch_->heldResults().clear();
  return true;
}

bool APMAudienceBundleResults::storeEachLeaf(const std::function<Taken(std::shared_ptr<APMPBAudienceLeafFilterResult>)>& take) {
  size_t tooLarge = 0;
  int32_t firstTooLarge = 0;
  for (const Entry& entry : entries_) {
    APMError error;
    if (entry.held && !entry.bundled) {
      // Left out of the bundle, saved as it is: its previous results stay.
      if (!database_->audienceResults().updateCurrentFilterResults(
              {APMFilterResult(entry.audienceID, batch_->heldResults().at(entry.audienceID).currentResults(*batch_),
                               std::nullopt)},
              &error)) {
        LogUnsaved(error);
        return false;
      }
      continue;
    }
    std::shared_ptr<const platform::Value> current;
    std::shared_ptr<APMPBResultData> data;
    std::optional<platform::Bytes> previousBytes;
    bool storedAsSent = false;
    // A cut result keeps each entry's latest time: the summary holds for both.
    std::optional<platform::Bytes> summary;
    if (entry.held) {
      // Encoded here, so decoded without checking its entries again, and
      // summarised from the state rather than by walking every time.
      const APMAudienceResultState& state = batch_->heldResults().at(entry.audienceID);
      current = std::make_shared<const platform::Value>(state.currentResults(*batch_));
      if (!current->getBytes()->empty()) {
        data = APMPBResultData::initWithOwnEncodingKeepingEncoded(
            std::shared_ptr<const platform::Bytes>(current, current->getBytes()), kSequenceTimestampsField);
        summary = state.currentSummary(*batch_);
      }
      previousBytes = database_->audienceResults().previousFilterResultsForAudienceID(entry.audienceID, &error);
      if (!(error == APMError())) {
        LogUnreadable(error);
        return false;
      }
    } else {
      // Current and previous results in one read: the bundle takes both.
      auto stored = database_->audienceResults().filterResultForAudienceID(entry.audienceID, &error, &storedAsSent);
      if (!(error == APMError())) {
        LogUnreadable(error);
        return false;
      }
      if (!stored) continue;
      current = std::make_shared<const platform::Value>(stored->releaseCurrentResults());
      data = resultsForBundle(current);
      if (!data) {
        Monitor().logWithLevel(2, 6020, "Current result data is nil. Audience result will not be bundled. Audience ID",
                               entry.audienceID);
        continue;
      }
      const auto status = APMAudienceResultState::words(data.get(), kStatusWordsField);
      if (std::none_of(status.begin(), status.end(), [](uint64_t word) { return word != 0; })) {
        logStatusZero(entry.audienceID);
        continue;
      }
      summary = APMAudienceResultState::summary(*data, *current->getBytes());
      previousBytes = stored->releasePreviousResults();
    }
    if (!data) continue;  // a held result's status was checked when the entries were made
    std::shared_ptr<const platform::Value> previous;
    if (previousBytes) previous = std::make_shared<const platform::Value>(std::move(*previousBytes));
    std::vector<APMAudienceResultsStore::SentFilterResult> sent;
    auto leaf = LeafForBundle(entry.audienceID, current, previous, std::move(data), &sent);
    const Taken taken = take(std::move(leaf));
    if (taken == Taken::kFailed) return false;
    if (taken == Taken::kTooLarge) {
      // Unsent, so kept as it is: its previous results stay those last sent.
      if (tooLarge++ == 0) firstTooLarge = entry.audienceID;
      if (entry.held && !database_->audienceResults().updateCurrentFilterResults(
                            {APMFilterResult(entry.audienceID, *current->getBytes(), std::nullopt)}, &error)) {
        LogUnsaved(error);
        return false;
      }
      continue;
    }
    // Sent as the store holds them, uncut: storing them again changes nothing.
    if (storedAsSent && sent.back().previous == nullptr) continue;
    if (summary) sent.back().summary = std::move(*summary);
    if (!database_->audienceResults().updateFilterResultsSentInBundle(std::move(sent), &error)) {
      LogUnsaved(error);
      return false;
    }
  }
  if (tooLarge != 0) {
    Monitor().logWithLevel(4, 6047,
                           "Audience results left out of a bundle too large for the upload to read. Audience count, "
                           "first audience ID",
                           tooLarge, firstTooLarge);
  }
  return true;
}
