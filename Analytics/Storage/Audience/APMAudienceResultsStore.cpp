#include "Analytics/Storage/Audience/APMAudienceResultsStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "Analytics/Engine/Events/APMBundleFields.h"
#include "Analytics/Engine/Monitor/APMMeasurementMonitor.h"
#include "Analytics/Engine/Monitor/APMMonitor.h"
#include "Analytics/Engine/Support/APMEngineLog.h"
#include "Analytics/Protobuf/APMPBWire.h"
#include "Analytics/Storage/APMDatabase.h"
#include "Analytics/Storage/Audience/APMAudienceResultState.h"

APMSqliteStore& APMAudienceResultsStore::store() { return database_.sqliteStore(); }

bool APMAudienceResultsStore::upgradeAtOpening(const std::string& context, APMError* error) {
  struct Step {
    bool (APMAudienceResultsStore::*run)(APMError*);
    int64_t code;
    const char* failure;
  };
  // Each failure keeps the file as it is, for the next launch: nothing stored
  // is lost, and nothing is read or sent the wrong way.
  static constexpr Step kSteps[] = {
      // The tables' rows would drift apart under an older trigger's body.
      {&APMAudienceResultsStore::ensureTriggers, 12062, "Failed to make the audience results' triggers"},
      {&APMAudienceResultsStore::moveStoredPreviousResults, 12061, "Failed to move stored previous audience results"},
      {&APMAudienceResultsStore::upgradeWordOrder, 12063,
       "Failed to rewrite stored audience results in their word order"},
  };
  for (const Step& step : kSteps) {
    if (!(this->*step.run)(error)) {
      Monitor().logWithLevel(1, step.code, std::string(step.failure) + " (" + context + ")");
      return false;
    }
  }
  return true;
}

const std::vector<std::pair<const char*, const char*>>& APMAudienceResultsStore::audienceTriggers() {
  // An audience's previous results go with its current ones, however these
  // are deleted: a result made anew never finds an old one's previous; and a
  // summary goes with any change of the results it summarises, whoever
  // makes it.
  static const auto* kTriggers = new std::vector<std::pair<const char*, const char*>>{
      {"audience_results_follow_delete",
       "AFTER DELETE ON audience_filter_values BEGIN DELETE FROM audience_previous_results WHERE audience_id = "
       "OLD.audience_id; DELETE FROM audience_current_summaries WHERE audience_id = OLD.audience_id; DELETE FROM "
       "audience_sequence_entries WHERE audience_id = OLD.audience_id; END"},
      // Sequence entries that end a summary go with it (while the current
      // results are the previous ones; else they end the current results).
      {"audience_sequence_entries_follow_summary",
       "AFTER DELETE ON audience_current_summaries WHEN (SELECT current_is_previous FROM audience_filter_values "
       "WHERE audience_id = OLD.audience_id) IS 1 BEGIN DELETE FROM audience_sequence_entries WHERE audience_id = "
       "OLD.audience_id; END"},
      {"audience_summary_follows_insert",
       "AFTER INSERT ON audience_filter_values BEGIN DELETE FROM audience_current_summaries WHERE audience_id = "
       "NEW.audience_id; END"},
      {"audience_summary_follows_update",
       "AFTER UPDATE OF current_results, current_is_previous ON audience_filter_values BEGIN DELETE FROM "
       "audience_current_summaries WHERE audience_id = NEW.audience_id; END"},
      // Current results stored as the previous ones change with them.
      {"audience_summary_follows_previous_insert",
       "AFTER INSERT ON audience_previous_results BEGIN DELETE FROM audience_current_summaries WHERE audience_id = "
       "NEW.audience_id; END"},
      {"audience_summary_follows_previous_update",
       "AFTER UPDATE ON audience_previous_results BEGIN DELETE FROM audience_current_summaries WHERE audience_id = "
       "NEW.audience_id; END"},
  };
  return *kTriggers;
}

const std::vector<std::pair<const char*, const char*>>& APMAudienceResultsStore::retiredTriggers() {
  static const auto* kRetired = new std::vector<std::pair<const char*, const char*>>{
      {"audience_previous_results_follow",
       "AFTER DELETE ON audience_filter_values BEGIN DELETE FROM audience_previous_results WHERE audience_id = "
       "OLD.audience_id; END"},
      {"audience_results_follow_delete",
       "AFTER DELETE ON audience_filter_values BEGIN DELETE FROM audience_previous_results WHERE audience_id = "
       "OLD.audience_id; DELETE FROM audience_current_summaries WHERE audience_id = OLD.audience_id; END"},
      {"audience_summary_follows_update",
       "AFTER UPDATE OF current_results ON audience_filter_values BEGIN DELETE FROM audience_current_summaries WHERE "
       "audience_id = NEW.audience_id; END"},
  };
  return *kRetired;
}

bool APMAudienceResultsStore::isTriggerText(const std::string& name, const std::string& sql) {
  for (const auto* triggers : {&audienceTriggers(), &retiredTriggers()}) {
    for (const auto& [own, body] : *triggers) {
      if (name == own && sql == std::string("CREATE TRIGGER ") + own + " " + body) return true;
    }
  }
  return false;
}

bool APMAudienceResultsStore::ensureTriggers(APMError* failure) {
  // A trigger kept from an earlier build may have another body: each is made
  // again unless the file holds it as written here (SQLite keeps the text).
  APMError error;
  std::vector<std::pair<std::string, std::string>> differing;
  for (const auto& [name, body] : audienceTriggers()) {
    std::string text = std::string("CREATE TRIGGER ") + name + " " + body;
    auto stored =
        store().recordsForQuery("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                {platform::Value(std::string(name))}, &error, APMSqliteStore::QueryText::kFixed);
    if (!stored) {
      if (failure != nullptr) *failure = error;
      return false;
    }
    const platform::Value* sql = nullptr;
    if (!stored->empty()) {
      auto found = stored->front().find("sql");
      if (found != stored->front().end()) sql = &found->second;
    }
    if (sql != nullptr && sql->getString() != nullptr && *sql->getString() == text) continue;
    differing.emplace_back(name, std::move(text));
  }
  // A trigger only an earlier build made is dropped (an empty text): it
  // would run beside this build's.
  for (const auto& retired : retiredTriggers()) {
    const auto& name = retired.first;
    const bool current = std::any_of(audienceTriggers().begin(), audienceTriggers().end(),
                                     [&](const auto& trigger) { return std::string_view(trigger.first) == name; });
    if (current) continue;
    auto stored = store().numberForQuery("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                         {platform::Value(std::string(name))}, &error,
                                         APMSqliteStore::QueryText::kFixed);
    if (!stored) {
      if (failure != nullptr) *failure = error;
      return false;
    }
    if (stored->numberAsInt64().value_or(0) != 0) differing.emplace_back(name, std::string());
  }
  if (differing.empty()) return true;
  // In one step with the removal of the rows an older body left behind for
  // results deleted since: a failure keeps the file as it was.
  const bool remade = store().performTransactionWithError(&error, [&] {
    for (const auto& [name, text] : differing) {
      if (!store().executeSQL("DROP TRIGGER IF EXISTS " + name, &error) ||
          (!text.empty() && !store().executeSQL(text, &error))) {
        return false;
      }
    }
    for (const char* table : {"audience_previous_results", "audience_current_summaries", "audience_sequence_entries"}) {
      if (!store().executeSQL(std::string("DELETE FROM ") + table +
                                  " WHERE audience_id NOT IN (SELECT audience_id FROM audience_filter_values)",
                              &error)) {
        return false;
      }
    }
    return true;
  });
  if (!remade && failure != nullptr) *failure = error;
  return remade;
}

namespace {

// A length-delimited field's key, length and body.
void PutMessageField(platform::Bytes& out, uint32_t number, const platform::Bytes& body) {
  uint8_t header[20];
  uint8_t* end = APMPBWriteVarint(header, (uint64_t{number} << 3) | 2);
  end = APMPBWriteVarint(end, body.size());
  out.insert(out.end(), header, end);
  out.insert(out.end(), body.begin(), body.end());
}

// A message's wire form with the length-delimited fields of the numbers
// given replaced by what rewrite makes of their bodies (none: kept as they
// are), every other byte as it was; none when nothing changed or the bytes
// do not walk.
std::optional<platform::Bytes> WithFieldsRewritten(
    const uint8_t* bytes, size_t size, std::initializer_list<uint32_t> numbers,
    const std::function<std::optional<platform::Bytes>(const platform::Bytes&)>& rewrite) {
  platform::Bytes out;
  bool changed = false;
  const bool whole = APMPBWalkFields(bytes, size, [&](const APMPBWireField& field) {
    std::optional<platform::Bytes> body;
    if (field.wireType == 2 && std::find(numbers.begin(), numbers.end(), field.number) != numbers.end()) {
      body = rewrite(platform::Bytes(field.body, field.body + field.size));
    }
    if (body) {
      PutMessageField(out, field.number, *body);
      changed = true;
    } else {
      out.insert(out.end(), field.start, field.end);
    }
    return true;
  });
  if (!whole || !changed) return std::nullopt;
  return out;
}

// A bundle's encoding with the results of each audience entry (current and
// previous) in the current word order; none when it holds none in the
// earlier order.
std::optional<platform::Bytes> BundleFromEarlierWordOrder(const platform::Bytes& bundle) {
  constexpr uint32_t kLeafCurrentNumber = 2;
  constexpr uint32_t kLeafPreviousNumber = 3;
  return WithFieldsRewritten(
      bundle.data(), bundle.size(), {apm_bundle_fields::kBundleAudienceResults + 1}, [](const platform::Bytes& leaf) {
        return WithFieldsRewritten(leaf.data(), leaf.size(), {kLeafCurrentNumber, kLeafPreviousNumber},
                                   APMAudienceResultState::fromEarlierWordOrder);
      });
}

}  // namespace

bool APMAudienceResultsStore::upgradeWordOrder(APMError* failure) {
  // The file's user version says how far the rewrite was done; each result
  // also tells its own order, so a rewrite that is repeated changes nothing.
  // Runs after the previous results moved to their own table. Queued
  // bundles carry copies of results and have a step of their own: builds
  // that rewrote the stored results (version 1) left the queue as it was.
  constexpr int64_t kStatusWordsFirst = 1;
  constexpr int64_t kQueuedStatusWordsFirst = 2;
  APMError error;
  auto version = store().executePragma("PRAGMA user_version", &error);
  if (version && version->getInt() && *version->getInt() >= kQueuedStatusWordsFirst) return true;
  const bool upgraded = version && version->getInt() && database_.performTransaction([&] {
    if (*version->getInt() < kStatusWordsFirst && !rewriteStoredResultsInWordOrder(&error)) return false;
    return database_.rewriteQueuedBundles(BundleFromEarlierWordOrder, &error) &&
           store().executeSQL("PRAGMA user_version = " + std::to_string(kQueuedStatusWordsFirst), &error);
  });
  if (!upgraded && failure != nullptr) *failure = error;
  return upgraded;
}

bool APMAudienceResultsStore::rewriteStoredResultsInWordOrder(APMError* error) {
  for (const auto& [table, column] :
       {std::pair<std::string, std::string>{"audience_filter_values", "current_results"},
        {"audience_previous_results", "previous_results"}}) {
    auto ids =
        store().recordsForQuery("SELECT audience_id FROM " + table + " WHERE " + column + " IS NOT NULL", {}, error);
    if (!ids) return false;
    for (const auto& row : *ids) {  // one at a time: results can be large
      auto key = row.find("audience_id");
      if (key == row.end() || !key->second.getInt()) return false;
      const platform::Value id(*key->second.getInt());
      auto stored =
          store().recordsForQuery("SELECT " + column + " FROM " + table + " WHERE audience_id = ?", {id}, error);
      if (!stored) return false;
      if (stored->empty()) continue;
      auto found = stored->front().find(column);
      const platform::Bytes* bytes = found == stored->front().end() ? nullptr : found->second.getBytes();
      if (bytes == nullptr) continue;
      auto rewritten = APMAudienceResultState::fromEarlierWordOrder(*bytes);
      if (!rewritten) continue;
      const platform::Value value(std::move(*rewritten));
      if (!store().upsertColumnsKeepingOthers({{"audience_id", &id}, {column, &value}}, "audience_id", table, error)) {
        return false;
      }
    }
  }
  // Summaries are made again from the results as they now read.
  return store().deleteAllRecordsFromTableWithName("audience_current_summaries", error);
}

bool APMAudienceResultsStore::moveStoredPreviousResults(APMError* failure) {
  // Results stored by earlier builds keep their previous results beside the
  // current ones; they move, in one transaction, and the column is emptied.
  APMError error;
  auto pending =
      store().numberForQuery("SELECT EXISTS (SELECT 1 FROM audience_filter_values WHERE previous_results IS NOT NULL)",
                             {}, &error, APMSqliteStore::QueryText::kFixed);
  if (pending && pending->numberAsInt64().value_or(0) == 0) return true;
  if (pending) {
    pending = std::nullopt;
    const bool moved = store().performTransactionWithError(&error, [&] {
      return store().executeSQL(
                 "INSERT OR REPLACE INTO audience_previous_results (audience_id, previous_results) SELECT audience_id, "
                 "previous_results FROM audience_filter_values WHERE previous_results IS NOT NULL",
                 &error) &&
             store().executeSQL(
                 "UPDATE audience_filter_values SET previous_results = NULL WHERE previous_results IS NOT NULL",
                 &error);
    });
    if (moved) return true;
  }
  if (failure != nullptr) *failure = error;
  return false;
}

namespace {

// Writes the results one by one (write), each checked first; stops at the
// first that fails.
bool WriteEachFilterResult(std::vector<APMFilterResult>& results, APMError* error,
                           const std::function<bool(APMFilterResult&)>& write) {
  if (results.empty()) {
    APMSetError(error, 1, "Received empty filter results to update");
    return false;
  }
  for (auto& result : results) {
    if (result.currentResults().empty()) {
      APMSetError(error, 3, "Received filter result with empty data for getting dictionary representation");
      return false;
    }
    if (!write(result)) return false;
  }
  return true;
}

// Audience IDs as SQL text: numbers only, so nothing to bind.
std::string IDList(const std::set<int32_t>& ids) {
  std::string list;
  for (int32_t id : ids) {
    if (!list.empty()) list += ',';
    list += std::to_string(id);
  }
  return list;
}

// The current results of a row of audience_filter_values v joined with its
// audience_previous_results p: its own, followed by the sequence entries
// kept apart, or the previous ones when they are the same.
constexpr const char* kStoredCurrentResults =
    "CASE WHEN v.current_is_previous = 1 THEN p.previous_results ELSE v.current_results END AS current_results, "
    "CASE WHEN v.current_is_previous IS NOT 1 THEN (SELECT entries FROM audience_sequence_entries WHERE audience_id = "
    "v.audience_id) END AS sequence_entries";

// Takes the row's bytes rather than copying them: a result can hold a whole
// batch's sequence times.
std::optional<APMFilterResult> FilterResultFromRow(APMSqliteStore::Record& row) {
  auto bytes = [&](const char* name) -> std::optional<platform::Bytes> {
    auto it = row.find(name);
    if (it == row.end() || it->second.mutableBytes() == nullptr) return std::nullopt;
    return std::move(*it->second.mutableBytes());
  };
  auto current = bytes("current_results").value_or(platform::Bytes());
  if (auto entries = bytes("sequence_entries")) current.insert(current.end(), entries->begin(), entries->end());
  return APMFilterResult(APMSqliteStore::int32Cut(APMSqliteStore::integerColumn(row, "audience_id").value_or(0)),
                         std::move(current), bytes("previous_results"));
}

}  // namespace

std::optional<std::vector<int32_t>> APMAudienceResultsStore::filterResultAudienceIDs(APMError* error) {
  auto rows = store().recordsForQuery("SELECT audience_id FROM audience_filter_values ORDER BY audience_id", {}, error,
                                      APMSqliteStore::QueryText::kFixed);
  if (!rows) return std::nullopt;
  std::vector<int32_t> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows)
    ids.push_back(APMSqliteStore::int32Cut(APMSqliteStore::integerColumn(row, "audience_id").value_or(0)));
  return ids;
}

std::optional<std::map<int32_t, APMFilterResult>> APMAudienceResultsStore::allFilterResults(APMError* error) {
  return allFilterResultsExcept({}, error);
}

std::optional<std::map<int32_t, APMFilterResult>> APMAudienceResultsStore::allFilterResultsExcept(
    const std::set<int32_t>& audienceIDs, APMError* error) {
  std::string query = std::string("SELECT v.rowid, v.audience_id, ") + kStoredCurrentResults +
                      ", p.previous_results FROM audience_filter_values v LEFT JOIN audience_previous_results p USING "
                      "(audience_id)";
  if (!audienceIDs.empty()) query += " WHERE v.audience_id NOT IN (" + IDList(audienceIDs) + ")";
  auto rows = store().recordsForQuery(query, {}, error);
  if (!rows) return std::nullopt;
  std::map<int32_t, APMFilterResult> results;
  for (auto& row : *rows) {
    if (auto result = FilterResultFromRow(row)) results.insert_or_assign(result->audienceID(), std::move(*result));
  }
  return results;
}

std::optional<APMFilterResult> APMAudienceResultsStore::currentFilterResultForAudienceID(int32_t audienceID,
                                                                                         APMError* error) {
  return filterResultRow(audienceID, false, nullptr, error);
}

std::optional<APMFilterResult> APMAudienceResultsStore::filterResultForAudienceID(int32_t audienceID, APMError* error,
                                                                                  bool* storedAsSent) {
  return filterResultRow(audienceID, true, storedAsSent, error);
}

std::optional<APMFilterResult> APMAudienceResultsStore::filterResultRow(int32_t audienceID, bool withPrevious,
                                                                        bool* storedAsSent, APMError* error) {
  // One text for every read of an audience's row: the current results read
  // the same with or without the previous ones.
  // Never destroyed, as every text a queue's block may read while the process exits.
  static const std::string& kWithout =
      *new std::string(std::string("SELECT v.rowid, v.audience_id, ") + kStoredCurrentResults);
  static const auto& kFrom = *new std::string(
      " FROM audience_filter_values v LEFT JOIN audience_previous_results p USING (audience_id) WHERE v.audience_id = ?");
  static const auto& kCurrentQuery = *new std::string(kWithout + kFrom);
  static const auto& kWholeQuery = *new std::string(kWithout + ", p.previous_results" + kFrom);
  static const std::string& kSentQuery =
      *new std::string(kWithout +
                       ", p.previous_results, v.current_is_previous IS 1 AND EXISTS (SELECT 1 FROM "
                       "audience_current_summaries WHERE audience_id = v.audience_id) AS as_sent" +
                       kFrom);
  const std::string& query = storedAsSent != nullptr ? kSentQuery : withPrevious ? kWholeQuery : kCurrentQuery;
  if (storedAsSent != nullptr) *storedAsSent = false;
  auto rows = store().recordsForQuery(query, {platform::Value(audienceID)}, error);
  if (!rows || rows->empty()) return std::nullopt;
  if (storedAsSent != nullptr) *storedAsSent = APMSqliteStore::integerColumn(rows->front(), "as_sent").value_or(0) != 0;
  return FilterResultFromRow(rows->front());
}

std::optional<APMFilterResult> APMAudienceResultsStore::currentFilterResultForEvaluation(int32_t audienceID,
                                                                                         APMError* error) {
  std::optional<APMFilterResult> result;
  const bool read = readCurrentResultsForEvaluation(
      audienceID, [&](const StoredCurrentResults& stored) { result.emplace(audienceID, stored.whole(), std::nullopt); },
      error);
  return read ? std::move(result) : std::nullopt;
}

namespace {

// An audience's ID and what evaluation reads of its current results: the
// whole results only where there is no summary, and the previous results'
// table looked into only for current results kept there (a subquery, not a
// join: a join seeks its row every time, a page of a table of large rows).
// Then whether sequence entries kept apart would end what is read (those of
// the current results, or of the summary of previous ones), and, where
// they would not, whether any are kept apart.
constexpr const char* kEvaluationColumns =
    "SELECT v.audience_id, CASE WHEN s.summary IS NOT NULL THEN s.summary WHEN v.current_is_previous = 1 THEN (SELECT "
    "previous_results FROM audience_previous_results WHERE audience_id = v.audience_id) ELSE v.current_results END "
    "AS current_results, (s.summary IS NOT NULL) = (v.current_is_previous IS 1) AS entries_end_it, CASE WHEN "
    "(s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN 0 ELSE EXISTS (SELECT 1 FROM "
    "audience_sequence_entries WHERE audience_id = v.audience_id) END AS entries_end_other";
// The entries themselves, where they end what is read: left out of a read
// of many audiences that keeps them, as they fill a page every few
// audiences and such an evaluation never asks for them.
constexpr const char* kEvaluationEntries =
    ", CASE WHEN (s.summary IS NOT NULL) = (v.current_is_previous IS 1) THEN (SELECT entries FROM "
    "audience_sequence_entries WHERE audience_id = v.audience_id) END AS sequence_entries";
constexpr const char* kEvaluationFrom =
    " FROM audience_filter_values v LEFT JOIN audience_current_summaries s USING (audience_id) WHERE v.audience_id ";

// A column's blob, valid until the statement moves on: none for anything
// but a blob, as a record has it.
std::optional<std::span<const uint8_t>> BlobColumn(sqlite3_stmt* statement, int index) {
  if (sqlite3_column_type(statement, index) != SQLITE_BLOB) return std::nullopt;
  const void* blob = sqlite3_column_blob(statement, index);
  const int size = sqlite3_column_bytes(statement, index);
  if (blob == nullptr || size <= 0) return std::span<const uint8_t>();
  return std::span<const uint8_t>(static_cast<const uint8_t*>(blob), static_cast<size_t>(size));
}

}  // namespace

std::span<const uint8_t> APMAudienceResultsStore::StoredCurrentResults::sequenceEntries() const {
  if (!entries_) {
    std::optional<platform::Bytes> read = readEntries_ ? readEntries_() : platform::Bytes();
    failed_ = !read;
    if (read) read_ = std::move(*read);
    entries_ = std::span<const uint8_t>(read_);
  }
  return *entries_;
}

platform::Bytes APMAudienceResultsStore::StoredCurrentResults::whole() const {
  const std::span<const uint8_t> entries = sequenceEntries();
  platform::Bytes bytes(results.begin(), results.end());
  bytes.insert(bytes.end(), entries.begin(), entries.end());
  return bytes;
}

bool APMAudienceResultsStore::readCurrentResultsForEvaluation(int32_t audienceID, const ResultBytesReader& reader,
                                                              APMError* error) {
  static const std::string& kQuery =
      *new std::string(std::string(kEvaluationColumns) + kEvaluationEntries + kEvaluationFrom + "= ?");
  return readEvaluationRows(
      kQuery, {platform::Value(audienceID)}, APMSqliteStore::QueryText::kFixed,
      [&](int32_t, const StoredCurrentResults& stored) { reader(stored); }, error);
}

bool APMAudienceResultsStore::readCurrentResultsForEvaluation(const std::set<int32_t>& audienceIDs,
                                                              const AudienceResultBytesReader& reader,
                                                              APMError* error, bool withSequenceEntries) {
  if (audienceIDs.empty()) return true;
  return readEvaluationRows(std::string(kEvaluationColumns) + (withSequenceEntries ? kEvaluationEntries : "") +
                                kEvaluationFrom + "IN (" + IDList(audienceIDs) + ")",
                            {},
                            APMSqliteStore::QueryText::kBuilt, reader, error);
}

std::optional<platform::Bytes> APMAudienceResultsStore::sequenceEntries(int32_t audienceID, APMError* error) {
  const auto rows = store().recordsForQuery("SELECT entries FROM audience_sequence_entries WHERE audience_id = ?",
                                            {platform::Value(audienceID)}, error, APMSqliteStore::QueryText::kFixed);
  if (!rows) return std::nullopt;
  if (rows->empty()) return platform::Bytes();
  const auto entries = rows->front().find("entries");
  // Anything but a blob reads as none, as everywhere the results are read.
  const platform::Bytes* bytes = entries == rows->front().end() ? nullptr : entries->second.getBytes();
  return bytes != nullptr ? *bytes : platform::Bytes();
}

bool APMAudienceResultsStore::readEvaluationRows(const std::string& query, const APMSqliteStore::Parameters& parameters,
                                                 APMSqliteStore::QueryText text,
                                                 const AudienceResultBytesReader& reader, APMError* error) {
  // Read from the statement, not copied into a record: a reader takes a few
  // words of them.
  APMError entriesError;
  bool entriesFailed = false;
  const auto rows = store().readRowsForQuery(
      query, parameters, error,
      [&](size_t, sqlite3_stmt* statement, const APMSqliteStore::Record*) {
        const int32_t audienceID = APMSqliteStore::int32Cut(sqlite3_column_int64(statement, 0));
        StoredCurrentResults stored;
        stored.results = BlobColumn(statement, 1).value_or(std::span<const uint8_t>());
        // Entries kept apart that end something else would be lost by a write without them.
        const bool endIt = sqlite3_column_int64(statement, 2) != 0;
        stored.sequenceEntriesStay = endIt || sqlite3_column_int64(statement, 3) == 0;
        if (endIt && sqlite3_column_count(statement) > 4) {
          stored.entries_ = BlobColumn(statement, 4).value_or(std::span<const uint8_t>());
        } else if (endIt) {
          stored.readEntries_ = [this, audienceID, &entriesError] { return sequenceEntries(audienceID, &entriesError); };
        }
        reader(audienceID, stored);
        entriesFailed = stored.failed_;
        return !entriesFailed;
      },
      text);
  if (entriesFailed) {
    if (error != nullptr) *error = entriesError;
    return false;
  }
  return rows.has_value();
}

namespace {

// Bytes split where the sequence entries that end them in the written form
// begin: none when there are none such.
std::optional<std::pair<platform::Value, platform::Value>> SplitOffSequenceEntries(const platform::Bytes& bytes) {
  const size_t start = APMAudienceResultState::sequenceEntriesStart(bytes);
  if (start >= bytes.size()) return std::nullopt;
  const auto middle = bytes.begin() + static_cast<ptrdiff_t>(start);
  return std::make_pair(platform::Value(platform::Bytes(bytes.begin(), middle)),
                        platform::Value(platform::Bytes(middle, bytes.end())));
}

}  // namespace

bool APMAudienceResultsStore::writeFilterResult(int32_t audienceID, const platform::Value& current,
                                                const platform::Value* previous, APMError* error,
                                                const platform::Bytes* summary) {
  const platform::Value id(audienceID);
  // As a bundle leaves them, current and previous results are the same
  // bytes: kept once, as the previous ones.
  const bool same = previous != nullptr && (previous == &current || *previous == current);
  const platform::Value none;
  const platform::Value sameFlag(same ? 1 : 0);
  // The sequence entries that end what evaluation reads are kept apart: of
  // the current results, or of the summary of results kept as previous.
  const platform::Bytes* bytes = current.getBytes();
  std::optional<std::pair<platform::Value, platform::Value>> split;
  if (!same && bytes != nullptr) {
    split = SplitOffSequenceEntries(*bytes);
  } else if (same && summary != nullptr) {
    split = SplitOffSequenceEntries(*summary);
  }
  const platform::Value* currentColumn = same ? &none : split ? &split->first : &current;
  if (!store().upsertColumnsKeepingOthers(
          {{"audience_id", &id}, {"current_results", currentColumn}, {"current_is_previous", &sameFlag}}, "audience_id",
          "audience_filter_values", error)) {
    return false;
  }
  if (previous != nullptr) {
    const platform::Bytes* previousBytes = previous->getBytes();
    if (!store().upsertColumns(
            {{"audience_id", &id},
             {"previous_results", previousBytes == nullptr || previousBytes->empty() ? &none : previous}},
            "audience_previous_results", error)) {
      return false;
    }
  }
  // After both: either write removes the summary, and with it entries kept for it.
  if (split ? !store().upsertColumns({{"audience_id", &id}, {"entries", &split->second}}, "audience_sequence_entries",
                                     error)
            : !store().deleteRecordsFromTableWithName("audience_sequence_entries", "audience_id = ?", {id}, error)) {
    return false;
  }
  if (summary == nullptr) return true;
  const platform::Value summaryColumn = same && split ? split->first : platform::Value(*summary);
  return store().upsertColumns({{"audience_id", &id}, {"summary", &summaryColumn}}, "audience_current_summaries",
                               error);
}

bool APMAudienceResultsStore::updateCurrentResultsKeepingSequenceEntries(
    std::vector<std::pair<int32_t, platform::Bytes>> results, APMError* error) {
  const platform::Value notPrevious(0);
  for (auto& [audienceID, bytes] : results) {
    const platform::Value id(audienceID);
    const platform::Value current(std::move(bytes));
    if (!store().upsertColumnsKeepingOthers(
            {{"audience_id", &id}, {"current_results", &current}, {"current_is_previous", &notPrevious}}, "audience_id",
            "audience_filter_values", error)) {
      return false;
    }
  }
  return true;
}

bool APMAudienceResultsStore::updateFilterResults(std::vector<APMFilterResult> results, APMError* error) {
  return WriteEachFilterResult(results, error, [&](APMFilterResult& result) {
    auto previous = result.releasePreviousResults();
    const platform::Value previousValue = previous ? platform::Value(std::move(*previous)) : platform::Value();
    return writeFilterResult(result.audienceID(), platform::Value(result.releaseCurrentResults()), &previousValue,
                             error);
  });
}

bool APMAudienceResultsStore::updateCurrentFilterResults(std::vector<APMFilterResult> results, APMError* error) {
  return WriteEachFilterResult(results, error, [&](APMFilterResult& result) {
    return writeFilterResult(result.audienceID(), platform::Value(result.releaseCurrentResults()), nullptr, error);
  });
}

std::optional<std::map<int32_t, std::optional<platform::Bytes>>> APMAudienceResultsStore::previousFilterResults(
    const std::set<int32_t>& audienceIDs, APMError* error) {
  std::map<int32_t, std::optional<platform::Bytes>> previous;
  if (audienceIDs.empty()) return previous;
  auto rows = store().recordsForQuery(
      "SELECT v.rowid, v.audience_id, p.previous_results FROM audience_filter_values v LEFT JOIN "
      "audience_previous_results p USING (audience_id) WHERE v.audience_id IN (" +
          IDList(audienceIDs) + ")",
      {}, error);
  if (!rows) return std::nullopt;
  for (auto& row : *rows) {
    if (auto result = FilterResultFromRow(row)) previous[result->audienceID()] = result->releasePreviousResults();
  }
  return previous;
}

std::optional<platform::Bytes> APMAudienceResultsStore::previousFilterResultsForAudienceID(int32_t audienceID,
                                                                                           APMError* error) {
  auto rows = store().recordsForQuery(
      "SELECT rowid, audience_id, previous_results FROM audience_previous_results WHERE audience_id = ?",
      {platform::Value(audienceID)}, error);
  if (!rows || rows->empty()) return std::nullopt;
  auto result = FilterResultFromRow(rows->front());
  return result ? result->releasePreviousResults() : std::nullopt;
}

bool APMAudienceResultsStore::updateFilterResultsSentInBundle(std::vector<SentFilterResult> results, APMError* error) {
  if (results.empty()) {
    APMSetError(error, 1, "Received empty filter results to update");
    return false;
  }
  auto empty = [](const std::shared_ptr<const platform::Value>& value) {
    return value == nullptr || value->getBytes() == nullptr || value->getBytes()->empty();
  };
  for (const auto& result : results) {
    if (empty(result.sent)) {
      APMSetError(error, 3, "Received filter result with empty data for getting dictionary representation");
      return false;
    }
    const platform::Value none;
    const platform::Value* previous = result.previous == nullptr ? result.sent.get()
                                      : empty(result.previous)   ? &none
                                                                 : result.previous.get();
    if (!writeFilterResult(result.audienceID, *result.sent, previous, error,
                           result.summary ? &*result.summary : nullptr)) {
      return false;
    }
  }
  return true;
}

bool APMAudienceResultsStore::deleteFilterResults(const std::vector<APMFilterResult>& results, APMError* error) {
  if (results.empty()) {
    APMSetError(error, 1, "Received empty filter results to delete");
    return false;
  }
  std::set<int32_t> ids;
  for (const auto& result : results) ids.insert(result.audienceID());
  return deleteFilterResultsForAudienceIDs(ids, error);
}

bool APMAudienceResultsStore::deleteFilterResultsForAudienceIDs(const std::set<int32_t>& audienceIDs, APMError* error) {
  if (audienceIDs.empty()) {
    APMSetError(error, 1, "Received empty filter results to delete");
    return false;
  }
  const std::string condition = "audience_id IN (" + IDList(audienceIDs) + ")";
  return store().deleteRecordsFromTableWithName("audience_filter_values", condition, {}, error).has_value() &&
         store().deleteRecordsFromTableWithName("audience_previous_results", condition, {}, error).has_value();
}
